#include "ky/ExitStops.h"

#include <condition_variable>
#include <cxxabi.h>
#include <exception>
#include <mutex>
#include <vector>

namespace ky {
namespace base {

namespace {

struct Registry
{
    std::mutex mutex;
    std::condition_variable idle;  // a stop ended
    std::vector<ExitStop *> listed;
    uint64_t round = 0;
};

// Never destroyed: objects may leave it during the process's exit.
Registry &TheRegistry()
{
    static Registry *registry = new Registry;
    return *registry;
}

}  // namespace

ExitStop::ExitStop(Rank rank, std::function<void()> stop) : mRank(rank), mStop(std::move(stop))
{
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.listed.push_back(this);
    mListed = true;
}

ExitStop::~ExitStop() { Remove(); }

void ExitStop::Remove()
{
    Registry &registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    registry.idle.wait(lock, [this] { return !mBusy; });
    if (!mListed)
        return;
    mListed = false;
    for (auto it = registry.listed.begin(); it != registry.listed.end(); ++it) {
        if (*it == this) {
            registry.listed.erase(it);
            break;
        }
    }
}

void ExitStop::StopAll()
{
    Registry &registry = TheRegistry();
    std::unique_lock<std::mutex> lock(registry.mutex);
    const uint64_t round = ++registry.round;
    for (int rank = 0; rank <= static_cast<int>(Rank::Stream); ++rank) {
        for (;;) {
            ExitStop *next = nullptr;
            for (ExitStop *entry : registry.listed) {
                if (static_cast<int>(entry->mRank) == rank && entry->mStopped != round && !entry->mBusy) {
                    next = entry;
                    break;
                }
            }
            if (!next)
                break;
            // Stopped without the registry's lock: a stop may end objects of its own (a sink
            // that deletes a stream), which leave the registry.
            next->mStopped = round;
            next->mBusy = true;
            lock.unlock();
            try {
                next->mStop();
            } catch (abi::__forced_unwind &) {
                lock.lock();
                next->mBusy = false;
                registry.idle.notify_all();
                throw;
            } catch (...) {
                // A stop that failed leaves its object as it was; the others are still stopped.
            }
            lock.lock();
            next->mBusy = false;
            registry.idle.notify_all();
        }
    }
}

}  // namespace base
}  // namespace ky
