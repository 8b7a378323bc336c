// ZstdLiteralFrame: the frames of literals of ZstdLiteralFrame.h, with their block headers, Huffman
// trees, streams and checksum written as the zstd format describes them.
#include "ZstdLiteralFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ky/ByteOrder.h"

namespace ky::buffer {

namespace {

// Frames of literals, written here. A zstd frame may hold its bytes as Huffman-coded literals
// alone, without matches; any zstd decoder reads such a frame. zstd makes them too (at the
// compressor's literals level), but counts bytes in turn: the high bytes of small 16-bit deltas,
// nearly all 0x00 or 0xFF, fall one after the other on the same counter and every increment waits
// for the one before. Here a block's bytes are counted in little-endian pairs, one increment per
// two bytes into 65536 counters of which few are hot, the byte counts follow from the pairs, and
// every pair present gets its two codes joined, so the streams are written one look-up per two
// bytes. The code lengths are the optimal ones of at most 11 bits.

constexpr uint32_t kZstdMagic = 0xFD2FB528u;
constexpr size_t kFrameHeaderBytes = 9;  // magic, frame header descriptor, 4 bytes of content size
constexpr size_t kChecksumBytes = 4;
constexpr size_t kBlockHeaderBytes = 3;
constexpr uint32_t kBlockBytes = LiteralFrameWriter::kBlockBytes;
constexpr unsigned kMaxCodeBits = 11;  // zstd's longest literal code
constexpr unsigned kWeightLog = 6;     // accuracy of the FSE table of a Huffman tree (zstd's largest)
// A block's pair counts are 16 bits; the sizes of its first three streams, each a quarter of the
// block at up to kMaxCodeBits a byte, are told in 16 bits, its literals' sizes in 18 at most.
static_assert(kBlockBytes % 8 == 0 && kBlockBytes / 2 <= UINT16_MAX && kBlockBytes <= 128 * 1024);
static_assert((kMaxCodeBits * ((kBlockBytes + 3) / 4) + 1 + 7) / 8 <= UINT16_MAX);

using ky::base::LoadLittle16;
using ky::base::LoadLittle32;
using ky::base::LoadLittle64;
using ky::base::StoreLittle16;
using ky::base::StoreLittle32;
using ky::base::StoreLittle64;

// XXH64 with seed 0: a zstd frame ends with the low 32 bits of that of its content.
uint64_t Xxh64(const uint8_t *p, size_t aLength)
{
    constexpr uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull,
                       k4 = 0x85EBCA77C2B2AE63ull, k5 = 0x27D4EB2F165667C5ull;
    const auto rotl = [](uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto round = [&](uint64_t acc, uint64_t in) { return rotl(acc + in * k2, 31) * k1; };
    const auto merge = [&](uint64_t acc, uint64_t v) { return (acc ^ round(0, v)) * k1 + k4; };
    const uint8_t *const end = p + aLength;
    uint64_t h = k5;
    if (aLength >= 32) {
        uint64_t v1 = k1 + k2, v2 = k2, v3 = 0, v4 = 0 - k1;
        do {
            v1 = round(v1, LoadLittle64(p));
            v2 = round(v2, LoadLittle64(p + 8));
            v3 = round(v3, LoadLittle64(p + 16));
            v4 = round(v4, LoadLittle64(p + 24));
            p += 32;
        } while (end - p >= 32);
        h = rotl(v1, 1) + rotl(v2, 7) + rotl(v3, 12) + rotl(v4, 18);
        h = merge(merge(merge(merge(h, v1), v2), v3), v4);
    }
    h += aLength;
    for (; end - p >= 8; p += 8)
        h = rotl(h ^ round(0, LoadLittle64(p)), 27) * k1 + k4;
    if (end - p >= 4) {
        h = rotl(h ^ LoadLittle32(p) * k1, 23) * k2 + k3;
        p += 4;
    }
    for (; p < end; ++p)
        h = rotl(h ^ *p * k5, 11) * k1;
    h = (h ^ (h >> 33)) * k2;
    h = (h ^ (h >> 29)) * k3;
    return h ^ (h >> 32);
}

// Bits written forward, each value above the ones before, for zstd to read back from the end.
// At most 56 bits are added between two flushes; a flush stores 8 bytes, so 8 bytes of room
// follow whatever is written.
class BitWriter
{
public:
    explicit BitWriter(uint8_t *aOut) : mStart(aOut), mAt(aOut) { }
    // aValue below 2^aCount.
    void Add(uint64_t aValue, unsigned aCount)
    {
        mBits |= aValue << mCount;
        mCount += aCount;
    }
    void Flush()
    {
        StoreLittle64(mAt, mBits);
        mAt += mCount >> 3;
        mBits >>= mCount & ~7u;
        mCount &= 7;
    }
    // Adds the end mark (a 1 bit) and answers the bytes written.
    size_t Close()
    {
        Add(1, 1);
        Flush();
        return size_t(mAt - mStart) + (mCount != 0);
    }

private:
    uint8_t *mStart;
    uint8_t *mAt;
    uint64_t mBits = 0;
    unsigned mCount = 0;
};

// The optimal code lengths of at most kMaxCodeBits for aCounts (package-merge), 0 for the bytes
// that do not occur; the longest length, or 0 when fewer than two bytes occur. Optimal, because
// Huffman's lengths cut to 11 bits the quick way cost ratio on camera images.
unsigned CodeLengths(const uint32_t aCounts[256], uint8_t aLengths[256])
{
    uint64_t keys[256];  // count and byte, the rarest first
    unsigned n = 0;
    for (unsigned s = 0; s < 256; ++s)
        if (aCounts[s] != 0)
            keys[n++] = uint64_t(aCounts[s]) << 8 | s;
    std::memset(aLengths, 0, 256);
    if (n < 2)
        return 0;
    std::sort(keys, keys + n);
    // Level by level from the deepest, the leaves merged with the pairs of the level below. The
    // lengths need only how many leaves each start of a level's list holds. A merge runs from
    // both ends at once: two chains of loads and compares that do not wait for each other.
    uint64_t leafWeights[258], packageWeights[258];  // a sentinel on either side
    uint64_t *const leaves = leafWeights + 1;
    uint64_t *const packages = packageWeights + 1;
    leaves[-1] = packages[-1] = 0;
    for (unsigned i = 0; i < n; ++i)
        leaves[i] = keys[i] >> 8;
    leaves[n] = UINT64_MAX;
    uint64_t list[2 * 256];
    uint16_t leavesBefore[kMaxCodeBits][2 * 256 + 1];
    for (unsigned i = 0; i <= n; ++i) {
        list[i] = leaves[i];
        leavesBefore[kMaxCodeBits - 1][i] = static_cast<uint16_t>(i);
    }
    unsigned size = n;
    for (unsigned level = kMaxCodeBits - 1; level-- > 0;) {
        const unsigned pairs = size / 2;
        for (unsigned p = 0; p < pairs; ++p)
            packages[p] = list[2 * p] + list[2 * p + 1];
        packages[pairs] = UINT64_MAX;
        uint16_t *const before = leavesBefore[level];
        const unsigned total = n + pairs, half = total / 2;
        unsigned leaf = 0, package = 0;
        int lastLeaf = int(n) - 1, lastPackage = int(pairs) - 1;
        for (unsigned at = 0, back = total - 1; at < half; ++at, --back) {
            // From the start the smaller goes first, a leaf before a package of the same weight;
            // from the end the larger goes last, the package on a tie.
            const uint64_t l = leaves[leaf], p = packages[package];
            const bool isLeaf = l <= p;
            before[at] = static_cast<uint16_t>(leaf);
            list[at] = isLeaf ? l : p;
            leaf += isLeaf;
            package += !isLeaf;
            const uint64_t bl = leaves[lastLeaf], bp = packages[lastPackage];
            const bool backIsLeaf = bl > bp;
            before[back] = static_cast<uint16_t>(lastLeaf + !backIsLeaf);
            list[back] = backIsLeaf ? bl : bp;
            lastLeaf -= backIsLeaf;
            lastPackage -= !backIsLeaf;
        }
        if (total % 2 != 0) {
            before[half] = static_cast<uint16_t>(leaf);
            list[half] = std::min(leaves[leaf], packages[package]);
        }
        before[total] = static_cast<uint16_t>(n);
        size = total;
    }
    // The top level takes 2n - 2 items; every package taken takes two items of the level below.
    unsigned take = 2 * n - 2;
    for (unsigned level = 0; level < kMaxCodeBits && take > 0; ++level) {
        const unsigned taken = leavesBefore[level][take];
        for (unsigned i = 0; i < taken; ++i)
            ++aLengths[keys[i] & 0xFF];
        take = 2 * (take - taken);
    }
    return aLengths[keys[0] & 0xFF];
}

constexpr unsigned kWeightStates = 1u << kWeightLog;

// How the FSE table of a tree's weights shares its states among them: at least one for each
// weight present, the rest in proportion to its count, the weights running from 0 to top.
struct WeightStates
{
    unsigned norm[16] = {};
    unsigned top = 0;
};

// The states of the aCount weights at aWeights; false when FSE does not fit them (fewer than two
// weights present, or fewer than three weights).
bool ShareWeightStates(const uint8_t *aWeights, unsigned aCount, WeightStates &aStates)
{
    unsigned counts[16] = {}, top = 0, largest = 0, present = 0;
    for (unsigned i = 0; i < aCount; ++i) {
        ++counts[aWeights[i]];
        top = std::max<unsigned>(top, aWeights[i]);
    }
    for (unsigned w = 0; w <= top; ++w) {
        present += counts[w] != 0;
        largest = counts[w] > counts[largest] ? w : largest;
    }
    if (present < 2 || aCount < 3)
        return false;
    unsigned sum = 0;
    for (unsigned w = 0; w <= top; ++w) {
        if (counts[w] != 0)
            aStates.norm[w] = 1 + counts[w] * (kWeightStates - present) / aCount;
        sum += aStates.norm[w];
    }
    aStates.norm[largest] += kWeightStates - sum;
    aStates.top = top;
    return true;
}

// The weights table at aOut: accuracy, then each weight's states + 1 in as few bits as the
// states left allow, a run of absent weights after an absent one told in 2-bit repeats. The
// bytes written (below 16: 4 bits, then 7 bits at most for each of up to 12 weights and the
// repeats), or 0 when the states do not come out whole.
size_t WriteWeightTable(const WeightStates &aStates, uint8_t *aOut)
{
    const unsigned *const norm = aStates.norm;
    size_t at = 0;
    uint32_t stream = kWeightLog - 5;
    unsigned bits = 4;
    int remaining = kWeightStates + 1, threshold = kWeightStates;
    unsigned width = kWeightLog + 1, w = 0;
    bool afterAbsent = false;
    const auto spill = [&]() {
        if (bits > 16) {
            StoreLittle16(aOut + at, static_cast<uint16_t>(stream));
            at += 2;
            stream >>= 16;
            bits -= 16;
        }
    };
    while (w <= aStates.top && remaining > 1) {
        if (afterAbsent) {
            unsigned from = w;
            while (norm[w] == 0)
                ++w;  // weight top is present
            for (; w >= from + 24; from += 24) {
                stream += 0xFFFFu << bits;
                StoreLittle16(aOut + at, static_cast<uint16_t>(stream));
                at += 2;
                stream >>= 16;
            }
            for (; w >= from + 3; from += 3) {
                stream += 3u << bits;
                bits += 2;
            }
            stream += (w - from) << bits;
            bits += 2;
            spill();
        }
        int value = int(norm[w++]);
        const int most = 2 * threshold - 1 - remaining;
        remaining -= value;
        ++value;
        if (value >= threshold)
            value += most;
        stream += uint32_t(value) << bits;
        bits += width - (value < most);
        afterAbsent = value == 1;
        while (remaining < threshold) {
            --width;
            threshold >>= 1;
        }
        spill();
    }
    if (remaining != 1)
        return 0;
    StoreLittle16(aOut + at, static_cast<uint16_t>(stream));
    return at + (bits + 7) / 8;
}

// The FSE encoding table of the weights: their states spread over the table as the decoder
// spreads them, and for each weight where its states start and how many bits a state of it
// gives up.
struct WeightEncoder
{
    uint16_t next[kWeightStates];
    int findState[16] = {};
    uint32_t deltaBits[16] = {};

    explicit WeightEncoder(const WeightStates &aStates)
    {
        const unsigned *const norm = aStates.norm;
        uint8_t spread[kWeightStates];
        unsigned cumulative[17] = {};
        for (unsigned w = 0; w <= aStates.top; ++w)
            cumulative[w + 1] = cumulative[w] + norm[w];
        constexpr unsigned kStep = (kWeightStates >> 1) + (kWeightStates >> 3) + 3;
        unsigned position = 0;
        for (unsigned w = 0; w <= aStates.top; ++w) {
            for (unsigned k = 0; k < norm[w]; ++k) {
                spread[position] = static_cast<uint8_t>(w);
                position = (position + kStep) & (kWeightStates - 1);
            }
        }
        for (unsigned u = 0; u < kWeightStates; ++u)
            next[cumulative[spread[u]]++] = static_cast<uint16_t>(kWeightStates + u);
        int total = 0;
        for (unsigned w = 0; w <= aStates.top; ++w) {
            if (norm[w] == 0)
                continue;
            const unsigned most = kWeightLog - (31 - __builtin_clz(std::max(norm[w], 2u) - 1));
            deltaBits[w] =
                norm[w] == 1 ? (kWeightLog << 16) - kWeightStates : (most << 16) - (norm[w] << most);
            findState[w] = total - int(norm[w]);
            total += int(norm[w]);
        }
    }
};

// The aCount weights at aWeights encoded at aOut, last to first, two states in turn (the decoder
// starts with the last state written); the bytes written.
size_t EncodeWeights(const uint8_t *aWeights, unsigned aCount, const WeightEncoder &aEncoder, uint8_t *aOut)
{
    uint32_t state[2];
    const auto start = [&](uint32_t &aState, uint8_t aWeight) {
        const uint32_t count = (aEncoder.deltaBits[aWeight] + (1u << 15)) >> 16;
        aState =
            aEncoder
                .next[(((count << 16) - aEncoder.deltaBits[aWeight]) >> count) + aEncoder.findState[aWeight]];
    };
    BitWriter bits(aOut);
    const auto encode = [&](uint32_t &aState, uint8_t aWeight) {
        const uint32_t count = (aState + aEncoder.deltaBits[aWeight]) >> 16;
        bits.Add(aState & ((1u << count) - 1), count);
        aState = aEncoder.next[(aState >> count) + aEncoder.findState[aWeight]];
    };
    const uint8_t *weight = aWeights + aCount;
    if (aCount % 2 != 0) {
        start(state[0], *--weight);
        start(state[1], *--weight);
        encode(state[0], *--weight);
        bits.Flush();
    } else {
        start(state[1], *--weight);
        start(state[0], *--weight);
    }
    while (weight > aWeights) {
        encode(state[1], *--weight);
        encode(state[0], *--weight);
        bits.Flush();
    }
    bits.Add(state[1] & (kWeightStates - 1), kWeightLog);
    bits.Add(state[0] & (kWeightStates - 1), kWeightLog);
    return bits.Close();
}

// The Huffman weights of a tree (aCount of them, one per byte from 0, 0 to 12) compressed as zstd
// reads them: an FSE table of accuracy kWeightLog and two interleaved states. The bytes written
// to aOut (at most 127), or 0 when FSE does not fit them.
size_t CompressWeights(const uint8_t *aWeights, unsigned aCount, uint8_t *aOut)
{
    WeightStates states;
    if (!ShareWeightStates(aWeights, aCount, states))
        return 0;
    // The table takes below 16 bytes; the states of up to 255 weights at most kWeightLog bits
    // each, the two last states and the end mark take 193, and a flush 8 more.
    uint8_t out[256 + 16];
    static_assert(sizeof out >= 16 + (255 * kWeightLog + 2 * kWeightLog + 1 + 7) / 8 + 8);
    size_t at = WriteWeightTable(states, out);
    if (at == 0)
        return 0;
    at += EncodeWeights(aWeights, aCount, WeightEncoder(states), out + at);
    if (at > 127)
        return 0;
    std::memcpy(aOut, out, at);
    return at;
}

// A Huffman code of a block's bytes: per byte (code << 5) | length, 0 for the bytes absent, and
// the tree as a zstd literals section describes it.
struct LiteralCode
{
    uint8_t lengths[256];
    uint32_t codes[256];
    uint8_t tree[1 + 128];
    size_t treeBytes = 0;
};

// The code of aLengths (the longest aLongest); false when zstd cannot describe its tree.
bool MakeCode(const uint8_t aLengths[256], unsigned aLongest, LiteralCode &aCode)
{
    // zstd describes a length as a weight, aLongest + 1 - length, for the bytes up to the last
    // one that occurs, which is left out (the weights make a whole tree).
    uint8_t weights[256];
    unsigned perWeight[kMaxCodeBits + 2] = {}, last = 0;
    for (unsigned s = 0; s < 256; ++s) {
        weights[s] = aLengths[s] == 0 ? 0 : static_cast<uint8_t>(aLongest + 1 - aLengths[s]);
        ++perWeight[weights[s]];
        if (aLengths[s] != 0)
            last = s;
    }
    size_t packed = CompressWeights(weights, last, aCode.tree + 1);
    if (packed != 0 && (last > 128 || packed < (last + 1) / 2)) {
        aCode.tree[0] = static_cast<uint8_t>(packed);
    } else if (last <= 128) {
        packed = (last + 1) / 2;  // 4 bits a weight
        aCode.tree[0] = static_cast<uint8_t>(127 + last);
        for (unsigned s = 0; s < last; s += 2)
            aCode.tree[1 + s / 2] =
                static_cast<uint8_t>(weights[s] << 4 | (s + 1 < last ? weights[s + 1] : 0));
    } else {
        return false;
    }
    aCode.treeBytes = 1 + packed;
    std::memcpy(aCode.lengths, aLengths, 256);
    // The decoder's table: the weights from the smallest, each byte of a weight in order after
    // the bytes before it, 2^(weight - 1) entries each; a code is its first entry's index
    // without the bits below its length.
    uint32_t index[kMaxCodeBits + 2];
    for (unsigned w = 1, at = 0; w <= aLongest; ++w) {
        index[w] = at;
        at += perWeight[w] << (w - 1);
    }
    for (unsigned s = 0; s < 256; ++s) {
        const unsigned w = weights[s];
        aCode.codes[s] = 0;
        if (w != 0) {
            aCode.codes[s] = (index[w] >> (w - 1)) << 5 | aLengths[s];
            index[w] += 1u << (w - 1);
        }
    }
    return true;
}

// One Huffman stream of a block's bytes [aFrom, aTo), written last to first (zstd reads it
// first to last); the pairs at even offsets of the block each take one joined code.
size_t WriteStream(const uint8_t *aBlock, uint32_t aFrom, uint32_t aTo, const uint32_t *aCodes,
                   const uint32_t *aPairCodes, uint8_t *aOut)
{
    BitWriter bits(aOut);
    const auto single = [&](uint8_t aByte) { bits.Add(aCodes[aByte] >> 5, aCodes[aByte] & 31); };
    const auto pair = [&](uint32_t aPair) { bits.Add(aPairCodes[aPair] >> 5, aPairCodes[aPair] & 31); };
    const uint32_t first = aFrom + aFrom % 2;
    uint32_t i = aTo;
    if (i % 2 != 0 && i > aFrom)
        single(aBlock[--i]);
    if (i >= first + 2 && (i - first) % 4 != 0) {
        i -= 2;
        pair(LoadLittle16(aBlock + i));
    }
    bits.Flush();
    while (i >= first + 4) {  // two pairs (at most 44 bits) a flush
        i -= 4;
        const uint32_t pairs = LoadLittle32(aBlock + i);
        pair(pairs >> 16);
        pair(pairs & 0xFFFF);
        bits.Flush();
    }
    if (i > aFrom)
        single(aBlock[--i]);
    return bits.Close();
}

}  // namespace

// A writer's tables: the byte pairs of a block counted, then the joined code of each pair present.
struct LiteralTables
{
    uint16_t pairCounts[65536] = {};  // all 0 between blocks
    uint32_t pairCodes[65536];        // (code << 5) | length, for the pairs of the block being written
    LiteralCode code;                 // the block's own code
    LiteralCode previous;             // the last code whose tree a block of the frame carried
};

namespace {

// A block's bytes counted through their pairs: aPairCounts (all 0 before) gets the pairs, aCounts
// the bytes, aRows the high bytes of the pairs present, in order. How many rows there are.
unsigned CountBytes(const uint8_t *aIn, uint32_t aBytes, uint16_t *aPairCounts, uint32_t aCounts[256],
                    uint8_t aRows[256])
{
    const uint32_t even = aBytes & ~1u;
    uint32_t i = 0;
    for (; i + 8 <= even; i += 8) {
        const uint64_t four = LoadLittle64(aIn + i);
        ++aPairCounts[four & 0xFFFF];
        ++aPairCounts[(four >> 16) & 0xFFFF];
        ++aPairCounts[(four >> 32) & 0xFFFF];
        ++aPairCounts[four >> 48];
    }
    for (; i < even; i += 2)
        ++aPairCounts[LoadLittle16(aIn + i)];
    // A pair's high byte picks a row of 256 counts, its low byte a count in the row.
    std::memset(aCounts, 0, 256 * sizeof *aCounts);
    if (even != aBytes)
        ++aCounts[aIn[even]];
    unsigned rowCount = 0;
    for (unsigned r = 0; r < 256; ++r) {
        const uint16_t *row = aPairCounts + 256 * r;
        uint64_t any = 0;
        for (unsigned c = 0; c < 256; c += 4) {
            uint64_t four;
            std::memcpy(&four, row + c, sizeof four);
            any |= four;
        }
        if (any == 0)
            continue;
        aRows[rowCount++] = static_cast<uint8_t>(r);
        uint32_t sum = 0;
        for (unsigned c = 0; c < 256; ++c) {
            aCounts[c] += row[c];
            sum += row[c];
        }
        aCounts[r] += sum;
    }
    return rowCount;
}

// What a block's literals are coded with.
struct BlockCode
{
    unsigned longest = 0;   // the longest length of the block's own code; 0 for one byte value
    bool coded = false;     // by a code whose tree zstd can describe
    bool withTree = false;  // the block's own code, its tree carried in the block (else the frame's last)
};

// The block's own code (into aTables.code), or the frame's last tree where that codes every byte
// here in no more bits than the own code and its tree. aHasPrevious: the frame holds a tree.
BlockCode ChooseCode(const uint32_t aCounts[256], bool aHasPrevious, LiteralTables &aTables)
{
    BlockCode choice;
    uint8_t lengths[256];
    choice.longest = CodeLengths(aCounts, lengths);
    uint64_t codedBits = 0;
    for (unsigned s = 0; s < 256; ++s)
        codedBits += uint64_t(aCounts[s]) * lengths[s];
    const bool made = choice.longest != 0 && MakeCode(lengths, choice.longest, aTables.code);
    uint64_t ownBits = UINT64_MAX, previousBits = UINT64_MAX;
    if (made)
        ownBits = codedBits + 8 * aTables.code.treeBytes;
    if (aHasPrevious) {
        previousBits = 0;
        for (unsigned s = 0; s < 256; ++s) {
            if (aCounts[s] != 0 && aTables.previous.lengths[s] == 0)
                previousBits = UINT64_MAX;
            if (previousBits != UINT64_MAX)
                previousBits += uint64_t(aCounts[s]) * aTables.previous.lengths[s];
        }
    }
    choice.withTree = ownBits < previousBits;
    choice.coded = choice.longest != 0 && (made || previousBits != UINT64_MAX);
    return choice;
}

// The joined codes of aCode (none for a block not coded) for the pairs of the aRowCount rows at
// aRows, for every byte of a row, present or not: no branch, and the compiler may vector it. The
// rows' counts are cleared for the next block.
void JoinPairCodes(const uint8_t *aRows, unsigned aRowCount, const LiteralCode *aCode, LiteralTables &aTables)
{
    for (unsigned k = 0; k < aRowCount; ++k) {
        const unsigned r = aRows[k];
        std::memset(aTables.pairCounts + 256 * r, 0, 256 * sizeof *aTables.pairCounts);
        if (aCode == nullptr)
            continue;
        uint32_t *const pairCodes = aTables.pairCodes + 256 * r;
        // The high byte comes later in the block, so it is written first, below.
        const uint32_t high = aCode->codes[r], highBits = high >> 5, highLength = high & 31;
        for (unsigned c = 0; c < 256; ++c) {
            const uint32_t low = aCode->codes[c];
            pairCodes[c] = (highBits | (low >> 5) << highLength) << 5 | (highLength + (low & 31));
        }
    }
}

// The literals section of a block's aBytes at aIn coded with aCode, at aSection: its header (type,
// sizes), the tree where aWithTree, the sizes of the first three streams and the four streams,
// each a quarter of the bytes. Its size, or 0 where it would not be smaller than the bytes.
size_t WriteLiteralsSection(const uint8_t *aIn, uint32_t aBytes, const LiteralCode &aCode, bool aWithTree,
                            const uint32_t *aPairCodes, uint8_t *aSection)
{
    const size_t sectionHeader = aBytes < 1024 ? 3 : aBytes < 16384 ? 4 : 5;
    uint8_t *at = aSection + sectionHeader;
    if (aWithTree) {
        std::memcpy(at, aCode.tree, aCode.treeBytes);
        at += aCode.treeBytes;
    }
    uint8_t *const jumps = at;
    at += 6;
    const uint32_t quarter = (aBytes + 3) / 4;
    bool smaller = true;
    for (unsigned k = 0; k < 4 && smaller; ++k) {
        const uint32_t from = k * quarter, to = k == 3 ? aBytes : from + quarter;
        const size_t stream = WriteStream(aIn, from, to, aCode.codes, aPairCodes, at);
        if (k < 3)  // below 2^16 bytes: a quarter of a block at 11 bits a byte
            StoreLittle16(jumps + 2 * k, static_cast<uint16_t>(stream));
        at += stream;
        smaller = size_t(at - aSection) + 1 < aBytes;
    }
    if (!smaller)
        return 0;
    const uint64_t literals = size_t(at - aSection) - sectionHeader;
    const unsigned sizeBits = sectionHeader == 3 ? 10 : sectionHeader == 4 ? 14 : 18;
    const uint64_t sizes = (aWithTree ? 2u : 3u) | uint64_t(sectionHeader - 2) << 2 | uint64_t(aBytes) << 4 |
                           literals << (4 + sizeBits);
    for (size_t k = 0; k < sectionHeader; ++k)
        aSection[k] = static_cast<uint8_t>(sizes >> (8 * k));
    return size_t(at - aSection);
}

// One block of a frame at aOut, block header included: Huffman-coded literals with their tree or
// with the tree of an earlier block of the frame, or else the bytes as they are, or one byte
// repeated. aHasPrevious: the frame holds a tree already (aTables.previous); set when this
// block adds one. The bytes written.
size_t WriteLiteralBlock(const uint8_t *aIn, uint32_t aBytes, bool aLast, LiteralTables &aTables,
                         bool &aHasPrevious, uint8_t *aOut)
{
    uint32_t counts[256];
    uint8_t rows[256];
    const unsigned rowCount = CountBytes(aIn, aBytes, aTables.pairCounts, counts, rows);
    const BlockCode choice = ChooseCode(counts, aHasPrevious, aTables);
    const LiteralCode &code = choice.withTree ? aTables.code : aTables.previous;
    JoinPairCodes(rows, rowCount, choice.coded ? &code : nullptr, aTables);

    const auto header = [&](uint32_t aType, size_t aSize) {
        const uint32_t value = uint32_t(aLast) | aType << 1 | static_cast<uint32_t>(aSize) << 3;
        aOut[0] = static_cast<uint8_t>(value);
        StoreLittle16(aOut + 1, static_cast<uint16_t>(value >> 8));
    };
    if (choice.longest == 0) {  // one byte value
        header(1, aBytes);
        aOut[3] = aIn[0];
        return 4;
    }
    // The bytes as they are where no tree zstd can describe codes them, or where the literals
    // would not be smaller.
    const size_t section = choice.coded ? WriteLiteralsSection(aIn, aBytes, code, choice.withTree,
                                                               aTables.pairCodes, aOut + kBlockHeaderBytes)
                                        : 0;
    if (section == 0) {
        header(0, aBytes);
        std::memcpy(aOut + kBlockHeaderBytes, aIn, aBytes);
        return kBlockHeaderBytes + size_t(aBytes);
    }
    aOut[kBlockHeaderBytes + section] = 0;  // no sequences
    header(2, section + 1);
    if (choice.withTree) {
        std::swap(aTables.code, aTables.previous);
        aHasPrevious = true;
    }
    return kBlockHeaderBytes + section + 1;
}

// How a stripe is cut into blocks: as few as hold it, of one size (a multiple of 8 bytes, where
// pairs and streams stay aligned) but the last, which may be smaller. Each block has its own
// tree, or the last one where that codes it in fewer bits.
struct Blocks
{
    Blocks(uint32_t aBytes, uint32_t aMost)
        : count((aBytes - 1) / aMost + 1), bytes(((aBytes - 1) / count + 8) & ~7u)
    { }
    uint32_t count;
    uint32_t bytes;  // at most aMost
};

}  // namespace

LiteralFrameWriter::LiteralFrameWriter(uint32_t aBlockBytes)
    : mBlockBytes(std::clamp(aBlockBytes & ~7u, kMinBlockBytes, kBlockBytes))
{ }

LiteralFrameWriter::~LiteralFrameWriter() = default;
LiteralFrameWriter::LiteralFrameWriter(LiteralFrameWriter &&) noexcept = default;
LiteralFrameWriter &LiteralFrameWriter::operator=(LiteralFrameWriter &&) noexcept = default;

uint32_t LiteralFrameWriter::MaxBytes() const
{
    return static_cast<uint32_t>(std::min<uint64_t>(kMaxBytes, uint64_t(mBlockBytes) * (mBlockBytes / 64)));
}

// The frame takes its header and checksum, a header a block and at most the block's bytes: a
// block is given up for its bytes as they are once its literals are no smaller. Before that, one
// stream may run past the block's bytes: begun when the literals so far are below them, it holds
// up to a quarter of the block at up to 11 bits a byte, the end mark, and the 8 bytes a flush
// stores past what the bit writer has written. The first stream begins after at most 140 bytes
// (section header, tree, stream sizes), fewer than the smallest block has: one of kMinBytes, or
// in a frame of several blocks over 3/8 of kMinBlockBytes (MaxBytes).
size_t LiteralFrameWriter::Capacity(uint32_t aBytes) const
{
    static_assert(kMinBytes >= 5 + 1 + 128 + 6 + 2 && 3 * kMinBlockBytes / 8 >= 5 + 1 + 128 + 6 + 2);
    if (aBytes < kMinBytes || aBytes > MaxBytes())
        return 0;
    const Blocks blocks(aBytes, mBlockBytes);
    const size_t quarter = (blocks.bytes + 3) / 4;
    return kFrameHeaderBytes + kChecksumBytes + kBlockHeaderBytes * blocks.count + aBytes +
           (kMaxCodeBits * quarter + 1 + 7) / 8 + 8;
}

size_t LiteralFrameWriter::Write(const uint8_t *aIn, uint32_t aBytes, uint8_t *aOut)
{
    if (aBytes < kMinBytes || aBytes > MaxBytes())
        return 0;
    if (!mTables)
        mTables.reset(new LiteralTables);
    uint8_t *at = aOut;
    StoreLittle32(at, kZstdMagic);
    at[4] = 0xA4;  // frame header: 4 bytes of content size, one segment, a checksum
    StoreLittle32(at + 5, aBytes);
    at += kFrameHeaderBytes;
    const Blocks blocks(aBytes, mBlockBytes);
    bool hasPrevious = false;
    for (uint32_t from = 0; from < aBytes; from += blocks.bytes) {
        const uint32_t bytes = std::min(blocks.bytes, aBytes - from);
        at += WriteLiteralBlock(aIn + from, bytes, from + bytes == aBytes, *mTables, hasPrevious, at);
    }
    StoreLittle32(at, static_cast<uint32_t>(Xxh64(aIn, aBytes)));
    return size_t(at + kChecksumBytes - aOut);
}

}  // namespace ky::buffer
