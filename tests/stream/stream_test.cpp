// KyStreamGEV on the test camera: opening, queueing rules, buffers filled from their blocks,
// lost packets recovered through PACKETRESEND, and the statistics that count them.
#include <gtest/gtest.h>

#include <algorithm>

#include "RealTimeScheduling.h"
#include "ReceiveBufferPrivilege.h"
#include "StreamRig.h"

using namespace ky::stream::test;

namespace {

// The width and height set every small frame the tests send, and they are the size the stream must
// report for each buffer it fills.
constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;
// 320 × 240 = 76800 bytes. Each buffer is queued with exactly this size and must report it back as
// GetRequiredSize for a BayerRG8 frame.
constexpr uint32_t kSize = kWidth * kHeight;

}  // namespace

// Each bad case opens a fresh stream, and a refused Open must leave it closed with local port 0.
// The last case is well formed, but its local address does not belong to this host, so the refusal
// comes from the network layer and not from argument checks.
TEST(Stream, OpenRefusesBadArguments)
{
    struct Case
    {
        const char *device;
        const char *local;
        uint32_t capacity;
        // The KyResult code the Open call is expected to return.
        uint32_t code;
    } cases[] = {
        {"", "", 64, KY_INVALID_PARAMETER},
        {"camera", "", 64, KY_INVALID_PARAMETER},
        {"127.0.0.1", "not.an.address", 64, KY_INVALID_PARAMETER},
        {"127.0.0.1", "", 0, KY_INVALID_PARAMETER},
        {"127.0.0.1", "10.99.99.99", 64, KY_NETWORK_ERROR},  // not an address of this host
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device + std::string(" / ") + c.local);
        KyStreamGEV stream;
        // The two zeros are the specific local port and the channel. The argument after the local
        // address is the limit on queued buffers.
        KyResult result = stream.Open(KyString(c.device), 0, 0, KyString(c.local), c.capacity);
        EXPECT_EQ(result.GetCode(), c.code) << result.GetDescription().GetAscii();
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(stream.GetLocalPort(), 0);
    }
    KyStreamGEV stream;
    EXPECT_EQ(stream.Open(nullptr).GetCode(), KY_INVALID_PARAMETER);
    // A multicast open needs a group (stream_multicast_test receives one).
    EXPECT_EQ(stream.Open(KyString("127.0.0.1"), KyString("127.0.0.1"), 5000).GetCode(),
              KY_INVALID_PARAMETER);
    KyResult result;
    // CreateAndOpen reports an address it cannot use as KY_NOT_FOUND and returns no stream, unlike
    // Open, which calls a bad address KY_INVALID_PARAMETER.
    EXPECT_EQ(KyStream::CreateAndOpen(KyString("no address"), &result), nullptr);
    EXPECT_EQ(result.GetCode(), KY_NOT_FOUND);
    EXPECT_EQ(KyStream::CreateAndOpen(static_cast<const KyDeviceInfo *>(nullptr), &result), nullptr);
    EXPECT_EQ(result.GetCode(), KY_INVALID_PARAMETER);
    // Freeing a null stream must be accepted without effect.
    KyStream::Free(nullptr);
}

