// Graphics runs: metrics, line breaking with the squeeze of a picture wider than its line, the run
// rectangle and the exclusive-or hilite frame; and the script shape that a `TXVeltGraphicsRun` draws.
// A shape that cannot be measured or drawn (a damaged script object) stands as a plain 16-pixel square.
#include "text/engine/TXGraphicsRun.h"

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "kernel/RealClock.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "views/paragraph/Shapes.h"

namespace {

constexpr int kGraphicsRunPlainSize = 16;
// Blank pixels on each side of a shape; GetDimensions adds them and DrawContent shifts the shape
// by them, so the two must agree.
constexpr int kGraphicsRunShapeMargin = 2;
constexpr long kGraphicsRunXorMode = 10;
// The hilite state framed in gray; any other state but 0 is framed in black.
constexpr char kGraphicsRunGrayState = 2;
constexpr unsigned long kGraphicsRunAttrEffects = 3;

// Rounds to the nearest pixel, halves upwards: 1.5 gives 2 and -1.5 gives -1. The sum is made in
// 64 bits so that adding the half cannot overflow.
long RoundedPixels(Fixed v) {
  return static_cast<long>((static_cast<int64_t>(v) + 0x8000) >> 16);
}

int16_t Clamped16(long v) {
  return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// The shape of a run's frame, or NIL.
Ref ShapeOf(const RefVar& object) {
  // Anything that is not a frame answers NIL, which callers treat as having no shape.
  if (!IsFrame(object)) return NILREF;
  RefVar tag(Intern("shape"));
  return GetFrameSlotRef(object.Get(), tag.Get());
}

}  // namespace

TXAttrObject* TXGraphicsRun::Reference() {
  // Declared outside the handler so that a copy whose Assign throws can still be freed below.
  TXAttrObject* copy = nullptr;
  TExceptionHandler handler;
  if (handler.Run([&] {
        copy = CreateNew();
        if (copy != nullptr) copy->Assign(this);
      }) != nullptr) {
    if (copy != nullptr) copy->Free();
    return nullptr;
  }
  return copy;
}

void TXGraphicsRun::GetTotalDimensions(int* height, int* width) {
  GetDimensions(height, width);
  int inset = GetHiliteInset();
  *width += static_cast<int>(fWidthAdjustment) + 2 * inset;
  *height += 2 * inset;
}

// The picture stands on the baseline, so its whole height, hilite inset included, is ascent.
void TXGraphicsRun::GetHeightInfo(int* ascent, int* descent, int* leading) {
  int height = 0;
  int width = 0;
  GetDimensions(&height, &width);
  *ascent = height + 2 * GetHiliteInset();
  *descent = 0;
  *leading = 0;
}

// Includes the squeeze left by the last LineBreak, so measuring before and after a break can
// differ. A picture 100 wide with inset 2 and an adjustment of -14 measures 90 pixels, in 16.16.
Fixed TXGraphicsRun::MeasureWidth(const TXLineRunDisplayInfo&) {
  int height = 0;
  int width = 0;
  GetDimensions(&height, &width);
  return static_cast<Fixed>((width + fWidthAdjustment + 2 * GetHiliteInset()) << 16);
}

Fixed TXGraphicsRun::CharToPixel(const TXLineRunDisplayInfo& info, long offset) {
  return TXIndivisibleCharToPixel(info, offset);
}

void TXGraphicsRun::PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) {
  TXIndivisiblePixelToChar(info, x, range);
}

int TXGraphicsRun::LineBreak(const unsigned short*, long end, long, int* width, unsigned char mayForce,
                             long* count) {
  // 1. A fresh measure: the squeeze of an earlier break no longer applies.
  fWidthAdjustment = 0;
  // For a picture 100 wide with inset 2 and 90 pixels left, remaining is -14. Without mayForce the
  // count stays 0; with it the run is taken and the adjustment becomes -14. Width receives the
  // remainder in every case.
  int height = 0;
  int pictureWidth = 0;
  GetDimensions(&height, &pictureWidth);
  int64_t runWidth = static_cast<int64_t>(pictureWidth + 2 * GetHiliteInset()) << 16;
  // 2. What is left once the run stands on the line.
  int64_t remaining = *width - runWidth;
  *width = static_cast<int>(remaining < INT32_MIN ? INT32_MIN : remaining);
  *count = 0;
  // 3. It fits (exactly, or with room to spare).
  if (remaining >= 0) {
    *count = end;
    // An exact fit and a run that does not fit share the result kTXBreakInside; count tells them
    // apart, being end here and 0 there.
    return remaining > 0 ? kTXBreakFits : kTXBreakInside;
  }
  // 4. It moves to the next line.
  if (!mayForce) return kTXBreakInside;
  // 5. It starts the line: squeezed into what there is, in whole pixels rounded down.
  *count = end;
  // The shift rounds towards minus infinity: -13.5 becomes -14, so the squeezed run never exceeds
  // the space.
  fWidthAdjustment = static_cast<long>(remaining >> 16);
  return kTXBreakForced;
}

