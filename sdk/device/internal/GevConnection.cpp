#include "GevConnection.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "DeviceLog.h"
#include "HostAdapters.h"
#include "ky/device/KyGevConstants.h"

namespace ky {
namespace device {

namespace {
constexpr std::chrono::milliseconds kMinHeartbeatPeriod{100};
constexpr std::chrono::milliseconds kMaxHeartbeatPeriod{1000};
// A beat that got no answer is sent again after this pause, until the heartbeat timeout runs out.
constexpr std::chrono::milliseconds kHeartbeatRetryPause{20};
// The timeout of a device whose heartbeat timeout register cannot be read (the register's default).
constexpr uint32_t kDefaultHeartbeatTimeoutMs = 3000;
// How often a heartbeat waiting over TCP looks whether the device ended the connection.
constexpr std::chrono::milliseconds kTcpEndLook{50};

// Three beats per timeout, so that one lost beat does not cost the control privilege.
std::chrono::milliseconds PeriodFor(uint32_t timeoutMs)
{
    return std::clamp(std::chrono::milliseconds(timeoutMs / 3), kMinHeartbeatPeriod, kMaxHeartbeatPeriod);
}

// Local wall-clock time with milliseconds, to set a lost link beside other records.
std::string WallClock()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// Why the link was lost, for the application (the sinks' notification and later results).
std::string LinkLossCause(const std::string &ip, const KyResult &last, bool silent,
                          std::chrono::milliseconds sinceAnswer, std::chrono::milliseconds timeout,
                          uint32_t unanswered)
{
    std::string text = "The link to the device at " + ip + " was lost at " + WallClock() + ": ";
    if (last.IsOK())
        return text +
               "the device no longer grants this application control (it heard nothing from it "
               "within its heartbeat timeout of " +
               std::to_string(timeout.count()) + " ms, or was restarted).";
    if (!silent)
        return text + last.GetDescription().str();
    return text + "no answer to any command for " + std::to_string(sinceAnswer.count()) +
           " ms (the device's heartbeat timeout is " + std::to_string(timeout.count()) + " ms; " +
           std::to_string(unanswered) + " heartbeats unanswered, the last: " + last.GetDescription().str() +
           ")";
}

uint32_t PrivilegeFor(KyAccessType access)
{
    switch (access) {
    case KyAccessExclusive:
        return gev::CCP_EXCLUSIVE_MASK;
    case KyAccessControl:
        return gev::CCP_CONTROL_MASK;
    default:
        return 0;
    }
}
}  // namespace

GevConnection::GevConnection(Callbacks callbacks) : mCallbacks(std::move(callbacks)) { }

GevConnection::~GevConnection() { Close(); }

KyResult GevConnection::Open(const KyDeviceInfoGEV &record, KyAccessType access,
                             const ThreadPriorities &priorities)
{
    if (mConnected)
        return KyResult(KY_STATE_ERROR, "the device is already connected");
    Close();  // joins the threads of a connection whose link was lost
    uint32_t ip = 0;
    if (!ParseIPv4(record.GetIPAddress().str(), ip))
        return KyResult(KY_INVALID_PARAMETER, KyString("The device record has no valid IP address ('") +
                                                  record.GetIPAddress() + KyString("')."));
    const uint32_t privilege = PrivilegeFor(access);
    if (privilege == 0 && access != KyAccessOpen && access != KyAccessReadOnly)
        return KyResult(KY_INVALID_PARAMETER, "unknown access type");

    KyResult result = mClient.Open(ip, ClientSettings());
    if (!result.IsOK())
        return result;
    mRecord = record;
    mAccess = access;
    mLinkLost = false;
    mLostInSilence = false;

    uint32_t heartbeatTimeout = 0;
    if (privilege == 0) {
        // Monitor access: check that the device answers at all.
        uint32_t ccp = 0;
        result = mClient.ReadRegister(gev::CCP_OFFSET, ccp);
    } else {
        result = TakeControl(privilege, heartbeatTimeout);
    }
    if (!result.IsOK()) {
        result = RefusedOverTcp(result);
        mClient.Close();
        return result;
    }
    mConnected = true;
    if (privilege == 0) {
        // This process's streams from the device read the port it sends from through this link.
        mClient.OfferControl(false);
        return KyResult();
    }
    // This process's streams from the device learn their peer through its controller, and over
    // UDP ask for resends from its socket (withdrawn when the client closes).
    mClient.OfferControl();
    result = StartHeartbeat(heartbeatTimeout);
    if (!result.IsOK())
        return result;
    OpenMessageChannel(ip);
    {
        std::lock_guard<std::mutex> lock(mPriorityMutex);
        mPriorities = priorities;
        mThreadsRunning = true;
    }
    ApplyPriorities();
    return KyResult();
}

// A device that takes no more TCP connections closes the one it accepted: refused, as by a
// device that accepts none.
KyResult GevConnection::RefusedOverTcp(const KyResult &failure)
{
    if (!mClient.IsTcp() || !mClient.IsBroken())
        return failure;
    return KyResult(KY_NOT_CONNECTED, failure.GetOSCode(),
                    KyString("the device closed the TCP connection at once (it takes no more): ") +
                        failure.GetDescription());
}

// Reads the heartbeat timeout, then asks for the privilege.
KyResult GevConnection::TakeControl(uint32_t privilege, uint32_t &heartbeatTimeout)
{
    KyResult result = mClient.ReadRegister(gev::HEARTBEAT_TIMEOUT_OFFSET, heartbeatTimeout);
    if (result.IsOK())
        result = mClient.WriteRegister(gev::CCP_OFFSET, privilege);
    // The device refuses control while another application holds it.
    if (result.GetCode() == KY_STATE_ERROR)
        result = KyResult(KY_BUSY, "Another application controls the device (access denied).");
    return result;
}

// The heartbeat keeps the privilege: at a period made from the device's timeout (0: the default).
KyResult GevConnection::StartHeartbeat(uint32_t heartbeatTimeout)
{
    {
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        mHeartbeatStop = false;
        mHeartbeatPeriod = PeriodFor(heartbeatTimeout);
        mHeartbeatTimeout =
            std::chrono::milliseconds(heartbeatTimeout ? heartbeatTimeout : kDefaultHeartbeatTimeoutMs);
    }
    try {
        mHeartbeat.Start(this, [this](const ky::base::ThreadLife &) { HeartbeatLoop(); });
    } catch (const std::exception &error) {
        Close();
        return KyResult(KY_THREAD_ERROR, std::string("cannot start the heartbeat thread: ") + error.what());
    }
    return KyResult();
}

// Events are optional: a device without a message channel is still fully usable.
void GevConnection::OpenMessageChannel(uint32_t deviceIp)
{
    uint32_t channels = 0;
    if (mCallbacks.event && mClient.ReadRegister(gev::MESSAGE_CHANNEL_COUNT_OFFSET, channels).IsOK() &&
        channels > 0) {
        auto channel = std::make_unique<GevMessageChannel>(mCallbacks.event, this);
        // Over TCP the channel is a connection of its own, named as such with the token it
        // claimed: an address and port alone name a UDP port, or a connection another program on
        // this host may hold.
        const bool tcp = mClient.IsTcp();
        const uint32_t overTcp = tcp ? gev::MCP_TCP_CONNECTION_MASK : 0;
        // Over UDP events are taken from the port the device reports they leave from, read before
        // any can come: another program on the device's host may send to the channel's port. A
        // device without the register answers an error, and is told by its address alone.
        uint32_t source = 0;
        if (tcp || mClient.ReadRegister(gev::MCSP_OFFSET, source).IsFailure())
            source = 0;
        if (channel
                ->Start(mClient.LocalIP(), deviceIp, tcp,
                        static_cast<uint16_t>(source & gev::MCSP_SOURCE_PORT_MASK))
                .IsOK() &&
            mClient.WriteRegister(gev::MCDA_OFFSET, mClient.LocalIP()).IsOK() &&
            (!tcp || mClient.WriteRegister(gev::MC_TCP_TOKEN_OFFSET, channel->Token()).IsOK()) &&
            mClient.WriteRegister(gev::MCP_OFFSET, channel->Port() | overTcp).IsOK())
            mMessageChannel = std::move(channel);
    }
}

void GevConnection::ApplyPriorities()
{
    std::lock_guard<std::mutex> lock(mPriorityMutex);
    if (!mThreadsRunning)
        return;
    if (mPriorities.heartbeat && mHeartbeat.Joinable())
        mPriorities.heartbeat->ApplyTo(mHeartbeat.NativeHandle());
    if (mMessageChannel && mPriorities.interruptLink && mPriorities.interruptQueue)
        mMessageChannel->ApplyPriorities(*mPriorities.interruptLink, *mPriorities.interruptQueue);
}

void GevConnection::Close()
{
    {
        std::lock_guard<std::mutex> lock(mPriorityMutex);
        mThreadsRunning = false;
    }
    StopHeartbeat();
    // The farewell is acknowledged while the device answers. A device that leaves a command of it
    // unanswered went away or stalled: the rest goes unacknowledged, as after a loss in silence,
    // so that Close costs one command's time-outs at most.
    bool answering = mConnected && !mLinkLost;
    bool silent = mLostInSilence.exchange(false);
    const auto farewell = [&](uint32_t address) {
        if (answering && mClient.WriteRegister(address, 0).GetCode() == KY_TIMEOUT) {
            answering = false;
            silent = true;
        }
    };
    if (mMessageChannel) {
        farewell(gev::MCP_OFFSET);
        mMessageChannel->Stop();
        mMessageChannel.reset();
    }
    if (PrivilegeFor(mAccess) != 0) {
        farewell(gev::CCP_OFFSET);
        if (silent)
            (void)mClient.WriteRegister(gev::CCP_OFFSET, 0, false);  // see HeartbeatLoop
    }
    mConnected = false;
    mAccess = KyAccessUnknown;
    mClient.Close();
}

bool GevConnection::IsOwnThread() const { return ky::base::OnThreadOf(this); }

KyResult GevConnection::WaitForEventsIdle(uint32_t timeoutMs)
{
    if (!mConnected)
        return KyResult(KY_NOT_CONNECTED, "the device is not connected");
    if (!mMessageChannel)
        return KyResult();
    return mMessageChannel->WaitIdle(timeoutMs);
}

void GevConnection::StopHeartbeat()
{
    {
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        mHeartbeatStop = true;
    }
    mHeartbeatWake.notify_all();
    // Every other thread's call on the link ends now (a beat in flight, an application thread's
    // read): the join waits for no answer, and Close's farewell goes out first.
    mClient.EndOtherCalls(KyResult(KY_NOT_CONNECTED, "the connection to the device is being closed"));
    mHeartbeat.Release();  // from the heartbeat's own callback: handed to the reaper
}

GvcpClient::Settings GevConnection::ClientSettings()
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    return mClientSettings;
}

void GevConnection::SetClientSettings(const GvcpClient::Settings &settings)
{
    std::lock_guard<std::mutex> lock(mSettingsMutex);
    mClientSettings = settings;
    mClient.SetSettings(settings);
}

uint32_t GevConnection::HeartbeatPeriodMs()
{
    std::lock_guard<std::mutex> lock(mHeartbeatMutex);
    return static_cast<uint32_t>(mHeartbeatPeriod.count());
}

void GevConnection::HeartbeatTimeoutChanged(uint32_t timeoutMs)
{
    {
        std::lock_guard<std::mutex> lock(mHeartbeatMutex);
        mHeartbeatPeriod = PeriodFor(timeoutMs);
        mHeartbeatTimeout = std::chrono::milliseconds(timeoutMs ? timeoutMs : kDefaultHeartbeatTimeoutMs);
    }
    mHeartbeatWake.notify_all();
}

void GevConnection::HeartbeatLoop()
{
    using Clock = std::chrono::steady_clock;
    // The device keeps our privilege for its heartbeat timeout after the last beat it answered:
    // until then a beat without an answer (lost in a flood of datagrams, say) is sent again, and
    // only when none was answered within the timeout is the link lost.
    Clock::time_point lastAnswer = Clock::now();
    bool retrying = false;
    uint32_t unanswered = 0;  // beats sent since the last answered one
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mHeartbeatMutex);
            const auto start = Clock::now();
            // The due time is worked out again on every wake, so a shorter period set
            // meanwhile takes effect at once.
            auto due = [&] { return start + (retrying ? kHeartbeatRetryPause : mHeartbeatPeriod); };
            // Over TCP the device's end of the connection shows without a command: the beat goes
            // out at once then, and finds the link lost, as a beat without an answer over UDP.
            const bool tcp = mClient.IsTcp();
            while (!mHeartbeatStop && Clock::now() < due() && !(tcp && mClient.PeerEnded()))
                mHeartbeatWake.wait_until(lock, tcp ? std::min(due(), Clock::now() + kTcpEndLook) : due());
            if (mHeartbeatStop)
                return;
        }
        uint32_t ccp = 0;
        const KyResult result = mClient.ReadRegister(gev::CCP_OFFSET, ccp);
        if (result.IsOK() && (ccp & (gev::CCP_EXCLUSIVE_MASK | gev::CCP_CONTROL_MASK)) != 0) {
            lastAnswer = Clock::now();
            retrying = false;
            unanswered = 0;
            continue;
        }
        ++unanswered;
        // An answer to any other command also shows that the device heard us then (a beat may
        // have waited long for the link behind a command the device kept pending).
        lastAnswer = std::max(lastAnswer, mClient.LastAnswer());
        std::chrono::milliseconds timeout{0};
        {
            std::lock_guard<std::mutex> lock(mHeartbeatMutex);
            if (mHeartbeatStop)
                return;
            timeout = mHeartbeatTimeout;
            // A device that dropped our privilege (its heartbeat timer ran out) reads back no
            // control: that answer ends the link at once.
            // A TCP link that broke does not come back: lost at once.
            retrying = !result.IsOK() && !mClient.IsBroken() && Clock::now() - lastAnswer < timeout;
        }
        if (retrying) {
            DeviceLog().LogInfo(__FILE__, __LINE__, "GevConnection::HeartbeatLoop",
                                ("heartbeat to " + mRecord.GetIPAddress().str() +
                                 " unanswered, sent again: " + result.GetDescription().str())
                                    .c_str());
            continue;
        }
        const bool silent = !result.IsOK() && !mClient.IsBroken();
        const std::string cause =
            LinkLossCause(mRecord.GetIPAddress().str(), result, silent,
                          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastAnswer),
                          timeout, unanswered);
        mLinkLost = true;
        mConnected = false;
        // Every call on the link ends now with the cause, in flight or to come: none waits for
        // its time-outs behind the others. This thread's release below still goes out.
        mClient.EndCalls(KyResult(KY_NOT_CONNECTED, cause));
        mClient.WithdrawControl();
        // A device that only stalled still counts us as its controller, and a release it reads
        // while it works through what queued up meanwhile may be refused as busy: Close sends
        // it again.
        mLostInSilence = silent;
        if (silent)
            (void)mClient.WriteRegister(gev::CCP_OFFSET, 0, false);
        DeviceLog().LogWarning(__FILE__, __LINE__, "GevConnection::HeartbeatLoop", cause.c_str());
        // A copy: the callback may destroy the connection, and with it mCallbacks.
        const std::function<void(const std::string &)> linkLost = mCallbacks.linkLost;
        if (linkLost)
            linkLost(cause);
        return;  // nothing of the connection is touched after the callback
    }
}

}  // namespace device
}  // namespace ky
