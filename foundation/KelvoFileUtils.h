#pragma once
// File-name helpers shared by the file formats, the engine and the dialogs.

#include <cstddef>
#include <string_view>

// Longest file name the system handles, without the terminating zero.
inline constexpr std::size_t kMaxPathChars = 259;
// Size of a caller's name buffer, terminator included.
inline constexpr std::size_t kPathBufferChars = kMaxPathChars + 1;

// Longest file name the file system takes: its path limit of 4,096 bytes
// less the terminating zero, counted in bytes of UTF-8, the form in which
// names reach it.
inline constexpr std::size_t kMaxFileNameBytes = 4095;

class CKelvoFileUtils {
public:
    // Writes into out (kPathBufferChars wide characters, zero-filled) the part
    // of fileName before the last '.' of the file's own name (FileNamePart),
    // or all of it when that name has none, and returns true. Raises an error
    // for null arguments, an empty name or a kept part that does not fit.
    static bool GetPathWithName(const wchar_t* fileName, wchar_t* out);
};

// True when the name, as UTF-8, has more than kMaxFileNameBytes bytes.
bool IsFileNameTooLong(std::wstring_view name);

// The file's own name within a path: the part after its last '/', or the
// whole path when it has none. The folders a file sits in are no part of its
// type or of its extension, so every name test looks at this part only.
std::wstring_view FileNamePart(std::wstring_view path);

// Index in path of the last '.' of the file's own name, or npos when that
// name has none (a '.' in a folder name does not count).
std::size_t LastDotOfFileName(std::wstring_view path);

// True when the file's own name, upper-cased, contains ".TXT" / ".CSV"
// anywhere; false for a null or empty path.
bool IsTxtExtension(const wchar_t* path);
bool IsCsvExtension(const wchar_t* path);

// True when the file's own name (FileNamePart of path), upper-cased in ASCII,
// contains the upper-case ASCII marker anywhere.
bool FileNameContainsUpper(const wchar_t* path, const wchar_t* upperMarker);

// Index in path of the last place where the file's own name, upper-cased in
// ASCII, contains the upper-case ASCII marker, or npos when it holds none
// (or the marker is empty).
std::size_t LastInFileNameUpper(std::wstring_view path, std::wstring_view upperMarker);
