// Lossless image compression, side by side: the SDK's compression filters (KyEncodingPTC1: line
// deltas and zstd in stripes), plain zstd over the raw pixel bytes, and PNG (libpng), on softcam's
// test pattern and on synthetic natural-looking images. Prints, per image and method, the
// compression ratio (raw bytes / compressed bytes) and the rates in megabytes of raw image per
// second: compression on one thread, decompression on one thread and on every processor the
// process may run on (sched_getaffinity: taskset narrows it; ours with its own stripes and
// workers, zstd as the same count of stripes compressed apart and decompressed on as many
// threads), each the median of three slices in which all figures take turns.
// Every compressed form is checked to decompress to the same bytes.
//   bench_compression [--seconds S]
#include <png.h>
#include <sched.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyCompressionFilter.h"
#include "ky/buffer/KyDecompressionFilter.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"

namespace {

// Every image in the file has this size, and PNG's header and row loops take it from here rather
// than from the buffer: 2448 x 2048 is 5,013,504 pixels, which is that many bytes in Mono8, three
// times as many in BGR8 and twice as many as 16-bit Mono12.
constexpr uint32_t kWidth = 2448;
constexpr uint32_t kHeight = 2048;

// Megabytes of raw image per second of aRun, repeated for about aSeconds after a warm-up; -1
// when a run fails.
double Measure(const std::function<bool()> &aRun, double aBytes, double aSeconds)
{
    // The untimed first run is the warm-up. It also leaves each figure's output in place, so a
    // later figure that reads it finds it filled.
    if (!aRun())
        return -1.0;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint64_t runs = 0;
    double elapsed = 0.0;
    // The do-while makes at least one run count, even when aSeconds is shorter than a single run.
    do {
        if (!aRun())
            return -1.0;
        ++runs;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < aSeconds);
    // For example, 40 runs over 5,013,504 bytes in 1.0 s give 40 × 5.0135 / 1.0 ≈ 200.5 MB/s.
    return double(runs) * aBytes / 1e6 / elapsed;
}

// Smooth shading, a few hard-edged shapes and sensor-like noise, the same for every run.
void FillNatural(KyBuffer &aBuffer, KyPixelType aType, uint32_t aChannels, uint32_t aMax)
{
    (void)aBuffer.GetImage()->Alloc(kWidth, kHeight, aType);
    // With the fixed seed, every run of the benchmark compresses identical bytes, so ratios can be
    // compared from run to run.
    std::mt19937 random(2024);
    // The standard deviation is 0.5% of full scale: about 1.3 for 8-bit samples and about 20.5 for
    // 12-bit.
    std::normal_distribution<double> noise(0.0, aMax / 200.0);
    uint8_t *bytes = aBuffer.GetDataPointer();
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // The shade runs from about 0.2 to 0.85 of full scale before the channel factor is
            // applied.
            const double shade =
                0.45 + 0.25 * std::sin(x / 310.0) * std::cos(y / 270.0) + 0.15 * (double(y) / kHeight);
            const double dx = double(x) - 900.0, dy = double(y) - 1100.0;
            // The disc has radius 420 around (900, 1100); the bar covers x 1701 to 2099 and y 301
            // to 1799.
            const bool disc = dx * dx + dy * dy < 420.0 * 420.0;
            const bool bar = x > 1700 && x < 2100 && y > 300 && y < 1800;
            for (uint32_t c = 0; c < aChannels; ++c) {
                // Channel c scales the shade by 0.8, 1.0 and 1.2, so the three BGR channels
                // differ. The disc brightens the value by a quarter and the bar darkens it, before
                // the clamp below.
                double v = shade * (0.8 + 0.2 * c) + (disc ? 0.25 : 0.0) - (bar ? 0.3 : 0.0);
                v = v * aMax + noise(random);
                // Clamped to 0..aMax and truncated: with aMax 4095, v = -3 becomes 0 and 4100.7
                // becomes 4095.
                const uint32_t value = static_cast<uint32_t>(std::fmin(std::fmax(v, 0.0), double(aMax)));
                // at counts samples, not bytes. A 16-bit sample starts at byte 2*at.
                const size_t at = (size_t(y) * kWidth + x) * aChannels + c;
                // A maximum above 255 means two-byte samples, stored low byte first; PngEncode and
                // PngDecode swap to PNG's order to match.
                if (aMax > 255) {
                    bytes[2 * at] = static_cast<uint8_t>(value);
                    bytes[2 * at + 1] = static_cast<uint8_t>(value >> 8);
                } else {
                    bytes[at] = static_cast<uint8_t>(value);
                }
            }
        }
    }
}

