#include "streaming/GvspResendCache.h"

namespace ky::gev {

namespace {

// What a cached block holds: the entry, its copy (a lent payload counts too: the cache keeps
// that memory from its owner) and its part table.
size_t Footprint(const GvspCachedBlock &block)
{
    return sizeof block + block.copy.capacity() + (block.keepAlive ? block.size : 0) +
           block.partFirstPacket.capacity() * sizeof(uint32_t);
}

}  // namespace

std::shared_ptr<GvspCachedBlock> GvspResendCache::Acquire()
{
    std::shared_ptr<GvspCachedBlock> entry;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The spare with the largest copy: a copied block then finds its memory there.
        auto largest = mSpares.end();
        for (auto it = mSpares.begin(); it != mSpares.end(); ++it)
            if (largest == mSpares.end() || (*it)->copy.capacity() > (*largest)->copy.capacity())
                largest = it;
        if (largest != mSpares.end()) {
            entry = std::move(*largest);
            mSpares.erase(largest);
        }
        // Counted under the lock that every Held drops its reference under (see Held).
        if (entry && entry.use_count() != 1)
            entry.reset();
    }
    if (!entry)
        entry = std::make_shared<GvspCachedBlock>();
    entry->keepAlive.reset();
    entry->data = nullptr;
    entry->size = 0;
    return entry;
}

void GvspResendCache::Insert(const std::shared_ptr<GvspCachedBlock> &block)
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mMutex);
    if (mKeep.blocks == 0) {
        // Nothing is kept for resends; the entry only serves the next block again.
        block->keepAlive.reset();
        Spare(block);
        return;
    }
    block->cachedAt = now;
    block->footprint = Footprint(*block);
    mBlocks.push_back(block);
    mBytes += block->footprint;
    Evict(now);
}

void GvspResendCache::Evict(std::chrono::steady_clock::time_point now)
{
    while (!mBlocks.empty()) {
        const GvspCachedBlock &oldest = *mBlocks.front();
        const bool newest = mBlocks.size() == 1;
        const bool overCap = mBytes > mKeep.bytes && !newest;
        const bool past = mBlocks.size() > mKeep.blocks && now - oldest.cachedAt >= mKeep.time;
        if (mKeep.blocks != 0 && !overCap && !past)
            break;
        mBytes -= oldest.footprint;
        std::shared_ptr<GvspCachedBlock> evicted = std::move(mBlocks.front());
        mBlocks.pop_front();
        // One that no resend holds lets go of its payload now and serves the next block; a held
        // one goes with its last reader.
        if (evicted.use_count() == 1) {
            evicted->keepAlive.reset();
            Spare(std::move(evicted));
        }
    }
}

void GvspResendCache::Spare(std::shared_ptr<GvspCachedBlock> entry)
{
    if (mSpares.size() < kMaxSpares) {
        mSpares.push_back(std::move(entry));
        return;
    }
    auto smallest = mSpares.begin();
    for (auto it = mSpares.begin(); it != mSpares.end(); ++it)
        if ((*it)->copy.capacity() < (*smallest)->copy.capacity())
            smallest = it;
    if (entry->copy.capacity() > (*smallest)->copy.capacity())
        *smallest = std::move(entry);
}

GvspResendCache::Held GvspResendCache::Find(uint64_t blockId) const
{
    std::shared_ptr<GvspCachedBlock> found;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto it = mBlocks.rbegin(); it != mBlocks.rend(); ++it) {
            if ((*it)->blockId == blockId) {
                found = *it;
                break;
            }
        }
    }
    return Held(*this, std::move(found));
}

void GvspResendCache::SetKeep(const GvspResendKeep &keep)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mKeep = keep;
    Evict(std::chrono::steady_clock::now());
}

size_t GvspResendCache::Count() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBlocks.size();
}

size_t GvspResendCache::Bytes() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBytes;
}

void GvspResendCache::Clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mBlocks.clear();
    mBytes = 0;
    mSpares.clear();
}

}  // namespace ky::gev
