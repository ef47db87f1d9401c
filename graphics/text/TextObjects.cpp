// Text objects and the standard text procedure. An operation never keeps a layout: it lays out into
// temporary buffers and frees them before it returns, so a text object holds no memory of its own
// besides its record. Text handles made by `NewText` are locked for life, so that a pointer to the
// record stays good while an operation allocates.
#include "graphics/text/TextObjects.h"

#include <algorithm>
#include <cstring>

#include "base/Memory.h"
#include "graphics/Regions.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/GlyphDrawing.h"

namespace {

// Runs every operation on a text object through one dispatch path. A caller stores an operation
// code in the object's flags and a parameter block in `opParams`, then `CallTextProc` picks either
// the port's own procedure or `StdText`, which switches on the code. The measuring operations
// first settle the scales and the layout level, then call `HostLayOut`, which reads the scales
// from the record and may lower the record's length. Results go back through the parameter block,
// in user units, so most callers ignore the procedure's return value.
constexpr unsigned long kPostScriptDeviceKind = 2;

// A record from `NewText` starts with zero scales, so layout and font opening read 0 as 1.0 here.
Fixed ScaleOrOne(Fixed scale) {
  return scale == 0 ? kFixedOne : scale;
}

long OperationOf(const TextObject* object) {
  return static_cast<long>((object->flags & kTextOperationMask) >> kTextOperationShift);
}

// Replaces only the operation byte; the layout level below it and the flag bits above it stay as
// they are.
void SetOperation(TextObject* object, long op) {
  object->flags = (object->flags & ~kTextOperationMask) | (static_cast<uint32_t>(op) << kTextOperationShift);
}

long LevelOf(const TextObject* object) {
  return static_cast<long>(object->flags & kTextLevelMask);
}

// A level is only ever raised here: after a hit test has set level 3, a measure asking for level 2
// leaves it at 3. `InvalCachedTextInfo` is what takes it back to none.
void RaiseLevel(TextObject* object, long level) {
  if (LevelOf(object) < level)
    object->flags = (object->flags & ~kTextLevelMask) | static_cast<uint32_t>(level);
}

// Invalidates the cached layout when the call's scales differ from the last layout's.
void ScaleCheck(long h, Fixed xScale, Fixed yScale) {
  // Zero is compared as it stands, so the first operation at 1.0 on a new handle counts as a
  // change and records the scales. This has to run before `RaiseLevel`, because invalidating
  // clears the level, and before `HostLayOut`, which takes its scales from the record.
  TextObject* object = TextOf(h);
  if (object->xScale == xScale && object->yScale == yScale) return;
  InvalCachedTextInfo(h);
  object->xScale = xScale;
  object->yScale = yScale;
}

// The text procedure by the rule every caller shares: StdText for a port without procedures and for
// measuring on a PostScript printer's port, else the port's own procedure.
long CallTextProc(long h, Fixed xScale, Fixed yScale) {
  GrafPort* port = GetCurrentPort();
  if (port->grafProcs == nullptr) return StdText(h, xScale, yScale);
  const unsigned long kind = (port->portBits.pixMapFlags & kPixMapDeviceMask) >> 8;
  // The operation code must already be in the flags, since this test reads it. Drawing on such a
  // port still goes to the port's own procedure.
  if (OperationOf(TextOf(h)) != kTextOpDraw && kind == kPostScriptDeviceKind)
    return StdText(h, xScale, yScale);
  if (port->grafProcs->textProc == nullptr) return StdText(h, xScale, yScale);
  return port->grafProcs->textProc(h, xScale, yScale);
}

// Leaves the request in the record, where the text procedure finds it. The block often lives on
// the caller's stack, so `opParams` is good only until this call returns.
long CallOperation(long h, long op, void* params) {
  TextObject* object = TextOf(h);
  SetOperation(object, op);
  object->opParams = params;
  return CallTextProc(h, kFixedOne, kFixedOne);
}

// Takes a device measure back to user units: 30 at scale 2.0 gives 15. A scale of 0 means unscaled
// and must not reach the division.
Fixed DivideByScale(Fixed value, Fixed scale) {
  return scale == kFixedOne || scale == 0 ? value : FixedDivide(value, scale);
}

// A layout whose arrays are freed when it goes.
class TLayoutScope {
 public:
  TLayoutScope() = default;
  // The layout starts zeroed and `HostDoneLayOut` nulls what it frees, so this also holds after a
  // `HostLayOut` that failed and has already cleaned up.
  ~TLayoutScope() { HostDoneLayOut(&fLayout); }
  TLayoutScope(const TLayoutScope&) = delete;
  TLayoutScope& operator=(const TLayoutScope&) = delete;
  TextLayout* operator->() { return &fLayout; }
  TextLayout* Get() { return &fLayout; }

