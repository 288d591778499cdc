// The sign-in screen's time clock as a person uses it: clocking in under a role, out with the
// cash tips and the tip out typed as money, by number or by a card swiped into the prompt; the
// attendance queued (lite) or sent to the gateway, and the ticket on the receipt printer.
#include "LoginScreen.h"
#include "core/records/Attendance.h"
#include "devices/MSRMediator.h"
#include "platform/ui/render/Snapshot.h"
#include "support/ui/Golden.h"

#include <gtest/gtest.h>

namespace tavlo::screens {
namespace {

using namespace ui;
using test::LoginScreen;

// A lite terminal keeping attendance and printing the tickets; the roles are job titles with
// readable names, Ann (1001, on the clock) reports tips.
LoginScreen::Options clockOptions(DeviceIdiom idiom = DeviceIdiom::Phone, bool lite = true) {
    // The options are the device idiom, the lite flag and the terminal values. The values turn on
    // attendance, print a ticket for both clock in and clock out, and set 3 trailing blank lines.
    // Under that setting the tickets below end in "feed 6 cut".
    return {idiom,
            lite,
            {{"MODULE_TIME_ATTENDANCE", "YES"},
             {"PRINT_CLOCK_IN_RECEIPT", "YES"},
             {"PRINT_CLOCK_OUT_RECEIPT", "YES"},
             {"TS_RECEIPT_PRINTER_TRAILING_BLANK_LINES", "3"}}};
}

// Each test that expects the role question or the tips prompts calls this before show(). Naming
// both roles and marking them job titles lets the role question list "Server" and "Manager" by
// name. Giving Ann a role with REPORT_TIPS makes her clock out ask for tips. The test that leaves
// this out gets no tips prompt.
void prepare(LoginScreen& s) {
    for (auto [id, name] : {std::pair{"R-SERVER", "Server"}, std::pair{"R-MANAGER", "Manager"}}) {
        ManagedObjectPtr role = s.row("Role", "roleId", id);
        role->setValue("name", std::string(name));
        role->setValue("jobTitle", true);
    }
    // The role from addRole carries only REPORT_TIPS, so it adds the tips right and no job title.
    s.row("User", "userId", "U-ANN")->addTo("roles", s.store.addRole("R-TIPS", {"REPORT_TIPS"}));
    // Saved before show(), so the screen reads the roles and Ann's new role.
    s.store.save();
}

// In lite mode a clock in or out is kept locally as an OrderQueue row of type "clockInOut". The
// gateway-mode tests expect this list to stay empty.
std::vector<ManagedObjectPtr> queued(LoginScreen& s) {
    return s.store->fetch(FetchRequest("OrderQueue", Predicate::format("type == %@", "clockInOut")));
}

// What the ticket printed, in short: the printer opened and closed, the title and name lines
// (the store's header, times and styles left out) and the feed.
std::vector<std::string> ticket(LoginScreen& s) {
    // Keeps only the calls these tests compare, so store header lines, times and styles can change
    // without breaking them. rfind("feed", 0) == 0 is a prefix test, so any feed call is kept
    // whatever its count or cut.
    std::vector<std::string> kept;
    for (const std::string& call : s.printer->calls)
        if (call == "open" || call == "close" || call.rfind("feed", 0) == 0 || call == "line Clock In" ||
            call == "line Clock Out" || call == "line Bob" || call == "line Ann Marie Lee")
            kept.push_back(call);
    return kept;
}

// Goes from a queued row to the Attendance record that shares its remoteId.
Attendance attendance(LoginScreen& s, const ManagedObjectPtr& row) {
    return Attendance(s.store->fetchFirst("Attendance", "remoteId == %@", row->text("remoteId")));
}

// Bob has both job titles here, so the role question comes before anything is recorded. It lists
// Cancel first, then the titles.
TEST(LoginClockTest, ClockingInWithTwoJobTitlesAsksForTheRoleQueuesTheShiftAndPrintsTheTicket) {
    LoginScreen s(clockOptions(DeviceIdiom::Tablet));
    prepare(s);
    s.show();
    ASSERT_TRUE(s.login->btnClockIn()->isShown());
    s.h.type(*s.login->textNumber(), "1002");
    // The pad with Bob's number typed is compared against its stored golden picture.
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(s.h.window(), s.h.window().bounds().size), "login_pad"));
    s.h.tap("Clock In");

