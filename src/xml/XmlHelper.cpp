/*
 * Reads values out of parsed libxml2 trees and writes the client's request documents. Reading
 * matches names without measuring them first and gathers an element's text from its child list.
 * Entity references are expanded recursively, under a depth limit and a size limit past which the
 * text reads as none, and a single text node is read in place. Two kinds of request are written.
 * XW requests go through XmlStreamWriter as unindented UTF-8 under the request root element. TW
 * requests go through TextWriterDocument in ISO-8859-1 with a DTD name, and card transactions and
 * batches are TW documents without the request root.
 */
#include "xml/XmlHelper.h"

#include "platform/foundation/Text.h"
#include "xml/TextWriterDocument.h"
#include "xml/XmlRun.h"
#include "xml/XmlStreamWriter.h"

#include <libxml/entities.h>
#include <libxml/parser.h>

#include <climits>

namespace tavlo {

namespace {

// A reply's entities could expand without bound; text past these limits reads as none.
constexpr size_t kMaxNodeText = 16u << 20;
// An entity reference met at this nesting depth makes the whole text read as none, not a cut-short
// one.
constexpr int kMaxEntityDepth = 16;

// DTD names handed to TextWriterDocument for the TW requests; callers of getXmlRequest pass their
// own.
constexpr const char* kStoreData = "storeData.dtd";
constexpr const char* kCustomerOrder = "customerOrder.dtd";
constexpr const char* kLatin1 = "ISO-8859-1";

// Appends the content of text and CDATA nodes in sibling order and expands each entity reference
// into its declared children. Other node types, child elements included, add nothing and are not
// descended into, so `<a>x<b>y</b></a>` gives "x". A false answer means a limit was passed, and
// the caller drops everything gathered.
bool appendText(xmlDocPtr doc, xmlNodePtr list, std::string& out, int depth) {
    for (xmlNodePtr n = list; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content) out += reinterpret_cast<const char*>(n->content);
        } else if (n->type == XML_ENTITY_REF_NODE) {
            if (depth >= kMaxEntityDepth) return false;
            xmlEntityPtr entity = xmlGetDocEntity(doc, n->name);
            // An entity the document does not declare adds nothing and is not a failure.
            if (entity && !appendText(doc, entity->children, out, depth + 1)) return false;
        }
        // Tested after each node, so the text may pass the limit by one node's content before the
        // read is given up.
        if (out.size() > kMaxNodeText) return false;
    }
    return true;
}

// Joined text of a child list; nil when it holds no text.
std::optional<std::string> listText(xmlDocPtr doc, xmlNodePtr list) {
    std::string out;
    // Empty joined text and a passed limit both read as nil, so no-text and too-much-text look the
    // same to callers.
    if (!appendText(doc, list, out, 0) || out.empty()) return std::nullopt;
    return out;
}

// The text of a child list that is one text or CDATA node, where it lies ("" for one without
// text); nullopt for any other list, whose text listText makes.
std::optional<std::string_view> singleText(xmlNodePtr list) {
    // Only a list of exactly one text or CDATA node qualifies; anything else needs listText's
    // joining.
    if (!list || list->next || (list->type != XML_TEXT_NODE && list->type != XML_CDATA_SECTION_NODE))
        return std::nullopt;
    if (!list->content) return std::string_view();
    const std::string_view value(reinterpret_cast<const char*>(list->content));
    if (value.size() > kMaxNodeText) return std::nullopt; // read as none, as listText reads it
    return value;
}

xmlAttrPtr findAttribute(xmlNodePtr node, std::string_view name) {
    if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
    for (xmlAttrPtr a = node->properties; a; a = a->next)
        if (XmlHelper::hasName(a->name, name)) return a;
    return nullptr;
}

void writeIf(XmlStreamWriter& w, const std::string& name, const std::optional<std::string>& text) {
    if (text) XmlHelper::writeTextElement(w, name, *text);
}

void writePrinter(XmlStreamWriter& w, const std::string& printURL) {
    XmlHelper::writeTextElement(w, "printerConnType", "TCP/IP");
    XmlHelper::writeTextElement(w, "printerUrl", printURL);
}

// An XW request: `<tavloRequest><request ...>` with its body, then ended.
template <typename Body> std::string streamRequest(const std::string& request, Body body) {
    XmlStreamWriter w;
    XmlHelper::beginRequest(w);
    w.writeStartElement(request);
    body(w);
    w.writeEndDocument();
    return w.toString();
}

