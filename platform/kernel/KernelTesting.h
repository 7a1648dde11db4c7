#pragma once
// Switches for tests of the thread code: they reach paths that a normal run
// meets only when the system runs out of resources.

#include <cstddef>

namespace kernel::testing {

// While on, every CreateEventW fails (returns INVALID_HANDLE_VALUE).
void SetEventCreationFails(bool fails);

// The number of events created and not yet closed, process-wide.
std::size_t OpenEventCount();

} // namespace kernel::testing
