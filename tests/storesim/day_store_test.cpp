#include "DayStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using tavlo::storesim::DayStore;
using Lines = std::vector<std::string>;

namespace {

class DayStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::remove_all(folder);
        reopen();
    }
    void TearDown() override {
        day.reset();
        std::filesystem::remove_all(folder);
    }

    // The file opened again, as a server started again on the folder opens it.
    void reopen() {
        day.reset();
        day = std::make_unique<DayStore>(folder);
    }

    // Writes steps of the copy's work, one write each, "kind key value" each.
    void work(const Lines& steps) {
        for (const std::string& step : steps) {
            const size_t first = step.find(' '), second = step.find(' ', first + 1);
            DayStore::Changes changes;
            changes.work({step.substr(0, first), step.substr(first + 1, second - first - 1), step.substr(second + 1)});
            ASSERT_FALSE(day->write(changes)) << step;
        }
    }

    // The copy's work as the file gives it back, "kind key value" each.
    Lines worked() {
        Lines out;
        for (const DayStore::Work& step : day->work()) out.push_back(step.kind + " " + step.key + " " + step.value);
        return out;
    }

    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("storesim-day-store-" + std::to_string(::getpid()));
    std::unique_ptr<DayStore> day;
};

} // namespace

// An order's step of the copy's work takes the place of its earlier ones written since the last
// step of another kind; a step of another kind in between keeps them, as the copy must see the
// order as it stood then. So it goes whether the steps are written by one opening of the file or
// by the next, the server having started again between them.
TEST_F(DayStoreTest, AnOrdersStepReplacesItsEarlierOnesSinceTheLastStepOfAnotherKind) {
    struct Case {
        const char* name;
        Lines before, after; // written before and after the file is opened again
        Lines expected;
    };
    const Case cases[] = {
        {"sent again", {"order R1 a", "order R2 a", "order R1 b"}, {}, {"order R2 a", "order R1 b"}},
        {"sent again after a restart", {"order R1 a", "order R2 a"}, {"order R1 b"}, {"order R2 a", "order R1 b"}},
        {"a cash in between",
         {"order R1 a", "cashIn C1 x", "order R1 b"},
         {},
         {"order R1 a", "cashIn C1 x", "order R1 b"}},
        {"a cash in between, restarted",
         {"order R1 a", "cashIn C1 x"},
         {"order R1 b", "order R1 c"},
         {"order R1 a", "cashIn C1 x", "order R1 c"}},
        {"the day opened after, restarted",
         {"open  1", "order R1 a", "close  2", "open  3", "order R1 b"},
         {"order R1 c", "order R2 a"},
         {"open  1", "order R1 a", "close  2", "open  3", "order R1 c", "order R2 a"}},
        {"steps without a key stay", {"open  1", "open  2"}, {"open  3"}, {"open  1", "open  2", "open  3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        work(c.before);
        reopen();
        work(c.after);
        EXPECT_EQ(worked(), c.expected);
    }
}

// Changes the file refused part way (a row it would not take after the step was written) are
// rolled back whole, their step of the copy's work with them: the order's next step still takes
// the place of its earlier one, as no step of another kind came between.
TEST_F(DayStoreTest, AStepOfChangesTheFileRefusedIsNotCountedAsWritten) {
    work({"order R1 a"});
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((folder / DayStore::kFileName).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other,
                           "CREATE TRIGGER refused BEFORE INSERT ON kept WHEN NEW.kind = 'refused' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    DayStore::Changes cashIn;
    cashIn.work({"cashIn", "C1", "x"});
    cashIn.put("refused", "C1", "x");
    EXPECT_TRUE(day->write(cashIn));
    work({"order R1 b"});
    EXPECT_EQ(worked(), Lines{"order R1 b"});
}
