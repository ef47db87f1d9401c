// Word traces: building the trace of all strokes from the framework's strokes into a buffer it is sized
// for, finding one stroke in it, cutting out a descriptor's trace (with a hyphenated word's lines
// joined), releasing strokes and keeping a descriptor's recognition results.
#include "recognition/cursive-words/WordTraces.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Strokes.h"
#include "tests/recognition/dictionaries/HandInk.h"
#include "tests/support/RomBugsSwitch.h"

namespace WordTracesTest {

using Points = std::vector<std::pair<long, long>>;

// Follows ink from framework strokes to one flat point trace, from that trace to the points of a
// single word, and from recognition answers to the results kept on a word's descriptor. A trace
// opens with a marker and has one after each stroke, so two strokes of 3 and 2 points take 3 + 2 +
// 2 + 1 = 8 entries. Descriptors name strokes by number, and the stroke bitmap turns a number into
// an ordinal in the trace, so bitmap and trace must describe the same strokes. A word is either a
// pointer into the trace or an allocated copy that the caller frees, and the copied flag tells
// which.
constexpr PS_point_type kMark{0, -1};

// A null-terminated list of strokes through whole-pixel points.
struct StrokeList {
  // The array has one slot more than there are strokes, for the null that ends the list.
  explicit StrokeList(const std::vector<Points>& strokes) {
    list = new TStroke*[strokes.size() + 1];
    for (size_t s = 0; s < strokes.size(); ++s) {
      TStroke* stroke = TStroke::Make(0);
      for (const auto& [x, y] : strokes[s]) {
        // Whole pixels go into the upper 16 bits of a Fixed, so pixel 10 is stored as 10 x 65536.
        TabPt tab{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16), 0, 0};
        stroke->AddPoint(&tab);
      }
      stroke->EndStroke();
      list[s] = stroke;
    }
    list[strokes.size()] = nullptr;
  }
  ~StrokeList() { DisposeTStrokes(list); }
  // Copying is barred because two owners would each pass the same list to DisposeTStrokes.
  StrokeList(const StrokeList&) = delete;
  StrokeList& operator=(const StrokeList&) = delete;
  TStroke** list;
};

// Both coordinates must match, so a point that merely has x = 0 does not count as a marker.
bool IsMark(const PS_point_type& p) {
  return p.x == kMark.x && p.y == kMark.y;
}

// A trace written by hand: each stroke's points as given, markers around them.
std::vector<PS_point_type> Trace(const std::vector<std::vector<PS_point_type>>& strokes) {
  std::vector<PS_point_type> trace{kMark};
  for (const auto& stroke : strokes) {
    trace.insert(trace.end(), stroke.begin(), stroke.end());
    trace.push_back(kMark);
  }
  return trace;
}

// The points of a trace against the points wanted.
void ExpectTrace(const PS_point_type* trace, short points, const std::vector<PS_point_type>& want) {
  // The count is compared before any point is read, so a wrong length ends this helper instead of
  // indexing past the trace.
  ASSERT_EQ(static_cast<size_t>(points), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(trace[i].x, want[i].x) << i;
    EXPECT_EQ(trace[i].y, want[i].y) << i;
  }
}

void SetBits(uint8_t* bits, std::initializer_list<long> strokes) {
  // Clearing first makes the given strokes the whole content of the bitmap, whatever it held
  // before.
  std::memset(bits, 0, kGCStrokeBitsBytes);
  for (long s : strokes)
    GCSetStrokePresent(bits, s, true);
}

TEST(WordTraceBuild, StrokesBecomeMarkedRunsInTabletUnits) {
  StrokeList strokes({{{10, 20}, {11, 21}, {12, 22}}, {{30, 5}, {31, 6}}});
  PS_point_type* trace = nullptr;
  // Starting at -1 shows that the call itself sets both counts.
  short num_strokes = -1, num_points = -1;
  ASSERT_EQ(GetTraceFromStrokes(strokes.list, &trace, &num_strokes, &num_points), 0);
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(num_strokes, 2);
  EXPECT_EQ(num_points, (3 + 1) + (2 + 1) + 1);
  // The tablet scale is 8.0 at start: whole pixels become eighths.
  std::vector<PS_point_type> want = Trace({{{80, 160}, {88, 168}, {96, 176}}, {{240, 40}, {248, 48}}});
  ExpectTrace(trace, num_points, want);
  // With a null pointer passed in, the call allocates the trace and the caller has to free it.
  HWRMemoryFree(trace);
}

