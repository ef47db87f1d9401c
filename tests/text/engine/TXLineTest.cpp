// Line layout with runs of fixed-width characters: the pieces a line is cut into, visible lengths,
// justifications, tabs of each kind, offset and pixel conversions, hilites and drawing; and random
// documents broken by the formatter and laid out line by line, every line fitting its width as broken.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/text/engine/CharsModel.h"
#include "tests/text/engine/FixedWidthBreak.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXLine.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStyledText.h"

namespace tx_line_test {

using chars_model::TMemoryChunkedChars;

struct TDrawCall {
  long penH;
  long penV;
  int x;
  long length;
  Fixed extraWidth;
};

// Every character fUnit pixels wide; blanks and line ends are invisible at a piece's end; a piece's
// justification weight is its number of blanks; extra width spreads evenly over a piece's characters.
class TFixedRun : public TXRun {
 public:
  explicit TFixedRun(long unit, unsigned long flags = 0) : fUnit(unit), fFlags(flags) {}
  TXAttrObject* CreateNew() const override { return new TFixedRun(fUnit, fFlags); }
  unsigned long GetClassId() const override { return TXCode("text"); }
  unsigned long GetObjFlags() const override { return fFlags; }
  bool IsEqual(const TXAttrObject* other) const override { return other == this; }
  Ref GetVSObject() const override { return NILREF; }
  void SetVSObject(const RefVar&) override {}
  bool IsTextRun() const override { return true; }
  void GetHeightInfo(int* ascent, int* descent, int* leading) override {
    *ascent = 9;
    *descent = 2;
    *leading = 1;
  }
  Fixed CharToPixel(const TXLineRunDisplayInfo& info, long offset) override {
    if (info.length == 0) return 0;
    return static_cast<Fixed>(offset * (static_cast<long>(info.width) + info.extraWidth) / info.length);
  }
  void PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) override {
    long full = static_cast<long>(info.width) + info.extraWidth;
    long offset = full <= 0 ? 0 : std::clamp((x * info.length + full / 2) / full, 0L, info.length);
    range->Set(offset, offset, offset != 0, offset != 0);
  }
  void Draw(const TXLineRunDisplayInfo& info, int x, const Rect&, int) override {
    Point pen = GetCurrentPort()->pnLoc;
    fDraws.push_back({pen.h, pen.v, x, info.length, info.extraWidth});
  }
  Fixed FullJustifPortion(const TXLineRunDisplayInfo& info) override {
    long blanks = std::count(info.chars, info.chars + info.length, u' ');
    return static_cast<Fixed>(blanks << 16);
  }
  long VisibleLen(const unsigned short* chars, long length) override {
    while (length > 0 && (chars[length - 1] == ' ' || chars[length - 1] == 13 || chars[length - 1] == 10))
      --length;
    return length;
  }
  Fixed MeasureWidth(const TXLineRunDisplayInfo& info) override {
    return static_cast<Fixed>(info.length * (fUnit << 16));
  }
  int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                long* count) override {
    return fixed_width_break::FixedWidthLineBreak(fUnit, chars, end, start, width, mayForce, count);
  }

  long fUnit;
  unsigned long fFlags;
  std::vector<TDrawCall> fDraws;
};

// A styled text whose characters take runs by index, under one advanced ruler, with a line layout.
class TLineDocument {
 public:
  TLineDocument() : fRulers(nullptr, new TXAdvancedRuler), fLine(&fText, &fRulers) {
    fText.IStyledText(nullptr, new TMemoryChunkedChars(16), 0);
    fRulers.SetChars(fText.GetChars());
    fRuns.push_back(new TFixedRun(6));
    fRuns.push_back(new TFixedRun(6));
    fRuns.push_back(new TFixedRun(10, kTXObjIndivisible));
    fRuns.push_back(new TFixedRun(4));
    fRuler = new TXAdvancedRuler;
  }
  ~TLineDocument() {
    fRulers.FreeData(1);
    fText.GetRuns()->FreeData(1);
    for (TFixedRun* run : fRuns)
      run->Free();
    fRuler->Free();
  }

