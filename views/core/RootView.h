// The root view: the one view that is its own parent, owner of the screen and of the areas that need
// redrawing, and the hooks through which the view base reaches services of its neighbours that are not
// built yet (recognition, effects, hiliting, the caret, clipboards, modal views, finding views). A hook
// that nobody installed does nothing and answers null (or false).
#pragma once

#include "base/DynamicArray.h"
#include "graphics/PixelMaps.h"
#include "views/core/Application.h"
#include "views/core/PenInput.h"
#include "views/core/Views.h"

// One of the root view's three dirty areas. A null owner marks a free entry, whose region is empty.
// Entries are used in order 0, 1, 2 (a free entry is never followed by a used one), and the owner of a
// used entry is, or holds, every view for which part of its region was invalidated.
struct DirtyArea {
  TView* owner;
  RgnHandle region;
};
constexpr long kDirtyAreaCount = 3;

// The screen bits under the drawn caret.
constexpr long kCaretBitsWidth = 11;
constexpr long kCaretBitsHeight = 12;
// The gestalt selector that answers whether a keyboard is attached at start (first byte not 0).
constexpr unsigned long kGestaltKeyboardAttached = 0x200000B;
constexpr long kIdlerRecordSize = 32;

// The root view. It answers class number 75 but is never made from a template's class.
class TRootView : public TView {
 public:
  TRootView();
  ~TRootView() override;
  long ClassID() const override { return kViewClassRoot; }
  bool DerivedFrom(long classID) const override {
    return classID == kViewClassRoot || TView::DerivedFrom(classID);
  }
  using TView::Constructor;
  void Constructor(const RefVar& rootTemplate);

  // Marks a rectangle of the screen (the whole root when null) dirty on the root's own behalf.
  void Dirty(const Rect* area) override;
  void PostDraw(Rect& area) override;
  void RealDraw(Rect& area) override;

  // Adds a region to the dirty areas on behalf of owner (null: the root view).
  void Invalidate(RgnHandle area, TView* owner);
  void InvalidateRect(const Rect& area, TView* owner);
  // The nearest view that is, or holds, both (null when either is null or they share none).
  static TView* GetCommonParent(TView* a, TView* b);
  // Takes a region out of every dirty area; owners stay.
  void Validate(RgnHandle area);
  // Marks a rectangle dirty for the deepest visible view that wholly holds it.
  void SmartInvalidate(const Rect& area);
  // Records a screen rectangle that was changed outside the views (ink).
  void SmartScreenDirty(const Rect& area);
  bool NeedsUpdate();
  // Redraws everything dirty (after invalidating area when one is given), in one drawing batch.
  using TView::Update;
  void Update(Rect* area = nullptr);
  // The visible regions of the top-level views from child backwards, computed again after it showed,
  // hid, moved or changed; with invalidate, what changed on the screen is marked dirty.
  void ViewVisibleChanged(TView* child, bool invalidate);
  long ScreenWidth() const;
  long ScreenHeight() const;
  void ForgetAboutView(TView* view);
  void SetModalView(TView* view);
  long RealDoCommand(const RefVar& command) override;
  void RemoveAllViews() override;

  // The key view, the selection stack and the caret.
  void SetKeyView(TView* view, long start, long length, bool flush);
  void SetKeyViewSelection(TView* view, const RefVar& selection, bool push);
  void CommonSetKeyView(TView* view, long start, long length);
  void PushSelection(TView* view, const RefVar& selection);
  Ref PopSelection();
  void CleanSelectionStack(TView* view, bool trim);
  Ref GetSelectionStack() const { return selectionStack.Get(); }
  TView* FindRestorableKeyView(TView* within, unsigned long* index);
  long RestoreKeyView(TView* within);
  void CaretViewGone();
  void HoldPendingKeyView(const RefVar& frame, const RefVar& selection);
  void ActivatePendingKeyView();
  bool GetPreserveHilites() const { return preserveHilites; }
  bool SetPreserveHilites(bool on);
  bool GetRemoteWriting();
  void SetRemoteWriting(bool on);
  void SetHilitedView(TView* view);
  bool ViewContainsCaretView(TView* view);
  void CheckForCaretRemoval();
  bool CaretEnabled();
  bool CaretValid(Point* point);
  void GetCaretPoint(Point* point);
  void GetCaretRect(Rect* r);
  void DrawCaret(Point point);
  void RestoreBitsUnderCaret();
  void HideCaret();
  void ShowCaret();
  void DirtyCaret();
  bool DoCaretClick(PUnitPublic* unit);
  void FindDefaultButtonAndCaretSlip(TView* view, TView** button, TView** slip);
  void UpdateDefaultButtonAndCaretSlip();

