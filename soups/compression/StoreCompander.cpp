// The store companders and the shared LZ objects. The shared compressor, decompressor and work area
// serve every compander that asks for them; all their users run on the one task that holds the
// stores, so nothing guards them.
#include "soups/compression/StoreCompander.h"

#include <algorithm>
#include <cstring>

#include "base/Memory.h"
#include "base/RomBugs.h"
#include "soups/compression/CompressionErrors.h"
#include "soups/compression/LZCompressor.h"
#include "stores/BigEndian.h"
#include "stores/Store.h"

// Moves pages between a store and memory. A read or write turns its byte offset into an index in
// the chunk array, takes the page object's id from there and then works on that object alone. Init
// comes first, because it reads the chunk array's id from the root record. The LZ and pixel-map
// kinds pass coded bytes through a work area that holds a page only within one call, which is what
// lets companders share it. InitializeStoreCompanders has to run before a compander asks for the
// shared objects, since only the compressor is made on demand.
constinit const TClassInfo TSimpleStoreCompander::kClassInfo =
    MakeClassInfo<TSimpleStoreCompander>("TSimpleStoreCompander", "TStoreCompander");
constinit const TClassInfo TLZStoreCompander::kClassInfo =
    MakeClassInfo<TLZStoreCompander>("TLZStoreCompander", "TStoreCompander");
constinit const TClassInfo TPixelMapCompander::kClassInfo = MakeClassInfo<TPixelMapCompander>(
    "TPixelMapCompander", "TStoreCompander", "TLZDecompressor; TLZCompressor\0\0", kClassVersion1);

namespace {

TCompressor* gSharedLZCompressor = nullptr;
// Counts the compressor's users only; the decompressor and the work area are made once and stay
// for later companders.
long gSharedLZCompressorCount = 0;
TDecompressor* gSharedLZDecompressor = nullptr;
char* gSharedLZWorkArea = nullptr;

TCompressor* NewLZCompressor() {
  return NewCompressionInstance<TCompressor>("TCompressor", "TLZCompressor", TLZCompressor::kClassInfo);
}

TDecompressor* NewLZDecompressor() {
  return NewCompressionInstance<TDecompressor>("TDecompressor", "TLZDecompressor",
                                               TLZDecompressor::kClassInfo);
}

// Copying through memcpy allows any alignment of the pixel bytes. The word is in the machine's own
// byte order, which does not matter here because XOR treats each byte separately.
uint32_t LoadWord(const char* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}

void XorWord(char* at, uint32_t with) {
  uint32_t word = LoadWord(at) ^ with;
  std::memcpy(at, &word, 4);
}

}  // namespace

TStoreCompander* TStoreCompander::New(const char* implementationName) {
  return NewProtocolByName<TStoreCompander>("TStoreCompander", implementationName);
}

TStoreDecompressor* TStoreDecompressor::New(const char* implementationName) {
  return NewProtocolByName<TStoreDecompressor>("TStoreDecompressor", implementationName);
}

PackageRoot::PackageRoot() {
  std::memset(bytes, 0, sizeof bytes);
  // Byte 12 is the most significant byte of the big-endian flags word, so a fresh root has flags
  // 0x01000000 and zeros in every other field.
  bytes[12] = 1;
}

long LODefaultDoTransaction(TStore*, unsigned long, unsigned long, long, unsigned char) {
  return 0;
}

// ---------------------------------------------------------------------------------------------------
// The shared LZ objects.

void InitializeStoreCompanders() {
  TSimpleStoreCompander::kClassInfo.Register();
  TLZStoreCompander::kClassInfo.Register();
  // The null checks let a repeated call keep the existing objects, so pointers that companders
  // already hold stay valid.
  if (gSharedLZWorkArea == nullptr) gSharedLZWorkArea = NewPtr(kSharedLZWorkAreaSize);
  if (gSharedLZDecompressor == nullptr) {
    gSharedLZDecompressor = NewLZDecompressor();
    if (gSharedLZDecompressor != nullptr) gSharedLZDecompressor->Init(nullptr);
  }
}

