// Device: acquisition, image memory sizing and the polling grab.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Device.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"
#include "ky/camctrl/bnkCamCtrl.h"
#include "ky/genicam/KyGenParameterArray.h"
#include "ky/stream/KyStreamGEV.h"
#include "ImageMemory.h"
#include "ResultCodes.h"
#include "SourcePlace.h"

namespace ky::camctrl {

namespace {

// Steps whose outcome the caller does not depend on.
void Skip(const KyResult &) { }

// Last-error texts used only in this file: CopyImage sets the first when an image is larger than
// the record's memory, and GrabImage sets the second when a close wakes its wait.
constexpr const char *IMAGE_TOO_LARGE_TEXT = "The image is larger than the record's memory.";
constexpr const char *CLOSED_TEXT = "The camera was closed during the grab.";

}  // namespace

// Sizes the pipeline, runs the stream's Reset command, starts streaming and then starts the state
// manager. Only the connection test can fail this call. Every later step's result is dropped, so
// it answers BNK_OK even if streaming did not start.
int Device::AcqStart()
{
    if (!IsConnected())
        return CallError();
    SizePipeline();
    if (KyGenParameterArray *streamParameters = m_stream->GetParameters())
        Skip(streamParameters->ExecuteCommand("Reset"));
    Skip(StartStreaming());
    {
        // The state manager is reached only under m_stateMutex, as in AcqStop, and is started only
        // after StartStreaming has returned.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (m_stateManager)
            Skip(m_stateManager->Start());
    }
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("AcqStart"));
    return BNK_OK;
}

// The buffer count is always applied. The buffer size is set only when the device reports a
// nonzero payload, so a payload of 0 keeps whatever size the pipeline already had.
void Device::SizePipeline()
{
    const uint32_t payload = m_device->GetPayloadSize();
    Skip(m_pipeline->SetBufferCount(m_bufferCount));
    if (payload != 0)
        m_pipeline->SetBufferSize(payload);
}

// When a grab callback is registered, the display thread starts before the pipeline. The flush
// runs only on a pipeline that has not started yet. The result is that of the pipeline's Start.
KyResult Device::StartStreaming()
{
    if (HasGrabCallback())
        StartDisplayThread();
    if (!m_pipeline->IsStarted())
        FlushStream();  // not what a running acquisition sends
    return m_pipeline->Start();
}

// Only a KyStreamGEV stream has its packet queue flushed; a stream of any other kind is left as it
// is.
void Device::FlushStream()
{
    if (auto *gev = dynamic_cast<KyStreamGEV *>(m_stream.get()))
        Skip(gev->FlushPacketQueue());  // refused only by a closed stream, which holds nothing
}

// Only while streaming: the state manager is stopped under m_stateMutex before streaming stops.
// When not streaming, the call only logs and answers BNK_OK.
int Device::AcqStop()
{
    if (!IsConnected())
        return CallError();
    if (IsStreaming()) {
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            if (m_stateManager)
                Skip(m_stateManager->Stop());
        }
        StopStreaming();
    }
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("AcqStop"));
    return BNK_OK;
}

// Stop runs only when Reset succeeded. Reset's outcome becomes the last error, yet the call
// answers BNK_OK either way. Without a started pipeline, nothing is done.
int Device::DoAbortGrab()
{
    if (!IsConnected())
        return CallError();
    if (m_pipeline && m_pipeline->IsStarted()) {
        SetResult(m_pipeline->Reset());
        if (CallResult().IsOK())
            Skip(m_pipeline->Stop());
    }
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("DoAbortGrab"));
    return BNK_OK;
}

// Refused with KY_BUSY while streaming. The value is the wait in milliseconds that GrabImage and
// SingleGrabImage pass to their retrieval.
int Device::SetGrabTimeout(uint32_t milliseconds)
{
    if (!IsConnected())
        return CallError();
    if (IsStreaming())
        return SetResult(KY_BUSY, "The camera is acquiring.");
    m_grabTimeout = milliseconds;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("SetGrabTimeout", static_cast<int>(milliseconds)));
    return BNK_OK;
}

int Device::GetGrabTimeout(uint32_t *milliseconds)
{
    if (!IsConnected())
        return CallError();
    if (!milliseconds)
        return Refuse("GetGrabTimeout", nullptr, CAMCTRL_HERE);
    *milliseconds = m_grabTimeout;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("GetGrabTimeout", static_cast<int>(m_grabTimeout)));
    return BNK_OK;
}

// Refused with KY_BUSY while streaming. The count reaches the pipeline at the next AcqStart,
// through SizePipeline, and no range is checked here.
int Device::SetBufferCount(uint32_t count)
{
    if (!IsConnected())
        return CallError();
    if (IsStreaming())
        return SetResult(KY_BUSY, "The camera is acquiring.");
    m_bufferCount = count;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("SetBufferCount", static_cast<int>(count)));
    return BNK_OK;
}

