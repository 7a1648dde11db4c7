#pragma once
// The dialog templates of the program, one table per dialog.

#include "DialogTemplate.h"

namespace resources {

extern const ui::DialogTemplate kErrorDialog;
extern const ui::DialogTemplate kConvertDialog;

} // namespace resources
