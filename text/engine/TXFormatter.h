// The formatter's line table: the ends of a styled text's lines as a range list. This is the part of
// the formatter that the containers use (room for the lines a paste will make, and compacting after an
// aborted one); line breaking builds on it.
#pragma once

#include "text/engine/TXArray.h"

class TXFormatter : public TXVirtualObject {
 public:
  // Size mode 2 (long documents) grows the line list 20 lines at a time, other modes 5.
  explicit TXFormatter(char sizeMode) : fLines(sizeof(long), sizeMode == 2 ? 20 : 5) {}

  // Room for count more lines without changing the number of lines: 0 or -10007.
  virtual long ReserveLines(long count) { return count > 0 ? fLines.Reserve(count) : 0; }
  virtual long Compact() { return fLines.Compact(); }

  TXRanges& Lines() { return fLines; }
  const TXRanges& Lines() const { return fLines; }

 protected:
  TXRanges fLines;
};
