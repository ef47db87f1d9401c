// Characters in one script binary of class 'string: the characters, then one terminating 0 unit. The
// object layer throws; every call into it that may fail runs under a handler and becomes a returned
// code, with the text as it was.
#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "objects/Objects.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"

namespace {

// Two zero bytes are one 16-bit unit, the terminator alone, so `Count` gives 2 / 2 - 1 = 0 for the
// new text. No handler runs here: a failed allocation throws out through the constructor.
Ref NewTerminatedString() {
  RefVar stringClass(Intern("string"));
  RefVar text(AllocateBinary(stringClass, 2));
  std::memset(BinaryData(text.Get()), 0, 2);
  return text.Get();
}

long ResizeBinary(const RefVar& binary, long bytes) {
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { SetLength(binary, bytes); })) return GetExceptionErr(e);
  return 0;
}

}  // namespace

TXBinaryChars::TXBinaryChars(const RefVar& text) : fText(text) {
  if (text.Get() == NILREF) fText = NewTerminatedString();
}

unsigned short* TXBinaryChars::Units() const {
  return reinterpret_cast<unsigned short*>(BinaryData(fText.Get()));
}

long TXBinaryChars::Count() const {
  // A 10-byte binary holds 5 units, hence 4 characters. A zero-length binary would give -1, so the
  // result is held at 0.
  return std::max(Length(fText.Get()) / 2 - 1, 0L);
}

long TXBinaryChars::Replace(long start, long len, TXTextDescriptor* src) {
  long count = Count();
  if (start < 0 || start > count) return kTXErrOffsetOutOfBounds;
  len = std::clamp(len, 0L, count - start);
  long n = src != nullptr ? std::max(src->count, 0L) : 0;
  TXSourceBuffer source;
  // The source is read before the resize and the move, because it may be this same text, and
  // because a failed read must leave nothing changed.
  if (n > 0) {
    long result = source.Load(src, n);
    if (result != 0) return result;
  }
  long newBytes = (count - len + n + 1) * 2;
  // Growth has to come before the move, which writes past the old end. With "abcd", start 1, len 1
  // and n 3, newBytes is (4 - 1 + 3 + 1) * 2 = 14.
  if (n > len) {
    long result = ResizeBinary(fText, newBytes);
    if (result != 0) return result;
  }
  unsigned short* units = Units();
  // The extra unit carries the terminator along. In that example 3 units, c, d and the 0, move
  // from index 2 to index 4.
  std::memmove(units + start + n, units + start + len, static_cast<size_t>(count - start - len + 1) * 2);
  if (n < len) ResizeBinary(fText, newBytes);  // shrinking: the characters are already in place
  if (n == 0) return 0;
  TXTextDescriptor target;
  // The address is fetched again, since the shrink above may have changed the binary's storage.
  target.Set(Units() + start, n);
  return source.Descriptor()->CopyTo(&target, n);  // buffer to buffer: nothing allocates
}

long TXBinaryChars::CopyTo(TXTextDescriptor* dst, long start, long count) {
  long total = Count();
  if (start < 0 || count < 0 || start + count > total) return kTXErrRangeOutOfBounds;
  // The lock keeps the raw pointer in the descriptor valid while dst takes the characters; a
  // failed copy also reaches the unlock.
  LockRef(fText.Get());
  TXTextDescriptor source;
  source.Set(Units() + start, count);
  long result = source.CopyTo(dst, count);
  UnlockRef(fText.Get());
  return result;
}

unsigned short* TXBinaryChars::AcquireCharChunk(long offset, long* chunkRef, long* available) {
  long count = Count();
  *chunkRef = -1;
  if (offset < 0 || offset >= count) {
    *available = 0;
    return nullptr;
  }
  LockRef(fText.Get());
  *chunkRef = 0;
  *available = count - offset;
  return Units() + offset;
}

// A chunk reference of -1 was handed out with nothing locked.
void TXBinaryChars::ReleaseCharChunk(long chunkRef) {
  if (chunkRef >= 0) UnlockRef(fText.Get());
}

const unsigned short* TXBinaryChars::GetLineChars(long start, long count, long* chunkRef) {
  long available = 0;
  if (count <= 0) {
    *chunkRef = -1;
    return nullptr;
  }
  // The whole text is contiguous, so the pointer leads straight into storage and
  // `gTXLineCharsBuffer` isn't needed.
  return AcquireCharChunk(start, chunkRef, &available);
}

unsigned short TXBinaryChars::GetChar(long offset) {
  if (offset < 0 || offset >= Count()) return 0;
  return Units()[offset];
}

long TXBinaryChars::SearchChar(unsigned short ch, long start, long count) {
  long total = Count();
  if (start < 0 || start >= total) return -1;
  return ::SearchChar(ch, Units() + start, std::min(count, total - start));
}

long TXBinaryChars::SearchCharBack(unsigned short ch, long end, long count) {
  if (end <= 0 || end > Count()) return -1;
  // end is exclusive: in "abc", 'b' sought back from 3 gives 2, so it stands at offset 3 - 2 = 1.
  return ::SearchCharBack(ch, Units() + end, std::min(count, end));
}

long TXBinaryChars::GetCtrlCharOffset(long start, long count, unsigned short* ch) {
  long total = Count();
  if (start < 0 || start >= total) return -1;
  // Clipping the count keeps the terminator out: 0 is below 32 and would be reported as a control
  // character.
  return ::GetCtrlCharOffset(Units() + start, std::min(count, total - start), ch);
}
