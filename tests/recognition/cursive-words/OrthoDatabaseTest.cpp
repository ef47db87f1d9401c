// The letter-shape database: the integer square root and the cosine transforms, shape samples of
// letter traces, the database's layout as samples are added, its searches and the add decision, its
// round trip through its bytes, and a database that scripts replaced with bytes that do not hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/OrthoDatabase.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "tests/recognition/cursive-words/OrthoTraces.h"

namespace ortho_database_test {
namespace {

using ortho_test::LetterTrace;
using ortho_test::Line;
using ortho_test::Loop;

using Database = std::vector<uint8_t>;

// A database here is one block of big-endian fields: a 16-byte header (magic at 0, group count at
// 6, total size at 8, end of the used part at 12), then 12-byte group records, then 20-byte
// samples stored group by group. The tests read these offsets directly, so a change of layout has
// to be followed in them. The vector starts zeroed, so two empty databases compare equal byte for
// byte.
Database EmptyDatabase() {
  Database db(kOrthoDatabaseSize);
  InitDataBase(db.data(), db.size());
  return db;
}

// The mask keeps a field with its top bit set positive: 0xFFFF compares as 65535 even where the
// read gives -1.
unsigned U16(const Database& db, unsigned long at) {
  return static_cast<unsigned>(ReadBig16(db.data() + at)) & 0xFFFF;
}

// Uses EXPECT rather than ASSERT because a fatal assertion can only return from a void function;
// after a failure the caller still gets a sample, and the test is already marked as failed.
SOrthoSample SampleOf(const std::vector<PS_point_type>& trace) {
  SOrthoSample sample{};
  EXPECT_TRUE(FillVltSample(trace.data(), &sample));
  return sample;
}

// Builds a sample without a trace. The first coefficient byte, at 6, equals the seed, so a stored
// sample can be recognized by that byte alone; later ones wrap at 256, as seed 250 gives 250, 1,
// 8.
SOrthoSample MadeSample(int strokes, uint8_t seed) {
  SOrthoSample sample{};
  WriteBig16(sample.bytes + 2, strokes);
  for (int i = 0; i < kOrthoCoefficients; ++i)
    sample.bytes[6 + i] = static_cast<uint8_t>(seed + 7 * i);
  return sample;
}

// The cases sit on both sides of perfect squares: 2305 is 48² + 1, and 0xFFFE0001 is 65535², the
// largest square in 32 bits, so both it and 0xFFFFFFFF must give 65535 without overflowing.
TEST(OrthoDatabase, IntegerSquareRootIsTheFloor) {
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {
      {0, 0}, {1, 1}, {3, 1}, {4, 2}, {15, 3}, {16, 4}, {2305, 48}, {0xFFFFFFFF, 65535}, {0xFFFE0001, 65535}};
  for (auto [v, root] : cases)
    EXPECT_EQ(SQRT32_ORTO(v), root) << v;
}

TEST(OrthoDatabase, TransformsOfConstantValues) {
  int32_t v[8];
  for (int32_t& x : v)
    x = 100;
  // The forward transform is not normalized: the first output is the plain sum, 8 × 100 = 800, and
  // the other cosine sums of a constant cancel to exactly 0.
  FDCT8(v);
  EXPECT_EQ(v[0], 800);
  for (int k = 1; k < 8; ++k)
    EXPECT_EQ(v[k], 0) << k;
  // A lone first coefficient comes back whole at each position, with no division by 8, so running
  // both transforms in turn does not restore the input's scale.
  int32_t w[8] = {800, 0, 0, 0, 0, 0, 0, 0};
  IDCT8(w);
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(w[n], 800) << n;
  // A negative constant checks that truncation leaves no stray -1 in the outputs that must be 0;
  // the sum is 16 × -7 = -112.
  int32_t s[16];
  for (int32_t& x : s)
    x = -7;
  FDCT16(s);
  EXPECT_EQ(s[0], -112);
  for (int k = 1; k < 16; ++k)
    EXPECT_EQ(s[k], 0) << k;
}

// The fixed-point transforms follow the cosine sums closely for each size.
TEST(OrthoDatabase, TransformsFollowTheCosineSums) {
  const double pi = 3.14159265358979;
  for (int n : {4, 8, 16}) {
    std::vector<int32_t> x(n);
    for (int i = 0; i < n; ++i)
      x[i] = static_cast<int32_t>(1000 * std::sin(i * 0.9) + 300 * i);
    // The transforms overwrite their argument, so each direction gets its own copy and x stays
    // intact for the reference sums.
    std::vector<int32_t> forward = x;
    std::vector<int32_t> inverse = x;
    // Each fixed-point product truncates; the error stays a small share of the values' magnitude.
    double magnitude = 0;
    for (int32_t v : x)
      magnitude += std::fabs(v);
    // For n = 4 the inputs are 0, 1083, 1573 and 1327, whose magnitude 3983 allows an error of
    // about 8.
    const double tolerance = 4 + magnitude * 0.001;
    if (n == 4) FDCT4(forward.data()), IDCT4(inverse.data());
    if (n == 8) FDCT8(forward.data()), IDCT8(inverse.data());
    if (n == 16) FDCT16(forward.data()), IDCT16(inverse.data());
    for (int k = 0; k < n; ++k) {
      double expected = 0;
      for (int i = 0; i < n; ++i)
        expected += x[i] * std::cos(pi * (2 * i + 1) * k / (2 * n));
      EXPECT_NEAR(forward[k], expected, tolerance) << n << " X" << k;
      // The inverse takes the first coefficient at full weight, not half, and applies no factor
      // for the size; here k is the output position and i the coefficient.
      double back = x[0];
      for (int i = 1; i < n; ++i)
        back += x[i] * std::cos(pi * (2 * k + 1) * i / (2 * n));
      EXPECT_NEAR(inverse[k], back, tolerance) << n << " x" << k;
    }
  }
}

TEST(OrthoDatabase, TracesThatGiveNoSample) {
  SOrthoSample sample{};
  const std::vector<std::vector<PS_point_type>> cases = {
      LetterTrace({}),                                // empty
      LetterTrace({{{50, 50}, {50, 50}, {50, 50}}}),  // a dot
      LetterTrace({{{50, 50}, {52, 51}, {53, 50}}}),  // smaller than 4 units
      LetterTrace({Line(0, 0, 500, 300, 128)}),       // 128 points
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_FALSE(FillVltSample(cases[i].data(), &sample)) << i;
  // The same line with one point fewer is accepted, so the point count alone refuses the last case
  // above.
  EXPECT_TRUE(FillVltSample(LetterTrace({Line(0, 0, 500, 300, 127)}).data(), &sample));
}

// The outline is centred on its bounding box and its longer side scaled to 32768. Here the box is
// 200 by 100 around (200, 150), so one unit becomes 163.84: x = 100 gives -16384 and y = 200 gives
// 50 × 163.84 = 8192.
TEST(OrthoDatabase, OutlineIsCentredAndScaled) {
  ODATA outline[kOrthoMaxOutline];
  int strokes = 0;
  const auto trace = LetterTrace({{{100, 100}, {100, 100}, {300, 100}}, {{300, 200}}});
  // Four points go in and three come out, as the repeated (100, 100) is dropped. The assertion is
  // fatal because the entries read below are filled only if the count holds.
  ASSERT_EQ(TraceToOdata(outline, trace.data(), &strokes), 3);
  EXPECT_EQ(strokes, 2);
  EXPECT_EQ(outline[0].x, -16384);
  EXPECT_EQ(outline[1].x, 16384);
  EXPECT_EQ(outline[2].y, 8192);
  EXPECT_EQ(outline[1].seg, 32768);
  // The running length also counts the jump between strokes: 100 units from (300, 100) to (300,
  // 200) add 16384.
  EXPECT_EQ(outline[2].cum, 32768 + 16384);
}

TEST(OrthoDatabase, SampleKeepsStrokesAndIgnoresPosition) {
  // The second trace is the first one moved by (1000, 600); the samples must match in every byte,
  // not just closely.
  const SOrthoSample a = SampleOf(LetterTrace({Loop(200, 200, 80, 40), Line(280, 120, 280, 280, 20)}));
  const SOrthoSample b = SampleOf(LetterTrace({Loop(1200, 800, 80, 40), Line(1280, 720, 1280, 880, 20)}));
  EXPECT_EQ(ReadBig16(a.bytes + 2), 2);
  // The letter field is still 0 in a fresh sample; it holds the letter once the sample is stored
  // in a database.
  EXPECT_EQ(ReadBig16(a.bytes), 0);
  EXPECT_EQ(std::memcmp(a.bytes, b.bytes, sizeof(a.bytes)), 0);
  // The coefficients are normalized: their squares sum to about 1024² before the byte form.
  double sum = 0;
  for (int i = 0; i < kOrthoCoefficients; ++i) {
    // Coefficients are stored with an offset of 128, so flipping the top bit restores the sign:
    // 128 becomes 0, 255 becomes 127 and 0 becomes -128.
    const int c = static_cast<int8_t>(a.bytes[6 + i] ^ 0x80);
    sum += c * c;
  }
  // In byte form the norm of 1024 is an eighth as large, 128; the margin of 6 covers the rounding
  // of the single bytes.
  EXPECT_NEAR(std::sqrt(sum), 128, 6);
}

TEST(OrthoDatabase, EmptyDatabaseLayout) {
  const Database db = EmptyDatabase();
  EXPECT_EQ(ReadBig32(db.data()), kOrthoDatabaseMagic);
  EXPECT_EQ(ReadBig32(db.data() + 8), kOrthoDatabaseSize);
  // With no groups the used part ends right behind the header, where the first group record will
  // go.
  EXPECT_EQ(ReadBig32(db.data() + 12), 16u);
  EXPECT_EQ(U16(db, 6), 0u);
  EXPECT_TRUE(OrthoDatabaseIsSound(db.data()));
  EXPECT_EQ(ORGetDBSize(), 24576u);
}

TEST(OrthoDatabase, SearchOfAnEmptyDatabaseFailsAndTrainingAdds) {
  Database db = EmptyDatabase();
  const auto trace = LetterTrace({Loop(200, 200, 80, 40)});
  const SOrthoSample sample = SampleOf(trace);
  ALIST* list = CreateAlist(kOrthoAnswerCapacity);
  ASSERT_NE(list, nullptr);
  EXPECT_FALSE(SearchInDataBase(list, &sample, db.data(), nullptr));
  EXPECT_TRUE(TrainTrajectory(trace.data(), db.data(), 'o'));
  EXPECT_EQ(U16(db, 6), 1u);
  // The first training adds one group record and one sample, so the end moves from 16 to 48. The
  // record at 16 holds the letter, the stroke count, the number of samples at 22 and, at 24, the
  // offset of its first sample, 28.
  EXPECT_EQ(ReadBig32(db.data() + 12), 16u + 12 + 20);
  EXPECT_EQ(U16(db, 16), unsigned{'o'});
  EXPECT_EQ(U16(db, 18), 1u);
  EXPECT_EQ(U16(db, 22), 1u);
  EXPECT_EQ(ReadBig32(db.data() + 24), 28u);
  EXPECT_EQ(U16(db, 28), unsigned{'o'});
  // A stored sample keeps its group's index in the field where a fresh sample carries its stroke
  // count, hence 0 here and not 1.
  EXPECT_EQ(U16(db, 30), 0u);
  EXPECT_EQ(std::memcmp(db.data() + 34, sample.bytes + 6, 14), 0);
  ASSERT_TRUE(SearchInDataBase(list, &sample, db.data(), nullptr));
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(AlistAnswers(list)[0].letter, 'o');
  EXPECT_EQ(AlistAnswers(list)[0].distance, 0u);
  // Answers name the group record and the sample by their byte offsets in the database, not by
  // index.
  EXPECT_EQ(AlistAnswers(list)[0].group, 16u);
  EXPECT_EQ(AlistAnswers(list)[0].sample, 28u);
  // A limit to other letters finds no group.
  const unsigned char others[] = "xy";
  EXPECT_FALSE(SearchInDataBase(list, &sample, db.data(), others));
  DestroyAlist(list);
}

// A letter trained again the same way is already known and leaves the database as it was; a new way
// of writing it is added in front of the group's samples.
TEST(OrthoDatabase, RepeatedTrainingMovesTheDatabaseOnlyForNewShapes) {
  Database db = EmptyDatabase();
  const auto first = LetterTrace({Loop(200, 200, 80, 40)});
  ASSERT_TRUE(TrainTrajectory(first.data(), db.data(), 'o'));
  const Database once = db;
  EXPECT_FALSE(TrainTrajectory(first.data(), db.data(), 'o'));
  EXPECT_EQ(db, once);
  const auto other = LetterTrace({Line(100, 100, 400, 400, 30)});
  EXPECT_TRUE(TrainTrajectory(other.data(), db.data(), 'o'));
  EXPECT_EQ(U16(db, 22), 2u);
  // The new sample takes offset 28 and pushes the older one 20 bytes on to 48; the coefficients
  // start 6 bytes into each, at 34 and 54.
  EXPECT_EQ(std::memcmp(db.data() + 34, SampleOf(other).bytes + 6, 14), 0);
  EXPECT_EQ(std::memcmp(db.data() + 54, SampleOf(first).bytes + 6, 14), 0);
  // Another letter in the same stroke count gets its own group; the samples move by 12 bytes.
  const auto el = LetterTrace({Line(100, 100, 120, 400, 30)});
  EXPECT_TRUE(TrainTrajectory(el.data(), db.data(), 'l'));
  EXPECT_EQ(U16(db, 6), 2u);
  // Two records now end at 40, where the first group's samples begin. Its two samples fill 40 to
  // 79, so the second group, whose offset field is at 28 + 8 = 36, starts at 80, and the sample
  // there carries group index 1 at 82.
  EXPECT_EQ(ReadBig32(db.data() + 24), 40u);
  EXPECT_EQ(ReadBig32(db.data() + 36), 80u);
  EXPECT_EQ(U16(db, 82), 1u);
  EXPECT_TRUE(OrthoDatabaseIsSound(db.data()));
}

// Seeds 0 to 32 go into one group, which holds at most 32 samples. The last addition drops seed 0,
// so seed 32 stands first, seed 1 last, and the used part stays at 668 bytes.
TEST(OrthoDatabase, AThirtyThirdSampleReplacesTheOldest) {
  Database db = EmptyDatabase();
  for (int i = 0; i < 33; ++i) {
    const SOrthoSample sample = MadeSample(1, static_cast<uint8_t>(i));
    ASSERT_TRUE(AddToDataBase(db.data(), &sample, 'e'));
  }
  EXPECT_EQ(U16(db, 22), 32u);
  EXPECT_EQ(ReadBig32(db.data() + 12), 16u + 12 + 32 * 20);
  EXPECT_EQ(db[28 + 6], 32);           // the newest first
  EXPECT_EQ(db[28 + 31 * 20 + 6], 1);  // sample 0, the oldest, is gone
  EXPECT_TRUE(OrthoDatabaseIsSound(db.data()));
}

TEST(OrthoDatabase, AFullDatabaseReplacesInGroupsAndRefusesNewOnes) {
  Database db = EmptyDatabase();
  // Letters count from 1 because letter 0 is refused, as checked at the end of this test.
  int letter = 1;
  // Groups of one sample each until no further group finds 32 bytes.
  for (;; ++letter) {
    const SOrthoSample sample = MadeSample(1, static_cast<uint8_t>(letter));
    if (!AddToDataBase(db.data(), &sample, letter)) break;
  }
  const unsigned groups = U16(db, 6);
  // A group with one sample takes 12 + 20 = 32 bytes, so 24576 bytes hold 767 groups ending at
  // 24560.
  EXPECT_EQ(groups, (kOrthoDatabaseSize - 16) / 32);
  EXPECT_GT(ReadBig32(db.data() + 12) + 32, kOrthoDatabaseSize);
  const Database full = db;
  const SOrthoSample again = MadeSample(1, 200);
  // The 16 bytes left cannot take another 20-byte sample, so letter 1's only sample is replaced in
  // place: the count stays 1 and the end does not move.
  EXPECT_TRUE(AddToDataBase(db.data(), &again, 1));
  EXPECT_EQ(ReadBig32(db.data() + 12), ReadBig32(full.data() + 12));
  EXPECT_EQ(U16(db, 22), 1u);
  EXPECT_EQ(db[ReadBig32(db.data() + 24) + 6], 200);
  EXPECT_TRUE(OrthoDatabaseIsSound(db.data()));
  EXPECT_FALSE(AddToDataBase(db.data(), &again, 0));
  EXPECT_FALSE(AddToDataBase(db.data(), nullptr, 1));
}

// Samples and groups after a seeded sequence of additions agree with a model of the groups.
TEST(OrthoDatabase, AdditionsFollowAModelOfTheGroups) {
  // The fixed seed makes a failing step repeatable. Up to 60 pairs of letter and stroke count
  // leave room for about 1190 samples, so 3000 steps reach the full database as well as growth.
  std::mt19937 random(163);
  Database db = EmptyDatabase();
  std::vector<std::pair<std::pair<int, int>, std::deque<uint8_t>>> model;
  for (int step = 0; step < 3000; ++step) {
    const int letter = 'a' + static_cast<int>(random() % 20);
    const int strokes = 1 + static_cast<int>(random() % 3);
    const auto seed = static_cast<uint8_t>(random());
    const SOrthoSample sample = MadeSample(strokes, seed);
    // Read before the addition, which moves it; the model decides from the old end whether there
    // was room.
    const unsigned long end = ReadBig32(db.data() + 12);
    size_t g = 0;
    while (g < model.size() && model[g].first != std::make_pair(letter, strokes))
      ++g;
    const bool added = AddToDataBase(db.data(), &sample, letter);
    if (g == model.size()) {
      // A new group needs 32 free bytes for its record and first sample. A refused group stays out
      // of the model too, so both sides keep the same order of groups.
      ASSERT_EQ(added, end + 32 <= kOrthoDatabaseSize);
      if (added) model.push_back({{letter, strokes}, {seed}});
    } else {
      ASSERT_TRUE(added);
      auto& samples = model[g].second;
      // An addition to a known group never fails: when the group has 32 samples or fewer than 20
      // bytes are free, its oldest sample gives way first. Popping before pushing also covers a
      // group of one sample.
      if (samples.size() == 32 || end + 20 > kOrthoDatabaseSize) samples.pop_back();
      samples.push_front(seed);
    }
    ASSERT_TRUE(OrthoDatabaseIsSound(db.data()));
    ASSERT_EQ(U16(db, 6), model.size());
    // Samples begin after the last record and follow in the order of the groups; this offset walks
    // through them and must meet the stored end exactly, so no gaps can remain.
    unsigned long at = 16 + 12 * model.size();
    for (size_t k = 0; k < model.size(); ++k) {
      const unsigned long record = 16 + 12 * k;
      ASSERT_EQ(U16(db, record), unsigned(model[k].first.first));
      ASSERT_EQ(U16(db, record + 2), unsigned(model[k].first.second));
      ASSERT_EQ(U16(db, record + 6), model[k].second.size());
      ASSERT_EQ(ReadBig32(db.data() + record + 8), at);
      for (uint8_t expected : model[k].second) {
        ASSERT_EQ(U16(db, at), unsigned(model[k].first.first));
        ASSERT_EQ(U16(db, at + 2), k);
        ASSERT_EQ(db[at + 6], expected);
        at += 20;
      }
    }
    ASSERT_EQ(ReadBig32(db.data() + 12), at);
  }
}

// The decision depends on the first answer. Another letter there means add, whatever follows. The
// same letter alone is known at distance 7 and added at 8; with 'a' at 10, a second answer 'b' at
// 20 leads to an addition, but at 21 or 0 does not.
TEST(OrthoDatabase, AddDecisionOnAList) {
  struct Case {
    std::vector<std::pair<int, uint32_t>> answers;  // letter, distance
    bool add;
  };
  const std::vector<Case> cases = {
      {{}, true},
      {{{'a', 7}}, false},
      {{{'a', 8}}, true},
      {{{'b', 0}}, true},
      {{{'a', 10}, {'b', 0}}, false},
      {{{'a', 10}, {'b', 21}}, false},
      {{{'a', 10}, {'b', 20}}, true},
      {{{'b', 1}, {'a', 90}}, true},
  };
  ALIST* list = CreateAlist(4);
  ASSERT_NE(list, nullptr);
  for (size_t i = 0; i < cases.size(); ++i) {
    ClearAlist(list);
    for (auto [letter, distance] : cases[i].answers) {
      // Answers are written straight into the list in the order given, so the count has to be
      // raised by hand; only letter and distance vary between cases.
      AlistAnswers(list)[list->count++] = SOrthoAnswer{static_cast<uint16_t>(letter), 1, distance, 16, 28};
    }
    EXPECT_EQ(Occam('a', list), cases[i].add) << i;
  }
  DestroyAlist(list);
  EXPECT_TRUE(isSymInCharSet('a', nullptr));
  EXPECT_FALSE(isSymInCharSet('a', reinterpret_cast<const unsigned char*>("")));
  EXPECT_TRUE(isSymInCharSet('a', reinterpret_cast<const unsigned char*>("xa")));
}

// The database stored as bytes and put back (as the learning data and scripts do) reads the same.
TEST(OrthoDatabase, RoundTripsThroughItsBytes) {
  Database db = EmptyDatabase();
  const std::vector<std::vector<PS_point_type>> letters = {
      LetterTrace({Loop(200, 200, 80, 40)}), LetterTrace({Line(100, 100, 120, 400, 30)}),
      LetterTrace({Loop(200, 200, 80, 40), Line(280, 120, 280, 280, 20)})};
  const char names[] = "ola";
  for (size_t i = 0; i < letters.size(); ++i)
    ASSERT_TRUE(TrainTrajectory(letters[i].data(), db.data(), names[i]));
  const std::vector<uint8_t> bytes(db.begin(), db.end());
  // Offsets count from the start of the block, so the copy works at its new address without any
  // adjustment.
  Database copy(bytes.begin(), bytes.end());
  ASSERT_TRUE(OrthoDatabaseIsSound(copy.data()));
  ALIST* list = CreateAlist(kOrthoAnswerCapacity);
  for (size_t i = 0; i < letters.size(); ++i) {
    const SOrthoSample sample = SampleOf(letters[i]);
    ASSERT_TRUE(SearchInDataBase(list, &sample, copy.data(), nullptr));
    EXPECT_EQ(AlistAnswers(list)[0].letter, names[i]);
    EXPECT_EQ(AlistAnswers(list)[0].distance, 0u);
    // Training the copy with a shape it already holds must be refused and write nothing, otherwise
    // the final comparison with the original would fail.
    EXPECT_FALSE(TrainTrajectory(letters[i].data(), copy.data(), names[i]));
  }
  DestroyAlist(list);
  EXPECT_EQ(copy, db);
}

// A database replaced by bytes whose counts or offsets do not hold is taken as empty: the first use
// resets it, and nothing is read outside its block.
TEST(OrthoDatabase, AReplacedDatabaseThatFailsItsCheckIsTakenAsEmpty) {
  // The two groups give records at 16 and 28, samples at 40 and 60 and an end of 80; the damaged
  // values below are chosen against these numbers.
  Database trained = EmptyDatabase();
  ASSERT_TRUE(TrainTrajectory(LetterTrace({Loop(200, 200, 80, 40)}).data(), trained.data(), 'o'));
  ASSERT_TRUE(TrainTrajectory(LetterTrace({Line(100, 100, 120, 400, 30)}).data(), trained.data(), 'l'));
  struct Case {
    const char* name;
    unsigned long at;
    int width;
    uint32_t value;
  };
  // For example, an end of 20 falls inside the records, which reach to 40; offset 70 lies in the
  // middle of the second group's sample at 60; and an end of 60 leaves that sample outside the
  // used part.
  const std::vector<Case> cases = {
      {"magic", 0, 4, 0x72},
      {"total size beyond the block", 8, 4, kOrthoDatabaseSize + 20},
      {"end beyond the total", 12, 4, kOrthoDatabaseSize + 4},
      {"end before the records", 12, 4, 20},
      {"too many groups", 6, 2, 0xFFFF},
      {"group count 0", 22, 2, 0},
      {"group count 33", 22, 2, 33},
      {"group offset outside", 24, 4, 0x7FFFFFF0},
      {"group offset between samples", 36, 4, 70},
      {"end short of the samples", 12, 4, 60},
  };
  for (const Case& c : cases) {
    Database db = trained;
    if (c.width == 4)
      WriteBig32(db.data() + c.at, c.value);
    else
      WriteBig16(db.data() + c.at, static_cast<long>(c.value));
    EXPECT_FALSE(OrthoDatabaseIsSound(db.data())) << c.name;
    const SOrthoSample sample = SampleOf(LetterTrace({Loop(200, 200, 80, 40)}));
    ALIST* list = CreateAlist(kOrthoAnswerCapacity);
    EXPECT_FALSE(SearchInDataBase(list, &sample, db.data(), nullptr)) << c.name;
    DestroyAlist(list);
    // The reset clears the whole block, so no bytes of the old groups or samples remain behind the
    // header.
    EXPECT_EQ(db, EmptyDatabase()) << c.name;
    // The search has already reset this database, so it is damaged afresh to make training the
    // first use.
    db = trained;
    if (c.width == 4)
      WriteBig32(db.data() + c.at, c.value);
    else
      WriteBig16(db.data() + c.at, static_cast<long>(c.value));
    // The trained database already knew this shape of 'o' and would refuse it; that it is added,
    // as the only group, shows that the old content was dropped.
    EXPECT_TRUE(TrainTrajectory(LetterTrace({Loop(200, 200, 80, 40)}).data(), db.data(), 'o')) << c.name;
    EXPECT_EQ(U16(db, 6), 1u) << c.name;
    EXPECT_TRUE(OrthoDatabaseIsSound(db.data())) << c.name;
  }
}

TEST(OrthoDatabase, HandleIsMadeOnceWithAnEmptyDatabase) {
  // The global handle is set aside and cleared so that the call has to make a new one; the old one
  // is put back at the end, so later tests do not meet a freed handle.
  Handle old = gQuilRamData.orthoDb;
  gQuilRamData.orthoDb = nullptr;
  Handle handle = AllocOrtographLearnInfo();
  ASSERT_NE(handle, nullptr);
  // A second call returns the existing handle instead of allocating another, which would lose what
  // had been learned.
  EXPECT_EQ(AllocOrtographLearnInfo(), handle);
  auto* db = static_cast<uint8_t*>(HWRMemoryLockHandle(handle));
  ASSERT_NE(db, nullptr);
  EXPECT_TRUE(OrthoDatabaseIsSound(db));
  EXPECT_EQ(ReadBig32(db + 8), kOrthoDatabaseSize);
  HWRMemoryUnlockHandle(handle);
  HWRMemoryFreeHandle(handle);
  gQuilRamData.orthoDb = old;
}

}  // namespace
}  // namespace ortho_database_test
