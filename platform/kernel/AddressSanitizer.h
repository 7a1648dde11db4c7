#pragma once
// Whether this build runs under AddressSanitizer. Its shadow memory takes
// terabytes of address space and its own allocator serves every allocation,
// so code that limits or provokes memory failures (an address-space limit,
// a failing operator new) asks this first.

namespace kernel {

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

} // namespace kernel
