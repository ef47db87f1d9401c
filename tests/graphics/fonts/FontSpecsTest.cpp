// Font specs: packing and reading the three fields, the four family symbols, the conversions between
// packed specs and font frames, style records from every kind of spec, and a style's line metrics.
#include "objects/ArraySlots.h"
#include "tests/graphics/fonts/FontTestSupport.h"

namespace {

// Checks that a font spec keeps its meaning as it passes between a packed integer, a font frame
// and a style record. A packed spec holds the family number in bits 0 to 9, the size in bits 10 to
// 19 and the face in bits 20 to 29; a family symbol without a number needs a frame instead. The
// conversions also read shared state: the canonical spec, the ROM font list, the user
// configuration and the hook pointers. The tests set that state just before the call that depends
// on it, so the order of statements within a test matters.
class FontSpecsTest : public FontTest {
 protected:
  static Ref Sym(const char* name) { return Intern(name); }
  // Gives a complete frame spec with a symbol as family; the error cases start from one and then
  // spoil a single slot.
  static Ref FontFrame(const char* family, long size, long face) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "family", RefVar(Intern(family)));
    SetSlot(frame, "size", MAKEINT(size));
    SetSlot(frame, "face", MAKEINT(face));
    return frame.Get();
  }
  static Ref SlotOf(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return GetFrameSlotRef(frame.Get(), tag.Get());
  }
};

TEST_F(FontSpecsTest, PackedSpecs) {
  RefVar celvin(Sym("celvin"));
  RefVar spec(MakeCompactFont(celvin, 12, 1));
  // 1 + 12 * 1024 + 1 * 1048576 = 1060865: family 1, size 12, face 1.
  EXPECT_EQ(spec.Get(), MAKEINT(1060865));
  EXPECT_TRUE(EQRef(GetFontFamilySym(spec), Sym("celvin")));
  EXPECT_EQ(GetFontFamilyNum(spec), MAKEINT(1));
  EXPECT_EQ(GetFontSize(spec), 12);
  EXPECT_EQ(GetFontFace(spec), 1);
  RefVar five(MAKEINT(5));
  // The number 5 packs like any other, but only 0 to 3 have a symbol, so the symbol reader gives
  // NIL while the number survives.
  spec = MakeCompactFont(five, 9, 0);
  EXPECT_EQ(GetFontFamilySym(spec), NILREF);
  EXPECT_EQ(GetFontFamilyNum(spec), MAKEINT(5));
  // Face bit 9 makes the integer negative; the readers still mask each field.
  spec = MakeCompactFont(five, 1023, 512);
  EXPECT_LT(RINT(spec.Get()), 0);
  EXPECT_EQ(GetFontFace(spec), 512);
  EXPECT_EQ(GetFontSize(spec), 1023);
  EXPECT_EQ(GetFontFamilyNum(spec), MAKEINT(5));
  // Packing does not mask: a size of 1024 spills into the face.
  spec = MakeCompactFont(five, 1024, 0);
  // 1024 << 10 is 1 << 20, which is the lowest face bit, so the size reads as 0 and the face as 1.
  EXPECT_EQ(GetFontSize(spec), 0);
  EXPECT_EQ(GetFontFace(spec), 1);
  for (long k = 0; k < 4; ++k) {
    RefVar symbol(FamilyNumToSym(k));
    EXPECT_EQ(FamilySymToNum(symbol), MAKEINT(k));
  }
  EXPECT_EQ(FamilyNumToSym(4), NILREF);
  EXPECT_EQ(FamilySymToNum(RefVar(Sym("geneva"))), NILREF);
  EXPECT_TRUE(EQRef(FamilyNumToSym(3), Sym("handwriting")));
}

