// The script globals that start-up installs from the build's ROM objects (romsrc-objects.bin): the font
// families by symbol, the user's preferences and the locales, each set only where `vars` has none; and
// text measured and drawn in the system family's font data.
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectIterator.h"
#include "objects/ROMConstants.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tool/ToolboxGlobals.h"

namespace {

class ToolboxGlobalsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    // The graphics globals, which are kept for the process, before the fixture counts the blocks.
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
  }
  void TearDown() override {
    FlushFontCache();
    DisposeLocaleCache();
    ObjectSystemTest::TearDown();
  }

  static Ref Global(const char* name) { return SlotNamed(gVarFrame, name); }
  static Ref Slot(Ref frame, const char* name) {
    RefVar tag(Intern(name));
    return IsFrame(frame) ? GetFrameSlotRef(frame, tag.Get()) : NILREF;
  }
  static void SetGlobal(const char* name, Ref value) {
    RefVar vars(gVarFrame);
    RefVar tag(Intern(name));
    RefVar held(value);
    SetFrameSlot(vars, tag, held);
  }
  static std::string Text(Ref string) {
    std::string text;
    if (!IsString(string)) return text;
    RefVar held(string);
    for (const UniChar* c = GetCString(held); *c != 0; ++c)
      text.push_back(static_cast<char>(*c));
    return text;
  }
};


TEST_F(ToolboxGlobalsTest, TheFontFamiliesTheLocalesAndThePreferencesComeFromTheROM) {
  InitToolboxGlobals();
  // The families by symbol, in family-number order, the system family first.
  RefVar fonts(Global("fonts"));
  ASSERT_TRUE(IsFrame(fonts));
  ASSERT_TRUE(IsArray(Rromfontlist));
  ASSERT_EQ(Length(fonts), Length(Rromfontlist));
  long k = 0;
  for (TObjectIterator it(fonts); !it.Done(); it.Next(), ++k) {
    EXPECT_EQ(it.Tag(), FamilyNumToSym(k)) << k;
    EXPECT_EQ(it.Value(), GetArraySlotRef(Rromfontlist, k)) << k;
  }
  EXPECT_EQ(Rsystemfont, FamilyNumToSym(0));
  RefVar system(Rsystemfont);
  RefVar family(GetFontFamily(system));
  EXPECT_EQ(family.Get(), GetArraySlotRef(Rromfontlist, 0));
  EXPECT_TRUE(IsBinary(Slot(family.Get(), "plainData")));
  EXPECT_EQ(Slot(family.Get(), "encoding"), MAKEINT(3));
  // The locales: a clone of the ROM's frame, whose bundles are the ROM's; the U.S. bundle is current
  // and cached.
  RefVar international(Global("international"));
  ASSERT_TRUE(IsFrame(international));
  EXPECT_FALSE(InROMObjectArea(international));
  EXPECT_EQ(Text(Slot(GetCurrentLocale(), "title")), "U.S.");
  ASSERT_NE(gLocaleCache, nullptr);
  EXPECT_EQ(Text(gLocaleCache->Get(kLocaleDecimalPoint)), ".");
  // The preferences: clones of the ROM's defaults, and the two the views need.
  RefVar configuration(Global("userConfiguration"));
  EXPECT_FALSE(InROMObjectArea(configuration));
  EXPECT_EQ(Text(Slot(configuration.Get(), "locale")), "U.S.");
  RefVar location(Slot(configuration.Get(), "location"));
  EXPECT_FALSE(InROMObjectArea(location));
  EXPECT_EQ(Slot(location.Get(), "gmt"), MAKEINT(0));
  EXPECT_EQ(Slot(configuration.Get(), "daylightsavings"), MAKEINT(0));
  EXPECT_EQ(Slot(configuration.Get(), "firstDayOfWeek"), MAKEINT(0));
  EXPECT_EQ(Slot(configuration.Get(), "inkWordScaling"), MAKEINT(100));
  EXPECT_EQ(Slot(configuration.Get(), "userPenSize"), MAKEINT(1));
  EXPECT_EQ(Slot(configuration.Get(), "letterSetSelection"), MAKEINT(2));
}

