// Host fonts with two providers that live only here: one over FreeType and DejaVu (8-bit coverage),
// one synthetic (1-bit images, refusals and failures). Publishing families, choosing faces and sizes,
// the face table, the glyph slots with their clipping, the fallback to the system family, and the two
// script functions.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <memory>

#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "tests/graphics/fonts/FontTestSupport.h"

namespace {

std::u16string U16(const char* text) {
  std::u16string out;
  for (; *text != 0; ++text)
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}
std::u16string U16(const UniChar* text) {
  std::u16string out;
  for (; *text != 0; ++text)
    out.push_back(static_cast<char16_t>(*text));
  return out;
}

// The synthetic provider. "Synth" offers regular and italic; "Broken" reports bold but cannot open
// it; two names are not valid host family names. A Synth face renders codes below 0x100 and 0x141 as
// a solid box one pixel wider than half the size and twice as tall, from 5 pixels left of the origin
// and 4 rows above the size (so that clipping shows), and refuses every other code.
class TSyntheticFace : public THostFontFace {
 public:
  TSyntheticFace(long pixels, long* released, std::map<long, long>* renders)
      : fPixels(pixels), fReleased(released), fRenders(renders) {}
  void Release() override {
    ++*fReleased;
    delete this;
  }
  void GetMetrics(long metrics[7]) override {
    const long values[7] = {fPixels, fPixels / 4, 1, fPixels, fPixels + 2, -fPixels / 2, -3};
    for (int k = 0; k < 7; ++k)
      metrics[k] = values[k];
  }
  bool RenderGlyph(long code, long, HostGlyphImage* out) override {
    if (code >= 0x100 && code != 0x141) return false;
    ++(*fRenders)[code];
    long width = fPixels / 2 + 1;
    fBits.assign(static_cast<size_t>(((width + 7) / 8) * 2 * fPixels), 0xFF);
    *out = HostGlyphImage{
        width, 2 * fPixels,     -5,          fPixels + 4, static_cast<Fixed>((fPixels / 2) << 16),
        1,     (width + 7) / 8, fBits.data()};
    return true;
  }

 private:
  long fPixels;
  long* fReleased;
  std::map<long, long>* fRenders;
  std::vector<uint8_t> fBits;
};

class TSyntheticProvider : public THostFontProvider {
 public:
  long CountFamilies() override { return static_cast<long>(fNames.size()); }
  bool FamilyName(long index, UniChar* buffer, long capacity) override {
    std::u16string name = U16(fNames[static_cast<size_t>(index)].c_str());
    if (static_cast<long>(name.size()) >= capacity) return false;
    for (size_t k = 0; k <= name.size(); ++k)
      buffer[k] = k < name.size() ? name[k] : 0;
    return true;
  }
  bool HasFamily(const UniChar* name) override { return Styles(name) != 0; }
  long AvailableStyles(const UniChar* name) override { return Styles(name); }
  THostFontFace* OpenFace(const UniChar* name, long style, long pixelWidth, long pixelHeight) override {
    ++opens;
    lastStyle = style;
    lastPixels = pixelHeight;
    if (U16(name) != U16("Synth") || pixelWidth != pixelHeight) return nullptr;
    return new TSyntheticFace(pixelHeight, &released, &renders);
  }
  const char* const* DefaultFamilies() override { return kDefaults; }

  long opens = 0;
  long released = 0;
  long lastStyle = -1;
  long lastPixels = 0;
  std::map<long, long> renders;

