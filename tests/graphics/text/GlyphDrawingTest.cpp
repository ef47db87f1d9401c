// Glyph drawing: plain text from the test strikes against FreeType's bitmaps of the same strikes placed
// at the engine's pen positions, on both paths and at depths 1 and 4; the style effects on small
// hand-made glyphs of a fake font; coloured text, condensing, halving of an oversized chunk, and glyphs
// larger than their font's metrics, which stay inside the slab and the clip.
#include "graphics/text/GlyphDrawing.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/text/TextObjects.h"
#include "graphics/text/TextOnce.h"
#include "tests/graphics/text/TextTestSupport.h"

namespace glyph_drawing_test {
namespace {

constexpr Fixed kOne = kFixedOne;

// A font of hand-made glyphs, opened through the ink-word hook for a marked integer family: every
// metric and style adjustment is the test's to choose.
struct FakeGlyph {
  long width;
  long top;
  long left;
  long advance;
  std::vector<const char*> rows;  // '#' set
  std::vector<uint8_t> bits;      // made from rows
};
struct FakeFont {
  long A = 6, B = -2, L = 0, R = 0, W = 0;
  long adjust[6] = {0, 0, 0, 0, 0, 0};
  long F = 0;
  std::map<UniChar, FakeGlyph> glyphs;
};
FakeFont* gFakeFont = nullptr;

long FakeGlyphInfo(long code, long, FontEngineInfo* info) {
  auto it = gFakeFont->glyphs.find(static_cast<UniChar>(code));
  info->advance = it == gFakeFont->glyphs.end() ? 0 : static_cast<Fixed>(it->second.advance << 16);
  return code;
}

long FakeGetGlyph(long code, long, FontEngineInfo* info) {
  auto it = gFakeFont->glyphs.find(static_cast<UniChar>(code));
  info->bits = nullptr;
  info->height = info->width = 0;
  if (it == gFakeFont->glyphs.end()) return 0;
  FakeGlyph& g = it->second;
  info->advance = static_cast<Fixed>(g.advance << 16);
  info->height = static_cast<long>(g.rows.size());
  info->width = g.width;
  info->left = g.left;
  info->top = g.top;
  info->rowBytes = (g.width + 7) / 8;
  info->bits = g.bits.data();
  return code;
}

long FakeOpen(PixelMap*, const StyleRecord*, const RefVar&, Fixed, Fixed, FontEngineInfo* info) {
  const FakeFont& f = *gFakeFont;
  info->ascent = f.A;
  info->descent = -f.B;
  info->strikeMetrics[0] = f.L;
  info->strikeMetrics[1] = f.R;
  info->strikeMetrics[2] = f.A;
  info->strikeMetrics[3] = f.B;
  info->extraAdvance = f.W;
  for (int k = 0; k < 6; ++k)
    info->faceAdjust[k] = f.adjust[k];
  info->reserved3 = f.F;
  info->xScale = info->yScale = kOne;
  info->getGlyphInfo = FakeGlyphInfo;
  info->getGlyph = FakeGetGlyph;
  info->result = kFontOpenAsIs;
  return kFontOpenAsIs;
}

void AddGlyph(FakeFont& font, UniChar c, long top, long left, long advance, std::vector<const char*> rows) {
  FakeGlyph g{0, top, left, advance, std::move(rows), {}};
  for (const char* row : g.rows)
    g.width = std::max<long>(g.width, static_cast<long>(std::strlen(row)));
  const long rowBytes = (g.width + 7) / 8;
  g.bits.assign(static_cast<size_t>(rowBytes * static_cast<long>(g.rows.size())), 0);
  for (size_t r = 0; r < g.rows.size(); ++r)
    for (long x = 0; g.rows[r][x] != 0; ++x)
      if (g.rows[r][x] == '#') g.bits[r * rowBytes + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  font.glyphs[c] = std::move(g);
}

class GlyphDrawingTest : public StrikeSpecTest {
 protected:
  static constexpr long kWidth = 96;
  static constexpr long kHeight = 40;

  void SetUp() override {
    StrikeSpecTest::SetUp();
    fStyle = std::make_unique<StyleRecord>();
  }
  void TearDown() override {
    fStyle.reset();
    fMark.reset();
    gInkOpenFont = nullptr;
    gFakeFont = nullptr;
    StrikeSpecTest::TearDown();
  }

  void UseFake(FakeFont& font) {
    gFakeFont = &font;
    gInkOpenFont = FakeOpen;
    fMark = std::make_unique<TInkFamilyMark>(MAKEINT(4242));
    fStyle->family = MAKEINT(4242);
    fStyle->size = 12 << 16;
    fStyle->face = 0;
  }

  void Draw(const std::vector<UniChar>& text, long x, long y, TextOptions* options = nullptr) {
    StyleRecord* styles[1] = {fStyle.get()};
    const FPoint origin{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16)};
    DrawTextOnce(text.data(), static_cast<long>(text.size()), styles, nullptr, &origin, options, nullptr);
  }

  std::unique_ptr<StyleRecord> fStyle;
  std::unique_ptr<TInkFamilyMark> fMark;
};

// FreeType's picture of a text in the strike of the given pixel size: each glyph's bitmap at the pen,
// the pen at x plus the advances of the glyphs before it (or at the positions given).
class FreeTypePicture {
 public:
  FreeTypePicture(const std::string& file, long ppem) {
    EXPECT_EQ(FT_Init_FreeType(&fLibrary), 0);
    EXPECT_EQ(FT_New_Face(fLibrary, file.c_str(), 0, &fFace), 0);
    for (int s = 0; s < fFace->num_fixed_sizes; ++s)
      if ((fFace->available_sizes[s].y_ppem >> 6) == ppem) {
        EXPECT_EQ(FT_Select_Size(fFace, s), 0);
      }
  }
  ~FreeTypePicture() {
    FT_Done_Face(fFace);
    FT_Done_FreeType(fLibrary);
  }
  // Pen positions: the advances from x.
  std::vector<long> Pens(const std::vector<UniChar>& text, long x) {
    std::vector<long> pens;
    for (UniChar c : text) {
      pens.push_back(x);
      EXPECT_EQ(FT_Load_Char(fFace, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
      x += fFace->glyph->advance.x >> 6;
    }
    return pens;
  }
  void Place(TestPixelMap& map, const std::vector<UniChar>& text, const std::vector<long>& pens, long y,
             uint32_t value) {
    for (size_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(FT_Load_Char(fFace, text[i], FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
      const FT_Bitmap& b = fFace->glyph->bitmap;
      for (unsigned r = 0; r < b.rows; ++r)
        for (unsigned c = 0; c < b.width; ++c) {
          if (((b.buffer[r * b.pitch + (c >> 3)] >> (7 - (c & 7))) & 1) == 0) continue;
          const long h = pens[i] + fFace->glyph->bitmap_left + static_cast<long>(c);
          const long v = y - fFace->glyph->bitmap_top + static_cast<long>(r);
          if (h >= 0 && v >= 0 && h < map.Map()->bounds.right && v < map.Map()->bounds.bottom)
            map.Set(h, v, value);
        }
    }
  }

 private:
  FT_Library fLibrary;
  FT_Face fFace;
};

long Differences(const TestPixelMap& a, const TestPixelMap& b, long width, long height) {
  long count = 0;
  for (long v = 0; v < height; ++v)
    for (long h = 0; h < width; ++h)
      count += a.Get(h, v) != b.Get(h, v);
  return count;
}

TEST_F(GlyphDrawingTest, PlainTextEqualsFreeTypesBitmapsOnBothPathsAndDepths) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  MakeSimpleStyle(fStyle.get(), family, 16 << 16, 0);
  const auto text = Text("Hey, gjq|@!");
  for (long depth : {1L, 4L}) {
    for (bool slab : {false, true}) {
      SCOPED_TRACE("depth " + std::to_string(depth) + (slab ? " slab" : " direct"));
      TestPixelMap drawn(kWidth, kHeight, depth);
      UseMap(drawn, slab);
      Draw(text, 3, 20);
      TestPixelMap expected(kWidth, kHeight, depth);
      FreeTypePicture ft(StrikeFontPath("strike-normal.otb"), 16);
      ft.Place(expected, text, ft.Pens(text, 3), 20, depth == 1 ? 1 : 15);
      EXPECT_EQ(Differences(drawn, expected, kWidth, kHeight), 0);
      long set = 0;
      for (long v = 0; v < kHeight; ++v)
        for (long h = 0; h < kWidth; ++h)
          set += drawn.Get(h, v) != 0;
      EXPECT_GT(set, 40);
    }
  }
}

TEST(ScaleSlabRect, EdgesScaleAboutThePenAndRound) {
  struct Case {
    Rect rect;
    Fixed h, v;
    Rect scaled;
  } cases[] = {
      {{10, 20, 30, 40}, kOne, kOne, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 2 * kOne, kOne / 2, {15, 20, 25, 60}},  // about (20, 20)
      {{11, 21, 13, 23}, kOne / 2, kOne / 2, {16, 21, 17, 22}},  // halves round to nearest, up
  };
  for (const Case& c : cases) {
    Rect r = c.rect;
    ScaleSlabRect(&r, 20, 20, c.h, c.v);
    EXPECT_EQ(r.top, c.scaled.top);
    EXPECT_EQ(r.left, c.scaled.left);
    EXPECT_EQ(r.bottom, c.scaled.bottom);
    EXPECT_EQ(r.right, c.scaled.right);
  }
}

// A size the strikes do not have is drawn from the nearest strike, scaled by the blitter: its ink
// stays within the line's scaled box.
TEST_F(GlyphDrawingTest, AScaledStrikeDrawsWithinItsScaledBox) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  MakeSimpleStyle(fStyle.get(), family, 21 << 16, 0);
  FontEngineInfo info;
  ASSERT_EQ(OpenFont(&fPort.portBits, fStyle.get(), kOne, kOne, &info), kFontOpenScaled);
  CloseFont(&info);
  TestPixelMap map(kWidth, kHeight, 1);
  UseMap(map);
  const auto text = Text("Hey");
  Draw(text, 3, 24);
  StyleRecord* styles[1] = {fStyle.get()};
  const FPoint origin{3 << 16, 24 << 16};
  TextBoundsInfo bounds{};
  MeasureTextOnce(text.data(), 3, styles, nullptr, &origin, nullptr, &bounds);
  long set = 0;
  for (long v = 0; v < kHeight; ++v)
    for (long h = 0; h < kWidth; ++h)
      if (map.Get(h, v) != 0) {
        ++set;
        EXPECT_GE(h, 3);
        EXPECT_LE(h, FixedToWholePixels(bounds.right) + 1);
        EXPECT_GE(v, FixedToWholePixels(bounds.top) - 1);
        EXPECT_LE(v, FixedToWholePixels(bounds.bottom) + 1);
      }
  EXPECT_GT(set, 20);
}

TEST_F(GlyphDrawingTest, HiddenPenAndEmptyClipDrawNothing) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  MakeSimpleStyle(fStyle.get(), family, 16 << 16, 0);
  TestPixelMap drawn(kWidth, kHeight, 1);
  UseMap(drawn, false);
  const TestPixelMap blank(drawn);
  fPort.pnVis = -1;
  Draw(Text("Hey"), 3, 20);
  EXPECT_TRUE(drawn == blank);
  fPort.pnVis = 0;
  Rect none{0, 0, 0, 0};
  RectRgn(fPort.clipRgn, &none);
  Draw(Text("Hey"), 3, 20);
  EXPECT_TRUE(drawn == blank);
}

// A long run in a large font takes more than the slab limit: drawn in halves, it gives the same
// picture as FreeType's, and a run after it starts where one chunk would have ended.
TEST_F(GlyphDrawingTest, AnOversizedChunkIsDrawnInHalves) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  StyleRecord second;
  MakeSimpleStyle(fStyle.get(), family, 32 << 16, 0);
  MakeSimpleStyle(&second, family, 32 << 16, 0);
  std::vector<UniChar> text;
  for (int k = 0; k < 130; ++k)
    text.push_back(static_cast<UniChar>('A' + k % 26));
  text.push_back('Z');
  const long width = 2200;
  TestPixelMap drawn(width, 48, 1);
  UseMap(drawn, true);
  StyleRecord* styles[2] = {fStyle.get(), &second};
  const int16_t runs[2] = {130, 1};
  const FPoint origin{2 << 16, 36 << 16};
  DrawTextOnce(text.data(), static_cast<long>(text.size()), styles, runs, &origin, nullptr, nullptr);
  TestPixelMap expected(width, 48, 1);
  FreeTypePicture ft(StrikeFontPath("strike-normal.otb"), 32);
  ft.Place(expected, text, ft.Pens(text, 2), 36, 1);
  EXPECT_EQ(Differences(drawn, expected, width, 48), 0);
}

TEST_F(GlyphDrawingTest, CondensedTextLosesAPixelPerCharacterFromTheSecond) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  MakeSimpleStyle(fStyle.get(), family, 16 << 16, 0);
  const auto text = Text("abcdef");
  FreeTypePicture ft(StrikeFontPath("strike-normal.otb"), 16);
  std::vector<long> pens = ft.Pens(text, 2);
  const long advance = pens[1] - pens[0];
  TestPixelMap drawn(kWidth, kHeight, 1);
  UseMap(drawn, false);
  CopyRgn(wideHandle, fPort.clipRgn);  // a port's own wide-open clip, which widening leaves alone
  TextOptions options{0, 0, static_cast<Fixed>((6 * advance - 3) << 16), 0, 1, 0, nullptr};
  StyleRecord* styles[1] = {fStyle.get()};
  const FPoint origin{2 << 16, 20 << 16};
  const long h = NewText(text.data(), 6, styles, nullptr, &origin, &options);
  SetTextObjField(h, kTextCondense, 0);
  TextOf(h)->flags |= kTextNoTruncateFlag;
  DrawTextObj(h);
  DisposeText(h);
  // Characters 1, 2 and 3 each give up a pixel: the characters after them move left.
  for (size_t i = 2; i < pens.size(); ++i)
    pens[i] -= std::min<long>(static_cast<long>(i) - 1, 3);
  TestPixelMap expected(kWidth, kHeight, 1);
  ft.Place(expected, text, pens, 20, 1);
  EXPECT_EQ(Differences(drawn, expected, kWidth, kHeight), 0);
}

// The effects on hand-made glyphs, each against a reference computed pixel by pixel from the plain
// drawing of the same text.
class GlyphEffectsTest : public GlyphDrawingTest {
 protected:
  void SetUp() override {
    GlyphDrawingTest::SetUp();
    AddGlyph(fFont, 'x', 4, 0, 5, {"#..#", ".##.", ".##.", "#..#"});
    AddGlyph(fFont, 'g', 4, 1, 6, {".###", "#..#", ".###", "...#", "...#", "###."});
    AddGlyph(fFont, 'l', 6, 1, 3, {"#", "#", "#", "#", "#", "#"});
    UseFake(fFont);
  }

