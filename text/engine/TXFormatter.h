// The formatter: breaks a styled text's paragraphs into lines that fit the widths its frames give, keeps
// the line table (every line's end offset), reformats after an edit only the lines it touched, and hands
// every line's height to the frame formatter. A wrapping line never holds more than 128 characters (the
// stream form stores one length byte per line). One text is formatted at a time: the control-character
// scanner is shared.
#pragma once

#include "text/engine/TXArray.h"
#include "text/engine/TXLinesHeights.h"
#include "text/engine/TXOffsetRange.h"
#include "text/engine/TXRuler.h"

class TXChars;
class TXFrameFormatter;
class TXFrames;
class TXObjectIterator;
class TXRulerRange;
class TXRun;
class TXRunRange;
class TXStream;
class TXStyledText;

// The control characters (below 32) of the paragraph being broken or laid out: at most 32 of them in at
// most 32,767 characters, the scan ending after a line end.
class TXParagCtrlChars {
 public:
  static constexpr long kMaxCtrlChars = 32;
  static constexpr long kMaxScan = 32767;

  void Define(TXChars* chars, long start, long end);
  // The absolute offset of the next unconsumed control character (-1 when none is left) and the
  // character itself (0 then).
  long GetCurrCtrlOffset() const { return fCursor < fCount ? fStart + fOffsets[fCursor] : -1; }
  unsigned short GetCurrCtrlChar() const { return fCursor < fCount ? fChars[fCursor] : 0; }
  void Consume() { ++fCursor; }
  // The cursor on the first control character at or after offset: a line that ended before characters
  // its breaking had already looked at leaves them to the next line.
  void SeekTo(long offset) {
    fCursor = 0;
    while (fCursor < fCount && fStart + fOffsets[fCursor] < offset)
      ++fCursor;
  }
  void Invalid() {
    fEnd = 0;
    fCursor = 0;
    fCount = 0;
  }
  long ScanEnd() const { return fEnd; }
  long Count() const { return fCount; }

 private:
  long fStart = 0;
  long fEnd = 0;
  long fCount = 0;
  int16_t fOffsets[kMaxCtrlChars] = {};
  unsigned short fChars[kMaxCtrlChars] = {};
  long fCursor = 0;
};

extern TXParagCtrlChars gTXParagCtrlChars;

struct TXLineInfo {
  long end = 0;
  TXLineHeightInfo height;
};

struct TXFormattingInfo {
  long line = -1;  // -1: after the last line
  long oldEnd = 0;
  long rangeEnd = 0;
};

constexpr long kTXDefaultLineHeight = 12;
constexpr long kTXDefaultLineAscent = 9;
constexpr long kTXMaxLineChars = 128;
// Below this many pixels between a ruler's margins, margins, indents and tabs are dropped.
constexpr long kTXMinRulerTextWidth = 50;

class TXFormatter : public TXVirtualObject {
 public:
  // Size mode 2 (long documents) grows the line list 20 lines at a time, other modes 5.
  explicit TXFormatter(char sizeMode) : fLines(sizeof(long), sizeMode == 2 ? 20 : 5) {}

  // Room for count more lines without changing the number of lines: 0 or -10007.
  virtual long ReserveLines(long count) { return count > 0 ? fLines.Reserve(count) : 0; }
  virtual long Compact();

  TXRanges& Lines() { return fLines; }
  const TXRanges& Lines() const { return fLines; }

  void SetHandlers(TXStyledText* text, TXFrames* frames, TXRulerRange* rulers, char mode);
  // Reformats after a change in [from, to) (to < 0: the end of the text): 0 or an error. Out: the first
  // and last line whose contents changed (-1, -1 while formatting is disabled).
  long Format(long from, long to, long* firstLine, long* lastLine);
  long FormatAll();
  long FormatRange(long from, long to, long* firstLine, long* lastLine);
  // After [offset, offset + removed) was replaced by `inserted` characters.
  long ReplaceRange(long offset, long removed, long inserted, unsigned long flags, long* firstLine,
                    long* lastLine);

  virtual long SetLineInfo(TXLineInfo* line, TXFormattingInfo* record, unsigned char allowReflow);
  virtual long InsertLine(TXLineInfo* line, TXFormattingInfo* record);
  virtual void BreakLine(long start, long width, TXObjectIterator* runs, TXLineInfo* out);
  virtual long BreakVisibleChars(const unsigned short* chars, long lineStart, long position, long n,
                                 int* width, TXRun* run);
  virtual long BreakRun(const unsigned short* chars, long lineStart, long position, long n, int* width,
                        TXRun* run);
  virtual int BreakCtrlChar(long lineStart, long position, int* width);
  long BreakAlignTabChars(const unsigned short* chars, long lineStart, long position, long n, int* width,
                          TXRun* run);

  bool AppendEmptyLine();
  void GetLineRange(long line, TXOffsetRange* range) const;
  bool IsLineFeed(long offset) const;
  void CalcLinesHeights();
  void CalcRunsHeight(long start, long length, TXObjectIterator* runs, TXLineHeightInfo* info);
  void RemoveLines(long count, long firstLine, TXFormatReflowLines* reflow);
  void FreeData(unsigned char appendEmptyLine);
  // Drops the margins, indents and tabs of every ruler that no longer fit the frame width.
  void CheckRulerSettings();

  // Stream form, big-endian:
  //   offset 0  4 bytes  number of lines n
  //   offset 4  n bytes  each line's length in characters, in order
  //   then the frame formatter's own data
  // Lengths above 255 cannot be written (an error, nothing written). A table read back is checked
  // against the characters first; when they disagree the table is left empty and -8701 answered.
  long WriteToStream(TXStream* stream);
  long ReadFromStream(TXStream* stream);

  long GetLastLineIndex() const { return fLastLine; }
  void SetNoWrap(unsigned char noWrap) { fNoWrap = noWrap; }
  void DisableFormat() { --fFormatEnableLevel; }
  void EnableFormat() { ++fFormatEnableLevel; }
  TXFrameFormatter* FrameFormatter() const { return fFrameFormatter; }

 protected:
  long TextLength() const;
  void DefaultOrEndHeight(TXLineHeightInfo* info);
  void EndLastLineAtLength();
  void CheckFramesReflow(TXFormatReflowLines* reflow, TXFormattingInfo* record, long* end);

  TXStyledText* fText = nullptr;
  TXRulerRange* fRulers = nullptr;
  TXFrames* fFrames = nullptr;
  TXFrameFormatter* fFrameFormatter = nullptr;
  TXRanges fLines;
  TXRunRange* fRuns = nullptr;
  unsigned char fNoWrap = 0;
  long fFormatEnableLevel = 0;
  TXRuler* fCurrentRuler = nullptr;
  int fAvailableWidth = 0;
  long fLastLine = -1;
  TXPendingTab fPendingTab;
  int fPendingTabTextWidth = 0;
  int fLineLeftBlanks = 0;
};
