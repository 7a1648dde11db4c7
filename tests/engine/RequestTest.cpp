/*
 * Tests requests from the calling thread to the engine on its worker thread through
 * CWUIThread::GetParam and SetParam. Values set are read back in order, and errors raised on the
 * worker reach the caller with their message and call stack. Failures to create an event or the
 * engine are reported, and the worker's idle loop copes with bad queue messages and quit requests.
 * WorkerRun starts the worker for a test, and its started flag tells whether that worked. The
 * responder's Errors() and Boxes() are checked where nothing, or a known number of errors, should
 * have been reported.
 */
#include <gtest/gtest.h>

#include <string>

#include "EngineTestSupport.h"
#include "EngineTesting.h"
#include "KernelTesting.h"
#include "WGetSetData.h"

namespace {

using test::WorkerRun;

TEST(Requests, SetThenGetAnsweredInOrder)
{
    test::ModalResponder responder;
    WorkerRun<> run;
    ASSERT_TRUE(run.started);

    // Seeded with a non-null pointer so the check below shows that GetParam actually wrote nullptr
    // rather than leaving the value alone.
    const wchar_t* name = reinterpret_cast<const wchar_t*>(1);
    CWUIThread::GetParam(&name, ParamInputFileName);
    EXPECT_EQ(name, nullptr); // nothing set yet

    std::wstring input = L"/data/input.iqbin";
    CWUIThread::SetParam(input.c_str(), ParamInputFileName);
    input[1] = L'X'; // the engine keeps its own copy
    CWUIThread::SetParam(L"/data/output.iqtxt", ParamOutputFileName);
    CWUIThread::SetParam(FileTypeTxtIQ, ParamInputTextFormat);
    CWUIThread::SetParam(12, ParamOutputTextFormat); // stored without a check

    // Read after input[1] was changed: the stored name still has its original text, so SetParam
    // did not keep the caller's buffer.
    CWUIThread::GetParam(&name, ParamInputFileName);
    EXPECT_STREQ(name, L"/data/input.iqbin");
    CWUIThread::GetParam(&name, ParamOutputFileName);
    EXPECT_STREQ(name, L"/data/output.iqtxt");
    std::int32_t format = 0;
    CWUIThread::GetParam(&format, ParamInputTextFormat);
    EXPECT_EQ(format, FileTypeTxtIQ);
    CWUIThread::GetParam(&format, ParamOutputTextFormat);
    EXPECT_EQ(format, 12);

    // An empty name stores none.
    CWUIThread::SetParam(L"", ParamInputFileName);
    CWUIThread::GetParam(&name, ParamInputFileName);
    EXPECT_EQ(name, nullptr);

    // The handle is only stored and compared, never used as a window.
    auto* window = reinterpret_cast<ui::HWND>(0x5678);
    // The handle is set without a parameter id. A get of ParamOwnerWindow fails as an unknown type
    // (see the next test), so the value is checked on the engine itself once Quit has returned.
    CWUIThread::SetParam(window);
    ASSERT_TRUE(run.Quit());
    EXPECT_EQ(run.thread->engine->ownerWindow, window);
    EXPECT_TRUE(responder.Errors().empty());
}

TEST(Requests, WorkerErrorsAreRethrownAsCopiesOnTheRequestingThread)
{
    test::ModalResponder responder;
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    // A known name is set first, so the end of the test can show that none of the failing requests
    // changed it.
    CWUIThread::SetParam(L"/data/kept.iqbin", ParamInputFileName);
    // Count of open events before the failures; each failed request must still close the event it
    // made, or the count at the end would be higher.
    const std::size_t events = kernel::testing::OpenEventCount();

    // stack holds one method name per line, innermost first, ending at the CWUIThread entry on the
    // requesting thread.
    struct Case {
        const char* what;
        void (*request)();
        const char* message;
        const char* stack;
    };
    // Errors raised inside the engine list the engine's methods above the CWUIThread entry. The
    // two type mismatches are found in CWUIThread::GetParam itself, so their stacks hold only that
    // name.
    const Case cases[] = {
        {"get of the owner window", [] { std::int32_t v = 0; CWUIThread::GetParam(&v, ParamOwnerWindow); },
         "Unknown parameter type.", "CWDruvoEngine::GetParam\nCWUIThread::GetParam\n"},
        {"get of id 5", [] { const wchar_t* v = nullptr; CWUIThread::GetParam(&v, 5); },
         "Unknown parameter type.", "CWDruvoEngine::GetParam\nCWUIThread::GetParam\n"},
        {"set of id 5", [] { CWUIThread::SetParam(1, 5); }, "Unknown parameter type.",
         "CWDruvoEngine::SetParam\nCWUIThread::SetParam\n"},
        {"null input name", [] { CWUIThread::SetParam(nullptr, ParamInputFileName); },
         "Attempt to set file name to a Null string.",
         "CWDruvoEngine::SetInputFileName\nCWDruvoEngine::SetParam\nCWUIThread::SetParam\n"},
        {"null output name", [] { CWUIThread::SetParam(nullptr, ParamOutputFileName); },
         "Attempt to set file name to a Null string.",
         "CWDruvoEngine::SetOutputFileName\nCWDruvoEngine::SetParam\nCWUIThread::SetParam\n"},
        {"integer get of a name", [] { std::int32_t v = 0; CWUIThread::GetParam(&v, ParamInputFileName); },
         "Returned data type was not integer, which was expected.", "CWUIThread::GetParam\n"},
        {"text get of a format", [] { const wchar_t* v = nullptr; CWUIThread::GetParam(&v, ParamInputTextFormat); },
         "Returned data type was not wide character, which was expected.", "CWUIThread::GetParam\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ExpectError(c.request, c.message, c.stack);
    }

    // The failed requests changed nothing, and left no request event behind.
    const wchar_t* name = nullptr;
    CWUIThread::GetParam(&name, ParamInputFileName);
    EXPECT_STREQ(name, L"/data/kept.iqbin");
    EXPECT_EQ(kernel::testing::OpenEventCount(), events);
    EXPECT_TRUE(responder.Errors().empty());
}

// The value starts at 77 so any write by a failed get would show. The owner-window get fails as an
// unknown type, and the output-name get fails as a type mismatch; neither may touch it.
TEST(Requests, FailedGetLeavesTheOutputUnchanged)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    std::int32_t value = 77;
    EXPECT_NE(test::CatchError([&] { CWUIThread::GetParam(&value, ParamOwnerWindow); }), nullptr);
    EXPECT_NE(test::CatchError([&] { CWUIThread::GetParam(&value, ParamOutputFileName); }), nullptr);
    EXPECT_EQ(value, 77);
}

TEST(Requests, RequestWithoutEventIsNotQueued)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    // With event creation failing, SetParam throws ErrorAllocatingMemory from CWUIThread::SetParam
    // itself. The get afterwards finds the input format still at its starting value 0, so nothing
    // reached the engine.
    kernel::testing::SetEventCreationFails(true);
    auto e = test::CatchError([] { CWUIThread::SetParam(3, ParamInputTextFormat); });
    // Restored before any ASSERT, so an early return cannot leave event creation failing for later
    // tests.
    kernel::testing::SetEventCreationFails(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetErrorCode(), ErrorAllocatingMemory);
    EXPECT_EQ(test::Message(*e), "Error allocating memory.");
    EXPECT_EQ(test::Stack(*e), "CWUIThread::SetParam\n");
    std::int32_t format = -1;
    CWUIThread::GetParam(&format, ParamInputTextFormat);
    EXPECT_EQ(format, 0);
}

