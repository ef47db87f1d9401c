// The engine's pools, rectangles and the display's clipping, invalidation and scrolling. The clipping
// operations take their scratch regions from `gTXTempRegions` when the engine has made it.
#include "text/engine/TXUtilities.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "graphics/GrafPorts.h"
#include "graphics/Scrolling.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "views/core/RootView.h"

// Supplies pooled scratch objects, ROM object lookups, rectangle arithmetic and the drawing
// operations on the current port. The clipping calls borrow a scratch region only when the port's
// clip is not a plain rectangle, and give it back before they return. TXClipFurther changes the
// port's clip and leaves its old form with the caller, while TXCalcClipRect only measures. The
// last two functions map between pixels and offsets for runs that are hit as a whole.
TXTempRegions* gTXTempRegions = nullptr;

void* TXTempReferences::Get() {
  for (Entry& entry : fEntries) {
    if (entry.inUse) continue;
    // Entries are filled on first use and keep their object after Done, so a later Get reuses it.
    // A failed creation leaves the entry free for another try.
    if (entry.object == nullptr) entry.object = CreateNewReference();
    if (entry.object == nullptr) return nullptr;
    entry.inUse = true;
    return entry.object;
  }
  return CreateNewReference();
}

void TXTempReferences::Done(void* object) {
  if (object == nullptr) return;
  // Ownership is told by address: a pooled object is only marked free, while one made beyond the
  // pool matches no entry and is destroyed below.
  for (Entry& entry : fEntries) {
    if (entry.object != object) continue;
    entry.inUse = false;
    return;
  }
  FreeReference(object);
}

bool TXTempReferences::IsPooled(const void* object) const {
  return std::any_of(std::begin(fEntries), std::end(fEntries),
                     [object](const Entry& entry) { return object != nullptr && entry.object == object; });
}

// FreeReference is virtual and pure in the base, so this has to run while the derived part still
// exists; the base destructor would be too late.
void TXTempReferences::FreeAll() {
  for (Entry& entry : fEntries) {
    if (entry.object != nullptr) FreeReference(entry.object);
    entry = Entry{};
  }
}

Ref TXROMObject(const char* name) {
  long index = ROMMagicPointerIndex(name);
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return gMagicPointerTables[0][index];
}

Ref TXCloneROMFrame(const char* name) {
  RefVar canonical(TXROMObject(name));
  return IsFrame(canonical) ? Clone(canonical) : AllocateFrame();
}

RgnHandle TXTakeScratchRegion() {
  return gTXTempRegions != nullptr ? gTXTempRegions->GetRegion() : NewRgn();
}

void TXGiveBackScratchRegion(RgnHandle rgn) {
  if (gTXTempRegions != nullptr)
    gTXTempRegions->Done(rgn);
  else if (rgn != nullptr)
    DisposeRgn(rgn);
}

namespace {

constexpr long kLargestCoordinate = 32767;

}  // namespace

void TXLongRect::Offset(long h, long v) {
  left += h;
  right += h;
  top += v;
  bottom += v;
}

bool TXLongRect::Sect(const TXLongRect& other, TXLongRect* result) const {
  // Built in a local first, so result may be this rectangle or other. It is stored even when the
  // two do not meet, and may then have bottom above top or right before left.
  TXLongRect sect{std::max(top, other.top), std::max(left, other.left), std::min(bottom, other.bottom),
                  std::min(right, other.right)};
  *result = sect;
  return sect.bottom > sect.top && sect.right > sect.left;
}

bool TXLongRect::IsPointInside(const TXLongPoint& point) const {
  return point.v >= top && point.v <= bottom && point.h >= left && point.h <= right;
}

long TXClipValue(long v, long min, long max) {
  // min is tested first and so wins when the limits cross: with min 10 and max 3, a v of 5 gives
  // 10 but a v of 12 gives 3.
  if (v <= min) return min;
  return std::min(v, max);
}

void TXAddToArrayElements(long delta, char* base, long count, int stride) {
  for (long i = 0; i < count; ++i) {
    long value;
    // Copied through a local because base and stride need not put the value on an aligned address.
    std::memcpy(&value, base + i * stride, sizeof value);
    value += delta;
    std::memcpy(base + i * stride, &value, sizeof value);
  }
}

void TXAddToLongArray(long delta, long* values, long count) {
  for (long i = 0; i < count; ++i)
    values[i] += delta;
}

