#include "OrderCards.h"
#include "ElementText.h"

#include <algorithm>
#include <cctype>

#include "core/util/Utils.h"
#include "xml/XmlHelper.h"
#include "xml/XmlStreamWriter.h"

namespace tavlo::storesim {

namespace {

constexpr long kLastInvoice = 9999;
constexpr const char* kKeyMismatchText = "KeyMismatchException: KeyMismatch, card data was encrypted with an old key";

std::string withoutBlanks(std::string text) {
    std::erase_if(text, [](unsigned char c) { return std::isspace(c); });
    return text;
}

// The payment keeps what the card host answered, never the card's fields: they go, and the
// answer goes in before `manual`, where the order document has them.
void writeAnswer(xmlDocPtr doc, xmlNodePtr payment, const std::string& approval, const std::string& invoice,
                 const std::string& reference) {
    OrderCards::removeCardFields(payment);
    for (const char* answer : {"approval", "refNumber", "hostData"}) removeChildren(payment, answer);
    xmlNodePtr manual = XmlHelper::getFirstChildNode(payment, "manual");
    auto add = [&](const char* name, const std::string& value, xmlNodePtr before) {
        xmlNodePtr node = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr);
        xmlNodeAddContent(node, reinterpret_cast<const xmlChar*>(value.c_str()));
        if (before) xmlAddPrevSibling(before, node);
        else xmlAddChild(payment, node);
    };
    add("approval", approval, manual);
    add("refNumber", invoice, manual);
    // hostData follows the card fields and the zip code.
    xmlNodePtr after = XmlHelper::getFirstChildNode(payment, "captured");
    add("hostData", reference, after ? after : XmlHelper::getFirstChildNode(payment, "mimeType"));
}

// The words of a refusal for a charge that could not be written down before it went.
std::string notKept(const std::string& failure) {
    return "The store server could not keep the card payment (" + failure + ")";
}

// The amount kept in the field, when the day has it.
std::optional<long> amountIn(const std::vector<std::string>& fields, size_t at) {
    if (fields.size() <= at || fields[at].empty()) return std::nullopt;
    return std::stol(fields[at]);
}

std::string amountField(const std::optional<long>& amount) { return amount ? std::to_string(*amount) : ""; }

// The gateway's words for a request it did not carry out; one it never answered may have been
// carried out all the same, and the terminal is asked to send the payment again.
std::string wordsOf(const CardCharges::Outcome& outcome) {
    return outcome.unanswered ? outcome.text + ": send it again" : outcome.text;
}

bool isCard(xmlNodePtr payment) { return XmlHelper::getAttributeValue(payment, "type").value_or("") == "credit"; }

} // namespace

void OrderCards::removeCardFields(xmlNodePtr payment) {
    for (const char* sealed :
         {"signature", "track1", "track2", "track3", "accountNumber", "expDate", "cardSecurityCode"})
        removeChildren(payment, sealed);
}

OrderCards::OrderCards(CardCharges charges, DayStore* day) : charges_(std::move(charges)), day_(day) {
    if (!day_) return;
    for (const auto& [paymentId, value] : day_->all("charge")) {
        std::vector<std::string> fields = DayStore::split(value);
        // An older server kept five fields, without the amount.
        if (fields.size() == 5 || fields.size() == 6)
            charged_[paymentId] = {fields[0],        fields[1],          fields[2], std::stol(fields[3]),
                                   fields[4] == "1", amountIn(fields, 5)};
    }
    declined_ = day_->all("declined");
    refunds_ = day_->all("refund");
    for (const auto& [paymentId, value] : day_->all("attempt")) {
        std::vector<std::string> fields = DayStore::split(value);
        if (fields.size() == 2 || fields.size() == 3)
            attempts_[paymentId] = {fields[0], std::stod(fields[1]), amountIn(fields, 2)};
    }
    std::map<std::string, std::string> counters = day_->all("counter");
    if (auto last = counters.find("lastInvoice"); last != counters.end()) lastInvoice_ = std::stol(last->second);
}

void OrderCards::rowsOf(const std::string& paymentId, DayStore::Changes& changes) const {
    if (auto charge = charged_.find(paymentId); charge != charged_.end()) {
        const Charge& c = charge->second;
        changes.put("charge", paymentId,
                    DayStore::joined({c.invoice, c.reference, c.approval, std::to_string(c.tip), c.voided ? "1" : "0",
                                      amountField(c.amount)}));
    }
    if (auto declined = declined_.find(paymentId); declined != declined_.end())
        changes.put("declined", paymentId, declined->second);
    if (auto attempt = attempts_.find(paymentId); attempt != attempts_.end())
        changes.put("attempt", paymentId,
                    DayStore::joined({attempt->second.invoice, std::to_string(attempt->second.sent),
                                      amountField(attempt->second.amount)}));
    else changes.erase("attempt", paymentId);
    for (const auto& [charged, refund] : refunds_)
        if (refund == paymentId) changes.put("refund", charged, refund);
}