void writeBreakDown(XmlStreamWriter& w, const std::string& element, const std::string& amount,
                    const std::string& count) {
    w.writeStartElement(element);
    XmlHelper::writeTextElement(w, "amount", amount);
    XmlHelper::writeTextElement(w, "count", count);
    w.writeEndElement();
}

// A TW request: `<tavloRequest><request ...>` with its body, then finished.
template <typename Body>
std::optional<std::string> textWriterRequest(const std::string& dtd, const std::string& request, Error* error,
                                             Body body) {
    TextWriterDocument doc(kLatin1, dtd);
    doc.startElement(TextWriterDocument::kRequestRoot);
    doc.startElement(request);
    body(doc);
    return doc.finish(error);
}

} // namespace

// ---- node access ----

bool XmlHelper::hasName(const xmlChar* nodeName, std::string_view name) {
    // Most names differ in their first characters: compared as far as they agree, without
    // measuring the node's name first.
    if (!nodeName) return false;
    const char* text = reinterpret_cast<const char*>(nodeName);
    for (const char c : name) {
        // A NUL inside the wanted name never matches, and a node name shorter than the wanted one
        // fails here on its terminator.
        if (*text != c || c == '\0') return false; // the node's name ends first
        ++text;
    }
    // Both must end together: the name "ab" does not match a node named "abc".
    return *text == '\0';
}

bool XmlHelper::isElementNamed(xmlNodePtr node, std::string_view name) {
    return node && node->type == XML_ELEMENT_NODE && hasName(node->name, name);
}