void InitGfxCompression() {
  if (gProtocolRegistry != nullptr) TPixelMapCompander::kClassInfo.Register();
}

// Only a call that asks for the compressor takes a reference, and each such call needs one
// ReleaseSharedLZObjects in return. The decompressor and work area are handed out as they are,
// null if they have not been made.
long GetSharedLZObjects(TCompressor** compressor, TDecompressor** decompressor, char** workArea, long* size) {
  if (compressor != nullptr) {
    if (gSharedLZCompressor == nullptr) {
      TCompressor* made = NewLZCompressor();
      if (made == nullptr) return kCompressionErrNoMemory;
      long result = made->Init(nullptr);
      if (result != kCompressionErrNone) {
        // The global is still null here, so a failed Init leaves no half-made compressor behind
        // and the next call tries again.
        made->Delete();
        return result;
      }
      gSharedLZCompressor = made;
      gSharedLZCompressorCount = 1;
    } else {
      gSharedLZCompressorCount++;
    }
    *compressor = gSharedLZCompressor;
  }
  if (decompressor != nullptr) *decompressor = gSharedLZDecompressor;
  if (workArea != nullptr) *workArea = gSharedLZWorkArea;
  if (size != nullptr) *size = kSharedLZWorkAreaSize;
  return kCompressionErrNone;
}

long SharedLZCompressorReferences() {
  return gSharedLZCompressor != nullptr ? gSharedLZCompressorCount : 0;
}

// The pointer is only tested for null, to tell whether the caller holds a reference; the object
// deleted is the global one. The other two arguments are ignored because those objects are not
// counted.
void ReleaseSharedLZObjects(TCompressor* compressor, TDecompressor*, char*) {
  if (compressor == nullptr || gSharedLZCompressorCount == 0) return;
  if (--gSharedLZCompressorCount == 0) {
    gSharedLZCompressor->Delete();
    gSharedLZCompressor = nullptr;
  }
}

// ---------------------------------------------------------------------------------------------------
// The pages.

long TPagedCompander::ReadRoot() {
  // The record starts out as zeros but for its flags, so a failed read that stores nothing gives
  // chunk array id 0 and not stray stack bytes.
  PackageRoot root;
  long result = fStore->Read(fRootId, 0, reinterpret_cast<char*>(root.bytes), kLargeObjectRootSize);
  fChunkArrayId = GetBigEndian32(root.bytes);
  return result;
}

long TPagedCompander::PageId(unsigned long offset, unsigned long* pageId) {
  uint8_t entry[4];
  // The division comes first, to round down to a whole page before scaling to 4-byte entries:
  // offset 5000 is page 4, whose id is at byte 16 of the array.
  long result = fStore->Read(fChunkArrayId, static_cast<long>(offset / kCompanderPageSize * 4),
                             reinterpret_cast<char*>(entry), 4);
  *pageId = GetBigEndian32(entry);
  return result;
}

long TPagedCompander::LocatePage(unsigned long offset, char* destination, long count, unsigned long* pageId,
                                 long* size) {
  *size = 0;
  // A negative count would turn into a huge size_t in the memset below.
  if (count < 0) return kCompressionErrBadData;
  long result = PageId(offset, pageId);
  if (result == 0) result = fStore->GetObjectSize(*pageId, size);
  // An empty page is fully answered here, so callers stop when the size is 0 and do not read or
  // decode the object.
  if (result == 0 && *size == 0 && count > 0) std::memset(destination, 0, static_cast<size_t>(count));
  return result;
}

// The offset only selects the page; decoding starts at the page's first byte. Offset 1500
// therefore delivers bytes from 1024 on, and callers should pass page boundaries.
long TPagedCompander::ReadCodedPage(unsigned long offset, char* destination, long count) {
  unsigned long pageId = 0;
  long size = 0;
  long result = LocatePage(offset, destination, count, &pageId, &size);
  if (result != 0 || size == 0) return result;
  // The size comes from the store, so it is checked before the read that would otherwise run past
  // the work area.
  if (size > fWorkAreaSize) return kCompressionErrNoMemory;
  result = fStore->Read(pageId, 0, fWorkArea, size);
  if (result != 0) return result;
  unsigned long produced = 0;
  return fDecompressor->Decompress(&produced, destination, static_cast<unsigned long>(count), fWorkArea,
                                   static_cast<unsigned long>(size));
}

