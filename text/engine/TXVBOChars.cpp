// Chunks of characters kept in a compressed large binary on a store: chunk i occupies bytes
// [1024·i, 1024·(i+1)) whatever its length, and the units beyond its length are zero. The binary is made
// when chunks are first needed, so an empty text takes no store space. The store layer throws; its
// failures come back as codes.
#include <cstring>

#include "base/Exceptions.h"
#include "objects/Objects.h"
#include "soups/large-objects/LargeBinaries.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "views/core/PenInput.h"

TXVBOChars::TXVBOChars(const RefVar& store) : TXChunkedChars(kVBOChunkSize), fStore(store) {}

Ref TXVBOChars::GetCharsVBO() {
  if (fText.Get() == NILREF) {
    RefVar textClass(Intern("text"));
    RefVar size(MAKEINT(0));
    RefVar compander(MakeString("TLZStoreCompander"));
    fText = FLBAllocCompressed(fStore, textClass, size, compander, RefVar(NILREF));
  }
  return fText.Get();
}

void TXVBOChars::SetCharsVBO(const RefVar& text) {
  fText = text;
  RefVar none;
  fStore = FGetBinaryStore(none, text);
}

unsigned short* TXVBOChars::GetChunkPtr(long index, unsigned char, unsigned char) {
  return reinterpret_cast<unsigned short*>(BinaryData(fText.Get()) + kVBOChunkBytes * index);
}

// n chunks of storage inserted (n > 0) or deleted (n < 0) at chunk first.
long TXVBOChars::ResizeText(long first, long n) {
  if (n >= 2 || n <= -2) BusyBoxSend(kTXBusyBoxWorking);
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    RefVar text(GetCharsVBO());
    MungeLargeBinary(text, kVBOChunkBytes * first, kVBOChunkBytes * n);
  });
  return e != nullptr ? GetExceptionErr(e) : 0;
}

long TXVBOChars::AllocateChunks(long first, long n) {
  return ResizeText(first, n);
}

// The deletion's failure is returned, not swallowed: the chunk list drops the chunks' entries only once
// their bytes went, so no later chunk is read from the wrong place.
long TXVBOChars::RemoveChunks(long first, long n) {
  return ResizeText(first, -n);
}

long TXVBOChars::MungeChunk(long index, long at, long removeLen, TXTextDescriptor* src, long insertLen) {
  long before = ChunkLength(index);
  long result = TXChunkedChars::MungeChunk(index, at, removeLen, src, insertLen);
  if (result == 0 && removeLen > insertLen) {
    unsigned short* chunk = GetChunkPtr(index, 1, 0);
    long after = ChunkLength(index);
    std::memset(chunk + after, 0, static_cast<size_t>(before - after) * 2);
    UnlockChunk(index);
  }
  return result;
}

bool TXVBOChars::HoldsChunks(long count) {
  long bytes = IsBinary(fText.Get()) ? Length(fText.Get()) : 0;
  return count * kVBOChunkBytes <= bytes;
}
