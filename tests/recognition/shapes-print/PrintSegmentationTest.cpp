// Segment hypotheses: the emission order of a plain word, joined groups and forced boundaries, the
// window that grows too long, each segment's own list, bounds and overlaps, the 900-segment cap, and a
// seeded model check of random words against the invariants the word search relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "recognition/framework/StrokeDomains.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintSegmentation.h"
#include "recognition/shapes-print/PrintStrokeJoining.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace print_segmentation_test {
namespace {

constexpr Fixed kRefSize = 1235353;  // 18.85, the reference character size

Fixed F(double v) {
  return static_cast<Fixed>(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
}

TesStroke* Line(double x0, double y0, double x1, double y1, int count) {
  std::vector<FPoint> points;
  for (int k = 0; k < count; ++k) {
    const double t = count > 1 ? static_cast<double>(k) / (count - 1) : 0.0;
    points.push_back(FPoint{F(x0 + (x1 - x0) * t), F(y0 + (y1 - y0) * t)});
  }
  return StrokeCreate(static_cast<int16_t>(points.size()), points.data());
}

// One word: its strokes, numbered as the word recognizer numbers them, and its segments.
class Word {
 public:
  ~Word() { Clear(); }
  void Add(TesStroke* s, uint8_t kind = 0, Fixed gap = 0) {
    SegmentStrokeData(s, kind, static_cast<short>(fStrokes.size()), gap);
    fStrokes.push_back(s);
  }
  long Segment(unsigned char simple = 0) {
    fSegments.assign(kSegMaxSegments, nullptr);
    fCount = SegmentChars(static_cast<short>(fStrokes.size()), fStrokes.data(), kRefSize, fSegments.data(),
                          simple, nullptr);
    return fCount;
  }
  std::vector<std::pair<int, int>> Runs() const {
    std::vector<std::pair<int, int>> runs;
    for (long k = 0; k < fCount; ++k)
      runs.emplace_back(fSegments[k]->first, fSegments[k]->first + fSegments[k]->nstrokes - 1);
    return runs;
  }
  std::vector<int> Backs() const {
    std::vector<int> backs;
    for (long k = 0; k < fCount; ++k)
      backs.push_back(fSegments[k]->back);
    return backs;
  }
  void Clear() {
    for (long k = 0; k < fCount; ++k)
      SegmentDestroy(fSegments[k]);
    fCount = 0;
    for (TesStroke* s : fStrokes)
      StrokeDestroy(s);
    fStrokes.clear();
  }
  std::vector<TesStroke*> fStrokes;
  std::vector<TesSegment*> fSegments;
  long fCount = 0;
};

class PrintSegmentation : public testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    fSavedFragment = FragmentLigatures;
  }
  void TearDown() override {
    FragmentLigatures = fSavedFragment;
    SegmentQuiesce();
    RSfRcl();
  }
  long fSavedFragment = 1;
};

using Runs = std::vector<std::pair<int, int>>;

TEST_F(PrintSegmentation, ThreePlainStrokesGiveEveryRunInOrder) {
  Word w;
  for (int k = 0; k < 3; ++k)
    w.Add(Line(2 * k, 0, 2 * k, 20, 11), 0, F(0.25 * k));
  ASSERT_EQ(w.Segment(), 6);
  EXPECT_EQ(w.Runs(), (Runs{{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}}));
  EXPECT_EQ(w.Backs(), (std::vector<int>{1, 2, 3, 1, 2, 1}));
  for (long k = 0; k < w.fCount; ++k) {
    const TesSegment* seg = w.fSegments[k];
    EXPECT_EQ(seg->key, -1);  // for the word recognizer to set
    EXPECT_EQ(seg->word_break, F(0.25 * seg->first));
    EXPECT_EQ(seg->strokes->count, seg->nstrokes);
  }
  // seg_mark: the last segment emitted when the stroke was passed.
  EXPECT_EQ(w.fStrokes[0]->seg_mark, 2);
  EXPECT_EQ(w.fStrokes[1]->seg_mark, 4);
  EXPECT_EQ(w.fStrokes[2]->seg_mark, 5);
}

