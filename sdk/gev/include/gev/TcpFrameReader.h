// TcpFrameReader: whole packets out of a byte stream on which each packet travels behind its
// length, a big-endian count of its bytes in a header of a fixed width (the soft device's TCP
// transport: 4 bytes; RTP over TCP, RFC 4571: 2 bytes). It works on bytes as they arrive (no
// socket): a reader reads into Room and Commits what it got, or Appends bytes it read elsewhere,
// and takes the packets with Next.
//
// A length above the format's largest packet breaks the framing at once, before memory is taken
// for it; an empty packet either breaks it too or is skipped, as the format says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ky::gev {

struct TcpFrameFormat
{
    size_t headerBytes;  // the width of the length: 1 to 4 bytes
    size_t maxPacket;    // the largest length taken (at most what the header can count)
    bool emptySkipped;   // a length of 0: skipped (else it breaks the framing)

    size_t MostFrame() const { return headerBytes + maxPacket; }
};

class TcpFrameReader
{
public:
    enum class Result { Packet, NeedMore, Malformed };

    explicit TcpFrameReader(const TcpFrameFormat &format) : mFormat(format) { }

    // Free room at the end of the buffered bytes for the next read: at least one whole frame,
    // unless whole packets wait to be taken first (then possibly none).
    uint8_t *Room(size_t &capacity);
    void Commit(size_t bytes);
    // Copies bytes in, making room as needed.
    void Append(const uint8_t *data, size_t size);
    // The next whole packet, valid until the next Room, Append or Next. Malformed: a length
    // the format does not take, which no later byte can mend (it stays Malformed).
    Result Next(const uint8_t *&data, size_t &length);
    size_t Buffered() const { return mEnd - mStart; }

private:
    void MakeRoom(size_t wanted);

    TcpFrameFormat mFormat;
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0;
    size_t mEnd = 0;
};

}  // namespace ky::gev
