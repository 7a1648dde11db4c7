/*
 * Holds a signal as one buffer of Complex points together with its count. Set copies points in,
 * and SetSize allocates a buffer whose points it does not write. Zero padding, trimming and
 * skipping go through a point-array editor built over the same buffer and count. On any error,
 * these methods release the buffer, so the array is left empty rather than holding a count that
 * does not match its data.
 */
#include "KelvoCArray.h"

#include <cstdint>

#include "KelvoError.h"
#include "PointArrayEditing.h"

void CKelvoCArray::Release()
{
    data.reset();
    numPoints = 0;
}

void CKelvoCArray::Set(const Complex* src, std::int32_t n)
{
    Traced("CKelvoCArray::Set", [&] {
        // A new count frees the old buffer before the inputs are checked, so a null source or a
        // count below 1 then leaves the array empty. The same count reuses the buffer for the
        // copy.
        if (n != numPoints && data) {
            Release();
        }
        if (src == nullptr || n <= 0) {
            return;
        }
        try {
            if (!data) {
                data.reset(CKelvoArrayMath::AllocComplex(n));
            }
            CKelvoArrayMath::CopyArray(src, data.get(), n);
        } catch (CKelvoError*) {
            Release();
            throw;
        }
        isComplex = true;
        numPoints = n;
    });
}

void CKelvoCArray::Set(const float* I, const float* Q, std::int32_t n)
{
    Traced("CKelvoCArray::Set", [&] {
        if (n != numPoints && data) {
            Release();
        }
        if (I == nullptr || Q == nullptr || n <= 0) {
            return;
        }
        try {
            if (!data) {
                data.reset(CKelvoArrayMath::AllocComplex(n));
            }
            CKelvoArrayMath::CopyArray(I, Q, data.get(), n);
        } catch (CKelvoError*) {
            Release();
            throw;
        }
        isComplex = true;
        numPoints = n;
    });
}

void CKelvoCArray::SetSize(std::int32_t n)
{
    Traced("CKelvoCArray::SetSize", [&] {
        try {
            if (n < 0) {
                throw new CKelvoError("Invalid number of input points.");
            }
            // With the same count, the buffer and its contents stay. Otherwise, the new buffer's
            // points are not set here.
            if (n == numPoints) {
                return;
            }
            Release();
            if (n == 0) {
                return;
            }
            data.reset(CKelvoArrayMath::AllocComplex(n));
            numPoints = n;
        } catch (CKelvoError*) {
            Release();
            throw;
        }
    });
}

void CKelvoCArray::Clear() { Release(); }

auto CKelvoCArray::Editor()
{
    // The editor gets the buffer, the count, and a function that allocates n points as an owned
    // buffer for any resize.
    return MakePointArrayEditor<Complex>(data, numPoints, [](std::int32_t n) {
        return VectorBuffer<Complex>(CKelvoArrayMath::AllocComplex(n));
    });
}

void CKelvoCArray::PrependZeroData(std::int32_t n)
{
    Traced("CKelvoCArray::PrependZeroData", [&] { Editor().AddZeros(n, true); });
}

void CKelvoCArray::AppendZeroData(std::int32_t n)
{
    Traced("CKelvoCArray::AppendZeroData", [&] { Editor().AddZeros(n, false); });
}

void CKelvoCArray::RemoveData(std::int32_t front, std::int32_t back)
{
    Traced("CKelvoCArray::RemoveData", [&] { Editor().Remove(front, back); });
}

void CKelvoCArray::SkipNumPoints(std::int32_t n)
{
    Traced("CKelvoCArray::SkipNumPoints", [&] { Editor().Skip(n); });
}

void CKelvoCArray::LimitToNumPoints(std::int32_t n)
{
    Traced("CKelvoCArray::LimitToNumPoints", [&] { Editor().Limit(n); });
}
