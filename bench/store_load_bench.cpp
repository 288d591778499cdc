// The store load of a large reply, first into a fresh store and again as a full reload over the
// store it filled, beside a floor that does the least the same load could do: libxml2's parse of
// the same bytes (and its release), the very rows the load writes (read back beforehand from a
// store it filled: every column, link columns, link rows and rows of pairs) each as a prepared
// INSERT, and for every element the look-ups the readers make (the row by its id, each row it
// names by id, each link row by its two ends) as SQLite SELECTs on the store's own indexed tables,
// all in one transaction. The floor checks that its file holds what the load's does (rows per
// table, values per column). The tight floor reads the reply once as a stream instead and looks
// nothing up. The sync is the store handler's load (no clean) over a store that holds the reply;
// the sync of changed items, its load of a reply of ten changed items over a store of N, beside
// the ten rows written with SQL (goal: within 5 ms and twice the floor, whatever N).
// The whole-store sync is the store handler's load of a reply in which every priced row (each
// item among them) changed, over a store that holds the reply before the change.
// The file bench reports the store's size after each of seven loads.
// The loads, the syncs and the floors all run their rounds in this process, one after another,
// each into a fresh store file: timed the same way, they meet the same heap and the same machine.
// Each is timed to its file's close: a floor's commit copies its log into the file (its checkpoint)
// before it returns, where a load returns once its rows are safe in the log and copies them on a
// thread beside, and gives the memory it took back to the system on another. A round's time takes
// in that work beside (the store is closed, and the heap's release waited for, inside it) as it
// takes in the floor's checkpoint and close; cpu_all_ms counts the processor time of every thread.
// Growth from 5k to 100k items is the ratio of the times at the two sizes (goal: at most n^1.05,
// 23.3 times), timed in turns beside the floor's own growth. The ratios in turns time the floor,
// the load, the reload and the whole-store sync a round each, turn by turn, and report the medians
// of the ratios the goals are set in. TAVLO_BENCH_BUSY=7 keeps seven other cores busy meanwhile
// (BusyCores.h), for the figures of a till with no core to spare.
//   build/bench/store_load_bench --benchmark_counters_tabular=true

#include "BusyCores.h"
#include "core/session/LocalStoreModel.h"
#include "platform/foundation/HeapMemory.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/ObjectStore.h"
#include "sync/storeload/OperationSynchStore.h"
#include "sync/storeload/StoreDataGenerator.h"
#include "xml/XmlHelper.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace {

using namespace tavlo;

// The other cores kept busy, when asked, from before the first round to the end.
const bench::BusyCores busyCores(bench::BusyCores::fromEnvironment());

// The reply of N items, made once per size and before any timed region.
const std::string& replyOf(size_t items) {
    static std::map<size_t, std::string> replies;
    auto found = replies.find(items);
    if (found == replies.end()) found = replies.emplace(items, StoreDataGenerator::reply(items)).first;
    return found->second;
}