TEST_F(FontSpecsTest, FontFrames) {
  // geneva has no family number, so it cannot be packed and the result is a frame.
  RefVar geneva(Sym("geneva"));
  RefVar frame(MakeCompactFont(geneva, 10, 2));
  ASSERT_TRUE(IsFrame(frame));
  EXPECT_EQ(SlotOf(frame, "family"), geneva.Get());
  EXPECT_EQ(SlotOf(frame, "size"), MAKEINT(10));
  EXPECT_EQ(SlotOf(frame, "face"), MAKEINT(2));
  EXPECT_EQ(GetFontFamilySym(frame), geneva.Get());
  EXPECT_EQ(GetFontFamilyNum(frame), NILREF);
  // Two bytes a character is the answer without an encoding slot, and for a packed spec as well.
  EXPECT_EQ(FontRefToCharSize(frame), 2);
  SetSlot(frame, "encoding", MAKEINT(1));
  EXPECT_EQ(FontRefToCharSize(frame), 1);
  EXPECT_EQ(FontRefToCharSize(RefVar(MAKEINT(5))), 2);
  // A missing size or face is the not-an-integer error.
  RefVar bare(AllocateFrame());
  for (auto read : {GetFontSize, GetFontFace}) {
    CaughtError error = CatchError([&] { read(bare); });
    EXPECT_EQ(error.error, kFramesErrNotAnInteger);
  }
  // New frames clone the canonical spec when there is one.
  Rcanonicalfontspec = FontFrame("vesk", 9, 0);
  // The extra slot is one that MakeCompactFont does not take as an argument, so finding it in the
  // new frame shows that it came from the canonical spec.
  SetSlot(RefVar(Rcanonicalfontspec), "color", MAKEINT(7));
  frame = MakeCompactFont(geneva, 10, 2);
  EXPECT_EQ(SlotOf(frame, "color"), MAKEINT(7));
}

TEST_F(FontSpecsTest, Conversions) {
  Rcanonicalfontspec = FontFrame("vesk", 9, 0);
  RefVar family0(MAKEINT(0 | 14 << 10 | 1 << 20));
  RefVar frame(IntFontToFontParms(family0));
  EXPECT_TRUE(EQRef(SlotOf(frame, "family"), Sym("vesk")));
  EXPECT_EQ(SlotOf(frame, "size"), MAKEINT(14));
  EXPECT_EQ(SlotOf(frame, "face"), MAKEINT(1));
  // Family 0 came out as the canonical spec's symbol; family 2 is stored as the bare integer.
  RefVar family2(MAKEINT(2 | 0 << 10));
  frame = IntFontToFontParms(family2);
  EXPECT_EQ(SlotOf(frame, "family"), MAKEINT(2));
  EXPECT_EQ(SlotOf(frame, "size"), MAKEINT(9));  // size 0 keeps the canonical size
  // SetFontParms keeps what the parameters leave NIL.
  RefVar spec(MAKEINT(1 | 10 << 10 | 2 << 20));
  RefVar parms(AllocateFrame());
  SetSlot(parms, "size", MAKEINT(14));
  // With only a size given, the result stays packed: family 1 and face 2 are carried over and 10
  // becomes 14.
  EXPECT_EQ(SetFontParms(spec, parms), MAKEINT(1 | 14 << 10 | 2 << 20));
  // A family without a number turns the packed spec into a frame, and the face it held must move
  // into a slot.
  SetSlot(parms, "family", RefVar(Sym("geneva")));
  RefVar changed(SetFontParms(spec, parms));
  ASSERT_TRUE(IsFrame(changed));
  EXPECT_EQ(SlotOf(changed, "face"), MAKEINT(2));
  SetSlot(parms, "face", RefVar(MakeString("bold")));
  CaughtError error = CatchError([&] { SetFontParms(spec, parms); });
  EXPECT_EQ(error.error, kFramesErrNotAnInteger);
}

