// The codec registry, the format byte and the code-book store with its lock counts. The registry and the
// books are single global instances used from one thread (the main world's task).
#include "text/ink/InkCodecs.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Keeps a small table of ink codecs, searched in order of registration, and two code books with
// lock counts. A stream's first byte gives a format, and the first codec that accepts it is used;
// for writing, the first that can encode. A book is checked once, when it is installed, and the
// table readers at the end rely on that and test nothing themselves. Installing has to come before
// locking, which hands out the installed bytes themselves, not a copy.
TInkCodec* gInkCodecs[kMaxInkCodecs];
long gInkCodecCount = 0;

// Book 1 and book 2 as installed, and their lock entries.
const uint8_t* gCodeBook = nullptr;
const uint8_t* gInkCodeBook = nullptr;
CodeBookLock gCodeBookLocks[2];

constexpr const char kCannotLoadBook[] = "\rCannot load the code book !!!\r";

uint16_t BookRead16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

const uint8_t* InstalledBook(int book) {
  return book == 1 ? gCodeBook : book == 2 ? gInkCodeBook : nullptr;
}

// Checks that eight tables of consistent sizes, with entries sorted by code length of 1 to 32 bits,
// fit in length bytes.
bool BookFits(const uint8_t* data, size_t length) {
  size_t offset = 0;
  for (int t = 0; t < kCodeTablesPerBook; ++t) {
    // The subtraction cannot wrap, because offset only grows by sizes already found to fit in what
    // was left.
    if (length - offset < kCodeTableHeaderBytes) return false;
    const uint8_t* table = data + offset;
    uint64_t size = BookRead16(table);
    uint64_t count = BookRead16(table + 2);
    // The stated size must match the count exactly: three entries need 12 + 24 = 36 bytes.
    // CodeBookTable steps by this size, so a wrong one would make it land inside another table.
    if (size != kCodeTableHeaderBytes + count * kCodeEntryBytes || size > length - offset) return false;
    unsigned previous = 0;
    for (uint64_t i = 0; i < count; ++i) {
      unsigned bits = BookRead16(table + kCodeTableHeaderBytes + i * kCodeEntryBytes + 2);
      if (bits == 0 || bits > kMaxCodeLength || bits < previous) return false;
      previous = bits;
    }
    offset += size;
  }
  // Bytes after the eighth table are not looked at and do not make a book invalid.
  return true;
}

void PrintCannotLoad() {
  std::fputs(kCannotLoadBook, stdout);
  std::fflush(stdout);
}

}  // namespace

void RegisterInkCodec(TInkCodec* codec) {
  if (codec == nullptr) return;
  for (long i = 0; i < gInkCodecCount; ++i)
    if (gInkCodecs[i] == codec) return;
  // A codec beyond the fourth is dropped without a sign to the caller, just as a null or repeated
  // one is.
  if (gInkCodecCount >= kMaxInkCodecs) return;
  gInkCodecs[gInkCodecCount++] = codec;
}

TInkCodec* InkCodecFor(const void* data) {
  // Only the first byte is examined, so data has to hold at least one.
  if (gInkCodecCount == 0 || data == nullptr) return nullptr;
  long format = GetInkFormat(data);
  for (long i = 0; i < gInkCodecCount; ++i)
    if (gInkCodecs[i]->CanDecode(format)) return gInkCodecs[i];
  return nullptr;
}

TInkCodec* InkCodecForWriting() {
  for (long i = 0; i < gInkCodecCount; ++i)
    if (gInkCodecs[i]->CanEncode()) return gInkCodecs[i];
  return nullptr;
}

long CountInkCodecs() {
  return gInkCodecCount;
}

TInkCodec* IndexedInkCodec(long index) {
  if (index < 0 || index >= gInkCodecCount) return nullptr;
  return gInkCodecs[index];
}

void ResetInkCodecs() {
  // The old pointers stay in the table but cannot be reached, since every search stops at the
  // count.
  gInkCodecCount = 0;
}

long GetInkFormat(const void* data) {
  uint8_t b = *static_cast<const uint8_t*>(data);
  // The nibble is tested first, so the size of the byte matters only for streams with a header:
  // 0x18 is format 1, 0x48 is 3 and 0x88 is 0.
  if ((b & 0x0F) != 8) return 2;
  if (b < 64) return 1;
  if (b < 128) return 3;
  return 0;
}

void InitializeInkCodecs() {
  // Static because the registry keeps the pointer. A second call offers the same object, which is
  // then recognised as a repeat.
  static TCICInkCodec codec;
  RegisterInkCodec(&codec);
}

