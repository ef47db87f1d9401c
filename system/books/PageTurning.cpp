// Page turning. The variables come from the context (a view of the reader): `CuPage`, `pagesShowing`,
// `InkMarks` and `cntrlPanel` with full inheritance, `printing` and `bookRef` along the `_proto` chain
// only. Views are found afresh after every script call, since a script may close them.
#include "system/books/PageTurning.h"

#include <vector>

#include "base/Exceptions.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "system/books/BlockViews.h"
#include "system/books/BookSearch.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"
#include "views/core/ViewEffects.h"
#include "views/core/Views.h"

// Takes the reader from one page to another by removing the views of the old page and adding views
// for the header and blocks of the new one. PageTurnToSpread settles the page to show, records it
// and calls PageTurnTo, twice when a spread has a second page; PageTurnTo calls PageTurnAway first
// when asked to leave. Leaving must come before building, because it empties the whole content
// area, so the second half of a spread is built without it. What is showing is kept in the script
// frames and the librarian, and only the animation hook is held here.
static void AnimatePageTurn(TView* contentView, long effectFlags) {
  TAnimate animate;
  animate.SetupPlainEffect(contentView, true, effectFlags);
  animate.DoEffect(RefVar(Intern("pageSound")));
}

void (*gPageTurnAnimateHook)(TView* contentView, long effectFlags) = AnimatePageTurn;

static Ref TurnSend(const RefVar& receiver, const char* message, const RefVar& args) {
  return DoMessage(receiver, RefVar(Intern(message)), args);
}

// Sets each symbol of a `scripts` array to the value after it.
static void TurnSetPairs(const RefVar& target, const RefVar& scripts) {
  // A template without scripts passes NIL here and nothing is set, so the spread path need not
  // test for it.
  if (!IsArray(scripts)) return;
  const long count = Length(scripts);
  // An element without a partner is left out: of five elements, pairs 0-1 and 2-3 are looked at
  // and element 4 is ignored.
  for (long k = 0; k + 1 < count; k += 2) {
    RefVar tag(GetArraySlotRef(scripts.Get(), k));
    RefVar value(GetArraySlotRef(scripts.Get(), k + 1));
    if (IsSymbol(tag)) SetFrameSlot(target, tag, value);
  }
}

// Whether a markup layer is showing: not NIL and bit 0 of its `viewFlags` (along its `_proto` chain).
static bool MarkupShowing(const RefVar& layer) {
  if (!IsFrame(layer)) return false;
  RefVar flags(BookProtoVariable(layer, "viewFlags"));
  // Flags that are missing or not an integer count as hidden.
  return ISINT(flags.Get()) && (RINT(flags.Get()) & 1) != 0;
}

Ref CuPage(const RefVar& context) {
  return BookVariable(context, "CuPage");
}

TView* ContentView(const RefVar& context) {
  RefVar page(CuPage(context));
  RefVar area(BookVariable(page, "contentArea"));
  // Callers must test for null, since the area may not exist or may have no open view.
  if (!IsFrame(area)) return nullptr;
  return GetView(area);
}

bool IsSpread(const RefVar& context) {
  RefVar showing(BookVariable(context, "pagesShowing"));
  RefVar printing(BookProtoVariable(context, "printing"));
  // Only the integer 1 gives a single page, so a missing or non-integer `pagesShowing` counts as a
  // spread. Any non-NIL `printing` forces single pages.
  return !(ISINT(showing.Get()) && RINT(showing.Get()) == 1) && ISNIL(printing.Get());
}

