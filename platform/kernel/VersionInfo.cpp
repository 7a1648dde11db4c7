/*
 * Reads a program's version block back out of an ELF file on disk. FindFile turns a name into a
 * path, FindVersionSection parses the ELF header and section table to find the section named
 * kVersionSectionName, and OpenVersionSection also bounds the section's size.
 * GetFileVersionInfoSizeW reports that size, GetFileVersionInfoW copies the section into the
 * caller's buffer and checks its layout with WalkBlock, and VerQueryValueW walks that copy to
 * return a pointer to one value. Each call opens the file again, and no state is kept between
 * calls.
 */
#include "VersionInfo.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "FileStream.h"
#include "KnownFolders.h"
#include "TextConversion.h"

namespace kernel {
namespace {

// ELF fields and block words are copied straight into native integers, so the bytes line up only
// on a little-endian machine.
static_assert(std::endian::native == std::endian::little, "version blocks and ELF files are read as little-endian");
// Each 32-bit character word of a block is used directly as one wchar_t, so values can be handed
// out in place.
static_assert(sizeof(wchar_t) == 4, "version block values are read in place as wide text");

// Copying with memcpy reads a field at any byte offset without alignment or aliasing trouble; the
// caller must ensure sizeof(T) bytes are readable.
template <class T>
T Load(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The file a name stands for: a name with a '/' as it is, a bare name in the
// running program's own folder first, then in the folders of $PATH.
std::optional<std::string> FindFile(const wchar_t* fileName)
{
    // A null or empty name is never found.
    if (fileName == nullptr || *fileName == L'\0') {
        return std::nullopt;
    }
    const std::string name = WideToFileName(fileName);
    if (name.find('/') != std::string::npos) {
        return IsRegularFile(name) ? std::optional(name) : std::nullopt;
    }
    std::vector<std::string> folders;
    // Example: with the program at /opt/app/bin/prog and PATH=/usr/bin::/bin, the bare name tool
    // is tried as /opt/app/bin/tool, /usr/bin/tool and /bin/tool, in that order; the empty entry
    // adds nothing.
    const std::string exe = WideToFileName(GetExecutablePath());
    if (const std::size_t slash = exe.rfind('/'); slash != std::string::npos) {
        folders.push_back(exe.substr(0, slash));
    }
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        std::string_view rest(path);
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            // Empty entries would mean the current folder; it is not searched.
            if (const std::string_view folder = rest.substr(0, colon); !folder.empty()) {
                folders.emplace_back(folder);
            }
            // When no ':' is left, the whole remainder is dropped and the loop ends.
            rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
        }
    }
    // The first candidate that is a regular file wins; folders and missing files are skipped.
    for (const std::string& folder : folders) {
        const std::string candidate = folder + '/' + name;
        if (IsRegularFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool ReadAt(FileStream& file, std::uint64_t offset, std::uint64_t bytes, unsigned char* out)
{
    // Offsets above INT64_MAX cannot be passed to Seek, and a short read counts as failure.
    return offset <= static_cast<std::uint64_t>(INT64_MAX) && file.Seek(static_cast<std::int64_t>(offset), SEEK_SET) &&
           file.Read(out, 1, bytes) == bytes;
}

struct Section {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Finds the version section of a 64-bit little-endian ELF file. Every size
// and offset the file states is checked against the file before it is used.
std::optional<Section> FindVersionSection(FileStream& file)
{
    // Sizes of the 64-bit ELF file header and section header; kNoBits is the section type whose
    // bytes are not stored in the file, and kExtendedIndex marks a name-table index kept in
    // section 0.
    constexpr std::size_t kHeaderBytes = 64;
    constexpr std::size_t kSectionHeaderBytes = 64;
    constexpr std::uint32_t kNoBits = 8;
    constexpr std::uint16_t kExtendedIndex = 0xFFFF;
    // Far more sections and section-name bytes than any program has.
    constexpr std::uint64_t kMaxSections = 1u << 16;
    constexpr std::uint64_t kMaxNameTableBytes = 1u << 20;

    const std::int64_t fileSize = file.Size();
    unsigned char header[kHeaderBytes];
    // The file must start with the ELF magic, class 2 (64-bit) and data encoding 1
    // (little-endian).
    if (fileSize < static_cast<std::int64_t>(kHeaderBytes) || !ReadAt(file, 0, kHeaderBytes, header) ||
        std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 2 /* 64-bit */ || header[5] != 1 /* LSB */) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(fileSize);
    // Section-table offset, entry size, entry count and name-table index, at their fixed places in
    // the 64-bit ELF header.
    const auto tableOffset = Load<std::uint64_t>(header + 40);
    const auto entryBytes = Load<std::uint16_t>(header + 58);
    std::uint64_t count = Load<std::uint16_t>(header + 60);
    std::uint32_t namesIndex = Load<std::uint16_t>(header + 62);
    // An offset of 0 means the file has no section table.
    if (tableOffset == 0 || entryBytes != kSectionHeaderBytes || tableOffset > size) {
        return std::nullopt;
    }
    unsigned char first[kSectionHeaderBytes];
    // tableOffset is at most size here, so the subtraction cannot wrap.
    if (size - tableOffset < kSectionHeaderBytes || !ReadAt(file, tableOffset, kSectionHeaderBytes, first)) {
        return std::nullopt;
    }
    // Files with very many sections keep the true count and name-table index
    // in the first section header.
    if (count == 0) {
        // Section 0's size field holds the real count, and its link field the real name-table
        // index.
        count = Load<std::uint64_t>(first + 32);
    }
    if (namesIndex == kExtendedIndex) {
        namesIndex = Load<std::uint32_t>(first + 40);
    }
    // Dividing instead of multiplying avoids overflow: a table starting 128 bytes before the end
    // of the file holds 2 headers, so a count of 3 is rejected.
    if (count == 0 || count > kMaxSections || namesIndex >= count || (size - tableOffset) / kSectionHeaderBytes < count) {
        return std::nullopt;
    }
    // count is at most kMaxSections, so the table is at most 4 MiB.
    std::vector<unsigned char> table(count * kSectionHeaderBytes);
    if (!ReadAt(file, tableOffset, table.size(), table.data())) {
        return std::nullopt;
    }
    auto sectionAt = [&](std::uint64_t index) -> std::optional<Section> {
        const unsigned char* h = table.data() + index * kSectionHeaderBytes;
        // Each section header's file offset and size sit at 24 and 32; its type is at 4.
        const Section s{Load<std::uint64_t>(h + 24), Load<std::uint64_t>(h + 32)};
        // Comparing s.size with size - s.offset, after s.offset <= size holds, keeps the range
        // check free of overflow.
        if (Load<std::uint32_t>(h + 4) == kNoBits || s.offset > size || s.size > size - s.offset) {
            return std::nullopt;
        }
        return s;
    };
    const std::optional<Section> names = sectionAt(namesIndex);
    if (!names || names->size == 0 || names->size > kMaxNameTableBytes) {
        return std::nullopt;
    }
    std::vector<unsigned char> nameTable(names->size);
    if (!ReadAt(file, names->offset, nameTable.size(), nameTable.data())) {
        return std::nullopt;
    }
    // Section 0 is the null section and is skipped; each header's name offset into the name table
    // is its first word.
    for (std::uint64_t i = 1; i < count; ++i) {
        const std::uint32_t nameOffset = Load<std::uint32_t>(table.data() + i * kSectionHeaderBytes);
        if (nameOffset >= nameTable.size()) {
            continue;
        }
        const auto* name = reinterpret_cast<const char*>(nameTable.data() + nameOffset);
        const std::size_t nameLength = strnlen(name, nameTable.size() - nameOffset);
        // Requiring nameOffset + nameLength to be below the table size means strnlen found a
        // terminating zero inside the table, so a name cut off at the table's end never matches.
        if (nameOffset + nameLength < nameTable.size() && std::string_view(name, nameLength) == kVersionSectionName) {
            return sectionAt(i);
        }
    }
    return std::nullopt;
}

// The version section of the named file, open for reading.
std::optional<Section> OpenVersionSection(const wchar_t* fileName, FileStream& file)
{
    const std::optional<std::string> path = FindFile(fileName);
    if (!path || !file.Open(path->c_str(), "rb")) {
        return std::nullopt;
    }
    std::optional<Section> section = FindVersionSection(file);
    // A block smaller than its header or larger than kMaxVersionBlockBytes is treated as no block.
    if (section && (section->size < kVersionBlockHeaderBytes || section->size > kMaxVersionBlockBytes)) {
        return std::nullopt;
    }
    return section;
}

// One entry of a block: its path and value as wide text inside the block.
struct Entry {
    // The entry's path without its terminating zero.
    std::wstring_view path;
    // The value's first character inside the block; valueChars counts the terminating zero too.
    const wchar_t* value;
    std::uint32_t valueChars;
};

// Walks the entries of a block of `bytes` bytes, checking that each lies
// inside it and that each text ends in its terminating zero; calls visit
// for each until it returns true. False when the block is malformed.
template <class Visit>
bool WalkBlock(const unsigned char* block, std::size_t bytes, Visit&& visit)
{
    // The block's own length word must equal the byte count it is walked with.
    if (bytes < kVersionBlockHeaderBytes || std::memcmp(block, kVersionBlockMagic.data(), 4) != 0 ||
        Load<std::uint32_t>(block + 4) != bytes) {
        return false;
    }
    const std::uint32_t count = Load<std::uint32_t>(block + 8);
    std::size_t at = kVersionBlockHeaderBytes;
    for (std::uint32_t i = 0; i < count; ++i) {
        // at never passes bytes, so bytes - at cannot wrap.
        if (bytes - at < 8) {
            return false;
        }
        // The lengths are widened to 64 bits so that (pathChars + valueChars) * 4 cannot overflow.
        const std::uint64_t pathChars = Load<std::uint32_t>(block + at);
        const std::uint64_t valueChars = Load<std::uint32_t>(block + at + 4);
        at += 8;
        // Example: path "A" and value "1" give lengths 2 and 2, so 16 text bytes must follow;
        // after the 8-byte length pair the entry takes 24 bytes, and a block of that one entry is
        // 12 + 24 = 36 bytes.
        if (pathChars == 0 || valueChars == 0 || (pathChars + valueChars) * 4 > bytes - at) {
            return false;
        }
        const auto* path = reinterpret_cast<const wchar_t*>(block + at);
        const auto* value = path + pathChars;
        if (path[pathChars - 1] != L'\0' || value[valueChars - 1] != L'\0') {
            return false;
        }
        at += (pathChars + valueChars) * 4;
        if (visit(Entry{std::wstring_view(path, pathChars - 1), value, static_cast<std::uint32_t>(valueChars)})) {
            return true;
        }
    }
    // When visit never stops the walk, the entries must fill the block exactly; trailing bytes
    // make it malformed. An early stop leaves later entries unchecked.
    return at == bytes;
}

bool SamePath(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters fold; every other character must match exactly.
        auto fold = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::uint32_t GetFileVersionInfoSizeW(const wchar_t* fileName, std::uint32_t* handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    FileStream file;
    const std::optional<Section> section = OpenVersionSection(fileName, file);
    // The section size is at most kMaxVersionBlockBytes here, so the cast keeps every bit.
    return section ? static_cast<std::uint32_t>(section->size) : 0;
}

bool GetFileVersionInfoW(const wchar_t* fileName, std::uint32_t /*handle*/, std::uint32_t length, void* data)
{
    // The buffer must suit wchar_t because VerQueryValueW later reads values from it in place.
    if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % alignof(wchar_t) != 0) {
        return false;
    }
    FileStream file;
    const std::optional<Section> section = OpenVersionSection(fileName, file);
    // A larger length is accepted; only section->size bytes are written.
    if (!section || section->size > length) {
        return false;
    }
    auto* block = static_cast<unsigned char*>(data);
    // The visitor never stops the walk, so every entry and the exact total length are checked.
    return ReadAt(file, section->offset, section->size, block) &&
           WalkBlock(block, section->size, [](const Entry&) { return false; });
}

bool VerQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, unsigned* length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr ||
        reinterpret_cast<std::uintptr_t>(block) % alignof(wchar_t) != 0) {
        return false;
    }
    std::wstring_view wanted(subBlock);
    // One leading '\' is dropped, so "\A\B" and "A\B" look up the same path.
    if (!wanted.empty() && wanted.front() == L'\\') {
        wanted.remove_prefix(1);
    }
    const auto* bytes = static_cast<const unsigned char*>(block);
    // The walk length comes from the block's own length word.
    if (std::memcmp(bytes, kVersionBlockMagic.data(), 4) != 0) {
        return false;
    }
    std::optional<Entry> found;
    // The walk's result is not checked: a match found before a malformed entry is still returned.
    WalkBlock(bytes, Load<std::uint32_t>(bytes + 4), [&](const Entry& e) {
        if (SamePath(e.path, wanted)) {
            found = e;
        }
        // Returning true once a match exists stops the walk, so the first of duplicate paths wins.
        return found.has_value();
    });
    if (!found) {
        return false;
    }
    *buffer = const_cast<wchar_t*>(found->value);
    if (length != nullptr) {
        *length = found->valueChars;
    }
    return true;
}

} // namespace kernel
