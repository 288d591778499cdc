// The order screen's printing: the receipt on this terminal's printer, on a printer or terminal
// reached through the gateway, or by e-mail, and the kitchen tickets (announce).
#include "screens/entry/order/OrderViewController.h"

#include <algorithm>

#include "core/order/Order.h"
#include "core/order/Selection.h"
#include "core/ports/Announcer.h"
#include "core/ports/PrinterStream.h"
#include "core/records/Customer.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/store/ObjectContext.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextInput.h"
#include "printing/EmailPrinter.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/KitchenTicketAlert.h"
#include "screens/common/ReceiptJob.h"
#include "screens/common/prompts/TextViewController.h"
#include "sync/exchange/CommHelper.h"
#include "sync/handlers/GatewaySend.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// Errors with this code count as lost connections: logFailure only logs them, while any other code
// goes through the mailing log.
constexpr int kConnectionFailure = -95;
const char* const kWiFiDown = "WiFi Disconnected! Make sure you are within the WiFi area of the store";

void logFailure(const char* message, const Error& error) {
    if (error.code() == kConnectionFailure) TAVLO_LOG(message, error.localizedDescription());
    else TAVLO_LOG_MAIL(message, error.localizedDescription());
}

// Whether the order went before and some unit of a line still on it went with it.
bool hasSentLines(const Order& order) {
    // A new order never went, so it has no sent lines. A line counts as sent when it is not
    // deleted and its quantity exceeds its new quantity: quantity 3 with new quantity 1 means 2
    // units went, so the answer is true.
    if (order.new_()) return false;
    const auto& lines = order.getSelections();
    return std::any_of(lines.begin(), lines.end(), [](const SelectionPtr& line) {
        return !line->deleted() && line->quantity() > line->newQuantity();
    });
}

} // namespace

void OrderViewController::printCommand() {
    // Without the PrintOrder right nothing is printed, not even the kitchen ticket.
    if (!session()->isGranted(Right::PrintOrder)) {
        alert("Error", localized("You do not have the required access"), {"OK"});
        return;
    }
    // In lite mode this terminal prints the kitchen's tickets: once the order went, the person
    // can print its ticket again from here (a kitchen that lost it, a printer that jammed).
    if (session()->isLite() && hasSentLines(*order())) {
        alert("Print", localized("What would you like to print?"),
              {"Cancel", {localized("Receipt"), localized("Kitchen ticket")}}, [this](int button) {
                  // Button 0 is Cancel and does nothing; 1 is the receipt, 2 the kitchen ticket.
                  if (button == 1) printReceiptCommand();
                  else if (button == 2) announce();
              });
        return;
    }
    printReceiptCommand();
}

void OrderViewController::printReceiptCommand() {
    // Only when the store e-mails receipts is the person asked; otherwise the receipt prints at
    // once.
    if (Parameters::flag(Parameter::EmailReceipts, context()))
        alert("Question", localized("Customer wants the receipt printed or emailed?"),
              {"Cancel", {localized("Print"), localized("Email")}}, [this](int button) {
                  if (button == 1) print();
                  else if (button == 2) emailPrompt();
              });
    else print();
}

void OrderViewController::print() {
    // While a send to the gateway is outstanding, the call is dropped before any indicator shows.
    if (isSending()) return;
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Printing"));
    if (session()->isLite()) printLocally();
    else if (auto printer = session()->printerURL()) return printVia(CommHelper::gateway(), printer);
    else printViaGateway(localized("Where would you like to print the receipt?"));
    ActivityIndicator::hide();
}

void OrderViewController::printLocally() {
    // The order must be stored, queued and totalled first; when that fails, nothing prints.
    if (!totalOrderNow()) return;
    const std::shared_ptr<PrinterStream>& printer = session()->printerStream();
    if (!printer) {
        alert("Alert", localized("No printer configured"), {"OK"});
        return;
    }
    // The job's closure holds its own pointers to the order and session for the print.
    ReceiptJob::print(printer, [order = order(), session = session_](PrinterStream& stream) {
        ReceiptHelper::printReceipt(*order, *session, nullptr, stream);
    });
}