// Empties the content area. PageTurnTo passes withoutLibrary as true when the context has a
// `bookRef`; that skips both the current-page test and the last step, which points the area's
// `_proto` back at `bookScripts` and so drops the template scripts that PageTurnTo layered in
// between.
void PageTurnAway(const RefVar& context, bool withoutLibrary, TView* contentView) {
  // 1. A library book that was never opened shows no page.
  if (!withoutLibrary && Librarian()->CurrentPage(context) == 0) return;
  // 2.
  if (contentView == nullptr) {
    // With no view to leave, the context is printed to the REP, if there is one, and nothing is
    // changed.
    if (gREPout != nullptr) {
      gREPout->Print("context: ");
      gREPout->ConsumeFrame(context, 0, 0);
      gREPout->Print("\r");
    }
    return;
  }
  // The script below may close this very view, so the pointer may be used again only after Gone()
  // has answered false.
  TViewOperation hold(contentView);
  RefVar area(contentView->context.Get());
  // 3.
  RefVar args(MakeArray(0));
  // The script runs while the page's views still stand; they are removed only afterwards.
  contentView->RunScript(RefVar(Intern("pageTurnAwayScript")), args, true);
  if (hold.Gone()) return;
  // 4 and 5.
  contentView->RemoveAllViews();
  RefVar page(CuPage(context));
  if (IsFrame(page)) BookPut(page, "storyCard", RefVar(NILREF));
  // 6.
  long found = 0;
  RefVar layer(GetVariable(area, RefVar(Intern("markupLayer")), &found, false));
  if (MarkupShowing(layer)) {
    // Saving comes before the layer's view is removed. The view is looked up after the message, as
    // the script may already have closed it.
    TurnSend(layer, "SaveMarkup", RefVar(MakeArray(0)));
    if (TView* layerView = GetView(layer)) layerView->RemoveView();
  }
  // 7.
  if (!withoutLibrary) BookPut(area, "_proto", RefVar(BookVariable(area, "bookScripts")));
}

// The header view's template of a page, or NIL when the page has none.
static Ref PageHeader(const RefVar& context, const RefVar& pageTemplate, const RefVar& bookRef,
                      bool printing) {
  if (BookHasSlot(pageTemplate, "flags")) {
    // Only bit 3 matters here: flags of 12 suppress the header, flags of 4 do not.
    const long flags = IntegerArgument(RefVar(BookSlot(pageTemplate, "flags")));
    if ((flags & kPageFlagNoHeader) != 0) return NILREF;
  }
  // A page shown through a `bookRef` gets a header only when it is printed.
  if (NOTNIL(bookRef.Get()) && !printing) return NILREF;
  RefVar header(AllocateFrame());
  RefVar title(BookROMObject(kROMIndex_canonicaltitle));
  // Without a `Header` slot the page gets the standard title view with the book's title, or NIL as
  // text when no book frame is found.
  if (!BookHasSlot(pageTemplate, "Header")) {
    BookPut(header, "_proto", title);
    RefVar text;
    if (printing && NOTNIL(bookRef.Get())) {
      text = BookSlot(bookRef, "title");
    } else {
      RefVar book(Librarian()->CurrentBook(context));
      if (ISNIL(book.Get())) book = bookRef;
      text = IsFrame(book) ? BookSlot(book, "title") : NILREF;
    }
    BookPut(header, "text", text);
    return header;
  }
  RefVar given(BookSlot(pageTemplate, "Header"));
  RefVar data(BookHasSlot(given, "data") ? BookSlot(given, "data") : NILREF);
  // Strings are tested first because a string is a binary object too and would otherwise be taken
  // for a picture. Data that is neither leaves the header an empty frame, which is still returned.
  if (IsString(data)) {
    BookPut(header, "_proto", title);
    BookPut(header, "text", data);
    // When both slots are present `viewFont` wins and `styles` is not copied.
    if (BookHasSlot(given, "viewFont"))
      BookPut(header, "viewFont", RefVar(BookSlot(given, "viewFont")));
    else if (BookHasSlot(given, "styles"))
      BookPut(header, "styles", RefVar(BookSlot(given, "styles")));
  } else if (IsBinary(data)) {
    Rect picture{};
    PictureBounds(data, &picture);
    const long width = long{picture.right} - picture.left;
    const long height = long{picture.bottom} - picture.top;
    // A picture 100 wide gets left (240 - 100) / 2 = 70 and right 170. One 300 wide gets left -30
    // and right 270, so it overhangs equally on both sides.
    const long left = (kHeaderCentringWidth - width) / 2;
    BookPutInteger(header, "viewClass", kPictureViewClassNumber);
    BookPutInteger(header, "viewFlags", 1);
    BookPut(header, "icon", data);
    RefVar bounds(AllocateFrame());
    BookPut(bounds, "top", RefVar(TRUEREF));
    BookPutInteger(bounds, "left", left);
    BookPutInteger(bounds, "bottom", height);
    BookPutInteger(bounds, "right", left + width);
    BookPut(header, "viewBounds", bounds);
  }
  return header;
}

