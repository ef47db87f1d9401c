// View effects: the set-ups of the plain, slide, trash, poof and drag effects, and the playing of the
// multi-step effect (slides and wipes in rows and columns), the poof's clouds and the crumple that flies
// into the trash can. Frames are paced by ticks; the screen is locked for drawing between frames and
// released while the effect sleeps.
#include "views/core/ViewEffects.h"

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "views/classes/Bits.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace {

// Used by MultiStep when the matching four-bit field of the effect word is zero.
constexpr long kDefaultSteps = 3;
constexpr long kDefaultStepTicks = 3;
constexpr long kEffectBusyHide = 53;
constexpr long kEffectBusyShow = 54;
constexpr long kTrashFlightHeight = 72;
constexpr long kPoofHalfLeft = 44;
constexpr long kPoofHalfRight = 45;
constexpr long kPoofHalfHeight = 27;
// CrumpleSprite divides its shifts and insets by literal factors of 6, so changing this count
// alone would leave the sprite at another final size.
constexpr long kCrumpleFrames = 6;
// The switch in CrumpleSprite has cases for strips 0 to 7 only, and the last one is its default,
// so this count and that switch have to change together.
constexpr long kCrumpleStrips = 8;
constexpr long kCrumpleImages = 6;
// Last index of the falling part of the path in Crumple. It also sizes the path array, which holds
// 5 rising points and at most 56 falling ones.
constexpr long kCrumplePathMax = 55;
constexpr unsigned long kCrumpleFrameTicks = 8;
constexpr unsigned long kPathFrameTicks = 4;
constexpr unsigned long kPlunkTicks = 30;
constexpr long kTrashClipMargin = 25;
constexpr long kPictureCentred = 15;
constexpr long kPicturePatternMode = 8;
constexpr long kEffectCopyMode = 0;
constexpr long kEffectOrMode = 1;
constexpr long kEffectMaskedMode = -3;
// Runs parallel to kCloudNames: Poof uses one index for both the cloud and the ticks it stays on
// the screen.
const unsigned long kCloudTicks[3] = {2, 2, 1};
const char* const kCloudNames[3] = {"cloud1", "cloud2", "cloud3"};

Ref EffectROMObject(const char* name) {
  return ROMObjectAt(ROMMagicPointerIndex(name));
}

// Inverted rectangles count as empty too, so a rectangle cut down past its opposite edge is
// skipped rather than drawn.
bool EmptyEffectRect(const Rect& r) {
  return r.top >= r.bottom || r.left >= r.right;
}

Rect EmptyEffectArea() {
  return Rect{0, 0, 0, 0};
}

long EffectScreenWidth() {
  return gRootView != nullptr ? gRootView->ScreenWidth() : 0;
}

long EffectScreenHeight() {
  return gRootView != nullptr ? gRootView->ScreenHeight() : 0;
}

void ResetClipToPlane() {
  Rect plane{kWideOpenTop, kWideOpenLeft, kWideOpenBottom, kWideOpenRight};
  ClipRect(&plane);
}

// Sets the clip to a region for the life of the object; the whole plane again afterwards.
class TEffectClip {
 public:
  explicit TEffectClip(RgnHandle rgn) { SetClip(rgn); }
  ~TEffectClip() { ResetClipToPlane(); }
  TEffectClip(const TEffectClip&) = delete;
  TEffectClip& operator=(const TEffectClip&) = delete;
};

// A region owned by a scope.
class TEffectRegion {
 public:
  // A failed allocation throws here, before the object exists, so the destructor has a region to
  // dispose of whenever it runs. Copying is deleted because two owners would dispose of the same
  // handle.
  TEffectRegion() : fRgn(NewRegionOrThrow()) {}
  ~TEffectRegion() { DisposeRgn(fRgn); }
  TEffectRegion(const TEffectRegion&) = delete;
  TEffectRegion& operator=(const TEffectRegion&) = delete;
  operator RgnHandle() const { return fRgn; }

 private:
  RgnHandle fRgn;
};

Rect RegionBox(RgnHandle rgn) {
  return (*rgn)->rgnBBox;
}

// Reads four bits of the word, with zero meaning "not given". For example, a field of 5 gives 5
// and a field of 0 gives the fallback.
long FieldOr(unsigned long word, unsigned long shift, long fallback) {
  long field = static_cast<long>((word >> shift) & 0xF);
  return field == 0 ? fallback : field;
}

// Rounds a 16.16 fixed-point number to the nearest integer, halves going up: 3.5 becomes 4 and
// 2.33 becomes 2.
long RoundFixed(long fixed) {
  return (fixed + 0x8000) >> 16;
}

// The application area's bottom-right corner from `displayParams`.
Point AppAreaBottomRight() {
  Rect area;
  GetAppAreaBounds(&area);
  return Point{area.bottom, area.right};
}

// Looks for `bounds` through the prototype chain. The result is false for a missing object or for
// bounds that are not a frame, and callers must then not use the rectangle.
bool ROMBounds(const RefVar& frame, Rect* r) {
  if (!IsFrame(frame.Get())) return false;
  RefVar tag(Intern("bounds"));
  RefVar bounds(GetProtoVariable(frame, tag, nullptr));
  return IsFrame(bounds.Get()) && FromObject(bounds, *r);
}

}  // namespace

// The `nofx` preference is a set of bits to switch off: a value of 5 clears bits 0 and 2 of the
// mask. Without a variable frame or an integer preference the mask keeps all its bits.
TAnimate::TAnimate() {
  Ref nofx = NILREF;
  if (IsFrame(gVarFrame)) nofx = GetPreference(RefVar(Intern("nofx")));
  fEnableMask = ISINT(nofx) ? ~static_cast<unsigned long>(RINT(nofx)) : ~0UL;
}

TAnimate::~TAnimate() {
  delete fImage;
  delete fSaveBits;
  DisposeRgn(fMask);
}

