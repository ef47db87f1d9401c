// Samples, fixed rectangles, distances and strokes. Sample stores clamp to the 14-bit field at both
// ends, so that a stroke moved or scaled off either edge of the sample range stays at that edge.
#include "recognition/framework/Strokes.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/FixedMatrix.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "interpreter/Locale.h"
#include "objects/ObjectExceptions.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "views/core/RootView.h"

// Packs tablet points into 4-byte samples, grows and thins the strokes that hold them, and hands
// them back as fixed-point points, whole pixels, polygons or ink on the screen. Points enter
// through `AddPoint`, which widens the bounds as it stores, until `EndStroke` marks the stroke
// done. The transformations rewrite the samples in place through the same clamping stores and
// reset `fInked`, since the ink on the screen no longer matches. `TStrokePublic` wraps a stroke
// for the views, keeps its inked rectangle once computed, and sends erased ink through the
// replaceable functions in `gInkRedrawHooks`.
unsigned char gLastPenTip = 1;
unsigned char gDefaultInk = 1;

void (*gInkerOffHook)(const Rect* inked) = nullptr;
void (*gInkerOffUnHobbledHook)(const Rect* inked) = nullptr;

// ----- Samples -----

namespace {

constexpr uint16_t kCoordinateBits = 0x3FFF;
constexpr uint16_t kTopBits = 0xC000;
constexpr uint16_t kPressureBit0 = 0x4000;
constexpr uint16_t kFlagBit = 0x8000;
constexpr int kEighthShift = 13;                     // 16.16 pixels to eighths
constexpr uint32_t kPolygonHandleName = 0x4173506C;  // 'AsPl'

// Replaces the low 14 bits and keeps the top two, so pressure and the sample flag survive a move.
// Anything finer than an eighth of a pixel is cut off: 10.5 pixels (0xA8000) becomes 84, while
// 2048 pixels would be 16384 and is held at 16383.
uint16_t StoreCoordinate(uint16_t word, long value) {
  long eighths = value < 0 ? 0 : std::min(value >> kEighthShift, kSampleCoordinateLimit);
  return static_cast<uint16_t>((word & kTopBits) | static_cast<uint16_t>(eighths));
}

// A 16.16 value rounded to the nearest whole number, halves up.
int16_t RoundFixedHalfUp(Fixed v) {
  // Adding bit 15 after the shift rounds halves towards positive infinity for both signs: 2.5
  // gives 3, and -1.5 gives -2 + 1 = -1.
  return static_cast<int16_t>((v >> 16) + ((v >> 15) & 1));
}

}  // namespace

Fixed SampleX(const SamplePt* sample) {
  return static_cast<Fixed>(sample->word0 & kCoordinateBits) << kEighthShift;
}

Fixed SampleY(const SamplePt* sample) {
  return static_cast<Fixed>(sample->word1 & kCoordinateBits) << kEighthShift;
}

long SampleP(const SamplePt* sample) {
  // Pressure is split over both words. For 5 (binary 101), word 0 holds 2 in its top bits and word
  // 1 has bit 14 set, giving 2 << 1 | 1 = 5.
  return ((sample->word0 >> 14) & 3) << 1 | ((sample->word1 >> 14) & 1);
}

void SetSampleX(SamplePt* sample, long x) {
  sample->word0 = StoreCoordinate(sample->word0, x);
}

void SetSampleY(SamplePt* sample, long y) {
  sample->word1 = StoreCoordinate(sample->word1, y);
}

void GetPoint(const SamplePt* sample, FPoint* point) {
  point->x = SampleX(sample);
  point->y = SampleY(sample);
}

void SetPoint(SamplePt* sample, const FPoint* point) {
  SetSampleX(sample, point->x);
  SetSampleY(sample, point->y);
}

bool TestFlag(const SamplePt* sample, long mask) {
  // The mask is the flag's public value, not its place in the word: callers pass bit 1, and the
  // sample keeps it in bit 15. Other mask bits are ignored here and in the two setters.
  return (mask & kSampleFlag) != 0 && (sample->word1 & kFlagBit) != 0;
}

