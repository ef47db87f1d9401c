// The selection of a styled text: a range with its display state (hidden, shown, inactive), the
// word-selection flag that lets the engine trim trailing blanks, the cursor moves of the arrow keys and
// the drawing of the selection over the text. The selection never changes the text; positions it stores
// are kept inside the text.
#pragma once

#include "graphics/Regions.h"
#include "text/engine/TXArray.h"
#include "text/engine/TXOffsetRange.h"
#include "text/engine/TXUtilities.h"

class Dazidizivi;
class TXDisplay;
class TXPointingDevice;
class TXRun;
struct TXClickCommandInfo;
struct TXDrawEnv;
struct TXRunPositionInfo;

// Called between the steps of a drag that scrolled: (1, scroll delta, context).
using TXClickLoopCallback = void (*)(long, const TXLongPoint&, void*);

constexpr unsigned char kTXHiliteHidden = 0;
constexpr unsigned char kTXHiliteShown = 1;
constexpr unsigned char kTXHiliteInactive = 2;

// Arrow key codes and the modifier bits the selection reads.
constexpr unsigned short kTXKeyLeft = 28;
constexpr unsigned short kTXKeyRight = 29;
constexpr unsigned short kTXKeyUp = 30;
constexpr unsigned short kTXKeyDown = 31;
constexpr long kTXModifierCommand = 1;
constexpr long kTXModifierShift = 2;
constexpr long kTXModifierOption = 8;

class TXHilite : public TXVirtualObject {
 public:
  void SetHandlers(Dazidizivi* root, TXDisplay* display) {
    fRoot = root;
    fDisplay = display;
  }
  void GetHiliteRange(TXOffsetRange* range) const { *range = fRange; }
  const TXOffsetRange& Range() const { return fRange; }
  unsigned char State() const { return fState; }
  unsigned char WordSelection() const { return fWordSelection; }
  void SetWordSelection(unsigned char flag) { fWordSelection = flag; }
  long Column() const { return fColumn; }

  void Activate(unsigned char active, unsigned char show) { SetHiliteState(active ? (show ? 1 : 0) : 2); }
  virtual void SetHiliteState(unsigned char state);
  // Whether the range changed. Show counts as false while inactive; setting the same range again while
  // shown (or without show) does nothing.
  virtual int SetHiliteRange(const TXOffsetRange& range, unsigned char show, unsigned char flag);
  void ExtendHilite(const TXOffsetRange& range);
  // Move one end; the other stays.
  void SetHiliteStart(const TXOffsetPos& position);
  void SetHiliteEnd(const TXOffsetPos& position);
  void Invalid(unsigned char hide);
  // Drawing held off (nested) while the level is negative; the display lowers it with its own.
  void DisableDrawing() { --fDrawLevel; }
  void EnableDrawing() { ++fDrawLevel; }
  // The graphics run that the range is, when that run draws its own hilite; else null.
  TXRun* IsCustomHilite(const TXOffsetRange& range);
  // Where the range stands, for a graphics run: its bounds on its line in drawing coordinates.
  void CalcRangePosition(const TXOffsetRange& range, TXRunPositionInfo* position);

  // 1 after the double-click time or more than a pixel away from the last tap, else one more.
  virtual long CalcCountClicks(Point point, unsigned long now, long doubleClickTime);
  // The range a tap of count selects at point: 1 a caret, 2 the word, more the line. Whether it is valid.
  bool GetClickRange(Point point, long count, TXOffsetRange* range);
  // Whether the click was taken (an inactive selection takes none).
  virtual bool Click(TXPointingDevice* pen, long modifiers, TXClickCommandInfo* info,
                     TXClickLoopCallback callback, void* context);
  virtual void DragHilite(const TXOffsetRange& range, TXPointingDevice* pen, long modifiers, TXRun* run,
                          TXClickCommandInfo* info, TXClickLoopCallback callback, void* context);
  virtual void DoClickLoop(long, const TXLongPoint&) {}
  // The scroll while dragging at point, ticks after the timer started; true (no delta) inside the text.
  bool CalcAutoScrollParams(Point point, unsigned long elapsed, TXLongPoint* delta);
  bool IsPointInHilite(Point point);
  void SetAutoScroll(unsigned char on) { fAutoScroll = on; }
  long TapCount() const { return fTapCount; }

  int ArrowKey(unsigned short key, long modifiers);
  bool LeftRightArrows(bool forward, long modifiers, TXOffsetPos* position);
  bool UpDownArrows(bool up, long modifiers, TXOffsetPos* position);
  // Clears the trailing flag at 0 and after a line feed; a cleared flag is set only at the text's end.
  void AdjustCharOffset(TXOffsetPos* position) const;

  // Drawing inverts (state 1) or outlines (state 2) the covered parts of the lines, so drawing the same
  // range twice takes it off again. Nothing is drawn in state 0, while the drawing level is negative or
  // without the text's port.
  void Draw();
  void HiliteRange(const TXOffsetRange& range);
  // The lines firstLine..lastLine of range as they lie in frame; rect is in absolute coordinates.
  void HiliteFrame(long frame, const TXOffsetRange& range, long firstLine, long lastLine);
  void HiliteRect(const TXLongRect& rect, long frame);
  // What `Draw` would draw, as a new region the caller disposes of; outline: only its one-pixel border;
  // global: in global coordinates.
  RgnHandle GetHiliteRgn(unsigned char outline, unsigned char global);
  // The bounds of the selection range (absolute) and the frame of its start; computed when invalid.
  void CalcCaretRect();
  void GetCaretRect(TXLongRect* rect);
  long CaretFrame() const { return fCaretFrame; }
  // Whether the selection is a caret at that position whose rectangle is already known.
  bool HasCaretAt(long offset, unsigned char trailing) const {
    return fCaretRect.top != -1 && fRange.start == fRange.end && fRange.start.offset == offset &&
           fRange.start.trailing == trailing;
  }

 protected:
  bool MayDraw() const;
  void StoreMovedEnd(const TXOffsetRange& range);
  // Moves one end to the range given: only the difference is inverted while shown; an outline is drawn
  // afresh; a selection that is or becomes a run's own hilite, or was empty, is hidden and shown again.
  void MoveEnd(const TXOffsetRange& range, bool differenceOnly);
  // Records into region what drawing range would cover (nothing for an empty range).
  void RecordRange(const TXOffsetRange& range, RgnHandle region);
  // Inverts what the shown selection and range do not both cover; false without scratch regions.
  bool InvertDifference(const TXOffsetRange& range);
  // The selection drawn once: the run's own hilite when run is set, else the covered parts of the lines.
  void DrawSelection(TXRun* run);
  void BeginDrag(TXDrawEnv* env);
  void EndDrag(const TXDrawEnv& env);

  Dazidizivi* fRoot = nullptr;
  TXDisplay* fDisplay = nullptr;
  unsigned char fState = kTXHiliteInactive;
  unsigned char fWordSelection = 0;
  unsigned char fDrawn = 0;
  long fDrawLevel = 0;
  TXLongRect fCaretRect{-1, 0, 0, 0};
  long fCaretFrame = 0;
  TXOffsetRange fRange;
  long fColumn = -1;
  long fTapCount = 0;
  unsigned long fLastTapTime = 0;
  Point fLastTapPoint = {0, 0};
  unsigned char fAutoScroll = 1;
};

// Auto-scroll while dragging outside the text: 18 pixels, doubled every 60 ticks, 144 from 180 ticks.
constexpr long kTXAutoScrollStep = 18;
constexpr long kTXAutoScrollLongStep = 144;
constexpr unsigned long kTXAutoScrollTicks = 60;
