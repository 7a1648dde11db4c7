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
    // of fileName before its last '.', or all of it when there is none, and
    // returns true. Raises an error for null arguments, an empty name or a
    // kept part that does not fit.
    static bool GetPathWithName(const wchar_t* fileName, wchar_t* out);
};

// True when the name, as UTF-8, has more than kMaxFileNameBytes bytes.
bool IsFileNameTooLong(std::wstring_view name);

// True when the upper-cased path contains ".TXT" / ".CSV" anywhere; false for
// a null or empty path.
bool IsTxtExtension(const wchar_t* path);
bool IsCsvExtension(const wchar_t* path);

// True when the path, upper-cased in ASCII, contains the upper-case ASCII
// marker anywhere.
bool PathContainsUpper(const wchar_t* path, const wchar_t* upperMarker);