  // Idlers.
  long AddIdler(TView* view, unsigned long period, long idlerId);
  long RemoveIdler(TView* view, long idlerId);
  void RemoveAllIdlers(TView* view);
  TTime IdleViews();
  void* GetIdlingView(TView* view);
  void UnlinkIdleView(TView* view);

  // Pop-ups, modal views, clipboards and keyboards.
  void SetPopup(TView* view, bool open);
  TView* GetFrontmostModalView();
  void AddClipboard(const RefVar& a, const RefVar& b);
  TView* GetClipboard();
  TView* GetClipboard(TView* icon);
  TView* GetClipboardIcon();
  TView* GetClipboardIcon(TView* clipboard);
  Ref GetClipboardIcons() const { return clipboardIcons.Get(); }
  void RemoveClipboard();
  void RegisterKeyboard(const RefVar& frame, unsigned long flags);
  long UnregisterKeyboard(const RefVar& frame);
  long GetKeyboardIndex(const RefVar& frame);
  bool KeyboardConnected() const;
  bool CommandKeyboardConnected() const;
  bool KeyboardActive();
  void ConnectPassthruKeyboard(bool on);
  void HandleKeyIn(unsigned long key, bool down, TView* view);
  void Hiliter(PUnitPublic* unit, TView* view);

  // Fields, in order.
  TView* selectionHiliteView = nullptr;
  DirtyArea* dirtyAreas = nullptr;
  Rect screenDirtyRect{};
  CDynamicArray* idlers = nullptr;
  long lastChildCount = 0;
  long lastIdlerCount = 0;
  void* idlingViews = nullptr;
  TView* popupView = nullptr;
  RefStruct clipboardIcons;
  RefStruct clipboards;
  bool dropHilitesFirst = false;
  RefStruct keyboards;
  bool passthruKeyboard = false;
  TView* keyView = nullptr;
  long selStart = 0;
  long selLength = 0;
  TView* defaultButton = nullptr;
  TView* caretSlip = nullptr;
  RefStruct selectionStack;
  bool preserveHilites = false;
  PixelMap* caretBits = nullptr;
  int16_t caretShown = 0;
  Point caretPoint{};
  TView* caretView = nullptr;
  long caretHideCount = 0;
  RefStruct pendingKeyView;
  RefStruct pendingSelection;

 private:
  bool HasOwnedArea() const;
  bool SomethingToUpdate(TView** button, TView** slip);
  void CollapseIntoFirst(RgnHandle area);
};
extern TRootView* gRootView;

// The idle pass records: one per (view, idler id), due at a clock time.
struct IdlerRecord {
  TView* idlerView;
  long idlerId;
  TTime due;
};
static_assert(sizeof(IdlerRecord) == kIdlerRecordSize);

// A node of the idling list: one per idle pass in progress, on that pass's stack.
struct IdlingNode {
  IdlingNode* next;
  TView* calledView;
};

// Points the view base's hooks for the caret, the pop-up and the key view at the root view's own
// operations, where nothing else is installed.
void InstallRootServiceHooks();
// Points the view base's hooks for the front-most views, finding views by data and the key view after a
// view at the key-view chain, where nothing else is installed.
void InstallFindingViewHooks();

// Free functions of the caret and the pop-ups.
TView* GetCaretClipView(TView* view);
void DrawCaretBits(const Rect& r, bool hilited);
long AdjustPopupInRect(Rect& r, long width, long height, const Rect& bounds, short gap);

