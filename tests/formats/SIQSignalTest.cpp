// A SIQ recording written again and again on a worker thread, ended by a
// termination signal at many moments, often while its header and data
// files take their names together: the folder then holds the recording of
// one write, old or new, and no other file.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KelvoSIQFile.h"
#include "SignalFiles.h"
#include "SignalledWrites.h"
#include "TempFiles.h"

namespace {

namespace fs = std::filesystem;
using test::SignalFileKind;

constexpr std::int32_t kPoints = 16384;

// The signal of one write: its rate tells the write, and its phase differs
// from the other writes' by a radian.
std::unique_ptr<CKelvoCArrayTD> SignalOfWrite(unsigned write)
{
    std::vector<Complex> points(kPoints);
    for (std::int32_t k = 0; k < kPoints; ++k) {
        const double phase = 0.01 * k + write;
        points[static_cast<std::size_t>(k)] = {static_cast<float>(0.5 * std::cos(phase)),
                                               static_cast<float>(0.5 * std::sin(phase))};
    }
    return test::MakeSignal(points, 1000.0 + write);
}

TEST(SIQSignal, ASignalDuringTheWritesLeavesTheRecordingOfOneWriteAndNoOtherFile)
{
    for (const test::SignalledRun& run : test::SignalledRuns(60, std::chrono::milliseconds(5))) {
        SCOPED_TRACE(run.what);
        test::TempDir dir;
        const fs::path header = dir / "rec.siqh";
        test::WriteSignalFile(SignalFileKind::Siq, header, *SignalOfWrite(0));
        const int status = test::WriteUntilSignalled(run, [&](unsigned write) {
            test::WriteSignalFile(SignalFileKind::Siq, header, *SignalOfWrite(write));
            return true;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == run.signal) << "status " << status;
        ASSERT_EQ(test::FileNamesIn(dir.path()), (std::vector<std::string>{"rec.siqd", "rec.siqh"}));
        const auto read = test::ReadSignalFile(SignalFileKind::Siq, header);
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->GetNumPoints(), kPoints);
        const auto write = static_cast<unsigned>(std::lround(read->sampleRate - 1000.0));
        const auto expected = SignalOfWrite(write);
        const Complex* got = read->GetData();
        const Complex* want = expected->GetData();
        std::int32_t differing = 0;
        for (std::int32_t k = 0; k < kPoints; ++k) {
            differing += std::fabs(got[k].I - want[k].I) > 1e-3f || std::fabs(got[k].Q - want[k].Q) > 1e-3f;
        }
        ASSERT_EQ(differing, 0) << "the header of write " << write << " with the data of another";
    }
}

} // namespace
