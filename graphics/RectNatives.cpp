// The rectangle script functions. Frames are read top, left, bottom, right, each as its low 16 bits;
// integer arguments count by their low 16 bits as signed values and every result coordinate wraps to
// 16 bits.
#include "graphics/RectNatives.h"

#include "graphics/Rectangles.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"

namespace {

int16_t Coordinate(const RefVar& value) {
  return static_cast<int16_t>(static_cast<uint16_t>(IntegerArgument(value) & 0xFFFF));
}

// Reads a bounds frame; false when a slot is missing or not an integer. A value that is not a frame
// is refused by the slot lookup with its own error.
bool ReadRect(const RefVar& frame, Rect* rect) {
  *rect = Rect{};
  return FromObject(frame, *rect);
}

Ref Truth(bool value) {
  return value ? TRUEREF : NILREF;
}

// Maps one point between two frames read after it; NIL when either frame is malformed.
Ref MappedPoint(Point point, const RefVar& fromFrame, const RefVar& toFrame, bool horizontal) {
  Rect from;
  if (!ReadRect(fromFrame, &from)) return NILREF;
  Rect to;
  if (!ReadRect(toFrame, &to)) return NILREF;
  MapPt(&point, &from, &to);
  return MAKEINT(horizontal ? point.h : point.v);
}

}  // namespace

Ref FOffsetRect(const RefVar&, const RefVar& rect, const RefVar& dh, const RefVar& dv) {
  Rect r;
  if (!ReadRect(rect, &r)) return NILREF;
  const int16_t h = Coordinate(dh);
  const int16_t v = Coordinate(dv);
  if (h != 0 || v != 0) OffsetRect(&r, h, v);
  return ToObject(r);
}

Ref FInsetRect(const RefVar&, const RefVar& rect, const RefVar& dh, const RefVar& dv) {
  Rect r;
  if (!ReadRect(rect, &r)) return NILREF;
  const int16_t h = Coordinate(dh);
  const int16_t v = Coordinate(dv);
  InsetRect(&r, h, v);
  return ToObject(r);
}

Ref FIsPtInRect(const RefVar&, const RefVar& x, const RefVar& y, const RefVar& rect) {
  Rect r;
  if (!ReadRect(rect, &r)) return NILREF;
  Point point;
  point.h = Coordinate(x);
  point.v = Coordinate(y);
  return Truth(PtInRect(point, &r));
}

Ref FRectsOverlap(const RefVar&, const RefVar& rect1, const RefVar& rect2) {
  Rect a;
  if (!ReadRect(rect1, &a)) return NILREF;
  Rect b;
  if (!ReadRect(rect2, &b)) return NILREF;
  Rect section;
  return Truth(SectRect(&a, &b, &section));
}

Ref FSectRect(const RefVar&, const RefVar& rect1, const RefVar& rect2) {
  Rect a;
  if (!ReadRect(rect1, &a)) return NILREF;
  Rect b;
  if (!ReadRect(rect2, &b)) return NILREF;
  Rect section;
  if (!SectRect(&b, &a, &section)) section = Rect{};
  return ToObject(section);
}

Ref FUnionRect(const RefVar&, const RefVar& rect1, const RefVar& rect2) {
  if (ISNIL(rect1.Get())) return Clone(rect2);
  Rect a;
  if (!ReadRect(rect1, &a)) return NILREF;
  Rect b;
  if (!ReadRect(rect2, &b)) return NILREF;
  Rect both;
  UnionRect(&a, &b, &both);
  return ToObject(both);
}

Ref FMapRect(const RefVar&, const RefVar& rect, const RefVar& fromFrame, const RefVar& toFrame) {
  Rect r;
  if (!ReadRect(rect, &r)) return NILREF;
  Rect from;
  if (!ReadRect(fromFrame, &from)) return NILREF;
  Rect to;
  if (!ReadRect(toFrame, &to)) return NILREF;
  MapRect(&r, &from, &to);
  return ToObject(r);
}

Ref FMapPtX(const RefVar&, const RefVar& x, const RefVar& fromFrame, const RefVar& toFrame) {
  Point point;
  point.h = Coordinate(x);
  point.v = 0;
  return MappedPoint(point, fromFrame, toFrame, true);
}

Ref FMapPtY(const RefVar&, const RefVar& y, const RefVar& fromFrame, const RefVar& toFrame) {
  Point point;
  point.h = 0;
  point.v = Coordinate(y);
  return MappedPoint(point, fromFrame, toFrame, false);
}

void RegisterRectNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FOffsetRect", FOffsetRect, 3},
      {"FInsetRect", FInsetRect, 3},
      {"FIsPtInRect", FIsPtInRect, 3},
      {"FRectsOverlap", FRectsOverlap, 2},
      {"FSectRect", FSectRect, 2},
      {"FUnionRect", FUnionRect, 2},
      {"FMapRect", FMapRect, 3},
      {"FMapPtX", FMapPtX, 3},
      {"FMapPtY", FMapPtY, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
