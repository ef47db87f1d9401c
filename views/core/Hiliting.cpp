// Hiliting: the hilite objects a view keeps in its `hilites` slot, the hilite operations every view
// inherits, the selection of children by a hilite gesture or a lasso, the dotted line drawn while the
// pen hilites, and the buffer that saves the screen under transient drawing.
#include "views/core/Hiliting.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Symbols.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

bool gDontDrawHilites = false;

namespace hiliting {

// The hilites the view system made and has not deleted.
std::unordered_set<const void*>& LiveHilites() {
  // Allocated once and not freed, so a hilite destroyed while the program exits can still take
  // itself out of the set.
  static auto* live = new std::unordered_set<const void*>;
  return *live;
}

constexpr long kGestureSlop = 8;           // a hilite gesture's bounds grow by this on every side
constexpr long kGestureCoverPercent = 61;  // how much of a view a gesture must cover
constexpr long kScrubCoverPercent = 75;    // how much of a view a scrub must cover (strictly more)
constexpr long kHiliteAllParameter = 0x8000000;
constexpr long kLassoMinWidth = 25;
constexpr long kLassoMinHeight = 17;
constexpr long kLassoMinPoints = 5;
constexpr long kLassoAway = 21;  // the stroke must get this far from its start
constexpr long kLassoBack = 20;  // and come back nearer than this
// Larger than kLassoBack, so a stroke that never got away from its start fails the final test.
constexpr long kLassoUnset = 9999;
// The kind of scrub that HandleScrub accepts besides -1.
constexpr long kScrubKind = 5;
// What HandleScrub answers when the scrub covers enough of the view.
constexpr long kScrubWhole = 5;

// The port's pen, patterns and visible region, put back when the drawing ends however it ends.
class TSavedDrawing {
 public:
  // There must be a current port, since its pattern is read here.
  TSavedDrawing() : fPort(GetCurrentPort()) {
    GetPenState(&fPen);
    fFg = fPort->fgPat;
  }
  // SetPenState works on the current port, while the pattern and the region go back to the
  // remembered one, so the same port must be current again by now.
  ~TSavedDrawing() {
    SetPenState(&fPen);
    fPort->fgPat = fFg;
    if (fVis != nullptr) {
      CopyRgn(fVis, fPort->visRgn);
      DisposeRgn(fVis);
    }
  }
  TSavedDrawing(const TSavedDrawing&) = delete;
  TSavedDrawing& operator=(const TSavedDrawing&) = delete;
  // Takes over the region: the destructor copies it back into the port and disposes of it. Without
  // this call the visible region is left alone.
  void KeepVisRgn(RgnHandle saved) { fVis = saved; }

 private:
  GrafPort* fPort;
  PenState fPen{};
  PatternHandle fFg = nullptr;
  RgnHandle fVis = nullptr;
};

// A square around p with sides of twice half: v 50, h 30 with half 4 gives top 46, left 26, bottom
// 54, right 34.
Rect DotRect(Point p, long half) {
  return Rect{static_cast<int16_t>(p.v - half), static_cast<int16_t>(p.h - half),
              static_cast<int16_t>(p.v + half), static_cast<int16_t>(p.h + half)};
}

// The steps are 16.16 fixed-point numbers, and the division drops the fraction. A stepH of 32768
// is half a pixel, so k = 3 moves h by 1.
Point StepPoint(const Point& from, int64_t stepH, int64_t stepV, long k) {
  return Point{static_cast<int16_t>(from.v + (k * stepV) / 65536),
               static_cast<int16_t>(from.h + (k * stepH) / 65536)};
}

// Whether a gesture (grown by the slop) covers enough of the view, also as a thin stroke across it.
bool GestureCovers(Rect u, Rect v) {
  if (CoveredBy(&v, &u) >= kGestureCoverPercent) return true;
  // The second chance for thin strokes. Both rectangles are parameters taken by value, so
  // flattening them below does not touch the caller's.
  const long width = u.right - u.left;
  const long height = u.bottom - u.top;
  // A stroke at least twice as wide as high, and within the view's sides, is judged by height
  // alone by making both rectangles one unit wide. In a view 100 wide and 20 high, a gesture 40 by
  // 16 covers only 32 percent of the area but 80 percent of the height, which is enough.
  if (width >= 2 * height && u.left >= v.left && u.right <= v.right) {
    u.left = v.left = 0;
    u.right = v.right = 1;
    return CoveredBy(&v, &u) >= kGestureCoverPercent;
  }
  // The same for a tall stroke between the view's top and bottom, judged by width alone.
  if (height >= 2 * width && u.top >= v.top && u.bottom <= v.bottom) {
    u.top = v.top = 0;
    u.bottom = v.bottom = 1;
    return CoveredBy(&v, &u) >= kGestureCoverPercent;
  }
  return false;
}

}  // namespace hiliting