// Sends a message to the root view's context frame.
Ref VSSendRootMessage(const RefVar& message);
Ref VSSendRootMessage(const RefVar& message, const RefVar& a1);
Ref VSSendRootMessage(const RefVar& message, const RefVar& a1, const RefVar& a2);
Ref VSSendRootMessageWithArgArray(const RefVar& message, const RefVar& args);

// Modal dialogs: how many are open, and the shows held back while one is.
extern long gModalCount;
void SetModalView(TView* view);
void RealExitModalDialog(TView* view);
void ModalSafeShow(TView* view);
void ModalSafeShowRelease();
void RemoveModalSafeView(TView* view);

// Debugging switches, off by default: views draw without visible regions; every view that is asked
// to draw frames its bounds; with a slow-motion delay other than 0, updates draw outside a screen batch.
extern bool gSkipVisRegions;
extern bool gOutlineViews;
extern long gSlowMotion;
// A hardware keyboard is connected.
extern bool gKeyboardConnected;
// True once the system world (or the display start-up) runs; until then the root view draws the
// splash screen, or paints the screen with the pen pattern.
extern bool gVeltIsAliveAndWell;
extern void (*gDrawSplashScreenProc)(TRootView* root, Rect& area);

struct TViewHooks {
  void (*purgeAreaCache)();                              // empties the recognition area cache
  TView* (*getClipboard)(TView* view);                   // the clipboard a root child stands for
  void (*forgetAboutView)(TView* view);                  // the root view drops what it keeps of a view
  void (*setModalView)(TView* view);                     // registers a modal view again after it moved
  TView* (*frontMost)();                                 // the root view's front-most view
  TView* (*frontMostApp)();                              // the root view's front-most application view
  TView* (*findView)(TView* view, const RefVar& frame);  // the view of a frame within a view
  TView* (*nextKeyView)(TView* view);                    // the key view after a view
  TView* (*findRestorableKeyView)(TView* view);          // the key view that can come back for a view
  Ref (*makeViewMethods)();                              // the methods frame every view inherits
  Ref (*printObject)(const RefVar& value);               // a value's printed text as a string
  // Stroke handling around showing and hiding: block, unblock, throw away queued strokes.
  void (*blockStrokes)();
  void (*unblockStrokes)();
  void (*flushStrokes)();
  // The show and hide effects: prepares one (an effect object, or null) and runs it with a sound.
  void* (*setupPlainEffect)(TView* view, bool show);
  void (*doEffect)(void* effect, const RefVar& sound);  // runs the effect and disposes of it
  void (*disposeEffect)(void* effect);                  // disposes of an effect that is not run
  void (*hilite)(TView* view, bool on);       // a selected view draws its hilite again
  void (*caretViewGone)(TView* view);         // the view holding the caret goes away
  void (*setPopup)(TView* view, bool popup);  // the view stops (or starts) being the pop-up
  void (*updateInk)(const Rect& area);        // the recognition framework redraws its ink
  void (*initCorrection)();                   // makes the global correction information
  // The caret: whether the drawn caret is still right (and where it should be); without a hook the
  // caret answers "none" and is always valid.
  bool (*caretValid)(Point* point);
  void (*findDefaultButtonAndCaretSlip)(TView** button, TView** slip);
  bool (*caretMeets)(RgnHandle area);     // the drawn caret's rectangle meets the area
  void (*restoreCaretBits)();             // puts back the screen bits under the drawn caret
  void (*drawCaret)(const Point& point);  // draws the caret when it is enabled
  // Draws one segment of a hilite stroke on the screen (the first of the stroke when first is set).
  void (*drawHiliteLine)(Point from, Point to, bool first);
};
extern TViewHooks gViewHooks;

// Starts the view system: the canonical frames, the slot-cache table, `displayParams`, the root
// template (NIL: the built-in one), the application responder and the root view. A second call makes
// no second root view.
void InitViewSystem();
void InitViewSystem(const RefVar& rootTemplate);
Ref MakeRootTemplate();
// Deletes the root view with every view and the application responder, and forgets the view system's
// globals, so that it can start again (for tests and an embedding host that stops the display).
void ShutDownViewSystem();