// The set-ups call this before they test whether the kind is enabled, because DoEffect needs the
// view, context and kind even for a disabled effect: it repaints the view and plays the sound from
// them.
void TAnimate::PreSetup(TView* view, EffectKind kind) {
  fView = view;
  fContext = view != nullptr ? view->context.Get() : NILREF;
  fKind = kind;
}

// Records the view and its context but leaves the kind alone and prepares no image, so a DoEffect
// that follows on a fresh object has no frames to play.
void TAnimate::Disabled(TView* view) {
  fView = view;
  fContext = view != nullptr ? view->context.Get() : NILREF;
}

// An effect word of zero means "take the view's own viewEffect". If that is zero as well, no image
// is made and DoEffect plays the sound alone. The view must not be null when the kind is enabled.
void TAnimate::SetupPlainEffect(TView* view, bool show, long effect) {
  PreSetup(view, kEffectPlain);
  if (!Enabled(kEffectPlain)) return;
  view->OuterBounds(&fR);
  GrafPort* port = GetCurrentPort();
  if (port != nullptr) {
    const Rect& portRect = port->portRect;
    // A view larger than the port in either direction is cut to the port, which limits the size of
    // the image allocated in PostSetup.
    if (fR.bottom - fR.top > portRect.bottom - portRect.top ||
        fR.right - fR.left > portRect.right - portRect.left) {
      Rect cut;
      SectRect(&fR, &portRect, &cut);
      fR = cut;
    }
  }
  fMinHeight = 0;
  fMinWidth = 0;
  fHeightCap = kEffectHeightCap;
  long word = effect;
  if (word == 0) {
    RefVar frame(fContext.Get());
    Ref value = GetProtoVariable(frame, RefVar(Intern("viewEffect")), nullptr);
    word = ISINT(value) ? static_cast<long>(RINT(value)) : 0;
  }
  fEffectWord = static_cast<unsigned long>(word);
  if (word == 0) return;
  fShow = show;
  PostSetup(fR, show ? fR : EmptyEffectArea(), fR);
}

// A distance of zero or less moves up, a positive one down. The mode picks the case: positive
// uncovers more of the view, zero moves the content inside r, and negative takes part of the view
// away. The fields set after PostSetup replace the redraw area it worked out, so that order
// matters.
void TAnimate::SetupSlideEffect(TView* view, const Rect& r, long distance, long mode) {
  PreSetup(view, kEffectSlide);
  if (!Enabled(kEffectSlide)) return;
  fR = r;
  fMinHeight = r.bottom - r.top;
  fMinWidth = 0;
  fHeightCap = 0x7FFE;
  fShow = mode >= 0;
  long d = distance < 0 ? -distance : distance;
  auto extend = [&](Rect rect, bool up) {
    if (up)
      rect.top = static_cast<int16_t>(rect.top - d);
    else
      rect.bottom = static_cast<int16_t>(rect.bottom + d);
    return rect;
  };
  bool up = distance <= 0;
  if (mode > 0) {
    fR = extend(r, up);
    fEffectWord = up ? 0x20800 : 0x20000;
    // The image is made with r extended on the far side, then given the bounds of fR. With r from
    // 100 to 200 and a distance of -20, c is 100 to 220 and fR is 80 to 200, so the copied pixels
    // end up 20 higher.
    PostSetup(r, fR, extend(r, !up));
    fRedrawRect = fR;
    fRedrawOffset = Point{fR.top, fR.left};
  } else if (mode == 0) {
    // The cap equals the height of r, so the part drawn stays as tall as r while the content
    // moves.
    fHeightCap = r.bottom - r.top;
    fR = extend(r, up);
    fEffectWord = up ? 0x20800 : 0x20000;
    // With r from 100 to 200 and a distance of -20, c is 100 to 220. The strip is 200 to 220, and
    // moved by the distance it is 180 to 200: the part of r that the moved content leaves open and
    // the view must fill.
    Rect c = extend(r, !up);
    PostSetup(r, r, c);
    // The strip that c adds to r, moved by the distance.
    Rect strip = c;
    if (up)
      strip.top = r.bottom;
    else
      strip.bottom = r.top;
    OffsetRect(&strip, 0, distance);
    fRedrawRect = strip;
    fRedrawOffset = Point{fR.top, fR.left};
  } else {
    fR = r;
    fMinHeight = (r.bottom - r.top) - distance;
    Rect b = r;
    if (up)
      b.bottom = static_cast<int16_t>(b.bottom - d);
    else
      b.top = static_cast<int16_t>(b.top + d);
    fEffectWord = up ? 0x20000 : 0x20800;
    PostSetup(r, b, r);
    fRedrawRect = b;
    fRedrawOffset = Point{static_cast<int16_t>(r.top + d), r.left};
  }
}

// Prepares the image like a plain hide, then enlarges the saved area so that it covers the flight
// to the trash can as well as the view.
void TAnimate::SetupTrashEffect(TView* view) {
  PreSetup(view, kEffectTrash);
  if (!Enabled(kEffectTrash)) return;
  view->OuterBounds(&fR);
  long height = EffectScreenHeight();
  if (fR.bottom > height) fR.bottom = static_cast<int16_t>(height);
  PostSetup(fR, EmptyEffectArea(), fR);
  if (EmptyEffectRect(fSaveRect)) return;
  // The top is worked out from the old bottom, before that is moved to the screen's edge. A view
  // from 60 to 100 is only 40 high, so its saved area starts at 28; the result is held at 0 or
  // above.
  if (fSaveRect.bottom - fSaveRect.top < kTrashFlightHeight) {
    long top = fSaveRect.bottom - kTrashFlightHeight;
    fSaveRect.top = static_cast<int16_t>(top < 0 ? 0 : top);
  }
  fSaveRect.bottom = static_cast<int16_t>(height);
  fSaveRect.right = static_cast<int16_t>(EffectScreenWidth());
}

