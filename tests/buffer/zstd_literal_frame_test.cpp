// The compressor's frames of literals: each decodes with libzstd (which checks the frame's
// checksum too) to the stripe's bytes, stays within the room the writer asks for, holds the kinds
// of blocks its bytes call for, and does not depend on what the writer wrote before.
#include <gtest/gtest.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ZstdLiteralFrame.h"
#include "ky/ByteOrder.h"

namespace {

using ky::buffer::LiteralFrameWriter;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBlock = LiteralFrameWriter::kBlockBytes;
// Bytes after the room the writer asks for, which it must leave as they are.
constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xA5;

// What a frame's blocks are. kinds: a letter a block, R the bytes as they are, L one byte
// repeated, D or F Huffman-coded with the block's own tree (its weights in 4 bits or
// FSE-compressed), P Huffman-coded with the tree of an earlier block; '?' for what the writer never
// makes. longestCode: the longest code of the trees whose weights are in 4 bits.
struct FrameBlocks
{
    std::string kinds;
    unsigned longestCode = 0;
};

FrameBlocks ReadBlocks(const Bytes &aFrame)
{
    FrameBlocks blocks;
    if (aFrame.size() < 9 + 4 || ky::base::LoadLittle32(aFrame.data()) != 0xFD2FB528u || aFrame[4] != 0xA4) {
        blocks.kinds = "?";
        return blocks;
    }
    size_t at = 9;
    for (bool last = false; !last;) {
        if (at + 3 > aFrame.size())
            break;
        const uint32_t header = aFrame[at] | aFrame[at + 1] << 8 | aFrame[at + 2] << 16;
        const uint32_t type = header >> 1 & 3, size = header >> 3;
        last = (header & 1) != 0;
        at += 3;
        const size_t stored = type == 1 ? 1 : size;
        if (type == 3 || at + stored > aFrame.size())
            break;
        if (type != 2) {
            blocks.kinds += type == 0 ? 'R' : 'L';
            at += stored;
            continue;
        }
        // The literals section: its type, then the size format (4 streams, 3 to 5 header bytes).
        const uint8_t *section = aFrame.data() + at;
        const unsigned literals = section[0] & 3, format = section[0] >> 2 & 3;
        at += stored;
        if (format == 0 || (literals != 2 && literals != 3))
            break;
        const uint8_t *tree = section + format + 2;
        if (literals == 3 || *tree < 128) {
            blocks.kinds += literals == 3 ? 'P' : 'F';
            continue;
        }
        // Weights in 4 bits: the longest code's length is the tree's accuracy, the bits of the sum
        // of 2^(weight - 1) over all bytes, the last one left out making it a power of 2.
        blocks.kinds += 'D';
        uint32_t sum = 0;
        for (unsigned k = 0; k < *tree - 127u; ++k) {
            const unsigned weight = (tree[1 + k / 2] >> (k % 2 == 0 ? 4 : 0)) & 15;
            sum += weight == 0 ? 0 : 1u << (weight - 1);
        }
        unsigned bits = 0;
        while (sum >> bits != 0)
            ++bits;
        blocks.longestCode = std::max(blocks.longestCode, bits);
    }
    if (at + 4 != aFrame.size() || blocks.kinds.empty())
        blocks.kinds += '?';
    return blocks;
}

// The frame of aBytes, written into exactly the room the writer asks for and a guard after it,
// then decoded by libzstd to the same bytes.
::testing::AssertionResult WriteFrame(LiteralFrameWriter &aWriter, const Bytes &aBytes, Bytes &aFrame)
{
    const uint32_t bytes = static_cast<uint32_t>(aBytes.size());
    const size_t room = aWriter.Capacity(bytes);
    if (room == 0)
        return ::testing::AssertionFailure() << "no room for " << bytes << " bytes";
    Bytes out(room + kGuardBytes, kGuard);
    const size_t size = aWriter.Write(aBytes.data(), bytes, out.data());
    if (size == 0 || size > room)
        return ::testing::AssertionFailure() << "a frame of " << size << " bytes in a room of " << room;
    if (std::any_of(out.begin() + room, out.end(), [](uint8_t b) { return b != kGuard; }))
        return ::testing::AssertionFailure() << "written past the room of " << room << " bytes";
    out.resize(size);
    if (ZSTD_getFrameContentSize(out.data(), size) != bytes)
        return ::testing::AssertionFailure() << "content size " << ZSTD_getFrameContentSize(out.data(), size);
    Bytes back(aBytes.size() + 1);  // room for more than the frame says
    const size_t got = ZSTD_decompress(back.data(), back.size(), out.data(), size);
    if (ZSTD_isError(got))
        return ::testing::AssertionFailure() << "zstd: " << ZSTD_getErrorName(got);
    back.resize(got);
    if (back != aBytes)
        return ::testing::AssertionFailure() << "decoded to other bytes (" << got << " of them)";
    aFrame = std::move(out);
    return ::testing::AssertionSuccess();
}

// Inputs, each from a fixed seed and the generator's raw numbers only (the same on any library).
Bytes Repeated(size_t aSize, uint8_t aValue) { return Bytes(aSize, aValue); }

Bytes Uniform(size_t aSize, uint32_t aSeed)
{
    std::mt19937 random(aSeed);
    Bytes bytes(aSize);
    for (uint8_t &b : bytes)
        b = static_cast<uint8_t>(random() >> 24);
    return bytes;
}

// aCounts[v] bytes of each value v, in a random order.
Bytes Shuffled(const std::vector<uint32_t> &aCounts, uint32_t aSeed)
{
    Bytes bytes;
    for (size_t v = 0; v < aCounts.size(); ++v)
        bytes.insert(bytes.end(), aCounts[v], static_cast<uint8_t>(v));
    std::mt19937 random(aSeed);
    for (size_t i = bytes.size(); i > 1; --i)
        std::swap(bytes[i - 1], bytes[random() % i]);
    return bytes;
}

// aCount bytes of each value given.
Bytes Shuffled(std::initializer_list<std::pair<uint8_t, uint32_t>> aCounts, uint32_t aSeed)
{
    std::vector<uint32_t> counts(256, 0);
    for (const auto &[value, count] : aCounts)
        counts[value] = count;
    return Shuffled(counts, aSeed);
}

// aValues values from 0, each aEach times.
Bytes EquallyCommon(unsigned aValues, uint32_t aEach)
{
    return Shuffled(std::vector<uint32_t>(aValues, aEach), aValues);
}

// A filtered 16-bit camera line: small deltas, little-endian, so that nearly every other byte is
// 0x00 or 0xFF.
Bytes CameraDeltas(size_t aSize, uint32_t aSeed)
{
    std::mt19937 random(aSeed);
    Bytes bytes(aSize + 1);
    for (size_t i = 0; i < aSize; i += 2) {
        const int delta = int(random() % 31) + int(random() % 31) - 30;
        ky::base::StoreLittle16(bytes.data() + i, static_cast<uint16_t>(delta));
    }
    bytes.resize(aSize);
    return bytes;
}

Bytes Joined(std::initializer_list<Bytes> aParts)
{
    Bytes bytes;
    for (const Bytes &part : aParts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// A block of 256 values that a tree codes in one byte less than the bytes as they are: 255 a
// little more common than the rest (7 bits), 0 and 1 half as common (9 bits).
Bytes BarelyCodable()
{
    std::vector<uint32_t> counts(256, 514);
    counts[0] = counts[1] = 256;
    counts[255] = 520;
    for (unsigned v = 2; v < 12; ++v)
        counts[v] = 513;
    return Shuffled(counts, 5);
}

// 193 values, 192 of them rare and equally so and the last a quarter of the bytes: codes of 8 and
// 2 bits, whose tree zstd cannot describe (more than 128 weights, all alike). aWithOther adds a
// byte 255 to them, which makes the tree describable.
Bytes NoDescribableTree(bool aWithOther)
{
    std::vector<uint32_t> counts(256, 0);
    std::fill(counts.begin(), counts.begin() + 192, aWithOther ? 510 : 512);
    counts[192] = 32760;
    counts[255] = aWithOther ? 384 : 0;
    return Shuffled(counts, 6);
}

// All 256 values, each about 3 % rarer than the one before.
Bytes SkewedOverAll(uint32_t aSeed)
{
    std::vector<uint32_t> counts(256);
    double count = 2000;
    for (uint32_t &c : counts) {
        c = 1 + static_cast<uint32_t>(count);
        count *= 0.97;
    }
    return Shuffled(counts, aSeed);
}

struct Case
{
    std::string name;
    Bytes bytes;
    std::string kinds;  // a pattern for the kinds of the frame's blocks
    bool smaller;       // the frame is smaller than the bytes
};

// A pattern for the blocks of camera data: the first with its tree, the others with theirs or
// the last one.
std::string CameraKinds(size_t aSize) { return "[DF][DFP]{" + std::to_string((aSize - 1) / kBlock) + "}"; }

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"one value", Repeated(4096, 0x37), "L", true},
        {"one value, three blocks", Repeated(2 * kBlock + 1, 0), "LLL", true},
        {"two values, the higher above 128", Shuffled({{0x10, 700}, {0xF0, 300}}, 1), "F", true},
        {"two values", Shuffled({{0, 2000}, {1, 3000}}, 2), "D", true},
        {"128 equally common values", EquallyCommon(128, 64), "D", true},
        {"129 equally common values", EquallyCommon(129, 64), "F", true},
        {"130 equally common values", EquallyCommon(130, 64), "F", true},
        {"255 equally common values", EquallyCommon(255, 64), "R", false},
        {"256 equally common values", EquallyCommon(256, 64), "R", false},
        {"a tree zstd cannot describe", NoDescribableTree(false), "R", false},
        {"that tree again after a describable one",
         Joined({NoDescribableTree(true), NoDescribableTree(false)}), "FP", true},
        {"codes one byte shorter than the block", BarelyCodable(), "R", false},
        {"skewed over all 256 values", SkewedOverAll(3), "F", true},
        {"random bytes", Uniform(300000, 4), "RRR", false},
    };
    // Counts that grow like Fibonacci's, where a Huffman code of unlimited length would take 21
    // bits: its weights in 4 bits tell that the longest takes 11 (checked for every such tree).
    std::vector<uint32_t> fibonacci(22);
    for (unsigned k = 0, a = 1, b = 1; k < fibonacci.size(); ++k, b = a + b, a = b - a)
        fibonacci[k] = a;
    cases.push_back({"Fibonacci counts", Shuffled(fibonacci, 7), "D", true});
    // The same spread over the byte values, so that FSE describes the weights.
    std::vector<uint32_t> spread(256, 0);
    for (unsigned k = 0; k < fibonacci.size(); ++k)
        spread[11 * k] = fibonacci[k];
    cases.push_back({"Fibonacci counts, spread", Shuffled(spread, 7), "F", true});

