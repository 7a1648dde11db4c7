#pragma once
// The read window that several readers carry: deliver `length` points starting
// at file sample `start` (which may be negative), with zero points wherever the
// window reaches before the first or past the last sample of the file.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "KelvoCArrayTD.h"
#include "KelvoError.h"

// What a reader has to do to deliver a window over a file of numSamples samples.
struct ReadWindowPlan {
    std::int64_t first = 0;    // first file sample read
    std::int64_t count = 0;    // file samples read (0: the file is not read)
    std::int64_t leading = 0;  // zero points before them
    std::int64_t trailing = 0; // zero points after them
};

// The whole file: no window.
constexpr ReadWindowPlan PlanWholeFile(std::int64_t numSamples)
{
    return ReadWindowPlan{0, numSamples, 0, 0};
}

// The window of `length` (1 or more) points starting at `start`.
constexpr ReadWindowPlan PlanReadWindow(std::int64_t numSamples, std::int64_t start, std::int64_t length)
{
    // Written so that no sum can overflow, whatever a caller puts in start.
    ReadWindowPlan plan;
    if (start >= numSamples) {
        plan.trailing = length;
        return plan;
    }
    if (start <= -length) {
        plan.leading = length;
        return plan;
    }
    plan.first = std::max<std::int64_t>(start, 0);
    // start lies in (-length, numSamples) here: for a negative start the sum
    // start + length is small, for a non-negative one the difference is.
    const bool reachesEnd = start < 0 ? numSamples <= start + length : numSamples - start <= length;
    const std::int64_t stop = reachesEnd ? numSamples : start + length;
    plan.count = stop - plan.first;
    plan.leading = plan.first - start;
    plan.trailing = length - plan.leading - plan.count;
    return plan;
}

// Puts the plan's zero points before and after the samples read into result.
inline void PadToReadWindow(CKelvoCArrayTD& result, const ReadWindowPlan& plan)
{
    if (plan.leading > 0) {
        result.PrependZeroData(static_cast<std::int32_t>(plan.leading));
    }
    if (plan.trailing > 0) {
        result.AppendZeroData(static_cast<std::int32_t>(plan.trailing));
    }
}

static_assert(PlanReadWindow(10, -3, 5).leading == 3 && PlanReadWindow(10, -3, 5).count == 2);
static_assert(PlanReadWindow(10, 8, 5).count == 2 && PlanReadWindow(10, 8, 5).trailing == 3);
static_assert(PlanReadWindow(10, 12, 4).trailing == 4 && PlanReadWindow(10, 12, 4).count == 0);
static_assert(PlanReadWindow(10, -6, 5).leading == 5 && PlanReadWindow(10, -6, 5).count == 0);
static_assert(PlanReadWindow(INT64_MAX, -3, 5).count == 2 && PlanReadWindow(INT64_MAX, -3, 5).leading == 3);
static_assert(PlanReadWindow(INT64_MAX, INT64_MAX - 2, 5).count == 2);

// A window that is switched on must deliver at least one point.
inline void CheckReadWindowLength(bool enabled, std::int32_t length)
{
    if (enabled && length < 1) {
        throw new CKelvoError("Invalid length of the read window.");
    }
}

// The checks that open ReadFromFile of the readers whose header step is
// ReadFileParams (a stored name, a header read, a window of one point or
// more), and the array they deliver into, created on first use.
inline CKelvoCArrayTD& StartReadFromFile(const char* utf8Name, bool paramsRead, bool enabled, std::int32_t length,
                                         std::unique_ptr<CKelvoCArrayTD>& result)
{
    if (utf8Name == nullptr) {
        throw new CKelvoError("Null pointer to file name.");
    }
    if (!paramsRead) {
        throw new CKelvoError("Programming error: ReadFileParams() must be called prior to ReadFromFile().");
    }
    CheckReadWindowLength(enabled, length);
    if (!result) {
        result = std::make_unique<CKelvoCArrayTD>();
    }
    return *result;
}
