/*
 * A buffered file stream over POSIX descriptors with stdio-like mode strings, reads, line reads,
 * writes, seeks and flushes. Text modes turn CR LF into LF when reading and LF into CR LF when
 * writing. Truncating modes write through a FileReplacement, so the named file changes only when
 * Close or Commit succeeds, and CommitTogether lets two streams take their names together. One
 * buffer serves both directions: bufferStart_ is the file offset of its first byte; when reading,
 * pos_..end_ holds the unread bytes, and when writing, end_ counts the bytes not yet written.
 */
#include "FileStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "KernelTesting.h"
#include "TextConversion.h"

namespace kernel {
namespace {

// Reads from files made by all streams, for the tests of the read buffer.
std::atomic<std::size_t> g_fileReads{0};

// read(2) of a stream's file, counted.
ssize_t ReadFile(int fd, char* out, std::size_t bytes)
{
    // A relaxed increment is enough because the count orders nothing; it is only read back by the
    // tests.
    g_fileReads.fetch_add(1, std::memory_order_relaxed);
    return ::read(fd, out, bytes);
}

// reading picks the direction, text turns on CR LF translation, and flags are the open(2) flags of
// the mode.
struct ModeEntry {
    std::string_view mode;
    bool reading;
    bool text;
    int flags;
};

// Only these exact strings are accepted; any other, such as "a", "r+" or "w+", makes Open fail
// with EINVAL. Modes with O_TRUNC go through the replacement instead of open(2).
constexpr ModeEntry kModes[] = {
    {"r", true, true, O_RDONLY},
    {"rt", true, true, O_RDONLY},
    {"rb", true, false, O_RDONLY},
    {"w", false, true, O_WRONLY | O_CREAT | O_TRUNC},
    {"wt", false, true, O_WRONLY | O_CREAT | O_TRUNC},
    {"wb", false, false, O_WRONLY | O_CREAT | O_TRUNC},
    {"ab", false, false, O_WRONLY | O_CREAT | O_APPEND},
};

const ModeEntry* FindMode(const char* mode)
{
    if (mode == nullptr) {
        return nullptr;
    }
    for (const auto& entry : kModes) {
        if (entry.mode == mode) {
            return &entry;
        }
    }
    return nullptr;
}

} // namespace

namespace testing {

std::size_t FileStreamReadCount() { return g_fileReads.load(std::memory_order_relaxed); }

} // namespace testing

// A stream still replacing a file is discarded, never committed, so destroying it without Close or
// Commit leaves the target as it was.
FileStream::~FileStream()
{
    if (replacement_.Pending()) {
        Discard();
    } else {
        Close();
    }
}

bool FileStream::Open(const wchar_t* name, const char* mode)
{
    if (name == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The null check comes first because a null pointer could not be converted.
    return Open(WideToFileName(name).c_str(), mode);
}

bool FileStream::Open(const char* utf8Name, const char* mode)
{
    // Opening always ends the previous file first: an uncommitted replacement is thrown away,
    // anything else is flushed and closed.
    if (replacement_.Pending()) {
        Discard();
    } else {
        Close();
    }
    const ModeEntry* entry = FindMode(mode);
    if (utf8Name == nullptr || entry == nullptr || *utf8Name == '\0') {
        // Callers choose their message by errno: none may be left over.
        errno = EINVAL;
        return false;
    }
    int fd;
    if (entry->flags & O_TRUNC) {
        fd = replacement_.Begin(utf8Name);
    } else {
        // O_NONBLOCK: a pipe with no one at its other end must not keep the
        // open waiting; it is refused below like any file that is not regular.
        do {
            fd = ::open(utf8Name, entry->flags | O_CLOEXEC | O_NONBLOCK, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            struct stat st {};
            // F_SETFL with only the O_APPEND bit also clears O_NONBLOCK, so later reads and writes
            // block normally. refusal is taken before close can change errno; when fstat itself
            // fails, st stays zeroed and EINVAL is reported.
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, entry->flags & O_APPEND) != 0) {
                const int refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                ::close(fd);
                errno = refusal;
                fd = -1;
            }
        }
    }
    if (fd < 0) {
        return false;
    }
    fd_ = fd;
    // Sized for this file when first needed.
    buffer_.reset();
    capacity_ = 0;
    reading_ = entry->reading;
    text_ = entry->text;
    eof_ = error_ = false;
    pos_ = end_ = 0;
    bufferStart_ = 0;
    // In append mode writes land at the end, so Tell starts from the file's size; 0 is used when
    // lseek fails.
    if (entry->flags & O_APPEND) {
        const off_t at = ::lseek(fd_, 0, SEEK_END);
        bufferStart_ = at < 0 ? 0 : at;
    }
    return true;
}

// A closed stream reports success. The temporary file takes the target's name only when every
// buffered byte was written and the close reported no error; otherwise it is removed.
bool FileStream::Close()
{
    if (fd_ < 0) {
        return true;
    }
    bool ok = CloseFile();
    if (replacement_.Pending()) {
        if (ok) {
            ok = replacement_.Commit();
        } else {
            replacement_.Abandon();
        }
    }
    return ok;
}

bool FileStream::CloseFile()
{
    // error_ also covers earlier failed writes whose bytes were dropped, not only failures during
    // this flush.
    bool ok = Flush() && !error_;
    if (!replacement_.CloseDescriptor(fd_)) {
        ok = false;
    }
    fd_ = -1;
    pos_ = end_ = 0;
    return ok;
}

// After success fd_ is a different descriptor of the same file. When the dup fails, fd_ is left as
// it was and false is returned.
bool FileStream::Settle()
{
    if (!Flush() || error_) {
        return false;
    }
    // Some file systems (network ones) report a write they could not make
    // only when the file is closed: a second descriptor of the file is
    // made, the first one closed and checked, and the stream goes on with
    // the second.
    const int other = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (other < 0) {
        return false;
    }
    const bool closed = replacement_.CloseDescriptor(fd_);
    fd_ = other;
    return closed;
}

// A stream that is not replacing anything has nothing to commit and returns true. A failed commit
// discards the stream, and the temporary file goes with it. After success fd_ stays open on the
// file that now has the target's name.
bool FileStream::Commit()
{
    if (fd_ < 0) {
        return false;
    }
    if (!replacement_.Pending()) {
        return true;
    }
    if (!Settle() || !replacement_.Commit()) {
        Discard();
        return false;
    }
    return true;
}

// Returns the stream that failed, or null. kept is settled but stays open, while closed is closed.
// Each name is taken only after both files are checked, and kept's previous file stays aside until
// closed has its name. If that last step fails, kept's previous file is put back, so neither name
// changes. The final DropPrevious runs on every path and only removes a previous file that is
// still kept aside.
FileStream* CommitTogether(FileStream& kept, FileStream& closed)
{
    const bool keptReplaces = kept.IsReplacing();
    const bool closedReplaces = closed.IsReplacing();
    // Both files are written out and checked before either takes its name.
    FileStream* failed = nullptr;
    if (kept.IsOpen() && !kept.Settle()) {
        failed = &kept;
    } else if (closed.IsOpen() && !closed.CloseFile()) {
        failed = &closed;
    } else if (keptReplaces && !kept.replacement_.CommitKeepingPrevious()) {
        failed = &kept;
    } else if (closedReplaces && !closed.replacement_.CommitCompleting(kept.replacement_)) {
        failed = &closed;
        if (keptReplaces) {
            kept.replacement_.RestorePrevious();
        }
    }
    kept.replacement_.DropPrevious();
    return failed;
}

// Buffered output is dropped and any close error is ignored.
void FileStream::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    pos_ = end_ = 0;
    replacement_.Abandon();
}