TEST(WordTraceBuild, OtherScalesRoundAndNegativeCoordinatesAreShiftedAway) {
  FPoint saved = gTabScale;
  // The mirrored x gives negative values and the halved y gives a fraction for odd pixels, so one
  // stroke covers both the shift and the rounding.
  gTabScale = FPoint{-kFixedOne, kFixedOne / 2};
  StrokeList strokes({{{10, 21}, {12, 40}}});
  PS_point_type* trace = nullptr;
  short num_strokes = 0, num_points = 0;
  ASSERT_EQ(GetTraceFromStrokes(strokes.list, &trace, &num_strokes, &num_points), 0);
  gTabScale = saved;
  ASSERT_EQ(num_points, 4);
  EXPECT_TRUE(IsMark(trace[0]));
  EXPECT_TRUE(IsMark(trace[3]));
  // x: -10 and -12, shifted by the smallest (-12); y: 10.5 rounds to 11, 20 stays (smallest y is not
  // negative, so y is not shifted).
  EXPECT_EQ(trace[1].x, 2);
  EXPECT_EQ(trace[2].x, 0);
  EXPECT_EQ(trace[1].y, 11);
  EXPECT_EQ(trace[2].y, 20);
  HWRMemoryFree(trace);
}

TEST(WordTraceBuild, ACallersBufferIsFilledOnlyWhenTheTraceFits) {
  StrokeList strokes({{{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {{5, 5}, {6, 6}}});
  // Nine entries: six points, two closing markers and the leading one.
  constexpr long kNeeded = (4 + 1) + (2 + 1) + 1;
  const PS_point_type guard{1234, 4321};
  struct Case {
    long capacity;
    long result;
  };
  // One entry too few, the exact need and no room at all, so the limit is tested on both sides.
  for (Case c : {Case{kNeeded - 1, -1}, Case{kNeeded, 0}, Case{0, -1}}) {
    // The real buffer is four points longer than the need and filled with a guard value, so a
    // write past the stated capacity shows up without leaving the vector.
    std::vector<PS_point_type> buffer(kNeeded + 4, guard);
    PS_point_type* trace = buffer.data();
    short num_strokes = -1, num_points = -1;
    EXPECT_EQ(NewGetTraceFromStrokes(strokes.list, &trace, &num_strokes, &num_points, c.capacity), c.result)
        << c.capacity;
    // The caller's buffer stays in use in every case; it is not exchanged for an allocated one,
    // even on refusal.
    EXPECT_EQ(trace, buffer.data());
    if (c.result == 0) {
      EXPECT_EQ(num_points, kNeeded);
      EXPECT_EQ(num_strokes, 2);
    } else {
      EXPECT_EQ(num_points, 0);
      EXPECT_EQ(num_strokes, 0);
    }
    // Nothing is written past the capacity given, and a refused trace writes nothing at all.
    long untouched_from = c.result == 0 ? c.capacity : 0;
    for (size_t i = static_cast<size_t>(untouched_from); i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i].x, guard.x) << c.capacity << " at " << i;
      EXPECT_EQ(buffer[i].y, guard.y) << c.capacity << " at " << i;
    }
  }
}

TEST(WordTraceBuild, NoStrokesGiveOnlyTheLeadingMarker) {
  TStroke* none[] = {nullptr};
  PS_point_type buffer[2] = {{7, 7}, {7, 7}};
  PS_point_type* trace = buffer;
  short num_strokes = -1, num_points = -1;
  // Room for one point is enough here, since only the marker is written. The point count is still
  // reported as 0, not 1.
  EXPECT_EQ(NewGetTraceFromStrokes(none, &trace, &num_strokes, &num_points, 1), 0);
  EXPECT_TRUE(IsMark(buffer[0]));
  EXPECT_EQ(buffer[1].x, 7);
  EXPECT_EQ(num_strokes, 0);
  EXPECT_EQ(num_points, 0);
}