  // The text, with each character's run given by a digit of `runs` (run 0 where it is short).
  void Set(const std::u16string& text, const std::string& runs = "") {
    TXTextDescriptor source;
    std::u16string copy = text;
    source.Set(reinterpret_cast<unsigned short*>(copy.data()), static_cast<long>(copy.size()));
    TXChars* chars = fText.GetChars();
    ASSERT_EQ(chars->Replace(0, chars->Count(), copy.empty() ? nullptr : &source), 0);
    fRunOf.assign(text.size(), 0);
    for (size_t i = 0; i < runs.size() && i < text.size(); ++i)
      fRunOf[i] = runs[i] - '0';
    TXRunRange* ranges = fText.GetRuns();
    ranges->FreeData(0);
    const long length = static_cast<long>(text.size());
    for (long i = 0; i < length;) {
      long j = i;
      while (j < length && fRunOf[j] == fRunOf[i])
        ++j;
      ranges->InsertObjectRange(-1, j, fRuns[fRunOf[i]], 1);
      i = j;
    }
    fRulers.FreeData(0);
    if (length > 0) fRulers.InsertObjectRange(-1, length, fRuler, 1);
    fRulers.NukePendingRuler();
    fLine.Invalidate();
  }
  void Justify(unsigned char just) { fRuler->SetAttributeValue(kTXJustAttr, &just); }
  void Margins(long indent, long left, long right) {
    fRuler->SetAttributeValue(kTXIndentAttr, &indent);
    fRuler->SetAttributeValue(kTXLeftMarginAttr, &left);
    fRuler->SetAttributeValue(kTXRightMarginAttr, &right);
  }
  void Tab(int position, char kind, unsigned char character = 0) {
    TXTabsArray tabs;
    if (fRuler->Tabs() != nullptr)
      for (long i = 0; i < fRuler->Tabs()->Count(); ++i)
        tabs.InsertTab(fRuler->Tabs()->GetIndTab(i));
    TXTab tab;
    tab.Set(position, kind, character);
    tabs.InsertTab(tab);
    fRuler->SetTabs(&tabs);
  }
  void Layout(long start, long length, long width) {
    fLine.Invalidate();
    fLine.DoLineLayout(start, length, width);
  }
  // Each piece as "offset+length" (ordinary) or "offset:char" (control), with its width and extra width
  // in whole pixels.
  std::string Pieces() const {
    std::string text;
    for (long i = 0; i < fLine.PieceCount(); ++i) {
      TXLineRunInfo piece = fLine.Piece(i);
      text += std::to_string(piece.offset) +
              (piece.ctrlChar ? ":" + std::to_string(piece.ctrlChar) : "+" + std::to_string(piece.length));
      text += " w" + std::to_string(piece.width >> 16);
      if (piece.extraWidth != 0) text += " e" + std::to_string(piece.extraWidth >> 16);
      text += i + 1 < fLine.PieceCount() ? ", " : "";
    }
    return text;
  }

  TXStyledText fText;
  TXRulerRange fRulers;
  TXLine fLine;
  std::vector<TFixedRun*> fRuns;
  TXAdvancedRuler* fRuler;
  std::vector<int> fRunOf;
};

struct TLayoutCase {
  const char* name;
  std::u16string text;
  std::string runs;
  unsigned char just;
  long start;
  long lineLength;  // -1: the rest of the text
  int leftTab;      // a left tab stop there (0: none)
  long width;
  long indent, left, right;
  long leftEdge;  // whole pixels
  long visible;
  std::string pieces;
  long endOffset;  // CharacterToPixel of this offset ...
  long endX;       // ... is this
};

