#include "platform/store/HeldRows.h"

#include "platform/store/KeyHome.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace tavlo {

namespace {

// A row being packed: bytes written through a pointer into room made ahead of them, instead of a
// push (and its check) per byte. One per thread keeps its room from row to row.
class Packing {
public:
    void start() { used_ = 0; }
    const uint8_t* data() const { return bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(used_); }
    void byte(uint8_t b) {
        *room(1) = b;
        ++used_;
    }
    void number(uint64_t n) {
        uint8_t* const from = room(10);
        uint8_t* at = from;
        while (n >= 0x80) {
            *at++ = static_cast<uint8_t>(n | 0x80);
            n >>= 7;
        }
        *at++ = static_cast<uint8_t>(n);
        used_ += static_cast<size_t>(at - from);
    }
    void bytes(const void* data, size_t size) {
        if (size == 0) return;
        std::memcpy(room(size), data, size);
        used_ += size;
    }

private:
    uint8_t* room(size_t size) {
        if (used_ + size > bytes_.size()) bytes_.resize(std::max({size_t{256}, 2 * bytes_.size(), used_ + size}));
        return bytes_.data() + used_;
    }

    std::vector<uint8_t> bytes_;
    size_t used_ = 0;
};

void putSigned(Packing& out, int64_t n) {
    out.number((static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
}

class Reader {
public:
    explicit Reader(const uint8_t* at) : at_(at) {}
    uint8_t byte() { return *at_++; }
    uint64_t number() {
        uint64_t n = 0;
        for (int shift = 0;; shift += 7) {
            uint8_t b = *at_++;
            n |= static_cast<uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return n;
        }
    }
    int64_t signedNumber() {
        uint64_t n = number();
        return static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1));
    }
    double real() {
        double d;
        std::memcpy(&d, at_, sizeof d);
        at_ += sizeof d;
        return d;
    }
    const uint8_t* at() const { return at_; }
    const uint8_t* skip(size_t n) {
        const uint8_t* from = at_;
        at_ += n;
        return from;
    }

private:
    const uint8_t* at_;
};

void putValue(Packing& out, const Value& v) {
    out.byte(static_cast<uint8_t>(v.kind()));
    switch (v.kind()) {
    case Value::Kind::Nil: break;
    case Value::Kind::Integer: putSigned(out, v.integer()); break;
    case Value::Kind::Boolean: out.byte(v.boolean() ? 1 : 0); break;
    case Value::Kind::Real: {
        double d = v.real();
        out.bytes(&d, sizeof d);
        break;
    }
    case Value::Kind::Date: {
        double d = v.date()->timeIntervalSince1970();
        out.bytes(&d, sizeof d);
        break;
    }
    case Value::Kind::Text: {
        const std::string& text = *v.textPointer();
        out.number(text.size());
        out.bytes(text.data(), text.size());
        break;
    }
    case Value::Kind::Binary: {
        Bytes bytes = *v.binary();
        out.number(bytes.size());
        out.bytes(bytes.data(), bytes.size());
        break;
    }
    }
}

// Each value in turn, null as nil.
void putValues(Packing& out, const std::vector<const Value*>& values) {
    for (const Value* v : values) {
        if (v) putValue(out, *v);
        else out.byte(static_cast<uint8_t>(Value::Kind::Nil));
    }
}

void skipValue(Reader& in) {
    switch (static_cast<Value::Kind>(in.byte())) {
    case Value::Kind::Nil: break;
    case Value::Kind::Integer: in.number(); break;
    case Value::Kind::Boolean: in.byte(); break;
    case Value::Kind::Real:
    case Value::Kind::Date: in.skip(sizeof(double)); break;
    case Value::Kind::Text:
    case Value::Kind::Binary: in.skip(in.number()); break;
    }
}

void unpack(const uint8_t* row, std::vector<Value>& values, std::vector<int64_t>& toOnes) {
    HeldRows::Packed in(row);
    for (Value& v : values) {
        const HeldRows::Packed::Part part = in.value();
        switch (part.kind) {
        case Value::Kind::Nil: v = Value(); break;
        case Value::Kind::Integer: v = Value(part.integer); break;
        case Value::Kind::Boolean: v = Value(part.integer != 0); break;
        case Value::Kind::Real: v = Value(part.real); break;
        case Value::Kind::Date: v = Value(Date(part.real)); break;
        case Value::Kind::Text: v = Value(std::string(part.bytes)); break;
        case Value::Kind::Binary: {
            const auto* bytes = reinterpret_cast<const uint8_t*>(part.bytes.data());
            v = Value(Bytes(bytes, bytes + part.bytes.size()));
            break;
        }
        }
    }
    for (int64_t& k : toOnes) k = in.key();
}

} // namespace

