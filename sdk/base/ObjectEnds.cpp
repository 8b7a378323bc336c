/*
 * Turns each cause an object ended for into readable text, and passes announced ends to one hook
 * held in an atomic pointer; with no hook, Announce does nothing.
 */
#include "ky/ObjectEnds.h"

#include <atomic>

namespace ky {
namespace base {

namespace {
std::atomic<ObjectEnds::Hook> gHook{nullptr};
}  // namespace

const char *ObjectEnds::Text(Cause cause)
{
    switch (cause) {
    case Cause::NodeMapReloaded:
        return "the device was disconnected (its features were made anew when it connected again)";
    case Cause::SoftDeviceStopped:
        return "the soft device stopped";
    case Cause::CallbackReturned:
        return "valid only during the callback";
    case Cause::PipelineBufferDeleted:
        return "the pipeline deleted the buffer (its buffer count went down, or the pipeline went)";
    case Cause::SourceBufferFreed:
        return "its stream source freed the buffer (the soft device stopped, or the source went)";
    case Cause::FindReplaced:
        return "a later Find replaced the system's device records and interfaces";
    }
    // Reached only for a value outside the listed causes, such as one cast from an integer.
    return "the SDK ended it";
}

void ObjectEnds::SetHook(Hook hook) { gHook.store(hook, std::memory_order_release); }

bool ObjectEnds::Watched() { return gHook.load(std::memory_order_acquire) != nullptr; }

void ObjectEnds::Announce(const void *const *objects, size_t count, Cause cause)
{
    Hook hook = gHook.load(std::memory_order_acquire);
    // A null array or a count of 0 is not passed on, so the hook always sees at least one object.
    if (hook && objects && count > 0)
        hook(objects, count, cause);
}

}  // namespace base
}  // namespace ky