TEST(WordTraceFind, StrokesByOrdinalAndNoneOutsideTheTrace) {
  // Ten entries with markers at 0, 3, 5 and 9. Neighbouring strokes share a marker: the first
  // stroke covers entries 0 to 3 and the second 3 to 5, which gives the starts and counts below.
  std::vector<PS_point_type> trace = Trace({{{1, 1}, {2, 2}}, {{3, 3}}, {{4, 4}, {5, 5}, {6, 6}}});
  const short n = static_cast<short>(trace.size());
  struct Case {
    const char* name;
    PS_point_type* trace;
    short num_points;
    short ordinal;
    long start;  // index into the trace, -1 for none
    short count;
  };
  // A stroke counts only with both its markers inside the given length. Cut to 3 entries, the
  // trace holds the first stroke's points but not the marker at 3, so nothing is found.
  const Case cases[] = {
      {"first", trace.data(), n, 0, 0, 4},
      {"second", trace.data(), n, 1, 3, 3},
      {"third", trace.data(), n, 2, 5, 5},
      {"past the last", trace.data(), n, 3, -1, 0},
      {"far past the last", trace.data(), n, 200, -1, 0},
      {"negative ordinal", trace.data(), n, -1, -1, 0},
      {"one point", trace.data(), 1, 0, -1, 0},
      {"no points", trace.data(), 0, 0, -1, 0},
      {"negative count", trace.data(), -5, 0, -1, 0},
      {"no trace", nullptr, n, 0, -1, 0},
      {"cut before the closing marker", trace.data(), 3, 0, -1, 0},
  };
  for (const Case& c : cases) {
    // Start and count hold wrong values beforehand, so a failed search must actively reset them to
    // null and 0.
    PS_point_type* start = trace.data() + 1;
    short count = 99;
    GCGetStrokeFromTrace(c.trace, c.num_points, c.ordinal, &start, &count);
    EXPECT_EQ(count, c.count) << c.name;
    if (c.start < 0) {
      EXPECT_EQ(start, nullptr) << c.name;
    } else {
      EXPECT_EQ(start, trace.data() + c.start) << c.name;
    }
  }
}

// Strokes first to last form the consecutive run; extra lists further strokes of the word by
// number.
GCWordDescrType Descriptor(uint8_t first, uint8_t last, std::initializer_list<uint8_t> extra = {}) {
  GCWordDescrType d{};
  d.first = first;
  d.last = last;
  long k = 0;
  for (uint8_t e : extra)
    d.extra[k++] = e;
  return d;
}

TEST(WordTraceOfDescriptor, ConsecutiveStrokesPointIntoTheTrace) {
  uint8_t bits[kGCStrokeBitsBytes];
  SetBits(bits, {0, 2, 3, 4});  // stroke 1 was released: stroke 2 has ordinal 1
  std::vector<PS_point_type> trace = Trace({{{1, 1}}, {{2, 2}, {2, 3}}, {{3, 3}}, {{4, 4}}});
  GCWordDescrType d = Descriptor(2, 3);
  PS_point_type* word = nullptr;
  short points = 0;
  // A nonzero start shows that the flag is cleared when nothing is copied.
  unsigned long copied = 9;
  ASSERT_EQ(GCWDGetTrace(trace.data(), &d, bits, &word, &points, &copied), 0);
  EXPECT_EQ(copied, 0u);
  // Ordinal 1 begins at the marker at index 2, and the word runs through index 7, the marker after
  // stroke 3. Nothing is freed here because the word lies inside the vector.
  EXPECT_EQ(word, trace.data() + 2);
  EXPECT_EQ(points, 6);  // marker, 2 points, marker, 1 point, marker
}

TEST(WordTraceOfDescriptor, ExtraStrokesAreCopiedWithOneMarkerBetweenStrokes) {
  uint8_t bits[kGCStrokeBitsBytes];
  SetBits(bits, {0, 1, 2, 3});
  std::vector<PS_point_type> trace = Trace({{{1, 1}}, {{2, 2}}, {{3, 3}, {3, 4}}, {{4, 4}}});
  // Stroke 2 belongs to the word but stroke 1 does not, so the points are not contiguous in the
  // trace and have to be copied.
  GCWordDescrType d = Descriptor(0, 0, {2});
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  ASSERT_EQ(GCWDGetTrace(trace.data(), &d, bits, &word, &points, &copied), 0);
  // This must hold before the release below: an uncopied word would point into the vector, which
  // HWRMemoryFree must not be given.
  ASSERT_EQ(copied, 1u);
  std::vector<PS_point_type> want = Trace({{{1, 1}}, {{3, 3}, {3, 4}}});
  ExpectTrace(word, points, want);
  HWRMemoryFree(word);
}

