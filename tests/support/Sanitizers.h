// Whether this test process runs under a sanitizer, for the tests that take fewer steps there (the
// sanitizers' runtime slows the code under test five to ten times). Asked of the process rather than of
// the compiler, so that the answer holds however the test files were compiled: the runtimes export their
// entry points to the dynamic symbol table, statically linked (clang) or as shared libraries (GCC).
#pragma once

#include <dlfcn.h>

namespace test_sanitizers {

inline bool UnderSanitizer() {
  static const bool under = dlsym(RTLD_DEFAULT, "__asan_init") != nullptr ||
                            dlsym(RTLD_DEFAULT, "__tsan_init") != nullptr;
  return under;
}

}  // namespace test_sanitizers
