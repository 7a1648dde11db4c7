// The toolkit's message box behind ui::MessageBoxW.

#include <wx/msgdlg.h>

#include "GtkCalls.h"
#include "WinApp.h"
#include "WindowLayer.h"

namespace ui {

void InstallWindowMessageBox()
{
    SetMessageBoxPresenter([](HWND owner, std::wstring_view text, std::wstring_view caption, unsigned flags) {
        const CWnd* ownerWnd = CWnd::FromHandle(owner);
        wxWindow* parent = ownerWnd ? ownerWnd->GetWxWindow() : nullptr;
        long style = wxOK | wxCENTRE;
        if (flags & MB_ICONINFORMATION) {
            style |= wxICON_INFORMATION;
        }
        if (flags & MB_TOPMOST) {
            style |= wxSTAY_ON_TOP;
        }
        wxMessageDialog box(parent, wxString(text.data(), text.size()), wxString(caption.data(), caption.size()),
                            style);
        // The toolkit makes the box's window only once it is shown: its OK,
        // which Enter presses, gets the default button's look from the
        // box's own loop.
        box.CallAfter([&box] {
            if (box.GetHandle() != nullptr) {
                gtk::MarkDefaultAction(gtk_dialog_get_widget_for_response(box.GetHandle(), gtk::kResponseOk));
            }
        });
        box.ShowModal();
        detail::ModalLoopEnded();
        return IDOK;
    });
}

} // namespace ui