// PNG in memory.
struct PngShape
{
    // lineBytes is the stride of the pixel buffer, and bgr says the samples are stored blue first.
    int colorType;
    int bitDepth;
    uint32_t lineBytes;
    bool bgr;
};

// libpng hands over the stream in pieces, and each one is appended to the vector given as the I/O
// pointer.
void PngWrite(png_structp aPng, png_bytep aData, png_size_t aLength)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(aPng));
    out->insert(out->end(), aData, aData + aLength);
}

// Nothing to flush: the bytes are already in the vector.
void PngFlush(png_structp) { }

// aLevel is the zlib level. The result is false when libpng reports an error.
bool PngEncode(const uint8_t *aPixels, const PngShape &aShape, int aLevel, std::vector<uint8_t> &aOut)
{
    aOut.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by longjmp back to this setjmp, which then returns nonzero. The
    // structures are freed there and false is returned.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &aOut, PngWrite, PngFlush);
    png_set_compression_level(png, aLevel);
    // The size always comes from kWidth and kHeight; the PngShape supplies only the depth, colour
    // type and stride.
    png_set_IHDR(png, info, kWidth, kHeight, aShape.bitDepth, aShape.colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // These transforms apply to the rows written afterwards, so they must be set before the loop.
    if (aShape.bgr)
        png_set_bgr(png);
    if (aShape.bitDepth == 16)
        png_set_swap(png);  // our 16-bit samples are little-endian, PNG's big-endian
    // Each row starts at y times the stride, for example 2448 × 3 = 7344 bytes for BGR8.
    for (uint32_t y = 0; y < kHeight; ++y)
        png_write_row(png, const_cast<png_bytep>(aPixels + size_t(y) * aShape.lineBytes));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct PngSource
{
    const std::vector<uint8_t> *data;
    size_t at;
};

// Running past the end calls png_error, which longjmps back into PngDecode, so a short stream
// makes it return false instead of reading beyond the vector.
void PngRead(png_structp aPng, png_bytep aData, png_size_t aLength)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(aPng));
    if (source->at + aLength > source->data->size())
        png_error(aPng, "short PNG");
    std::memcpy(aData, source->data->data() + source->at, aLength);
    source->at += aLength;
}

// Decoding sets the same swaps as encoding, so the rows come back in the buffer's own layout and
// can be compared byte for byte with the original.
bool PngDecode(const std::vector<uint8_t> &aPng, const PngShape &aShape, uint8_t *aPixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource source{&aPng, 0};
    png_set_read_fn(png, &source, PngRead);
    png_read_info(png, info);
    if (aShape.bgr)
        png_set_bgr(png);
    if (aShape.bitDepth == 16)
        png_set_swap(png);
    for (uint32_t y = 0; y < kHeight; ++y)
        png_read_row(png, aPixels + size_t(y) * aShape.lineBytes, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Threads kept for the runs of one figure, as our decompressor keeps its workers: each run hands
// out jobs 0 to count-1, the threads and the caller take them one at a time, the caller waits for
// the last.
class Workers
{
public:
    // The caller is the last of aThreads workers, so only aThreads-1 threads are started: 8 gives
    // 7 threads, and 1 or 0 gives none, in which case the caller runs every job.
    explicit Workers(unsigned aThreads)
    {
        for (unsigned i = 1; i < aThreads; ++i)
            mThreads.emplace_back([this] { Serve(); });
    }
    // mStop is set under the lock so that a thread between its check and its wait cannot miss the
    // wake-up.
    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread &thread : mThreads)
            thread.join();
    }
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Whether every job returned true.
    bool Run(size_t aCount, const std::function<bool(size_t)> &aJob)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mJob = &aJob;
            mCount = aCount;
            mNext = 0;
            mDone = 0;
            mFailed = false;
            // Bumping the generation is what lets each Serve thread tell this run from one it has
            // already worked.
            ++mGeneration;
        }
        mWake.notify_all();
        // The caller takes jobs too, alongside the threads.
        Work();
        std::unique_lock<std::mutex> lock(mMutex);
        // The wait is for every job to be finished, not just handed out, because other threads may
        // still be running theirs after the caller's Work returns. With aCount 0 it returns at
        // once.
        mFinished.wait(lock, [this] { return mDone == mCount; });
        // mJob points at the caller's aJob, which lives only during Run, so it is cleared before
        // returning.
        mJob = nullptr;
        return !mFailed;
    }

