// The debug functions on the view test host: `FindForm` over open views and templates by debug name,
// hash, text and child index paths (and over `viewChildren` that lead back to an ancestor), the hash
// itself, and the serial-debugging placeholders' results.
#include "system/DebugFunctions.h"

#include <gtest/gtest.h>

#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "tests/support/views/ViewTestHost.h"

namespace debug_functions_test {
namespace {

// Searches small frame trees, built from script source, by debug name, text, hash and path, and
// checks the refs that come back. Hash and Find turn C strings and script expressions into the
// arguments of the debug functions. The template tests pass their root frame as the form to
// search, while the open-view test goes through FDebug with only a name. A miss is NILREF.
class DebugFunctionsTest : public ViewTest {
 protected:
  static Ref Hash(const char* text) { return DebugHashValue(RefVar(MakeString(text))); }
  static Ref Find(const RefVar& form, const char* keySource) {
    RefVar key(Evaluate(keySource));
    return FindForm(form, key);
  }
};

TEST_F(DebugFunctionsTest, TheHashFoldsAsciiCapitalsAndKeepsThirtyBits) {
  EXPECT_EQ(Hash(""), MAKEINT(0));
  EXPECT_EQ(Hash("a"), MAKEINT('a'));
  // The running value is doubled before the next character is XORed in: 97 * 2 = 194, and 194 ^ 98
  // = 160.
  EXPECT_EQ(Hash("ab"), MAKEINT('b' ^ ('a' * 2)));
  EXPECT_EQ(Hash("MyView"), Hash("myview"));
  EXPECT_EQ(Hash("MYVIEW"), Hash("myView"));
  // Long names shift past 30 bits: the result is the low 30 bits, sign-extended.
  uint32_t h = 0;
  // Thirty characters push the first one 29 places to the left, so its top bits leave the 32-bit
  // value.
  const char* name = "aVeryLongDebuggingNameForAView";
  for (const char* c = name; *c != 0; ++c) {
    uint32_t ch = static_cast<unsigned char>(*c);
    if (ch >= 'A' && ch <= 'Z') ch += 32;
    h = ch ^ (h * 2);
  }
  // The left shift drops the top two bits and the signed right shift copies bit 29 into them:
  // 0x20000000 becomes -536870912.
  EXPECT_EQ(Hash(name), MAKEINT(static_cast<int32_t>(h << 2) >> 2));
}

TEST_F(DebugFunctionsTest, TemplatesAreFoundByDebugNameHashTextAndPath) {
  RefVar hash(Hash("Hashed"));
  RefVar globals(gVarFrame);
  // The template source below reads `hashed` as a global variable, so its debug slot holds the
  // integer hash instead of a string.
  SetSlot(globals, "hashed", hash);
  RefVar root(
      Evaluate("{debug: \"root\", viewChildren: ["
               "{debug: \"first\", viewChildren: [{text: \"inner\"}, {debug: hashed}]},"
               "{text: \"\\uFC01\\uinked\"},"
               "{debug: \"Exact\"}]}"));
  EXPECT_EQ(Find(root, "\"root\""), root.Get());
  RefVar inner(Find(root, "\"inner\""));
  ASSERT_TRUE(IsFrame(inner));
  // Two misses would also compare equal; the next check rules that out.
  EXPECT_EQ(Find(root, "\"hAsHeD\""), Find(root, "\"hashed\""));
  EXPECT_NE(Find(root, "\"HASHED\""), NILREF);
  EXPECT_NE(Find(root, "\"inked\""), NILREF);  // the text after the ink marker
  EXPECT_EQ(Find(root, "\"exact\""), NILREF);  // a debug string must match exactly
  EXPECT_NE(Find(root, "\"Exact\""), NILREF);
  // Child 0 of the root, then child 0 of that one: the same frame the text search found.
  EXPECT_EQ(Find(root, "[0, 0]"), inner.Get());
  EXPECT_EQ(Find(root, "[0, 5, 0]"), NILREF);  // the path stops at the first miss
  EXPECT_EQ(Find(root, "'symbol"), NILREF);
}

TEST_F(DebugFunctionsTest, ANonStringTextIsReportedAndTheSearchGoesOnIntoTheChildren) {
  RefVar root(Evaluate("{text: 42, viewChildren: [{debug: \"child\"}]}"));
  EXPECT_NE(Find(root, "\"child\""), NILREF);
  EXPECT_NE(fOutput.text.find("### non-string found in 'text slot!"), std::string::npos) << fOutput.text;
}

// The child's own child is the root again. Searching for a missing name has to visit everything,
// so it would not end if the loop were followed.
TEST_F(DebugFunctionsTest, ChildrenThatLeadBackToAnAncestorEndTheSearch) {
  RefVar root(
      Evaluate("begin local r := {viewChildren: [{debug: \"a\"}]}; "
               "r.viewChildren[0].viewChildren := [r]; r end"));
  EXPECT_EQ(Find(root, "\"missing\""), NILREF);
  EXPECT_NE(Find(root, "\"a\""), NILREF);
}

TEST_F(DebugFunctionsTest, OpenViewsAreSearchedThroughTheirChildViews) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}, "
      "debug: \"outer\", viewChildren: [{viewClass: 74, viewFlags: 1, "
      "viewBounds: {left: 0, top: 0, right: 10, bottom: 10}, debug: \"innerView\"}]}");
  ASSERT_NE(view, nullptr);
  RefVar found(FDebug(gNoRef, RefVar(MakeString("outer"))));
  EXPECT_EQ(found.Get(), view->context.Get());
  RefVar inner(FDebug(gNoRef, RefVar(MakeString("innerView"))));
  ASSERT_TRUE(IsFrame(inner));
  ASSERT_EQ(view->children->Count(), 1);
  // Template and open view carry the same debug name; mapping the frame back to its view shows
  // that the open one was found.
  EXPECT_EQ(GetView(inner), static_cast<TView*>(view->children->At(0)));  // the open child's frame
  EXPECT_EQ(FDebug(gNoRef, RefVar(MakeString("nowhere"))), NILREF);
}

TEST_F(DebugFunctionsTest, SerialDebuggingIsOnlyAWish) {
  struct Case {
    long mode;
    long result;
    bool wish;
  };
  const Case cases[] = {
      {0, 0, true},  {1, kSerialDebuggingRefused, false},  {2, 0, false},
      {9, 0, false}, {10, kSerialDebuggingRefused, false}, {-1, kSerialDebuggingRefused, false}};
  RefVar service(MakeString("serial"));
  for (const Case& c : cases) {
    // Mode 0 leaves the flag true, so without this reset the next row, which expects false, would
    // fail.
    gWantSerialDebugging = false;
    EXPECT_EQ(FInitSerialDebugging(gNoRef, service, RefVar(MAKEINT(c.mode))), MAKEINT(c.result)) << c.mode;
    EXPECT_EQ(gWantSerialDebugging, c.wish) << c.mode;
  }
  // The mode is 7 in both calls; the last argument alone changes the result.
  EXPECT_EQ(FPreInitSerialDebugging(gNoRef, service, RefVar(MAKEINT(7)), RefVar(MAKEINT(0))), MAKEINT(0));
  EXPECT_EQ(FPreInitSerialDebugging(gNoRef, service, RefVar(MAKEINT(7)), RefVar(MAKEINT(1))),
            MAKEINT(kSerialDebuggingRefused));
  gWantSerialDebugging = false;
}

}  // namespace
}  // namespace debug_functions_test