// ----- Hilite objects -----

THilite::THilite() : bounds{0, 0, 0, 0} {
  // Registering here covers subclasses and clones too, as their construction runs through this
  // constructor.
  hiliting::LiveHilites().insert(this);
}

THilite::~THilite() {
  // From here on a hilites array that still holds this address gets null from HiliteFromRef
  // instead of a dangling pointer.
  hiliting::LiveHilites().erase(this);
}

// The copy is a separate live hilite, and the caller owns it.
THilite* THilite::Clone() {
  auto* copy = new THilite;
  copy->bounds = bounds;
  return copy;
}

bool THilite::Overlaps(const Rect& r) {
  // The global function needs its qualifier, because inside the class the member of the same name
  // hides it.
  return ::Overlaps(&bounds, &r);
}

bool THilite::Encloses(const Point& p) {
  // The top and left edges belong to the hilite, the bottom and right ones do not: with left 10
  // and right 20, h 10 is inside and h 20 is outside.
  return bounds.top <= p.v && p.v < bounds.bottom && bounds.left <= p.h && p.h < bounds.right;
}

void THilite::Area(RgnHandle rgn) {
  RectRgn(rgn, &bounds);
}

void THilite::CopyFrom(THilite* other) {
  bounds = other->bounds;
}

TParagraphHilite::TParagraphHilite(int64_t startOffset, int64_t endOffset)
    : start(startOffset), end(endOffset), area(NewRgn()) {
  // An end before the start counts as length 0. The buffer is filled with zeros and has one unit
  // more than the range for the terminator: offsets 5 to 9 give 5 units.
  const int64_t length = end > start ? end - start : 0;
  text.assign(static_cast<size_t>(length) + 1, 0);
}

TParagraphHilite::~TParagraphHilite() {
  if (area != nullptr) DisposeRgn(area);
}

THilite* TParagraphHilite::Clone() {
  auto* copy = new TParagraphHilite(start, end);
  // The constructor has already made a region for the copy, so CopyFrom copies into it and the two
  // hilites do not share one.
  copy->CopyFrom(this);
  return copy;
}

void TParagraphHilite::CopyFrom(THilite* other) {
  THilite::CopyFrom(other);
  // A plain hilite has only bounds to give; the offsets, text and area then stay as they were.
  auto* paragraph = dynamic_cast<TParagraphHilite*>(other);
  if (paragraph == nullptr) return;
  start = paragraph->start;
  end = paragraph->end;
  // The buffer takes the size of the text copied, however long the one it had.
  size_t length = 0;
  // Copying stops at the first zero, so the new buffer holds just the text in use and its
  // terminator, even if the range is longer.
  while (length < paragraph->text.size() && paragraph->text[length] != 0)
    ++length;
  text.assign(paragraph->text.begin(), paragraph->text.begin() + static_cast<long>(length));
  text.push_back(0);
  if (area != nullptr) {
    if (paragraph->area != nullptr)
      CopyRgn(paragraph->area, area);
    else
      SetEmptyRgn(area);
  }
}

void TParagraphHilite::SetArea(RgnHandle rgn) {
  if (area == nullptr) return;
  // The region is copied, so the caller keeps its own. The bounds follow the region's box to keep
  // the two in step.
  CopyRgn(rgn, area);
  bounds = (*area)->rgnBBox;
}

void TParagraphHilite::Area(RgnHandle rgn) {
  if (area != nullptr)
    CopyRgn(area, rgn);
  else
    SetEmptyRgn(rgn);
}

bool TParagraphHilite::Overlaps(const Rect& r) {
  // The region decides when it has any area; an empty one falls back on the bounds.
  if (area != nullptr && !EmptyRgn(area)) {
    // A rectangle without width or height would be empty and meet no region, so it is made one
    // pixel thick. This lets a caret-like line still hit the hilite.
    Rect thick = r;
    if (thick.right == thick.left) thick.right = static_cast<int16_t>(thick.left + 1);
    if (thick.bottom == thick.top) thick.bottom = static_cast<int16_t>(thick.top + 1);
    return RectInRgn(&thick, area);
  }
  return THilite::Overlaps(r);
}

