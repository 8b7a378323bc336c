// Images: the image interface (IKyImage) and the image of a buffer (KyImage). Both come borrowed
// (a buffer's image belongs to its buffer and holds it; deleting the Python object never destroys
// it). Pixels come out as views shaped by the pixel type (ky_buffer_arrays.i) that hold the
// image; an attached array is used in place, held by the buffer until Detach, Free, Alloc or the
// buffer's end, and must hold what the image needs.

%{
#include "ky/buffer/IKyImage.h"
#include "ky/buffer/KyImage.h"
%}

// Python never owns an image: deleting one leaves it to its buffer.
KY_DELETES_ONLY_OWNED(IKyImage)
KY_DELETES_ONLY_OWNED(KyImage)

%header %{
// The buffer an image's memory belongs to (null: an image of no buffer).
SWIGINTERN KyBuffer *KyPy_BufferOfImage(IKyImage *image)
{
    KyImage *own = dynamic_cast<KyImage *>(image);
    return own ? own->GetBuffer() : nullptr;
}

// What a view of the image's memory counts against: its buffer, else the image.
SWIGINTERN const void *KyPy_ImageMemoryOwner(IKyImage *image)
{
    KyBuffer *buffer = KyPy_BufferOfImage(image);
    return buffer ? KyPy_Identity(buffer) : KyPy_Identity(image);
}
%}

// ----- IKyImage
// Pixels: a view that holds the image (which holds its buffer), or the attached array.
%typemap(out, noblock=1) uint8_t *GetDataPointer, const uint8_t *GetDataPointer {
  /* image pixels: a view by the image shape rule */
  if (KyPy_BufferOfImage(arg1))
    $result = KyPy_BufferMemoryView(KyPy_ImageView(arg1, (void *) $1, KyPy_ImageMemory(arg1)), KyPy_BufferOfImage(arg1),
                                    swig_obj[0], KyPy_ImageMemoryOwner(arg1));
  else  /* the image of a part */
    $result = KyPy_PartMemoryView(KyPy_ImageView(arg1, (void *) $1, KyPy_ImageMemory(arg1)), swig_obj[0], $1, KyPy_Identity(arg1));
  if (!$result) SWIG_fail;
}
%include "ky/buffer/IKyImage.h"
%typemap(out) uint8_t *GetDataPointer;
%typemap(out) const uint8_t *GetDataPointer;

// ----- KyImage: the IKyImage operations are reached through IKyImage_ (a KyImage converts to
// it); the receiver's setters and the size helpers are the SDK's own business.
%ignore KyImage::GetDataPointer;
%ignore KyImage::GetImageSize;
%ignore KyImage::GetWidth;
%ignore KyImage::GetHeight;
%ignore KyImage::GetPixelType;
%ignore KyImage::GetBitsPerPixel;
%ignore KyImage::GetOffsetX;
%ignore KyImage::GetOffsetY;
%ignore KyImage::GetPaddingX;
%ignore KyImage::GetPaddingY;
%ignore KyImage::GetBlockID;
%ignore KyImage::GetTimestamp;
%ignore KyImage::GetReceptionTime;
%ignore KyImage::ComputeImageSize;
%ignore KyImage::AttachSized;
%ignore KyImage::SetGeometry;
%ignore KyImage::SetPartialLineMissing;
%ignore KyImage::SetInterlaced;
%ignore KyImage::SetImageDropped;
%ignore KyImage::SetDataOverrun;
%ignore KyImage::GetMissingLine;

// Attach: ONE Python argument, a 2-D (height, width) or 3-D (height, width, bytes) array, for
// the address, width and height. The SDK is asked through AttachSized with the array's size, so
// an array smaller than the image (and its chunk room) is refused (KY_BUFFER_TOO_SMALL) and
// nothing is attached.
%typemap(in, noblock=1) (void *aBuffer, uint32_t aWidth, uint32_t aHeight) (PyArrayObject *pixels = NULL, uint64_t memory = 0) {
  /* image attach: the caller's 2-D or 3-D array, in place */
  pixels = KyPy_AttachArray($input, 2, 3, "in method '$symname', argument 1 of type array");
  if (!pixels) SWIG_fail;
  if ((uint64_t) array_size(pixels, 0) > UINT32_MAX || (uint64_t) array_size(pixels, 1) > UINT32_MAX) {
    %argument_fail(SWIG_OverflowError, "uint32_t", $symname, $argnum);
  }
  $1 = array_data(pixels);
  $2 = (uint32_t) array_size(pixels, 1);
  $3 = (uint32_t) array_size(pixels, 0);
  memory = (uint64_t) PyArray_NBYTES(pixels);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER, fragment="NumPy_Fragments")
  (void *aBuffer, uint32_t aWidth, uint32_t aHeight) "$1 = is_array($input) || PySequence_Check($input);"
