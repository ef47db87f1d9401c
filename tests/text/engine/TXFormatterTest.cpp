// Line breaking and the line table, with runs of fixed-width characters: the control-character scanner,
// the edge cases of breaking (empty text, final line ends, the 128-character budget, tabs, words from an
// earlier run), formatting switched off, the stream form with its checks, and random documents edited
// and reformatted incrementally against a full reformat, with their pages.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/CharsModel.h"
#include "tests/text/engine/FixedWidthBreak.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXStyledText.h"

namespace tx_formatter_test {

using chars_model::TMemoryChunkedChars;

// Every character fRunWidth pixels wide; words break at blanks; heights from the run's size.
class TFixedRun : public TXRun {
 public:
  // The width is in whole pixels; the measuring methods shift it left by 16 bits to get a Fixed.
  TFixedRun(long width, int ascent) : fRunWidth(width), fAscent(ascent) {}
  TXAttrObject* CreateNew() const override { return new TFixedRun(fRunWidth, fAscent); }
  unsigned long GetClassId() const override { return TXCode("text"); }
  unsigned long GetObjFlags() const override { return 0; }
  // Equality is identity, so two runs with the same width and ascent still count as different
  // attributes.
  bool IsEqual(const TXAttrObject* other) const override { return other == this; }
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  bool IsTextRun() const override { return true; }
  // The line height is ascent, a quarter of it rounded down, and 1: ascent 9 gives 9 + 2 + 1 = 12,
  // ascent 14 gives 14 + 3 + 1 = 18, and ascent 7 gives 7 + 1 + 1 = 9.
  void GetHeightInfo(int* ascent, int* descent, int* leading) override {
    *ascent = fAscent;
    *descent = fAscent / 4;
    *leading = 1;
  }
  void PixelToChar(const TXLineRunDisplayInfo&, int, TXOffsetRange*) override {}
  // The width before a character depends on its offset alone, so tabs and blanks measure like
  // letters here; the room a tab takes has to come from the formatter.
  Fixed CharToPixel(const TXLineRunDisplayInfo&, long offset) override {
    return static_cast<Fixed>(offset * (fRunWidth << 16));
  }
  void Draw(const TXLineRunDisplayInfo&, int, const Rect&, int) override {}
  Fixed MeasureWidth(const TXLineRunDisplayInfo& info) override {
    return static_cast<Fixed>(info.length * (fRunWidth << 16));
  }
  // The break rule is shared code and gets just this run's width. A word that spans two runs
  // therefore has to be put together by the formatter, since one run cannot see the other's width.
  int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                long* count) override {
    return fixed_width_break::FixedWidthLineBreak(fRunWidth, chars, end, start, width, mayForce, count);
  }

  long fRunWidth;
  int fAscent;
};

// A styled text on chunked characters, runs given per character, one ruler over everything, pages as
// frames, and the formatter.
class TDocument {
 public:
  // A width of 0 is allowed: lines are then limited by the character budget alone. The constructor
  // formats nothing, so a test calls Format or ReplaceRange itself.
  TDocument(long width, long pageHeight) : fRulers(nullptr, new TXAdvancedRuler), fFormatter(1) {
    fText.IStyledText(nullptr, new TMemoryChunkedChars(64), 0);
    fRulers.SetChars(fText.GetChars());
    // The tests name runs by their index here: 0 is 6 pixels wide with ascent 9, 1 is 8 wide with
    // ascent 14, 2 is 5 wide with ascent 7. The expected line ends and heights depend on these
    // numbers.
    fRuns.push_back(new TFixedRun(6, 9));
    fRuns.push_back(new TFixedRun(8, 14));
    fRuns.push_back(new TFixedRun(5, 7));
    fRuler = new TXAdvancedRuler;
    // The point takes v before h, so the page height comes first.
    fPages.SetTextBoundsSize({pageHeight, width}, nullptr, 0);
    fFormatter.SetHandlers(&fText, &fPages, &fRulers, 1);
  }
  // Both range lists are emptied before the document frees its own runs and ruler, so neither list
  // is left pointing at an object that is gone.
  ~TDocument() {
    fRulers.FreeData(1);
    fText.GetRuns()->FreeData(1);
    for (TFixedRun* run : fRuns)
      run->Free();
    fRuler->Free();
  }

  long Length() const { return static_cast<long>(fModel.size()); }

