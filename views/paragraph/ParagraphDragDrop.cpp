// The paragraph view's answers to the view system's hilite, clipboard and drag-and-drop protocol, the
// properties frame of a range, tabs and returns cleaned out of plain paragraphs, and the baselines that
// let an edit view stack paragraphs on its lines.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "base/CharCase.h"
#include "graphics/Rectangles.h"
#include "graphics/Shapes.h"
#include "graphics/Transforms.h"
#include "graphics/text/TextLayout.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/classes/Clipboard.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DragAndDrop.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

// Lets a paragraph's hilited range be tested, deleted, copied into an edit view, dragged and
// dropped, and works out where the next paragraph's baseline falls. A move within the paragraph
// fetches the data, places it, and only then deletes the hilited source. Placing text clears
// setupDone and DropDone sets it again, so a successful Drop has to be followed by DropDone. Many
// of the protocol methods ask TDataView first and do their own work only when it declines. Hit
// tests read the line cache, so EnsureCaches comes before them, and they also use the shared box
// of the last added word.
unsigned long gLastParagraphClick = 0;

namespace {

constexpr UniChar kDropInkWordChar = 0xF701;
constexpr UniChar kDropTabChar = 9;
constexpr UniChar kDropReturnChar = 13;
// When this bit is set in the enclosing edit view's text flags, deleting all the text leaves the
// empty paragraph in place.
constexpr uint64_t kDropKeepEmpty = 0x80;
// With the right margin this widens the hit area of hilited text: a view from 100 to 200 takes
// points from 90 up to 230.
constexpr long kDropLeftMargin = 10;
constexpr long kDropRightMargin = 30;
constexpr unsigned long kDropDoubleTapTicks = 80;
// A rectangle with this top, the lowest 16-bit value, means that no rectangle was set.
constexpr int16_t kDropNoTop = -32768;
constexpr uint64_t kDropTransientTextFlags = 0x1 | 0x4;

// Returns a copy that later edits of the text can't disturb. It has no terminating zero, so
// callers that need one append it.
std::vector<UniChar> DropTextOf(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

TParagraphHilite* DropAsParagraphHilite(const RefVar& hilite) {
  return dynamic_cast<TParagraphHilite*>(HiliteFromRef(hilite.Get()));
}

bool DropIsTabOrReturn(UniChar c) {
  return c == kDropTabChar || c == kDropReturnChar;
}

// The one-pixel box of a point, its base at its bottom edge, against the last added word: below it or
// after it on its line.
bool DropBelowOrAfterLastWord(Point p) {
  const Rect& a = gLastAddedWordBox;
  if (a.top == kDropNoTop) return false;
  Rect b{static_cast<int16_t>(p.v - 1), p.h, p.v, static_cast<int16_t>(p.h + 1)};
  // With a box from 100 to 120 the middle is 110, and a point counts as below when the top of its
  // one-pixel box is 111 to 149. The horizontal position plays no part in that test.
  long middle = a.bottom - (a.bottom - a.top) / 2;
  bool below = middle < b.top && b.top - a.bottom < std::max<long>(b.bottom - b.top, a.bottom - a.top) + 10;
  bool after = a.right - 5 < b.left && b.left - a.right <= 1000 &&
               std::labs(static_cast<long>(gLastAddedWordBase.v) - p.v) < 19;
  return below || after;
}

// The line holding offset, the last line when none does; -1 without lines.
long DropLineHolding(TParagraphView* view, int64_t offset) {
  long count = view->LineCount();
  if (count == 0) return -1;
  for (long i = 0; i < count; ++i) {
    const LineInfo* line = LineAt(view->lineInfoCache, i);
    if (line->start <= offset && offset < line->end) return i;
  }
  return count - 1;
}

}  // namespace

// Hilited text.

bool TParagraphView::IsCompletelyHilited(const RefVar& hilite) {
  TParagraphHilite* h = DropAsParagraphHilite(hilite);
  return h != nullptr && h->start == 0 && h->end >= TextLength();
}

// Bit 1 is always set and is the one HiliteClick tests. Bit 2 joins it only when the whole text is
// hilited in a view that calculates its bounds.
long TParagraphView::ClickOptions() {
  if (!Hilited() || !HasCalculateBounds()) return 1;
  return IsCompletelyHilited(RefVar(FirstHilite())) ? 3 : 1;
}

void TParagraphView::RemoveHilite(const RefVar& hilite) {
  TDataView::RemoveHilite(hilite);
  UpdateStylePalette();
}

void TParagraphView::ROMDeleteHilited(const RefVar& hilite) {
  TParagraphHilite* h = DropAsParagraphHilite(hilite);
  int64_t length = TextLength();
  // Empty, reversed or out-of-range hilites are ignored, so the code below can index the text with
  // start and end unchecked.
  if (h == nullptr || !(0 <= h->start && h->start < h->end && h->end <= length)) return;
  // 1. Locked text keeps its characters.
  if (viewFlags & (vReadOnly | vWriteProtected)) {
    RemoveHilite(hilite);
    return;
  }
  // Copied now because start is needed again after RemoveText has changed the text under the
  // hilite.
  int64_t start = h->start;
  int64_t end = h->end;
  // 2. A paragraph of an edit view that would be emptied goes as a whole.
  if (HasCalculateBounds()) {
    std::vector<UniChar> chars = DropTextOf(this);
    bool emptied = true;
    // Only white space may remain outside the range: deleting 2 to 4 from "  ab " empties the
    // paragraph, deleting 2 to 3 does not.
    for (int64_t i = 0; i < length && emptied; ++i)
      if (i < start || i >= end) emptied = IsWhiteSpace(chars[static_cast<size_t>(i)]);
    if (emptied) {
      TView* edit = GetEnclosingEditView();
      if (edit != nullptr && (static_cast<uint64_t>(edit->TextFlags()) & kDropKeepEmpty) != 0) {
        DeleteHilitedTextOnly(h);
      } else if (parent != nullptr && gApplication != nullptr) {
        // The parent is asked to remove this view by id. The view may be gone once the command has
        // run, so the method returns without touching its members.
        RefVar command(MakeCommand(kCmdRemoveData, parent, static_cast<long>(id)));
        gApplication->DispatchCommand(command);
      }
      return;
    }
  }
  // 3.
  RemoveText(start, end - start);
  if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(start), 0, true);
}