std::string OrderCards::nextInvoice() {
    lastInvoice_ = lastInvoice_ >= kLastInvoice ? 1 : lastInvoice_ + 1;
    return std::to_string(lastInvoice_);
}

std::optional<std::string> OrderCards::writeAhead(const std::string& paymentId, const std::function<void()>& change) {
    std::lock_guard lock(mutex_);
    change();
    if (!day_) return std::nullopt;
    DayStore::Changes changes;
    rowsOf(paymentId, changes);
    // The invoice number goes out now, so it is kept now, and only here: an order's rows written
    // later with the ledger's count as it stood when they were taken would give it out again.
    changes.put("counter", "lastInvoice", std::to_string(lastInvoice_));
    return day_->write(changes);
}

void OrderCards::note(const std::string& paymentId, const std::function<void()>& change, DayStore::Changes& ledger) {
    std::lock_guard lock(mutex_);
    change();
    rowsOf(paymentId, ledger);
}

void OrderCards::noteNotApproved(const std::string& paymentId, const CardCharges::Outcome& outcome,
                                 DayStore::Changes& ledger) {
    note(
        paymentId,
        [&] {
            // A gateway that did not answer may have charged or paid back all the same: only a
            // decline is final; otherwise the attempt stays, and the terminal is asked again.
            if (outcome.result.empty()) return;
            declined_[paymentId] = outcome.text;
            attempts_.erase(paymentId);
        },
        ledger);
}

std::optional<std::string> OrderCards::otherAmount(const std::optional<long>& charged, long sent) {
    if (!charged || *charged == sent) return std::nullopt;
    return "This payment was sent before for " + Utils::formatCurrency(*charged) + " and cannot be sent again for " +
           Utils::formatCurrency(sent) + ": nothing of this send was kept";
}

OrderCards::Outcome OrderCards::carryOut(xmlDocPtr doc, xmlNodePtr order, DayStore::Changes& ledger) {
    Outcome outcome;
    // The gateway is asked with no lock held: a slow answer holds up this order alone (the
    // server sends one order's payments at a time).
    auto refuse = [&](const std::string& text) {
        outcome.refusal = element("error", text);
        return outcome;
    };
    for (xmlNodePtr payment : XmlHelper::getChildRun(order, "payment")) {
        if (!isCard(payment)) continue;
        const std::string id = XmlHelper::getAttributeValue(payment, "remoteId").value_or("");
        const long tip = childNumber(doc, payment, "tip") + childNumber(doc, payment, "gratuity");
        const long amount = childNumber(doc, payment, "subTotal");
        const bool voided = XmlHelper::getFirstChildNode(payment, "voidBy") != nullptr;
        std::optional<Charge> known;
        std::optional<std::string> declined;
        std::optional<Attempt> attempt;
        {
            std::lock_guard lock(mutex_);
            if (auto found = charged_.find(id); found != charged_.end()) known = found->second;
            if (auto found = declined_.find(id); found != declined_.end()) declined = found->second;
            if (auto found = attempts_.find(id); found != attempts_.end()) attempt = found->second;
        }
        const std::string refundOf = childText(doc, payment, "refundOf");
        if (!known && !refundOf.empty() && !voided) {
            if (declined) return refuse(*declined);
            if (std::optional<std::string> refusal = payBack(doc, payment, id, refundOf, attempt, known, ledger))
                return refuse(*refusal);
        }
        if (!known) {
            // A declined payment sent again is declined again: nothing of the order is kept, so it
            // stays open and owing; the guest pays by a new payment.
            if (declined) return refuse(*declined);
            // A payment approved elsewhere (it carries its approval) or already voided is not charged.
            if (XmlHelper::getAttributeValue(payment, "action").value_or("") != "add" || voided ||
                !childText(doc, payment, "approval").empty())
                continue;
            xmlNodePtr signature = XmlHelper::getFirstChildNode(payment, "signature");
            if (!signature || withoutBlanks(childText(doc, signature, "publicKey")) != CardCharges::publicKey()) {
                outcome.refusal = element("error", kKeyMismatchText) + element("publicKey", CardCharges::publicKey());
                return outcome;
            }
            // The sale's answer was lost: the gateway says whether it has it before it is sent again,
            // for the amount it was sent for.
            std::optional<CardCharges::Found> earlier;
            if (attempt) {
                if (std::optional<std::string> other = otherAmount(attempt->amount, amount)) return refuse(*other);
                earlier = charges_.saleUnder(attempt->invoice, Date(attempt->sent));
                if (!earlier)
                    return refuse("The card gateway could not be asked about the payment's earlier charge: send it "
                                  "again");
            }
            if (earlier && earlier->sale.approved) {
                known = Charge{attempt->invoice,
                               earlier->sale.reference,
                               earlier->sale.approval,
                               earlier->tipCents,
                               false,
                               attempt->amount.value_or(amount)};
            } else {
                // A new sale is known as sent before it goes, under the invoice number of the one the
                // gateway never had, if any.
                Attempt sending = attempt.value_or(Attempt{});
                sending.sent = Date::now().timeIntervalSince1970();
                sending.amount = amount;
                if (std::optional<std::string> failure = writeAhead(id, [&] {
                        if (sending.invoice.empty()) sending.invoice = nextInvoice();
                        attempts_[id] = sending;
                    }))
                    return refuse(notKept(*failure));
                CardCharges::Outcome sale = charges_.charge(doc, payment, sending.invoice);
                if (!sale.approved) {
                    noteNotApproved(id, sale, ledger);
                    return refuse(wordsOf(sale));
                }
                known = Charge{sending.invoice, sale.reference, sale.approval, tip, false, amount};
            }
            note(
                id,
                [&] {
                    charged_[id] = *known;
                    attempts_.erase(id);
                },
                ledger);
        }
        Charge& charge = *known;
        if (std::optional<std::string> other = otherAmount(charge.amount, amount)) return refuse(*other);
        if (voided && !charge.voided) {
            CardCharges::Outcome done = charges_.voidCharge(charge.reference);
            const bool already = done.text.find("previously voided") != std::string::npos;
            if (done.text.find("previously settled") != std::string::npos)
                return refuse("The card host has settled this charge: it can no longer be voided and must be refunded");
            if (!done.approved && !already) return refuse("Unable to void the card payment (" + done.text + ")");
            charge.voided = true;
            note(
                id, [&] { charged_[id].voided = true; }, ledger);
        } else if (!voided && tip != charge.tip) {
            CardCharges::Outcome done = charges_.adjust(charge.reference, tip);
            if (!done.approved) return refuse("Unable to adjust the card payment's tip (" + done.text + ")");
            charge.tip = tip;
            note(
                id, [&] { charged_[id].tip = tip; }, ledger);
        }
        // The charge goes with the order's keep each time: a keep that failed left it known here
        // alone.
        note(
            id, [] {}, ledger);
        writeAnswer(doc, payment, charge.approval, charge.invoice, charge.reference);
    }
    return outcome;
}

