// Frame formatters: the global edit list (inline records, the overflow table, the uncounted scratch
// record), the single frame's height report, pages laid out and re-flowed incrementally against a fresh
// layout after random line edits with line feeds, the edit records of each edit against the frames'
// heights before and after, and the page-break stream with its checks.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/CharsModel.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFrameFormatter.h"
#include "text/engine/TXStream.h"

namespace tx_frame_formatter_test {

using chars_model::TMemoryChunkedChars;

TEST(TXFramesEditInfo, TwoRecordsInlineThenTheOverflowTableThenAnUncountedScratchRecord) {
  TXFramesEditInfo& list = gTXFramesEditInfo;
  // The list is global and shared by all formatters, so each test that fills it directly resets it
  // before and after.
  list.Reset();
  std::vector<TXFrameEditInfo*> records;
  for (long frame = 0; frame < 258; ++frame)
    records.push_back(list.CatchFrame(frame));
  // Two inline records and 254 in the overflow table make 256. Frames 256 and 257 both get the
  // scratch record, which then holds the later frame and cannot be found by a lookup or a walk.
  EXPECT_EQ(list.Count(), 256);
  EXPECT_EQ(records[2], &gTXFramesEditOverflow[0]);
  EXPECT_EQ(records[255], &gTXFramesEditOverflow[253]);
  EXPECT_EQ(records[256], records[257]);  // the scratch record
  EXPECT_EQ(records[257]->frame, 257);
  TXFrameEditInfo* found;
  EXPECT_TRUE(list.GetEditInfoPtr(255, &found, 0));
  EXPECT_EQ(found, records[255]);
  EXPECT_FALSE(list.GetEditInfoPtr(256, &found, 0));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(list.Entry(256), nullptr);
  long walked = 0;
  // The walk keeps its position inside the list. It returns null once at the end, and the call
  // after that starts again at the first record.
  while (list.GetNext() != nullptr)
    ++walked;
  EXPECT_EQ(walked, 256);
  EXPECT_EQ(list.GetNext(), records[0]);  // the walk restarts
  list.Reset();
}

TEST(TXFramesEditInfo, FlagsAreSetOnOneFrameARangeOrEveryFrameFromOneAndMaskedInLookups) {
  TXFramesEditInfo& list = gTXFramesEditInfo;
  list.Reset();
  // Frame 5 is caught twice on purpose, to show which of its records a flag reaches.
  for (long frame : {4, 5, 6, 7, 5})
    list.CatchFrame(frame);
  list.SetEditFlag(kTXFrameRedrawText, 5, 1);
  list.SetEditFlag(kTXFrameInvalWhole, 6, 1);
  // The last argument is the number of frames, so this flags frames 4 and 5. A range reaches both
  // records of frame 5, whereas the single-frame call above set its flag on the first one alone.
  list.SetEditFlag(2, 4, 2);
  list.SetEditFlag(kTXFrameLinesChanged, 7, kTXAllFramesFrom);
  EXPECT_EQ(list.Entry(0)->flags, 2);
  EXPECT_EQ(list.Entry(1)->flags, kTXFrameRedrawText | 2);
  EXPECT_EQ(list.Entry(2)->flags, kTXFrameInvalWhole);
  EXPECT_EQ(list.Entry(3)->flags, kTXFrameLinesChanged);
  EXPECT_EQ(list.Entry(4)->flags, 2);  // the second record of frame 5 only got the range's flag
  TXFrameEditInfo* found;
  // Flag 2 is not part of the mask, so frame 4 is still found.
  EXPECT_TRUE(list.GetEditInfoPtr(4, &found, kTXFrameNoIncremental));
  for (long frame : {5, 6, 7}) {
    // With a masked flag set the lookup returns false but still hands out the record. False with a
    // null pointer means the frame has no counted record at all.
    EXPECT_FALSE(list.GetEditInfoPtr(frame, &found, kTXFrameNoIncremental)) << frame;
    EXPECT_NE(found, nullptr);
  }
  EXPECT_FALSE(list.GetEditInfoPtr(3, &found, 0));
  list.Reset();
}

TEST(TXMonoFrameFormatter, TheRecordOfFrameZeroReportsTheChangeOfTheTotalHeight) {
  TXMonoFrameFormatter formatter;
  formatter.InsertLine({12, 9}, nullptr, -1);
  formatter.InsertLine({12, 9}, nullptr, -1);
  EXPECT_EQ(formatter.GetFrameHeight(0), 32767);
  EXPECT_EQ(formatter.GetCountFrames(), 1);
  formatter.BeginEdit();
  // The frame is caught before the lines change, so its record can compare the heights before and
  // after.
  formatter.CatchFrame(0);
  formatter.InsertLine({20, 15}, nullptr, 1);
  formatter.RemoveLines(1, 0, nullptr);
  TXFrameEditInfo* record = formatter.GetNextFrameEditInfo();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->frame, 0);
  EXPECT_EQ(record->heightChange, 8);
  EXPECT_EQ(formatter.GetNextFrameEditInfo(), nullptr);
  formatter.EndEdit();
  TXOffsetPair lines;
  EXPECT_TRUE(formatter.GetFrameLineRange(0, &lines));
  EXPECT_EQ(lines.start, 0);
  // The line range includes its end, unlike a frame end, which is the line after the last.
  EXPECT_EQ(lines.end, 1);
  // The second argument is a height to be added to the frame's text: 32 + 1000 stays below 32767,
  // and 32 + 40000 does not.
  EXPECT_FALSE(formatter.TestFrameOverflow(0, 1000));
  EXPECT_TRUE(formatter.TestFrameOverflow(0, 40000));
}

