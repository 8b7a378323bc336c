/*
 * Implements one software register: its byte content, range checks, typed reads and writes, the
 * device's hooks and the program's event sinks. A read runs the read hook and each sink's PreRead,
 * copies the bytes, then runs PostRead. A write stages its bytes for its own thread, runs the
 * write check and PreWrite, accepts or drops the staged bytes, and only then runs the write hook
 * and PostWrite. Hooks and sinks come from an immutable CallOuts snapshot taken under mMutex,
 * which AddEventSink, RemoveEventSink and SetHooks replace rather than change. The raw setters and
 * getters bypass every call-out but still see the caller's staged content.
 */
#include "registers/SoftRegister.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "ky/virtualdevice/IKyRegisterEventSink.h"
#include "ky/Guarded.h"
#include "ky/SinkCalls.h"
#include "SoftLog.h"
#include "gev/ByteCursor.h"

namespace ky::soft {

using ky::gev::ByteReader;
using ky::gev::ByteWriter;

// The content starts as length zero bytes, and no thread is staging until the first write.
SoftRegister::SoftRegister(const KyString &name, uint32_t address, uint32_t length, KyGenAccessMode mode,
                           bool arrayOfBytes, void *context)
    : mName(name),
      mAddress(address),
      mMode(mode),
      mArrayOfBytes(arrayOfBytes),
      mContext(context),
      mLength(length),
      mData(length, 0),
      mCallOuts(std::make_shared<CallOuts>())
{ }

// A null buffer is refused only when bytes are asked for, so a zero-length access with null
// passes. The size test is written as length > mLength - offset so it cannot overflow: on a 4-byte
// register, offset 2 with length 4 fails because 4 > 2, while offset 4 with length 0 passes.
KyResult SoftRegister::CheckRange(const void *data, uint32_t length, uint32_t offset) const
{
    if (data == nullptr && length > 0) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + mName + "] no buffer given");
    }
    if (offset > mLength || length > mLength - offset) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + mName + "] " + std::to_string(length) +
                                                  " bytes at offset " + std::to_string(offset) +
                                                  " do not fit its " + std::to_string(mLength) + " bytes");
    }
    return KyResult(KY_OK);
}

std::vector<uint8_t> &SoftRegister::Content()
{
    // The writing thread gets its staged bytes and every other thread gets the accepted ones; the
    // caller must hold mMutex.
    return mStager == std::this_thread::get_id() ? mStaged : mData;
}

std::shared_ptr<const SoftRegister::CallOuts> SoftRegister::TakeCallOuts()
{
    // Only the pointer is copied; the snapshot stays valid for the caller even if the call-outs
    // are replaced while it runs.
    std::lock_guard<std::mutex> lock(mMutex);
    return mCallOuts;
}

KyResult SoftRegister::ReadBytes(uint8_t *aData, uint32_t aDataLength, uint32_t aOffset)
{
    KyResult result = CheckRange(aData, aDataLength, aOffset);
    if (result.IsFailure()) {
        return result;
    }
    const ky::base::SinkCalls::Walk walk;  // the sinks are called from a snapshot
    const std::shared_ptr<const CallOuts> callOuts = TakeCallOuts();
    // The read hook runs before PreRead, so the sinks see the refreshed content.
    if (callOuts->readHook) {
        ky::base::Guarded(SoftDeviceLog(), "read hook", [&] { callOuts->readHook(*this); });
    }
    for (IKyRegisterEventSink *sink : callOuts->sinks) {
        // The first sink that refuses ends the read with its result: the remaining sinks get no
        // PreRead, and no sink gets PostRead.
        result = ky::base::Guarded(SoftDeviceLog(), "PreRead", [&] { return sink->PreRead(this); });
        if (result.IsFailure()) {
            return result;
        }
    }
    // Copies what this thread sees, so a hook or sink that reads its own register during a write
    // gets the staged bytes.
    if (aDataLength > 0) {
        std::lock_guard<std::mutex> lock(mMutex);
        std::memcpy(aData, Content().data() + aOffset, aDataLength);
    }
    for (IKyRegisterEventSink *sink : callOuts->sinks) {
        ky::base::Guarded(SoftDeviceLog(), "PostRead", [&] { sink->PostRead(this); });
    }
    return KyResult(KY_OK);
}