TEST(WordTraceOfDescriptor, AStrokeTheBitmapOrTheTraceLacksFails) {
  uint8_t bits[kGCStrokeBitsBytes];
  std::vector<PS_point_type> trace = Trace({{{1, 1}}, {{2, 2}}});
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  SetBits(bits, {0, 1});
  // The run 0 to 2 needs stroke 2, which neither the bitmap nor the trace has.
  GCWordDescrType missing_in_bitmap = Descriptor(0, 2);
  EXPECT_EQ(GCWDGetTrace(trace.data(), &missing_in_bitmap, bits, &word, &points, &copied), -1);
  GCWordDescrType missing_extra = Descriptor(0, 0, {5});
  EXPECT_EQ(GCWDGetTrace(trace.data(), &missing_extra, bits, &word, &points, &copied), -1);
  // After the failures the outputs still offer no word: a null pointer and 0 points.
  EXPECT_EQ(word, nullptr);
  EXPECT_EQ(points, 0);
  EXPECT_EQ(GCWDGetTrace(nullptr, &missing_extra, bits, &word, &points, &copied), -1);
  EXPECT_EQ(GCWDGetTrace(trace.data(), nullptr, bits, &word, &points, &copied), -1);
}

// The first line ends "wo-" (strokes 0, 1 and the hyphen 2 reaching farthest right); the second line
// holds "rd" (strokes 3, 4) further left and lower.
struct HyphenatedWord {
  HyphenatedWord() {
    SetBits(bits, {0, 1, 2, 3, 4});
    trace = Trace({{{100, 50}, {120, 60}},
                   {{130, 50}, {150, 55}},
                   {{160, 52}, {190, 52}},
                   {{10, 150}, {20, 160}},
                   {{30, 150}, {40, 155}}});
    d = Descriptor(0, 4);
    // The first three strokes, hyphen included, belong to the first line; the offsets below apply
    // to the strokes after them.
    d.cont_strokes = 3;
    d.cont_dx = 150;  // end of the first part minus start of the second
    d.cont_dy = -100;
    // Splits after the word's 1st, 2nd (before the hyphen) and 3rd (the hyphen itself) and 4th strokes.
    const uint8_t pos[] = {1, 3, 4, 2};
    const int8_t sure[] = {-10, -20, -30, -40};
    // Position and sureness are parallel arrays. The sureness values all differ, so the tests can
    // tell which entry ended up where.
    for (int i = 0; i < 4; ++i) {
      d.split.split_pos[i] = pos[i];
      d.split.split_sure[i] = sure[i];
    }
  }
  uint8_t bits[kGCStrokeBitsBytes];
  std::vector<PS_point_type> trace;
  GCWordDescrType d;
};

TEST(WordTraceOfDescriptor, AHyphenatedWordLosesItsHyphenAndItsSecondLineMoves) {
  // With true, split entries above the hyphen are lowered as they move down; the next test covers
  // the outcome with false.
  TRomBugs fixed(true);
  HyphenatedWord w;
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  ASSERT_EQ(GCWDGetTrace(w.trace.data(), &w.d, w.bits, &word, &points, &copied), 0);
  ASSERT_EQ(copied, 1u);
  // Only the second part moves: (10, 150) + (150, -100) = (160, 50).
  std::vector<PS_point_type> want =
      Trace({{{100, 50}, {120, 60}}, {{130, 50}, {150, 55}}, {{160, 50}, {170, 60}}, {{180, 50}, {190, 55}}});
  ExpectTrace(word, points, want);
  HWRMemoryFree(word);
  // The hyphen was the word's third stroke (r = 3): that entry goes, those above move down one.
  const uint8_t pos[] = {1, 3, 2, 0};
  // Positions 1, 3, 4, 2 become 1, 3, 2, 0. The entry at 3 is the hyphen's and goes with its -20;
  // 4 drops to 3 because one stroke before it is gone; 2 lies below the hyphen and keeps its
  // value; the freed last place is zeroed.
  const int8_t sure[] = {-10, -30, -40, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.d.split.split_pos[i], pos[i]) << i;
    EXPECT_EQ(w.d.split.split_sure[i], sure[i]) << i;
  }
}

