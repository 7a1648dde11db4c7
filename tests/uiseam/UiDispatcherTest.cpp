/*
 * Tests how worker threads run code on the user-interface thread: RunOnUiThread leaves its caller
 * waiting until the user-interface thread runs the call inside WaitServingUi or RunPendingUiCalls,
 * while a call made on that thread itself runs at once. The fixture makes the test's own thread
 * the user-interface thread and gives each test a manual-reset done event that workers set when
 * they finish, so the main thread serves calls until then. Other tests cover exceptions crossing
 * threads, nested waits, the wake-up hook seen by UiCallWatch, message boxes answered by
 * ModalResponder, and stopping and resuming the serving with EndUiCalls and ResumeUiCalls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "KelvoError.h"
#include "ModalResponder.h"
#include "ModalSeam.h"
#include "Synchronization.h"
#include "TestSupport.h"
#include "UiDispatcher.h"

namespace {

class UiDispatcherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // From here on IsUiThread is true only on the thread running the test, and only waits on
        // it serve queued calls.
        ui::SetUiThread();
        // Manual-reset, so done stays signalled once set and a second wait on it still returns
        // WAIT_OBJECT_0.
        done = kernel::CreateEventW(true, false);
        ASSERT_NE(done, kernel::INVALID_HANDLE_VALUE);
    }
    void TearDown() override { kernel::CloseHandle(done); }

    kernel::HANDLE done = kernel::INVALID_HANDLE_VALUE;
};

TEST_F(UiDispatcherTest, WorkerCallsRunInOrderOnTheUiThreadWhileItWaits)
{
    std::vector<int> order;
    std::vector<bool> onUiThread;
    // Each call returns only after it has run, so the three run in the worker's order; the vectors
    // are written only on the user-interface thread while the worker waits.
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            ui::RunOnUiThread([&, i] {
                order.push_back(i);
                onUiThread.push_back(ui::IsUiThread());
            });
        }
        kernel::SetEvent(done);
    });
    // Without serving, the worker's first call would never finish and this
    // wait would never end.
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(onUiThread, (std::vector<bool>{true, true, true}));
}

TEST_F(UiDispatcherTest, CallOnTheUiThreadRunsDirectly)
{
    bool ran = false;
    // Nothing in this test serves queued calls, so ran can only become true if the call ran
    // directly on this thread.
    ui::RunOnUiThread([&] { ran = ui::IsUiThread(); });
    EXPECT_TRUE(ran);
}

TEST_F(UiDispatcherTest, ExceptionsOfTheCallReachTheCallingThread)
{
    CKelvoError* thrown = nullptr;
    test::ErrorPtr caught;
    bool standardCaught = false;
    // The pointer is kept so the caught error can be compared by address: the worker must receive
    // the very object thrown on the user-interface thread. The second call checks that a standard
    // exception also reaches the caller with its type.
    std::thread worker([&] {
        caught = test::CatchError([&] {
            ui::RunOnUiThread([&] {
                thrown = new CKelvoError("raised on the user-interface thread");
                throw thrown;
            });
        });
        try {
            ui::RunOnUiThread([] { throw std::runtime_error("standard"); });
        } catch (const std::runtime_error&) {
            standardCaught = true;
        }
        kernel::SetEvent(done);
    });
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(caught.get(), thrown);
    EXPECT_EQ(test::Message(*caught), "raised on the user-interface thread");
    EXPECT_TRUE(standardCaught);
}

TEST_F(UiDispatcherTest, LimitedWaitTimesOutWhileStillServingCalls)
{
    std::atomic<bool> served{false};
    std::thread worker([&] { ui::RunOnUiThread([&] { served = true; }); });
    // done is never set here, so the wait ends with WAIT_TIMEOUT, yet the worker's call is run
    // during it; join then returns because the call finished.
    EXPECT_EQ(ui::WaitServingUi(done, 300), kernel::WAIT_TIMEOUT);
    worker.join();
    EXPECT_TRUE(served);
}

TEST_F(UiDispatcherTest, WaitOnOtherThreadsIsPlainWait)
{
    // On any other thread WaitServingUi acts as a plain wait: the short one times out, and after
    // the thread sets done itself the endless one returns.
    std::thread worker([&] {
        EXPECT_FALSE(ui::IsUiThread());
        EXPECT_EQ(ui::WaitServingUi(done, 10), kernel::WAIT_TIMEOUT);
        kernel::SetEvent(done);
        EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    });
    worker.join();
}

TEST_F(UiDispatcherTest, CallThatWaitsItselfKeepsServingLaterCalls)
{
    // The first call waits for a helper thread that queues a second call:
    // the nested wait must run it.
    kernel::HANDLE secondDone = kernel::CreateEventW(true, false);
    std::vector<int> order;
    std::thread helper;
    std::thread worker([&] {
        // This call runs on the user-interface thread inside the outer wait; the helper's call can
        // only be run by the nested wait below, so 2 falls between 1 and 3. The helper is joined
        // after the worker because it is started inside this call.
        ui::RunOnUiThread([&] {
            order.push_back(1);
            helper = std::thread([&] {
                ui::RunOnUiThread([&] { order.push_back(2); });
                kernel::SetEvent(secondDone);
            });
            EXPECT_EQ(ui::WaitServingUi(secondDone, kernel::INFINITE), kernel::WAIT_OBJECT_0);
            order.push_back(3);
        });
        kernel::SetEvent(done);
    });
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    helper.join();
    kernel::CloseHandle(secondDone);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(UiDispatcherTest, WakeUpIsCalledForEveryQueuedCall)
{
    test::UiCallWatch watch;
    std::thread worker([&] {
        ui::RunOnUiThread([] {});
        ui::RunOnUiThread([] {});
        kernel::SetEvent(done);
    });
    // The first call is seen queued and run at once by RunPendingUiCalls; the second is served by
    // the wait below, and the watch must count both, so the last check needs no waiting.
    ASSERT_TRUE(watch.WaitForQueued(1));
    ui::RunPendingUiCalls();
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    EXPECT_TRUE(watch.WaitForQueued(2, std::chrono::milliseconds(0)));
}

TEST_F(UiDispatcherTest, MessageBoxOfAWorkerIsAnsweredByTheResponder)
{
    test::ModalResponder responder;
    responder.SetAnswer(7);
    // Never dereferenced in this test; only compared to see that the responder gets the same owner
    // value.
    auto* owner = reinterpret_cast<ui::HWND>(0x1234);
    int answer = 0;
    std::thread worker([&] {
        answer = ui::MessageBoxW(owner, L"Text", L"Caption", ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST);
        kernel::SetEvent(done);
    });
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    EXPECT_EQ(answer, 7);
    // Exactly one box must reach the responder, with the owner, texts and flags the worker passed.
    const auto boxes = responder.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, L"Text");
    EXPECT_EQ(boxes[0].caption, L"Caption");
    EXPECT_EQ(boxes[0].flags, 0x40040u);
}

TEST_F(UiDispatcherTest, HeldBoxKeepsItsCallerWaitingUntilReleased)
{
    test::ModalResponder responder;
    // The responder keeps the box open until Release; the user thread waits for it to be shown,
    // waits 30 more and checks that MessageBoxW has not yet returned.
    responder.Hold();
    std::atomic<bool> answered{false};
    std::thread worker([&] {
        ui::MessageBoxW(nullptr, L"held", L"Caption", ui::MB_OK);
        answered = true;
        kernel::SetEvent(done);
    });
    std::thread user([&] {
        ASSERT_TRUE(responder.WaitForShown(1));
        kernel::Sleep(30);
        EXPECT_FALSE(answered);
        responder.Release();
    });
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    user.join();
    EXPECT_TRUE(answered);
}

TEST_F(UiDispatcherTest, AfterTheEndCallsOfOtherThreadsReturnUnrunAndTheUiThreadsOwnStillRun)
{
    test::ModalResponder responder;
    test::UiCallWatch watch;
    std::atomic<int> ran{0};
    int answer = 0;
    std::thread worker([&] {
        // Queued before the end: its caller is left waiting until then.
        ui::RunOnUiThread([&] { ++ran; });
        // Queued after it: a box and an error report that nobody may see.
        answer = ui::MessageBoxW(nullptr, L"late", L"Information", ui::MB_OK);
        CKelvoError::Report(new CKelvoError("late error"));
        kernel::SetEvent(done);
    });
    // The end is declared only once the worker's first call is queued, so that call is the one
    // left waiting before the end.
    ASSERT_TRUE(watch.WaitForQueued(1));
    // From here queued calls and later ones of other threads return unrun: the box answers IDOK
    // without being shown and the error report reaches no one; a call made on this thread still
    // runs directly.
    ui::EndUiCalls();
    bool ownCallRan = false;
    ui::RunOnUiThread([&] { ownCallRan = true; });
    // Not served, yet the worker goes on to its end.
    const bool returned = kernel::WaitForSingleObject(done, 20000) == kernel::WAIT_OBJECT_0;

    // Served again from here on (also whatever a fault above left queued,
    // so that the worker ends either way).
    ui::ResumeUiCalls();
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    worker.join();
    EXPECT_TRUE(returned) << "the worker waited for a call after the end";
    EXPECT_EQ(ran.load(), 0);
    EXPECT_EQ(answer, ui::IDOK);
    EXPECT_TRUE(responder.Boxes().empty());
    EXPECT_TRUE(responder.Errors().empty());
    EXPECT_TRUE(ownCallRan);

    // done is still set from the first part, so it is reset before another worker reuses it; that
    // worker's call now runs, which takes ran to 1.
    kernel::ResetEvent(done);
    std::thread later([&] {
        ui::RunOnUiThread([&] { ++ran; });
        kernel::SetEvent(done);
    });
    EXPECT_EQ(ui::WaitServingUi(done, kernel::INFINITE), kernel::WAIT_OBJECT_0);
    later.join();
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(UiDispatcherTest, MessageBoxWithoutPresenterAnswersOk)
{
    // No responder is alive and nothing serves calls, yet the box returns IDOK on this thread.
    EXPECT_EQ(ui::MessageBoxW(nullptr, L"to standard error", L"Caption", ui::MB_OK), ui::IDOK);
}

} // namespace