bool TParagraphHilite::Encloses(const Point& p) {
  if (area != nullptr && !EmptyRgn(area)) return PtInRgn(p, area);
  return THilite::Encloses(p);
}

bool IsLiveHilite(const void* address) {
  // Only the address is compared and nothing is read through it, so this can be asked about a
  // hilite that has been deleted.
  return address != nullptr && hiliting::LiveHilites().count(address) != 0;
}

THilite* HiliteFromRef(Ref element) {
  // The hilites array keeps each hilite's address as an integer. Other elements, and addresses not
  // in the live set, answer null.
  if (!ISINT(element)) return nullptr;
  void* address = RefToAddress(element);
  return IsLiveHilite(address) ? static_cast<THilite*>(address) : nullptr;
}

HiliteLoop::HiliteLoop(TView* view) {
  Ref contextFrame = view->context.Get();
  if (IsFrame(contextFrame)) fHilites = GetFrameSlotRef(contextFrame, SymbolRef("hilites"));
  // The count is fixed here, so hilites appended during the walk are not visited. Anything but an
  // array counts as empty.
  fCount = IsArray(fHilites.Get()) ? Length(fHilites.Get()) : 0;
}

bool HiliteLoop::Next() {
  fElement = NILREF;
  fHilite = nullptr;
  // The array may have shrunk meanwhile: the walk never reads past its end.
  if (fIndex >= fCount || !IsArray(fHilites.Get()) || fIndex >= Length(fHilites.Get())) return false;
  // The index moves on at once, so removing the current element would make the walk skip the next
  // one. RemoveAllHilites goes through a clone for that reason.
  fElement = GetArraySlotRef(fHilites.Get(), fIndex++);
  // May be null although Next answers true, when the element is no live hilite; callers must test
  // Current().
  fHilite = HiliteFromRef(fElement.Get());
  return true;
}

// ----- The hilite operations of views -----

Ref TView::Hilites() {
  RefVar self(ContextRef());
  return GetProtoVariable(self, RefVar(SymbolRef("hilites")), nullptr);
}

Ref TView::FirstHilite() {
  RefVar hilites(Hilites());
  if (!IsArray(hilites) || Length(hilites) == 0) return NILREF;
  return GetArraySlotRef(hilites, 0);
}

bool TView::Hilited() {
  // Without a context frame there is nothing to look the slot up in, so the view counts as not
  // hilited.
  if (!IsFrame(ContextRef())) return false;
  RefVar hilites(Hilites());
  return IsArray(hilites) && Length(hilites) > 0;
}

void TView::Hilite(bool on) {
  // The default drawing inverts pixels, so a second call undoes the first. The on argument matters
  // only to a script, which receives it as true or nil.
  if (!VisibleDeep()) return;
  GrafPort* port = GetCurrentPort();
  if (port == nullptr) return;
  hiliting::TSavedDrawing saved;
  // The region SetupVisRgn answers goes to saved, which puts it back however this method ends.
  saved.KeepVisRgn(SetupVisRgn());
  bool caretHidden = false;
  if (gRootView != nullptr) {
    Rect caret;
    gRootView->GetCaretRect(&caret);
    Rect outer;
    OuterBounds(&outer);
    // A caret touching the view's outer bounds is hidden first, so that it does not get mixed up
    // with the inversion. An unset top or an empty rectangle means there is none to hide.
    if (caret.top != kUnsetRectTop && !EmptyRect(&caret) && ::Overlaps(&caret, &outer)) {
      gRootView->HideCaret();
      caretHidden = true;
    }
  }
  // An exception from the script or the drawing is held until the caret is shown again.
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    TViewOperation operation(this);
    if (CacheBit(kCacheViewHiliteScript)) {
      RefVar args(MakeArray(1));
      SetArraySlotRef(args, 0, on ? RefVar(TRUEREF) : RefVar());
      RefVar answer(RunCacheScript(kCacheViewHiliteScript, args, true));
      // A non-nil answer means that the script has done the hiliting itself; otherwise the
      // standard inversion follows, unless the view has gone.
      if (NOTNIL(answer) || operation.Gone()) return;
    }
    Rect r = viewBounds;
    // Two bits of viewFormat, 0 to 3; the negative inset makes the rectangle grow by that many
    // pixels on each side.
    const long inset = static_cast<long>((viewFormat >> 16) & 0x3);
    InsetRect(&r, -inset, -inset);
    // Twice the four-bit corner value, made smaller for a thick frame: a corner of 5 with
    // thickness 3 gives 10 - 4 = 6. When nothing is left, as with corner 1 and thickness 2, a
    // plain rectangle is inverted.
    long diameter = 2 * static_cast<long>((viewFormat >> 24) & 0xF);
    const long thickness = static_cast<long>((viewFormat >> 8) & 0xF);
    if (thickness > 1) diameter -= 2 * (thickness - 1);
    if (diameter > 0)
      InvertRoundRect(&r, diameter, diameter);
    else
      InvertRect(&r);
  });
  if (caretHidden && gRootView != nullptr) gRootView->ShowCaret();
  if (thrown != nullptr) handler.PassOn();
}

