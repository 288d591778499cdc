// The report viewer, driven through the harness: the report on screen, Back, and Print to the
// receipt printer in lite mode or through the store server in gateway mode.
#include "RunUntil.h"
#include "StoreServer.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/InterfaceRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/render/FingerprintContext.h"
#include "platform/ui/render/PointerInput.h"
#include "platform/ui/render/Snapshot.h"
#include "screens/common/ActivityIndicator.h"
#include "screens/reports/ReportViewController.h"
#include "support/GoldenText.h"
#include "support/RecordingPrinterStream.h"
#include "support/StoreFixture.h"
#include "support/TimeZoneScope.h"
#include "support/ui/Golden.h"
#include "support/ui/Harness.h"
#include "sync/exchange/CommHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tavlo::screens {
namespace {

using namespace ui;

// The report used by most tests. Its sixth line, kReport[5], is the gross sales line. The lite
// print test looks for it among the printer calls, and the gateway test looks for it among the
// request body's line elements.
const std::vector<std::string> kReport = {
    "--- SALES STATUS REPORT ---",
    "",
    "FROM: Today at 10:13 AM",
    "TO: Today at 3:40 PM",
    "",
    "GROSS SALES TOTAL                 $1204.50",
    "                        State       $91.80",
    "                            --------------",
    "NET SALES TOTAL                   $1112.70",
    "",
    "------ END OF REPORT ------",
};

// A screen of plain paper that presents the viewer as the administration screen does.
class AdminStandIn : public ViewController {
public:
    // A white 1024 by 768 root that stretches with its window, so the form sheet is presented over
    // a plain backdrop and the golden pictures hold only the sheet on white.
    void loadView() override {
        auto root = std::make_shared<View>(Rect(0, 0, 1024, 768));
        root->setBackgroundColor(Color::white());
        root->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        setView(root);
    }
};

class ReportViewTest : public ::testing::Test {
protected:
    // The viewer's interface is registered before present() asks the registry for it by name. The
    // store is saved so that a viewer presented later reads the built rows.
    void SetUp() override {
        registerReportView();
        store.buildSmallStore();
        store.save();
    }
    // The activity indicator is hidden through a static call, because an overlay left up by a
    // print test would otherwise stay into the next test. Running to idle lets the hide take
    // effect.
    void TearDown() override {
        ActivityIndicator::hide();
        h.runUntilIdle();
    }

    // The param is saved at once, so a viewer acting afterwards reads the new value; TAVLO_LITE,
    // for one, has to be in place before Print is tapped.
    void setConfig(const std::string& name, const std::string& value) {
        DBHelper::saveStoreParam(name, value, store.context().get());
        store.save();
    }
    // Each call returns a fresh session. Its store id "1" and password "secret" match the store
    // server's options in the gateway test, and its user name is the one the lite print expects on
    // its "By:" line.
    std::shared_ptr<Session> session() {
        auto s = std::make_shared<Session>(store.context().get());
        s->setUserId("U-ANN");
        s->setUserName(std::string("Ann Marie Lee"));
        s->setStoreId("1");
        s->setPassword("secret");
        s->setTerminalId("T1");
        return s;
    }
    // The viewer made by its interface name, in a navigation controller presented as a form sheet.
    ReportViewController& present(std::shared_ptr<Session> s, bool printable,
                                  std::vector<std::string> lines = kReport) {
        // The viewer is made through the registry rather than constructed, so the registered
        // factory is what gets tested.
        auto viewer = std::dynamic_pointer_cast<ReportViewController>(
            InterfaceRegistry::shared().instantiate(ReportViewController::kInterfaceName));
        viewer->setSession(std::move(s));
        viewer->setTitle(std::string("Sales Status"));
        viewer->setPrintable(printable);
        viewer->setLines(std::move(lines));
        auto nav = std::make_shared<NavigationController>(viewer);
        nav->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        h.show(admin);
        admin->present(nav, false);
        h.runUntilIdle();
        return h.visible<ReportViewController>();
    }
    // There is no null check here. Both the printable and the unprintable tests read this button,
    // the second to see it disabled, so the viewer is expected to set it either way.
    BarButtonItem& printButton(ReportViewController& viewer) { return *viewer.navigationItem().rightBarButtonItem(); }

