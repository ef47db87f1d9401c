// The slider, remote and gauge views. The slider and gauge follow the pen inside the click command,
// polling the stroke and waiting a tick between samples; whatever they change on the port (clip,
// pattern, drawing batch, the slider's hidden flag) is put back before an exception passes on.
#include "views/classes/SliderViews.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "graphics/GfxScaler.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/ROMConstants.h"
#include "views/classes/MeetingView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewInternal.h"
#include "views/core/ViewPatterns.h"

namespace slider_views {

// Stores a value held safely in an array slot (the value is made before the array is read).
void PutSlot(const RefVar& array, long index, const RefVar& value) {
  SetArraySlotRef(array.Get(), index, value.Get());
}

constexpr long kSliderInset = 2;
// A pen distance of exactly 3 still counts as a tap, because HandleClick tests for more than this
// value; 4 starts a drag.
constexpr long kDragSlop = 3;
constexpr long kMinimumSliderLength = 12;
constexpr long kHiliteInsetH = 2;
constexpr long kHiliteInsetV = 4;
constexpr long kPatternCodeLightGray = 2;
constexpr long kPatternCodeBlack = 5;
constexpr long kGrayLevel = 0xAAAA;
constexpr long kBusyHide = 53;
constexpr long kBusyShow = 54;

// The arithmetic here is done in long while rectangle fields are narrower; a value outside -32768
// to 32767 would not survive this cast.
int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

// An integer value; anything else fails with the bad-type error.
long IntegerOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// The command parameter carries the unit's address as a number. Callers take a null result to mean
// that there is no pen input to follow and fall back to their base class.
PUnitPublic* CommandUnit(const RefVar& command) {
  return LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
}

// Puts the port's clip region back when a tracking or drawing step ends, also when it throws.
class TClipKeeper {
 public:
  // The port is remembered as well as its region, so the restore reaches the same port even if
  // another has become current. Without a port or a saved region the keeper does nothing.
  TClipKeeper() : fPort(GetCurrentPort()) {
    if (fPort != nullptr && fSaved != nullptr) GetClip(fSaved);
  }
  ~TClipKeeper() { Restore(); }
  TClipKeeper(const TClipKeeper&) = delete;
  TClipKeeper& operator=(const TClipKeeper&) = delete;
  // May be called early and again by the destructor: the saved copy is not used up, so the second
  // call just writes the same region again.
  void Restore() {
    if (fPort != nullptr && fSaved != nullptr) CopyRgn(fSaved, fPort->clipRgn);
  }

 private:
  GrafPort* fPort;
  TRegionVar fSaved;
};

// The same for the port's visible region.
class TVisKeeper {
 public:
  TVisKeeper() : fPort(GetCurrentPort()) {
    if (fPort != nullptr && fSaved != nullptr) CopyRgn(fPort->visRgn, fSaved);
  }
  ~TVisKeeper() { Restore(); }
  TVisKeeper(const TVisKeeper&) = delete;
  TVisKeeper& operator=(const TVisKeeper&) = delete;
  void Restore() {
    if (fPort != nullptr && fSaved != nullptr) CopyRgn(fSaved, fPort->visRgn);
  }

 private:
  GrafPort* fPort;
  TRegionVar fSaved;
};

// Owns the polygon handed to it and kills it on the way out, so an early return or an exception
// while painting does not leak it. It accepts null, which callers must test for through Get.
class TPolygonKeeper {
 public:
  explicit TPolygonKeeper(Polygon** poly) : fPoly(poly) {}
  ~TPolygonKeeper() {
    if (fPoly != nullptr) KillPoly(fPoly);
  }
  TPolygonKeeper(const TPolygonKeeper&) = delete;
  TPolygonKeeper& operator=(const TPolygonKeeper&) = delete;
  Polygon** Get() const { return fPoly; }

