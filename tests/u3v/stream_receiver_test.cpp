// The USB3 Vision stream end to end below the SDK object: the soft device's stream channel and
// stream interface registers on one side of a simulated link, the host's block source on the
// other. Frames arrive pixel-exact whichever way they are read; a too-small buffer is never
// written past; an unplug ends every waiting retrieval.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "SoftU3vStreamRig.h"
#include "TestDeadline.h"
#include "ky/base/KyEnums.h"
#include "u3v/LittleEndian.h"
#include "u3v/U3vBlockSource.h"
#include "u3v/U3vStreamSetup.h"

using namespace ky::u3v;
using ky::stream::FillOrder;
using ky::stream::U3vBlockSource;
using ky::stream::U3vReceiverConfig;

namespace {

constexpr uint32_t kWait = TestDeadlineMs(5000);

// Thresholds of 512 bytes and 64 pending transfers unless a test asks otherwise; the stream
// interface registers are always the soft device's at SOFT_SIRM_ADDRESS.
U3vReceiverConfig Config(uint32_t threshold = 512, uint32_t pending = 64)
{
    U3vReceiverConfig config;
    config.sirmAddress = SOFT_SIRM_ADDRESS;
    config.smallImageThreshold = threshold;
    config.maxPendingTransfers = pending;
    return config;
}

// Each buffer is allocated to size bytes; EXPECT_TRUE rather than ASSERT_TRUE because the function
// returns a value.
std::vector<std::unique_ptr<KyBuffer>> Buffers(size_t count, uint32_t size)
{
    std::vector<std::unique_ptr<KyBuffer>> buffers;
    for (size_t k = 0; k < count; ++k) {
        buffers.push_back(std::make_unique<KyBuffer>());
        EXPECT_TRUE(buffers.back()->Alloc(size).IsOK());
    }
    return buffers;
}

// Reads one little-endian 32-bit stream interface register; on a failed read the expectation fails
// and 0 is returned.
uint32_t ReadSirm32(SoftU3vStreamRig &rig, uint64_t offset)
{
    uint8_t bytes[4] = {};
    EXPECT_EQ(rig.sirm.Read(SOFT_SIRM_ADDRESS + offset, bytes, 4), GenCpStatus::Success);
    return Le32(bytes);
}

TEST(SoftU3vStreamRegisters, TellWhatABlockNeedsAndGuardTheLayout)
{
    SoftU3vStreamRig rig(64, 48);
    uint8_t bytes[8] = {};
    ASSERT_EQ(rig.sirm.Read(SOFT_SIRM_ADDRESS + SIRM_REQUIRED_PAYLOAD_SIZE_OFFSET, bytes, 8),
              GenCpStatus::Success);
    // 64 x 48 = 3072 bytes, read as one 64-bit little-endian value.
    EXPECT_EQ(Le64(bytes), 64u * 48u);
    EXPECT_EQ(ReadSirm32(rig, SIRM_REQUIRED_LEADER_SIZE_OFFSET), U3V_IMAGE_LEADER_SIZE);
    EXPECT_EQ(ReadSirm32(rig, SIRM_REQUIRED_TRAILER_SIZE_OFFSET), U3V_IMAGE_TRAILER_SIZE);
    EXPECT_EQ(ReadSirm32(rig, SIRM_INFO_OFFSET) >> SIRM_INFO_ALIGNMENT_SHIFT, 6u);  // 64-byte transfers

    struct Case
    {
        const char *what;
        uint64_t offset;
        uint32_t value;
        GenCpStatus expected;
    };
    // Read-only registers and the space past the layout refuse writes; control value 6 sets bits
    // the device does not know, and 1 alone asks to enable before any layout gives a leader room;
    // layout registers may be written while the stream is disabled.
    const Case cases[] = {
        {"info is read-only", SIRM_INFO_OFFSET, 1, GenCpStatus::WriteProtect},
        {"required payload is read-only", SIRM_REQUIRED_PAYLOAD_SIZE_OFFSET, 1, GenCpStatus::WriteProtect},
        {"required trailer is read-only", SIRM_REQUIRED_TRAILER_SIZE_OFFSET, 1, GenCpStatus::WriteProtect},
        {"past the layout", SIRM_MAXIMUM_TRAILER_SIZE_OFFSET + 4, 1, GenCpStatus::WriteProtect},
        {"unknown control bits", SIRM_CONTROL_OFFSET, 6, GenCpStatus::InvalidParameter},
        {"enable without room for a leader", SIRM_CONTROL_OFFSET, 1, GenCpStatus::InvalidParameter},
        {"layout while disabled", SIRM_PAYLOAD_TRANSFER_SIZE_OFFSET, 4096, GenCpStatus::Success},
    };
    for (const Case &c : cases) {
        uint8_t word[4];
        PutLe32(word, c.value);
        EXPECT_EQ(rig.sirm.Write(SOFT_SIRM_ADDRESS + c.offset, word, 4), c.expected) << c.what;
    }
    EXPECT_FALSE(rig.channel.IsEnabled());
    // A 4-byte read starting 2 bytes before the end of the register block runs past it.
    EXPECT_EQ(rig.sirm.Read(SOFT_SIRM_ADDRESS + SIRM_SIZE - 2, bytes, 4), GenCpStatus::InvalidAddress);

    // Set up as a host does; the layout is then fixed until the stream is disabled.
    U3vStreamLayout layout;
    uint64_t payload = 0;
    // The host asks for at most 5 transfers per block and gets back the planned layout and the
    // payload size.
    ASSERT_TRUE(
        ky::stream::EnableStreamInterface(*rig.Control(), SOFT_SIRM_ADDRESS, 5, layout, payload).IsOK());
    EXPECT_EQ(payload, 64u * 48u);
    EXPECT_GE(layout.Capacity(), payload);
    // Regular transfers plus one for each non-zero final transfer must fit within the 5 asked for.
    EXPECT_LE(
        layout.transferCount + (layout.finalTransfer1Size ? 1 : 0) + (layout.finalTransfer2Size ? 1 : 0), 5u);
    EXPECT_EQ(layout.transferSize % 64, 0u);
    EXPECT_TRUE(rig.channel.IsEnabled());
    EXPECT_EQ(ReadSirm32(rig, SIRM_CONTROL_OFFSET), SIRM_CONTROL_STREAM_ENABLE);
    EXPECT_EQ(ReadSirm32(rig, SIRM_PAYLOAD_TRANSFER_SIZE_OFFSET), layout.transferSize);
    uint8_t word[4];
    PutLe32(word, 128);
    // With streaming enabled the layout is locked: a layout write is denied and a second enable
    // answers KY_BUSY.
    EXPECT_EQ(rig.sirm.Write(SOFT_SIRM_ADDRESS + SIRM_PAYLOAD_TRANSFER_SIZE_OFFSET, word, 4),
              GenCpStatus::AccessDenied);
    EXPECT_EQ(
        ky::stream::EnableStreamInterface(*rig.Control(), SOFT_SIRM_ADDRESS, 5, layout, payload).GetCode(),
        KY_BUSY);
    ASSERT_TRUE(ky::stream::DisableStreamInterface(*rig.Control(), SOFT_SIRM_ADDRESS).IsOK());
    EXPECT_FALSE(rig.channel.IsEnabled());
}

TEST(U3vStreamLayout, CoversThePayloadInAtMostTheTransfersAsked)
{
    // For every payload, 0 included, and every transfer count, the plan must cover the payload
    // with at most two final transfers beyond the count, waste under two 64-byte units, and keep
    // sizes multiples of 64; for payload 63 the capacity must lie between 63 and 190.
    const uint64_t payloads[] = {0, 1, 63, 64, 3072, 307200, 307201, 5000000};
    const uint32_t counts[] = {1, 2, 7, 64, 1000};
    for (uint64_t payload : payloads) {
        for (uint32_t count : counts) {
            const U3vStreamLayout layout = PlanStreamLayout(payload, count, 64, 52, 32);
            const uint32_t transfers =
                layout.transferCount + (layout.finalTransfer1Size != 0) + (layout.finalTransfer2Size != 0);
            EXPECT_GE(layout.Capacity(), payload) << payload << " in " << count;
            EXPECT_LE(transfers, std::max<uint32_t>(count, 1) + 2) << payload << " in " << count;
            EXPECT_LT(layout.Capacity() - payload, 64u * 2) << payload << " in " << count;
            EXPECT_EQ(layout.transferSize % 64, 0u);
            EXPECT_EQ(layout.finalTransfer1Size % 64, 0u);
        }
    }
}

// threshold is compared below with the image size to tell which read path a run took; pending goes
// into maxPendingTransfers.
struct ReadPath
{
    const char *what;
    uint32_t threshold;
    uint32_t pending;
};

class U3vBlockSourceFrames : public ::testing::TestWithParam<ReadPath>
{
};

TEST_P(U3vBlockSourceFrames, ArrivePixelExact)
{
    constexpr uint32_t width = 160;
    constexpr uint32_t height = 120;
    constexpr int frames = 12;
    SoftU3vStreamRig rig(width, height);
    // Buffers outlive the source that writes into them, also when an assertion returns early.
    auto buffers = Buffers(4, width * height);
    U3vBlockSource source;
    ASSERT_TRUE(source.Open(rig.Control(), rig.StreamPipe(), Config(GetParam().threshold, GetParam().pending))
                    .IsOK());
    // The last buffer is queued to be filled next: before the ones queued earlier.
    for (size_t i = 0; i < buffers.size(); ++i) {
        const FillOrder order = i + 1 == buffers.size() ? FillOrder::Next : FillOrder::InTurn;
        ASSERT_TRUE(source.Queue(buffers[i].get(), order).IsOK());
    }
    // The device gives up a block whose transfer the host does not take in time, as a camera does,
    // so a host thread kept off the processor may see a block incomplete. What the receiver owes:
    // every block the device sent whole arrives whole.
    std::mutex sentMutex;
    std::set<uint64_t> sentWhole;
    // The hook records each block the device finished sending whole; the mutex guards the set
    // because it is filled from the channel's side and read by the test after the loop.
    rig.channel.SetFrameHook([&](uint64_t blockId) {
        std::lock_guard<std::mutex> lock(sentMutex);
        sentWhole.insert(blockId);
    });
    ASSERT_TRUE(rig.channel.StartAcquisition().IsOK());
    uint64_t lastBlock = 0;
    std::vector<uint64_t> incomplete;
    int whole = 0;
    // The loop ends after 12 whole frames or 120 retrievals, so a run of incomplete blocks cannot
    // keep it going forever.
    for (int k = 0; whole < frames && k < frames * 10; ++k) {
        KyBuffer *buffer = nullptr;
        ASSERT_TRUE(source.Next(buffer, kWait).IsOK()) << "frame " << k;
        if (k < 4) {
            // (k + 3) % 4 gives 3, 0, 1, 2 for k = 0 to 3, the fill order set up above.
            EXPECT_EQ(buffer, buffers[(k + 3) % 4].get()) << "frame " << k;
        }
        EXPECT_GT(buffer->GetBlockID(), lastBlock);
        lastBlock = buffer->GetBlockID();
        // An incomplete block is requeued and not counted; the check after the loop makes sure it
        // was not sent whole.
        if (buffer->GetOperationResult().GetCode() == KY_MISSING_PACKETS) {
            incomplete.push_back(buffer->GetBlockID());
            ASSERT_TRUE(source.Queue(buffer, FillOrder::InTurn).IsOK());
            continue;
        }
        ASSERT_TRUE(buffer->GetOperationResult().IsOK())
            << buffer->GetOperationResult().GetDescription().GetAscii();
        ++whole;
        const KyImage *image = buffer->GetImage();
        EXPECT_EQ(image->GetWidth(), width);
        EXPECT_EQ(image->GetHeight(), height);
        EXPECT_EQ(image->GetPixelType(), KyPixelMono8);
        std::string where;
        // Block id n must carry the test pattern of frame n - 1.
        EXPECT_TRUE(
            MatchesTestPattern(image->GetDataPointer(), width, height, buffer->GetBlockID() - 1, where))
            << "frame " << k << ": " << where;
        ASSERT_TRUE(source.Queue(buffer, FillOrder::InTurn).IsOK());
    }
    EXPECT_EQ(whole, frames);
    const auto counters = source.Counters();
    // With a 160 x 120 image of 19200 bytes, thresholds 512 and 0 take the direct path, while 1 <<
    // 20 and 1 << 30 take the copied one.
    if (GetParam().threshold < width * height) {
        EXPECT_GT(counters.directTransfers, 0u) << "large images go straight into the buffers";
    } else {
        EXPECT_EQ(counters.directTransfers, 0u) << "small images go through the transfer buffer";
    }
    EXPECT_EQ(counters.strayTransfers, 0u);
    ASSERT_TRUE(rig.channel.StopAcquisition().IsOK());
    source.Close();
    EXPECT_FALSE(rig.channel.IsEnabled()) << "closing disables the device's stream interface";
    std::lock_guard<std::mutex> lock(sentMutex);
    // A block the receiver reported incomplete must not be one the device sent whole.
    for (uint64_t blockId : incomplete) {
        EXPECT_EQ(sentWhole.count(blockId), 0u) << "block " << blockId << " was sent whole";
    }
}

INSTANTIATE_TEST_SUITE_P(ReadPaths, U3vBlockSourceFrames,
                         ::testing::Values(ReadPath{"direct", 512, 64}, ReadPath{"copied", 1u << 30, 64},
                                           ReadPath{"direct, one transfer", 0, 1},
                                           ReadPath{"copied, seven transfers", 1u << 20, 7},
                                           ReadPath{"direct, seven transfers", 0, 7}),
                         [](const auto &info) {
                             // gtest allows only letters, digits and underscores in test names, so
                             // every other character becomes '_', as in direct__one_transfer.
                             std::string name = info.param.what;
                             for (char &c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

TEST(U3vBlockSource, TooSmallABufferComesBackWithWhatFittedAndNothingPastIt)
{
    constexpr uint32_t width = 128;
    constexpr uint32_t height = 64;
    // 128 x 10 + 7 = 1287 bytes: ten whole lines of 128 pixels and 7 bytes of the eleventh.
    constexpr uint32_t small = width * 10 + 7;
    SoftU3vStreamRig rig(width, height);
    // Threshold 0 takes the direct path and 1 << 30 the copied one, so both are checked for writes
    // past the buffer.
    for (uint32_t threshold : {0u, 1u << 30}) {
        // 4096 bytes of 0xEE follow the attached part, so any write past it shows up.
        std::vector<uint8_t> memory(small + 4096, 0xEE);
        KyBuffer buffer;
        U3vBlockSource source;
        ASSERT_TRUE(source.Open(rig.Control(), rig.StreamPipe(), Config(threshold, 16)).IsOK());
        ASSERT_TRUE(buffer.Attach(memory.data(), small).IsOK());
        ASSERT_TRUE(source.Queue(&buffer, FillOrder::InTurn).IsOK());
        ASSERT_TRUE(rig.channel.StartAcquisition().IsOK());
        KyBuffer *out = nullptr;
        ASSERT_TRUE(source.Next(out, kWait).IsOK());
        ASSERT_EQ(out, &buffer);
        EXPECT_EQ(buffer.GetOperationResult().GetCode(), KY_BUFFER_TOO_SMALL);
        // The buffer reports the whole 8192-byte image as required and the 1287 bytes it took as
        // acquired.
        EXPECT_EQ(buffer.GetRequiredSize(), width * height);
        EXPECT_EQ(buffer.GetAcquiredSize(), small);
        for (size_t k = small; k < memory.size(); ++k) {
            ASSERT_EQ(memory[k], 0xEE) << "byte " << k << " past the buffer was written";
        }
        // The lines that fitted are the pattern's.
        std::string where;
        EXPECT_TRUE(MatchesTestPattern(memory.data(), width, 10, buffer.GetBlockID() - 1, where)) << where;
        ASSERT_TRUE(rig.channel.StopAcquisition().IsOK());
        source.Close();
    }
}

TEST(U3vBlockSource, AFormatGrownAfterTheOpenStillArrivesWhole)
{
    SoftU3vStreamRig rig(160, 120);
    for (uint32_t threshold : {0u, 1u << 30}) {
        // Buffers hold 240 x 120 = 28800 bytes, room for the grown image, while Open plans the
        // layout for 160 x 120 = 19200.
        auto buffers = Buffers(2, 240 * 120);
        U3vBlockSource source;
        ASSERT_TRUE(source.Open(rig.Control(), rig.StreamPipe(), Config(threshold, 4)).IsOK());
        // The layout was planned for 160 x 120; the image grows before acquisition starts.
        ASSERT_TRUE(rig.source.SetWidth(240).IsOK());
        for (auto &buffer : buffers) {
            ASSERT_TRUE(source.Queue(buffer.get(), FillOrder::InTurn).IsOK());
        }
        ASSERT_TRUE(rig.channel.StartAcquisition().IsOK());
        KyBuffer *buffer = nullptr;
        ASSERT_TRUE(source.Next(buffer, kWait).IsOK());
        ASSERT_TRUE(buffer->GetOperationResult().IsOK())
            << buffer->GetOperationResult().GetDescription().GetAscii();
        EXPECT_EQ(buffer->GetImage()->GetWidth(), 240u);
        std::string where;
        EXPECT_TRUE(MatchesTestPattern(buffer->GetImage()->GetDataPointer(), 240, 120,
                                       buffer->GetBlockID() - 1, where))
            << where;
        ASSERT_TRUE(rig.channel.StopAcquisition().IsOK());
        source.Close();
        // Waits up to 1000 x 2 ms for the device to stop streaming before the width is restored,
        // so the next pass opens with 160 again.
        for (int k = 0; k < 1000 && rig.channel.IsStreaming(); ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(rig.source.SetWidth(160).IsOK());
    }
}

TEST(U3vBlockSource, UnplugEndsEveryWaitingRetrieval)
{
    constexpr uint32_t width = 64;
    constexpr uint32_t height = 32;
    SoftU3vStreamRig rig(width, height, 20.0);
    auto buffers = Buffers(4, width * height);
    U3vBlockSource source;
    ASSERT_TRUE(source.Open(rig.Control(), rig.StreamPipe(), Config()).IsOK());
    for (auto &buffer : buffers) {
        ASSERT_TRUE(source.Queue(buffer.get(), FillOrder::InTurn).IsOK());
    }
    ASSERT_TRUE(rig.channel.StartAcquisition().IsOK());
    KyBuffer *first = nullptr;
    ASSERT_TRUE(source.Next(first, kWait).IsOK());
    ASSERT_TRUE(first->GetOperationResult().IsOK());
    // Stop the device and take what it sent before; the buffers left then wait for blocks.
    ASSERT_TRUE(rig.channel.StopAcquisition().IsOK());
    // After stopping, the test waits until streaming ends and 200 ms more, so every block already
    // sent has reached its buffer before the drain.
    for (int k = 0; k < 1000 && rig.channel.IsStreaming(); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The first buffer was taken above; each 0-timeout Next that succeeds removes one more from
    // the count still waiting.
    size_t waiting = buffers.size() - 1;
    for (KyBuffer *done = nullptr; source.Next(done, 0).IsOK();) {
        --waiting;
    }
    ASSERT_GT(waiting, 0u);

    // Every waiting retrieval, without a time limit, gets its buffer back when the link goes.
    std::vector<uint32_t> codes(waiting, KY_OK);
    std::vector<std::thread> waiters;
    // Each waiter writes only its own slot of codes, which start at KY_OK, so a waiter whose Next
    // fails leaves a value the check below rejects.
    for (size_t k = 0; k < waiting; ++k) {
        waiters.emplace_back([&, k] {
            KyBuffer *buffer = nullptr;
            if (source.Next(buffer, 0xFFFFFFFFu).IsOK()) {
                codes[k] = buffer->GetOperationResult().GetCode();
            }
        });
    }
    // 50 ms gives the waiters time to block in Next before the unplug; it is a delay, not a
    // handshake.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig.link->Unplug();
    for (auto &waiter : waiters) {
        waiter.join();
    }
    for (uint32_t code : codes) {
        EXPECT_EQ(code, KY_NOT_CONNECTED);
    }
    // After the link loss the source has closed itself and records that the link was lost.
    EXPECT_FALSE(source.IsOpen());
    EXPECT_TRUE(source.LinkLost());
    EXPECT_EQ(source.Queue(first, FillOrder::InTurn).GetCode(), KY_NOT_CONNECTED);
    KyBuffer *none = nullptr;
    // No buffer is left to return, so a 10 ms Next times out rather than reporting the lost link.
    EXPECT_EQ(source.Next(none, 10).GetCode(), KY_TIMEOUT);
    source.Close();  // joins the ended thread; the device's stream interface is not asked again
}

TEST(SoftU3vStreamChannel, SendsOnlyWhileAcquiringAndEnabled)
{
    SoftU3vStreamRig rig(32, 16, 500.0);
    ASSERT_TRUE(rig.channel.StartAcquisition().IsOK());
    size_t received = 0;
    std::vector<uint8_t> transfer(1 << 16);
    // Acquisition has started but the host has not enabled the stream interface, so a 100 ms read
    // finds nothing.
    EXPECT_EQ(rig.link->Host(SimPipe::Stream).Read(transfer.data(), transfer.size(), received, 100),
              TransferStatus::Timeout)
        << "nothing goes out before the host enables the stream interface";
    U3vStreamLayout layout;
    uint64_t payload = 0;
    ASSERT_TRUE(
        ky::stream::EnableStreamInterface(*rig.Control(), SOFT_SIRM_ADDRESS, 4, layout, payload).IsOK());
    // The first transfer after enabling must be a block leader.
    ASSERT_EQ(rig.link->Host(SimPipe::Stream).Read(transfer.data(), transfer.size(), received, kWait),
              TransferStatus::Ok);
    ASSERT_TRUE(IsLeader(transfer.data(), received));
    ASSERT_TRUE(ky::stream::DisableStreamInterface(*rig.Control(), SOFT_SIRM_ADDRESS).IsOK());
    // Streaming ends within a block or two; afterwards the pipe stays quiet.
    for (int k = 0; k < 1000 && rig.channel.IsStreaming(); ++k) {
        // Up to 1000 turns of 5 ms, each also taking one transfer off the pipe with a 0-timeout
        // read.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        (void)rig.link->Host(SimPipe::Stream).Read(transfer.data(), transfer.size(), received, 0);
    }
    EXPECT_FALSE(rig.channel.IsStreaming());
    // Transfers sent before streaming ended are drained, so the timeout below checks only for new
    // ones.
    while (rig.link->Host(SimPipe::Stream).Read(transfer.data(), transfer.size(), received, 0) ==
           TransferStatus::Ok) {
    }
    // Nothing new arrives within 100 ms once streaming has ended.
    EXPECT_EQ(rig.link->Host(SimPipe::Stream).Read(transfer.data(), transfer.size(), received, 100),
              TransferStatus::Timeout);
    // Disabling the stream interface stops sending but leaves acquisition running.
    EXPECT_TRUE(rig.channel.IsAcquiring()) << "acquisition itself goes on";
}

}  // namespace
