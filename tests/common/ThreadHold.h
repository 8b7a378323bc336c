// Holds one thread of this process until released, wherever it is, as a busy machine keeps a
// thread off the processor: a signal sent to that thread alone runs a handler that waits for a
// byte on a pipe (read is async-signal-safe; the handler touches nothing else). One hold at a
// time per process; the destructor releases. Threads(): the ids of this process's threads, to
// tell which one a call started.
#pragma once

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

class ThreadHold
{
public:
    ThreadHold()
    {
        if (::pipe2(mPipe, O_CLOEXEC) != 0)
            return;
        Fd() = mPipe[0];
        struct sigaction action = {};
        action.sa_handler = &ThreadHold::OnSignal;
        sigemptyset(&action.sa_mask);
        mInstalled = ::sigaction(SIGNAL, &action, &mPrevious) == 0;
    }
    ~ThreadHold()
    {
        Release();
        if (mInstalled)
            ::sigaction(SIGNAL, &mPrevious, nullptr);
        Fd() = -1;
        for (int fd : mPipe)
            if (fd >= 0)
                ::close(fd);
    }
    ThreadHold(const ThreadHold &) = delete;
    ThreadHold &operator=(const ThreadHold &) = delete;

    // Stops the thread; true once it is held (within waitMs).
    bool Hold(pid_t thread, int waitMs)
    {
        if (!mInstalled || mHolding)
            return false;
        if (::syscall(SYS_tgkill, ::getpid(), thread, SIGNAL) != 0)
            return false;
        mHolding = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (!Held().load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Held().load();
    }
    // Lets the held thread go on.
    void Release()
    {
        if (!mHolding)
            return;
        mHolding = false;
        const char go = 1;
        while (::write(mPipe[1], &go, 1) < 0 && errno == EINTR) {
        }
    }

    static std::set<pid_t> Threads()
    {
        std::set<pid_t> threads;
        if (DIR *tasks = ::opendir("/proc/self/task")) {
            while (const dirent *entry = ::readdir(tasks))
                if (entry->d_name[0] != '.')
                    threads.insert(static_cast<pid_t>(std::stol(entry->d_name)));
            ::closedir(tasks);
        }
        return threads;
    }

private:
    static constexpr int SIGNAL = SIGUSR2;
    static std::atomic<int> &Fd()
    {
        static std::atomic<int> fd{-1};
        return fd;
    }
    static std::atomic<bool> &Held()
    {
        static std::atomic<bool> held{false};
        return held;
    }
    static void OnSignal(int)
    {
        const int saved = errno;
        Held().store(true);
        char go = 0;
        while (::read(Fd().load(), &go, 1) < 0 && errno == EINTR) {
        }
        Held().store(false);
        errno = saved;
    }

    int mPipe[2] = {-1, -1};
    bool mInstalled = false;
    bool mHolding = false;
    struct sigaction mPrevious = {};
};
