// The four search over jittered Hershey fours and hand-made strokes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/FourSearch.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace four_search_test {
namespace {

using number_test::Candidates;
using number_test::TChunks;

// Every straight stick of the trace offered to the four search in drawing order, as the K search does.
std::vector<int32_t> Offer(TChunks* chunks) {
  tag_CHUNK_STAFF* staff = chunks->edit();
  DefHeightsForNumber(staff);
  long work = -1;
  for (long ord = 0; ord < staff->nReal; ++ord) {
    const tag_CHUNK& c = staff->chunks[staff->realInd[ord]];
    if (c.cls == kClassStraight) FourK(staff, c.subCls, ord, &work);
  }
  return Candidates(chunks);
}

// The cursive hand writes its 4 as a bent bar and a stick of its own: the stick finds the bar before it.
TEST(FourSearch, TheCursiveHandsFoursAreStickAndBar) {
  bool read = number_test::ForEachNumberTrace(
      cursive_words_test::kCursiveResources, "number-traces-cursive.txt",
      [](const std::string& text, TChunks* chunks) {
        ASSERT_GT(chunks->result(), 0) << text;
        bool four = text.find('4') != std::string::npos;
        EXPECT_EQ(Offer(chunks),
                  four ? std::vector<int32_t>{CandidateCode(2, 4) * 10 + 1} : std::vector<int32_t>{})
            << text;
      });
  if (!read) GTEST_SKIP() << "no number traces";
}

TEST(FourSearch, TheScriptHandsSticksAreNoFours) {
  bool read = number_test::ForEachNumberTrace(cursive_words_test::kCursiveResources, "number-traces.txt",
                                              [](const std::string& text, TChunks* chunks) {
                                                ASSERT_GT(chunks->result(), 0) << text;
                                                EXPECT_EQ(Offer(chunks), std::vector<int32_t>{}) << text;
                                              });
  if (!read) GTEST_SKIP() << "no number traces";
}

TEST(FourSearch, ABarIsTakenOnceInAPass) {
  std::vector<WordTraces::Word> words =
      WordTraces::Read(cursive_words_test::kCursiveResources + "/number-traces-cursive.txt");
  const WordTraces::Word* four = nullptr;
  for (const WordTraces::Word& word : words)
    if (word.text == "4") four = &word;
  if (four == nullptr) GTEST_SKIP() << "no number traces";
  TChunks chunks(four->trace);
  ASSERT_GT(chunks.result(), 0);
  tag_CHUNK_STAFF* staff = chunks.edit();
  DefHeightsForNumber(staff);
  long stick = staff->nReal - 1;
  long work = -1;
  EXPECT_EQ(FourK(staff, 301, stick, &work), 1);
  EXPECT_EQ(work, stick - 1);  // the bar's last chunk
  EXPECT_EQ(FourK(staff, 301, stick, &work), 0);
  EXPECT_EQ(Candidates(&chunks).size(), 1u);
}

TEST(FourSearch, AShallowRunIsShortWithinAQuarterOfItsStroke) {
  // A stroke 80 high with a flat run of 16 at its top, and one with a flat run of 40.
  TChunks chunks(
      {number_test::Join(number_test::Line(10, 10, 26, 12, 4), number_test::Line(26, 12, 26, 90, 12)),
       number_test::Join(number_test::Line(60, 10, 100, 12, 8), number_test::Line(100, 12, 100, 90, 12))});
  ASSERT_GT(chunks.result(), 0);
  const tag_CHUNK_STAFF& staff = chunks.staff();
  ASSERT_EQ(staff.nStrokes, 2);
  long first = staff.chunks[staff.strokes[0].firstChunk].first;
  long second = staff.chunks[staff.strokes[1].firstChunk].first;
  EXPECT_EQ(ShortTopBar(&staff, first, &staff.strokes[0]), 1);
  EXPECT_EQ(ShortTopBar(&staff, second, &staff.strokes[1]), 0);
}

}  // namespace
}  // namespace four_search_test