// With no local address or capacity given, the stream picks the local address that reaches the
// loopback camera, takes a nonzero local port without a specific one being set, and allows 64
// queued buffers.
TEST(Stream, OpenTellsAddressPortAndCapacity)
{
    KyResult result;
    KyStream *stream = KyStream::CreateAndOpen(KyString("127.0.0.1"), &result);
    ASSERT_NE(stream, nullptr) << result.GetDescription().GetAscii();
    KyStreamGEV *gev = dynamic_cast<KyStreamGEV *>(stream);
    ASSERT_NE(gev, nullptr);
    EXPECT_EQ(stream->GetType(), KyStreamTypeGEV);
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_STREQ(gev->GetLocalIPAddress().GetAscii(), "127.0.0.1");
    EXPECT_STREQ(gev->GetDeviceIPAddress().GetAscii(), "127.0.0.1");
    EXPECT_NE(gev->GetLocalPort(), 0);
    EXPECT_EQ(gev->GetSpecificLocalPort(), 0);
    EXPECT_EQ(stream->GetQueuedBufferMaximum(), 64u);
    // Opening a stream that is already open is a state error, not a reopen.
    EXPECT_EQ(gev->Open(KyString("127.0.0.1")).GetCode(), KY_STATE_ERROR);
    // The socket receive buffer can no longer be resized once open, though a closed stream accepts
    // the same call in ReceiverSettings.
    EXPECT_EQ(gev->SetUserModeSocketRxBufferSize(1 << 20).GetCode(), KY_NETWORK_CONFIG_ERROR);
    uint32_t granted = 0;
    EXPECT_TRUE(gev->GetUserModeSocketRxBufferSize(granted).IsOK());
    EXPECT_GT(granted, 0u);
    EXPECT_TRUE(stream->Close().IsOK());
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(gev->GetLocalPort(), 0);
    // After Close the local port returns to 0, and a second Close reports KY_NOT_CONNECTED.
    EXPECT_EQ(stream->Close().GetCode(), KY_NOT_CONNECTED);
    KyStream::Free(stream);

    KyStreamGEV specific;
    // Asking for port 40123 makes both the actual and the specific local port 40123. Channel 2 and
    // the 3-buffer limit are read back as given.
    ASSERT_TRUE(specific.Open(KyString("127.0.0.1"), 40123, 2, KyString("127.0.0.1"), 3).IsOK());
    EXPECT_EQ(specific.GetLocalPort(), 40123);
    EXPECT_EQ(specific.GetSpecificLocalPort(), 40123);
    EXPECT_EQ(specific.GetChannel(), 2);
    EXPECT_EQ(specific.GetQueuedBufferMaximum(), 3u);
}

TEST(Stream, QueueRules)
{
    StreamRig rig;
    KyBuffer closedOnly(KyPayloadTypeImage);
    ASSERT_TRUE(closedOnly.Alloc(16).IsOK());
    // Queueing is refused on a stream that was never opened, even with a valid buffer.
    EXPECT_EQ(rig.stream.QueueBuffer(&closedOnly).GetCode(), KY_NOT_CONNECTED);
    // The capacity of 2 makes the third valid buffer, c, overflow the queue.
    ASSERT_TRUE(rig.stream.Open(KyString(kCameraAddress), 0, 0, KyString(), 2).IsOK());
    KyBuffer empty(KyPayloadTypeImage);
    KyBuffer *a = rig.AddBuffer(64);
    KyBuffer *b = rig.AddBuffer(64);
    KyBuffer *c = rig.AddBuffer(64);
    struct Case
    {
        KyBuffer *buffer;
        uint32_t code;
        const char *description;
    } cases[] = {
        {nullptr, KY_INVALID_PARAMETER, "a null buffer cannot be queued"},
        {&empty, KY_INVALID_PARAMETER, "a buffer without memory cannot be queued"},
        {a, KY_PENDING, ""},
        {a, KY_STATE_ERROR, "the buffer is queued already"},
        {b, KY_PENDING, ""},
        {c, KY_NOT_ENOUGH_MEMORY, "the stream holds its maximum of 2 queued buffers"},
    };
    // The cases depend on their order: the duplicate is refused only because a was queued just
    // before, and c only after a and b fill the two places. A successful queue returns KY_PENDING
    // with an empty description.
    for (const Case &k : cases) {
        KyResult result = rig.stream.QueueBuffer(k.buffer);
        EXPECT_EQ(result.GetCode(), k.code);
        EXPECT_STREQ(result.GetDescription().GetAscii(), k.description);
    }
    EXPECT_EQ(rig.stream.GetQueuedBufferCount(), 2u);
    KyBuffer *out = nullptr;
    KyResult operation;
    EXPECT_EQ(rig.stream.RetrieveBuffer(nullptr, &operation, 0).GetCode(), KY_INVALID_PARAMETER);
    EXPECT_EQ(rig.stream.RetrieveBuffer(&out, nullptr, 0).GetCode(), KY_INVALID_PARAMETER);
    // The abort call itself succeeds. Each aborted buffer still has to be retrieved, and its
    // operation result carries KY_ABORTED.
    EXPECT_TRUE(rig.stream.AbortQueuedBuffers().IsOK());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rig.stream.RetrieveBuffer(&out, &operation, kWaitMs).IsOK());
        EXPECT_EQ(operation.GetCode(), KY_ABORTED);
    }
    EXPECT_EQ(rig.stream.GetQueuedBufferCount(), 0u);
    // Once both aborted buffers are taken back, the empty queue answers KY_NO_MORE_ITEM after the
    // wait.
    EXPECT_EQ(rig.stream.RetrieveBuffer(&out, &operation, kWaitMs).GetCode(), KY_NO_MORE_ITEM);
}

