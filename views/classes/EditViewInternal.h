// Helpers that the edit view's files share and nothing outside them uses: walks over the children
// that stay safe while scripts run, and small conversions.
#pragma once

#include <algorithm>
#include <vector>

#include "views/classes/DataViews.h"
#include "views/core/Application.h"
#include "views/core/Views.h"

namespace edit_view_internal {

// The children at the start of a walk, back-most first.
inline std::vector<TView*> ChildSnapshot(TView* view) {
  std::vector<TView*> list;
  TListLoop loop(view->children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    list.push_back(child);
  return list;
}

// Whether a child taken at the start of a walk is still a live child of the view.
inline bool StillChild(TView* parent, TView* child) {
  return IsLiveView(child) && child->parent == parent && parent->children->GetIdentityIndex(child) >= 0;
}

inline TDataView* AsData(TView* view) {
  return view != nullptr && view->DerivedFrom(kDataViewClass) ? static_cast<TDataView*>(view) : nullptr;
}

inline bool Visible(TView* view) {
  return (view->viewFlags & vVisible) != 0;
}

inline bool Protected(TView* view) {
  return (view->viewFlags & (vReadOnly | vWriteProtected)) != 0;
}

inline Rect NoRect() {
  return Rect{kUnsetRectTop, 0, kUnsetRectTop, 0};
}

// Raises r's left and top to limit's and lowers its right and bottom to limit's.
inline void CutTo(Rect* r, const Rect& limit) {
  r->left = std::max(r->left, limit.left);
  r->top = std::max(r->top, limit.top);
  r->right = std::min(r->right, limit.right);
  r->bottom = std::min(r->bottom, limit.bottom);
}

inline int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

inline void Dispatch(const RefVar& command) {
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

}  // namespace edit_view_internal
