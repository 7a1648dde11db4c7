#pragma once
// The one way the text readers read their files: line by line in text mode.
// A line ends at LF, CR LF or a lone CR (old Mac files), and each line is
// delivered whole, its end as '\n': the line buffer starts at the size a
// reader asks for and grows for a longer line, so that no number is ever
// cut in two. A line longer than the source's limit is not delivered: the
// source stops there and reports a failed read. A UTF-8 byte-order mark at
// the start of the file is skipped. A source reads a whole file or one of
// the line-aligned ranges that TextFileChunks splits a large file into; it
// counts the lines it delivers and can turn every ',' of a line into a
// blank, so that comma-separated columns read like blank-separated ones.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FileStream.h"
#include "TextFileChunks.h"

class TextLineSource {
public:
    // The longest line delivered, its line end included.
    static constexpr std::size_t kMaxLineChars = std::size_t{1} << 24;

    // bufferSize is the starting size of the line buffer, terminator
    // included; lines of up to maxLineChars characters are delivered.
    explicit TextLineSource(int bufferSize, bool commasAreBlanks = false, std::size_t maxLineChars = kMaxLineChars);
    TextLineSource(const TextLineSource&) = delete;
    TextLineSource& operator=(const TextLineSource&) = delete;

    // Opens the file in text mode from its start; false when it cannot be opened.
    bool Open(const char* utf8Name);
    bool Open(const wchar_t* name);
    // Opens the file to read only the lines of the range. False when the file
    // cannot be opened or positioned, or when the range no longer begins at a
    // line start (the file changed since it was split).
    template <class Name>
    bool OpenRange(const Name& name, const TextChunk& range)
    {
        return Open(name) && StartRange(range);
    }

    // The next line, or null at the end of the file or range, or when the
    // read fails or the line is too long (Failed() tells which).
    const char* Next();

    // The line last delivered (or found too long), counted from 1 at the
    // beginning of the file or range.
    std::int64_t LineNumber() const { return lineNumber_; }
    // The end of the file was reached by the last read.
    bool AtEnd() const { return stream_.Eof(); }
    // A read failed or a line was too long: the lines delivered so far may
    // not be the whole file.
    bool Failed() const { return stream_.Error() || lineTooLong_; }
    // The read stopped at a line longer than the limit (LineNumber() is its line).
    bool LineTooLong() const { return lineTooLong_; }
    // Back to the file's start, reading to its end.
    bool Rewind();

    // The stream behind the source, for its size and position.
    kernel::FileStream& Stream() { return stream_; }

private:
    bool StartRange(const TextChunk& range);
    void Restart();

    kernel::FileStream stream_;
    std::vector<char> buffer_;
    std::size_t maxLineChars_;
    bool commasAreBlanks_;
    std::int64_t end_ = TextChunk::kToEndOfFile;
    std::int64_t lineNumber_ = 0;
    // The next line is the file's first: a byte-order mark is skipped there.
    bool atFileStart_ = false;
    bool lineTooLong_ = false;
};

// Runs work(k, lines) for every range k at the same time, each on a source of
// its own (bufferSize, commasAreBlanks) opened on its range, and returns when
// all have ended. False when a range could not be opened, no longer begins at
// a line start, or a read failed in it: what was read may then not be the
// file. An exception of work reaches the caller as RunInParallel passes it on.
template <class Name, class Work>
bool ReadRangesInParallel(const Name& name, const std::vector<TextChunk>& ranges, int bufferSize,
                          bool commasAreBlanks, Work&& work)
{
    std::vector<char> failed(ranges.size(), 0);
    RunInParallel(static_cast<int>(ranges.size()), [&](int k) {
        const auto part = static_cast<std::size_t>(k);
        TextLineSource lines(bufferSize, commasAreBlanks);
        if (!lines.OpenRange(name, ranges[part])) {
            failed[part] = 1;
            return;
        }
        work(k, lines);
        failed[part] = lines.Failed() ? 1 : 0;
    });
    for (const char f : failed) {
        if (f != 0) {
            return false;
        }
    }
    return true;
}
