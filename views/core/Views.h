// The view objects: the base classes of the view system (`TxObject`, `TResponder`, `TView`), the view
// flags, the clipper of top-level views, the child-list iterators, the slot cache, building views
// from templates and the view tree, and view geometry. A view is the host half of a pair whose other
// half is its context frame; scripts reach the view only through that frame's `viewCObject` slot,
// which this file never trusts without checking it against the set of live views.
#pragma once

#include <cstdint>

#include "base/List.h"
#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "objects/Objects.h"

// View flags (`viewFlags`).
constexpr uint64_t vVisible = 0x1;
constexpr uint64_t vReadOnly = 0x2;
constexpr uint64_t vApplication = 0x4;
constexpr uint64_t vCalculateBounds = 0x8;
constexpr uint64_t vClipping = 0x20;
constexpr uint64_t vFloating = 0x40;
constexpr uint64_t vWriteProtected = 0x80;
constexpr uint64_t vClickable = 0x200;
constexpr uint64_t vStrokesAllowed = 0x400;
constexpr uint64_t vGesturesAllowed = 0x800;
constexpr uint64_t vCharsAllowed = 0x1000;
constexpr uint64_t vNumbersAllowed = 0x2000;
constexpr uint64_t vLettersAllowed = 0x4000;
constexpr uint64_t vPunctuationAllowed = 0x8000;
constexpr uint64_t vShapesAllowed = 0x10000;
constexpr uint64_t vMathAllowed = 0x20000;
constexpr uint64_t vPhoneField = 0x40000;
constexpr uint64_t vDateField = 0x80000;
constexpr uint64_t vTimeField = 0x100000;
constexpr uint64_t vAddressField = 0x200000;
constexpr uint64_t vNameField = 0x400000;
constexpr uint64_t vCapsRequired = 0x800000;
constexpr uint64_t vCustomDictionaries = 0x1000000;
constexpr uint64_t vAnythingAllowed = 0x1FFFE00;
constexpr uint64_t vSelected = 0x2000000;
constexpr uint64_t vClipboard = 0x4000000;
constexpr uint64_t vNoScripts = 0x8000000;
constexpr uint64_t vBuilding = 0x10000000;
constexpr uint64_t vHasIdlerHint = 0x20000000;
constexpr uint64_t vMarked = 0x40000000;
constexpr uint64_t vClosing = 0x80000000;
constexpr uint64_t vClosingMask = vBuilding | vClosing;       // both set: the view is closing
constexpr uint64_t kTemplateFlagsMask = 0x0FFFFFFF;           // the bits templates and scripts give
constexpr uint64_t kFlagsSeenInFrame = vVisible | vSelected;  // written back into `viewFlags`

// `viewJustify` bits.
constexpr uint64_t kJustifyBits = 0x3FFFFFFF;  // bits 0-29: the slot's value
constexpr uint64_t kJustifyModal = 0x40000000;
constexpr uint64_t kJustifyHMask = 0x30;
constexpr uint64_t kJustifyHCenter = 0x10;
constexpr uint64_t kJustifyHRight = 0x20;
constexpr uint64_t kJustifyHFull = 0x30;
constexpr uint64_t kJustifyVMask = 0xC0;
constexpr uint64_t kJustifyVCenter = 0x40;
constexpr uint64_t kJustifyVBottom = 0x80;
constexpr uint64_t kJustifyVFull = 0xC0;
constexpr uint64_t kJustifyNoOrigin = 0x100;
constexpr uint64_t kJustifySiblingMask = 0x7E00;
constexpr uint64_t kJustifySiblingHMask = 0xE00;
constexpr uint64_t kJustifySiblingHCenter = 0x200;
constexpr uint64_t kJustifySiblingHRight = 0x400;
constexpr uint64_t kJustifySiblingHFull = 0x600;
constexpr uint64_t kJustifySiblingHLeft = 0x800;
constexpr uint64_t kJustifySiblingVMask = 0x7000;
constexpr uint64_t kJustifySiblingVCenter = 0x1000;
constexpr uint64_t kJustifySiblingVBelow = 0x2000;
constexpr uint64_t kJustifySiblingVFull = 0x3000;
constexpr uint64_t kJustifySiblingVTop = 0x4000;
constexpr uint64_t kJustifyBoundsFromChildren = 0x8000;
constexpr uint64_t kJustifyOverflow = 0x10000;
constexpr uint64_t kJustifyPercentLeft = 0x4000000;
constexpr uint64_t kJustifyPercentRight = 0x8000000;
constexpr uint64_t kJustifyPercentTop = 0x10000000;
constexpr uint64_t kJustifyPercentBottom = 0x20000000;
constexpr uint64_t kJustifyPercentMask = 0x3C000000;

