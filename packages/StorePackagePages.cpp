// Cutting a package into page objects of a store, and the per-page relocation that readers apply.
#include "packages/StorePackagePages.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "kernel/RealClock.h"
#include "packages/PackageErrors.h"
#include "packages/PackageIterator.h"
#include "soups/compression/CallbackCompressor.h"
#include "soups/large-objects/LargeObjectStore.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"

namespace store_package_pages {

// An entry is a big-endian 16-bit page number, a 16-bit count of indexes, then one index byte per
// relocated word, padded to a multiple of four.
constexpr unsigned long kEntryHeadSize = 4;
// The flags fill the low 12 bits of the frame relocation word. Bits 9 and 10 have no constant
// here: GetHeader stores there how many words of the object were already passed, at most 3.
constexpr int64_t kFlagsInsideObject = 0x800;
constexpr int64_t kFlagsFlagBit0 = 0x100;
constexpr int64_t kFlagsRounded = 0x080;
constexpr int64_t kFlagsFourByteAligned = 0x040;
// Covers the inside-object, words-passed, flag-bit, rounded and alignment bits, so BeginObject can
// drop all of them when a part's first object is met.
constexpr int64_t kFlagsStartState = 0xFC0;
constexpr int64_t kSmallestObject = 8;

// Rounds up to a multiple of four: 5 indexes take 8 bytes, 8 take 8, 0 take none.
unsigned long PaddedCount(unsigned long count) {
  return (count + 3) & ~3UL;
}

}  // namespace store_package_pages

// ---------------------------------------------------------------------------------------------------
// Relocation records per page.

void TCRelocationGenerator::Init(const unsigned char* header, const unsigned char* entries,
                                 unsigned long entriesLength) {
  fHeader = header;
  fEntries = entries;
  fEntriesLength = entries != nullptr ? entriesLength : 0;
  // With no package header the first word stays all ones, which TSimpleCRelocator refuses, as it
  // wants zero there.
  std::memset(fPageHeader, 0xFF, 4);
  std::memset(fPageHeader + 4, 0, sizeof fPageHeader - 4);
  if (header != nullptr) {
    std::memcpy(fPageHeader, header, 4);
    std::memcpy(fPageHeader + 8, header + 8, 4);
    // The word at 16 of the package's relocation header lands at 12 of the page header, where
    // Relocate reads the base that the words were made for.
    std::memcpy(fPageHeader + 12, header + 16, 4);
  }
}

// Walks the entries from the start, relying on ascending page numbers: the first entry at or past
// the wanted page decides. With entries for pages 0, 3 and 7, asking for page 5 stops at 7 and
// answers null. The count is 0 whenever null is answered.
const unsigned char* TCRelocationGenerator::FindEntry(unsigned long page, unsigned long* count) const {
  using store_package_pages::kEntryHeadSize;
  *count = 0;
  unsigned long at = 0;
  while (fEntries != nullptr && at + kEntryHeadSize <= fEntriesLength) {
    const unsigned char* entry = fEntries + at;
    unsigned long entryPage = GetBigEndian16(entry);
    unsigned long entryCount = GetBigEndian16(entry + 2);
    // An entry with no indexes ends the list, whatever follows it.
    if (entryCount == 0) return nullptr;
    unsigned long length = kEntryHeadSize + store_package_pages::PaddedCount(entryCount);
    if (entryPage >= page) {
      // An entry whose indexes run past the block, or that lists more words than a page holds,
      // describes no page.
      if (entryPage != page || length > fEntriesLength - at ||
          entryCount > static_cast<unsigned long>(kMostRelocatedWords))
        return nullptr;
      *count = entryCount;
      return entry;
    }
    // Checked before moving on, so that at never passes fEntriesLength and the subtraction above
    // cannot wrap.
    if (length > fEntriesLength - at) return nullptr;
    at += length;
  }
  return nullptr;
}

// The writer reserves this many bytes before it asks for the data, so the answer must agree with
// GetRelocDataForBlock. Once the package has relocation, a page without relocated words still
// carries the fixed header; 5 words add 8 bytes to it.
long TCRelocationGenerator::GetRelocDataSizeForBlock(unsigned long page) {
  if (fHeader == nullptr) return 0;
  unsigned long count = 0;
  if (FindEntry(page, &count) == nullptr) return kRelocationPageHeaderSize;
  return kRelocationPageHeaderSize + static_cast<long>(store_package_pages::PaddedCount(count));
}

