// The stroke grouping over random writing: words of one or two strokes on several lines, grouped a
// few strokes at a time while a caller recognises and releases the final words. After every call the
// descriptors must cover each present stroke at most once, in stroke order, with at most `keep_open`
// open; a final word never changes; a finished session covers every present stroke exactly once; at
// 250 strokes only the last words that hold exactly the session's last strokes are taken back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "tests/recognition/dictionaries/SegmentationTestSupport.h"
#include "tests/support/RomBugsSwitch.h"

namespace StrokeGroupingTest {

using namespace SegmentationTestSupport;

constexpr PS_point_type kMark{0, -1};

std::set<int> StrokesOf(const GCWordDescrType* d) {
  std::set<int> strokes;
  for (int s = d->first; s <= d->last; ++s)
    strokes.insert(s);
  for (int k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k)
    strokes.insert(d->extra[k]);
  return strokes;
}

// A grouping session over strokes that the test writes, with the caller's record segment.
struct Grouper {
  Grouper() {
    segment_handle = GCNewRecSegment();
    segment = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(segment_handle));
    parms.letter_spacing = 5;
    parms.keep_open = 2;
    parms.break_threshold = 0;
    parms.restart_stroke = kGCSessionStrokes;
  }
  ~Grouper() {
    GCDisposeGResHandle(&parms.group_results);
    HWRMemoryUnlockHandle(segment_handle);
    GCDisposeRecSegment(segment_handle);
  }
  Grouper(const Grouper&) = delete;
  Grouper& operator=(const Grouper&) = delete;

  void Add(Stroke stroke) {
    GCSetStrokePresent(parms.stroke_bits, static_cast<long>(strokes.size()), true);
    strokes.push_back(std::move(stroke));
  }
  // The trace of the present strokes, in number order.
  std::vector<PS_point_type> Trace() const {
    std::vector<PS_point_type> trace{kMark};
    for (size_t s = 0; s < strokes.size(); ++s) {
      if (!GCStrokeIsPresent(parms.stroke_bits, static_cast<long>(s))) continue;
      trace.insert(trace.end(), strokes[s].begin(), strokes[s].end());
      trace.push_back(kMark);
    }
    return trace;
  }
  long Group(bool finish) {
    std::vector<PS_point_type> trace = Trace();
    return GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), finish ? 1 : 0, 0, &parms);
  }
  std::vector<GCWordDescrType*> Descriptors() {
    std::vector<GCWordDescrType*> list;
    for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment);
         d != nullptr && list.size() <= kGCDescriptors; d = GCGetNextWordDescriptor(segment, d)) {
      list.push_back(d);
    }
    return list;
  }
  // Recognises and releases the final words (not those waiting for a continuation): their strokes
  // leave the bitmap and their descriptors go.
  void ReleaseFinalWords() {
    for (GCWordDescrType* d : Descriptors()) {
      if ((d->flags & kGCFinal) == 0 || (d->flags & kGCWaitsForContinuation) != 0) continue;
      for (int s : StrokesOf(d))
        GCSetStrokePresent(parms.stroke_bits, s, false);
      GCWordDescriptorDispose(segment, d);
    }
  }

  Handle segment_handle;
  GCWordDescrType* segment;
  GCGroupParmStruct parms{};
  std::vector<Stroke> strokes;
};

