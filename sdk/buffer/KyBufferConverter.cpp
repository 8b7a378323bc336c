/*
 * Converts one image into the image of a destination buffer, one conversion at a time under
 * mMutex, which also guards the Bayer filter, the colour filter and the pool's priority.
 * ConvertLocked first checks both images, then decides whether the image is large enough to split
 * its rows over a thread pool made on first use. ReadSource brings the source to 8 bits per
 * sample, narrowing wider formats into its own memory, and notes whether it is Bayer or YUV 4:2:2
 * and its layout and stride. ShapeDestination then sizes the destination and copies the source's
 * geometry and times, and each row is demosaiced, converted from YUV or repacked, with the colour
 * filter's tables applied last.
 */
#include "ky/buffer/KyBufferConverter.h"

#include <algorithm>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "KyBayer.h"
#include "ky/buffer/KyBuffer.h"
#include "ConversionPool.h"
#include "ky/ThreadPriority.h"
#include "KyPixelNarrow.h"
#include "KyPixelRepack.h"
#include "KyPixelYuv.h"
#include "ky/Guarded.h"

using ky::buffer::BayerImage;
using ky::buffer::ChannelTables;
using ky::buffer::PixelLayout;

namespace {

// Images smaller than this are converted on the caller's thread alone.
constexpr uint64_t kPixelsPerThread = 1u << 16;
// The most threads a caller may ask for.
constexpr uint32_t kMaxThreads = 256;

KyResult Refuse(uint32_t aCode, const std::string &aWhy)
{
    return KyResult(aCode, "[KyBufferConverter::Convert] " + aWhy);
}

std::string Name(KyPixelType aPixelType) { return KyImage::PixelTypeToString(aPixelType).str(); }

bool Overlap(const uint8_t *a, size_t aSize, const uint8_t *b, size_t bSize)
{
    // Half-open ranges; a null pointer overlaps nothing. For example, 10 bytes at 100 and any
    // bytes at 105 overlap.
    return a != nullptr && b != nullptr && a < b + bSize && b < a + aSize;
}

// What a conversion needs of the two images, checked before anything is touched.
KyResult CheckImages(const IKyImage &aSource, KyBuffer &aDestination, const KyImage *aTarget)
{
    if (aTarget == nullptr)
        return Refuse(KY_INVALID_PARAMETER, "the destination buffer holds no image (payload type " +
                                                std::to_string(aDestination.GetPayloadType()) + ")");
    const KyPixelType from = aSource.GetPixelType(), to = aTarget->GetPixelType();
    if (!KyBufferConverter::IsConversionSupported(from, to))
        return Refuse(KY_INVALID_PARAMETER, "cannot convert " + Name(from) + " to " + Name(to));
    // Checked in this order so the first problem found is the one reported, before either image is
    // written.
    if (aSource.GetDataPointer() == nullptr || aSource.GetWidth() == 0 || aSource.GetHeight() == 0)
        return Refuse(KY_INVALID_PARAMETER, "the source image has no pixels");
    // The source's image size is set against the destination's whole memory, not just its image.
    if (Overlap(aSource.GetDataPointer(), aSource.GetImageSize(), aDestination.GetDataPointer(),
                aDestination.GetSize()))
        return Refuse(KY_INVALID_PARAMETER, "source and destination share memory");
    return KyResult();
}

// Runs the job over every row: on the pool's threads, or on the caller's alone without a pool.
void RunRows(ky::buffer::ConversionPool *aPool, uint32_t aHeight, const ky::buffer::ConversionPool::Job &aJob)
{
    if (aPool)
        aPool->Run(aHeight, aJob);
    else
        aJob(0, 0, aHeight);
}

// The source as the rows read it: 8 bits per sample (a wider source narrowed to its 8 high bits
// first, as its 8-bit kin), its layout and stride, and for Bayer its pattern.
struct SourceRows
{
    KyPixelType type = KyPixelMono8;
    const uint8_t *pixels = nullptr;
    uint32_t paddingX = 0;
    std::vector<uint8_t> narrowed;
    BayerImage bayer{};
    bool isBayer = false;
    bool isYuv = false;
    PixelLayout layout{};
    size_t stride = 0;
};

KyResult ReadSource(const IKyImage &aSource, ky::buffer::ConversionPool *aPool, SourceRows &aRows)
{
    const uint32_t width = aSource.GetWidth(), height = aSource.GetHeight();
    const uint8_t *const sourcePixels = aSource.GetDataPointer();
    const uint32_t sourcePaddingX = aSource.GetPaddingX();
    aRows.type = aSource.GetPixelType();
    aRows.pixels = sourcePixels;
    aRows.paddingX = sourcePaddingX;
    ky::buffer::WideFormat wide{};
    if (ky::buffer::WideFormatOf(aRows.type, wide)) {
        uint32_t size = 0;
        // The narrowed copy is packed without padding, which is why paddingX becomes 0 below.
        if (!KyImage::ComputeImageSize(wide.narrow, width, height, size))
            return Refuse(KY_INVALID_PARAMETER, "a " + Name(wide.narrow) + " image of " +
                                                    std::to_string(width) + " x " + std::to_string(height) +
                                                    " pixels exceeds 4 GiB");
        aRows.narrowed.resize(size);
        uint8_t *const narrowed = aRows.narrowed.data();
        // Each job writes only its own rows of the shared narrowed copy.
        RunRows(aPool, height, [&](unsigned, uint32_t aBegin, uint32_t aEnd) {
            ky::buffer::NarrowLines(wide, sourcePixels, width, sourcePaddingX, aBegin, aEnd, narrowed);
        });
        aRows.type = wide.narrow;
        aRows.pixels = narrowed;
        aRows.paddingX = 0;
    }
    aRows.bayer = BayerImage{aRows.pixels, 0, width, height, 0, 0};
    // Bayer and YUV are judged on the narrowed type, so a wide Bayer source demosaics as its 8-bit
    // kin.
    aRows.isBayer = ky::buffer::BayerPatternOf(aRows.type, aRows.bayer.redX, aRows.bayer.redY);
    if (aRows.isBayer && (width < 2 || height < 2))
        return Refuse(KY_INVALID_PARAMETER, "a Bayer image needs 2 x 2 pixels, this one has " +
                                                std::to_string(width) + " x " + std::to_string(height));
    aRows.isYuv = ky::buffer::IsYuv422(aRows.type);
    if (aRows.isYuv && width % 2 != 0)
        return Refuse(KY_INVALID_PARAMETER, "a " + Name(aRows.type) +
                                                " image needs an even width, this one has " +
                                                std::to_string(width) + " pixels per line");
    // YUV takes kYuv422Bytes per pixel and everything else 1 unless PixelLayoutOf fills in the
    // type's own layout; its result is not checked.
    aRows.layout = PixelLayout{aRows.isYuv ? ky::buffer::kYuv422Bytes : 1, 0, 0, 0, -1};
    ky::buffer::PixelLayoutOf(aRows.type, aRows.layout);
    // For example, 640 pixels, no padding and 3 bytes per pixel give a stride of 1920.
    aRows.stride = (size_t(width) + aRows.paddingX) * aRows.layout.bytes;
    aRows.bayer.stride = aRows.stride;
    return KyResult();
}

// Sizes the destination for the converted image (growing it where allowed) and gives it the
// source's geometry, block ID and times.
KyResult ShapeDestination(const IKyImage &aSource, KyBuffer &aDestination, KyImage &aTarget,
                          bool aReallocIfNeeded)
{
    const KyPixelType to = aTarget.GetPixelType();
    const uint32_t width = aSource.GetWidth(), height = aSource.GetHeight();
    uint32_t needed = 0;
    // The destination keeps its pixel type; only the size and geometry come from the source.
    if (!KyImage::ComputeImageSize(to, width, height, needed))
        return Refuse(KY_INVALID_PARAMETER, "a " + Name(to) + " image of " + std::to_string(width) + " x " +
                                                std::to_string(height) + " pixels exceeds 4 GiB");
    if (aDestination.GetSize() < needed) {
        // Attached memory is never replaced, even when growing is allowed.
        if (!aReallocIfNeeded || aDestination.IsAttached())
            return Refuse(KY_BUFFER_TOO_SMALL, "the destination has " +
                                                   std::to_string(aDestination.GetSize()) +
                                                   " bytes, the image needs " + std::to_string(needed));
        KyResult r = aTarget.Alloc(width, height, to);
        if (!r.IsOK())
            return r;
    }
    // Padding is set to 0, matching the output stride of width times bytes per pixel used by the
    // rows.
    KyResult r = aTarget.SetGeometry(to, width, height, aSource.GetOffsetX(), aSource.GetOffsetY(), 0, 0);
    if (!r.IsOK())
        return r;
    // Plain setters: they cannot fail.
    (void)aDestination.SetBlockID(aSource.GetBlockID());
    (void)aDestination.SetTimestamp(aSource.GetTimestamp());
    (void)aDestination.SetReceptionTime(aSource.GetReceptionTime());
    return KyResult();
}

}  // namespace

