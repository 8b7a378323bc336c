// The stream's containers that keep their memory, against the standard ones, under random steps:
// BufferSet against std::set over a few hundred addresses (many sharing a home slot while the set
// is small), where a removal that broke a probe run would make a later lookup miss a buffer still
// in the set; RingQueue against std::deque, at both ends and in the middle, across wrap-arounds and
// growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "BufferSet.h"
#include "RingQueue.h"

namespace {

using ky::stream::BufferSet;
using ky::stream::RingQueue;

std::set<KyBuffer *> Content(const BufferSet &set)
{
    std::set<KyBuffer *> content;
    set.ForEach([&](KyBuffer *buffer) { EXPECT_TRUE(content.insert(buffer).second); });
    return content;
}

TEST(BufferSet, AgreesWithAnOrderedSet)
{
    // Addresses as allocations give them: 16-byte steps, so the low bits say nothing.
    std::vector<KyBuffer *> buffers;
    for (uintptr_t i = 1; i <= 300; ++i)
        buffers.push_back(reinterpret_cast<KyBuffer *>(0x7f0000000000 + i * 16));
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Small pools keep the set near its least size, where runs wrap round the slots.
        const size_t pool = seed % 2 ? 12 : buffers.size();
        BufferSet set;
        std::set<KyBuffer *> model;
        for (int step = 0; step < 4000; ++step) {
            KyBuffer *buffer = buffers[random() % pool];
            switch (random() % 3) {
            case 0:
                ASSERT_EQ(set.Insert(buffer), model.insert(buffer).second);
                break;
            case 1:
                ASSERT_EQ(set.Erase(buffer), model.erase(buffer) == 1);
                break;
            default:
                ASSERT_EQ(set.Contains(buffer), model.count(buffer) == 1);
            }
            ASSERT_EQ(set.Size(), model.size());
        }
        EXPECT_EQ(Content(set), model) << "seed " << seed;
        for (KyBuffer *buffer : buffers)
            ASSERT_EQ(set.Contains(buffer), model.count(buffer) == 1);
        set.Clear();
        EXPECT_TRUE(set.Empty());
        EXPECT_FALSE(set.Contains(buffers[0]));
    }
}

TEST(BufferSet, RefusesNullAndTwice)
{
    BufferSet set;
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_FALSE(set.Erase(nullptr));
    KyBuffer *buffer = reinterpret_cast<KyBuffer *>(0x1000);
    EXPECT_TRUE(set.Insert(buffer));
    EXPECT_FALSE(set.Insert(buffer));
    EXPECT_EQ(set.Size(), 1u);
    EXPECT_TRUE(set.Erase(buffer));
    EXPECT_FALSE(set.Erase(buffer));
    EXPECT_TRUE(set.Empty());
}

TEST(RingQueue, AgreesWithADeque)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        RingQueue<int> queue;
        std::deque<int> model;
        // Odd seeds stay short (wrapping round 16 slots), even ones grow several times.
        const size_t most = seed % 2 ? 12 : 300;
        for (int step = 0; step < 5000; ++step) {
            const unsigned what = random() % 6;
            if ((what == 0 || what == 1) && model.size() < most) {
                (what == 0 ? queue.push_back(step) : queue.push_front(step));
                (what == 0 ? model.push_back(step) : model.push_front(step));
            } else if (what == 2 && !model.empty()) {
                ASSERT_EQ(queue.front(), model.front());
                queue.pop_front();
                model.pop_front();
            } else if (what == 3 && !model.empty()) {
                ASSERT_EQ(queue.back(), model.back());
                queue.pop_back();
                model.pop_back();
            } else if (what == 4 && !model.empty()) {
                const size_t at = random() % model.size();
                auto found = std::find(queue.begin(), queue.end(), model[at]);
                ASSERT_NE(found, queue.end());
                queue.erase(found);
                model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            }
            ASSERT_EQ(queue.size(), model.size());
        }
        EXPECT_TRUE(std::equal(queue.begin(), queue.end(), model.begin(), model.end())) << "seed " << seed;
        queue.clear();
        EXPECT_TRUE(queue.empty());
    }
}

}  // namespace
