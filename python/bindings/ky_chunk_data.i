// Chunk data and raw data: the chunk interface of a payload (IKyChunkData, which a KyBuffer and a
// KyChunkData are too), the chunk-only payload (KyChunkData) and the raw-data payload
// (KyRawData). Objects come borrowed from their buffer, hold it and never destroy it; the arrays
// they hand out are views of the buffer's memory that hold it. An attached array (a C-contiguous
// writeable uint8 array) is the buffer's memory, used in place and held by the buffer until
// Detach, Free, Alloc, Reset, another Attach or the buffer's end; while views of the buffer's
// memory are alive or it is queued, those calls raise BufferError (frame/ky_buffer_memory.i).

%{
#include "ky/buffer/IKyChunkData.h"
#include "ky/buffer/KyChunkData.h"
#include "ky/buffer/KyRawData.h"
%}

// Python never owns these views: deleting one leaves it to its buffer.
KY_DELETES_ONLY_OWNED(IKyChunkData)
KY_DELETES_ONLY_OWNED(KyChunkData)
KY_DELETES_ONLY_OWNED(KyRawData)

%header %{
// The buffer a raw-data or chunk-data proxy belongs to: the one it holds, when that buffer still
// has it (null: none known).
SWIGINTERN KyBuffer *KyPy_BufferOfPayload(PyObject *proxy, const void *payload)
{
    static swig_type_info *const type = SWIG_TypeQuery("KyBuffer *");
    if (!proxy || !payload || !PyObject_HasAttrString(proxy, "_ky_owner"))
        return nullptr;
    PyObject *hold = PyObject_GetAttrString(proxy, "_ky_owner");
    KyPy_HoldData *data = KyPy_HoldOf(hold);
    void *pointer = 0;
    KyBuffer *buffer = nullptr;
    if (data && SWIG_IsOK(SWIG_ConvertPtr(data->owner, &pointer, type, 0)))
        buffer = static_cast<KyBuffer *>(pointer);
    if (!data)
        PyErr_Clear();
    Py_XDECREF(hold);
    if (buffer && static_cast<const void *>(buffer->GetRawData()) != payload &&
        static_cast<const void *>(buffer->GetChunkData()) != payload)
        return nullptr;
    return buffer;
}

// What a view of chunk bytes counts against: the buffer whose memory they are (a chunk-data
// payload's, or a part's the proxy came from), else the object.
SWIGINTERN const void *KyPy_ChunkMemoryOwner(IKyChunkData *chunks, PyObject *proxy)
{
    KyChunkData *payload = dynamic_cast<KyChunkData *>(chunks);
    KyBuffer *buffer = payload ? KyPy_BufferOfPayload(proxy, payload) : nullptr;
    if (!payload && !dynamic_cast<KyBuffer *>(chunks))
        buffer = KyPy_BufferHolding(proxy);
    return buffer ? KyPy_Identity(buffer) : KyPy_Identity(chunks);
}
%}

