// The heights and ascents of a text's lines, held as run-length groups of equal lines. Invariants after
// every operation: the groups describe exactly last line index + 1 lines, every group holds at least one
// line, no two neighbouring groups have the same height and ascent, and the total is the sum of count x
// height. A group of height 0 (lines without runs) covers no pixels.
#pragma once

#include "text/engine/TXArray.h"

struct TXLineHeightInfo {
  long height = 0;  // pixels
  long ascent = 0;  // pixels from the line's top to its baseline
};

struct TXLineHeightGroup {
  long count;  // lines, at least 1
  long height;
  long ascent;
};

// The lines whose frames a height change may have moved, travelling from the formatter to the frame
// formatter and back.
struct TXFormatReflowLines {
  long first = -1;
  long last = -1;
  unsigned char reflowAllowed = 1;
  unsigned char reflowNeeded = 0;

  void Reset() { *this = TXFormatReflowLines{}; }
  bool GetFirst(long* line) const {
    *line = first;
    return first >= 0;
  }
  bool GetLast(long* line) const {
    *line = last;
    return last >= 0;
  }
};

class TXLinesHeights : public TXArray {
 public:
  TXLinesHeights() : TXArray(sizeof(TXLineHeightGroup), 5) {}

  virtual long FreeData();
  // Inserts a line before `line` (negative or past the end: appends): 0 or -10007.
  virtual long InsertLine(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line);
  virtual long SetLineHeightInfo(const TXLineHeightInfo& info, long line, TXFormatReflowLines* reflow);
  virtual long RemoveLines(long count, long first, TXFormatReflowLines* reflow);

  // `InsertLine` of the heights alone, for rebuilding them (frame formatters place nothing here).
  long InsertLineHeightInfo(const TXLineHeightInfo& info, long line);

  long GetTotalHeight() const { return fTotalHeight; }
  long GetLastLineIndex() const { return fLastLine; }
  // Height of the lines first..last inclusive, clipped to the lines there are; 0 without lines.
  long GetLinesHeight(long first, long last) const;
  bool GetLineHeightInfo(long line, TXLineHeightInfo* info) const;
  // The group holding *line (null when there is none); *line becomes the index within the group.
  TXLineHeightGroup* LineToHeightGroup(long* line, long* groupIndex) const;
  // The line *pixels below the top of line `from`: inside a line that line, with *pixels set to the
  // height above it; on a boundary the line starting there, *pixels unchanged; past the end the last
  // line + 1, with *pixels the height from `from` to the end.
  long PixelToLine(long* pixels, long from, TXLineHeightGroup** group, long* index) const;
  // Lines of the group from `index` needed to cover *pixels, which drops by their height.
  static long HeightToCountLines(const TXLineHeightGroup& group, long index, long* pixels);

  TXLineHeightGroup* Group(long i) const { return reinterpret_cast<TXLineHeightGroup*>(GetElementPtr(i)); }
  bool EqualGroup(long first, long second) const;
  bool EqualGroup(long index, const TXLineHeightGroup& group) const;
  bool Concat(long first, long second, const TXLineHeightGroup* group);

 protected:
  // Every group insertion goes through here, so that a failure leaves the groups as they were.
  virtual long InsertGroups(const TXLineHeightGroup* groups, long n, long at);

 private:
  long InsertHeight(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line, bool setVirtually);

  long fTotalHeight = 0;
  long fLastLine = -1;
};
