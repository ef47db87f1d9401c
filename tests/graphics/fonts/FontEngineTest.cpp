// The font engine against FreeType as an independent reader of the same strikes, the strike choice,
// the face effects, the cache, the cmap formats, widths fonts, and fonts whose tables lie.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "tests/graphics/fonts/FontTestSupport.h"

namespace {

class FontEngineTest : public OpenFontTest {
 protected:
  long StrikePpem() const { return fInfo.dataBase[fInfo.strike + 44]; }
};

// Every glyph of every strike of the four converted faces reads as FreeType reads the copy with the
// standard tags: rows, size, bearings and advance.
TEST_F(FontEngineTest, GlyphsAgreeWithFreeType) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const char* face : {"normal", "bold", "oblique", "bold-oblique"}) {
    std::string name = std::string("strike-") + face;
    RefVar family(MakeFamily((name + ".sfnt").c_str()));
    FT_Face ft;
    ASSERT_EQ(FT_New_Face(library, StrikeFontPath(name + ".otb").c_str(), 0, &ft), 0) << name;
    ASSERT_EQ(ft->num_fixed_sizes, 9) << name;
    long checked = 0;
    for (int s = 0; s < ft->num_fixed_sizes; ++s) {
      long ppem = ft->available_sizes[s].y_ppem >> 6;
      ASSERT_EQ(FT_Select_Size(ft, s), 0);
      ASSERT_EQ(Open(family, ppem), kFontOpenAsIs) << name << " " << ppem;
      ASSERT_EQ(StrikePpem(), ppem);
      for (long g = 0; g < ft->num_glyphs; ++g) {
        ASSERT_EQ(FT_Load_Glyph(ft, static_cast<FT_UInt>(g), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
        const FT_GlyphSlot slot = ft->glyph;
        fInfo.getGlyph(0, g, &fInfo);
        SCOPED_TRACE(name + " ppem " + std::to_string(ppem) + " glyph " + std::to_string(g));
        ASSERT_EQ(fInfo.height, static_cast<long>(slot->bitmap.rows));
        ASSERT_EQ(fInfo.width, static_cast<long>(slot->bitmap.width));
        ASSERT_EQ(fInfo.left, slot->bitmap_left);
        ASSERT_EQ(fInfo.top, slot->bitmap_top);
        ASSERT_EQ(fInfo.advance, static_cast<Fixed>((slot->advance.x >> 6) << 16));
        for (long r = 0; r < fInfo.height; ++r) {
          const uint8_t* ours = fInfo.bits + r * fInfo.rowBytes;
          const uint8_t* theirs = slot->bitmap.buffer + r * slot->bitmap.pitch;
          for (long x = 0; x < fInfo.width; ++x)
            ASSERT_EQ((ours[x >> 3] >> (7 - (x & 7))) & 1, (theirs[x >> 3] >> (7 - (x & 7))) & 1)
                << "row " << r;
        }
        ++checked;
      }
    }
    EXPECT_EQ(checked, 9 * ft->num_glyphs);
    FT_Done_Face(ft);
  }
  FT_Done_FreeType(library);
}

// Both cmap subtables (format 4 on platform 3, format 6 on platform 1) map every code as FreeType does.
TEST_F(FontEngineTest, MapAgreesWithFreeTypeForBothSubtables) {
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face ft;
  ASSERT_EQ(FT_New_Face(library, StrikeFontPath("strike-normal.otb").c_str(), 0, &ft), 0);
  long formats = 0;
  for (long platform : {3, 1}) {
    RefVar family(MakeFamily("strike-normal.sfnt", nullptr, nullptr, nullptr, platform));
    ASSERT_EQ(Open(family, 12), kFontOpenAsIs);
    const uint8_t* subtable = fInfo.dataBase + fInfo.cmapSubtable;
    formats = formats * 10 + ((subtable[0] << 8) | subtable[1]);
    FT_CharMap chosen = nullptr;
    for (int k = 0; k < ft->num_charmaps; ++k) {
      if (ft->charmaps[k]->platform_id == platform) chosen = ft->charmaps[k];
    }
    ASSERT_NE(chosen, nullptr);
    ASSERT_EQ(FT_Set_Charmap(ft, chosen), 0);
    long mapped = 0;
    for (long code = 0; code <= 0xFFFF; ++code) {
      long ours = fInfo.map(code, &fInfo);
      ASSERT_EQ(ours, static_cast<long>(FT_Get_Char_Index(ft, static_cast<FT_ULong>(code))))
          << platform << " " << code;
      mapped += ours != 0;
    }
    EXPECT_GT(mapped, 200) << platform;
  }
  EXPECT_EQ(formats, 46);
  FT_Done_Face(ft);
  FT_Done_FreeType(library);
}

// The walk over 1-bit strikes: the exact size at once, else it stops at the first record that is not
// nearer; records of another depth are skipped.
TEST_F(FontEngineTest, StrikeChoice) {
  struct Case {
    const char* file;
    long points;
    long ppem;
  };
  const Case cases[] = {
      {"strike-choice-a.sfnt", 13, 12},   {"strike-choice-a.sfnt", 12, 12},
      {"strike-choice-a.sfnt", 9, 9},     {"strike-choice-a.sfnt", 11, 10},
      {"strike-choice-a.sfnt", 16, 14},   {"strike-choice-a.sfnt", 1, 9},
      {"strike-choice-b.sfnt", 10, 9},    {"strike-choice-b.sfnt", 11, 12},
      {"strike-choice-b.sfnt", 12, 12},   {"strike-choice-depth.sfnt", 12, 10},
      {"strike-choice-depth.sfnt", 9, 9},
  };
  for (const Case& c : cases) {
    RefVar family(MakeFamily(c.file));
    long result = Open(family, c.points);
    ASSERT_NE(result, kFontOpenFailed) << c.file << " " << c.points;
    EXPECT_EQ(StrikePpem(), c.ppem) << c.file << " " << c.points;
    EXPECT_EQ(result, c.ppem == c.points ? kFontOpenAsIs : kFontOpenScaled) << c.file << " " << c.points;
    Fixed expected =
        c.ppem == c.points ? kFixedOne : FixedDivide(kFixedOne, FixedDivide(c.ppem << 16, c.points << 16));
    EXPECT_EQ(fInfo.xScale, expected) << c.file << " " << c.points;
    EXPECT_EQ(fInfo.yScale, expected) << c.file << " " << c.points;
    FlushFontCache();
    Close();
  }
  // 13 points: 13/12 both ways.
  RefVar family(MakeFamily("strike-choice-a.sfnt"));
  Open(family, 13);
  EXPECT_NEAR(fInfo.xScale / 65536.0, 13.0 / 12.0, 1e-4);
  // Unequal scales always scale, even at an exact strike.
  EXPECT_EQ(Open(family, 12, 0, kFixedOne, 2 * kFixedOne), kFontOpenScaled);
  EXPECT_EQ(fInfo.xScale, kFixedOne);
  EXPECT_EQ(fInfo.yScale, 2 * kFixedOne);
}

TEST_F(FontEngineTest, RaisedAndLoweredFaces) {
  RefVar family(MakeFamily("strike-choice-raised.sfnt"));
  ASSERT_EQ(Open(family, 8), kFontOpenAsIs);
  long ascent = fInfo.ascent;
  long descent = fInfo.descent;
  fInfo.getGlyph('A', 0, &fInfo);
  long top = fInfo.top;
  long shift = (3 * ascent) >> 3;
  // 10 points raised: an exact 10-pixel strike exists, so the 8-pixel strike is used unscaled.
  ASSERT_EQ(Open(family, 10, kFaceRaised), kFontOpenAsIs);
  EXPECT_EQ(StrikePpem(), 8);
  EXPECT_EQ(fInfo.baselineShift, shift);
  EXPECT_EQ(fInfo.ascent, ascent + shift);
  EXPECT_EQ(fInfo.descent, descent - shift);
  fInfo.getGlyph('A', 0, &fInfo);
  EXPECT_EQ(fInfo.top, top + shift);
  ASSERT_EQ(Open(family, 10, kFaceLowered | kFaceUnderline), kFontOpenAsIs);
  EXPECT_EQ(fInfo.baselineShift, -shift);
  EXPECT_EQ(fInfo.faceAdjust[2], 1 + shift);
  // 12 points raised: no 12-pixel strike; 9.6 points searches 10 and scales by 10/9.6.
  ASSERT_EQ(Open(family, 12, kFaceRaised), kFontOpenScaled);
  EXPECT_EQ(StrikePpem(), 10);
}

TEST_F(FontEngineTest, FaceVariantsAndSynthesisedEffects) {
  RefVar plainOnly(MakeFamily("strike-normal.sfnt"));
  ASSERT_EQ(Open(plainOnly, 12), kFontOpenAsIs);
  fInfo.getGlyphInfo('M', 0, &fInfo);
  Fixed plainAdvance = fInfo.advance;
  ASSERT_EQ(Open(plainOnly, 12, kFaceBold), kFontOpenAsIs);
  EXPECT_EQ(fInfo.faceAdjust[0], 1);
  EXPECT_EQ(fInfo.extraAdvance, 1);
  fInfo.getGlyphInfo('M', 0, &fInfo);
  EXPECT_EQ(fInfo.advance, plainAdvance + kFixedOne);
  ASSERT_EQ(Open(plainOnly, 12, kFaceItalic | kFaceWiden), kFontOpenAsIs);
  EXPECT_EQ(fInfo.faceAdjust[1], 8);
  EXPECT_EQ(fInfo.faceAdjust[5], 1);
  EXPECT_EQ(fInfo.extraAdvance, 1);

  RefVar family(MakeFamily("strike-normal.sfnt", "strike-bold.sfnt", "strike-oblique.sfnt"));
  RefVar italic(GetFrameSlotRef(family.Get(), RefVar(Intern("italicData")).Get()));
  RefVar bold(GetFrameSlotRef(family.Get(), RefVar(Intern("boldData")).Get()));
  ASSERT_EQ(Open(family, 12, kFaceBold), kFontOpenAsIs);
  EXPECT_EQ(fInfo.dataBox->Get(), bold.Get());
  EXPECT_EQ(fInfo.extraAdvance, 0);
  // Bold italic without its own variant: the italic one, with bold synthesised.
  ASSERT_EQ(Open(family, 12, kFaceBold | kFaceItalic), kFontOpenAsIs);
  EXPECT_EQ(fInfo.dataBox->Get(), italic.Get());
  EXPECT_EQ(fInfo.faceAdjust[0], 1);
  EXPECT_EQ(fInfo.faceAdjust[1], 0);
}

TEST_F(FontEngineTest, StyleTableScales) {
  EXPECT_EQ(UpdateStyleTable(kFixedOne, kFixedOne), kStyleTable);
  RefVar family(MakeFamily("strike-normal.sfnt"));
  ASSERT_EQ(Open(family, 6, kFaceBold | kFaceUnderline, 2 * kFixedOne, 3 * kFixedOne), kFontOpenScaled);
  const uint8_t* table = UpdateStyleTable(2 * kFixedOne, 3 * kFixedOne);
  const uint8_t expected[kStyleTableSize] = {80, 80, 0, 2, 2, 1,    8, 0, 0, 0, 0, 5, 2, 2,
                                             5,  5,  5, 0, 0, 0xFE, 0, 0, 2, 3, 3, 3, 0, 0};
  EXPECT_EQ(std::memcmp(table, expected, kStyleTableSize), 0);
  EXPECT_EQ(fInfo.faceAdjust[0], 2);
  EXPECT_EQ(fInfo.extraAdvance, 2);
  EXPECT_EQ(fInfo.faceAdjust[2], 3);
  EXPECT_EQ(fInfo.faceAdjust[3], 3);
  EXPECT_EQ(fInfo.faceAdjust[4], 3);
}

// Four slots: the same style hits its slot; a fifth distinct style replaces the slot after the
// current one.
TEST_F(FontEngineTest, CacheHitsAndReplacement) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  const FontEngineInfo* records[4];
  for (long k = 0; k < 4; ++k) {
    ASSERT_EQ(Open(family, 12 + 2 * k), kFontOpenAsIs);
    EXPECT_EQ(CurrentFontCacheSlot(), k);
    records[k] = FontCacheRecord(k);
    EXPECT_EQ(fInfo.cacheRecord, records[k]);
    Close();
  }
  ASSERT_EQ(Open(family, 14), kFontOpenAsIs);  // a hit in slot 1
  EXPECT_EQ(CurrentFontCacheSlot(), 1);
  EXPECT_EQ(fInfo.cacheRecord, records[1]);
  EXPECT_EQ(StrikePpem(), 14);
  fInfo.getGlyph('A', 0, &fInfo);
  EXPECT_GT(fInfo.height, 0);
  Close();
  ASSERT_EQ(Open(family, 20), kFontOpenAsIs);  // a miss: slot 2 is replaced
  EXPECT_EQ(CurrentFontCacheSlot(), 2);
  Close();
  ASSERT_EQ(Open(family, 16), kFontOpenAsIs);  // what slot 2 held is gone: slot 3 is replaced
  EXPECT_EQ(CurrentFontCacheSlot(), 3);
  Close();
  ASSERT_EQ(Open(family, 12), kFontOpenAsIs);
  EXPECT_EQ(CurrentFontCacheSlot(), 0);
  // Another destination depth is another key.
  Close();
  fPort.portBits.pixMapFlags = kPixMapPointerStorage | 4;
  ASSERT_EQ(Open(family, 12), kFontOpenAsIs);
  EXPECT_EQ(CurrentFontCacheSlot(), 1);
}

