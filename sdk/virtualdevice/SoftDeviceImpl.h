// KySoftDeviceGEV::Impl: the parts of a software device and its start and stop sequence.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ky/virtualdevice/KySoftDeviceGEV.h"
#include "gvcp/SoftControlPrivilege.h"
#include "SoftDeviceHost.h"
#include "SoftDeviceInfo.h"
#include "SoftDeviceStatistics.h"
#include "genapi/SoftFeatureTable.h"
#include "ky/ExitStops.h"
#include "ky/Guarded.h"
#include "ky/SinkRegistry.h"
#include "SoftLog.h"
#include "SoftSinkGate.h"
#include "gvcp/SoftGvcpHandler.h"
#include "gvcp/SoftGvcpServer.h"
#include "gvcp/SoftMessageChannel.h"
#include "tcp/SoftTcpServer.h"
#include "gvcp/SoftNetAdapter.h"
#include "registers/SoftRegisterMap.h"
#include "streaming/SoftStreamChannel.h"
#include "registers/SoftSerialPort.h"
#include "registers/SoftUserSets.h"

class __attribute__((visibility("hidden"))) KySoftDeviceGEV::Impl : public ky::soft::SoftDeviceHost
{
public:
    explicit Impl(KySoftDeviceGEV &owner) : mOwner(owner) { }

    KyResult Start(const std::string &macText);
    KyResult Stop();
    // Waits, with the life lock held by lock, until no Stop is in progress.
    void WaitStopped(std::unique_lock<std::recursive_mutex> &lock);

    ky::gev::DiscoveryInfo Identity() override;
    void ControlChanged(ky::soft::SoftControlPrivilege::Change change, const ky::soft::SoftPeer &peer,
                        KyAccessType access) override;
    uint32_t ForceIp(const ky::soft::SoftNetworkConfig &config,
                     ky::soft::SoftNetworkConfig &replaced) override;
    void DropForcedIp(const ky::soft::SoftNetworkConfig &replaced) override;
    void PacketResend(uint16_t channel, uint64_t blockId, uint32_t firstPacketId,
                      uint32_t lastPacketId) override;
    uint32_t StreamDestination(uint16_t channel) override;
    void AnswersAlsoOn(uint32_t ip) override;

    // A switch that takes effect at Start: refused while the device runs.
    KyResult SetBeforeStart(bool &setting, bool value)
    {
        std::lock_guard<std::recursive_mutex> lock(mLifeMutex);
        if (mRunning) {
            return KyResult(KY_STATE_ERROR, "set before the device starts");
        }
        setting = value;
        return KyResult(KY_OK);
    }

    // Whether the caller is one of the device's threads (a sink or a source runs there).
    bool OnOwnThread() const;

    // Calls every registered sink, guarded: a throwing sink is logged and skipped. A device
    // deleted meanwhile (from one of its threads) tells no sink any more.
    template <typename F>
    void Notify(const char *what, F call)
    {
        mSinks.ForEach([&](IKySoftDeviceGEVEventSink &sink) {
            const ky::soft::SoftSinkGate::Call inFlight(mSinkGate);
            if (inFlight.Entered())
                ky::base::Guarded(ky::soft::SoftDeviceLog(), what, [&] { call(&sink); });
        });
    }

    // Calls the creation callback of every registered sink in turn. The first that throws ends
    // the round: Start fails with what it threw, and no further sink is called.
    template <typename F>
    KyResult NotifyCreation(const char *what, F call)
    {
        KyResult result(KY_OK);
        mSinks.ForEach([&](IKySoftDeviceGEVEventSink &sink) {
            const ky::soft::SoftSinkGate::Call inFlight(mSinkGate);
            if (result.IsSuccess() && inFlight.Entered())
                result = ky::base::GuardedWithReason(ky::soft::SoftDeviceLog(), what, [&] { call(&sink); });
        });
        return result;
    }

