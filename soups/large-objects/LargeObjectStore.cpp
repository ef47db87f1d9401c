// Large objects on stores: creation, compander names and parameters, and sizes.
#include "soups/large-objects/LargeObjectStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/Exceptions.h"
#include "base/Pipe.h"
#include "kernel/AppWorld.h"
#include "soups/StoreFrames.h"
#include "soups/compression/StoreCompander.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectMapping.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/BigEndian.h"
#include "stores/CachedReadStore.h"
#include "stores/Store.h"

namespace {

// Five big-endian words of four bytes each: chunk array, compander name, parameters, flags and
// mark. The size word comes after them, so a record this short has no size.
constexpr long kRootShortSize = 20;
// The size word lies in bytes 20 to 23, so a record must reach this length to hold it.
constexpr long kRootSizeWordEnd = 24;

// Rounds up: size 0 gives 0 pages, one full page gives 1, and a single byte more gives 2.
long PageCount(unsigned long size) {
  return static_cast<long>((size + kLargeObjectPageSize - 1) / kLargeObjectPageSize);
}

// Only a null pointer selects the default; an empty string is passed on as it is.
const char* NameOrDefault(const char* name) {
  return name != nullptr ? name : kDefaultCompanderName;
}

// The allocator that lists the compander name among its capabilities, or null.
TLrgObjStore* AllocatorFor(const char* name) {
  // The caller owns the result: it calls `Init` before use and `Delete` afterwards, even when
  // `Init` fails. A null result sends callers to the `LODef...` functions, provided the name is a
  // registered compander.
  return ProtocolCast<TLrgObjStore>(NewByName("TLrgObjStore", nullptr, name));
}

// The objects a creation made, given up again when it fails.
struct SMadeObjects {
  TStore* store;
  // An id stays 0 until its object exists, so `GiveUp` can run after any failed step and skips
  // what was not made.
  unsigned long root = 0;
  unsigned long name = 0;
  unsigned long parameters = 0;
  unsigned long chunkArray = 0;

  // The chunk array goes first because the page ids are found only through it. A failed fill has
  // already given up the pages but left the array, so its entries may be walked a second time
  // here; the walk ends at the first abort that fails, and the array itself is then given up.
  void GiveUp() {
    if (chunkArray != 0) GiveUpPages(store, chunkArray, true);
    for (unsigned long id : {parameters, name, root})
      if (id != 0) store->SeparatelyAbort(id);
  }
  // Gives up the page objects listed in the chunk array, from the first, until one fails; then the
  // chunk array itself when asked.
  static void GiveUpPages(TStore* store, unsigned long chunkArray, bool andArray) {
    long size = 0;
    // If the size cannot be read, no page is given up, but the array still is when asked.
    if (store->GetObjectSize(chunkArray, &size) == kLOErrNone) {
      for (long entry = 0; entry < size / 4; ++entry) {
        uint8_t word[4];
        if (store->Read(chunkArray, entry * 4, reinterpret_cast<char*>(word), 4) != kLOErrNone) break;
        uint32_t page = GetBigEndian32(word);
        // Zero is not an object id, so it ends the walk just as a failed abort does.
        if (page == 0 || store->SeparatelyAbort(page) != kLOErrNone) break;
      }
    }
    // Must come after the loop, which still reads the page ids out of this object.
    if (andArray) store->SeparatelyAbort(chunkArray);
  }
};

// The root, name and parameters objects of a new large object, made within the transaction.
long MakeFirstObjects(SMadeObjects* made, unsigned long* rootId, const char* companderName,
                      const void* parameters, long parameterSize) {
  // Each new id goes straight into `made`, so after an error at any step the caller can undo the
  // earlier ones with `GiveUp`. Nothing is undone here.
  TStore* store = made->store;
  long result = store->NewWithinTransaction(kLargeObjectRecordSize, &made->root);
  // A failure here leaves `*rootId` untouched. Past this point it is set even if a later step
  // fails and the root is given up, so callers may use it only when the creation returns
  // `kLOErrNone`.
  if (result != kLOErrNone) return result;
  *rootId = made->root;
  const char* name = NameOrDefault(companderName);
  long nameLength = static_cast<long>(std::strlen(name));
  // The name is stored without its terminating zero: "abc" makes an object of 3 bytes. The
  // object's size is the only record of the length, and readers add the zero themselves.
  result = store->NewWithinTransaction(nameLength, &made->name);
  if (result == kLOErrNone) result = store->Write(made->name, 0, const_cast<char*>(name), nameLength);
  if (result != kLOErrNone) return result;
  // Made even for a parameter size of 0; only the write is skipped then, so `parameters` may be
  // null in that case.
  result = store->NewWithinTransaction(parameterSize, &made->parameters);
  if (result == kLOErrNone && parameterSize != 0)
    result =
        store->Write(made->parameters, 0, static_cast<char*>(const_cast<void*>(parameters)), parameterSize);
  return result;
}

bool PipeException(const Exception* e) {
  return Subexception(e->name, exPipeException);
}

// The exception's data pointer is itself the error number, not the address of one. That holds for
// pipe exceptions, so `ReadBlock` tests the kind first.
long PipeErrorOf(const Exception* e) {
  return static_cast<long>(reinterpret_cast<intptr_t>(e->data));
}

}  // namespace

