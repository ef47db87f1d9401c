// The root domain, the controller and the lists of areas units hold.
#include "recognition/framework/Domains.h"

TDomain* gRootDomain = nullptr;
TController* gController = nullptr;

TAreaList* TAreaList::Make() {
  auto* list = new TAreaList;
  if (list == nullptr) return nullptr;
  if (list->IDArray(sizeof(TRecArea*), 0) != 0) {
    list->IDispose();
    return nullptr;
  }
  return list;
}

TRecArea* TAreaList::GetArea(unsigned long index) {
  char* entry = GetEntry(index);
  if (entry == nullptr) return nullptr;
  TRecArea* area;
  MoveBlock(entry, &area, sizeof area);
  return area;
}

long TAreaList::AddArea(TRecArea* area) {
  char* entry = AddEntry();
  if (entry == nullptr) return -1;
  MoveBlock(&area, entry, sizeof area);
  return 0;
}
