// Walking a keyboard's key definitions: an array of rows, each row its advance and height in eighths
// of the key unit height followed by legend, result and format of each key. The raw iterator yields the
// keys in order; the visual one lays the rows out from an origin with a key unit and yields each key's
// rectangles and its row's rectangle, and finds the key under a point. A row without keys ends the
// iteration.
#pragma once

#include <cstdint>

#include "graphics/Regions.h"
#include "objects/Objects.h"

// Key format bits.
constexpr int64_t kKeyHeightMask = 0xFF;
constexpr int64_t kKeyWidthShift = 8;
constexpr int64_t kKeyOpenRight = 1 << 16;
constexpr int64_t kKeyOpenTop = 1 << 17;
constexpr int64_t kKeyOpenBottom = 1 << 18;
constexpr int64_t kKeyOpenLeft = 1 << 19;
constexpr int64_t kKeyRoundnessShift = 20;
constexpr int64_t kKeyFrameShift = 23;
constexpr int64_t kKeyInsetShift = 25;
constexpr int64_t kKeyHilites = 1 << 28;
constexpr int64_t kKeyHidden = 1 << 29;

inline long KeyHeight(int64_t format) {
  return static_cast<long>(format & kKeyHeightMask);
}
inline long KeyWidth(int64_t format) {
  return static_cast<long>((format >> kKeyWidthShift) & 0xFF);
}
// The side of the frame's corner oval: 2r + 2 for the roundness bits r.
inline long KeyRoundness(int64_t format) {
  return static_cast<long>(((format >> kKeyRoundnessShift) & 7) * 2 + 2);
}
inline long KeyFrameWidth(int64_t format) {
  return static_cast<long>((format >> kKeyFrameShift) & 3);
}
inline long KeyInset(int64_t format) {
  return static_cast<long>((format >> kKeyInsetShift) & 7);
}

class TRawKeyIterator {
 public:
  explicit TRawKeyIterator(const RefVar& keyDefinitions);
  virtual ~TRawKeyIterator() = default;
  TRawKeyIterator(const TRawKeyIterator&) = delete;
  TRawKeyIterator& operator=(const TRawKeyIterator&) = delete;

  void Reset();
  void LoadRow();
  // Loads the current key; true when there is none (past the end).
  bool LoadKey();
  bool Next();
  void CopyInto(TRawKeyIterator* other) const;

  RefVar legend;
  RefVar result;
  int64_t format = 0;
  RefVar definitions;
  RefVar row;
  long keyIndex = 0;
  long rowIndex = 0;
  long keysInRow = 0;
  long rowCount = 0;
  long keyCount = 0;
  bool done = true;  // no current key

 protected:
  // The key count of a row: (length - 2) / 3, 0 for no row.
  static long KeysOf(Ref row);
  // Row element k as an integer; anything else throws the not-an-integer error.
  long RowInteger(long k) const;
};

class TVisKeyIterator : public TRawKeyIterator {
 public:
  TVisKeyIterator(const RefVar& keyDefinitions, const Rect& unit, Point origin);

  void Reset();
  void LoadRow();
  bool LoadKey();
  bool Next();
  bool SkipToStartOfNextRow();
  bool FindEnclosingKey(Point point);
  void CopyInto(TVisKeyIterator* other) const;

  Rect keyRect{};
  Rect frameRect{};
  Rect innerRect{};
  Rect rowRect{};
  bool rowHasVisibleKey = false;
  long firstVisibleKey = 0;
  long lastVisibleKey = 0;
  Rect unitRect{};
  Point origin{};
  long h = 0;
  long v = 0;
  long rowAdvance = 0;
  long rowHeight = 0;
};
