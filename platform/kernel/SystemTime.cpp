/*
 * Reads the real-time clock and breaks it into a UTC calendar record with millisecond precision.
 */
#include "SystemTime.h"

#include <ctime>

namespace kernel {

SystemTime GetSystemTime()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    SystemTime t;
    t.year = static_cast<std::uint16_t>(utc.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(utc.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(utc.tm_wday);
    t.day = static_cast<std::uint16_t>(utc.tm_mday);
    t.hour = static_cast<std::uint16_t>(utc.tm_hour);
    t.minute = static_cast<std::uint16_t>(utc.tm_min);
    // A leap second, where tm_sec is 60, is clamped to 59.
    t.second = static_cast<std::uint16_t>(utc.tm_sec > 59 ? 59 : utc.tm_sec);
    t.milliseconds = static_cast<std::uint16_t>(now.tv_nsec / 1000000);
    return t;
}

} // namespace kernel
