// Whether the tests are built with AddressSanitizer or ThreadSanitizer. The longest randomised and
// exhaustive tests take fewer steps there (each says what it keeps): the sanitizers look for memory
// and thread faults on the code's paths, which a smaller run still takes, while the normal build runs
// every step.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif
#else
constexpr bool kUnderSanitizer = false;
#endif
