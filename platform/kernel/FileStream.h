#pragma once
// The one buffered file stream used by every file format. Opened by name and
// mode like the C runtime's streams:
//   "r", "rt"  read, text mode        "w", "wt"  write (create or empty), text mode
//   "rb"       read, binary           "wb"       write (create or empty), binary
//   "ab"       append, binary
// In text mode every '\n' written becomes CR LF and every CR LF read becomes
// '\n' (a lone CR is kept), so text files have CR LF line ends everywhere.
//
// Only regular files are opened (a folder, device or pipe is refused at once,
// without waiting for a writer or reader at its other end). The "w" modes
// replace the file whole: the output goes to a temporary file in the same
// folder, which a successful Close (or Commit) renames onto the name. Until
// then a file of that name keeps its old contents; a failed Close, Discard or
// the destructor of a stream never committed removes the temporary file, so
// a write that failed leaves no partial file behind. "ab" appends in place.
//
// The names are file-system names: see FileNameToWide in TextConversion.h.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "FileReplacement.h"

namespace kernel {

class FileStream {
public:
    // The largest buffer; the first output buffer; the least read buffer.
    static constexpr std::size_t kDefaultBufferSize = 1 << 20;
    static constexpr std::size_t kFirstWriteBufferSize = 64 << 10;
    static constexpr std::size_t kSmallestReadBufferSize = 4 << 10;

    FileStream() = default;
    // Closes the file; a replacing stream never committed is discarded.
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Opens the named file; false when the mode is not one of the above or
    // the file cannot be opened. A stream already open is closed first (one
    // replacing a file and never committed is discarded).
    bool Open(const char* utf8Name, const char* mode);
    bool Open(const wchar_t* name, const char* mode);

    // Flushes and closes; a replacing stream then puts its file in place.
    // False when a write, the flush, the close or the rename failed (the
    // temporary file is then removed). Closing a stream that is not open
    // succeeds.
    bool Close();
    // Puts the file of a replacing stream in place now and keeps the stream
    // open: later writes go to the file under its own name. False (and the
    // stream discarded) when a write, the flush or the rename failed; true
    // for a stream that replaces nothing.
    bool Commit();
    // Closes without putting a replacing stream's file in place.
    void Discard();
    // Cuts the file being written to size bytes, dropping buffered output
    // and a write error, and moves to its end: undoes writes that failed.
    bool Truncate(std::int64_t size);

    bool IsOpen() const { return fd_ >= 0; }
    bool IsTextMode() const { return text_; }
    // Open in a "w" mode and not yet put in place by Commit.
    bool IsReplacing() const { return replacement_.Pending(); }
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
    // end-of-file state. False on failure. While reading, a move to a byte
    // the read buffer holds stays within the buffer (like fseek), so that
    // stepping over bytes costs no new read of the file.
    bool Seek(std::int64_t offset, int whence);
    // Current position in bytes from the start of the file, or -1.
    std::int64_t Tell() const;
    // Size of the file in bytes (pending output included), or -1.
    std::int64_t Size();
    // Writes buffered output to the file; false on failure.
    bool Flush();

private:
    friend FileStream* CommitTogether(FileStream& kept, FileStream& closed);

    // Flushes and closes the file, checking both; a replacing stream's file
    // stays beside its name. False when a write, the flush or the close failed.
    bool CloseFile();
    // Flushes and checks the file as closing it would, keeping it open.
    bool Settle();
    bool FillReadBuffer();
    // GetLine and ReadTextLine: size is 2 or more.
    std::size_t ReadLine(char* buffer, std::size_t size, bool crEndsLine);
    bool EnsureBuffer();
    // Makes the output buffer hold at least needed bytes (at most the
    // largest buffer), keeping what it holds.
    void GrowWriteBuffer(std::size_t needed);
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
    // The file being written in place of another ("w" modes).
    FileReplacement replacement_;
};

// Puts the files of two streams in place as one, for a pair of files that
// belong together: `kept` goes on writing under its name afterwards (as
// after Commit), `closed` is closed (as by Close). Both files are written
// out and checked, `closed` by closing it, before either is renamed; when
// `closed`'s file cannot take its name, `kept`'s previous file is put back
// (or `kept`'s file removed, when there was none before). A stream that is
// not open or replaces nothing has nothing to put in place. Returns null,
// or the stream that failed: both names then keep the files they had, and
// the streams are left to the caller to discard (or, for a `kept` that
// writes in place, to undo its writes).
FileStream* CommitTogether(FileStream& kept, FileStream& closed);

// Makes a write beyond the process's file-size limit (ulimit -f) fail with
// EFBIG, as a write to a full disk fails, instead of ending the process with
// SIGXFSZ: the writer then reports its own error and removes its temporary
// file. Called once at start-up by each program that writes files.
void IgnoreFileSizeLimitSignal();

// Runs body; when it throws, discards the stream (so that a file half
// written never takes the place of the old one, and no temporary file stays)
// and lets the exception go on.
template <class Body>
void DiscardOnFailure(FileStream& stream, Body&& body)
{
    try {
        body();
    } catch (...) {
        stream.Discard();
        throw;
    }
}

} // namespace kernel
