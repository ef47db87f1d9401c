// The rich-string view: reading a string's layout, walking its ink items, replacing ranges with their
// ink data, and the conversions to and from a paragraph's text and styles. Every scan is bounded by
// the view's layout, which always lies inside the object, and raw data addresses are fetched afresh
// after anything that may allocate.
#include "objects/RichStrings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/SortTables.h"

namespace {

// A run length of `GetLengthsAndDataInRange` is a signed 16-bit number.
constexpr long kMaxTextRun = 0x7FFF;
// Each ink item begins with its 16-bit data length and is padded to 4 bytes; so is the text area of a
// rich string, which the 4-byte length word follows.
constexpr long kItemLengthSize = 2;
constexpr long kLengthWordSize = 4;
// The low two bits of the word carry the format, so the count is kept clear of them: for n = 3 the
// word is 3 << 4 | 1 = 0x31, and shifting right by 4 gives 3 back.
constexpr uint32_t kLengthWordShift = 4;

constexpr long RoundUpTo4(long size) {
  return (size + 3) & ~3L;
}
// The bytes that an item of L data bytes takes: (L + 5) with its two low bits cleared.
constexpr long ItemSizeFor(long dataLength) {
  // The 2-byte length field is rounded up together with the data: 3 data bytes take 8 bytes, 2
  // take 4, and an empty item still takes 4.
  return RoundUpTo4(dataLength + kItemLengthSize);
}
// The text area of a rich string of n characters: (2n + 5) with its two low bits cleared.
constexpr int64_t RichTextArea(int64_t n) {
  // This is 2n bytes of text plus a 2-byte terminator, rounded up to 4: n = 1 gives 4, n = 2 and n
  // = 3 both give 8. The 64-bit type lets callers check a size before narrowing it to long.
  return (2 * n + 5) & ~int64_t{3};
}

uint16_t ReadUnit(const uint8_t* bytes, long offset) {
  uint16_t unit;
  std::memcpy(&unit, bytes + offset, sizeof unit);
  return unit;
}
void WriteUnit(uint8_t* bytes, long offset, uint16_t unit) {
  std::memcpy(bytes + offset, &unit, sizeof unit);
}

// The length word's two units for n characters, the high half first.
void WriteLengthWord(uint8_t* bytes, long byteLength, long n) {
  uint32_t word = (static_cast<uint32_t>(n) << kLengthWordShift) | kRichStringFormat;
  // Writing the halves as separate units puts the format bits in the last unit on a host of either
  // byte order, and ReadLayout and Verify look for them there.
  WriteUnit(bytes, byteLength - kLengthWordSize, static_cast<uint16_t>(word >> 16));
  WriteUnit(bytes, byteLength - kLengthWordSize + 2, static_cast<uint16_t>(word & 0xFFFF));
}

void ThrowIfReadOnly(const RefVar& object) {
  if (ObjectFlags(object) & kObjReadOnly) ThrowExFramesWithBadValue(kFramesErrReadOnly, object);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Setting the view up

TRichString::TRichString() {}

TRichString::TRichString(const RefVar& str) {
  // SetStringData does not check its argument, so the class test has to come first.
  if (!IsString(str)) ThrowBadTypeWithFrameData(kFramesErrNotAString, str);
  SetStringData(str);
}

TRichString::TRichString(UniChar* buffer, long byteLength) {
  SetCStringData(buffer, byteLength);
}

TRichString::TRichString(UniChar* cstring) {
  SetCPlainStringData(cstring);
}

void TRichString::SetStringData(const RefVar& str) {
  fString = str;
  // A view has one source at a time. Data and the editing methods choose by whether fString is
  // nil, so each setter resets the other source.
  fBuffer = nullptr;
  ReadObjectLayout();
}

void TRichString::SetCStringData(UniChar* buffer, long byteLength) {
  fString = NILREF;
  fBuffer = buffer;
  // A null buffer is read as 0 bytes whatever length was passed, which gives a text length of -1
  // and a TextCount of 0.
  SetFormatAndLength(buffer, buffer == nullptr ? 0 : byteLength);
}

void TRichString::SetCPlainStringData(UniChar* cstring) {
  SetCStringData(cstring, cstring == nullptr ? 0 : 2 * Ustrlen(cstring) + 2);
}

void TRichString::SetNoStringData() {
  fString = NILREF;
  fBuffer = nullptr;
  fByteLength = fLength = fTextAreaSize = fInkOffset = fInkSize = fInkSizeCopy = fReserved = 0;
  fFormat = kPlainStringFormat;
}

// This is const, and the layout fields are mutable, so that Data can refresh a stale layout during
// a read.
void TRichString::ReadObjectLayout() const {
  long byteLength = ::Length(fString);
  ReadLayout(reinterpret_cast<const UniChar*>(BinaryData(fString)), byteLength);
}

void TRichString::SetFormatAndLength(const UniChar* data, long byteLength) {
  ReadLayout(data, byteLength);
}

void TRichString::ReadLayout(const UniChar* data, long byteLength) const {
  fByteLength = byteLength;
  fFormat = kPlainStringFormat;
  fInkOffset = fInkSize = fInkSizeCopy = fReserved = 0;
  // Without one whole unit there is no terminator to find, so the length becomes -1. TextCount
  // turns that into 0 for every scan.
  if (data == nullptr || byteLength < 2) {
    fLength = -1;
    fTextAreaSize = std::max(byteLength, 0L);
    return;
  }
  // With an odd byte length the last byte belongs to no unit and is left out of the reading: 7
  // bytes count as 3 units.
  long units = byteLength / 2;
  UniChar last = data[units - 1];
  if ((last & kStringFormatMask) == kRichStringFormat) {
    // The bytes in front of the length word; a text area of 4 bytes is the least a rich layout has.
    int64_t room = int64_t{units} * 2 - kLengthWordSize;
    // The smallest rich string is thus 8 bytes, 4 of text area and 4 of length word. Anything
    // shorter falls through to the plain reading below, even with the rich mark.
    if (room >= 4) {
      uint32_t word = static_cast<uint32_t>(data[units - 2]) << 16 | last;
      // The shift is done on a signed value, so a word with its top bit set gives a negative
      // count, which the clamp below turns into 0.
      int64_t n = static_cast<int32_t>(word) >> kLengthWordShift;
      // The most characters whose text area still leaves room for the length word.
      int64_t most = 2 * (room / 4) - 1;
      // With room = 12 the limit is 2 * 3 - 1 = 5, whose text area is exactly 12; 6 characters
      // would need 16. The clamp therefore keeps the ink offset within room and the ink size at 0
      // or more.
      n = std::clamp<int64_t>(n, 0, most);
      fFormat = kRichStringFormat;
      fLength = static_cast<long>(n);
      fInkOffset = static_cast<long>(RichTextArea(n));
      fTextAreaSize = fInkOffset;
      fInkSize = fInkSizeCopy = static_cast<long>(room) - fInkOffset;
      return;
    }
  }
  // Plain text, and the formats that have no layout of their own: the characters are everything
  // before the last unit.
  fLength = units - 1;
  fTextAreaSize = byteLength;
}

// ---------------------------------------------------------------------------------------------------
// Data access

const UniChar* TRichString::Data() const {
  if (ISNIL(fString.Get())) return fBuffer;
  // Only the length is compared. As long as it matches, the stored offsets still lie inside the
  // object, whatever its contents have become.
  if (::Length(fString) != fByteLength) ReadObjectLayout();
  return reinterpret_cast<const UniChar*>(BinaryData(fString));
}

UniChar* TRichString::MutableData() {
  return const_cast<UniChar*>(Data());
}

UniChar* TRichString::GrabPtr() {
  if (ISNIL(fString.Get())) return fBuffer;
  // The lock must come before the address is taken, so that the address handed out belongs to an
  // object that is already held in place.
  LockRef(fString);
  return MutableData();
}

void TRichString::ReleasePtr() {
  // Each call undoes one GrabPtr on an object. The view must still refer to the same object,
  // because fString decides what is unlocked.
  if (NOTNIL(fString.Get())) UnlockRef(fString);
}

UniChar TRichString::GetChar(long i) const {
  // Data comes before TextCount because it may read the layout again and change the count that
  // bounds the index.
  const UniChar* text = Data();
  if (text == nullptr || i < 0 || i >= TextCount()) return 0;
  return text[i];
}

void TRichString::DoStringerStuff(UniChar* text, long* textBytes, void* ink, long* inkBytes) const {
  const UniChar* data = Data();
  long n = TextCount();
  *textBytes = 2 * n;
  *inkBytes = fInkSize;
  // Both sizes are set before this return and before the null tests below, so a caller can pass
  // null for text and ink to learn the sizes, then call again with buffers.
  if (data == nullptr) return;
  if (text != nullptr) std::memcpy(text, data, 2 * n);
  if (ink != nullptr && fInkSize > 0)
    std::memcpy(ink, reinterpret_cast<const uint8_t*>(data) + fInkOffset, fInkSize);
}

// ---------------------------------------------------------------------------------------------------
// Ink words and their items

long TRichString::ItemSpan(const uint8_t* bytes, long pos) const {
  long end = InkEnd();
  // A span of 0 at the end keeps a walk standing there, so further ink characters without items
  // never move it past the ink data.
  if (pos >= end) return 0;
  // A single leftover byte cannot hold a length field, so it is consumed without being read as
  // one.
  if (pos + kItemLengthSize > end) return end - pos;
  // The cap holds a walk inside the ink data: an item that claims 10 data bytes would take 12, but
  // with 8 bytes left its span is 8.
  return std::min(ItemSizeFor(ReadUnit(bytes, pos)), end - pos);
}

long TRichString::ItemDataLength(const uint8_t* bytes, long pos) const {
  long end = InkEnd();
  if (pos < 0 || pos + kItemLengthSize > end) return 0;
  // The data that can be given is cut like the span but without the length field: a claim of 10
  // bytes with 8 left in the ink data gives 6.
  return std::min<long>(ReadUnit(bytes, pos), end - pos - kItemLengthSize);
}

long TRichString::ItemPosition(const uint8_t* bytes, long k) const {
  if (!IsRich() || k < 0) return -1;
  const UniChar* text = reinterpret_cast<const UniChar*>(bytes);
  long n = TextCount();
  long pos = fInkOffset;
  long number = 0;
  // Items carry no index, so the only way to item k is to pass the k ink characters before it and
  // add up their spans. Each lookup therefore costs a scan from the start of the text.
  for (long i = 0; i < n; ++i) {
    if (text[i] != kRichInkChar) continue;
    // The ink character exists here, but its item counts only if the 2-byte length field fits in
    // the ink data.
    if (number == k) return pos + kItemLengthSize <= InkEnd() ? pos : -1;
    pos += ItemSpan(bytes, pos);
    ++number;
  }
  return -1;
}

long TRichString::NumInkWords() const {
  if (!IsRich()) return 0;
  const UniChar* text = Data();
  long n = TextCount();
  long count = 0;
  // A 0 unit inside the n characters ends this count, whereas the item walks, such as the one in
  // ItemPosition, go on to n.
  for (long i = 0; i < n && text[i] != 0; ++i)
    if (text[i] == kRichInkChar) ++count;
  return count;
}

long TRichString::NumInkWordsInRange(long start, long count) const {
  if (!IsRich()) return 0;
  const UniChar* text = Data();
  long n = TextCount();
  if (start < 0) start = 0;
  for (long i = 0; i < std::min(start, n); ++i)
    if (text[i] == 0) return 0;
  // A start beyond n makes the upper limit 0 instead of negative, because std::clamp needs its low
  // bound to be no greater than its high one. The range is then empty.
  long end = start + std::clamp(count, 0L, std::max(n - start, 0L));
  long found = 0;
  for (long i = start; i < end && text[i] != 0; ++i)
    if (text[i] == kRichInkChar) ++found;
  return found;
}

long TRichString::InkWordNoAtOffset(long i) const {
  if (!IsRich()) return -1;
  const UniChar* text = Data();
  if (i < 0 || i >= TextCount() || text[i] != kRichInkChar) return -1;
  long number = 0;
  // The number of ink characters in front of i is the k that ItemPosition expects, as both count
  // over the text from its start.
  for (long j = 0; j < i; ++j)
    if (text[j] == kRichInkChar) ++number;
  return number;
}

long TRichString::GetInkWordNoInfoOffset(long k) const {
  const UniChar* data = Data();
  if (data == nullptr) return 0;
  // The answer 0 cannot be mistaken for an item, since the ink data of a rich string begins at
  // byte 4 or later.
  return std::max(ItemPosition(reinterpret_cast<const uint8_t*>(data), k), 0L);
}

void TRichString::GetInkData(long start, long count, long* offset, long* size) const {
  *offset = 0;
  *size = 0;
  if (!IsRich()) return;
  const UniChar* text = Data();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  long n = TextCount();
  start = std::clamp(start, 0L, n);
  long end = start + std::clamp(count, 0L, n - start);
  long pos = fInkOffset;
  long total = 0;
  // The walk starts at character 0 because items before the range set the offset. For A, ink, B,
  // ink with 3 and 6 data bytes, both items take 8 bytes, so start 2 and count 2 give offset 8 and
  // size 8.
  for (long i = 0; i < end; ++i) {
    if (text[i] != kRichInkChar) continue;
    long span = ItemSpan(bytes, pos);
    if (i >= start)
      total += span;
    else
      *offset = pos + span - fInkOffset;
    pos += span;
  }
  *size = total;
}

long TRichString::NumInkAndTextRunsInRange(long start, long count) const {
  const UniChar* text = Data();
  long n = TextCount();
  start = std::max(start, 0L);
  // A negative count is not a request for the rest of the text here: it stays negative and gives 0
  // runs.
  count = std::min(count, n - start);
  if (count < 1) return 0;
  long runs = 0;
  long textRun = 0;
  for (long i = start; i < start + count; ++i) {
    if (IsRich() && text[i] == kRichInkChar) {
      ++runs;
      // Clearing the counter makes the next ordinary character open a new run, so "ab", ink, "c"
      // gives 3 runs.
      textRun = 0;
    } else {
      // A full run is closed before the next character is counted: 40000 plain characters give
      // runs of 32767 and 7233. GetLengthsAndDataInRange must split by the same test, since its
      // arrays are sized by this count.
      if (textRun == 0 || textRun == kMaxTextRun) {
        ++runs;
        textRun = 0;
      }
      ++textRun;
    }
  }
  return runs;
}

void TRichString::GetLengthsAndDataInRange(long start, long count, int16_t* lengths,
                                           const uint8_t** data) const {
  const UniChar* text = Data();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  long n = TextCount();
  start = std::max(start, 0L);
  count = std::min(count, n - start);
  if (count < 1) return;
  long pos = fInkOffset;
  // The index is raised before each run is stored, so it starts one below the first slot.
  long run = -1;
  long textRun = 0;
  // Characters before start are visited only to move pos past their items; they store nothing.
  for (long i = 0; i < start + count; ++i) {
    bool ink = IsRich() && text[i] == kRichInkChar;
    if (i < start) {
      if (ink) pos += ItemSpan(bytes, pos);
      continue;
    }
    if (ink) {
      long span = ItemSpan(bytes, pos);
      // The first test guarantees that the length field can be read before the second one reads
      // it. An item that is cut short gives null here, while CloneInkWordNo copies the bytes that
      // are present.
      bool whole =
          pos + kItemLengthSize <= InkEnd() && pos + kItemLengthSize + long{ReadUnit(bytes, pos)} <= InkEnd();
      ++run;
      lengths[run] = 1;
      data[run] = whole ? bytes + pos : nullptr;
      pos += span;
      textRun = 0;
    } else {
      if (textRun == 0 || textRun == kMaxTextRun) {
        ++run;
        lengths[run] = 0;
        data[run] = nullptr;
        textRun = 0;
      }
      ++textRun;
      // The length is stored again for each character, so the run is complete wherever the loop
      // ends. It never exceeds 32767, so the cast keeps its value.
      lengths[run] = static_cast<int16_t>(textRun);
    }
  }
}

Ref TRichString::CloneInkWordNo(long k) const {
  const UniChar* data = Data();
  long pos = data == nullptr ? -1 : ItemPosition(reinterpret_cast<const uint8_t*>(data), k);
  long length = pos < 0 ? 0 : ItemDataLength(reinterpret_cast<const uint8_t*>(data), pos);
  // Only pos and length are carried across this allocation. They are offsets and sizes, which stay
  // right if the string moves, unlike the address in data.
  RefVar ink(AllocateBinary(RSSYMinkword, length));
  if (length > 0) {
    // The allocation may have moved the string: its address is fetched again.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(Data());
    std::memcpy(BinaryData(ink), bytes + pos + kItemLengthSize, length);
  }
  return ink;
}

bool TRichString::Verify() const {
  if (ISNIL(fString.Get())) return false;
  long byteLength = ::Length(fString);
  // The raw object is judged here, not the corrected layout, so a string the view can read may
  // still be reported. True means malformed.
  if (byteLength < 2 || byteLength % 2 != 0) return true;
  const UniChar* data = reinterpret_cast<const UniChar*>(BinaryData(fString));
  long units = byteLength / 2;
  UniChar last = data[units - 1];
  switch (last & kStringFormatMask) {
    case kPlainStringFormat:
      // A plain string must end in a 0 unit. A last unit such as 4 also has the format bits 00,
      // but it is no terminator.
      return last != 0;
    case kRichStringFormat: {
      if (units < 2) return true;
      uint32_t word = static_cast<uint32_t>(data[units - 2]) << 16 | last;
      int64_t n = static_cast<int32_t>(word) >> kLengthWordShift;
      if (n < 0) return true;
      int64_t inkOffset = RichTextArea(n);
      if (inkOffset < 2 * n) return true;
      // The text area and the length word must both fit: n = 3 needs 8 + 4 = 12 bytes, and having
      // exactly that many passes.
      return byteLength - inkOffset - kLengthWordSize < 0;
    }
    default:
      // Formats 2 and 3 have no layout.
      return true;
  }
}

// ---------------------------------------------------------------------------------------------------
// Editing

void TRichString::SetChar(long i, UniChar c) {
  if (i < 0 || i >= TextCount()) ThrowOutOfBounds(fString, i);
  // Changing an ink character adds, drops or replaces an item, which can alter the byte length.
  // Other changes leave the layout as it is and are stored in place below.
  if (IsRich() && (GetChar(i) == kRichInkChar || c == kRichInkChar)) {
    UniChar one[2] = {c, 0};
    // This view is plain, so a 0xF700 in it brings no data. If the result is still rich,
    // MungeRange gives that character an empty item.
    TRichString replacement(one);
    MungeRange(i, 1, &replacement, 0, 1);
    return;
  }
  if (NOTNIL(fString.Get())) ThrowIfReadOnly(fString);
  MutableData()[i] = c;
  if (NOTNIL(fString.Get())) DirtyObject(fString);
}

void TRichString::MungeRange(long start, long count, const TRichString* source, long sourceStart,
                             long sourceCount) {
  // Everything is read before the object changes: the source may be this very string, and resizing
  // may move both objects.
  const UniChar* text = Data();
  long n = TextCount();
  // The start is cut first because the limit for the count depends on it. After both cuts, start +
  // count is at most n and the tail segment below is never negative.
  start = std::clamp(start, 0L, n);
  count = std::clamp(count, 0L, n - start);
  const UniChar* sourceText = nullptr;
  long sourceN = 0;
  if (source != nullptr) {
    sourceText = source->Data();
    sourceN = source->TextCount();
  }
  sourceStart = std::clamp(sourceStart, 0L, sourceN);
  sourceCount = std::clamp(sourceCount, 0L, sourceN - sourceStart);
  long newN = n - count + sourceCount;

  // The segments of the new text in order: (view, its text, first, end).
  struct Segment {
    const TRichString* view;
    const UniChar* text;
    long first;
    long end;
  };
  // The kept head, the inserted part and the kept tail. With n = 5, start = 1, count = 2 and 3
  // inserted characters, they cover 0..1, the source range and 3..5, so newN is 6.
  Segment segments[3] = {{this, text, 0, start},
                         {source, sourceText, sourceStart, sourceStart + sourceCount},
                         {this, text, start + count, n}};

  // The result is rich when an ink word with data of a rich view is kept or inserted.
  bool rich = false;
  for (const Segment& s : segments) {
    // A 0xF700 in a plain view has no data behind it, so it does not make the result rich by
    // itself.
    if (s.view == nullptr || !s.view->IsRich()) continue;
    for (long i = s.first; i < s.end && !rich; ++i)
      rich = s.text[i] == kRichInkChar;
  }

  // Item positions: each segment's items begin where its view's walk from the text start reaches its
  // first character.
  auto itemPositionAt = [](const TRichString* view, const UniChar* viewText, long index) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(viewText);
    long pos = view->fInkOffset;
    // A plain view has no items, and the loops that use this position read it only for rich views.
    if (!view->IsRich()) return pos;
    for (long i = 0; i < index; ++i)
      if (viewText[i] == kRichInkChar) pos += view->ItemSpan(bytes, pos);
    return pos;
  };

  int64_t textArea = rich ? RichTextArea(newN) : 2 * int64_t{newN} + 2;
  int64_t itemBytes = 0;
  if (rich) {
    for (const Segment& s : segments) {
      if (s.view == nullptr) continue;
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.text);
      long pos = itemPositionAt(s.view, s.text, s.first);
      for (long i = s.first; i < s.end; ++i) {
        if (s.text[i] != kRichInkChar) continue;
        if (s.view->IsRich()) {
          // The new size comes from the bytes actually present, while pos moves by the old span.
          // An item that was cut short is thus written out whole, with a matching length and full
          // padding.
          itemBytes += ItemSizeFor(s.view->ItemDataLength(bytes, pos));
          pos += s.view->ItemSpan(bytes, pos);
        } else {
          // Once the result is rich, every 0xF700 needs an item, or the later ones would be paired
          // with the wrong data. One from a plain view gets the 4-byte empty item.
          itemBytes += ItemSizeFor(0);
        }
      }
    }
  }
  int64_t newByteLength = textArea + itemBytes + (rich ? kLengthWordSize : 0);
  // The sizes are summed in 64 bits and tested before the buffer is made, so nothing has changed
  // when this throws.
  if (newByteLength >= kMaxBinaryLength)
    ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(newByteLength));

  // The zero fill supplies the terminator and all padding, which the loops below do not write.
  std::vector<uint8_t> layout(static_cast<size_t>(newByteLength), 0);
  UniChar* out = reinterpret_cast<UniChar*>(layout.data());
  long at = 0;
  long itemAt = static_cast<long>(textArea);
  for (const Segment& s : segments) {
    if (s.view == nullptr || s.end <= s.first) continue;
    // The position at counts 16-bit units, while itemAt counts bytes from the start of the layout.
    std::memcpy(out + at, s.text + s.first, 2 * (s.end - s.first));
    at += s.end - s.first;
    if (!rich) continue;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s.text);
    long pos = itemPositionAt(s.view, s.text, s.first);
    for (long i = s.first; i < s.end; ++i) {
      if (s.text[i] != kRichInkChar) continue;
      long length = 0;
      if (s.view->IsRich()) {
        length = s.view->ItemDataLength(bytes, pos);
        std::memcpy(layout.data() + itemAt + kItemLengthSize, bytes + pos + kItemLengthSize, length);
        pos += s.view->ItemSpan(bytes, pos);
      }
      WriteUnit(layout.data(), itemAt, static_cast<uint16_t>(length));
      itemAt += ItemSizeFor(length);
    }
  }
  if (rich) WriteLengthWord(layout.data(), static_cast<long>(newByteLength), newN);

  long byteLength = static_cast<long>(newByteLength);
  if (NOTNIL(fString.Get())) {
    // The test stands before the resize, so a read-only object is left untouched.
    ThrowIfReadOnly(fString);
    if (byteLength != ::Length(fString)) SetLength(fString, byteLength);
    std::memcpy(BinaryData(fString), layout.data(), layout.size());
    DirtyObject(fString);
    // The stored fields still describe the old layout. Data would notice only a changed length, so
    // an edit that keeps the size needs this call too.
    ReadObjectLayout();
  } else {
    // A caller's buffer cannot grow.
    if (byteLength > fByteLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(byteLength));
    // A null fBuffer never gets here: its view has a byte length of 0, the smallest layout takes 2
    // bytes, and the test above has thrown.
    std::memcpy(fBuffer, layout.data(), layout.size());
    // The view's byte length becomes that of the new layout, and this is the limit that the next
    // edit of the buffer is held to.
    SetFormatAndLength(fBuffer, byteLength);
  }
}