// Accepts a hilite that isn't in this view's own list. Such a hilite is removed here after the
// deletion.
void TParagraphView::DeleteHilited(const RefVar& hilite) {
  if (!Hilited()) return;
  bool belongs = false;
  RefVar hilites(Hilites());
  for (long i = 0, n = IsArray(hilites) ? Length(hilites) : 0; i < n && !belongs; ++i)
    belongs = EQRef(GetArraySlotRef(hilites.Get(), i), hilite.Get());
  // Must be set up before the deletion, which may remove the whole paragraph; Gone() then tells
  // whether members may still be used.
  TViewOperation operation(this);
  ROMDeleteHilited(hilite);
  if (!belongs && !operation.Gone()) RemoveHilite(hilite);
}

// Snaps a copy of the point to the nearest line position and reports a hit only if that left it
// unmoved. The snapped point is handed back through moved even on a miss.
bool TParagraphView::PointOverText(Point& point, Point* moved) {
  Point p = point;
  long line = FindLineContainingPoint(&p, kLineFindAnyH);
  if (moved != nullptr) *moved = p;
  return line >= 0 && p.v == point.v && p.h == point.h;
}

// Returns 0 when the point is not over the hilite and 1 when it is. For a hilite that runs to the
// end of the text it returns 2 above the bottom of the hilite's first line and 3 lower down or
// just under the text. Drop refuses 1 and 2 but accepts 3, which lets text be dropped after the
// hilite.
long TParagraphView::PointOverHilitedText(Point& point) {
  if (!Hilited()) return 0;
  TParagraphHilite* h = FirstParagraphHilite(this);
  if (h == nullptr) return 0;
  EnsureCaches();
  Rect widened = viewBounds;
  widened.left = static_cast<int16_t>(widened.left - kDropLeftMargin);
  widened.right = static_cast<int16_t>(widened.right + kDropRightMargin);
  bool atEnd = h->end >= TextLength();
  bool lastHere = gLastAddedWordView == this && gLastAddedWordBox.top != kDropNoTop;
  // 1. Outside the widened bounds: only below the end of a hilite that ends the text.
  if (!PtInRect(point, &widened)) {
    if (!atEnd) return 0;
    long height = lineHeight;
    // The last word may be taller than a line. With textBounds.bottom at 200, a line height of 20
    // and a word 35 high, points from 200 to 234 count as just below.
    if (lastHere) height = std::max<long>(height, gLastAddedWordBox.bottom - gLastAddedWordBox.top);
    if (point.v >= textBounds.bottom && point.v < textBounds.bottom + height) return 3;
    if (point.v >= textBounds.bottom && lastHere && DropBelowOrAfterLastWord(point)) return 3;
    return 0;
  }
  // 2. Inside: over the hilited characters.
  int64_t offset = PointToOffset(point, kLineFindAnyH, false, nullptr, nullptr, nullptr, nullptr);
  if (offset < h->start || offset > h->end) return 0;
  // Without lines DropLineHolding gives -1, so this return also keeps that index away from LineAt.
  if (LineCount() == 0) return 1;
  long startLine = DropLineHolding(this, h->start);
  long endLine = DropLineHolding(this, h->end);
  const LineInfo* first = LineAt(lineInfoCache, startLine);
  // When the hilite lies on one line, a point to the right of that line's text is not over it,
  // although its offset still falls at the line's end.
  if (startLine != endLine || point.h <= first->bounds.right) {
    if (!atEnd) return 1;
    return point.v >= first->bounds.bottom ? 3 : 2;
  }
  return 0;
}