void TAnimate::SetupPoofEffect(TView* view, const Rect& r) {
  PreSetup(view, kEffectPoof);
  if (!Enabled(kEffectPoof)) return;
  fR = r;
  // A rectangle too small in either direction is replaced by one 54 high and 89 wide around the
  // same centre. A centre at 100, 100 gives 73 to 127 down and 56 to 145 across.
  if (r.right - r.left < kPoofWidth || r.bottom - r.top < kPoofHeight) {
    long h = (r.left + r.right) / 2;
    long v = (r.top + r.bottom) / 2;
    fR = Rect{static_cast<int16_t>(v - kPoofHalfHeight), static_cast<int16_t>(h - kPoofHalfLeft),
              static_cast<int16_t>(v + kPoofHalfHeight), static_cast<int16_t>(h + kPoofHalfRight)};
  }
  PostSetup(fR, EmptyEffectArea(), fR);
}

void TAnimate::SetupDragEffect(TView* view) {
  // A full mask overrides the `nofx` preference, so the drag image is prepared even when plain
  // effects are switched off. The effect word passed is not zero, so the view's viewEffect is not
  // read.
  fEnableMask = ~0UL;
  SetupPlainEffect(view, false, 0x20800);
}

// Last stage of each set-up; fView and fR must be set before it. Here a is the area taken from the
// screen, c the bounds the image is built with, and b the area kept in fFrom, which tells DoEffect
// whether the view stays visible. Only a run that reaches fImageReady leaves something to play.
void TAnimate::PostSetup(const Rect& a, const Rect& b, const Rect& c) {
  // 1. What is saved and restored.
  fFrom = b;
  if (EmptyEffectRect(a))
    fSaveRect = EmptyEffectArea();
  else if (EmptyEffectRect(b))
    fSaveRect = a;
  else
    TView::TrimRect(a, b, &fSaveRect);
  // Returning without an image is how an empty area is reported: DoEffect then plays the sound
  // alone.
  if (EmptyEffectRect(a)) return;
  // 2. The image.
  fImage = new TBits;
  if (!fImage->Constructor(c)) {
    // The pointer is cleared before the throw so that the destructor does not delete the image a
    // second time.
    delete fImage;
    fImage = nullptr;
    ThrowMsg("out of memory");
  }
  // 3. The mask: what lies in front of the view and its ancestors, and everything off the screen.
  fMask = NewRegionOrThrow();
  {
    TEffectRegion front;
    // The walk goes up the parents because a view in front of an ancestor covers this view too. It
    // stops below the root view.
    for (TView* v = fView; v != nullptr && !IsRootView(v); v = v->parent) {
      v->GetFrontMask(front);
      UnionRgn(fMask, front, fMask);
    }
    TEffectRegion outside;
    Rect plane{kWideOpenTop, kWideOpenLeft, kWideOpenBottom, kWideOpenRight};
    RectRgn(outside, &plane);
    TEffectRegion screen;
    Rect screenRect{0, 0, static_cast<int16_t>(EffectScreenHeight()),
                    static_cast<int16_t>(EffectScreenWidth())};
    RectRgn(screen, &screenRect);
    DiffRgn(outside, screen, outside);
    UnionRgn(fMask, outside, fMask);
  }
  // 4. Showing: the view is drawn into the image when the effect plays.
  if (!EmptyEffectRect(b) && a.top == c.top && a.left == c.left && a.bottom == c.bottom &&
      a.right == c.right) {
    // Reached by a plain show and by a negative-mode slide whose b is not empty. Nothing is copied
    // from the screen; MultiStep draws the view into the image just before the first frame.
    fRedrawRect = b;
    fRedrawOffset = Point{b.top, b.left};
    fImage->SetBounds(fR);
    fImageReady = true;
    return;
  }
  // 5. Otherwise the image is what the screen shows now, with the view drawn where others cover it.
  TEffectRegion masked;
  TEffectRegion area;
  RectRgn(area, &a);
  // Where the view is covered or off the screen, the copied pixels are not its own, so these parts
  // are drawn by the view itself further down.
  SectRgn(area, fMask, masked);
  Rect screenRect{0, 0, static_cast<int16_t>(EffectScreenHeight()),
                  static_cast<int16_t>(EffectScreenWidth())};
  Rect onScreen;
  if (SectRect(&a, &screenRect, &onScreen)) {
    if (gRootView != nullptr && gRootView->caretShown != 0) {
      Rect caret;
      gRootView->GetCaretRect(&caret);
      Rect meet;
      if (SectRect(&caret, &c, &meet)) {
        // The caret is taken off the screen before the copy, otherwise it would be frozen into the
        // image and move with it. Marking it dirty gets it drawn again later.
        gRootView->RestoreBitsUnderCaret();
        gRootView->DirtyCaret();
      }
    }
    fImage->CopyFromScreen(onScreen, onScreen, kEffectCopyMode, nullptr);
  }
  // The drawing has to come after the screen copy, which would otherwise overwrite it. It covers
  // the bounding box of the masked parts, so it may repaint some pixels that were copied
  // correctly.
  if (!EmptyRgn(masked) && fView != nullptr) DrawViewIntoImage(RegionBox(masked));
  if (EmptyEffectRect(a))
    fRedrawRect = c;
  else if (!EmptyEffectRect(c))
    TView::TrimRect(c, a, &fRedrawRect);
  else
    fRedrawRect = EmptyEffectArea();
  fRedrawOffset = Point{fRedrawRect.top, fRedrawRect.left};
  // From here on the image is addressed in the coordinates of fR. The set-ups pass a c of the same
  // size as fR, so only the origin can differ.
  fImage->SetBounds(fR);
  fImageReady = true;
}

