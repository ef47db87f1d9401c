// The print network's input patterns: the eight patternizer kinds, their reference counts, the image
// splat, the scalar patterns and the pen-up and direction walk along the trajectory. All geometry is
// 16.16 through FixedMultiply and FixedDivide, so patterns computed here and by the corpus tool that
// trains the network are the same bytes.
#include "recognition/shapes-print/PrintNetPatterns.h"

#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintNet.h"
#include "recognition/shapes-print/PrintRasterizers.h"
#include "recognition/shapes-print/PrintStrokes.h"

namespace {

constexpr Fixed kPatOne = kFixedOne;
constexpr Fixed kPatHeightScale = 0xCCCC;  // 0.8
constexpr Fixed kPatBaseScale = 0xB333;    // 0.7
constexpr Fixed kPatByteScale = 0xFF00;
constexpr Fixed kPatAspectLimit = 0x18000;  // 1.5
constexpr Fixed kPatIndexRound = 0xFD70;    // 0.99
constexpr int kPatHalfTurn = 32768;
constexpr int kPatQuarterTurn = 16384;
constexpr Fixed kPatRadianScale = 10430;  // 65,536 / 2 pi

// Every scale and ratio here that must not exceed a limit is capped through this.
Fixed PatMin(Fixed a, Fixed b) {
  return a < b ? a : b;
}

// Keeps a scalar pattern's value in 0..1 (0x10000), so that ScalarSetInput can turn it into a byte
// of at most 255 or an index of at most n.
Fixed PatClamp(Fixed v) {
  return v < 0 ? 0 : (v > kPatOne ? kPatOne : v);
}

// A difference of two 16.16 values, saturated instead of wrapped.
Fixed PatSub(Fixed a, Fixed b) {
  int64_t d = static_cast<int64_t>(a) - b;
  return d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<Fixed>(d));
}

Fixed PatAdd(Fixed a, Fixed b) {
  int64_t d = static_cast<int64_t>(a) + b;
  return d > INT32_MAX ? INT32_MAX : (d < INT32_MIN ? INT32_MIN : static_cast<Fixed>(d));
}

// Gives 0 when the net carries no parameters or index lies past the end, so a small network
// without them reads every flag as off. Only the upper end is checked: index must not be negative.
int64_t PatParam(const BPNet* net, long index) {
  return net->params != nullptr && index < net->num_params ? net->params[index] : 0;
}

// Only the low 8 bits survive: a parameter stored as 16.16 1.0 (0x10000) would read as 0. Levels
// and flags fetched this way therefore have to be plain integers.
uint8_t PatLowByte(const BPNet* net, long index) {
  return static_cast<uint8_t>(PatParam(net, index) & 0xFF);
}

// A list can hold null strokes or strokes without points, so its count alone does not tell whether
// there is anything to measure. One usable stroke is enough.
bool PatHasPoints(const TesStrokeList* list) {
  for (long i = 0; i < list->count; ++i)
    if (list->strokes[i] != nullptr && list->strokes[i]->count > 0 && list->strokes[i]->points != nullptr)
      return true;
  return false;
}

// Bounds and size of a list; a list without points has an empty box at 0.
void PatBounds(TesStrokeList* list, FRect* r, FPoint* size) {
  if (!PatHasPoints(list)) {
    *r = FRect{0, 0, 0, 0};
  } else {
    SLFindBounds(list, r);
  }
  size->x = PatSub(r->right, r->left);
  size->y = PatSub(r->bottom, r->top);
}

// The patternizers keep this pointer from their init on, so the activation block has to exist
// before they are created and must not move while they are in use. With no block the result is
// null, and the set_input methods then write nothing.
uint8_t* PatInput(BPNet* net, unsigned long grid) {
  if (net->act == nullptr) return nullptr;
  return net->act + net->group_table[grid].first;
}

// Buffer levels: copied when they span 0..255, else mapped onto low..high.
void PatCopyLevels(const uint8_t* buffer, long n, uint8_t* input, uint8_t low, uint8_t high) {
  if (input == nullptr) return;
  // The copy is more than a shortcut: for levels 0..255 the mapping below would turn a full 255
  // into 254.
  if (low == 0 && high == 255) {
    std::memcpy(input, buffer, static_cast<size_t>(n));
    return;
  }
  // buffer[i] * 257 stretches 0..255 to 0..65535, just under 1.0. With levels 16 and 240, byte 0
  // gives 16 and byte 255 gives 16 + (57343 >> 8) = 239.
  for (long i = 0; i < n; ++i)
    input[i] = static_cast<uint8_t>(low + (FixedMultiply(buffer[i] * 257, (high - low) * 256) >> 8));
}

// The record is zeroed, so pointers not yet filled in are null. It does not count a reference on
// the patternizer; NetPatternCreate or MultiCreate does that once the whole pattern exists.
NetPattern* PatNewPattern(NetPatternizer* patternizer, long size) {
  auto* pattern = static_cast<NetPattern*>(TesAllocate(size));
  std::memset(pattern, 0, static_cast<size_t>(size));
  NetPatternInit_(pattern, patternizer);
  return pattern;
}

