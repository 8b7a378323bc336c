// Kernel settings of the test's own network namespace, written through /proc/sys: a normal user's
// PATH has no /usr/sbin, so the tests never depend on the sysctl tool. Names are sysctl's, with
// dots ("net.ipv4.conf.kyc1.accept_local"); interface names here hold no dot.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>

namespace ky::testing {

inline bool WriteProcSys(std::string name, const std::string &value)
{
    std::replace(name.begin(), name.end(), '.', '/');
    std::ofstream file("/proc/sys/" + name);
    file << value << '\n';
    file.flush();
    return static_cast<bool>(file);
}

}  // namespace ky::testing
