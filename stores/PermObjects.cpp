// Perm objects over the store object format, and the text of stored objects.
#include "stores/PermObjects.h"

#include <cstring>
#include <vector>

#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"
#include "stores/BigEndian.h"
#include "stores/LargeObjects.h"
#include "stores/StoreErrors.h"
#include "stores/StoreObjects.h"
#include "stores/StorePipes.h"

namespace {

// Moves objects between memory, their stored bytes and their text. Storing and loading go through
// the object writer and reader, while copying, deleting and reading text first fetch the stored
// header, whose flags and text id choose the path. One object may span several store objects (its
// own bytes, a text object and large binaries), so copying and deleting must deal with each. Text
// is unpacked in a cache that the caller keeps between calls, or through a pipe when it outgrows
// the cache's buffers.
constexpr long kSlowReadChunk = 4096;

StoreObjectHeader ReadHeader(TStoreWrapper* wrapper, unsigned long id) {
  char bytes[kStoreObjectHeaderSize];
  ThrowIfError(wrapper->Store()->Read(id, 0, bytes, kStoreObjectHeaderSize));
  StoreObjectHeader header;
  header.ReadFrom(bytes);
  return header;
}

std::vector<char> ReadWhole(TStore* store, unsigned long id) {
  long size = 0;
  ThrowIfError(store->GetObjectSize(id, &size));
  std::vector<char> bytes(static_cast<size_t>(size));
  // An empty object is not read: a package store, for one, refuses offset 0 when the size is 0.
  if (size > 0) ThrowIfError(store->Read(id, 0, bytes.data(), size));
  return bytes;
}

// Carries the caller's procedure and its data through the single void* that `EachLargeObjectDo`
// passes on to `CallLargeObjectTextProc`.
struct TextProcAndData {
  PermObjectTextProc proc;
  void* data;
};

}  // namespace

// The decompressor keeps this object's address as its callback context, so the object must stay
// where it was made; the header forbids copying it.
TObjTextDecompressor::TObjTextDecompressor()
    : fDecompressor(NewDecompressor(kUnicodeCompression, TextDecompCallback, this)) {}

TObjTextDecompressor::~TObjTextDecompressor() {
  if (fDecompressor != nullptr) fDecompressor->Delete();
}

long TextDecompCallback(void* context, void* buffer, long* length, unsigned char* atEnd) {
  return static_cast<TObjTextDecompressor*>(context)->Callback(buffer, length, atEnd);
}

// Feeds the decompressor from fInput. *length comes in as the room in buffer and goes out as the
// bytes given. With 700 bytes loaded, a request for 512 gets 512; the next one gets the last 188
// and sets *atEnd.
long TObjTextDecompressor::Callback(void* buffer, long* length, unsigned char* atEnd) {
  *atEnd = 0;
  if (*length >= fInputRemaining) {
    *length = fInputRemaining;
    *atEnd = 1;
  }
  if (*length > 0) std::memcpy(buffer, fInput + fInputOffset, static_cast<size_t>(*length));
  fInputOffset += *length;
  fInputRemaining -= *length;
  return 0;
}

char* SlowDecompress(TStoreWrapper* wrapper, unsigned long textId, long* length) {
  TStoreReadPipe pipe(wrapper, kUnicodeCompression);
  pipe.SetPSSID(textId);
  // The expected length is the recorded one, modulo 65,536: read on until the object is used up.
  std::vector<char> text(static_cast<size_t>(*length > 0 ? *length : 0));
  long count = 0;
  for (;;) {
    // Keeps at least 4096 bytes free before each read. An expected length of 3000 grows the buffer
    // to 7096 at once; one of 10,000 is first read without growing.
    if (static_cast<long>(text.size()) - count < kSlowReadChunk) text.resize(text.size() + kSlowReadChunk);
    long got = pipe.ReadFromStore(text.data() + count, static_cast<long>(text.size()) - count);
    if (got <= 0) break;
    count += got;
  }
  // The vector dies on return, so the text moves to a block that the caller must release with
  // delete[].
  auto* result = new char[static_cast<size_t>(count) + 1];
  if (count > 0) std::memcpy(result, text.data(), static_cast<size_t>(count));
  *length = count;
  return result;
}

