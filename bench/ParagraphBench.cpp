// Paragraph layout: a paragraph of 20,000 characters that sizes itself to its text, laid out at widths of
// 200 and 600 pixels, and laid out again after one inserted character, against Pango's word-wrapped
// layout of the same text in the bitmap Terminus font through fontconfig. Prints the processor times
// and the ratios ours / Pango's (target <= 1.0x); asserts nothing.
//
// Usage: paragraph_bench [passes]
#include <pango/pangoft2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Memory.h"
#include "bench/PangoLayoutTimes.h"
#include "bench/ProcessTime.h"
#include "bench/ViewBenchWorld.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace {

long kPasses = 20;
constexpr long kBenchLength = 20000;

Ref Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

std::string BenchText() {
  return BenchWords(kBenchLength, 20000u);
}

TParagraphView* OpenParagraph(const std::string& text, long width) {
  RefVar chars(MakeString(text.c_str()));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("benchText")), chars);
  std::string source =
      "{viewClass: 81, viewFlags: 9, text: benchText, viewFont: {family: 'bench, face: 0, size: 12}, "
      "viewBounds: {left: 0, top: 0, right: " +
      std::to_string(width) + ", bottom: 20}}";
  RefVar viewTemplate(Evaluate(source.c_str()));
  return static_cast<TParagraphView*>(gRootView->AddView(viewTemplate));
}

// One layout of the paragraph as its text changes make it: every cache refilled.
double OursLayout(TParagraphView* view, bool insert) {
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    if (insert) {
      // One character more at the middle, as typing adds it.
      RefVar text(view->Text());
      long length = Length(text);
      SetLength(text, length + 2);
      auto* chars = reinterpret_cast<UniChar*>(BinaryData(text.Get()));
      long n = (length - 2) / 2;
      for (long i = n; i >= n / 2; --i)
        chars[i + 1] = chars[i];
      chars[n / 2] = 'x';
    }
    view->FixupBBox();
  }
  return ProcessSeconds() - start;
}

double PangoTimes(PangoContext* context, const std::string& text, long width, bool insert) {
  return PangoLayoutSeconds(context, text, width, kPasses, insert);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPasses = std::atol(argv[1]);
  if (!StartViewBenchWorld("paragraph_bench", VELTOR_ROMSRC_OBJECTS_FILE)) return 1;
  RegisterParagraphViewClass();
  gVeltIsAliveAndWell = true;
  // The ROM's first family as 'bench.
  RefVar fonts(AllocateFrame());
  SetFrameSlot(fonts, RefVar(Intern("bench")), RefVar(GetArraySlotRef(GetROMFontList(), 0)));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("fonts")), fonts);

  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  std::string text = BenchText();
  std::printf("paragraph layout, %ld characters, %ld passes (processor seconds)\n", kBenchLength, kPasses);
  for (long width : {200L, 600L}) {
    TParagraphView* view = OpenParagraph(text, width);
    double ours = OursLayout(view, false);
    double theirs = PangoTimes(context, text, width, false);
    std::printf("  width %ld: layout %.4f s, Pango %.4f s, ratio %.2fx (target <= 1.0x); %ld lines\n", width,
                ours, theirs, theirs > 0 ? ours / theirs : 0.0,
                static_cast<long>(view->textBounds.bottom / 12));
    double oursInsert = OursLayout(view, true);
    double theirsInsert = PangoTimes(context, text, width, true);
    std::printf(
        "  width %ld: after one inserted character %.4f s, Pango %.4f s, ratio %.2fx (target <= 1.0x)\n",
        width, oursInsert, theirsInsert, theirsInsert > 0 ? oursInsert / theirsInsert : 0.0);
    view->RemoveView();
  }
  g_object_unref(context);
  g_object_unref(map);
  return 0;
}
