// Frame formatters place a text's lines into frames: one frame for an ordinary view, equally tall pages
// for a paged document. They are the line heights (every height change reaches them) and record, between
// `BeginEdit` and `EndEdit`, which frames an edit touched and how their text moved. The edit list is one
// global: one text is edited at a time, and recording a frame never allocates.
#pragma once

#include "text/engine/TXLinesHeights.h"

class TXChars;
class TXStream;

// Flag bits of a frame's edit record.
constexpr long kTXFrameInvalWhole = 1;       // invalidate the frame as a whole
constexpr long kTXFrameRedrawText = 256;     // redraw the frame's text as a whole
constexpr long kTXFrameLinesChanged = 510;   // the frame's line range changed
constexpr long kTXFrameNoIncremental = 257;  // lookups for incremental updates skip records with these
constexpr long kTXAllFramesFrom = 0x7FFFFFFF;

// Bit of `CharRangeChanged`'s flags: the inserted characters' line feeds become page breaks.
constexpr unsigned long kTXReplaceKeepsPageBreaks = 4;

struct TXFrameEditInfo {
  long frame;
  long flags;
  long part;          // always 0 here
  long heightChange;  // of the frame's own lines
  long topShift;      // height of lines moved in at the top (negative: moved up out of the frame)
  long bottomShift;   // height of lines pushed out at the bottom (negative: pulled up into the frame)
};

// The records of the current edit: two inline, 254 in `gTXFramesEditOverflow`; a frame caught beyond
// 256 gets the uncounted scratch record.
class TXFramesEditInfo {
 public:
  static constexpr long kInline = 2;
  static constexpr long kMaxRecords = 256;

  void Reset() {
    fCount = 0;
    fCursor = 0;
  }
  long Count() const { return fCount; }
  TXFrameEditInfo* CatchFrame(long frame);
  // The first record of the frame, through out; true when none of the mask bits is set in it.
  bool GetEditInfoPtr(long frame, TXFrameEditInfo** out, long mask);
  void SetEditFlag(long flags, long first, long count);
  TXFrameEditInfo* Entry(long index);
  // The records in recording order, then null (and the walk restarts).
  TXFrameEditInfo* GetNext();

 private:
  long fCount = 0;
  TXFrameEditInfo fInline[kInline] = {};
  long fSmallest = 0;
  long fLargest = 0;
  long fCursor = 0;
};

extern TXFramesEditInfo gTXFramesEditInfo;
extern TXFrameEditInfo gTXFramesEditOverflow[TXFramesEditInfo::kMaxRecords - TXFramesEditInfo::kInline];

class TXFrameFormatter : public TXLinesHeights {
 public:
  virtual void SetFrameHeight(long frame, long height) = 0;
  virtual long GetFrameHeight(long frame) = 0;
  virtual long GetFrameTextHeight(long frame) = 0;
  virtual long ForceOverflow(long line) = 0;
  virtual long Format() { return 0; }
  virtual long GetCountFrames() = 0;
  // The frame's first and last line; false when it does not exist or holds none.
  virtual bool GetFrameLineRange(long frame, TXOffsetPair* lines) = 0;
  virtual long LineToFrame(long line, unsigned char trailing) = 0;
  virtual long CharRangeChanged(TXChars*, long, long, long, unsigned long) { return 0; }
  virtual void BeginEdit() { gTXFramesEditInfo.Reset(); }
  virtual TXFrameEditInfo* CatchFrame(long frame) { return gTXFramesEditInfo.CatchFrame(frame); }
  virtual TXFrameEditInfo* GetNextFrameEditInfo() { return gTXFramesEditInfo.GetNext(); }
  virtual void EndEdit() { gTXFramesEditInfo.Reset(); }
  virtual long WriteToStream(TXStream*) { return 0; }
  virtual long ReadFromStream(TXStream*) { return 0; }
  virtual long Compact() { return TXArray::Compact(); }

  // Whether the frame of `line` would overflow were the line `height` pixels high.
  bool TestFrameOverflow(long line, long height);
  long CharToFrame(long offset, unsigned char trailing);

