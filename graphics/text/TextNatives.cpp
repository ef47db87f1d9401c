// The text natives. Strings are read through rich-string views, so ink words measure as the ink-word
// font says; the only natives that change their argument (the two truncations) refuse a read-only
// string.
#include "graphics/text/TextNatives.h"

#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

constexpr UniChar kDefaultDecimalPoint = '.';
constexpr long kFontSizeValueMask = 0x3FFFFFFF;  // the size without its top two bits

// A slot of a frame, NIL for anything that is not a frame.
Ref FrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// A slot along the frame's `_proto` chain, NIL for anything that is not a frame.
Ref ProtoSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

// The receiver's `viewFont` by `_proto` and `_parent` inheritance (NIL without a frame receiver).
Ref ViewFont(const RefVar& receiver) {
  if (!IsFrame(receiver)) return NILREF;
  RefVar tag(Intern("viewFont"));
  long found = 0;
  return GetVariable(receiver, tag, &found, false);
}

// Only the first character of the locale's separator counts. Without a locale cache, or when the
// separator is empty or not a string, the default point stands in.
UniChar DecimalPoint() {
  if (gLocaleCache == nullptr) return kDefaultDecimalPoint;
  RefVar separator(gLocaleCache->Get(kLocaleDecimalPoint));
  if (!IsString(separator)) return kDefaultDecimalPoint;
  TRichString view(separator);
  return view.TextCount() > 0 ? view.GetChar(0) : kDefaultDecimalPoint;
}

// The member pointer picks which metric to return, so ascent, descent and leading share one
// lookup.
Ref FontMetric(const RefVar& fontSpec, long FontInfo::*field) {
  FontInfo info;
  FontSpecInfo(fontSpec, &info);
  return MAKEINT(info.*field);
}

}  // namespace

Ref FLoadFontCache(const RefVar&) {
  LoadFontTable();
  return NILREF;
}

// Shortens a number from its end until it measures below maxWidth. Only decimals may be dropped:
// when the whole part, the point and at least one decimal do not fit, the answer is NIL rather
// than a number with a different value.
Ref FMeasuredNumberStr(const RefVar&, const RefVar& numberString, const RefVar& maxWidth,
                       const RefVar& fontSpec) {
  const long limitWidth = IntegerArgument(maxWidth);
  TRichString view(numberString);
  TStyleFromSpec style(fontSpec);
  const UniChar point = DecimalPoint();
  TRichChars grabbed(&view);
  const UniChar* chars = grabbed.Get();
  const long n = view.TextCount();
  // The comparison is strict, so text exactly as wide as the limit is too wide. A string that fits
  // is returned as the same object, not as a copy.
  if (MeasureOnce(chars, n, style.Get()) < limitWidth) return numberString.Get();
  // For "12.345" the point is at 2, so this becomes 3: k = 4 answers "12.3", while k = 3 would
  // leave a bare "12." and gives NIL. Without a point it stays n, and since k is at most n - 1, a
  // number too wide is never cut.
  long limitPosition = n;
  for (long i = 0; i < n; ++i) {
    if (chars[i] == point) {
      limitPosition = i + 1;
      break;
    }
  }
  long k = n - 1;
  while (k > 0 && MeasureOnce(chars, k, style.Get()) >= limitWidth)
    --k;
  if (k <= limitPosition) return NILREF;
  // MakeString reads from this separate block, so its source does not depend on where the string
  // object lies while the new one is allocated. Here k is at least 2, so the size is not zero.
  Ptr copy = NewPtr(static_cast<Size>(k * sizeof(UniChar)));
  if (copy == nullptr) Throw(exOutOfMemory, const_cast<char*>("out of memory"), nullptr);
  std::memcpy(copy, chars, static_cast<size_t>(k) * sizeof(UniChar));
  // The destructor frees the block after the return expression has been evaluated, when MakeString
  // has finished reading it.
  struct TFree {
    Ptr pointer;
    ~TFree() { DisposPtr(pointer); }
  } free{copy};
  return MakeString(reinterpret_cast<const UniChar*>(copy), k);
}

Ref FFontAscent(const RefVar&, const RefVar& fontSpec) {
  return FontMetric(fontSpec, &FontInfo::ascent);
}

Ref FFontDescent(const RefVar&, const RefVar& fontSpec) {
  return FontMetric(fontSpec, &FontInfo::descent);
}

Ref FFontLeading(const RefVar&, const RefVar& fontSpec) {
  return FontMetric(fontSpec, &FontInfo::leading);
}

// This is the same sum DrawSimpleParagraph uses to step from line to line.
Ref FFontHeight(const RefVar&, const RefVar& fontSpec) {
  FontInfo info;
  FontSpecInfo(fontSpec, &info);
  return MAKEINT(info.ascent + info.descent + info.leading);
}

Ref FStrFontWidth(const RefVar&, const RefVar& string, const RefVar& fontSpec) {
  TRichString view(string);
  // An empty string answers 0 before any style is built from the font spec.
  if (view.TextCount() == 0) return MAKEINT(0);
  TStyleFromSpec style(fontSpec);
  // The zeroed options have width 0, so the whole string is measured without truncation or
  // justification.
  TextOptions options{};
  options.mode = 1;
  const FPoint origin{0, 0};
  TextBoundsInfo bounds;
  MeasureRichString(&view, 0, view.TextCount(), style.Get(), &origin, &options, &bounds);
  // Rounds to the nearest pixel, with halves going up: 10.5 gives 11. Very wide text is held at
  // 32767.
  return MAKEINT(FixedToWholePixels(bounds.width));
}

