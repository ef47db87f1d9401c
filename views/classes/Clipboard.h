// Clipboards: dragged or copied data kept on the screen as a small label (the clipboard's icon) at an
// edge of the application area, next to an image of the data. The clipboard view holds the items'
// types and data and the image's pixels; the root view keeps the clipboards and their icons. This
// makes clipboards from drags and from scripts, places and re-pins their labels, and drags the data
// out again.
#pragma once

#include "graphics/PixelMaps.h"
#include "views/core/DragAndDrop.h"
#include "views/core/PenInput.h"
#include "views/core/ViewCommands.h"
#include "views/core/Views.h"

// A label keeps its first 16 characters, then as many as fit 50 pixels.
constexpr long kClipboardLabelChars = 16;
constexpr long kClipboardLabelWidth = 50;
// Two drags out of clipboards less than this many ticks apart: the second copies.
constexpr long kClipboardCopyTicks = 80;

// Whether a drop at a global point makes a clipboard: on or beyond an edge of the application area
// inset by 5 that is not the button bar's edge.
bool PointOnClipboard(const Point& p);
bool PointOnClipboard(const Point& p, const Rect& inner, const RefVar& buttonBarPosition);
// Moves a frame's `viewBounds` in place by delta; nothing without a frame or bounds.
void OffsetBoundsRef(const RefVar& frame, const Point& delta);
// For the type `text`, gives the data frame an empty `viewBounds` when it has none.
void CheckViewBounds(const RefVar& type, const RefVar& data);

class TClipboard : public TView {
 public:
  TClipboard() = default;
  ~TClipboard() override = default;

  long ClassID() const override { return kClipboardViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kClipboardViewClass || TView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  Ref GetDropData(const RefVar& type, const RefVar& dragRef) override;
  void DrawDragData(const Rect& r) override;
  void EndDrag(TDragInfo& info, TView* target, Point start, Point dropPoint, Point finalPoint,
               bool copy) override;

  // A `bits` binary for the rectangle at the screen's depth, the pixel map set up over nothing yet;
  // NIL when the memory can't be had.
  static Ref AllocateClipboardBits(const Rect& r, PixelMap* map);
  // Makes a clipboard from a drag and puts it on the screen; the clipboard's frame (NIL without the
  // clipboard template).
  static Ref NewClipboard(TDragInfo& info, TView* source, const Rect& bounds, const Point* iconPoint);
  static Ref CreateLabelForm(TDragInfo& info, const RefVar& text, const Point& iconPoint);
  // Cuts a label to 50 pixels in the font, ending it with an ellipsis when characters were dropped.
  static Ref TruncateLabel(const RefVar& label, const RefVar& font);
  static void CalcIconDimensions(const RefVar& label, short* width, short* height, const RefVar& font);
  // The icon rectangle of a size for a point, relative to the application area.
  static void CalcIconBounds(short width, short height, const Point& p, Rect* r);
  // The edges of the application area that a label rectangle (relative to it) touches.
  static long LabelPin(const Rect& r);
  void MoveIcon(const Point& p);
  void CalcDataBitsBounds(Rect* r);
  void GetClipboardDataInfo(TDragInfo* info);
  long DragFromClipboard(PStrokePublic* stroke);
  // Whether the `bits` binary holds the pixels the bounds need at the screen's depth.
  bool BitsFitBounds();

  // Fields, in order.
  RefStruct types;
  RefStruct data;
  Rect bounds{};
  RefStruct bits;
};

// The tick count of the last drag out of a clipboard.
extern int64_t gLastClipboardDragTicks;

// Re-pins a label form (its receiver) after the screen turned; true.
Ref FReOrientLabelForm(const RefVar& labelForm);

void RegisterClipboardViewClass();
// Registers the clipboard functions for scripts and points the drops' clipboard hooks here.
void RegisterClipboardNatives();
