// The store checked at start: a store with damaged pages or a damaged header is set aside (never
// deleted) and a fresh store keeps what SQLite can still read of the terminal's own work (unsent
// queue rows, the open card batch with the host's numbering, card requests without an answer,
// the open day); a card batch that cannot be read is noted for the card handler. A sound store
// that cannot be written now (a full disk, a read-only folder) is kept as it is; a sound store
// and a missing one are left alone.
#include "core/session/LocalStoreModel.h"
#include "core/session/StoreCheck.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "support/SmallDisk.h"
#include "support/StoreDamage.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {
namespace {

namespace fs = std::filesystem;

class StoreCheckTest : public ::testing::Test {
protected:
    // A store with three queue rows (one sent), the card host's records (a settled batch and the
    // open one, their transactions, a request without an answer), a closed and an open day and,
    // after them, enough recipes to fill pages of their own at the end of the file. Closed, so
    // that its log is in the file.
    void makeStore() {
        Error error;
        std::shared_ptr<ObjectStore> store = ObjectStore::open(LocalStoreModel::build(), path, &error);
        ASSERT_TRUE(store) << error.localizedDescription();
        ObjectContext context(store);
        for (const char* id : {"O-1", "O-2", "O-3"}) {
            ManagedObjectPtr row = context.insert("OrderQueue");
            row->setValue("remoteId", std::string(id));
            row->setValue("type", std::string("order"));
            row->setValue("request", std::string("<customerOrder id=\"") + id + "\"/>");
            row->setValue("created", Date(1'700'000'000.0));
            if (std::string(id) == "O-3") row->setValue("sentDate", Date(1'700'000'100.0));
        }
        ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
        addCardRecords(context);
        for (const auto& [id, closed] : {std::pair("D-1", true), std::pair("D-2", false)}) {
            ManagedObjectPtr day = context.insert("StoreBatch");
            day->setValue("remoteId", std::string(id));
            day->setValue("openedOn", Date(closed ? 1'699'900'000.0 : 1'700'000'000.0));
            if (closed) day->setValue("closedOn", Date(1'699'950'000.0));
        }
        ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
        for (int i = 0; i < 2000; ++i) {
            ManagedObjectPtr recipe = context.insert("Recipe");
            recipe->setValue("recipeId", "R-" + std::to_string(i) + std::string(80, 'r'));
        }
        ASSERT_TRUE(context.save(&error)) << error.localizedDescription();
    }
    // Batch 2 settled with invoice 10; batch 3 open with invoices 15 and 16 (voided); invoice 17
    // sent without an answer; the host's numbers at 3 and 17.
    static void addCardRecords(ObjectContext& context) {
        ManagedObjectPtr host = context.insert("Host");
        host->setValue("name", std::string("LARCH"));
        host->setValue("merchantId", std::string("merchant1"));
        host->setValue("terminalId", std::string("42"));
        host->setValue("lastBatchId", 3);
        host->setValue("lastTransactionId", 17);
        auto batch = [&](int32_t number, bool settled) {
            ManagedObjectPtr row = context.insert("Batch");
            row->setValue("batchId", number);
            row->setValue("created", Date(1'700'000'000.0));
            if (settled) row->setValue("settled", Date(1'699'950'000.0));
            row->setToOne("host", host);
            return row;
        };
        auto transaction = [&](const ManagedObjectPtr& owner, int32_t invoice, bool voided) {
            ManagedObjectPtr row = context.insert("Transaction");
            row->setValue("transactionId", invoice);
            row->setValue("subTotal", 1000 + invoice);
            row->setValue("approval", "A" + std::to_string(invoice));
            if (voided) row->setValue("voided", Date(1'700'000'300.0));
            row->setToOne("batch", owner);
            for (const auto& [name, value] :
                 {std::pair<std::string, std::string>("PNRef", "P" + std::to_string(invoice)),
                  {"InvNum", std::to_string(invoice)}}) {
                ManagedObjectPtr field = context.insert("TransactionField");
                field->setValue("name", name);
                field->setValue("value", value);
                field->setToOne("transaction", row);
            }
        };
        transaction(batch(2, true), 10, false);
        ManagedObjectPtr open = batch(3, false);
        transaction(open, 15, false);
        transaction(open, 16, true);
        ManagedObjectPtr attempt = context.insert("CardAttempt");
        attempt->setValue("invoice", 17);
        attempt->setValue("kind", std::string("Sale"));
        attempt->setValue("orderId", std::string("O-9"));
        attempt->setValue("amount", 1250);
        attempt->setValue("batchId", 3);
        attempt->setValue("hostName", std::string("LARCH"));
        attempt->setValue("merchantId", std::string("merchant1"));
        attempt->setValue("terminalId", std::string("42"));
        attempt->setValue("created", Date(1'700'000'200.0));
    }
    // Writes `bytes` of garbage at `offset` (from the end when negative).
    void damage(std::streamoff offset, size_t bytes) { test::damageBytes(path, offset, bytes); }
    fs::path setAsideFile() const {
        for (const auto& entry : fs::directory_iterator(path.parent_path()))
            if (const std::string name = entry.path().filename().string();
                name.starts_with("TavloMobile.sqlite.broken-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
                return entry.path();
        return {};
    }
    // The unsent queue rows of the store now at `path`, by remote id and request.
    std::vector<std::string> queue() {
        std::shared_ptr<ObjectStore> store = ObjectStore::open(LocalStoreModel::build(), path, nullptr);
        if (!store) return {"no store"};
        ObjectContext context(store);
        std::vector<std::string> rows;
        for (const ManagedObjectPtr& row : context.fetch(FetchRequest("OrderQueue", std::nullopt, {{"remoteId"}})))
            rows.push_back(row->text("remoteId").value_or("") + " " + row->text("request").value_or(""));
        return rows;
    }

    // The card records and days of the store now at `path`, one line each.
    std::vector<std::string> carried() {
        std::shared_ptr<ObjectStore> store = ObjectStore::open(LocalStoreModel::build(), path, nullptr);
        if (!store) return {"no store"};
        ObjectContext context(store);
        std::vector<std::string> lines;
        for (const ManagedObjectPtr& host : context.fetch(FetchRequest("Host")))
            lines.push_back("host " + host->text("name").value_or("") + " " + host->text("merchantId").value_or("") +
                            " " + host->text("terminalId").value_or("") + " batch " +
                            std::to_string(host->int32("lastBatchId")) + " invoice " +
                            std::to_string(host->int32("lastTransactionId")));
        for (const ManagedObjectPtr& batch : context.fetch(FetchRequest("Batch", std::nullopt, {{"batchId"}}))) {
            ManagedObjectPtr host = batch->toOne("host");
            lines.push_back("batch " + std::to_string(batch->int32("batchId")) +
                            (batch->isNil("settled") ? " open" : " settled") + " of " +
                            (host ? host->text("name").value_or("") : "no host"));
        }
        for (const ManagedObjectPtr& row :
             context.fetch(FetchRequest("Transaction", std::nullopt, {{"transactionId"}}))) {
            ManagedObjectPtr batch = row->toOne("batch");
            std::string line = "transaction " + std::to_string(row->int32("transactionId")) + " in " +
                               (batch ? std::to_string(batch->int32("batchId")) : "none") + " " +
                               std::to_string(row->int32("subTotal")) + " " + row->text("approval").value_or("") +
                               (row->isNil("voided") ? "" : " voided");
            std::vector<std::string> fields;
            for (const ManagedObjectPtr& field : row->toMany("transactionFields"))
                fields.push_back(field->text("name").value_or("") + "=" + field->text("value").value_or(""));
            std::sort(fields.begin(), fields.end());
            for (const std::string& field : fields) line += " " + field;
            lines.push_back(line);
        }
        for (const ManagedObjectPtr& attempt : context.fetch(FetchRequest("CardAttempt")))
            lines.push_back("attempt " + attempt->text("kind").value_or("") + " " +
                            std::to_string(attempt->int32("invoice")) + " of " + attempt->text("orderId").value_or("") +
                            " " + std::to_string(attempt->int32("amount")) + " in " +
                            std::to_string(attempt->int32("batchId")));
        for (const ManagedObjectPtr& day : context.fetch(FetchRequest("StoreBatch", std::nullopt, {{"remoteId"}})))
            lines.push_back("day " + day->text("remoteId").value_or("") +
                            (day->isNil("closedOn") ? " open" : " closed"));
        return lines;
    }
    bool hasSetAsideFile() const { return !setAsideFile().empty(); }
    test::TempHome home;
    fs::path path = home.path() / "TavloMobile.sqlite";
};

TEST_F(StoreCheckTest, ASoundStoreAndAMissingOneAreLeftAlone) {
    StoreCheck::Result missing = StoreCheck::run(path, LocalStoreModel::build());
    EXPECT_TRUE(missing.healthy);
    EXPECT_FALSE(fs::exists(path));

    makeStore();
    StoreCheck::Result sound = StoreCheck::run(path, LocalStoreModel::build());
    EXPECT_TRUE(sound.healthy) << sound.problem;
    EXPECT_EQ(StoreCheck::message(sound), "");
    EXPECT_EQ(queue().size(), 3u);
}

TEST_F(StoreCheckTest, DamagedPagesAreSetAsideAndTheUnsentQueueRowsTakenBack) {
    makeStore();
    const auto size = fs::file_size(path);
    damage(-8192, 4096); // a page of recipes near the end

    StoreCheck::Result result = StoreCheck::run(path, LocalStoreModel::build());
    EXPECT_FALSE(result.healthy);
    EXPECT_FALSE(result.problem.empty());
    ASSERT_TRUE(result.setAside);
    EXPECT_EQ(*result.setAside, setAsideFile());
    EXPECT_EQ(fs::file_size(*result.setAside), size) << "set aside whole, not mended";
    EXPECT_EQ(result.ordersTakenBack, 2);
    EXPECT_EQ(queue(),
              (std::vector<std::string>{"O-1 <customerOrder id=\"O-1\"/>", "O-2 <customerOrder id=\"O-2\"/>"}));
    const std::string message = StoreCheck::message(result);
    EXPECT_NE(message.find("It was set aside as " + result.setAside->string()), std::string::npos) << message;
    EXPECT_NE(message.find("Unsent orders taken back: 2."), std::string::npos) << message;
    EXPECT_NE(message.find("loaded afresh from the store server"), std::string::npos) << message;

    // The card host's numbering, its open batch, the request without an answer and the open day
    // came along; the settled batch and the closed day stayed behind.
    EXPECT_EQ(carried(),
              (std::vector<std::string>{"host LARCH merchant1 42 batch 3 invoice 17", "batch 3 open of LARCH",
                                        "transaction 15 in 3 1015 A15 InvNum=15 PNRef=P15",
                                        "transaction 16 in 3 1016 A16 voided InvNum=16 PNRef=P16",
                                        "attempt Sale 17 of O-9 1250 in 3", "day D-2 open"}));
    EXPECT_EQ(result.cardTransactionsTakenBack, 2);
    EXPECT_EQ(result.cardRequestsTakenBack, 1);
    EXPECT_TRUE(result.openDayTakenBack);
    EXPECT_FALSE(result.cardBatchLost);
    EXPECT_FALSE(UserDefaults::standardUserDefaults().stringForKey(StoreCheck::kCardBatchLostKey));
    EXPECT_NE(message.find("Card payments of the open batch taken back: 2; card requests without an answer: 1."),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("The open business day was taken back."), std::string::npos) << message;
    EXPECT_EQ(message.find("card gateway"), std::string::npos) << message;

    // The fresh store passes at the next start.
    EXPECT_TRUE(StoreCheck::run(path, LocalStoreModel::build()).healthy);
}

TEST_F(StoreCheckTest, ADamagedHeaderIsSetAsideAndSaysNothingCouldBeRead) {
    makeStore();
    damage(0, 16);
    StoreCheck::Result result = StoreCheck::run(path, LocalStoreModel::build());
    EXPECT_FALSE(result.healthy);
    EXPECT_EQ(result.problem, "file is not a database");
    ASSERT_TRUE(result.setAside);
    EXPECT_TRUE(fs::exists(*result.setAside));
    EXPECT_EQ(result.ordersTakenBack, 0);
    EXPECT_FALSE(result.takeBackFailure.empty());
    EXPECT_NE(StoreCheck::message(result).find("Not all could be read"), std::string::npos);
    // Whatever card batch it held is the card gateway's to tell.
    EXPECT_TRUE(result.cardBatchLost);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(StoreCheck::kCardBatchLostKey),
              result.setAside->filename().string());
    EXPECT_NE(
        StoreCheck::message(result).find("The card batch is taken again from the card gateway at the next sign-in."),
        std::string::npos);
}

TEST_F(StoreCheckTest, AnOpenBatchThatCannotBeReadIsNotedForItsGateway) {
    makeStore();
    ASSERT_TRUE(test::damageTable(path, "Batch"));
    StoreCheck::Result result = StoreCheck::run(path, LocalStoreModel::build());
    EXPECT_TRUE(result.damaged);
    ASSERT_TRUE(result.setAside);
    // What could be read came along: the batch's transactions have no batch to go into.
    EXPECT_EQ(result.ordersTakenBack, 2);
    EXPECT_EQ(carried(), (std::vector<std::string>{"host LARCH merchant1 42 batch 3 invoice 17",
                                                   "attempt Sale 17 of O-9 1250 in 3", "day D-2 open"}));
    EXPECT_EQ(result.cardTransactionsTakenBack, 0);
    EXPECT_TRUE(result.cardBatchLost);
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(StoreCheck::kCardBatchLostKey),
              result.setAside->filename().string());
    const std::string message = StoreCheck::message(result);
    EXPECT_NE(message.find("Not all could be read (database disk image is malformed)."), std::string::npos) << message;
    EXPECT_NE(message.find("The card batch is taken again from the card gateway at the next sign-in."),
              std::string::npos)
        << message;
}

class StoreKeptTest : public StoreCheckTest {
protected:
    // Every card record and day the store was made with.
    static std::vector<std::string> everything() {
        return {"host LARCH merchant1 42 batch 3 invoice 17",
                "batch 2 settled of LARCH",
                "batch 3 open of LARCH",
                "transaction 10 in 2 1010 A10 InvNum=10 PNRef=P10",
                "transaction 15 in 3 1015 A15 InvNum=15 PNRef=P15",
                "transaction 16 in 3 1016 A16 voided InvNum=16 PNRef=P16",
                "attempt Sale 17 of O-9 1250 in 3",
                "day D-1 closed",
                "day D-2 open"};
    }
    // The check keeps the store as it is and says so; once `mend` took the cause away, the store
    // passes with all it held.
    void expectKept(const std::string& problem, const std::function<void()>& mend) {
        StoreCheck::Result result = StoreCheck::run(path, LocalStoreModel::build());
        EXPECT_FALSE(result.healthy);
        EXPECT_FALSE(result.damaged);
        EXPECT_FALSE(result.usable());
        EXPECT_EQ(result.problem, problem);
        EXPECT_FALSE(result.setAside);
        EXPECT_FALSE(hasSetAsideFile());
        EXPECT_FALSE(result.cardBatchLost);
        EXPECT_EQ(StoreCheck::title(result), "Store cannot be written");
        EXPECT_EQ(StoreCheck::message(result),
                  "This terminal's store cannot be written (" + problem +
                      "). It is kept as it is, with all it holds: free space on the disk (or make the data folder "
                      "writable, or close the other program using it), then start the terminal again.");
        mend();
        StoreCheck::Result again = StoreCheck::run(path, LocalStoreModel::build());
        EXPECT_TRUE(again.healthy) << again.problem;
        EXPECT_EQ(queue().size(), 3u);
        EXPECT_EQ(carried(), everything());
    }
};

TEST_F(StoreKeptTest, OnAFullDisk) {
    // A terminal that stopped cleanly left only the store; one that was killed (here: one still
    // running) left its log and shared-memory files beside it, and SQLite finds the disk full when
    // it writes rather than when it reads.
    for (const bool filesLeft : {false, true}) {
        SCOPED_TRACE(filesLeft ? "files left" : "stopped cleanly");
        const fs::path disk = home.path() / (filesLeft ? "killed" : "stopped");
        test::NamespaceRun run = test::runOnSmallDisk(disk, 4 << 20, [&] {
            path = disk / "TavloMobile.sqlite";
            makeStore();
            sqlite3* running = nullptr;
            if (filesLeft) {
                ASSERT_EQ(sqlite3_open_v2(path.c_str(), &running, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
                ASSERT_EQ(sqlite3_exec(running, "SELECT count(*) FROM OrderQueue", nullptr, nullptr, nullptr),
                          SQLITE_OK);
            }
            test::fillDisk(disk);
            expectKept(filesLeft ? "database or disk is full" : "disk I/O error", [&] {
                sqlite3_close(running);
                fs::remove(disk / "filler");
            });
        });
        if (!run.unavailable.empty()) GTEST_SKIP() << "no file system of its own: " << run.unavailable;
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(StoreKeptTest, InAReadOnlyFolder) {
    const fs::path disk = home.path() / "small";
    test::NamespaceRun run = test::runOnSmallDisk(disk, 4 << 20, [&] {
        path = disk / "TavloMobile.sqlite";
        makeStore();
        ASSERT_EQ(test::setDiskReadOnly(disk, true), "");
        expectKept("unable to open database file", [&] { ASSERT_EQ(test::setDiskReadOnly(disk, false), ""); });
    });
    if (!run.unavailable.empty()) GTEST_SKIP() << "no file system of its own: " << run.unavailable;
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(StoreKeptTest, WhenItsLogCannotBeMade) {
    makeStore();
    const fs::path log = path.string() + "-wal";
    fs::create_directory(log);
    expectKept("unable to open database file", [&] { fs::remove(log); });
}

TEST_F(StoreKeptTest, WhileAnotherProgramWritesIt) {
    makeStore();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    expectKept("database is locked", [&] {
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
}

} // namespace
} // namespace tavlo
