#include "platform/foundation/GrowableBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tavlo {
namespace {

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A block grown from a few bytes in the heap to tens of megabytes mapped on its own keeps every
// byte it held at each step.
TEST(GrowableBlock, KeepsItsBytesAsItGrowsOutOfTheHeap) {
    GrowableBlock block;
    size_t filled = 0;
    for (size_t size : {size_t{100}, size_t{60} << 10, size_t{1} << 20, size_t{3} << 20, size_t{24} << 20}) {
        block.reserve(size);
        ASSERT_GE(block.capacity(), size);
        auto* bytes = static_cast<uint8_t*>(block.data());
        for (size_t i = 0; i < filled; ++i)
            ASSERT_EQ(bytes[i], static_cast<uint8_t>(i * 7)) << "at " << i << " of " << size;
        for (size_t i = filled; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
        filled = size;
    }
    // Room it has already is no reason to move.
    void* at = block.data();
    block.reserve(filled / 2);
    EXPECT_EQ(block.data(), at);

    GrowableBlock moved(std::move(block));
    EXPECT_EQ(moved.data(), at);
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.capacity(), 0u);
}

// A large block's memory goes back to the system the moment it is let go, with no release of the
// heap.
TEST(GrowableBlock, ALargeBlockGoesBackToTheSystemWhenLetGo) {
    constexpr size_t kBytes = size_t{64} << 20;
    const long before = residentKiB();
    {
        GrowableBlock block;
        block.reserve(kBytes);
        auto* bytes = static_cast<char*>(block.data());
        for (size_t i = 0; i < kBytes; i += 4096) bytes[i] = 1;
        EXPECT_GT(residentKiB(), before + 48 * 1024);
    }
    EXPECT_LT(residentKiB(), before + 16 * 1024);
}

TEST(BlockArray, HoldsValuesAcrossGrowth) {
    struct Pair {
        int64_t key;
        uint32_t value;
    };
    BlockArray<Pair> pairs;
    EXPECT_TRUE(pairs.empty());
    constexpr size_t kCount = 300'000; // 4.8 MB: out of the heap on the way
    for (size_t i = 0; i < kCount; ++i) pairs.push_back({static_cast<int64_t>(i), static_cast<uint32_t>(i * 3)});
    ASSERT_EQ(pairs.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) ASSERT_EQ(pairs[i].value, i * 3);

    // assign: that many values, each as a new one, whatever was held.
    pairs.assign(1000);
    ASSERT_EQ(pairs.size(), 1000u);
    for (const Pair& p : pairs) ASSERT_TRUE(p.key == 0 && p.value == 0);

    BlockArray<char> text;
    const std::string word = "Caesar salad";
    for (int i = 0; i < 100'000; ++i) text.append(word.data(), word.size());
    text.append(nullptr, 0);
    ASSERT_EQ(text.size(), 100'000 * word.size());
    EXPECT_EQ(std::string(text.data() + 12 * 99'999, word.size()), word);

    BlockArray<char> other;
    other.swap(text);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(other.size(), 100'000 * word.size());
    other.clear();
    EXPECT_TRUE(other.empty());
    EXPECT_EQ(other.data(), nullptr);
}

} // namespace
} // namespace tavlo
