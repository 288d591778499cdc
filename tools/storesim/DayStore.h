#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tavlo {
class SqlConnection;
}

namespace tavlo::storesim {

// The day a store server keeps, in a SQLite file of its own ("storesim-day.sqlite" in its data
// folder), so that a server started again goes on with the same day: what it holds, by kind and
// key (its orders, drawers' records, card charges, counters ...), and the work done on its copy of
// the store (TillStore) in the order it was done, which a new copy is brought up to. A server
// writes what a request changed in one transaction before it answers. Thread-safe.
class DayStore {
public:
    // One step of the copy's work: what it is ("order", "open", ...), its key and its text, and
    // its number in the file (0 until written), later steps higher.
    struct Work {
        std::string kind, key, value;
        int64_t seq = 0;
    };

    // What one request changed, written whole or not at all.
    class Changes {
    public:
        void put(const std::string& kind, const std::string& key, const std::string& value);
        void erase(const std::string& kind, const std::string& key);
        void eraseAll(const std::string& kind);
        // A step of the copy's work. An order's step takes the place of its earlier ones since
        // the last step of another kind: only its latest form counts until then.
        void work(Work step);
        // The steps of `more` after these.
        void add(const Changes& more);
        bool empty() const { return steps_.empty(); }

        enum class Op { Put, Erase, EraseAll, Work };
        struct Step {
            Op op;
            std::string kind, key, value;
        };
        // In the order they were made, as they are written.
        const std::vector<Step>& steps() const { return steps_; }

    private:
        std::vector<Step> steps_;
    };

    // Opens the file in the folder (made when missing); throws std::runtime_error with the reason
    // when it cannot. A write waits at most `busySeconds` for a file another connection holds
    // locked, then fails: the server holds its requests meanwhile.
    explicit DayStore(const std::filesystem::path& folder, double busySeconds = 2);
    ~DayStore();
    DayStore(const DayStore&) = delete;
    DayStore& operator=(const DayStore&) = delete;

    static constexpr const char* kFileName = "storesim-day.sqlite";

    // Writes the changes in one transaction; the reason when they could not be (nothing written).
    std::optional<std::string> write(const Changes& changes);
    // The reads throw std::runtime_error with the reason when the file cannot be read (none
    // answers part of what it asks).

    // Everything kept of the kind, by key.
    std::map<std::string, std::string> all(const std::string& kind);
    // What is kept of the kind under the keys that the kind `dayKind` gives a day no earlier than
    // `day`, or gives none, by key.
    std::map<std::string, std::string> allSince(const std::string& kind, const std::string& dayKind, long day);
    // The copy's work after the step numbered `after`, in its order.
    std::vector<Work> work(int64_t after = 0);
    // The number of the last step of the copy's work written (0: none). The steps one write adds
    // are numbered one after the other, up to it.
    int64_t lastWork();

    // Texts kept as one value, and the value split into them again.
    static std::string joined(const std::vector<std::string>& fields);
    static std::vector<std::string> split(const std::string& value);

private:
    // The key and value of each row the query answers, its values bound in their order.
    std::map<std::string, std::string> rows(const std::string& sql, const std::vector<std::string>& values);
    // The last step of the copy's work of any kind but `kind`, of those given by kind (0: none).
    static int64_t lastWorkOfOtherKinds(const std::map<std::string, int64_t>& lastWorkOfKind, const std::string& kind);

    std::unique_ptr<SqlConnection> connection_;
    // The number (seq) of the last step of each kind of the copy's work in the file: a step
    // replaces its order's earlier ones written after the last step of another kind, found
    // without reading the work written since.
    std::map<std::string, int64_t> lastWorkOfKind_;
    std::mutex mutex_;
};

} // namespace tavlo::storesim
