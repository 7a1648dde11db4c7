// A signal that ends the process while a file is being replaced: what each
// state of the replacement leaves behind. Each case runs in a child process
// that installs the handler, takes a replacement to its state and sends
// itself the signal, as `kill` would.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FileReplacement.h"
#include "FileStream.h"
#include "KernelTesting.h"
#include "SignalCleanup.h"
#include "SignalledWrites.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;
using kernel::FileReplacement;

const std::string kOld = "previous contents\n";
const std::string kNew = "new contents, longer than the previous ones\n";
constexpr int kSetUpFailed = 99;

// In the child: begins replacing target and writes the new contents to the
// temporary file (a failure ends the child with kSetUpFailed).
void WriteNew(FileReplacement& replacement, const fs::path& target)
{
    const int fd = replacement.Begin(target.c_str());
    if (fd < 0 || ::write(fd, kNew.data(), kNew.size()) != static_cast<ssize_t>(kNew.size()) ||
        !replacement.CloseDescriptor(fd)) {
        ::_exit(kSetUpFailed);
    }
}

void Require(bool done)
{
    if (!done) {
        ::_exit(kSetUpFailed);
    }
}

void SendToSelf(int signal) { ::kill(::getpid(), signal); }

enum class Stage {
    Writing,                // the temporary file being written
    KeptPrevious,           // the new file in place, the previous one kept as a second name
    KeptPreviousMovedAside, // the same where hard links cannot be made
    DroppedPrevious,        // the new file in place for good
    RestoredPrevious,       // the previous file put back after all
    Committed,              // a plain replacement done
};

void TakeTo(Stage stage, FileReplacement& replacement, const fs::path& target)
{
    if (stage == Stage::KeptPreviousMovedAside) {
        kernel::testing::SetHardLinksFail(true);
    }
    WriteNew(replacement, target);
    switch (stage) {
    case Stage::Writing:
        break;
    case Stage::KeptPrevious:
    case Stage::KeptPreviousMovedAside:
        Require(replacement.CommitKeepingPrevious());
        break;
    case Stage::DroppedPrevious:
        Require(replacement.CommitKeepingPrevious());
        replacement.DropPrevious();
        break;
    case Stage::RestoredPrevious:
        Require(replacement.CommitKeepingPrevious());
        Require(replacement.RestorePrevious());
        break;
    case Stage::Committed:
        Require(replacement.Commit());
        break;
    }
}

TEST(SignalCleanup, ASignalLeavesTheTargetWholeAndNoOtherFile)
{
    struct Row {
        const char* what;
        Stage stage;
        bool previousExists;
        std::optional<std::string> expected; // the target's contents afterwards; none: no file
    };
    const Row rows[] = {
        {"writing over a file", Stage::Writing, true, kOld},
        {"writing a new file", Stage::Writing, false, std::nullopt},
        {"new file in place, previous kept", Stage::KeptPrevious, true, kOld},
        {"new file in place, previous moved aside", Stage::KeptPreviousMovedAside, true, kOld},
        {"new file in place, nothing before", Stage::KeptPrevious, false, std::nullopt},
        {"previous dropped", Stage::DroppedPrevious, true, kNew},
        {"previous dropped, nothing before", Stage::DroppedPrevious, false, kNew},
        {"previous restored", Stage::RestoredPrevious, true, kOld},
        {"restored to nothing", Stage::RestoredPrevious, false, std::nullopt},
        {"committed", Stage::Committed, true, kNew},
    };
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", signal " + std::to_string(signal));
            test::TempDir dir;
            const fs::path target = dir / "out.bin";
            if (row.previousExists) {
                test::WriteAll(target, kOld);
            }
            EXPECT_EXIT(
                {
                    kernel::RemoveTemporaryFilesOnTerminationSignals();
                    FileReplacement replacement;
                    TakeTo(row.stage, replacement, target);
                    SendToSelf(signal);
                    ::_exit(0);
                },
                testing::KilledBySignal(signal), "");
            if (row.expected) {
                EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.bin"});
                EXPECT_EQ(test::ReadAll(target), *row.expected);
            } else {
                EXPECT_TRUE(test::FileNamesIn(dir.path()).empty());
            }
        }
    }
}

