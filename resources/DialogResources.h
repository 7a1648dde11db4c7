#pragma once
// The program's dialog templates, which the program hands to the dialog
// layer at start-up (ui::SetDialogTemplates); dialogs then find them by name.
//
// Adding a template: write its table in a new file of this folder (one
// constexpr ui::DialogItem array in template order and one
// ui::DialogTemplate; see ErrorDialog.cpp), declare it in
// DialogTemplates.h and add it to kTemplates in DialogResources.cpp. Control
// ids that the program's code uses go in a header of their own that both the
// table and the code include (see ConvertDialogIds.h).

#include <span>

#include "DialogTemplate.h"

namespace resources {

// Every template of the program, for ui::SetDialogTemplates.
std::span<const ui::DialogTemplate* const> DialogTemplates();

} // namespace resources
