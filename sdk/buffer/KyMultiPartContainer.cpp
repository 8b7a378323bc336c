/*
 * Keeps the list of parts of a multi-part buffer, both for a writer that builds the parts and for
 * a received block whose parts are described. mParts only grows; mPartCount says how many of its
 * sections are in use, and ClearParts frees the memory of the active sections but keeps the
 * objects for reuse. A writer adds parts with the Add*Part methods, which refuse any part after
 * the chunk-data part. It then gives the parts memory through AllocAllParts, AllocPart or
 * AttachPart, may set final sizes, and calls Validate. SetReceivedParts replaces the list only
 * after every descriptor has been checked against the block.
 */
#include "ky/buffer/KyMultiPartContainer.h"

#include <string>

#include "MultiPartSection.h"
#include "ky/buffer/KyBuffer.h"
#include "ky/buffer/KyImage.h"

using ky::buffer::MultiPartSection;

namespace {

// Prefixes the message with the caller in brackets, for example
// "[IKyMultiPartContainerWriter::AllocPart] no part 3 of 2".
KyResult Refuse(uint32_t aCode, const char *aCaller, const std::string &aWhy)
{
    return KyResult(aCode, std::string("[") + aCaller + "] " + aWhy);
}

// What every part adder checks first, after the buffer's own check (`writable`): a data type of
// the adder's kind (`kindFits`, else "data type N is not <kind>") and the sizes a part needs
// (`missing`, when not null, says which is 0).
KyResult CheckNewPart(const char *aCaller, const KyResult &aWritable, KyMultiPartDataType aDataType,
                      bool aKindFits, const char *aKind, const char *aMissing)
{
    if (!aWritable.IsOK())
        return aWritable;
    if (!aKindFits)
        return Refuse(KY_INVALID_PARAMETER, aCaller,
                      "data type " + std::to_string(aDataType) + " is not " + aKind);
    if (aMissing != nullptr)
        return Refuse(KY_INVALID_PARAMETER, aCaller, aMissing);
    return KyResult();
}

// The description of a new part of that type and (maximum) length; the adder fills in the rest.
KyMultiPartDescriptor Describe(KyMultiPartDataType aDataType, uint32_t aLength)
{
    KyMultiPartDescriptor d;
    d.DataType = aDataType;
    d.Length = aLength;
    return d;
}

// What a part holds in the end: an image its final height, any other part its final length; at
// most the maximum it was defined with.
KyResult SetFinalSize(MultiPartSection &aPart, const char *aCaller, uint32_t aIndex, uint32_t aSize,
                      bool aImage)
{
    if (aPart.IsImage() != aImage)
        return Refuse(KY_INVALID_PARAMETER, aCaller,
                      "part " + std::to_string(aIndex) +
                          (aImage ? " is not an image" : " is an image; set its height"));
    const uint64_t maximum = aImage ? aPart.Description().Height : aPart.GetSize();
    if (aSize > maximum)
        return Refuse(KY_INVALID_PARAMETER, aCaller,
                      std::to_string(aSize) + (aImage ? " lines" : " bytes") + " exceed the maximum of " +
                          std::to_string(maximum));
    if (aImage)
        aPart.SetFinalHeight(aSize);
    else
        aPart.SetFinalLength(aSize);
    return KyResult();
}

}  // namespace

KyMultiPartContainer::KyMultiPartContainer(KyBuffer &aBuffer) : mBuffer(aBuffer) { }
KyMultiPartContainer::~KyMultiPartContainer() = default;

// The test relies on every image data type lying in the enumerator range from KyMultiPart2DImage
// to KyMultiPartConfidenceMap.
bool KyMultiPartContainer::IsImageType(KyMultiPartDataType aDataType)
{
    return aDataType >= KyMultiPart2DImage && aDataType <= KyMultiPartConfidenceMap;
}

bool KyMultiPartContainer::IsJPEGType(KyMultiPartDataType aDataType)
{
    return aDataType == KyMultiPartJPEGImage || aDataType == KyMultiPartJPEG2000Image;
}

uint8_t *KyMultiPartContainer::BufferData() const { return mBuffer.GetDataPointer(); }
uint64_t KyMultiPartContainer::BufferSize() const { return mBuffer.GetSize(); }
bool KyMultiPartContainer::IsMultiPartBuffer() const
{
    return mBuffer.GetPayloadType() == KyPayloadTypeMultiPart;
}