// Random writing: lines of words of two to six letters, each written as one stroke or, now and then,
// as two strokes a small lift apart.
std::vector<Stroke> RandomWriting(std::mt19937& random, long strokes_wanted, long* words_written = nullptr) {
  std::vector<Stroke> writing;
  long written = 0;
  long base = 120;
  while (static_cast<long>(writing.size()) < strokes_wanted) {
    long x = 60 + static_cast<long>(random() % 40);
    long words = 3 + static_cast<long>(random() % 6);
    for (long w = 0; w < words && static_cast<long>(writing.size()) < strokes_wanted; ++w) {
      long letters = 2 + static_cast<long>(random() % 5);
      if (letters >= 4 && random() % 4 == 0) {
        long left = letters / 2;
        writing.push_back(ArcWord(x, base, left));
        writing.push_back(ArcWord(x + left * 28 + 4, base, letters - left));
      } else {
        writing.push_back(ArcWord(x, base, letters));
      }
      x += letters * 28 + 110 + static_cast<long>(random() % 60);
      ++written;
    }
    base += 160;
  }
  writing.resize(static_cast<size_t>(strokes_wanted));
  if (words_written != nullptr) *words_written = written;
  return writing;
}

// The invariants that hold after every call. `finals` maps the final words seen so far to the slot
// that held them; a final word that the caller did not release must still be there, unchanged.
void CheckDescriptors(Grouper& g, std::map<std::set<int>, const GCWordDescrType*>& finals, long call) {
  std::vector<GCWordDescrType*> list = g.Descriptors();
  ASSERT_LE(list.size(), static_cast<size_t>(kGCDescriptors)) << call;
  std::map<int, const GCWordDescrType*> owner;
  long open = 0;
  int previous_first = -1;
  for (GCWordDescrType* d : list) {
    EXPECT_GE(d->first, previous_first) << "descriptors out of stroke order at call " << call;
    previous_first = d->first;
    EXPECT_LE(d->first, d->last) << call;
    bool is_open = (d->flags & kGCOpen) != 0, is_final = (d->flags & kGCFinal) != 0;
    EXPECT_NE(is_open, is_final) << "flags " << d->flags << " at call " << call;
    open += is_open ? 1 : 0;
    for (int s : StrokesOf(d)) {
      EXPECT_TRUE(GCStrokeIsPresent(g.parms.stroke_bits, s)) << "stroke " << s << " at call " << call;
      EXPECT_LT(s, g.parms.strokes_done) << call;
      EXPECT_TRUE(owner.emplace(s, d).second) << "stroke " << s << " in two words at call " << call;
    }
  }
  EXPECT_LE(open, std::max<long>(g.parms.keep_open, 0)) << call;
  // Every final word seen before is still present with the same strokes, unless it was released.
  for (auto it = finals.begin(); it != finals.end();) {
    bool released = !GCStrokeIsPresent(g.parms.stroke_bits, *it->first.begin());
    if (released) {
      it = finals.erase(it);
      continue;
    }
    bool found =
        std::any_of(list.begin(), list.end(), [&](GCWordDescrType* d) { return StrokesOf(d) == it->first; });
    EXPECT_TRUE(found) << "a final word of strokes from " << *it->first.begin() << " changed at call "
                       << call;
    ++it;
  }
  for (GCWordDescrType* d : list) {
    if ((d->flags & kGCFinal) != 0 && (d->flags & kGCWaitsForContinuation) == 0) finals[StrokesOf(d)] = d;
  }
}

// Groups until the segment could take every word: a full segment (-4) leaves the results pending,
// and the caller releases final words before it calls again.
long GroupReleasing(Grouper& g, bool finish, std::map<std::set<int>, const GCWordDescrType*>& finals,
                    long call) {
  long result = g.Group(finish);
  for (int again = 0; result == kGCAgain && again < 20; ++again) {
    EXPECT_EQ(g.parms.pending, 1u);
    CheckDescriptors(g, finals, call);
    g.ReleaseFinalWords();
    result = g.Group(finish);
  }
  return result;
}

