// Synchronized scrolling. Both forms decide the first visible item and the new vertical origin inside
// it, store the origin, prepare a slide over the view less its bottom 5 pixels, bring the children in
// step with the visible templates (children that stay keep their views; when scrolling back the new
// ones go to the front), then slide with the scroll sound or, when nothing slid, redraw the view.
// Scripts run on the way (building children, the set-up-children script) and may close the view: the
// operation then stops where it is.
#include "views/core/SyncScroll.h"

#include <vector>

#include "interpreter/NativeArguments.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "soups/CursorNatives.h"
#include "views/core/RootView.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace sync_scroll {

constexpr long kSlideMargin = 5;      // the bottom strip of the view that does not slide
constexpr long kDefaultOverlap = 16;  // the overlap of soup pages without a line spacing
constexpr long kScrollMode = 0;       // the slide effect's scrolling mode

Ref ProtoSlot(TView* view, const char* name) {
  return view->GetProto(RefVar(SymbolRef(name)));
}
Ref VariableSlot(TView* view, const char* name) {
  return view->GetVar(RefVar(SymbolRef(name)));
}

// An item's `height` through `_proto` and `_parent`; anything but an integer is an error.
long ItemHeight(const RefVar& item) {
  RefVar tag(SymbolRef("height"));
  return IntegerValueOf(GetVariable(item, tag, nullptr, false));
}

long ViewHeight(TView* view) {
  return static_cast<int16_t>(view->viewBounds.bottom - view->viewBounds.top);
}

long Origin(TView* view) {
  return IntegerOr(view->GetCacheProto(kCacheViewOriginY), 0);
}

// The last page of an item h high in pages of page pixels: the origin that shows its end. An item
// exactly k pages high starts its last page at (k - 1) pages, not at its end.
long LastPageOrigin(long h, long page) {
  if (page < 1 || h < 1) return 0;
  return ((h - 1) / page) * page;
}

void StoreOrigin(TView* view, long origin, long previous) {
  if (origin == previous) return;
  view->SetCacheBit(kCacheViewOriginY, true);
  RefVar context(view->context.Get());
  SetFrameSlot(context, RefVar(SymbolRef("viewOriginY")), RefVar(MAKEINT(origin)));
}

Rect SlideRect(TView* view) {
  Rect r = view->viewBounds;
  r.bottom = static_cast<int16_t>(r.bottom - kSlideMargin);
  return r;
}

// Marks the child for each template, making the missing ones; when scrolling back the new children go
// to the front in order. False when a script closed the view.
bool MatchChildren(TView* view, TViewOperation& operation, const std::vector<RefVar>& templates, bool back,
                   bool byData) {
  long front = 0;
  for (const RefVar& itemTemplate : templates) {
    TView* child = byData ? TView::DataExists(view->children, itemTemplate)
                          : TView::Exists(view->children, itemTemplate);
    if (child == nullptr) {
      child = view->AddView(itemTemplate);
      if (operation.Gone()) return false;
      if (child == nullptr || !IsLiveView(child)) continue;
      if (back) view->ReorderView(child, front++);
    }
    child->viewFlags |= vMarked;
  }
  return true;
}

// Removes the children left unmarked, clears the marks and lays the children out again.
void SettleChildren(TView* view) {
  view->RemoveUnmarked();
  std::vector<TView*> children;
  TListLoop loop(view->children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    children.push_back(child);
  for (TView* child : children)
    if (IsLiveView(child) && !child->fDeleted) child->RecalcBounds();
}

// Redraws the view, or slides its contents with the sound of the direction.
void Finish(TView* view, TAnimate& animate, long scrollAmount, bool back) {
  if (gRootView == nullptr) return;
  if (scrollAmount == 0) {
    view->Dirty(nullptr);
    gRootView->Update();
    return;
  }
  RefVar tag(SymbolRef(back ? "scrollUpSound" : "scrollDownSound"));
  RefVar sound(view->GetVar(tag));
  animate.DoEffect(sound);
  if (IsLiveView(view) && !view->fDeleted) gRootView->InvalidateRect(SlideRect(view), view);
}

}  // namespace sync_scroll

void SoundEffect(TView* view, const RefVar& slot) {
  RefVar sound(view->GetVar(slot));
  if (NOTNIL(sound.Get())) TAnimate::PlaySound(RefVar(view->context.Get()), sound);
}

