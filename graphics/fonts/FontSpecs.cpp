// Font specs and style records. A spec is a packed integer, a font frame, or (through the ink-word
// font's hook) an ink word; anything else resolves through the user's preferred font. An unresolved
// family is no error: the record keeps NIL and the font engine opens the system family instead.
#include "graphics/fonts/FontSpecs.h"

#include "graphics/GrafPorts.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/ROMConstants.h"

// Reads and builds font specs and turns them into the style records that text drawing uses. The
// small readers take family, size and face from a packed integer, a frame or, through the
// installed hooks, an ink word; the spec builders rest on them and end in a packed integer where
// the family has a number, else in a frame. CreateTextStyleRecord does its own walk over the same
// forms and then fills a missing family from the user's font. Lookups go through the global
// variable frame on each call, so a changed user font or registry shows in the next record made.
bool (*gInkFontParms)(const RefVar& spec, long* size, long* face) = nullptr;
InkWordServices gInkWordServices = {nullptr};
bool (*gInkSetFontParms)(const RefVar& spec, const RefVar& parms, Ref* result) = nullptr;
bool (*gFontColorPattern)(const RefVar& colour, PixelMap*** pattern) = nullptr;

namespace {

// The index in this table is the family number stored in packed specs, so reordering the names
// would change the meaning of every packed integer already saved.
constexpr const char* kFamilyNames[] = {"vesk", "celvin", "ovando", "handwriting"};
constexpr long kFamilyCount = 4;
constexpr long kDefaultPointSize = 12;
constexpr long kUnlistedUserFamily = 1;

// Whole points as 16.16; a script's out-of-range size wraps as the 32-bit field it is kept in.
Fixed PointsToFixed(int64_t points) {
  // The shift is done on an unsigned value so that negative or huge sizes wrap instead of
  // overflowing a signed one. 12 points become 12 x 65536 = 786432.
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(points) << 16));
}

// The mask also strips the sign of a negative spec, so the result is always 0 to 1023.
long PackedField(Ref spec, long shift) {
  return static_cast<long>((RINT(spec) >> shift) & kFontFieldMask);
}

Ref SpecSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetSpecSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// Throws unless the slot holds an integer. A NIL slot throws too, so a frame spec has to carry
// both size and face before it can be measured or resolved.
long IntegerSpecSlot(const RefVar& frame, const char* name) {
  RefVar value(SpecSlot(frame, name));
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return static_cast<long>(RINT(value.Get()));
}

// A new font frame: a clone of the ROM's canonical spec, or an empty frame without ROM objects.
Ref NewFontFrame() {
  // The canonical spec is cloned because the callers go on to set slots in the result, which must
  // not reach the shared ROM object.
  if (IsFrame(Rcanonicalfontspec)) {
    RefVar canonical(Rcanonicalfontspec);
    return Clone(canonical);
  }
  return AllocateFrame();
}

// Follows the globals to userConfiguration and then to userFont, and gives NIL as soon as one of
// the steps is not a frame. The value itself is unchecked: it may be packed, a frame or something
// else, so callers test its kind.
Ref UserFont() {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar globals(gVarFrame);
  RefVar tag(Intern("userConfiguration"));
  RefVar configuration(GetFrameSlotRef(globals.Get(), tag.Get()));
  if (!IsFrame(configuration)) return NILREF;
  return SpecSlot(configuration, "userFont");
}

// Element n of the ROM's font list, or NIL when the list is no array or too short.
Ref ROMFamily(long n) {
  if (!IsArray(Rromfontlist) || n < 0 || n >= Length(Rromfontlist)) return NILREF;
  return GetArraySlotRef(Rromfontlist, n);
}

}  // namespace

Ref GetFontFamily(const RefVar& familySymbol) {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar globals(gVarFrame);
  RefVar fontsTag(Intern("fonts"));
  RefVar fonts(GetFrameSlotRef(globals.Get(), fontsTag.Get()));
  if (!IsFrame(fonts) || !IsSymbol(familySymbol)) return NILREF;
  long found = 0;
  return ProtoVariable(fonts, familySymbol, &found);
}

