// Text runs: attributes and their script form, lazily measured metrics, and the measuring, drawing,
// hit testing and line breaking of one piece of a line through the graphics subsystem's text layout.
// Every layout call gets a style record made here and disposed of before the call returns.
#include "text/engine/TXVeltTextRun.h"

#include "text/engine/TXUtilities.h"

#include <cstring>
#include <span>

#include "graphics/text/TextObjects.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

constexpr unsigned short kTextRunSpace = 32;
constexpr unsigned short kTextRunReturn = 13;
constexpr unsigned short kTextRunLineFeed = 10;
constexpr long kTextRunMeasureMode = kOnceWithoutOptions;  // 10
constexpr long kTextRunDrawMode = kOnceNoTruncate;         // 9
constexpr unsigned long kTextRunAttrEffects = 3;           // lines broken again, heights change

// The family object inside a 'font' value: the value's first bytes are the info's address.
TXVeltFontFamilyInfo* FamilyInfoOf(const void* value) {
  // Copying the bytes reads the address without requiring the buffer to be aligned for, or typed
  // as, a pointer. The info object itself is not copied, so changes made through the result reach
  // the object the value refers to.
  TXVeltFontFamilyInfo* info = nullptr;
  std::memcpy(&info, value, sizeof info);
  return info;
}

long LongOf(const void* value) {
  long v = 0;
  std::memcpy(&v, value, sizeof v);
  return v;
}

// A style record that disposes of its pattern when it goes.
class TRunStyle {
 public:
  // The record is filled here and disposed of in the destructor, so each early return of a layout
  // method still releases it. Copying is deleted because two copies would dispose of the same
  // pattern twice.
  explicit TRunStyle(const TXVeltTextRun& run) { run.GetVeltStyleRecord(&fStyle); }
  ~TRunStyle() { DisposeStyleRecord(&fStyle); }
  TRunStyle(const TRunStyle&) = delete;
  TRunStyle& operator=(const TRunStyle&) = delete;
  // The layout calls take an array of style pointers; this passes an array of one. The result
  // points into this object and must not be used after it is gone.
  StyleRecord** Styles() {
    fPointer = &fStyle;
    return &fPointer;
  }
  StyleRecord* Get() { return &fStyle; }

 private:
  StyleRecord fStyle;
  StyleRecord* fPointer = nullptr;
};

// A text object of a piece, disposed of when it goes.
class TPieceText {
 public:
  // The text is laid out at origin (0, 0), so positions asked of it are relative to the start of
  // the piece, not to the line. A null options pointer asks for the layout without options.
  TPieceText(const unsigned short* chars, long length, StyleRecord** styles, TextOptions* options) {
    FPoint origin{0, 0};
    fText = NewText(chars, length, styles, nullptr, &origin, options);
  }
  ~TPieceText() {
    if (fText != 0) DisposeText(fText);
  }
  TPieceText(const TPieceText&) = delete;
  TPieceText& operator=(const TPieceText&) = delete;
  long Get() const { return fText; }

 private:
  long fText = 0;
};

// The span borrows the binary's bytes and copies nothing, so it is meant for immediate use within
// one call. Anything that is not a binary with content gives an empty span.
std::span<const uint8_t> BreakTableBytes(Ref table) {
  if (!IsBinary(table) || Length(table) <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(BinaryData(table)), static_cast<size_t>(Length(table))};
}

}  // namespace

RefStruct* gTXLineBreakTable = nullptr;

Ref TXLineBreakTable() {
  return gTXLineBreakTable != nullptr ? gTXLineBreakTable->Get() : NILREF;
}

void TXDisposeLineBreakTable() {
  delete gTXLineBreakTable;
  gTXLineBreakTable = nullptr;
}

TXVeltTextRun::TXVeltTextRun() {
  // The holder is made once and shared by all runs. If the international resources are NIL at that
  // moment the holder stays NIL, and later runs do not look again until TXDisposeLineBreakTable
  // has reset the pointer.
  if (gTXLineBreakTable == nullptr) {
    gTXLineBreakTable = new RefStruct;
    if (NOTNIL(IntlResources())) *gTXLineBreakTable = GetLocaleSlot(RefVar(Intern("lineBreakTable")));
  }
  // The user's font; without one set, the system's default font (a run with no family draws nothing
  // the user chose and measures with size 0).
  RefVar userFont(GetPreference(RefVar(Intern("userFont"))));
  if (ISNIL(userFont.Get())) userFont = TXROMObject("canonicalfontspec");
  // Inside a constructor this virtual call runs this class's version, even when a derived run is
  // being built.
  SetVSObject(userFont);
  Unmeasure();
}

