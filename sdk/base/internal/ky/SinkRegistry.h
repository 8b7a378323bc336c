// SinkRegistry: the user sinks registered on an SDK object, and the one way the SDK calls them.
//
// The SDK's rule for calling user sinks, written once here:
// - Sinks are called on a snapshot of the list taken under the lock, and the lock is not held
//   during the calls: a sink may register or unregister sinks (itself too), and another thread
//   may unregister a sink while it waits for a lock of its own that the sink is waiting for.
// - A sink unregistered during a walk is skipped if its turn has not come yet. A call that had
//   already started on another thread may still be running when Unregister returns.
// - A sink may destroy the registry's owner (free a device from its callback). The list's state
//   outlives the registry for the walk under way, which then stops; ForEach returns false and its
//   caller must return at once without touching the owner.
// - Every walk counts in SinkCalls (ky/SinkCalls.h) from before it takes its snapshot, so that
//   whoever frees unregistered sinks can tell when no walk may still reach them.
// - A walk never allocates, so it cannot fail on an SDK thread: the list is copied on write
//   (by Add and Remove, on the registering thread), and a walk's snapshot shares the list as it
//   stood.
//
// Threading: every member may be called from any thread.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "ky/SinkCalls.h"

namespace ky {
namespace base {

template <class Sink>
class SinkRegistry
{
public:
    enum class Change { Done, Null, Repeat, Missing };

    SinkRegistry() : mState(std::make_shared<State>()) { }
    ~SinkRegistry()
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        mState->alive = false;
        mState->sinks.reset();
    }
    SinkRegistry(const SinkRegistry &) = delete;
    SinkRegistry &operator=(const SinkRegistry &) = delete;

    // May throw std::bad_alloc (the list is copied), leaving the registrations as they were.
    Change Add(Sink *sink)
    {
        if (sink == nullptr)
            return Change::Null;
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (Contains(mState->sinks, sink))
            return Change::Repeat;
        auto sinks = mState->sinks ? std::make_shared<List>(*mState->sinks) : std::make_shared<List>();
        sinks->push_back(sink);
        mState->sinks = std::move(sinks);
        return Change::Done;
    }

    // May throw std::bad_alloc (the list is copied), leaving the registrations as they were.
    Change Remove(Sink *sink)
    {
        if (sink == nullptr)
            return Change::Null;
        std::lock_guard<std::mutex> lock(mState->mutex);
        if (!Contains(mState->sinks, sink))
            return Change::Missing;
        auto sinks = std::make_shared<List>(*mState->sinks);
        sinks->erase(std::find(sinks->begin(), sinks->end(), sink));
        mState->sinks = std::move(sinks);
        return Change::Done;
    }

    bool Empty() const
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return !mState->sinks || mState->sinks->empty();
    }

    std::vector<Sink *> Snapshot() const
    {
        std::lock_guard<std::mutex> lock(mState->mutex);
        return mState->sinks ? *mState->sinks : std::vector<Sink *>();
    }

    // Calls call(Sink &) for each sink of the snapshot that is still registered when its turn
    // comes, in registration order, without the lock. False when a call destroyed the registry.
    template <class Call>
    bool ForEach(Call &&call) const
    {
        const SinkCalls::Walk walk;
        const std::shared_ptr<State> state = mState;  // from here on, nothing of *this is touched
        std::shared_ptr<const List> snapshot;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            snapshot = state->sinks;
        }
        if (!snapshot)
            return true;
        for (Sink *sink : *snapshot) {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (!state->alive)
                    return false;
                if (!Contains(state->sinks, sink))
                    continue;
            }
            call(*sink);
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        return state->alive;
    }

private:
    using List = std::vector<Sink *>;
    struct State
    {
        std::mutex mutex;
        std::shared_ptr<const List> sinks;  // null: none; never changed in place
        bool alive = true;
    };

    static bool Contains(const std::shared_ptr<const List> &sinks, Sink *sink)
    {
        return sinks && std::find(sinks->begin(), sinks->end(), sink) != sinks->end();
    }

    std::shared_ptr<State> mState;
};

}  // namespace base
}  // namespace ky