  // Replaces [offset, offset + removed) by text whose characters take `run` (-1: the run before).
  void Replace(long offset, long removed, const std::u16string& text, int run = -1) {
    // At offset 0 there is no character before, so the first character's run is used, and run 0
    // when the text is empty.
    if (run < 0) run = offset > 0 ? fRunOf[offset - 1] : (fRunOf.empty() ? 0 : fRunOf[0]);
    TXTextDescriptor source;
    source.Set(const_cast<unsigned short*>(reinterpret_cast<const unsigned short*>(text.data())),
               static_cast<long>(text.size()));
    // A pure deletion passes a null source instead of an empty descriptor.
    ASSERT_EQ(fText.GetChars()->Replace(offset, removed, text.empty() ? nullptr : &source), 0);
    fModel.replace(static_cast<size_t>(offset), static_cast<size_t>(removed), text);
    // The run list must change by the same range as the text, because RebuildRanges reads one
    // entry for each character of the model. The formatter is not told here; the caller reports
    // the edit afterwards, when text and ranges already agree.
    fRunOf.erase(fRunOf.begin() + offset, fRunOf.begin() + offset + removed);
    fRunOf.insert(fRunOf.begin() + offset, text.size(), run);
    RebuildRanges();
  }

  // Builds the run ranges anew from fRunOf, joining neighbours with the same run: 0 0 0 1 1 gives
  // one range ending at 3 and one ending at 5. Call it after any direct change of fRunOf, or the
  // styled text keeps the old runs.
  void RebuildRanges() {
    TXRunRange* runs = fText.GetRuns();
    runs->FreeData(0);
    for (long i = 0; i < Length();) {
      long j = i;
      while (j < Length() && fRunOf[j] == fRunOf[i])
        ++j;
      runs->InsertObjectRange(-1, j, fRuns[fRunOf[i]], 1);
      i = j;
    }
    fRulers.FreeData(0);
    // An empty text gets no ruler range, just as the loop above gives it no run range.
    if (Length() > 0) fRulers.InsertObjectRange(-1, Length(), fRuler, 1);
    fRulers.NukePendingRuler();
  }

  // The end offset of each line, in order. After a refused read the last line index is -1 and the
  // result is empty, whereas an empty text that has been formatted gives a single 0.
  std::vector<long> Ends() const {
    std::vector<long> ends;
    for (long i = 0; i <= fFormatter.GetLastLineIndex(); ++i)
      ends.push_back(fFormatter.Lines().GetRangeEnd(i));
    return ends;
  }

  TXStyledText fText;
  TXRulerRange fRulers;
  TXPageFrames fPages;
  TXFormatter fFormatter;
  std::vector<TFixedRun*> fRuns;
  TXAdvancedRuler* fRuler;
  // A plain copy of the text, against which the line table is checked; Length counts this copy,
  // not the chunked characters.
  std::u16string fModel;
  // For each character of fModel, the index of its run in fRuns; both always have the same size
  // between edits.
  std::vector<int> fRunOf;
};

// Each number is followed by a blank, the last one too, so expected strings end with a blank, as
// in "8 15 ".
std::string Join(const std::vector<long>& values) {
  std::string text;
  for (long v : values)
    text += std::to_string(v) + " ";
  return text;
}

TEST(TXParagCtrlChars, TheScanStopsAfterALineEndAfter32CharactersOrAtTheSpanEnd) {
  TMemoryChunkedChars chars(64);
  std::u16string text = u"a\tb\tc\nd";
  text += std::u16string(40, u'\t');
  TXTextDescriptor source;
  source.Set(reinterpret_cast<unsigned short*>(text.data()), static_cast<long>(text.size()));
  chars.Replace(0, 0, &source);
  TXParagCtrlChars scan;
  // The tabs at 1 and 3 and the line feed at 5 are counted. The scan ends at 6, just after the
  // line feed, so the 40 tabs further on are not seen.
  scan.Define(&chars, 0, chars.Count());
  EXPECT_EQ(scan.Count(), 3);
  EXPECT_EQ(scan.ScanEnd(), 6);
  EXPECT_EQ(scan.GetCurrCtrlOffset(), 1);
  EXPECT_EQ(scan.GetCurrCtrlChar(), 9);
  scan.Consume();
  scan.Consume();
  EXPECT_EQ(scan.GetCurrCtrlChar(), 10);
  // With all three consumed, the offset becomes -1 and the character 0, which tells the caller
  // that nothing is left in this scan.
  scan.Consume();
  EXPECT_EQ(scan.GetCurrCtrlOffset(), -1);
  EXPECT_EQ(scan.GetCurrCtrlChar(), 0);
  // From offset 6 come one letter and then 32 of the 40 tabs, so the scan ends at 39 although the
  // text goes on. A caller has to define a new scan from there.
  scan.Define(&chars, 6, chars.Count());
  EXPECT_EQ(scan.Count(), 32);
  EXPECT_EQ(scan.ScanEnd(), 6 + 1 + 32);
  // The span ends before the tab at 3, so one tab is counted and the scan end is the span end
  // itself.
  scan.Define(&chars, 0, 3);
  EXPECT_EQ(scan.Count(), 1);
  EXPECT_EQ(scan.ScanEnd(), 3);
}

