// The edit view: the free-form surface whose children are data views (paragraphs, shapes, ink,
// pictures). It turns words, ink, shapes, keys, taps and scrubs into new children or edits of the ones
// it has, keeps the selection of whole children in the children's own hilites, and places every new
// child on its lines, its grid and the edges of its neighbours. The paragraph and polygon views, the
// recognizers and ink are reached only through `gEditViewServices`, where null means absent.
#pragma once

#include <cstdint>
#include <vector>

#include "views/classes/DataViews.h"
#include "views/core/DragAndDrop.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/Views.h"

constexpr long kPolygonViewClass = 82;
constexpr long kParagraphClass = 81;

// Click-option bits of a selection: it can be dragged, shown as a box with a resize border (and
// scaled), and its vertices dragged.
constexpr long kClickDrag = 0x1;
constexpr long kClickResizeBox = 0x2;
constexpr long kClickDistort = 0x4;

// `hiliteMask` values: the resize box hidden, and let through.
constexpr int64_t kHiliteMaskNoBox = -3;
constexpr int64_t kHiliteMaskAll = -1;

// Text flags the edit view reads: scripts run first; scrubbed children stay; the resize border
// takes no taps.
constexpr long kTextFlagScriptsFirst = 0x2000;
constexpr long kTextFlagKeepScrubbed = 0x80;
constexpr long kTextFlagNoResize = 0x40;
// Input completion of the text flags.
constexpr uint64_t kInputTextFlagsAny = 0x1C000;
constexpr uint64_t kInputTextFlagsReadOnly = 0x4000;
constexpr uint64_t kInputTextFlagsWritable = 0xC000;

// Recognition flag masks: any text, and the bits that recognition configurations are built from.
constexpr uint64_t kTextRecognitionFlags = 0x17EF000;
constexpr uint64_t kRecConfigFlagsMask = 0x1FFFF00;

constexpr UniChar kInkWordCharacter = 0xF701;

// The idler kind of the double-tap timer.
constexpr long kDoubleTapIdler = 2;

class TEditView;

// What the edit view uses of the paragraph and polygon views, recognition, the shape recognizer, ink,
// and the view functions and tracking not built yet. Every member may be null (absent); the edit view
// then does without: no text, no form, no ink, and tracking that answers false.
struct TEditViewServices {
  // Paragraph and polygon views.
  Ref (*paragraphText)(TView* paragraph);                                 // the text string
  long (*pointToOffset)(TView* paragraph, Point p, long mode);            // negative: no character
  bool (*isMidWordLetterInsertion)(TView* paragraph, PUnitPublic* unit);  // a letter inside a word
  Ref (*makeParagraphForm)(const UniChar* chars, unsigned long length, const Rect& bounds,
                           const RefVar& info);
  void (*doInsertItems)(TView* view, const RefVar& items, bool addSpace, bool undoable, long insertOffset,
                        long replaceChars, bool moveCaret, const RefVar& defaultFontSpec);
  bool (*insertItemsAtCaret)(const RefVar& spec);
  bool (*paragraphInsertItems)(TView* paragraph, const RefVar& items);
  Ref (*makePolygonForm)(const Point* points, long count, long shapeType, const Rect& bounds, long penSize);

  // Recognition and pen input.
  TView* (*getRecognitionView)(TView* view);
  Ref (*buildRecConfig)(TView* view, uint64_t mask);
  long (*doubleTapInterval)();                 // ticks; 27 without it
  long (*getCommand)(unsigned long unitType);  // the command id of a unit type, 0 for none
  long (*contextGravity)();                    // pixels
  void (*screenRect)(Rect* r);
  TView* (*skipView)();
  void* (*newUnitList)();
  void (*addUnit)(void* list, void* unit);
  void* (*makeGeneralShape)(PUnitPublic* unit, const RefVar& points, const Rect& bounds, long viewId);
  void (*adjustForInk)(Rect* r);
  void (*openKeypadFor)(TView* view);
  void (*addDeferredStroke)(const RefVar& ink, long h, long v);
  void (*readDomainOptions)();
  Ref (*correctInfo)();
  void (*insertRange)(const RefVar& store, const RefVar& info, TView* view);
  Ref (*extractRange)(const RefVar& store, TView* view, long start, long end);
  void (*deletedCorrectionInfo)(const RefVar& store, TView* view);
  void (*addWordInfo)(TView* view, long start, long end, PUnitPublic* unit);

