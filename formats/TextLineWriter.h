#pragma once
// Writing the lines of sample text files through a text-mode stream.
//
// Lines are formatted into blocks of memory (LineBlock) and each block is
// handed to the stream in one call. Many rows of the same kind (Rows) are
// formatted block by block on several threads at once and written in order,
// so that the number formatting, which takes most of the time, is spread over
// the processors. Every write is checked: the first one that fails, and a
// failing final flush or close, raise a CKelvoError with the writer's own
// message and code (ErrorWritingFile unless the writer gives another), so
// that a full disk is never reported as a written file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "FileStream.h"
#include "KelvoError.h"
#include "NumberFormat.h"

// Formatted lines held in memory; grows as needed.
class LineBlock {
public:
    // Appends the format applied to the values (one line when the format ends in "\n").
    template <class... Args>
    void Line(const kernel::PrintfFormat& format, const Args&... args)
    {
        if (capacity_ - used_ < kLineRoom) {
            Grow(kLineRoom);
        }
        const std::size_t room = capacity_ - used_;
        const int n = format.Format(text_.get() + used_, room, args...);
        if (n >= 0 && static_cast<std::size_t>(n) < room) {
            used_ += static_cast<std::size_t>(n);
            return;
        }
        LongLine(format, {kernel::PrintfArg(args)...});
    }

    // Appends text as it stands.
    void Text(std::string_view text);

    std::string_view View() const { return {text_.get(), used_}; }
    std::size_t Size() const { return used_; }
    void Clear() { used_ = 0; }

private:
    // Room kept free for the next line; a longer line makes the block grow.
    static constexpr std::size_t kLineRoom = 512;

    void Grow(std::size_t atLeast);
    void LongLine(const kernel::PrintfFormat& format, std::initializer_list<kernel::PrintfArg> args);

    std::unique_ptr<char[]> text_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

class TextLineWriter {
public:
    // Appends rows [first, last) to the block.
    using RowFormatter = std::function<void(LineBlock& block, std::int64_t first, std::int64_t last)>;

    // The stream must be open for writing and outlive the writer.
    TextLineWriter(kernel::FileStream& stream, const char* failureMessage, ErrorCode failureCode = ErrorWritingFile);
    TextLineWriter(const TextLineWriter&) = delete;
    TextLineWriter& operator=(const TextLineWriter&) = delete;

    void Text(std::string_view text);

    template <class... Args>
    void Line(const kernel::PrintfFormat& format, const Args&... args)
    {
        block_.Line(format, args...);
        if (block_.Size() >= kBlockSize) {
            WriteBlock(block_);
        }
    }

    // Writes rows 0 to count - 1, in order, after what was written before;
    // formatRows is called for blocks of rows, on several threads at once
    // when there are many, and must only read shared data.
    void Rows(std::int64_t count, const RowFormatter& formatRows);

    // Writes what is held and flushes the stream, so that a failure so far is
    // reported now, with this writer's message.
    void Flush();

    // Writes what is left and closes the stream.
    void Finish();

private:
    static constexpr std::size_t kBlockSize = 256 * 1024;
    static constexpr std::int64_t kRowsPerBlock = 1 << 15;

    void WriteBlock(LineBlock& block);
    [[noreturn]] void Fail() const;

    kernel::FileStream& stream_;
    const char* failureMessage_;
    ErrorCode failureCode_;
    LineBlock block_;
};