bool InstallCodeBook(int book, const uint8_t* data, size_t length) {
  if (book != 1 && book != 2) return false;
  const uint8_t*& slot = book == 1 ? gCodeBook : gInkCodeBook;
  CodeBookLock& lock = gCodeBookLocks[book - 1];
  // The old book and its lock counts are cleared before the new data is checked, so a refused book
  // leaves none installed under that number.
  slot = nullptr;
  lock = CodeBookLock{};
  if (data == nullptr) return true;
  if (!BookFits(data, length)) return false;
  slot = data;
  return true;
}

const uint8_t* LockCodeBook(int book) {
  if (book != 1 && book != 2) return nullptr;
  CodeBookLock& lock = gCodeBookLocks[book - 1];
  // The entry keeps its book even when its count has gone back to zero, so a later lock takes this
  // path and counts up from there.
  if (lock.book != nullptr) {
    ++lock.useCount;
    return lock.book;
  }
  if (const uint8_t* data = InstalledBook(book)) {
    lock.useCount = 1;
    lock.book = data;
    return data;
  }
  PrintCannotLoad();
  return nullptr;
}

bool UnlockCodeBook(int book) {
  if (book == 1 || book == 2) {
    CodeBookLock& lock = gCodeBookLocks[book - 1];
    // Extra unlocks are ignored instead of taking the count below zero.
    if (lock.useCount != 0) --lock.useCount;
  }
  return true;
}

long CodeBookUseCount(int book) {
  if (book != 1 && book != 2) return 0;
  return gCodeBookLocks[book - 1].useCount;
}

// Works like LockCodeBook but counts in the caller's entry, so CodeBookUseCount does not see these
// locks. Installing another book does not reset such an entry either; it goes on answering the
// bytes it first got.
const uint8_t* LockBook(const char* name, CodeBookLock* entry) {
  if (entry == nullptr) return nullptr;
  if (entry->book != nullptr) {
    ++entry->useCount;
    return entry->book;
  }
  // The fifth character names the book; a shorter name selects book 2.
  size_t nameLength = name != nullptr ? std::strlen(name) : 0;
  // The length is tested before the fifth character is read. "abcd1" selects book 1, while "abc1"
  // is too short and selects book 2.
  int book = nameLength >= 5 && name[4] == '1' ? 1 : 2;
  if (const uint8_t* data = InstalledBook(book)) {
    entry->useCount = 1;
    entry->book = data;
    return data;
  }
  // The file form would be "QuillmarkCode<name>.bin"; no file is read.
  std::string fileName = std::string("QuillmarkCode") + (name != nullptr ? name : "") + ".bin";
  (void)fileName;
  PrintCannotLoad();
  return nullptr;
}

bool UnlockBook(CodeBookLock* entry) {
  if (entry != nullptr && entry->useCount != 0) --entry->useCount;
  return true;
}

long HWRFileOpen(const char*, long) {
  return 0;
}
long HWRFileSeek(long, long, long) {
  return 0;
}
long HWRFileTell(long) {
  return 0;
}
long HWRFileRead(long, void*, long) {
  return 0;
}
long HWRFileClose(long) {
  return 0;
}

// Tables vary in size, so the one wanted is reached by stepping over those before it. The index
// has to be 0 to 7, as nothing here stops at the end of the book.
const uint8_t* CodeBookTable(const uint8_t* book, int index) {
  const uint8_t* table = book;
  for (int i = 0; i < index; ++i)
    table += BookRead16(table);
  return table;
}

long CodeTableSize(const uint8_t* table) {
  return BookRead16(table);
}
long CodeTableCount(const uint8_t* table) {
  return BookRead16(table + 2);
}
long CodeTableBaseDown(const uint8_t* table) {
  // The cast through 16 bits restores the sign: 0xFFFE reads as -2, not 65534.
  return static_cast<int16_t>(BookRead16(table + 4));
}
long CodeTableBaseUp(const uint8_t* table) {
  return static_cast<int16_t>(BookRead16(table + 6));
}
long CodeTableEscapeUp(const uint8_t* table) {
  return static_cast<int16_t>(BookRead16(table + 8));
}
long CodeTableEscapeDown(const uint8_t* table) {
  return static_cast<int16_t>(BookRead16(table + 10));
}
// The entry number has to be from 0 to CodeTableCount - 1; it is not checked here or in the two
// readers below.
long CodeTableValue(const uint8_t* table, long i) {
  return static_cast<int16_t>(BookRead16(table + kCodeTableHeaderBytes + i * kCodeEntryBytes));
}
long CodeTableLength(const uint8_t* table, long i) {
  return BookRead16(table + kCodeTableHeaderBytes + i * kCodeEntryBytes + 2);
}
uint32_t CodeTableCode(const uint8_t* table, long i) {
  const uint8_t* p = table + kCodeTableHeaderBytes + i * kCodeEntryBytes + 4;
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