// Collects what a new paragraph needs to look like this range. Slots whose value is nil are left
// out, so a reader can tell "not set" from a value.
Ref TParagraphView::GetRangeProperties(int64_t start, int64_t end) {
  int64_t length = TextLength();
  start = std::clamp<int64_t>(start, 0, length);
  // Clamped after start, so that the lower limit never exceeds the upper one and a reversed range
  // becomes empty.
  end = std::clamp<int64_t>(end, start, length);
  RefVar frame(AllocateFrame());
  auto put = [&](const char* name, const RefVar& value) {
    if (NOTNIL(value.Get())) SetFrameSlot(frame, RefVar(SymbolRef(name)), value);
  };
  put("viewJustify", RefVar(MAKEINT(static_cast<long>(viewJustify))));
  put("viewFont", RefVar(GetProto(RefVar(SymbolRef("viewFont")))));
  RefVar styles(Styles());
  if (IsArray(styles) && Length(styles) > 0)
    put("styles", RefVar(::GetStylesOfRange(RefVar(GetStyles()), start, end - start, false)));
  RefVar tabs(GetProto(RefVar(SymbolRef("tabs"))));
  // Cloned so that the receiver doesn't share this paragraph's tabs array.
  if (NOTNIL(tabs.Get())) put("tabs", RefVar(Clone(tabs)));
  put("textFlags", RefVar(GetProto(RefVar(SymbolRef("textFlags")))));
  EnsureCaches();
  long line = DropLineHolding(this, start);
  if (line >= 0) {
    const LineInfo* info = LineAt(lineInfoCache, line);
    long offset =
        (info->bounds.bottom - info->bounds.top) - static_cast<long>(info->descent + info->nextBaselineGap);
    if (offset != 0) put("offset", RefVar(MAKEINT(offset)));
  }
  put("correctInfo", RefVar(ExtractRange(this, start, end)));
  return frame.Get();
}

Ref TParagraphView::GetProperties(const RefVar& hilite) {
  TParagraphHilite* h = DropAsParagraphHilite(hilite);
  if (h == nullptr) return NILREF;
  return GetRangeProperties(h->start, h->end);
}

