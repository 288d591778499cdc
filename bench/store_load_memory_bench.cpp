// Peak memory of a first store load (a full reload into a fresh store) through the real exchange
// with the store server on loopback, and of that exchange alone, at several reply sizes. Each
// runs in a process of its own, forked from this small one, so that its peak (getrusage's
// ru_maxrss) is its own; the server runs in another process, so that its copy of the reply is not
// counted.
//
//   build/bench/store_load_memory_bench --benchmark_counters_tabular=true
//
// peak_MB: the process's peak resident size; base_MB: its resident size just before the measured
// step (program, the code of its libraries, store); grown_MB: peak - base, what the step took; reply_MB: the
// reply's size; x_reply: grown / reply; KB_item: grown per item.
//
// The tight floor's beside it: the reply read into one string (from a file the server wrote), read
// once with libxml2's streaming reader, its pages given back as the reader takes them in (as a
// load gives back the pages of the reply it read), and meanwhile, in step with the reply read,
// exactly the rows a load wrote (read from a store a load filled beforehand, in another process)
// inserted in one transaction into a fresh file with the store's tables and indexes. The reply is
// held once, never beside a copy. The load's goal: 1.5 times the floor's grown_MB.
//
// The sync: the store handler's sync of the whole store over a store a first load filled (its
// stamps set back, so that the server answers everything), in a process that opened that store;
// after_MB is its resident size once the sync is over, kept_MB after - base, x_before after / base
// (goal: 1.5 in the program, whose base is some 40 MB), and its peak's goal is 1.2 times the first
// load's.

#include "StoreServer.h"
#include "core/session/LocalStoreModel.h"
#include "core/session/Parameters.h"
#include "platform/foundation/HeapMemory.h"
#include "platform/store/ObjectStore.h"
#include "sync/exchange/CommHelper.h"
#include "sync/storeload/OperationSynchStore.h"
#include "sync/storeload/StoreDataGenerator.h"

#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tavlo;

// What a measured process reports back.
struct Figures {
    bool succeeded = false;
    double seconds = 0;
    long peakKiB = 0;
    long baseKiB = 0;
    long afterKiB = 0; // once the step is over
};

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

void writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0) _exit(3);
        p += n;
        size -= static_cast<size_t>(n);
    }
}

bool readAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A child process running `body`, which reports through the pipe's write end; the parent gets
// the child's id and the read end. The child never returns into the benchmark.
template <typename Body> pid_t spawn(int& readEnd, Body body) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        try {
            body(fds[1]);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            _exit(2);
        }
        _exit(0);
    }
    close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// The store server answering the generated reply, which it also writes into `replyFile`; it
// tells its port, then serves until killed.
pid_t startServer(size_t items, const std::string& replyFile, int& port, size_t& replyBytes) {
    int fd = -1;
    pid_t pid = spawn(fd, [items, &replyFile](int out) {
        auto reply = std::make_shared<const std::string>(StoreDataGenerator::reply(items));
        std::ofstream(replyFile, std::ios::binary) << *reply;
        storesim::StoreServer server;
        server.setStoreData([reply](const storesim::StoreDataRequest&) { return *reply; });
        int listening = server.start();
        size_t bytes = reply->size();
        writeAll(out, &listening, sizeof listening);
        writeAll(out, &bytes, sizeof bytes);
        for (;;) pause();
    });
    bool told = readAll(fd, &port, sizeof port) && readAll(fd, &replyBytes, sizeof replyBytes);
    close(fd);
    if (!told) throw std::runtime_error("the store server did not start");
    return pid;
}

// The measured step of a process: its time, and the resident size before it and at the peak.
class Measure {
public:
    void begin() {
        f_.baseKiB = residentKiB();
        start_ = std::chrono::steady_clock::now();
    }
    Figures end(bool succeeded) {
        f_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        f_.succeeded = succeeded;
        // What the step keeps once the memory it let go went back to the system, which a large
        // load asks for as it ends, off its time.
        waitForHeapRelease();
        f_.afterKiB = residentKiB();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        f_.peakKiB = usage.ru_maxrss;
        return f_;
    }

private:
    Figures f_;
    std::chrono::steady_clock::time_point start_;
};

