// The scaling drawing procedures of the dot printer's port. Every procedure follows one frame:
//   1. record: while the printer port records a picture with its pen hidden exactly once (or, by
//      family, a region or polygon), the standard procedure records the shape in screen coordinates
//      with the pen forced hidden, so nothing is drawn;
//   2. nothing is drawn while the pen is hidden;
//   3. the phantom port becomes current with its clip brought up to date (SetupPhantomPort);
//   4. the geometry is mapped from the screen page to the device page; a shape that misses the band is
//      dropped before any other work;
//   5. the pen state that the verb uses is copied into the phantom port;
//   6. solid black or white patterns (and inversion) are drawn straight into the band;
//   7. other patterns: the pattern is scaled into the pattern map (UpdateScalePat), the shape's
//      coverage is drawn into the cleared mask map, and TransferShape combines them into the band;
//   8. the phantom port's patterns are reset and the printer port is current again.
// The mask is the shape's coverage whatever the verb and pen mode: it is drawn in copy mode with black,
// framed for frames and painted otherwise, so that erasing, filling and the inverting and clearing pen
// modes reach the band through TransferShape's table.
#include "printing/ScalingProcs.h"

#include <cstring>

#include "base/Memory.h"
#include "graphics/Blitter.h"
#include "graphics/Curves.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "graphics/text/TextObjects.h"
#include "printing/DotPrinter.h"

// Gray levels 0 (white) to 15 (black); level k (1..14) has 4k pixels set.
const uint8_t kDitherPatterns[16 * 8] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // 0
    0x08, 0x00, 0x20, 0x00, 0x80, 0x00, 0x02, 0x00,  // 1
    0x08, 0x40, 0x20, 0x01, 0x80, 0x10, 0x02, 0x04,  // 2
    0x88, 0x40, 0x28, 0x01, 0x82, 0x10, 0x22, 0x04,  // 3
    0x88, 0x41, 0x28, 0x41, 0x82, 0x14, 0x22, 0x14,  // 4
    0xA8, 0x41, 0x2A, 0x41, 0x8A, 0x14, 0xA2, 0x14,  // 5
    0xA8, 0x45, 0x2A, 0x51, 0x8A, 0x54, 0xA2, 0x15,  // 6
    0xAA, 0x45, 0xAA, 0x51, 0xAA, 0x54, 0xAA, 0x15,  // 7
    0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55,  // 8
    0xBA, 0x55, 0xAB, 0x55, 0xBA, 0x55, 0xAB, 0x55,  // 9
    0xB6, 0xD5, 0x6B, 0x5D, 0xB6, 0xD5, 0x6B, 0x5D,  // 10
    0xBB, 0xD6, 0xBB, 0xD6, 0xBB, 0xD6, 0xBB, 0xD6,  // 11
    0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE,  // 12
    0xFB, 0xDD, 0xBF, 0xDD, 0xFB, 0xDD, 0xBF, 0xDD,  // 13
    0xBF, 0xFD, 0xBF, 0xDF, 0xBF, 0xFD, 0xBF, 0xDF,  // 14
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 15
};

