// What a program's callbacks may do inside Start, what a throwing one does to it, a Stop that
// finds the register map still locked, and a Start that fails while a register's read is in
// progress.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

#include "SoftDeviceFixture.h"
#include "ky/ObjectEnds.h"
#include "ky/device/KyGevConstants.h"
#include "ky/virtualdevice/IKyGenApiFactory.h"

namespace {

constexpr const char *LOOPBACK = "00:00:00:00:00:00";

enum class Throws { Nothing, InRegisters, InFeatures };

struct CreationSink : IKySoftDeviceGEVEventSink
{
    Throws throws = Throws::Nothing;
    int registerCalls = 0, featureCalls = 0;
    KyResult infoResult, versionResult, guidResult, vendorResult;
    bool hadInfo = false, hadMap = false;

    void OnCreateCustomRegisters(IKySoftDeviceGEV *device, IKyRegisterFactory *) override
    {
        ++registerCalls;
        if (throws == Throws::InRegisters) {
            throw std::runtime_error("no registers today");
        }
        IKySoftDeviceGEVInfo *info = device->GetInfo();
        hadInfo = info != nullptr;
        hadMap = device->GetRegisterMap() != nullptr;
        if (info) {
            infoResult = info->SetModelName("InsideStart");
            versionResult = info->SetGenICamXMLVersion(2, 3, 4);
            guidResult = info->SetGenICamXMLGUIDs("0A1B2C3D-0000-1111-2222-333344445555",
                                                  "0A1B2C3D-0000-1111-2222-333344446666");
            vendorResult = info->SetGenICamXMLRegDescVendorName("VendorInXml");
        }
    }
    void OnCreateCustomGenApiFeatures(IKySoftDeviceGEV *, IKyGenApiFactory *) override
    {
        ++featureCalls;
        if (throws == Throws::InFeatures) {
            throw std::runtime_error("no features today");
        }
    }
};

bool Contains(const KyString &text, const char *part)
{
    return std::string(text.GetAscii()).find(part) != std::string::npos;
}

}  // namespace

TEST(SoftDeviceStart, ThrowingCreationCallbackFailsStart)
{
    const struct
    {
        Throws throws;
        const char *description;
        int featureCalls;
    } cases[] = {
        {Throws::InRegisters, "OnCreateCustomRegisters failed: no registers today", 0},
        {Throws::InFeatures, "OnCreateCustomGenApiFeatures failed: no features today", 1},
    };
    for (const auto &c : cases) {
        KySoftDeviceGEV device;
        CreationSink first, second;
        first.throws = c.throws;
        ASSERT_TRUE(device.RegisterEventSink(&first).IsOK());
        ASSERT_TRUE(device.RegisterEventSink(&second).IsOK());
        const KyResult started = device.Start(LOOPBACK);
        EXPECT_EQ(started.GetCode(), KY_GENERIC_ERROR) << c.description;
        EXPECT_STREQ(started.GetDescription().GetAscii(), c.description);
        EXPECT_EQ(first.featureCalls, c.featureCalls);
        EXPECT_EQ(second.registerCalls + second.featureCalls, c.featureCalls)
            << "no sink is called after the one that threw";
        EXPECT_EQ(device.GetInfo(), nullptr) << "the device does not run";
        EXPECT_EQ(device.GetRegisterMap(), nullptr);
        KyString xml;
        EXPECT_TRUE(device.GetGenICamXMLFile(xml).IsOK()) << "the standard XML stands after a failed Start";
        EXPECT_EQ(device.Stop().GetCode(), KY_STATE_ERROR);
        first.throws = Throws::Nothing;
        EXPECT_TRUE(device.Start(LOOPBACK).IsOK()) << "a later Start works";
        EXPECT_TRUE(device.Stop().IsOK());
    }
}