    // The 128 weights of a tree in 4 bits: 0 to 127 all alike, 128 as common as all of them.
    std::vector<uint32_t> half(129, 100);
    half[128] = 128 * 100;
    cases.push_back({"128 weights alike and the last", Shuffled(half, 8), "D", true});

    for (const size_t size : {256u, 257u, 1001u, 4099u, kBlock - 1, kBlock, kBlock + 1, 2 * kBlock - 1,
                              2 * kBlock + 1, (1u << 20) + 3}) {
        cases.push_back({"camera deltas, " + std::to_string(size) + " bytes", CameraDeltas(size, 9),
                         CameraKinds(size), true});
    }

    // Blocks whose statistics change: each after the first that has the camera's tree (or the
    // skewed one) again takes the tree of the last block that carried one, across blocks of the
    // bytes as they are, given up after their streams were written or not, and of one byte.
    const Bytes camera = CameraDeltas(kBlock, 10), skewed = SkewedOverAll(11);
    std::vector<uint32_t> eightValues(256, 0);
    std::fill(eightValues.begin() + 0x40, eightValues.begin() + 0x48, kBlock / 8);
    Bytes skewedBlock = skewed;
    skewedBlock.resize(kBlock);
    for (size_t i = skewed.size(); i < kBlock; ++i)
        skewedBlock[i] = skewed[i % skewed.size()];
    cases.push_back({"blocks of changing statistics",
                     Joined({camera, BarelyCodable(), camera, Repeated(kBlock, 0x55), camera, skewedBlock,
                             Uniform(kBlock, 13), skewedBlock, Shuffled(eightValues, 12)}),
                     "FRPLPFRP[DF]", true});
    return cases;
}