 private:
  Polygon** fPoly;
};

// Paints in black whatever the port's pattern was, then puts that pattern back. A rectangle
// without width is skipped before a polygon is opened.
void PaintSlider(const Rect& r) {
  if (r.right - r.left < 1) return;
  TPolygonKeeper poly(TRectToSliderPoly(r));
  if (poly.Get() == nullptr) return;
  PatternHandle saved = GetFgPattern();
  SetFgPattern(GetStdPattern(kBlackPattern));
  PaintPoly(poly.Get());
  SetFgPattern(saved);
}

}  // namespace slider_views

// ----- Slider -----

Polygon** TRectToSliderPoly(const Rect& r) {
  // The slanted ends are as tall as the slider is wide. For left 10, top 20, right 16, bottom 60,
  // w is 6: the outline starts at (10,26), climbs to (15,20), runs down the right side from
  // (16,23) to (16,53), and slants back through (15,55) to (11,59) and (10,59).
  const long w = r.right - r.left;
  // From here until ClosePoly the moves and lines are recorded instead of drawn. The caller owns
  // the result and has to kill it; null means that no polygon could be opened.
  Polygon** poly = OpenPoly();
  if (poly == nullptr) return nullptr;
  MoveTo(r.left, r.top + w);
  LineTo(r.left + 1, r.top + w - 1);
  LineTo(r.left + 1, r.top + w - 2);
  LineTo(r.right - 1, r.top);
  LineTo(r.right, r.top + 3);
  LineTo(r.right, r.bottom - 1 - w);
  LineTo(r.right - 1, r.bottom - w);
  LineTo(r.right - 1, r.bottom - w + 1);
  LineTo(r.left + 1, r.bottom - 1);
  LineTo(r.left, r.bottom - 1);
  LineTo(r.left, r.top + w);
  ClosePoly();
  return poly;
}

// The live check has to come before fDeleted is read, since a parent that is already gone must not
// be touched.
TSliderView::~TSliderView() {
  // The meeting's own hilite shows the slider's meeting as dragged or selected; it goes with the slider.
  if (parent != nullptr && IsLiveView(parent) && !parent->fDeleted) {
    RefVar meeting(parent->context.Get());
    if (IsFrame(meeting)) DeleteMeetingHilite(meeting);
  }
}

void TSliderView::RealDraw(Rect&) {
  // Recomputed from the view's bounds at each draw, so a length that a drag left in sliderRect
  // lasts only until the next redraw.
  sliderRect = viewBounds;
  InsetRect(&sliderRect, slider_views::kSliderInset, 0);
  if (Printing() && parent != nullptr) {
    // On paper the slider is left out when its parent is a plain view; under a parent of another
    // class it is still printed.
    Ref parentClass = parent->GetProto(RefVar(SymbolRef("viewClass")));
    if (ISINT(parentClass) && RINT(parentClass) == kViewClassView) return;
  }
  slider_views::PaintSlider(sliderRect);
}

// The slider has no hilited drawing of its own: the parent is redrawn over its full bounds, unless
// it is the root view.
void TSliderView::DrawHilitedData() {
  if (parent != nullptr && !IsRootView(parent)) parent->Draw(parent->viewBounds, false);
}