    // A fixed zone, so that times drawn into the golden pictures come out the same on every
    // machine.
    tavlo::test::TimeZoneScope zone{"UTC"};
    tavlo::test::StoreFixture store;
    ui::test::Harness h{DeviceIdiom::Tablet};
    std::shared_ptr<AdminStandIn> admin = std::make_shared<AdminStandIn>();
};

TEST_F(ReportViewTest, ShowsTheReportAndGoesBack) {
    ReportViewController& viewer = present(session(), true);
    ASSERT_TRUE(viewer.body());
    EXPECT_EQ(viewer.body()->text(), tavlo::test::joinLines(kReport));
    EXPECT_FALSE(viewer.body()->isEditable());
    EXPECT_EQ(viewer.body()->font().pointSize(), 16);
    EXPECT_TRUE(printButton(viewer).isEnabled());
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(h.window(), h.window().bounds().size), "report_view_pad"));

    h.tap("Back");
    h.runUntilIdle();
    EXPECT_EQ(admin->presentedViewController(), nullptr);
}

// The close report of the report tests' day, as the printing tests keep it.
std::vector<std::string> closeReport() {
    // The file is read line by line and the newlines are dropped. A missing file yields an empty
    // list, which the phone test's size check catches.
    std::ifstream in(std::string(TAVLO_FIXTURES_DIR) + "/reports/close_report.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ReportViewTest, TheCloseReportOnThePhone) {
    // The phone gets a harness of its own, separate from the fixture's tablet one. Here the viewer
    // is built directly, not through the registry.
    ui::test::Harness phone{DeviceIdiom::Phone};
    auto viewer = std::make_shared<ReportViewController>();
    viewer->setSession(session());
    viewer->setTitle(std::string("Total Sales"));
    viewer->setPrintable(true);
    viewer->setLines(closeReport());
    // More than 100 lines shows that the fixture file was found and read.
    ASSERT_GT(viewer->lines().size(), 100u);
    phone.show(std::make_shared<NavigationController>(viewer));
    // The receipt-wide report fills the phone's width, readable, its widest line whole.
    const ui::Font font = viewer->body()->font();
    EXPECT_GE(font.pointSize(), 11);
    // A run of 'M' as long as the widest line stands in for that line. It must fit within the
    // body's width less the text inset taken on both sides.
    size_t widest = 0;
    for (const std::string& line : viewer->lines()) widest = std::max(widest, line.size());
    EXPECT_LE(font.measure(std::string(widest, 'M')).width,
              viewer->body()->bounds().width() - 2 * TextView::kTextInset);
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(phone.window(), phone.window().bounds().size),
                                        "report_view_close_phone"));
}