// Builds one page in the content area. With leaveFirst false the views already there stay, which
// is how the second page of a spread joins the first; when printing, the old page is not left
// whatever leaveFirst says.
void PageTurnTo(const RefVar& context, long pageNumber, bool leaveFirst) {
  // 1.
  RefVar cuPage(CuPage(context));
  const bool spread = IsSpread(context);
  RefVar bookRef(BookProtoVariable(context, "bookRef"));
  const bool printing = NOTNIL(BookProtoVariable(context, "printing"));
  TView* target = ContentView(context);
  // 2.
  if (leaveFirst && !printing) {
    PageTurnAway(context, NOTNIL(bookRef.Get()), target);
    // The script run while leaving may have closed the area, so the earlier pointer must not be
    // used again.
    target = ContentView(context);
  }
  // Without a content area there is nowhere to build the page.
  if (target == nullptr) return;
  TView* contentArea = target;
  // 3.
  RefVar page(Librarian()->GetPageN(pageNumber, context));
  RefVar pageTemplate(BookSlot(page, "template"));
  RefVar scripts(BookHasSlot(pageTemplate, "scripts") ? BookSlot(pageTemplate, "scripts") : NILREF);
  RefVar blocks(BookSlot(page, "blocks"));
  RefVar areaFrame(contentArea->context.Get());
  // 4. A single page takes the template's scripts into the content area.
  bool protoChanged = false;
  // The scripts go into a new frame placed between the area and `bookScripts`, so they override
  // the book's scripts without changing them. A spread cannot do this, as its two pages would
  // share one area; there the scripts go into each page's own sub view.
  if (!spread && NOTNIL(scripts.Get())) {
    if (!printing) {
      RefVar layer(AllocateFrame());
      TurnSetPairs(layer, scripts);
      BookPut(layer, "_proto", RefVar(BookVariable(areaFrame, "bookScripts")));
      BookPut(areaFrame, "_proto", layer);
      protoChanged = true;
    } else {
      // When printing, the scripts are set in the area's own frame, and no later step here takes
      // them out.
      TurnSetPairs(areaFrame, scripts);
    }
  }
  // 5 to 7, taken down again when a view cannot be added.
  std::vector<TView*> added;
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    if (spread) {
      RefVar size(Librarian()->PageSize(context));
      const long bottom = IntegerArgument(RefVar(BookSlot(size, "bottom")));
      const long right = IntegerArgument(RefVar(BookSlot(size, "right")));
      RefVar sub(AllocateFrame());
      BookPut(sub, "_proto", RefVar(BookROMObject(kROMIndex_protosubcontentarea)));
      BookPutInteger(sub, "pageNumber", pageNumber);
      RefVar bounds(AllocateFrame());
      BookPut(bounds, "top", RefVar(TRUEREF));
      BookPutInteger(bounds, "bottom", bottom);
      // Even pages go left and odd pages right. With pages 200 wide and a gap of 15, page 4 ends
      // at 200 and page 5 runs from 215 to 415.
      if (pageNumber % 2 == 0) {
        BookPut(bounds, "left", RefVar(TRUEREF));
        BookPutInteger(bounds, "right", right);
      } else {
        BookPutInteger(bounds, "left", right + kSpreadPageGap);
        BookPutInteger(bounds, "right", 2 * right + kSpreadPageGap);
      }
      BookPut(sub, "viewBounds", bounds);
      TurnSetPairs(sub, scripts);
      target = contentArea->AddView(sub);
      // This leaves only the lambda; with no failure raised, the null target ends the method
      // further down.
      if (target == nullptr) return;
      added.push_back(target);
    }
    RefVar header(PageHeader(context, pageTemplate, bookRef, printing));
    if (NOTNIL(header.Get())) {
      TView* view = target->AddView(header);
      if (view != nullptr && spread == false) added.push_back(view);
    }
    // Looked up from the target, so in a spread a script set in the page's own sub view can supply
    // it.
    RefVar munge(BookVariable(RefVar(target->context.Get()), "mungeContentScript"));
    const long blockCount = Length(blocks);
    for (long k = 0; k < blockCount; ++k) {
      RefVar blockView(MakeBlockView(blocks, munge, k, printing));
      TView* view = target->AddView(blockView);
      if (view != nullptr && !spread) added.push_back(view);
    }
  });
  // Views come off in the reverse order of their adding, then the prototype is put back if it was
  // replaced, and only then is the error passed on.
  if (failure != nullptr) {
    // In a spread the sub-content area holds all that was added; else each view goes by itself.
    for (auto it = added.rbegin(); it != added.rend(); ++it)
      (*it)->RemoveView();
    if (protoChanged) BookPut(areaFrame, "_proto", RefVar(BookVariable(areaFrame, "bookScripts")));
    handler.PassOn();
  }
  if (target == nullptr) return;
  // 8 and 9.
  TViewOperation hold(target);
  RefVar args(MakeArray(0));
  // Not run when printing, whereas `pageTurnToScript` runs in both cases. Either script may close
  // the target, hence the check between them.
  if (!printing) target->RunScript(RefVar(Intern("viewSetupDoneScript")), args, false);
  if (hold.Gone()) return;
  target->RunScript(RefVar(Intern("pageTurnToScript")), args, true);
}

