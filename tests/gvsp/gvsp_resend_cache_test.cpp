// What a GVSP sender's resend cache keeps: the newest blocks by count, older ones while young,
// all within its memory cap (no network).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "streaming/GvspResendCache.h"

namespace {

using ky::gev::GvspResendCache;
using ky::gev::GvspResendKeep;

constexpr size_t BLOCK_BYTES = 64 * 1024;

// Caches `count` blocks (ids 1..count) of BLOCK_BYTES copied bytes each, byte b of block i being
// i + b.
void Fill(GvspResendCache &cache, uint64_t count)
{
    for (uint64_t id = 1; id <= count; ++id) {
        auto entry = cache.Acquire();
        entry->blockId = id;
        entry->copy.resize(BLOCK_BYTES);
        for (size_t b = 0; b < BLOCK_BYTES; ++b)
            entry->copy[b] = static_cast<uint8_t>(id + b);
        entry->data = entry->copy.data();
        entry->size = BLOCK_BYTES;
        cache.Insert(entry);
    }
}

struct KeepCase
{
    const char *name;
    GvspResendKeep keep;
    uint64_t sent;
    uint64_t oldestKept;  // 0: none kept
};

void PrintTo(const KeepCase &c, std::ostream *out) { *out << c.name; }

constexpr auto HOUR = std::chrono::milliseconds(3600 * 1000);
constexpr size_t NO_CAP = SIZE_MAX;

const KeepCase KEEP_CASES[] = {
    {"nothing_kept", {0, HOUR, NO_CAP}, 10, 0},
    {"the_last_blocks_by_count", {4, std::chrono::milliseconds(0), NO_CAP}, 10, 7},
    {"young_blocks_past_the_count", {4, HOUR, NO_CAP}, 40, 1},
    // Ten and a half blocks' payload: the cap, not the time, ends the older ones.
    {"the_cap_before_the_time", {4, HOUR, 10 * BLOCK_BYTES + BLOCK_BYTES / 2}, 40, 31},
    // Below one block: the newest stays, the count notwithstanding.
    {"the_cap_before_the_count", {4, HOUR, 1}, 10, 10},
};

class ResendCacheKeep : public ::testing::TestWithParam<KeepCase>
{
};

TEST_P(ResendCacheKeep, KeepsWhatItShouldAndNoMore)
{
    const KeepCase &c = GetParam();
    GvspResendCache cache(0);
    cache.SetKeep(c.keep);
    Fill(cache, c.sent);
    const uint64_t kept = c.oldestKept == 0 ? 0 : c.sent - c.oldestKept + 1;
    EXPECT_EQ(cache.Count(), kept);
    if (cache.Count() > 1) {
        EXPECT_LE(cache.Bytes(), c.keep.bytes);
    }
    for (uint64_t id = 1; id <= c.sent; ++id) {
        const GvspResendCache::Held block = cache.Find(id);
        const bool wanted = c.oldestKept != 0 && id >= c.oldestKept;
        ASSERT_EQ(static_cast<bool>(block), wanted) << "block " << id;
        if (!block)
            continue;
        ASSERT_EQ(block->size, BLOCK_BYTES);
        for (size_t b = 0; b < BLOCK_BYTES; ++b)
            ASSERT_EQ(block->data[b], static_cast<uint8_t>(id + b)) << "block " << id << " byte " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(Keeps, ResendCacheKeep, ::testing::ValuesIn(KEEP_CASES),
                         [](const auto &info) { return std::string(info.param.name); });

// A resend in progress keeps its block whole while newer blocks push it out of the cache.
TEST(ResendCache, AHeldBlockOutlivesItsEviction)
{
    GvspResendCache cache(0);
    cache.SetKeep(GvspResendKeep{2, std::chrono::milliseconds(0), NO_CAP});
    Fill(cache, 2);
    const GvspResendCache::Held held = cache.Find(1);
    ASSERT_TRUE(held);
    Fill(cache, 6);  // ids 1..6 again: the held entry is neither reused nor freed
    EXPECT_EQ(held->blockId, 1u);
    for (size_t b = 0; b < BLOCK_BYTES; ++b)
        ASSERT_EQ(held->data[b], static_cast<uint8_t>(1 + b)) << "byte " << b;
}

// Entries let go together (a time limit that passes over several blocks at once) are all kept for
// the next blocks, the one with the largest copy first: a copied block finds memory there, and
// no entry is made anew. A lent block's entry has no copy of its own and comes last.
TEST(ResendCache, EntriesLetGoTogetherAreReusedTheLargestCopyFirst)
{
    GvspResendCache cache(0);
    cache.SetKeep(GvspResendKeep{8, std::chrono::milliseconds(0), NO_CAP});
    {
        auto lent = cache.Acquire();
        auto payload = std::make_shared<std::vector<uint8_t>>(BLOCK_BYTES);
        lent->blockId = 1;
        lent->data = payload->data();
        lent->size = BLOCK_BYTES;
        lent->keepAlive = payload;
        cache.Insert(lent);
    }
    for (uint64_t id = 2; id <= 8; ++id) {
        auto entry = cache.Acquire();
        entry->blockId = id;
        entry->copy.assign(BLOCK_BYTES, static_cast<uint8_t>(id));
        entry->data = entry->copy.data();
        entry->size = BLOCK_BYTES;
        cache.Insert(entry);
    }
    cache.SetKeep(GvspResendKeep{5, std::chrono::milliseconds(0), NO_CAP});  // lets 1, 2 and 3 go
    ASSERT_EQ(cache.Count(), 5u);
    const auto first = cache.Acquire(), second = cache.Acquire(), third = cache.Acquire();
    EXPECT_GE(first->copy.capacity(), BLOCK_BYTES);
    EXPECT_GE(second->copy.capacity(), BLOCK_BYTES);
    EXPECT_NE(first->blockId, second->blockId);
    EXPECT_TRUE(first->blockId == 2 || first->blockId == 3) << first->blockId;
    EXPECT_TRUE(second->blockId == 2 || second->blockId == 3) << second->blockId;
    EXPECT_EQ(third->blockId, 1u) << "the lent block's entry, not a new one";
    EXPECT_EQ(third->keepAlive, nullptr) << "an entry let go holds no payload of its source";
}

}  // namespace
