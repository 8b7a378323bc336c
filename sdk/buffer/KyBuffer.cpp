/*
 * Holds one block of payload memory, owned through a shared block or attached by the caller, plus
 * an optional chunk area, and offers it through views (image, raw data, chunk data, multi-part,
 * compressed, H.264) of which only the one matching the payload type is handed out. Alloc, Free,
 * Attach and Detach all change memory through SetMemory, which swaps it under mMemoryLock and then
 * refits the views and drops parsed chunks. ShareMemory takes the same lock to hand out the owner
 * of an address range. BeginAcquisition and Reset clear what one received block left behind, and a
 * process-wide lock orders a buffer's destruction against its holder letting go.
 */
#include "ky/buffer/KyBuffer.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <string>

#include "ChunkStore.h"
#include "MemoryBlock.h"

// Each view gets the buffer itself and reads its memory and sizes through it; the chunk store is
// made here because the other methods use mChunks without a null check.
KyBuffer::KyBuffer(KyPayloadType aPayloadType)
    : mPayloadType(aPayloadType),
      mChunks(new ky::buffer::ChunkStore),
      mImage(*this),
      mRawData(*this),
      mChunkData(*this),
      mMultiPart(*this),
      mCompressed(*this),
      mH264(*this)
{ }

namespace ky::buffer {
namespace {

// Held while a destroyed buffer calls its holder, and while a holder lets go of its buffers.
std::mutex &HolderLock()
{
    // A function-local static: one mutex for every buffer and holder, built on first use.
    static std::mutex lock;
    return lock;
}

}  // namespace

// Running release under the lock means a buffer destroyed on another thread calls ForgetBuffer
// either before release starts or after it ends, never during it.
void BufferHolder::LetGo(const std::function<void()> &release)
{
    std::lock_guard<std::mutex> lock(HolderLock());
    release();
}

}  // namespace ky::buffer

KyBuffer::~KyBuffer()
{
    // The unlocked load lets buffers without a holder skip the lock; the holder is loaded again
    // under it because it may have let go in between.
    if (mHolder.load() != nullptr) {
        std::lock_guard<std::mutex> lock(ky::buffer::HolderLock());
        if (ky::buffer::BufferHolder *holder = mHolder.load())
            holder->ForgetBuffer(this);
    }
}

// Each getter returns null unless the payload type matches, so a caller learns the type from the
// pointer.
KyImage *KyBuffer::GetImage() { return mPayloadType == KyPayloadTypeImage ? &mImage : nullptr; }
const KyImage *KyBuffer::GetImage() const { return mPayloadType == KyPayloadTypeImage ? &mImage : nullptr; }
KyRawData *KyBuffer::GetRawData() { return mPayloadType == KyPayloadTypeRawData ? &mRawData : nullptr; }
const KyRawData *KyBuffer::GetRawData() const
{
    return mPayloadType == KyPayloadTypeRawData ? &mRawData : nullptr;
}
KyChunkData *KyBuffer::GetChunkData()
{
    return mPayloadType == KyPayloadTypeChunkData ? &mChunkData : nullptr;
}
const KyChunkData *KyBuffer::GetChunkData() const
{
    return mPayloadType == KyPayloadTypeChunkData ? &mChunkData : nullptr;
}

KyTesmarCompressed *KyBuffer::GetTesmarCompressed()
{
    return mPayloadType == KyPayloadTypeTesmarCompressed ? &mCompressed : nullptr;
}
const KyTesmarCompressed *KyBuffer::GetTesmarCompressed() const
{
    return mPayloadType == KyPayloadTypeTesmarCompressed ? &mCompressed : nullptr;
}
IKyH264AccessUnit *KyBuffer::GetH264AccessUnit()
{
    return mPayloadType == KyPayloadTypeH264 ? &mH264 : nullptr;
}
const IKyH264AccessUnit *KyBuffer::GetH264AccessUnit() const
{
    return mPayloadType == KyPayloadTypeH264 ? &mH264 : nullptr;
}

