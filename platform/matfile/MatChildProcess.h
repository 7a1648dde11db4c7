#pragma once
// Work on an untrusted file done in a child process, and arrays sent back
// from it through a pipe.
//
// MAT 7.3 files are read by libmatio through HDF5, and both trust the file:
// damaged HDF5 metadata can make them write outside their buffers or crash
// (found by fuzzing HDF5 1.10 and libmatio 1.5). No check short of a second
// HDF5 reader can keep such files away from them, so the calls run in a
// forked child: a crash, or a hang past a deadline, ends only the child, and
// the caller sees a failed read.

#include <chrono>
#include <functional>
#include <memory>

#include "MatArrayData.h"

namespace matfile::detail {

// Writes all n bytes to the file descriptor, going on after short and
// interrupted writes; false when a write fails or writes nothing. The file
// layer appends its variables with it too.
bool WriteAll(int fd, const void* data, std::size_t n);

// The end of a pipe the child writes its result to.
class ChildOutput {
public:
    explicit ChildOutput(int fd) : fd(fd) {}
    // False once a write failed (the parent stopped reading).
    bool Write(const void* data, std::size_t n) { return WriteAll(fd, data, n); }

private:
    int fd;
};

// The end of the pipe the parent reads the child's result from, until the
// deadline.
class ChildInput {
public:
    ChildInput(int fd, std::chrono::steady_clock::time_point deadline) : fd(fd), deadline(deadline) {}
    // Exactly n bytes; false when the child ended, failed or ran past the deadline first.
    bool Read(void* data, std::size_t n);
    // True when the child closed its end, with nothing more to read, before the deadline.
    bool AtEnd();

private:
    // Waits until there is something to read, or the end; false at the deadline or on failure.
    bool WaitReadable();

    int fd;
    std::chrono::steady_clock::time_point deadline;
};

// Runs child(output) in a forked child process while parent(input) reads
// what it writes. True when parent returned true, the child wrote nothing
// more and exited normally with status 0. A child still running at the
// deadline, or when parent gives up, is killed. Callers hold the layer's I/O
// lock, so no other thread is inside libmatio or HDF5 when the child starts.
bool RunInChild(const std::function<bool(ChildOutput&)>& child, const std::function<bool(ChildInput&)>& parent,
                std::chrono::steady_clock::duration timeLimit);

// An array (with its fields and their values) as the child sends it.
bool SendArray(ChildOutput& out, const mxArray& array, int depth = 0);
// The array SendArray sent; null when the stream is cut short or malformed.
std::unique_ptr<mxArray> ReceiveArray(ChildInput& in, int depth = 0);

} // namespace matfile::detail
