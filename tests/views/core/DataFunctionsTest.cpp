// `ExtractData` as a table: texts in top order joined by the separator and cut at the limit, the check
// after each part and its separator, descriptions of ink, shapes and other data, views listed twice in
// a row, tabs and returns, many views kept in their order, and a view with both text and ink (counted
// in both passes); the debugging functions' dump and switches.
#include <gtest/gtest.h>

#include <string>

#include "objects/RichStrings.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/DataFunctions.h"
#include "views/core/DebugFunctions.h"

namespace data_functions_test {

class DataFunctionsTest : public ViewFunctionsHostTest {
 protected:
  static std::string Text(Ref value) {
    if (!IsString(value)) return "<not a string>";
    RefVar string(value);
    TRichString rich(string);
    std::string text;
    for (long k = 0; k < rich.TextCount(); ++k) {
      UniChar c = rich.GetChar(k);
      text += c < 128 ? static_cast<char>(c) : '?';
    }
    return text;
  }
};

struct ExtractCase {
  const char* views;
  long limit;
  const char* expected;
};

TEST_F(DataFunctionsTest, ExtractDataJoinsTextsAndDescriptions) {
  Evaluate(
      "vars.mk := func(top, slots) begin local f := Clone(slots); f.viewBounds := {left: 0, top: top, right: "
      "10, "
      "bottom: top + 10}; f end; vars.a := call vars.mk with (0, {text: \"ab\"}); vars.c := call vars.mk "
      "with "
      "(10, {text: \"cd\"})");
  const ExtractCase cases[] = {
      {"[vars.a, vars.c]", 100, "ab, cd"},
      {"[vars.c, vars.a]", 100, "ab, cd"},  // read top to bottom
      {"[vars.a, vars.c]", 5, "ab, c"},     // the second text cut to what is left
      {"[vars.a, vars.c]", 4, "ab, "},      // the check comes after each part and its separator
      {"[vars.a, vars.c]", 3, "ab, "},
      {"[vars.a, vars.c]", 0, ""},
      // A view listed twice in a row counts once (the separators still follow the views' number).
      {"[vars.a, vars.a, vars.c]", 100, "ab, cd, "},
      {"[vars.a, call vars.mk with (5, {ink: 'strokes})]", 100, "ab, Ink"},
      {"[call vars.mk with (5, {viewStationery: 'poly}), vars.a]", 100, "ab, Shape"},
      {"[call vars.mk with (5, {viewStationery: 'number, text: \"9\"}), vars.a]", 100, "ab, Data"},
      {"[call vars.mk with (5, {viewStationery: 'para, text: \"x\"}), vars.a]", 100, "ab, x"},
      {"[call vars.mk with (0, {text: \"a\\tb\\nc\"})]", 100, "a b c"},
      // Text and ink in one view: counted in both passes, the parts grow past two per view.
      {"[call vars.mk with (0, {text: \"ab\", ink: 'strokes}), vars.c]", 100, "ab, cdInk"},
      {"[call vars.mk with (0, {ink: 'strokes}), call vars.mk with (1, {ink: 'strokes})]", 100, "Ink, Ink"},
      {"[call vars.mk with (0, {ink: 'strokes}), call vars.mk with (1, {ink: 'strokes})]", 2, "Ink, "},
      {"nil", 100, ""},
      {"[]", 100, ""},
  };
  for (const ExtractCase& c : cases) {
    std::string source = "ExtractData(" + std::string(c.views) + ", \", \", " + std::to_string(c.limit) + ")";
    RefVar result;
    ThrownView thrown = CatchView([&] { result = Evaluate(source.c_str()); });
    EXPECT_FALSE(thrown.thrown) << source << " threw " << thrown.name << " " << thrown.code << " "
                                << thrown.message;
    EXPECT_EQ(Text(result.Get()), c.expected) << source;
  }
  EXPECT_EQ(CatchView([] { Evaluate("ExtractData([vars.a], \", \", 'big)"); }).code, -48406);
}

TEST_F(DataFunctionsTest, ExtractDataKeepsTheOrderOfManyViews) {
  // Views from the bottom up, each text a letter: forty keep their order, thirty-nine are sorted.
  auto many = [](long n) {
    std::string source = "ExtractData([";
    for (long k = n - 1; k >= 0; --k)
      source += std::string(k < n - 1 ? ", " : "") + "{text: \"" + static_cast<char>('0' + k) +
                "\", viewBounds: {left: 0, top: " + std::to_string(k) +
                ", right: 1, bottom: " + std::to_string(k + 1) + "}}";
    return source + "], \"\", 1000)";
  };
  EXPECT_EQ(Text(Evaluate(many(40).c_str())).substr(0, 3), "WVU");
  EXPECT_EQ(Text(Evaluate(many(39).c_str())).substr(0, 3), "012");
}

TEST_F(DataFunctionsTest, DVDumpsAViewOrSaysThereIsNone) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, debug: \"dumped\", viewBounds: {left: 1, top: 2, right: 30, "
      "bottom: 40}}");
  SetSlot(RefVar(gVarFrame), "d", RefVar(Frame(view)));
  fOutput.text.clear();
  EXPECT_TRUE(ISNIL(Evaluate("DV(vars.d)")));
  std::string dump = fOutput.text;
  size_t line = dump.find("dumped      ");
  ASSERT_NE(line, std::string::npos) << dump;
  dump = dump.substr(line, dump.find('\n', line) - line);
  EXPECT_NE(dump.find(" #"), std::string::npos) << dump;
  EXPECT_NE(dump.find(" [  1,  2, 30, 40]        1 vVisible"), std::string::npos) << dump;
  EXPECT_FALSE(view->Hilited());
  fOutput.text.clear();
  Evaluate("vars.d:Close(); DV(vars.d)");
  EXPECT_NE(fOutput.text.find("No View found(hidden?)\r"), std::string::npos) << fOutput.text;
}

TEST_F(DataFunctionsTest, ViewAutopsySetsTheDelayOrSwitchesOutlines) {
  ClearDirty();
  Evaluate("ViewAutopsy(5)");
  EXPECT_EQ(gSlowMotion, 5);
  EXPECT_TRUE(EmptyRgn(DirtyRegion()));
  bool outlined = gOutlineViews;
  Evaluate("ViewAutopsy(nil)");
  EXPECT_NE(gOutlineViews, outlined);
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  Evaluate("ViewAutopsy('again); ViewAutopsy(0)");
  EXPECT_EQ(gOutlineViews, outlined);
  EXPECT_EQ(gSlowMotion, 0);
}

}  // namespace data_functions_test
