// The main dialog on a virtual display with a real worker thread and
// engine: its lists and version text, Convert handing the five parameters
// and the start to the engine, the read-back when the dialog is shown, the
// input preview, both Browse buttons with the desktop's real file dialogs,
// and the keys the dialog must not act on. Message boxes and error reports
// are answered by a test responder.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/filedlg.h>

#include "DesktopUser.h"
#include "GtkCalls.h"
#include "GuiTestSupport.h"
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

// Closes the message the file dialog shows over itself for a location that
// does not exist, if it shows one; the dialog waits for it before anything
// else.
void DismissFileDialogError()
{
    if (const auto error = test::WaitForWindow("^Error$", 1)) {
        test::PressKeys(*error, "Return");
        test::WaitForWindowGone("^Error$", std::chrono::seconds(5));
    }
}

class ConvertDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::Toolkit().IsOpen()) << "no display";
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

    void Click(int id) { test::Click(*dialog, id); }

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

    // Presses a Browse button and, once its file dialog is on the screen,
    // lets `answer` use it from another thread as the user would; the answer
    // must end the file dialog.
    void Browse(int button, const std::function<void(ui::CFileDialog&, unsigned long window)>& answer)
    {
        const std::string title = button == IDC_INPUT_BROWSE ? "^Open$" : "^Save As$";
        test::Driver driver;
        test::FileDialogShownHook hook([&](ui::CFileDialog& open) {
            driver.Start([&] {
                const auto window = test::WaitForWindow(title, 20);
                if (!window) {
                    ADD_FAILURE() << "no file dialog titled " << title;
                    test::OnUi([&] { static_cast<wxDialog*>(open.GetWxWindow())->EndModal(wxID_CANCEL); });
                    return;
                }
                answer(open, *window);
                // A dialog the answer did not close would keep Click from
                // returning: it fails the test and is cancelled instead.
                if (!test::WaitForWindowGone(title, std::chrono::seconds(30))) {
                    ADD_FAILURE() << "the file dialog titled " << title << " stayed open";
                    DismissFileDialogError();
                    test::OnUi([&] { static_cast<wxDialog*>(open.GetWxWindow())->EndModal(wxID_CANCEL); });
                }
            });
        });
        Click(button);
        driver.Join();
    }

    // Gives every field a text of its own, so that a field that something
    // writes is seen.
    void MarkFields()
    {
        for (const int id : kMarkedFields) {
            dialog->SetDlgItemText(id, (L"mark " + std::to_wstring(id)).c_str());
        }
    }
    std::vector<std::wstring> FieldTexts()
    {
        std::vector<std::wstring> texts;
        for (const int id : kMarkedFields) {
            texts.push_back(Text(*dialog, id));
        }
        return texts;
    }
    static constexpr int kMarkedFields[] = {IDC_INPUT_FILE_NAME,  IDC_SAMPLE_RATE,      IDC_SAMPLE_RATE_UNIT,
                                            IDC_TOTAL_TIME,       IDC_TOTAL_TIME_UNIT,  IDC_NUM_SAMPLES,
                                            IDC_OUTPUT_FILE_NAME};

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

struct NameLimitCase {
    std::wstring input;
    std::wstring output;
    const wchar_t* refusal; // the error shown instead of a conversion; null when the names are sent
};

