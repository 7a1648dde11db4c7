#include "TextFileChunks.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <numeric>
#include <thread>

#include "KelvoError.h"

namespace {

constexpr std::int64_t kNoLineStart = -1;

// The first line start at or after offset (offset > 0): the position just
// after the first '\n' at or after offset - 1. kNoLineStart when the stream
// cannot be positioned or read; the file's size when no '\n' follows.
std::int64_t LineStartFrom(kernel::FileStream& stream, std::int64_t offset, std::int64_t size)
{
    if (!stream.Seek(offset - 1, SEEK_SET)) {
        return kNoLineStart;
    }
    // Character by character through the stream's buffer: in text mode a
    // '\n' read is a raw '\n', alone or after its CR, and Tell() is then the
    // raw position after it.
    char c = 0;
    while (stream.Read(&c, 1, 1) == 1) {
        if (c == '\n') {
            return stream.Tell();
        }
    }
    return stream.Error() ? kNoLineStart : size;
}

} // namespace

void DiscardError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (CKelvoError* e) {
        delete e;
    } catch (...) {
    }
}

std::vector<TextChunk> SplitAtLineStarts(kernel::FileStream& stream, int maxChunks, std::int64_t minChunkBytes)
{
    const std::int64_t size = stream.Size();
    if (size <= 0 || minChunkBytes <= 0 || maxChunks <= 1) {
        return {TextChunk{}};
    }
    const std::int64_t wanted = std::min<std::int64_t>(maxChunks, size / minChunkBytes);
    std::vector<TextChunk> chunks;
    std::int64_t begin = 0;
    for (std::int64_t k = 1; k < wanted; ++k) {
        const std::int64_t target = size / wanted * k;
        if (target <= begin) {
            continue;
        }
        const std::int64_t start = LineStartFrom(stream, target, size);
        if (start == kNoLineStart) {
            return {TextChunk{}};
        }
        if (start >= size) {
            break;
        }
        chunks.push_back({begin, start});
        begin = start;
    }
    chunks.push_back({begin, TextChunk::kToEndOfFile});
    return chunks;
}

int TextThreadCount()
{
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxTextThreads));
}

std::vector<TextChunk> SplitForReading(kernel::FileStream& stream)
{
    return SplitAtLineStarts(stream, TextThreadCount(), kMinRangeBytes);
}

std::vector<std::int64_t> FirstOfEachRange(const std::vector<std::int64_t>& counts)
{
    std::vector<std::int64_t> firsts(counts.size(), 0);
    std::exclusive_scan(counts.begin(), counts.end(), firsts.begin(), std::int64_t{0});
    return firsts;
}

void RunInParallel(int count, const std::function<void(int)>& task)
{
    if (count <= 0) {
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(count));
    const auto run = [&](int k) {
        try {
            task(k);
        } catch (...) {
            errors[static_cast<std::size_t>(k)] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> threads;
        threads.reserve(static_cast<std::size_t>(count));
        int k = 0;
        for (; k < count - 1; ++k) {
            try {
                threads.emplace_back(run, k);
            } catch (CKelvoError* e) {
                delete e;
                break;
            } catch (...) {
                break;
            }
        }
        for (; k < count; ++k) {
            run(k);
        }
    } // joins every thread
    const auto first = std::find_if(errors.begin(), errors.end(), [](const auto& e) { return e != nullptr; });
    if (first == errors.end()) {
        return;
    }
    std::for_each(first + 1, errors.end(), [](const auto& e) {
        if (e) {
            DiscardError(e);
        }
    });
    std::rethrow_exception(*first);
}
