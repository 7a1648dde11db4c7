#pragma once
// A reusable vector-library buffer for converting samples. A buffer keeps
// being used while its capacity lies between the size needed and twice that,
// so that repeated reads of similar sizes do not reallocate, while a much
// smaller read does not keep a huge buffer alive.
//
// A conversion passes the signal through its buffer a block at a time, so
// that the buffer stays small and in the cache whatever the signal's size.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "FileStream.h"
#include "KelvoArrayMath.h"
#include "KelvoError.h"

template <class T>
class WorkBuffer {
public:
    // Makes room for `needed` elements (allocating exactly that many when the
    // current buffer does not qualify) and returns the buffer. Counts that the
    // allocator cannot serve (below 1, beyond 32 bits) raise the allocation error.
    T* Ensure(std::int64_t needed)
    {
        if (buffer_ && needed <= capacity_ && capacity_ <= 2 * needed) {
            return buffer_.get();
        }
        buffer_.reset();
        capacity_ = 0;
        if (needed > std::numeric_limits<std::int32_t>::max()) {
            throw new CKelvoError(ErrorAllocatingMemory, AllocLocation());
        }
        buffer_.reset(Allocate(static_cast<std::int32_t>(needed)));
        capacity_ = needed;
        return buffer_.get();
    }

    T* Get() const { return buffer_.get(); }
    std::int64_t Capacity() const { return capacity_; }

private:
    static T* Allocate(std::int32_t n)
    {
        if constexpr (std::is_same_v<T, float>) {
            return CKelvoArrayMath::AllocFloat(n);
        } else {
            static_assert(std::is_same_v<T, std::int16_t>, "float or 16-bit work buffers only");
            return CKelvoArrayMath::AllocShortInt(n);
        }
    }
    static const char* AllocLocation()
    {
        return std::is_same_v<T, float> ? "CKelvoArrayMath::AllocFloat" : "CKelvoArrayMath::AllocShortInt";
    }

    VectorBuffer<T> buffer_;
    std::int64_t capacity_ = 0;
};

// Values a conversion takes at a time: 512 KiB of 16-bit values, which the
// file stream reads straight into the buffer.
inline constexpr std::int64_t kConvertBlockValues = std::int64_t{1} << 18;

// Reads `values` 16-bit values from the file's position and stores each as a
// float times `scale` at out, a block at a time through `buffer`. False when
// the file ends or fails first (out then holds the values read so far).
inline bool ReadScaledShorts(kernel::FileStream& file, WorkBuffer<std::int16_t>& buffer, float* out,
                             std::int64_t values, float scale)
{
    std::int16_t* stored = buffer.Ensure(std::min(values, kConvertBlockValues));
    for (std::int64_t done = 0; done < values; done += kConvertBlockValues) {
        const auto count = static_cast<int>(std::min(kConvertBlockValues, values - done));
        const auto wanted = static_cast<std::size_t>(count);
        if (file.Read(stored, sizeof(std::int16_t), wanted) != wanted) {
            return false;
        }
        CKelvoArrayMath::CopyArray(stored, out + done, count);
        CKelvoArrayMath::ArrayScalarMult(out + done, scale, count);
    }
    return true;
}

// The reverse of ReadScaledShorts for one block: stores count values times
// `scale` as 16-bit values at out, each limited to +-`limit` and rounded,
// through `scaled`, a float buffer of count values. A split scale takes a
// value through its raise first (see CKelvoArrayMath::ReciprocalOf).
inline void StoreScaledShorts(const float* values, CKelvoArrayMath::SplitScale scale, float limit, float* scaled,
                              std::int16_t* out, int count)
{
    CKelvoArrayMath::ArrayScalarMult(values, scale, scaled, count);
    CKelvoArrayMath::LimitMaxValue(scaled, limit, scaled, count);
    CKelvoArrayMath::LimitMinValue(scaled, -limit, scaled, count);
    CKelvoArrayMath::CopyArray(scaled, out, count);
}
