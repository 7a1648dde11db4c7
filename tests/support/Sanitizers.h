#pragma once
// Whether the test program was built with AddressSanitizer: such builds run
// the same checks over fewer random values, and skip what the sanitizer's own
// allocator handles differently (a failing operator new ends the process).

namespace test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

} // namespace test
