// A store set aside damaged without its open card batch: the batch is taken again from the
// gateway's detail list when the terminal next opens it, the invoice numbers go on past every one
// the gateway has, and the day's close goes through. While the gateway cannot be asked, no number
// is given out. A store that lost only its latest charges, or an empty batch, is taken from the
// gateway when a charge needs it.
#include "LarchGateway.h"

#include "core/session/DBHelper.h"
#include "core/session/LastStop.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/StoreCheck.h"
#include "payments/CardAttempts.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "support/StoreDamage.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace tavlo::test {
namespace {

// What the terminal and the gateway hold of the open batch.
class LarchBatchHeld : public LarchGateway {
protected:
    // What the terminal holds of the open batch: invoice, gateway reference, amount, voided.
    std::vector<std::string> heldBatch() {
        auto context = saved();
        std::vector<std::string> lines;
        for (const ManagedObjectPtr& row :
             context->fetch(FetchRequest("Transaction", std::nullopt, {{"transactionId"}}))) {
            ManagedObjectPtr batch = row->toOne("batch");
            if (!batch || !batch->isNil("settled")) continue;
            LarchTransaction held;
            held.read(*row);
            lines.push_back(std::to_string(row->int32("transactionId")) + " " + held.hostData().value_or("") + " " +
                            held.valueForField("TransType").value_or("") + " " +
                            std::to_string(row->int32("subTotal")) + "+" + std::to_string(row->int32("tip")) +
                            (row->isNil("voided") ? "" : " voided"));
        }
        return lines;
    }
    std::vector<std::string> expectedBatch() {
        std::vector<std::string> lines;
        for (const gatewaysim::KeptTransaction& kept : gateway.kept())
            if (kept.approved)
                lines.push_back(kept.invoice + " " + kept.reference + " Sale " +
                                std::to_string(kept.amountCents - kept.tipCents) + "+" + std::to_string(kept.tipCents) +
                                (kept.voided ? " voided" : ""));
        return lines;
    }
    std::optional<std::string> lostNote() {
        return UserDefaults::standardUserDefaults().stringForKey(StoreCheck::kCardBatchLostKey);
    }
    // The invoice numbers of the sales the gateway was sent, in order.
    std::vector<std::string> invoicesSent() {
        std::vector<std::string> invoices;
        for (const gatewaysim::GatewayRequest& request : gateway.requests())
            if (request.fields.count("TransType") && request.fields.at("TransType") == "Sale")
                invoices.push_back(request.fields.at("InvNum"));
        return invoices;
    }
};

class LarchBatchRebuildTest : public LarchBatchHeld {
protected:
    // Invoices 1 and 2 approved, 3 approved and voided, 4 declined (the detail list shows the
    // decline), all in the open batch.
    void SetUp() override {
        openBatch();
        first = sale(2600);
        second = sale(1450, std::string("2.00"));
        const std::string third = sale(990);
        std::shared_ptr<PaymentTransaction> voided = handler->transaction(third, config);
        ASSERT_TRUE(voided);
        Error error;
        ASSERT_TRUE(handler->cancel(*voided, config, &error)) << error.localizedDescription();
        gateway.script("Sale", Answer::DeclineMessage);
        std::shared_ptr<PaymentTransaction> declined = swiped(500);
        ASSERT_TRUE(declined);
        EXPECT_FALSE(handler->sale(*declined, config, &error));
        gatewaysim::KeptTransaction decline;
        decline.reference = "P-DECLINED";
        decline.invoice = *declined->transactionId();
        decline.transType = "Sale";
        decline.amountCents = 500;
        decline.approved = false;
        gateway.addHostTransaction(decline);
        ASSERT_EQ(decline.invoice, "4");
    }

    // The terminal stops, its store is damaged as `damage` says, and it starts again: the check
    // sets the store aside. The open day comes back with the store's load when the fresh store
    // could not keep it, or, when the server has lost it too (`dayKept` false), the manager opens
    // a new one.
    void restartDamaged(const std::function<void(const std::filesystem::path&)>& damage, bool dayKept = true) {
        handler.reset();
        store.reopen([&] {
            damage(DBHelper::storePath());
            checked = StoreCheck::run(DBHelper::storePath(), LocalStoreModel::build());
        });
        if (!store->exists("StoreBatch", "closedOn == nil")) {
            if (dayKept) store.addStoreBatch("DAY-1", dayOpened, std::nullopt);
            else store.addStoreBatch("DAY-2", newDay, std::nullopt);
            store.save();
        }
        handler = std::make_unique<LarchHandler>(store.context().get());
    }

