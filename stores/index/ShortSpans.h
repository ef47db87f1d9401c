// Copies and compares of the short spans an index moves at every step: fixed-size keys and entry ids
// (2 to 8 bytes) and the key fields holding them (up to 16). A span of 4 to 16 bytes is read as two
// words that may overlap, both read before either is written, so that a call into the C library is
// made only for longer spans. Nothing here allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// As `std::memmove(to, from, size)`.
inline void MoveShortSpan(uint8_t* to, const uint8_t* from, size_t size) {
  if (size >= 8 && size <= 16) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4 && size < 8) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else {
    std::memmove(to, from, size);
  }
}

// As `std::memcmp(a, b, size) == 0`.
inline bool SameShortSpan(const uint8_t* a, const uint8_t* b, size_t size) {
  if (size >= 8 && size <= 16) {
    uint64_t aHead, aTail, bHead, bTail;
    std::memcpy(&aHead, a, 8);
    std::memcpy(&bHead, b, 8);
    std::memcpy(&aTail, a + size - 8, 8);
    std::memcpy(&bTail, b + size - 8, 8);
    return aHead == bHead && aTail == bTail;
  }
  if (size >= 4 && size < 8) {
    uint32_t aHead, aTail, bHead, bTail;
    std::memcpy(&aHead, a, 4);
    std::memcpy(&bHead, b, 4);
    std::memcpy(&aTail, a + size - 4, 4);
    std::memcpy(&bTail, b + size - 4, 4);
    return aHead == bHead && aTail == bTail;
  }
  return std::memcmp(a, b, size) == 0;
}
