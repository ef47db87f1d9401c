// Reflow: splitting style runs as a table (and the handheld's own cut under the ROM-bug switch), fonts
// unified on a copy with ink words given the printing scale, items gathered into groups placed relative
// to the group, groups that start new pages, and the fonts a set of items uses. The pages of a long
// paragraph are measured by paragraph views: the end-to-end case `display-reflow` shows them.
#include <gtest/gtest.h>

#include <string>

#include "base/RomBugs.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/RichStrings.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/Reflow.h"

namespace reflow_test {

class ReflowTest : public ViewFunctionsHostTest {
 protected:
  void TearDown() override {
    gInkSetFontParms = nullptr;
    RomBugFixedState() = -1;
    ViewFunctionsHostTest::TearDown();
  }
  static bool IsTrue(const std::string& source) { return Evaluate(source.c_str()) == TRUEREF; }
  // The elements of an array as text: integers, symbols, `ink` for ink words.
  static std::string Elements(Ref array) {
    if (!IsArray(array)) return "<not an array>";
    std::string text;
    for (long k = 0; k < Length(array); ++k) {
      Ref item = GetArraySlotRef(array, k);
      text += k > 0 ? " " : "";
      text += ISINT(item) ? std::to_string(RINT(item)) : IsSymbol(item) ? SymbolName(item) : "ink";
    }
    return text;
  }
};

struct SplitCase {
  const char* styles;
  long start, end;
  const char* expected;
  const char* handheld;  // under the ROM-bug switch
};

TEST_F(ReflowTest, SplitStylesKeepsTheRunsOfARange) {
  const SplitCase cases[] = {
      {"[5, 'a, 5, 'b, 5, 'c]", 3, 12, "2 a 5 b 2 c", "2 a 5 b 2 c"},
      {"[5, 'a, 5, 'b, 5, 'c]", 0, 15, "5 a 5 b 5 c", "5 a 5 b 5 c"},
      {"[5, 'a, 5, 'b, 5, 'c]", 5, 10, "5 b", "5 b"},
      {"[5, 'a, 5, 'b, 5, 'c]", 6, 8, "2 b", "3 b"},  // one run holds both ends
      {"[5, 'a, 5, 'b, 5, 'c]", 0, 3, "3 a", "3 a"},
      {"[5, 'a, 5, 'b]", 7, 20, "3 b", "3 b"},
      {"[5, 'a, 5, 'b]", 2, 20, "3 a 5 b", "3 a 5 b"},
      {"[5, 'a]", 9, 12, "", ""},
      {"[5, 'a]", 3, 3, "", ""},
  };
  for (bool handheld : {false, true}) {
    RomBugFixedState() = handheld ? 0 : 1;
    for (const SplitCase& c : cases) {
      RefVar styles(Evaluate(c.styles));
      std::string given = Elements(styles.Get());
      RefVar split(SplitStyles(styles, c.start, c.end));
      EXPECT_EQ(Elements(split.Get()), handheld ? c.handheld : c.expected)
          << c.styles << " " << c.start << " " << c.end << (handheld ? " (handheld)" : "");
      EXPECT_EQ(Elements(styles.Get()), given) << "the given runs are left alone";
    }
  }
  EXPECT_TRUE(ISNIL(SplitStyles(RefVar(MAKEINT(3)), 0, 1)));
}

// The styled-text engine's hook as a test gives it: an ink word's copy gets the first byte 77.
bool MarkingInkSetFontParms(const RefVar& spec, const RefVar&, Ref* result) {
  reinterpret_cast<uint8_t*>(BinaryData(spec.Get()))[0] = 77;
  *result = spec.Get();
  return true;
}

TEST_F(ReflowTest, PieceStylesUnifyFontsOnACopyAndScaleInk) {
  gInkSetFontParms = MarkingInkSetFontParms;
  Evaluate(
      "vars.ink := SetClass(SetLength(\"\", 8), 'inkWord); vars.styles := [2, 10240, 1, vars.ink, 3, "
      "'other]");
  const long font = 1 | 14 << 10;
  RefVar styles(GetFrameSlotRef(gVarFrame, Intern("styles")));
  RefVar fontRef(MAKEINT(font));
  RefVar all(PieceStyles(styles, RefVar(Evaluate("{unistyle: 'all}")), fontRef, RefVar()));
  EXPECT_EQ(Elements(all.Get()), "2 " + std::to_string(font) + " 1 ink 3 " + std::to_string(font));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(BinaryData(GetArraySlotRef(all.Get(), 3)))[0], 77);
  EXPECT_TRUE(
      IsTrue("ExtractByte(vars.ink, 0) = 0 and vars.styles[1] = 10240"));  // the given ones are left alone
  RefVar sized(PieceStyles(RefVar(Evaluate("[2, 10240, 1, vars.ink]")), RefVar(Evaluate("{unistyle: 'font}")),
                           fontRef, RefVar()));
  EXPECT_EQ(Elements(sized.Get()), std::to_string(2) + " " + std::to_string(0 | 14 << 10) + " 1 ink");
  RefVar kept(PieceStyles(RefVar(Evaluate("[2, 10240]")), RefVar(AllocateFrame()), fontRef, RefVar()));
  EXPECT_EQ(Elements(kept.Get()), "2 10240");
  EXPECT_TRUE(ISNIL(PieceStyles(RefVar(), RefVar(AllocateFrame()), fontRef, RefVar())));
  EXPECT_TRUE(ISNIL(MungeAllStyles(RefVar(MAKEINT(5)), fontRef)));
  // Without the ink-word font an ink word stays as it was.
  gInkSetFontParms = nullptr;
  RefVar plain(MungeInkScale(RefVar(Evaluate("[1, vars.ink]")), RefVar()));
  EXPECT_TRUE(IsInkWord(GetArraySlotRef(plain.Get(), 1)));
}

