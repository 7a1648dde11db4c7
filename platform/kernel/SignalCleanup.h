#pragma once
// Files that a signal ending the process (SIGTERM from a logout, a shutdown
// or `kill`, SIGINT from Ctrl+C, SIGHUP from a closed terminal) must not leave
// behind: the temporary files of writes in progress, and the previous file of
// a pair whose new files are taking their names.
//
// Each SignalCleanup holds one entry of a process-wide table that the
// signal handler reads. The table is a fixed array of slots holding names
// built before they are needed, each slot with an atomic state, so that the
// handler needs no lock and no allocation. On such a signal the handler
// carries out every entry, restores the signal's default action and raises
// the signal again, so that the process ends as that signal ends it (its
// exit status says so). An entry names its files within a folder open as a
// descriptor, so that a file whose whole path is longer than one path
// argument may be can still be reached; the descriptor must stay open while
// the entry lasts. A name that is not a single name within the folder (one
// longer than the file system takes, or with a '/'), or an entry that finds
// the table full, registers nothing.

#include <signal.h>

#include <string_view>

namespace kernel {

class SignalCleanup {
public:
    SignalCleanup() = default;
    ~SignalCleanup() { Clear(); }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

    // On such a signal, the file called name in the folder open as
    // descriptor `folder` is removed.
    void RemoveOnSignal(int folder, std::string_view name);
    // On such a signal, the file called name in the folder takes the name
    // target again (and is removed when it is another name of the file
    // target names): for a file kept aside while a new one takes its name.
    void PutBackOnSignal(int folder, std::string_view name, std::string_view target);
    // Turns an entry made by PutBackOnSignal into one that only removes its
    // file, without a moment at which the signal would find neither.
    void RemoveOnlyOnSignal();
    // Nothing is done on a signal any more for this entry.
    void Clear();
    // None of these calls changes errno. Each is one step as a
    // SignalCleanupHold makes it.

private:
    void Register(int folder, std::string_view name, const std::string_view* target);

    int slot_ = -1;
};

// Holds the handler off while it lives: a step of several calls that
// changes the entries together with the files they name (a file taking its
// name and the entry of the file it replaces) is then seen by the handler
// either not begun or done. The signals wait on this thread, and a handler
// running on another one waits until the hold ends; a hold begun once the
// handler has started waits for the end of the process instead, so that no
// file changes after the handler has read the entries (a file made then
// would be left behind). Every change of a file that an entry names is made
// in a hold. Holds nest on a thread. Nothing in a hold may allocate memory:
// the handler may have interrupted an allocation on another thread, and
// while it waits for the hold, that allocation's lock stays taken.
class SignalCleanupHold {
public:
    SignalCleanupHold();
    ~SignalCleanupHold();
    SignalCleanupHold(const SignalCleanupHold&) = delete;
    SignalCleanupHold& operator=(const SignalCleanupHold&) = delete;

private:
    sigset_t previousMask_;
    bool outermost_ = false;
};

// Installs the handler that carries out the entries for SIGTERM, SIGINT and
// SIGHUP, each where its disposition is still the default one: a signal the
// process was started with ignored (SIGHUP under nohup, SIGINT in a
// background job) stays ignored. Called once at start-up by each program
// that writes files.
void RemoveTemporaryFilesOnTerminationSignals();

} // namespace kernel
