/*
 * PointArrayEditor edits an array it does not own: it holds references to that array's buffer and
 * point count. Every step that keeps points goes through Rebuild. Rebuild asks the allocator for a
 * buffer of the new size and lets a step-specific filler write it. Only then does it swap that
 * buffer in and set the count. Errors are thrown as heap-allocated CKelvoError pointers, which the
 * catcher must delete. MakePointArrayEditor lets callers name only Point while Buffer and Allocate
 * are deduced.
 */
#pragma once
// The padding and trimming steps shared by the float and the 16-bit sample
// arrays. Each step builds the new buffer completely before the old one is
// released, so an error leaves the array as it was. The arrays wrap each call
// with their own class-and-method name.

#include <cstdint>
#include <utility>

#include "KelvoArrayMath.h"
#include "KelvoError.h"

template <class Point, class Buffer, class Allocate>
class PointArrayEditor {
public:
    PointArrayEditor(Buffer& data, std::int32_t& numPoints, Allocate allocate)
        : data_(data), numPoints_(numPoints), allocate_(std::move(allocate))
    {
    }

    // n zero points before (atFront) or after the existing ones.
    void AddZeros(std::int32_t n, bool atFront)
    {
        // The bound is written as a subtraction so that the check cannot overflow. With 2147483644
        // points, n = 4 is refused.
        if (n < 1 || n > INT32_MAX - numPoints_) {
            throw new CKelvoError("Invalid number of points.");
        }
        const std::int32_t total = numPoints_ + n;
        Rebuild(total, [&](Point* fresh) {
            // The whole buffer is zeroed first and the old points are copied over it. With 3
            // points, n = 2 and atFront, the result is 0, 0, a, b, c. An array without data gets
            // only zeros.
            CKelvoArrayMath::ZeroFill(fresh, total);
            if (data_) {
                CKelvoArrayMath::CopyArray(data_.get(), atFront ? fresh + n : fresh, numPoints_);
            }
        });
    }

    void Remove(std::int32_t front, std::int32_t back)
    {
        if (front < 1 && back < 1) {
            return;
        }
        front = front < 0 ? 0 : front;
        back = back < 0 ? 0 : back;
        // This is computed in 64 bits so that large front and back cannot wrap. With 10 points,
        // front 3 and back 4, points 3 to 5 are kept. Trimming all of them, or more, frees the
        // buffer instead of allocating an empty one.
        const std::int64_t remaining = std::int64_t{numPoints_} - back - front;
        if (remaining <= 0) {
            data_.reset();
            numPoints_ = 0;
            return;
        }
        const auto keep = static_cast<std::int32_t>(remaining);
        Rebuild(keep, [&](Point* fresh) { CKelvoArrayMath::CopyArray(data_.get() + front, fresh, keep); });
    }

    void Skip(std::int32_t n)
    {
        // Unlike Remove, Skip must keep at least one point, so n equal to the count is refused. n
        // = 0 still copies.
        if (n < 0 || n >= numPoints_) {
            throw new CKelvoError("Invalid number of points.");
        }
        if (!data_) {
            throw new CKelvoError("Attempt to skip points in non-existent data.");
        }
        const std::int32_t keep = numPoints_ - n;
        Rebuild(keep, [&](Point* fresh) { CKelvoArrayMath::CopyArray(data_.get() + n, fresh, keep); });
    }

    void Limit(std::int32_t n)
    {
        if (n < 1) {
            throw new CKelvoError("Invalid number of points.");
        }
        // An array with exactly n points does not return here and is copied into a fresh buffer.
        if (numPoints_ < n) {
            return;
        }
        if (!data_) {
            throw new CKelvoError("Attempt to limit points in non-existent data.");
        }
        Rebuild(n, [&](Point* fresh) { CKelvoArrayMath::CopyArray(data_.get(), fresh, n); });
    }

private:
    template <class Filler>
    void Rebuild(std::int32_t count, Filler&& filler)
    {
        Buffer fresh = allocate_(count);
        // The fillers read from data_, so data_ may be replaced only after the filler has
        // returned.
        filler(fresh.get());
        data_ = std::move(fresh);
        numPoints_ = count;
    }

    // These refer to the array's own members, so the editor must not outlive that array.
    Buffer& data_;
    std::int32_t& numPoints_;
    Allocate allocate_;
};

// Point cannot be deduced from the arguments, so callers give it explicitly.
template <class Point, class Buffer, class Allocate>
PointArrayEditor<Point, Buffer, Allocate> MakePointArrayEditor(Buffer& data, std::int32_t& numPoints,
                                                               Allocate allocate)
{
    return PointArrayEditor<Point, Buffer, Allocate>(data, numPoints, std::move(allocate));
}