// These two fill table slots of kinds with nothing to do there, so callers can call through the
// table without testing for null.
void PatNoGraphics(NetPatternizer*) {}
void PatNothingHeld(NetPatternizer*) {}

// ---- image ----

void ImageInit(NetPatternizer* p, BPNet* net, unsigned long grid, long mode) {
  auto* image = static_cast<NetPatternizerImage*>(p);
  const BPNetGroup& group = net->group_table[grid];
  image->width = group.cols;
  image->height = group.rows;
  image->mode = mode;
  image->low = PatLowByte(net, kBPParamLowLevel);
  image->high = PatLowByte(net, kBPParamHighLevel);
  image->param31 = static_cast<int32_t>(PatParam(net, kBPParamImageUnused));
  image->input = PatInput(net, grid);
  image->raster = RenderAACreate(image->width, image->height, 2);
  // NetPatternizerCreateForGrid still holds its reference at this point, so the throw releases the
  // record through ImageDestroyPatternizer, which accepts the null raster.
  if (image->raster == nullptr) Throw(exOutOfStack, const_cast<char*>(""), nullptr);
  // ImageStrokes points raster->gray at a pattern's buffer while drawing. The raster's own buffer
  // is remembered here so that it can be put back.
  image->raster_own_buf = image->raster->gray;
}

NetPattern* BufferCreate(NetPatternizer* p, long width, long height) {
  auto* pattern = static_cast<NetPatternBuffer*>(PatNewPattern(p, sizeof(NetPatternBuffer)));
  // Frees the record if allocating the buffer throws. The buffer is not cleared here, so
  // strokes_to_pattern has to run before set_input reads it.
  TesOwnedBlock guard(pattern);
  pattern->buffer = static_cast<uint8_t*>(TesAllocate(width * height));
  guard.Release();
  return pattern;
}

NetPattern* ImageCreate(NetPatternizer* p) {
  auto* image = static_cast<NetPatternizerImage*>(p);
  return BufferCreate(p, image->width, image->height);
}

void ImageStrokes(BPNet* net, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics* m) {
  if (pattern == nullptr) return;
  auto* image = static_cast<NetPatternizerImage*>(pattern->patternizer);
  auto* buffer = static_cast<NetPatternBuffer*>(pattern);
  RenderAA* raster = image->raster;
  // All patterns of one patternizer share its raster. Drawing into the pattern's own buffer saves
  // a copy, but two patterns of the same patternizer cannot be drawn at the same time.
  raster->gray = buffer->buffer;
  RenderClear(raster->bitmap);
  FRect r;
  FPoint size;
  PatBounds(list, &r, &size);
  bool alt = PatLowByte(net, kBPParamAltMetrics) != 0;
  Fixed rw = alt ? m->alt_ref_w : m->ref_w;
  Fixed rh = alt ? m->alt_ref_h : m->ref_h;
  Fixed sx = 0;
  Fixed sy = 0;
  if (image->mode == 1) {
    Fixed cap = static_cast<Fixed>(PatParam(net, kBPParamImageScaleCap));
    Fixed ref = static_cast<Fixed>(PatParam(net, kBPParamImageScaleRef));
    // The ink is fitted to width - 1 and height - 1, the distance between the first and last cell,
    // while the centring below uses the full width and height.
    Fixed wLast = (static_cast<Fixed>(image->width) << 16) - kPatOne;
    Fixed hLast = (static_cast<Fixed>(image->height) << 16) - kPatOne;
    // The scale cap is lowered when the ink at full cap would be wider than the grid. Comparing
    // the product first also avoids a division by 0: a vertical line has size.x = 0, the product
    // is 0 and cap stands.
    Fixed capx = wLast < FixedMultiply(cap, size.x) ? FixedDivide(wLast, size.x) : cap;
    Fixed capy = hLast < FixedMultiply(cap, size.y) ? FixedDivide(hLast, size.y) : cap;
    Fixed sx0 = PatMin(FixedDivide(FixedMultiply(ref, wLast), rw), capx);
    Fixed sy0 = PatMin(FixedDivide(FixedMultiply(ref, hLast), rh), capy);
    // Neither scale may exceed three times the other. From sx0 = 1 and sy0 = 5 come sy = 3 and sx
    // = 1; from sx0 = 9 and sy0 = 1 come sy = 1 and sx = 3. sy must be settled first because sx is
    // limited by its final value.
    sy = PatMin(FixedMultiply(3 * kPatOne, sx0), sy0);
    sx = PatMin(FixedMultiply(3 * kPatOne, sy), sx0);
  }
  Fixed width = static_cast<Fixed>(image->width) << 16;
  Fixed height = static_cast<Fixed>(image->height) << 16;
  // Half the free space minus the scaled left edge centres the ink. With width 20, size.x 100,
  // left 40 and sx 0.15, ox = (20 - 15) / 2 - 6 = -3.5, so the ink runs from 2.5 to 17.5.
  Fixed ox = PatSub(FixedMultiply(PatSub(width, FixedMultiply(size.x, sx)), kPatOne / 2), FixedMultiply(r.left, sx));
  Fixed oy = PatSub(FixedMultiply(PatSub(height, FixedMultiply(size.y, sy)), kPatOne / 2), FixedMultiply(r.top, sy));
  SLDrawAAAt(list, raster, ox, oy, sx, sy);
  // The flush has to come before gray is switched back, while the raster still points at the
  // pattern's buffer.
  RenderAAFlush(raster);
  raster->gray = image->raster_own_buf;
}

