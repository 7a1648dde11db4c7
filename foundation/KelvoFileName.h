#pragma once
// Holds one file name both as wide text and as the file system's bytes
// (UTF-8, with the bytes of names that are not UTF-8 kept as they are; see
// FileNameToWide), the form files are opened with.

#include <optional>
#include <string>

class CKelvoFileName {
public:
    // Replaces the held name; an empty name leaves the holder empty and a
    // null name raises an error.
    void Set(const wchar_t* name);

    // Null when no name is held.
    const char* GetUtf8Name() const { return utf8Name ? utf8Name->c_str() : nullptr; }
    const wchar_t* GetWideName() const { return wideName ? wideName->c_str() : nullptr; }

private:
    std::optional<std::string> utf8Name;
    std::optional<std::wstring> wideName;
};