TEST_F(ReflowTest, ItemsThatOverlapFormGroupsPlacedRelativeToTheGroup) {
  Evaluate(
      "vars.box := func(l, t, r, b) {viewClass: 74, viewFlags: 1, viewBounds: {left: l, top: t, right: r, "
      "bottom: b}}; vars.items := [call vars.box with (20, 30, 60, 70), call vars.box with (50, 60, 90, "
      "100), "
      "call vars.box with (10, 200, 40, 230), call vars.box with (10, 105, 40, 120)]");
  RefVar groups(Evaluate(
      "ReFlow(vars.items, {graphicsGutter: 10, textGutter: 0, viewLineSpacing: 4}, {left: 0, top: 0, right: "
      "100, bottom: 100}, {left: 0, top: 0, right: 150, bottom: 300})"));
  ASSERT_TRUE(IsArray(groups.Get()));
  SetSlot(RefVar(gVarFrame), "groups", groups);
  // The first three join (the fourth starts within the gutter of the second's bottom); the last is alone.
  EXPECT_EQ(Length(groups), 2);
  EXPECT_TRUE(IsTrue("Length(vars.groups[0].viewChildren) = 3 and Length(vars.groups[1].viewChildren) = 1"));
  EXPECT_TRUE(
      IsTrue("begin local c := vars.groups[0].viewChildren; c[0].viewBounds.left = 10 and "
             "c[0].viewBounds.top = 0 and "
             "c[1].viewBounds.left = 40 and c[1].viewBounds.top = 30 and c[2].viewBounds.left = 0 and "
             "c[2].viewBounds.top = 75 end"));
  EXPECT_TRUE(IsTrue("vars.groups[1].viewChildren[0].viewBounds.top = 0"));
  EXPECT_TRUE(IsTrue("vars.groups[0].viewJustify = 0xA010 and vars.groups[0].viewLineSpacing = 4"));
  EXPECT_TRUE(IsTrue("vars.groups[0].viewClass = 74 and vars.groups[1].viewClass = 74"));
  // The items themselves are not moved.
  EXPECT_TRUE(IsTrue("vars.items[0].viewBounds.left = 20 and vars.items[0].viewBounds.top = 30"));
  // Refusals.
  EXPECT_TRUE(
      ISNIL(Evaluate("ReFlow(nil, {}, {left: 0, top: 0, right: 1, bottom: 1}, {left: 0, top: 0, right: "
                     "1, bottom: 1})")));
  EXPECT_TRUE(ISNIL(Evaluate("ReFlow(vars.items, {}, 'old, {left: 0, top: 0, right: 1, bottom: 1})")));
  EXPECT_TRUE(ISNIL(Evaluate("ReFlow(vars.items, {}, {left: 0, top: 0, right: 1, bottom: 1}, nil)")));
  EXPECT_EQ(CatchView([] {
              Evaluate(
                  "ReFlow(vars.items, {graphicsGutter: 'wide}, {left: 0, top: 0, right: 1, bottom: 1}, "
                  "{left: 0, top: 0, right: 1, bottom: 1})");
            }).code,
            -48406);
}