bool FileStream::Truncate(std::int64_t size)
{
    // Only writing streams can be cut.
    if (fd_ < 0 || reading_ || size < 0) {
        return false;
    }
    // Output still buffered lies beyond the cut anyway, or is dropped.
    end_ = 0;
    error_ = false;
    if (::ftruncate(fd_, size) != 0) {
        return false;
    }
    // The position moves to the new end, so later writes go after the cut; a size beyond the old
    // end extends the file.
    const off_t at = ::lseek(fd_, 0, SEEK_END);
    if (at < 0) {
        return false;
    }
    bufferStart_ = at;
    return true;
}

// Returns true in every case. Example: a 100-byte file read with a default buffer larger than that
// gets max(kSmallestReadBufferSize, 101) bytes.
bool FileStream::EnsureBuffer()
{
    if (!buffer_) {
        // A small file gets a buffer of its size; output starts with a
        // smaller buffer that grows as it fills. Most files are small, and a
        // megabyte for each would cost more to provide than to fill.
        std::size_t size = kFirstWriteBufferSize;
        if (reading_) {
            struct stat st {};
            size = kDefaultBufferSize;
            if (::fstat(fd_, &st) == 0 && st.st_size >= 0 &&
                static_cast<std::uint64_t>(st.st_size) < kDefaultBufferSize) {
                size = std::max(kSmallestReadBufferSize, static_cast<std::size_t>(st.st_size) + 1);
            }
        }
        buffer_ = std::make_unique_for_overwrite<char[]>(size);
        capacity_ = size;
    }
    return true;
}

