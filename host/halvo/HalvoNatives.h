// The binding of the internet-enabler package's native functions to their host re-expressions: the
// table of the 19 functions of the package build whose code binary is 61,080 bytes with the FNV-1a hash
// 0x16D859A2, by entry offset. A row without a function would not be registered, so that its function
// ran as the package's own code through the fallback; every row has its re-expression.
#pragma once

constexpr unsigned long kHalvoCodeLength = 61080;
constexpr unsigned long kHalvoCodeHash = 0x16D859A2;
constexpr unsigned long kHalvoBindingCount = 19;

struct SHalvoBinding {
  unsigned long offset;
  void* function;  // null: left to the package's code
  long argCount;   // the script's arguments and the environment frame
  const char* label;
};

extern const SHalvoBinding kHalvoBindings[kHalvoBindingCount];

// Registers the rows under the given code key (the package's own, or a test's).
void RegisterHalvoBindings(unsigned long codeLength, unsigned long codeHash);
// Registers the host card handler as the stand-in for the package's (always), then, unless
// VELTOR_HALVO_ON_CPU exists in the environment (even empty), the rows under the package's key (or
// under the given one).
void RegisterHalvoNatives();
void RegisterHalvoNativesFor(unsigned long codeLength, unsigned long codeHash);
