// The binding of the internet-enabler package's native functions to their host re-expressions: the
// table of the 19 functions of the package build whose code binary is 61,080 bytes with the FNV-1a hash
// 0x16D859A2, by entry offset. Rows whose re-expression is not built here yet have no function and
// are not registered: those functions run as the package's own code through the fallback.
#pragma once

constexpr unsigned long kHalvoCodeLength = 61080;
constexpr unsigned long kHalvoCodeHash = 0x16D859A2;
constexpr unsigned long kHalvoBindingCount = 19;

struct SHalvoBinding {
  unsigned long offset;
  void* function;  // null: not built yet
  long argCount;   // the script's arguments and the environment frame
  const char* label;
};

extern const SHalvoBinding kHalvoBindings[kHalvoBindingCount];

// Registers the rows under the given code key (the package's own, or a test's).
void RegisterHalvoBindings(unsigned long codeLength, unsigned long codeHash);
// Unless VELTOR_HALVO_ON_CPU exists in the environment (even empty), registers the rows under the
// package's key.
void RegisterHalvoNatives();
