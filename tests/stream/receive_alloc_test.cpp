// What the receive path allocates once a stream runs: nothing for each packet or frame the
// receiver places, nothing for a look at an empty output (a sink that empties the pipeline's
// output looks once more for every frame), and nothing on any thread of a stream and pipeline
// that hand frames to the application. This program replaces the global operator new to count
// the allocations of the thread under test, or of every thread but the test camera's.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gev/Gvsp.h"
#include "CountingAllocator.h"
#include "gvsp/GvcpResendSender.h"
#include "gvsp/GvspBlockTracker.h"
#include "gvsp/GvspReceiver.h"
#include "PipelineRig.h"

namespace {

using counting_allocator::CountAllocations;
using counting_allocator::gAllocations;
using counting_allocator::gCountingAll;
using counting_allocator::tAside;
using namespace ky::gev;

// A counted allocation shows its stack: one that a loaded machine makes now and then is found
// from the log of the run that met it.
const bool kStacksShown = [] {
    counting_allocator::Prime();
    counting_allocator::gShowStacks = true;
    return true;
}();

// Destinations handed out in turn and taken back as their blocks end, in memory set aside before.
struct Destinations : GvspBlockTracker::Host
{
    std::vector<std::vector<uint8_t>> memory;
    std::vector<GvspDestination> free;
    size_t completed = 0;

