// The engine's text positions and selections: a character offset with a trailing flag, and a range of
// two such positions. Plain records: nothing here allocates or validates.
#pragma once

#include <cstdint>

// With the trailing flag set the position is the trailing edge of the character before it: at a line or
// range boundary it belongs to what ends there, without it to what begins there.
struct TXOffsetPos {
  long offset = 0;
  unsigned char trailing = 0;

  bool operator==(const TXOffsetPos& other) const {
    return offset == other.offset && trailing == other.trailing;
  }
};

inline void TXSwapLong(long* a, long* b) {
  long t = *a;
  *a = *b;
  *b = t;
}

struct TXOffsetRange {
  TXOffsetPos start;
  TXOffsetPos end;

  TXOffsetRange() = default;
  TXOffsetRange(const TXOffsetPos& first, const TXOffsetPos& last) : start(first), end(last) {}
  TXOffsetRange(long first, long last, unsigned char firstTrailing, unsigned char lastTrailing) {
    Set(first, last, firstTrailing, lastTrailing);
  }
  void Set(long first, long last, unsigned char firstTrailing, unsigned char lastTrailing) {
    start = {first, firstTrailing};
    end = {last, lastTrailing};
  }
  bool operator==(const TXOffsetRange& other) const { return start == other.start && end == other.end; }
  void Offset(long delta) {
    start.offset += delta;
    end.offset += delta;
  }
  // Puts the offsets in order; the trailing flags stay where they are.
  void CheckBounds() {
    if (end.offset < start.offset) TXSwapLong(&start.offset, &end.offset);
  }
};