void TXGraphicsRun::Draw(const TXLineRunDisplayInfo& info, int x, const Rect& lineRect, int) {
  int height = 0;
  int width = 0;
  GetDimensions(&height, &width);
  int inset = GetHiliteInset();
  long left = RoundedPixels(x);
  Rect rect;
  rect.left = Clamped16(left);
  // The width comes from the line's layout, extra width included, not from the picture.
  rect.right = Clamped16(left + RoundedPixels(info.width + info.extraWidth));
  rect.bottom = lineRect.bottom;
  // The picture is aligned to the bottom of the line, whatever the line's height.
  rect.top = Clamped16(static_cast<long>(lineRect.bottom) - (height + 2 * inset));
  // Takes off the room kept for the hilite frame, leaving DrawContent the picture's own area.
  InsetRect(&rect, inset, inset);
  DrawContent(rect);
}

void TXGraphicsRun::GetRunRect(const TXRunPositionInfo& position, Rect* rect) {
  int height = 0;
  int width = 0;
  GetDimensions(&height, &width);
  int inset = GetHiliteInset();
  // The shift drops the fraction: 10.75 becomes 10.
  long left = position.left >> 16;
  long bottom = position.top + position.height;
  rect->left = Clamped16(left);
  rect->right = Clamped16(left + (position.width >> 16));
  rect->bottom = Clamped16(bottom);
  rect->top = Clamped16(bottom - (height + 2 * inset));
  InsetRect(rect, inset, inset);
}

// Keeps the caller's bottom, left and right and works out the top from the picture's height before
// taking off the inset.
void TXGraphicsRun::AdjustRunRect(Rect* rect) {
  int height = 0;
  int width = 0;
  GetDimensions(&height, &width);
  int inset = GetHiliteInset();
  rect->top = Clamped16(static_cast<long>(rect->bottom) - (height + 2 * inset));
  InsetRect(rect, inset, inset);
}

void TXGraphicsRun::SetHilite(char state, const TXRunPositionInfo& position, unsigned char draw) {
  if (!draw) {
    // Only the state is recorded, for callers that do not want the screen touched.
    fHiliteState = static_cast<unsigned char>(state);
    return;
  }
  // Framing twice in exclusive-or removes the frame: the old one goes, the new one comes.
  DrawHilite(position);
  // The state must change between the two calls, since DrawHilite picks its pattern from it. Both
  // use the same position, so the old frame disappears only if it was drawn there.
  fHiliteState = static_cast<unsigned char>(state);
  DrawHilite(position);
}

void TXGraphicsRun::DrawHilite(const TXRunPositionInfo& position) {
  if (fHiliteState == 0) return;
  Rect rect;
  GetRunRect(position, &rect);
  int inset = GetHiliteInset();
  // Undoes the inset made by GetRunRect, so that the frame runs round the picture and not over it.
  InsetRect(&rect, -inset, -inset);
  GrafPort* port = GetCurrentPort();
  // While the port has a polySave, the frame is drawn with the pen as it stands.
  if (port != nullptr && port->polySave != nullptr) {
    FrameRect(&rect);
    return;
  }
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  PenMode(kGraphicsRunXorMode);
  SetFgPattern(GetStdPattern(fHiliteState == kGraphicsRunGrayState ? kGrayPattern : kBlackPattern));
  FrameRect(&rect);
  SetPenState(&saved);
}

unsigned long TXVeltGraphicsRun::GetAttributeFlags(unsigned long code) const {
  unsigned long flags = TXGraphicsRun::GetAttributeFlags(code);
  if (code == kTXGraphicsAttr) flags |= kGraphicsRunAttrEffects;
  return flags;
}

void TXVeltGraphicsRun::Assign(const TXAttrObject* source) {
  // The class is checked before the cast below; a null source, another class or the run itself
  // leaves this run unchanged. Both runs then refer to the same script object.
  if (source == this || source == nullptr || source->GetClassId() != kTXGraphicsRunClass) return;
  fObject = static_cast<const TXVeltGraphicsRun*>(source)->fObject.Get();
}

void TXVeltGraphicsRun::GetDimensions(int* height, int* width) {
  *height = kGraphicsRunPlainSize;
  *width = kGraphicsRunPlainSize;
  // The plain size is already stored, so a missing shape or an exception in ShapeBounds leaves it
  // standing. A shape 30 high and 20 wide gives 34 by 24.
  TExceptionHandler handler;
  handler.Run([&] {
    RefVar shape(ShapeOf(fObject));
    if (ISNIL(shape.Get())) return;
    Rect bounds{};
    ShapeBounds(shape, &bounds);
    *height = bounds.bottom - bounds.top + 2 * kGraphicsRunShapeMargin;
    *width = bounds.right - bounds.left + 2 * kGraphicsRunShapeMargin;
  });
}

void TXVeltGraphicsRun::DrawContent(const Rect& rect) {
  TExceptionHandler handler;
  // An exception ends the drawing quietly and does not reach the caller.
  handler.Run([&] {
    RefVar shape(ShapeOf(fObject));
    if (ISNIL(shape.Get())) return;
    Rect bounds{};
    ShapeBounds(shape, &bounds);
    Point offset;
    // Moves the shape from its own coordinates into rect: with rect.top 50 and bounds.top 10 the
    // offset is 42, which puts the shape's top at 52, inside the margin. The shape is moved, not
    // scaled.
    offset.v = Clamped16(static_cast<long>(rect.top) - bounds.top + kGraphicsRunShapeMargin);
    offset.h = Clamped16(static_cast<long>(rect.left) - bounds.left + kGraphicsRunShapeMargin);
    DrawShape(shape, RefVar(NILREF), offset);
  });
}

unsigned long TXCurrentTicks() {
  return Ticks();
}
