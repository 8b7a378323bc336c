// ObjectEnds: the one hook through which whoever holds SDK objects learns that the SDK ended one
// on its own: the features of a node map made anew when a device connects again, the registers
// of a soft device that stops, the factories and stores handed to a callback when it returns.
// The Python module installs the hook, so that its objects on what ended raise an error naming
// the cause instead of reaching freed memory.
//
// An object is named by its address as the SDK hands it out; every class that announces here
// derives from its public class alone, so that is also its most derived address. An object is
// announced before its memory is freed, and before another object may take its address.
//
// Exported from libKyBase (one hook per process), not installed: the SDK's libraries and the
// Python module share it, users do not see it.
//
// Threading: Announce may be called from any thread. The hook waits for the calls in progress on
// the objects (a binding's calls from other threads): so an announcer holds no lock that a call on
// an announced object takes, and hands none of them out again once announced.
//
// NodeMapReloaded is announced on the thread that loads the map anew (or connects), with no lock
// of the parameter array held, after the objects were ended: every SDK call that begins on them
// from then on returns KY_STATE_ERROR at once, touching nothing of them but what the call reads to
// find the array. They are freed only after the announcement has returned and every call in
// progress on them has returned, on any thread. So the hook may wait there for the binding's own
// calls on them (they return), and once the reload returned no SDK thread touches them. It is
// never announced from inside a call on the same array's objects (such a reload is refused), so
// the waiting thread holds no call on them itself.
#pragma once

#include <cstddef>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

class KY_BASE_API ObjectEnds
{
public:
    // Why objects ended; each has the text a binding shows (Text).
    enum class Cause : int {
        NodeMapReloaded = 1,    // a device connected again: the features of its node map are made anew
        SoftDeviceStopped,      // a soft device stopped: its registers went
        CallbackReturned,       // an object handed to a callback, valid only during it
        PipelineBufferDeleted,  // a pipeline deleted a buffer of its pool
        SourceBufferFreed,      // a stream source freed a buffer when its soft device stopped
        FindReplaced,           // a later Find replaced the system's device records and interfaces
    };
    static const char *Text(Cause cause);

    using Hook = void (*)(const void *const *objects, size_t count, Cause cause);
    // Installs the hook (null: none). Objects ended while there is none are told to no one.
    static void SetHook(Hook hook);
    // Whether a hook is installed: an announcer may skip gathering the objects when there is none.
    static bool Watched();
    static void Announce(const void *const *objects, size_t count, Cause cause);
    static void Announce(const void *object, Cause cause) { Announce(&object, 1, cause); }
    // The end of an object handed out under several addresses (a buffer, its payload views and
    // parts): T hands them a group at a time to the function given to its ForEachAddressGroup.
    template <typename T>
    static void AnnounceAll(const T &object, Cause cause)
    {
        if (!Watched())
            return;
        object.ForEachAddressGroup(
            [cause](const void *const *addresses, size_t count) { Announce(addresses, count, cause); });
    }
};

}  // namespace base
}  // namespace ky
