// Copies and compares of the short spans an index moves at every step: fixed-size keys and entry ids
// (2 to 8 bytes) and the key fields holding them (up to 16). A span of 4 to 16 bytes is read as two
// words that may overlap, both read before either is written, so that a call into the C library is
// made only for longer spans. Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace short_spans {

// The span's first and last words of type Word (the span holds one to two of them).
template <typename Word>
struct SEnds {
  Word head;
  Word tail;
};

template <typename Word>
inline SEnds<Word> EndsOf(const uint8_t* span, size_t size) {
  SEnds<Word> ends;
  std::memcpy(&ends.head, span, sizeof(Word));
  std::memcpy(&ends.tail, span + size - sizeof(Word), sizeof(Word));
  return ends;
}

template <typename Word>
inline void PutEnds(uint8_t* span, size_t size, const SEnds<Word>& ends) {
  std::memcpy(span, &ends.head, sizeof(Word));
  std::memcpy(span + size - sizeof(Word), &ends.tail, sizeof(Word));
}

template <typename Word>
inline bool SameEnds(const uint8_t* a, const uint8_t* b, size_t size) {
  const SEnds<Word> mine = EndsOf<Word>(a, size);
  const SEnds<Word> theirs = EndsOf<Word>(b, size);
  return mine.head == theirs.head && mine.tail == theirs.tail;
}

}  // namespace short_spans

// As `std::memmove(to, from, size)`.
inline void MoveShortSpan(uint8_t* to, const uint8_t* from, size_t size) {
  using namespace short_spans;
  if (size >= 8 && size <= 16) {
    PutEnds(to, size, EndsOf<uint64_t>(from, size));
  } else if (size >= 4 && size < 8) {
    PutEnds(to, size, EndsOf<uint32_t>(from, size));
  } else {
    std::memmove(to, from, size);
  }
}

// As `std::memcmp(a, b, size) == 0`.
inline bool SameShortSpan(const uint8_t* a, const uint8_t* b, size_t size) {
  using namespace short_spans;
  if (size >= 8 && size <= 16) return SameEnds<uint64_t>(a, b, size);
  if (size >= 4 && size < 8) return SameEnds<uint32_t>(a, b, size);
  return std::memcmp(a, b, size) == 0;
}
