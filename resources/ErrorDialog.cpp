// The error dialog: the message list, OK, Show Details and Write to File.

#include "DialogTemplates.h"

namespace resources {
namespace {

using namespace ui;

// The control ids here are literals rather than names from a shared header. LBS_NOSEL keeps lines
// unselectable while LBS_NOTIFY still reports clicks, and both scroll bars let long messages be
// read.
constexpr DialogItem kItems[] = {
    {ItemKind::ListBox, 1001, nullptr, 6, 6, 300, 114,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY},
    {ItemKind::Button, 1002, L"OK", 126, 132, 60, 18, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {ItemKind::Button, 1003, L"Show Details", 240, 126, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {ItemKind::Button, 1004, L"Write to File", 240, 144, 60, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};

} // namespace

// Unlike the main dialog, it carries WS_VISIBLE and DS_SYSMODAL and has no system menu or minimize
// box.
extern const DialogTemplate kErrorDialog{
    L"ErrorDialog",
    L"An Error Occurred",
    0, 0, 316, 165,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_CENTER | DS_SYSMODAL | DS_3DLOOK,
    WS_EX_APPWINDOW,
    L"Microsoft Sans Serif", 8,
    kItems,
};

} // namespace resources
