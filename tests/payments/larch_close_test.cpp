/*
 * Exercises the Larch handler's batch open and close against a simulated card gateway. Each test
 * sells through the gateway, closes with a list of payment ids, then checks the handler's answer,
 * its error text, whether the batch is marked settled and which requests reached the gateway.
 * LarchCloseTest opens a batch in SetUp and keeps its number in batchId, which the close helpers
 * check afterwards; tests that need a later batch reopen it and reassign batchId. HandlerBatch
 * forwards the card batch port to the fixture's handler so that session code can open and close
 * batches through it. A last standalone test reads a raw detail list with LarchDetailList.
 */
#include "LarchGateway.h"

#include "core/ports/CardBatch.h"
#include "core/session/DBHelper.h"
#include "core/session/Session.h"
#include "core/util/Utils.h"
#include "payments/LarchDetailList.h"

#include <chrono>
#include <thread>

namespace tavlo::test {
namespace {

using Ids = std::vector<std::string>;

// The card batch port of a till on the test's handler.
class HandlerBatch : public CardBatch {
public:
    // Keeps a reference, not a copy, so the handler must outlive the port.
    explicit HandlerBatch(LarchHandler& handler) : handler_(handler) {}
    // Only the host named by LarchHandler::kName is claimed; any other host name answers false.
    bool hasHandler(const std::string& host) override { return host == LarchHandler::kName; }
    // The host name argument is ignored and the config alone picks the till; the handler's -1 on
    // failure is passed through unchanged.
    int32_t openBatch(const std::string&, const HostConfig& config, Date openDate, Error* error) override {
        return handler_.openBatch(config, openDate, error);
    }
    bool closeBatch(const std::string&, const HostConfig& config, const std::vector<std::string>& ids,
                    Error* error) override {
        return handler_.closeBatch(config, ids, error);
    }

private:
    LarchHandler& handler_;
};

class LarchCloseTest : public LarchGateway {
protected:
    // Every test starts with an open batch, and batchId holds its number so the expect helpers
    // check that same batch.
    void SetUp() override { batchId = openBatch(); }

    // Closes through the handler directly, not the CardBatch port, with the fixture's current
    // config, so config changes made in a test apply to the next close.
    bool close(const Ids& ids, Error* error) { return handler->closeBatch(config, ids, error); }
    void expectClosed(const Ids& ids) { expectClosedBatch(batchId, ids); }
    // Takes the batch number explicitly for tests whose batch is not the one in batchId; a failed
    // close prints its error text with the expectation.
    void expectClosedBatch(int32_t number, const Ids& ids) {
        Error error;
        EXPECT_TRUE(close(ids, &error)) << error.localizedDescription();
        EXPECT_TRUE(isSettled(number));
    }
    // A refusal must leave batchId unsettled, so the same close can be retried later.
    void expectRefused(const Ids& ids, const std::string& message) {
        Error error;
        EXPECT_FALSE(close(ids, &error));
        EXPECT_EQ(error.localizedDescription(), message);
        EXPECT_FALSE(isSettled(batchId));
    }

