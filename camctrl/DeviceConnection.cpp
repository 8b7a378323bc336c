// Device: construction, opening, closing, destruction and the connection queries.
#include "Device.h"

#include <chrono>

#include "ky/device/KyDeviceGEV.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "LogFiles.h"
#include "ResultCodes.h"
#include "SourcePlace.h"
#include "TextOut.h"

namespace ky::camctrl {

namespace {

// Steps whose outcome the opening does not depend on.
void Ignore(const KyResult &) { }

}  // namespace

// The detailed-log flag is fixed here, before any connection exists; SetDetailedLog only changes
// it while connected.
Device::Device(bool detailedLog) : m_detailedLog(detailedLog) { }

Device::~Device()
{
    if (m_detailedLog)
        odprintf("[INFO] - Device::dtor:Call");
    // Nothing is called from here on; the close below has nothing left to unregister.
    ClearCallbacks();
    // Connected rather than IsConnected, so destruction records no not-connected result for the
    // calling thread.
    if (Connected())
        CloseDevice();
    // After a link loss CloseDevice released nothing: the full release runs here in every case,
    // while this object (and its hooks) still exists.
    Disconnect();
}

// A lost link leaves m_device set but reporting not connected, so both checks are needed.
bool Device::Connected() const { return m_device && m_device->IsConnected(); }

// Unlike Connected, a failed check also records KY_NOT_CONNECTED as the last error, for the caller
// to return through CallError.
bool Device::IsConnected()
{
    if (Connected())
        return true;
    SetResult(KY_NOT_CONNECTED, NOT_CONNECTED_TEXT);
    return false;
}

int Device::OpenDevice(std::shared_ptr<const KyDeviceInfo> info)
{
    // A null info is reported as not connected and leaves any current connection untouched.
    if (!info)
        return SetResult(KY_NOT_CONNECTED, NOT_CONNECTED_TEXT);
    m_deviceInfo = info;
    // Any previous connection is released before the new one is made, so each object holds at most
    // one device and stream.
    Disconnect();
    // Until the connect attempt reports back, the recorded last error reads as not connected.
    SetResult(KY_NOT_CONNECTED, NOT_CONNECTED_TEXT);

    KyResult result;
    m_device.reset(KyDevice::CreateAndConnect(info.get(), &result));
    SetResult(result);
    // The connect step can report OK yet return no device; not-connected is substituted so that
    // Fail returns a failure code rather than success.
    if (!result.IsOK() || !m_device) {
        if (result.IsOK())
            SetResult(KY_NOT_CONNECTED, NOT_CONNECTED_TEXT);
        Disconnect();
        return Fail("OpenDevice", CAMCTRL_HERE);
    }

    // The stream is opened on the same connection ID as the device; a failure here also releases
    // the device just connected.
    m_stream.reset(KyStream::CreateAndOpen(info->GetConnectionID(), &result));
    SetResult(result);
    if (!result.IsOK() || !m_stream) {
        if (result.IsOK())
            SetResult(KY_NOT_CONNECTED, NOT_CONNECTED_TEXT);
        Disconnect();
        return Fail("OpenDevice", CAMCTRL_HERE);
    }

    // Only a GEV device whose device and stream objects both cast to their GEV types is pointed at
    // the stream's local address and port; these steps' results are not checked.
    if (info->GetType() == KyDeviceInfoTypeGEV) {
        auto *device = dynamic_cast<KyDeviceGEV *>(m_device.get());
        auto *stream = dynamic_cast<KyStreamGEV *>(m_stream.get());
        if (device && stream) {
            const KyString localAddress = stream->GetLocalIPAddress();
            const uint16_t localPort = stream->GetLocalPort();
            Ignore(device->NegotiatePacketSize(0, 0));
            Ignore(device->SetStreamDestination(localAddress, localPort, 0));
            Ignore(stream->GetParameters()->SetIntegerValue("MaximumResendRequestRetryByPacket", 0));
        }
    }
    Ignore(m_device->RegisterEventSink(this));
    // The pipeline keeps the raw stream pointer, which is why Disconnect releases the pipeline
    // before the stream.
    m_pipeline = std::make_unique<KyPipeline>(m_stream.get());
    SizePipeline();
    {
        // Created under m_stateMutex because StreamingQuietly and GetAcquisitionState read it
        // under that lock from other threads.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_stateManager = std::make_unique<KyAcquisitionStateManager>(m_device.get(), m_stream.get(), 0);
    }
    return BNK_OK;
}

void Device::StopStreaming()
{
    // The display thread is asked to stop first, then the pipeline is stopped, and only then is
    // the display thread waited for.
    if (KyDisplayThread::IsRunning())
        Ignore(KyDisplayThread::Stop(false));
    if (m_pipeline && m_pipeline->IsStarted())
        Ignore(m_pipeline->Stop());
    if (KyDisplayThread::IsRunning())
        Ignore(KyDisplayThread::WaitComplete());
}

// Reports whether acquisition is locked without recording a not-connected result, unlike
// IsStreaming, so Disconnect can use it after a link loss.
bool Device::StreamingQuietly()
{
    if (!Connected())
        return false;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_stateManager && m_stateManager->GetState() == KyAcquisitionStateLocked;
}

void Device::Disconnect()
{
    if (StreamingQuietly())
        StopStreaming();
    // A display thread may run without acquisition (a grab callback registered), or still be
    // ending after a callback stopped it: it must have ended before the pipeline it reads goes.
    // (The camera is never closed from its own callbacks; see System::CloseDevice.)
    if (KyDisplayThread::IsRunning())
        Ignore(KyDisplayThread::Stop(false));
    Ignore(KyDisplayThread::WaitComplete());
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The state manager holds the device and stream pointers, so it goes first; the pipeline
        // likewise goes before the stream it reads.
        m_stateManager.reset();
    }
    m_device.reset();
    m_pipeline.reset();
    m_stream.reset();
}

