// The PostScript printer's drawing procedures: while a PostScript job is open, every shape, line and
// text run drawn into the printer's port becomes PostScript text. Port coordinates go out unchanged
// (after the page set-up's FlipCTM one port unit is one point, y growing downward). Gray, pen, clip and
// font commands are cached per page so that a page of like shapes sends each change once. Nothing here
// draws pixels; the printer's port has none.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "graphics/Curves.h"
#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"
#include "printing/PSPrinter.h"
#include "text/ink/InkWordFont.h"
#include "views/classes/PrintView.h"

namespace {

constexpr uint8_t kPSVerbFrame = 0;
constexpr uint8_t kPSVerbErase = 2;
constexpr uint8_t kPSVerbInvert = 3;
constexpr long kPSChunkBytes = 244;
// FlushBuffer stops at whichever limit comes first. Each character takes at least one byte, and an
// escaped one takes two, so the byte limit is the one that ends a long chunk.
constexpr long kPSChunkCharacters = 247;
// In the re-encoded fonts this byte is the bullet (0xA5 in the table below), so a character the
// font cannot show still leaves a visible mark.
constexpr UniChar kPSNoCharacter = 165;

TPSPrinter* PSPrinterOf(GrafPort* port) {
  return static_cast<TPSPrinter*>(PrinterOfPort(port));
}

// Names the recordings, besides an open picture, that a procedure feeds: kPicture adds none, kRect
// adds an open region, and kPoly adds an open region or polygon.
enum class PSRecord { kRect, kPicture, kPoly };

// Step 1 and 2 of every procedure: lets a recording picture, region or polygon receive the shape, then
// answers the printer when anything is to be sent.
template <typename Standard>
TPSPrinter* PSPrelude(uint8_t verb, PSRecord when, Standard standard) {
  // The order matters. Recording comes first, because it must happen even when nothing is sent;
  // then the invert verb and a hidden pen end the procedure; then the printer may stop the job.
  // The clip goes last, so the caller's gray and pen commands follow it. A null answer tells the
  // caller to send nothing.
  GrafPort* port = GetCurrentPort();
  const bool picture = port->picSave != nullptr && port->pnVis == -1;
  const bool region = verb == kPSVerbFrame && port->rgnSave != nullptr;
  bool records = picture;
  if (when == PSRecord::kRect) records = picture || region;
  if (when == PSRecord::kPoly) records = picture || region || port->polySave != nullptr;
  if (records) {
    const int16_t saved = port->pnVis;
    // With the pen hidden, the standard procedure adds the shape to what is being recorded but
    // draws no pixels. The old value is put back before the visibility test below.
    port->pnVis = -1;
    standard();
    port->pnVis = saved;
  }
  if (verb == kPSVerbInvert || port->pnVis < 0) return nullptr;
  TPSPrinter* printer = PSPrinterOf(port);
  if (!printer->ContinueRendering()) return nullptr;
  printer->SetClip(port);
  return printer;
}

// Returns a string of its own, so several numbers can stand in one SendLine call: each temporary
// lives until that call ends, and their c_str pointers stay valid.
std::string PSNumber(Fixed value) {
  char text[32];
  return TPSPrinter::FixedToString(value, text);
}

// The value must lie between -32768 and 32767 to fit 16.16. Callers that halve a sum convert the
// sum first, which keeps the half: 5 becomes 2.5, not 2.
Fixed PSFixed(long value) {
  return static_cast<Fixed>(value * 65536);
}

// The mathematical characters (bytes of the re-encoding vector's set) and where the PostScript Symbol
// font has them; the fonts of encoding 6 are used without re-encoding, so their characters are placed here.
struct PSSymbolPlace {
  uint8_t system;
  uint8_t symbol;
};
constexpr PSSymbolPlace kPSSymbolPlaces[] = {
    {0xAD, 0xB9}, {0xB0, 0xA5}, {0xB2, 0xA3}, {0xB3, 0xB3}, {0xB6, 0xB6}, {0xB7, 0xE5}, {0xB8, 0xD5},
    {0xB9, 0x70}, {0xBA, 0xF2}, {0xBD, 0x57}, {0xC3, 0xD6}, {0xC5, 0xBB}, {0xC6, 0x44}, {0xD7, 0xE0}};
constexpr long kPSSymbolEncoding = 6;

// The characters of positions 128-255 of the re-encoding vector (BrixVec of the first prolog), which is
// the character set the printer's fonts and its symbol list are laid out in: the byte a character is
// sent as is its position there. The host's encoding 1 has another order above 127, so text for the
// re-encoded fonts is placed by this table, never by that encoding. Position 0xCA (blank) is the
// no-break space; 0xF0 (corla) holds no character of the text.
constexpr UniChar kPSVectorCharacters[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // 0xD0
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,  // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // 0xE8
    0x0000, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // 0xF8
};

// The byte of a character in the vector's set; 0 when it has none. The Greek capitals and the micro
// sign's Greek twin reach the places of their look-alikes.
uint8_t PSVectorByte(UniChar c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  if (c == 0x2126) c = 0x03A9;  // ohm sign: Omega
  if (c == 0x0394) c = 0x2206;  // Greek Delta: increment
  if (c == 0x03BC) c = 0x00B5;  // Greek mu: micro sign
  // Here c is at least 0x80, so the zero standing at position 0xF0 can never match. The position
  // found is the byte: index 0x30, infinity, gives 0xB0.
  for (long k = 0; k < 128; ++k)
    if (kPSVectorCharacters[k] == c) return static_cast<uint8_t>(0x80 + k);
  return 0;
}

// One 16-bit character in an encoding; 165 when it has no byte there. Encoding 1 is the set of the
// re-encoding vector; encoding 6 is the Symbol font's own order, reached through that set; other
// encodings above 4 give 165.
uint8_t PSCharacter(UniChar c, long encoding) {
  if (encoding == kPSSymbolEncoding) {
    // Goes through the vector's byte first: infinity (0x221E) is 0xB0 there and 0xA5 in the Symbol
    // font. ASCII passes unchanged, and a character above 127 without a place in the table becomes
    // 165.
    const uint8_t system = PSCharacter(c, 1);
    for (const PSSymbolPlace& place : kPSSymbolPlaces)
      if (place.system == system) return place.symbol;
    return system < 0x80 ? system : kPSNoCharacter;
  }
  if (encoding == 1) {
    const uint8_t byte = PSVectorByte(c);
    return byte == 0 ? kPSNoCharacter : byte;
  }
  if (encoding > 4 || encoding < 0) return kPSNoCharacter;
  UniChar source[2] = {c, 0};
  char out[2] = {0, 0};
  ConvertFromUnicode(source, out, static_cast<unsigned long>(encoding), 1);
  const auto byte = static_cast<uint8_t>(out[0]);
  // The converter's no-byte value counts as a failure unless the character asked for is that very
  // one.
  return byte == 0 || (byte == kNoByteForChar && c != kNoByteForChar) ? kPSNoCharacter : byte;
}

// Takes a byte of the vector's set, not a Unicode character. Apart from 0xF0 the list matches the
// system bytes of kPSSymbolPlaces, so a new place there needs an entry here too, or
// HandleCharacters will not switch fonts for it.
bool PSNeedsSymbolFont(uint8_t c) {
  static const uint8_t kSymbols[] = {0xAD, 0xB0, 0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9,
                                     0xBA, 0xBD, 0xC3, 0xC5, 0xC6, 0xD7, 0xF0};
  return std::memchr(kSymbols, c, sizeof kSymbols) != nullptr;
}

Ref PSGlobal(const char* name) {
  return GetFrameSlotRef(gVarFrame, Intern(name));
}

Ref PSSlotOf(Ref frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame, Intern(name));
}