TEST_F(ConvertDialogTest, NamesUpToTheFileSystemsLimitAreSentWholeAndLongerOnesAreRefused)
{
    // The limit counts bytes of UTF-8: 4,095 of them at most. "\u00e4" takes two.
    const std::wstring fits = L"/" + std::wstring(4088, L'i') + L".iqbin";          // 4,095 bytes
    const std::wstring fitsWide = L"/" + std::wstring(2044, L'\u00e4') + L".iqtxt";   // 4,095 bytes
    const std::wstring overInBytes = L"/" + std::wstring(2045, L'\u00e4') + L".iqtxt"; // 4,097 bytes, 2,052 characters
    const std::wstring oneOver = L"/" + std::wstring(4089, L'o') + L".iqtxt";       // 4,096 bytes
    const NameLimitCase cases[] = {
        {L"/tmp/" + std::wstring(300, L'i') + L".iqbin", L"/tmp/" + std::wstring(400, L'o') + L".iqtxt", nullptr},
        {fits, fitsWide, nullptr},
        {oneOver, fitsWide, L"The input file name is too long."},
        {fits, overInBytes, L"The output file name is too long."},
        {overInBytes, oneOver, L"The input file name is too long."},
    };
    for (const NameLimitCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.input.size()) + " / " + std::to_string(c.output.size()) + " characters");
        CWUIThread::SetParam(L"/before/in.iqbin", ParamInputFileName);
        CWUIThread::SetParam(L"/before/out.iqtxt", ParamOutputFileName);
        dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, c.input.c_str());
        dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, c.output.c_str());
        const std::size_t errorsBefore = responder->Errors().size();
        Click(IDC_CONVERT);
        // Either the refusal or the engine's error about a file that does not exist.
        ASSERT_TRUE(ServeUntilShown(errorsBefore + 1));
        const auto error = responder->Errors().back();
        ASSERT_TRUE(error.message.has_value() && error.callStack.has_value());
        if (c.refusal != nullptr) {
            EXPECT_EQ(*error.message, c.refusal);
            EXPECT_EQ(*error.callStack, "CWDruvoConvertDlg::OnConvertButton\n");
            // Nothing reached the engine.
            EXPECT_EQ(EngineText(ParamInputFileName), L"/before/in.iqbin");
            EXPECT_EQ(EngineText(ParamOutputFileName), L"/before/out.iqtxt");
        } else {
            EXPECT_TRUE(error.callStack->ends_with("CWDruvoEngineThread::OnIdle\n")) << *error.callStack;
            // Compared whole; a failure names the lengths, not the texts.
            const std::wstring sentInput = EngineText(ParamInputFileName);
            const std::wstring sentOutput = EngineText(ParamOutputFileName);
            EXPECT_TRUE(sentInput == c.input) << "input of " << sentInput.size() << " characters arrived";
            EXPECT_TRUE(sentOutput == c.output) << "output of " << sentOutput.size() << " characters arrived";
        }
    }
    EXPECT_EQ(responder->Boxes().size(), 0u);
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

// Names a file in the open dialog as a user does: the location typed, then
// Enter. Under load xdotool now and then drops a character it types outside ASCII, and
// the dialog then stays open on a location that does not exist: the
// location is typed again, over the old text, as a user would.
void OpenByTypedLocation(unsigned long window, const fs::path& file)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        test::PressKeys(window, "ctrl+l ctrl+a");
        test::TypeText(window, file.string());
        test::PressKeys(window, "Return");
        if (test::WaitForWindowGone("^Open$", std::chrono::seconds(5))) {
            return;
        }
        DismissFileDialogError();
    }
}

TEST_F(ConvertDialogTest, InputBrowsePutsTheChosenPathInItsFieldAndPreviewsTheFileShowingErrors)
{
    const auto signal = test::ToneSignal(3000, 2e6);
    test::WriteSignalFile(SignalFileKind::Wv, dir / "good.wv", *signal);
    test::WriteAll(dir / "bad.iqbin", "not a recording");

    struct Case {
        const char* file;
        std::wstring rate, time, count;
        bool reported;
    };
    const Case cases[] = {
        {"good.wv", L"2 Msps", L"1.5 msec", L"3,000", false},
        {"bad.iqbin", L"0 sps", L"0 psec", L"0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        MarkFields();
        const std::size_t errorsBefore = responder->Errors().size();
        Browse(IDC_INPUT_BROWSE, [&](ui::CFileDialog&, unsigned long window) { OpenByTypedLocation(window, dir / c.file); });

        EXPECT_EQ(Text(*dialog, IDC_INPUT_FILE_NAME), test::Wide(dir / c.file));
        EXPECT_EQ(Text(*dialog, IDC_SAMPLE_RATE) + L" " + Text(*dialog, IDC_SAMPLE_RATE_UNIT), c.rate);
        EXPECT_EQ(Text(*dialog, IDC_TOTAL_TIME) + L" " + Text(*dialog, IDC_TOTAL_TIME_UNIT), c.time);
        EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), c.count);
        EXPECT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), L"mark 1067");

        const auto errors = responder->Errors();
        ASSERT_EQ(errors.size() - errorsBefore, c.reported ? 1u : 0u);
        if (c.reported) {
            ASSERT_TRUE(errors.back().callStack.has_value());
            EXPECT_TRUE(errors.back().callStack->ends_with("CWDruvoConvertDlg::SetInputFileParameters\n"))
                << *errors.back().callStack;
        }
    }
    EXPECT_EQ(responder->Boxes().size(), 0u);
}

