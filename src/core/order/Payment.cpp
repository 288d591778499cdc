/*
 * Creates and checks payments. initWithSession fills a new Payment from the pay screen's amounts,
 * the drawer's open cash session and, for card tenders, keyed or swiped card fields. verify
 * returns a localised refusal reason, or nullopt, before a tender is taken. The static label,
 * permission and card-field lookups each read the tender table row for a code. The sub-total, tip
 * and gratuity setters flag the payment modified only when the value changes, and giveBack and
 * applyApprovedAmount go through them.
 */
#include "core/order/Payment.h"

#include "core/order/CreditCardSwipe.h"
#include "core/order/Tender.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"

#include <algorithm>

namespace tavlo {

namespace {

// An absent text and an empty one count alike, so a blank field in verify is refused the same as a
// missing one.
bool isEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }

} // namespace

Payment::Payment() : created_(Date::now()) {}

Payment::Payment(std::optional<Date> created) : created_(created) {}

const Tender& Payment::tender() const { return Tender::of(type_); }

std::string Payment::xmlLabel(int32_t type) { return Tender::of(type).xml; }

std::string Payment::uiLabel(int32_t type) { return localized(Tender::of(type).ui); }

std::string Payment::voidPermission(int32_t type) { return Tender::of(type).voidRight; }

std::string Payment::payPermission(int32_t type) { return Tender::of(type).payRight; }

bool Payment::takesCardFields(int32_t type) { return Tender::of(type).takesCardFields; }

bool Payment::sendsCardFields(int32_t type) { return Tender::of(type).sendsCardFields; }

bool Payment::carriesHostFields(int32_t type) { return Tender::of(type).carriesHostFields; }

// Labels are compared exactly, in the order Tender::all gives them, so the first row with that
// label wins; an absent label gives -1 without a search.
int32_t Payment::typeFromXMLLabel(const Text& label) {
    if (!label) return -1;
    for (const Tender& t : Tender::all())
        if (*label == t.xml) return t.code;
    return -1;
}

std::shared_ptr<Payment> Payment::initWithSession(Session& session, const Text& drawerId, const Text& order,
                                                  int32_t paymentType, int32_t subTotal, int32_t tax, int32_t change,
                                                  int32_t tip, int32_t gratuity, const Text& number, const Text& exp,
                                                  const Text& secCode, const Text& zip, const CreditCardSwipe* swipe) {
    auto p = std::make_shared<Payment>();
    // The drawer is recorded only when an id is given, the terminal has a printer URL or is lite,
    // and that drawer has a cash-in row with no out date; otherwise both drawer fields stay empty.
    if (drawerId && (session.printerURL() || session.isLite())) {
        if (auto cashIn = DBHelper::getObject("CashInOut", "outDate == nil && cashDrawer.cashDrawerId == %@", *drawerId,
                                              session.managedObjectContext())) {
            p->drawerId_ = drawerId;
            p->drawerInDate_ = cashIn->date("inDate");
        }
    }
    p->customer_.reset();
    p->order_ = order;
    p->remoteId_ = IDBroker::getInstance().generateRemoteIdPayment();
    p->type_ = paymentType;
    p->subTotal_ = subTotal;
    p->tax_ = tax;
    p->change_ = change;
    p->createdBy_ = session.userId();
    p->tip_ = tip;
    p->gratuity_ = gratuity;

    if (takesCardFields(paymentType)) {
        p->cardType_ = CreditCardSwipe::getCardLabel(number);
        p->expDate_ = exp;
        p->accountNumber_ = number;
        // Only the last four characters are kept as the short number, e.g. "123456" gives "3456";
        // a shorter number leaves it unset.
        if (number && number->size() >= 4) p->number_ = number->substr(number->size() - 4);
        p->securityCode_ = secCode;
        p->zipCode_ = zip;
        if (swipe) {
            p->name_ = swipe->accountName();
            p->rawSwipe_ = swipe->rawData();
            p->track1_ = swipe->track1();
            p->track2_ = swipe->track2();
            p->track3_ = swipe->track3();
            p->manual_ = false;
            // An encrypting reader's fields follow the tracks, separated by "|".
            if (swipe->trailingData()) {
                // The reader's data needs at least nine "|" fields; fields 1 to 5 and 8 are read,
                // an empty field becomes absent, and with fewer fields no encrypted value is set.
                const auto fields = split(*swipe->trailingData(), "|");
                auto field = [&](size_t i) -> Text { return fields[i].empty() ? Text() : Text(fields[i]); };
                if (fields.size() >= 9) {
                    p->encryptedTrack1_ = field(1);
                    p->encryptedTrack2_ = field(2);
                    p->encryptedTrack3_ = field(3);
                    p->encryptedStatus_ = field(4);
                    p->encryptedData_ = field(5);
                    p->encryptionKey_ = field(8);
                }
            }
        } else {
            // No swipe means the card was keyed in.
            p->manual_ = true;
        }
    } else if (Tender::of(paymentType).keepsNumber && number) {
        p->number_ = number;
    }
    return p;
}

