// The paragraph view's drawing, the templates of new paragraphs, where the caret stands against a
// visible rectangle, and the check that a frame's view is a paragraph.
#include <algorithm>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/text/TextObjects.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"

namespace {

// The ellipsis of an overflowing paragraph starts no closer than this to the view's right edge.
constexpr long kEllipsisInset = 6;
// Its two low bits are clear, so the "& 3" test in MakeParagraphForm passes over it, yet it
// differs from 0, which means no justification at all.
constexpr long kJustificationNotApplied = 4;

Ref SourceSlot(const RefVar& source, const char* name) {
  return GetProtoVariable(source, RefVar(SymbolRef(name)), nullptr);
}

}  // namespace

// Draws the cached text objects, then an ellipsis if the lines end before the text does. The
// rectangle argument is not used. An existing layout is reused after shifting it to the view's
// place; otherwise it is built here.
void TParagraphView::RealDraw(Rect&) {
  if (lineInfoCache != nullptr)
    OffsetCachedBounds(Point{0, 0});
  else
    CreateAllCaches();
  if (textObjectCache == nullptr) return;
  // Ink and slanted glyphs reach past the lines: keep them within the view's outer bounds.
  bool clip = (viewFlags & vClipping) == 0 && (hasInk || (hasSlantedFace && !Printing()));
  // Stays null when no clipping is set up, which is how the end of the method knows whether there
  // is a clip to restore.
  RgnHandle saved = nullptr;
  if (clip) {
    saved = NewCachedRgn();
    GetClip(saved);
    Rect outer{};
    OuterBounds(&outer);
    RgnHandle clipped = NewCachedRgn();
    RectRgn(clipped, &outer);
    // Intersected with the current clip, so drawing is never allowed beyond what the caller
    // permitted.
    SectRgn(clipped, saved, clipped);
    SetClip(clipped);
    DisposeCachedRgn(clipped);
  }
  TExceptionHandler handler;
  // Drawing runs under the handler so that an exception can't skip restoring the clip; it is
  // passed on afterwards.
  Exception* e = handler.Run([&] {
    for (long i = 0, count = CacheLength(textObjectCache); i < count; ++i)
      DrawTextObj(TextObjectAt(textObjectCache, i));
    long lines = LineCount();
    if (!HasCalculateBounds() && lines > 0) {
      const LineInfo* last = LineAt(lineInfoCache, lines - 1);
      if (last->end < TextLength()) {
        RefVar style(GetStyleForInsertion(last->end, false, true));
        RefVar defaultSpec(GetDefaultViewStyle());
        StyleRecord record;
        CreateParagraphStyleRecord(style, &record, textFlags, defaultSpec);
        StyleRecord* styles[1] = {&record};
        // With the view's right edge at 200, a last line ending at 180 puts the ellipsis at 180,
        // and one ending at 199 pulls it back to 194.
        long h = std::min<long>(viewBounds.right - kEllipsisInset, last->bounds.right);
        Point at{static_cast<int16_t>(last->bounds.bottom - last->descent), static_cast<int16_t>(h)};
        FPoint origin = TPoint2FPoint(at);
        const UniChar ellipsis[1] = {kEllipsisChar};
        TextOptions options{0, 0, 0, 0, static_cast<long>(transferMode), 0, nullptr};
        DrawTextOnce(ellipsis, 1, styles, nullptr, &origin, &options, nullptr);
        DisposeStyleRecord(&record);
      }
    }
  });
  if (saved != nullptr) {
    SetClip(saved);
    DisposeCachedRgn(saved);
  }
  if (e != nullptr) handler.PassOn();
}

// Keeps only the two low bits: a viewJustify of 6 gives 2 if bit 0x8 is set in viewFlags, and
// kJustificationNotApplied if it is not.
long GetJustificationOfDroppedText(const RefVar& source) {
  Ref justify = SourceSlot(source, "viewJustify");
  if (!ISINT(justify)) return 0;
  long j = static_cast<long>(RINT(justify)) & 3;
  if (j == 0) return 0;
  Ref flags = SourceSlot(source, "viewFlags");
  if (ISINT(flags) && (RINT(flags) & 0x8) != 0) return j;
  return kJustificationNotApplied;
}