Ref FamilyNumToSym(long number) {
  if (number < 0 || number >= kFamilyCount) return NILREF;
  return Intern(kFamilyNames[number]);
}

// Symbols are compared by identity, which works because each table name is interned first. The
// symbol celvin gives 1; a symbol outside the table gives NIL, which is what makes MakeCompactFont
// fall back to a frame.
Ref FamilySymToNum(const RefVar& symbol) {
  if (!IsSymbol(symbol)) return NILREF;
  for (long k = 0; k < kFamilyCount; ++k) {
    RefVar name(Intern(kFamilyNames[k]));
    if (EQRef(symbol.Get(), name.Get())) return MAKEINT(k);
  }
  return NILREF;
}

Ref GetFontFamilySym(const RefVar& spec) {
  if (ISINT(spec.Get())) return FamilyNumToSym(PackedField(spec.Get(), 0));
  if (IsFrame(spec)) return SpecSlot(spec, "family");
  return NILREF;
}

// A packed spec returns its raw field even when no built-in family has that number: 7 comes back
// as 7 here, while GetFontFamilySym gives NIL for it. For a frame the family must be one of the
// four symbols, so a number in that slot gives NIL.
Ref GetFontFamilyNum(const RefVar& spec) {
  if (ISINT(spec.Get())) return MAKEINT(PackedField(spec.Get(), 0));
  if (IsFrame(spec)) {
    RefVar family(SpecSlot(spec, "family"));
    return FamilySymToNum(family);
  }
  return NILREF;
}

// A frame is read before the ink hook is asked, the reverse of CreateTextStyleRecord. A spec of no
// known form reports 0, which IntFontToFontParms takes as "leave the size alone".
long GetFontSize(const RefVar& spec) {
  if (ISINT(spec.Get())) return PackedField(spec.Get(), kFontSizeShift);
  if (IsFrame(spec)) return IntegerSpecSlot(spec, "size");
  long size = 0;
  long face = 0;
  if (gInkFontParms != nullptr && gInkFontParms(spec, &size, &face)) return size;
  return 0;
}

long GetFontFace(const RefVar& spec) {
  if (ISINT(spec.Get())) return PackedField(spec.Get(), kFontFaceShift);
  if (IsFrame(spec)) return IntegerSpecSlot(spec, "face");
  long size = 0;
  long face = 0;
  if (gInkFontParms != nullptr && gInkFontParms(spec, &size, &face)) return face;
  return 0;
}

Ref MakeCompactFont(const RefVar& family, long size, long face) {
  Ref number = ISINT(family.Get()) ? family.Get() : FamilySymToNum(family);
  if (ISINT(number)) {
    // Family 1 at 12 points with face 1 packs to 1048576 + 12288 + 1 = 1060865. The fields are not
    // limited here: a size of 1024 would land on bit 20 and read back as size 0 with face bit 0
    // set.
    auto packed = static_cast<int32_t>(static_cast<uint32_t>(face) << kFontFaceShift |
                                       static_cast<uint32_t>(size) << kFontSizeShift |
                                       static_cast<uint32_t>(RINT(number)));
    return MAKEINT(packed);
  }
  RefVar frame(NewFontFrame());
  SetSpecSlot(frame, "size", MAKEINT(size));
  SetSpecSlot(frame, "face", MAKEINT(face));
  SetSpecSlot(frame, "family", family);
  return frame.Get();
}

