// Multi-part payloads: the writer composes parts, the reader and the section views read them
// back; refusals of the writer and of received part descriptions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ky/buffer/KyBuffer.h"

namespace {

// A multi-part buffer with an 8 x 4 Mono8 image part, a JPEG part and a chunk part.
struct Composed
{
    KyBuffer buffer{KyPayloadTypeMultiPart};
    // Members initialise in declaration order, so `buffer` already exists when its container is
    // fetched here; declaring `mp` above `buffer` would read an unbuilt object.
    IKyMultiPartContainer *mp = buffer.GetMultiPartContainer();

    Composed()
    {
        // An 8 x 4 Mono8 part is 32 bytes at one byte per pixel; the 16 and 32 come back as the
        // view's X and Y offsets. Parts are only described here and get no memory until AllocPart,
        // AttachPart or AllocAllParts.
        EXPECT_TRUE(mp->AddImagePart(KyMultiPart2DImage, 8, 4, KyPixelMono8, 16, 32, 0).IsOK());
        // A JPEG part of at most 100 bytes, with flag 0x81, a 1 GHz tick frequency and data format
        // 7, all read back through the IKyImageJPEG view.
        EXPECT_TRUE(mp->AddJPEGPart(KyMultiPartJPEGImage, 100, 0x81, 1000000000ull, 7).IsOK());
        // A 64-byte chunk part with layout ID 0x1234; once it is added, the writer refuses any
        // further image or chunk part.
        EXPECT_TRUE(mp->AddChunkPart(64, 0x1234).IsOK());
    }
};

TEST(MultiPart, ContainerOnlyForMultiPartPayloads)
{
    KyBuffer image;
    // A default-built buffer has no multi-part container.
    EXPECT_EQ(image.GetMultiPartContainer(), nullptr);
    KyBuffer buffer(KyPayloadTypeMultiPart);
    ASSERT_NE(buffer.GetMultiPartContainer(), nullptr);
    EXPECT_EQ(buffer.GetMultiPartContainer()->GetPartCount(), 0u);
    // A multi-part buffer offers no plain image view.
    EXPECT_EQ(buffer.GetImage(), nullptr);
    // A container held across a change of payload type refuses to build.
    IKyMultiPartContainer *mp = buffer.GetMultiPartContainer();
    // Resetting to an image payload drops the container from the buffer, but the pointer taken
    // before stays callable.
    ASSERT_TRUE(buffer.Reset(KyPayloadTypeImage).IsOK());
    EXPECT_EQ(buffer.GetMultiPartContainer(), nullptr);
    EXPECT_EQ(mp->AddChunkPart(16, 0).GetCode(), uint32_t(KY_NOT_SUPPORTED));
    // Unlike the two building calls, setting IDs on the stale container reports a data-format
    // error rather than not-supported.
    EXPECT_EQ(mp->SetPartIDs(0, 1, 2, 3).GetCode(), uint32_t(KY_INVALID_DATA_FORMAT));
    EXPECT_EQ(mp->Validate().GetCode(), uint32_t(KY_NOT_SUPPORTED));
}

TEST(MultiPart, WriterComposesAndReaderReadsBack)
{
    Composed c;
    IKyMultiPartContainer &mp = *c.mp;
    // Part 0 gets source 5, data purpose 6 and region 7, checked below through the section.
    ASSERT_TRUE(mp.SetPartIDs(0, 5, 6, 7).IsOK());
    // Part 0 gets two additional zones and direction mask 0x80000000.
    ASSERT_TRUE(mp.SetPartZoneInfo(0, 2, 0x80000000u).IsOK());
    // One allocation sized by every part's maximum: 32 + 100 + 64 = 196 bytes.
    ASSERT_TRUE(mp.AllocAllParts().IsOK());
    EXPECT_EQ(c.buffer.GetSize(), 32u + 100u + 64u);

    ASSERT_EQ(mp.GetPartCount(), 3u);
    IKyMultiPartSection *image = mp.GetPart(0);
    IKyMultiPartSection *jpeg = mp.GetPart(1);
    IKyMultiPartSection *chunk = mp.GetPart(2);
    EXPECT_EQ(mp.GetPart(3), nullptr);
    EXPECT_TRUE(mp.HasChunkPart());

    // One allocation, parts in order.
    EXPECT_EQ(image->GetDataPointer(), c.buffer.GetDataPointer());
    // Each part starts where the previous part's maximum ends: the JPEG part at 32, the chunk part
    // at 32 + 100 = 132.
    EXPECT_EQ(jpeg->GetDataPointer(), c.buffer.GetDataPointer() + 32);
    EXPECT_EQ(chunk->GetDataPointer(), c.buffer.GetDataPointer() + 132);

    // Byte i holds 3i, so byte 5 reads 15 through the image view below.
    for (uint32_t i = 0; i < 32; ++i)
        image->GetDataPointer()[i] = uint8_t(i * 3);
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
    std::memcpy(jpeg->GetDataPointer(), jfif, sizeof jfif);
    // Shrinks the JPEG part's effective size from its 100-byte maximum to the 8 bytes written.
    ASSERT_TRUE(mp.SetPartFinalLength(1, sizeof jfif).IsOK());
    const uint8_t stamp[] = {1, 2, 3, 4};
    // The chunk is written into the chunk part's memory; with its trailer the part's effective
    // size becomes 12 bytes.
    ASSERT_TRUE(chunk->GetChunkData()->AddChunk(0xABCD, stamp, sizeof stamp).IsOK());
    // Only 3 of the 4 rows are kept, so the image's effective size is 8 x 3 = 24.
    ASSERT_TRUE(mp.SetPartFinalImageHeight(0, 3).IsOK());
    EXPECT_TRUE(mp.Validate().IsOK());

    // The image part.
    EXPECT_EQ(image->GetDataType(), KyMultiPart2DImage);
    EXPECT_EQ(image->GetSize(), 32u);
    // The part's size stays at its maximum of 32; only the effective size follows the final
    // height.
    EXPECT_EQ(image->GetEffectiveSize(), 24u);
    EXPECT_EQ(image->GetJPEG(), nullptr);
    EXPECT_EQ(image->GetChunkData(), nullptr);
    IKyImage *view = image->GetImage();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetWidth(), 8u);
    EXPECT_EQ(view->GetHeight(), 3u);
    EXPECT_EQ(view->GetPixelType(), KyPixelMono8);
    EXPECT_EQ(view->GetOffsetX(), 16u);
    EXPECT_EQ(view->GetOffsetY(), 32u);
    EXPECT_EQ(view->GetImageSize(), 24u);
    EXPECT_EQ(view->GetDataPointer()[5], 15);
    EXPECT_EQ(image->GetSourceID(), 5u);
    EXPECT_EQ(image->GetDataPurposeID(), 6u);
    EXPECT_EQ(image->GetRegionID(), 7u);
    EXPECT_EQ(image->GetAdditionalZones(), 2u);
    EXPECT_EQ(image->GetZoneDirectionMask(), 0x80000000u);