void SetFlag(SamplePt* sample, long mask) {
  if (mask & kSampleFlag) sample->word1 |= kFlagBit;
}

void UnsetFlag(SamplePt* sample, long mask) {
  if (mask & kSampleFlag) sample->word1 &= static_cast<uint16_t>(~kFlagBit);
}

// ----- Fixed rectangles -----

namespace {

// Widens a rectangle to hold a point: y before x, each side tested low first and high only when the
// point is not below the low side.
void WidenRect(FRect* rect, Fixed x, Fixed y) {
  if (y < rect->top)
    rect->top = y;
  else if (y > rect->bottom)
    rect->bottom = y;
  if (x < rect->left)
    rect->left = x;
  else if (x > rect->right)
    rect->right = x;
}

}  // namespace

// With `first` set, the old contents of the rectangle are discarded, so it need not be
// initialised.
void AddPtToRect(const FPoint* point, FRect* rect, bool first) {
  if (first)
    SetRectanglePoint(rect, point);
  else
    WidenRect(rect, point->x, point->y);
}

void SetRectangleEmpty(FRect* rect) {
  *rect = FRect{0, 0, 0, 0};
}

// The result has no area, so `EmptyRectangle` calls it empty and `PointInRectangle` does not find
// even this point in it.
void SetRectanglePoint(FRect* rect, const FPoint* point) {
  *rect = FRect{point->x, point->y, point->x, point->y};
}

void SetRectangleEdges(FRect* rect, Fixed left, Fixed top, Fixed right, Fixed bottom) {
  *rect = FRect{left, top, right, bottom};
}

void RectangleCenter(const FRect* rect, FPoint* center) {
  // The sum is taken in 64 bits because two large 16.16 edges can overflow 32.
  center->x = static_cast<Fixed>((static_cast<int64_t>(rect->left) + rect->right) >> 1);
  center->y = static_cast<Fixed>((static_cast<int64_t>(rect->top) + rect->bottom) >> 1);
}

bool EmptyRectangle(const FRect* rect) {
  return rect->top >= rect->bottom || rect->left >= rect->right;
}

bool PointInRectangle(const FPoint* point, const FRect* rect) {
  // Top and left belong to the rectangle, bottom and right do not. This is why the stroke bounds
  // are pushed one unit past their outermost point.
  return rect->top <= point->y && point->y < rect->bottom && rect->left <= point->x && point->x < rect->right;
}

// Negative amounts grow the rectangle. An inset of more than half the size leaves the edges
// crossed, which `EmptyRectangle` reports as empty.
void InsetRectangle(FRect* rect, Fixed dx, Fixed dy) {
  rect->left += dx;
  rect->top += dy;
  rect->right -= dx;
  rect->bottom -= dy;
}

bool SectRectangle(FRect* result, const FRect* a, const FRect* b) {
  if (!EmptyRectangle(a)) {
    // Built in a local, so `result` may be the same rectangle as `a` or `b`. An empty `b` needs no
    // test of its own: its crossed or equal edges carry over into the section and fail the
    // comparison below.
    FRect section{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                  std::min(a->bottom, b->bottom)};
    if (section.top < section.bottom && section.left < section.right) {
      *result = section;
      return true;
    }
  }
  SetRectangleEmpty(result);
  return false;
}

void UnfixRect(const FRect* rect, Rect* out) {
  out->top = RoundFixedHalfUp(rect->top);
  out->left = RoundFixedHalfUp(rect->left);
  out->bottom = RoundFixedHalfUp(rect->bottom);
  out->right = RoundFixedHalfUp(rect->right);
}

