// The letter-shapes display's parts that need no screen: partner letters, fitting an image into a box,
// mapping points, and the natives of selection and weights over letter images and prototypes of the
// tests' own (letter a in groups 0 and 1). The drawing itself is seen by the letter-shapes case of
// the command-line program.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/GrafPorts.h"
#include "kernel/RealClock.h"
#include "recognition/dictionaries/natives/LetterShapes.h"
#include "recognition/framework/RecognitionManager.h"
#include "tests/recognition/dictionaries/natives/LetterImagesTestSupport.h"

namespace letter_shapes_test {
namespace {

using letter_images_test_support::ImageLetter;
using letter_images_test_support::ImageVariant;
using letter_images_test_support::LetterImageData;

TEST(LetterShapesPartners, CapitalsAndOpeningMarksHaveTheirPartners) {
  struct Case {
    long code;
    long language;
    long partner;
  } cases[] = {{'A', 1, 'a'}, {'Z', 1, 'z'}, {'a', 1, 0},   {'"', 1, '\''}, {'$', 1, 163},
               {'(', 1, ')'}, {',', 1, '.'}, {';', 1, ':'}, {128, 8, 138},  {129, 8, 140},
               {133, 8, 154}, {128, 1, 0},   {')', 1, 0},   {'7', 8, 0}};
  unsigned long saved = gEnabledLanguage;
  for (const Case& c : cases) {
    gEnabledLanguage = static_cast<unsigned long>(c.language);
    EXPECT_EQ(PairedChar(c.code), c.partner) << c.code << " " << c.language;
  }
  gEnabledLanguage = saved;
}

Rect R(long top, long left, long bottom, long right) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

bool Same(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(LetterShapesScreenRects, TheSourceFitsTheBoxKeepingItsProportions) {
  struct Case {
    Rect source;
    Rect box;
    long result;
    Rect fitted;
  } cases[] = {
      // A tall image is limited by the height: 100 wide and 255 high in a 31-pixel box.
      {R(0, 0, 255, 100), R(0, 0, 31, 31), 0, R(1, 10, 30, 21)},
      // A wide one by the width.
      {R(0, 0, 50, 200), R(0, 0, 31, 31), 0, R(12, 1, 19, 30)},
      // No size at all: a 2-by-2 square at the centre.
      {R(0, 40, 0, 40), R(10, 10, 41, 41), 0, R(24, 24, 26, 26)},
      // One unit wide (all points on one x): the margin rule for a width of 1, and never zero wide.
      {R(0, 40, 255, 41), R(0, 0, 31, 31), 0, R(1, 13, 30, 18)},
      {R(0, 0, 255, 100), R(0, 0, 2, 31), -1, R(0, 0, 0, 0)},
      {R(0, 10, 255, 5), R(0, 0, 31, 31), -1, R(0, 0, 0, 0)},
  };
  for (const Case& c : cases) {
    Rect out{};
    EXPECT_EQ(CalculateScreenRect(c.source, c.box, &out), c.result);
    if (c.result != 0) continue;
    EXPECT_TRUE(Same(out, c.fitted)) << out.top << " " << out.left << " " << out.bottom << " " << out.right;
  }
}

TEST(LetterShapesScreenRects, PointsMapLinearlyBetweenRectangles) {
  Point point{85, 50};
  ASSERT_EQ(ConvertToScreenCoord(&point, R(0, 0, 255, 100), R(10, 20, 41, 51)), 0);
  EXPECT_EQ(point.h, 20 + 31 * 50 / 100);
  EXPECT_EQ(point.v, 10 + 31 * 85 / 255);
  Point kept{3, 4};
  EXPECT_EQ(ConvertToScreenCoord(&kept, R(0, 0, 10, 10), R(5, 5, 5, 9)), -1);
  EXPECT_EQ(kept.h, 4);
  EXPECT_EQ(ConvertToScreenCoord(&kept, R(10, 0, 0, 10), R(0, 0, 9, 9)), -1);
  Point zero{1, 1};
  ASSERT_EQ(ConvertToScreenCoord(&zero, R(0, 0, 0, 0), R(0, 0, 10, 10)), 0);
  EXPECT_EQ(zero.h, 10);
}

class LetterShapesNatives : public letter_images_test_support::WordDomainFixture {
 protected:
  void SetUp() override {
    WordDomainFixture::SetUp();
    ImageVariant form{0, {{{10, 90}, {40, 170}}}};
    ImageVariant other{1, {{{20, 85}, {20, 170}}}};
    fImages = LetterImageData({ImageLetter{'a', {form, other}}, ImageLetter{'b', {form}}});
    SetLetterImagesForTesting(&fImages);
    fSelfHeld = std::make_unique<RefStruct>(AllocateFrame());
    SetFrameSlot(fSelf(), RefVar(Intern("origin")), RefVar(MAKECHAR('a')));
    fSaved = gLIHiliteIndex;
  }
  void TearDown() override {
    gLIHiliteIndex = fSaved;
    SetLetterImagesForTesting(nullptr);
    fSelfHeld.reset();
    WordDomainFixture::TearDown();
  }
  long Weight() { return RINT(FGetHiliteWeight(fSelf())); }

  const RefVar& fSelf() { return *fSelfHeld; }

  std::vector<uint8_t> fImages;
  std::unique_ptr<RefStruct> fSelfHeld;
  long fSaved = 0;
};

TEST_F(LetterShapesNatives, CountsIndexesAndCharacters) {
  EXPECT_EQ(FCountLetterShapes(fSelf()), MAKEINT(3));
  EXPECT_EQ(FGetLetterIndex(fSelf(), RefVar(MAKECHAR('b'))), MAKEINT(2));
  EXPECT_EQ(FGetLetterIndex(fSelf(), RefVar(MAKECHAR('z'))), MAKEINT(3));
  EXPECT_EQ(FGetIndexChar(fSelf(), RefVar(MAKEINT(1))), MAKECHAR('a'));
  EXPECT_EQ(FGetIndexChar(fSelf(), RefVar(MAKEINT(2))), MAKECHAR('b'));
  // At or past the total there is no letter.
  EXPECT_EQ(FGetIndexChar(fSelf(), RefVar(MAKEINT(3))), NILREF);
  EXPECT_EQ(FGetIndexChar(fSelf(), RefVar(MAKEINT(-1))), NILREF);
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(1)));
  EXPECT_EQ(FGetHiliteIndex(fSelf()), MAKEINT(1));
}

TEST_F(LetterShapesNatives, AWeightThatLeavesNoGroupOfFullWeightIsUndone) {
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(0)));
  EXPECT_EQ(Weight(), 0);
  EXPECT_EQ(FSetHiliteWeight(fSelf(), RefVar(MAKEINT(2))), TRUEREF);  // group 1 has weight 2 already
  EXPECT_EQ(Weight(), 0);
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(1)));
  EXPECT_EQ(Weight(), 2);
  EXPECT_EQ(FSetHiliteWeight(fSelf(), RefVar(MAKEINT(0))), NILREF);
  EXPECT_EQ(Weight(), 0);
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(0)));
  EXPECT_EQ(FSetHiliteWeight(fSelf(), RefVar(MAKEINT(1))), NILREF);
  EXPECT_EQ(Weight(), 1);
  LIRecord a = LIGetLetterInfo(LIImages(fImages), 'a');
  EXPECT_EQ(CountEnabledGroups(LIImages(fImages), a), 1);
}

