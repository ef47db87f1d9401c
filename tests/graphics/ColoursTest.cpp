// Colours, the palette and its nearest-colour table, darkness, and the graphics random generator.
#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"

namespace {

// Holds the colour and graphics-setting calls to exact integer results, so a change in rounding,
// table order or random sequence shows up as a failure. Conversions run both ways between 16-bit
// components, packed values, gray levels and palette indexes. The colour-screen flag, the random
// seed and the slow-blitter switch outlive a single call, so tests set them before use and put the
// flag and the switch back to false afterwards.
TEST(Colours, PackingAndUnpacking) {
  EXPECT_EQ(PackRGBvalues(0xFFFF, 0x8000, 0x0000), 0x10FF8000);
  long r;
  long g;
  long b;
  UnpackRGBvalues(0x10FF8000, &r, &g, &b);
  EXPECT_EQ(r, 65535);
  // Packing keeps just the high byte of a component, and unpacking repeats it in both halves:
  // 0x8000 becomes 0x80, then 0x8080 = 32896, so the round trip is not exact.
  EXPECT_EQ(g, 32896);
  EXPECT_EQ(b, 0);
}

// Darkness runs from 0 for white to 2^depth - 1 for black. The same middle gray gives 7 or 8 at
// depth 4 depending on the shift alone, and depths 0 and 33 give 0 even for black.
TEST(Colours, DarknessAndItsRoundingShift) {
  struct Case {
    long r, g, b, shift, depth;
    unsigned long darkness;
  };
  const Case cases[] = {
      {32768, 32768, 32768, 4, 4, 7},
      {32768, 32768, 32768, 16, 4, 8},
      {0, 0, 0, 16, 4, 15},
      {65535, 65535, 65535, 16, 4, 0},
      {0, 0, 0, 1, 1, 1},
      {0, 0, 0, 16, 8, 255},
      {0, 0, 0, 16, 0, 0},
      {0, 0, 0, 16, 33, 0},
      {65535, 0, 0, 16, 8, 179},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourDarkness(c.r, c.g, c.b, c.shift, c.depth), c.darkness)
        << c.r << " " << c.g << " " << c.b << " k " << c.shift << " depth " << c.depth;
  }
  EXPECT_EQ(RGBtoGray(32768, 32768, 32768, 4, 4), 7u);
  EXPECT_EQ(RGBtoGray(32768, 32768, 32768, 16, 4), 8u);
}

TEST(Colours, ThePalette) {
  const uint8_t* palette = ColourPalette();
  // Joins the three bytes of an entry as 0xRRGGBB; widening to long comes before the shifts.
  auto entry = [&](long index) {
    return (long{palette[index * 3]} << 16) | (long{palette[index * 3 + 1]} << 8) | palette[index * 3 + 2];
  };
  EXPECT_EQ(entry(0), 0xFFFFFF);
  EXPECT_EQ(entry(255), 0x000000);
  EXPECT_EQ(entry(17), 0xEEEEEE);
  EXPECT_EQ(entry(238), 0x111111);
  EXPECT_EQ(entry(1), 0x000000);  // the cube's first colour
  EXPECT_EQ(entry(2), 0x000033);
  EXPECT_EQ(entry(18), 0x0066CC);   // the 17th colour (0, 2, 4): index 17 is a gray
  // Counting from index 1 would put this colour at 36; the grays at 17 and 34 push it on by two.
  EXPECT_EQ(entry(38), 0x00FFFF);   // the cube's 36th colour (0,5,5)
  EXPECT_EQ(entry(217), 0xFF0000);  // its complement
  EXPECT_EQ(entry(127), 0xC8C8C8);  // the last of the twelve grays
  for (long k = 0; k < kPaletteSize; ++k)
    EXPECT_EQ(entry(k) ^ entry(255 - k), 0xFFFFFF) << k;

  EXPECT_EQ(ColourToIndex(65535, 65535, 65535), 0);
  // Black sits at both 1 and 255, and the lookup answers with 1.
  EXPECT_EQ(ColourToIndex(0, 0, 0), 1);
  EXPECT_EQ(ColourToIndex(65535, 0, 0), 217);
  long r;
  long g;
  long b;
  IndexToColour(217, &r, &g, &b);
  EXPECT_EQ(r, 65535);
  EXPECT_EQ(g, 0);
  EXPECT_EQ(b, 0);
  // The colours of the cube are told apart by the table: each finds an index of its own colour.
  for (long k = 0; k < kPaletteSize; ++k) {
    // Cube levels are multiples of 51, so a gray such as 0xEE (238) is skipped.
    if (palette[k * 3] % 51 != 0 || palette[k * 3 + 1] % 51 != 0 || palette[k * 3 + 2] % 51 != 0) continue;
    long found = ColourToIndex(palette[k * 3] * 257, palette[k * 3 + 1] * 257, palette[k * 3 + 2] * 257);
    // Compares colours rather than indexes, because a colour may occur twice in the palette.
    EXPECT_EQ(entry(found), entry(k)) << k;
  }
}