  // Raw ink and ink words: the ink object of strokes with its bounds (NIL when none is made).
  Ref (*inkFromStrokeBundle)(const RefVar& bundle, Rect* bounds);
  Ref (*inkFromUnit)(PUnitPublic* unit, Rect* bounds);
  Ref (*inkFromPoints)(const Point* points, long count, Point origin, Rect* bounds);
  Ref (*strokeBundleToInkWord)(const RefVar& bundle);
  Ref (*adjustInkWordXHeight)(const RefVar& inkWord, bool numbers);
  void (*getInkWordInfo)(const RefVar& inkWord, long* width, long* ascent, long* descent);

  // View functions and effects: the current caret information and setting it, the poof effect.
  Ref (*getCaretInfo)();
  void (*setCaretInfo)(const RefVar& view, const RefVar& info);
  void (*poof)(const Rect& area, const RefVar& sound);
};
extern TEditViewServices gEditViewServices;

// Globals of the edit view's input and tracking.
extern bool gHiliteClickMakeCopy;
extern bool gLassoedDrag;
extern bool gAboutToOpenSoftKeyboard;
extern unsigned long gLastTapDragClick;
extern bool gAddWordInfo;
extern bool gScalingFeeedback;
// The mapping that scale tracking applies to the drawn resize border: from one rectangle to another;
// an empty `from` maps nothing.
struct TEditViewTransform {
  Rect from;
  Rect to;
};
extern TEditViewTransform gEditViewTransform;

// A hilite over the vertices of a shape (the polygon view's hilites are such): distort tracking reads
// and moves its vertices, relative to the view's top-left corner.
class TVertexHilite : public THilite {
 public:
  virtual long VertexCount() = 0;
  virtual Point Vertex(long index) = 0;
  virtual void SetVertex(long index, Point p) = 0;
};

class TEditView : public TView {
 public:
  long ClassID() const override { return kEditViewClassNumber; }
  bool DerivedFrom(long classID) const override {
    return classID == kEditViewClassNumber || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void ChildBoundsChanged(TView* child, Rect& oldBounds) override;
  void SetupDone() override;
  Ref GetValue(const RefVar& slot, const RefVar& arg) override;
  Ref SetValue(const RefVar& slot, const RefVar& value) override;
  void SetSelection(const RefVar& selection, long* start, long* end) override;
  Ref GetSelection() override;
  void ActivateSelection(bool on) override;
  void OffsetToCaret(long offset, Rect* caret) override;
  void PointToCaret(Point& p, Rect* caret, Rect* width) override;
  long Idle(long kind) override;
  void DrawHiliting() override;
  void DrawHilitedData() override;
  void HiliteAll() override;
  void RemoveAllHilites() override;
  long GlobalHiliteBounds(Rect* r) override;
  void GlobalHiliteResizeBounds(Rect* r) override;
  long GlobalHilitePinnedBounds(Rect* r) override;
  bool PointInHilite(Point& p) override;
  void BuildKeyChildList(TViewList* list, long direction, long mode) override;
  void PostDraw(Rect& area) override;
  bool AddDragInfo(TDragInfo* info) override;
  Ref GetDropData(const RefVar& dropType, const RefVar& item) override;
  Ref GetSupportedDropTypes(Point& p) override;
  TView* FindDropView(TDragInfo& info, Point& p) override;
  bool Drop(const RefVar& dropType, const RefVar& data, Point* p) override;
  bool DropMove(const RefVar& item, Point& delta, Point& p, bool copy) override;
  bool DropRemove(const RefVar& item) override;
  bool DropDone() override;

  // The edit view's own virtual operations, in order.
  virtual void DrawScaledViews(const Rect& from, const Rect& to);
  virtual void PositionCaret(Point& p, bool click);
  virtual void HandleTap(Point& p);
  virtual bool Scrub(PUnitPublic* unit);
  virtual bool HandleCaret(PUnitPublic* unit);
  virtual bool HandleLineGesture(PUnitPublic* unit);

  // The hilite set.
  bool HasHilitedChildren(long n, TView** last);
  long CountHilites();
  void DetermineKeyView();
  void InvalAllHilites();
  bool AddHiliter(PUnitPublic* unit);
  void GlobalSelectedBounds(Rect* r);
  void DirtyBoxHilites();
  // A new array of the hilited children in reading order (the caller deletes it); null for none.
  TViewList* GetHilitedViewsSorted();

  // The caret and alignment.
  void SetCaretRectLocal(const Rect& r) { caretRect = r; }
  void SetCaretRectGlobal(const Rect& r);
  Point GetCaretLocalTopLeft() const { return Point{caretRect.top, caretRect.left}; }
  Point GetCaretGlobalTopLeft();
  bool HasCaret() const { return caretRect.top != kUnsetRectTop; }
  void ClearCaret();
  TView* TextContainingPoint(Point& p, Rect* width, long* score);
  bool ValidateCaret(bool check);
  TView* MoveBetweenParagraphs(long v, long direction);
  void AlignToLineSpacing(Rect* r, long y, long offset);
  void AlignBounds(const Rect& word, const Rect& item, Rect* out);

  // Handwriting input.
  bool HandleWordUnit(PUnitPublic* unit);
  TView* HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Rect& box,
                    PUnitPublic* unit, const RefVar& info, long* offset);
  TView* AddNewParagraph(const UniChar* chars, unsigned long length, const Rect& bounds, const Rect& box,
                         PUnitPublic* unit, const RefVar& info, long* offset, const RefVar& inkWord,
                         unsigned long inkEndTime = 0);
  TView* AddForm(const RefVar& form);
  void JamText(const UniChar* chars, unsigned long length);
  void HandleInkWord(const RefVar& command);
  bool HandleInk(const RefVar& strokeBundle);
  bool HandleInk(PUnitPublic* unit);
  bool HandleInk(Handle shape);
  bool HandleShape(Handle shape, long shapeType);
  bool HandleInsertItems(const RefVar& items);
  void PlaybackInk(const RefVar& mode);
  void ResetHilitesForNewWord();

