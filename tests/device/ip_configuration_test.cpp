// The IP configuration tool's flow end to end against a soft device that applies forced
// addresses to its link: force a temporary address, discover again, connect by unique ID, write
// the IP configuration registers, and see the result in discovery.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "AcceptLocalSources.h"
#include "FindUntil.h"
#include "ForcedAddress.h"
#include "TestDeadline.h"
#include "StreamDrain.h"
#include "gev/UdpSocket.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/device/KyDeviceEventSink.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/device/KyDeviceInfoGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/stream/KyStreamRTP.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"
#include "ky/system/KySystem.h"
#include "ky/device/KyGevConstants.h"
#include "rtp/SapPacket.h"

namespace {

const KyDeviceInfoGEV *OnHostAdapterNow(const KySystem &system)
{
    for (uint32_t i = 0; i < system.GetInterfaceCount(); ++i)
        if (system.GetInterface(i)->GetName() == "kyh1" && system.GetInterface(i)->GetDeviceCount() == 1)
            return dynamic_cast<const KyDeviceInfoGEV *>(system.GetInterface(i)->GetDeviceInfo(0));
    return nullptr;
}

// The camera on the host's adapter, discovered again until it answers.
const KyDeviceInfoGEV *OnHostAdapter(KySystem &system)
{
    return FindUntil(system, [&] { return OnHostAdapterNow(system) != nullptr; }) ? OnHostAdapterNow(system)
                                                                                  : nullptr;
}

TEST(IPConfigurationFlow, ForceDiscoverConnectAndWritePersistentConfiguration)
{
    AcceptLocalSources(1);
    KySoftDeviceGEV camera;
    ASSERT_TRUE(camera.SetApplyForcedIP(true).IsOK());
    ASSERT_TRUE(camera.Start("02:00:0a:0a:01:02").IsOK());
    KySystem system;
    system.SetDetectionTimeout(400);
    const KyDeviceInfoGEV *found = OnHostAdapter(system);
    ASSERT_NE(found, nullptr);
    const KyString mac = found->GetMACAddress();
    const KyString uniqueID = found->GetUniqueID();

    const KyResult forced = ForceAddress(mac, "10.10.1.77");
    ASSERT_TRUE(forced.IsOK()) << forced.GetCodeString().GetAscii() << " "
                               << forced.GetDescription().GetAscii();
    found = OnHostAdapter(system);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetIPAddress(), "10.10.1.77");
    EXPECT_EQ(found->GetDefaultGateway(), "10.10.1.1");

    KyResult result;
    KyDevice *device = KyDevice::CreateAndConnect(uniqueID, &result);
    ASSERT_TRUE(result.IsOK()) << result.GetDescription().GetAscii();
    EXPECT_EQ(static_cast<KyDeviceGEV *>(device)->GetIPAddress(), "10.10.1.77");
    uint8_t word[4] = {};
    ASSERT_TRUE(device->ReadMemory(ky::gev::CURRENT_IP_CONFIG_OFFSET, word, 4).IsOK());
    word[3] = uint8_t((word[3] & 0xFC) | ky::gev::IP_CONFIG_PERSISTENT_MASK);
    ASSERT_TRUE(device->WriteMemory(ky::gev::CURRENT_IP_CONFIG_OFFSET, word, 4).IsOK());
    const uint8_t address[4] = {10, 10, 1, 60}, mask[4] = {255, 255, 255, 0}, gateway[4] = {10, 10, 1, 1};
    ASSERT_TRUE(device->WriteMemory(ky::gev::PERSISTENT_IP_OFFSET, address, 4).IsOK());
    ASSERT_TRUE(device->WriteMemory(ky::gev::PERSISTENT_SUBNET_MASK_OFFSET, mask, 4).IsOK());
    ASSERT_TRUE(device->WriteMemory(ky::gev::PERSISTENT_GATEWAY_OFFSET, gateway, 4).IsOK());
    uint8_t back[4] = {};
    ASSERT_TRUE(device->ReadMemory(ky::gev::PERSISTENT_IP_OFFSET, back, 4).IsOK());
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), std::vector<uint8_t>(address, address + 4));
    KyDevice::Free(device);

    found = OnHostAdapter(system);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->IsPersistentEnabled());
    EXPECT_FALSE(found->IsDHCPEnabled());
}

template <class Condition>
bool WaitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(10000));
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class EventCount : public KyDeviceEventSink
{
public:
    void OnEvent(KyDevice *, uint16_t eventId, uint16_t, uint64_t, uint64_t, const void *, uint32_t) override
    {
        if (eventId == kEventId)
            ++count;
    }
    static constexpr uint16_t kEventId = 0x9001;
    std::atomic<int> count{0};
};

