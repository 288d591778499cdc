// The sign-in screen's time clock: clocking in under a role and out with the cash tips and the
// tip out, each sent as an attendance record (queued in lite mode; else posted to the store server
// beside the window's loop), with the ticket printed in lite mode.
#include "screens/shell/LoginViewController.h"

#include "core/records/Attendance.h"
#include "core/session/DBHelper.h"
#include "core/session/IDBroker.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ServerRequest.h"
#include "screens/common/ShiftHandOver.h"
#include "screens/common/UnsettledRecords.h"
#include "screens/common/prompts/AmountViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The user's shift that is still open.
ManagedObjectPtr openAttendance(ObjectContext& context, const std::optional<std::string>& userId) {
    // A shift counts as open while both end and endReconciled are nil. Callers treat an empty
    // result as "not clocked in" and stop there.
    return context.fetchFirst("Attendance", "user.userId == %@ && end == nil && endReconciled == nil", userId);
}

// What a clock in whose answer was lost may have done.
constexpr const char* kClockInMayBeDone =
    "It may have clocked the user in all the same; clocking in again does not clock them in twice";

// The user's roles that are job titles, in the store's order.
std::vector<ManagedObjectPtr> jobTitles(const ManagedObjectPtr& user) {
    // A null user gives no roles, so clockIn takes the fewer-than-two path and clocks in with no
    // role. Roles without the jobTitle flag are left out, so they never appear in the role prompt.
    std::vector<ManagedObjectPtr> roles;
    if (!user) return roles;
    for (const ManagedObjectPtr& role : user->toMany("roles"))
        if (role->boolean("jobTitle")) roles.push_back(role);
    return roles;
}

} // namespace

// ---- clock in

void LoginViewController::askForSwipe(bool clockOut) {
    // handleMSRNotification reads both members after a swipe. It dismisses this prompt and reruns
    // clockOut or clockIn from the card text it put in the number field. Cancel resets
    // swipeAlert_, so a later swipe signs in instead.
    swipeClocksOut_ = clockOut;
    swipeAlert_ =
        showAlert(this, "Swipe", localized("Please swipe card"), {"Cancel"}, [this](int) { swipeAlert_.reset(); });
}

void LoginViewController::clockIn() {
    // asking_ is also used by sign-in, so only one request to the store server is in flight at a
    // time.
    if (asking_.isWaiting()) return; // the store server is asked already
    const std::string number = textNumber()->text();
    if (number.empty()) {
        askForSwipe(false);
        return;
    }
    std::vector<ManagedObjectPtr> roles = jobTitles(userFromNumberOrTrackData(number));
    // No choice is needed with fewer than two job titles. One role clocks in under its roleId, and
    // no role clocks in with no roleId.
    if (roles.size() < 2) {
        clockIn(number, roles.empty() ? std::nullopt : roles.back()->text("roleId"));
        return;
    }
    std::vector<std::string> names;
    for (const ManagedObjectPtr& role : roles) names.push_back(role->text("name").value_or(""));
    // Button 0 is Cancel, so button n picks names[n - 1]. For example, with roles A and B, button
    // 2 picks B. Cancel does nothing and leaves the number in the field.
    showAlert(this, "Role", localized("Select the role you are working under"), {"Cancel", names},
              [this, names](int button) {
                  if (button >= 1 && button <= static_cast<int>(names.size())) roleChosen(names[button - 1]);
              });
}

// The role is looked up again by name from the field's current text. If two roles share a name,
// the last one wins. If none matches, the clock in goes ahead with no role.
void LoginViewController::roleChosen(const std::string& name) {
    const std::string number = textNumber()->text();
    std::optional<std::string> roleId;
    for (const ManagedObjectPtr& role : jobTitles(userFromNumberOrTrackData(number)))
        if (role->text("name") == name) roleId = role->text("roleId");
    clockIn(number, roleId);
}

