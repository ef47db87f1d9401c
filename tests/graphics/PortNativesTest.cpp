// The colour script functions at host level: packing, its range and type errors, and tones at the
// current port's depth (1 to 8, and the colour screen), which the end-to-end cases cannot reach
// without a display.
#include <gtest/gtest.h>

#include "graphics/GraphicsErrors.h"
#include "graphics/PortNatives.h"
#include "tests/graphics/PortTestSupport.h"

namespace {

using PortNativesTest = PortObjectTest;

Ref Int(long value) {
  return MAKEINT(value);
}

TEST_F(PortNativesTest, PackingAndUnpacking) {
  RefVar nil;
  EXPECT_EQ(FPackRGB(nil, Int(65535), Int(32768), Int(0)), Int(0x10FF8000));
  EXPECT_EQ(FGetRed(nil, Int(0x10FF8000)), Int(65535));
  EXPECT_EQ(FGetGreen(nil, Int(0x10FF8000)), Int(32896));
  EXPECT_EQ(FGetBlue(nil, Int(0x10FF8000)), Int(0));
  struct Case {
    long r, g, b;
  };
  for (const Case& c : {Case{65536, 0, 0}, Case{0, -1, 0}, Case{0, 0, 70000}}) {
    CaughtError error = CatchError([&] { FPackRGB(nil, Int(c.r), Int(c.g), Int(c.b)); });
    EXPECT_EQ(error.name, "evt.ex.graf");
    EXPECT_EQ(error.error, kGrafErrColourRange);
  }
  RefVar text(MakeString("red"));
  CaughtError error = CatchError([&] { FPackRGB(nil, Int(1), text, Int(2)); });
  EXPECT_EQ(error.name, "evt.ex.fr.type;type.ref.frame");
  EXPECT_EQ(error.error, -48406);
  error = CatchError([&] { FGetTone(nil, RefVar(MakeReal(1.5))); });
  EXPECT_EQ(error.error, -48406);
}

TEST_F(PortNativesTest, TonesAtEveryDepth) {
  RefVar nil;
  const long gray = 0x10808080;
  const long black = 0x10000000;
  const long white = 0x10FFFFFF;
  struct Case {
    long depth;
    long grayTone;
  };
  // A tone rounds with a shift of the depth itself.
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{4, 7}, Case{8, 127}}) {
    Depth(c.depth);
    EXPECT_EQ(FGetTone(nil, Int(gray)), Int(c.grayTone)) << c.depth;
    EXPECT_EQ(FGetTone(nil, Int(black)), Int((1 << c.depth) - 1)) << c.depth;
    EXPECT_EQ(FGetTone(nil, Int(white)), Int(0)) << c.depth;
    bool same = FGetTone(nil, Int(gray)) == FGetTone(nil, Int(gray + 1));
    EXPECT_EQ(FIsEqualTone(nil, Int(gray), Int(gray + 1)), same ? TRUEREF : NILREF);
    EXPECT_EQ(FIsEqualTone(nil, Int(gray), Int(black)), NILREF);
  }
  SetColourScreen(true);  // at depth 8, palette indexes
  EXPECT_EQ(FGetTone(nil, Int(0x10FF0000)), Int(217));
  EXPECT_EQ(FGetTone(nil, Int(black)), Int(1));
  // Without a depth every colour has the tone 0.
  Depth(0);
  EXPECT_EQ(FGetTone(nil, Int(black)), Int(0));
  EXPECT_EQ(FIsEqualTone(nil, Int(black), Int(white)), TRUEREF);
}

}  // namespace