void TAnimate::DrawViewIntoImage(const Rect& area) {
  if (fImage == nullptr || fView == nullptr || EmptyEffectRect(area)) return;
  bool savedSkip = gSkipVisRegions;
  // Visible regions are ignored while drawing, since the point is to get the parts that other
  // views cover.
  gSkipVisRegions = true;
  Rect bounds = fImage->fPixelMap.bounds;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    fImage->BeginDrawing(Point{bounds.top, bounds.left});
    fView->Draw(area, true);
  });
  // Drawing is ended and the flag put back before an exception is passed on, so a failing view
  // cannot leave later drawing aimed at the image.
  fImage->EndDrawing();
  gSkipVisRegions = savedSkip;
  if (thrown != nullptr) handler.PassOn();
}

// A symbol names a slot of the context, found through its prototypes; anything else goes to the
// player as it is. Nil, a symbol without a value and a context that is not a frame all give
// silence.
void TAnimate::PlaySound(const RefVar& frame, const RefVar& sound) {
  if (ISNIL(sound.Get())) return;
  if (IsSymbol(sound.Get())) {
    if (!IsFrame(frame.Get())) return;
    RefVar value(GetProtoVariable(frame, sound, nullptr));
    if (NOTNIL(value.Get())) FPlaySound(value);
    return;
  }
  FPlaySound(sound);
}

// Puts saved screen pixels back over a drawn frame. An empty area does nothing, which lets the
// first flight frame pass an empty previous rectangle.
void TAnimate::RestoreSaved(const Rect& area) {
  if (fSaveBits == nullptr || EmptyEffectRect(area)) return;
  Rect r = area;
  fSaveBits->RestoreScreenBits(&r, nullptr);
}

// Plays what a set-up prepared. It saves the screen under the effect, then hands over to Crumple,
// Poof or MultiStep while the screen is locked. Those may release the lock to wait but must return
// with it held as they found it, because the StopDrawing below matches the StartDrawing here.
void TAnimate::DoEffect(const RefVar& sound) {
  RefVar frame(fContext.Get());
  // 1. A disabled kind repaints at once.
  if (!Enabled(fKind)) {
    if (fView != nullptr && gRootView != nullptr && IsLiveView(fView)) {
      fView->Dirty(nullptr);
      gRootView->Update();
    }
    PlaySound(frame, sound);
    return;
  }
  // 2. Nothing prepared: the sound alone.
  if (fImage == nullptr || !fImageReady) {
    PlaySound(frame, sound);
    return;
  }
  // 3. No buffer for the screen under the effect: the sound alone.
  if (!EmptyEffectRect(fSaveRect)) {
    fSaveBits = new TSaveScreenBits;
    Rect save = fSaveRect;
    if (!fSaveBits->AllocateBuffers(&save)) {
      delete fSaveBits;
      // Cleared so that the destructor does not free the buffers again.
      fSaveBits = nullptr;
      PlaySound(frame, sound);
      return;
    }
  }
  if (gSlowMotion || gRootView == nullptr) return;
  // 4. The screen under the effect is saved.
  StartDrawing(nullptr, nullptr);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    if (fSaveBits != nullptr) {
      // A b that is not empty means the view is on its way in or stays. Validating its bounds
      // keeps the following Update from painting it in its final state before the effect has run.
      if (!EmptyEffectRect(fFrom) && IsLiveView(fView)) {
        TEffectRegion bounds;
        RectRgn(bounds, &fView->viewBounds);
        gRootView->Validate(bounds);
      }
      // Pending updates are drawn first, so the saved pixels show the finished screen and not
      // stale content that later restores would bring back.
      gRootView->Update();
      if (gRootView->caretShown != 0) {
        Rect caret;
        gRootView->GetCaretRect(&caret);
        Rect meet;
        // Without this the caret would be saved with the background and reappear at each restore.
        if (SectRect(&caret, &fSaveRect, &meet)) gRootView->RestoreBitsUnderCaret();
      }
      fSaveBits->SaveScreenBits();
    }
    if (gRootView->caretShown != 0) {
      Rect caret;
      gRootView->GetCaretRect(&caret);
      Rect meet;
      if (SectRect(&caret, &fR, &meet)) gRootView->DirtyCaret();
    }
    // 5. The frames.
    if (fKind == kEffectTrash)
      Crumple();
    else if (fKind == kEffectPoof)
      Poof();
    else
      MultiStep(sound);
  });
  // The lock is released before an exception is passed on, so a failed effect does not leave the
  // screen locked.
  StopDrawing(nullptr, nullptr);
  if (thrown != nullptr) handler.PassOn();
}