// View class numbers.
constexpr long kViewClassView = 74;
constexpr long kViewClassRoot = 75;
constexpr long kFirstViewClass = 74;
constexpr long kLastViewClass = 108;
constexpr long kDataViewClassBit = 0x10000;

// Slot-cache indexes.
enum ESlotCacheIndex : long {
  kCacheViewQuitScript = 0,
  kCacheStyles,
  kCacheTabs,
  kCacheRealData,
  kCacheText,
  kCacheViewTransferMode,
  kCacheViewFont,
  kCacheViewOriginY,
  kCacheViewOriginX,
  kCacheViewJustify,
  kCacheViewFlags,
  kCacheViewDrawScript,
  kCacheViewIdleScript,
  kCacheViewSetupChildrenScript,
  kCacheViewChildren,
  kCacheButtonClickScript,
  kCacheViewClickScript,
  kCacheViewFormat,
  kCacheViewBounds,
  kCacheViewShowScript,
  kCacheViewStrokeScript,
  kCacheViewGestureScript,
  kCacheViewHiliteScript,
  kCacheAllocateContext,
  kCacheKeyPressScript,
  kCacheViewKeyUpScript,
  kCacheViewKeyDownScript,
  kCacheViewKeyRepeatScript,
  kCacheStepAllocateContext,
  kCacheViewChangedScript,
  kCacheViewRawInkScript,
  kCacheViewInkWordScript,
  kCacheViewKeyStringScript,
  kCacheViewCaretActivateScript,
  kSlotCacheCount
};
extern const char* const kSlotNames[kSlotCacheCount];

class TView;
class PUnitPublic;
class PStrokePublic;
class TDragInfo;
using TViewList = CList;

// The root of the view-system classes: allocated zero-filled from the memory manager.
class TxObject {
 public:
  static void* operator new(size_t size);
  static void operator delete(void* object);
  virtual long ClassID() const { return 0; }
  virtual bool DerivedFrom(long) const { return false; }
  virtual ~TxObject() = default;
  virtual long Key() const { return 0; }
};

// An object that receives command frames.
class TResponder : public TxObject {
 public:
  virtual bool DoCommand(const RefVar& command);
  virtual long RealDoCommand(const RefVar& command) { return 0; }
};

// The visible and full regions of a top-level view.
class TClipper {
 public:
  TClipper();
  ~TClipper();
  TClipper(const TClipper&) = delete;
  TClipper& operator=(const TClipper&) = delete;
  void UpdateRegions(TView* view);
  void Offset(Point delta);
  bool RecalcVisible(RgnHandle cover);

  RgnHandle fullRgn;
  RgnHandle visRgn;
  bool obscured;
};

// Iterators over lists of pointers; each stops at the first null element.
class TListLoop {
 public:
  explicit TListLoop(CList* list) : fList(list), fIndex(-1), fCount(list->Count()) {}
  void* Next();
  void* Current() const;
  void Reset();
  void RemoveCurrent();

 private:
  CList* fList;
  long fIndex;
  long fCount;
};
class TBackwardLoop {
 public:
  explicit TBackwardLoop(CList* list) : fList(list), fIndex(list->Count()) {}
  void* Next();
  void* Current() const;

 private:
  CList* fList;
  long fIndex;
};
class TBackwardViewListLoop : public TBackwardLoop {
 public:
  using TBackwardLoop::TBackwardLoop;
  TView* Next() { return static_cast<TView*>(TBackwardLoop::Next()); }
};

class TView : public TResponder {
 public:
  TView();
  ~TView() override;

