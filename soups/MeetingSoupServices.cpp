// Fills the meetings' services record with the soup layer's functions; nothing here keeps state.
#include "soups/MeetingSoupServices.h"

#include "interpreter/RepeatingMeetings.h"
#include "soups/CursorNatives.h"
#include "soups/Cursors.h"
#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/StoreMethods.h"

namespace {

// Connects the repeating meetings to the soup layer through function pointers in one global
// record, with a small adapter that turns a cursor frame into its cursor object for counting.
long CountCursorEntries(const RefVar& cursor) {
  return CursorObj(cursor)->CountEntries();
}

}  // namespace

// Must run before the services are called through the record; running it again stores the same
// pointers.
void InstallMeetingSoupServices() {
  gMeetingSoupServices.soupQuery = SoupQuery;
  gMeetingSoupServices.cursorEntry = CursorEntry;
  gMeetingSoupServices.cursorNext = CursorNext;
  gMeetingSoupServices.cursorCountEntries = CountCursorEntries;
  gMeetingSoupServices.entryStore = EntryStore;
  gMeetingSoupServices.storeIsReadOnly = StoreIsReadOnly;
  gMeetingSoupServices.entryChange = EntryChange;
}
