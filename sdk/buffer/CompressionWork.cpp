// For ZSTD_c_literalCompressionMode, a parameter of zstd's advanced API that passes through
// the stable ZSTD_CCtx_setParameter.
#define ZSTD_STATIC_LINKING_ONLY
#include "CompressionWork.h"

#include <zstd.h>

#include <utility>

namespace ky::buffer {

namespace {

// How each stripe is compressed. Filtered camera images are mostly noise around small deltas:
// what zstd gains there is the entropy coding of its literals, not its matches, and hunting for
// matches is where its time goes. So a stripe is first written as a frame of literals alone
// (ZstdLiteralFrame.h); on such images that is both smaller and faster than level 1. A stripe too
// small or too large for that frame is compressed by zstd with its match search all but switched
// off (a strongly negative level), its literals still entropy coded. Where the first frame shows
// structure (literals alone never make a stripe much smaller than an eighth), level 1 compresses
// the stripe again and the smaller frame is kept. All are ordinary zstd frames.
constexpr int kLiteralsLevel = -1000;
constexpr int kMatchesLevel = 1;
// Raw bytes per compressed byte from which a stripe is tried with matches too.
constexpr size_t kStructuredRatio = 4;

size_t CompressFrame(ZSTD_CCtx *aContext, int aLevel, ReusedBytes &aOut, const uint8_t *aIn, uint32_t aBytes)
{
    // A zstd without the literals switch leaves negative levels' literals raw: level 1 then.
    const ZSTD_paramSwitch_e literals = aLevel < 0 ? ZSTD_ps_enable : ZSTD_ps_auto;
    if (ZSTD_isError(ZSTD_CCtx_setParameter(aContext, ZSTD_c_literalCompressionMode, literals)))
        aLevel = kMatchesLevel;
    if (ZSTD_isError(ZSTD_CCtx_setParameter(aContext, ZSTD_c_compressionLevel, aLevel)) ||
        ZSTD_isError(ZSTD_CCtx_setParameter(aContext, ZSTD_c_checksumFlag, 1)))
        return ZstdError(ZSTD_error_parameter_unsupported);
    const size_t capacity = ZSTD_compressBound(aBytes);
    const size_t code = ZSTD_compress2(aContext, aOut.Reserve(capacity), capacity, aIn, aBytes);
    aOut.size = ZSTD_isError(code) ? 0 : code;
    return code;
}

// A stripe where level 1 won goes straight to level 1 in the next images (camera frames change
// little from one to the next), trying both ways again every this many images.
constexpr uint64_t kRetryEvery = 16;

// One zstd frame of aBytes into aOut (its size set to the frame's), aSpare being the worker's
// second buffer and aLiterals its writer of frames of literals; zstd's result (a size or an error
// code). aStructured: level 1 won this stripe last time, and is set to whether it won this time.
size_t CompressStripe(ZSTD_CCtx *aContext, LiteralFrameWriter &aLiterals, ReusedBytes &aOut,
                      ReusedBytes &aSpare, const uint8_t *aIn, uint32_t aBytes, bool aRetry,
                      uint8_t &aStructured)
{
    if (aContext == nullptr)
        return ZstdError(ZSTD_error_memory_allocation);
    if (aStructured != 0 && !aRetry)
        return CompressFrame(aContext, kMatchesLevel, aOut, aIn, aBytes);
    aStructured = 0;
    size_t code = 0;
    if (const size_t room = aLiterals.Capacity(aBytes))
        code = aOut.size = aLiterals.Write(aIn, aBytes, aOut.Reserve(room));
    if (code == 0)
        code = CompressFrame(aContext, kLiteralsLevel, aOut, aIn, aBytes);
    if (ZSTD_isError(code) || code * kStructuredRatio > aBytes)
        return code;
    const size_t matched = CompressFrame(aContext, kMatchesLevel, aSpare, aIn, aBytes);
    if (ZSTD_isError(matched) || matched >= code)
        return code;
    std::swap(aOut, aSpare);
    aStructured = 1;
    return matched;
}

}  // namespace

bool CompressionWork::Compress(const Ptc1Layout &aLayout, const uint8_t *aPixels, uint64_t aLineStride)
{
    const unsigned workers = mWorkers.GetCount();
    mContexts.Resize(workers);
    mPerWorker.resize(workers);
    mStripes.resize(aLayout.stripeCount);
    mCodes.assign(aLayout.stripeCount, 0);
    mStructured.resize(aLayout.stripeCount, 0);
    const bool retry = mImages++ % kRetryEvery == 0;
    return mWorkers.Run(aLayout.stripeCount, [&](unsigned aWorker, uint32_t aStripe) {
        Worker &worker = mPerWorker[aWorker];
        const uint32_t bytes = aLayout.StripeBytes(aStripe);
        const uint8_t *in = aPixels;  // an image without whole-byte lines goes as it is
        if (aLayout.lineBytes != 0) {
            uint8_t *lines = worker.lines.Reserve(bytes);
            const uint64_t first = uint64_t(aStripe) * aLayout.linesPerStripe;
            FilterLines(aLayout.filter, aLayout.distance, aPixels + first * aLineStride, aLineStride, lines,
                        aLayout.StripeLines(aStripe), aLayout.lineBytes);
            in = lines;
        }
        mCodes[aStripe] = CompressStripe(mContexts.For(aWorker), worker.literals, mStripes[aStripe],
                                         worker.spare, in, bytes, retry, mStructured[aStripe]);
    });
}

}  // namespace ky::buffer
