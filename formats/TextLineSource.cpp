#include "TextLineSource.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "TextLineScan.h"

namespace {

// The UTF-8 encoding of U+FEFF, which some editors put at the start of a text file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

TextLineSource::TextLineSource(int bufferSize, bool commasAreBlanks, std::size_t maxLineChars)
    : buffer_(std::max<std::size_t>(2, static_cast<std::size_t>(std::max(bufferSize, 0)))),
      maxLineChars_(std::max<std::size_t>(1, maxLineChars)), commasAreBlanks_(commasAreBlanks)
{
}

void TextLineSource::Restart()
{
    end_ = TextChunk::kToEndOfFile;
    lineNumber_ = 0;
    atFileStart_ = true;
    lineTooLong_ = false;
}

bool TextLineSource::Open(const char* utf8Name)
{
    Restart();
    return stream_.Open(utf8Name, "rt");
}

bool TextLineSource::Open(const wchar_t* name)
{
    Restart();
    return stream_.Open(name, "rt");
}

bool TextLineSource::StartRange(const TextChunk& range)
{
    // A range begins at the file's start or right after a '\n'; one that no
    // longer does would deliver a line cut in two.
    char before = '\n';
    if (range.begin > 0 && (!stream_.Seek(range.begin - 1, SEEK_SET) || stream_.Read(&before, 1, 1) != 1)) {
        return false;
    }
    end_ = range.end;
    atFileStart_ = range.begin == 0;
    return before == '\n' && stream_.Seek(range.begin, SEEK_SET);
}

bool TextLineSource::Rewind()
{
    Restart();
    return stream_.Seek(0, SEEK_SET);
}

const char* TextLineSource::Next()
{
    if (lineTooLong_ || (end_ != TextChunk::kToEndOfFile && stream_.Tell() >= end_)) {
        return nullptr;
    }
    ++lineNumber_;
    std::size_t length = 0;
    for (;;) {
        length += stream_.ReadTextLine(buffer_.data() + length, buffer_.size() - length);
        const bool ended = length > 0 && buffer_[length - 1] == '\n';
        // A buffer filled without a line end holds only the line's beginning.
        if (ended || length + 1 < buffer_.size()) {
            break;
        }
        if (length >= maxLineChars_) {
            lineTooLong_ = true;
            return nullptr;
        }
        buffer_.resize(std::min(2 * buffer_.size(), maxLineChars_ + 1));
    }
    if (length == 0) {
        --lineNumber_;
        return nullptr;
    }
    char* line = buffer_.data();
    if (atFileStart_) {
        atFileStart_ = false;
        if (std::string_view(line, length).starts_with(kByteOrderMark)) {
            line += kByteOrderMark.size();
        }
    }
    if (commasAreBlanks_) {
        CommasToBlanks(line);
    }
    return line;
}
