#pragma once
// A dialog template: the dialog's caption, size and styles and its controls
// in template order, every position and size in dialog units. The dialog
// layer places the controls with the dialog font's dialog units (a quarter
// of the average character width across, an eighth of the character height
// down), so a template keeps its proportions with any desktop font. The
// template order is also the Tab order.
//
// Templates are constexpr tables, handed to the layer with
// ui::SetDialogTemplates:
//
//     constexpr ui::DialogItem kItems[] = {
//         {ui::ItemKind::Button, 1002, L"OK", 126, 132, 60, 18,
//          ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP | ui::BS_DEFPUSHBUTTON},
//     };
//     constexpr ui::DialogTemplate kDialog{L"Name", L"Caption", 0, 0, 316, 165,
//         ui::WS_POPUP | ui::WS_CAPTION, 0, L"MS Shell Dlg", 8, kItems};

#include <cstdint>
#include <span>

namespace ui {

// The control classes of a template. A group box is a Button with BS_GROUPBOX.
enum class ItemKind : std::uint8_t { Button, Edit, Static, ListBox, ComboBox };

// Styles shared by every window (upper 16 bits).
inline constexpr std::uint32_t WS_POPUP = 0x80000000u;
inline constexpr std::uint32_t WS_CHILD = 0x40000000u;
inline constexpr std::uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr std::uint32_t WS_DISABLED = 0x08000000u;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr std::uint32_t WS_BORDER = 0x00800000u;
inline constexpr std::uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr std::uint32_t WS_HSCROLL = 0x00100000u;
inline constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr std::uint32_t WS_GROUP = 0x00020000u;     // controls
inline constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000u; // dialogs
inline constexpr std::uint32_t WS_TABSTOP = 0x00010000u;

// Dialog styles (lower 16 bits of a dialog's style).
inline constexpr std::uint32_t DS_SYSMODAL = 0x0002u;
inline constexpr std::uint32_t DS_3DLOOK = 0x0004u;
inline constexpr std::uint32_t DS_MODALFRAME = 0x0080u;
inline constexpr std::uint32_t DS_CENTER = 0x0800u;
inline constexpr std::uint32_t DS_SHELLFONT = 0x0048u;
// Extended dialog style: the dialog has its own task-bar button.
inline constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000u;

// Button styles.
inline constexpr std::uint32_t BS_PUSHBUTTON = 0x0000u;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr std::uint32_t BS_GROUPBOX = 0x0007u;
inline constexpr std::uint32_t BS_TYPEMASK = 0x000Fu;

// Edit styles.
inline constexpr std::uint32_t ES_LEFT = 0x0000u;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 0x0080u;
inline constexpr std::uint32_t ES_READONLY = 0x0800u;

// Static styles.
inline constexpr std::uint32_t SS_LEFT = 0x0000u;
inline constexpr std::uint32_t SS_CENTER = 0x0001u;
inline constexpr std::uint32_t SS_RIGHT = 0x0002u;

// List-box styles.
inline constexpr std::uint32_t LBS_NOTIFY = 0x0001u;
inline constexpr std::uint32_t LBS_NOINTEGRALHEIGHT = 0x0100u;
inline constexpr std::uint32_t LBS_NOSEL = 0x4000u;

// Combo-box styles. The template height of a combo box includes its
// dropped-down list; the closed box is one row high.
inline constexpr std::uint32_t CBS_DROPDOWNLIST = 0x0003u;
inline constexpr std::uint32_t CBS_SORT = 0x0100u;

struct DialogItem {
    ItemKind kind;
    int id;                // -1 for labels and group boxes
    const wchar_t* text;   // null or empty for none
    short x, y, cx, cy;    // dialog units
    std::uint32_t style;
};

struct DialogTemplate {
    const wchar_t* name;
    const wchar_t* caption;
    short x, y, cx, cy;    // dialog units; cx, cy give the client area
    std::uint32_t style;
    std::uint32_t exStyle;
    // The template's font; the dialog is shown in the desktop's default
    // dialog font, the stand-in for the framework's 8-point dialog fonts.
    const wchar_t* fontName;
    int pointSize;
    std::span<const DialogItem> items;
};

} // namespace ui