// The same measurement as FStrFontWidth, with the font inherited from the receiver.
Ref FStrWidth(const RefVar& receiver, const RefVar& string) {
  RefVar font(ViewFont(receiver));
  return FStrFontWidth(receiver, string, font);
}

Ref FTextBox(const RefVar& receiver, const RefVar& string, const RefVar& style, const RefVar& box) {
  if (ISNIL(string.Get()) || ISNIL(style.Get())) return NILREF;
  RefVar font(FrameSlot(style, "font"));
  RefVar justification(FrameSlot(style, "justification"));
  // Anything but the symbols left and center, a missing slot included, keeps code 1, which is
  // flush right.
  long justify = 1;
  if (justification.Get() == Intern("left")) justify = 0;
  if (justification.Get() == Intern("center")) justify = 2;
  long dh = 0;
  long dv = 0;
  RefVar viewBounds(ProtoSlot(receiver, "viewBounds"));
  // The box is relative to the receiver's view: with viewBounds at 20, 30, a box at 5, 5 is drawn
  // at 25, 35. Without usable bounds the shift stays 0.
  Rect corner{};
  if (IsFrame(viewBounds) && FromObject(viewBounds, corner)) {
    dh = corner.left;
    dv = corner.top;
  }
  Rect rect{};
  // Drawing works on this local rectangle, so a box that grows to its text does not change the
  // caller's frame.
  if (IsFrame(box) && FromObject(box, rect)) {
    OffsetRect(&rect, dh, dv);
    TRichString view(string);
    DrawSimpleParagraph(&view, font, &rect, justify, true, 1);
  }
  return NILREF;
}

Ref FTextBounds(const RefVar&, const RefVar& string, const RefVar& fontSpec, const RefVar& boundsFrame) {
  if (ISNIL(string.Get()) || ISNIL(fontSpec.Get())) return boundsFrame.Get();
  // The argument may be a font spec or a style frame holding one in its font slot. A frame without
  // that slot is itself taken as the font spec.
  RefVar font(fontSpec);
  if (IsFrame(fontSpec)) {
    RefVar slot(FrameSlot(fontSpec, "font"));
    if (NOTNIL(slot.Get())) font = slot;
  }
  Rect rect{};
  FromObject(boundsFrame, rect);
  TRichString view(string);
  // Measures only, and grows just the dimensions that are empty. Bounds 0, 0, 100, 0 (left, top,
  // right, bottom) with two lines of height 12 keep right at 100 and get bottom 24.
  DrawSimpleParagraph(&view, font, &rect, 0, false, 1);
  RefVar right(MAKEINT(rect.right));
  RefVar bottom(MAKEINT(rect.bottom));
  RefVar rightTag(Intern("right"));
  // The result goes into the caller's own frame, which is also the return value; left and top are
  // not written.
  SetFrameSlot(boundsFrame, rightTag, right);
  RefVar bottomTag(Intern("bottom"));
  SetFrameSlot(boundsFrame, bottomTag, bottom);
  return boundsFrame.Get();
}

Ref FStrTruncate(const RefVar& receiver, const RefVar& string, const RefVar& width) {
  const long maxWidth = IntegerArgument(width);
  RefVar font(ViewFont(receiver));
  return StyledStrTruncate(string, maxWidth, font);
}

Ref FStyledStrTruncate(const RefVar&, const RefVar& string, const RefVar& width, const RefVar& fontSpec) {
  return StyledStrTruncate(string, IntegerArgument(width), fontSpec);
}

Ref FGetFontSize(const RefVar&, const RefVar& fontSpec) {
  // A frame with no size in itself or along its _proto chain answers NIL; other specs go on to
  // GetFontSize.
  if (IsFrame(fontSpec) && ISNIL(ProtoSlot(fontSpec, "size"))) return NILREF;
  // The mask drops the top two bits, so 0x4000000C answers 12.
  return MAKEINT(GetFontSize(fontSpec) & kFontSizeValueMask);
}

Ref FGetFontFamilySym(const RefVar&, const RefVar& fontSpec) {
  return GetFontFamilySym(fontSpec);
}

void RegisterTextNatives() {
  // The number in each entry counts the arguments after the receiver, so it must change with the
  // function's signature. The array is static because it is passed as a template argument, which
  // needs static storage.
  static constexpr SNativeRegistration kNatives[] = {
      {"FLoadFontCache", FLoadFontCache, 0},
      {"FMeasuredNumberStr", FMeasuredNumberStr, 3},
      {"FFontAscent__FRC6RefVarT1", FFontAscent, 1},
      {"FFontDescent__FRC6RefVarT1", FFontDescent, 1},
      {"FFontLeading__FRC6RefVarT1", FFontLeading, 1},
      {"FFontHeight__FRC6RefVarT1", FFontHeight, 1},
      {"FStrFontWidth__FRC6RefVarN21", FStrFontWidth, 2},
      {"FTextBox", FTextBox, 3},
      {"FTextBounds", FTextBounds, 3},
      {"FStrTruncate__FRC6RefVarN21", FStrTruncate, 2},
      {"FStyledStrTruncate__FRC6RefVarN31", FStyledStrTruncate, 3},
      {"FGetFontSize", FGetFontSize, 1},
      {"FGetFontFamilySym", FGetFontFamilySym, 1},
      {"FStrWidth__FRC6RefVarT1", FStrWidth, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
