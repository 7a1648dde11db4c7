/*
 * Runs the main dialog, which gathers the input and output file names and text formats, previews
 * the input file and hands a conversion to the worker thread. Settings travel through CWUIThread
 * parameters: OnShowWindow reads them back into the fields whenever the window appears, and
 * OnConvertButton writes them and then posts MsgSessionStart to pEngineThread. Two tables map list
 * indexes to file-type codes, with table order as list order. Choosing an input file fills the
 * preview fields from InputPreview's texts, measured in the real fields. Closing hides the window,
 * asks the worker to quit and ends the message loop.
 */
#include "WDruvoConvertDlg.h"

#include <array>
#include <memory>
#include <string>

#include "InputPreview.h"
#include "KelvoAppType.h"
#include "KelvoError.h"
#include "KelvoFileUtils.h"
#include "NumberFormat.h"
#include "Synchronization.h"
#include "TextConversion.h"
#include "UiDispatcher.h"
#include "WDruvoSaveFileDlg.h"
#include "WDruvoEngine.h"
#include "WUIThread.h"
#include "WinApp.h"

// Set and cleared by the application object; null while no dialog exists.
CWDruvoConvertDlg* pConvertDlg = nullptr;

namespace {

struct FormatEntry {
    const wchar_t* text;
    IQFileType code;
};

// The input and output text formats in list order: an entry's position is
// its selection index.
constexpr FormatEntry kInputFormats[] = {
    {L"ADRV9009 VSA", FileTypeAdiVsaTxt},
    {L"Agilent VSA", FileTypeAgilentVsaTxt},
    {L"Time I Q", FileTypeTxtTimeIQ},
    {L"Time,I,Q", FileTypeCsvTimeIQ},
};
// The output list has three formats the input list lacks, so one code can sit at different indexes
// in the two lists, as Time I Q at 2 and at 5; convert through the table of the list in question.
constexpr FormatEntry kOutputFormats[] = {
    {L"ADRV9009 VSA", FileTypeAdiVsaTxt},
    {L"Agilent VSA", FileTypeAgilentVsaTxt},
    {L"ADI IQIQIQ...", FileTypeAdiDpgInterleaved},
    {L"ADI III...QQQ...", FileTypeAdiDpgBlocked},
    {L"I Q", FileTypeTxtIQ},
    {L"Time I Q", FileTypeTxtTimeIQ},
    {L"Time,I,Q", FileTypeCsvTimeIQ},
};

// The preview's reader choice speaks the same codes.
static_assert(kPreviewAdiVsaTxt == FileTypeAdiVsaTxt && kPreviewAgilentVsaTxt == FileTypeAgilentVsaTxt &&
              kPreviewTxtTimeIQ == FileTypeTxtTimeIQ && kPreviewCsvTimeIQ == FileTypeCsvTimeIQ);

template <std::size_t N>
std::int32_t CodeAt(const FormatEntry (&list)[N], int index)
{
    // No selection (or one the list does not hold) stands for its first entry.
    return index >= 0 && static_cast<std::size_t>(index) < N ? list[index].code : list[0].code;
}

template <std::size_t N>
int IndexOf(const FormatEntry (&list)[N], std::int32_t code)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (list[i].code == code) {
            return static_cast<int>(i);
        }
    }
    // An unknown code, the 0 that OnShowWindow starts from included, selects the first entry.
    return 0;
}

template <std::size_t N>
void FillList(ui::CDialog& dialog, int id, const FormatEntry (&list)[N])
{
    for (const FormatEntry& entry : list) {
        dialog.SendDlgItemMessage(id, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.text));
    }
    // The first entry starts selected, so a freshly filled list always has a selection.
    dialog.SendDlgItemMessage(id, ui::CB_SETCURSEL, 0);
}

int Selection(ui::CDialog& dialog, int id)
{
    return static_cast<int>(dialog.SendDlgItemMessage(id, ui::CB_GETCURSEL));
}

void Select(ui::CDialog& dialog, int id, int index)
{
    dialog.SendDlgItemMessage(id, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index));
}

// Which texts the field with this id shows whole, measured in the field.
TextFits FieldFits(ui::CDialog* dialog, int id)
{
    // The field is looked up once, when the function is made; a missing field accepts every text,
    // so the first candidate within the length limit is shown.
    return [field = dialog->GetDlgItem(id)](std::wstring_view text) {
        return field == nullptr || field->IsTextShownWhole(text);
    };
}

void WriteValue(ui::CDialog* dialog, int valueId, int unitId, const ValueDisplay& display)
{
    dialog->SetDlgItemText(valueId, display.value.c_str());
    // A null unit comes from a NaN value and keeps the unit text already in the field.
    if (display.unit != nullptr) {
        dialog->SetDlgItemText(unitId, display.unit);
    }
}

// The whole text of a file-name field; raises the error with this message
// when the file system could not take so long a name.
std::wstring FileNameOf(const ui::CDialog& dialog, int id, const char* tooLongMessage)
{
    std::wstring name;
    dialog.GetDlgItemText(id, name);
    if (IsFileNameTooLong(name)) {
        throw new CKelvoError(tooLongMessage);
    }
    return name;
}

