/*
 * Checks GetSystemTime against std::time by turning its fields back into seconds with timegm,
 * which reads them as UTC.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "SystemTime.h"

TEST(SystemTime, IsTheCurrentUtcTime)
{
    const std::time_t before = std::time(nullptr);
    const kernel::SystemTime t = kernel::GetSystemTime();
    const std::time_t after = std::time(nullptr);

    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    const std::time_t back = timegm(&tm);
    EXPECT_GE(back, before - 1);
    EXPECT_LE(back, after);
    EXPECT_LT(t.milliseconds, 1000);
    // timegm fills tm_wday from the date, so the weekday is checked against it.
    EXPECT_EQ(t.dayOfWeek, tm.tm_wday);
}