// A quadratic segment as the cubic with the same shape, each point moved by o.
void PSDraw1Curve(TPSPrinter* printer, const curve* c, Fixed o) {
  // Each cubic control point lies two thirds of the way from an end point to the quadratic's
  // control point. With start 0, control 3 and end 6 they fall at 2 and 4. The sum before the
  // division must still fit a Fixed.
  const Fixed c1x = (c->start.x + 2 * c->control.x) / 3;
  const Fixed c1y = (c->start.y + 2 * c->control.y) / 3;
  const Fixed c2x = (c->end.x + 2 * c->control.x) / 3;
  const Fixed c2y = (c->end.y + 2 * c->control.y) / 3;
  printer->SendLine("%s %s %s %s %s %s CT\r", PSNumber(c1x + o).c_str(), PSNumber(c1y + o).c_str(),
                    PSNumber(c2x + o).c_str(), PSNumber(c2y + o).c_str(), PSNumber(c->end.x + o).c_str(),
                    PSNumber(c->end.y + o).c_str());
}

// ----- The procedures -----

void PrStdRect(uint8_t verb, Rect* r) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kRect, [&] { StdRect(verb, r); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  // Must precede the painting operator: it sets the gray and also decides whether GetDoPatternFill
  // is true, which selects the operator at the end.
  printer->SetGrayLevel(verb, port);
  printer->SendPSText("newpath\r");
  if (verb == kPSVerbFrame) {
    printer->SetupPen(port->pnSize);
    printer->SendRectangle(r, port->pnSize);
    printer->SendPSText("SclPen\r");
    return;
  }
  printer->SendLine("%d %d %d %d StdRect", r->top, r->left, r->bottom, r->right);
  printer->SendPSText(printer->GetDoPatternFill() ? " PatternFill\r" : " fill\r");
}

void PrStdOval(uint8_t verb, Rect* r) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kRect, [&] { StdOval(verb, r); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  printer->SendPSText("newpath\r");
  if (verb == kPSVerbFrame) {
    printer->SetupPen(port->pnSize);
    printer->EmitInsetRect(r, port->pnSize);
    printer->SendPSText("0 360 FrameOval CP SclPen\r");
    return;
  }
  printer->SendLine("%d %d %d %d 0 360 FrameOval", r->top, r->left, r->bottom, r->right);
  printer->SendPSText(printer->GetDoPatternFill() ? " PatternFill\r" : " fill\r");
}

void PrStdArc(uint8_t verb, Rect* r, long startAngle, long arcAngle) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kPicture, [&] { StdArc(verb, r, startAngle, arcAngle); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  printer->SendPSText("newpath\r");
  long start = 0;
  long end = 360;
  // Port angles start at the top and PostScript's at the right, hence the 90 taken off; both run
  // clockwise on this page because y grows downward. The smaller angle must come first, so a
  // negative arc swaps the ends: start 0 with arc 90 gives -90 to 0, with arc -90 it gives -180 to
  // -90. A full turn or more becomes 0 to 360.
  if (arcAngle < 360 && arcAngle > -360) {
    start = startAngle - 90 + std::min(arcAngle, 0L);
    end = startAngle - 90 + std::max(arcAngle, 0L);
  }
  if (verb == kPSVerbFrame) {
    printer->DrawAnyArc(r, port->pnSize, start, end, 1, 1);
    printer->SendPSText("SclPen\r");
    return;
  }
  // A filled arc starts its path at the centre of the rectangle, so the fill covers a wedge and
  // not just the piece between arc and chord. The framed arc above has no such point.
  printer->SendLine("%s %s MvTo\r", PSNumber(PSFixed(r->left + r->right) / 2).c_str(),
                    PSNumber(PSFixed(r->top + r->bottom) / 2).c_str());
  printer->DrawAnyArc(r, printer->fillPen, start, end, 0, 0);
  printer->Fill();
}

void PrStdRRect(uint8_t verb, Rect* r, long ovalWidth, long ovalHeight) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kRect, [&] { StdRRect(verb, r, ovalWidth, ovalHeight); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  printer->SendPSText("newpath\r");
  const bool frame = verb == kPSVerbFrame;
  const Fixed w = PSFixed(ovalWidth) / 2;
  const Fixed h = PSFixed(ovalHeight) / 2;
  // Adds one quarter oval to the current path. The corners are called clockwise from the top
  // right, and the line sent after each one runs to where the next begins; changing the order
  // would cross the outline.
  auto corner = [&](long left, long top, long right, long bottom, long start, long end) {
    Rect box{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
             static_cast<int16_t>(right)};
    printer->DrawAnyArc(&box, frame ? port->pnSize : printer->fillPen, start, end, frame ? 1 : 0, 1);
  };
  corner(r->right - ovalWidth, r->top, r->right, r->top + ovalHeight, 270, 360);
  // The printer works out the line's length by subtracting its current y from the target, so the
  // line starts wherever the corner really ended, pen inset included. With bottom 100 and an oval
  // height of 20 the target is 90.
  printer->SendLine("0 %s CurPt exch pop sub RLnTo\r", PSNumber(PSFixed(r->bottom) - h).c_str());
  corner(r->right - ovalWidth, r->bottom - ovalHeight, r->right, r->bottom, 0, 90);
  printer->SendLine("%s CurPt pop sub 0 RLnTo\r", PSNumber(PSFixed(r->left) + w).c_str());
  corner(r->left, r->bottom - ovalHeight, r->left + ovalWidth, r->bottom, 90, 180);
  printer->SendLine("0 %s CurPt exch pop sub RLnTo\r", PSNumber(PSFixed(r->top) + h).c_str());
  corner(r->left, r->top, r->left + ovalWidth, r->top + ovalHeight, 180, 270);
  printer->SendLine("%s CurPt pop sub 0 RLnTo\r", PSNumber(PSFixed(r->right) - w).c_str());
  if (frame)
    printer->SendPSText("SclPen\r");
  else
    printer->Fill();
}