    std::string first, second;
    StoreCheck::Result checked;
    Date newDay = Date::now().wholeSecondsDate();
};

// Where the store was damaged: its batches' table (the host's numbering came along), or its
// header (nothing came along).
class LarchBatchRebuildDamageTest : public LarchBatchRebuildTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(LarchBatchRebuildDamageTest, ABatchThatCouldNotBeCarriedIsTakenAgainFromTheGateway) {
    restartDamaged([](const std::filesystem::path& file) {
        if (GetParam() == "header") damageBytes(file, 0, 16);
        else ASSERT_TRUE(damageTable(file, GetParam()));
    });
    ASSERT_TRUE(checked.setAside);
    EXPECT_TRUE(checked.cardBatchLost);
    EXPECT_TRUE(lostNote());
    EXPECT_TRUE(heldBatch().empty());

    // The sign-in opens the day's batch: the gateway's list fills it.
    openBatch();
    EXPECT_EQ(heldBatch(), expectedBatch());
    EXPECT_FALSE(lostNote()) << "taken again once";

    // The next sale's invoice is past every one the gateway has seen, the declined one too.
    const std::string next = sale(700);
    EXPECT_EQ(next, "5");
    std::vector<std::string> sent = invoicesSent();
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), sent.size()) << "an invoice sent twice";

    // The day's close: the server holds the payments of invoices 1, 2, 3 (voided) and 5.
    Error error;
    EXPECT_TRUE(handler->closeBatch(config, {first, second, "3", next}, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) {
        if (kept.approved && !kept.voided) { EXPECT_TRUE(kept.settled) << kept.invoice; }
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, LarchBatchRebuildDamageTest, ::testing::Values("Batch", "header"));

TEST_F(LarchBatchRebuildTest, ADayOpenedAgainAfterItsStoreWasSetAsideCloses) {
    // Neither the store nor the server kept the day: the manager opens a new one after the
    // day's first charges.
    restartDamaged([](const std::filesystem::path& file) { damageBytes(file, 0, 16); }, false);
    ASSERT_FALSE(checked.openDayTakenBack);
    Error error;
    ASSERT_GT(handler->openBatch(config, newDay, &error), 0) << error.localizedDescription();
    EXPECT_EQ(heldBatch(), expectedBatch()) << "the earlier charges are the batch's";
    // They are sought from a day before the new day's opening.
    const gatewaysim::GatewayRequest query = gateway.requests().back();
    ASSERT_EQ(query.path, "/details");
    EXPECT_EQ(query.fields.at("BeginDt"), DateFormatter("yyyy-MM-dd'T'HH:mm:00", *TimeZone::fromAbbreviation("UTC"))
                                              .stringFromDate(newDay.addingSeconds(-24 * 3600)));
    const std::string next = sale(700);
    EXPECT_EQ(next, "5");

    // The server's new day holds only the new charge: the ones taken from the gateway are the
    // terminal's all the same.
    EXPECT_TRUE(handler->closeBatch(config, {next}, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& kept : gateway.kept())
        if (kept.approved && !kept.voided) { EXPECT_TRUE(kept.settled) << kept.invoice; }
}

TEST_F(LarchBatchRebuildTest, NoNumberIsGivenOutWhileTheGatewayCannotBeAsked) {
    restartDamaged([](const std::filesystem::path& file) { damageBytes(file, 0, 16); });
    ASSERT_TRUE(lostNote());
    const std::string failure = "Unable to take the card batch again from Larch (Unable to communicate with Larch, "
                                "verify Internet connection)";

    gateway.script("TrxDetail", Answer::ErrorPage);
    Error error;
    EXPECT_EQ(handler->openBatch(config, dayOpened, &error), -1);
    EXPECT_EQ(error.localizedDescription(), failure);
    // The charge asks again (the caller's thread is not held: its transaction has no number yet)
    // and is refused unsent.
    gateway.script("TrxDetail", Answer::RefuseConnection);
    const size_t sales = gateway.requestCount("Sale");
    std::shared_ptr<PaymentTransaction> charge = swiped(700);
    ASSERT_TRUE(charge);
    EXPECT_FALSE(charge->transactionId());
    error = Error();
    EXPECT_FALSE(handler->sale(*charge, config, &error));
    EXPECT_EQ(error.localizedDescription(), failure);
    EXPECT_EQ(gateway.requestCount("Sale"), sales);
    ManagedObjectPtr host = saved()->fetchFirst("Host", "name == %@", std::string(LarchHandler::kName));
    ASSERT_TRUE(host);
    EXPECT_EQ(host->int32("lastTransactionId"), 0) << "no invoice number spent";
    EXPECT_TRUE(lostNote());

    // Once the gateway answers, the pay screen's charge goes on.
    EXPECT_EQ(sale(700), "5");
    EXPECT_FALSE(lostNote());
    EXPECT_EQ(heldBatch().size(), expectedBatch().size());
}

TEST_F(LarchBatchRebuildTest, ASaleWithoutAnAnswerIsAnsweredIntoTheBatchTakenAgain) {
    // Invoice 5 is carried out at the gateway, its answer comes after the terminal gave up.
    config["HOST_LARCH_READ_TIMEOUT"] = "1";
    gateway.onCarriedOut([](const gatewaysim::GatewayRequest& request) {
        if (request.fields.count("TransType") && request.fields.at("TransType") == "Sale")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    std::shared_ptr<PaymentTransaction> lost = swiped(1250);
    ASSERT_TRUE(lost);
    lost->setValue("O-1", CardAttempts::kOrderField);
    Error error;
    EXPECT_FALSE(handler->sale(*lost, config, &error));
    gateway.onCarriedOut(nullptr);
    ASSERT_EQ(lost->transactionId(), "5");

    restartDamaged([](const std::filesystem::path& file) { ASSERT_TRUE(damageTable(file, "Batch")); });
    ASSERT_TRUE(checked.cardBatchLost);
    ASSERT_EQ(checked.cardRequestsTakenBack, 1);

    // The sign-in opens the day's batch under a new number; the check answers the request there.
    const int32_t batchId = openBatch();
    error = Error();
    EXPECT_TRUE(handler->checkCharges(config, std::nullopt, &error)) << error.localizedDescription();
    EXPECT_TRUE(saved()->fetchAll(CardAttempts::kEntity).empty()) << "the request stays unknown";
    auto context = saved();
    ManagedObjectPtr row = context->fetchFirst("Transaction", "transactionId == %d", 5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->toOne("batch")->int32("batchId"), batchId);
    EXPECT_EQ(storedFields("5")[CardAttempts::kOrderField], "O-1");

    // Charging and closing go on.
    const std::string next = sale(700);
    EXPECT_EQ(next, "6");
    error = Error();
    EXPECT_TRUE(handler->closeBatch(config, {first, second, "3", "5", next}, &error)) << error.localizedDescription();
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
}

// The store lost where SQLite cannot see it: the file emptied, or its write-ahead log (which held
// the day's batch) overwritten. The check finds a sound store; the batch the terminal opens is new
// and empty, and the gateway is asked what it holds before the first invoice number is given.
class LarchStoreLostTest : public LarchGateway, public ::testing::WithParamInterface<std::string> {};

TEST_P(LarchStoreLostTest, ANewBatchIsAskedAboutBeforeItsFirstNumber) {
    const std::filesystem::path file = DBHelper::storePath();
    std::filesystem::path log = file, before = file;
    log += "-wal";
    before += ".before";
    handler.reset();
    store.reopen([&] { std::filesystem::copy_file(file, before); });
    handler = std::make_unique<LarchHandler>(store.context().get());
    openBatch();
    const std::vector<std::string> charged = {sale(2600), sale(1450, std::string("2.00"))};
    ASSERT_EQ(charged, (std::vector<std::string>{"1", "2"}));

    handler.reset();
    StoreCheck::Result checked;
    store.reopen([&] {
        if (GetParam() == "empty file") {
            std::filesystem::resize_file(file, 0);
            std::filesystem::remove(log);
        } else {
            std::filesystem::copy_file(before, file, std::filesystem::copy_options::overwrite_existing);
            std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
        }
        checked = StoreCheck::run(file, LocalStoreModel::build());
    });
    ASSERT_TRUE(checked.healthy) << checked.problem;
    if (!store->exists("StoreBatch", "closedOn == nil")) {
        store.addStoreBatch("DAY-1", dayOpened, std::nullopt);
        store.save();
    }
    ASSERT_TRUE(saved()->fetchAll("Transaction").empty()) << "the store lost the batch";
    handler = std::make_unique<LarchHandler>(store.context().get());

    openBatch();
    const std::string next = sale(990);
    EXPECT_EQ(next, "3") << "an invoice number used again";
    Error error;
    EXPECT_TRUE(handler->closeBatch(config, {charged[0], charged[1], next}, &error)) << error.localizedDescription();
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) EXPECT_TRUE(kept.settled) << kept.invoice;
}

// Named for the test's name: what was lost.
std::string lossName(const ::testing::TestParamInfo<std::string>& lost) {
    return lost.param == "empty file" ? "EmptyFile" : "LogOverwritten";
}

INSTANTIATE_TEST_SUITE_P(Lost, LarchStoreLostTest, ::testing::Values("empty file", "log overwritten"), lossName);

// The store's write-ahead log overwritten while its batch kept an earlier charge: the last
// charge's rows are lost, and the batch is not empty. After a run that did not end cleanly the
// gateway is asked what the batch holds before the next number is given, so no invoice number
// goes out twice. After a clean one nobody asks, and the next charge goes out under a number the
// gateway holds already: a gateway that declines it has the batch taken from it and the charge
// goes once more under the next number; one that approves it all the same (noting the number is
// used) leaves the close to find the lost charge, take the batch from the gateway and go through.
struct InvoiceUsedCase {
    gatewaysim::CardGateway::UsedInvoice gateway;
    bool unclean; // the run before the restart did not end cleanly
    std::vector<std::string> invoicesSent;
};

class LarchInvoiceUsedTest : public LarchBatchHeld, public ::testing::WithParamInterface<InvoiceUsedCase> {
protected:
    void TearDown() override { LastStop::setUnclean(false); }

    // Each charge the gateway approved, held once in the open batch.
    void expectEveryChargeHeldOnce() {
        std::map<std::string, int> held;
        auto context = saved();
        for (const ManagedObjectPtr& row : context->fetchAll("Transaction")) {
            LarchTransaction stored;
            stored.read(*row);
            ++held[stored.hostData().value_or("")];
        }
        for (const gatewaysim::KeptTransaction& kept : gateway.kept())
            EXPECT_EQ(held[kept.reference], 1) << kept.reference;
        EXPECT_EQ(held.size(), gateway.kept().size());
    }
};

TEST_P(LarchInvoiceUsedTest, AChargeAfterTheLogWasOverwrittenIsChargedOnceAndTheDayCloses) {
    const InvoiceUsedCase& c = GetParam();
    gateway.setUsedInvoice(c.gateway);
    const std::filesystem::path file = DBHelper::storePath();
    std::filesystem::path log = file, before = file;
    log += "-wal";
    before += ".before";
    openBatch();
    const std::string first = sale(2600);
    handler.reset();
    store.reopen([&] { std::filesystem::copy_file(file, before); });
    handler = std::make_unique<LarchHandler>(store.context().get());
    ASSERT_EQ(sale(1450, std::string("2.00")), "2");

    handler.reset();
    StoreCheck::Result checked;
    store.reopen([&] {
        std::filesystem::copy_file(before, file, std::filesystem::copy_options::overwrite_existing);
        std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
        checked = StoreCheck::run(file, LocalStoreModel::build());
    });
    ASSERT_TRUE(checked.healthy) << checked.problem;
    LastStop::setUnclean(c.unclean);
    handler = std::make_unique<LarchHandler>(store.context().get());
    ASSERT_EQ(saved()->fetchAll("Transaction").size(), 1u) << "the store kept the first charge alone";

    std::shared_ptr<PaymentTransaction> charge = swiped(990);
    ASSERT_TRUE(charge);
    Error error;
    ASSERT_TRUE(handler->sale(*charge, config, &error)) << error.localizedDescription();
    EXPECT_EQ(invoicesSent(), c.invoicesSent);
    EXPECT_EQ(charge->transactionId(), c.invoicesSent.back());
    EXPECT_EQ(gateway.kept().size(), 3u) << "charged once";
    EXPECT_TRUE(saved()->fetchAll(CardAttempts::kEntity).empty()) << "a request left without an answer";

    // The server never got the order of the lost charge: the close reads the gateway's list and
    // takes that charge as the terminal's.
    const size_t listsRead = gateway.requestCount("TrxDetail");
    EXPECT_TRUE(handler->closeBatch(config, {first, *charge->transactionId()}, &error)) << error.localizedDescription();
    EXPECT_GT(gateway.requestCount("TrxDetail"), listsRead);
    EXPECT_EQ(gateway.requestCount("CaptureAll"), 1u);
    for (const gatewaysim::KeptTransaction& kept : gateway.kept()) EXPECT_TRUE(kept.settled) << kept.invoice;
    expectEveryChargeHeldOnce();
}

using UsedInvoice = gatewaysim::CardGateway::UsedInvoice;
INSTANTIATE_TEST_SUITE_P(Restart, LarchInvoiceUsedTest,
                         ::testing::Values(InvoiceUsedCase{UsedInvoice::Decline, true, {"1", "2", "3"}},
                                           InvoiceUsedCase{UsedInvoice::ApproveWithNote, true, {"1", "2", "3"}},
                                           InvoiceUsedCase{UsedInvoice::Decline, false, {"1", "2", "2", "3"}},
                                           InvoiceUsedCase{UsedInvoice::ApproveWithNote, false, {"1", "2", "2"}}),
                         [](const ::testing::TestParamInfo<InvoiceUsedCase>& c) {
                             return std::string(c.param.unclean ? "Unclean" : "Clean") +
                                    (c.param.gateway == UsedInvoice::Decline ? "Declining" : "Approving");
                         });

// A batch that holds nothing is asked about by its first charge, not where its transaction is
// made (the pay screen makes it on the window's thread), and once for the store, whichever of its
// handlers charges. A detail service that fails while the card service answers refuses no charge.
class LarchEmptyBatchTest : public LarchGateway {};

TEST_F(LarchEmptyBatchTest, AnEmptyBatchAskedAtItsOpeningIsNotAskedAgainByAnotherHandler) {
    openBatch();
    LarchHandler charging(store.context().get());
    Error error;
    std::shared_ptr<PaymentTransaction> t = charging.newTransaction(config, &error);
    ASSERT_TRUE(t) << error.localizedDescription();
    EXPECT_EQ(t->transactionId(), "1");
    EXPECT_TRUE(requestsSinceOpening().empty());
}

class LarchDetailFailureTest : public LarchGateway, public ::testing::WithParamInterface<gatewaysim::Answer> {};

TEST_P(LarchDetailFailureTest, TheFirstChargeOfAnEmptyBatchAsksAndGoesOnWhenOnlyTheDetailServiceFails) {
    gateway.script("TrxDetail", GetParam()); // the opening's question
    openBatch();
    std::shared_ptr<PaymentTransaction> t = swiped(990);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->transactionId()) << "numbered before the gateway was asked";
    EXPECT_TRUE(requestsSinceOpening().empty()) << "asked where the transaction was made";

    gateway.script("TrxDetail", GetParam());
    Error error;
    ASSERT_TRUE(handler->sale(*t, config, &error)) << error.localizedDescription();
    EXPECT_EQ(t->transactionId(), "1");
    EXPECT_EQ(countSinceOpening("TrxDetail"), 1u);
    EXPECT_EQ(countSinceOpening("Sale"), 1u);
    // Holding a charge, the batch numbers the next at once.
    std::shared_ptr<PaymentTransaction> next = swiped(500);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->transactionId(), "2");
    EXPECT_EQ(countSinceOpening("TrxDetail"), 1u);
}

std::string answerName(const ::testing::TestParamInfo<gatewaysim::Answer>& answer) {
    switch (answer.param) {
    case gatewaysim::Answer::ErrorPage: return "ErrorPage";
    case gatewaysim::Answer::RefuseConnection: return "RefusedConnection";
    default: return "QueryRefused";
    }
}

INSTANTIATE_TEST_SUITE_P(Failing, LarchDetailFailureTest,
                         ::testing::Values(gatewaysim::Answer::ErrorPage, gatewaysim::Answer::RefuseConnection,
                                           gatewaysim::Answer::DeclineMessage),
                         answerName);

} // namespace
} // namespace tavlo::test
