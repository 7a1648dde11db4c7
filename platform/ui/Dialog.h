#pragma once
// CDialog: a dialog built from a template (DialogTemplate.h), used modally
// (DoModal / EndDialog) or modeless (Create / ShowWindow / DestroyWindow).
//
// A derived dialog routes messages to its handlers with a message map of
// (message, control id, handler) entries:
//
//     class CMyDlg : public ui::CDialog {
//     protected:
//         ui::MessageMap GetMessageMap() const override
//         {
//             static constexpr ui::MessageMapEntry map[] = {
//                 ui::OnWmClose<&CMyDlg::OnClose>(),
//                 ui::OnWmShowWindow<&CMyDlg::OnShowWindow>(), // void OnShowWindow(ui::BOOL, ui::UINT)
//                 ui::OnBnClicked<&CMyDlg::OnGoButton>(1065),  // void OnGoButton()
//             };
//             return map;
//         }
//     };
//
// What the map does not handle gets the framework's default: a click of
// IDOK calls OnOK, of IDCANCEL calls OnCancel (both end the dialog); Enter
// clicks the focused push button, else the default push button (IDOK when
// there is none); Escape clicks IDCANCEL; WM_CLOSE clicks IDCANCEL.
// User-interface thread only, except DoModal, which runs on the
// user-interface thread when called from another one.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DialogTemplate.h"
#include "Wnd.h"

namespace ui {

using MessageHandlerThunk = void (*)(CWnd& target, WPARAM wParam, LPARAM lParam);

struct MessageMapEntry {
    UINT message;  // WM_CLOSE, WM_SHOWWINDOW or WM_COMMAND
    UINT code;     // notification code for WM_COMMAND (BN_CLICKED)
    int id;        // control id for WM_COMMAND, 0 otherwise
    MessageHandlerThunk handler;
};
using MessageMap = std::span<const MessageMapEntry>;

namespace detail {
template <class Member>
struct MemberOf;
template <class C, class R, class... A>
struct MemberOf<R (C::*)(A...)> {
    using Class = C;
};
template <auto Handler>
using HandlerClass = typename MemberOf<decltype(Handler)>::Class;
} // namespace detail

// BN_CLICKED of control `id` -> void Handler().
template <auto Handler>
constexpr MessageMapEntry OnBnClicked(int id)
{
    return {WM_COMMAND, BN_CLICKED, id, [](CWnd& target, WPARAM, LPARAM) {
                (static_cast<detail::HandlerClass<Handler>&>(target).*Handler)();
            }};
}

// WM_CLOSE -> void Handler(). Without an entry WM_CLOSE clicks IDCANCEL.
template <auto Handler>
constexpr MessageMapEntry OnWmClose()
{
    return {WM_CLOSE, 0, 0, [](CWnd& target, WPARAM, LPARAM) {
                (static_cast<detail::HandlerClass<Handler>&>(target).*Handler)();
            }};
}

// WM_SHOWWINDOW -> void Handler(BOOL show, UINT status).
template <auto Handler>
constexpr MessageMapEntry OnWmShowWindow()
{
    return {WM_SHOWWINDOW, 0, 0, [](CWnd& target, WPARAM wParam, LPARAM lParam) {
                (static_cast<detail::HandlerClass<Handler>&>(target).*Handler)(
                    static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
            }};
}

// The program hands the layer its templates at start-up, before its first
// dialog; dialogs made by template name find them here. A later call
// replaces the list. The templates must outlive every dialog made from them.
void SetDialogTemplates(std::span<const DialogTemplate* const> templates);
// The handed-over template with this name; null when there is none.
const DialogTemplate* FindDialogTemplate(std::wstring_view name);

class DialogWindow;

class CDialog : public CWnd {
public:
    // Modeless use: the template is given to Create.
    CDialog();
    // Modal use: the template by name (among those handed over with
    // SetDialogTemplates) or given directly, run with DoModal.
    explicit CDialog(const wchar_t* templateName, CWnd* parent = nullptr);
    explicit CDialog(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window, calls OnInitDialog, shows it modally until
    // EndDialog and destroys the window; returns EndDialog's result, or -1
    // when the template is missing or the window cannot be created.
    virtual INT_PTR DoModal();

    // Creates the modeless window from the template (hidden unless the
    // template has WS_VISIBLE), calls OnInitDialog and returns TRUE; FALSE
    // when the template is missing or the window already exists.
    BOOL Create(const wchar_t* templateName, CWnd* parent = nullptr);
    BOOL Create(const DialogTemplate& dialogTemplate, CWnd* parent = nullptr);

    // Ends a modal dialog with `result` (also from OnInitDialog, before it is
    // shown); hides a modeless one.
    void EndDialog(int result);

    BOOL DestroyWindow() override;

    // Called once the controls exist, before the dialog is shown. TRUE puts
    // the focus on the first tab stop.
    virtual BOOL OnInitDialog();
    // Default handlers of IDOK and IDCANCEL: EndDialog(IDOK) / EndDialog(IDCANCEL).
    virtual void OnOK();
    virtual void OnCancel();

    // The control with this id (the first one for -1); null when there is none.
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, const wchar_t* text);
    // Copies at most maxCount - 1 characters and a zero; returns the number copied.
    UINT GetDlgItemText(int id, wchar_t* buffer, int maxCount) const;
    int GetDlgItemText(int id, std::wstring& text) const;
    // SendMessage to the control; 0 when there is no such control.
    LRESULT SendDlgItemMessage(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The control that has the keyboard focus; null when none has it.
    CWnd* GetFocusedItem() const;

protected:
    virtual MessageMap GetMessageMap() const { return {}; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    friend class DialogWindow;

    INT_PTR RunModal();
    BOOL CreateWindowFromTemplate();
    void InitDialog();
    CWnd* CreateControl(const DialogItem& item);
    void PressEnter();
    void MoveFocus(bool forward);
    void Click(int id);

    const DialogTemplate* dialogTemplate = nullptr;
    CWnd* parentWnd = nullptr;
    DialogWindow* dialogWindow = nullptr;
    std::vector<std::unique_ptr<CWnd>> controls;
    bool modal = false;
    bool endRequested = false;
    int endResult = 0;
};

} // namespace ui