namespace {

Fixed MapAxis(Fixed value, Fixed sourceLow, Fixed sourceSize, Fixed destinationLow, Fixed destinationSize) {
  // Equal sizes need only a shift, which is exact and also avoids dividing by zero when both sizes
  // are zero. Otherwise the value keeps its relative place: 15 in 10..30 is a quarter of the way,
  // so in 100..140 it becomes 110.
  if (sourceSize == destinationSize) return value + (destinationLow - sourceLow);
  return destinationLow + FixedMultiply(destinationSize, FixedDivide(value - sourceLow, sourceSize));
}

}  // namespace

void MapPoint(FPoint* point, const FRect* source, const FRect* destination) {
  point->x = MapAxis(point->x, source->left, source->right - source->left, destination->left,
                     destination->right - destination->left);
  point->y = MapAxis(point->y, source->top, source->bottom - source->top, destination->top,
                     destination->bottom - destination->top);
}

// Narrows the destination, centred, to the source's height-to-width ratio and returns the fitted
// size of the side that was narrowed. A source 100 wide and 50 high in an 80 by 80 destination has
// a = 0.5 and b = 1, so the height becomes 40, with a margin of 20 above and below.
Fixed GetMapper(const FRect* source, FRect* destination) {
  Fixed a = FixedDivide(source->bottom - source->top, source->right - source->left);
  Fixed destinationWidth = destination->right - destination->left;
  Fixed destinationHeight = destination->bottom - destination->top;
  Fixed b = FixedDivide(destinationHeight, destinationWidth);
  // The source is relatively at least as tall as the destination, so the height is kept and the
  // width shrinks. The zero test protects the division by `a`; a flat source takes the other
  // branch and gets a height of 0.
  if (a >= b && a != 0) {
    Fixed width = FixedDivide(destinationHeight, a);
    Fixed margin = (destinationWidth - width) >> 1;
    destination->left += margin;
    destination->right -= margin;
    return width;
  }
  Fixed height = FixedMultiply(destinationWidth, a);
  Fixed margin = (destinationHeight - height) >> 1;
  destination->top += margin;
  destination->bottom -= margin;
  return height;
}

// ----- Distances -----