TEST_F(LetterShapesNatives, AnIndexPastTheTitleLetterSelectsItsPartner) {
  SetFrameSlot(fSelf(), RefVar(Intern("origin")), RefVar(MAKECHAR('B')));
  std::vector<uint8_t> images = LetterImageData(
      {ImageLetter{'B', {ImageVariant{0, {{{1, 1}}}}}}, ImageLetter{'b', {ImageVariant{0, {{{1, 1}}}}}}});
  SetLetterImagesForTesting(&images);
  // B has no prototypes: its weight cannot be read; b's can.
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(0)));
  EXPECT_EQ(Weight(), kLetterWeightUnknown);
  FSetHiliteIndex(fSelf(), RefVar(MAKEINT(1)));
  EXPECT_EQ(Weight(), 1);
  SetLetterImagesForTesting(&fImages);
}

TEST_F(LetterShapesNatives, WithoutImagesThereIsNothingToShow) {
  std::vector<uint8_t> none;
  SetLetterImagesForTesting(&none);
  EXPECT_EQ(FCountLetterShapes(fSelf()), MAKEINT(0));
  EXPECT_EQ(FGetIndexChar(fSelf(), RefVar(MAKEINT(0))), NILREF);
  EXPECT_EQ(FDrawLetterShapes(fSelf()), NILREF);
  EXPECT_EQ(FGetLetterIndex(fSelf(), RefVar(MAKECHAR('a'))), MAKEINT(0));
  SetLetterImagesForTesting(&fImages);
}

// The waits of the drawing's animation, in ticks and in order, as the clock is asked for them.
std::vector<unsigned long> gWaits;
void RecordWait(unsigned long ticks) {
  gWaits.push_back(ticks);
}

// A stroke of n points spread over x (so that every variant has an x range), at the middle height.
std::vector<letter_images_test_support::SPoint8> StrokeOf(size_t n) {
  std::vector<letter_images_test_support::SPoint8> points;
  for (size_t i = 0; i < n; ++i)
    points.emplace_back(static_cast<uint8_t>(20 + (i * 3) % 200), static_cast<uint8_t>(100 + i % 50));
  return points;
}

