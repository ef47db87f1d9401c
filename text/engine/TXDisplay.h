// The display of a styled text: brackets every edit so that the frames it touched can be brought up to
// date, and records what the last edit did on the screen. The display never changes the text; while
// drawing is disabled (no port, or the drawing level negative) an edit only places the new selection.
#pragma once

#include "text/engine/TXArray.h"
#include "text/engine/TXOffsetRange.h"

struct GrafPort;
class Dazidizivi;
class TXFormatter;
class TXFrames;
class TXHilite;
class TXRulerRange;

// Bits of `TXDisplay::fLastEditAction`.
constexpr long kTXEditActionEdited = 16;       // set by every `EndEdit`
constexpr long kTXEditActionInvalidated = 32;  // a frame had to be invalidated as a whole
constexpr long kTXEditActionMoved = 64;        // set by every `EndEdit` and by arrow keys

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
  static void DisableDrawing() { --fDrawVisLevel; }
  static void EnableDrawing() { ++fDrawVisLevel; }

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
  void InvalidDraw() {}

  TXFrames* Frames() const { return fFrames; }
  TXHilite* Hilite() const { return fHilite; }
  bool DrawingEnabled() const;

 protected:
  TXHilite* fHilite = nullptr;
  Dazidizivi* fRoot = nullptr;
  TXFormatter* fFormatter = nullptr;
  TXFrames* fFrames = nullptr;
  TXRulerRange* fRulers = nullptr;
  unsigned char fOwnsFrames = 0;
};
