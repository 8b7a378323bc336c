/*
 * Tracks which peer holds the control channel, the access bits it wrote to CCP, and when it last
 * spoke. Each method takes one mutex, so receive and work threads may call them in any order.
 * WriteCcp grants, changes or drops control; Heard and WriteCcp refresh the timestamp that
 * ExpireIfSilent and SilentLongerThan compare with a heartbeat timeout.
 */
#include "gvcp/SoftControlPrivilege.h"

#include "ky/device/KyGevConstants.h"

namespace ky::soft {

using namespace ky::gev;

namespace {

// Only these two bits are kept in mCcp; other bits of a written value are dropped.
constexpr uint32_t CCP_ACCESS_MASK = CCP_EXCLUSIVE_MASK | CCP_CONTROL_MASK;

}  // namespace

bool SoftControlPrivilege::MayRead(const SoftPeer &peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // A non-exclusive controller leaves reads open to every peer.
    return !mHeld || mController == peer || (mCcp & CCP_EXCLUSIVE_MASK) == 0;
}

bool SoftControlPrivilege::MayWrite(const SoftPeer &peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld && mController == peer;
}

bool SoftControlPrivilege::MayRequestResend(const SoftPeer &peer, uint32_t streamDestinationIp)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Compared by IP alone, so any port or transport of the controller's host passes.
    return !mHeld || peer.ip == mController.ip ||
           (streamDestinationIp != 0 && peer.ip == streamDestinationIp);
}

Status SoftControlPrivilege::WriteCcp(const SoftPeer &peer, uint32_t value, Change &change)
{
    std::lock_guard<std::mutex> lock(mMutex);
    change = Change::None;
    const bool wantsControl = (value & CCP_ACCESS_MASK) != 0;
    // A refused write changes nothing, not even mLastHeard.
    if (mHeld && mController != peer) {
        return Status::ACCESS_DENIED;
    }
    if (mHeld) {
        if (wantsControl) {
            // Example: holding control only, then writing exclusive|control gives Updated; writing
            // the same bits again gives None.
            change = (value & CCP_ACCESS_MASK) != (mCcp & CCP_ACCESS_MASK) ? Change::Updated : Change::None;
            mCcp = value & CCP_ACCESS_MASK;
        } else {
            // A value without access bits releases control, but mController is kept for
            // Controller().
            mHeld = false;
            mCcp = 0;
            change = Change::Disconnected;
        }
    } else if (wantsControl) {
        mHeld = true;
        mController = peer;
        mCcp = value & CCP_ACCESS_MASK;
        change = Change::Connected;
    }
    mLastHeard = Clock::now();
    return Status::SUCCESS;
}

void SoftControlPrivilege::Heard(const SoftPeer &peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (mHeld && mController == peer) {
        mLastHeard = Clock::now();
    }
}

bool SoftControlPrivilege::ExpireIfSilent(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Silence equal to the timeout still counts as heard; only longer expires, as in
    // SilentLongerThan.
    if (!mHeld || Clock::now() - mLastHeard <= timeout) {
        return false;
    }
    mHeld = false;
    mCcp = 0;
    return true;
}

bool SoftControlPrivilege::SilentLongerThan(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld && Clock::now() - mLastHeard > timeout;
}

void SoftControlPrivilege::Release()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHeld = false;
    mCcp = 0;
}

bool SoftControlPrivilege::HasController()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld;
}

bool SoftControlPrivilege::IsController(const SoftPeer &peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld && mController == peer;
}

SoftPeer SoftControlPrivilege::HeldBy()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mHeld ? mController : SoftPeer{};
}

SoftPeer SoftControlPrivilege::Controller()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mController;
}

KyAccessType SoftControlPrivilege::Access()
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mHeld) {
        return KyAccessOpen;
    }
    // With control held, the exclusive bit alone picks between the two access types.
    return (mCcp & CCP_EXCLUSIVE_MASK) ? KyAccessExclusive : KyAccessControl;
}

}  // namespace ky::soft