 private:
  long Styles(const UniChar* name) {
    std::u16string n = U16(name);
    if (n == U16("Synth")) return 1 | 4;
    if (n == U16("Broken")) return 2;
    if (n == U16("Bar|Baz") || n.size() == 64) return 1;
    return 0;
  }
  static constexpr const char* kDefaults[] = {"Synth", "Missing", nullptr};
  std::vector<std::string> fNames{"Synth", "Broken", "Bar|Baz", std::string(64, 'x'), "Missing"};
};

// FreeType over DejaVu: "DejaVu Sans" in regular and bold, rendered as 8-bit coverage.
class TFreeTypeFace : public THostFontFace {
 public:
  TFreeTypeFace(FT_Face face) : fFace(face) {}
  void Release() override {
    FT_Done_Face(fFace);
    delete this;
  }
  void GetMetrics(long metrics[7]) override {
    const FT_Size_Metrics& m = fFace->size->metrics;
    metrics[0] = m.ascender >> 6;
    metrics[1] = -(m.descender >> 6);
    metrics[2] = (m.height - m.ascender + m.descender) >> 6;
    metrics[3] = m.max_advance >> 6;
    metrics[4] = FT_MulFix(fFace->bbox.yMax, m.y_scale) >> 6;
    metrics[5] = FT_MulFix(fFace->bbox.yMin, m.y_scale) >> 6;
    metrics[6] = FT_MulFix(fFace->bbox.xMin, m.x_scale) >> 6;
  }
  bool RenderGlyph(long code, long, HostGlyphImage* out) override {
    FT_UInt glyph = FT_Get_Char_Index(fFace, static_cast<FT_ULong>(code));
    if (glyph == 0 || FT_Load_Glyph(fFace, glyph, FT_LOAD_RENDER) != 0) return false;
    FT_GlyphSlot slot = fFace->glyph;
    *out = HostGlyphImage{static_cast<long>(slot->bitmap.width),
                          static_cast<long>(slot->bitmap.rows),
                          slot->bitmap_left,
                          slot->bitmap_top,
                          static_cast<Fixed>(slot->advance.x << 10),
                          8,
                          slot->bitmap.pitch,
                          slot->bitmap.buffer};
    return true;
  }
  FT_Face fFace;
};

class TFreeTypeProvider : public THostFontProvider {
 public:
  TFreeTypeProvider() { FT_Init_FreeType(&fLibrary); }
  ~TFreeTypeProvider() override { FT_Done_FreeType(fLibrary); }
  long CountFamilies() override { return 1; }
  bool FamilyName(long, UniChar* buffer, long) override {
    std::u16string name = U16("DejaVu Sans");
    for (size_t k = 0; k <= name.size(); ++k)
      buffer[k] = k < name.size() ? name[k] : 0;
    return true;
  }
  bool HasFamily(const UniChar* name) override { return U16(name) == U16("DejaVu Sans"); }
  long AvailableStyles(const UniChar* name) override { return HasFamily(name) ? 1 | 2 : 0; }
  THostFontFace* OpenFace(const UniChar* name, long style, long, long pixelHeight) override {
    if (!HasFamily(name) || style > 1) return nullptr;
    const char* file = style == 0 ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                                  : "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    FT_Face face;
    if (FT_New_Face(fLibrary, file, 0, &face) != 0) return nullptr;
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight));
    return new TFreeTypeFace(face);
  }
  const char* const* DefaultFamilies() override { return nullptr; }
  FT_Library fLibrary;
};

class HostFontsTest : public FontTest {
 protected:
  void TearDown() override {
    for (FontEngineInfo& info : fInfos) {
      if (info.close != nullptr) CloseFont(&info);
    }
    FontTest::TearDown();
  }
  Ref Family(const char* symbol) {
    RefVar tag(Intern(symbol));
    return GetFontFamily(tag);
  }
  long Open(long k, const char* symbol, long points, long face = 0, Fixed h = kFixedOne,
            Fixed v = kFixedOne) {
    RefVar family(Family(symbol));
    StyleRecord style;
    MakeSimpleStyle(&style, family, static_cast<Fixed>(points << 16), face);
    return OpenFont(&fPort.portBits, &style, h, v, &fInfos[k]);
  }
  long FontsSlotCount() {
    RefVar globals(gVarFrame);
    RefVar tag(Intern("fonts"));
    return Length(GetFrameSlotRef(globals.Get(), tag.Get()));
  }

  // The providers outlive TearDown, which releases the faces they made.
  TSyntheticProvider fSynthetic;
  TFreeTypeProvider fFreeType;
  FontEngineInfo fInfos[10] = {};
};

