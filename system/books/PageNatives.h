// The page natives of the reader's scripts: adding a view to the content area, turning and scrolling
// pages, hiliting a content item on the showing page, listing a page's content items, zooming between
// two views and making page thumbnails. The receiver is a view of the reader; views that do not exist
// (a closed content area, a key that names no open view) answer NIL and nothing is touched.
#pragma once

#include "objects/RefHandles.h"

Ref FAddToContentArea(const RefVar& receiver, const RefVar& viewTemplate);
Ref FTurnToPage(const RefVar& receiver, const RefVar& page);
Ref FHiliteBlock(const RefVar& receiver, const RefVar& item, const RefVar& offset, const RefVar& length);
Ref FPageContents(const RefVar& receiver, const RefVar& page);
Ref FPageScroll(const RefVar& receiver, const RefVar& delta);
Ref FZoomView(const RefVar& receiver, const RefVar& from, const RefVar& to, const RefVar& steps,
              const RefVar& direction);
Ref FPageThumbnail(const RefVar& receiver, const RefVar& page);

// Registers the seven page natives (and installs page turning as the book search's page-turn hook).
void RegisterPageNatives();