// Only parts placed at an offset in the buffer's memory lose their memory, because that offset
// referred to the old memory. Parts with their own or attached memory keep it.
void KyMultiPartContainer::BufferMemoryChanged()
{
    for (uint32_t i = 0; i < mPartCount; ++i)
        if (mParts[i]->MemoryKind() == MultiPartSection::Memory::InBuffer)
            mParts[i]->SetNoMemory();
}

uint32_t KyMultiPartContainer::GetPartCount() { return mPartCount; }

const IKyMultiPartSection *KyMultiPartContainer::GetPart(uint32_t aIndex) const
{
    return aIndex < mPartCount ? mParts[aIndex].get() : nullptr;
}

IKyMultiPartSection *KyMultiPartContainer::GetPart(uint32_t aIndex)
{
    return aIndex < mPartCount ? mParts[aIndex].get() : nullptr;
}

// Checking only the last part is enough, because AddPart and SetReceivedParts never allow a
// chunk-data part anywhere but last.
bool KyMultiPartContainer::HasChunkPart() const
{
    return mPartCount > 0 && mParts[mPartCount - 1]->IsChunkData();
}

uint64_t KyMultiPartContainer::GetTotalEffectiveSize() const
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < mPartCount; ++i)
        total += mParts[i]->GetEffectiveSize();
    return total;
}

void KyMultiPartContainer::Reset() { ClearParts(); }

// Describing each active section with an empty descriptor frees its memory through SetNoMemory and
// resets its sizes. The section objects stay in mParts for later reuse.
void KyMultiPartContainer::ClearParts()
{
    for (uint32_t i = 0; i < mPartCount; ++i)
        mParts[i]->Describe(KyMultiPartDescriptor(), 0);
    mPartCount = 0;
}

std::mutex &KyMultiPartContainer::MemoryLock() const { return mBuffer.mMemoryLock; }

// New sections are built outside the lock, so an allocation failure leaves mParts unchanged. They
// are appended under the buffer's memory lock, so a caller holding that lock never sees the vector
// while it grows.
void KyMultiPartContainer::MakeSections(uint32_t aCount)
{
    if (mParts.size() >= aCount)
        return;
    std::vector<std::unique_ptr<MultiPartSection>> made;
    while (mParts.size() + made.size() < aCount)
        made.push_back(std::make_unique<MultiPartSection>(*this, KyMultiPartDescriptor(), 0));
    std::lock_guard<std::mutex> lock(MemoryLock());
    for (auto &section : made)
        mParts.push_back(std::move(section));
}

// Every section, whatever the part count (read without the lock): one past it has no memory.
std::shared_ptr<const void> KyMultiPartContainer::ShareOwn(const void *aAddress, uint64_t aLength,
                                                           bool &aIn) const
{
    // The first section whose memory contains the range ends the search. It returns a share only
    // for memory the section owns. For in-buffer memory nothing is claimed, and for attached
    // memory aIn is true with a null share.
    aIn = false;
    for (const auto &part : mParts)
        if (std::shared_ptr<const void> share = part->ShareOwn(aAddress, aLength, aIn); share || aIn)
            return share;
    return nullptr;
}

void KyMultiPartContainer::ForEachAddressGroup(
    const std::function<void(const void *const *, size_t)> &aGroup) const
{
    // Each group holds one section's address followed by its three views' addresses. Every section
    // is visited, including those beyond mPartCount.
    for (const auto &part : mParts) {
        const void *addresses[MultiPartSection::kAddressCount];
        part->GetAddresses(addresses);
        aGroup(addresses, MultiPartSection::kAddressCount);
    }
}

// When aNeedsParts is true, a multi-part buffer with no parts defined is refused with
// KY_STATE_ERROR.
KyResult KyMultiPartContainer::CheckWritable(const char *aCaller, bool aNeedsParts) const
{
    if (!IsMultiPartBuffer())
        return Refuse(KY_NOT_SUPPORTED, aCaller, "the buffer is not a multi-part buffer");
    if (aNeedsParts && mPartCount == 0)
        return Refuse(KY_STATE_ERROR, aCaller, "no parts are defined");
    return KyResult();
}

