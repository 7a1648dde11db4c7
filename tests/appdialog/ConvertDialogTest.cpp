// The main dialog on a virtual display with a real worker thread and
// engine: its lists and version text, Convert handing the five parameters
// and the start to the engine, the read-back when the dialog is shown, the
// input preview, and the keys the dialog must not act on. Message boxes and
// error reports are answered by a test responder.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "KelvoAppType.h"
#include "ModalResponder.h"
#include "SignalFiles.h"
#include "TestSupport.h"
#include "UiDispatcher.h"
#include "WDruvoConvertDlg.h"
#include "WDruvoEngineThread.h"
#include "WinApp.h"

namespace {

namespace fs = std::filesystem;
using test::SignalFileKind;

// One toolkit for the whole program.
ui::UiToolkit& Toolkit()
{
    static int argc = 1;
    static char name[] = "kelvo_tests_appdialog";
    static char* argv[] = {name, nullptr};
    static ui::UiToolkit toolkit(argc, argv);
    return toolkit;
}

std::wstring Text(ui::CDialog& dialog, int id)
{
    std::wstring text;
    dialog.GetDlgItemText(id, text);
    return text;
}

int Selection(ui::CDialog& dialog, int id)
{
    return static_cast<int>(dialog.SendDlgItemMessage(id, ui::CB_GETCURSEL));
}

std::vector<std::wstring> ListTexts(ui::CDialog& dialog, int id)
{
    std::vector<std::wstring> texts;
    const auto count = dialog.SendDlgItemMessage(id, ui::CB_GETCOUNT);
    for (ui::LRESULT i = 0; i < count; ++i) {
        std::wstring text(static_cast<std::size_t>(dialog.SendDlgItemMessage(id, ui::CB_GETLBTEXTLEN, i)) + 1, L'\0');
        dialog.SendDlgItemMessage(id, ui::CB_GETLBTEXT, i, reinterpret_cast<ui::LPARAM>(text.data()));
        text.resize(text.find(L'\0'));
        texts.push_back(text);
    }
    return texts;
}

class ConvertDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Toolkit().IsOpen()) << "no display";
        responder = std::make_unique<test::ModalResponder>();
        CKelvoAppType::version = L"1.2.0";

        engine = new CWDruvoEngineThread();
        engine->m_bAutoDelete = false;
        pEngineThread = engine;
        ASSERT_TRUE(StartWorkerThread());

        dialog = std::make_unique<CWDruvoConvertDlg>();
        pConvertDlg = dialog.get();
        ASSERT_TRUE(dialog->Create(L"ConvertDialog"));
        dialog->ShowWindow(ui::SW_SHOW);
    }

    void TearDown() override
    {
        if (engine != nullptr) {
            engine->PutMessage(MsgQuit, nullptr);
            ui::WaitServingUi(engine->GetThreadEndEvent(), kernel::INFINITE);
            delete engine;
        }
        pEngineThread = nullptr;
        if (dialog) {
            dialog->DestroyWindow();
        }
        dialog.reset();
        pConvertDlg = nullptr;
        responder.reset();
    }

    void Click(int id) { dialog->SendMessage(ui::WM_COMMAND, ui::MakeCommandParam(id, ui::BN_CLICKED)); }

    // Runs the user-interface thread's queued calls (the worker's boxes and
    // error reports) until `shown` of them have been answered.
    bool ServeUntilShown(std::size_t shown, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            ui::RunPendingUiCalls();
            if (responder->Boxes().size() + responder->Errors().size() >= shown) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Serves for a while so that anything further the worker shows is seen.
    void ServeFor(std::chrono::milliseconds time) { ServeUntilShown(1000, time); }

    std::wstring EngineText(std::int32_t param)
    {
        const wchar_t* value = nullptr;
        CWUIThread::GetParam(&value, param);
        return value != nullptr ? value : L"<null>";
    }
    std::int32_t EngineInt(std::int32_t param)
    {
        std::int32_t value = -1;
        CWUIThread::GetParam(&value, param);
        return value;
    }

    test::TempDir dir;
    std::unique_ptr<test::ModalResponder> responder;
    CWDruvoEngineThread* engine = nullptr;
    std::unique_ptr<CWDruvoConvertDlg> dialog;
};