TEST_F(FontEngineTest, MissingGlyphsAndFallbackToSystemFamily) {
  RefVar family(MakeFamily("strike-normal.sfnt"));
  ASSERT_EQ(Open(family, 12), kFontOpenAsIs);
  fInfo.getGlyph(0, 0, &fInfo);
  long height0 = fInfo.height;
  Fixed advance0 = fInfo.advance;
  // A code that the map does not cover, and a glyph beyond the strike, draw as glyph 0.
  EXPECT_EQ(fInfo.getGlyph(0xE7FF, 0, &fInfo), 0);
  EXPECT_EQ(fInfo.height, height0);
  EXPECT_EQ(fInfo.advance, advance0);
  fInfo.getGlyph(0, 40000, &fInfo);
  EXPECT_EQ(fInfo.advance, advance0);
  Close();
  // A NIL family, and a family that does not open, open the system family.
  StyleRecord style;
  MakeSimpleStyle(&style, RefVar(NILREF), 12 << 16, 0);
  EXPECT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenFailed);
  MakeSystemFamily(family);
  ASSERT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &fInfo), kFontOpenAsIs);
  CloseFont(&fInfo);
  RefVar empty(AllocateFrame());
  ASSERT_EQ(Open(empty, 12), kFontOpenAsIs);
  EXPECT_EQ(fInfo.dataBox->Get(), GetFrameSlotRef(family.Get(), RefVar(Intern("plainData")).Get()));
}

