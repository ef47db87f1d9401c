// The list view stacks its topics' paragraphs by their baselines: the paragraph library hands it the
// paragraph view's baseline operations through the list view's hooks.
#include "views/classes/ListView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_baselines {

TParagraphView* AsParagraph(TView* view) {
  return view != nullptr && view->DerivedFrom(kParagraphViewClassID) ? static_cast<TParagraphView*>(view)
                                                                     : nullptr;
}

}  // namespace paragraph_baselines

void InstallParagraphBaselines() {
  using namespace paragraph_baselines;
  // A child that is no paragraph keeps the list view's own rule: top as baseline, next below it.
  gListViewParagraphHooks.firstBaseline = [](TView* view) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? paragraph->GetFirstBaseline() : view->viewBounds.top;
  };
  gListViewParagraphHooks.lastBaseline = [](TView* view) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? paragraph->GetLastBaseline() : view->viewBounds.top;
  };
  gListViewParagraphHooks.nextBaseline = [](TView* view, TView* next) -> long {
    TParagraphView* paragraph = AsParagraph(view);
    return paragraph != nullptr ? paragraph->GetNextBaseline(AsParagraph(next)) : view->viewBounds.bottom;
  };
}