TEST_F(ConvertDialogTest, FilesWithPathsOfHundredsOfCharactersAreConvertedFromTheFieldsAndTheFileDialogs)
{
    // Paths far beyond 260 characters, one folder named in two-byte characters.
    const fs::path inFolder = dir / std::string(100, 'a') / ("m\xc3\xa4" + std::string(120, 'b')) / std::string(100, 'c');
    const fs::path outFolder = dir / std::string(150, 'd') / std::string(150, 'e');
    fs::create_directories(inFolder);
    fs::create_directories(outFolder);
    const fs::path input = inFolder / "in.iqbin";
    ASSERT_GT(test::Wide(input).size(), 330u);
    const auto signal = test::ToneSignal(2000, 1e6);
    test::WriteSignalFile(SignalFileKind::IQBin, input, *signal);

    auto convert = [&](const fs::path& output, SignalFileKind kind) {
        const std::size_t boxesBefore = responder->Boxes().size();
        Click(IDC_CONVERT);
        ASSERT_TRUE(ServeUntilShown(boxesBefore + 1));
        for (const auto& e : responder->Errors()) {
            ADD_FAILURE() << kernel::WideToUtf8(e.message.value_or(L""));
        }
        ASSERT_EQ(responder->Boxes().size(), boxesBefore + 1);
        EXPECT_EQ(EngineText(ParamInputFileName), test::Wide(input));
        EXPECT_EQ(EngineText(ParamOutputFileName), test::Wide(output));
        const auto out = test::ReadSignalFile(kind, output);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->GetNumPoints(), 2000);
    };

    // Typed into the fields.
    dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, test::Wide(input).c_str());
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, test::Wide(outFolder / "typed.iqtxt").c_str());
    convert(outFolder / "typed.iqtxt", SignalFileKind::IQTxt);

    // Chosen in the file dialogs: the input by its typed location, the
    // output accepted as the save dialog offers it from the field.
    dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, L"");
    Browse(IDC_INPUT_BROWSE, [&](ui::CFileDialog&, unsigned long window) { OpenByTypedLocation(window, input); });
    ASSERT_EQ(Text(*dialog, IDC_INPUT_FILE_NAME), test::Wide(input));
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"2,000");
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, test::Wide(outFolder / "chosen.wv").c_str());
    std::wstring offered;
    Browse(IDC_OUTPUT_BROWSE, [&](ui::CFileDialog& open, unsigned long window) {
        ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
        offered = test::OnUi([&] { return box.GetFileName(); });
        test::PressKeys(window, "Return");
    });
    EXPECT_EQ(offered, L"chosen.wv");
    EXPECT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), test::Wide(outFolder / "chosen.wv"));
    convert(outFolder / "chosen.wv", SignalFileKind::Wv);
}