// Reads a byte of every page of the process's code (the program's and its libraries'), so that
// the code a step runs first is resident before its base is taken, as in a program that has run a
// while: a step's growth is then the memory it takes, not the code pages it faults in (some 6 MB
// for a load's first exchange, store and parse).
void makeCodeResident() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const long page = sysconf(_SC_PAGESIZE);
    while (std::getline(maps, line)) {
        unsigned long from = 0, to = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &from, &to, permissions) != 3) continue;
        if (permissions[0] != 'r' || permissions[2] != 'x' || line.find('/') == std::string::npos) continue;
        for (unsigned long p = from; p < to; p += static_cast<unsigned long>(page))
            benchmark::DoNotOptimize(*reinterpret_cast<const volatile char*>(p));
    }
}

// `step(url, home)` in a process of its own with a fresh data directory, `home`, its code resident.
template <typename Step> Figures measureInChild(const std::string& url, Step step) {
    int fd = -1;
    pid_t pid = spawn(fd, [&](int out) {
        makeCodeResident();
        std::string home = (std::filesystem::temp_directory_path() / "tavlo-membench-XXXXXX").string();
        if (!mkdtemp(home.data())) throw std::runtime_error("mkdtemp failed");
        setenv("TAVLO_HOME", home.c_str(), 1);
        Figures f = step(url, home);
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
        writeAll(out, &f, sizeof f);
    });
    Figures f;
    bool told = readAll(fd, &f, sizeof f);
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!told || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the measured process failed");
    return f;
}

// A full reload from the server into a fresh store.
Figures load(const std::string& url, const std::string& home) {
    Error error;
    std::shared_ptr<ObjectStore> store =
        ObjectStore::open(LocalStoreModel::build(), std::filesystem::path(home) / "store.sqlite", &error);
    if (!store) throw std::runtime_error(error.localizedDescription());
    OperationSynchStore load(url, "1", "secret", true, std::nullopt, 300, false, store);
    Measure measure;
    measure.begin();
    load.start();
    return measure.end(load.succeeded());
}

// The store-data exchange alone: the reply's text as the load gets it.
Figures exchange(const std::string& url, const std::string&) {
    Measure measure;
    measure.begin();
    Error error;
    std::string reply = CommHelper::getStoreMenuData("1", "secret", std::nullopt, url, 300, "0", "0", std::nullopt,
                                                     "1.0", false, &error);
    return measure.end(!error.isSet() && !reply.empty());
}

// A first load's store file (and its log), made in a process of its own: the rows the floor writes.
std::string loadedStore(const std::string& url, const std::string& home) {
    const std::string loaded = home + "/loaded.sqlite";
    measureInChild(url, [&](const std::string& u, const std::string& h) {
        Figures f = load(u, h);
        for (const char* suffix : {"", "-wal"}) {
            std::filesystem::path from = std::filesystem::path(h) / ("store.sqlite" + std::string(suffix));
            if (std::filesystem::exists(from)) std::filesystem::copy_file(from, loaded + suffix);
        }
        return f;
    });
    return loaded;
}

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The reply as the server wrote it, read into one string.
std::string readReply(const std::string& replyFile) {
    std::ifstream in(replyFile, std::ios::binary | std::ios::ate);
    std::string reply(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(reply.data(), static_cast<std::streamsize>(reply.size()))) throw std::runtime_error("no reply file");
    return reply;
}

// The store handler's sync of the whole store over the rows of a first load (`loaded`), in this
// process: the stamps are set back first, so that the server answers the whole store.
Figures wholeSync(const std::string& url, const std::string& home, const std::string& loaded) {
    const std::filesystem::path file = std::filesystem::path(home) / "store.sqlite";
    for (const char* suffix : {"", "-wal"})
        if (std::filesystem::exists(loaded + suffix))
            std::filesystem::copy_file(loaded + suffix, file.string() + suffix);
    Error error;
    std::shared_ptr<ObjectStore> store = ObjectStore::open(LocalStoreModel::build(), file, &error);
    if (!store) throw std::runtime_error(error.localizedDescription());
    {
        ObjectContext context(store);
        Parameters::save(Parameter::LastUpdateStore, std::string("0"), &context);
        if (!context.save(&error)) throw std::runtime_error(error.localizedDescription());
    }
    OperationSynchStore sync(url, "1", "secret", false, std::nullopt, 300, false, store);
    Measure measure;
    measure.begin();
    sync.start();
    return measure.end(sync.succeeded());
}

