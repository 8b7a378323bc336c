// KyBuffer: acquisition memory and what was received into it. new_KyBuffer makes an owned buffer
// (destroyed with its Python object); buffers handed out by pipelines and images are borrowed and
// hold the object they came from (frame/ky_borrowed.i). Two objects over one native buffer
// compare equal and hash alike. Memory comes out as views (no copy) that hold the buffer; an
// attached array is used in place and held by the buffer until Detach, Free, Alloc, Reset,
// another Attach or the buffer's end. While views are alive or the buffer is queued, those
// calls raise BufferError.

%{
#include "ky/buffer/KyBuffer.h"
%}

%fragment("KyPy_BufferView", "header", fragment="KyPy_BufferArrays") %{
// A buffer's memory: shaped as an image where the buffer object is one, else one byte per
// element, never past the memory's bytes.
SWIGINTERN PyObject *KyPy_BufferView(KyBuffer *buffer, void *data, uint64_t memory)
{
    if (IKyImage *image = dynamic_cast<IKyImage *>(buffer))
        return KyPy_ImageView(image, data, memory);
    return KyPy_ByteView(data, memory);
}

// Identity of a buffer argument: 1 when equal, 0 when not, -1 when other is no buffer.
SWIGINTERN int KyPy_BufferEquals(KyBuffer *self, PyObject *other)
{
    void *ptr = 0;
    if (!SWIG_IsOK(SWIG_ConvertPtr(other, &ptr, SWIG_TypeQuery("KyBuffer *"), 0)))
        return -1;
    return static_cast<KyBuffer *>(ptr) == self;
}
%}

// A retrieved buffer stays its owner's.
KY_DELETES_ONLY_OWNED(KyBuffer)

// The receiver's side of a buffer is the SDK's own business.
%ignore KyBufferPacketStatistics;
%ignore ky::buffer::BufferHolder;
%ignore KyBuffer::kMainChunkID;
%ignore KyBuffer::BeginAcquisition;
%ignore KyBuffer::SetPayloadType;
%ignore KyBuffer::SetOperationResult;
%ignore KyBuffer::SetAcquiredSize;
%ignore KyBuffer::SetRequiredSize;
%ignore KyBuffer::SetExtendedID;
%ignore KyBuffer::SetHeaderValid;
%ignore KyBuffer::SetTrailerValid;
%ignore KyBuffer::SetLargeLeaderTrailerEnabled;
%ignore KyBuffer::SetPacketStatistics;
%ignore KyBuffer::GetPacketStatistics;
%ignore KyBuffer::AddMissingPacketIds;
%ignore KyBuffer::ClearMissingPacketIds;
%ignore KyBuffer::ParseChunks;
%ignore KyBuffer::SetHolder;
%ignore KyBuffer::GetHolder;
%ignore KyBuffer::MultiPartContainer;
%ignore KyBuffer::ShareMemory;
%ignore KyBuffer::AddressGroup;
%ignore KyBuffer::ForEachAddressGroup;

