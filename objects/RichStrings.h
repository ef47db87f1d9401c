// Rich strings: string objects whose text may hold ink words (the character 0xF700) with the words'
// data kept behind the text, and `TRichString`, the view through which host code reads and edits
// them. Strings come from scripts, stores and packages, so every read here is bounded by the object's
// byte length, never by a terminator alone, and nothing reads outside the object for any contents.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/RefHandles.h"

// The character that stands for an ink word inside a rich string's text, and the one that stands for
// it in a paragraph view's `text` slot (whose `styles` slot then holds the ink word itself).
constexpr UniChar kRichInkChar = 0xF700;
constexpr UniChar kParagraphInkChar = 0xF701;

// The two string formats: the low two bits of a string's last 16-bit unit.
constexpr unsigned long kPlainStringFormat = 0;
constexpr unsigned long kRichStringFormat = 1;
constexpr UniChar kStringFormatMask = 3;

// An ink word's data is at most this many bytes: its item records the length in 16 bits.
constexpr long kMaxInkWordLength = 0xFFFF;

// The layout of a string object (all units 16-bit, host byte order while in the heap; n is the number
// of characters, an ink word counting as one):
//
//   plain (format 0)                      byte length 2n + 2
//     unit 0 .. n-1    the characters
//     unit n           0, the terminator
//
//   rich (format 1)                       byte length ((2n + 5) & ~3) + ink data size + 4
//     unit 0 .. n-1    the characters, 0xF700 at each ink word
//     unit n           0, the terminator
//     then             zero padding to a multiple of 4 bytes; the ink data begins at (2n + 5) & ~3
//     ink data         one item per 0xF700 character, in text order:
//                        2 bytes   L, the length of the ink word's data (at most 65535)
//                        L bytes   the data (opaque here: the ink codecs own its format)
//                        padding   zeros to a multiple of 4; the item takes (L + 5) & ~3 bytes
//     last 4 bytes     the length word: (n << 4) | 1 as two units, the high half first; so the last
//                      unit ends in the bits 01 and n = ((unit before last << 16) | last unit) >> 4
//
// A rich string holds at least one item; an edit that removes its last ink word makes it plain.
//
// Malformed strings exist (stores and packages carry strings, scripts make binaries of class
// `string`). The view reads such a string through a corrected layout that lies wholly inside the
// object: a rich layout whose length word does not fit is read with the largest text that fits, a
// format of 2 or 3 (or a rich mark on a string too short for a length word) as plain text, and an ink
// item that runs past the ink data as holding only the bytes that are there. `Verify` reports the
// malformation from the object's raw bytes.
class TRichString {
 public:
  // An empty view: no string object, no buffer, every layout field 0.
  TRichString();
  // A view of a string object; anything else throws the bad-type exception -48402.
  explicit TRichString(const RefVar& str);
  // A view of a caller's buffer that holds a plain or rich layout of the given byte length.
  TRichString(UniChar* buffer, long byteLength);
  // A view of a 0-terminated text (always plain; byte length 2 x length + 2).
  explicit TRichString(UniChar* cstring);
  ~TRichString() = default;
  TRichString(const TRichString&) = delete;
  TRichString& operator=(const TRichString&) = delete;

  // Points the view at a string object (the caller has checked it is one) and reads its layout.
  void SetStringData(const RefVar& str);
  void SetCStringData(UniChar* buffer, long byteLength);
  void SetCPlainStringData(UniChar* cstring);
  void SetNoStringData();
  // Reads the layout fields from data of byteLength bytes. A byte length of 0 or 1 gives format 0 with
  // a text length of -1.
  void SetFormatAndLength(const UniChar* data, long byteLength);

  // Locks the string object and answers its data address (the buffer when there is no object). The
  // object stays locked until `ReleasePtr`.
  UniChar* GrabPtr();
  void ReleasePtr();

  Ref String() const { return fString; }
  unsigned long Format() const { return fFormat; }
  // The text length n, terminator excluded (-1 for a string of fewer than 2 bytes).
  long Length() const { return fLength; }
  long ByteLength() const { return fByteLength; }
  long InkOffset() const { return fInkOffset; }
  long InkSize() const { return fInkSize; }
  // The characters that can be read: n, never below 0.
  long TextCount() const { return fLength > 0 ? fLength : 0; }
  // The data address, for reading: the object's bytes, fetched afresh and so good until the next
  // allocation, or the buffer. When the object's length was changed behind the view, the layout is
  // read again first. The first `TextCount()` units are the text.
  const UniChar* Data() const;

