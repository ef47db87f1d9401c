// The point procedures of decoded ink (the store sink that makes strokes or paths, the draw sink that
// makes lines), the encoder's source over stroke lists, and the entry points built on them. Codec data
// of a script binary is copied before it is decoded, so that nothing here reads the object heap while
// strokes or handles are being allocated.
#include "text/ink/InkExpansion.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/Curves.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "interpreter/VariableLookup.h"
#include "objects/Objects.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Strokes.h"
#include "text/ink/InkBinaries.h"

namespace {

// Moves ink between codec data and strokes, paths or screen lines by way of callbacks. An entry
// point fills a state record and DecodeInto lets the codec call a point procedure with it, once
// for each start, point and end. The store sink gathers strokes or paths, which the entry point
// then hands over as a null-terminated list; the draw sink buffers pixels and draws lines into the
// current port. QMCGetPointProc serves the other direction, feeding strokes to an encoder. Both
// directions use the tablet factors in gTabScale.
constexpr Fixed kTabletEight = 8 << 16;
// The draw sink adds at most one point per call and empties the buffer as soon as it holds this
// many, so `pending` cannot overrun.
constexpr long kDrawBufferPoints = 20;

// A copy of the codec data of an ink binary (empty when it has none).
std::vector<uint8_t> CopyInkData(const RefVar& ink) {
  long length = 0;
  const uint8_t* data = InkData(ink, &length);
  if (data == nullptr || length <= 0) return {};
  return std::vector<uint8_t>(data, data + length);
}

// One axis of a decoded point: pixels, scaled, offset.
Fixed PlacePixel(long inkUnits, Fixed tabletFactor, Fixed scale, Fixed offset) {
  // The scale applies before the offset, so the offset is in final pixels. With a tablet factor of
  // 8.0, 80 units are 10.0 pixels; a scale of 2.0 makes 20.0 and an offset of 5.0 makes 25.0. The
  // sum is done unsigned so that it wraps instead of overflowing a signed type.
  Fixed v = InkToPixel(inkUnits, tabletFactor);
  if (scale != kFixedOne) v = FixedMultiply(v, scale);
  return static_cast<Fixed>(static_cast<uint32_t>(v) + static_cast<uint32_t>(offset));
}

int16_t WholePixel(Fixed v) {
  // Adding half a pixel before the shift rounds to the nearest whole one, with halves going up:
  // 2.5 gives 3 and -2.5 gives -2.
  return static_cast<int16_t>(static_cast<int32_t>(static_cast<uint32_t>(v) + 0x8000u) >> 16);
}

// ----- Store sink -----

struct InkStoreState {
  // The mode decides which fields are in use: `strokes` and `stroke`, or `paths`, `path` and
  // `havePath`.
  EInkStoreMode mode = EInkStoreMode::kStrokes;
  Fixed offsetX = 0;
  Fixed offsetY = 0;
  Fixed scaleX = kFixedOne;
  Fixed scaleY = kFixedOne;
  std::vector<TStroke*> strokes;
  std::vector<std::vector<FPoint>> paths;
  // The stroke being filled. It belongs to this state until it is finished, when it either joins
  // `strokes` or is disposed.
  TStroke* stroke = nullptr;
  std::vector<FPoint> path;
  // Tells an open path that has no points yet from no open path at all.
  bool havePath = false;
  bool error = false;
};

// Closes whatever is open and may be called again without effect, because it leaves nothing open.
// The entry points rely on this: they call it after decoding in case the data stopped before its
// end code.
void FinishStoredStroke(InkStoreState* s) {
  if (s->mode == EInkStoreMode::kStrokes) {
    if (s->stroke == nullptr) return;
    if (s->stroke->Count() > 0) {
      s->stroke->EndStroke();
      s->strokes.push_back(s->stroke);
    } else {
      // A stroke without points is dropped, such as the one opened after the last stroke's end
      // code.
      s->stroke->Dispose();
    }
    s->stroke = nullptr;
    return;
  }
  if (!s->havePath) return;
  if (!s->path.empty()) {
    // A lone point is doubled, so that a dot becomes a path with a line of no length.
    if (s->path.size() == 1) s->path.push_back(s->path.front());
    s->paths.push_back(std::move(s->path));
  }
  // The points may just have been moved out, which leaves the vector in an unspecified state;
  // clearing makes it empty for the next path.
  s->path.clear();
  s->havePath = false;
}

// Replaces the open stroke without disposing it, so a stroke in progress has to be finished first.
// False means that no stroke could be made.
bool BeginStoredStroke(InkStoreState* s) {
  if (s->mode == EInkStoreMode::kStrokes) {
    s->stroke = TStroke::Make(0);
    return s->stroke != nullptr;
  }
  s->path.clear();
  s->havePath = true;
  return true;
}

// A new path record of one path through the points, every point on the line.
paths** MakePathRecord(const std::vector<FPoint>& points) {
  const size_t n = points.size();
  // The record is two counts (one path, n points), one flag bit per point in whole 32-bit words,
  // then the points. For 33 points, (33 + 31) / 32 = 2 flag words, so the points start at byte 8 +
  // 4 * 2 = 16. The handle comes cleared, which leaves all the flags zero.
  const size_t flagWords = (n + 31) / 32;
  const size_t size = 8 + 4 * flagWords + sizeof(FPoint) * n;
  Handle h = NewHandleClear(static_cast<Size>(size));
  if (h == nullptr) return nullptr;
  char* p = *h;
  const int32_t header[2] = {1, static_cast<int32_t>(n)};
  std::memcpy(p, header, sizeof header);
  std::memcpy(p + 8 + 4 * flagWords, points.data(), sizeof(FPoint) * n);
  return reinterpret_cast<paths**>(h);
}

// Ownership of the strokes passes to the new list, and the vector is emptied so that it no longer
// refers to them. With no strokes the list holds just its terminator and is not null.
TStroke** StrokeListOf(std::vector<TStroke*>& strokes) {
  auto** list = new TStroke*[strokes.size() + 1];
  for (size_t i = 0; i < strokes.size(); ++i)
    list[i] = strokes[i];
  list[strokes.size()] = nullptr;
  strokes.clear();
  return list;
}

// The data itself selects the codec. When there is no data or no codec for it, the procedure is
// never called and the state keeps its starting values, which the callers turn into an empty list
// or no drawing.
void DecodeInto(const uint8_t* data, long length, long mode, InkPointProc proc, void* context) {
  if (data == nullptr || length <= 0) return;
  TInkCodec* codec = InkCodecFor(data);
  if (codec == nullptr) return;
  codec->Decode(data, length, mode, proc, context);
}

// ----- Draw sink -----

struct InkDrawState {
  const InkDrawParms* parms = nullptr;
  bool newStroke = true;
  bool done = false;
  // True once part of the current stroke has been drawn; `last` is then where the next line
  // starts.
  bool haveLast = false;
  Point last{0, 0};
  Point pending[kDrawBufferPoints];
  long count = 0;
};

void DrawInkLine(const InkDrawState* s, Point from, Point to) {
  const long pen = s->parms->penSize;
  // Live ink goes straight into the port's bits with a square pen, bypassing the port's pen.
  // Without a current port it draws nothing.
  if (s->parms->liveInk) {
    GrafPort* port = GetCurrentPort();
    if (port == nullptr) return;
    Rect touched;
    InkerLine(from, to, &touched, Point{static_cast<int16_t>(pen), static_cast<int16_t>(pen)},
              &port->portBits);
    return;
  }
  PenSize(pen, pen);
  MoveTo(from.h, from.v);
  LineTo(to.h, to.v);
}

// Draws the waiting points as connected lines and remembers the last one, so that the next batch
// joins on. A stroke of 45 distinct points is drawn in batches of 19, 20 and 5 lines.
void DrawBufferedPoints(InkDrawState* s) {
  if (s->count == 0) return;
  Point from = s->pending[0];
  long first = 0;
  // After an earlier batch the first line runs from `last` to the first waiting point. In a new
  // stroke the first point is only a start, unless it is alone: then it is joined to itself, which
  // draws a dot.
  if (s->haveLast) {
    from = s->last;
  } else if (s->count > 1) {
    first = 1;
  }
  for (long i = first; i < s->count; ++i) {
    DrawInkLine(s, from, s->pending[i]);
    from = s->pending[i];
  }
  s->last = s->pending[s->count - 1];
  s->haveLast = true;
  s->count = 0;
}

void DrawDecoded(const uint8_t* data, long length, const InkDrawParms& parms) {
  InkDrawState state;
  state.parms = &parms;
  // Drawing changes the port's pen size and position, so the caller's pen is put back afterwards.
  PenState saved;
  GetPenState(&saved);
  DecodeInto(data, length, 3, QMCDrawPointProc, &state);
  SetPenState(&saved);
}

}  // namespace