%feature("action") KyImage::Attach(void *, uint32_t, uint32_t, KyPixelType)
  "result = arg1->AttachSized(arg2, memory2, arg3, arg4, arg5);"
%feature("action") KyImage::Attach(void *, uint32_t, uint32_t, KyPixelType, uint16_t)
  "result = arg1->AttachSized(arg2, memory2, arg3, arg4, arg5, arg6);"
%feature("action") KyImage::Attach(void *, uint32_t, uint32_t, KyPixelType, uint16_t, uint16_t)
  "result = arg1->AttachSized(arg2, memory2, arg3, arg4, arg5, arg6, arg7);"
%feature("action") KyImage::Attach(void *, uint32_t, uint32_t, KyPixelType, uint16_t, uint16_t, uint32_t)
  "result = arg1->AttachSized(arg2, memory2, arg3, arg4, arg5, arg6, arg7, arg8);"

// Memory changes go through the buffer's rules (ky_buffer.i): refused while the memory is queued
// or viewed; an attached array is held by the buffer until it no longer uses it.
%define KY_IMAGE_MEMORY_CHANGE(Method)
%exception Method {
  if (!KyPy_MemoryMayChange(arg1->GetBuffer(), "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
  if (!arg1->GetBuffer()->IsAttached()) KyPy_AttachedRelease(arg1->GetBuffer());
}
%enddef
KY_IMAGE_MEMORY_CHANGE(KyImage::Alloc)
KY_IMAGE_MEMORY_CHANGE(KyImage::Free)
%exception KyImage::Attach {
  if (!KyPy_MemoryMayChange(arg1->GetBuffer(), "$symname")) SWIG_fail;
  KY_SDK_CALL(SWIG_fail;)
}
%typemap(argout, noblock=1) (void *aBuffer, uint32_t aWidth, uint32_t aHeight) {
  if (result.IsOK()) KyPy_AttachedHold(arg1->GetBuffer(), (PyObject *) pixels$argnum);
}

// Detach: the memory given back, shaped as the image that it held, never past the memory the
// buffer had before (read with the detach, the lock released), on the array that was attached.
%exception KyImage::Detach {
  if (!KyPy_MemoryMayChange(arg1->GetBuffer(), "$symname")) SWIG_fail;
  kyAttached = KyPy_Attached(arg1->GetBuffer());
  Py_XINCREF(kyAttached);
  KY_SDK_CALL(Py_XDECREF(kyAttached); SWIG_fail;)
  KyPy_AttachedRelease(arg1->GetBuffer());
}
%feature("action") KyImage::Detach {
  KyBuffer *owner = arg1->GetBuffer();
  detachedMemory = owner ? owner->GetSize() : 0;
  result = arg1->Detach();
}
%typemap(out, noblock=1) uint8_t *Detach (uint64_t detachedMemory = 0, PyObject *kyAttached = 0) {
  /* image detach: a view by the image shape rule */
  $result = KyPy_ViewOn(KyPy_ImageView(arg1, $1, detachedMemory), kyAttached);
  Py_XDECREF(kyAttached);
  kyAttached = 0;
  if (!$result) SWIG_fail;
}
// The buffer of an image holds the image (and so the buffer's own object): a borrowed result
// (frame/ky_holds.i).
%include "ky/buffer/KyImage.h"
%typemap(out) uint8_t *Detach;
%clear (void *aBuffer, uint32_t aWidth, uint32_t aHeight);
%typemap(argout) (void *aBuffer, uint32_t aWidth, uint32_t aHeight);
