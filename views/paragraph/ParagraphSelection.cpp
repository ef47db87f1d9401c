// The paragraph view's selection and hilites: the selection frame, making, merging and moving the
// hilite of a range, the region a range covers, and the text of a range.
#include <algorithm>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/classes/Bits.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr long kSelectionEditViewClass = 77;
constexpr long kHiliteCommandParameter = 0x8000000;
constexpr int64_t kHiliteAllEnd = 60000;
constexpr long kXorTransferMode = 2;

// Any value that is not an integer, nil included, gives the fallback, so a script frame with
// missing or odd slots still yields usable numbers.
long SelectionInteger(Ref value, long otherwise) {
  return ISINT(value) ? static_cast<long>(RINT(value)) : otherwise;
}

}  // namespace

// The selection is reported as offset and length. Without a paragraph hilite it is the caret with
// length 0; a hilite at 5..9 gives offset 5 and length 4. The ROM frame is cloned because its
// slots are set below, and an empty frame takes its place if it is not a frame.
Ref TParagraphView::GetSelection() {
  RefVar proto(ROMObjectAt(kROMIndex_canonicalparacaretinfo));
  RefVar frame(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  long offset = static_cast<long>(caretOffset);
  long length = 0;
  if (TParagraphHilite* hilite = FirstParagraphHilite(this)) {
    offset = static_cast<long>(hilite->start);
    length = static_cast<long>(hilite->end - hilite->start);
  }
  SetFrameSlot(frame, RefVar(SymbolRef("offset")), RefVar(MAKEINT(offset)));
  SetFrameSlot(frame, RefVar(SymbolRef("length")), RefVar(MAKEINT(length)));
  return frame.Get();
}

// Both pointers are outputs and are written on every path. The slots are read through the proto
// chain, so a selection may inherit them, and a missing one counts as 0.
void TParagraphView::SetSelection(const RefVar& selection, long* offset, long* length) {
  if (ISNIL(selection.Get()) || !IsFrame(selection)) {
    *offset = 0;
    *length = 0;
    RemoveAllHilites();
    return;
  }
  *offset = SelectionInteger(GetProtoVariable(selection, RefVar(SymbolRef("offset")), nullptr), 0);
  *length = SelectionInteger(GetProtoVariable(selection, RefVar(SymbolRef("length")), nullptr), 0);
  // Pointers are passed here, so the code below works with whatever values this call leaves in
  // them.
  SetCaretOffset(offset, length);
  if (*length == 0) {
    RemoveAllHilites();
    return;
  }
  MakeHilite(*offset, *offset + *length, false);
  if (gRootView == nullptr) return;
  // The view registered as hilited may be an ancestor: the parent when this view calculates its
  // bounds, else a grandparent of the edit view class. PostDraw tests those same two levels to
  // decide whether to leave the drawing to the ancestor.
  TView* hilited = this;
  if (HasCalculateBounds() && parent != nullptr)
    hilited = parent;
  else if (parent != nullptr && parent->parent != nullptr &&
           parent->parent->DerivedFrom(kSelectionEditViewClass))
    hilited = parent->parent;
  gRootView->SetHilitedView(hilited);
}

// Clamps the range to the text, joins it with the hilite already there, and offers the result to
// the application as an add-hilite command. With 20 characters, 15..60000 becomes 15..20. The
// direct flag selects the form of the command's parameter and whether an empty range is only a
// caret.
void TParagraphView::MakeHilite(int64_t start, int64_t end, bool direct) {
  EnsureCaches();
  int64_t length = TextLength();
  int64_t e = std::min(length, end);
  int64_t s = std::min(e, std::max<int64_t>(start, 0));
  e = std::max<int64_t>(e, 0);
  // The second pair of clamps handles a negative end. For start 4 and end -3 the lines above leave
  // both at -3, and these bring them to 0, so the copy below never starts before the text.
  s = std::max<int64_t>(s, 0);
  if (TParagraphHilite* old = FirstParagraphHilite(this)) {
    // The union also covers any gap: an old 0..3 and a new 10..12 become 0..12. The old ends are
    // read before the removal, and the old pointer is not used after it.
    s = std::min(old->start, s);
    e = std::max(old->end, e);
    RefVar element(FirstHilite());
    RemoveHilite(element);
  }
  if (direct && s == e) {
    if (gRootView != nullptr)
      gRootView->SetKeyView(this, static_cast<long>(std::clamp<int64_t>(e, 0, length)), 0, true);
  } else if (s != e || !direct) {
    auto* hilite = new TParagraphHilite(s, e);
    RefVar text(Text());
    hilite->text.clear();
    if (IsString(text)) {
      const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
      hilite->text.assign(chars + s, chars + e);
    }
    // The hilite keeps its own zero-terminated copy of the characters, so the vector is one longer
    // than the range and holds a lone zero for an empty one.
    hilite->text.push_back(0);
    RefVar element(AddressToRef(hilite));
    RefVar command(MakeCommand(kCmdAddHilite, this, kHiliteCommandParameter));
    if (direct) {
      CommandSetFrameParameter(command, element);
    } else {
      RefVar frame(AllocateFrame());
      SetFrameSlot(frame, RefVar(SymbolRef("hilite")), element);
      CommandSetFrameParameter(command, frame);
    }
    // The area is worked out before the dispatch, so whoever handles the command receives a hilite
    // that already has its region.
    SetupArea(hilite);
    if (gApplication != nullptr) gApplication->DispatchCommand(command);
    // A hilite that no view took is not kept.
    bool taken = false;
    if (IsFrame(ContextRef())) {
      Ref hilites = GetFrameSlotRef(ContextRef(), SymbolRef("hilites"));
      for (long i = 0, n = IsArray(hilites) ? Length(hilites) : 0; i < n && !taken; ++i)
        taken = EQRef(GetArraySlotRef(hilites, i), element.Get());
    }
    // Being taken means that this very element is in the view's hilites array. The live check
    // guards against a second delete when handling the command has already destroyed the hilite.
    if (!taken && IsLiveHilite(hilite)) delete hilite;
  }
  TimeStampHiliteChange(this);
  UpdateStylePalette();
}

void TParagraphView::HiliteAll() {
  MakeHilite(0, kHiliteAllEnd, true);
}

// Moves the first hilite along with a text change at offset. Inserting 3 at 10 turns 10..20 into
// 13..23, inserting at 15 gives 10..23, and inserting at 20 changes nothing. The area is not
// touched here; UpdateHiliteArea rebuilds it.
void TParagraphView::AdjustHilites(int64_t offset, int64_t delta) {
  if (delta == 0) return;
  TParagraphHilite* hilite = FirstParagraphHilite(this);
  if (hilite == nullptr) return;
  // A removal that overlaps the hilite drops it, except one that starts exactly at its start and
  // leaves some of it. For 10..20, removing 4 at 10 gives 10..16, while removing 2 at 12 drops the
  // hilite. A removal wholly before it falls through to the shift below.
  if (delta < 0 && offset - delta > hilite->start && hilite->end > offset) {
    if (hilite->start == offset && hilite->end - offset > -delta) {
      hilite->end += delta;
    } else {
      RefVar element(FirstHilite());
      RemoveHilite(element);
    }
    return;
  }
  if (hilite->start >= offset) hilite->start += delta;
  if (hilite->end > offset) hilite->end += delta;
}

void TParagraphView::UpdateHiliteArea() {
  HiliteLoop loop(this);
  while (loop.Next()) {
    auto* hilite = dynamic_cast<TParagraphHilite*>(loop.Current());
    if (hilite == nullptr || hilite->area == nullptr) continue;
    // SetupArea returns early on a region that is not empty, so without this the old shape would
    // stay after a change of range or layout.
    SetEmptyRgn(hilite->area);
    SetupArea(hilite);
  }
}

void TParagraphView::SetupArea(TParagraphHilite* hilite) {
  if (hilite->area != nullptr && !EmptyRgn(hilite->area)) return;
  RgnHandle region = NewRgn();
  if (region == nullptr) return;
  Area(hilite->start, hilite->end, region);
  hilite->SetArea(region);
  DisposeRgn(region);
}

// Builds the region from up to three rectangles, in coordinates relative to the view's top left.
// Only the part of the range inside the cached lines is covered, and a range outside them leaves
// the region empty.
void TParagraphView::Area(int64_t start, int64_t end, RgnHandle region) {
  SetEmptyRgn(region);
  int64_t first = 0, span = 0;
  long count = GetCachedRange(&first, &span);
  if ((count == 0 && end < 0) || first > end) return;
  int64_t last = first + span;
  if (last < start) return;
  Rect a{}, b{};
  OffsetToBounds(std::max(start, first), &a);
  // The end is exclusive, so the last box is that of the character before it: 5..12 is measured
  // from characters 5 and 11.
  OffsetToBounds(std::min(last, end) - 1, &b);
  // A range that begins at the right edge would have no width on its first line; moving it left by
  // 2 leaves a narrow strip.
  if (a.left == viewBounds.right) a.left = static_cast<int16_t>(a.left - 2);
  // While the region is open, the framed rectangles are recorded as its outline instead of being
  // drawn.
  OpenRgn();
  if (a.top == b.top) {
    Rect r{std::max(a.top, viewBounds.top), a.left, std::min(a.bottom, viewBounds.bottom), b.right};
    FrameRect(&r);
  } else {
    Rect top{std::max(a.top, viewBounds.top), a.left, a.bottom, viewBounds.right};
    FrameRect(&top);
    if (a.bottom < b.top) {
      Rect middle{a.bottom, viewBounds.left, b.top, viewBounds.right};
      FrameRect(&middle);
    }
    // The last strip starts no higher than the first one's bottom, so the two never overlap even
    // when the line boxes do. With lines at 10..20 and 40..50, the middle piece is 20..40 and this
    // one 40..50.
    Rect bottom{a.bottom >= b.top ? a.bottom : b.top, viewBounds.left, std::min(b.bottom, viewBounds.bottom),
                b.right};
    FrameRect(&bottom);
  }
  CloseRgn(region);
  OffsetRgn(region, static_cast<int16_t>(-viewBounds.left), static_cast<int16_t>(-viewBounds.top));
}

TParagraphHilite* FirstParagraphHilite(TView* view) {
  return dynamic_cast<TParagraphHilite*>(HiliteFromRef(view->FirstHilite()));
}

// Ranges that only touch count as meeting: 0..5 and 5..9 give true with the empty range 5..5. On
// false the outputs are not written.
bool RangesIntersect(int64_t startA, int64_t endA, int64_t startB, int64_t endB, int64_t* start,
                     int64_t* end) {
  if (endA < startB || endB < startA) return false;
  *start = std::max(startA, startB);
  *end = std::min(endA, endB);
  return true;
}

void TimeStampHiliteChange(TView* view) {
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return;
  SetFrameSlot(vars, RefVar(SymbolRef("lastTextHiliteChanged")), RefVar(view->context.Get()));
  SetFrameSlot(vars, RefVar(SymbolRef("lastTextChanged")), RefVar());
}

// The text ends at the first zero character or at the string's capacity, whichever comes first.
// For 12 characters, start 8 and length 10 yield 4. If there is no string, the length is 0 and the
// null pointer is never used.
Ref TParagraphView::ExtractTextRange(int64_t start, int64_t length) {
  RefVar text(Text());
  int64_t textLength = 0;
  const UniChar* chars = nullptr;
  if (IsString(text)) {
    chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    int64_t capacity = StringCharCount(text);
    while (textLength < capacity && chars[textLength] != 0)
      ++textLength;
  }
  // The range is clamped at both ends.
  int64_t s = std::clamp<int64_t>(start, 0, textLength);
  int64_t n = std::clamp<int64_t>(length, 0, textLength - s);
  static const UniChar kNone[1] = {0};
  return n > 0 ? MakeString(chars + s, static_cast<long>(n)) : MakeString(kNone, 0);
}

Ref TParagraphView::GetRangeText(long start, long length) {
  RefVar plain(ExtractTextRange(start, length));
  RefVar styles(Styles());
  if (!IsArray(styles)) return plain.Get();
  int64_t textLength = TextLength();
  // The same clamping as in ExtractTextRange, so that the style runs span exactly the characters
  // extracted.
  int64_t s = std::clamp<int64_t>(start, 0, textLength);
  int64_t n = std::clamp<int64_t>(length, 0, textLength - s);
  RefVar all(GetStyles());
  if (!IsArray(all)) return plain.Get();
  RefVar runs(::GetStylesOfRange(all, s, n, false));
  return MakeRichString(plain, runs);
}

void TParagraphView::DrawHilites(bool skip) {
  if (skip) return;
  HiliteLoop loop(this);
  while (loop.Next()) {
    auto* hilite = dynamic_cast<TParagraphHilite*>(loop.Current());
    if (hilite == nullptr || hilite->area == nullptr) continue;
    SetupArea(hilite);
    // The stored area is relative to the view, so it is shifted into place for filling and then
    // shifted back; otherwise each drawing would move it further.
    OffsetRgn(hilite->area, viewBounds.left, viewBounds.top);
    FillRgn(hilite->area, GetStdPattern(4));
    OffsetRgn(hilite->area, -viewBounds.left, -viewBounds.top);
  }
}

void TParagraphView::DrawHiliting() {
  if (!Hilited()) return;
  PenNormal();
  DrawHilites(false);
  PenNormal();
}

void TParagraphView::PostDraw(Rect& area) {
  TView::PostDraw(area);
  if (gDontDrawHilites) return;
  // An edit view above draws its paragraphs' hilites itself.
  if (gRootView != nullptr && parent != nullptr) {
    TView* hilited = gRootView->selectionHiliteView;
    if (hilited != nullptr && (hilited == parent || hilited == parent->parent) &&
        hilited->DerivedFrom(kSelectionEditViewClass))
      return;
  }
  Rect bounds{};
  if (GlobalHiliteBounds(&bounds) == 0 || Printing()) return;
  GrafPort* port = nullptr;
  GetPort(&port);
  if (port == nullptr) return;
  RgnHandle saved = nullptr;
  // Ink and slanted letters can reach beyond the view's bounds, so a view that does not clip gets
  // the wider outer bounds as its clip for the drawing.
  if ((viewFlags & vClipping) == 0 && (hasInk || hasSlantedFace)) {
    saved = NewCachedRgn();
    GetClip(saved);
    Rect outer{};
    OuterBounds(&outer);
    ClipRect(&outer);
  }
  InsetRect(&bounds, -16, -16);
  // The hilites are drawn off screen and laid over the text with exclusive-or, which inverts it.
  TBits bits;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    if (!bits.Constructor(port->portRect)) return;
    bits.BeginDrawing(Point{port->portRect.top, port->portRect.left});
    bits.Fill(0);
    DrawHilites(false);
    bits.EndDrawing();
    bits.Draw(bounds, bounds, kXorTransferMode, nullptr);
  });
  // The handler holds any exception until the clip is restored and the cached region given back;
  // only then is it passed on.
  if (saved != nullptr) {
    SetClip(saved);
    DisposeCachedRgn(saved);
  }
  if (e != nullptr) handler.PassOn();
}
