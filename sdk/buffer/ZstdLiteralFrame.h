// ZstdLiteralFrame: zstd frames made here of a stripe's bytes as Huffman-coded literals alone, without
// matches, which any zstd decoder reads (the compressor's first pass on each stripe; why in
// ZstdLiteralFrame.cpp). A frame has a content size, a single segment and a checksum; its
// blocks each hold Huffman-coded literals with their own tree or with the tree of an earlier block
// of the frame, or the bytes as they are, or one byte repeated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ky::buffer {

struct LiteralTables;

// One writer a thread: it keeps its tables (about 400 KB, made at its first frame) for the next.
class LiteralFrameWriter
{
public:
    // Stripes smaller than this are left to zstd: the tree would weigh more than what it saves. So
    // are stripes larger than the other: a frame of one segment asks its reader for a window as
    // large as its content, and zstd's streaming readers take up to 2^27 bytes unless told otherwise.
    static constexpr uint32_t kMinBytes = 256;
    static constexpr uint32_t kMaxBytes = 1u << 27;
    // Bytes of a block at most: zstd's largest (128 KiB) less a few, so that a block holds fewer
    // than 2^16 byte pairs and their counts fit 16 bits.
    static constexpr uint32_t kBlockBytes = 128 * 1024 - 8;

    LiteralFrameWriter();
    ~LiteralFrameWriter();
    LiteralFrameWriter(const LiteralFrameWriter &) = delete;
    LiteralFrameWriter &operator=(const LiteralFrameWriter &) = delete;

    // The room Write needs at its output for a stripe of aBytes: more than the frame may take, as
    // a block is written before it may be given up for its bytes as they are. 0 for a stripe that
    // Write leaves to zstd.
    static size_t Capacity(uint32_t aBytes);
    // The frame of the aBytes at aIn into aOut, which has Capacity(aBytes) bytes of room; its size,
    // or 0 for a stripe left to zstd (nothing is read or written then).
    size_t Write(const uint8_t *aIn, uint32_t aBytes, uint8_t *aOut);

private:
    std::unique_ptr<LiteralTables> mTables;
};

}  // namespace ky::buffer