// Copies the hilited range into a new paragraph of the edit view and hilites all of it there. This
// paragraph's own text stays as it is. Returns null when the hilite, the edit view or the parent
// doesn't fit.
TView* TParagraphView::AddHilited(const RefVar& hilite, TView* editView) {
  TParagraphHilite* h = DropAsParagraphHilite(hilite);
  if (h == nullptr || editView == nullptr || !editView->DerivedFrom(kEditViewClassNumber) ||
      parent == nullptr)
    return nullptr;
  int64_t start = std::clamp<int64_t>(h->start, 0, TextLength());
  int64_t end = std::clamp<int64_t>(h->end, start, TextLength());
  Rect r = BoundsInParent();
  if (!IsCompletelyHilited(hilite)) {
    // A partial hilite has bounds relative to the paragraph, so they are shifted by its place in
    // the parent: 5 in a paragraph at 40 becomes 45.
    Rect area = h->bounds;
    OffsetRect(&area, r.left, r.top);
    r = area;
  }
  std::vector<UniChar> chars = DropTextOf(this);
  std::vector<UniChar> range(chars.begin() + start, chars.begin() + end);
  // The terminator is not part of the count passed to MakeParagraphForm.
  range.push_back(0);
  RefVar properties(GetProperties(hilite));
  RefVar form(MakeParagraphForm(range.data(), static_cast<long>(end - start), r, properties, false));
  TView* added = static_cast<TEditView*>(editView)->AddForm(form);
  if (added != nullptr && added->DerivedFrom(kParagraphViewClassID))
    static_cast<TParagraphView*>(added)->MakeHilite(0, end - start, true);
  return added;
}

// Tabs and returns.

bool ContainsTabsOrCRs(const UniChar* chars) {
  for (const UniChar* p = chars; *p != 0; ++p)
    if (DropIsTabOrReturn(*p)) return true;
  return false;
}

long FindEndOfWord(const UniChar* chars, const RefVar& breakTable) {
  long length = 0;
  while (chars[length] != 0)
    ++length;
  std::span<const uint8_t> table;
  // A string is a binary object too, so it is ruled out explicitly. Without a usable table an
  // empty span goes to FindWordBreaks.
  if (IsBinary(breakTable) && !IsString(breakTable))
    table = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(BinaryData(breakTable.Get())),
                                     static_cast<size_t>(Length(breakTable)));
  long start = 0;
  long end = 0;
  FindWordBreaks(chars, length, 0, true, table, &start, &end);
  return end;
}

// Counts the characters RemoveTabsAndCRs would leave, without the terminator. A run of tabs and
// returns counts as one space if text follows and as nothing at the end: "a", tab, return, "b",
// return gives 3.
long LengthSansTabsAndCRs(const UniChar* chars, bool* hadAny) {
  long length = 0;
  bool any = false;
  for (const UniChar* p = chars; *p != 0;) {
    if (!DropIsTabOrReturn(*p)) {
      ++length;
      ++p;
      continue;
    }
    any = true;
    while (*p != 0 && DropIsTabOrReturn(*p))
      ++p;
    if (*p != 0) ++length;
  }
  if (hadAny != nullptr) *hadAny = any;
  return length;
}

// Returns null when there is nothing to remove; otherwise the caller owns the array and frees it
// with delete[]. The styles array is edited in place, so pass a copy if the original must survive.
UniChar* RemoveTabsAndCRs(const UniChar* chars, const RefVar& styles) {
  if (!ContainsTabsOrCRs(chars)) return nullptr;
  long total = 0;
  while (chars[total] != 0)
    ++total;
  // Each run shrinks to one space or to nothing, so the result never outgrows the input.
  auto* out = new UniChar[static_cast<size_t>(total) + 1];
  long n = 0;
  for (long i = 0; i < total;) {
    if (!DropIsTabOrReturn(chars[i])) {
      out[n++] = chars[i++];
      continue;
    }
    long k = 0;
    while (i + k < total && DropIsTabOrReturn(chars[i + k]))
      ++k;
    // An inner run keeps one character of style for its space, so k - 1 are deleted; a run at the
    // end leaves nothing and loses all k. In "ab", tab, tab, "cd" one style position goes at
    // offset 2.
    bool final = i + k == total;
    // The run's place in the new text is n: the styles lose what goes there.
    if (NOTNIL(styles.Get()) && IsArray(styles)) RunsDelete(styles, n, final ? k : k - 1);
    if (!final) out[n++] = ' ';
    i += k;
  }
  out[n] = 0;
  return out;
}

