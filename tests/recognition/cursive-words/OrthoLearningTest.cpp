// The orthographic learn array: its entries and parts made from a word graph through a trajectory
// linker, its trimmed block, the overflow of its part area, and the training of a confirmed word's
// letters into the shape database, also from the array's stored bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/OrthoDatabase.h"
#include "recognition/cursive-words/OrthoLearning.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "tests/recognition/cursive-words/OrthoTraces.h"

namespace ortho_learning_test {
namespace {

using ortho_test::LetterTrace;
using ortho_test::Line;
using ortho_test::Loop;
using ortho_test::Stroke;

// A linker for the tests: every xr of the range gives the piece of its own points, at most four.
int LinkEachXr(xrd_el_type* xrs, int first, int last, short* count, Part_of_letter* parts) {
  auto* pieces = reinterpret_cast<uint8_t*>(parts);
  *count = 0;
  for (int i = first; i <= last; ++i) {
    if (*count == kOrtoMaxLetterParts) return 1;
    WriteBig16(pieces + 4 * *count, XrIBeg(&xrs[i]));
    WriteBig16(pieces + 4 * *count + 2, XrIEnd(&xrs[i]));
    ++*count;
  }
  return 0;
}

// A linker that cuts the points of the range's first xr into four pieces.
int LinkInFour(xrd_el_type* xrs, int first, int, short* count, Part_of_letter* parts) {
  auto* pieces = reinterpret_cast<uint8_t*>(parts);
  const int begin = XrIBeg(&xrs[first]);
  const int length = (XrIEnd(&xrs[first]) - begin + 1) / 4;
  for (int p = 0; p < 4; ++p) {
    WriteBig16(pieces + 4 * p, begin + p * length);
    WriteBig16(pieces + 4 * p + 2, begin + p * length + length - 1);
  }
  *count = 4;
  return 0;
}

int LinkNothing(xrd_el_type*, int, int, short* count, Part_of_letter*) {
  *count = 0;
  return 0;
}

// A word written letter by letter: its trace (one stroke per letter piece), one xr per piece, and a
// graph of a begin node, the letters and an end node.
struct SWrittenWord {
  std::vector<PS_point_type> trace{{0, -1}};
  std::vector<xrd_el_type> xrs;
  std::vector<RWS_type> nodes;
  xrdata_type xrdata{};
  RWG_type graph{};

