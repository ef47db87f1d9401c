// The letter-image accessors over data made in the tests: records, variants and groups, points and
// boxes, data cut short anywhere (every read stays inside it), and the variant-group weights through a
// temporary parameter block of the xrs-to-word domain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "recognition/dictionaries/natives/LetterImages.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"
#include "tests/recognition/dictionaries/natives/LetterImagesTestSupport.h"

namespace letter_images_test {
namespace {

using letter_images_test_support::ImageLetter;
using letter_images_test_support::ImageVariant;
using letter_images_test_support::LetterImageData;

// Data that the accessors read from a block of exactly its size, so that a read past it is caught.
struct SData {
  explicit SData(const std::vector<uint8_t>& bytes)
      : storage(new uint8_t[bytes.size()]), images{storage.get(), bytes.size()} {
    std::memcpy(storage.get(), bytes.data(), bytes.size());
  }
  std::unique_ptr<uint8_t[]> storage;
  SLetterImages images;
};

ImageVariant Dot(uint8_t group, uint8_t x) {
  return ImageVariant{group, {{{x, 100}}}};
}

std::vector<uint8_t> Sample() {
  return LetterImageData({ImageLetter{'a', {Dot(0, 1), Dot(0, 2), Dot(1, 3), Dot(2, 4), Dot(2, 5)}},
                          ImageLetter{'b', {Dot(0, 6), Dot(1, 7)}}, ImageLetter{'a', {Dot(5, 8)}}});
}

TEST(LetterImages, RecordsAreFoundInOrderAndTheFirstWins) {
  SData data(Sample());
  EXPECT_EQ(LILetterCount(data.images), 3);
  EXPECT_EQ(LIVariantCount(data.images), 8);
  LIRecord a = LIGetLetterInfo(data.images, 'a');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, LIFirstInfo(data.images));
  EXPECT_EQ(LIRecordVariantCount(a), 5);
  LIRecord b = GetNextLetter(data.images, a);
  EXPECT_EQ(LILetterCode(b), 'b');
  EXPECT_EQ(LIGetLetterInfo(data.images, 'b'), b);
  EXPECT_EQ(GetLetterHeaderOffset(data.images, 'b'), b);
  EXPECT_EQ(LIGetVariantIndex(data.images, 'b', 1), 6);
}

TEST(LetterImages, AnAbsentCodeHasNoRecordAndIndexesPastEveryVariant) {
  SData data(Sample());
  EXPECT_EQ(LIGetLetterInfo(data.images, 'z'), nullptr);
  EXPECT_EQ(LIGetVariantIndex(data.images, 'z', 2), 8 + 2);
}

TEST(LetterImages, GroupLengthsCountTheLaterVariantsOfTheGroup) {
  SData data(Sample());
  LIRecord a = LIGetLetterInfo(data.images, 'a');
  long expected[] = {2, 1, 1, 2, 1, -1};
  for (long i = 0; i < 6; ++i)
    EXPECT_EQ(LIGetLengthGroup(data.images, a, i), expected[i]) << i;
  EXPECT_EQ(LIGetGroupNumber(data.images, a, 2), 1);
  EXPECT_EQ(LIGetGroupNumber(data.images, a, 5), -1);
  EXPECT_EQ(LIGetVariantInfo(data.images, a, 5), nullptr);
}

TEST(LetterImages, AGlobalIndexFindsItsLetterAndThePlaceInIt) {
  SData data(Sample());
  long within = -1;
  EXPECT_EQ(LIGetIndexedLetterInfo(data.images, 6, &within), LIGetLetterInfo(data.images, 'b'));
  EXPECT_EQ(within, 1);
  EXPECT_EQ(LILetterCode(LIGetIndexedLetterInfo(data.images, 7, &within)), 'a');
  EXPECT_EQ(within, 0);
  EXPECT_EQ(LIGetIndexedLetterInfo(data.images, 8, &within), nullptr);
  EXPECT_EQ(within, 0);
}

TEST(LetterImages, PointsAndBoxes) {
  ImageVariant upright{0, {{{40, 10}, {40, 200}}, {{40, 90}}}};
  ImageVariant wide{0, {{{12, 90}, {80, 170}, {30, 5}}}};
  ImageVariant empty{0, {}};
  SData data(LetterImageData({ImageLetter{'l', {upright, wide, empty}}}));
  LIRecord l = LIGetLetterInfo(data.images, 'l');
  Rect box{};
  ASSERT_EQ(LIGetVariantBBox(data.images, LIGetVariantInfo(data.images, l, 0), &box), 0);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.left, 40);
  EXPECT_EQ(box.bottom, 255);
  EXPECT_EQ(box.right, 41);
  ASSERT_EQ(LIGetVariantBaseLine(data.images, LIGetVariantInfo(data.images, l, 1), &box), 0);
  EXPECT_EQ(box.top, 85);
  EXPECT_EQ(box.left, 12);
  EXPECT_EQ(box.bottom, 170);
  EXPECT_EQ(box.right, 80);
  ASSERT_EQ(LIGetVariantBBox(data.images, LIGetVariantInfo(data.images, l, 2), &box), 0);
  EXPECT_EQ(box.left, 32767);
  EXPECT_EQ(box.right, -32768);
  EXPECT_EQ(LIGetVariantBBox(SLetterImages{}, LIGetVariantInfo(data.images, l, 0), &box), -1);
  EXPECT_EQ(LIGetVariantBBox(data.images, nullptr, &box), -1);
  LIRecord stroke = LIGetStrokeInfo(data.images, LIGetVariantInfo(data.images, l, 1), 0);
  Point point{};
  ASSERT_EQ(LIGetPoint(stroke, 1, &point), 0);
  EXPECT_EQ(point.h, 80);
  EXPECT_EQ(point.v, 170);
  EXPECT_EQ(LIGetPoint(stroke, 3, &point), -1);
  EXPECT_EQ(LIGetStrokeInfo(data.images, LIGetVariantInfo(data.images, l, 1), 1), nullptr);
}