int Device::CloseDevice()
{
    if (!IsConnected())
        return CallError();
    if (m_detailedLog)
        odprintf("[INFO] - Device::CloseDevice:Call");
    // Which callback slots are set is copied under m_callbackMutex; the unregister calls then run
    // after that lock is released.
    std::array<bool, 3> grabSet{};
    std::array<bool, 10> eventSet{};
    {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        for (size_t i = 0; i < grabSet.size(); ++i)
            grabSet[i] = m_grabCallbacks[i].function != nullptr;
        for (size_t i = 0; i < eventSet.size(); ++i)
            eventSet[i] = m_eventCallbacks[i].function != nullptr;
    }
    for (size_t i = 0; i < grabSet.size(); ++i)
        if (grabSet[i])
            (void)UnregisterGrabCallback(static_cast<int>(i));
    for (size_t i = 0; i < eventSet.size(); ++i)
        if (eventSet[i])
            (void)UnregisterEventCallback(EventDeviceDisconnect + 4 * static_cast<int>(i));
    Disconnect();
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("CloseDevice"));
    return BNK_OK;
}

int Device::IsOpenDevice(bool *open)
{
    *open = IsConnected();
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("IsOpenDevice", *open));
    return BNK_OK;
}

int Device::GetInterface(char *text, unsigned int *length)
{
    // No device counts as an unknown type, so the query fails with invalid parameter instead of
    // dereferencing null.
    const KyDeviceType type = m_device ? m_device->GetType() : KyDeviceTypeUnknown;
    if (type != KyDeviceTypeGEV && type != KyDeviceTypeU3V) {
        SetResult(KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT);
        return Fail("GetInterface", CAMCTRL_HERE);
    }
    if (PutText(type == KyDeviceTypeGEV ? "GEV" : "U3V", text, length) == TextOutcome::TooSmall) {
        SetResult(KY_BUFFER_TOO_SMALL, BUFFER_TOO_SMALL_TEXT);
        return Fail("GetInterface", CAMCTRL_HERE);
    }
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("GetInterface"));
    return BNK_OK;
}