void TView::DrawHilitedData() {
  Draw(viewBounds, false);
}

long TView::HandleHilite(PUnitPublic* unit, long kind, bool act) {
  // AddHiliter calls this twice, first with act false to learn the answer, then with act true to
  // carry it out.
  if (kind != 1 && kind != -1) return 0;
  Rect u;
  unit->Bounds(&u);
  // The slop forgives strokes that stop short of the view's edges: a gesture 40 wide counts as 56.
  InsetRect(&u, -hiliting::kGestureSlop, -hiliting::kGestureSlop);
  if (!hiliting::GestureCovers(u, viewBounds)) return 0;
  if (act) HiliteAll();
  return 1;
}

long TView::HandleScrub(const Rect& r, long kind, PUnitPublic*, bool) {
  // Protected views refuse a scrub before its size is looked at.
  if ((viewFlags & (vReadOnly | vWriteProtected)) != 0) return 0;
  if (kind != hiliting::kScrubKind && kind != -1) return 0;
  // The comparison is strict: 75 percent answers 0, 76 percent answers kScrubWhole.
  return CoveredBy(&viewBounds, &r) > hiliting::kScrubCoverPercent ? hiliting::kScrubWhole : 0;
}

void TView::HiliteAll() {
  // The new hilite replaces the old ones instead of joining them.
  RemoveAllHilites();
  auto* hilite = new THilite;
  // Hilite bounds count from the view's top left corner: a view at top 10, left 20, bottom 50,
  // right 120 gets 0, 0, 40, 100. Code that needs the outer position adds viewBounds again.
  hilite->bounds = Rect{0, 0, static_cast<int16_t>(viewBounds.bottom - viewBounds.top),
                        static_cast<int16_t>(viewBounds.right - viewBounds.left)};
  RefVar element(AddressToRef(hilite));
  RefVar command(MakeCommand(kCmdAddHilite, this, hiliting::kHiliteAllParameter));
  CommandSetFrameParameter(command, element);
  // Handling the command may do away with the view, so its array is searched only if the view is
  // still there.
  TViewOperation operation(this);
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  // A hilite that no view took is not kept.
  bool taken = false;
  if (!operation.Gone() && IsFrame(ContextRef())) {
    Ref hilites = GetFrameSlotRef(ContextRef(), SymbolRef("hilites"));
    for (long i = 0, n = IsArray(hilites) ? Length(hilites) : 0; i < n && !taken; ++i)
      taken = EQRef(GetArraySlotRef(hilites, i), element.Get());
  }
  // Ownership passes to the view's array when the hilite is taken. Otherwise it is deleted here,
  // unless handling the command has deleted it already; the live set tells which.
  if (!taken && IsLiveHilite(hilite)) delete hilite;
}

void TView::DeleteHilited(const RefVar&) {
  if (parent == nullptr || gApplication == nullptr) return;
  // The whole view is removed, by a command to its parent that carries this view's id. A view
  // without a parent is left alone.
  RefVar command(MakeCommand(kCmdRemoveData, parent, static_cast<long>(id)));
  gApplication->DispatchCommand(command);
}