  long ClassID() const override { return kViewClassView; }
  bool DerivedFrom(long classID) const override { return classID == kViewClassView; }
  bool DoCommand(const RefVar& command) override;
  long RealDoCommand(const RefVar& command) override;
  virtual void Constructor(const RefVar& context, TView* parent);
  virtual void Delete();
  // The `textFlags` slot (proto lookup), 0 when it is not an integer.
  virtual long TextFlags() const;
  virtual void OuterBounds(Rect* bounds);
  virtual bool InsideView(Point& point);
  virtual void SetBounds(const Rect& bounds);
  virtual void ChildBoundsChanged(TView* child, Rect& bounds) {}
  virtual void SetupForm();
  virtual void SetupDone();
  virtual void Hide();
  virtual Ref GetValue(const RefVar& slot, const RefVar& cls);
  virtual Ref SetValue(const RefVar& slot, const RefVar& value);
  virtual Ref Changed(const RefVar& slot);
  virtual Ref Changed(const RefVar& slot, const RefVar& frame);
  virtual void Dirty(const Rect* area);
  virtual void PreDraw(Rect& area);
  virtual void RealDraw(Rect& area) {}
  virtual void PostDraw(Rect& area);
  virtual void RemoveAllHilites();
  virtual void RemoveAllViews();
  virtual long Idle(long);
  virtual void SimpleOffset(Point delta, bool fromParent);
  virtual void Scale(const Rect& from, const Rect& to);

  // Keys, selection and the caret; text views override the defaults.
  virtual bool HandleKeyEvent(const RefVar& command, unsigned long id, unsigned char* isCommandKey);
  virtual bool DoEditCommand(long op);
  virtual void Hilite(bool on);
  virtual bool Hilited();
  virtual void RemoveHilite(const RefVar& hilite);

  // Hiliting.
  virtual void DrawHiliting() {}
  virtual void DrawHilitedData();
  // Whether a hilite gesture of the kind selects the view (1) or not (0); selects it when act is set.
  virtual long HandleHilite(PUnitPublic* unit, long kind, bool act);
  virtual long HandleScrub(const Rect& r, long kind, PUnitPublic* unit, bool act);
  virtual void DrawHilites(bool) {}
  virtual bool IsCompletelyHilited(const RefVar&) { return true; }
  virtual void HiliteAll();
  virtual void DeleteHilited(const RefVar& hilite);
  virtual long GlobalHiliteBounds(Rect* r);
  virtual void GlobalHiliteResizeBounds(Rect* r);
  virtual long GlobalHilitePinnedBounds(Rect* r) { return GlobalHiliteBounds(r); }
  virtual bool PointInHilite(Point& p);
  virtual long ClickOptions() { return 1; }
  // Dragging: what a view shows of its dragged data, and behind it (true when the view drew that).
  virtual void DrawDragData(const Rect& r);
  virtual bool DrawDragBackground(const Rect& r, bool flag);
  // Drag and drop: each default runs the view's script for the step.
  virtual bool AddDragInfo(TDragInfo* info);
  virtual Ref GetDropData(const RefVar& dropType, const RefVar& dragRef);
  virtual Ref GetSupportedDropTypes(Point& p);
  virtual bool AcceptDrop(TDragInfo& info, Point& p);
  virtual bool Drop(const RefVar& dropType, const RefVar& data, Point* p);
  virtual bool DropMove(const RefVar& dragRef, Point& offset, Point& lastPoint, bool copy);
  virtual bool DropRemove(const RefVar& dragRef);
  virtual bool DropDone();
  virtual bool DropApprove(TView* target);
  virtual bool DragFeedback(TDragInfo& info, Point& p, bool show);
  virtual void DrawScaledData(const Rect& from, const Rect& to, Rect* out);
  virtual Ref GetClipboardDataBits(Rect* r);
  virtual TView* TargetDrop(TDragInfo& info, Point& p);
  virtual TView* FindDropView(TDragInfo& info, Point& p) { return this; }
  virtual long DragAndDrop(PStrokePublic* stroke, const Rect& dragRect, Rect* limit, const Rect* clipRect,
                           bool copy, TDragInfo& info, const Rect* bounds);
  virtual void EndDrag(TDragInfo& info, TView* target, Point start, Point dropPoint, Point finalPoint,
                       bool copy);
  void AlignDragPtToGrid(TDragInfo& info, Point* delta);
  Ref Hilites();
  Ref FirstHilite();
  bool IsGridded(const RefVar& grid, Point* spacing);
  bool AddHiliter(PUnitPublic* unit);
  static bool IsLassoStroke(PUnitPublic* unit);
  virtual void Select(bool on, bool exclusive);
  virtual void SelectNone();
  virtual void ActivateSelection(bool on);
  virtual void SetCaretOffset(long* start, long* length) {}
  virtual void SetSelection(const RefVar& selection, long* start, long* length) {}
  virtual Ref GetSelection() { return NILREF; }
  virtual void OffsetToCaret(long offset, Rect* caret);
  virtual void PointToCaret(Point& point, Rect* caret, Rect* other);
  virtual Ref GetRangeText(long start, long end) { return NILREF; }
  Ref GetTextStyle();