namespace {

// Two-bit gray values to dither levels by byte offset into kDitherPatterns: sums of the 64 pixel
// values below 64, 128 and 192 give levels 0, 3 and 8; 192 gives level 15.
constexpr long kTwoBitDitherOffsets[3] = {0, 24, 64};
constexpr long kTwoBitBlackOffset = 120;
// The pattern cache key: the horizontal phase in bits 0-2, the vertical one in bits 16-18, and this bit
// for a dither pattern.
constexpr long kDitheredKeyBit = 1L << 8;

enum class RecordWhen { kRect, kPicture, kPoly };

// Whether the shape is recorded instead of drawn (step 1).
bool Records(const GrafPort* port, uint8_t verb, RecordWhen when) {
  const bool picture = port->picSave != nullptr && port->pnVis == -1;
  if (when == RecordWhen::kPicture) return picture;
  const bool region = verb == kVerbFrame && port->rgnSave != nullptr;
  if (when == RecordWhen::kRect) return picture || region;
  return picture || region || port->polySave != nullptr;
}

// Runs a standard procedure with the pen forced hidden, so that it only records.
template <typename Call>
void RecordOnly(GrafPort* port, Call call) {
  const int16_t saved = port->pnVis;
  port->pnVis = -1;
  call();
  port->pnVis = saved;
}

bool SolidPattern(PatternHandle pattern) {
  if (pattern == nullptr) return true;
  const PixelMap* map = *pattern;
  const long bytes = static_cast<long>(map->rowBytes) * (map->bounds.bottom - map->bounds.top);
  const uint8_t* bits = PatternBits(pattern);
  if (bytes <= 0 || bits == nullptr) return true;
  if (bits[0] != 0x00 && bits[0] != 0xFF) return false;
  for (long k = 1; k < bytes; ++k)
    if (bits[k] != bits[0]) return false;
  return true;
}

// Step 8.
void Release(GrafPort* printerPort, TDotPrinter* printer) {
  printer->phantomPort.fgPat = GetStdPattern(kBlackPattern);
  printer->phantomPort.bgPat = GetStdPattern(kWhitePattern);
  SetPort(printerPort);
}

// The pen size of the printer port at device resolution.
Point ScaledPen(const GrafPort* printerPort, const TDotPrinter* printer) {
  Point pen = printerPort->pnSize;
  ScalePt(&pen, &printer->scaler.screenPage, &printer->scaler.devicePage);
  return pen;
}

// Step 5: the verb's pen state in the phantom port; answers the pattern in use (null for invert).
PatternHandle CopyPenState(uint8_t verb, const GrafPort* printerPort, TDotPrinter* printer) {
  GrafPort* phantom = &printer->phantomPort;
  switch (verb) {
    case kVerbFrame:
      phantom->pnSize = ScaledPen(printerPort, printer);
      [[fallthrough]];
    case kVerbPaint:
      phantom->pnMode = printerPort->pnMode;
      phantom->fgPat = printerPort->fgPat;
      return phantom->fgPat;
    case kVerbFill:
      phantom->pnMode = kPatternCopyMode;
      phantom->fgPat = printerPort->fgPat;
      return phantom->fgPat;
    case kVerbErase:
      phantom->pnMode = kPatternCopyMode;
      phantom->bgPat = printerPort->bgPat;
      return phantom->bgPat;
    default:
      return nullptr;
  }
}

// Steps 6 and 7, then 8. `draw(verb)` draws the mapped shape into the phantom port.
template <typename Draw>
void DrawInBand(uint8_t verb, GrafPort* printerPort, TDotPrinter* printer, PatternHandle pattern, Draw draw) {
  GrafPort* phantom = &printer->phantomPort;
  if (verb == kVerbInvert || SolidPattern(pattern)) {
    draw(verb);
  } else {
    UpdateScalePat(printer, pattern);
    ZeroBytes(printer->maskMap.baseAddr, static_cast<Size>(printer->bandBytes));
    SetPortBits(&printer->maskMap);
    const int16_t mode = phantom->pnMode;
    phantom->pnMode = kPatternCopyMode;
    phantom->fgPat = GetStdPattern(kBlackPattern);
    draw(verb == kVerbFrame ? kVerbFrame : kVerbPaint);
    phantom->pnMode = mode;
    SetPortBits(printer->CurrentBand());
    TransferShape(printer);
  }
  Release(printerPort, printer);
}

// The frame of the rectangle-like families: map with `map`, test the mapped bounds against the band
// (after the pen for the polygon-like ones), draw.
template <typename Record, typename Map, typename Draw>
void ScaleShape(uint8_t verb, RecordWhen when, bool testAfterPen, Record record, Map map, Draw draw) {
  GrafPort* port = GetCurrentPort();
  if (Records(port, verb, when)) RecordOnly(port, record);
  if (port->pnVis < 0) return;
  TDotPrinter* printer = SetupPhantomPort();
  Rect bounds;
  if (!map(printer, &bounds)) {
    Release(port, printer);
    return;
  }
  Rect hit;
  if (!testAfterPen && !SectRect(&bounds, &printer->deviceBand, &hit)) {
    Release(port, printer);
    return;
  }
  PatternHandle pattern = CopyPenState(verb, port, printer);
  if (testAfterPen) {
    if (verb == kVerbFrame) {
      bounds.bottom = static_cast<int16_t>(bounds.bottom + printer->phantomPort.pnSize.v);
      bounds.right = static_cast<int16_t>(bounds.right + printer->phantomPort.pnSize.h);
    }
    if (!SectRect(&bounds, &printer->deviceBand, &hit)) {
      Release(port, printer);
      return;
    }
  }
  DrawInBand(verb, port, printer, pattern, draw);
}

const Rect& Screen(const TDotPrinter* printer) {
  return printer->scaler.screenPage;
}
const Rect& Device(const TDotPrinter* printer) {
  return printer->scaler.devicePage;
}

}  // namespace