 private:
  TextLayout fLayout{};
};

}  // namespace

// Negative indexes are the begin and end signals, for which plain memory needs nothing; `place`
// may be null then. Otherwise the address is by element: index 3 with 2-byte elements lies 6 bytes
// past the source.
long DefaultTextScanner(const void* source, long index, long count, long elementSize, void** place) {
  if (index < 0) return 0;
  *place = const_cast<uint8_t*>(static_cast<const uint8_t*>(source)) + index * elementSize;
  return count;
}

TTextObjectChars::TTextObjectChars(const TextObject* object) : fSource(object->chars) {
  fScanner = object->options != nullptr && object->options->scanner != nullptr ? object->options->scanner
                                                                               : DefaultTextScanner;
  // Index -2 opens the scanner's use, and the destructor closes it with -1. The request at index 0
  // in between asks for the whole text as 2-byte elements, and `place` stays null if the scanner
  // supplies nothing.
  fScanner(fSource, -2, 0, 0, nullptr);
  void* place = nullptr;
  fScanner(fSource, 0, object->length, 2, &place);
  fChars = static_cast<const UniChar*>(place);
}

TTextObjectChars::~TTextObjectChars() {
  fScanner(fSource, -1, 0, 0, nullptr);
}

// Keeps the pointers it is given, so the characters, styles, run lengths and options must outlive
// the object; only the origin is copied. Returns 0 when the handle can't be allocated.
long NewText(const void* chars, long length, StyleRecord** styles, const int16_t* runLengths,
             const FPoint* origin, TextOptions* options) {
  Handle handle = NewHandleClear(sizeof(TextObject));
  if (handle == nullptr) return 0;
  HLock(handle);
  TextObject* object = reinterpret_cast<TextObject*>(*handle);
  std::memset(object, 0, sizeof(TextObject));
  object->chars = chars;
  object->length = length;
  object->styles = styles;
  object->runLengths = runLengths;
  object->origin = *origin;
  object->options = options;
  // Marks the record as a real handle, which is what lets `DisposeText` free it. The level starts
  // at none.
  object->flags = kTextIsHandle;
  return reinterpret_cast<long>(handle);
}

void DisposeText(long h) {
  if (h == 0) return;
  // The layout buffers hang off the record, so they go before the handle does. A record on the
  // stack has the handle bit clear and is only invalidated.
  InvalCachedTextInfo(h);
  if (TextOf(h)->flags & kTextIsHandle) DisposHandle(reinterpret_cast<Handle>(h));
}

long DrawTextObj(long h) {
  SetOperation(TextOf(h), kTextOpDraw);
  return CallTextProc(h, kFixedOne, kFixedOne);
}

// Leaves the operation code and `opParams` alone: the caller must have set them before.
long CallDrawText(long h, Fixed xScale, Fixed yScale) {
  return CallTextProc(h, xScale, yScale);
}

// Converts offsets from the origin to edges, with y growing downwards. For origin (10, 100), line
// start 5, width 50, ascent 9, descent 3 and no vertical advance, the box runs from left 15, top
// 91 to right 65, bottom 103.
void BoundsBlockToInfo(const Fixed* block, const FPoint* origin, TextBoundsInfo* info) {
  if (block[1] == -1 && block[2] == -1) {
    *info = TextBoundsInfo{};
    return;
  }
  info->left = origin->x + block[0];
  info->top = origin->y - block[3];
  info->right = info->left + block[1];
  info->bottom = origin->y + block[2] + block[4];
  info->leading = block[5];
  info->width = block[1];
  info->advanceV = block[2];
}