// Decodes the record word by word, so the result does not depend on the host's byte order. With
// `whole` false only the first 20 bytes are read and `size` comes out as 0.
long ReadLargeObjectRoot(TStore* store, unsigned long rootId, LargeObjectRoot* root, bool whole) {
  long size = 0;
  long result = store->GetObjectSize(rootId, &size);
  if (result != kLOErrNone) return result;
  if (size < kRootShortSize) return kLOErrIncomplete;
  // Zero-filled so that words beyond the bytes actually read decode as 0 instead of stack garbage.
  uint8_t bytes[kLargeObjectRecordSize] = {};
  // A whole read takes what the object has, up to the buffer: a 20-byte record gives 20 bytes, and
  // a longer object than the full record is cut to the record size.
  long count = whole ? std::min(size, kLargeObjectRecordSize) : kRootShortSize;
  result = store->Read(rootId, 0, reinterpret_cast<char*>(bytes), count);
  if (result != kLOErrNone) return result;
  root->chunkArray = GetBigEndian32(bytes);
  root->companderName = GetBigEndian32(bytes + 4);
  root->companderParameters = GetBigEndian32(bytes + 8);
  root->flagsWord = GetBigEndian32(bytes + 12);
  root->mark = GetBigEndian32(bytes + 16);
  root->size = GetBigEndian32(bytes + 20);
  // A kind-2 record read whole must hold its size word.
  if (whole && root->Kind() == kRootKindLargeObject && count < kRootSizeWordEnd) return kLOErrIncomplete;
  return kLOErrNone;
}

// The root itself decides how many bytes are written. `LODefCreateFromComp` calls the overload
// with a length instead, to write the full record for either kind.
long WriteLargeObjectRoot(TStore* store, unsigned long rootId, const LargeObjectRoot& root) {
  return WriteLargeObjectRoot(store, rootId, root, root.RecordSize());
}

// Bytes after the size word go out as zeros. The length is capped at the buffer, so a larger value
// cannot read past it.
long WriteLargeObjectRoot(TStore* store, unsigned long rootId, const LargeObjectRoot& root, long length) {
  uint8_t bytes[kLargeObjectRecordSize] = {};
  PutBigEndian32(bytes, root.chunkArray);
  PutBigEndian32(bytes + 4, root.companderName);
  PutBigEndian32(bytes + 8, root.companderParameters);
  PutBigEndian32(bytes + 12, root.flagsWord);
  PutBigEndian32(bytes + 16, root.mark);
  PutBigEndian32(bytes + 20, root.size);
  return store->Write(rootId, 0, reinterpret_cast<char*>(bytes), std::min(length, kLargeObjectRecordSize));
}

// `fDone` counts all bytes added, while `fRunning` counts those since the last report and moves
// only when there is a procedure to call.
void TLOProgress::Add(long bytes) {
  fDone += bytes;
  if (fCallback == nullptr || fCallback->proc == nullptr) return;
  fRunning += bytes;
  // With an interval of 1000 and three blocks of 400, the running count goes 400, 800, 1200: one
  // report, with 1200 added to the amount done. The count then restarts at 0, so the extra 200 is
  // not carried over, and a tail shorter than the interval is not reported.
  if (fRunning < fCallback->interval) return;
  TLOCallbackInfo info;
  info.totalSize = fTotal;
  info.amountDone = fDone;
  // When the procedure is `TLOCallback::Callback`, its first call only builds the progress frame;
  // the script function is called from the second report on.
  fCallback->proc(fCallback, &info);
  fRunning = 0;
}

