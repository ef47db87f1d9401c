// Stand-ins for traced hiliting and re-recognition of polygon views, which are built elsewhere: a trace
// selects nothing and ink is not recognized again.
#include "views/paragraph/PolygonView.h"

bool TPolygonView::HiliteTraced(PUnitPublic* unit, bool make) {
  (void)unit;
  (void)make;
  return false;
}

void TPolygonView::RerecognizeWord(TRecArea* area) { (void)area; }
