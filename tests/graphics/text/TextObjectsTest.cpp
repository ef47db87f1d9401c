// Text objects with the test strike font: the fields and flags, the operations of the standard text
// procedure and the choice of procedure, the one-shot layout of plain and rich text, whole-pixel
// measuring and the truncation with an ellipsis.
#include "graphics/text/TextObjects.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/text/TextOnce.h"
#include "objects/ObjectErrors.h"
#include "tests/graphics/text/TextTestSupport.h"
#include "tests/objects/RichStringTestSupport.h"

namespace text_objects_test {
namespace {

constexpr Fixed kOne = kFixedOne;
constexpr long kPoints = 16;

class TextObjectsTest : public StrikeSpecTest {
 protected:
  void SetUp() override {
    StrikeSpecTest::SetUp();
    fStyle = std::make_unique<StyleRecord>();
    RefVar family(MakeFamily("strike-normal.sfnt"));
    MakeSimpleStyle(fStyle.get(), family, kPoints << 16, 0);
    fStyles[0] = fStyle.get();
    FontEngineInfo info;
    EXPECT_EQ(OpenFont(&fPort.portBits, fStyle.get(), kOne, kOne, &info), kFontOpenAsIs);
    info.getGlyphInfo('a', 0, &info);
    fAdvance = info.advance;
    fAscent = info.ascent;
    fDescent = info.descent;
    fLeading = info.leading;
    CloseFont(&info);
  }
  void TearDown() override {
    fStyle.reset();
    StrikeSpecTest::TearDown();
  }

  long New(const std::vector<UniChar>& text, TextOptions* options, FPoint origin = {0, 0}) {
    return NewText(text.data(), static_cast<long>(text.size()), fStyles, nullptr, &origin, options);
  }

  std::unique_ptr<StyleRecord> fStyle;
  StyleRecord* fStyles[1] = {nullptr};
  Fixed fAdvance = 0;  // the monospaced strike's advance
  long fAscent = 0;
  long fDescent = 0;
  long fLeading = 0;
};

TEST_F(TextObjectsTest, NewTextSetsTheFieldsAndTheHandleBit) {
  const auto text = Text("abc");
  TextOptions options{};
  const long h = New(text, &options, FPoint{3 * kOne, 4 * kOne});
  ASSERT_NE(h, 0);
  const TextObject* object = TextOf(h);
  EXPECT_EQ(object->flags, kTextIsHandle);
  EXPECT_EQ(object->length, 3);
  const void* chars = nullptr;
  EXPECT_EQ(GetTextObjField(h, kTextChars, &chars), 1);
  EXPECT_EQ(chars, text.data());
  FPoint origin{};
  GetTextObjField(h, kTextOrigin, &origin);
  EXPECT_EQ(origin.x, 3 * kOne);
  EXPECT_EQ(origin.y, 4 * kOne);
  TextOptions* got = nullptr;
  GetTextObjField(h, kTextOptions, &got);
  EXPECT_EQ(got, &options);
  // Unknown selectors store nothing; setting one only invalidates.
  long untouched = 77;
  EXPECT_EQ(GetTextObjField(h, 9, &untouched), 0);
  EXPECT_EQ(untouched, 77);
  EXPECT_EQ(SetTextObjField(h, -1, 0), 1);
  EXPECT_EQ(SetTextObjField(h, kTextBoundsInfo, 0), 0);
  EXPECT_EQ(SetTextObjField(h, kTextJustifyInfo, 0), 0);
  EXPECT_EQ(SetTextObjField(h, kTextCondense, 0), 0);
  EXPECT_TRUE(TextOf(h)->flags & kTextCondenseFlag);
  DisposeText(h);
  DisposeText(0);
}

TEST_F(TextObjectsTest, LayoutLowersTheLengthToWhatFits) {
  const auto text = Text("abcdef");
  // Exactly four characters wide fits four; one Fixed unit less fits three.
  for (auto [width, fit] : {std::pair{4 * fAdvance, 4L}, {4 * fAdvance - 1, 3L}, {0, 6L}}) {
    TextOptions options{0, 0, width, 0, 1, 0, nullptr};
    const long h = New(text, &options);
    long count = -1;
    GetTextObjField(h, kTextLength, &count);
    EXPECT_EQ(count, fit) << width;
    EXPECT_EQ(TextOf(h)->length, fit);
    EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, static_cast<uint32_t>(kTextLevelMeasure));
    DisposeText(h);
  }
}

TEST_F(TextObjectsTest, SettingTheLengthInvalidatesOrAppends) {
  const auto text = Text("abcdef");
  TextOptions options{};
  const long h = New(text, &options);
  long three = 3;
  long five = 5;
  long count;
  // At level 0 a longer length changes nothing else.
  SetTextObjField(h, kTextLength, reinterpret_cast<intptr_t>(&five));
  EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, 0u);
  GetTextObjField(h, kTextLength, &count);
  SetTextObjField(h, kTextLength, reinterpret_cast<intptr_t>(&three));
  EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, 0u);
  GetTextObjField(h, kTextLength, &count);
  SetTextObjField(h, kTextLength, reinterpret_cast<intptr_t>(&five));
  EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, static_cast<uint32_t>(kTextLevelAppended));
  EXPECT_EQ(TextOf(h)->appendedLength, 5);
  // A justified line is laid out afresh instead.
  options.justification = kOne;
  GetTextObjField(h, kTextLength, &count);
  long six = 6;
  SetTextObjField(h, kTextLength, reinterpret_cast<intptr_t>(&six));
  EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, 0u);
  DisposeText(h);
}

