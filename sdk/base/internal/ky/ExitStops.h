// ExitStops: what a host stops before it goes away. Objects whose threads call program code
// (pipelines and soft devices, with their sinks and sources) and streams that a program's thread
// may wait on register here while they live; StopAll stops the first and aborts the streams, so
// that a host about to end (the Python module before the interpreter finalizes) is called by no
// SDK thread any more and no retrieve keeps waiting.
//
//   ky::base::ExitStop mExitStop{ky::base::ExitStop::Rank::Pipeline, [this] { Stop(); }};
//   ... ~Owner() { mExitStop.Remove(); ... }   // first thing: no stop runs after that
//
// Exported from libKyBase (one registry per process), not installed: the SDK's libraries and the
// Python module share it, users do not see it.
//
// Threading: every member may be called from any thread. Remove waits while StopAll is stopping
// that object, so an object never goes under its own stop.
#pragma once

#include <cstdint>
#include <functional>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

class KY_BASE_API ExitStop
{
public:
    // The order of StopAll: pipelines first (they abort their streams themselves), then soft
    // devices, then every stream still open.
    enum class Rank : int { Pipeline = 0, Device = 1, Stream = 2 };

    ExitStop(Rank rank, std::function<void()> stop);
    ~ExitStop();
    ExitStop(const ExitStop &) = delete;
    ExitStop &operator=(const ExitStop &) = delete;

    // Leaves the registry; waits for a stop of this object under way. Idempotent.
    void Remove();

    // Stops every registered object, rank by rank, each once; objects registered meanwhile
    // are stopped too. Nothing it calls throws out of it (a forced unwind passes).
    static void StopAll();

private:
    Rank mRank;
    std::function<void()> mStop;
    bool mListed = false;
    bool mBusy = false;     // StopAll runs mStop now
    uint64_t mStopped = 0;  // the last StopAll round that stopped it
};

}  // namespace base
}  // namespace ky