void TView::RemoveHilite(const RefVar& hilite) {
  RefVar contextFrame(ContextRef());
  if (!IsFrame(contextFrame)) return;
  RefVar hilitesTag(SymbolRef("hilites"));
  RefVar hilites(GetFrameSlotRef(contextFrame.Get(), hilitesTag.Get()));
  // An element that is not in this view's array ends the call, so a hilite belonging to another
  // view is not deleted by mistake.
  if (!IsArray(hilites) || !ArrayRemove(hilites, hilite)) return;
  // The slot goes back to nil instead of keeping an empty array.
  if (Length(hilites) == 0) SetFrameSlot(contextFrame, hilitesTag, RefVar());
  if (THilite* object = HiliteFromRef(hilite.Get())) {
    // The area is copied before the hilite is deleted, then moved from view-relative to outer
    // position, so the parent can redraw just that part.
    Rect area = object->bounds;
    OffsetRect(&area, viewBounds.left, viewBounds.top);
    delete object;
    if (parent != nullptr) parent->Dirty(&area);
  }
  // The root forgets this view only when its last hilite has gone.
  if (gRootView != nullptr && gRootView->selectionHiliteView == this && !Hilited())
    gRootView->selectionHiliteView = nullptr;
}

void TView::RemoveAllHilites() {
  RefVar contextFrame(ContextRef());
  if (IsFrame(contextFrame)) {
    RefVar hilites(GetFrameSlotRef(contextFrame.Get(), SymbolRef("hilites")));
    if (IsArray(hilites)) {
      // RemoveHilite shortens the real array as it goes, so the loop runs over a clone and misses
      // no element.
      RefVar elements(Clone(hilites));
      for (long i = 0, n = Length(elements); i < n; ++i)
        RemoveHilite(RefVar(GetArraySlotRef(elements, i)));
    }
  }
  // Done here as well, because a view without a hilites array never reaches RemoveHilite.
  if (gRootView != nullptr && gRootView->selectionHiliteView == this)
    gRootView->selectionHiliteView = nullptr;
}

long TView::GlobalHiliteBounds(Rect* r) {
  HiliteLoop loop(this);
  bool any = false;
  while (loop.Next()) {
    any = true;
    // An element that is no live hilite stands for the whole view.
    Rect area = viewBounds;
    if (THilite* hilite = loop.Current()) {
      area = hilite->bounds;
      OffsetRect(&area, viewBounds.left, viewBounds.top);
    }
    // The rectangle is widened, not replaced, so a caller can gather several views into one.
    UnionRect(r, &area, r);
  }
  return any ? ClickOptions() : 0;
}

void TView::GlobalHiliteResizeBounds(Rect* r) {
  if (!Hilited()) return;
  // A top of -32768 or an empty rectangle means nothing has been gathered yet, so the view's
  // bounds are taken as they are. An empty view adds nothing.
  if (r->top == -32768 || EmptyRect(r)) {
    *r = viewBounds;
  } else if (!EmptyRect(&viewBounds)) {
    UnionRect(r, &viewBounds, r);
  }
}

bool TView::PointInHilite(Point& p) {
  // The caller's point itself is shifted to view-relative coordinates and stays so, also when the
  // answer is false. Pass a copy if the original is needed afterwards.
  p.h = static_cast<int16_t>(p.h - viewBounds.left);
  p.v = static_cast<int16_t>(p.v - viewBounds.top);
  HiliteLoop loop(this);
  while (loop.Next())
    if (THilite* hilite = loop.Current(); hilite != nullptr && hilite->Encloses(p)) return true;
  return false;
}

bool TView::IsGridded(const RefVar& grid, Point* spacing) {
  RefVar self(ContextRef());
  RefVar viewGrid(GetProtoVariable(self, RefVar(SymbolRef("viewgrid")), nullptr));
  // Both must be symbols and must match, so a view without a grid is never gridded. In that case
  // spacing is left untouched.
  if (!IsSymbol(viewGrid) || !IsSymbol(grid) || SymbolCompare(viewGrid.Get(), grid.Get()) != 0) return false;
  if (spacing != nullptr) {
    Ref lineSpacing = GetProtoVariable(self, RefVar(SymbolRef("viewLineSpacing")), nullptr);
    const long space = ISINT(lineSpacing) ? static_cast<long>(RINT(lineSpacing)) : 1;
    spacing->v = static_cast<int16_t>(space);
    // A line grid has no horizontal spacing: viewLineSpacing 24 gives v 24, h 0, while other grids
    // get 24 both ways. Without an integer slot the spacing is 1.
    spacing->h = SymbolCompare(grid.Get(), SymbolRef("linegrid")) == 0 ? 0 : static_cast<int16_t>(space);
  }
  return true;
}