// The new content is staged for the writing thread, checked by the device's write check and
// the sinks' PreWrite with no lock on the content, then accepted (or dropped) at once; the write
// hook and PostWrite react to the accepted content. A write made by a hook or a sink of this
// register while the outer write is being checked changes the staged content and stands or
// falls with the outer write.
KyResult SoftRegister::Write(const uint8_t *aData, uint32_t aDataLength, uint32_t aOffset)
{
    KyResult result = CheckRange(aData, aDataLength, aOffset);
    if (result.IsFailure()) {
        return result;
    }
    // Held across the check, the sinks and the hooks, so another thread's write of this register
    // waits. It is recursive so that a nested write from a call-out on the same thread can enter.
    std::lock_guard<std::recursive_mutex> writing(mWriteMutex);
    const std::thread::id self = std::this_thread::get_id();
    const ky::base::SinkCalls::Walk walk;  // the sinks are called from a snapshot
    std::shared_ptr<const CallOuts> callOuts;
    std::vector<uint8_t> former;
    bool outer = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A write from the thread that is already staging is an inner write: it saves the staged
        // bytes in former so that a refusal undoes only its own change.
        outer = mStager != self;
        if (outer) {
            // The outer write starts from the accepted content, so a partial write keeps the rest:
            // 4 bytes at offset 4 of an 8-byte register leave bytes 0 to 3 as they were.
            mStaged = mData;
            mStager = self;
        } else {
            former = mStaged;
        }
        if (aDataLength > 0) {
            std::memcpy(mStaged.data() + aOffset, aData, aDataLength);
        }
        callOuts = mCallOuts;
    }
    const std::vector<IKyRegisterEventSink *> &sinks = callOuts->sinks;
    if (callOuts->writeCheck) {
        result =
            ky::base::Guarded(SoftDeviceLog(), "write check", [&] { return callOuts->writeCheck(*this); });
    }
    // PreWrite runs only while the result is a success; the first failure, from the check or from
    // a sink, skips every remaining sink.
    for (size_t i = 0; i < sinks.size() && result.IsSuccess(); ++i) {
        result = ky::base::Guarded(SoftDeviceLog(), "PreWrite", [&] { return sinks[i]->PreWrite(this); });
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // A refused inner write restores the bytes it started from; an accepted one leaves its
        // bytes staged, so they stand or fall with the outer write.
        if (!outer) {
            if (result.IsFailure()) {
                mStaged.swap(former);
            }
        } else {
            if (result.IsSuccess()) {
                // The swap makes the staged bytes the accepted content in one step under the lock,
                // so other threads see either the former content or the new one, never a mix.
                mData.swap(mStaged);
            }
            // With the staging buffer cleared and no stager set, every thread, including this one,
            // reads mData again.
            mStaged.clear();
            mStager = std::thread::id();
        }
    }
    if (result.IsFailure()) {
        return result;
    }
    // Still under mWriteMutex, so the write hook and PostWrite finish before another thread's
    // write of this register can begin.
    if (callOuts->writeHook) {
        ky::base::Guarded(SoftDeviceLog(), "write hook", [&] { callOuts->writeHook(*this); });
    }
    for (IKyRegisterEventSink *sink : sinks) {
        ky::base::Guarded(SoftDeviceLog(), "PostWrite", [&] { sink->PostWrite(this); });
    }
    return KyResult(KY_OK);
}

KyResult SoftRegister::ReadInt(uint32_t &aValue, uint32_t aOffset)
{
    uint8_t bytes[4];
    KyResult result = ReadBytes(bytes, sizeof(bytes), aOffset);
    if (result.IsOK()) {
        // aValue is set only on success; when the read fails it keeps what it held.
        ByteReader(bytes, sizeof(bytes)).ReadU32(aValue);
    }
    return result;
}

KyResult SoftRegister::Write(uint32_t aValue, uint32_t aOffset)
{
    uint8_t bytes[4];
    ByteWriter(bytes, sizeof(bytes)).WriteU32(aValue);
    return Write(bytes, sizeof(bytes), aOffset);
}

KyResult SoftRegister::ReadString(KyString &aValue)
{
    // Reads the whole register, and ReadFixedString takes the text out of that fixed-size field.
    std::vector<uint8_t> bytes(mLength);
    KyResult result = ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
    if (result.IsOK()) {
        std::string text;
        ByteReader(bytes.data(), bytes.size()).ReadFixedString(text, bytes.size());
        aValue = KyString(text);
    }
    return result;
}

KyResult SoftRegister::Write(const KyString &aValue)
{
    // The text must leave room for at least one zero byte: a 16-byte register takes at most 15
    // characters.
    if (aValue.GetLength() >= mLength) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + mName + "] a text of " +
                                                  std::to_string(aValue.GetLength()) +
                                                  " bytes does not fit " + std::to_string(mLength) +
                                                  " bytes with its terminating zero");
    }
    // The whole register is written zero-padded, so a shorter text leaves none of the old bytes
    // behind.
    std::vector<uint8_t> bytes(mLength, 0);
    std::memcpy(bytes.data(), aValue.GetAscii(), aValue.GetLength());
    return Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
}

KyResult SoftRegister::ReadFloat(float &aValue)
{
    uint32_t bits = 0;
    KyResult result = ReadInt(bits, 0);
    if (result.IsOK()) {
        // The float travels as its 32-bit pattern in ReadInt's byte order; memcpy copies the bits
        // without breaking aliasing rules.
        std::memcpy(&aValue, &bits, sizeof(aValue));
    }
    return result;
}

KyResult SoftRegister::WriteFloat(float aValue)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &aValue, sizeof(bits));
    return Write(bits, 0);
}

