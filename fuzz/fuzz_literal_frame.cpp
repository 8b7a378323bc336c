// The compressor's frames of literals (ZstdLiteralFrame.h) on any stripe: each must decode with
// libzstd (its checksum included) to the stripe's bytes, written into exactly the room the writer
// asks for, so that ASan sees any write past it. Writers of small blocks make frames of several
// blocks from stripes of a few KiB, so that the target runs thousands of inputs a second. The first
// input byte chooses how the rest (its first 2 KiB) makes the stripe (its low two bits) and a count
// (the others), the second the writer's block size: kMinBlockBytes and up in steps of 8 bytes, 128
// sizes, or at 0xFF 16400 bytes, where a block's literals take their longest header.
//   0  the rest as it is
//   1  the rest repeated over 1 to 4 blocks and then its own length, so that blocks are cut at
//      other places than the rest's length
//   2  the rest cut into 2 to 4 pieces, each over a whole block: blocks whose statistics change,
//      so that trees are kept, replaced and given up from one to the next. A piece is repeated,
//      or where its first byte is 0xE0 or above, stands for noise from a generator it seeds:
//      uniform, or (from 0xF0) with the values below 128 three times as common as the others
//   3  each byte of the rest a signed delta, widened to 16 bits little-endian (a filtered camera
//      line), repeated count % 4 + 1 times
// One writer of each block size serves every input, as a compressor's does its stripes.
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "ZstdLiteralFrame.h"

namespace {

using ky::buffer::LiteralFrameWriter;

// Bytes of an input used at most: longer ones are cut, so that a stripe takes a few blocks.
constexpr size_t kMaxInput = 2 + 2048;
constexpr unsigned kSizes = 128;

uint32_t BlockBytes(uint8_t aChoice)
{
    return aChoice == 0xFF ? 16400 : LiteralFrameWriter::kMinBlockBytes + 8 * (aChoice % kSizes);
}

LiteralFrameWriter &Writer(uint8_t aChoice)
{
    static std::unique_ptr<LiteralFrameWriter> writers[kSizes + 1];
    const unsigned index = aChoice == 0xFF ? kSizes : aChoice % kSizes;
    if (!writers[index])
        writers[index] = std::make_unique<LiteralFrameWriter>(BlockBytes(aChoice));
    return *writers[index];
}

// aBytes at aTo: the aLength bytes at aFrom over and over.
void Repeat(const uint8_t *aFrom, size_t aLength, uint8_t *aTo, size_t aBytes)
{
    for (size_t at = 0; at < aBytes; at += aLength)
        std::memcpy(aTo + at, aFrom, std::min(aLength, aBytes - at));
}

std::vector<uint8_t> Stripe(const uint8_t *aData, size_t aSize, uint32_t aBlock)
{
    const unsigned mode = aData[0] & 3, count = aData[0] >> 2;
    const uint8_t *rest = aData + 2;
    const size_t length = aSize - 2;
    std::vector<uint8_t> stripe;
    switch (mode) {
    case 0:
        stripe.assign(rest, rest + length);
        break;
    case 1:
        if (length != 0) {
            stripe.resize((1 + count % 4) * size_t(aBlock) + length);
            Repeat(rest, length, stripe.data(), stripe.size());
        }
        break;
    case 2: {
        const size_t pieces = 2 + count % 3, each = length / pieces;
        if (each == 0)
            break;
        stripe.resize(pieces * aBlock);
        for (size_t p = 0; p < pieces; ++p) {
            const uint8_t *piece = rest + p * each;
            uint8_t *block = stripe.data() + p * aBlock;
            if (piece[0] < 0xE0) {
                Repeat(piece, each, block, aBlock);
                continue;
            }
            uint32_t state = 1;
            for (size_t i = 0; i < each; ++i)
                state = state * 31 + piece[i];
            const bool skewed = piece[0] >= 0xF0;
            for (size_t i = 0; i < aBlock; ++i) {
                state ^= state << 13;  // xorshift32: never 0 once not 0
                state ^= state >> 17;
                state ^= state << 5;
                const uint32_t value = state & 0xFF;  // skewed: halved every other time
                block[i] = static_cast<uint8_t>(skewed && (state & 0x100) == 0 ? value >> 1 : value);
            }
        }
        break;
    }
    default:
        for (unsigned k = 0; k <= count % 4; ++k) {
            for (size_t i = 0; i < length; ++i) {
                const uint16_t delta = static_cast<uint16_t>(static_cast<int8_t>(rest[i]));
                stripe.push_back(static_cast<uint8_t>(delta));
                stripe.push_back(static_cast<uint8_t>(delta >> 8));
            }
        }
        break;
    }
    return stripe;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size = std::min(size, kMaxInput);
    LiteralFrameWriter &writer = Writer(data[1]);
    const std::vector<uint8_t> stripe = Stripe(data, size, BlockBytes(data[1]));
    const uint32_t bytes = static_cast<uint32_t>(stripe.size());
    const size_t room = writer.Capacity(bytes);
    const bool taken = bytes >= LiteralFrameWriter::kMinBytes && bytes <= writer.MaxBytes();
    if ((room != 0) != taken)
        __builtin_trap();
    std::vector<uint8_t> frame(room);
    const size_t written = writer.Write(stripe.data(), bytes, frame.data());
    if (!taken) {
        if (written != 0)
            __builtin_trap();
        return 0;
    }
    if (written == 0 || written > room || ZSTD_getFrameContentSize(frame.data(), written) != bytes)
        __builtin_trap();
    std::vector<uint8_t> back(bytes);
    static ZSTD_DCtx *const reader = ZSTD_createDCtx();  // made once, as its making takes longer than a frame
    const size_t decoded = ZSTD_decompressDCtx(reader, back.data(), back.size(), frame.data(), written);
    if (decoded != bytes || std::memcmp(back.data(), stripe.data(), bytes) != 0)
        __builtin_trap();
    return 0;
}
