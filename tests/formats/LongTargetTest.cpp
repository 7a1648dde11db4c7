// Every writer writes a target whose path has as many bytes as one path
// argument takes, in a folder whose path leaves less room beside the target
// than the name of the temporary file it writes first needs; what it wrote
// is read back. A link to a file whose path is longer still is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SignalFiles.h"
#include "TestSupport.h"

namespace {

using test::SignalFileKind;

struct Row {
    SignalFileKind kind;
    const char* name;
    std::vector<std::string> files; // what it writes: what the folder holds afterwards
};
const Row kRows[] = {
    {SignalFileKind::IQBin, "x.iqbin", {"x.iqbin"}},
    {SignalFileKind::IQTxt, "x.iqtxt", {"x.iqtxt"}},
    {SignalFileKind::Wv, "x.wv", {"x.wv"}},
    // Both files of the pair have paths of the longest length.
    {SignalFileKind::Siq, "x.siqd", {"x.siqd", "x.siqh"}},
    {SignalFileKind::AdiVsa, "x.txt", {"x.txt"}},
    {SignalFileKind::AgilentVsa, "x.txt", {"x.txt"}},
    {SignalFileKind::IQText, "x.txt", {"x.txt"}},
    {SignalFileKind::TimeIQText, "x.txt", {"x.txt"}},
    {SignalFileKind::TimeIQCsv, "x.csv", {"x.csv"}},
    {SignalFileKind::Matlab, "x.mat", {"x.mat"}},
};

TEST(LongTarget, EveryWriterWritesATargetWhosePathIsAsLongAsOnePathArgumentTakes)
{
    constexpr std::int32_t kPoints = 1000;
    const auto signal = test::ToneSignal(kPoints, 1e6);
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + ", kind " + std::to_string(static_cast<int>(row.kind)));
        test::TempDir dir;
        const auto folder = test::DeepFolderFor(dir.path(), row.name, PATH_MAX - 1);
        const auto target = folder / row.name;
        const test::ErrorPtr error = test::CatchError([&] { test::WriteSignalFile(row.kind, target, *signal); });
        ASSERT_TRUE(error == nullptr) << test::Message(*error);
        EXPECT_EQ(test::FileNamesIn(folder), row.files);
        const auto back = test::ReadSignalFile(row.kind, target);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetNumPoints(), kPoints);
    }
}

// Where the target is a link to a file whose path is longer than one path
// argument takes (every file of a pair linked so), no writer can replace
// that file by its name: the write is refused, and the links and the files
// they name stay as they were, with nothing beside them.
TEST(LongTarget, EveryWriterRefusesALinkToAFileWhosePathIsLongerThanOnePathArgumentTakes)
{
    const auto signal = test::ToneSignal(100, 1e6);
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.name) + ", kind " + std::to_string(static_cast<int>(row.kind)));
        test::TempDir dir;
        const test::FolderBeyondPathMax deep(dir.path(), PATH_MAX - 1 - 1 - std::strlen(row.name));
        for (const std::string& name : row.files) {
            deep.Write(name, "old " + name);
            std::filesystem::create_symlink(deep.Relative(name), dir / name);
        }
        ASSERT_GT(dir.path().native().size() + 1 + deep.Relative(row.name).size(), std::size_t{PATH_MAX});
        const test::ErrorPtr error =
            test::CatchError([&] { test::WriteSignalFile(row.kind, dir / row.name, *signal); });
        EXPECT_NE(error, nullptr);
        std::vector<std::string> names = {deep.Top()};
        for (const std::string& name : row.files) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
            EXPECT_EQ(deep.Read(name), "old " + name);
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(test::FileNamesIn(dir.path()), names);
        EXPECT_EQ(deep.FileNames(), row.files);
    }
}

} // namespace