TEST(TXFormatter, AnEmptyTextHasOneLine12HighWithAscent9) {
  // No run range exists in this document, since Replace was not called, so the 12 and 9 below
  // cannot come from one of its runs.
  TDocument doc(100, 200);
  ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0);
  EXPECT_EQ(Join(doc.Ends()), "0 ");
  TXLineHeightInfo info;
  doc.fFormatter.FrameFormatter()->GetLineHeightInfo(0, &info);
  EXPECT_EQ(info.height, 12);
  EXPECT_EQ(info.ascent, 9);
}

TEST(TXFormatter, AFinalLineEndHasAnEmptyLineAfterItThatGoesWithIt) {
  TDocument doc(100, 200);
  doc.Replace(0, 0, u"abc\r");
  ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0);
  EXPECT_EQ(Join(doc.Ends()), "4 4 ");
  TXLineHeightInfo info;
  doc.fFormatter.FrameFormatter()->GetLineHeightInfo(1, &info);
  // The empty last line has no character of its own, yet it gets the height of run 0, the run of
  // the line end before it.
  EXPECT_EQ(info.height, 9 + 2 + 1);
  doc.Replace(3, 1, u"");
  long first = -1;
  long last = -1;
  // The edit is reported after the text has changed: offset 3, one character removed, none
  // inserted. Both old lines have to merge, as without the line end the second one has no reason
  // to exist.
  ASSERT_EQ(doc.fFormatter.ReplaceRange(3, 1, 0, 0, &first, &last), 0);
  EXPECT_EQ(Join(doc.Ends()), "3 ");
}

TEST(TXFormatter, BreakingEdgeCases) {
  struct Case {
    const char* name;
    long width;
    std::u16string text;
    std::vector<int> runs;  // run of each character; empty: run 0 throughout
    std::string ends;
  };
  std::u16string longWord(300, u'x');
  // With run 0, 60 pixels hold ten characters: "aaa bbb cc" would fit, but the break goes back to
  // the blank at 7, so the line ends at 8. In the two-run case the text needs 5 * 6 + 4 * 8 = 62
  // pixels, too many for 60, and the break at 3 also takes back the two letters that lie in run 0.
  const Case cases[] = {
      {"words wrap at blanks, which stay on the line", 60, u"aaa bbb ccc ddd", {}, "8 15 "},
      {"a format width of 0 is limited by 128 characters", 0, longWord, {}, "128 256 300 "},
      {"a word longer than the line is cut", 30, u"abcdefghijkl", {}, "5 10 12 "},
      {"a line feed ends the line", 200, u"ab\ncd\rde", {}, "3 6 8 "},
      {"a word that began in an earlier run moves as a whole",
       60,
       u"aa bbbbbb",
       {0, 0, 0, 0, 0, 1, 1, 1, 1},
       "3 9 "},
      {"a tab that does not fit moves to the next line", 50, u"abcdef\tgh", {}, "6 9 "},
      {"a tab that opens a line stays although it overflows", 20, u"\tabc", {}, "1 4 "},
  };
  for (const Case& c : cases) {
    TDocument doc(c.width, 1000);
    doc.Replace(0, 0, c.text, 0);
    // Replace gave every character run 0, so a case with runs overwrites the list and rebuilds the
    // ranges before anything is formatted. Its list needs one entry per character.
    if (!c.runs.empty()) {
      doc.fRunOf.assign(c.runs.begin(), c.runs.end());
      doc.RebuildRanges();
    }
    ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0) << c.name;
    EXPECT_EQ(Join(doc.Ends()), c.ends) << c.name;
  }
}