// A report longer than the sheet scrolls under the finger, a slow finger and the wheel, down to its
// last line and back to its first.
TEST_F(ReportViewTest, ALongReportScrollsOnThePad) {
    ReportViewController& viewer = present(session(), true, closeReport());
    TextView& body = *viewer.body();
    // The body's frame in window coordinates, where the pointer events are placed.
    const Rect shown = body.convertRect(body.bounds(), nullptr);
    ASSERT_GT(body.contentSize().height, 4 * shown.height()) << "the close report is many sheets long";
    // Hit-testing asks for the screen's regions at each event, so it follows the text as it
    // scrolls.
    render::PointerInput pointer{[this] { return render::fingerprintScreen(h.app()).regions; }};
    // Event times start at 100 seconds. Each move and the release add 0.05, so a 4-step drag lasts
    // 0.25 seconds from press to release.
    double now = 100;
    // Each drag presses at the body's horizontal centre, moves there in equal steps, releases at
    // the end point and then runs to idle.
    auto drag = [&](double from, double to, int steps) {
        const double x = shown.center().x;
        pointer.press({x, from}, now);
        for (int i = 1; i <= steps; ++i) pointer.move({x, from + (to - from) * i / steps}, now += 0.05);
        pointer.release({x, to}, now += 0.05);
        h.runUntilIdle();
    };

    // The finger travels the sheet's height less 40 points, from 20 above the bottom to 20 below
    // the top. The check leaves 20 more points of slack below that travel.
    drag(shown.maxY() - 20, shown.minY() + 20, 4);
    const double dragged = body.contentOffset().y;
    EXPECT_GT(dragged, shown.height() - 60) << "a quick drag moves the text with the finger";

    // With 200 steps, each move is a two-hundredth of the travel. The offset must still grow by
    // nearly a sheet beyond the first drag, so such small moves are not taken as a tap.
    drag(shown.maxY() - 20, shown.minY() + 20, 200); // a slow finger: each step within a tap's wander
    const double slow = body.contentOffset().y;
    EXPECT_GT(slow, dragged + shown.height() - 60);

    // A wheel delta of -3 moves the text toward its end by exactly three wheel steps, measured
    // from where the slow drag left it.
    pointer.wheel(shown.center(), 0, -3);
    h.runUntilIdle();
    EXPECT_DOUBLE_EQ(body.contentOffset().y, slow + 3 * render::PointerInput::kWheelStep);

    // Another 200 notches goes far past the end. The offset is clamped at the content height less
    // the body height, which leaves the last line at the bottom.
    for (int notch = 0; notch < 200; ++notch) pointer.wheel(shown.center(), 0, -3);
    h.runUntilIdle();
    EXPECT_DOUBLE_EQ(body.contentOffset().y, body.contentSize().height - body.bounds().height())
        << "the wheel stops at the last line";
    EXPECT_TRUE(
        ui::test::matchesGolden(render::snapshot(h.window(), h.window().bounds().size), "report_view_close_end_pad"));

    // The same count in the other direction clamps the offset at zero, with the first line at the
    // top.
    for (int notch = 0; notch < 200; ++notch) pointer.wheel(shown.center(), 0, 3);
    h.runUntilIdle();
    EXPECT_DOUBLE_EQ(body.contentOffset().y, 0);
}

// An unprintable report still has its Print button, but the button is disabled. An empty line list
// gives empty text.
TEST_F(ReportViewTest, WithoutThePrintRightPrintIsOffAndAnEmptyReportIsEmpty) {
    ReportViewController& viewer = present(session(), false, {});
    EXPECT_FALSE(printButton(viewer).isEnabled());
    EXPECT_EQ(viewer.body()->text(), "");
}

TEST_F(ReportViewTest, LitePrintGoesToTheReceiptPrinter) {
    // In lite mode printing goes to the session's own printer stream. The recording stream logs
    // each call it receives as a string.
    setConfig("TAVLO_LITE", "YES");
    auto s = session();
    auto printer = std::make_shared<tavlo::test::RecordingPrinterStream>();
    s->setPrinterStream(printer);
    present(s, true);
    h.tap("Print");
    h.runUntilIdle();
    // Once printing has run to idle, no alert is up and no activity overlay is left.
    EXPECT_FALSE(h.hasAlert());
    EXPECT_EQ(ActivityIndicator::overlay(), nullptr);
    const std::vector<std::string>& calls = printer->calls;
    // At least three calls are required before the front, second-to-last and back entries are
    // read. The title, the user line and the report line are each found anywhere in the calls;
    // their order is not checked.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), "open");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "line Sales Status"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "line By: Ann Marie Lee"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "line " + kReport[5]), calls.end());
    // No trailing blank lines configured: the feed is the usual three.
    EXPECT_EQ(calls[calls.size() - 2], "feed 3 cut");
    EXPECT_EQ(calls.back(), "close");
}

