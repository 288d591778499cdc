#include "StoreTestModel.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/store/SqlConnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace tavlo::test {
namespace {

// A context holding one write of the file: what it flushes is in the file for itself, for no one
// else until the save, and all of it or nothing stays.
class HeldWriteTest : public StoreTest {
protected:
    // Terminals "kept0" and "kept1", the second with a parameter, saved before each test.
    void SetUp() override {
        StoreTest::SetUp();
        auto c = newContext();
        for (const char* id : {"kept0", "kept1"}) c->insert("Terminal")->setValue("terminalId", id);
        auto param = c->insert("TerminalParam");
        param->setValue("name", "TS_UID");
        param->setToOne("terminal", c->fetchFirst("Terminal", "terminalId == %@", "kept1"));
        ASSERT_TRUE(c->save());
    }
    // The terminal ids another context reads from the file.
    std::set<std::string> storedIds() {
        std::set<std::string> ids;
        for (const auto& t : newContext()->fetchAll("Terminal")) ids.insert(t->text("terminalId").value_or("(nil)"));
        return ids;
    }
    // The file's indexes (name: definition) and its own check, as another connection reads them.
    static std::map<std::string, std::string> storedIndexes(std::string* check = nullptr) {
        std::map<std::string, std::string> indexes;
        sqlite3* db = nullptr;
        sqlite3_open_v2(ObjectStore::defaultPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &s,
                           nullptr);
        while (sqlite3_step(s) == SQLITE_ROW)
            indexes[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        sqlite3_finalize(s);
        if (check) {
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr);
            if (sqlite3_step(s) == SQLITE_ROW) *check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return indexes;
    }
    // A terminal's version in the file, as another connection reads it (-1 for none).
    static int64_t storedVersion(int64_t pk) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(ObjectStore::defaultPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT Z_OPT FROM Terminal WHERE Z_PK = ?", -1, &s, nullptr);
        sqlite3_bind_int64(s, 1, pk);
        const int64_t version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return version;
    }
    // Keeps each save's notification in `saves`, merged into `reader` first when there is one.
    static ScopedObserver recordSaves(std::vector<ObjectContextChanges>& saves, ObjectContext* reader = nullptr) {
        return ScopedObserver(ObjectContext::kDidSaveNotification, nullptr, [&saves, reader](const Notification& n) {
            saves.push_back(std::any_cast<ObjectContextChanges>(n.object));
            if (reader) reader->mergeChanges(n);
        });
    }
    // Terminals t0.. saved, by id.
    std::map<std::string, int64_t> savedTerminals(int n) {
        auto c = newContext();
        insertTerminals(*c, "t", n);
        EXPECT_TRUE(c->save());
        std::map<std::string, int64_t> keys;
        for (const auto& t : newContext()->fetchAll("Terminal"))
            keys[t->text("terminalId").value_or("")] = t->objectID().primaryKey();
        return keys;
    }
    static void insertTerminals(ObjectContext& c, const std::string& prefix, int n) {
        for (int i = 0; i < n; ++i) {
            auto t = c.insert("Terminal");
            t->setValue("terminalId", prefix + std::to_string(i));
            t->setValue("name", "Till " + std::to_string(i));
        }
    }
};

TEST_F(HeldWriteTest, FlushedRowsAreReadBackInsideTheWriteAndShownToOthersOnlyByTheCommit) {
    auto c = newContext();
    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved = recordSaves(saves);
    ASSERT_TRUE(c->beginWrite());
    insertTerminals(*c, "new", 500);
    auto kept1 = c->fetchFirst("Terminal", "terminalId == %@", "kept1");
    kept1->setValue("name", "Renamed");
    c->deleteObject(c->fetchFirst("Terminal", "terminalId == %@", "kept0"));
    const ObjectID renamed = kept1->objectID();
    kept1.reset();

    ASSERT_TRUE(c->flush());
    EXPECT_EQ(c->changedCount(), 0u);
    EXPECT_TRUE(saves.empty());
    // The flushed rows are let go: read again from the write, as flushed.
    auto again = c->objectWithID(renamed);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text("name"), "Renamed");
    EXPECT_FALSE(again->hasChanges());
    EXPECT_EQ(again->toMany("terminalParams").size(), 1u); // the cascade's rows are untouched
    EXPECT_EQ(c->count(FetchRequest("Terminal")), 501u);
    EXPECT_EQ(c->fetchFirst("Terminal", "terminalId == %@", "new7")->text("name"), "Till 7");
    // A flushed row changed again is written again.
    again->setValue("name", "Renamed twice");
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1"}));

    insertTerminals(*c, "late", 3);
    ASSERT_TRUE(c->save());
    EXPECT_FALSE(c->isWriting());
    std::set<std::string> expected{"kept1", "late0", "late1", "late2"};
    for (int i = 0; i < 500; ++i) expected.insert("new" + std::to_string(i));
    EXPECT_EQ(storedIds(), expected);
    EXPECT_EQ(newContext()->objectWithID(renamed)->text("name"), "Renamed twice");
    // One notification for the whole write, listing the rows of every flush.
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].inserted.size(), 503u);
    EXPECT_EQ(saves[0].deleted.size(), 1u);
}

TEST_F(HeldWriteTest, RollbackAfterFlushesLeavesTheFileAsItWasAndTheContextEmpty) {
    auto c = newContext();
    ASSERT_TRUE(c->beginWrite());
    insertTerminals(*c, "new", 200);
    auto kept0 = c->fetchFirst("Terminal", "terminalId == %@", "kept0");
    c->deleteAll("TerminalParam");
    ASSERT_TRUE(c->flush());
    insertTerminals(*c, "more", 10);
    ASSERT_TRUE(c->flush());
    c->rollback();
    EXPECT_FALSE(c->isWriting());
    EXPECT_FALSE(kept0->managedObjectContext()); // let go: its stored state may have been the write's
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1"}));
    EXPECT_EQ(newContext()->count(FetchRequest("TerminalParam")), 1u);
    // The context serves again.
    EXPECT_EQ(c->count(FetchRequest("Terminal")), 2u);
    insertTerminals(*c, "after", 1);
    ASSERT_TRUE(c->save());
    EXPECT_EQ(storedIds(), (std::set<std::string>{"after0", "kept0", "kept1"}));
}

TEST_F(HeldWriteTest, AContextThatGoesInsideAWriteUndoesIt) {
    {
        auto c = newContext();
        ASSERT_TRUE(c->beginWrite());
        insertTerminals(*c, "new", 50);
        ASSERT_TRUE(c->flush());
    }
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1"}));
    auto other = newContext();
    insertTerminals(*other, "other", 1);
    EXPECT_TRUE(other->save()); // the file is free again
}

// Keys freed by deleteAll serve the inserts after a flush as before it: a store emptied and filled
// again in one write keeps its keys. Whether they run without a gap, from 1 or from further on
// (freed as one run), or have gaps (freed one by one), every row goes and a read object of the
// table is deleted; emptied again after a flush, the table's new row gives its key back beside
// those still free, and the next rows take them smallest first.
struct DeletedBefore {
    const char* name;
    bool (*deleted)(int i); // of the table's rows, in key order
};
class KeysFreedByDeleteAllTest : public HeldWriteTest, public ::testing::WithParamInterface<DeletedBefore> {};

