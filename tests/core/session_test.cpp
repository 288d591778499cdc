/*
 * These tests check Session against the small store that StoreFixture builds before each test,
 * under a fake clock. Each test changes rows through the fixture or the shared ObjectContext, then
 * checks what a fresh or signed-in Session reports: sign-in, rights, shifts, lookups, the types
 * offered, version and printer settings, business days, drawers, rules and terminals. Failed
 * sign-ins and the terminal list are checked by searching the text of the log file. Tests that
 * install a LogInfoProvider set it back to nullptr at the end, so later tests get the log without
 * it. The static disk-space helpers run without the fixture.
 */
#include "core/session/Session.h"
#include "core/util/LogInfoProvider.h"
#include "core/util/TavloLog.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "support/StoreFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavlo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Order types as the store numbers them.
std::vector<int32_t> numbers(const std::vector<OrderType>& types) {
    // Maps each OrderType to its stored number, so whole lists can be compared with plain integer
    // vectors in their exact order.
    std::vector<int32_t> stored;
    for (OrderType type : types) stored.push_back(storedNumber(type));
    return stored;
}
using test::StoreFixture;

// clock_ is declared before store_, so by the language rules it is built before the store and
// destroyed after it.
class SessionTest : public ::testing::Test {
protected:
    // Runs before each test, so every test starts from the same rows and no change carries over
    // between tests.
    void SetUp() override { store_.buildSmallStore(); }

