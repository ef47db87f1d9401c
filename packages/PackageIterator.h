// The one reader of package images, from memory or from a pipe. It checks the directory before any
// part is trusted: after a successful `Init` every string, info blob, part and relocation block that
// the directory names lies inside the image, so callers never read past it.
//
// Package image, every number big-endian:
//
//   header (52 bytes)
//     +0  8  "package0" or "package1" (the last character minus '0' is the format version)
//     +8  4  id word (carried, not interpreted)
//     +12 4  flags (below)
//     +16 4  version (0: none)
//     +20 2  copyright offset in the variable data   +22 2  copyright length (0: none)
//     +24 2  name offset in the variable data        +26 2  name length
//     +28 4  package size                             +32 4  creation date    +36 4  modify date
//     +40 4  reserved                                 +44 4  directory size   +48 4  number of parts
//   part entries (32 bytes each, part 0 first)
//     +0 offset in the part data area   +4 size   +8 second size   +12 type   +16 reserved
//     +20 part flags   +24 2 info offset   +26 2 info length   +28 2 compressor offset   +30 2 (not read)
//   variable data: UTF-16 names (0-terminated), info blobs, 8-bit compressor names
//   relocation block (flag bit 26), at the directory size:
//     +0 reserved, 0   +4 relocation size (with this 20-byte header)   +8 page size   +12 reserved
//     +16 base address   +20 entries: page (2), count n (2), n word indexes (1 each), padded to 4
//   part data: from directory size + relocation size
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
// `IsPackageHeader`, which the large objects test first.
#include "soups/large-objects/PackageHooks.h"

class CPipe;
class TCallbackCompressor;
class TStore;
struct TLOCallback;

constexpr unsigned long kPackageHeaderSize = 52;
constexpr unsigned long kPartEntrySize = 32;
constexpr unsigned long kRelocationHeaderSize = 20;

// Package flags.
constexpr unsigned long kPackageDispatchOnly = 0x80000000;
constexpr unsigned long kPackageHidden = 0x20000000;
constexpr unsigned long kPackageStoredUncompressed = 0x10000000;
constexpr unsigned long kPackageExecuteInPlace = 0x08000000;
constexpr unsigned long kPackageRelocation = 0x04000000;
constexpr unsigned long kPackageFasterCompression = 0x02000000;
constexpr unsigned long kPackageValidatorSeesLastPart = 0x01000000;
constexpr unsigned long kPackageReservedByteMask = 0x0000FF00;
constexpr unsigned long kPackageReservedByteLimit = 31;

// Part flags.
constexpr unsigned long kPartKindMask = 0x0000000F;
constexpr unsigned long kPartProtocol = 0;
constexpr unsigned long kPartFrames = 1;
constexpr unsigned long kPartRaw = 2;
constexpr unsigned long kPartAutoLoad = 0x00000010;
constexpr unsigned long kPartFlag5 = 0x00000020;
constexpr unsigned long kPartCompressed = 0x00000040;
constexpr unsigned long kPartNotify = 0x00000080;
constexpr unsigned long kPartAutoCopy = 0x00000100;
constexpr unsigned long kPartProcessorMask = 0x0000F000;

// What the iterators say of one part.
struct PartInfo {
  unsigned long kind = 0;
  unsigned long type = 0;
  unsigned long size = 0;
  unsigned long size2 = 0;
  unsigned long infoSize = 0;
  const unsigned char* info = nullptr;  // inside the directory
  const char* compressor = nullptr;     // inside the directory
  uintptr_t data = 0;                   // memory: the part's address; pipe: its offset in the image
  unsigned char autoLoad = 0;
  unsigned char flag5 = 0;
  unsigned char compressed = 0;
  unsigned char notify = 0;
  unsigned char autoCopy = 0;
};

constexpr long kPackageNameCharacters = 32;

// A part as part handlers are told of it: with its package's name in host byte order.
struct ExtendedPartInfo : PartInfo {
  UniChar packageName[kPackageNameCharacters + 1] = {};
};

class TPackageIterator {
 public:
  // Over an image in memory (of unknown length, or of `length` bytes, which the package size must
  // not exceed), or over a pipe standing at the image's first byte. Nothing is read until `Init`.
  explicit TPackageIterator(const void* image);
  TPackageIterator(const void* image, unsigned long length);
  explicit TPackageIterator(CPipe* pipe);
  ~TPackageIterator();
  TPackageIterator(const TPackageIterator&) = delete;
  TPackageIterator& operator=(const TPackageIterator&) = delete;