OrderViewController::PrintTargets OrderViewController::printTargets() {
    PrintTargets targets;
    ObjectContext* moc = context();
    // Printers are listed only when network printing is allowed, and only those flagged as
    // reachable from handhelds. They are sorted by name, and terminals follow sorted by number;
    // the alert's buttons rely on this order.
    if (!Parameters::flag(Parameter::DoNotPrintToNetwork, moc))
        for (const ManagedObjectPtr& printer :
             moc->fetch(FetchRequest("Printer", Predicate::format("type != nil && disabled='NO'"), {{"name"}})))
            if (printer->boolean("handheldAccessible")) targets.printers.push_back(printer);
    for (const ManagedObjectPtr& terminal :
         moc->fetch(FetchRequest("Terminal", Predicate::format("networkName != nil && disabled='NO'"), {{"number"}}))) {
        if (Parameters::terminalFlag(Parameter::Accessible, terminal->text("terminalId"), moc))
            targets.terminals.push_back(terminal);
    }
    return targets;
}

void OrderViewController::printTo(int button) {
    // Button 0 is Cancel.
    if (button < 1) return;
    // The targets are fetched again here, in the same order printViaGateway listed them, so a
    // button maps to an index into this fetch.
    const PrintTargets targets = printTargets();
    const size_t at = static_cast<size_t>(button - 1);
    if (isSending()) return;
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Printing"));
    // A printer is reached through the gateway with its URL; a terminal is addressed by its
    // network name, with no printer.
    if (at < targets.printers.size()) return printVia(CommHelper::gateway(), targets.printers[at]->text("url"));
    // Past the printers, the index counts into the terminals. With 2 printers and 3 terminals,
    // button 4 gives at 3 and terminal 1. An index past both lists only hides the indicator.
    // Because `at` is unsigned, the subtraction is only reached when `at` is at least the printer
    // count.
    if (at - targets.printers.size() < targets.terminals.size())
        return printVia(targets.terminals[at - targets.printers.size()]->text("networkName"), std::nullopt);
    ActivityIndicator::hide();
}

void OrderViewController::printViaGateway(const std::string& message) {
    const PrintTargets targets = printTargets();
    std::vector<std::string> names;
    // A target without a name shows as an empty button.
    for (const auto& printer : targets.printers) names.push_back(printer->text("name").value_or(""));
    for (const auto& terminal : targets.terminals) names.push_back(terminal->text("name").value_or(""));
    // Cancel sits at button 0, so names start at 1, matching printTo.
    if (names.empty()) alert("Alert", localized("No terminal available to print to"), {"OK"});
    else alert("Alert", message, {"Cancel", names}, [this](int button) { printTo(button); });
}

// The order goes to the gateway or terminal that prints it, beside the main loop: the wait counts
// the seconds until it answered.
void OrderViewController::printVia(const std::optional<std::string>& terminal,
                                   const std::optional<std::string>& printer) {
    // A terminal with no formatted address is asked at an empty address.
    const std::string address = CommHelper::formatTavloURL(terminal).value_or("");
    // The shared pointer keeps the screen alive until the gateway answers.
    auto self = std::static_pointer_cast<OrderViewController>(shared_from_this());
    startWaitingForGateway();
    GatewaySend::start(order(), session()->userId(), {address, printer, std::nullopt, true, true}, context(),
                       [self, address, printer](bool sent, const Error& error) {
                           // The wait stops before the answer is handled, so alerts from
                           // printedVia appear without the wait over them.
                           self->stopWaitingForGateway();
                           self->printedVia(address, printer, sent, error);
                       });
    // Shown after the call starts; per the wait's rules, it stays hidden when the answer already
    // came.
    showWaitingForGateway();
}