TEST_F(TextObjectsTest, BoundsOfALine) {
  const auto text = Text("abcd");
  TextOptions options{0, kOne, 10 * fAdvance, 0, 1, 0, nullptr};
  const long h = New(text, &options, FPoint{5 * kOne, 20 * kOne});
  TextBoundsInfo bounds{};
  GetTextObjField(h, kTextBoundsInfo, &bounds);
  EXPECT_EQ(bounds.left, 5 * kOne + 6 * fAdvance);  // flush right
  EXPECT_EQ(bounds.width, 4 * fAdvance);
  EXPECT_EQ(bounds.right, bounds.left + 4 * fAdvance);
  EXPECT_EQ(bounds.top, (20 - fAscent) * kOne);
  EXPECT_EQ(bounds.bottom, (20 + fDescent) * kOne);
  EXPECT_EQ(bounds.leading, fLeading * kOne);
  EXPECT_EQ(bounds.advanceV, 0);
  EXPECT_EQ(options.measuredWidth, static_cast<uint32_t>(4 * fAdvance));
  Fixed justify[3] = {-1, -1, -1};
  GetTextObjField(h, kTextJustifyInfo, justify);
  EXPECT_EQ(justify[0], 6 * fAdvance);
  EXPECT_EQ(justify[1], 0);
  DisposeText(h);
}

TEST(BoundsBlockToInfo, TwoAllOnesWordsMeanNoBounds) {
  const FPoint origin{10 * kOne, 20 * kOne};
  TextBoundsInfo info{1, 1, 1, 1, 1, 1, 1};
  const Fixed none[kTextBoundsWords] = {5, -1, -1, 7, 8, 9};
  BoundsBlockToInfo(none, &origin, &info);
  EXPECT_EQ(info.left | info.top | info.right | info.bottom | info.leading | info.width | info.advanceV, 0);
  const Fixed some[kTextBoundsWords] = {kOne, 4 * kOne, -1, 3 * kOne, 2 * kOne, kOne};
  BoundsBlockToInfo(some, &origin, &info);
  EXPECT_EQ(info.left, 11 * kOne);
  EXPECT_EQ(info.top, 17 * kOne);
  EXPECT_EQ(info.right, 15 * kOne);
  EXPECT_EQ(info.bottom, 20 * kOne - 1 + 2 * kOne);
  EXPECT_EQ(info.width, 4 * kOne);
}

