#include "StoreTestModel.h"

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace tavlo::test {
namespace {

// Reads inside a held write while a batch of it is written beside the reader: a row or a table the
// write has not written reads as the file holds it without waiting for the batch; one the write
// wrote, or will write with the batch, waits and reads as the write left it.
class UnwrittenReadsTest : public StoreTest {
protected:
    // Terminals t0..t3 ("Till 0".."Till 3"), each with a parameter; area A0 with location L0.
    void SetUp() override {
        StoreTest::SetUp();
        auto c = newContext();
        auto area = c->insert("Area");
        area->setValue("areaId", "A0");
        auto location = c->insert("AreaLocation");
        location->setValue("areaLocationId", "L0");
        location->setToOne("area", area);
        for (int t = 0; t < 4; ++t) {
            auto terminal = c->insert("Terminal");
            terminal->setValue("terminalId", "t" + std::to_string(t));
            terminal->setValue("name", "Till " + std::to_string(t));
            auto param = c->insert("TerminalParam");
            param->setValue("name", "P" + std::to_string(t));
            param->setToOne("terminal", terminal);
        }
        ASSERT_TRUE(c->save());
        for (const auto& t : newContext()->fetchAll("Terminal"))
            terminals[*t->text("terminalId")] = t->objectID().primaryKey();
        // Each Selection row written counts through a few million pairs: a batch holding one is
        // written for a long while beside the reader.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(ObjectStore::defaultPath().c_str(), &db), SQLITE_OK);
        const char* slow = "CREATE TABLE Counted (x INTEGER);"
                           "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200) "
                           "INSERT INTO Counted SELECT x FROM n;"
                           "CREATE TRIGGER SlowSelection AFTER INSERT ON Selection BEGIN "
                           "SELECT sum(a.x * b.x + c.x) FROM Counted a, Counted b, Counted c; END;";
        ASSERT_EQ(sqlite3_exec(db, slow, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Hands the writer a batch that takes long (a held Selection row) by a flush.
    void keepWriterBusy(ObjectContext& c) {
        const EntityDescription& selection = c.model().requireEntity("Selection");
        std::vector<ObjectContext::HeldValue> values{{selection.attributeNamed("name"), Value("slow")}};
        ASSERT_TRUE(c.insertHeld(selection, values, {}).isValid());
        ASSERT_TRUE(c.flush());
        ASSERT_TRUE(c.isWritingBeside());
    }

    std::map<std::string, int64_t> terminals;
};

TEST_F(UnwrittenReadsTest, WhatTheWriteHasNotWrittenIsReadBesideItsBatchAndWhatItWroteAsItLeftIt) {
    auto c = newContext();
    const EntityDescription& terminal = c->model().requireEntity("Terminal");
    const AttributeDescription& name = *terminal.attributeNamed("name");
    ASSERT_TRUE(c->beginWrite());
    c->holdInserts("Selection", ObjectContext::Hold::UntilFlush);
    std::vector<ObjectContext::HeldValue> renamed{{&name, Value("Renamed")}};
    ASSERT_TRUE(c->updateRow(terminal, terminals["t1"], renamed, {}, ObjectContext::RowKnown::InFile));
    keepWriterBusy(*c); // its batch holds t1's update too

    // A row of a table the write wrote other rows of, the rows of a table it has not written by a
    // column and by a predicate: each read as stored, the batch still written meanwhile.
    ManagedObjectPtr t0 = c->object(terminal, terminals["t0"]);
    ASSERT_TRUE(t0);
    EXPECT_EQ(t0->text("name"), "Till 0");
    std::vector<int64_t> owners;
    for (const auto& [id, key] : terminals) owners.push_back(key);
    const StoredRows params = c->fetchRowsLinkedTo("TerminalParam", "terminal", owners, {"name"});
    EXPECT_EQ(params.size(), 4u);
    EXPECT_EQ(c->fetchRows(FetchRequest("Area", Predicate::format("areaId == %@", "A0")), {"areaId"}).size(), 1u);
    EXPECT_TRUE(c->isWritingBeside());

    // The row the batch updates waits for it.
    EXPECT_EQ(c->object(terminal, terminals["t1"])->text("name"), "Renamed");
    EXPECT_FALSE(c->isWritingBeside());

    // A read of the whole table the write wrote a row of does too.
    keepWriterBusy(*c);
    EXPECT_EQ(c->fetchRows(FetchRequest("Terminal", Predicate::format("name == %@", "Renamed")), {"name"}).size(), 1u);
    EXPECT_FALSE(c->isWritingBeside());

    // A deleted area's links are set nil with it: the locations linking to it read as the write
    // left them, though the write named none of them.
    ManagedObjectPtr area = c->fetchFirst("Area", "areaId == %@", "A0");
    ASSERT_TRUE(area);
    c->deleteObject(area);
    keepWriterBusy(*c); // the flush deletes the area before handing over the batch
    const StoredRows locations = c->fetchRows(FetchRequest("AreaLocation"), {"area"});
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_TRUE(locations.isNil(0, 0));
    EXPECT_FALSE(c->isWritingBeside());

    // An object read beside the batch is saved as any other.
    keepWriterBusy(*c);
    ManagedObjectPtr param = c->object(c->model().requireEntity("TerminalParam"), params.key(0));
    ASSERT_TRUE(param);
    EXPECT_TRUE(c->isWritingBeside());
    const std::string paramName = param->text("name").value_or("");
    param->setValue("value", "Changed");
    ASSERT_TRUE(c->save());

    auto stored = newContext();
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t1")->text("name"), "Renamed");
    EXPECT_EQ(stored->fetchFirst("TerminalParam", "name == %@", paramName)->text("value"), "Changed");
    EXPECT_EQ(stored->fetchFirst("Terminal", "terminalId == %@", "t0")->text("name"), "Till 0");
    EXPECT_EQ(stored->count(FetchRequest("Area")), 0u);
    EXPECT_EQ(stored->fetchFirst("AreaLocation", "areaLocationId == %@", "L0")->toOne("area"), nullptr);
    EXPECT_EQ(stored->count(FetchRequest("Selection")), 4u);
}

} // namespace
} // namespace tavlo::test