void FileStream::GrowWriteBuffer(std::size_t needed)
{
    // Doubles the capacity, or uses needed when that is more, and never goes beyond
    // kDefaultBufferSize. The end_ pending bytes are copied over.
    const std::size_t size = std::min(kDefaultBufferSize, std::max(2 * capacity_, needed));
    auto grown = std::make_unique_for_overwrite<char[]>(size);
    std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = size;
}

// Makes at most one successful read(2) per call and retries on EINTR. Returns false at end of file
// (eof_ set) or on error (error_ set).
bool FileStream::FillReadBuffer()
{
    if (fd_ < 0 || !reading_) {
        return false;
    }
    EnsureBuffer();
    if (pos_ > 0) {
        // Keep the unread bytes (a CR waiting for its LF, say) at the front.
        const std::size_t unread = end_ - pos_;
        std::memmove(buffer_.get(), buffer_.get() + pos_, unread);
        bufferStart_ += static_cast<std::int64_t>(pos_);
        pos_ = 0;
        end_ = unread;
    }
    // The buffer is all unread bytes, so there is no room to read into; true lets the caller
    // consume them first.
    if (end_ == capacity_) {
        return true;
    }
    for (;;) {
        const ssize_t got = ReadFile(fd_, buffer_.get() + end_, capacity_ - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR) {
            error_ = true;
            return false;
        }
    }
}

std::size_t FileStream::ReadBinary(char* out, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        if (pos_ == end_) {
            // Large reads go straight into the caller's memory.
            if (bytes - done >= kDefaultBufferSize / 2) {
                bufferStart_ += static_cast<std::int64_t>(end_);
                pos_ = end_ = 0;
                const ssize_t got = ReadFile(fd_, out + done, bytes - done);
                if (got > 0) {
                    done += static_cast<std::size_t>(got);
                    bufferStart_ += got;
                    continue;
                }
                if (got == 0) {
                    eof_ = true;
                    break;
                }
                if (errno == EINTR) {
                    continue;
                }
                error_ = true;
                break;
            }
            if (!FillReadBuffer()) {
                break;
            }
        }
        const std::size_t n = std::min(bytes - done, end_ - pos_);
        std::memcpy(out + done, buffer_.get() + pos_, n);
        pos_ += n;
        done += n;
    }
    return done;
}

// Keeps at least two bytes ahead so a CR split from its LF by a refill is still paired. A lone CR,
// including one at end of file, is copied as it is. Example: "a\r\nb" reads as "a\nb".
std::size_t FileStream::ReadText(char* out, std::size_t bytes)
{
    std::size_t done = 0;
    while (done < bytes) {
        if (end_ - pos_ < 2 && !eof_) {
            FillReadBuffer();
        }
        if (pos_ == end_) {
            break;
        }
        const char c = buffer_[pos_];
        if (c == '\r' && end_ - pos_ >= 2 && buffer_[pos_ + 1] == '\n') {
            out[done++] = '\n';
            pos_ += 2;
        } else {
            out[done++] = c;
            ++pos_;
        }
    }
    return done;
}

std::size_t FileStream::Read(void* buffer, std::size_t size, std::size_t count)
{
    if (fd_ < 0 || !reading_ || size == 0 || count == 0 || buffer == nullptr) {
        return 0;
    }
    // Clamping count keeps size * count from overflowing.
    if (count > SIZE_MAX / size) {
        count = SIZE_MAX / size;
    }
    const std::size_t bytes = size * count;
    auto* out = static_cast<char*>(buffer);
    const std::size_t got = text_ ? ReadText(out, bytes) : ReadBinary(out, bytes);
    // Only whole items are counted: with size 4 and 10 bytes read, 2 is returned, and the last 2
    // bytes are consumed anyway.
    return got / size;
}