TEST_F(ConvertDialogTest, ListsSelectionsVersionAndEmptyFieldsAtStart)
{
    EXPECT_EQ(ListTexts(*dialog, IDC_INPUT_TEXT_FORMAT),
              (std::vector<std::wstring>{L"ADRV9009 VSA", L"Agilent VSA", L"Time I Q", L"Time,I,Q"}));
    EXPECT_EQ(ListTexts(*dialog, IDC_OUTPUT_TEXT_FORMAT),
              (std::vector<std::wstring>{L"ADRV9009 VSA", L"Agilent VSA", L"ADI IQIQIQ...", L"ADI III...QQQ...", L"I Q",
                                         L"Time I Q", L"Time,I,Q"}));
    EXPECT_EQ(Selection(*dialog, IDC_INPUT_TEXT_FORMAT), 0);
    EXPECT_EQ(Selection(*dialog, IDC_OUTPUT_TEXT_FORMAT), 0);
    EXPECT_EQ(Text(*dialog, IDC_VERSION), L"v1.2.0");
    EXPECT_EQ(Text(*dialog, IDC_INPUT_FILE_NAME), L"");
    EXPECT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), L"");
    EXPECT_TRUE(dialog->IsWindowVisible());
}

TEST_F(ConvertDialogTest, ConvertHandsOverTheFiveParametersAndConvertsOnce)
{
    const auto signal = test::ToneSignal(2000, 1e6);
    test::WriteSignalFile(SignalFileKind::IQBin, dir / "in.iqbin", *signal);
    dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, test::Wide(dir / "in.iqbin").c_str());
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, test::Wide(dir / "out.csv").c_str());
    dialog->SendDlgItemMessage(IDC_INPUT_TEXT_FORMAT, ui::CB_SETCURSEL, 2);
    dialog->SendDlgItemMessage(IDC_OUTPUT_TEXT_FORMAT, ui::CB_SETCURSEL, 6);

    Click(IDC_CONVERT);
    ASSERT_TRUE(ServeUntilShown(1));
    ServeFor(std::chrono::milliseconds(300));

    for (const auto& e : responder->Errors()) {
        ADD_FAILURE() << kernel::WideToUtf8(e.message.value_or(L"")) << "\n" << e.callStack.value_or("");
    }
    const auto boxes = responder->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"File conversion was successful.");
    EXPECT_EQ(boxes[0].caption, L"Information");
    EXPECT_EQ(boxes[0].owner, dialog->GetSafeHwnd());

    EXPECT_EQ(EngineText(ParamInputFileName), test::Wide(dir / "in.iqbin"));
    EXPECT_EQ(EngineInt(ParamInputTextFormat), FileTypeTxtTimeIQ);
    EXPECT_EQ(EngineText(ParamOutputFileName), test::Wide(dir / "out.csv"));
    EXPECT_EQ(EngineInt(ParamOutputTextFormat), FileTypeCsvTimeIQ);
    const auto out = test::ReadSignalFile(SignalFileKind::TimeIQCsv, dir / "out.csv");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNumPoints(), 2000);
}

TEST_F(ConvertDialogTest, ConvertWithEmptyNamesGetsTheEnginesErrorReport)
{
    Click(IDC_CONVERT);
    ASSERT_TRUE(ServeUntilShown(1));
    ServeFor(std::chrono::milliseconds(200));
    const auto errors = responder->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(responder->Boxes().size(), 0u);
    ASSERT_TRUE(errors[0].callStack.has_value());
    EXPECT_TRUE(errors[0].callStack->ends_with("CWDruvoEngineThread::OnIdle\n")) << *errors[0].callStack;
    // The engine keeps no name for an empty one.
    for (const std::int32_t param : {ParamInputFileName, ParamOutputFileName}) {
        const std::wstring name = EngineText(param);
        EXPECT_TRUE(name.empty() || name == L"<null>") << kernel::WideToUtf8(name);
    }
}

