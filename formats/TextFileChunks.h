#pragma once
// Reading one large text file with several threads. The file is split into
// byte ranges that each begin right after a '\n', which always starts a
// line, so that a reader that starts at a range's beginning sees exactly the
// lines that one reader going from the start of the file sees there.
//
// Also runs a small set of tasks on their own threads, for the readers and
// writers that spread the number parsing and formatting of a file over them.

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <vector>

#include "FileStream.h"

// Bytes [begin, end) of a file; the last range of a file ends at
// kToEndOfFile, so that it also takes what the file gained since the split.
struct TextChunk {
    static constexpr std::int64_t kToEndOfFile = std::numeric_limits<std::int64_t>::max();
    std::int64_t begin = 0;
    std::int64_t end = kToEndOfFile;
};

// Splits the file open in `stream` (text mode, for reading) into at most
// maxChunks ranges of about minChunkBytes or more, each beginning right after
// a '\n'. A small file, or one whose size cannot be taken or that cannot be
// positioned (a pipe), is one range. Leaves the stream at an unspecified
// position.
std::vector<TextChunk> SplitAtLineStarts(kernel::FileStream& stream, int maxChunks, std::int64_t minChunkBytes);

// The number of threads the text readers and writers spread their number
// parsing and formatting over: one per processor, at most kMaxTextThreads.
inline constexpr unsigned kMaxTextThreads = 8;
int TextThreadCount();

// Files of at least twice this size are read in ranges of at least this size,
// one thread each; a smaller file is not worth the threads.
inline constexpr std::int64_t kMinRangeBytes = std::int64_t{4} << 20;

// SplitAtLineStarts with the readers' policy: TextThreadCount() ranges of at
// least kMinRangeBytes.
std::vector<TextChunk> SplitForReading(kernel::FileStream& stream);

// The index of the first element of each range in a sequence made of the
// ranges' elements in turn: 0, counts[0], counts[0] + counts[1], ...
std::vector<std::int64_t> FirstOfEachRange(const std::vector<std::int64_t>& counts);

// Runs task(0) ... task(count - 1) at the same time, the last one on the
// calling thread, and returns when all have ended. When a task throws, the
// first exception (by task number) is rethrown here once every task has
// ended; any other CKelvoError thrown is deleted. When no further thread can
// be started, the remaining tasks run on the calling thread.
void RunInParallel(int count, const std::function<void(int)>& task);

// Deletes the CKelvoError an exception holds, if it holds one: the errors of
// parallel tasks after the first are dropped this way.
void DiscardError(const std::exception_ptr& error);