// Returns the section, or null with aResult set. aNotMultiPart lets the caller choose the error
// code for a buffer that is not multi-part. A non-null aChunkLacks names something the chunk-data
// part cannot take, which makes the call refuse that part.
MultiPartSection *KyMultiPartContainer::PartToSet(const char *aCaller, uint32_t aIndex, KyResult &aResult,
                                                  uint32_t aNotMultiPart, const char *aChunkLacks)
{
    if (!IsMultiPartBuffer())
        aResult = Refuse(aNotMultiPart, aCaller, "the buffer is not a multi-part buffer");
    else if (aIndex >= mPartCount)
        aResult = Refuse(KY_INVALID_PARAMETER, aCaller,
                         "no part " + std::to_string(aIndex) + " of " + std::to_string(mPartCount));
    else if (aChunkLacks != nullptr && mParts[aIndex]->IsChunkData())
        aResult =
            Refuse(KY_INVALID_DATA_FORMAT, aCaller, std::string("the chunk-data part has no ") + aChunkLacks);
    else
        return mParts[aIndex].get();
    return nullptr;
}

// A slot is made before it is described, and mPartCount grows only after Describe, so a refused
// call leaves the count unchanged.
KyResult KyMultiPartContainer::AddPart(const char *aCaller, const KyMultiPartDescriptor &aDescription,
                                       uint32_t aSize)
{
    if (HasChunkPart())
        return Refuse(KY_STATE_ERROR, aCaller, "the chunk-data part is the last part; no part follows it");
    if (mPartCount >= kMaxWriterParts)
        return Refuse(KY_ERR_OVERFLOW, aCaller,
                      "a payload has at most " + std::to_string(kMaxWriterParts) + " parts");
    MakeSections(mPartCount + 1);
    mParts[mPartCount]->Describe(aDescription, aSize);
    ++mPartCount;
    return KyResult();
}

// Checks run in this order: the buffer, the data type, the width and height, then the pixel size.
// Padding is added to the width before the size is computed, so the maximum size counts the
// padding of every line. The size must fit 32 bits.
KyResult KyMultiPartContainer::AddImagePart(KyMultiPartDataType aDataType, uint32_t aWidth,
                                            uint32_t aMaxHeight, KyPixelType aPixelType, uint32_t aOffsetX,
                                            uint32_t aOffsetY, uint16_t aPaddingX)
{
    const char *caller = "IKyMultiPartContainerWriter::AddImagePart";
    const KyResult result =
        CheckNewPart(caller, CheckWritable(caller), aDataType, IsImageType(aDataType), "an image",
                     aWidth == 0 || aMaxHeight == 0 ? "an image part needs a width and a height" : nullptr);
    if (!result.IsOK())
        return result;
    if (KyImage::GetPixelSize(aPixelType) == 0)
        return Refuse(KY_INVALID_PARAMETER, caller,
                      "pixel type " + std::to_string(aPixelType) + " has no size");
    uint32_t size = 0;
    if (!KyImage::ComputeImageSize(aPixelType, uint64_t(aWidth) + aPaddingX, aMaxHeight, size))
        return Refuse(KY_ERR_OVERFLOW, caller,
                      std::to_string(aWidth) + " x " + std::to_string(aMaxHeight) + " does not fit 32 bits");
    KyMultiPartDescriptor d = Describe(aDataType, size);
    d.PixelType = aPixelType;
    d.Width = aWidth;
    d.Height = aMaxHeight;
    d.OffsetX = aOffsetX;
    d.OffsetY = aOffsetY;
    d.PaddingX = aPaddingX;
    return AddPart(caller, d, size);
}

// The description is filled in first but is used only if every check passes.
KyResult KyMultiPartContainer::AddJPEGPart(KyMultiPartDataType aDataType, uint32_t aMaxLength, uint8_t aFlag,
                                           uint64_t aTimestampTickFrequency, uint32_t aDataFormat)
{
    KyMultiPartDescriptor d = Describe(aDataType, aMaxLength);
    d.JPEGFlag = aFlag;
    d.TimestampTickFrequency = aTimestampTickFrequency;
    d.DataFormat = aDataFormat;
    const char *caller = "IKyMultiPartContainerWriter::AddJPEGPart";
    const KyResult result =
        CheckNewPart(caller, CheckWritable(caller), aDataType, IsJPEGType(aDataType), "a JPEG",
                     aMaxLength == 0 ? "a JPEG part needs a maximum length" : nullptr);
    return result.IsOK() ? AddPart(caller, d, aMaxLength) : result;
}

