/*
 * Sets up a text paragraph, reads its text and styles, and keeps its bounds and insert areas in
 * step with them. SetupDone settles flags, slots and metrics before any layout, and sets setupDone
 * near its end so that later changes are handled in full. Layout and style code read fonts through
 * GetStyles and GetDefaultViewStyle. SetBounds stores new bounds and calls FixupBBox, which
 * refills the caches and may resize the view, with cachesUsable guarding against re-entry. Edits
 * shift the insert areas and arm an idler, and the registration at the end connects paragraphs to
 * the edit view.
 */
#include "views/paragraph/ParagraphView.h"

#include <algorithm>

#include "base/CharCase.h"
#include "graphics/Rectangles.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "views/classes/EditViews.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewCommands.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr long kEditViewClassID = 77;
constexpr uint64_t kViewReadOnly = 0x2;
constexpr uint64_t kViewWriteProtected = 0x80;
constexpr unsigned long kInsertIdlerPeriod = 1500;
constexpr long kInsertIdlerID = 1;

// NIL means the slot is absent and gives the default; another value that is not an integer throws
// instead of being ignored.
long IntegerSlot(Ref value, long absent) {
  if (ISNIL(value)) return absent;
  if (!ISINT(value)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(value));
  return static_cast<long>(RINT(value));
}

long FontFaceOf(const RefVar& spec) {
  return (IsFontFrame(spec.Get()) || ISINT(spec.Get())) ? GetFontFace(spec) : 0;
}

// The ascent + descent of a style as the inter-line spacing rule measures it.
long StyleHeight(const RefVar& style, uint64_t textFlags, const RefVar& defaultSpec) {
  StyleRecord record;
  CreateParagraphStyleRecord(style, &record, textFlags, defaultSpec);
  long ascent = 0, descent = 0, lineAscent = 0, lineDescent = 0;
  GetParagraphStyleRecordMetrics(&record, &ascent, &descent, &lineAscent, &lineDescent);
  DisposeStyleRecord(&record);
  // An ink word counts with its line metrics, which come from InkWordLineMetrics and not from the
  // font.
  if (IsInkWord(style.Get())) return lineAscent + lineDescent;
  return ascent + descent;
}

}  // namespace

// Free functions of styles.

bool IsRichStringText(const RefVar& value) {
  // The type test comes first, as a TRichString is built only on a string.
  if (!IsString(value)) return false;
  TRichString rich(value);
  return rich.Format() == kRichStringFormat;
}

// Ink words use stepped line heights instead of font metrics. Up to 12 and up to 39 the values are
// fixed; from 40 on they grow by one step per 18 units of size.
void InkWordLineMetrics(long size, long* lineAscent, long* lineDescent) {
  if (size <= 12) {
    *lineAscent = 14;
    *lineDescent = 5;
  } else if (size <= 39) {
    *lineAscent = 17;
    *lineDescent = 5;
  } else {
    // Size 40 gives k = 1 and so 34 and 10; 57 still gives k = 1, and 58 gives k = 2 and so 51 and
    // 15.
    long k = (size - 22) / 18;
    *lineAscent = 17 * (k + 1);
    *lineDescent = 5 * (k + 1);
  }
}

bool IsFontFrame(Ref value) {
  return IsFrame(value) && FrameHasSlotRef(value, Intern("family"));
}

// The family field doubles as the mark: CreateParagraphStyleRecord puts the ink word itself there.
bool IsInkWordRecord(const StyleRecord* record) {
  return record != nullptr && IsInkWord(record->family.Get());
}