void PrStdLine(Point to) {
  GrafPort* port = GetCurrentPort();
  // Read before the prelude, since the recording call may move the pen. The pen location is then
  // set to the end point even when nothing is sent, so that the next line starts in the right
  // place.
  const Point from = port->pnLoc;
  TPSPrinter* printer = PSPrelude(kPSVerbFrame, PSRecord::kPoly, [&] { StdLine(to); });
  port->pnLoc = to;
  if (printer == nullptr) return;
  printer->DoSetGray(static_cast<unsigned char>(64 - TPSPrinter::CountBitsInPattern(port->fgPat)));
  const Point pen = port->pnSize;
  bool stroke = false;
  // A vertical or horizontal line is stroked with the pen's width or height; others are filled
  // outlines. The value CLW leaves behind is taken by the SLW after the stroke, so the two must
  // stay paired. A line of no length takes the first branch: at (10,20) with a 2 by 2 pen it is a
  // stroke of width 2 from (11,20) to (11,22).
  if (from.h == to.h && pen.h != 0) {
    printer->SendLine("CLW %d SLW ", pen.h);
    stroke = true;
  } else if (from.v == to.v && from.h != to.h && pen.v != 0) {
    printer->SendLine("CLW %d SLW ", pen.v);
    stroke = true;
  }
  printer->SendPSText("newpath\r");
  printer->Draw1QDLine(FPoint{PSFixed(from.h), PSFixed(from.v)}, pen, FPoint{PSFixed(to.h), PSFixed(to.v)});
  printer->SendPSText(stroke ? "\rstroke SLW\r" : "\rfill\r");
}

void PrStdPoly(uint8_t verb, Polygon** poly) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kPoly, [&] { StdPoly(verb, poly); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  printer->SendPSText("newpath\r");
  const long count = PolygonPointCount(poly);
  if (count < 2) return;
  // Follows the handle anew for each point and returns a copy, so no pointer into the block is
  // kept across the sends.
  auto point = [&](long k) {
    return reinterpret_cast<const Point*>(reinterpret_cast<const char*>(*poly) + kPolygonHeaderSize)[k];
  };
  if (verb == kPSVerbFrame) {
    const Point pen = port->pnSize;
    // A framed polygon is painted segment by segment, and stroke or fill empties the path, so no
    // newpath is needed between them. No closing side is added: the outline closes only if the
    // last point repeats the first.
    for (long k = 1; k < count; ++k) {
      const Point a = point(k - 1);
      const Point b = point(k);
      bool stroke = false;
      if (a.h == b.h && pen.h != 0) {
        printer->SendLine("CLW %d SLW ", pen.h);
        stroke = true;
      } else if (a.v == b.v && pen.v != 0) {
        printer->SendLine("CLW %d SLW ", pen.v);
        stroke = true;
      }
      printer->Draw1QDLine(FPoint{PSFixed(a.h), PSFixed(a.v)}, pen, FPoint{PSFixed(b.h), PSFixed(b.v)});
      printer->SendPSText(stroke ? "\rstroke SLW\r" : "\rfill\r");
    }
    return;
  }
  printer->SendLine("%d %d MvTo ", point(0).h, point(0).v);
  for (long k = 1; k < count; ++k) {
    printer->SendLine("%d %d LnTo ", point(k).h, point(k).v);
    if (k % 16 == 0) printer->SendPSText("\r");
  }
  printer->Fill();
}

void PrStdCurve(uint8_t verb, curve* c) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kPoly, [&] { StdCurve(verb, c); });
  if (printer == nullptr) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  const Point pen = port->pnSize;
  // The line width is the mean of the pen's sides, and the curve is moved right and down by half
  // of that, because the port's pen hangs below and to the right of its point. A 2 by 4 pen gives
  // width 3 and offset 1.5. A filled curve is not moved.
  printer->SendLine("CLW %s SLW ", PSNumber(PSFixed(pen.v + pen.h) / 2).c_str());
  printer->SendPSText("newpath\r");
  const bool stroke = verb == kPSVerbFrame;
  const Fixed o = stroke ? PSFixed(pen.h + pen.v) / 4 : 0;
  printer->SendLine("%s %s MvTo ", PSNumber(c->start.x + o).c_str(), PSNumber(c->start.y + o).c_str());
  PSDraw1Curve(printer, c, o);
  if (stroke)
    printer->SendPSText("stroke\r");
  else
    printer->Fill();
  printer->SendPSText("SLW\r");
}

// An open picture or region still records the region, and a changed clip still goes out, but the
// printed page gets just a PostScript comment.
void PrStdRgn(uint8_t verb, RgnHandle rgn) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kRect, [&] { StdRgn(verb, rgn); });
  if (printer == nullptr) return;
  printer->SendPSText("% --- Regions are not supported\r");
}

// True when the path has fewer than two points or all its points are its first.
bool PSEmptyPath(path* p) {
  if (p->pointCount < 2) return true;
  pathWalker walker{};
  InitPathWalker(&walker, p);
  for (long k = 1; k < p->pointCount; ++k)
    if (walker.points[k].x != walker.points[0].x || walker.points[k].y != walker.points[0].y) return false;
  return true;
}

