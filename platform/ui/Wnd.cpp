#include "Wnd.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include <wx/choice.h>
#include <wx/display.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "WindowLayer.h"

namespace ui {
namespace {

// Every CWnd alive, so that a handle of a deleted window is recognised.
std::mutex g_liveLock;
std::unordered_set<const WindowObject*>& LiveWindows()
{
    static std::unordered_set<const WindowObject*> live;
    return live;
}

const wchar_t* TextParam(LPARAM lParam)
{
    const auto* text = reinterpret_cast<const wchar_t*>(lParam);
    return text ? text : L"";
}

// Copies text into a caller's buffer of maxCount characters, zero included.
int CopyText(const std::wstring& text, wchar_t* buffer, int maxCount)
{
    if (buffer == nullptr || maxCount < 1) {
        return 0;
    }
    const int count = static_cast<int>(std::min<std::size_t>(text.size(), static_cast<std::size_t>(maxCount - 1)));
    std::copy_n(text.data(), count, buffer);
    buffer[count] = L'\0';
    return count;
}

// Copies a whole line of a list into the caller's buffer (sized by the
// matching GETTEXTLEN message) and returns its length.
LRESULT CopyWholeText(const wxString& text, LPARAM lParam)
{
    auto* buffer = reinterpret_cast<wchar_t*>(lParam);
    const std::wstring wide = text.ToStdWstring();
    if (buffer != nullptr) {
        std::copy(wide.begin(), wide.end(), buffer);
        buffer[wide.size()] = L'\0';
    }
    return static_cast<LRESULT>(wide.size());
}

bool ValidIndex(WPARAM index, unsigned count) { return index < count; }

} // namespace

CWnd::CWnd()
{
    std::lock_guard guard(g_liveLock);
    LiveWindows().insert(this);
}

CWnd::~CWnd()
{
    std::lock_guard guard(g_liveLock);
    LiveWindows().erase(this);
}

HWND CWnd::GetSafeHwnd() const { return window ? const_cast<CWnd*>(this) : nullptr; }

CWnd* CWnd::FromHandle(HWND handle)
{
    if (handle == nullptr) {
        return nullptr;
    }
    std::lock_guard guard(g_liveLock);
    return LiveWindows().contains(handle) ? static_cast<CWnd*>(handle) : nullptr;
}

void CWnd::SetWindowText(const wchar_t* text)
{
    if (window == nullptr) {
        return;
    }
    const wxString value(text ? text : L"");
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
        edit->ChangeValue(value);
    } else if (auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window)) {
        topLevel->SetTitle(value);
    } else if (auto* control = dynamic_cast<wxControl*>(window); control && !dynamic_cast<wxChoice*>(window)) {
        // Shown as written: '&' is not a mnemonic marker here.
        control->SetLabelText(value);
    }
}

void CWnd::GetWindowText(std::wstring& text) const
{
    text.clear();
    if (window == nullptr) {
        return;
    }
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window)) {
        text = edit->GetValue().ToStdWstring();
    } else if (auto* topLevel = dynamic_cast<wxTopLevelWindow*>(window)) {
        text = topLevel->GetTitle().ToStdWstring();
    } else if (auto* choice = dynamic_cast<wxChoice*>(window)) {
        text = choice->GetStringSelection().ToStdWstring();
    } else if (auto* control = dynamic_cast<wxControl*>(window); control && !dynamic_cast<wxListBox*>(window)) {
        text = control->GetLabelText().ToStdWstring();
    }
}

int CWnd::GetWindowText(wchar_t* buffer, int maxCount) const
{
    std::wstring text;
    GetWindowText(text);
    return CopyText(text, buffer, maxCount);
}

