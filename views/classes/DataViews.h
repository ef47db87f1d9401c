// Data views, the views that hold a piece of user data inside an edit view and take the pen's taps,
// gestures, ink and words from it; and containers of data views, which pass those on to their
// children, keep one hilite of their own and push their children apart when one grows wider.
#pragma once

#include "views/core/Hiliting.h"
#include "views/core/Views.h"

constexpr long kDataViewClass = 83;
constexpr long kContainerViewClass = 78;
constexpr long kEditViewClassNumber = 77;

class TDataView : public TView {
 public:
  long ClassID() const override { return kDataViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kDataViewClass || TView::DerivedFrom(classID);
  }
  void DrawHilitedData() override;

  // The pen input an enclosing edit view hands on; the defaults take nothing.
  virtual void HandleTap(Point& where) {}
  virtual long HandleCaret(unsigned long kind, long value, Point& a, Point& b, Point& c, Point& d) {
    return 0;
  }
  virtual long HandleLineGesture(long angle, Point& start, Point& end) { return 0; }
  virtual long HandleInk(const RefVar& ink, bool doIt) { return 0; }
  virtual long HandleInkWord(const RefVar& command, bool doIt) { return 0; }
  virtual TView* AddHilited(const RefVar& hilite, TView* target) { return this; }
  virtual long PointOverHilitedText(Point& where) { return 0; }
  virtual bool PointOverText(Point& where, Point* nearest) { return false; }
  virtual TView* GetHiliteView() { return this; }
  virtual TView* GetEnclosingEditView();
  virtual TView* GetTextView() { return this; }
  virtual long HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point& where,
                          unsigned long startTime, unsigned long endTime, const RefVar& info, bool doIt,
                          long* out, PUnitPublic* unit) {
    return 0;
  }
  virtual void HiliteText(long start, long end, bool on) {}
  virtual void SaveAddedUnitBounds(const Rect& bounds, const Point& where, unsigned long time) {}
  virtual Ref GetProperties(const RefVar& which) { return NILREF; }
  virtual void CleanupData() {}
  virtual Ref GetContext() { return NILREF; }

  // Moves the hilited data into another edit view at where; answers the new view (null for none).
  TView* DiceHilited(const RefVar& hilite, TView* target, Point& where, bool removeOnly);
};

// A container's hilite: the whole container, or the bounds of a hilite inside one child.
class TContainerHilite : public THilite {
 public:
  THilite* Clone() override;
  void CopyFrom(THilite* other) override;

  int32_t whole = 0;
  TView* view = nullptr;
};

class TContainerView : public TDataView {
 public:
  long ClassID() const override { return kContainerViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kContainerViewClass || TDataView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void ChildBoundsChanged(TView* child, Rect& oldBounds) override;
  Ref GetValue(const RefVar& tag, const RefVar& spec) override;
  void PointToCaret(Point& where, Rect* caret, Rect* other) override;
  void DrawHilitedData() override;
  long HandleHilite(PUnitPublic* unit, long mode, bool doIt) override;
  long HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) override;
  void DrawHilites(bool on) override;
  bool IsCompletelyHilited(const RefVar& hilite) override;
  void HiliteAll() override;
  void DeleteHilited(const RefVar& hilite) override;
  void RemoveHilite(const RefVar& hilite) override;
  void RemoveAllHilites() override;
  long GlobalHiliteBounds(Rect* bounds) override;
  long ClickOptions() override { return 1; }
  void HandleTap(Point& where) override;
  long HandleCaret(unsigned long kind, long value, Point& a, Point& b, Point& c, Point& d) override;
  long HandleLineGesture(long angle, Point& start, Point& end) override;
  long HandleInkWord(const RefVar& command, bool doIt) override;
  TView* AddHilited(const RefVar& hilite, TView* target) override;
  bool PointOverText(Point& where, Point* nearest) override;
  TView* GetHiliteView() override;
  long HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Point& where,
                  unsigned long startTime, unsigned long endTime, const RefVar& info, bool doIt, long* out,
                  PUnitPublic* unit) override;

  virtual void MakeHilite(long inChild, TView* child);
  virtual Ref CopyForm();

  long horizontalGap = 5;
  long verticalGap = 2;
};

// Grows r by 12 pixels on every side, kept inside limit when one is given.
void ToOutsideGrayBorder(Rect* r, const Rect* limit);

void RegisterDataViewClasses();
