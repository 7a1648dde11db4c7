#pragma once
// The message box of the system, callable from any thread: it is shown by
// the user-interface thread (through the UiDispatcher) and the caller waits
// for its answer. What shows it is installed by the window layer, or by a
// test that answers boxes itself.

#include <functional>
#include <string_view>

namespace ui {

struct WindowObject;
// A window handle: the window layer's own window object behind an opaque
// pointer; null for "no window".
using HWND = WindowObject*;

inline constexpr unsigned MB_OK = 0x00000000u;
inline constexpr unsigned MB_ICONINFORMATION = 0x00000040u;
inline constexpr unsigned MB_TOPMOST = 0x00040000u;
inline constexpr int IDOK = 1;

// Shows the box on the user-interface thread, owned by `owner` (may be null),
// and returns the button pressed. Without a presenter installed the text is
// written to standard error and IDOK is returned.
int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, unsigned flags);

using MessageBoxPresenter =
    std::function<int(HWND owner, std::wstring_view text, std::wstring_view caption, unsigned flags)>;
// Replaces the presenter; an empty function restores the default.
void SetMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace ui
