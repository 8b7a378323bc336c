// How far back the soft device serves resend requests: a receiver that a busy machine keeps
// from the processor asks for a block many blocks after it was sent, and gets it, byte-exact.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "SoftStreamRig.h"
#include "gev/Gvcp.h"
#include "gev/Gvsp.h"
#include "gev/UdpSocket.h"

using namespace ky::soft::test;
using ky::gev::GvspHeader;
using ky::gev::GvspStatus;
using ky::gev::Status;
using Offset = StreamFeatureOffset;

namespace {

// The test pattern at a high rate, given out only up to the frames the test allows: the blocks
// are sent within moments of each other, and none after, however long the test takes.
class GatedSource : public KyStreamingChannelSourceTestPattern
{
public:
    GatedSource() : KyStreamingChannelSourceTestPattern(64, 16, KyPixelMono8, 16, 1000.0) { }

    void Allow(uint64_t frames)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mAllowed = frames;
        }
        mChanged.notify_all();
    }
    KyResult RetrieveBuffer(KyBuffer **aBuffer) override
    {
        {
            // Asked again within moments, so that the device can stop.
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mChanged.wait_for(lock, std::chrono::milliseconds(20),
                                   [this] { return GetFrameCount() < mAllowed; })) {
                *aBuffer = nullptr;
                return KyResult(KY_TIMEOUT, KyString("no more frames allowed"));
            }
        }
        return KyStreamingChannelSourceTestPattern::RetrieveBuffer(aBuffer);
    }
    void AbortQueuedBuffers() override
    {
        Allow(UINT64_MAX);  // the aborted buffers come back through RetrieveBuffer
        KyStreamingChannelSourceTestPattern::AbortQueuedBuffers();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    uint64_t mAllowed = 0;
};

// The packets of one block, by packet id: header and body as they came.
using BlockPackets = std::map<uint32_t, std::vector<uint8_t>>;

// Reads datagrams (each wait bounded) until `done` says so; false when none came in time.
template <typename Done>
bool ReadUntil(const ky::gev::UdpSocket &socket, Done &done)
{
    std::vector<uint8_t> datagram(ky::gev::GVSP_MAX_DATAGRAM_SIZE);
    while (!done()) {
        if (socket.WaitReadable(static_cast<int>(WAIT_MS)) <= 0) {
            return false;
        }
        const ssize_t size = socket.Receive(datagram.data(), datagram.size());
        GvspHeader header;
        if (size <= 0 || !ky::gev::GvspReadHeader(datagram.data(), static_cast<size_t>(size), header)) {
            continue;
        }
        done.Take(header, std::vector<uint8_t>(datagram.begin(), datagram.begin() + size));
    }
    return true;
}

TEST(ResendCache, ABlockManyBlocksOldIsResentByteExact)
{
    // More blocks than the last-blocks count the device always keeps, sent within moments.
    constexpr uint64_t BLOCKS = 24;
    constexpr uint64_t ASKED = 2;
    GatedSource source;
    SoftStreamRig rig(source);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    ky::gev::UdpSocket stream;
    ky::gev::UdpSocket::Options options;
    ASSERT_TRUE(stream.Open("127.0.0.1", 0, options).IsOK());
    stream.SetReceiveBufferSize(4u << 20);
    ASSERT_EQ(rig.Write(ky::gev::SCDA0_OFFSET, LOOPBACK), Status::SUCCESS);
    ASSERT_EQ(rig.Write(ky::gev::SCP0_OFFSET, stream.LocalPort()), Status::SUCCESS);
    source.Allow(BLOCKS);
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStart), 1), Status::SUCCESS);

    struct FirstSend
    {
        BlockPackets asked;  // the packets of block ASKED
        bool lastTrailer = false;
        bool operator()() const { return lastTrailer; }
        void Take(const GvspHeader &header, std::vector<uint8_t> packet)
        {
            if (header.blockId == ASKED) {
                asked[header.packetId] = std::move(packet);
            }
            lastTrailer = header.blockId == BLOCKS && header.format == ky::gev::GvspPacketFormat::Trailer;
        }
    } first;
    ASSERT_TRUE(ReadUntil(stream, first)) << "the " << BLOCKS << " blocks did not all come";
    ASSERT_GE(first.asked.size(), 3u) << "leader, payload and trailer of block " << ASKED;
    const uint32_t trailer = first.asked.rbegin()->first;

    ky::gev::PacketResendCmd command;
    command.header.requestId = 1;
    command.blockId = ASKED;
    command.firstPacketId = 0;
    command.lastPacketId = trailer;
    ky::gev::Packet request;
    ky::gev::Build(command, request);
    GvcpTestClient resendClient;
    resendClient.SendTo(request, "127.0.0.1");

    struct Resent
    {
        BlockPackets packets;
        uint16_t unavailable = 0;
        uint32_t trailer = 0;
        bool operator()() const { return unavailable != 0 || packets.count(trailer) != 0; }
        void Take(const GvspHeader &header, std::vector<uint8_t> packet)
        {
            if (header.blockId != ASKED) {
                return;
            }
            if (header.status == static_cast<uint16_t>(GvspStatus::Resend)) {
                packets[header.packetId] = std::move(packet);
            } else if (header.status != static_cast<uint16_t>(GvspStatus::Success)) {
                unavailable = header.status;
            }
        }
    } resent;
    resent.trailer = trailer;
    ASSERT_TRUE(ReadUntil(stream, resent)) << "no answer to the resend request";
    ASSERT_EQ(resent.unavailable, 0) << "block " << ASKED << " of " << BLOCKS << " was not resent";
    ASSERT_EQ(resent.packets.size(), first.asked.size());
    for (const auto &[id, packet] : first.asked) {
        std::vector<uint8_t> again = resent.packets[id];
        ASSERT_EQ(again.size(), packet.size()) << "packet " << id;
        // The status field (bytes 0-1) says "resend"; everything else is the packet sent first.
        EXPECT_TRUE(std::equal(packet.begin() + 2, packet.end(), again.begin() + 2)) << "packet " << id;
    }
    ASSERT_EQ(rig.Write(Feature(Offset::AcquisitionStop), 1), Status::SUCCESS);
}

}  // namespace
