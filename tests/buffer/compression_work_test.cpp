// The compressor's stripes on several workers side by side: each worker filters and compresses
// with its own scratch memory, writer of frames of literals and zstd context, so that the stripes
// come out as one worker writes them (TSan sees any memory the workers share).
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "CompressionWork.h"
#include "Ptc1Format.h"

namespace {

using ky::buffer::CompressionWork;
using Bytes = std::vector<uint8_t>;

// 16-bit samples: noise around a slope in most stripes (frames of literals), a repeated pattern
// in every third (where level 1 wins, in the worker's spare memory), different for each seed.
Bytes Pixels(const ky::buffer::Ptc1Layout &aLayout, uint32_t aSeed)
{
    std::mt19937 random(aSeed);
    Bytes pixels(aLayout.imageBytes);
    for (uint32_t y = 0; y < aLayout.height; ++y) {
        const bool pattern = y / aLayout.linesPerStripe % 3 == 2;
        for (uint32_t x = 0; x < aLayout.width; ++x) {
            const uint32_t value = pattern ? (x / 16 + y / 16) % 4 * 1000 : 2000 + x + random() % 64;
            const size_t at = 2 * (size_t(y) * aLayout.width + x);
            pixels[at] = static_cast<uint8_t>(value);
            pixels[at + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    return pixels;
}

// The stripes of one image, each as compressed, checked to decode to the filtered lines.
std::vector<Bytes> Compress(CompressionWork &aWork, const ky::buffer::Ptc1Layout &aLayout,
                            const Bytes &aPixels)
{
    std::vector<Bytes> stripes;
    const uint64_t stride = aLayout.lineBytes;
    EXPECT_TRUE(aWork.Compress(aLayout, aPixels.data(), stride));
    for (uint32_t i = 0; i < aLayout.stripeCount; ++i) {
        const ky::buffer::ReusedBytes &stripe = aWork.Stripe(i);
        EXPECT_EQ(aWork.Code(i), stripe.size) << "stripe " << i;
        stripes.emplace_back(stripe.data.get(), stripe.data.get() + stripe.size);
        Bytes filtered(aLayout.StripeBytes(i)), back(filtered.size());
        ky::buffer::FilterLines(aLayout.filter, aLayout.distance, aPixels.data() + aLayout.StripeOffset(i),
                                stride, filtered.data(), aLayout.StripeLines(i), aLayout.lineBytes);
        EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), stripes.back().data(), stripes.back().size()),
                  back.size())
            << "stripe " << i;
        EXPECT_TRUE(back == filtered) << "stripe " << i;
    }
    return stripes;
}

TEST(CompressionWork, WorkersSideBySideWriteWhatOneWorkerWrites)
{
    ky::buffer::Ptc1Layout layout;
    ASSERT_TRUE(ky::buffer::ChooseLayout(KyPixelMono12, 1536, 1024, layout).IsOK());
    ASSERT_GE(layout.stripeCount, 12u);
    CompressionWork one(1), four(4);
    // Three images in turn: the second and third take level 1 at once where it won before.
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(seed);
        const Bytes pixels = Pixels(layout, seed);
        const std::vector<Bytes> expected = Compress(one, layout, pixels);
        EXPECT_TRUE(Compress(four, layout, pixels) == expected);
    }
}

}  // namespace