// The access unit is the bytes received into the buffer.
const uint8_t *KyBuffer::H264View::GetDataPointer() const { return mBuffer.GetDataPointer(); }
uint8_t *KyBuffer::H264View::GetDataPointer() { return mBuffer.GetDataPointer(); }
// Only the acquired size counts, so the access unit is empty until bytes have been received.
uint64_t KyBuffer::H264View::GetDataSize() const { return mBuffer.GetAcquiredSize(); }
uint64_t KyBuffer::H264View::GetTimestamp() const { return mBuffer.GetTimestamp(); }

// What a filter or a stream placed in the buffer; memory a program filled itself counts whole.
KyTesmarCompressed::~KyTesmarCompressed() = default;
const uint8_t *KyTesmarCompressed::GetDataPointer() const { return mBuffer.GetDataPointer(); }
uint8_t *KyTesmarCompressed::GetDataPointer() { return mBuffer.GetDataPointer(); }
uint64_t KyTesmarCompressed::GetDataSize() const
{
    // For example, 0 bytes acquired into 4096 bytes of memory reports 4096.
    return mBuffer.GetAcquiredSize() > 0 ? mBuffer.GetAcquiredSize() : mBuffer.GetSize();
}

IKyMultiPartContainer *KyBuffer::GetMultiPartContainer()
{
    return mPayloadType == KyPayloadTypeMultiPart ? &mMultiPart : nullptr;
}
const IKyMultiPartContainer *KyBuffer::GetMultiPartContainer() const
{
    return mPayloadType == KyPayloadTypeMultiPart ? &mMultiPart : nullptr;
}

// The main payload's size by type, kept within 32 bits; chunk data, compressed and H.264 buffers
// report 0 here.
uint32_t KyBuffer::MainPartSize() const
{
    switch (mPayloadType) {
    case KyPayloadTypeImage:
        return mImage.GetImageSize();
    case KyPayloadTypeMultiPart: {
        const uint64_t total = mMultiPart.GetTotalEffectiveSize();
        return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
    }
    case KyPayloadTypeRawData:
        // A raw payload length larger than the memory is reported as the memory's size.
        return mRawData.GetPayloadLength() <= mSize ? static_cast<uint32_t>(mRawData.GetPayloadLength())
                                                    : mSize;
    default:
        return 0;
    }
}

uint32_t KyBuffer::GetPayloadSize() const
{
    // A size set by reception wins; otherwise the main part plus the chunk bytes in use, clamped
    // to UINT32_MAX.
    if (mAcquiredSize > 0)
        return mAcquiredSize;
    const uint64_t total = uint64_t(MainPartSize()) + mChunks->Used();
    return total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total);
}

void KyBuffer::SetMemory(uint8_t *aData, uint32_t aSize, std::shared_ptr<uint8_t[]> aBlock)
{
    // Handing back the start of the current block keeps that block as the owner, even when aBlock
    // is null as from Attach.
    if (mBlock && mBlock.get() == aData)
        aBlock = mBlock;  // the buffer's own memory given back to it stays its own
    if (!aData)
        aBlock = nullptr;
    {
        std::lock_guard<std::mutex> lock(mMemoryLock);
        // After the swap aBlock holds the old block, which is released when the function returns,
        // outside the lock.
        mBlock.swap(aBlock);  // the block replaced goes below, after the lock
        mData = aData;
        mSize = aData ? aSize : 0;
    }
    // Parsed chunks would still point into the old memory.
    mChunks->Clear();
    // For example, 1000 bytes acquired with new memory of 512 bytes resets the acquired size to 0.
    if (mAcquiredSize > mSize)
        mAcquiredSize = 0;
    mImage.FitTo(mData, mSize);
    mMultiPart.BufferMemoryChanged();
    // Nor may a raw payload claim more bytes than the memory has.
    if (mData != nullptr && mRawData.mPayloadLength > mSize)
        mRawData.mPayloadLength = mSize;
}

