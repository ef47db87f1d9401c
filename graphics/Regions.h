// Regions: arbitrary pixel sets as a compact scan-line record in a relocatable block, the set
// operations and insetting built on one scan-line engine, the walker that expands a region into pixel
// masks for the blitter, a one-slot cache of spare regions and small owning wrappers.
//
// The record (host byte order, memory only):
//
//   offset 0   u16   rgnSize   bytes in the record; 12 for the rectangular form
//   offset 2   u16   reserved  0
//   offset 4   Rect  rgnBBox   top, left, bottom, right (i16 each)
//   offset 12  scan data, only when rgnSize > 12:
//              rows, each: y (i16), its inversion x's (i16, ascending, an even number), 0x7FFF;
//              then one more 0x7FFF where the next y would be.
//
// Pixel (h, v) is inside when the x's <= h over all rows with y <= v are odd in number. Every region
// that is one rectangle (or empty, with box 0,0,0,0) is in the 12-byte rectangular form, and the scan
// form lists exactly the corners of the pixel set, so regions equal in pixels are equal in bytes.
// Sizes are read as signed 16-bit values: no record is larger than 32767 bytes. A null handle reads
// as the empty region; operations that would write into one do nothing.
#pragma once

#include <cstdint>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/Rectangles.h"

struct Region {
  uint16_t rgnSize;
  uint16_t reserved;
  Rect rgnBBox;
};
using RgnHandle = Region**;

constexpr long kRectRgnSize = 12;
constexpr long kMaxRgnSize = 32767;
constexpr int16_t kRgnEnd = 0x7FFF;  // ends a row, and after the last row the list of rows

// The operation numbers of `RgnOp` and `DoRgnOp`.
constexpr long kRgnOpSect = 0;
constexpr long kRgnOpDiff = 2;
constexpr long kRgnOpUnion = 4;
constexpr long kRgnOpXor = 6;
constexpr long kRgnOpInset = 8;

inline bool IsRectRgn(const Region* rgn) {
  return rgn->rgnSize <= kRectRgnSize;
}
// The scan data of a region in the scan form.
inline const int16_t* RgnScanData(const Region* rgn) {
  return reinterpret_cast<const int16_t*>(reinterpret_cast<const char*>(rgn) + kRectRgnSize);
}

// Memory for graphics code.
Ptr GfxNewTempPtr(long size);  // at least 4 bytes; null on failure
void GfxDisposeTempPtr(Ptr pointer);
long GfxSafeLock(Handle handle);  // answers the lock state to restore with `HSetState`, then locks

RgnHandle NewRgn();  // null when out of memory
void DisposeRgn(RgnHandle rgn);
void SetRectRgn(RgnHandle rgn, long left, long top, long right, long bottom);
void RectRgn(RgnHandle rgn, const Rect* rect);
void SetEmptyRgn(RgnHandle rgn);
bool CopyRgn(RgnHandle src, RgnHandle dst);  // false and dst unchanged when dst cannot be sized
void OffsetRgn(RgnHandle rgn, long dh, long dv);
bool EmptyRgn(RgnHandle rgn);
bool EqualRgn(RgnHandle a, RgnHandle b);
bool IsWideOpenRgn(RgnHandle rgn);
bool PtInRgn(Point point, RgnHandle rgn);
bool RectInRgn(const Rect* rect, RgnHandle rgn);

// Set operations; dst may be an operand. When the result cannot be made (no memory, or more than
// 32767 bytes) dst keeps what it held.
void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst);  // a minus b
void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst);
void DoRgnOp(long op, RgnHandle a, RgnHandle b, RgnHandle dst);

// Shrinks by dh horizontally and dv vertically (negative grows); on failure the region is unchanged.
void InsetRgn(RgnHandle rgn, long dh, long dv);
void MapRgn(RgnHandle rgn, const Rect* src, const Rect* dst);
// 0 when the region meets r in exactly one rectangle, which replaces r; otherwise the points found
// minus 4 (-4 no intersection, -5 failure, positive for more than one rectangle) and r unchanged.
long TrimRect(RgnHandle rgn, Rect* rect);

