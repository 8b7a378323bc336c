#include "rtp/RtpTcpFramer.h"

namespace ky::stream {

bool RtpTcpFramer::Next(std::vector<std::uint8_t> &packet)
{
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
    // Every 16-bit length is one RTP over TCP may carry: the framing cannot break.
    if (reader_.Next(data, length) != gev::TcpFrameReader::Result::Packet)
        return false;
    packet.assign(data, data + length);
    return true;
}

}  // namespace ky::stream
