// The page natives. Each reads the book being read through the librarian from its receiver and builds
// pages through page turning and block views.
#include "system/books/PageNatives.h"

#include "graphics/Rectangles.h"
#include "graphics/Scrolling.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "system/books/BlockViews.h"
#include "system/books/BookSearch.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"
#include "system/books/PageTurning.h"
#include "views/classes/SliderViews.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"
#include "views/paragraph/ParagraphView.h"

// The view's visible flag is cleared only once AddView has built it, so the caller receives the
// context of a child already in the content area and can decide when it shows. The result is NIL
// when there is no content view or no child could be made.
Ref FAddToContentArea(const RefVar& receiver, const RefVar& viewTemplate) {
  TView* content = ContentView(receiver);
  if (content == nullptr) return NILREF;
  TView* view = content->AddView(viewTemplate);
  if (view == nullptr) return NILREF;
  view->ClearFlags(vVisible);
  return view->context.Get();
}

Ref FTurnToPage(const RefVar& receiver, const RefVar& page) {
  PageTurnToSpread(receiver, IntegerArgument(page));
  return TRUEREF;
}

// Works in two stages: the page's block records say where the item lies and which part of its text
// the block holds, then the live view at that spot does the hiliting. TRUE means the item was
// found and is of a supported kind, even when no view there took the hilite.
Ref FHiliteBlock(const RefVar& receiver, const RefVar& item, const RefVar& offsetArgument,
                 const RefVar& length) {
  // 1.
  long offset = IntegerArgument(offsetArgument);
  TView* content = ContentView(receiver);
  const long current = Librarian()->CurrentPage(receiver);
  RefVar page(Librarian()->GetPageN(current, receiver));
  // 2. The first block that shows the item; a page without one has nothing to hilite.
  RefVar blocks(BookSlot(page, "blocks"));
  RefVar block(NILREF);
  const long count = Length(blocks);
  for (long k = 0; k < count; ++k) {
    RefVar candidate(GetArraySlotRef(blocks.Get(), k));
    // This compares references, not contents, so the caller must pass the very item the block
    // refers to; an equal copy does not match.
    if (BookSlot(candidate, "item") == item.Get()) {
      block = candidate;
      break;
    }
  }
  if (ISNIL(block.Get())) return NILREF;
  // 3. Text or a form only.
  bool form = false;
  if (BookHasSlot(item, "type")) {
    // An item with a type slot is judged by that slot alone: any type but form ends here, even if
    // its data is a string.
    if (BookSlot(item, "type") != RefVar(Intern("form")).Get()) return NILREF;
    form = true;
  } else if (!IsString(RefVar(BookSlot(item, "data")))) {
    return NILREF;
  }
  // The content view's bounds are read below, so it must exist from here on.
  if (content == nullptr) return NILREF;
  // 4. The block's rectangle in global coordinates, and the offset within the block's text.
  Rect r{};
  BlockBounds(RefVar(BookSlot(block, "bounds")), &r);
  // Block bounds are relative to the content area, while FindView is given a global point. A block
  // at top 20 in a content area whose top is 50 moves to 70.
  OffsetRect(&r, content->viewBounds.left, content->viewBounds.top);
  if (BookHasSlot(block, "dataoffset")) {
    RefVar at(BookSlot(block, "dataoffset"));
    // The caller's offset counts from the start of the item, but a block may begin part way into
    // it. Offset 250 in a block whose dataoffset is 200 becomes 50.
    if (NOTNIL(at.Get())) offset -= IntegerArgument(at);
  }
  // 5.
  Point centre{static_cast<int16_t>((long{r.top} + r.bottom) / 2),
               static_cast<int16_t>((long{r.left} + r.right) / 2)};
  TView* found = content->FindView(centre, 0);
  if (found != nullptr) {
    if (!form) {
      const long count = IntegerArgument(length);
      // The class test guards the cast below. MakeHilite takes a start and an end, so offset 50
      // with length 5 passes 50 and 55.
      if (found->DerivedFrom(kParagraphViewClassID))
        static_cast<TParagraphView*>(found)->MakeHilite(offset, offset + count, true);
    } else {
      RefVar args(MakeArray(2));
      SetArraySlotRef(args.Get(), 0, MAKEINT(offset));
      // The form's script gets the length itself, unlike MakeHilite, which gets an end offset.
      SetArraySlotRef(args.Get(), 1, length.Get());
      DoMessage(RefVar(found->context.Get()), RefVar(Intern("formHiliteScript")), args);
    }
  }
  return TRUEREF;
}

// Returns the page's distinct items in the order their blocks first show them: blocks showing A,
// A, B give A, B.
Ref FPageContents(const RefVar& receiver, const RefVar& pageNumber) {
  RefVar page(Librarian()->GetPageN(IntegerArgument(pageNumber), receiver));
  RefVar blocks(BookSlot(page, "blocks"));
  RefVar items(MakeArray(0));
  const long count = Length(blocks);
  for (long k = 0; k < count; ++k) {
    RefVar block(GetArraySlotRef(blocks.Get(), k));
    RefVar item(BookSlot(block, "item"));
    bool present = false;
    for (long i = 0; i < Length(items) && !present; ++i)
      present = GetArraySlotRef(items.Get(), i) == item.Get();
    if (!present) AddArraySlot(items, item);
  }
  return items;
}

