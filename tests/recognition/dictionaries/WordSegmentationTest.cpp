// The word segmenter fed stroke by stroke: new lines, words written at a line's end, at intervals and
// at the last call, dots that leave the histogram alone, the big-stroke and slant rules, learned
// spacing over sessions, the space gesture, the hyphen at a line end, and every failure releasing the
// session without losing memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "tests/recognition/dictionaries/SegmentationTestSupport.h"

namespace WordSegmentationTest {

using namespace SegmentationTestSupport;

constexpr long kBase = 300;
constexpr long kWordGap = 160;  // far beyond 250 % of the pitch: a sure break

// Feeds words of five letters along a base line from x; returns the x after the last.
long FeedWords(Session& s, long words, long x = 100, long base = kBase, long letters = 5) {
  for (long w = 0; w < words; ++w) {
    EXPECT_EQ(s.Feed(ArcWord(x, base, letters)), 0);
    x += letters * 28 + kWordGap;
  }
  return x;
}

TEST(WordSegmenter, TheFirstStrokeNeverBeginsALine) {
  Session s;
  FeedWords(s, 1);
  s.Inspect([](ws_data_type* data) {
    EXPECT_EQ(data->line_no, 1);
    EXPECT_EQ(data->line_strokes, 1);
    EXPECT_EQ(data->session_strokes, 1);
  });
}

TEST(WordSegmenter, AStrokeBelowTheLineBeginsANewOneAndEndsTheLine) {
  Session s;
  FeedWords(s, 3);
  EXPECT_EQ(s.results.num_words, 0);
  FeedWords(s, 1, 100, kBase + 400);
  s.Inspect([](ws_data_type* data) {
    EXPECT_EQ(data->line_no, 2);
    EXPECT_EQ(data->line_first_stroke, 3);
    EXPECT_EQ(data->line_strokes, 1);
  });
  ASSERT_EQ(s.results.num_words, 3);
  for (long w = 0; w < 3; ++w) {
    EXPECT_EQ(s.words[w].line, 1);
    EXPECT_EQ(s.words[w].word_no, w + 1);
    EXPECT_NE(s.words[w].flags & kWSWordFinal, 0);
    EXPECT_EQ(s.StrokesOfWord(w), std::vector<int>{static_cast<int>(w)});
  }
  EXPECT_EQ(s.words[2].gap_after, 100);
}

TEST(WordSegmenter, AStrokeWhereTheMiddleCurveHasNoValueBeginsANewLine) {
  Session s;
  FeedWords(s, 1);
  // The curve reaches six line heights right of the ink; beyond it there is no middle value.
  EXPECT_EQ(s.Feed(ArcWord(100 + 140 + 6 * 80 + 300, kBase, 5)), 0);
  s.Inspect([](ws_data_type* data) { EXPECT_EQ(data->line_no, 2); });
}

TEST(WordSegmenter, OneLineWritesItsWordsOnlyAtTheLastCall) {
  Session s;
  FeedWords(s, 4);
  EXPECT_EQ(s.results.num_words, 0);
  ASSERT_EQ(s.Finish(), 0);
  ASSERT_EQ(s.results.num_words, 4);
  for (long w = 0; w < 4; ++w) {
    EXPECT_EQ(s.StrokesOfWord(w), std::vector<int>{static_cast<int>(w)});
    EXPECT_NE(s.words[w].flags & kWSWordFinal, 0);
    EXPECT_EQ(s.words[w].line_height, s.words[0].line_height);
    EXPECT_LT(s.words[w].start_x, s.words[w].end_x);
  }
  EXPECT_FALSE(s.HasWorkingData());
  EXPECT_NE(s.ctl.session, nullptr);  // the header with the learned record stays
}

TEST(WordSegmenter, IntervalSegmentationHoldsBackTheGrowingEnd) {
  Session s(6, 3);
  long written_before = 0;
  long x = 100;
  for (long w = 0; w < 10; ++w) {
    ASSERT_EQ(s.Feed(ArcWord(x, kBase, 5)), 0);
    x += 140 + kWordGap;
    EXPECT_GE(s.results.num_words, written_before);
    written_before = s.results.num_words;
    // No written word ends near the growing end: they are all open (not final).
    for (long k = 0; k < s.results.num_words; ++k)
      EXPECT_EQ(s.words[k].flags & kWSWordFinal, 0);
  }
  EXPECT_GT(written_before, 0);
  EXPECT_LT(written_before, 10);
  ASSERT_EQ(s.Finish(), 0);
  EXPECT_EQ(s.results.num_words, 10);
}

TEST(WordSegmenter, ALastCallWithoutAStrokeCountsNone) {
  Session s;
  FeedWords(s, 2);
  ASSERT_EQ(s.Finish(), 0);
  EXPECT_EQ(s.results.num_words, 2);
  EXPECT_FALSE(s.HasWorkingData());
}

TEST(WordSegmenter, AStrokelessCallThatIsNotTheLastFailsAndReleases) {
  Session s;
  FeedWords(s, 2);
  EXPECT_TRUE(s.HasWorkingData());
  s.ctl.num_points = 0;
  s.ctl.flags = 0;
  PS_point_type none{0, 0};
  EXPECT_EQ(WordStrokes(&none, &s.ctl, &s.results), 1);
  EXPECT_FALSE(s.HasWorkingData());
}

TEST(WordSegmenter, ADotBelowTheMiddleLeavesTheHistogramButExtendsTheLine) {
  Session s;
  FeedWords(s, 1);
  uint8_t before[kWSHistogramCells];
  long xmax = 0;
  s.Inspect([&](ws_data_type* data) {
    std::memcpy(before, data->hist, sizeof(before));
    xmax = data->line_xmax;
  });
  ASSERT_EQ(s.Feed(Dot(100 + 140 + 12, kBase + 4)), 0);
  s.Inspect([&](ws_data_type* data) {
    EXPECT_EQ(std::memcmp(before, data->hist, sizeof(before)), 0);
    EXPECT_GT(data->line_xmax, xmax);
    EXPECT_EQ(data->line_no, 1);
  });
}

TEST(WordSegmenter, ShortStrokesAndFewPointsLeaveTheirEstimates) {
  Session s;
  FeedWords(s, 2);
  long big_mean = 0, big_count = 0, slant = 0;
  s.Inspect([&](ws_data_type* data) {
    big_mean = data->big_mean;
    big_count = data->big_count;
    slant = data->slant;
  });
  ASSERT_EQ(s.Feed(Dot(700, kBase - 20)), 0);
  // Nine points of a steep slanted downstroke: too few for the slant.
  Stroke steep;
  for (int i = 0; i < 9; ++i)
    steep.push_back(
        PS_point_type{static_cast<int16_t>(720 - 4 * i), static_cast<int16_t>(kBase - 40 + 6 * i)});
  ASSERT_EQ(s.Feed(steep), 0);
  s.Inspect([&](ws_data_type* data) {
    EXPECT_EQ(data->big_count, big_count + 1);  // the steep stroke is big, the dot is not
    EXPECT_EQ(data->slant, slant);
  });
  (void)big_mean;
}

TEST(WordSegmenter, FewPeaksKeepTheLetterWidthAtHalfTheLineHeight) {
  Session s;
  ASSERT_EQ(s.Feed(Dot(200, kBase)), 0);
  s.Inspect([](ws_data_type* data) {
    EXPECT_LT(data->line_peaks, 4);
    EXPECT_EQ(data->letter_width, data->line_height / 2);
    EXPECT_EQ(data->pitch, data->line_height / 2);
    EXPECT_EQ(data->air, 30);
  });
}

TEST(WordSegmenterLearning, FourSamplesMakeTheLearnedRecordAndAFifthPushesOutTheOldest) {
  ws_control_type ctl{};
  ws_memory_header_type header{};
  ws_data_type data{};
  auto sample = [&](long height) {
    data.line_height = height;
    data.avg_letter_width = height / 2;
    data.avg_pitch = height / 2 + 1;
    data.slant = height / 10;
    data.avg_air = 20;
    return WS_FlyLearn(&ctl, &header, &data);
  };
  EXPECT_EQ(sample(40), 1);
  EXPECT_EQ(sample(60), 1);
  EXPECT_EQ(sample(80), 1);
  EXPECT_EQ(header.learned.line_height, 0);
  EXPECT_EQ(sample(100), 0);
  EXPECT_EQ(header.learned.line_height, 70);
  EXPECT_EQ(header.learned.letter_width, 35);
  EXPECT_EQ(header.learned.pitch, 36);
  EXPECT_EQ(header.learned.slant, 7);
  EXPECT_EQ(header.learned.air, 20);
  EXPECT_EQ(sample(120), 0);  // 60, 80, 100, 120
  EXPECT_EQ(header.learned.line_height, 90);
  EXPECT_EQ(header.samples[0].line_height, 60);
  EXPECT_EQ(WS_FlyLearn(nullptr, &header, &data), 1);
}

TEST(WordSegmenterLearning, ALevelZeroSessionStartsFromTheLearnedRecord) {
  Session s(0);
  for (int session = 0; session < 4; ++session) {
    long x = 100;
    for (int line = 0; line < 2; ++line)
      FeedWords(s, 3, x, kBase + 300 * line);
    ASSERT_EQ(s.Finish(), 0);
  }
  auto* header = static_cast<ws_memory_header_type*>(GetQuilPtr(s.ctl.session));
  ASSERT_NE(header, nullptr);
  ws_learned_type learned = header->learned;
  ASSERT_GT(learned.line_height, 0);
  ASSERT_EQ(s.Feed(ArcWord(100, kBase, 5)), 0);
  s.Inspect([&](ws_data_type* data) {
    EXPECT_EQ(data->start_height, learned.line_height);
    EXPECT_EQ(data->avg_letter_width, learned.letter_width);
    EXPECT_EQ(data->avg_pitch, learned.pitch);
    EXPECT_EQ(data->avg_air, learned.air);
  });
}

TEST(WordSegmenter, TheSpaceGestureIsTestedOnlyWhenAsked) {
  ws_data_type data{};
  Stroke flat = FlatStroke(100, 300, 120);
  data.points = flat.data();
  data.num_points = static_cast<long>(flat.size());
  data.line_height = 40;
  ASSERT_EQ(WS_GetStrokeBoxAndSlope(&data), 0);
  EXPECT_EQ(CheckForSpaceGesture(&data), 1);
  data.ctl_flags = kWSSpaceGesture;
  EXPECT_EQ(CheckForSpaceGesture(&data), 0);
  EXPECT_NE(data.status & kWSStatusSpace, 0);
  EXPECT_EQ(CheckForSpaceGesture(nullptr), 1);
}

TEST(WordSegmenter, ASpaceGestureBeginsALineWhoseFirstWordCarriesIt) {
  Session s;
  FeedWords(s, 2);
  // Right after the line's last word, where the line's middle curve still reaches.
  ASSERT_EQ(s.Feed(FlatStroke(580, kBase - 10, 120), kWSSpaceGesture), 0);
  FeedWords(s, 1, 800);
  ASSERT_EQ(s.Finish(), 0);
  ASSERT_GE(s.results.num_words, 3);
  EXPECT_EQ(s.words[0].flags & kWSWordSpaceGesture, 0);
  EXPECT_NE(s.words[2].flags & kWSWordSpaceGesture, 0);
  EXPECT_EQ(s.words[2].line, 2);
}

TEST(WordSegmenter, AFlatStrokeAtTheLineEndMarksTheLastWordHyphenated) {
  Session s;
  long x = FeedWords(s, 2);
  // The hyphen: a flat stroke about a line height long, a little right of the last word, at mid height.
  long word_end = x - kWordGap;
  ASSERT_EQ(s.Feed(FlatStroke(word_end + 12, kBase - 20, 50)), 0);
  FeedWords(s, 1, 100, kBase + 400);
  ASSERT_GE(s.results.num_words, 2);
  const ws_word_entry_type& last = s.words[s.results.num_words - 1];
  EXPECT_EQ(last.line, 1);
  EXPECT_NE(last.flags & kWSWordHyphen, 0);
  EXPECT_EQ(s.words[0].flags & kWSWordHyphen, 0);
}

TEST(WordSegmenterFailures, RefusalsReleaseTheSession) {
  {
    Session s;
    Stroke bad = ArcWord(100, kBase, 3);
    bad[0].y = -1;
    EXPECT_EQ(s.Feed(bad), 1);
    EXPECT_FALSE(s.HasWorkingData());
  }
  {
    Session s;
    s.results.words = nullptr;
    EXPECT_EQ(s.Feed(ArcWord(100, kBase, 3)), 1);
    EXPECT_FALSE(s.HasWorkingData());
  }
  {
    Session s;
    for (long i = 0; i < kWSMaxStrokes; ++i)
      ASSERT_EQ(s.Feed(Dot(100 + 6 * (i % 200), kBase)), 0) << i;
    EXPECT_EQ(s.Feed(Dot(100, kBase)), 1);
    EXPECT_FALSE(s.HasWorkingData());
  }
  EXPECT_EQ(WordStrokes(nullptr, nullptr, nullptr), 1);
}

TEST(WordSegmenterFailures, NoMemoryAtAnyStepLosesNothing) {
  long baseline = HWRMemoryBlocksInUse();
  for (long fail = 1; fail <= 12; ++fail) {
    {
      Session s;
      HWRMemoryFailAllocation(fail);
      bool failed = false;
      long x = 100;
      for (int w = 0; w < 3 && !failed; ++w) {
        failed = s.Feed(ArcWord(x, kBase + (w == 2 ? 400 : 0), 4)) != 0;
        x += 300;
      }
      if (!failed) failed = s.Finish() != 0;
      HWRMemoryFailAllocation(0);
      if (failed) {
        EXPECT_FALSE(s.HasWorkingData()) << fail;
      }
    }
    EXPECT_EQ(HWRMemoryBlocksInUse(), baseline) << fail;
  }
}

// Held-out pages of one to three lines of synthetic handwriting, fed stroke by stroke as a writer would:
// the lines are found, and most words come out with exactly their strokes.
TEST(WordSegmenterPages, HeldOutPagesAreCutIntoTheirLinesAndWords) {
  std::vector<InkPage> pages = ReadInkPages(PagesFile("held-out-pages.txt"));
  if (pages.empty()) GTEST_SKIP() << "no held-out pages (hershey-fonts-data)";
  long pages_with_their_lines = 0, words = 0, words_found = 0, several_lines = 0;
  for (const InkPage& page : pages) {
    Session s;
    for (const InkStroke& stroke : page.strokes)
      ASSERT_EQ(s.Feed(stroke.points), 0);
    ASSERT_EQ(s.Finish(), 0);
    several_lines += page.lines > 1 ? 1 : 0;
    // The true words: the stroke numbers of each.
    std::map<int, std::set<int>> truth;
    std::map<int, int> line_of;
    for (size_t j = 0; j < page.strokes.size(); ++j) {
      truth[page.strokes[j].word].insert(static_cast<int>(j));
      line_of[page.strokes[j].word] = page.strokes[j].line;
    }
    std::set<std::set<int>> found;
    std::set<int> lines;
    long covered = 0;
    for (long w = 0; w < s.results.num_words; ++w) {
      std::vector<int> strokes = s.StrokesOfWord(w);
      covered += static_cast<long>(strokes.size());
      found.insert(std::set<int>(strokes.begin(), strokes.end()));
      lines.insert(s.words[w].line);
    }
    // Every stroke lies in exactly one word.
    EXPECT_EQ(covered, static_cast<long>(page.strokes.size()));
    pages_with_their_lines += static_cast<long>(lines.size()) == page.lines ? 1 : 0;
    for (const auto& [word, strokes] : truth) {
      ++words;
      words_found += found.count(strokes) != 0 ? 1 : 0;
    }
  }
  std::printf(
      "[segmentation] %zu held-out pages (%ld of several lines): %ld with their lines; %ld of %ld "
      "words found with exactly their strokes (%.1f %%)\n",
      pages.size(), several_lines, pages_with_their_lines, words_found, words,
      100.0 * words_found / std::max(words, 1L));
  EXPECT_GT(several_lines, 0);
  EXPECT_GE(pages_with_their_lines * 100, static_cast<long>(pages.size()) * 90);
  EXPECT_GE(words_found * 100, words * 92);
}

}  // namespace WordSegmentationTest
