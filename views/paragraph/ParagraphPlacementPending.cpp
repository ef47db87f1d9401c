// Stand-ins for word placement, character overwrite and space insertion until they join: no word is
// taken and nothing is inserted.
#include "views/paragraph/ParagraphView.h"

// Fixed answers keep callers linked and running: the value-returning methods report 0, -1 or
// false, and the others do nothing. Output pointers such as those of HandleWord, AddWord and
// ScrubCharacter are left unwritten, so a caller has to initialise them itself. The three globals
// start at zero and nothing here changes them.
int64_t gLastAddedWordEndOffset = 0;
unsigned long gLastAddedWordAddTime = 0;
unsigned long gLastAddedWordInkEndTime = 0;

long TParagraphView::HandleWord(const UniChar*, unsigned long, const Rect&, const Point&, unsigned long,
                                unsigned long, const RefVar&, bool, long*, PUnitPublic*) {
  return 0;
}

void TParagraphView::SaveAddedUnitBounds(const Rect&, const Point&, unsigned long) {}

void TParagraphView::AddWord(Finder*, const UniChar*, uint64_t, const RefVar&, int64_t*) {}

long TParagraphView::FindClosestBaseline(long) {
  return -1;
}

bool TParagraphView::ReplaceCharacter(LineInfo*, long, Finder*) {
  return false;
}

bool TParagraphView::ScrubCharacter(LineInfo*, long, const Rect&, int64_t*) {
  return false;
}

bool TParagraphView::InsertHorizontalSpace(Point, long, long, bool) {
  return false;
}

bool TParagraphView::InsertVerticalSpace(Point, long) {
  return false;
}

bool TParagraphView::CheckAndDoSplitInk(Point, int64_t) {
  return false;
}