std::optional<std::string> OrderCards::payBack(xmlDocPtr doc, xmlNodePtr payment, const std::string& id,
                                               const std::string& refundOf, const std::optional<Attempt>& attempt,
                                               std::optional<Charge>& known, DayStore::Changes& ledger) {
    // Its tip is kept as the payment's stands (negative): no adjustment follows.
    const long tip = childNumber(doc, payment, "tip") + childNumber(doc, payment, "gratuity");
    const long subTotal = childNumber(doc, payment, "subTotal");
    const long amount = -(subTotal + tip);
    std::optional<Charge> charged;
    std::optional<std::string> refundedBy;
    {
        std::lock_guard lock(mutex_);
        if (auto found = charged_.find(refundOf); found != charged_.end()) charged = found->second;
        if (auto found = refunds_.find(refundOf); found != refunds_.end()) refundedBy = found->second;
    }
    if (!charged || charged->voided) return "The card payment this refund pays back is not held as charged";
    if (refundedBy && *refundedBy != id) return "The card payment was refunded already";
    if (amount <= 0) return "A refund of a card payment must give money back";
    // The refund's answer was lost: the gateway says whether it has it before it is sent again.
    std::optional<CardCharges::Found> earlier;
    if (attempt) {
        earlier = charges_.keptUnder(attempt->invoice, Date(attempt->sent), "Credit");
        if (!earlier) return "The card gateway could not be asked about the payment's earlier refund: send it again";
    }
    if (earlier && earlier->sale.approved) {
        known = Charge{attempt->invoice, earlier->sale.reference, earlier->sale.approval, tip, false, subTotal};
    } else {
        Attempt sending = attempt.value_or(Attempt{});
        sending.sent = Date::now().timeIntervalSince1970();
        sending.amount = subTotal;
        if (std::optional<std::string> failure = writeAhead(id, [&] {
                if (sending.invoice.empty()) sending.invoice = nextInvoice();
                attempts_[id] = sending;
            }))
            return notKept(*failure);
        CardCharges::Outcome refund = charges_.payBack(charged->reference, amount, -tip, sending.invoice);
        if (!refund.approved) {
            noteNotApproved(id, refund, ledger);
            return wordsOf(refund);
        }
        known = Charge{sending.invoice, refund.reference, refund.approval, tip, false, subTotal};
    }
    note(
        id,
        [&] {
            charged_[id] = *known;
            attempts_.erase(id);
            refunds_[refundOf] = id;
        },
        ledger);
    return std::nullopt;
}

} // namespace tavlo::storesim