TEST(TXLine, LayoutCasesOfJustificationsControlCharactersAndMargins) {
  const TLayoutCase cases[] = {
      {"left line with a return keeps its pieces", u"ab cd\r", "", 1, 0, -1, 0, 100, 0, 0, 0, 0, 6,
       "0+5 w30, 5:13 w0", 6, 30},
      {"right line ends its last visible character at the edge", u"ab cd  \r", "", 2, 0, -1, 0, 100, 0, 0, 0,
       70, 5, "0+5 w30", 5, 100},
      {"right line puts offsets past the blanks at the edge", u"ab cd  \r", "", 2, 0, -1, 0, 100, 0, 0, 0, 70,
       5, "0+5 w30", 8, 100},
      {"right line within margins", u"abc", "", 2, 0, -1, 0, 100, 10, 10, 20, 62, 3, "0+3 w18", 3, 80},
      {"centred line counts its trailing blanks", u"ab  ", "", 4, 0, -1, 0, 100, 0, 0, 0, 38, 4, "0+4 w24", 4,
       62},
      {"full line stretches its blanks by weight", u"ab cd ef gh", "000111111", 8, 0, 9, 0, 100, 0, 0, 0, 0,
       8, "0+3 w18 e26, 3+5 w30 e26", 8, 100},
      {"one piece takes all the extra width", u"abcd efgh", "", 8, 0, 5, 0, 100, 0, 0, 0, 0, 4, "0+4 w24 e76",
       4, 100},
      {"full paragraph's last line stays flush left", u"ab cd\rx", "", 8, 0, 6, 0, 100, 0, 0, 0, 0, 6,
       "0+5 w30, 5:13 w0", 5, 30},
      {"full line at the text's end stays flush left", u"ab cd", "", 8, 0, -1, 0, 100, 0, 0, 0, 0, 5,
       "0+5 w30", 5, 30},
      {"justification 16 stretches the last line", u"ab cd", "", 16, 0, -1, 0, 100, 0, 0, 0, 0, 5,
       "0+5 w30 e70", 5, 100},
      {"justification 16 leaves a blank line flush left", u"   ", "", 16, 0, -1, 0, 100, 0, 0, 0, 0, 3,
       "0+3 w18", 3, 18},
      {"only the text after the last tab is stretched", u"a b\tc d e fg", "", 8, 0, 10, 30, 100, 0, 0, 0, 0,
       9, "0+3 w18, 3:9 w12, 4+5 w30 e40", 9, 100},
      {"a paragraph's first line starts at the indent", u"abc", "", 1, 0, -1, 0, 100, 15, 5, 0, 15, 3,
       "0+3 w18", 3, 33},
      {"a following line starts at the left margin", u"abc def", "", 1, 4, -1, 0, 100, 15, 5, 0, 5, 3,
       "0+3 w18", 7, 23},
      {"run boundaries and control characters cut pieces",
       u"ab\x01"
       u"cd",
       "00011", 1, 0, -1, 0, 100, 0, 0, 0, 0, 5, "0+2 w12, 2:1 w0, 3+2 w12", 5, 24},
      {"an indivisible run is one piece", u"aXb", "020", 1, 0, -1, 0, 100, 0, 0, 0, 0, 3,
       "0+1 w6, 1+1 w10, 2+1 w6", 2, 16},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLineDocument doc;
    doc.Set(c.text, c.runs);
    doc.Justify(c.just);
    doc.Margins(c.indent, c.left, c.right);
    if (c.leftTab != 0) doc.Tab(c.leftTab, kTXTabLeft);
    const long length = c.lineLength < 0 ? static_cast<long>(c.text.size()) - c.start : c.lineLength;
    doc.Layout(c.start, length, c.width);
    EXPECT_EQ(doc.fLine.LeftEdge() >> 16, c.leftEdge);
    EXPECT_EQ(doc.fLine.VisibleLength(), c.visible);
    EXPECT_EQ(doc.Pieces(), c.pieces);
    EXPECT_EQ(doc.fLine.CharacterToPixel(c.endOffset, 0), c.endX);
  }
}

TEST(TXLine, ALineOfMoreThan100PiecesIsNotStretched) {
  TLineDocument doc;
  std::u16string text;
  for (int i = 0; i < 51; ++i)
    text += u"a\x01";
  text += u"b c";
  doc.Set(text);
  doc.Justify(8);
  doc.Layout(0, 102, 1000);
  ASSERT_EQ(doc.fLine.PieceCount(), 102);
  for (long i = 0; i < doc.fLine.PieceCount(); ++i)
    EXPECT_EQ(doc.fLine.Piece(i).extraWidth, 0);
  // Every control character was found although one scan holds only 32 of them.
  EXPECT_EQ(doc.fLine.Piece(101).ctrlChar, 1);
}

// Texts that do not wrap have lines longer than a wrapping line's 128 characters, across chunks.
TEST(TXLine, ALineLongerThanAWrappingLineIsLaidOutWhole) {
  TLineDocument doc;
  std::u16string text;
  for (int i = 0; i < 300; ++i)
    text += static_cast<char16_t>(u'a' + i % 26);
  text += u"\r";
  doc.Set(text);
  doc.Layout(0, 301, 0);
  EXPECT_EQ(doc.Pieces(), "0+300 w1800, 300:13 w0");
  EXPECT_EQ(doc.fLine.CharacterToPixel(250, 0), 1500);
  TXOffsetRange hit;
  doc.fLine.PixelToCharacter(1500 << 16, &hit);
  EXPECT_EQ(hit.start.offset, 250);
}