// A paged text: lines of characters, some ending with a line feed, with the line table, the characters
// and the page formatter kept in step as the text formatter keeps them.
class TPagedText {
 public:
  explicit TPagedText(long pageHeight) : fChars(64), fLineTable(sizeof(long), 5) {
    fPages.SetFrameHeight(0, pageHeight);
    fPages.SetLineTable(&fLineTable);
  }

  long LineCount() const { return static_cast<long>(fHeights.size()); }

  // Inserts one line before the given one, or at the end for -1. The characters change first, then
  // the line table and the page formatter last, so the pages are laid out again when text and
  // offsets already agree.
  void InsertLine(long line, long length, bool lineFeed, long height) {
    long offset = fLineTable.GetRangeStart(line < 0 ? LineCount() : line);
    std::u16string text(static_cast<size_t>(length), u'a');
    // The line feed replaces the last letter, so it is included in the length, which must be at
    // least 1.
    if (lineFeed) text.back() = u'\n';
    TXTextDescriptor source;
    source.Set(reinterpret_cast<unsigned short*>(text.data()), length);
    ASSERT_EQ(fChars.Replace(offset, 0, &source), 0);
    ASSERT_EQ(fPages.CharRangeChanged(&fChars, offset, 0, length, kTXReplaceKeepsPageBreaks), 0);
    long at = line < 0 ? LineCount() : line;
    long end = offset + length;
    // The later ends move up before the new end goes in: with ends 5 and 10, a line of 5 at the
    // front first gives 10 and 15, then 5, 10 and 15. The other way round, the new end would be
    // moved too.
    fLineTable.AddToElements(at, length, -1);
    fLineTable.Insert(&end, 1, at);
    ASSERT_EQ(fPages.InsertLine({height, height - 2}, nullptr, line), 0);
    fHeights.insert(fHeights.begin() + at, height);
  }

  // The characters and offsets stay as they are; the ascent is simply the height less 2, and no
  // check here reads it.
  void SetHeight(long line, long height) {
    ASSERT_EQ(fPages.SetLineHeightInfo({height, height - 2}, line, nullptr), 0);
    fHeights[line] = height;
  }

  void RemoveLines(long first, long count) {
    long offset = fLineTable.GetRangeStart(first);
    long removed = fLineTable.GetRangeEnd(first + count - 1) - offset;
    ASSERT_EQ(fChars.Replace(offset, removed, nullptr), 0);
    fPages.CharRangeChanged(&fChars, offset, removed, 0, kTXReplaceKeepsPageBreaks);
    fLineTable.Remove(first, count);
    fLineTable.AddToElements(first, -removed, -1);
    fPages.RemoveLines(count, first, nullptr);
    fHeights.erase(fHeights.begin() + first, fHeights.begin() + first + count);
  }

