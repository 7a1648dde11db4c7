// What the check accepts, element by element:
// - the 128-byte header ends with version 0x0100 and the endian mark "IM"
//   (files written on big-endian machines, "MI", are not accepted);
// - top-level elements are miMATRIX or miCOMPRESSED and cover the rest of the
//   file exactly; a compressed one is one zlib stream that inflates to exactly
//   one miMATRIX element;
// - a matrix holds its array flags (miUINT32, 8 bytes), 2 to 32 dimensions
//   (miINT32, each at least 0), its name (miINT8; a top-level name is not empty
//   and holds no NUL) and then, by class:
//     numeric: the real part and, when complex, the imaginary part, each of any
//       numeric type and exactly as many bytes as the elements need;
//     char: one part of uint8/UTF-8 or uint16/UTF-16 data of the elements'
//       size (UTF-8 may hold more bytes than characters);
//     cell: one matrix per element;
//     struct: the field-name length, the field names and one matrix per field
//       of every element;
//   other classes (objects, sparse arrays, functions, opaque objects) are refused;
// - every element lies inside its parent, normal data elements are padded to
//   8 bytes, a matrix ends exactly where its bytes end, nesting is at most 32 deep.

#include "MatStructure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "MAT files are read as little-endian");

namespace matfile::detail {

namespace {

// Data types of MAT level 5 data elements.
enum : std::uint32_t {
    miINT8 = 1,
    miUINT8 = 2,
    miINT16 = 3,
    miUINT16 = 4,
    miINT32 = 5,
    miUINT32 = 6,
    miSINGLE = 7,
    miDOUBLE = 9,
    miINT64 = 12,
    miUINT64 = 13,
    miMATRIX = 14,
    miCOMPRESSED = 15,
    miUTF8 = 16,
    miUTF16 = 17,
};

// Array classes, the low byte of the array flags.
enum : std::uint32_t {
    kClassCell = 1,
    kClassStruct = 2,
    kClassChar = 4,
    kClassDouble = 6,
    kClassUInt64 = 15,
};

constexpr std::uint32_t kComplexFlag = 0x0800;

constexpr std::uint64_t kHeaderBytes = 128;
constexpr unsigned char kVersion5 = 0x01;
constexpr unsigned char kVersion73 = 0x02;
// A 7.3 file is HDF5 with the MAT header in a 512-byte user block.
constexpr std::uint64_t kHdf5Offset = 512;
constexpr std::array<unsigned char, 8> kHdf5Signature = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kTagBytes = 8;
constexpr std::size_t kMaxRank = 32;
constexpr int kMaxDepth = 32;
constexpr std::uint32_t kMaxNameBytes = 4096;
constexpr std::uint64_t kMaxElements = std::uint64_t{1} << 48;
constexpr std::size_t kChunkBytes = 64 * 1024;

// Bytes per value of a numeric data type; 0 for other types.
constexpr std::uint64_t NumericTypeSize(std::uint32_t type)
{
    switch (type) {
    case miINT8:
    case miUINT8:
        return 1;
    case miINT16:
    case miUINT16:
        return 2;
    case miINT32:
    case miUINT32:
    case miSINGLE:
        return 4;
    case miDOUBLE:
    case miINT64:
    case miUINT64:
        return 8;
    default:
        return 0;
    }
}

constexpr std::uint64_t Padding(std::uint64_t bytes) { return (8 - bytes % 8) % 8; }

std::uint32_t LoadU32(const unsigned char* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

std::int32_t LoadI32(const unsigned char* p)
{
    std::int32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// A regular file open for reading; closed by its destructor.
class InputFile {
public:
    // O_NONBLOCK: a pipe must not keep the open waiting for a writer; it is
    // refused below like anything that is not a regular file.
    explicit InputFile(const std::string& name) : fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat info {};
        if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
            size = static_cast<std::uint64_t>(info.st_size);
            regular = true;
        }
    }
    ~InputFile()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsOpen() const { return regular; }
    std::uint64_t Size() const { return size; }

    bool ReadAt(std::uint64_t offset, void* dst, std::size_t n) const
    {
        auto* out = static_cast<unsigned char*>(dst);
        while (n > 0) {
            const ssize_t got = ::pread(fd, out, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            out += got;
            offset += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd;
    std::uint64_t size = 0;
    bool regular = false;
};

// The bytes of an element, one after the other.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual bool Read(void* dst, std::size_t n) = 0;
    virtual bool Skip(std::uint64_t n) = 0;
};

// A stretch of the file.
class RegionSource final : public ByteSource {
public:
    RegionSource(const InputFile& file, std::uint64_t begin, std::uint64_t end) : file(file), pos(begin), end(end) {}

    bool Read(void* dst, std::size_t n) override
    {
        if (n > end - pos || !file.ReadAt(pos, dst, n)) {
            return false;
        }
        pos += n;
        return true;
    }
    bool Skip(std::uint64_t n) override
    {
        if (n > end - pos) {
            return false;
        }
        pos += n;
        return true;
    }

private:
    const InputFile& file;
    std::uint64_t pos;
    std::uint64_t end;
};

// The inflated content of a compressed element.
class InflateSource final : public ByteSource {
public:
    InflateSource(const InputFile& file, std::uint64_t begin, std::uint64_t length)
        : file(file), inPos(begin), inEnd(begin + length), input(kChunkBytes), scratch(kChunkBytes)
    {
        initialised = inflateInit(&stream) == Z_OK;
    }
    ~InflateSource()
    {
        if (initialised) {
            inflateEnd(&stream);
        }
    }
    InflateSource(const InflateSource&) = delete;
    InflateSource& operator=(const InflateSource&) = delete;

    bool Read(void* dst, std::size_t n) override { return Inflate(static_cast<Bytef*>(dst), n); }

    bool Skip(std::uint64_t n) override
    {
        while (n > 0) {
            const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, scratch.size()));
            if (!Inflate(scratch.data(), step)) {
                return false;
            }
            n -= step;
        }
        return true;
    }

    // True when the stream ends here, with its check value intact.
    bool AtStreamEnd()
    {
        if (ended) {
            return true;
        }
        if (!initialised) {
            return false;
        }
        Bytef probe = 0;
        for (;;) {
            Refill();
            stream.next_out = &probe;
            stream.avail_out = 1;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END && stream.avail_out == 1) {
                ended = true;
                return true;
            }
            if (rc != Z_OK || stream.avail_out == 0) {
                return false;
            }
        }
    }

private:
    // Gives zlib more compressed bytes when it has used up the last ones.
    void Refill()
    {
        if (stream.avail_in != 0 || inPos == inEnd) {
            return;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(inEnd - inPos, input.size()));
        if (!file.ReadAt(inPos, input.data(), n)) {
            inPos = inEnd;
            return;
        }
        inPos += n;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(n);
    }

