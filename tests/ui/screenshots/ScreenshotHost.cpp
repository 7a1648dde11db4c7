// Shows one of the program's dialogs so that scripts/screenshots.sh can take
// its picture. Prints "shown" once the dialog is on the screen and ends when
// the dialog is closed, or, for the main window, when the script ends it.
//
//     kelvo_screenshot_host <dialog>
//
// Adding a dialog: one row in kDialogs with the function that shows it.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <wx/app.h>

#include "DialogResources.h"
#include "KelvoAppType.h"
#include "KelvoError.h"
#include "KelvoErrorDlg.h"
#include "UiTesting.h"
#include "WDruvoConvertDlg.h"
#include "WDruvoSaveFileDlg.h"
#include "WinApp.h"

namespace {

constexpr const wchar_t* kFilter =
    L"All Files|*.wv;*.siqd;*.iqbin;*.iqtxt;*.txt;*.mat|R&S wv Files|*.wv|Siq Files|*.siqd|IQBin Files|*.iqbin|"
    L"IQTxt Files|*.iqtxt|Generic Txt Files|*.txt|Matlab Files|*.mat||";

void ShowErrorDialog()
{
    auto* error = new CKelvoError("The input file could not be opened.\nCheck the file name and try again.");
    error->AddToCallStack("CKelvoIQBinFile::ReadHeader");
    error->AddToCallStack("CWDruvoConvertDlg::OnConvertButton");
    InstallErrorDialog();
    CKelvoError::Report(error);
}

void ShowSaveDialog()
{
    CWDruvoSaveFileDlg dialog(FALSE, nullptr, L"recording.txt", ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST,
                              kFilter, nullptr);
    dialog.DoModal();
}

// The main window previewing "extreme.wv" of the current folder, which the
// script writes with values at the edges of what the fields show.
void ShowMainWindowPreview()
{
    // The version the program reads from its own file at start-up.
    CKelvoAppType::version = L"" KELVO_PROJECT_VERSION;
    CWDruvoConvertDlg dialog;
    if (!dialog.Create(L"ConvertDialog")) {
        return;
    }
    dialog.ShowWindow(ui::SW_SHOW);
    const std::wstring path = (std::filesystem::current_path() / "extreme.wv").wstring();
    dialog.SetDlgItemText(IDC_INPUT_FILE_NAME, path.c_str());
    dialog.SetInputFileParameters(path.c_str(), true);
    wxTheApp->MainLoop();
}

struct ShownDialog {
    std::string_view name;
    void (*show)();
};

constexpr ShownDialog kDialogs[] = {
    {"error", &ShowErrorDialog},
    {"save", &ShowSaveDialog},
    {"preview", &ShowMainWindowPreview},
};

void SayShown()
{
    std::puts("shown");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: kelvo_screenshot_host <dialog>\n", stderr);
        return 2;
    }
    const std::string_view wanted = argv[1];
    ui::UiToolkit toolkit(argc, argv);
    if (!toolkit.IsOpen()) {
        std::fputs("kelvo_screenshot_host: no graphical display could be opened\n", stderr);
        return 1;
    }
    ui::SetDialogTemplates(resources::DialogTemplates());
    ui::SetDialogShownHook([](ui::CDialog&) { SayShown(); });
    ui::SetFileDialogShownHook([](ui::CFileDialog&) { SayShown(); });
    for (const ShownDialog& dialog : kDialogs) {
        if (dialog.name == wanted) {
            dialog.show();
            return 0;
        }
    }
    std::fprintf(stderr, "kelvo_screenshot_host: unknown dialog \"%s\"\n", argv[1]);
    return 2;
}
