/*
 * Keeps one installed lookup in an atomic pointer; Of calls it when one is present and answers 0
 * when nothing has been installed.
 */
#include "ky/AnnouncedOrigin.h"

#include <atomic>

namespace ky {
namespace base {

namespace {
std::atomic<AnnouncedOrigin::Lookup> gLookup{nullptr};
}

void AnnouncedOrigin::Install(Lookup lookup) noexcept { gLookup.store(lookup); }

std::uint32_t AnnouncedOrigin::Of(const std::string &address, std::uint16_t port) noexcept
{
    const Lookup lookup = gLookup.load();
    return lookup != nullptr ? lookup(address, port) : 0;
}

}  // namespace base
}  // namespace ky
