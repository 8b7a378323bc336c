/*
 * Implements one part of a multi-part buffer and the image, JPEG and chunk views over it. A part's
 * memory is of one kind: none, an offset into the buffer's memory, an owned shared block, or an
 * attached pointer. Data resolves that memory to a pointer on every call. Every change of memory
 * first goes through SetNoMemory, and then the chunk view is parsed again. Effective sizes come
 * from the final height or final length and are clamped to the maximum size.
 */
#include "MultiPartSection.h"

#include <algorithm>
#include <mutex>

#include "MemoryBlock.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"

namespace ky::buffer {

// The final height and final length start at their maxima.
MultiPartSection::MultiPartSection(KyMultiPartContainer &aContainer,
                                   const KyMultiPartDescriptor &aDescription, uint32_t aSize)
    : mContainer(aContainer),
      mDescription(aDescription),
      mSize(aSize),
      mFinalHeight(aDescription.Height),
      mFinalLength(aSize),
      mImage(*this),
      mJPEG(*this),
      mChunks(*this)
{ }

// Frees the current memory before the new description replaces the maxima and resets the final
// sizes.
void MultiPartSection::Describe(const KyMultiPartDescriptor &aDescription, uint32_t aSize)
{
    SetNoMemory();
    mDescription = aDescription;
    mSize = aSize;
    mFinalHeight = aDescription.Height;
    mFinalLength = aSize;
}

std::shared_ptr<const void> MultiPartSection::ShareOwn(const void *aAddress, uint64_t aLength,
                                                       bool &aIn) const
{
    // With no memory or in-buffer memory, both mOwn and mAttached are null after SetNoMemory, so
    // the range is never reported as inside.
    aIn = WithinBlock(mMemory == Memory::Own ? mOwn.get() : mAttached, mSize, aAddress, aLength);
    return aIn && mMemory == Memory::Own ? mOwn : nullptr;
}

void MultiPartSection::GetAddresses(const void *aAddresses[kAddressCount]) const
{
    const void *addresses[kAddressCount] = {this, &mImage, &mJPEG, &mChunks};
    std::copy(addresses, addresses + kAddressCount, aAddresses);
}

bool MultiPartSection::IsImage() const { return KyMultiPartContainer::IsImageType(mDescription.DataType); }
bool MultiPartSection::IsJPEG() const { return KyMultiPartContainer::IsJPEGType(mDescription.DataType); }

// Returns 0 when the size does not fit 32 bits.
uint32_t MultiPartSection::ImageBytes(uint32_t aHeight) const
{
    uint32_t size = 0;
    return KyImage::ComputeImageSize(mDescription.PixelType,
                                     uint64_t(mDescription.Width) + mDescription.PaddingX, aHeight, size)
               ? size
               : 0;
}

// The result is clamped to the maximum; for example, a maximum of 1000 with 1200 bytes of image
// gives 1000.
uint32_t MultiPartSection::GetEffectiveSize() const
{
    const uint32_t size = IsImage() ? ImageBytes(mFinalHeight) : mFinalLength;
    return size <= mSize ? size : mSize;
}

uint8_t *MultiPartSection::Data() const
{
    switch (mMemory) {
    case Memory::None:
        return nullptr;
    case Memory::InBuffer: {
        // The offset is checked against the buffer's current size on every call, so a buffer that
        // has shrunk yields null instead of a pointer past its end.
        uint8_t *base = mContainer.BufferData();
        if (base == nullptr || mOffset > mContainer.BufferSize() || mContainer.BufferSize() - mOffset < mSize)
            return nullptr;
        return base + mOffset;
    }
    case Memory::Own:
        return mOwn.get();
    case Memory::Attached:
        return mAttached;
    }
    return nullptr;
}

void MultiPartSection::SetFinalHeight(uint32_t aHeight) { mFinalHeight = aHeight; }

// The chunks listed depend on the length, so a chunk-data part parses its memory again.
void MultiPartSection::SetFinalLength(uint32_t aLength)
{
    mFinalLength = aLength;
    if (IsChunkData())
        mChunks.Reparse();
}

// Own and attached memory change under the buffer's memory lock, which ShareMemory holds: a
// binding may ask on another thread (the memory of a part of a buffer given back to a pipeline).
// A part in the buffer's memory, as every received part, takes no lock.
void MultiPartSection::SetNoMemory()
{
    // The block is swapped into gone while the lock is held. Because gone is declared before the
    // lock, it is destroyed after the lock is released, so the block is freed outside the lock.
    if (mOwn || mAttached) {
        std::shared_ptr<uint8_t[]> gone;
        std::lock_guard<std::mutex> lock(mContainer.MemoryLock());
        mOwn.swap(gone);
        mAttached = nullptr;
    }
    mMemory = Memory::None;
    mOffset = 0;
    mChunks.Clear();
}

void MultiPartSection::SetInBuffer(uint64_t aOffset)
{
    SetNoMemory();
    mMemory = Memory::InBuffer;
    mOffset = aOffset;
    mChunks.Reparse();
}

KyResult MultiPartSection::SetOwn()
{
    SetNoMemory();
    // The block is allocated outside the lock, and only the pointer is swapped in while the lock
    // is held.
    std::shared_ptr<uint8_t[]> data = NewBlock(mSize);
    if (!data)
        return KyResult(KY_NOT_ENOUGH_MEMORY, "[IKyMultiPartContainerWriter::AllocPart] cannot allocate " +
                                                  std::to_string(mSize) + " bytes");
    {
        std::lock_guard<std::mutex> lock(mContainer.MemoryLock());
        mOwn = std::move(data);
        mMemory = Memory::Own;
    }
    mChunks.Reparse();
    return KyResult();
}

void MultiPartSection::SetAttached(uint8_t *aData)
{
    SetNoMemory();
    std::lock_guard<std::mutex> lock(mContainer.MemoryLock());
    mAttached = aData;
    mMemory = Memory::Attached;
    mChunks.Reparse();
}

// ---- image view ----

const uint8_t *SectionImage::GetDataPointer() const { return mSection.Data(); }
uint8_t *SectionImage::GetDataPointer() { return mSection.Data(); }
uint32_t SectionImage::GetImageSize() const { return mSection.GetEffectiveSize(); }
uint32_t SectionImage::GetWidth() const { return mSection.Description().Width; }
uint32_t SectionImage::GetHeight() const { return mSection.FinalHeight(); }
KyPixelType SectionImage::GetPixelType() const { return mSection.Description().PixelType; }
uint32_t SectionImage::GetBitsPerPixel() const
{
    return KyImage::GetPixelSize(mSection.Description().PixelType);
}
uint32_t SectionImage::GetOffsetX() const { return mSection.Description().OffsetX; }
uint32_t SectionImage::GetOffsetY() const { return mSection.Description().OffsetY; }
uint16_t SectionImage::GetPaddingX() const { return mSection.Description().PaddingX; }
uint64_t SectionImage::GetBlockID() const { return mSection.Container().GetBuffer().GetBlockID(); }
uint64_t SectionImage::GetTimestamp() const { return mSection.Container().GetBuffer().GetTimestamp(); }
uint64_t SectionImage::GetReceptionTime() const
{
    return mSection.Container().GetBuffer().GetReceptionTime();
}

// ---- JPEG view ----

const uint8_t *SectionJPEG::GetDataPointer() const { return mSection.Data(); }
uint8_t *SectionJPEG::GetDataPointer() { return mSection.Data(); }
uint8_t SectionJPEG::GetFlag() const { return mSection.Description().JPEGFlag; }
uint64_t SectionJPEG::GetTimestampTickFrequency() const
{
    return mSection.Description().TimestampTickFrequency;
}
uint32_t SectionJPEG::GetDataFormat() const { return mSection.Description().DataFormat; }
uint64_t SectionJPEG::GetDataSize() const { return mSection.GetEffectiveSize(); }

// ---- chunk view ----

void SectionChunks::Clear()
{
    mStore.Clear();
    mBuilt = false;
}

// Only a chunk-data part that has memory is parsed, over its effective size.
void SectionChunks::Reparse()
{
    Clear();
    if (!mSection.IsChunkData())
        return;
    const uint8_t *data = mSection.Data();
    if (data != nullptr)
        (void)mStore.Parse(data, mSection.GetEffectiveSize(), false);  // a malformed part lists no chunks
}

void SectionChunks::ResetChunks() { Clear(); }

KyResult SectionChunks::AddChunk(uint32_t aID, const uint8_t *aData, uint32_t aLength)
{
    uint8_t *area = mSection.Data();
    if (area == nullptr)
        return KyResult(KY_BUFFER_TOO_SMALL, "[IKyChunkData::AddChunk] the chunk-data part has no memory");
    // The first AddChunk after a parse or a clear drops the parsed list and starts building from
    // the start of the area.
    if (!mBuilt) {
        mStore.Clear();
        mBuilt = true;
    }
    // Chunks may fill the part's whole maximum size. On success, the part's built length becomes
    // the bytes used so far.
    KyResult result = mStore.Append(area, mSection.GetSize(), 0, 0, aID, aData, aLength);
    if (result.IsOK())
        mSection.SetBuiltLength(mStore.Used());
    return result;
}

void SectionChunks::SetChunkLayoutID(uint32_t aChunkLayoutID)
{
    mSection.Description().ChunkLayoutID = aChunkLayoutID;
}
bool SectionChunks::HasChunks() const { return mStore.Count() > 0; }
uint32_t SectionChunks::GetChunkCount() { return mStore.Count(); }

KyResult SectionChunks::GetChunkIDByIndex(uint32_t aIndex, uint32_t &aID)
{
    const ChunkStore::Entry *e = mStore.ByIndex(aIndex);
    if (e == nullptr)
        return KyResult(KY_NOT_FOUND, "[IKyChunkData::GetChunkIDByIndex] no chunk " + std::to_string(aIndex));
    aID = e->id;
    return KyResult();
}

uint32_t SectionChunks::GetChunkSizeByIndex(uint32_t aIndex)
{
    const ChunkStore::Entry *e = mStore.ByIndex(aIndex);
    return e ? e->length : 0;
}
uint32_t SectionChunks::GetChunkSizeByID(uint32_t aID)
{
    const ChunkStore::Entry *e = mStore.ByID(aID);
    return e ? e->length : 0;
}
const uint8_t *SectionChunks::GetChunkRawDataByIndex(uint32_t aIndex)
{
    const ChunkStore::Entry *e = mStore.ByIndex(aIndex);
    return e ? e->data : nullptr;
}
const uint8_t *SectionChunks::GetChunkRawDataByID(uint32_t aID)
{
    const ChunkStore::Entry *e = mStore.ByID(aID);
    return e ? e->data : nullptr;
}
uint32_t SectionChunks::GetChunkLayoutID() { return mSection.Description().ChunkLayoutID; }
uint32_t SectionChunks::GetChunkDataSize() const
{
    // A list built with AddChunk reports the bytes it used, and a parsed list reports the part's
    // effective size.
    return mBuilt ? mStore.Used() : mSection.GetEffectiveSize();
}
uint32_t SectionChunks::GetChunkDataCapacity() const
{
    // A part without memory has no capacity.
    return mSection.Data() != nullptr ? mStore.Remaining(mSection.GetSize()) : 0;
}

}  // namespace ky::buffer