    ASSERT_TRUE(s.h.hasAlert());
    EXPECT_EQ(s.alertText(), "Role / Select the role you are working under");
    EXPECT_EQ(s.h.frontAlert().buttonTitles(), (std::vector<std::string>{"Cancel", "Server", "Manager"}));
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(s.h.window(), s.h.window().bounds().size), "login_role_pad"));
    // The chosen button decides the shift's role: "Manager" leads to roleId R-MANAGER below.
    s.h.clickAlert("Manager");

    EXPECT_EQ(s.alertText(), "Confirmation / User clocked in");
    // Lite mode: exactly one queued row, and its Attendance has a start but no end until Bob
    // clocks out.
    std::vector<ManagedObjectPtr> rows = queued(s);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->text("userId"), "U-BOB");
    Attendance shift = attendance(s, rows[0]);
    EXPECT_EQ(shift.userId(), "U-BOB");
    EXPECT_EQ(shift.roleId(), "R-MANAGER");
    EXPECT_TRUE(shift.start());
    EXPECT_FALSE(shift.end());
    EXPECT_EQ(ticket(s), (std::vector<std::string>{"open", "line Clock In", "line Bob", "feed 6 cut", "close"}));
    // The number field is emptied and focused again, ready for the next person.
    EXPECT_EQ(s.login->textNumber()->text(), "");
    EXPECT_TRUE(s.login->textNumber()->isFirstResponder());
}

// With a single job title the role is taken without asking. With no role the shift is recorded
// with no roleId (std::nullopt). Eve is added with number 1005 for each case.
TEST(LoginClockTest, WithOneJobTitleOrNoneTheClockInGoesStraightThrough) {
    struct Case {
        const char* what;
        std::vector<const char*> roles;
        std::optional<std::string> roleId;
    };
    const Case cases[] = {{"one job title", {"R-SERVER"}, "R-SERVER"}, {"no role", {}, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginScreen s(clockOptions());
        prepare(s);
        ManagedObjectPtr eve = s.row("User", "userId", "U-EVE");
        eve->setValue("number", "1005");
        // Only the case's roles go on Eve; the "no role" case adds none.
        for (const char* role : c.roles) eve->addTo("roles", s.row("Role", "roleId", role));
        s.store.save();
        s.show();
        s.h.type(*s.login->textNumber(), "1005");
        s.h.tap("Clock In");
        EXPECT_EQ(s.alertText(), "Confirmation / User clocked in");
        ASSERT_EQ(queued(s).size(), 1u);
        EXPECT_EQ(attendance(s, queued(s)[0]).roleId(), c.roleId);
    }
}

// Runs in lite and gateway mode, and each case leaves nothing behind: no queued row, no attendance
// at the server, no printer call. Each refusal has its own title and wording, which the cases pin
// exactly.
TEST(LoginClockTest, WhatCannotClockInOrOutIsToldInBothModes) {
    for (bool lite : {true, false}) {
        SCOPED_TRACE(lite ? "lite" : "gateway");
        LoginScreen s(clockOptions(DeviceIdiom::Phone, lite));
        prepare(s);
        s.show();
        struct Case {
            const char* what;
            const char* number;
            const char* button;
            std::string alert;
            // Ann (1001) already on the clock still gets the role question before the refusal, so
            // that case answers it with "Server".
            const char* role = nullptr; // the answer to the role question
        };
        const Case cases[] = {
            {"an unknown number in", "4242", "Clock In", "Error / Unable to clock in, retry"},
            {"an unknown number out", "4242", "Clock Out", "Alert / Unable to clock out, retry"},
            {"on the clock already", "1001", "Clock In", "Error / User already clocked in", "Server"},
            {"not on the clock", "1002", "Clock Out", "Tavlo / User is not clocked in"},
        };
        // All cases share one screen. Each Ok must empty the number, or the next case's digits
        // would be typed onto the old ones.
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            s.h.type(*s.login->textNumber(), c.number);
            s.h.tap(c.button);
            if (c.role) s.h.clickAlert(c.role);
            EXPECT_EQ(s.alertText(), c.alert);
            s.h.clickAlert("Ok");
            EXPECT_EQ(s.login->textNumber()->text(), "");
        }
        EXPECT_TRUE(queued(s).empty());
        EXPECT_TRUE(s.server.records("attendance").empty());
        EXPECT_TRUE(s.printer->calls.empty());
    }
}

