/*
 * Adds a stream channel's three chunk registers to the register map and attaches the device hooks
 * that tie them to the channel's source. AddRegisters creates ChunkModeActive, ChunkSelector and
 * ChunkEnable at the channel's chunk addresses, each named with the channel index appended, then
 * hooks them. The mode and enable hooks forward reads and writes to the source, while the selector
 * hook only checks that a written value is one of the given chunk IDs. ChunkEnable's hooks read
 * the selector's content at each access, so the chunk that enable acts on is whichever ID the
 * selector holds at that moment.
 */
#include "registers/SoftChunkRegisters.h"

#include <memory>
#include <string>

#include "ky/Guarded.h"
#include "SoftLog.h"
#include "registers/SoftRegisterMap.h"
#include "streaming/SoftStreamChannel.h"

namespace ky::soft {

namespace {

// Both write checks test IsStreaming only after the value itself has passed, so a value such as 2
// is reported as KY_INVALID_PARAMETER even while the channel streams.
KyResult Busy(const char *name)
{
    return KyResult(KY_BUSY, KyString(std::string(name) + " cannot change while the channel streams"));
}

KyResult NotBoolean(const char *name, uint32_t value)
{
    return KyResult(KY_INVALID_PARAMETER,
                    KyString(std::string(name) + " " + std::to_string(value) + " is neither 0 nor 1"));
}

// ChunkModeActive reads and sets the source's chunk mode, fixed while the channel streams.
void HookModeActive(SoftRegister &mode, SoftStreamChannel &channel)
{
    // Captured by reference in both hooks, so the source must stay valid for as long as the
    // register's hooks can run.
    IKyStreamingChannelSource &source = channel.Source();
    mode.SetHooks(
        [&source](SoftRegister &r) {
            // Refreshes the content just before the read copies it, storing the source's flag as 1
            // or 0.
            ky::base::Guarded(SoftDeviceLog(), "GetChunkModeActive",
                              [&] { r.SetRawU32(source.GetChunkModeActive() ? 1 : 0); });
        },
        [&channel, &source](SoftRegister &r) {
            // Inside the write check this is the staged value of the write in progress; returning
            // a failure here leaves the former value in place for every reader.
            const uint32_t value = r.GetRawU32();
            if (value > 1) {
                return NotBoolean("ChunkModeActive", value);
            }
            if (channel.IsStreaming()) {
                return Busy("ChunkModeActive");
            }
            // The source takes the flag during the check, so a failure from the source refuses the
            // write and the register never shows a flag the source did not accept.
            return ky::base::Guarded(SoftDeviceLog(), "SetChunkModeActive",
                                     [&] { return source.SetChunkModeActive(value != 0); });
        },
        nullptr);
}

// ChunkSelector takes the ID of a chunk the source adds, and starts at the first.
void HookSelector(SoftRegister &selector, const std::vector<SoftChunkType> &chunks)
{
    // The IDs are copied into a vector owned by the check itself, so the hook does not depend on
    // the caller's chunk list after AddRegisters returns.
    auto ids = std::make_shared<std::vector<uint32_t>>();
    for (const SoftChunkType &chunk : chunks) {
        ids->push_back(chunk.id);
    }
    // Requires a non-empty list, which AddRegisters ensures. The first chunk's ID is the initial
    // content: chunks with IDs 5 and 9 start the selector at 5.
    selector.SetRawU32(chunks.front().id);
    selector.SetHooks(
        nullptr,
        [ids](SoftRegister &r) {
            const uint32_t value = r.GetRawU32();
            // A linear search over the IDs: writing 7 against IDs 5 and 9 refuses the write, and
            // the selector keeps its former ID.
            for (uint32_t id : *ids) {
                if (id == value) {
                    return KyResult(KY_OK);
                }
            }
            return KyResult(KY_INVALID_PARAMETER, KyString("ChunkSelector " + std::to_string(value) +
                                                           " is not a supported chunk ID"));
        },
        nullptr);
}

// ChunkEnable reads and sets whether the source adds the selected chunk, fixed while the channel
// streams.
void HookEnable(SoftRegister &enable, SoftRegister &selector, SoftStreamChannel &channel)
{
    IKyStreamingChannelSource &source = channel.Source();
    // The selector's value is read when ChunkEnable is: a selector write between the two is
    // the controller's own race, as on any camera.
    enable.SetHooks(
        [&source, &selector](SoftRegister &r) {
            // Read through GetRawU32, so this is the selector's accepted content, or its staged
            // content when this thread is itself writing the selector.
            const uint32_t id = selector.GetRawU32();
            ky::base::Guarded(SoftDeviceLog(), "GetChunkEnable",
                              [&] { r.SetRawU32(source.GetChunkEnable(id) ? 1 : 0); });
        },
        [&channel, &source, &selector](SoftRegister &r) {
            const uint32_t value = r.GetRawU32();
            if (value > 1) {
                return NotBoolean("ChunkEnable", value);
            }
            if (channel.IsStreaming()) {
                return Busy("ChunkEnable");
            }
            const uint32_t id = selector.GetRawU32();
            return ky::base::Guarded(SoftDeviceLog(), "SetChunkEnable",
                                     [&] { return source.SetChunkEnable(id, value != 0); });
        },
        nullptr);
}

}  // namespace

KyResult SoftChunkRegisters::AddRegisters(const std::vector<SoftChunkType> &chunks)
{
    // No chunks means no chunk registers at all, reported as success; returning here also keeps
    // HookSelector from taking the front of an empty list.
    if (chunks.empty()) {
        return KyResult(KY_OK);
    }
    KyResult status(KY_OK);
    SoftStreamChannel &channel = mChannel;
    const uint32_t index = channel.Index();
    // Each register is 4 bytes, read-write and not a byte array, named with the channel index
    // appended (channel 1 gets ChunkModeActive1); AddNew folds any failure into status.
    auto add = [&](uint32_t offset, const char *name) {
        return mMap.AddNew(KyString(std::string(name) + std::to_string(index)),
                           ChunkRegisterAddress(index, offset), 4, KyGenAccessModeReadWrite, false, status);
    };
    SoftRegister *mode = add(CHUNK_MODE_ACTIVE_OFFSET, "ChunkModeActive");
    SoftRegister *selector = add(CHUNK_SELECTOR_OFFSET, "ChunkSelector");
    SoftRegister *enable = add(CHUNK_ENABLE_OFFSET, "ChunkEnable");
    // All three additions have been attempted by this point, so status holds any failure that Add
    // reported; the generic error covers a null result that came with no recorded failure.
    if (mode == nullptr || selector == nullptr || enable == nullptr) {
        return status.IsFailure()
                   ? status
                   : KyResult(KY_GENERIC_ERROR, KyString("stream channel " + std::to_string(index) +
                                                         " has no room for its chunk registers"));
    }
    HookModeActive(*mode, channel);
    HookSelector(*selector, chunks);
    // Hooked last because the enable hooks keep a reference to the selector register, which the
    // map owns.
    HookEnable(*enable, *selector, channel);
    return status;
}

}  // namespace ky::soft