TEST(StrokeGroupingModel, RandomWritingIsCoveredOnceAndFinalWordsNeverChange) {
  std::mt19937 random(162);
  for (int sequence = 0; sequence < 40; ++sequence) {
    SCOPED_TRACE(sequence);
    Grouper g;
    g.parms.keep_open = static_cast<int16_t>(1 + random() % 4);
    long words_written = 0;
    std::vector<Stroke> writing = RandomWriting(random, 8 + static_cast<long>(random() % 60), &words_written);
    std::map<std::set<int>, const GCWordDescrType*> finals;
    std::set<std::set<int>> words_found;
    long call = 0;
    for (size_t next = 0; next < writing.size();) {
      size_t batch = std::min<size_t>(1 + random() % 3, writing.size() - next);
      for (size_t i = 0; i < batch; ++i)
        g.Add(writing[next + i]);
      next += batch;
      ASSERT_EQ(GroupReleasing(g, false, finals, call), 0) << call;
      EXPECT_EQ(g.parms.pending, 0u);
      EXPECT_EQ(g.parms.strokes_done, static_cast<int16_t>(next));
      CheckDescriptors(g, finals, call++);
      for (GCWordDescrType* d : g.Descriptors())
        if ((d->flags & kGCFinal) != 0) words_found.insert(StrokesOf(d));
      if (random() % 2 == 0) g.ReleaseFinalWords();
    }
    ASSERT_EQ(GroupReleasing(g, true, finals, call), 0);
    CheckDescriptors(g, finals, call);
    // The session ended, every word is final and every present stroke lies in exactly one word.
    EXPECT_EQ(g.parms.group_results, nullptr);
    std::multiset<int> covered;
    for (GCWordDescrType* d : g.Descriptors()) {
      EXPECT_NE(d->flags & kGCFinal, 0u);
      for (int s : StrokesOf(d))
        covered.insert(s);
    }
    for (long s = 0; s < static_cast<long>(writing.size()); ++s) {
      long want = GCStrokeIsPresent(g.parms.stroke_bits, s) ? 1 : 0;
      EXPECT_EQ(static_cast<long>(covered.count(static_cast<int>(s))), want) << "stroke " << s;
    }
    for (GCWordDescrType* d : g.Descriptors())
      words_found.insert(StrokesOf(d));
    // The segmenter finds most words of such plain writing (a word at a session's cut may be lost).
    EXPECT_GE(static_cast<long>(words_found.size()) * 10, words_written * 8);
    // Nothing new to group: -1, and the descriptors stay as they are.
    EXPECT_EQ(g.Group(false), kGCBadArgument);
  }
}

TEST(StrokeGroupingModel, At250StrokesOnlyTheWordsHoldingTheLastStrokesAreTakenBack) {
  std::mt19937 random(250);
  long taken_back = 0;
  for (int sequence = 0; sequence < 6; ++sequence) {
    SCOPED_TRACE(sequence);
    Grouper g;
    g.parms.keep_open = static_cast<int16_t>(1 + random() % 3);
    std::vector<Stroke> writing = RandomWriting(random, 260);
    std::map<std::set<int>, const GCWordDescrType*> finals;
    long call = 0;
    size_t next = 0;
    while (g.parms.strokes_done < kGCSessionStrokes) {
      // The caller's window never holds more than one session's strokes.
      size_t batch = std::min<size_t>(1 + random() % 4, kGCSessionStrokes - next);
      for (size_t i = 0; i < batch; ++i)
        g.Add(writing[next + i]);
      next += batch;
      long result = GroupReleasing(g, false, finals, call);
      if (g.parms.strokes_done < kGCSessionStrokes) {
        ASSERT_EQ(result, 0) << call;
        CheckDescriptors(g, finals, call++);
        g.ReleaseFinalWords();
      } else {
        EXPECT_EQ(result, 0) << call;
      }
    }
    // Strokes past 249 are never fed; the session ended at the limit.
    EXPECT_EQ(g.parms.strokes_done, kGCSessionStrokes);
    EXPECT_EQ(g.parms.group_results, nullptr);
    long restart = g.parms.restart_stroke;
    taken_back += restart < kGCSessionStrokes ? 1 : 0;
    ASSERT_GE(restart, 0);
    ASSERT_LE(restart, kGCSessionStrokes);
    // No descriptor holds a stroke from the restart on; strokes before it that are present are all
    // covered, and all descriptors are final.
    std::set<int> covered;
    for (GCWordDescrType* d : g.Descriptors()) {
      EXPECT_NE(d->flags & kGCFinal, 0u);
      for (int s : StrokesOf(d)) {
        EXPECT_LT(s, restart) << "stroke " << s << " past the restart " << restart;
        covered.insert(s);
      }
    }
    for (long s = 0; s < restart; ++s) {
      if (GCStrokeIsPresent(g.parms.stroke_bits, s)) {
        EXPECT_EQ(covered.count(static_cast<int>(s)), 1u) << s;
      }
    }
    // What was taken back is at most two words at the session's end: well under one line.
    EXPECT_GE(restart, kGCSessionStrokes - 4);
  }
  EXPECT_GT(taken_back, 0);
}

