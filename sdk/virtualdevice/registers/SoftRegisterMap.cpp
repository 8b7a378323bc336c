#include "registers/SoftRegisterMap.h"

#include "ky/ObjectEnds.h"

#include "gev/Gvcp.h"
#include "SoftLog.h"

namespace ky::soft {

size_t SoftRegisterMap::GetRegisterCount()
{
    std::lock_guard<std::mutex> lock(mLockMutex);
    return mClearing ? 0 : mByIndex.size();
}

IKyRegister *SoftRegisterMap::GetRegisterByIndex(size_t aIndex)
{
    std::lock_guard<std::mutex> lock(mLockMutex);
    return !mClearing && aIndex < mByIndex.size() ? mByIndex[aIndex] : nullptr;
}

IKyRegister *SoftRegisterMap::GetRegisterByAddress(uint32_t aAddress)
{
    std::lock_guard<std::mutex> lock(mLockMutex);
    return mClearing ? nullptr : Find(aAddress);
}

SoftRegister *SoftRegisterMap::Find(uint32_t address)
{
    auto found = mByAddress.find(address);
    return found == mByAddress.end() ? nullptr : found->second.get();
}

SoftRegister *SoftRegisterMap::FindContaining(uint32_t address)
{
    auto after = mByAddress.upper_bound(address);
    if (after == mByAddress.begin()) {
        return nullptr;
    }
    SoftRegister *reg = std::prev(after)->second.get();
    return address - reg->GetAddress() < reg->GetLength() ? reg : nullptr;
}

KyResult SoftRegisterMap::Add(std::unique_ptr<SoftRegister> reg)
{
    const uint64_t begin = reg->GetAddress();
    const uint64_t end = begin + reg->GetLength();
    const std::string name = reg->GetName().str();
    if (begin % ky::gev::MEMORY_ALIGNMENT != 0) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + name + "] address is not a multiple of 4");
    }
    if (end > 0x100000000ULL) {
        return KyResult(KY_INVALID_PARAMETER, KyString("[") + name + "] runs past the 32-bit address space");
    }
    auto after = mByAddress.lower_bound(reg->GetAddress());
    if (after != mByAddress.end() && after->first < end) {
        return KyResult(KY_INVALID_PARAMETER,
                        KyString("[") + name + "] overlaps " + after->second->GetName());
    }
    if (after != mByAddress.begin()) {
        SoftRegister *before = std::prev(after)->second.get();
        if (before->GetAddress() + static_cast<uint64_t>(before->GetLength()) > begin) {
            return KyResult(KY_INVALID_PARAMETER, KyString("[") + name + "] overlaps " + before->GetName());
        }
    }
    std::lock_guard<std::mutex> lock(mLockMutex);  // the program's lookups may run meanwhile
    mByIndex.push_back(reg.get());
    mByAddress.emplace(reg->GetAddress(), std::move(reg));
    return KyResult(KY_OK);
}

// Holders share the lock and never wait for each other. What they wait for is a clear in
// progress while it waits for the holders (the map's registers being removed as the device
// stops): until it ends, or for at most aTimeout milliseconds. Once the registers are out of reach
// the answer is known (the device stopped) and given at once: the clear then waits for the calls
// in progress on the registers, which may be the very call that asks for the lock.
KyResult SoftRegisterMap::Lock(uint32_t aTimeout)
{
    std::unique_lock<std::mutex> lock(mLockMutex);
    if (!mLockChanged.wait_for(lock, std::chrono::milliseconds(aTimeout),
                               [this] { return !mClearing || mRemoving; })) {
        return KyResult(KY_TIMEOUT, "the register map is being cleared");
    }
    return TakeLock();
}

KyResult SoftRegisterMap::Lock()
{
    std::unique_lock<std::mutex> lock(mLockMutex);
    mLockChanged.wait(lock, [this] { return !mClearing || mRemoving; });
    return TakeLock();
}

KyResult SoftRegisterMap::TakeLock()
{
    if (!mRunning) {
        return KyResult(KY_STATE_ERROR, "the device is not running");
    }
    ++mLocks;
    return KyResult(KY_OK);
}

// The registers set aside go with the last Release, announced without the lock (as in Clear).
void SoftRegisterMap::Release()
{
    std::vector<std::unique_ptr<SoftRegister>> gone;
    {
        std::lock_guard<std::mutex> lock(mLockMutex);
        if (mLocks > 0) {
            --mLocks;
        }
        if (mLocks == 0) {
            gone.swap(mSetAside);
        }
        mLockChanged.notify_all();
    }
    if (!gone.empty()) {
        std::vector<SoftRegister *> ended;
        for (const auto &reg : gone) {
            ended.push_back(reg.get());
        }
        AnnounceEnd(ended);
    }
}

// The program's objects on registers that are freed (at Stop, or with the last Lock held over it)
// end with them.
void SoftRegisterMap::AnnounceEnd(const std::vector<SoftRegister *> &registers)
{
    std::vector<const void *> ended;
    for (SoftRegister *reg : registers) {
        ended.push_back(static_cast<const IKyRegister *>(reg));
    }
    ky::base::ObjectEnds::Announce(ended.data(), ended.size(),
                                   ky::base::ObjectEnds::Cause::SoftDeviceStopped);
}

void SoftRegisterMap::SetRunning(bool running)
{
    std::lock_guard<std::mutex> lock(mLockMutex);
    mRunning = running;
}

// The registers are taken out of reach under the lock, then announced and freed without it: the
// announcement waits for the calls in progress on them, and such a call (a register's sink) may
// ask the map, or the device, for its locks.
void SoftRegisterMap::Clear()
{
    std::unique_lock<std::mutex> lock(mLockMutex);
    mRunning = false;
    mClearing = true;
    if (!mLockChanged.wait_for(lock, mClearWait, [this] { return mLocks == 0; })) {
        SoftLog("SoftDevice::Stop",
                "the register map is still locked after %lld ms (a Lock without Release); its registers "
                "are removed from the map and freed with the last Release",
                static_cast<long long>(mClearWait.count()));
        for (auto &entry : mByAddress) {
            mSetAside.push_back(std::move(entry.second));
        }
    }
    const bool setAside = !mSetAside.empty();
    std::vector<SoftRegister *> ended;
    ended.swap(mByIndex);
    std::map<uint32_t, std::unique_ptr<SoftRegister>> gone;
    gone.swap(mByAddress);
    mRemoving = true;
    mLockChanged.notify_all();
    lock.unlock();
    if (!setAside) {
        AnnounceEnd(ended);
    }
    gone.clear();
    lock.lock();
    mClearing = false;
    mRemoving = false;
    mLockChanged.notify_all();
}

SoftRegister *SoftRegisterMap::AddNew(const KyString &name, uint32_t address, uint32_t length,
                                      KyGenAccessMode mode, bool arrayOfBytes, KyResult &status)
{
    auto reg = std::make_unique<SoftRegister>(name, address, length, mode, arrayOfBytes, nullptr);
    SoftRegister *raw = reg.get();
    KyResult result = Add(std::move(reg));
    if (result.IsFailure()) {
        status |= result;
        return nullptr;
    }
    return raw;
}

}  // namespace ky::soft