private:
    // seen holds the last generation served, so a spurious wake-up or a second notify does not
    // start a pass over a run this thread already took part in.
    void Serve()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mMutex);
        while (true) {
            mWake.wait(lock, [&] { return mStop || mGeneration != seen; });
            if (mStop)
                return;
            seen = mGeneration;
            lock.unlock();
            Work();
            lock.lock();
        }
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        // The lock is held only to take an index and count a result; the job itself runs unlocked.
        // A thread that arrives late finds mNext at mCount, or mJob cleared, and returns.
        while (mJob != nullptr && mNext < mCount) {
            const size_t index = mNext++;
            const std::function<bool(size_t)> &job = *mJob;
            lock.unlock();
            const bool ok = job(index);
            lock.lock();
            // One failing job makes the whole run false.
            mFailed = mFailed || !ok;
            // Whichever thread finishes the last job wakes the caller waiting in Run.
            if (++mDone == mCount)
                mFinished.notify_all();
        }
    }

    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mWake, mFinished;
    const std::function<bool(size_t)> *mJob = nullptr;
    size_t mCount = 0, mNext = 0, mDone = 0;
    uint64_t mGeneration = 0;
    bool mFailed = false, mStop = false;
};

// The processors this process may run on.
unsigned AllowedProcessors()
{
    // pid 0 asks for the calling thread's mask.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

// decompressAll is -1 for methods that have no threaded figure, and Print shows it as "-".
struct Row
{
    std::string method;
    double ratio, compress, decompressOne, decompressAll;
};

void Print(const std::string &aImage, const std::vector<Row> &aRows)
{
    std::printf("\n%s\n%-22s %8s %14s %14s %14s\n", aImage.c_str(), "method", "ratio", "compress 1 th",
                "decompress 1", "decompress all");
    for (const Row &row : aRows) {
        char all[32] = "-";
        if (row.decompressAll >= 0)
            std::snprintf(all, sizeof all, "%.0f", row.decompressAll);
        std::printf("%-22s %8.2f %14.0f %14.0f %14s\n", row.method.c_str(), row.ratio, row.compress,
                    row.decompressOne, all);
    }
}

// One figure of a row: the run it times and where its median goes.
struct Figure
{
    std::function<bool()> run;
    // Points into rows, which must not reallocate while figures exist.
    double *rate;
    std::vector<double> slices;
};

constexpr int kSlices = 3;

// The input must not be empty. With kSlices 3 this is the middle of three values.
double Median(std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    return aValues[aValues.size() / 2];
}

// All methods on one image; false when one of them does not give the image back. The figures
// take turns in short slices, each one the median of its slices, so that on a machine other work
// shares they all see the same load.
bool Compare(const std::string &aName, KyBuffer &aImage, const PngShape &aShape, unsigned aProcessors,
             double aSeconds)
{
    const KyImage &image = *aImage.GetImage();
    const uint8_t *pixels = image.GetDataPointer();
    const size_t bytes = image.GetImageSize();
    // A copy taken before any run, so the round trips are checked against bytes no filter could
    // have touched.
    const std::vector<uint8_t> original(pixels, pixels + bytes);
    std::vector<Row> rows;
    // Exactly five rows are added: ours, two zstd and two PNG. The reserve keeps the &rows.back()
    // pointers held by figures valid.
    rows.reserve(5);
    std::vector<Figure> figures;

    KyCompressionFilter compressor;
    KyDecompressionFilter decompressorOne, decompressorAll;
    (void)decompressorOne.SetThreadCount(1);
    (void)decompressorAll.SetThreadCount(aProcessors);
    KyBuffer compressed, restoredOne, restoredAll;
    rows.push_back({"ours (PTC1)", 0, 0, 0, 0});
    // Order matters. Within each slice, and in Measure's warm-up, compression runs before the two
    // decompressions, so compressed is filled before they read it.
    figures.push_back(
        {[&] { return compressor.Execute(&aImage, &compressed).IsOK(); }, &rows.back().compress, {}});
    figures.push_back({[&] { return decompressorOne.Execute(&compressed, &restoredOne).IsOK(); },
                       &rows.back().decompressOne,
                       {}});
    figures.push_back({[&] { return decompressorAll.Execute(&compressed, &restoredAll).IsOK(); },
                       &rows.back().decompressAll,
                       {}});

    // zstd on every processor: the image in as many stripes as threads, each compressed apart
    // (once, before the timing) and decompressed on its own thread.
    struct Stripe
    {
        size_t at = 0, length = 0, size = 0;
        std::vector<uint8_t> packed;
        // Each stripe has its own decompression context, because stripes are decompressed on
        // different threads at once.
        ZSTD_DCtx *dctx = ZSTD_createDCtx();
        ~Stripe() { ZSTD_freeDCtx(dctx); }
    };
    struct Zstd
    {
        int level;
        ZSTD_CCtx *cctx = ZSTD_createCCtx();
        ZSTD_DCtx *dctx = ZSTD_createDCtx();
        std::vector<uint8_t> packed, back, backAll;
        size_t size = 0;
        std::vector<Stripe> stripes;
        ~Zstd()
        {
            ZSTD_freeCCtx(cctx);
            ZSTD_freeDCtx(dctx);
        }
    };
    // Only the zstd decompress-all figures use these threads.
    Workers workers(aProcessors);
    Zstd zstd[2];
    for (int z = 0; z < 2; ++z) {
        Zstd &codec = zstd[z];
        codec.level = z == 0 ? 1 : 3;
        // compressBound is the most zstd can write for this input, so the destination cannot be
        // too small.
        codec.packed.resize(ZSTD_compressBound(bytes));
        codec.back.resize(bytes);
        codec.backAll.resize(bytes);
        codec.stripes = std::vector<Stripe>(aProcessors);
        for (unsigned i = 0; i < aProcessors; ++i) {
            Stripe &stripe = codec.stripes[i];
            // Boundaries are bytes*i/n. For 5,013,504 bytes on 4 processors, the stripes start at
            // 0, 1,253,376, 2,506,752 and 3,760,128, each 1,253,376 long; when the division is not
            // exact, the remainder is spread over the stripes.
            stripe.at = bytes * i / aProcessors;
            stripe.length = bytes * (i + 1) / aProcessors - stripe.at;
            stripe.packed.resize(ZSTD_compressBound(stripe.length));
            // The stripes are compressed here, outside the timing. An error code left in size
            // makes the job below fail.
            stripe.size = ZSTD_compressCCtx(codec.cctx, stripe.packed.data(), stripe.packed.size(),
                                            pixels + stripe.at, stripe.length, codec.level);
        }
        rows.push_back({"zstd " + std::to_string(codec.level) + " (raw bytes)", 0, 0, 0, 0});
        // This figure can come before compression because it reads only the stripes built above.
        // It holds codec by reference to the array element, which lives until Compare returns.
        figures.push_back({[&] {
                               return workers.Run(codec.stripes.size(), [&codec](size_t index) {
                                   Stripe &stripe = codec.stripes[index];
                                   return !ZSTD_isError(stripe.size) &&
                                          ZSTD_decompressDCtx(stripe.dctx, codec.backAll.data() + stripe.at,
                                                              stripe.length, stripe.packed.data(),
                                                              stripe.size) == stripe.length;
                               });
                           },
                           &rows.back().decompressAll,
                           {}});
        // This sets codec.size, which the single-thread decompression after it reads, so the two
        // must stay in this order.
        figures.push_back({[&, pixels, bytes] {
                               codec.size =
                                   ZSTD_compressCCtx(codec.cctx, codec.packed.data(), codec.packed.size(),
                                                     pixels, bytes, codec.level);
                               return !ZSTD_isError(codec.size);
                           },
                           &rows.back().compress,
                           {}});
        // The run succeeds only if exactly the raw size comes back.
        figures.push_back({[&, bytes] {
                               return ZSTD_decompressDCtx(codec.dctx, codec.back.data(), codec.back.size(),
                                                          codec.packed.data(), codec.size) == bytes;
                           },
                           &rows.back().decompressOne,
                           {}});
    }

    struct Png
    {
        int level;
        std::vector<uint8_t> data, back;
    };
    Png png[2];
    for (int k = 0; k < 2; ++k) {
        Png &codec = png[k];
        codec.level = k == 0 ? 1 : 6;
        codec.back.resize(bytes);
        // PNG has no threaded decompression figure, hence -1.
        rows.push_back({"PNG (zlib " + std::to_string(codec.level) + ")", 0, 0, 0, -1});
        // PngEncode clears data first, so each run leaves just one stream.
        figures.push_back({[&, pixels] { return PngEncode(pixels, aShape, codec.level, codec.data); },
                           &rows.back().compress,
                           {}});
        figures.push_back({[&] { return PngDecode(codec.data, aShape, codec.back.data()); },
                           &rows.back().decompressOne,
                           {}});
    }

    // The figures take turns within each slice. With --seconds 1, each one is timed for about a
    // third of a second, three times, plus its warm-up run.
    for (int slice = 0; slice < kSlices; ++slice) {
        for (Figure &figure : figures)
            figure.slices.push_back(Measure(figure.run, bytes, aSeconds / kSlices));
    }
    for (Figure &figure : figures)
        *figure.rate = Median(figure.slices);

    // The ratio is raw bytes over the size of the compressed buffer.
    rows[0].ratio = double(bytes) / compressed.GetAcquiredSize();
    // These buffers hold what each decompressor's last run wrote.
    bool same = std::memcmp(restoredOne.GetImage()->GetDataPointer(), original.data(), bytes) == 0 &&
                std::memcmp(restoredAll.GetImage()->GetDataPointer(), original.data(), bytes) == 0;
    for (int z = 0; z < 2; ++z) {
        rows[1 + z].ratio = double(bytes) / zstd[z].size;
        // Vector comparison checks the length as well as every byte.
        same = same && zstd[z].back == original && zstd[z].backAll == original;
    }
    for (int k = 0; k < 2; ++k) {
        rows[3 + k].ratio = double(bytes) / png[k].data.size();
        same = same && png[k].back == original;
    }
    Print(aName, rows);
    if (!same)
        std::printf("  ! a method did not give the image back\n");
    return same;
}

}  // namespace