// Ink words get a record built by hand, with size and face from the ink services or the fallback
// font. Other styles go through CreateTextStyleRecord.
void CreateParagraphStyleRecord(const RefVar& style, StyleRecord* record, uint64_t textFlags,
                                const RefVar& defaultSpec) {
  RefVar fallback(ISNIL(defaultSpec.Get()) ? GetPreference(RefVar(Intern("userFont"))) : defaultSpec.Get());
  if (IsInkWord(style.Get())) {
    StyleRecord defaultRecord;
    if (NOTNIL(fallback.Get())) CreateTextStyleRecord(fallback, &defaultRecord);
    long size = 0, face = 0;
    // The flag is tested first, then whether the service is installed, and only then is the
    // service asked. Its size and face are used only when it returns true.
    bool glyph = (textFlags & kTextFlagInkTakesDefaultFont) == 0 &&
                 gInkWordServices.glyphSizeAndFace != nullptr &&
                 gInkWordServices.glyphSizeAndFace(style, &size, &face);
    // What the record held before is released before its fields are overwritten, so a caller may
    // pass a record already in use.
    DisposeStyleRecord(record);
    record->family = style.Get();
    if (glyph) {
      // Fixed keeps the integer part in the upper 16 bits, so size 18 is stored as 1179648.
      record->size = static_cast<Fixed>(size << 16);
      record->face = face | kInkWordFaceBit;
    } else {
      record->size = defaultRecord.size;
      record->face = (textFlags & kTextFlagInkTakesDefaultFont) != 0 ? defaultRecord.face
                                                                     : defaultRecord.face | kInkWordFaceBit;
    }
    record->colorKey = record->extra1 = record->extra2 = record->extra3 = 0;
    DisposeStyleRecord(&defaultRecord);
    return;
  }
  RefVar spec(fallback.Get());
  // The style's own font is used only if it is a font spec and kTextFlagDefaultFont is off;
  // otherwise the fallback stands in.
  if ((IsFontFrame(style.Get()) || ISINT(style.Get())) && (textFlags & kTextFlagDefaultFont) == 0)
    spec = style.Get();
  // With neither a usable style nor a fallback, the record is left as the caller passed it.
  if (ISNIL(spec.Get())) return;
  CreateTextStyleRecord(spec, record);
}

// The first pair is the font's own ascent and descent. The line pair equals it except for ink
// words, whose line pair is replaced by the stepped values.
void GetParagraphStyleRecordMetrics(const StyleRecord* record, long* ascent, long* descent, long* lineAscent,
                                    long* lineDescent) {
  FontInfo info{};
  GetStyleFontInfo(record, &info);
  *ascent = info.ascent;
  *descent = info.descent;
  *lineAscent = info.ascent;
  *lineDescent = info.descent;
  if (IsInkWordRecord(record)) InkWordLineMetrics(RoundFixed(record->size), lineAscent, lineDescent);
}

// Flags that already name an input kind pass unchanged. Otherwise 0x4000 is added, and 0x8000 as
// well when the view is neither read-only nor write-protected.
uint64_t GetInputViewTextFlags(uint64_t textFlags, uint64_t viewFlags) {
  if (textFlags & kTextFlagInputKinds) return textFlags;
  if (viewFlags & (kViewReadOnly | kViewWriteProtected)) return textFlags | 0x4000;
  return textFlags | 0xC000;
}

// Insert areas.

void SaveInsertArea(std::vector<InsertRun>* list, uint64_t start, uint64_t length) {
  // The list stays sorted by start. With an area of 10 to 15, a start of 12 is already covered and
  // is dropped, while 15 lies outside and gets its own entry.
  auto at = list->begin();
  for (; at != list->end(); ++at) {
    if (at->start <= start && start < at->start + at->length) return;
    if (at->start > start) break;
  }
  list->insert(at, InsertRun{start, length, false});
}

// An empty range counts as white space only and returns true.
bool ContainsOnlyInsertedWhiteSpace(const UniChar* chars, long count) {
  for (long i = 0; i < count; ++i)
    if (chars[i] != ' ' && chars[i] != 13) return false;
  return true;
}

