// AnnouncedOrigin: the seam through which a stream opened on an address and port asks the system
// library's session directory for the origin that the last session discovery heard announce that
// destination alone. It holds no sessions: the system library installs its lookup, the stream
// library asks it; with nothing installed, no origin is known.
//
// Exported from libKyBase (one seam per process), not installed. Every member may be called from
// any thread.
#pragma once

#include <cstdint>
#include <string>

#include "ky/base/KyBaseExport.h"

namespace ky {
namespace base {

class KY_BASE_API AnnouncedOrigin
{
public:
    // The origin's address (host byte order) of the one session announced for address:port; 0
    // when none or several were. Never throws.
    using Lookup = std::uint32_t (*)(const std::string &address, std::uint16_t port) noexcept;

    static void Install(Lookup lookup) noexcept;
    static std::uint32_t Of(const std::string &address, std::uint16_t port) noexcept;
};

}  // namespace base
}  // namespace ky
