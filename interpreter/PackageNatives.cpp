// The package native registry: rows of (code key, host function) in registration order, and a cache
// that spares hashing a package's code on every call.
//
// The cache is keyed by the code binary itself, not by where its bytes lie: it is registered with the
// collector, which rewrites each entry's reference when the binary moves and drops the entry when the
// binary dies or the area that held it goes away, so a later binary at the same address can never
// inherit a hash. Only read-only binaries are cached; a writable binary may change under its reference
// and is hashed afresh on every lookup.
#include "interpreter/PackageNatives.h"

#include <cstdio>
#include <cstdlib>

#include "base/Exceptions.h"
#include "interpreter/NativeBinding.h"
#include "objects/Objects.h"

namespace {

struct SPackageNativeRow {
  unsigned long length;
  unsigned long hash;
  unsigned long offset;
  void* function;
  long argCount;
  const char* label;
};

struct SCodeHashEntry {
  Ref code;  // the code binary (never NIL in a live entry)
  unsigned long length;
  unsigned long hash;
};

constexpr const char* kTraceVariable = "VELTOR_TRACE_PACKAGE_NATIVES";

SPackageNativeRow* sRows = nullptr;
long sRowCount = 0;
long sRowRoom = 0;  // rows' room, doubled when full: a start-up registers a few dozen
SCodeHashEntry* sHashes = nullptr;
long sHashCount = 0;
bool sHashesRegistered = false;
PackageNativeFallback sFallback = nullptr;

void MarkNothing(void*) {}

// After a collection (or the removal of an object area) each entry follows its binary; entries whose
// binary is gone are dropped.
void UpdateHashes(void*) {
  long kept = 0;
  for (long k = 0; k < sHashCount; ++k) {
    Ref code = DIYGCUpdate(sHashes[k].code);
    if (code == NILREF || code == kDeclawedRef) continue;
    sHashes[kept] = sHashes[k];
    sHashes[kept].code = code;
    ++kept;
  }
  sHashCount = kept;
}

long FindHash(Ref code, unsigned long length) {
  for (long k = 0; k < sHashCount; ++k) {
    if (sHashes[k].code == code && sHashes[k].length == length) return k;
  }
  return -1;
}

// Remembers a hash; when the cache cannot grow it stays as it is (the hash is simply computed again).
void RememberHash(Ref code, unsigned long length, unsigned long hash) {
  if (!sHashesRegistered) {
    DIYGCRegister(&sHashes, MarkNothing, UpdateHashes);
    sHashesRegistered = true;
  }
  auto* grown = static_cast<SCodeHashEntry*>(
      std::realloc(sHashes, static_cast<size_t>(sHashCount + 1) * sizeof(SCodeHashEntry)));
  if (grown == nullptr) return;
  sHashes = grown;
  sHashes[sHashCount++] = {code, length, hash};
}

}  // namespace

unsigned long PackageNativeCodeHash(const void* data, unsigned long length) {
  return FNV1aHash(static_cast<const unsigned char*>(data), length);
}

void RegisterPackageNative(unsigned long codeLength, unsigned long hash, unsigned long offset, void* function,
                           long argCount, const char* label) {
  for (long k = 0; k < sRowCount; ++k) {
    SPackageNativeRow& row = sRows[k];
    if (row.length == codeLength && row.hash == hash && row.offset == offset) {
      row.function = function;
      row.argCount = argCount;
      row.label = label;
      return;
    }
  }
  if (sRowCount == sRowRoom) {
    long room = sRowRoom > 0 ? 2 * sRowRoom : 32;
    auto* grown =
        static_cast<SPackageNativeRow*>(std::realloc(sRows, static_cast<size_t>(room) * sizeof(SPackageNativeRow)));
    if (grown == nullptr) OutOfMemory();
    sRows = grown;
    sRowRoom = room;
  }
  sRows[sRowCount++] = {codeLength, hash, offset, function, argCount, label};
}

void SetPackageNativeFallback(PackageNativeFallback fallback) {
  sFallback = fallback;
}

PackageNativeFallback GetPackageNativeFallback() {
  return sFallback;
}

void* FindPackageNative(const RefVar& code, unsigned long offset, long* argCount, PackageNativeKey* key) {
  Ref binary = ForwardReference(code.Get());
  unsigned long length = static_cast<unsigned long>(Length(binary));
  bool cacheable = (ObjectFlags(binary) & kObjReadOnly) != 0;
  long cached = cacheable ? FindHash(binary, length) : -1;
  unsigned long hash;
  if (cached >= 0) {
    hash = sHashes[cached].hash;
  } else {
    hash = PackageNativeCodeHash(BinaryData(binary), length);
    if (cacheable) RememberHash(binary, length, hash);
  }
  if (key != nullptr) *key = {length, hash, offset};
  for (long k = 0; k < sRowCount; ++k) {
    const SPackageNativeRow& row = sRows[k];
    if (row.length == length && row.hash == hash && row.offset == offset) {
      if (argCount != nullptr) *argCount = row.argCount;
      return row.function;
    }
  }
  if (std::getenv(kTraceVariable) != nullptr) {
    std::fprintf(stderr, "[package natives] none for code length %lu, FNV-1a %#010lx, offset %#lx\n", length,
                 hash, offset);
  }
  return nullptr;
}

void ForgetPackageNativeHashes() {
  if (sHashesRegistered) DIYGCUnregister(&sHashes);
  sHashesRegistered = false;
  std::free(sHashes);
  sHashes = nullptr;
  sHashCount = 0;
}
