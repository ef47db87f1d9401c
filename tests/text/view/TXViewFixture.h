// The fixture of the styled-text view's tests: the view test host booted from the build's ROM objects,
// the ROM's first font family registered as 'vesk and made the user's font, and class 108 joined to the
// view builder; the engine's process-wide state is taken down with the object heap. Also what the tests
// of saved documents share: a document's snapshot and a random document.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXView.h"

namespace txview_fixture {

class TXViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    // The base comes first: the font registration and the script below need the booted object
    // system.
    BootedViewTest::SetUp();
    RegisterROMFamilyAsVesk();
    Evaluate("vars.userConfiguration.userFont := {family: 'vesk, face: 0, size: 10}");
    RegisterTXViewClass();
  }
  void TearDown() override {
    // The engine's shared state is released while the object heap still stands; the base takes
    // that down last.
    TXViewDispose();
    TXDisposeRegistries();
    TXDisposeLineBreakTable();
    BootedViewTest::TearDown();
  }

  // A styled-text view at (0, 0)-(width, 200) with more template slots as given.
  TXView* TextView(long width = 200, const std::string& extra = "") {
    // The extra text goes into the template frame as it is, right after viewBounds, so it has to
    // begin with a comma.
    std::string source =
        "{viewClass: 108, viewFlags: 1, viewBounds: {left: 0, top: 0, right: " + std::to_string(width) +
        ", bottom: 200}" + extra + "}";
    TView* view = Open(source.c_str());
    EXPECT_NE(view, nullptr);
    // The cast below checks nothing at run time, so the class is compared here.
    EXPECT_EQ(view->ClassID(), kTXViewClassID);
    return static_cast<TXView*>(view);
  }

 public:
  // Inserts by replacing the empty range at the given offset; 0 means success. This and the
  // readers below are public and static so that the free functions of this header and tests with
  // other fixtures can call them.
  static long InsertText(TXView* view, long at, const std::u16string& text) {
    TXReplaceParams params;
    // The parameters are given the caller's buffer, so the text has to live until ReplaceRange
    // returns.
    params.Set(reinterpret_cast<unsigned short*>(const_cast<char16_t*>(text.data())),
               static_cast<long>(text.size()));
    params.types = kTXImportText;
    return view->Engine()->ReplaceRange(at, at, &params);
  }

  static std::u16string Chars(TXView* view) {
    std::u16string out;
    TXChars* chars = view->Engine()->GetChars();
    for (long i = 0; i < chars->Count(); ++i)
      out.push_back(static_cast<char16_t>(chars->GetChar(i)));
    return out;
  }

  static std::u16string StringChars(Ref string) {
    std::u16string out;
    // A wrong kind of object gives a marker text, so a comparison fails with a readable message.
    if (!IsString(string)) return u"<not a string>";
    const auto* units = reinterpret_cast<const char16_t*>(BinaryData(string));
    // Length counts bytes, two to a character; reading stops at the terminating zero or at the end
    // of the object, whichever comes first.
    for (long i = 0; i < Length(string) / 2 && units[i] != 0; ++i)
      out.push_back(units[i]);
    return out;
  }

  static std::vector<long> LineEnds(TXView* view) {
    std::vector<long> ends;
    TXFormatter* formatter = view->Engine()->Formatter();
    // The bound is included, as it is the index of the last line and not a count.
    for (long i = 0; i <= formatter->GetLastLineIndex(); ++i)
      ends.push_back(formatter->Lines().GetRangeEnd(i));
    return ends;
  }
};

// Everything a round trip must keep.
struct SDocument {
  std::u16string chars;
  std::vector<std::pair<long, long>> runs;    // end, size
  std::vector<std::pair<long, long>> rulers;  // end, justification
  std::vector<long> lines;
  // Compares all members in order, so a member added later is compared too.
  bool operator==(const SDocument&) const = default;
};

