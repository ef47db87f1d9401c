// Characters in chunks of fixed capacity. An insertion goes into its chunk when it fits, else borrows
// room from a neighbour, else allocates new chunks; a removal merges neighbours that fit in one chunk
// again. The characters to insert are read out of their source first (`TXSourceBuffer`), so every copy
// into a chunk is a copy between buffers and an edit either happens whole or not at all.
//
// The chunk list's stream form, all words unsigned 16-bit big-endian:
//
//   count              the number of chunks
//   length, index      one pair for every chunk whose length differs from the chunk size, in
//                      ascending index order (a length is never 0: no chunk is empty)
//   0                  the terminator
//
// Every chunk without a pair holds exactly the chunk size; the text's length is the sum.
#include <algorithm>
#include <cstring>
#include <vector>

#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"

namespace {

constexpr int kDefaultChunkSize = 512;
constexpr long kLargestStoredWord = 0xFFFF;
// An insertion of fewer characters than this is not offered to `Preflight`.
constexpr long kPreflightThreshold = 11;

long WriteWord(TXStream* stream, long value) {
  unsigned char bytes[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
  return stream->WriteBytes(bytes, 2);
}

long ReadWord(TXStream* stream, long* value) {
  unsigned char bytes[2];
  long result = stream->ReadBytes(bytes, 2);
  *value = bytes[0] << 8 | bytes[1];
  return result;
}

}  // namespace

TXChunkedChars::TXChunkedChars(int chunkSize)
    : fChunkSize(chunkSize < 1 ? kDefaultChunkSize : chunkSize), fChunks(8, 1) {}

unsigned short* TXChunkedChars::AcquireCharChunk(long offset, long* chunkRef, long* available) {
  *chunkRef = -1;
  if (offset < 0 || offset >= fCount) {
    *available = 0;
    return nullptr;
  }
  long index = fChunks.OffsetToRangeIndex(offset, 0);
  *chunkRef = index;
  *available = fChunks.GetRangeEnd(index) - offset;
  return GetChunkPtr(index, 1, 0) + (offset - fChunks.GetRangeStart(index));
}

void TXChunkedChars::ReleaseCharChunk(long chunkRef) {
  if (chunkRef >= 0) UnlockChunk(chunkRef);
}

const unsigned short* TXChunkedChars::GetLineChars(long start, long count, long* chunkRef) {
  *chunkRef = -1;
  if (count <= 0 || start < 0 || start >= fCount) return nullptr;
  long wanted = std::min({count, kTXLineCharsBufferSize, fCount - start});
  long index = fChunks.OffsetToRangeIndex(start, 0);
  if (fChunks.GetRangeEnd(index) - start >= wanted) {
    *chunkRef = index;
    return GetChunkPtr(index, 1, 1) + (start - fChunks.GetRangeStart(index));
  }
  TXTextDescriptor target;
  target.Set(gTXLineCharsBuffer, wanted);
  CopyTo(&target, start, wanted);
  return gTXLineCharsBuffer;
}

unsigned short TXChunkedChars::GetChar(long offset) {
  if (offset < 0 || offset >= fCount) return 0;
  long index = fChunks.OffsetToRangeIndex(offset, 0);
  if (index < 0) return 0;
  return GetChunkPtr(index, 0, 1)[offset - fChunks.GetRangeStart(index)];
}

long TXChunkedChars::CopyTo(TXTextDescriptor* dst, long start, long count) {
  if (start < 0 || count < 0 || start + count > fCount) return kTXErrRangeOutOfBounds;
  long index = fChunks.OffsetToRangeIndex(start, 0);
  for (long position = start; count > 0; ++index) {
    long chunkStart = fChunks.GetRangeStart(index);
    long piece = std::min(fChunks.GetRangeEnd(index) - position, count);
    TXTextDescriptor source;
    source.Set(GetChunkPtr(index, 1, 1) + (position - chunkStart), piece);
    long result = source.CopyTo(dst, piece);
    UnlockChunk(index);
    if (result != 0) return result;
    position += piece;
    count -= piece;
  }
  return 0;
}

long TXChunkedChars::SearchChar(unsigned short ch, long start, long count) {
  if (start < 0 || start >= fCount) return -1;
  count = std::min(count, fCount - start);
  long index = fChunks.OffsetToRangeIndex(start, 0);
  for (long position = start; position < start + count; ++index) {
    long chunkStart = fChunks.GetRangeStart(index);
    long piece = std::min(fChunks.GetRangeEnd(index), start + count) - position;
    long found = ::SearchChar(ch, GetChunkPtr(index, 0, 1) + (position - chunkStart), piece);
    if (found >= 0) return position - start + found;
    position += piece;
  }
  return -1;
}

long TXChunkedChars::SearchCharBack(unsigned short ch, long end, long count) {
  if (end <= 0 || end > fCount) return -1;
  count = std::min(count, end);
  long index = fChunks.OffsetToRangeIndex(end, 1);
  for (long position = end; position > end - count; --index) {
    long chunkStart = fChunks.GetRangeStart(index);
    long piece = position - std::max(chunkStart, end - count);
    long found = ::SearchCharBack(ch, GetChunkPtr(index, 0, 1) + (position - chunkStart), piece);
    if (found >= 0) return end - position + found;
    position -= piece;
  }
  return -1;
}

long TXChunkedChars::GetCtrlCharOffset(long start, long count, unsigned short* ch) {
  if (start < 0 || start >= fCount) return -1;
  count = std::min(count, fCount - start);
  long index = fChunks.OffsetToRangeIndex(start, 0);
  for (long position = start; position < start + count; ++index) {
    long chunkStart = fChunks.GetRangeStart(index);
    long piece = std::min(fChunks.GetRangeEnd(index), start + count) - position;
    long found = ::GetCtrlCharOffset(GetChunkPtr(index, 0, 1) + (position - chunkStart), piece, ch);
    if (found >= 0) return position - start + found;
    position += piece;
  }
  return -1;
}

// The caller guarantees room: the chunk's length plus the difference never exceeds the chunk size.
long TXChunkedChars::MungeChunk(long index, long at, long removeLen, TXTextDescriptor* src, long insertLen) {
  long delta = insertLen - removeLen;
  long length = ChunkLength(index);
  unsigned short* chunk = GetChunkPtr(index, 1, 0);
  if (delta > 0)
    std::memmove(chunk + at + delta, chunk + at, static_cast<size_t>(length - at) * 2);
  else if (delta < 0)
    std::memmove(chunk + at, chunk + at - delta, static_cast<size_t>(length - (at - delta)) * 2);
  long result = 0;
  if (insertLen != 0) {
    TXTextDescriptor target;
    target.Set(chunk + at, insertLen);
    result = src->CopyTo(&target, insertLen);
    if (result != 0) {
      fCopyError = result;
      // Undo the move (an insertion's: what a removal overwrote is gone by then).
      if (delta > 0) std::memmove(chunk + at, chunk + at + delta, static_cast<size_t>(length - at) * 2);
    }
  }
  UnlockChunk(index);
  if (delta != 0 && result == 0) fChunks.AddToRangeEnd(index, delta);
  return result;
}

long TXChunkedChars::MungeChunk(long dstIndex, long at, long removeLen, long srcIndex, long srcAt,
                                long count) {
  TXTextDescriptor source;
  source.Set(GetChunkPtr(srcIndex, 1, 1) + srcAt, count);
  long result = MungeChunk(dstIndex, at, removeLen, &source, count);
  UnlockChunk(srcIndex);
  return result;
}

int TXChunkedChars::ConcatChunks(long a, long b) {
  long lengthA = ChunkLength(a);
  long lengthB = ChunkLength(b);
  if (lengthA + lengthB > fChunkSize) return 0;
  if (b > a) {
    if (MungeChunk(a, lengthA, 0, b, 0, lengthB) != 0) return 0;
  } else {
    // b's characters go before a's: a's end stays where it was, and b is left empty.
    if (MungeChunk(a, 0, 0, b, 0, lengthB) != 0) return 0;
    fChunks.AddToRangeEnd(a, -lengthB);
    fChunks.SetRangeEnd(b, fChunks.GetRangeStart(b));
  }
  return 1;
}

int TXChunkedChars::InsertInChunk(long index, long at, TXTextDescriptor* src) {
  long n = src->count;
  long length = ChunkLength(index);
  if (at < 0 || at > length || length + n > fChunkSize) return 0;
  if (MungeChunk(index, at, 0, src, n) != 0) return 0;
  fCount += n;
  fChunks.AddToElements(index + 1, n, -1);
  return 1;
}

int TXChunkedChars::InsertUsingNearChunk(long index, long nearIndex, long at, TXTextDescriptor* src) {
  long n = src->count;
  long length = ChunkLength(index);
  long free = fChunkSize - length;
  long nearFree = fChunkSize - ChunkLength(nearIndex);
  if (n - free > nearFree) return 0;
  bool nearAfter = nearIndex > index;
  // The characters on the near side of the insertion point move into the near chunk; every character
  // keeps its offset, so only the boundary between the two chunks moves.
  long moved;
  if (nearAfter) {
    moved = std::min(length - at, nearFree);
    if (moved > 0) {
      MungeChunk(nearIndex, 0, 0, index, length - moved, moved);
      MungeChunk(index, length - moved, moved, nullptr, 0);
      fChunks.AddToRangeEnd(nearIndex, -moved);
    }
  } else {
    moved = std::min(at, nearFree);
    if (moved > 0) {
      // The near chunk's end moving up shortens the chunk's range: its end follows before the removal
      // reads the chunk's length.
      MungeChunk(nearIndex, ChunkLength(nearIndex), 0, index, 0, moved);
      fChunks.AddToRangeEnd(index, moved);
      MungeChunk(index, 0, moved, nullptr, 0);
    }
  }
  free = fChunkSize - ChunkLength(index);
  nearFree = fChunkSize - ChunkLength(nearIndex);
  long first;
  if (nearAfter) {
    first = std::min(n, free);
    if (first > 0 && MungeChunk(index, at, 0, src, first) != 0) return 0;
    if (first > 0) fChunks.AddToRangeEnd(nearIndex, first);
    if (n > first && MungeChunk(nearIndex, 0, 0, src, n - first) != 0) {
      MungeChunk(index, at, first, nullptr, 0);
      fChunks.AddToRangeEnd(nearIndex, -first);
      return 0;
    }
  } else {
    first = std::min(n, nearFree);
    if (first > 0 && MungeChunk(nearIndex, ChunkLength(nearIndex), 0, src, first) != 0) return 0;
    if (first > 0) fChunks.AddToRangeEnd(index, first);
    if (n > first && MungeChunk(index, at - moved, 0, src, n - first) != 0) {
      MungeChunk(nearIndex, ChunkLength(nearIndex) - first, first, nullptr, 0);
      fChunks.AddToRangeEnd(index, -first);
      return 0;
    }
  }
  fChunks.AddToElements(std::max(index, nearIndex) + 1, n, -1);
  fCount += n;
  return 1;
}

// The new chunks are as many as the inserted characters and the carried tail need beyond the room
// left in the chunk after its head, so that the last one holds its share of the text and the tail.
long TXChunkedChars::InsertUsingExtraChunks(long index, long start, TXTextDescriptor* src) {
  long n = src->count;
  if (n <= 0) return 0;
  long at = 0;
  long tail = 0;
  long room = 0;  // places for the text in the chunk that held start
  long chunkStart = 0;
  if (index >= 0) {
    chunkStart = fChunks.GetRangeStart(index);
    at = start - chunkStart;
    tail = ChunkLength(index) - at;
    room = fChunkSize - at;
  }
  long beyond = std::max(n + tail - room, 0L);
  if (index >= 0 && beyond == 0) return InsertInChunk(index, at, src) ? 0 : fCopyError;
  long k = (beyond + fChunkSize - 1) / fChunkSize;
  long firstNew = index + 1;
  if (k > 0) {
    long result = AllocateChunks(firstNew, k);
    if (result != 0) return result;
    if (fChunks.Insert(nullptr, k, firstNew) == nullptr) {
      RemoveChunks(firstNew, k);
      return kTXErrOutOfMemory;
    }
    for (long i = firstNew; i < firstNew + k; ++i)
      fChunks.SetRangeEnd(i, fChunks.GetRangeEnd(index));
  }
  // The text's share of each chunk: the old chunk takes up to its room, the new ones up to the chunk
  // size, the last new one the rest followed by the tail.
  long inOld = std::min(n, room);
  long remaining = n - inOld;
  long lastIndex = firstNew + k - 1;
  std::vector<long> shares(static_cast<size_t>(k));
  for (long i = 0; i < k; ++i) {
    long share = i + 1 < k ? std::min(remaining, static_cast<long>(fChunkSize)) : remaining;
    shares[static_cast<size_t>(i)] = share;
    remaining -= share;
  }
  // The tail moves behind the place the text will end in the last new chunk.
  if (tail > 0) {
    long behind = shares.back();
    unsigned short* last = GetChunkPtr(lastIndex, 1, 0);
    unsigned short* old = GetChunkPtr(index, 1, 1);
    std::memcpy(last + behind, old + at, static_cast<size_t>(tail) * 2);
    UnlockChunk(index);
    UnlockChunk(lastIndex);
    MungeChunk(index, at, tail, nullptr, 0);
    for (long i = firstNew; i <= lastIndex; ++i)
      fChunks.SetRangeEnd(i, chunkStart + at);
  }
  if (inOld > 0) MungeChunk(index, at, 0, src, inOld);
  long end = index >= 0 ? fChunks.GetRangeEnd(index) : 0;
  for (long i = 0; i < k; ++i) {
    long chunk = firstNew + i;
    long share = shares[static_cast<size_t>(i)];
    TXTextDescriptor target;
    target.Set(GetChunkPtr(chunk, 1, 0), share);
    src->CopyTo(&target, share);
    UnlockChunk(chunk);
    end += share + (chunk == lastIndex ? tail : 0);
    fChunks.SetRangeEnd(chunk, end);
  }
  fChunks.AddToElements(firstNew + k, n, -1);
  fCount += n;
  return 0;
}

long TXChunkedChars::Replace(long start, long len, TXTextDescriptor* src) {
  if (start < 0 || start > fCount) return kTXErrOffsetOutOfBounds;
  len = std::clamp(len, 0L, fCount - start);
  long n = src != nullptr ? std::max(src->count, 0L) : 0;
  if (n > len && n >= kPreflightThreshold) {
    long result = Preflight((n - len + fChunkSize - 1) / fChunkSize);
    if (result != 0) return result;
  }
  TXSourceBuffer source;
  if (n > 0) {
    long result = source.Load(src, n);
    if (result != 0) return result;
  }
  if (len != 0) {
    long result = Remove(start, len);
    if (result != 0) return result;
  }
  if (n == 0) return 0;
  return ReplaceFromBuffer(start, source.Descriptor());
}

long TXChunkedChars::ReplaceFromBuffer(long start, TXTextDescriptor* src) {
  long n = src->count;
  long index = fChunks.OffsetToRangeIndex(start, 0);
  long last = fChunks.Count() - 1;
  fCopyError = 0;
  if (index >= 0) {
    long chunkStart = fChunks.GetRangeStart(index);
    long at = start - chunkStart;
    if (ChunkLength(index) + n <= fChunkSize && InsertInChunk(index, at, src)) return 0;
    if (index > 0 && at == 0 && ChunkLength(index - 1) + n <= fChunkSize &&
        InsertInChunk(index - 1, ChunkLength(index - 1), src))
      return 0;
    if (index > 0 && InsertUsingNearChunk(index, index - 1, at, src)) return 0;
    if (index < last && InsertUsingNearChunk(index, index + 1, at, src)) return 0;
    if (fCopyError != 0) return fCopyError;
  }
  return InsertUsingExtraChunks(index, start, src);
}

// The whole chunks inside the span give back their storage first: when that fails nothing has changed
// and the error is returned, so the list never names storage that went or loses storage it names.
long TXChunkedChars::Remove(long start, long len) {
  if (start < 0 || start >= fCount) return 0;
  len = std::min(len, fCount - start);
  if (len <= 0) return 0;
  TXSectRanges sect;
  fChunks.SectRanges(start, len, &sect);
  long first = sect.firstIndex;
  long last = sect.lastIndex;
  // Each step leaves the list consistent: a chunk's length is read from its range.
  if (sect.wholeCount > 0) {
    long wholeLength = fChunks.GetRangeEnd(sect.wholeFirstIndex + sect.wholeCount - 1) -
                       fChunks.GetRangeStart(sect.wholeFirstIndex);
    long result = RemoveChunks(sect.wholeFirstIndex, sect.wholeCount);
    if (result != 0) return result;
    fChunks.Remove(sect.wholeFirstIndex, sect.wholeCount);
    fChunks.AddToElements(sect.wholeFirstIndex, -wholeLength, -1);
    if (last >= sect.wholeFirstIndex) last -= sect.wholeCount;
  }
  bool firstKept = sect.firstOffset > 0 || (first == sect.lastIndex && sect.lastRemaining > 0);
  bool lastKept = first != sect.lastIndex && sect.lastRemaining > 0;
  if (lastKept) {
    MungeChunk(last, 0, sect.lastLength, nullptr, 0);
    fChunks.AddToElements(last + 1, -sect.lastLength, -1);
  }
  if (firstKept) {
    long removed = first == sect.lastIndex ? len : sect.firstLength;
    MungeChunk(first, sect.firstOffset, removed, nullptr, 0);
    fChunks.AddToElements(first + 1, -removed, -1);
  }
  long after = first + (firstKept ? 1 : 0) + (lastKept ? 1 : 0);  // the first chunk after the span
  fCount -= len;
  MergeChunks(std::max(first - 1, 0L), after);
  return 0;
}

// A merge whose storage cannot be given back is undone, and the walk ends: the chunks stay as they
// were, which costs room but loses nothing.
void TXChunkedChars::MergeChunks(long first, long limit) {
  long i = first;
  while (i < limit && i + 1 < fChunks.Count()) {
    long lengthA = ChunkLength(i);
    long lengthB = ChunkLength(i + 1);
    if (lengthA + lengthB > fChunkSize) {
      ++i;
      continue;
    }
    if (!ConcatChunks(i, i + 1)) return;
    if (RemoveChunks(i + 1, 1) != 0) {
      MungeChunk(i, lengthA, lengthB, nullptr, 0);
      return;
    }
    fChunks.Remove(i + 1, 1);
    --limit;
  }
}

long TXChunkedChars::WriteChunksRanges(TXStream* stream) {
  long count = fChunks.Count();
  if (count > kLargestStoredWord || fChunkSize > kLargestStoredWord) return kTXErrInconsistent;
  long result = WriteWord(stream, count);
  for (long i = 0; i < count && result == 0; ++i) {
    long length = ChunkLength(i);
    if (length == fChunkSize) continue;
    result = WriteWord(stream, length);
    if (result == 0) result = WriteWord(stream, i);
  }
  if (result == 0) result = WriteWord(stream, 0);
  return result;
}

// A stored list is checked whole before anything changes: every length within the chunk size, the
// indexes ascending and below the count, and the count within what the storage holds. A damaged list is
// refused with -8701.
long TXChunkedChars::ReadChunksRanges(TXStream* stream) {
  long count = 0;
  long result = ReadWord(stream, &count);
  if (result != 0) return result;
  // Only the chunks shorter than the chunk size are stored, each with its index: they are kept as
  // read, and every other chunk is full (a damaged count is not spelled out in memory before it is
  // refused).
  struct ShortChunk {
    long index;
    long length;
  };
  std::vector<ShortChunk> shortChunks;
  long previous = -1;
  for (;;) {
    long length = 0;
    long index = 0;
    result = ReadWord(stream, &length);
    if (result != 0) return result;
    if (length == 0) break;
    result = ReadWord(stream, &index);
    if (result != 0) return result;
    if (length > fChunkSize || index <= previous || index >= count) return kTXErrInconsistent;
    shortChunks.push_back(ShortChunk{index, length});
    previous = index;
  }
  if (!HoldsChunks(count)) return kTXErrInconsistent;
  result = fChunks.SetCount(count);
  if (result != 0) return result;
  long total = 0;
  size_t next = 0;
  for (long i = 0; i < count; ++i) {
    if (next < shortChunks.size() && shortChunks[next].index == i) {
      total += shortChunks[next++].length;
    } else {
      total += fChunkSize;
    }
    fChunks.SetRangeEnd(i, total);
  }
  fChunks.CheckUnusedCount();
  fCount = total;
  return 0;
}