TXAttrObject* TXVeltTextRun::CreateNew() const {
  return new TXVeltTextRun;
}

// The class check is what makes the downcast valid; a null source, another class or the run itself
// leaves this run unchanged. The cached metrics may be copied along because they belong to the
// same family, size and face.
void TXVeltTextRun::Assign(const TXAttrObject* source) {
  if (source == this || source == nullptr || source->GetClassId() != kTXTextRunClass) return;
  const auto* run = static_cast<const TXVeltTextRun*>(source);
  fFamily = run->fFamily.Get();
  fSize = run->fSize;
  fFace = run->fFace;
  fAscent = run->fAscent;
  fDescent = run->fDescent;
  fLeading = run->fLeading;
}

// The cast relies on the base comparison having already rejected objects of another kind. Families
// are compared by reference identity, and metrics are ignored, so a measured and an unmeasured run
// of the same font are equal.
bool TXVeltTextRun::IsEqual(const TXAttrObject* other) const {
  if (!TXAttrObject::IsEqual(other)) return false;
  if (other == this) return true;
  const auto* run = static_cast<const TXVeltTextRun*>(other);
  return EQRef(fFamily.Get(), run->fFamily.Get()) && fSize == run->fSize && fFace == run->fFace;
}

void TXVeltTextRun::GetAttributesValues(TXAttrValues* values) {
  auto* info = new TXVeltFontFamilyInfo(fFamily);
  // A nonzero result means the list did not take the info over, so it is deleted here; otherwise
  // the list owns it.
  if (values->Add(kTXFontAttr, &info, sizeof info, 1) != 0) delete info;
  values->Add(kTXSizeAttr, &fSize, sizeof fSize, 0);
  values->Add(kTXFaceAttr, &fFace, sizeof fFace, 0);
}

int TXVeltTextRun::GetAttributeValue(unsigned long code, void* value) const {
  switch (code) {
    case kTXFaceAttr:
      std::memcpy(value, &fFace, sizeof fFace);
      return 1;
    case kTXSizeAttr:
      std::memcpy(value, &fSize, sizeof fSize);
      return 1;
    case kTXFontAttr:
      // For a font the caller passes the address of an existing info object, and the family is
      // stored into that object. The address in the value buffer is not replaced, and a null
      // address is skipped although the code still counts as known.
      if (TXVeltFontFamilyInfo* info = FamilyInfoOf(value)) info->fFamily = fFamily.Get();
      return 1;
    default:
      return 0;
  }
}

void TXVeltTextRun::SetAttributeValue(unsigned long code, const void* value) {
  // The cached metrics belong to the old font, so they are dropped before any attribute changes.
  // An unknown code costs only a new measurement.
  Unmeasure();
  switch (code) {
    case kTXSizeAttr:
      fSize = LongOf(value);
      break;
    case kTXFaceAttr:
      fFace = LongOf(value);
      break;
    case kTXFontAttr:
      if (TXVeltFontFamilyInfo* info = FamilyInfoOf(value)) fFamily = info->fFamily.Get();
      break;
    default:
      break;
  }
}

// This folds one run into a value shared by several runs. Size and font must match exactly, but a
// face is narrowed to the bits both have: value 3 against face 1 writes back 1 and returns 1,
// while 2 against 1 returns 0. Two plain faces, both 0, count as common although they share no
// bit.
int TXVeltTextRun::GetCommonAttrValue(unsigned long code, void* value) const {
  switch (code) {
    case kTXSizeAttr:
      return LongOf(value) == fSize;
    case kTXFontAttr: {
      TXVeltFontFamilyInfo* info = FamilyInfoOf(value);
      return info != nullptr && EQRef(info->fFamily.Get(), fFamily.Get());
    }
    case kTXFaceAttr: {
      long face = LongOf(value);
      if (face == 0 && fFace == 0) return 1;
      long common = face & fFace;
      if (common == 0) return 0;
      std::memcpy(value, &common, sizeof common);
      return 1;
    }
    default:
      return 0;
  }
}

unsigned long TXVeltTextRun::GetAttributeFlags(unsigned long code) const {
  unsigned long flags = TXRun::GetAttributeFlags(code);
  if (code == kTXFontAttr || code == kTXSizeAttr || code == kTXFaceAttr) flags |= kTextRunAttrEffects;
  return flags;
}

void TXVeltTextRun::UpdateAttribute(unsigned long code, const void* value, long how) {
  Unmeasure();
  // Adding is tested before removing, so it wins if both bits are set. Adding 2 to face 1 gives 3,
  // and removing 1 from 3 gives 2. With neither bit, or for another attribute, the value replaces
  // the old one.
  if (code == kTXFaceAttr && (how & kTXFaceAdd) != 0) {
    AddFace(LongOf(value), &fFace);
  } else if (code == kTXFaceAttr && (how & kTXFaceRemove) != 0) {
    RemoveFace(LongOf(value), &fFace);
  } else {
    SetAttributeValue(code, value);
  }
}

