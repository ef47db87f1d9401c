// Math views: an expression is a container of its parts; operator views draw a sign and line views a
// straight line such as a fraction bar.
#pragma once

#include "views/classes/DataViews.h"

// Class numbers under which the views are registered; ClassID and DerivedFrom answer with the same
// constants.
constexpr long kMathExpViewClass = 84;
constexpr long kMathOpViewClass = 85;
constexpr long kMathLineViewClass = 86;

// Values the mathoperator variable may hold. Another integer is accepted by the constructor but
// draws nothing.
constexpr long kMathPlus = 0;
constexpr long kMathMinus = 1;
constexpr long kMathTimes = 2;
constexpr long kMathDivide = 3;

class TMathExpView : public TContainerView {
 public:
  long ClassID() const override { return kMathExpViewClass; }
  // Checks its own number first and then asks the base, so a test for a base class also succeeds.
  bool DerivedFrom(long classID) const override {
    return classID == kMathExpViewClass || TContainerView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  long HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) override;
  // The expression draws nothing of its own; what shows comes from its children.
  void RealDraw(Rect&) override {}
  // Hands out what CopyForm builds, not the view's live context frame.
  Ref GetContext() override { return CopyForm(); }

  // Font values read once from viewFont in the constructor; nothing here refreshes them when that
  // variable changes later.
  RefStruct fontFamily;
  long fontFace = 0;
  long fontSize = 0;
};

class TMathOpView : public TDataView {
 public:
  long ClassID() const override { return kMathOpViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kMathOpViewClass || TDataView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  void RealDraw(Rect& area) override;

  // One of the kMath constants, set once in the constructor.
  long mathOperator = 0;
};

class TMathLineView : public TDataView {
 public:
  long ClassID() const override { return kMathLineViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kMathLineViewClass || TDataView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  void RealDraw(Rect& area) override;

  // Gives direction and length only; the start is the view's top left corner.
  Rect line{};
};

void RegisterMathViewClasses();
