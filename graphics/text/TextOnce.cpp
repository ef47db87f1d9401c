// One-shot text. The stack text object is only invalidated when it goes, never freed; every buffer a
// call takes (run styles, run lengths, ink data pointers) is released before it returns, also when an
// exception passes.
#include "graphics/text/TextOnce.h"

#include <memory>
#include <vector>

#include "graphics/Regions.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"

namespace {

// Draws or measures text without a lasting text object. The calls build a record on the stack,
// send it through the same text procedure as handle-based objects, and return the character count
// that layout left in it. Rich strings take one more step: where ink words occur, the range is
// split into runs with a style each before it joins the plain path. Truncation builds on that
// count, measuring once for the full width and again with room kept for an ellipsis.
Fixed ToFixedWidth(long pixels) {
  return static_cast<Fixed>(static_cast<int64_t>(pixels) * kFixedOne);
}

// A pointer that plays a handle's part for a text object record on the stack.
class TStackText {
 public:
  // The zeroed record leaves the handle bit clear, so `DisposeText` won't try to free stack
  // memory. Copying is ruled out because a copied `fPointer` would still point into the first
  // object.
  TStackText(const void* chars, long length, StyleRecord** styles, const int16_t* runLengths,
             const FPoint* origin, TextOptions* options)
      : fRecord{}, fPointer(&fRecord) {
    fRecord.chars = chars;
    fRecord.length = length;
    fRecord.styles = styles;
    fRecord.runLengths = runLengths;
    fRecord.origin = *origin;
    fRecord.options = options;
    // Starting at 1.0 matches the scales that the calls here pass, so the first scale check finds
    // no change.
    fRecord.xScale = fRecord.yScale = kFixedOne;
  }
  ~TStackText() { DisposeText(Handle()); }
  TStackText(const TStackText&) = delete;
  TStackText& operator=(const TStackText&) = delete;
  // The address of `fPointer` stands in for a handle: `TextOf` follows it once and reaches the
  // record. It is good only while this object lives.
  long Handle() { return reinterpret_cast<long>(&fPointer); }
  TextObject* operator->() { return &fRecord; }

 private:
  TextObject fRecord;
  TextObject* fPointer;
};

// The bounds of a text object's line through the text procedure.
void BoundsThroughTextProc(long h, TextBoundsInfo* boundsOut) {
  TextObject* object = TextOf(h);
  Fixed block[kTextBoundsWords];
  // If the procedure writes nothing, the -1 words remain and `BoundsBlockToInfo` turns them into
  // zero bounds.
  std::fill(std::begin(block), std::end(block), -1);
  // Only the operation byte changes, so a no-truncate flag set by `DoTextOnce` still applies while
  // measuring.
  object->flags = (object->flags & ~kTextOperationMask) | (kTextOpBounds << kTextOperationShift);
  object->opParams = block;
  CallDrawText(h, kFixedOne, kFixedOne);
  BoundsBlockToInfo(block, &TextOf(h)->origin, boundsOut);
}

// Adds half a pixel before dropping the fraction: 2.5 becomes 3 and 2.25 becomes 2.
long RoundedWidth(Fixed width) {
  return static_cast<long>(static_cast<int32_t>(width + 0x8000) >> 16);
}

}  // namespace

// Returns the record's length after the work, which is lower than `length` if not everything
// fitted. With no drawing and no `boundsOut`, no operation runs and the length comes back
// unchanged.
long DoTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut, bool draw) {
  TStackText text(chars, length, styles, runLengths, origin, options);
  // Two special values of `measuredWidth` act as switches. Both turn truncation off, and the
  // second also detaches the options from the record, leaving the caller's structure as it was.
  if (options != nullptr && options->measuredWidth == kOnceNoTruncate) text->flags |= kTextNoTruncateFlag;
  if (options != nullptr && options->measuredWidth == kOnceWithoutOptions) {
    text->flags |= kTextNoTruncateFlag;
    text->options = nullptr;
  }
  if (draw) DrawTextObj(text.Handle());
  if (boundsOut != nullptr) BoundsThroughTextProc(text.Handle(), boundsOut);
  return text->length;
}

long DrawTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                  const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut) {
  return DoTextOnce(chars, length, styles, runLengths, origin, options, boundsOut, true);
}

long MeasureTextOnce(const UniChar* chars, long length, StyleRecord** styles, const int16_t* runLengths,
                     const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut) {
  return DoTextOnce(chars, length, styles, runLengths, origin, options, boundsOut, false);
}

// Width in whole pixels of a single-style text without options, or 0 when the layout fails.
long MeasureOnce(const UniChar* chars, long count, StyleRecord* style) {
  const FPoint origin{0, 0};
  StyleRecord* styles[1] = {style};
  TStackText text(chars, count, styles, nullptr, &origin, nullptr);
  Fixed block[kTextBoundsWords];
  std::fill(std::begin(block), std::end(block), -1);
  text->flags = kTextOpBounds << kTextOperationShift;
  text->opParams = block;
  CallDrawText(text.Handle(), kFixedOne, kFixedOne);
  if (block[1] == -1 && block[2] == -1) return 0;
  return RoundedWidth(block[1]);
}

long MeasureOnceFont(const UniChar* chars, long count, const RefVar& fontSpec) {
  TStyleFromSpec style(fontSpec);
  return MeasureOnce(chars, count, style.Get());
}