// The reply being streamed by the floor: the reader takes its bytes in, and the pages it took
// go back to the system a large block at a time.
struct StreamedReply {
    std::string bytes;
    size_t read = 0;
    const char* releasedTo = nullptr;

    static int take(void* context, char* buffer, int size) {
        auto& self = *static_cast<StreamedReply*>(context);
        const size_t n = std::min(self.bytes.size() - self.read, static_cast<size_t>(size));
        std::memcpy(buffer, self.bytes.data() + self.read, n);
        self.read += n;
        const char* at = self.bytes.data() + self.read;
        if (static_cast<size_t>(at - self.releasedTo) >= kLargeBlock)
            self.releasedTo = releasePages(self.releasedTo, at);
        return static_cast<int>(n);
    }
};

// The rows of a loaded store copied into the floor's file a few at a time: each table's rows read
// by one statement on the loaded store and written one prepared INSERT each.
class RowCopy {
public:
    RowCopy(sqlite3* db, const std::vector<std::string>& tables) : db_(db) {
        for (const std::string& t : tables) {
            Table table;
            table.read = prepare("SELECT * FROM loaded.\"" + t + "\"");
            std::string marks;
            for (int c = 0; c < sqlite3_column_count(table.read); ++c) marks += c ? ", ?" : "?";
            table.write = prepare("INSERT INTO main.\"" + t + "\" VALUES (" + marks + ")");
            sqlite3_stmt* count = prepare("SELECT COUNT(*) FROM loaded.\"" + t + "\"");
            if (sqlite3_step(count) == SQLITE_ROW) total_ += static_cast<size_t>(sqlite3_column_int64(count, 0));
            sqlite3_finalize(count);
            tables_.push_back(table);
        }
    }
    ~RowCopy() {
        for (const Table& t : tables_) {
            sqlite3_finalize(t.read);
            sqlite3_finalize(t.write);
        }
    }
    RowCopy(const RowCopy&) = delete;
    RowCopy& operator=(const RowCopy&) = delete;

    // Copies rows until `share` of them all are (1: every row).
    void copyUpTo(double share) {
        const auto target = static_cast<size_t>(share * static_cast<double>(total_));
        while (copied_ < target && at_ < tables_.size()) {
            Table& t = tables_[at_];
            if (sqlite3_step(t.read) != SQLITE_ROW) {
                ++at_;
                continue;
            }
            for (int c = 0; c < sqlite3_column_count(t.read); ++c)
                sqlite3_bind_value(t.write, c + 1, sqlite3_column_value(t.read, c));
            if (sqlite3_step(t.write) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
            sqlite3_reset(t.write);
            ++copied_;
        }
    }
    void copyRest() {
        copyUpTo(1);
        for (; at_ < tables_.size(); ++at_)
            if (sqlite3_step(tables_[at_].read) == SQLITE_ROW) throw std::runtime_error("rows left behind");
    }

private:
    struct Table {
        sqlite3_stmt* read = nullptr;
        sqlite3_stmt* write = nullptr;
    };
    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db_));
        return s;
    }

    sqlite3* db_;
    std::vector<Table> tables_;
    size_t total_ = 0, copied_ = 0, at_ = 0;
};