namespace {

uint32_t Magnitude(Fixed a, Fixed b) {
  // The difference of two 32-bit values can need 33 bits, so it is formed in 64.
  int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

// Approximates the hypotenuse with shifts and adds alone, in two straight pieces chosen by whether
// the smaller side is below half the larger. Sides of 300 and 400 take the second piece: 400 - (50
// + 12 + 6) + 150 + 18 + 9 = 509, against an exact 500.
uint32_t CheapDistance(uint32_t dx, uint32_t dy) {
  uint32_t large = std::max(dx, dy);
  uint32_t small = std::min(dx, dy);
  if (small < large / 2) return large + (small >> 2) - ((small >> 7) + (small >> 8) + (small >> 9));
  return large - ((large >> 3) + (large >> 5) + (large >> 6)) + (small >> 1) + (small >> 4) + (small >> 5);
}

// Below this in both directions (about 127 pixels) the distance is computed exactly.
constexpr uint32_t kExactDistanceLimit = 0x7F0001;

}  // namespace

Fixed CheapDistPoint(const FPoint* a, const FPoint* b) {
  return static_cast<Fixed>(CheapDistance(Magnitude(a->x, b->x), Magnitude(a->y, b->y)));
}

Fixed DistPoint(const FPoint* a, const FPoint* b) {
  uint32_t dx = Magnitude(a->x, b->x);
  uint32_t dy = Magnitude(a->y, b->y);
  if (dx >= kExactDistanceLimit || dy >= kExactDistanceLimit)
    return static_cast<Fixed>(CheapDistance(dx, dy));
  // Both squares are below 2^30 in 16.16, so their sum fits 32 bits unsigned; the root of a 2.30
  // fraction is the distance times 2^23.
  uint32_t squares = static_cast<uint32_t>(FixedMultiply(static_cast<Fixed>(dx), static_cast<Fixed>(dx))) +
                     static_cast<uint32_t>(FixedMultiply(static_cast<Fixed>(dy), static_cast<Fixed>(dy)));
  // Going from 2^23 to the 2^16 scale of 16.16 takes a shift of 7, and adding 64 first rounds to
  // nearest. For sides of 3 and 4 pixels the root is 5 * 2^23, which comes out as 5.0.
  return (FractSquareRoot(squares) + 64) >> 7;
}

void GetMidPoint(const FPoint* a, const FPoint* b, FPoint* out) {
  out->x = static_cast<Fixed>((static_cast<int64_t>(a->x) + b->x) >> 1);
  out->y = static_cast<Fixed>((static_cast<int64_t>(a->y) + b->y) >> 1);
}

// ----- TStroke -----

TStroke* TStroke::Make(unsigned long count) {
  auto* stroke = new TStroke;
  if (stroke == nullptr) return nullptr;
  if (stroke->IStroke(count) != 0) {
    stroke->IDispose();
    return nullptr;
  }
  return stroke;
}

long TStroke::IStroke(unsigned long count) {
  // The error is held until the end so that the fields are set even when the array could not be
  // allocated.
  long error = IDArray(sizeof(SamplePt), count);
  fSampleStep = 1;
  fStepCounter = 0;
  fBounds = FRect{0, 0, 0, 0};
  fDownTime = fUpTime = fPreviousDownTime = fPreviousUpTime = 0;
  fClickEventCode = kClickUndecided;
  fInked = SStrokeInked{};
  fFlags = static_cast<unsigned long>(gLastPenTip) << kStrokePenTipShift;
  if (gDefaultInk == 0) fFlags |= kStrokeInkOff;
  return error;
}

unsigned long TStroke::SizeInBytes() {
  return TDArray::SizeInBytes() + (sizeof(TStroke) - sizeof(TDArray));
}

void TStroke::IDispose() {
  TDArray::IDispose();
}

// Halves the stroke by dropping every second sample and doubles the step, so that later points
// arrive at the same spacing as those kept. The bounds are not recomputed and still cover the
// dropped points.
void TStroke::Bifurcate() {
  fInked = SStrokeInked{};
  fSampleStep = static_cast<uint16_t>(fSampleStep * 2);
  // The 16-bit step runs 1, 2, 4 up to 32768 and then wraps to 0. In that case the samples stay as
  // they are, and `AddPoint` ignores every later point while still reporting success.
  if (fSampleStep == 0 || fData == nullptr) return;
  auto* samples = reinterpret_cast<SamplePt*>(*fData);
  unsigned long kept = 0;
  // Compacting in place is sound because `kept` never passes `i`. Even indices survive, so the
  // first sample always stays; 801 samples become 401.
  for (unsigned long i = 0; i < fCount; i += 2)
    samples[kept++] = samples[i];
  CutToIndex(kept);
}

// The queue keeps the stroke being written locked, and a locked block grows only into free space right
// after it: with another block there, every growth failed and the stroke was halved each time it filled,
// so a fast stroke kept one sample in sixteen. Samples are read through the handle, never through a
// pointer kept across an add, so the block may move: it is grown unlocked and locked again, and only a
// growth that fails even then decimates.
SamplePt* TStroke::TryToAddPoint() {
  char* entry = AddEntry();
  if (entry == nullptr && fData != nullptr && HGetState(fData) != 0) {
    // The previous state is saved and put back whether or not the add succeeds, so the caller's
    // lock still holds afterwards.
    long state = HGetState(fData);
    HSetState(fData, 0);
    entry = AddEntry();
    HSetState(fData, state);
  }
  if (entry == nullptr) {
    // Thinning makes room inside the stroke itself. If the add still fails, null goes back and
    // `AddPoint` reports 1.
    Bifurcate();
    entry = AddEntry();
  }
  return reinterpret_cast<SamplePt*>(entry);
}

long TStroke::AddPoint(TabPt* point) {
  if (fSampleStep == 0) return 0;
  // With a step of 4, three points are passed over and the fourth is stored. A skipped point
  // returns 0 like a stored one and does not widen the bounds.
  if (++fStepCounter < fSampleStep) return 0;
  fStepCounter = 0;
  // Thinning comes before the add, so a stroke at 801 samples drops to 401 and then holds 402 with
  // this point.
  if (fCount >= kStrokeThinningCount) Bifurcate();
  bool first = fCount == 0;
  SamplePt* sample = TryToAddPoint();
  if (sample == nullptr) return 1;
  // Pressure has three bits of room; without the limit, a larger value would lose its high bits
  // and read back as a lighter one.
  unsigned pressure = std::min<unsigned>(point->pressure, 7);
  // Both words are assigned whole to clear whatever the new entry held. This has to come before
  // the coordinate setters, which keep the top bits they find.
  sample->word0 = static_cast<uint16_t>((pressure >> 1) << 14);
  sample->word1 = static_cast<uint16_t>((pressure & 1) ? kPressureBit0 : 0);
  SetSampleX(sample, point->x);
  SetSampleY(sample, point->y);
  if (point->flags & kSampleFlag) sample->word1 |= kFlagBit;
  if (first) {
    // The tip was already set in `IStroke`, but is taken again here, so a change of pen between
    // making the stroke and its first stored point still counts.
    fFlags = (fFlags & ~kStrokePenTipMask) | static_cast<unsigned long>(gLastPenTip) << kStrokePenTipShift;
    // The extra unit (1/65536 pixel) gives a stroke of one point bounds that are not empty.
    fBounds = FRect{point->x, point->y, point->x + 1, point->y + 1};
  } else {
    WidenRect(&fBounds, point->x, point->y);
  }
  return 0;
}

void TStroke::EndStroke() {
  fFlags |= kStrokeDone;
  Compact();
  // Widening leaves the right and bottom edges on the outermost point itself, which the half-open
  // tests would exclude; one unit more takes it in. Each call adds another unit, so a stroke
  // should be ended once.
  fBounds.right += 1;
  fBounds.bottom += 1;
}

SamplePt* TStroke::GetPoint(long index) {
  return reinterpret_cast<SamplePt*>(GetEntry(static_cast<unsigned long>(index)));
}

void TStroke::GetTabPt(long index, TabPt* point) {
  SamplePt* sample = GetPoint(index);
  // The caller's point is left untouched when there is no such sample, so it should be set
  // beforehand if the index may be out of range.
  if (sample == nullptr) return;
  point->x = SampleX(sample);
  point->y = SampleY(sample);
  point->pressure = static_cast<uint16_t>(SampleP(sample));
  point->flags = TestFlag(sample, kSampleFlag) ? kSampleFlag : 0;
}

void TStroke::GetFPoint(long index, FPoint* point) {
  if (SamplePt* sample = GetPoint(index)) ::GetPoint(sample, point);
}

void TStroke::UpdateBBox() {
  auto* samples = fData != nullptr ? reinterpret_cast<SamplePt*>(*fData) : nullptr;
  for (unsigned long i = 0; i < fCount; ++i) {
    FPoint point;
    ::GetPoint(&samples[i], &point);
    // The first sample replaces the old bounds instead of widening them, so a stroke that shrank
    // does not keep its former extent.
    AddPtToRect(&point, &fBounds, i == 0);
  }
  fBounds.right += 1;
  fBounds.bottom += 1;
}

// Rewrites each sample in place and leaves the bounds to the caller: `Rotate` and `Scale`
// recompute them, `Map` and `Offset` set them directly. Each store cuts to an eighth of a pixel,
// so repeated transformations add up their losses. The sample pointer is held through the loop, so
// `transform` must do nothing that could move the block.
template <typename Transform>
void TStroke::TransformSamples(Transform&& transform) {
  fInked = SStrokeInked{};
  auto* samples = fData != nullptr ? reinterpret_cast<SamplePt*>(*fData) : nullptr;
  for (unsigned long i = 0; i < fCount; ++i) {
    FPoint point;
    ::GetPoint(&samples[i], &point);
    transform(&point);
    SetPoint(&samples[i], &point);  // clamps at both edges
  }
}

void TStroke::Rotate(long degrees) {
  FixedMatrix matrix;
  SetIdentityMatrix(matrix);
  FPoint center;
  // The centre comes from the bounds as they were before any sample moved.
  RectangleCenter(&fBounds, &center);
  RotateMatrix(matrix, static_cast<Fixed>(-degrees), center.x, center.y);
  TransformSamples([&](FPoint* point) { TransformPoints(matrix, 1, point); });
  UpdateBBox();
}

void TStroke::Scale(long sx, long sy) {
  FixedMatrix matrix;
  SetIdentityMatrix(matrix);
  MxScale(matrix, static_cast<Fixed>(sx), static_cast<Fixed>(sy));
  // A mirrored coordinate turns negative and would be clamped to 0, so it is moved back by the sum
  // of the edges. With bounds 10..30 and a factor of -1, 10 becomes -10 + 40 = 30. Positive
  // factors get no move and scale about the origin: a factor of 2 takes 10 to 20.
  Fixed moveX = sx < 0 ? fBounds.left + fBounds.right : 0;
  Fixed moveY = sy < 0 ? fBounds.top + fBounds.bottom : 0;
  if (moveX != 0 || moveY != 0) MxMove(matrix, moveX, moveY);
  TransformSamples([&](FPoint* point) { TransformPoints(matrix, 1, point); });
  UpdateBBox();
}

void TStroke::Map(FRect* destination) {
  // `GetMapper` narrows the rectangle it is given, so it works on a copy and the caller's
  // destination stays whole.
  FRect target = *destination;
  GetMapper(&fBounds, &target);
  FRect source = fBounds;
  TransformSamples([&](FPoint* point) { MapPoint(point, &source, &target); });
  // Takes the fitted rectangle itself rather than recomputing from samples that were cut to
  // eighths of a pixel.
  fBounds = target;
}

void TStroke::Offset(long dx, long dy) {
  TransformSamples([&](FPoint* point) {
    point->x = static_cast<Fixed>(point->x + dx);
    point->y = static_cast<Fixed>(point->y + dy);
  });
  fBounds.left += static_cast<Fixed>(dx);
  fBounds.right += static_cast<Fixed>(dx);
  fBounds.top += static_cast<Fixed>(dy);
  fBounds.bottom += static_cast<Fixed>(dy);
}

void TStroke::Draw() {
  // The flags are set before the early return, so a stroke with its ink off or with a single
  // sample also counts as drawn. `InkOff` later chooses its way of redrawing by `kStrokeDrawn`.
  fFlags |= kStrokeDrawn;
  if (Done()) fFlags |= kStrokeDrawnAfterDone;
  if (TestFlags(kStrokeInkOff) || fCount < 2) return;
  // `samples` points straight into the block, so the block must not move until the last line is
  // drawn.
  Lock();
  auto* samples = reinterpret_cast<SamplePt*>(*fData);
  auto pixel = [](const SamplePt& sample) {
    return Point{RoundFixedHalfUp(SampleY(&sample)), RoundFixedHalfUp(SampleX(&sample))};
  };
  int16_t tip = static_cast<int16_t>((fFlags & kStrokePenTipMask) >> kStrokePenTipShift);
  Point pen{tip, tip};
  Point previous = pixel(samples[0]);
  for (unsigned long i = 1; i < fCount; ++i) {
    Point here = pixel(samples[i]);
    // Samples are finer than pixels, so neighbours often round to the same one; those steps are
    // skipped and `previous` stays where it is.
    if (here.v == previous.v && here.h == previous.h) continue;
    Rect drawn;
    InkerLine(previous, here, &drawn, pen);
    previous = here;
  }
  Unlock();
}

// Takes no lock and no count, which is why `ReleaseStroke` has nothing to undo.
bool AcquireStroke(TStroke* stroke) {
  return !stroke->Done();
}

void ReleaseStroke() {}

// ----- Stroke rectangles and polygons -----

void GetStrokeRect(TStroke* stroke, Rect* rect) {
  UnfixRect(&stroke->fBounds, rect);
  // The one-unit margin of the bounds disappears in rounding, so a dot or a level line would have
  // no height or width. Each side is made at least one pixel.
  if (rect->bottom == rect->top) rect->bottom = static_cast<int16_t>(rect->top + 1);
  if (rect->right == rect->left) rect->right = static_cast<int16_t>(rect->left + 1);
}

void AdjustForInk(Rect* rect) {
  RefVar name(Intern("userPenSize"));
  Ref size = GetPreference(name);
  if (!ISINT(size)) _RINTError(size);
  long pen = RINT(size);
  // The negative inset adds a pixel on every side, and the pen size is then added at the bottom
  // and right only. With a pen of 2, a rectangle of 10..20 both ways becomes 9..23.
  InsetRect(rect, -1, -1);
  rect->bottom = static_cast<int16_t>(rect->bottom + pen);
  rect->right = static_cast<int16_t>(rect->right + pen);
}

Handle AsPolygon(TStroke* stroke) {
  unsigned long count = stroke->Count();
  // Computed in 64 bits so that a huge count cannot wrap, and checked against the limit before it
  // is narrowed to the 16-bit `polySize`.
  uint64_t size = kPolygonHeaderSize + 4 * static_cast<uint64_t>(count);
  if (size > static_cast<uint64_t>(kMaxPolySize)) return nullptr;
  Handle handle = NewHandle(static_cast<Size>(size));
  if (handle == nullptr) return nullptr;
  SetHandleName(handle, kPolygonHandleName);
  Rect box;
  GetStrokeRect(stroke, &box);
  auto* polygon = reinterpret_cast<Polygon*>(*handle);
  polygon->polySize = static_cast<uint16_t>(size);
  polygon->reserved = 0;
  polygon->polyBBox = box;
  auto* points = reinterpret_cast<Point*>(*handle + kPolygonHeaderSize);
  for (unsigned long i = 0; i < count; ++i) {
    SamplePt* sample = stroke->GetPoint(static_cast<long>(i));
    // Points are rounded to pixels the same way as the box edges before subtracting: x = 12.5 with
    // a box left of 10 gives 13 - 10 = 3.
    points[i] = Point{static_cast<int16_t>(RoundFixedHalfUp(SampleY(sample)) - box.top),
                      static_cast<int16_t>(RoundFixedHalfUp(SampleX(sample)) - box.left)};
  }
  return handle;
}

// ----- Redrawing erased ink -----

namespace {

void ScreenDirty(const Rect* rect) {
  Rect area = *rect;
  UnionRect(&gScreenDirtyRect, &area, &gScreenDirtyRect);
}

void RefreshScreen(const Rect* rect) {
  Rect area = *rect;
  StartDrawing(nullptr, &area);
  StopDrawing(nullptr, &area);
}

void InvalidateOnRoot(const Rect* rect) {
  // Without a root view the request is simply dropped.
  if (gRootView != nullptr) gRootView->InvalidateRect(*rect, nullptr);
}

}  // namespace

TInkRedrawHooks gInkRedrawHooks = {ScreenDirty, RefreshScreen, InvalidateOnRoot};

// Puts back the same three functions the table starts with. Both lists are matched by position, so
// they must follow the field order of `TInkRedrawHooks`.
void DefaultInkRedrawHooks() {
  gInkRedrawHooks = TInkRedrawHooks{ScreenDirty, RefreshScreen, InvalidateOnRoot};
}

// ----- TStrokePublic -----

TStrokePublic* TStrokePublic::Make(TStroke* stroke, bool owns) {
  // Returns null when out of memory. An owned stroke is disposed of only by the destructor, so
  // after a null result it is still the caller's.
  return new (std::nothrow) TStrokePublic(stroke, owns);
}

// A top of -32768 marks the inked rectangle as not yet computed; `ComputeInkedRect` tests for it.
TStrokePublic::TStrokePublic(TStroke* stroke, bool owns)
    : fStroke(stroke), fOwns(owns), fInkedRect{-32768, 0, 0, 0} {}

TStrokePublic::~TStrokePublic() {
  if (fOwns && fStroke != nullptr) fStroke->Dispose();
}

bool TStrokePublic::Done() const {
  return fStroke->Done();
}

long TStrokePublic::Size() const {
  return static_cast<long>(fStroke->Count());
}

long TStrokePublic::DownTime() const {
  return fStroke->fDownTime;
}

long TStrokePublic::UpTime() const {
  return fStroke->fUpTime;
}

void TStrokePublic::Bounds(Rect* rect) const {
  UnfixRect(&fStroke->fBounds, rect);
  // Adds a pixel every time, where `GetStrokeRect` does so only for an empty side: edges that
  // round to 10 and 20 give 10..21 here and 10..20 there.
  ++rect->bottom;
  ++rect->right;
}

Point TStrokePublic::GetPoint(long index) const {
  long count = Size();
  // An empty stroke answers (0, 0), and other indices are held to the first or last sample.
  // `FinalPoint` relies on this, since it passes -1 for an empty stroke.
  if (count == 0) return Point{0, 0};
  if (index >= count) index = count - 1;
  if (index < 0) index = 0;
  SamplePt* sample = fStroke->GetPoint(index);
  return Point{RoundFixedHalfUp(SampleY(sample)), RoundFixedHalfUp(SampleX(sample))};
}

Point TStrokePublic::FirstPoint() const {
  return GetPoint(0);
}

Point TStrokePublic::FinalPoint() const {
  return GetPoint(Size() - 1);
}

void TStrokePublic::ComputeInkedRect() {
  // Computed once and then kept: points added or a pen size changed after the first call do not
  // alter it.
  if (fInkedRect.top != -32768) return;
  Rect rect;
  GetStrokeRect(fStroke, &rect);
  AdjustForInk(&rect);
  fInkedRect = rect;
}

void TStrokePublic::GetInkedRect(Rect* rect) {
  ComputeInkedRect();
  *rect = fInkedRect;
}

void TStrokePublic::InkOff(unsigned char redraw, unsigned char hobble) {
  if (fStroke->TestFlags(kStrokeInkOff)) return;
  // Set before any redraw is asked for, so that a `Draw` that follows leaves this stroke out. It
  // also makes a second call return at once.
  fStroke->SetFlags(kStrokeInkOff);
  ComputeInkedRect();
  // A stroke still being written may have live ink, so the inker is stopped before the area is
  // redrawn. `hobble` only picks which hook does it, and a hook not installed is passed over.
  if (!fStroke->Done()) {
    auto stop = hobble ? gInkerOffHook : gInkerOffUnHobbledHook;
    if (stop != nullptr) stop(&fInkedRect);
  }
  // Three cases: a `redraw` of 0 only marks the area dirty; otherwise a stroke `Draw` never
  // handled gets a screen refresh, and one it did handle has its area invalidated so that the
  // views repaint what lay beneath.
  if (redraw == 0)
    gInkRedrawHooks.screenDirty(&fInkedRect);
  else if (!fStroke->TestFlags(kStrokeDrawn))
    gInkRedrawHooks.refreshScreen(&fInkedRect);
  else
    gInkRedrawHooks.invalidate(&fInkedRect);
}

void TStrokePublic::Invalidate() {
  // With its ink off, the stroke has nothing to repaint.
  if (fStroke->TestFlags(kStrokeInkOff)) return;
  ComputeInkedRect();
  gInkRedrawHooks.invalidate(&fInkedRect);
}
