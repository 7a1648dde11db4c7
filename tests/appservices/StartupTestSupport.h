#pragma once
// Executable files named like the program, for the start-up services' tests.

#include <filesystem>
#include <string>
#include <vector>

#include "ElfFiles.h"
#include "Environment.h"
#include "TempFiles.h"
#include "TextConversion.h"
#include "VersionInfo.h"

namespace test {

inline constexpr const char* kProgramFileName = "kelvo-file-converter";

// A version block holding the given (path, value) pairs.
inline std::string VersionBlock(const std::vector<kernel::VersionValue>& values)
{
    std::string bytes(kernel::VersionBlockSize(values), '\0');
    kernel::WriteVersionBlock(values, std::span(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
    return bytes;
}

// An executable file whose version section holds `block`.
inline std::string ProgramWithBlock(const std::string& block)
{
    return MakeElfFile({{".text", std::string(64, '\xC3')}, {std::string(kernel::kVersionSectionName), block}});
}

// An executable file with the given file version.
inline std::string ProgramWithVersion(const std::wstring& fileVersion)
{
    return ProgramWithBlock(VersionBlock({{L"StringFileInfo\\040904e4\\ProductName", L"Kelvo File Converter"},
                                          {L"StringFileInfo\\040904e4\\FileVersion", fileVersion}}));
}

// A folder on $PATH (and nothing else on it) for the length of a test; the
// program file placed in it is the one start-up finds, since the test
// program's own folder holds none.
class ProgramFolder {
public:
    ProgramFolder() : path_("PATH", dir_.path().string()) {}

    void Place(const std::string& bytes) const { WriteAll(dir_ / kProgramFileName, bytes); }
    const TempDir& Dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv path_;
};

} // namespace test
