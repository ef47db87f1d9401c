// The registry of host re-expressions of packages' native functions: a package's code binary is known
// by its length and the FNV-1a hash of its bytes, and a host function is registered for an entry offset
// in it. The interpreter asks it whenever a script calls a package native function; the native-code
// subsystem installs a fallback that runs the code itself.
#pragma once

#include "objects/Ref.h"

class RefVar;

struct PackageNativeKey {
  unsigned long length;  // code length in bytes
  unsigned long hash;    // FNV-1a of the code's bytes (a 32-bit value)
  unsigned long offset;  // the entry's byte offset
};

// The fallback: (code binary, entry offset, the receiver, argument count, the arguments) -> result.
using PackageNativeFallback = Ref (*)(const RefVar& code, unsigned long offset, const RefVar& receiver,
                                      long argCount, const RefVar** arguments);

// The FNV-1a hash of the bytes; the offset basis 0x811C9DC5 for none.
unsigned long PackageNativeCodeHash(const void* data, unsigned long length);

// Adds a row, or replaces the function, count and label of the row with the same key. The label is
// kept as given (it must live as long as the registry). Throws "evt.ex.outofmem" when the registry
// cannot grow, leaving it as it was.
void RegisterPackageNative(unsigned long codeLength, unsigned long hash, unsigned long offset, void* function,
                           long argCount, const char* label);

void SetPackageNativeFallback(PackageNativeFallback fallback);
PackageNativeFallback GetPackageNativeFallback();

// The host function registered for the code binary at that offset, or null. argCount (when not null)
// receives its registered count; key (when not null) the code's key.
void* FindPackageNative(const RefVar& code, unsigned long offset, long* argCount, PackageNativeKey* key);

// Empties the cache of code hashes (each entry names its code binary) and leaves the collector's
// registration; done when the object heap that the entries refer to goes away.
void ForgetPackageNativeHashes();