TEST_P(KeysFreedByDeleteAllTest, ServeInsertsAfterAFlush) {
    auto c = newContext();
    insertTerminals(*c, "t", 20);
    ASSERT_TRUE(c->save());
    std::vector<ManagedObjectPtr> stored = c->fetchAll("Terminal");
    std::sort(stored.begin(), stored.end(),
              [](const auto& a, const auto& b) { return a->objectID().primaryKey() < b->objectID().primaryKey(); });
    for (size_t i = 0; i < stored.size(); ++i)
        if (GetParam().deleted(static_cast<int>(i))) c->deleteObject(stored[i]);
    ASSERT_TRUE(c->save());
    std::set<int64_t> before;
    for (const auto& t : newContext()->fetchAll("Terminal")) before.insert(t->objectID().primaryKey());

    auto reload = newContext();
    auto read = reload->fetchFirst("Terminal", "terminalId == %@", "t18");
    ASSERT_TRUE(read);
    ASSERT_TRUE(reload->beginWrite());
    reload->deleteAll("Terminal");
    EXPECT_TRUE(read->isDeleted());
    EXPECT_EQ(reload->count(FetchRequest("Terminal")), 0u);
    reload->insert("Terminal")->setValue("terminalId", "first");
    ASSERT_TRUE(reload->flush());
    reload->deleteAll("Terminal");
    insertTerminals(*reload, "t", static_cast<int>(before.size()) - 1);
    ASSERT_TRUE(reload->save());
    std::set<int64_t> after;
    for (const auto& t : newContext()->fetchAll("Terminal")) after.insert(t->objectID().primaryKey());
    before.erase(std::prev(before.end())); // the largest key is left free
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysFreedByDeleteAllTest,
                         ::testing::Values(DeletedBefore{"Unbroken", [](int) { return false; }},
                                           DeletedBefore{"UnbrokenPastTheFirst", [](int i) { return i < 5; }},
                                           DeletedBefore{"WithGaps", [](int i) { return i % 3 == 1; }}),
                         [](const auto& param) { return std::string(param.param.name); });

// A table deleteAll empties inside a held write holds only what the write puts there, past the
// flush that deletes its rows and up to the write's end, whether it commits or rolls back.
TEST_F(HeldWriteTest, ATableEmptiedByAWriteIsToldSoUntilTheWriteEnds) {
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const EntityDescription& param = c->model().requireEntity("TerminalParam");
    for (bool commit : {true, false}) {
        ASSERT_TRUE(c->beginWrite());
        EXPECT_FALSE(c->isEmptied(terminal));
        c->deleteAll("Terminal");
        EXPECT_TRUE(c->isEmptied(terminal));
        EXPECT_FALSE(c->isEmptied(param)); // only the table deleteAll itself empties
        insertTerminals(*c, "new", 3);
        ASSERT_TRUE(c->flush());
        EXPECT_TRUE(c->isEmptied(terminal));
        insertTerminals(*c, "later", 2);
        ASSERT_TRUE(c->flush());
        EXPECT_TRUE(c->isEmptied(terminal));
        if (commit) ASSERT_TRUE(c->save());
        else c->rollback();
        EXPECT_FALSE(c->isEmptied(terminal));
    }
    EXPECT_EQ(storedIds().size(), 5u);
}

// A table a held write empties is named once in the save's notification, not row by row; a
// context that merges it lets go of its objects of the table, read or changed, and of no other.
TEST_F(HeldWriteTest, ATableEmptiedWholeIsNamedOnceAndMergedAsEveryRowGone) {
    auto main = newContext();
    auto kept0 = main->fetchFirst("Terminal", "terminalId == %@", "kept0");
    auto kept1 = main->fetchFirst("Terminal", "terminalId == %@", "kept1");
    kept1->setValue("name", "Unsaved");
    auto param = main->fetchFirst("TerminalParam", "name == %@", "TS_UID");
    ASSERT_TRUE(kept0 && kept1 && param);
    auto unsaved = main->insert("Terminal");
    unsaved->setValue("terminalId", "unsaved");

    auto reload = newContext();
    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved(ObjectContext::kDidSaveNotification, reload.get(), [&](const Notification& n) {
        saves.push_back(std::any_cast<ObjectContextChanges>(n.object));
        main->mergeChanges(n);
    });
    ASSERT_TRUE(reload->beginWrite());
    reload->deleteAll("Terminal"); // its parameter goes with it, by the cascade
    insertTerminals(*reload, "new", 3);
    ASSERT_TRUE(reload->save());

    ASSERT_EQ(saves.size(), 1u);
    const EntityDescription* terminal = main->model().entityNamed("Terminal");
    EXPECT_EQ(saves[0].emptied, std::vector<const EntityDescription*>{terminal});
    EXPECT_EQ(saves[0].inserted.size(), 3u);
    EXPECT_TRUE(std::none_of(saves[0].deleted.begin(), saves[0].deleted.end(),
                             [&](const ObjectID& id) { return id.entity() == terminal; }));
    for (const ManagedObjectPtr& gone : {kept0, kept1, param}) {
        EXPECT_TRUE(gone->isDeleted()) << gone->entity().name();
        EXPECT_FALSE(gone->managedObjectContext());
    }
    EXPECT_FALSE(unsaved->isDeleted()) << "a row the file never held stays";
    EXPECT_EQ(main->changedCount(), 1u);
    ASSERT_TRUE(main->save());
    EXPECT_EQ(newContext()->count(FetchRequest("Terminal")), 4u);
}

TEST_F(HeldWriteTest, AFailedFlushUndoesTheWriteAndEverySaveFailsUntilRollback) {
    reopenSmall();

    auto c = newContext();
    int saves = 0;
    ScopedObserver saved(ObjectContext::kDidSaveNotification, nullptr, [&](const Notification&) { ++saves; });
    ASSERT_TRUE(c->beginWrite());
    insertTerminals(*c, "small", 10);
    ASSERT_TRUE(c->flush());
    for (int i = 0; i < 400; ++i) {
        auto t = c->insert("Terminal");
        t->setValue("terminalId", "big" + std::to_string(i));
        t->setValue("networkName", std::string(2000, 'x'));
    }
    Error flushError;
    EXPECT_FALSE(c->flush(&flushError));
    EXPECT_EQ(flushError.code(), kStoreFull) << flushError.localizedDescription();
    EXPECT_FALSE(c->isWriting());
    // The rows read on after the failure are refused with it: nothing of the write is kept.
    insertTerminals(*c, "after", 2);
    Error saveError;
    EXPECT_FALSE(c->save(&saveError));
    EXPECT_EQ(saveError.code(), kStoreFull);
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1"}));

    c->rollback();
    insertTerminals(*c, "mended", 1);
    ASSERT_TRUE(c->save());
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1", "mended0"}));
}

// A table filled anew in a write has its indexes built whole before the commit: the file ends with
// the same indexes, each holding every row, and an undone write leaves them as they were. A table
// finished early (its rows held until the save, or written at each flush) is indexed by the next
// flush, after its held rows; rows after that go into those indexes one by one.
TEST_F(HeldWriteTest, IndexesDeferredByAWriteAreBuiltBeforeItsCommitOrLeftAsTheyWere) {
    const std::map<std::string, std::string> before = storedIndexes();
    ASSERT_TRUE(before.count("Z_Terminal_terminalId"));
    ASSERT_TRUE(before.count("Z_Terminal_area"));                           // its link's: deferred too
    ASSERT_TRUE(before.count("Z_TerminalParam_terminal"));                  // another table's: kept row by row
    EXPECT_THROW(newContext()->deferIndexes("Terminal"), std::logic_error); // outside a held write

    enum class Finished { AtTheSave, HeldRowsEarly, FlushedRowsEarly };
    for (Finished finished : {Finished::AtTheSave, Finished::HeldRowsEarly, Finished::FlushedRowsEarly})
        for (bool undo : {true, false}) {
            const bool held = finished == Finished::HeldRowsEarly;
            SCOPED_TRACE(std::string(finished == Finished::AtTheSave ? ""
                                     : held                          ? "held, finished early, "
                                                                     : "flushed, finished early, ") +
                         (undo ? "undone" : "saved"));
            const std::set<std::string> idsBefore = storedIds();
            auto c = newContext();
            const EntityDescription& terminal = c->model().requireEntity("Terminal");
            ASSERT_TRUE(c->beginWrite());
            c->deleteAll("Terminal");
            if (held) c->holdInserts("Terminal");
            c->deferIndexes("Terminal");
            c->deferIndexes("Terminal"); // again: nothing more to defer
            insertTerminals(*c, "t", 300);
            const std::vector<ObjectContext::HeldValue> id{{terminal.attributeNamed("terminalId"), Value("p")}};
            const ObjectID packed = held ? c->insertHeld(terminal, id, {}) : ObjectID();
            ASSERT_TRUE(c->flush());
            if (held) { EXPECT_TRUE(c->isHeld(terminal, packed.primaryKey())); }
            if (finished != Finished::AtTheSave) {
                EXPECT_TRUE(c->finishHeldInserts("Terminal"));
                EXPECT_FALSE(c->finishHeldInserts("Terminal")); // nothing more waits for the save
                ASSERT_TRUE(c->flush());
                EXPECT_FALSE(c->isHeld(terminal, packed.primaryKey()));
            }
            insertTerminals(*c, "u", 5);
            // Inside the write the rows are found by their ids all the same; others see the file as it was.
            auto found = c->fetchFirst("Terminal", "terminalId == %@", "t299");
            ASSERT_TRUE(found);
            EXPECT_EQ(found->text("name"), "Till 299");
            EXPECT_EQ(storedIndexes(), before);
            if (undo) {
                c->rollback();
                EXPECT_EQ(storedIds(), idsBefore);
            } else {
                ASSERT_TRUE(c->save());
                EXPECT_EQ(storedIds().size(), held ? 306u : 305u);
            }
            std::string check;
            EXPECT_EQ(storedIndexes(&check), before);
            EXPECT_EQ(check, "ok");
        }
    auto reader = newContext();
    EXPECT_TRUE(reader->fetchFirst("Terminal", "terminalId == %@", "u4"));
    EXPECT_FALSE(reader->fetchFirst("Terminal", "terminalId == %@", "kept0"));
}