  // The text drawn with the adjustments into a fresh 1-bit map (slab path unless plain).
  TestPixelMap DrawWith(const char* text, std::initializer_list<std::pair<int, long>> adjust) {
    for (long& a : fFont.adjust)
      a = 0;
    for (auto [index, value] : adjust)
      fFont.adjust[index] = value;
    TestPixelMap map(kWidth, kHeight, 1);
    UseMap(map, false);
    Draw(Text(text), kX, kY);
    return map;
  }

  static constexpr long kX = 10;
  static constexpr long kY = 20;
  FakeFont fFont;
};

// Each case: the adjustments and the pixel the effect makes from the plain picture p.
struct EffectCase {
  const char* name;
  const char* text;
  std::vector<std::pair<int, long>> adjust;
  std::function<bool(const TestPixelMap& p, long h, long v)> expected;
};

// The outline reference: the plain picture smeared right and down by passes pixels, with the plain
// picture one pixel right and one row down XORed in.
std::function<bool(const TestPixelMap&, long, long)> Outlined(long passes) {
  return [passes](const TestPixelMap& m, long h, long v) {
    auto p = [&](long x, long y) { return x >= 0 && y >= 0 && m.Get(x, y) != 0; };
    bool smear = false;
    for (long dx = 0; dx <= passes; ++dx)
      for (long dy = 0; dy <= passes; ++dy)
        smear = smear || p(h - dx, v - dy);
    return smear != p(h - 1, v - 1);
  };
}

TEST_F(GlyphEffectsTest, BoldItalicOutlineAndShadowFollowTheirReferences) {
  auto p = [](const TestPixelMap& m, long h, long v) {
    return h >= 0 && v >= 0 && h < kWidth && v < kHeight && m.Get(h, v) != 0;
  };
  // Slab rows of an unadjusted run: top y - A, bottom y - B - min(B, -1) = y + 4; with s = 16 the
  // row k above the bottom row moves k pixels right.
  const long bottomRow = kY + 3;
  const std::vector<EffectCase> cases = {
      {"bold 1",
       "xl",
       {{0, 1}},
       [&](const TestPixelMap& m, long h, long v) { return p(m, h, v) || p(m, h - 1, v); }},
      {"bold 2",
       "xl",
       {{0, 2}},
       [&](const TestPixelMap& m, long h, long v) { return p(m, h, v) || p(m, h - 1, v) || p(m, h - 2, v); }},
      // The slab's right edge allows for the slant of the ascent only: x + S + (s x A) / 16.
      {"italic",
       "xl",
       {{1, 16}},
       [&](const TestPixelMap& m, long h, long v) { return h < kX + 8 + 6 && p(m, h - (bottomRow - v), v); }},
      {"italic half",
       "l",
       {{1, 8}},
       [&](const TestPixelMap& m, long h, long v) { return p(m, h - (((bottomRow - v) * 8) >> 4), v); }},
      {"outline", "x", {{5, 1}}, Outlined(2)},
      {"shadow", "x", {{5, 2}}, Outlined(3)},
  };
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TestPixelMap plain = DrawWith(c.text, {});
    fFont.adjust[0] = fFont.adjust[1] = fFont.adjust[5] = 0;
    for (auto [index, value] : c.adjust)
      fFont.adjust[index] = value;
    TestPixelMap styled(kWidth, kHeight, 1);
    UseMap(styled, false);
    Draw(Text(c.text), kX, kY);
    long mismatches = 0;
    for (long v = 0; v < kHeight; ++v)
      for (long h = 0; h < kWidth; ++h)
        if ((styled.Get(h, v) != 0) != c.expected(plain, h, v)) {
          ++mismatches;
          ADD_FAILURE() << h << "," << v;
        }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(GlyphEffectsTest, TheUnderlineStopsAPixelShortOfDescenders) {
  const TestPixelMap plain = DrawWith("xgx", {});
  // u = 1, t = 1: the underline is row y + 1; g = 1 looks at rows y .. y + 2.
  const TestPixelMap underlined = DrawWith("xgx", {{2, 1}, {3, 1}, {4, 1}});
  auto ink = [&](long h, long v) { return h >= 0 && h < kWidth && plain.Get(h, v) != 0; };
  const long line = kY + 1;
  // The slab's columns: from x + L to x + S - (W + R).
  const long right = kX + 5 + 6 + 5;
  long gaps = 0;
  for (long h = kX; h < right; ++h) {
    bool near = false;
    for (long v = kY; v <= kY + 2; ++v)
      near = near || ink(h - 1, v) || ink(h, v) || ink(h + 1, v);
    SCOPED_TRACE(h);
    EXPECT_EQ(underlined.Get(h, line) != 0, !near || ink(h, line));
    gaps += near && !ink(h, line);
  }
  EXPECT_GT(gaps, 0);
  // Other rows are untouched.
  for (long v = 0; v < kHeight; ++v)
    for (long h = 0; h < kWidth; ++h)
      if (v != line) {
        EXPECT_EQ(underlined.Get(h, v), plain.Get(h, v)) << h << "," << v;
      }
}

TEST_F(GlyphEffectsTest, ColouredTextOnAOneBitPortIsACheckerboard) {
  const TestPixelMap plain = DrawWith("xgl", {});
  fStyle->pattern = CopyPattern(GetStdPattern(kGrayPattern));
  TestPixelMap coloured(kWidth, kHeight, 1);
  UseMap(coloured, false);
  Draw(Text("xgl"), kX, kY);
  DisposePattern(fStyle->pattern);
  fStyle->pattern = nullptr;
  const long slabTop = kY - fFont.A;
  for (long v = 0; v < kHeight; ++v)
    for (long h = 0; h < kWidth; ++h) {
      const bool board = ((h + (v - slabTop)) & 1) == 0;
      EXPECT_EQ(coloured.Get(h, v) != 0, plain.Get(h, v) != 0 && board) << h << "," << v;
    }
}

TEST(MakeGrayText, DeepPortsGetThePatternValue) {
  InitGraf();
  GrafPort port;
  OpenPort(&port);
  port.portBits.pixMapFlags = kPixMapPointerStorage | 4;
  TestPattern pattern(4, 0x9);
  port.fgPat = pattern.Pattern();
  std::vector<uint8_t> bits = {0xA0, 0, 0, 0, 0x01, 0, 0, 0};
  PixelMap slab{};
  slab.baseAddr = bits.data();
  slab.rowBytes = 4;
  slab.bounds = Rect{0, 0, 2, 32};
  slab.pixMapFlags = kPixMapPointerStorage | 1;
  Ptr deep = MakeGrayText(&slab, &port);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(slab.rowBytes, 16);
  EXPECT_EQ(PixelMapDepth(&slab), 4);
  const auto* out = reinterpret_cast<const uint8_t*>(deep);
  EXPECT_EQ(out[0], 0x90);
  EXPECT_EQ(out[1], 0x90);
  EXPECT_EQ(out[16 + 3], 0x09);
  GfxDisposeTempPtr(deep);
  port.fgPat = nullptr;
  ClosePort(&port);
  SetPort(nullptr);
}

// A glyph far larger than its font's metrics, drawn on both paths near the map's edges: it is cut to
// the slab and to the clip, and nothing outside the map changes (the sanitizer build watches the
// buffers).
TEST_F(GlyphEffectsTest, GlyphsLargerThanTheMetricsStayInsideTheSlab) {
  std::vector<const char*> rows(60, "########################################################");
  AddGlyph(fFont, 'W', 30, -20, 4, rows);
  for (bool slab : {false, true}) {
    for (long italic : {0L, 16L}) {
      fFont.adjust[1] = italic;
      TestPixelMap map(kWidth, kHeight, 1);
      UseMap(map, slab);
      Draw(Text("xWx"), 2, 12);
      // Every set pixel lies within the chunk's slab rectangle: rows y - A to the slab's bottom.
      for (long v = 0; v < kHeight; ++v)
        for (long h = 0; h < kWidth; ++h)
          if (map.Get(h, v) != 0) {
            EXPECT_GE(v, 12 - fFont.A) << slab << " " << italic;
            EXPECT_LT(v, 12 + 4) << slab << " " << italic;
          }
    }
  }
}

// The two places that the ROM-bug switch changes: a single character whose slab is over the limit,
// and, on the direct path, a glyph wholly right of the clip followed by one inside it. The corrected
// behaviour draws both; the handheld's drops them (run once more with VELTOR_ROM_BUGS set).
TEST_F(GlyphEffectsTest, RomBugPlacesFollowTheSwitch) {
  AddGlyph(fFont, 'r', 4, 60, 5, {"##", "##"});
  {
    TestPixelMap map(kWidth, kHeight, 1);
    UseMap(map, false);
    Rect narrow{0, 0, kHeight, 40};
    RectRgn(fPort.clipRgn, &narrow);
    Draw(Text("xrx"), kX, kY);
    // The second x starts at 10 + 5 + 5.
    EXPECT_EQ(map.Get(20, kY - 4) != 0, RomBugFixed());
    EXPECT_NE(map.Get(10, kY - 4), 0u);
  }
  {
    fFont.A = 200;
    fFont.B = -200;
    AddGlyph(fFont, 'M', 2, 0, 70, {"##", "##"});
    TestPixelMap map(kWidth, kHeight, 1);
    UseMap(map, true);
    Draw(Text("M"), kX, kY);
    EXPECT_EQ(map.Get(kX, kY - 2) != 0, RomBugFixed());
  }
}

// One line per chunk on standard error when VELTOR_TRACE_DRTEXT is set (its own test run sets it).
TEST_F(GlyphEffectsTest, TraceLinePerChunk) {
  if (std::getenv("VELTOR_TRACE_DRTEXT") == nullptr) GTEST_SKIP() << "VELTOR_TRACE_DRTEXT is not set";
  TestPixelMap map(kWidth, kHeight, 1);
  UseMap(map, false);
  testing::internal::CaptureStderr();
  Draw(Text("xl"), kX, kY);
  fFont.adjust[0] = 1;
  Draw(Text("l"), kX, kY);
  const std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace,
            "DrTextChunk n=2 x0=10 y0=20 slab=(10,14,18,24) dst=(10,14,18,24) clip=(10,14,18,24) direct=1 "
            "adj=0,0,0,0,0,0 mode=1 c0=78 sum=80000\n"
            "DrTextChunk n=1 x0=10 y0=20 slab=(10,14,14,24) dst=(10,14,14,24) clip=(10,14,14,24) direct=0 "
            "adj=1,0,0,0,0,0 mode=1 c0=6c sum=30000\n");
}

}  // namespace

}  // namespace glyph_drawing_test
