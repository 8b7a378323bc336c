// A soft device with its TCP transport that applies forced addresses: after a FORCEIP the host
// reaches it over TCP at the forced address, for control and for a stream, as over UDP; after
// a FORCEIP back to its own address, at its own address again.
#include <gtest/gtest.h>

#include "AcceptLocalSources.h"
#include "ForcedAddress.h"
#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "ky/virtualdevice/KyStreamingChannelSourceTestPattern.h"

namespace {

const char *const kMac = "02:00:0a:0a:01:02";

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
        const KyResult forced = ForceAddress(kMac, address);
        ASSERT_TRUE(forced.IsOK()) << forced.GetDescription().GetAscii();
        KyDeviceGEV device;
        EXPECT_TRUE(
            device.GetCommunicationParameters()->SetBooleanValue(KyString("TCPTransport"), true).IsOK());
        const KyResult connected = ConnectUntil(device, address);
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
