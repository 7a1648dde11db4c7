#include "KelvoErrorDlg.h"

#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "KelvoErrorReport.h"
#include "TextConversion.h"

namespace {

constexpr int kMessageList = 1001;
constexpr int kOkButton = 1002;
constexpr int kShowDetailsButton = 1003;
constexpr int kWriteToFileButton = 1004;
// Lines up to this many pixels wide are reachable with the horizontal scroll bar.
constexpr ui::WPARAM kListExtent = 800;

// The number of the next error-details file, shared by every error dialog of
// the process (those of both threads): each press takes its own number.
std::atomic<int> g_errorDetailsCounter{1};

} // namespace

CKelvoErrorDlg::CKelvoErrorDlg() : ui::CDialog(L"ErrorDialog", nullptr) {}

CKelvoErrorDlg::~CKelvoErrorDlg() = default;

ui::MessageMap CKelvoErrorDlg::GetMessageMap() const
{
    static constexpr ui::MessageMapEntry map[] = {
        ui::OnBnClicked<&CKelvoErrorDlg::OnOkButton>(kOkButton),
        ui::OnBnClicked<&CKelvoErrorDlg::OnShowDetailsButton>(kShowDetailsButton),
        ui::OnBnClicked<&CKelvoErrorDlg::OnWriteToFileButton>(kWriteToFileButton),
    };
    return map;
}

ui::BOOL CKelvoErrorDlg::OnInitDialog()
{
    ui::CDialog::OnInitDialog();
    SendDlgItemMessage(kMessageList, ui::LB_SETHORIZONTALEXTENT, kListExtent, 0);
    ShowErrorMessage();
    return TRUE;
}

namespace {

void AddLine(ui::CDialog& dialog, const std::wstring& line)
{
    dialog.SendDlgItemMessage(kMessageList, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(line.c_str()));
}

// One list line per line of the text: cut at each line feed and at the end,
// so a text ending in a line feed gives a last empty line. Lines are shown
// whole; the list scrolls sideways to long ones.
void AddLines(ui::CDialog& dialog, std::wstring_view text)
{
    for (;;) {
        const std::size_t end = text.find(L'\n');
        AddLine(dialog, std::wstring(text.substr(0, end)));
        if (end == std::wstring_view::npos) {
            return;
        }
        text.remove_prefix(end + 1);
    }
}

} // namespace

void CKelvoErrorDlg::ShowErrorMessage()
{
    if (GetDlgItem(kMessageList) == nullptr) {
        return;
    }
    SendDlgItemMessage(kMessageList, ui::LB_RESETCONTENT);
    if (!error || error->GetMessage() == nullptr) {
        AddLine(*this, L"No error information");
        return;
    }
    AddLines(*this, error->GetMessage());
}

void CKelvoErrorDlg::OnShowDetailsButton()
{
    ShowErrorMessage();
    if (GetDlgItem(kMessageList) == nullptr || !error || error->GetCallStack() == nullptr) {
        return;
    }
    AddLine(*this, L" ");
    AddLine(*this, L"Call stack:");
    // Each byte of the call-stack text is one character.
    AddLines(*this, kernel::AnsiToWide(error->GetCallStack()));
}

void CKelvoErrorDlg::OnWriteToFileButton()
{
    const int number = g_errorDetailsCounter.fetch_add(1);
    const std::wstring fileName = L"Error Details " + std::to_wstring(number) + L".txt";
    const std::unique_ptr<CKelvoError> empty(error ? nullptr : CKelvoError::CreateEmpty());
    const bool written = (error ? *error : *empty).WriteToFile(fileName.c_str());
    if (GetDlgItem(kMessageList) == nullptr) {
        return;
    }
    SendDlgItemMessage(kMessageList, ui::LB_RESETCONTENT);
    AddLine(*this, written ? L"Error details written to the file:" : L"Error details could not be written to the file:");
    AddLine(*this, fileName);
}

void CKelvoErrorDlg::OnOkButton() { EndDialog(1); }

void InstallErrorDialog()
{
    SetErrorReportPresenter([](std::unique_ptr<CKelvoError> copy) {
        CKelvoErrorDlg dialog;
        dialog.error = std::move(copy);
        dialog.DoModal();
    });
}
