#pragma once
// A time-domain signal: sample points with their sample rate, the time of the
// first point, centre frequency, bandwidth and the wall-clock time origin.

#include <limits>

#include "KelvoCArray.h"
#include "KelvoDateTime.h"

// A rate that can time samples: positive and finite. NaN, infinities, zero
// and negative rates are refused wherever a signal gets its rate.
inline bool IsValidSampleRate(double rate) { return rate > 0.0 && rate < std::numeric_limits<double>::infinity(); }

class CKelvoCArrayTD : public CKelvoCArray {
public:
    // The points plus rate and start time; centre frequency, bandwidth and
    // time origin keep their values.
    void Set(const Complex* points, std::int32_t n, double rate, double start);
    void Set(const float* I, const float* Q, std::int32_t n, double rate, double start);
    // A copy of another signal, except for this array's time origin.
    void Set(const CKelvoCArrayTD* src);

    // Padding at the front and skipping points keep the time of every
    // remaining point: the start time moves with the first point.
    void PrependZeroData(std::int32_t n) override;
    void SkipNumPoints(std::int32_t n) override;

    double sampleRate = 0.0;
    double startTime = 0.0;
    double centerFrequency = 0.0;
    double bandwidth = 0.0;
    CKelvoDateTime timeOrigin;

private:
    // The time that n samples take; 0 while no valid rate is set, so that the
    // start time never becomes infinite or NaN.
    double Duration(std::int32_t n) const;
};