// Hand-made results for the take-back: words of the given strokes, on the given lines.
struct Records {
  explicit Records(const std::vector<std::pair<int, std::vector<int>>>& words) {
    results.words = records.data();
    long at = 0;
    for (size_t w = 0; w < words.size(); ++w) {
      ws_word_entry_type& r = records[w];
      r.line = static_cast<uint8_t>(words[w].first);
      r.word_no = static_cast<uint8_t>(w + 1);
      r.first = static_cast<uint8_t>(at);
      r.count = static_cast<uint8_t>(words[w].second.size());
      for (int s : words[w].second) {
        results.strokes[at++] = static_cast<uint8_t>(s);
        GCSetStrokePresent(bits, s, true);
      }
    }
    results.num_words = static_cast<uint8_t>(words.size());
  }
  std::vector<ws_word_entry_type> records = std::vector<ws_word_entry_type>(kWSStrokeBoxes + 1);
  ws_results_type results{};
  uint8_t bits[kGCStrokeBitsBytes]{};
};

std::vector<int> Range(int from, int to) {
  std::vector<int> strokes;
  for (int s = from; s <= to; ++s)
    strokes.push_back(s);
  return strokes;
}

TEST(StrokeGroupingTakeBack, CasesOfTheLastWords) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::vector<int>>> words;
    std::vector<int> absent;
    short restart;
    long cleared;  // records taken back
  };
  const Case cases[] = {
      {"two lines: the last two words of the last line",
       {{1, Range(0, 200)}, {2, Range(201, 240)}, {2, Range(241, 249)}},
       {},
       201,
       2},
      {"a last line of one word", {{1, Range(0, 239)}, {2, Range(240, 249)}}, {}, 240, 1},
      {"one line: only its last word",
       {{1, Range(0, 200)}, {1, Range(201, 240)}, {1, Range(241, 249)}},
       {},
       241,
       1},
      {"one line of one word: nothing", {{1, Range(0, 249)}}, {}, 250, 0},
      // A missing stroke drops its word from the count and sets the first stroke back to 249, which
      // the last word still holds.
      {"a stroke of the last word is missing",
       {{1, Range(0, 200)}, {2, Range(201, 240)}, {2, Range(241, 249)}},
       {245},
       249,
       1},
      {"a stroke of the last two words is missing",
       {{1, Range(0, 200)}, {2, Range(201, 240)}, {2, Range(241, 249)}},
       {245, 230},
       250,
       0},
  };
  for (const Case& c : cases) {
    Records r(c.words);
    for (int s : c.absent)
      GCSetStrokePresent(r.bits, s, false);
    short restart = -7;
    ASSERT_EQ(GCTryToRemoveLastWords(&r.results, r.bits, nullptr, kGCLastStroke, &restart), 0) << c.name;
    EXPECT_EQ(restart, c.restart) << c.name;
    // Taken-back records are cleared; the others stay.
    long cleared = 0;
    for (size_t w = 0; w < c.words.size(); ++w)
      cleared += r.records[w].word_no == 0 ? 1 : 0;
    EXPECT_EQ(cleared, c.cleared) << c.name;
    for (size_t w = 0; w + c.cleared < c.words.size(); ++w)
      EXPECT_NE(r.records[w].word_no, 0) << c.name;
  }
}

