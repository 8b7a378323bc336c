// Multi-part payloads: the container of a buffer (KyBuffer_GetMultiPartContainer), which is
// both the reader of its parts and their writer, one section per part, and the JPEG view of a
// JPEG part. Every object is borrowed and holds its owner: the buffer owns its container, the
// container its sections, a section its image, JPEG and chunk views; all stay valid while the
// buffer lives (section i is part i whatever the parts become, and describes no part past the
// part count). Arrays handed out are views of the part's memory that count as views of the
// buffer (sharing the block of the buffer's memory, or of the part's own, that they are on), or
// views on the array attached to the part; a part with a size but no memory gives an empty array.
// An attached array (C-contiguous writeable uint8) is held by the buffer while a part uses it:
// until the part is replaced, the parts are reset (the writer's or the buffer's Reset) or the
// buffer's end. While views of the buffer's memory are alive or it is queued, AllocAllParts raises
// BufferError like the buffer's own Alloc, and so do AttachPart, AllocPart and Reset while a part
// has memory of its own (AllocPart), which they free.

%{
#include "ky/buffer/IKyImageJPEG.h"
#include "ky/buffer/IKyMultiPartContainer.h"
#include "ky/buffer/IKyMultiPartContainerReader.h"
#include "ky/buffer/IKyMultiPartContainerWriter.h"
#include "ky/buffer/IKyMultiPartSection.h"
%}

class IKyMultiPartSection;

// Python never owns these objects: deleting one leaves it to its owner.
KY_DELETES_ONLY_OWNED(IKyMultiPartContainerReader)
KY_DELETES_ONLY_OWNED(IKyMultiPartContainerWriter)
KY_DELETES_ONLY_OWNED(IKyMultiPartContainer)
KY_DELETES_ONLY_OWNED(IKyImageJPEG)
KY_DELETES_ONLY_OWNED(IKyMultiPartSection)

// What a container or a section hands out holds it: a borrowed result (frame/ky_holds.i).

// ----- IKyMultiPartContainerReader: both GetPart forms reach the non-const accessor.
%ignore IKyMultiPartContainerReader::HasChunkPart;
%ignore IKyMultiPartContainerReader::GetTotalEffectiveSize;
%feature("action") IKyMultiPartContainerReader::GetPart(uint32_t) const
  "result = (IKyMultiPartSection *) const_cast<IKyMultiPartContainerReader *>(arg1)->GetPart(arg2);"
%include "ky/buffer/IKyMultiPartContainerReader.h"

// ----- IKyMultiPartContainerWriter
// AttachPart: a one-dimensional uint8 array of any length, used in place (an array numpy would
// have to convert is refused with TypeError, as every attachment of the module); its element
// count crosses as a signed 32-bit number, so an array of 2^31 bytes or more raises
// OverflowError and nothing is attached.
%typemap(in, noblock=1) (uint8_t *aBuffer, uint64_t aLength) (PyArrayObject *array = NULL) {
  /* multi-part attach: the caller's array, in place */
  array = KyPy_AttachArray($input, 1, 1, NULL);
  if (!array) SWIG_fail;
  if ((uint64_t) array_size(array, 0) > (uint64_t) INT32_MAX) {
    %argument_fail(SWIG_OverflowError, "int32_t", $symname, $argnum);
  }
  $1 = (uint8_t *) array_data(array);
  $2 = (uint64_t) (int32_t) array_size(array, 0);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, fragment="NumPy_Fragments")
  (uint8_t *aBuffer, uint64_t aLength) "$1 = is_array($input) || PySequence_Check($input);"
%typemap(argout, noblock=1) (uint8_t *aBuffer, uint64_t aLength) {
  if (result.IsOK()) KyPy_PartHold(KyPy_BufferHolding(swig_obj[0]), (PyObject *) array$argnum, array_data(array$argnum));
}
// Memory changes of the parts are the buffer's: refused while its memory is queued or viewed; an
// attached array no part uses any more is let go of.
%define KY_PARTS_MEMORY_CHANGE(Method, ALWAYS)
%exception Method {
  KyBuffer *kyBuffer = KyPy_BufferHolding(swig_obj[0]);
  if ((ALWAYS || KyPy_PartsOwnMemory(kyBuffer)) && !KyPy_MemoryMayChange(kyBuffer, "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
  if (kyBuffer) KyPy_PartsRelease(kyBuffer, false);
}
%enddef
KY_PARTS_MEMORY_CHANGE(IKyMultiPartContainerWriter::AttachPart, false)
KY_PARTS_MEMORY_CHANGE(IKyMultiPartContainerWriter::AllocPart, false)
KY_PARTS_MEMORY_CHANGE(IKyMultiPartContainerWriter::AllocAllParts, true)
KY_PARTS_MEMORY_CHANGE(IKyMultiPartContainerWriter::Reset, false)
%include "ky/buffer/IKyMultiPartContainerWriter.h"
%clear (uint8_t *aBuffer, uint64_t aLength);
%typemap(argout) (uint8_t *aBuffer, uint64_t aLength);

// ----- IKyMultiPartContainer
%include "ky/buffer/IKyMultiPartContainer.h"

// ----- IKyImageJPEG: both GetDataPointer forms call the non-const accessor (the lock released),
// then GetDataSize with the lock held.
%feature("action") IKyImageJPEG::GetDataPointer() const
  "result = (uint8_t *) const_cast<IKyImageJPEG *>(arg1)->GetDataPointer();"
%typemap(out, noblock=1) uint8_t *GetDataPointer, const uint8_t *GetDataPointer {
  /* JPEG data: a view of GetDataSize bytes */
  $result = KyPy_PartMemoryView(KyPy_ByteView((const void *) $1, $1 ? arg1->GetDataSize() : 0), swig_obj[0], $1, KyPy_Identity(arg1));
  if (!$result) SWIG_fail;
}
%include "ky/buffer/IKyImageJPEG.h"
%typemap(out) uint8_t *GetDataPointer;
%typemap(out) const uint8_t *GetDataPointer;

// ----- IKyMultiPartSection: the same for its data, GetEffectiveSize bytes; the three kind
// questions are the SDK's own business.
%ignore IKyMultiPartSection::IsImage;
%ignore IKyMultiPartSection::IsJPEG;
%ignore IKyMultiPartSection::IsChunkData;
%feature("action") IKyMultiPartSection::GetDataPointer() const
  "result = (uint8_t *) const_cast<IKyMultiPartSection *>(arg1)->GetDataPointer();"
%typemap(out, noblock=1) uint8_t *GetDataPointer, const uint8_t *GetDataPointer {
  /* section data: a view of GetEffectiveSize bytes */
  $result = KyPy_PartMemoryView(KyPy_ByteView((const void *) $1, $1 ? arg1->GetEffectiveSize() : 0), swig_obj[0], $1, KyPy_Identity(arg1));
  if (!$result) SWIG_fail;
}
%include "ky/buffer/IKyMultiPartSection.h"
%typemap(out) uint8_t *GetDataPointer;
%typemap(out) const uint8_t *GetDataPointer;
