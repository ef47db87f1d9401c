// The ink codec registry, the codec interface, the stream's format byte and the two code books that the
// CIC codec reads its variable-length codes from. The registry owns no codec; the books are installed
// once and never freed, and nothing here allocates while a stream is read.
#pragma once

#include <cstddef>
#include <cstdint>

// One ink point in ink units (an eighth of a pixel with the default tablet scale).
struct InkPoint {
  int16_t x;
  int16_t y;
};

// The codes a point procedure is called with. A decoder's sink gets Start once, Point for each point,
// EndStroke after each stroke and EndInk once; an encoder's source gets Start once (nonzero to go on) and
// then Fetch, answering Point (with the point filled in), EndStroke or EndInk.
enum : short {
  kInkProcFetch = 0,
  kInkProcStart = 1,
  kInkProcEndStroke = 2,
  kInkProcPoint = 3,
  kInkProcEndInk = 4,
};

using InkPointProc = short (*)(short code, InkPoint* point, void* context);

// Why an encoding made no stream.
enum class InkEncodeError {
  kNone = 0,
  kNoBook,        // the code book is not installed
  kRefused,       // the point source answered 0 to the start, or no source was given
  kTooLarge,      // the stream outgrew the largest binary the codec makes
  kStartOutside,  // the first stroke starts where the stream's start field cannot say (left of or above 0)
  kUncodable,     // a value has no code in its table
};

class TInkCodec {
 public:
  virtual ~TInkCodec() = default;
  virtual const char* Name() const = 0;
  virtual bool CanDecode(long format) const = 0;
  virtual bool CanEncode() const = 0;
  // Decodes length bytes into proc; mode 1 thins points to those more than one unit apart, any other
  // mode through the 8 x 8 cell filter. Answers the sink's answer to EndInk.
  virtual bool Decode(const void* data, long length, long mode, InkPointProc proc, void* context) = 0;
  // A new block (free with delete[]) of *length bytes, or null with *length 0 and the reason in *error.
  virtual uint8_t* Encode(InkPointProc proc, void* context, long* length,
                          InkEncodeError* error = nullptr) = 0;
};

// The CIC codec: the one codec this system carries.
class TCICInkCodec : public TInkCodec {
 public:
  const char* Name() const override;
  bool CanDecode(long format) const override;
  bool CanEncode() const override;
  bool Decode(const void* data, long length, long mode, InkPointProc proc, void* context) override;
  uint8_t* Encode(InkPointProc proc, void* context, long* length, InkEncodeError* error = nullptr) override;
};

constexpr long kMaxInkCodecs = 4;

void RegisterInkCodec(TInkCodec* codec);
TInkCodec* InkCodecFor(const void* data);
TInkCodec* InkCodecForWriting();
long CountInkCodecs();
TInkCodec* IndexedInkCodec(long index);
// Empties the registry (for tests that register codecs of their own).
void ResetInkCodecs();

// The format of a stream from its first byte:
//   low nibble not 8          -> 2  no header, code book 2 in mode 2
//   low nibble 8, below 64    -> 1  header, code book 1
//   low nibble 8, 64 to 127   -> 3  header, code book 2 in mode 3
//   low nibble 8, 128 or more -> 0  header with its last bit set, never written
long GetInkFormat(const void* data);

// Registers the static CIC codec.
void InitializeInkCodecs();
// Installs the ROM's code books (the binaries of quillmarkcodebook1 and quillmarkcodebook2) as books 1
// and 2; a book the ROM lacks, or one that is no valid book, is missing.
void InitializeQuillmarkCompression();

// Code books. A book is eight code tables one after another, all numbers big-endian:
//
//   offset  size       field
//   0       2          size of the table in bytes, this field included (12 + 8 x count)
//   2       2          number of entries
//   4       2          base down, signed
//   6       2          base up, signed
//   8       2          escape-up value, signed
//   10      2          escape-down value, signed
//   12      8 x count  entries: value (signed 16), code length in bits (16), code (32)
//
// Entries are sorted by code length, shortest first; a code's bit 0 is the first bit in the stream.
// Tables 0 and 1 code a stroke's start step in x and y, 2 and 3 a point's or segment end's step, 4 and 5
// a segment's second coefficient, 6 and 7 its third.
constexpr int kCodeTablesPerBook = 8;
constexpr size_t kCodeTableHeaderBytes = 12;
constexpr size_t kCodeEntryBytes = 8;
constexpr unsigned kMaxCodeLength = 32;

// Installs the bytes of book 1 or 2 (kept, not copied). A book whose tables do not fit its length, or
// whose entries are not sorted by length, is refused and the book counts as missing. Null removes it.
bool InstallCodeBook(int book, const uint8_t* data, size_t length);

const uint8_t* LockCodeBook(int book);
bool UnlockCodeBook(int book);
long CodeBookUseCount(int book);

// A caller's own lock entry on a book chosen by name ("....1..." is book 1, any other name book 2).
struct CodeBookLock {
  long useCount = 0;
  long spare = 0;
  const uint8_t* book = nullptr;
};
const uint8_t* LockBook(const char* name, CodeBookLock* entry);
bool UnlockBook(CodeBookLock* entry);

// The books' file form is not used: each of these does nothing and answers 0.
long HWRFileOpen(const char* name, long mode);
long HWRFileSeek(long file, long offset, long origin);
long HWRFileTell(long file);
long HWRFileRead(long file, void* buffer, long bytes);
long HWRFileClose(long file);

// Readers of one code table's fields (the signed ones sign-extended).
const uint8_t* CodeBookTable(const uint8_t* book, int index);
long CodeTableSize(const uint8_t* table);
long CodeTableCount(const uint8_t* table);
long CodeTableBaseDown(const uint8_t* table);
long CodeTableBaseUp(const uint8_t* table);
long CodeTableEscapeUp(const uint8_t* table);
long CodeTableEscapeDown(const uint8_t* table);
long CodeTableValue(const uint8_t* table, long i);
long CodeTableLength(const uint8_t* table, long i);
uint32_t CodeTableCode(const uint8_t* table, long i);