// Pages a write frees only to fill them again are let go as they stand while the guard lives, and
// the connection overwrites deleted rows afterwards as it did before.
TEST_F(HeldWriteTest, FreedPagesAreLeftAsTheyStandOnlyWhileTheGuardLives) {
    Error error;
    std::unique_ptr<SqlConnection> c = SqlConnection::open(ObjectStore::defaultPath(), 0, &error);
    ASSERT_TRUE(c) << error.localizedDescription();
    auto setting = [&] { return c->integerPragma("secure_delete").value_or(-1); };
    struct Case {
        const char* before;
        int64_t after, inside;
    };
    for (const Case& k : {Case{"ON", 1, 2}, Case{"OFF", 0, 0}, Case{"FAST", 2, 2}}) {
        ASSERT_TRUE(c->exec(std::string("PRAGMA secure_delete=") + k.before, nullptr));
        {
            FastSecureDelete freeing(*c);
            EXPECT_EQ(setting(), k.inside) << k.before;
        }
        EXPECT_EQ(setting(), k.after) << k.before;
    }
}

// An object a flush wrote and that is changed again is a change like any other, written by the
// next flush or the save, but not a new one: its holder keeps it, and a flush would free nothing.
// The next held write counts it anew.
TEST_F(HeldWriteTest, ObjectsAFlushWroteAndThatChangeAgainAreNotNewChanges) {
    auto c = newContext();
    ASSERT_TRUE(c->beginWrite());
    auto kept = c->fetchFirst("Terminal", "terminalId == %@", "kept0");
    kept->setValue("name", "First");
    auto added = c->insert("Terminal");
    added->setValue("terminalId", "added");
    EXPECT_EQ(c->newlyChangedCount(), 2u);
    ASSERT_TRUE(c->flush());
    EXPECT_EQ(c->newlyChangedCount(), 0u);

    kept->setValue("name", "Second");
    added->setValue("name", "Set");
    c->fetchFirst("Terminal", "terminalId == %@", "kept1")->setValue("name", "Other");
    EXPECT_EQ(c->changedCount(), 3u);
    EXPECT_EQ(c->newlyChangedCount(), 1u);
    ASSERT_TRUE(c->save());
    auto reader = newContext();
    EXPECT_EQ(reader->fetchFirst("Terminal", "terminalId == %@", "kept0")->text("name"), "Second");
    EXPECT_EQ(reader->fetchFirst("Terminal", "terminalId == %@", "added")->text("name"), "Set");
    EXPECT_EQ(reader->fetchFirst("Terminal", "terminalId == %@", "kept1")->text("name"), "Other");

    ASSERT_TRUE(c->beginWrite());
    kept->setValue("name", "Third");
    EXPECT_EQ(c->newlyChangedCount(), 1u);
    c->rollback();
}

// Work handed to run beside the connection's user is told busy until it ends, and a use of the
// connection afterwards sees what it wrote. Work handed while some runs starts after it ends, on
// the same thread beside (not the caller's), and work still running when the connection closes
// ends before the close.
TEST_F(HeldWriteTest, WorkBesideTheCallerIsBusyUntilItEnds) {
    Error error;
    std::unique_ptr<SqlConnection> c = SqlConnection::open(ObjectStore::defaultPath(), 0, &error);
    ASSERT_TRUE(c) << error.localizedDescription();
    EXPECT_FALSE(c->busyBeside());
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    SqlConnection* connection = c.get();
    c->runBeside([released, connection] {
        released.wait();
        connection->exec("UPDATE Terminal SET name = 'beside'", nullptr);
    });
    EXPECT_TRUE(c->busyBeside());
    go.set_value();
    c->awaitBeside();
    EXPECT_FALSE(c->busyBeside());
    {
        SqlStatement* named = c->statement("SELECT count(*) FROM Terminal WHERE name = 'beside'", nullptr);
        ASSERT_TRUE(named);
        StatementUse use(named);
        ASSERT_EQ(named->step(), SQLITE_ROW);
        EXPECT_EQ(named->columnInt(0), 2);
    }

    std::vector<std::pair<int, std::thread::id>> ran; // each work's number and its thread
    std::promise<void> second;
    std::shared_future<void> secondReleased = second.get_future().share();
    c->runBeside([&ran, secondReleased] {
        secondReleased.wait();
        ran.emplace_back(1, std::this_thread::get_id());
    });
    std::promise<void> last;
    std::shared_future<void> lastReleased = last.get_future().share();
    std::thread release([&second, &last] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        second.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        last.set_value(); // while the connection is closing
    });
    c->runBeside([&ran] { ran.emplace_back(2, std::this_thread::get_id()); }); // waits for the first
    bool closedAfter = false;
    c->runBeside([&closedAfter, lastReleased] {
        lastReleased.wait();
        closedAfter = true;
    });
    c.reset();
    release.join();
    EXPECT_TRUE(closedAfter);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, 1);
    EXPECT_EQ(ran[1].first, 2);
    EXPECT_EQ(ran[0].second, ran[1].second);
    EXPECT_NE(ran[0].second, std::this_thread::get_id());
}

// A commit that takes the log past the connection's mark for a checkpoint leaves the checkpoint
// to run beside the caller: its rows are in the log, and so for every reader, when it returns;
// their pages reach the file once the work beside has ended; the mark is as before. A commit
// below the mark, or one that fails, runs nothing beside.
TEST_F(HeldWriteTest, ACommitPastTheLogsMarkCheckpointsBesideTheCaller) {
    Error error;
    std::unique_ptr<SqlConnection> c = SqlConnection::open(ObjectStore::defaultPath(), 0, &error);
    ASSERT_TRUE(c) << error.localizedDescription();
    ASSERT_TRUE(c->exec("CREATE TABLE Scratch (bytes BLOB)", nullptr));
    ASSERT_TRUE(c->exec("PRAGMA wal_checkpoint(TRUNCATE)", nullptr));
    ASSERT_TRUE(c->exec("PRAGMA wal_autocheckpoint=20", nullptr));
    auto fileBytes = [] { return std::filesystem::file_size(ObjectStore::defaultPath()); };
    auto rowsForOthers = [] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(ObjectStore::defaultPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM Scratch", -1, &s, nullptr);
        const int64_t rows = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return rows;
    };
    auto write = [&](int rows) {
        return c->exec("BEGIN IMMEDIATE", nullptr) &&
               c->exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < " +
                           std::to_string(rows) + ") INSERT INTO Scratch SELECT randomblob(2000) FROM n",
                       nullptr) &&
               c->commitCheckpointingBeside(&error);
    };
    const auto empty = fileBytes();

    ASSERT_TRUE(write(2)) << error.localizedDescription();
    EXPECT_FALSE(c->busyBeside());
    EXPECT_EQ(rowsForOthers(), 2);
    EXPECT_EQ(fileBytes(), empty); // in the log only

    ASSERT_TRUE(write(100)) << error.localizedDescription();
    EXPECT_EQ(rowsForOthers(), 102);
    c->awaitBeside();
    EXPECT_GT(fileBytes(), empty + 100 * 2000);
    EXPECT_EQ(c->integerPragma("wal_autocheckpoint"), 20);

    EXPECT_FALSE(c->commitCheckpointingBeside(&error)); // no transaction
    EXPECT_FALSE(c->busyBeside());
    EXPECT_EQ(c->integerPragma("wal_autocheckpoint"), 20);
}