  // Reads and checks the directory: 0, -10401 or -10007 (or a pipe's own error). On failure the
  // iterator holds nothing.
  long Init();
  long VerifyPackage();
  // Locates or reads the relocation header at `offset` and answers its size.
  long SetupRelocationData(unsigned long offset, unsigned long* relocationSize);
  // Makes the relocation entries available (read from a pipe now); 0 without relocation.
  long GetRelocationChunkInfo();
  // Frees what a pipe iterator read; every accessor then answers 0 or null.
  void DisposeDirectory();
  // Writes the package into page objects of the store listed by the directory object (sized here),
  // compressed by the compressor when there is one; a pipe's progress goes to the callback. Answers
  // 0 or an error, with no page objects left after a failure (StorePackagePages.cpp).
  long Store(TStore* store, unsigned long directoryId, TCallbackCompressor* compressor,
             TLOCallback* callback = nullptr);

  unsigned long PackageFormatVersion() const;
  unsigned long GetPackageId() const;
  unsigned long PackageFlags() const;
  unsigned long GetVersion() const;
  unsigned long PackageSize() const;
  unsigned long CreationDate() const;
  unsigned long ModifyDate() const;
  unsigned long DirectorySize() const;
  unsigned long NumberOfParts() const;
  bool ForDispatchOnly() const { return (PackageFlags() & kPackageDispatchOnly) != 0; }

  // The name and copyright as big-endian UTF-16 in the directory (null when absent).
  const unsigned char* PackageName() const;
  const unsigned char* Copyright() const;
  // Copies a big-endian text of the directory into host order: at most `most` characters, then a 0.
  static long CopyText(const unsigned char* text, UniChar* out, long most);

  void GetPartInfo(unsigned long index, PartInfo* info) const;
  void GetPartInfoDesc(unsigned long index, PartInfo* info) const;
  unsigned long GetPartDataOffset(unsigned long index) const;
  unsigned long ProcessorTypeOfPart(unsigned long index) const;
  // The part's extent: the next part's data offset (or the package size) minus its own.
  unsigned long PartExtent(unsigned long index) const;

  // The relocation block: its size (0 without one), page size, base address, and the entries after
  // `GetRelocationChunkInfo` (null before).
  unsigned long RelocationSize() const;
  unsigned long RelocationPageSize() const;
  unsigned long RelocationBaseAddress() const;
  const unsigned char* RelocationEntries() const { return fRelocationEntries; }
  unsigned long RelocationEntriesSize() const {
    return RelocationSize() > 0 ? RelocationSize() - kRelocationHeaderSize : 0;
  }
  unsigned long PartDataStart() const { return fPartDataOffset; }
  bool FromPipe() const { return fFromPipe; }
  CPipe* Pipe() const { return fPipe; }
  // The directory's pieces as they stand in the image (or as they were read from the pipe).
  const unsigned char* HeaderBytes() const { return fHeader; }
  const unsigned char* EntryBytes() const { return fPartEntries; }
  const unsigned char* VariableBytes() const { return fVariableData; }
  const unsigned char* RelocationHeaderBytes() const { return fRelocationHeader; }
  const unsigned char* Image() const { return fImage; }

 private:
  long InitFromMemory();
  long InitFromPipe();
  long ReadExactly(void* buffer, unsigned long length);
  // A new block of `length` bytes read from the pipe; -10007 or the read's error.
  long ReadBlock(unsigned char** block, unsigned long length);
  const unsigned char* Entry(unsigned long index) const;
  bool TextInVariableData(unsigned long offset, unsigned long length, bool wide) const;

  const unsigned char* fImage = nullptr;
  const unsigned char* fHeader = nullptr;
  const unsigned char* fPartEntries = nullptr;
  const unsigned char* fRelocationHeader = nullptr;
  const unsigned char* fRelocationEntries = nullptr;
  const unsigned char* fVariableData = nullptr;
  unsigned long fPartDataOffset = 0;
  bool fFromPipe = false;
  CPipe* fPipe = nullptr;
  unsigned long fImageLength = 0;  // 0: unknown
};

// Walks a relocation block's entries: each call answers the next entry's page, word count and word
// indexes. 1 while entries remain, 0 at the end, -10401 for an entry that runs past the block.
class TRelocationWalker {
 public:
  TRelocationWalker(const unsigned char* entries, unsigned long length)
      : fEntries(entries), fLength(length) {}
  long Next(unsigned long* page, unsigned long* count, const unsigned char** words);

 private:
  const unsigned char* fEntries;
  unsigned long fLength;
  unsigned long fPosition = 0;
};
