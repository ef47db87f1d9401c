// Perm objects: the soup layer's entry points to the store object format. Entries, soup definitions
// and store root frames are stored, loaded, copied and deleted here, and the text of a stored object
// (all its strings) is handed to a procedure without building the object, for queries on words and
// text. Copying between stores works on the bytes when no large binary is involved, rewriting only
// the map and symbol references.
#pragma once

#include <cstdint>

#include "base/DynamicArray.h"
#include "base/UnicodeText.h"
#include "objects/RefHandles.h"
#include "soups/compression/CallbackCompressor.h"
#include "stores/StoreWrapper.h"

// Returns non-zero to stop (found).
using PermObjectTextProc = unsigned char (*)(UniChar* characters, long count, void* data);

constexpr long kTextCacheInputSize = 1000;
constexpr long kTextCacheOutputSize = 2000;

// The reusable text cache of one query: small texts are decompressed in its buffers.
class TObjTextDecompressor {
 public:
  TObjTextDecompressor();
  ~TObjTextDecompressor();
  TObjTextDecompressor(const TObjTextDecompressor&) = delete;
  TObjTextDecompressor& operator=(const TObjTextDecompressor&) = delete;

  // The whole decompressed text of the object; *length comes in as the expected byte length and goes
  // out as the bytes delivered. Answers the cache's own buffer or a new block (release with delete[]).
  char* Decompress(TStoreWrapper* wrapper, unsigned long textId, long* length);
  bool IsOwnBuffer(const char* text) const { return text == fOutput; }
  long Callback(void* buffer, long* length, unsigned char* atEnd);

 private:
  char fInput[kTextCacheInputSize];
  char fOutput[kTextCacheOutputSize];
  TCallbackDecompressor* fDecompressor;
  long fInputRemaining = 0;
  long fInputOffset = 0;
};

long TextDecompCallback(void* context, void* buffer, long* length, unsigned char* atEnd);
// Reads the text object through a decompressing pipe until its bytes are used up.
char* SlowDecompress(TStoreWrapper* wrapper, unsigned long textId, long* length);

// id is -1 for a new object (and receives its id) or the object to replace; oldLargeObjects the large
// object ids the replaced version referred to, or null; copied (when given) whether a large binary
// had to be copied onto this store.
void StorePermObject(const RefVar& object, TStoreWrapper* wrapper, unsigned long& id,
                     CDynamicArray* oldLargeObjects, unsigned char* copied);
Ref LoadPermObject(TStoreWrapper* wrapper, unsigned long id, CDynamicArray** largeObjects);
// Deletes the object, its text object and the large binaries it refers to.
void DeletePermObject(TStoreWrapper* wrapper, unsigned long id);
// A new object on the target equal to the source's object. Callers bracket a series of copies with
// the target's `StartCopyMaps_Symbols` and `EndCopyMaps_Symbols`.
unsigned long CopyPermObject(unsigned long id, TStoreWrapper* source, TStoreWrapper* target);
// Rewrites, in place, the map and symbol references of the value at start of a stream in memory for
// the target store. A large binary there is damage (-48005): such objects are copied as graphs.
void CopyObjectReferences(char* bytes, long length, long start, TStoreWrapper* source, TStoreWrapper* target);
// Calls proc on the object's text, and on the strings it keeps in large binaries; 1 when proc stopped.
long WithPermObjectTextDo(TStoreWrapper* wrapper, unsigned long id, PermObjectTextProc proc, void* data,
                          TObjTextDecompressor** cache);
void ReleasePermObjectTextCache(void* cache);

unsigned char CallLargeObjectTextProc(TStoreWrapper* wrapper, unsigned long id, long classReference,
                                      void* procAndData);
unsigned char ZapLargeObject(TStoreWrapper* wrapper, unsigned long id, long classReference, void* data);
