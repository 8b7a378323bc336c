// GvspResendCache: the most recent blocks a GVSP sender sent, kept for resend requests.
//
// The newest blocks are kept by count, older ones for a time, all within a cap on memory: a
// receiver that a busy machine keeps from the processor asks for its packets hundreds of
// milliseconds late, however many blocks were sent meanwhile.
//
// Entries are shared: a resend in progress keeps its block alive while a new block evicts it
// from the cache. Evicted entries that nobody holds are kept as spares (a few) and reused for the
// next blocks, the one with the largest copy first: a block lent by its source leaves the copy
// memory of its entry as it was, so that at a steady rate the cache allocates nothing after the
// first second, whatever mix of lent and copied blocks it keeps.
#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <vector>

#include "gev/Gvsp.h"

namespace ky::gev {

struct GvspCachedBlock
{
    uint64_t blockId = 0;
    bool extendedId = false;
    GvspLeader leader;
    GvspTrailer trailer;
    const uint8_t *data = nullptr;  // the payload: points into copy, or into memory keepAlive holds
    size_t size = 0;
    std::vector<uint8_t> copy;
    std::shared_ptr<const void> keepAlive;
    size_t bytesPerPacket = 0;    // payload bytes of every data packet but the last
    uint32_t payloadPackets = 0;  // data packets; the trailer is payloadPackets + 1
    // Multi-part blocks: the id of each part's first data packet (parts follow one another in
    // data and packets), and the part bytes each packet carries but a part's last.
    std::vector<uint32_t> partFirstPacket;
    size_t partBytesPerPacket = 0;
    sockaddr_in destination{};
    // Set when the block enters the cache.
    std::chrono::steady_clock::time_point cachedAt;
    size_t footprint = 0;  // the memory the entry holds, its payload included

    uint32_t TrailerId() const { return payloadPackets + 1; }
};

// How long blocks stay for resends.
struct GvspResendKeep
{
    size_t blocks = 0;  // the newest blocks, always kept (the cap allowing); 0: nothing is kept
    std::chrono::milliseconds time{0};  // older blocks stay while they are this young
    size_t bytes = SIZE_MAX;            // cap on the memory of every kept block but the newest
};

class GvspResendCache
{
public:
    explicit GvspResendCache(size_t blocks) { mKeep.blocks = blocks; }

    // An entry to fill for the next block: the oldest one when the cache is full and no resend
    // holds it, else a new one. Not in the cache until Insert.
    std::shared_ptr<GvspCachedBlock> Acquire();
    void Insert(const std::shared_ptr<GvspCachedBlock> &block);
    // A reference to a cached block, dropped under the cache's lock: Acquire reuses an entry only
    // when the cache alone holds it, and the lock orders that reuse after every read made here.
    class Held
    {
    public:
        Held(const GvspResendCache &cache, std::shared_ptr<GvspCachedBlock> block)
            : mCache(cache), mBlock(std::move(block))
        { }
        ~Held()
        {
            std::lock_guard<std::mutex> lock(mCache.mMutex);
            mBlock.reset();
        }
        Held(const Held &) = delete;
        Held &operator=(const Held &) = delete;
        explicit operator bool() const { return mBlock != nullptr; }
        const GvspCachedBlock &operator*() const { return *mBlock; }
        const GvspCachedBlock *operator->() const { return mBlock.get(); }

    private:
        const GvspResendCache &mCache;
        std::shared_ptr<GvspCachedBlock> mBlock;
    };
    // Called with no lock of the cache held.
    Held Find(uint64_t blockId) const;
    void SetKeep(const GvspResendKeep &keep);
    size_t Count() const;
    size_t Bytes() const;
    void Clear();

private:
    // Drops the oldest blocks past what mKeep allows. Under mMutex.
    void Evict(std::chrono::steady_clock::time_point now);

    mutable std::mutex mMutex;
    GvspResendKeep mKeep;
    size_t mBytes = 0;  // the footprint of the kept blocks
    std::deque<std::shared_ptr<GvspCachedBlock>> mBlocks;
    // Evicted entries nobody holds, for Acquire. A few: at a steady rate one block is evicted for
    // each one inserted, and spares hold memory the cap does not count.
    static constexpr size_t kMaxSpares = 4;
    std::vector<std::shared_ptr<GvspCachedBlock>> mSpares;
    // Keeps an evicted entry as a spare, in place of a spare with a smaller copy when all are
    // taken. Under mMutex.
    void Spare(std::shared_ptr<GvspCachedBlock> entry);
};

}  // namespace ky::gev
