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

#include "GtkCalls.h"
#include "WindowLayer.h"

namespace ui {
namespace {

// Every CWnd alive, so that a handle of a deleted window is recognised.
// Never destroyed: windows held by global objects leave it at process exit.
std::mutex g_liveLock;
std::unordered_set<const WindowObject*>& LiveWindows()
{
    static auto* live = new std::unordered_set<const WindowObject*>();
    return *live;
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

// What a list box or drop-down list is asked, whatever the message's name.
enum class ListOp { None, Add, Reset, Count, SetSelection, GetSelection, TextLength, Text, SetExtent, GetExtent };

struct ListMessage {
    UINT message;
    ListOp op;
};

constexpr ListMessage kListBoxMessages[] = {
    {LB_ADDSTRING, ListOp::Add},           {LB_RESETCONTENT, ListOp::Reset},
    {LB_GETCOUNT, ListOp::Count},          {LB_SETCURSEL, ListOp::SetSelection},
    {LB_GETCURSEL, ListOp::GetSelection},  {LB_GETTEXTLEN, ListOp::TextLength},
    {LB_GETTEXT, ListOp::Text},            {LB_SETHORIZONTALEXTENT, ListOp::SetExtent},
    {LB_GETHORIZONTALEXTENT, ListOp::GetExtent},
};

constexpr ListMessage kComboBoxMessages[] = {
    {CB_ADDSTRING, ListOp::Add},          {CB_RESETCONTENT, ListOp::Reset},
    {CB_GETCOUNT, ListOp::Count},         {CB_SETCURSEL, ListOp::SetSelection},
    {CB_GETCURSEL, ListOp::GetSelection}, {CB_GETLBTEXTLEN, ListOp::TextLength},
    {CB_GETLBTEXT, ListOp::Text},
};

template <std::size_t N>
ListOp ListRequest(const ListMessage (&table)[N], UINT message)
{
    for (const ListMessage& entry : table) {
        if (entry.message == message) {
            return entry.op;
        }
    }
    return ListOp::None;
}

// Answers one request to a list box or drop-down list.
LRESULT ItemListMessage(wxItemContainer& list, ListOp op, WPARAM wParam, LPARAM lParam, unsigned& horizontalExtent)
{
    const unsigned count = list.GetCount();
    const bool validIndex = wParam < count;
    switch (op) {
    case ListOp::Add:
        return list.Append(wxString(TextParam(lParam)));
    case ListOp::Reset:
        list.Clear();
        return 0;
    case ListOp::Count:
        return count;
    case ListOp::SetSelection:
        // -1 or an index past the end clears the selection and fails.
        list.SetSelection(validIndex ? static_cast<int>(wParam) : wxNOT_FOUND);
        return validIndex ? static_cast<LRESULT>(wParam) : LB_ERR;
    case ListOp::GetSelection: {
        const int selection = list.GetSelection();
        return selection == wxNOT_FOUND ? LB_ERR : selection;
    }
    case ListOp::TextLength:
        return validIndex ? static_cast<LRESULT>(list.GetString(static_cast<unsigned>(wParam)).length()) : LB_ERR;
    case ListOp::Text:
        return validIndex ? CopyWholeText(list.GetString(static_cast<unsigned>(wParam)), lParam) : LB_ERR;
    case ListOp::SetExtent:
        // The toolkit's list widens its column to the longest line and
        // scrolls to it, so every line is reachable whatever the extent.
        horizontalExtent = static_cast<unsigned>(wParam);
        return 0;
    case ListOp::GetExtent:
        return horizontalExtent;
    case ListOp::None:
        return 0;
    }
    return 0;
}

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

BOOL CWnd::IsTextShownWhole(std::wstring_view text) const
{
    if (window == nullptr) {
        return FALSE;
    }
    // Measured with the control's own font; an edit's frame and padding
    // take their share of its width.
    const int textWidth = window->GetTextExtent(wxString(text.data(), text.size())).x;
    int room = window->GetSize().x;
    if (dynamic_cast<wxTextCtrl*>(window) != nullptr) {
        room = gtk::ContentWidth(window->GetHandle(), room);
    }
    return textWidth <= room ? TRUE : FALSE;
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
            if (!show && window->IsTopLevel()) {
                // Off the screen now, even when this thread blocks next
                // (the program waits for its worker once its window is hidden).
                gdk_display_flush(gtk_widget_get_display(window->GetHandle()));
            }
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
    // List boxes and drop-down lists answer the same requests, each under
    // its own message names.
    if (auto* list = dynamic_cast<wxListBox*>(window)) {
        return ItemListMessage(*list, ListRequest(kListBoxMessages, message), wParam, lParam, horizontalExtent);
    }
    if (auto* combo = dynamic_cast<wxChoice*>(window)) {
        return ItemListMessage(*combo, ListRequest(kComboBoxMessages, message), wParam, lParam, horizontalExtent);
    }
    return 0;
}

void CWnd::OnShowWindow(BOOL show, UINT status) { DefWindowProc(WM_SHOWWINDOW, static_cast<WPARAM>(show), status); }

void CWnd::OnClose() { DefWindowProc(WM_CLOSE, 0, 0); }

} // namespace ui
