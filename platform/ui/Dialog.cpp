/*
 * Builds toolkit dialogs from dialog templates and drives them with Windows-style messages.
 * RunModal or Create makes a DialogWindow, then one control per template item, each wrapped in a
 * CWnd that keeps its item; OnInitDialog runs next, and the window is shown last. Keys, close
 * requests and button clicks all become WM_CLOSE or WM_COMMAND messages. WindowProc matches these
 * against the message map, and DefWindowProc turns IDOK and IDCANCEL into OnOK and OnCancel, which
 * end the dialog. DestroyWindow cuts the toolkit window's link to its CDialog by nulling owner, so
 * late toolkit events do nothing. The template list, the live-dialog list and the shown hooks each
 * have their own mutex.
 */
#include "Dialog.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "GtkCalls.h"
#include "UiDispatcher.h"
#include "UiTesting.h"
#include "WindowLayer.h"

namespace ui {

// The toolkit window of a CDialog. It routes the toolkit's close request,
// Enter and Escape to its CDialog; once the CDialog lets go of it (owner
// null) it only waits to be deleted.
class DialogWindow : public wxDialog {
public:
    // Holds the CDialog that made it; that CDialog's DestroyWindow clears owner before deleting
    // the window.
    explicit DialogWindow(CDialog& dialog) : owner(&dialog) {}

    CDialog* owner;

    // A close request is first sent to the dialog as WM_CLOSE, which by default clicks IDCANCEL.
    // The close itself is then vetoed where the toolkit allows it, so the window stays until the
    // dialog ends it.
    void OnCloseRequest(wxCloseEvent& event)
    {
        if (owner != nullptr) {
            owner->SendMessage(WM_CLOSE);
        }
        if (event.CanVeto()) {
            // The dialog goes away only through EndDialog or DestroyWindow.
            event.Veto();
        } else if (owner != nullptr) {
            // A close that cannot be vetoed still goes through the CDialog, so its controls and
            // live-dialog entry are released along with the window.
            owner->DestroyWindow();
        } else {
            // With the owner gone, the window only deletes itself.
            Destroy();
        }
    }