// Zero bytes are refused; when allocation fails the old memory is freed as well, leaving the
// buffer with none.
KyResult KyBuffer::Alloc(uint32_t aSize)
{
    if (aSize == 0)
        return KyResult(KY_INVALID_PARAMETER, "[KyBuffer::Alloc] a buffer needs at least one byte");
    std::shared_ptr<uint8_t[]> block = ky::buffer::NewBlock(aSize);
    if (!block) {
        SetMemory(nullptr, 0, nullptr);
        return KyResult(KY_NOT_ENOUGH_MEMORY,
                        "cannot allocate a buffer of " + std::to_string(aSize) + " bytes");
    }
    uint8_t *data = block.get();
    SetMemory(data, aSize, std::move(block));
    return KyResult();
}

KyResult KyBuffer::AllocChunk(uint32_t aSize)
{
    if (aSize == 0)
        return KyResult(KY_INVALID_PARAMETER, "[KyBuffer::AllocChunk] a chunk area needs at least one byte");
    std::shared_ptr<uint8_t[]> area = ky::buffer::NewBlock(aSize);
    if (!area)
        return KyResult(KY_NOT_ENOUGH_MEMORY,
                        "cannot allocate a chunk area of " + std::to_string(aSize) + " bytes");
    // The lock guard is declared after area, so the replaced chunk area is freed after the unlock;
    // a failed allocation leaves the old area in place.
    std::lock_guard<std::mutex> lock(mMemoryLock);
    mChunkArea.swap(area);
    mChunkAreaSize = aSize;
    mChunks->Clear();
    return KyResult();
}

void KyBuffer::Free() { SetMemory(nullptr, 0, nullptr); }

void KyBuffer::FreeChunk()
{
    // Declared before the lock so the old area is released after the unlock.
    std::shared_ptr<uint8_t[]> gone;
    std::lock_guard<std::mutex> lock(mMemoryLock);
    mChunkArea.swap(gone);
    mChunkAreaSize = 0;
    mChunks->Clear();
}

KyResult KyBuffer::Attach(void *aBuffer, uint32_t aSize)
{
    if (aBuffer == nullptr || aSize == 0)
        return KyResult(KY_INVALID_PARAMETER, "[KyBuffer::Attach] no memory given");
    // No block is passed, so the buffer does not own the caller's memory.
    SetMemory(static_cast<uint8_t *>(aBuffer), aSize, nullptr);
    return KyResult();
}

uint8_t *KyBuffer::Detach()
{
    // When IsAttached is false nothing changes and null comes back.
    if (!IsAttached())
        return nullptr;
    uint8_t *data = mData;
    SetMemory(nullptr, 0, nullptr);
    return data;
}

std::shared_ptr<const void> KyBuffer::ShareMemory(const void *aAddress, uint64_t aLength, bool &aMoved) const
{
    std::lock_guard<std::mutex> lock(mMemoryLock);
    aMoved = false;
    // The main memory is tried first, then the chunk area, then the multi-part container's own
    // parts.
    if (ky::buffer::WithinBlock(mData, mSize, aAddress, aLength))
        return mBlock;  // null for attached memory
    if (ky::buffer::WithinBlock(mChunkArea.get(), mChunkAreaSize, aAddress, aLength))
        return mChunkArea;
    bool inPart = false;
    std::shared_ptr<const void> part = mMultiPart.ShareOwn(aAddress, aLength, inPart);
    // aMoved is set whenever ShareOwn reports the range outside its parts.
    aMoved = !inPart;
    return part;
}

void KyBuffer::ForEachAddressGroup(const AddressGroup &aGroup) const
{
    // The buffer and all of its views form one group, followed by the multi-part container's own
    // groups.
    const void *addresses[] = {this, &mImage, &mRawData, &mChunkData, &mMultiPart, &mCompressed, &mH264};
    aGroup(addresses, std::size(addresses));
    mMultiPart.ForEachAddressGroup(aGroup);
}