// Slots are written only where the spec has something to say, so the others keep the canonical
// frame's values. A packed face is at most 1023 and so can never equal the sentinel; only a frame
// or the ink hook can report it.
Ref IntFontToFontParms(const RefVar& spec) {
  RefVar frame(NewFontFrame());
  long size = GetFontSize(spec);
  if (size != 0) SetSpecSlot(frame, "size", MAKEINT(size));
  long face = GetFontFace(spec);
  if (face != kFontFaceSentinel) SetSpecSlot(frame, "face", MAKEINT(face));
  RefVar number(GetFontFamilyNum(spec));
  // The family is stored as a number, not a symbol, and number 0 is left to the canonical frame.
  if (ISINT(number.Get()) && RINT(number.Get()) >= 1) SetSpecSlot(frame, "family", number);
  return frame.Get();
}

// The ink hook may take over the whole change; otherwise each NIL slot of parms is filled from the
// old spec. With spec 12289 (family 1, 12 points, plain) and parms holding only face 1, the result
// is 1060865. An explicit 0 is not NIL, so it replaces the old value.
Ref SetFontParms(const RefVar& spec, const RefVar& parms) {
  Ref changed = NILREF;
  if (gInkSetFontParms != nullptr && gInkSetFontParms(spec, parms, &changed)) return changed;
  RefVar family(SpecSlot(parms, "family"));
  if (ISNIL(family.Get())) family = GetFontFamilySym(spec);
  RefVar size(SpecSlot(parms, "size"));
  if (ISNIL(size.Get())) size = MAKEINT(GetFontSize(spec));
  if (!ISINT(size.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, size);
  RefVar face(SpecSlot(parms, "face"));
  if (ISNIL(face.Get())) face = MAKEINT(GetFontFace(spec));
  if (!ISINT(face.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, face);
  return MakeCompactFont(family, static_cast<long>(RINT(size.Get())), static_cast<long>(RINT(face.Get())));
}

// Bytes per character: 1 only for a frame whose encoding is a non-zero integer, and 2 for
// everything else, packed specs included.
long FontRefToCharSize(const RefVar& spec) {
  if (!IsFrame(spec)) return 2;
  Ref encoding = SpecSlot(spec, "encoding");
  return ISINT(encoding) && RINT(encoding) != 0 ? 1 : 2;
}

void CreateTextStyleRecord(const RefVar& spec, StyleRecord* style) {
  // The old pattern pointer is overwritten, not disposed of, so a record being reused must go
  // through DisposeStyleRecord first.
  style->colorKey = 0;
  style->pattern = nullptr;
  long size = 0;
  long face = 0;
  if (ISINT(spec.Get())) {
    style->family = ROMFamily(PackedField(spec.Get(), 0));
    style->size = PointsToFixed(PackedField(spec.Get(), kFontSizeShift));
    style->face = PackedField(spec.Get(), kFontFaceShift);
  } else if (gInkFontParms != nullptr && gInkFontParms(spec, &size, &face)) {
    // For an ink word the spec itself stands as the family. The early return keeps it away from
    // the user-font step at the end.
    style->family = spec;
    style->size = PointsToFixed(size);
    style->face = face;
    style->extra1 = style->extra2 = style->extra3 = 0;
    return;
  } else if (IsFrame(spec)) {
    RefVar familySymbol(SpecSlot(spec, "family"));
    style->family = GetFontFamily(familySymbol);
    style->size = PointsToFixed(IntegerSpecSlot(spec, "size"));
    style->face = IntegerSpecSlot(spec, "face");
    RefVar colour(SpecSlot(spec, "color"));
    PatternHandle pattern = nullptr;
    // The record takes ownership of the pattern. Its address doubles as the colour key, so
    // EqualStyle treats two separately made patterns as different even when their colours match.
    if (NOTNIL(colour.Get()) && gFontColorPattern != nullptr && gFontColorPattern(colour, &pattern)) {
      style->pattern = pattern;
      style->colorKey = static_cast<long>(AddressToRef(pattern));
    }
  } else {
    // Defaults come first, then whatever the user's font supplies. Unlike a frame spec, a user
    // font with a non-integer size or face does not throw; the default simply stays.
    style->size = PointsToFixed(kDefaultPointSize);
    style->face = 0;
    RefVar user(UserFont());
    if (ISINT(user.Get())) {
      style->size = PointsToFixed(PackedField(user.Get(), kFontSizeShift));
      style->face = PackedField(user.Get(), kFontFaceShift);
    } else if (IsFrame(user)) {
      Ref value = SpecSlot(user, "size");
      if (ISINT(value)) style->size = PointsToFixed(RINT(value));
      value = SpecSlot(user, "face");
      if (ISINT(value)) style->face = static_cast<long>(RINT(value));
    }
  }
  // Only the family is borrowed from the user's font. A spec naming an unregistered family at 18
  // points keeps its 18 points and its own face.
  if (ISNIL(style->family.Get())) {
    RefVar user(UserFont());
    if (ISINT(user.Get())) {
      long n = PackedField(user.Get(), 0);
      // A number past the end of the ROM list is replaced by 1; if the list has no element 1
      // either, ROMFamily gives NIL and the family stays unresolved.
      if (!IsArray(Rromfontlist) || n >= Length(Rromfontlist)) n = kUnlistedUserFamily;
      style->family = ROMFamily(n);
    } else if (IsFrame(user)) {
      RefVar familySymbol(SpecSlot(user, "family"));
      style->family = GetFontFamily(familySymbol);
    }
  }
  style->extra1 = style->extra2 = style->extra3 = 0;
}

StyleRecord* MakeSimpleStyle(StyleRecord* style, const RefVar& family, Fixed size, long face) {
  style->family = family;
  style->size = size;
  style->face = face;
  style->colorKey = 0;
  style->extra1 = style->extra2 = style->extra3 = 0;
  style->pattern = nullptr;
  return style;
}

void CopyStyle(StyleRecord*) {}

void DisposeStyleRecord(StyleRecord* style) {
  // Clearing the pointer afterwards lets a second call on the same record do nothing.
  if (style->pattern != nullptr) DisposePattern(style->pattern);
  style->pattern = nullptr;
}

bool EqualStyle(const StyleRecord* a, const StyleRecord* b) {
  return a->family.Get() == b->family.Get() && a->size == b->size && a->face == b->face &&
         a->colorKey == b->colorKey && a->extra1 == b->extra1;
}

namespace {

// value x scale, rounded to the nearest integer and kept as a 16-bit value.
long ScaledMetric(long value, Fixed scale) {
  // Adding 0x8000, half a unit in 16.16, before the shift does the rounding: 11 x 1.5 is 16.5 and
  // gives 17. The product is 64-bit so that it cannot overflow before the shift.
  int64_t product = static_cast<int64_t>(value) * scale + 0x8000;
  return static_cast<int16_t>(product >> 16);
}

}  // namespace

void GetStyleFontInfo(const StyleRecord* style, FontInfo* info) {
  FontEngineInfo engine{};
  GrafPort* port = GetCurrentPort();
  PixelMap* destination = port != nullptr ? &port->portBits : nullptr;
  // A failed open reports zero metrics and skips CloseFont; every successful open is paired with
  // the close at the end.
  if (OpenFont(destination, style, kFixedOne, kFixedOne, &engine) == kFontOpenFailed) {
    *info = FontInfo{0, 0, 0, 0};
    return;
  }
  info->ascent = engine.ascent;
  info->descent = engine.descent;
  info->leading = engine.leading;
  info->widMax = engine.widMax;
  // An engine that could not build the scale into the font reports it in xScale and yScale and
  // leaves its metrics unscaled, so they are scaled here, vertical ones by yScale and the width by
  // xScale.
  if (engine.yScale != kFixedOne) {
    info->ascent = ScaledMetric(info->ascent, engine.yScale);
    info->descent = ScaledMetric(info->descent, engine.yScale);
    info->leading = ScaledMetric(info->leading, engine.yScale);
  }
  if (engine.xScale != kFixedOne) info->widMax = ScaledMetric(info->widMax, engine.xScale);
  CloseFont(&engine);
}

Ref GetROMFontList() {
  return Rromfontlist;
}