long TPagedCompander::WriteCodedPage(unsigned long pageId, char* source, long count) {
  if (fCompressor == nullptr) return kCompressionErrBadData;
  unsigned long size = 0;
  long result = fCompressor->Compress(&size, fWorkArea, static_cast<unsigned long>(fWorkAreaSize), source,
                                      static_cast<unsigned long>(count));
  // Coding is finished in the work area before the store is touched, so a failure here leaves the
  // old page object in place.
  if (result != kCompressionErrNone) return result;
  return fStore->ReplaceObject(pageId, fWorkArea, static_cast<long>(size));
}

long TPagedCompander::TakeLZObjects(bool shared, long ownWorkAreaSize, bool initOwn) {
  // Set before anything is taken, because ReleaseLZObjects chooses by it between deleting and
  // giving back, also on the failure paths below.
  fOwnsLZObjects = !shared;
  if (shared) {
    long result = GetSharedLZObjects(&fCompressor, &fDecompressor, &fWorkArea, &fWorkAreaSize);
    if (result != kCompressionErrNone) return result;
  } else {
    fCompressor = NewLZCompressor();
    fDecompressor = NewLZDecompressor();
    fWorkArea = NewPtr(static_cast<Size>(ownWorkAreaSize));
    fWorkAreaSize = ownWorkAreaSize;
    if (initOwn) {
      long result = kCompressionErrNone;
      if (fCompressor != nullptr) result = fCompressor->Init(nullptr);
      if (result == kCompressionErrNone && fDecompressor != nullptr) result = fDecompressor->Init(nullptr);
      if (result != kCompressionErrNone) {
        ReleaseLZObjects();
        return result;
      }
    }
  }
  // Covers both modes. A shared compander can get here with a compressor but no decompressor or
  // work area, and the release then gives back the reference just counted.
  if (fCompressor == nullptr || fDecompressor == nullptr || fWorkArea == nullptr) {
    ReleaseLZObjects();
    return kCompressionErrNoMemory;
  }
  return kCompressionErrNone;
}

void TPagedCompander::ReleaseLZObjects() {
  if (fOwnsLZObjects) {
    if (fDecompressor != nullptr) fDecompressor->Delete();
    if (fCompressor != nullptr) fCompressor->Delete();
    DisposPtr(fWorkArea);
  } else {
    ReleaseSharedLZObjects(fCompressor, fDecompressor, fWorkArea);
  }
  // With the pointers cleared, a second release in shared mode passes a null compressor and does
  // not lower the count twice.
  fCompressor = nullptr;
  fDecompressor = nullptr;
  fWorkArea = nullptr;
  fWorkAreaSize = 0;
}

// ---------------------------------------------------------------------------------------------------
// Pages kept as they are.

long TSimpleStoreCompander::Init(TStore* store, unsigned long rootId, unsigned long, unsigned char readOnly,
                                 unsigned char) {
  fStore = store;
  fRootId = rootId;
  fReadOnly = readOnly;
  return ReadRoot();
}

long TSimpleStoreCompander::Read(unsigned long offset, char* destination, long count, unsigned long) {
  unsigned long pageId = 0;
  long size = 0;
  long result = LocatePage(offset, destination, count, &pageId, &size);
  if (result != 0 || size == 0) return result;
  // The smaller of the two sizes keeps the read inside both the object and the destination: a
  // 600-byte page asked for 1024 bytes reads 600.
  return fStore->Read(pageId, 0, destination, std::min(size, count));
}

long TSimpleStoreCompander::Write(unsigned long offset, char* source, long count, unsigned long) {
  if (count < 0) return kCompressionErrBadData;
  unsigned long pageId = 0;
  long result = PageId(offset, &pageId);
  if (result != 0) return result;
  // The new content goes under the same page id, so the chunk array itself needs no write.
  return fStore->ReplaceObject(pageId, source, count);
}

