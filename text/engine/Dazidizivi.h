// The root of the styled-text engine: one styled document with its characters, style runs, rulers,
// formatter, display and selection, and the editing entry points (replace a range, type a key, restyle
// a range, export a range). `ReplaceRange` is the one primitive through which text, runs and rulers
// change, and a replacement that fails changes none of them. Failures are returned as codes, never thrown.
#pragma once

#include "text/engine/TXDisplay.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXHilite.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStyledText.h"

#include <cstdint>
#include <span>

class TXContainer;
class TXFrameFormatter;
class TXRun;

// Option bits of a replacement.
constexpr long kTXReplaceCaretTrailing = 1;  // the new caret after the inserted text is trailing
constexpr long kTXReplaceStalePending = 2;   // afterwards the pending run is recomputed
constexpr long kTXReplaceFormatterBit = 4;   // passed to the formatter with the other bits
constexpr long kTXReplaceShareRun = 8;       // the given run is shared: the run list adds a reference
constexpr long kTXReplaceDefaultOptions = 7;

// Key-down flags.
constexpr unsigned int kTXKeyActs = 1;
constexpr unsigned int kTXKeyChangesText = 2;
constexpr unsigned int kTXKeyNoText = 4;
constexpr unsigned int kTXKeyArrow = 8;
constexpr unsigned int kTXKeyDeletion = 16;

constexpr unsigned short kTXBackspace = 8;
constexpr unsigned short kTXClearKey = 27;

// A replacement: the characters (a text descriptor), or a source container with the types to import
// from it; the run the new characters take (null: the run at the start); the options.
struct TXReplaceParams : TXTextDescriptor {
  TXContainer* container = nullptr;
  unsigned char types = 0;
  TXRun* run = nullptr;
  long options = kTXReplaceDefaultOptions;
};

// The locale's break table for finding words: the line-break table when asked for, else the word-break
// table; empty when there is none (words then end at blanks and line ends). Installed by the view, which
// reads the locale; null answers empty tables.
using TXBreakTableHook = std::span<const uint8_t> (*)(bool lineBreaks);
extern TXBreakTableHook gTXBreakTableHook;

// Handlers handed to `IDazidizivi`; null members are made by the engine.
struct TXHandlers {
  TXFrames* frames = nullptr;
  TXHilite* hilite = nullptr;
  TXDisplay* display = nullptr;
  TXChars* chars = nullptr;
};

class Dazidizivi : public TXStyledText {
 public:
  static TXAttrValues* fDefaultRunAttrValues;

  // The process-wide start: defaults, the region pool, the display module and the empty registries.
  static long DazidiziviStart();
  static void RegisterRun(TXRun* run);
  static void RegisterRuler(TXRuler* ruler);
  static TXRun* GetNewRunObject();
  static TXRuler* GetNewRulerObject();

  Dazidizivi() = default;
  ~Dazidizivi() override;

  virtual int SetHiliteRange(const TXOffsetRange& range, unsigned char show, unsigned char flag);

  long IDazidizivi(GrafPort* port, const TXHandlers& handlers, char sizeMode);
  void SetCharsHandler(TXChars* chars);

  // Queries.
  GrafPort* GetTextPort() const;
  bool IsWordSpace(unsigned short ch) const { return ch == ' ' || ch == '\t'; }
  long AdvanceOffset(long offset, unsigned char forward);
  // The word around offset in a window of 128 characters (how bit 1: by the line-break table; without
  // bit 0 a word takes the blanks after it, and blanks the word before them). 1 when a word was found.
  int CharToWord(long offset, unsigned char trailing, TXOffsetRange* word, char how);
  long CharToLine(long offset, unsigned char trailing, TXOffsetRange* line) const;
  // The character range under a point (as the display's `PointToChar`); a caret position there becomes
  // the word around it. Answers the run at the point.
  TXRun* PointToWord(Point point, TXOffsetRange* range, unsigned char* outside, unsigned char* beyond);
  // The bounds of the range's part on the line of its start: the line's top and bottom, the hilite's
  // left and width on that line (rounded to whole pixels); absolute, or in drawing coordinates.
  void GetRangeBounds(const TXOffsetRange& range, TXLongRect* bounds);
  void GetRangeBounds(const TXOffsetRange& range, Rect* bounds);
  TXRun* IsRangeGraphicsRun(const TXOffsetRange* range);
  // A new iterator over the runs from the range's start (the caller deletes it); null without a run.
  TXObjectIterator* GetHiliteRangeRuns(const TXOffsetRange* range);
  void GetHiliteRangeWithoutSpaces(TXOffsetRange* range);
  void GetContinuousAttrValues(TXAttrValues* values);
  long TextLength() const { return fChars != nullptr ? fChars->Count() : 0; }

  // Editing.
  long ReplaceRange(long start, long end, TXReplaceParams* params);
  unsigned int GetKeyDownFlags(unsigned short ch);
  long KeyDown(const unsigned short* chars, long count, long modifiers, unsigned int keyFlags);
  long ClearKeyDown(unsigned short ch, TXOffsetRange* range);
  long UpdateRangeRuns(const TXOffsetRange& range, const TXAttrValues* values, long how);
  long UpdateRangeRulers(const TXOffsetRange& range, const TXAttrValues* values, long how);
  long UpdateFormatter(unsigned long changes, const TXOffsetRange& range, long* firstLine, long* lastLine);
  long Export(TXOffsetRange* range, TXContainer* target, unsigned char types);
  long Format(unsigned char formatterOnly, long start, long count);
  long DisplayChanged(const TXDisplayChanges& changes);
  void EndEdit(const TXEditInfo& info, long firstLine, long lastLine, TXOffsetPos* caret);
  // A tap or drag handed to the selection; a click that moved the selection start makes the pending run
  // stale.
  void Click(TXPointingDevice* pen, long modifiers, TXClickCommandInfo* info, TXClickLoopCallback callback,
             void* context);
  void Activate(unsigned char active, unsigned char redraw);
  void Compact();
  TXRun* UpdatePendingRun();
  void MarkPendingRunStale() { fPendingRunStale = 1; }

  TXDisplay* Display() const { return fDisplay; }
  TXHilite* Hilite() const { return fHilite; }
  TXFormatter* Formatter() const { return fFormatter; }
  TXRulerRange* Rulers() const { return fRulers; }
  TXFrames* Frames() const { return fFrames; }
  TXRun* PendingRun() const { return fPendingRun; }
  bool IsPendingRunStale() const { return fPendingRunStale != 0; }

 private:
  long RestyleRange(TXObjectRange* list, const TXOffsetRange& range, const TXAttrValues* values, long how);
  void TrimTrailingBlanks(TXOffsetRange* range);

  TXDisplay* fDisplay = nullptr;
  TXHilite* fHilite = nullptr;
  TXFormatter* fFormatter = nullptr;
  TXFrameFormatter* fFrameFormatter = nullptr;
  TXRulerRange* fRulers = nullptr;
  TXRun* fPendingRun = nullptr;
  unsigned char fPendingRunStale = 0;
  TXFrames* fFrames = nullptr;  // the display's frames
};
