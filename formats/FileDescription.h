#pragma once
// The one place where a reader's findings become the file-information record:
// every reader fills IQFileInfo through FillFileInfo, after all its checks
// and reads have succeeded, so that a failed call leaves the caller's record
// as it was.

#include <cstdint>
#include <optional>

#include "IQFileInfo.h"
#include "KelvoDateTime.h"

// What a reader found in a file's header.
struct FileDescription {
    std::int64_t numSamples = 0;
    double sampleRate = 0.0;
    double centerFrequency = 0.0;
    double bandwidth = 0.0;
    float dataScale = 1.0f;
    bool isComplex = true;
    // Written into both date-time records; nothing keeps the caller's.
    std::optional<CKelvoDateTime> dateTime = CKelvoDateTime{};
};

inline void FillFileInfo(IQFileInfo& info, const FileDescription& d)
{
    info.isComplex = d.isComplex;
    info.numSamples = d.numSamples;
    info.dataScale = d.dataScale;
    info.sampleRate = d.sampleRate;
    info.centerFrequency = d.centerFrequency;
    info.bandwidth = d.bandwidth;
    if (d.dateTime) {
        info.dateTimes[0] = *d.dateTime;
        info.dateTimes[1] = *d.dateTime;
    }
}
