// The baselines of a paragraph view: where its first and last lines stand, where the next paragraph's
// first line goes, and moving the paragraph so that its first baseline lies at a given height. The
// list view stacks its topics' paragraphs with these. Baselines are in the coordinates of the view's
// bounds.
#include <algorithm>

#include "objects/ObjectSystem.h"
#include "views/classes/ListView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_baselines {

constexpr UniChar kReturn = 13;

TParagraphView* AsParagraph(TView* view) {
  return view != nullptr && view->DerivedFrom(kParagraphViewClassID) ? static_cast<TParagraphView*>(view)
                                                                     : nullptr;
}

// The font information of the style text inserted at offset would take.
FontInfo InsertionFontInfo(TParagraphView* view, int64_t offset) {
  RefVar style(view->GetStyleForInsertion(offset, false, false));
  RefVar defaultSpec(view->GetDefaultViewStyle());
  StyleRecord record;
  CreateParagraphStyleRecord(style, &record, view->textFlags, defaultSpec);
  FontInfo info{};
  GetStyleFontInfo(&record, &info);
  DisposeStyleRecord(&record);
  return info;
}

long FirstBaseline(TParagraphView* view) {
  view->EnsureCaches();
  if (view->TextLength() > 0) return view->firstBaseline;
  return view->viewBounds.top + InsertionFontInfo(view, 0).ascent;
}

long LastBaseline(TParagraphView* view) {
  view->EnsureCaches();
  const int64_t length = view->TextLength();
  if (length == 0) return view->viewBounds.top + InsertionFontInfo(view, 0).ascent;
  RefVar text(view->Text());
  long last = view->lastBaseline;
  if (StringCharAt(text.Get(), length - 1) == kReturn) last += static_cast<long>(view->lineHeight);
  return last;
}

long NextBaseline(TParagraphView* view, TParagraphView* next) {
  const long s = view->GetInterLineSpacing();
  if (next != nullptr && view->TextLength() > 0) {
    const long t = next->GetInterLineSpacing();
    const long last = LastBaseline(view);
    if (s >= 1 && t > 0) return last + s;
    if (next->TextLength() > 0) {
      next->EnsureCaches();
      const long a = next->firstLineAscent;
      const long r = view->GetRequestedLineSpacing();
      if (r < 1 || r < a + 8) return last + a + view->lastLineDescent;
      if (a + 5 >= r * 8 / 10) return last + r;
      return last + a + view->lastLineDescent;
    }
    return last + InsertionFontInfo(next, 0).ascent + view->lastLineDescent;
  }
  FontInfo info = InsertionFontInfo(view, view->TextLength());
  const long bottom = view->viewBounds.bottom;
  if (s > 0) return bottom + info.ascent + s;
  return bottom + info.ascent + info.ascent + info.descent + info.leading;
}

}  // namespace paragraph_baselines

void InstallParagraphBaselines() {
  using namespace paragraph_baselines;
  // A child that is no paragraph keeps the list view's own rule: top as baseline, next below it.
  gListViewParagraphHooks.firstBaseline = [](TView* view) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? FirstBaseline(paragraph) : view->viewBounds.top;
  };
  gListViewParagraphHooks.lastBaseline = [](TView* view) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? LastBaseline(paragraph) : view->viewBounds.top;
  };
  gListViewParagraphHooks.nextBaseline = [](TView* view, TView* next) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? NextBaseline(paragraph, AsParagraph(next)) : view->viewBounds.bottom;
  };
}