Fixed InkToPixel(long inkUnits, Fixed tabletFactor) {
  if (inkUnits < 0) return 0;
  // A factor of exactly 8.0 needs only a shift: 20 units become 20.0 / 8 = 2.5 pixels.
  const Fixed v = static_cast<Fixed>(inkUnits << 16);
  return tabletFactor == kTabletEight ? v >> 3 : FixedDivide(v, tabletFactor);
}

long PixelToInk(Fixed pixels, Fixed tabletFactor) {
  // The product is held in 64 bits, so multiplying by 8 cannot overflow. Adding 0x8000 rounds: 1.1
  // pixels are about 8.8 units and give 9.
  const int64_t product = tabletFactor == kTabletEight
                              ? static_cast<int64_t>(pixels) << 3
                              : static_cast<int64_t>(FixedMultiply(pixels, tabletFactor));
  return static_cast<long>((product + 0x8000) >> 16);
}

// Gives the encoder one event per fetch: a point, the end of a stroke or the end of the ink. The
// position is kept in the source between calls, and a start code rewinds it, answering 0 when
// there are no strokes.
short QMCGetPointProc(short code, InkPoint* point, void* context) {
  auto* s = static_cast<InkStrokeSource*>(context);
  if (s == nullptr) return 0;
  if (code == kInkProcStart) {
    s->stroke = 0;
    s->sample = 0;
    return s->strokes != nullptr && s->strokes[0] != nullptr ? 1 : 0;
  }
  if (code != kInkProcFetch) return 0;
  TStroke* stroke = s->strokes != nullptr ? s->strokes[s->stroke] : nullptr;
  if (stroke == nullptr) return kInkProcEndInk;
  const long count = static_cast<long>(stroke->Count());
  // Repeated samples say nothing: skip them.
  while (s->sample > 0 && s->sample < count) {
    const SamplePt* previous = stroke->GetPoint(s->sample - 1);
    const SamplePt* current = stroke->GetPoint(s->sample);
    // The comparison uses the raw samples, before rounding to ink units, so two different samples
    // can still give equal points. Samples A, A, B yield A and B.
    if (SampleX(previous) != SampleX(current) || SampleY(previous) != SampleY(current)) break;
    ++s->sample;
  }
  // The last stroke ends with the end-of-ink code alone, not with an end of stroke before it. The
  // index then rests on the terminator, so further fetches repeat that code.
  if (s->sample >= count) {
    ++s->stroke;
    s->sample = 0;
    return s->strokes[s->stroke] != nullptr ? kInkProcEndStroke : kInkProcEndInk;
  }
  const SamplePt* sample = stroke->GetPoint(s->sample++);
  point->x = static_cast<int16_t>(PixelToInk(SampleX(sample), gTabScale.x));
  point->y = static_cast<int16_t>(PixelToInk(SampleY(sample), gTabScale.y));
  return kInkProcPoint;
}

