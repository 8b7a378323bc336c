#include "ky/virtualdevice/KySoftDeviceGEV.h"

#include <algorithm>

#include "SoftDeviceImpl.h"
#include "SoftLog.h"
#include "ky/OwnedThread.h"
#include "ky/SinkCalls.h"

using namespace ky::soft;

namespace {

constexpr uint32_t MAX_USER_SETS = 256;

}  // namespace

KySoftDeviceGEV::KySoftDeviceGEV() : mImpl(std::make_unique<Impl>(*this)) { }

KySoftDeviceGEV::~KySoftDeviceGEV()
{
    if (mImpl->OnOwnThread()) {
        // Deleted by one of its sinks or sources: this thread cannot join itself. The device stops
        // on another thread, which the process's reaper joins, and tells no sink any more. Sinks
        // running on its other threads were handed this object: it lives until they return. The
        // stop counts as a walk over the device's sinks and sources (ky/SinkCalls.h), so whoever
        // frees them once the device is deleted waits until no device thread can call them.
        mImpl->mSinkGate.Close();
        Impl *impl = mImpl.release();
        auto walk = std::make_shared<ky::base::SinkCalls::Walk>();
        try {
            ky::base::OwnedThread::RunReaped([impl, walk] {
                const KyResult result = impl->Stop();
                if (result.IsFailure() && result.GetCode() != KY_STATE_ERROR) {
                    SoftLog("SoftDevice", "stopping the deleted device: %s",
                            result.GetDescription().GetAscii());
                }
                delete impl;
            });
        } catch (const std::exception &error) {
            // No thread to stop it on: the device is left running rather than torn down under
            // its own threads.
            SoftLog("SoftDevice", "cannot stop the device deleted from its own thread: %s", error.what());
        }
        return;
    }
    mImpl->mExitStop.Remove();
    // Also waits for a Stop in progress on another thread; a device that is not running
    // answers KY_STATE_ERROR, which is no fault here.
    const KyResult result = mImpl->Stop();
    if (result.IsFailure() && result.GetCode() != KY_STATE_ERROR) {
        SoftLog("SoftDevice", "stopping the destroyed device: %s", result.GetDescription().GetAscii());
    }
}

