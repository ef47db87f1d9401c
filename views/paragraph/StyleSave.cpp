// Applying style frames while shapes are drawn (see StyleSave.h).
#include "views/paragraph/StyleSave.h"

#include <algorithm>

#include "base/Memory.h"
#include "graphics/GfxScaler.h"
#include "graphics/Rectangles.h"
#include "graphics/Transforms.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "views/core/ViewPatterns.h"
#include "views/paragraph/Shapes.h"

namespace {

// The order must match EStyleSlot: the same number picks the name here and the bit in a cache
// entry's mask.
constexpr const char* kStyleSlotNames[kStyleSlotCount] = {
    "transferMode",  "fillPattern", "penPattern", "textPattern", "pensize",
    "justification", "font",        "clipping",   "transform",   "selection"};

// The style's slot symbols (interned at each use: the object system may be started again).
Ref StyleSlotTag(long bit) {
  return Intern(kStyleSlotNames[bit]);
}

}  // namespace

// A pattern the port still uses as its foreground is replaced before it is freed; otherwise the
// port would be left with a handle to disposed memory. A pattern that isn't owned is left alone.
TPattern::~TPattern() {
  if (!owned) return;
  if (installed && GetCurrentPort() != nullptr && GetFgPattern() == pattern) SetFgPattern(GetStdPattern(4));
  DisposePattern(pattern);
}

long TPattern::GetFillPattern(const RefVar& value, long defaultValue) {
  if (ISNIL(value.Get())) return defaultValue;
  return GetPattern(value, &owned, &pattern, defaultValue != 0) ? 1 : 0;
}

// The style starts as an integer that is neither NIL nor a frame, so the first SetStyle with
// either one doesn't take the same-style exit and sets up the pen and font.
TStyleSave::TStyleSave() : style(MAKEINT(-1)) {
  EnsureShapeGraphics();
  level = &baseLevel;
  GetPort(&port);
}

TStyleSave::~TStyleSave() {
  EndLevel();
}

// The level is linked, not copied, so it must outlive its use here and levels must end in the
// reverse order of their opening. TStyleLevel ensures both through its scope.
void TStyleSave::BeginLevel(SaveLevel* newLevel) {
  newLevel->Init(level);
  level = newLevel;
}

void TStyleSave::EndLevel() {
  SaveLevel* current = level;
  if ((current->flags & kLevelStartedScaling) != 0) {
    TGfxScaler::StopScaling();
    --scaleDepth;
  }
  if ((current->flags & kLevelSavedClip) != 0) {
    SetClip(current->savedClip);
    DisposeRgn(current->savedClip);
    current->savedClip = nullptr;
    --clipDepth;
  }
  // With the flags cleared, ending the base level again undoes nothing twice. The base level has
  // no previous one, so it stays current.
  current->flags = 0;
  if (current->previous != nullptr) level = current->previous;
}

// Looks up the current style by identity, so SetStyle must store the style first. A miss takes the
// three entries in turn, and a fourth distinct style overwrites the first.
TStyleSave::CacheEntry* TStyleSave::LookupCache() {
  for (CacheEntry& entry : cache)
    if (EQRef(entry.style.Get(), style.Get())) return &entry;
  CacheEntry* entry = &cache[cacheNext];
  cacheNext = (cacheNext + 1) % 3;
  entry->style = style.Get();
  // All bits set means that no slot is known to be NIL yet; ReadSlot clears them one at a time.
  entry->slotMask = ~uint64_t{0};
  return entry;
}

// Only absence is remembered: a slot once read as NIL is not looked up again while the entry
// lasts, but a value is read afresh each time. This relies on a style frame not gaining slots
// while it is cached.
Ref TStyleSave::ReadSlot(CacheEntry* entry, long bit, const RefVar& frame) {
  if ((entry->slotMask & (uint64_t{1} << bit)) == 0) return NILREF;
  long found = 0;
  Ref value = GetProtoVariable(frame, RefVar(StyleSlotTag(bit)), &found);
  if (ISNIL(value)) entry->slotMask &= ~(uint64_t{1} << bit);
  return value;
}

// Builds a region from the shape, cuts the port's clip down to it, and answers 0 when the bounding
// box of the new clip misses the port's visible region.
long TStyleSave::ApplyClipping(const RefVar& value, Point origin) {
  TShapeRegion region;  // freed when an exception unwinds past it
  if (ShapeKindOf(value) == EShapeKind::kRegion) {
    TLockedShapeData data(value);
    if (!data.IsRegion()) ThrowGrafError(kGrafErrNotAShape);
    Handle fake = NewFakeHandle(data.Bytes(), data.Length());
    if (fake == nullptr) OutOfShapeMemory();
    bool copied = CopyRgn(reinterpret_cast<RgnHandle>(fake), region);
    // Disposed before the result is tested, so the throw below doesn't leak it.
    DisposHandle(fake);
    if (!copied) OutOfShapeMemory();
  } else {
    OpenRgn();
    // The inner scope makes the closer finish before the region is used below.
    TRegionCloser closer(region);
    DrawShape(value, RefVar(NILREF), Point{0, 0});
  }
  // Saved once per level, so EndLevel goes back to the clip from before the level's first
  // clipping. The flag is set only when the handle is filled, because EndLevel disposes of
  // whatever the flag announces.
  if ((level->flags & kLevelSavedClip) == 0) {
    RgnHandle saved = NewRgn();
    if (saved == nullptr) OutOfShapeMemory();
    GetClip(saved);
    level->savedClip = saved;
    level->flags |= kLevelSavedClip;
    ++clipDepth;
  }
  if (origin.h != 0 || origin.v != 0) OffsetRgn(region, origin.h, origin.v);
  TShapeRegion clip;
  GetClip(clip);
  SectRgn(clip, region, clip);
  SetClip(clip);
  Rect box = (*static_cast<RgnHandle>(clip))->rgnBBox;
  return RectInRgn(&box, port->visRgn) ? 1 : 0;
}

