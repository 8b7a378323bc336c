// CompressionWork: what a compressor keeps from one image to the next, and how its workers
// compress the stripes of an image (the first half of KyCompressionFilter::Execute). Each worker
// has its own zstd context, line scratch, spare stripe and writer of frames of literals, so that
// workers run side by side without a lock; the compressor itself runs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Ptc1Format.h"
#include "StripeWorkers.h"
#include "ZstdContexts.h"
#include "ZstdLiteralFrame.h"

namespace ky::buffer {

// Memory kept from one image to the next, left uninitialised when it grows.
struct ReusedBytes
{
    std::unique_ptr<uint8_t[]> data;
    size_t capacity = 0;
    size_t size = 0;
    uint8_t *Reserve(size_t aCapacity)
    {
        if (aCapacity > capacity) {
            data.reset(new uint8_t[aCapacity]);
            capacity = aCapacity;
        }
        return data.get();
    }
};

class CompressionWork
{
public:
    explicit CompressionWork(unsigned aWorkers) : mWorkers(aWorkers) { }

    // Every stripe of an image of aLayout filtered and compressed, each into one zstd frame
    // (Stripe), zstd's result for it in Code (its size or an error code). The image's lines lie
    // aLineStride bytes apart from aPixels; an image without whole-byte lines is one stripe, taken
    // as it is. False when a job failed (no memory).
    bool Compress(const Ptc1Layout &aLayout, const uint8_t *aPixels, uint64_t aLineStride);
    const ReusedBytes &Stripe(uint32_t aStripe) const { return mStripes[aStripe]; }
    size_t Code(uint32_t aStripe) const { return mCodes[aStripe]; }

    StripeWorkers &Workers() { return mWorkers; }

private:
    // What one worker uses for its stripes, that worker's thread alone.
    struct Worker
    {
        ReusedBytes lines;            // the filtered lines of a stripe
        ReusedBytes spare;            // a stripe compressed a second way
        LiteralFrameWriter literals;  // the stripes' frames of literals
    };

    // The contexts are declared before the workers, so that the workers are joined first.
    CompressionContexts mContexts;
    std::vector<Worker> mPerWorker;
    std::vector<ReusedBytes> mStripes;  // the compressed stripes of the last image
    std::vector<size_t> mCodes;
    std::vector<uint8_t> mStructured;  // per stripe: level 1 won it last time
    uint64_t mImages = 0;
    StripeWorkers mWorkers;
};

}  // namespace ky::buffer
