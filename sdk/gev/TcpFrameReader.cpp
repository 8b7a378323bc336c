/*
 * Reassembles length-prefixed frames from a TCP byte stream, holding the unread bytes in mBuffer
 * between mStart and mEnd. Bytes enter either through Room followed by Commit, for a recv straight
 * into the buffer, or through Append as a copy. Next parses a big-endian length header and returns
 * a pointer into the buffer, which stays valid only until the next Room or Append, because both
 * may move data.
 */
#include "gev/TcpFrameReader.h"

#include <algorithm>
#include <cstring>

namespace ky::gev {

void TcpFrameReader::MakeRoom(size_t wanted)
{
    // An emptied buffer is rewound for free; otherwise the data is moved to the front only when
    // the tail is short of the wanted room and some bytes have already been consumed.
    if (mStart == mEnd) {
        mStart = mEnd = 0;
    } else if (mBuffer.size() - mEnd < wanted && mStart > 0) {
        std::memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
        mEnd -= mStart;
        mStart = 0;
    }
}

uint8_t *TcpFrameReader::Room(size_t &capacity)
{
    // Two whole frames: a read of a full frame fits behind one that is still being taken.
    const size_t size = 2 * mFormat.MostFrame();
    if (mBuffer.size() < size)
        mBuffer.resize(size);
    MakeRoom(mFormat.MostFrame());
    capacity = mBuffer.size() - mEnd;
    return mBuffer.data() + mEnd;
}

// Clamped, so a count larger than the room given cannot move mEnd past the buffer.
void TcpFrameReader::Commit(size_t bytes) { mEnd = std::min(mEnd + bytes, mBuffer.size()); }

void TcpFrameReader::Append(const uint8_t *data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    MakeRoom(size);
    // If compacting did not free enough room, the buffer grows to fit the data.
    if (mBuffer.size() - mEnd < size)
        mBuffer.resize(mEnd + size);
    std::memcpy(mBuffer.data() + mEnd, data, size);
    mEnd += size;
}

TcpFrameReader::Result TcpFrameReader::Next(const uint8_t *&data, size_t &length)
{
    const size_t header = mFormat.headerBytes;
    for (;;) {
        const size_t available = mEnd - mStart;
        if (available < header)
            return Result::NeedMore;
        size_t announced = 0;
        for (size_t i = 0; i < header; ++i)
            announced = (announced << 8) | mBuffer[mStart + i];
        if (announced > mFormat.maxPacket || (announced == 0 && !mFormat.emptySkipped))
            return Result::Malformed;
        if (available - header < announced)
            return Result::NeedMore;
        data = mBuffer.data() + mStart + header;
        length = announced;
        mStart += header + announced;
        // A zero-length frame, which is allowed only when emptySkipped is set, is consumed and the
        // loop moves on to the next frame.
        if (announced != 0)
            return Result::Packet;
    }
}

}  // namespace ky::gev