    // Sees keys before the focused control does, so Escape, Enter and Tab follow the dialog's
    // rules and not the control's; returning without Skip consumes the key.
    void OnCharHook(wxKeyEvent& event)
    {
        if (owner != nullptr && event.GetModifiers() == wxMOD_NONE) {
            switch (event.GetKeyCode()) {
            case WXK_ESCAPE:
                owner->Click(IDCANCEL);
                return;
            case WXK_RETURN:
            case WXK_NUMPAD_ENTER:
                owner->PressEnter();
                return;
            case WXK_TAB:
                owner->MoveFocus(true);
                return;
            default:
                break;
            }
        }
        // Shift+Tab is checked outside the switch, because the switch handles only keys pressed
        // without modifiers.
        if (owner != nullptr && event.GetModifiers() == wxMOD_SHIFT && event.GetKeyCode() == WXK_TAB) {
            owner->MoveFocus(false);
            return;
        }
        // Any other key, and every key once the owner is gone, passes on to the control.
        event.Skip();
    }
};

namespace {

// Guards both shown hooks; RunHook copies a hook under this lock and calls it after releasing it.
std::mutex g_hookLock;
std::function<void(CDialog&)> g_dialogShownHook;
std::function<void(CFileDialog&)> g_fileDialogShownHook;

std::mutex g_templatesLock;
// The program's templates, handed over by SetDialogTemplates. Never
// destroyed: the application object's destructor may still show a dialog.
std::vector<const DialogTemplate*>& Templates()
{
    static auto* templates = new std::vector<const DialogTemplate*>();
    return *templates;
}

std::mutex g_liveDialogsLock;
// Never destroyed: dialogs held by global objects leave it at process exit.
std::vector<CDialog*>& LiveDialogs()
{
    static auto* dialogs = new std::vector<CDialog*>();
    return *dialogs;
}

// A Button item is a push button unless its type bits mark it as a group box.
bool IsPushButton(const DialogItem& item)
{
    return item.kind == ItemKind::Button && (item.style & BS_TYPEMASK) != BS_GROUPBOX;
}

// The kinds that can hold keyboard focus; static text and group boxes cannot.
bool CanTakeFocus(const DialogItem& item)
{
    return IsPushButton(item) || item.kind == ItemKind::Edit || item.kind == ItemKind::ListBox ||
           item.kind == ItemKind::ComboBox;
}

// Maps the template's window style to toolkit style bits; any bit without a mapping is dropped.
long DialogStyle(const DialogTemplate& t)
{
    long style = 0;
    // WS_CAPTION spans more than one bit, and all of them must be set; a style with only some of
    // them gets no caption.
    if ((t.style & WS_CAPTION) == WS_CAPTION) {
        style |= wxCAPTION;
    }
    if (t.style & WS_SYSMENU) {
        style |= wxSYSTEM_MENU | wxCLOSE_BOX;
    }
    if (t.style & WS_MINIMIZEBOX) {
        style |= wxMINIMIZE_BOX;
    }
    if (t.style & DS_SYSMODAL) {
        // A system-modal dialog stays above every other window.
        style |= wxSTAY_ON_TOP;
    }
    return style;
}

wxWindow* MakeControl(wxWindow* parent, const DialogItem& item)
{
    // A null text becomes an empty label.
    const wxString text(item.text ? item.text : L"");
    switch (item.kind) {
    case ItemKind::Button:
        if ((item.style & BS_TYPEMASK) == BS_GROUPBOX) {
            return new wxStaticBox(parent, wxID_ANY, text);
        } else {
            auto* button = new wxButton(parent, wxID_ANY, text);
            if ((item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                button->SetDefault();
                // The toolkit draws a default button like any other.
                gtk::MarkDefaultAction(button->GetHandle());
            }
            return button;
        }
    case ItemKind::Edit: {
        long style = 0;
        if (item.style & ES_READONLY) {
            style |= wxTE_READONLY;
        }
        if (!(item.style & WS_BORDER)) {
            style |= wxBORDER_NONE;
        }
        auto* edit = new wxTextCtrl(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, style);
        if ((item.style & ES_READONLY) && !(item.style & WS_BORDER)) {
            // A read-only text without a frame reads as part of the dialog.
            edit->SetBackgroundColour(parent->GetBackgroundColour());
        }
        return edit;
    }
    case ItemKind::Static: {
        long style = wxST_NO_AUTORESIZE;
        // The low two bits hold the alignment; any other value, including SS_LEFT, stays
        // left-aligned.
        if ((item.style & 0x3u) == SS_RIGHT) {
            style |= wxALIGN_RIGHT;
        } else if ((item.style & 0x3u) == SS_CENTER) {
            style |= wxALIGN_CENTRE_HORIZONTAL;
        }
        // The text is set afterwards with SetLabelText, which shows ampersands as they are and not
        // as mnemonics.
        auto* label = new wxStaticText(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
        label->SetLabelText(text);
        return label;
    }
    case ItemKind::ListBox: {
        long style = wxLB_SINGLE;
        if (item.style & WS_HSCROLL) {
            style |= wxLB_HSCROLL;
        }
        auto* list = new wxListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, style);
        if (item.style & LBS_NOSEL) {
            // With LBS_NOSEL, the tree view the list is built on selects nothing.
            gtk::SetTreeViewSelectionNone(list->m_treeview);
        }
        return list;
    }
    case ItemKind::ComboBox: {
        auto* combo = new wxChoice(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                   (item.style & CBS_SORT) ? wxCB_SORT : 0);
        // An empty list stays a tab stop, as the toolkit's would not.
        gtk::KeepComboButtonSensitive(combo->GetHandle());
        return combo;
    }
    }
    // Reached only for a kind outside the switch; CreateControl then makes no control for the
    // item.
    return nullptr;
}

// Places a control at its template rectangle. Controls that the toolkit
// draws taller (or, for buttons, wider) than the template allows grow about
// the rectangle's centre, and labels are centred on it, so a row's label
// stays on its control's vertical centre whatever the theme's sizes.
void Place(wxWindow& dialog, wxWindow& control, const DialogItem& item)
{
    // A combo box's template height includes its dropped-down list; the
    // closed box is one row, the height of the edits beside it.
    constexpr short kRowHeight = 12;
    // A combo box whose template cy is 80 dialog units is placed 12 units high; an edit with cy 14
    // keeps 14.
    const short cy = item.kind == ItemKind::ComboBox ? std::min(item.cy, kRowHeight) : item.cy;
    wxPoint pos = dialog.ConvertDialogToPixels(wxPoint(item.x, item.y));
    wxSize size = dialog.ConvertDialogToPixels(wxSize(item.cx, cy));
    const wxSize best = control.GetBestSize();
    const bool grows = IsPushButton(item) || item.kind == ItemKind::Edit || item.kind == ItemKind::ComboBox;
    // Labels always take their best height, centred in the rectangle; growing kinds do so only
    // when their best height is taller. For example, a 20-pixel rectangle at y 100 with a best
    // height of 24 moves to y 98 and becomes 24 tall, while a label with best height 14 in the
    // same rectangle moves to y 103.
    if ((grows && best.y > size.y) || item.kind == ItemKind::Static) {
        pos.y += (size.y - best.y) / 2;
        size.y = best.y;
    }
    // Only push buttons widen, and they keep their horizontal centre in the same way.
    if (IsPushButton(item) && best.x > size.x) {
        pos.x += (size.x - best.x) / 2;
        size.x = best.x;
    }
    control.SetSize(pos.x, pos.y, size.x, size.y);
}

} // namespace

// Replaces the whole list. Only the pointers are stored, so the templates must outlive every later
// lookup.
void SetDialogTemplates(std::span<const DialogTemplate* const> templates)
{
    std::lock_guard guard(g_templatesLock);
    Templates().assign(templates.begin(), templates.end());
}

// Searches in list order, so when names repeat the first template wins; whole names are compared.
const DialogTemplate* FindDialogTemplate(std::wstring_view name)
{
    std::lock_guard guard(g_templatesLock);
    for (const DialogTemplate* dialogTemplate : Templates()) {
        if (dialogTemplate != nullptr && dialogTemplate->name != nullptr && dialogTemplate->name == name) {
            return dialogTemplate;
        }
    }
    return nullptr;
}

CDialog::CDialog() = default;

// A name with no matching template leaves dialogTemplate null, and RunModal then returns -1.
CDialog::CDialog(const wchar_t* templateName, CWnd* parent)
    : dialogTemplate(templateName ? FindDialogTemplate(templateName) : nullptr), parentWnd(parent)
{
}

CDialog::CDialog(const DialogTemplate& t, CWnd* parent) : dialogTemplate(&t), parentWnd(parent) {}

// Destroying a CDialog destroys its window too, so the toolkit window never points at a dead
// CDialog.
CDialog::~CDialog() { DestroyWindow(); }

// Requires dialogTemplate to be set; RunModal checks this and Create sets it.
BOOL CDialog::CreateWindowFromTemplate()
{
    const DialogTemplate& t = *dialogTemplate;
    auto* w = new DialogWindow(*this);
    wxWindow* parent = parentWnd ? parentWnd->GetWxWindow() : nullptr;
    // On failure the half-made window is deleted, and nothing is attached or registered.
    if (!w->Create(parent, wxID_ANY, wxString(t.caption ? t.caption : L""), wxDefaultPosition, wxDefaultSize,
                   DialogStyle(t))) {
        delete w;
        return FALSE;
    }
    // The template's 8-point dialog font stands for the desktop's dialog font.
    w->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Template sizes are in dialog units, and the conversion uses the window's font, so the font
    // must be set first.
    w->SetClientSize(w->ConvertDialogToPixels(wxSize(t.cx, t.cy)));
    w->Bind(wxEVT_CLOSE_WINDOW, &DialogWindow::OnCloseRequest, w);
    w->Bind(wxEVT_CHAR_HOOK, &DialogWindow::OnCharHook, w);

    // Set before the controls are made, because CreateControl parents each one to dialogWindow.
    dialogWindow = w;
    WindowAccess::Attach(*this, w, 0, nullptr);
    detail::AddLiveDialog(*this);

    // Created in template order, which is also the Tab order.
    for (const DialogItem& item : t.items) {
        CreateControl(item);
    }
    // Positioned after the controls exist; with DS_CENTER the template's x and y are ignored.
    if (t.style & DS_CENTER) {
        CenterWindow();
    } else {
        w->Move(w->ConvertDialogToPixels(wxPoint(t.x, t.y)));
    }
    // NotifyDialogShown runs each time the window is mapped, and never once the dialog has let the
    // window go.
    detail::WatchMapped(*w, [w] {
        if (w->owner != nullptr) {
            detail::NotifyDialogShown(*w->owner);
        }
    });
    return TRUE;
}

// Returns the new CWnd, which controls owns, or null when the item's kind makes no control.
CWnd* CDialog::CreateControl(const DialogItem& item)
{
    wxWindow* control = MakeControl(dialogWindow, item);
    if (control == nullptr) {
        return nullptr;
    }
    control->SetFont(dialogWindow->GetFont());
    Place(*dialogWindow, *control, item);
    // A focusable item without WS_TABSTOP can still be clicked, but Tab skips it.
    if (CanTakeFocus(item) && !(item.style & WS_TABSTOP)) {
        control->DisableFocusFromKeyboard();
    }
    if (item.style & WS_DISABLED) {
        control->Disable();
    }
    if (!(item.style & WS_VISIBLE)) {
        control->Hide();
    }
    if (IsPushButton(item)) {
        DialogWindow* w = dialogWindow;
        const int id = item.id;
        // Captures the window instead of the CDialog and checks owner, so a click after
        // DestroyWindow does nothing.
        control->Bind(wxEVT_BUTTON, [w, id](wxCommandEvent&) {
            if (w->owner != nullptr) {
                w->owner->Click(id);
            }
        });
    }
    auto wnd = std::make_unique<CWnd>();
    WindowAccess::Attach(*wnd, control, item.id, &item);
    controls.push_back(std::move(wnd));
    return controls.back().get();
}

// When OnInitDialog returns FALSE, the default focus is skipped; otherwise the first enabled,
// visible tab stop in template order takes the focus.
void CDialog::InitDialog()
{
    // dialogWindow is checked as well because OnInitDialog may have destroyed the window.
    if (OnInitDialog() == FALSE || dialogWindow == nullptr) {
        return;
    }
    for (const auto& control : controls) {
        const DialogItem& item = *WindowAccess::Item(*control);
        wxWindow* window = control->GetWxWindow();
        if (CanTakeFocus(item) && (item.style & WS_TABSTOP) && window && window->IsEnabled() && window->IsShown()) {
            gtk::FocusControl(window->GetHandle(), dialogWindow->GetHandle());
            return;
        }
    }
}

INT_PTR CDialog::DoModal()
{
    // Windows live on the user-interface thread; another thread waits.
    INT_PTR result = -1;
    RunOnUiThread([&] { result = RunModal(); });
    return result;
}

// Returns -1 when there is no template or a window already exists. Otherwise it returns the result
// passed to EndDialog, or IDCANCEL when the window is destroyed while it is shown.
INT_PTR CDialog::RunModal()
{
    if (dialogTemplate == nullptr || dialogWindow != nullptr) {
        return -1;
    }
    modal = true;
    // Cleared so that an end request left from a previous run does not end this one at once.
    endRequested = false;
    if (!CreateWindowFromTemplate()) {
        modal = false;
        return -1;
    }
    InitDialog();
    // Covers an EndDialog called from OnInitDialog, which set endResult and endRequested while no
    // modal loop was running to stop.
    INT_PTR result = endResult;
    if (!endRequested && dialogWindow != nullptr) {
        if (dialogTemplate->style & WS_VISIBLE) {
            // WM_SHOWWINDOW goes through the message map before the loop starts; its handler may
            // end or destroy the dialog, hence the second check.
            WindowProc(WM_SHOWWINDOW, TRUE, 0);
        }
        if (!endRequested && dialogWindow != nullptr) {
            result = dialogWindow->ShowModal();
        } else {
            result = endResult;
        }
    }
    // The window is destroyed on every path, so the same CDialog can run again.
    DestroyWindow();
    modal = false;
    detail::ModalLoopEnded();
    return result;
}

BOOL CDialog::Create(const wchar_t* templateName, CWnd* parent)
{
    const DialogTemplate* found = templateName ? FindDialogTemplate(templateName) : nullptr;
    return found ? Create(*found, parent) : FALSE;
}

// Modeless: fails when a window already exists, and the window is shown only when the template has
// WS_VISIBLE.
BOOL CDialog::Create(const DialogTemplate& t, CWnd* parent)
{
    if (dialogWindow != nullptr) {
        return FALSE;
    }
    dialogTemplate = &t;
    parentWnd = parent;
    modal = false;
    if (!CreateWindowFromTemplate()) {
        return FALSE;
    }
    InitDialog();
    if (dialogWindow != nullptr && (t.style & WS_VISIBLE)) {
        ShowWindow(SW_SHOW);
    }
    return TRUE;
}

// A modeless dialog is only hidden and keeps its window; only DestroyWindow removes it.
void CDialog::EndDialog(int result)
{
    if (!modal) {
        ShowWindow(SW_HIDE);
        return;
    }
    endResult = result;
    // IsModal is true only while ShowModal is running.
    if (dialogWindow != nullptr && dialogWindow->IsModal()) {
        dialogWindow->EndModal(result);
    } else {
        // Ended before it was shown (from OnInitDialog): DoModal returns at once.
        endRequested = true;
    }
}

// First ends a running modal loop with IDCANCEL so that RunModal's ShowModal returns. Then it
// clears owner and detaches every CWnd before asking the toolkit to delete the window, which the
// toolkit may do later.
BOOL CDialog::DestroyWindow()
{
    if (dialogWindow == nullptr) {
        return FALSE;
    }
    DialogWindow* w = dialogWindow;
    if (w->IsModal()) {
        w->EndModal(IDCANCEL);
    }
    w->owner = nullptr;
    dialogWindow = nullptr;
    WindowAccess::Detach(*this);
    for (const auto& control : controls) {
        WindowAccess::Detach(*control);
    }
    // Drops the CWnd wrappers; the template items they pointed at remain.
    controls.clear();
    detail::RemoveLiveDialog(*this);
    w->Destroy();
    return TRUE;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

CWnd* CDialog::GetDlgItem(int id) const
{
    for (const auto& control : controls) {
        if (control->GetDlgCtrlID() == id) {
            return control.get();
        }
    }
    return nullptr;
}

void CDialog::SetDlgItemText(int id, const wchar_t* text)
{
    if (CWnd* control = GetDlgItem(id)) {
        control->SetWindowText(text);
    }
}

// With no such control, a given buffer is made empty and 0 is returned.
UINT CDialog::GetDlgItemText(int id, wchar_t* buffer, int maxCount) const
{
    if (CWnd* control = GetDlgItem(id)) {
        return static_cast<UINT>(control->GetWindowText(buffer, maxCount));
    }
    if (buffer != nullptr && maxCount > 0) {
        buffer[0] = L'\0';
    }
    return 0;
}

int CDialog::GetDlgItemText(int id, std::wstring& text) const
{
    text.clear();
    if (CWnd* control = GetDlgItem(id)) {
        control->GetWindowText(text);
    }
    return static_cast<int>(text.size());
}

LRESULT CDialog::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* control = GetDlgItem(id);
    return control ? control->SendMessage(message, wParam, lParam) : 0;
}

// The first map entry that matches the message wins. A WM_COMMAND entry must also match both the
// notification code and the control id taken from wParam. After a matched handler runs, 0 is
// returned and the default handling is skipped.
LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool command = message == WM_COMMAND;
    for (const MessageMapEntry& entry : GetMessageMap()) {
        if (entry.message == message &&
            (!command || (entry.code == CommandCode(wParam) && entry.id == CommandId(wParam)))) {
            entry.handler(*this, wParam, lParam);
            return 0;
        }
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        // A close becomes a click of IDCANCEL, so a mapped Cancel handler also sees the close.
        Click(IDCANCEL);
        return 0;
    case WM_COMMAND:
        // Any other notification or id is swallowed here.
        if (CommandCode(wParam) == BN_CLICKED) {
            if (CommandId(wParam) == IDOK) {
                OnOK();
            } else if (CommandId(wParam) == IDCANCEL) {
                OnCancel();
            }
        }
        return 0;
    default:
        return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

// Clicks from a button, from Escape and from Enter all become this same WM_COMMAND carrying
// BN_CLICKED.
void CDialog::Click(int id) { SendMessage(WM_COMMAND, MakeCommandParam(id, BN_CLICKED)); }

CWnd* CDialog::GetFocusedItem() const
{
    if (dialogWindow == nullptr) {
        return nullptr;
    }
    // Null when the focus lies in none of the controls.
    void* focus = gtk_window_get_focus(dialogWindow->GetHandle());
    for (const auto& control : controls) {
        if (control->GetWxWindow() != nullptr && gtk::HoldsFocus(control->GetWxWindow()->GetHandle(), focus)) {
            return control.get();
        }
    }
    return nullptr;
}

// Tab and Shift+Tab go round the tab stops in template order. The dialog
// does this itself: the toolkit's own order passes over drop-down lists.
void CDialog::MoveFocus(bool forward)
{
    std::vector<CWnd*> stops;
    for (const auto& control : controls) {
        const DialogItem& item = *WindowAccess::Item(*control);
        const wxWindow* window = control->GetWxWindow();
        if (CanTakeFocus(item) && (item.style & WS_TABSTOP) && window && window->IsEnabled() && window->IsShown()) {
            stops.push_back(control.get());
        }
    }
    if (stops.empty()) {
        return;
    }
    // Example: with 3 stops and the focus on index 2, forward gives (2+1)%3 = 0 and backward gives
    // (2+3-1)%3 = 1. When no stop has the focus, forward starts at index 0 and backward at the
    // last stop.
    const auto current = std::find(stops.begin(), stops.end(), GetFocusedItem());
    std::size_t next = 0;
    if (current != stops.end()) {
        const std::size_t at = static_cast<std::size_t>(current - stops.begin());
        next = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
    } else if (!forward) {
        next = stops.size() - 1;
    }
    gtk::FocusControl(stops[next]->GetWxWindow()->GetHandle(), dialogWindow->GetHandle());
}

// Enter presses the push button that has the focus, else the default push
// button, else sends IDOK.
void CDialog::PressEnter()
{
    const CWnd* focus = GetFocusedItem();
    int defaultId = IDOK;
    bool haveDefault = false;
    for (const auto& control : controls) {
        const DialogItem& item = *WindowAccess::Item(*control);
        if (!IsPushButton(item)) {
            continue;
        }
        if (control.get() == focus) {
            Click(item.id);
            return;
        }
        // Only the first default push button in template order counts.
        if (!haveDefault && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            defaultId = item.id;
            haveDefault = true;
        }
    }
    // Sends IDOK when no push button has the focus and none is the default, even when the dialog
    // has no IDOK button.
    Click(defaultId);
}

namespace detail {

void AddLiveDialog(CDialog& dialog)
{
    std::lock_guard guard(g_liveDialogsLock);
    LiveDialogs().push_back(&dialog);
}

void RemoveLiveDialog(CDialog& dialog)
{
    std::lock_guard guard(g_liveDialogsLock);
    // Removes every entry equal to this dialog.
    std::erase(LiveDialogs(), &dialog);
}

// The list is copied first: DestroyWindow calls RemoveLiveDialog, which takes the same lock and
// changes the list.
void DestroyLiveDialogs()
{
    std::vector<CDialog*> open;
    {
        std::lock_guard guard(g_liveDialogsLock);
        open = LiveDialogs();
    }
    for (CDialog* dialog : open) {
        dialog->DestroyWindow();
    }
}

namespace {

// Runs a hook with a copy taken under the lock, so a hook may replace itself.
template <class Shown>
void RunHook(const std::function<void(Shown&)>& hook, Shown& shown)
{
    std::function<void(Shown&)> copy;
    {
        std::lock_guard guard(g_hookLock);
        copy = hook;
    }
    if (copy) {
        copy(shown);
    }
}

} // namespace

void NotifyDialogShown(CDialog& dialog) { RunHook(g_dialogShownHook, dialog); }

void NotifyFileDialogShown(CFileDialog& dialog) { RunHook(g_fileDialogShownHook, dialog); }

namespace {

// Owned by the signal connection and freed by ReleaseWatch.
struct MapWatch {
    wxWindow* window;
    std::function<void()> onMapped;
};

int OnMapEvent(void* /*widget*/, void* /*event*/, void* data)
{
    auto* watch = static_cast<MapWatch*>(data);
    // Run after the event, from the window's own queue: a window deleted in
    // the meantime takes the call with it.
    watch->window->CallAfter([watch] { watch->onMapped(); });
    // Returning 0 lets the map event reach other handlers too.
    return 0;
}

void ReleaseWatch(void* data, void* /*closure*/) { delete static_cast<MapWatch*>(data); }

} // namespace

// Connects to the widget's map-event with ReleaseWatch as the destroy notify, so the MapWatch is
// freed when the handler is disconnected, including when the widget is destroyed.
void WatchMapped(wxWindow& window, std::function<void()> onMapped)
{
    auto* watch = new MapWatch{&window, std::move(onMapped)};
    g_signal_connect_data(window.GetHandle(), "map-event", reinterpret_cast<GCallback>(&OnMapEvent), watch,
                          &ReleaseWatch, 0);
}

} // namespace detail

// Replaces the hook; an empty function turns it off, because RunHook calls only a non-empty copy.
void SetDialogShownHook(std::function<void(CDialog&)> hook)
{
    std::lock_guard guard(g_hookLock);
    g_dialogShownHook = std::move(hook);
}

void SetFileDialogShownHook(std::function<void(CFileDialog&)> hook)
{
    std::lock_guard guard(g_hookLock);
    g_fileDialogShownHook = std::move(hook);
}

} // namespace ui
