// The administration screen's three reports, shown in the report viewer ("ReportView"): worked out
// here in lite mode, asked of the store server beside the window's loop in gateway mode.
#include "screens/admin/LiteAdminViewController.h"

#include "core/session/Parameters.h"
#include "core/session/Session.h"
#include "platform/foundation/LocalizedStrings.h"
#include "platform/ui/InterfaceRegistry.h"
#include "printing/ReportGenerator.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/common/ServerRequest.h"

namespace tavlo::screens {

using namespace ui;

namespace {

// The report viewer with the lines; none (logged) while it is not registered.
std::shared_ptr<ViewController> reportView(const std::shared_ptr<Session>& session, const char* title, bool printable,
                                           std::vector<std::string> lines) {
    // The viewer is only instantiated when the registry knows the report interface; otherwise the
    // pointer stays null.
    std::shared_ptr<ViewController> viewer =
        InterfaceRegistry::shared().containsController(ReportViewer::kInterfaceName)
            ? InterfaceRegistry::shared().instantiate(ReportViewer::kInterfaceName)
            : nullptr;
    // A null viewer, or one that is not a ReportViewer, makes the cast fail, so callers get
    // nullptr and present nothing.
    auto* report = dynamic_cast<ReportViewer*>(viewer.get());
    if (!report) return nullptr;
    report->setSession(session);
    viewer->setTitle(localized(title));
    report->setPrintable(printable);
    report->setLines(std::move(lines));
    return viewer;
}

} // namespace

// Gateway-mode path. The first closure runs the generator's request against its own ObjectContext
// and keeps either the lines or the error. The second closure gets the screen back along with that
// result. The title is kept as a pointer, so it must outlive the request; every caller passes a
// literal.
void LiteAdminViewController::askReport(const char* title, ReportGenerator::ServerAsking asking) {
    struct Report {
        std::optional<ReportGenerator::Lines> lines;
        Error error;
    };
    askStoreServer(
        asking_, *this, context(),
        [asking = std::move(asking)](ObjectContext& own) {
            Report report;
            report.lines = asking(own, &report.error);
            return report;
        },
        [title](LiteAdminViewController& admin, const Report& report) {
            // The failure text is only worked out when no lines came back. serverLines then turns
            // either the lines or that reason into what the viewer shows.
            const std::string why = report.lines ? std::string() : admin.failureText(report.error);
            if (auto viewer = reportView(admin.session_, title, true, ReportGenerator::serverLines(report.lines, why)))
                admin.presentModal(viewer);
        });
}

// Each report checks its right first. In gateway mode it hands the generator's request to
// askReport; in lite mode it builds the lines here between showing and hiding the activity
// indicator.
void LiteAdminViewController::reportSalesStatus() {
    if (!session_->isGranted(Right::PrintSalesStatusReport))
        return alert("Alert", localized("You do not have the required access"), {"Ok"});
    if (!session_->isLite()) return askReport("Sales Status", reportGenerator_->askSalesStatus());
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Generating report"));
    if (auto viewer = reportView(session_, "Sales Status", true, reportGenerator_->reportSalesStatus(kReportWidth)))
        presentModal(viewer);
    // The indicator is hidden whether or not a viewer could be made.
    ActivityIndicator::hide();
}

void LiteAdminViewController::reportTotalSales() {
    if (!session()->isGranted(Right::PrintDailyReport))
        return alert("Alert", localized("You do not have the required access"), {"Ok"});
    if (!session_->isLite()) return askReport("Total Sales", reportGenerator_->askTotalSales());
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Generating report"));
    // While the store is still open, the total sales report is generated as a preview.
    bool preview = session_->isStoreOpen();
    if (auto viewer =
            reportView(session_, "Total Sales", true, reportGenerator_->reportTotalSales(preview, kReportWidth)))
        presentModal(viewer);
    ActivityIndicator::hide();
}

void LiteAdminViewController::reportCashDrawer(const std::string& drawerId) {
    if (!session_->isGranted(Right::CashOutCashDrawerView))
        return alert("Alert", localized("You do not have the required access"), {"Ok"});
    if (!session_->isLite()) return askReport("Cash Drawer", reportGenerator_->askCashDrawer(drawerId));
    ActivityIndicator::show(view());
    ActivityIndicator::refresh(localized("Generating report"));
    std::optional<std::vector<std::string>> lines = reportGenerator_->reportCashDrawer(
        drawerId, kReportWidth, !Parameters::flag(Parameter::CashOutHidePayments, context()));
    // The indicator is hidden before either outcome, so both the alert and the viewer come after
    // it.
    ActivityIndicator::hide();
    // No lines means the generator found no cash-in for this drawer.
    if (!lines)
        return alert("Alert", localized("Drawer has never been cashed in. We do not have a report to display"), {"Ok"});
    if (auto viewer = reportView(session_, "Cash Drawer", true, std::move(*lines))) presentModal(viewer);
}

} // namespace tavlo::screens
