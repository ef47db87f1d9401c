// Packages kept in stores as pages: the writer that cuts a package image into 1024-byte page objects,
// the generators of each page's relocation data, and the relocator that readers apply to one page.
//
// A package stored under root object R (all numbers big-endian):
//
//   R           20 bytes: page directory id, decompressor-name id, parameters id, 1, 'paok'
//   name        the decompressor's implementation name, no terminating zero
//   parameters  the compander parameters (often 0 bytes)
//   directory   one 4-byte page object id per page, sized once to 4 x ceil(package size / 1024)
//   page n      [relocation page header (16) + word indexes padded to 4]  (only with a relocation block)
//               frame relocation word (4)
//               the page's bytes, raw or as the compressor's output
//
// Relocation page header: +0 reserved (0), +4 count of relocated words (2), +6 0 (2), +8 page size,
// +12 base address the stored words assume. The word indexes are one byte each (byte offset 4 x index).
//
// Frame relocation word: bits 31-22 first object beginning in the page / 4 (the end value when none),
// 21-12 end of frames data in the page / 4, 11 the page begins inside an earlier object, 10-9 words of
// that object on earlier pages (at most 3), 8 its flags bit 0, 7 it was rounded up with flags bit 0
// set, 6 objects aligned to 4 bytes (clear: 8).
#pragma once

#include <cstdint>

class CPipe;
class TCallbackCompressor;
class TStore;

constexpr long kStorePageSize = 1024;
constexpr long kRelocationPageHeaderSize = 16;
constexpr long kFrameRelocationWordSize = 4;
// A 1024-byte page holds 256 words: no page lists more relocated words.
constexpr long kMostRelocatedWords = 256;
constexpr long kBadRelocationPage = -10403;

struct FrameRelocationHeader {
  uint32_t word = 0;
};

// The relocation block of a package cut into per-page records.
class TCRelocationGenerator {
 public:
  // The block's 20-byte head (null: the package has none) and its entries (the rest of the block).
  void Init(const unsigned char* header, const unsigned char* entries, unsigned long entriesLength);
  // The page header size H of a page: 0 without a relocation block, 16 when the page has no entry,
  // else 16 plus its padded index count.
  long GetRelocDataSizeForBlock(unsigned long page);
  // The page's 16-byte relocation header (null, length 0 without a block) and its padded index bytes
  // (null when the page has no entry).
  void GetRelocDataForBlock(unsigned long page, const char** header, long* headerLength, const char** indexes,
                            long* indexLength);

 private:
  // The entry of a page, or null; an entry whose indexes run past the block counts as none.
  const unsigned char* FindEntry(unsigned long page, unsigned long* count) const;

  const unsigned char* fHeader = nullptr;
  const unsigned char* fEntries = nullptr;
  unsigned long fEntriesLength = 0;
  unsigned char fPageHeader[kRelocationPageHeaderSize] = {};
};

// Follows the objects of frames parts across pages and describes each page in its frame relocation
// word.
class TFrameRelocationGenerator {
 public:
  TFrameRelocationGenerator() = default;
  // Nonzero: the objects are known to be aligned to 4 bytes.
  explicit TFrameRelocationGenerator(int fourByteAligned) : fMode(fourByteAligned != 0 ? 1 : 2) {}

  void Update(long offsetInPage, const char* data, long length, bool isFramesData);
  // Closes the page: its word, and the state that the next page starts in.
  void GetHeader(FrameRelocationHeader* header);

 private:
  // Starts the object whose 4-byte head has been taken whole.
  void BeginObject(bool first);
  int64_t Rounded(int64_t size) const;
  bool ObjectInProgress() const;

  int64_t fFlags = 0;
  int64_t fFirst = -1;
  int64_t fEnd = 0;
  int64_t fObjectSize = 0;
  int64_t fToCome = 0;
  unsigned char fWalking = 0;
  unsigned char fFlagBit0 = 0;
  unsigned char fRounded = 0;
  unsigned char fMode = 2;
  // The next object's head, possibly split between chunks; a walk ended by an object too small to be
  // one (the rest of the frames data is then plain data).
  unsigned char fHead[4] = {};
  long fHeadHave = 0;
  bool fInHead = false;
  bool fHeadIsFirst = false;
  bool fStopped = false;
  // While the alignment is undecided: how many body bytes of the first object come before the byte
  // that decides it (-1: none awaited).
  int64_t fModeByteAt = -1;
};

class TStorePackageWriter {
 public:
  TStorePackageWriter() = default;
  virtual ~TStorePackageWriter();
  TStorePackageWriter(const TStorePackageWriter&) = delete;
  TStorePackageWriter& operator=(const TStorePackageWriter&) = delete;

  long Init(TStore* store, unsigned long directoryId, unsigned long packageSize,
            TCallbackCompressor* compressor, const unsigned char* relocationHeader,
            const unsigned char* relocationEntries, unsigned long entriesLength);
  long WriteChunk(const char* data, long length, bool isFramesData);
  long Flush();
  // Aborts every page already completed.
  void Abort();
  long WriteCompressedData(const void* data, long length);

  unsigned long PagesWritten() const { return fPages; }

 private:
  long ClosePage(long fill);
  // After a failure: the page being written, then the completed ones; the first error is kept.
  long CleanUp(long error);

  TCallbackCompressor* fCompressor = nullptr;
  char* fBuffer = nullptr;
  long fFill = 0;
  long fWritten = 0;
  unsigned long fPages = 0;
  TStore* fStore = nullptr;
  unsigned long fDirectoryId = 0;
  unsigned long fPageId = 0;
  long fHeaderSize = 0;
  TCRelocationGenerator fRelocation;
  TFrameRelocationGenerator fFrames;
  unsigned long fPageCount = 0;
  long fCallbackError = 0;
};

long StorePackageWriterCallback(void* writer, void* data, unsigned long length, unsigned char last);

// Reads exactly count bytes from the pipe: 0, a pipe exception's data, or -10401 when the source ends
// before count bytes (it did not hold the package its header promised).
long ReadPackageBytes(CPipe* pipe, char* buffer, long count);

// Reads one page's relocation data and relocates the page's words.
class TSimpleCRelocator {
 public:
  TSimpleCRelocator() = default;
  virtual ~TSimpleCRelocator() = default;

  // Reads the relocation page header and indexes of a page object; answers H in headerSize. -10403 for
  // a nonzero reserved word or a count above 256.
  long Init(TStore* store, unsigned long pageObjectId, long* headerSize);
  // Takes a header already in memory (16 bytes) and its indexes (of that length).
  long InitFrom(const unsigned char* header, const unsigned char* indexes, long indexLength);
  // Adds newBase minus the stored base address to every listed word of the page (of pageLength
  // bytes: a word past it is left alone).
  virtual long Relocate(char* pageData, unsigned long newBase, long pageLength = kStorePageSize);
  // The byte offset of the next relocated word, or -1 after the last.
  virtual long GetTheNextRelocEntry();

  unsigned long Count() const;

 private:
  long fHeaderSize = 0;
  long fNext = 0;
  unsigned char fHeader[kRelocationPageHeaderSize] = {};
  unsigned char fIndexes[kMostRelocatedWords] = {};
};
