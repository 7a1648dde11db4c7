#pragma once
// The program's icon: the 48-pixel PNG that is installed with the desktop
// entry, compiled into the executable so that its windows show it wherever
// the program runs from.

#include <span>

namespace resources {

std::span<const unsigned char> ProgramIconPng();

} // namespace resources