  void Node(uint8_t type, uint8_t sym, int firstXr, int xrs) {
    RWS_type node{};
    node.type = type;
    node.sym = sym;
    node.realsym = sym;
    node.xrd_beg = static_cast<uint8_t>(firstXr);
    node.xrd_len = static_cast<uint8_t>(xrs);
    nodes.push_back(node);
  }
  void Letter(uint8_t sym, const std::vector<Stroke>& strokes) {
    const int firstXr = static_cast<int>(xrs.size());
    for (const Stroke& stroke : strokes) {
      xrd_el_type xr{};
      xr.type = 10;
      SetXrIBeg(&xr, static_cast<int16_t>(trace.size()));
      for (auto [x, y] : stroke)
        trace.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
      SetXrIEnd(&xr, static_cast<int16_t>(trace.size() - 1));
      trace.push_back({0, -1});
      xrs.push_back(xr);
    }
    Node(kRWSSymbol, sym, firstXr, static_cast<int>(strokes.size()));
  }
  void Finish() {
    xrdata.len = static_cast<int64_t>(xrs.size());
    xrdata.size = xrdata.len;
    xrdata.xrd = xrs.data();
    graph.type = kRWGList;
    graph.size = static_cast<long>(nodes.size());
    graph.rws_mem = nodes.data();
  }
};

SWrittenWord WordAB() {
  SWrittenWord w;
  w.Node(kRWSBegin, 0, 0, 0);
  w.Letter('a', {Loop(200, 200, 80, 40), Line(280, 120, 280, 280, 20)});
  w.Letter('b', {Line(400, 0, 400, 280, 30), Loop(450, 220, 50, 30)});
  w.Finish();
  return w;
}

unsigned U16(const uint8_t* at) {
  return static_cast<unsigned>(ReadBig16(at)) & 0xFFFF;
}

std::vector<uint8_t> Bytes(const uint8_t* array) {
  return std::vector<uint8_t>(array, array + OrtoSize(array));
}

TEST(OrthoLearning, DefaultArrayHeader) {
  uint8_t* array = OrtoGetmem(kOrtoDefaultEntries, kOrtoDefaultParts);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(ReadBig32(array), 0x418u);
  EXPECT_EQ(ReadBig32(array + 4), 0x218u);
  EXPECT_EQ(U16(array + 8), 0x80u);
  EXPECT_EQ(U16(array + 10), 0x80u);
  EXPECT_EQ(U16(array + 14), 0u);
  EXPECT_EQ(OrtoSize(array), 1048u);
  EXPECT_EQ(OrtoCalcSize(128, 128), 1048u);
  EXPECT_EQ(OrtoCalcSize(10, 0), 24u + 40 + 160);
  EXPECT_TRUE(OrtoFasten(array, 3, 4, 5));
  EXPECT_EQ(U16(array + 14), 1u);
  EXPECT_EQ(array[24], 4);
  EXPECT_EQ(array[26], 3);
  OrtoDelete(array);
  EXPECT_EQ(OrtoSize(nullptr), 0u);
}

TEST(OrthoLearning, SeparatorAndTwoLettersGiveThreeEntries) {
  SWrittenWord w = WordAB();
  uint8_t* array = nullptr;
  long size = -1;
  ORCreateLearnInfo(&w.xrdata, &w.graph, LinkEachXr, &array, &size);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(size, static_cast<long>(OrtoSize(array)));
  EXPECT_EQ(U16(array + 12), 1u);  // one word
  EXPECT_EQ(U16(array + 14), 3u);
  EXPECT_EQ(U16(array + 16), 4u);
  EXPECT_EQ(size, 24 + 3 * 4 + 4 * 4);
  const uint8_t* entries = array + 24;
  EXPECT_EQ(std::vector<uint8_t>(entries, entries + 12),
            (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 1, 'a', 2, 3, 2, 'b'}));
  const uint8_t* parts = array + ReadBig32(array + 4);
  EXPECT_EQ(ReadBig16(parts), 1);
  EXPECT_EQ(ReadBig16(parts + 2), 40);
  EXPECT_EQ(ReadBig16(parts + 4), 42);
  ORLArrayDelete(&array);
  EXPECT_EQ(array, nullptr);
}

TEST(OrthoLearning, LettersWithoutPiecesOrBeyondXr119GetNoParts) {
  SWrittenWord w = WordAB();
  w.nodes[2].xrd_beg = 118;  // b's range 118-119: still an entry, but no xrs there to link
  w.nodes.insert(w.nodes.begin() + 2, w.nodes[1]);
  w.nodes[2].xrd_beg = 119;  // a letter whose range ends at xr 120 gets no entry
  w.Finish();
  uint8_t* array = nullptr;
  long size = 0;
  ORCreateLearnInfo(&w.xrdata, &w.graph, LinkEachXr, &array, &size);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(U16(array + 14), 3u);
  EXPECT_EQ(std::vector<uint8_t>(array + 28, array + 36), (std::vector<uint8_t>{0, 1, 1, 'a', 1, 0, 3, 0}));
  ORLArrayDelete(&array);
  ORCreateLearnInfo(&w.xrdata, &w.graph, LinkNothing, &array, &size);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(U16(array + 16), 0u);
  ORLArrayDelete(&array);
  // A graph without nodes gives no array.
  w.graph.size = 0;
  size = 5;
  ORCreateLearnInfo(&w.xrdata, &w.graph, LinkEachXr, &array, &size);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(size, 0);
}

// A word whose letters need more pieces than the part area holds gives no array; the check comes
// before a letter's pieces are written, so the part area ends as it was after the last letter that fit.
TEST(OrthoLearning, PartOverflowGivesNoArrayAndWritesNoPart) {
  SWrittenWord w;
  for (int i = 0; i < 40; ++i) {
    w.Letter(static_cast<uint8_t>('a' + i % 26), {Line(10 * i, 0, 10 * i + 8, 90, 12)});
  }
  w.Finish();
  uint8_t* array = nullptr;
  long size = 7;
  const long blocks = HWRMemoryBlocksInUse();
  ORCreateLearnInfo(&w.xrdata, &w.graph, LinkInFour, &array, &size);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);

  uint8_t* small = OrtoGetmem(8, 6);
  ASSERT_NE(small, nullptr);
  EXPECT_FALSE(OrtoEntries(kOrtoModeLetters, small, &w.graph, &w.xrdata, LinkInFour));
  EXPECT_EQ(U16(small + 16), 4u);  // one letter of four pieces; the second did not fit
  const uint8_t* parts = small + ReadBig32(small + 4);
  EXPECT_EQ(std::vector<uint8_t>(parts + 16, parts + 24), std::vector<uint8_t>(8, 0));
  OrtoDelete(small);
}

