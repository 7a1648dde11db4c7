#pragma once
// A calendar date and time as some file formats carry it.

#include <cstdint>

class CKelvoDateTime {
public:
    std::int32_t day = 0;
    std::int32_t month = 0;
    std::int32_t year = 0;
    std::int32_t hour = 0;
    std::int32_t minute = 0;
    double seconds = 0.0;

    // Copies every field of src; a null src raises an error.
    void Set(const CKelvoDateTime* src);

    bool operator==(const CKelvoDateTime&) const = default;
};
