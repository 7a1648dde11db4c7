// Start-up of the application object in this process, on a virtual display,
// when the worker cannot do its job: an engine that cannot be created and a
// worker thread that cannot be started. Each must end start-up with the
// error dialog (answered here through the dialog layer's hook) and leave
// no main window behind, and neither may hang.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopUser.h"
#include "EngineTesting.h"
#include "Environment.h"
#include "GuiTestSupport.h"
#include "KelvoErrorDlg.h"
#include "KelvoErrorReport.h"
#include "KernelTesting.h"
#include "TempFiles.h"
#include "WDruvoApp.h"
#include "WDruvoConvertDlg.h"
#include "WDruvoEngineThread.h"

namespace {

namespace fs = std::filesystem;

constexpr int kErrorList = 1001;
constexpr int kErrorOk = 1002;
const std::string kMainTitle = "^Kelvo File Converter$";

// What an error dialog showed.
struct ShownError {
    std::wstring message;
    std::string callStack;
    std::vector<std::wstring> lines;
};

// Ends the test program with a message when a call has not come back in
// time: a hang would otherwise show only as the test runner's time-out.
class HangGuard {
public:
    explicit HangGuard(std::string what)
        : watcher([this, what = std::move(what)] {
              std::unique_lock guard(lock);
              if (!changed.wait_for(guard, std::chrono::seconds(60), [&] { return done; })) {
                  std::fprintf(stderr, "%s did not come back within 60 s\n", what.c_str());
                  std::_Exit(1);
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard guard(lock);
            done = true;
        }
        changed.notify_all();
        watcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread watcher; // last: it uses the members above
};

class StartUpFailureTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display"; }

    void TearDown() override
    {
        engine::testing::SetEngineCreationFails(false);
        kernel::testing::SetEventCreationFails(false);
        SetErrorReportPresenter({});
    }

    // Runs start-up as the framework does: InitInstance, and ExitInstance
    // after a failed start. Every error dialog shown is recorded and
    // answered with OK; `beforeAnswer` runs while the first one is open.
    bool RunFailingStartUp(CWDruvoApp& app, const std::function<void()>& beforeAnswer = {})
    {
        test::DialogShownHook hook([&](ui::CDialog& dialog) {
            auto* errorDialog = dynamic_cast<CKelvoErrorDlg*>(&dialog);
            if (errorDialog == nullptr) {
                ADD_FAILURE() << "a dialog other than the error dialog appeared";
                dialog.EndDialog(ui::IDCANCEL);
                return;
            }
            ShownError error;
            if (errorDialog->error && errorDialog->error->GetMessage()) {
                error.message = errorDialog->error->GetMessage();
            }
            if (errorDialog->error && errorDialog->error->GetCallStack()) {
                error.callStack = errorDialog->error->GetCallStack();
            }
            error.lines = test::ListBoxLines(dialog, kErrorList);
            shown.push_back(std::move(error));
            if (shown.size() == 1 && beforeAnswer) {
                beforeAnswer();
            }
            test::Click(dialog, kErrorOk);
        });
        bool started = false;
        {
            HangGuard guard("start-up");
            started = app.InitInstance() != FALSE;
            if (!started) {
                app.ExitInstance();
            }
        }
        return started;
    }

    void ExpectNoMainWindow(const CWDruvoApp& app)
    {
        EXPECT_EQ(app.m_pMainWnd, nullptr);
        EXPECT_EQ(pConvertDlg, nullptr);
        EXPECT_EQ(pEngineThread, nullptr);
        EXPECT_FALSE(test::WindowShown(kMainTitle));
    }

    test::TempDir dir;
    // The start-up services keep their key and folders in the test's folder
    // and read the version from the built program, found on the search path.
    test::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    test::ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
    test::ScopedEnv path{"PATH", fs::path(KELVO_PROGRAM).parent_path().string() + ":" +
                                     (std::getenv("PATH") ? std::getenv("PATH") : "")};
    std::vector<ShownError> shown;
};

TEST_F(StartUpFailureTest, AnEngineThatCannotBeCreatedEndsStartUpWithTheErrorDialogAndNoWindow)
{
    engine::testing::SetEngineCreationFails(true);
    CWDruvoApp app;
    // The worker's error is shown while start-up waits for it, so no main
    // window may exist while the dialog is open.
    bool windowWhileShown = true;
    EXPECT_FALSE(RunFailingStartUp(app, [&] { windowWhileShown = pConvertDlg != nullptr; }));

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"Error allocating memory.");
    EXPECT_EQ(shown[0].callStack, "CWDruvoEngineThread::InitInstance\n");
    EXPECT_EQ(shown[0].lines, (std::vector<std::wstring>{L"Error allocating memory."}));
    EXPECT_FALSE(windowWhileShown);
    ExpectNoMainWindow(app);
}

TEST_F(StartUpFailureTest, AWorkerThreadThatCannotStartEndsStartUpWithTheErrorDialogAndNoWindow)
{
    CWDruvoApp app;
    kernel::testing::SetEventCreationFails(true);
    EXPECT_FALSE(RunFailingStartUp(app, [] { kernel::testing::SetEventCreationFails(false); }));
    kernel::testing::SetEventCreationFails(false);

    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, L"The conversion thread could not be started.");
    EXPECT_EQ(shown[0].callStack, "CWDruvoApp::InitInstance\n");
    ExpectNoMainWindow(app);
}

} // namespace