TEST(ZstdLiteralFrame, EveryFrameDecodesWithZstdToTheStripe)
{
    LiteralFrameWriter shared;  // writes every case in turn
    for (const Case &c : Cases()) {
        SCOPED_TRACE(c.name);
        Bytes frame, again;
        ASSERT_TRUE(WriteFrame(shared, c.bytes, frame));
        const FrameBlocks blocks = ReadBlocks(frame);
        EXPECT_TRUE(std::regex_match(blocks.kinds, std::regex(c.kinds))) << blocks.kinds;
        EXPECT_LE(blocks.longestCode, 11u);
        if (c.smaller) {
            EXPECT_LT(frame.size(), c.bytes.size());
        }
        LiteralFrameWriter fresh;
        ASSERT_TRUE(WriteFrame(fresh, c.bytes, again));
        EXPECT_EQ(again, frame) << "the frame depends on the writer's earlier frames";
        // zstd reads the checksum: a wrong one is refused.
        frame.back() ^= 1;
        Bytes back(c.bytes.size());
        EXPECT_EQ(ZSTD_getErrorCode(ZSTD_decompress(back.data(), back.size(), frame.data(), frame.size())),
                  ZSTD_error_checksum_wrong);
    }
}

// Writers of small blocks (the fuzz target's) make frames of many blocks from small stripes: each
// frame decodes and stays within its room, with a block for every block's bytes of the stripe,
// down to the largest stripe, whose last block is cut shortest (the blocks before it 8 bytes
// longer than an even share). Blocks whose statistics change keep, give up and take up trees as
// large blocks do, and every case above decodes from them too.
TEST(ZstdLiteralFrame, SmallBlocksMakeFramesOfManyBlocks)
{
    for (const uint32_t blockBytes : {LiteralFrameWriter::kMinBlockBytes, 1000u, 4104u}) {
        SCOPED_TRACE(blockBytes);
        LiteralFrameWriter writer(blockBytes);
        const uint32_t most = blockBytes / 64;
        ASSERT_EQ(writer.MaxBytes(), blockBytes * most);
        for (const uint32_t size : {256u, blockBytes, blockBytes + 1, 3 * blockBytes - 1,
                                    most * (blockBytes - 8) + 1, blockBytes * most}) {
            SCOPED_TRACE(size);
            Bytes frame;
            ASSERT_TRUE(WriteFrame(writer, CameraDeltas(size, 14), frame));
            EXPECT_EQ(ReadBlocks(frame).kinds.size(), (size - 1) / blockBytes + 1);
        }
        const Bytes camera = CameraDeltas(blockBytes, 15);
        Bytes frame;
        ASSERT_TRUE(WriteFrame(
            writer, Joined({camera, Uniform(blockBytes, 16), Repeated(blockBytes, 0x55), camera}), frame));
        EXPECT_EQ(ReadBlocks(frame).kinds.size(), 4u);
        EXPECT_TRUE(std::regex_match(ReadBlocks(frame).kinds, std::regex("[DF]RLP")))
            << ReadBlocks(frame).kinds;
        for (const Case &c : Cases()) {
            if (c.bytes.size() <= writer.MaxBytes()) {
                SCOPED_TRACE(c.name);
                EXPECT_TRUE(WriteFrame(writer, c.bytes, frame));
            }
        }
    }
}