TEST_F(PrintSegmentation, AJoinedGroupIsNeverEnteredOrLeftInTheMiddle) {
  Word w;
  w.Add(Line(5, 0, 5, 20, 11));
  w.Add(Line(10, 0, 20, 20, 11));  // strokes 1, 2 and 3 cross in one box
  w.Add(Line(20, 0, 10, 20, 11));
  w.Add(Line(10, 10, 20, 10, 11));
  w.Add(Line(25, 0, 25, 20, 11));
  w.Segment();
  EXPECT_EQ(w.fStrokes[1]->join_type, 1);
  EXPECT_EQ(w.fStrokes[2]->join_type, 2);
  EXPECT_EQ(w.fStrokes[3]->join_type, 3);
  EXPECT_EQ(w.Runs(), (Runs{{0, 0}, {0, 3}, {0, 4}, {1, 3}, {1, 4}, {4, 4}}));
  EXPECT_EQ(w.Backs(), (std::vector<int>{1, 2, 3, 1, 2, 1}));
  // The group's segment holds its three strokes in writing order.
  const TesSegment* group = w.fSegments[3];
  ASSERT_EQ(group->strokes->count, 3);
  EXPECT_EQ(group->strokes->strokes[0]->order, 1);
  EXPECT_EQ(group->bounds.left, F(10));
  EXPECT_EQ(group->bounds.right, F(20));
}

TEST_F(PrintSegmentation, AForcedBoundaryKeepsSegmentsOnOneSide) {
  for (uint8_t kind : {0, 2}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Word w;
    for (int k = 0; k < 4; ++k)
      w.Add(Line(2 * k, 0, 2 * k, 20, 11));
    // Far to the right (a boundary by distance) or close by with a forced break mode.
    w.Add(kind == 0 ? Line(60, 0, 60, 20, 11) : Line(8, 0, 8, 20, 11), kind);
    w.Add(kind == 0 ? Line(62, 0, 62, 20, 11) : Line(10, 0, 10, 20, 11));
    w.Segment();
    ASSERT_GT(w.fCount, 0);
    for (auto [first, last] : w.Runs())
      EXPECT_TRUE(last <= 3 || first >= 4) << first << "-" << last;
    EXPECT_EQ(w.Runs().back(), (std::pair<int, int>{5, 5}));
  }
}

TEST_F(PrintSegmentation, ABoundaryAtAStrokeWithABreakModeDoesNotHoldBackLaterOnes) {
  // Distance boundaries before strokes 1 and 3; stroke 1 also carries break mode 1, which forces no
  // boundary of its own. The boundary before stroke 3 must still hold.
  Word w;
  w.Add(Line(0, 0, 0, 20, 11));
  w.Add(Line(40, 0, 40, 20, 11), 1);
  w.Add(Line(42, 0, 42, 20, 11));
  w.Add(Line(80, 0, 80, 20, 11));
  w.Add(Line(82, 0, 82, 20, 11));
  w.Segment();
  EXPECT_EQ(w.Runs(), (Runs{{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}, {3, 3}, {3, 4}, {4, 4}}));
}

TEST_F(PrintSegmentation, ASeventhStrokeForcesTheSegmentsOfTheWindowsFirstStroke) {
  for (long fragment : {1L, 0L}) {
    SCOPED_TRACE(fragment);
    FragmentLigatures = fragment;
    const long longest = fragment ? 6 : 5;
    std::vector<TesStroke*> strokes;
    for (int k = 0; k < 8; ++k) {
      strokes.push_back(Line(k, 0, k, 20, 11));
      SegmentStrokeData(strokes.back(), 0, static_cast<short>(k), 0);
    }
    std::vector<TesSegment*> out(kSegMaxSegments, nullptr);
    long count = 0;
    for (short i = 0; i < 8; ++i) {
      count = SegmentMakeSegments(i, 8, strokes.data(), nullptr, 0, out.data(), 0, 0, nullptr);
      // Nothing is emitted while the window holds at most the longest run.
      if (i < longest) {
        EXPECT_EQ(count, 0) << i;
      }
      if (i == longest) {
        ASSERT_EQ(count, longest);
        for (long k = 0; k < count; ++k) {
          EXPECT_EQ(out[k]->first, 0);
          EXPECT_EQ(out[k]->nstrokes, k + 1);
        }
      }
    }
    count = SegmentMakeSegments(7, 8, strokes.data(), nullptr, 0, out.data(), 1, 0, nullptr);
    long longestSeen = 0;
    for (long k = 0; k < count; ++k) {
      longestSeen = std::max<long>(longestSeen, out[k]->nstrokes);
      SegmentDestroy(out[k]);
    }
    EXPECT_EQ(longestSeen, longest);
    for (TesStroke* s : strokes)
      StrokeDestroy(s);
  }
}

