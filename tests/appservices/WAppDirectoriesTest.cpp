/*
 * Tests CWAppDirectories::Initialize with XDG_DATA_HOME pointed at temporary folders through
 * ScopedEnv before each call. It must create "Kelvo Systems/Kelvo File Converter" below that
 * folder and store the path in appDataDir with a trailing slash. It must store the running
 * program's folder in exeDir. It must keep existing folders and their files across repeated calls.
 * When the data folder cannot be made, start-up goes on without an error and exeDir is still set.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Environment.h"
#include "FolderFaults.h"
#include "KnownFolders.h"
#include "TestSupport.h"
#include "WAppDirectories.h"

namespace fs = std::filesystem;

namespace {

std::wstring ThisProgramFolder()
{
    // exeDir is expected to end in '/', so the parent folder gets one added.
    return test::Wide(fs::path(kernel::GetExecutablePath()).parent_path()) + L'/';
}

} // namespace

TEST(WAppDirectories, CreatesTheDataFoldersAndNotesTheProgramFolder)
{
    test::TempDir temp;
    // A data folder far longer than the classic 260-character path limit is
    // kept whole.
    const fs::path deep = temp / std::string(120, 'a') / std::string(120, 'b') / std::string(120, 'c');
    for (const fs::path& data : {temp / "data", deep}) {
        test::ScopedEnv env("XDG_DATA_HOME", data.string());
        ASSERT_EQ(test::CatchError([] { CWAppDirectories::Initialize(); }), nullptr);
        const fs::path folder = data / "Kelvo Systems/Kelvo File Converter";
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(CWAppDirectories::appDataDir, test::Wide(folder) + L'/');
        EXPECT_EQ(CWAppDirectories::exeDir, ThisProgramFolder());
    }
}

TEST(WAppDirectories, ExistingFoldersAreUsedAsTheyAre)
{
    test::TempDir temp;
    test::ScopedEnv env("XDG_DATA_HOME", temp.path().string());
    const fs::path folder = temp / "Kelvo Systems/Kelvo File Converter";
    fs::create_directories(folder);
    test::WriteAll(folder / "kept.txt", "kept");
    // A second call finds the folder already there and must neither fail nor empty it.
    for (int start = 0; start < 2; ++start) {
        ASSERT_EQ(test::CatchError([] { CWAppDirectories::Initialize(); }), nullptr);
        EXPECT_EQ(CWAppDirectories::appDataDir, test::Wide(folder) + L'/');
    }
    EXPECT_EQ(test::ReadAll(folder / "kept.txt"), "kept");
}

TEST(WAppDirectories, FoldersThatCannotBeCreatedDoNotStopStartUp)
{
    test::TempDir temp;
    test::DeniedFolder denied;
    // denied.Path() is empty when no folder refuses creation to this user, and that case is
    // skipped.
    for (const std::optional<std::string>& data : {std::optional(test::PathBelowFile(temp)), denied.Path()}) {
        if (!data) {
            continue;
        }
        test::ScopedEnv env("XDG_DATA_HOME", *data);
        ASSERT_EQ(test::CatchError([] { CWAppDirectories::Initialize(); }), nullptr) << *data;
        // A failed start-up must leave no partly made folder tree behind.
        EXPECT_FALSE(fs::exists(*data + "/Kelvo Systems"));
        EXPECT_EQ(CWAppDirectories::exeDir, ThisProgramFolder());
    }
}
