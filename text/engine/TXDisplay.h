// The display of a styled text: converts between points and character offsets, keeps the scroll position
// inside the text, brackets every edit so that the frames it touched can be brought up to date, and
// records what the last edit did on the screen. The display never changes the text; while drawing is
// disabled (no port, or the drawing level negative) edits and scrolling change only offsets and records.
#pragma once

#include "graphics/Regions.h"
#include "text/engine/TXArray.h"
#include "text/engine/TXOffsetRange.h"
#include "text/engine/TXUtilities.h"

struct GrafPort;
class Dazidizivi;
class TXFormatter;
class TXFrames;
class TXHilite;
class TXLine;
class TXRulerRange;
class TXRun;

// Bits of `TXDisplay::fLastEditAction`.
constexpr long kTXEditActionEdited = 16;       // set by every `EndEdit`
constexpr long kTXEditActionInvalidated = 32;  // a frame had to be invalidated as a whole
constexpr long kTXEditActionMoved = 64;        // set by every `EndEdit` and by arrow keys

struct TXSectLine;
struct TXLineHilite;
struct TXFrameEditInfo;
struct TXLongRect;

// Saved by `SetDrawEnv`: the previous port, its clip and origin.
struct TXDrawEnv {
  GrafPort* previousPort = nullptr;
  RgnHandle savedClip = nullptr;
  Point savedOrigin = {0, 0};
};

// Filled by `BeginEdit`, read by `EndEdit`.
struct TXEditInfo {
  unsigned char show = 0;  // cleared when the edit failed: no lines are redrawn
  long frameCount = 0;
  GrafPort* previousPort = nullptr;
  long savedClip = 0;  // -1: drawing was disabled when the edit began
  long savedOriginH = 0;
  long savedOriginV = 0;
  unsigned char hiliteState = 0;
};

class TXDisplay : public TXVirtualObject {
 public:
  static long fDrawVisLevel;
  static long fLastEditAction;

  // Starts the display module once per process.
  static void Start();
  // Drawing of every text held off (nested), this text's selection with it.
  void DisableDrawing();
  void EnableDrawing();

  TXDisplay();
  ~TXDisplay() override;

  virtual void FreeData() {}
  virtual void BeginEdit(TXEditInfo* info);
  // [from, to]: the first and last line that changed (from < 0: none). A given selection becomes an
  // empty range at that position.
  virtual void EndEdit(const TXEditInfo& info, long from, long to, TXOffsetPos* selection);

  // The handlers in order; a null frames pointer makes the display build a single frame, which it owns
  // and reports back through frames.
  void SetHandlers(TXHilite* hilite, Dazidizivi* root, TXFormatter* formatter, TXFrames** frames,
                   TXRulerRange* rulers);
  void Activate(unsigned char active, unsigned char redraw);
  void InvalidDraw();
  // The view's visible area in drawing coordinates.
  void SetViewRgn(RgnHandle region);
  Rect ViewBounds() const { return (*fViewRgn)->rgnBBox; }
  RgnHandle ViewRegion() const { return fViewRgn; }

  // Scrolling by {v, h} pixels, positive moving the content down and right, limited to the text.
  void AdjustScrollValues(TXLongPoint* delta);
  void Scroll(TXLongPoint* delta);
  // Scrolls back by what the view shows beyond the text; whether it had to.
  bool CheckScroll(unsigned char redraw);
  void GetScrolledValues(TXLongPoint* scrolled) const;
  // Whether the selection's start (end) is in view; through scroll the delta that would centre it.
  bool IsHiliteVisible(TXLongPoint* scroll, unsigned char atEnd);

  // The top-left of the caret before offset (absolute), the line's height and, when asked, its ascent.
  void CharToPoint(long offset, unsigned char trailing, TXLongPoint* point, long* height, long* ascent);
  Point CharToPoint(long offset, unsigned char trailing, long* height, long* ascent);
  // The character range under a point in drawing coordinates (start -1 when there is no line), and the
  // run there.
  TXRun* PointToChar(Point point, TXOffsetRange* out, unsigned char* outside, unsigned char* beyond);
  void DoLineLayout(long line);
  // Lays the line out and answers the extent of range on it.
  void GetLineHilite(long line, const TXOffsetRange& range, TXLineHilite* out, unsigned char toEdges);

  // Drawing: every frame meeting area (drawing coordinates), then nothing else; the port is the text's,
  // its origin at (0, 0) and its clip the view region. Drawing environments nest.
  virtual void Draw(const Rect& area);
  bool DrawFrameText(long frame, const Rect* area);
  void DrawLineGroup(const TXSectLine& group);
  void SetDrawEnv(TXDrawEnv* env);
  void RestoreDrawEnv(const TXDrawEnv& env);

  // The per-frame steps of `EndEdit`: the frame's text moved as one (its pixels are copied), the changed
  // lines of a frame (above: the height of its lines before them), lines pulled up into or pushed out
  // of the frame, and the blank below the frame's text.
  void ScrollFrame(const TXFrameEditInfo& record);
  void FrameEndEdit(const TXFrameEditInfo& record, long above, long changedHeight);
  void UpdateOverflowLines(const TXFrameEditInfo& record);
  void UpdateScrolledArea(const Rect& exposed, const TXFrameEditInfo& record);
  void EraseFrameBottom(long frame);

  TXFrames* Frames() const { return fFrames; }
  TXHilite* Hilite() const { return fHilite; }
  bool DrawingEnabled() const;
  // Whether there is a port to draw into: the text's own (an engine not yet shown has none, and never
  // draws into another's port); a view's display draws into the port the view system draws with.
  virtual bool HasPort() const;
  // Sets the port up for drawing the text: its clip saved (the region answered, given back by
  // `UnFocus`) and narrowed to the view region, its origin saved and set to (0, 0).
  virtual RgnHandle Focus(Point* savedOrigin);
  virtual void UnFocus(RgnHandle savedClip, Point savedOrigin);

 protected:
  TXHilite* fHilite = nullptr;
  Dazidizivi* fRoot = nullptr;
  TXFormatter* fFormatter = nullptr;
  TXFrames* fFrames = nullptr;
  TXRulerRange* fRulers = nullptr;
  TXLine* fLine = nullptr;
  RgnHandle fViewRgn = nullptr;
  unsigned char fDrawNesting = 0;

 private:
  // Redraws the frame's text between two absolute heights; whether any of it was visible.
  bool RedrawFramePart(long frame, long top, long bottom);
  bool CopyFramePixels(const TXLongRect& abs, long dv, Rect* exposed);
};