TEST_F(FontSpecsTest, StyleRecords) {
  // The position in this list is the family number: vesk is 0, celvin 1 and ovando 2.
  RefVar list(MakeArray(0));
  for (const char* name : {"vesk", "celvin", "ovando"}) {
    RefVar family(AllocateFrame());
    SetSlot(family, "name", RefVar(MakeString(name)));
    AddArraySlot(list, family);
  }
  Rromfontlist = list.Get();
  StyleRecord style;
  CreateTextStyleRecord(RefVar(MAKEINT(1 | 12 << 10 | 1 << 20)), &style);
  EXPECT_EQ(style.family.Get(), GetArraySlotRef(list.Get(), 1));
  EXPECT_EQ(style.size, 12 << 16);
  EXPECT_EQ(style.face, 1);
  // A family beyond the list: the user's font gives the family.
  RefVar globals(gVarFrame);
  RefVar configuration(AllocateFrame());
  SetSlot(globals, "userConfiguration", configuration);
  SetSlot(configuration, "userFont", MAKEINT(2 | 18 << 10));
  // Only the family falls back: 5 is past the three entries, so entry 2 comes from the user's
  // font, while the size stays 9 and not 18.
  CreateTextStyleRecord(RefVar(MAKEINT(5 | 9 << 10)), &style);
  EXPECT_EQ(style.family.Get(), GetArraySlotRef(list.Get(), 2));
  EXPECT_EQ(style.size, 9 << 16);
  // NIL: size, face and family from the user's font.
  style.family = NILREF;
  CreateTextStyleRecord(RefVar(NILREF), &style);
  EXPECT_EQ(style.size, 18 << 16);
  EXPECT_EQ(style.face, 0);
  EXPECT_EQ(style.family.Get(), GetArraySlotRef(list.Get(), 2));
  // A user font whose family is beyond the list takes family 1.
  SetSlot(configuration, "userFont", MAKEINT(7 | 10 << 10));
  style.family = NILREF;
  CreateTextStyleRecord(RefVar(NILREF), &style);
  EXPECT_EQ(style.family.Get(), GetArraySlotRef(list.Get(), 1));
  // A font frame resolves its family through the registry.
  RefVar geneva(AllocateFrame());
  Register("geneva", geneva);
  style.family = NILREF;
  CreateTextStyleRecord(RefVar(FontFrame("geneva", 11, 4)), &style);
  EXPECT_EQ(style.family.Get(), geneva.Get());
  EXPECT_EQ(style.size, 11 << 16);
  EXPECT_EQ(style.face, 4);
  EXPECT_EQ(style.pattern, nullptr);
  RefVar bad(FontFrame("geneva", 11, 4));
  SetSlot(bad, "size", NILREF);
  CaughtError error = CatchError([&] { CreateTextStyleRecord(bad, &style); });
  EXPECT_EQ(error.error, kFramesErrNotAnInteger);
}

long gColourPatterns = 0;
// The hook hands over a fresh copy of the pattern, which the style record then holds until
// DisposeStyleRecord.
bool TestColourPattern(const RefVar&, PixelMap*** pattern) {
  ++gColourPatterns;
  *pattern = CopyPattern(GetStdPattern(kGrayPattern));
  return true;
}

UniChar U16At(const RefVar& text) {
  return reinterpret_cast<const UniChar*>(BinaryData(text.Get()))[0];
}

// Refusing anything but a string leaves size and face untouched. A string starting with 's'
// reports the sentinel face, other strings face 3.
bool TestInkParms(const RefVar& spec, long* size, long* face) {
  if (!IsString(spec)) return false;
  *size = 24;
  *face = U16At(spec) == 's' ? kFontFaceSentinel : 3;
  return true;
}