  void SetLineTable(TXRanges* lines) { fLineTable = lines; }
  TXRanges* LineTable() const { return fLineTable; }

 protected:
  TXRanges* fLineTable = nullptr;
};

// One frame, 32,767 pixels high, holding every line; its edit record reports the text's height change.
class TXMonoFrameFormatter : public TXFrameFormatter {
 public:
  static constexpr long kFrameHeight = 32767;

  void SetFrameHeight(long, long) override {}
  long GetFrameHeight(long) override { return kFrameHeight; }
  long GetFrameTextHeight(long) override { return GetTotalHeight(); }
  long ForceOverflow(long) override { return 0; }
  long GetCountFrames() override { return 1; }
  bool GetFrameLineRange(long frame, TXOffsetPair* lines) override;
  long LineToFrame(long, unsigned char) override { return 0; }
  TXFrameEditInfo* CatchFrame(long frame) override;
  TXFrameEditInfo* GetNextFrameEditInfo() override;
};

// A table of frames, each with its end line and the height of its lines, re-flowed after every change,
// and the sorted list of page breaks (offsets of line feeds that end a frame).
//
// Invariant: the frames cover the lines in order, the last frame ending at the last line + 1.
class TXMultiFrameFormatter : public TXFrameFormatter {
 public:
  TXMultiFrameFormatter();
  ~TXMultiFrameFormatter() override;

  long FreeData() override;
  long InsertLine(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line) override;
  long SetLineHeightInfo(const TXLineHeightInfo& info, long line, TXFormatReflowLines* reflow) override;
  long RemoveLines(long count, long first, TXFormatReflowLines* reflow) override;
  long GetFrameTextHeight(long frame) override;
  long ForceOverflow(long line) override;
  long GetCountFrames() override { return fFrames.Count(); }
  bool GetFrameLineRange(long frame, TXOffsetPair* lines) override;
  long LineToFrame(long line, unsigned char trailing) override;
  long CharRangeChanged(TXChars* chars, long offset, long removed, long inserted,
                        unsigned long flags) override;
  long WriteToStream(TXStream* stream) override;
  long ReadFromStream(TXStream* stream) override;
  long Compact() override;

  virtual bool VariableSizeFrames() { return false; }
  virtual bool MeasureFrame(long frame, long* heightDelta, long* endLine, TXOffsetPair* changed);
  virtual bool BreakFrame(long frame, long* heightDelta, TXOffsetPair* changed, TXFormatReflowLines* reflow);
  virtual long AppendFrame(long height, long endLine);

  long GetFrameEnd(long frame) const { return fFrames.GetRangeEnd(frame); }
  void CheckReflow(long frame, TXFormatReflowLines* reflow, bool previous, long carried,
                   TXOffsetPair* changed);
  void CheckFrameBreaks(long first, long* end, long* height);
  long RemoveFrames(long count, long first);
  void RemoveFrameLines(long frame, long first, long last);
  long RemoveFormattedFrames(long frame, long* height, TXOffsetPair* changed);

  // The page breaks (null when there are none) and a check of a list read from a stream: sorted, inside
  // the text and each at a line feed, else rebuilt from the text's line feeds. 0 or -10007.
  const TXLongTagArray* PageBreaks() const { return fPageBreaks; }
  long CheckPageBreaks(TXChars* chars);
  bool NeedsRemeasure() const { return fRemeasure != 0; }

 protected:
  long StoredHeight(long frame) const;
  void SetStoredHeight(long frame, long height);
  long InsertPageBreak(long offset);
  void DeletePageBreaks();

  TXRanges fFrames;
  TXLongTagArray* fPageBreaks = nullptr;
  unsigned char fRemeasure = 0;
};

// Frames of one height: pages.
class TXPageFormatter : public TXMultiFrameFormatter {
 public:
  void SetFrameHeight(long, long height) override { fPageHeight = height; }
  long GetFrameHeight(long) override { return fPageHeight; }
  long Format() override;

 private:
  long fPageHeight = 0;
};
