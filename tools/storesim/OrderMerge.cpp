#include "OrderMerge.h"

#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xml/XmlHelper.h"

namespace tavlo::storesim {

namespace {

// The kinds of records an order holds by their remoteId, each with the elements that follow its
// run in the order document. A record of the server's copy the new document lacks goes back in
// before the new document's first one of its kind (it is older), else before the run's followers.
struct Kept {
    std::string_view name;
    std::array<std::string_view, 4> followers;
};
constexpr std::array<Kept, 4> kKept{{
    {"discount", {"customerOrderTax", "selection", "payment", "total"}},
    {"selection", {"payment", "total", "", ""}},
    {"payment", {"total", "", "", ""}},
    {"activityLog", {"", "", "", ""}},
}};

std::string remoteIdOf(xmlNodePtr node) { return XmlHelper::getAttributeValue(node, "remoteId").value_or(""); }

bool named(xmlNodePtr node, std::string_view name) { return !name.empty() && XmlHelper::isElementNamed(node, name); }

xmlNodePtr placeFor(xmlNodePtr order, const Kept& kept) {
    for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c))
        if (named(c, kept.name)) return c;
    for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c))
        for (std::string_view follower : kept.followers)
            if (named(c, follower)) return c;
    return nullptr;
}

// What the comparison of an order sent with the server's copy leaves out: what the server adds, what
// it never keeps, and what a send only asks for.
constexpr std::array<std::string_view, 17> kNotCompared{"orderId",          "updateDate",    "defaultExemptionTax",
                                                        "approval",         "refNumber",     "hostData",
                                                        "signature",        "track1",        "track2",
                                                        "track3",           "accountNumber", "expDate",
                                                        "cardSecurityCode", "print",         "printerConnType",
                                                        "printerUrl",       "cashDrawerUrl"};

bool isKept(xmlNodePtr node) {
    for (const Kept& kept : kKept)
        if (named(node, kept.name)) return true;
    return false;
}

// The element as compared: its text without the children left out, nor its elements' "action".
std::string compared(xmlDocPtr doc, xmlNodePtr node) {
    xmlNodePtr copy = xmlDocCopyNode(node, doc, 1);
    std::vector<xmlNodePtr> out;
    auto strip = [&](auto& self, xmlNodePtr element) -> void {
        xmlUnsetProp(element, reinterpret_cast<const xmlChar*>("action"));
        for (xmlNodePtr c = xmlFirstElementChild(element); c; c = xmlNextElementSibling(c)) {
            bool left = false;
            for (std::string_view name : kNotCompared) left = left || named(c, name);
            if (left) out.push_back(c);
            else self(self, c);
        }
    };
    strip(strip, copy);
    for (xmlNodePtr c : out) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, doc, copy, 0, 0);
    std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                     static_cast<size_t>(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    xmlFreeNode(copy);
    return text;
}

// The order's header (its children but the kept records, as compared) and its kept records by
// kind and remoteId.
struct Compared {
    std::vector<std::string> header;
    std::map<std::pair<std::string, std::string>, xmlNodePtr> records;
};

Compared comparedOf(xmlDocPtr doc, xmlNodePtr order) {
    Compared out;
    for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c)) {
        bool left = false;
        for (std::string_view name : kNotCompared) left = left || named(c, name);
        if (left) continue;
        if (isKept(c)) out.records[{reinterpret_cast<const char*>(c->name), remoteIdOf(c)}] = c;
        else out.header.push_back(compared(doc, c));
    }
    return out;
}

} // namespace

bool copyHasAllOf(xmlDocPtr copyDoc, xmlNodePtr copyOrder, xmlDocPtr doc, xmlNodePtr order) {
    const Compared had = comparedOf(copyDoc, copyOrder);
    if (comparedOf(doc, order).header != had.header) return false;
    for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c)) {
        if (!isKept(c)) continue;
        auto found = had.records.find({reinterpret_cast<const char*>(c->name), remoteIdOf(c)});
        const bool deleted = XmlHelper::getAttributeValue(c, "action").value_or("") == "delete";
        if (deleted != (found == had.records.end())) return false;
        if (!deleted && compared(doc, c) != compared(copyDoc, found->second)) return false;
    }
    return true;
}

void mergeOrder(xmlDocPtr doc, xmlNodePtr order, const std::string& serverCopy) {
    XmlDocPtr copyDoc = serverCopy.empty() ? XmlDocPtr() : XmlHelper::parse(serverCopy);
    xmlNodePtr copyOrder = copyDoc ? xmlDocGetRootElement(copyDoc.get()) : nullptr;
    for (const Kept& kept : kKept) {
        std::set<std::string> sent;
        for (xmlNodePtr c = xmlFirstElementChild(order); c; c = xmlNextElementSibling(c))
            if (named(c, kept.name)) sent.insert(remoteIdOf(c));
        if (!copyOrder) continue;
        xmlNodePtr before = placeFor(order, kept);
        for (xmlNodePtr c = xmlFirstElementChild(copyOrder); c; c = xmlNextElementSibling(c)) {
            if (!named(c, kept.name) || sent.contains(remoteIdOf(c))) continue;
            xmlNodePtr copy = xmlDocCopyNode(c, doc, 1);
            if (before) xmlAddPrevSibling(before, copy);
            else xmlAddChild(order, copy);
        }
    }
    // What a terminal voided or moved away is gone; what stays is kept as it now stands.
    for (xmlNodePtr c = xmlFirstElementChild(order); c;) {
        xmlNodePtr next = xmlNextElementSibling(c);
        const bool kept = named(c, "discount") || named(c, "selection") || named(c, "payment");
        if (kept && XmlHelper::getAttributeValue(c, "action").value_or("") == "delete") {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (kept) {
            xmlUnsetProp(c, reinterpret_cast<const xmlChar*>("action"));
        }
        c = next;
    }
}

} // namespace tavlo::storesim