// One path, each coordinate moved by o = a quarter of the pen's width and height when stroking: an
// empty path is a dot drawn as a short stroke; straight segments are lines, curved ones cubics.
void PSDraw1Path(TPSPrinter* printer, path* p, Point pen, bool stroke) {
  const Fixed o = stroke ? PSFixed(pen.h + pen.v) / 4 : 0;
  printer->SendPSText("newpath\r");
  if (PSEmptyPath(p)) {
    pathWalker walker{};
    InitPathWalker(&walker, p);
    const FPoint at = p->pointCount > 0 ? walker.points[0] : FPoint{0, 0};
    printer->SendLine("%s %s MvTo ", PSNumber(at.x).c_str(), PSNumber(at.y + o).c_str());
    // The dot is as long as the mean of the pen's sides: a 2 by 2 pen has o = 1 and draws from x
    // to x + 2 at height y + 1.
    printer->SendLine("%s 0 RLnTo ", PSNumber(2 * o).c_str());
  } else {
    pathWalker walker{};
    InitPathWalker(&walker, p);
    bool first = true;
    FPoint start{};
    FPoint end{};
    long straight = 0;
    while (NextPathSegment(&walker)) {
      const curve& c = walker.segment;
      if (first) {
        start = FPoint{c.start.x + o, c.start.y + o};
        printer->SendLine("%s %s MvTo ", PSNumber(start.x).c_str(), PSNumber(start.y).c_str());
        first = false;
      }
      if (walker.isLine != 0) {
        printer->SendLine("%s %s LnTo ", PSNumber(c.end.x + o).c_str(), PSNumber(c.end.y + o).c_str());
        if (++straight % 4 == 0) printer->SendPSText("\r");
      } else {
        PSDraw1Curve(printer, &c, o);
      }
      end = FPoint{c.end.x + o, c.end.y + o};
    }
    // A path that ends where it began is closed, so its first and last segments are joined there
    // instead of having two loose ends. Both points carry the same offset, so the exact comparison
    // holds.
    if (!first && end.x == start.x && end.y == start.y) printer->SendPSText("CP");
  }
  if (stroke)
    printer->SendPSText("\rstroke\r");
  else
    printer->SendPSText(printer->GetDoPatternFill() ? "\rPatternFill\r" : "\rfill\r");
}

void PrStdPaths(uint8_t verb, paths** list) {
  TPSPrinter* printer = PSPrelude(verb, PSRecord::kPoly, [&] { StdPaths(verb, list); });
  // The prelude has already run by now, so a list that fails the check has still been handed to an
  // open recording; it is just not printed.
  if (printer == nullptr || list == nullptr || !PathsRecordSound(list)) return;
  GrafPort* port = GetCurrentPort();
  printer->SetGrayLevel(verb, port);
  const Point pen = port->pnSize;
  const bool frame = verb == kPSVerbFrame;
  // Nine sixteenths of the pen's sum is an eighth more than its mean: a 2 by 2 pen strokes 2.25
  // wide.
  if (frame) printer->SendLine("CLW %s SLW ", PSNumber(PSFixed(pen.h + pen.v) * 9 / 16).c_str());
  // The walk keeps a raw pointer into the block while text is being sent, so the block must not
  // move until HUnlock. No return may be added between the two.
  HLock(reinterpret_cast<Handle>(list));
  path* p = reinterpret_cast<path*>(*list + 1);
  for (int32_t k = 0; k < (*list)->pathCount; ++k) {
    PSDraw1Path(printer, p, frame ? pen : printer->fillPen, frame);
    p = NextPath(p);
  }
  HUnlock(reinterpret_cast<Handle>(list));
  if (frame) printer->SendPSText("SLW\r");
}

// An image: its rows as hexadecimal text read by the prolog's bimage, scaled to the destination.
void PrStdBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask) {
  // The verb passed is neither frame nor invert, so the prelude goes on to the printer. Transfer
  // mode and mask reach the recording call alone; the PostScript image is sent without them.
  TPSPrinter* printer = PSPrelude(kPSVerbFrame + 1, PSRecord::kPicture,
                                  [&] { StdBits(source, sourceRect, destinationRect, mode, mask); });
  if (printer == nullptr) return;
  printer->EmitImage(source, sourceRect, destinationRect);
}

void PrStdComment(short, short, char**) {}

long PrStdText(long text, Fixed hScale, Fixed vScale) {
  GrafPort* port = GetCurrentPort();
  // Text has no verb, so the prelude's steps are repeated here by hand: record if a picture is
  // open, then stop for a hidden pen or a stopped job, then send the clip.
  if (port->picSave != nullptr && port->pnVis == -1) {
    port->pnVis = -1;
    StdText(text, hScale, vScale);
  }
  if (port->pnVis < 0) return 0;
  TPSPrinter* printer = PSPrinterOf(port);
  if (!printer->ContinueRendering()) return 0;
  printer->SetClip(port);
  SetTextObjField(text, kTextCondense, 1 << 16);
  Fixed advance[3] = {0, 0, 0};
  GetTextObjField(text, kTextJustifyInfo, advance);
  TextObject* object = TextOf(text);
  const FPoint origin = object->origin;
  // The start is rounded to whole units, 10.5 becoming 11. The first justification value moves the
  // line; the other two widen characters and spaces in EmitText.
  printer->SendLine("%d %d MvTo\r", static_cast<int>((origin.x + advance[0] + 0x8000) >> 16),
                    static_cast<int>((origin.y + 0x8000) >> 16));
  // A gray of 64 is white, used for runs without a pattern of their own when the low mode bits are
  // 3; otherwise such runs are black.
  const unsigned char textGray = object->options != nullptr && (object->options->mode & 7) == 3 ? 64 : 0;
  long drawable = 0;
  GetTextObjField(text, kTextLength, &drawable);
  TTextObjectChars access(object);
  const UniChar* chars = access.Chars();
  const long total = object->length;
  long at = 0;
  // Without a run-length array the whole text is one run with the first style. drawable is a
  // budget shared by all runs: the run that exceeds it is cut, and the next one ends the loop.
  for (long run = 0; at < total; ++run) {
    long n = object->runLengths != nullptr ? object->runLengths[run] : total;
    n = std::min(n, total - at);
    const long draw = std::min(n, drawable);
    if (draw <= 0) break;
    const StyleRecord* style = object->styles[object->runLengths != nullptr ? run : 0];
    printer->DoSetGray(style->pattern != nullptr
                           ? static_cast<unsigned char>(64 - TPSPrinter::CountBitsInPattern(style->pattern))
                           : textGray);
    const Ref family = style->family.Get();
    // An ink word is drawn as a picture by its glyph, once for the run, so its characters are not
    // passed on.
    if (IsInkWord(family) || ISINT(family))
      printer->EmitInkWord(style);
    else
      printer->EmitText(draw, chars + at, style, advance[1], advance[2]);
    drawable -= draw;
    at += n;
  }
  return 0;
}

}  // namespace

// ----- The emitters -----

char* TPSPrinter::FixedToString(Fixed value, char* out) {
  const bool negative = value < 0;
  // Held in 64 bits because the most negative Fixed has no positive counterpart in 32.
  const int64_t magnitude = negative ? -int64_t{value} : int64_t{value};
  const char* sign = negative && RomBugFixed() ? "-" : "";
  if ((magnitude & 0xFFFF) == 0) {
    std::snprintf(out, 16, "%s%ld", sign, static_cast<long>(magnitude >> 16));
    return out;
  }
  // 328 / 65536 is about 0.005, so cutting after two digits rounds to the nearest hundredth. For
  // 1.5 the fraction becomes 0.505 and prints as 1.50; 1.996 carries into the whole part and
  // prints as 2.00. Whole numbers left above without a decimal point.
  const int64_t r = magnitude + 328;
  unsigned long fraction = 0;
  for (int b = 0; b < 16; ++b)
    if ((r >> b) & 1) fraction += 1000000000ul >> (16 - b);
  char digits[16];
  // Nine digits with leading zeros, so that a fraction such as 0.05 yields "05" and not "5" when
  // the first two are taken.
  std::snprintf(digits, sizeof digits, "%9.9lu", fraction);
  std::snprintf(out, 24, "%s%ld.%.2s", sign, static_cast<long>(r >> 16), digits);
  return out;
}