// One frame from the device at `address` reaches a receiver that takes packets from that address
// only.
void ExpectFrame(KyDeviceGEV &device, const char *address)
{
    std::vector<std::unique_ptr<KyBuffer>> buffers;  // outlive the stream that holds them
    KyStreamGEV stream;
    ASSERT_TRUE(stream.Open(KyString(address)).IsOK());
    ASSERT_TRUE(device.SetStreamDestination(stream.GetLocalIPAddress(), stream.GetLocalPort()).IsOK());
    for (int i = 0; i < 4; ++i) {
        buffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
        ASSERT_TRUE(buffers.back()->Alloc(device.GetPayloadSize()).IsOK());
        ASSERT_EQ(stream.QueueBuffer(buffers.back().get()).GetCode(), KY_PENDING);
    }
    ASSERT_TRUE(device.GetParameters()->ExecuteCommand("AcquisitionStart").IsOK());
    KyBuffer *buffer = nullptr;
    KyResult operation;
    EXPECT_TRUE(stream.RetrieveBuffer(&buffer, &operation, TestDeadlineMs(10000)).IsOK()) << "no frame";
    EXPECT_TRUE(operation.IsOK()) << operation.GetDescription().GetAscii();
    EXPECT_TRUE(device.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
    ASSERT_TRUE(stream.AbortQueuedBuffers().IsOK());
    while (stream.GetQueuedBufferCount() > 0)
        ASSERT_TRUE(stream.RetrieveBuffer(&buffer, &operation, TestDeadlineMs(10000)).IsOK());
    EXPECT_TRUE(stream.Close().IsOK());
}

// The test pattern in RGB8 images, a format that both GVSP and RTP carry.
class RgbSource : public KyStreamingChannelSourceTestPattern
{
public:
    RgbSource() : KyStreamingChannelSourceTestPattern(kWidth, kHeight, KyPixelMono8, 4, 100.0) { }

    KyPixelType GetPixelType() const override { return KyPixelRGB8; }
    KyResult GetSupportedPixelType(int aIndex, KyPixelType &aPixelType) const override
    {
        if (aIndex != 0)
            return KyResult(KY_INVALID_PARAMETER);
        aPixelType = KyPixelRGB8;
        return KyResult();
    }
    KyResult SetPixelType(KyPixelType aPixelType) override
    {
        return aPixelType == KyPixelRGB8 ? KyResult() : KyResult(KY_GENERIC_ERROR);
    }
    KyResult RetrieveBuffer(KyBuffer **aBuffer) override
    {
        const KyResult result = KyStreamingChannelSourceTestPattern::RetrieveBuffer(aBuffer);
        if (result.IsFailure() || *aBuffer == nullptr)
            return result;
        KyImage *image = (*aBuffer)->GetImage();
        if (image == nullptr || image->Alloc(kWidth, kHeight, KyPixelRGB8).IsFailure())
            return KyResult(KY_GENERIC_ERROR);
        return result;
    }

    static constexpr uint32_t kWidth = 64, kHeight = 48;
};

// SAP announcements heard on the host's adapter, from the time it is made.
class SapListener
{
public:
    SapListener()
    {
        ky::gev::UdpSocket::Options options;
        options.reuseAddress = true;
        opened = mSocket.Open(ky::gev::UdpSocket::ANY_IP, ky::rtp::SAP_PORT, options).IsOK() &&
                 mSocket.JoinMulticastGroup(ky::rtp::SAP_GROUP, kHostIp).IsOK();
    }

    // Waits for an announcement (not a withdrawal) from `origin`, with that origin in the
    // description too; counts in `others` the announcements heard meanwhile from elsewhere.
    bool HearFrom(uint32_t origin, const std::string &address, int &others)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(10000));
        std::vector<uint8_t> packet(ky::rtp::SAP_MAX_PACKET);
        while (std::chrono::steady_clock::now() < end) {
            if (mSocket.WaitReadable(100) <= 0)
                continue;
            const ssize_t size = mSocket.Receive(packet.data(), packet.size());
            ky::rtp::SapMessage message;
            if (size <= 0 ||
                ky::rtp::ParseSapPacket(packet.data(), size_t(size), message) !=
                    ky::rtp::SapParseStatus::Ok ||
                message.deletion)
                continue;
            if (message.OriginIPv4() == origin &&
                message.payload.find(" IN IP4 " + address + "\r\n") != std::string::npos)
                return true;
            ++others;
        }
        return false;
    }

    static constexpr uint32_t kHostIp = 0x0A0A0101;  // 10.10.1.1, kyh1
    bool opened = false;

private:
    ky::gev::UdpSocket mSocket;
};