    bool Inflate(Bytef* dst, std::size_t n)
    {
        if (n == 0) {
            return true;
        }
        if (!initialised || ended) {
            return false;
        }
        stream.next_out = dst;
        stream.avail_out = static_cast<uInt>(n);
        while (stream.avail_out > 0) {
            Refill();
            const int rc = inflate(&stream, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                ended = true;
                return stream.avail_out == 0;
            }
            if (rc != Z_OK) {
                return false;
            }
        }
        return true;
    }

    const InputFile& file;
    std::uint64_t inPos;
    std::uint64_t inEnd;
    std::vector<Bytef> input;
    std::vector<Bytef> scratch;
    z_stream stream{};
    bool initialised = false;
    bool ended = false;
};

// The bytes of one element still to be read: nothing may reach past them.
class Cursor {
public:
    Cursor(ByteSource& source, std::uint64_t bytes) : source(source), left(bytes) {}

    bool Read(void* dst, std::size_t n)
    {
        if (n > left) {
            return false;
        }
        left -= n;
        return source.Read(dst, n);
    }
    bool Skip(std::uint64_t n)
    {
        if (n > left) {
            return false;
        }
        left -= n;
        return source.Skip(n);
    }
    // The next n bytes, taken from this element as a sub-element.
    bool Take(std::uint64_t n, Cursor& sub)
    {
        if (n > left) {
            return false;
        }
        left -= n;
        sub.left = n;
        return true;
    }
    std::uint64_t Left() const { return left; }
    ByteSource& Source() const { return source; }

private:
    ByteSource& source;
    std::uint64_t left;
};

struct Tag {
    std::uint32_t type = 0;
    std::uint32_t bytes = 0;
    bool small = false; // the data (at most 4 bytes) sits in the tag itself
    std::array<unsigned char, 4> inlineData{};
};

bool ReadTag(Cursor& cursor, Tag& tag)
{
    std::array<unsigned char, kTagBytes> raw{};
    if (!cursor.Read(raw.data(), raw.size())) {
        return false;
    }
    const std::uint32_t first = LoadU32(raw.data());
    tag.small = (first >> 16) != 0;
    if (tag.small) {
        tag.type = first & 0xffff;
        tag.bytes = first >> 16;
        std::memcpy(tag.inlineData.data(), raw.data() + 4, 4);
        return tag.bytes <= 4;
    }
    tag.type = first;
    tag.bytes = LoadU32(raw.data() + 4);
    return true;
}

// Reads a data element's bytes (tag.bytes of them) into dst and passes its padding.
bool ReadData(Cursor& cursor, const Tag& tag, void* dst)
{
    if (tag.small) {
        std::memcpy(dst, tag.inlineData.data(), tag.bytes);
        return true;
    }
    return cursor.Read(dst, tag.bytes) && cursor.Skip(Padding(tag.bytes));
}

bool SkipData(Cursor& cursor, const Tag& tag) { return tag.small || cursor.Skip(tag.bytes + Padding(tag.bytes)); }

// largest: the most elements of any one matrix checked, raised by each.
bool CheckMatrix(Cursor& cursor, int depth, std::string* topLevelName, std::uint64_t& largest);

// A matrix element nested in a cell or structure.
bool CheckNestedMatrix(Cursor& cursor, int depth, std::uint64_t& largest)
{
    Tag tag;
    if (!ReadTag(cursor, tag) || tag.small || tag.type != miMATRIX || tag.bytes % 8 != 0) {
        return false;
    }
    Cursor sub(cursor.Source(), 0);
    return cursor.Take(tag.bytes, sub) && CheckMatrix(sub, depth + 1, nullptr, largest) && sub.Left() == 0;
}

bool CheckNumericData(Cursor& cursor, std::uint64_t numel, bool complex)
{
    for (int part = 0; part < (complex ? 2 : 1); ++part) {
        Tag tag;
        if (!ReadTag(cursor, tag)) {
            return false;
        }
        const std::uint64_t size = NumericTypeSize(tag.type);
        if (size == 0 || tag.bytes != numel * size || !SkipData(cursor, tag)) {
            return false;
        }
    }
    return true;
}

bool CheckCharData(Cursor& cursor, std::uint64_t numel)
{
    Tag tag;
    if (!ReadTag(cursor, tag)) {
        return false;
    }
    bool sizeOk = false;
    switch (tag.type) {
    case miUINT8:
        sizeOk = tag.bytes == numel;
        break;
    case miUTF8:
        sizeOk = tag.bytes >= numel && tag.bytes <= 4 * numel;
        break;
    case miUINT16:
    case miUTF16:
        sizeOk = tag.bytes == 2 * numel;
        break;
    default:
        break;
    }
    return sizeOk && SkipData(cursor, tag);
}

bool CheckCells(Cursor& cursor, std::uint64_t numel, int depth, std::uint64_t& largest)
{
    // Each cell takes at least a tag, so a count beyond the bytes fails early.
    if (numel > cursor.Left() / kTagBytes) {
        return false;
    }
    for (std::uint64_t i = 0; i < numel; ++i) {
        if (!CheckNestedMatrix(cursor, depth, largest)) {
            return false;
        }
    }
    return true;
}

bool CheckStruct(Cursor& cursor, std::uint64_t numel, int depth, std::uint64_t& largest)
{
    Tag tag;
    std::array<unsigned char, 4> lengthBytes{};
    if (!ReadTag(cursor, tag) || tag.type != miINT32 || tag.bytes != 4 || !ReadData(cursor, tag, lengthBytes.data())) {
        return false;
    }
    const std::int32_t nameLength = LoadI32(lengthBytes.data());
    if (nameLength < 1 || static_cast<std::uint32_t>(nameLength) > kMaxNameBytes) {
        return false;
    }
    if (!ReadTag(cursor, tag) || tag.type != miINT8 || tag.bytes % static_cast<std::uint32_t>(nameLength) != 0 ||
        !SkipData(cursor, tag)) {
        return false;
    }
    const std::uint64_t fieldCount = tag.bytes / static_cast<std::uint32_t>(nameLength);
    if (fieldCount != 0 && numel > cursor.Left() / kTagBytes / fieldCount) {
        return false;
    }
    for (std::uint64_t i = 0; i < numel * fieldCount; ++i) {
        if (!CheckNestedMatrix(cursor, depth, largest)) {
            return false;
        }
    }
    return true;
}

bool CheckMatrix(Cursor& cursor, int depth, std::string* topLevelName, std::uint64_t& largest)
{
    if (depth > kMaxDepth) {
        return false;
    }
    Tag tag;
    std::array<unsigned char, 8> flagBytes{};
    if (!ReadTag(cursor, tag) || tag.small || tag.type != miUINT32 || tag.bytes != 8 ||
        !ReadData(cursor, tag, flagBytes.data())) {
        return false;
    }
    const std::uint32_t flags = LoadU32(flagBytes.data());
    const std::uint32_t matClass = flags & 0xff;
    const bool complex = (flags & kComplexFlag) != 0;

    std::array<unsigned char, 4 * kMaxRank> dimBytes{};
    if (!ReadTag(cursor, tag) || tag.small || tag.type != miINT32 || tag.bytes % 4 != 0 || tag.bytes < 8 ||
        tag.bytes > dimBytes.size() || !ReadData(cursor, tag, dimBytes.data())) {
        return false;
    }
    std::uint64_t numel = 1;
    for (std::uint32_t offset = 0; offset < tag.bytes; offset += 4) {
        const std::int32_t size = LoadI32(dimBytes.data() + offset);
        if (size < 0) {
            return false;
        }
        const auto dim = static_cast<std::uint64_t>(size);
        if (dim != 0 && numel > kMaxElements / dim) {
            return false;
        }
        numel *= dim;
    }
    largest = std::max(largest, numel);

    if (!ReadTag(cursor, tag) || tag.type != miINT8 || tag.bytes > kMaxNameBytes) {
        return false;
    }
    std::string name(tag.bytes, '\0');
    if (!ReadData(cursor, tag, name.data())) {
        return false;
    }
    if (topLevelName != nullptr) {
        if (name.empty() || name.find('\0') != std::string::npos) {
            return false;
        }
        *topLevelName = std::move(name);
    }

    if (matClass >= kClassDouble && matClass <= kClassUInt64) {
        return CheckNumericData(cursor, numel, complex);
    }
    if (complex) {
        return false;
    }
    switch (matClass) {
    case kClassChar:
        return CheckCharData(cursor, numel);
    case kClassCell:
        return CheckCells(cursor, numel, depth, largest);
    case kClassStruct:
        return CheckStruct(cursor, numel, depth, largest);
    default:
        return false;
    }
}

// The version (0x0100 level 5, 0x0200 7.3) and endian mark that end the header.
bool CheckHeader(const InputFile& file, unsigned char version)
{
    std::array<unsigned char, 4> versionAndEndian{};
    if (file.Size() < kHeaderBytes || !file.ReadAt(kHeaderBytes - 4, versionAndEndian.data(), 4)) {
        return false;
    }
    return versionAndEndian[0] == 0x00 && versionAndEndian[1] == version && versionAndEndian[2] == 'I' &&
           versionAndEndian[3] == 'M';
}

bool CheckUncompressed(const InputFile& file, std::uint64_t begin, std::uint32_t bytes, std::string& name,
                       std::uint64_t& largest)
{
    RegionSource source(file, begin, begin + bytes);
    Cursor cursor(source, bytes);
    return CheckMatrix(cursor, 0, &name, largest) && cursor.Left() == 0;
}

bool CheckCompressed(const InputFile& file, std::uint64_t begin, std::uint32_t bytes, std::string& name,
                     std::uint64_t& largest)
{
    InflateSource source(file, begin, bytes);
    Cursor outer(source, std::numeric_limits<std::uint64_t>::max());
    Tag tag;
    if (!ReadTag(outer, tag) || tag.small || tag.type != miMATRIX) {
        return false;
    }
    Cursor cursor(source, tag.bytes);
    return CheckMatrix(cursor, 0, &name, largest) && cursor.Left() == 0 && source.AtStreamEnd();
}

} // namespace