// The inversion-point form: points (y, x) sorted by v then h, equal pairs cancelled.
void SortPoints(Point* points, long count);
void GfxQuickSort(Point* first, Point* last);
void CullPoints(Point* points, long* count);
OSErr PutRect(const Rect* rect, Handle buffer, long* used, long* allocated);
long PutRgn(RgnHandle rgn, Handle buffer, long* used, long* allocated);
long PackRgn(const Point* points, long count, RgnHandle rgn);
// The scan-line engine: writes the result's points into out (outSize bytes; grown by 256 bytes at a
// time when mayGrow) and answers how many, or -1.
long RgnOp(RgnHandle a, RgnHandle b, Handle out, long outSize, long op, long dist, long mayGrow);
// A set operation of the engine written straight into dst (which may be a or b) as packing its points
// would: 0, or -1 with dst as it was. The rows are held meanwhile in a buffer of the engine's own and,
// when they outgrow it, in scratch (grown as needed; made and freed here when null, dst becoming empty
// when it cannot be made).
long RgnOpInto(RgnHandle a, RgnHandle b, long op, Handle scratch, RgnHandle dst);

// The region walker: expands a region, scan line by scan line, into a mask of `depth` bits a pixel
// (all ones inside), pixels packed from the most significant bit of host-order 32-bit words. The depth
// is the current port's. The caller keeps the region's block from moving while it walks.
struct RgnState {
  const Region* region;
  const int16_t* nextRow;
  uint32_t* mask;
  long lastWord;
  long thisY;
  long nextY;
  long left;
  long right;
  long origin;
  long shift;
  long depth;
  // The two rows that stand for a region in the rectangular form: nextRow points in here, so a
  // state must not be copied while it walks such a region.
  int16_t rectRows[9];
};
void InitRgn(const Region* rgn, RgnState* state, long left, long right, long origin, uint32_t* mask);
void InitRgnRec(const Region* rgn, RgnState* state, long left, long right, long origin);
// As `InitRgn`, with the mask built at depth (1 to 32) instead of the current port's.
void InitRgnAtDepth(const Region* rgn, RgnState* state, long left, long right, long origin, uint32_t* mask,
                    long depth);
long SeekRgn(RgnState* state, long y);

// The one-slot cache of a spare region; a cached region keeps its old contents.
extern RgnHandle gCachedRgn;
RgnHandle NewCachedRgn();  // throws "evt.ex.outofmem" (-10007) when no region can be had
void DisposeCachedRgn(RgnHandle rgn);

// Owns a region handle. Copying moves the handle: the source is left holding null.
class TRegionVar;
class TRegion {
 public:
  TRegion() : fRegion(nullptr) {}
  explicit TRegion(RgnHandle rgn) : fRegion(rgn) {}
  TRegion(TRegion& other) : fRegion(other.StealRegion()) {}
  TRegion(TRegionVar& other);
  TRegion& operator=(TRegion&) = delete;
  ~TRegion() { DisposeCachedRgn(fRegion); }

  operator RgnHandle() const { return fRegion; }
  RgnHandle StealRegion() {
    RgnHandle rgn = fRegion;
    fRegion = nullptr;
    return rgn;
  }

 private:
  RgnHandle fRegion;
};

// A region that lives for a block: taken from the cache (or made), returned to it by the destructor or
// by the clean-up record when an exception passes.
class TRegionVar {
 public:
  TRegionVar();
  TRegionVar(TRegion& other);
  ~TRegionVar();
  TRegionVar(const TRegionVar&) = delete;
  TRegionVar& operator=(TRegion& other);

  operator RgnHandle() const { return fRegion; }
  RgnHandle StealRegion() {
    RgnHandle rgn = fRegion;
    fRegion = nullptr;
    return rgn;
  }

 private:
  static void Cleanup(void* self);
  RgnHandle fRegion;
  TCleanupRecord fCleanup;
};

// A region member without a clean-up record.
class TRegionStruct {
 public:
  TRegionStruct();
  ~TRegionStruct();
  TRegionStruct(const TRegionStruct&) = delete;
  TRegionStruct& operator=(TRegion& other);

  operator RgnHandle() const { return fRegion; }

 private:
  RgnHandle fRegion;
};

// A rectangular region held inside the object: its address reads as a region handle that is never
// resized or freed.
class TRectangularRegion {
 public:
  explicit TRectangularRegion(const Rect& rect);
  TRectangularRegion(const TRectangularRegion&) = delete;
  operator RgnHandle() { return &fMaster; }

 private:
  Region* fMaster;
  Region fRegion;
};
