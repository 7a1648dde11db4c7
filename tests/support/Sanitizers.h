#pragma once
// Whether the test program was built with AddressSanitizer: such builds run
// the same checks over fewer random values, and skip what the sanitizer's own
// allocator handles differently (a failing operator new ends the process).
// The tests ask the same question as the code they test.

#include "AddressSanitizer.h"

namespace test {

using kernel::kAddressSanitizer;

} // namespace test