// The data type is fixed to chunk data, so the kind always fits and no kind name is needed.
KyResult KyMultiPartContainer::AddChunkPart(uint32_t aMaxLength, uint32_t aChunkLayoutID)
{
    KyMultiPartDescriptor d = Describe(KyMultiPartChunkData, aMaxLength);
    d.ChunkLayoutID = aChunkLayoutID;
    const char *caller = "IKyMultiPartContainerWriter::AddChunkPart";
    const KyResult result =
        CheckNewPart(caller, CheckWritable(caller), KyMultiPartChunkData, true, nullptr,
                     aMaxLength == 0 ? "a chunk-data part needs a maximum length" : nullptr);
    return result.IsOK() ? AddPart(caller, d, aMaxLength) : result;
}

// The chunk-data part is refused, and a buffer that is not multi-part reports
// KY_INVALID_DATA_FORMAT.
KyResult KyMultiPartContainer::SetPartIDs(uint32_t aIndex, uint32_t aSourceID, uint32_t aDataPurposeID,
                                          uint32_t aRegionID)
{
    KyResult result;
    MultiPartSection *part =
        PartToSet("IKyMultiPartContainerWriter::SetPartIDs", aIndex, result, KY_INVALID_DATA_FORMAT, "IDs");
    if (part == nullptr)
        return result;
    KyMultiPartDescriptor &d = part->Description();
    d.SourceID = aSourceID;
    d.DataPurposeID = aDataPurposeID;
    d.RegionID = aRegionID;
    return KyResult();
}

KyResult KyMultiPartContainer::SetPartZoneInfo(uint32_t aIndex, uint8_t aAdditionalZones,
                                               uint32_t aZoneDirectionMask)
{
    KyResult result;
    MultiPartSection *part = PartToSet("IKyMultiPartContainerWriter::SetPartZoneInfo", aIndex, result,
                                       KY_INVALID_DATA_FORMAT, "zones");
    if (part == nullptr)
        return result;
    KyMultiPartDescriptor &d = part->Description();
    d.AdditionalZones = aAdditionalZones;
    d.ZoneDirectionMask = aZoneDirectionMask;
    return KyResult();
}

// All parts lose their memory before Alloc, so none keeps pointing at the old memory. If Alloc
// fails, every part is left with no memory. Otherwise parts are laid out back to back by their
// maximum sizes; for example, sizes 100, 50 and 20 get offsets 0, 100 and 150 in 170 bytes.
KyResult KyMultiPartContainer::AllocAllParts()
{
    const char *caller = "IKyMultiPartContainerWriter::AllocAllParts";
    KyResult result = CheckWritable(caller, true);
    if (!result.IsOK())
        return result;
    uint64_t total = 0;
    for (uint32_t i = 0; i < mPartCount; ++i)
        total += mParts[i]->GetSize();
    if (total > UINT32_MAX)
        return Refuse(KY_ERR_OVERFLOW, caller,
                      "the parts need " + std::to_string(total) + " bytes, above 4 GiB - 1");
    for (uint32_t i = 0; i < mPartCount; ++i)
        mParts[i]->SetNoMemory();
    result = mBuffer.Alloc(static_cast<uint32_t>(total));
    if (!result.IsOK())
        return result;
    uint64_t offset = 0;
    for (uint32_t i = 0; i < mPartCount; ++i) {
        mParts[i]->SetInBuffer(offset);
        offset += mParts[i]->GetSize();
    }
    return KyResult();
}

// Gives one part its own zeroed block of its maximum size, using PartToSet's default error codes.
KyResult KyMultiPartContainer::AllocPart(uint32_t aIndex)
{
    KyResult result;
    MultiPartSection *part = PartToSet("IKyMultiPartContainerWriter::AllocPart", aIndex, result);
    return part == nullptr ? result : part->SetOwn();
}

// The given memory must hold at least the part's maximum size. The section keeps only the pointer,
// so the caller must keep that memory valid while the part uses it.
KyResult KyMultiPartContainer::AttachPart(uint32_t aIndex, uint8_t *aBuffer, uint64_t aLength)
{
    const char *caller = "IKyMultiPartContainerWriter::AttachPart";
    KyResult result;
    MultiPartSection *part = PartToSet(caller, aIndex, result);
    if (part == nullptr)
        return result;
    if (aBuffer == nullptr)
        return Refuse(KY_INVALID_PARAMETER, caller, "no memory given");
    if (aLength < part->GetSize())
        return Refuse(KY_INVALID_PARAMETER, caller,
                      "part " + std::to_string(aIndex) + " needs " + std::to_string(part->GetSize()) +
                          " bytes, " + std::to_string(aLength) + " given");
    part->SetAttached(aBuffer);
    return KyResult();
}