// Stored fields are copied out and return 1. The length, bounds and justification are computed by
// an operation, and then the result is whatever the text procedure returned, which is 0 from
// `StdText`.
long GetTextObjField(long h, long field, void* out) {
  TextObject* object = TextOf(h);
  switch (field) {
    case kTextChars:
      *static_cast<const void**>(out) = object->chars;
      return 1;
    case kTextLength:
      // Asks how many characters fit, not what was stored: the layout behind it can lower the
      // object's length for good.
      return CallOperation(h, kTextOpFitCount, out);
    case kTextStyles:
      *static_cast<StyleRecord***>(out) = object->styles;
      return 1;
    case kTextRunLengths:
      *static_cast<const int16_t**>(out) = object->runLengths;
      return 1;
    case kTextOrigin:
      std::memcpy(out, &object->origin, sizeof(FPoint));
      return 1;
    case kTextOptions:
      *static_cast<TextOptions**>(out) = object->options;
      return 1;
    case kTextBoundsInfo: {
      // All ones until the procedure writes: a layout that fails reads as no bounds.
      Fixed block[kTextBoundsWords];
      std::fill(std::begin(block), std::end(block), -1);
      long result = CallOperation(h, kTextOpBounds, block);
      BoundsBlockToInfo(block, &TextOf(h)->origin, static_cast<TextBoundsInfo*>(out));
      return result;
    }
    case kTextJustifyInfo:
      return CallOperation(h, kTextOpJustifyInfo, out);
    default:
      return 0;
  }
}

// The meaning of `value` depends on the field. For the characters, length and origin it is the
// address of the new value; for the styles, run lengths and options it is the new pointer itself.
long SetTextObjField(long h, long field, intptr_t value) {
  TextObject* object = TextOf(h);
  switch (field) {
    case kTextChars:
      object->chars = *reinterpret_cast<const void* const*>(value);
      break;
    case kTextLength: {
      const long oldLength = object->length;
      const long newLength = *reinterpret_cast<const long*>(value);
      object->length = newLength;
      // A shorter or equal length drops the cached state. A longer one matters only if some level
      // has been reached, as there is nothing to update otherwise.
      if (newLength <= oldLength) {
        InvalCachedTextInfo(h);
      } else if (LevelOf(object) != kTextLevelNone) {
        // Justification depends on the whole line, so added characters can shift the earlier ones
        // and the state is dropped. Without it the level falls back to appended and the new length
        // is noted.
        if (object->options != nullptr && object->options->justification != 0) {
          InvalCachedTextInfo(h);
        } else {
          object->flags = (object->flags & ~kTextLevelMask) | kTextLevelAppended;
          object->appendedLength = newLength;
        }
      }
      return 1;
    }
    case kTextStyles:
      object->styles = reinterpret_cast<StyleRecord**>(value);
      break;
    case kTextRunLengths:
      object->runLengths = reinterpret_cast<const int16_t*>(value);
      break;
    case kTextOrigin:
      object->origin = *reinterpret_cast<const FPoint*>(value);
      // Moving the origin skips the invalidation below, because layout works relative to it.
      return 1;
    case kTextOptions:
      object->options = reinterpret_cast<TextOptions*>(value);
      break;
    case kTextBoundsInfo:
    case kTextJustifyInfo:
      return 0;
    case kTextCondense:
      object->flags |= kTextCondenseFlag;
      return 0;
    default:
      break;
  }
  InvalCachedTextInfo(h);
  return 1;
}

long PointToChar(long h, const FPoint* point) {
  // The answer comes back in the block, not as the return value. It starts at 0, so a procedure
  // that writes nothing yields the first character.
  STextPointToChar block{*point, 0};
  CallOperation(h, kTextOpPointToChar, &block);
  return block.result;
}

long CharToPoint(long h, long offset, FPoint* point) {
  STextCharToPoint block{offset, point};
  // Here the return value does matter: `StdText` passes on the horizontal distance from the
  // origin, as a `Fixed`, and the point is filled in as well.
  return CallOperation(h, kTextOpCharToPoint, &block);
}

long TextArrowOffset(long h, long offset, bool forward) {
  // `result` starts as the given offset, so the caret stays put if the procedure leaves the block
  // alone.
  STextArrow block{offset, static_cast<uint8_t>(forward ? 1 : 0), offset};
  CallOperation(h, kTextOpArrow, &block);
  return block.result;
}

long RemapCharWidths(long) {
  return 1;
}

long UpdateLayoutState(long h, long level, Fixed xScale, Fixed yScale) {
  if (h == 0) return 1;
  // Scales first, level second: a change of scale resets the level, which would undo a raise made
  // before it.
  ScaleCheck(h, xScale, yScale);
  RaiseLevel(TextOf(h), level);
  return 1;
}