bool CheckMatFile(const std::string& fileName, MatFileContents& contents)
{
    const InputFile file(fileName);
    if (!file.IsOpen() || !CheckHeader(file, kVersion5)) {
        return false;
    }
    contents.names.clear();
    contents.largestArrays.clear();
    const std::uint64_t size = file.Size();
    std::uint64_t pos = kHeaderBytes;
    while (pos < size) {
        std::array<unsigned char, kTagBytes> raw{};
        if (size - pos < kTagBytes || !file.ReadAt(pos, raw.data(), raw.size())) {
            return false;
        }
        const std::uint32_t type = LoadU32(raw.data());
        const std::uint32_t bytes = LoadU32(raw.data() + 4);
        const std::uint64_t begin = pos + kTagBytes;
        if (bytes > size - begin) {
            return false;
        }
        std::string name;
        std::uint64_t largest = 0;
        const bool ok = (type == miMATRIX && CheckUncompressed(file, begin, bytes, name, largest)) ||
                        (type == miCOMPRESSED && CheckCompressed(file, begin, bytes, name, largest));
        if (!ok) {
            return false;
        }
        contents.names.push_back(std::move(name));
        contents.largestArrays.push_back(largest);
        pos = begin + bytes;
    }
    return true;
}

bool IsMat73File(const std::string& fileName)
{
    const InputFile file(fileName);
    std::array<unsigned char, kHdf5Signature.size()> signature{};
    return file.IsOpen() && CheckHeader(file, kVersion73) && file.Size() > kHdf5Offset + signature.size() &&
           file.ReadAt(kHdf5Offset, signature.data(), signature.size()) && signature == kHdf5Signature;
}

} // namespace matfile::detail