// Serves both kinds that hold a byte buffer and tells them apart by the address of the type table.
// Whatever is not the image kind is read as a stroke patternizer, so a further buffer kind needs
// its own branch.
void BufferSetInput(NetPattern* pattern) {
  auto* buffer = static_cast<NetPatternBuffer*>(pattern);
  if (pattern->patternizer->type == &NetPatternImageT) {
    auto* image = static_cast<NetPatternizerImage*>(pattern->patternizer);
    PatCopyLevels(buffer->buffer, image->width * image->height, image->input, image->low, image->high);
  } else {
    auto* stroke = static_cast<NetPatternizerStroke*>(pattern->patternizer);
    PatCopyLevels(buffer->buffer, stroke->width * stroke->height, stroke->input, stroke->low, stroke->high);
  }
}

void BufferDestroy(NetPattern* pattern) {
  TesFree(static_cast<NetPatternBuffer*>(pattern)->buffer);
  TesFree(pattern);
}

void ImageDestroyPatternizer(NetPatternizer* p) {
  auto* image = static_cast<NetPatternizerImage*>(p);
  if (image->raster != nullptr) {
    // A draw left by an exception would still have a pattern's buffer in gray. That buffer belongs
    // to the pattern, so the raster gets its own back before it is destroyed.
    image->raster->gray = image->raster_own_buf;
    RenderAADestroy(image->raster);
    image->raster = nullptr;
  }
}

// ---- scalar kinds ----

void ScalarInit(NetPatternizer* p, BPNet* net, unsigned long grid, long) {
  auto* scalar = static_cast<NetPatternizerScalar*>(p);
  // A scalar grid is taken as a single row: only cols counts, and it selects between one graded
  // node and one-of-n coding in ScalarSetInput.
  scalar->count = net->group_table[grid].cols;
  scalar->input = PatInput(net, grid);
  scalar->low = PatLowByte(net, kBPParamLowLevel);
  scalar->high = PatLowByte(net, kBPParamHighLevel);
}

NetPattern* ScalarCreate(NetPatternizer* p) {
  auto* pattern = static_cast<NetPatternScalar*>(PatNewPattern(p, sizeof(NetPatternScalar)));
  pattern->value = kPatOne;
  return pattern;
}

void ScalarSetInput(NetPattern* pattern) {
  auto* scalar = static_cast<NetPatternizerScalar*>(pattern->patternizer);
  Fixed value = static_cast<NetPatternScalar*>(pattern)->value;
  if (scalar->input == nullptr) return;
  // A single node carries the value itself, and the low and high levels do not apply: 1.0 gives
  // 255 and 0.5 gives 0x7F80 >> 8 = 127.
  if (scalar->count == 1) {
    scalar->input[0] = static_cast<uint8_t>(FixedMultiply(value, kPatByteScale) >> 8);
    return;
  }
  long n = scalar->count;
  // Several nodes code the value as a position. The extra 0.99 makes up for quotients that were
  // rounded down: 1/3 is 0x5555, which times 3 falls just short of 1, but times 3.99 gives index
  // 1. A value of 1.0 gives index n, which is outside the grid and leaves every node at the low
  // level.
  long index = FixedMultiply(value, static_cast<Fixed>(n * 65536 + kPatIndexRound)) >> 16;
  NetPatternSetNth(scalar->input, n, index, scalar->high, scalar->low);
}

void ScalarDestroy(NetPattern* pattern) {
  TesFree(pattern);
}

void AspectStrokes(BPNet*, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics*) {
  if (pattern == nullptr) return;
  FRect r;
  FPoint size;
  PatBounds(list, &r, &size);
  // Adding 1 to both sides keeps the divisor above 0 and makes a dot count as square. Width 29 and
  // height 9 give 30 / 10 = 3, cut to 1.5 and stored as 1.0; a square gives 1 / 1.5, about 0.67.
  Fixed ratio = PatMin(FixedDivide(PatAdd(size.x, kPatOne), PatAdd(size.y, kPatOne)), kPatAspectLimit);
  static_cast<NetPatternScalar*>(pattern)->value = FixedDivide(ratio, kPatAspectLimit);
}

void HeightStrokes(BPNet* net, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics* m) {
  if (pattern == nullptr) return;
  FRect r;
  FPoint size;
  PatBounds(list, &r, &size);
  Fixed ref = PatLowByte(net, kBPParamAltMetrics) != 0 ? m->alt_ref_h : m->ref_h;
  Fixed h = PatAdd(size.y, kPatOne);
  // Ink as high as the reference gives 0.8 in the first form and 0.5 in the second. They reach the
  // clamp at 1.25 and 2 times the reference.
  Fixed value = PatLowByte(net, kBPParamYDown) != 0 ? FixedMultiply(FixedDivide(h, ref), kPatHeightScale)
                                                     : FixedDivide(h, PatAdd(ref, ref));
  static_cast<NetPatternScalar*>(pattern)->value = PatClamp(value);
}

