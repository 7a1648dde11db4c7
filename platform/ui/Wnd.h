#pragma once
// CWnd: a window of the dialog layer, a dialog or one of its controls. The
// window itself lives in the window toolkit; a CWnd exists before its window
// is created and after it is destroyed (GetSafeHwnd() is then null).
// User-interface thread only.

#include <string>
#include <string_view>

#include "UiTypes.h"

class wxWindow;

namespace ui {

struct DialogItem;

struct WindowObject {
protected:
    WindowObject() = default;
    ~WindowObject() = default;
};

class CWnd : public WindowObject {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The handle of this window for owner parameters (message boxes, file
    // dialogs); null while the window does not exist.
    HWND GetSafeHwnd() const;
    // The CWnd behind a handle from GetSafeHwnd; null for null.
    static CWnd* FromHandle(HWND handle);

    // The control id from the template (-1 for labels), 0 for a dialog.
    int GetDlgCtrlID() const { return controlId; }

    void SetWindowText(const wchar_t* text);
    // Copies at most maxCount - 1 characters and a terminating zero into
    // buffer; returns the number copied (0 when maxCount < 1 or no window).
    int GetWindowText(wchar_t* buffer, int maxCount) const;
    void GetWindowText(std::wstring& text) const;

    // Whether the text, written into this control, is shown whole within
    // its width: an edit's text area, a label's width. False without a window.
    BOOL IsTextShownWhole(std::wstring_view text) const;

    // SW_SHOW / SW_HIDE. A dialog receives WM_SHOWWINDOW first. A hidden
    // dialog has left the screen when this returns. Returns whether the
    // window was visible before.
    BOOL ShowWindow(int command);
    BOOL IsWindowVisible() const;
    // Centres the window on alternateOwner, else on its parent, else on the screen.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    // Destroys the window (not the CWnd); FALSE when there was none.
    virtual BOOL DestroyWindow();

    // Sends a message to this window and returns its result. Controls handle
    // the LB_ / CB_ messages; dialogs route WM_CLOSE, WM_SHOWWINDOW and
    // WM_COMMAND through their message maps.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The toolkit window (null while none exists), for the layer itself and for tests.
    wxWindow* GetWxWindow() const { return window; }

protected:
    // The message handling of this window: dialogs look in their message
    // map first; what is not handled goes to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing: controls answer the list-box and combo-box
    // messages, dialogs turn WM_CLOSE into IDCANCEL and IDOK / IDCANCEL
    // clicks into OnOK / OnCancel; anything else gives 0.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The default processing of WM_SHOWWINDOW and WM_CLOSE, for handlers that
    // run it themselves.
    void OnShowWindow(BOOL show, UINT status);
    void OnClose();

private:
    friend class CDialog;
    friend struct WindowAccess;

    wxWindow* window = nullptr;
    int controlId = 0;
    const DialogItem* item = nullptr; // the template entry of a control
    unsigned horizontalExtent = 0;
};

} // namespace ui