short QMCStorePointProc(short code, InkPoint* point, void* context) {
  auto* s = static_cast<InkStoreState*>(context);
  if (s == nullptr) return 0;
  switch (code) {
    case kInkProcStart:
      return BeginStoredStroke(s) ? 1 : 0;
    case kInkProcEndStroke:
      FinishStoredStroke(s);
      // The next stroke is opened at once, since no separate code announces it.
      return BeginStoredStroke(s) ? 1 : 0;
    case kInkProcPoint: {
      const Fixed x = PlacePixel(point->x, gTabScale.x, s->scaleX, s->offsetX);
      const Fixed y = PlacePixel(point->y, gTabScale.y, s->scaleY, s->offsetY);
      if (s->mode == EInkStoreMode::kStrokes) {
        // A point that arrives with no stroke open is ignored.
        if (s->stroke == nullptr) return 1;
        TabPt tab{x, y, 0, 0};
        if (s->stroke->AddPoint(&tab) != 0) {
          s->error = true;
          return 0;
        }
        return 1;
      }
      if (s->havePath) s->path.push_back(FPoint{x, y});
      return 1;
    }
    case kInkProcEndInk:
      FinishStoredStroke(s);
      return 1;
    default:
      return 0;
  }
}

short QMCDrawPointProc(short code, InkPoint* point, void* context) {
  auto* s = static_cast<InkDrawState*>(context);
  if (code == kInkProcStart) {
    if (s == nullptr) return 0;
    s->newStroke = true;
    s->done = false;
    s->count = 0;
    s->haveLast = false;
    return 1;
  }
  if (s == nullptr || s->parms == nullptr) return 0;
  switch (code) {
    case kInkProcPoint: {
      // Points after the end of the ink are ignored until a new start code clears the flag.
      if (s->done) return 1;
      const InkDrawParms& p = *s->parms;
      // Point holds its vertical coordinate first, so y comes before x here.
      const Point pt{WholePixel(PlacePixel(point->y, gTabScale.y, p.scaleY, p.offsetY)),
                     WholePixel(PlacePixel(point->x, gTabScale.x, p.scaleX, p.offsetX))};
      if (s->newStroke) {
        s->newStroke = false;
        if (!p.liveInk) MoveTo(pt.h, pt.v);
        // Forgetting the last point keeps this stroke from being joined to the one before it.
        s->haveLast = false;
        s->pending[s->count++] = pt;
      } else {
        // Just after the buffer is emptied the previous point is in `last`, so repeats are caught
        // across batches too. The test is on whole pixels: with a factor of 8.0 and no scaling, 80
        // and 81 units are 10.0 and 10.125 pixels, and the second is skipped.
        const Point previous = s->count > 0 ? s->pending[s->count - 1] : s->last;
        const bool repeated = (s->count > 0 || s->haveLast) && previous.h == pt.h && previous.v == pt.v;
        if (!repeated) s->pending[s->count++] = pt;
      }
      if (s->count >= kDrawBufferPoints) DrawBufferedPoints(s);
      return 1;
    }
    case kInkProcEndStroke:
      s->newStroke = true;
      DrawBufferedPoints(s);
      return 1;
    case kInkProcEndInk:
      s->newStroke = true;
      // A second end code draws nothing.
      if (!s->done) DrawBufferedPoints(s);
      s->done = true;
      return 1;
    default:
      return 0;
  }
}