// Failures show an alert and fall through to clearNumberField. A send returns early instead, and
// sendShift clears the field once the answer comes.
void LoginViewController::clockIn(const std::string& numberOrCard, const std::optional<std::string>& roleId) {
    ManagedObjectPtr user = userFromNumberOrTrackData(numberOrCard);
    std::shared_ptr<ObjectContext> context = managedObjectContext();
    if (!user) {
        showAlert(this, "Error", localized("Unable to clock in, retry"), {"Ok"});
    } else if (openAttendance(*context, user->text("userId"))) {
        showAlert(this, "Error", localized("User already clocked in"), {"Ok"});
    } else {
        // The same clock in again before an answer settled the first is that shift again.
        const std::optional<std::string> userId = user->text("userId");
        // Keyed by user alone, so a kept record of this user is found whatever number or card was
        // typed.
        const std::string key = "clockIn " + userId.value_or("");
        // A record kept under the key from an unsettled earlier try is reused when its role
        // matches, so the resend carries the same remote id. Otherwise a new record is made and
        // taken under the key.
        const Attendance record = UnsettledRecords<Attendance>::take(
            key, [&roleId](const Attendance& kept) { return kept.roleId() == roleId; },
            [&] {
                Attendance made;
                // A fresh remote id is drawn only when no kept record is reused.
                made.setRemoteId(IDBroker::getInstance().generateRemoteIdAttendance());
                made.setUserId(userId);
                made.setStart(Date::now());
                made.setHourlyWage(0);
                made.setRoleId(roleId);
                return made;
            });
        return sendShift(record, key, kClockInMayBeDone,
                         [user](LoginViewController& login, Session& session, const Attendance& sent) {
                             showAlert(&login, "Confirmation", localized("User clocked in"), {"Ok"});
                             // The clock-in ticket is printed only in lite mode, and only when the
                             // PrintClockInReceipt parameter is on.
                             if (session.isLite() &&
                                 Parameters::flag(Parameter::PrintClockInReceipt, session.managedObjectContext()))
                                 login.printClockTicket(session, user, *sent.start(), std::nullopt);
                         });
    }
    clearNumberField();
}

// handOverRecord runs the first callable against a context it passes in, with its own copy of the
// shift. The second callable runs with the answer and gets the controller back.
void LoginViewController::sendShift(const Attendance& record, const std::string& key, const char* unanswered,
                                    ShiftSent sent) {
    std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
    handOverRecord(
        asking_, *this, managedObjectContext().get(),
        [handler, shift = Attendance(record), userId = record.userId()](ObjectContext& in, Error* error) mutable {
            return handler->sendAttendance(shift, userId, &in, error);
        },
        [record, key, unanswered, sent = std::move(sent)](LoginViewController& login, const ServerAnswer& answer) {
            std::shared_ptr<ObjectContext> moc = login.managedObjectContext();
            Session session(moc.get());
            // Settling drops the kept record, so the next clock in makes a new one. An answer that
            // does not settle leaves the record kept for a retry.
            if (answer.settles()) UnsettledRecords<Attendance>::settle(key);
            // Not taken: the alert puts the gateway failure first, then the "may have been done"
            // note built from unanswered, for example kClockInMayBeDone.
            if (!answer.taken) {
                showAlert(&login, "Error",
                          thenSaid(gatewayFailure(answer.error, CommHelper::gateway(), moc.get()),
                                   mayHaveBeenDone(answer.error, localized(unanswered))),
                          {"Ok"});
            } else {
                // keepTakenShift works on this copy, and the continuation is handed the copy as it
                // was kept.
                Attendance kept = record;
                keepTakenShift(session.isLite(), kept, *moc);
                sent(login, session, kept);
            }
            // Cleared whether or not the record was taken.
            login.clearNumberField();
        });
}

// ---- clock out

void LoginViewController::clockOut() {
    if (asking_.isWaiting()) return;
    const std::string number = textNumber()->text();
    if (number.empty()) {
        askForSwipe(true);
        return;
    }
    // True as soon as any permission of any of the user's roles carries the ReportTips name. Users
    // without it clock out with zero cash tips and zero tip out, and see no prompt.
    bool reportsTips = false;
    if (ManagedObjectPtr user = userFromNumberOrTrackData(number))
        for (const ManagedObjectPtr& role : user->toMany("roles"))
            for (const ManagedObjectPtr& permission : role->toMany("permissions"))
                reportsTips = reportsTips || permission->text("name") == Rights::name(Right::ReportTips);
    if (!reportsTips) {
        clockOut(number, 0, 0);
        return;
    }
    // Return must not sign in while a tips prompt is up. loginByEnter_ is switched off after the
    // prompt is shown and switched back on once the first prompt is answered.
    askForTips(localized("Enter your cash tips"), [this](std::optional<int32_t> cents) {
        if (cents) cashTipsEntered(*cents);
        else clearNumberField();
        loginByEnter_ = true;
    });
    loginByEnter_ = false;
}

void LoginViewController::cashTipsEntered(int32_t cents) {
    // Kept in a member because the tip-out prompt answers later. Cancelling that second prompt
    // drops the amount and only clears the field.
    cashTipsForClockOut_ = cents;
    askForTips(localized("Enter any tip out"), [this](std::optional<int32_t> tipOut) {
        // The number is read from the field again when the tip out is answered.
        if (tipOut) clockOut(textNumber()->text(), cashTipsForClockOut_, *tipOut);
        else clearNumberField();
    });
}