// Cuts fR into rows and columns, and in each step copies a growing or shrinking part of each cell
// from the image to the screen. The background under the previous step is put back first. The
// effect word gives the grid, the motion, the sides and the pace.
void TAnimate::MultiStep(const RefVar& sound) {
  unsigned long w = fEffectWord;
  long stepField = static_cast<long>((w >> kEffectStepsShift) & 0xF);
  // A step field that is not zero counts one less than the steps: 1 means 2 steps and 15 means 16.
  // The pace field below is used as it stands.
  long steps = stepField == 0 ? kDefaultSteps : stepField + 1;
  long pace = FieldOr(w, kEffectTicksShift, kDefaultStepTicks);
  // 1. The view into the image.
  if (!EmptyEffectRect(fRedrawRect) && fView != nullptr && IsLiveView(fView)) {
    bool savedSkip = gSkipVisRegions;
    gSkipVisRegions = true;
    TExceptionHandler handler;
    Exception* thrown = handler.Run([&] {
      fImage->BeginDrawing(fRedrawOffset);
      fView->Draw(fRedrawRect, true);
    });
    fImage->EndDrawing();
    gSkipVisRegions = savedSkip;
    if (thrown != nullptr) handler.PassOn();
  }
  // 2. The pen, and the frame's thickness for the moving edge.
  PenState savedPen;
  GetPenState(&savedPen);
  PenNormal();
  long f = 0;
  if ((w & kEffectEdgeLine) != 0 && fView != nullptr) {
    // The thickness of the view's frame, 0 to 15; with 0 no edge line is drawn.
    f = static_cast<long>((fView->viewFormat >> 8) & 0xF);
    PenSize(f, f);
  }
  // 3. The clip: the view's full region (or R) less the mask.
  TEffectRegion clip;
  TClipper* clipper =
      fView != nullptr && IsLiveView(fView) && IsRootView(fView->parent) ? fView->Clipper() : nullptr;
  // A view directly under the root that is not rectangular plays inside its own outline, so the
  // effect does not paint the corners outside it.
  if (clipper != nullptr && clipper->fullRgn != nullptr && !IsRectRgn(*clipper->fullRgn))
    CopyRgn(clipper->fullRgn, clip);
  else
    RectRgn(clip, &fR);
  DiffRgn(clip, fMask, clip);
  // From here fMask holds the area that may be drawn and no longer the covered area.
  CopyRgn(clip, fMask);
  SetClip(clip);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    long cols = static_cast<long>(w & kEffectColumnsMask) + 1;
    long rows = static_cast<long>((w >> kEffectRowsShift) & 0x1F) + 1;
    RefVar frame(fContext.Get());
    PlaySound(frame, sound);
    bool wipe = (w & kEffectWipe) != 0;
    bool vMotion = (w & kEffectVMotion) != 0;
    bool hMotion = (w & kEffectHMotion) != 0;
    // Decides on which side of its cell a part lands. In a wipe it stays where it lies in the
    // image; otherwise it goes to the opposite side, so the picture seems to slide in or out.
    long placeV = wipe ? 0 : 1;  // 1 - bit 19
    long height = fR.bottom - fR.top;
    long width = fR.right - fR.left;
    TEffectRegion drawn;
    for (long s = 1; s <= steps; ++s) {
      unsigned long t = Ticks();
      // Only the box around the cells of the previous step is restored. The first step has nothing
      // of its own to remove.
      if (fSaveBits != nullptr && s > 1 && !EmptyRgn(drawn)) {
        Rect box = RegionBox(drawn);
        fSaveBits->RestoreScreenBits(&box, nullptr);
        SetEmptyRgn(drawn);
      }
      // When hiding shrinks the cells to nothing, the last step has nothing to draw: the restore
      // above has already cleared the screen.
      bool draws = !(s == steps && !fShow && fMinHeight == 0 && fMinWidth == 0);
      if (draws) {
        BusyBoxSend(kEffectBusyHide);
        long rowH = ((w & kEffectHPhase) != 0 ? 1 : 0) ^ (wipe ? 1 : 0);
        long rowV = ((w & kEffectVPhase) != 0 ? 1 : 0) ^ (wipe ? 1 : 0);
        for (long i = 0; i < rows; ++i) {
          long hPhase = rowH;
          long vPhase = rowV;
          // Multiplying before dividing makes neighbouring cells share an edge even when the size
          // does not divide evenly. A height of 100 in 3 rows gives edges at 0, 33, 66 and 100.
          long top = fR.top + i * height / rows;
          long bottom = fR.top + (i + 1) * height / rows;
          for (long j = 0; j < cols; ++j) {
            long left = fR.left + j * width / cols;
            long right = fR.left + (j + 1) * width / cols;
            long ch = bottom - top;
            long cw = right - left;
            long vh = ch;
            long offset = 0;
            if (vMotion) {
              // With a cell 100 high, no minimum and 3 steps, d is 33, 66 and 100. Showing uses
              // these as heights; hiding gives 67, 34 and 0.
              long d = (ch - fMinHeight) * s / steps;
              vh = fShow ? fMinHeight + d : ch - d;
              if (vh > fHeightCap) {
                offset = vh - fHeightCap;
                vh = fHeightCap;
              }
            }
            long vw = cw;
            if (hMotion) {
              long d = (cw - fMinWidth) * s / steps;
              vw = fShow ? fMinWidth + d : cw - d;
            }
            Rect src{};
            Rect dst{};
            if (vMotion) {
              // Take a cell from 0 to 90 with a part 30 high and phase 0. The source is its
              // bottom, 60 to 90. A wipe draws it at 60 to 90, while a slide draws it at 0 to 30,
              // so the picture's lower edge comes in first from the top.
              if (vPhase == 0) {
                src.top = static_cast<int16_t>(bottom - vh + offset);
                src.bottom = static_cast<int16_t>(bottom + offset);
              } else {
                src.top = static_cast<int16_t>(top - offset);
                src.bottom = static_cast<int16_t>(top + vh - offset);
              }
              if (vPhase == placeV) {
                dst.top = static_cast<int16_t>(bottom - vh);
                dst.bottom = static_cast<int16_t>(bottom);
              } else {
                dst.top = static_cast<int16_t>(top);
                dst.bottom = static_cast<int16_t>(top + vh);
              }
            } else {
              src.top = dst.top = static_cast<int16_t>(top);
              src.bottom = dst.bottom = static_cast<int16_t>(top + vh);
            }
            if (hMotion) {
              if (hPhase == 0) {
                src.left = static_cast<int16_t>(right - vw);
                src.right = static_cast<int16_t>(right);
              } else {
                src.left = static_cast<int16_t>(left);
                src.right = static_cast<int16_t>(left + vw);
              }
              if (hPhase != placeV) {
                dst.left = static_cast<int16_t>(left);
                dst.right = static_cast<int16_t>(left + vw);
              } else {
                dst.left = static_cast<int16_t>(right - vw);
                dst.right = static_cast<int16_t>(right);
              }
            } else {
              src.left = dst.left = static_cast<int16_t>(left);
              src.right = dst.right = static_cast<int16_t>(right);
            }
            if (!EmptyEffectRect(dst)) {
              fImage->Draw(src, dst, kEffectCopyMode, nullptr);
              if (fSaveBits != nullptr) {
                TEffectRegion part;
                RectRgn(part, &dst);
                UnionRgn(drawn, part, drawn);
              }
              if (s < steps && (w & kEffectEdgeLine) != 0 && f > 0) {
                // The line goes on the cut edge, where the image has no frame of its own. In a
                // slide that is the side touching the cell's border; in a wipe it is the side that
                // moves.
                bool atStart = wipe ? dst.left != left : dst.left == left;
                if (hMotion) {
                  long x = atStart ? dst.left : dst.right - f;
                  MoveTo(x, dst.top);
                  // The pen hangs below and to the right of its position, so the end point is
                  // pulled back by the thickness to keep the line inside the part.
                  LineTo(x, dst.top + vh - f);
                }
                bool atTop = wipe ? dst.top != top : dst.top == top;
                if (vMotion) {
                  long y = atTop ? dst.top : dst.bottom - f;
                  MoveTo(dst.left, y);
                  LineTo(dst.left + vw - f, y);
                }
              }
            }
            // Neighbouring cells can move from opposite sides. The column toggles act on copies
            // that start again from the row's phase, so they do not carry over into the next row.
            if ((w & kEffectHToggleColumn) != 0) hPhase ^= 1;
            if ((w & kEffectVToggleColumn) != 0) vPhase ^= 1;
          }
          if ((w & kEffectHToggleRow) != 0) rowH ^= 1;
          if ((w & kEffectVToggleRow) != 0) rowV ^= 1;
        }
        BusyBoxSend(kEffectBusyShow);
      }
      if (s < steps) {
        StopDrawing(nullptr, nullptr);
        // The wait is counted from the start of the step, so the time spent drawing is part of the
        // pace. The last step does not wait.
        SleepTillTicks(t + static_cast<unsigned long>(pace));
        StartDrawing(nullptr, nullptr);
      }
    }
    // 6. What the effect drew is valid.
    TEffectRegion valid;
    Rect imageBounds = fImage->fPixelMap.bounds;
    RectRgn(valid, &imageBounds);
    // Limited to the clip, so areas covered by other views stay marked for updating if they were.
    // Without this the next update would paint the view again.
    SectRgn(valid, clip, valid);
    gRootView->Validate(valid);
  });
  ResetClipToPlane();
  SetPenState(&savedPen);
  if (thrown != nullptr) handler.PassOn();
}

