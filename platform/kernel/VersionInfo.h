#pragma once
// Version information of executable files.
//
// A program carries its version block in the ELF section ".kelvo_version",
// built at compile time with MakeVersionBlock. The block is a list of
// (path, value) text pairs such as ("StringFileInfo\040904e4\FileVersion",
// "1.0.0.0"), laid out as 32-bit little-endian words:
//   "KVIB" | total length in bytes | number of entries |
//   per entry: path length | value length | path | value
// where lengths count characters including the terminating zero and every
// character is one word, so a value read in place is a wide text.
//
// GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW read the
// block back from a file found by name and look values up by path.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kernel {

inline constexpr std::string_view kVersionSectionName = ".kelvo_version";
inline constexpr std::array<unsigned char, 4> kVersionBlockMagic{'K', 'V', 'I', 'B'};
inline constexpr std::size_t kVersionBlockHeaderBytes = 12;
// Larger blocks are not version blocks (the format of other systems keeps
// the same limit).
inline constexpr std::size_t kMaxVersionBlockBytes = 0xFFFF;

struct VersionValue {
    std::wstring_view path;
    std::wstring_view value;
};

constexpr std::size_t VersionBlockSize(std::span<const VersionValue> values)
{
    std::size_t bytes = kVersionBlockHeaderBytes;
    for (const VersionValue& v : values) {
        bytes += 8 + 4 * (v.path.size() + 1 + v.value.size() + 1);
    }
    return bytes;
}

// Writes the block of `values` into `out`, which holds exactly
// VersionBlockSize(values) bytes.
constexpr void WriteVersionBlock(std::span<const VersionValue> values, std::span<unsigned char> out)
{
    std::size_t at = 0;
    auto word = [&](std::uint32_t w) {
        for (int shift = 0; shift < 32; shift += 8) {
            out[at++] = static_cast<unsigned char>(w >> shift);
        }
    };
    auto text = [&](std::wstring_view t) {
        for (wchar_t c : t) {
            word(static_cast<std::uint32_t>(c));
        }
        word(0);
    };
    for (unsigned char c : kVersionBlockMagic) {
        out[at++] = c;
    }
    word(static_cast<std::uint32_t>(out.size()));
    word(static_cast<std::uint32_t>(values.size()));
    for (const VersionValue& v : values) {
        word(static_cast<std::uint32_t>(v.path.size() + 1));
        word(static_cast<std::uint32_t>(v.value.size() + 1));
        text(v.path);
        text(v.value);
    }
}

// The block of `values` as a constant; Bytes must be VersionBlockSize(values).
template <std::size_t Bytes>
constexpr std::array<unsigned char, Bytes> MakeVersionBlock(std::span<const VersionValue> values)
{
    static_assert(Bytes <= kMaxVersionBlockBytes, "the version block is too large to be read back");
    std::array<unsigned char, Bytes> block{};
    WriteVersionBlock(values, block);
    return block;
}

// The size in bytes of the version block of the named file, or 0 when the
// file cannot be found or read or carries no block. A name without a '/' is
// looked for in the running program's own folder first, then in the folders
// of $PATH. *handle, when given, is set to 0.
std::uint32_t GetFileVersionInfoSizeW(const wchar_t* fileName, std::uint32_t* handle);

// Copies the named file's version block into `data` (`length` bytes; data
// should be allocated, so that it is aligned for wide text). False when the
// file or its block cannot be read, the block does not fit `length` or is
// not a well-formed block. `handle` is not used.
bool GetFileVersionInfoW(const wchar_t* fileName, std::uint32_t handle, std::uint32_t length, void* data);

// Looks up the value at `subBlock` (such as
// "\StringFileInfo\040904e4\FileVersion"; the leading '\' is optional and
// path components compare without regard to ASCII case) in a block from
// GetFileVersionInfoW. On success *buffer points at the value's wide text
// inside the block and *length (when given) holds its length in characters,
// the terminating zero included. False when there is no such value.
bool VerQueryValueW(const void* block, const wchar_t* subBlock, void** buffer, unsigned* length);

} // namespace kernel
