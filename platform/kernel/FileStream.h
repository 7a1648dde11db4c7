#pragma once
// The one buffered file stream used by every file format. Opened by name and
// mode like the C runtime's streams:
//   "r", "rt"  read, text mode        "w", "wt"  write (create or empty), text mode
//   "rb"       read, binary           "wb"       write (create or empty), binary
//   "ab"       append, binary
// In text mode every '\n' written becomes CR LF and every CR LF read becomes
// '\n' (a lone CR is kept), so text files have CR LF line ends everywhere.
// The stream closes its file when destroyed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace kernel {

class FileStream {
public:
    static constexpr std::size_t kDefaultBufferSize = 1 << 20;

    FileStream() = default;
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens the UTF-8 named file; false when the mode is not one of the above
    // or the file cannot be opened. A stream already open is closed first.
    bool Open(const char* utf8Name, const char* mode);
    bool Open(const wchar_t* name, const char* mode);

    // Flushes and closes; false when a write, the flush or the close failed.
    // Closing a stream that is not open succeeds.
    bool Close();

    bool IsOpen() const { return fd_ >= 0; }
    bool IsTextMode() const { return text_; }
    // End of file was reached by a read (like feof).
    bool Eof() const { return eof_; }
    // A read or write failed (like ferror).
    bool Error() const { return error_; }
    void ClearError() { eof_ = error_ = false; }

    // Reads up to count elements of size bytes; returns the number of whole
    // elements read (like fread).
    std::size_t Read(void* buffer, std::size_t size, std::size_t count);
    // Writes count elements of size bytes; returns the number written (like fwrite).
    std::size_t Write(const void* data, std::size_t size, std::size_t count);
    // Writes the text; false on failure.
    bool WriteText(std::string_view text);

    // Reads a line like fgets: at most size - 1 characters, stopping after a
    // '\n', always zero-terminated. Null when nothing could be read (end of
    // file or error) or size is below 1. A longer line arrives in pieces.
    char* GetLine(char* buffer, int size);
    // Reads a line like GetLine into a buffer of size bytes (2 or more), but
    // in text mode a lone CR (the old Mac line end) also ends the line and is
    // stored as '\n'. Returns the number of characters stored before the
    // terminator: 0 at the end of the file, on an error or for size below 2.
    std::size_t ReadTextLine(char* buffer, std::size_t size);

    // Moves to offset relative to SEEK_SET, SEEK_CUR or SEEK_END; clears the
    // end-of-file state. False on failure.
    bool Seek(std::int64_t offset, int whence);
    // Current position in bytes from the start of the file, or -1.
    std::int64_t Tell() const;
    // Size of the file in bytes (pending output included), or -1.
    std::int64_t Size();
    // Writes buffered output to the file; false on failure.
    bool Flush();

private:
    bool FillReadBuffer();
    // GetLine and ReadTextLine: size is 2 or more.
    std::size_t ReadLine(char* buffer, std::size_t size, bool crEndsLine);
    bool EnsureBuffer();
    std::size_t ReadBinary(char* out, std::size_t bytes);
    std::size_t ReadText(char* out, std::size_t bytes);
    bool WriteRaw(const char* data, std::size_t bytes);

    int fd_ = -1;
    bool reading_ = false;
    bool text_ = false;
    bool eof_ = false;
    bool error_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    // Reading: bytes [pos_, end_) of the buffer are unread raw file bytes and
    // bufferStart_ is the file offset of buffer_[0]. Writing: [0, end_) is
    // pending output and bufferStart_ is the file offset it goes to.
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::int64_t bufferStart_ = 0;
};

} // namespace kernel