// ----- Installation -----

bool SetupScalingBottlenecks(GrafPort* port) {
  auto* procs = reinterpret_cast<GfxProcs*>(NewPtr(sizeof(GfxProcs)));
  if (procs == nullptr) return false;
  SetStdProcs(procs);
  procs->arcProc = ScaleStdArc;
  procs->bitsProc = ScaleStdBits;
  procs->curveProc = ScaleStdCurve;
  procs->lineProc = ScaleStdLine;
  procs->ovalProc = ScaleStdOval;
  procs->pathsProc = ScaleStdPaths;
  procs->polyProc = ScaleStdPoly;
  procs->rectProc = ScaleStdRect;
  procs->rgnProc = ScaleStdRgn;
  procs->rRectProc = ScaleStdRRect;
  procs->textProc = ScaleStdText;
  port->grafProcs = procs;
  return true;
}

void TearDownScalingBottlenecks(GrafPort* port) {
  DisposPtr(reinterpret_cast<Ptr>(port->grafProcs));
  port->grafProcs = nullptr;
}

// SetupPhantomPort: the phantom clip is the printer port's visible region (the screen band) within its
// clip, mapped to device dots; it is remade only when either region changed since it was last made.
TDotPrinter* SetupPhantomPort() {
  GrafPort* printerPort = GetCurrentPort();
  auto* printer = static_cast<TDotPrinter*>(PrinterOfPort(printerPort));
  GrafPort* phantom = &printer->phantomPort;
  SetPort(phantom);
  const bool clipSame = EqualRgn(printerPort->clipRgn, printer->savedClip);
  const bool visSame = EqualRgn(printerPort->visRgn, printer->savedVis);
  if (clipSame && visSame) return printer;
  if (!clipSame) CopyRgn(printerPort->clipRgn, printer->savedClip);
  if (!visSame) CopyRgn(printerPort->visRgn, printer->savedVis);
  SectRgn(printerPort->visRgn, printer->savedClip, phantom->clipRgn);
  MapRgn(phantom->clipRgn, &Screen(printer), &Device(printer));
  return printer;
}

// ----- The procedures -----

void ScaleStdRect(uint8_t verb, Rect* rect) {
  Rect mapped;
  ScaleShape(
      verb, RecordWhen::kRect, false, [&] { StdRect(verb, rect); },
      [&](TDotPrinter* printer, Rect* bounds) {
        mapped = *rect;
        MapRect(&mapped, &Screen(printer), &Device(printer));
        *bounds = mapped;
        return true;
      },
      [&](uint8_t v) { StdRect(v, &mapped); });
}

void ScaleStdOval(uint8_t verb, Rect* rect) {
  Rect mapped;
  ScaleShape(
      verb, RecordWhen::kRect, false, [&] { StdOval(verb, rect); },
      [&](TDotPrinter* printer, Rect* bounds) {
        mapped = *rect;
        MapRect(&mapped, &Screen(printer), &Device(printer));
        *bounds = mapped;
        return true;
      },
      [&](uint8_t v) { StdOval(v, &mapped); });
}

void ScaleStdRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight) {
  Rect mapped;
  Point corner{};
  ScaleShape(
      verb, RecordWhen::kRect, false, [&] { StdRRect(verb, rect, ovalWidth, ovalHeight); },
      [&](TDotPrinter* printer, Rect* bounds) {
        mapped = *rect;
        MapRect(&mapped, &Screen(printer), &Device(printer));
        corner = Point{Wrap16(ovalHeight), Wrap16(ovalWidth)};
        ScalePt(&corner, &Screen(printer), &Device(printer));
        *bounds = mapped;
        return true;
      },
      [&](uint8_t v) { StdRRect(v, &mapped, corner.h, corner.v); });
}

void ScaleStdArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle) {
  Rect mapped;
  ScaleShape(
      verb, RecordWhen::kPicture, false, [&] { StdArc(verb, rect, startAngle, arcAngle); },
      [&](TDotPrinter* printer, Rect* bounds) {
        mapped = *rect;
        MapRect(&mapped, &Screen(printer), &Device(printer));
        *bounds = mapped;
        return true;
      },
      [&](uint8_t v) { StdArc(v, &mapped, startAngle, arcAngle); });
}

void ScaleStdRgn(uint8_t verb, RgnHandle rgn) {
  RgnHandle copy = nullptr;
  ScaleShape(
      verb, RecordWhen::kRect, false, [&] { StdRgn(verb, rgn); },
      [&](TDotPrinter* printer, Rect* bounds) {
        copy = NewRgn();
        if (copy == nullptr || !CopyRgn(rgn, copy)) return false;
        MapRgn(copy, &Screen(printer), &Device(printer));
        *bounds = (*copy)->rgnBBox;
        return true;
      },
      [&](uint8_t v) { StdRgn(v, copy); });
  if (copy != nullptr) DisposeRgn(copy);
}

void ScaleStdPoly(uint8_t verb, Polygon** polygon) {
  Polygon** copy = nullptr;
  ScaleShape(
      verb, RecordWhen::kPoly, true, [&] { StdPoly(verb, polygon); },
      [&](TDotPrinter* printer, Rect* bounds) {
        const Size size = GetHandleSize(reinterpret_cast<Handle>(polygon));
        copy = reinterpret_cast<Polygon**>(NewHandle(size));
        if (copy == nullptr) return false;
        BlockMove(*polygon, *copy, size);
        MapPoly(copy, &Screen(printer), &Device(printer));
        *bounds = (*copy)->polyBBox;
        return true;
      },
      [&](uint8_t v) { StdPoly(v, copy); });
  if (copy != nullptr) KillPoly(copy);
}

void ScaleStdCurve(uint8_t verb, curve* segment) {
  curve mapped{};
  ScaleShape(
      verb, RecordWhen::kPoly, true, [&] { StdCurve(verb, segment); },
      [&](TDotPrinter* printer, Rect* bounds) {
        mapped = *segment;
        MapCurve(&mapped, &Screen(printer), &Device(printer));
        GetCurveBounds(&mapped, bounds);
        return true;
      },
      [&](uint8_t v) { StdCurve(v, &mapped); });
}

void ScaleStdPaths(uint8_t verb, paths** outlines) {
  paths** copy = nullptr;
  ScaleShape(
      verb, RecordWhen::kPoly, true, [&] { StdPaths(verb, outlines); },
      [&](TDotPrinter* printer, Rect* bounds) {
        copy = reinterpret_cast<paths**>(NewHandle(static_cast<Size>(SizeOfPaths(outlines))));
        if (copy == nullptr) return false;
        CopyPaths(outlines, copy);
        MapPaths(copy, &Screen(printer), &Device(printer));
        GetPathsBounds(copy, bounds);
        return true;
      },
      [&](uint8_t v) { StdPaths(v, copy); });
  if (copy != nullptr) DisposePaths(copy);
}

