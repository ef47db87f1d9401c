// What the polygon view's files share: copies of shapes taken out of the object heap (which may move
// at any allocation), the slots the view reads, and the mapping of the edit view's live scaling.
#pragma once

#include <cstring>
#include <vector>

#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "views/paragraph/PolygonView.h"

namespace polygon_view {

// A shape block held outside the object heap: a header and count points.
class ShapeBuffer {
 public:
  ShapeBuffer() { Resize(0); }
  explicit ShapeBuffer(long count) { Resize(count); }
  // A copy of a `polygonShape` binary; its count is cut to what the binary holds (none when the
  // value is not a binary).
  static ShapeBuffer FromBinary(const RefVar& points) {
    ShapeBuffer buffer;
    if (!IsBinary(points)) return buffer;
    long count = PolygonBinaryCount(points);
    buffer.Resize(count);
    const char* data = BinaryData(points.Get());
    std::memcpy(buffer.fBytes.data(), data, 2);
    if (count > 0) std::memcpy(buffer.fBytes.data() + 4, data + 4, static_cast<size_t>(4 * count));
    buffer.Shape()->count = static_cast<int16_t>(count);
    return buffer;
  }
  static ShapeBuffer FromShape(const PolygonShape* shape) {
    ShapeBuffer buffer(shape == nullptr ? 0 : shape->Count());
    if (shape != nullptr) {
      std::memcpy(buffer.fBytes.data(), shape, static_cast<size_t>(PolygonShapeSize(shape->Count())));
      buffer.Shape()->count = static_cast<int16_t>(shape->Count());
    }
    return buffer;
  }
  void Resize(long count) {
    fBytes.assign(static_cast<size_t>(PolygonShapeSize(count)), 0);
    Shape()->count = static_cast<int16_t>(count);
  }
  PolygonShape* Shape() { return reinterpret_cast<PolygonShape*>(fBytes.data()); }
  const PolygonShape* Shape() const { return reinterpret_cast<const PolygonShape*>(fBytes.data()); }
  Point* Points() { return Shape()->Points(); }
  long Count() const { return Shape()->Count(); }
  long Kind() const { return Shape()->kind; }
  // Writes the kind and the points back into the binary (which holds at least as many).
  void StoreInto(const RefVar& points) const {
    if (!IsBinary(points) || Length(points) < PolygonShapeSize(Count())) return;
    std::memcpy(BinaryData(points.Get()), fBytes.data(), fBytes.size());
  }

 private:
  std::vector<char> fBytes;
};

inline Ref Sym(const char* name) {
  return Intern(name);
}

// A slot of a frame, NIL when the value is not a frame.
inline Ref FrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// The mapping of the edit view's live scaling, nothing when it is not scaling.
void MapThroughEditTransform(Point* p);
void MapThroughEditTransform(Rect* r);
// The top-left corner of the view's bounds.
inline Point Corner(const TView* view) {
  return Point{view->viewBounds.top, view->viewBounds.left};
}
// The piece kind of a hilite over a whole shape or over part of it.
long HiliteKind(long shapeKind, bool whole);
// Sends a command through the application.
void DispatchPolygonCommand(const RefVar& command);
// The polygon hilite an element of `hilites` names, null for none.
TPolygonHilite* PolygonHiliteOf(Ref element);
// Offsets every point of a shape block by (dh, dv).
void OffsetPoints(Point* points, long count, long dh, long dv);
// A binary of the view's points that may be written: a read-only one is replaced by a copy.
Ref WritablePoints(TPolygonView* view);

}  // namespace polygon_view