int main(int argc, char **argv)
{
    double seconds = 1.0;
    ky::tools::CommandLine line(
        "bench_compression",
        "Usage: bench_compression [--seconds S]\n"
        "Lossless compression of camera images: the SDK's filters next to plain zstd and PNG.\n"
        "  --seconds S   time per figure, 0.01 to 600 (default 1)\n"
        "  -h, --help    show this help\n");
    // The bounds are 0.01 to 600 seconds.
    line.Number("--seconds", seconds, 0.01, 600);
    if (const int status = line.Parse(argc, argv); status != ky::tools::CommandLine::kContinue)
        return status;
    // One count serves both the threaded decompressor's thread count and the number of zstd
    // stripes, so the two decompress-all figures use the same number of threads.
    const unsigned processors = AllowedProcessors();
    std::printf(
        "lossless compression of %u x %u images; rates in MB of raw image per second; decompress all:\n"
        "%u threads, one per processor this process may run on (ours its stripes, zstd as %u stripes\n"
        "compressed apart); zstd %s, libpng %s\n",
        kWidth, kHeight, processors, processors, ZSTD_versionString(), PNG_LIBPNG_VER_STRING);

    // The result stays true only if every image comes back from every method.
    bool same = true;
    // softcam's moving test pattern, frame 0, in BayerRG8 at this benchmark's size.
    KyStreamingChannelSourceTestPattern softcam(kWidth, kHeight, KyPixelBayerRG8, 1);
    KyBuffer pattern;
    if (!softcam.FillTestPattern(&pattern, 0).IsOK())
        return 1;
    // Bayer data has one byte per pixel, so it is written as 8-bit grey with a stride of kWidth.
    same &= Compare("softcam test pattern, BayerRG8", pattern, {PNG_COLOR_TYPE_GRAY, 8, kWidth, false},
                    processors, seconds);

    KyBuffer mono;
    FillNatural(mono, KyPixelMono8, 1, 255);
    same &= Compare("natural, Mono8", mono, {PNG_COLOR_TYPE_GRAY, 8, kWidth, false}, processors, seconds);
    KyBuffer bgr;
    FillNatural(bgr, KyPixelBGR8, 3, 255);
    // Stored blue first, so the PNG swaps it to RGB and back again.
    same &= Compare("natural, BGR8", bgr, {PNG_COLOR_TYPE_RGB, 8, kWidth * 3, true}, processors, seconds);
    KyBuffer wide;
    FillNatural(wide, KyPixelMono12, 1, 4095);
    // 12-bit values in two-byte samples: the maximum is 4095 and the stride is kWidth × 2.
    same &= Compare("natural, Mono12 (16-bit samples)", wide, {PNG_COLOR_TYPE_GRAY, 16, kWidth * 2, false},
                    processors, seconds);
    // The exit status is 1 when any round trip failed.
    return same ? 0 : 1;
}
