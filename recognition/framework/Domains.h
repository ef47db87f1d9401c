// What units need of domains, areas and the controller: the domain's classification delay, the
// recognition areas a unit's strokes hit (shared by use count) and the controller's next-work
// deadline. The domains, areas and controller build on these.
#pragma once

#include "recognition/framework/RecObjects.h"

// A domain groups pieces into units; a unit waits its domain's delay (ticks) before classification.
class TDomain : public TRecObject {
 public:
  unsigned long fUnitType = 0;  // the type of the units it makes
  unsigned long fDelay = 0;
};

// The root domain, which owns click and click-event units; null until recognition starts.
extern TDomain* gRootDomain;

// A recognition area, shared by use count: `Clone` adds an owner, `Dispose` drops one and frees the
// area at the last.
class TRecArea : public TRecObject {
 public:
  void Dispose() override;
  void Clone() { ++fUseCount; }
  long UseCount() const { return fUseCount; }

 protected:
  long fUseCount = 0;
};

// A list of `TRecArea*`, shared by use count like every array.
class TAreaList : public TDArray {
 public:
  static TAreaList* Make();
  TRecArea* GetArea(unsigned long index);
  long AddArea(TRecArea* area);  // nonzero when the list cannot grow; the area is not cloned
};

// The controller as units see it: the time (ticks) by which its next work is due, 0xFFFFFFFF when
// none.
class TController {
 public:
  unsigned long fNextWorkTime = 0xFFFFFFFF;
};

// The controller; null until recognition starts.
extern TController* gController;