TEST_F(ToolboxGlobalsTest, TheFontsFrameIsTheScriptsOwnCopyOfTheROMsFamiliesBySymbol) {
  // The ROM's frame of the families by symbol, in the font list's order.
  long index = ROMMagicPointerIndex("romfontsbyfamily");
  ASSERT_GE(index, 0);
  RefVar held(MAKEMAGICPTR(0, index));
  ASSERT_TRUE(IsFrame(held));
  ASSERT_EQ(Length(held), Length(Rromfontlist));
  InitToolboxGlobals();
  RefVar fonts(Global("fonts"));
  ASSERT_TRUE(IsFrame(fonts));
  EXPECT_NE(fonts.Get(), held.Get());
  EXPECT_FALSE(InROMObjectArea(fonts));
  long k = 0;
  for (TObjectIterator it(held); !it.Done(); it.Next(), ++k) {
    EXPECT_EQ(it.Tag(), FamilyNumToSym(k)) << k;
    EXPECT_EQ(Slot(fonts.Get(), SymbolName(it.Tag())), GetArraySlotRef(Rromfontlist, k)) << k;
  }
  // A family added or replaced by a script stays in its copy.
  RefVar tag(Intern("mine"));
  RefVar value(MAKEINT(7));
  SetFrameSlot(fonts, tag, value);
  tag = FamilyNumToSym(0);
  SetFrameSlot(fonts, tag, value);
  EXPECT_EQ(Length(fonts), Length(Rromfontlist) + 1);
  EXPECT_EQ(Slot(fonts.Get(), "mine"), MAKEINT(7));
  EXPECT_EQ(Slot(fonts.Get(), "vesk"), MAKEINT(7));
  EXPECT_EQ(Length(held), Length(Rromfontlist));
  EXPECT_EQ(Slot(held.Get(), "vesk"), GetArraySlotRef(Rromfontlist, 0));
}

TEST_F(ToolboxGlobalsTest, TheLocaleCacheFollowsTheLocaleThatIsCurrentAtStart) {
  // The ROM's locales, with the French one current, set before the start.
  RefVar international(Slot(Rglobalheapvarwannabes, "international"));
  ASSERT_TRUE(IsFrame(international));
  international = Clone(international);
  RefVar french(ROMMagicPointerIndex("localecanadafrench") >= 0
                    ? MAKEMAGICPTR(0, ROMMagicPointerIndex("localecanadafrench"))
                    : NILREF);
  ASSERT_TRUE(IsFrame(french));
  RefVar tag(Intern("currentlocalebundle"));
  SetFrameSlot(international, tag, french);
  SetGlobal("international", international.Get());
  InitToolboxGlobals();
  EXPECT_EQ(GetCurrentLocale(), french.Get());
  ASSERT_NE(gLocaleCache, nullptr);
  EXPECT_EQ(Text(gLocaleCache->Get(kLocaleDecimalPoint)), ",");
  EXPECT_EQ(Text(gLocaleCache->Get(kLocaleGroupSeparator)), " ");
}

TEST_F(ToolboxGlobalsTest, ThePreferencesTakeTheDefaultsInTheirOrderThenTheTwoTheViewsNeed) {
  RefVar defaults(Slot(Rglobalheapvarwannabes, "userConfiguration"));
  ASSERT_TRUE(IsFrame(defaults));
  std::vector<Ref> expected;
  for (TObjectIterator it(defaults); !it.Done(); it.Next())
    expected.push_back(it.Tag());
  ASSERT_GE(expected.size(), 3u);
  expected.push_back(Intern("userPenSize"));
  expected.push_back(Intern("letterSetSelection"));
  InitToolboxGlobals();
  RefVar configuration(Global("userConfiguration"));
  ASSERT_TRUE(IsFrame(configuration));
  std::vector<Ref> tags;
  for (TObjectIterator it(configuration); !it.Done(); it.Next()) {
    tags.push_back(it.Tag());
    RefVar value(it.Value());
    RefVar tag(it.Tag());
    Ref original = GetFrameSlotRef(defaults.Get(), tag.Get());
    // Each default is a clone: a frame of its own with the same slots, anything else the value itself.
    if (IsFrame(original)) {
      EXPECT_NE(value.Get(), original) << SymbolName(tag.Get());
      ASSERT_TRUE(IsFrame(value)) << SymbolName(tag.Get());
      EXPECT_EQ(Length(value), Length(RefVar(original))) << SymbolName(tag.Get());
    } else if (NOTNIL(original) && !IsBinary(original)) {
      EXPECT_EQ(value.Get(), original) << SymbolName(tag.Get());
    }
  }
  EXPECT_EQ(tags, expected);
}