long TSliderView::RealDoCommand(const RefVar& command) {
  using namespace slider_views;
  switch (CommandID(command)) {
    case kCmdChangeBounds: {
      TView* meeting = parent;
      if (meeting == nullptr || IsRootView(meeting) || meeting->parent == nullptr) return 1;
      // Bounds in commands and slots are relative to the parent's contents, while viewBounds is in
      // screen coordinates. With an origin of v 100, a meeting whose top is at 120 is recorded
      // with top 20.
      Point origin = meeting->parent->ContentsOrigin();
      Rect current = meeting->viewBounds;
      OffsetRect(&current, -origin.h, -origin.v);
      Rect wanted;
      CommandIndexRect(command, 0, &wanted);
      // The undo is the same command sent to this slider with the old bounds. Carrying it out
      // comes through this case again and posts the opposite change, and it must be built before
      // SetValue moves the meeting.
      RefVar undo(MakeCommand(kCmdChangeBounds, this, kNoParameter));
      CommandSetIndexRect(undo, 0, current);
      if (gApplication != nullptr) gApplication->PostUndoCommand(undo);
      RefVar bounds(ToObject(wanted));
      meeting->SetValue(RefVar(SymbolRef("viewBounds")), bounds);
      return 1;
    }
    case kCmdScrub: {
      PUnitPublic* unit = CommandUnit(command);
      if (unit == nullptr) return TDataView::RealDoCommand(command);
      Rect scrub;
      unit->Bounds(&scrub);
      Rect meet;
      if (!SectRect(&scrub, &viewBounds, &meet) || parent == nullptr || IsRootView(parent))
        return TDataView::RealDoCommand(command);
      if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(false);
      // Scrubbing the slider removes the whole meeting, so the command goes to the meeting's owner
      // with the meeting's id. Both are fetched first, because the members of this view cannot be
      // relied on after the dispatch.
      TView* meeting = parent;
      TView* owner = meeting->parent;
      TViewOperation keepOwner(owner);
      RefVar remove(MakeCommand(kCmdRemoveData, owner, static_cast<long>(meeting->id)));
      // The meeting and this slider may be gone after the removal: only the owner is used from here.
      CommandSetResult(command, 1);
      if (gApplication != nullptr) gApplication->DispatchCommand(remove);
      if (!keepOwner.Gone()) {
        TAnimate animate;
        // The effect uses the local copy of the scrubbed area, and is skipped if the removal also
        // took the owner away.
        animate.SetupPoofEffect(owner, scrub);
        RefVar sound(ROMObjectAt(ROMMagicPointerIndex("poof")));
        animate.DoEffect(sound);
      }
      return 1;
    }
    case kCmdClick: {
      PUnitPublic* unit = CommandUnit(command);
      PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
      // Zero means the click was not the slider's and the base class gets it. A tap or a finished
      // drag answers non-zero, and so does a drag cut short because a view closed.
      long answer = stroke != nullptr ? HandleClick(stroke) : 0;
      CommandSetResult(command, answer);
      if (answer != 0) return 1;
      return TDataView::RealDoCommand(command);
    }
    default:
      return TDataView::RealDoCommand(command);
  }
}

