// The styled-text view: its one-time start, the making of its engine with the view's adapters, geometry
// (text size, margins, paged layout and the ruler strip), drawing, scrolling and the scroller script.
// Every failure of the engine is thrown as "evt.ex" with the engine's code; nothing here swallows one.
#include "text/view/TXView.h"

#include <algorithm>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Symbols.h"
#include "soups/StoreFrames.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXRulerBar.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewErrors.h"

namespace {

bool gTXViewStarted = false;
TXVeltStreamFactory gTXViewStreamFactory;

// The engine's break tables: the locale's line-break table, or its word-break table. The span points
// into a binary that stays put while the engine scans (nothing allocates meanwhile).
std::span<const uint8_t> TXViewBreakTable(bool lineBreaks) {
  // `table` starts out nil, so a word-break request made while the locale resources are still
  // missing ends in the empty span below, as does anything that is not a binary with at least one
  // byte.
  Ref table = NILREF;
  if (lineBreaks) {
    table = TXLineBreakTable();
  } else if (NOTNIL(IntlResources())) {
    table = GetLocaleSlot(RefVar(Intern("wordBreakTable")));
  }
  if (!IsBinary(table) || Length(table) <= 0) return {};
  return {reinterpret_cast<const uint8_t*>(BinaryData(table)), static_cast<size_t>(Length(table))};
}

void ThrowIfError(long code) {
  if (code != 0) ThrowViewError(code);
}

// The default run attributes for a font frame: family, size and face.
TXAttrValues* DefaultRunAttributes(const RefVar& font) {
  // The caller owns the result. `SetupDone` stores it in the engine's static default, which is
  // deleted before the next replacement and in `TXViewDispose`.
  auto* values = new TXAttrValues;
  auto* family = new TXVeltFontFamilyInfo(RefVar(GetFontFamilySym(font)));
  long size = GetFontSize(font);
  long face = GetFontFace(font);
  values->Add(kTXFontAttr, &family, sizeof family, 1);
  values->Add(kTXSizeAttr, &size, sizeof size, 0);
  values->Add(kTXFaceAttr, &face, sizeof face, 0);
  return values;
}

}  // namespace

// ----- The one-time start -----

void TXViewStart() {
  if (gTXViewStarted) return;
  TXSetTempStreamFactory(&gTXViewStreamFactory);
  ThrowIfError(Dazidizivi::DazidiziviStart());
  Dazidizivi::RegisterRun(new TXVeltTextRun);
  Dazidizivi::RegisterRun(new TXVeltGraphicsRun);
  Dazidizivi::RegisterRuler(new TXAdvancedRuler);
  TXRulerUI::Start(TXRulerUIData{22, 16, 3, 11, 5});
  // Set last: if a step above throws, the flag stays false and the next `Constructor` goes through
  // the whole start again.
  gTXViewStarted = true;
}

void TXViewDispose() {
  delete Dazidizivi::fDefaultRunAttrValues;
  // The pointer must be null afterwards, because `SetupDone` deletes whatever it holds before
  // storing a new set.
  Dazidizivi::fDefaultRunAttrValues = nullptr;
  delete gTXTempRegions;
  gTXTempRegions = nullptr;
  gTXViewStarted = false;
}

void RegisterTXViewClass() {
  RegisterViewClass(kTXViewClassID, [] { return static_cast<TView*>(new TXView); });
  gTXBreakTableHook = TXViewBreakTable;
}

// ----- Adapters -----

TXVeltDisplay::TXVeltDisplay(TView* view) : fView(view), fSavedVisRgn(NewRgn()) {}

TXVeltDisplay::~TXVeltDisplay() {
  if (fSavedVisRgn != nullptr) DisposeRgn(fSavedVisRgn);
}

// Having no port counts as recording, so `Focus` and `UnFocus` both return before they touch a
// port.
static bool RecordingPicture() {
  GrafPort* port = GetCurrentPort();
  return port == nullptr || port->picSave != nullptr;
}

