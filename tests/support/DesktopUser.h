#pragma once
// Drives a real program on the X display as a user would: starts it, finds
// its windows by their titles, types and presses keys with xdotool, and
// closes a window the way a window manager's close button does (the
// WM_DELETE_WINDOW request). Every wait has a time-out; nothing sleeps for
// a fixed long time.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace test {

// The output of a shell command (stdout only) and its exit status.
inline std::string Shell(const std::string& command, int* status = nullptr)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("popen failed: " + command);
    }
    std::array<char, 4096> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        out.append(chunk.data(), n);
    }
    const int rc = ::pclose(pipe);
    if (status != nullptr) {
        *status = rc;
    }
    return out;
}

// Quotes a text for the shell.
inline std::string Quoted(const std::string& text)
{
    std::string q = "'";
    for (char c : text) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// A program started in a folder of its own with extra environment settings
// and command-line arguments, and with ignoredSignals ignored, as a parent
// that ignores them starts it.
class RunningProgram {
public:
    RunningProgram(const std::filesystem::path& executable, const std::filesystem::path& folder,
                   const std::vector<std::string>& extraEnvironment, std::vector<std::string> arguments = {},
                   const std::vector<int>& ignoredSignals = {})
    {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.emplace_back(*e);
        }
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::string exe = executable.string();
        std::vector<char*> argv{exe.data()};
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        // The program starts with the signal handling a desktop gives it,
        // whatever this process ignores (an ignored signal stays ignored
        // across exec): the file-size signal is the program's own to ignore,
        // and the signals that end it are the program's own to handle.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGXFSZ);
        for (const int ending : {SIGTERM, SIGINT, SIGHUP}) {
            sigaddset(&defaults, ending);
        }
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        // An ignored signal stays ignored in the new program: this process
        // ignores them just while it starts the program.
        std::vector<struct sigaction> kept(ignoredSignals.size());
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        for (std::size_t i = 0; i < ignoredSignals.size(); ++i) {
            ::sigaction(ignoredSignals[i], &ignore, &kept[i]);
        }
        const int rc = posix_spawn(&pid, exe.c_str(), &actions, &attributes, argv.data(), envp.data());
        for (std::size_t i = 0; i < ignoredSignals.size(); ++i) {
            ::sigaction(ignoredSignals[i], &kept[i], nullptr);
        }
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            throw std::runtime_error("cannot start " + exe);
        }
    }
    ~RunningProgram()
    {
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // The wait status once the program has ended within the time-out.
    std::optional<int> WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }
    bool IsRunning()
    {
        if (ended) {
            return false;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
        }
        return !ended;
    }
    pid_t Pid() const { return pid; }

private:
    pid_t pid = 0;
    bool ended = false;
};

// Waits until a writer's temporary file (".kelvo-*.tmp") shows in the
// folder while the program runs; false when the program ends first or on
// time-out.
inline bool WaitForTemporaryFile(RunningProgram& program, const std::filesystem::path& folder,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(120))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (program.IsRunning() && std::chrono::steady_clock::now() < until) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".kelvo-") && name.ends_with(".tmp")) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The X window id of the first visible window whose title matches the
// regular expression (of the program with this process id when given), once it
// appears within the time-out; nullopt when none does.
inline std::optional<unsigned long> WaitForWindow(const std::string& titleRegex, int timeoutSeconds = 30,
                                                  std::optional<pid_t> pid = std::nullopt)
{
    std::string command = "timeout " + std::to_string(timeoutSeconds) + " xdotool search --sync --onlyvisible";
    if (pid) {
        command += " --all --pid " + std::to_string(*pid);
    }
    command += " --name " + Quoted(titleRegex) + " 2>/dev/null";
    const std::string out = Shell(command);
    if (out.empty()) {
        return std::nullopt;
    }
    return std::stoul(out);
}

// True when a visible window with this title exists now.
inline bool WindowShown(const std::string& titleRegex)
{
    return !Shell("xdotool search --onlyvisible --name " + Quoted(titleRegex) + " 2>/dev/null").empty();
}

// Waits until no visible window of that title is left; false on time-out.
inline bool WaitForWindowGone(const std::string& titleRegex, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (!WindowShown(titleRegex)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Gives the window the keyboard focus and presses the keys (xdotool names,
// e.g. "Tab", "Return", "shift+Tab"), one after another.
inline void PressKeys(unsigned long window, const std::string& keys)
{
    Shell("xdotool windowfocus --sync " + std::to_string(window) + " key --delay 40 " + keys);
}

// Types the text into the window that has the focus.
inline void TypeText(unsigned long window, const std::string& text)
{
    Shell("xdotool windowfocus --sync " + std::to_string(window) + " type --delay 4 -- " + Quoted(text));
}

// Sends the window manager's close request (WM_DELETE_WINDOW), as the
// caption's close button does. Defined apart from this header (as the two
// below), because the X headers' macros clash with the system's names
// (Complex, Status, ...).
void RequestClose(unsigned long window);

// True while the window exists and is on the screen (mapped and viewable).
bool WindowViewable(unsigned long window);

// The window's _NET_WM_ICON property: width, height and ARGB pixels, row by
// row, for each size it offers; empty when it has none.
std::vector<unsigned long> WindowIcon(unsigned long window);

} // namespace test