    // -1 matches the handler's failure value until SetUp replaces it.
    int32_t batchId = -1;
};

TEST_F(LarchCloseTest, OpenBatchReusesTheOpenBatchAndOpensANewOneAfterTheClose) {
    // A second open while one is open returns the same number and adds no Batch row.
    EXPECT_EQ(openBatch(), batchId);
    EXPECT_EQ(saved()->fetchAll("Batch").size(), 1u);
    std::string id = sale(1000);
    expectClosed({id});
    // After the close the next open gets the following number, batchId + 1.
    EXPECT_EQ(openBatch(), batchId + 1);

    Error error;
    // An empty config lacks the host parameters, so the open fails with -1 and a support message.
    EXPECT_EQ(handler->openBatch({}, dayOpened, &error), -1);
    EXPECT_EQ(error.localizedDescription(), "Configuration for Larch missing params, contact support");
}

TEST_F(LarchCloseTest, AVoidOfAnEarlierBatchsSettledPaymentIsRefusedAndLeavesTodaysBatchEmpty) {
    std::string id = sale(1000);
    expectClosed({id});
    // today is the batch opened after the settled one; the refused void must add nothing to it.
    int32_t today = openBatch();
    std::shared_ptr<PaymentTransaction> t = handler->transaction(id, config);
    Error error;
    EXPECT_FALSE(handler->cancel(*t, config, &error)); // "previously settled"
    // The refusal is told apart by its code, and the payment stays unvoided with no new
    // Transaction row.
    EXPECT_EQ(error.code(), PaymentHandler::kSettledCode);
    EXPECT_FALSE(isVoided(id));
    EXPECT_EQ(saved()->fetchAll("Transaction").size(), 1u);
    EXPECT_TRUE(handler->transactionIds(today, "merchant1", "42", true).empty());
    // That empty batch still closes with no ids.
    expectClosedBatch(today, {});
}

TEST_F(LarchCloseTest, ClosingTwiceAnswersYesWithoutAnyRequest) {
    expectClosed({});
    // An equal request count after the second close shows a settled batch answers true without
    // reaching the gateway.
    size_t requests = gateway.requests().size();
    expectClosed({});
    EXPECT_EQ(gateway.requests().size(), requests);
}

TEST_F(LarchCloseTest, AutoSettleSendsNothing) {
    std::string id = sale(1000);
    // Set after the sale, so only the close sees auto settle.
    config["HOST_LARCH_AUTO_SETTLE"] = "YES";
    size_t requests = gateway.requests().size();
    expectClosed({"77"}); // nothing is compared either
    EXPECT_EQ(gateway.requests().size(), requests);
    // Neither the capture nor the detail query is sent since the batch opened.
    EXPECT_EQ(countSinceOpening("CaptureAll"), 0u);
    EXPECT_EQ(countSinceOpening("TrxDetail"), 0u);
}

TEST_F(LarchCloseTest, FullCloseQueriesTheDetailsThenCapturesAll) {
    std::string first = sale(1000), second = sale(2500, "1.00");
    // Both ids match the detail list, so exactly one detail query and one capture follow.
    expectClosed({first, second});
    EXPECT_EQ(countSinceOpening("TrxDetail"), 1u);
    EXPECT_EQ(countSinceOpening("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) EXPECT_TRUE(kept.settled);

    // The detail query: from the day's opening to now, in the configured zone (UTC here).
    gatewaysim::GatewayRequest query;
    // Keeps the last /details request if several were sent.
    for (const gatewaysim::GatewayRequest& r : gateway.requests())
        if (r.path == "/details") query = r;
    EXPECT_EQ(query.fields.at("BeginDt"), "2023-11-14T22:13:00");
    // EndDt is the moment of the query, so only its seconds, from index 17, are checked.
    EXPECT_EQ(query.fields.at("EndDt").substr(17), "59");
    EXPECT_EQ(query.fields.at("TransType"), "Sale','Credit");
    EXPECT_EQ(query.fields.at("ExcludeVoid"), "FALSE");
    EXPECT_EQ(query.fields.at("RPNum"), "42");
    EXPECT_FALSE(query.fields.contains("Force"));
}

TEST_F(LarchCloseTest, TheDetailQueryTakesTheConfiguredZone) {
    struct Case {
        HostConfig settings;
        std::string begin;
    };
    // Each case overlays its settings on a copy of config; an empty abbreviation lets
    // HOST_LARCH_SETTLE_TIME_ZONE or the default decide, and an offset is applied directly, e.g.
    // +0100 moves the UTC 22:13 opening to 23:13.
    const Case cases[] = {
        {{{"HOST_LARCH_SETTLE_TZ_ABBREV", ""}}, "2023-11-14T16:13:00"}, // CST
        {{{"HOST_LARCH_SETTLE_TZ_ABBREV", ""}, {"HOST_LARCH_SETTLE_TIME_ZONE", "PST"}}, "2023-11-14T14:13:00"},
        {{{"HOST_LARCH_SETTLE_TZ_ABBREV", "+0100"}}, "2023-11-14T23:13:00"},
        {{{"HOST_LARCH_SETTLE_TZ_ABBREV", ""}, {"HOST_LARCH_SETTLE_TIME_ZONE", "America/Denver"}},
         "2023-11-14T15:13:00"},
    };
    for (const Case& c : cases) {
        // The fixture's config stays untouched, so each case starts from the same base.
        HostConfig settings = config;
        for (const auto& [key, value] : c.settings) settings[key] = value;
        Error error;
        handler->hostDetails(batchId, dayOpened, settings, &error);
        EXPECT_FALSE(error.isSet()) << error.localizedDescription();
        // The last request is the detail query this call just sent.
        EXPECT_EQ(gateway.requests().back().fields.at("BeginDt"), c.begin);
    }
    // An abbreviation naming no known zone fails, with its text echoed in the error.
    config["HOST_LARCH_SETTLE_TZ_ABBREV"] = "Mars/Olympus";
    Error error;
    handler->hostDetails(batchId, dayOpened, config, &error);
    EXPECT_EQ(error.localizedDescription(), "Unknown time zone for the Larch settlement: Mars/Olympus");
}

TEST_F(LarchCloseTest, MissingReferencesAreNamedExactly) {
    std::string first = sale(1000), second = sale(1000);
    // Ids with no stored payment are listed in the order given, duplicates kept, and the close
    // stops before any detail query.
    expectRefused({first, "7", second, "9", "7"},
                  "Payment references missing: 7, 9, 7. Please contact support to restore them.");
    EXPECT_EQ(countSinceOpening("TrxDetail"), 0u);
}

TEST_F(LarchCloseTest, AnOrphanIsRefusedWithoutASwitch) {
    std::string first = sale(1000), orphan = sale(1200), third = sale(900);
    // orphan was sold in this batch but left out of the ids, so without a switch the close refuses
    // and names it.
    expectRefused({first, third}, "Unaccounted transactions found: " + orphan + ". Please contact support");
}

TEST_F(LarchCloseTest, OrphansAreVoidedAtTheGatewayWithTheCancelSwitch) {
    std::string first = sale(1000), orphan = sale(1200);
    config["HOST_LARCH_CANCEL_ORPHAN_PAYMENTS"] = "YES";
    // With the cancel switch the orphan is voided at the gateway by one Void request and the close
    // goes on.
    expectClosed({first});
    EXPECT_TRUE(isVoided(orphan));
    EXPECT_EQ(gateway.requestCount("Void"), 1u);
    // at(1) is the orphan, the second sale the gateway kept.
    EXPECT_TRUE(gateway.kept().at(1).voided);
}

TEST_F(LarchCloseTest, OrphansAreMarkedVoidedHereWithTheIgnoreSwitch) {
    std::string first = sale(1000), orphan = sale(1200);
    config["HOST_LARCH_IGNORE_ORPHAN_PAYMENTS"] = "YES";
    // The refusal names the gateway reference, not the local id.
    std::string hostReference = reference(orphan);
    // The gateway still holds it, so the close stops at the reconciliation.
    expectRefused({first}, "Host has a payment which is voided on tavlo (" + hostReference +
                               "), please contact support to verify.");
    EXPECT_TRUE(isVoided(orphan));
    // The ignore switch marks the payment locally with TAVLO_ORPHAN and sends no Void.
    EXPECT_EQ(storedFields(orphan)["TAVLO_ORPHAN"], "YES");
    EXPECT_EQ(gateway.requestCount("Void"), 0u);
    // Voided at the gateway too, the orphan no longer stops the close.
    gateway.voidOnHost(hostReference);
    expectClosed({first});
}

TEST_F(LarchCloseTest, DetailListWithVoidedEntriesAndAnErrorElement) {
    std::string first = sale(1000), second = sale(2000, "2.50");
    // A host-only entry, listed as voided, follows the two sales in the detail list.
    gateway.addHostTransaction({"H900", "900", "Sale", 5000, 0, true, false, true, 0, "", ""});
    // The error text holds markup characters and must come back unchanged.
    gateway.setDetailError("Database <busy> & retrying");
    Error error;
    std::vector<std::shared_ptr<LarchTransaction>> details = handler->hostDetails(batchId, dayOpened, config, &error);
    // The rows are returned even though the error is set.
    EXPECT_EQ(error.localizedDescription(), "Database <busy> & retrying");
    ASSERT_EQ(details.size(), 3u);
    EXPECT_EQ(details[0]->valueForField("TRX_HD_Key"), reference(first));
    // invoiceId ties the host row back to the local payment id.
    EXPECT_EQ(details[0]->valueForField("invoiceId"), first);
    EXPECT_EQ(details[1]->valueForField("Tip_Amt_MN"), "2.50");
    EXPECT_TRUE(details[1]->wasApproved());
    EXPECT_FALSE(details[1]->voided());
    EXPECT_EQ(details[2]->valueForField("TRX_HD_Key"), "H900");
    EXPECT_TRUE(details[2]->voided());

    // At the close the error stops it before anything is captured.
    expectRefused({first, second}, "Database <busy> & retrying");
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 0u);
    // Without it, the host's own voided entry is passed over and the close goes through.
    gateway.setDetailError(std::nullopt);
    expectClosed({first, second});
}

// A list whose last card is never closed still yields both rows; the lower- and upper-case error
// elements and the parse failure are joined with "; " in the order met.
TEST(LarchDetailListTest, CollectsEveryErrorElementAndABrokenDocument) {
    LarchDetailList list;
    list.read("<RichDBDS><TrxDetailCard><TRX_HD_Key>A1</TRX_HD_Key><Void_Flag_CH>0</Void_Flag_CH><Result>0</Result>"
              "</TrxDetailCard><error>Timeout</error><TrxDetailCard><TRX_HD_Key>A2</TRX_HD_Key><ERROR>Partial"
              "</ERROR>");
    ASSERT_EQ(list.transactions().size(), 2u);
    EXPECT_EQ(list.transactions()[0]->valueForField("TRX_HD_Key"), "A1");
    EXPECT_FALSE(list.transactions()[0]->voided());
    EXPECT_EQ(list.transactions()[1]->valueForField("TRX_HD_Key"), "A2");
    EXPECT_EQ(list.errors(), "Timeout; Partial; The detail list from Larch is not well-formed");
}

TEST_F(LarchCloseTest, ATipTheHostHasOtherwiseIsSentAgainAtTheClose) {
    std::string id = sale(4000, "6.00");
    // The host holds a zero tip while the local payment has 6.00, i.e. 600 cents.
    gateway.setHostTip(reference(id), 0);
    expectClosed({id});
    // One Adjustment brings the host's tip to 600 cents, and the stored TransType stays Sale.
    EXPECT_EQ(gateway.requestCount("Adjustment"), 1u);
    EXPECT_EQ(gateway.kept().at(0).tipCents, 600);
    EXPECT_EQ(storedFields(id)["TransType"], "Sale");
}

TEST_F(LarchCloseTest, APaymentVoidedOnTheHostOnlyStopsTheClose) {
    std::string id = sale(4000);
    gateway.voidOnHost(reference(id));
    Error error;
    EXPECT_FALSE(close({id}, &error));
    // Only the start of the message is fixed; the text after the parenthesis is not checked.
    EXPECT_EQ(error.localizedDescription().find("Transaction " + reference(id) + " voided on host ("), 0u)
        << error.localizedDescription();
}

TEST_F(LarchCloseTest, AVoidAnsweredPreviouslyVoidedLetsTheCloseThrough) {
    std::string kept = sale(1000), voided = sale(2000);
    gateway.voidOnHost(reference(voided)); // voided at the gateway by another way
    std::shared_ptr<PaymentTransaction> t = handler->transaction(voided, config);
    Error error;
    // The cancel succeeds when the gateway already holds the payment voided, so both ids match at
    // the close.
    ASSERT_TRUE(handler->cancel(*t, config, &error)) << error.localizedDescription();
    expectClosed({kept, voided});
}

TEST_F(LarchCloseTest, AHostOnlyPaymentIsVoidedWithTheCancelSwitchElseRefused) {
    std::string id = sale(1000);
    gateway.addHostTransaction({"H500", "500", "Sale", 1500, 0, false, false, true, 0, "", ""});
    gateway.addHostTransaction(
        {"H501", "501", "Sale", 1500, 0, false, false, false, 0, "", ""}); // declined: passed over
    // Without the switch, the approved host-only payment refuses the close and is named by its
    // host reference.
    expectRefused({id}, "Host has a payment which is voided on tavlo (H500), please contact support to verify.");

    config["HOST_LARCH_CANCEL_ORPHAN_PAYMENTS"] = "YES";
    expectClosed({id});
    gatewaysim::GatewayRequest voidRequest;
    for (const gatewaysim::GatewayRequest& r : gateway.requests())
        if (r.fields.count("TransType") && r.fields.at("TransType") == "Void") voidRequest = r;
    // The Void for it carries the host reference and the merchant user name from config.
    EXPECT_EQ(voidRequest.fields.at("PNRef"), "H500");
    EXPECT_EQ(voidRequest.fields.at("UserName"), "merchant1");
}

TEST_F(LarchCloseTest, MoreReferencesThanDetailsStopTheClose) {
    std::string first = sale(1000), second = sale(1000);
    // A gateway whose detail list holds none of them.
    gatewaysim::CardGateway other{gatewaysim::CardGateway::Options{"merchant1", "secret", 3}};
    other.start();
    config["HOST_LARCH_DETAILS_URL"] = other.detailsUrl();
    expectRefused({first, second}, "Settlement failed, unable to match credit card transactions with Larch, "
                                   "contact Tavlo support for assistance");
}

TEST_F(LarchCloseTest, CaptureAllAnswering1015Settles) {
    std::string id = sale(1000);
    // A capture answered with nothing to settle counts as success.
    gateway.script("CaptureAll", Answer::NothingToSettle);
    expectClosed({id});
}

TEST_F(LarchCloseTest, ARefusedCaptureAllKeepsTheBatchOpen) {
    std::string id = sale(1000);
    struct Case {
        Answer answer;
        std::string message;
    };
    const Case cases[] = {{Answer::DeclineRespMsg, "Unable to close Larch batch (Batch busy)"},
                          {Answer::BrokenPage, "Unable to close Larch batch (its reply could not be read)"}};
    for (const Case& c : cases) {
        // Each scripted refusal leaves batchId unsettled for the next try.
        gateway.script("CaptureAll", c.answer, "Batch busy");
        expectRefused({id}, c.message);
    }
    // A refused connection is checked only for an error, not its text.
    gateway.script("CaptureAll", Answer::RefuseConnection);
    Error error;
    EXPECT_FALSE(close({id}, &error));
    EXPECT_TRUE(error.isSet());
    EXPECT_FALSE(isSettled(batchId));
    // The same ids then close normally, so the refusals left nothing that blocks a later close.
    expectClosed({id});
}

TEST_F(LarchCloseTest, ARefusedOrFailedDetailQueryStopsTheClose) {
    std::string id = sale(1000);
    config["HOST_LARCH_READ_TIMEOUT"] = "1";
    struct Case {
        Answer answer;
        std::string message;
    };
    const Case cases[] = {
        {Answer::DeclineRespMsg, "Access denied"}, // an Error element in the list
        {Answer::BrokenPage, "Unable to get the transaction details from Larch (its reply could not be read)"},
        {Answer::RefuseConnection, "Unable to communicate with Larch, verify Internet connection"},
    };
    for (const Case& c : cases) {
        gateway.script("TrxDetail", c.answer, "Access denied");
        expectRefused({id}, c.message);
    }
    // None of the failed queries led to a capture.
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 0u);
    expectClosed({id});
}

TEST_F(LarchCloseTest, TheDetailListIsReadFromTheBareStringWithoutAnOuterResult) {
    // No sale, one, many: the reply has no Result of its own, only one in each row.
    expectClosed({});
    for (int sales : {1, 3}) {
        batchId = openBatch();
        Ids ids;
        for (int i = 0; i < sales; ++i) ids.push_back(sale(1000 + i));
        expectClosed(ids);
    }
    // Refused credentials come back as an Error element in the list.
    batchId = openBatch();
    std::string id = sale(500);
    config["HOST_LARCH_DETAILS_URL"] = gateway.detailsUrl();
    HostConfig wrong = config;
    wrong["HOST_LARCH_PASSWORD"] = "other";
    Error error;
    handler->hostDetails(batchId, dayOpened, wrong, &error);
    // A wrong password yields the gateway's authentication error from hostDetails; the close with
    // the right config then succeeds.
    EXPECT_EQ(error.localizedDescription(), "User authentication failed");
    expectClosed({id});
}

TEST_F(LarchCloseTest, ACloseStoppedAfterTheCaptureIsFinishedByTheNextOne) {
    std::string first = sale(1000), second = sale(2000, "3.00");
    config["HOST_LARCH_READ_TIMEOUT"] = "1";
    // The gateway captures the batch; its answer never reaches the terminal.
    gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "CaptureAll")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    Error error;
    EXPECT_FALSE(close({first, second}, &error));
    // Cleared so the next close gets its replies at once.
    gateway.onCarriedOut(nullptr);
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) EXPECT_TRUE(kept.settled);
    EXPECT_FALSE(isSettled(batchId));
    // The next close sees the batch captured on the host and settles it without capturing again.
    expectClosed({first, second});
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // the first capture's late answer is noted
    // One CaptureAll in all shows the second close did not capture again.
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    // The next day's close passes over the earlier capture the query's dates still reach.
    batchId = openBatch();
    std::string third = sale(700);
    expectClosed({third});
}