// Clears only what one received block left: memory, payload type, IDs, times and geometry stay.
void KyBuffer::ClearAcquisitionState()
{
    mOperationResult = KyResult();
    mAcquiredSize = 0;
    mRequiredSize = 0;
    mExtendedID = false;
    mHeaderValid = false;
    mTrailerValid = false;
    mLargeLeaderTrailer = false;
    mStatistics = KyBufferPacketStatistics();
    mMissingPackets.clear();
    mChunks->Clear();
    mImage.ClearStatus();
}

void KyBuffer::BeginAcquisition()
{
    ClearAcquisitionState();
    mMultiPart.Reset();  // the parts of the next block replace those of the last
}

KyResult KyBuffer::Reset(KyPayloadType aPayloadType)
{
    Free();
    FreeChunk();
    ClearAcquisitionState();
    // Both memories are freed and every field set back, leaving the buffer as if built with the
    // new payload type.
    mPayloadType = aPayloadType;
    mChunkLayoutID = 0;
    mBlockID = mTimestamp = mReceptionTime = mDuration = 0;
    mImage.SetGeometryUnchecked(KyPixelUndefined, 0, 0, 0, 0, 0, 0, 0);
    mRawData.mPayloadLength = 0;
    mChunkData.mPayloadLength = 0;
    mChunkData.mPayloadLengthSet = false;
    mMultiPart.Reset();
    return KyResult();
}

KyResult KyBuffer::SetTimestamp(uint64_t aTimestamp)
{
    mTimestamp = aTimestamp;
    return KyResult();
}

KyResult KyBuffer::SetDuration(uint64_t aDuration)
{
    mDuration = aDuration;
    return KyResult();
}

KyResult KyBuffer::SetBlockID(uint64_t aBlockID)
{
    mBlockID = aBlockID;
    return KyResult();
}

KyResult KyBuffer::SetReceptionTime(uint64_t aReceptionTime)
{
    mReceptionTime = aReceptionTime;
    return KyResult();
}

void KyBuffer::SetPayloadType(KyPayloadType aPayloadType)
{
    mPayloadType = aPayloadType;
    // Chunks are cleared because how they are parsed depends on the payload type (see
    // ParseChunks).
    mChunks->Clear();
}

KyResult KyBuffer::SetAcquiredSize(uint32_t aSize)
{
    // The acquired size may equal the memory's size but not exceed it.
    if (aSize > mSize)
        return KyResult(KY_INVALID_PARAMETER, "[KyBuffer::SetAcquiredSize] " + std::to_string(aSize) +
                                                  " bytes exceed the buffer's " + std::to_string(mSize));
    mAcquiredSize = aSize;
    return KyResult();
}

void KyBuffer::AddMissingPacketIds(uint32_t aFirst, uint32_t aLast)
{
    // Ranges are stored as given, with no merging or ordering.
    mMissingPackets.emplace_back(aFirst, aLast);
}

KyResult KyBuffer::GetMissingPacketIdsCount(uint32_t &aCount) const
{
    aCount = static_cast<uint32_t>(mMissingPackets.size());
    return KyResult();
}

KyResult KyBuffer::GetMissingPacketIds(uint32_t aIndex, uint32_t &aFirst, uint32_t &aLast) const
{
    if (aIndex >= mMissingPackets.size())
        return KyResult(KY_NOT_FOUND, "[KyBuffer::GetMissingPacketIds] no group " + std::to_string(aIndex) +
                                          " of " + std::to_string(mMissingPackets.size()));
    aFirst = mMissingPackets[aIndex].first;
    aLast = mMissingPackets[aIndex].second;
    return KyResult();
}

KyResult KyBuffer::ParseChunks()
{
    // For image and raw data the main payload comes before the chunks in the received bytes.
    const bool mainFirst = mPayloadType == KyPayloadTypeImage || mPayloadType == KyPayloadTypeRawData;
    return mChunks->Parse(mData, mAcquiredSize, mainFirst);
}
