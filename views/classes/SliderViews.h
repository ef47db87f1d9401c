// Three small view classes: the slider, the slanted bar of a meeting view that shows the meeting's
// duration and stretches it with the pen; the remote view, which shows a scaled picture of its hidden
// first child; and the gauge, an integer between a minimum and a maximum shown as a bar with a knob.
#pragma once

#include "graphics/Shapes.h"
#include "graphics/Transforms.h"
#include "views/classes/DataViews.h"

constexpr long kSliderViewClass = 96;
constexpr long kRemoteViewClass = 88;
constexpr long kRemoteViewOtherClass = 87;
constexpr long kGaugeViewClass = 92;

// The slanted outline of a slider bar in r; null when it cannot be made. The caller kills it.
Polygon** TRectToSliderPoly(const Rect& r);

class TSliderView : public TDataView {
 public:
  ~TSliderView() override;
  long ClassID() const override { return kSliderViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kSliderViewClass || TDataView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void DrawHilitedData() override;
  void RealDraw(Rect& area) override;

  // Stretches the meeting with the pen: 0 when the pen went down outside the slider, else 1.
  long HandleClick(PStrokePublic* stroke);

  Rect sliderRect{};
};

class TRemoteView : public TView {
 public:
  long ClassID() const override { return kRemoteViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kRemoteViewClass || TView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  void RealDraw(Rect& area) override;

  // The child is taken afresh at each draw (a script may close it); the transform is kept for the
  // child it was made for.
  TTransform transform{};
  int64_t transformChildId = -1;
  Rect childRect{};
};

class TGaugeView : public TView {
 public:
  long ClassID() const override { return kGaugeViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kGaugeViewClass || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  Ref SetValue(const RefVar& slot, const RefVar& value) override;
  void RealDraw(Rect& area) override;

  // Follows the pen along the gauge, setting its value; 1.
  long TrackSetValue(PUnitPublic* unit);
  // The value the gauge shows: `viewValue` limited to the range.
  long ShownValue();

  long maximum = 100;
  long minimum = 0;
};

void RegisterSliderViewClasses();