// Searches backwards from `from` down to `limit` for a block of spaces and returns. It accepts two
// or more, or a single return with no tab after it; a single space is passed over. In "ab  c",
// searching from 5 finds start 2 and length 2.
bool FindPreviousWhiteSpaceBlock(const UniChar* text, long textLength, long from, long limit,
                                 long* blockStart, long* blockLength) {
  from = std::min(from, textLength);
  limit = std::max(limit, 0L);
  long i = from;
  while (i > limit) {
    UniChar c = text[i - 1];
    if (c != ' ' && c != 13) {
      --i;
      continue;
    }
    // end stays one past the block while i moves to its first character, so text[end] is the
    // character that follows it.
    long end = i;
    while (i > limit && (text[i - 1] == ' ' || text[i - 1] == 13))
      --i;
    long length = end - i;
    bool lonelyReturn = length == 1 && text[i] == 13 && (end >= textLength || text[end] != 9);
    // When the block is too short, i already stands at its start, so the outer loop goes on with
    // the text to its left.
    if (length >= 2 || lonelyReturn) {
      *blockStart = i;
      *blockLength = length;
      return true;
    }
  }
  return false;
}

// The view.

TParagraphView::TParagraphView() {
  singleStyleList[0] = nullptr;
  singleStyleList[1] = nullptr;
}

TParagraphView::~TParagraphView() {
  delete insertAreas;
  insertAreas = nullptr;
  DestroyStyleRecordCache();
  DestroyTextObjectCache(&textObjectCache, &textOptions);
  DestroyLineInfoCache(&lineInfoCache);
  RefVar vars(gVarFrame);
  // Slots in the global frame that still name this view's context are cleared, so they don't go on
  // pointing to a paragraph that is gone.
  if (IsFrame(vars) && NOTNIL(context.Get())) {
    for (const char* name : {"lastTextChanged", "lastTextHiliteChanged"}) {
      RefVar tag(Intern(name));
      if (GetFrameSlotRef(vars.Get(), tag.Get()) == context.Get()) SetFrameSlot(vars, tag, RefVar(NILREF));
    }
  }
  DisposeStyleRecord(&singleStyleRecord);
}

void TParagraphView::Constructor(const RefVar& contextFrame, TView* parentView) {
  // All bits set marks the flags as not read yet; SetBounds tests for this value before setup.
  textFlags = static_cast<uint64_t>(-1);
  caretOffset = 0;
  insertIdlerArmed = 0;
  lastInsertChange = 0;
  tapPending = 0;
  tapPoint = Point{0, 0};
  setupDone = 0;
  // The base constructor runs last, so whatever it calls on this view finds the fields above
  // already set.
  TDataView::Constructor(contextFrame, parentView);
}

// A missing data frame and a `text` slot that is not a string both give NIL, so callers need only
// one test.
Ref TParagraphView::Text() {
  RefVar data(DataFrame());
  if (!IsFrame(data)) return NILREF;
  Ref text = GetProtoVariable(data, RefVar(Intern("text")), nullptr);
  return IsString(text) ? text : NILREF;
}

int64_t TParagraphView::TextLength() {
  return StringCharCount(Text());
}

// Each read checks the runs against the current text length. A call between changing the text and
// adjusting its runs would therefore correct them too early.
Ref TParagraphView::Styles() {
  RefVar styles(GetProto(RefVar(Intern("styles"))));
  CorrectAnyBadStyleRuns(styles, TextLength());
  return styles.Get();
}

// Callers must handle two shapes. A single font run comes back as the bare style, several runs as
// the array, and no runs as the view's default style. A lone ink word keeps its array, so it is
// still seen as a run.
Ref TParagraphView::GetStyles() {
  RefVar styles(Styles());
  long count = IsArray(styles) ? Length(styles) : 0;
  if (count == 2 || count == 3) {
    Ref first = GetArraySlotRef(styles.Get(), 1);
    return IsInkWord(first) ? styles.Get() : first;
  }
  if (count >= 4) return styles.Get();
  return GetDefaultViewStyle();
}

Ref TParagraphView::Tabs() {
  return GetVar(RefVar(Intern("tabs")));
}

Ref TParagraphView::GetDefaultViewStyle() {
  RefVar tag(Intern("viewFont"));
  Ref font = GetProto(tag);
  // Only a read-only view goes on to look up `viewFont` through GetVar; others go straight to the
  // user's font preference.
  if (ISNIL(font) && (viewFlags & kViewReadOnly)) font = GetVar(tag);
  if (ISNIL(font)) font = GetPreference(RefVar(Intern("userFont")));
  return font;
}