// Builds the frame of a new paragraph from text, bounds and, if source is a frame, its look. The
// last argument is ignored.
Ref MakeParagraphForm(const UniChar* chars, long count, const Rect& bounds, const RefVar& source, bool) {
  RefVar starter(ROMObjectAt(kROMIndex_starterparagraph));
  RefVar proto(ROMObjectAt(kROMIndex_protoparagraph));
  if (!IsFrame(starter)) ThrowMsg("no paragraph template");
  // The shared template must stay unchanged, so the slots go into a clone.
  RefVar form(Clone(starter));
  SetFrameSlot(form, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(bounds)));
  SetFrameSlot(form, RefVar(SymbolRef("text")), RefVar(MakeString(chars, std::max(count, 0L))));
  // The user's font is the default. The source's viewFont replaces it only when the source has no
  // styles, and it goes unused when styles exist.
  RefVar font(GetPreference(RefVar(SymbolRef("userFont"))));
  RefVar styles;
  if (NOTNIL(source.Get()) && IsFrame(source)) {
    long j = GetJustificationOfDroppedText(source);
    if ((j & 3) != 0) SetFrameSlot(form, RefVar(SymbolRef("viewJustify")), RefVar(MAKEINT(j)));
    RefVar sourceStyles(SourceSlot(source, "styles"));
    if (NOTNIL(sourceStyles.Get())) {
      styles = sourceStyles;
      SetFrameSlot(form, RefVar(SymbolRef("styles")), RefVar(Clone(sourceStyles)));
    } else {
      RefVar sourceFont(SourceSlot(source, "viewFont"));
      if (NOTNIL(sourceFont.Get())) font = sourceFont;
    }
    RefVar tabs(SourceSlot(source, "tabs"));
    if (NOTNIL(tabs.Get())) SetFrameSlot(form, RefVar(SymbolRef("tabs")), RefVar(Clone(tabs)));
    RefVar flags(SourceSlot(source, "textFlags"));
    // Flags equal to the prototype's are not stored in the form.
    Ref protoFlags = IsFrame(proto) ? GetFrameSlotRef(proto.Get(), SymbolRef("textFlags")) : NILREF;
    if (NOTNIL(flags.Get()) && !EQRef(flags.Get(), protoFlags))
      SetFrameSlot(form, RefVar(SymbolRef("textFlags")), flags);
    RefVar correct(SourceSlot(source, "correctInfo"));
    if (NOTNIL(correct.Get())) SetFrameSlot(form, RefVar(SymbolRef("correctInfo")), correct);
  }
  if (ISNIL(styles.Get())) {
    Ref protoFont = IsFrame(proto) ? GetFrameSlotRef(proto.Get(), SymbolRef("viewFont")) : NILREF;
    if (!EQRef(font.Get(), protoFont)) SetFrameSlot(form, RefVar(SymbolRef("viewFont")), RefVar(Clone(font)));
  } else if (IsArray(styles) && Length(styles) == 2) {
    // Two elements are a single run over the whole text, so a plain viewFont can replace the
    // styles array. An ink word has to stay in styles.
    RefVar only(GetArraySlotRef(styles.Get(), 1));
    if (!IsInkWord(only.Get())) {
      RemoveSlot(form, RefVar(SymbolRef("styles")));
      SetFrameSlot(form, RefVar(SymbolRef("viewFont")), only);
    }
  }
  return form.Get();
}

// Returns 1 when the caret is inside the rectangle, 2 below, 3 above, 4 left of it and 5 right of
// it, or 0 when this isn't the key view or there is no caret point. Vertical misses are tested
// first, so a caret above and to the left gives 3.
long TParagraphView::CaretRelativeToVisibleRect(const Rect& r) {
  if (gRootView == nullptr || gRootView->keyView != this) return 0;
  long lines = LineCount();
  if (lines == 0) {
    if (viewBounds.bottom < r.top) return 3;
    if (r.bottom < viewBounds.top) return 2;
    if (viewBounds.right < r.left) return 4;
    if (viewBounds.left > r.right) return 5;
  } else {
    // A caret offset outside the laid-out lines is judged by the text order alone, before any
    // point is asked for.
    if (caretOffset > LineAt(lineInfoCache, lines - 1)->end) return 2;
    if (caretOffset < LineAt(lineInfoCache, 0)->start) return 3;
  }
  Point caret{};
  gRootView->GetCaretPoint(&caret);
  if (caret.v == -32768) return 0;
  if (caret.v < r.top) return 3;
  if (caret.v > r.bottom) return 2;
  if (caret.h < r.left) return 4;
  if (caret.h > r.right) return 5;
  return 1;
}

TParagraphView* FailGetParagraphView(const RefVar& frame) {
  TView* view = FailGetView(frame);
  // This check is what makes the static_cast below valid; a view of another class throws instead
  // of returning null.
  if (!view->DerivedFrom(kParagraphViewClassID)) ThrowMsg("not a paragraph view");
  return static_cast<TParagraphView*>(view);
}
