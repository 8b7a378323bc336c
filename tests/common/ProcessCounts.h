// What the test process holds, read from /proc/self: a test that checks nothing is left behind
// compares these before and after.
#pragma once

#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

// The entries of the /proc/self directory `name` for which `counted(path of the entry)` holds.
template <class Counted>
size_t CountProcSelfEntries(const char *name, Counted counted)
{
    const std::string directory = std::string("/proc/self/") + name;
    size_t count = 0;
    if (DIR *dir = opendir(directory.c_str())) {
        while (const dirent *entry = readdir(dir))
            if (counted(directory + "/" + entry->d_name))
                ++count;
        closedir(dir);
    }
    return count;
}

// The process's threads.
inline size_t Threads()
{
    return CountProcSelfEntries("task", [](const std::string &) { return true; });
}

// The descriptors the process has open.
inline size_t OpenDescriptors()
{
    return CountProcSelfEntries("fd", [](const std::string &) { return true; });
}

// The process's open sockets.
inline size_t Sockets()
{
    return CountProcSelfEntries("fd", [](const std::string &path) {
        char target[64] = {};
        return readlink(path.c_str(), target, sizeof target - 1) > 0 &&
               std::strncmp(target, "socket:", 7) == 0;
    });
}