// A held write past the log's mark gives its connection back without waiting for its checkpoint:
// the next context to take the connection, on another thread, waits for it and reads the rows, and
// the file then holds their pages.
TEST_F(HeldWriteTest, AHeldWritesCheckpointGoesOnWhileItsConnectionIsGivenBack) {
    const auto empty = std::filesystem::file_size(ObjectStore::defaultPath());
    {
        auto c = newContext();
        ASSERT_TRUE(c->beginWrite());
        const std::string name(3000, 'x'); // some 1,500 pages in all, past the mark of 1,000
        for (int i = 0; i < 2000; ++i) {
            auto t = c->insert("Terminal");
            t->setValue("terminalId", "big" + std::to_string(i));
            t->setValue("name", name);
        }
        ASSERT_TRUE(c->save());
    }
    auto stored = std::async(std::launch::async, [&] { return storedIds().size(); });
    EXPECT_EQ(stored.get(), 2002u);
    EXPECT_GT(std::filesystem::file_size(ObjectStore::defaultPath()), empty + 2000 * 3000);
}

// A file with room for the rows but not for their index built at the end: the save fails as a
// full store, and the file keeps its rows and indexes as before the write.
TEST_F(HeldWriteTest, AnIndexThatCannotBeBuiltFailsTheSaveAndLeavesTheFileAsItWas) {
    reopenSmall();
    const std::map<std::string, std::string> before = storedIndexes();
    auto c = newContext();
    ASSERT_TRUE(c->beginWrite());
    c->deferIndexes("Terminal");
    // Ids of 1,500 bytes: 40 rows fill about half the room left, and their index as much again.
    for (int i = 0; i < 40; ++i)
        c->insert("Terminal")->setValue("terminalId", std::string(1500, 'x') + std::to_string(i));
    ASSERT_TRUE(c->flush());
    Error saveError;
    EXPECT_FALSE(c->save(&saveError));
    EXPECT_EQ(saveError.code(), kStoreFull) << saveError.localizedDescription();
    c->rollback();
    std::string check;
    EXPECT_EQ(storedIndexes(&check), before);
    EXPECT_EQ(check, "ok");
    EXPECT_EQ(storedIds(), (std::set<std::string>{"kept0", "kept1"}));
}

TEST_F(HeldWriteTest, WhetherARowExistsIsToldByItsKeyWithoutMakingItsObject) {
    std::map<std::string, int64_t> keys; // terminal id -> key
    const int64_t paramKey = newContext()->fetchAll("TerminalParam").at(0)->objectID().primaryKey();
    {
        auto c = newContext();
        insertTerminals(*c, "t", 3);
        ASSERT_TRUE(c->save());
        for (const auto& t : newContext()->fetchAll("Terminal"))
            keys[t->text("terminalId").value_or("")] = t->objectID().primaryKey();
    }
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const EntityDescription& param = c->model().requireEntity("TerminalParam");
    ASSERT_TRUE(c->beginWrite());
    c->deleteObject(c->object(terminal, keys["t0"])); // deleted and flushed: the file no longer holds it
    ASSERT_TRUE(c->flush());
    c->deleteObject(c->object(terminal, keys["t1"])); // deleted, not flushed yet
    auto fresh = c->insert("Terminal");               // new, not flushed yet
    c->deleteAll("TerminalParam");                    // deleted by key
    const size_t objects = c->objectCount();
    const int64_t stranger = fresh->objectID().primaryKey() + 100;
    struct Case {
        const char* what;
        const EntityDescription& entity;
        int64_t key;
        bool exists;
    };
    for (const Case& k : std::vector<Case>{{"stored", terminal, keys["t2"], true},
                                           {"kept before", terminal, keys["kept0"], true},
                                           {"deleted and flushed", terminal, keys["t0"], false},
                                           {"deleted", terminal, keys["t1"], false},
                                           {"new", terminal, fresh->objectID().primaryKey(), true},
                                           {"never", terminal, stranger, false},
                                           {"deleted by key", param, paramKey, false}})
        EXPECT_EQ(c->rowExists(k.entity, k.key), k.exists) << k.what;
    EXPECT_EQ(c->objectCount(), objects);
    c->rollback();
}

// Stored rows' values set by their keys inside a held write, without their objects: written into
// the write at once when a value changes (the row's version counted on, the commit telling it as
// updated), left alone when none does; a row whose object the context holds is set through it, a
// held row in its packed bytes; a row the context no longer finds is refused, changing nothing.
TEST_F(HeldWriteTest, ARowIsSetByItsKeyWithoutMakingItsObject) {
    std::map<std::string, int64_t> keys; // terminal id -> key
    {
        auto c = newContext();
        insertTerminals(*c, "t", 5);
        ASSERT_TRUE(c->save());
        for (const auto& t : newContext()->fetchAll("Terminal"))
            keys[t->text("terminalId").value_or("")] = t->objectID().primaryKey();
    }
    const int64_t versionBefore = storedVersion(keys["t0"]);
    auto reader = newContext(); // another context, holding t0 read before the write
    auto seen = reader->fetchFirst("Terminal", "terminalId == %@", "t0");
    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved = recordSaves(saves, reader.get());

    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const AttributeDescription& name = *terminal.attributeNamed("name");
    const AttributeDescription& disabled = *terminal.attributeNamed("disabled");
    using Set = std::vector<ObjectContext::HeldValue>;
    EXPECT_THROW(c->updateRow(terminal, keys["t0"], Set{{&name, Value("X")}}), std::logic_error); // no held write
    ASSERT_TRUE(c->beginWrite());
    auto held = c->fetchFirst("Terminal", "terminalId == %@", "t1"); // its object, held by this test
    c->deleteObject(c->fetchFirst("Terminal", "terminalId == %@", "t3"));
    ASSERT_TRUE(c->flush()); // t3 leaves the file
    c->deleteObject(c->fetchFirst("Terminal", "terminalId == %@", "t2"));
    c->holdInserts("Terminal");
    const ObjectID packed = c->insertHeld(terminal, Set{{&name, Value("Packed")}}, {});
    const size_t objects = c->objectCount(), changed = c->changedCount();

    // A stored row: the file's row changes at once, and a read of it sees the change.
    ASSERT_TRUE(c->updateRow(terminal, keys["t0"], Set{{&name, Value("Set")}, {&disabled, Value(1)}}));
    EXPECT_EQ(c->objectCount(), objects);
    EXPECT_EQ(c->changedCount(), changed);
    // The same values again, or values as stored: nothing is written.
    ASSERT_TRUE(c->updateRow(terminal, keys["t0"], Set{{&name, Value("Set")}, {&disabled, Value(true)}}));
    ASSERT_TRUE(c->updateRow(terminal, keys["t4"], Set{{&name, Value("Till 4")}}));
    // A row whose object the context holds: set through it, a change the next flush writes.
    ASSERT_TRUE(c->updateRow(terminal, keys["t1"], Set{{&name, Value("Through its object")}}));
    EXPECT_EQ(held->text("name"), "Through its object");
    EXPECT_TRUE(held->hasChanges());
    // A held row: changed in its bytes, still held.
    ASSERT_TRUE(c->updateRow(terminal, packed.primaryKey(), Set{{&name, Value("Repacked")}}));
    EXPECT_TRUE(c->isHeld(terminal, packed.primaryKey()));
    // Rows it cannot find: deleted (not flushed yet, and flushed), never there.
    for (int64_t key : {keys["t2"], keys["t3"], packed.primaryKey() + 100})
        EXPECT_FALSE(c->updateRow(terminal, key, Set{{&name, Value("Lost")}})) << key;
    // Parts not of the entity's own attributes are refused.
    const EntityDescription& param = c->model().requireEntity("TerminalParam");
    EXPECT_THROW(c->updateRow(param, keys["t0"], Set{{&name, Value("X")}}), std::invalid_argument);
    EXPECT_THROW(c->updateRow(terminal, keys["t0"], Set{{&name, Value(3)}}), std::invalid_argument);
    EXPECT_EQ(c->objectCount(), objects);

    auto t0 = c->object(terminal, keys["t0"]);
    EXPECT_EQ(t0->text("name"), "Set");
    EXPECT_EQ(t0->value("disabled"), Value(true));
    EXPECT_FALSE(t0->hasChanges());
    t0.reset();
    EXPECT_EQ(c->objectWithID(packed)->text("name"), "Repacked");
    EXPECT_EQ(seen->text("name"), "Till 0"); // others see nothing until the commit
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t0")->text("name"), "Set");
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t1")->text("name"), "Through its object");
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t4")->text("name"), "Till 4");
    EXPECT_EQ(stored->count(FetchRequest("Terminal", Predicate::format("name == %@", "Repacked"))), 1u);
    EXPECT_EQ(storedVersion(keys["t0"]), versionBefore + 1);
    EXPECT_EQ(storedVersion(keys["t4"]), versionBefore); // left alone
    ASSERT_EQ(saves.size(), 1u);
    const std::vector<ObjectID> updatedIDs = saves[0].updatedIDs();
    auto updated = [&](int64_t key) {
        return std::count(updatedIDs.begin(), updatedIDs.end(), ObjectID(&terminal, key));
    };
    EXPECT_EQ(updated(keys["t0"]), 1);
    EXPECT_EQ(updated(keys["t1"]), 1);
    EXPECT_EQ(updated(keys["t4"]), 0);
    // A context that read the row before takes its new values from the commit's notification.
    EXPECT_EQ(seen->text("name"), "Set");
}

