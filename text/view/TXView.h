// The styled-text view, view class 108: one styled-text document shown and edited in the view system,
// with the adapters that let the engine draw through the view's port, hilite through the view and draw
// page separators, an optional ruler bar above the text, and the external form that saves and loads the
// document. While the view is set up its engine exists; a failed load leaves a fresh, empty engine.
#pragma once

#include "text/engine/Dazidizivi.h"
#include "text/engine/TXFrames.h"
#include "views/core/Views.h"

class PStrokePublic;
class PUnitPublic;
class TDragInfo;
class TXCommand;
class TXKeyCommand;
class TXVeltRulerUI;

constexpr long kTXViewClassID = 108;

// Bits of `TXView::fStateFlags`.
constexpr uint64_t kTXViewHasScrollerScript = 1;
constexpr uint64_t kTXViewModified = 2;
constexpr uint64_t kTXViewTapPending = 4;
constexpr uint64_t kTXViewPaged = 8;

// The text flags that `TextFlags` adds when the template gives none of them.
constexpr long kTXTextFlagsMask = 0x4000 | 0x8000 | 0x10000;
constexpr long kTXTextFlagsReadOnly = 0x4000;
constexpr long kTXTextFlagsEditable = 0xC000;

// The character that ends a paragraph.
constexpr unsigned short kTXReturnChar = 13;

// The clipboard's picture shows this many characters of the selection, then an ellipsis.
constexpr long kTXClipboardPictureChars = 128;
constexpr unsigned short kTXEllipsisChar = 8230;

// The ruler strip above the text.
constexpr long kTXRulerStripHeight = 38;

// The store validity failure of `SetStore`.
constexpr long kTXViewErrBadStore = -48017;

// The view's selection: a changed selection is reported to the root view's key view, and taps are
// counted by the recognizer (a double tap sets the flag), not by time and place.
class TXVeltHilite : public TXHilite {
 public:
  explicit TXVeltHilite(TView* view) : fView(view) {}
  int SetHiliteRange(const TXOffsetRange& range, unsigned char show, unsigned char updateKeyView) override;
  long CalcCountClicks(Point, unsigned long, long) override { return fDoubleTap ? 2 : 1; }
  TView* fView;
  unsigned char fDoubleTap = 0;
};

// The pen as the engine's clicks read it: a recognition stroke while the pen is down, or a point (a
// deferred tap).
class TXVeltPen : public TXPointingDevice {
 public:
  explicit TXVeltPen(PStrokePublic* stroke) : fStroke(stroke) {}
  explicit TXVeltPen(Point point) : fPoint(point) {}
  Point FirstLocation() override;
  Point CurrentLocation() override;
  bool IsStillDown() override;
  long GetDoubleClickTime() override { return 0; }
  void InkOff();
  PStrokePublic* Stroke() const { return fStroke; }

 private:
  PStrokePublic* fStroke = nullptr;
  Point fPoint{0, 0};
};

class TXVeltDisplay : public TXDisplay {
 public:
  explicit TXVeltDisplay(TView* view);
  ~TXVeltDisplay() override;
  void BeginEdit(TXEditInfo* info) override;
  void EndEdit(const TXEditInfo& info, long from, long to, TXOffsetPos* selection) override;
  // The text draws into the port the view system draws with.
  bool HasPort() const override { return true; }
  // The port's visible region narrowed to what of the view shows, and its clip to the text area; nothing
  // while a picture is recorded.
  RgnHandle Focus(Point* savedOrigin) override;
  void UnFocus(RgnHandle savedClip, Point savedOrigin) override;
  TView* fView;

 private:
  RgnHandle fSavedVisRgn;  // the port's visible region before `Focus`
  bool fVisNarrowed = false;
};

// Pages with a gray separator along the top of every page but the first.
class TXVeltPageFrames : public TXPageFrames {
 public:
  void Draw(long frame) override;
};

class TXView : public TView {
 public:
  TXView() = default;
  ~TXView() override;

