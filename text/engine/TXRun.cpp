// The run range's lookups of text runs: the style that typed text takes comes from the nearest text
// run before the offset, else after it.
#include "text/engine/TXRun.h"

#include <algorithm>

namespace {

constexpr char kLongDocumentSizeMode = 2;
constexpr int kLongDocumentGrowth = 10;

}  // namespace

TXRunRange::TXRunRange(char sizeMode)
    : TXObjectRange(sizeMode == kLongDocumentSizeMode ? kLongDocumentGrowth : 1) {}

TXRun* TXRunRange::IsTextRun(long i) const {
  TXRun* run = Run(i);
  return run != nullptr && run->IsTextRun() ? run : nullptr;
}

TXRun* TXRunRange::SearchTextRunBackward(long i) const {
  for (long k = std::min(i, fCount - 1); k >= 0; --k)
    if (TXRun* run = IsTextRun(k)) return run;
  return nullptr;
}

TXRun* TXRunRange::SearchTextRunForward(long i) const {
  for (long k = std::max(i, 0L); k < fCount; ++k)
    if (TXRun* run = IsTextRun(k)) return run;
  return nullptr;
}

TXRun* TXRunRange::CharToTextRun(long offset, unsigned char leftSide) const {
  long i = OffsetToRangeIndex(offset, leftSide);
  if (i < 0) return nullptr;
  if (TXRun* run = SearchTextRunBackward(i)) return run;
  return SearchTextRunForward(i + 1);
}
