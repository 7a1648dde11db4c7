#pragma once
// Helpers for tests that show the dialog layer's windows on the (virtual)
// display: one toolkit per test program, hooks that run once a dialog is on
// the screen, reading a list box, clicking a button, and running code on the
// user-interface thread from a driving thread while that thread sits in a
// modal loop. Keys and typing come from DesktopUser.h (xdotool).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include <wx/app.h>

#include "Dialog.h"
#include "DialogResources.h"
#include "Polling.h"
#include "UiDispatcher.h"
#include "UiTesting.h"
#include "WinApp.h"

namespace test {

// The window toolkit, opened once for the whole test program, with the
// program's dialog templates handed to the dialog layer.
inline ui::UiToolkit& Toolkit()
{
    static int argc = 1;
    static char name[] = "kelvo_gui_tests";
    static char* argv[] = {name, nullptr};
    static ui::UiToolkit toolkit(argc, argv);
    // The program's templates, as its start-up hands them over; once.
    static const bool templatesHandedOver = (ui::SetDialogTemplates(resources::DialogTemplates()), true);
    (void)templatesHandedOver;
    return toolkit;
}

// Runs `hook` each time a dialog of the layer appears, while it lives.
class DialogShownHook {
public:
    explicit DialogShownHook(std::function<void(ui::CDialog&)> hook) { ui::SetDialogShownHook(std::move(hook)); }
    ~DialogShownHook() { ui::SetDialogShownHook({}); }
    DialogShownHook(const DialogShownHook&) = delete;
    DialogShownHook& operator=(const DialogShownHook&) = delete;
};

class FileDialogShownHook {
public:
    explicit FileDialogShownHook(std::function<void(ui::CFileDialog&)> hook)
    {
        ui::SetFileDialogShownHook(std::move(hook));
    }
    ~FileDialogShownHook() { ui::SetFileDialogShownHook({}); }
    FileDialogShownHook(const FileDialogShownHook&) = delete;
    FileDialogShownHook& operator=(const FileDialogShownHook&) = delete;
};

// The lines of a list box, in order.
inline std::vector<std::wstring> ListBoxLines(ui::CDialog& dialog, int id)
{
    std::vector<std::wstring> lines;
    const ui::LRESULT count = dialog.SendDlgItemMessage(id, ui::LB_GETCOUNT);
    for (ui::LRESULT i = 0; i < count; ++i) {
        const auto index = static_cast<ui::WPARAM>(i);
        std::wstring line(static_cast<std::size_t>(dialog.SendDlgItemMessage(id, ui::LB_GETTEXTLEN, index)) + 1, L'\0');
        const ui::LRESULT length =
            dialog.SendDlgItemMessage(id, ui::LB_GETTEXT, index, reinterpret_cast<ui::LPARAM>(line.data()));
        line.resize(static_cast<std::size_t>(length));
        lines.push_back(line);
    }
    return lines;
}

// Clicks a push button as the user does: BN_CLICKED through the message map.
inline void Click(ui::CDialog& dialog, int id)
{
    dialog.SendMessage(ui::WM_COMMAND, ui::MakeCommandParam(id, ui::BN_CLICKED));
}

// Runs `call` on the user-interface thread (from a driving thread) and
// returns its result.
template <class Call>
auto OnUi(Call&& call)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Call>>) {
        ui::RunOnUiThread(std::forward<Call>(call));
    } else {
        std::invoke_result_t<Call> result{};
        ui::RunOnUiThread([&] { result = call(); });
        return result;
    }
}

// Runs the toolkit's events on the user-interface thread until `done`
// holds; false on time-out.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Makes a folder the process's current directory while it lives.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::filesystem::path& folder) : previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~CurrentDirectory()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::filesystem::path previous;
};

// A thread that drives a modal dialog while the test's thread runs it. It is
// joined when destroyed; the test's thread keeps running queued calls while
// it waits, so a driver still asking for the user-interface thread finishes.
class Driver {
public:
    Driver() = default;
    ~Driver() { Join(); }
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Starts `steps` unless already started (hooks may run more than once).
    void Start(std::function<void()> steps)
    {
        if (thread.joinable()) {
            return;
        }
        finished = false;
        thread = std::thread([this, steps = std::move(steps)] {
            steps();
            finished = true;
        });
    }
    void Join()
    {
        if (thread.joinable()) {
            PumpUntil([this] { return finished.load(); }, std::chrono::seconds(60));
            thread.join();
        }
    }

private:
    std::thread thread;
    std::atomic<bool> finished{false};
};

} // namespace test