// The held-out pages grouped as the recognizer would: a few strokes a call, final words recognised and
// released as they come, then a finish. Most words become descriptors of exactly their strokes.
TEST(StrokeGroupingPages, HeldOutPagesBecomeTheirWords) {
  std::vector<InkPage> pages = ReadInkPages(PagesFile("held-out-pages.txt"));
  if (pages.empty()) GTEST_SKIP() << "no held-out pages (hershey-fonts-data)";
  std::mt19937 random(7772);
  long words = 0, words_found = 0;
  for (size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE(p);
    const InkPage& page = pages[p];
    Grouper g;
    g.parms.keep_open = 2;
    std::map<std::set<int>, const GCWordDescrType*> finals;
    std::set<std::set<int>> found;
    auto take_final = [&]() {
      for (GCWordDescrType* d : g.Descriptors())
        if ((d->flags & kGCFinal) != 0 && (d->flags & kGCWaitsForContinuation) == 0)
          found.insert(StrokesOf(d));
      g.ReleaseFinalWords();
    };
    long call = 0;
    for (size_t next = 0; next < page.strokes.size();) {
      size_t batch = std::min<size_t>(1 + random() % 3, page.strokes.size() - next);
      for (size_t i = 0; i < batch; ++i)
        g.Add(page.strokes[next + i].points);
      next += batch;
      ASSERT_EQ(GroupReleasing(g, false, finals, call), 0);
      CheckDescriptors(g, finals, call++);
      take_final();
    }
    ASSERT_EQ(GroupReleasing(g, true, finals, call), 0);
    CheckDescriptors(g, finals, call);
    take_final();
    EXPECT_EQ(GCGetNumOfStrokesInList(g.parms.stroke_bits), 0);
    std::map<int, std::set<int>> truth;
    for (size_t j = 0; j < page.strokes.size(); ++j)
      truth[page.strokes[j].word].insert(static_cast<int>(j));
    for (const auto& [word, strokes] : truth) {
      ++words;
      words_found += found.count(strokes) != 0 ? 1 : 0;
    }
  }
  std::printf(
      "[grouping] %zu held-out pages: %ld of %ld words grouped with exactly their strokes (%.1f %%)\n",
      pages.size(), words_found, words, 100.0 * words_found / std::max(words, 1L));
  EXPECT_GE(words_found * 100, words * 90);
}

// A word hyphenated at the end of a line waits as a first part and takes the first word of the next
// line, fed at once or stroke by stroke.
TEST(StrokeGroupingPages, AWordHyphenatedAtALineEndBecomesOneDescriptor) {
  for (bool stroke_by_stroke : {false, true}) {
    SCOPED_TRACE(stroke_by_stroke);
    Grouper g;
    g.parms.keep_open = 3;
    std::map<std::set<int>, const GCWordDescrType*> finals;
    const std::vector<Stroke> writing = {ArcWord(100, 300, 5), ArcWord(400, 300, 5), FlatStroke(552, 280, 50),
                                         ArcWord(100, 700, 5), ArcWord(400, 700, 5)};
    long call = 0;
    for (const Stroke& stroke : writing) {
      g.Add(stroke);
      if (stroke_by_stroke) {
        ASSERT_EQ(GroupReleasing(g, false, finals, call), 0);
        CheckDescriptors(g, finals, call++);
      }
    }
    ASSERT_EQ(GroupReleasing(g, true, finals, call), 0);
    CheckDescriptors(g, finals, call);
    std::vector<std::set<int>> words;
    const GCWordDescrType* joined = nullptr;
    for (GCWordDescrType* d : g.Descriptors()) {
      words.push_back(StrokesOf(d));
      if (d->cont_strokes != 0) joined = d;
    }
    EXPECT_EQ(words, (std::vector<std::set<int>>{{0}, {1, 2, 3}, {4}}));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->cont_strokes, 2);
    // The shift joins the second line's word to the first part's end: rightward and upward.
    EXPECT_GT(joined->cont_dx, 0);
    EXPECT_LT(joined->cont_dy, 0);
    EXPECT_EQ(joined->flags & kGCWaitsForContinuation, 0u);
  }
}