void OrderViewController::printedVia(const std::string& address, const std::optional<std::string>& printer, bool sent,
                                     const Error& error) {
    if (sent) {
        if (Button* total = button("totalButton")) total->setHidden(true);
        tableView().reloadData();
        // The order was handed over but printing reported an error: only a warning, and the total
        // button stays hidden.
        if (error.isSet()) {
            TAVLO_LOG("Unable to print order: %@", error.localizedDescription());
            alert("Warning", error.localizedDescription(), {"Ok"});
        }
        return;
    }
    logFailure("Unable to send order: %@", error);
    // With WiFi down, only the WiFi alert shows, and no other target is offered.
    if (!CommHelper::isWiFiConnected()) {
        alert("Error", localized(kWiFiDown), {"Ok"});
        return;
    }
    // The failure names the printer when it is this session's own printer, and otherwise the
    // address that was asked; then the targets are offered again.
    const std::string failed = printer && printer == session()->printerURL() ? *printer : address;
    printViaGateway(format("%@ (%@) %@", localized("Unable to print"), failed,
                           localized("Would you like to print the receipt somewhere else?")));
}

void OrderViewController::emailPrompt() {
    auto prompt = std::make_shared<TextViewController>();
    prompt->setTitle(localized("Enter email address to send receipt to:"));
    prompt->setKeyboardType(KeyboardType::EmailAddress);
    prompt->setMaxLength(250);
    ObjectContext* moc = context();
    ManagedObjectPtr row;
    // The customer is looked up by its id, then by its remote id. A stored e-mail prefills the
    // prompt, and no customer leaves the text empty.
    if (order()->customerId()) row = moc->fetchFirst("Customer", "customerId == %@", *order()->customerId());
    if (!row && order()->customerRemoteId())
        row = moc->fetchFirst("Customer", "remoteId == %@", *order()->customerRemoteId());
    if (!row) prompt->setText(std::string());
    else if (auto address = row->text("email")) prompt->setText(address);
    prompt->setObserver(
        [this](const std::optional<std::string>& value, const std::optional<std::string>&) { email(value); });
    presentSheet(prompt, true);
}

void OrderViewController::email(const std::optional<std::string>& address) {
    // The prompt closes on every answer; a missing address then ends here.
    dismissPresented();
    if (!address) return;
    ObjectContext* moc = context();
    const auto from = Parameters::text(Parameter::EmailFrom, moc);
    // Without a sender address configured, no receipt is mailed and the order is not sent.
    if (!from) {
        alert("Alert",
              localized("Configuration is missing the from email address for receipts. Please contact support"),
              {"OK"});
        return;
    }
    Error error;
    // The order is sent before the receipt is mailed; a failed send alerts, logs and stops.
    if (!order()->send(*session(), &error)) {
        alert("Error", error.localizedDescription(), {"Ok"});
        logFailure("Unable to send order: %@", error);
        return;
    }
    EmailPrinter mail(*address, *from, session()->storeName(), session()->storeId(), session()->password(), nullptr);
    Error mailError;
    // When open fails, mailError keeps the open error; otherwise it takes the printer's last error
    // after close.
    if (mail.open(&mailError)) {
        ReceiptHelper::printReceipt(*order(), *session(), nullptr, mail);
        mail.close();
        mailError = mail.lastError();
    }
    tableView().reloadData();
    // The kitchen-ticket alert gets the send's error, which is unset here because the send
    // succeeded.
    KitchenTicketAlert::showAfterSend(error, order(), session_);
    // A mailing failure offers printing instead, on button 1.
    if (mailError.isSet())
        alert("Unable to e-mail receipt",
              format("%@\n%@", mailError.localizedDescription(),
                     localized("Would you like the receipt printed instead?")),
              {"OK", {localized("Print")}}, [this](int button) {
                  if (button == 1) print();
              });
}

void OrderViewController::announce() {
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Announcing"));
    std::vector<std::string> failed;
    // Each line still on the order is printed again with an empty set passed. The names that
    // failed are collected, and the alert shows only when an error was set.
    Error error = KitchenTicketAlert::printAgain(*order(), *session(), {}, &failed);
    ActivityIndicator::hide();
    if (error.isSet()) KitchenTicketAlert::show(error, failed, order(), session_);
}

} // namespace tavlo::screens