int Device::GetBufferCount(uint32_t *count)
{
    if (!IsConnected())
        return CallError();
    if (!count)
        return Refuse("GetBufferCount", nullptr, CAMCTRL_HERE);
    *count = m_bufferCount;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("GetBufferCount", static_cast<int>(m_bufferCount)));
    return BNK_OK;
}

// Reads PayloadSize, Width and Height, works out bytes per pixel, and allocates zeroed memory of
// the derived size for the record. A bytesPerPixel of 0 means it is derived from PixelFormat. A
// positive value is taken as given and also multiplies the memory size.
int Device::InitBuffer(_bnkBuffer *record, int bytesPerPixel)
{
    if (!IsConnected())
        return CallError();
    if (!record)
        return SetResult(KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT);
    // The record's last image is forgotten before anything else can fail, as for every other refusal.
    record->blockId = 0;
    record->timestamp = 0;
    if (bytesPerPixel < 0)
        return SetResult(KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT);
    KyGenParameterArray *parameters = Parameters();
    int64_t payload = 0, width = 0, height = 0;
    // The loop stops the call at the first failed read, and the last error is then that feature's
    // result.
    for (auto [name, value] : {std::pair{"PayloadSize", &payload}, {"Width", &width}, {"Height", &height}}) {
        SetResult(parameters->GetIntegerValue(name, *value));
        if (!CallResult().IsOK())
            return CallError();
    }
    uint32_t pixelBytes = 0;
    if (bytesPerPixel != 0) {
        pixelBytes = static_cast<uint32_t>(bytesPerPixel);
    } else {
        int64_t format = 0;
        SetResult(parameters->GetEnumValue("PixelFormat", format));
        if (!CallResult().IsOK())
            return CallError();
        // Bits 16 to 23 of the PixelFormat value are taken as bits per pixel. 8 gives 1 byte, 9 to
        // 15 give 2, 16 gives 2, 24 gives 3, and fewer than 8 gives 0.
        const uint32_t bits = (static_cast<uint64_t>(format) >> 16) & 0xFF;
        pixelBytes = (bits >= 9 && bits <= 15) ? 2 : bits / 8;
    }
    // With an explicit bytesPerPixel, the payload is multiplied by it: payload 1000000 with 3
    // gives 3000000 bytes, while with 0 it stays 1000000. The products are 64-bit, so the test
    // below can refuse anything above 32 bits.
    const uint64_t size =
        static_cast<uint64_t>(static_cast<uint32_t>(payload)) * (bytesPerPixel != 0 ? pixelBytes : 1);
    const uint64_t line = static_cast<uint64_t>(static_cast<uint32_t>(width)) * pixelBytes;
    if (size > std::numeric_limits<uint32_t>::max() || line > std::numeric_limits<uint32_t>::max())
        return SetResult(KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT);
    // A zero size still asks for one byte, so a null result means only that memory ran out; the
    // memset then clears 0 bytes.
    auto *memory = static_cast<unsigned char *>(std::malloc(size == 0 ? 1 : size));
    if (!memory) {
        SetResult(KY_NOT_ENOUGH_MEMORY, "Not enough memory.");
        // The last error says KY_NOT_ENOUGH_MEMORY, while the return code is
        // BNK_ERR_NOT_INITIALIZED, the code GrabImage gives for a record without memory.
        return BNK_ERR_NOT_INITIALIZED;
    }
    std::memset(memory, 0, size);
    RememberImageMemory(memory, static_cast<uint32_t>(size));
    record->imageSize = static_cast<uint32_t>(size);
    record->width = static_cast<uint32_t>(width);
    record->height = static_cast<uint32_t>(height);
    record->bytesPerPixel = pixelBytes;
    record->lineBytes = static_cast<uint32_t>(line);
    record->data = memory;
    return BNK_OK;
}

// A buffer without an image answers BNK_OK and leaves the record untouched. An image larger than
// ImageCapacity is refused before copying, so the record keeps its previous image.
int Device::CopyImage(KyBuffer *buffer, _bnkBuffer *record)
{
    const KyImage *image = buffer->GetImage();
    if (!image)
        return BNK_OK;
    const uint32_t size = image->GetImageSize();
    if (size > ImageCapacity(*record))
        return SetResult(KY_BUFFER_TOO_SMALL, IMAGE_TOO_LARGE_TEXT);
    std::memcpy(record->data, image->GetDataPointer(), size);
    record->blockId = buffer->GetBlockID();
    record->timestamp = buffer->GetTimestamp();
    // NoteImageSize is given the old imageSize and the new one before the field is overwritten.
    NoteImageSize(record->data, record->imageSize, size);
    record->imageSize = size;
    record->width = image->GetWidth();
    record->height = image->GetHeight();
    // Whole bytes of GetBitsPerPixel: 24 bits give 3, and a width of 640 then gives 1920 line
    // bytes.
    record->bytesPerPixel = image->GetBitsPerPixel() / 8;
    record->lineBytes = record->bytesPerPixel * image->GetWidth();
    return BNK_OK;
}