TEST(OrthoLearning, DotPieceIsRemovedAndPiecesSorted) {
  std::vector<xrd_el_type> xrs(4);
  for (auto& xr : xrs)
    xr.type = 10;
  xrs[2].type = 52;
  SetXrIBeg(&xrs[2], 30);
  SetXrIEnd(&xrs[2], 32);
  xrdata_type xrdata{4, 4, xrs.data()};
  alignas(4) uint8_t pieces[16];
  const std::vector<std::pair<int, int>> given = {{20, 29}, {30, 32}, {1, 10}};
  for (size_t i = 0; i < given.size(); ++i) {
    WriteBig16(pieces + 4 * i, given[i].first);
    WriteBig16(pieces + 4 * i + 2, given[i].second);
  }
  short count = 3;
  RemovePointAndSort(&xrdata, 0, 3, reinterpret_cast<Part_of_letter*>(pieces), &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(ReadBig16(pieces), 1);
  EXPECT_EQ(ReadBig16(pieces + 4), 20);
  // A dot right after a first xr of type 1 stays.
  xrs[1].type = 52;
  xrs[2].type = 10;
  xrs[0].type = 1;
  SetXrIBeg(&xrs[1], 30);
  SetXrIEnd(&xrs[1], 32);
  count = 2;
  WriteBig16(pieces, 30);
  WriteBig16(pieces + 2, 32);
  RemovePointAndSort(&xrdata, 0, 3, reinterpret_cast<Part_of_letter*>(pieces), &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ReadBig16(pieces), 20);
}

TEST(OrthoLearning, PartsCopyEndsEachPieceWithABreak) {
  std::vector<PS_point_type> trace(400, PS_point_type{5, 5});
  alignas(4) uint8_t pieces[8];
  WriteBig16(pieces, 1);
  WriteBig16(pieces + 2, 3);
  WriteBig16(pieces + 4, 10);
  WriteBig16(pieces + 6, 10);
  std::vector<PS_point_type> points(kOrtoLetterPoints);
  const auto* parts = reinterpret_cast<const Part_of_letter*>(pieces);
  EXPECT_EQ(LearnPartsCopy(trace.data(), 400, points.data(), parts, 2), 6);
  EXPECT_EQ(points[3].y, -1);
  EXPECT_EQ(points[5].y, -1);
  WriteBig16(pieces + 6, 300);
  EXPECT_EQ(LearnPartsCopy(trace.data(), 400, points.data(), parts, 2), 0);
  WriteBig16(pieces + 6, 400);
  EXPECT_EQ(LearnPartsCopy(trace.data(), 400, points.data(), parts, 2), 0);
}

struct STrainedWord {
  SWrittenWord word = WordAB();
  std::vector<uint8_t> array;
  std::vector<uint8_t> db = std::vector<uint8_t>(kOrthoDatabaseSize);

  STrainedWord() {
    InitDataBase(db.data(), db.size());
    uint8_t* made = nullptr;
    long size = 0;
    ORCreateLearnInfo(&word.xrdata, &word.graph, LinkEachXr, &made, &size);
    EXPECT_NE(made, nullptr);
    if (made != nullptr) array = Bytes(made);
    ORLArrayDelete(&made);
  }
  void Train(const char* confirmed) {
    ORTraining(db.data(), word.trace.data(), static_cast<long>(word.trace.size()),
               reinterpret_cast<const unsigned char*>(confirmed), array.data(),
               static_cast<long>(array.size()));
  }
};

TEST(OrthoLearning, TrainingIgnoresCaseAndTrainsEveryLetter) {
  STrainedWord t;
  t.Train("AB");
  EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), 2);
  EXPECT_EQ(U16(t.db.data() + 16), unsigned{'a'});
  EXPECT_EQ(U16(t.db.data() + 18), 2u);  // two strokes
  EXPECT_EQ(U16(t.db.data() + 28), unsigned{'b'});
}

TEST(OrthoLearning, WordsThatDoNotMatchTrainNothing) {
  const std::vector<const char*> cases = {"a-b", "a", "abc", "ba", ""};
  for (const char* confirmed : cases) {
    STrainedWord t;
    t.Train(confirmed);
    EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), 0) << confirmed;
  }
}

// A letter whose pieces give 256 entries or more before the final break is skipped; 255 still train.
TEST(OrthoLearning, LettersWithTooManyPointsAreSkipped) {
  for (auto [points, groups] : std::vector<std::pair<int, int>>{{253, 2}, {254, 1}}) {
    STrainedWord t;
    t.word = SWrittenWord();
    t.word.Node(kRWSBegin, 0, 0, 0);
    Stroke doubled;  // every point twice: at most 127 distinct points, as a sample needs
    for (int k = 0; k < points; ++k)
      doubled.emplace_back(10 * (k / 2), 7 * (k / 2));
    t.word.Letter('a', {doubled});  // a break, the points, a break: points + 2 entries
    t.word.Letter('b', {Line(400, 0, 400, 280, 30), Loop(450, 220, 50, 30)});
    t.word.Finish();
    uint8_t* made = nullptr;
    long size = 0;
    ORCreateLearnInfo(&t.word.xrdata, &t.word.graph, LinkEachXr, &made, &size);
    ASSERT_NE(made, nullptr);
    t.array = Bytes(made);
    ORLArrayDelete(&made);
    t.Train("ab");
    EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), groups) << points;
  }
}