void TRichString::SetObjectSize(long byteLength) {
  if (ISNIL(fString.Get())) return;
  SetLength(fString, byteLength);
  // The fields are read again at once, because ByteLength, Length and the other accessors return
  // them without going through Data.
  ReadObjectLayout();
}

// ---------------------------------------------------------------------------------------------------
// Paragraph slots

Ref TRichString::MakeParagraphTextSlot() const {
  long n = TextCount();
  RefVar result(AllocateBinary(RSSYMstring, 2 * n + 2));
  // The text address is taken after the allocation above, which may have moved the string.
  const UniChar* text = Data();
  UniChar* out = reinterpret_cast<UniChar*>(BinaryData(result));
  for (long i = 0; i < n; ++i)
    out[i] = text[i] == kRichInkChar ? kParagraphInkChar : text[i];
  return result;
}

Ref TRichString::MakeParagraphStylesSlot(const RefVar& style) const {
  long n = TextCount();
  // The runs of the whole text: a text run's length, or 0 for an ink word.
  std::vector<long> runs;
  // A plain string leaves runs empty and so takes the single-pair path below, even if its text
  // holds 0xF700.
  if (IsRich()) {
    const UniChar* text = Data();
    for (long i = 0; i < n; ++i) {
      // A text run has at least one character, so 0 is free to mark ink. For "ab", ink, "c" the
      // runs are 2, 0, 1 and the array gets 6 slots.
      if (text[i] == kRichInkChar)
        runs.push_back(0);
      else if (runs.empty() || runs.back() == 0)
        runs.push_back(1);
      else
        ++runs.back();
    }
  }
  bool anyInk = std::find(runs.begin(), runs.end(), 0L) != runs.end();
  if (!anyInk) {
    RefVar result(AllocateArray(RSSYMstyles, 2));
    Ref* slots = Slots(result);
    slots[0] = MAKEINT(n);
    slots[1] = style;
    return result;
  }
  RefVar result(AllocateArray(RSSYMstyles, 2 * static_cast<long>(runs.size())));
  long inkNumber = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (runs[r] == 0) {
      RefVar ink(CloneInkWordNo(inkNumber++));
      // The slot address is fetched after CloneInkWordNo, which allocates and may move the array.
      Ref* slots = Slots(result);
      slots[2 * r] = MAKEINT(1);
      slots[2 * r + 1] = ink;
    } else {
      Ref* slots = Slots(result);
      slots[2 * r] = MAKEINT(runs[r]);
      slots[2 * r + 1] = style;
    }
  }
  return result;
}