  // The pages a fresh layout of the same lines and line feeds gives: {end line, height} each.
  std::vector<std::pair<long, long>> FreshPages() {
    // Shares the line table and characters with the formatter under test but nothing of its
    // layout. Heights and line feeds are both loaded before Format, which then lays out all pages
    // at once.
    TXPageFormatter fresh;
    fresh.SetFrameHeight(0, fPages.GetFrameHeight(0));
    fresh.SetLineTable(&fLineTable);
    for (long h : fHeights)
      fresh.InsertLineHeightInfo({h, h - 2}, -1);
    fresh.CharRangeChanged(&fChars, 0, 0, fChars.Count(), kTXReplaceKeepsPageBreaks);
    EXPECT_EQ(fresh.Format(), 0);
    return PagesOf(fresh);
  }

  static std::vector<std::pair<long, long>> PagesOf(TXMultiFrameFormatter& formatter) {
    std::vector<std::pair<long, long>> pages;
    for (long f = 0; f < formatter.GetCountFrames(); ++f)
      pages.push_back({formatter.GetFrameEnd(f), formatter.GetFrameTextHeight(f)});
    return pages;
  }

  // Per page: whether it holds one line taller than itself (its text height is then the page height).
  std::vector<bool> OversizedPages() {
    std::vector<bool> oversized;
    for (long f = 0; f < fPages.GetCountFrames(); ++f) {
      TXOffsetPair lines;
      fPages.GetFrameLineRange(f, &lines);
      // Start and end are both inclusive, so equal values mean a page with a single line.
      oversized.push_back(lines.start == lines.end && fHeights[lines.start] > fPages.GetFrameHeight(0));
    }
    return oversized;
  }

  TMemoryChunkedChars fChars;
  // Declared before fPages, which is given a pointer to it, so it is destroyed after the
  // formatter.
  TXRanges fLineTable;
  TXPageFormatter fPages;
  // The height of each line as the test set it. It also gives the number of lines, so it changes
  // last in an insertion.
  std::vector<long> fHeights;
};

std::string Describe(const std::vector<std::pair<long, long>>& pages) {
  std::string text;
  for (auto [end, height] : pages)
    text += std::to_string(end) + "/" + std::to_string(height) + " ";
  return text;
}

TEST(TXPageFormatter, ALineTallerThanAPageGetsAPageOfItsOwn) {
  TPagedText text(100);
  for (long h : {40, 40, 150, 30})
    text.InsertLine(-1, 5, false, h);
  // The 150-pixel line is reported with the page height of 100, not its own. The line of 30 then
  // starts a new page, because the tall line leaves no room.
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/80 3/100 4/30 ");
  EXPECT_EQ(text.fPages.Format(), 0);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/80 3/100 4/30 ");
}

TEST(TXPageFormatter, GrowingTheLastLineOfAFullPagePushesLinesOnAndTheLastPageOverflowsIntoANewOne) {
  TPagedText text(100);
  for (int i = 0; i < 8; ++i)
    text.InsertLine(-1, 5, false, 25);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "4/100 8/100 ");
  text.fPages.BeginEdit();
  // Frames are caught before the change, since the records need the heights from before it. The
  // third page does not exist yet and so has no record.
  for (long f = 0; f < 2; ++f)
    text.fPages.CatchFrame(f);
  text.SetHeight(3, 30);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "3/75 6/80 8/50 ");
  EXPECT_EQ(Describe(text.FreshPages()), "3/75 6/80 8/50 ");
  TXFrameEditInfo* record;
  ASSERT_TRUE(gTXFramesEditInfo.GetEditInfoPtr(0, &record, kTXFrameNoIncremental));
  // The records add up to the new heights: 100 + 5 - 30 = 75 on the first page, and 100 + 30 - 50
  // = 80 on the second.
  EXPECT_EQ(record->heightChange, 5);
  EXPECT_EQ(record->bottomShift, 30);
  ASSERT_TRUE(gTXFramesEditInfo.GetEditInfoPtr(1, &record, kTXFrameNoIncremental));
  EXPECT_EQ(record->topShift, 30);
  EXPECT_EQ(record->bottomShift, 50);
  text.fPages.EndEdit();
}

