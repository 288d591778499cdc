/*
 * Lists the shifts still open, meaning those with neither an end nor a reconciled end, and clocks
 * employees out of them either one by swiping a row or several at once in editing mode. Editing is
 * offered only to users with the ForceClockIn right; rows selected while editing are collected,
 * and leaving editing clocks them out in turn. Each clock out is checked against the user's rights
 * and handed to the store server through `clocking_`. It reuses any earlier unanswered attempt for
 * the same shift, and once the server takes it the shift is stored locally and clock-out tickets
 * are printed. The list is then fetched again.
 */
#include "screens/attendance/AttendanceViewController.h"

#include "core/ports/PrinterStream.h"
#include "core/records/Attendance.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "core/util/Utils.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationItem.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ScreenKit.h"
#include "screens/common/ServerRequest.h"
#include "screens/common/ShiftHandOver.h"
#include "screens/common/UnsettledRecords.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/OrderHandler.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// Answers null when no view has the tag or the view with it is not a label.
Label* labelWithTag(TableViewCell& cell, int tag) { return dynamic_cast<Label*>(cell.contentView().viewWithTag(tag)); }

} // namespace

AttendanceViewController::AttendanceViewController() : SignedInController(kInterfaceName) {}

void AttendanceViewController::viewDidLoad() {
    setTitle(localized("Employees Clocked In"));
    // The bar button holds only a weak reference, so it does not keep the screen alive, and a tap
    // after the screen is gone does nothing.
    std::weak_ptr<ViewController> weak = weak_from_this();
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Back"), BarButtonStyle::Done, [weak](BarButtonItem&) {
            if (auto self = weak.lock()) static_cast<AttendanceViewController&>(*self).close();
        }));
    if (session_ && session_->isGranted(Right::ForceClockIn)) navigationItem().setRightBarButtonItem(editButtonItem());
    // In editing mode several rows can be selected, and each selection is collected in `records_`.
    tableView().setAllowsMultipleSelectionDuringEditing(true);
    // A failed read is logged, and the screen still shows, with an empty list.
    if (Error error; !fetch(&error)) TAVLO_LOG_MAIL("Unable to read Attendance: %@", error.localizedDescription());
}

void AttendanceViewController::close() { dismiss(animated()); }

// ---- the list

bool AttendanceViewController::fetch(Error* error) {
    if (!context()) {
        Error::set(error, Error("Tavlo", -1, "no store to read from"));
        return false;
    }
    // The results controller is built once with its query and ordering by start and then end; each
    // later call only fetches again.
    if (!results_) {
        FetchRequest request("Attendance", Predicate::format("end == nil && endReconciled == nil"),
                             {{"start"}, {"end"}});
        results_ = std::make_unique<FetchedResultsController>(*context(), std::move(request));
    }
    return results_->performFetch(error);
}

void AttendanceViewController::reload() {
    if (fetch(nullptr)) tableView().reloadData();
}

int AttendanceViewController::numberOfRows(TableView&, int section) {
    // Only section 0 has rows.
    if (!results_ || results_->sections().empty() || section != 0) return 0;
    return static_cast<int>(results_->sections().front().numberOfObjects());
}

std::shared_ptr<TableViewCell> AttendanceViewController::cellForRow(TableView& table, IndexPath path) {
    std::shared_ptr<TableViewCell> cell = table.dequeueReusableCell(kCellIdentifier);
    // Labels are added only when a cell is first made; a reused cell keeps them and only has its
    // texts set below.
    if (!cell) {
        const double width = table.bounds().width();
        cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier,
                                               Rect(0, 0, width, table.rowHeight()));
        View& content = cell->contentView();
        kit::addPlainLabel(content, Rect(10, 2, width - 20, 20), {.font = Font::boldSystem(16), .tag = kNameTag})
            ->setAutoresizingMask(Autoresizing::FlexibleWidth);
        auto in = kit::addPlainLabel(content, Rect(10, 23, 30, 18), {.font = Font::system(13), .tag = kInTag});
        in->setTextColor(Color::gray());
        in->setText(format("%@:", localized("In")));
        kit::addPlainLabel(content, Rect(40, 23, width - 50, 18), {.font = Font::system(13), .tag = kStartTag})
            ->setTextColor(Color::blue());
    }
    ManagedObjectPtr record =
        results_ ? results_->objectAt(static_cast<size_t>(path.section), static_cast<size_t>(path.row)) : nullptr;
    if (!record) return cell;
    // The name comes from the User record matching the shift's user id; when there is no such
    // user, the name is left blank.
    ManagedObjectPtr user = DBHelper::getObject("User", "userId == %@", record->text("user.userId"), context());
    if (Label* name = labelWithTag(*cell, kNameTag)) name->setText(user ? user->text("name") : std::nullopt);
    if (Label* start = labelWithTag(*cell, kStartTag))
        start->setText(Utils::naturalStringForDate(record->date("start")));
    return cell;
}