// The header handed out is the generator's own buffer, overwritten by the next call, and the
// indexes point into the entries given to Init, which must therefore outlive the generator's use.
void TCRelocationGenerator::GetRelocDataForBlock(unsigned long page, const char** header, long* headerLength,
                                                 const char** indexes, long* indexLength) {
  *header = nullptr;
  *headerLength = 0;
  *indexes = nullptr;
  *indexLength = 0;
  if (fHeader == nullptr) return;
  unsigned long count = 0;
  const unsigned char* entry = FindEntry(page, &count);
  // FindEntry leaves the count at 0 for a page without an entry, so such a page gets a valid
  // header with no indexes.
  PutBigEndian16(fPageHeader + 4, static_cast<uint16_t>(count));
  PutBigEndian16(fPageHeader + 6, 0);
  *header = reinterpret_cast<const char*>(fPageHeader);
  *headerLength = kRelocationPageHeaderSize;
  if (entry != nullptr) {
    *indexes = reinterpret_cast<const char*>(entry + 4);
    *indexLength = static_cast<long>(store_package_pages::PaddedCount(count));
  }
}

// ---------------------------------------------------------------------------------------------------
// Frame relocation words.

int64_t TFrameRelocationGenerator::Rounded(int64_t size) const {
  // Mode 0 aligns objects to 8 bytes, the other modes to 4: a size of 20 becomes 24 in mode 0 and
  // stays 20 otherwise.
  return fMode == 0 ? (size + 7) & ~int64_t{7} : (size + 3) & ~int64_t{3};
}

// True when the bytes seen so far end within an object, be it in its four-byte head or its body.
// An end exactly between two objects answers false, because fInHead is set and fHeadHave is 0.
bool TFrameRelocationGenerator::ObjectInProgress() const {
  if (fStopped || fWalking == 0) return false;
  return fInHead ? fHeadHave > 0 : fToCome > 0;
}

// Interprets a complete head: the upper 24 bits are the object's size, head included, and the
// lowest bit is a flag. The first object of a run of frames data also settles the alignment by
// which later sizes are rounded.
void TFrameRelocationGenerator::BeginObject(bool first) {
  using namespace store_package_pages;
  const int64_t size = static_cast<int64_t>(GetBigEndian32(fHead) >> 8);
  const unsigned char flagBit0 = fHead[3] & 1;
  fFlagBit0 = flagBit0;
  if (first) {
    fFlags = (fFlags & ~kFlagsStartState) | kFlagsFourByteAligned;
    if (flagBit0 != 0 && size == 16) {
      // The alignment is bit 0 of the object's second word, its last byte 3 bytes into the body.
      fMode = 2;
      fModeByteAt = 3;
      fObjectSize = 16;
      fRounded = 0;
    } else {
      fMode = 1;
      fObjectSize = (size + 3) & ~int64_t{3};
      // Set only for a flagged object whose size had to grow: a flagged 18 becomes 20 and counts
      // as rounded, a flagged 20 does not.
      fRounded = flagBit0 != 0 && fObjectSize != size ? 1 : 0;
    }
  } else {
    fObjectSize = Rounded(size);
    fRounded = flagBit0 != 0 && fObjectSize != size ? 1 : 0;
  }
  // This also keeps fToCome from going negative: a size of 0 would otherwise leave -4 bytes to
  // come and send Update backwards.
  if (size < kSmallestObject) {
    // No object is this small: what follows is not walked.
    fStopped = true;
    fToCome = 0;
    fModeByteAt = -1;
    return;
  }
  // The four head bytes are already consumed.
  fToCome = fObjectSize - 4;
}

