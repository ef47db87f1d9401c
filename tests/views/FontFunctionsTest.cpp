// The font functions: packed and frame font specs changed by family, size and face; ink words kept as
// they are or changed through the styled-text engine's hook; munging a styles array on a copy; a
// view's default font, the insertion style and text flags; the paragraph-height estimate.
#include <gtest/gtest.h>

#include <string>

#include "graphics/fonts/FontSpecs.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/FontFunctions.h"

namespace font_functions_test {

// The packed spec of a family number, size and face.
constexpr long Packed(long family, long size, long face) {
  // Family starts at bit 0, size at bit 10 and face at bit 20, so Packed(0, 10, 1) is 10240 +
  // 1048576 = 1058816. Nothing is masked: a family or size above 1023 would spill into the next
  // field.
  return family | size << 10 | face << 20;
}

class FontFunctionsTest : public ViewFunctionsHostTest {
 protected:
  // The hook is a global that one test installs. Left in place it would change how ink words
  // behave in whatever test runs next.
  void TearDown() override {
    gInkSetFontParms = nullptr;
    ViewFunctionsHostTest::TearDown();
  }
  // The result must be the true value itself; a number or another non-nil result counts as a
  // failure.
  static bool IsTrue(const std::string& source) { return Evaluate(source.c_str()) == TRUEREF; }
};

struct FontCase {
  std::string source;
  bool expected;
};

TEST_F(FontFunctionsTest, FontSpecsChangeByFamilySizeAndFace) {
  const std::string v0_10_1 = std::to_string(Packed(0, 10, 1));
  // A spec stays packed as long as its family has a number: 'vesk is 0, 'celvin 1 and 'ovando 2.
  // 'gothic has none, so setting it turns the packed spec into a frame, and setting 'vesk on such
  // a frame packs it again. Whatever is not being set is kept.
  const FontCase cases[] = {
      {"SetFontFamily(" + v0_10_1 + ", 'celvin) = " + std::to_string(Packed(1, 10, 1)), true},
      {"SetFontFamily(" + v0_10_1 + ", 2) = " + std::to_string(Packed(2, 10, 1)), true},
      {"begin local f := SetFontFamily(" + v0_10_1 +
           ", 'gothic); f.family = 'gothic and f.size = 10 and f.face = 1 end",
       true},
      {"SetFontFamily({family: 'gothic, size: 12, face: 0}, 'vesk) = " + std::to_string(Packed(0, 12, 0)),
       true},
      {"SetFontSize(" + v0_10_1 + ", 14) = " + std::to_string(Packed(0, 14, 1)), true},
      {"SetFontFace(" + v0_10_1 + ", 2) = " + std::to_string(Packed(0, 10, 2)), true},
      {"begin local f := SetFontSize({family: 'gothic, size: 12, face: 4}, 9); f.family = 'gothic and "
       "f.size = 9 and f.face = 4 end",
       true},
      {"MakeCompactFont('ovando, 12, 1) = " + std::to_string(Packed(2, 12, 1)), true},
      {"GetFontFamilyNum(" + std::to_string(Packed(3, 9, 0)) + ") = 3", true},
      {"GetFontFamilyNum({family: 'celvin, size: 9, face: 0}) = 1", true},
      {"GetFontFace(" + v0_10_1 + ") = 1", true},
      {"GetFontFace({family: 'vesk, size: 9}) = nil", true},
      {"GetFontFace({_proto: {face: 2}}) = 2", true},
      {"SetFontParms(" + v0_10_1 + ", {size: 18}) = " + std::to_string(Packed(0, 18, 1)), true},
  };
  for (const FontCase& c : cases) {
    bool answer = false;
    // Catching inside the loop lets a case that throws be reported with its source while the
    // remaining cases still run.
    ThrownView thrown = CatchView([&] { answer = IsTrue(c.source); });
    EXPECT_FALSE(thrown.thrown) << c.source << " threw " << thrown.name << " " << thrown.code;
    EXPECT_EQ(answer, c.expected) << c.source;
  }
  // A symbol for the size and nil for the face are both refused with the same error.
  EXPECT_EQ(CatchView([] { Evaluate("SetFontSize(0, 'big)"); }).code, -48406);
  EXPECT_EQ(CatchView([] { Evaluate("MakeCompactFont('vesk, 9, nil)"); }).code, -48406);
}

// The styled-text engine's hook as a test gives it: an ink word's size or face is recorded in its
// first byte.
bool RecordingInkSetFontParms(const RefVar& spec, const RefVar& parms, Ref* result) {
  // The hook ignores spec and clones vars.ink, so it only suits tests that keep their ink word
  // there. Writing into the clone leaves the original's bytes alone.
  RefVar copy(Clone(RefVar(GetFrameSlotRef(gVarFrame, Intern("ink")))));
  Ref size = GetFrameSlotRef(parms.Get(), Intern("size"));
  Ref face = GetFrameSlotRef(parms.Get(), Intern("face"));
  // A size is stored as it is and a face as 100 plus its value, so size 12 gives 12 and face 3
  // gives 103. The size wins when both are present.
  reinterpret_cast<uint8_t*>(BinaryData(copy.Get()))[0] =
      static_cast<uint8_t>(ISINT(size) ? RINT(size) : 100 + (ISINT(face) ? RINT(face) : 0));
  (void)spec;
  *result = copy.Get();
  return true;
}

TEST_F(FontFunctionsTest, InkWordsAreChangedOnlyByTheStyledTextEngine) {
  Evaluate("vars.ink := SetClass(SetLength(\"\", 8), 'inkWord)");
  // Without the engine an ink word stays as it is.
  EXPECT_TRUE(IsTrue("SetFontSize(vars.ink, 12) = vars.ink"));
  EXPECT_TRUE(IsTrue("SetFontFamily(vars.ink, 'celvin) = vars.ink"));
  gInkSetFontParms = RecordingInkSetFontParms;
  EXPECT_TRUE(
      IsTrue("begin local w := SetFontSize(vars.ink, 12); ClassOf(w) = 'inkWord and "
             "ExtractByte(w, 0) = 12 end"));
  EXPECT_TRUE(IsTrue("ExtractByte(SetFontFace(vars.ink, 3), 0) = 103"));
  // Munging a styles array: a copy, ink words left alone, the other styles take the font's size.
  Evaluate(("vars.styles := [3, vars.ink, 4, " + std::to_string(Packed(1, 9, 2)) + "]").c_str());
  // Run lengths and styles alternate, so the styles are at 1 and 3. Only the size is taken from
  // the font: family 1, size 9, face 2 becomes family 1, size 12, face 2. The ink word keeps its
  // identity although the hook is installed.
  EXPECT_TRUE(
      IsTrue("begin local m := MungeStyles(vars.styles, " + std::to_string(Packed(0, 12, 0)) +
             "); m <> vars.styles and m[1] = vars.ink and m[3] = " + std::to_string(Packed(1, 12, 2)) +
             " and vars.styles[3] = " + std::to_string(Packed(1, 9, 2)) + " and m[0] = 3 end"));
  // Something that is not an array is handed back unchanged.
  EXPECT_TRUE(IsTrue("MungeStyles('none, 0) = 'none"));
}

TEST_F(FontFunctionsTest, DefaultFontInsertionStyleAndTextFlags) {
  Evaluate(("vars.userConfiguration.userFont := " + std::to_string(Packed(0, 10, 0))).c_str());
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewFont: 'parentFont, viewBounds: {left: 0, top: 0, right: 90, bottom: "
      "90}}");
  TView* own = Open(
      "{viewClass: 74, viewFlags: 1, viewFont: 'ownFont, textFlags: 5, viewBounds: {left: 0, top: 0, right: "
      "9, "
      "bottom: 9}}",
      parent);
  // Flags 3 add the read-only bit to the visible one, the only difference from plain. Neither has
  // a viewFont of its own.
  TView* readOnly =
      Open("{viewClass: 74, viewFlags: 3, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", parent);
  TView* plain =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", parent);
  // The scripts can reach the views only through vars, so their frames are stored there first.
  SetSlot(RefVar(gVarFrame), "own", RefVar(Frame(own)));
  SetSlot(RefVar(gVarFrame), "readOnly", RefVar(Frame(readOnly)));
  SetSlot(RefVar(gVarFrame), "plain", RefVar(Frame(plain)));
  const std::string userFont = std::to_string(Packed(0, 10, 0));
  EXPECT_TRUE(IsTrue("GetDefaultFont(vars.own) = 'ownFont"));
  // The read-only view takes its parent's font, while the editable one goes to the user's font
  // even though its parent has a viewFont.
  EXPECT_TRUE(IsTrue("GetDefaultFont(vars.readOnly) = 'parentFont"));
  EXPECT_TRUE(IsTrue("GetDefaultFont(vars.plain) = " + userFont));
  // A frame without a view makes GetDefaultFont throw, whereas GetTextFlags below answers 0 for
  // the same frame.
  EXPECT_EQ(CatchView([] { Evaluate("GetDefaultFont({})"); }).message, "nil view");
  // No key view: the user's font.
  EXPECT_TRUE(IsTrue("GetInsertionStyle() = " + userFont));
  EXPECT_TRUE(IsTrue("GetTextFlags(vars.own) = 5 and GetTextFlags(vars.plain) = 0 and GetTextFlags({}) = 0"));
}