void TParagraphView::CleanupData() {
  std::vector<UniChar> chars = DropTextOf(this);
  chars.push_back(0);
  RefVar styles(Styles());
  // RemoveTabsAndCRs changes the runs it is given, so it works on a clone and the view's own
  // styles stay matched to the old text until the insertion.
  RefVar copy(IsArray(styles) ? Clone(styles) : NILREF);
  UniChar* cleaned = RemoveTabsAndCRs(chars.data(), copy);
  if (cleaned == nullptr) return;
  long count = 0;
  while (cleaned[count] != 0)
    ++count;
  // Moved into a vector so that the raw array is already freed before InsertStyledText runs.
  std::vector<UniChar> kept(cleaned, cleaned + count);
  delete[] cleaned;
  InsertStyledText(0, kept.data(), count, copy, RefVar(), 0, TextLength(), false);
}

// Drag and drop.

bool TParagraphView::AddDragInfo(TDragInfo* info) {
  if (TDataView::AddDragInfo(info)) return true;
  info->AddDragItem(RefVar(SymbolRef("text")), RefVar(context.Get()), RefVar());
  return true;
}

Ref TParagraphView::GetSupportedDropTypes(Point& p) {
  RefVar types(TDataView::GetSupportedDropTypes(p));
  if (NOTNIL(types.Get())) return types.Get();
  RefVar ours(MakeArray(2));
  SetArraySlotRef(ours, 0, RefVar(SymbolRef("text")));
  SetArraySlotRef(ours, 1, RefVar(SymbolRef("ink")));
  return ours.Get();
}

// Describes the first hilite's range, or the whole text when nothing is hilited. The result is a
// text frame whatever dropType asks for, unless TDataView supplies the data.
Ref TParagraphView::GetDropData(const RefVar& dropType, const RefVar& dragRef) {
  RefVar data(TDataView::GetDropData(dropType, dragRef));
  if (NOTNIL(data.Get())) return data.Get();
  EnsureCaches();
  int64_t start = 0;
  int64_t end = TextLength();
  Rect r = textBounds;
  if (TParagraphHilite* h = FirstParagraphHilite(this)) {
    start = std::clamp<int64_t>(h->start, 0, end);
    end = std::clamp<int64_t>(h->end, start, end);
    GlobalHiliteBounds(&r);
  }
  // Makes the bounds relative to the view's top left corner: a hilite at 130 in a view at 100 gets
  // 30.
  OffsetRect(&r, static_cast<int16_t>(-viewBounds.left), static_cast<int16_t>(-viewBounds.top));
  data = GetRangeProperties(start, end);
  // The dropped text does not carry this paragraph's justification along.
  RemoveSlot(data, RefVar(SymbolRef("viewJustify")));
  SetFrameSlot(data, RefVar(SymbolRef("text")), RefVar(ExtractTextRange(start, end - start)));
  SetFrameSlot(data, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(r)));
  return data.Get();
}