KyResult SoftRegister::ReadDouble(double &aValue)
{
    uint8_t bytes[8];
    // Needs a register of at least 8 bytes; on a 4-byte register CheckRange refuses the read.
    KyResult result = ReadBytes(bytes, sizeof(bytes), 0);
    if (result.IsOK()) {
        uint64_t bits = 0;
        ByteReader(bytes, sizeof(bytes)).ReadU64(bits);
        std::memcpy(&aValue, &bits, sizeof(aValue));
    }
    return result;
}

KyResult SoftRegister::WriteDouble(double aValue)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &aValue, sizeof(bits));
    uint8_t bytes[8];
    ByteWriter(bytes, sizeof(bytes)).WriteU64(bits);
    return Write(bytes, sizeof(bytes), 0);
}

// The call-outs are copied on a change, which is rare (the device sets its hooks once, a program
// adds its sinks before it serves), so that an access never copies them.
KyResult SoftRegister::AddEventSink(IKyRegisterEventSink *aEventSink)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<IKyRegisterEventSink *> &sinks = mCallOuts->sinks;
    // A sink can be added only once, so a single sink is never called twice for one access.
    if (aEventSink == nullptr || std::find(sinks.begin(), sinks.end(), aEventSink) != sinks.end()) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + mName + "] null or already added event sink");
    }
    auto changed = std::make_shared<CallOuts>(*mCallOuts);
    changed->sinks.push_back(aEventSink);
    mCallOuts = std::move(changed);
    return KyResult(KY_OK);
}

KyResult SoftRegister::RemoveEventSink(IKyRegisterEventSink *aEventSink)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<IKyRegisterEventSink *> &sinks = mCallOuts->sinks;
    const auto found = std::find(sinks.begin(), sinks.end(), aEventSink);
    if (aEventSink == nullptr || found == sinks.end()) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + mName + "] null or unknown event sink");
    }
    auto changed = std::make_shared<CallOuts>(*mCallOuts);
    // The position found in the old vector is valid in the copy, which has the same order.
    changed->sinks.erase(changed->sinks.begin() + (found - sinks.begin()));
    mCallOuts = std::move(changed);
    return KyResult(KY_OK);
}

void SoftRegister::SetHooks(ReadHook readHook, WriteCheck writeCheck, WriteHook writeHook)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // All three hooks are replaced together, and passing nullptr for one clears it; the sinks are
    // carried over unchanged.
    auto changed = std::make_shared<CallOuts>(*mCallOuts);
    changed->readHook = std::move(readHook);
    changed->writeCheck = std::move(writeCheck);
    changed->writeHook = std::move(writeHook);
    mCallOuts = std::move(changed);
}

void SoftRegister::SetRaw(const uint8_t *data, size_t size, size_t offset)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint8_t> &content = Content();
    // An offset at or past the end writes nothing, and a copy is cut off at the end: 8 bytes at
    // offset 2 of a 4-byte register copy only 2 bytes.
    if (offset >= content.size()) {
        return;
    }
    std::memcpy(content.data() + offset, data, std::min(size, content.size() - offset));
}

void SoftRegister::SetRawU32(uint32_t value, size_t offset)
{
    uint8_t bytes[4];
    ByteWriter(bytes, sizeof(bytes)).WriteU32(value);
    SetRaw(bytes, sizeof(bytes), offset);
}

void SoftRegister::SetRawString(const std::string &text)
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<uint8_t> &content = Content();
    std::fill(content.begin(), content.end(), 0);
    // The limit is one byte less than the register, so the last byte keeps the zero from the fill.
    ByteWriter(content.data(), content.size()).WriteFixedString(text, content.size() - 1);
}

uint32_t SoftRegister::GetRawU32(size_t offset)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<uint8_t> &content = Content();
    uint32_t value = 0;
    if (offset <= content.size()) {
        ByteReader(content.data() + offset, content.size() - offset).ReadU32(value);
    }
    return value;
}

std::string SoftRegister::GetRawString()
{
    std::lock_guard<std::mutex> lock(mMutex);
    const std::vector<uint8_t> &content = Content();
    std::string text;
    ByteReader(content.data(), content.size()).ReadFixedString(text, content.size());
    return text;
}

KyResult SoftRegister::Persist(IKyRegisterStore &store)
{
    const ky::base::SinkCalls::Walk walk;  // the sinks are called from a snapshot
    const std::shared_ptr<const CallOuts> callOuts = TakeCallOuts();
    // handled records whether any sink answered with something other than KY_NOT_IMPLEMENTED, and
    // the results of those sinks are combined with |=.
    bool handled = false;
    KyResult outcome(KY_OK);
    for (IKyRegisterEventSink *sink : callOuts->sinks) {
        KyResult result =
            ky::base::Guarded(SoftDeviceLog(), "Persist", [&] { return sink->Persist(this, &store); });
        if (result.GetCode() != KY_NOT_IMPLEMENTED) {
            handled = true;
            outcome |= result;
        }
    }
    // Only when no sink handled the register, including when there are no sinks at all, does the
    // store persist it itself.
    return handled ? outcome : store.Persist(this, KyString(""));
}

}  // namespace ky::soft