void PageTurnToSpread(const RefVar& context, long pageNumber) {
  // 1.
  const long count = Librarian()->CountPages(context);
  const bool printing = NOTNIL(BookProtoVariable(context, "printing"));
  const bool spread = IsSpread(context);
  RefVar cuPage(CuPage(context));
  // Read before SetCurrentPage overwrites it; it decides below whether the turn is animated and in
  // which direction.
  const long previous = Librarian()->CurrentPage(context);
  RefVar layer(BookProtoVariable(cuPage, "markupLayer"));
  // Noted before the turn because PageTurnAway closes a showing layer; ShowMarkup at the end
  // brings it back.
  const bool markup = MarkupShowing(layer);
  // 2.
  long target = pageNumber;
  // A spread starts on an even page: asking for 7 shows 6 and 7. Page 1 stands alone.
  if (spread && target != 1 && target % 2 == 1) target -= 1;
  // 3 and 4.
  if (!printing) Librarian()->SetCurrentPage(context, target);
  PageTurnTo(context, target, true);
  if (!printing) {
    // 5.
    TurnSend(cuPage, "SetBrowserPosition", RefVar(MakeArray(0)));
    RefVar second(NILREF);
    // In a book of 6 pages, target 6 has no partner, so the second number stays NIL.
    if (spread && target != 1 && target + 1 <= count) {
      PageTurnTo(context, target + 1, false);
      second = MAKEINT(target + 1);
    }
    RefVar numbers(MakeArray(2));
    SetArraySlotRef(numbers.Get(), 0, MAKEINT(target));
    SetArraySlotRef(numbers.Get(), 1, second.Get());
    TurnSend(cuPage, "SetPageNumber", numbers);
    TurnSend(cuPage, "SetMarkIcon", RefVar(MakeArray(0)));
    if (previous == 0 || previous == target) {
      // No page-turn animation draws the page (the first page shown, the same page again): the page
      // that was left went without marking its views dirty, so the content area is redrawn whole.
      if (TView* content = ContentView(context)) content->Dirty(nullptr);
    } else {
      if (TView* content = ContentView(context)) {
        // Equal pages were handled above, so forward here means a higher page number.
        gPageTurnAnimateHook(content, target >= previous ? kPageTurnForwardEffect : kPageTurnBackwardEffect);
        // The area is looked up again after the hook has run, as the earlier pointer may no longer
        // hold.
        if (spread && (content = ContentView(context)) != nullptr) {
          const Rect& b = content->viewBounds;
          // For an area from 0 to 415 the middle is 207, so the strip runs from 192 to 222.
          const long middle = (long{b.right} - b.left) / 2;
          Rect strip = b;
          strip.left = static_cast<int16_t>(b.left + middle - kSpreadGutterWidth / 2);
          strip.right = static_cast<int16_t>(b.left + middle + kSpreadGutterWidth / 2);
          content->Dirty(&strip);
        }
      }
    }
    if (markup) TurnSend(cuPage, "ShowMarkup", RefVar(MakeArray(0)));
    RefVar panel(BookVariable(context, "cntrlPanel"));
    if (IsFrame(panel))
      if (TView* panelView = GetView(panel)) panelView->Dirty(nullptr);
    return;
  }
  // 6. Printing shows the target page's ink marks in the markup layer.
  if (markup) {
    RefVar marks(BookVariable(context, "InkMarks"));
    if (!IsArray(marks)) return;
    const long n = Length(marks);
    // The array pairs a page number with that page's ink: with [3, a, 7, b] and target 7 the layer
    // gets b. The first match wins, and without one the layer keeps its children.
    for (long k = 0; k + 1 < n; k += 2) {
      Ref at = GetArraySlotRef(marks.Get(), k);
      if (ISINT(at) && RINT(at) == target) {
        BookPut(layer, "viewChildren", RefVar(GetArraySlotRef(marks.Get(), k + 1)));
        break;
      }
    }
  }
}
