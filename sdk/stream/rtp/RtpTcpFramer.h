// RTP carried over a byte stream (RFC 4571): each packet is preceded by its 16-bit big-endian
// length. Bytes are appended as they are read; whole packets come out in order. The framing is
// the shared TcpFrameReader's with a 2-byte header; a zero length carries nothing and is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gev/TcpFrameReader.h"

namespace ky::stream {

class RtpTcpFramer
{
public:
    static constexpr gev::TcpFrameFormat FORMAT{2, 0xFFFF, true};

    void Append(const std::uint8_t *data, std::size_t size) { reader_.Append(data, size); }

    // Copies the next whole packet into `packet`; false when no whole packet is buffered yet.
    bool Next(std::vector<std::uint8_t> &packet);

    std::size_t Buffered() const { return reader_.Buffered(); }

private:
    gev::TcpFrameReader reader_{FORMAT};
};

}  // namespace ky::stream