TEST_F(TextObjectsTest, PointToCharCountsAMidpointAsPast) {
  const auto text = Text("abcd");
  const long h = New(text, nullptr, FPoint{10 * kOne, 0});
  const Fixed half = fAdvance >> 1;
  struct Case {
    Fixed x;
    long offset;
  } cases[] = {
      {0, 0},                             // left of the line
      {10 * kOne + half - 1, 0},          // before the first midpoint
      {10 * kOne + half, 1},              // on it: past
      {10 * kOne + fAdvance + half, 2},   // on the second midpoint
      {10 * kOne + 4 * fAdvance, 4},      // the line's end
      {10 * kOne + 4 * fAdvance + 1, 4},  // beyond the line: the length
  };
  for (const Case& c : cases) {
    FPoint point{c.x, 0};
    EXPECT_EQ(PointToChar(h, &point), c.offset) << c.x;
  }
  FPoint point{};
  EXPECT_EQ(CharToPoint(h, 3, &point), 3 * fAdvance);
  EXPECT_EQ(point.x, 10 * kOne + 3 * fAdvance);
  EXPECT_EQ(TextOf(h)->flags & kTextLevelMask, static_cast<uint32_t>(kTextLevelPositions));
  EXPECT_EQ(TextArrowOffset(h, 0, false), 0);
  EXPECT_EQ(TextArrowOffset(h, 2, false), 1);
  EXPECT_EQ(TextArrowOffset(h, 2, true), 3);
  EXPECT_EQ(TextArrowOffset(h, 4, true), 4);
  DisposeText(h);
}

// A size the strikes lack is drawn from another strike, scaled: a fully justified line of it ends at
// the width, and every character is hit where the advance puts it, justified or not.
TEST_F(TextObjectsTest, AScaledStrikeIsJustifiedToTheWidthAndHitWhereItIsDrawn) {
  StyleRecord scaled = *fStyle;
  RefVar family(MakeFamily("strike-normal.sfnt"));
  MakeSimpleStyle(&scaled, family, 21 << 16, 0);
  FontEngineInfo info;
  ASSERT_EQ(OpenFont(&fPort.portBits, &scaled, kOne, kOne, &info), kFontOpenScaled);
  ASSERT_NE(info.xScale, kOne);
  CloseFont(&info);
  StyleRecord* styles[1] = {&scaled};
  const auto text = Text("ab cd efg h");
  const long n = static_cast<long>(text.size());
  const Fixed width = 220 * kOne;
  for (Fixed justification : {Fixed{0}, kOne}) {
    SCOPED_TRACE(justification);
    TextOptions options{justification, 0, width, 0, 1, 0, nullptr};
    FPoint origin{5 * kOne, 0};
    const long h = NewText(text.data(), n, styles, nullptr, &origin, &options);
    FPoint point{};
    const Fixed end = CharToPoint(h, n, &point);
    if (justification == kOne) {
      EXPECT_NEAR(end, width, n);
    } else {
      EXPECT_LT(end, width);
    }
    for (long i = 0; i < n; ++i) {
      FPoint left{};
      FPoint right{};
      CharToPoint(h, i, &left);
      CharToPoint(h, i + 1, &right);
      FPoint inside{left.x + 2, 0};
      EXPECT_EQ(PointToChar(h, &inside), i) << i;
      FPoint beyondMiddle{right.x - 2, 0};
      EXPECT_EQ(PointToChar(h, &beyondMiddle), i + 1) << i;
    }
    DisposeText(h);
  }
}

// A port procedure that counts what reaches it and answers 99.
long gPortProcCalls = 0;
long CountingTextProc(long, Fixed, Fixed) {
  ++gPortProcCalls;
  return 99;
}

TEST_F(TextObjectsTest, MeasuringOnAPostScriptPortGoesToStdText) {
  const auto text = Text("ab");
  const long h = New(text, nullptr);
  GfxProcs procs{};
  procs.textProc = CountingTextProc;
  fPort.grafProcs = &procs;
  gPortProcCalls = 0;
  FPoint point{};
  EXPECT_EQ(CharToPoint(h, 1, &point), 99);
  EXPECT_EQ(gPortProcCalls, 1);
  fPort.portBits.pixMapFlags = (fPort.portBits.pixMapFlags & ~kPixMapDeviceMask) | 0x200;
  EXPECT_EQ(CharToPoint(h, 1, &point), fAdvance);
  EXPECT_EQ(gPortProcCalls, 1);
  DrawTextObj(h);
  EXPECT_EQ(gPortProcCalls, 2);
  fPort.grafProcs = nullptr;
  DisposeText(h);
}

