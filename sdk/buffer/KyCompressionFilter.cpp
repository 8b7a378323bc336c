/*
 * Compresses the image held in one buffer into a PTC1 payload in another buffer. Execute checks
 * the two buffers, then does all its work under mMutex. FindSource picks the stripe layout and
 * locates the pixel lines, the shared CompressionWork compresses each stripe, and the output is
 * written as a header, one entry per stripe and the stripe data in stripe order. The same mutex
 * guards the encoding and the worker priority, so these cannot change while an Execute is running.
 * The thread count is fixed at one.
 */
#include "ky/buffer/KyCompressionFilter.h"

#include <zstd.h>

#include <cstring>
#include <string>
#include <vector>

#include "CompressionWork.h"
#include "Ptc1Format.h"
#include "ky/buffer/KyBuffer.h"

namespace ky::buffer {

namespace {

// The compressor runs one worker (SetThreadCount takes no other count).
constexpr unsigned kWorkers = 1;

// Treats both ranges as half-open and reports no overlap when either pointer is null. For example,
// a at 0x1000 with 16 bytes and b at 0x1010 only touch, because 0x1010 < 0x1010 is false, so the
// result is false.
bool Overlap(const uint8_t *a, uint64_t aSize, const uint8_t *b, uint64_t bSize)
{
    return a != nullptr && b != nullptr && a < b + bSize && b < a + aSize;
}

// Where the image's pixels lie in the source buffer.
struct Source
{
    const uint8_t *data = nullptr;
    uint64_t lineStride = 0;  // bytes from one line to the next (0: lines are not whole bytes)
};

KyResult Invalid(const std::string &aWhat) { return KyResult(KY_INVALID_PARAMETER, aWhat); }

// Sets aLayout and aSource only for an image whose pixels lie inside the buffer's size. On any
// error it returns early, and aSource may then be left unset.
KyResult FindSource(const KyBuffer &aIn, Ptc1Layout &aLayout, Source &aSource)
{
    const KyImage *image = aIn.GetImage();
    if (image == nullptr)
        return Invalid("the input holds no image (payload type " + std::to_string(aIn.GetPayloadType()) +
                       ")");
    // The pixels must lie within the bytes the buffer reports, so that the compressor never reads
    // past them.
    if (image->GetDataPointer() == nullptr || image->GetImageSize() == 0 ||
        image->GetImageSize() > aIn.GetSize())
        return Invalid("the input image has no pixels");
    KyResult r = ChooseLayout(image->GetPixelType(), image->GetWidth(), image->GetHeight(), aLayout);
    if (!r.IsOK())
        return r;
    aSource.data = image->GetDataPointer();
    // Counts padding in the stride. For example, a width of 10 plus a padding of 2 with a 12-bit
    // pixel gives 144 bits, which is 18 bytes per line.
    const uint64_t strideBits =
        (uint64_t(image->GetWidth()) + image->GetPaddingX()) * KyImage::GetPixelSize(image->GetPixelType());
    if (image->GetPaddingX() != 0 && (aLayout.lineBytes == 0 || strideBits % 8 != 0))
        return Invalid("padding after lines that are not whole bytes");
    aSource.lineStride = aLayout.lineBytes == 0 ? 0 : strideBits / 8;
    return KyResult();
}

}  // namespace

}  // namespace ky::buffer

using namespace ky::buffer;

// The single CompressionWork is created once and reused by every Execute, always with kWorkers
// threads.
KyCompressionFilter::KyCompressionFilter() : mWork(new CompressionWork(kWorkers)) { }

KyCompressionFilter::~KyCompressionFilter() = default;

