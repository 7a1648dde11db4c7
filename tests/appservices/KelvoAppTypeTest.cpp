/*
 * Tests the application-type services. Initialize reads the program file's version block and keeps
 * its first three dot-separated fields as the shown version. An unreadable block ends start-up
 * with a specific message and call stack. The built program finds its own block by its file name
 * before looking on $PATH. The name writers either write the whole name or raise an error. Each
 * case builds a program file with the test helpers, places it, calls the service, and then checks
 * either the error raised or the static fields it set.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "KelvoAppType.h"
#include "KnownFolders.h"
#include "StartupTestSupport.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Every error raised by Initialize is expected to carry this one-frame call stack.
const std::string kInitializeStack = "CKelvoAppType::Initialize\n";

// exitCode is -1 when the pipe cannot be opened or the probe does not exit normally; output holds
// stdout and stderr together.
struct ProbeRun {
    int exitCode;
    std::string output;
};

// Runs a copy of the version probe (an executable built with the program's
// version block) stored as `name` in `folder`, with $PATH set to `path`.
ProbeRun RunProbe(const fs::path& folder, const std::string& name, const std::string& path)
{
    fs::copy_file(KELVO_VERSION_PROBE, folder / name, fs::copy_options::overwrite_existing);
    // The single quotes keep folder names with spaces, such as "Kelvo File Converter", in one
    // shell word. The 2>&1 folds stderr into the pipe, so an error message and its stack land in
    // output.
    const std::string command = "PATH='" + path + "' '" + (folder / name).string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {-1, ""};
    }
    std::string output;
    std::array<char, 256> chunk{};
    // fgets stops at 255 characters or a newline, so long lines arrive over several chunks;
    // appending every chunk keeps the whole output.
    while (std::fgets(chunk.data(), static_cast<int>(chunk.size()), pipe) != nullptr) {
        output += chunk.data();
    }
    const int status = ::pclose(pipe);
    // WEXITSTATUS is only meaningful after a normal exit, so a probe ended by a signal reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

} // namespace

TEST(KelvoAppType, VersionKeepsItsFirstThreeFields)
{
    const std::wstring longVersion = L"1.2." + std::wstring(100, L'7');
    struct Case {
        std::wstring fileVersion;
        std::wstring shown;
    };
    // Empty fields still count: "1..2.3" keeps "1..2", and "..." keeps two dots. "2.0.1-beta.7" is
    // cut at its third dot. The long version has only three fields, so it is kept whole.
    const Case cases[] = {
        {L"1.2.0.0", L"1.2.0"},   {L"1.2", L"1.2"},         {L"10.20.30.40.50", L"10.20.30"},
        {L"1.2.3", L"1.2.3"},     {L"", L""},               {L"1..2.3", L"1..2"},
        {L"...", L".."},          {longVersion, longVersion}, {L"2.0.1-beta.7", L"2.0.1-beta"},
    };
    test::ProgramFolder folder;
    for (const Case& c : cases) {
        folder.Place(test::ProgramWithVersion(c.fileVersion));
        ASSERT_EQ(test::CatchError([] { CKelvoAppType::Initialize(); }), nullptr);
        EXPECT_EQ(CKelvoAppType::version, c.shown) << kernel::WideToUtf8(c.fileVersion);
        EXPECT_EQ(CKelvoAppType::appName, L"Kelvo File Converter");
        EXPECT_EQ(CKelvoAppType::appType, 117);
    }
}

TEST(KelvoAppType, UnreadableVersionStopsStartUp)
{
    std::string badBlock = test::VersionBlock({{L"StringFileInfo\\040904e4\\FileVersion", L"1.0.0.0"}});
    badBlock[4] ^= 1;  // total length no longer matches
    struct Case {
        const char* what;
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {"no program file of that name", "", "Error getting size of version information."},
        {"a program without a version block", test::ReadAll(kernel::GetExecutablePath().c_str()),
         "Error getting size of version information."},
        {"a damaged version block", test::ProgramWithBlock(badBlock), "Error getting file version information."},
        {"no file version in the U.S. English block",
         test::ProgramWithBlock(test::VersionBlock({{L"StringFileInfo\\040904b0\\FileVersion", L"1.0.0.0"},
                                                    {L"StringFileInfo\\040904e4\\ProductVersion", L"1.0.0.0"}})),
         "Error querying file version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ProgramFolder folder;
        // An empty file text means nothing is placed, so there is no program file of that name.
        if (!c.file.empty()) {
            folder.Place(c.file);
        }
        test::ExpectError([] { CKelvoAppType::Initialize(); }, c.message, kInitializeStack);
    }
}

TEST(KelvoAppType, BuiltProgramReadsItsOwnVersionBlockByItsName)
{
    // Another program of that name on $PATH: the program's own folder wins.
    test::TempDir own;
    test::TempDir onPath;
    test::WriteAll(onPath / test::kProgramFileName, test::ProgramWithVersion(L"9.9.9.9"));
    const ProbeRun named = RunProbe(own.path(), test::kProgramFileName, onPath.path().string());
    EXPECT_EQ(named.exitCode, 0) << named.output;
    EXPECT_EQ(named.output, std::string(KELVO_PROJECT_VERSION_3) + "\n");

    // Renamed, with no program of the right name to be found, start-up fails.
    test::TempDir renamed;
    // PATH names only the renamed copy's own folder, so no file with the program's name exists
    // anywhere the probe looks.
    const ProbeRun other = RunProbe(renamed.path(), "Kelvo File Converter", renamed.path().string());
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_EQ(other.output, "Error getting size of version information.\n" + kInitializeStack);
}

TEST(KelvoAppType, NamesAreWrittenWholeOrNotAtAll)
{
    std::array<wchar_t, 64> buffer{};
    // "kelvo-file-converter" is 20 characters, so 21 is an exact fit with the terminator; the
    // cases below pass 20 to be one short.
    CKelvoAppType::MakeAppFileNameString(117, buffer.data(), 21);
    EXPECT_STREQ(buffer.data(), L"kelvo-file-converter");
    // Type 28 is rejected by the file-name writer below, yet the display-name writer accepts it.
    CKelvoAppType::MakeAppNameString(28, buffer.data(), 21);
    EXPECT_STREQ(buffer.data(), L"Kelvo File Converter") << "the display name is the same for every type";

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string message;
        std::string stack;
    };
    // Filling with '#' lets the final check see whether any failing call wrote even its first
    // character.
    buffer.fill(L'#');
    const Case cases[] = {
        {"unknown type", [&] { CKelvoAppType::MakeAppFileNameString(28, buffer.data(), 64); },
         "Unknown application type.", "CKelvoAppType::MakeAppFileNameString\n"},
        {"file name one short", [&] { CKelvoAppType::MakeAppFileNameString(117, buffer.data(), 20); },
         "The buffer is too small for the application file name.", "CKelvoAppType::MakeAppFileNameString\n"},
        {"display name one short", [&] { CKelvoAppType::MakeAppNameString(117, buffer.data(), 20); },
         "The buffer is too small for the application name.", "CKelvoAppType::MakeAppNameString\n"},
        {"no buffer", [&] { CKelvoAppType::MakeAppNameString(117, nullptr, 64); },
         "The buffer is too small for the application name.", "CKelvoAppType::MakeAppNameString\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ExpectError(c.call, c.message, c.stack);
    }
    EXPECT_EQ(buffer[0], L'#') << "nothing is written when the name does not fit";
}