  // Dragging, scaling and distorting the selection.
  void GetDragInfo(TDragInfo* info, bool copy);
  // Scales the hilited children from the box selected to where the pen takes the corner nearest s;
  // false when the pen never moved far enough.
  bool TrackScale(Point s, PStrokePublic* stroke, const Rect& selected);
  // Drags the vertices of selected shapes near s; false when none is near enough.
  bool TrackDistort(Point s, PStrokePublic* stroke);
  // Splits every partly hilited child so that each hilite covers a child of its own.
  void DiceHilited();
  // Merges the hilited paragraphs into the first one.
  void CleanupData();

  // Commands.
  bool HiliteClick(PStrokePublic* stroke);
  bool ScrubHilite(const Rect& r);
  void DeleteHilitedViews();
  long AddDataCommand(const RefVar& command);
  long RemoveDataCommand(const RefVar& command);
  bool RereadSelectedInk();

  // Fields, in order.
  int16_t lineSpacing = 0;
  int64_t hiliteMask = kHiliteMaskNoBox;
  Rect caretRect{kUnsetRectTop, 0, kUnsetRectTop, 0};
  bool tapPending = false;
  Point pendingTap{};
  uint64_t inputTextFlags = 0;
  bool addingHilites = false;

 private:
  void BoxDirty();
  bool InsideThis(TView* view) const;
  long CommandForInk(const RefVar& command);
  long CommandForInkWord(const RefVar& command);
  long CommandForContextUnits(const RefVar& command);
  long CommandForDoubleTap(const RefVar& command, bool scriptsFirst);
  long CommandForKey(const RefVar& command, unsigned long id);
  TView* AddInkView(const RefVar& ink, const Rect& bounds);
};

// Plain functions of the edit view.
// Raises r's left and top to box's and lowers its right and bottom to box's (r may end up empty).
void ClipBoxToBox(Rect* r, const Rect* box);
void DrawResizeBorder(const Rect& box, const Rect* clip);
int16_t AlignToGrid(long value, long spacing);
long RangeDistance(long a0, long a1, long b0, long b1);
long TextOrInkWordsEnabled(TView* view);
bool ViewAllowsText(TView* view);
bool ViewExpectsNumbers(TView* view);
bool ValidTextEditCaret(PUnitPublic* unit);
bool ValidLineGesture(PUnitPublic* unit);
void TimeStampTextChange(TView* view);
void RemoveInk(TEditView* view, PUnitPublic* unit);
bool HandleInk(TEditView* view, const RefVar& strokeBundle);
bool PartOfTapDrag(PUnitPublic* unit);
bool IsOldInk(TView* view);
bool ContainsHilitedInkWord(TView* view);
bool HitsOldHilitedInk(TView* view, Point p);

// The corrector: whether the correction view is open, remote writing switched off for one input, and
// the correction view told that hilites are busy.
bool CorrectorUp();
unsigned long SetRemoteForCorrector();
void RestoreRemoteForCorrector(unsigned long saved);
Ref SetCorrectorBusy();
void RestoreCorrectorBusy(const RefVar& saved);

// The view that governs recognition for a view (the view itself without the recognition framework).
TView* RecognitionViewFor(TView* view);
// The ticks between two taps that make a double tap.
long DoubleTapInterval();

void RegisterEditViewClass();