TEST(SoftDeviceStart, IdentityAndXmlHeaderAreSetInsideStart)
{
    KySoftDeviceGEV device;
    CreationSink sink;
    ASSERT_TRUE(device.RegisterEventSink(&sink).IsOK());
    ASSERT_TRUE(device.Start(LOOPBACK).IsOK());
    EXPECT_TRUE(sink.hadInfo && sink.hadMap);
    EXPECT_TRUE(sink.infoResult.IsOK());
    EXPECT_TRUE(sink.versionResult.IsOK());
    EXPECT_TRUE(sink.guidResult.IsOK());
    EXPECT_TRUE(sink.vendorResult.IsOK());
    KyString xml;
    ASSERT_TRUE(device.GetGenICamXMLFile(xml).IsOK());
    // The program versions its file; the schema stays the generator's.
    EXPECT_TRUE(Contains(xml, "MajorVersion=\"2\" MinorVersion=\"3\" SubMinorVersion=\"4\""));
    EXPECT_TRUE(
        Contains(xml, "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""));
    EXPECT_TRUE(Contains(xml, "ModelName=\"InsideStart\" VendorName=\"VendorInXml\""));
    EXPECT_TRUE(Contains(xml, "ProductGuid=\"0A1B2C3D-0000-1111-2222-333344445555\""));
    IKySoftDeviceGEVInfo *info = device.GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetGenICamXMLVersionMinor(), 3);
    EXPECT_EQ(info->SetGenICamXMLVersion(1, 0, 0).GetCode(), KY_STATE_ERROR) << "the XML exists";
    EXPECT_EQ(info->SetGenICamXMLRegDescModelName("Late").GetCode(), KY_STATE_ERROR);
    EXPECT_EQ(info->SetGenICamXMLRegDescVendorName("V234567890123456789012345678901X").GetCode(),
              KY_INVALID_PARAMETER);
    EXPECT_EQ(info->GetGenICamXMLRegDescModelName(), "InsideStart") << "follows the model name";
    EXPECT_EQ(info->GetGenICamXMLRegDescVendorName(), "VendorInXml");
    EXPECT_TRUE(device.Stop().IsOK());
}

TEST(SoftDeviceStart, DefaultFileVersionIsOneZeroZero)
{
    KySoftDeviceGEV device;
    ASSERT_TRUE(device.Start(LOOPBACK).IsOK());
    KyString xml;
    ASSERT_TRUE(device.GetGenICamXMLFile(xml).IsOK());
    EXPECT_TRUE(Contains(xml, "MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""));
    EXPECT_TRUE(Contains(xml, "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""));
    EXPECT_TRUE(device.Stop().IsOK());
}

// A Lock without its Release does not hang Stop: the wait is bounded, and the registers stay
// usable until that Release.
TEST(SoftDeviceStart, StopDoesNotWaitForeverForAForgottenLock)
{
    KySoftDeviceGEV device;
    ASSERT_TRUE(device.Start(LOOPBACK).IsOK());
    IKyRegisterMap *map = device.GetRegisterMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->Lock().IsOK());
    IKyRegister *serial = map->GetRegisterByAddress(ky::gev::SERIAL_NUMBER_OFFSET);
    ASSERT_NE(serial, nullptr);
    EXPECT_TRUE(device.Stop().IsOK());
    KyString text;
    EXPECT_TRUE(serial->ReadString(text).IsOK()) << "set aside, not freed, while locked";
    map->Release();
    EXPECT_EQ(map->GetRegisterCount(), 0u);
    EXPECT_TRUE(device.Start(LOOPBACK).IsOK()) << "the device starts again";
    EXPECT_TRUE(device.Stop().IsOK());
}

namespace {

constexpr auto BOUND = std::chrono::seconds(20);

// A read in progress on one of the device's registers, as a binding's call from another thread:
// the hook (ky/ObjectEnds.h) waits for it when the register's end is announced.
struct HeldRead
{
    std::mutex mutex;
    std::condition_variable changed;
    IKyRegister *handed = nullptr;
    bool reading = false, announced = false, readDone = false, letGo = false;
    KyResult read, deviceCall, mapLocked;
};
HeldRead *gHeld = nullptr;

void WaitForHeldRead(const void *const *objects, size_t count, ky::base::ObjectEnds::Cause)
{
    std::unique_lock<std::mutex> lock(gHeld->mutex);
    if (std::find(objects, objects + count, gHeld->handed) == objects + count) {
        return;
    }
    gHeld->announced = true;
    gHeld->changed.notify_all();
    gHeld->changed.wait_for(lock, 2 * BOUND, [] { return gHeld->readDone || gHeld->letGo; });
}

// A register's sink that asks the device and its register map for their locks once the
// register's end was announced, as a monitor's sink that checks the device's state does.
struct LockingSink : IKyRegisterEventSink
{
    KySoftDeviceGEV &device;
    explicit LockingSink(KySoftDeviceGEV &d) : device(d) { }
    KyResult PreRead(IKyRegister *) override
    {
        {
            std::unique_lock<std::mutex> lock(gHeld->mutex);
            gHeld->reading = true;
            gHeld->changed.notify_all();
            gHeld->changed.wait_for(lock, BOUND, [] { return gHeld->announced; });
        }
        const KyResult deviceCall = device.SetTCPTransportEnabled(false);  // the life lock
        KyResult mapLocked(KY_STATE_ERROR, "no register map");
        if (IKyRegisterMap *map = device.GetRegisterMap()) {
            mapLocked = map->Lock(0);
            if (mapLocked.IsOK()) {
                map->Release();
            }
        }
        std::lock_guard<std::mutex> lock(gHeld->mutex);
        gHeld->deviceCall = deviceCall;
        gHeld->mapLocked = mapLocked;
        return KyResult(KY_OK);
    }
};

// Once, as Start makes the XML (the registers exist, the servers do not run yet), hands a
// register with a LockingSink to the reader and returns once its read is in progress.
struct HandingStartSink : IKySoftDeviceGEVEventSink
{
    LockingSink &registerSink;
    bool armed = true;
    explicit HandingStartSink(LockingSink &s) : registerSink(s) { }
    void OnCreateCustomGenApiFeatures(IKySoftDeviceGEV *device, IKyGenApiFactory *) override
    {
        if (!armed) {
            return;
        }
        armed = false;
        IKyRegister *reg = device->GetRegisterMap()->GetRegisterByIndex(0);
        ASSERT_NE(reg, nullptr);
        ASSERT_TRUE(reg->AddEventSink(&registerSink).IsOK());
        std::unique_lock<std::mutex> lock(gHeld->mutex);
        gHeld->handed = reg;
        gHeld->changed.notify_all();
        ASSERT_TRUE(gHeld->changed.wait_for(lock, BOUND, [] { return gHeld->reading; }))
            << "the read did not begin";
    }
};

}  // namespace

// A register's read in progress, its sink asking for the device's life lock and the map's lock,
// while Start fails after the registers were made (the GVCP port is taken): the teardown waits
// for the read holding neither lock, so both end and the device can start again.
TEST(SoftDeviceStart, FailedStartWaitsForAReadInProgressHoldingNoLock)
{
    const int taken = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(taken, 0);
    sockaddr_in gvcp{};
    gvcp.sin_family = AF_INET;
    gvcp.sin_port = htons(ky::gev::GVCP_PORT);
    gvcp.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(taken, reinterpret_cast<const sockaddr *>(&gvcp), sizeof gvcp), 0);

    HeldRead held;
    gHeld = &held;
    KySoftDeviceGEV device;
    LockingSink registerSink(device);
    HandingStartSink startSink(registerSink);
    ASSERT_TRUE(device.RegisterEventSink(&startSink).IsOK());
    ky::base::ObjectEnds::SetHook(&WaitForHeldRead);

    std::thread reader([&] {
        IKyRegister *reg = nullptr;
        {
            std::unique_lock<std::mutex> lock(held.mutex);
            if (!held.changed.wait_for(lock, BOUND, [&] { return held.handed != nullptr; })) {
                return;
            }
            reg = held.handed;
        }
        uint32_t value = 0;
        const KyResult read = reg->ReadInt(value);
        std::lock_guard<std::mutex> lock(held.mutex);
        held.read = read;
        held.readDone = true;
        held.changed.notify_all();
    });
    std::promise<KyResult> startedPromise;
    std::future<KyResult> started = startedPromise.get_future();
    std::thread starter([&] { startedPromise.set_value(device.Start(LOOPBACK)); });
    const bool ended = started.wait_for(BOUND) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the failing Start waits for a read that waits for its lock";
    {
        std::lock_guard<std::mutex> lock(held.mutex);
        held.letGo = true;  // an end that did not wait for the read frees the register under it
        held.changed.notify_all();
    }
    starter.join();
    reader.join();
    ky::base::ObjectEnds::SetHook(nullptr);
    close(taken);
    gHeld = nullptr;

    EXPECT_TRUE(held.announced) << "the register's end was not announced";
    EXPECT_TRUE(held.readDone);
    EXPECT_TRUE(held.read.IsOK());
    EXPECT_TRUE(held.deviceCall.IsOK());
    EXPECT_EQ(held.mapLocked.GetCode(), KY_STATE_ERROR) << "the map is cleared";
    const KyResult result = started.get();
    EXPECT_TRUE(result.IsFailure()) << "the device started on a taken port";
    EXPECT_EQ(device.GetRegisterMap(), nullptr);
    EXPECT_TRUE(device.Start(LOOPBACK).IsOK()) << "the device is not left stopping";
    EXPECT_TRUE(device.Stop().IsOK());
}
