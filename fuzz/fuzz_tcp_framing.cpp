// The length-prefixed framings of a TCP connection as a peer could send them: GVCP and GVSP
// packets behind a 4-byte length (an empty packet breaks it), and RTP packets behind a 2-byte
// length (an empty one is skipped). The first byte picks the framing (bit 0) and how bytes come
// in (bit 1: read into the reader's room, as a socket does, or appended); the rest is cut into
// reads of sizes the input chooses. Every packet the reader gives must be the next one a plain
// reading of the bytes fed finds, whole and byte for byte; the reader breaks the framing exactly
// where that reading meets a length the format does not take, and holds every byte not yet taken.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "gev/TcpPacketSocket.h"
#include "rtp/RtpTcpFramer.h"

using namespace ky::gev;

namespace {

// The plain reading: the framing of `fed` from `at`, one frame at a time.
enum class Step { Packet, NeedMore, Malformed };

Step NextFrame(const TcpFrameFormat &format, const std::vector<uint8_t> &fed, size_t &at, size_t &start,
               size_t &length)
{
    for (;;) {
        if (fed.size() - at < format.headerBytes)
            return Step::NeedMore;
        size_t announced = 0;
        for (size_t i = 0; i < format.headerBytes; ++i)
            announced = announced << 8 | fed[at + i];
        if (announced > format.maxPacket || (announced == 0 && !format.emptySkipped))
            return Step::Malformed;
        if (fed.size() - at - format.headerBytes < announced)
            return Step::NeedMore;
        start = at + format.headerBytes;
        length = announced;
        at = start + announced;
        if (announced != 0)
            return Step::Packet;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const TcpFrameFormat format = (mode & 1) == 0 ? TCP_PACKET_FRAMING : ky::stream::RtpTcpFramer::FORMAT;
    const bool intoRoom = (mode & 2) == 0;
    TcpFrameReader reader(format);
    std::vector<uint8_t> fed;
    size_t taken = 0;  // where the plain reading stands in `fed`
    while (input.Left() > 0) {
        size_t piece = input.U16() + 1u;
        const uint8_t *bytes = input.Take(piece);
        if (intoRoom) {
            size_t capacity = 0;
            uint8_t *room = reader.Room(capacity);
            // Every whole packet was taken before this read: the room holds a frame of any size.
            if (capacity < format.MostFrame())
                std::abort();
            piece = std::min(piece, capacity);
            std::memcpy(room, bytes, piece);
            reader.Commit(piece);
        } else {
            reader.Append(bytes, piece);
        }
        fed.insert(fed.end(), bytes, bytes + piece);
        for (;;) {
            const uint8_t *packet = nullptr;
            size_t length = 0;
            const TcpFrameReader::Result result = reader.Next(packet, length);
            size_t start = 0, expected = 0;
            const Step step = NextFrame(format, fed, taken, start, expected);
            if (result == TcpFrameReader::Result::Malformed) {
                if (step != Step::Malformed)
                    std::abort();
                return 0;
            }
            if (result == TcpFrameReader::Result::NeedMore) {
                if (step != Step::NeedMore)
                    std::abort();
                break;
            }
            if (step != Step::Packet || length != expected || length == 0 || length > format.maxPacket ||
                std::memcmp(packet, fed.data() + start, length) != 0)  // ASan checks every byte read
                std::abort();
        }
        if (reader.Buffered() != fed.size() - taken)
            std::abort();
    }
    return 0;
}