// Tabs other than left ones wait for the text after them: a right or centre tab takes its width only
// when the next tab settles it, an aligned tab when its character comes, so until then the text after
// it is measured as if the tab took nothing.
TEST(TXFormatter, PendingAndAlignedTabsTakeTheirWidthWhenSettled) {
  // The character matters for aligned tabs; the other kinds pass 0.
  struct STabStop {
    long position;
    signed char kind;
    unsigned short character;
  };
  struct Case {
    const char* name;
    long width;
    std::u16string text;
    std::vector<STabStop> tabs;
    std::string ends;
  };
  // In the second case "a" takes 6 pixels and "12" before the point 12, so the settled tab is 30 -
  // 6 - 12 = 12 wide. Up to offset 9 the line is then 6 + 12 + 7 * 6 = 60 and full, and "yy" moves
  // on. In the third case the tab counts as nothing, nine characters take 54 pixels, and all stay
  // on one line.
  const Case cases[] = {
      {"text after a right tab fills the room the tab has not taken",
       60,
       u"ab\tcd efgh",
       {{54, kTXTabRight, 0}},
       "10 "},
      {"the aligned character settles the tab, the rest of the text then has less room",
       60,
       u"a\t12.5 x yy",
       {{30, kTXTabAligned, '.'}},
       "9 11 "},
      {"an aligned tab without its character leaves the text pending",
       60,
       u"a\t125 x yy",
       {{30, kTXTabAligned, '.'}},
       "10 "},
      {"a centre tab settled by the next tab moves that tab's default stop on",
       80,
       u"a\tbcd\tef gh",
       {{40, kTXTabCenter, 0}},
       "9 11 "},
      {"a word that does not fit after a tab moves to the next line",
       80,
       u"a\tbcd\tef gh",
       {{40, kTXTabCenter, 0}, {70, kTXTabLeft, 0}},
       "6 11 "},
      {"a stop beyond the line's room is passed over for the default stops",
       60,
       u"abcdefgh\tij",
       {{200, kTXTabRight, 0}},
       "9 11 "},
  };
  // In the fifth case "bcd" is centred on 40 and ends at 49, and the next tab goes to 70. "ef"
  // would end at 82, beyond 80, so the line ends at 6, after the tab.
  for (const Case& c : cases) {
    TDocument doc(c.width, 1000);
    doc.Replace(0, 0, c.text, 0);
    TXTabsArray tabs;
    for (const STabStop& stop : c.tabs) {
      TXTab tab;
      tab.Set(stop.position, stop.kind, stop.character);
      tabs.InsertTab(tab);
    }
    // The tabs are set before the ranges are rebuilt, so the ruler range that gets formatted is
    // inserted with its stops already in place.
    doc.fRuler->SetTabs(&tabs);
    doc.RebuildRanges();
    ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0) << c.name;
    EXPECT_EQ(Join(doc.Ends()), c.ends) << c.name;
  }
}

TEST(TXFormatter, AWordMovedFromAnEarlierRunTakesItsHeightFromTheRunsLeftOnTheLine) {
  TDocument doc(60, 1000);
  doc.Replace(0, 0, u"aa bbbbbb", 0);
  doc.fRunOf = {0, 0, 0, 0, 0, 1, 1, 1, 1};  // the second word starts in run 0, ends in the taller run 1
  doc.RebuildRanges();
  ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0);
  ASSERT_EQ(Join(doc.Ends()), "3 9 ");
  TXLineHeightInfo info;
  doc.fFormatter.FrameFormatter()->GetLineHeightInfo(0, &info);
  // While breaking, the formatter has already met the taller run 1 on this line. Once the word
  // moves on, just run 0 is left, so the ascent must fall back from 14 to 9.
  EXPECT_EQ(info.ascent, 9);
  doc.fFormatter.FrameFormatter()->GetLineHeightInfo(1, &info);
  EXPECT_EQ(info.ascent, 14);
}

TEST(TXFormatter, RulersLoseMarginsIndentsAndTabsThatLeaveLessThan50Pixels) {
  struct Case {
    long width;
    long indent;
    long left;
    long right;
    long indentOut;
    long leftOut;
    long rightOut;
  };
  // In the second case the margins leave 100 - 20 - 40 = 40 pixels, so the right one goes. In the
  // third they leave 80, but the indent of 60 cuts that to 20. The last case leaves exactly 100 -
  // 20 - 20 - 10 = 50, which is enough, so nothing changes.
  const Case cases[] = {
      {40, 10, 10, 10, 0, 0, 0},     // a 40-pixel frame: right margin, then left margin and indent go
      {100, 5, 20, 40, 5, 20, 0},    // only the right margin goes
      {100, 60, 10, 10, 0, 10, 10},  // the indent leaves too little
      {100, 10, 20, 20, 10, 20, 20},
  };
  for (const Case& c : cases) {
    TDocument doc(c.width, 1000);
    doc.Replace(0, 0, u"abc");
    doc.fRuler->SetAttributeValue(kTXIndentAttr, &c.indent);
    doc.fRuler->SetAttributeValue(kTXLeftMarginAttr, &c.left);
    doc.fRuler->SetAttributeValue(kTXRightMarginAttr, &c.right);
    TXTabsArray tabs;
    for (int position : {30, 60, 90, 120}) {
      TXTab tab;
      tab.Set(position, kTXTabLeft, 0);
      tabs.InsertTab(tab);
    }
    doc.fRuler->SetTabs(&tabs);
    doc.fFormatter.CheckRulerSettings();
    EXPECT_EQ(doc.fRuler->Indent(), c.indentOut) << c.width << " " << c.indent;
    EXPECT_EQ(doc.fRuler->LeftMargin(), c.leftOut) << c.width << " " << c.indent;
    EXPECT_EQ(doc.fRuler->RightMargin(), c.rightOut) << c.width << " " << c.indent;
    // Stops beyond the frame's width go: 40 pixels keep the one at 30, and 100 pixels keep 30, 60
    // and 90. A ruler without tabs may have no tab array at all, so null counts as 0.
    long kept = doc.fRuler->Tabs() == nullptr ? 0 : doc.fRuler->Tabs()->Count();
    EXPECT_EQ(kept, c.width / 30) << c.width;
  }
}

