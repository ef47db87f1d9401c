// The ruler range: the rulers of a styled text, one per run of whole paragraphs, with the pending ruler
// of the empty paragraph after a final line end (or of an empty text), the widening of edits and
// selections to whole paragraphs, and the repair that keeps every range starting at a paragraph start.
#pragma once

#include "text/engine/TXObjectRange.h"
#include "text/engine/TXRuler.h"

class TXChars;

class TXRulerRange : public TXObjectRange {
 public:
  // An empty list over chars; ruler becomes the pending ruler (its reference passes to the list).
  TXRulerRange(TXChars* chars, TXRuler* ruler);
  ~TXRulerRange() override;

  long FreeData(unsigned char compact) override;
  TXAttrObject* OffsetToObject(long offset, unsigned char leftSide) override;
  unsigned long UpdateRangeObjects(long start, long length, const TXAttrValues* values, long how) override;

  void SetChars(TXChars* chars) { fChars = chars; }
  TXChars* Chars() const { return fChars; }
  void NukePendingRuler() { fPendingStale = 1; }
  bool IsPendingStale() const { return fPendingStale != 0; }
  // Whether offset is where only the pending ruler applies: an empty text, or the end of a text whose
  // last character is a line end.
  bool IsPendingRulerPosition(long offset) const;
  // The refreshed pending ruler when length is 0 at a pending-ruler position, else null.
  TXRuler* GetPendingRuler(long start, long length);
  void InvalidatePendingRuler(long start, long length);
  // How many characters after end a replacement of [start, end) must also cover so that rulers stay
  // paragraph-aligned, and through ruler the ruler to apply there (null for the one in place).
  long GetReplaceExtraChars(long start, long end, TXAttrObject** ruler);
  void CharRangeToParagRange(TXOffsetPos* start, TXOffsetPos* end) const;
  int ValidateRuler(long index);
  long ValidateRulerRange(long start, long length);

 private:
  void RefreshPendingRuler();
  bool IsParagraphEnd(long offset) const;

  TXChars* fChars;
  TXRuler* fPendingRuler;
  unsigned char fPendingStale = 1;
};
