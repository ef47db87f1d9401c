// Layout with the system's own text runs in the ROM's strike font: random documents of several sizes
// and faces, rulers with tabs, margins and justifications, and line feeds, laid out at random widths
// and edited at random through the engine root; after every edit the line table equals a full
// reformat's, every character lies in one line, and each line is as high as its tallest run.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/CharsModel.h"
#include "tests/text/engine/EngineViewFixture.h"
#include "text/engine/Dazidizivi.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXFrameFormatter.h"
#include "text/engine/TXFrames.h"

namespace tx_layout_with_text_runs_test {

using engine_view_fixture::EngineViewTest;

class TXLayoutWithTextRunsTest : public EngineViewTest {
 protected:
  void SetUp() override {
    EngineViewTest::SetUp();
    Dazidizivi::DazidiziviStart();
    Dazidizivi::RegisterRun(new TXVeltTextRun);
    Dazidizivi::RegisterRun(new TXVeltGraphicsRun);
    Dazidizivi::RegisterRuler(new TXAdvancedRuler);
  }
  void TearDown() override {
    if (fRoot != nullptr) {
      fRoot->Rulers()->FreeData(1);
      fRoot->GetRuns()->FreeData(1);
      fRoot.reset();
    }
    EngineViewTest::TearDown();
  }

  void NewDocument(long width) {
    fRoot = std::make_unique<Dazidizivi>();
    TXHandlers handlers;
    handlers.chars = new chars_model::TMemoryChunkedChars(32);
    fRoot->IDazidizivi(nullptr, handlers, 0);
    SetWidth(width);
  }
  void SetWidth(long width) {
    fWidth = width;
    TXDisplayChanges changes;
    fRoot->Frames()->SetTextBoundsSize({0, width}, &changes, 0);
    fRoot->Format(1, 0, -1);
  }
  std::vector<long> Ends() const {
    std::vector<long> ends;
    TXFormatter* formatter = fRoot->Formatter();
    for (long i = 0; i <= formatter->GetLastLineIndex(); ++i)
      ends.push_back(formatter->Lines().GetRangeEnd(i));
    return ends;
  }
  // The line table of laying the whole text out afresh, on a formatter and frame of its own.
  std::vector<long> FullReformatEnds() {
    TXMonoFrame frame;
    TXDisplayChanges changes;
    frame.SetTextBoundsSize({0, fWidth}, &changes, 0);
    TXFormatter full(1);
    full.SetHandlers(fRoot.get(), &frame, fRoot->Rulers(), 1);
    EXPECT_EQ(full.Format(0, -1, nullptr, nullptr), 0);
    std::vector<long> ends;
    for (long i = 0; i <= full.GetLastLineIndex(); ++i)
      ends.push_back(full.Lines().GetRangeEnd(i));
    return ends;
  }

