// Region records and the operations on whole regions: making and copying them, moving, comparing,
// membership, the set operations with their shortcuts for rectangles, insetting, mapping and
// trimming, the one-slot cache and the owning wrappers. Rectangles are answered from the boxes
// without allocating.
#include "graphics/Regions.h"

#include <algorithm>
#include <cstring>

namespace {

Handle AsHandle(RgnHandle rgn) {
  return reinterpret_cast<Handle>(rgn);
}

// The empty region that a null handle reads as.
struct TEmptyRegion {
  // Points at the record beside it, so `&master` works like an ordinary region handle without any
  // allocation. A copy would still point into the original, and the handle lasts only as long as
  // this object.
  Region* master = &record;
  Region record{kRectRgnSize, 0, Rect{0, 0, 0, 0}};
  RgnHandle Handle() { return &master; }
};

// Turns rgn into a plain rectangle in place; a null rgn is ignored. The block is only ever shrunk
// here, and the record pointer is fetched after the resize, which may move the block.
void SetRectRegion(RgnHandle rgn, const Rect& rect) {
  if (rgn == nullptr) return;
  if ((*rgn)->rgnSize > kRectRgnSize) SetHandleSize(AsHandle(rgn), kRectRgnSize);
  Region* record = *rgn;
  record->rgnSize = kRectRgnSize;
  // An empty or inverted rectangle is stored as all zeros, so empty regions written here match
  // byte for byte in `SameRecord`.
  record->rgnBBox = EmptyRect(&rect) ? Rect{0, 0, 0, 0} : rect;
}

// The sizes are compared first, so the byte comparison never runs past a shorter record, and it
// covers at least the whole header.
bool SameRecord(const Region* a, const Region* b) {
  return a->rgnSize == b->rgnSize && std::memcmp(a, b, std::max<size_t>(a->rgnSize, kRectRgnSize)) == 0;
}

// The general case of a set operation: the engine's rows written into dst, through a scratch handle
// made only when they outgrow the engine's own buffer. A missing scratch block empties dst; a failed
// operation leaves dst as it was.
void OperateRgn(long op, RgnHandle a, RgnHandle b, RgnHandle dst) {
  RgnOpInto(a, b, op, nullptr, dst);
}

}  // namespace

// Asks for at least 4 bytes, so a zero or negative size still yields a real block.
Ptr GfxNewTempPtr(long size) {
  return NewPtr(static_cast<Size>(std::max(size, 4L)));
}

void GfxDisposeTempPtr(Ptr pointer) {
  if (pointer != nullptr) DisposPtr(pointer);
}

// Returns the state from before the lock. Callers hand it back to `HSetState`, as `RectInRgn`
// does, so a handle that was already locked stays locked.
long GfxSafeLock(Handle handle) {
  long state = HGetState(handle);
  HLock(handle);
  return state;
}

RgnHandle NewRgn() {
  Handle handle = NewHandle(kRectRgnSize);
  if (handle == nullptr) return nullptr;
  auto rgn = reinterpret_cast<RgnHandle>(handle);
  **rgn = Region{kRectRgnSize, 0, Rect{0, 0, 0, 0}};
  return rgn;
}

void DisposeRgn(RgnHandle rgn) {
  if (rgn != nullptr) DisposHandle(AsHandle(rgn));
}

void SetRectRgn(RgnHandle rgn, long left, long top, long right, long bottom) {
  Rect rect;
  SetRect(&rect, left, top, right, bottom);
  SetRectRegion(rgn, rect);
}

void RectRgn(RgnHandle rgn, const Rect* rect) {
  SetRectRegion(rgn, *rect);
}

void SetEmptyRgn(RgnHandle rgn) {
  SetRectRegion(rgn, Rect{0, 0, 0, 0});
}

// True when dst holds the contents of src, a null src counting as empty. The resize comes before
// either handle is dereferenced, because it can move blocks; if it fails, dst is untouched.
bool CopyRgn(RgnHandle src, RgnHandle dst) {
  if (src == dst) return true;
  if (dst == nullptr) return false;
  TEmptyRegion empty;
  if (src == nullptr) src = empty.Handle();
  Size size = (*src)->rgnSize;
  if (GetHandleSize(AsHandle(dst)) != size && SetHandleSize(AsHandle(dst), size) != 0) return false;
  std::memmove(*dst, *src, size);
  return true;
}

