// Shape drawing: a list of 1,000 mixed filled and framed shapes (rectangles, ovals, round rectangles,
// lines) with their style frames, drawn into an 8-bit 480 x 320 bitmap, against cairo drawing the same
// figures into an A8 surface with antialiasing off. Prints the processor times and the ratio ours /
// cairo's (target <= 1.5x); asserts nothing.
//
// Usage: shape_bench [passes]
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Memory.h"
#include "bench/ProcessTime.h"
#include "bench/ViewBenchWorld.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "views/core/RootView.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"

namespace {

// Both timed loops read this count, so their times stay comparable when an argument changes it.
long kPasses = 20;
constexpr long kShapeCount = 1000;
constexpr long kWidth = 480;
constexpr long kHeight = 320;

struct Figure {
  // Also the index into kClasses in ShapeList, so the two orders must agree.
  long kind;  // 0 rectangle, 1 oval, 2 round rectangle, 3 line
  bool filled;
  long left, top, right, bottom;
};

// Makes the same figures on every run from a fixed seed, and both renderers draw this one list.
std::vector<Figure> Figures() {
  std::vector<Figure> figures;
  unsigned seed = 1000;
  auto next = [&](long n) {
    // The unsigned product wraps, and the high half is used because the low bits of such a
    // generator repeat quickly. From 1000 the seed becomes 4003629569, whose high half is 61090;
    // modulo 4 that is 2, so the first figure is a round rectangle.
    seed = seed * 1103515245 + 12345;
    return static_cast<long>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (long i = 0; i < kShapeCount; ++i) {
    Figure f{};
    f.kind = next(4);
    // A line is never filled, and the short circuit then draws no number for it, so the order of
    // these tests is part of the sequence.
    f.filled = f.kind != 3 && next(2) == 0;
    // The ranges keep all figures inside the bitmap: right is at most 419 + 4 + 55 = 478 and
    // bottom at most 279 + 4 + 35 = 318. Sides are at least 4, so no figure is empty.
    f.left = next(kWidth - 60);
    f.top = next(kHeight - 40);
    f.right = f.left + 4 + next(56);
    f.bottom = f.top + 4 + next(36);
    figures.push_back(f);
  }
  return figures;
}

// Builds one array in which a style frame precedes each run of shapes drawn alike. The result is a
// bare Ref, which the caller should put in a RefVar at once, as main does.
Ref ShapeList(const std::vector<Figure>& figures) {
  RefVar list(MakeArray(0));
  RefVar fill(AllocateFrame());
  SetFrameSlot(fill, RefVar(Intern("fillPattern")), RefVar(MAKEINT(5)));
  SetFrameSlot(fill, RefVar(Intern("penPattern")), RefVar(MAKEINT(0)));
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(Intern("penPattern")), RefVar(MAKEINT(5)));
  static const char* kClasses[] = {"rectangle", "oval", "roundRectangle", "line"};
  bool lastFilled = false;
  for (size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    // A style goes in only when filling changes. The first figure needs its own test, because
    // lastFilled starts as false and a framed first figure would otherwise have no style before
    // it.
    if (i == 0 || f.filled != lastFilled) AddArraySlot(list, f.filled ? fill : frame);
    lastFilled = f.filled;
    // Four 16-bit words take 8 bytes; a round rectangle has two more, at offsets 8 and 10.
    long length = f.kind == 2 ? 12 : 8;
    RefVar shape(AllocateBinary(RefVar(Intern(kClasses[f.kind])), length));
    // The raw pointer is taken after the binary is allocated and last used before the list grows;
    // keep allocations out of that stretch.
    char* bytes = BinaryData(shape.Get());
    if (f.kind == 3) {
      // Vertical comes before horizontal, as in the fields of Rect below.
      WriteShapeWord(bytes, 0, f.top);
      WriteShapeWord(bytes, 2, f.left);
      WriteShapeWord(bytes, 4, f.bottom);
      WriteShapeWord(bytes, 6, f.right);
    } else {
      WriteShapeRect(bytes, Rect{static_cast<int16_t>(f.top), static_cast<int16_t>(f.left),
                                 static_cast<int16_t>(f.bottom), static_cast<int16_t>(f.right)});
    }
    if (f.kind == 2) {
      WriteShapeWord(bytes, 8, 8);
      WriteShapeWord(bytes, 10, 0);
    }
    AddArraySlot(list, shape);
  }
  return list.Get();
}

// Scales a unit circle to the box: edges 10 to 30 across and 20 to 30 down give centre (20, 25)
// and scales 10 and 5.
void CairoOval(cairo_t* cr, const Figure& f) {
  double w = f.right - f.left;
  double h = f.bottom - f.top;
  cairo_save(cr);
  cairo_translate(cr, f.left + w / 2, f.top + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The path survives the restore but the scaling does not, so a later stroke has an even width
  // instead of a stretched one.
  cairo_restore(cr);
}

void CairoRoundRect(cairo_t* cr, const Figure& f) {
  double r = 4;
  double l = f.left;
  double t = f.top;
  double rt = f.right;
  double b = f.bottom;
  // Starts afresh so that no line leads in from an earlier point. Each following arc is joined to
  // the one before by a straight side.
  cairo_new_sub_path(cr);
  cairo_arc(cr, rt - r, t + r, r, -M_PI / 2, 0);
  cairo_arc(cr, rt - r, b - r, r, 0, M_PI / 2);
  cairo_arc(cr, l + r, b - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, l + r, t + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Creates the surface and context before the clock starts and destroys them after it stops, so
// only drawing is measured.
double CairoTime(const std::vector<Figure>& figures) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    for (const Figure& f : figures) {
      switch (f.kind) {
        case 0:
          // A pen of width 1 straddles its path, so the frame is inset by half a pixel. Edges 10
          // and 30 give a path from 10.5 to 29.5, whose stroke covers exactly 10 to 30.
          if (f.filled)
            cairo_rectangle(cr, f.left, f.top, f.right - f.left, f.bottom - f.top);
          else
            cairo_rectangle(cr, f.left + 0.5, f.top + 0.5, f.right - f.left - 1, f.bottom - f.top - 1);
          break;
        case 1:
          CairoOval(cr, f);
          break;
        case 2:
          CairoRoundRect(cr, f);
          break;
        default:
          cairo_move_to(cr, f.left + 0.5, f.top + 0.5);
          cairo_line_to(cr, f.right + 0.5, f.bottom + 0.5);
          break;
      }
      // Both calls also clear the current path, so the next figure starts with an empty one.
      if (f.filled)
        cairo_fill(cr);
      else
        cairo_stroke(cr);
    }
    // Any drawing cairo still holds back is finished inside the timed pass.
    cairo_surface_flush(surface);
  }
  double elapsed = ProcessSeconds() - start;
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return elapsed;
}

// Each pass hands over the whole list, styles included, in one call, so walking the list is part
// of the time.
double OursTime(const RefVar& shapes, const RefVar& bitmap) {
  RefVar nil(NILREF);
  double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass)
    FDrawIntoBitmap(nil, shapes, nil, bitmap);
  return ProcessSeconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPasses = std::atol(argv[1]);
  // Comes before the first frame, symbol or array is made, since those need the object world.
  if (!StartViewBenchWorld("shape_bench", VELTOR_ROMSRC_OBJECTS_FILE)) return 1;
  RegisterShapeNatives();
  gVeltIsAliveAndWell = true;

  std::vector<Figure> figures = Figures();
  RefVar shapes(ShapeList(figures));
  RefVar options(AllocateFrame());
  SetFrameSlot(options, RefVar(Intern("depth")), RefVar(MAKEINT(8)));
  RefVar bitmap(FMakeBitmap(RefVar(NILREF), RefVar(MAKEINT(kWidth)), RefVar(MAKEINT(kHeight)), options));
  OursTime(shapes, bitmap);  // warm
  double ours = OursTime(shapes, bitmap);
  double theirs = CairoTime(figures);
  std::printf("%ld mixed shapes into an 8-bit %ld x %ld bitmap, %ld passes (processor seconds)\n",
              kShapeCount, kWidth, kHeight, kPasses);
  // An argument of 0 leaves both loops empty, so the ratio is printed as 0.00 if cairo's time is
  // zero.
  std::printf("  shapes %.4f s, cairo (A8, no antialiasing) %.4f s, ratio %.2fx (target <= 1.5x)\n", ours,
              theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