  long ClassID() const override { return kTXViewClassID; }
  bool DerivedFrom(long classID) const override {
    return classID == kTXViewClassID || TView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  long TextFlags() const override;
  void SetBounds(const Rect& bounds) override;
  void SetupDone() override;
  void RealDraw(Rect& area) override;
  void ActivateSelection(bool on) override;
  void SetCaretOffset(long* offset, long* length) override;
  void SetSelection(const RefVar& selection, long* offset, long* length) override;
  Ref GetSelection() override;
  void OffsetToCaret(long offset, Rect* caret) override;
  Ref GetRangeText(long start, long end) override;
  Ref GetValue(const RefVar& slot, const RefVar& cls) override;

  void CreateNewDazidizivi();
  void SetGeometry(bool paged, long width, long height, const Rect& margins);
  void GeometryChanged(bool redisplay);
  void SyncViewRgn();
  void SetDrawOrigin(const TXLongPoint& point);
  void SetStore(const RefVar& store);
  void SetReadOnly(bool flag) { fReadOnly = flag ? 1 : 0; }
  bool IsModified() const { return (fStateFlags & kTXViewModified) != 0; }
  long CountChars() const { return fEngine != nullptr ? fEngine->TextLength() : 0; }
  long GetTotalHeight() const;
  long GetTotalWidth() const;
  Rect GetTextViewRgn() const;
  void GetScrollValues(TXLongPoint* point) const;
  long GetCountPages() const;

  void Edited(bool scrollToSelection, bool selectionEnd, bool updateScrollers);
  void UpdateScrollers(bool sizeChanged, bool positionChanged);
  void Scroll(const TXLongPoint& delta);

  // Selection (see TXViewCommands.cpp).
  void SetHiliteRange(const TXOffsetRange& range, bool scrollIntoView, bool updateKeyView);
  bool GetWordRange(const TXOffsetPos& position, TXOffsetRange* range);
  bool GetLineRange(const TXOffsetPos& position, TXOffsetRange* range);
  bool GetParagraphRange(const TXOffsetPos& position, TXOffsetRange* range);
  bool PointToChar(Point point, TXOffsetRange* range);
  Point CharToPoint(const TXOffsetPos& position, long* lineHeight);
  // The offset of the next occurrence of find (case ignored) at or after start, else -1.
  long FindString(const UniChar* find, long length, long start);

  // Styles and rulers of a range, undoably or not; nothing while read-only.
  void ChangeRangeRuns(const TXOffsetRange& range, const RefVar& style, bool toggleFace, bool undoable);
  void ChangeRangeRulers(const TXOffsetRange& range, const RefVar& ruler, bool undoable);

  // Replacing a range by a script form (text, styles and, when asked, rulers), undoably or not; every
  // occurrence of a string from an offset (not undoable); deleting the selection; a page break.
  void Replace(const TXOffsetRange& range, const RefVar& frame, bool undoable, bool withRulers);
  void CheckReplaceData(const RefVar& frame, long length);
  long ReplaceAll(const UniChar* find, long length, long start, const RefVar& frame);
  void Clear();
  void InsertPageBreak(const TXOffsetRange& range);
  void NewReplaceTextCommand(const TXOffsetRange& range, TXReplaceParams* params);

  // Pen: clicks, taps (a tap on the selection waits for a second one) and hilite gestures; the ruler bar
  // takes clicks in its strip.
  bool Click(TXVeltPen* pen, unsigned long kind);
  bool RulerClick(TXVeltPen* pen);
  bool CheckDrag(TXVeltPen* pen);
  void ClickLoop(long kind, const TXLongPoint& delta);
  long Idle(long elapsed) override;

  // The clipboard and drags (see TXViewClipboard.cpp): the drag items of the selection, copying them to a
  // new clipboard, cutting, pasting every clipboard item in turn (undoable), the edit menu's commands, and
  // the data a drop target asks for.
  long GetDragInfo(TDragInfo* info);
  void AddTextDragItem(TDragInfo* info, long start, long length, long* count);
  Rect GetHiliteBounds();
  void Copy();
  void Cut();
  void Paste();
  bool DoEditCommand(long op) override;
  Ref GetDropData(const RefVar& type, const RefVar& dragRef) override;
  Ref GetSupportedDropTypes(Point& p) override;
  bool AcceptDrop(TDragInfo& info, Point& p) override;
  bool DragFeedback(TDragInfo& info, Point& p, bool show) override;
  bool Drop(const RefVar& type, const RefVar& data, Point* p) override;
  bool DropMove(const RefVar& dragRef, Point& offset, Point& lastPoint, bool copy) override;
  bool DropRemove(const RefVar& dragRef) override;
  void DrawDragData(const Rect& r) override;
  // The clipboard's picture: a temporary engine holding the first 128 characters of the selection with
  // their styles and rulers (and an ellipsis when there are more), as wide as the view's text; and those
  // characters drawn into clipboard bits at most two thirds of the screen wide.
  Dazidizivi* GetClipboardDataText();
  Ref GetClipboardDataBits(Rect* r) override;
  bool DrawDragBackground(const Rect&, bool) override { return true; }
  void NewMoveTextCommand(const TXOffsetRange& range, TXOffsetPos destination, bool copy);

  // Gestures: a scrub deletes what it covers (the selection, whole lines, words or one character); a caret
  // gesture inserts a space or a return or deletes a run of blanks.
  bool Scrub(PUnitPublic* unit);
  bool HandleCaretGesture(PUnitPublic* unit);
  bool GetIntersectedLines(const Rect& rect, long* first, long* last);
  long GetBestCoveredLine(Rect* rect, long first, long last, long* coverage);
  bool IsLinesScrub(const Rect& rect, long first, long last, TXOffsetRange* range);
  bool IsCharOrWordsScrub(const Rect& rect, long first, long last, TXOffsetRange* range);

  // Keys: typed (an open typing command grows while it is the top of the undo history) or moving the
  // selection.
  long KeyCommand(const RefVar& command, unsigned long id);
  void KeyDown(unsigned short key, bool commandKey);
  void KeyString(const unsigned short* chars, long count);
  void NewKey(const unsigned short* chars, long count, unsigned int flags, long modifiers, bool scrollToEnd);
  TXKeyCommand* GetCurrentKeyCommand();
  long SetFontCommand(const RefVar& command);

  // Undoable commands: each runs once through `ExecuteCommand` and is posted to the application's undo
  // history as command 211, whose execution runs it again (undoing, then redoing it).
  long RealDoCommand(const RefVar& command) override;
  void NewAttrCommand(int kind, const TXOffsetRange& range, TXAttrValues* values, long how);
  void ExecuteCommand(const RefVar& holder);
  Ref PostUndo(const RefVar& holder);
  // The script object that owns a command from now on: the collector deletes the command with it.
  static Ref HoldCommand(TXCommand* command);
  bool IsReadOnly() const { return fReadOnly != 0; }

  void ShowRuler(const RefVar& info);
  void HideRuler();
  void UpdateRulerInfo(const RefVar& info);
  void UpdateRuler(bool draw);

  // The external form (see TXViewExternal.cpp).
  Ref Externalize();
  void Internalize(const RefVar& form);
  TXChars* InternalizeChars(const RefVar& form);
  bool InternalizeFormattingData(TXStream* stream, unsigned char flags);
  Ref GetRangeData(const TXOffsetRange& range, const RefVar& kind);
  Ref CoveredForm(const RefVar& form, long count);

  Dazidizivi* Engine() const { return fEngine; }
  TXVeltRulerUI* RulerBar() const { return fRulerBar; }
  long TextWidth() const { return fTextWidth; }
  long TextHeight() const { return fTextHeight; }
  const Rect& Margins() const { return fMargins; }
  uint64_t StateFlags() const { return fStateFlags; }
  Ref Store() const { return fStore.Get(); }
  bool IsPaged() const { return (fStateFlags & kTXViewPaged) != 0; }
  void SetModified() { fStateFlags |= kTXViewModified; }

 private:
  void DeleteEngine();
  void DetachChars();
  void ScrollBy(const TXLongPoint& delta);

  Dazidizivi* fEngine = nullptr;
  TXVeltRulerUI* fRulerBar = nullptr;
  long fTextWidth = 0;
  long fTextHeight = -1;
  Rect fMargins{0, 0, 0, 0};
  Point fPendingTap{0, 0};
  uint64_t fStateFlags = kTXViewModified;
  long fLastTotalHeight = -1;
  RefStruct fCurrentKeyCommand;
  RefStruct fStore;
  unsigned char fReadOnly = 0;
};

// The one-time start of the styled-text engine for the views: the stream factory, the engine's start,
// the text run, graphics run and advanced ruler prototypes and the ruler bar data. Throws "evt.ex" with
// the engine's code; a failed start runs again with the next view.
void TXViewStart();
// Forgets the start, the default run attributes and the pooled regions, for a process that takes its object
// heap down (tests): both hold script objects.
void TXViewDispose();
// Joins class 108 to the view builder and installs the engine's break-table hook.
void RegisterTXViewClass();
