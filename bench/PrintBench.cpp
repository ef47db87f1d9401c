// Dot-matrix printing: a letter page at 300 dpi (2400 x 3150 dots) of 200 shapes (rectangles, ovals,
// round rectangles and lines, a quarter filled with a gray pattern) and 60 lines of text, drawn at
// screen resolution through the dot printer in bands of 50 lines to a driver that discards the bands,
// against cairo drawing the same shapes at device resolution and the same text into a one-bit image
// surface of the page's size once. The page is drawn once a band by design, so the ratio is the cost
// of banding; prints the processor times and the ratio ours / cairo's (target <= 3x); asserts nothing.
//
// Usage: print_bench [passes]
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/ProcessTime.h"
#include "bench/ViewBenchWorld.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "printing/DotPrinter.h"

namespace {

long kPasses = 3;
constexpr long kShapeCount = 200;
constexpr long kTextLines = 60;
constexpr long kScreenWidth = 576;
constexpr long kScreenHeight = 756;
// Dots per screen pixel, 300 dpi over 72: 576 x 25/6 = 2400 dots across and 756 x 25/6 = 3150
// down, so the screen-sized page fills the printed one exactly.
constexpr double kScale = 25.0 / 6.0;

// The dots of the page counted once, outside the timed passes, to show the page is drawn.
bool gCountInk = false;
long gInk = 0;

// A driver that discards what it is sent.
class TDiscardingDriver : public TDotPrinterDriver {
 public:
  static const TClassInfo kClassInfo;
  long Open() override { return 0; }
  long Close() override { return 0; }
  long OpenPage() override { return 0; }
  long ClosePage() override { return 0; }
  long ImageBand(PixelMap* band, const Rect*) override {
    if (gCountInk) {
      const auto* bytes = static_cast<const unsigned char*>(band->baseAddr);
      // Counts the set bits of whole rows, rowBytes times the band's height. With gCountInk off a
      // band costs just the flag test, which keeps the counting out of the timed passes.
      for (long k = 0; k < band->rowBytes * (band->bounds.bottom - band->bounds.top); ++k)
        gInk += __builtin_popcount(bytes[k]);
    }
    return 0;
  }
  void CancelJob(unsigned char) override {}
  long IsProblemResolved() override { return 0; }
  // Resolutions are 16.16 fixed point, and the 3150 dots down come before the 2400 across. They
  // must agree with kScale and with the surface in CairoTime, or the two sides draw different
  // pages.
  void GetPageInfo(PrPageInfo* info) override { *info = PrPageInfo{300 << 16, 300 << 16, 3150, 2400}; }
  // Bands of 50 lines cut the 3150-line page into 63, so one pass runs DrawPage 63 times where
  // cairo draws the page once.
  void GetBandPrefs(DotPrinterPrefs* prefs) override { *prefs = DotPrinterPrefs{50, 50, 0, 0}; }
  long FaxEndPage(long) override { return 0; }
};
const TClassInfo TDiscardingDriver::kClassInfo =
    MakeClassInfo<TDiscardingDriver>("TDiscardingDriver", "TDotPrinterDriver", kNoCapabilities, 0x00020000);

// Coordinates are screen pixels. DrawPage uses them as they are; CairoShape multiplies them by
// kScale.
struct Figure {
  long kind;  // 0 rectangle, 1 oval, 2 round rectangle, 3 line
  bool filled;
  bool patterned;
  long left, top, right, bottom;
};

// The fixed seed gives the same figures on every run. Each draw advances the seed, so adding,
// dropping or reordering a call to next changes the figures after it, and times are no longer
// comparable with earlier runs.
std::vector<Figure> Figures() {
  std::vector<Figure> figures;
  unsigned seed = 2000;
  auto next = [&](long n) {
    seed = seed * 1103515245 + 12345;
    // Takes the high half of the seed, giving 0 to n - 1. The first step from 2000 gives
    // 3712279497, whose high half is 56644; 56644 % 4 = 0, so the first figure is a rectangle.
    return static_cast<long>((seed >> 16) % static_cast<unsigned>(n));
  };
  for (long i = 0; i < kShapeCount; ++i) {
    Figure f{};
    f.kind = next(4);
    f.patterned = i % 4 == 0 && f.kind != 3;
    // A patterned figure is filled without drawing a number, and a line is never filled; only the
    // remaining figures use up a next(2).
    f.filled = f.patterned || (f.kind != 3 && next(2) == 0);
    // The ranges keep figures on the page and never empty: right is at most 495 + 4 + 75 = 574 of
    // 576, bottom at most 695 + 4 + 55 = 754 of 756.
    f.left = next(kScreenWidth - 80);
    f.top = next(kScreenHeight - 60);
    f.right = f.left + 4 + next(76);
    f.bottom = f.top + 4 + next(56);
    figures.push_back(f);
  }
  return figures;
}

const char kLine[] = "The quick brown fox jumps over the lazy dog, 0123456789.";

// Draws the whole page into the current port. It runs once for each band, so it must draw the same
// thing every time and keep no state between calls.
void DrawPage(const std::vector<Figure>& figures, StyleRecord* style) {
  PatternHandle gray = GetStdPattern(kGrayPattern);
  for (const Figure& f : figures) {
    const Rect r{static_cast<int16_t>(f.top), static_cast<int16_t>(f.left), static_cast<int16_t>(f.bottom),
                 static_cast<int16_t>(f.right)};
    switch (f.kind) {
      case 0:
        if (!f.filled)
          FrameRect(&r);
        else if (f.patterned)
          FillRect(&r, gray);
        else
          PaintRect(&r);
        break;
      case 1:
        if (!f.filled)
          FrameOval(&r);
        else if (f.patterned)
          FillOval(&r, gray);
        else
          PaintOval(&r);
        break;
      case 2:
        if (!f.filled)
          FrameRoundRect(&r, 8, 8);
        else if (f.patterned)
          FillRoundRect(&r, 8, 8, gray);
        else
          PaintRoundRect(&r, 8, 8);
        break;
      default:
        MoveTo(f.left, f.top);
        LineTo(f.right, f.bottom);
        break;
    }
  }
  UniChar chars[sizeof kLine];
  for (size_t k = 0; k < sizeof kLine; ++k)
    chars[k] = static_cast<UniChar>(kLine[k]);
  StyleRecord* styles[1] = {style};
  for (long line = 0; line < kTextLines; ++line) {
    // Positions are 16.16 screen pixels, 12 apart from y = 20; the last line is at 20 + 12 x 59 =
    // 728. CairoTime uses the same positions times kScale.
    const FPoint origin{static_cast<Fixed>(20 << 16), static_cast<Fixed>((20 + 12 * line) << 16)};
    // The length leaves out the terminating zero that was copied into chars. The text object is
    // made and disposed for every line of every band, so that cost is part of our time.
    const long h = NewText(chars, static_cast<long>(sizeof kLine - 1), styles, nullptr, &origin, nullptr);
    DrawTextObj(h);
    DisposeText(h);
  }
}

// Builds a printer around the discarding driver, prints one untimed page to count the ink, then
// times kPasses pages. Opening and closing the printer stay outside the measurement.
double OursTime(const std::vector<Figure>& figures, StyleRecord* style) {
  auto* printer = static_cast<TDotPrinter*>(NewProtocolFrom<TPrinter>(TDotPrinter::kClassInfo));
  printer->status = 0;
  printer->driver = NewProtocolFrom<TDotPrinterDriver>(TDiscardingDriver::kClassInfo);
  printer->connectRecord = new PrintConnect;
  printer->driver->connect = printer->connectRecord;
  printer->driver->printer = printer;
  RefVar fields(AllocateFrame());
  RequireOrExit("print_bench", printer->Open(fields) == 0, "the printer did not open");
  // Printing redirects drawing to the printer's port, so the caller's port is kept here and made
  // current again before the printer is deleted.
  GrafPort* screen = GetCurrentPort();
  gCountInk = true;
  printer->OpenPage();
  SetPort(printer->GetPort());
  // The page is drawn at least once, then again for as long as RepeatPage answers nonzero.
  do {
    DrawPage(figures, style);
  } while (printer->RepeatPage() != 0);
  printer->ClosePage();
  gCountInk = false;
  const double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    printer->OpenPage();
    SetPort(printer->GetPort());
    do {
      DrawPage(figures, style);
    } while (printer->RepeatPage() != 0);
    printer->ClosePage();
  }
  const double elapsed = ProcessSeconds() - start;
  printer->Close();
  SetPort(screen);
  static_cast<TPrinter*>(printer)->Delete();
  return elapsed;
}

