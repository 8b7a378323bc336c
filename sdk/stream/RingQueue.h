// RingQueue: a double-ended queue in one ring of slots that keeps its memory. std::deque
// allocates a chunk whenever its end crosses into a new one and frees it as the front leaves it,
// so a queue that buffers pass through once a frame allocates every few dozen frames; this one
// allocates only when it grows past the most it has held.
#pragma once

#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace ky::stream {

template <typename T>
class RingQueue
{
public:
    // An index from the front, not a slot: it names the same element across push_back (growing
    // included), but every push_front, pop_front or erase before it shifts what it names by one.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        const_iterator(const RingQueue *queue, size_t index) : mQueue(queue), mIndex(index) { }
        const T &operator*() const { return (*mQueue)[mIndex]; }
        const T *operator->() const { return &(*mQueue)[mIndex]; }
        const_iterator &operator++()
        {
            ++mIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++mIndex;
            return before;
        }
        bool operator==(const const_iterator &other) const { return mIndex == other.mIndex; }
        bool operator!=(const const_iterator &other) const { return mIndex != other.mIndex; }
        size_t Index() const { return mIndex; }

    private:
        const RingQueue *mQueue = nullptr;
        size_t mIndex = 0;
    };

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const T &operator[](size_t index) const { return mSlots[Slot(index)]; }
    T &operator[](size_t index) { return mSlots[Slot(index)]; }
    T &front() { return mSlots[mHead]; }
    const T &front() const { return mSlots[mHead]; }
    T &back() { return (*this)[mSize - 1]; }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, mSize); }

    // May throw std::bad_alloc while growing; the queue is unchanged then.
    void push_back(T value)
    {
        MakeRoom();
        mSlots[Slot(mSize)] = std::move(value);
        ++mSize;
    }
    void push_front(T value)
    {
        MakeRoom();
        mHead = mHead == 0 ? mSlots.size() - 1 : mHead - 1;
        mSlots[mHead] = std::move(value);
        ++mSize;
    }
    void pop_front()
    {
        mSlots[mHead] = T();
        mHead = Slot(1);
        --mSize;
    }
    void pop_back()
    {
        (*this)[mSize - 1] = T();
        --mSize;
    }
    // Takes out the element at the iterator; the ones after it move up one place.
    void erase(const_iterator at)
    {
        for (size_t i = at.Index(); i + 1 < mSize; ++i)
            (*this)[i] = std::move((*this)[i + 1]);
        pop_back();
    }
    void clear()
    {
        while (!empty())
            pop_front();
    }

private:
    size_t Slot(size_t index) const
    {
        const size_t slot = mHead + index;
        return slot < mSlots.size() ? slot : slot - mSlots.size();
    }
    void MakeRoom()
    {
        // Once the first element has moved, the queue is split between the two rings: a move
        // that threw then would lose elements.
        static_assert(std::is_nothrow_move_assignable_v<T>, "RingQueue moves its elements as it grows");
        if (mSize < mSlots.size())
            return;
        std::vector<T> slots(mSlots.empty() ? 16 : mSlots.size() * 2);  // may throw: nothing moved yet
        for (size_t i = 0; i < mSize; ++i)
            slots[i] = std::move((*this)[i]);
        mSlots.swap(slots);
        mHead = 0;
    }

    std::vector<T> mSlots;
    size_t mHead = 0;
    size_t mSize = 0;
};

}  // namespace ky::stream