TEST(LetterImages, EmptyDataHasNothing) {
  EXPECT_EQ(LILetterCount(SLetterImages{}), 0);
  EXPECT_EQ(LIVariantCount(SLetterImages{}), 0);
  EXPECT_EQ(LIFirstInfo(SLetterImages{}), nullptr);
  SData zero(std::vector<uint8_t>{0, 0, 0, 0});
  EXPECT_EQ(LIFirstInfo(zero.images), nullptr);
  EXPECT_EQ(LIGetVariantIndex(zero.images, 'a', 3), 3);
}

// Data cut at every length, and a letter count far beyond the records: the walks end at the first
// record that does not fit and read nothing past the data (the data sit in a block of exactly their
// size, so that the sanitizers catch any read beyond).
TEST(LetterImages, DataCutShortEndsAtTheFirstRecordThatDoesNotFit) {
  std::vector<uint8_t> whole = Sample();
  for (size_t length = 4; length < whole.size(); ++length) {
    SData data(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(length)));
    long total = LIVariantCount(data.images);
    EXPECT_LE(total, 8) << length;
    for (long index = 0; index < 9; ++index) {
      long within = 0;
      LIRecord record = LIGetIndexedLetterInfo(data.images, index, &within);
      LIRecord variant = LIGetVariantInfo(data.images, record, within);
      Rect box{};
      LIGetVariantBBox(data.images, variant, &box);
      LIGetLengthGroup(data.images, record, within);
    }
  }
  std::vector<uint8_t> inflated = whole;
  inflated[0] = 0x7F;
  SData data(inflated);
  // Past the three records the walk reads the variant records as letters, but never past the data.
  EXPECT_GE(LIVariantCount(data.images), 8);
  // A variant offset that points past the data gives no variant.
  std::vector<uint8_t> stray = whole;
  stray[6] = 0xFF;
  stray[7] = 0xF0;
  SData strayData(stray);
  EXPECT_EQ(LIGetVariantInfo(strayData.images, LIFirstInfo(strayData.images), 0), nullptr);
  EXPECT_EQ(LIGetGroupNumber(strayData.images, LIFirstInfo(strayData.images), 0), -1);
}

class LetterImagesWithoutData : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

TEST_F(LetterImagesWithoutData, HaveNoImageData) {
  EXPECT_EQ(LIGetImageData(), nullptr);
  EXPECT_TRUE(LICopyImageData().empty());
}

// The build's letter images, drawn by the prototype tool from the same glyphs: a drawing for every
// variant of every letter the prototypes hold, in the prototypes' group, with points inside the box.
class BuiltLetterImages : public CursiveDataTestSupport::CursiveDataTest {};