    // The JPEG part.
    EXPECT_EQ(jpeg->GetDataType(), KyMultiPartJPEGImage);
    EXPECT_EQ(jpeg->GetImage(), nullptr);
    IKyImageJPEG *j = jpeg->GetJPEG();
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->GetFlag(), 0x81);
    EXPECT_EQ(j->GetTimestampTickFrequency(), 1000000000ull);
    EXPECT_EQ(j->GetDataFormat(), 7u);
    EXPECT_EQ(j->GetDataSize(), sizeof jfif);
    EXPECT_EQ(std::memcmp(j->GetDataPointer(), jfif, sizeof jfif), 0);
    EXPECT_EQ(jpeg->GetSize(), 100u);
    EXPECT_EQ(jpeg->GetEffectiveSize(), sizeof jfif);

    // The chunk part: its chunk and trailer.
    EXPECT_EQ(chunk->GetDataType(), KyMultiPartChunkData);
    IKyChunkData *chunks = chunk->GetChunkData();
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(chunks->GetChunkLayoutID(), 0x1234u);
    ASSERT_EQ(chunks->GetChunkCount(), 1u);
    EXPECT_EQ(chunks->GetChunkSizeByID(0xABCD), 4u);
    EXPECT_EQ(std::memcmp(chunks->GetChunkRawDataByIndex(0), stamp, 4), 0);
    EXPECT_EQ(chunk->GetEffectiveSize(), 12u);
    // The payload size is the sum of the effective sizes, 44 bytes, not the 196 allocated.
    EXPECT_EQ(mp.GetTotalEffectiveSize(), 24u + 8u + 12u);
    EXPECT_EQ(c.buffer.GetPayloadSize(), 24u + 8u + 12u);

    // The chunk part's data read back as a received part would be.
    ASSERT_TRUE(mp.SetPartFinalLength(2, 12).IsOK());
    ASSERT_EQ(chunks->GetChunkCount(), 1u);
    EXPECT_EQ(chunks->GetChunkRawDataByID(0xABCD), chunk->GetDataPointer());

    // Reset drops every part, so index 0 is past the count.
    mp.Reset();
    EXPECT_EQ(mp.GetPartCount(), 0u);
    EXPECT_EQ(mp.GetPart(0), nullptr);
}

