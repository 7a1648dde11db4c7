#include "SignalCleanup.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string_view>
#include <unistd.h>

namespace kernel {
namespace {

// What the handler does with a slot.
enum SlotState : int {
    kFree,
    kFilling, // claimed, its names being written: the handler skips it
    kRemove,
    kPutBack,
};

// Names within the folder open as descriptor `folder`.
struct Slot {
    std::atomic<int> state{kFree};
    int folder = -1;
    char name[NAME_MAX + 1];
    char target[NAME_MAX + 1];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads the table without locks");

// Enough for every file a few writers in one process have in progress at
// once (a pair of files and the previous one each).
constexpr int kSlots = 64;
std::array<Slot, kSlots> theSlots;

// Set by the handler before it reads the table: from then on no hold
// begins, so neither an entry nor a file it names changes under the
// handler's reading, and no file is made that it would not see.
std::atomic<bool> terminating{false};

// The holds (SignalCleanupHold) in progress, on every thread; nested
// holds count once.
std::atomic<int> holds{0};
thread_local int holdDepth = 0;

// The process that installed the handler. A child forked from it inherits
// the handler and a copy of the table, but the files are its parent's.
std::atomic<pid_t> owner{0};

constexpr std::array<int, 3> kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

sigset_t TerminationSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kTerminationSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

void CarryOutEntries()
{
    terminating.store(true);
    // Holds end within a few calls of the file system; none begins now.
    while (holds.load() != 0) {
        const timespec tick{0, 1'000'000};
        ::nanosleep(&tick, nullptr);
    }
    for (Slot& slot : theSlots) {
        switch (slot.state.load()) {
        case kRemove:
            ::unlinkat(slot.folder, slot.name, 0);
            break;
        case kPutBack:
            // When name is another link to the file target names, rename
            // does nothing and the unlink drops that extra name.
            ::renameat(slot.folder, slot.name, slot.folder, slot.target);
            ::unlinkat(slot.folder, slot.name, 0);
            break;
        default:
            break;
        }
    }
}

// Only async-signal-safe calls.
void OnTerminationSignal(int signal)
{
    const int error = errno;
    if (::getpid() == owner.load()) {
        CarryOutEntries();
    }
    // The default action, taken when this handler returns and the signal
    // raised here is unblocked, ends the process as that signal ends it.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
    errno = error;
}

// A name within a folder: one component.
bool Fill(char (&field)[NAME_MAX + 1], std::string_view text)
{
    if (text.empty() || text.size() > NAME_MAX || text.find_first_of(std::string_view("/\0", 2)) != text.npos) {
        return false;
    }
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}

} // namespace

void SignalCleanup::Register(int folder, std::string_view name, const std::string_view* target)
{
    // The handler, held off, never reads a slot being filled.
    const SignalCleanupHold hold;
    Clear();
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = theSlots[static_cast<std::size_t>(i)];
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) {
            continue;
        }
        if (folder < 0 || !Fill(slot.name, name) || (target != nullptr && !Fill(slot.target, *target))) {
            slot.state.store(kFree);
            return;
        }
        slot.folder = folder;
        slot.state.store(target != nullptr ? kPutBack : kRemove);
        slot_ = i;
        return;
    }
}

void SignalCleanup::RemoveOnSignal(int folder, std::string_view name) { Register(folder, name, nullptr); }

void SignalCleanup::PutBackOnSignal(int folder, std::string_view name, std::string_view target)
{
    Register(folder, name, &target);
}

void SignalCleanup::RemoveOnlyOnSignal()
{
    if (slot_ >= 0) {
        int expected = kPutBack;
        theSlots[static_cast<std::size_t>(slot_)].state.compare_exchange_strong(expected, kRemove);
    }
}

void SignalCleanup::Clear()
{
    if (slot_ >= 0) {
        // Held: once the entry is gone, its folder's descriptor may be
        // closed, and the handler must not be reading the slot then.
        const SignalCleanupHold hold;
        theSlots[static_cast<std::size_t>(slot_)].state.store(kFree);
        slot_ = -1;
    }
}

SignalCleanupHold::SignalCleanupHold()
{
    if (holdDepth++ > 0) {
        return;
    }
    outermost_ = true;
    const sigset_t ending = TerminationSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, &previousMask_);
    holds.fetch_add(1);
    if (terminating.load()) {
        // The handler runs on another thread and has read, or is reading,
        // the entries: nothing may change the files now, and the process
        // ends as soon as the handler is done.
        holds.fetch_sub(1);
        for (;;) {
            ::pause();
        }
    }
}

SignalCleanupHold::~SignalCleanupHold()
{
    --holdDepth;
    if (!outermost_) {
        return;
    }
    holds.fetch_sub(1);
    // A signal that came meanwhile is handled now.
    ::pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

void RemoveTemporaryFilesOnTerminationSignals()
{
    owner.store(::getpid());
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    // One handler at a time on a thread: another of these signals waits
    // until the first has been handled.
    action.sa_mask = TerminationSignalSet();
    action.sa_flags = SA_RESTART;
    for (const int signal : kTerminationSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL) {
            ::sigaction(signal, &action, nullptr);
        }
    }
}

} // namespace kernel