  std::unique_ptr<Dazidizivi> fRoot;
  long fWidth = 0;
};

std::string Join(const std::vector<long>& values) {
  std::string text;
  for (long v : values)
    text += std::to_string(v) + " ";
  return text;
}

// A line cut back to a blank before a tab it had already passed leaves that tab to the next line, which
// starts before it.
TEST_F(TXLayoutWithTextRunsTest, ATabPassedByALineCutBackBeforeItCountsOnTheNextLine) {
  NewDocument(70);
  std::u16string text = u"eargfeeeabblu\ti l  idd\t  iihWube\tbMafdai aoi";
  TXReplaceParams params;
  params.Set(reinterpret_cast<unsigned short*>(text.data()), static_cast<long>(text.size()));
  params.types = kTXImportText;
  ASSERT_EQ(fRoot->ReplaceRange(0, 0, &params), 0);
  TXAttrValues* larger = TXGetRunAttrValues(RefVar(Evaluate("{family: 'vesk, face: 0, size: 12}")));
  ASSERT_EQ(fRoot->UpdateRangeRuns(TXOffsetRange(7, 18, 0, 0), larger, 0), 0);
  delete larger;
  TXAttrValues* ruler = TXGetRulerAttrValues(RefVar(
      Evaluate("{justification: 'right, leftMargin: 10, tabs: [{value: 40, kind: 'right}, {value: 90, kind: "
               "'decimalpoint}]}")));
  ASSERT_EQ(fRoot->UpdateRangeRulers(TXOffsetRange(0, 0, 0, 0), ruler, 0), 0);
  delete ruler;
  // The first line looks at the tabs at 13 and 22, the third at the one at 32, before each is cut back
  // to its last blank; the fourth line then takes the tab at 32 again (without it: 37).
  EXPECT_EQ(Join(Ends()), "12 22 25 35 44 ");
}

TEST_F(TXLayoutWithTextRunsTest, RandomEditsReformatAsAFullReformatWithLinesAsHighAsTheirRuns) {
  std::mt19937 random(172);
  const char16_t alphabet[] = u"aaaaeeiiooubcdfghlmnrstWMi.,     \r\t";
  const long alphabetSize = static_cast<long>(sizeof alphabet / sizeof alphabet[0]) - 1;
  auto randomText = [&](long n) {
    std::u16string text;
    for (long i = 0; i < n; ++i)
      text += alphabet[random() % alphabetSize];
    return text;
  };
  const char* fonts[] = {
      "{family: 'vesk, face: 0, size: 9}",  "{family: 'vesk, face: 1, size: 10}",
      "{family: 'vesk, face: 0, size: 12}", "{family: 'vesk, face: 2, size: 14}",
      "{family: 'vesk, face: 4, size: 18}",
  };
  const char* rulers[] = {
      "{justification: 'left}",
      "{justification: 'right, leftMargin: 10}",
      "{justification: 'center, indent: 12, rightMargin: 8}",
      "{justification: 'full, tabs: [{value: 40, kind: 'right}, {value: 90, kind: 'decimalpoint}]}",
      "{tabs: [{value: 30, kind: 'center}, {value: 60, kind: 'left}], lineSpacing: 2}",
  };
  const long widths[] = {0, 70, 120, 200, 333};
  for (int round = 0; round < 12; ++round) {
    NewDocument(widths[random() % 5]);
    for (int step = 0; step < 60; ++step) {
      const long length = fRoot->TextLength();
      const long at = length == 0 ? 0 : static_cast<long>(random() % static_cast<unsigned>(length + 1));
      const int op = static_cast<int>(random() % 10);
      std::string what;
      if (op < 5) {
        std::u16string text = randomText(1 + static_cast<long>(random() % (step < 5 ? 60 : 10)));
        long end = random() % 4 == 0 ? std::min(length, at + static_cast<long>(random() % 8)) : at;
        TXReplaceParams params;
        params.Set(reinterpret_cast<unsigned short*>(text.data()), static_cast<long>(text.size()));
        params.types = kTXImportText;
        ASSERT_EQ(fRoot->ReplaceRange(at, end, &params), 0);
        what = "replace " + std::to_string(at) + "-" + std::to_string(end);
      } else if (op < 7) {
        long end = std::min(length, at + static_cast<long>(random() % 30));
        TXAttrValues* values = TXGetRunAttrValues(RefVar(Evaluate(fonts[random() % 5])));
        ASSERT_NE(values, nullptr);
        ASSERT_EQ(fRoot->UpdateRangeRuns(TXOffsetRange(at, end, 0, 0), values, 0), 0);
        delete values;
        what = "restyle " + std::to_string(at) + "-" + std::to_string(end);
      } else if (op < 9) {
        TXAttrValues* values = TXGetRulerAttrValues(RefVar(Evaluate(rulers[random() % 5])));
        ASSERT_NE(values, nullptr);
        ASSERT_EQ(fRoot->UpdateRangeRulers(TXOffsetRange(at, at, 0, 0), values, 0), 0);
        delete values;
        what = "ruler at " + std::to_string(at);
      } else {
        SetWidth(widths[random() % 5]);
        what = "width " + std::to_string(fWidth);
      }
      std::string where = "round " + std::to_string(round) + " step " + std::to_string(step) + " " + what;
      std::vector<long> ends = Ends();
      ASSERT_EQ(Join(ends), Join(FullReformatEnds())) << where;
      long previous = 0;
      for (size_t i = 0; i < ends.size(); ++i) {
        const bool finalEmpty = i + 1 == ends.size() && ends[i] == previous;
        ASSERT_TRUE(ends[i] > previous || finalEmpty || ends.size() == 1) << where;
        previous = ends[i];
      }
      ASSERT_EQ(previous, fRoot->TextLength()) << where;
      // Each line's ascent is its tallest run's.
      TXRunRange* runs = fRoot->GetRuns();
      for (long i = 0; i <= fRoot->Formatter()->GetLastLineIndex(); ++i) {
        const long start = i == 0 ? 0 : ends[static_cast<size_t>(i - 1)];
        if (start == ends[static_cast<size_t>(i)]) continue;
        int tallest = 0;
        for (TXObjectIterator run(runs, start); run.Object() != nullptr && run.Offset() < ends[i];
             run.Next()) {
          int ascent = 0, descent = 0, leading = 0;
          static_cast<TXRun*>(run.Object())->GetHeightInfo(&ascent, &descent, &leading);
          tallest = std::max(tallest, ascent);
        }
        TXLineHeightInfo info;
        fRoot->Frames()->Formatter()->GetLineHeightInfo(i, &info);
        ASSERT_EQ(info.ascent, tallest) << where << " line " << i;
      }
    }
  }
}

}  // namespace tx_layout_with_text_runs_test
