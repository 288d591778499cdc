#pragma once

#include "CardCharges.h"
#include "DayStore.h"

#include <libxml/tree.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavlo::storesim {

// The card payments of the orders a store server is sent, at its card gateway, as the terminal
// would carry them out itself: a new card payment is charged once, under the next invoice
// number (1 to 9999, the payment's reference on the server); a charged payment the terminal
// voids is voided at the gateway, and one whose tip (with gratuity) changed is adjusted there.
// A payment the gateway declined is never charged again: sent again, it is declined again. One
// whose sale went without an answer is looked up in the gateway's detail list before it is charged
// again; until the gateway has said, the payment is refused with words that ask for it again. A
// payment sent again for another amount than its card was charged or asked for is refused. A new
// card payment that names a charged one (`refundOf`) pays that charge back: the gateway's Return by
// the charge's reference, once, kept like a charge; a second refund of one charge is refused.
// Given the server's day (DayStore), the charges and the numbering are kept there as they
// change and read back at the start.
// Thread-safe; the gateway is asked with no lock held, so the caller sends one order's payments
// at a time (two sends of one order at once could charge a payment twice).
class OrderCards {
public:
    explicit OrderCards(CardCharges charges, DayStore* day = nullptr);

    // What an order's send comes to: nothing to say, warnings to give with the usual reply, or a
    // refusal (the gateway's words) when nothing of the order may be kept.
    struct Outcome {
        std::optional<std::string> refusal;
        std::vector<std::string> warnings;
    };
    // Carries out the card work of the order document's payments and writes into each charged
    // payment what the gateway answered (`approval`, `refNumber` the invoice number, `hostData`
    // the gateway's reference) in place of its card fields. A payment declined at an earlier
    // send refuses the order with the gateway's words, as the first send did.
    // A sale or refund is written down in the day before it goes (so that its answer, if lost,
    // is asked after); what the gateway answered goes into `ledger`, for the caller to write with
    // the order, and stays known here whether or not that write succeeds, so that a resend finds
    // the charge and charges nothing twice.
    Outcome carryOut(xmlDocPtr doc, xmlNodePtr order, DayStore::Changes& ledger);
    // The refusal of a payment sent again for another amount (before its tip) than the one it was
    // charged or asked for; nil when the amounts agree or the first one is unknown.
    static std::optional<std::string> otherAmount(const std::optional<long>& charged, long sent);
    // Takes the card's fields (sealed account number, tracks, expiry, security code and the key
    // they were sealed with) out of a payment element: the server holds none of them, charged or not.
    static void removeCardFields(xmlNodePtr payment);
    // Settles the gateway's batch at the day's close.
    CardCharges::Outcome settle() { return charges_.settle(); }

private:
    struct Charge {
        std::string invoice, reference, approval;
        long tip = 0;
        bool voided = false;
        // The payment's amount before its tip, as charged; unknown in a day an older server kept.
        std::optional<long> amount;
    };
    // A sale sent without an answer yet: its invoice number, when it went and the payment's
    // amount before its tip (unknown in a day an older server kept).
    struct Attempt {
        std::string invoice;
        double sent = 0;
        std::optional<long> amount;
    };

    std::string nextInvoice();
    // Pays the charge of the payment `refundOf` back for the refund payment `id` (its amounts
    // negative), unless the gateway has it already from a send whose answer was lost; `known`
    // takes the refund's charge. The refusal's words when it may not or could not be done.
    std::optional<std::string> payBack(xmlDocPtr doc, xmlNodePtr payment, const std::string& id,
                                       const std::string& refundOf, const std::optional<Attempt>& attempt,
                                       std::optional<Charge>& known, DayStore::Changes& ledger);
    // The day's rows of the payment's charge (or decline, attempt, refund) and the numbering.
    // Under the lock.
    void rowsOf(const std::string& paymentId, DayStore::Changes& changes) const;
    // Makes the change under the lock and writes the payment's rows in the day at once; the
    // reason when they could not be.
    std::optional<std::string> writeAhead(const std::string& paymentId, const std::function<void()>& change);
    // Makes the change under the lock and adds the payment's rows to the ledger.
    void note(const std::string& paymentId, const std::function<void()>& change, DayStore::Changes& ledger);
    // Notes a sale or refund the gateway did not approve: a decline is kept as the payment's answer,
    // an attempt without an answer is kept to be asked again.
    void noteNotApproved(const std::string& paymentId, const CardCharges::Outcome& outcome, DayStore::Changes& ledger);

    CardCharges charges_;
    DayStore* day_;
    std::mutex mutex_;
    std::map<std::string, Charge> charged_;       // payment remoteId -> its charge
    std::map<std::string, std::string> declined_; // payment remoteId -> the gateway's words
    std::map<std::string, Attempt> attempts_;     // payment remoteId -> its sale or refund without an answer
    std::map<std::string, std::string> refunds_;  // charged payment remoteId -> the payment that paid it back
    long lastInvoice_ = 0;
};

} // namespace tavlo::storesim