TEST(TXFormatter, WithFormattingDisabledNothingChangesAndMinus1IsReported) {
  TDocument doc(60, 1000);
  doc.Replace(0, 0, u"aaa bbb ccc");
  doc.fFormatter.DisableFormat();
  long first = 0;
  long last = 0;
  // Format still returns 0 while disabled, so -1 in both line numbers is how a caller learns that
  // no line was formatted. The table keeps its one line ending at 0 although the text has 11
  // characters.
  ASSERT_EQ(doc.fFormatter.Format(0, -1, &first, &last), 0);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  EXPECT_EQ(Join(doc.Ends()), "0 ");
  doc.fFormatter.EnableFormat();
  ASSERT_EQ(doc.fFormatter.Format(0, -1, &first, &last), 0);
  EXPECT_EQ(Join(doc.Ends()), "8 11 ");
}

TEST(TXFormatter, TheLineTableGoesToAStreamAndComesBackWithItsHeights) {
  TDocument doc(60, 40);
  // This gives the line ends 8, 16, 20 and 20: the second paragraph wraps after "ddd ", and the
  // final line feed adds an empty line.
  doc.Replace(0, 0, u"aaa bbb\nccc ddd eee\n");
  ASSERT_EQ(doc.fFormatter.ReplaceRange(0, 0, doc.Length(), kTXReplaceKeepsPageBreaks, nullptr, nullptr), 0);
  std::string ends = Join(doc.Ends());
  TXHandleStream stream;
  ASSERT_EQ(doc.fFormatter.WriteToStream(&stream), 0);
  stream.SetPosition(0);
  unsigned char head[4];
  stream.ReadBytes(head, 4);
  // The stream opens with the number of lines in four bytes, the highest byte first, so a small
  // count shows in the last of them.
  EXPECT_EQ(head[3], doc.fFormatter.GetLastLineIndex() + 1);
  stream.SetPosition(0);
  // The table is emptied first, so the lines compared below can come from nowhere but the stream.
  doc.fFormatter.FreeData(1);
  ASSERT_EQ(doc.fFormatter.ReadFromStream(&stream), 0);
  EXPECT_EQ(Join(doc.Ends()), ends);
  // The stored form has one length per line and the page breaks but no heights, so the 12 pixels
  // of each line are measured again from the runs.
  EXPECT_EQ(doc.fFormatter.FrameFormatter()->GetTotalHeight(), 4 * 12);
  // A page ends after the first line feed; the second ends the text, whose empty last line stays on
  // the page of the line before it.
  EXPECT_EQ(doc.fPages.GetCountPages(), 2);
}