TEST(WordTraceOfDescriptor, RomBehaviourCopiesTheLaterSplitEntriesUnchanged) {
  TRomBugs rom(false);
  HyphenatedWord w;
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  ASSERT_EQ(GCWDGetTrace(w.trace.data(), &w.d, w.bits, &word, &points, &copied), 0);
  HWRMemoryFree(word);
  // Each later entry is copied one place down as it was, and its own place keeps it, lowered.
  const uint8_t pos[] = {1, 4, 2, 2};
  // From 1, 3, 4, 2 the 4 is copied over the 3 without being lowered. Its old place, lowered to 3,
  // is then overwritten by the 2. Nothing is copied over the last place, so the 2 and its -40
  // appear twice.
  const int8_t sure[] = {-10, -30, -40, -40};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(w.d.split.split_pos[i], pos[i]) << i;
    EXPECT_EQ(w.d.split.split_sure[i], sure[i]) << i;
  }
}

// A word hyphenated at a line end, grouped and then cut out: the hyphen is gone and the second line's
// part continues the first on its line.
TEST(WordTraceOfDescriptor, AGroupedHyphenatedWordIsJoinedOntoItsFirstLine) {
  TRomBugs fixed(true);
  using namespace HandInk;
  const std::vector<Stroke> writing = {ArcWord(100, 300, 5), ArcWord(400, 300, 5), FlatStroke(552, 280, 50),
                                       ArcWord(100, 700, 5), ArcWord(400, 700, 5)};
  std::vector<PS_point_type> trace = Trace(writing);
  Handle segment_handle = GCNewRecSegment();
  // The descriptors are reached through the locked pointer, so the handle stays locked until the
  // last use of joined.
  auto* segment = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(segment_handle));
  GCGroupParmStruct parms{};
  parms.letter_spacing = 5;
  parms.keep_open = 3;
  parms.restart_stroke = kGCSessionStrokes;
  for (long s = 0; s < static_cast<long>(writing.size()); ++s)
    GCSetStrokePresent(parms.stroke_bits, s, true);
  ASSERT_EQ(GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), 1, 0, &parms), 0);
  GCWordDescrType* joined = nullptr;
  // The grouping returns several descriptors; the hyphenated word is the one with a nonzero count
  // of strokes before its continuation.
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
       d = GCGetNextWordDescriptor(segment, d))
    if (d->cont_strokes != 0) joined = d;
  ASSERT_NE(joined, nullptr);
  PS_point_type* word = nullptr;
  short points = 0;
  unsigned long copied = 0;
  ASSERT_EQ(GCWDGetTrace(trace.data(), joined, parms.stroke_bits, &word, &points, &copied), 0);
  ASSERT_EQ(copied, 1u);
  // The first line's word and the continuation, without the hyphen.
  std::vector<PS_point_type> first_part = writing[1], second_part = writing[3];
  // A leading marker, then each part with its closing marker. Had the hyphen stayed, its points
  // and marker would make this sum too small.
  ASSERT_EQ(static_cast<size_t>(points), 1 + first_part.size() + 1 + second_part.size() + 1);
  for (size_t i = 0; i < first_part.size(); ++i) {
    EXPECT_EQ(word[1 + i].x, first_part[i].x);
    EXPECT_EQ(word[1 + i].y, first_part[i].y);
  }
  // Steps over the leading marker, the first part and the marker that closes it.
  const PS_point_type* moved = word + 1 + first_part.size() + 1;
  for (size_t i = 0; i < second_part.size(); ++i) {
    // Every point of the second part must move by the same offset, the one the grouping stored in
    // the descriptor, so its shape is unchanged.
    EXPECT_EQ(moved[i].x - second_part[i].x, joined->cont_dx);
    EXPECT_EQ(moved[i].y - second_part[i].y, joined->cont_dy);
  }
  // It now starts about where the first part ended and sits on the first line.
  EXPECT_GT(moved[0].x, first_part.back().x);
  EXPECT_LT(moved[0].x, first_part.back().x + 120);
  // Within 40 units of the first line's end, where the unmoved part would be about 400 away.
  EXPECT_LT(std::abs(moved[0].y - first_part.back().y), 40);
  HWRMemoryFree(word);
  // The lock is given back before the segment is disposed of; the group results in parms have a
  // handle of their own and are released separately.
  HWRMemoryUnlockHandle(segment_handle);
  GCDisposeGResHandle(&parms.group_results);
  GCDisposeRecSegment(segment_handle);
}