    Destinations(size_t count, size_t bytes) : memory(count, std::vector<uint8_t>(bytes))
    {
        free.reserve(count);
        for (auto &m : memory)
            free.push_back(GvspDestination{m.data(), m.size(), nullptr});
    }
    bool TakeDestination(GvspDestination &destination) override
    {
        if (free.empty())
            return false;
        destination = free.back();
        free.pop_back();
        return true;
    }
    void Emit(GvspCompletedBlock &&block) override
    {
        completed += block.status == GvspBlockStatus::Complete ? 1 : 0;
        free.push_back(GvspDestination{block.data, block.capacity, nullptr});
    }
};

// The packets of one Mono8 frame: leader, payload, trailer.
std::vector<std::vector<uint8_t>> FramePackets(uint64_t blockId, uint32_t width, uint32_t height,
                                               uint32_t packetSize)
{
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> room(GVSP_MAX_DATAGRAM_SIZE);
    GvspHeader header;
    header.blockId = blockId;
    header.format = GvspPacketFormat::Leader;
    GvspLeader leader;
    leader.pixelFormat = 0x01080001;  // Mono8
    leader.sizeX = width;
    leader.sizeY = height;
    packets.emplace_back(room.begin(),
                         room.begin() + GvspBuildLeader(room.data(), room.size(), header, leader));
    const size_t part = GvspPayloadBytesPerPacket(packetSize, false);
    const std::vector<uint8_t> image(size_t(width) * height, 0x5A);
    header.format = GvspPacketFormat::Payload;
    for (size_t offset = 0; offset < image.size(); offset += part) {
        ++header.packetId;
        const size_t n = std::min(part, image.size() - offset);
        packets.emplace_back(room.begin(), room.begin() + GvspBuildPayload(room.data(), room.size(), header,
                                                                           image.data() + offset, n));
    }
    ++header.packetId;
    header.format = GvspPacketFormat::Trailer;
    GvspTrailer trailer;
    trailer.sizeY = height;
    packets.emplace_back(room.begin(),
                         room.begin() + GvspBuildTrailer(room.data(), room.size(), header, trailer));
    return packets;
}

TEST(ReceiveAllocations, NoneForTheFramesOfARunningStream)
{
    const uint32_t width = 640, height = 480, packetSize = 1500;
    const size_t frames = 8;
    std::vector<std::vector<std::vector<uint8_t>>> stream;
    for (uint64_t id = 1; id <= frames; ++id)
        stream.push_back(FramePackets(id, width, height, packetSize));
    Destinations host(4, size_t(width) * height);
    GvspBlockTracker tracker(host);
    GvspReceiverConfig config;
    config.packetSize = packetSize;
    tracker.Reset(config);
    const auto now = GvspBlockTracker::Clock::now();
    // The first frame sets up what every block reuses.
    for (const auto &packet : stream[0])
        tracker.Process(packet.data(), packet.size(), now, false);
    size_t allocations = 0;
    {
        CountAllocations counting;
        for (size_t f = 1; f < frames; ++f) {
            for (const auto &packet : stream[f])
                tracker.Process(packet.data(), packet.size(), now, false);
            tracker.CheckTimers(now);
        }
        allocations = counting.Count();
    }
    EXPECT_EQ(host.completed, frames);
    EXPECT_EQ(allocations, 0u);
}

// A receiver asks for resends whenever a frame's packets are late (on a loaded machine: a sender
// paused within a frame), so its requests allocate nothing, for new blocks as for blocks asked for
// again, past the number of blocks it remembers.
TEST(ReceiveAllocations, NoneForAResendRequest)
{
    const int device = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(device, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(device, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(device, reinterpret_cast<sockaddr *>(&address), &length), 0);
    GvcpResendSender sender;
    ASSERT_TRUE(sender.Open("127.0.0.1", "127.0.0.1", ntohs(address.sin_port), 0).IsOK());
    sender.Request(1, 1, 1);  // what the first request sets up
    const uint64_t blocks = 100, starts = 4;
    size_t allocations = 0;
    {
        CountAllocations counting;
        for (uint64_t id = 2; id < 2 + blocks; ++id) {
            for (uint32_t round = 0; round < 2; ++round) {
                for (uint32_t start = 1; start <= starts; ++start)
                    sender.Request(id, start * 10, start * 10 + 2);
            }
        }
        allocations = counting.Count();
    }
    close(device);
    EXPECT_EQ(sender.RequestsSent(), 1 + blocks * starts * 2);
    EXPECT_EQ(allocations, 0u);
}

TEST(ReceiveAllocations, NoneForALookAtAnEmptyOutput)
{
    ky::stream::test::PipelineRig p;
    ASSERT_TRUE(p.Open(1500, 4, 64 * 64).IsOK());
    GvspReceiver receiver;
    GvspReceiverConfig config;
    config.localAddress = "127.0.0.1";
    config.packetRing = PacketRingUse::Never;
    ASSERT_TRUE(receiver.Open(config, nullptr).IsOK());
    KyBuffer *buffer = nullptr;
    KyResult operation;
    GvspCompletedBlock block;
    KyResult pipelineLook, receiverLook;
    size_t allocations = 0;
    {
        CountAllocations counting;
        pipelineLook = p.pipeline->RetrieveNextBuffer(&buffer, 0, &operation);
        receiverLook = receiver.WaitForBlock(block, 0);
        allocations = counting.Count();
    }
    EXPECT_EQ(pipelineLook.GetCode(), KY_TIMEOUT);
    EXPECT_EQ(receiverLook.GetCode(), KY_TIMEOUT);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(allocations, 0u);
}

// The user's road in app mode: the test camera sends, the stream's receive thread places, the
// pipeline's thread sorts and queues again, the application retrieves and releases. Once the
// buffers have gone round, none of these threads allocates for a frame (the camera, on this
// thread, steps aside while it sends).
TEST(ReceiveAllocations, NoneOnAnyThreadForTheFramesOfAPipeline)
{
    const uint32_t width = 64, height = 64, buffers = 4, warmUp = 16, counted = 200;
    ky::stream::test::PipelineRig p;
    ASSERT_TRUE(p.Open(1500, buffers, width * height).IsOK());
    const std::vector<uint8_t> frame(size_t(width) * height, 0x5A);
    GvspLeader leader;
    leader.pixelFormat = 0x01080001;  // Mono8
    leader.sizeX = width;
    leader.sizeY = height;
    size_t whole = 0;
    for (uint64_t id = 1; id <= warmUp + counted; ++id) {
        if (id == warmUp + 1)
            gCountingAll = true;
        tAside = true;
        const KyResult sent = p.rig.camera.SendBlock(id, frame, leader);
        tAside = false;
        ASSERT_TRUE(sent.IsOK());
        KyBuffer *buffer = nullptr;
        KyResult operation;
        ASSERT_TRUE(p.pipeline->RetrieveNextBuffer(&buffer, ky::stream::test::kWaitMs, &operation).IsOK())
            << "frame " << id;
        whole += operation.IsOK() && buffer->GetBlockID() == id ? 1 : 0;
        ASSERT_TRUE(p.pipeline->ReleaseBuffer(buffer).IsOK());
    }
    gCountingAll = false;
    EXPECT_EQ(whole, warmUp + counted);
    EXPECT_EQ(gAllocations.load(), 0u) << "over " << counted << " frames";
}

}  // namespace
