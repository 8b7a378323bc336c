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
    // The smallest block size a writer takes: tests and the fuzz target reach frames of many
    // blocks with small stripes.
    static constexpr uint32_t kMinBlockBytes = 512;

    // Blocks of at most aBlockBytes (made a multiple of 8 from kMinBlockBytes to kBlockBytes);
    // the compressor's writers keep kBlockBytes.
    explicit LiteralFrameWriter(uint32_t aBlockBytes = kBlockBytes);
    ~LiteralFrameWriter();
    LiteralFrameWriter(LiteralFrameWriter &&) noexcept;
    LiteralFrameWriter &operator=(LiteralFrameWriter &&) noexcept;

    // The largest stripe Write takes: kMaxBytes, or fewer for blocks below kBlockBytes, so that
    // a frame has at most a block's bytes / 64 blocks and its last block, cut short by up to 8
    // bytes for each block before it, keeps over 3/8 of a block.
    uint32_t MaxBytes() const;
    // The room Write needs at its output for a stripe of aBytes: more than the frame may take, as
    // a block is written before it may be given up for its bytes as they are. 0 for a stripe that
    // Write leaves to zstd.
    size_t Capacity(uint32_t aBytes) const;
    // The frame of the aBytes at aIn into aOut, which has Capacity(aBytes) bytes of room; its size,
    // or 0 for a stripe left to zstd (nothing is read or written then).
    size_t Write(const uint8_t *aIn, uint32_t aBytes, uint8_t *aOut);

private:
    uint32_t mBlockBytes;
    std::unique_ptr<LiteralTables> mTables;
};

}  // namespace ky::buffer