HeldRows::Packed::Part HeldRows::Packed::value() {
    Reader in(at_);
    Part part;
    part.kind = static_cast<Value::Kind>(in.byte());
    switch (part.kind) {
    case Value::Kind::Nil: break;
    case Value::Kind::Integer: part.integer = in.signedNumber(); break;
    case Value::Kind::Boolean: part.integer = in.byte() != 0; break;
    case Value::Kind::Real:
    case Value::Kind::Date: part.real = in.real(); break;
    case Value::Kind::Text:
    case Value::Kind::Binary: {
        const size_t size = in.number();
        part.bytes = std::string_view(reinterpret_cast<const char*>(in.skip(size)), size);
        break;
    }
    }
    at_ = in.at();
    return part;
}

int64_t HeldRows::Packed::key() {
    Reader in(at_);
    const int64_t key = in.signedNumber();
    at_ = in.at();
    return key;
}

void HeldRows::put(int64_t key, const std::vector<Value>& values, const std::vector<int64_t>& toOnes) {
    thread_local Packing out;
    out.start();
    for (const Value& v : values) putValue(out, v);
    for (int64_t k : toOnes) putSigned(out, k);
    keep(key, out.data(), out.size());
}

void HeldRows::put(int64_t key, const std::vector<const Value*>& values, const std::vector<int64_t>& toOnes) {
    thread_local Packing out;
    out.start();
    putValues(out, values);
    for (int64_t k : toOnes) putSigned(out, k);
    keep(key, out.data(), out.size());
}

size_t PackedRowLog::put(const std::vector<const Value*>& values) {
    thread_local Packing out;
    out.start();
    putValues(out, values);
    const size_t at = bytes_.size();
    bytes_.append(out.data(), out.size());
    return at;
}

bool HeldRows::rewrite(int64_t key, const std::vector<const Value*>& values,
                       std::span<const std::pair<size_t, int64_t>> set, std::vector<int64_t>& toOnes) {
    uint8_t* const row = rowOf(key);
    if (!row) return false;
    thread_local Packing out;
    out.start();
    // Runs of values kept are copied whole.
    Reader in(row);
    const uint8_t* kept = row;
    bool changed = false;
    for (const Value* v : values) {
        if (!v) {
            skipValue(in);
            continue;
        }
        out.bytes(kept, static_cast<size_t>(in.at() - kept));
        skipValue(in);
        putValue(out, *v);
        kept = in.at();
        changed = true;
    }
    out.bytes(kept, static_cast<size_t>(in.at() - kept));
    for (int64_t& k : toOnes) k = in.signedNumber();
    thread_local std::vector<int64_t> now;
    now.assign(toOnes.begin(), toOnes.end());
    for (const auto& [index, k] : set) {
        changed = changed || now[index] != k;
        now[index] = k;
    }
    if (!changed) return true;
    for (int64_t k : now) putSigned(out, k);
    const uint32_t size = sizeOf(row);
    if (out.size() > size) {
        keep(key, out.data(), out.size());
        return true;
    }
    // No longer than it was (a load's sections and menus set a row's links and place, which
    // seldom lengthen it): packed again where it lies, instead of copied to the end of the blocks
    // and the old bytes left behind for a move of every row.
    const uint32_t packed = out.size(), shorter = size - packed;
    std::memcpy(row, out.data(), packed);
    std::memcpy(row - sizeof packed, &packed, sizeof packed);
    liveBytes_ -= shorter;
    deadBytes_ += shorter;
    return true;
}