// A fresh data directory for one run.
struct Scratch {
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlo-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
        setenv("TAVLO_HOME", path.c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// A new store file with the terminal's tables and indexes.
std::shared_ptr<ObjectStore> openStore(const std::filesystem::path& file) {
    Error error;
    std::shared_ptr<ObjectStore> store = ObjectStore::open(LocalStoreModel::build(), file, &error);
    if (!store) throw std::runtime_error(error.localizedDescription());
    return store;
}

size_t storedRows(const std::shared_ptr<ObjectStore>& store) {
    ObjectContext context(store);
    size_t rows = 0;
    for (const auto& entity : store->model().entities()) rows += context.count(FetchRequest(entity->name()));
    return rows;
}

// A load of the reply into the store: a full reload, or the store handler's sync. The load takes
// the reply as the exchange hands it over, without a copy.
void loadReply(const std::shared_ptr<ObjectStore>& store, std::string reply, bool fullReload = true) {
    OperationSynchStore load("http://127.0.0.1/", "BENCH", "secret", fullReload, std::nullopt, 30, false, store);
    load.setDataSource([&reply](const StoreDataRequest&, Error*) { return std::move(reply); });
    load.start();
    if (!load.succeeded()) throw std::runtime_error("the load failed");
}

// What a round reports: its seconds (and the processor's, of this thread and of every thread of
// the process, the work beside included), the rows of the store it wrote, and the pages the
// process touched first in its time (each a fault of the system's, which in a virtual machine such
// as this one costs some 12 us: a cost the floor, whose memory is made before its time, hardly has).
struct Round {
    double seconds = 0;
    double cpuSeconds = 0;
    double allCpuSeconds = 0;
    double rows = 0;
    double faults = 0;
};

// Runs the rounds one after another in this process, each timed alone by `run` (its set-up and
// its checks outside the time). cpu_ms: the processor time of the timed steps' own thread, per
// round, which a machine busy with other work changes less than their time; cpu_all_ms: that of
// every thread of the process (the writer, the checkpoint and the heap's release beside);
// faults: their first touches of a page, per round.
template <class Run> void timeRounds(benchmark::State& state, Run run) {
    Round last;
    double cpuSeconds = 0, allCpuSeconds = 0, faults = 0;
    for (auto _ : state) {
        try {
            waitForHeapRelease(); // that of the round before
            last = run();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(last.seconds);
        cpuSeconds += last.cpuSeconds;
        allCpuSeconds += last.allCpuSeconds;
        faults += last.faults;
    }
    state.counters["rows"] = last.rows;
    state.counters["cpu_ms"] = 1000 * cpuSeconds / static_cast<double>(state.iterations());
    state.counters["cpu_all_ms"] = 1000 * allCpuSeconds / static_cast<double>(state.iterations());
    state.counters["faults"] = faults / static_cast<double>(state.iterations());
}

double cpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The seconds `step` takes, the processor's seconds of this thread and of the whole process, and
// the process's faults.
template <class Step> void timeStep(Round& round, Step step) {
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double allCpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    step();
    round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.cpuSeconds = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    round.allCpuSeconds = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - allCpuStart;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    round.faults = static_cast<double>(after.ru_minflt - before.ru_minflt);
}

// The reply of a whole-store sync: the reply with every price changed, as a store server answers
// a terminal whose stamps are older than every row.
const std::string& changedReplyOf(size_t items) {
    static std::map<size_t, std::string> replies;
    auto found = replies.find(items);
    if (found != replies.end()) return found->second;
    const std::string& whole = replyOf(items);
    const std::string_view price = "<price>";
    std::string reply;
    reply.reserve(whole.size() + whole.size() / 64);
    size_t copied = 0;
    for (size_t at = whole.find(price); at != std::string::npos; at = whole.find(price, copied)) {
        const size_t end = at + price.size();
        reply.append(whole, copied, end - copied).append("9");
        copied = end;
    }
    reply.append(whole, copied);
    return replies.emplace(items, std::move(reply)).first->second;
}

// A round of a load of `next`: into a fresh store, or over a store a load of `reply` filled before
// (`again`), timed to the store's close: its checkpoint and the heap's release, which go on beside
// once it has returned, inside the time.
Round loadRound(const std::string& reply, bool again, bool fullReload, const std::string& next) {
    Scratch scratch;
    const std::filesystem::path file = scratch.path / "store.sqlite";
    std::shared_ptr<ObjectStore> store = openStore(file);
    if (again) {
        loadReply(store, reply);
        // The load before's checkpoint ends off the time (the next read of its connection waits
        // for it), as in the program, where loads are minutes apart.
        storedRows(store);
    }
    // The memory the load before let go goes back to the system off the time, for the same reason.
    waitForHeapRelease();
    std::string received = next;
    Round round;
    timeStep(round, [&] {
        loadReply(store, std::move(received), fullReload);
        store.reset(); // its connections closed, each once its work beside has ended
        waitForHeapRelease();
    });
    round.rows = static_cast<double>(storedRows(openStore(file)));
    return round;
}

// Times a load of `next` in each round (loadRound).
void timeLoad(benchmark::State& state, bool again, bool fullReload, const std::string& next) {
    const std::string& reply = replyOf(static_cast<size_t>(state.range(0)));
    timeRounds(state, [&] { return loadRound(reply, again, fullReload, next); });
    state.counters["bytes"] = static_cast<double>(next.size());
}

// The first load into a fresh store.
void BM_StoreLoad(benchmark::State& state) {
    timeLoad(state, false, true, replyOf(static_cast<size_t>(state.range(0))));
}

// A full reload of the same reply over a store that already holds it: the clean, then the load.
void BM_StoreReload(benchmark::State& state) {
    timeLoad(state, true, true, replyOf(static_cast<size_t>(state.range(0))));
}

// The store handler's sync (not a full reload) of the whole store, every priced row changed, over
// a store that holds it before the change: every row is found and updated in place, the link lists
// of each row read and written again. Goal: no longer than the reload.
void BM_StoreSync(benchmark::State& state) {
    timeLoad(state, true, false, changedReplyOf(static_cast<size_t>(state.range(0))));
}

// The size of the store file (its pages, the write-ahead log's included) and its free pages.
struct FileSize {
    int64_t bytes = 0, freePages = 0;
};

FileSize fileSize(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the store file");
    auto pragma = [&](const char* sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        int64_t value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
        sqlite3_finalize(s);
        return value;
    };
    FileSize size{pragma("PRAGMA page_count") * pragma("PRAGMA page_size"), pragma("PRAGMA freelist_count")};
    sqlite3_close(db);
    return size;
}

// The same reply loaded seven times into one store: the file's size after each load, and how far
// the last is from the first (percent).
void BM_StoreFileOverLoads(benchmark::State& state) {
    constexpr int kLoads = 7;
    const std::string& reply = replyOf(static_cast<size_t>(state.range(0)));
    std::vector<FileSize> sizes;
    for (auto _ : state) {
        Scratch scratch;
        std::filesystem::path file = scratch.path / "store.sqlite";
        std::shared_ptr<ObjectStore> store = openStore(file);
        sizes.clear();
        for (int load = 0; load < kLoads; ++load) {
            loadReply(store, reply);
            state.PauseTiming();
            sizes.push_back(fileSize(file));
            state.ResumeTiming();
        }
    }
    for (int load = 0; load < kLoads; ++load)
        state.counters["MB" + std::to_string(load + 1)] = static_cast<double>(sizes[load].bytes) / 1e6;
    state.counters["growth%"] = 100.0 * static_cast<double>(sizes.back().bytes - sizes.front().bytes) /
                                static_cast<double>(sizes.front().bytes);
    state.counters["freePages"] = static_cast<double>(sizes.back().freePages);
}

// ---- the floor ----

void query(sqlite3* db, const std::string& sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    while (sqlite3_step(s) == SQLITE_ROW) row(s);
    sqlite3_finalize(s);
}

std::string textColumn(sqlite3_stmt* s, int c) { return reinterpret_cast<const char*>(sqlite3_column_text(s, c)); }

// What a store file holds: per table its rows, and per column its values (not null).
std::map<std::string, int64_t> shapeOf(sqlite3* db) {
    std::vector<std::string> tables;
    query(db, "SELECT name FROM sqlite_master WHERE type = 'table'",
          [&](sqlite3_stmt* s) { tables.push_back(textColumn(s, 0)); });
    std::map<std::string, int64_t> shape;
    for (const std::string& table : tables) {
        std::vector<std::string> columns;
        query(db, "SELECT name FROM pragma_table_info('" + table + "')",
              [&](sqlite3_stmt* s) { columns.push_back(textColumn(s, 0)); });
        std::string sql = "SELECT COUNT(*)";
        for (const std::string& c : columns) sql += ", COUNT(\"" + c + "\")";
        query(db, sql + " FROM \"" + table + "\"", [&](sqlite3_stmt* s) {
            shape[table] = sqlite3_column_int64(s, 0);
            for (size_t i = 0; i < columns.size(); ++i)
                shape[table + "." + columns[i]] = sqlite3_column_int64(s, static_cast<int>(i + 1));
        });
    }
    return shape;
}

// The rows a load writes, read back from a store the load filled: per table its columns and its
// rows in key order, every link column and row of pairs included.
struct LoadedRows {
    using Cell = std::variant<std::monostate, int64_t, double, std::string>;
    struct Table {
        std::string name;
        std::vector<std::string> columns;
        std::vector<Cell> cells; // row after row
    };
    std::vector<Table> tables;
    std::map<std::string, int64_t> shape;
};

const LoadedRows& loadedRowsOf(size_t items) {
    static std::map<size_t, LoadedRows> loads;
    auto found = loads.find(items);
    if (found != loads.end()) return found->second;
    Scratch scratch;
    std::filesystem::path file = scratch.path / "store.sqlite";
    loadReply(openStore(file), replyOf(items));
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the loaded store");
    LoadedRows loaded;
    loaded.shape = shapeOf(db);
    query(db, "SELECT name FROM sqlite_master WHERE type = 'table'", [&](sqlite3_stmt* s) {
        loaded.tables.push_back({textColumn(s, 0), {}, {}});
    });
    for (LoadedRows::Table& t : loaded.tables) {
        query(db, "SELECT name FROM pragma_table_info('" + t.name + "')",
              [&](sqlite3_stmt* s) { t.columns.push_back(textColumn(s, 0)); });
        query(db, "SELECT * FROM \"" + t.name + "\"", [&](sqlite3_stmt* s) {
            for (int c = 0; c < static_cast<int>(t.columns.size()); ++c) {
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_INTEGER: t.cells.emplace_back(static_cast<int64_t>(sqlite3_column_int64(s, c))); break;
                case SQLITE_FLOAT: t.cells.emplace_back(sqlite3_column_double(s, c)); break;
                case SQLITE_NULL: t.cells.emplace_back(); break;
                default: t.cells.emplace_back(textColumn(s, c)); break;
                }
            }
        });
    }
    sqlite3_close(db);
    return loads.emplace(items, std::move(loaded)).first->second;
}

// Raw SQLite on a file with the store's own tables and indexes: every statement prepared once.
class Sql {
public:
    using Key = std::variant<std::string_view, int64_t>;

    explicit Sql(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the floor's file");
        exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    }
    ~Sql() {
        for (auto& [sql, s] : statements_) sqlite3_finalize(s);
        sqlite3_close(db_);
    }

    void exec(const char* sql) {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
    }
    // SELECT Z_PK FROM entity WHERE a = ? [AND b = ?]; 0 when none.
    int64_t find(const std::string& entity, const std::string& a, Key x, const std::string& b = {}, Key y = {}) {
        std::string sql = "SELECT Z_PK FROM \"" + entity + "\" WHERE \"" + a + "\" = ?";
        // The owner's index: the other end (a tax, a name) has few values and many rows each.
        if (!b.empty()) sql += " AND +\"" + b + "\" = ?";
        sqlite3_stmt* s = statement(sql);
        bind(s, 1, x);
        if (!b.empty()) bind(s, 2, y);
        int64_t key = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
        sqlite3_reset(s);
        return key;
    }
    // UPDATE Item SET price = ? WHERE itemId = ?, one row.
    void setPrice(const std::string& itemId, int64_t price) {
        sqlite3_stmt* s = statement("UPDATE \"Item\" SET \"price\" = ? WHERE \"itemId\" = ?");
        sqlite3_bind_int64(s, 1, price);
        bind(s, 2, std::string_view(itemId));
        if (sqlite3_step(s) != SQLITE_DONE || sqlite3_changes(db_) != 1) throw std::runtime_error("no such item");
        sqlite3_reset(s);
    }
    // The table's rows, one prepared INSERT of the whole row each.
    void write(const LoadedRows::Table& t) {
        std::string names, marks;
        for (const std::string& c : t.columns) {
            names += (names.empty() ? "\"" : ", \"") + c + "\"";
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* s = statement("INSERT INTO \"" + t.name + "\" (" + names + ") VALUES (" + marks + ")");
        const size_t width = t.columns.size();
        for (size_t row = 0; row < t.cells.size(); row += width) {
            for (size_t c = 0; c < width; ++c) {
                const LoadedRows::Cell& cell = t.cells[row + c];
                int i = static_cast<int>(c + 1);
                if (const auto* n = std::get_if<int64_t>(&cell)) sqlite3_bind_int64(s, i, *n);
                else if (const auto* d = std::get_if<double>(&cell)) sqlite3_bind_double(s, i, *d);
                else if (const auto* text = std::get_if<std::string>(&cell))
                    sqlite3_bind_text(s, i, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
                else sqlite3_bind_null(s, i);
            }
            if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            sqlite3_reset(s);
            ++rows;
        }
    }
    // Drops the file's indexes, to be built again by buildIndexes once the rows are written: a
    // table's index built whole costs less than one kept up row by row.
    void indexAfterRows() {
        query(db_, "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL",
              [&](sqlite3_stmt* s) { indexes_.emplace_back(textColumn(s, 0), textColumn(s, 1)); });
        for (const auto& [name, create] : indexes_) exec(("DROP INDEX \"" + name + "\"").c_str());
    }
    void buildIndexes() {
        for (const auto& [name, create] : indexes_) exec(create.c_str());
        indexes_.clear();
    }
    std::map<std::string, int64_t> shape() const { return shapeOf(db_); }
    size_t rows = 0;

private:
    sqlite3_stmt* statement(const std::string& sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end()) return found->second;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return statements_.emplace(sql, s).first->second;
    }
    static void bind(sqlite3_stmt* s, int i, const Key& k) {
        if (const auto* t = std::get_if<std::string_view>(&k))
            sqlite3_bind_text(s, i, t->data(), static_cast<int>(t->size()), SQLITE_STATIC);
        else sqlite3_bind_int64(s, i, std::get<int64_t>(k));
    }

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
    std::vector<std::pair<std::string, std::string>> indexes_; // name, CREATE statement
};

std::string_view nameOf(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

std::string_view textOf(xmlNodePtr n) {
    xmlNodePtr t = n ? n->children : nullptr;
    return t && t->type == XML_TEXT_NODE ? std::string_view(reinterpret_cast<const char*>(t->content))
                                         : std::string_view();
}

std::string upperFirst(std::string_view s) {
    return std::string(1, char(std::toupper(s[0]))) + std::string(s.substr(1));
}
std::string lowerFirst(std::string_view s) {
    return std::string(1, char(std::tolower(s[0]))) + std::string(s.substr(1));
}

// The table and id column of a row element; entity "" for elements that are no row.
std::pair<std::string, std::string> rowOf(std::string_view element) {
    if (element == "comp") return {"Complimentary", "complimentaryId"};
    if (element == "sideItem") return {"Side", "sideId"};
    if (element == "comboItem") return {"Item", "itemId"};
    if (element == "store" || element == "success" || element.ends_with("Updated")) return {};
    return {upperFirst(element), std::string(element) + "Id"};
}

// The table and id column a reference names: "recipeId" a Recipe by recipeId.
std::pair<std::string, std::string> targetOf(std::string_view reference) {
    if (reference == "exemptionTax") return {"Tax", "taxId"};
    if (reference == "defaultSideId" || reference == "sideItemId") return {"Side", "sideId"};
    return {upperFirst(reference.substr(0, reference.size() - 2)), std::string(reference)};
}

bool isReference(std::string_view name) { return name.ends_with("Id") || name == "exemptionTax"; }

int64_t findTarget(Sql& sql, xmlNodePtr reference) {
    auto [entity, column] = targetOf(nameOf(reference));
    return sql.find(entity, column, textOf(reference));
}

// A nested element of a row: a link row found by its two ends, and its own tax amounts. `owner` is
// the entity of the row it hangs on.
void floorLink(Sql& sql, xmlNodePtr link, const std::string& owner, int64_t ownerKey) {
    std::string_view name = nameOf(link);
    std::string entity, ownerColumn = lowerFirst(owner), targetColumn;
    if (name == "itemTaxAmount") entity = "Tax" + owner, targetColumn = "tax";
    else if (name == "preparationCharge") entity = owner + "Preparation", targetColumn = "preparation";
    else if (name == "comboGroupItem") entity = "ComboGroupItem", targetColumn = "item";
    else if (name == "comboItemComboGroup") entity = "ItemComboGroup", targetColumn = "comboGroup";
    else if (name == "terminalCashDrawer") entity = "TerminalCashDrawer", targetColumn = "cashDrawer";
    else if (name == "param") entity = owner + "Param", targetColumn = "name";
    else return;
    Sql::Key target;
    if (name == "param") target = textOf(XmlHelper::getFirstChildNode(link, "key"));
    for (xmlNodePtr g = xmlFirstElementChild(link); g && name != "param"; g = xmlNextElementSibling(g))
        if (isReference(nameOf(g))) target = findTarget(sql, g);
    int64_t key = sql.find(entity, ownerColumn, ownerKey, targetColumn, target);
    for (xmlNodePtr g = xmlFirstElementChild(link); g; g = xmlNextElementSibling(g))
        if (xmlFirstElementChild(g)) floorLink(sql, g, entity, key);
}

// One element of the reply: its row looked up by id, every row it names looked up, and its nested
// link rows.
void floorElement(Sql& sql, xmlNodePtr element) {
    std::string_view name = nameOf(element);
    if (name == "param") {
        sql.find("StoreParam", "name", textOf(XmlHelper::getFirstChildNode(element, "key")));
        return;
    }
    auto [entity, idColumn] = rowOf(name);
    int64_t key = 0;
    if (!entity.empty()) {
        xmlChar* id = xmlGetProp(element, BAD_CAST "id");
        std::string_view idText = id ? reinterpret_cast<const char*>(id) : "";
        key = sql.find(entity, idColumn, idText);
        if (id) xmlFree(id);
    }
    for (xmlNodePtr c = xmlFirstElementChild(element); c; c = xmlNextElementSibling(c)) {
        if (xmlFirstElementChild(c)) {
            floorLink(sql, c, entity, key);
        } else if (isReference(nameOf(c))) {
            findTarget(sql, c);
        }
    }
}

// A round of `write` (the reply and the loaded rows into a fresh floor file, its indexes built
// after the rows), timed to the file's close as a load is, and checked: the file holds what the
// load's does.
template <class Write> Round floorRound(const LoadedRows& loaded, Write write) {
    Scratch scratch;
    const std::filesystem::path file = scratch.path / "floor.sqlite";
    openStore(file);
    auto sql = std::make_unique<Sql>(file);
    sql->indexAfterRows();
    Round round;
    timeStep(round, [&] {
        sql->exec("BEGIN");
        write(*sql, loaded);
        sql->exec("COMMIT");
        round.rows = static_cast<double>(sql->rows);
        sql.reset();
    });
    if (Sql(file).shape() != loaded.shape) throw std::runtime_error("the floor wrote other rows than the load");
    return round;
}

// Times `write` in each round (floorRound).
template <class Write> void timeFloor(benchmark::State& state, Write write) {
    const LoadedRows& loaded = loadedRowsOf(static_cast<size_t>(state.range(0)));
    timeRounds(state, [&] { return floorRound(loaded, write); });
}

void BM_Floor(benchmark::State& state) {
    const std::string& reply = replyOf(static_cast<size_t>(state.range(0)));
    timeFloor(state, [&](Sql& sql, const LoadedRows& loaded) {
        XmlDocPtr doc = XmlHelper::parse(reply);
        for (const LoadedRows::Table& t : loaded.tables) sql.write(t);
        sql.buildIndexes();
        for (xmlNodePtr e = xmlFirstElementChild(xmlDocGetRootElement(doc.get())); e; e = xmlNextElementSibling(e))
            floorElement(sql, e);
    });
}

// Every node of the reply read once with libxml2's streaming reader: its name, each attribute's
// name and value, its value. Answers the nodes read; throws on a reply it cannot read whole.
size_t streamReply(const std::string& reply) {
    xmlTextReaderPtr reader = xmlReaderForMemory(reply.data(), static_cast<int>(reply.size()), nullptr, nullptr, 0);
    if (!reader) throw std::runtime_error("cannot read the reply");
    size_t nodes = 0, touched = 0;
    int rc;
    while ((rc = xmlTextReaderRead(reader)) == 1) {
        ++nodes;
        if (const xmlChar* name = xmlTextReaderConstName(reader)) touched += name[0];
        while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
            touched += xmlTextReaderConstName(reader)[0];
            if (const xmlChar* value = xmlTextReaderConstValue(reader)) touched += value[0];
        }
        if (const xmlChar* value = xmlTextReaderConstValue(reader)) touched += value[0];
    }
    xmlFreeTextReader(reader);
    if (rc != 0) throw std::runtime_error("the reply is not well formed");
    benchmark::DoNotOptimize(touched);
    return nodes;
}

// The tight floor: the reply read once as a stream (every node's name, attributes and value), and
// exactly the rows the load writes, each one prepared INSERT, in one transaction (WAL,
// synchronous=FULL) into a file with the store's tables and indexes. Checked by count.
auto tightFloorOf(const std::string& reply) {
    return [&reply](Sql& sql, const LoadedRows& loaded) {
        streamReply(reply);
        for (const LoadedRows::Table& t : loaded.tables) sql.write(t);
        sql.buildIndexes();
    };
}

void BM_TightFloor(benchmark::State& state) {
    timeFloor(state, tightFloorOf(replyOf(static_cast<size_t>(state.range(0)))));
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Turns of `sides` sides, each turn timing every side once (`timeSide(side)`: its round) in an
// order that moves on by one each turn, so that a machine whose speed drifts within a run slows
// the sides of a ratio alike; `turnTimed` takes each turn's rounds by side, and the iteration's
// time is the sum of their seconds. False, the bench skipped with the error, when a side throws.
template <class TimeSide, class TurnTimed>
bool timeInTurns(benchmark::State& state, int sides, TimeSide timeSide, TurnTimed turnTimed) {
    size_t turn = 0;
    for (auto _ : state) {
        std::vector<Round> rounds(static_cast<size_t>(sides));
        try {
            for (int k = 0; k < sides; ++k) {
                const int side = static_cast<int>((turn + static_cast<size_t>(k)) % static_cast<size_t>(sides));
                waitForHeapRelease(); // that of the round before
                rounds[static_cast<size_t>(side)] = timeSide(side);
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return false;
        }
        double total = 0;
        for (const Round& round : rounds) total += round.seconds;
        state.SetIterationTime(total);
        turnTimed(rounds);
        ++turn;
    }
    return true;
}

// The goals' ratios, each from rounds timed side by side in turns (timeInTurns; a shared machine's
// speed drifts by up to 1.6 times within minutes): a turn times one round each of the tight floor,
// the first load, the reload and the whole-store sync, each to its file's close. The ratios are
// each turn's, their medians reported: load_x and reload_x to the floor's round, sync_x to the
// reload's; the same of the processor time of every thread, load_cpu_x, reload_cpu_x and
// sync_cpu_x.
void BM_RatiosInTurns(benchmark::State& state) {
    const size_t items = static_cast<size_t>(state.range(0));
    const std::string& reply = replyOf(items);
    const std::string& changed = changedReplyOf(items);
    const LoadedRows& loaded = loadedRowsOf(items);
    enum Side { Floor, Load, Reload, Sync, kSides };
    struct Ratios {
        std::vector<double> load, reload, sync;
        void add(double floor, double load_, double reload_, double sync_) {
            load.push_back(load_ / floor);
            reload.push_back(reload_ / floor);
            sync.push_back(sync_ / reload_);
        }
    } time, cpu;
    const bool timed = timeInTurns(
        state, kSides,
        [&](int side) {
            return side == Floor    ? floorRound(loaded, tightFloorOf(reply))
                   : side == Load   ? loadRound(reply, false, true, reply)
                   : side == Reload ? loadRound(reply, true, true, reply)
                                    : loadRound(reply, true, false, changed);
        },
        [&](const std::vector<Round>& rounds) {
            time.add(rounds[Floor].seconds, rounds[Load].seconds, rounds[Reload].seconds, rounds[Sync].seconds);
            cpu.add(rounds[Floor].allCpuSeconds, rounds[Load].allCpuSeconds, rounds[Reload].allCpuSeconds,
                    rounds[Sync].allCpuSeconds);
        });
    if (!timed) return;
    state.counters["load_x"] = median(time.load);
    state.counters["reload_x"] = median(time.reload);
    state.counters["sync_x"] = median(time.sync);
    state.counters["load_cpu_x"] = median(cpu.load);
    state.counters["reload_cpu_x"] = median(cpu.reload);
    state.counters["sync_cpu_x"] = median(cpu.sync);
}

// Growth from the small store to the large, each size's first load and tight floor timed in the
// same turns (timeInTurns): a turn times kSmallRounds rounds of each at 5k (their median, the small
// side being the one a short slow spell of the machine moves most) and one of each at 100k.
// Reported: the medians of each turn's ratio of the large time to the small, load_growth and
// floor_growth, and the powers of n they are, load_n and floor_n (goal: load_n at most 1.05). The
// floor's own power shows what the machine makes of the same rows written.
void BM_GrowthInTurns(benchmark::State& state) {
    constexpr size_t kSmall = 5'000, kLarge = 100'000, kSmallRounds = 5;
    const std::string& smallReply = replyOf(kSmall);
    const std::string& largeReply = replyOf(kLarge);
    const LoadedRows& smallRows = loadedRowsOf(kSmall);
    const LoadedRows& largeRows = loadedRowsOf(kLarge);
    enum Side { SmallFloor, SmallLoad, LargeFloor, LargeLoad, kSides };
    auto roundOf = [&](int side) {
        switch (side) {
        case SmallFloor: return floorRound(smallRows, tightFloorOf(smallReply));
        case SmallLoad: return loadRound(smallReply, false, true, smallReply);
        case LargeFloor: return floorRound(largeRows, tightFloorOf(largeReply));
        default: return loadRound(largeReply, false, true, largeReply);
        }
    };
    std::vector<double> loadGrowth, floorGrowth;
    const bool timed = timeInTurns(
        state, kSides,
        [&](int side) {
            std::vector<double> seconds{roundOf(side).seconds};
            if (side == SmallFloor || side == SmallLoad)
                while (seconds.size() < kSmallRounds) {
                    waitForHeapRelease();
                    seconds.push_back(roundOf(side).seconds);
                }
            Round round;
            round.seconds = median(seconds);
            return round;
        },
        [&](const std::vector<Round>& rounds) {
            loadGrowth.push_back(rounds[LargeLoad].seconds / rounds[SmallLoad].seconds);
            floorGrowth.push_back(rounds[LargeFloor].seconds / rounds[SmallFloor].seconds);
        });
    if (!timed) return;
    const double n = std::log(static_cast<double>(kLarge) / static_cast<double>(kSmall));
    state.counters["load_growth"] = median(loadGrowth);
    state.counters["floor_growth"] = median(floorGrowth);
    state.counters["load_n"] = std::log(median(loadGrowth)) / n;
    state.counters["floor_n"] = std::log(median(floorGrowth)) / n;
}

// ---- a sync of a few changes ----

constexpr size_t kChangedItems = 10;

// The reply of a sync after `changed` items of the store of `items` changed, as a store server
// answers what changed since a terminal's stamps: newer stamps and those items' elements alone,
// each at a new price.
std::string changedItemsReply(size_t items, size_t changed) {
    const std::string& whole = replyOf(items);
    std::string reply = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tavloReply><success>true</success>"
                        "<storeDateUpdated>1700000300000</storeDateUpdated>"
                        "<menuDateUpdated>1700000200000</menuDateUpdated>";
    for (size_t i = 0; i < changed; ++i) {
        const size_t from = whole.find("<item id=\"I" + std::to_string(i) + "\">");
        const size_t to = from == std::string::npos ? from : whole.find("</item>", from);
        if (to == std::string::npos) throw std::runtime_error("the generated reply has no item I" + std::to_string(i));
        std::string item = whole.substr(from, to + 7 - from);
        item.replace(item.find("<price>"), 7, "<price>9");
        reply += item;
    }
    return reply + "</tavloReply>";
}

// The store handler's sync of a reply of ten changed items over a store of N items, again and
// again over one store: it must cost the same whatever the store's size. Its floor writes the ten
// rows in one transaction.
// The store file of a first load of N items (and its log), made once per size, copied into `file`.
void copyLoadedStore(size_t items, const std::filesystem::path& file) {
    static std::map<size_t, std::unique_ptr<Scratch>> loaded;
    std::unique_ptr<Scratch>& scratch = loaded[items];
    if (!scratch) {
        scratch = std::make_unique<Scratch>();
        loadReply(openStore(scratch->path / "store.sqlite"), replyOf(items));
    }
    for (const char* suffix : {"", "-wal"}) {
        const std::filesystem::path from = scratch->path / (std::string("store.sqlite") + suffix);
        if (std::filesystem::exists(from)) std::filesystem::copy_file(from, file.string() + suffix);
    }
}

void BM_StoreSyncChangedItems(benchmark::State& state) {
    const std::string changed = changedItemsReply(static_cast<size_t>(state.range(0)), kChangedItems);
    Scratch scratch;
    copyLoadedStore(static_cast<size_t>(state.range(0)), scratch.path / "store.sqlite");
    std::shared_ptr<ObjectStore> store = openStore(scratch.path / "store.sqlite");
    for (auto _ : state) loadReply(store, changed, false);
    state.counters["items"] = static_cast<double>(kChangedItems);
}

void BM_ChangedItemsFloor(benchmark::State& state) {
    Scratch scratch;
    const std::filesystem::path file = scratch.path / "store.sqlite";
    copyLoadedStore(static_cast<size_t>(state.range(0)), file);
    Sql sql(file);
    std::vector<std::string> ids;
    for (size_t i = 0; i < kChangedItems; ++i) ids.push_back(std::string("I").append(std::to_string(i)));
    int64_t price = 0;
    for (auto _ : state) {
        sql.exec("BEGIN");
        ++price;
        for (const std::string& id : ids) sql.setPrice(id, price);
        sql.exec("COMMIT");
    }
    state.counters["items"] = static_cast<double>(kChangedItems);
}

// 5,000 and 20,000 items three times each, 100,000 once (a run takes seconds).
void itemCounts(benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond)->ArgName("items"); }
// Each round timed alone (timeRounds).
void itemCountsTimed(benchmark::internal::Benchmark* b) { itemCounts(b->UseManualTime()); }

BENCHMARK(BM_StoreLoad)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(3);
BENCHMARK(BM_StoreReload)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(3);
BENCHMARK(BM_Floor)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(3);
BENCHMARK(BM_TightFloor)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(3);
BENCHMARK(BM_StoreSync)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(3);
BENCHMARK(BM_StoreLoad)->Apply(itemCountsTimed)->Arg(100'000)->Iterations(1);
BENCHMARK(BM_StoreReload)->Apply(itemCountsTimed)->Arg(100'000)->Iterations(1);
BENCHMARK(BM_Floor)->Apply(itemCountsTimed)->Arg(100'000)->Iterations(1);
BENCHMARK(BM_TightFloor)->Apply(itemCountsTimed)->Arg(100'000)->Iterations(1);
BENCHMARK(BM_StoreSync)->Apply(itemCountsTimed)->Arg(50'000)->Arg(100'000)->Iterations(1);
BENCHMARK(BM_RatiosInTurns)->Apply(itemCountsTimed)->Arg(5'000)->Arg(20'000)->Iterations(8);
BENCHMARK(BM_RatiosInTurns)->Apply(itemCountsTimed)->Arg(100'000)->Iterations(8);
BENCHMARK(BM_GrowthInTurns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(BM_StoreSyncChangedItems)->Apply(itemCounts)->Arg(5'000)->Arg(20'000)->Arg(100'000)->Iterations(10);
BENCHMARK(BM_ChangedItemsFloor)->Apply(itemCounts)->Arg(5'000)->Arg(20'000)->Arg(100'000)->Iterations(10);
BENCHMARK(BM_StoreFileOverLoads)->Apply(itemCounts)->Arg(20'000)->Iterations(1);

} // namespace