TEST_F(FontSpecsTest, HooksForColourAndInkWords) {
  RefVar spec(FontFrame("geneva", 11, 0));
  SetSlot(spec, "color", MAKEINT(0x10FF0000));
  StyleRecord style;
  CreateTextStyleRecord(spec, &style);
  // Without a hook the colour slot has no effect on the style.
  EXPECT_EQ(style.pattern, nullptr);
  gFontColorPattern = TestColourPattern;
  CreateTextStyleRecord(spec, &style);
  ASSERT_NE(style.pattern, nullptr);
  // The key is derived from the pattern's address, so it identifies this copy and not its
  // contents.
  EXPECT_EQ(style.colorKey, static_cast<long>(AddressToRef(style.pattern)));
  DisposeStyleRecord(&style);
  EXPECT_EQ(style.pattern, nullptr);
  // The first CreateTextStyleRecord ran before the hook was installed, so only the second is
  // counted.
  EXPECT_EQ(gColourPatterns, 1);

  RefVar ink(MakeString("ink"));
  // Until the ink hook is set, a string spec reads as size 0 and raises no error.
  EXPECT_EQ(GetFontSize(ink), 0);
  gInkFontParms = TestInkParms;
  EXPECT_EQ(GetFontSize(ink), 24);
  EXPECT_EQ(GetFontFace(ink), 3);
  RefVar sentinel(MakeString("sentinel"));
  RefVar frame(IntFontToFontParms(sentinel));
  EXPECT_EQ(SlotOf(frame, "size"), MAKEINT(24));
  EXPECT_EQ(SlotOf(frame, "face"), NILREF);  // the sentinel face is not set
  CreateTextStyleRecord(ink, &style);
  // An ink word is its own family: the spec itself goes into the style, with no lookup in the list
  // or registry.
  EXPECT_EQ(style.family.Get(), ink.Get());
  EXPECT_EQ(style.size, 24 << 16);
  EXPECT_EQ(style.face, 3);
}

TEST_F(FontSpecsTest, EqualStyle) {
  RefVar family(AllocateFrame());
  StyleRecord a;
  StyleRecord b;
  MakeSimpleStyle(&a, family, 12 << 16, 1);
  MakeSimpleStyle(&b, family, 12 << 16, 1);
  EXPECT_TRUE(EqualStyle(&a, &b));
  // extra2 and extra3 take no part in the comparison, unlike extra1 and colorKey below. Each
  // difference is undone before the next, so that every failure has one cause.
  b.extra2 = 5;
  b.extra3 = 6;
  EXPECT_TRUE(EqualStyle(&a, &b));
  b.colorKey = 4;
  EXPECT_FALSE(EqualStyle(&a, &b));
  b.colorKey = 0;
  b.extra1 = 1;
  EXPECT_FALSE(EqualStyle(&a, &b));
  b.extra1 = 0;
  // Both frames are empty, so this shows that families compare by identity and not by content.
  b.family = AllocateFrame();
  EXPECT_FALSE(EqualStyle(&a, &b));
}

TEST_F(FontSpecsTest, StyleFontInfo) {
  RefVar family(MakeFamily("strike-choice-a.sfnt"));
  StyleRecord style;
  MakeSimpleStyle(&style, family, 12 << 16, 0);
  FontInfo info{};
  GetStyleFontInfo(&style, &info);
  FontEngineInfo engine{};
  // The same style opened directly at scale 1 gives the reference metrics; the strike matches 12
  // points exactly, so no scaling enters.
  ASSERT_EQ(OpenFont(&fPort.portBits, &style, kFixedOne, kFixedOne, &engine), kFontOpenAsIs);
  EXPECT_EQ(info.ascent, engine.ascent);
  EXPECT_EQ(info.descent, engine.descent);
  EXPECT_EQ(info.widMax, engine.widMax);
  EXPECT_EQ(info.leading, 0);
  CloseFont(&engine);
  // 13 points on a 12-pixel strike: the metrics scaled by 13/12 and rounded.
  MakeSimpleStyle(&style, family, 13 << 16, 0);
  FontInfo scaled{};
  GetStyleFontInfo(&style, &scaled);
  // Adding 6, half the divisor, rounds to the nearest pixel: an ascent of 9 would give 123 / 12 =
  // 10, for 9.75.
  EXPECT_EQ(scaled.ascent, (info.ascent * 13 + 6) / 12);
  EXPECT_EQ(scaled.widMax, (info.widMax * 13 + 6) / 12);
  // No font: zeros.
  MakeSimpleStyle(&style, RefVar(AllocateFrame()), 12 << 16, 0);
  // scaled still holds the 13-point metrics, so the zeros below must be written by this call.
  GetStyleFontInfo(&style, &scaled);
  EXPECT_EQ(scaled.ascent, 0);
  EXPECT_EQ(scaled.widMax, 0);
}

}  // namespace