inline SDocument Snapshot(TXView* view) {
  SDocument doc;
  TXChars* chars = view->Engine()->GetChars();
  for (long i = 0; i < chars->Count(); ++i)
    doc.chars.push_back(static_cast<char16_t>(chars->GetChar(i)));
  TXRunRange* runs = view->Engine()->GetRuns();
  for (long i = 0; i < runs->Count(); ++i) {
    // Stays 0 in the snapshot when a range has no run object or the run has no size.
    long size = 0;
    TXAttrObject* run = runs->RangeIndexToObject(i);
    if (run != nullptr) run->GetAttributeValue(kTXSizeAttr, &size);
    doc.runs.emplace_back(runs->GetRangeEnd(i), size);
  }
  TXRulerRange* rulers = view->Engine()->Rulers();
  for (long i = 0; i < rulers->Count(); ++i) {
    // The justification is the first byte; the buffer is zeroed, so a missing one reads as 0.
    unsigned char just[8] = {};
    TXAttrObject* ruler = rulers->RangeIndexToObject(i);
    if (ruler != nullptr) ruler->GetAttributeValue(kTXJustAttr, just);
    doc.rulers.emplace_back(rulers->GetRangeEnd(i), just[0]);
  }
  doc.lines = TXViewTest::LineEnds(view);
  return doc;
}

// A short form for failure messages. It leaves out the characters and line ends, so two different
// documents can read the same; equality needs operator==.
inline std::string Describe(const SDocument& doc) {
  std::string out = std::to_string(doc.chars.size()) + " chars, runs";
  for (auto& [end, v] : doc.runs)
    out += " " + std::to_string(end) + ":" + std::to_string(v);
  out += " rulers";
  for (auto& [end, v] : doc.rulers)
    out += " " + std::to_string(end) + ":" + std::to_string(v);
  out += " lines " + std::to_string(doc.lines.size());
  return out;
}

// A random document of `paragraphs` paragraphs of words, some restyled and some re-justified.
inline void MakeDocument(TXView* view, std::mt19937* random, long paragraphs) {
  // The document depends on the order of the draws: adding or moving one changes every later
  // document from the same generator.
  std::u16string text;
  for (long p = 0; p < paragraphs; ++p) {
    long words = 1 + static_cast<long>((*random)() % 12);
    for (long w = 0; w < words; ++w) {
      long length = 1 + static_cast<long>((*random)() % 8);
      for (long i = 0; i < length; ++i)
        text.push_back(static_cast<char16_t>(u'a' + (*random)() % 26));
      if (w + 1 < words) text.push_back(u' ');
    }
    if (p + 1 < paragraphs) text.push_back(u'\r');
  }
  ASSERT_EQ(TXViewTest::InsertText(view, 0, text), 0);
  long n = static_cast<long>(text.size());
  for (int k = 0; k < 3 && n > 0; ++k) {
    // The start is at most n - 1 and the end at least one further, so the range is never empty and
    // never passes the text. With n = 5 and a = 4 the end is 5.
    long a = static_cast<long>((*random)() % n);
    long b = std::min(n, a + 1 + static_cast<long>((*random)() % 20));
    TXAttrValues values;
    // Sizes run from 9 to 14 and can match the view's own font size of 10.
    long size = 9 + static_cast<long>((*random)() % 6);
    values.Add(kTXSizeAttr, &size, sizeof size, 0);
    ASSERT_EQ(view->Engine()->UpdateRangeRuns(TXOffsetRange(a, b, 0, 0), &values, 0), 0);
    TXAttrValues just;
    // Picks one of the single bits 1, 2, 4 and 8, stored as one byte.
    unsigned char j = static_cast<unsigned char>(1 << ((*random)() % 4));
    just.Add(kTXJustAttr, &j, 1, 0);
    // The range from a to a is empty: one offset is enough to pick the paragraph to re-justify.
    ASSERT_EQ(view->Engine()->UpdateRangeRulers(TXOffsetRange(a, a, 0, 0), &just, 0), 0);
  }
}

}  // namespace txview_fixture