void HeldRows::keep(int64_t key, const uint8_t* row, uint32_t size) {
    makeRoomFor(key);
    compactWhenDue();
    // Placed before anything is counted: a place the system has no room for leaves the rows as
    // they were.
    uint8_t* placed = place(row, size);
    uint8_t*& at = placeOf(key);
    if (at) forget(at);
    else ++size_;
    at = placed;
}

uint8_t* HeldRows::rowOf(int64_t key) const {
    if (hashed_) return slots_.empty() ? nullptr : slots_[slotOf(key)].bytes;
    if (key < base_) return nullptr;
    const uint64_t at = runPlace(key);
    return at < run_.size() ? run_[at] : nullptr;
}

void HeldRows::makeRoomFor(int64_t key) {
    // How far the run reaches past its rows: a word a key, so that a run four times as long as
    // its rows weighs what their slots would.
    constexpr uint64_t kRunSlack = 1024, kRunPerRow = 4;
    if (!hashed_) {
        if (size_ == 0) base_ = key; // nothing held: the run starts at the key
        if (key >= base_) {
            const uint64_t at = runPlace(key);
            if (at < run_.size()) return;
            if (at < kRunSlack + kRunPerRow * (size_ + 1)) {
                run_.resize(at + 1);
                return;
            }
        }
        leaveRun();
    }
    if (2 * (size_ + 1) > slots_.size()) grow();
}

uint8_t*& HeldRows::placeOf(int64_t key) {
    if (!hashed_) return run_[runPlace(key)];
    Slot& slot = slots_[slotOf(key)];
    slot.key = key;
    return slot.bytes;
}

void HeldRows::leaveRun() {
    size_t slots = 16;
    while (slots < 2 * (size_ + 1)) slots *= 2;
    BlockArray<Slot> hashed;
    hashed.assign(slots); // may throw: the run stays as it was
    const size_t mask = slots - 1;
    for (size_t i = 0; i < run_.size(); ++i) {
        if (!run_[i]) continue;
        size_t at = keyHome(keyAt(i), mask);
        while (hashed[at].bytes) at = (at + 1) & mask;
        hashed[at] = {keyAt(i), run_[i]};
    }
    slots_.swap(hashed);
    run_.clear();
    hashed_ = true;
}

uint32_t HeldRows::sizeOf(const uint8_t* row) {
    uint32_t size;
    std::memcpy(&size, row - sizeof size, sizeof size);
    return size;
}

uint8_t* HeldRows::place(const uint8_t* row, uint32_t size) {
    // The first blocks well below the size the allocator maps on its own, so that a few rows
    // held for a moment take a block the heap had free. Past them, the rows are many (a large
    // load's items, held until its save): their blocks are mapped on their own, in large pages,
    // and go back to the system with the rows instead of leaving the heap that much larger.
    constexpr size_t kSmallBlock = 64 * 1024 - 64, kSmallBlocks = 16, kMappedBlock = size_t{2} << 20;
    const size_t needed = sizeof size + size;
    if (needed > room_) {
        const size_t room = std::max(blocks_.size() < kSmallBlocks ? kSmallBlock : kMappedBlock, needed);
        GrowableBlock block;
        block.reserve(room); // may throw: the last block and its room stay as they were
        blocks_.push_back(std::move(block));
        free_ = static_cast<uint8_t*>(blocks_.back().data());
        room_ = room;
    }
    std::memcpy(free_, &size, sizeof size);
    uint8_t* placed = free_ + sizeof size;
    std::memcpy(placed, row, size);
    free_ += needed;
    room_ -= needed;
    liveBytes_ += needed;
    return placed;
}

void HeldRows::forget(const uint8_t* row) {
    const size_t bytes = sizeof(uint32_t) + sizeOf(row);
    liveBytes_ -= bytes;
    deadBytes_ += bytes;
}

