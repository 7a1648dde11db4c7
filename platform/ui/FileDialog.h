#pragma once
// CFileDialog: the desktop's file dialog for opening or saving one file.
//
//     ui::CFileDialog dlg(FALSE, nullptr, L"out.txt",
//                         ui::OFN_OVERWRITEPROMPT | ui::OFN_PATHMUSTEXIST,
//                         L"Text Files|*.txt|All Files|*.*||", this);
//     if (dlg.DoModal() == ui::IDOK) use(dlg.GetPathName());
//
// The filter is the framework's '|'-separated list of (description, patterns)
// pairs, patterns separated by ';', ending in "||". A save dialog calls
// OnTypeChange whenever the user picks another file type; from there
// GetIFileSaveDialog gives the name box and the chosen type.

#include <string>

#include "UiTypes.h"
#include "Wnd.h"

namespace ui {

inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002u; // save: ask before replacing a file
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004u;    // accepted, no effect
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800u;   // the chosen folder must exist
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000u;   // open: the chosen file must exist

// The open save dialog's name box and type list.
class IFileSaveDialog {
public:
    // The text of the file-name box as typed.
    virtual std::wstring GetFileName() const = 0;
    // The chosen filter, counted from 1 in the order of the filter string.
    virtual UINT GetFileTypeIndex() const = 0;
    // Replaces the text of the file-name box.
    virtual void SetFileName(const wchar_t* name) = 0;

protected:
    ~IFileSaveDialog() = default;
};

class FileDialogWindow;

class CFileDialog {
public:
    // fileName may hold a folder: the dialog then opens in that folder;
    // without one it opens in the folder of the file last chosen in a file
    // dialog of this process (the current folder before any was chosen).
    explicit CFileDialog(BOOL openFileDialog, const wchar_t* defaultExtension = nullptr,
                         const wchar_t* fileName = nullptr,
                         DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                         const wchar_t* filter = nullptr, CWnd* parent = nullptr);
    virtual ~CFileDialog();
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // Shows the dialog until the user chooses (IDOK) or cancels (IDCANCEL).
    // From another thread it runs on the user-interface thread.
    virtual INT_PTR DoModal();

    // The chosen file's full path after IDOK (empty before), as the file
    // system names it: a name that is not UTF-8 keeps its bytes (see
    // kernel::FileNameToWide).
    std::wstring GetPathName() const { return pathName; }

    // The save dialog while it is open; null otherwise (and for open dialogs).
    IFileSaveDialog* GetIFileSaveDialog();

    // The open dialog's toolkit window, for tests; null when none is open.
    wxWindow* GetWxWindow() const;

protected:
    // The user picked another file type (save dialogs); does nothing here.
    virtual void OnTypeChange();

private:
    friend class FileDialogWindow;

    INT_PTR RunModal();

    bool openDialog;
    std::wstring defaultExtension;
    std::wstring initialName;
    DWORD flags;
    std::wstring filter;
    CWnd* parentWnd;
    std::wstring pathName;
    FileDialogWindow* dialogWindow = nullptr;
};

} // namespace ui