// Returns the clip that was in force, which the caller hands to `UnFocus`. The two calls form a
// pair: the visible region saved here stays in `fSavedVisRgn` until `UnFocus` copies it back.
RgnHandle TXVeltDisplay::Focus(Point*) {
  if (RecordingPicture()) return nullptr;
  // Views in front of this one and its clipping parents take their parts from the visible region.
  fVisNarrowed = false;
  if (fSavedVisRgn != nullptr && fView != nullptr) {
    // If `SetupVisRgn` throws, `fVisNarrowed` is still false, and `UnFocus` will not copy an
    // outdated region into the port.
    TExceptionHandler handler;
    handler.Run([&] {
      // The region that comes back is ours to dispose of. Its contents move to the region
      // allocated with the adapter, so nothing has to be freed in `UnFocus`.
      RgnHandle saved = fView->SetupVisRgn();
      CopyRgn(saved, fSavedVisRgn);
      DisposeRgn(saved);
      fVisNarrowed = true;
    });
  }
  // A scratch region borrowed from the pool; `UnFocus` gives it back after restoring the clip from
  // it.
  RgnHandle savedClip = TXTakeScratchRegion();
  if (savedClip != nullptr) GetClip(savedClip);
  SetClip(ViewRegion());
  return savedClip;
}

void TXVeltDisplay::UnFocus(RgnHandle savedClip, Point) {
  if (RecordingPicture()) return;
  if (savedClip != nullptr) {
    SetClip(savedClip);
    TXGiveBackScratchRegion(savedClip);
  }
  if (fVisNarrowed) CopyRgn(fSavedVisRgn, GetCurrentPort()->visRgn);
  fVisNarrowed = false;
}

void TXVeltDisplay::BeginEdit(TXEditInfo* info) {
  // `EndEdit` undoes these steps in reverse order: the engine finishes its edit, the caret
  // returns, and drawing stops last. A new step here needs its counterpart there.
  StartDrawing(nullptr, nullptr);
  if (gRootView != nullptr) gRootView->HideCaret();
  TXDisplay::BeginEdit(info);
}

void TXVeltDisplay::EndEdit(const TXEditInfo& info, long from, long to, TXOffsetPos* selection) {
  TXDisplay::EndEdit(info, from, to, selection);
  if (gRootView != nullptr) gRootView->ShowCaret();
  StopDrawing(nullptr, nullptr);
}

void TXVeltPageFrames::Draw(long frame) {
  GrafPort* port = GetCurrentPort();
  if (frame == 0 || port == nullptr || port->picSave != nullptr) return;
  TXLongRect bounds;
  GetAbsTextBounds(frame, &bounds);
  // Turns text coordinates into port coordinates: less the scroll and the draw origin, plus the
  // place of the text area in the port. With a page top of 500, scrolled by 200, draw origin 0 and
  // frames origin 40, the line falls at 340.
  long top = bounds.top - fScrolled.v - fDrawOrigin.v + fFramesOrigin.v;
  long left = bounds.left - fScrolled.h - fDrawOrigin.h + fFramesOrigin.h;
  long right = bounds.right - fScrolled.h - fDrawOrigin.h + fFramesOrigin.h;
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  SetFgPattern(GetStdPattern(2));
  MoveTo(left, top);
  LineTo(right, top);
  SetPenState(&saved);
}

// ----- Creation and life -----

TXView::~TXView() {
  DeleteEngine();
  if (fRulerBar != nullptr) {
    delete fRulerBar;
    fRulerBar = nullptr;
    // Balances the `Get` in `ShowRuler`, so it runs only when a bar exists.
    gTXRulerPixMaps.Release();
  }
}

void TXView::DeleteEngine() {
  if (fEngine == nullptr) return;
  // Rulers and runs are reached through the engine, so their data must be freed before it is
  // deleted. The null pointer afterwards is what the other methods test to see whether there is an
  // engine.
  fEngine->Rulers()->FreeData(1);
  fEngine->GetRuns()->FreeData(1);
  delete fEngine;
  fEngine = nullptr;
}

void TXView::Constructor(const RefVar& contextFrame, TView* parentView) {
  fEngine = nullptr;
  fRulerBar = nullptr;
  // Sets this bit alone, which clears the paged, tap and scroller-script bits. `SetGeometry` may
  // add the paged bit until the engine exists.
  fStateFlags = kTXViewModified;
  // No real height equals -1, so the first `Edited` that updates the scrollers reports a changed
  // size. The zero width below makes `GeometryChanged` measure the view unless `SetGeometry`
  // supplies a width first.
  fLastTotalHeight = -1;
  fTextWidth = 0;
  fMargins = Rect{0, 0, 0, 0};
  TXViewStart();
  TView::Constructor(contextFrame, parentView);
}

