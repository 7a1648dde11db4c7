#include "FileDialog.h"

#include <cwctype>
#include <exception>
#include <memory>
#include <string_view>

#include <wx/arrstr.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/filename.h>

#include "GtkCalls.h"
#include "TextConversion.h"
#include "UiDispatcher.h"
#include "WindowLayer.h"

namespace ui {

namespace {

// "*.wv" -> "*.[wW][vV]". A pattern with classes of its own stays as it is.
std::wstring CaseInsensitivePattern(std::wstring_view pattern)
{
    if (pattern.find(L'[') != std::wstring_view::npos) {
        return std::wstring(pattern);
    }
    std::wstring anyCase;
    for (const wchar_t c : pattern) {
        const auto lower = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
        const auto upper = static_cast<wchar_t>(std::towupper(static_cast<std::wint_t>(c)));
        if (lower == upper) {
            anyCase += c;
        } else {
            anyCase += {L'[', lower, upper, L']'};
        }
    }
    return anyCase;
}

// GTK matches a filter's patterns case-sensitively, so "*.wv" would hide
// CAPTURE.WV. Each of the chooser's filters, which the toolkit made from
// `wildcard` in the order its own parser gives, gets each of its patterns
// once more with every letter as a class of both cases; the toolkit keeps
// the patterns as given, for what it derives from them.
void MakeFiltersIgnoreCase(void* chooser, const wxString& wildcard)
{
    wxArrayString descriptions;
    wxArrayString patterns;
    wxParseCommonDialogsFilter(wildcard, descriptions, patterns);
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    std::size_t index = 0;
    for (GSList* at = filters; at != nullptr && index < patterns.size(); at = at->next, ++index) {
        for (wxString pattern : wxSplit(patterns[index], L';', L'\0')) {
            pattern.Trim(true).Trim(false);
            const std::wstring given = pattern.ToStdWstring();
            const std::wstring anyCase = CaseInsensitivePattern(given);
            if (!given.empty() && anyCase != given) {
                gtk_file_filter_add_pattern(at->data, kernel::WideToUtf8(anyCase).c_str());
            }
        }
    }
    g_slist_free(filters);
}

} // namespace

// The toolkit's file dialog, with the save dialog's name box and type list.
// wxWidgets tells nothing when the user picks another file type, so the
// dialog listens to GTK's own notification of the chooser's filter.
class FileDialogWindow : public wxFileDialog, public IFileSaveDialog {
public:
    FileDialogWindow(CFileDialog& dialog, wxWindow* parent, const wxString& caption, const wxString& folder,
                     const wxString& name, const wxString& wildcard, long style)
        : wxFileDialog(parent, caption, folder, name, wildcard, style), owner(dialog)
    {
        MakeFiltersIgnoreCase(GetHandle(), wildcard);
        // Open or Save, which Enter presses, looks like the default button.
        gtk::MarkDefaultAction(gtk_dialog_get_widget_for_response(GetHandle(), gtk::kResponseAccept));
        g_signal_connect_data(GetHandle(), "notify::filter", reinterpret_cast<GCallback>(&OnFilterChanged), this,
                              nullptr, 0);
        detail::WatchMapped(*this, [this] {
            shown = true;
            detail::NotifyFileDialogShown(owner);
        });
    }

    std::wstring GetFileName() const override
    {
        std::unique_ptr<char, decltype(&g_free)> text(gtk_file_chooser_get_current_name(GetHandle()), &g_free);
        return text ? kernel::Utf8ToWide(text.get()) : std::wstring();
    }

    UINT GetFileTypeIndex() const override { return static_cast<UINT>(GetFilterIndex() + 1); }

    void SetFileName(const wchar_t* name) override
    {
        gtk_file_chooser_set_current_name(GetHandle(), kernel::WideToUtf8(name ? name : L"").c_str());
    }

    // The chosen file's path as the file system names it. The toolkit's own
    // path is text, and comes back empty for a name that is not UTF-8.
    std::wstring GetChosenPath() const
    {
        std::unique_ptr<char, decltype(&g_free)> path(gtk_file_chooser_get_filename(GetHandle()), &g_free);
        return path ? kernel::FileNameToWide(path.get()) : std::wstring();
    }

    // Shows the folder named by the file system's bytes of `folder`.
    void ShowFolder(const std::wstring& folder)
    {
        gtk_file_chooser_set_current_folder(GetHandle(), kernel::WideToFileName(folder).c_str());
    }