// Works like fgets: a lone CR does not end a line, size 1 yields an empty string without reading,
// and null means nothing was read.
char* FileStream::GetLine(char* buffer, int size)
{
    if (fd_ < 0 || !reading_ || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    if (size == 1) {
        buffer[0] = '\0';
        return buffer;
    }
    return ReadLine(buffer, static_cast<std::size_t>(size), false) > 0 ? buffer : nullptr;
}

// Returns the byte count; in text mode a lone CR also ends the line and is stored as LF.
std::size_t FileStream::ReadTextLine(char* buffer, std::size_t size)
{
    if (fd_ < 0 || !reading_ || buffer == nullptr || size < 2) {
        return 0;
    }
    return ReadLine(buffer, size, text_);
}

// Copies at most size - 1 bytes and stops after the first LF. When nothing is read it returns 0
// and writes nothing, not even a terminator. A line longer than the limit continues on the next
// call.
std::size_t FileStream::ReadLine(char* buffer, std::size_t size, bool crEndsLine)
{
    const std::size_t limit = size - 1;
    std::size_t n = 0;
    while (n < limit) {
        if (pos_ == end_ && !FillReadBuffer()) {
            break;
        }
        const char* raw = buffer_.get() + pos_;
        if (text_ && *raw == '\r') {
            // A CR decides its meaning by the byte after it.
            if (end_ - pos_ < 2) {
                FillReadBuffer();
                raw = buffer_.get() + pos_;
            }
            if (end_ - pos_ >= 2 && raw[1] == '\n') {
                buffer[n++] = '\n';
                pos_ += 2;
                break;
            }
            ++pos_;
            if (crEndsLine) {
                buffer[n++] = '\n';
                break;
            }
            buffer[n++] = '\r';
            continue;
        }
        // The scan is limited to the room left in the caller's buffer.
        const std::size_t scan = std::min(end_ - pos_, limit - n);
        const auto* nl = static_cast<const char*>(std::memchr(raw, '\n', scan));
        if (crEndsLine) {
            // Text up to a CR that is not the CR of a CR LF pair; the CR
            // itself is taken on the next round.
            const std::size_t before = nl != nullptr ? static_cast<std::size_t>(nl - raw) : scan;
            const auto* cr = static_cast<const char*>(std::memchr(raw, '\r', before));
            if (cr != nullptr && cr + 1 != nl) {
                const auto take = static_cast<std::size_t>(cr - raw);
                std::memcpy(buffer + n, raw, take);
                n += take;
                pos_ += take;
                continue;
            }
        }
        if (nl != nullptr) {
            std::size_t take = static_cast<std::size_t>(nl - raw) + 1;
            pos_ += take;
            // take >= 2 keeps nl[-1] inside the scanned bytes.
            if (text_ && take >= 2 && nl[-1] == '\r') {
                std::memcpy(buffer + n, raw, take - 2);
                n += take - 2;
                buffer[n++] = '\n';
            } else {
                std::memcpy(buffer + n, raw, take);
                n += take;
            }
            break;
        }
        std::size_t take = scan;
        // A CR at the end of the scan waits for the next round, where its following byte can be
        // checked.
        if (text_ && raw[scan - 1] == '\r') {
            --take; // decided on the next round
        }
        std::memcpy(buffer + n, raw, take);
        n += take;
        pos_ += take;
    }
    if (n > 0) {
        buffer[n] = '\0';
    }
    return n;
}

bool FileStream::WriteRaw(const char* data, std::size_t bytes)
{
    EnsureBuffer();
    // Writes of kDefaultBufferSize or more flush what is buffered first, to keep the order, then
    // go straight to the file, looping over partial writes.
    if (bytes >= kDefaultBufferSize) {
        if (!Flush()) {
            return false;
        }
        while (bytes > 0) {
            const ssize_t put = ::write(fd_, data, bytes);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error_ = true;
                return false;
            }
            data += put;
            bytes -= static_cast<std::size_t>(put);
            bufferStart_ += put;
        }
        return true;
    }
    // The buffer grows only up to kDefaultBufferSize; past that a full buffer is flushed instead.
    if (capacity_ - end_ < bytes && capacity_ < kDefaultBufferSize) {
        GrowWriteBuffer(end_ + bytes);
    }
    if (capacity_ - end_ < bytes && !Flush()) {
        return false;
    }
    std::memcpy(buffer_.get() + end_, data, bytes);
    end_ += bytes;
    return true;
}

