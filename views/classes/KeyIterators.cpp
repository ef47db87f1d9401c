// Iterating over the keys of a keyboard's key definitions (see KeyIterators.h).
#include "views/classes/KeyIterators.h"

#include "graphics/Rectangles.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"

namespace key_iterators {

// Steps through the keys of a keyboard definition and, in the visual iterator, works out where
// each one lies. LoadRow takes a row from the definitions, LoadKey takes one key from that row,
// and Next calls LoadRow only when the row changes. The visual methods also keep a running
// position, h and v, so rows and keys have to be loaded once each and in order. The methods are
// not virtual: moving a visual iterator through its base type leaves the position and rectangles
// behind.
constexpr long kRowAdvanceIndex = 0;
constexpr long kRowHeightIndex = 1;
constexpr long kFirstKeyIndex = 2;
constexpr long kKeySlots = 3;
constexpr int64_t kDoneFormat = 2;
constexpr long kEighths = 8;

long Integer(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// The rectangle's coordinates are 16-bit; a product is taken in 32 bits and shifted by three.
int16_t Scaled(long eighths, long unit) {
  return static_cast<int16_t>(static_cast<int32_t>(eighths * unit) >> 3);
}

}  // namespace key_iterators

// ----- Raw iteration -----

TRawKeyIterator::TRawKeyIterator(const RefVar& keyDefinitions) : definitions(keyDefinitions) {
  rowCount = IsArray(keyDefinitions.Get()) ? Length(keyDefinitions) : 0;
  for (long k = 0; k < rowCount; ++k)
    keyCount += KeysOf(GetArraySlotRef(keyDefinitions.Get(), k));
  TRawKeyIterator::Reset();
}

// Counts whole keys only: a row of 10 elements gives (10 - 2) / 3 = 2 keys and its last two
// elements are ignored. A row too short for one key gives 0.
long TRawKeyIterator::KeysOf(Ref aRow) {
  if (!IsArray(aRow)) return 0;
  long keys = (Length(aRow) - key_iterators::kFirstKeyIndex) / key_iterators::kKeySlots;
  return keys > 0 ? keys : 0;
}

long TRawKeyIterator::RowInteger(long k) const {
  return key_iterators::Integer(GetArraySlotRef(row.Get(), k));
}

void TRawKeyIterator::Reset() {
  rowIndex = 0;
  keyIndex = 0;
  TRawKeyIterator::LoadRow();
  TRawKeyIterator::LoadKey();
}

void TRawKeyIterator::LoadRow() {
  row = rowIndex < rowCount ? GetArraySlotRef(definitions.Get(), rowIndex) : NILREF;
  keysInRow = KeysOf(row.Get());
}

bool TRawKeyIterator::LoadKey() {
  using namespace key_iterators;
  if (keyIndex < keysInRow && rowIndex < rowCount) {
    long at = kFirstKeyIndex + kKeySlots * keyIndex;
    legend = GetArraySlotRef(row.Get(), at);
    result = GetArraySlotRef(row.Get(), at + 1);
    format = RowInteger(at + 2);
    done = false;
    return false;
  }
  legend = NILREF;
  result = NILREF;
  format = kDoneFormat;
  done = true;
  return true;
}

bool TRawKeyIterator::Next() {
  if (++keyIndex >= keysInRow) {
    ++rowIndex;
    keyIndex = 0;
    TRawKeyIterator::LoadRow();
  }
  return TRawKeyIterator::LoadKey();
}

void TRawKeyIterator::CopyInto(TRawKeyIterator* other) const {
  other->legend = legend.Get();
  other->result = result.Get();
  other->format = format;
  other->definitions = definitions.Get();
  other->row = row.Get();
  other->keyIndex = keyIndex;
  other->rowIndex = rowIndex;
  other->keysInRow = keysInRow;
  other->rowCount = rowCount;
  other->keyCount = keyCount;
  other->done = done;
}

// ----- Visual iteration -----

TVisKeyIterator::TVisKeyIterator(const RefVar& keyDefinitions, const Rect& unit, Point anOrigin)
    : TRawKeyIterator(keyDefinitions), unitRect(unit), origin(anOrigin) {
  // The base constructor could only set the raw position; with unit and origin now stored, this
  // lays out the first row and key.
  Reset();
}

void TVisKeyIterator::Reset() {
  rowIndex = 0;
  keyIndex = 0;
  h = origin.h;
  v = origin.v;
  LoadRow();
  LoadKey();
}

void TVisKeyIterator::LoadRow() {
  using namespace key_iterators;
  if (rowIndex >= rowCount) {
    row = NILREF;
    keysInRow = 0;
    rowAdvance = 0;
    rowHeight = 0;
    SetEmptyRect(&rowRect);
    return;
  }
  // Uses the previous row's advance, so it must come before rowAdvance is replaced below. Loading
  // the same row twice would move v twice.
  if (rowIndex != 0) v += rowAdvance;
  h = origin.h;
  TRawKeyIterator::LoadRow();
  long unitHeight = unitRect.bottom;
  long unitWidth = unitRect.right;
  rowAdvance = IsArray(row.Get()) ? RowInteger(kRowAdvanceIndex) * unitHeight / kEighths : 0;
  rowHeight = IsArray(row.Get()) ? RowInteger(kRowHeightIndex) * unitHeight / kEighths : 0;
  rowRect.top = static_cast<int16_t>(v);
  rowRect.left = origin.h;
  rowRect.bottom = static_cast<int16_t>(v + rowHeight + 1);
  rowHasVisibleKey = false;
  long widths = 0;
  for (long k = 0; k < keysInRow; ++k) {
    int64_t keyFormat = RowInteger(kFirstKeyIndex + kKeySlots * k + 2);
    widths += KeyWidth(keyFormat);
    // A hidden key has already added its width, so it still takes up space. In a row with no
    // visible key, firstVisibleKey and lastVisibleKey keep older values; check rowHasVisibleKey
    // before using them.
    if (keyFormat < 0) continue;  // hidden
    if (!rowHasVisibleKey) firstVisibleKey = k;
    rowHasVisibleKey = true;
    lastVisibleKey = k;
  }
  // Scaled from the summed widths, while LoadKey rounds each key down by itself: with a unit of
  // 11, two keys of 12 eighths end at 16 + 16 = 32, but the row at 264 / 8 + 1 = 34.
  rowRect.right = static_cast<int16_t>(origin.h + widths * unitWidth / kEighths + 1);
}

bool TVisKeyIterator::LoadKey() {
  if (TRawKeyIterator::LoadKey()) {
    SetEmptyRect(&keyRect);
    SetEmptyRect(&frameRect);
    SetEmptyRect(&innerRect);
    return true;
  }
  keyRect = unitRect;
  keyRect.bottom = key_iterators::Scaled(KeyHeight(format), unitRect.bottom);
  keyRect.right = key_iterators::Scaled(KeyWidth(format), unitRect.right);
  OffsetRect(&keyRect, h, v);
  // Taken before the inset, so an inset narrows this key without shifting the next. With h at 5
  // and a scaled width of 30, an inset of 1 gives 6 to 34 and the next key still starts at 35.
  h = keyRect.right;
  long inset = KeyInset(format);
  InsetRect(&keyRect, inset, inset);
  frameRect = keyRect;
  innerRect = keyRect;
  long width = KeyFrameWidth(format);
  if (width > 0) {
    frameRect.bottom = static_cast<int16_t>(frameRect.bottom + width);
    frameRect.right = static_cast<int16_t>(frameRect.right + width);
    innerRect.top = static_cast<int16_t>(innerRect.top + width);
    innerRect.left = static_cast<int16_t>(innerRect.left + width);
  }
  return false;
}

bool TVisKeyIterator::Next() {
  if (++keyIndex >= keysInRow) {
    ++rowIndex;
    keyIndex = 0;
    LoadRow();
  }
  return LoadKey();
}

// Loads the rows it passes over because LoadRow adds up their advances. Past the end LoadRow
// leaves rowHasVisibleKey unchanged, so the test on rowIndex is what ends the loop.
bool TVisKeyIterator::SkipToStartOfNextRow() {
  if (rowIndex >= rowCount) return true;
  keyIndex = 0;
  do {
    ++rowIndex;
    LoadRow();
  } while (rowIndex <= rowCount && !rowHasVisibleKey);
  return LoadKey();
}

// Leaves the iterator on the key found, or done when there is none. Where frames overlap, the
// earlier key wins.
bool TVisKeyIterator::FindEnclosingKey(Point point) {
  if (rowIndex != 0 || keyIndex != 0) Reset();
  if (done) return false;
  while (!PtInRect(point, &frameRect) || (format & kKeyHidden) != 0) {
    if (Next()) return false;
  }
  return true;
}

// The copied h already lies past the current key, so the copy can go on with Next without a Reset.
void TVisKeyIterator::CopyInto(TVisKeyIterator* other) const {
  TRawKeyIterator::CopyInto(other);
  other->keyRect = keyRect;
  other->frameRect = frameRect;
  other->innerRect = innerRect;
  other->rowRect = rowRect;
  other->rowHasVisibleKey = rowHasVisibleKey;
  other->firstVisibleKey = firstVisibleKey;
  other->lastVisibleKey = lastVisibleKey;
  other->unitRect = unitRect;
  other->origin = origin;
  other->h = h;
  other->v = v;
  other->rowAdvance = rowAdvance;
  other->rowHeight = rowHeight;
}
