// Style runs: the abstract run that says how a stretch of characters looks and behaves (a text run's
// font, or a picture standing in the text as one character), and the run range, the list of runs over a
// styled text's characters with the lookups that find the nearest text run.
#pragma once

#include "objects/Rect.h"
#include "text/engine/TXObjectRange.h"
#include "text/engine/TXUtilities.h"

struct TXRunPositionInfo;   // where a run stands on the screen (graphics runs)
struct TXClickCommandInfo;  // the selection's description of a click

// What `LineBreak` answers.
constexpr int kTXBreakInside = 0;  // the line ends inside or before this run
constexpr int kTXBreakForced = 1;  // cut without a word break, or squeezed in
constexpr int kTXBreakFits = 2;    // everything from start fits

class TXRun : public TXAttrObject {
 public:
  void Assign(const TXAttrObject*) override {}

  virtual bool IsTextRun() const = 0;
  virtual void GetHeightInfo(int* ascent, int* descent, int* leading) = 0;
  virtual void PixelToChar(const TXLineRunDisplayInfo& info, int x, TXOffsetRange* range) = 0;
  virtual Fixed CharToPixel(const TXLineRunDisplayInfo& info, long offset) = 0;
  virtual void Draw(const TXLineRunDisplayInfo& info, int x, const Rect& lineRect, int baseline) = 0;
  // The weight with which the piece takes part in full justification.
  virtual Fixed FullJustifPortion(const TXLineRunDisplayInfo&) { return 0; }
  virtual long VisibleLen(const unsigned short*, long length) { return length; }
  virtual Fixed MeasureWidth(const TXLineRunDisplayInfo& info) = 0;
  // Fits the characters from start into the free 16.16 width: kTXBreakFits, kTXBreakInside or
  // kTXBreakForced, with the characters that stay on the line through count.
  virtual int LineBreak(const unsigned short* chars, long end, long start, int* width, unsigned char mayForce,
                        long* count) = 0;
  virtual int Click(const TXRunPositionInfo&, TXPointingDevice*, long, int, const Rect&,
                    TXClickCommandInfo*) {
    return 0;
  }
  virtual void SetHilite(char, const TXRunPositionInfo&, unsigned char) {}
  virtual void DrawHilite(const TXRunPositionInfo&) {}
};

// The run data's kind code in containers.
constexpr unsigned long kTXRunKind = TXCode("txrn");

class TXRunRange : public TXObjectRange {
 public:
  // Size mode 2 (long documents) grows the list 10 ranges at a time.
  explicit TXRunRange(char sizeMode);

  TXRun* Run(long i) const { return static_cast<TXRun*>(RangeIndexToObject(i)); }
  // The run of range i when it is a text run, else null.
  TXRun* IsTextRun(long i) const;
  // The text run that applies at offset: searched backwards from the range there, then forwards.
  TXRun* CharToTextRun(long offset, unsigned char leftSide) const;
  TXRun* SearchTextRunBackward(long i) const;
  TXRun* SearchTextRunForward(long i) const;
};