int Device::GetAcquisitionState()
{
    // Returns -1 when not connected or when no state manager exists; otherwise the state manager's
    // state as an int.
    if (!IsConnected())
        return -1;
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_stateManager ? static_cast<int>(m_stateManager->GetState()) : -1;
}

bool Device::IsStreaming() { return GetAcquisitionState() == KyAcquisitionStateLocked; }

int Device::SetDetailedLog(bool on)
{
    if (!IsConnected())
        return CallError();
    m_detailedLog = on;
    // Only switching on writes a log entry.
    if (on)
        WriteLogFile(LogInfo::Value("SetDetailedLog", true));
    return BNK_OK;
}

int Device::GetDetailedLog(bool *on)
{
    if (!IsConnected())
        return CallError();
    *on = m_detailedLog;
    return BNK_OK;
}

int Device::GetLastError() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    // The code is the last one recorded by any thread, converted to this library's error codes.
    return ConvertErrorCode(m_errorCode);
}

std::string Device::GetLastErrorText() const
{
    std::lock_guard<std::mutex> lock(m_errorMutex);
    return m_errorText;
}

KyResult &Device::CallResult()
{
    // Thread-local, so concurrent calls each keep their own last result for CallError and Fail,
    // while m_errorCode and m_errorText hold the last one from any thread.
    thread_local KyResult result;
    return result;
}

int Device::CallError() { return ConvertErrorCode(CallResult().GetCode()); }

int Device::SetResult(const KyResult &result)
{
    CallResult() = result;
    // The text is built before locking and swapped in, so m_errorMutex is held only for the
    // assignment.
    std::string text = result.GetDescription().str();
    {
        std::lock_guard<std::mutex> lock(m_errorMutex);
        m_errorCode = result.GetCode();
        m_errorText.swap(text);
    }
    return ConvertErrorCode(result.GetCode());
}

int Device::SetResult(uint32_t code, const char *description)
{
    return SetResult(KyResult(code, KyString(description)));
}

bool Device::EnterCall()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    // Once BeginClose has run, new calls are refused; a call that entered must pair with
    // LeaveCall.
    if (m_closing)
        return false;
    ++m_callsInFlight;
    return true;
}

void Device::LeaveCall()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    // Only the call that brings the count to zero wakes WaitForCalls.
    if (--m_callsInFlight == 0)
        m_callsDone.notify_all();
}

void Device::BeginClose()
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    m_closing = true;
}

bool Device::IsClosing() const
{
    std::lock_guard<std::mutex> lock(m_callMutex);
    return m_closing;
}

void Device::WaitForCalls()
{
    std::unique_lock<std::mutex> lock(m_callMutex);
    while (m_callsInFlight != 0) {
        // The lock is released while stopping the pipeline or aborting buffers, so calls ending
        // meanwhile can enter LeaveCall.
        lock.unlock();
        // A polling grab waits in the pipeline, a single grab in the stream: both come back at
        // once, and a call that restarted acquisition meanwhile is woken on the next round.
        if (m_pipeline && m_pipeline->IsStarted())
            Ignore(m_pipeline->Stop());
        else if (m_stream)
            Ignore(m_stream->AbortQueuedBuffers());
        lock.lock();
        // Waits at most 20 ms per round, then stops the pipeline or aborts buffers again if calls
        // are still in flight.
        m_callsDone.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_callsInFlight == 0; });
    }
}

int Device::Fail(const char *operation, const char *file, int line, const char *feature)
{
    // The failure code comes from this thread's CallResult, so a SetResult must precede every
    // Fail.
    const int code = CallError();
    if (m_detailedLog) {
        if (feature)
            WriteLogFile(
                LogInfo::Failure(operation, file, line, feature, code, CallResult().GetDescription().str()));
        else
            WriteLogFile(LogInfo::Failure(operation, file, line, code, CallResult().GetDescription().str()));
    }
    return code;
}

// Buffer-retrieved events are received and ignored.
void Device::OnBufferRetrieved(KyBuffer *) { }

}  // namespace ky::camctrl
