// The error-details file without a display: what is written for a message
// that holds names beyond ASCII, a file that is replaced, and the failures
// that must not count as written (no path, no folder, a full disk).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KelvoError.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;

// The file's text after its first (time) line.
std::string AfterTimeLine(const fs::path& file)
{
    const std::string all = test::ReadAll(file);
    const std::size_t end = all.find("\r\n");
    EXPECT_TRUE(all.starts_with("Time: ")) << all;
    return end == std::string::npos ? all : all.substr(end + 2);
}

TEST(KelvoErrorFileTest, WritesTheMessageAsUtf8AndReplacesAnEarlierFile)
{
    test::TempDir folder;
    const fs::path file = folder / "details.txt";
    test::WriteAll(file, std::string(5000, 'x'));
    CKelvoError error(L"Cannot open \u201cM\u00e4rz.iqbin\u201d.\nTry again.");
    error.AddToCallStack("CWDruvoConvertDlg::OnConvertButton");
    EXPECT_TRUE(error.WriteToFile(test::Wide(file).c_str()));
    EXPECT_EQ(AfterTimeLine(file), "Error: Cannot open \xe2\x80\x9cM\xc3\xa4rz.iqbin\xe2\x80\x9d.\r\nTry again.\r\n"
                                   "Call Stack: CWDruvoConvertDlg::OnConvertButton\r\n\r\n\r\n\r\n");
}

TEST(KelvoErrorFileTest, ReportsFailureForNoPathAndForAFileThatCannotBeCreated)
{
    test::TempDir folder;
    const CKelvoError error("A");
    EXPECT_FALSE(error.WriteToFile(nullptr));
    EXPECT_FALSE(error.WriteToFile(test::Wide(folder.path()).c_str()));
    EXPECT_FALSE(error.WriteToFile(test::Wide(folder / "missing" / "details.txt").c_str()));
    // Opened, but the device takes nothing: a full disk.
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(error.WriteToFile(L"/dev/full"));
    }
}

} // namespace