TLrgObjStore* TLrgObjStore::New(const char* implementationName) {
  return NewProtocolByName<TLrgObjStore>("TLrgObjStore", implementationName);
}

bool IsRegisteredCompander(const char* name) {
  return ClassInfoByName("TStoreCompander", name, 0) != nullptr;
}

// Creation without data. In `LODefaultCreate` the null pipe means that the page objects are made
// but stay empty, while the root records the full size.
long CreateLargeObject(unsigned long* rootId, TStore* store, long size, const char* companderName,
                       const void* parameters, long parameterSize) {
  return CreateLargeObject(rootId, store, nullptr, size, 0, companderName, parameters, parameterSize, nullptr,
                           0);
}

// Three outcomes are tried in order: an allocator that lists the compander name does the whole
// work; otherwise the default functions do it if the name is a registered compander; otherwise the
// call fails with `kLOErrBadArgument`.
long CreateLargeObject(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                       const char* companderName, const void* parameters, long parameterSize,
                       TLOCallback* callback, unsigned char compressed) {
  if (size < 0 || parameterSize < 0) return kLOErrBadArgument;
  if (pipe != nullptr) {
    // Only a creation that reads a pipe forks, and only if there is a fork world. A failed fork
    // returns before anything is made on the store.
    if (TForkWorld* world = GetForkWorld()) {
      long result = world->Fork();
      if (result != kLOErrNone) return result;
    }
  }
  const char* name = NameOrDefault(companderName);
  if (TLrgObjStore* allocator = AllocatorFor(name)) {
    long result = allocator->Init();
    if (result == kLOErrNone) {
      char* nameArgument = const_cast<char*>(name);
      void* parametersArgument = const_cast<void*>(parameters);
      result = compressed != 0
                   ? allocator->CreateFromCompressed(rootId, store, pipe, size, flag, nameArgument,
                                                     parametersArgument, parameterSize, callback)
                   : allocator->Create(rootId, store, pipe, size, flag, nameArgument, parametersArgument,
                                       parameterSize, callback);
    }
    // Reached after a failed `Init` too, so the allocator is released on both paths.
    allocator->Delete();
    return result;
  }
  if (!IsRegisteredCompander(name)) return kLOErrBadArgument;
  // The compressed path reads a header from the pipe at once, so it needs a pipe; the plain path
  // accepts null.
  return compressed != 0
             ? LODefCreateFromComp(rootId, store, pipe, size, flag, name, parameters, parameterSize, callback)
             : LODefaultCreate(rootId, store, pipe, size, flag, name, parameters, parameterSize, callback);
}

// The root is written twice: first without the completion mark, then with it once the pages are
// filled. An object whose creation stopped in between can therefore be told from a finished one.
long LODefaultCreate(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                     const char* companderName, const void* parameters, long parameterSize,
                     TLOCallback* callback) {
  if (size < 0 || parameterSize < 0) return kLOErrBadArgument;
  SMadeObjects made{store};
  long result = MakeFirstObjects(&made, rootId, companderName, parameters, parameterSize);
  // On failure this leaves `made.chunkArray` at 0, having given up its own objects, so `GiveUp`
  // below handles only the first three.
  if (result == kLOErrNone)
    result = InitializeChunkArray(store, &made.chunkArray, static_cast<unsigned long>(size));
  LargeObjectRoot root;
  root.chunkArray = static_cast<uint32_t>(made.chunkArray);
  root.companderName = static_cast<uint32_t>(made.name);
  root.companderParameters = static_cast<uint32_t>(made.parameters);
  // The low 16 bits hold the kind and the high 16 bits the flags. The flag bit is set when the
  // argument is zero, not when it is nonzero.
  root.flagsWord = (flag == 0 ? uint32_t{kRootFlagZeroArgument} << 16 : 0) | kRootKindLargeObject;
  root.size = static_cast<uint32_t>(size);
  // The fill passes the root's id to the compander, so the record is in place before that starts.
  if (result == kLOErrNone) result = WriteLargeObjectRoot(store, made.root, root);
  if (result == kLOErrNone && pipe != nullptr)
    result = FillChunkArray(store, made.root, made.chunkArray, pipe, static_cast<unsigned long>(size),
                            NameOrDefault(companderName), made.parameters, callback);
  if (result == kLOErrNone) {
    // Must be the last write: `PackageAllocationOk` and `MapLargeObject` take the mark as proof
    // that the contents are complete.
    root.mark = kLargeObjectDoneMark;
    result = WriteLargeObjectRoot(store, made.root, root);
  }
  if (result != kLOErrNone) made.GiveUp();
  return result;
}