// Shows an error that ends a handler, with the handler's name on its call
// stack; Report deletes it.
void ReportFrom(const char* handler, CKelvoError* e)
{
    e->AddToCallStack(handler);
    CKelvoError::Report(e);
}

} // namespace

void FormatSampleRateDisplay(double rate, ui::CDialog* dialog)
{
    // A null dialog makes both display helpers do nothing.
    if (dialog != nullptr) {
        WriteValue(dialog, IDC_SAMPLE_RATE, IDC_SAMPLE_RATE_UNIT,
                   SampleRateDisplay(rate, FieldFits(dialog, IDC_SAMPLE_RATE)));
    }
}

void FormatTimeDisplay(double seconds, ui::CDialog* dialog)
{
    if (dialog != nullptr) {
        WriteValue(dialog, IDC_TOTAL_TIME, IDC_TOTAL_TIME_UNIT, TimeDisplay(seconds, FieldFits(dialog, IDC_TOTAL_TIME)));
    }
}

CWDruvoConvertDlg::CWDruvoConvertDlg() = default;

CWDruvoConvertDlg::~CWDruvoConvertDlg() = default;

std::int32_t CWDruvoConvertDlg::InputFormatCode(int index) { return CodeAt(kInputFormats, index); }
std::int32_t CWDruvoConvertDlg::OutputFormatCode(int index) { return CodeAt(kOutputFormats, index); }
int CWDruvoConvertDlg::InputFormatIndex(std::int32_t code) { return IndexOf(kInputFormats, code); }
int CWDruvoConvertDlg::OutputFormatIndex(std::int32_t code) { return IndexOf(kOutputFormats, code); }

ui::MessageMap CWDruvoConvertDlg::GetMessageMap() const
{
    static constexpr ui::MessageMapEntry map[] = {
        ui::OnWmClose<&CWDruvoConvertDlg::OnClose>(),
        ui::OnWmShowWindow<&CWDruvoConvertDlg::OnShowWindow>(),
        ui::OnBnClicked<&CWDruvoConvertDlg::OnConvertButton>(IDC_CONVERT),
        ui::OnBnClicked<&CWDruvoConvertDlg::OnInputBrowseButton>(IDC_INPUT_BROWSE),
        ui::OnBnClicked<&CWDruvoConvertDlg::OnOutputBrowseButton>(IDC_OUTPUT_BROWSE),
    };
    // The map is a function-local static, so every call returns the same table.
    return map;
}

ui::BOOL CWDruvoConvertDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    std::array<char, 128> version{};
    // Shows the version that CKelvoAppType::Initialize read at start-up, prefixed with v.
    kernel::FormatPrintf(version.data(), version.size(), "v%s", kernel::WideToUtf8(CKelvoAppType::version).c_str());
    SetDlgItemText(IDC_VERSION, kernel::Utf8ToWide(version.data()).c_str());

    // The lists are filled here; their selections are set later by OnShowWindow from the engine's
    // parameters.
    FillList(*this, IDC_INPUT_TEXT_FORMAT, kInputFormats);
    FillList(*this, IDC_OUTPUT_TEXT_FORMAT, kOutputFormats);
    return TRUE;
}

// The empty body keeps the cancel command from closing the dialog; the program ends through
// OnClose.
void CWDruvoConvertDlg::OnCancel() {}

void CWDruvoConvertDlg::OnConvertButton()
{
    // With no worker to take the request, the click does nothing.
    if (pEngineThread == nullptr) {
        return;
    }
    try {
        // Both names go whole, or the conversion does not start.
        const std::wstring inputName = FileNameOf(*this, IDC_INPUT_FILE_NAME, "The input file name is too long.");
        const std::wstring outputName = FileNameOf(*this, IDC_OUTPUT_FILE_NAME, "The output file name is too long.");
        // Every parameter, the window handle included, is stored before MsgSessionStart is posted,
        // so the worker finds the whole set when it takes the message.
        CWUIThread::SetParam(inputName.c_str(), ParamInputFileName);
        CWUIThread::SetParam(InputFormatCode(Selection(*this, IDC_INPUT_TEXT_FORMAT)), ParamInputTextFormat);
        CWUIThread::SetParam(outputName.c_str(), ParamOutputFileName);
        CWUIThread::SetParam(OutputFormatCode(Selection(*this, IDC_OUTPUT_TEXT_FORMAT)), ParamOutputTextFormat);
        CWUIThread::SetParam(GetSafeHwnd());
        pEngineThread->PutMessage(MsgSessionStart, nullptr);
    } catch (CKelvoError* e) {
        ReportFrom("CWDruvoConvertDlg::OnConvertButton", e);
    }
}

void CWDruvoConvertDlg::OnInputBrowseButton()
{
    // Only an existing file in an existing folder can be chosen.
    ui::CFileDialog dialog(TRUE, nullptr, nullptr, ui::OFN_PATHMUSTEXIST | ui::OFN_FILEMUSTEXIST, kIQFileFilter,
                           this);
    if (dialog.DoModal() != ui::IDOK) {
        return;
    }
    const std::wstring path = dialog.GetPathName();
    SetDlgItemText(IDC_INPUT_FILE_NAME, path.c_str());
    // Errors are shown here because the user picked this file; the preview uses the input format
    // selected at this moment.
    SetInputFileParameters(path.c_str(), true);
}