KyBufferConverter::KyBufferConverter() : KyBufferConverter(-1) { }

KyBufferConverter::KyBufferConverter(int32_t aMaxThreads) : mPriority(new ky::base::ThreadPriority)
{
    // hardware_concurrency may report 0, hence at least 1. A request of 1000 threads becomes 256;
    // 0 or less means one per processor.
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    mThreadCount = aMaxThreads <= 0 ? processors : std::min<uint32_t>(uint32_t(aMaxThreads), kMaxThreads);
}

KyBufferConverter::~KyBufferConverter() = default;

bool KyBufferConverter::IsConversionSupported(KyPixelType aSource, KyPixelType aDestination)
{
    ky::buffer::WideFormat wide{};
    // A wide source is judged as the 8-bit type it is narrowed to.
    if (ky::buffer::WideFormatOf(aSource, wide))
        aSource = wide.narrow;
    PixelLayout from{}, to{};
    // The destination must have a known layout, which rules out Bayer and YUV destinations.
    if (!ky::buffer::PixelLayoutOf(aDestination, to))
        return false;
    // YUV gives any of the 8-bit layouts; its Y is the grey of a Mono8 image.
    if (ky::buffer::IsYuv422(aSource))
        return true;
    uint32_t redX = 0, redY = 0;
    const bool sourceKnown =
        ky::buffer::BayerPatternOf(aSource, redX, redY) || ky::buffer::PixelLayoutOf(aSource, from);
    // Otherwise Mono8 is made from mono images only.
    return sourceKnown && (aDestination != KyPixelMono8 || aSource == KyPixelMono8);
}