// Follows one stroke to its end. A tap flashes the slider and changes nothing; a drag moves the
// bottom edge on the screen alone, and the meeting's data is left to the SetMeetingBounds script,
// run once after the pen lifts.
long TSliderView::HandleClick(PStrokePublic* stroke) {
  using namespace slider_views;
  // 1.
  sliderRect = viewBounds;
  InsetRect(&sliderRect, kSliderInset, 0);
  stroke->InkOff(false);
  Point start = stroke->FirstPoint();
  // Tested against the full bounds, so the two-pixel margins beside the drawn slider also take the
  // pen.
  if (!PtInRect(start, &viewBounds)) return 0;
  TView* meeting = parent;
  if (meeting == nullptr || IsRootView(meeting)) return 0;
  TViewOperation operation(this);
  // 2. Clipped to the day grid that holds the meeting.
  TClipKeeper clip;
  TView* grid = meeting->parent != nullptr ? meeting->parent->parent : nullptr;
  if (grid != nullptr) ClipRect(&grid->viewBounds);
  Rect hiliteRect = sliderRect;
  InsetRect(&hiliteRect, kHiliteInsetH, kHiliteInsetV);
  TPolygonKeeper hilite(TRectToSliderPoly(hiliteRect));
  if (hilite.Get() == nullptr) return 1;
  // Inverting the same polygon a second time after the loop brings back the original pixels, so
  // both calls need the same shape and the same clip.
  InvertPoly(hilite.Get());
  // 3. Until the pen moves more than a few pixels, it is a tap.
  bool moved = false;
  Point p = start;
  while (!stroke->Done()) {
    p = stroke->FinalPoint();
    if (CheapDistance(p, start) > kDragSlop) {
      moved = true;
      break;
    }
    Wait(1);
  }
  InvertPoly(hilite.Get());
  if (!moved) return 1;
  // 4b-d. The screen under the slider is drawn without it and the column from the slider down to the
  // screen's bottom kept, to erase a shortened bar. Whatever fails meanwhile, the slider is shown again
  // and the drawing batch closed before the failure goes on.
  TSaveScreenBits saved;
  // As wide as the view, not just the painted slider, and reaching to the bottom of the screen
  // because the bar can be pulled far below its present end.
  Rect column = viewBounds;
  column.top = sliderRect.top;
  if (gRootView != nullptr) column.bottom = gRootView->viewBounds.bottom;
  {
    struct THiddenSlider {
      TSliderView* slider;
      TViewOperation& operation;
      ~THiddenSlider() {
        if (!operation.Gone()) slider->ClearFlags(vClosing);
        StopDrawing(nullptr, nullptr);
      }
    } hidden{this, operation};
    StartDrawing(nullptr, nullptr);
    SetFlags(vClosing);
    // Marking the view dirty and updating at once repaints what lies beneath while the slider is
    // hidden. Saving the bits before this would keep a picture of the slider, and erasing would
    // then bring it back.
    Dirty(nullptr);
    if (gRootView != nullptr) gRootView->Update();
    // The update can run code that closes this view, so nothing of it may be used until this has
    // been checked.
    if (operation.Gone()) return 1;
    if (!saved.AllocateBuffers(&column)) OutOfMemory();
    saved.SaveScreenBits();
    ClearFlags(vClosing);
    PaintSlider(sliderRect);
  }
  // 4e. The pen's first position past the slop counts as the first sample.
  const long lowest = sliderRect.top + kMinimumSliderLength;
  // Starting from the present bottom means that a first sample at that same height draws nothing.
  long last = sliderRect.bottom;
  for (;;) {
    // Keeps the bar at least 12 pixels long: with its top at 20, a pen at 25 gives a bottom of 32.
    // Downward the sample is not limited here.
    long v = std::max<long>(p.v, lowest);
    if (v == last) {
      Wait(1);
    } else {
      // Growing just paints a longer shape over the old one, but shrinking must first uncover the
      // background. Going from 80 to 60 restores the column from row 60 down, and the slider is
      // then painted with its new slanted end.
      if (v < last) {
        Rect erased = column;
        erased.top = Short(v);
        saved.RestoreScreenBits(&erased, nullptr);
      }
      sliderRect.bottom = Short(v);
      PaintSlider(sliderRect);
      last = v;
    }
    // Tested after the sample has been handled, so at least one position is applied even if the
    // stroke ended as soon as it passed the slop.
    if (stroke->Done()) break;
    p = stroke->FinalPoint();
  }
  // 4f. The meeting may have closed while the pen moved.
  if (operation.Gone() || !IsLiveView(meeting) || meeting->fDeleted || parent != meeting) return 1;
  RefVar meetingFrame(meeting->DataFrame());
  Ref startDate = GetMeetingSlot(meetingFrame, RefVar(SymbolRef("mtgStartDate")));
  // A start date of integer 0 leaves the meeting as it was; nil or a non-integer value does not
  // stop the change.
  if (!(ISINT(startDate) && RINT(startDate) == 0) && meeting->parent != nullptr) {
    Point origin = meeting->parent->ContentsOrigin();
    Rect unchanged = meeting->viewBounds;
    OffsetRect(&unchanged, -origin.h, -origin.v);
    Rect changed = unchanged;
    // Only the bottom differs between the two rectangles. With the bar ending at screen row 180
    // and an origin of v 100, the new bottom is 80. The script gets the changed bounds first and
    // the unchanged ones second.
    changed.bottom = Short(last - origin.v);
    RefVar args(MakeArray(2));
    slider_views::PutSlot(args, 0, RefVar(ToObject(changed)));
    slider_views::PutSlot(args, 1, RefVar(ToObject(unchanged)));
    TViewOperation keepMeeting(meeting);
    meeting->RunScript(RefVar(SymbolRef("SetMeetingBounds")), args, false);
  }
  return 1;
}