// Only adds the figure's path, in device dots; the caller picks the source and fills or strokes.
// The kinds must match the cases in DrawPage.
void CairoShape(cairo_t* cr, const Figure& f) {
  const double l = f.left * kScale;
  const double t = f.top * kScale;
  const double r = f.right * kScale;
  const double b = f.bottom * kScale;
  switch (f.kind) {
    case 0:
      cairo_rectangle(cr, l, t, r - l, b - t);
      break;
    case 1:
      // A unit circle is stretched to the oval's half axes. Restoring the matrix keeps the path
      // but undoes the stretch, so a later stroke has an even width.
      cairo_save(cr);
      cairo_translate(cr, (l + r) / 2, (t + b) / 2);
      cairo_scale(cr, (r - l) / 2, (b - t) / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      break;
    case 2: {
      // The 8 x 8 given to the round rectangle calls in DrawPage is the corner oval's full size,
      // so the radius is 4 screen pixels, about 16.7 dots.
      const double c = 4 * kScale;
      // Starts without a current point, so no stray line leads into the first arc. Cairo joins
      // each arc to the next with a straight side, and closing the path adds the top edge.
      cairo_new_sub_path(cr);
      cairo_arc(cr, r - c, t + c, c, -M_PI / 2, 0);
      cairo_arc(cr, r - c, b - c, c, 0, M_PI / 2);
      cairo_arc(cr, l + c, b - c, c, M_PI / 2, M_PI);
      cairo_arc(cr, l + c, t + c, c, M_PI, 3 * M_PI / 2);
      cairo_close_path(cr);
      break;
    }
    default:
      cairo_move_to(cr, l, t);
      cairo_line_to(cr, r, b);
      break;
  }
}

double CairoTime(const std::vector<Figure>& figures) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A1, 2400, 3150);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // One screen pixel wide, about 4.2 dots, to match a one-pixel pen scaled up to the page.
  cairo_set_line_width(cr, kScale);
  // The gray pattern: 8 x 8 screen pixels repeated at device resolution.
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_A1, 8, 8);
  unsigned char* bits = cairo_image_surface_get_data(tile);
  const int stride = cairo_image_surface_get_stride(tile);
  for (int y = 0; y < 8; ++y)
    bits[y * stride] = (y & 1) != 0 ? 0x55 : 0xAA;
  // Cairo must be told that the pixels were written directly, or it may go on using what it held
  // before.
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* gray = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(gray, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(gray, CAIRO_FILTER_NEAREST);
  cairo_matrix_t matrix;
  // A pattern matrix maps from the page to the tile, hence the inverse scale: dot 25 falls on tile
  // pixel 6.
  cairo_matrix_init_scale(&matrix, 1 / kScale, 1 / kScale);
  cairo_pattern_set_matrix(gray, &matrix);
  cairo_select_font_face(cr, "monospace", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 9 * kScale);
  const double start = ProcessSeconds();
  for (long pass = 0; pass < kPasses; ++pass) {
    for (const Figure& f : figures) {
      CairoShape(cr, f);
      if (f.patterned)
        cairo_set_source(cr, gray);
      else
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
      if (f.filled)
        cairo_fill(cr);
      else
        cairo_stroke(cr);
    }
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    for (long line = 0; line < kTextLines; ++line) {
      cairo_move_to(cr, 20 * kScale, (20 + 12 * line) * kScale);
      cairo_show_text(cr, kLine);
    }
    // Completes any pending drawing inside the timed stretch. The surface is not cleared between
    // passes; later ones paint the same ink over it.
    cairo_surface_flush(surface);
  }
  const double elapsed = ProcessSeconds() - start;
  cairo_pattern_destroy(gray);
  cairo_surface_destroy(tile);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) kPasses = std::atol(argv[1]);
  if (!StartViewBenchWorld("print_bench", VELTOR_ROMSRC_OBJECTS_FILE)) return 1;
  RefVar fonts(GetROMFontList());
  RequireOrExit("print_bench", IsArray(fonts) && Length(fonts) > 0, "no font in the ROM's objects");
  RefVar family(GetArraySlotRef(fonts, 0));
  StyleRecord style{};
  // The size is 9 in 16.16 fixed point, the counterpart of cairo's 9 x kScale = 37.5 dots.
  MakeSimpleStyle(&style, family, 9 << 16, 0);
  const std::vector<Figure> figures = Figures();
  const double ours = OursTime(figures, &style);
  const double theirs = CairoTime(figures);
  std::printf(
      "a letter page at 300 dpi: %ld shapes (every fourth one patterned) and %ld lines of "
      "text, %ld passes (processor seconds)\n",
      kShapeCount, kTextLines, kPasses);
  // Filled in by the untimed page of OursTime, so it covers one page whatever the number of
  // passes; zero would mean that nothing was drawn.
  std::printf("  %ld dots of the page inked\n", gInk);
  std::printf(
      "  dot printer in 50-line bands %.4f s, cairo (A1, no antialiasing) %.4f s, ratio %.2fx "
      "(target <= 3x)\n",
      ours, theirs, theirs > 0 ? ours / theirs : 0.0);
  return 0;
}
