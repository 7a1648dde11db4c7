#pragma once
// The dialog templates of the program, one table per dialog.

#include "DialogTemplate.h"

namespace resources {

extern const ui::DialogTemplate kErrorDialog;

} // namespace resources
