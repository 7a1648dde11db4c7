#pragma once
// Stands in for the message box and the error dialog in tests: records what
// would have been shown and answers it. Presenters run on the user-interface
// thread (the test's main thread after ui::SetUiThread), so a box is answered
// while that thread runs queued calls: inside ui::WaitServingUi or
// ui::RunPendingUiCalls.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KelvoError.h"
#include "KelvoErrorReport.h"
#include "ModalSeam.h"
#include "Synchronization.h"
#include "UiDispatcher.h"

namespace test {

struct RecordedBox {
    ui::HWND owner;
    std::wstring text;
    std::wstring caption;
    unsigned flags;
};

struct RecordedError {
    std::optional<std::wstring> message;
    std::optional<std::string> callStack;
    ErrorCode code;
};

class ModalResponder {
public:
    ModalResponder() : shown(kernel::CreateEventW(false, false))
    {
        ui::SetMessageBoxPresenter([this](ui::HWND owner, std::wstring_view text, std::wstring_view caption,
                                          unsigned flags) {
            return Record([&] { boxes.push_back({owner, std::wstring(text), std::wstring(caption), flags}); });
        });
        SetErrorReportPresenter([this](std::unique_ptr<CKelvoError> copy) {
            Record([&] {
                RecordedError recorded{std::nullopt, std::nullopt, copy->GetErrorCode()};
                if (copy->GetMessage()) {
                    recorded.message = copy->GetMessage();
                }
                if (copy->GetCallStack()) {
                    recorded.callStack = copy->GetCallStack();
                }
                errors.push_back(std::move(recorded));
            });
        });
    }

    ~ModalResponder()
    {
        ui::SetMessageBoxPresenter({});
        SetErrorReportPresenter({});
        Release();
        kernel::CloseHandle(shown);
    }

    ModalResponder(const ModalResponder&) = delete;
    ModalResponder& operator=(const ModalResponder&) = delete;

    // The button every box answers with (IDOK unless set).
    void SetAnswer(int button)
    {
        std::lock_guard guard(lock);
        answer = button;
    }
    // Each box or dialog stays open this long before it is answered.
    void SetDelay(std::chrono::milliseconds wait)
    {
        std::lock_guard guard(lock);
        delay = wait;
    }
    // From now on each box or dialog stays open until Release is called (from
    // another thread than the one showing it).
    void Hold()
    {
        std::lock_guard guard(lock);
        held = true;
    }
    void Release()
    {
        {
            std::lock_guard guard(lock);
            held = false;
        }
        changed.notify_all();
    }

    // Waits until `count` boxes and dialogs in all have been shown (answered
    // or held); false when the time-out passes first.
    bool WaitForShown(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [&] { return boxes.size() + errors.size() >= count; });
    }

    // On the user-interface thread: runs queued calls (so the boxes and
    // dialogs of other threads are shown and answered) until `count` were
    // shown in all; false when the time-out passes first.
    bool ServeUntilShown(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            {
                std::lock_guard guard(lock);
                if (boxes.size() + errors.size() >= count) {
                    return true;
                }
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            ui::WaitServingUi(shown, static_cast<kernel::DWORD>(left.count()));
        }
    }

    std::vector<RecordedBox> Boxes() const
    {
        std::lock_guard guard(lock);
        return boxes;
    }
    std::vector<RecordedError> Errors() const
    {
        std::lock_guard guard(lock);
        return errors;
    }

private:
    // Records what is shown, keeps it open as asked and returns the answer.
    template <class Add>
    int Record(Add&& add)
    {
        std::unique_lock guard(lock);
        add();
        changed.notify_all();
        kernel::SetEvent(shown);
        if (const auto wait = delay; wait.count() > 0) {
            guard.unlock();
            std::this_thread::sleep_for(wait);
            guard.lock();
        }
        changed.wait(guard, [&] { return !held; });
        return answer;
    }

    // Signalled whenever a box or dialog is shown.
    kernel::HANDLE shown;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<RecordedBox> boxes;
    std::vector<RecordedError> errors;
    int answer = ui::IDOK;
    std::chrono::milliseconds delay{0};
    bool held = false;
};

// Counts the calls queued to the user-interface thread (the wake-up the
// window layer would get), so a test can see that the worker is waiting for
// a box before the test's own thread serves it.
class UiCallWatch {
public:
    UiCallWatch()
    {
        previous = ui::SetUiWakeUp([this] {
            {
                std::lock_guard guard(lock);
                ++queued;
            }
            changed.notify_all();
        });
    }
    // The wake-up it stood in for (the window layer's, when one is open) is back.
    ~UiCallWatch() { ui::SetUiWakeUp(std::move(previous)); }
    UiCallWatch(const UiCallWatch&) = delete;
    UiCallWatch& operator=(const UiCallWatch&) = delete;

    // Waits (without running them) until `count` calls were queued in all.
    bool WaitForQueued(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [&] { return queued >= count; });
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::size_t queued = 0;
    std::function<void()> previous;
};

} // namespace test