// Follows the objects through the pieces as they enter the page buffer, keeping its state between
// calls, so a head or body may be split anywhere. Other data ends the walk but leaves fFirst, fEnd
// and fFlags alone, as GetHeader still needs them for frames data earlier in the same page.
void TFrameRelocationGenerator::Update(long offsetInPage, const char* data, long length, bool isFramesData) {
  if (!isFramesData) {
    fToCome = 0;
    fWalking = 0;
    fInHead = false;
    fHeadHave = 0;
    fStopped = false;
    fModeByteAt = -1;
    return;
  }
  if (length <= 0) return;
  // The first frames bytes after other data are taken as the head of an object; from there each
  // size leads to the next head.
  if (fWalking == 0) {
    fWalking = 1;
    fStopped = false;
    fInHead = true;
    fHeadHave = 0;
    fHeadIsFirst = true;
    fModeByteAt = -1;
  }
  if (fStopped) return;
  fEnd = offsetInPage + length;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  long position = 0;
  while (position < length && !fStopped) {
    if (fInHead) {
      // Only the first head that begins in this page is recorded. The rest of a head begun in the
      // page before has fHeadHave above 0 and does not count.
      if (fHeadHave == 0 && fFirst < 0) fFirst = offsetInPage + position;
      long take = std::min<long>(4 - fHeadHave, length - position);
      std::memcpy(fHead + fHeadHave, bytes + position, static_cast<size_t>(take));
      fHeadHave += take;
      position += take;
      if (fHeadHave < 4) break;
      fInHead = false;
      fHeadHave = 0;
      BeginObject(fHeadIsFirst);
      fHeadIsFirst = false;
      if (!fStopped && fToCome == 0) fInHead = true;
      continue;
    }
    const int64_t take = std::min<int64_t>(fToCome, length - position);
    // The alignment byte may arrive in a later piece. If only 2 body bytes come now, fModeByteAt
    // drops from 3 to 1, and the next piece is read at its byte 1.
    if (fModeByteAt >= 0) {
      if (fModeByteAt < take) {
        fMode = bytes[position + fModeByteAt] & 1;
        fFlags = (fFlags & ~store_package_pages::kFlagsFourByteAligned) |
                 (fMode == 1 ? store_package_pages::kFlagsFourByteAligned : 0);
        fModeByteAt = -1;
      } else {
        fModeByteAt -= take;
      }
    }
    fToCome -= take;
    position += static_cast<long>(take);
    if (fToCome == 0) {
      fInHead = true;
      fHeadHave = 0;
    }
  }
}

