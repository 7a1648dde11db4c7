#pragma once
// Work on an untrusted file done in a child process, and arrays sent back
// from it through a pipe.
//
// MAT 7.3 files are read by libmatio through HDF5, and both trust the file:
// damaged HDF5 metadata can make them write outside their buffers, crash or
// loop without end (found by fuzzing HDF5 1.10 and libmatio 1.5). No check
// short of a second HDF5 reader can keep such files away from them, so the
// calls run in a forked child: a crash, or a child that runs out of time,
// ends only the child, and the caller sees a failed read.
//
// A child never outlives the thread that started it (it is killed when that
// thread's process ends, however it ends) and has a CPU-time limit of its
// own, so that a loop ends even while its parent is stopped. Its time is
// counted in CPU time, not wall time, so a busy machine does not make a
// valid file fail; only a child that uses no CPU at all for a long time
// counts as hung in wall time.
//
// A child may also be given an address-space limit (RLIMIT_AS): HDF5 sizes
// some of its buffers from what a file's metadata states, and a limit drawn
// from the data a variable states keeps a file that makes HDF5 allocate far
// more than that from using up the machine's memory. A child whose
// allocation failed and that then failed ends as out of memory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

#include "MatArrayData.h"

namespace matfile::detail {

// Writes all n bytes to the file descriptor, going on after short and
// interrupted writes; false when a write fails or writes nothing. The file
// layer appends its variables with it too.
bool WriteAll(int fd, const void* data, std::size_t n);

// Memory the child allocates large element data in and its parent maps,
// so that the data is neither copied into nor out of the pipe.
class SharedArena;

// The end of a pipe the child writes its result to.
class ChildOutput {
public:
    explicit ChildOutput(int fd, SharedArena* shared = nullptr) : fd(fd), shared(shared) {}
    // False once a write failed (the parent stopped reading).
    bool Write(const void* data, std::size_t n) { return WriteAll(fd, data, n); }
    // Where data (from AllocateData) lies in the memory shared with the
    // parent; nothing when it lies elsewhere.
    std::optional<std::uint64_t> SharedOffset(const void* data);

private:
    int fd;
    SharedArena* shared;
};

// The end of the pipe the parent reads the child's result from. A read
// waits while the child works; it gives up when the child has used no CPU
// time for the idle limit (a child that hangs without working).
class ChildInput {
public:
    ChildInput(int fd, pid_t pid, std::chrono::milliseconds idleLimit, int sharedFd = -1);
    // Exactly n bytes; false when the child ended, failed or hung first.
    bool Read(void* data, std::size_t n);
    // True when the child closed its end, with nothing more to read.
    bool AtEnd();
    // True once a read gave up because the child hung.
    bool Hung() const { return hung; }
    // The bytes at offset of the memory shared with the child, mapped; null
    // when they are not all there (or the child could still cut them short).
    RawBuffer MapShared(std::uint64_t offset, std::size_t bytes);

private:
    // Waits until there is something to read, or the end; false when the
    // child hung or the wait failed.
    bool WaitReadable();
    // The child's CPU time so far; negative when it cannot be read.
    std::chrono::nanoseconds ChildCpuTime() const;

    int fd;
    pid_t pid;
    std::chrono::milliseconds idleLimit;
    int sharedFd;
    // When the child was last seen using CPU, and how much it had used.
    std::chrono::steady_clock::time_point lastProgress;
    std::chrono::nanoseconds lastCpuTime{-1};
    bool hung = false;
};

// The limits of one child.
struct ChildLimits {
    // CPU time the child may use (whole seconds, at least one), unless it
    // allows itself more with AllowChildCpuTime.
    std::chrono::seconds cpuTime;
    // Wall time the child may go without using any CPU before it counts as hung.
    std::chrono::milliseconds idleTime;
    // Address space the child may map beyond what it holds when it starts,
    // unless it allows itself more with AllowChildAddressSpace; 0 for no limit.
    std::uint64_t addressSpace = 0;
};

// How the work of a child ended.
enum class ChildOutcome {
    Succeeded, // the parent took the child's complete reply
    Failed,    // the child failed, crashed, or sent a reply the parent refused
    OutOfTime, // the child used up its CPU time, or hung
    OutOfMemory, // the child failed after an allocation failed (past its address-space limit)
};

// Runs child(output) in a forked child process while parent(input) reads
// what it writes. Succeeded when child returned true, parent returned true
// and the child wrote nothing more; a child that exits with another status
// than 0 fails even then, but a complete reply also counts when the child's
// exit status cannot be collected (SIGCHLD ignored, or reaped elsewhere). A
// child still running when the parent gives up is killed. Callers hold the
// layer's I/O lock, so no other thread is inside libmatio or HDF5 when the
// child starts. The child ends with the calling thread's process.
ChildOutcome RunInChild(const std::function<bool(ChildOutput&)>& child, const std::function<bool(ChildInput&)>& parent,
                        ChildLimits limits);

// Called inside a child: it may use total CPU time in all (counted from its
// start), no less than it was started with. Called once, when the child
// knows how much work it has; past that time it is ended.
void AllowChildCpuTime(std::chrono::seconds total);

// Called inside a child: from now on it may map `bytes` beyond what it maps
// at this call (its limit only grows). No effect in a child without an
// address-space limit, nor in builds with AddressSanitizer, whose shadow
// memory an address-space limit cannot allow for.
void AllowChildAddressSpace(std::uint64_t bytes);

// Called inside a child when an allocation failed: a child that then fails
// ends as OutOfMemory rather than Failed. No effect outside a child.
void NoteChildOutOfMemory();
// Whether an allocation of this child failed (false outside a child).
bool ChildRanOutOfMemory();

// An array (with its fields and their values) as the child sends it; its
// element data as a place in the shared memory when it lies there.
bool SendArray(ChildOutput& out, const mxArray& array, int depth = 0);
// The array SendArray sent; null when the stream is cut short or malformed.
std::unique_ptr<mxArray> ReceiveArray(ChildInput& in, int depth = 0);

} // namespace matfile::detail
