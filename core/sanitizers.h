// Which sanitizers the code is built with, under one name whatever the
// compiler: GCC says so by __SANITIZE_ADDRESS__, Clang by __has_feature.
//   ME_ADDRESS_SANITIZER  AddressSanitizer (its own heap, its leak checker)
//   ME_LEAK_CHECKER       a leak checker: AddressSanitizer's or LeakSanitizer
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ME_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ME_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(ME_ADDRESS_SANITIZER)
#define ME_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(leak_sanitizer)
#define ME_LEAK_CHECKER 1
#endif
#endif