void TXView::CreateNewDazidizivi() {
  TXHandlers handlers;
  fEngine = new Dazidizivi;
  // The place where the characters live is fixed here for the life of this engine, which is why
  // `SetStore` does nothing once an engine exists.
  if (NOTNIL(fStore.Get()))
    handlers.chars = new TXVBOChars(RefVar(fStore.Get()));
  else
    handlers.chars = new TXBinaryChars(RefVar(NILREF));
  handlers.hilite = new TXVeltHilite(this);
  handlers.display = new TXVeltDisplay(this);
  if (IsPaged()) handlers.frames = new TXVeltPageFrames;
  ThrowIfError(fEngine->IDazidizivi(nullptr, handlers, 0));
  // The region must come first: without a set width, `GeometryChanged` measures the display's view
  // bounds, which this call establishes. Passing false stops it before the redisplay and the
  // report to the scrollers.
  SyncViewRgn();
  GeometryChanged(false);
}

void TXView::SetupDone() {
  CreateNewDazidizivi();
  // The view's own font wins over the user's preference. With neither, the engine's current
  // defaults stay as they are.
  RefVar font(GetProto(RefVar(Intern("viewFont"))));
  if (ISNIL(font.Get())) font = GetPreference(RefVar(Intern("userFont")));
  if (NOTNIL(font.Get())) {
    // The defaults are static, shared by every engine, so the view set up last with a font decides
    // them.
    delete Dazidizivi::fDefaultRunAttrValues;
    Dazidizivi::fDefaultRunAttrValues = DefaultRunAttributes(font);
    // The engine's pending run was made before the defaults: it takes them now.
    if (fEngine->PendingRun() != nullptr) fEngine->PendingRun()->Update(Dazidizivi::fDefaultRunAttrValues, 1);
  }
  fEngine->Activate(1, 0);
  // Keeps the engine from drawing while the base class finishes its setup. Both ways out turn
  // drawing on again, the failing one before the exception is passed on.
  fEngine->Display()->DisableDrawing();
  {
    TExceptionHandler handler;
    if (handler.Run([&] { TView::SetupDone(); }) != nullptr) {
      fEngine->Display()->EnableDrawing();
      handler.PassOn();
    }
  }
  fEngine->Display()->EnableDrawing();
  // The script is looked up once and remembered as a bit, so `UpdateScrollers` and `Edited` need
  // no lookup per call. A script added to the view later is not noticed.
  if (NOTNIL(GetProto(RefVar(Intern("ViewUpdateScrollersScript"))))) fStateFlags |= kTXViewHasScrollerScript;
  UpdateScrollers(true, true);
}

long TXView::TextFlags() const {
  long flags = TView::TextFlags();
  // If any of the three bits is already there, the flags pass unchanged. Otherwise base flags of 2
  // become 0x4002 for a read-only or write-protected view and 0xC002 for any other.
  if ((flags & kTXTextFlagsMask) == 0)
    flags |= (viewFlags & (vReadOnly | vWriteProtected)) != 0 ? kTXTextFlagsReadOnly : kTXTextFlagsEditable;
  return flags;
}

// ----- Geometry -----

void TXView::SetBounds(const Rect& bounds) {
  TView::SetBounds(bounds);
  // Bounds can be set before the engine exists, and `SyncViewRgn` uses the engine without a test.
  // `CreateNewDazidizivi` makes up for the skipped call.
  if (fEngine != nullptr) SyncViewRgn();
}

void TXView::SyncViewRgn() {
  Rect bounds = viewBounds;
  Rect text = bounds;
  Rect strip = bounds;
  if (fRulerBar != nullptr) {
    strip.bottom = static_cast<int16_t>(bounds.top + kTXRulerStripHeight);
    text.top = static_cast<int16_t>(bounds.top + kTXRulerStripHeight);
    // Keeps the text area empty rather than inverted when the view is shorter than the strip: top
    // 100 and bottom 120 give a text top of 138, so the bottom becomes 138 too.
    if (text.top > text.bottom) text.bottom = text.top;
  }
  fEngine->Frames()->SetFramesOrigin(bounds.left, text.top);
  RgnHandle region = gTXTempRegions->GetRegion();
  if (region != nullptr) {
    RectRgn(region, &text);
    fEngine->Display()->SetViewRgn(region);
    gTXTempRegions->Done(region);
  }
  if (fRulerBar != nullptr) fRulerBar->SetBounds(strip);
  Dirty(nullptr);
}