// Drawing letter images into a port of the tests' own, the clock's waits recorded instead of made.
class LetterImageDrawing : public letter_images_test_support::WordDomainFixture {
 protected:
  void SetUp() override {
    // Start-up makes the standard patterns, which live as long as the process: before the heap
    // fixture counts what the test leaves allocated.
    InitGraf();
    WordDomainFixture::SetUp();
    OpenPort(&fPort);
    fSavedWait = gHostWaitHook;
    gHostWaitHook = RecordWait;
    gWaits.clear();
    // One variant with strokes of 1, 0, 2, 3, 41 and 81 points; one with a single stroke of no points.
    ImageVariant strokes{0, {StrokeOf(1), StrokeOf(0), StrokeOf(2), StrokeOf(3), StrokeOf(41), StrokeOf(81)}};
    ImageVariant empty{1, {StrokeOf(0)}};
    fImages = LetterImageData({ImageLetter{'a', {strokes, empty}}});
    fData = LIImages(fImages);
    fLetter = LIGetLetterInfo(fData, 'a');
  }
  void TearDown() override {
    gHostWaitHook = fSavedWait;
    gWaits.clear();
    ClosePort(&fPort);
    SetPort(nullptr);
    WordDomainFixture::TearDown();
  }
  // The waits expected of the first variant's strokes: before each stroke with points `before`
  // ticks, after its dot and each line t ticks (1 up to 40 points, else (points - 1) / 40; none for a
  // stroke of two points), and `after` ticks after each stroke of at least two points.
  static std::vector<unsigned long> Expected(unsigned long before, bool pointWaits, unsigned long after) {
    std::vector<unsigned long> waits;
    for (size_t points : {1, 0, 2, 3, 41, 81}) {
      if (points == 0) continue;
      if (before != 0) waits.push_back(before);
      if (pointWaits && points != 2) waits.insert(waits.end(), points, points <= 40 ? 1 : (points - 1) / 40);
      if (after != 0 && points >= 2) waits.push_back(after);
    }
    return waits;
  }

  GrafPort fPort;
  void (*fSavedWait)(unsigned long) = nullptr;
  std::vector<uint8_t> fImages;
  SLetterImages fData{};
  LIRecord fLetter = nullptr;
};

// A letter image drawn with delays waits the point delays along each stroke and the stroke delay
// after each stroke of two points or more; with no delays it never waits.
TEST_F(LetterImageDrawing, AnImageWaitsItsPointAndStrokeDelays) {
  ASSERT_NE(fLetter, nullptr);
  LIRecord variant = LIGetVariantInfo(fData, fLetter, 0);
  ASSERT_NE(variant, nullptr);
  struct Case {
    long strokeDelay;
    long pointDelay;
  } cases[] = {{0, 0}, {5, 0}, {0, 7}, {5, 7}, {12, 1}};
  for (const Case& c : cases) {
    gWaits.clear();
    EXPECT_EQ(DrawLetterImage(fData, variant, R(10, 10, 41, 41), 0, c.strokeDelay, c.pointDelay, false), 0);
    EXPECT_EQ(gWaits, Expected(0, c.pointDelay != 0, static_cast<unsigned long>(c.strokeDelay)))
        << c.strokeDelay << " " << c.pointDelay;
  }
}

// A variant whose strokes have no points is not drawn: -1, and no wait.
TEST_F(LetterImageDrawing, AnImageWithoutPointsAnswersMinusOneWithoutWaiting) {
  ASSERT_NE(fLetter, nullptr);
  LIRecord variant = LIGetVariantInfo(fData, fLetter, 1);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(DrawLetterImage(fData, variant, R(10, 10, 41, 41), 0, 5, 7, true), -1);
  EXPECT_TRUE(gWaits.empty());
}

// A group drawn with its selected variant animated waits the draw delay before each of that
// variant's strokes and the point waits along them, and nothing for the other variants; without a
// selected box nothing waits.
TEST_F(LetterImageDrawing, AGroupAnimatesOnlyItsSelectedVariant) {
  ASSERT_NE(fLetter, nullptr);
  // Both variants of the letter in one group, so that the group is two boxes long.
  fImages = LetterImageData({ImageLetter{
      'a',
      {ImageVariant{0, {StrokeOf(3)}},
       ImageVariant{0, {StrokeOf(1), StrokeOf(0), StrokeOf(2), StrokeOf(3), StrokeOf(41), StrokeOf(81)}}}}});
  fData = LIImages(fImages);
  fLetter = LIGetLetterInfo(fData, 'a');
  ASSERT_NE(fLetter, nullptr);
  EXPECT_EQ(DrawLetterGroup(fData, fLetter, 0, 1, R(10, 10, 41, 41), 0, 16, 3, true), 0);
  EXPECT_EQ(gWaits, Expected(16, true, 0));
  gWaits.clear();
  EXPECT_EQ(DrawLetterGroup(fData, fLetter, 0, -1, R(10, 10, 41, 41), 0, 16, 3, true), 0);
  EXPECT_TRUE(gWaits.empty());
}

}  // namespace
}  // namespace letter_shapes_test
