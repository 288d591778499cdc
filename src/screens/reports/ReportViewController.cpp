/*
 * Shows a report's text lines as centred bold Courier text, with a Back button that dismisses it
 * and a Print button enabled by `printable_`. In lite mode printing opens the session's own
 * printer stream and prints the lines with the store and user names and trailing lines. Otherwise
 * it sends the lines as print XML to the store server for the session's printer URL and alerts
 * only if the server did not take it. The view is built in code and registered under the interface
 * name, together with a factory for the controller.
 */
#include "screens/reports/ReportViewController.h"

#include "core/ports/PrinterStream.h"
#include "core/session/DBHelper.h"
#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/foundation/Text.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/render/Theme.h"
#include "printing/ReceiptHelper.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/GatewayName.h"
#include "screens/common/ServerRequest.h"
#include "sync/exchange/CommHelper.h"
#include "xml/XmlHelper.h"

#include <algorithm>
#include <cmath>

namespace tavlo::screens {

using namespace ui;

namespace {

// The wait overlay for the length of a scope.
class PrintingOverlay {
public:
    // Shows the "Printing" overlay when made and hides it when destroyed, so every early return in
    // printOnPrinter still hides it.
    explicit PrintingOverlay(std::shared_ptr<View> view) {
        ActivityIndicator::show(std::move(view));
        ActivityIndicator::setStatus(localized("Printing"));
    }
    ~PrintingOverlay() { ActivityIndicator::hide(); }
    PrintingOverlay(const PrintingOverlay&) = delete;
    PrintingOverlay& operator=(const PrintingOverlay&) = delete;
};

std::shared_ptr<View> build(ReportViewController& owner) {
    // Sized to a landscape pad or a portrait phone screen. The flexible masks let the view follow
    // the real bounds afterwards.
    const Size screen = SignedInBase::isPad() ? Size{1024, 768} : Size{320, 480};
    auto root = std::make_shared<View>(Rect(0, 0, screen.width, screen.height));
    root->setBackgroundColor(Color::white());
    root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    auto body = std::make_shared<TextView>(Rect(0, 0, screen.width, screen.height));
    body->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    body->setEditable(false);
    body->setBackgroundColor(Color::white());
    root->addSubview(body);
    // The text view is registered under "body", the name the controller's text is set through.
    owner.connect("body", body);
    return root;
}

} // namespace

ReportViewController::ReportViewController() : SignedInController(kInterfaceName) {}

// The phone's screen is drawn a point to a pixel: its reports take the largest size from 8 to 16
// points at which the widest line still fits the width, so a receipt-wide report is readable.
double ReportViewController::phoneFontSize(double width) const {
    // Starts at 1 so that a report with no lines or only empty ones still has a non-zero width to
    // divide by.
    size_t widest = 1;
    for (const std::string& line : lines_) widest = std::max(widest, line.size());
    // Courier is monospaced, so measuring `widest` "M"s at 100 points and dividing by 100 gives
    // the line's width per point of font size.
    const double perPoint = Font::named("Courier-Bold", 100).measure(std::string(widest, 'M')).width / 100;
    // Rounds down to a half point. For example, 300 usable points over 24 per point is 12.5 and
    // stays 12.5, while 12.7 would become 12.5; the clamp then keeps the result within 8 to 16.
    const double fits = std::floor((width - 2 * TextView::kTextInset) / perPoint * 2) / 2;
    return std::clamp(fits, 8.0, 16.0);
}

void ReportViewController::viewDidLoad() {
    std::string text;
    for (const std::string& line : lines_) text += line + "\n";
    TextView* view = body();
    // The pad always uses 16 points. Only the phone fits its font to the width of the body view.
    view->setFont(Font::named("Courier-Bold", isPad() ? 16 : phoneFontSize(view->bounds().width())));
    view->setTextAlignment(TextAlignment::Center);
    view->setTextColor(render::theme::ink());
    view->setText(text);
    navigationItem().setLeftBarButtonItem(
        BarButtonItem::titled(localized("Back"), BarButtonStyle::Done, [this](BarButtonItem&) { close(); }));
    auto printButton =
        BarButtonItem::titled(localized("Print"), BarButtonStyle::Done, [this](BarButtonItem&) { print(); });
    // Print stays disabled for reports that are not printable.
    printButton->setEnabled(printable_);
    navigationItem().setRightBarButtonItem(printButton);
}

uint32_t ReportViewController::supportedInterfaceOrientations() const { return idiomOrientations(); }

// Animates only when there is a session and it asks for animation.
void ReportViewController::close() { dismiss(session_ && session_->useAnimation()); }

void ReportViewController::print() {
    // Without a session the server path is taken, where the missing printer URL raises the alert.
    if (session_ && session_->isLite()) printOnPrinter();
    else printThroughServer();
}

void ReportViewController::printOnPrinter() {
    PrintingOverlay overlay(view());
    std::shared_ptr<PrinterStream> printer = session_->printerStream();
    // The overlay is still up while this alert is shown; it hides as the method returns.
    if (!printer) return alert("Alert", localized("No printer configured"), {"OK"});
    Error error;
    if (!printer->open(&error)) return alert("Error", error.localizedDescription(), {"OK"});
    ObjectContext* context = session_->managedObjectContext();
    ReceiptHelper::printReport(title().value_or(""), session_->storeName(), session_->userName(), lines_,
                               ReceiptHelper::trailingLines(context), nullptr, *printer);
    // Closed right after printing; printReport gives no error to check.
    printer->close();
}

void ReportViewController::printThroughServer() {
    std::optional<std::string> printerURL = session_ ? session_->printerURL() : std::nullopt;
    if (!printerURL) return alert("Error", localized("No printer configured"), {"OK"});
    ObjectContext* context = session_->managedObjectContext();
    // The request goes through `printing_`. Only a failed answer is shown, so a print the server
    // took passes silently.
    askStoreServer(printing_, *this, context,
                   acceptedRequest(session_->userId(), XmlHelper::getXmlPrint(lines_, *printerURL),
                                   Parameters::flag(Parameter::LogXml, context), false),
                   [](ReportViewController& viewer, const ServerAnswer& answer) {
                       if (!answer.taken)
                           viewer.alert("Error",
                                        gatewayFailure(answer.error, CommHelper::gateway(),
                                                       viewer.session_->managedObjectContext()),
                                        {"OK"});
                   });
}

// Registers the code-built view and a factory for the controller under the same interface name.
void registerReportView() {
    InterfaceRegistry::shared().add<ReportViewController>(
        ReportViewController::kInterfaceName, std::function<std::shared_ptr<View>(ReportViewController&)>(build));
    InterfaceRegistry::shared().addController(ReportViewController::kInterfaceName,
                                              [] { return std::make_shared<ReportViewController>(); });
}

} // namespace tavlo::screens
