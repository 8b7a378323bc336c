// The compressor's frames of literals (ZstdLiteralFrame.h) on any stripe: each must decode with
// libzstd (its checksum included) to the stripe's bytes, written into exactly the room the writer
// asks for, so that ASan sees any write past it. The first input byte chooses how the rest makes
// the stripe (its low two bits) and a count (the others):
//   0  the rest as it is
//   1  the rest repeated over 1 to 4 blocks and then its own length, so that blocks are cut at
//      other places than the rest's length
//   2  the rest cut into 2 to 4 pieces, each over a whole block: blocks whose statistics change,
//      so that trees are kept, replaced and given up from one to the next. A piece is repeated,
//      or where its first byte is 0xE0 or above, stands for noise from a generator it seeds:
//      uniform, or (from 0xF0) with the values below 128 three times as common as the others
//   3  each byte of the rest a signed delta, widened to 16 bits little-endian (a filtered camera
//      line), repeated count % 16 + 1 times
// One writer serves every input, as a compressor's does its stripes.
#include <zstd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ZstdLiteralFrame.h"

namespace {

using ky::buffer::LiteralFrameWriter;

constexpr uint32_t kBlock = LiteralFrameWriter::kBlockBytes;

std::vector<uint8_t> Stripe(const uint8_t *aData, size_t aSize)
{
    const unsigned mode = aData[0] & 3, count = aData[0] >> 2;
    const uint8_t *rest = aData + 1;
    const size_t length = aSize - 1;
    std::vector<uint8_t> stripe;
    switch (mode) {
    case 0:
        stripe.assign(rest, rest + length);
        break;
    case 1:
        if (length != 0) {
            stripe.resize((1 + count % 4) * size_t(kBlock) + length);
            for (size_t i = 0; i < stripe.size(); ++i)
                stripe[i] = rest[i % length];
        }
        break;
    case 2: {
        const size_t pieces = 2 + count % 3, each = length / pieces;
        if (each == 0)
            break;
        stripe.resize(pieces * kBlock);
        for (size_t p = 0; p < pieces; ++p) {
            const uint8_t *piece = rest + p * each;
            uint8_t *block = stripe.data() + p * kBlock;
            if (piece[0] < 0xE0) {
                for (size_t i = 0; i < kBlock; ++i)
                    block[i] = piece[i % each];
                continue;
            }
            uint32_t state = 1;
            for (size_t i = 0; i < each; ++i)
                state = state * 31 + piece[i];
            for (size_t i = 0; i < kBlock; ++i) {
                state ^= state << 13;  // xorshift32: never 0 once not 0
                state ^= state >> 17;
                state ^= state << 5;
                const uint32_t value = state & 0xFF;  // skewed: halved every other time
                block[i] = static_cast<uint8_t>(piece[0] < 0xF0 || (state & 0x100) != 0 ? value : value >> 1);
            }
        }
        break;
    }
    default:
        for (unsigned k = 0; k <= count % 16; ++k) {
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
    if (size < 1 || size > (64u << 10))
        return 0;
    const std::vector<uint8_t> stripe = Stripe(data, size);
    const uint32_t bytes = static_cast<uint32_t>(stripe.size());
    static LiteralFrameWriter writer;
    const size_t room = LiteralFrameWriter::Capacity(bytes);
    const bool taken = bytes >= LiteralFrameWriter::kMinBytes && bytes <= LiteralFrameWriter::kMaxBytes;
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
    const size_t decoded = ZSTD_decompress(back.data(), back.size(), frame.data(), written);
    if (decoded != bytes || std::memcmp(back.data(), stripe.data(), bytes) != 0)
        __builtin_trap();
    return 0;
}