std::string Payment::changeDueText(int64_t tendered, int64_t amount, int64_t gratuityAndTip, int64_t change) {
    std::string text = format("%@: %@\n%@: %@", localized("Tendered"), Utils::formatCurrency(tendered),
                              localized("Amount"), Utils::formatCurrency(amount));
    // The gratuity and tip line appears only from one cent up.
    if (gratuityAndTip >= 1)
        text += format("\n%@: %@", localized("Gratuity and/or Tip"), Utils::formatCurrency(gratuityAndTip));
    return text + format("\n%@: %@", localized("Change"), Utils::formatCurrency(change));
}

Payment::Text Payment::verify(int32_t type, const Text& drawerId, const Text& tendered, const Text& amount,
                              const Text& gratuity, const Text& number, const Text& expDate,
                              const CreditCardSwipe* swipe, Session& session) {
    ObjectContext* context = session.managedObjectContext();
    const int32_t cashMode = Parameters::number(Parameter::CashHandlingMode, context);
    const Text cardHost = Parameters::text(Parameter::CreditHost, context);
    const bool cashModule = Parameters::flag(Parameter::ModuleCashInOut, context);

    if (type == kUnknownType) return localized("Unknown payment type, please contact support");
    // The general Pay right lets any tender through; without it, a known tender needs its own pay
    // right, and an unknown one is not refused here.
    if (!session.isGranted(Right::Pay) && Tender::of(type).known() && !session.isGranted(payPermission(type)))
        return localized("You do not have the required permissions");

    const Tender& taken = Tender::of(type);
    if (taken.needsDrawer && cashModule) {
        // Cash mode 2 always checks the drawer, mode 1 only when a drawer id is given, any other
        // mode never. This applies only to tenders needing a drawer with the cash module on.
        const bool check = cashMode == 2 || (cashMode == 1 && drawerId);
        if (check && (!drawerId || !session.isCashedIn(drawerId)))
            return localized("In order to take cash payments you must first cash in the drawer");
    }

    if (isEmpty(tendered)) return localized("Please specify amount tendered");
    if (isEmpty(amount)) return localized("Please specify amount paying");
    // An authorisation takes no money now; a tender charged at the card host needs its card.
    if (!taken.authorisesOnly) {
        const int64_t owed = static_cast<int64_t>(Utils::parseCurrency(amount)) + Utils::parseCurrency(gratuity);
        if (Utils::parseCurrency(tendered) < owed)
            return localized("Tendered is lower than amount to be paid, please verify");
        if (!taken.chargedAtHost) return std::nullopt;
    }

    if (swipe && swipe->hadError()) return localized("Unable to read card, please try again");
    // The card checks run only with a card host set to something other than "ismp", in any case.
    // The number check is skipped when the swipe carries encrypted trailing data.
    if (cardHost && toLower(*cardHost) != "ismp") {
        if (isEmpty(number) || isEmpty(expDate)) return localized("Please specify card number and expiration date");
        if (!(swipe && swipe->trailingData()) && !CreditCardSwipe::isValid(number))
            return localized("The card number entered is not valid, please verify and reenter");
        if (CreditCardSwipe::isExpired(expDate)) return localized("The card provided has expired, please verify");
    }
    return std::nullopt;
}

void Payment::voidPayment(const Text& userId) {
    // Without a user id the payment stays unvoided.
    if (!userId) return;
    voidBy_ = userId;
    voided_ = Date::now();
    modified_ = true;
}

void Payment::setSubTotal(int32_t v) {
    if (v == subTotal_) return;
    subTotal_ = v;
    modified_ = true;
}

void Payment::setTip(int32_t v) {
    if (v == tip_) return;
    tip_ = v;
    modified_ = true;
}

void Payment::setGratuity(int32_t v) {
    if (v == gratuity_) return;
    gratuity_ = v;
    modified_ = true;
}

// Clearing the number leaves the brand and the last four digits as they were.
void Payment::setAccountNumber(const Text& v) {
    if (!v) {
        accountNumber_.reset();
        return;
    }
    accountNumber_ = v;
    cardType_ = CreditCardSwipe::getCardLabel(v);
    if (v->size() >= 4) number_ = v->substr(v->size() - 4);
}

void Payment::giveBack(const Payment& charged) {
    setSubTotal(-charged.subTotal());
    setTax(-charged.tax());
    setTip(-charged.tip());
    setGratuity(-charged.gratuity());
}

// A negative approval or part counts as zero. E.g. sub-total 1000, tax 80, gratuity 150, tip 100,
// approved 1200: sub-total 1000, tax 80, gratuity 120, tip 0.
void Payment::applyApprovedAmount(int32_t approved) {
    int32_t rest = std::max(approved, 0);
    auto take = [&rest](int32_t part) {
        int32_t kept = std::min(rest, std::max(part, 0));
        rest -= kept;
        return kept;
    };
    setSubTotal(take(subTotal_));
    setTax(take(tax_));
    // The gratuity is taken before the tip, so a shortfall comes off the tip first. It is stored
    // after the tip.
    int32_t gratuity = take(gratuity_);
    setTip(take(tip_));
    setGratuity(gratuity);
}

} // namespace tavlo