// Places text or ink at the point and moves the point past it, so a following drop can continue
// from there. The refusals all come before setupDone is cleared, so a failed drop leaves that flag
// as it was.
bool TParagraphView::Drop(const RefVar& dropType, const RefVar& data, Point* p) {
  if (TDataView::Drop(dropType, data, p)) return true;
  if (p == nullptr || !IsFrame(data)) return false;
  // 1. Not onto the hilited text it came from.
  long over = PointOverHilitedText(*p);
  if (over == 1 || over == 2) return false;
  std::vector<UniChar> word;
  RefVar stylesFrame;
  if (IsSymbol(dropType) && EQRef(dropType.Get(), SymbolRef("ink"))) {
    // 2. Ink becomes one ink word.
    if (gParagraphInkHooks.inkToInkWord == nullptr) return false;
    RefVar inkWord(gParagraphInkHooks.inkToInkWord(RefVar(GetFrameSlotRef(data.Get(), SymbolRef("ink")))));
    if (ISNIL(inkWord.Get())) return false;
    if (gEditViewServices.adjustInkWordXHeight != nullptr)
      inkWord = gEditViewServices.adjustInkWordXHeight(inkWord, ViewExpectsNumbers(this));
    word.push_back(kDropInkWordChar);
    // Styles are pairs of run length and style. The ink word takes up one character in the text,
    // and the ink itself travels as the style of that single run.
    RefVar runs(MakeArray(2));
    SetArraySlotRef(runs.Get(), 0, MAKEINT(1));
    SetArraySlotRef(runs, 1, inkWord);
    stylesFrame = AllocateFrame();
    SetFrameSlot(stylesFrame, RefVar(SymbolRef("styles")), runs);
  } else if (IsSymbol(dropType) && EQRef(dropType.Get(), SymbolRef("text"))) {
    // 3. Text, a rich string taken apart into text and styles.
    RefVar text(GetFrameSlotRef(data.Get(), SymbolRef("text")));
    if (!IsString(text)) return false;
    if (IsRichStringText(text)) {
      TRichString rich(text);
      RefVar plain(rich.MakeParagraphTextSlot());
      // Styles already in the data win; only when they are missing are they taken from the rich
      // string and stored in the caller's frame.
      if (ISNIL(GetFrameSlotRef(data.Get(), SymbolRef("styles"))))
        SetFrameSlot(data, RefVar(SymbolRef("styles")),
                     RefVar(rich.MakeParagraphStylesSlot(RefVar(GetDefaultViewStyle()))));
      text = plain;
    }
    int64_t count = StringCharCount(text.Get());
    const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    word.assign(chars, chars + count);
    stylesFrame = data;
  } else {
    return false;
  }
  // An empty text has nothing to place.
  if (word.empty()) return false;
  // 4. Placed as a word written at the point; the edits only mark the view dirty until the drop ends.
  setupDone = 0;
  auto count = static_cast<int64_t>(word.size());
  Rect box{p->v, p->h, static_cast<int16_t>(p->v + 1),
           static_cast<int16_t>(std::min<int64_t>(p->h + count, 32767))};
  long start = 0;
  int64_t placed = 0;
  if (HandleWord(word.data(), static_cast<unsigned long>(count), box, *p, 0, 0, stylesFrame, true, &start,
                 nullptr) == 0) {
    // HandleWord placed nothing, so the word is appended: the finder has no box and points at the
    // end of the text.
    Finder finder{};
    finder.box = Rect{kDropNoTop, 0, kDropNoTop, 0};
    finder.view = this;
    finder.offset = TextLength();
    AddWord(&finder, word.data(), count, stylesFrame, &placed);
    start = static_cast<long>(placed);
  }
  // 5. The point goes just after the dropped text.
  Rect after{};
  // The bottom edge belongs to the next row, so the point is set one pixel above it to stay on the
  // line.
  OffsetToBounds(start + count, &after);
  *p = Point{static_cast<int16_t>(after.bottom - 1), after.left};
  return true;
}

// The data is fetched before Drop changes the text, and the source is deleted only after a
// successful drop, so a refused move loses nothing. The target is snapped to a line in a copy,
// leaving the caller's point alone.
bool TParagraphView::DropMove(const RefVar& dragRef, Point& from, Point& to, bool copy) {
  if (TDataView::DropMove(dragRef, from, to, copy)) return true;
  RefVar type(SymbolRef("text"));
  RefVar data(GetDropData(type, dragRef));
  Point at = to;
  FindLineContainingPoint(&at, kLineFindClamped);
  bool dropped = Drop(type, data, &at);
  if (dropped && !copy) DropRemove(dragRef);
  return dropped;
}

// Reports success even when there is no hilite and so nothing to delete.
bool TParagraphView::DropRemove(const RefVar& dragRef) {
  if (TDataView::DropRemove(dragRef)) return true;
  RefVar first(FirstHilite());
  if (NOTNIL(first.Get())) DeleteHilited(first);
  return true;
}