TEST_F(PrintSegmentation, AWideWindowEmitsItsFirstStrokesSegmentsEarly) {
  // Flat strokes side by side: any two make the window wider than 1.75 times its height, so each step
  // emits the segment of the window's first stroke alone.
  Word w;
  for (int k = 0; k < 4; ++k)
    w.Add(Line(6 * k, 0, 6 * k + 5, 4, 6));
  std::vector<TesSegment*> out(kSegMaxSegments, nullptr);
  for (short i = 0; i < 4; ++i) {
    EXPECT_EQ(SegmentMakeSegments(i, 4, w.fStrokes.data(), nullptr, 0, out.data(), 0, 0, nullptr), i);
    EXPECT_EQ(gSegState->start, i);
  }
  const long count = SegmentMakeSegments(3, 4, w.fStrokes.data(), nullptr, 0, out.data(), 1, 0, nullptr);
  ASSERT_EQ(count, 4);
  for (long k = 0; k < count; ++k) {
    EXPECT_EQ(out[k]->first, k);
    EXPECT_EQ(out[k]->nstrokes, 1);
    SegmentDestroy(out[k]);
  }
  // In simple mode the width does not matter: every run of the four is proposed.
  w.Segment(1);
  EXPECT_EQ(w.fCount, 10);
}