void TPSPrinter::SetClip(GrafPort* port) {
  const Rect clip = (*port->clipRgn)->rgnBBox;
  const Rect vis = (*port->visRgn)->rgnBBox;
  // Both rectangles must match what was last sent. Regions count by their bounding boxes, so a
  // clip of another shape limits the page to its enclosing rectangle.
  if (EqualRect(&clip, &lastClip) && EqualRect(&vis, &lastVis)) return;
  lastClip = clip;
  lastVis = vis;
  Rect r{};
  SectRect(&clip, &vis, &r);
  SendPSText("PreC ");
  SendRectangle(&r, Point{1, 1});
  SendPSText("PoC\r");
  // The gray is taken as black after a new clip, so the next shape sends its gray unless it is
  // black. For this reason SetClip has to run before SetGrayLevel or DoSetGray.
  grayLevel = 0;
}

// Runs from 0, black, to 64, white, which is why callers pass 64 less the pattern's bit count. The
// cache must be set with each command sent, or later shapes would print in the wrong gray.
void TPSPrinter::DoSetGray(unsigned char gray) {
  if (gray == grayLevel) return;
  grayLevel = gray;
  SendLine("%d 64 div setgray\r", gray);
}

// Measures how dark an 8 by 8 pattern is, from 0 to 64. Deeper pixels are summed and divided by
// their largest value, rounding up, so a pattern with any ink counts at least 1. A full 2-bit
// pattern sums to 192, and (192 + 2) / 3 is 64. No pattern, or another depth, counts as solid
// black.
long TPSPrinter::CountBitsInPattern(PixelMap** pattern) {
  if (pattern == nullptr) return 64;
  const PixelMap* map = *pattern;
  const auto* bytes = static_cast<const uint8_t*>(GetPixelMapBits(map));
  const long depth = static_cast<long>(map->pixMapFlags & 0xFF);
  long sum = 0;
  switch (depth) {
    case 1:
      for (long row = 0; row < 8; ++row)
        sum += __builtin_popcount(bytes[row * map->rowBytes]);
      return sum;
    case 2:
      for (long row = 0; row < 8; ++row)
        for (long k = 0; k < 2; ++k)
          for (int shift = 0; shift < 8; shift += 2)
            sum += (bytes[row * map->rowBytes + k] >> shift) & 3;
      return (sum + 2) / 3;
    case 4:
      for (long row = 0; row < 8; ++row)
        for (long k = 0; k < 4; ++k)
          sum += (bytes[row * map->rowBytes + k] >> 4) + (bytes[row * map->rowBytes + k] & 15);
      return (sum + 14) / 15;
    default:
      return 64;
  }
}

void TPSPrinter::SetGrayLevel(unsigned char verb, GrafPort* port) {
  if (verb == kPSVerbInvert) {
    SendPSText("% --- Invert mode not supported\r");
    return;
  }
  if (verb > 4) return;
  PatternHandle pattern = verb == kPSVerbErase ? port->bgPat : port->fgPat;
  // Without a pattern both the gray and the choice between plain and pattern fill stay as the
  // previous shape left them.
  if (pattern == nullptr) return;
  unsigned long value = 0;
  // A pattern that passes this test is printed as an even gray of the same darkness, not as its
  // dots; the others go out as a real pattern.
  if (MonochromePat(pattern, &value)) {
    DoSetGray(static_cast<unsigned char>(64 - CountBitsInPattern(pattern)));
    patternFill = 0;
    return;
  }
  patternFill = 1;
  const PixelMap* map = *pattern;
  const auto* bytes = static_cast<const uint8_t*>(GetPixelMapBits(map));
  const long depth = static_cast<long>(map->pixMapFlags & 0xFF);
  std::string text;
  if (depth == 1) {
    text = "false 4 <";
    for (long k = 0; k < 8 * map->rowBytes && k < 64; ++k) {
      // Each pixel becomes one hexadecimal digit, a 4-bit sample, with ink as 0 because PostScript
      // counts 0 as black: the byte 0xF0 is sent as 0000ffff. One byte a row gives 64 digits, the
      // full 8 by 8 cell.
      const uint8_t inverted = static_cast<uint8_t>(~bytes[k]);
      for (int bit = 7; bit >= 0; --bit)
        text += ((inverted >> bit) & 1) != 0 ? 'f' : '0';
    }
  } else {
    text = "false " + std::to_string(depth) + " <";
    for (long k = 0; k < 2 * map->rowBytes && k < 16; ++k) {
      // Built from the bytes in memory order, high byte first, so the text is the same on a host
      // of either byte order. The cap of 16 words is 64 bytes, an 8 by 8 pattern at 8 bits a
      // pixel.
      const uint32_t word = static_cast<uint32_t>(bytes[4 * k]) << 24 |
                            static_cast<uint32_t>(bytes[4 * k + 1]) << 16 |
                            static_cast<uint32_t>(bytes[4 * k + 2]) << 8 | bytes[4 * k + 3];
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(~word & 0xFFFFFFFFu));
      text += hex;
    }
  }
  text += "> SetCurrentPattern\r";
  SendPSText(text.c_str());
}

void TPSPrinter::Fill() {
  SendPSText(patternFill != 0 ? "PatternFill\r" : "fill\r");
}

void TPSPrinter::SetupPen(Point pen) {
  // A pen of 0 by 0 is sent each time, so a cache that holds zeros never suppresses it.
  if (pen.h == penH && pen.v == penV && (pen.h != 0 || pen.v != 0)) return;
  penH = pen.h;
  penV = pen.v;
  SendLine("%d %d Pen\r", pen.h, pen.v);
}