// ---------------------------------------------------------------------------------------------------
// Pages kept as LZ chunks.

long TLZStoreCompander::Init(TStore* store, unsigned long rootId, unsigned long, unsigned char readOnly,
                             unsigned char sharedLZ) {
  fStore = store;
  fRootId = rootId;
  fReadOnly = readOnly;
  long result = TakeLZObjects(sharedLZ != 0, kSharedLZWorkAreaSize, false);
  if (result != kCompressionErrNone) return result;
  // If this read fails, the LZ objects are still held, and Delete is what releases them.
  return ReadRoot();
}

void TLZStoreCompander::Delete() {
  ReleaseLZObjects();
}

long TLZStoreCompander::Read(unsigned long offset, char* destination, long count, unsigned long) {
  // The decompressor is null after Delete or when Init could not get the LZ objects.
  if (fDecompressor == nullptr) return kCompressionErrNoMemory;
  return ReadCodedPage(offset, destination, count);
}

long TLZStoreCompander::Write(unsigned long offset, char* source, long count, unsigned long) {
  if (count < 0) return kCompressionErrBadData;
  unsigned long pageId = 0;
  long result = PageId(offset, &pageId);
  if (result != 0) return result;
  return WriteCodedPage(pageId, source, count);
}

// ---------------------------------------------------------------------------------------------------
// Pixel data.

long TPixelMapCompander::Init(TStore* store, unsigned long rootId, unsigned long parametersId,
                              unsigned char readOnly, unsigned char sharedLZ) {
  fStore = store;
  fRootId = rootId;
  fParametersId = parametersId;
  fReadOnly = readOnly;
  // Its own work area of 1032 bytes just fits the largest chunk of one page: 4 bytes of length, 4
  // of block header and 1024 stored bytes.
  long result = TakeLZObjects(sharedLZ != 0, kPixelMapWorkAreaSize, true);
  if (result != kCompressionErrNone) return result;
  long size = 0;
  if (parametersId != 0) {
    result = fStore->GetObjectSize(parametersId, &size);
    if (result != 0) return result;
  }
  // With no parameters, or an empty parameters object, fHeader stays null, which tells Write to
  // make the header and Read to skip the row transform.
  if (size > 0) {
    fHeader = reinterpret_cast<uint8_t*>(NewPtrClear(kPixelMapHeaderSize));
    if (fHeader == nullptr) return kCompressionErrNoMemory;
    // An object of another size still leaves a non-null, zeroed header. The row length is then 0,
    // so pages are coded without the transform and Write does not replace the header.
    fHeaderUsable = size == kPixelMapHeaderSize;
    if (fHeaderUsable) {
      result = fStore->Read(parametersId, 0, reinterpret_cast<char*>(fHeader), kPixelMapHeaderSize);
      if (result != 0) return result;
    }
    TakeRowLength();
  }
  fRememberedSize = -1;
  return ReadRoot();
}

void TPixelMapCompander::Delete() {
  ReleaseLZObjects();
  DisposPtr(reinterpret_cast<Ptr>(fHeader));
  fHeader = nullptr;
}

void TPixelMapCompander::TakeRowLength() {
  long rowWords = 0;
  // The 16-bit rowBytes is signed and divided down to words: 32 gives 8, while 3 and negative
  // values end up as 0, meaning no transform.
  if (fHeader != nullptr && fHeaderUsable) rowWords = static_cast<int16_t>(GetBigEndian16(fHeader + 8)) / 4;
  if (rowWords < 1) rowWords = 0;
  // WorkOutRows keeps results per count only, so a new row length must make it forget them.
  if (rowWords != fRowWords) fRememberedSize = -1;
  fRowWords = rowWords;
}