// Takes either two rectangles, source and destination, or two integers as a shift; the first
// element decides which. The shift 5, 7 maps the square 0 to 10 onto 5 to 15 across and 7 to 17
// down, and as both have the same size, nothing is scaled.
void TStyleSave::ApplyTransform(const RefVar& value, Point origin) {
  if (!IsArray(value) || Length(value) < 2) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, value);
  RefVar first(GetArraySlotRef(value.Get(), 0));
  RefVar second(GetArraySlotRef(value.Get(), 1));
  Rect src{};
  Rect dst{};
  if (!ISINT(first.Get())) {
    if (!FromObject(first, src)) ThrowGrafError(kGrafErrBadShapeRect);
    if (!FromObject(second, dst)) ThrowGrafError(kGrafErrBadShapeRect);
  } else {
    long dx = IntegerArgument(first);
    long dy = IntegerArgument(second);
    SetRect(&src, 0, 0, 10, 10);
    dst = src;
    OffsetRect(&dst, dx, dy);
  }
  // Tested before the origin is added, so a transform that changes nothing starts no scaling,
  // whatever the origin.
  if (EqualRect(&src, &dst)) return;
  if (scaleDepth == 0) OffsetRect(&dst, origin.h, origin.v);
  TTransform transform;
  transform.Setup(&src, &dst, 0);
  // A level starts scaling at most once and swaps the transform after that, which matches the
  // single StopScaling in EndLevel.
  if ((level->flags & kLevelStartedScaling) != 0) {
    TGfxScaler::ReplaceScaling(&transform);
  } else {
    TGfxScaler::StartScaling(&transform, 0, 0);
    level->flags |= kLevelStartedScaling;
  }
  ++scaleDepth;
}

long TStyleSave::SetStyle(const RefVar& newStyle, Point origin, long options) {
  if (EQRef(newStyle.Get(), style.Get())) return 1;
  style = newStyle.Get();
  PenNormal();
  framed = 1;
  filled = 0;
  textPatterned = 0;
  justification = 0;
  reserved = 0;
  selection = 0;
  transferMode = 1;
  long result = 1;
  if (NOTNIL(newStyle.Get()) && IsFrame(newStyle)) {
    CacheEntry* entry = LookupCache();
    RefVar value(ReadSlot(entry, kStyleClipping, newStyle));
    // Clipping comes before this style's own transform is applied. A result of 0 doesn't stop the
    // rest of the style from being set.
    if (NOTNIL(value.Get())) result = ApplyClipping(value, origin);
    if ((options & kStyleKeepTransform) == 0) {
      value = ReadSlot(entry, kStyleTransform, newStyle);
      if (NOTNIL(value.Get())) ApplyTransform(value, origin);
    }
    value = ReadSlot(entry, kStyleSelection, newStyle);
    if (NOTNIL(value.Get())) selection = IntegerArgument(value);
    value = ReadSlot(entry, kStylePenSize, newStyle);
    if (NOTNIL(value.Get())) {
      if (IsArray(value) && Length(value) >= 2) {
        long w = IntegerValueOf(GetArraySlotRef(value.Get(), 0));
        long h = IntegerValueOf(GetArraySlotRef(value.Get(), 1));
        // Negative sizes become 0, both for a pair and for a single number used in both
        // directions.
        PenSize(std::max(w, 0L), std::max(h, 0L));
      } else {
        long n = std::max(IntegerArgument(value), 0L);
        PenSize(n, n);
      }
    }
    value = ReadSlot(entry, kStyleFillPattern, newStyle);
    if (NOTNIL(value.Get())) filled = static_cast<uint8_t>(fillPattern.GetFillPattern(value, 0));
    if ((options & kStyleHitTesting) == 0) {
      value = ReadSlot(entry, kStyleTransferMode, newStyle);
      if (NOTNIL(value.Get())) {
        long m = IntegerArgument(value);
        transferMode = m;
        // Pen modes lie 8 above the transfer modes, so 0 gives 8 and 1 gives 9. Mode 8 is the
        // exception and also gives 9. The field keeps the number as the style had it.
        PenMode(m == 8 ? 9 : m + 8);
      }
      value = ReadSlot(entry, kStylePenPattern, newStyle);
      if (NOTNIL(value.Get())) framed = static_cast<uint8_t>(penPattern.GetFillPattern(value, 1));
      value = ReadSlot(entry, kStyleTextPattern, newStyle);
      if (NOTNIL(value.Get())) {
        textPatterned = static_cast<uint8_t>(textPattern.GetFillPattern(value, 1));
        // Lets the destructor know that the port may still hold this pattern.
        if (textPatterned != 0) textPattern.installed = true;
      }
      value = ReadSlot(entry, kStyleJustification, newStyle);
      if (NOTNIL(value.Get()) && IsSymbol(value)) {
        // As 16.16 fixed-point numbers these are a half for center and one for right; other
        // symbols leave 0.
        if (SymbolCompare(value.Get(), RefVar(Intern("center")).Get()) == 0)
          justification = 0x8000;
        else if (SymbolCompare(value.Get(), RefVar(Intern("right")).Get()) == 0)
          justification = 0x10000;
      }
      value = ReadSlot(entry, kStyleFont, newStyle);
      if (NOTNIL(value.Get())) {
        font = value.Get();
        return result;
      }
    }
  }
  // Reached for NIL, for a style that isn't a frame, for a frame without a font, and for hit
  // testing, where the style's own font is not read.
  font = GetPreference(RefVar(Intern("userFont")));
  return result;
}
