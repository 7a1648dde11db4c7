#pragma once
// An owning array of complex single-precision sample points in a 64-byte
// aligned buffer from the vector library.

#include <cstdint>

#include "KelvoArrayMath.h"
#include "KelvoComplex.h"

// Most sample points one array holds: the vector library allocates at most
// 2^31 - 1 bytes in one buffer, 268,435,455 complex points.
inline constexpr std::int32_t kMaxSignalPoints = static_cast<std::int32_t>(0x7FFFFFFF / sizeof(Complex));
// The message for an input that states more points than that.
inline constexpr const char* kTooManySamplesMessage =
    "The input file holds more samples than the converter can take (at most 268,435,455).";
static_assert(kMaxSignalPoints == 268'435'455);

class CKelvoCArray {
public:
    CKelvoCArray() = default;
    virtual ~CKelvoCArray() = default;
    CKelvoCArray(const CKelvoCArray&) = delete;
    CKelvoCArray& operator=(const CKelvoCArray&) = delete;

    // Makes the array a copy of n points; a buffer of the same size is reused.
    // A null source or n below 1 is not an error: the array is left empty,
    // or untouched when n equals the current count.
    void Set(const Complex* src, std::int32_t n);
    void Set(const float* I, const float* Q, std::int32_t n);
    // Room for exactly n points with undefined values.
    void SetSize(std::int32_t n);

    virtual void Clear();
    virtual void PrependZeroData(std::int32_t n);
    virtual void AppendZeroData(std::int32_t n);
    virtual void RemoveData(std::int32_t front, std::int32_t back);
    virtual void SkipNumPoints(std::int32_t n);
    virtual void LimitToNumPoints(std::int32_t n);

    std::int32_t GetNumPoints() const { return numPoints; }
    Complex* GetData() { return data.get(); }
    const Complex* GetData() const { return data.get(); }

    bool isComplex = true;

private:
    auto Editor();
    void Release();

    std::int32_t numPoints = 0;
    VectorBuffer<Complex> data;
};
