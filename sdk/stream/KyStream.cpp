/*
 * Gives the public stream class its behaviour by handing each call to a StreamCore, which the
 * constructor creates and the object owns. CreateAndOpen leaves the choice and opening of a
 * concrete stream to the factory's OpenNew. Free closes a stream before deleting it, so its thread
 * and socket are ended before its memory goes. Buffers queued from here always use
 * FillOrder::InTurn, so they are filled in the order the caller queued them.
 */
#include "ky/stream/KyStream.h"

#include "StreamCore.h"
#include "StreamFactory.h"

KyStream::KyStream() : mCore(new ky::stream::StreamCore()) { }

KyStream::~KyStream() = default;

KyStream *KyStream::CreateAndOpen(const KyDeviceInfo *aDeviceInfo, KyResult *aResult)
{
    return ky::stream::OpenNew(aDeviceInfo, aResult);
}

KyStream *KyStream::CreateAndOpen(const KyString &aInfo, KyResult *aResult)
{
    return ky::stream::OpenNew(aInfo, aResult);
}

void KyStream::Free(KyStream *aStream)
{
    // Free(nullptr) does nothing.
    if (aStream == nullptr)
        return;
    (void)aStream->Close();  // refuses only a stream that has nothing to close
    delete aStream;
}

// KY_NOT_CONNECTED only when the core had nothing to end; closing twice gives it the second time.
KyResult KyStream::Close()
{
    // A stream whose link ended counts as closed, but its thread and socket still go here.
    if (!mCore->Close())
        return KyResult(KY_NOT_CONNECTED, KyString("the stream is not open"));
    return KyResult();
}

bool KyStream::IsOpen() const { return mCore->IsOpen(); }
uint16_t KyStream::GetChannel() const { return mCore->Channel(); }
KyResult KyStream::AbortQueuedBuffers() { return mCore->Abort(); }
// Each public QueueBuffer call queues in turn; FillOrder::Next is left to owners that recycle
// buffers themselves.
KyResult KyStream::QueueBuffer(KyBuffer *aBuffer)
{
    return mCore->Queue(aBuffer, ky::stream::FillOrder::InTurn);
}

KyResult KyStream::RetrieveBuffer(KyBuffer **aBuffer, KyResult *aOperationResult, uint32_t aTimeout)
{
    return mCore->Retrieve(aBuffer, aOperationResult, aTimeout);
}

uint32_t KyStream::GetQueuedBufferCount() const { return mCore->QueuedCount(); }
uint32_t KyStream::GetQueuedBufferMaximum() const { return mCore->QueuedMaximum(); }
KyGenParameterArray *KyStream::GetParameters() { return &mCore->Parameters().Array(); }
KyResult KyStream::RegisterEventSink(KyStreamEventSink *aEventSink)
{
    return mCore->RegisterSink(aEventSink);
}
KyResult KyStream::UnregisterEventSink(KyStreamEventSink *aEventSink)
{
    return mCore->UnregisterSink(aEventSink);
}
