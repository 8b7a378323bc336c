// BufferSet: the buffers a stream or pipeline holds, as a set of pointers that keeps its memory.
// A node-based set allocates a node on every insert, and these sets take an insert for every
// frame; this one allocates only when it grows past the most it has held, so a running stream
// allocates nothing per frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class KyBuffer;

namespace ky::stream {

class BufferSet
{
public:
    // Room for count buffers without growing.
    void Reserve(size_t count)
    {
        size_t slots = kMinSlots;
        while (slots < count * 2)
            slots *= 2;
        if (slots > mSlots.size())
            Rehash(slots);
    }

    // False when the buffer is in the set already. May throw std::bad_alloc as it grows; the set
    // is unchanged then.
    bool Insert(KyBuffer *buffer)
    {
        if (buffer == nullptr || Contains(buffer))
            return false;
        if ((mSize + 1) * 2 > mSlots.size())
            Rehash(mSlots.empty() ? kMinSlots : mSlots.size() * 2);
        mSlots[FreeSlot(buffer)] = buffer;
        ++mSize;
        return true;
    }

    // False when the buffer was not in the set.
    bool Erase(KyBuffer *buffer)
    {
        if (mSize == 0 || buffer == nullptr)
            return false;
        size_t slot = Home(buffer);
        while (mSlots[slot] != buffer) {
            if (mSlots[slot] == nullptr)
                return false;
            slot = Next(slot);
        }
        // Backward shift: the entries of the run after the hole move up where their probe
        // allows, so that a lookup never stops early at a hole (no tombstones).
        for (size_t next = Next(slot);; next = Next(next)) {
            KyBuffer *moving = mSlots[next];
            if (moving == nullptr)
                break;
            const size_t home = Home(moving);
            // moving may fill the hole unless its home lies cyclically in (slot, next].
            const bool homeAfterHole =
                slot <= next ? (slot < home && home <= next) : (slot < home || home <= next);
            if (!homeAfterHole) {
                mSlots[slot] = moving;
                slot = next;
            }
        }
        mSlots[slot] = nullptr;
        --mSize;
        return true;
    }

    bool Contains(const KyBuffer *buffer) const
    {
        if (mSize == 0 || buffer == nullptr)
            return false;
        for (size_t slot = Home(buffer);; slot = Next(slot)) {
            if (mSlots[slot] == buffer)
                return true;
            if (mSlots[slot] == nullptr)
                return false;
        }
    }

    size_t Size() const { return mSize; }
    bool Empty() const { return mSize == 0; }

    // Empties the set; its memory stays for the next buffers.
    void Clear()
    {
        std::fill(mSlots.begin(), mSlots.end(), nullptr);
        mSize = 0;
    }

    // Calls f for each buffer, in no particular order; f must not change the set.
    template <typename F>
    void ForEach(F &&f) const
    {
        for (KyBuffer *buffer : mSlots)
            if (buffer != nullptr)
                f(buffer);
    }

private:
    static constexpr size_t kMinSlots = 16;

    size_t Home(const KyBuffer *buffer) const
    {
        // Fibonacci hashing of the address: the low bits of an allocation's address are mostly
        // the same, the product's high bits are not.
        const uint64_t key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(buffer));
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (mSlots.size() - 1);
    }
    size_t Next(size_t slot) const { return (slot + 1) & (mSlots.size() - 1); }
    size_t FreeSlot(const KyBuffer *buffer) const
    {
        size_t slot = Home(buffer);
        while (mSlots[slot] != nullptr)
            slot = Next(slot);
        return slot;
    }
    void Rehash(size_t slots)
    {
        std::vector<KyBuffer *> old(slots, nullptr);
        old.swap(mSlots);  // the only step that may throw, before anything changed
        for (KyBuffer *buffer : old)
            if (buffer != nullptr)
                mSlots[FreeSlot(buffer)] = buffer;
    }

    std::vector<KyBuffer *> mSlots;  // a power of two of them once anything was inserted
    size_t mSize = 0;
};

}  // namespace ky::stream
