#include "TextLineSource.h"

#include <cstdio>

#include "TextLineScan.h"

TextLineSource::TextLineSource(int bufferSize, bool commasAreBlanks)
    : buffer_(std::make_unique<char[]>(static_cast<std::size_t>(bufferSize))), bufferSize_(bufferSize),
      commasAreBlanks_(commasAreBlanks)
{
}

bool TextLineSource::Open(const char* utf8Name)
{
    end_ = TextChunk::kToEndOfFile;
    lineNumber_ = 0;
    continues_ = false;
    return stream_.Open(utf8Name, "rt");
}

bool TextLineSource::Open(const wchar_t* name)
{
    end_ = TextChunk::kToEndOfFile;
    lineNumber_ = 0;
    continues_ = false;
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
    return before == '\n' && stream_.Seek(range.begin, SEEK_SET);
}

bool TextLineSource::Rewind()
{
    end_ = TextChunk::kToEndOfFile;
    lineNumber_ = 0;
    continues_ = false;
    return stream_.Seek(0, SEEK_SET);
}

const char* TextLineSource::Next()
{
    if (end_ != TextChunk::kToEndOfFile && stream_.Tell() >= end_) {
        return nullptr;
    }
    if (!continues_) {
        ++lineNumber_;
    }
    char* const buffer = buffer_.get();
    // A piece that fills the whole buffer without ending in '\n' is followed
    // by the rest of its line. The sentinel tells that without measuring the
    // piece: it survives every shorter piece, becomes the terminator of a
    // piece one shorter, and is overwritten by the last character of a full one.
    const bool tracksPieces = bufferSize_ >= 2;
    if (tracksPieces) {
        buffer[bufferSize_ - 2] = '\n';
    }
    const char* line = stream_.GetLine(buffer, bufferSize_);
    if (line == nullptr) {
        continues_ = false;
        return nullptr;
    }
    if (tracksPieces) {
        const char last = buffer[bufferSize_ - 2];
        continues_ = last != '\n' && last != '\0';
    }
    if (commasAreBlanks_) {
        CommasToBlanks(buffer);
    }
    return line;
}
