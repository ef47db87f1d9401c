// The correction try string and its script functions.
#include "recognition/framework/TryString.h"

#include "base/RomBugs.h"
#include "interpreter/NativeBinding.h"
#include "objects/ObjectExceptions.h"

uint16_t gTryString[4] = {};
long gTryIndex = 0;

void ClearTryString() {
  // A zero in the first slot is enough, as TryStringLength stops there.
  gTryString[0] = 0;
  gTryIndex = 0;
}

long TryStringLength() {
  long length = 0;
  while (length < 3 && gTryString[length] != 0)
    ++length;
  return length;
}

bool InTryString(uint16_t ch) {
  long length = TryStringLength();
  for (long i = 0; i < length; ++i) {
    if (gTryString[i] == ch) return true;
  }
  return false;
}

// A character already present restarts the string: adding a to "ab" leaves "a". With the fix
// active, a third new character replaces the older one: "ab" plus c gives "cb", then d gives "cd".
// Without it, c makes "abc" and the next character goes to position 0.
void AddTryString(uint16_t ch) {
  if (InTryString(ch)) ClearTryString();
  long length = TryStringLength();
  long i = gTryIndex;
  // The handheld let a third character land in position 2 and stay there.
  if (i > 1 && RomBugFixed()) i = 0;
  gTryString[i] = ch;
  gTryIndex = i + 1;
  if (length < 2) {
    // Ends the string while it is still growing; once two characters are held, the slot after the
    // new one may hold a live character.
    gTryString[i + 1] = 0;
  } else if (gTryIndex >= 2) {
    gTryIndex = 0;
  }
}

namespace try_string_cpp {

uint16_t CharacterArgument(const RefVar& ch) {
  // The type is checked before RCHAR unpacks the value.
  if (!ISCHAR(ch.Get())) _RCHARError(ch.Get());
  return RCHAR(ch.Get());
}

}  // namespace try_string_cpp

Ref FClearTryString(const RefVar&) {
  ClearTryString();
  return NILREF;
}

Ref FAddTryString(const RefVar&, const RefVar& ch) {
  AddTryString(try_string_cpp::CharacterArgument(ch));
  return NILREF;
}

Ref FInTryString(const RefVar&, const RefVar& ch) {
  return InTryString(try_string_cpp::CharacterArgument(ch)) ? TRUEREF : NILREF;
}

Ref FTryStringLength(const RefVar&) {
  return MAKEINT(TryStringLength());
}

void RegisterWordListNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FClearTryString", FClearTryString, 0},
      {"FAddTryString", FAddTryString, 1},
      {"FInTryString", FInTryString, 1},
      {"FTryStringLength", FTryStringLength, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