// Makes an array of four bytes per page and one empty object for each page, whose id goes into the
// array big-endian. Three pages give a 12-byte array and three objects of size 0. It either
// completes or gives up what it made and leaves the id at 0.
long InitializeChunkArray(TStore* store, unsigned long* chunkArrayId, unsigned long size) {
  long pages = PageCount(size);
  *chunkArrayId = 0;
  unsigned long arrayId = 0;
  long result = store->NewWithinTransaction(pages * 4, &arrayId);
  if (result != kLOErrNone) return result;
  std::vector<unsigned long> made;
  for (long entry = 0; entry < pages && result == kLOErrNone; ++entry) {
    unsigned long pageId = 0;
    result = store->NewWithinTransaction(0, &pageId);
    if (result != kLOErrNone) break;
    // Noted before the id is written to the array, so a page whose write fails is still given up
    // below.
    made.push_back(pageId);
    uint8_t word[4];
    PutBigEndian32(word, static_cast<uint32_t>(pageId));
    result = store->Write(arrayId, entry * 4, reinterpret_cast<char*>(word), 4);
  }
  if (result != kLOErrNone) {
    for (unsigned long pageId : made)
      store->SeparatelyAbort(pageId);
    store->SeparatelyAbort(arrayId);
    return result;
  }
  *chunkArrayId = arrayId;
  return kLOErrNone;
}

// Reads the pipe a page at a time and lets the compander store each page by its logical offset. On
// failure the pages are given up but not the array, which belongs to the caller. The two early
// returns for lack of memory leave the pages to the caller as well.
long FillChunkArray(TStore* store, unsigned long rootId, unsigned long chunkArrayId, CPipe* pipe,
                    unsigned long size, const char* companderName, unsigned long parametersId,
                    TLOCallback* callback) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kLargeObjectPageSize]);
  if (!buffer) return kLOErrNoMemory;
  TStoreCompander* compander = TStoreCompander::New(NameOrDefault(companderName));
  if (compander == nullptr) return kLOErrNoMemory;
  // A failed `Init` skips the loop but still passes through the cleanup below.
  long result = compander->Init(store, rootId, parametersId, 0, 0);
  TLOProgress progress(callback, static_cast<long>(size));
  long pages = PageCount(size);
  for (long entry = 0; entry < pages && result == kLOErrNone; ++entry) {
    long offset = entry * kLargeObjectPageSize;
    // The last page takes only what is left: two full pages and 100 bytes are read as page, page,
    // 100.
    long count = std::min(kLargeObjectPageSize, static_cast<long>(size) - offset);
    result = ReadBlock(pipe, buffer.get(), count);
    if (result != kLOErrNone) break;
    uint8_t word[4];
    result = store->Read(chunkArrayId, entry * 4, reinterpret_cast<char*>(word), 4);
    if (result != kLOErrNone) break;
    result = compander->Write(static_cast<unsigned long>(offset), buffer.get(), count, 0);
    if (result == kLOErrNone) progress.Add(count);
  }
  if (result != kLOErrNone) SMadeObjects::GiveUpPages(store, chunkArrayId, false);
  compander->Delete();
  return result;
}

// Turns pipe exceptions into error numbers so that callers can clean up by testing a result. Any
// other exception is passed on to the next handler.
long ReadBlock(CPipe* pipe, char* buffer, long count) {
  long result = kLOErrNone;
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] {
        long read = count;
        unsigned char eof = 0;
        // `read` goes in as the number of bytes wanted and comes back as the number delivered.
        // Anything but the full count is an error, whether or not the pipe reports its end.
        pipe->ReadChunk(buffer, read, eof);
        if (read != count) result = kLOErrIncomplete;
      })) {
    if (!PipeException(e)) handler.PassOn();
    result = PipeErrorOf(e);
  }
  return result;
}