TEST_F(ConvertDialogTest, AFileInAFolderWhoseNameIsNotUtf8IsChosenPreviewedAndConvertedThroughTheFileDialogs)
{
    // Such a name cannot be typed: the dialogs are the only way to it.
    const fs::path folder = dir / "\xff.mat";
    fs::create_directory(folder);
    const fs::path input = folder / "in.iqbin";
    const auto signal = test::ToneSignal(2000, 1e6);
    test::WriteSignalFile(SignalFileKind::IQBin, input, *signal);
    MarkFields();
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, L"");

    // The user opens the folder in the list and names the file in it.
    Browse(IDC_INPUT_BROWSE, [&](ui::CFileDialog& open, unsigned long window) {
        test::OnUi([&] { gtk_file_chooser_set_current_folder(open.GetWxWindow()->GetHandle(), folder.c_str()); });
        OpenByTypedLocation(window, "in.iqbin");
    });
    ASSERT_EQ(Text(*dialog, IDC_INPUT_FILE_NAME), test::Wide(input));
    EXPECT_EQ(Text(*dialog, IDC_NUM_SAMPLES), L"2,000");

    // Save As opens where the input was chosen; choosing a file type puts
    // its extension on the name typed.
    const auto saveAs = [&](const char* typed, int type) {
        std::wstring offered;
        Browse(IDC_OUTPUT_BROWSE, [&](ui::CFileDialog& open, unsigned long window) {
            ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
            offered = test::OnUi([&] { return box.GetFileName(); });
            if (typed != nullptr) {
                test::PressKeys(window, "ctrl+a BackSpace");
                test::TypeText(window, typed);
                EXPECT_TRUE(test::WaitUntil([&] { return test::OnUi([&] { return box.GetFileName(); }) == kernel::Utf8ToWide(typed); }));
            }
            test::OnUi([&] { static_cast<wxFileDialog*>(open.GetWxWindow())->SetFilterIndex(type - 1); });
            // The name box's completion, still at work on the typed name,
            // can take the first Return.
            for (int attempt = 0; attempt < 3; ++attempt) {
                test::PressKeys(window, "Return");
                if (test::WaitForWindowGone("^Save As$", std::chrono::seconds(3))) {
                    break;
                }
            }
        });
        return offered;
    };
    saveAs("out", 5);
    EXPECT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), test::Wide(folder / "out.iqtxt"));
    // Again from the name in the field, to another type.
    EXPECT_EQ(saveAs(nullptr, 2), L"out.iqtxt");
    const fs::path output = folder / "out.wv";
    ASSERT_EQ(Text(*dialog, IDC_OUTPUT_FILE_NAME), test::Wide(output));

    Click(IDC_CONVERT);
    ASSERT_TRUE(ServeUntilShown(1));
    for (const auto& e : responder->Errors()) {
        ADD_FAILURE() << kernel::WideToUtf8(e.message.value_or(L""));
    }
    ASSERT_EQ(responder->Boxes().size(), 1u);
    EXPECT_EQ(EngineText(ParamInputFileName), test::Wide(input));
    EXPECT_EQ(EngineText(ParamOutputFileName), test::Wide(output));
    const auto out = test::ReadSignalFile(SignalFileKind::Wv, output);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNumPoints(), 2000);
}

TEST_F(ConvertDialogTest, CancellingEitherBrowseChangesNothing)
{
    for (const int button : {IDC_INPUT_BROWSE, IDC_OUTPUT_BROWSE}) {
        SCOPED_TRACE(button);
        MarkFields();
        const auto before = FieldTexts();
        Browse(button, [](ui::CFileDialog&, unsigned long window) { test::PressKeys(window, "Escape"); });
        EXPECT_EQ(FieldTexts(), before);
    }
    EXPECT_EQ(responder->Errors().size(), 0u);
    EXPECT_EQ(responder->Boxes().size(), 0u);
}