TEST_F(PrintSegmentation, AStrokeThatWidensTheWindowClosesItUnlessItContinuesOrFitsIn) {
  // The two halves of a small u as a scripts writer makes them: together 24.1 wide and 15.6 tall
  // (aspect 1.545, above the 1.5 allowed without a dot), overlapping by 0.08. A second pen stroke
  // closes the window before it, so the u is never one segment; a fragment cut from the same pen
  // stroke keeps it open, and so does a second stroke that leaves the window narrow.
  struct Case {
    const char* name;
    double secondRight;
    bool continues;
    Runs runs;
  } cases[] = {
      {"a second pen stroke", 63.5, false, {{0, 0}, {1, 1}}},
      {"a fragment continuing the first", 63.5, true, {{0, 0}, {0, 1}, {1, 1}}},
      {"a second pen stroke that leaves the window narrow", 56.0, false, {{0, 0}, {0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Word w;
    TesStroke* first = Line(40.4, 85.0, 50.6, 99.4, 8);
    TesStroke* second = Line(50.6, 99.6, c.secondRight, 85.25, 8);
    if (c.continues) {
      first->cut_after = 1;
      second->cut_before = 1;
    }
    w.Add(first);
    w.Add(second);
    w.Segment();
    EXPECT_EQ(w.Runs(), c.runs);
  }
}

TEST_F(PrintSegmentation, ASegmentJoinsFragmentsAndMeasuresItsStrokes) {
  Word w;
  w.Add(Line(0, 0, 10, 10, 6));
  // One pen stroke in two fragments sharing the point (14, 5), then a dot.
  TesStroke* a = Line(12, 0, 14, 5, 3);
  a->cut_after = 1;
  TesStroke* b = Line(14, 5, 18, 15, 5);
  b->cut_before = 1;
  w.Add(a);
  w.Add(b);
  w.Add(Line(19, 0, 19.5, 0.5, 2));
  EXPECT_TRUE(w.fStrokes[3]->is_dot);
  w.Segment(1);
  const TesSegment* pair = nullptr;
  const TesSegment* withDot = nullptr;
  for (long k = 0; k < w.fCount; ++k) {
    if (w.fSegments[k]->first == 1 && w.fSegments[k]->nstrokes == 2) pair = w.fSegments[k];
    if (w.fSegments[k]->first == 1 && w.fSegments[k]->nstrokes == 3) withDot = w.fSegments[k];
  }
  ASSERT_NE(pair, nullptr);
  ASSERT_EQ(pair->strokes->count, 1);  // joined again
  EXPECT_EQ(pair->strokes->strokes[0]->count, 7);
  EXPECT_EQ(pair->stroke_flags[0], 0);
  EXPECT_EQ(pair->stroke_flags[1], 0);
  EXPECT_EQ(pair->has_dot, 0u);
  EXPECT_EQ(pair->bounds.left, F(12));
  EXPECT_EQ(pair->bounds.bottom, F(15));
  EXPECT_EQ(pair->min_extent, F(15));
  ASSERT_NE(withDot, nullptr);
  EXPECT_EQ(withDot->has_dot, 1u);
  EXPECT_EQ(withDot->min_extent, F(0.5));
  // Overlaps: the first stroke's with the last stroke of the segment emitted before.
  for (long k = 1; k < w.fCount; ++k) {
    const TesStrokeList* own = w.fSegments[k]->strokes;
    const TesStrokeList* before = w.fSegments[k - 1]->strokes;
    EXPECT_EQ(own->strokes[0]->overlap,
              SegmentOverlap(&before->strokes[before->count - 1]->bounds, &own->strokes[0]->bounds));
    for (long m = 1; m < own->count; ++m)
      EXPECT_EQ(own->strokes[m]->overlap,
                SegmentOverlap(&own->strokes[m - 1]->bounds, &own->strokes[m]->bounds));
  }
  EXPECT_EQ(w.fSegments[0]->strokes->strokes[0]->overlap, 0);
  // A lone fragment keeps its cut flag in the segment's flags.
  for (long k = 0; k < w.fCount; ++k)
    if (w.fSegments[k]->first == 1 && w.fSegments[k]->nstrokes == 1) {
      EXPECT_EQ(w.fSegments[k]->stroke_flags[1], 1);
    }
}

TEST_F(PrintSegmentation, NoMoreThanNineHundredSegments) {
  TesStroke* s = Line(0, 0, 0, 10, 3);
  SegmentStrokeData(s, 0, 0, 0);
  SegState state{};
  std::vector<TesSegment*> out(kSegMaxSegments + 1, nullptr);
  for (int k = 0; k < 901; ++k)
    SegEmit(&state, &s, 0, 1, 0, out.data(), nullptr);
  EXPECT_EQ(state.count, kSegMaxSegments);
  EXPECT_EQ(out[kSegMaxSegments], nullptr);
  for (long k = 0; k < state.count; ++k)
    SegmentDestroy(out[k]);
  StrokeDestroy(s);
}

TEST_F(PrintSegmentation, SmallHelpers) {
  TesSegment* seg = SegmentCreate();
  EXPECT_EQ(seg->first, -1);
  EXPECT_EQ(seg->nstrokes, 0);
  EXPECT_EQ(seg->key, -1);
  EXPECT_EQ(seg->back, -1);
  EXPECT_EQ(seg->strokes, nullptr);
  SegmentBoundsDotsEtc(seg);  // no strokes: nothing to measure
  EXPECT_EQ(seg->has_dot, 0u);
  SegmentDestroy(seg);
  SegmentDestroy(nullptr);
  EXPECT_EQ(SegmentMinStrokeSize(), F(4.5));
  EXPECT_TRUE(SegmentDot2(0, 0, F(4.4), F(4.4)));
  EXPECT_FALSE(SegmentDot2(0, 0, F(4.5), F(1)));
  FRect r{0, 0, F(3), F(1)};
  EXPECT_EQ(SegmentAspect(&r), F(2));
  Word none;
  EXPECT_EQ(none.Segment(), 0);
  SegmentQuiesce();
  EXPECT_EQ(gSegState, nullptr);
}

// ---- The model check ----

// Builds a random word of 1 to 30 strokes: boxes of random size and spacing, dots, strokes over the
// previous one, crossing groups, pen strokes cut into fragments, and now and then a forced break mode.
void RandomWord(std::mt19937& rng, Word& w, bool breakModes) {
  auto uni = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const int n = 1 + static_cast<int>(rng() % 30);
  double x = 0;
  while (static_cast<int>(w.fStrokes.size()) < n) {
    const int shape = static_cast<int>(rng() % 10);
    const uint8_t kind = breakModes && rng() % 12 == 0 ? static_cast<uint8_t>(1 + rng() % 3) : 0;
    if (shape == 0) {
      w.Add(Line(x + uni(-2, 4), uni(-5, 20), x + uni(-2, 4), uni(-5, 20), 1), kind);
    } else if (shape <= 2 && !w.fStrokes.empty()) {
      // Over the previous stroke: may cross it and join its group.
      const FRect& b = w.fStrokes.back()->bounds;
      const double l = b.left / 65536.0;
      const double r = b.right / 65536.0;
      w.Add(Line(l + uni(-1, 1), uni(0, 20), r + uni(-1, 1), uni(0, 20), 2 + static_cast<int>(rng() % 12)),
            kind);
    } else if (shape == 3 && static_cast<int>(w.fStrokes.size()) + 2 <= n) {
      // One pen stroke in two or three fragments.
      const int pieces = 2 + static_cast<int>(rng() % 2);
      double px = x;
      double py = uni(0, 20);
      for (int p = 0; p < pieces && static_cast<int>(w.fStrokes.size()) < n; ++p) {
        const double nx = px + uni(1, 6);
        const double ny = uni(0, 20);
        TesStroke* s = Line(px, py, nx, ny, 3 + static_cast<int>(rng() % 4));
        s->cut_before = p > 0;
        s->cut_after = p + 1 < pieces;
        w.Add(s, p == 0 ? kind : 0);
        px = nx;
        py = ny;
      }
      x = px;
    } else {
      const double w0 = uni(0, 12);
      const double h = uni(0, 25);
      const double y = uni(-5, 10);
      w.Add(Line(x, y, x + w0, y + h, 2 + static_cast<int>(rng() % 15)), kind);
      x += w0;
    }
    x += uni(-3, rng() % 8 == 0 ? 30 : 8);
  }
}

// The forced boundaries SegmentChars finds, recomputed on copies of the strokes.
std::vector<bool> ForcedBoundaries(const Word& w, unsigned char simple) {
  const short n = static_cast<short>(w.fStrokes.size());
  std::vector<bool> forced(static_cast<size_t>(n), false);
  for (short i = 0; i < n; ++i)
    if (w.fStrokes[i]->seg_kind > 1) forced[i] = true;
  if (simple) return forced;
  std::vector<TesStroke*> copies;
  for (TesStroke* s : w.fStrokes) {
    copies.push_back(StrokeDuplicate(s));
    copies.back()->join_type = 0;
  }
  const Fixed v = std::max((F(4.5) + kRefSize) / 2, kRefSize);
  const Fixed gapLimit = std::max(std::min(F(24.8125), FixedMultiply(kFixedOne / 2, v) + 32767), F(4));
  const Fixed joinLimit = std::max(std::min(F(5.9625), FixedMultiply(6553, v) + 32767), F(2));
  std::vector<short> breaks(static_cast<size_t>(n));
  short nbreaks = 0;
  for (short i = 0; i < n; ++i)
    SegmentStroke(i, n, copies.data(), gapLimit, joinLimit, 0, breaks.data(), &nbreaks);
  for (short k = 0; k < nbreaks; ++k)
    if (copies[breaks[k]]->seg_kind == 0) forced[breaks[k]] = true;
  for (TesStroke* s : copies)
    StrokeDestroy(s);
  return forced;
}

TEST_F(PrintSegmentation, RandomWordsKeepTheSearchesInvariants) {
  std::mt19937 rng(1420);
  long words = 0;
  long segments = 0;
  for (int round = 0; round < 600; ++round) {
    Word w;
    // A third of the words carry break modes, whose windows are emitted only whole.
    const bool breakModes = round % 3 == 2;
    RandomWord(rng, w, breakModes);
    const unsigned char simple = rng() % 4 == 0 ? 1 : 0;
    FragmentLigatures = rng() % 2;
    const long longest = FragmentLigatures ? 6 : 5;
    const std::vector<bool> forced = ForcedBoundaries(w, simple);
    const long count = w.Segment(simple);
    ++words;
    segments += count;
    SCOPED_TRACE(testing::Message() << "round " << round << " strokes " << w.fStrokes.size() << " simple "
                                    << static_cast<int>(simple));
    const long n = static_cast<long>(w.fStrokes.size());
    // Every stroke begins at least one segment or lies inside one.
    std::vector<bool> covered(static_cast<size_t>(n), false);
    long expectedBack = 0;
    long previousFirst = -1;
    for (long j = 0; j < count; ++j) {
      const TesSegment* seg = w.fSegments[j];
      const long first = seg->first;
      const long last = first + seg->nstrokes - 1;
      ASSERT_GE(first, 0);
      ASSERT_LT(last, n);
      ASSERT_GE(seg->nstrokes, 1);
      EXPECT_LE(seg->nstrokes, longest);
      for (long k = first; k <= last; ++k)
        covered[static_cast<size_t>(k)] = true;
      // Runs never begin or end inside a group (whole windows of a break mode excepted).
      bool wholeWindow = false;
      for (long k = first; k <= n - 1 && k <= last + 1; ++k)
        wholeWindow = wholeWindow || w.fStrokes[k]->seg_kind != 0;
      if (!wholeWindow) {
        EXPECT_TRUE(w.fStrokes[first]->join_type == 0 || w.fStrokes[first]->join_type == 1) << j;
        EXPECT_TRUE(w.fStrokes[last]->join_type == 0 || w.fStrokes[last]->join_type == 3) << j;
      }
      for (long k = first + 1; k <= last; ++k)
        EXPECT_FALSE(forced[static_cast<size_t>(k)]) << "segment " << j << " crosses a boundary at " << k;
      // back counts 1, 2, ... over the segments of one first stroke, in emission order.
      expectedBack = first == previousFirst ? expectedBack + 1 : 1;
      EXPECT_EQ(seg->back, expectedBack) << j;
      EXPECT_TRUE(first >= previousFirst) << j;
      previousFirst = first;
    }
    for (long k = 0; k < n; ++k)
      EXPECT_TRUE(covered[static_cast<size_t>(k)]) << "stroke " << k;
    // The predecessor rule with keys set as the word recognizer sets them. A window emitted only whole
    // leaves earlier segments ending inside it that no segment continues; their keys still point at
    // the segments after the window, so the rule is checked on words without break modes.
    std::vector<int16_t> keys(static_cast<size_t>(count), 0);
    if (HasFailure()) break;
    if (breakModes) continue;
    for (long e = 0; e < count; ++e) {
      const TesSegment* seg = w.fSegments[e];
      keys[static_cast<size_t>(e)] =
          (static_cast<int16_t>(w.fStrokes[seg->first + seg->nstrokes - 1]->seg_mark - e));
    }
    for (long j = 0; j < count; ++j) {
      for (long c = 1; c <= j; ++c) {
        const long e = j - c;
        const TesSegment* earlier = w.fSegments[e];
        const bool adjoins = earlier->first + earlier->nstrokes == w.fSegments[j]->first;
        EXPECT_EQ(c == keys[e] + w.fSegments[j]->back, adjoins) << "segment " << j << " and " << e;
      }
    }
  }
  EXPECT_GT(segments, words);
}

}  // namespace
}  // namespace print_segmentation_test