TStroke** InkExpandData(const uint8_t* data, long length, long mode, Fixed offsetX, Fixed offsetY,
                        Fixed scaleX, Fixed scaleY) {
  InkStoreState state;
  state.offsetX = offsetX;
  state.offsetY = offsetY;
  state.scaleX = scaleX;
  state.scaleY = scaleY;
  DecodeInto(data, length, mode == 1 ? 1 : 3, QMCStorePointProc, &state);
  FinishStoredStroke(&state);
  return StrokeListOf(state.strokes);
}

TStroke** InkExpand(const RefVar& ink, long mode, long h, long v) {
  if (!IsBinary(ink)) return nullptr;
  std::vector<uint8_t> data = CopyInkData(ink);
  // Whole pixels are shifted up to 16.16 to match the offsets the decoder's points receive.
  return InkExpandData(data.data(), static_cast<long>(data.size()), mode, static_cast<Fixed>(h << 16),
                       static_cast<Fixed>(v << 16), kFixedOne, kFixedOne);
}

TStroke** GetPolyAsTStrokes(const RefVar& poly, long mode) {
  RefVar inkName(Intern("ink"));
  RefVar ink(GetProtoVariable(poly, inkName, nullptr));
  if (ISNIL(ink.Get())) return nullptr;
  RefVar boundsName(Intern("viewBounds"));
  RefVar boundsFrame(GetProtoVariable(poly, boundsName, nullptr));
  // A form without a viewBounds frame has its ink expanded at the origin.
  Rect bounds{0, 0, 0, 0};
  if (IsFrame(boundsFrame)) FromObject(boundsFrame, bounds);
  return InkExpand(ink, mode, bounds.left, bounds.top);
}

paths*** InkMakePathsScaled(const uint8_t* data, long length, Fixed offsetX, Fixed offsetY, Fixed scaleX,
                            Fixed scaleY) {
  InkStoreState state;
  state.mode = EInkStoreMode::kPaths;
  state.offsetX = offsetX;
  state.offsetY = offsetY;
  state.scaleX = scaleX;
  state.scaleY = scaleY;
  DecodeInto(data, length, 3, QMCStorePointProc, &state);
  FinishStoredStroke(&state);
  auto** list = new paths**[state.paths.size() + 1];
  size_t n = 0;
  for (const std::vector<FPoint>& points : state.paths) {
    paths** record = MakePathRecord(points);
    // Only records that were made take a place in the list, because a null in the middle would end
    // it early and leave the later handles unreachable.
    if (record != nullptr) list[n++] = record;
  }
  list[n] = nullptr;
  return list;
}

paths*** CSMakePathsGroup(const uint8_t* data, long length, Fixed offsetX, Fixed offsetY) {
  return InkMakePathsScaled(data, length, offsetX, offsetY, kFixedOne, kFixedOne);
}

paths*** CSMakePathsGroupInRect(const uint8_t* data, long length, Fixed width, Fixed height,
                                const FRect* frect) {
  // The scale is the rectangle's size over the ink's: a width of 100 placed in a rectangle from 50
  // to 250 gives 200 / 100 = 2.0, and the rectangle's top-left is the offset.
  return InkMakePathsScaled(data, length, frect->left, frect->top,
                            FixedDivide(frect->right - frect->left, width),
                            FixedDivide(frect->bottom - frect->top, height));
}