void TXView::SetDrawOrigin(const TXLongPoint& point) {
  if (fEngine != nullptr) fEngine->Frames()->SetDrawOrigin(point.h, point.v);
}

void TXView::SetStore(const RefVar& store) {
  // A second store is ignored, as is one that arrives after the characters were created.
  if (fEngine != nullptr || NOTNIL(fStore.Get())) return;
  TStore* theStore = nullptr;
  {
    TExceptionHandler handler;
    // A wrapper that cannot be resolved is treated like an invalid store, so the caller sees a
    // single error for both.
    if (handler.Run([&] { theStore = StoreFromWrapper(store); }) != nullptr) theStore = nullptr;
  }
  if (theStore == nullptr || !IsValidStore(theStore))
    Throw("evt.ex.fr.store", reinterpret_cast<void*>(static_cast<intptr_t>(kTXViewErrBadStore)), nullptr);
  fStore = store;
}

void TXView::SetGeometry(bool paged, long width, long height, const Rect& margins) {
  if (fReadOnly) return;
  // The kind of frames is chosen when the engine is made, so a later request for pages has no
  // effect, and passing false does not clear the bit.
  if (paged && fEngine == nullptr) fStateFlags |= kTXViewPaged;
  long top = margins.top;
  long left = margins.left;
  long bottom = margins.bottom;
  long right = margins.right;
  if (IsPaged()) top = std::max(top, 1L);
  // A width below 10 means none was given, and -1 makes `GeometryChanged` take the size from the
  // view. Otherwise the margins come off: 200 with margins of 20 and 20 leaves 160.
  if (width < 10) {
    fTextWidth = -1;
  } else {
    fTextWidth = width - (left + right);
    // Margins that leave fewer than 10 are dropped instead of squeezing the text: a width of 30
    // with 12 and 12 would leave 6, so the text gets all 30.
    if (fTextWidth <= 9) {
      left = right = 0;
      fTextWidth = width;
    }
  }
  if (height < 16) {
    fTextHeight = -1;
  } else {
    fTextHeight = height - (top + bottom);
    // The same rule with a limit of 16: a height of 40 with margins of 15 and 15 would leave 10,
    // so both margins become 0 and the text gets 40.
    if (fTextHeight <= 15) {
      top = bottom = 0;
      fTextHeight = height;
    }
  }
  fMargins = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                  static_cast<int16_t>(right)};
  if (fEngine != nullptr) GeometryChanged(true);
  fStateFlags |= kTXViewModified;
}

void TXView::GeometryChanged(bool redisplay) {
  // The width alone decides: when it is not positive, both width and height are taken from the
  // view. A positive result is stored, so later calls keep it until `SetGeometry` sets another.
  if (fTextWidth <= 0) {
    Rect box = fEngine->Display()->ViewBounds();
    fTextWidth = box.right - (box.left + fMargins.left + fMargins.right);
    fTextHeight = box.bottom - (box.top + fMargins.top + fMargins.bottom);
  }
  // Both calls below record what they change here, and `DisplayChanged` then handles it in one go.
  TXDisplayChanges changes;
  fEngine->Frames()->SetTextBoundsSize(TXLongPoint{fTextHeight, fTextWidth}, &changes, 0);
  fEngine->Frames()->SetFramesMargins(fMargins, &changes);
  fEngine->Formatter()->CheckRulerSettings();
  if (!redisplay) return;
  fEngine->DisplayChanged(changes);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(0);
  Dirty(nullptr);
  // No scrolling to the selection; this call is here to tell the scroller script about a changed
  // total height.
  Edited(false, true, true);
}

long TXView::GetTotalHeight() const {
  return fEngine != nullptr ? fEngine->Frames()->GetTotalHeight() : 0;
}

long TXView::GetTotalWidth() const {
  return fEngine != nullptr ? fEngine->Frames()->GetTotalWidth() : 0;
}

Rect TXView::GetTextViewRgn() const {
  return fEngine != nullptr ? fEngine->Display()->ViewBounds() : Rect{0, 0, 0, 0};
}

void TXView::GetScrollValues(TXLongPoint* point) const {
  if (fEngine != nullptr) fEngine->Display()->GetScrolledValues(point);
}