// The stream is a flags word and the logical size, then for each page a length word and that many
// compressed bytes. `size` is the length of this stream and serves only the progress reports; the
// number of pages follows from the logical size in the header.
long LODefCreateFromComp(unsigned long* rootId, TStore* store, CPipe* pipe, long size, unsigned char flag,
                         const char* companderName, const void* parameters, long parameterSize,
                         TLOCallback* callback) {
  if (size < 0 || parameterSize < 0) return kLOErrBadArgument;
  uint8_t header[8];
  long result = ReadBlock(pipe, reinterpret_cast<char*>(header), 8);
  // Nothing has been made on the store yet, so there is nothing to give up.
  if (result != kLOErrNone) return result;
  uint32_t flagsWord = GetBigEndian32(header);
  uint32_t logicalSize = GetBigEndian32(header + 4);
  // A record of a kind above 2 could be neither mapped nor deleted: such a stream makes nothing.
  if (static_cast<uint16_t>(flagsWord) > kRootKindLargeObject) return kLOErrUnknownKind;
  SMadeObjects made{store};
  result = MakeFirstObjects(&made, rootId, companderName, parameters, parameterSize);
  if (result == kLOErrNone) result = InitializeChunkArray(store, &made.chunkArray, logicalSize);
  if (result == kLOErrNone) result = FillChunkArrayCompressed(store, made.chunkArray, pipe, size, callback);
  if (result == kLOErrNone) {
    LargeObjectRoot root;
    root.chunkArray = static_cast<uint32_t>(made.chunkArray);
    root.companderName = static_cast<uint32_t>(made.name);
    root.companderParameters = static_cast<uint32_t>(made.parameters);
    // A nonzero argument clears the flag bit; a zero argument keeps the stream's word unchanged
    // and does not set the bit. `LODefaultCreate`, by contrast, sets it for zero.
    root.flagsWord = flag != 0 ? flagsWord & ~(uint32_t{kRootFlagZeroArgument} << 16) : flagsWord;
    // No compander needs the root during this fill, so the record is written only once, already
    // marked as complete.
    root.mark = kLargeObjectDoneMark;
    root.size = logicalSize;
    // Whichever kind the stream gives, the record takes the 32 bytes made for it.
    result = WriteLargeObjectRoot(store, made.root, root, kLargeObjectRecordSize);
  }
  if (result != kLOErrNone) made.GiveUp();
  return result;
}

// Stores the pages exactly as they arrive, still compressed, without a compander. The array's
// length decides how many are read, so the stream must supply one block for each entry.
long FillChunkArrayCompressed(TStore* store, unsigned long chunkArrayId, CPipe* pipe, long total,
                              TLOCallback* callback) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCompressedPageLimit]);
  if (!buffer) return kLOErrNoMemory;
  long chunkSize = 0;
  long result = store->GetObjectSize(chunkArrayId, &chunkSize);
  // The 8 matches the header bytes that `LODefCreateFromComp` has already taken from the pipe.
  TLOProgress progress(callback, total, 8);
  for (long entry = 0; entry < chunkSize / 4 && result == kLOErrNone; ++entry) {
    uint8_t word[4];
    result = ReadBlock(pipe, reinterpret_cast<char*>(word), 4);
    if (result != kLOErrNone) break;
    uint32_t length = GetBigEndian32(word);
    // Checked before the read because the buffer holds no more than this limit. The comparison is
    // unsigned, so a length with its top bit set is rejected instead of turning negative.
    if (length > static_cast<uint32_t>(kCompressedPageLimit)) {
      result = kLOErrIncomplete;
      break;
    }
    result = ReadBlock(pipe, buffer.get(), static_cast<long>(length));
    if (result != kLOErrNone) break;
    // The same four bytes now receive the page's id; the length was copied out of them above.
    result = store->Read(chunkArrayId, entry * 4, reinterpret_cast<char*>(word), 4);
    if (result == kLOErrNone)
      result = store->ReplaceObject(GetBigEndian32(word), buffer.get(), static_cast<long>(length));
    // The length word counts too. Pages of 300 and 120 bytes make a stream of 8 + 304 + 124 = 436
    // bytes, and without the added 4 the sum would fall short of it.
    if (result == kLOErrNone) progress.Add(static_cast<long>(length) + 4);
  }
  if (result != kLOErrNone) SMadeObjects::GiveUpPages(store, chunkArrayId, false);
  return result;
}