Ref TParagraphView::GetStyleAtOffset(int64_t offset, long* runIndex, int64_t* offsetInRun) {
  RefVar styles(GetStyles());
  return ::GetStyleAtOffset(styles, offset, runIndex, offsetInRun);
}

// Returns the spacing to use, or 0 when the styles don't suit the wanted value. The view's own
// lineSpacing wins without this test.
long TParagraphView::GetInterLineSpacing() {
  if (lineSpacing != 0) return static_cast<long>(lineSpacing);
  Ref spacing = GetVar(RefVar(Intern("viewLineSpacing")));
  if (!ISINT(spacing) || RINT(spacing) < 1) return 0;
  long wanted = static_cast<long>(RINT(spacing));
  // A wanted spacing of 20 accepts style heights from 16 to 23.
  long low = wanted * 8 / 10;
  RefVar defaultSpec(GetDefaultViewStyle());
  RefVar styles(GetStyles());
  if (!IsArray(styles)) {
    long h = StyleHeight(styles, textFlags, defaultSpec);
    return low <= h && h <= wanted + 3 ? wanted : 0;
  }
  int64_t near = 0;
  long runs = StyleRunCount(styles.Get());
  for (long i = 0; i < runs; ++i) {
    RefVar style(GetArraySlotRef(styles.Get(), 2 * i + 1));
    long h = StyleHeight(style, textFlags, defaultSpec);
    // One run that is too tall rules the spacing out at once, however short the run is.
    if (h > wanted + 3) return 0;
    if (low <= h) near += StyleRunLength(styles.Get(), i);
  }
  // Runs that are too low are tolerated while the fitting ones cover 70 percent of the text: 70 of
  // 100 characters are enough, 69 are not.
  return near >= TextLength() * 7 / 10 ? wanted : 0;
}

bool TParagraphView::CheckStyles() {
  hasInk = 0;
  hasSlantedFace = 0;
  RefVar styles(GetStyles());
  // A bare style needs only the face test, because GetStyles returns a lone ink word as an array.
  if (!IsArray(styles)) {
    if (FontFaceOf(styles) & kSlantedFaceMask) hasSlantedFace = 1;
    return false;
  }
  long count = Length(styles);
  // Run lengths sit at even indexes and styles at odd ones, so the loop starts at 1 and steps by
  // 2.
  for (long i = 1; i < count; i += 2) {
    RefVar style(GetArraySlotRef(styles.Get(), i));
    if (IsInkWord(style.Get()))
      hasInk = 1;
    else if (FontFaceOf(style) & kSlantedFaceMask)
      hasSlantedFace = 1;
  }
  return hasInk != 0;
}

// Subtracting the parent's contents origin makes the bounds relative to it: a left edge of 120
// with an origin of 100 gives 20.
Rect TParagraphView::BoundsInParent() {
  Rect r = viewBounds;
  Point origin = parent->ContentsOrigin();
  OffsetRect(&r, -origin.h, -origin.v);
  return r;
}

Rect TParagraphView::ParentContentBounds() {
  Rect r = parent->viewBounds;
  Point origin = parent->ContentsOrigin();
  OffsetRect(&r, -origin.h, -origin.v);
  return r;
}

// Fits the bounds to the parent unless the flags forbid it, stores them in the data frame, and
// then lays the text out for the new width.
void TParagraphView::SetBounds(const Rect& bounds) {
  Rect r = bounds;
  // Before setup textFlags may still be the all-ones mark, which would read as every flag being
  // set, so the flags are worked out afresh in that case.
  uint64_t flags = setupDone || textFlags != static_cast<uint64_t>(-1)
                       ? textFlags
                       : GetInputViewTextFlags(static_cast<uint64_t>(TView::TextFlags()), viewFlags);
  if ((flags & kTextFlagKeepOwnBounds) == 0 && parent != nullptr && !IsRootView(this)) {
    Rect p = ParentContentBounds();
    // An edge moves only if more than 10 units of width remain. With a parent right edge of 200,
    // bounds of 150 to 260 end at 200, but bounds of 195 to 260 keep their right edge.
    if (((flags & kTextFlagToParentRight) || p.right < r.right) && r.left + 10 < p.right) r.right = p.right;
    if (p.left > r.left && p.left + 10 < r.right) r.left = p.left;
  }
  RefVar boundsFrame(ToObject(r));
  RefVar tag(Intern("viewBounds"));
  RefVar data(DataFrame());
  SetFrameSlot(data, tag, boundsFrame);
  // When data and context are separate frames, the context's copy is removed so that the two
  // cannot disagree.
  if (data.Get() != context.Get()) RemoveSlot(RefVar(context.Get()), tag);
  TView::SetBounds(r);
  FixupBBox();
}

