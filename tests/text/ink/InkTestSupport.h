// The ink tests' world: a booted view system (the ROM's objects, with the code books and the polygon and
// stroke-bundle prototypes), the ink codec and the ink services installed, the ink natives bound; and
// small helpers that make stroke lists and read them back.
#pragma once

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "interpreter/Locale.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "text/ink/InkBinaries.h"
#include "text/ink/InkCodecs.h"
#include "text/ink/InkEditing.h"
#include "text/ink/InkWordFont.h"
#include "views/paragraph/ParagraphNatives.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/ShapeNatives.h"

namespace ink_test_support {

// A stroke through points given in whole pixels.
using Polyline = std::vector<std::pair<long, long>>;

inline TStroke* MakeStroke(const Polyline& points) {
  TStroke* stroke = TStroke::Make(0);
  for (const auto& [x, y] : points) {
    TabPt tab{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16), 0, 0};
    stroke->AddPoint(&tab);
  }
  stroke->EndStroke();
  return stroke;
}

// A null-terminated new[] list (dispose with `DisposeTStrokes`).
inline TStroke** MakeStrokes(const std::vector<Polyline>& strokes) {
  auto** list = new TStroke*[strokes.size() + 1];
  for (size_t i = 0; i < strokes.size(); ++i)
    list[i] = MakeStroke(strokes[i]);
  list[strokes.size()] = nullptr;
  return list;
}

// The points of a stroke in whole pixels, rounded.
inline Polyline PointsOf(TStroke* stroke) {
  Polyline out;
  for (long i = 0; i < static_cast<long>(stroke->Count()); ++i) {
    FPoint p;
    stroke->GetFPoint(i, &p);
    out.emplace_back((p.x + 0x8000) >> 16, (p.y + 0x8000) >> 16);
  }
  return out;
}

class InkTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  void SetUp() override {
    // The natives are registered before the fixture loads the ROM's objects, which binds its functions
    // to the natives registered by then.
    RegisterParagraphNatives();
    RegisterShapeNatives();
    RegisterStrokeBundleNatives();
    RegisterInkNatives();
    ParagraphViewTest::SetUp();
    RegisterPolygonViewClass();
    ResetInkCodecs();
    InitializeInkCodecs();
    InitializeQuillmarkCompression();
    InitializeInkFont();
    SetPreference(RefVar(Intern("userPenSize")), RefVar(MAKEINT(2)));
    SetPreference(RefVar(Intern("inkWordScaling")), RefVar(MAKEINT(100)));
  }
  void TearDown() override {
    InstallCodeBook(1, nullptr, 0);
    InstallCodeBook(2, nullptr, 0);
    ResetInkCodecs();
    ParagraphViewTest::TearDown();
  }
};

}  // namespace ink_test_support