struct TTabCase {
  const char* name;
  std::u16string text;
  signed char kind;
  unsigned char character;
  long offset;  // the character whose left edge ...
  long x;       // ... stands here
};

TEST(TXLine, TabsOfEachKindPlaceTheTextAfterThemAtTheirStop) {
  const TTabCase cases[] = {
      {"left tab: the text starts at the stop", u"a\tbcd", kTXTabLeft, 0, 2, 60},
      {"right tab: the text ends at the stop", u"a\tbcd", kTXTabRight, 0, 5, 60},
      {"centre tab: the text is centred on the stop", u"a\tbcd", kTXTabCenter, 0, 2, 51},
      {"aligned tab: the align character starts at the stop", u"a\t12.5", kTXTabAligned, '.', 4, 60},
      {"aligned tab without its character ends the text at the stop", u"a\t125", kTXTabAligned, '.', 5, 60},
      {"a pending tab is settled by the next tab", u"a\tbc\td", kTXTabRight, 0, 4, 60},
  };
  for (const TTabCase& c : cases) {
    SCOPED_TRACE(c.name);
    TLineDocument doc;
    doc.Set(c.text);
    doc.Tab(60, c.kind, c.character);
    doc.Layout(0, static_cast<long>(c.text.size()), 200);
    EXPECT_EQ(doc.fLine.CharacterToPixel(c.offset, 0), c.x) << doc.Pieces();
  }
}

// The stop lies beyond the width between the margins but within the frame: the formatter places the
// text there, and so must the layout.
TEST(TXLine, ATabStopWithinTheLeftBlanksAndTheWidthIsFoundAsTheFormatterFindsIt) {
  TLineDocument doc;
  doc.Set(u"a\tbc");
  doc.Margins(20, 20, 0);
  doc.Tab(90, kTXTabRight);
  doc.Layout(0, 4, 100);
  EXPECT_EQ(doc.fLine.CharacterToPixel(4, 0), 90) << doc.Pieces();
}

TEST(TXLine, PixelToCharacterFindsTheCharacterAndAReturnRightOfTheLine) {
  TLineDocument doc;
  doc.Set(u"ab\tc\rxy", "0000011");
  doc.Layout(0, 5, 100);
  TXOffsetRange range;
  // 'b' spans 6..12: its left half gives offset 1, its right half 2.
  EXPECT_EQ(doc.fLine.PixelToCharacter(8 << 16, &range), doc.fRuns[0]);
  EXPECT_EQ(range.start.offset, 1);
  doc.fLine.PixelToCharacter(11 << 16, &range);
  EXPECT_EQ(range.start.offset, 2);
  // Left of the line: its start.
  doc.fLine.PixelToCharacter(-5 << 16, &range);
  EXPECT_EQ(range.start.offset, 0);
  // Far right of the line: the return, empty.
  doc.fLine.PixelToCharacter(95 << 16, &range);
  EXPECT_EQ(range.start.offset, 4);
  EXPECT_EQ(range.end.offset, 4);
  // The second line, its own start.
  doc.Layout(5, 2, 100);
  doc.fLine.PixelToCharacter(7 << 16, &range);
  EXPECT_EQ(range.start.offset, 6);
}

TEST(TXLine, AnIndivisibleRunIsHitWholeOrAtItsEdges) {
  TLineDocument doc;
  doc.Set(u"aXb", "020");
  doc.Layout(0, 3, 100);
  TXOffsetRange range;
  EXPECT_EQ(doc.fLine.PixelToCharacter(11 << 16, &range), doc.fRuns[2]);
  EXPECT_EQ(range.start.offset, 1);
  EXPECT_EQ(range.end.offset, 2);
  EXPECT_EQ(doc.fLine.CharacterToPixel(2, 0), 16);
  EXPECT_EQ(doc.fLine.CharacterToPixel(2, 1), 16);
}