// Refills the caches and, for a view that sizes itself, fits its bounds to the text just laid out.
// It does nothing while cachesUsable is off.
void TParagraphView::FixupBBox() {
  if (!cachesUsable) return;
  RefillAllCaches();
  if (HasCalculateBounds() && calculateBounds) {
    Rect wanted = viewBounds;
    // This bit makes the right edge follow the text with a width of at least 5; the text flag
    // follows it with no minimum. With neither, the width stays and only the height adapts.
    if (viewJustify & 0x800000)
      wanted.right = static_cast<int16_t>(std::max<long>(wanted.left + 5, textBounds.right));
    else if (textFlags & kTextFlagWidthFollowsText)
      wanted.right = textBounds.right;
    // The view is at least one default line tall, so an empty text with top 40 and lineHeight 16
    // still reaches down to 56.
    wanted.bottom = static_cast<int16_t>(std::max<long>(textBounds.bottom, wanted.top + lineHeight));
    if (!EqualRect(&wanted, &viewBounds)) {
      Rect old = viewBounds;
      Point origin = parent->ContentsOrigin();
      // The wanted bounds are made relative to the parent's contents before they are written, as
      // BoundsInParent does for its result.
      OffsetRect(&wanted, -origin.h, -origin.v);
      // Writing the bounds can lead back here through SetBounds; with the flag off, that call
      // returns at once instead of recursing.
      cachesUsable = 0;
      WriteBounds(wanted);
      parent->ChildBoundsChanged(this, old);
      cachesUsable = 1;
    }
  }
}

