// The static view classes: text drawn in the view's font (one line on a baseline, or wrapped in a text
// box) and pictures drawn inside the view's bounds, hilited by inverting their masks.
#pragma once

#include "base/FixedMath.h"
#include "views/core/Views.h"

constexpr long kTextViewClass = 98;
constexpr long kPlainTextViewClass = 97;
constexpr long kPictureViewClass = 76;
constexpr long kIconViewClass = 75;
// The justification word's one-line bit and the bits handed to drawing.
constexpr uint64_t kJustifyOneLineOnly = 0x800000;
constexpr uint64_t kJustifyDrawingMask = 0x3FFFFFFF;

class TTextView : public TView {
 public:
  long ClassID() const override { return kTextViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kTextViewClass || TView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  void RealDraw(Rect& area) override;

  long transferMode = 1;
};

class TPictureView : public TView {
 public:
  long ClassID() const override { return kPictureViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kPictureViewClass || TView::DerivedFrom(classID);
  }
  void Hilite(bool on) override;
  void DrawHilites(bool on) override;
  long ClickOptions() override { return 3; }
  void RealDraw(Rect& area) override;
  void DrawUsingRect(const Rect& r);
  // The data a drop of the view gives: its icon (a deep copy) with bounds whose top-left is (0, 0).
  Ref PictureDropData();
  long Justification();
  long TransferMode();
};

// The baseline of one line of text in a box for the vertical justification (0-3), in 16.16.
Fixed TextBaseline(const Rect& box, long vertical, long ascent, long descent, const RefVar& lineSpacing);

// Registers the makers of these classes for their `viewClass` numbers.
void RegisterStaticViewClasses();
