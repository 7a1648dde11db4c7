#pragma once
// Hooks for tests (and measurements) that drive dialogs: each hook runs on
// the user-interface thread once a dialog's window is on the screen, inside
// the dialog's modal loop when it is modal, so it can read the controls,
// press buttons and end the dialog. An empty function removes a hook.

#include <functional>

#include "Dialog.h"
#include "FileDialog.h"

namespace ui {

void SetDialogShownHook(std::function<void(CDialog&)> hook);
void SetFileDialogShownHook(std::function<void(CFileDialog&)> hook);

} // namespace ui