long TXView::GetCountPages() const {
  if (!IsPaged() || fEngine == nullptr) return 0;
  // The cast holds because `CreateNewDazidizivi` installs page frames whenever the paged bit is
  // set.
  return static_cast<TXPageFrames*>(fEngine->Frames())->GetCountPages();
}

// ----- Drawing and scrolling -----

void TXView::RealDraw(Rect& area) {
  if (fEngine == nullptr) return;
  if (fRulerBar != nullptr) {
    Rect strip;
    fRulerBar->GetBounds(&strip);
    Rect common;
    if (SectRect(&strip, &area, &common)) fRulerBar->Draw();
  }
  fEngine->Display()->Draw(area);
}

void TXView::ActivateSelection(bool on) {
  TView::ActivateSelection(on);
  if (fEngine == nullptr) return;
  fEngine->Display()->Activate(on ? 1 : 0, 1);
  if (!on) fEngine->Compact();
}

void TXView::UpdateScrollers(bool sizeChanged, bool positionChanged) {
  if ((fStateFlags & kTXViewHasScrollerScript) == 0) return;
  // The script receives one argument, an array of two flags: size changed, then position changed.
  // A pure scroll passes nil and true.
  RefVar flags(MakeArray(2));
  SetArraySlotRef(flags.Get(), 0, sizeChanged ? TRUEREF : NILREF);
  SetArraySlotRef(flags.Get(), 1, positionChanged ? TRUEREF : NILREF);
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, flags.Get());
  RunScript(RefVar(Intern("ViewUpdateScrollersScript")), args, false);
}

void TXView::ScrollBy(const TXLongPoint& delta) {
  if (gRootView != nullptr) gRootView->HideCaret();
  // `Scroll` gets the address of this copy, and the ruler test below reads the copy after the
  // call, not the caller's `delta`. There is no engine test here; both callers make it.
  TXLongPoint moved = delta;
  fEngine->Display()->Scroll(&moved);
  if (gRootView != nullptr) gRootView->ShowCaret();
  UpdateScrollers(false, true);
  if (moved.h != 0 && fRulerBar != nullptr) fRulerBar->Scrolled();
}

void TXView::Scroll(const TXLongPoint& delta) {
  if (fEngine != nullptr) ScrollBy(delta);
}

void TXView::Edited(bool scrollToSelection, bool selectionEnd, bool updateScrollers) {
  if (fEngine == nullptr) return;
  bool sizeChanged = false;
  if (updateScrollers && (fStateFlags & kTXViewHasScrollerScript) != 0) {
    long total = fEngine->Frames()->GetTotalHeight();
    // The height is compared and stored only when a script wants it, so a view without one skips
    // the measuring.
    sizeChanged = total != fLastTotalHeight;
    fLastTotalHeight = total;
  }
  TXLongPoint delta{0, 0};
  // `IsHiliteVisible` fills `delta` with the distance to scroll. `ScrollBy` reports the new
  // position itself, which leaves the size to be reported separately below.
  if (scrollToSelection && !fEngine->Display()->IsHiliteVisible(&delta, selectionEnd ? 1 : 0))
    ScrollBy(delta);
  if (sizeChanged) UpdateScrollers(true, false);
}

// ----- The ruler bar -----

void TXView::ShowRuler(const RefVar& info) {
  if (fRulerBar != nullptr || fEngine == nullptr) return;
  PixelMap* pictures = nullptr;
  // Fetched before the bar is made, so a failure throws while `fRulerBar` is still null and the
  // view is unchanged.
  ThrowIfError(gTXRulerPixMaps.Get(&pictures));
  fRulerBar = new TXVeltRulerUI(this, fEngine, pictures, info);
  SyncViewRgn();
  fRulerBar->CheckUpdate(0);
}

void TXView::HideRuler() {
  if (fRulerBar == nullptr) return;
  delete fRulerBar;
  // Must be null before `SyncViewRgn`, which reads it to decide whether the text gives up the
  // strip.
  fRulerBar = nullptr;
  gTXRulerPixMaps.Release();
  SyncViewRgn();
}

void TXView::UpdateRulerInfo(const RefVar& info) {
  if (fRulerBar != nullptr) fRulerBar->UpdateRulerInfo(info);
}

void TXView::UpdateRuler(bool draw) {
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(draw ? 1 : 0);
}