// ----- Remote view -----

void TRemoteView::Constructor(const RefVar& contextFrame, TView* parentView) {
  TView::Constructor(contextFrame, parentView);
  // The base constructor must run first, as it provides the children. The first child is then
  // hidden so that ordinary drawing passes it by; RealDraw shows it just while it draws the scaled
  // picture.
  if (children->Count() == 0) return;
  auto* child = static_cast<TView*>(children->At(0));
  if (child != nullptr) child->ClearFlags(vVisible);
}

void TRemoteView::RealDraw(Rect&) {
  // 1. The first child as it is now; none, nothing.
  if (children->Count() == 0) return;
  auto* child = static_cast<TView*>(children->At(0));
  if (child == nullptr) return;
  GrafPort* port = GetCurrentPort();
  if (port == nullptr) return;
  slider_views::TClipKeeper clip;
  slider_views::TVisKeeper vis;
  // Tells the failure path whether StartScaling was completed, so that StopScaling is not called
  // for scaling that never began.
  bool scaling = false;
  TExceptionHandler handler;
  if (handler.Run([&] {
        // 3.
        if ((transform.fFlags & kTransformInEffect) == 0 || transformChildId != child->id) {
          // The transform is kept between draws and set up again when it is not in effect or when
          // another view has become the first child.
          transform.Setup(&child->viewBounds, &viewBounds, true);
          transformChildId = child->id;
        }
        // 4.
        TGfxScaler::StartScaling(&transform, true, kScalerSmallerText);
        scaling = true;
        child->SetFlags(vVisible);
        // The child draws in its own coordinates: the regions that limit drawing are mapped there, and
        // the scaler maps them back onto the screen.
        if (!IsWideOpenRgn(port->clipRgn)) MapRgn(port->clipRgn, &viewBounds, &child->viewBounds);
        // A wide-open region stands for no limit at all; mapping it would turn it into a real,
        // scaled boundary.
        if (!IsWideOpenRgn(port->visRgn)) MapRgn(port->visRgn, &viewBounds, &child->viewBounds);
        // 5. A print job that fills the page draws the print form's extent.
        childRect = child->viewBounds;
        RefVar printView(GetVar(RefVar(SymbolRef("printView"))));
        // If the view, the format, the form or the full-page setting is missing, childRect stays
        // at the child's own bounds.
        if (IsFrame(printView)) {
          RefVar format(GetVariable(printView, RefVar(SymbolRef("theFormat")), nullptr, false));
          RefVar form(GetVariable(printView, RefVar(SymbolRef("printForm")), nullptr, false));
          if (IsFrame(format) && NOTNIL(form.Get()) &&
              NOTNIL(GetProtoVariable(format, RefVar(SymbolRef("useFullPage")), nullptr))) {
            if (TView* formView = GetView(form)) childRect = formView->viewBounds;
          }
        }
        // 6.
        child->Draw(childRect, false);
      })) {
    // Both paths put the regions back while scaling is still on; left to the keepers' destructors,
    // this would happen after StopScaling. The child is checked again because drawing it may have
    // closed it.
    clip.Restore();
    vis.Restore();
    if (IsLiveView(child) && !child->fDeleted) child->ClearFlags(vVisible);
    if (scaling) TGfxScaler::StopScaling();
    handler.PassOn();
  }
  // 7.
  clip.Restore();
  vis.Restore();
  if (IsLiveView(child) && !child->fDeleted) child->ClearFlags(vVisible);
  TGfxScaler::StopScaling();
}

// ----- Gauge -----

void TGaugeView::Constructor(const RefVar& contextFrame, TView* parentView) {
  TView::Constructor(contextFrame, parentView);
  Ref maxValue = GetValue(RefVar(SymbolRef("maxValue")), RefVar());
  // A missing slot gives the default range of 0 to 100, while a value that is present but not an
  // integer fails.
  maximum = ISNIL(maxValue) ? 100 : slider_views::IntegerOf(maxValue);
  Ref minValue = GetValue(RefVar(SymbolRef("minValue")), RefVar());
  minimum = ISNIL(minValue) ? 0 : slider_views::IntegerOf(minValue);
}