// On a PostScript device a family with `psName` opens the family that `psFonts` names, at its scale.
TEST_F(FontEngineTest, PostScriptDevices) {
  RefVar screen(MakeFamily("strike-choice-a.sfnt"));
  RefVar printer(MakeFamily("strike-normal.sfnt"));
  SetSlot(screen, "psName", RefVar(Intern("printerFamily")));
  SetSlot(screen, "psScale", MAKEINT(2 * kFixedOne));
  RefVar psFonts(AllocateFrame());
  SetSlot(psFonts, "printerFamily", printer);
  RefVar globals(gVarFrame);
  SetSlot(globals, "psFonts", psFonts);
  ASSERT_EQ(Open(screen, 6), kFontOpenScaled);  // the screen family's nearest strike
  EXPECT_EQ(StrikePpem(), 9);
  Close();
  fPort.portBits.pixMapFlags = kPixMapPointerStorage | 0x200 | 1;
  // 6 points at 2.0 opens the 12-pixel strike; a printer port always scales, here by 1.0.
  ASSERT_EQ(Open(screen, 6), kFontOpenScaled);
  EXPECT_EQ(fInfo.dataBox->Get(), GetFrameSlotRef(printer.Get(), RefVar(Intern("plainData")).Get()));
  EXPECT_EQ(StrikePpem(), 12);
  EXPECT_EQ(fInfo.xScale, kFixedOne);
}