// The gateway took Bob's shift: the terminal knows he is on the clock until he clocks out.
TEST(LoginClockTest, AShiftTheGatewayTookIsCheckedByTheNextClockInAndOut) {
    // Gateway mode, with Bob pressing Clock In twice and then Clock Out twice. Only the first of
    // each reaches the server; the terminal refuses the repeats from what it knows of his shift.
    LoginScreen s(clockOptions(DeviceIdiom::Phone, false));
    prepare(s);
    s.show();
    for (const char* button : {"Clock In", "Clock In", "Clock Out", "Clock Out"}) {
        s.h.type(*s.login->textNumber(), "1002");
        s.h.tap(button);
        // The role question is answered only where it is asked.
        if (s.h.hasAlert() && s.h.frontAlert().title() == "Role") s.h.clickAlert("Server");
        // Each press waits for the server's answer, or the terminal's own refusal, before Ok.
        EXPECT_TRUE(test::runUntilAnswered(s.h)) << "the gateway answered";
        s.h.clickAlert("Ok");
    }
    // Two attendance requests, one clock in and one clock out, and at the end no open Bob shift
    // remains.
    EXPECT_EQ(s.server.requestCount("attendance"), 2u) << "the second clock in and out were refused";
    EXPECT_EQ(s.store->fetchFirst("Attendance", "user.userId == %@ && end == nil", std::string("U-BOB")), nullptr);
}

// Ann has the tips right, so clocking out asks first for cash tips and then for a tip out, both as
// amounts in cents.
TEST(LoginClockTest, ClockingOutWithTipsAsksForTheCashTipsAndTheTipOutAsMoney) {
    LoginScreen s(clockOptions());
    prepare(s);
    s.show();
    s.h.type(*s.login->textNumber(), "1001");
    s.h.tap("Clock Out");

    ASSERT_EQ(s.alertText(), "Tips / Enter your cash tips");
    EXPECT_FALSE(s.login->loginByEnter());
    TextField* tips = s.h.frontAlert().textField(0);
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->tag(), LoginViewController::kAmountFieldTag);
    std::vector<std::string> shown;
    // Digits fill from the cents end: "1" shows $0.01, "12" shows $0.12, "125" shows $1.25.
    for (char key : std::string("125")) {
        s.h.type(*tips, std::string(1, key));
        shown.push_back(tips->text());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"$0.01", "$0.12", "$1.25"}));
    EXPECT_TRUE(
        ui::test::matchesGolden(render::snapshot(s.h.window(), s.h.window().bounds().size), "login_cash_tips_phone"));
    s.h.clickAlert("Ok");

    ASSERT_EQ(s.alertText(), "Tips / Enter any tip out");
    EXPECT_TRUE(s.login->loginByEnter());
    // "50" typed shows $0.50.
    s.h.type(*s.h.frontAlert().textField(0), "50");
    EXPECT_EQ(s.h.frontAlert().textField(0)->text(), "$0.50");
    s.h.clickAlert("Ok");

    EXPECT_EQ(s.alertText(), "Confirmation / User clocked out");
    ASSERT_EQ(queued(s).size(), 1u);
    // The closed shift holds the amounts as cents: 125 cash tips and 50 tip out.
    Attendance shift(s.store->fetchFirst("Attendance", "user.userId == %@ && end != nil", "U-ANN"));
    EXPECT_EQ(shift.tipsCash(), 125);
    EXPECT_EQ(shift.tipOut(), 50);
    ASSERT_TRUE(shift.start() && shift.end());
    EXPECT_LE(*shift.start(), *shift.end()); // the shift's own start, kept
    EXPECT_EQ(ticket(s),
              (std::vector<std::string>{"open", "line Clock Out", "line Ann Marie Lee", "feed 6 cut", "close"}));
}