bool TParagraphView::DropDone() {
  // Set before RangeChanged, so that the layout put off during the drop is caught up on in the
  // normal state.
  setupDone = 1;
  RangeChanged(0, 0, 0, RefVar(SymbolRef("text")));
  RemoveAllHilites();
  TDataView::DropDone();
  return true;
}

// Inverting the same rectangle twice restores the screen, so one call shows the caret and the next
// hides it. The two calls need the same point and an unchanged layout.
bool TParagraphView::DragFeedback(TDragInfo& info, Point& p, bool show) {
  if (TDataView::DragFeedback(info, p, show)) return true;
  Rect caret{kDropNoTop, 0, kDropNoTop, 0};
  PointToCaret(p, &caret, nullptr);
  if (caret.top == kDropNoTop) return false;
  InvertRect(&caret);
  return true;
}

bool TParagraphView::IconClick(PStrokePublic* stroke) {
  if (gRootView == nullptr || stroke == nullptr) return false;
  auto* clipboard = dynamic_cast<TClipboard*>(gRootView->GetClipboard(this));
  return clipboard != nullptr && clipboard->DragFromClipboard(stroke) != 0;
}

bool TParagraphView::HiliteClick(PStrokePublic* stroke) {
  if (stroke == nullptr || !Hilited() || (ClickOptions() & 1) == 0) return false;
  Point first = stroke->FirstPoint();
  if (!PointInHilite(first)) return false;
  Rect bounds{};
  Rect pinned{};
  GlobalHiliteBounds(&bounds);
  GlobalHilitePinnedBounds(&pinned);
  unsigned long now = Ticks();
  // Two clicks at ticks 1000 and 1050 make a double tap, at 1000 and 1080 they don't. The last
  // click is kept in a global, so the clicks may fall in different paragraphs.
  bool doubleTap =
      tapPending != 0 || (now != gLastParagraphClick && now - gLastParagraphClick < kDropDoubleTapTicks);
  gLastParagraphClick = now;
  tapPending = 0;
  TDragInfo info(RefVar(SymbolRef("text")), RefVar(context.Get()), RefVar());
  return DragAndDrop(stroke, bounds, &pinned, &pinned, doubleTap, info, nullptr) != 0;
}

// Gives the view its scaled bounds for the length of one drawing, then puts the old bounds and
// flags back. out receives the bounds as FixupBBox left them, which need not be the plain scaled
// rectangle.
void TParagraphView::DrawScaledData(const Rect& from, const Rect& to, Rect* out) {
  if (parent == nullptr) return;
  TTransform transform;
  transform.Setup(&from, &to, 0);
  Rect saved = viewBounds;
  Rect scaled = viewBounds;
  ::Scale(&scaled, transform);
  Point origin = parent->ContentsOrigin();
  // viewBounds are global while WriteBounds takes them relative to the parent's contents, hence
  // this shift here and again on the way back.
  OffsetRect(&scaled, static_cast<int16_t>(-origin.h), static_cast<int16_t>(-origin.v));
  uint64_t savedFlags = textFlags & kDropTransientTextFlags;
  textFlags &= ~kDropTransientTextFlags;
  cachesUsable = 0;
  WriteBounds(scaled);
  cachesUsable = 1;
  FixupBBox();
  if (out != nullptr) *out = viewBounds;
  Rect area = viewBounds;
  RealDraw(area);
  Rect back = saved;
  OffsetRect(&back, static_cast<int16_t>(-origin.h), static_cast<int16_t>(-origin.v));
  cachesUsable = 0;
  WriteBounds(back);
  cachesUsable = 1;
  FixupBBox();
  // Only the bits that were set before are put back.
  textFlags |= savedFlags;
}

// Baselines.

void InsertionFontInfo(TParagraphView* view, int64_t offset, FontInfo* info) {
  RefVar style(view->GetStyleForInsertion(offset, false, false));
  RefVar defaultSpec(view->GetDefaultViewStyle());
  StyleRecord record;
  CreateParagraphStyleRecord(style, &record, view->textFlags, defaultSpec);
  *info = FontInfo{};
  GetStyleFontInfo(&record, info);
  DisposeStyleRecord(&record);
}