TEST(MultiPart, SeparateAndAttachedMemory)
{
    Composed c;
    IKyMultiPartContainer &mp = *c.mp;
    std::vector<uint8_t> mine(100, 0xEE);
    // Part 0 gets memory of its own, outside the buffer's; byte 31 reading 0 below shows that
    // memory starts zeroed.
    ASSERT_TRUE(mp.AllocPart(0).IsOK());
    // Part 1 uses the caller's 100 bytes, exactly its maximum length; the buffer does not take
    // ownership of them.
    ASSERT_TRUE(mp.AttachPart(1, mine.data(), mine.size()).IsOK());
    EXPECT_EQ(mp.Validate().GetCode(), uint32_t(KY_STATE_ERROR));  // the chunk part has no memory
    ASSERT_TRUE(mp.AllocPart(2).IsOK());
    EXPECT_TRUE(mp.Validate().IsOK());
    // Per-part memory leaves the buffer itself without an allocation.
    EXPECT_EQ(c.buffer.GetDataPointer(), nullptr);
    EXPECT_EQ(mp.GetPart(1)->GetDataPointer(), mine.data());
    EXPECT_EQ(mp.GetPart(1)->GetJPEG()->GetDataPointer()[99], 0xEE);
    EXPECT_EQ(mp.GetPart(0)->GetDataPointer()[31], 0);

    // One allocation for all replaces both and forgets the attached memory.
    ASSERT_TRUE(mp.AllocAllParts().IsOK());
    EXPECT_EQ(mp.GetPart(1)->GetDataPointer(), c.buffer.GetDataPointer() + 32);
    // Parts in the buffer's memory lose it with the memory.
    c.buffer.Free();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(mp.GetPart(i)->GetDataPointer(), nullptr) << i;
    EXPECT_EQ(mp.GetPart(0)->GetImage()->GetDataPointer(), nullptr);
    EXPECT_EQ(mp.GetPart(1)->GetJPEG()->GetDataPointer(), nullptr);
    EXPECT_EQ(mp.GetPart(2)->GetChunkData()->GetChunkCount(), 0u);
    EXPECT_EQ(mp.Validate().GetCode(), uint32_t(KY_STATE_ERROR));
}

TEST(MultiPart, PartWithSizeButNoMemoryHasNoData)
{
    Composed c;
    IKyMultiPartSection *jpeg = c.mp->GetPart(1);
    // The size is known from the description alone; only the pointers are null.
    EXPECT_EQ(jpeg->GetSize(), 100u);
    EXPECT_EQ(jpeg->GetDataPointer(), nullptr);
    EXPECT_EQ(jpeg->GetJPEG()->GetDataPointer(), nullptr);
    EXPECT_EQ(c.mp->GetPart(0)->GetImage()->GetDataPointer(), nullptr);
    const uint8_t one = 1;
    // Writing a chunk into a chunk part without memory fails as too small rather than as a state
    // error.
    EXPECT_EQ(c.mp->GetPart(2)->GetChunkData()->AddChunk(1, &one, 1).GetCode(),
              uint32_t(KY_BUFFER_TOO_SMALL));
}