// The order of the steps matters: the flags steer the style records and the layout, rich text is
// split before it is measured, and lineHeight is known before bounds are fitted.
void TParagraphView::SetupDone() {
  // 1. The transfer mode and the line spacing.
  transferMode = IntegerSlot(GetVar(RefVar(Intern("viewTransferMode"))), 1);
  // GetProto leaves out what GetVar would find elsewhere. With 0 here, GetInterLineSpacing looks
  // the slot up through GetVar and applies its height test.
  lineSpacing = IntegerSlot(GetProto(RefVar(Intern("viewLineSpacing"))), 0);
  // 2. The text flags, the text bounds and the insert areas.
  textFlags = GetInputViewTextFlags(static_cast<uint64_t>(TView::TextFlags()), viewFlags);
  textBounds = viewBounds;
  // The text bounds start with no width.
  textBounds.right = textBounds.left;
  firstBaselineOffset = 0;
  firstOriginV = firstOriginH = 0;
  delete insertAreas;
  insertAreas = new std::vector<InsertRun>();
  // 3. A rich string in the text slot becomes a paragraph text and its styles.
  RefVar data(DataFrame());
  RefVar textTag(Intern("text"));
  RefVar text(Text());
  if (IsRichStringText(text)) {
    RefVar defaultSpec(GetDefaultViewStyle());
    TRichString rich(text);
    // Text and styles are both taken from the rich string before either slot is overwritten.
    RefVar paragraphText(rich.MakeParagraphTextSlot());
    RefVar paragraphStyles(rich.MakeParagraphStylesSlot(defaultSpec));
    SetFrameSlot(data, textTag, paragraphText);
    SetFrameSlot(data, RefVar(Intern("styles")), paragraphStyles);
  }
  // 4. The height of a line of the default style.
  {
    RefVar defaultSpec(GetDefaultViewStyle());
    StyleRecord record;
    if (NOTNIL(defaultSpec.Get())) CreateTextStyleRecord(defaultSpec, &record);
    FontInfo info{};
    GetStyleFontInfo(&record, &info);
    lineHeight = info.ascent + info.descent + info.leading;
    DisposeStyleRecord(&record);
  }
  // 5. The locale's break tables.
  if (NOTNIL(IntlResources())) {
    wordBreakTable = GetLocaleSlot(RefVar(Intern("wordBreakTable")));
    lineBreakTable = GetLocaleSlot(RefVar(Intern("lineBreakTable")));
  }
  // 6. A view that sizes itself to its text is laid out at once.
  cachesUsable = 1;
  calculateBounds = HasCalculateBounds() ? 1 : 0;
  if (calculateBounds) {
    CheckStyles();
    CreateAllCaches();
    Rect visible{};
    ComputeVisibleRect(&visible);
    // A view that lies wholly outside the visible area gives up the caches just built.
    if (!Intersects(&viewBounds, &visible)) ClearAllCaches();
  }
  // 7. Snapping to the enclosing edit view's lines.
  if ((textFlags & kTextFlagSnapToEditView) && parent != nullptr && parent->DerivedFrom(kEditViewClassID)) {
    // a is the distance from the view's top to the baseline to be aligned: taken from the first
    // line if there is one, otherwise the ascent of the style at offset 0.
    long a = 0;
    if (LineCount() > 0) {
      a = static_cast<long>(LineAt(lineInfoCache, 0)->nextBaselineGap);
    } else {
      RefVar style(GetStyleAtOffset(0, nullptr, nullptr));
      RefVar defaultSpec(GetDefaultViewStyle());
      StyleRecord record;
      CreateParagraphStyleRecord(style, &record, textFlags, defaultSpec);
      long ascent = 0, descent = 0, lineAscent = 0, lineDescent = 0;
      GetParagraphStyleRecordMetrics(&record, &ascent, &descent, &lineAscent, &lineDescent);
      DisposeStyleRecord(&record);
      a = ascent;
    }
    Rect r = BoundsInParent();
    static_cast<TEditView*>(parent)->AlignToLineSpacing(&r, r.top + a, a);
    WriteBounds(r);
    // Snapping is done once. The bit is also cleared in the data frame's slot, unless that frame
    // is read-only, so that a later view on the same data does not snap again.
    textFlags &= ~kTextFlagSnapToEditView;
    if ((ObjectFlags(data.Get()) & kObjReadOnly) == 0) {
      Ref slot = GetProtoVariable(data, RefVar(Intern("textFlags")), nullptr);
      if (ISINT(slot))
        SetFrameSlot(data, RefVar(Intern("textFlags")),
                     RefVar(MAKEINT(RINT(slot) & ~kTextFlagSnapToEditView)));
    }
  }
  // 8. Ink words, then the script.
  ProcessStyles(false);
  // Until this point RangeChanged only marks the view dirty, so changes made by ProcessStyles
  // during setup start no further processing.
  setupDone = 1;
  TView::SetupDone();
}

// Shifts or shrinks each area to match a deletion of count characters at offset. An area whose
// text is all deleted stays in the list with length 0.
void TParagraphView::AdjustInsertAreasAfterDeletion(std::vector<InsertRun>* list, uint64_t offset,
                                                    uint64_t count) {
  bool changed = false;
  for (InsertRun& area : *list) {
    uint64_t s = area.start, l = area.length;
    if (s > offset) {
      if (offset + count > s) {
        // The deletion starts before the area and reaches into it. Deleting 4 at 8 from an area at
        // 10 of length 5 overlaps by 2 and leaves start 8 and length 3.
        uint64_t overlap = offset + count - s;
        area.length = overlap >= l ? 0 : l - overlap;
        area.start = offset;
        area.changed = true;
        changed = true;
      } else {
        // The deletion ends before the area, which only moves: deleting 4 characters ahead of an
        // area at 20 puts it at 16.
        area.start = s - count;
      }
    } else if (offset < s + l) {
      // The deletion starts within the area, so only its length shrinks. Deleting 10 at 12 from an
      // area at 10 of length 5 removes the last 3 and leaves 2.
      area.length = l - std::min(s + l - offset, count);
      area.changed = true;
      changed = true;
    }
  }
  if (list->empty()) return;
  // Once the idler is armed, a deletion outside the areas also renews it and the time of the last
  // change.
  if (insertIdlerArmed || changed) {
    gRootView->AddIdler(this, kInsertIdlerPeriod, kInsertIdlerID);
    insertIdlerArmed = 1;
    lastInsertChange = Ticks();
  }
}

