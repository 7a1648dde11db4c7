#pragma once
// Sample points: one complex value, I then Q, laid out like the vector
// library's complex types so that buffers pass to it unchanged.

#include <cstdint>

struct Complex {
    float I = 0.0f;
    float Q = 0.0f;
};

struct IComplex {
    std::int16_t I = 0;
    std::int16_t Q = 0;
};

static_assert(sizeof(Complex) == 8 && alignof(Complex) == 4);
static_assert(sizeof(IComplex) == 4);
