// The option record's operations that are more than a line.
#include "comms/tools/Option.h"

#include <cstring>

#include "comms/tools/CommErrors.h"

// Copies data between option records, cut to the shorter length, and sets up new ones: Define also
// clears the data, so constructors must assign their non-zero fields after it.
long TOption::CopyDataFrom(const TOption* source) {
  unsigned long count = source->fLength < fLength ? source->fLength : fLength;
  std::memmove(Data(), source->Data(), count);
  if (source->fLength == fLength) return 0;
  return source->fLength < fLength ? kOptionSourceShorter : kOptionDataTruncated;
}

void TOption::Define(unsigned long label, unsigned long length, unsigned long kind, size_t objectSize) {
  fLabel = label;
  fLength = length;
  fFlags = kind | kOptionOpSet;
  std::memset(Data(), 0, objectSize - kOptionHeaderSize);
}

TSubArrayOption::TSubArrayOption(unsigned long size, long count) : TOption(kPlainOption), fCount(count) {
  fLabel = kSubArrayLabel;
  // The length includes the count word: 48 bytes of inner options give 56.
  fLength = size + sizeof fCount;
}