void TParagraphView::AdjustInsertAreasAfterInsertion(std::vector<InsertRun>* list, uint64_t offset,
                                                     uint64_t count, bool insertedWhiteSpace) {
  bool changed = false;
  for (InsertRun& area : *list) {
    // An insertion at an area's first character joins the area, and one at its end does not. For
    // an area at 10 of length 5, inserting 3 at 10 gives length 8, at 9 gives start 13, and at 15
    // changes nothing.
    if (area.start > offset) {
      area.start += count;
    } else if (offset < area.start + area.length) {
      area.length += count;
      // White space makes the area longer but does not mark it as changed, so by itself it does
      // not arm the idler.
      if (!insertedWhiteSpace) {
        area.changed = true;
        changed = true;
      }
    }
  }
  if (insertIdlerArmed || changed) {
    gRootView->AddIdler(this, kInsertIdlerPeriod, kInsertIdlerID);
    insertIdlerArmed = 1;
    lastInsertChange = Ticks();
  }
}

void RegisterParagraphViewClass() {
  RegisterViewClass(kParagraphViewClassID, [] { return static_cast<TView*>(new TParagraphView); });
  InstallParagraphBaselines();
  // A key view that loses the caret hands its last word to the auto-add list.
  gViewKeyHooks.flushWordAtCaret = [](TView* view) {
    // The hook can be handed a view of another class, so the class is tested before the static
    // cast.
    if (view != nullptr && view->DerivedFrom(kParagraphViewClassID))
      static_cast<TParagraphView*>(view)->FlushWordAtCaret();
  };
  // The edit view reaches paragraphs through its services.
  gEditViewServices.paragraphText = [](TView* view) -> Ref {
    return view != nullptr && view->DerivedFrom(kParagraphViewClassID)
               ? static_cast<TParagraphView*>(view)->Text()
               : NILREF;
  };
  gEditViewServices.pointToOffset = [](TView* view, Point p, long mode) -> long {
    // A view that is not a paragraph gives -1, because 0 is a valid text offset.
    if (view == nullptr || !view->DerivedFrom(kParagraphViewClassID)) return -1;
    return static_cast<long>(static_cast<TParagraphView*>(view)->PointToOffset(p, mode, false, nullptr,
                                                                               nullptr, nullptr, nullptr));
  };
  gEditViewServices.doInsertItems = [](TView* view, const RefVar& items, bool addSpace, bool undoable,
                                       long insertOffset, long replaceChars, bool moveCaret,
                                       const RefVar& defaultFontSpec) {
    DoInsertItems(view, items, addSpace, undoable, insertOffset, replaceChars, moveCaret, defaultFontSpec);
  };
  gEditViewServices.insertItemsAtCaret = [](const RefVar& spec) { return InsertItemsAtCaret(spec) != 0; };
  gEditViewServices.paragraphInsertItems = [](TView* view, const RefVar& items) {
    // The tests stop at the first failure, so HandleInsertItems is called only on a paragraph;
    // other views report false.
    return view != nullptr && view->DerivedFrom(kParagraphViewClassID) &&
           static_cast<TParagraphView*>(view)->HandleInsertItems(items);
  };
  gEditViewServices.isMidWordLetterInsertion = IsMidWordLetterInsertion;
  // A word written where no paragraph is becomes a paragraph of its own.
  gEditViewServices.makeParagraphForm = [](const UniChar* chars, unsigned long length, const Rect& bounds,
                                           const RefVar& info) {
    return MakeParagraphForm(chars, static_cast<long>(length), bounds, info, false);
  };
}