Ref FPageScroll(const RefVar& receiver, const RefVar& deltaArgument) {
  const long delta = IntegerArgument(deltaArgument);
  const long current = Librarian()->CurrentPage(receiver);
  if (delta == 0) {
    PageTurnToSpread(receiver, current);
  } else {
    const long target = current + delta;
    // Pages count from 1, and a target outside the book is ignored, not clamped: from page 9 of
    // 10, a delta of 2 asks for 11 and turns nothing, yet the result is still TRUE.
    if (target >= 1 && target <= Librarian()->CountPages(receiver)) PageTurnToSpread(receiver, target);
  }
  return TRUEREF;
}

Ref FZoomView(const RefVar& receiver, const RefVar& from, const RefVar& to, const RefVar& steps,
              const RefVar& direction) {
  const long stepCount = IntegerArgument(steps);
  TView* first = GetView(receiver, from);
  TView* second = GetView(receiver, to);
  if (first == nullptr || second == nullptr) return NILREF;
  const Rect a = first->viewBounds;
  const Rect b = second->viewBounds;
  // Any direction other than NIL counts as 1.
  ZoomRect(&a, &b, stepCount, NOTNIL(direction.Get()) ? 1 : 0);
  return TRUEREF;
}

Ref FPageThumbnail(const RefVar& receiver, const RefVar& pageNumber) {
  const long number = IntegerArgument(pageNumber);
  // 1.
  RefVar thumbnail(AllocateFrame());
  BookPut(thumbnail, "_proto", RefVar(BookROMObject(kROMIndex_curemotethumb)));
  RefVar size(Librarian()->PageSize(receiver));
  RefVar pageBounds(AllocateFrame());
  BookPut(pageBounds, "top", RefVar(MAKEINT(0)));
  BookPut(pageBounds, "left", RefVar(MAKEINT(0)));
  BookPut(pageBounds, "bottom", RefVar(BookSlot(size, "bottom")));
  BookPut(pageBounds, "right", RefVar(BookSlot(size, "right")));
  BookPut(thumbnail, "pageBounds", pageBounds);
  RefVar cuPage(CuPage(receiver));
  RefVar contentArea(BookVariable(cuPage, "contentArea"));
  BookPut(thumbnail, "contentArea", contentArea);
  BookPut(thumbnail, "isbn", RefVar(BookVariable(cuPage, "isbn")));
  // 2 and 3.
  RefVar munge(BookVariable(contentArea, "mungeContentScript"));
  RefVar page(Librarian()->GetPageN(number, receiver));
  RefVar pageTemplate(BookSlot(page, "template"));
  RefVar scripts(BookHasSlot(pageTemplate, "scripts") ? BookSlot(pageTemplate, "scripts") : NILREF);
  RefVar childrenClass(Intern("viewChildren"));
  bool made = false;
  // 4. A page script may draw the thumbnail itself.
  if (NOTNIL(scripts.Get())) {
    BookPut(thumbnail, "scripts", scripts);
    const long count = IsArray(scripts) ? Length(scripts) : 0;
    RefVar name(Intern("thumbnailScript"));
    // The scripts array is flat, each name followed by its script. Stopping at k + 1 < count means
    // a name in the last place, with nothing after it, is never matched, so reading k + 1 stays in
    // range.
    for (long k = 0; k + 1 < count; ++k) {
      if (GetArraySlotRef(scripts.Get(), k) != name.Get()) continue;
      RefVar script(GetArraySlotRef(scripts.Get(), k + 1));
      RefVar result(DoBlock(script, RefVar(MakeArray(0))));
      // A NIL result leaves made false, so the thumbnail falls back to the page's blocks.
      if (NOTNIL(result.Get())) {
        RefVar view(AllocateFrame());
        // The script's result becomes the prototype of a new frame, so the content area's
        // viewBounds are set without writing to the result itself.
        BookPut(view, "_proto", result);
        BookPut(view, "viewBounds", RefVar(BookVariable(contentArea, "viewBounds")));
        RefVar form(AllocateArray(childrenClass, 1));
        SetArraySlotRef(form.Get(), 0, view.Get());
        BookPut(thumbnail, "form", form);
        made = true;
      }
      break;
    }
  }
  // 5. Else the page's blocks, without scrollers.
  if (!made) {
    RefVar blocks(BookSlot(page, "blocks"));
    const long count = Length(blocks);
    RefVar form(AllocateArray(childrenClass, count));
    for (long k = 0; k < count; ++k)
      SetArraySlotRef(form.Get(), k, MakeBlockView(blocks, munge, k, true));
    BookPut(thumbnail, "form", form);
  }
  // 6. The remote view joins the root view's children, which own it from then on.
  if (gRootView != nullptr) {
    auto* remote = new TRemoteView;
    remote->Constructor(thumbnail, gRootView);
  }
  return thumbnail;
}

static void TurnToSpreadForSearch(const RefVar& context, long page) {
  PageTurnToSpread(context, page);
}

void RegisterPageNatives() {
  // The table must be static because it is passed as a template argument. Its numbers leave out
  // the receiver: HiliteBlock is listed with 3 but takes four parameters.
  static constexpr SNativeRegistration kNatives[] = {
      {"AddToContentArea", FAddToContentArea, 1},
      {"TurnToPage", FTurnToPage, 1},
      {"HiliteBlock", FHiliteBlock, 3},
      {"PageContents", FPageContents, 1},
      {"PageScroll", FPageScroll, 1},
      {"ZoomView", FZoomView, 4},
      {"PageThumbnail", FPageThumbnail, 1},
  };
  RegisterNativeFunctions<kNatives>();
  // Code that calls the hook turns pages through the same routine as TurnToPage and PageScroll.
  gPageTurnToSpreadHook = TurnToSpreadForSearch;
}
