#pragma once
// The description of an I/Q file that every reader can give without
// delivering its samples.

#include <cstdint>

#include "KelvoDateTime.h"

struct IQFileInfo {
    bool isComplex = true;
    std::int64_t numSamples = 0;
    float dataScale = 1.0f;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    double bandwidth = 0.0;
    CKelvoDateTime dateTimes[2];
};
