// The screen's script functions. Integer arguments are checked before anything is set: a value of any
// other kind raises the not-an-integer error and changes nothing.
#include "graphics/ScreenNatives.h"

#include "graphics/ScreenBridge.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"

namespace {

// The zero start is what a script gets for a selector that GetGrafInfo does not know, since that
// call then writes nothing and its own answer is 0 either way.
Ref GrafInfoInteger(long selector) {
  long value = 0;
  GetGrafInfo(selector, &value);
  return MAKEINT(static_cast<int32_t>(value));
}

}  // namespace

// Nil closes one level of the screen lock and anything else opens one. Both calls look at the
// current port, so a pair counts only if that port draws into the screen each time.
Ref FLockScreen(const RefVar&, const RefVar& lock) {
  if (ISNIL(lock.Get()))
    StopDrawing(nullptr, nullptr);
  else
    StartDrawing(nullptr, nullptr);
  return NILREF;
}

Ref FGetLCDContrast(const RefVar&) {
  return GrafInfoInteger(kGrafInfoContrast);
}

Ref FSetLCDContrast(const RefVar&, const RefVar& value) {
  SetGrafInfo(kGrafInfoContrast, IntegerArgument(value));
  return NILREF;
}

Ref FGetOrientation(const RefVar&) {
  return GrafInfoInteger(kGrafInfoOrientation);
}

Ref FSetOrientation(const RefVar&, const RefVar& orientation) {
  SetOrientation(IntegerArgument(orientation));
  return NILREF;
}

// The number in each entry leaves out the receiver: FLockScreen takes two references and is
// entered with 1.
void RegisterScreenNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FLockScreen", FLockScreen, 1},
      {"FGetLCDContrast__FRC6RefVar", FGetLCDContrast, 0},
      {"FSetLCDContrast__FRC6RefVarT1", FSetLCDContrast, 1},
      {"FGetOrientation", FGetOrientation, 0},
      {"FSetOrientation", FSetOrientation, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