TEST(WordTraceJoin, InPlaceReturnsTheHyphensOrdinal) {
  HyphenatedWord w;
  short n = static_cast<short>(w.trace.size());
  // The result counts strokes from 0, so the hyphen, third of the word, gives 2. The last argument
  // is the value to return when no hyphen is found.
  EXPECT_EQ(GCMergeLinesAndRemoveDash(w.trace.data(), &n, 150, -100, 3, -99), 2);
  // Three entries go: the hyphen's two points and one marker.
  EXPECT_EQ(n, static_cast<short>(w.trace.size()) - 3);
  // Index 7 held the hyphen's first point; the second line has closed up into its place and been
  // shifted.
  EXPECT_EQ(w.trace[7].x, 10 + 150);
  EXPECT_EQ(w.trace[7].y, 150 - 100);

  // Every x is 0 in this trace. The call then returns its last argument, -99, instead of an
  // ordinal and leaves the point count as it was.
  std::vector<PS_point_type> zero = Trace({{{0, 5}, {0, 6}}, {{0, 7}}});
  short zn = static_cast<short>(zero.size());
  EXPECT_EQ(GCMergeLinesAndRemoveDash(zero.data(), &zn, 1, 1, 1, -99), -99);
  EXPECT_EQ(zn, static_cast<short>(zero.size()));

  // Two entries cannot hold even one stroke, which needs a marker, a point and a marker. Such bad
  // arguments give -1, distinct from the -99 for no hyphen.
  short few = 2;
  EXPECT_EQ(GCMergeLinesAndRemoveDash(w.trace.data(), &few, 1, 1, 1, -99), -1);
  EXPECT_EQ(GCMergeLinesAndRemoveDash(w.trace.data(), &n, 1, 1, 0, -99), -1);
  EXPECT_EQ(GCMergeLinesAndRemoveDash(nullptr, &n, 1, 1, 1, -99), -1);
  EXPECT_EQ(GCMergeLinesAndRemoveDash(w.trace.data(), nullptr, 1, 1, 1, -99), -1);
}

TEST(WordTraceRelease, ADescriptorsStrokesLeaveTheBitmap) {
  uint8_t bits[kGCStrokeBitsBytes];
  SetBits(bits, {1, 2, 3, 4, 7, 9});
  GCWordDescrType d = Descriptor(2, 3, {7, 9});
  ASSERT_EQ(GCWDRemoveStrokesFromList(&d, bits), 0);
  // Of six strokes, the run 2 to 3 and the extras 7 and 9 leave; 1 and 4 remain, although 4
  // directly follows the run.
  EXPECT_EQ(GCGetNumOfStrokesInList(bits), 2);
  EXPECT_TRUE(GCStrokeIsPresent(bits, 1));
  EXPECT_TRUE(GCStrokeIsPresent(bits, 4));
  EXPECT_EQ(GCWDRemoveStrokesFromList(nullptr, bits), -1);
  EXPECT_EQ(GCWDRemoveStrokesFromList(&d, nullptr), -1);
}

TEST(WordTraceRelease, RomBehaviourStopsAtAnExtraStrokeNotAboveItsPlace) {
  struct Case {
    bool fixed;
    bool one_left;  // stroke 1, the second extra entry, stays present
  };
  for (Case c : {Case{true, false}, Case{false, true}}) {
    TRomBugs rom(c.fixed);
    uint8_t bits[kGCStrokeBitsBytes];
    SetBits(bits, {1, 5, 6});
    // The extra entries are 5 at place 0 and 1 at place 1. With false, 5 is above 0 and is
    // removed, but 1 is not above 1, so the walk ends there and stroke 1 stays.
    GCWordDescrType d = Descriptor(6, 6, {5, 1});
    ASSERT_EQ(GCWDRemoveStrokesFromList(&d, bits), 0);
    EXPECT_FALSE(GCStrokeIsPresent(bits, 5));
    EXPECT_EQ(GCStrokeIsPresent(bits, 1), c.one_left) << c.fixed;
  }
}

