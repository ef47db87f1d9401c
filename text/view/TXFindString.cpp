// The styled text's string search: one buffer per search, the characters read into it piece by piece
// with the last (length - 1) characters of the pieces before kept in front of each new piece.
#include "text/view/TXFindString.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/SortTables.h"
#include "text/engine/TXChars.h"

long TXFindString(TXChars* chars, const UniChar* find, long length, long start) {
  if (chars == nullptr || find == nullptr || length <= 0) return -1;
  const long count = chars->Count();
  if (start < 0) start = 0;
  if (start >= count || length > count - start) return -1;
  // Room for the kept tail (length - 1) and one piece.
  std::vector<UniChar> buffer(static_cast<size_t>(length + kTXFindPiece));
  long kept = 0;            // characters of earlier pieces in front of the buffer
  long bufferBase = start;  // the text offset of buffer[0]
  for (long next = start; next < count;) {
    const long piece = std::min(kTXFindPiece, count - next);
    TXTextDescriptor target;
    target.Set(reinterpret_cast<unsigned short*>(buffer.data() + kept), piece);
    if (chars->CopyTo(&target, next, piece) != 0) return -1;
    const long filled = kept + piece;
    for (long i = 0; i + length <= filled; ++i)
      if (CompareTextNoCase(buffer.data() + i, length, find, length) == 0) return bufferBase + i;
    next += piece;
    // Keep the last (length - 1) characters: an occurrence may begin there and end in the next piece.
    const long keep = std::min(length - 1, filled);
    std::memmove(buffer.data(), buffer.data() + filled - keep, static_cast<size_t>(keep) * sizeof(UniChar));
    bufferBase += filled - keep;
    kept = keep;
  }
  return -1;
}