KyResult KySoftDeviceGEV::AddStream(IKyStreamingChannelSource *aSource)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    if (aSource == nullptr) {
        return KyResult(KY_INVALID_PARAMETER, "no streaming channel source given");
    }
    if (mImpl->mRunning) {
        return KyResult(KY_STATE_ERROR, "streams are added before the device starts");
    }
    if (mImpl->mSources.size() >= MAX_STREAM_CHANNELS) {
        return KyResult(KY_NOT_SUPPORTED,
                        KyString("a device has at most ") + std::to_string(MAX_STREAM_CHANNELS) + " streams");
    }
    mImpl->mSources.push_back(aSource);
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetStreamTestDropFraction(uint32_t aChannel, double aFraction, uint32_t aSeed)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    if (!(aFraction >= 0.0 && aFraction <= 1.0)) {
        return KyResult(KY_INVALID_PARAMETER, "the drop fraction must be from 0 to 1");
    }
    if (aChannel >= mImpl->mSources.size()) {
        return KyResult(KY_INVALID_PARAMETER, KyString("no stream channel ") + std::to_string(aChannel));
    }
    if (mImpl->mStreamTests.size() <= aChannel) {
        mImpl->mStreamTests.resize(aChannel + 1);
    }
    mImpl->mStreamTests[aChannel].dropFraction = aFraction;
    mImpl->mStreamTests[aChannel].dropSeed = aSeed;
    if (aChannel < mImpl->mStreams.size()) {
        mImpl->mStreams[aChannel]->SetTestDropFraction(aFraction, aSeed);
    }
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetStreamTestResendBlocks(uint32_t aChannel, uint32_t aBlocks)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    if (aChannel >= mImpl->mSources.size()) {
        return KyResult(KY_INVALID_PARAMETER, KyString("no stream channel ") + std::to_string(aChannel));
    }
    if (mImpl->mStreamTests.size() <= aChannel) {
        mImpl->mStreamTests.resize(aChannel + 1);
    }
    mImpl->mStreamTests[aChannel].resendBlocks = aBlocks;
    if (aChannel < mImpl->mStreams.size()) {
        mImpl->mStreams[aChannel]->SetTestResendBlocks(aBlocks);
    }
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetUserSetCount(uint32_t aCount)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    if (aCount > MAX_USER_SETS) {
        return KyResult(KY_INVALID_PARAMETER, KyString("at most ") + std::to_string(MAX_USER_SETS) +
                                                  " user sets, not " + std::to_string(aCount));
    }
    if (mImpl->mRunning) {
        return KyResult(KY_STATE_ERROR, "the user set count is set before the device starts");
    }
    mImpl->mUserSetCount = aCount;
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetUserSetNotify(IKyUserSetNotify *aUserSetNotify)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    mImpl->mUserSetNotify = aUserSetNotify;
    mImpl->mUserSets.SetNotify(aUserSetNotify);  // a running device calls the new one from now on
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetTCPTransportEnabled(bool aEnabled)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);  // Start reads it
    mImpl->mTcpEnabled = aEnabled;
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetRTPProtocolEnabled(bool aEnabled)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);  // Start reads it
    mImpl->mRtpEnabled = aEnabled;
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetStreamTimestamping(bool aEnabled)
{
    mImpl->mStreamTimestamping = aEnabled;
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetActionHandler(KyVirtualDeviceLib::IActionHandler *aActionHandler)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    mImpl->mActionHandler = aActionHandler;
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::RegisterEventSink(IKySoftDeviceGEVEventSink *aEventSink)
{
    if (mImpl->mSinks.Add(aEventSink) != ky::base::SinkRegistry<IKySoftDeviceGEVEventSink>::Change::Done) {
        return KyResult(KY_INVALID_PARAMETER, "null or already registered event sink");
    }
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::UnregisterEventSink(IKySoftDeviceGEVEventSink *aEventSink)
{
    if (mImpl->mSinks.Remove(aEventSink) != ky::base::SinkRegistry<IKySoftDeviceGEVEventSink>::Change::Done) {
        return KyResult(KY_INVALID_PARAMETER, "null or unregistered event sink");
    }
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::Start(const KyString &aMACAddress) { return mImpl->Start(aMACAddress.str()); }

KyResult KySoftDeviceGEV::Stop() { return mImpl->Stop(); }

// Both also inside Start, so that its callbacks set the identity and the XML header and declare
// features on the registers already made.
IKySoftDeviceGEVInfo *KySoftDeviceGEV::GetInfo()
{
    return mImpl->mRunning || mImpl->mStarting ? &mImpl->mInfo : nullptr;
}

IKyRegisterMap *KySoftDeviceGEV::GetRegisterMap()
{
    return mImpl->mRunning || mImpl->mStarting ? &mImpl->mMap : nullptr;
}

IKySoftDeviceGEVStatistics *KySoftDeviceGEV::GetStatistics()
{
    return mImpl->mRunning ? &mImpl->mStatistics : nullptr;
}

IKyMessageChannel *KySoftDeviceGEV::GetMessagingChannel()
{
    return mImpl->mRunning ? mImpl->mChannel.get() : nullptr;
}

KyResult KySoftDeviceGEV::GetGenICamXMLFile(KyString &aXMLFile) const
{
    if (!mImpl->mXmlMade) {
        return KyResult(KY_STATE_ERROR, "the GenICam XML file is made by Start");
    }
    aXMLFile = KyString(mImpl->mContext.xml);
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetIPAddress(const KyString &aIPAddress)
{
    std::lock_guard<std::recursive_mutex> lock(mImpl->mLifeMutex);
    uint32_t ip = 0;
    if (!aIPAddress.IsEmpty() && !SoftNetAdapter::ParseIp(aIPAddress.str(), ip)) {
        return KyResult(KY_INVALID_PARAMETER, KyString("not an IPv4 address: ") + aIPAddress);
    }
    if (mImpl->mRunning) {
        return KyResult(KY_STATE_ERROR, "the address is chosen before the device starts");
    }
    mImpl->mPreferredIp = aIPAddress.str();
    return KyResult(KY_OK);
}

KyResult KySoftDeviceGEV::SetApplyForcedIP(bool aEnabled)
{
    return mImpl->SetBeforeStart(mImpl->mApplyForcedIp, aEnabled);
}

KyResult KySoftDeviceGEV::SetGenICamXMLZipped(bool aZipped)
{
    return mImpl->SetBeforeStart(mImpl->mZipXml, aZipped);
}

KyResult KySoftDeviceGEV::SetStreamSegmentationOffload(bool aEnabled)
{
    return mImpl->SetBeforeStart(mImpl->mSegmentationOffload, aEnabled);
}