  // Visibility and drawing.
  void Show();
  void GetFrontMask(RgnHandle mask) const;
  // Narrows the current port's visible region for drawing this view; answers the previous visible
  // region, which the caller puts back and disposes of (null when no region could be had).
  RgnHandle SetupVisRgn() const;
  void NarrowVisByIntersectingObscuringSiblingsAndUncles(TView* top, const Rect* area);
  void Draw(RgnHandle area, bool force);
  void Draw(const Rect& area, bool force);
  void DrawChildren(RgnHandle area, TView* after);
  void DrawChildren(const Rect& area, TView* after);
  // Called on the root view: redraws owner's part of the tree inside a dirty region.
  void Update(RgnHandle area, TView* owner);
  static bool Printing();
  // Sets the pen pattern from the slot's value; madeHere (when given) says whether the caller owns it.
  bool SetCustomPattern(const RefVar& slot, bool* madeHere = nullptr);

  // Flags.
  void SetFlags(uint64_t bits);
  void ClearFlags(uint64_t bits);
  bool IsClosing() const { return (viewFlags & vClosingMask) == vClosingMask; }
  TClipper* Clipper() const;
  bool HasVisRgn() const;
  bool VisibleDeep() const;
  void Dump(long depth);

  // The slot cache.
  bool CacheBit(long index) const;
  void SetCacheBit(long index, bool present);
  Ref GetCacheProto(long index);
  Ref GetCacheVariable(long index);
  void InvalidateSlotCache(long index) { SetCacheBit(index, true); }
  static Ref SlotCacheRef(long index);

  // Variables.
  Ref GetVar(const RefVar& slot);
  Ref GetProto(const RefVar& slot);
  void SetContextSlot(const RefVar& slot, const RefVar& value);
  void SetDataSlot(const RefVar& slot, const RefVar& value);
  Ref DataFrame();
  Ref GetWriteableProtoVariable(const RefVar& slot);
  Ref GetWriteableVariable(const RefVar& slot);

  // Scripts.
  Ref RunScript(const RefVar& message, const RefVar& args, bool useVariable, bool* ran = nullptr);
  Ref RunCacheScript(long index, const RefVar& args, bool useVariable, bool* ran = nullptr);
  void Sync();

  // Building and the tree.
  static Ref BuildContext(const RefVar& viewTemplate, bool force);
  static Ref GetCacheContext(const RefVar& viewTemplate);
  static TView* BuildView(TView* parent, const RefVar& context);
  void AddView(TView* child);
  TView* AddView(const RefVar& viewTemplate);
  void AddViews(bool refresh);
  TView* AddChild(const RefVar& context);
  Ref Children();
  TView* AddToSoup(const RefVar& frame);
  void RemoveFromSoup(TView* child);
  void RemoveView();
  void RemoveChildView(TView* child);
  void RemoveUnmarked();
  void ReorderView(TView* child, long index);
  void BringToFront();
  void MoveChildBehind(TView* child, TView* other);
  TView* FindID(long id);
  static TView* Exists(TViewList* list, const RefVar& viewTemplate);
  static TView* DataExists(TViewList* list, const RefVar& frame);
  bool HasChildren() const { return children->Count() > 0; }

  // The key-view chain and finding views.
  // Whether the context frame, or a frame along its `_proto` chain, is proto (false without a frame).
  bool ProtoedFrom(const RefVar& proto);
  // Appends the key-view candidates of the visible descendants, each after its own descendants.
  virtual void BuildKeyChildList(TViewList* list, long direction, long mode);
  // The key view after (direction >= 0) or before (-1) current in this view's tab scope.
  TView* NextKeyView(TView* current, long direction, long mode);
  TView* FindView(Point p, unsigned long mask);
  // The first view of the subtree whose data is target; hidden views are not looked into.
  TView* FindView(const RefVar& target);
  // The front-most view under p whose flags share a bit with mask (any view for mask 0); distance is
  // 0 when one is found, else 0x10000; clipped says whether a clipping view held the point.
  TView* FindClosestView(Point p, unsigned long mask, long* distance, bool* clipped);
  long Distance(Point p, Point* slop);
  TView* FrontMost();
  TView* FrontMostApp();
  // The ancestor that is a child of the root view (the view itself for such a child).
  TView* GetWindowView();
  Ref ChildViewFrames();
  // How many leading entries of a view list are children of the root view with a clipper.
  static long GetLastClipper(TViewList* list);