TEST_F(HeldWriteTest, ARowsToOnesAreSetByItsKeyWithoutMakingItsObject) {
    std::map<std::string, int64_t> batches, orders;
    {
        auto c = newContext();
        for (const char* id : {"b0", "b1"}) c->insert("StoreBatch")->setValue("remoteId", id);
        for (const char* id : {"o0", "o1", "o2"}) {
            auto order = c->insert("Order");
            order->setValue("remoteId", id);
            order->setToOne("storeBatch", c->fetchFirst("StoreBatch", "remoteId == %@", "b0"));
        }
        ASSERT_TRUE(c->save());
        auto read = newContext();
        for (const auto& b : read->fetchAll("StoreBatch")) batches[*b->text("remoteId")] = b->objectID().primaryKey();
        for (const auto& o : read->fetchAll("Order")) orders[*o->text("remoteId")] = o->objectID().primaryKey();
    }
    auto c = newContext();
    const EntityDescription& order = c->model().requireEntity("Order");
    const RelationshipDescription& batch = *order.relationshipNamed("storeBatch");
    const AttributeDescription& name = *order.attributeNamed("name");
    using Set = std::vector<ObjectContext::HeldValue>;
    using Links = std::vector<ObjectContext::HeldLink>;
    ASSERT_TRUE(c->beginWrite());
    // Read batches whose lists of orders are loaded, and an order whose object the context holds.
    auto b0 = c->fetchFirst("StoreBatch", "remoteId == %@", "b0");
    auto b1 = c->fetchFirst("StoreBatch", "remoteId == %@", "b1");
    ASSERT_EQ(b0->toMany("orders").size(), 3u);
    ASSERT_EQ(b1->toMany("orders").size(), 0u);
    auto o2 = c->fetchFirst("Order", "remoteId == %@", "o2");
    const size_t objects = c->objectCount();
    // The batch an order's row names in the file, as the write reads it (0 for none).
    auto storedBatch = [&](int64_t pk) {
        const StoredRows rows = c->fetchRows("Order", std::vector<int64_t>{pk}, {"storeBatch"});
        return rows.size() == 1 ? rows.integer(0, 0) : -1;
    };

    // A stored row: its column changes in the file at once, with its values, and the loaded lists
    // of the batch it leaves and the one it joins see it move.
    ASSERT_TRUE(c->updateRow(order, orders["o0"], Set{{&name, Value("Moved")}}, Links{{&batch, batches["b1"]}},
                             ObjectContext::RowKnown::InFile));
    EXPECT_EQ(storedBatch(orders["o0"]), batches["b1"]);
    EXPECT_EQ(c->objectCount(), objects);
    EXPECT_EQ(b0->toMany("orders").size(), 2u);
    ASSERT_EQ(b1->toMany("orders").size(), 1u);
    EXPECT_EQ(b1->toMany("orders")[0]->objectID().primaryKey(), orders["o0"]);
    // The same again, or the link alone as stored: nothing is written.
    ASSERT_TRUE(c->updateRow(order, orders["o0"], Set{{&name, Value("Moved")}}, Links{{&batch, batches["b1"]}}));
    ASSERT_TRUE(c->updateRow(order, orders["o1"], {}, Links{{&batch, batches["b0"]}}));
    // None: the column is nil.
    ASSERT_TRUE(c->updateRow(order, orders["o1"], {}, Links{{&batch, 0}}));
    EXPECT_EQ(storedBatch(orders["o1"]), 0);
    EXPECT_EQ(b0->toMany("orders").size(), 1u);
    // A row whose object the context holds: set through it, a change the next flush writes.
    ASSERT_TRUE(c->updateRow(order, orders["o2"], {}, Links{{&batch, batches["b1"]}}));
    EXPECT_EQ(o2->toOne("storeBatch"), b1);
    EXPECT_TRUE(o2->hasChanges());
    // A held row: changed in its bytes, still held.
    c->holdInserts("Order");
    const ObjectID packed = c->insertHeld(order, Set{{&name, Value("Packed")}}, Links{{&batch, batches["b0"]}});
    ASSERT_TRUE(c->updateRow(order, packed.primaryKey(), {}, Links{{&batch, batches["b1"]}}));
    EXPECT_TRUE(c->isHeld(order, packed.primaryKey()));
    EXPECT_EQ(c->heldToOne(order, packed.primaryKey(), batch), batches["b1"]);
    // A to-one of another entity is refused.
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    EXPECT_THROW(c->updateRow(terminal, orders["o0"], {}, Links{{&batch, batches["b1"]}}), std::invalid_argument);
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    auto batchOf = [&](const char* id) {
        auto o = stored->fetchFirst("Order", "remoteId == %@", id);
        auto b = o ? o->toOne("storeBatch") : nullptr;
        return b ? b->text("remoteId").value_or("") : std::string("(none)");
    };
    EXPECT_EQ(batchOf("o0"), "b1");
    EXPECT_EQ(batchOf("o1"), "(none)");
    EXPECT_EQ(batchOf("o2"), "b1");
    EXPECT_EQ(stored->fetchFirst("Order", "remoteId == %@", "o0")->text("name"), "Moved");
    EXPECT_EQ(stored->count(FetchRequest("Order", Predicate::format("storeBatch.remoteId == %@", "b1"))), 3u);
}