// Text returned in fOutput lasts only until the next call, which overwrites it.
char* TObjTextDecompressor::Decompress(TStoreWrapper* wrapper, unsigned long textId, long* length) {
  long size = 0;
  ThrowIfError(wrapper->Store()->GetObjectSize(textId, &size));
  // The size test also protects fInput, which the read below fills. The length test alone proves
  // little, as the recorded length is modulo 65,536: a text of 66,000 bytes comes in as 464.
  if (*length > kTextCacheOutputSize || size > kTextCacheInputSize)
    return SlowDecompress(wrapper, textId, length);
  if (size > 0) ThrowIfError(wrapper->Store()->Read(textId, 0, fInput, size));
  // The input is rewound before the reset, so that the decompressor, reused from text to text,
  // draws only on the new bytes.
  fInputRemaining = size;
  fInputOffset = 0;
  ThrowIfError(fDecompressor->Reset());
  long count = 0;
  while (count < kTextCacheOutputSize) {
    long got = kTextCacheOutputSize - count;
    unsigned char done = 0;
    ThrowIfError(fDecompressor->ReadChunk(fOutput + count, &got, &done));
    if (got <= 0) break;
    count += got;
  }
  if (count == kTextCacheOutputSize) {
    // Full: there may be more than the cache holds.
    char probe = 0;
    long got = 1;
    unsigned char done = 0;
    // Asks for one byte more. A text of exactly 2000 bytes yields none and stays in the cache; a
    // longer one is read again from its start by `SlowDecompress`.
    ThrowIfError(fDecompressor->ReadChunk(&probe, &got, &done));
    if (got > 0) return SlowDecompress(wrapper, textId, length);
  }
  *length = count;
  return fOutput;
}

void ReleasePermObjectTextCache(void* cache) {
  delete static_cast<TObjTextDecompressor*>(cache);
}

void StorePermObject(const RefVar& object, TStoreWrapper* wrapper, unsigned long& id,
                     CDynamicArray* oldLargeObjects, unsigned char* copied) {
  if (wrapper == nullptr) ThrowOSErr(kStoreErrUnreadFaultBlock);
  // A read-only store is refused before the writer exists, so nothing has been written by then.
  unsigned char readOnly = 0;
  ThrowIfError(wrapper->Store()->IsReadOnly(&readOnly));
  if (readOnly) ThrowOSErr(kStoreErrReadOnly);
  TStoreObjectWriter writer(object, wrapper, id);
  id = writer.Write();
  if (copied != nullptr) *copied = writer.CopiedLargeBinary() ? 1 : 0;
  // Without a tracker oldLargeObjects is not used at all.
  if (wrapper->EphemeralTracker() != nullptr)
    RequireLargeObjects().FinalizeLargeObjectWrites(wrapper, oldLargeObjects, writer.LargeObjects());
}

Ref LoadPermObject(TStoreWrapper* wrapper, unsigned long id, CDynamicArray** largeObjects) {
  return TStoreObjectReader::ReadObject(wrapper, id, largeObjects);
}

unsigned char ZapLargeObject(TStoreWrapper* wrapper, unsigned long id, long, void*) {
  RequireLargeObjects().DeleteLargeBinary(wrapper, id);
  return 0;
}

void DeletePermObject(TStoreWrapper* wrapper, unsigned long id) {
  // The header is read first because its text id is still needed after the object is gone.
  StoreObjectHeader header = ReadHeader(wrapper, id);
  // The large binaries go while the object still exists, since the reader finds them through its
  // bytes.
  if (header.flags & kStoreFlagLargeBinaries) {
    TStoreObjectReader reader(wrapper, id, nullptr);
    reader.EachLargeObjectDo(ZapLargeObject, nullptr);
  }
  ThrowIfError(wrapper->Store()->DeleteObject(id));
  if (header.textId != 0) ThrowIfError(wrapper->Store()->DeleteObject(header.textId));
}

void CopyObjectReferences(char* bytes, long length, long start, TStoreWrapper* source,
                          TStoreWrapper* target) {
  struct Visitor : PStoreValueVisitor {
    char* bytes;
    TStoreWrapper* source;
    TStoreWrapper* target;
    // Copies the map to the target store, then overwrites the old reference at the same place, so
    // the stream keeps its length.
    long MapReference(long reference, long offset) override {
      long count = 0;
      long copy = target->CopyMap(reference, source, &count);
      WriteReference(bytes + offset, copy);
      return count;
    }
    void SymbolReference(long reference, long offset) override {
      WriteReference(bytes + offset, target->CopySymbol(reference, source));
    }
    // `CopyPermObject` sends objects flagged for large binaries another way, so one met here means
    // that flags and bytes disagree.
    bool LargeBinary(unsigned long, long) override { ThrowOSErr(kStoreErrDamaged); }
  } visitor;
  visitor.bytes = bytes;
  visitor.source = source;
  visitor.target = target;
  WalkStoreValue(bytes, length, start, visitor);
}