TEST_F(ConvertDialogTest, OutputBrowseStartsFromTheOutputFieldAndOnlyFillsIt)
{
    MarkFields();
    dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, test::Wide(dir / "start.wv").c_str());
    auto expected = FieldTexts();
    expected.back() = test::Wide(dir / "chosen.iqtxt");

    std::wstring offered;
    Browse(IDC_OUTPUT_BROWSE, [&](ui::CFileDialog& open, unsigned long window) {
        ui::IFileSaveDialog& box = *test::OnUi([&] { return open.GetIFileSaveDialog(); });
        offered = test::OnUi([&] { return box.GetFileName(); });
        // A bare name: the dialog's starting folder completes the path.
        test::PressKeys(window, "ctrl+a BackSpace");
        test::TypeText(window, "chosen.iqtxt");
        test::PressKeys(window, "Return");
    });

    EXPECT_EQ(offered, L"start.wv");
    EXPECT_EQ(FieldTexts(), expected);
    // Nothing reaches the engine before Convert.
    const std::wstring engineOutput = EngineText(ParamOutputFileName);
    EXPECT_TRUE(engineOutput.empty() || engineOutput == L"<null>") << kernel::WideToUtf8(engineOutput);
    ServeFor(std::chrono::milliseconds(100));
    EXPECT_EQ(responder->Errors().size(), 0u);
    EXPECT_EQ(responder->Boxes().size(), 0u);
}

struct CloseCase {
    const char* moment;
    bool goodInput;
    std::int32_t samples;
    bool afterAWindowWasQueued; // else at once after Convert, while the worker converts
};

TEST_F(ConvertDialogTest, AfterTheCloseNoBoxOrErrorOfTheWorkerAppearsAndTheWorkerEndsUnserved)
{
    const CloseCase cases[] = {
        {"success box waiting to be shown", true, 2000, true},
        {"error dialog waiting to be shown", false, 0, true},
        {"conversion under way", true, 400'000, false},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const CloseCase& c = cases[k];
        SCOPED_TRACE(c.moment);
        if (k > 0) {
            // A fresh worker and window: the close ended the last ones.
            TearDown();
            SetUp();
        }
        const fs::path folder = dir / ("run" + std::to_string(k));
        fs::create_directory(folder);
        if (c.goodInput) {
            test::WriteSignalFile(SignalFileKind::IQBin, folder / "in.iqbin", *test::ToneSignal(c.samples, 1e6));
        } else {
            test::WriteAll(folder / "in.iqbin", "not a recording");
        }
        dialog->SetDlgItemText(IDC_INPUT_FILE_NAME, test::Wide(folder / "in.iqbin").c_str());
        dialog->SetDlgItemText(IDC_OUTPUT_FILE_NAME, test::Wide(folder / "out.iqtxt").c_str());

        // Later tests of this process have their calls served again.
        struct Resume {
            ~Resume() { ui::ResumeUiCalls(); }
        } resume;
        {
            test::UiCallWatch watch;
            Click(IDC_CONVERT);
            if (c.afterAWindowWasQueued) {
                // The worker now waits for this thread, which does not serve it.
                ASSERT_TRUE(watch.WaitForQueued(1));
            }
            dialog->GetWxWindow()->Close();
        }
        EXPECT_FALSE(dialog->IsWindowVisible());
        // Nobody serves the worker's calls, and still it ends.
        EXPECT_EQ(kernel::WaitForSingleObject(engine->GetThreadEndEvent(), 30000), kernel::WAIT_OBJECT_0);
        ServeFor(std::chrono::milliseconds(100));
        EXPECT_EQ(responder->Boxes().size(), 0u);
        EXPECT_EQ(responder->Errors().size(), 0u);

        // The output is whole or absent, and nothing else is left.
        for (const auto& name : test::FileNamesIn(folder)) {
            EXPECT_TRUE(name == "in.iqbin" || name == "out.iqtxt") << name;
        }
        if (c.goodInput && (c.afterAWindowWasQueued || fs::exists(folder / "out.iqtxt"))) {
            const auto out = test::ReadSignalFile(SignalFileKind::IQTxt, folder / "out.iqtxt");
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out->GetNumPoints(), c.samples);
        }
    }
}

TEST_F(ConvertDialogTest, EscapeLeavesTheMainWindowOpen)
{
    Click(ui::IDCANCEL);
    EXPECT_TRUE(dialog->IsWindowVisible());
    EXPECT_NE(dialog->GetSafeHwnd(), nullptr);
}

} // namespace