KyResult KyBufferConverter::Convert(const KyBuffer *aSource, KyBuffer *aDestination, bool aReallocIfNeeded,
                                    bool aFlipY)
{
    if (aSource == nullptr)
        return Refuse(KY_INVALID_PARAMETER, "no source buffer");
    // Only buffers with an image payload can be a source.
    const KyImage *image = aSource->GetImage();
    if (image == nullptr)
        return Refuse(KY_INVALID_PARAMETER, "the source buffer holds no image (payload type " +
                                                std::to_string(aSource->GetPayloadType()) + ")");
    return Convert(static_cast<const IKyImage *>(image), aDestination, aReallocIfNeeded, aFlipY);
}

KyResult KyBufferConverter::Convert(const IKyImage *aSource, KyBuffer *aDestination, bool aReallocIfNeeded,
                                    bool aFlipY)
{
    if (aSource == nullptr || aDestination == nullptr)
        return Refuse(KY_INVALID_PARAMETER, aSource ? "no destination buffer" : "no source image");
    // Out of memory for a converted image, or a lock the system refuses, comes back as a result.
    return ky::base::Guarded(nullptr, "the conversion", [&] {
        // The lock is taken inside Guarded, so a lock the system refuses also comes back as a
        // result.
        std::lock_guard<std::mutex> lock(mMutex);
        return ConvertLocked(*aSource, *aDestination, aReallocIfNeeded, aFlipY);
    });
}

