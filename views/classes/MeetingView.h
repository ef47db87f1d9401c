// The meeting view: one meeting of a day's calendar inside an edit view, a container whose child 0 is
// the slider that shows the meeting's time span and child 1 the paragraph that holds its text; right
// of the slider lies the meeting's icon. Also the script functions that lay a meeting out on the day
// grid and find its type information and icon, and the slot reader that falls back to the repeated
// meeting's template. Nothing here keeps a child pointer across a script: children are looked up again.
#pragma once

#include "views/classes/DataViews.h"

constexpr long kMeetingViewClass = 95;

class TMeetingView : public TContainerView {
 public:
  long ClassID() const override { return kMeetingViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kMeetingViewClass || TContainerView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void DrawHilitedData() override;
  long HandleHilite(PUnitPublic* unit, long mode, bool doIt) override;
  long HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) override;
  bool Hilited() override;
  void DrawHilites(bool on) override;
  void DeleteHilited(const RefVar& hilite) override;
  void RemoveHilite(const RefVar& hilite) override;
  void RemoveAllHilites() override;
  long GlobalHiliteBounds(Rect* bounds) override;
  bool AddDragInfo(TDragInfo* info) override;
  Ref GetDropData(const RefVar& dropType, const RefVar& dragRef) override;
  bool Drop(const RefVar& dropType, const RefVar& data, Point* p) override;
  bool DropRemove(const RefVar& dragRef) override;
  bool DropDone() override;
  bool DragFeedback(TDragInfo& info, Point& p, bool show) override;
  Ref GetSupportedDropTypes(Point& p) override;
  TView* GetTextView() override;
  long HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point& where,
                  unsigned long startTime, unsigned long endTime, const RefVar& info, bool doIt, long* out,
                  PUnitPublic* unit) override;
  void HiliteText(long start, long end, bool on) override;
  void MakeHilite(long inChild, TView* child) override;

  virtual TView* GetSliderView();
  // The tap or drag of the icon: 2 taken but not handled, 1 handled.
  long HandleClick(const RefVar& command);
  // The icon's rectangle in global coordinates.
  Rect IconRect();

  // The ticks at which the last word the meeting took ended.
  unsigned long lastWordTime = 0;

 private:
  TDataView* TextData();
  bool OwnWholeHilite();
};

// The slot's value; when NIL and the slot is not `viewBounds`, the same slot of `repeatTemplate`.
Ref GetMeetingSlot(const RefVar& meeting, const RefVar& slot);
Ref GetMeetingText(const RefVar& meeting);
// Releases the context's first hilite object and clears its `hilites`.
void DeleteMeetingHilite(const RefVar& context);
// Puts saved `hilites` back after an icon drag; when the view closed meanwhile they are released.
void RestoreMeetingHilites(const RefVar& context, const RefVar& saved);

// The meeting's bounds on a grid of the height and width (a bounds frame).
Rect LayoutMeetingBounds(const RefVar& meeting, long height, long width);

Ref FLayoutMeeting(const RefVar& rcvr, const RefVar& meeting, const RefVar& height, const RefVar& width,
                   const RefVar& ignored);
Ref FGetMeetingTypeInfo(const RefVar& rcvr, const RefVar& meeting);
Ref FGetMeetingIcon(const RefVar& rcvr, const RefVar& meeting);

void RegisterMeetingViewNatives();
void RegisterMeetingViewClass();