void CapHeightStrokes(BPNet*, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics* m) {
  if (pattern == nullptr) return;
  FRect r;
  FPoint size;
  PatBounds(list, &r, &size);
  // Unlike HeightStrokes, this uses one reference whatever the metrics flag says and applies no
  // extra scale, so the value reaches 1.0 at the reference height.
  static_cast<NetPatternScalar*>(pattern)->value = PatClamp(FixedDivide(PatAdd(size.y, kPatOne), m->cap_ref_h));
}

void BaseStrokes(BPNet* net, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics* m) {
  if (pattern == nullptr) return;
  FRect r;
  FPoint size;
  PatBounds(list, &r, &size);
  bool alt = PatLowByte(net, kBPParamAltMetrics) != 0;
  Fixed base = alt ? m->alt_base_y : m->base_y;
  Fixed ref = alt ? m->alt_ref_h : m->ref_h;
  // The distance keeps its sign, and the flag chooses the sign for the axis in use. A bottom edge
  // exactly on the base gives (0 + 0.5) x 0.7 = 0.35. The value clamps to 0 from half a reference
  // height on the negative side and to 1 from about 0.93 on the positive side.
  Fixed d = PatLowByte(net, kBPParamYDown) != 0 ? PatSub(base, r.bottom) : PatSub(r.bottom, base);
  Fixed value = FixedMultiply(PatAdd(FixedDivide(d, ref), kPatOne / 2), kPatBaseScale);
  static_cast<NetPatternScalar*>(pattern)->value = PatClamp(value);
}

void CountStrokes(BPNet*, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics*) {
  if (pattern == nullptr) return;
  long n = static_cast<NetPatternizerScalar*>(pattern->patternizer)->count;
  // Strokes beyond the grid's n nodes count as n. Null and empty strokes are included, since
  // list->count is taken as it is. For n = 4 and two strokes the value is 0.5, and ScalarSetInput
  // makes that index 2.
  long k = list->count < n ? list->count : n;
  static_cast<NetPatternScalar*>(pattern)->value =
      n > 0 ? FixedDivide(static_cast<Fixed>(k << 16), static_cast<Fixed>(n << 16)) : 0;
}

// ---- stroke pen-up and direction ----

void StrokeInit(NetPatternizer* p, BPNet* net, unsigned long grid, long) {
  auto* stroke = static_cast<NetPatternizerStroke*>(p);
  stroke->width = net->group_table[grid].cols;
  stroke->height = net->group_table[grid].rows;
  stroke->input = PatInput(net, grid);
  stroke->low = PatLowByte(net, kBPParamLowLevel);
  stroke->high = PatLowByte(net, kBPParamHighLevel);
}

NetPattern* StrokeCreatePattern(NetPatternizer* p) {
  auto* stroke = static_cast<NetPatternizerStroke*>(p);
  return BufferCreate(p, stroke->width, stroke->height);
}

// One point of the whole trajectory, with all strokes joined end to end. ink is false for the
// first point of a stroke, because the move that leads to it was made with the pen up.
struct PatTracePoint {
  Fixed x;
  Fixed y;
  bool ink;
  Fixed d;  // length of the move from the previous point
};

// Writes column c: the direction from q to p in two neighbouring rows of 1..R-1 and the pen-up
// amount in row 0.
void StrokeColumn(uint8_t* buffer, long columns, long rows, long c, FPoint q, FPoint p, Fixed ink, Fixed step) {
  // A column whose point did not move has both differences 0 and gets direction 0.
  int theta = ApproxFixATan2Cycles(PatSub(p.x, q.x), PatSub(p.y, q.y));
  for (long row = 0; row < rows; ++row)
    buffer[row * columns + c] = 0;
  if (rows > 1) {
    long bins = rows - 1;
    // The angle is shifted to 0..65535 and spread over the direction rows, giving a row number
    // above bit 16 and the share of the next row in bits 8-15. With 9 rows, theta = 4096 gives 8 x
    // 36864 = 4.5 x 65536: row 5 gets 127 and row 6 gets 128.
    long product = bins * (static_cast<long>(theta) + kPatHalfTurn);
    long r1 = ((product >> 16) % bins) + 1;
    // The row after the last direction row is row 1, since directions are circular. Row 0 is left
    // out because it holds the pen-up amount.
    long r2 = (r1 % bins) + 1;
    long f8 = (product >> 8) & 0xFF;
    buffer[r1 * columns + c] = static_cast<uint8_t>(255 - f8);
    buffer[r2 * columns + c] = static_cast<uint8_t>(f8);
  }
  // The share of the step drawn in ink: none gives 255, half gives 127 and a full step gives 0. A
  // list with no length arrives with 0 / 0, so its all-ink result depends on that quotient being
  // at least 1.
  Fixed v = FixedDivide(ink, step);
  buffer[c] = v >= kPatOne ? 0 : static_cast<uint8_t>(255 - ((v >> 8) & 0xFF));
}