BOOL CWnd::ShowWindow(int command)
{
    if (window == nullptr) {
        return FALSE;
    }
    const bool wasVisible = window->IsShown();
    const bool show = command != SW_HIDE;
    if (show != wasVisible) {
        WindowProc(WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
        // The handler may have destroyed the window.
        if (window != nullptr) {
            window->Show(show);
        }
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const { return window != nullptr && window->IsShown() ? TRUE : FALSE; }

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    if (window == nullptr) {
        return;
    }
    if (!window->IsTopLevel()) {
        window->CentreOnParent();
        return;
    }
    wxRect area;
    if (alternateOwner != nullptr && alternateOwner->window != nullptr) {
        area = alternateOwner->window->GetScreenRect();
    } else if (wxWindow* parent = window->GetParent(); parent != nullptr && parent->IsShown()) {
        area = parent->GetScreenRect();
    } else {
        const int display = wxDisplay::GetFromWindow(window);
        area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    }
    const wxSize size = window->GetSize();
    window->Move(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
}

BOOL CWnd::DestroyWindow()
{
    if (window == nullptr) {
        return FALSE;
    }
    wxWindow* doomed = window;
    window = nullptr;
    doomed->Destroy();
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return WindowProc(message, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) { return DefWindowProc(message, wParam, lParam); }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (dynamic_cast<wxListBox*>(window) != nullptr) {
        return ListBoxMessage(message, wParam, lParam);
    }
    if (dynamic_cast<wxChoice*>(window) != nullptr) {
        return ComboBoxMessage(message, wParam, lParam);
    }
    return 0;
}

void CWnd::OnShowWindow(BOOL show, UINT status) { DefWindowProc(WM_SHOWWINDOW, static_cast<WPARAM>(show), status); }

void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

LRESULT CWnd::ListBoxMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& list = static_cast<wxListBox&>(*window);
    const unsigned count = list.GetCount();
    switch (message) {
    case LB_ADDSTRING:
        return list.Append(wxString(TextParam(lParam)));
    case LB_RESETCONTENT:
        list.Clear();
        return 0;
    case LB_GETCOUNT:
        return count;
    case LB_SETCURSEL:
        if (static_cast<LPARAM>(wParam) == -1) {
            list.SetSelection(wxNOT_FOUND);
            return LB_ERR;
        }
        if (!ValidIndex(wParam, count)) {
            return LB_ERR;
        }
        list.SetSelection(static_cast<int>(wParam));
        return static_cast<LRESULT>(wParam);
    case LB_GETCURSEL: {
        const int selection = list.GetSelection();
        return selection == wxNOT_FOUND ? LB_ERR : selection;
    }
    case LB_GETTEXTLEN:
        return ValidIndex(wParam, count) ? static_cast<LRESULT>(list.GetString(static_cast<unsigned>(wParam)).length())
                                         : LB_ERR;
    case LB_GETTEXT:
        return ValidIndex(wParam, count) ? CopyWholeText(list.GetString(static_cast<unsigned>(wParam)), lParam) : LB_ERR;
    case LB_SETHORIZONTALEXTENT:
        // The toolkit's list widens its column to the longest line and
        // scrolls to it, so every line is reachable whatever the extent.
        horizontalExtent = static_cast<unsigned>(wParam);
        return 0;
    case LB_GETHORIZONTALEXTENT:
        return horizontalExtent;
    default:
        return 0;
    }
}

LRESULT CWnd::ComboBoxMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto& combo = static_cast<wxChoice&>(*window);
    const unsigned count = combo.GetCount();
    switch (message) {
    case CB_ADDSTRING:
        return combo.Append(wxString(TextParam(lParam)));
    case CB_RESETCONTENT:
        combo.Clear();
        return 0;
    case CB_GETCOUNT:
        return count;
    case CB_SETCURSEL:
        if (!ValidIndex(wParam, count)) {
            combo.SetSelection(wxNOT_FOUND);
            return CB_ERR;
        }
        combo.SetSelection(static_cast<int>(wParam));
        return static_cast<LRESULT>(wParam);
    case CB_GETCURSEL: {
        const int selection = combo.GetSelection();
        return selection == wxNOT_FOUND ? CB_ERR : selection;
    }
    case CB_GETLBTEXTLEN:
        return ValidIndex(wParam, count) ? static_cast<LRESULT>(combo.GetString(static_cast<unsigned>(wParam)).length())
                                         : CB_ERR;
    case CB_GETLBTEXT:
        return ValidIndex(wParam, count) ? CopyWholeText(combo.GetString(static_cast<unsigned>(wParam)), lParam)
                                         : CB_ERR;
    default:
        return 0;
    }
}

} // namespace ui