  // The unit at index i; 0 outside 0 <= i < n (the terminator's place reads as 0 too).
  UniChar GetChar(long i) const;
  // Sets *textBytes to 2n and *inkBytes to the ink data size, and copies the text (no terminator) to
  // text and the ink data to ink when those are not null.
  void DoStringerStuff(UniChar* text, long* textBytes, void* ink, long* inkBytes) const;
  // The 0xF700 characters before the terminator; 0 for a plain string.
  long NumInkWords() const;
  // The 0xF700 characters among count characters from start, stopping at a 0 unit; 0 for a plain
  // string or when a 0 unit comes before start.
  long NumInkWordsInRange(long start, long count) const;
  // The ink word number (0xF700 characters counted from 0) of the character at i, or -1 when it is not
  // an ink word of a rich string.
  long InkWordNoAtOffset(long i) const;
  // The byte offset from the start of the data of ink word k's item; 0 when there is no such item.
  long GetInkWordNoInfoOffset(long k) const;
  // *offset: where, within the ink data, the items of the characters start..start+count-1 begin (when
  // there are none, just after the items of the ink words before start); *size: their total size.
  void GetInkData(long start, long count, long* offset, long* size) const;
  // The runs of count characters from start (cut to n - start): each ink word is a run, each maximal
  // stretch of other characters is one (split every 32767 characters, the most a run length in
  // `GetLengthsAndDataInRange` can say). 0 when the cut count is below 1.
  long NumInkAndTextRunsInRange(long start, long count) const;
  // Fills lengths and data (sized by `NumInkAndTextRunsInRange`) with the runs in order: a text run
  // gives its character count and null, an ink word 1 and the address of its item (its length field).
  // An ink word whose item is missing or runs past the ink data gives null. The addresses point into
  // the object and are good until the next allocation.
  void GetLengthsAndDataInRange(long start, long count, int16_t* lengths, const uint8_t** data) const;
  // A new binary of class `inkWord` holding ink word k's data (empty when there is no such item).
  Ref CloneInkWordNo(long k) const;
  // True when the string object is malformed; false for a view without one.
  bool Verify() const;

  // Stores c at index i (0 <= i < n, else the out-of-bounds exception). When the character there is
  // an ink word, or c is 0xF700 in a rich string, the range operation does it so that ink data stays
  // one item per ink word.
  void SetChar(long i, UniChar c);
  // Replaces count characters from start by sourceCount characters of source from sourceStart, the
  // ink data of the removed and inserted ink words moving with them; source may be null. Indexes are
  // cut to the texts. The view then describes the new layout.
  void MungeRange(long start, long count, const TRichString* source, long sourceStart, long sourceCount);
  void DeleteRange(long start, long count) { MungeRange(start, count, nullptr, 0, 0); }
  void InsertRange(const TRichString* source, long sourceStart, long sourceCount, long at) {
    MungeRange(at, 0, source, sourceStart, sourceCount);
  }
  void SetObjectSize(long byteLength);

  // A new plain string of class `string`: the n characters and the terminator, each 0xF700 changed to
  // 0xF701.
  Ref MakeParagraphTextSlot() const;
  // A new array of class `styles`: [n, style] for a text without ink words, else a pair per run:
  // (character count, style) for text, (1, a copy of the ink word as an `inkWord` binary) for ink.
  Ref MakeParagraphStylesSlot(const RefVar& style) const;
  // Orders the data of the ink word at index i against that of the ink word at index j of other: the
  // first differing byte of their common length decides (as unsigned), then the lengths.
  long CompareInk(const TRichString* other, long i, long j) const;
  // Compares count characters from start (count -1: to the end) with the whole of other by the
  // default sort table, ink words by their data.
  int32_t CompareSubStringCommon(const TRichString* other, long start, long count, bool strict) const;
  // The ink callback of `CompareSubStringCommon`; record is an `SInkCompareRecord`.
  static long CompareInkProc(long index1, long index2, void* record);

 private:
  UniChar* MutableData();
  bool IsRich() const { return fFormat == kRichStringFormat; }
  long InkEnd() const { return fInkOffset + fInkSize; }
  // The bytes that the item at pos takes within the ink data, and the data length it can give.
  long ItemSpan(const uint8_t* bytes, long pos) const;
  long ItemDataLength(const uint8_t* bytes, long pos) const;
  // Where ink word k's item begins (a byte offset), or -1.
  long ItemPosition(const uint8_t* bytes, long k) const;
  // The layout fields from the data (see `SetFormatAndLength`), and from the string object, whose
  // length may have been changed behind the view.
  void ReadLayout(const UniChar* data, long byteLength) const;
  void ReadObjectLayout() const;

  RefVar fString;
  UniChar* fBuffer = nullptr;
  // The layout: copies of what the data says, read again whenever the object's length is found to
  // differ from fByteLength (so that a stale view never reads past the object).
  mutable long fByteLength = 0;
  mutable long fLength = 0;  // signed: -1 for a string of fewer than 2 bytes
  mutable unsigned long fFormat = kPlainStringFormat;
  mutable long fTextAreaSize = 0;
  mutable long fInkOffset = 0;
  mutable long fInkSize = 0;
  mutable long fInkSizeCopy = 0;  // always equal to fInkSize
  mutable long fReserved = 0;
};

// The reference constant of `CompareInkProc`: the first view, the start of the compared substring in
// it, the second view.
struct SInkCompareRecord {
  const TRichString* first;
  long start;
  const TRichString* second;
};

// True for a binary of class `inkWord`.
bool IsInkWord(Ref value);

// A rich string built from a paragraph's text (0xF701 at each ink word) and styles (pairs of run
// length and style, an `inkWord` binary as the style of each ink word). Without ink words among the
// styles, a copy of text. An ink word of more than 65535 bytes is refused with the bad-value exception
// -48219. The flag is not used.
Ref MakeRichString(const RefVar& text, const RefVar& styles, uint8_t flag = 0);