void HeldRows::compactWhenDue() {
    if (2 * deadBytes_ <= liveBytes_ || deadBytes_ < 64 * 1024) return;
    std::vector<GrowableBlock> old;
    old.swap(blocks_);
    uint8_t* const oldFree = free_;
    const size_t oldRoom = room_, oldLive = liveBytes_, oldDead = deadBytes_;
    free_ = nullptr;
    room_ = liveBytes_ = deadBytes_ = 0;
    // The rows point into the old blocks until every one has its new place: a move the system
    // has no room for leaves them where they were.
    std::vector<uint8_t*> moved;
    try {
        moved.reserve(size_);
        forEachRow([&](int64_t, uint8_t* bytes) { moved.push_back(place(bytes, sizeOf(bytes))); });
    } catch (const std::bad_alloc&) {
        blocks_.swap(old);
        free_ = oldFree;
        room_ = oldRoom;
        liveBytes_ = oldLive;
        deadBytes_ = oldDead;
        return;
    }
    auto next = moved.begin();
    forEachRow([&](int64_t, uint8_t*& bytes) { bytes = *next++; });
}

bool HeldRows::readToOnes(int64_t key, size_t values, std::vector<int64_t>& toOnes) const {
    const uint8_t* const row = rowOf(key);
    if (!row) return false;
    Reader in(row);
    for (size_t v = 0; v < values; ++v) skipValue(in);
    for (int64_t& k : toOnes) k = in.signedNumber();
    return true;
}

bool HeldRows::take(int64_t key, std::vector<Value>& values, std::vector<int64_t>& toOnes) {
    const uint8_t* const row = rowOf(key);
    if (!row) return false;
    unpack(row, values, toOnes);
    removeRow(key);
    return true;
}

void HeldRows::removeRow(int64_t key) {
    if (hashed_) {
        removeSlot(slotOf(key));
        return;
    }
    uint8_t*& at = placeOf(key);
    forget(at);
    at = nullptr;
    if (--size_ == 0) clear(); // the last row: its blocks go at once
}

void HeldRows::removeSlot(size_t at) {
    forget(slots_[at].bytes);
    slots_[at] = Slot{};
    if (--size_ == 0) {
        clear(); // the last row: its blocks go at once
        return;
    }
    // The rows after the freed slot whose probe passes it move back into it, so that every
    // look-up still meets its row before an empty slot.
    const size_t mask = slots_.size() - 1;
    size_t hole = at;
    for (size_t next = (hole + 1) & mask; slots_[next].bytes; next = (next + 1) & mask) {
        const size_t home = keyHome(slots_[next].key, mask);
        const bool staysPut = hole <= next ? hole < home && home <= next : hole < home || home <= next;
        if (staysPut) continue;
        slots_[hole] = slots_[next];
        slots_[next] = Slot{};
        hole = next;
    }
}

size_t HeldRows::slotOf(int64_t key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = keyHome(key, mask);
    while (slots_[at].bytes && slots_[at].key != key) at = (at + 1) & mask;
    return at;
}

void HeldRows::grow() {
    BlockArray<Slot> old;
    old.assign(std::max<size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.bytes) continue;
        size_t at = keyHome(slot.key, mask);
        while (slots_[at].bytes) at = (at + 1) & mask;
        slots_[at] = slot;
    }
}

void HeldRows::clearForReuse() {
    // The run or slots of a large table (a load's items, held until its save) go: their bytes are
    // worth giving back, and the next rows are few.
    constexpr size_t kKeptSlots = size_t{1} << 15;
    if ((hashed_ ? slots_.size() : run_.size()) > kKeptSlots || blocks_.empty()) {
        clear();
        return;
    }
    if (hashed_) slots_.assign(slots_.size());
    else run_.clearKeepingRoom();
    size_ = 0;
    blocks_.resize(1);
    free_ = static_cast<uint8_t*>(blocks_.front().data());
    room_ = blocks_.front().capacity();
    liveBytes_ = deadBytes_ = 0;
}

void HeldRows::clear() {
    run_.clear();
    base_ = 0;
    hashed_ = false;
    slots_.clear();
    size_ = 0;
    blocks_.clear();
    free_ = nullptr;
    room_ = liveBytes_ = deadBytes_ = 0;
}

} // namespace tavlo