TEST(Requests, FailedWaitAttachesAnError)
{
    // The request is used with no thread at all. Its done event is closed and replaced by an
    // invalid handle so that the wait inside WaitForDone fails; the error is stored on the request
    // rather than thrown. SetError then replaces it, and GetError returns the new one.
    CWGetSetData request;
    kernel::CloseHandle(request.doneEvent);
    request.doneEvent = kernel::INVALID_HANDLE_VALUE;
    request.WaitForDone();
    ASSERT_NE(request.GetError(), nullptr);
    EXPECT_EQ(test::Message(*request.GetError()), "Error while waiting for a Get or Set operation to complete.");
    EXPECT_EQ(test::Stack(*request.GetError()), "CWGetSetData::WaitForDone\n");
    request.SetError(new CKelvoError("replaced"));
    EXPECT_EQ(test::Message(*request.GetError()), "replaced");
}

TEST(Requests, NullRequestIsThrownNotAttached)
{
    CWDruvoEngine engine;
    // Called directly on an engine, a null request throws from SetParam or GetParam itself, with
    // only that method on the stack.
    test::ExpectError([&] { engine.SetParam(nullptr); }, "Null pointer to input data.", "CWDruvoEngine::SetParam\n");
    test::ExpectError([&] { engine.GetParam(nullptr); }, "Null pointer to input data.", "CWDruvoEngine::GetParam\n");
}