// Frees the buffers attached to the record and takes the level back to none. The pointers are
// nulled, so repeated calls don't free a block twice. The scales and the length stay, including a
// length that layout has lowered.
void InvalCachedTextInfo(long h) {
  if (h == 0) return;
  TextObject* object = TextOf(h);
  DisposPtr(static_cast<Ptr>(object->layoutBuffer3));
  object->layoutBuffer3 = nullptr;
  object->layoutWords[0] = object->layoutWords[1] = 0;
  // Buffers 1 and 2 can come from either allocator, and the flag tells which one must take the
  // block back. It is cleared together with the block so that it can't describe a later one.
  if (object->flags & kTextBuffer1IsTemp) {
    GfxDisposeTempPtr(static_cast<Ptr>(object->layoutBuffer1));
    object->flags &= ~kTextBuffer1IsTemp;
  } else {
    DisposPtr(static_cast<Ptr>(object->layoutBuffer1));
  }
  if (object->flags & kTextBuffer2IsTemp) {
    GfxDisposeTempPtr(static_cast<Ptr>(object->layoutBuffer2));
    object->flags &= ~kTextBuffer2IsTemp;
  } else {
    DisposPtr(static_cast<Ptr>(object->layoutBuffer2));
  }
  object->layoutBuffer1 = object->layoutBuffer2 = nullptr;
  object->flags &= ~kTextLevelMask;
}

// Fills `layout` with widths, run indexes and run scales, then justifies the line. Returns 0 with
// the arrays already freed if memory runs out; on success the caller must call `HostDoneLayOut`.
// `lineStart` and `justifyOut` may be null when a caller doesn't need them.
long HostLayOut(TextObject* object, TextLayout* layout, Fixed* lineStart, Fixed* justifyOut) {
  long n = std::max(object->length, 0L);
  // The extra slot keeps the arrays non-empty for an empty text and makes an index equal to the
  // count valid, which `LayoutAdvance` relies on.
  layout->widths = reinterpret_cast<Fixed*>(GfxNewTempPtr(4 * (n + 1)));
  layout->runIndex = reinterpret_cast<long*>(GfxNewTempPtr(8 * (n + 1)));
  layout->runScale = reinterpret_cast<Fixed*>(GfxNewTempPtr(4 * (n + 1)));
  if (layout->widths == nullptr || layout->runIndex == nullptr || layout->runScale == nullptr) {
    HostDoneLayOut(layout);
    return 0;
  }
  // The characters must stay available until `JustifyText` has read them, so the access lasts to
  // the end of the function.
  TTextObjectChars access(object);
  const UniChar* chars = access.Chars();
  const long fit = MeasureGlyphWidths(chars, n, object->styles, object->runLengths, object->options, layout,
                                      GetCurrentPort(), ScaleOrOne(object->xScale),
                                      ScaleOrOne(object->yScale), object->flags);
  // Fewer characters fit than were asked for. The total is summed again over those kept, in 64
  // bits so that it can't wrap, and the lower count is written to the object, which is how callers
  // learn what fitted.
  if (fit < n) {
    n = std::max(fit, 0L);
    int64_t sum = 0;
    for (long i = 0; i < n; ++i)
      sum += layout->widths[i];
    layout->totalWidth = ClampedFixed(sum);
    object->length = n;
  }
  layout->count = n;
  const Fixed start = JustifyText(chars, n, object->options, layout, justifyOut);
  if (lineStart != nullptr) *lineStart = start;
  return 1;
}

void HostDoneLayOut(TextLayout* layout) {
  GfxDisposeTempPtr(reinterpret_cast<Ptr>(layout->widths));
  GfxDisposeTempPtr(reinterpret_cast<Ptr>(layout->runIndex));
  GfxDisposeTempPtr(reinterpret_cast<Ptr>(layout->runScale));
  layout->widths = nullptr;
  layout->runIndex = nullptr;
  layout->runScale = nullptr;
}

