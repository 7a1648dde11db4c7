// Every writer writes a target whose path has as many bytes as one path
// argument takes, in a folder whose path leaves less room beside the target
// than the name of the temporary file it writes first needs; what it wrote
// is read back.

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "SignalFiles.h"
#include "TestSupport.h"

namespace {

using test::SignalFileKind;

TEST(LongTarget, EveryWriterWritesATargetWhosePathIsAsLongAsOnePathArgumentTakes)
{
    struct Row {
        SignalFileKind kind;
        const char* name;
        std::vector<std::string> files; // what the folder holds afterwards
    };
    const Row rows[] = {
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
    constexpr std::int32_t kPoints = 1000;
    const auto signal = test::ToneSignal(kPoints, 1e6);
    for (const Row& row : rows) {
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

} // namespace
