#pragma once
// Helpers for the tests of the MAT-file layer and the MATLAB file classes:
// a missing libmatio, a full disk (FileSizeLimit.h), the 7.3 fixtures that
// refer to other files, the files of unusual chunk layouts written when a
// test runs, and the scipy interpreter that checks written files.

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "MatFileTesting.h"

namespace test {

// Points the MAT-file layer at a library that does not exist while the object lives.
class MissingMatLibrary {
public:
    MissingMatLibrary() { matfile::testing::SetLibraryNames({"libkelvo-no-such-matio.so.0"}); }
    ~MissingMatLibrary() { matfile::testing::SetLibraryNames({}); }
    MissingMatLibrary(const MissingMatLibrary&) = delete;
    MissingMatLibrary& operator=(const MissingMatLibrary&) = delete;
};

// Gives the children that read 7.3 files another base CPU time while the
// object lives.
class Mat73BaseTime {
public:
    explicit Mat73BaseTime(std::chrono::milliseconds base) { matfile::testing::SetMat73BaseTime(base); }
    ~Mat73BaseTime() { matfile::testing::SetMat73BaseTime(std::chrono::milliseconds(0)); }
    Mat73BaseTime(const Mat73BaseTime&) = delete;
    Mat73BaseTime& operator=(const Mat73BaseTime&) = delete;
};

// Gives the children that read 7.3 files another address-space margin while
// the object lives.
class Mat73AddressSpaceMargin {
public:
    explicit Mat73AddressSpaceMargin(std::uint64_t bytes) { matfile::testing::SetMat73AddressSpaceMargin(bytes); }
    ~Mat73AddressSpaceMargin() { matfile::testing::SetMat73AddressSpaceMargin(0); }
    Mat73AddressSpaceMargin(const Mat73AddressSpaceMargin&) = delete;
    Mat73AddressSpaceMargin& operator=(const Mat73AddressSpaceMargin&) = delete;
};

// The committed MAT 7.3 fuzz input (written by libmatio, then damaged) on
// which HDF5 loops without end while reading its variable "waveStruct".
inline std::string LoopingMat73File() { return std::string(KELVO_MATLAB73_CORPUS_DIR) + "/hdf5-loop.mat"; }

// A Python interpreter that can import the module, or an empty text.
inline std::string PythonWith(const std::string& module)
{
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c \"import " + module + "\" >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) {
            return candidate;
        }
    }
    return {};
}

// A Python interpreter that can import scipy.io, or an empty text.
inline std::string PythonWithScipy() { return PythonWith("scipy.io"); }

// Runs the command; its exit status and everything it printed.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.output.append(buffer, got);
    }
    result.status = pclose(pipe);
    return result;
}

// Writes a MAT 7.3 file of a waveStruct stored in the named chunk layout
// with make_chunked_waves.py (tests/data/mat; most of its files are too
// large to commit) as dir/<layout>.mat; the file's name, or an empty text
// when no Python with h5py is there or the script failed (output then
// holds what it printed).
inline std::string WriteChunkedWave(const std::filesystem::path& dir, const std::string& layout,
                                    std::size_t samples, std::string& output)
{
    // The script takes its writer from the fixture scripts, which use scipy too.
    const std::string python = PythonWith("h5py, scipy.io");
    if (python.empty()) {
        return {};
    }
    const std::filesystem::path script = std::filesystem::path(KELVO_TEST_DATA_DIR) / "mat/make_chunked_waves.py";
    const std::string path = (dir / (layout + ".mat")).string();
    const CommandResult made =
        RunCommand(python + " '" + script.string() + "' " + layout + " '" + path + "' " + std::to_string(samples));
    output = made.output;
    return made.status == 0 ? path : std::string();
}

// The MAT 7.3 fixtures that refer to data in another file
// (tests/data/mat/make_hdf5_fixtures.py, write_links), by the name of the
// file they refer to.
inline std::filesystem::path LinkFixtures() { return std::filesystem::path(KELVO_TEST_DATA_DIR) / "mat/h5py_edge"; }
inline constexpr const char* kLinkTarget = "wave_link_target.mat";

// Copies those of the link fixtures named into dir, with a named pipe in
// place of the file they refer to: opening the pipe to read from it would
// wait for a writer that never comes. False when the pipe cannot be made.
inline bool CopyLinkFixturesBesideAPipe(const std::vector<std::string>& names, const std::filesystem::path& dir)
{
    for (const std::string& name : names) {
        std::filesystem::copy_file(LinkFixtures() / name, dir / name);
    }
    return ::mkfifo((dir / kLinkTarget).c_str(), 0600) == 0;
}

} // namespace test