TEST(SignalCleanup, FilesWhosePathsAreLongerThanOnePathArgumentTakesAreCleanedUpToo)
{
    // The target's path is as long as one path argument may be; the
    // temporary names beside it are longer still, and the handler reaches
    // them through their folder.
    struct Row {
        const char* what;
        Stage stage;
        const std::string& expected;
    };
    const Row rows[] = {
        {"writing over a file", Stage::Writing, kOld},
        {"new file in place, previous kept", Stage::KeptPrevious, kOld},
        {"new file in place, previous moved aside", Stage::KeptPreviousMovedAside, kOld},
        {"previous dropped", Stage::DroppedPrevious, kNew},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDir dir;
        const fs::path folder = test::DeepFolderFor(dir.path(), "x.bin", PATH_MAX - 1);
        const fs::path target = folder / "x.bin";
        test::WriteAll(target, kOld);
        EXPECT_EXIT(
            {
                kernel::RemoveTemporaryFilesOnTerminationSignals();
                FileReplacement replacement;
                TakeTo(row.stage, replacement, target);
                Require(test::FileNamesIn(folder).size() > 1 || row.stage == Stage::DroppedPrevious);
                SendToSelf(SIGTERM);
                ::_exit(0);
            },
            testing::KilledBySignal(SIGTERM), "");
        EXPECT_EQ(test::FileNamesIn(folder), std::vector<std::string>{"x.bin"});
        EXPECT_EQ(test::ReadAll(target), row.expected);
    }
}

// A previous file in place before the child begins replacing it.
class SignalCleanupWithPrevious : public testing::Test {
protected:
    void SetUp() override { test::WriteAll(target, kOld); }

    // The previous file alone, as it was.
    void ExpectThePreviousFileAlone() const
    {
        EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.bin"});
        EXPECT_EQ(test::ReadAll(target), kOld);
    }

    test::TempDir dir;
    const fs::path target = dir / "out.bin";
};

