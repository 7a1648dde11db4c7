#pragma once
// The argument tests every function of the layer starts with.

#include "ipps.h"

namespace kelvo::vector {

// Every pointer first, then the length, in the library's order.
template <class... Pointee>
constexpr IppStatus CheckArguments(int len, const Pointee*... pointers)
{
    if ((!pointers || ...)) {
        return ippStsNullPtrErr;
    }
    return len < 1 ? ippStsSizeErr : ippStsNoErr;
}

} // namespace kelvo::vector