bool TView::AddHiliter(PUnitPublic* unit) {
  const long kind = IsLassoStroke(unit) ? 1 : -1;
  TViewOperation operation(this);
  // The children are copied first, because hiliting them may change the list. Each is checked
  // again before use, and one that was closed or moved to another parent is passed over.
  CList asked;
  {
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      asked.Insert(child);
  }
  long largest = 0;
  for (long i = 0; i < asked.Count(); ++i) {
    auto* child = static_cast<TView*>(asked.At(i));
    if (operation.Gone()) return true;
    if (!IsLiveView(child) || child->parent != this) continue;
    // The first round only asks. The largest answer then becomes the kind that every remaining
    // child is told to act on, so all of them hilite in the same way.
    const long answer = child->HandleHilite(unit, kind, false);
    if (answer > largest) largest = answer;
  }
  if (largest == 0) return true;
  for (long i = 0; i < asked.Count(); ++i) {
    auto* child = static_cast<TView*>(asked.At(i));
    if (operation.Gone()) return true;
    if (!IsLiveView(child) || child->parent != this) continue;
    child->HandleHilite(unit, largest, true);
  }
  return true;
}

bool TView::IsLassoStroke(PUnitPublic* unit) {
  Rect bounds;
  unit->Bounds(&bounds);
  // Strokes too small to enclose anything are ruled out before their points are looked at.
  if (bounds.right - bounds.left < hiliting::kLassoMinWidth ||
      bounds.bottom - bounds.top < hiliting::kLassoMinHeight)
    return false;
  PStrokePublic* stroke = unit->Stroke();
  if (stroke == nullptr || stroke->Size() < hiliting::kLassoMinPoints) return false;
  const Point first = stroke->GetPoint(0);
  bool away = false;
  long nearest = hiliting::kLassoUnset;
  // Starts at the fifth point, as the ones before it are naturally close to the start.
  for (long i = hiliting::kLassoMinPoints - 1, n = stroke->Size(); i < n; ++i) {
    const long distance = CheapDistance(stroke->GetPoint(i), first);
    if (!away && distance >= hiliting::kLassoAway) away = true;
    // Distances count only once the stroke has been far enough away. Distances of 4, 15, 30 and 12
    // get away at 30 and come back to 12, which is under 20, so the stroke is a lasso.
    if (away && distance < nearest) nearest = distance;
  }
  return nearest < hiliting::kLassoBack;
}

// ----- The dotted line -----

void DrawHiliteLine(const Point& from, const Point& to, PatternHandle pattern, bool thick) {
  const long dh = to.h - from.h;
  const long dv = to.v - from.v;
  // The longer axis sets the number of steps, so no step moves more than one pixel either way: 100
  // across and 50 down make 100 steps of 1 and 0.5.
  const long n = std::max(std::labs(dh), std::labs(dv));
  // Equal points draw nothing, and the divisions by n below rely on this return.
  if (n == 0) return;
  hiliting::TSavedDrawing saved;
  PenNormal();
  const long firstSize = thick ? 12 : 8;
  PenSize(firstSize, firstSize);
  SetFgPattern(pattern);
  Rect dot = hiliting::DotRect(from, firstSize / 2);
  PaintOval(&dot);
  PenSize(8, 8);
  // Done in 64 bits, since a large distance times 65536 does not fit in 32.
  const int64_t stepH = int64_t{dh} * 65536 / n;
  const int64_t stepV = int64_t{dv} * 65536 / n;
  auto dotAt = [&](long k) {
    Rect r = hiliting::DotRect(hiliting::StepPoint(from, stepH, stepV, k), 4);
    PaintOval(&r);
  };
  for (long k = 1; k <= 3 && k < n; ++k)
    dotAt(k);
  long tail = 4;
  // Long lines are drawn as dots at both ends with one straight stroke between them, which is much
  // cheaper than a dot per step. For n = 100 there are dots at 1 to 3, a stroke from step 3 to 96
  // and dots at 96 to 99; up to n = 8 all steps are dots.
  if (n > 8) {
    Point a = hiliting::StepPoint(from, stepH, stepV, 3);
    Point b = hiliting::StepPoint(from, stepH, stepV, n - 4);
    // The pen hangs down and to the right of its position, so moving it back by 4 centres the
    // 8-pixel stroke on the dots.
    MoveTo(a.h - 4, a.v - 4);
    LineTo(b.h - 4, b.v - 4);
    tail = n - 4;
  }
  for (long k = tail; k < n; ++k)
    dotAt(k);
}