// Unlike InkExpand, this answers a non-binary with an empty list instead of null; both kinds of
// result can go to DisposeInkPaths.
paths*** InkMakePaths(const RefVar& ink, long h, long v) {
  if (!IsBinary(ink)) {
    auto** empty = new paths**[1];
    empty[0] = nullptr;
    return empty;
  }
  std::vector<uint8_t> data = CopyInkData(ink);
  return CSMakePathsGroup(data.data(), static_cast<long>(data.size()), static_cast<Fixed>(h << 16),
                          static_cast<Fixed>(v << 16));
}

void DisposeInkPaths(paths*** list) {
  if (list == nullptr) return;
  for (long i = 0; list[i] != nullptr; ++i)
    DisposePaths(list[i]);
  delete[] list;
}

void InkDrawScaled(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY, Fixed scaleX,
                   Fixed scaleY, bool liveInk) {
  const InkDrawParms parms{penSize, offsetX, offsetY, scaleX, scaleY, liveInk};
  DrawDecoded(data, length, parms);
}

void CSDraw(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY, bool liveInk) {
  InkDrawScaled(data, length, penSize, offsetX, offsetY, kFixedOne, kFixedOne, liveInk);
}

void GenericCSDraw(const uint8_t* data, long length, long penSize, Fixed offsetX, Fixed offsetY,
                   bool liveInk) {
  CSDraw(data, length, penSize, offsetX, offsetY, liveInk);
}

void InkDraw(const RefVar& ink, long penSize, long h, long v, bool liveInk) {
  std::vector<uint8_t> data = CopyInkData(ink);
  CSDraw(data.data(), static_cast<long>(data.size()), penSize, static_cast<Fixed>(h << 16),
         static_cast<Fixed>(v << 16), liveInk);
}

namespace {

// to - from in 64 bits, held within the Fixed range: a destination may span the whole coordinate range.
Fixed FixedSpan(Fixed from, Fixed to) {
  const int64_t span = static_cast<int64_t>(to) - from;
  // A span from -30000.0 to 30000.0 is 60000.0, too large for 16.16. Cutting it to the largest
  // Fixed keeps its sign, where a plain cast would turn it negative.
  return static_cast<Fixed>(std::clamp<int64_t>(span, INT32_MIN, INT32_MAX));
}

}  // namespace

void InkDrawInFRect(const uint8_t* data, long length, long penSize, Fixed width, Fixed height,
                    const FRect* destFRect, bool liveInk) {
  // Both extents are divisors below, so ink without width or height is not drawn.
  if (width == 0 || height == 0) return;
  InkDrawScaled(data, length, penSize, destFRect->left, destFRect->top,
                FixedDivide(FixedSpan(destFRect->left, destFRect->right), width),
                FixedDivide(FixedSpan(destFRect->top, destFRect->bottom), height), liveInk);
}

void InkDrawInRect(const RefVar& ink, long penSize, const Rect* sourceRect, const Rect* destRect,
                   bool liveInk) {
  // Only the source rectangle's size matters, not its position. The pen size is passed on
  // unscaled, so lines keep their thickness when the ink is shrunk or enlarged.
  const long width = sourceRect->right - sourceRect->left;
  const long height = sourceRect->bottom - sourceRect->top;
  if (width == 0 || height == 0) return;
  std::vector<uint8_t> data = CopyInkData(ink);
  const FRect dest{static_cast<Fixed>(destRect->left << 16), static_cast<Fixed>(destRect->top << 16),
                   static_cast<Fixed>(destRect->right << 16), static_cast<Fixed>(destRect->bottom << 16)};
  InkDrawInFRect(data.data(), static_cast<long>(data.size()), penSize, static_cast<Fixed>(width << 16),
                 static_cast<Fixed>(height << 16), &dest, liveInk);
}

// Callers can ask this before choosing live ink, because InkerLine is given the port's bits and
// not its visible region or picture.
bool InkMayDrawLive(const Rect* rect) {
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || port->visRgn == nullptr || *port->visRgn == nullptr) return false;
  const Region* rgn = *port->visRgn;
  // A region of exactly this size has no data beyond its bounding box, so the box is the whole
  // region.
  if (rgn->rgnSize != kRectRgnSize || port->picSave != nullptr) return false;
  const Rect& box = rgn->rgnBBox;
  // Shared edges count as enclosed.
  return box.left <= rect->left && box.top <= rect->top && box.right >= rect->right &&
         box.bottom >= rect->bottom;
}