// The view's own field wins over the viewLineSpacing variable; 0 means that no spacing was
// requested.
long TParagraphView::GetRequestedLineSpacing() {
  if (lineSpacing != 0) return static_cast<long>(lineSpacing);
  Ref spacing = GetVar(RefVar(SymbolRef("viewLineSpacing")));
  return ISINT(spacing) ? static_cast<long>(RINT(spacing)) : 0;
}

long TParagraphView::GetFirstBaseline() {
  EnsureCaches();
  if (TextLength() > 0) return firstBaseline;
  FontInfo info{};
  InsertionFontInfo(this, 0, &info);
  return viewBounds.top + info.ascent;
}

long TParagraphView::GetLastBaseline() {
  EnsureCaches();
  int64_t length = TextLength();
  if (length == 0) {
    FontInfo info{};
    InsertionFontInfo(this, 0, &info);
    return viewBounds.top + info.ascent;
  }
  long last = lastBaseline;
  // A final return opens an empty line below the last one: a baseline of 100 with a line height of
  // 16 becomes 116.
  if (StringCharAt(Text(), length - 1) == kDropReturnChar) last += static_cast<long>(lineHeight);
  return last;
}

// Returns where the next paragraph's first baseline should go. With text here and a next paragraph
// it measures from this one's last baseline, otherwise from the bottom of the view.
long TParagraphView::GetNextBaseline(TParagraphView* next) {
  long s = GetInterLineSpacing();
  long t = next != nullptr ? next->GetInterLineSpacing() : 0;
  if (next != nullptr && TextLength() > 0) {
    long last = GetLastBaseline();
    if (s >= 1 && t > 0) return last + s;
    long a = 0;
    if (next->TextLength() > 0) {
      next->EnsureCaches();
      a = next->firstLineAscent;
      // The requested spacing is used only when it is close to the natural one. For an ascent of
      // 12, a request of 20 is taken, but 18 is too tight and 24 too wide, and both fall back to
      // ascent plus descent.
      long r = GetRequestedLineSpacing();
      if (r < 1 || r < a + 8) return last + a + lastLineDescent;
      if (a + 5 >= r * 8 / 10) return last + r;
      return last + a + lastLineDescent;
    }
    RefVar style(next->GetStyleForInsertion(0, false, false));
    if (IsInkWord(style.Get())) {
      StyleRecord record;
      CreateParagraphStyleRecord(style, &record, next->textFlags, RefVar(next->GetDefaultViewStyle()));
      long z = RoundFixed(record.size);
      DisposeStyleRecord(&record);
      // The division is a whole-number one, so the ascent grows in steps of 17: sizes 40 to 57
      // give 34 and 58 gives 51.
      a = z < 13 ? 14 : z < 40 ? 17 : (z - 22) / 18 * 17 + 17;
    } else {
      FontInfo info{};
      InsertionFontInfo(next, 0, &info);
      a = info.ascent;
    }
    return last + a + lastLineDescent;
  }
  FontInfo info{};
  InsertionFontInfo(this, TextLength(), &info);
  long bottom = viewBounds.bottom;
  // With bottom 200, ascent 12, descent 3 and leading 2, a spacing of 20 gives 232, and no spacing
  // gives 229.
  if (s > 0) return bottom + info.ascent + s;
  return bottom + info.ascent + info.ascent + info.descent + info.leading;
}

void TParagraphView::AdjustBoundsForFirstBaseline(long y) {
  long current = GetFirstBaseline();
  long delta = y - current;
  if (delta == 0 || parent == nullptr) return;
  Rect r = viewBounds;
  // Top and bottom move by the same amount, so the height is kept.
  r.top = static_cast<int16_t>(r.top + delta);
  r.bottom = static_cast<int16_t>(r.bottom + delta);
  Point origin = parent->ContentsOrigin();
  OffsetRect(&r, static_cast<int16_t>(-origin.h), static_cast<int16_t>(-origin.v));
  WriteBounds(r);
}
