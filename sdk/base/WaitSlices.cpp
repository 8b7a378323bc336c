/*
 * Holds one installed check in an atomic; Interrupted calls it when present, and Sliced only tells
 * whether any check is installed.
 */
#include "ky/WaitSlices.h"

namespace ky {
namespace base {

namespace {
std::atomic<WaitSlices::Check> gCheck{nullptr};
}

void WaitSlices::SetCheck(Check check) { gCheck.store(check); }

bool WaitSlices::Sliced() { return gCheck.load(std::memory_order_relaxed) != nullptr; }

bool WaitSlices::Interrupted()
{
    const Check check = gCheck.load();
    return check != nullptr && check();
}

}  // namespace base
}  // namespace ky
