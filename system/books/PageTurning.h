// Page turning: leaving the page that shows in the reader's content area, building a page (or one page
// of a two-page spread) from its blocks, and turning the reader to a page or spread with its
// bookkeeping (current page, page number, browser position, mark icon) and the page-turn animation.
// A page whose building fails part way is taken down again: the views added for it are removed and the
// content area is left as leaving a page leaves it, then the error passes on.
#pragma once

#include "objects/RefHandles.h"

class TView;

// Animation flags of a page turn: forwards (to a page not below the previous one) and backwards.
constexpr long kPageTurnForwardEffect = 0x30C00;
constexpr long kPageTurnBackwardEffect = 0x30000;
// The strip down the middle of a spread redrawn after its animation.
constexpr long kSpreadGutterWidth = 30;
// The gap between the two pages of a spread, and the width a picture header is centred in.
constexpr long kSpreadPageGap = 15;
constexpr long kHeaderCentringWidth = 240;
// A page template's `flags` bit that suppresses the page header.
constexpr long kPageFlagNoHeader = 0x8;

// The context's `CuPage` (the page view frame) and the view of its `contentArea` (null when not open).
Ref CuPage(const RefVar& context);
TView* ContentView(const RefVar& context);
// True when the context's `pagesShowing` is not 1 and it is not printing.
bool IsSpread(const RefVar& context);

void PageTurnAway(const RefVar& context, bool withoutLibrary, TView* contentView);
void PageTurnTo(const RefVar& context, long page, bool leaveFirst);
void PageTurnToSpread(const RefVar& context, long page);

// Runs a page-turn animation of the content area view; replaceable so that tests can watch the flags.
extern void (*gPageTurnAnimateHook)(TView* contentView, long effectFlags);