    KySoftDeviceGEV &mOwner;
    // Every sink is handed mOwner. Closed when the owner is deleted from one of the device's
    // threads: the device then stops on a thread of its own and tells no sink any more.
    ky::soft::SoftSinkGate mSinkGate;
    // Start, Stop and the before-start setters. Recursive: sinks called during Start may call
    // the device's setters.
    std::recursive_mutex mLifeMutex;
    // The thread inside Stop (none: no Stop in progress); Start and a further Stop wait for it.
    std::thread::id mStopper;
    std::condition_variable_any mStopped;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStarting{false};  // inside Start: identity and register map are handed out

    ky::soft::SoftDeviceInfo mInfo;
    ky::soft::SoftDeviceContext mContext{mInfo};
    ky::soft::SoftDeviceStatistics mStatistics;
    ky::soft::SoftRegisterMap mMap;
    ky::soft::SoftUserSets mUserSets;
    ky::soft::SoftSerialPort mSerialPort;
    // Features of the stream channels (image format, acquisition), filled before the XML is made;
    // rendered after the standard features, and open to the GenApi factory's overrides.
    std::vector<ky::soft::SoftFeatureTable> mStreamTables;
    ky::soft::SoftControlPrivilege mPrivilege;
    std::unique_ptr<ky::soft::SoftGvcpHandler> mHandler;
    std::unique_ptr<ky::soft::SoftGvcpServer> mServer;
    std::unique_ptr<ky::soft::SoftMessageChannel> mChannel;
    std::unique_ptr<ky::soft::SoftTcpServer> mTcp;                       // with the TCP transport switched on
    std::vector<std::unique_ptr<ky::soft::SoftStreamChannel>> mStreams;  // one per source while running

    ky::base::SinkRegistry<IKySoftDeviceGEVEventSink> mSinks;
    std::vector<IKyStreamingChannelSource *> mSources;
    IKyUserSetNotify *mUserSetNotify = nullptr;
    KyVirtualDeviceLib::IActionHandler *mActionHandler = nullptr;
    uint32_t mUserSetCount = 0;
    bool mTcpEnabled = false;
    bool mRtpEnabled = false;
    bool mStreamTimestamping = true;
    bool mSegmentationOffload = false;
    bool mApplyForcedIp = false;
    bool mZipXml = false;
    std::string mPreferredIp;
    struct StreamTestOptions
    {
        double dropFraction = 0.0;
        uint32_t dropSeed = 0;
        uint32_t resendBlocks = 0;  // 0: the channel's own keep
    };
    std::vector<StreamTestOptions> mStreamTests;  // per stream channel, test only
    bool mXmlMade = false;

    ky::soft::SoftNetAdapter mAdapter;
    ky::soft::SoftNetworkConfig mAddress;
    std::mutex mForcedMutex;
    ky::soft::SoftNetworkConfig mAppliedForced;  // the address the last FORCEIP added to the adapter
    // Every address FORCEIPs added and not yet taken off (the applied one, and those replaced
    // whose acknowledge may still be leaving from them); removed at Stop at the latest.
    std::vector<ky::soft::SoftNetworkConfig> mForcedOnAdapter;

private:
    KyResult ChooseAddress(const std::string &macText);
    // The steps of Start, in order: the identity, the register map (and the XML and stream
    // channels), the servers.
    void TakeIdentity();
    KyResult BuildRegisterMap();
    KyResult StartServers();
    KyResult MakeXml();
    void MakeStandardXml();
    void RemoveAppliedForcedIp();
    void RemoveForcedAddress(const ky::soft::SoftNetworkConfig &address);  // with mForcedMutex held
    void ResetChannels();
    KyResult StartStreams();
    void Teardown();

public:
    // Stopped before the host of its sinks and sources goes (ky/ExitStops.h); left first thing
    // on the owner's deletion (or with this object, when its own thread deleted it).
    ky::base::ExitStop mExitStop{ky::base::ExitStop::Rank::Device, [this] { (void)Stop(); }};
};