// Linear interpolation from a (f = 0) to b (f = 1). The differences saturate, so distant points
// cannot wrap to the other side.
FPoint StrokeBetween(const PatTracePoint& a, const PatTracePoint& b, Fixed f) {
  return FPoint{PatAdd(a.x, FixedMultiply(f, PatSub(b.x, a.x))), PatAdd(a.y, FixedMultiply(f, PatSub(b.y, a.y)))};
}

void StrokePUDStrokes(BPNet*, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics*) {
  if (pattern == nullptr) return;
  auto* stroke = static_cast<NetPatternizerStroke*>(pattern->patternizer);
  uint8_t* buffer = static_cast<NetPatternBuffer*>(pattern)->buffer;
  const long columns = stroke->width;
  const long rows = stroke->height;
  std::vector<PatTracePoint> pts;
  for (long s = 0; s < list->count; ++s) {
    const TesStroke* st = list->strokes[s];
    if (st == nullptr || st->points == nullptr) continue;
    for (long i = 0; i < st->count; ++i) {
      PatTracePoint t{st->points[i].x, st->points[i].y, i != 0, 0};
      if (!pts.empty()) {
        Fixed dx = PatSub(t.x, pts.back().x);
        Fixed dy = PatSub(t.y, pts.back().y);
        // The squares are added as unsigned numbers, since two large ones can exceed INT32_MAX; a
        // sum that wraps is replaced by the largest value.
        uint32_t squares = static_cast<uint32_t>(FixedMultiply(dx, dx)) + static_cast<uint32_t>(FixedMultiply(dy, dy));
        if (squares < static_cast<uint32_t>(FixedMultiply(dx, dx))) squares = UINT32_MAX;
        // The root is taken in 2.30, which leaves a 16.16 input's result 2^7 too large; the shift
        // corrects that and the 64 rounds. A move of 3 by 4 has squares 25.0, a raw root of 5 x
        // 2^23 and d = 5.0.
        t.d = static_cast<Fixed>((static_cast<int64_t>(FractSquareRoot(squares)) + 64) >> 7);
      }
      pts.push_back(t);
    }
  }
  if (pts.empty()) {
    // A list without points: every column at the origin with direction 0 and all ink, as a single
    // point gives.
    FPoint origin{0, 0};
    for (long c = 0; c < columns; ++c)
      StrokeColumn(buffer, columns, rows, c, origin, origin, 0, 0);
    return;
  }
  const long n = static_cast<long>(pts.size());
  int64_t total = 0;
  for (const PatTracePoint& t : pts)
    total += t.d;
  Fixed length = total > INT32_MAX ? INT32_MAX : static_cast<Fixed>(total);
  // Pen-up moves count in the length too, so the columns are evenly spaced along the whole
  // trajectory and a gap between strokes takes up columns of its own.
  Fixed step = FixedDivide(length, static_cast<Fixed>(columns << 16));
  FPoint p{pts[0].x, pts[0].y};
  // State of the walk: pts[i] starts the current segment, t is the distance from it to the next
  // sample, and carry is the ink of this segment already credited to earlier columns.
  long i = 0;
  Fixed t = step;
  Fixed carry = 0;
  for (long c = 0; c < columns; ++c) {
    FPoint q = p;
    Fixed ink = 0;
    Fixed r = 0;
    bool toEnd = false;
    // The sample lies inside the current segment. With ink points at 0, 3 and 10 on a line and 5
    // columns, step is 2: column 0 stops at 2 with ink 2 and carry 2, and t becomes 4.
    if (i < n - 1 && t < pts[i + 1].d) {
      Fixed f = FixedDivide(t, pts[i + 1].d);
      p = StrokeBetween(pts[i], pts[i + 1], f);
      if (pts[i + 1].ink) {
        Fixed along = FixedMultiply(f, pts[i + 1].d);
        ink = PatSub(along, carry);
        carry = along;
      }
      t = PatAdd(t, step);
    } else if (i < n - 1) {
      // The sample lies past this segment: take its uncredited ink, then look for the segment
      // where the remaining distance r ends. In the example, column 1 has t = 4, takes 3 - 2 = 1,
      // keeps r = 1 and adds 1 from the next segment, so its ink is 2 again.
      ink = pts[i + 1].ink ? PatSub(pts[i + 1].d, carry) : 0;
      r = PatSub(t, pts[i + 1].d);
      toEnd = true;
      for (long j = i + 2; j < n; ++j) {
        if (r < pts[j].d) {
          Fixed f = pts[j].d == 0 ? kPatOne : FixedDivide(r, pts[j].d);
          p = StrokeBetween(pts[j - 1], pts[j], f);
          if (pts[j].ink) {
            Fixed along = FixedMultiply(f, pts[j].d);
            ink = PatAdd(ink, along);
            carry = along;
          } else {
            carry = 0;
          }
          i = j - 1;
          // t is measured from the new start point, so the distance already covered in this
          // segment is added to the step: 1 + 2 = 3 in the example.
          t = PatAdd(r, step);
          toEnd = false;
          break;
        }
        if (pts[j].ink) ink = PatAdd(ink, pts[j].d);
        r = PatSub(r, pts[j].d);
      }
      if (toEnd) {
        carry = 0;
        t = r;
      }
    } else {
      toEnd = true;
    }
    // A sample exactly at the end is not strictly inside any segment, so the last column normally
    // gets here: length 10 in 5 columns reaches t = 10, which is not below 10. Setting i to n - 1
    // keeps later columns on the last point.
    if (toEnd) {
      p = FPoint{pts[n - 1].x, pts[n - 1].y};
      i = n - 1;
      if (pts[n - 1].ink) {
        ink = PatAdd(PatSub(ink, carry), pts[n - 1].d);
        carry = pts[n - 1].d;
      }
      t = PatAdd(t, step);
    }
    StrokeColumn(buffer, columns, rows, c, q, p, ink, step);
  }
}

