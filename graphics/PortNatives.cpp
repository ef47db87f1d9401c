// The script functions on packed colours. Components are 16-bit; a packed colour carries the high
// byte of each. A tone is the pixel value the colour gets at the current port's depth, so without a
// display (a global port of no depth) every colour has the tone 0.
#include "graphics/PortNatives.h"

#include "graphics/Colours.h"
#include "graphics/GraphicsErrors.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Objects.h"

namespace {

constexpr long kLargestComponent = 65535;

long Component(const RefVar& value) {
  long component = IntegerArgument(value);
  if (component < 0 || component > kLargestComponent) ThrowGrafError(kGrafErrColourRange);
  return component;
}

// One component of a packed colour, widened to 16 bits.
Ref UnpackedComponent(const RefVar& colour, int which) {
  long rgb[3];
  UnpackRGBvalues(IntegerArgument(colour), &rgb[0], &rgb[1], &rgb[2]);
  return MAKEINT(rgb[which]);
}

}  // namespace

Ref FPackRGB(const RefVar&, const RefVar& red, const RefVar& green, const RefVar& blue) {
  long r = Component(red);
  long g = Component(green);
  long b = Component(blue);
  return MAKEINT(PackRGBvalues(r, g, b));
}

Ref FGetRed(const RefVar&, const RefVar& colour) {
  return UnpackedComponent(colour, 0);
}

Ref FGetGreen(const RefVar&, const RefVar& colour) {
  return UnpackedComponent(colour, 1);
}

Ref FGetBlue(const RefVar&, const RefVar& colour) {
  return UnpackedComponent(colour, 2);
}

Ref FGetTone(const RefVar&, const RefVar& colour) {
  return MAKEINT(static_cast<int64_t>(PackedColourTone(IntegerArgument(colour))));
}

Ref FIsEqualTone(const RefVar&, const RefVar& first, const RefVar& second) {
  long a = IntegerArgument(first);
  long b = IntegerArgument(second);
  return PackedColourTone(a) == PackedColourTone(b) ? TRUEREF : NILREF;
}

void RegisterPortNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FPackRGB", FPackRGB, 3},
      {"FGetRed", FGetRed, 1},
      {"FGetGreen", FGetGreen, 1},
      {"FGetBlue", FGetBlue, 1},
      {"FGetTone", FGetTone, 1},
      {"FIsEqualTone", FIsEqualTone, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