TEST(Colours, TheColourScreen) {
  EXPECT_FALSE(ColourScreen());
  EXPECT_EQ(RGBtoGray(65535, 0, 0, 16, 8), 179u);
  SetColourScreen(true);
  // With the flag set, depth 8 yields a palette index instead of a darkness; depth 4 still yields
  // the darkness.
  EXPECT_EQ(RGBtoGray(65535, 0, 0, 16, 8), 217u);
  EXPECT_EQ(RGBtoGray(65535, 0, 0, 16, 4), ColourDarkness(65535, 0, 0, 16, 4));
  long r;
  long g;
  long b;
  GrayToRGB(217, &r, &g, &b, 8);
  EXPECT_EQ(r, 65535);
  EXPECT_EQ(g, 0);
  SetColourScreen(false);
  struct Case {
    unsigned long value;
    long depth;
    long level;
  };
  // The level is 65535 * (max - value) / max, with max = 2^depth - 1: value 8 at depth 4 gives
  // 65535 * 7 / 15 = 30583.
  const Case cases[] = {{0, 2, 65535}, {3, 2, 0},     {1, 2, 43690}, {15, 4, 0},     {8, 4, 30583},
                        {1, 1, 0},     {0, 1, 65535}, {255, 8, 0},   {128, 8, 32639}};
  for (const Case& c : cases) {
    GrayToRGB(c.value, &r, &g, &b, c.depth);
    EXPECT_EQ(r, c.level) << c.value << " at " << c.depth;
    EXPECT_EQ(b, c.level);
  }
}

TEST(GraphicsRandom, TheSequenceFromSeedOne) {
  SetRandSeed(1);
  EXPECT_EQ(Random(), 16808);
  EXPECT_EQ(Random(), -16832);
  EXPECT_EQ(Random(), -23029);
  SetRandSeed(1);
  EXPECT_EQ(Rand(10), 8);
  SetRandSeed(1);
  // Uses up the first number, so Rand(0) draws the second, -16832, and returns it without its
  // sign.
  Random();
  EXPECT_EQ(Rand(0), 16832);
  InitGraf();
  EXPECT_EQ(GetRandSeed(), 1u);
}

TEST(GraphicsSettings, TemporaryBufferAndSlowBlitter) {
  char* buffer = AllocNewTempBuf();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(GetPtrSize(buffer), 1024u);
  DeleteNewTempBuf(buffer);
  DeleteNewTempBuf(reinterpret_cast<char*>(-1024));  // the invalidation marker is ignored
  DeleteNewTempBuf(nullptr);
  SetGfxSlowBlitter(true);
  EXPECT_TRUE(GfxSlowBlitter());
  SetGfxSlowBlitter(false);
  EXPECT_FALSE(GfxSlowBlitter());
}

// Run once more by CTest with VELTOR_GFX_SLOW set: the first query reads the environment.
TEST(GraphicsSettings, SlowBlitterFollowsTheEnvironment) {
  // Unset, empty or beginning with 0 means off. With the variable turned on, this must run in a
  // process where SetGfxSlowBlitter(false) has not been called before.
  const char* setting = std::getenv("VELTOR_GFX_SLOW");
  bool expected = setting != nullptr && setting[0] != 0 && setting[0] != '0';
  EXPECT_EQ(GfxSlowBlitter(), expected);
}

}  // namespace