// The record must already hold memory from InitBuffer. While the display thread runs, images go to
// the grab callback and this call is refused.
int Device::GrabImage(_bnkBuffer *record)
{
    if (!IsConnected())
        return CallError();
    if (!record)
        return SetResult(KY_INVALID_PARAMETER, INVALID_PARAMETER_TEXT);
    if (!record->data)
        return BNK_ERR_NOT_INITIALIZED;
    if (KyDisplayThread::IsRunning())
        return SetResult(KY_BUSY, "Images go to the grab callback.");
    KyBuffer *buffer = nullptr;
    KyResult operation;
    // retrieved says whether a buffer was obtained within m_grabTimeout; operation says how the
    // acquisition into that buffer went.
    const KyResult retrieved = m_pipeline->RetrieveNextBuffer(&buffer, m_grabTimeout, &operation);
    if (!retrieved.IsOK()) {
        // Woken by a close of this camera on another thread: the camera is going.
        if (IsClosing()) {
            SetResult(KY_NOT_CONNECTED, CLOSED_TEXT);
            return BNK_ERR_NO_DEVICE;
        }
        if (retrieved.GetCode() == KY_TIMEOUT)
            SetResult(KY_TIMEOUT, TIMEOUT_TEXT);
        else
            SetResult(retrieved);
        return Fail("GrabImage", CAMCTRL_HERE);
    }
    // A successful retrieval first becomes the last result, clearing an earlier error. A failed
    // operation or a refused copy then replaces it.
    SetResult(retrieved);
    int result = BNK_OK;
    if (!operation.IsOK())
        result = SetResult(operation);
    else if (buffer->GetPayloadType() == KyPayloadTypeImage)
        result = CopyImage(buffer, record);
    // After any successful retrieval, the buffer goes back to the pipeline, whether it held a
    // failed operation, a non-image payload or an image too large to copy.
    Skip(m_pipeline->ReleaseBuffer(buffer));
    return result;
}

// Answers 1 when the output queue holds a buffer, and 0 otherwise or without a pipeline. It never
// waits.
int Device::GetImageAvailable(uint32_t *available)
{
    if (!IsConnected())
        return CallError();
    if (!available)
        return Refuse("GetImageAvailable", nullptr, CAMCTRL_HERE);
    *available = m_pipeline && m_pipeline->GetOutputQueueSize() != 0 ? 1 : 0;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Value("GetImageAvailable", true));
    return BNK_OK;
}

// With no stream or no parameter array, it records KY_STATE_ERROR, reports it through Fail and
// returns null, so callers just return CallError().
KyGenParameterArray *Device::StreamParameters(const char *operation)
{
    KyGenParameterArray *parameters = m_stream ? m_stream->GetParameters() : nullptr;
    if (!parameters) {
        SetResult(KY_STATE_ERROR, STATE_ERROR_TEXT);
        Fail(operation, CAMCTRL_HERE);
    }
    return parameters;
}

int Device::GetGrabCount(uint64_t *blocks, uint64_t *errors)
{
    if (!IsConnected())
        return CallError();
    if (!blocks || !errors)
        return Refuse("GetGrabCount", nullptr, CAMCTRL_HERE);
    KyGenParameterArray *parameters = StreamParameters("GetGrabCount");
    if (!parameters)
        return CallError();
    int64_t value = 0;
    // Both counters go through one variable. If ErrorCount fails, *blocks has already been
    // written.
    SetResult(parameters->GetIntegerValue("BlockCount", value));
    if (!CallResult().IsOK())
        return Fail("GetGrabCount", CAMCTRL_HERE);
    *blocks = static_cast<uint64_t>(value);
    SetResult(parameters->GetIntegerValue("ErrorCount", value));
    if (!CallResult().IsOK())
        return Fail("GetGrabCount", CAMCTRL_HERE);
    *errors = static_cast<uint64_t>(value);
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call("GetGrabCount"));
    return BNK_OK;
}

// On any failure *value is left unchanged.
int Device::StreamFloat(const char *operation, const char *name, double divisor, double *value)
{
    if (!IsConnected())
        return CallError();
    if (!value)
        return Refuse(operation, nullptr, CAMCTRL_HERE);
    KyGenParameterArray *parameters = StreamParameters(operation);
    if (!parameters)
        return CallError();
    double read = 0;
    SetResult(parameters->GetFloatValue(name, read));
    if (!CallResult().IsOK())
        return Fail(operation, CAMCTRL_HERE);
    *value = read / divisor;
    if (m_detailedLog)
        WriteLogFile(LogInfo::Call(operation));
    return BNK_OK;
}

int Device::GetFrameRate(double *rate) { return StreamFloat("GetFrameRate", "AcquisitionRate", 1.0, rate); }

// The stream's Bandwidth is divided by 1000000: a reading of 250000000 gives 250.
int Device::GetBandwidth(double *mbps) { return StreamFloat("GetBandwidth", "Bandwidth", 1000000.0, mbps); }

}  // namespace ky::camctrl