TEST(Requests, NoWorkerThreadIsAnErrorNotACrash)
{
    // With no worker thread set up, SetParam reports the null-pointer error from
    // CWUIThread::SetParam instead of using a null thread, and StartWorkerThread returns false.
    ASSERT_EQ(pEngineThread, nullptr);
    test::ExpectError([] { CWUIThread::SetParam(1, ParamInputTextFormat); }, "Null pointer to input data.",
                      "CWUIThread::SetParam\n");
    EXPECT_FALSE(StartWorkerThread());
}

TEST(WorkerThread, StartFailsSilentlyWithoutQueueEvent)
{
    ui::SetUiThread();
    test::ModalResponder responder;
    CWDruvoEngineThread thread;
    pEngineThread = &thread;
    // Event creation fails during the start. StartWorkerThread returns false, the thread is not
    // running, and nothing is shown or reported.
    kernel::testing::SetEventCreationFails(true);
    const bool started = StartWorkerThread();
    kernel::testing::SetEventCreationFails(false);
    // Cleared before the checks, so pEngineThread never points at the local thread once the
    // function returns.
    pEngineThread = nullptr;
    EXPECT_FALSE(started);
    EXPECT_FALSE(thread.IsThreadRunning());
    EXPECT_TRUE(responder.Boxes().empty());
    EXPECT_TRUE(responder.Errors().empty());
}

TEST(WorkerThread, EngineThatCannotBeCreatedIsReportedAndEndsTheThread)
{
    test::ModalResponder responder;
    // Engine creation fails inside InitInstance on the worker. Exactly one error, with that
    // method's stack, is reported, and the thread ends by itself with no engine.
    engine::testing::SetEngineCreationFails(true);
    WorkerRun<> run;
    const bool ended = run.WaitForEnd();
    engine::testing::SetEngineCreationFails(false);
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(run.thread->InitInstanceSucceeded());
    EXPECT_EQ(run.thread->engine, nullptr);
    const auto errors = responder.Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, std::wstring(L"Error allocating memory."));
    EXPECT_EQ(errors[0].callStack, std::string("CWDruvoEngineThread::InitInstance\n"));
    run.started = false; // nothing left to quit
}