TEST_F(BuiltLetterImages, DrawEveryVariantOfThePrototypes) {
  std::vector<uint8_t> bytes = cursive_words_test::ReadCursiveResource("letter-images.bin");
  cursive_words_test::SBuiltCursiveData built;
  if (bytes.size() <= 4 || !built.Read()) GTEST_SKIP() << "no letter images or prototypes in this build";
  SetCursiveROMDataForTesting(&built.rom);
  SData data(bytes);
  CursiveDataTestSupport::LockedDTE dte;
  ASSERT_NE(dte.dti(), nullptr);
  long letters = 0;
  for (int code = 32; code < 127; ++code) {
    int variants = GetNumVarsOfChar(code, dte.dti());
    LIRecord record = LIGetLetterInfo(data.images, code);
    if (variants == 0) {
      EXPECT_EQ(record, nullptr) << static_cast<char>(code);
      continue;
    }
    ++letters;
    ASSERT_NE(record, nullptr) << static_cast<char>(code);
    ASSERT_EQ(LIRecordVariantCount(record), variants) << static_cast<char>(code);
    for (int v = 0; v < variants; ++v) {
      EXPECT_EQ(LIGetGroupNumber(data.images, record, v), GetVarGroup(code, v, dte.dti()));
      LIRecord variant = LIGetVariantInfo(data.images, record, v);
      ASSERT_NE(variant, nullptr);
      EXPECT_GE(LIStrokeCount(variant), 1) << static_cast<char>(code) << v;
      Rect box{};
      ASSERT_EQ(LIGetVariantBBox(data.images, variant, &box), 0);
      EXPECT_LT(box.left, box.right) << static_cast<char>(code) << v;
      // The small letters without ascender or descender stand on the base line.
      if (std::strchr("acemnorsuvwx", code) != nullptr) {
        long lowest = 0;
        for (long s = 0; s < LIStrokeCount(variant); ++s) {
          Point point{};
          LIRecord stroke = LIGetStrokeInfo(data.images, variant, s);
          for (long p = 0; LIGetPoint(stroke, p, &point) == 0; ++p)
            lowest = std::max<long>(lowest, point.v);
        }
        EXPECT_NEAR(lowest, kLetterImageBaseLine, 20) << static_cast<char>(code) << v;
      }
    }
  }
  EXPECT_EQ(LILetterCount(data.images), letters);
  EXPECT_GE(letters, 52);
}

// ----- Weights -----

class LetterWeights : public letter_images_test_support::WordDomainFixture {};

TEST_F(LetterWeights, AGroupsWeightIsSetAndReadThroughATemporaryBlock) {
  Handle weights = LIBeginWeights();
  ASSERT_NE(weights, nullptr);
  EXPECT_EQ(LIGetVariantWeight(weights, 'a', 0), 0);
  EXPECT_EQ(LIGetVariantWeight(weights, 'a', 1), 2);
  EXPECT_EQ(LISetVariantWeight(weights, 'a', 1, 1), 0);
  EXPECT_EQ(LIGetVariantWeight(weights, 'a', 1), 1);
  EXPECT_EQ(LISetVariantWeight(weights, 'a', 1, 3), -1);
  EXPECT_EQ(LIGetVariantWeight(weights, 'a', 1), 1);
  EXPECT_EQ(LIGetVariantWeight(weights, 'z', 0), kLetterWeightUnknown);
  LIEndWeights(weights);
  // The weights live in the learning data, not in the block.
  Handle again = LIBeginWeights();
  EXPECT_EQ(LIGetVariantWeight(again, 'a', 1), 1);
  LIEndWeights(again);
}

TEST_F(LetterWeights, WithoutAHandleOrDomainTheWeightIsUnknown) {
  EXPECT_EQ(LIGetVariantWeight(nullptr, 'a', 0), kLetterWeightUnknown);
  EXPECT_EQ(LISetVariantWeight(nullptr, 'a', 0, 1), -1);
  LIEndWeights(nullptr);
  fController->Dispose();
  fController = nullptr;
  gController = nullptr;
  EXPECT_EQ(LIBeginWeights(), nullptr);
}

}  // namespace
}  // namespace letter_images_test