// The same word learned again leaves the database as it was: every letter is already known. A new
// way of writing one letter adds a sample to that letter's group only.
TEST(OrthoLearning, AWordLearnedRepeatedlyMovesTheDatabaseOnce) {
  STrainedWord t;
  t.Train("ab");
  const std::vector<uint8_t> once = t.db;
  EXPECT_EQ(ReadBig32(once.data() + 12), 16u + 2 * 12 + 2 * 20);
  for (int i = 0; i < 5; ++i)
    t.Train("ab");
  EXPECT_EQ(t.db, once);

  STrainedWord other;
  other.word = SWrittenWord();
  other.word.Node(kRWSBegin, 0, 0, 0);
  other.word.Letter('a', {Line(100, 280, 200, 100, 30), Line(280, 120, 280, 280, 20)});
  other.word.Letter('b', {Line(400, 0, 400, 280, 30), Loop(450, 220, 50, 30)});
  other.word.Finish();
  uint8_t* made = nullptr;
  long size = 0;
  ORCreateLearnInfo(&other.word.xrdata, &other.word.graph, LinkEachXr, &made, &size);
  ASSERT_NE(made, nullptr);
  other.array = Bytes(made);
  ORLArrayDelete(&made);
  other.db = once;
  other.Train("ab");
  EXPECT_EQ(OrthoDatabaseGroups(other.db.data()), 2);
  EXPECT_EQ(OrthoDatabaseGroupSamples(other.db.data(), 0), 2);
  EXPECT_EQ(OrthoDatabaseGroupSamples(other.db.data(), 1), 1);
}

// The array as the learning handle stores it trains the same; an array whose header does not hold
// within the bytes given, or whose pieces lie outside the trace, trains nothing.
TEST(OrthoLearning, StoredArraysAreCheckedBeforeUse) {
  STrainedWord reference;
  reference.Train("ab");
  struct Case {
    const char* name;
    unsigned long at;
    int width;
    uint32_t value;
    long size;
  };
  const long n = static_cast<long>(reference.array.size());
  const std::vector<Case> cases = {
      {"stored as it is", 0, 0, 0, n},
      {"cut short", 0, 0, 0, n - 4},
      {"total beyond the bytes", 0, 4, 0x10000, n},
      {"entries beyond capacity", 14, 2, 200, n},
      {"parts beyond capacity", 16, 2, 9, n},
      {"piece beyond the trace", 0, -1, 5000, n},
      {"piece before the trace", 0, -1, 0xFFFF, n},
  };
  for (const Case& c : cases) {
    STrainedWord t;
    std::vector<uint8_t> bytes = t.array;
    if (c.width == 4) WriteBig32(bytes.data() + c.at, c.value);
    if (c.width == 2) WriteBig16(bytes.data() + c.at, static_cast<long>(c.value));
    if (c.width == -1) {
      const unsigned long parts = ReadBig32(bytes.data() + 4);
      WriteBig16(bytes.data() + parts + (c.value == 5000 ? 2 : 0), static_cast<long>(c.value));
    }
    t.array.assign(bytes.begin(), bytes.begin() + c.size);
    t.Train("ab");
    if (c.size == n && c.width == 0) {
      EXPECT_EQ(t.db, reference.db) << c.name;
    } else if (c.width == -1) {
      EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), 1) << c.name;  // only b is trained
    } else {
      EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), 0) << c.name;
    }
  }
}

// Memory that runs out gives no array and trains nothing; nothing is left allocated.
TEST(OrthoLearning, MemoryThatRunsOutGivesNoArrayAndNoTraining) {
  for (int failing = 1; failing <= 2; ++failing) {
    SWrittenWord w = WordAB();
    uint8_t* array = nullptr;
    long size = 9;
    const long blocks = HWRMemoryBlocksInUse();
    HWRMemoryFailAllocation(failing);
    ORCreateLearnInfo(&w.xrdata, &w.graph, LinkEachXr, &array, &size);
    HWRMemoryFailAllocation(0);
    EXPECT_EQ(array, nullptr) << failing;
    EXPECT_EQ(size, 0) << failing;
    EXPECT_EQ(HWRMemoryBlocksInUse(), blocks) << failing;
  }
  for (int failing = 1; failing <= 2; ++failing) {
    STrainedWord t;
    HWRMemoryFailAllocation(failing);
    t.Train("ab");
    HWRMemoryFailAllocation(0);
    // The first failure loses the buffer (nothing trained), the second one letter's answer list.
    EXPECT_EQ(OrthoDatabaseGroups(t.db.data()), failing - 1) << failing;
  }
}

}  // namespace
}  // namespace ortho_learning_test
