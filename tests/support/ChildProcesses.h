#pragma once
// Processes seen from a test: a forked copy of the test program that plays
// a program using the MAT-file layer, the children of a process and their
// state, and this process as the one that orphans come to.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Polling.h"

namespace test {

// The fields of /proc/<pid>/stat after the command name: the state letter
// first, then the parent's id. False when there is no such process.
inline bool ReadProcessStat(pid_t pid, char& state, pid_t& parent)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    // The command name is in parentheses and may hold anything, ')' included.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return false;
    }
    std::istringstream fields(line.substr(close + 1));
    return static_cast<bool>(fields >> state >> parent);
}

// The state letter of the process ('R', 'S', 'T', 'Z', ...); 0 when there is none.
inline char ProcessState(pid_t pid)
{
    char state = 0;
    pid_t parent = 0;
    return ReadProcessStat(pid, state, parent) ? state : 0;
}

// Whether the process ignores the signal (its SigIgn mask in /proc/<pid>/status).
inline bool IgnoresSignal(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigIgn:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1) & 1) != 0;
        }
    }
    return false;
}

// The processes whose parent is `parent`.
inline std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        char state = 0;
        pid_t itsParent = 0;
        if (ReadProcessStat(pid, state, itsParent) && itsParent == parent) {
            children.push_back(pid);
        }
    }
    return children;
}

// CPU time the process has used; negative when it cannot be read.
inline std::chrono::nanoseconds CpuTimeOf(pid_t pid)
{
    clockid_t clock{};
    timespec used{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
        return std::chrono::nanoseconds(-1);
    }
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

// A child of `parent` that has used at least `cpu` of CPU time, once one
// has within the time-out; 0 when none has.
inline pid_t WaitForBusyChild(pid_t parent, std::chrono::nanoseconds cpu,
                              std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    pid_t busy = 0;
    WaitUntil(
        [&] {
            for (const pid_t child : ChildrenOf(parent)) {
                if (CpuTimeOf(child) >= cpu) {
                    busy = child;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return busy;
}

// While it lives, orphaned descendants of this process become its children
// (instead of the system's first process), so that the test can see them
// end and reap them.
class OrphanReaper {
public:
    OrphanReaper()
    {
        ::prctl(PR_GET_CHILD_SUBREAPER, &previous);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~OrphanReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, previous); }
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

private:
    int previous = 0;
};

// The CPU time the child of this process had used when it ended, once it
// has ended (and is reaped) within the time-out; nothing when it has not.
inline std::optional<std::chrono::microseconds> WaitForChildEnd(pid_t child, std::chrono::milliseconds timeout)
{
    rusage usage{};
    if (!WaitUntil([&] { return ::wait4(child, nullptr, WNOHANG, &usage) == child; }, timeout)) {
        return std::nullopt;
    }
    const auto time = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

// A forked copy of the test program running `body`, then ending with _exit
// (so that nothing of the test framework runs twice). Killed and reaped
// when it has not ended by the time the object goes.
class ForkedProcess {
public:
    explicit ForkedProcess(const std::function<void()>& body) : pid(::fork())
    {
        if (pid == 0) {
            body();
            ::_exit(0);
        }
    }
    ~ForkedProcess()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ForkedProcess(const ForkedProcess&) = delete;
    ForkedProcess& operator=(const ForkedProcess&) = delete;

    pid_t Pid() const { return pid; }

private:
    pid_t pid;
};

// A pipe through which a forked copy of the test program sends the test one
// text: the copy calls Send, the test Receive.
class ChildReport {
public:
    ChildReport()
    {
        if (::pipe(fds) != 0) {
            throw std::runtime_error("pipe failed");
        }
    }
    ~ChildReport()
    {
        for (const int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ChildReport(const ChildReport&) = delete;
    ChildReport& operator=(const ChildReport&) = delete;

    void Send(const std::string& text) const { (void)!::write(fds[1], text.data(), text.size()); }

    // What the child sent, once it has ended; status is its wait status
    // (-1 when it could not be had).
    std::string Receive(const ForkedProcess& child, int& status)
    {
        ::close(fds[1]);
        fds[1] = -1;
        std::string text;
        char buffer[512];
        for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        if (::waitpid(child.Pid(), &status, 0) != child.Pid()) {
            status = -1;
        }
        return text;
    }

private:
    int fds[2] = {-1, -1};
};

} // namespace test