// Adds up the widths run by run, applying each run's scale to its sum. With widths 10, 10, 6, run
// lengths 2 and 1, and scales 0.5 and 1.0, three characters advance 10 + 6 = 16. The run lengths
// must cover the characters counted, as the loop ends only once they do.
Fixed LayoutAdvance(const TextObject* object, const TextLayout* layout, long count) {
  // Summed wide and held at the ends of the Fixed range: past 32,767 pixels the advance stays there.
  const long n = std::min(count, layout->count);
  int64_t advance = 0;
  for (long run = 0, start = 0; start < n; ++run) {
    long end = n;
    if (object->runLengths) end = std::min(n, start + std::max<long>(object->runLengths[run], 0));
    int64_t sum = 0;
    for (long i = start; i < end; ++i)
      sum += layout->widths[i];
    // Empty runs can push the run number past the character count; beyond the end of the array the
    // scale is taken as 1.0.
    const Fixed scale = run <= layout->count ? layout->runScale[run] : kFixedOne;
    advance += scale == kFixedOne ? sum : FixedMultiply(ClampedFixed(sum), scale);
    start = end;
  }
  return ClampedFixed(advance);
}

// The vertical part is always 0. A failed layout or a count below 1 gives a zero advance.
void CalcTextAdvance(long h, FPoint* point, long count) {
  point->x = point->y = 0;
  TLayoutScope layout;
  if (!HostLayOut(TextOf(h), layout.Get(), nullptr, nullptr)) return;
  if (count >= 1) point->x = LayoutAdvance(TextOf(h), layout.Get(), count);
}

// Writes the six words only if the first layout succeeds. Otherwise `out` is untouched, and the -1
// filling done by the callers then reads as no bounds.
void CalcTextBounds(long h, Fixed* out, Fixed xScale, Fixed yScale) {
  Fixed lineStart = 0;
  long count;
  {
    // The inner block frees this layout before `CalcTextAdvance` makes its own, so the two never
    // hold temporary memory together.
    TLayoutScope layout;
    if (!HostLayOut(TextOf(h), layout.Get(), &lineStart, nullptr)) return;
    count = layout->count != 0 ? layout->count : TextOf(h)->length;
  }
  FPoint advance;
  CalcTextAdvance(h, &advance, count);
  Fixed ascent = 0;
  Fixed descent = 0;
  Fixed leading = 0;
  const TextObject* object = TextOf(h);
  GrafPort* port = GetCurrentPort();
  // Takes the largest metrics over the runs that reach into the counted characters: with run
  // lengths 3 and 5 and a count of 3, only the first style counts. The first run is looked at even
  // for an empty text, so an empty line still has a height. A run length of 0 or less ends the
  // search.
  for (long run = 0, covered = 0; object->styles != nullptr; ++run) {
    FontEngineInfo info;
    if (OpenFont(&port->portBits, object->styles[run], ScaleOrOne(xScale), ScaleOrOne(yScale), &info) !=
        kFontOpenFailed) {
      const Fixed scale = info.yScale;
      auto metric = [scale](long pixels) {
        const Fixed value = static_cast<Fixed>(pixels << 16);
        return scale == kFixedOne ? value : FixedMultiply(value, scale);
      };
      ascent = std::max(ascent, metric(info.ascent));
      descent = std::max(descent, metric(info.descent));
      leading = std::max(leading, metric(info.leading));
      CloseFont(&info);
    }
    if (object->runLengths == nullptr) break;
    covered += std::max<long>(object->runLengths[run], 0);
    if (covered >= count || object->runLengths[run] <= 0) break;
  }
  // The measures were taken at the device scales and are divided back, horizontal ones by `xScale`
  // and vertical ones by `yScale`.
  out[0] = DivideByScale(lineStart, xScale);
  out[1] = DivideByScale(advance.x, xScale);
  out[2] = DivideByScale(advance.y, yScale);
  out[3] = DivideByScale(ascent, yScale);
  out[4] = DivideByScale(descent, yScale);
  out[5] = DivideByScale(leading, yScale);
}

// The position is the line start plus the advance of the characters before `offset`, so offset 0
// gives the line start itself. The point lies on the baseline, and the returned distance leaves
// out the origin.
Fixed DoCharToPoint(long h, STextCharToPoint* block, Fixed xScale, Fixed yScale) {
  ScaleCheck(h, xScale, yScale);
  RaiseLevel(TextOf(h), kTextLevelPositions);
  Fixed lineStart = 0;
  {
    TLayoutScope layout;
    if (!HostLayOut(TextOf(h), layout.Get(), &lineStart, nullptr)) lineStart = 0;
  }
  FPoint advance;
  CalcTextAdvance(h, &advance, block->offset);
  const Fixed d = DivideByScale(advance.x + lineStart, xScale);
  const TextObject* object = TextOf(h);
  block->point->x = object->origin.x + d;
  block->point->y = object->origin.y;
  return d;
}