// Rows the caller knows are in the file, set by their keys and written beside the caller at the
// next flush: every read sees them set, the commit tells those that changed.
TEST_F(HeldWriteTest, RowsOfTheFileSetBesideTheCallerAreSeenByEveryReadAndToldByTheCommit) {
    std::map<std::string, int64_t> keys = savedTerminals(5);
    const int64_t versionBefore = storedVersion(keys["t0"]);
    {
        auto setUp = newContext();
        auto param = setUp->insert("TerminalParam");
        param->setValue("name", "printer");
        param->setToOne("terminal", setUp->fetchFirst("Terminal", "terminalId == %@", "t4"));
        ASSERT_TRUE(setUp->save());
    }
    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved = recordSaves(saves);
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const AttributeDescription& name = *terminal.attributeNamed("name");
    const AttributeDescription& disabled = *terminal.attributeNamed("disabled");
    using Set = std::vector<ObjectContext::HeldValue>;
    constexpr auto kInFile = ObjectContext::RowKnown::InFile;
    ASSERT_TRUE(c->beginWrite());
    auto set = [&](const char* id, Set values) {
        EXPECT_TRUE(c->updateRow(terminal, keys[id], values, {}, kInFile)) << id;
        EXPECT_GT(c->heldUpdateCount(), 0u) << id;
    };
    // Each kind of read: a fetch over the column, the row's object, the rows by key.
    set("t0", Set{{&name, Value("Counted")}});
    EXPECT_EQ(c->count(FetchRequest("Terminal", Predicate::format("name == %@", "Counted"))), 1u);
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    set("t1", Set{{&name, Value("As an object")}});
    EXPECT_EQ(c->object(terminal, keys["t1"])->text("name"), "As an object");
    set("t2", Set{{&name, Value("As rows")}});
    EXPECT_EQ(c->fetchRows("Terminal", std::vector<int64_t>{keys["t2"]}, {"name"}).textView(0, 0), "As rows");
    // A read of other columns leaves them held; the flush writes them.
    set("t3", Set{{&name, Value("Till 3")}}); // as stored
    set("t4", Set{{&disabled, Value(true)}});
    EXPECT_EQ(c->fetchRows("Terminal", std::vector<int64_t>{keys["t4"]}, {"terminalId"}).size(), 1u);
    EXPECT_EQ(c->heldUpdateCount(), 2u);
    // So does a count by other columns, of the table or of the rows its links reach.
    EXPECT_EQ(c->count(FetchRequest("Terminal", Predicate::format("terminalId == %@", "t4"))), 1u);
    EXPECT_EQ(c->count(FetchRequest("TerminalParam", Predicate::format("terminal.terminalId == %@", "t4"))), 1u);
    EXPECT_EQ(c->count(FetchRequest("Terminal")), 7u); // and the two of the fixture
    EXPECT_EQ(c->heldUpdateCount(), 2u);
    // A count by an updated column, through a link too, sees the update.
    EXPECT_EQ(c->count(FetchRequest("TerminalParam", Predicate::format("terminal.disabled == YES"))), 1u);
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    set("t3", Set{{&name, Value("Till 3")}});
    EXPECT_EQ(c->count(FetchRequest("Terminal", Predicate::format("name BEGINSWITH %@", "Till"))), 2u);
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    ASSERT_TRUE(c->flush());
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    EXPECT_EQ(c->count(FetchRequest("Terminal", Predicate::format("disabled == YES"))), 1u);
    EXPECT_EQ(c->objectCount(), 0u);
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t2")->text("name"), "As rows");
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t4")->value("disabled"), Value(true));
    EXPECT_EQ(storedVersion(keys["t0"]), versionBefore + 1);
    EXPECT_EQ(storedVersion(keys["t3"]), versionBefore); // left alone
    ASSERT_EQ(saves.size(), 1u);
    std::set<std::string> told;
    for (const ObjectID& id : saves[0].updatedIDs())
        for (const auto& [terminalId, key] : keys)
            if (id == ObjectID(&terminal, key)) told.insert(terminalId);
    EXPECT_EQ(told, (std::set<std::string>{"t0", "t1", "t2", "t4"}));
}

// Rows of two tables set by their keys in turns, over flushes, are told by the commit as a run of
// keys per table, and a key out of turn as one of its own; a context that read them takes each
// one's new values.
TEST_F(HeldWriteTest, RowsSetByTheirKeysInTurnsAreToldInARunOfKeysPerTable) {
    constexpr int kRows = 40;
    std::map<std::string, int64_t> terminals = savedTerminals(kRows);
    std::vector<int64_t> params;
    {
        auto c = newContext();
        for (int i = 0; i < kRows; ++i) {
            auto param = c->insert("TerminalParam");
            param->setValue("name", "p" + std::to_string(i));
            param->setToOne("terminal", c->fetchFirst("Terminal", "terminalId == %@", "t" + std::to_string(i)));
        }
        ASSERT_TRUE(c->save());
        for (const auto& p : newContext()->fetchAll("TerminalParam"))
            if (p->text("name") != "TS_UID") params.push_back(p->objectID().primaryKey());
        std::sort(params.begin(), params.end());
    }
    auto reader = newContext();
    auto seen = reader->fetchFirst("Terminal", "terminalId == %@", "t7");
    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved = recordSaves(saves, reader.get());

    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const EntityDescription& param = c->model().requireEntity("TerminalParam");
    using Set = std::vector<ObjectContext::HeldValue>;
    constexpr auto kInFile = ObjectContext::RowKnown::InFile;
    ASSERT_TRUE(c->beginWrite());
    for (int i = 0; i < kRows; ++i) {
        ASSERT_TRUE(c->updateRow(terminal, terminals["t" + std::to_string(i)],
                                 Set{{terminal.attributeNamed("name"), Value("Set " + std::to_string(i))}}, {},
                                 kInFile));
        ASSERT_TRUE(c->updateRow(param, params[static_cast<size_t>(i)],
                                 Set{{param.attributeNamed("value"), Value(std::to_string(i))}}, {}, kInFile));
        if (i % 16 == 15) { ASSERT_TRUE(c->flush()); }
    }
    ASSERT_TRUE(
        c->updateRow(terminal, terminals["t3"], Set{{terminal.attributeNamed("name"), Value("Again")}}, {}, kInFile));
    ASSERT_TRUE(c->save());

    ASSERT_EQ(saves.size(), 1u);
    const std::vector<ObjectContextChanges::KeyRun>& runs = saves[0].updatedRuns;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_TRUE(runs[0].entity == &terminal && runs[0].first == terminals["t0"] && runs[0].count == kRows);
    EXPECT_TRUE(runs[1].entity == &param && runs[1].first == params.front() && runs[1].count == kRows);
    EXPECT_TRUE(runs[2].entity == &terminal && runs[2].first == terminals["t3"] && runs[2].count == 1);
    EXPECT_EQ(saves[0].updatedIDs().size(), 2u * kRows + 1);
    EXPECT_EQ(seen->text("name"), "Set 7");
}

// A read that no held update could change leaves them held for the flush, which writes them
// beside the caller: the object of another row, rows by columns no update set, the members of a
// list kept in a table of pairs. A read of an updated row or column sees the update.
TEST_F(HeldWriteTest, ReadsTheHeldUpdatesCannotChangeLeaveThemHeld) {
    std::map<std::string, int64_t> keys = savedTerminals(3);
    std::map<std::string, int64_t> roles, users;
    {
        auto setUp = newContext();
        for (const char* roleId : {"r0", "r1"}) setUp->insert("Role")->setValue("roleId", roleId);
        for (const char* id : {"u0", "u1"}) {
            auto user = setUp->insert("User");
            user->setValue("userId", id);
            user->setValue("name", std::string("Stored ") + id);
            for (const auto& role : setUp->fetchAll("Role")) role->addTo("users", user);
        }
        ASSERT_TRUE(setUp->save());
        for (const auto& role : setUp->fetchAll("Role")) roles[*role->text("roleId")] = role->objectID().primaryKey();
        for (const auto& u : setUp->fetchAll("User")) users[*u->text("userId")] = u->objectID().primaryKey();
    }
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const EntityDescription& user = c->model().requireEntity("User");
    using Set = std::vector<ObjectContext::HeldValue>;
    constexpr auto kInFile = ObjectContext::RowKnown::InFile;
    auto rename = [&](const EntityDescription& e, int64_t pk, const char* name) {
        ASSERT_TRUE(c->updateRow(e, pk, Set{{e.attributeNamed("name"), Value(name)}}, {}, kInFile));
    };
    auto ids = [](const StoredRows& rows) {
        std::vector<std::string> out;
        for (size_t r = 0; r < rows.size(); ++r) out.emplace_back(rows.textView(r, 0).value_or("(nil)"));
        return out;
    };
    ASSERT_TRUE(c->beginWrite());

    // The object of a row is read with its own update only.
    rename(terminal, keys["t0"], "Renamed");
    EXPECT_EQ(c->object(terminal, keys["t1"])->text("name"), "Till 1");
    EXPECT_EQ(c->heldUpdateCount(), 1u);
    EXPECT_EQ(c->object(terminal, keys["t0"])->text("name"), "Renamed");
    EXPECT_EQ(c->heldUpdateCount(), 0u);

    // Rows by other columns leave the update held; a predicate, an order or a column it set sees it.
    rename(terminal, keys["t2"], "A first");
    const Predicate byId = Predicate::format("terminalId BEGINSWITH %@", "t");
    EXPECT_EQ(ids(c->fetchRows(FetchRequest("Terminal", byId), {"terminalId"})),
              (std::vector<std::string>{"t0", "t1", "t2"}));
    EXPECT_EQ(c->heldUpdateCount(), 1u);
    EXPECT_EQ(ids(c->fetchRows(FetchRequest("Terminal", byId, {{"name"}}, 1), {"terminalId"})),
              std::vector<std::string>{"t2"});
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    rename(terminal, keys["t1"], "Found");
    EXPECT_EQ(ids(c->fetchRows(FetchRequest("Terminal", Predicate::format("name == %@", "Found")), {"terminalId"})),
              std::vector<std::string>{"t1"});
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    rename(terminal, keys["t1"], "Read");
    EXPECT_EQ(ids(c->fetchRows(FetchRequest("Terminal", byId), {"name"}))[1], "Read");
    EXPECT_EQ(c->heldUpdateCount(), 0u);

    // A list of pairs: its members are known without the update; the member's object has it.
    rename(user, users["u0"], "Updated u0");
    const EntityDescription& role = c->model().requireEntity("Role");
    EXPECT_TRUE(c->object(role, roles["r0"])->containsIn("users", c->object(user, users["u1"])));
    EXPECT_EQ(c->heldUpdateCount(), 1u);
    std::set<std::string> names;
    for (const auto& u : c->object(role, roles["r1"])->toMany("users")) names.insert(u->text("name").value_or("(nil)"));
    EXPECT_EQ(names, (std::set<std::string>{"Updated u0", "Stored u1"}));
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t2")->text("name"), "A first");
    EXPECT_EQ(stored->fetchFirst("User", "userId == %@", "u0")->text("name"), "Updated u0");
}