KyResult KyMultiPartContainer::SetPartFinalLength(uint32_t aIndex, uint32_t aLength)
{
    const char *caller = "IKyMultiPartContainerWriter::SetPartFinalLength";
    KyResult result;
    MultiPartSection *part = PartToSet(caller, aIndex, result);
    return part == nullptr ? result : SetFinalSize(*part, caller, aIndex, aLength, false);
}

KyResult KyMultiPartContainer::SetPartFinalImageHeight(uint32_t aIndex, uint32_t aHeight)
{
    const char *caller = "IKyMultiPartContainerWriter::SetPartFinalImageHeight";
    KyResult result;
    MultiPartSection *part = PartToSet(caller, aIndex, result);
    return part == nullptr ? result : SetFinalSize(*part, caller, aIndex, aHeight, true);
}

// Checks every active part: the chunk-data part must be last, and each part must have memory and
// an effective size within its maximum.
KyResult KyMultiPartContainer::Validate()
{
    const char *caller = "IKyMultiPartContainerWriter::Validate";
    KyResult result = CheckWritable(caller, true);
    if (!result.IsOK())
        return result;
    for (uint32_t i = 0; i < mPartCount; ++i) {
        const MultiPartSection &part = *mParts[i];
        if (part.IsChunkData() && i + 1 != mPartCount)
            return Refuse(KY_STATE_ERROR, caller, "the chunk-data part is not the last part");
        if (part.Data() == nullptr)
            return Refuse(KY_STATE_ERROR, caller, "part " + std::to_string(i) + " has no memory");
        if (part.GetEffectiveSize() > part.GetSize())
            return Refuse(KY_INVALID_PARAMETER, caller,
                          "part " + std::to_string(i) + " exceeds its maximum size");
    }
    return KyResult();
}

// The list is cleared first, so any refusal leaves no parts defined. Each part must lie within the
// block. The check is written as a subtraction so that it cannot overflow; for example, offset 90
// with length 20 in a 100-byte block is refused, because 20 > 10. An image must also fit its
// length.
KyResult KyMultiPartContainer::SetReceivedParts(const KyMultiPartDescriptor *aParts, uint32_t aCount,
                                                uint64_t aBlockSize)
{
    const char *caller = "KyMultiPartContainer::SetReceivedParts";
    ClearParts();
    if (aCount > kMaxReceivedParts)
        return Refuse(KY_INVALID_DATA_FORMAT, caller, std::to_string(aCount) + " parts are too many");
    if (aCount > 0 && aParts == nullptr)
        return Refuse(KY_INVALID_PARAMETER, caller, "no part descriptions");
    if (aBlockSize > BufferSize())
        return Refuse(KY_INVALID_DATA_FORMAT, caller, "the block is larger than the buffer");
    for (uint32_t i = 0; i < aCount; ++i) {
        const KyMultiPartDescriptor &d = aParts[i];
        const std::string which = "part " + std::to_string(i);
        if (d.Offset > aBlockSize || d.Length > aBlockSize - d.Offset)
            return Refuse(KY_INVALID_DATA_FORMAT, caller,
                          which + " (" + std::to_string(d.Length) + " bytes at " + std::to_string(d.Offset) +
                              ") runs past the block's " + std::to_string(aBlockSize) + " bytes");
        if (d.DataType == KyMultiPartChunkData && i + 1 != aCount)
            return Refuse(KY_INVALID_DATA_FORMAT, caller, which + " is chunk data but not the last part");
        if (IsImageType(d.DataType)) {
            uint32_t size = 0;
            if (!KyImage::ComputeImageSize(d.PixelType, uint64_t(d.Width) + d.PaddingX, d.Height, size) ||
                size > d.Length)
                return Refuse(KY_INVALID_DATA_FORMAT, caller,
                              which + ": a " + std::to_string(d.Width) + " x " + std::to_string(d.Height) +
                                  " image of pixel type " + std::to_string(d.PixelType) +
                                  " does not fit its " + std::to_string(d.Length) + " bytes");
        }
    }
    // Every part checked: the sections of the last block's parts describe this block's.
    MakeSections(aCount);
    for (uint32_t i = 0; i < aCount; ++i) {
        // Each part is placed at its offset in the buffer's memory, with its length as its maximum
        // size.
        mParts[i]->Describe(aParts[i], static_cast<uint32_t>(aParts[i].Length));
        mParts[i]->SetInBuffer(aParts[i].Offset);
    }
    // The count is set last, once every section describes its part.
    mPartCount = aCount;
    return KyResult();
}
