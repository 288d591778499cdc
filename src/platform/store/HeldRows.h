#pragma once

#include "platform/foundation/GrowableBlock.h"
#include "platform/store/Value.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tavlo {

// New rows of one table kept in memory, each packed into a few bytes, until they are written:
// the values of its attributes and the keys of its to-ones, by primary key. A row a load inserts
// and then changes twice costs three writes of the file; held here it is written once, and no
// object stands for it meanwhile.
//
// Packed: per value one kind byte, then an integer or a length as a variable-length number
// (seven bits a byte, zigzag for signs), a real or a date as its eight bytes, a text or bytes
// after their length; then per to-one its key as a variable-length number.
//
// The packed rows lie side by side in large blocks, each after its length, instead of one
// allocation each: a load puts and takes its rows tens of thousands of times, and the blocks
// neither scatter the rows over the heap nor cost a call to the allocator per row. A row put
// again or taken leaves its old bytes behind (one rewritten no longer than it was is packed
// again in place); when those outweigh half the rows still held, the held rows move into new
// blocks and the old ones go.
class HeldRows {
public:
    HeldRows() = default;
    HeldRows(HeldRows&& other) noexcept { swap(other); }
    HeldRows& operator=(HeldRows&& other) noexcept {
        HeldRows gone;
        gone.swap(other);
        swap(gone);
        return *this;
    }
    HeldRows(const HeldRows&) = delete;
    HeldRows& operator=(const HeldRows&) = delete;
    ~HeldRows() = default;