// Adds a closed path and paints nothing. The inset of half a pen on each side keeps a stroke
// within the rectangle, as the port's frames are: edges at 10 and 20 with a pen of 2 give a path
// from 11 to 19.
void TPSPrinter::SendRectangle(const Rect* r, Point pen) {
  const Fixed left = PSFixed(r->left) + PSFixed(pen.h) / 2;
  const Fixed top = PSFixed(r->top) + PSFixed(pen.v) / 2;
  const Fixed right = PSFixed(r->right) - PSFixed(pen.h) / 2;
  const Fixed bottom = PSFixed(r->bottom) - PSFixed(pen.v) / 2;
  SendLine("%s %s MvTo ", PSNumber(left).c_str(), PSNumber(top).c_str());
  SendLine("%s %s LnTo %s %s LnTo %s %s LnTo CP ", PSNumber(right).c_str(), PSNumber(top).c_str(),
           PSNumber(right).c_str(), PSNumber(bottom).c_str(), PSNumber(left).c_str(),
           PSNumber(bottom).c_str());
}

void TPSPrinter::EmitInsetRect(const Rect* r, Point pen) {
  // Sends four bare numbers in the order top, left, bottom, right; the caller must follow them
  // with the operator that uses them.
  SendLine("%s %s %s %s ", PSNumber(PSFixed(r->top) + PSFixed(pen.v) / 2).c_str(),
           PSNumber(PSFixed(r->left) + PSFixed(pen.h) / 2).c_str(),
           PSNumber(PSFixed(r->bottom) - PSFixed(pen.v) / 2).c_str(),
           PSNumber(PSFixed(r->right) - PSFixed(pen.h) / 2).c_str());
}

// Adds an arc to the current path and leaves the painting to the caller. The two flags are
// separate: a filled round rectangle sets up a pen but keeps the full box, while a filled arc does
// neither.
void TPSPrinter::DrawAnyArc(const Rect* r, Point pen, long start, long end, unsigned char frame,
                            unsigned char usePen) {
  if (usePen != 0) SetupPen(pen);
  if (frame != 0)
    EmitInsetRect(r, pen);
  else
    SendLine("%d %d %d %d ", r->top, r->left, r->bottom, r->right);
  SendLine("%ld %ld FrameOval ", start, end);
}

void TPSPrinter::Draw1QDLine(const FPoint& from, Point pen, const FPoint& to) {
  const Fixed ph = PSFixed(pen.h);
  const Fixed pv = PSFixed(pen.v);
  auto n = [](Fixed value) { return PSNumber(value); };
  if (from.y == to.y || from.x == to.x) {
    // The pen reaches past the right or lower end, so the ends are put in that order first. From
    // (10,20) to (30,20) with a 2 by 2 pen the path runs from (10,21) to (32,21), in either
    // drawing direction. The caller supplies the line width.
    const bool fromFirst = from.x < to.x || (from.x == to.x && from.y <= to.y);
    const FPoint& start = fromFirst ? from : to;
    const FPoint& end = fromFirst ? to : from;
    if (from.y == to.y && from.x != to.x) {
      SendLine("%s %s MvTo %s %s LnTo ", n(start.x).c_str(), n(start.y + pv / 2).c_str(),
               n(end.x + ph).c_str(), n(start.y + pv / 2).c_str());
    } else {
      SendLine("%s %s MvTo %s %s LnTo ", n(start.x + ph / 2).c_str(), n(start.y).c_str(),
               n(end.x + ph / 2).c_str(), n(end.y + pv).c_str());
    }
    return;
  }
  // A slanted line is the six-sided area the pen rectangle sweeps, walked from the upper end, and
  // the caller fills it. Which corners lie on the outside depends on whether the line goes down to
  // the right or to the left, hence the two branches.
  const bool fromFirst = from.y < to.y;
  const FPoint& start = fromFirst ? from : to;
  const FPoint& end = fromFirst ? to : from;
  if (end.x > start.x) {
    // From (0,0) to (10,10) with a 1 by 1 pen the outline is (0,0), (1,0), (11,10), (11,11),
    // (10,11), (0,1) and back.
    SendLine("%s %s MvTo %d %d RLnTo %s %s LnTo %d %d RLnTo ", n(start.x).c_str(), n(start.y).c_str(), pen.h,
             0, n(end.x + ph).c_str(), n(end.y).c_str(), 0, pen.v);
    SendLine("%d %d RLnTo %s %s LnTo %d %d RLnTo ", -pen.h, 0, n(start.x).c_str(), n(start.y + pv).c_str(), 0,
             -pen.v);
  } else {
    SendLine("%s %s MvTo %d %d RLnTo %d %d RLnTo %s %s LnTo ", n(start.x).c_str(), n(start.y).c_str(), pen.h,
             0, 0, pen.v, n(end.x + ph).c_str(), n(end.y + pv).c_str());
    SendLine("%d %d RLnTo %d %d RLnTo %s %s LnTo ", -pen.h, 0, 0, -pen.v, n(start.x).c_str(),
             n(start.y).c_str());
  }
}

// ----- Images -----

