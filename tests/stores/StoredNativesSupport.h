// A native table of the object-format tests' own for plain native functions in stored objects: one
// row bound to a host function of one argument, one row never bound, and a host function that no row
// carries. The system's own table is put back at the end.
#pragma once

#include <string>

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"

inline Ref StoredNativeEcho(const RefVar&, const RefVar& x) {
  return x;
}
inline Ref StoredNativeWithoutRow(const RefVar&, const RefVar&) {
  return NILREF;
}

constexpr uint32_t kStoredNativeEchoId = NativeIdentifier(100, 0);
constexpr uint32_t kStoredNativeUnboundId = NativeIdentifier(100, 1);
inline const ROMNativeEntry kStoredNativeRows[] = {
    {"echo", kStoredNativeEchoId, 0, 1, "FStoredNativeEcho"},
    {"unbound", kStoredNativeUnboundId, 0, 1, "FStoredNativeUnbound"},
};

class TStoredNativeTable {
 public:
  TStoredNativeTable() {
    SetROMNativeTable(kStoredNativeRows, 2, nullptr, 0);
    RegisterNativeFunction("FStoredNativeEcho", StoredNativeEcho, 1);
  }
  ~TStoredNativeTable() {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  }
};

// A plain native function with any word in slot 1 and a count of one argument.
inline Ref NativeWithWord(Ref word) {
  RefVar native(MakeCFunction(StoredNativeEcho, 1, nullptr));
  SetArraySlotRef(native, kCFunctionPtrSlot, word);
  return native.Get();
}

// The big-endian compact number of a stored immediate's word (its low 32 bits).
inline std::string CompactWord(Ref word) {
  uint32_t low = static_cast<uint32_t>(word);
  if (low < 255) return std::string(1, static_cast<char>(low));
  return std::string{'\xFF', static_cast<char>(low >> 24), static_cast<char>(low >> 16),
                     static_cast<char>(low >> 8), static_cast<char>(low)};
}

// A plain native function of no class as both object formats write it: tag 4, three elements, the
// class NIL, then the class word, slot 1's word and the count, each an immediate.
inline std::string StoredNativeValue(Ref word, long count) {
  return std::string("\x04\x03\x0A\x00", 4) + CompactWord(kPlainCFunctionClass) + '\0' + CompactWord(word) +
         '\0' + CompactWord(MAKEINT(count));
}