TEST_F(FontFunctionsTest, ParagraphHeightIsAtLeastFifty) {
  const std::string font = std::to_string(Packed(0, 10, 0));
  // Empty text, one short line and a frame with no text slot all come out at the minimum of 50.
  // The last case also finds its viewFont through _proto.
  EXPECT_TRUE(IsTrue("ComputeParagraphHeight({text: \"\", viewFont: " + font + "}, 0, 100) = 50"));
  EXPECT_TRUE(IsTrue("ComputeParagraphHeight({text: \"one line\", viewFont: " + font + "}, 10, 100) = 50"));
  EXPECT_TRUE(IsTrue("ComputeParagraphHeight({_proto: {viewFont: " + font + "}}, 0, 100) = 50"));
  // Twelve lines of text are taller than 50.
  long tall =
      Int(Evaluate(("ComputeParagraphHeight({text: \"a\\na\\na\\na\\na\\na\\na\\na\\na\\na\\na\\na\", "
                    "viewFont: " +
                    font + "}, 0, 100)")
                       .c_str()));
  // Eleven line breaks make twelve lines, so the limits allow a line height between about 4 and 33
  // and do not tie the test to exact font metrics.
  EXPECT_GT(tall, 50);
  EXPECT_LT(tall, 400);
}

}  // namespace font_functions_test