TEST(Stream, BuffersCarryTheirBlock)
{
    const struct
    {
        uint32_t packetSize;
        bool extendedIds;
        uint64_t firstBlock;
    } cases[] = {{1500, false, 1}, {9000, false, 65535}, {1500, true, 0x100000005ull}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "packet " << c.packetSize << " first block " << c.firstBlock);
        StreamRig rig;
        ASSERT_TRUE(rig.Open(c.packetSize, c.extendedIds).IsOK());
        rig.QueueBuffers(3, kSize);
        uint64_t block = c.firstBlock;
        for (uint32_t f = 0; f < 3; ++f) {
            // The last argument is the frame index. The checks below expect it back as the fill
            // pattern and as the timestamp 1000 + f.
            ASSERT_TRUE(rig.camera.SendFrame(block, KyPixelBayerRG8, kWidth, kHeight, f).IsOK());
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(rig.stream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
            ASSERT_TRUE(operation.IsOK()) << operation.GetDescription().GetAscii();
            EXPECT_TRUE(HoldsPattern(*buffer, kSize, f));
            // Buffers come back in the order they were queued, so frame f lands in the f-th
            // buffer.
            EXPECT_EQ(buffer, rig.buffers[f].get()) << "filled in the order they were queued";
            EXPECT_EQ(buffer->GetBlockID(), block);
            EXPECT_EQ(buffer->GetTimestamp(), 1000u + f);
            EXPECT_EQ(buffer->GetPayloadType(), KyPayloadTypeImage);
            EXPECT_EQ(buffer->GetImage()->GetWidth(), kWidth);
            EXPECT_EQ(buffer->GetImage()->GetHeight(), kHeight);
            EXPECT_EQ(buffer->GetImage()->GetPixelType(), KyPixelBayerRG8);
            EXPECT_EQ(buffer->GetRequiredSize(), kSize);
            EXPECT_TRUE(buffer->IsHeaderValid());
            EXPECT_TRUE(buffer->IsTrailerValid());
            // Without extended ids the 16-bit block id skips 0 when it wraps. The second case
            // therefore expects 65535, 1, 2, while the third case expects 0x100000005, then
            // 0x100000006, then 0x100000007.
            block = (!c.extendedIds && block == 0xFFFF) ? 1 : block + 1;
        }
        EXPECT_EQ(rig.Integer("BlockCount"), 3);
        EXPECT_EQ(rig.Integer("ErrorCount"), 0);
        EXPECT_EQ(rig.stream.GetQueuedBufferCount(), 0u);
    }
}