// A record segment of its own, for the descriptor writing alone.
struct Segment {
  Segment() : handle(GCNewRecSegment()), d(static_cast<GCWordDescrType*>(HWRMemoryLockHandle(handle))) {}
  ~Segment() {
    HWRMemoryUnlockHandle(handle);
    GCDisposeRecSegment(handle);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  long Write(uint8_t first, uint8_t last, std::vector<uint8_t> extra, unsigned long flags, long x = 0,
             long middle_y = 0, const ws_word_info_type* split = nullptr) {
    extra.resize(kGCExtraStrokes + 1, 0);
    return GCWordDescWriteGroupResults(d, first, last, extra.data(), x, middle_y, 40, middle_y + 20, 0, flags,
                                       split);
  }
  std::vector<GCWordDescrType*> List() {
    std::vector<GCWordDescrType*> list;
    for (GCWordDescrType* w = GCGetFirstWordDescriptor(d); w != nullptr && list.size() <= kGCDescriptors;
         w = GCGetNextWordDescriptor(d, w)) {
      list.push_back(w);
    }
    return list;
  }
  Handle handle;
  GCWordDescrType* d;
};

ws_word_info_type Split(std::initializer_list<std::pair<int, int>> entries) {
  ws_word_info_type split{};
  int k = 0;
  for (auto [position, sure] : entries) {
    split.split_pos[k] = static_cast<uint8_t>(position);
    split.split_sure[k++] = static_cast<int8_t>(sure);
  }
  return split;
}

TEST(StrokeGroupingDescriptors, TheSameWordKeepsItsDescriptorResultsAndSplit) {
  Segment seg;
  ws_word_info_type first_split = Split({{1, -20}});
  ASSERT_EQ(seg.Write(0, 2, {}, kGCOpen, 0, 0, &first_split), 0);
  GCWordDescrType* word = seg.List().at(0);
  word->rec_results = HWRMemoryAllocHandle(16);
  word->flags |= kGCResults;
  Handle results = word->rec_results;
  ws_word_info_type second_split = Split({{2, -30}});
  ASSERT_EQ(seg.Write(0, 2, {}, kGCFinal, 0, 0, &second_split), 0);
  ASSERT_EQ(seg.List().size(), 1u);
  EXPECT_EQ(seg.List()[0], word);
  EXPECT_EQ(word->rec_results, results);
  EXPECT_EQ(word->flags, kGCResults | kGCFinal);
  EXPECT_EQ(word->split.split_pos[0], 1);
  // Without results the split candidates are taken anew.
  word->flags &= ~kGCResults;
  ASSERT_EQ(seg.Write(0, 2, {}, kGCFinal, 0, 0, &second_split), 0);
  EXPECT_EQ(word->split.split_pos[0], 2);
}

TEST(StrokeGroupingDescriptors, AWordThatGrewReplacesTheDescriptorsItOverlaps) {
  Segment seg;
  ASSERT_EQ(seg.Write(0, 2, {}, kGCOpen), 0);
  ASSERT_EQ(seg.Write(3, 3, {}, kGCOpen), 0);
  ASSERT_EQ(seg.Write(5, 6, {}, kGCOpen), 0);
  seg.List()[0]->rec_results = HWRMemoryAllocHandle(16);  // freed with its descriptor
  ASSERT_EQ(seg.Write(0, 3, {}, kGCOpen), 0);
  std::vector<GCWordDescrType*> list = seg.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->first, 5);  // the untouched word stays first in list order until sorted
  EXPECT_EQ(list[1]->first, 0);
  EXPECT_EQ(list[1]->last, 3);
  EXPECT_EQ(list[1]->rec_results, nullptr);
  ASSERT_EQ(GCSortWordDescByStrokesOrder(seg.d), 0);
  EXPECT_EQ(seg.List()[0]->first, 0);
}