void OffsetRgn(RgnHandle rgn, long dh, long dv) {
  if (rgn == nullptr || (dh == 0 && dv == 0)) return;
  Region* record = *rgn;
  OffsetRect(&record->rgnBBox, dh, dv);
  if (IsRectRgn(record)) return;
  auto* data = reinterpret_cast<int16_t*>(reinterpret_cast<char*>(record) + kRectRgnSize);
  // Each row is a y, its x values and an end mark, and one more end mark closes the list. With dh
  // 5 and dv 2, the row 10, 20, 30, end becomes 12, 25, 35, end. The marks must not be shifted.
  while (*data != kRgnEnd) {
    *data = static_cast<int16_t>(*data + dv);
    for (++data; *data != kRgnEnd; ++data)
      *data = static_cast<int16_t>(*data + dh);
    ++data;
  }
}

bool EmptyRgn(RgnHandle rgn) {
  return rgn == nullptr || EmptyRect(&(*rgn)->rgnBBox);
}

bool EqualRgn(RgnHandle a, RgnHandle b) {
  if (a == b) return true;
  TEmptyRegion emptyA;
  TEmptyRegion emptyB;
  if (a == nullptr) a = emptyA.Handle();
  if (b == nullptr) b = emptyB.Handle();
  return SameRecord(*a, *b);
}

// A null handle counts as wide open here, although the set operations and `EmptyRgn` read it as
// empty.
bool IsWideOpenRgn(RgnHandle rgn) {
  if (rgn == nullptr) return true;
  const Region* record = *rgn;
  const Rect& box = record->rgnBBox;
  return IsRectRgn(record) && box.top <= -32767 && box.left <= -32767 && box.right >= 32766 &&
         box.bottom >= 32766;
}

bool PtInRgn(Point point, RgnHandle rgn) {
  if (rgn == nullptr) return false;
  const Region* record = *rgn;
  if (!PtInRect(point, &record->rgnBBox)) return false;
  if (IsRectRgn(record)) return true;
  bool inside = false;
  // Each x inverts everything to its right from its row downwards, so the parity of the crossings
  // at or left of the point decides. With rows 10: 20 30 and 15: 25 30, the point v 17, h 27 flips
  // at 20 and again at 25, so it is outside; h 22 flips once and is inside. Rows ascend, so the
  // walk stops at the first one below the point.
  for (const int16_t* data = RgnScanData(record); *data != kRgnEnd && *data <= point.v;) {
    for (++data; *data != kRgnEnd; ++data) {
      if (point.h >= *data) inside = !inside;
    }
    ++data;
  }
  return inside;
}

void DoRgnOp(long op, RgnHandle a, RgnHandle b, RgnHandle dst) {
  if (dst == nullptr) return;
  TEmptyRegion emptyA;
  TEmptyRegion emptyB;
  if (a == nullptr) a = emptyA.Handle();
  if (b == nullptr) b = emptyB.Handle();
  // Catches equal contents as well as the same handle: a region met or joined with itself is
  // itself, and subtracting it or combining by exclusive-or leaves nothing.
  if (a == b || SameRecord(*a, *b)) {
    if (op == kRgnOpSect || op == kRgnOpUnion) {
      CopyRgn(a, dst);
    } else {
      SetEmptyRgn(dst);
    }
    return;
  }
  // Copies rather than pointers, since dst may be a or b and its block may be rewritten or moved.
  Rect boxA = (*a)->rgnBBox;
  Rect boxB = (*b)->rgnBBox;
  Rect common;
  bool meet = SectRect(&boxA, &boxB, &common);
  switch (op) {
    case kRgnOpSect:
      if (!meet) {
        SetEmptyRgn(dst);
      } else if (IsRectRgn(*a) && IsRectRgn(*b)) {
        // Two overlapping rectangles always meet in a rectangle: top, left, bottom, right of 0, 0,
        // 10, 10 and 5, 5, 20, 20 give 5, 5, 10, 10.
        RectRgn(dst, &common);
      } else {
        OperateRgn(op, a, b, dst);
      }
      return;
    case kRgnOpDiff:
      // When the boxes do not meet, b cannot remove anything and a is the answer.
      if (!EmptyRect(&boxB) && meet) {
        OperateRgn(op, a, b, dst);
      } else {
        CopyRgn(a, dst);
      }
      return;
    case kRgnOpUnion:
    case kRgnOpXor:
      // Only an empty operand is a shortcut here, because two rectangles can combine into a shape
      // that is not one.
      if (EmptyRect(&boxB)) {
        CopyRgn(a, dst);
      } else if (EmptyRect(&boxA)) {
        CopyRgn(b, dst);
      } else {
        OperateRgn(op, a, b, dst);
      }
      return;
    default:
      return;
  }
}

void SectRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  DoRgnOp(kRgnOpSect, a, b, dst);
}

void UnionRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  DoRgnOp(kRgnOpUnion, a, b, dst);
}

void DiffRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  DoRgnOp(kRgnOpDiff, a, b, dst);
}

void XorRgn(RgnHandle a, RgnHandle b, RgnHandle dst) {
  DoRgnOp(kRgnOpXor, a, b, dst);
}

namespace {

// One pass of insetting: every scan line of src inset by d, the points transposed, sorted and packed
// into dst. False (dst as it was) when the pass cannot be done.
bool InsetPass(RgnHandle src, long d, RgnHandle dst) {
  long size = 2 * long{(*src)->rgnSize};
  Handle scratch = NewHandle(static_cast<Size>(size));
  if (scratch == nullptr) return false;
  long count = RgnOp(src, src, scratch, size, kRgnOpInset, d, 1);
  bool done = false;
  if (count >= 0) {
    HLock(scratch);
    auto* points = reinterpret_cast<Point*>(*scratch);
    // Swapping the coordinates turns columns into rows, so the next pass insets the other axis and
    // swaps them back. The swap breaks the row order, hence the sort before packing. As dst is
    // written only from scratch, src and dst may be the same region.
    for (long k = 0; k < count; ++k)
      std::swap(points[k].v, points[k].h);
    SortPoints(points, count);
    done = PackRgn(points, count, dst) == 0;
    HUnlock(scratch);
  }
  DisposHandle(scratch);
  return done;
}

}  // namespace

void InsetRgn(RgnHandle rgn, long dh, long dv) {
  if (rgn == nullptr || (dh == 0 && dv == 0)) return;
  Region* record = *rgn;
  if (IsRectRgn(record)) {
    // An empty region stays empty: growing its all-zero box would give it pixels.
    if (EmptyRect(&record->rgnBBox)) return;
    InsetRect(&record->rgnBBox, dh, dv);
    // A box inset past its middle is empty: 10 wide with dh 6 would run from 6 to 4.
    if (EmptyRect(&record->rgnBBox)) record->rgnBBox = Rect{0, 0, 0, 0};
    return;
  }
  // Both passes work on a region of their own, so that a pass that fails leaves rgn as it was rather
  // than transposed.
  RgnHandle work = NewRgn();
  if (work == nullptr) return;
  // The first pass insets horizontally and leaves work transposed; the second insets by dv and
  // restores the orientation. rgn is replaced only after both succeed.
  if (InsetPass(rgn, dh, work) && InsetPass(work, dv, work)) CopyRgn(work, rgn);
  DisposeRgn(work);
}

void MapRgn(RgnHandle rgn, const Rect* src, const Rect* dst) {
  if (rgn == nullptr || EqualRect(src, dst)) return;
  if (IsRectRgn(*rgn)) {
    MapRect(&(*rgn)->rgnBBox, src, dst);
    return;
  }
  constexpr long kInitialPointBytes = 256;
  Handle scratch = NewHandle(kInitialPointBytes);
  if (scratch == nullptr) return;
  long used = 0;
  long allocated = kInitialPointBytes;
  if (PutRgn(rgn, scratch, &used, &allocated) != 0) {
    // Locked only now, since `PutRgn` takes the handle with its used and allocated counts before
    // any raw pointer is held.
    HLock(scratch);
    auto* points = reinterpret_cast<Point*>(*scratch);
    long count = used / 4;
    for (long k = 0; k < count; ++k)
      MapPt(&points[k], src, dst);
    // Mapping can change the order of points or make them coincide, so they are sorted and culled
    // again before packing, as in `CloseRgn`.
    SortPoints(points, count);
    CullPoints(points, &count);
    PackRgn(points, count, rgn);
    HUnlock(scratch);
  }
  DisposHandle(scratch);
}

