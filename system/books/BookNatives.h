// The book reader's script functions as the booted system world registers them: the book natives
// (below), then the outline natives, the book search natives and the page natives. Only the main
// world's constructor calls `RegisterBookNatives`; the command-line program registers the search and
// page natives with its own list.
#pragma once

#include "objects/RefHandles.h"

Ref FBookAvailable(const RefVar& receiver, const RefVar& part, const RefVar& packageId);
Ref FQuickLookDone(const RefVar& receiver, const RefVar& flag);
Ref FBookRemoved(const RefVar& receiver, const RefVar& record);
Ref FBookTitle(const RefVar& receiver);
Ref FCountPages(const RefVar& receiver);
Ref FCurrentBook(const RefVar& receiver);
// The kiosk page before the current one: {page, name} of the nearest earlier page whose template's
// `flags` has bit 0, or NIL.
Ref FCurrentKiosk(const RefVar& receiver);
// Adds a page to the bookmarks of the rendering (at most six, the oldest going first); NIL when the
// page is marked already, else the bookmarks.
Ref FAddBookmark(const RefVar& receiver, const RefVar& page);
Ref FCurrentPage(const RefVar& receiver);
// The rendering's ink marks (pairs of a page and its marks): all of them for NIL, else the page's.
Ref FInkMarks(const RefVar& receiver, const RefVar& page);
Ref FAuthorData(const RefVar& receiver);
Ref FPrepBook(const RefVar& receiver, const RefVar& isbn);
Ref FPreviousPage(const RefVar& receiver);
Ref FRegisterBookRef(const RefVar& receiver, const RefVar& isbn, const RefVar& value);
Ref FUnregisterBookRef(const RefVar& receiver, const RefVar& isbn);
Ref FBookmarks(const RefVar& receiver);
Ref FUpdateBookmarks(const RefVar& receiver, const RefVar& bookmarks);
Ref FWhereIsBook(const RefVar& receiver, const RefVar& isbn);
Ref FBookClosed(const RefVar& receiver);
Ref FFindContentByValue(const RefVar& receiver, const RefVar& slots, const RefVar& values,
                        const RefVar& book);
Ref FFindPageByContent(const RefVar& receiver, const RefVar& content, const RefVar& offset,
                       const RefVar& book);

void RegisterBookNatives();