Ref TXVeltTextRun::GetVSObject() const {
  return MakeCompactFont(fFamily, fSize, fFace);
}

void TXVeltTextRun::SetVSObject(const RefVar& spec) {
  fFamily = GetFontFamilySym(spec);
  fSize = GetFontSize(spec);
  fFace = GetFontFace(spec);
  Unmeasure();
}

void TXVeltTextRun::GetVeltStyleRecord(StyleRecord* style) const {
  Ref fontObject = NILREF;
  // A family is either an integer index into the ROM font list or a key looked up in the global
  // fonts frame. An index out of range or a missing frame leaves the font object NIL, which is
  // passed on to MakeSimpleStyle as it is.
  if (ISINT(fFamily.Get())) {
    Ref list = GetROMFontList();
    long index = static_cast<long>(RINT(fFamily.Get()));
    if (IsArray(list) && index >= 0 && index < Length(list)) fontObject = GetArraySlotRef(list, index);
  } else if (NOTNIL(fFamily.Get()) && NOTNIL(gVarFrame)) {
    RefVar tag(Intern("fonts"));
    RefVar fonts(GetFrameSlotRef(gVarFrame, tag.Get()));
    if (IsFrame(fonts)) {
      long found = 0;
      fontObject = GetProtoVariable(fonts, fFamily, &found);
    }
  }
  // The size becomes a 16.16 fixed value: 12 turns into 786432.
  MakeSimpleStyle(style, RefVar(fontObject), static_cast<Fixed>(fSize << 16), fFace);
}

void TXVeltTextRun::GetHeightInfo(int* ascent, int* descent, int* leading) {
  // The three metrics are filled together, so testing the ascent for -1 is enough. Every change of
  // family, size or face must therefore go through Unmeasure, or the old heights would be
  // returned.
  if (fAscent == -1) {
    TRunStyle style(*this);
    FontInfo info{};
    GetStyleFontInfo(style.Get(), &info);
    fAscent = info.ascent;
    fDescent = info.descent;
    fLeading = info.leading;
  }
  *ascent = static_cast<int>(fAscent);
  *descent = static_cast<int>(fDescent);
  *leading = static_cast<int>(fLeading);
}

Fixed TXVeltTextRun::MeasureWidth(const TXLineRunDisplayInfo& info) {
  TRunStyle style(*this);
  TextOptions options{0, 0, 0, 0, 0, static_cast<uint32_t>(kTextRunMeasureMode), nullptr};
  FPoint origin{0, 0};
  TextBoundsInfo bounds{};
  MeasureTextOnce(info.chars, info.length, style.Styles(), nullptr, &origin, &options, &bounds);
  return bounds.width;
}

void TXVeltTextRun::Draw(const TXLineRunDisplayInfo& info, int x, const Rect& lineRect, int baseline) {
  TRunStyle style(*this);
  // With extra width to share out, the first option is kFixedOne and the layout width includes the
  // extra. PixelToChar and CharToPixel use the same two values, so hit testing agrees with the
  // stretched text; a change here must be made there too.
  TextOptions options{info.extraWidth != 0 ? kFixedOne : 0,    0,      info.width + info.extraWidth, 0, 1,
                      static_cast<uint32_t>(kTextRunDrawMode), nullptr};
  // The vertical position is in whole pixels and is shifted to 16.16, so top 20 and baseline 12
  // give 32 << 16. The horizontal position is passed unshifted and must already be fixed.
  FPoint origin{x, static_cast<Fixed>((static_cast<long>(lineRect.top) + baseline) << 16)};
  TextBoundsInfo bounds{};
  DrawTextOnce(info.chars, info.length, style.Styles(), nullptr, &origin, &options, &bounds);
}

void TXVeltTextRun::PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) {
  TRunStyle style(*this);
  TextOptions options{kFixedOne, 0, info.width + info.extraWidth, 0, 0, 0, nullptr};
  TPieceText text(info.chars, info.length, style.Styles(), info.extraWidth != 0 ? &options : nullptr);
  long offset = 0;
  if (text.Get() != 0) {
    FPoint point{x, 0};
    offset = ::PointToChar(text.Get(), &point);
  }
  // Both flags are off at offset 0 and on at any other offset. A text object that could not be
  // made also ends up as offset 0.
  range->Set(offset, offset, offset != 0, offset != 0);
}