TEST_F(ConvertDialogTest, NamesLongerThanTheLimitAreSentCut)
{
    const std::wstring input = L"/tmp/" + std::wstring(300, L'i') + L".iqbin";
    const std::wstring output = L"/tmp/" + std::wstring(400, L'o') + L".iqtxt";
    dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, input.c_str());
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, output.c_str());
    Click(IDC_CONVERT);
    ASSERT_TRUE(ServeUntilShown(1)); // the cut name names no file
    EXPECT_EQ(EngineText(ParamInputFileName), input.substr(0, 259));
    EXPECT_EQ(EngineText(ParamOutputFileName), output.substr(0, 259));
}

TEST_F(ConvertDialogTest, ShowingTheDialogReadsTheEnginesParametersBackAndPreviews)
{
    const auto signal = test::ToneSignal(2000, 1e6);
    test::WriteSignalFile(SignalFileKind::IQBin, dir / "in.iqbin", *signal);
    CWUIThread::SetParam(test::Wide(dir / "in.iqbin").c_str(), ParamInputFileName);
    CWUIThread::SetParam(FileTypeCsvTimeIQ, ParamInputTextFormat);
    CWUIThread::SetParam(test::Wide(dir / "out.wv").c_str(), ParamOutputFileName);
    CWUIThread::SetParam(FileTypeAdiDpgBlocked, ParamOutputTextFormat);

    dialog->ShowWindow(ui::SW_HIDE);
    dialog->ShowWindow(ui::SW_SHOW);
    EXPECT_EQ(Text(*dialog, IDC_INPUT_FILE_NAME), test::Wide(dir / "in.iqbin"));
    EXPECT_EQ(Selection(*dialog, IDC_INPUT_TEXT_FORMAT), 3);
    EXPECT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), test::Wide(dir / "out.wv"));
    EXPECT_EQ(Selection(*dialog, IDC_OUTPUT_TEXT_FORMAT), 3);
    EXPECT_EQ(Text(*dialog, IDC_SAMPLE_RATE) + L" " + Text(*dialog, IDC_SAMPLE_RATE_UNIT), L"1 Msps");
    EXPECT_EQ(Text(*dialog, IDC_TOTAL_TIME) + L" " + Text(*dialog, IDC_TOTAL_TIME_UNIT), L"2 msec");
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"2,000");

    // An input that cannot be previewed: zeros, and no error shown.
    test::WriteAll(dir / "bad.iqbin", "not a recording");
    CWUIThread::SetParam(test::Wide(dir / "bad.iqbin").c_str(), ParamInputFileName);
    dialog->ShowWindow(ui::SW_HIDE);
    dialog->ShowWindow(ui::SW_SHOW);
    ServeFor(std::chrono::milliseconds(100));
    EXPECT_EQ(responder->Errors().size(), 0u);
    EXPECT_EQ(Text(*dialog, IDC_SAMPLE_RATE) + L" " + Text(*dialog, IDC_SAMPLE_RATE_UNIT), L"0 sps");
    EXPECT_EQ(Text(*dialog, IDC_TOTAL_TIME) + L" " + Text(*dialog, IDC_TOTAL_TIME_UNIT), L"0 psec");
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"0");
}

TEST_F(ConvertDialogTest, APreviewErrorIsShownWithItsCallerWhenAsked)
{
    test::WriteAll(dir / "bad.iqbin", "not a recording");
    const std::wstring bad = test::Wide(dir / "bad.iqbin");
    dialog->SetInputFileParameters(bad.c_str(), true);
    const auto errors = responder->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].callStack->ends_with("CWDruvoConvertDlg::SetInputFileParameters\n"))
        << *errors[0].callStack;
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"0");

    // A null path changes nothing.
    dialog->SetDlgItemText(IDC_NUM_SAMPLES, L"7");
    dialog->SetInputFileParameters(nullptr, true);
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"7");
}

TEST_F(ConvertDialogTest, EscapeLeavesTheMainWindowOpen)
{
    Click(ui::IDCANCEL);
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_NE(dialog->GetSafeHwnd(), nullptr);
}

} // namespace