// Frames over RTP from the device at `address` reach a stream opened on the device, which takes
// them from the device's address and the source port its channel reports only, and the session
// is announced from that address; then the channel goes back to GVSP.
void ExpectRtp(KyDeviceGEV &device, const char *address, uint32_t ip)
{
    SapListener sap;
    ASSERT_TRUE(sap.opened);
    {
        std::vector<std::unique_ptr<KyBuffer>> buffers;  // outlive the stream that holds them
        KyStreamRTP stream;
        const KyResult opened = stream.Open(KyString(address));
        ASSERT_TRUE(opened.IsOK()) << opened.GetDescription().GetAscii();
        for (int i = 0; i < 4; ++i) {
            buffers.push_back(std::make_unique<KyBuffer>(KyPayloadTypeImage));
            ASSERT_TRUE(buffers.back()->Alloc(RgbSource::kWidth * RgbSource::kHeight * 3).IsOK());
            ASSERT_EQ(stream.QueueBuffer(buffers.back().get()).GetCode(), KY_PENDING);
        }
        ASSERT_TRUE(device.GetParameters()->ExecuteCommand("AcquisitionStart").IsOK());
        // The first may have been joined in its middle; a whole one follows.
        bool whole = false;
        for (int i = 0; i < 8 && !whole; ++i) {
            KyBuffer *buffer = nullptr;
            KyResult operation;
            if (stream.RetrieveBuffer(&buffer, &operation, TestDeadlineMs(10000)).IsFailure())
                break;
            whole = operation.IsOK();
            EXPECT_EQ(stream.QueueBuffer(buffer).GetCode(), KY_PENDING);
        }
        EXPECT_TRUE(whole) << "no RTP frame";
        int others = 0;
        EXPECT_TRUE(sap.HearFrom(ip, address, others)) << "no announcement from " << address;
        EXPECT_EQ(others, 0) << "announcements from elsewhere";
        EXPECT_TRUE(device.GetParameters()->ExecuteCommand("AcquisitionStop").IsOK());
        DrainAndClose(stream, TestDeadlineMs(10000));
    }
    EXPECT_TRUE(device.GetParameters()->SetEnumValue("GevSCProtocol", "GVSP").IsOK());
}

// Each FORCEIP is acknowledged, also one that takes the device off an address an earlier
// FORCEIP gave it (the acknowledge leaves from that address before it goes), and the device is
// found at each new address in turn, back at its own at the end, where a host connects to it and
// reads what discovery said. Its events, frames (GVSP and RTP) and session announcements leave
// from the address it answers on: the host takes them from no other.
TEST(IPConfigurationFlow, EveryForcedAddressInARowIsAcknowledged)
{
    AcceptLocalSources(1);
    RgbSource source;
    KySoftDeviceGEV camera;
    ASSERT_TRUE(camera.SetApplyForcedIP(true).IsOK());
    ASSERT_TRUE(camera.SetRTPProtocolEnabled(true).IsOK());
    ASSERT_TRUE(camera.AddStream(&source).IsOK());
    ASSERT_TRUE(camera.Start("02:00:0a:0a:01:02").IsOK());
    KySystem system;
    system.SetDetectionTimeout(400);
    const KyDeviceInfoGEV *found = OnHostAdapter(system);
    ASSERT_NE(found, nullptr);
    const KyString mac = found->GetMACAddress();
    for (const char *address : {"10.10.1.77", "10.10.1.78", "10.10.1.79", "10.10.1.2"}) {
        SCOPED_TRACE(address);
        const KyResult forced = ForceAddress(mac, address);
        EXPECT_TRUE(forced.IsOK()) << forced.GetCodeString().GetAscii() << " "
                                   << forced.GetDescription().GetAscii();
        EXPECT_TRUE(FindUntil(system, [&] {
            const KyDeviceInfoGEV *now = OnHostAdapterNow(system);
            return now != nullptr && now->GetIPAddress() == address;
        }));
        EventCount events;  // outlives the device that calls it
        KyDeviceGEV device;
        const KyResult connected = ConnectUntil(device, address);
        ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
        EXPECT_EQ(device.GetIPAddress(), address);
        uint32_t current = 0;
        ASSERT_TRUE(device.ReadRegister(ky::gev::CURRENT_IP_OFFSET, current).IsOK());
        in_addr forcedAddress{};
        ASSERT_EQ(inet_pton(AF_INET, address, &forcedAddress), 1);
        EXPECT_EQ(current, ntohl(forcedAddress.s_addr));
        ASSERT_TRUE(device.RegisterEventSink(&events).IsOK());
        IKyMessageChannel *channel = camera.GetMessagingChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_TRUE(WaitFor([&] { return channel->IsOpened(); }));
        const KyResult fired = channel->FireEvent(EventCount::kEventId);
        EXPECT_TRUE(fired.IsOK()) << fired.GetDescription().GetAscii();
        EXPECT_TRUE(WaitFor([&] { return events.count.load() == 1; })) << "no event";
        ASSERT_NO_FATAL_FAILURE(ExpectFrame(device, address));
        ASSERT_NO_FATAL_FAILURE(ExpectRtp(device, address, ntohl(forcedAddress.s_addr)));
        EXPECT_TRUE(device.UnregisterEventSink(&events).IsOK());
        EXPECT_TRUE(device.Disconnect().IsOK());
    }
}

}  // namespace