Ref SyncScroll(TView* view, const RefVar& items, const RefVar& index, const RefVar& delta) {
  using namespace sync_scroll;
  long n = Length(items);
  long i = IntegerArgument(index);
  long d = IntegerArgument(delta);
  long o = Origin(view);
  long H = ViewHeight(view);
  bool back = d < 0;
  long j = i;
  long origin = 0;
  if (!back) {
    long h = ItemHeight(RefVar(GetArraySlotRef(items.Get(), i)));
    if (h - o > H) {
      origin = o + H;
    } else if (i + d < n) {
      j = i + d;
    } else {
      return NILREF;
    }
  } else if (i == 0 && o == 0) {
    return NILREF;
  } else if (o == 0) {
    // Scrolling back past the first item stops at it.
    j = i + d < 0 ? 0 : i + d;
    long h = ItemHeight(RefVar(GetArraySlotRef(items.Get(), j)));
    origin = h > H ? LastPageOrigin(h, H) : 0;
  } else {
    origin = o - H > 0 ? o - H : 0;
  }
  StoreOrigin(view, origin, o);
  RefVar context(view->context.Get());
  SetVariable(context, RefVar(SymbolRef("index")), RefVar(MAKEINT(j)));

  // The visible items, and how far the contents move.
  bool allCollapsed = NOTNIL(ProtoSlot(view, "allCollapsed"));
  long collapsedHeight = IntegerOr(VariableSlot(view, "collapsedHeight"), 0);
  RefVar collapsedTag(SymbolRef("collapsed"));
  std::vector<RefVar> visible;
  long filled = -origin;
  long scrollAmount = origin;
  long from = i < j ? i : j;
  long upTo = i > j ? i : j;
  for (long k = from; k < n && filled < H; ++k) {
    RefVar item(GetArraySlotRef(items.Get(), k));
    bool collapsed = allCollapsed || NOTNIL(GetProtoVariable(item, collapsedTag, nullptr));
    long h = collapsed ? collapsedHeight : ItemHeight(item);
    if (k >= j) {
      visible.push_back(item);
      filled += h;
    }
    if (k < upTo) scrollAmount += h;
  }

  TViewOperation operation(view);
  TAnimate animate;
  if (scrollAmount != 0)
    animate.SetupSlideEffect(view, SlideRect(view), back ? scrollAmount : -scrollAmount, kScrollMode);
  if (!MatchChildren(view, operation, visible, back, false)) return NILREF;
  SettleChildren(view);
  if (operation.Gone()) return NILREF;
  Finish(view, animate, scrollAmount, back);

  RefVar result(MakeArray(static_cast<long>(visible.size())));
  for (size_t k = 0; k < visible.size(); ++k)
    SetArraySlotRef(result, static_cast<long>(k), visible[k]);
  return result.Get();
}

Ref SyncScrollSoup(TView* view, const RefVar& cursor, const RefVar& direction) {
  using namespace sync_scroll;
  long dir = IntegerArgument(direction);
  bool back = dir < 0;
  long o = Origin(view);
  long H = ViewHeight(view);
  Ref overlapValue = ProtoSlot(view, "overlapscrollamount");
  long overlap;
  if (NOTNIL(overlapValue)) {
    overlap = IntegerValueOf(overlapValue);
  } else {
    Ref spacing = VariableSlot(view, "viewLineSpacing");
    overlap = ISNIL(spacing) ? kDefaultOverlap : 2 * IntegerValueOf(spacing);
  }
  // A page keeps at least one new line, so that paging always moves.
  long page = H - overlap < 1 ? 1 : H - overlap;

  long origin = o;
  long scrollAmount = 0;
  if (!back) {
    RefVar entry(CursorEntry(cursor));
    if (!IsFrame(entry.Get())) {
      CursorReset(cursor);
      return NILREF;
    }
    long rest = ItemHeight(entry) - o;
    RefVar lastItem(ProtoSlot(view, "lastItem"));
    bool last = NOTNIL(lastItem.Get()) && EQRef(entry.Get(), lastItem.Get());
    if (rest <= H && !last) {
      if (!IsFrame(CursorNext(cursor))) {
        CursorReset(cursor);
        return NILREF;
      }
      origin = 0;
      scrollAmount = rest;
    } else {
      scrollAmount = page;
      origin = o + page;
    }
  } else if (o != 0) {
    origin = o - page > 0 ? o - page : 0;
    scrollAmount = -page;
  } else {
    RefVar previous(CursorPrev(cursor));
    if (!IsFrame(previous.Get())) {
      CursorReset(cursor);
      return NILREF;
    }
    long h = ItemHeight(previous);
    if (h > H) {
      origin = LastPageOrigin(h, page);
      scrollAmount = -(h - origin);
    } else {
      origin = 0;
      scrollAmount = -h;
    }
  }
  StoreOrigin(view, origin, o);

  TViewOperation operation(view);
  TAnimate animate;
  if (scrollAmount != 0) animate.SetupSlideEffect(view, SlideRect(view), -scrollAmount, kScrollMode);
  view->RunCacheScript(kCacheViewSetupChildrenScript, RefVar(NILREF), false);
  if (operation.Gone()) return NILREF;
  std::vector<RefVar> templates;
  for (const char* slot : {"viewChildren", "stepChildren"}) {
    RefVar list(slot[0] == 'v' ? view->Children() : ProtoSlot(view, slot));
    if (!IsArray(list.Get())) continue;
    long count = Length(list);
    for (long k = 0; k < count; ++k)
      templates.emplace_back(GetArraySlotRef(list.Get(), k));
  }
  if (!MatchChildren(view, operation, templates, back, true)) return NILREF;
  SettleChildren(view);
  if (operation.Gone()) return NILREF;
  Finish(view, animate, scrollAmount, back);
  return NILREF;
}

Ref FSyncScrollX(const RefVar& rcvr, const RefVar& what, const RefVar& index, const RefVar& upDown) {
  TView* view = RequiredView(rcvr);
  if (IsFrame(what.Get())) return SyncScrollSoup(view, what, upDown);
  return SyncScroll(view, what, index, upDown);
}