void LoginViewController::askForTips(const std::string& message,
                                     std::function<void(std::optional<int32_t> cents)> entered) {
    // Makes the prompt's field a number pad tagged kAmountFieldTag, with this controller as its
    // delegate. That way textFieldShouldChangeCharacters applies cents entry to it.
    auto setUp = [this](AlertView& alert) {
        alert.setStyle(AlertViewStyle::PlainTextInput);
        TextField* field = alert.textField(0);
        field->setTag(kAmountFieldTag);
        field->setKeyboardType(KeyboardType::NumberPad);
        field->setDelegate(this);
    };
    showAlert(
        this, "Tips", message, {"Cancel", {localized("Ok")}},
        [entered](int button, const std::string& typed) {
            // Cancel (button 0) yields nullopt. Ok parses the typed text as currency, in cents.
            entered(button == 0 ? std::nullopt : std::optional<int32_t>(Utils::parseCurrency(typed)));
        },
        setUp);
}

void LoginViewController::clockOut(const std::string& numberOrCard, int32_t cashTips, int32_t tipOut) {
    ManagedObjectPtr user = userFromNumberOrTrackData(numberOrCard);
    ManagedObjectPtr open = user ? openAttendance(*managedObjectContext(), user->text("userId")) : nullptr;
    if (!user) {
        showAlert(this, "Alert", localized("Unable to clock out, retry"), {"Ok"});
    } else if (!open) {
        showAlert(this, "Tavlo", localized("User is not clocked in"), {"Ok"});
    } else {
        // The same clock out again before an answer settled the first is that clock out again.
        const std::string key = clockOutKey(user->text("userId"));
        // The kept clock out is reused only for the same shift remote id with the same cash tips
        // and tip out. Changed amounts make a new record from the open shift.
        const Attendance record = UnsettledRecords<Attendance>::take(
            key,
            [&](const Attendance& kept) {
                return kept.remoteId() == open->text("remoteId") && kept.tipsCash() == cashTips &&
                       kept.tipOut() == tipOut;
            },
            [&] {
                // Built from the stored open shift, so it keeps that shift's start and remote id.
                Attendance made(open);
                made.setUserId(user->text("userId"));
                made.setEnd(Date::now());
                made.setTipsCash(cashTips);
                made.setTipOut(tipOut);
                return made;
            });
        return sendShift(record, key, kClockOutMayBeDone,
                         [user](LoginViewController& login, Session& session, const Attendance& sent) {
                             showAlert(&login, "Confirmation", localized("User clocked out"), {"Ok"});
                             // A missing end falls back to now, and a missing start falls back to
                             // the end.
                             const Date end = sent.end().value_or(Date::now());
                             if (session.isLite())
                                 login.printClockTicket(session, user, sent.start().value_or(end), end);
                         });
    }
    clearNumberField();
}

// ---- the ticket

void LoginViewController::printClockTicket(Session& session, const ManagedObjectPtr& user, Date in,
                                           std::optional<Date> out) {
    ObjectContext* moc = session.managedObjectContext();
    // A clock in always prints one copy. A clock out prints the count from ReceiptHelper, and zero
    // copies or no printer stream prints nothing.
    const int copies = out ? ReceiptHelper::clockOutCopies(moc) : 1;
    if (!printerStream_ || copies == 0) return;
    Error error;
    // If the printer cannot be opened, an alert is shown and no copy is printed.
    if (!printerStream_->open(&error)) {
        showAlert(this, "Error", localized("Unable to print receipt, verify your printer is on and connected"), {"Ok"});
        return;
    }
    const int trailLines = ReceiptHelper::trailingLines(moc);
    std::optional<std::string> name = user->text("name");
    // Every copy is printed within one open and close of the stream.
    for (int copy = 0; copy < copies; ++copy) {
        if (out)
            ReceiptHelper::printClockOut(name, session.storeName(), in, *out, trailLines, &error, moc, *printerStream_);
        else ReceiptHelper::printClockIn(name, session.storeName(), in, trailLines, &error, moc, *printerStream_);
    }
    printerStream_->close();
}

// ---- the money fields of the tips prompts

bool LoginViewController::textFieldShouldChangeCharacters(TextField& field, TextRange range,
                                                          const std::string& replacement) {
    // Only the tips fields get cents entry; the number field edits normally.
    if (field.tag() != kAmountFieldTag) return true;
    // Cents entry as the amount prompt does it: an edit it refuses leaves the field as it was.
    if (std::optional<std::string> shown = AmountViewController::centsAfterEdit(field.text(), range, replacement))
        field.setText(*shown);
    // Always false for amount fields, because the field is set by hand above. An edit
    // centsAfterEdit refuses leaves the text unchanged.
    return false;
}

} // namespace tavlo::screens
