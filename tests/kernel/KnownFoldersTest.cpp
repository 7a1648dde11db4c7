/*
 * Tests the Windows-style folder calls on this system. SHGetKnownFolderPath for the roaming folder
 * answers with the data folder taken from XDG_DATA_HOME, or from HOME when that is unset or
 * relative, and creates it. Unknown ids and a null out pointer are refused. CreateDirectoryW makes
 * one level only, and GetExecutablePath names this test program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Environment.h"
#include "KnownFolders.h"
#include "TempFiles.h"

namespace fs = std::filesystem;
using namespace kernel;

namespace {

using FolderText = std::unique_ptr<wchar_t, TaskMemFree>;

// Gives "<null>" when no text came back, so a failed call shows up as a mismatch, not a crash;
// FolderText hands the text to TaskMemFree.
std::wstring RoamingFolder()
{
    wchar_t* raw = nullptr;
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &raw), S_OK);
    const FolderText text(raw);
    return text ? std::wstring(text.get()) : std::wstring(L"<null>");
}

} // namespace

TEST(KnownFolders, RoamingFolderIsTheDataFolderAndExistsAfterwards)
{
    test::TempDir temp;
    {
        // The trailing slash here is absent from the expected result, so the answer drops it.
        test::ScopedEnv env("XDG_DATA_HOME", (temp / "data/share/").string());
        EXPECT_EQ(RoamingFolder(), test::Wide(temp / "data/share"));
        EXPECT_TRUE(fs::is_directory(temp / "data/share"));
    }
    // An unset value and the relative "rel" both fall back to HOME's .local/share.
    for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("rel")}) {
        test::ScopedEnv home("HOME", (temp / "home").string());
        test::ScopedEnv env("XDG_DATA_HOME", value);
        EXPECT_EQ(RoamingFolder(), test::Wide(temp / "home/.local/share"));
        EXPECT_TRUE(fs::is_directory(temp / "home/.local/share"));
    }
}

TEST(KnownFolders, UnknownFolderOrMissingResultIsRefused)
{
    // A non-null start shows that a refusal resets the out pointer to nullptr.
    wchar_t* raw = reinterpret_cast<wchar_t*>(1);
    EXPECT_EQ(SHGetKnownFolderPath(KNOWNFOLDERID{99}, 0, nullptr, &raw), E_INVALIDARG);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, nullptr), E_INVALIDARG);
    CoTaskMemFree(nullptr);
}

TEST(KnownFolders, CreateDirectoryMakesOneFolder)
{
    test::TempDir temp;
    const fs::path made = temp / "Größe Kelvo";
    EXPECT_TRUE(CreateDirectoryW(test::Wide(made).c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_FALSE(CreateDirectoryW(test::Wide(made).c_str(), nullptr)) << "exists already";
    // The missing parent is not made along the way.
    EXPECT_FALSE(CreateDirectoryW(test::Wide(temp / "missing/child").c_str(), nullptr));
    EXPECT_FALSE(fs::exists(temp / "missing"));
    EXPECT_FALSE(CreateDirectoryW(L"", nullptr));
    EXPECT_FALSE(CreateDirectoryW(nullptr, nullptr));
}

TEST(KnownFolders, ExecutablePathIsThisTestProgram)
{
    const fs::path self = GetExecutablePath();
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "kelvo_tests_kernel");
    EXPECT_TRUE(fs::is_regular_file(self));
}