TEST(TXFormatter, StoredLineLengthsThatDisagreeWithTheTextAreRefused) {
  TDocument doc(60, 1000);
  doc.Replace(0, 0, u"abcdef\n");  // 7 characters ending with a line feed
  struct Case {
    const char* name;
    std::vector<unsigned char> lengths;
    long result;
  };
  // The third and fourth refused tables also add up to 7, so a right sum is not enough: an empty
  // line is accepted at the end alone, after a line end.
  const Case cases[] = {
      {"lengths as formatted", {7, 0}, 0},
      {"a sum short of the text", {3, 0}, kTXErrInconsistent},
      {"a sum beyond the text", {7, 3}, kTXErrInconsistent},
      {"an empty line in the middle", {3, 0, 4}, kTXErrInconsistent},
      {"more lines than characters", {1, 1, 1, 1, 1, 1, 1, 0, 0}, kTXErrInconsistent},
      {"no lines", {}, kTXErrInconsistent},
  };
  // One document serves all the cases. The accepted table comes first, so the next read has to
  // clear lines that are really there when it refuses.
  for (const Case& c : cases) {
    TXHandleStream stream;
    long count = static_cast<long>(c.lengths.size());
    unsigned char head[4] = {0, 0, 0, static_cast<unsigned char>(count)};
    stream.WriteBytes(head, 4);
    if (count > 0) stream.WriteBytes(c.lengths.data(), count);
    // Two zero bytes are the count of an empty page-break list, which follows the line lengths.
    unsigned char noBreaks[2] = {0, 0};
    stream.WriteBytes(noBreaks, 2);
    stream.SetPosition(0);
    EXPECT_EQ(doc.fFormatter.ReadFromStream(&stream), c.result) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(doc.fFormatter.GetLastLineIndex(), -1) << c.name;
      EXPECT_EQ(doc.fFormatter.Lines().Count(), 0) << c.name;
    }
  }
  // A wrapping line of more than 128 characters is refused too.
  TDocument wide(0, 1000);
  wide.Replace(0, 0, std::u16string(200, u'x'));
  TXHandleStream stream;
  // One line of 200 characters and no page breaks: the sum matches the text, so the refusal comes
  // from the length of the line.
  unsigned char bytes[] = {0, 0, 0, 1, 200, 0, 0};
  stream.WriteBytes(bytes, sizeof bytes);
  stream.SetPosition(0);
  EXPECT_EQ(wide.fFormatter.ReadFromStream(&stream), kTXErrInconsistent);
}

// Stored tables mutated at random: each one read is either refused, leaving the table empty, or covers
// the text exactly with lines of at most 128 characters, whose pages hold the lines in order.
TEST(TXFormatter, MutatedStoredTablesAreRefusedOrCoverTheTextExactly) {
  // A fixed seed makes each failure repeatable, and the round number in the message finds the
  // table that caused it.
  std::mt19937 random(1201);
  TDocument doc(60, 40);
  doc.Replace(0, 0, u"aaa bbb\nccc ddd eee\nfff ggg hhh iii\n\njjj");
  ASSERT_EQ(doc.fFormatter.ReplaceRange(0, 0, doc.Length(), kTXReplaceKeepsPageBreaks, nullptr, nullptr), 0);
  TXHandleStream good;
  ASSERT_EQ(doc.fFormatter.WriteToStream(&good), 0);
  long size = 0;
  good.GetSize(&size);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  good.SetPosition(0);
  good.ReadBytes(bytes.data(), size);
  // Counts the accepted tables. If every mutation were refused, the checks on accepted ones would
  // never run, and the last expectation catches that.
  long taken = 0;
  for (int round = 0; round < 2000; ++round) {
    std::vector<unsigned char> mutated = bytes;
    for (int k = 1 + static_cast<int>(random() % 3); k > 0; --k) {
      size_t at = random() % mutated.size();
      switch (random() % 3) {
        case 0:
          mutated[at] = static_cast<unsigned char>(random());
          break;
        case 1:
          mutated[at] ^= static_cast<unsigned char>(1u << (random() % 8));
          break;
        default:
          mutated.resize(at);
          break;
      }
      // A cut at position 0 leaves nothing, and the next mutation would then take a remainder by
      // zero.
      if (mutated.empty()) break;
    }
    TXHandleStream stream;
    if (!mutated.empty()) stream.WriteBytes(mutated.data(), static_cast<long>(mutated.size()));
    stream.SetPosition(0);
    long error = doc.fFormatter.ReadFromStream(&stream);
    if (error != 0) {
      ASSERT_EQ(doc.fFormatter.GetLastLineIndex(), -1) << round;
      ASSERT_EQ(doc.fFormatter.Lines().Count(), 0) << round;
      continue;
    }
    ++taken;
    long previous = 0;
    for (long end : doc.Ends()) {
      ASSERT_GE(end, previous) << round;
      ASSERT_LE(end - previous, 128) << round;
      previous = end;
    }
    ASSERT_EQ(previous, doc.Length()) << round;
    auto* pages = static_cast<TXMultiFrameFormatter*>(doc.fFormatter.FrameFormatter());
    // A frame's end is the index of the line after its last one, so the last frame must end at the
    // number of lines.
    ASSERT_EQ(pages->GetFrameEnd(pages->GetCountFrames() - 1), doc.fFormatter.GetLastLineIndex() + 1)
        << round;
  }
  EXPECT_GT(taken, 0);
}