// Example: "a\nb" is written as "a\r\nb" in text mode and unchanged in binary mode.
bool FileStream::WriteText(std::string_view text)
{
    if (fd_ < 0 || reading_) {
        return false;
    }
    if (!text_) {
        return WriteRaw(text.data(), text.size());
    }
    while (!text.empty()) {
        const auto* nl = static_cast<const char*>(std::memchr(text.data(), '\n', text.size()));
        const std::size_t plain = nl ? static_cast<std::size_t>(nl - text.data()) : text.size();
        if (plain > 0 && !WriteRaw(text.data(), plain)) {
            return false;
        }
        if (nl == nullptr) {
            break;
        }
        if (!WriteRaw("\r\n", 2)) {
            return false;
        }
        text.remove_prefix(plain + 1);
    }
    return true;
}

// Returns count or 0: an overflowing size * count writes nothing, but a failure partway can leave
// some bytes buffered or written.
std::size_t FileStream::Write(const void* data, std::size_t size, std::size_t count)
{
    if (fd_ < 0 || reading_ || size == 0 || count == 0 || data == nullptr) {
        return 0;
    }
    if (count > SIZE_MAX / size) {
        return 0;
    }
    const std::string_view bytes(static_cast<const char*>(data), size * count);
    return WriteText(bytes) ? count : 0;
}

bool FileStream::Flush()
{
    // With nothing to write, the result tells whether the stream is open and, when writing, free
    // of earlier errors.
    if (fd_ < 0 || reading_ || end_ == 0) {
        return fd_ >= 0 && !(error_ && !reading_);
    }
    std::size_t done = 0;
    while (done < end_) {
        const ssize_t put = ::write(fd_, buffer_.get() + done, end_ - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = true;
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    // Bytes written before an error still advance the file position.
    bufferStart_ += static_cast<std::int64_t>(done);
    // What could not be written is dropped: the error state reports it.
    end_ = 0;
    return !error_;
}

bool FileStream::Seek(std::int64_t offset, int whence)
{
    if (fd_ < 0) {
        return false;
    }
    if (!reading_ && !Flush()) {
        return false;
    }
    // The descriptor's offset is ahead of the reader by the unread buffer, so relative seeks start
    // from Tell. Example: bufferStart_ 0, end_ 4096, pos_ 100: Seek(10, SEEK_CUR) becomes 110 and
    // stays in the buffer.
    if (reading_ && whence == SEEK_CUR) {
        offset += Tell();
        whence = SEEK_SET;
    }
    // A place whose byte is in the read buffer (or just after its last one)
    // is reached within it: stepping over a few bytes must not throw the
    // buffer away and read it again, which would make a walk over many small
    // steps cost a refill each.
    if (reading_ && whence == SEEK_SET && offset >= bufferStart_ &&
        offset - bufferStart_ <= static_cast<std::int64_t>(end_)) {
        pos_ = static_cast<std::size_t>(offset - bufferStart_);
        eof_ = false;
        return true;
    }
    // After the flush above, a writing stream's descriptor offset is its logical position, so
    // lseek works on it directly.
    const off_t at = ::lseek(fd_, offset, whence);
    if (at < 0) {
        return false;
    }
    bufferStart_ = at;
    pos_ = end_ = 0;
    eof_ = false;
    return true;
}

std::int64_t FileStream::Tell() const
{
    if (fd_ < 0) {
        return -1;
    }
    // Reading counts the consumed bytes; writing counts the buffered bytes that are not yet
    // written.
    return reading_ ? bufferStart_ + static_cast<std::int64_t>(pos_)
                    : bufferStart_ + static_cast<std::int64_t>(end_);
}

std::int64_t FileStream::Size()
{
    if (fd_ < 0) {
        return -1;
    }
    // Flushing first makes pending output count in the size.
    if (!reading_ && !Flush()) {
        return -1;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        return -1;
    }
    return st.st_size;
}

// Ignoring SIGXFSZ makes a write past the file-size limit fail with EFBIG instead of ending the
// process.
void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace kernel
