// Styled-text layout: a document of 50,000 characters in runs of plain and bold type, laid out whole at
// widths of 200 and 600 pixels, and laid out again after one typed character (only the lines that
// change), against Pango's word-wrapped layout of the same text and runs in the bitmap Terminus font
// through fontconfig. Prints the processor times and the ratios ours / Pango's (targets: at most 1.0x
// for the whole layout, at most 0.1x of Pango's whole layout after a typed character); asserts nothing.
//
// Usage: styled_text_bench [passes]
#include <pango/pangoft2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/PangoLayoutTimes.h"
#include "bench/ProcessTime.h"
#include "bench/ViewBenchWorld.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "text/engine/Dazidizivi.h"
#include "text/view/TXView.h"

namespace {

long kPasses = 10;
constexpr long kBenchLength = 50000;

Ref Evaluate(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return InterpretBlock(block, gNoRef);
}

std::string BenchText() {
  return BenchWords(kBenchLength, 50000u);
}

// Run lengths of 20 to 80 characters, alternately plain and bold, covering the text.
std::vector<long> BenchRuns() {
  std::vector<long> runs;
  unsigned seed = 7;
  long covered = 0;
  while (covered < kBenchLength) {
    seed = seed * 1103515245 + 12345;
    long length = std::min(20 + static_cast<long>((seed >> 16) % 61), kBenchLength - covered);
    runs.push_back(length);
    covered += length;
  }
  return runs;
}

TXView* OpenDocument(const std::string& text, const std::vector<long>& runs, long width) {
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("benchText")), RefVar(MakeString(text.c_str())));
  std::string styles = "[";
  for (size_t i = 0; i < runs.size(); ++i)
    styles += (i ? ", " : "") + std::to_string(runs[i]) + (i % 2 ? ", bold" : ", plain");
  styles += "]";
  std::string source =
      "{viewClass: 108, viewFlags: 1, viewBounds: {left: 0, top: 0, right: " + std::to_string(width) +
      ", bottom: 200}}";
  RefVar viewTemplate(Evaluate(source.c_str()));
  auto* view = static_cast<TXView*>(gRootView->AddView(viewTemplate));
  if (view == nullptr) return nullptr;
  // The document comes in as a saved form without layout: the view formats it once on loading.
  std::string form =
      "begin local plain := {family: 'bench, face: 0, size: 12}; local bold := {family: 'bench, face: 1, "
      "size: 12}; {text: benchText, styles: " +
      styles + "} end";
  view->Internalize(RefVar(Evaluate(form.c_str())));
  return view;
}

// The whole text broken into lines afresh.
double OursLayout(TXView* view) {
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass)
    view->Engine()->Format(1, 0, -1);
  return ProcessSeconds() - start;
}

// One character typed at the middle: the engine reformats the lines it changes (nothing drawn).
double OursTyping(TXView* view) {
  Dazidizivi* engine = view->Engine();
  engine->Display()->DisableDrawing();
  unsigned short x = 'x';
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    long middle = engine->TextLength() / 2;
    engine->SetHiliteRange(TXOffsetRange(middle, middle, 0, 0), 1, 0);
    engine->KeyDown(&x, 1, 0, engine->GetKeyDownFlags(x));
  }
  double seconds = ProcessSeconds() - start;
  engine->Display()->EnableDrawing();
  return seconds;
}

// Pango's layout of the text with the same runs bold.
double PangoTimes(PangoContext* context, const std::string& text, const std::vector<long>& runs, long width,
                  bool insert) {
  PangoAttrList* attributes = pango_attr_list_new();
  long at = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i % 2) {
      PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      bold->start_index = static_cast<guint>(at);
      bold->end_index = static_cast<guint>(at + runs[i]);
      pango_attr_list_insert(attributes, bold);
    }
    at += runs[i];
  }
  double seconds = PangoLayoutSeconds(context, text, width, kPasses, insert, attributes);
  pango_attr_list_unref(attributes);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPasses = std::atol(argv[1]);
  if (!StartViewBenchWorld("styled_text_bench", VELTOR_ROMSRC_OBJECTS_FILE)) return 1;
  RegisterTXViewClass();
  gVeltIsAliveAndWell = true;
  // The ROM's first family as 'bench.
  RefVar fonts(AllocateFrame());
  SetFrameSlot(fonts, RefVar(Intern("bench")), RefVar(GetArraySlotRef(GetROMFontList(), 0)));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("fonts")), fonts);

  PangoFontMap* map = pango_ft2_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  std::string text = BenchText();
  std::vector<long> runs = BenchRuns();
  std::printf("styled-text layout, %ld characters in %zu runs, %ld passes (processor seconds)\n",
              kBenchLength, runs.size(), kPasses);
  for (long width : {200L, 600L}) {
    TXView* view = OpenDocument(text, runs, width);
    if (view == nullptr || view->Engine() == nullptr) {
      std::fprintf(stderr, "styled_text_bench: the document did not open\n");
      return 1;
    }
    double ours = OursLayout(view);
    double theirs = PangoTimes(context, text, runs, width, false);
    std::printf(
        "  width %ld: layout %.4f s, Pango %.4f s, ratio %.2fx (target <= 1.0x); %ld lines, %ld runs\n",
        width, ours, theirs, theirs > 0 ? ours / theirs : 0.0,
        view->Engine()->Formatter()->GetLastLineIndex() + 1, view->Engine()->GetRuns()->Count());
    double typing = OursTyping(view);
    std::printf(
        "  width %ld: after one typed character %.4f s, ratio to Pango's whole layout %.3fx (target <= "
        "0.1x)\n",
        width, typing, theirs > 0 ? typing / theirs : 0.0);
    view->RemoveView();
  }
  TXViewDispose();
  g_object_unref(context);
  g_object_unref(map);
  return 0;
}