Fixed TXVeltTextRun::CharToPixel(const TXLineRunDisplayInfo& info, long offset) {
  TRunStyle style(*this);
  TextOptions options{kFixedOne, 0, info.width + info.extraWidth, 0, 0, 0, nullptr};
  TPieceText text(info.chars, info.length, style.Styles(), info.extraWidth != 0 ? &options : nullptr);
  if (text.Get() == 0) return 0;
  FPoint point{0, 0};
  ::CharToPoint(text.Get(), offset, &point);
  return point.x;
}

Fixed TXVeltTextRun::FullJustifPortion(const TXLineRunDisplayInfo& info) {
  long spaces = 0;
  for (long i = 0; i < info.length; ++i)
    if (info.chars[i] == kTextRunSpace) ++spaces;
  if (spaces == 0) return 0;
  // 2048 is 1/32 in 16.16, so each space adds a 32nd of the font size. Size 12 with 4 spaces gives
  // 12 * 0.125 = 1.5, that is 98304.
  return FixedMultiply(static_cast<Fixed>(fSize << 16), static_cast<Fixed>(spaces * 2048));
}

// Trailing spaces, returns and line feeds are cut from the end only. Characters "ab", a space and
// a return give 2, and a piece of blanks alone gives 0.
long TXVeltTextRun::VisibleLen(const unsigned short* chars, long length) {
  while (length > 0) {
    unsigned short ch = chars[length - 1];
    if (ch != kTextRunSpace && ch != kTextRunReturn && ch != kTextRunLineFeed) break;
    --length;
  }
  return length;
}

// Offsets count from chars, while the returned count is relative to start. The free width is both
// input and output: it shrinks when the whole piece fits and becomes 0 at a break.
int TXVeltTextRun::LineBreak(const unsigned short* chars, long end, long start, int* width,
                             unsigned char mayForce, long* count) {
  // 1. How many characters the layout places within the free width. A line with no width left fits
  // nothing (a layout width of 0 would mean "no limit" to the text layout).
  TRunStyle style(*this);
  TextOptions options{0, 0, *width, 0, 0, 0, nullptr};
  long fit = 0;
  if (*width > 0 && end > start) {
    // The text object lives only in this block, so it is disposed of before the style record it
    // was made with.
    TPieceText text(chars + start, end - start, style.Styles(), &options);
    if (text.Get() != 0) GetTextObjField(text.Get(), kTextLength, &fit);
  }
  *count = fit;
  // 2. Everything fits: the free width shrinks by the width the characters take as they are drawn.
  if (fit >= end - start) {
    *count = end - start;
    TXLineRunDisplayInfo piece{chars + start, end - start, 0, 0};
    *width -= MeasureWidth(piece);
    return kTXBreakFits;
  }
  // 3. The word around the first character that did not fit.
  *width = 0;
  long wordStart = 0;
  long wordEnd = 0;
  // The search gets the characters from the beginning of chars, not from start, so a word that
  // began before this piece is found whole.
  FindWordBreaks(chars, end, start + fit, true, BreakTableBytes(TXLineBreakTable()), &wordStart, &wordEnd);
  // 4. Blanks stay on the line.
  if (wordStart < end && chars[wordStart] == kTextRunSpace) {
    *count = wordEnd - start;
    return kTXBreakInside;
  }
  // 5. A word that begins the line is cut; the line takes at least one character.
  if (mayForce && wordStart == 0) {
    if (start == 0 && *count == 0) *count = 1;
    return kTXBreakForced;
  }
  // 6. The word moves to the next line.
  *count = wordStart - start;
  // When the word began before start, the count is negative and tells how far the break lies ahead
  // of this piece.
  return kTXBreakInside;
}

// Only attributes the frame really gives are added, so the list can change a size without touching
// the family or face. That is why the size and face slots are read directly and skipped unless
// they hold integers.
TXAttrValues* TXGetRunAttrValues(const RefVar& spec) {
  auto* values = new TXAttrValues;
  RefVar family(GetFontFamilySym(spec));
  if (NOTNIL(family.Get())) {
    auto* info = new TXVeltFontFamilyInfo(family);
    if (values->Add(kTXFontAttr, &info, sizeof info, 1) != 0) delete info;
  }
  RefVar sizeTag(Intern("size"));
  RefVar faceTag(Intern("face"));
  Ref size = GetFrameSlotRef(spec.Get(), sizeTag.Get());
  if (ISINT(size)) {
    long v = static_cast<long>(RINT(size));
    values->Add(kTXSizeAttr, &v, sizeof v, 0);
  }
  Ref face = GetFrameSlotRef(spec.Get(), faceTag.Get());
  if (ISINT(face)) {
    long v = static_cast<long>(RINT(face));
    values->Add(kTXFaceAttr, &v, sizeof v, 0);
  }
  return values;
}
