// The print engine's strokes and stroke lists, and the allocator that every block of the engine goes
// through. A failed allocation never answers null: it throws "evt.ex.abt.stack", and every operation
// that builds several blocks frees what it built before the exception passes on.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct RenderAA;

// The owner tag of the engine's blocks.
constexpr uint32_t kTesBlockTag = 0x54455353;  // 'TESS'

// A named block of size bytes (not cleared); the last one is also kept in gTesTemp.
void* TesAllocate(long size);
// Releases a block of TesAllocate; null is allowed.
void TesFree(void* block);
extern void* gTesTemp;

// Frees a block when the scope is left, also by an exception, unless released first.
class TesOwnedBlock {
 public:
  explicit TesOwnedBlock(void* block) : fBlock(block) {}
  ~TesOwnedBlock() { TesFree(fBlock); }
  TesOwnedBlock(const TesOwnedBlock&) = delete;
  TesOwnedBlock& operator=(const TesOwnedBlock&) = delete;
  void Release() { fBlock = nullptr; }

 private:
  void* fBlock;
};

// One engine stroke: count points (16.16) with cached bounds and horizontal middle, pen times and the
// marks that fragmentation, segmentation and word breaking attach.
struct TesStroke {
  int16_t count;       // points; 0 for an empty stroke
  int16_t order;       // position in its word, -1 until numbered
  Fixed mid_x;         // (left + right) >> 1
  FPoint* points;      // owned
  FRect bounds;        // smallest and largest x and y
  int64_t start_time;  // ticks, -1 when none
  int64_t end_time;
  uint8_t seg_kind;    // break mode: 0 ordinary, 1 window only whole, above 1 forced boundary
  uint8_t is_dot;      // both extents below the minimum stroke size
  uint8_t cut_before;  // a fragment continuing the previous stroke
  uint8_t cut_after;   // a fragment continued by the next stroke
  uint16_t seg_mark;   // last segment emitted when segmentation passed this stroke
  uint16_t join_type;  // 0 alone, 1 first, 2 inside, 3 last of a joined group
  Fixed overlap;       // horizontal overlap with the previous stroke
  Fixed gap_score;     // probability that a word starts here
};

// Strokes grouped: the array is the list's; the strokes are the list's only when its destroyer says so.
struct TesStrokeList {
  int16_t count;
  TesStroke** strokes;
  FRect bounds;
};

TesStroke* StrokeNew();
TesStroke* StrokeCreate(int16_t count, const FPoint* points);
void StrokeDestroy(TesStroke* stroke);
// Adopts the points; takes the bounds when given, else computes them. Resets order to -1.
void StrokeSet(TesStroke* stroke, int16_t count, FPoint* points, const FRect* bounds);
void StrokeCalcBounds(TesStroke* stroke);
TesStroke* StrokeDuplicate(const TesStroke* stroke);
// Recomputes the bounds only when they are inverted, then copies them out.
void StrokeFindBounds(TesStroke* stroke, FRect* result);
void StrokeScale(TesStroke* stroke, Fixed sx, Fixed sy);
// Stable insertion sort on mid_x.
void StrokeSort(TesStroke** strokes, int16_t n);
// The same order, keeping the fragments of one pen stroke together.
void StrokeSortFrags(TesStroke** strokes, int16_t n);
// The mean point; (0, 0) and a message on standard output for a null or empty stroke.
void StrokeCentroid(const TesStroke* stroke, FPoint* result);
TesStroke* StrokeSmooth(const TesStroke* stroke, Fixed weight);
TesStroke* StrokeConstrain(const TesStroke* candidate, const TesStroke* reference, Fixed distance);
TesStroke* StrokeDeQuantize(const TesStroke* stroke, Fixed weight, Fixed distance, int16_t iterations);
TesStrokeList* StrokePreprocess(const TesStroke* stroke, Fixed smooth, Fixed deQuantize, Fixed distance,
                                int16_t iterations);
// 1 when a's last point equals b's first point.
int StrokesAdjoin(const TesStroke* a, const TesStroke* b);
// One stroke of n strokes that follow each other end to start; each shared point is kept once.
TesStroke* StrokeJoin(TesStroke* const* strokes, int16_t n);

TesStrokeList* SLCreate(int16_t n, TesStroke* const* strokes);
TesStrokeList* SLNew();
void SLDestroy(TesStrokeList* list, int16_t destroyStrokes);
void SLSet(TesStrokeList* list, int16_t n, TesStroke** strokes, const FRect* bounds);
void SLCalcBounds(TesStrokeList* list);
void SLFindBounds(TesStrokeList* list, FRect* result);
// Stable insertion sort on order.
void SLSort(TesStrokeList* list);
TesStrokeList* SLJoinFragments(TesStrokeList* list);

// Draws into the rasterizer's bitmap: each point maps to (x sx + x0, y sy + y0), then to bitmap pixel
// ((v << log_scale) + 32768) >> 16 taken unsigned, and consecutive points are joined by lines.
void StrokeDrawAAAt(const TesStroke* stroke, RenderAA* raster, Fixed x0, Fixed y0, Fixed sx, Fixed sy);
void SLDrawAAAt(const TesStrokeList* list, RenderAA* raster, Fixed x0, Fixed y0, Fixed sx, Fixed sy);