// Shows three clouds in turn over fR, putting the background back after each so that they do not
// pile up. The wait lies between StopDrawing and StartDrawing so the lock is held again on return.
void TAnimate::Poof() {
  RefVar frame(fContext.Get());
  RefVar poof(EffectROMObject("poof"));
  PlaySound(frame, poof);
  for (long k = 0; k < 3; ++k) {
    RefVar cloud(EffectROMObject(kCloudNames[k]));
    // A missing cloud is skipped, but its pause is kept.
    if (NOTNIL(cloud.Get())) DrawPicture(cloud, fR, kPictureCentred, kPicturePatternMode);
    StopDrawing(nullptr, nullptr);
    Wait(kCloudTicks[k]);
    StartDrawing(nullptr, nullptr);
    RestoreSaved(fSaveRect);
  }
  // A view still live was wiped out along with the clouds by the restores, so it is marked to be
  // drawn again.
  if (fView != nullptr && IsLiveView(fView)) fView->Dirty(&fSaveRect);
}

// Crushes the view's image over six frames: strips of it are pushed towards the middle, and a
// ragged outline around a shrinking rectangle cuts out what is shown. The caller gets the final
// rectangle in sprite and starts the flight from there.
void TAnimate::CrumpleSprite(Rect* sprite, Rect* last) {
  *sprite = fR;
  *last = fR;
  long width = fR.right - fR.left;
  long height = fR.bottom - fR.top;
  Rect strips[kCrumpleStrips];
  long stripWidth = width / kCrumpleStrips;
  for (long k = 0; k < kCrumpleStrips; ++k) {
    strips[k] = fR;
    strips[k].left = static_cast<int16_t>(fR.left + k * stripWidth);
    // The last strip takes the pixels left over by the division. A width of 100 gives strips of 12
    // and a last one of 16.
    strips[k].right =
        static_cast<int16_t>(k == kCrumpleStrips - 1 ? fR.right : fR.left + (k + 1) * stripWidth);
  }
  InsetRect(sprite, 2, 2);
  PenState savedPen;
  GetPenState(&savedPen);
  PenNormal();
  PenSize(2, 2);
  RefVar frame(fContext.Get());
  RefVar crumple(EffectROMObject("crumple"));
  PlaySound(frame, crumple);
  // Half the size less 8, in 16.16 fixed point, is the total inset on each side. A width of 100
  // gives 42, or 7 per frame; with the first inset of 2 the sprite goes from 96 to 12 wide.
  long x = (width / 2 - 8) << 16;
  long y = (height / 2 - 8) << 16;
  long insetX = x / 6;
  long insetY = y / 6;
  // Shifts per frame for the strips, growing from the middle to the outside. For a width of 100
  // they are 2, 2, 4 and 7.
  long a = RoundFixed(x / 24);
  long b = RoundFixed(x / 18);
  long c = RoundFixed(x / 12);
  long d = RoundFixed(x / 6);
  long accumulatedX = 0;
  long accumulatedY = 0;
  long appliedX = 0;
  long appliedY = 0;
  PixelMap* bits = &fImage->fPixelMap;
  auto copyWithin = [&](const Rect& from, const Rect& to) {
    CopyBits(bits, bits, &from, &to, kEffectCopyMode, nullptr);
  };
  auto rect = [](long t, long l, long bo, long r) {
    return Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(bo),
                static_cast<int16_t>(r)};
  };
  TEffectRegion outline;
  for (long n = 0; n < kCrumpleFrames; ++n) {
    long number = kCrumpleFrames - n;
    long r1 = 2 + n;
    long r2 = 5 + 2 * n;
    unsigned long t = Ticks();
    // 1. A jagged outline.
    auto corner = [&](long h, long v) {
      return Point{static_cast<int16_t>(v - r2 / 4 + Rand(r1)), static_cast<int16_t>(h - r2 / 4 + Rand(r1))};
    };
    auto middle = [&](long h, long v) {
      return Point{static_cast<int16_t>(v + (number - 8) + Rand(r2)),
                   static_cast<int16_t>(h + (number - 8) + Rand(r2))};
    };
    long midH = (sprite->left + sprite->right) / 2;
    long midV = (sprite->top + sprite->bottom) / 2;
    Point points[9] = {corner(sprite->left, sprite->top),     middle(sprite->left, midV),
                       corner(sprite->left, sprite->bottom),  middle(midH, sprite->bottom),
                       corner(sprite->right, sprite->bottom), middle(sprite->right, midV),
                       corner(sprite->right, sprite->top),    middle(midH, sprite->top),
                       corner(sprite->left, sprite->top)};
    // Until CloseRgn the lines are recorded as the border of the region and do not appear on the
    // screen.
    OpenRgn();
    MoveTo(points[0].h, points[0].v);
    for (long k = 1; k < 9; ++k)
      LineTo(points[k].h, points[k].v);
    // The ninth point is a second random displacement of the first corner, so it usually differs
    // from the first point and one more line is needed to close the outline.
    LineTo(points[0].h, points[0].v);
    CloseRgn(outline);
    // 2. The image squeezed inside its bitmap.
    if (n > 0) {
      // Both halves go from the middle outwards. A strip is copied over the edge of its inner
      // neighbour, so that neighbour must have moved first or its pixels would be lost.
      for (long k : {3L, 2L, 1L, 0L, 4L, 5L, 6L, 7L}) {
        Rect& s = strips[k];
        long st = s.top;
        long sl = s.left;
        long sb = s.bottom;
        long sr = s.right;
        switch (k) {
          case 3:
            // The left half also sinks by 3, 2, 1 and 0 pixels from the middle outwards, and the
            // right half rises by 4 to 7. The new edges still meet: strip 3 now starts b further
            // right, exactly where strip 2 will end.
            copyWithin(rect(st, sl, sb - 3, sr - a), rect(st + 3, sl + a, sb, sr));
            s = rect(st + 3, sl + b, sb, sr);
            break;
          case 2:
            copyWithin(rect(st, sl, sb - 2, sr), rect(st + 2, sl + b, sb, sr + b));
            s = rect(st + 2, sl + c, sb, sr + b);
            break;
          case 1:
            copyWithin(rect(st, sl, sb - 1, sr), rect(st + 1, sl + c, sb, sr + c));
            s = rect(st + 1, sl + d, sb, sr + c);
            break;
          case 0:
            copyWithin(rect(st, sl, sb, sr), rect(st, sl + d, sb, sr + d));
            s = rect(st, sl + d, sb, sr + d);
            break;
          case 4:
            copyWithin(rect(st + 4, sl + a, sb, sr), rect(st, sl, sb - 4, sr - a));
            s = rect(st, sl, sb - 4, sr - b);
            break;
          case 5:
            copyWithin(rect(st + 5, sl, sb, sr), rect(st, sl - b, sb - 5, sr - b));
            s = rect(st, sl - b, sb - 5, sr - c);
            break;
          case 6:
            copyWithin(rect(st + 6, sl, sb, sr), rect(st, sl - c, sb - 6, sr - c));
            s = rect(st, sl - c, sb - 6, sr - d);
            break;
          default:
            copyWithin(rect(st + 7, sl, sb, sr), rect(st, sl - d, sb - 7, sr - d));
            s = rect(st, sl - d, sb - 7, sr - d);
            break;
        }
      }
    }
    StartDrawing(nullptr, nullptr);
    // In the first frame this is all of fR, which removes the intact view before the crumpled one
    // is drawn.
    RestoreSaved(*last);
    // 3. The image through the outline, and the outline framed.
    EraseRgn(outline);
    SetClip(outline);
    fImage->Draw(fR, fR, kEffectCopyMode, nullptr);
    ResetClipToPlane();
    FrameRgn(outline);
    StopDrawing(nullptr, nullptr);
    SleepTillTicks(t + kCrumpleFrameTicks);
    // 4. The sprite shrinks.
    accumulatedX += insetX;
    accumulatedY += insetY;
    long dx = (accumulatedX >> 16) - appliedX;
    long dy = (accumulatedY >> 16) - appliedY;
    appliedX += dx;
    appliedY += dy;
    InsetRect(sprite, dx, dy);
    *last = RegionBox(outline);
    SetPenState(&savedPen);
  }
}