TEST(TXPageFormatter, ALineFeedEndsThePageAfterItsLineAndDeletingTheOnlyOneReflowsOnTheNextChange) {
  TPagedText text(100);
  for (int i = 0; i < 6; ++i)
    text.InsertLine(-1, 5, i == 1, 20);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/40 6/80 ");
  ASSERT_NE(text.fPages.PageBreaks(), nullptr);
  EXPECT_EQ(text.fPages.PageBreaks()->GetTag(0), 9);
  // The line feed goes: the list goes with it, and the next line change re-flows the pages.
  TXTextDescriptor source;
  const unsigned short letter = 'b';
  source.Set(const_cast<unsigned short*>(&letter), 1);
  // The characters are changed directly, without the helpers, because one letter for one line feed
  // leaves every line end where it was.
  text.fChars.Replace(9, 1, &source);
  text.fPages.CharRangeChanged(&text.fChars, 9, 1, 1, kTXReplaceKeepsPageBreaks);
  EXPECT_EQ(text.fPages.PageBreaks(), nullptr);
  EXPECT_TRUE(text.fPages.NeedsRemeasure());
  // The height is the same as before, yet the call still lays out the pages again, because the
  // lost break left them marked for it. Five lines of 20 then fill the first page.
  text.SetHeight(5, 20);
  EXPECT_FALSE(text.fPages.NeedsRemeasure());
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "5/100 6/20 ");
}

TEST(TXPageFormatter, DeletingTheTextOfAWholePageRemovesItAndMarksEveryLaterPage) {
  TPagedText text(100);
  for (int i = 0; i < 12; ++i)
    text.InsertLine(-1, 5, false, 25);
  ASSERT_EQ(text.fPages.GetCountFrames(), 3);
  text.fPages.BeginEdit();
  for (long f = 0; f < 3; ++f)
    text.fPages.CatchFrame(f);
  text.RemoveLines(4, 4);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "4/100 8/100 ");
  TXFrameEditInfo* record;
  EXPECT_TRUE(gTXFramesEditInfo.GetEditInfoPtr(0, &record, kTXFrameNoIncremental));
  for (long f : {1, 2}) {
    // A mask of 0 returns the record whatever its flags are. Frame 2 no longer exists after the
    // removal, but its record does.
    gTXFramesEditInfo.GetEditInfoPtr(f, &record, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags & kTXFrameLinesChanged, kTXFrameLinesChanged) << f;
  }
  text.fPages.EndEdit();
}