TEST(TXLine, TheCaretIsOnePixelWideWithinTheFormatWidth) {
  TLineDocument doc;
  doc.Set(u"abcdefghijklmnop");
  doc.Layout(0, 16, 96);
  TXLineHilite hilite;
  doc.fLine.GetLineHilite(TXOffsetRange(16, 16, 1, 1), &hilite, 0);
  EXPECT_EQ(hilite.start, 95 << 16);
  EXPECT_EQ(hilite.width, 0x10000);
  doc.fLine.GetLineHilite(TXOffsetRange(2, 2, 0, 0), &hilite, 0);
  EXPECT_EQ(hilite.start, 12 << 16);
  EXPECT_EQ(hilite.width, 0x10000);
}

TEST(TXLine, HilitesCoverTheirPiecesAndReachTheFrameEdgesWhenAsked) {
  TLineDocument doc;
  doc.Set(u"ab cd\rxy", "00011100");
  doc.Margins(10, 10, 0);
  doc.Layout(0, 6, 100);
  TXLineHilite hilite;
  // Across the run boundary: 'b' to 'c'.
  doc.fLine.GetLineHilite(TXOffsetRange(1, 4, 0, 0), &hilite, 0);
  EXPECT_EQ(hilite.start, 16 << 16);
  EXPECT_EQ(hilite.width, 18 << 16);
  // The whole line, and on to the next: to the frame's edges when asked.
  doc.fLine.GetLineHilite(TXOffsetRange(0, 7, 0, 0), &hilite, 1);
  EXPECT_EQ(hilite.start, 0);
  EXPECT_EQ(hilite.width, 100 << 16);
  doc.fLine.GetLineHilite(TXOffsetRange(0, 7, 0, 0), &hilite, 0);
  EXPECT_EQ(hilite.start, 10 << 16);
  EXPECT_EQ(hilite.width, 30 << 16);
  // Reversed ranges are put in order.
  doc.fLine.GetLineHilite(TXOffsetRange(4, 1, 0, 0), &hilite, 0);
  EXPECT_EQ(hilite.start, 16 << 16);
  EXPECT_EQ(hilite.width, 18 << 16);
}

TEST(TXLine, ALineWithoutVisibleCharactersAnswersAtItsEdge) {
  TLineDocument doc;
  doc.Set(u"  \rab");
  doc.Justify(kTXJustRight);
  doc.Layout(0, 3, 100);
  EXPECT_TRUE(doc.fLine.IsEmpty());
  EXPECT_EQ(doc.fLine.PieceCount(), 0);
  EXPECT_EQ(doc.fLine.CharacterToPixel(1, 0), 100);
  TXOffsetRange range;
  EXPECT_EQ(doc.fLine.PixelToCharacter(3 << 16, &range), nullptr);
  EXPECT_EQ(range.start.offset, 0);
  EXPECT_EQ(range.end.offset, 0);
}

TEST(TXLine, TheLayoutIsCachedByLineStartUntilInvalidated) {
  TLineDocument doc;
  doc.Set(u"abc def");
  doc.fLine.Invalidate();
  doc.fLine.DoLineLayout(0, 3, 100);
  EXPECT_EQ(doc.fLine.LineLength(), 3);
  doc.fLine.DoLineLayout(0, 7, 100);
  EXPECT_EQ(doc.fLine.LineLength(), 3);
  doc.fLine.Invalidate();
  doc.fLine.DoLineLayout(0, 7, 100);
  EXPECT_EQ(doc.fLine.LineLength(), 7);
}

class TXLineDrawTest : public PortObjectTest {};

TEST_F(TXLineDrawTest, PiecesAreDrawnAtTheirPlacesAndControlCharactersAndEmptyLinesNotAtAll) {
  TLineDocument doc;
  doc.Set(u"ab\tc d\rx", "00111111");
  doc.Justify(kTXJustFull);
  doc.Margins(4, 4, 0);
  doc.Layout(0, 7, 100);
  Rect lineRect{20, 10, 32, 110};
  doc.fLine.Draw(lineRect, 9);
  // A paragraph's last line stays flush left: nothing stretched.
  ASSERT_EQ(doc.fRuns[0]->fDraws.size(), 1u);
  ASSERT_EQ(doc.fRuns[1]->fDraws.size(), 1u);
  EXPECT_EQ(doc.fRuns[0]->fDraws[0].penH, 14);
  EXPECT_EQ(doc.fRuns[0]->fDraws[0].penV, 29);
  EXPECT_EQ(doc.fRuns[0]->fDraws[0].x, 14 << 16);
  EXPECT_EQ(doc.fRuns[0]->fDraws[0].length, 2);
  // The tab from 4 + 12 reaches the default stop.
  long stop = TXNextDefaultTabStop(16L << 16);
  EXPECT_EQ(doc.fRuns[1]->fDraws[0].penH, 10 + stop);
  EXPECT_EQ(doc.fRuns[1]->fDraws[0].length, 3);

  doc.Set(u"  \r", "");
  doc.Justify(kTXJustRight);
  doc.Layout(0, 3, 100);
  doc.fLine.Draw(lineRect, 9);
  EXPECT_EQ(doc.fRuns[0]->fDraws.size(), 1u);
}