// ---- multi ----

void MultiInit(NetPatternizer* p, BPNet* net, unsigned long, long) {
  auto* multi = static_cast<NetPatternizerMulti*>(p);
  long count = net->num_input_grids > 0 ? net->num_input_grids : 0;
  multi->count = 0;
  multi->grids = nullptr;
  if (count == 0) return;
  multi->grids = static_cast<NetPatternizer**>(TesAllocate(count * static_cast<long>(sizeof(NetPatternizer*))));
  std::memset(multi->grids, 0, sizeof(NetPatternizer*) * static_cast<size_t>(count));
  for (long g = 0; g < count; ++g) {
    multi->grids[g] = NetPatternizerCreateForGrid(net, static_cast<unsigned long>(g));
    // count grows only after a grid's patternizer exists, so if a later one throws,
    // MultiDestroyPatternizer releases just those already made. Grids without an input type stay
    // null and are skipped elsewhere.
    multi->count = g + 1;
  }
}

void MultiDestroyPattern(NetPattern* pattern);

NetPattern* MultiCreate(NetPatternizer* p) {
  auto* multi = static_cast<NetPatternizerMulti*>(p);
  auto* pattern = static_cast<NetPatternMulti*>(PatNewPattern(p, sizeof(NetPatternMulti)));
  // The record is released with whatever patterns were made if one of them throws.
  struct Holder {
    NetPatternMulti* pattern;
    ~Holder() {
      if (pattern != nullptr) MultiDestroyPattern(pattern);
    }
  } holder{pattern};
  if (multi->count > 0) {
    pattern->patterns = static_cast<NetPattern**>(TesAllocate(multi->count * static_cast<long>(sizeof(NetPattern*))));
    std::memset(pattern->patterns, 0, sizeof(NetPattern*) * static_cast<size_t>(multi->count));
  }
  for (long g = 0; g < multi->count; ++g) {
    NetPatternizer* grid = multi->grids[g];
    if (grid == nullptr) continue;
    pattern->patterns[g] = grid->type->create_pattern(grid);
    // The reference is taken only after the pattern was created, as in NetPatternCreate, and
    // NetPatternDestroy gives it back. A throw in create_pattern therefore leaves the grid's count
    // unchanged.
    ++grid->refs;
    pattern->count = g + 1;
  }
  pattern->count = multi->count;
  // The pattern is complete and passes to the caller, so the holder must no longer destroy it.
  holder.pattern = nullptr;
  return pattern;
}

void MultiStrokes(BPNet* net, TesStrokeList* list, NetPattern* pattern, const NetPatternMetrics* m) {
  if (pattern == nullptr) return;
  auto* multi = static_cast<NetPatternMulti*>(pattern);
  for (long g = 0; g < multi->count; ++g) {
    NetPattern* grid = multi->patterns[g];
    if (grid != nullptr) grid->patternizer->type->strokes_to_pattern(net, list, grid, m);
  }
}

// Each pattern writes only its own group's bytes. A grid without a pattern keeps whatever its
// inputs held before, and this has to run before the net is evaluated.
void MultiSetInput(NetPattern* pattern) {
  auto* multi = static_cast<NetPatternMulti*>(pattern);
  for (long g = 0; g < multi->count; ++g)
    if (multi->patterns[g] != nullptr) NetPatternSetInput(multi->patterns[g]);
}

// Goes through NetPatternDestroy so that each grid's reference is returned. The reference on the
// multi patternizer itself is left to the caller, because MultiCreate's holder also comes here
// before that one has been counted.
void MultiDestroyPattern(NetPattern* pattern) {
  auto* multi = static_cast<NetPatternMulti*>(pattern);
  for (long g = 0; g < multi->count; ++g)
    NetPatternDestroy(multi->patterns[g]);
  TesFree(multi->patterns);
  TesFree(pattern);
}

void MultiUpdateGraphics(NetPatternizer* p) {
  auto* multi = static_cast<NetPatternizerMulti*>(p);
  for (long g = 0; g < multi->count; ++g)
    if (multi->grids[g] != nullptr) NetPatternizerUpdateGraphics(multi->grids[g]);
}

// Drops only the references taken at creation; a grid still used by a pattern lives until that
// pattern is destroyed.
void MultiDestroyPatternizer(NetPatternizer* p) {
  auto* multi = static_cast<NetPatternizerMulti*>(p);
  for (long g = 0; g < multi->count; ++g)
    NetPatternizerDestroy(multi->grids[g]);
  TesFree(multi->grids);
  multi->grids = nullptr;
  multi->count = 0;
}