// ---- clocking out

void AttendanceViewController::clockOut(const ManagedObjectPtr& record, ClockedOut then) {
    ObjectContext* store = context();
    ManagedObjectPtr employee = DBHelper::getObject("User", "userId == %@", record->text("user.userId"), store);
    // When no User record matches, the id stored on the shift is used, so the rights check below
    // still has an id.
    const std::optional<std::string> employeeId = employee ? employee->text("userId") : record->text("user.userId");
    // Without ForceClockIn a user may clock out only their own shift; with no session every clock
    // out is refused.
    if (!session_ || (!session_->isGranted(Right::ForceClockIn) && employeeId != session_->userId()))
        return then(*this, false,
                    Utils::getError(localized("You do not have access to clock out other employees"), "Tavlo", -1));
    // The shift clocked out again before an answer settled the first (here or at the sign-in) is
    // that clock out again.
    const std::string key = clockOutKey(employeeId);
    // A kept attempt for this employee's key with the same remoteId is reused; only when there is
    // none is a new one made, ending now. For example, a shift first clocked out at 17:00 that got
    // no answer and is tried again at 17:05 is still sent ending at 17:00.
    const Attendance attendance = UnsettledRecords<Attendance>::take(
        key, [&record](const Attendance& kept) { return kept.remoteId() == record->text("remoteId"); },
        [&record] {
            Attendance made(record);
            made.setEnd(Date::now());
            return made;
        });
    std::shared_ptr<OrderHandler> handler = OrderHandler::getInstance();
    handOverRecord(
        clocking_, *this, store,
        [handler, attendance, employeeId](ObjectContext& in, Error* error) mutable {
            // Each send works on its own copy, so the captured `attendance` stays as it was for
            // the answer closure.
            Attendance sent = attendance;
            return handler->sendAttendance(sent, employeeId, &in, error);
        },
        [record, name = employee ? employee->text("name") : std::nullopt, attendance, key,
         then = std::move(then)](AttendanceViewController& screen, const ServerAnswer& answer) {
            // An answer that settles the attempt clears the kept record even when the server
            // refused it, so a later try starts fresh.
            if (answer.settles()) UnsettledRecords<Attendance>::settle(key);
            if (!answer.taken) return then(screen, false, answer.error);
            Attendance taken = attendance;
            keepTakenShift(screen.session_->isLite(), taken, *screen.context());
            Error printFailure;
            // The ticket uses the end time that was sent, not the time the answer came back.
            screen.printTickets(name, *record, *attendance.end(), &printFailure);
            then(screen, true, printFailure);
        });
}

void AttendanceViewController::printTickets(const std::optional<std::string>& employee, const ManagedObject& record,
                                            Date end, Error* error) {
    ObjectContext* store = context();
    const std::shared_ptr<PrinterStream>& printer = session_->printerStream();
    const int copies = ReceiptHelper::clockOutCopies(store);
    // A missing printer or a setting of zero copies prints nothing and reports no error.
    if (!printer || copies == 0) return;
    if (!printer->open(nullptr)) {
        Error::set(error, Utils::getError(localized("Unable to print receipt, verify your printer is on and connected"),
                                          "Tavlo", -1));
        return;
    }
    const int trailLines = ReceiptHelper::trailingLines(store);
    // Every copy is the same; the printer stays open for all of them and is closed once.
    for (int copy = 0; copy < copies; ++copy)
        ReceiptHelper::printClockOut(employee, session_->storeName(), record.date("start"), end, trailLines, nullptr,
                                     store, *printer);
    printer->close();
}

std::optional<std::string> AttendanceViewController::titleForDeleteConfirmation(TableView&, IndexPath) {
    return localized("Clock Out");
}