// Keeps the cached limits in step with their slots. The conversion comes before the base call, so
// a limit of the wrong type fails without being stored.
Ref TGaugeView::SetValue(const RefVar& slot, const RefVar& value) {
  if (EQRef(slot.Get(), SymbolRef("maxValue")))
    maximum = slider_views::IntegerOf(value.Get());
  else if (EQRef(slot.Get(), SymbolRef("minValue")))
    minimum = slider_views::IntegerOf(value.Get());
  return TView::SetValue(slot, value);
}

// Limits the value for drawing and leaves the slot alone: with a range of 0 to 100, a stored 130
// is shown as 100. If the limits are reversed, the minimum wins because it is applied last.
long TGaugeView::ShownValue() {
  long v = slider_views::IntegerOf(GetValue(RefVar(SymbolRef("viewValue")), RefVar()));
  if (v > maximum) v = maximum;
  if (v < minimum) v = minimum;
  return v;
}

void TGaugeView::RealDraw(Rect&) {
  using namespace slider_views;
  const long v = ShownValue();
  // 1. The bar's height is odd, so the knob has a middle row.
  Rect bar = viewBounds;
  // A bar from 10 to 20 is 10 rows high and loses one, ending at 19 with 9 rows.
  if ((bar.bottom - bar.top) % 2 == 0) bar.bottom = Short(bar.bottom - 1);
  const long t = bar.top;
  const long b = bar.bottom;
  // 2-3.
  const bool readOnly = (viewFlags & vReadOnly) != 0;
  // The knob is as wide as the bar is high, and the value moves over what remains. With left 10,
  // right 119, height 9 and a range of 0 to 100, k is 9 and span 100, so a value of 25 puts x at
  // 10 + 4 + 25 = 39. A read-only gauge has no knob and uses the full width.
  const long k = readOnly ? 0 : b - t;
  const long span = bar.right - (bar.left + k);
  const long range = maximum - minimum;
  // The product is formed in 64 bits so that a large range cannot overflow it, and an empty range
  // is caught before the division.
  const long scaled = range == 0 ? 0 : static_cast<long>(static_cast<int64_t>(span) * (v - minimum) / range);
  const long x = bar.left + k / 2 + scaled;
  // 4.
  PenNormal();
  Rect filled = bar;
  filled.right = Short(x);
  InsetRect(&filled, 0, 2);
  PaintRect(&filled);
  // 5.
  if (NOTNIL(GetProto(RefVar(SymbolRef("gaugeDrawLimits"))))) {
    Rect rest{Short(t + 1), Short(x), Short(b - 1), viewBounds.right};
    GrafPort* port = GetCurrentPort();
    if (port != nullptr && PixelMapDepth(&port->portBits) <= 1) {
      SetPattern(kPatternCodeLightGray);
      PaintRect(&rest);
    } else {
      PatternHandle gray = GetStdGrayPattern(kGrayLevel, kGrayLevel, kGrayLevel);
      PatternHandle saved = GetFgPattern();
      if (gray != nullptr) SetFgPattern(gray);
      PaintRect(&rest);
      // The old pattern must be back in the port before the gray one is disposed of, or the port
      // would be left with a dead pattern.
      SetFgPattern(saved);
      if (gray != nullptr) DisposePattern(gray);
    }
  }
  // 6. The knob: a diamond with a one-pixel outline.
  if (!readOnly) {
    const long middle = (t + b) / 2;
    RgnHandle diamond = NewRgn();
    if (diamond != nullptr) {
      // The lines are collected into a region, not drawn. With x 39, k 9 and rows 0 to 9, the
      // corners are (39,0), (44,4), (39,9) and (34,4).
      OpenRgn();
      MoveTo(x, t);
      LineTo(x - k / 2 + k, middle);
      LineTo(x, b);
      LineTo(x - k / 2 - 1, middle);
      LineTo(x, t);
      CloseRgn(diamond);
      FillRgn(diamond, GetStdPattern(kBlackPattern));
      // Shrinking the black diamond by one pixel and erasing the inside leaves the outline, and
      // also clears the part of the bar under the knob.
      InsetRgn(diamond, 1, 1);
      EraseRgn(diamond);
      DisposeRgn(diamond);
    }
  }
  // 7.
  SetPattern(kPatternCodeBlack);
}