// Finds the insertion offset nearest the point; only its x counts. Left of the line gives 0, right
// of it the object's length, which the layout here may just have lowered.
void DoPointToChar(long h, STextPointToChar* block, Fixed xScale, Fixed yScale) {
  block->result = 0;
  ScaleCheck(h, xScale, yScale);
  RaiseLevel(TextOf(h), kTextLevelPositions);
  TLayoutScope layout;
  Fixed lineStart = 0;
  if (!HostLayOut(TextOf(h), layout.Get(), &lineStart, nullptr)) return;
  const TextObject* object = TextOf(h);
  Fixed x = block->point.x - object->origin.x;
  if (xScale != kFixedOne) x = FixedMultiply(x, xScale);
  // Subtracted as unsigned so that an extreme coordinate wraps instead of overflowing a signed
  // value.
  x = static_cast<Fixed>(static_cast<uint32_t>(x) - static_cast<uint32_t>(lineStart));
  if (x < 0) return;
  // The point is in device units: a character of a run drawn from a strike of another size is as wide
  // as its width times the run's scale (as the advance and the drawing take it).
  if (x > LayoutLineWidth(layout.Get(), layout->count)) {
    block->result = object->length;
    return;
  }
  Fixed sum = 0;
  for (long i = 0; i < layout->count; ++i) {
    const Fixed scale = LayoutCharScale(layout.Get(), i);
    const Fixed width = scale == kFixedOne ? layout->widths[i] : FixedMultiply(layout->widths[i], scale);
    // The character's middle decides. With widths of 10, x = 4 gives offset 0, but x = 5 is not
    // below the middle and gives offset 1.
    if (sum + (width >> 1) > x) {
      block->result = i;
      return;
    }
    sum += width;
  }
  block->result = layout->count;
}

void DoTextArrow(long h, STextArrow* block, Fixed xScale, Fixed yScale) {
  block->result = block->offset;
  ScaleCheck(h, xScale, yScale);
  // Uses the stored length and makes no layout. The step is held within 0 and the length: with
  // length 5, forward from 5 stays at 5, and back from 9 lands on 5.
  const long length = TextOf(h)->length;
  const long step = block->forward ? block->offset + 1 : block->offset - 1;
  block->result = std::min(length, std::max(0L, step));
}

// The standard text procedure, also the fallback for ports that have none. The record must carry a
// valid code and, for anything but drawing, a block of the type that the code expects.
long StdText(long h, Fixed xScale, Fixed yScale) {
  TextObject* object = TextOf(h);
  void* params = object->opParams;
  switch (OperationOf(object)) {
    case kTextOpDraw:
      DoPutText(h, xScale, yScale);
      DrText(h, xScale, yScale);
      return 0;
    case kTextOpFitCount: {
      ScaleCheck(h, xScale, yScale);
      RaiseLevel(object, kTextLevelMeasure);
      {
        TLayoutScope layout;
        HostLayOut(object, layout.Get(), nullptr, nullptr);
      }
      *static_cast<long*>(params) = TextOf(h)->length;
      return 0;
    }
    case kTextOpBounds:
      ScaleCheck(h, xScale, yScale);
      RaiseLevel(object, kTextLevelMeasure);
      CalcTextBounds(h, static_cast<Fixed*>(params), xScale, yScale);
      return 0;
    case kTextOpJustifyInfo: {
      ScaleCheck(h, xScale, yScale);
      RaiseLevel(object, kTextLevelMeasure);
      Fixed lineStart = 0;
      // Zeroed beforehand, so a failed layout reports a line start and justification of 0.
      Fixed justify[2] = {0, 0};
      {
        TLayoutScope layout;
        HostLayOut(object, layout.Get(), &lineStart, justify);
      }
      Fixed* out = static_cast<Fixed*>(params);
      out[0] = DivideByScale(lineStart, xScale);
      out[1] = DivideByScale(justify[0], xScale);
      out[2] = DivideByScale(justify[1], xScale);
      return 0;
    }
    case kTextOpCharToPoint:
      return DoCharToPoint(h, static_cast<STextCharToPoint*>(params), xScale, yScale);
    case kTextOpPointToChar:
      DoPointToChar(h, static_cast<STextPointToChar*>(params), xScale, yScale);
      return 0;
    case kTextOpArrow:
      DoTextArrow(h, static_cast<STextArrow*>(params), xScale, yScale);
      return 0;
    default:
      return 0;
  }
}