TEST_F(HostFontsTest, PublishingFamilies) {
  TSyntheticProvider& provider = fSynthetic;
  EXPECT_EQ(AddHostFontFamilies("Synth"), 0);  // no provider
  SetHostFontProvider(&provider);
  long before = FontsSlotCount();
  EXPECT_EQ(AddHostFontFamilies("  Synth ,  Broken ,,"), 2);
  EXPECT_EQ(AddHostFontFamilies("  Synth ,  Broken ,,"), 0);
  EXPECT_TRUE(HostFontFamiliesAdded());
  RefVar synth(Family("Synth.host"));
  ASSERT_TRUE(IsHostFontFamily(synth));
  RefVar name(GetFrameSlotRef(synth.Get(), RefVar(Intern("hostFont")).Get()));
  EXPECT_EQ(U16(reinterpret_cast<const UniChar*>(BinaryData(name.Get()))), U16("Synth"));
  RefVar sizes(GetFrameSlotRef(synth.Get(), RefVar(Intern("userSizes")).Get()));
  EXPECT_EQ(Length(sizes), 6);
  // Invalid names and families without styles are not added; "*" adds what is left (none).
  EXPECT_EQ(AddHostFontFamilies("Bar|Baz, Missing"), 0);
  EXPECT_EQ(AddHostFontFamilies(std::string(64, 'x').c_str()), 0);
  EXPECT_EQ(AddHostFontFamilies("*"), 0);
  RemoveHostFontFamilies();
  EXPECT_EQ(FontsSlotCount(), before);
  EXPECT_FALSE(HostFontFamiliesAdded());
  // The provider's defaults, and "*".
  EXPECT_EQ(AddHostFontFamilies(nullptr), 1);
  RemoveHostFontFamilies();
  EXPECT_EQ(AddHostFontFamilies("*"), 2);
  // An existing slot is left alone.
  RemoveHostFontFamilies();
  RefVar mine(AllocateFrame());
  Register("Synth.host", mine);
  EXPECT_EQ(AddHostFontFamilies("Synth"), 0);
  EXPECT_EQ(Family("Synth.host"), mine.Get());
}

// UTF-8 names: lead bytes pick the sequence length; code points above 0xFFFF become 0xFFFD, which no
// valid name holds.
TEST_F(HostFontsTest, UTF8NamesAreConvertedBeforeTheyAreChecked) {
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  EXPECT_EQ(AddHostFontFamilies("Synth\xF0\x9F\x98\x80"), 0);
  EXPECT_EQ(AddHostFontFamilies("Syn\xC3"), 0);
  EXPECT_EQ(AddHostFontFamilies("Synth"), 1);
}

TEST_F(HostFontsTest, FacesSizesAndStyles) {
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  ASSERT_EQ(AddHostFontFamilies("Synth"), 1);
  // Bold on a family of regular and italic: the regular face with bold synthesised.
  ASSERT_EQ(Open(0, "Synth.host", 12, kFaceBold), kFontOpenAsIs);
  EXPECT_EQ(provider.lastStyle, kHostRegular);
  EXPECT_EQ(fInfos[0].extraAdvance, 1);
  EXPECT_EQ(fInfos[0].faceAdjust[0], 1);
  EXPECT_EQ(fInfos[0].ascent, 12);
  EXPECT_EQ(fInfos[0].descent, 3);
  CloseFont(&fInfos[0]);
  ASSERT_EQ(Open(0, "Synth.host", 12, kFaceBold | kFaceItalic), kFontOpenAsIs);
  EXPECT_EQ(provider.lastStyle, kHostItalic);
  EXPECT_EQ(fInfos[0].faceAdjust[1], 0);
  CloseFont(&fInfos[0]);
  // 18 points at 2.0 by 2.0: a 36-pixel face as it is; at 2.0 by 1.0 an 18-pixel face, scaled.
  ASSERT_EQ(Open(0, "Synth.host", 18, 0, 2 * kFixedOne, 2 * kFixedOne), kFontOpenAsIs);
  EXPECT_EQ(provider.lastPixels, 36);
  EXPECT_EQ(fInfos[0].xScale, kFixedOne);
  CloseFont(&fInfos[0]);
  ASSERT_EQ(Open(0, "Synth.host", 18, 0, 2 * kFixedOne, kFixedOne), kFontOpenScaled);
  EXPECT_EQ(provider.lastPixels, 18);
  EXPECT_EQ(fInfos[0].xScale, 2 * kFixedOne);
  EXPECT_EQ(fInfos[0].yScale, kFixedOne);
  CloseFont(&fInfos[0]);
  // Raised: 0.8 of the size; the sizes stay within 1 to 1023.
  ASSERT_EQ(Open(0, "Synth.host", 20, kFaceRaised), kFontOpenAsIs);
  EXPECT_EQ(provider.lastPixels, 16);
  EXPECT_EQ(fInfos[0].baselineShift, (3 * 16) >> 3);
  CloseFont(&fInfos[0]);
  Open(0, "Synth.host", 0);
  EXPECT_EQ(provider.lastPixels, 1);
  CloseFont(&fInfos[0]);
  Open(0, "Synth.host", 1000, 0, 2 * kFixedOne, 2 * kFixedOne);
  EXPECT_EQ(provider.lastPixels, 1023);
  CloseFont(&fInfos[0]);
  // The same face again is found in the table.
  long opens = provider.opens;
  Open(0, "Synth.host", 18, 0, 2 * kFixedOne, kFixedOne);
  EXPECT_EQ(provider.opens, opens);
  CloseFont(&fInfos[0]);
}

