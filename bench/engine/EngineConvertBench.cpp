// kelvo-engine-bench: the conversion engine driven through its worker thread,
// as a whole process, for bench/convert/engine.sh.
//
//   kelvo-engine-bench convert <in-file> <in-choice> <out-file> <out-choice>
//       one conversion: the five parameter requests and the start message,
//       then the success box (answered at once); exit status 0 on success,
//       1 when the engine reports an error (printed).
//   kelvo-engine-bench roundtrip [count]
//       median and 90th percentile of a get request's round trip, in
//       microseconds, on an idle worker.
//   kelvo-engine-bench idle [milliseconds]
//       processor time of the whole process while its worker is idle, in
//       percent of one core.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "EngineWorker.h"
#include "FileStream.h"
#include "KelvoError.h"
#include "KelvoErrorReport.h"
#include "MatFile.h"
#include "ModalSeam.h"
#include "SignalCleanup.h"
#include "Synchronization.h"
#include "TextConversion.h"
#include "UiDispatcher.h"
#include "WDruvoEngineThread.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker thread for one run, started as the application starts it and
// ended as it ends it.
using Worker = test::WorkerRun<>;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int Convert(char** argv)
{
    kernel::HANDLE finished = kernel::CreateEventW(true, false);
    bool failed = false;
    ui::SetMessageBoxPresenter([&](ui::HWND, std::wstring_view, std::wstring_view, unsigned) {
        kernel::SetEvent(finished);
        return ui::IDOK;
    });
    SetErrorReportPresenter([&](std::unique_ptr<CKelvoError> e) {
        std::fprintf(stderr, "error: %s\ncall stack:\n%s",
                     e->GetMessage() ? kernel::WideToUtf8(e->GetMessage()).c_str() : "",
                     e->GetCallStack() ? e->GetCallStack() : "");
        failed = true;
        kernel::SetEvent(finished);
    });
    {
        Worker worker;
        if (!worker.started) {
            std::fprintf(stderr, "the worker thread did not start\n");
            return 1;
        }
        const std::wstring input = kernel::FileNameToWide(argv[0]);
        const std::wstring output = kernel::FileNameToWide(argv[2]);
        CWUIThread::SetParam(input.c_str(), ParamInputFileName);
        CWUIThread::SetParam(std::atoi(argv[1]), ParamInputTextFormat);
        CWUIThread::SetParam(output.c_str(), ParamOutputFileName);
        CWUIThread::SetParam(std::atoi(argv[3]), ParamOutputTextFormat);
        CWUIThread::SetParam(static_cast<ui::HWND>(nullptr));
        pEngineThread->PutMessage(MsgSessionStart, nullptr);
        ui::WaitServingUi(finished, kernel::INFINITE);
    }
    kernel::CloseHandle(finished);
    return failed ? 1 : 0;
}

int RoundTrip(int count)
{
    Worker worker;
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(count));
    std::int32_t value = 0;
    CWUIThread::GetParam(&value, ParamInputTextFormat); // the worker has reached its loop
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        CWUIThread::GetParam(&value, ParamInputTextFormat);
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf("get round trip on an idle worker: median %.1f us, 90%% %.1f us (%d requests)\n",
                micros[micros.size() / 2], micros[micros.size() * 9 / 10], count);
    return 0;
}

int Idle(int milliseconds)
{
    Worker worker;
    std::int32_t value = 0;
    CWUIThread::GetParam(&value, ParamInputTextFormat);
    kernel::HANDLE never = kernel::CreateEventW(true, false);
    const double cpuBefore = CpuSeconds();
    const auto start = Clock::now();
    // The user-interface thread waits as the dialog's loop would.
    ui::WaitServingUi(never, static_cast<kernel::DWORD>(milliseconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuBefore;
    kernel::CloseHandle(never);
    std::printf("idle worker: %.3f%% of one core over %.1f s\n", 100.0 * cpu / wall, wall);
    return 0;
}

int Usage()
{
    std::fprintf(stderr, "usage: kelvo-engine-bench convert <in-file> <in-choice> <out-file> <out-choice>\n"
                         "       kelvo-engine-bench roundtrip [count]\n"
                         "       kelvo-engine-bench idle [milliseconds]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    InstallMemoryErrorHandler();
    kernel::IgnoreFileSizeLimitSignal();
    kernel::RemoveTemporaryFilesOnTerminationSignals();
    matfile::RestoreDefaultChildSignal();
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "convert" && argc == 6) {
            return Convert(argv + 2);
        }
        if (mode == "roundtrip" && argc <= 3) {
            return RoundTrip(argc == 3 ? std::max(1, std::atoi(argv[2])) : 10000);
        }
        if (mode == "idle" && argc <= 3) {
            return Idle(argc == 3 ? std::max(1, std::atoi(argv[2])) : 2000);
        }
    } catch (CKelvoError* raw) {
        const std::unique_ptr<CKelvoError> e(raw);
        std::fprintf(stderr, "error: %s\n", e->GetMessage() ? kernel::WideToUtf8(e->GetMessage()).c_str() : "");
        return 1;
    }
    return Usage();
}
