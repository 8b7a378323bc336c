// KySinkCalls: how long a sink must outlive its unregistration.
//
// The SDK keeps the sinks registered with its objects (event sinks of devices, streams,
// pipelines, systems, parameters and soft devices, register sinks, sources and user-set
// notifications) as plain pointers, and calls them on its threads in rounds, each from the list
// as it stood when the round began. A sink unregistered (or removed, or replaced) while a round is
// under way on another thread is not called later in that round, but a call of it that had begun
// may still be running when the unregistration returns. Unregistering does not wait for it, since
// that call may be waiting for a lock the unregistering thread holds.
//
// So a sink must stay alive after its unregistration until either
// - WaitForCallsInProgress, called after the unregistration returned, returned KY_OK; or
// - the object it was registered with has stopped the threads that call it (a soft device's
//   Stop, a device's Disconnect, a stream's Close) or has been destroyed.
//
// Log sinks are the exception: KyLogDispatcher::RemoveSink itself waits (KyLogDispatcher.h).
#pragma once

#include "ky/base/KyBaseExport.h"

#include <cstdint>

#include "ky/base/KyResult.h"

class KY_BASE_API KySinkCalls
{
public:
    /// Waits until every round of sink calls that had begun when it was called has ended: a sink
    /// unregistered before is then called by no thread any more. Call it holding no lock that a sink
    /// may wait for, or it waits out the time-out.
    ///
    /// @param[in] aTimeoutMs the longest wait, in milliseconds
    ///
    /// @return KY_OK; KY_TIMEOUT when a round was still running at the time-out; KY_THREAD_ERROR, at once,
    /// when called from inside a sink call (its own round cannot end while it waits)
    static KyResult WaitForCallsInProgress(uint32_t aTimeoutMs);
};