// An update held until the flush keeps each kind of value as an object's save would store it:
// texts long and short, numbers made the attribute's kind, dates, bytes, nil, a to-one's key or
// none; and a row set twice before the flush ends as the second set it.
TEST_F(HeldWriteTest, AHeldUpdateStoresEveryKindOfValueAsTheObjectWould) {
    std::map<std::string, int64_t> orders;
    int64_t batchKey = 0;
    {
        auto c = newContext();
        auto b = c->insert("StoreBatch");
        b->setValue("remoteId", "b0");
        for (const char* id : {"o0", "o1", "o2"}) {
            auto order = c->insert("Order");
            order->setValue("remoteId", id);
            order->setValue("name", "Before");
            order->setValue("closed", Date(1.5e9));
            order->setValue("note", Bytes{1, 2});
            order->setToOne("storeBatch", b);
        }
        ASSERT_TRUE(c->save());
        auto read = newContext();
        batchKey = read->fetchFirst("StoreBatch", "remoteId == %@", "b0")->objectID().primaryKey();
        for (const auto& o : read->fetchAll("Order")) orders[*o->text("remoteId")] = o->objectID().primaryKey();
    }
    auto c = newContext();
    const EntityDescription& order = c->model().requireEntity("Order");
    auto attribute = [&](const char* n) { return order.attributeNamed(n); };
    const RelationshipDescription* batch = order.relationshipNamed("storeBatch");
    using Set = std::vector<ObjectContext::HeldValue>;
    using Links = std::vector<ObjectContext::HeldLink>;
    const std::string longName(300, 'x');
    struct Case {
        const char* id;
        Set values;
        Links links;
    };
    const std::vector<Case> cases = {
        {"o0",
         {{attribute("name"), Value(longName)},
          {attribute("type"), Value(int64_t{3})},
          {attribute("total"), Value(int64_t{-1234567890123})},
          {attribute("rate"), Value(int64_t{2})}, // a number made a real
          {attribute("storeWide"), Value(true)},
          {attribute("sentDate"), Value(Date(1.7e9 + 0.25))},
          {attribute("note"), Value(Bytes{0, 255, 7})}},
         {{batch, batchKey}}},
        {"o1",
         {{attribute("name"), Value()}, {attribute("closed"), Value()}, {attribute("note"), Value()}},
         {{batch, 0}}},
        {"o2", {{attribute("name"), Value("First")}, {attribute("rate"), Value(0.5)}}, {}},
        {"o2", {{attribute("name"), Value("Second")}, {attribute("rate"), Value(int64_t{1})}}, {}},
    };
    ASSERT_TRUE(c->beginWrite());
    for (const Case& k : cases)
        ASSERT_TRUE(c->updateRow(order, orders[k.id], k.values, k.links, ObjectContext::RowKnown::InFile)) << k.id;
    EXPECT_EQ(c->heldUpdateCount(), cases.size());
    ASSERT_TRUE(c->flush());
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    auto o0 = stored->object(order, orders["o0"]);
    EXPECT_EQ(o0->text("name"), longName);
    EXPECT_EQ(o0->value("type"), Value(int64_t{3}));
    EXPECT_EQ(o0->value("total"), Value(int64_t{-1234567890123}));
    EXPECT_EQ(o0->value("rate"), Value(2.0));
    EXPECT_EQ(o0->value("storeWide"), Value(true));
    EXPECT_EQ(o0->value("sentDate"), Value(Date(1.7e9 + 0.25)));
    EXPECT_EQ(o0->value("note"), Value(Bytes{0, 255, 7}));
    EXPECT_EQ(o0->value("closed"), Value(Date(1.5e9))); // not set: as before
    EXPECT_EQ(o0->toOne("storeBatch")->objectID().primaryKey(), batchKey);
    auto o1 = stored->object(order, orders["o1"]);
    for (const char* nil : {"name", "closed", "note"}) EXPECT_TRUE(o1->value(nil).isNil()) << nil;
    EXPECT_EQ(o1->toOne("storeBatch"), nullptr);
    auto o2 = stored->object(order, orders["o2"]);
    EXPECT_EQ(o2->text("name"), "Second");
    EXPECT_EQ(o2->value("rate"), Value(1.0));
    EXPECT_EQ(o2->toOne("storeBatch")->objectID().primaryKey(), batchKey);
}

// A row the caller claims is in the file: one this context deleted is asked of the file; one the
// file never held fails the write at the flush, and nothing of it stays.
TEST_F(HeldWriteTest, ARowSetBesideTheCallerThatIsNotInTheFileEndsTheWrite) {
    std::map<std::string, int64_t> keys = savedTerminals(3);
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const AttributeDescription& name = *terminal.attributeNamed("name");
    using Set = std::vector<ObjectContext::HeldValue>;
    constexpr auto kInFile = ObjectContext::RowKnown::InFile;
    ASSERT_TRUE(c->beginWrite());
    const int64_t never = keys["t2"] + 100;
    EXPECT_TRUE(c->rowExists(terminal, never, kInFile)); // taken at the caller's word
    c->deleteObject(c->object(terminal, keys["t1"]));
    ASSERT_TRUE(c->flush());
    EXPECT_FALSE(c->rowExists(terminal, keys["t1"], kInFile));
    EXPECT_FALSE(c->rowExists(terminal, never, kInFile));
    EXPECT_FALSE(c->updateRow(terminal, keys["t1"], Set{{&name, Value("Deleted")}}, {}, kInFile));
    EXPECT_EQ(c->heldUpdateCount(), 0u);
    ASSERT_TRUE(c->save());

    // By a column of no index, and by an indexed one (whose value is asked of the row first).
    for (const AttributeDescription* column : {&name, terminal.attributeNamed("terminalId")}) {
        auto other = newContext();
        ASSERT_TRUE(other->beginWrite());
        ASSERT_TRUE(other->updateRow(terminal, keys["t0"], Set{{&name, Value("Kept?")}}, {}, kInFile));
        ASSERT_TRUE(other->updateRow(terminal, never, Set{{column, Value("Never there")}}, {}, kInFile));
        other->flush(); // written beside: the flush or the save after it tells
        Error error;
        EXPECT_FALSE(other->save(&error)) << column->name;
        EXPECT_NE(error.localizedDescription().find("not in the store file"), std::string::npos)
            << error.localizedDescription();
        EXPECT_EQ(newContext()->fetchFirst("Terminal", "terminalId == %@", "t0")->text("name"), "Till 0");
    }
}