// Releases one reference when the scope is left by an exception, unless released first.
class PatternizerReference {
 public:
  explicit PatternizerReference(NetPatternizer* p) : fPatternizer(p) {}
  ~PatternizerReference() {
    if (fPatternizer != nullptr) NetPatternizerDestroy(fPatternizer);
  }
  PatternizerReference(const PatternizerReference&) = delete;
  PatternizerReference& operator=(const PatternizerReference&) = delete;
  NetPatternizer* Release() {
    NetPatternizer* p = fPatternizer;
    fPatternizer = nullptr;
    return p;
  }

 private:
  NetPatternizer* fPatternizer;
};

}  // namespace

// The tables are constant-initialized, so they are usable before any dynamic initializer runs. The
// address of this one also identifies the image kind in BufferSetInput.
constinit const NetPatternizerType NetPatternImageT = {
    "BasicImage",   sizeof(NetPatternizerImage), ImageInit,    ImageCreate, ImageStrokes, BufferSetInput,
    BufferDestroy,  PatNoGraphics,               ImageDestroyPatternizer,
};
constinit const NetPatternizerType NetPatternMultiT = {
    "Multi-Input Grid",  sizeof(NetPatternizerMulti), MultiInit,          MultiCreate, MultiStrokes, MultiSetInput,
    MultiDestroyPattern, MultiUpdateGraphics,         MultiDestroyPatternizer,
};
constinit const NetPatternizerType NetPatternAspectNormT = {
    "Image Aspect Normalized", sizeof(NetPatternizerScalar), ScalarInit, ScalarCreate, AspectStrokes,
    ScalarSetInput,            ScalarDestroy,                PatNoGraphics, PatNothingHeld,
};
constinit const NetPatternizerType NetPatternHeightT = {
    "Image Height", sizeof(NetPatternizerScalar), ScalarInit,    ScalarCreate,   HeightStrokes,
    ScalarSetInput, ScalarDestroy,                PatNoGraphics, PatNothingHeld,
};
// Shares its display name with NetPatternHeightT. Lookup goes by the names in kNetPatternTypes, so
// the two are not confused.
constinit const NetPatternizerType NetPatternCapHeightT = {
    "Image Height", sizeof(NetPatternizerScalar), ScalarInit,    ScalarCreate,   CapHeightStrokes,
    ScalarSetInput, ScalarDestroy,                PatNoGraphics, PatNothingHeld,
};
constinit const NetPatternizerType NetPatternBaseT = {
    "Image Base",   sizeof(NetPatternizerScalar), ScalarInit,    ScalarCreate,   BaseStrokes,
    ScalarSetInput, ScalarDestroy,                PatNoGraphics, PatNothingHeld,
};
constinit const NetPatternizerType NetPatternCountT = {
    "Stroke Count", sizeof(NetPatternizerScalar), ScalarInit,    ScalarCreate,   CountStrokes,
    ScalarSetInput, ScalarDestroy,                PatNoGraphics, PatNothingHeld,
};
constinit const NetPatternizerType NetPatternStrokePUDT = {
    "PenUpStroke",  sizeof(NetPatternizerStroke), StrokeInit,    StrokeCreatePattern, StrokePUDStrokes,
    BufferSetInput, BufferDestroy,                PatNoGraphics, PatNothingHeld,
};

// The names must match the network's input_types strings exactly. The number is the mode handed to
// init_from_net, which only the image kind uses. The multi kind has no row, because it is made by
// NetPatternizerCreateFromBP alone.
constinit const NetPatternTypeRow kNetPatternTypes[kNetPatternTypeCount] = {
    {"AspectNorm", 0, &NetPatternAspectNormT}, {"Base", 0, &NetPatternBaseT},
    {"Height", 0, &NetPatternHeightT},         {"CapHeight", 0, &NetPatternCapHeightT},
    {"StrokeCount", 0, &NetPatternCountT},     {"ImageSplatLimited", 1, &NetPatternImageT},
    {"StrokePUD", 0, &NetPatternStrokePUDT},
};

// A null name matches nothing and ends in the throw like an unknown one.
// NetPatternizerCreateForGrid indexes the table with the result unchecked, so it relies on Throw
// not returning.
long NetPatternLookup(const char* name) {
  for (long i = 0; i < kNetPatternTypeCount; ++i)
    if (name != nullptr && std::strcmp(name, kNetPatternTypes[i].name) == 0) return i;
  Throw("evt.ex.Tessaly", reinterpret_cast<void*>(static_cast<intptr_t>(kNetPatternUnknownName)), nullptr);
  return -1;
}

void NetPatternizerInit_(NetPatternizer* patternizer, const NetPatternizerType* type) {
  patternizer->type = type;
  // This first reference belongs to whoever creates the patternizer; every pattern made from it
  // adds one.
  patternizer->refs = 1;
}

void NetPatternInit_(NetPattern* pattern, NetPatternizer* patternizer) {
  pattern->patternizer = patternizer;
  pattern->state = '?';
}

