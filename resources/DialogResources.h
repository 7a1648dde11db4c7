#pragma once
// The program's dialog templates, found by name.
//
// Adding a template: write its table in a new file of this folder (one
// constexpr ui::DialogItem array in template order and one
// ui::DialogTemplate; see ErrorDialog.cpp), declare it in
// DialogTemplates.h and add it to kTemplates in DialogResources.cpp.

#include <string_view>

#include "DialogTemplate.h"

namespace resources {

// The template with this name; null when there is none.
const ui::DialogTemplate* FindDialogTemplate(std::wstring_view name);

} // namespace resources