// Random edits of a paged text with line feeds: after each, the pages equal a fresh layout's, and every
// caught page's record explains its height change (own lines, plus moved in at the top, minus pushed
// out at the bottom) unless it is marked for a whole redraw.
TEST(TXPageFormatter, RandomLineEditsReflowToWhatAFreshLayoutGivesAndTheRecordsExplainEveryHeight) {
  std::mt19937 random(1723);
  for (int round = 0; round < 40; ++round) {
    TPagedText text(60 + static_cast<long>(random() % 80));
    for (int step = 0; step < 300; ++step) {
      auto before = TPagedText::PagesOf(text.fPages);
      auto oversizedBefore = text.OversizedPages();
      text.fPages.BeginEdit();
      // Every page is caught before the edit, so each one that lasts can be checked against its
      // old height.
      for (long f = 0; f < text.fPages.GetCountFrames(); ++f)
        text.fPages.CatchFrame(f);
      long lines = text.LineCount();
      std::string what;
      // Below three lines the step always inserts; otherwise half the steps insert, a third change
      // a height and a sixth remove lines.
      long op = lines < 3 ? 0 : static_cast<long>(random() % 6);
      long height = 5 + static_cast<long>(random() % 50);
      if (random() % 30 == 0) height = 150;  // taller than any page
      if (op <= 2) {
        long at = lines == 0 || random() % 3 == 0 ? -1 : static_cast<long>(random() % lines);
        text.InsertLine(at, 1 + static_cast<long>(random() % 9), random() % 7 == 0, height);
      } else if (op <= 4) {
        text.SetHeight(static_cast<long>(random() % lines), height);
      } else {
        long first = static_cast<long>(random() % lines);
        long count = 1 + static_cast<long>(random() % std::min(4L, lines - first));
        // At least one line is always left, so the text never becomes empty again after its first
        // insertion.
        if (count == lines) count = lines - 1;
        if (count > 0) text.RemoveLines(first, count);
        what = "remove " + std::to_string(first) + " " + std::to_string(count);
      }
      // A failed assertion in a helper leaves just that helper, so the test has to stop here
      // itself before it compares half-changed state.
      if (HasFatalFailure()) return;
      what += " before " + Describe(before);
      auto after = TPagedText::PagesOf(text.fPages);
      ASSERT_EQ(Describe(after), Describe(text.FreshPages()))
          << "round " << round << " step " << step << " op " << op << " page "
          << text.fPages.GetFrameHeight(0) << " total " << text.fPages.GetTotalHeight() << " lines "
          << text.fHeights.size() << " " << what;
      auto oversizedAfter = text.OversizedPages();
      // Only page numbers present both before and after can be compared; new and removed pages
      // have one height each.
      for (long f = 0; f < static_cast<long>(before.size()) && f < static_cast<long>(after.size()); ++f) {
        // The text height of an oversized page is cut to the page height, so the shifts in its
        // record need not add up to it.
        if (oversizedBefore[f] || oversizedAfter[f]) continue;
        TXFrameEditInfo* record;
        if (!gTXFramesEditInfo.GetEditInfoPtr(f, &record, kTXFrameNoIncremental)) continue;
        EXPECT_EQ(before[f].second + record->heightChange + record->topShift - record->bottomShift,
                  after[f].second)
            << "round " << round << " step " << step << " frame " << f;
      }
      text.fPages.EndEdit();
    }
  }
}

TEST(TXMultiFrameFormatter, ForcingALineOverflowEndsItsFrameBeforeItAndCarriesTheRestOn) {
  TPagedText text(100);
  for (int i = 0; i < 5; ++i)
    text.InsertLine(-1, 5, false, 30);
  ASSERT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "3/90 5/60 ");
  // The second frame holds 60 pixels: 45 more make 105 and overflow, while 40 more make exactly
  // 100 and still fit.
  EXPECT_TRUE(text.fPages.TestFrameOverflow(1, 45));
  EXPECT_FALSE(text.fPages.TestFrameOverflow(1, 40));
  ASSERT_EQ(text.fPages.ForceOverflow(2), 0);
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/60 5/90 ");
  ASSERT_EQ(text.fPages.ForceOverflow(4), 0);  // in the last frame: a new frame takes the line
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/60 4/60 5/30 ");
  ASSERT_EQ(text.fPages.ForceOverflow(2), 0);  // the first line of a frame stays
  EXPECT_EQ(Describe(TPagedText::PagesOf(text.fPages)), "2/60 4/60 5/30 ");
}

TEST(TXFramesEditInfo, MoreThan256FramesCaughtInOneEditAreNotCounted) {
  TPagedText text(10);
  for (int i = 0; i < 300; ++i)
    text.InsertLine(-1, 3, false, 10);
  ASSERT_EQ(text.fPages.GetCountFrames(), 300);
  text.fPages.BeginEdit();
  for (long f = 0; f < 300; ++f)
    text.fPages.CatchFrame(f);
  // Shrinking the first line to 5 moves nothing, as the next line would need 15 pixels of a
  // 10-pixel page. The walk is then limited by the 256 counted records alone, not by the 300
  // frames.
  text.SetHeight(0, 5);
  long walked = 0;
  while (text.fPages.GetNextFrameEditInfo() != nullptr)
    ++walked;
  EXPECT_EQ(walked, 256);
  text.fPages.EndEdit();
}