// Memory changes of a raw-data or chunk-data payload are its buffer's: refused while the buffer's
// memory is queued or viewed; an attached array is let go of once the buffer no longer uses it,
// and a new one held.
%define KY_PAYLOAD_MEMORY_CHANGE(Method)
%exception Method {
  KyBuffer *kyBuffer = KyPy_BufferOfPayload(swig_obj[0], arg1);
  if (!KyPy_MemoryMayChange(kyBuffer, "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
  if (kyBuffer && !kyBuffer->IsAttached()) KyPy_AttachedRelease(kyBuffer);
}
%enddef
%define KY_PAYLOAD_DETACH(Method)
%exception Method {
  KyBuffer *kyBuffer = KyPy_BufferOfPayload(swig_obj[0], arg1);
  if (!KyPy_MemoryMayChange(kyBuffer, "$symname")) SWIG_fail;
  kyAttached = kyBuffer ? KyPy_Attached(kyBuffer) : NULL;
  Py_XINCREF(kyAttached);
  KY_SDK_CALL(Py_XDECREF(kyAttached); SWIG_fail;)
  if (kyBuffer) KyPy_AttachedRelease(kyBuffer);
}
%enddef
KY_PAYLOAD_MEMORY_CHANGE(KyChunkData::Alloc)
KY_PAYLOAD_MEMORY_CHANGE(KyChunkData::Free)
KY_PAYLOAD_MEMORY_CHANGE(KyChunkData::Attach)
KY_PAYLOAD_DETACH(KyChunkData::Detach)
KY_PAYLOAD_MEMORY_CHANGE(KyRawData::Alloc)
KY_PAYLOAD_MEMORY_CHANGE(KyRawData::Free)
KY_PAYLOAD_MEMORY_CHANGE(KyRawData::Attach)
KY_PAYLOAD_DETACH(KyRawData::Detach)

%include "ky/buffer/KyBufferExport.h"

// ----- IKyChunkData
%apply (const uint8_t *KY_CHUNK_BYTES, uint32_t KY_CHUNK_BYTES_SIZE) { (const uint8_t *aData, uint32_t aLength) };
%apply uint32_t &KY_OUT_ZERO { uint32_t &aID };
%include "ky/buffer/IKyChunkData.h"

// ----- KyChunkData: the chunk operations are reached through IKyChunkData_ (a KyChunkData
// converts to it); the receiver's setter is the SDK's own business.
%ignore KyChunkData::ResetChunks;
%ignore KyChunkData::AddChunk;
%ignore KyChunkData::SetChunkLayoutID;
%ignore KyChunkData::HasChunks;
%ignore KyChunkData::GetChunkCount;
%ignore KyChunkData::GetChunkIDByIndex;
%ignore KyChunkData::GetChunkSizeByIndex;
%ignore KyChunkData::GetChunkSizeByID;
%ignore KyChunkData::GetChunkRawDataByIndex;
%ignore KyChunkData::GetChunkRawDataByID;
%ignore KyChunkData::GetChunkLayoutID;
%ignore KyChunkData::GetChunkDataSize;
%ignore KyChunkData::GetChunkDataCapacity;
%ignore KyChunkData::SetChunkDataPayloadLength;
%apply (void *KY_ATTACH, uint32_t KY_ATTACH_SIZE) { (void *aBuffer, uint32_t aLength) };
%typemap(argout, noblock=1) (void *aBuffer, uint32_t aLength) {
  if (result.IsOK()) {
    if (KyBuffer *kyBuffer = KyPy_BufferOfPayload(swig_obj[0], arg1)) KyPy_AttachedHold(kyBuffer, (PyObject *) array$argnum);
  }
}
// The memory given back, as long as the payload it held (never longer than that memory), on the
// array that was attached.
%typemap(out, noblock=1) uint8_t *Detach (PyObject *kyAttached = 0) {
  /* KyChunkData detach: a view of the memory given back */
  $result = KyPy_ViewOn(KyPy_ByteView($1, arg1->GetChunkDataPayloadLength()), kyAttached);
  Py_XDECREF(kyAttached);
  kyAttached = 0;
  if (!$result) SWIG_fail;
}
%include "ky/buffer/KyChunkData.h"
%clear (void *aBuffer, uint32_t aLength);
%typemap(argout) (void *aBuffer, uint32_t aLength);

// ----- KyRawData
%ignore KyRawData::SetPayloadLength;
%apply (void *KY_ATTACH, uint64_t KY_ATTACH_SIZE) { (void *aRawBuffer, uint64_t aLength) };
%typemap(argout, noblock=1) (void *aRawBuffer, uint64_t aLength) {
  if (result.IsOK()) {
    if (KyBuffer *kyBuffer = KyPy_BufferOfPayload(swig_obj[0], arg1)) KyPy_AttachedHold(kyBuffer, (PyObject *) array$argnum);
  }
}
%typemap(out, noblock=1) uint8_t *Detach (PyObject *kyAttached = 0) {
  /* KyRawData detach: a view of the memory given back, on the array that was attached */
  $result = KyPy_ViewOn(KyPy_ByteView($1, arg1->GetPayloadLength()), kyAttached);
  Py_XDECREF(kyAttached);
  kyAttached = 0;
  if (!$result) SWIG_fail;
}
%include "ky/buffer/KyRawData.h"
%typemap(out) uint8_t *Detach;
%clear (void *aRawBuffer, uint64_t aLength);
%typemap(argout) (void *aRawBuffer, uint64_t aLength);