KyResult KyCompressionFilter::Execute(const KyBuffer *aIn, KyBuffer *aOut)
{
    // These checks only read the arguments, so they run before the lock is taken.
    if (aIn == nullptr || aOut == nullptr)
        return Invalid("no input or no output buffer");
    if (aIn == aOut)
        return Invalid("the output buffer is the input buffer");
    if (Overlap(aIn->GetDataPointer(), aIn->GetSize(), aOut->GetDataPointer(), aOut->GetSize()))
        return Invalid("the output buffer's memory overlaps the input's");
    // The lock is held until the stripes are copied out, so a concurrent Execute cannot replace
    // the results in mWork while this call still reads them.
    std::lock_guard<std::mutex> lock(mMutex);
    if (mEncoding != KyEncodingPTC1)
        return KyResult(KY_NOT_SUPPORTED, "no such encoding");
    Ptc1Layout layout;
    Source source;
    KyResult r = FindSource(*aIn, layout, source);
    if (!r.IsOK())
        return r;

    // Each stripe: its lines gathered without padding, filtered, compressed on its own.
    CompressionWork &work = *mWork;
    const bool ran = work.Compress(layout, source.data, source.lineStride);
    if (!ran)
        return KyResult(KY_NOT_ENOUGH_MEMORY, "no memory for the stripes");
    // The total starts with the header and one entry per stripe. With 4 stripes, it is kHeaderSize
    // + 4 * kStripeEntrySize before any stripe data is added.
    uint64_t total = Ptc1::kHeaderSize + uint64_t(layout.stripeCount) * Ptc1::kStripeEntrySize;
    std::vector<uint32_t> sizes(layout.stripeCount);
    // A failure in any stripe aborts the call. A zstd allocation failure maps to
    // KY_NOT_ENOUGH_MEMORY, and every other zstd error maps to KY_GENERIC_ERROR.
    for (uint32_t i = 0; i < layout.stripeCount; ++i) {
        const size_t code = work.Code(i);
        if (ZSTD_isError(code))
            return KyResult(ZSTD_getErrorCode(code) == ZSTD_error_memory_allocation ? KY_NOT_ENOUGH_MEMORY
                                                                                    : KY_GENERIC_ERROR,
                            std::string("stripe ") + std::to_string(i) + ": " + ZSTD_getErrorName(code));
        sizes[i] = static_cast<uint32_t>(work.Stripe(i).size);
        total += work.Stripe(i).size;
    }
    if (total > UINT32_MAX)
        return Invalid("the compressed image would take " + std::to_string(total) +
                       " bytes, more than 4 GiB");

    // Attached memory cannot be reallocated, so it must already be large enough. Owned memory is
    // reallocated only when it is missing or too small, so a larger existing allocation is reused.
    if (aOut->IsAttached()) {
        if (aOut->GetSize() < total)
            return KyResult(KY_BUFFER_TOO_SMALL, "the compressed image takes " + std::to_string(total) +
                                                     " bytes, the output's memory has " +
                                                     std::to_string(aOut->GetSize()));
    } else if (!aOut->IsAllocated() || aOut->GetSize() < total) {
        r = aOut->Alloc(static_cast<uint32_t>(total));
        if (!r.IsOK())
            return r;
    }
    aOut->BeginAcquisition();
    aOut->SetPayloadType(KyPayloadTypeTesmarCompressed);
    uint8_t *at = aOut->GetDataPointer();
    // The header and stripe table fill the front of the buffer. The stripes then follow back to
    // back in index order, matching the sizes recorded in the table.
    WritePtc1Header(layout, sizes, at);
    at += Ptc1::kHeaderSize + size_t(layout.stripeCount) * Ptc1::kStripeEntrySize;
    for (uint32_t i = 0; i < layout.stripeCount; ++i) {
        std::memcpy(at, work.Stripe(i).data.get(), work.Stripe(i).size);
        at += work.Stripe(i).size;
    }
    // The acquired size is the compressed total, not the capacity of the output memory. The block
    // ID and timestamp are copied only if each earlier step succeeded.
    r = aOut->SetAcquiredSize(static_cast<uint32_t>(total));
    if (r.IsOK())
        r = aOut->SetBlockID(aIn->GetBlockID());
    if (r.IsOK())
        r = aOut->SetTimestamp(aIn->GetTimestamp());
    return r;
}

// Only a count of exactly kWorkers, which is 1, is accepted. Any other count is refused and
// nothing changes.
KyResult KyCompressionFilter::SetThreadCount(uint32_t aCount)
{
    if (aCount != kWorkers)
        return KyResult(KY_NOT_SUPPORTED, "the compressor runs one thread, not " + std::to_string(aCount));
    return KyResult();
}

uint32_t KyCompressionFilter::GetThreadCount() const { return kWorkers; }

// The priority is read under the same lock that Execute holds, because mWork's workers are shared
// with Execute.
KyResult KyCompressionFilter::GetThreadsPriority(uint32_t &aPriority) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    aPriority = mWork->Workers().GetPriority();
    return KyResult();
}

KyResult KyCompressionFilter::SetThreadsPriority(uint32_t aPriority)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mWork->Workers().SetPriority(aPriority);
}

// An unsupported value is refused before the lock is taken, so mEncoding only ever holds
// KyEncodingPTC1.
KyResult KyCompressionFilter::SetEncoding(KyEncodingEnum aValue)
{
    if (aValue != KyEncodingPTC1)
        return KyResult(KY_NOT_SUPPORTED, "encoding " + std::to_string(static_cast<int32_t>(aValue)) +
                                              " is not supported; only KyEncodingPTC1 (0) is");
    std::lock_guard<std::mutex> lock(mMutex);
    mEncoding = aValue;
    return KyResult();
}

KyEncodingEnum KyCompressionFilter::GetEncoding() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEncoding;
}