// Random paragraphs with tabs of every kind, margins and runs of two widths, broken by the formatter
// at random widths and laid out line by line: the pieces cover each line in order, carets never move
// left, a click on a character's edge finds it, and a line ends within its width as it was broken.
TEST(TXLine, RandomDocumentsLaidOutLineByLineFitTheirBreaks) {
  std::mt19937 random(172121);
  const std::u16string alphabet = u"abcdefg   .\t\t\r";
  for (int round = 0; round < 300; ++round) {
    TLineDocument doc;
    std::u16string text;
    std::string runs;
    long length = std::uniform_int_distribution<long>(0, 300)(random);
    for (long i = 0; i < length; ++i) {
      text += alphabet[random() % alphabet.size()];
      runs += random() % 5 == 0 ? '3' : '0';
    }
    doc.Set(text, runs);
    long width = std::uniform_int_distribution<long>(60, 240)(random);
    doc.Margins(static_cast<long>(random() % 12), static_cast<long>(random() % 12),
                static_cast<long>(random() % 12));
    const signed char kinds[] = {kTXTabLeft, kTXTabRight, kTXTabCenter, kTXTabAligned};
    for (int t = 0; t < 3; ++t)
      doc.Tab(static_cast<int>(20 + random() % (width - 20)), kinds[random() % 4], '.');

    TXMonoFrame frame;
    frame.SetTextBoundsSize({0, width}, nullptr, 0);
    TXFormatter formatter(1);
    formatter.SetHandlers(&doc.fText, &frame, &doc.fRulers, 1);
    ASSERT_EQ(formatter.Format(0, -1, nullptr, nullptr), 0);
    for (long line = 0; line <= formatter.GetLastLineIndex(); ++line) {
      TXOffsetRange bounds;
      formatter.GetLineRange(line, &bounds);
      const long start = bounds.start.offset;
      const long end = bounds.end.offset;
      SCOPED_TRACE("round " + std::to_string(round) + " line " + std::to_string(line));
      doc.Layout(start, end - start, width);
      long covered = 0;
      for (long i = 0; i < doc.fLine.PieceCount(); ++i) {
        TXLineRunInfo piece = doc.fLine.Piece(i);
        ASSERT_EQ(piece.offset, covered);
        ASSERT_GE(piece.length, 1);
        covered += piece.length;
      }
      ASSERT_EQ(covered, end - start);
      long previous = doc.fLine.CharacterToPixel(start, 0);
      for (long o = start + 1; o <= end; ++o) {
        long x = doc.fLine.CharacterToPixel(o, 0);
        ASSERT_GE(x, previous);
        previous = x;
      }
      // Trailing blanks and a return may hang over the edge; the rest of the line fits its width as
      // it was broken.
      long visibleEnd = end;
      while (visibleEnd > start && (text[visibleEnd - 1] == u' ' || text[visibleEnd - 1] == u'\r'))
        --visibleEnd;
      // A click on a character's left edge finds it again.
      for (long o = start; o < visibleEnd; ++o) {
        if (text[o] < 32) continue;
        TXOffsetRange hit;
        doc.fLine.PixelToCharacter(static_cast<int>(doc.fLine.CharacterToPixel(o, 0) << 16), &hit);
        ASSERT_EQ(hit.start.offset, o) << doc.Pieces();
      }
      if (visibleEnd - start > 1) {
        ASSERT_LE(doc.fLine.CharacterToPixel(visibleEnd, 1), width) << doc.Pieces();
      }
    }
  }
}

}  // namespace tx_line_test