// The compressor's writer takes stripes up to 2^27 bytes; one of smaller blocks fewer, so that a
// frame has at most a block's bytes / 64 blocks. A block size outside the writer's sizes is made
// one of them.
TEST(ZstdLiteralFrame, StripesOutsideItsSizesAreLeftToZstd)
{
    const Bytes bytes(LiteralFrameWriter::kMinBytes - 1, 7);
    const struct
    {
        uint32_t blockBytes;
        uint32_t maxBytes;
    } writers[] = {
        {LiteralFrameWriter::kBlockBytes, LiteralFrameWriter::kMaxBytes},
        {UINT32_MAX, LiteralFrameWriter::kMaxBytes},
        {LiteralFrameWriter::kMinBlockBytes, 512 * 8},
        {0, 512 * 8},
        {1001, 1000 * 15},
    };
    for (const auto &w : writers) {
        SCOPED_TRACE(w.blockBytes);
        LiteralFrameWriter writer(w.blockBytes);
        EXPECT_EQ(writer.MaxBytes(), w.maxBytes);
        Bytes out(kGuardBytes, kGuard);
        // Above the largest size, the size alone refuses the stripe: not a byte of it is read (the
        // 255 bytes here stand for the largest + 1).
        for (const uint32_t size : {0u, 1u, LiteralFrameWriter::kMinBytes - 1, w.maxBytes + 1, UINT32_MAX}) {
            SCOPED_TRACE(size);
            EXPECT_EQ(writer.Capacity(size), 0u);
            EXPECT_EQ(writer.Write(bytes.data(), size, out.data()), 0u);
        }
        EXPECT_EQ(out, Bytes(kGuardBytes, kGuard));
        EXPECT_NE(writer.Capacity(w.maxBytes), 0u);
    }
    // The largest stripe has room for its bytes, its 1025 block headers and more.
    EXPECT_GT(LiteralFrameWriter().Capacity(LiteralFrameWriter::kMaxBytes),
              size_t(LiteralFrameWriter::kMaxBytes) + 9 + 4 + 3 * 1025);
}

}  // namespace