// A recognized word's learning data goes with its descriptor, whichever way the descriptor goes: it
// is replaced by a word that grew, disposed, or left in a segment that is disposed.
TEST(StrokeGroupingDescriptors, ADescriptorGoesWithItsResultsAndLearningData) {
  const long blocks = HWRMemoryBlocksInUse();
  {
    Segment seg;
    ASSERT_EQ(seg.Write(0, 2, {}, kGCOpen), 0);
    ASSERT_EQ(seg.Write(4, 5, {}, kGCOpen), 0);
    ASSERT_EQ(seg.Write(7, 8, {}, kGCOpen), 0);
    for (GCWordDescrType* word : seg.List()) {
      word->rec_results = HWRMemoryAllocHandle(16);
      word->learn_data = HWRMemoryAllocHandle(16);
      word->flags |= kGCResults;
    }
    const long withResults = HWRMemoryBlocksInUse();
    ASSERT_EQ(seg.Write(0, 3, {}, kGCOpen), 0);  // replaces the first word
    EXPECT_EQ(HWRMemoryBlocksInUse(), withResults - 2);
    ASSERT_EQ(GCWordDescriptorDispose(seg.d, seg.List().at(0)), 0);  // the word of strokes 4 and 5
    EXPECT_EQ(HWRMemoryBlocksInUse(), withResults - 4);
  }
  // The segment went with the last word still in it.
  EXPECT_EQ(HWRMemoryBlocksInUse(), blocks);
}

TEST(StrokeGroupingDescriptors, AFullSegmentAsksAgain) {
  Segment seg;
  for (uint8_t w = 0; w < kGCDescriptors; ++w)
    ASSERT_EQ(seg.Write(static_cast<uint8_t>(2 * w), static_cast<uint8_t>(2 * w), {}, kGCOpen), 0);
  EXPECT_EQ(seg.Write(40, 41, {}, kGCOpen), kGCAgain);
  EXPECT_EQ(seg.List().size(), static_cast<size_t>(kGCDescriptors));
  EXPECT_EQ(GCWordDescWriteGroupResults(nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, kGCOpen, nullptr),
            kGCBadArgument);
}

TEST(StrokeGroupingDescriptors, AHyphenatedFirstPartWaitsAndTakesTheNextWord) {
  Segment seg;
  ws_word_info_type second_split = Split({{1, -40}});
  ASSERT_EQ(seg.Write(0, 2, {}, kGCOpen | kGCWaitsForContinuation, 500, 100), 0);
  ASSERT_EQ(seg.Write(3, 4, {}, kGCOpen, 30, 260, &second_split), 0);
  std::vector<GCWordDescrType*> list = seg.List();
  ASSERT_EQ(list.size(), 1u);
  GCWordDescrType* word = list[0];
  EXPECT_EQ(word->first, 0);
  EXPECT_EQ(word->last, 4);
  EXPECT_EQ(word->cont_strokes, 3);
  EXPECT_EQ(word->cont_dx, 500 - 30);
  EXPECT_EQ(word->cont_dy, 100 - 260);
  EXPECT_EQ(word->flags, kGCOpen);
  // The second part's split candidates follow the first part's strokes.
  EXPECT_EQ(word->split.split_pos[0], 1 + 3);
  EXPECT_EQ(word->split.split_sure[0], -40);
}