void CWDruvoConvertDlg::OnOutputBrowseButton()
{
    std::wstring name;
    GetDlgItemText(IDC_OUTPUT_FILE_NAME, name);
    // The field's current name seeds the save dialog, and overwriting an existing file is
    // confirmed first.
    CWDruvoSaveFileDlg dialog(FALSE, nullptr, name.c_str(), ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST,
                              kIQFileFilter, this);
    if (dialog.DoModal() == ui::IDOK) {
        SetDlgItemText(IDC_OUTPUT_FILE_NAME, dialog.GetPathName().c_str());
    }
}

void CWDruvoConvertDlg::OnShowWindow(ui::BOOL show, ui::UINT status)
{
    CWnd::OnShowWindow(show, status);
    // Runs on every showing, not only the first, so each time the fields are reloaded from the
    // engine's parameters.
    if (!show || pEngineThread == nullptr) {
        return;
    }
    CenterWindow();
    try {
        const wchar_t* name = nullptr;
        CWUIThread::GetParam(&name, ParamInputFileName);
        if (name != nullptr) {
            // The engine's own text: copied before anything else runs.
            const std::wstring inputName(name);
            SetDlgItemText(IDC_INPUT_FILE_NAME, inputName.c_str());
            if (!inputName.empty()) {
                // Errors stay silent here: a stored name that no longer reads leaves the preview
                // at zeros.
                SetInputFileParameters(inputName.c_str(), false);
            }
        }
        std::int32_t code = 0;
        CWUIThread::GetParam(&code, ParamInputTextFormat);
        Select(*this, IDC_INPUT_TEXT_FORMAT, InputFormatIndex(code));

        name = nullptr;
        CWUIThread::GetParam(&name, ParamOutputFileName);
        if (name != nullptr) {
            const std::wstring outputName(name);
            SetDlgItemText(IDC_OUTPUT_FILE_NAME, outputName.c_str());
        }
        code = 0;
        CWUIThread::GetParam(&code, ParamOutputTextFormat);
        Select(*this, IDC_OUTPUT_TEXT_FORMAT, OutputFormatIndex(code));
    } catch (CKelvoError* e) {
        ReportFrom("CWDruvoConvertDlg::OnShowWindow", e);
    }
}

void CWDruvoConvertDlg::OnClose()
{
    // The window leaves the screen at once; the program ends once the
    // worker has finished the step it is in. No box or error dialog of the
    // worker appears after this: it would stand alone on the screen and keep
    // the program alive until answered.
    ui::EndUiCalls();
    ShowWindow(ui::SW_HIDE);
    if (pEngineThread != nullptr) {
        // A queue that cannot take the message must not keep the program
        // alive: the user-interface thread quits all the same.
        try {
            pEngineThread->PutMessage(MsgQuit, nullptr);
        } catch (CKelvoError* e) {
            delete e;
        }
    }
    // After a half-second pause WM_QUIT ends the application's message loop; the application's
    // exit then waits for the worker's end before releasing it.
    kernel::Sleep(500);
    if (ui::CWinApp* app = ui::AfxGetApp()) {
        app->PostThreadMessage(ui::WM_QUIT, 0, 0);
    }
}

void CWDruvoConvertDlg::SetInputFileParameters(const wchar_t* path, bool showErrors)
{
    if (path == nullptr) {
        return;
    }
    // The fields are zeroed first, so a failed read leaves zeros rather than the previous file's
    // figures.
    FormatSampleRateDisplay(0.0, this);
    FormatTimeDisplay(0.0, this);
    SetDlgItemText(IDC_NUM_SAMPLES, L"0");

    // Starting from PreviewDefaults, whatever a reader leaves unset previews as one sample at one
    // sample per second.
    IQFileInfo record = PreviewDefaults();
    try {
        ReadPreviewFileInfo(path, InputFormatCode(Selection(*this, IDC_INPUT_TEXT_FORMAT)), &record);
    } catch (CKelvoError* e) {
        // Report deletes an error it shows; an unshown one is deleted here, and either way the
        // zeroed fields stay.
        if (showErrors) {
            ReportFrom("CWDruvoConvertDlg::SetInputFileParameters", e);
        } else {
            delete e;
        }
        return;
    }
    // Each text is measured in its own field, so a figure too wide for it falls back to fewer
    // decimals or a general form.
    const PreviewTexts texts =
        MakePreviewTexts(record, {FieldFits(this, IDC_SAMPLE_RATE), FieldFits(this, IDC_TOTAL_TIME),
                                  FieldFits(this, IDC_NUM_SAMPLES)});
    WriteValue(this, IDC_SAMPLE_RATE, IDC_SAMPLE_RATE_UNIT, texts.rate);
    WriteValue(this, IDC_TOTAL_TIME, IDC_TOTAL_TIME_UNIT, texts.time);
    SetDlgItemText(IDC_NUM_SAMPLES, texts.count.c_str());
}