    void put(int64_t key, const std::vector<Value>& values, const std::vector<int64_t>& toOnes);
    // The same from the values where they lie (null: nil), without copying them first.
    void put(int64_t key, const std::vector<const Value*>& values, const std::vector<int64_t>& toOnes);
    // Packs the row again with the values that `values` names in place of its own (null: kept as
    // packed), and its to-ones as packed but those `set` names (a to-one's index and its key, in
    // turn); `toOnes` (sized as the entity's) gets the to-ones as they were. One pass over the
    // row's bytes; nothing is packed again when no value is set and no to-one changes. False when
    // none is held.
    bool rewrite(int64_t key, const std::vector<const Value*>& values, std::span<const std::pair<size_t, int64_t>> set,
                 std::vector<int64_t>& toOnes);
    // Unpacks the keys of the row's to-ones into `toOnes`, past its `values` values; false when
    // none is held.
    bool readToOnes(int64_t key, size_t values, std::vector<int64_t>& toOnes) const;
    // Takes the row out into `values` and `toOnes` (sized as the entity's); false when none is held.
    bool take(int64_t key, std::vector<Value>& values, std::vector<int64_t>& toOnes);
    bool contains(int64_t key) const { return rowOf(key) != nullptr; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    // A held row's packed bytes, read in turn where they lie: its values, then its to-ones' keys.
    class Packed {
    public:
        // One value as it was put: an integer or a boolean in `integer`, a real or a date's
        // seconds since 1970 in `real`, a text's or bytes' own bytes in `bytes`.
        struct Part {
            Value::Kind kind = Value::Kind::Nil;
            int64_t integer = 0;
            double real = 0;
            std::string_view bytes;
        };
        explicit Packed(const uint8_t* row) : at_(row) {}
        Part value();
        int64_t key();

    private:
        const uint8_t* at_;
    };
    // Every row in key order, read in place by `each` (its bytes stay until the drain ends);
    // then none is held. When `each` refuses a row, it goes with the rows before it, and the rows
    // after it stay held. A drain of a few thousand rows (those a load holds from one flush to the
    // next) keeps their run or slots and first block for the rows held after it: refilled at every
    // flush, they would be made and grown again each time.
    template <class Each> bool drain(Each each) {
        if (!hashed_) {
            // In a run of keys the rows lie in key order already.
            for (size_t i = 0; i < run_.size(); ++i) {
                if (!run_[i]) continue;
                Packed row(run_[i]);
                if (each(keyAt(i), row)) continue;
                // The last row gone lets the run go whole.
                for (size_t gone = 0; gone <= i && gone < run_.size(); ++gone)
                    if (run_[gone]) removeRow(keyAt(gone));
                return false;
            }
        } else {
            std::vector<Slot> rows;
            rows.reserve(size_);
            for (const Slot& slot : slots_)
                if (slot.bytes) rows.push_back(slot);
            std::sort(rows.begin(), rows.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
            for (size_t i = 0; i < rows.size(); ++i) {
                Packed row(rows[i].bytes);
                if (each(rows[i].key, row)) continue;
                for (size_t gone = 0; gone <= i; ++gone) removeRow(rows[gone].key);
                return false;
            }
        }
        clearForReuse();
        return true;
    }
    void clear();

private:
    // Open addressing over the keys: a slot holds a key and its packed bytes (null: empty). Two
    // words a row, where a node map would spend a node and a bucket on each.
    struct Slot {
        int64_t key = 0;
        uint8_t* bytes = nullptr;
    };
    // The row's bytes, or null when none is held.
    uint8_t* rowOf(int64_t key) const;
    int64_t keyAt(size_t i) const { return static_cast<int64_t>(static_cast<uint64_t>(base_) + i); }
    // The key's place in the run, for a key not below its first.
    uint64_t runPlace(int64_t key) const { return static_cast<uint64_t>(key) - static_cast<uint64_t>(base_); }
    // Makes room for a row under the key: in the run, which grows as far as its keys reach while
    // they stay close together, or else in the slots.
    void makeRoomFor(int64_t key);
    // Where the key's row goes, room made for it (makeRoomFor).
    uint8_t*& placeOf(int64_t key);
    // The rows of the run moved into slots, where rows stay until none is held: a key came far
    // from the others.
    void leaveRun();
    // The slot of the key, or the empty slot where it goes.
    size_t slotOf(int64_t key) const;
    // Lets go of the row held under the key.
    void removeRow(int64_t key);
    void removeSlot(size_t at);
    // Each row held, in the same order each time: `each(key, bytes)`.
    template <class Each> void forEachRow(Each each) {
        if (!hashed_) {
            for (size_t i = 0; i < run_.size(); ++i)
                if (run_[i]) each(keyAt(i), run_[i]);
            return;
        }
        for (Slot& slot : slots_)
            if (slot.bytes) each(slot.key, slot.bytes);
    }
    // Holds none, keeping the run's room or the slots, and the first block, of a few thousand rows
    // for the next ones.
    void clearForReuse();
    void grow();
    void swap(HeldRows& other) noexcept {
        run_.swap(other.run_);
        std::swap(base_, other.base_);
        std::swap(hashed_, other.hashed_);
        slots_.swap(other.slots_);
        std::swap(size_, other.size_);
        blocks_.swap(other.blocks_);
        std::swap(free_, other.free_);
        std::swap(room_, other.room_);
        std::swap(liveBytes_, other.liveBytes_);
        std::swap(deadBytes_, other.deadBytes_);
    }
    // Holds the packed row under the key, in place of any held before.
    void keep(int64_t key, const uint8_t* row, uint32_t size);
    // Copies the packed row into the blocks, after its length; answers where it now starts.
    uint8_t* place(const uint8_t* row, uint32_t size);
    static uint32_t sizeOf(const uint8_t* row);
    // Lets go of the row's bytes (they stay in their block until the next move).
    void forget(const uint8_t* row);
    // Moves the held rows into new blocks when the bytes left behind outweigh half of them.
    void compactWhenDue();

    // The rows by key: while their keys run close together (a load's new rows take keys one after
    // another), each key's bytes at its place in the run, a word a key, read and put without a
    // search and drained in order without a sort; else in slots.
    BlockArray<uint8_t*> run_; // the bytes of key base_ + i at i (null: none)
    int64_t base_ = 0;
    bool hashed_ = false;    // the rows are in the slots
    BlockArray<Slot> slots_; // a power of two, at most half full
    size_t size_ = 0;
    std::vector<GrowableBlock> blocks_; // each reserved once, never grown: rows point into them
    uint8_t* free_ = nullptr;           // the free end of the last block
    size_t room_ = 0;                   // and its room
    size_t liveBytes_ = 0;              // of rows held, their lengths included
    size_t deadBytes_ = 0;              // of rows put again or taken
};

// Rows packed as HeldRows packs them (values only), one after another in the order they are put,
// and read back where they lie: the updates a load holds between two flushes, thousands of rows
// of a few values each, in one block instead of a Value each (and a copy of each text).
class PackedRowLog {
public:
    // Packs the values (null: nil) after the rows put before; answers where the row starts.
    size_t put(const std::vector<const Value*>& values);
    HeldRows::Packed at(size_t offset) const { return HeldRows::Packed(bytes_.data() + offset); }
    bool empty() const { return bytes_.empty(); }
    // Holds none, keeping the block: the next flush's rows fill it again.
    void clear() { bytes_.clearKeepingRoom(); }
    void swap(PackedRowLog& other) noexcept { bytes_.swap(other.bytes_); }

private:
    BlockArray<uint8_t> bytes_;
};

} // namespace tavlo
