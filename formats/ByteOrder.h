#pragma once
// The byte order of the binary sample formats. Every binary format the
// system reads or writes stores its numbers little-endian, and the samples
// are moved between file and memory as whole blocks, without a conversion
// per value: that needs a little-endian machine, checked here once for all
// of them. Single header fields are loaded from and stored into raw bytes
// with LoadLittleEndian and StoreLittleEndian.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

static_assert(std::endian::native == std::endian::little,
              "sample blocks are moved between little-endian files and memory as they are");

// The value stored at p, little-endian.
template <class T>
T LoadLittleEndian(const std::uint8_t* p)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

// Stores the value at p, little-endian.
template <class T>
void StoreLittleEndian(std::uint8_t* p, T value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(p, &value, sizeof(T));
}