TEST(WordTraceResults, StatusesMarkTheDescriptorAndAnswersAreKept) {
  struct Case {
    long status;
    unsigned long flag;
  };
  // Each failure status maps to one flag. The answers pointer may be null here, and no results
  // handle is made.
  for (Case c : {Case{-9, kGCSearchFailed}, Case{-8, kGCTrajectoryFailed}, Case{-3, kGCRecognitionFailed}}) {
    GCWordDescrType d{};
    ASSERT_EQ(GCWDWriteRecResults(&d, nullptr, nullptr, nullptr, c.status, nullptr, 0), 0);
    EXPECT_EQ(d.flags, c.flag) << c.status;
    EXPECT_EQ(d.rec_results, nullptr);
  }
  EXPECT_EQ(GCWDWriteRecResults(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0), -1);

  // No answer still stores a results handle, with a count of 0.
  GCWordDescrType empty{};
  rec_w_type none{};
  // The single zeroed record has an empty word, so the list ends at once and one record is enough.
  ASSERT_EQ(GCWDWriteRecResults(&empty, nullptr, &none, nullptr, 0, nullptr, 0), 0);
  // The last argument picks the flag: 0 gives kGCResults here, 1 gives kGCResultsAlternate below.
  EXPECT_EQ(empty.flags, kGCResults);
  ASSERT_NE(empty.rec_results, nullptr);
  GCRecResults* kept = GCLockRecResultsHandle(empty.rec_results);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->num_answers, 0);
  EXPECT_EQ(kept->split_record, nullptr);
  GCUnlockRecResultsHandle(empty.rec_results);
  HWRMemoryFreeHandle(empty.rec_results);

  // Two answers and a split record of one word (not kept), then of two words (kept with its length).
  rec_w_type answers[3]{};
  // Five bytes take the closing zero along. The third record stays zeroed and ends the list after
  // two answers.
  std::memcpy(answers[0].word, "word", 5);
  std::memcpy(answers[1].word, "ward", 5);
  // The five bytes after the header match the stroke counts set below, 3 + 2. The filler is
  // nonzero, so the later comparison would notice bytes that were not copied.
  std::vector<uint8_t> split(kSplitHeaderSize + 5, 0xAB);
  // The filler also covers the per-word stroke counts, so all of them are cleared before the two
  // real ones are set.
  for (long w = 0; w < kSplitWords; ++w)
    split[kSplitStrokeCountsByte + w] = 0;
  split[kSplitStrokeCountsByte] = 3;
  split[kSplitStrokeCountsByte + 1] = 2;
  for (uint8_t words : {uint8_t{1}, uint8_t{2}}) {
    // Only this byte differs between the two passes, so it alone decides whether the split record
    // is kept.
    split[kSplitWordCountByte] = words;
    GCWordDescrType d{};
    ASSERT_EQ(GCWDWriteRecResults(&d, nullptr, answers, nullptr, 0, split.data(), 1), 0);
    EXPECT_EQ(d.flags, kGCResultsAlternate);
    GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->num_answers, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(results->answers[1].word), "ward");
    if (words == 1) {
      EXPECT_EQ(results->split_length, 0);
      EXPECT_EQ(results->split_record, nullptr);
    } else {
      // The record carries no explicit length; the stored one is the header plus one byte per
      // stroke, 3 + 2.
      EXPECT_EQ(results->split_length, kSplitHeaderSize + 5);
      ASSERT_NE(results->split_record, nullptr);
      EXPECT_EQ(std::memcmp(results->split_record, split.data(), split.size()), 0);
    }
    // Each pass makes its own results handle, so it is unlocked and freed before the descriptor
    // goes out of scope.
    GCUnlockRecResultsHandle(d.rec_results);
    HWRMemoryFreeHandle(d.rec_results);
  }
  // A null handle is accepted by both calls: locking gives null and unlocking gives 0.
  EXPECT_EQ(GCLockRecResultsHandle(nullptr), nullptr);
  EXPECT_EQ(GCUnlockRecResultsHandle(nullptr), 0);
}

}  // namespace WordTracesTest