// Finds how many words have a row above them, counting whole rows only. With rowBytes 32 and count
// 1000, whole is 992, fTransformWords is 248 - 8 = 240 and 8 bytes are left over untransformed. A
// count shorter than one row gives a negative number, and the loops in Read and Write then do
// nothing.
void TPixelMapCompander::WorkOutRows(long count) {
  if (count == fRememberedSize) return;
  long rowBytes = fRowWords > 0 ? static_cast<int16_t>(GetBigEndian16(fHeader + 8)) : 0;
  long whole = rowBytes > 0 ? count / rowBytes * rowBytes : 0;
  fTransformWords = whole / 4 - fRowWords;
  fLeftoverBytes = count - whole;
  fRememberedSize = count;
}

// The header's record comes from the pixel map at the base address, else from the first page's own
// bytes, else it is zero.
long TPixelMapCompander::MakeHeader(unsigned long offset, const char* source, long count,
                                    unsigned long baseAddress) {
  fHeader = reinterpret_cast<uint8_t*>(NewPtrClear(kPixelMapHeaderSize));
  if (fHeader == nullptr) return kCompressionErrNoMemory;
  fHeaderUsable = true;
  PutBigEndian32(fHeader, kPixelMapHeaderSize);
  if (baseAddress != 0)
    std::memcpy(fHeader + 4, reinterpret_cast<const void*>(baseAddress), 28);
  else if (RomBugFixed() && offset == 0 && count >= 28)
    std::memcpy(fHeader + 4, source, 28);
  // Needs the record copied above, and must precede the next line, which stores fRowWords.
  TakeRowLength();
  // The record fills bytes 4 to 31 of the header, so this replaces its last word, before the
  // header is written to the store.
  if (fHeader[23] == 1) PutBigEndian32(fHeader + 28, static_cast<uint32_t>(fRowWords));
  // The object gets its exact 44 bytes first; that size is also how a later Init recognises a
  // usable header.
  long result = fStore->SetObjectSize(fParametersId, kPixelMapHeaderSize);
  if (result == 0)
    result = fStore->Write(fParametersId, 0, reinterpret_cast<char*>(fHeader), kPixelMapHeaderSize);
  return result;
}

long TPixelMapCompander::Write(unsigned long offset, char* source, long count, unsigned long baseAddress) {
  if (count < 0) return kCompressionErrBadData;
  unsigned long pageId = 0;
  long result = PageId(offset, &pageId);
  if (result != 0) return result;
  // Runs before the zero-page shortcut, so the header is stored even when the first page written
  // is all zeros.
  if (fHeader == nullptr) {
    result = MakeHeader(offset, source, count, baseAddress);
    if (result != 0) return result;
  }
  // An all-zero page is kept as an object of size 0, which LocatePage turns back into zeros. A
  // count of 0 also ends here.
  if (std::all_of(source, source + count, [](char byte) { return byte == 0; }))
    return fStore->SetObjectSize(pageId, 0);
  WorkOutRows(count);
  long stride = 4 * fRowWords;
  // Going from the last word backwards keeps the row above unchanged until it has been used. With
  // one-word rows a, b, c the result is a, b^a, c^b. This changes the caller's buffer, which is
  // not restored afterwards.
  for (long word = fTransformWords + fRowWords - 1; word >= fRowWords; word--)
    XorWord(source + 4 * word, LoadWord(source + 4 * word - stride));
  return WriteCodedPage(pageId, source, count);
}

long TPixelMapCompander::Read(unsigned long offset, char* destination, long count, unsigned long) {
  long result = ReadCodedPage(offset, destination, count);
  if (result != 0 || fHeader == nullptr) return result;
  TakeRowLength();
  WorkOutRows(count);
  long stride = 4 * fRowWords;
  // Forwards, because each row needs the one above already restored: from a, b^a, c^b the first
  // step gives b, and that b then gives c. An empty page passes through unchanged, as zeros XOR-ed
  // with zeros stay zeros.
  for (long word = fRowWords; word < fTransformWords + fRowWords; word++)
    XorWord(destination + 4 * word, LoadWord(destination + 4 * word - stride));
  return result;
}

// The default it calls answers 0 and ignores its arguments, so neither commit nor abort changes
// the store here, and pages already written stay written.
long TPixelMapCompander::DoTransactionAgainst(long kind, unsigned long argument) {
  return LODefaultDoTransaction(fStore, fRootId, argument, kind, 0);
}