unsigned long CopyPermObject(unsigned long id, TStoreWrapper* source, TStoreWrapper* target) {
  StoreObjectHeader header = ReadHeader(source, id);
  // Large binaries cannot be copied as bytes, so the object is loaded and stored afresh; the id of
  // -1 asks for a new object.
  if (header.flags & kStoreFlagLargeBinaries) {
    RefVar object(LoadPermObject(source, id, nullptr));
    unsigned long copy = static_cast<unsigned long>(-1);
    StorePermObject(object, target, copy, nullptr, nullptr);
    return copy;
  }
  std::vector<char> bytes = ReadWhole(source->Store(), id);
  unsigned long textCopy = 0;
  if (header.textId != 0) {
    std::vector<char> text = ReadWhole(source->Store(), header.textId);
    ThrowIfError(target->Store()->NewObject(text.data(), static_cast<long>(text.size()), &textCopy));
    // The text has a new id on the target, so the text id at byte 8 of the copied header is
    // replaced.
    PutBigEndian32(bytes.data() + 8, static_cast<uint32_t>(textCopy));
  }
  // The value begins after the header and the hint chunks, which are copied unchanged.
  long start = kStoreObjectHeaderSize + kHintChunkSize * header.hintChunks;
  CopyObjectReferences(bytes.data(), static_cast<long>(bytes.size()), start, source, target);
  unsigned long copy = 0;
  ThrowIfError(target->Store()->NewObject(bytes.data(), static_cast<long>(bytes.size()), &copy));
  return copy;
}

unsigned char CallLargeObjectTextProc(TStoreWrapper* wrapper, unsigned long id, long classReference,
                                      void* procAndData) {
  RefVar cls(wrapper->ReferenceToSymbol(classReference));
  // A binary that is not a string is passed over; 0 lets the walk go on.
  if (!IsSubclassRef(cls, RSSYMstring)) return 0;
  RefVar binary(RequireLargeObjects().LoadLargeBinary(wrapper, id, classReference));
  auto* call = static_cast<TextProcAndData*>(procAndData);
  // The binary stays locked while proc works on the raw pointer and is unlocked only afterwards.
  auto* text = reinterpret_cast<UniChar*>(LockedBinaryPtr(binary));
  unsigned char result = call->proc(text, Length(binary) / static_cast<long>(sizeof(UniChar)), call->data);
  UnlockRef(binary.Get());
  return result;
}

long WithPermObjectTextDo(TStoreWrapper* wrapper, unsigned long id, PermObjectTextProc proc, void* data,
                          TObjTextDecompressor** cache) {
  StoreObjectHeader header = ReadHeader(wrapper, id);
  if (header.textId != 0) {
    // Made only when the first text turns up and left in *cache for later objects; the caller ends
    // it with `ReleasePermObjectTextCache`.
    if (*cache == nullptr) *cache = new TObjTextDecompressor;
    long length = header.textLength;
    char* text = (*cache)->Decompress(wrapper, header.textId, &length);
    bool own = (*cache)->IsOwnBuffer(text);
    // Swaps in place, which is harmless in the cache's buffer because the next text is unpacked
    // afresh.
    SwapHostOrder(kHostOrderText, text, length);
    unsigned char stopped =
        proc(reinterpret_cast<UniChar*>(text), length / static_cast<long>(sizeof(UniChar)), data);
    // Released before the test for stopping, so that both ways out free the block.
    if (!own) delete[] text;
    if (stopped) return 1;
  }
  // Not an alternative to the text object: an object may have both, and its large strings are
  // visited only if proc has not stopped yet.
  if (header.flags & kStoreFlagStringLargeBinary) {
    TextProcAndData call{proc, data};
    TStoreObjectReader reader(wrapper, id, nullptr);
    return reader.EachLargeObjectDo(CallLargeObjectTextProc, &call);
  }
  return 0;
}