TEST_F(SignalCleanupWithPrevious, ASignalIgnoredAtStartStaysIgnoredAndTheOthersAreStillHandled)
{
    // As under nohup: the hang-up signal changes nothing; a later SIGTERM
    // still removes the temporary file.
    EXPECT_EXIT(
        {
            std::signal(SIGHUP, SIG_IGN);
            kernel::RemoveTemporaryFilesOnTerminationSignals();
            FileReplacement replacement;
            WriteNew(replacement, target);
            SendToSelf(SIGHUP);
            Require(::access(replacement.TemporaryName().c_str(), F_OK) == 0);
            SendToSelf(SIGTERM);
            ::_exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    ExpectThePreviousFileAlone();
}

TEST_F(SignalCleanupWithPrevious, AHandlerInstalledBeforeIsKept)
{
    EXPECT_EXIT(
        {
            std::signal(SIGINT, [](int) { ::_exit(5); });
            kernel::RemoveTemporaryFilesOnTerminationSignals();
            FileReplacement replacement;
            WriteNew(replacement, target);
            SendToSelf(SIGINT);
            ::_exit(0);
        },
        testing::ExitedWithCode(5), "");
    // That handler ran, not the one that removes the temporary file.
    EXPECT_EQ(test::FileNamesIn(dir.path()).size(), 2u);
    EXPECT_EQ(test::ReadAll(target), kOld);
}

TEST_F(SignalCleanupWithPrevious, AForkedChildEndedByASignalLeavesItsParentsFiles)
{
    // A child forked to do some work (as the MATLAB reader forks one) shares
    // the handler and the entries; the files are the parent's, which goes on
    // writing them.
    EXPECT_EXIT(
        {
            kernel::RemoveTemporaryFilesOnTerminationSignals();
            FileReplacement replacement;
            WriteNew(replacement, target);
            const pid_t child = ::fork();
            if (child == 0) {
                SendToSelf(SIGTERM);
                ::_exit(0);
            }
            int status = 0;
            Require(child > 0 && ::waitpid(child, &status, 0) == child);
            Require(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
            Require(::access(replacement.TemporaryName().c_str(), F_OK) == 0);
            SendToSelf(SIGTERM);
            ::_exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    ExpectThePreviousFileAlone();
}

TEST_F(SignalCleanupWithPrevious, ASignalDuringAHeldStepFindsTheStepDone)
{
    // The step a pair of files ends with: the new file already has the
    // name, the previous one is kept under a second name, and the step turns
    // its entry from putting it back into removing it. A signal that comes
    // while another thread holds the handler off finds the step done.
    EXPECT_EXIT(
        {
            kernel::RemoveTemporaryFilesOnTerminationSignals();
            const fs::path kept = dir / "kept";
            const fs::path written = dir / "written";
            Require(::link(target.c_str(), kept.c_str()) == 0);
            const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            Require(folder >= 0);
            kernel::SignalCleanup entry;
            entry.PutBackOnSignal(folder, kept.filename().native(), target.filename().native());
            test::WriteAll(written, kNew);
            Require(::rename(written.c_str(), target.c_str()) == 0);
            std::atomic<bool> holding{false};
            std::thread step([&] {
                const kernel::SignalCleanupHold hold;
                holding = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                entry.RemoveOnlyOnSignal();
            });
            while (!holding) {
                std::this_thread::yield();
            }
            SendToSelf(SIGTERM);
            step.join();
            ::_exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(test::FileNamesIn(dir.path()), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(test::ReadAll(target), kNew);
}

// A pair's header and data files as written in one generation.
std::string PairHeader(unsigned generation) { return "generation " + std::to_string(generation) + "\n"; }
std::string PairData(unsigned generation)
{
    std::string data;
    while (data.size() < 64 * 1024) {
        data += "data of generation " + std::to_string(generation) + "\n";
    }
    return data;
}

TEST(SignalCleanupPair, ASignalWhileAPairTakesItsNamesLeavesTheOldOrTheNewPairAndNoOtherFile)
{
    // Each write takes both names together, as a recording's header and
    // data files do; the signal comes at a different moment of the writes
    // in each run, often while a pair takes its names.
    for (const test::SignalledRun& run : test::SignalledRuns(100, std::chrono::milliseconds(3))) {
        SCOPED_TRACE(run.what);
        test::TempDir dir;
        const fs::path header = dir / "rec.siqh";
        const fs::path data = dir / "rec.siqd";
        test::WriteAll(header, PairHeader(0));
        test::WriteAll(data, PairData(0));
        const int status = test::WriteUntilSignalled(run, [&](unsigned generation) {
            kernel::FileStream dataFile;
            kernel::FileStream headerFile;
            return dataFile.Open(data.c_str(), "wb") && headerFile.Open(header.c_str(), "wb") &&
                   dataFile.WriteText(PairData(generation)) && headerFile.WriteText(PairHeader(generation)) &&
                   kernel::CommitTogether(dataFile, headerFile) == nullptr && dataFile.Close();
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == run.signal) << "status " << status;
        ASSERT_EQ(test::FileNamesIn(dir.path()), (std::vector<std::string>{"rec.siqd", "rec.siqh"}));
        const std::string headerText = test::ReadAll(header);
        unsigned generation = 0;
        ASSERT_EQ(std::sscanf(headerText.c_str(), "generation %u", &generation), 1) << headerText;
        ASSERT_EQ(headerText, PairHeader(generation));
        ASSERT_TRUE(test::ReadAll(data) == PairData(generation))
            << "the header of generation " << generation << " with other data";
    }
}

} // namespace