TEST(Stream, LostPacketsComeBackThroughResends)
{
    for (uint32_t packetSize : {1500u, 9000u}) {
        SCOPED_TRACE(testing::Message() << "packet " << packetSize);
        StreamRig rig;
        ASSERT_TRUE(rig.Open(packetSize).IsOK());
        // About 4% of the camera's packets are dropped on purpose, so a 512 KiB frame loses
        // several packets that only resend requests can bring back.
        rig.camera.sender.SetTestDropFraction(0.04, 7);
        const uint32_t width = 1024, height = 512, size = width * height, frames = 12;
        // Only four buffers serve twelve frames: each is queued again right after it is retrieved,
        // so the queue never runs dry.
        rig.QueueBuffers(4, size);
        uint64_t resendsAsked = 0, recovered = 0;
        for (uint32_t f = 0; f < frames; ++f) {
            ASSERT_TRUE(rig.camera.SendFrame(f + 1, KyPixelMono8, width, height, f).IsOK());
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(rig.stream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
            ASSERT_TRUE(operation.IsOK()) << f << ": " << operation.GetDescription().GetAscii();
            EXPECT_TRUE(HoldsPattern(*buffer, size, f)) << f;
            // A lost count of zero on every frame means each dropped packet was recovered before
            // the buffer was handed back.
            EXPECT_EQ(buffer->GetLostPacketCount(), 0u);
            // The per-buffer counters are summed here so the totals can be checked against the
            // stream's own statistics below.
            resendsAsked += buffer->GetResendPacketRequestedCount();
            recovered += buffer->GetPacketsRecoveredCount();
            ASSERT_EQ(rig.stream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
        EXPECT_GT(rig.camera.sender.Counters().packetsDroppedOnPurpose, 0u);
        // A lost first data packet hides the packet size: the packets after it come again too.
        EXPECT_GE(recovered, rig.camera.sender.Counters().packetsDroppedOnPurpose);
        EXPECT_GT(resendsAsked, 0u);
        EXPECT_GT(rig.camera.ResendCommands(), 0u);
        EXPECT_EQ(rig.Integer("BlockCount"), frames);
        EXPECT_EQ(rig.Integer("ErrorCount"), 0);
        EXPECT_EQ(rig.Integer("PacketsRecovered"), static_cast<int64_t>(recovered));
        EXPECT_EQ(rig.Integer("ResendPacketRequested"), static_cast<int64_t>(resendsAsked));
        // The resent packets received are checked only to be at least the recovered count, not
        // equal to it.
        EXPECT_GE(rig.Integer("ResendPacketsReceived"), static_cast<int64_t>(recovered));
    }
}

TEST(Stream, ParametersAndReset)
{
    StreamRig rig;
    ASSERT_TRUE(rig.Open(1500).IsOK());
    rig.QueueBuffers(2, kSize);
    for (uint32_t f = 0; f < 2; ++f) {
        ASSERT_TRUE(rig.camera.SendFrame(f + 1, KyPixelMono8, kWidth, kHeight, f).IsOK());
        KyBuffer *buffer = nullptr;
        KyResult operation;
        // The two buffers are retrieved but not queued again. The test needs only the statistics
        // the two frames leave behind.
        ASSERT_TRUE(rig.stream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
    }
    KyGenParameterArray *parameters = rig.stream.GetParameters();
    double rate = -1.0, bandwidth = -1.0;
    // The acquisition rate and bandwidth are only required to be readable and non-negative, since
    // their values depend on timing.
    EXPECT_TRUE(parameters->GetFloatValue(KyString("AcquisitionRate"), rate).IsOK());
    EXPECT_TRUE(parameters->GetFloatValue(KyString("Bandwidth"), bandwidth).IsOK());
    EXPECT_GE(rate, 0.0);
    EXPECT_GE(bandwidth, 0.0);
    EXPECT_EQ(rig.Integer("BlockCount"), 2);
    EXPECT_GT(rig.Integer("PacketsReceived"), 0);
    // Reset clears the counters and the sampling time, but not the settings. The resend retry
    // limit still reads its default 3 afterwards.
    EXPECT_TRUE(parameters->ExecuteCommand(KyString("Reset")).IsOK());
    EXPECT_EQ(rig.Integer("BlockCount"), 0);
    EXPECT_EQ(rig.Integer("SamplingTime"), 0);

    EXPECT_EQ(rig.Integer("MaximumResendRequestRetryByPacket"), 3);
    EXPECT_TRUE(parameters->SetIntegerValue(KyString("MaximumResendRequestRetryByPacket"), 0).IsOK());
    EXPECT_EQ(rig.Integer("MaximumResendRequestRetryByPacket"), 0);
    // A negative retry limit is refused. Zero is accepted.
    EXPECT_FALSE(parameters->SetIntegerValue(KyString("MaximumResendRequestRetryByPacket"), -1).IsOK());
    // BlockCount is a statistic and refuses to be written.
    EXPECT_FALSE(parameters->SetIntegerValue(KyString("BlockCount"), 5).IsOK());
}

TEST(Stream, ReceiverSettings)
{
    KyStreamGEV stream;
    KyString address("127.0.0.1");
    bool installed = true;
    // The call succeeds and reports that no driver is installed, which leaves the user-mode
    // receiver as the only receiver type.
    EXPECT_TRUE(KyStreamGEV::IsDriverInstalled(address, installed).IsOK());
    EXPECT_FALSE(installed);
    EXPECT_EQ(stream.GetDataReceiverType(), KyDataReceiverTypeUserMode);
    EXPECT_EQ(stream.SetUserModeSocketRxBufferSize(0).GetCode(), KY_INVALID_PARAMETER);
    // On a closed stream the requested 4 MiB is stored and read back exactly. Only after Open does
    // the kernel's grant decide the size.
    EXPECT_TRUE(stream.SetUserModeSocketRxBufferSize(4u << 20).IsOK());
    uint32_t size = 0;
    EXPECT_TRUE(stream.GetUserModeSocketRxBufferSize(size).IsOK());
    EXPECT_EQ(size, 4u << 20);
    EXPECT_TRUE(stream.SetUserModeRxPacketBufferSize(100).IsOK());
    EXPECT_TRUE(stream.SetUserModeDataReceiverThreadPriority(7).IsOK());
    // The priority read back is compared with what PriorityInEffect gives for 7, not with 7
    // itself.
    EXPECT_EQ(stream.GetUserModeDataReceiverThreadPriority(), ky::testing::PriorityInEffect(7));
    EXPECT_FALSE(stream.GetWaitForFirstPacketOfBlockToStart());
    EXPECT_TRUE(stream.SetWaitForFirstPacketOfBlockToStart(false).IsOK());
    // Only false is accepted for waiting on a block's first packet. True is not supported.
    EXPECT_EQ(stream.SetWaitForFirstPacketOfBlockToStart(true).GetCode(), KY_NOT_SUPPORTED);
    ASSERT_TRUE(stream.Open(address).IsOK());
    // A packet buffer size of 20000 is refused on the open stream, while 100 was accepted before
    // Open.
    EXPECT_EQ(stream.SetUserModeRxPacketBufferSize(20000).GetCode(), KY_NETWORK_CONFIG_ERROR);
    if (!ky::testing::MayForceReceiveBuffer())
        GTEST_SKIP() << "this process may not size a socket buffer past net.core.rmem_max";
    // The kernel doubles what it grants for its bookkeeping.
    EXPECT_TRUE(stream.GetUserModeSocketRxBufferSize(size).IsOK());
    // The check is only "at least" because of the kernel doubling noted above.
    EXPECT_GE(size, 4u << 20);
}

// Which path reads the stream, and the packet ring's kernel counters among the stream's
// parameters. A process with CAP_NET_RAW (these tests run as root) reads a camera on this host
// through a ring unless it asks for the socket.
TEST(Stream, PacketRingChoiceAndCounters)
{
    const struct
    {
        const char *name;
        // The PacketRing value to set. -1 leaves the parameter at its default.
        int64_t packetRing;  // -1: the default
        bool ring;
    } cases[] = {
        {"default", -1, true}, {"never", 0, false}, {"where it keeps up", 1, true}, {"always", 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StreamRig rig;
        if (c.packetRing >= 0) {
            ASSERT_TRUE(
                rig.stream.GetParameters()->SetIntegerValue(KyString("PacketRing"), c.packetRing).IsOK());
        }
        // An unset PacketRing reads 1, so the default case behaves like "where it keeps up".
        EXPECT_EQ(rig.Integer("PacketRing"), c.packetRing >= 0 ? c.packetRing : 1);
        ASSERT_TRUE(rig.Open(9000).IsOK());
        // Opening alone sizes no ring. The ring gets its bytes only when queued buffers show how
        // much it must hold.
        EXPECT_EQ(rig.Integer("PacketRingBytes"), 0) << "no ring before the buffers say what it needs";
        rig.QueueBuffers(2, kSize);
        // Queueing the buffers creates the ring in every case except PacketRing 0.
        EXPECT_EQ(rig.Integer("PacketRingBytes") > 0, c.ring);
        for (uint32_t f = 0; f < 2; ++f) {
            ASSERT_TRUE(rig.camera.SendFrame(f + 1, KyPixelMono8, kWidth, kHeight, f).IsOK());
            KyBuffer *buffer = nullptr;
            KyResult operation;
            ASSERT_TRUE(rig.stream.RetrieveBuffer(&buffer, &operation, kWaitMs).IsOK());
            EXPECT_TRUE(operation.IsOK());
            EXPECT_TRUE(HoldsPattern(*buffer, kSize, f));
        }
        EXPECT_EQ(rig.Integer("PacketRingRecords") > 0, c.ring);
        EXPECT_EQ(rig.Integer("PacketRingDrops"), 0);  // two small frames in a ring of many MiB
        EXPECT_EQ(rig.Integer("PacketRingFreezes"), 0);
        ASSERT_TRUE(rig.stream.Close().IsOK());
        EXPECT_EQ(rig.Integer("PacketRingBytes"), 0);
        // Closing frees the ring, so its bytes return to 0, but the record count from the run is
        // kept.
        EXPECT_EQ(rig.Integer("PacketRingRecords") > 0, c.ring) << "the counters stay readable once closed";
    }
    KyStreamGEV stream;
    // PacketRing takes only 0, 1 or 2. Both 3 and -1 are refused, even on a closed stream.
    EXPECT_FALSE(stream.GetParameters()->SetIntegerValue(KyString("PacketRing"), 3).IsOK());
    EXPECT_FALSE(stream.GetParameters()->SetIntegerValue(KyString("PacketRing"), -1).IsOK());
}
