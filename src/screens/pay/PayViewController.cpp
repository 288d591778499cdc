// The pay screen's set-up, the tender table, the amount fields with their adjustment rules, the
// quick-cash and tip-percent keys and the entry rules of its fields.
#include "screens/pay/PayViewController.h"

#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "devices/MSRMediator.h"
#include "payments/PaymentHandlerFactory.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Orientation.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/TipLimits.h"
#include "screens/common/prompts/AmountViewController.h"

#include <algorithm>
#include <ctime>

namespace tavlo::screens {

using namespace ui;

namespace {

// Entries pair by index with kPercentParams: the button named percent1 shows TipPercentage1, and
// so on.
constexpr const char* kPercentKeys[] = {"percent1", "percent2", "percent3"};
constexpr Parameter kPercentParams[] = {Parameter::TipPercentage1, Parameter::TipPercentage2,
                                        Parameter::TipPercentage3};
// Button names of the quick-cash keys, which are enabled or disabled together by the tender's
// quickCash flag.
constexpr const char* kQuickCash[] = {"amount1", "amount5", "amount10", "amount20", "amount100"};

bool onPhone() {
    Application* app = Application::current();
    // With no current application the device is treated as a phone.
    return !app || app->idiom() == DeviceIdiom::Phone;
}

} // namespace

PayViewController::PayViewController() : SignedInController(kInterfaceName) {}

PayViewController::~PayViewController() {
    // Done here as well as in viewWillDisappear, for a screen destroyed without disappearing.
    MSRMediator::getInstance().unregisterObserver(this);
    forgetKeyboard();
}

// ---- helpers

std::optional<std::string> PayViewController::creditHost() const {
    return Parameters::text(Parameter::CreditHost, context());
}

// Amounts are handled as cents; a missing field counts as 0 and write ignores it.
int32_t PayViewController::parsed(TextField* field) const { return field ? Utils::parseCurrency(field->text()) : 0; }

void PayViewController::write(TextField* field, int32_t cents) {
    if (field) field->setText(Utils::formatCurrency(cents));
}

void PayViewController::setEnabled(View* view, bool enabled) {
    // Only controls are enabled or disabled; a label is dimmed to 0.4 alpha instead.
    if (auto* control = dynamic_cast<Control*>(view)) control->setEnabled(enabled);
    // A caption of a field that is off is greyed with it.
    if (auto* caption = dynamic_cast<Label*>(view)) caption->setAlpha(enabled ? 1 : 0.4);
}

// Negative when more gratuity has been paid than was set.
int32_t PayViewController::gratuityDue() const { return order_->getGratuity() - order_->getGratuityPaid(); }

int32_t PayViewController::gratuityOwed() const {
    // A positive gratuity gives what is still unpaid, never below 0: gratuity 500 with 200 paid
    // gives 300, and with 600 paid gives 0. A gratuity of 0 or less is returned as it is.
    return order_->getGratuity() <= 0 ? order_->getGratuity() : std::max(gratuityDue(), 0);
}

// The headline: what the order still asks for, whatever a tender's fields say.
int32_t PayViewController::orderDue() const {
    // For example, due 2000 with 300 gratuity owed gives 2300 when the session uses gratuity,
    // otherwise 2000.
    return order_->getDue() + (session_->isUsingGratuity() ? gratuityOwed() : 0);
}

void PayViewController::showError(const std::string& title, const Error& error, const std::string& fallback,
                                  const std::string& button) {
    // An error with no description falls back to the localized fallback text.
    std::string text = error.isSet() ? error.localizedDescription() : "";
    alert(title, text.empty() ? localized(fallback) : text, {button});
}

// The wait covers this screen only: on a pad it lies in a sheet over the panes, and the wait
// belongs over the sheet that asked.
void PayViewController::showActivity() {
    ActivityIndicator::show(view(), false);
    ActivityIndicator::refresh(localized("Processing"));
}

void PayViewController::hideActivity() {
    // Hiding the wait also lets the fields take touches again.
    holdStill(false);
    ActivityIndicator::hide();
}

// While a card is charged nothing of the entry may move: the fields under the wait take no touch
// or focus and the tenders in the bar do not switch. Cancel stays, to say why it cannot.
void PayViewController::holdStill(bool still) {
    // User interaction is turned off on the whole root view; payTypes may be null, and then only
    // the view is frozen.
    view()->setUserInteractionEnabled(!still);
    if (SegmentedControl* types = payTypes()) types->setEnabled(!still);
}

void PayViewController::endEditing() {
    if (View* editing = View::currentFirstResponder()) editing->resignFirstResponder();
}

// ---- set-up and appearance

void PayViewController::viewDidLoad() {
    // With no payment types the screen alerts and returns before any segment or field is set up.
    payTypeIds_ = session_->paymentTypes();
    captured_ = tipButtonUsed_ = false;
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Cancel"), BarButtonStyle::Done, [this](BarButtonItem&) { cancel(); }));
    if (payTypeIds_.empty()) {
        alert("Alert", localized("No payment types are defined, please contact support"), {"Ok"});
        return;
    }
    for (int i = 0; i < 3; ++i) {
        int32_t percent = Parameters::number(kPercentParams[i], context());
        // A percentage below 1 leaves that key as the layout had it.
        if (percent >= 1) {
            button(kPercentKeys[i])->setHidden(false);
            button(kPercentKeys[i])->setTitle(format("%i%%", percent));
        }
    }
    const bool tipAllowed =
        Parameters::flag(Parameter::AllowCashTip, context()) && session()->isGranted(Right::NewPaymentTipAdjust);
    for (View* tipView : std::initializer_list<View*>{label("lblTip"), tip(), button("percent1"), button("percent2"),
                                                      button("percent3"), button("percentCustom")})
        setEnabled(tipView, tipAllowed);

    SegmentedControl& types = *payTypes();
    types.removeAllSegments();
    // Segment index i matches payTypeIds_[i], which selectedType relies on.
    for (int32_t code : payTypeIds_) types.insertSegment(Payment::uiLabel(code), types.numberOfSegments());
    types.setStyle(SegmentedControlStyle::Bar);
    types.setSelectedSegmentIndex(0);
    types.addTarget([this](Control&) { paymentTypeChanged(); }, ControlEvent::ValueChanged);
    navigationItem().setTitleView(types.shared_from_this());

    // False, so the first quick-cash key replaces the tendered amount instead of adding to it.
    incrementing_ = false;
    payTerminals_ = readPayTerminals();
    if (order_->orderType() == OrderType::Refund)
        alert("Alert", localized("This order is a Refund. When you process the payment, funds will go to the customer"),
              {"Ok"});
    // The first tender's row, so the fields match the selected segment from the start.
    paymentTypeChanged();
}

std::vector<ManagedObjectPtr> PayViewController::readPayTerminals() {
    ObjectContext* context = session_->managedObjectContext();
    std::vector<ManagedObjectPtr> usable;
    // Terminals with a network name that are not disabled, ordered by number.
    for (const ManagedObjectPtr& terminal :
         DBHelper::getObjects("Terminal", "networkName != nil and disabled='NO'", {}, "number", context)) {
        // Only an explicit "no" keeps a terminal from taking payments for others.
        if (Parameters::terminalFlag(Parameter::Accessible, terminal->text("terminalId"), context))
            usable.push_back(terminal);
    }
    return usable;
}

void PayViewController::viewWillAppear(bool) {
    // Until viewDidAppear sets this, text fields refuse to begin editing or clear.
    appeared_ = false;
    // Keyboard observers are added only when none are held, so returning to the screen does not
    // add them twice.
    if (keyboardTokens_.empty()) observeKeyboard();
    payment_.reset();
    showDue();
}

void PayViewController::showDue() {
    // Every appearance resets the fields. For example, due 2000 with 300 gratuity owed shows
    // amount 20.00, tip 0.00, gratuity 3.00, and tendered 23.00, matching the due label.
    write(amount(), order_->getDue());
    write(tip(), 0);
    const bool usingGratuity = session_->isUsingGratuity();
    if (usingGratuity) write(gratuity(), gratuityOwed());
    setEnabled(label("lblGratuity"), usingGratuity);
    setEnabled(gratuity(), usingGratuity);
    write(tendered(), orderDue());
    label("lblDue")->setText(Utils::formatCurrency(orderDue()));
}

void PayViewController::viewDidAppear(bool) {
    appeared_ = true;
    std::weak_ptr<ViewController> self = weak_from_this();
    // Card-swipe notifications are taken only while the screen is shown; the weak pointer skips a
    // destroyed screen.
    MSRMediator::getInstance().registerObserver(this, [self](const Notification& notification) {
        if (auto screen = std::dynamic_pointer_cast<PayViewController>(self.lock()))
            screen->handleMSRNotification(notification);
    });
}

void PayViewController::viewWillDisappear(bool) {
    MSRMediator::getInstance().unregisterObserver(this);
    forgetKeyboard();
}

uint32_t PayViewController::supportedInterfaceOrientations() const {
    // Phones use portrait and other devices use landscape.
    return onPhone() ? OrientationMask::Portrait : OrientationMask::Landscape;
}

// ---- the tender table

int32_t PayViewController::selectedType() const {
    int index = payTypes() ? payTypes()->selectedSegmentIndex() : -1;
    // A missing control, or an index outside the loaded types, gives Payment::kUnknownType.
    return index >= 0 && index < static_cast<int>(payTypeIds_.size()) ? payTypeIds_[index] : Payment::kUnknownType;
}

void PayViewController::paymentTypeChanged() {
    const int32_t type = selectedType();
    const Tender& tender = Tender::of(type);
    const bool lite = session_->isLite();
    const std::optional<std::string> host = creditHost();
    PayConditions conditions;
    // Card numbers can be keyed outside lite mode. In lite mode with a credit host, the host's
    // payment handler decides, and without a handler the value stays false.
    conditions.cardsKeyed = !lite;
    if (lite && host) {
        if (auto handler = PaymentHandlerFactory::getInstance().getPaymentHandler(host))
            conditions.cardsKeyed = handler->allowManual();
    }
    conditions.avsZip = Parameters::flag(Parameter::AvsZipOnlySupport, session_->managedObjectContext());
    conditions.cashTips = Parameters::flag(Parameter::AllowCashTip, context());
    conditions.tipRight = session_->isGranted(Right::NewPaymentTipAdjust);
    // Compares the host in upper case with "ZELTA"; having no host also counts in lite mode.
    conditions.tillOnDefaultHost = lite && (!host || toUpper(*host) == "ZELTA");
    const PayFields row = payFields(tender, conditions);
    const bool card = tender.chargedAtHost;
    if (tender.kind == TenderKind::Cash) {
        // Cash clears the tip when its row has no tip field and drops any swiped card.
        if (!row.tip) write(tip(), 0);
        swipe_.reset();
    }

    if (tender.authorisesOnly) {
        // Authorisation-only takes its amount from CreditAuthOnlyAmount with nothing tendered.
        // Clearing amountModified_ lets the next tender reset the amount to the due.
        write(amount(), Parameters::number(Parameter::CreditAuthOnlyAmount, session_->managedObjectContext()));
        write(tendered(), 0);
        amountModified_ = false;
    } else if (!amountModified_) {
        // An amount the user typed is kept across tender changes; otherwise it follows the order's
        // due.
        write(amount(), order_->getDue());
    }
    if (!row.tendered && !tender.authorisesOnly) {
        // A tender without cash in hand pays exactly what it covers: a tendered left from cash
        // would record change on a card.
        const int32_t covered = parsed(amount()) + parsed(gratuity()) + parsed(tip());
        // For example, amount 20.00, gratuity 3.00 and tip 2.00 set tendered to 25.00.
        write(tendered(), covered);
    }
    for (const char* key : kQuickCash) setEnabled(button(key), row.quickCash);
    setEnabled(button("next"), row.nextUp);
    setEnabled(label("lblTendered"), row.tendered);
    setEnabled(tendered(), row.tendered);
    label("lblNumber")->setText(localized(row.numberCaption));
    setEnabled(label("lblNumber"), row.number);
    setEnabled(number(), row.number);
    // The manual button is offered only for a tender charged at the host that also has a number
    // field.
    setEnabled(button("manual"), card && row.number);
    number()->setSecureTextEntry(row.secureNumber);
    setEnabled(label("lblExpDate"), row.expiry);
    setEnabled(expDate(), row.expiry);
    setEnabled(label("lblSecCode"), row.securityCode);
    setEnabled(secCode(), row.securityCode);
    setEnabled(label("lblZip"), row.zip);
    setEnabled(zip(), row.zip);
    label("lblZip")->setHidden(!row.zip);
    zip()->setHidden(!row.zip);
    setEnabled(label("lblTip"), row.tip);
    setEnabled(tip(), row.tip);
    for (const char* key : {"percent1", "percent2", "percent3", "percentCustom"})
        setEnabled(button(key), row.tipPercent);
    if (!card) {
        // Leaving a card tender empties the card fields so no card data stays behind.
        for (TextField* cardField : {number(), expDate(), secCode()}) cardField->setText("");
    }
    Button& forceButton = *button("forceButton");
    // A card tender on a refund leaves the force button as it was.
    if (card && order_->orderType() != OrderType::Refund) {
        const bool forceable =
            lite &&
            boolValue(Parameters::text(Parameter::AllowForceCreditCard, session_->managedObjectContext()).value_or(""));
        forceButton.setHidden(!forceable);
        forceButton.setEnabled(forceable);
    } else if (!card) {
        forceButton.setHidden(true);
        forceButton.setEnabled(false);
    }
}

// ---- quick cash and tip keys

void PayViewController::incrementTendered(int32_t cents) {
    // The first key after the screen loads starts from 0, and later keys add: keys of 2000 and
    // then 500 give 25.00.
    int32_t base = incrementing_ ? parsed(tendered()) : 0;
    incrementing_ = true;
    write(tendered(), base + cents);
    validateTendered();
}

void PayViewController::nextUp() {
    const std::string& text = tendered()->text();
    // The last two characters are parsed as the cents part, and tendered rises by 100 minus that
    // part to the next whole unit. A result below 1 means tendered is already whole, and nothing
    // changes.
    int32_t cents = Utils::parseCurrency(text.size() < 3 ? text : text.substr(text.size() - 2));
    if (cents < 1) return;
    incrementing_ = true;
    write(tendered(), parsed(tendered()) + 100 - cents);
    validateTendered();
}

void PayViewController::percent(int index) {
    int32_t rate = intValue(button(kPercentKeys[index])->title().value_or(""));
    // The rate comes from the key's title. The product is taken in 64 bits and then truncated: 15%
    // of 2345 cents is 351.75, which becomes 351.
    write(tip(), static_cast<int32_t>(int64_t{rate} * parsed(amount()) / 100));
    validateTip();
    tipButtonUsed_ = true;
}

void PayViewController::percentCustom() {
    auto prompt = std::make_shared<AmountViewController>();
    prompt->setUseAnimation(session_->useAnimation());
    prompt->setTitle(localized("Enter percentage"));
    // A whole-number percentage with no decimals, which must be entered because the prompt cannot
    // be cancelled.
    prompt->setAmount(std::string("0"));
    prompt->setDecimals(0);
    prompt->setAllowNothing(false);
    prompt->setAllowCancel(false);
    std::weak_ptr<ViewController> self = weak_from_this();
    prompt->setObserver([self](const std::optional<std::string>& answer, const std::optional<std::string>&) {
        if (auto screen = std::dynamic_pointer_cast<PayViewController>(self.lock())) screen->savePercent(answer);
    });
    auto navigation = std::make_shared<NavigationController>(prompt);
    navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    present(navigation, session_->useAnimation());
    // Set when the prompt opens, so takeTip later sets tendered to the exact total.
    tipButtonUsed_ = true;
}

void PayViewController::savePercent(const std::optional<std::string>& answer) {
    // The sheet is dismissed before the answer is checked; no answer leaves the tip as it was.
    dismiss(session_->useAnimation());
    if (!answer) return;
    write(tip(), static_cast<int32_t>(int64_t{intValue(*answer)} * parsed(amount()) / 100));
    validateTip();
}

// ---- field rules

void PayViewController::validateTendered() {
    const int32_t t = parsed(tendered()), a = parsed(amount()), g = parsed(gratuity()), p = parsed(tip());
    // The tendered amount is shared out amount first, then gratuity, then tip. With amount 2000,
    // gratuity 300 and tip 200: tendered 1500 gives amount 1500 with gratuity and tip 0; tendered
    // 2100 gives gratuity 100 and tip 0; tendered 2400 gives tip 100.
    if (t < a) {
        write(tip(), 0);
        write(gratuity(), 0);
        write(amount(), t);
    } else if (t < a + g) {
        write(tip(), 0);
        write(gratuity(), t - a);
    } else if (t < a + g + p) {
        write(tip(), t - a - g);
    } else if (t > a) {
        const int32_t due = order_->getDue();
        if (t <= due) {
            write(amount(), t);
        } else {
            write(amount(), due);
            const int32_t owed = gratuityDue();
            if (t - due <= owed && tip()->isEnabled()) write(tip(), 0);
            if (gratuity()->isEnabled()) write(gratuity(), owed);
        }
    }
}

void PayViewController::validateAmount() {
    const int32_t t = parsed(tendered()), a = parsed(amount()), g = parsed(gratuity()), p = parsed(tip());
    const int32_t due = order_->getDue();
    const bool tenderedOn = tendered()->isEnabled();
    auto setTendered = [this](int32_t cents) { write(tendered(), cents); };
    // Only when a payment is already held for an authorisation-only tender; the other checks are
    // skipped.
    if (payment_ && payment_->tender().authorisesOnly && a < 1) {
        alert("Error", localized("Amount to be authorized must be more than 0"), {"OK"});
        return;
    }
    if (a > due) {
        alert("Error",
              localized("Amount to be paid cannot be higher than total due for the order, Amount was auto adjusted, "
                        "verify it."),
              {"OK"});
        if (tenderedOn) {
            // With an editable tendered, the amount is cut to what tendered can cover after
            // gratuity and tip, and never above the due. Without one, both amount and tendered
            // become the due.
            write(amount(), std::min(due, t - g - p));
        } else {
            write(amount(), due);
            write(tendered(), due);
        }
        return;
    }
    const int32_t needed = a + g + p;
    // A shortfall always raises tendered to the total, but only an editable tendered gets an
    // alert. A hidden tendered is also lowered to match the total.
    if (needed > t) {
        if (tenderedOn)
            alert("Error",
                  localized("Tendered was incremented in order to fulfill the specified Amount. Verify that new "
                            "Tendered is correct"),
                  {"OK"});
        setTendered(needed);
    } else if (needed < t && !tenderedOn) {
        setTendered(needed);
    }
}

void PayViewController::validateGratuity() {
    const int32_t t = parsed(tendered()), a = parsed(amount()), p = parsed(tip());
    int32_t g = parsed(gratuity());
    const int32_t owed = gratuityDue();
    std::optional<std::string> message, followUp;
    // Gratuity is capped at the unpaid gratuity, and the alert then adds the follow-up text.
    if (g > owed) {
        write(gratuity(), owed);
        g = owed;
        message = localized("Gratuity was adjusted based on gratuity due");
        followUp = localized("If you want to increase gratuity further do so from the order details.");
    }
    const int32_t needed = p + a + g;
    const bool tenderedOn = tendered()->isEnabled();
    if (needed > t) {
        write(tendered(), needed);
        if (tenderedOn) {
            // The tendered note is appended to the cap message when there is one, so a single
            // alert covers both.
            message = message ? *message + localized(", as a result, Tendered was incremented. Verify that new "
                                                     "Tendered is correct")
                              : localized("Tendered was incremented in order to fulfill the specified gratuity. Verify "
                                          "that new Tendered is correct");
        }
    } else if (needed < t && !tenderedOn) {
        write(tendered(), needed);
    }
    if (message) alert("Alert", followUp ? format("%@. %@", *message, *followUp) : *message, {"Ok"});
}

void PayViewController::validateTip() {
    switch (judgeTip(parsed(amount()), parsed(tip()), parsed(gratuity()))) {
    case TipVerdict::Refused:
        write(tip(), 0);
        alert("Alert", tipTooLarge(), {"Ok"});
        return;
    case TipVerdict::AskFirst:
        alert("Confirmation", largeTipQuestion(parsed(tip()), parsed(amount())), {"No", {localized("Yes")}},
              [this](int button) {
                  // Button 0 is "No", which drops the tip; either answer goes on to takeTip.
                  if (button < 1) write(tip(), 0);
                  takeTip();
              });
        return;
    case TipVerdict::Fine: break;
    }
    takeTip();
}

void PayViewController::takeTip() {
    const int32_t t = parsed(tendered()), needed = parsed(gratuity()) + parsed(amount()) + parsed(tip());
    const bool tenderedOn = tendered()->isEnabled();
    auto setTendered = [this](int32_t cents) { write(tendered(), cents); };
    if (needed > t) {
        if (tenderedOn)
            alert("Alert",
                  localized("Tendered was incremented in order to fulfill the specified tip. Verify that new Tendered "
                            "is correct"),
                  {"Ok"});
        setTendered(needed);
    } else if (tipButtonUsed_ || (needed < t && !tenderedOn)) {
        setTendered(needed);
    }
}

void PayViewController::validateExpiration() {
    const std::string& text = expDate()->text();
    const bool digits =
        text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int month = digits ? std::stoi(text.substr(0, 2)) : 0;
    if (month < 1 || month > 12) {
        alert("Alert", localized("Invalid date specified"), {"Ok"});
        return;
    }
    // Expired from midnight at the start of the month's last day.
    std::tm last{};
    last.tm_year = 2000 + std::stoi(text.substr(2, 2)) - 1900;
    last.tm_mon = month; // day 0 of the next month: the last day of this one
    last.tm_mday = 0;
    // -1 lets mktime decide daylight saving for that local time.
    last.tm_isdst = -1;
    // mktime normalises day 0 to the last day of the month before month index tm_mon, which is the
    // month typed.
    std::time_t start = std::mktime(&last);
    if (Date(static_cast<double>(start)) < Date::now()) alert("Alert", localized("Date has expired"), {"Ok"});
}

// ---- entry rules

bool PayViewController::textFieldShouldBeginEditing(TextField& field) {
    TAVLO_LOG("Called should Begin");
    // Editing is refused until viewDidAppear has run.
    if (!appeared_) {
        TAVLO_LOG("Called early");
        return false;
    }
    const int32_t type = selectedType();
    // On a tender charged at the host, the number and expiry fields need the PayCreditManual
    // right; security code and ZIP do not.
    if (Tender::of(type).chargedAtHost && (&field == number() || &field == expDate()) &&
        !session_->isGranted(Right::PayCreditManual)) {
        alert("Alert", localized("You do not have the required access"), {"OK"});
        return false;
    }
    // Resetting this makes the first digit of the new edit replace the field's text.
    typedSinceBegin_ = false;
    currentField_ = &field;
    addDone(field);
    return true;
}

bool PayViewController::textFieldShouldChangeCharacters(TextField& field, TextRange range, const std::string& typed) {
    // A card typed over a swiped one is keyed: the swipe's tracks would name another card.
    if (&field == number() || &field == expDate()) swipe_.reset();
    // Card fields take the typed text unchanged.
    if (&field == number() || &field == expDate() || &field == zip() || &field == secCode()) return true;
    // Money: each digit moves in from the right, as on a cash register.
    // The first digit typed into a field replaces what it showed; later ones enter from the right.
    const bool fresh = !typedSinceBegin_ && !typed.empty();
    typedSinceBegin_ = true;
    // When centsAfterEdit gives no text, the field is left as it was.
    if (std::optional<std::string> shown = fresh ? AmountViewController::centsAfterEdit("", {}, typed)
                                                 : AmountViewController::centsAfterEdit(field.text(), range, typed)) {
        field.setText(*shown);
        // Marks the amount as the user's, so paymentTypeChanged keeps it.
        if (&field == amount()) amountModified_ = true;
    }
    // Always false, so the platform never inserts the characters itself; the text set above is all
    // that changes.
    return false;
}

// Fields can be cleared only after the screen has appeared.
bool PayViewController::textFieldShouldClear(TextField&) { return appeared_; }

bool PayViewController::textFieldShouldReturn(TextField& field) {
    field.resignFirstResponder();
    return true;
}

void PayViewController::textFieldDidEndEditing(TextField& field) {
    // Each field's rule runs when editing ends; an empty expiry is not checked.
    if (&field == tendered()) validateTendered();
    else if (&field == amount()) validateAmount();
    else if (&field == gratuity()) validateGratuity();
    else if (&field == tip()) validateTip();
    else if (&field == expDate() && !field.text().empty()) validateExpiration();
}

} // namespace tavlo::screens