// A line from the pen location to `end`; the pen moves (or the line is recorded) first.
void ScaleStdLine(Point end) {
  GrafPort* port = GetCurrentPort();
  const Point start = port->pnLoc;
  const bool picture = port->picSave != nullptr;
  const bool shape = port->rgnSave != nullptr || port->polySave != nullptr;
  if ((!picture && !shape) || (picture && port->pnVis != -1 && !shape))
    MoveTo(end.h, end.v);
  else
    RecordOnly(port, [&] { StdLine(end); });
  if (port->pnVis < 0) return;
  TDotPrinter* printer = SetupPhantomPort();
  GrafPort* phantom = &printer->phantomPort;
  Point from = start;
  Point to = end;
  MapPt(&from, &Screen(printer), &Device(printer));
  MapPt(&to, &Screen(printer), &Device(printer));
  phantom->pnSize = ScaledPen(port, printer);
  phantom->pnMode = port->pnMode;
  phantom->fgPat = port->fgPat;
  Rect bounds;
  Pt2Rect(from, to, &bounds);
  bounds.bottom = static_cast<int16_t>(bounds.bottom + phantom->pnSize.v);
  bounds.right = static_cast<int16_t>(bounds.right + phantom->pnSize.h);
  Rect hit;
  if (!SectRect(&bounds, &printer->deviceBand, &hit)) {
    Release(port, printer);
    return;
  }
  DrawInBand(kVerbPaint, port, printer, phantom->fgPat, [&](uint8_t) {
    MoveTo(from.h, from.v);
    StdLine(to);
  });
}

// Bits: a bitmap that misses the band (the screen band, which covers the device band) draws nothing;
// otherwise the whole bitmap is stretched to its mapped destination and the band's clip keeps what
// lands in the band. Stretching only the part of the source that falls in the band would round the
// cut afresh in every band and shift the rows at each band's edge. Patterns play no part.
void ScaleStdBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask) {
  GrafPort* port = GetCurrentPort();
  if (port->picSave != nullptr && port->pnVis == -1) {
    StdBits(source, sourceRect, destinationRect, mode, mask);
    return;
  }
  if (port->pnVis < 0) return;
  TDotPrinter* printer = SetupPhantomPort();
  Rect clipped;
  if (!SectRect(&printer->screenBand, destinationRect, &clipped)) {
    Release(port, printer);
    return;
  }
  Rect device = *destinationRect;
  MapRect(&device, &Screen(printer), &Device(printer));
  RgnHandle mapped = nullptr;
  if (!IsWideOpenRgn(mask)) {
    mapped = NewRgn();
    if (mapped == nullptr || !CopyRgn(mask, mapped)) {
      if (mapped != nullptr) DisposeRgn(mapped);
      Release(port, printer);
      return;
    }
    MapRgn(mapped, &Screen(printer), &Device(printer));
  }
  Rect whole = *sourceRect;
  StdBits(source, &whole, &device, mode, mapped);
  if (mapped != nullptr) DisposeRgn(mapped);
  Release(port, printer);
}

// Text: drawing is scaled to device dots (the scales, the line width of the options and the origin),
// and the text condensed to the scaled width rather than truncated; measuring and hit-testing go to the
// standard procedure unchanged, in screen coordinates.
long ScaleStdText(long textObject, Fixed xScale, Fixed yScale) {
  GrafPort* port = GetCurrentPort();
  TextObject* object = TextOf(textObject);
  const long operation = static_cast<long>((object->flags & kTextOperationMask) >> kTextOperationShift);
  if (operation != kTextOpDraw) return StdText(textObject, xScale, yScale);
  if (port->picSave != nullptr && port->pnVis == -1) return StdText(textObject, xScale, yScale);
  if (port->pnVis < 0) return 0;
  TDotPrinter* printer = SetupPhantomPort();
  const Fixed hScale = FixedMultiply(xScale != 0 ? xScale : kFixedOne, printer->scaler.hScale);
  const Fixed vScale = FixedMultiply(yScale != 0 ? yScale : kFixedOne, printer->scaler.vScale);
  TextOptions* options = object->options;
  const Fixed savedWidth = options != nullptr ? options->width : 0;
  if (options != nullptr) options->width = FixedMultiply(options->width, printer->scaler.hScale);
  const FPoint savedOrigin = object->origin;
  MapFPoint(&object->origin, &Screen(printer), &Device(printer));
  SetTextObjField(textObject, kTextCondense, 1);
  const long result = StdText(textObject, hScale, vScale);
  object = TextOf(textObject);
  if (object->options != nullptr) object->options->width = savedWidth;
  object->origin = savedOrigin;
  Release(port, printer);
  return result;
}