// 2147483647 is the largest 32-bit signed int. A further "0" would make 21474836470, so it is
// refused and the text stays the same. Backspace drops the last digit, giving 214748364. A letter
// is refused as well.
TEST(LoginClockTest, TheMoneyFieldRefusesDigitsPastWhatAnAmountHolds) {
    LoginScreen s(clockOptions());
    prepare(s);
    s.show();
    s.h.type(*s.login->textNumber(), "1001");
    s.h.tap("Clock Out");
    TextField* tips = s.h.frontAlert().textField(0);
    s.h.type(*tips, "2147483647");
    const std::string most = tips->text();
    EXPECT_EQ(most, Utils::formatCurrency(2147483647));
    s.h.type(*tips, "0");
    EXPECT_EQ(tips->text(), most);
    s.h.backspace(*tips);
    EXPECT_EQ(tips->text(), Utils::formatCurrency(214748364));
    s.h.type(*tips, "x");
    EXPECT_EQ(tips->text(), Utils::formatCurrency(214748364));
}

// Without prepare() Ann lacks REPORT_TIPS, so there is no tips prompt. In gateway mode the server
// gets the record naming U-ANN, and nothing is queued or printed locally.
TEST(LoginClockTest, WithoutTheTipsRightTheClockOutGoesStraightToTheGateway) {
    LoginScreen s(clockOptions(DeviceIdiom::Phone, false));
    s.show();
    s.h.type(*s.login->textNumber(), "1001");
    s.h.tap("Clock Out");
    EXPECT_TRUE(test::runUntilAnswered(s.h)) << "the gateway answered";
    EXPECT_EQ(s.alertText(), "Confirmation / User clocked out");
    ASSERT_EQ(s.server.records("attendance").size(), 1u);
    EXPECT_NE(s.server.records("attendance")[0].find("U-ANN"), std::string::npos);
    EXPECT_TRUE(queued(s).empty());
    EXPECT_TRUE(s.printer->calls.empty()); // the gateway prints in its own mode
}

// An empty number makes Clock Out ask for a swipe. The posted MSR notification is read as the
// card, and ANNCARD gives Ann, so her tips prompt follows.
TEST(LoginClockTest, AnEmptyNumberAsksForASwipeAndTheCardGoesOn) {
    LoginScreen s(clockOptions());
    prepare(s);
    s.show();
    s.h.tap("Clock Out");
    EXPECT_EQ(s.alertText(), "Swipe / Please swipe card");
    NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(std::string("ANNCARD")));
    EXPECT_EQ(s.alertText(), "Tips / Enter your cash tips");
    s.h.clickAlert("Cancel");
    EXPECT_EQ(s.login->textNumber()->text(), "");

    // A swipe prompt answered with Cancel is forgotten: the next swipe signs in.
    s.h.tap("Clock In");
    // Cancelling the swipe prompt drops the pending clock in, so the next swipe does an ordinary
    // sign-in.
    s.h.clickAlert("Cancel");
    NotificationCenter::defaultCenter().post(kMsrReceivedDataNotification, std::any(std::string("ANNCARD")));
    ASSERT_NE(s.openedScreen(), nullptr);
    EXPECT_EQ(s.openedScreen()->session->userId(), "U-ANN");
}

// Empty options turn off attendance: Clock In is hidden and Clock Out disabled.
TEST(LoginClockTest, WithoutAttendanceTheClockButtonsAreHidden) {
    LoginScreen s({});
    s.show();
    EXPECT_FALSE(s.login->btnClockIn()->isShown());
    EXPECT_FALSE(s.login->btnClockOut()->isEnabled());
    EXPECT_TRUE(ui::test::matchesGolden(render::snapshot(s.h.window(), s.h.window().bounds().size), "login_phone"));
}

} // namespace
} // namespace tavlo::screens