long TGaugeView::RealDoCommand(const RefVar& command) {
  if (CommandID(command) == kCmdClick && (viewFlags & vReadOnly) == 0) {
    PUnitPublic* unit = slider_views::CommandUnit(command);
    if (unit != nullptr && unit->Stroke() != nullptr) {
      TrackSetValue(unit);
      CommandSetResult(command, 1);
      return 1;
    }
  }
  return TView::RealDoCommand(command);
}

long TGaugeView::TrackSetValue(PUnitPublic* unit) {
  using namespace slider_views;
  PStrokePublic* stroke = unit->Stroke();
  BusyBoxSend(kBusyHide);
  // Shows the busy box again on whichever way the tracking ends, including an exception from a
  // script or a sound.
  struct BusyShow {
    ~BusyShow() { BusyBoxSend(kBusyShow); }
  } busyShow;
  stroke->InkOff(false);
  TViewOperation operation(this);
  const long startValue = IntegerOf(GetValue(RefVar(SymbolRef("viewValue")), RefVar()));
  RefVar sound(GetProto(RefVar(SymbolRef("_sound"))));
  long value = startValue;
  while (!stroke->Done() && !operation.Gone()) {
    const long h = stroke->FinalPoint().h;
    const int64_t width = viewBounds.right - viewBounds.left;
    const int64_t range = maximum - minimum;
    // Half a step is added so that the pen picks the nearest value. With a width of 100 and a
    // range of 10, half is 5, and a pen 27 pixels in gives 10 * 32 / 100 = 3 instead of 2. When
    // the range exceeds the width, half is 0.
    const int64_t half = range == 0 ? 0 : (width / range) / 2;
    int64_t next = minimum + (width == 0 ? 0 : range * (h - viewBounds.left + half) / width);
    // A pen beyond either end gives the limit there. The inner max keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    next = std::clamp<int64_t>(next, minimum, std::max(minimum, maximum));
    if (next == value) {
      Wait(1);
      continue;
    }
    value = static_cast<long>(next);
    if (NOTNIL(sound.Get())) FPlaySound(sound);
    // Each new value is stored and shown while the pen is still down. This can run code that
    // closes the gauge, which is why the loop tests for it on the next round.
    SetValue(RefVar(SymbolRef("viewValue")), RefVar(MAKEINT(value)));
    if (gRootView != nullptr) gRootView->Update();
  }
  // Runs once after the stroke with the old and the new value. A pen that wandered and came back
  // to the starting value does not run it.
  if (value != startValue && !operation.Gone()) {
    RefVar args(MakeArray(2));
    slider_views::PutSlot(args, 0, RefVar(MAKEINT(startValue)));
    slider_views::PutSlot(args, 1, RefVar(MAKEINT(value)));
    RunScript(RefVar(SymbolRef("viewFinalChangeScript")), args, false);
  }
  return 1;
}

void RegisterSliderViewClasses() {
  RegisterViewClass(kSliderViewClass, [] { return static_cast<TView*>(new TSliderView); });
  RegisterViewClass(kRemoteViewClass, [] { return static_cast<TView*>(new TRemoteView); });
  // Two class numbers share one implementation, so both produce the same remote view.
  RegisterViewClass(kRemoteViewOtherClass, [] { return static_cast<TView*>(new TRemoteView); });
  RegisterViewClass(kGaugeViewClass, [] { return static_cast<TView*>(new TGaugeView); });
}