// Memory: a view of the whole memory (GetSize read after the address, the lock held), holding
// the buffer, or the attached array whose memory it is.
%typemap(out, noblock=1, fragment="KyPy_BufferView") uint8_t *GetDataPointer, const uint8_t *GetDataPointer {
  /* buffer memory: a view */
  $result = KyPy_BufferMemoryView(KyPy_BufferView(arg1, (void *) $1, arg1->GetSize()), arg1, swig_obj[0], KyPy_Identity(arg1));
  if (!$result) SWIG_fail;
}
%apply (void *KY_ATTACH, uint32_t KY_ATTACH_SIZE) { (void *aBuffer, uint32_t aSize) };
// Memory changes: refused while the memory is queued or viewed; an attached array is let go of
// once the buffer no longer uses it, and a new one held; arrays attached to parts go with the
// parts (a Reset), not with the buffer's memory, which those parts never were.
%define KY_BUFFER_MEMORY_CHANGE(Method, RESET)
%exception Method {
  if (!KyPy_MemoryMayChange(arg1, "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
  if (!arg1->IsAttached()) KyPy_AttachedRelease(arg1);
  KyPy_PartsRelease(arg1, RESET);
}
%enddef
KY_BUFFER_MEMORY_CHANGE(KyBuffer::Alloc, false)
KY_BUFFER_MEMORY_CHANGE(KyBuffer::Free, false)
KY_BUFFER_MEMORY_CHANGE(KyBuffer::Reset, true)
KY_BUFFER_MEMORY_CHANGE(KyBuffer::AllocChunk, false)
KY_BUFFER_MEMORY_CHANGE(KyBuffer::FreeChunk, false)
%typemap(argout, noblock=1) (void *aBuffer, uint32_t aSize) {
  if (result.IsOK()) KyPy_AttachedHold(arg1, (PyObject *) array$argnum);
}
%exception KyBuffer::Attach {
  if (!KyPy_MemoryMayChange(arg1, "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
}
// Detach: a view of the memory given back, as long as it was (read with the detach), on the
// array that was attached.
%exception KyBuffer::Detach {
  if (!KyPy_MemoryMayChange(arg1, "$symname")) SWIG_fail;
  kyAttached = KyPy_Attached(arg1);
  Py_XINCREF(kyAttached);
  KY_SDK_CALL(Py_XDECREF(kyAttached); SWIG_fail;)
  KyPy_AttachedRelease(arg1);
}
%feature("action") KyBuffer::Detach {
  detachedMemory = arg1->GetSize();
  result = arg1->Detach();
}
%typemap(out, noblock=1, fragment="KyPy_BufferView") uint8_t *Detach (uint64_t detachedMemory = 0, PyObject *kyAttached = 0) {
  /* buffer detach: a view of the memory given back */
  $result = KyPy_ViewOn(KyPy_BufferView(arg1, $1, detachedMemory), kyAttached);
  Py_XDECREF(kyAttached);
  kyAttached = 0;
  if (!$result) SWIG_fail;
}
// A buffer deleted by its Python object lets go of its attached array; its deletion keeps the
// interpreter lock, so that a queued buffer leaves its stream before any retrieve may take it.
// Views of its memory may outlive it (they share the blocks, not the buffer): they count no more,
// so that a buffer made at its address starts with none.
%exception KyBuffer::~KyBuffer {
  const void *kyOwner = KyPy_Identity(arg1);
  KY_SDK_CALL(SWIG_fail;)
  KyPy_OwnerEnded(kyOwner);
  KyPy_KeptOwnerGone(kyOwner);
}
%nothread KyBuffer::~KyBuffer;
%apply uint32_t &KY_OUT_ZERO { uint32_t &aCount, uint32_t &aFirst, uint32_t &aLast };

// Identity: the native address.
%nothread KyBuffer::__eq__;
%nothread KyBuffer::__hash__;
%feature("python:maybecall") KyBuffer::__eq__;
%extend KyBuffer {
  PyObject *__eq__(PyObject *other) {
    return KyPy_ComparisonResult(KyPy_BufferEquals($self, other));
  }
  long long __hash__() {
    return static_cast<long long>(reinterpret_cast<intptr_t>($self));
  }
}
// What a buffer hands out (its image, payloads, container) holds the buffer: a borrowed result
// (frame/ky_holds.i).
%include "ky/buffer/KyBuffer.h"
%typemap(out) uint8_t *GetDataPointer;
%typemap(out) const uint8_t *GetDataPointer;
%typemap(out) uint8_t *Detach;
%clear (void *aBuffer, uint32_t aSize);
%typemap(argout) (void *aBuffer, uint32_t aSize);
%clear uint32_t &aCount, uint32_t &aFirst, uint32_t &aLast;
%clear (const uint8_t *aData, uint32_t aLength);
%clear uint32_t &aID;
