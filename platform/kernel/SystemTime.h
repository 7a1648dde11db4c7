#pragma once
// The current time as a broken-down UTC calendar record.

#include <cstdint>

namespace kernel {

struct SystemTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;        // 1 to 12
    std::uint16_t dayOfWeek = 0;    // 0 = Sunday
    std::uint16_t day = 0;          // 1 to 31
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// Reads the system clock as UTC.
SystemTime GetSystemTime();

} // namespace kernel