TEST(WorkerThread, BadQueueMessagesAreReportedAndTheThreadGoesOn)
{
    test::ModalResponder responder;
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    struct Case {
        std::int32_t id;
        const char* stack;
        const wchar_t* message;
    };
    // Ids 4 and 0 are not handled at all and are reported from OnIdle. Get and set messages with a
    // null request are caught in their own handlers, which appear above OnIdle on the stack.
    const Case cases[] = {
        {4, "CWDruvoEngineThread::OnIdle\n", L"Unhandled message in thread queue."},
        {0, "CWDruvoEngineThread::OnIdle\n", L"Unhandled message in thread queue."},
        {MsgGetParam, "CWDruvoEngineThread::OnMsgGetParam\nCWDruvoEngineThread::OnIdle\n",
         L"Null pointer to GetSet object."},
        {MsgSetParam, "CWDruvoEngineThread::OnMsgSetParam\nCWDruvoEngineThread::OnIdle\n",
         L"Null pointer to GetSet object."},
    };
    // Number of error reports expected so far; each bad message must add exactly one before the
    // next is sent.
    std::size_t shown = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        run.thread->PutMessage(c.id, nullptr);
        ASSERT_TRUE(responder.ServeUntilShown(++shown));
        const auto errors = responder.Errors();
        ASSERT_EQ(errors.size(), shown);
        EXPECT_EQ(errors.back().message, std::wstring(c.message));
        EXPECT_EQ(errors.back().callStack, std::string(c.stack));
    }
    // MsgSessionStop is taken and ignored; the thread still answers.
    run.thread->PutMessage(MsgSessionStop, nullptr);
    // A get still being answered after every bad message and MsgSessionStop shows the worker kept
    // running. The error count unchanged since the loop shows MsgSessionStop raised no report.
    std::int32_t format = -1;
    CWUIThread::GetParam(&format, ParamInputTextFormat);
    EXPECT_EQ(format, 0);
    EXPECT_EQ(responder.Errors().size(), shown);
    EXPECT_TRUE(responder.Boxes().empty());
}

TEST(WorkerThread, QuitPostedToTheThreadEndsTheIdleLoop)
{
    WorkerRun<> run;
    ASSERT_TRUE(run.started);
    std::int32_t format = 0;
    CWUIThread::GetParam(&format, ParamInputTextFormat); // the loop is running
    // WM_QUIT is posted by thread id through the kernel, not with PutMessage, and must still end
    // the idle loop.
    ASSERT_TRUE(kernel::PostThreadMessageW(run.thread->m_nThreadID, kernel::WM_QUIT, 0, 0));
    EXPECT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.thread->IsThreadRunning());
    // Posting again fails once the thread has ended, as no thread with that id receives messages
    // any more.
    EXPECT_FALSE(kernel::PostThreadMessageW(run.thread->m_nThreadID, kernel::WM_QUIT, 0, 0));
    run.started = false;
}

TEST(WorkerThread, DeletingARunningThreadEndsItFirst)
{
    ui::SetUiThread();
    auto thread = std::make_unique<CWDruvoEngineThread>();
    pEngineThread = thread.get();
    ASSERT_TRUE(StartWorkerThread());
    // A request is answered first, so the worker is known to be running its loop when the
    // destructor is reached.
    CWUIThread::SetParam(L"/data/a.iqbin", ParamInputFileName);
    thread.reset(); // no quit was sent: the destructor ends the thread before it goes
    pEngineThread = nullptr;
}

TEST(WorkerThread, BaseThreadDropsMessagesAndQuits)
{
    ui::SetUiThread();
    CWUIThread thread;
    // Auto delete is turned off because the thread object lives on this stack frame.
    thread.m_bAutoDelete = false;
    thread.Initialize();
    ASSERT_TRUE(thread.CreateThread());
    thread.PutMessage(MsgSessionStart, nullptr);
    thread.PutMessage(MsgQuit, nullptr);
    // The base thread ends on MsgQuit within the 20000 timeout. It leaves MsgSessionStart
    // unhandled and nothing queued, so count is 0.
    EXPECT_EQ(ui::WaitServingUi(thread.GetThreadEndEvent(), 20000), kernel::WAIT_OBJECT_0);
    EXPECT_EQ(thread.count, 0);
    EXPECT_TRUE(thread.announced);
}

} // namespace