// The tight floor: the reply read into one string and streamed, its pages given back as they are
// read, and the loaded store's rows written meanwhile, in step with the reply read (as a load
// writes the rows of what it read).
Figures floor(const std::string& replyFile, const std::string& home, const std::string& loaded) {
    const std::filesystem::path file = std::filesystem::path(home) / "floor.sqlite";
    {
        Error error;
        if (!ObjectStore::open(LocalStoreModel::build(), file, &error))
            throw std::runtime_error(error.localizedDescription());
    }
    Measure measure;
    measure.begin();
    StreamedReply reply;
    reply.bytes = readReply(replyFile);
    reply.releasedTo = reply.bytes.data();

    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open the floor's file");
    exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    exec(db, "ATTACH DATABASE '" + loaded + "' AS loaded");
    std::vector<std::string> tables;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM loaded.sqlite_master WHERE type = 'table'", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    exec(db, "BEGIN");
    int rc = -1;
    {
        RowCopy rows(db, tables);
        xmlTextReaderPtr reader = xmlReaderForIO(&StreamedReply::take, nullptr, &reply, nullptr, nullptr, 0);
        size_t touched = 0, nodes = 0;
        rc = reader ? 1 : -1;
        while (reader && (rc = xmlTextReaderRead(reader)) == 1) {
            if (const xmlChar* name = xmlTextReaderConstName(reader)) touched += name[0];
            while (xmlTextReaderMoveToNextAttribute(reader) == 1) touched += xmlTextReaderConstValue(reader)[0];
            if (const xmlChar* value = xmlTextReaderConstValue(reader)) touched += value[0];
            if (++nodes % 256 == 0)
                rows.copyUpTo(static_cast<double>(reply.read) / static_cast<double>(reply.bytes.size()));
        }
        if (reader) xmlFreeTextReader(reader);
        benchmark::DoNotOptimize(touched);
        std::string().swap(reply.bytes);
        rows.copyRest();
    }
    exec(db, "COMMIT");
    Figures f = measure.end(rc == 0 && !tables.empty());
    // Checked by count: every table holds as many rows as the load's.
    for (const std::string& t : tables) {
        std::string sql =
            "SELECT (SELECT COUNT(*) FROM main.\"" + t + "\") = (SELECT COUNT(*) FROM loaded.\"" + t + "\")";
        sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
        if (sqlite3_step(s) != SQLITE_ROW || !sqlite3_column_int(s, 0)) f.succeeded = false;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return f;
}

// The server's copy of the reply, for the floor.
std::string replyFile() { return (std::filesystem::temp_directory_path() / "tavlo-membench-reply.xml").string(); }

template <typename Step> void peakMemory(benchmark::State& state, Step step) {
    const size_t items = static_cast<size_t>(state.range(0));
    int port = 0;
    size_t replyBytes = 0;
    pid_t server = startServer(items, replyFile(), port, replyBytes);
    Figures f;
    try {
        for (auto _ : state) {
            f = measureInChild("http://127.0.0.1:" + std::to_string(port), step);
            if (!f.succeeded) throw std::runtime_error("the measured step failed");
            state.SetIterationTime(f.seconds);
        }
    } catch (...) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        throw;
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    std::filesystem::remove(replyFile());
    const double mb = 1024.0 * 1024.0;
    const double grownKiB = static_cast<double>(f.peakKiB - f.baseKiB);
    state.counters["reply_MB"] = static_cast<double>(replyBytes) / mb;
    state.counters["base_MB"] = static_cast<double>(f.baseKiB) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(f.peakKiB) / 1024.0;
    state.counters["grown_MB"] = grownKiB / 1024.0;
    state.counters["after_MB"] = static_cast<double>(f.afterKiB) / 1024.0;
    state.counters["kept_MB"] = static_cast<double>(f.afterKiB - f.baseKiB) / 1024.0;
    state.counters["x_before"] = static_cast<double>(f.afterKiB) / static_cast<double>(f.baseKiB);
    state.counters["x_reply"] = grownKiB * 1024.0 / static_cast<double>(replyBytes);
    state.counters["KB_item"] = grownKiB * 1.024 / static_cast<double>(items);
}

void BM_StoreLoadPeakMemory(benchmark::State& state) { peakMemory(state, load); }
void BM_StoreDataExchangePeakMemory(benchmark::State& state) { peakMemory(state, exchange); }
void BM_TightFloorPeakMemory(benchmark::State& state) {
    peakMemory(state, [](const std::string& url, const std::string& home) {
        return floor(replyFile(), home, loadedStore(url, home));
    });
}
void BM_StoreSyncPeakMemory(benchmark::State& state) {
    peakMemory(state, [](const std::string& url, const std::string& home) {
        return wholeSync(url, home, loadedStore(url, home));
    });
}

// One measured process per size.
void replySizes(benchmark::internal::Benchmark* b) {
    b->Arg(5'000)->Arg(20'000)->Arg(100'000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_StoreLoadPeakMemory)->Apply(replySizes);
BENCHMARK(BM_TightFloorPeakMemory)->Apply(replySizes);
BENCHMARK(BM_StoreSyncPeakMemory)->Apply(replySizes);
BENCHMARK(BM_StoreDataExchangePeakMemory)->Apply(replySizes);

} // namespace