// `kLOErrNone` with a null allocator is a valid answer: the compander is registered but has no
// allocator of its own, and the caller must use the default functions. A non-null allocator is
// initialized and must be deleted by the caller.
long GetLOAllocator(TStore* store, unsigned long rootId, TLrgObjStore** allocator) {
  *allocator = nullptr;
  char* name = nullptr;
  long result = LOCompanderName(&name, store, rootId);
  if (result != kLOErrNone) return result;
  TLrgObjStore* made = AllocatorFor(name);
  if (made != nullptr) {
    result = made->Init();
    if (result != kLOErrNone) {
      made->Delete();
    } else {
      *allocator = made;
    }
  } else if (!IsRegisteredCompander(name)) {
    // The stored name matches neither an allocator nor a compander, so nothing here can handle the
    // object.
    result = kLOErrBadArgument;
  }
  std::free(name);
  return result;
}

// The caller releases the name with `std::free`. On failure `*name` is null and nothing is left to
// release.
long LOCompanderName(char** name, TStore* store, unsigned long rootId) {
  *name = nullptr;
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  long length = 0;
  if (result == kLOErrNone) result = store->GetObjectSize(root.companderName, &length);
  if (result != kLOErrNone) return result;
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (text == nullptr) return kLOErrNoMemory;
  result = store->Read(root.companderName, 0, text, length);
  if (result != kLOErrNone) {
    std::free(text);
    return result;
  }
  text[length] = 0;
  *name = text;
  return kLOErrNone;
}

// The buffer must hold the length from `LOCompanderNameStrLen` plus one byte: the stored name
// "abc" reports 3 and needs 4.
long LOCompanderName(TStore* store, unsigned long rootId, char* name) {
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  long length = 0;
  if (result == kLOErrNone) result = store->GetObjectSize(root.companderName, &length);
  if (result == kLOErrNone) result = store->Read(root.companderName, 0, name, length);
  if (result == kLOErrNone) name[length] = 0;
  return result;
}

// This is the stored object's size, so it leaves out the terminating zero. `*length` is not
// touched when the root cannot be read.
long LOCompanderNameStrLen(TStore* store, unsigned long rootId, long* length) {
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  if (result == kLOErrNone) result = store->GetObjectSize(root.companderName, length);
  return result;
}

// A root without a parameters object succeeds with size 0.
long LOCompanderParameterSize(TStore* store, unsigned long rootId, long* size) {
  *size = 0;
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  if (result == kLOErrNone && root.companderParameters != 0)
    result = store->GetObjectSize(root.companderParameters, size);
  return result;
}

// The buffer must have room for the size given by `LOCompanderParameterSize`. With no parameters,
// or empty ones, the call can succeed without writing to it.
long LOCompanderParameters(TStore* store, unsigned long rootId, void* parameters) {
  LargeObjectRoot root;
  long result = ReadLargeObjectRoot(store, rootId, &root);
  if (result != kLOErrNone || root.companderParameters == 0) return result;
  long size = 0;
  result = store->GetObjectSize(root.companderParameters, &size);
  if (result == kLOErrNone && size > 0)
    result = store->Read(root.companderParameters, 0, static_cast<char*>(parameters), size);
  return result;
}

// An unreadable or too short root gives false, just like a missing mark.
bool PackageAllocationOk(TStore* store, unsigned long rootId) {
  LargeObjectRoot root;
  return ReadLargeObjectRoot(store, rootId, &root) == kLOErrNone && root.mark == kLargeObjectDoneMark;
}

bool IsOnStoreAsPackage(TStore* store, unsigned long rootId) {
  LargeObjectRoot root;
  if (ReadLargeObjectRoot(store, rootId, &root) != kLOErrNone) return false;
  // The package kind is enough by itself, while the large-object kind also needs the package flag.
  // Kinds above that are refused whatever their flags say.
  return root.Kind() <= kRootKindLargeObject &&
         (root.Kind() == kRootKindPackage || (root.Flags() & kRootFlagPackage) != 0);
}

bool IsOnStoreAsPackage(unsigned long address) {
  RDMParams params;
  params.address = address;
  if (ROMDomainUserRequest(kRDMInformation, &params) != kLOErrNone) return false;
  return IsOnStoreAsPackage(params.store, params.objectId);
}

// Gives 0 for an address that is not in a mapping. For a package it prefers the size worked out
// from the contents over the mapping's own.
long ObjectSize(unsigned long address) {
  RDMParams params;
  params.address = address;
  // The address may lie inside the mapping, but the header can only be recognized at its start, so
  // the base is fetched first, along with the size.
  if (ROMDomainUserRequest(kRDMBase, &params) != kLOErrNone) return 0;
  const void* bytes = reinterpret_cast<const void*>(static_cast<uintptr_t>(params.address));
  if (gPackageSizeProc != nullptr && IsPackageHeader(bytes, params.size)) {
    long packageSize = gPackageSizeProc(bytes, params.size);
    // A negative answer means no usable package size, and the mapping's size is returned instead.
    if (packageSize >= 0) return packageSize;
  }
  return params.size;
}

