#pragma once
// The basic types, window messages and constants of the dialog framework,
// with the names and meanings the system's dialogs rely on.

#include <cstdint>

#include "ModalSeam.h" // HWND, IDOK

// The framework's truth values for BOOL results. The window toolkit's
// headers define the same two names with the same values.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

namespace ui {

using BOOL = int;
using UINT = unsigned;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using INT_PTR = std::intptr_t;

// Dialog results and the command ids of Enter and Escape.
inline constexpr int IDCANCEL = 2;

// Window messages.
inline constexpr UINT WM_CLOSE = 0x0010;      // close request (caption button, Alt+F4, window manager)
inline constexpr UINT WM_QUIT = 0x0012;       // ends the application's message loop; wParam: exit code
inline constexpr UINT WM_SHOWWINDOW = 0x0018; // wParam: TRUE when shown, FALSE when hidden; lParam: status (0)
inline constexpr UINT WM_COMMAND = 0x0111;    // wParam: MakeCommandParam(control id, notification code)

// Notification code of WM_COMMAND: a push button was clicked (also by Enter
// on the default button, or Escape for IDCANCEL).
inline constexpr UINT BN_CLICKED = 0;

constexpr WPARAM MakeCommandParam(int id, UINT code)
{
    return (static_cast<WPARAM>(code & 0xFFFFu) << 16) | static_cast<WPARAM>(static_cast<unsigned>(id) & 0xFFFFu);
}
constexpr int CommandId(WPARAM wParam) { return static_cast<std::int16_t>(wParam & 0xFFFFu); }
constexpr UINT CommandCode(WPARAM wParam) { return static_cast<UINT>((wParam >> 16) & 0xFFFFu); }

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;

// List-box messages (sent with CDialog::SendDlgItemMessage or CWnd::SendMessage).
// Texts travel as a const wchar_t* in lParam; LB_GETTEXT copies into a
// wchar_t buffer of at least LB_GETTEXTLEN + 1 characters.
inline constexpr UINT LB_ADDSTRING = 0x0180;           // lParam: text -> index of the new line
inline constexpr UINT LB_RESETCONTENT = 0x0184;        // removes every line
inline constexpr UINT LB_SETCURSEL = 0x0186;           // wParam: index, or -1 for none
inline constexpr UINT LB_GETCURSEL = 0x0188;           // -> index, or LB_ERR when none
inline constexpr UINT LB_GETTEXT = 0x0189;             // wParam: index, lParam: buffer -> length
inline constexpr UINT LB_GETTEXTLEN = 0x018A;          // wParam: index -> length
inline constexpr UINT LB_GETCOUNT = 0x018B;            // -> number of lines
inline constexpr UINT LB_GETHORIZONTALEXTENT = 0x0193; // -> pixels
inline constexpr UINT LB_SETHORIZONTALEXTENT = 0x0194; // wParam: pixels the horizontal scroll reaches at least
inline constexpr LRESULT LB_ERR = -1;

// Combo-box messages, same conventions.
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr LRESULT CB_ERR = -1;

} // namespace ui
