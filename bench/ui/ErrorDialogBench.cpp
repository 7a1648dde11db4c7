// Time from CKelvoError::Report to the error dialog on the screen (its
// window mapped by the X server), for a report from the user-interface
// thread and one from a worker thread. Run it on a display, e.g. through
// bench/ui/run.sh; it prints each run and the median and slowest run.
//
//     kelvo-error-dialog-bench [runs]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <wx/app.h>

#include "DialogResources.h"
#include "KelvoError.h"
#include "KelvoErrorDlg.h"
#include "KelvoErrorReport.h"
#include "UiTesting.h"
#include "WinApp.h"

namespace {

using Clock = std::chrono::steady_clock;

CKelvoError* SampleError()
{
    auto* error = new CKelvoError("The input file could not be opened.");
    error->AddToCallStack("CKelvoIQBinFile::ReadHeader");
    return error;
}

void PrintSummary(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s: median %.1f ms, slowest %.1f ms over %zu runs\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ui::UiToolkit toolkit(argc, argv);
    if (!toolkit.IsOpen()) {
        std::fputs("kelvo-error-dialog-bench: no graphical display could be opened\n", stderr);
        return 1;
    }
    ui::SetDialogTemplates(resources::DialogTemplates());
    InstallErrorDialog();
    Clock::time_point reported;
    Clock::time_point shown;
    ui::SetDialogShownHook([&](ui::CDialog& dialog) {
        shown = Clock::now();
        dialog.EndDialog(1);
    });
    const auto elapsed = [&] { return std::chrono::duration<double, std::milli>(shown - reported).count(); };

    std::vector<double> fromUiThread;
    std::vector<double> fromWorker;
    for (int run = 0; run < runs; ++run) {
        reported = Clock::now();
        CKelvoError::Report(SampleError());
        fromUiThread.push_back(elapsed());

        std::atomic<bool> done{false};
        std::thread worker([&] {
            reported = Clock::now();
            CKelvoError::Report(SampleError());
            done = true;
        });
        while (!done) {
            wxTheApp->Yield(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        worker.join();
        fromWorker.push_back(elapsed());
        std::printf("run %d: %.1f ms from the user-interface thread, %.1f ms from a worker\n", run + 1,
                    fromUiThread.back(), fromWorker.back());
    }
    std::printf("first report: %.1f ms\n", fromUiThread.front());
    PrintSummary("Report on the user-interface thread to dialog shown", fromUiThread);
    PrintSummary("Report on a worker thread to dialog shown", fromWorker);
    ui::SetDialogShownHook({});
    SetErrorReportPresenter({});
    return 0;
}
