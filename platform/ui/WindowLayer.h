#pragma once
// Shared inside the wxWidgets part of the dialog layer; not for its users.

#include <functional>

#include "Dialog.h"
#include "FileDialog.h"

class wxWindow;

namespace ui {

// Access to the private parts of CWnd and CDialog for the layer's own code.
struct WindowAccess {
    static void Attach(CWnd& wnd, wxWindow* window, int controlId, const DialogItem* item)
    {
        wnd.window = window;
        wnd.controlId = controlId;
        wnd.item = item;
    }
    static void Detach(CWnd& wnd) { wnd.window = nullptr; }
    static const DialogItem* Item(const CWnd& wnd) { return wnd.item; }
};

namespace detail {

// Dialogs whose windows exist, so the toolkit can close them all at the end.
void AddLiveDialog(CDialog& dialog);
void RemoveLiveDialog(CDialog& dialog);
void DestroyLiveDialogs();

// The test hooks, run once a window is on the screen.
void NotifyDialogShown(CDialog& dialog);
void NotifyFileDialogShown(CFileDialog& dialog);

// Calls `onMapped` (on the user-interface thread, after the event) each time
// the toolkit window appears on the screen.
void WatchMapped(wxWindow& window, std::function<void()> onMapped);

// Called after every modal loop: a quit request that arrived while a modal
// loop ran is passed on to the main loop now.
void ModalLoopEnded();

} // namespace detail
} // namespace ui