// A rectangular clip (the 12-byte form holds only its bounds) is narrowed by rectangle arithmetic; a
// complex one by intersecting regions.
int TXClipFurther(Rect* r, RgnHandle savedClip) {
  GrafPort* port = GetCurrentPort();
  RgnHandle clip = port->clipRgn;
  // The old clip must be copied before anything narrows it, since the complex case below
  // overwrites the port's own region and relies on this copy to undo that.
  GetClip(savedClip);
  if (IsRectRgn(*clip)) {
    Rect bounds = (*clip)->rgnBBox;
    if (!SectRect(r, &bounds, r)) return 0;
    ClipRect(r);
    return 1;
  }
  RgnHandle scratch = TXTakeScratchRegion();
  if (scratch == nullptr) return 0;
  RectRgn(scratch, r);
  SectRgn(clip, scratch, clip);
  TXGiveBackScratchRegion(scratch);
  if (EmptyRgn(clip)) {
    SetClip(savedClip);
    return 0;
  }
  *r = (*clip)->rgnBBox;
  return 1;
}

int TXCalcClipRect(Rect* r) {
  RgnHandle clip = GetCurrentPort()->clipRgn;
  if (IsRectRgn(*clip)) {
    Rect bounds = (*clip)->rgnBBox;
    return SectRect(r, &bounds, r) ? 1 : 0;
  }
  RgnHandle scratch = TXTakeScratchRegion();
  if (scratch == nullptr) return 0;
  RectRgn(scratch, r);
  // The result goes to the scratch region, which leaves the port's clip untouched.
  SectRgn(clip, scratch, scratch);
  *r = (*scratch)->rgnBBox;
  TXGiveBackScratchRegion(scratch);
  return EmptyRect(r) ? 0 : 1;
}

int TXInvalSectRect(Rect* r, RgnHandle rgn) {
  RgnHandle region = rgn != nullptr ? rgn : GetCurrentPort()->clipRgn;
  if (!RectInRgn(r, region)) return 0;
  if (gRootView != nullptr) gRootView->Dirty(r);
  return 1;
}

int TXScrollRect(const Rect& r, long dh, long dv, RgnHandle update, unsigned char extend) {
  GrafPort* port = GetCurrentPort();
  long top = r.top;
  long left = r.left;
  long bottom = r.bottom;
  long right = r.right;
  // The area grows on the side the pixels move towards: with dv 20 a bottom of 100 becomes 120,
  // with dv -20 a top of 0 becomes -20. The clamp keeps the sums within a Rect's 16-bit
  // coordinates.
  if (extend) {
    if (dv >= 0)
      bottom = std::clamp(bottom + dv, -kLargestCoordinate, kLargestCoordinate);
    else
      top = std::clamp(top + dv, -kLargestCoordinate, kLargestCoordinate);
    if (dh >= 0)
      right = std::clamp(right + dh, -kLargestCoordinate, kLargestCoordinate);
    else
      left = std::clamp(left + dh, -kLargestCoordinate, kLargestCoordinate);
  }
  Rect area;
  SetRect(&area, left, top, right, bottom);
  Rect portRect = port->portRect;
  SectRect(&area, &portRect, &area);
  long width = portRect.right - portRect.left;
  long height = portRect.bottom - portRect.top;
  // A shift of the port's full width or height already moves every pixel out, so larger distances
  // are cut to that.
  ScrollRect(&area, std::clamp(dh, -width, width), std::clamp(dv, -height, height), update);
  return EmptyRgn(update) ? 0 : 1;
}

Fixed TXIndivisibleCharToPixel(const TXLineRunDisplayInfo& info, long offset) {
  return offset == 0 ? 0 : info.width + info.extraWidth;
}

// Compared in whole pixels. A run standing for a control character (a picture) keeps a quarter of its
// width at each end for placing the caret beside it; elsewhere the whole run is selected.
void TXIndivisiblePixelToChar(const TXLineRunDisplayInfo& info, int pixel, TXOffsetRange* range) {
  long full = (static_cast<long>(info.width) + info.extraWidth + 0x8000) >> 16;
  long x = (static_cast<long>(pixel) + 0x8000) >> 16;
  bool control = info.length > 0 && info.chars != nullptr && info.chars[0] < 32;
  // With a full width of 40 the margin is 10: pixels up to 10 fall before the picture, from 30 on
  // after it, and those between select it whole. Without a margin the limits are 0 and 40.
  long margin = control ? full / 4 : 0;
  long count = info.length;
  if (x <= margin)
    range->Set(0, 0, 0, 0);
  else if (x >= full - margin)
    range->Set(count, count, count != 0, count != 0);
  else
    range->Set(0, count, 0, 1);
}
