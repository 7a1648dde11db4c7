// The command-line tools ended by a signal while they write their output:
// the process ends as that signal ends it, the writer's temporary file is
// gone and the output the folder held before is unchanged, byte for byte.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "DesktopUser.h"
#include "SignalFiles.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;
using test::SignalFileKind;

// Enough samples that writing them as IQTxt takes a second or more.
constexpr std::int32_t kSamples = 20'000'000;
const std::string kPreviousOutput = "an output written before, which must stay as it is\n";

struct Tool {
    const char* name;
    fs::path executable;
    // The command line that converts in.iqbin to out.iqtxt.
    std::vector<std::string> (*arguments)(const fs::path& input, const fs::path& output);
};

std::vector<std::string> ConvertBenchArguments(const fs::path& input, const fs::path& output)
{
    return {"iqbin", input.string(), "iqtxt", output.string()};
}

std::vector<std::string> EngineBenchArguments(const fs::path& input, const fs::path& output)
{
    return {"convert", input.string(), "0", output.string(), "0"};
}

const Tool kTools[] = {
    {"kelvo-convert-bench", KELVO_CONVERT_BENCH, ConvertBenchArguments},
    {"kelvo-engine-bench", KELVO_ENGINE_BENCH, EngineBenchArguments},
};

class ToolSignalTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(outputs);
        test::WriteSignalFile(SignalFileKind::IQBin, input, *test::ToneSignal(kSamples, 1e6));
    }

    // Starts the tool with an output written before in the output folder.
    // underNohup starts it as `nohup` does, with the hang-up signal ignored.
    std::unique_ptr<test::RunningProgram> StartWriting(const Tool& tool, bool underNohup)
    {
        test::WriteAll(output, kPreviousOutput);
        std::vector<std::string> arguments = tool.arguments(input, output);
        fs::path executable = tool.executable;
        if (underNohup) {
            arguments.insert(arguments.begin(), executable.string());
            executable = "/usr/bin/nohup";
        }
        return std::make_unique<test::RunningProgram>(executable, dir.path(), std::vector<std::string>{},
                                                      arguments);
    }

    test::TempDir dir;
    const fs::path input = dir / "in.iqbin";
    const fs::path outputs = dir / "out";
    const fs::path output = outputs / "out.iqtxt";
};

TEST_F(ToolSignalTest, ASignalDuringTheWriteRemovesTheTemporaryFileAndKeepsThePreviousOutput)
{
    for (const Tool& tool : kTools) {
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            SCOPED_TRACE(std::string(tool.name) + ", signal " + std::to_string(signal));
            const auto running = StartWriting(tool, false);
            ASSERT_TRUE(test::WaitForTemporaryFile(*running, outputs)) << "the tool did not begin writing";
            ::kill(running->Pid(), signal);
            const auto status = running->WaitForEnd(std::chrono::seconds(120));
            ASSERT_TRUE(status.has_value()) << "the tool did not end";
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == signal) << "status " << *status;
            EXPECT_EQ(test::FileNamesIn(outputs), std::vector<std::string>{"out.iqtxt"});
            EXPECT_EQ(test::ReadAll(output), kPreviousOutput);
        }
    }
}

TEST_F(ToolSignalTest, AHangUpIgnoredAtStartLetsTheWriteFinish)
{
    for (const Tool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const auto running = StartWriting(tool, true);
        ASSERT_TRUE(test::WaitForTemporaryFile(*running, outputs)) << "the tool did not begin writing";
        ::kill(running->Pid(), SIGHUP);
        const auto status = running->WaitForEnd(std::chrono::seconds(300));
        ASSERT_TRUE(status.has_value()) << "the tool did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
        EXPECT_EQ(test::FileNamesIn(outputs), std::vector<std::string>{"out.iqtxt"});
        const auto written = test::ReadSignalFile(SignalFileKind::IQTxt, output);
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->GetNumPoints(), kSamples);
    }
}

} // namespace