TEST_F(ReportViewTest, LitePrintFailuresAreShown) {
    // First pass: the session has no printer stream. The viewer reports this in an alert titled
    // Alert rather than Error.
    setConfig("TAVLO_LITE", "YES");
    present(session(), true);
    h.tap("Print");
    ASSERT_TRUE(h.hasAlert());
    EXPECT_EQ(h.frontAlert().title(), "Alert");
    EXPECT_EQ(h.frontAlert().message(), "No printer configured");
    h.clickAlert("OK");

    // Second pass: the stream refuses to open. The error's own message is shown under the title
    // Error, and only the open call is recorded: nothing is written, fed or closed after the
    // failed open.
    auto s = session();
    auto printer = std::make_shared<tavlo::test::RecordingPrinterStream>();
    printer->openFailure = Error("test", -1, "Printer is offline");
    s->setPrinterStream(printer);
    // The new session is handed to the viewer already on screen instead of presenting it again.
    h.visible<ReportViewController>().setSession(s);
    h.tap("Print");
    ASSERT_TRUE(h.hasAlert());
    EXPECT_EQ(h.frontAlert().title(), "Error");
    EXPECT_EQ(h.frontAlert().message(), "Printer is offline");
    EXPECT_EQ(printer->calls, std::vector<std::string>{"open"});
}

TEST_F(ReportViewTest, GatewayPrintIsAPrintRequestToTheServer) {
    // The simulated server is given store id "1" and password "secret". Setting the gateway points
    // CommHelper at it, and the end of the test clears it again.
    storesim::StoreServer server{storesim::StoreServer::Options{"1", "secret", 5}};
    server.start();
    CommHelper::setGateway(server.url());
    // The request goes out on the terminal's own credentials.
    UserDefaults::standardUserDefaults().setObject(std::string("1"), "store_id");
    UserDefaults::standardUserDefaults().setObject(std::string("secret"), "password");
    present(session(), true);
    h.tap("Print");
    // The store server is asked beside the window's loop.
    ASSERT_TRUE(test::runUntilAnswered(h));
    // If an alert did come up, the failure message prints its text; value_or covers an alert that
    // has no message.
    ASSERT_FALSE(h.hasAlert()) << h.frontAlert().message().value_or("");
    ASSERT_EQ(server.requestCount("print"), 1u);
    // The request body carries the terminal's printer address and one line element per report
    // line, with the line's spaces kept.
    const std::string body = server.requests().back().body;
    EXPECT_NE(body.find("receipt.local:9100"), std::string::npos);
    EXPECT_NE(body.find("<line>GROSS SALES TOTAL                 $1204.50</line>"), std::string::npos);

    // The server now answers print with an error element. Its text shows in the Error alert,
    // possibly among other words, so only a substring is checked.
    server.setFault("print", storesim::Fault::ErrorElement, 0, std::string("Printer not found"));
    h.tap("Print");
    ASSERT_TRUE(test::runUntilAnswered(h));
    ASSERT_TRUE(h.hasAlert());
    EXPECT_EQ(h.frontAlert().title(), "Error");
    EXPECT_NE(h.frontAlert().message().value_or("").find("Printer not found"), std::string::npos);
    h.clickAlert("OK");

    // A terminal without a printer address has nothing to print on.
    for (const ManagedObjectPtr& param : store->fetch("TerminalParam", "name == %@", std::string("TS_PRINTER_URL")))
        store->deleteObject(param);
    // With every TS_PRINTER_URL terminal param deleted and the deletion saved, Print fails before
    // any request goes out. The server's count therefore stays at the two earlier requests.
    store.save();
    h.tap("Print");
    ASSERT_TRUE(h.hasAlert());
    EXPECT_EQ(h.frontAlert().title(), "Error");
    EXPECT_EQ(h.frontAlert().message(), "No printer configured");
    EXPECT_EQ(server.requestCount("print"), 2u);
    h.clickAlert("OK");
    // The server is stopped and the gateway cleared, so later tests talk to no server.
    server.stop();
    CommHelper::setGateway(std::nullopt);
}

} // namespace
} // namespace tavlo::screens