// Rows of n = (depth x width + 7) / 8 bytes from the source rectangle's left pixel, as uppercase
// hexadecimal text, high nibble first, one send a row; the pixels of a 2, 4 or 8-bit map with a gray
// table go out as the table's entries for them. A fax page image (204 dots per inch) reports its
// progress after every band of 20480 / n rows.
void TPSPrinter::EmitImage(PixelMap* source, const Rect* sourceRect, const Rect* destinationRect) {
  const long w = sourceRect->right - sourceRect->left;
  const long h = sourceRect->bottom - sourceRect->top;
  const long depth = PixelMapDepth(source);
  if (w <= 0 || h <= 0) return;
  const long n = (depth * w + 7) / 8;
  // A gray map's pixel values go out as the gray levels its table gives them.
  const auto* grayTable = depth > 1 ? static_cast<const uint8_t*>(source->grayTable) : nullptr;
  char* shifted = nullptr;
  // The working row is needed to move pixels to a byte boundary or to map grays. Eight-bit pixels
  // without a table always start on a byte, so they are read straight from the map.
  if (depth < 8 || grayTable != nullptr) {
    shifted = NewPtr(n + 1);
    if (shifted == nullptr) OutOfMemory();
  }
  char* hex = NewPtr(2 * n + 2);
  if (hex == nullptr) {
    if (shifted != nullptr) DisposPtr(shifted);
    OutOfMemory();
  }
  SendLine("gsave\r%d %d translate\r", destinationRect->left, destinationRect->top);
  auto scaleFor = [](long resolution, long size, long destination) {
    double f = resolution != 0 ? 72.0 / static_cast<double>(resolution) : 1.0;
    // Takes the image's natural size in points, then corrects the factor if that is not the
    // destination's. 300 pixels at 300 per inch come to 72; for a destination of 144 the factor
    // doubles to 0.48 and the answer is 144. A natural size that rounds to 0 is left uncorrected.
    const long rounded = std::lround(f * static_cast<double>(size));
    if (rounded != destination && rounded != 0)
      f *= static_cast<double>(destination) / static_cast<double>(rounded);
    return std::lround(f * static_cast<double>(size));
  };
  SendLine("%ld %ld scale\r",
           scaleFor(source->deviceRes.h, w, destinationRect->right - destinationRect->left),
           scaleFor(source->deviceRes.v, h, destinationRect->bottom - destinationRect->top));
  // Inverts the samples, because in the map a larger value is darker while in PostScript it is
  // lighter. The grestore at the end undoes this along with the translation and scale.
  SendPSText("{1 exch sub} currenttransfer concatprocs settransfer\r");
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) {
    SendPSText("grestore\r");
    if (shifted != nullptr) DisposPtr(shifted);
    DisposPtr(hex);
    return;
  }
  // What follows this line is read as image data, so no other command may be sent between the
  // rows.
  SendLine("%ld %ld %ld bimage\r", w, h, depth);
  const auto* bits = static_cast<const uint8_t*>(GetPixelMapBits(source));
  // Splits the left edge into whole bytes and leftover bits: 5 pixels in at 2 bits each is bit 10,
  // which is one byte and an offset of 2.
  const long firstBit = (sourceRect->left - source->bounds.left) * depth;
  const long bitOffset = firstBit % 8;
  const long sourceBytes = (bitOffset + w * depth + 7) / 8;
  const long rowsPerBand = std::max(1L, 20480 / n);
  const bool fax = source->deviceRes.h == 204 || source->deviceRes.v == 204;
  static const char kHex[] = "0123456789ABCDEF";
  for (long row = 0; row < h && ContinueRendering(); ++row) {
    const uint8_t* from =
        bits + (sourceRect->top - source->bounds.top + row) * source->rowBytes + firstBit / 8;
    const uint8_t* use = from;
    if (bitOffset != 0) {
      // The row's pixels span sourceBytes bytes from `from`; the byte after them may lie past the map.
      for (long k = 0; k < n; ++k)
        shifted[k] = static_cast<char>((from[k] << bitOffset) |
                                       (k + 1 < sourceBytes ? from[k + 1] >> (8 - bitOffset) : 0));
      use = reinterpret_cast<const uint8_t*>(shifted);
    }
    if (grayTable != nullptr && (depth == 2 || depth == 4 || depth == 8)) {
      const unsigned mask = (1u << depth) - 1;
      // The row may already be in shifted, and mapping it in place works because each byte is read
      // in full before it is written.
      for (long k = 0; k < n; ++k) {
        unsigned mapped = 0;
        for (long bit = 8 - depth; bit >= 0; bit -= depth)
          mapped |= (grayTable[(use[k] >> bit) & mask] & mask) << bit;
        shifted[k] = static_cast<char>(mapped);
      }
      use = reinterpret_cast<const uint8_t*>(shifted);
    }
    for (long k = 0; k < n; ++k) {
      hex[2 * k] = kHex[use[k] >> 4];
      hex[2 * k + 1] = kHex[use[k] & 15];
    }
    SendPSBinary(hex, static_cast<unsigned long>(2 * n));
    // With 216 bytes a row, 20480 / 216 reports after every 94 rows. The end values 0 and 100 are
    // never sent from here.
    if (fax && (row + 1) % rowsPerBand == 0 && gTransportProgressTarget != nullptr) {
      const long percent = (row + 1) * 100 / h;
      RefVar target(gTransportProgressTarget->Get());
      if (percent >= 1 && percent <= 99 && NOTNIL(target.Get())) SetFaxPrintProgress(target, 0, percent);
    }
  }
  SendPSText("\rgrestore\r");
  if (shifted != nullptr) DisposPtr(shifted);
  DisposPtr(hex);
}

// ----- Text -----

void TPSPrinter::EmitText(long count, const UniChar* chars, const StyleRecord* style, Fixed charExtra,
                          Fixed spaceExtra) {
  Fixed shift = 0;
  if ((style->face & 0x180) != 0) {
    // 19661 / 65536 is 0.3, so raised or lowered text moves by three tenths of its size, 3.6 at 12
    // points. Bit 0x80 moves it up, which is negative because y grows downward. DoSelectFont
    // shrinks the same faces to four fifths.
    shift = static_cast<Fixed>((int64_t{style->size} * 19661) >> 16);
    if ((style->face & 0x80) != 0) shift = -shift;
    SendLine("0 %s rmoveto ", PSNumber(shift).c_str());
  }
  // Leaves the start position on the printer's stack for UL after the text, which draws the
  // underline from there to the end position. Whatever is sent in between must leave that stack as
  // it found it.
  if ((style->face & 0x4) != 0) SendPSText("CurPt ");
  // The first character not yet sent. HandleCharacters and FlushBuffer move it through a
  // reference, so the last flush sends exactly what the font changes left over.
  long start = 0;
  for (long i = 0; i < count; ++i)
    HandleCharacters(chars, i, start, style, charExtra, spaceExtra);
  FlushBuffer(chars, start, count, charExtra, spaceExtra);
  if ((style->face & 0x4) != 0)
    SendLine("CurPt %d %ld UL\r", static_cast<int>((style->size + 0x8000) >> 16), style->face & 1);
  if (shift != 0) SendLine("0 %s rmoveto ", PSNumber(-shift).c_str());
}

// The glyph is drawn with its top at the current point's height less its ascent, inside a gsave: what
// its drawing changes of the page's gray, pen, fill and clip is undone by the grestore, so the caches
// are put back to what they held before it.
void TPSPrinter::EmitInkWord(const StyleRecord* style) {
  RefVar family(style->family.Get());
  TInkWordGlyph glyph(family, static_cast<long>((style->size + 0x8000) >> 16), style->face);
  const unsigned char savedGray = grayLevel;
  const int16_t savedPenH = penH;
  const int16_t savedPenV = penV;
  const Point savedFillPen = fillPen;
  const unsigned char savedPatternFill = patternFill;
  const Rect savedClip = lastClip;
  const Rect savedVis = lastVis;
  SendLine("gsave CurPt %ld sub translate\r", glyph.Ascent());
  glyph.DrawAt(0, glyph.Ascent());
  SendPSText("grestore \r");
  grayLevel = savedGray;
  penH = savedPenH;
  penV = savedPenV;
  fillPen = savedFillPen;
  patternFill = savedPatternFill;
  lastClip = savedClip;
  lastVis = savedVis;
  // The drawing's own moves are gone after the grestore, so the point is advanced by hand to where
  // the next run begins.
  SendLine("CurPt MvTo %ld 0 rmoveto\r", glyph.Advance());
}