TEST_F(ReflowTest, APageHeightKeepsFarItemsApartAndAParagraphAloneIsCutIntoPieces) {
  // A page of 50: an item whose bottom is 50 or more below the group's top does not join it.
  RefVar groups(Evaluate(
      "ReFlow([{viewBounds: {left: 0, top: 0, right: 10, bottom: 30}}, {viewBounds: {left: 0, top: 20, "
      "right: 10, "
      "bottom: 60}}, {viewClass: 81, viewFlags: 1, text: \"words\", viewBounds: {left: 0, top: 100, right: "
      "10, bottom: 110}}], {pageBounds: "
      "{left: 0, top: 0, right: 10, bottom: 50}}, {left: 0, top: 0, right: 1, bottom: 1}, {left: 0, top: 0, "
      "right: 80, bottom: 200})"));
  ASSERT_TRUE(IsArray(groups.Get()));
  SetSlot(RefVar(gVarFrame), "groups", groups);
  EXPECT_EQ(Length(groups), 3);
  // The paragraph, alone, is one piece (no paragraph view measures it here) as wide as the new bounds.
  EXPECT_TRUE(
      IsTrue("begin local p := vars.groups[2].viewChildren[0]; StrEqual(p.text, \"words\") and "
             "p.viewBounds.left = 0 and "
             "p.viewBounds.right = 80 and p.viewBounds.top = 0 and p.viewFont = 0x3001 end"));
}

TEST_F(ReflowTest, PreflightListsEachFontOnce) {
  const long a = 0 | 9 << 10;
  const long b = 1 | 12 << 10 | 1 << 20;
  RefVar preflight(
      Evaluate(("ReflowPreflight([{viewFont: " + std::to_string(a) + ", styles: [3, " + std::to_string(b) +
                ", 1, SetClass(SetLength(\"\", 4), 'inkWord)]}, {_proto: {viewFont: " + std::to_string(a) +
                "}}, {styles: " + std::to_string(b) + "}])")
                   .c_str()));
  SetSlot(RefVar(gVarFrame), "pre", preflight);
  EXPECT_EQ(Elements(GetFrameSlotRef(preflight.Get(), Intern("family"))), "vesk celvin");
  EXPECT_EQ(Elements(GetFrameSlotRef(preflight.Get(), Intern("size"))), "9 12");
  EXPECT_EQ(Elements(GetFrameSlotRef(preflight.Get(), Intern("face"))), "0 1");
  EXPECT_EQ(Elements(GetFrameSlotRef(preflight.Get(), Intern("styles"))),
            std::to_string(a) + " " + std::to_string(b));
  // Nothing given: the empty lists, a copy each time.
  EXPECT_TRUE(
      IsTrue("begin local p := ReflowPreflight(nil); Length(p.family) = 0 and Length(p.styles) = 0 and "
             "p <> ReflowPreflight(nil) end"));
}

}  // namespace reflow_test
