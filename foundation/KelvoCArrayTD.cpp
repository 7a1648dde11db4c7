/*
 * Validates and stores time-domain signals on top of the base array's point storage, and keeps the
 * start time tied to the first point when points are padded or skipped at the front. Errors are
 * thrown as new CKelvoError pointers inside Traced, which appends the method name as they leave.
 * In each Set every check runs before the base Set, so a refused call leaves the points, rate and
 * start time as they were.
 */
#include "KelvoCArrayTD.h"

#include "KelvoError.h"

void CKelvoCArrayTD::Set(const Complex* points, std::int32_t n, double rate, double start)
{
    Traced("CKelvoCArrayTD::Set", [&] {
        if (points == nullptr) {
            throw new CKelvoError("Null pointer to data.");
        }
        if (n <= 0) {
            throw new CKelvoError("Invalid number of input points.");
        }
        if (!IsValidSampleRate(rate)) {
            throw new CKelvoError("Invalid sample rate.");
        }
        CKelvoCArray::Set(points, n);
        sampleRate = rate;
        startTime = start;
    });
}

void CKelvoCArrayTD::Set(const float* I, const float* Q, std::int32_t n, double rate, double start)
{
    Traced("CKelvoCArrayTD::Set", [&] {
        if (I == nullptr || Q == nullptr) {
            throw new CKelvoError("Null pointer to data.");
        }
        if (n < 1) {
            throw new CKelvoError("Invalid number of points.");
        }
        if (!IsValidSampleRate(rate)) {
            throw new CKelvoError("Invalid sample rate.");
        }
        CKelvoCArray::Set(I, Q, n);
        sampleRate = rate;
        startTime = start;
    });
}

void CKelvoCArrayTD::Set(const CKelvoCArrayTD* src)
{
    Traced("CKelvoCArrayTD::Set", [&] {
        if (src == nullptr) {
            throw new CKelvoError("Null pointer to data.");
        }
        if (!IsValidSampleRate(src->sampleRate)) {
            throw new CKelvoError("Invalid sample rate.");
        }
        // The self test comes after the rate test, so setting a signal from itself still throws
        // when its rate is invalid.
        if (src == this) {
            return;
        }
        CKelvoCArray::Set(src->GetData(), src->GetNumPoints());
        sampleRate = src->sampleRate;
        startTime = src->startTime;
        centerFrequency = src->centerFrequency;
        bandwidth = src->bandwidth;
        isComplex = src->isComplex;
    });
}

double CKelvoCArrayTD::Duration(std::int32_t n) const
{
    return sampleRate > 0.0 ? static_cast<double>(n) / sampleRate : 0.0;
}

void CKelvoCArrayTD::PrependZeroData(std::int32_t n)
{
    Traced("CKelvoCArrayTD::PrependZeroData", [&] {
        CKelvoCArray::PrependZeroData(n);
        // Moving the start back by the padding's duration keeps the old points at their times: 100
        // zeros at 1,000 points per second move it back 0.1 s.
        startTime -= Duration(n);
    });
}

void CKelvoCArrayTD::SkipNumPoints(std::int32_t n)
{
    Traced("CKelvoCArrayTD::SkipNumPoints", [&] {
        CKelvoCArray::SkipNumPoints(n);
        startTime += Duration(n);
    });
}
