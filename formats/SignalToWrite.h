#pragma once
// The checks a writer makes on the signal it is given before it creates a file.

#include <cstdint>

#include "KelvoCArrayTD.h"
#include "KelvoError.h"

// Throws unless a holds at least one point at a positive sample rate; returns
// its number of points.
inline std::int32_t CheckSignalToWrite(const CKelvoCArrayTD* a)
{
    if (a == nullptr) {
        throw new CKelvoError("Null pointer to the input data array.");
    }
    if (a->GetData() == nullptr) {
        throw new CKelvoError("Null pointer to the input data.");
    }
    const std::int32_t n = a->GetNumPoints();
    if (n < 1) {
        throw new CKelvoError("Invalid number of input points.");
    }
    if (!(a->sampleRate > 0.0)) {
        throw new CKelvoError("Invalid sample rate.");
    }
    return n;
}