// Trims rect to its overlap with rgn when that overlap is a single rectangle, and returns 0.
// Otherwise rect is unchanged: -5 means the operation failed, -4 that no points came out, and a
// positive result that the shape has more than four points.
long TrimRect(RgnHandle rgn, Rect* rect) {
  TRectangularRegion local(*rect);
  TEmptyRegion empty;
  if (rgn == nullptr) rgn = empty.Handle();
  char points[24];
  // `&master` serves as a handle to the stack buffer, which has room for six 4-byte points.
  char* master = points;
  long count = RgnOp(rgn, local, &master, sizeof points, kRgnOpSect, 0, 0);
  if (count < 0) return -5;
  if (count != 4) return count - 4;
  Point corners[4];
  // The points come by row, then column, so the first is the top left corner and the last the
  // bottom right.
  std::memcpy(corners, points, sizeof corners);
  *rect = Rect{corners[0].v, corners[0].h, corners[3].v, corners[3].h};
  return 0;
}

// Holds at most one spare region, and is null while that region is lent out.
RgnHandle gCachedRgn = nullptr;

// A region from the slot keeps whatever contents it had when it was given back, so callers must
// set it before reading it.
RgnHandle NewCachedRgn() {
  RgnHandle rgn = gCachedRgn;
  if (rgn != nullptr) {
    gCachedRgn = nullptr;
    return rgn;
  }
  rgn = NewRgn();
  if (rgn == nullptr) OutOfMemory();
  return rgn;
}

// Takes ownership of rgn, keeping it if the slot is free and disposing of it otherwise. Null is
// harmless.
void DisposeCachedRgn(RgnHandle rgn) {
  if (gCachedRgn == nullptr) {
    gCachedRgn = rgn;
  } else if (rgn != nullptr) {
    DisposeRgn(rgn);
  }
}

TRegion::TRegion(TRegionVar& other) : fRegion(other.StealRegion()) {}

TRegionVar::TRegionVar() : fRegion(NewCachedRgn()), fCleanup(Cleanup, this) {}

TRegionVar::TRegionVar(TRegion& other) : fRegion(other.StealRegion()), fCleanup(Cleanup, this) {}

TRegionVar::~TRegionVar() {
  // Removed before the region is given back, so the handler cannot give it back a second time.
  fCleanup.Remove();
  DisposeCachedRgn(fRegion);
}

// The handler stays registered across the assignment, because `Cleanup` reads fRegion only when it
// runs.
TRegionVar& TRegionVar::operator=(TRegion& other) {
  DisposeCachedRgn(fRegion);
  fRegion = other.StealRegion();
  return *this;
}

void TRegionVar::Cleanup(void* self) {
  auto* var = static_cast<TRegionVar*>(self);
  DisposeCachedRgn(var->fRegion);
  // Cleared so that a destructor running later passes null instead of returning the region twice.
  var->fRegion = nullptr;
}

TRegionStruct::TRegionStruct() : fRegion(NewCachedRgn()) {}

TRegionStruct::~TRegionStruct() {
  DisposeCachedRgn(fRegion);
}

TRegionStruct& TRegionStruct::operator=(TRegion& other) {
  DisposeCachedRgn(fRegion);
  fRegion = other.StealRegion();
  return *this;
}

// The master pointer refers to a member of this object, so the handle is valid only while the
// object stays in place, and it must not be resized as a heap block. The rectangle is stored as
// given, even if empty.
TRectangularRegion::TRectangularRegion(const Rect& rect)
    : fMaster(&fRegion), fRegion{kRectRgnSize, 0, rect} {}
