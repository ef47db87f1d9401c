// Laid-out lines drawn by a styled-text view against expected images: each justification with wrapped
// lines, tabs of each kind, and runs of several sizes and faces on shared baselines.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "tests/text/view/TXViewFixture.h"
#include "tests/text/view/TXViewImages.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXVeltTextRun.h"
#include "views/core/RootView.h"

using txview_fixture::TXViewTest;

namespace txlayout_images_test {

constexpr long kImageWidth = 200;
constexpr long kImageHeight = 120;

// The screen's top-left 200 by 120 pixels against the expected image of that name.
void CompareImage(const char* name) {
  CompareScreenImage(name, kImageWidth, kImageHeight);
}

// A paragraph of the document and the script ruler it takes (none: the default ruler).
struct SParagraph {
  std::u16string text;
  const char* ruler;
};

// A run of the document, [start, end), in a script font.
struct SRun {
  long start, end;
  const char* font;
};

struct SLayoutImageCase {
  const char* name;
  std::vector<SParagraph> paragraphs;
  std::vector<SRun> runs;
};

}  // namespace txlayout_images_test

using namespace txlayout_images_test;

TEST_F(TXViewTest, LaidOutLinesDrawAsTheExpectedImages) {
  const std::u16string sentence = u"The quick brown fox jumps over the lazy dog and runs on.";
  const SLayoutImageCase cases[] = {
      {"lines-justified",
       {{sentence, "{justification: 'left}"},
        {sentence, "{justification: 'center}"},
        {sentence, "{justification: 'right}"},
        {sentence, "{justification: 'full}"}},
       {{0, 4 * 57, "{family: 'vesk, face: 0, size: 12}"}}},
      {"lines-tabs",
       {{u"a\tbb\tccc\t12.5",
         "{tabs: [{value: 30, kind: 'left}, {value: 80, kind: 'center}, "
         "{value: 130, kind: 'right}, {value: 170, kind: 'decimalpoint}]}"},
        {u"xyz\t1.25\tend", "{tabs: [{value: 60, kind: 'decimalpoint}, {value: 150, kind: 'right}]}"},
        {u"\tindented\tand more",
         "{indent: 20, leftMargin: 10, rightMargin: 20, tabs: [{value: 90, kind: "
         "'left}]}"},
        {u"default\ttabs\tevery\tthirty", nullptr}},
       {}},
      {"lines-runs",
       {{u"small BIG bold and plain again, wrapping onto a second line", nullptr}, {u"after", nullptr}},
       {{6, 9, "{family: 'vesk, face: 0, size: 18}"},
        {10, 14, "{family: 'vesk, face: 1, size: 10}"},
        {19, 24, "{family: 'vesk, face: 4, size: 12}"}}},
  };
  for (const auto& c : cases) {
    TXView* view = TextView();
    std::u16string text;
    std::vector<std::pair<long, long>> ranges;
    for (const auto& p : c.paragraphs) {
      if (!text.empty()) text += u'\r';
      ranges.emplace_back(static_cast<long>(text.size()), static_cast<long>(text.size() + p.text.size()));
      text += p.text;
    }
    ASSERT_EQ(InsertText(view, 0, text), 0) << c.name;
    for (size_t i = 0; i < c.paragraphs.size(); ++i) {
      if (c.paragraphs[i].ruler == nullptr) continue;
      TXAttrValues* values = TXGetRulerAttrValues(RefVar(Evaluate(c.paragraphs[i].ruler)));
      ASSERT_NE(values, nullptr) << c.name;
      TXOffsetRange range(ranges[i].first, ranges[i].second, 0, 0);
      EXPECT_EQ(view->Engine()->UpdateRangeRulers(range, values, 0), 0) << c.name;
      delete values;
    }
    for (const auto& r : c.runs) {
      TXAttrValues* values = TXGetRunAttrValues(RefVar(Evaluate(r.font)));
      ASSERT_NE(values, nullptr) << c.name;
      EXPECT_EQ(view->Engine()->UpdateRangeRuns(TXOffsetRange(r.start, r.end, 0, 0), values, 0), 0) << c.name;
      delete values;
    }
    view->Engine()->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), 0, 0);
    view->Dirty(nullptr);
    gRootView->Update();
    CompareImage(c.name);
    view->RemoveView();
    gRootView->Update();
  }
}

// An edit draws the view's changed lines on the screen at once: the screen afterwards is what a full
// redraw of the view shows.
TEST_F(TXViewTest, EditsDrawTheChangedLinesAsAFullRedrawWould) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"The quick brown fox\rjumps over the lazy dog"), 0);
  view->SetHiliteRange(TXOffsetRange(0, 0, 0, 0), false, false);
  view->Dirty(nullptr);
  gRootView->Update();
  auto screen = [] {
    std::string pixels;
    for (long v = 0; v < kImageHeight; ++v)
      for (long h = 0; h < kImageWidth; ++h)
        pixels.push_back(GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? '1' : '0');
    return pixels;
  };
  const std::string before = screen();
  view->ChangeRangeRuns(TXOffsetRange(4, 9, 0, 0), RefVar(Evaluate("{family: 'vesk, face: 1, size: 14}")),
                        false, false);
  ASSERT_EQ(InsertText(view, 20, u"big "), 0);
  const std::string incremental = screen();
  EXPECT_NE(incremental, before);
  view->Dirty(nullptr);
  gRootView->Update();
  EXPECT_EQ(incremental, screen());
  view->RemoveView();
  gRootView->Update();
}