// Packs the word for the page just filled and prepares the state for the next, so it must be
// called once for each page, in order. The first object's offset in words goes to bits 22 to 31,
// the end of the frames data to bits 12 to 21, the flags below. Offsets 8 and 512 give 2 and 128.
void TFrameRelocationGenerator::GetHeader(FrameRelocationHeader* header) {
  using namespace store_package_pages;
  const bool inProgress = ObjectInProgress();
  int64_t flags = fFlags;
  int64_t first = fFirst;
  // No object begins in this page, so both offsets are made equal. If the object also runs on past
  // the page, its rounded end lies further on and the rounded flag is left out here.
  if (first < 0) {
    first = fEnd;
    if (inProgress) flags &= ~kFlagsRounded;
  }
  header->word =
      static_cast<uint32_t>(((first / 4) & 0x3FF) << 22 | ((fEnd / 4) & 0x3FF) << 12 | (flags & 0xFFF));
  // From here on the fields describe the next page, whose flags tell in what state it begins.
  fFirst = -1;
  fEnd = 0;
  fFlags = fMode != 0 ? kFlagsFourByteAligned : 0;
  if (inProgress) {
    // A head split at the page's end: its size and flags are not known yet.
    const int64_t before = fInHead ? fHeadHave : fObjectSize - fToCome;
    // With 8 bytes of an object passed, the count is 2 and the bits are 0x800 and 0x400; with 20
    // passed, the count of 5 is cut to 3.
    fFlags |= kFlagsInsideObject | std::min<int64_t>(before / 4, 3) << 9;
    if (!fInHead) {
      if (fFlagBit0 != 0) fFlags |= kFlagsFlagBit0;
      if (fRounded != 0) fFlags |= kFlagsRounded;
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The writer.

long StorePackageWriterCallback(void* writer, void* data, unsigned long length, unsigned char) {
  // The compressor hands back the writer that Init stored in fRefCon, and its output goes to the
  // page now open.
  return static_cast<TStorePackageWriter*>(writer)->WriteCompressedData(data, static_cast<long>(length));
}

TStorePackageWriter::~TStorePackageWriter() {
  if (fBuffer != nullptr) DisposPtr(fBuffer);
}

long TStorePackageWriter::Init(TStore* store, unsigned long directoryId, unsigned long packageSize,
                               TCallbackCompressor* compressor, const unsigned char* relocationHeader,
                               const unsigned char* relocationEntries, unsigned long entriesLength) {
  fCompressor = compressor;
  if (compressor != nullptr) {
    // The compressor keeps a bare pointer to this writer, so it must not deliver output after the
    // writer is gone.
    compressor->fCallback = StorePackageWriterCallback;
    compressor->fRefCon = this;
  }
  fStore = store;
  fDirectoryId = directoryId;
  // A last partial page counts as a whole one: one byte more than a full page makes two pages.
  fPageCount = (packageSize + kStorePageSize - 1) / kStorePageSize;
  // The directory object holds one four-byte big-endian page object id per page, in page order,
  // and gets its full size before any page is written.
  long result = store->SetObjectSize(directoryId, static_cast<long>(4 * fPageCount));
  if (result != 0) return result;
  if (fBuffer == nullptr) fBuffer = NewPtr(kStorePageSize);
  if (fBuffer == nullptr) return kPackageErrNoMemory;
  fRelocation.Init(relocationHeader, relocationEntries, entriesLength);
  // The size for page 0 must be known before the first ClosePage; each ClosePage then works out
  // the one for the page after it.
  fHeaderSize = fRelocation.GetRelocDataSizeForBlock(0);
  fFrames = TFrameRelocationGenerator();
  fFill = 0;
  fWritten = 0;
  fPages = 0;
  fPageId = 0;
  return 0;
}

// Gathers bytes of any length in the page buffer and closes each page as it fills, so pieces need
// not match pages. The caller must finish with Flush, or the last partial page is never stored.
long TStorePackageWriter::WriteChunk(const char* data, long length, bool isFramesData) {
  if (fBuffer == nullptr) return kPackageErrNoMemory;
  while (length > 0) {
    long n = std::min(length, kStorePageSize - fFill);
    std::memcpy(fBuffer + fFill, data, static_cast<size_t>(n));
    // Needs the offset at which the piece begins, hence the call before fFill moves, and before
    // ClosePage asks for the page's frame word.
    fFrames.Update(fFill, data, n, isFramesData);
    fFill += n;
    data += n;
    length -= n;
    if (fFill == kStorePageSize) {
      long result = ClosePage(fFill);
      if (result != 0) return result;
    }
  }
  return 0;
}

long TStorePackageWriter::Flush() {
  if (fFill == 0) return 0;
  return ClosePage(fFill);
}

// Appends to the open page object, growing it by each piece. The data begins after the relocation
// header and the frame word, and fWritten holds how much of it is there. Uncompressed pages take
// the same path in a single call.
long TStorePackageWriter::WriteCompressedData(const void* data, long length) {
  if (length <= 0) return 0;
  long result = fPageId == 0 ? kPackageErrBadSource : 0;
  const long at = fHeaderSize + kFrameRelocationWordSize + fWritten;
  if (result == 0) result = fStore->SetObjectSize(fPageId, at + length);
  if (result == 0) result = fStore->Write(fPageId, at, static_cast<char*>(const_cast<void*>(data)), length);
  if (result != 0) {
    // The first failure is kept so that ClosePage notices it even if the compressor's own calls
    // answer 0.
    if (fCallbackError == 0) fCallbackError = result;
    return result;
  }
  fWritten += length;
  return 0;
}

// Stores the buffered bytes as one page object: relocation header and indexes, frame word, then
// the data. The id enters the directory last, and only then is the page counted, so fPages never
// covers an entry that was not written. Any failure drops all pages stored so far.
long TStorePackageWriter::ClosePage(long fill) {
  // The directory was sized from the package size: bytes beyond it have no page.
  if (fPages >= fPageCount) return CleanUp(kPackageErrBadPackage);
  fCallbackError = 0;
  fWritten = 0;
  // The object starts with room for just the part before the data, whose final length is unknown
  // until the compressor is done.
  long result = fStore->NewWithinTransaction(fHeaderSize + kFrameRelocationWordSize, &fPageId);
  if (result != 0) {
    fPageId = 0;
    return CleanUp(result);
  }
  if (fCompressor != nullptr) {
    // A reset before each page lets every page be compressed on its own.
    result = fCompressor->Reset();
    if (result == 0) result = fCompressor->WriteChunk(fBuffer, fill);
    if (result == 0) result = fCompressor->Flush();
    if (result == 0) result = fCallbackError;
  } else {
    result = WriteCompressedData(fBuffer, fill);
  }
  if (result == 0 && fHeaderSize > 0) {
    const char* header = nullptr;
    const char* indexes = nullptr;
    long headerLength = 0;
    long indexLength = 0;
    fRelocation.GetRelocDataForBlock(fPages, &header, &headerLength, &indexes, &indexLength);
    if (header != nullptr) result = fStore->Write(fPageId, 0, const_cast<char*>(header), headerLength);
    if (result == 0 && indexes != nullptr)
      result = fStore->Write(fPageId, kRelocationPageHeaderSize, const_cast<char*>(indexes), indexLength);
  }
  FrameRelocationHeader frame;
  fFrames.GetHeader(&frame);
  if (result == 0) {
    unsigned char word[4];
    PutBigEndian32(word, frame.word);
    result = fStore->Write(fPageId, fHeaderSize, reinterpret_cast<char*>(word), 4);
  }
  if (result == 0) {
    unsigned char id[4];
    PutBigEndian32(id, static_cast<uint32_t>(fPageId));
    result = fStore->Write(fDirectoryId, static_cast<long>(4 * fPages), reinterpret_cast<char*>(id), 4);
  }
  if (result != 0) return CleanUp(result);
  ++fPages;
  fPageId = 0;
  fWritten = 0;
  fFill = 0;
  // Pages differ in their number of relocated words, so the header size is worked out again once
  // fPages names the next page.
  fHeaderSize = fRelocation.GetRelocDataSizeForBlock(fPages);
  return 0;
}

// The open page is not yet in the directory, where Abort would find it, so it is dropped here
// first. The error comes back unchanged for the caller to return.
long TStorePackageWriter::CleanUp(long error) {
  if (fPageId != 0) {
    fStore->SeparatelyAbort(fPageId);
    fPageId = 0;
  }
  Abort();
  return error;
}

// The ids are read back from the directory, as the writer keeps no list of them. It stops at the
// first failure, and the directory object itself remains. With fPages at 0 a second call does
// nothing.
void TStorePackageWriter::Abort() {
  for (unsigned long page = 0; page < fPages; ++page) {
    unsigned char id[4];
    if (fStore->Read(fDirectoryId, static_cast<long>(4 * page), reinterpret_cast<char*>(id), 4) != 0) break;
    if (fStore->SeparatelyAbort(GetBigEndian32(id)) != 0) break;
  }
  fPages = 0;
}

// ---------------------------------------------------------------------------------------------------
// Storing a whole package.

long ReadPackageBytes(CPipe* pipe, char* buffer, long count) {
  long result = 0;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    long at = 0;
    while (at < count) {
      // ReadChunk may deliver less than asked, so n is taken anew each time round and the loop
      // goes on until count bytes are there. A chunk of no bytes means that the package is shorter
      // than it claims.
      long n = count - at;
      unsigned char eof = 0;
      pipe->ReadChunk(buffer + at, n, eof);
      if (n <= 0 || n > count - at) {
        result = kPackageErrBadPackage;
        return;
      }
      at += n;
    }
  });
  if (caught != nullptr) {
    // Only pipe exceptions become error codes; other kinds go on to the caller.
    if (Subexception(caught->name, exPipeException) == 0) handler.PassOn();
    // The exception's data carries the code itself. A 0 would read as success, so it is replaced.
    result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    if (result == 0) result = kPackageErrBadPackage;
  }
  return result;
}

namespace store_package_pages {

// Feeds the bytes [from, to) of the image to the writer, read from the iterator's pipe or copied
// from its memory, reporting progress for a pipe. Answers 0 or the error that stopped it.
struct SPackageFeeder {
  TPackageIterator& iterator;
  TStorePackageWriter& writer;
  TLOCallback* callback;
  TLOCallbackInfo info;
  // Carried over from one Feed to the next, so short parts add up towards a progress report.
  long sinceReport = 0;
  char piece[kStorePageSize];

  // Takes the next bytes of the pipe whatever the position in the image, so Feed must be given
  // adjoining ranges in ascending order.
  long ReadPiece(long count) { return ReadPackageBytes(iterator.Pipe(), piece, count); }

  // Reading the image may raise an exception; whatever its kind, it becomes an error code here,
  // unlike in ReadPackageBytes.
  long CopyPiece(unsigned long from, long count) {
    long result = 0;
    TExceptionHandler handler;
    Exception* caught =
        handler.Run([&] { std::memcpy(piece, iterator.Image() + from, static_cast<size_t>(count)); });
    if (caught != nullptr) {
      result = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
      if (result == 0) result = kPackageErrBadPackage;
    }
    return result;
  }

  long Feed(unsigned long from, unsigned long to, bool isFramesData, unsigned long part) {
    while (from < to) {
      long count = static_cast<long>(std::min<unsigned long>(to - from, kStorePageSize));
      long result = iterator.FromPipe() ? ReadPiece(count) : CopyPiece(from, count);
      if (result != 0) {
        // The writer does not know of a failed read, so its pages are dropped here. When
        // WriteChunk fails below, ClosePage has already done so.
        writer.Abort();
        return result;
      }
      from += static_cast<unsigned long>(count);
      if (iterator.FromPipe() && callback != nullptr) {
        sinceReport += count;
        if (sinceReport >= callback->interval) {
          // The amount done is the position in the whole image, not within the part, and covers
          // the piece just read but not yet written.
          info.amountDone = static_cast<long>(from);
          info.currentPartNumber = static_cast<long>(part);
          if (callback->proc != nullptr) callback->proc(callback, &info);
          sinceReport = 0;
        }
      }
      result = writer.WriteChunk(piece, count, isFramesData);
      if (result != 0) return result;
    }
    return 0;
  }
};

}  // namespace store_package_pages

// Sends the directory and relocation data from memory, then the parts through the feeder, and
// flushes the last page. The order is that of the image, which a pipe can deliver only once.
// Answers 0 or the first error.
long TPackageIterator::Store(TStore* store, unsigned long directoryId, TCallbackCompressor* compressor,
                             TLOCallback* callback) {
  if (fHeader == nullptr) return kPackageErrBadPackage;
  long result = GetRelocationChunkInfo();
  if (result != 0) return result;
  TStorePackageWriter writer;
  const bool relocation = RelocationSize() > 0;
  result =
      writer.Init(store, directoryId, PackageSize(), compressor, relocation ? fRelocationHeader : nullptr,
                  relocation ? fRelocationEntries : nullptr, RelocationEntriesSize());
  if (result != 0) return result;

  // The stored header carries the time it was stored.
  unsigned char header[kPackageHeaderSize];
  std::memcpy(header, fHeader, kPackageHeaderSize);
  {
    // If the clock throws, the copied header keeps the time it came with, and the package is
    // stored all the same. Exceptions outside exRootException are passed on.
    TExceptionHandler handler;
    Exception* caught =
        handler.Run([&] { PutBigEndian32(header + 36, static_cast<uint32_t>(RealClockSeconds())); });
    if (caught != nullptr && Subexception(caught->name, exRootException) == 0) handler.PassOn();
  }
  const unsigned long entryBytes = NumberOfParts() * kPartEntrySize;
  // What is left of the directory after the fixed header and the part entries.
  const unsigned long variableBytes = DirectorySize() - kPackageHeaderSize - entryBytes;
  struct {
    const unsigned char* bytes;
    unsigned long length;
  } directory[] = {
      {header, kPackageHeaderSize},
      {fPartEntries, entryBytes},
      {fVariableData, variableBytes},
      {relocation ? fRelocationHeader : nullptr, relocation ? kRelocationHeaderSize : 0},
      {relocation ? fRelocationEntries : nullptr, RelocationEntriesSize()},
  };
  for (const auto& piece : directory) {
    if (piece.length == 0) continue;
    result =
        writer.WriteChunk(reinterpret_cast<const char*>(piece.bytes), static_cast<long>(piece.length), false);
    if (result != 0) return result;
  }

  store_package_pages::SPackageFeeder feeder{*this, writer, callback, {}, 0, {}};
  feeder.info.totalSize = static_cast<long>(PackageSize());
  feeder.info.packageName = reinterpret_cast<const uint16_t*>(PackageName());
  feeder.info.numberOfParts = static_cast<long>(NumberOfParts());
  // The parts in order, with the bytes between them and after the last, so that the stored image is
  // the image byte for byte.
  unsigned long position = PartDataStart();
  const unsigned long size = PackageSize();
  for (unsigned long part = 0; part < NumberOfParts(); ++part) {
    PartInfo info;
    GetPartInfo(part, &info);
    const unsigned long start = GetPartDataOffset(part);
    // Rejects parts that overlap, run backwards or pass the end of the image. Testing info.size
    // first keeps the subtraction from wrapping: in an image of 1000 bytes, a part of 200 may
    // begin at 800 at the latest.
    if (start < position || info.size > size || start > size - info.size) {
      writer.Abort();
      return kPackageErrBadPackage;
    }
    result = feeder.Feed(position, start, false, part);
    if (result == 0) {
      // The bytes of a compressed frames part are not objects, so they are stored without a walk.
      const bool frames = info.kind == kPartFrames && info.compressed == 0;
      result = feeder.Feed(start, start + info.size, frames, part);
    }
    if (result != 0) return result;
    position = start + info.size;
  }
  result = feeder.Feed(position, size, false, NumberOfParts());
  if (result != 0) return result;
  return writer.Flush();
}

// ---------------------------------------------------------------------------------------------------
// The relocator.

long TSimpleCRelocator::InitFrom(const unsigned char* header, const unsigned char* indexes,
                                 long indexLength) {
  std::memcpy(fHeader, header, kRelocationPageHeaderSize);
  fNext = 0;
  fHeaderSize = kRelocationPageHeaderSize;
  // The page header must begin with a zero word; this is checked before its count is believed.
  if (GetBigEndian32(fHeader) != 0) return kBadRelocationPage;
  const unsigned long count = Count();
  if (count > static_cast<unsigned long>(kMostRelocatedWords)) return kBadRelocationPage;
  const long padded = static_cast<long>(store_package_pages::PaddedCount(count));
  if (count > 0) {
    if (indexes == nullptr || indexLength < static_cast<long>(count)) return kBadRelocationPage;
    // The list may come without its padding: 5 indexes in 5 bytes are accepted, while fHeaderSize
    // still grows by 8, the space they take in the page object.
    std::memcpy(fIndexes, indexes, static_cast<size_t>(std::min(padded, indexLength)));
    fHeaderSize += padded;
  }
  return 0;
}

// Loads the relocation data from the front of a page object. On success headerSize receives its
// length, which is where the frame relocation word begins; on failure it is left untouched.
long TSimpleCRelocator::Init(TStore* store, unsigned long pageObjectId, long* headerSize) {
  unsigned char header[kRelocationPageHeaderSize];
  long result = store->Read(pageObjectId, 0, reinterpret_cast<char*>(header), kRelocationPageHeaderSize);
  if (result != 0) return result;
  if (GetBigEndian32(header) != 0) return kBadRelocationPage;
  const unsigned long count = GetBigEndian16(header + 4);
  // Must come before the second read, as the count sets how many bytes go into the fixed indexes
  // buffer.
  if (count > static_cast<unsigned long>(kMostRelocatedWords)) return kBadRelocationPage;
  const long padded = static_cast<long>(store_package_pages::PaddedCount(count));
  unsigned char indexes[kMostRelocatedWords];
  if (count > 0) {
    result = store->Read(pageObjectId, kRelocationPageHeaderSize, reinterpret_cast<char*>(indexes), padded);
    if (result != 0) return result;
  }
  result = InitFrom(header, indexes, padded);
  if (result == 0 && headerSize != nullptr) *headerSize = fHeaderSize;
  return result;
}

unsigned long TSimpleCRelocator::Count() const {
  return GetBigEndian16(fHeader + 4);
}

// Moves each listed word by the distance between the new base and the one in the page header: with
// bases 0x1000 and 0x5000, 0x1234 becomes 0x5234. The 32-bit sum wraps, so a lower base works too.
// The header keeps its old base, so a second call on the same data would add the distance again.
long TSimpleCRelocator::Relocate(char* pageData, unsigned long newBase, long pageLength) {
  if (GetBigEndian32(fHeader) != 0 || Count() > static_cast<unsigned long>(kMostRelocatedWords))
    return kBadRelocationPage;
  const uint32_t delta = static_cast<uint32_t>(newBase) - GetBigEndian32(fHeader + 12);
  for (unsigned long k = 0; k < Count(); ++k) {
    // An index counts words, so 3 means byte 12. Words that do not fit within pageLength are
    // skipped, as in a short last page.
    const long at = 4L * fIndexes[k];
    if (at + 4 > pageLength) continue;
    auto* word = reinterpret_cast<unsigned char*>(pageData + at);
    PutBigEndian32(word, GetBigEndian32(word) + delta);
  }
  return 0;
}

// Steps through the byte offsets of the relocated words and answers -1 after the last. InitFrom
// starts it over; Relocate does not affect it. The offsets are not checked against a page length.
long TSimpleCRelocator::GetTheNextRelocEntry() {
  if (fNext >= static_cast<long>(Count())) return -1;
  return 4L * fIndexes[fNext++];
}