// type->size must be the size of the record that the type's init casts to. Zeroing it lets
// destroy_patternizer work on one whose init stopped halfway.
NetPatternizer* NetPatternizerNewInstance(const NetPatternizerType* type) {
  auto* p = static_cast<NetPatternizer*>(TesAllocate(type->size));
  std::memset(p, 0, static_cast<size_t>(type->size));
  NetPatternizerInit_(p, type);
  return p;
}

NetPatternizer* NetPatternizerCreateForGrid(BPNet* net, unsigned long grid) {
  if (grid >= static_cast<unsigned long>(net->num_input_grids) || net->input_types == nullptr ||
      net->input_types[grid] == nullptr)
    return nullptr;
  const NetPatternTypeRow& row = kNetPatternTypes[NetPatternLookup(net->input_types[grid])];
  NetPatternizer* p = NetPatternizerNewInstance(row.type);
  // Held before init runs, so a throw there destroys the partly filled patternizer.
  PatternizerReference reference(p);
  row.type->init_from_net(p, net, grid, row.mode);
  return reference.Release();
}

NetPatternizer* NetPatternizerCreateFromBP(BPNet* net) {
  NetPatternizer* p = NetPatternizerNewInstance(&NetPatternMultiT);
  PatternizerReference reference(p);
  NetPatternMultiT.init_from_net(p, net, 0, 0);
  return reference.Release();
}

NetPattern* NetPatternCreate(NetPatternizer* patternizer) {
  NetPattern* pattern = patternizer->type->create_pattern(patternizer);
  // Counted after creation succeeded. The pattern keeps its patternizer alive even when the
  // creator releases its own reference first.
  ++patternizer->refs;
  return pattern;
}

void NetPatternSetInput(NetPattern* pattern) {
  pattern->patternizer->type->set_input(pattern);
}

void NetPatternizerUpdateGraphics(NetPatternizer* patternizer) {
  patternizer->type->update_graphics(patternizer);
}

// Returns 1 while references remain and 0 once the patternizer is gone or was null. With one
// pattern alive the count is 2: the creator's call returns 1, and destroying the pattern then
// frees the record.
long NetPatternizerDestroy(NetPatternizer* patternizer) {
  if (patternizer == nullptr) return 0;
  if (--patternizer->refs > 0) return 1;
  patternizer->type->destroy_patternizer(patternizer);
  TesFree(patternizer);
  return 0;
}

void NetPatternDestroy(NetPattern* pattern) {
  if (pattern == nullptr) return;
  // Read before destroy_pattern frees the record. The reference is released last, so the type
  // table and patternizer are still there while the pattern is destroyed.
  NetPatternizer* patternizer = pattern->patternizer;
  patternizer->type->destroy_pattern(pattern);
  NetPatternizerDestroy(patternizer);
}

// An index outside 0..n-1 is allowed and leaves all n bytes at off.
void NetPatternSetNth(unsigned char* buf, long n, long index, unsigned char on, unsigned char off) {
  if (n >= 1) std::memset(buf, off, static_cast<size_t>(n));
  if (index >= 0 && index < n) buf[index] = on;
}

int ApproxFixATan2Cycles(int a, int b) {
  // Handles a = 0 apart, so that two zeros give 0 and no division takes place.
  if (a == 0) return b < 0 ? -kPatHalfTurn : 0;
  // Widened before negating, because -INT32_MIN does not fit in 32 bits.
  int64_t absA = a < 0 ? -static_cast<int64_t>(a) : a;
  int64_t absB = b < 0 ? -static_cast<int64_t>(b) : b;
  // Approximates the arctangent of t in -1..1, in 1/65536 turns, as 10430 (t - t^3) + 8192 t^3. It
  // is exact at 0 and at 1 (8192, an eighth of a turn); t = 0.5 gives 3911 + 1024 = 4935 where the
  // true value is about 4836.
  auto series = [](Fixed t) {
    Fixed c = FixedMultiply(FixedMultiply(t, t), t);
    return FixedMultiply(kPatRadianScale, PatSub(t, c)) + (c >> 3);
  };
  // Here a / b stays within -1..1, the range the series is made for. For negative b the half turn
  // is added or subtracted by the sign of r, which keeps the result in -32768..32767.
  if (absB >= absA) {
    int r = series(FixedDivide(a, b));
    if (b < 0) r = r >= 0 ? r - kPatHalfTurn : r + kPatHalfTurn;
    return r;
  }
  Fixed t = FixedDivide(b, a);
  int r = series(t == INT32_MIN ? INT32_MAX : -t);
  return b >= 0 ? r + kPatQuarterTurn : r - kPatQuarterTurn;
}

// Only computes the pattern; the net's input bytes stay as they are until NetPatternSetInput.
// Patterns can therefore be prepared ahead and fed to the net later.
void NetPatternStrokesToPattern(BPNet* net, TesStrokeList* strokes, NetPattern* pattern,
                                const NetPatternMetrics* metrics) {
  if (pattern == nullptr) return;
  pattern->patternizer->type->strokes_to_pattern(net, strokes, pattern, metrics);
}