TEST(StrokeGroupingDescriptors, AJoinNeedingMoreThanEightExtraStrokesLeavesTwoWords) {
  Segment seg;
  ASSERT_EQ(seg.Write(0, 1, {4, 6, 8, 10, 12}, kGCOpen | kGCWaitsForContinuation, 500, 100), 0);
  ASSERT_EQ(seg.Write(20, 23, {}, kGCOpen, 30, 260), 0);
  std::vector<GCWordDescrType*> list = seg.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->first, 0);
  EXPECT_EQ(list[0]->flags, kGCFinal);
  EXPECT_EQ(list[0]->cont_strokes, 0);
  EXPECT_EQ(list[0]->cont_dx, 0);
  EXPECT_EQ(list[1]->first, 20);
  EXPECT_EQ(list[1]->cont_dx, 0);
  EXPECT_EQ(list[1]->cont_dy, 0);
}

TEST(StrokeGroupingDescriptors, OnlyTheLastKeepOpenWordsStayOpen) {
  struct Case {
    short keep_open;
    unsigned long final;
    long open_left;
  };
  for (Case c : {Case{4, 0, 4}, Case{2, 0, 2}, Case{9, 0, 6}, Case{0, 0, 0}, Case{4, 1, 0}}) {
    Segment seg;
    for (uint8_t w = 0; w < 6; ++w)
      ASSERT_EQ(seg.Write(w, w, {}, kGCOpen), 0);
    ASSERT_EQ(GCRecSegmentSetGroupFlags(seg.d, c.keep_open, c.final), 0);
    std::vector<GCWordDescrType*> list = seg.List();
    long open = 0;
    for (size_t i = 0; i < list.size(); ++i) {
      bool is_open = (list[i]->flags & kGCOpen) != 0;
      open += is_open ? 1 : 0;
      // The open ones are the last in list order.
      EXPECT_EQ(is_open, static_cast<long>(i) >= 6 - c.open_left) << c.keep_open << " " << i;
      EXPECT_NE((list[i]->flags & kGCFinal) != 0, is_open);
    }
    EXPECT_EQ(open, c.open_left) << c.keep_open;
  }
}

TEST(StrokeGroupingDescriptors, ExtraStrokesAreCopiedWholeUnlessTheRomBehaviourIsAsked) {
  struct Case {
    bool fixed;
    std::vector<uint8_t> kept;
  };
  for (const Case& c : {Case{true, {9, 1, 12}}, Case{false, {9}}}) {
    TRomBugs rom(c.fixed);
    Segment seg;
    ASSERT_EQ(seg.Write(2, 3, {9, 1, 12}, kGCOpen), 0);
    GCWordDescrType* word = seg.List().at(0);
    std::vector<uint8_t> extra;
    for (int k = 0; k < kGCExtraStrokes && word->extra[k] != 0; ++k)
      extra.push_back(word->extra[k]);
    EXPECT_EQ(extra, c.kept) << c.fixed;
  }
}

// A word record whose strokes are far from consecutive: it is written as pieces of a run and eight
// extra strokes each, all but the first marked as pieces.
TEST(StrokeGroupingDescriptors, AWordOfScatteredStrokesIsWrittenInPieces) {
  Segment seg;
  Records r({{1, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20}}});
  r.records[0].flags = kWSWordFinal;
  GCGroupParmStruct parms{};
  parms.strokes_done = 21;
  std::memcpy(parms.stroke_bits, r.bits, sizeof(r.bits));
  ASSERT_EQ(GCWriteNewGroupResults(seg.d, &r.results, &parms, 1), 0);
  std::vector<GCWordDescrType*> list = seg.List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->first, 0);
  EXPECT_EQ(list[0]->last, 0);
  EXPECT_EQ(list[0]->extra[7], 16);
  EXPECT_EQ(list[0]->flags & kGCPiece, 0u);
  EXPECT_EQ(list[1]->first, 18);
  EXPECT_EQ(list[1]->extra[0], 20);
  EXPECT_EQ(list[1]->extra[1], 0);
  EXPECT_EQ(list[1]->flags, kGCFinal | kGCPiece);
}

}  // namespace StrokeGroupingTest