TEST_F(LarchCloseTest, ATerminalJoiningAnOpenDayOpensItsBatchForThatDay) {
    // A second till of the same store, signed in while the day is open: no batch of its own.
    HostConfig other = config;
    // A different RP makes this config a different till with no batch.
    other["HOST_LARCH_RP"] = "43";
    Error error;
    // Before joining, a new payment on that till is refused since it has no open batch.
    EXPECT_FALSE(handler->newTransaction(other, &error));
    EXPECT_EQ(error.localizedDescription(), "Larch Batch is closed, please open store");
    // The port lets the session open the till's batch through the handler.
    CardBatch::install(std::make_shared<HandlerBatch>(*handler));
    // The store params mirror the till's config and mark the store lite with Larch as credit host,
    // as the session below expects.
    for (const auto& [name, value] : other) DBHelper::saveStoreParam(name, value, store.context().get());
    DBHelper::saveStoreParam("TAVLO_LITE", "YES", store.context().get());
    DBHelper::saveStoreParam("PAYMENT_CREDIT_HOST", "LARCH", store.context().get());
    store.save();
    Session session(store.context().get());
    ASSERT_TRUE(session.isLite());
    ASSERT_TRUE(session.joinOpenDay(&error)) << error.localizedDescription();
    ManagedObjectPtr batch = saved()->fetchFirst("Batch", "host.terminalId == %@", "43");
    ASSERT_TRUE(batch);
    // The batch takes the day's opening date, not the time of joining.
    EXPECT_EQ(batch->date("created"), dayOpened);
    ASSERT_TRUE(session.joinOpenDay(&error)); // signing in again keeps that batch
    // Still one batch for till 43 after the second join.
    EXPECT_EQ(saved()->count("Batch", "host.terminalId == %@", "43"), 1u);
    std::shared_ptr<PaymentTransaction> t = handler->newTransaction(other, &error);
    ASSERT_TRUE(t) << error.localizedDescription();
    t->setValue("900", "SUB_TOTAL");
    t->setValue(kCard, "NUMBER");
    t->setValue(kExpiry, "EXP_DATE");
    ASSERT_TRUE(handler->sale(*t, other, &error)) << error.localizedDescription();
    EXPECT_TRUE(handler->closeBatch(other, {*t->transactionId()}, &error)) << error.localizedDescription();
    // Uninstalls the port so later tests do not use this handler.
    CardBatch::install(nullptr);
}

TEST_F(LarchCloseTest, AnEmptyBatchSettlesAfterAskingForTheDetails) {
    expectClosed({});
    // An empty batch still queries details but never captures.
    EXPECT_EQ(countSinceOpening("TrxDetail"), 1u);
    EXPECT_EQ(countSinceOpening("CaptureAll"), 0u);
}

TEST_F(LarchCloseTest, NoBatchOrNoBusinessDayIsRefused) {
    // Deleting the business day's StoreBatch leaves no start date for the detail query, so the
    // close is refused.
    store->deleteObject(store->fetchFirst("StoreBatch", "remoteId == %@", "DAY-1"));
    store.save();
    expectRefused({}, "Settlement failed, unable to determine the start date of batch");

    HostConfig other = config;
    other["HOST_LARCH_RP"] = "43"; // a terminal with no batch yet
    Error error;
    // A till with no batch at all is refused with its own message.
    EXPECT_FALSE(handler->closeBatch(other, {}, &error));
    EXPECT_EQ(error.localizedDescription(), "No batch found for Larch, please reopen store.");
}

} // namespace
} // namespace tavlo::test