XmlDocPtr XmlHelper::parse(std::string_view bytes, const char* encoding) {
    xmlInitParser(); // once per process; libxml2 guards it
    // xmlReadMemory takes an int length, so larger input, like empty input, gives no document.
    if (bytes.empty() || bytes.size() > static_cast<size_t>(INT_MAX)) return nullptr;
    // No network access, no error or warning output; the encoding is read from the document when
    // none is given. Without entity substitution, references stay in the tree as nodes for
    // appendText to expand.
    return XmlDocPtr(xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

// The first element child so named; text, comments and other elements before it are passed over.
xmlNodePtr XmlHelper::getFirstChildNode(xmlNodePtr parent, std::string_view name) {
    if (!parent) return nullptr;
    for (xmlNodePtr n = parent->children; n; n = n->next)
        if (XmlHelper::isElementNamed(n, name)) return n;
    return nullptr;
}

std::optional<std::string> XmlHelper::getNodeValue(xmlDocPtr doc, xmlNodePtr root, std::string_view name) {
    xmlNodePtr node = getFirstChildNode(root, name);
    return node ? getValue(node, doc) : std::nullopt;
}

std::optional<std::string> XmlHelper::getChildValue(xmlDocPtr doc, xmlNodePtr root, std::string_view name) {
    // Reads the same as getNodeValue.
    return getNodeValue(doc, root, name);
}

std::optional<std::string> XmlHelper::getValue(xmlNodePtr node, xmlDocPtr doc) {
    if (!node) return std::nullopt;
    // The document is needed only to look up entities; without one given, the node's own document
    // serves.
    return listText(doc ? doc : node->doc, node->children);
}

std::optional<std::string_view> XmlHelper::valueInPlace(xmlNodePtr node) {
    // The view points into the node's text and lives only as long as the node does; nil when the
    // content is not a single text node.
    return node ? singleText(node->children) : std::nullopt;
}

std::optional<std::string> XmlHelper::getAttributeValue(xmlNodePtr node, std::string_view name) {
    xmlAttrPtr attribute = findAttribute(node, name);
    if (!attribute) return std::nullopt;
    // Most values are one text node: made from it where it lies.
    if (const std::optional<std::string_view> value = singleText(attribute->children)) return std::string(*value);
    // Entities are looked up in the element's own document.
    std::optional<std::string> text = listText(node->doc, attribute->children);
    return text ? std::move(text) : std::string();
}

xmlNodePtr XmlHelper::getChildNode(xmlNodePtr parent, std::string_view elementName, std::string_view attributeName,
                                   std::string_view value) {
    if (!parent) return nullptr;
    for (xmlNodePtr n = parent->children; n; n = n->next) {
        if (!XmlHelper::isElementNamed(n, elementName)) continue;
        // A missing attribute never matches, not even an empty `value`; a present, empty one
        // matches "".
        const auto attribute = getAttributeValue(n, attributeName);
        if (attribute && *attribute == value) return n;
    }
    return nullptr;
}

std::vector<xmlNodePtr> XmlHelper::getChildRun(xmlNodePtr parent, std::string_view name) {
    const XmlRun run(parent, name);
    // The run copied out, so it can be indexed and kept apart from the tree walk.
    return {run.begin(), run.end()};
}

// ---- value forms ----

std::string XmlHelper::wireDate(Date date) { return std::to_string(date.wholeSeconds()) + "000"; }

// ---- XW documents ----

void XmlHelper::beginRequest(XmlStreamWriter& w) {
    // The root element is opened here, and the request element after it in streamRequest; neither
    // is ended separately, writeEndDocument in streamRequest is the only close the writer is
    // given.
    w.setIndentation(std::nullopt);
    w.setLineBreak(std::nullopt);
    w.writeStartDocumentWithEncodingAndVersion("UTF-8", "1.0");
    w.writeStartElement(TextWriterDocument::kRequestRoot);
}

void XmlHelper::writeTextElement(XmlStreamWriter& w, const std::string& name, const std::string& text) {
    w.writeStartElement(name);
    w.writeCharacters(text);
    w.writeEndElement();
}

std::string XmlHelper::getXmlStoreMenuData(const std::optional<std::string>& storeDateUpdated,
                                           const std::optional<std::string>& menuDateUpdated,
                                           const std::optional<std::string>& terminalId,
                                           const std::string& appVersion) {
    // Dates not yet known are sent as "0". The attributes are written only with a terminal id, and
    // the version goes with it.
    return streamRequest("getStoreData", [&](XmlStreamWriter& w) {
        if (terminalId) {
            w.writeAttribute("terminalId", *terminalId);
            w.writeAttribute("version", appVersion);
        }
        writeTextElement(w, "storeDateUpdated", storeDateUpdated.value_or("0"));
        writeTextElement(w, "menuDateUpdated", menuDateUpdated.value_or("0"));
    });
}

std::string XmlHelper::getXmlTerminalInfo(const TerminalInfoValues& info) {
    return streamRequest("terminalInfo", [&](XmlStreamWriter& w) {
        // The os, cpus and libVersion texts are fixed; ram is written as a decimal number.
        w.writeAttribute("id", info.terminalId);
        writeTextElement(w, "terminalName", info.terminalName);
        writeTextElement(w, "ip", info.ip);
        writeTextElement(w, "os", "iOS");
        writeTextElement(w, "architecture", info.architecture);
        writeTextElement(w, "cpus", "1");
        writeTextElement(w, "ram", std::to_string(info.ram));
        writeTextElement(w, "sdkVersion", info.sdkVersion);
        writeTextElement(w, "appVersion", info.appVersion);
        writeTextElement(w, "libVersion", "NA");
    });
}

std::string XmlHelper::getXmlCloseStore(const std::string& userId, const std::string& terminalId,
                                        const std::optional<std::string>& printURL) {
    return streamRequest("close", [&](XmlStreamWriter& w) {
        writeTextElement(w, "userId", userId);
        writeTextElement(w, "terminalId", terminalId);
        // The printer elements are written only when a print URL is given.
        if (printURL) writePrinter(w, *printURL);
    });
}

std::string XmlHelper::getXmlReport(const std::string& reportName, const std::optional<std::string>& param) {
    // The report name becomes the request element's own name.
    return streamRequest(reportName, [&](XmlStreamWriter& w) {
        if (param) w.writeAttribute("param", *param);
    });
}

std::string XmlHelper::getXmlReportCashInOut(const std::optional<std::string>& cashInOutId, const std::string& userId,
                                             std::optional<Date> cashInDate, const std::optional<std::string>& drawer,
                                             std::optional<Date> cashOutDate, bool detailed) {
    return streamRequest("getCashInOutReport", [&](XmlStreamWriter& w) {
        // With an id, only that id and the detailed flag are sent, and the user, drawer and date
        // filters are left out.
        if (cashInOutId) {
            writeTextElement(w, "cashInOutId", *cashInOutId);
        } else {
            writeTextElement(w, "userId", userId);
            // Dates go as whole seconds followed by "000", so wireTime reads them back to the same
            // second.
            if (cashInDate) writeTextElement(w, "cashInDate", wireDate(*cashInDate));
            writeIf(w, "cashDrawerId", drawer);
            if (cashOutDate) writeTextElement(w, "cashOutDate", wireDate(*cashOutDate));
        }
        writeTextElement(w, "detailed", wireBool(detailed));
    });
}

std::string XmlHelper::getXmlPrint(const std::vector<std::string>& lines, const std::string& printURL) {
    return streamRequest("print", [&](XmlStreamWriter& w) {
        writePrinter(w, printURL);
        // One line element per line, in order; an empty list sends only the printer.
        for (const std::string& line : lines) writeTextElement(w, "line", line);
    });
}

std::string XmlHelper::getXmlUsersNotCashedOut() {
    // The request element is sent with no attributes or children.
    return streamRequest("getUsersNotCashedOut", [](XmlStreamWriter&) {});
}

std::string XmlHelper::getXmlCashOutUser(const std::string& userId, const std::string& terminalId,
                                         const std::optional<std::string>& cashDrawer,
                                         const std::optional<std::string>& forcedBy, const std::string& printURL,
                                         const std::optional<std::string>& id) {
    return streamRequest("cashOutUser", [&](XmlStreamWriter& w) {
        if (id) w.writeAttribute("id", *id);
        writeTextElement(w, "userId", userId);
        writeTextElement(w, "cashOutTerminalId", terminalId);
        writeIf(w, "cashDrawerId", cashDrawer);
        writeIf(w, "cashOutForcedById", forcedBy);
        writePrinter(w, printURL);
    });
}

std::string XmlHelper::getXmlCashInCD(const std::string& userId, const std::string& terminalId,
                                      const std::vector<std::pair<std::string, std::string>>& breakDown,
                                      const std::string& cashDrawer, const std::optional<std::string>& forcedBy,
                                      const std::string& printURL, const std::optional<std::string>& id) {
    return streamRequest("cashInCashDrawer", [&](XmlStreamWriter& w) {
        if (id) w.writeAttribute("id", *id);
        writeTextElement(w, "userId", userId);
        writeTextElement(w, "cashInTerminalId", terminalId);
        writeTextElement(w, "cashDrawerId", cashDrawer);
        writeIf(w, "cashInForcedById", forcedBy);
        // Each pair is written as amount then count, in the vector's order, before the printer
        // elements.
        for (const auto& [amount, count] : breakDown) writeBreakDown(w, "cashInBreakDown", amount, count);
        writePrinter(w, printURL);
    });
}

std::string XmlHelper::getXmlPreCashOutCD(const std::string& userId, const std::string& terminalId,
                                          const std::string& cashDrawer, const std::optional<std::string>& forcedBy) {
    return streamRequest("preCashOutCashDrawer", [&](XmlStreamWriter& w) {
        writeTextElement(w, "userId", userId);
        writeTextElement(w, "cashOutTerminalId", terminalId);
        writeTextElement(w, "cashDrawerId", cashDrawer);
        writeIf(w, "cashOutForcedById", forcedBy);
    });
}

std::string XmlHelper::getXmlCashOutCD(const std::string& userId, const std::string& terminalId,
                                       const std::vector<std::pair<std::string, int64_t>>& breakDown, long counts,
                                       const std::string& cashDrawer, const std::optional<std::string>& safe,
                                       const std::optional<std::string>& forcedBy, const std::string& printURL,
                                       const std::optional<std::string>& id) {
    return streamRequest("cashOutCashDrawer", [&](XmlStreamWriter& w) {
        if (id) w.writeAttribute("id", *id);
        writeTextElement(w, "userId", userId);
        writeTextElement(w, "cashOutTerminalId", terminalId);
        writeTextElement(w, "cashDrawerId", cashDrawer);
        writeIf(w, "safeId", safe);
        writeIf(w, "cashOutForcedById", forcedBy);
        for (const auto& [amount, count] : breakDown)
            writeBreakDown(w, "cashOutBreakDown", amount, std::to_string(count));
        writeTextElement(w, "count", std::to_string(counts));
        writePrinter(w, printURL);
    });
}

// ---- TW documents ----

std::optional<std::string> XmlHelper::getXmlOrdersByAreaLocationId(const std::optional<std::string>& areaLocationId,
                                                                   bool openOnly, Error* error) {
    return textWriterRequest(kCustomerOrder, "getOrders", error, [&](TextWriterDocument& doc) {
        // The openOnly attribute is written only when true; false is never sent, only left out.
        if (openOnly) doc.writeAttribute("openOnly", "true");
        if (areaLocationId) doc.writeElement("areaLocationId", areaLocationId);
    });
}

std::optional<std::string> XmlHelper::getXmlOrders(bool openOnly, Error* error) {
    // The same request with no area location.
    return getXmlOrdersByAreaLocationId(std::nullopt, openOnly, error);
}

std::optional<std::string> XmlHelper::getXmlOrderByRemoteId(const std::optional<std::string>& remoteId, Error* error) {
    return textWriterRequest(kCustomerOrder, "getOrder", error,
                             [&](TextWriterDocument& doc) { doc.writeElement("remoteId", remoteId); });
}

std::optional<std::string> XmlHelper::getXmlRequest(const std::string& request, const std::string& dtd,
                                                    std::optional<Date> dateUpdated, Error* error) {
    // The request name and DTD come from the caller, and dateUpdated is written only when given.
    return textWriterRequest(dtd, request, error, [&](TextWriterDocument& doc) {
        if (dateUpdated) doc.writeElement("dateUpdated", wireDate(*dateUpdated));
    });
}

std::optional<std::string> XmlHelper::getXmlPaymentRefs(long paymentType, Error* error) {
    return textWriterRequest(kStoreData, "getPaymentRefs", error, [&](TextWriterDocument& doc) {
        doc.writeElement("paymentType", std::to_string(paymentType));
    });
}

std::optional<std::string> XmlHelper::getXmlOpenStore(const std::optional<std::string>& userId,
                                                      const std::optional<std::string>& terminalId,
                                                      std::optional<Date> date, Error* error) {
    return textWriterRequest(kStoreData, "open", error, [&](TextWriterDocument& doc) {
        doc.writeElement("userId", userId);
        doc.writeElement("terminalId", terminalId);
        if (date) doc.writeElement("date", wireDate(*date));
    });
}

std::optional<std::string> XmlHelper::getXmlNoSale(const std::optional<std::string>& userId,
                                                   const std::optional<std::string>& terminalId,
                                                   const std::optional<std::string>& drawer, Date date,
                                                   const std::optional<std::string>& forcedBy, Error* error) {
    return textWriterRequest(kStoreData, "noSale", error, [&](TextWriterDocument& doc) {
        doc.writeElement("userId", userId);
        // A missing forcedBy is still written, as an empty element.
        doc.writeElement("forcedBy", forcedBy.value_or(""));
        doc.writeElement("date", wireDate(date));
        doc.writeElement("terminalId", terminalId);
        doc.writeElement("cashDrawerId", drawer);
    });
}

std::optional<std::string> XmlHelper::getXmlCommandProcessed(const std::optional<std::string>& terminalId,
                                                             Error* error) {
    return textWriterRequest(kStoreData, "processedTerminalCommand", error,
                             [&](TextWriterDocument& doc) { doc.writeElement("terminalId", terminalId); });
}

void XmlHelper::appendTransactionDetails(const CardTransactionValues& t, TextWriterDocument& doc) {
    // Opens a transaction element and closes it again, so the document is left at the depth it was
    // given in. The adjusted and voided dates are written only when set.
    doc.startElement("transaction");
    doc.writeAttribute("id", std::to_string(t.transactionId));
    doc.writeElement("number", t.number,
                     format("testXmlwriterMemory: Error at xmlTextWriterWriteElement, number: %@", t.number));
    doc.writeElement("approval", t.approval,
                     format("testXmlwriterMemory: Error at xmlTextWriterWriteElement, approval: %@", t.approval));
    doc.writeElement("subTotal", std::to_string(t.subTotal));
    doc.writeElement("tax", std::to_string(t.tax));
    doc.writeElement("tip", std::to_string(t.tip));
    doc.writeElement("created", wireDate(t.created));
    if (t.adjusted) doc.writeElement("adjusted", wireDate(*t.adjusted));
    if (t.voided) doc.writeElement("voided", wireDate(*t.voided));
    doc.startElement("fields");
    // Each field becomes an empty element carrying its name and value as attributes, in the
    // container's order.
    for (const auto& [name, value] : t.fields) {
        doc.startElement("field");
        doc.writeAttribute("name", name);
        doc.writeAttribute("value", value);
        doc.endElement();
    }
    doc.endElement();
    doc.endElement();
}

std::optional<std::string> XmlHelper::getXmlTransaction(const CardTransactionValues& transaction, Error* error) {
    // No DTD name and no request root: the transaction element is the document's root.
    TextWriterDocument doc(kLatin1, "");
    appendTransactionDetails(transaction, doc);
    return doc.finish(error);
}

std::optional<std::string> XmlHelper::getXmlBatch(const CardBatchValues& batch, Error* error) {
    TextWriterDocument doc(kLatin1, "");
    // The batch header comes first, then one transaction element per entry in the batch's order.
    doc.startElement("batch");
    doc.writeElement("host", batch.hostName);
    doc.writeElement("merchantId", batch.merchantId);
    doc.writeElement("batchId", std::to_string(batch.batchId));
    doc.writeElement("created", wireDate(batch.created));
    doc.startElement("transactions");
    for (const CardTransactionValues& t : batch.transactions) appendTransactionDetails(t, doc);
    doc.endElement();
    doc.endElement();
    return doc.finish(error);
}

} // namespace tavlo