TEST(MultiPart, WriterRefusals)
{
    // Pairs a readable name, printed on failure, with the result code it expects.
    struct Case
    {
        const char *name;
        uint32_t code;
    };
    Composed c;
    IKyMultiPartContainer &mp = *c.mp;
    uint8_t small[10] = {};
    // A container with no parts, for refusals that must not depend on existing parts.
    KyBuffer empty(KyPayloadTypeMultiPart);
    IKyMultiPartContainer &none = *empty.GetMultiPartContainer();
    // Elements of a braced list are evaluated in order, so each call on `mp` sees the effects of
    // the ones listed before it. Since none are expected to succeed, `mp` stays as Composed built
    // it.
    const std::vector<std::pair<Case, KyResult>> cases = {
        {{"image part of JPEG type", KY_INVALID_PARAMETER},
         none.AddImagePart(KyMultiPartJPEGImage, 8, 8, KyPixelMono8)},
        {{"image part of chunk type", KY_INVALID_PARAMETER},
         none.AddImagePart(KyMultiPartChunkData, 8, 8, KyPixelMono8)},
        {{"image part of invalid type", KY_INVALID_PARAMETER},
         none.AddImagePart(KyMultiPartInvalid, 8, 8, KyPixelMono8)},
        {{"zero width", KY_INVALID_PARAMETER}, none.AddImagePart(KyMultiPart2DImage, 0, 8, KyPixelMono8)},
        {{"zero height", KY_INVALID_PARAMETER}, none.AddImagePart(KyMultiPart2DImage, 8, 0, KyPixelMono8)},
        {{"unknown pixel size", KY_INVALID_PARAMETER},
         none.AddImagePart(KyMultiPart2DImage, 8, 8, KyPixelUndefined)},
        {{"image above 4 GiB", KY_ERR_OVERFLOW},
         none.AddImagePart(KyMultiPart2DImage, 70000, 70000, KyPixelMono8)},
        {{"JPEG part of image type", KY_INVALID_PARAMETER},
         none.AddJPEGPart(KyMultiPart2DImage, 10, 0, 0, 0)},
        {{"JPEG part of no length", KY_INVALID_PARAMETER},
         none.AddJPEGPart(KyMultiPartJPEG2000Image, 0, 0, 0, 0)},
        {{"chunk part of no length", KY_INVALID_PARAMETER}, none.AddChunkPart(0, 0)},
        {{"alloc all without parts", KY_STATE_ERROR}, none.AllocAllParts()},
        {{"validate without parts", KY_STATE_ERROR}, none.Validate()},
        {{"image after the chunk part", KY_STATE_ERROR},
         mp.AddImagePart(KyMultiPart2DImage, 8, 8, KyPixelMono8)},
        {{"second chunk part", KY_STATE_ERROR}, mp.AddChunkPart(8, 0)},
        {{"IDs of the chunk part", KY_INVALID_DATA_FORMAT}, mp.SetPartIDs(2, 1, 1, 1)},
        {{"zones of the chunk part", KY_INVALID_DATA_FORMAT}, mp.SetPartZoneInfo(2, 1, 1)},
        {{"IDs past the end", KY_INVALID_PARAMETER}, mp.SetPartIDs(3, 1, 1, 1)},
        {{"zones past the end", KY_INVALID_PARAMETER}, mp.SetPartZoneInfo(3, 1, 1)},
        {{"alloc past the end", KY_INVALID_PARAMETER}, mp.AllocPart(3)},
        {{"attach past the end", KY_INVALID_PARAMETER}, mp.AttachPart(3, small, sizeof small)},
        {{"attach no memory", KY_INVALID_PARAMETER}, mp.AttachPart(1, nullptr, 100)},
        {{"attach too little memory", KY_INVALID_PARAMETER}, mp.AttachPart(1, small, sizeof small)},
        {{"final length above maximum", KY_INVALID_PARAMETER}, mp.SetPartFinalLength(1, 101)},
        {{"final length of an image", KY_INVALID_PARAMETER}, mp.SetPartFinalLength(0, 1)},
        {{"final length past the end", KY_INVALID_PARAMETER}, mp.SetPartFinalLength(3, 1)},
        {{"final height above maximum", KY_INVALID_PARAMETER}, mp.SetPartFinalImageHeight(0, 5)},
        {{"final height of a JPEG", KY_INVALID_PARAMETER}, mp.SetPartFinalImageHeight(1, 1)},
        {{"final height past the end", KY_INVALID_PARAMETER}, mp.SetPartFinalImageHeight(3, 1)},
        {{"validate without memory", KY_STATE_ERROR}, mp.Validate()},
    };
    // Every refusal must carry a non-empty description besides its code.
    for (const auto &[what, result] : cases) {
        EXPECT_EQ(result.GetCode(), what.code) << what.name;
        EXPECT_FALSE(result.GetDescription().str().empty()) << what.name;
    }
    // Refused adds leave no parts behind, and refused attaches leave part 1 without memory.
    EXPECT_EQ(none.GetPartCount(), 0u);
    EXPECT_EQ(mp.GetPartCount(), 3u);
    EXPECT_EQ(mp.GetPart(1)->GetDataPointer(), nullptr);  // the refused attachments left nothing

    // The part limit of one standard leader.
    for (uint32_t i = 0; i < KyMultiPartContainer::kMaxWriterParts; ++i)
        ASSERT_TRUE(none.AddJPEGPart(KyMultiPartJPEGImage, 4, 0, 0, 0).IsOK()) << i;
    // Once the part limit is reached, even a chunk part, otherwise allowed last, is refused as an
    // overflow.
    EXPECT_EQ(none.AddChunkPart(4, 0).GetCode(), uint32_t(KY_ERR_OVERFLOW));
}