TEST_F(HostFontsTest, GlyphSlotsAndClipping) {
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  ASSERT_EQ(AddHostFontFamilies("Synth"), 1);
  ASSERT_EQ(Open(0, "Synth.host", 16), kFontOpenAsIs);
  FontEngineInfo& info = fInfos[0];
  EXPECT_EQ(info.map(0x41, &info), 0x41);
  info.getGlyph(0x41, 0, &info);
  // The box is 9 columns from x = -5 and 32 rows from 20 above the baseline. minLeft is -3, the right
  // limit 8 - rightPad = 8 + 5 = 13, maxTop 16 + 2 = 18, minBottom -8: 7 columns from x = -3 and 26
  // rows from 18 are kept.
  EXPECT_EQ(info.advance, 8 << 16);
  EXPECT_EQ(info.width, 7);
  EXPECT_EQ(info.height, 26);
  EXPECT_EQ(info.left, -3);
  EXPECT_EQ(info.top, 18);
  ASSERT_EQ(info.rowBytes, 1);
  for (long r = 0; r < info.height; ++r)
    ASSERT_EQ(info.bits[r], 0xFE) << r;
  EXPECT_EQ(fInfos[0].strikeMetrics[0], -3);
  EXPECT_EQ(fInfos[0].strikeMetrics[1], -5);
  EXPECT_EQ(fInfos[0].strikeMetrics[2], 18);
  EXPECT_EQ(fInfos[0].strikeMetrics[3], -8);
  // Codes 0x41 and 0x141 share a slot: alternating renders each again.
  info.getGlyph(0x141, 0, &info);
  info.getGlyph(0x41, 0, &info);
  info.getGlyph(0x41, 0, &info);
  EXPECT_EQ(provider.renders[0x41], 2);
  EXPECT_EQ(provider.renders[0x141], 1);
  CloseFont(&info);
}

// A code the host cannot render comes from the system family at the face's pixel size; without a
// system family it has no image and no advance.
TEST_F(HostFontsTest, FallbackToTheSystemFamily) {
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  ASSERT_EQ(AddHostFontFamilies("Synth"), 1);
  ASSERT_EQ(Open(0, "Synth.host", 14), kFontOpenAsIs);
  fInfos[0].getGlyph(0x416, 0, &fInfos[0]);
  EXPECT_EQ(fInfos[0].advance, 0);
  EXPECT_EQ(fInfos[0].bits, nullptr);
  CloseFont(&fInfos[0]);
  FlushHostFontCache();
  RefVar system(MakeFamily("strike-normal.sfnt"));
  MakeSystemFamily(system);
  ASSERT_EQ(Open(0, "Synth.host", 14), kFontOpenAsIs);
  fInfos[0].getGlyph(0x416, 0, &fInfos[0]);  // Cyrillic Zhe
  ASSERT_EQ(Open(1, "system", 14), kFontOpenAsIs);
  fInfos[1].getGlyph(0x416, 0, &fInfos[1]);
  EXPECT_EQ(fInfos[0].advance, fInfos[1].advance);
  EXPECT_GT(fInfos[1].height, 0);
  EXPECT_NE(fInfos[0].bits, nullptr);
  CloseFont(&fInfos[0]);
  CloseFont(&fInfos[1]);
  // A family that fails to open opens the system family instead.
  ASSERT_EQ(AddHostFontFamilies("Broken"), 1);
  ASSERT_EQ(Open(0, "Broken.host", 14), kFontOpenAsIs);
  EXPECT_EQ(fInfos[0].hostFace, nullptr);
  EXPECT_EQ(fInfos[0].dataBox->Get(), GetFrameSlotRef(system.Get(), RefVar(Intern("plainData")).Get()));
  CloseFont(&fInfos[0]);
}