  // Geometry.
  void JustifyBounds(Rect* bounds);
  void DejustifyBounds(Rect* bounds);
  static void ParentBoundsFor(TView* view, TView* parent, Rect* bounds);
  void RecalcBounds();
  void WriteBounds(const Rect& bounds);
  void Move(const Point& delta);
  void Offset(Point delta);
  void SetOrigin(Point& origin);
  void ChildViewMoved(TView* child, Point delta);
  void GetChildOrigin(Point* origin);
  Point ContentsOrigin();
  Point LocalOrigin();
  long ChildrenHeight(long* gaps);
  long SetChildrenVertical(long top, long gap);
  static void OuterBounds1(Rect* bounds, uint64_t format);
  static void TrimRect(const Rect& a, const Rect& b, Rect* out);

  // Fields, in the order every view Part relies on.
  int64_t id;
  uint64_t viewFlags;
  uint64_t viewFormat;
  Rect viewBounds;
  uint64_t cacheBits0;
  TView* parent;
  TViewList* children;
  RefStruct context;
  uint64_t viewJustify;
  uint64_t cacheBits1;

  // Operations in progress on this view (scripts may close it meanwhile) and whether `Delete` has
  // run: a deleted view is freed when the outermost operation on it ends.
  long fBusy;
  bool fDeleted;

  static int64_t gViewIdCounter;
  static TViewList* const gEmptyViewList;

 protected:
  friend class TViewOperation;
  void Free();
  Ref ContextRef() const { return context.Get(); }
  void RemoveFromChildList(TView* child);
  void MakeChildList();
  void BoundsFromChildren();
  long JustifyValue();
  static Ref ReadBoundsSlot(TView* view, Rect* bounds);
};

// Keeps a view alive (not freed, though perhaps deleted) while an operation on it runs scripts.
class TViewOperation {
 public:
  explicit TViewOperation(TView* view) : fView(view) { ++view->fBusy; }
  ~TViewOperation();
  TViewOperation(const TViewOperation&) = delete;
  TViewOperation& operator=(const TViewOperation&) = delete;
  bool Gone() const { return fView->fDeleted; }

 private:
  TView* fView;
};

// The canonical frames of the script world; made by `InitViewPrototypes` when the ROM's objects do not
// supply them. Collector roots once the view system starts.
extern Ref Rcanonicalcontext;
extern Ref Rcanonicaldatacontext;
extern Ref Rrootcontext;
extern Ref Rslotcachetable;
extern Ref Rviewroot;
extern RefStruct* gSlotCacheTable;

void InitViewPrototypes();

// Calls the script world's global function `BadWickedNaughtyZoop` (code, NIL) when there is one.
void BadWickedNaughtyZoop(long code);

// A view's bounds from its `viewBounds` frame: four integers, where TRUE stands for 0 (templates built
// by the book reader give TRUE for a coordinate measured from the origin). False when one is neither.
bool ViewBoundsFromFrame(const RefVar& frame, Rect* bounds);

// Lookups from frames.
TView* GetView(const RefVar& frame);
TView* GetView(const RefVar& frame, const RefVar& key);
TView* FailGetView(const RefVar& frame);
TView* FailGetView(const RefVar& frame, const RefVar& key);
TView* GetFrontCommandKeyView();
bool ProtoEQ(const RefVar& frame, const RefVar& proto);
// The view protos that the key-view chain recognises on `_proto` chains; NIL without the ROM's objects.
Ref ProtoContainerView();
Ref ProtoInputLine();
Ref ProtoStaticText();
bool SoupEQ(const RefVar& a, const RefVar& b);

// The set of live views and clippers: a script-visible address that is not one of them names nothing.
bool IsLiveView(const void* view);
bool IsLiveClipper(const void* clipper);
long LiveViewCount();

// Whether the view is the root view (its own parent).
inline bool IsRootView(const TView* view) {
  return view->parent == view;
}
