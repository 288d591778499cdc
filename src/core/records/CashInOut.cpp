/*
 * Moves one cash-drawer session record between three forms: rows in the local object store, the
 * server's `cashInOut` XML element, and the outgoing request document. `write` finds an existing
 * row by business day, drawer and whole-second cash-in time and fills the cash-in fields only when
 * it has to insert one. On every call it sets the id and out count, the cash-out fields once an
 * out date exists, and any new payment links. `summarize` must run before `toXml` for the per-type
 * totals to carry values; otherwise each type goes out with zero totals. Denomination breakdowns
 * and payment-to-order maps pass through shared helpers for both the store and the XML.
 */
#include "core/records/CashInOut.h"

#include "core/order/Payment.h"
#include "core/records/RecordDocument.h"
#include "core/records/StoreRows.h"
#include "core/session/LocalStoreModel.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "xml/XmlFields.h"
#include "xml/XmlHelper.h"

#include <algorithm>

namespace tavlo {

namespace {

using Text = CashInOut::Text;

// Finds the Terminal row by its terminalId; used for both the cash-in and the cash-out terminal
// links.
ManagedObjectPtr terminal(ObjectContext& context, const Text& terminalId) {
    return findRow(context, "Terminal", "terminalId", terminalId);
}

// Rows are found again by their cash-in time after a trip through the server, which carries
// whole seconds: the store keeps the time whole, and the look-up matches it so.
std::optional<Date> whole(const std::optional<Date>& date) {
    return date ? std::optional<Date>(date->wholeSecondsDate()) : std::nullopt;
}

// Adds a count row for each denomination the relationship does not hold yet.
void addCounts(ObjectContext& context, const ManagedObjectPtr& row, const char* relation,
               const CashInOut::BreakDown& breakDown) {
    // Add-only: a denomination already stored keeps its stored count. With stored {"20":3} and
    // breakdown {"20":5,"10":1}, only a "10" row with amount 1 is added.
    std::vector<ManagedObjectPtr> stored = row->toMany(relation);
    for (const auto& [denomination, count] : breakDown) {
        bool present = false;
        for (const ManagedObjectPtr& amount : stored) present = present || amount->text("denomination") == denomination;
        if (present) continue;
        ManagedObjectPtr amount = context.insert("CashAmount");
        amount->setValue("denomination", denomination);
        amount->setValue("amount", count);
        row->addTo(relation, amount);
    }
}

void readCounts(const ManagedObject& row, const char* relation, CashInOut::BreakDown& into) {
    // Cleared first so the map mirrors the row. Amounts without a denomination are skipped, and a
    // repeated denomination keeps the last count read.
    into.clear();
    for (const ManagedObjectPtr& amount : row.toMany(relation))
        if (std::optional<std::string> denomination = amount->text("denomination"))
            into[*denomination] = amount->int32("amount");
}

void readCounts(const XmlFields& xml, const char* element, CashInOut::BreakDown& into) {
    into.clear();
    // Each child `element` holds an `amount` (the denomination text) and a `count`; an entry
    // without an amount is dropped.
    for (xmlNodePtr node : xml.run(element)) {
        XmlFields entry(node, xml.doc());
        if (std::optional<std::string> denomination = entry.text("amount"))
            into[*denomination] = entry.integer("count");
    }
}

// The server writes -1 for a missing id; only that value becomes absent, and any other text or an
// absent id passes through unchanged.
Text noneForMinusOne(Text id) { return id == "-1" ? std::nullopt : id; }

void writeCounts(TextWriterDocument& doc, const char* element, const CashInOut::BreakDown& breakDown) {
    // Mirrors the XML reader: one element per denomination with `amount` and `count` children, in
    // map order, so denominations come out sorted as text.
    for (const auto& [denomination, count] : breakDown) {
        doc.startElement(element);
        doc.writeElement("amount", denomination);
        doc.writeElement("count", std::to_string(count));
        doc.endElement();
    }
}

std::string capitalised(std::string text) {
    // Upper-cases only the first character, so "cash" becomes "Cash" for the adjustment element
    // names; empty text stays empty.
    if (!text.empty()) text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    return text;
}

void writeSummary(TextWriterDocument& doc, const std::string& type, const PaymentTypeSummary& s) {
    auto put = [&](const std::string& name, int32_t value) { doc.writeElement(name, std::to_string(value)); };
    // Element names are built from the type label. For "cash" it writes cashSubTotal,
    // cashGratuity, cashTip, the two in-drawer fields, then adjustmentCashSubTotal and the rest;
    // other labels skip both in-drawer pairs.
    const bool cash = type == "cash";
    put(type + "SubTotal", s.subTotal);
    put(type + "Gratuity", s.gratuity);
    put(type + "Tip", s.tip);
    if (cash) {
        put("cashGratuityInCashDrawer", s.gratuityInDrawer);
        put("cashTipInCashDrawer", s.tipInDrawer);
    }
    const std::string adjusted = "adjustment" + capitalised(type);
    put(adjusted + "SubTotal", s.subTotalAdjusted);
    put(adjusted + "Gratuity", s.gratuityAdjusted);
    put(adjusted + "Tip", s.tipAdjusted);
    if (cash) {
        put("adjustmentCashGratuityInCashDrawer", s.gratuityInDrawerAdjusted);
        put("adjustmentCashTipInCashDrawer", s.tipInDrawerAdjusted);
    }
}

// A payment counts toward the totals only while it has no voided date.
bool counts(const ManagedObjectPtr& payment) { return !payment->date("voided"); }

PaymentTypeSummary typeSummary(const std::string& label, const std::vector<ManagedObjectPtr>& payments) {
    PaymentTypeSummary summary;
    for (const ManagedObjectPtr& payment : payments) {
        // Sums the subtotal, tip and gratuity of counted payments whose type maps to `label`
        // through Payment::xmlLabel. Adjusted and in-drawer totals stay at their defaults.
        if (!counts(payment) || Payment::xmlLabel(payment->int32("type")) != label) continue;
        summary.subTotal += payment->int32("subTotal");
        summary.tip += payment->int32("tip");
        summary.gratuity += payment->int32("gratuity");
    }
    return summary;
}

PaymentTypeSummary nonCashSummary(const std::vector<ManagedObjectPtr>& payments) {
    PaymentTypeSummary summary;
    for (const ManagedObjectPtr& payment : payments) {
        // Takes every counted payment whose type is not 1 and sums no tips. Two such payments with
        // subtotals 500 and 300 and one gratuity of 50 give subTotal 800 and gratuity 50.
        if (!counts(payment) || payment->int32("type") == 1) continue;
        summary.subTotal += payment->int32("subTotal");
        summary.gratuity += payment->int32("gratuity");
    }
    return summary;
}

} // namespace

CashInOut::BreakDown CashInOut::countedTotal(int32_t cents) {
    // 1234 cents gives {"100":12, "1":34}; 1200 gives only {"100":12}; 0 gives {"100":0}. A
    // negative remainder adds no "1" entry.
    BreakDown counted{{"100", cents / 100}};
    if (cents % 100 >= 1) counted["1"] = cents % 100;
    return counted;
}

bool CashInOut::isCountedTotal(const BreakDown& breakDown) {
    // An empty breakdown is not a counted total, and any other denomination, such as "20", makes
    // it false.
    return !breakDown.empty() && std::all_of(breakDown.begin(), breakDown.end(), [](const auto& entry) {
        return entry.first == "100" || entry.first == "1";
    });
}

int32_t CashInOut::summarize(const std::vector<ManagedObjectPtr>& payments) {
    // Overwrites the entry for each label of xmlTypes, "nonCash" by its own rule and the rest by
    // label. The answer is the cash entry's subtotal plus tip plus gratuity.
    for (const std::string& label : PaymentTypeSummary::xmlTypes()) {
        PaymentTypeSummary summary = label == "nonCash" ? nonCashSummary(payments) : typeSummary(label, payments);
        summary.type = label;
        summaries_[label] = summary;
    }
    const PaymentTypeSummary& cash = summaries_["cash"];
    return cash.subTotal + cash.tip + cash.gratuity;
}

ManagedObjectPtr CashInOut::write(ObjectContext& context) {
    const std::optional<Date> inDate = whole(inDate_);
    ManagedObjectPtr row =
        context.fetchFirst("CashInOut", "storeBatch.remoteId == %@ && cashDrawer.cashDrawerId == %@ && inDate == %@",
                           batchId_, drawerId_, inDate);
    // Only a newly inserted row gets the cash-in fields, links and breakdown; a row found again
    // keeps what it holds for them.
    if (!row) {
        row = context.insert("CashInOut");
        row->setValue("cashInOutId", cashInOutId_);
        row->setToOne("storeBatch", findRow(context, "StoreBatch", "remoteId", batchId_));
        row->setValue("paymentsByOrderCreator", paymentsByOrderCreator_);
        row->setToOne("inBy", findUser(context, inBy_));
        LocalStoreModel::setDate(*row, "inDate", inDate_);
        row->setValue("inAmount", inAmount_);
        if (drawerId_) row->setToOne("cashDrawer", findRow(context, "CashDrawer", "cashDrawerId", drawerId_));
        if (inTerminalId_) row->setToOne("inTerminal", terminal(context, inTerminalId_));
        if (inForcedBy_) row->setToOne("inForcedBy", findUser(context, inForcedBy_));
        addCounts(context, row, "inBreakDown", inBreakDown_);
    }
    // Written on found rows too, so the row takes the record's current id.
    row->setValue("cashInOutId", cashInOutId_);
    row->setValue("outCounts", outCount_);
    // Cash-out fields are written only once an out date exists. An object without one leaves a
    // row's stored cash-out fields as they are.
    if (outDate_) {
        row->setToOne("outBy", findUser(context, outBy_));
        row->setValue("outDate", *outDate_);
        row->setToOne("outTerminal", terminal(context, outTerminalId_));
        row->setValue("outAmount", outAmount_);
        row->setValue("outAmountCalculated", outAmountCalculated_);
        if (outForcedBy_) row->setToOne("outForcedBy", findUser(context, outForcedBy_));
        addCounts(context, row, "outBreakDown", outBreakDown_);
    }
    // Links payments by remote id. An id with no stored Payment row is skipped, a link already
    // present is not doubled, and none is ever removed.
    for (const auto& entry : payments_) {
        ManagedObjectPtr payment = findRow(context, "Payment", "remoteId", entry.first);
        if (payment && !row->containsIn("payments", payment)) row->addTo("payments", payment);
    }
    return row;
}

void CashInOut::read(const ManagedObject& row) {
    cashInOutId_ = row.text("cashInOutId");
    readLinked(row, "cashDrawer", "cashDrawerId", drawerId_);
    batchId_ = row.text("storeBatch.remoteId");
    paymentsByOrderCreator_ = row.boolean("paymentsByOrderCreator");
    inBy_ = row.text("inBy.userId");
    inAmount_ = row.int32("inAmount");
    inDate_ = row.date("inDate");
    inTerminalId_ = row.text("inTerminal.terminalId");
    readLinked(row, "inForcedBy", "userId", inForcedBy_);
    readCounts(row, "inBreakDown", inBreakDown_);
    // The out count and out breakdown are always reset. The other cash-out fields are assigned
    // only when the row has an out date, so otherwise the object keeps its earlier values;
    // summaries are never touched.
    outCount_ = row.int32("outCounts");
    outBreakDown_.clear();
    if (std::optional<Date> out = row.date("outDate")) {
        outBy_ = row.text("outBy.userId");
        outAmount_ = row.int32("outAmount");
        outAmountCalculated_ = row.int32("outAmountCalculated");
        outDate_ = out;
        outTerminalId_ = row.text("outTerminal.terminalId");
        readLinked(row, "outForcedBy", "userId", outForcedBy_);
        readCounts(row, "outBreakDown", outBreakDown_);
    }
    payments_.clear();
    // A payment without a remote id is skipped; one without an order id maps to empty text.
    for (const ManagedObjectPtr& payment : row.toMany("payments"))
        if (std::optional<std::string> id = payment->text("remoteId"))
            payments_[*id] = payment->text("order.remoteId").value_or("");
}

void CashInOut::read(xmlNodePtr element, xmlDocPtr doc) {
    XmlFields xml(element, doc);
    // The id attribute is not passed through noneForMinusOne, so a "-1" id stays as that text.
    cashInOutId_ = xml.attribute("id");
    drawerId_ = noneForMinusOne(xml.text("cashDrawerId"));
    batchId_ = xml.text("batchId");
    paymentsByOrderCreator_ = xml.flag("paymentsByOrderCreator");
    inBy_ = xml.text("userId");
    inAmount_ = xml.integer("cashInAmount");
    // A missing cashInDate becomes Date(0) rather than absent.
    inDate_ = xml.time("cashInDate").value_or(Date(0));
    inTerminalId_ = noneForMinusOne(xml.text("cashInTerminalId"));
    // The forced-by id replaces the object's value only when it is present and not -1; otherwise
    // the earlier value stays.
    if (Text forcedBy = noneForMinusOne(xml.text("cashInForcedById"))) inForcedBy_ = forcedBy;
    readCounts(xml, "cashInBreakDown", inBreakDown_);
    outBreakDown_.clear();
    if (std::optional<Date> out = xml.time("cashOutDate")) {
        // The wire carries one userId, so the cash-out user is taken to be the cash-in user. The
        // expected cash is not read and keeps its earlier value.
        outBy_ = inBy_;
        outAmount_ = xml.integer("cashOutAmount");
        outDate_ = out;
        outTerminalId_ = xml.text("cashOutTerminalId");
        outCount_ = xml.integer("cashOutCount");
        if (Text forcedBy = xml.text("cashOutForcedById")) outForcedBy_ = forcedBy;
        readCounts(xml, "cashOutBreakDown", outBreakDown_);
    }
    payments_.clear();
    // Only the paymentSubTotal entries are read, although toXml lists each payment under both
    // kinds.
    for (xmlNodePtr node : xml.run("paymentSubTotal")) {
        XmlFields entry(node, doc);
        if (Text id = entry.text("paymentSubTotalRemoteId")) payments_[*id] = entry.text("orderRemoteId").value_or("");
    }
}

Text CashInOut::toXml(Error* error) const {
    return writeRecordDocument(
        "cashInOut",
        [&](TextWriterDocument& doc) {
            // An absent id is written as "-1", and an absent cash-in time as Date(0).
            doc.writeAttribute("id", cashInOutId_.value_or("-1"));
            doc.writeElement("userId", inBy_);
            doc.writeElement("batchId", batchId_);
            doc.writeElement("cashDrawerId", drawerId_);
            doc.writeElement("cashInAmount", std::to_string(inAmount_));
            doc.writeElement("cashInDate", XmlHelper::wireDate(inDate_.value_or(Date(0))));
            if (inTerminalId_) doc.writeElement("cashInTerminalId", inTerminalId_);
            if (inForcedBy_) doc.writeElement("cashInForcedById", inForcedBy_);
            writeCounts(doc, "cashInBreakDown", inBreakDown_);
            if (outDate_) {
                doc.writeElement("calculatedCashOutAmount", std::to_string(outAmountCalculated_));
                doc.writeElement("cashOutCount", std::to_string(outCount_));
                doc.writeElement("cashOutAmount", std::to_string(outAmount_));
                doc.writeElement("cashOutDate", XmlHelper::wireDate(*outDate_));
                doc.writeElement("cashOutTerminalId", outTerminalId_);
                if (outForcedBy_) doc.writeElement("cashOutForcedById", outForcedBy_);
                writeCounts(doc, "cashOutBreakDown", outBreakDown_);
            }
            // Each type of xmlTypes is written, and a type that summarize has not filled goes out
            // with zero totals.
            for (const std::string& type : PaymentTypeSummary::xmlTypes()) {
                auto found = summaries_.find(type);
                writeSummary(doc, type, found != summaries_.end() ? found->second : PaymentTypeSummary{});
            }
            doc.writeElement("paymentsByOrderCreator", XmlHelper::wireBool(paymentsByOrderCreator_));
            // Each payment is listed once per kind, and the kind prefixes the id element:
            // paymentSubTotalRemoteId, then paymentGratuityAndTipRemoteId.
            for (const char* kind : {"paymentSubTotal", "paymentGratuityAndTip"}) {
                for (const auto& [paymentId, orderId] : payments_) {
                    doc.startElement(kind);
                    doc.writeElement(std::string(kind) + "RemoteId", paymentId);
                    doc.writeElement("orderRemoteId", orderId);
                    doc.endElement();
                }
            }
        },
        error);
}

} // namespace tavlo