TEST(TXFormatter, ALineOf256CharactersOrMoreCannotBeWritten) {
  TDocument doc(0, 1000);
  // Without wrapping the 128-character budget does not apply, which is how a line can grow to 300.
  // A stored length is a single byte, so 255 is the most it can hold.
  doc.fFormatter.SetNoWrap(1);
  doc.Replace(0, 0, std::u16string(300, u'x'));
  ASSERT_EQ(doc.fFormatter.Format(0, -1, nullptr, nullptr), 0);
  ASSERT_EQ(Join(doc.Ends()), "300 ");
  TXHandleStream stream;
  EXPECT_EQ(doc.fFormatter.WriteToStream(&stream), kTXErrInconsistent);
  long size = -1;
  stream.GetSize(&size);
  // A failed write leaves the stream empty instead of holding the start of a table that cannot be
  // read back.
  EXPECT_EQ(size, 0);
}

// Random documents (three runs, line feeds, tabs) at random widths, edited at random and reformatted
// incrementally: after each edit the line table equals a full reformat's, every character lies in one
// line, the heights match the runs, and the pages equal those of the full reformat, with a page break
// after every line feed.
TEST(TXFormatter, IncrementalReformattingMatchesAFullReformatAfterRandomEdits) {
  std::mt19937 random(120);
  // Repeated letters and blanks set the odds: one character in 18 is a line feed and one is a tab.
  // The random index stops one short of the array's size, which leaves out the terminating null.
  const char16_t alphabet[] = u"aaaaabbbccd     \n\t";
  auto randomText = [&](long n) {
    std::u16string text;
    for (long i = 0; i < n; ++i)
      text += alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
    return text;
  };
  for (int round = 0; round < 40; ++round) {
    static const long widths[] = {0, 45, 60, 100, 200};
    long width = widths[random() % 5];
    TDocument doc(width, 50 + static_cast<long>(random() % 100));
    doc.Replace(0, 0, randomText(static_cast<long>(random() % 200)), 0);
    ASSERT_EQ(doc.fFormatter.ReplaceRange(0, 0, doc.Length(), kTXReplaceKeepsPageBreaks, nullptr, nullptr),
              0);
    for (int step = 0; step < 80; ++step) {
      long length = doc.Length();
      long offset = length == 0 ? 0 : static_cast<long>(random() % (length + 1));
      // A third of the steps may delete, at most 11 characters and never past the end of the text.
      long removed = random() % 3 == 0 ? std::min(length - offset, static_cast<long>(random() % 12)) : 0;
      std::u16string text = randomText(random() % 3 == 0 ? 0 : 1 + static_cast<long>(random() % 8));
      // Makes sure that every step is an edit, even when both draws came out empty.
      if (removed == 0 && text.empty()) text = u"x";
      std::string endsBefore = Join(doc.Ends());
      // Text and runs change first; ReplaceRange then sees the new text and is told just where it
      // differs from the old one.
      doc.Replace(offset, removed, text, static_cast<int>(random() % 3));
      long first = -1;
      long last = -1;
      ASSERT_EQ(doc.fFormatter.ReplaceRange(offset, removed, static_cast<long>(text.size()),
                                            kTXReplaceKeepsPageBreaks, &first, &last),
                0);
      std::string where = "round " + std::to_string(round) + " step " + std::to_string(step) + " width " +
                          std::to_string(width);
      // The full reformat, on a second formatter over the same text.
      TXPageFrames fullPages;
      TXLongPoint size;
      doc.fPages.GetTextBoundsSize(&size, 0);
      fullPages.SetTextBoundsSize(size, nullptr, 0);
      TXFormatter full(1);
      // The second formatter shares the text and rulers but has its own lines and pages, so any
      // difference comes from the incremental path.
      full.SetHandlers(&doc.fText, &fullPages, &doc.fRulers, 1);
      // Format alone reports no edit to the pages. Naming the whole text as inserted gives this
      // formatter the line feeds at which pages end.
      fullPages.Formatter()->CharRangeChanged(doc.fText.GetChars(), 0, 0, doc.Length(),
                                              kTXReplaceKeepsPageBreaks);
      ASSERT_EQ(full.Format(0, -1, nullptr, nullptr), 0);
      std::vector<long> fullEnds;
      for (long i = 0; i <= full.GetLastLineIndex(); ++i)
        fullEnds.push_back(full.Lines().GetRangeEnd(i));
      std::vector<long> ends = doc.Ends();
      std::string shown;
      for (char16_t ch : doc.fModel)
        shown += ch == u'\n' ? '$' : (ch == u'\t' ? '>' : static_cast<char>(ch));
      ASSERT_EQ(Join(ends), Join(fullEnds))
          << where << " edit " << offset << " " << removed << " " << text.size() << " [" << shown
          << "] before " << endsBefore << " first " << first << " last " << last;
      // Every character in exactly one line, none longer than 128.
      long previous = 0;
      for (size_t i = 0; i < ends.size(); ++i) {
        // Just the last line may be empty, either after a final line end or because the whole text
        // is empty.
        bool finalEmpty = i + 1 == ends.size() && ends[i] == previous;
        ASSERT_TRUE(ends[i] > previous || finalEmpty || ends.size() == 1) << where;
        ASSERT_LE(ends[i] - previous, 128) << where;
        previous = ends[i];
      }
      ASSERT_EQ(previous, doc.Length()) << where;
      // Heights from the runs on each line.
      TXFrameFormatter* heights = doc.fFormatter.FrameFormatter();
      for (long i = 0; i <= doc.fFormatter.GetLastLineIndex(); ++i) {
        long start = i == 0 ? 0 : ends[i - 1];
        // An empty line has no characters and so no runs from which an ascent could be worked out.
        if (start == ends[i]) continue;
        int ascent = 0;
        // The expected ascent is the tallest among the runs on the line: characters of runs 0 and
        // 2 give 9, and one character of run 1 raises it to 14.
        for (long c = start; c < ends[i]; ++c)
          ascent = std::max(ascent, doc.fRuns[doc.fRunOf[c]]->fAscent);
        TXLineHeightInfo info;
        heights->GetLineHeightInfo(i, &info);
        TXLineHeightInfo fullInfo;
        fullPages.Formatter()->GetLineHeightInfo(i, &fullInfo);
        std::string runsShown;
        for (long c = start; c < ends[i]; ++c)
          runsShown += static_cast<char>('0' + doc.fRunOf[c]);
        ASSERT_EQ(info.ascent, ascent)
            << where << " line " << i << " full " << fullInfo.ascent << " runs " << runsShown << " edit "
            << offset << " " << removed << " " << text.size() << " lines " << Join(ends) << " first " << first
            << " last " << last;
      }
      // Pages.
      auto* pages = static_cast<TXMultiFrameFormatter*>(heights);
      auto* fullFrames = static_cast<TXMultiFrameFormatter*>(fullPages.Formatter());
      // Each page becomes its end line and text height, so one string comparison covers the number
      // of pages, the breaks and the heights.
      auto describe = [&](TXMultiFrameFormatter* p) {
        std::string text;
        for (long f = 0; f < p->GetCountFrames(); ++f)
          text += std::to_string(p->GetFrameEnd(f)) + "/" + std::to_string(p->GetFrameTextHeight(f)) + " ";
        return text;
      };
      ASSERT_EQ(describe(pages), describe(fullFrames))
          << where << " lines " << Join(ends) << " edit " << offset << " " << removed << " " << text.size()
          << " breaks " << [&] {
               std::string b;
               // The list is null when there are no page breaks, hence the check in the loop. This
               // text is built just when the assertion fails.
               for (auto* list : {pages->PageBreaks(), fullFrames->PageBreaks()}) {
                 for (long i = 0; list != nullptr && i < list->Count(); ++i)
                   b += std::to_string(list->GetTag(i)) + ",";
                 b += " | ";
               }
               for (char16_t ch : doc.fModel)
                 b += ch == u'\n' ? '$' : (ch == u'\t' ? '>' : static_cast<char>(ch));
               return b;
             }();
      for (long f = 0; f < pages->GetCountFrames(); ++f) {
        ASSERT_EQ(pages->GetFrameEnd(f), fullFrames->GetFrameEnd(f)) << where << " page " << f;
        ASSERT_EQ(pages->GetFrameTextHeight(f), fullFrames->GetFrameTextHeight(f)) << where << " page " << f;
        long lastLine = pages->GetFrameEnd(f) - 1;
        long end = ends[lastLine];
        // A page ends after a line feed or because the next line does not fit.
        if (f + 1 < pages->GetCountFrames() && end > 0 && doc.fModel[end - 1] != u'\n') {
          TXLineHeightInfo next;
          heights->GetLineHeightInfo(lastLine + 1, &next);
          // A page that ends without a line feed must have been full: with a page height of 50,
          // four lines of 12 make 48, and a fifth would need 60. The last page is left out, as it
          // may end early.
          ASSERT_GT(pages->GetFrameTextHeight(f) + next.height, fullPages.Formatter()->GetFrameHeight(0))
              << where;
        }
      }
    }
  }
}

}  // namespace tx_formatter_test