TEST_F(TextObjectsTest, UnknownOperationsTouchNothing) {
  const auto text = Text("ab");
  const long h = New(text, nullptr);
  long block[4] = {5, 6, 7, 8};
  for (long op : {3L, 5L, 64L, 255L}) {
    TextOf(h)->flags = (TextOf(h)->flags & ~kTextOperationMask) | static_cast<uint32_t>(op << 8);
    TextOf(h)->opParams = block;
    EXPECT_EQ(CallDrawText(h, kOne, kOne), 0);
    EXPECT_EQ(block[0], 5);
    EXPECT_EQ(block[3], 8);
  }
  DisposeText(h);
}

TEST_F(TextObjectsTest, AStackObjectIsOnlyInvalidated) {
  const auto text = Text("ab");
  TextObject record{};
  record.chars = text.data();
  record.length = 2;
  record.styles = fStyles;
  record.flags = kTextLevelMeasure;
  TextObject* pointer = &record;
  DisposeText(reinterpret_cast<long>(&pointer));
  EXPECT_EQ(record.flags & kTextLevelMask, 0u);
}

// One-shot layout: the fit at the width, kinds 9 and 10, justification shares and flush.
struct OnceCase {
  const char* text;
  long widthInAdvances;  // the options' width in advances, plus extra Fixed units
  Fixed extra;
  Fixed justification;
  Fixed flush;
  uint32_t kind;
  long fit;
  long leftInAdvances;  // the bounds' left edge, in advances of the origin
  long widthAdvances;   // the bounds' width
};

TEST_F(TextObjectsTest, OneShotLayoutCases) {
  const OnceCase cases[] = {
      {"abcdef", 4, 0, 0, 0, 0, 4, 0, 4},                       // fits at exactly the width
      {"abcdef", 4, -1, 0, 0, 0, 3, 0, 3},                      // one Fixed unit less
      {"abcdef", 4, 0, 0, 0, kOnceNoTruncate, 4, 0, 4},         // truncated unless also condensed
      {"abcdef", 4, 0, 0, kOne, kOnceWithoutOptions, 6, 0, 6},  // as without options: no flush
      {"abc", 10, 0, 0, kOne / 2, 0, 3, 0, 3},                  // centred: 3.5 advances, below
      {"abc", 10, 0, 0, kOne, 0, 3, 7, 3},                      // flush right
      {"ab cd", 10, 0, kOne, 0, 0, 5, 0, 10},                   // fully justified: the line fills the width
      {"abc", 0, 0, kOne, kOne, 0, 3, 0, 3},                    // no width: no justification, no flush
  };
  for (const OnceCase& c : cases) {
    const auto text = Text(c.text);
    const Fixed width = static_cast<Fixed>(c.widthInAdvances * fAdvance + c.extra);
    TextOptions options{c.justification, c.flush, width, 0, 1, c.kind, nullptr};
    const FPoint origin{0, 0};
    TextBoundsInfo bounds{};
    const long fit = MeasureTextOnce(text.data(), static_cast<long>(text.size()), fStyles, nullptr, &origin,
                                     &options, &bounds);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fit, c.fit);
    if (c.flush == kOne / 2) {
      EXPECT_EQ(bounds.left, (c.widthInAdvances - 3) * fAdvance / 2);
    } else {
      EXPECT_EQ(bounds.left, c.leftInAdvances * fAdvance);
    }
    EXPECT_NEAR(bounds.width, c.widthAdvances * fAdvance, 8);
  }
}

TEST_F(TextObjectsTest, MeasureOnceRoundsToPixels) {
  const auto text = Text("abc");
  EXPECT_EQ(MeasureOnce(text.data(), 3, fStyle.get()), 3 * (fAdvance >> 16));
  EXPECT_EQ(MeasureOnce(text.data(), 0, fStyle.get()), 0);
  // A style whose font does not open measures 0.
  StyleRecord closed;
  closed.family = MAKEINT(4321);
  closed.size = kPoints << 16;
  EXPECT_EQ(MeasureOnce(text.data(), 3, &closed), 0);
}

class RichTextTest : public TextObjectsTest {
 protected:
  void SetUp() override {
    TextObjectsTest::SetUp();
    MakeStrikeSpec(kPoints);
  }
};