KyResult KyBufferConverter::ConvertLocked(const IKyImage &aSource, KyBuffer &aDestination,
                                          bool aReallocIfNeeded, bool aFlipY)
{
    KyImage *target = aDestination.GetImage();
    KyResult checked = CheckImages(aSource, aDestination, target);
    if (!checked.IsOK())
        return checked;
    const KyPixelType to = target->GetPixelType();
    const uint32_t width = aSource.GetWidth(), height = aSource.GetHeight();

    // The threshold is 131072 pixels: 640 x 480 (307200) splits its rows, 320 x 240 (76800) stays
    // on the caller's thread.
    const bool parallel = mThreadCount > 1 && height > 1 && uint64_t(width) * height >= 2 * kPixelsPerThread;
    if (parallel && !mPool) {
        // The pool is kept for later conversions and gets the priority set so far.
        mPool.reset(new ky::buffer::ConversionPool(mThreadCount));
        mPool->ApplyPriority(*mPriority);
    }
    ky::buffer::ConversionPool *const pool = parallel ? mPool.get() : nullptr;
    // The number of row jobs that may run at once, used to give each thread its own scratch row.
    const unsigned parts = parallel ? mPool->GetThreadCount() : 1;

    SourceRows source;
    KyResult r = ReadSource(aSource, pool, source);
    if (!r.IsOK())
        return r;
    PixelLayout toLayout{};
    ky::buffer::PixelLayoutOf(to, toLayout);
    // The destination is shaped only after the source has been read, so a source that cannot be
    // read leaves the destination untouched.
    r = ShapeDestination(aSource, aDestination, *target, aReallocIfNeeded);
    if (!r.IsOK())
        return r;

    ChannelTables tables;
    // A grey destination has no colours for the filter to act on.
    const bool filtered = mFilterSet && !mFilter.IsIdentity() && to != KyPixelMono8;
    // The tables are built again for each conversion from the filter held at that moment.
    if (filtered)
        mFilter.MakeTables(tables.red, tables.green, tables.blue);

    // Bayer rows for a destination other than B G R or R G B go through a row of B G R first.
    const bool isBayer = source.isBayer, isYuv = source.isYuv;
    const bool direct = !isBayer || to == KyPixelBGR8 || to == KyPixelRGB8;
    // One B G R row of width x 3 bytes per thread, indexed by the thread number passed to the job.
    std::vector<uint8_t> scratch(direct ? 0 : size_t(width) * 3 * parts);
    const PixelLayout bgr{3, 2, 1, 0, -1};
    uint8_t *const out = aDestination.GetDataPointer();
    const size_t outStride = size_t(width) * toLayout.bytes;
    const KyBayerFilterType filter = mBayerFilter;

    RunRows(pool, height, [&](unsigned aThread, uint32_t aBegin, uint32_t aEnd) {
        uint8_t *row = direct ? nullptr : scratch.data() + size_t(aThread) * width * 3;
        for (uint32_t y = aBegin; y < aEnd; ++y) {
            // With aFlipY, source row 0 of a 480-row image goes to destination row 479.
            uint8_t *line = out + size_t(aFlipY ? height - 1 - y : y) * outStride;
            if (isBayer && direct) {
                // The last argument picks R G B order over B G R.
                ky::buffer::DemosaicRow(source.bayer, filter, y, line, to == KyPixelRGB8);
            } else if (isBayer) {
                ky::buffer::DemosaicRow(source.bayer, filter, y, row, false);
                ky::buffer::RepackRow(row, bgr, line, toLayout, width);
            } else if (isYuv) {
                ky::buffer::YuvRow(source.pixels + size_t(y) * source.stride, line, toLayout, width);
            } else {
                ky::buffer::RepackRow(source.pixels + size_t(y) * source.stride, source.layout, line,
                                      toLayout, width);
            }
            if (filtered)
                ky::buffer::ApplyTablesRow(line, toLayout, width, tables);
        }
    });
    return KyResult();
}

KyBayerFilterType KyBufferConverter::GetBayerFilter() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mBayerFilter;
}

KyResult KyBufferConverter::SetBayerFilter(KyBayerFilterType aFilter)
{
    // Only the simple and the 3 x 3 filters are accepted; anything else leaves the setting as it
    // was.
    if (aFilter != KyBayerFilterSimple && aFilter != KyBayerFilter3X3)
        return KyResult(KY_INVALID_PARAMETER, "[KyBufferConverter::SetBayerFilter] no Bayer filter " +
                                                  std::to_string(int32_t(aFilter)));
    std::lock_guard<std::mutex> lock(mMutex);
    mBayerFilter = aFilter;
    return KyResult();
}

KyResult KyBufferConverter::ResetRGBFilter()
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Clearing the flag is enough to turn off filtering, whatever the filter still holds.
    mFilterSet = false;
    mFilter.Reset();
    return KyResult();
}

KyResult KyBufferConverter::SetRGBFilter(KyBufferConverterRGBFilter &aFilter)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFilter = aFilter;
    mFilterSet = true;
    return KyResult();
}

// Read without mMutex; ThreadPriority reports the value in effect.
uint32_t KyBufferConverter::GetConversionThreadsPriority() const { return mPriority->InEffect(); }

KyResult KyBufferConverter::SetConversionThreadsPriority(uint32_t aPriority)
{
    std::lock_guard<std::mutex> lock(mMutex);
    KyResult result = mPriority->Set(aPriority);
    // A pool not made yet gets the priority when it is created.
    if (result.IsOK() && mPool)
        mPool->ApplyPriority(*mPriority);
    return result;
}