// Draws or measures part of a rich string. The plain path is enough for a plain format or a range
// without ink; otherwise each run gets its own style and length. `grabbed` must live through the
// final call, as `text` points into its characters. Returns 0 if the run buffers can't be had.
long DoRichString(TRichString* richString, long offset, long length, StyleRecord* style, const FPoint* origin,
                  TextOptions* options, TextBoundsInfo* boundsOut, bool draw) {
  TRichChars grabbed(richString);
  const UniChar* text = grabbed.Get() + offset;
  StyleRecord* oneStyle[1] = {style};
  if (richString->Format() == kPlainStringFormat || richString->NumInkWordsInRange(offset, length) == 0)
    return DoTextOnce(text, length, oneStyle, nullptr, origin, options, boundsOut, draw);

  const long n = richString->NumInkAndTextRunsInRange(offset, length);
  Ptr dataBuffer = GfxNewTempPtr(static_cast<long>(n * sizeof(const uint8_t*)));
  Ptr lengthBuffer = GfxNewTempPtr(static_cast<long>(n * sizeof(int16_t)));
  if (dataBuffer == nullptr || lengthBuffer == nullptr) {
    GfxDisposeTempPtr(dataBuffer);
    GfxDisposeTempPtr(lengthBuffer);
    return 0;
  }
  // The owners take over only once both buffers exist; from here on they are released on every way
  // out, including an exception from the calls below.
  std::unique_ptr<char, void (*)(char*)> dataOwner(dataBuffer, [](char* p) { GfxDisposeTempPtr(p); });
  std::unique_ptr<char, void (*)(char*)> lengthOwner(lengthBuffer, [](char* p) { GfxDisposeTempPtr(p); });
  auto data = reinterpret_cast<const uint8_t**>(dataBuffer);
  auto lengths = reinterpret_cast<int16_t*>(lengthBuffer);
  richString->GetLengthsAndDataInRange(offset, length, lengths, data);

  // Each ink run's family is its ink data's address as an integer, marked for the font engine for as
  // long as the runs live.
  std::vector<StyleRecord> runStyles(static_cast<size_t>(n));
  // These point into `runStyles`, which has its full size from the start; growing it later would
  // leave them dangling.
  std::vector<StyleRecord*> runPointers(static_cast<size_t>(n));
  std::vector<std::unique_ptr<TInkFamilyMark>> marks;
  for (long r = 0; r < n; ++r) {
    StyleRecord& copy = runStyles[static_cast<size_t>(r)];
    copy.size = style->size;
    copy.face = style->face;
    copy.colorKey = style->colorKey;
    copy.extra1 = style->extra1;
    copy.extra2 = style->extra2;
    copy.extra3 = style->extra3;
    copy.pattern = nullptr;
    // A data pointer marks an ink run; null means text, which keeps the family of the given style.
    // The marks must last until `DoTextOnce` has returned, so they are held in a vector outside
    // the loop.
    if (data[r] != nullptr) {
      const Ref family = MAKEINT(static_cast<int64_t>(reinterpret_cast<uintptr_t>(data[r])));
      copy.family = family;
      marks.push_back(std::make_unique<TInkFamilyMark>(family, data[r]));
    } else {
      copy.family = style->family.Get();
    }
    runPointers[static_cast<size_t>(r)] = &copy;
  }
  return DoTextOnce(text, length, runPointers.data(), lengths, origin, options, boundsOut, draw);
}

long DrawRichString(TRichString* richString, long offset, long length, StyleRecord* style,
                    const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut) {
  return DoRichString(richString, offset, length, style, origin, options, boundsOut, true);
}

long MeasureRichString(TRichString* richString, long offset, long length, StyleRecord* style,
                       const FPoint* origin, TextOptions* options, TextBoundsInfo* boundsOut) {
  return DoRichString(richString, offset, length, style, origin, options, boundsOut, false);
}

// Shortens the string in place and returns that same string. One that fits is returned untouched,
// even if it is read-only.
Ref StyledStrTruncate(const RefVar& string, long maxWidth, const RefVar& fontSpec) {
  TRichString view(string);
  TStyleFromSpec style(fontSpec);
  TextOptions options{0, 0, ToFixedWidth(maxWidth), 0, 1, 0, nullptr};
  const FPoint origin{0, 0};
  TextBoundsInfo bounds;
  const long length = view.TextCount();
  const long fit = MeasureRichString(&view, 0, length, style.Get(), &origin, &options, &bounds);
  if (fit >= length) return string.Get();

  const UniChar ellipsis = kEllipsisChar;
  options.width = 0;
  StyleRecord* styles[1] = {style.Get()};
  DoTextOnce(&ellipsis, 1, styles, nullptr, &origin, &options, &bounds, false);
  // The second pass leaves room for the ellipsis: with a limit of 100 and an ellipsis 12 wide, the
  // text gets 88.
  options.width = ToFixedWidth(maxWidth) - bounds.width;
  const long fit2 = MeasureRichString(&view, 0, length, style.Get(), &origin, &options, &bounds);

  if (fit2 >= length) return string.Get();
  // Checked only now, when a change is certain, and before anything is modified.
  if (ObjectFlags(string) & kObjReadOnly) ThrowExFramesWithBadValue(kFramesErrReadOnly, string);
  // Keeps one character beyond the fit as the place for the ellipsis. With length 20 and 8
  // fitting, 11 characters go from index 9 on, index 8 becomes the ellipsis, and 9 remain. The
  // return above guarantees that `fit2` is below the length, so the count can't be negative.
  view.DeleteRange(fit2 + 1, length - (fit2 + 1));
  view.SetChar(fit2, kEllipsisChar);
  return string.Get();
}