    // An exception from OnTypeChange, which must not cross GTK's C code; it
    // ends the dialog and DoModal throws it again.
    std::exception_ptr failure;

private:
    static void OnFilterChanged(void* /*chooser*/, void* /*property*/, void* data)
    {
        auto* self = static_cast<FileDialogWindow*>(data);
        // The toolkit sets the first filter while it builds the dialog; only
        // the user's choices count.
        if (!self->shown || self->failure) {
            return;
        }
        try {
            self->owner.OnTypeChange();
        } catch (...) {
            self->failure = std::current_exception();
            self->EndModal(wxID_CANCEL);
        }
    }

    CFileDialog& owner;
    bool shown = false;
};

namespace {

// The folder of the file last chosen in a file dialog of this process. File
// dialogs run on the user-interface thread only.
std::wstring g_lastFolder;

// True when the toolkit's file-name conversion gives the name's own bytes:
// it has no form for a byte that is not part of UTF-8.
bool ToolkitCanName(const std::wstring& name) { return kernel::WideToFileName(name) == kernel::WideToUtf8(name); }

// The name box holds text: a byte of the name that is not part of UTF-8
// shows as a replacement character.
wxString NameBoxText(const wxString& name)
{
    return wxString(kernel::Utf8ToWide(kernel::WideToUtf8(name.ToStdWstring())));
}

// The framework's filter string ends in "||"; the toolkit's takes none.
wxString Wildcard(std::wstring filter)
{
    while (!filter.empty() && filter.back() == L'|') {
        filter.pop_back();
    }
    return wxString(filter);
}

} // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const wchar_t* defaultExt, const wchar_t* fileName, DWORD dialogFlags,
                         const wchar_t* filterText, CWnd* parent)
    : openDialog(openFileDialog != FALSE), defaultExtension(defaultExt ? defaultExt : L""),
      initialName(fileName ? fileName : L""), flags(dialogFlags), filter(filterText ? filterText : L""),
      parentWnd(parent)
{
}

CFileDialog::~CFileDialog() = default;

IFileSaveDialog* CFileDialog::GetIFileSaveDialog() { return openDialog ? nullptr : dialogWindow; }

wxWindow* CFileDialog::GetWxWindow() const { return dialogWindow; }

void CFileDialog::OnTypeChange() {}

INT_PTR CFileDialog::DoModal()
{
    // Windows live on the user-interface thread; another thread waits.
    INT_PTR result = IDCANCEL;
    RunOnUiThread([&] { result = RunModal(); });
    return result;
}

INT_PTR CFileDialog::RunModal()
{
    long style = openDialog ? wxFD_OPEN : wxFD_SAVE;
    if (!openDialog && (flags & OFN_OVERWRITEPROMPT)) {
        style |= wxFD_OVERWRITE_PROMPT;
    }
    if (openDialog && (flags & OFN_FILEMUSTEXIST)) {
        style |= wxFD_FILE_MUST_EXIST;
    }
    // An initial name with a folder opens the dialog in that folder; without
    // one it opens where the last file was chosen.
    const wxFileName initial{wxString(initialName)};
    const std::wstring folder = initial.GetPath().empty() ? g_lastFolder : initial.GetPath().ToStdWstring();
    // A folder the toolkit cannot name is shown by its bytes instead.
    const bool toolkitFolder = ToolkitCanName(folder);
    wxWindow* parent = parentWnd ? parentWnd->GetWxWindow() : nullptr;
    FileDialogWindow window(*this, parent, openDialog ? L"Open" : L"Save As",
                            toolkitFolder ? wxString(folder) : wxString(), NameBoxText(initial.GetFullName()),
                            Wildcard(filter), style);
    if (!toolkitFolder) {
        window.ShowFolder(folder);
    }
    pathName.clear();
    dialogWindow = &window;
    const int answer = window.ShowModal();
    dialogWindow = nullptr;
    detail::ModalLoopEnded();
    if (window.failure) {
        std::rethrow_exception(window.failure);
    }
    if (answer != wxID_OK) {
        return IDCANCEL;
    }
    wxFileName chosen(wxString(window.GetChosenPath()));
    // A name typed without an extension gets the default one.
    if (!defaultExtension.empty() && !chosen.HasExt()) {
        chosen.SetExt(wxString(defaultExtension));
    }
    pathName = chosen.GetFullPath().ToStdWstring();
    g_lastFolder = chosen.GetPath().ToStdWstring();
    return IDOK;
}

} // namespace ui