// A mapping alone is not enough; the store it came from must still be valid too.
bool LargeObjectAddressIsValid(unsigned long address) {
  RDMParams params;
  params.address = address;
  return ROMDomainUserRequest(kRDMInformation, &params) == kLOErrNone && IsValidStore(params.store);
}

bool LargeObjectIsDirty(unsigned long address) {
  RDMParams params;
  params.address = address;
  // The mapping's `writable` field serves as the sign of changes. An address that is not mapped
  // counts as not dirty.
  return ROMDomainUserRequest(kRDMInformation, &params) == kLOErrNone && params.writable != 0;
}

bool LargeObjectIsReadOnly(unsigned long address) {
  RDMParams params;
  params.address = address;
  // An address that is not mapped counts as read-only, so false is returned only for a mapping
  // known to be open for writing.
  return ROMDomainUserRequest(kRDMInformation, &params) != kLOErrNone || params.readOnly != 0;
}

long GetLargeObjectInfo(RDMParams* params, unsigned long address) {
  params->address = address;
  return ROMDomainUserRequest(kRDMInformation, params);
}

// An unmapped address gives 0, but once the mapping is found the overload below may throw.
long StorageSizeOfLargeObject(unsigned long address) {
  RDMParams params;
  params.address = address;
  if (ROMDomainUserRequest(kRDMInformation, &params) != kLOErrNone) return 0;
  return StorageSizeOfLargeObject(params.store, params.objectId);
}

long StorageSizeOfLargeObject(TStore* store, unsigned long rootId) {
  // Changes made in mapped memory must reach the store before the stored sizes are measured. An
  // object that is not mapped passes this step.
  long result = FlushLargeObject(store, rootId);
  TLrgObjStore* allocator = nullptr;
  if (result == kLOErrNone) result = GetLOAllocator(store, rootId, &allocator);
  // The return value is a size and has no room for an error, so the error number travels as the
  // exception's data.
  if (result != kLOErrNone) Throw(exAbort, reinterpret_cast<void*>(static_cast<intptr_t>(result)), nullptr);
  if (allocator == nullptr) return LODefaultStorageSize(store, rootId);
  long size = allocator->StorageSize(store, rootId);
  allocator->Delete();
  return size;
}

// Adds the stored sizes of root, parameters, chunk array and pages, not the logical size. A root
// of 32 bytes, 10 of parameters, an array of 12 and pages of 500, 400 and 100 give 1054. An
// unreadable root gives 0, and a later failure returns the sum so far.
long LODefaultStorageSize(TStore* store, unsigned long rootId) {
  LargeObjectRoot root;
  long total = 0;
  if (ReadLargeObjectRoot(store, rootId, &root) != kLOErrNone) return 0;
  long size = 0;
  if (store->GetObjectSize(rootId, &size) != kLOErrNone) return total;
  total += size;
  if (root.companderParameters != 0) {
    if (store->GetObjectSize(root.companderParameters, &size) != kLOErrNone) return total;
    total += size;
  }
  if (store->GetObjectSize(root.chunkArray, &size) != kLOErrNone) return total;
  total += size;
  return total + GetPagesSize(store, root.chunkArray);
}

// Sums the page objects as they are stored, so compressed pages count with their compressed size
// and pages never filled count as 0.
long GetPagesSize(TStore* store, unsigned long chunkArrayId) {
  TCachedReadStore cache(store, chunkArrayId, -1);
  long chunkSize = 0;
  if (store->GetObjectSize(chunkArrayId, &chunkSize) != kLOErrNone) return 0;
  long total = 0;
  for (long entry = 0; entry < chunkSize / 4; ++entry) {
    void* word = nullptr;
    // An unreadable entry is left out and the count goes on, unlike `GiveUpPages`, which stops at
    // the first failure.
    if (cache.GetDataPtr(entry * 4, 4, &word) != kLOErrNone) continue;
    long size = 0;
    if (store->GetObjectSize(GetBigEndian32(word), &size) == kLOErrNone) total += size;
  }
  return total;
}