EditingStyle AttendanceViewController::editingStyleForRow(TableView&, IndexPath) {
    // While editing, rows are chosen by selection and show no delete control; otherwise a swipe
    // offers Delete, titled "Clock Out".
    return isEditing() ? EditingStyle::None : EditingStyle::Delete;
}

void AttendanceViewController::commitEditing(TableView&, EditingStyle style, IndexPath path) {
    if (style != EditingStyle::Delete || !results_) return;
    ManagedObjectPtr record = results_->objectAt(static_cast<size_t>(path.section), static_cast<size_t>(path.row));
    if (!record) return;
    clockOut(record, [](AttendanceViewController& screen, bool taken, const Error& error) {
        // A ticket that did not print is not worth an alert here: the employee is clocked out.
        if (!taken) screen.alert("Tavlo", screen.failureText(error), {"Ok"});
        else screen.reload();
    });
}

std::string AttendanceViewController::failureText(const Error& error) {
    // Puts the gateway's failure together with a note that the clock out may have been done
    // anyway.
    return thenSaid(gatewayFailure(error, CommHelper::gateway(), context()),
                    mayHaveBeenDone(error, localized(kClockOutMayBeDone)));
}

// ---- several at once

void AttendanceViewController::setEditing(bool editing, bool animated) {
    TableViewController::setEditing(editing, animated);
    if (editing) {
        setTitle(localized("Select employees to clock out"));
        // Entering editing starts an empty selection.
        records_.emplace();
        return;
    }
    setTitle(localized("Employees Clocked In"));
    // Leaving editing clocks out whatever was selected.
    clockOutRecords();
}

void AttendanceViewController::clockOutRecords() {
    // When there is no selection list, this clocks out nothing and only reloads.
    std::vector<ManagedObjectPtr> chosen = records_.value_or(std::vector<ManagedObjectPtr>{});
    records_.reset();
    clockOutInTurn(std::move(chosen), Error());
}

void AttendanceViewController::clockOutInTurn(std::vector<ManagedObjectPtr> shifts, Error printFailure) {
    // Every shift has been handled: the list is reloaded and the first print failure, if there was
    // one, is shown.
    if (shifts.empty()) {
        reload();
        if (printFailure.isSet()) alert("Error", printFailure.localizedDescription(), {"Ok"});
        return;
    }
    ManagedObjectPtr first = shifts.front();
    shifts.erase(shifts.begin());
    // The next shift is sent only after the previous one's answer arrives; a refusal shows its
    // alert and stops, leaving the rest clocked in.
    clockOut(first, [rest = std::move(shifts), printFailure](AttendanceViewController& screen, bool taken,
                                                             const Error& error) mutable {
        if (!taken) {
            screen.alert("Tavlo", screen.failureText(error), {"Ok"});
            if (printFailure.isSet()) screen.alert("Error", printFailure.localizedDescription(), {"Ok"});
            return;
        }
        // Only the first print failure is kept. For example, tickets failing for the second and
        // third shifts give one alert, for the second.
        if (error.isSet() && !printFailure.isSet()) printFailure = error;
        screen.clockOutInTurn(std::move(rest), printFailure);
    });
}

void AttendanceViewController::didSelectRow(TableView&, IndexPath path) {
    if (!isEditing() || !records_ || !results_) return;
    // Selecting a row adds it, and deselecting removes every entry equal to that record pointer.
    if (ManagedObjectPtr record = results_->objectAt(static_cast<size_t>(path.section), static_cast<size_t>(path.row)))
        records_->push_back(record);
}

void AttendanceViewController::didDeselectRow(TableView&, IndexPath path) {
    if (!isEditing() || !records_ || !results_) return;
    ManagedObjectPtr record = results_->objectAt(static_cast<size_t>(path.section), static_cast<size_t>(path.row));
    std::erase(*records_, record);
}

void registerAttendanceView() {
    InterfaceRegistry& registry = InterfaceRegistry::shared();
    registry.add(AttendanceViewController::kInterfaceName, [](ViewController&) {
        // A fixed 540 by 576 table, sized for the form sheet, that grows with its container.
        auto table = std::make_shared<TableView>(Rect(0, 0, 540, 576), TableViewStyle::Plain);
        table->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        return std::static_pointer_cast<View>(table);
    });
    registry.addController(AttendanceViewController::kInterfaceName,
                           [] { return std::make_shared<AttendanceViewController>(); });
}

} // namespace tavlo::screens
