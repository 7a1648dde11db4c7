#pragma once
// The checks a writer makes on the signal it is given before it creates a
// file. Every writer checks through these, each with its own words and
// order: a null array first, then (where the writer needs points) the sample
// buffer and the point count, then (where the writer needs one) the rate.

#include <cstdint>

#include "KelvoCArrayTD.h"
#include "KelvoError.h"

// A writer's words for the array checks, and whether it tests the point
// count before the sample buffer.
struct SignalCheckWords {
    const char* nullArray;
    const char* nullData;
    bool countBeforeData;
};

// IQBin and IQTxt.
inline constexpr SignalCheckWords kTheInputData{"Null pointer to the input data array.",
                                                "Null pointer to the input data.", false};
// The generic and ADI DPG text writers.
inline constexpr SignalCheckWords kAnInputData{"Null pointer to an input data array.", "Null pointer to an input data.",
                                               true};

// Throws the writer's message when no array is given.
inline void CheckArrayGiven(const CKelvoCArray* a, const char* nullArray)
{
    if (a == nullptr) {
        throw new CKelvoError(nullArray);
    }
}

// Throws unless a holds a sample buffer with at least one point; returns the
// number of points.
inline std::int32_t CheckPointsToWrite(const CKelvoCArray* a, const SignalCheckWords& words)
{
    CheckArrayGiven(a, words.nullArray);
    const std::int32_t n = a->GetNumPoints();
    const auto checkCount = [n] {
        if (n < 1) {
            throw new CKelvoError("Invalid number of input points.");
        }
    };
    if (words.countBeforeData) {
        checkCount();
    }
    if (a->GetData() == nullptr) {
        throw new CKelvoError(words.nullData);
    }
    checkCount();
    return n;
}

// Throws unless the rate is positive and finite: a file holding another rate
// could not be read back.
inline void CheckRateToWrite(const CKelvoCArrayTD& a)
{
    if (!IsValidSampleRate(a.sampleRate)) {
        throw new CKelvoError("Invalid sample rate.");
    }
}

// Throws unless a holds at least one point at a positive, finite sample rate; returns
// its number of points.
inline std::int32_t CheckSignalToWrite(const CKelvoCArrayTD* a, const SignalCheckWords& words = kTheInputData)
{
    const std::int32_t n = CheckPointsToWrite(a, words);
    CheckRateToWrite(*a);
    return n;
}