TEST_F(RichTextTest, PlainRichStringMeasuresAsPlainText) {
  RefVar string(MakeString("hello world"));
  TRichString view(string);
  const FPoint origin{0, 0};
  TextOptions options{0, 0, 0, 0, 1, 0, nullptr};
  TextBoundsInfo rich{};
  EXPECT_EQ(MeasureRichString(&view, 6, 5, fStyle.get(), &origin, &options, &rich), 5);
  const auto text = Text("world");
  TextBoundsInfo plain{};
  MeasureTextOnce(text.data(), 5, fStyles, nullptr, &origin, &options, &plain);
  EXPECT_EQ(rich.width, plain.width);
  EXPECT_EQ(rich.width, 5 * fAdvance);
}

// An ink-word font whose every glyph is 7 pixels wide; it records the families it was opened for.
std::vector<Ref> gInkFamilies;
long InkAdvance(long, long, FontEngineInfo* info) {
  info->advance = 7 << 16;
  return 0;
}
long SevenPixelInkOpen(PixelMap*, const StyleRecord*, const RefVar& family, Fixed, Fixed,
                       FontEngineInfo* info) {
  gInkFamilies.push_back(family.Get());
  info->xScale = info->yScale = kOne;
  info->getGlyphInfo = InkAdvance;
  return kFontOpenAsIs;
}

TEST_F(RichTextTest, InkWordsAreRunsOfTheInkWordFont) {
  RefVar string(string_test::MakeRich(sort_test::U(u"ab\uF700cd"), {{1, 2, 3}}));
  TRichString view(string);
  const FPoint origin{0, 0};
  TextBoundsInfo bounds{};
  // Without the ink-word font an ink word measures nothing.
  EXPECT_EQ(MeasureRichString(&view, 0, 5, fStyle.get(), &origin, nullptr, &bounds), 5);
  EXPECT_EQ(bounds.width, 4 * fAdvance);
  gInkOpenFont = SevenPixelInkOpen;
  gInkFamilies.clear();
  MeasureRichString(&view, 0, 5, fStyle.get(), &origin, nullptr, &bounds);
  EXPECT_EQ(bounds.width, 4 * fAdvance + (7 << 16));
  ASSERT_FALSE(gInkFamilies.empty());
  EXPECT_TRUE(ISINT(gInkFamilies[0]));
  // A range without the ink word is plain text.
  gInkFamilies.clear();
  MeasureRichString(&view, 3, 2, fStyle.get(), &origin, nullptr, &bounds);
  EXPECT_EQ(bounds.width, 2 * fAdvance);
  EXPECT_TRUE(gInkFamilies.empty());
}

TEST_F(RichTextTest, StyledStrTruncateEndsInAnEllipsis) {
  RefVar fits(MakeString("abc"));
  EXPECT_EQ(StyledStrTruncate(fits, 3 * (fAdvance >> 16), Spec()), fits.Get());
  EXPECT_EQ(Length(fits), 8);
  RefVar longer(MakeString("abcdefgh"));
  const long width = 5 * (fAdvance >> 16);
  RefVar result(StyledStrTruncate(longer, width, Spec()));
  EXPECT_EQ(result.Get(), longer.Get());
  TRichString view(result);
  ASSERT_GE(view.TextCount(), 1);
  EXPECT_EQ(view.GetChar(view.TextCount() - 1), kEllipsisChar);
  const UniChar* chars = view.GrabPtr();
  EXPECT_LE(MeasureOnce(chars, view.TextCount(), fStyle.get()), width);
  view.ReleasePtr();
  // The strike has no ellipsis glyph of its own width: whatever it measures, the result fits.
  EXPECT_GE(view.TextCount(), 2);
}

TEST_F(RichTextTest, StyledStrTruncateRefusesAReadOnlyString) {
  RefVar string(MakeString("abcdefgh"));
  Object(string)->sizeAndFlags |= kObjReadOnly;
  CaughtError caught = CatchError([&] { StyledStrTruncate(string, 2 * (fAdvance >> 16), Spec()); });
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
  TRichString view(string);
  EXPECT_EQ(view.TextCount(), 8);
  EXPECT_EQ(view.GetChar(7), 'h');
  // A read-only string that fits is answered unchanged.
  EXPECT_EQ(StyledStrTruncate(string, 100 * (fAdvance >> 16), Spec()), string.Get());
}

}  // namespace

}  // namespace text_objects_test