void TPSPrinter::HandleCharacters(const UniChar* chars, long i, long& start, const StyleRecord* style,
                                  Fixed charExtra, Fixed spaceExtra) {
  const uint8_t c = PSCharacter(chars[i], 1);
  RefVar wanted;
  if (PSNeedsSymbolFont(c)) {
    wanted = PSGlobal("symbolfont");
    if (EQRef(currentFamily.Get(), wanted.Get())) return;
  } else {
    wanted = style->family.Get();
    if (EQRef(currentFamily.Get(), wanted.Get()) && currentSize == style->size && currentFace == style->face)
      return;
  }
  // What has gathered so far belongs to the old font and its encoding, so it must go out before
  // DoSelectFont changes either.
  FlushBuffer(chars, start, i, charExtra, spaceExtra);
  currentFamily = wanted.Get();
  currentSize = style->size;
  currentFace = style->face;
  const bool remap = ISNIL(PSSlotOf(wanted.Get(), "noremap"));
  DoSelectFont(remap ? 1 : 0);
}

void TPSPrinter::FlushBuffer(const UniChar* chars, long& start, long end, Fixed charExtra, Fixed spaceExtra) {
  while (start < end) {
    const bool extras = charExtra != 0 || spaceExtra != 0;
    if (extras)
      SendLine("%s 0 32 %s 0 ", PSNumber(spaceExtra - charExtra).c_str(), PSNumber(charExtra).c_str());
    char chunk[kPSLineSize];
    long bytes = 0;
    chunk[bytes++] = '(';
    long used = 0;
    while (start + used < end && used < kPSChunkCharacters && bytes - 1 < kPSChunkBytes) {
      // Encoded for the font now selected, and never 0, because PSCharacter turns a missing byte
      // into 165; the chunk can therefore be handled as a C string. Brackets and backslashes are
      // escaped because PostScript would otherwise read them as string syntax.
      const uint8_t c = PSCharacter(chars[start + used], textEncoding);
      if (c == '(' || c == ')' || c == '\\') chunk[bytes++] = '\\';
      chunk[bytes++] = static_cast<char>(c);
      ++used;
    }
    chunk[bytes] = '\0';
    std::snprintf(line, sizeof line, "%s%s", chunk, extras ? ") awidthshow\r" : ") show\r");
    SendPSText(line);
    start += used;
  }
}

void TPSPrinter::DoSelectFont(unsigned char remap) {
  RefVar fonts(PSGlobal("psfonts"));
  RefVar systemEntry(PSSlotOf(fonts.Get(), "systempsfont"));
  RefVar entry;
  Fixed scale = 0;
  Ref family = currentFamily.Get();
  // No family means the system font. A family with a symbol in psname is looked up in psfonts and
  // may bring a scale; any other family is its own entry and carries the face names itself.
  if (ISNIL(family)) {
    entry = systemEntry.Get();
  } else {
    Ref psname = PSSlotOf(family, "psname");
    if (NOTNIL(psname) && IsSymbol(psname)) {
      Ref scaleRef = PSSlotOf(family, "psscale");
      scale = ISINT(scaleRef) ? static_cast<Fixed>(RINT(scaleRef)) : 0;
      RefVar psnameVar(psname);
      entry = IsFrame(fonts.Get()) ? ProtoVariable(fonts, psnameVar, nullptr) : NILREF;
      if (ISNIL(entry.Get())) entry = systemEntry.Get();
    } else {
      entry = family;
    }
  }
  static const char* const kFaces[] = {"normal", "bold", "italic", "bolditalic"};
  // A face the entry has no name for falls back to its normal face, then to the system font's.
  RefVar name(PSSlotOf(entry.Get(), kFaces[currentFace & 3]));
  if (!IsString(name.Get())) name = PSSlotOf(entry.Get(), "normal");
  if (!IsString(name.Get())) name = PSSlotOf(systemEntry.Get(), kFaces[currentFace & 3]);
  if (!IsString(name.Get())) name = PSSlotOf(systemEntry.Get(), "normal");
  std::string text;
  if (IsString(name.Get())) {
    const UniChar* chars = GetCString(name);
    for (long k = 0; chars[k] != 0 && k < 122; ++k)
      text += static_cast<char>(PSCharacter(chars[k], 1));
  }
  if (text.empty()) text = "Times-Roman";
  Ref encoding = PSSlotOf(entry.Get(), "prencoding");
  // FlushBuffer encodes the characters that follow with this, so it has to match the font selected
  // below. The re-encoded -Brix name is used with encoding 1 alone.
  textEncoding = ISINT(encoding) ? static_cast<long>(RINT(encoding)) : 1;
  Fixed size = currentSize;
  // 52429 / 65536 is 0.8, so raised or lowered text of 12 points is set at 9.6. A psscale of 65536
  // would leave the size as it is, and 0 stands for no scale.
  if ((currentFace & 0x180) != 0) size = static_cast<Fixed>((int64_t{size} * 52429) >> 16);
  if (scale != 0) size = static_cast<Fixed>((int64_t{size} * scale) >> 16);
  if (textEncoding == 1 && remap != 0)
    SendLine("/%s-Brix %s SF\r", text.c_str(), PSNumber(size).c_str());
  else
    SendLine("/%s %s SF\r", text.c_str(), PSNumber(size).c_str());
}

// ----- Installation -----

bool TPSPrinter::SetupPSBottlenecks(GrafPort* port) {
  // The port gets a table of its own, filled with the standard procedures first so that entries
  // not replaced below still work. When memory runs out the port is left untouched.
  auto* procs = reinterpret_cast<GfxProcs*>(NewPtr(sizeof(GfxProcs)));
  if (procs == nullptr) return false;
  SetStdProcs(procs);
  procs->arcProc = PrStdArc;
  procs->bitsProc = PrStdBits;
  procs->curveProc = PrStdCurve;
  procs->lineProc = PrStdLine;
  procs->ovalProc = PrStdOval;
  procs->pathsProc = PrStdPaths;
  procs->commentProc = PrStdComment;
  procs->polyProc = PrStdPoly;
  procs->rectProc = PrStdRect;
  procs->rgnProc = PrStdRgn;
  procs->rRectProc = PrStdRRect;
  procs->textProc = PrStdText;
  port->grafProcs = procs;
  return true;
}

void TPSPrinter::TearDownPSBottlenecks(GrafPort* port) {
  // Frees the table, so the port must hold one made by SetupPSBottlenecks. Clearing the pointer
  // makes a second call harmless.
  if (port->grafProcs != nullptr) DisposPtr(reinterpret_cast<Ptr>(port->grafProcs));
  port->grafProcs = nullptr;
}