// A row set by its key rewrites an indexed column (and its index entries) only where the value
// changes; the other columns are written as before. A trigger of the file counts the statements
// that set an indexed column, as SQLite rewrites its index entries for each of them.
TEST_F(HeldWriteTest, AHeldUpdateSetsAnIndexedColumnOnlyWhereItsValueChanges) {
    std::map<std::string, int64_t> keys = savedTerminals(5);
    int64_t areas[2] = {};
    {
        auto c = newContext();
        for (int a = 0; a < 2; ++a) c->insert("Area")->setValue("areaId", "a" + std::to_string(a));
        ASSERT_TRUE(c->save());
        for (int a = 0; a < 2; ++a)
            areas[a] = c->fetchFirst("Area", "areaId == %@", "a" + std::to_string(a))->objectID().primaryKey();
        for (const auto& t : c->fetchAll("Terminal")) t->setToOne("area", c->fetchFirst("Area", "areaId == %@", "a0"));
        ASSERT_TRUE(c->save());
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(ObjectStore::defaultPath().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE IndexedSets (pk INTEGER, col TEXT);"
                           "CREATE TRIGGER SetsId AFTER UPDATE OF terminalId ON Terminal BEGIN "
                           "INSERT INTO IndexedSets VALUES (new.Z_PK, 'terminalId'); END;"
                           "CREATE TRIGGER SetsArea AFTER UPDATE OF area ON Terminal BEGIN "
                           "INSERT INTO IndexedSets VALUES (new.Z_PK, 'area'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const int64_t versionBefore = storedVersion(keys["t0"]);

    std::vector<ObjectContextChanges> saves;
    ScopedObserver saved = recordSaves(saves);
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const AttributeDescription& id = *terminal.attributeNamed("terminalId");
    const AttributeDescription& name = *terminal.attributeNamed("name");
    const RelationshipDescription& area = *terminal.relationshipNamed("area");
    using Set = std::vector<ObjectContext::HeldValue>;
    using Links = std::vector<ObjectContext::HeldLink>;
    ASSERT_TRUE(c->beginWrite());
    struct Case {
        const char* row;
        const char* id;
        const char* name;
        int area;
    };
    for (const Case& k : {Case{"t0", "t0", "Till 0", 0}, Case{"t1", "t1", "Renamed", 0}, Case{"t2", "t2b", "Till 2", 0},
                          Case{"t3", "t3", "Till 3", 1}})
        ASSERT_TRUE(c->updateRow(terminal, keys[k.row], Set{{&id, Value(k.id)}, {&name, Value(k.name)}},
                                 Links{{&area, areas[k.area]}}, ObjectContext::RowKnown::InFile))
            << k.row;
    // Only indexed columns: the same, nothing is written; another, it is.
    ASSERT_TRUE(c->updateRow(terminal, keys["t4"], Set{{&id, Value("t4")}}, {}, ObjectContext::RowKnown::InFile));
    ASSERT_TRUE(c->updateRow(terminal, keys["t4"], Set{{&id, Value("t4")}}, {}, ObjectContext::RowKnown::InFile));
    ASSERT_TRUE(c->flush());
    ASSERT_TRUE(c->updateRow(terminal, keys["t4"], Set{{&id, Value("t4b")}}, {}, ObjectContext::RowKnown::InFile));
    ASSERT_TRUE(c->save());

    std::map<int64_t, std::set<std::string>> indexedSets;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT pk, col FROM IndexedSets", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        indexedSets[sqlite3_column_int64(s, 0)].insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_EQ(indexedSets, (std::map<int64_t, std::set<std::string>>{{keys["t2"], {"terminalId", "area"}},
                                                                     {keys["t3"], {"terminalId", "area"}},
                                                                     {keys["t4"], {"terminalId"}}}));
    auto stored = newContext();
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t1")->text("name"), "Renamed");
    EXPECT_EQ(stored->count(FetchRequest(
                  "Terminal", Predicate::format("terminalId IN %@", std::vector<Value>{Value("t2b"), Value("t4b")}))),
              2u);
    EXPECT_EQ(stored->count(FetchRequest("Terminal", Predicate::format("area.areaId == %@", "a1"))), 1u);
    EXPECT_EQ(storedVersion(keys["t0"]), versionBefore);
    EXPECT_EQ(storedVersion(keys["t1"]), versionBefore + 1);
    ASSERT_EQ(saves.size(), 1u);
    std::set<int64_t> told;
    for (const ObjectID& changed : saves[0].updatedIDs()) told.insert(changed.primaryKey());
    EXPECT_EQ(told, (std::set<int64_t>{keys["t1"], keys["t2"], keys["t3"], keys["t4"]}));
}

// Whether the context sees a stored row as the file holds it, and whether changed rows name a row
// the file does not tell they name: for a reader that compares many rows read from the file and
// sets only those that differ.
TEST_F(HeldWriteTest, WhatTheContextSeesOtherThanTheFileIsToldByKey) {
    std::map<std::string, int64_t> keys; // terminal id -> key
    {
        auto c = newContext();
        insertTerminals(*c, "t", 5);
        auto area = c->insert("Area");
        c->fetchFirst("Terminal", "terminalId == %@", "t4")->setToOne("area", area);
        ASSERT_TRUE(c->save());
        for (const auto& t : newContext()->fetchAll("Terminal"))
            keys[t->text("terminalId").value_or("")] = t->objectID().primaryKey();
    }
    const int64_t paramKey = newContext()->fetchAll("TerminalParam").at(0)->objectID().primaryKey(); // of kept1
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const EntityDescription& param = c->model().requireEntity("TerminalParam");
    const RelationshipDescription& paramTerminal = *param.relationshipNamed("terminal");
    ASSERT_TRUE(c->beginWrite());
    auto read = c->object(terminal, keys["t1"]);                  // read, unchanged
    c->object(terminal, keys["t2"])->setValue("name", "Changed"); // changed
    auto moved = c->object(param, paramKey);
    moved->setToOne("terminal", c->object(terminal, keys["t3"])); // now names t3
    c->holdInserts("Terminal");
    const ObjectID packed = c->insertHeld(terminal, {}, {});
    EXPECT_TRUE(c->seesAsStored(terminal, keys["t0"]));
    EXPECT_TRUE(c->seesAsStored(terminal, keys["t1"])); // its object holds the file's values
    for (int64_t key : {keys["t2"], packed.primaryKey()}) EXPECT_FALSE(c->seesAsStored(terminal, key)) << key;
    EXPECT_FALSE(c->seesAsStored(param, paramKey));
    EXPECT_TRUE(c->hasChangedLinksTo(paramTerminal, keys["t3"]));
    EXPECT_FALSE(c->hasChangedLinksTo(paramTerminal, keys["kept1"])); // the file's link, left
    EXPECT_FALSE(c->hasChangedLinksTo(paramTerminal, keys["t0"]));
    c->deleteObject(moved);
    EXPECT_FALSE(c->hasChangedLinksTo(paramTerminal, keys["t3"]));
    // A row read, changed and written holds the file's values again.
    read->setValue("name", "Changed after");
    EXPECT_FALSE(c->seesAsStored(terminal, keys["t1"]));
    ASSERT_TRUE(c->flush());
    EXPECT_TRUE(c->seesAsStored(terminal, keys["t1"]));
    // A row whose link a delete by key set nil, and rows deleted by key until a flush writes them.
    c->deleteAll("Area");
    EXPECT_FALSE(c->seesAsStored(terminal, keys["t4"]));
    EXPECT_TRUE(c->seesAsStored(terminal, keys["t0"]));
    ASSERT_TRUE(c->flush());
    EXPECT_TRUE(c->seesAsStored(terminal, keys["t4"]));
    c->deleteAll("Terminal");
    EXPECT_FALSE(c->seesAsStored(terminal, keys["t0"]));
    EXPECT_THROW(c->hasChangedLinksTo(*terminal.relationshipNamed("terminalParams"), keys["t0"]),
                 std::invalid_argument);
    c->rollback();
}

} // namespace
} // namespace tavlo::test