    // The fixture keeps ownership of the context, so a Session that holds this pointer must not
    // outlive the test.
    ObjectContext* context() { return store_.context().get(); }
    // A session signed in as the user (the sign-in must succeed).
    Session signedIn(const std::string& userId) {
        Session session(context());
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot return from a function with a
        // value. A failed sign-in is recorded and the unsigned session is still returned.
        EXPECT_TRUE(session.authenticate(userId)) << userId;
        return session;
    }
    std::string logText() {
        // If the log file cannot be opened, nothing is copied and the text is empty, so each find
        // in a caller returns npos and its check fails.
        std::ifstream in(TavloLog::logFilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ScopedFakeClock clock_;
    StoreFixture store_;
};

// Creating a Session fills its store fields from the store and from the user defaults, but leaves
// the user and terminal empty until authenticate.
TEST_F(SessionTest, CreationReadsTheStoreAndTheUserDefaultsButSignsNobodyIn) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(UserDefaults::Value(std::string("S-42")), "store_id");
    defaults.setObject(UserDefaults::Value(std::string("secret")), "password");
    defaults.setBool(true, "animation");
    Session session(context());
    EXPECT_EQ(session.storeName(), "Corner Bistro");
    EXPECT_EQ(session.storeState(), "OR");
    EXPECT_EQ(session.storeCity(), "Salem");
    EXPECT_EQ(session.storeId(), "S-42");
    EXPECT_EQ(session.password(), "secret");
    EXPECT_TRUE(session.useAnimation());
    EXPECT_FALSE(session.isLite());
    EXPECT_FALSE(session.isValid());
    EXPECT_EQ(session.userId(), std::nullopt);
    EXPECT_EQ(session.terminalId(), std::nullopt);
    // The check is on the fixture's shared context, so building a Session leaves that context with
    // the Overwrite merge policy.
    EXPECT_EQ(context()->mergePolicy(), ObjectContext::MergePolicy::Overwrite);
}

TEST_F(SessionTest, AuthenticateTable) {
    struct Case {
        const char* userId;
        bool signedIn;
        // For U-DAN the fields are filled although sign-in fails. The user and terminal are set
        // before STORE_LOGIN is checked.
        bool fieldsSet; // user and terminal fields filled
    } cases[] = {
        {"U-ANN", true, true},   // STORE_LOGIN through the role on the clock
        {"U-BOB", true, true},   // through any role when not on the clock
        {"U-EVE", true, true},   // through the user's own permission
        {"U-DAN", false, true},  // no STORE_LOGIN: fields stay, not signed in
        {"U-CAT", false, false}, // disabled
        {"U-NOBODY", false, false},
    };
    for (const auto& c : cases) {
        // A new Session for each case, so a case never starts with fields left by the one before.
        Session session(context());
        EXPECT_EQ(session.authenticate(c.userId), c.signedIn) << c.userId;
        EXPECT_EQ(session.isValid(), c.signedIn) << c.userId;
        EXPECT_EQ(session.userId().has_value(), c.fieldsSet) << c.userId;
        EXPECT_EQ(session.terminalId().has_value(), c.fieldsSet) << c.userId;
    }

    Session ann = signedIn("U-ANN");
    EXPECT_EQ(ann.userName(), "Ann Marie Lee");
    EXPECT_EQ(ann.userEmail(), "ann@example.com");
    EXPECT_EQ(ann.firstName(), "Ann");
    EXPECT_EQ(ann.terminalId(), "T1");
    EXPECT_EQ(ann.terminalName(), "Front");
    EXPECT_EQ(ann.terminalNumber(), "1");
    EXPECT_EQ(ann.terminalAreaId(), "A1");
    // An exact match with Date::now() holds only while time does not move between sign-in and this
    // check.
    EXPECT_EQ(ann.dateStarted(), Date::now());
    EXPECT_EQ(signedIn("U-BOB").firstName(), "Bob");
    // "?" is what firstName gives when nobody is signed in.
    EXPECT_EQ(Session(context()).firstName(), "?");
    EXPECT_EQ(Session(context()).managedObjectModel(), nullptr); // the creator's to set
    ann.setManagedObjectModel(&context()->model());

    // invalidate clears the user, the terminal, the store name and the context, but keeps the
    // store's state and city and the model.
    ann.invalidate();
    EXPECT_FALSE(ann.isValid());
    EXPECT_EQ(ann.userId(), std::nullopt);
    EXPECT_EQ(ann.terminalId(), std::nullopt);
    EXPECT_EQ(ann.storeName(), std::nullopt);
    EXPECT_EQ(ann.storeCity(), "Salem"); // state and city stay
    EXPECT_EQ(ann.managedObjectContext(), nullptr);
    EXPECT_EQ(ann.managedObjectModel(), &context()->model()); // the model stays
    EXPECT_FALSE(ann.isGranted("STORE_LOGIN"));               // no context left: every answer is no
}

TEST_F(SessionTest, ADeviceWithoutATerminalCannotSignInAndTheLogListsTheTerminals) {
    // Pointing TS_UID at another device leaves this device with no terminal. Sign-in then fails
    // before any user field is set, and the log lists every terminal.
    store_.row("TerminalParam", "name", "TS_UID")->setValue("value", "another-device");
    store_.save();
    Session session(context());
    EXPECT_FALSE(session.authenticate("U-ANN"));
    EXPECT_EQ(session.userId(), std::nullopt);

    std::string log = logText();
    auto failed = log.find("*** Failed/Invalid terminal, available terminals:");
    auto garden = log.find("***    Terminal: Garden");
    auto bar = log.find("***    Terminal: Bar");
    auto front = log.find("***    Terminal: Front");
    ASSERT_NE(failed, std::string::npos);
    // The terminals are listed by number from the highest down, so their positions in the log must
    // rise Garden, Bar, Front after the header.
    EXPECT_LT(failed, garden); // from the highest number down
    EXPECT_LT(garden, bar);
    EXPECT_LT(bar, front);
    // Each terminal's own parameters are listed under it.
    EXPECT_NE(log.find("***      TS_PRINTER_URL = receipt.local:9100"), std::string::npos);
}

// The log's information as the program gives it: here only the store server's address counts.
class GatewayInfo : public LogInfoProvider {
public:
    // Gives a fixed address, so the log's Gateway line can be matched exactly.
    std::optional<std::string> gateway() override { return "http://10.1.2.3:4444"; }
};

TEST_F(SessionTest, FailedSignInsSayWhyInTheLog) {
    // Set only for these attempts and reset right after. EXPECT failures do not return early, so
    // the reset always runs.
    TavloLog::setInfoProvider(std::make_shared<GatewayInfo>());
    EXPECT_FALSE(Session(context()).authenticate("U-NOBODY"));
    EXPECT_FALSE(Session(context()).authenticate("U-CAT"));
    EXPECT_FALSE(Session(context()).authenticate("U-DAN"));
    TavloLog::setInfoProvider(nullptr);
    std::string log = logText();
    for (const char* line :
         {"*** LOGIN ATTEMPT, id: U-NOBODY", "*** Gateway: http://10.1.2.3:4444", "*** Failed, invalid user",
          "Disabled user attempted login (Cat)", "*** User: Dan", "*** Failed, no access granted!!!"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(SessionTest, IsGrantedTable) {
    struct Case {
        const char* userId;
        const char* permission;
        bool granted;
    } cases[] = {
        // Ann is on the clock as server: the manager role does not count.
        {"U-ANN", "STORE_LOGIN", true},
        {"U-ANN", "REFUND", false},
        {"U-ANN", "ALL_ORDERS", false},
        // Bob is not on the clock: every role counts.
        {"U-BOB", "REFUND", true},
        {"U-BOB", "ALL_ORDERS", true},
        {"U-BOB", "NO_SALE", false},
        // Own permissions always count.
        {"U-DAN", "NO_SALE", true},
        {"U-DAN", "STORE_LOGIN", false},
        {"U-EVE", "REFUND", true},
        // Names compare exactly.
        {"U-BOB", "refund", false},
        {"U-NOBODY", "STORE_LOGIN", false},
    };
    // One session that nobody signed into. Each case names its user explicitly, so the answer
    // depends on that user's rows, not on the session.
    Session session(context());
    for (const auto& c : cases) {
        EXPECT_EQ(session.isGranted(c.permission, std::optional<std::string>(c.userId)), c.granted)
            << c.userId << " " << c.permission;
    }
    // A null user object is never granted.
    EXPECT_FALSE(session.isGranted("STORE_LOGIN", ManagedObjectPtr()));
    // With no user argument the signed-in user is asked, and there is none.
    EXPECT_FALSE(session.isGranted("STORE_LOGIN")); // nobody signed in

    // Own permissions count on the clock too.
    store_.row("User", "userId", "U-ANN")->addTo("permissions", store_.addPermission("NO_SALE"));
    EXPECT_TRUE(session.isGranted("NO_SALE", std::optional<std::string>("U-ANN")));
    // Clocked out, every role counts again.
    store_.row("Attendance", "user.userId", "U-ANN")->setValue("end", Date::now());
    EXPECT_TRUE(session.isGranted("REFUND", std::optional<std::string>("U-ANN")));
}

TEST_F(SessionTest, ClockInQueriesLookAtEveryOpenAttendance) {
    Session session(context());
    EXPECT_TRUE(session.isClockedIn("U-ANN"));
    EXPECT_EQ(session.currentRole("U-ANN"), "R-SERVER");
    EXPECT_FALSE(session.isClockedIn("U-BOB"));
    EXPECT_EQ(session.currentRole("U-BOB"), std::nullopt);

    // Bob's closed shift and a reconciled one come first; his open shift still counts.
    auto bob = store_.row("User", "userId", "U-BOB");
    auto manager = store_.row("Role", "roleId", "R-MANAGER");
    // The closed and reconciled shifts are added before the open one, so the lookup cannot stop at
    // Bob's first attendance row.
    store_.addAttendance(bob, manager, Date::now().addingSeconds(-60));
    // An endReconciled date alone is enough to count the shift as closed.
    store_.addAttendance(bob, manager)->setValue("endReconciled", Date::now());
    EXPECT_FALSE(session.isClockedIn("U-BOB"));
    store_.addAttendance(bob, manager);
    EXPECT_TRUE(session.isClockedIn("U-BOB"));
    EXPECT_EQ(session.currentRole("U-BOB"), "R-MANAGER");

    // On the clock without a role: clocked in, but every role counts.
    auto eve = store_.row("User", "userId", "U-EVE");
    // An open shift with no role still counts as clocked in, but gives no current role.
    store_.addAttendance(eve, nullptr);
    EXPECT_TRUE(session.isClockedIn("U-EVE"));
    EXPECT_EQ(session.currentRole("U-EVE"), std::nullopt);
    // A missing user id is never clocked in.
    EXPECT_FALSE(session.isClockedIn(std::nullopt));
}

TEST_F(SessionTest, UsersAreFoundByNumberAndCardData) {
    Session session(context());
    EXPECT_EQ(session.userFromNumber("1002"), "U-BOB");
    EXPECT_EQ(session.userFromNumber("9999"), std::nullopt);
    EXPECT_EQ(session.userFromTrackData("ANNCARD"), "U-ANN");
    // Users without a number or card must not answer to nil.
    EXPECT_EQ(session.userFromNumber(std::nullopt), std::nullopt);
    EXPECT_EQ(session.userFromTrackData(std::nullopt), std::nullopt);
}

TEST_F(SessionTest, OrderTypesListLabelledTypesAndRefundOnlyWithTheRight) {
    // Ann's list lacks -9, because on the clock as server she has no REFUND. Bob's list has it.
    // The expected order is exactly as the session returns it.
    const std::vector<int32_t> withoutRefund{-12, -11, -10, -7, -6, -5, -4, -3, -2, -1};
    std::vector<int32_t> withRefund{-12, -11, -10, -9, -7, -6, -5, -4, -3, -2, -1};
    EXPECT_EQ(numbers(signedIn("U-ANN").orderTypes()), withoutRefund);
    EXPECT_EQ(numbers(signedIn("U-BOB").orderTypes()), withRefund);

    // Only types with a label are offered.
    context()->insert("OrderType")->setValue("type", 5);
    EXPECT_EQ(numbers(signedIn("U-BOB").orderTypes()), withRefund);
}

TEST_F(SessionTest, QuickSaleOrderTypesFollowTheMask) {
    // Compared with the plain list, the quick-sale lists also lack -7.
    const std::vector<int32_t> quickSale{-12, -11, -10, -6, -5, -4, -3, -2, -1};
    std::vector<int32_t> withRefund{-12, -11, -10, -9, -6, -5, -4, -3, -2, -1};
    struct Case {
        const char* userId;
        bool isNew;
        std::vector<int32_t> expected;
    } cases[] = {
        {"U-BOB", true, withRefund},
        {"U-BOB", false, quickSale},
        {"U-ANN", true, quickSale}, // no REFUND on the clock as server
        {"U-ANN", false, quickSale},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numbers(signedIn(c.userId).qsOrderTypes(c.isNew)), c.expected) << c.userId << " " << c.isNew;
    }

    // No refund row, no refund.
    context()->deleteObject(context()->fetchFirst("OrderType", "type == %d", -9));
    EXPECT_EQ(numbers(signedIn("U-BOB").qsOrderTypes(true)), quickSale);
}

TEST_F(SessionTest, PaymentTypesInTheirOrderWithoutGiftInLiteMode) {
    // ElementsAre checks order as well as content.
    EXPECT_THAT(Session(context()).paymentTypes(), ElementsAre(1, 2, 10, 3, 4, 13));
    // TAVLO_LITE is read when a Session is created, so a new session is made after the parameter
    // is added. The ASSERT keeps the list check from running if lite mode did not take hold.
    store_.addStoreParam("TAVLO_LITE", "YES");
    Session lite(context());
    ASSERT_TRUE(lite.isLite());
    // Lite mode drops 4 and keeps the rest in the same order.
    EXPECT_THAT(lite.paymentTypes(), ElementsAre(1, 2, 10, 3, 13));
}

class VersionInfo : public LogInfoProvider {
public:
    explicit VersionInfo(std::string version) : version_(std::move(version)) {}
    std::string appVersion() override { return version_; }

private:
    std::string version_;
};

// Versions compare part by part as numbers: "2.9" is below "2.10", and a missing part counts as
// zero, so "2.1" equals "2.1.0". The table also expects "3b.1" not below "3.1", "x" below "1" and
// "10" not below "9.9.9".
TEST_F(SessionTest, UpgradeCheck) {
    struct Case {
        const char* version;
        const char* minimum;
        bool required;
    } cases[] = {
        {"2.9.9", "3", true},   {"2.9", "2.10", true},   {"2.10", "2.9", false},  {"2.1.5", "2.1", false},
        {"2.1", "2.1.1", true}, {"2.1", "2.1.0", false}, {"2.1.0", "2.1", false}, {"3.0", "3.0", false},
        {"3b.1", "3.1", false}, {"x", "1", true},        {"10", "9.9.9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Session::isVersionBelow(c.version, c.minimum), c.required) << c.version << " vs " << c.minimum;
    }

    // isUpgradeRequired compares the provider's app version with HH_MINIMUM_VERSION. It reads the
    // parameter on each call, so this one session sees each later change.
    TavloLog::setInfoProvider(std::make_shared<VersionInfo>("2.4.1"));
    Session session(context());
    EXPECT_FALSE(session.isUpgradeRequired()); // no minimum configured
    auto minimum = store_.addStoreParam("HH_MINIMUM_VERSION", "2.5");
    EXPECT_TRUE(session.isUpgradeRequired());
    minimum->setValue("value", "2.4");
    EXPECT_FALSE(session.isUpgradeRequired());
    // The terminal's own minimum comes first.
    store_.addTerminalParam(store_.row("Terminal", "terminalId", "T1"), "HH_MINIMUM_VERSION", "2.4.2");
    EXPECT_TRUE(session.isUpgradeRequired());
    TavloLog::setInfoProvider(nullptr);
}

TEST_F(SessionTest, PrinterSettingsOfThisTerminal) {
    Session session(context());
    // With no timeout parameter the value is 5.
    EXPECT_EQ(session.printTimeout(), 5);
    auto timeout = store_.addStoreParam("TS_PRINTER_SOCKET_CONNECT_TIMEOUT", "");
    // The parameter is milliseconds rounded to the nearest second, halves up: 2500 gives 3, 1499
    // gives 1, 500 gives 1. A value that is not a number gives 0.
    for (auto [millis, seconds] : {std::pair{"2500", 3}, {"1499", 1}, {"0", 0}, {"500", 1}, {"abc", 0}}) {
        timeout->setValue("value", millis);
        EXPECT_EQ(session.printTimeout(), seconds) << millis;
    }
    EXPECT_EQ(session.printerURL(), "receipt.local:9100");
    // The display area "A2" is a value of its own, apart from terminalAreaId "A1".
    EXPECT_EQ(session.terminalDisplayArea(), "A2");
    // The store's printer address is not this terminal's.
    store_.row("TerminalParam", "name", "TS_PRINTER_URL")->setValue("name", "OTHER");
    store_.addStoreParam("TS_PRINTER_URL", "store.local");
    EXPECT_EQ(session.printerURL(), std::nullopt);
}

TEST_F(SessionTest, StoreDayStateFromTheBusinessDays) {
    Session session(context());
    EXPECT_FALSE(session.isStoreOpen());
    EXPECT_EQ(session.storeOpenDate(), std::nullopt);
    EXPECT_EQ(session.lastOpenDate(), std::nullopt);

    store_.addStoreBatch("7", Date(1000), Date(2000));
    store_.addStoreBatch("8", Date(3000), Date(4000));
    store_.save();
    EXPECT_FALSE(session.isStoreOpen());
    // Of two closed days, the later one (opened at 3000) gives the last open date and the close
    // date.
    EXPECT_EQ(session.lastOpenDate(), Date(3000));
    EXPECT_EQ(session.storeCloseDate(), Date(4000));

    // A day with no close date makes the store open and gives the current open date. The close
    // date is then empty.
    store_.addStoreBatch("9", Date(5000), std::nullopt);
    store_.save();
    EXPECT_TRUE(session.isStoreOpen());
    EXPECT_EQ(session.storeOpenDate(), Date(5000));
    EXPECT_EQ(session.lastOpenDate(), Date(5000));
    EXPECT_EQ(session.storeCloseDate(), std::nullopt);
}

TEST_F(SessionTest, CashDrawersOfThisTerminal) {
    Session ann = signedIn("U-ANN");
    EXPECT_TRUE(ann.hasCashDrawer());
    // Listed in the order of the drawers' names, which here is not the order of their ids.
    EXPECT_THAT(ann.cashDrawerIds(), ElementsAre("D2", "D1")); // by name
    EXPECT_EQ(ann.cashDrawerId("2"), "D1");
    EXPECT_EQ(ann.cashDrawerId("3"), std::nullopt);
    // The number for a drawer of the given terminal. A drawer that belongs to another terminal
    // gives -1.
    EXPECT_EQ(Session::cashDrawerURL("D1", "T1", context()), 2);
    EXPECT_EQ(Session::cashDrawerURL("D3", "T1", context()), -1); // another terminal's drawer
    EXPECT_EQ(Session::cashDrawerURL("D3", "T2", context()), 1);
    EXPECT_EQ(Session::cashDrawerName("D3", context()), "Bar Till");
    EXPECT_EQ(Session::cashDrawerName("D9", context()), std::nullopt);

    EXPECT_TRUE(ann.isAnyDrawerCashedIn());
    EXPECT_TRUE(ann.isCashedIn("D1"));
    EXPECT_FALSE(ann.isCashedIn("D2"));
    // Only this terminal's drawers, and only the user's cash-ins.
    EXPECT_EQ(ann.cashedInDrawers("U-ANN"), (std::map<std::string, std::string>{{"D1", "Till B"}}));
    EXPECT_THAT(ann.cashedInDrawers("U-BOB"), IsEmpty());

    // An out date on every cash-in closes them all, so no drawer stays cashed in.
    for (const auto& cash : context()->fetchAll("CashInOut")) cash->setValue("outDate", Date::now());
    EXPECT_FALSE(ann.isAnyDrawerCashedIn());
    EXPECT_THAT(ann.cashedInDrawers("U-ANN"), IsEmpty());
}

TEST_F(SessionTest, AnOrderIsOpenToItsServerOrToARightForAllOrders) {
    store_.addOrder("O-ANN", store_.row("User", "userId", "U-ANN"));
    store_.addOrder("O-BOB", store_.row("User", "userId", "U-BOB"));
    store_.addOrder("O-NOBODY", nullptr);
    Session ann = signedIn("U-ANN");
    EXPECT_TRUE(ann.canAccessOrder("O-ANN"));
    EXPECT_FALSE(ann.canAccessOrder("O-BOB"));
    // An order with no server is open only to a user with ALL_ORDERS. Ann, on the clock as server,
    // lacks it.
    EXPECT_FALSE(ann.canAccessOrder("O-NOBODY"));
    // Bob is not on the clock, so his manager role counts.
    EXPECT_TRUE(signedIn("U-BOB").canAccessOrder("O-NOBODY")); // ALL_ORDERS through the manager role
}

TEST_F(SessionTest, RulesOfATypeLeaveDisabledOnesOut) {
    // The rules are inserted into the context without a save, and the session still finds them.
    for (auto [id, type, disabled] : {std::tuple{"R1", "NonCompableRecipeGroups", false},
                                      {"R2", "CustomerOrderDefaultItem", false},
                                      {"R3", "CustomerOrderDefaultItem", true}}) {
        auto rule = context()->insert("Rule");
        rule->setValue("ruleId", id);
        rule->setValue("type", type);
        rule->setValue("disabled", disabled);
    }
    Session session(context());
    auto ids = [](const std::vector<Rule>& rules) {
        std::vector<std::string> out;
        for (const auto& r : rules) out.push_back(r.ruleId().value_or(""));
        return out;
    };
    EXPECT_THAT(ids(session.rules("CustomerOrderDefaultItem")), ElementsAre("R2"));
    // With no type given, every enabled rule is returned, sorted by type name:
    // "CustomerOrderDefaultItem" comes before "NonCompableRecipeGroups", so R2 comes before R1.
    EXPECT_THAT(ids(session.rules(std::nullopt)), ElementsAre("R2", "R1")); // by type
    EXPECT_THAT(session.rules("Unknown"), IsEmpty());
}

TEST_F(SessionTest, HostConfigTakesTheHostsParametersOnly) {
    store_.addStoreParam("HOST_LARCH_URL", "https://gateway.example");
    store_.addStoreParam("HOST_LARCH_MERCHANT", "M1");
    // Matching needs the exact prefix HOST_ plus the host name in capitals plus an underscore. So
    // LARCHWOOD, OTHER and XHOST keys are left out while "larch" finds the LARCH keys.
    store_.addStoreParam("HOST_LARCHWOOD_URL", "other");
    store_.addStoreParam("HOST_OTHER_URL", "other");
    store_.addStoreParam("XHOST_LARCH_URL", "other");
    auto config = Session::getHostConfig("larch", context());
    // A std::map, so the comparison does not depend on the order the parameters were added.
    EXPECT_EQ(config, (std::map<std::string, std::string>{{"HOST_LARCH_MERCHANT", "M1"},
                                                          {"HOST_LARCH_URL", "https://gateway.example"}}));
    EXPECT_THAT(Session::getHostConfig(std::nullopt, context()), IsEmpty());
}

TEST_F(SessionTest, OtherTerminalsAreTheEnabledOnesOnTheNetworkButThisOne) {
    auto names = [](const std::vector<ManagedObjectPtr>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r->text("name").value_or(""));
        return out;
    };
    // "Front" is this terminal: never another one to relay through.
    EXPECT_THAT(names(Session::getOtherTerminals("http://bar.local:4444", context())), IsEmpty());
    // The address passed changes the answer: with the first one nothing is left, and with one that
    // matches no terminal only Bar remains.
    EXPECT_THAT(names(Session::getOtherTerminals("nowhere", context())), ElementsAre("Bar"));
    // A missing address gives no terminals.
    EXPECT_THAT(Session::getOtherTerminals(std::nullopt, context()), IsEmpty());
}

TEST(SessionSpace, FormatSpaceInWords) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 Bytes"},
        {1024, "1024 Bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {(uint64_t{3} << 30) + 1, "3.00 GB"},
        {UINT64_MAX, "16.00 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(Session::formatSpace(c.bytes), c.text) << c.bytes;
}

TEST(SessionSpace, TheDataVolumeHasRoom) {
    // Run under a temporary home. Both sizes must be above zero, and free space can never exceed
    // capacity.
    test::TempHome home;
    EXPECT_GT(Session::diskCapacity(), 0u);
    EXPECT_GT(Session::freeDiskSpace(), 0u);
    EXPECT_LE(Session::freeDiskSpace(), Session::diskCapacity());
}

} // namespace
} // namespace tavlo
