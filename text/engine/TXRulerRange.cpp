// The ruler range's pending ruler and its paragraph rules. Paragraph ends are carriage returns (13) and
// line feeds (10); a range other than the first must start right after one.
#include "text/engine/TXRulerRange.h"

#include "text/engine/TXChars.h"

namespace {

bool IsRulerLineEnd(unsigned short ch) {
  return ch == 13 || ch == 10;
}

}  // namespace

TXRulerRange::TXRulerRange(TXChars* chars, TXRuler* ruler)
    : TXObjectRange(1), fChars(chars), fPendingRuler(ruler) {}

TXRulerRange::~TXRulerRange() {
  if (fPendingRuler != nullptr) fPendingRuler->Free();
  fPendingRuler = nullptr;
}

bool TXRulerRange::IsParagraphEnd(long offset) const {
  return fChars != nullptr && offset >= 0 && offset < fChars->Count() &&
         IsRulerLineEnd(fChars->GetChar(offset));
}

bool TXRulerRange::IsPendingRulerPosition(long offset) const {
  long count = fChars != nullptr ? fChars->Count() : 0;
  if (count == 0) return true;
  return offset == count && IsParagraphEnd(count - 1);
}

void TXRulerRange::RefreshPendingRuler() {
  if (!fPendingStale || fPendingRuler == nullptr) return;
  long count = fChars != nullptr ? fChars->Count() : 0;
  if (count > 0) {
    if (TXAttrObject* last = TXObjectRange::OffsetToObject(count, 1)) fPendingRuler->Assign(last);
  } else {
    // An empty text starts afresh with a ruler of default attributes.
    auto* fresh = static_cast<TXRuler*>(fPendingRuler->CreateNew());
    if (fresh == nullptr) return;
    fPendingRuler->Free();
    fPendingRuler = fresh;
  }
  fPendingStale = 0;
}

TXRuler* TXRulerRange::GetPendingRuler(long start, long length) {
  if (length != 0 || !IsPendingRulerPosition(start)) return nullptr;
  RefreshPendingRuler();
  return fPendingRuler;
}

TXAttrObject* TXRulerRange::OffsetToObject(long offset, unsigned char leftSide) {
  if (fPendingRuler != nullptr && IsPendingRulerPosition(offset)) {
    RefreshPendingRuler();
    return fPendingRuler;
  }
  return TXObjectRange::OffsetToObject(offset, leftSide);
}

void TXRulerRange::InvalidatePendingRuler(long start, long length) {
  if (start + length != GetLastRangeEnd()) return;
  fPendingStale = 1;
  if (fPendingRuler == nullptr) return;
  long count = fChars != nullptr ? fChars->Count() : 0;
  if (count == 0 || (count == start + length && IsParagraphEnd(count - 1))) RefreshPendingRuler();
}

long TXRulerRange::FreeData(unsigned char compact) {
  if (fCount > 0 && fPendingRuler != nullptr) fPendingRuler->Assign(RangeIndexToObject(0));
  return TXObjectRange::FreeData(compact);
}

// The pending ruler follows the last paragraph once that paragraph has taken the new values: refreshed
// before the change it would keep the old format for a paragraph typed at the end.
unsigned long TXRulerRange::UpdateRangeObjects(long start, long length, const TXAttrValues* values,
                                               long how) {
  if (length == 0 && IsPendingRulerPosition(start) && fPendingRuler != nullptr) {
    RefreshPendingRuler();
    fPendingRuler->Update(values, how);
    return 0;
  }
  unsigned long effects = TXObjectRange::UpdateRangeObjects(start, length, values, how);
  InvalidatePendingRuler(start, length);
  return effects;
}

long TXRulerRange::GetReplaceExtraChars(long start, long end, TXAttrObject** ruler) {
  if (start == end) {
    *ruler = GetPendingRuler(start, 0);
    return 0;
  }
  *ruler = nullptr;
  if (fCount < 2) return 0;
  TXSectRanges sect;
  SectRanges(start, end - start, &sect);
  long endRange = end == GetRangeEnd(sect.lastIndex) ? sect.lastIndex + 1 : sect.lastIndex;
  if (endRange == sect.firstIndex) return 0;
  // The replacement joins two paragraphs: it runs on to the end of the second, so that the joined
  // paragraph gets one ruler.
  return fChars != nullptr ? TXGetParagEndOffset(fChars, end) : 0;
}

void TXRulerRange::CharRangeToParagRange(TXOffsetPos* start, TXOffsetPos* end) const {
  if (fChars != nullptr) {
    start->offset -= TXGetParagStartOffset(fChars, start->offset);
    bool endsParagraph = end->trailing && IsParagraphEnd(end->offset - 1);
    if (!endsParagraph) end->offset += TXGetParagEndOffset(fChars, end->offset);
  }
  start->trailing = 0;
  end->trailing = 1;
}

int TXRulerRange::ValidateRuler(long index) {
  if (index <= 0 || index >= fCount) return 1;
  long start = GetRangeStart(index);
  if (IsParagraphEnd(start - 1)) return 1;
  long length = GetRangeLen(index);
  ReplaceRange(start - 1, length + 1, length + 1, nullptr, 1);
  return 0;
}

long TXRulerRange::ValidateRulerRange(long start, long length) {
  for (;;) {
    if (fCount < 2) return 0;
    TXSectRanges sect;
    long touched = SectRanges(start, length, &sect);
    long end = start + length;
    long tail;
    long endRange;
    if (end < GetRangeEnd(sect.lastIndex)) {
      tail = GetRangeEnd(sect.lastIndex) - end;
      endRange = sect.lastIndex;
    } else {
      endRange = sect.lastIndex + 1;
      tail = endRange < fCount ? GetRangeLen(endRange) : 0;
    }
    long first = sect.firstIndex;
    if (first != 0 && !IsParagraphEnd(GetRangeStart(first) - 1)) {
      ValidateRuler(first);
      if (touched <= 1) return 0;
      continue;
    }
    if (endRange == first || endRange <= 0 || endRange >= fCount ||
        IsParagraphEnd(GetRangeStart(endRange) - 1))
      return 0;
    ValidateRuler(endRange);
    return tail;
  }
}