// ---------------------------------------------------------------------------------------------------
// Comparison

long TRichString::CompareInk(const TRichString* other, long i, long j) const {
  auto inkData = [](const TRichString* view, long index, long* length) -> const uint8_t* {
    *length = 0;
    const UniChar* data = view->Data();
    if (data == nullptr) return nullptr;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    // For an index that is not an ink word the number is -1, which ItemPosition passes on as -1,
    // so the data counts as empty.
    long pos = view->ItemPosition(bytes, view->InkWordNoAtOffset(index));
    if (pos < 0) return nullptr;
    *length = view->ItemDataLength(bytes, pos);
    return bytes + pos + kItemLengthSize;
  };
  long length1;
  long length2;
  const uint8_t* data1 = inkData(this, i, &length1);
  const uint8_t* data2 = inkData(other, j, &length2);
  long common = std::min(length1, length2);
  // A missing item has length 0 and a null address, so this test also keeps null out of memcmp.
  if (common > 0) {
    int order = std::memcmp(data1, data2, common);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  // Only the sign carries meaning: 3 bytes that equal the beginning of 5 give -2, and equal data
  // gives 0.
  return length1 - length2;
}

int32_t TRichString::CompareSubStringCommon(const TRichString* other, long start, long count,
                                            bool strict) const {
  const UniChar* text = Data();
  const UniChar* otherText = other->Data();
  long n = TextCount();
  start = std::clamp(start, 0L, n);
  // Any negative count means the rest of the text, not just -1.
  count = count < 0 ? n - start : std::min(count, n - start);
  SInkCompareRecord record{this, start, other};
  static const UniChar kEmpty[1] = {0};
  const UniChar* first = text != nullptr ? text + start : kEmpty;
  const UniChar* second = otherText != nullptr ? otherText : kEmpty;
  return CompareUnicodeText(first, count, second, other->TextCount(), kDefaultSortTable, strict ? 1 : 0,
                            &CompareInkProc, &record);
}

long TRichString::CompareInkProc(long index1, long index2, void* record) {
  const SInkCompareRecord* r = static_cast<const SInkCompareRecord*>(record);
  // The first index is relative to the compared substring, so start is added back: start 4 and
  // index 2 mean character 6. The second text is compared from its beginning and needs no shift.
  return r->first->CompareInk(r->second, r->start + index1, index2);
}

// ---------------------------------------------------------------------------------------------------
// Building rich strings

bool IsInkWord(Ref value) {
  // The binary test comes first because the class is read from the object behind the reference.
  return IsBinary(value) && EQRef(ObjectPtr(value)->objClass, RSSYMinkword);
}

Ref MakeRichString(const RefVar& text, const RefVar& styles, uint8_t flag) {
  // The ink words are the odd elements (one per pair) that are `inkWord` binaries.
  int64_t itemBytes = 0;
  bool anyInk = false;
  if (IsArray(styles)) {
    long count = Length(styles);
    // This first pass only checks and measures, so an ink word that is too long is refused before
    // the result is allocated.
    for (long k = 1; k < count; k += 2) {
      Ref element = Slots(styles)[k];
      if (!IsInkWord(element)) continue;
      long length = Length(element);
      if (length > kMaxInkWordLength) {
        RefVar tooLong(element);
        ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, tooLong);
      }
      itemBytes += ItemSizeFor(length);
      anyInk = true;
    }
  }
  if (!anyInk) return Clone(text);

  TRichString source(text);
  long n = source.TextCount();
  int64_t textArea = RichTextArea(n);
  // For 3 characters and one ink word of 5 bytes this is 8 + 8 + 4 = 20.
  int64_t byteLength = textArea + itemBytes + kLengthWordSize;
  if (byteLength >= kMaxBinaryLength) ThrowExFramesWithBadValue(kFramesErrSizeTooLarge, MAKEINT(byteLength));
  RefVar result(AllocateBinary(RSSYMstring, static_cast<long>(byteLength)));

  // Nothing allocates from here on: the addresses stay good.
  uint8_t* bytes = reinterpret_cast<uint8_t*>(BinaryData(result));
  UniChar* out = reinterpret_cast<UniChar*>(bytes);
  const UniChar* in = source.Data();
  for (long i = 0; i < n; ++i)
    out[i] = in[i] == kParagraphInkChar ? kRichInkChar : in[i];
  long at = static_cast<long>(textArea);
  long count = Length(styles);
  // Items are written in the order of the styles and are not matched against the text. The nth ink
  // word belongs to the nth ink character only if the caller lists them in the same order.
  for (long k = 1; k < count; k += 2) {
    Ref element = Slots(styles)[k];
    if (!IsInkWord(element)) continue;
    long length = Length(element);
    // The cast loses nothing, because the first pass refused lengths above 65535.
    WriteUnit(bytes, at, static_cast<uint16_t>(length));
    std::memcpy(bytes + at + kItemLengthSize, BinaryData(element), length);
    at += ItemSizeFor(length);
  }
  WriteLengthWord(bytes, static_cast<long>(byteLength), n);
  return result;
}