// ----- Saving the screen -----

TSaveScreenBits::TSaveScreenBits() {
  // A null baseAddr means that there is no buffer yet; the other methods test for it.
  std::memset(&fBits, 0, sizeof fBits);
}

TSaveScreenBits::~TSaveScreenBits() {
  if (fBits.baseAddr != nullptr) DisposPtr(static_cast<Ptr>(fBits.baseAddr));
}

bool TSaveScreenBits::AllocateBuffers(Rect* r) {
  bool made = false;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    // Without a rectangle the whole screen is covered.
    Rect area = r != nullptr ? *r : gfxGlobals.screenBits.bounds;
    long depth = PixelMapDepth(&gfxGlobals.screenBits);
    if (depth == 0 && GetCurrentPort() != nullptr) depth = PixelMapDepth(&GetCurrentPort()->portBits);
    if (depth == 0) depth = 1;
    const long width = std::max<long>(area.right - area.left, 0);
    const long height = std::max<long>(area.bottom - area.top, 0);
    // Rows are rounded up to whole groups of 4 bytes per bit of depth: width 100 gives 131 / 8 =
    // 16 bytes, and 64 at depth 4.
    const long rowBytes = ((width + 31) / 8 & ~3L) * depth;
    // The row size is stored in 16 signed bits, so wider rows are treated as a lack of memory.
    if (rowBytes > 0x7FFF) OutOfMemory();
    Ptr pixels = NewPtrClear(static_cast<Size>(std::max<long>(rowBytes * height, 1)));
    if (pixels == nullptr) OutOfMemory();
    // The old buffer is released only once the new one exists, so a failed allocation leaves the
    // object as it was.
    if (fBits.baseAddr != nullptr) DisposPtr(static_cast<Ptr>(fBits.baseAddr));
    fBits.baseAddr = pixels;
    fBits.rowBytes = static_cast<int16_t>(rowBytes);
    fBits.bounds = area;
    fBits.pixMapFlags = static_cast<unsigned long>(depth) | kPixMapPointerStorage;
    fBits.deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
    fBits.grayTable = nullptr;
    made = true;
  });
  if (thrown != nullptr) {
    // Exceptions below exRootException, such as running out of memory, turn into the answer false;
    // others go on to the caller.
    if (!Subexception(thrown->name, exRootException)) handler.PassOn();
    return false;
  }
  return made;
}

void TSaveScreenBits::SaveScreenBits() {
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || fBits.baseAddr == nullptr) return;
  // Source and destination use the same rectangle, so saved pixels keep their port coordinates and
  // can go back without any shift.
  CopyBits(&port->portBits, &fBits, &fBits.bounds, &fBits.bounds, 0, nullptr);
}

void TSaveScreenBits::RestoreScreenBits(Rect* r, RgnHandle mask) {
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || fBits.baseAddr == nullptr) return;
  Rect inside;
  const bool within = SectRect(r, &fBits.bounds, &inside) && inside.top == r->top && inside.left == r->left &&
                      inside.bottom == r->bottom && inside.right == r->right;
  // The caller's rectangle is cut down to the saved area, since there are no pixels to restore
  // outside it. After the call it holds the part that was in reach.
  if (!within) SectRect(r, &fBits.bounds, r);
  if (EmptyRect(r)) return;
  CopyBits(&fBits, &port->portBits, r, r, 0, mask);
}

// ----- Hooks -----

void InstallHilitingHooks() {
  // Only empty hooks are filled, so one that is already set stays, and calling this again changes
  // nothing.
  if (gViewHooks.hilite == nullptr) gViewHooks.hilite = [](TView* view, bool on) { view->Hilite(on); };
  if (gViewHooks.drawHiliteLine == nullptr)
    gViewHooks.drawHiliteLine = [](Point from, Point to, bool first) {
      // The first piece of a line begins with the larger dot; the others start at the normal size.
      DrawHiliteLine(from, to, GetStdPattern(kBlackPattern), first);
    };
}
