// A soft device with its TCP transport that applies forced addresses: after a FORCEIP the host
// reaches it over TCP at the forced address, for control and for a stream, as over UDP; after
// a FORCEIP back to its own address, at its own address again.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "AcceptLocalSources.h"
#include "TestDeadline.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"

namespace {

const char *const kMac = "02:00:0a:0a:01:02";

// The device answers at a new address shortly after it acknowledged the FORCEIP: a host tries
// to connect again until it answers, within the bound.
KyResult ConnectOverTcp(KyDeviceGEV &device, const char *address)
{
    EXPECT_TRUE(device.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK());
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TestDeadlineMs(10000));
    KyResult result;
    do {
        result = device.Connect(KyString(address));
        if (result.IsOK())
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return result;
}

TEST(TcpForcedAddress, HostReachesTheDeviceOverTcpAtEachForcedAddress)
{
    AcceptLocalSources(1);
    KyStreamingChannelSourceTestPattern source(64, 48, KyPixelMono8, 4, 0.0);
    KySoftDeviceGEV camera;
    ASSERT_TRUE(camera.SetTCPTransportEnabled(true).IsOK());
    ASSERT_TRUE(camera.SetApplyForcedIP(true).IsOK());
    ASSERT_TRUE(camera.AddStream(&source).IsOK());
    ASSERT_TRUE(camera.Start(KyString(kMac)).IsOK());
    for (const char *address : {"10.10.1.77", "10.10.1.2"}) {
        SCOPED_TRACE(address);
        const KyResult forced = KyDeviceGEV::SetIPConfiguration(kMac, address, "255.255.255.0", "10.10.1.1");
        ASSERT_TRUE(forced.IsOK()) << forced.GetDescription().GetAscii();
        KyDeviceGEV device;
        const KyResult connected = ConnectOverTcp(device, address);
        ASSERT_TRUE(connected.IsOK()) << connected.GetDescription().GetAscii();
        int64_t width = 0;
        ASSERT_TRUE(device.GetParameters()->GetIntegerValue(KyString("Width"), width).IsOK());
        EXPECT_EQ(width, 64);
        KyStreamGEV stream;
        ASSERT_TRUE(stream.GetParameters()
                        ->SetIntegerValue(KyString("DataReceiverType"), KyDataReceiverTypeTCP)
                        .IsOK());
        EXPECT_TRUE(stream.Open(KyString(address)).IsOK());
        EXPECT_TRUE(stream.Close().IsOK());
        EXPECT_TRUE(device.Disconnect().IsOK());
    }
    EXPECT_TRUE(camera.Stop().IsOK());
}

}  // namespace