// After the crumpling, moves a small ball of paper from the sprite's place in an arc to the trash
// can, then removes the can. An object without usable bounds throws; DoEffect then unlocks the
// screen and passes the exception on.
void TAnimate::Crumple() {
  Rect sprite;
  Rect last;
  CrumpleSprite(&sprite, &last);
  // 2. The trash can at the application area's bottom-right corner.
  RefVar trash(EffectROMObject("trashbitmap"));
  Rect trashRect;
  if (!ROMBounds(trash, &trashRect)) ThrowMsg("bad trash bounds");
  Point corner = AppAreaBottomRight();
  // The picture keeps its size and is moved until its bottom-right corner meets that of the
  // application area.
  OffsetRect(&trashRect, corner.h - trashRect.right, corner.v - trashRect.bottom);
  // 3. The sprites.
  RefVar sprites(EffectROMObject("crumplebitmaps"));
  Rect spriteBounds;
  if (!IsArray(sprites.Get()) || Length(sprites) == 0 ||
      !ROMBounds(RefVar(GetArraySlotRef(sprites.Get(), 0)), &spriteBounds))
    ThrowMsg("bad pictBounds frame");
  // The first picture's size is used for all of them.
  long spriteWidth = spriteBounds.right - spriteBounds.left;
  long spriteHeight = spriteBounds.bottom - spriteBounds.top;
  // 4. The path.
  long vs[5 + kCrumplePathMax + 1];
  long count = 0;
  long s = sprite.top;
  // The ball slows down as it rises: the moves between these points are 16, 9, 4 and 1 pixels.
  for (long rise : {0L, 16L, 25L, 29L, 30L})
    vs[count++] = s - rise;
  long position = vs[count - 1];
  bool reached = false;
  for (long i = 0; i <= kCrumplePathMax && !reached; ++i) {
    // The fall speeds up with the square of the index. Integer division keeps the first four moves
    // at 0; then come 1, 1, 2, 3 and 4.
    position += i * i / 16;
    // The path ends on the can's bottom as soon as a point reaches its top. The index limit forces
    // the same end for a longer fall, which keeps the array within its size.
    if (position >= trashRect.top || i == kCrumplePathMax) {
      vs[count++] = trashRect.bottom;
      reached = true;
    } else {
      vs[count++] = position;
    }
  }
  long lastIndex = count - 1;
  long dx = (trashRect.left + trashRect.right) / 2 - (fR.left + fR.right) / 2;
  // 5. The trash can, with the clip keeping the sprite out of it.
  StartDrawing(nullptr, nullptr);
  DrawPicture(trash, trashRect, 0, kEffectMaskedMode);
  DrawPicture(trash, trashRect, 0, kEffectOrMode);
  TEffectRegion clip;
  Rect plane{kWideOpenTop, kWideOpenLeft, kWideOpenBottom, kWideOpenRight};
  RectRgn(clip, &plane);
  TEffectRegion band;
  // The band has the can's height and runs from 25 pixels left of it to the screen's right edge.
  // Cutting it out of the clip makes the ball vanish at the can's rim as if it fell in.
  Rect bandRect{trashRect.top, static_cast<int16_t>(trashRect.left - kTrashClipMargin), trashRect.bottom,
                static_cast<int16_t>(EffectScreenWidth())};
  RectRgn(band, &bandRect);
  DiffRgn(clip, band, clip);
  StopDrawing(nullptr, nullptr);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    TEffectClip clipping(clip);
    // 6. Every second point is a frame.
    Rect previous{};
    long image = 0;
    long frameNumber = 0;
    // The extra pass at lastIndex + 1 happens when lastIndex is odd and only removes the last
    // ball. With an even lastIndex, the final restore of fSaveRect does that.
    for (long k = 0; k <= lastIndex + 1; k += 2) {
      unsigned long t = Ticks();
      StartDrawing(nullptr, nullptr);
      RestoreSaved(previous);
      if (k <= lastIndex) {
        // The sideways motion is even: with a dx of 200 and 10 points, point 4 lies 80 pixels from
        // the start.
        long h = sprite.left + k * dx / (lastIndex + 1);
        Rect at{static_cast<int16_t>(vs[k]), static_cast<int16_t>(h),
                static_cast<int16_t>(vs[k] + spriteHeight), static_cast<int16_t>(h + spriteWidth)};
        // The remainder keeps the index inside an array that has fewer pictures than
        // kCrumpleImages.
        RefVar picture(GetArraySlotRef(sprites.Get(), image % Length(sprites)));
        DrawPicture(picture, at, 0, kEffectMaskedMode);
        DrawPicture(picture, at, 0, kEffectOrMode);
        previous = at;
      }
      StopDrawing(nullptr, nullptr);
      SleepTillTicks(t + kPathFrameTicks);
      // The picture changes on every second frame, so the ball tumbles at half the frame rate.
      if (++frameNumber % 2 == 0) image = (image + 1) % kCrumpleImages;
    }
  });
  ResetClipToPlane();
  if (thrown != nullptr) handler.PassOn();
  // 7. The plunk, and the trash can cleared.
  RefVar frame(fContext.Get());
  RefVar plunk(EffectROMObject("plunk"));
  PlaySound(frame, plunk);
  Wait(kPlunkTicks);
  // The trash can goes, and so does anything the crumpling left outside the view.
  StartDrawing(nullptr, nullptr);
  RestoreSaved(trashRect);
  RestoreSaved(fSaveRect);
  StopDrawing(nullptr, nullptr);
}

