// Fonts whose tables lie: every count, offset and length is checked against the binary, at the open
// and again when a cached font is reopened. A bad font does not open; a bad glyph draws as glyph 0 or,
// when glyph 0 is bad too, as nothing. Widths fonts and integer families are here as well.
#include <cstring>
#include <functional>

#include "tests/graphics/fonts/FontTestSupport.h"

namespace {

void Put16(std::vector<uint8_t>& font, size_t at, uint32_t value) {
  font[at] = static_cast<uint8_t>(value >> 8);
  font[at + 1] = static_cast<uint8_t>(value);
}
void Put32(std::vector<uint8_t>& font, size_t at, uint32_t value) {
  Put16(font, at, value >> 16);
  Put16(font, at + 2, value & 0xFFFF);
}
uint32_t Get16(const std::vector<uint8_t>& font, size_t at) {
  return static_cast<uint32_t>(font[at]) << 8 | font[at + 1];
}
uint32_t Get32(const std::vector<uint8_t>& font, size_t at) {
  return Get16(font, at) << 16 | Get16(font, at + 2);
}

// The table's offset and its directory record's offset, read independently of the engine.
size_t TableAt(const std::vector<uint8_t>& font, const char* tag, size_t* record = nullptr) {
  for (size_t k = 0; k < Get16(font, 4); ++k) {
    size_t at = 12 + 16 * k;
    if (std::memcmp(&font[at], tag, 4) == 0) {
      if (record != nullptr) *record = at;
      return Get32(font, at + 8);
    }
  }
  return 0;
}

// An sfnt file of the given tables, in order.
std::vector<uint8_t> BuildFont(const std::vector<std::pair<const char*, std::vector<uint8_t>>>& tables) {
  std::vector<uint8_t> font(12 + 16 * tables.size(), 0);
  Put32(font, 0, 0x00010000);
  Put16(font, 4, static_cast<uint32_t>(tables.size()));
  for (size_t k = 0; k < tables.size(); ++k) {
    size_t record = 12 + 16 * k;
    std::memcpy(&font[record], tables[k].first, 4);
    Put32(font, record + 8, static_cast<uint32_t>(font.size()));
    Put32(font, record + 12, static_cast<uint32_t>(tables[k].second.size()));
    font.insert(font.end(), tables[k].second.begin(), tables[k].second.end());
    while (font.size() % 4 != 0)
      font.push_back(0);
  }
  return font;
}

std::vector<uint8_t> Bytes16(std::initializer_list<long> values) {
  std::vector<uint8_t> out;
  for (long value : values) {
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// A widths font: 1000 units per em, glyphs 0 (500), 1 (600) and 2 on (700); 'A' and 'B' map to 1 and 2 by a
// format 6 cmap on platform 0; bold is in macStyle, hsty gives the plain face 10 units and italic 100.
std::vector<uint8_t> WidthsFont() {
  std::vector<uint8_t> hhea(36, 0);
  Put16(hhea, 4, 800);
  Put16(hhea, 6, static_cast<uint32_t>(-200 & 0xFFFF));
  Put16(hhea, 8, 100);
  Put16(hhea, 10, 700);
  Put16(hhea, 34, 3);
  std::vector<uint8_t> head(54, 0);
  Put16(head, 18, 1000);
  Put16(head, 44, 1);
  return BuildFont({{"cmap", Bytes16({0, 1, 0, 0, 0, 12, 6, 0, 0, 'A', 2, 1, 2})},
                    {"hhea", hhea},
                    {"head", head},
                    {"hmtx", Bytes16({500, 0, 600, 0, 700, 0})},
                    {"hsty", Bytes16({0, 0, 10, 0, 100, 0, 0})}});
}

class FontChecksTest : public OpenFontTest {
 protected:
  long OpenBytes(const std::vector<uint8_t>& bytes, long points = 12, long face = 0, long encoding = 3) {
    RefVar family(AllocateFrame());
    RefVar data(FontBinary(bytes));
    SetSlot(family, "plainData", data);
    SetSlot(family, "encoding", MAKEINT(encoding));
    Register("tested", family);
    return Open(family, points, face);
  }
};

const std::vector<uint8_t>& ChoiceFont() {
  static const std::vector<uint8_t> font = ReadFontFile(StrikeFontPath("strike-choice-a.sfnt"));
  return font;
}

// Mutations that make the font unusable: it does not open.
TEST_F(FontChecksTest, BadTablesDoNotOpen) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
  };
  const Case cases[] = {
      {"a file shorter than its directory", [](auto& f) { f.resize(11); }},
      {"a table count beyond the file", [](auto& f) { Put16(f, 4, 0xFFFF); }},
      {"a cmap beyond the file",
       [](auto& f) {
         size_t record = 0;
         TableAt(f, "cmap", &record);
         Put32(f, record + 12, 0xFFFFFFF0);
       }},
      {"a cmap subtable count beyond the table", [](auto& f) { Put16(f, TableAt(f, "cmap") + 2, 0xFFFF); }},
      {"a cmap subtable offset beyond the table",
       [](auto& f) {
         size_t cmap = TableAt(f, "cmap");
         for (size_t k = 0; k < Get16(f, cmap + 2); ++k)
           Put32(f, cmap + 4 + 8 * k + 4, 0x7FFFFFFF);
       }},
      {"a cmap format without a lookup",
       [](auto& f) {
         size_t cmap = TableAt(f, "cmap");
         for (size_t k = 0; k < Get16(f, cmap + 2); ++k)
           Put16(f, cmap + Get32(f, cmap + 4 + 8 * k + 4), 12);
       }},
      {"format 4 segments beyond the table",
       [](auto& f) {
         size_t cmap = TableAt(f, "cmap");
         for (size_t k = 0; k < Get16(f, cmap + 2); ++k) {
           size_t subtable = cmap + Get32(f, cmap + 4 + 8 * k + 4);
           if (Get16(f, subtable) == 4) Put16(f, subtable + 6, 0xFFFE);
         }
       }},
      {"a strike count beyond bloc", [](auto& f) { Put32(f, TableAt(f, "bloc") + 4, 0x10000000); }},
      {"index arrays beyond bloc",
       [](auto& f) {
         size_t bloc = TableAt(f, "bloc");
         for (size_t k = 0; k < 4; ++k)
           Put32(f, bloc + 8 + 48 * k, 0xFFFFFF00);
       }},
      {"no 1-bit strike",
       [](auto& f) {
         size_t bloc = TableAt(f, "bloc");
         for (size_t k = 0; k < 4; ++k)
           f[bloc + 8 + 48 * k + 46] = 4;
       }},
      {"no encoding record for the family's platform",
       [](auto& f) {
         size_t cmap = TableAt(f, "cmap");
         for (size_t k = 0; k < Get16(f, cmap + 2); ++k)
           Put16(f, cmap + 4 + 8 * k, 9);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> font = ChoiceFont();
    c.mutate(font);
    EXPECT_EQ(OpenBytes(font), kFontOpenFailed) << c.what;
    Close();
    FlushFontCache();
  }
  EXPECT_EQ(OpenBytes(ChoiceFont()), kFontOpenAsIs);
}

// Mutations of one glyph's index entry or image: that glyph draws as glyph 0; when glyph 0 fails as
// well, nothing is drawn and nothing advances.
TEST_F(FontChecksTest, BadGlyphsDrawAsMissing) {
  ASSERT_EQ(OpenBytes(ChoiceFont(), 12), kFontOpenAsIs);
  fInfo.getGlyph(0, 0, &fInfo);
  Fixed advance0 = fInfo.advance;
  long height0 = fInfo.height;
  long glyphA = fInfo.map('A', &fInfo);
  size_t strike = fInfo.strike;
  size_t indexArray = fInfo.indexArray;
  size_t subtable = indexArray + Get32(ChoiceFont(), indexArray + 4);
  Close();
  ASSERT_EQ(Get16(ChoiceFont(), subtable), 3u);  // 16-bit offsets
  size_t offsets = subtable + 8;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> mutate;
    bool glyph0Bad;
  };
  const Case cases[] = {
      {"A's offsets out of order",
       [&](auto& f) { Put16(f, offsets + 2 * glyphA, Get16(f, offsets + 2 * (glyphA + 1)) + 1); }, false},
      {"A's image empty",
       [&](auto& f) { Put16(f, offsets + 2 * glyphA, Get16(f, offsets + 2 * (glyphA + 1))); }, false},
      {"A's rows beyond its image",
       [&](auto& f) {
         f[TableAt(f, "bdat") + Get32(f, subtable + 4) + Get16(f, offsets + 2 * glyphA)] = 0xFF;
       },
       false},
      {"every image beyond bdat", [&](auto& f) { Put32(f, subtable + 4, 0x7FFFFFF0); }, true},
      {"an index subtable beyond bloc", [&](auto& f) { Put32(f, indexArray + 4, 0x7FFFFFF0); }, true},
      {"index entries beyond bloc", [&](auto& f) { Put32(f, strike + 8, 0xFFFFFFFF); }, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> font = ChoiceFont();
    c.mutate(font);
    ASSERT_EQ(OpenBytes(font, 12), kFontOpenAsIs) << c.what;
    fInfo.getGlyph('A', 0, &fInfo);
    if (c.glyph0Bad) {
      EXPECT_EQ(fInfo.advance, 0) << c.what;
      EXPECT_EQ(fInfo.height, 0) << c.what;
      EXPECT_EQ(fInfo.bits, nullptr) << c.what;
    } else if (std::string(c.what) != "index entries beyond bloc") {
      EXPECT_EQ(fInfo.advance, advance0) << c.what;
      EXPECT_EQ(fInfo.height, height0) << c.what;
    } else {
      EXPECT_GT(fInfo.height, 0) << c.what;  // the first entry still covers every glyph
    }
    Close();
    FlushFontCache();
  }
}

// The binary changes between opens: the reopen from the cache checks it again.
TEST_F(FontChecksTest, ReopenChecksTheChangedBinary) {
  ASSERT_EQ(OpenBytes(ChoiceFont(), 12), kFontOpenAsIs);
  size_t cmapSubtable = fInfo.cmapSubtable;
  Close();
  RefVar tested(Intern("tested"));
  RefVar family(GetFontFamily(tested));
  RefVar data(GetFrameSlotRef(family.Get(), RefVar(Intern("plainData")).Get()));
  ASSERT_EQ(Open(family, 12), kFontOpenAsIs);  // a hit
  Close();
  // A format without a lookup.
  BinaryData(data.Get())[cmapSubtable + 1] = 12;
  EXPECT_EQ(Open(family, 12), kFontOpenFailed);
  BinaryData(data.Get())[cmapSubtable + 1] = 4;
  ASSERT_EQ(Open(family, 12), kFontOpenAsIs);
  Close();
  // Cut short: the strike no longer lies within the binary.
  SetLength(data, 200);
  EXPECT_EQ(Open(family, 12), kFontOpenFailed);
}

TEST_F(FontChecksTest, WidthsFonts) {
  ASSERT_EQ(OpenBytes(WidthsFont(), 20, 0, 0), kFontOpenAsIs);
  // 20 points over 1000 units: 0.02 pixels a unit.
  EXPECT_EQ(fInfo.widthsScale, (20 << 16) / 1000);
  EXPECT_EQ(fInfo.ascent, 16);
  EXPECT_EQ(fInfo.descent, 4);
  EXPECT_EQ(fInfo.leading, 2);
  EXPECT_EQ(fInfo.widMax, 14);
  EXPECT_EQ(fInfo.getGlyph('A', 0, &fInfo), 1);
  EXPECT_EQ(fInfo.advance, fInfo.widthsScale * (600 + 10));
  EXPECT_EQ(fInfo.bits, nullptr);
  fInfo.getGlyphInfo('B', 0, &fInfo);
  EXPECT_EQ(fInfo.advance, fInfo.widthsScale * (700 + 10));
  fInfo.getGlyphInfo('Z', 0, &fInfo);
  EXPECT_EQ(fInfo.advance, fInfo.widthsScale * (500 + 10));
  Close();
  FlushFontCache();
  // Bold is the font's own face; italic comes from hsty and leaves no face to synthesise.
  ASSERT_EQ(OpenBytes(WidthsFont(), 20, kFaceBold | kFaceItalic, 0), kFontOpenAsIs);
  EXPECT_EQ(fInfo.widthsExtra, 100);
  EXPECT_EQ(fInfo.extraAdvance, 0);
  Close();
  FlushFontCache();
  // Without hsty, or with units per em 0, a widths font does not open.
  std::vector<uint8_t> font = WidthsFont();
  size_t record = 0;
  TableAt(font, "hsty", &record);
  std::memcpy(&font[record], "hstx", 4);
  EXPECT_EQ(OpenBytes(font, 20, 0, 0), kFontOpenFailed);
  font = WidthsFont();
  Put16(font, TableAt(font, "head") + 18, 0);
  EXPECT_EQ(OpenBytes(font, 20, 0, 0), kFontOpenFailed);
  font = WidthsFont();
  Put16(font, TableAt(font, "hhea") + 34, 4);  // more metrics than hmtx holds
  EXPECT_EQ(OpenBytes(font, 20, 0, 0), kFontOpenFailed);
}

long gInkOpens = 0;
long CountingInkOpen(PixelMap*, const StyleRecord*, const RefVar&, Fixed, Fixed, FontEngineInfo* info) {
  ++gInkOpens;
  info->result = kFontOpenAsIs;
  return kFontOpenAsIs;
}

// An integer family reaches the ink-word font only while the system's text layout has marked it; an
// integer in the fonts registry opens nothing.
TEST_F(FontChecksTest, IntegerFamiliesReachTheInkFontOnlyWhenMarked) {
  gInkOpens = 0;
  StyleRecord style;
  MakeSimpleStyle(&style, RefVar(MAKEINT(0x1000)), 12 << 16, 0);
  EXPECT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenFailed);  // no hook
  gInkOpenFont = CountingInkOpen;
  EXPECT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenFailed);
  EXPECT_EQ(gInkOpens, 0);
  {
    TInkFamilyMark mark(MAKEINT(0x1000));
    ASSERT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenAsIs);
    CloseFont(&fInfo);
    EXPECT_EQ(gInkOpens, 1);
  }
  EXPECT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenFailed);
  RefVar number(MAKEINT(0x1000));
  Register("sneaky", number);
  RefVar spec(AllocateFrame());
  SetSlot(spec, "family", RefVar(Intern("sneaky")));
  SetSlot(spec, "size", MAKEINT(12));
  SetSlot(spec, "face", MAKEINT(0));
  StyleRecord fromScript;
  CreateTextStyleRecord(spec, &fromScript);
  EXPECT_EQ(fromScript.family.Get(), MAKEINT(0x1000));
  EXPECT_EQ(OpenFont(&fPort.portBits, &fromScript, kFixedOne, kFixedOne, &fInfo), kFontOpenFailed);
  EXPECT_EQ(gInkOpens, 1);
}

}  // namespace