// Searching the registry by desktop number and by name; the system family otherwise.
TEST_F(FontEngineTest, SearchFont) {
  RefVar first(AllocateFrame());
  SetSlot(first, "brixFontID", MAKEINT(7));
  RefVar firstName(MakeString("Geneva"));
  SetSlot(first, "name", firstName);
  RefVar second(AllocateFrame());
  SetSlot(second, "brixFontID", MAKEINT(9));
  RefVar secondName(MakeString("Courier"));
  SetSlot(second, "name", secondName);
  Register("first", first);
  Register("second", second);
  RefVar system(AllocateFrame());
  MakeSystemFamily(system);
  const UniChar courier[] = {'C', 'o', 'u', 'r', 'i', 'e', 'r', 0};
  const UniChar cour[] = {'C', 'o', 'u', 'r', 0};
  EXPECT_EQ(SearchFont(9, nullptr), second.Get());
  EXPECT_EQ(SearchFont(7, courier), first.Get());
  EXPECT_EQ(SearchFont(0, courier), second.Get());
  EXPECT_EQ(SearchFont(0, cour), system.Get());
  EXPECT_EQ(SearchFont(3, nullptr), system.Get());
  EXPECT_EQ(SearchFont(0, nullptr), system.Get());
}

// The cmap lookups on hand-made subtables.
TEST(FontCmap, Formats) {
  uint8_t format0[6 + 256] = {0, 0};
  format0[6 + 'A'] = 36;
  EXPECT_EQ(MapFormat0('A', format0, sizeof format0), 36);
  EXPECT_EQ(MapFormat0(256, format0, sizeof format0), 0);
  EXPECT_EQ(MapFormat0('A', format0, 100), 0);
  EXPECT_EQ(MapFormat2('A', format0, sizeof format0), 0);
  // Format 4: segment 1 maps 0x41-0x43 by delta 3, segment 2 maps 0x61-0x62 through the glyph array
  // (0x61 to 0 stays 0, 0x62 to 50 + delta 1), segment 3 is the 0xFFFF end.
  const uint8_t format4[] = {0, 4,    0, 0,    0,    0,    0, 6,    0,    0,
                             0, 0,    0, 0,    0,    0x43, 0, 0x62, 0xFF, 0xFF,  // endCode
                             0, 0,                                               // pad
                             0, 0x41, 0, 0x61, 0xFF, 0xFF,                       // startCode
                             0, 3,    0, 1,    0,    1,                          // idDelta
                             0, 0,    0, 4,    0,    0,                          // idRangeOffset
                             0, 0,    0, 50};                                    // glyphs
  EXPECT_EQ(MapFormat4(0x41, format4, sizeof format4), 0x44);
  EXPECT_EQ(MapFormat4(0x43, format4, sizeof format4), 0x46);
  EXPECT_EQ(MapFormat4(0x44, format4, sizeof format4), 0);
  EXPECT_EQ(MapFormat4(0x61, format4, sizeof format4), 0);
  EXPECT_EQ(MapFormat4(0x62, format4, sizeof format4), 51);
  EXPECT_EQ(MapFormat4(0x62, format4, sizeof format4 - 2), 0);  // the glyph array cut off
  EXPECT_EQ(MapFormat4(0x20, format4, sizeof format4), 0);
  const uint8_t format6[] = {0, 6, 0, 0, 0, 0, 0, 0x30, 0, 2, 0, 7, 0, 9};
  EXPECT_EQ(MapFormat6(0x30, format6, sizeof format6), 7);
  EXPECT_EQ(MapFormat6(0x31, format6, sizeof format6), 9);
  EXPECT_EQ(MapFormat6(0x32, format6, sizeof format6), 0);
  EXPECT_EQ(MapFormat6(0x31, format6, sizeof format6 - 1), 0);
}

}  // namespace