// The hooks of showing and hiding.

namespace {

// Makes the object that the view code carries around as an untyped pointer. The caller owns it and
// must hand it to either RunShowHideEffect or DisposeShowHideEffect, not both. The effect word 0
// selects the view's own viewEffect.
void* SetupShowHideEffect(TView* view, bool show) {
  auto* animate = new TAnimate;
  TExceptionHandler handler;
  if (handler.Run([&] { animate->SetupPlainEffect(view, show, 0); })) {
    // The caller gets no pointer when the set-up throws, so the object has to be freed here.
    delete animate;
    handler.PassOn();
  }
  return animate;
}

// Plays the effect and frees it even if playing throws, so the pointer is dead afterwards. It must
// not be null.
void RunShowHideEffect(void* effect, const RefVar& sound) {
  auto* animate = static_cast<TAnimate*>(effect);
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] { animate->DoEffect(sound); });
  delete animate;
  if (thrown != nullptr) handler.PassOn();
}

// For an effect that was set up but will not be played; a null pointer is accepted.
void DisposeShowHideEffect(void* effect) {
  delete static_cast<TAnimate*>(effect);
}

}  // namespace

// Fills only the hooks that are still empty, so hooks installed earlier stay and a second call
// changes nothing.
void InstallViewEffectHooks() {
  if (gViewHooks.setupPlainEffect == nullptr) gViewHooks.setupPlainEffect = SetupShowHideEffect;
  if (gViewHooks.doEffect == nullptr) gViewHooks.doEffect = RunShowHideEffect;
  if (gViewHooks.disposeEffect == nullptr) gViewHooks.disposeEffect = DisposeShowHideEffect;
}