TEST_F(ToolboxGlobalsTest, SlotsThatAreSetAreLeftAlone) {
  SetGlobal("fonts", MAKEINT(1));
  SetGlobal("international", MAKEINT(2));
  RefVar configuration(AllocateFrame());
  {
    RefVar tag(Intern("locale"));
    RefVar mine(MakeString("Mine"));
    SetFrameSlot(configuration, tag, mine);
    tag = Intern("userPenSize");
    RefVar three(MAKEINT(3));
    SetFrameSlot(configuration, tag, three);
  }
  SetGlobal("userConfiguration", configuration.Get());
  InitToolboxGlobals();
  InitToolboxGlobals();  // a second call changes nothing either
  EXPECT_EQ(Global("fonts"), MAKEINT(1));
  EXPECT_EQ(Global("international"), MAKEINT(2));
  EXPECT_EQ(Global("userConfiguration"), configuration.Get());
  EXPECT_EQ(Text(Slot(configuration.Get(), "locale")), "Mine");
  EXPECT_EQ(Slot(configuration.Get(), "userPenSize"), MAKEINT(3));
  // Unset preferences take the ROM's defaults.
  EXPECT_EQ(Slot(configuration.Get(), "daylightsavings"), MAKEINT(0));
  EXPECT_EQ(Slot(configuration.Get(), "letterSetSelection"), MAKEINT(2));
  // Without a current locale nothing is cached.
  EXPECT_EQ(gLocaleCache, nullptr);
}

// A few words in the system family at 12 points, measured and drawn into a 1-bit map: the image is the
// strike font's, pixel for pixel.
TEST_F(ToolboxGlobalsTest, TextDrawsInTheSystemFont) {
  InitToolboxGlobals();
  constexpr long kWidth = 48;
  constexpr long kHeight = 14;
  TestPixelMap map(kWidth, kHeight, 1);
  GrafPort port;
  OpenPort(&port);
  port.portBits = *map.Map();
  const Rect bounds = map.Map()->bounds;
  RectRgn(port.visRgn, &bounds);
  RectRgn(port.clipRgn, &bounds);
  SetPort(&port);
  {
    RefVar spec(AllocateFrame());
    RefVar tag(Intern("family"));
    RefVar system(Rsystemfont);
    SetFrameSlot(spec, tag, system);
    tag = Intern("size");
    RefVar size(MAKEINT(12));
    SetFrameSlot(spec, tag, size);
    tag = Intern("face");
    RefVar face(MAKEINT(0));
    SetFrameSlot(spec, tag, face);
    StyleRecord style;
    CreateTextStyleRecord(spec, &style);
    EXPECT_EQ(style.family.Get(), GetArraySlotRef(Rromfontlist, 0));
    const UniChar text[] = {'H', 'i', ',', ' ', 'y', 'o', 'u', '!'};
    const long count = static_cast<long>(std::size(text));
    EXPECT_EQ(MeasureOnce(text, count, &style), 48);
    StyleRecord* styles[1] = {&style};
    const FPoint origin{1 << 16, 10 << 16};
    DrawTextOnce(text, count, styles, nullptr, &origin, nullptr, nullptr);
    DisposeStyleRecord(&style);
  }
  const char* expected[kHeight] = {
      "................................................", ".........#......................................",
      ".#...#...#...................................#..", ".#...#.......................................#..",
      ".#...#..##...............#...#..###..#...#...#..", ".#####...#...............#...#.#...#.#...#...#..",
      ".#...#...#...............#...#.#...#.#...#...#..", ".#...#...#...............#...#.#...#.#...#......",
      ".#...#...#.....#.........#...#.#...#.#...#...#..", ".#...#..###....#..........####..###...####...#..",
      "..............#..............#..................", "..........................###...................",
      "................................................", "................................................",
  };
  std::string drawn;
  std::string wanted;
  for (long v = 0; v < kHeight; ++v) {
    for (long h = 0; h < kWidth; ++h)
      drawn.push_back(map.Get(h, v) != 0 ? '#' : '.');
    drawn.push_back('\n');
    wanted += std::string(expected[v]) + "\n";
  }
  EXPECT_EQ(drawn, wanted);
  ClosePort(&port);
  SetPort(nullptr);
}

}  // namespace