TEST(TXMultiFrameFormatter, PageBreaksGoToAStreamAndComeBack) {
  TPagedText text(100);
  for (int i = 0; i < 5; ++i)
    text.InsertLine(-1, 4, i % 2 == 0, 20);
  TXHandleStream stream;
  ASSERT_EQ(text.fPages.WriteToStream(&stream), 0);
  long size;
  stream.GetSize(&size);
  // A count of two bytes and four bytes for each break, the highest byte first. The small values
  // checked below therefore sit in the last byte of each number.
  EXPECT_EQ(size, 2 + 3 * 4);
  stream.SetPosition(0);
  unsigned char bytes[14];
  stream.Read(bytes, 14);
  EXPECT_EQ(bytes[1], 3);
  EXPECT_EQ(bytes[5], 3);   // the first line's line feed
  EXPECT_EQ(bytes[9], 11);  // the third line's
  stream.SetPosition(0);
  TXPageFormatter read;
  ASSERT_EQ(read.ReadFromStream(&stream), 0);
  ASSERT_NE(read.PageBreaks(), nullptr);
  EXPECT_EQ(read.PageBreaks()->Count(), 3);
  EXPECT_EQ(read.PageBreaks()->GetTag(2), 19);
  // The check compares the stored offsets with the characters; a list that matches the line feeds
  // is kept as it was.
  EXPECT_EQ(read.CheckPageBreaks(&text.fChars), 0);
  EXPECT_EQ(read.PageBreaks()->GetTag(2), 19);
  // A stream cut short is an error and leaves no list behind.
  TXHandleStream shortStream;
  // Nine bytes hold the count of 3, one whole offset and three bytes of the second, so the read
  // fails in the middle of an entry.
  shortStream.WriteBytes(bytes, 9);
  shortStream.SetPosition(0);
  TXPageFormatter cut;
  EXPECT_EQ(cut.ReadFromStream(&shortStream), kTXErrShortRead);
  EXPECT_EQ(cut.PageBreaks(), nullptr);
}

TEST(TXMultiFrameFormatter, ABadPageBreakListReadFromAStreamIsRebuiltFromTheLineFeeds) {
  TPagedText text(100);
  for (int i = 0; i < 5; ++i)
    text.InsertLine(-1, 4, i % 2 == 0, 20);  // line feeds at 3, 11 and 19
  // In turn: out of order, past the end of the 20 characters, an offset that holds no line feed, a
  // duplicate, and a negative offset.
  const std::vector<std::vector<long>> bad = {{11, 3, 19}, {3, 11, 400}, {3, 12, 19}, {3, 3, 11}, {-1, 3}};
  for (const auto& offsets : bad) {
    TXHandleStream stream;
    unsigned char head[2] = {0, static_cast<unsigned char>(offsets.size())};
    stream.WriteBytes(head, 2);
    for (long offset : offsets) {
      unsigned char bytes[4] = {static_cast<unsigned char>(offset >> 24),
                                static_cast<unsigned char>(offset >> 16),
                                static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset)};
      stream.WriteBytes(bytes, 4);
    }
    stream.SetPosition(0);
    TXPageFormatter read;
    // Reading succeeds even for these lists, because the stream alone cannot show that they are
    // wrong. CheckPageBreaks must follow once the characters are there; it returns 0 after
    // rebuilding too, so its result does not tell whether the list was replaced.
    ASSERT_EQ(read.ReadFromStream(&stream), 0);
    EXPECT_EQ(read.CheckPageBreaks(&text.fChars), 0);
    ASSERT_NE(read.PageBreaks(), nullptr);
    std::vector<long> got;
    for (long i = 0; i < read.PageBreaks()->Count(); ++i)
      got.push_back(read.PageBreaks()->GetTag(i));
    EXPECT_EQ(got, (std::vector<long>{3, 11, 19})) << offsets[0] << " " << offsets[1];
  }
}

}  // namespace tx_frame_formatter_test
