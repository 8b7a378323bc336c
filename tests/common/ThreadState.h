// Whether another thread of this process sleeps in the kernel (waits on a futex, a join, a socket):
// how a test sees that a call it started on that thread has reached its wait.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>

// The state letter of /proc/self/task/<tid>/stat is 'S' while the thread sleeps interruptibly.
inline bool ThreadSleeps(pid_t tid)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return false;
    // The name in parentheses may hold spaces: the state follows the last ')'.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}
