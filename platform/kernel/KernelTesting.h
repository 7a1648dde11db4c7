#pragma once
// Switches for tests of the thread code and the file layer: they reach paths
// that a normal run meets only when the system runs out of resources or a
// file system fails.

#include <cstddef>
#include <string>

namespace kernel::testing {

// While on, every CreateEventW fails (returns INVALID_HANDLE_VALUE).
void SetEventCreationFails(bool fails);

// The number of events created and not yet closed, process-wide.
std::size_t OpenEventCount();

// File-system faults of files written in place of others (FileReplacement),
// chosen by the end of the target's name; an empty text switches one off.
// Closing a file written for such a target fails with EIO (the descriptor
// is closed all the same), as a network file system reports a write it
// could not make; putting such a file in place fails with EIO and renames
// nothing.
void SetCloseFailsFor(const std::string& nameEnd);
void SetRenameFailsFor(const std::string& nameEnd);
// While on, hard links cannot be made (EPERM), as on a FAT file system.
void SetHardLinksFail(bool fail);

// The number of reads from files that file streams have made, process-wide:
// shows how often a stream fills its buffer.
std::size_t FileStreamReadCount();

} // namespace kernel::testing