// ----- Patterns -----

// UpdateScalePat: the pattern reduced to one bit a pixel (gray patterns of one value become dither
// patterns), rotated to the band's horizontal phase, and tiled into the pattern map: rows stretched by
// an accumulator from the band's vertical phase (dither patterns one device row a pattern row), columns
// by stepping 1 / hScale pattern pixels a device dot. The last pattern and phase are cached.
void UpdateScalePat(TDotPrinter* printer, PatternHandle pattern) {
  const long h = printer->screenBand.left & 7;
  const long v = printer->screenBand.top & 7;
  long key = h | v << 16;
  PatternHandle copy = CopyPattern(pattern);
  if (copy == nullptr) return;
  const long depth = PixelMapDepth(*copy);
  bool dithered = false;
  uint8_t* bits = PatternBits(copy);
  // Eight-bit patterns (made at the screen's depth on an eight-bit screen) are reduced by their pixels'
  // most significant bits like mixed gray patterns.
  if (depth == 2 || depth == 4 || depth == 8) {
    unsigned long value = 0;
    uint8_t rows[8];
    if (MonochromePat(copy, &value)) {
      const long sum = static_cast<long>(value) * 64;
      long offset;
      if (depth == 4)
        offset = (sum / 64) * 8;
      else
        offset = sum < 192 ? kTwoBitDitherOffsets[sum / 64] : kTwoBitBlackOffset;
      std::memcpy(rows, kDitherPatterns + offset, 8);
      dithered = true;
    } else {
      const long rowBytes = (*copy)->rowBytes;
      for (long y = 0; y < 8; ++y) {
        uint8_t row = 0;
        for (long x = 0; x < 8; ++x) {
          const long bit = x * depth;
          const uint8_t byte = bits[y * rowBytes + bit / 8];
          const unsigned pixel = (byte >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
          if ((pixel >> (depth - 1)) != 0) row = static_cast<uint8_t>(row | (0x80 >> x));
        }
        rows[y] = row;
      }
    }
    std::memcpy(bits, rows, 8);
    (*copy)->rowBytes = 1;
    (*copy)->pixMapFlags = ((*copy)->pixMapFlags & ~kPixMapDepthMask) | 1;
  } else if (depth != 1) {
    DisposePattern(copy);
    return;
  }
  // A dither pattern and a one-bit pattern of the same bits are tiled differently: the key tells them
  // apart.
  if (dithered) key |= kDitheredKeyBit;
  if (key == printer->cachedPatternKey && EqualPat(copy, printer->cachedPattern)) {
    DisposePattern(copy);
    return;
  }
  printer->cachedPatternKey = key;
  DisposePattern(printer->cachedPattern);
  printer->cachedPattern = copy;
  uint8_t rows[8];
  std::memcpy(rows, PatternBits(copy), 8);
  if (h != 0)
    for (uint8_t& row : rows)
      row = static_cast<uint8_t>((row << h) | (row >> (8 - h)));
  // Vertical tiling.
  PixelMap& map = printer->patternMap;
  const long rowBytes = map.rowBytes;
  const long deviceRows = printer->deviceBand.bottom - printer->deviceBand.top;
  long screenRows = deviceRows;
  if (!dithered)
    screenRows = (static_cast<int64_t>(FixedMultiply(Wrap32(int64_t{deviceRows} << 16),
                                                     FixedDivide(kFixedOne, printer->scaler.vScale))) +
                  0x8000) >>
                 16;
  if (screenRows < 1) screenRows = 1;
  // Horizontal stepping: 1 / hScale pattern pixels a device dot.
  const long step = FixedDivide(kFixedOne, printer->scaler.hScale) & 0xFFFF;
  auto* out = static_cast<uint8_t*>(map.baseAddr);
  long builtAt[8];
  for (long& row : builtAt)
    row = -1;
  long written = 0;
  // A dither pattern is laid one device row a pattern row, so its rows follow the device rows; a
  // stretched pattern's follow the screen rows.
  long patternRow = dithered ? (printer->deviceBand.top & 7) : v;
  long accumulator = 0;
  while (written < deviceRows) {
    accumulator += deviceRows;
    while (accumulator >= 1 && written < deviceRows) {
      uint8_t* line = out + written * rowBytes;
      if (builtAt[patternRow] >= 0) {
        std::memcpy(line, out + builtAt[patternRow] * rowBytes, static_cast<size_t>(rowBytes));
      } else {
        builtAt[patternRow] = written;
        std::memset(line, 0, static_cast<size_t>(rowBytes));
        const uint8_t source = rows[patternRow];
        long fraction = step / 2;
        long sourceBit = 0;
        for (long dot = 0; dot < rowBytes * 8; ++dot) {
          if ((source >> (7 - sourceBit)) & 1)
            line[dot >> 3] = static_cast<uint8_t>(line[dot >> 3] | (0x80 >> (dot & 7)));
          fraction += step;
          if (fraction >= 65536) {
            fraction -= 65536;
            sourceBit = (sourceBit + 1) & 7;
          }
        }
      }
      accumulator -= screenRows;
      ++written;
    }
    patternRow = (patternRow + 1) & 7;
  }
}

// TransferShape: D the band, M the mask, P the scaled pattern, a 32-bit word at a time, by the low
// three bits of the phantom port's pen mode.
void TransferShape(TDotPrinter* printer) {
  const long words = printer->bandBytes / 4;
  const auto* mask = static_cast<const uint32_t*>(printer->maskMap.baseAddr);
  const auto* pattern = static_cast<const uint32_t*>(printer->patternMap.baseAddr);
  auto* band = static_cast<uint32_t*>(printer->phantomPort.portBits.baseAddr);
  const long mode = printer->phantomPort.pnMode & 7;
  for (long k = 0; k < words; ++k) {
    const uint32_t m = mask[k];
    const uint32_t p = pattern[k];
    const uint32_t d = band[k];
    uint32_t result = d;
    switch (mode) {
      case 0:
        result = (p & m) | (d & ~m);
        break;
      case 1:
        result = d | (m & p);
        break;
      case 2:
        result = d ^ (m & p);
        break;
      case 3:
        result = d & ~(m & p);
        break;
      case 4:
        result = (m & ~p) | (d & ~m);
        break;
      case 5:
        result = d | (m & ~p);
        break;
      case 6:
        result = d ^ (m & ~p);
        break;
      default:
        result = d & (p | ~m);
        break;
    }
    band[k] = result;
  }
}

// RotateBits: source row r, pixel c -> destination row c, bit column (rowBytes x 8 - 1 - r).
void RotateBits(const PixelMap* source, PixelMap* destination) {
  const long destinationRows = destination->bounds.bottom - destination->bounds.top;
  const long destinationRowBytes = destination->rowBytes;
  auto* out = static_cast<uint8_t*>(destination->baseAddr);
  ZeroBytes(out, static_cast<Size>(destinationRows * destinationRowBytes));
  const long destinationWidth = destination->bounds.right - destination->bounds.left;
  const long sourceWidth = source->bounds.right - source->bounds.left;
  if (destinationWidth == 0 || sourceWidth == 0) return;
  const auto* in = static_cast<const uint8_t*>(source->baseAddr);
  const long columns = sourceWidth < destinationRows ? sourceWidth : destinationRows;
  for (long r = 0; r < destinationWidth; ++r) {
    const uint8_t* row = in + r * source->rowBytes;
    const long bitColumn = destinationRowBytes * 8 - 1 - r;
    if (bitColumn < 0) break;
    for (long c = 0; c < columns; ++c) {
      if (((row[c >> 3] >> (7 - (c & 7))) & 1) == 0) continue;
      out[c * destinationRowBytes + (bitColumn >> 3)] |= static_cast<uint8_t>(0x80 >> (bitColumn & 7));
    }
  }
}