// A Mono8 received-part descriptor; width x height must fit within its Length, so 4 x 4 needs 16
// bytes.
KyMultiPartDescriptor Image(uint64_t aOffset, uint64_t aLength, uint32_t aWidth, uint32_t aHeight)
{
    KyMultiPartDescriptor d;
    d.DataType = KyMultiPart2DImage;
    d.Offset = aOffset;
    d.Length = aLength;
    d.PixelType = KyPixelMono8;
    d.Width = aWidth;
    d.Height = aHeight;
    return d;
}

// A chunk received-part descriptor with only its type, offset and length set.
KyMultiPartDescriptor Chunk(uint64_t aOffset, uint64_t aLength)
{
    KyMultiPartDescriptor d;
    d.DataType = KyMultiPartChunkData;
    d.Offset = aOffset;
    d.Length = aLength;
    return d;
}

TEST(MultiPart, ReceivedPartsAreCheckedAgainstTheBlock)
{
    KyBuffer buffer(KyPayloadTypeMultiPart);
    // Received parts lie in the buffer's own allocation, so it is sized before describing them.
    ASSERT_TRUE(buffer.Alloc(64).IsOK());
    KyMultiPartContainer &mp = buffer.MultiPartContainer();

    const KyMultiPartDescriptor good[] = {Image(0, 16, 4, 4), Chunk(16, 16)};
    // The two parts fill a 32-byte block, which lies within the 64 bytes allocated.
    ASSERT_TRUE(mp.SetReceivedParts(good, 2, 32).IsOK());
    ASSERT_EQ(mp.GetPartCount(), 2u);
    EXPECT_EQ(mp.GetPart(1)->GetDataPointer(), buffer.GetDataPointer() + 16);
    EXPECT_EQ(mp.GetPart(0)->GetImage()->GetHeight(), 4u);

    struct Case
    {
        const char *name;
        std::vector<KyMultiPartDescriptor> parts;
        uint64_t block;
    };
    const Case cases[] = {
        {"length past the block", {Image(0, 33, 1, 1)}, 32},
        {"offset past the block", {Image(33, 0, 1, 1)}, 32},
        {"offset plus length wraps", {Image(~uint64_t(0) - 3, 8, 1, 1)}, 32},
        {"length wraps", {Image(8, ~uint64_t(0), 1, 1)}, 32},
        {"block larger than the buffer", {Image(0, 16, 4, 4)}, 65},
        {"image larger than its part", {Image(0, 15, 4, 4)}, 32},
        {"image size overflows", {Image(0, 16, 0xFFFFFFFFu, 0xFFFFFFFFu)}, 32},
        {"chunk part not last", {Chunk(0, 8), Image(8, 16, 4, 4)}, 32},
        {"too many parts",
         std::vector<KyMultiPartDescriptor>(KyMultiPartContainer::kMaxReceivedParts + 1, Chunk(0, 0)), 32},
    };
    for (const Case &c : cases) {
        // Restoring two good parts first means a count of 0 after the refusal shows that it
        // cleared them.
        ASSERT_TRUE(mp.SetReceivedParts(good, 2, 32).IsOK());
        const KyResult r = mp.SetReceivedParts(c.parts.data(), uint32_t(c.parts.size()), c.block);
        EXPECT_FALSE(r.IsOK()) << c.name;
        EXPECT_EQ(mp.GetPartCount(), 0u) << c.name;  // nothing half-described is kept
    }
}

