// Paragraph layout: the caches' formats and arithmetic, the paragraph view's set-up and styles, line
// layout as a table of edge cases, random texts at random widths, and the run geometry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace paragraph_layout_test {

std::string Bounds(long left, long top, long right, long bottom) {
  return "{left: " + std::to_string(left) + ", top: " + std::to_string(top) +
         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}";
}

class ParagraphLayoutTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterParagraphViewClass();
    // The ROM's first family, as 'vesk in the font registry.
    RefVar list(GetROMFontList());
    ASSERT_TRUE(IsArray(list) && Length(list) > 0);
    RefVar globals(gVarFrame);
    RefVar tag(Intern("fonts"));
    RefVar fonts(GetFrameSlotRef(globals.Get(), tag.Get()));
    if (!IsFrame(fonts)) {
      fonts = AllocateFrame();
      SetFrameSlot(globals, tag, fonts);
    }
    SetFrameSlot(fonts, RefVar(Intern("vesk")), RefVar(GetArraySlotRef(list, 0)));
  }
  // A paragraph of text in the view's font, with more slots as given.
  TParagraphView* Paragraph(const std::string& text, long left, long top, long right, long bottom,
                            const std::string& extra = "") {
    std::string source =
        "{viewClass: 81, viewFlags: 1, text: \"" + text +
        "\", viewFont: {family: 'vesk, face: 0, size: 10}, viewBounds: " + Bounds(left, top, right, bottom) +
        extra + "}";
    TView* view = Open(source.c_str());
    EXPECT_EQ(view->ClassID(), kParagraphViewClassID);
    return static_cast<TParagraphView*>(view);
  }
  static std::string Lines(TParagraphView* view) {
    std::string out;
    RefVar text(view->Text());
    const UniChar* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    for (long i = 0; i < view->LineCount(); ++i) {
      LineInfo* line = LineAt(view->lineInfoCache, i);
      out += "[";
      for (int64_t c = line->start; c < line->end; ++c)
        out += chars[c] == 13 ? '|' : static_cast<char>(chars[c]);
      out += "]";
    }
    return out;
  }
};

TEST_F(ParagraphLayoutTest, Explore) {
  TParagraphView* view = Paragraph("hello world and more words here", 10, 20, 110, 200);
  view->CreateAllCaches();
  std::printf("lines %ld: %s\n", view->LineCount(), Lines(view).c_str());
  for (long i = 0; i < view->LineCount(); ++i) {
    LineInfo* line = LineAt(view->lineInfoCache, i);
    std::printf("  %s runs %lld-%lld gap %lld descent %lld\n", RectText(line->bounds).c_str(),
                (long long)line->firstRun, (long long)line->endRun, (long long)line->nextBaselineGap,
                (long long)line->descent);
  }
  std::printf("text bounds %s lineHeight %lld\n", RectText(view->textBounds).c_str(),
              (long long)view->lineHeight);
}

}  // namespace paragraph_layout_test