// Eight faces stay in the table; a ninth open at the same time is a temporary entry, freed at its close.
TEST_F(HostFontsTest, EightFacesAndATemporaryOne) {
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  ASSERT_EQ(AddHostFontFamilies("Synth"), 1);
  for (long k = 0; k < 9; ++k)
    ASSERT_EQ(Open(k, "Synth.host", 10 + k), kFontOpenAsIs);
  for (long k = 0; k < kHostFaceTableSize; ++k) {
    ASSERT_NE(HostFaceAt(k), nullptr);
    EXPECT_EQ(HostFaceAt(k)->openCount, 1);
  }
  EXPECT_EQ(provider.released, 0);
  CloseFont(&fInfos[8]);
  EXPECT_EQ(provider.released, 1);
  // With one place closed, the next new face takes it (the least recently used unopened entry).
  CloseFont(&fInfos[3]);
  ASSERT_EQ(Open(3, "Synth.host", 40), kFontOpenAsIs);
  EXPECT_EQ(HostFaceAt(3)->pixelHeight, 40);
  EXPECT_EQ(provider.released, 2);
  for (long k = 0; k < 8; ++k)
    CloseFont(&fInfos[k]);
  FlushHostFontCache();
  EXPECT_EQ(HostFaceAt(0), nullptr);
  EXPECT_EQ(provider.released, 10);
}

// The FreeType provider's coverage images become 1-bit images with a pixel wherever coverage is 128 or
// more.
TEST_F(HostFontsTest, CoverageImagesFromFreeType) {
  TFreeTypeProvider& provider = fFreeType;
  SetHostFontProvider(&provider);
  ASSERT_EQ(AddHostFontFamilies("DejaVu Sans"), 1);
  ASSERT_EQ(Open(0, "DejaVu Sans.host", 24), kFontOpenAsIs);
  FontEngineInfo& info = fInfos[0];
  FT_Face face;
  ASSERT_EQ(FT_New_Face(provider.fLibrary, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face), 0);
  FT_Set_Pixel_Sizes(face, 0, 24);
  for (long code : {'A', 'g', 'W', '@'}) {
    info.getGlyph(code, 0, &info);
    ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(code), FT_LOAD_RENDER), 0);
    FT_GlyphSlot slot = face->glyph;
    EXPECT_EQ(info.advance, static_cast<Fixed>(slot->advance.x << 10)) << code;
    ASSERT_NE(info.bits, nullptr) << code;
    long set = 0;
    for (long r = 0; r < info.height; ++r) {
      for (long c = 0; c < info.width; ++c) {
        long x = info.left + c - slot->bitmap_left;
        long y = slot->bitmap_top - (info.top - r);
        bool theirs = x >= 0 && y >= 0 && x < static_cast<long>(slot->bitmap.width) &&
                      y < static_cast<long>(slot->bitmap.rows) &&
                      slot->bitmap.buffer[y * slot->bitmap.pitch + x] >= 128;
        bool ours = (info.bits[r * info.rowBytes + (c >> 3)] >> (7 - (c & 7))) & 1;
        ASSERT_EQ(ours, theirs) << code << " " << r << " " << c;
        set += ours;
      }
    }
    EXPECT_GT(set, 10) << code;
  }
  FT_Done_Face(face);
  CloseFont(&info);
  // Bold is the provider's own face: nothing synthesised.
  ASSERT_EQ(Open(0, "DejaVu Sans.host", 24, kFaceBold), kFontOpenAsIs);
  EXPECT_EQ(fInfos[0].extraAdvance, 0);
  CloseFont(&fInfos[0]);
}

// The two script functions exist once an embedding host registers them.
TEST_F(HostFontsTest, ScriptFunctions) {
  RegisterHostFontNatives();
  RefVar families(Intern("HostFontFamilies"));
  RefVar added(Intern("HostFontsAdded"));
  EXPECT_EQ(VSCallGlobalFnArguments(families, {}), NILREF);
  RefVar none(VSCallGlobalFnArguments(added, {}));
  ASSERT_TRUE(IsArray(none));
  EXPECT_EQ(Length(none), 0);
  TSyntheticProvider& provider = fSynthetic;
  SetHostFontProvider(&provider);
  RefVar names(VSCallGlobalFnArguments(families, {}));
  ASSERT_TRUE(IsArray(names));
  ASSERT_EQ(Length(names), 3);  // "Bar|Baz" and the 64-character name are left out
  RefVar last(GetArraySlotRef(names.Get(), 2));
  EXPECT_EQ(U16(reinterpret_cast<const UniChar*>(BinaryData(last.Get()))), U16("Missing"));
  ASSERT_EQ(AddHostFontFamilies("Synth"), 1);
  RefVar list(VSCallGlobalFnArguments(added, {}));
  ASSERT_EQ(Length(list), 1);
  EXPECT_TRUE(EQRef(GetArraySlotRef(list.Get(), 0), Intern("Synth.host")));
  RemoveHostFontFamilies();
  list = VSCallGlobalFnArguments(added, {});
  EXPECT_EQ(Length(list), 0);
}

}  // namespace