// Sections live as long as their buffer: part i is the same object whatever the parts become,
// and describes no part past the count; a part's own memory is a block a share keeps.
TEST(MultiPart, SectionsOutliveTheirPartsAndOwnMemoryIsShared)
{
    Composed c;
    IKyMultiPartContainer &mp = *c.mp;
    // Part 0 gets its own 32-byte block, which ShareMemory can hand out.
    ASSERT_TRUE(mp.AllocPart(0).IsOK());
    IKyMultiPartSection *image = mp.GetPart(0);
    IKyMultiPartSection *chunk = mp.GetPart(2);
    std::memset(image->GetDataPointer(), 9, image->GetSize());
    bool moved = true;
    // Bytes 4 to 31 lie inside the part's block, so a share is returned and `moved` is cleared.
    std::shared_ptr<const void> share = c.buffer.ShareMemory(image->GetDataPointer() + 4, 28, moved);
    ASSERT_NE(share, nullptr);
    EXPECT_FALSE(moved);
    // Bytes 4 to 32 cross the end of the block; no share is given and `moved` is set.
    EXPECT_EQ(c.buffer.ShareMemory(image->GetDataPointer() + 4, 29, moved), nullptr);  // runs past it
    EXPECT_TRUE(moved);
    const auto *kept = static_cast<const uint8_t *>(share.get());

    // Round 0 empties the container and round 1 resets the whole buffer; both must leave the
    // section objects alive but describing nothing.
    for (int round = 0; round < 2; ++round) {
        if (round == 0)
            mp.Reset();
        else
            ASSERT_TRUE(c.buffer.Reset(KyPayloadTypeMultiPart).IsOK());
        EXPECT_EQ(mp.GetPartCount(), 0u);
        // A section past the count reports the invalid type, size 0 and no views.
        EXPECT_EQ(image->GetDataType(), KyMultiPartInvalid);
        EXPECT_EQ(image->GetSize(), 0u);
        EXPECT_EQ(image->GetDataPointer(), nullptr);
        EXPECT_EQ(image->GetImage(), nullptr);
        EXPECT_EQ(chunk->GetChunkData(), nullptr);
        ASSERT_TRUE(mp.AddChunkPart(16, 3).IsOK());
        // The section object for index 0 is reused for whatever part is added next.
        EXPECT_EQ(mp.GetPart(0), image);  // part 0 again, now a chunk part
        EXPECT_NE(image->GetChunkData(), nullptr);
    }
    // The part's block was released by the resets, yet the share still keeps its bytes readable.
    EXPECT_EQ(kept[0], 9);  // the block the share keeps, freed by the part
    EXPECT_EQ(kept[31], 9);

    // Received parts take the sections over as well.
    ASSERT_TRUE(c.buffer.Alloc(64).IsOK());
    const KyMultiPartDescriptor received[] = {Image(0, 16, 4, 4), Image(16, 16, 4, 4), Chunk(32, 16)};
    // Received parts are laid on the fresh 64-byte allocation and reuse the same section objects.
    ASSERT_TRUE(c.buffer.MultiPartContainer().SetReceivedParts(received, 3, 48).IsOK());
    EXPECT_EQ(mp.GetPart(0), image);
    EXPECT_EQ(mp.GetPart(2), chunk);
    EXPECT_EQ(chunk->GetDataPointer(), c.buffer.GetDataPointer() + 32);
    std::vector<const void *> addresses;
    // The callback receives arrays of addresses; both section objects must appear among them.
    c.buffer.ForEachAddressGroup(
        [&](const void *const *a, size_t n) { addresses.insert(addresses.end(), a, a + n); });
    for (const void *section : {static_cast<const void *>(image), static_cast<const void *>(chunk)})
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), section), addresses.end());
}

}  // namespace
