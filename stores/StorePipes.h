// Store pipes: buffered byte streams bound to one store object, optionally through the Unicode text
// coder. The write pipe assembles an object whole in memory and hands it to the store in one call when
// its `Init` size covers everything written; past that it goes on piecewise, never replacing the object
// with a part. The read pipe never hands out a byte beyond the object's end (or a memory pipe's bytes):
// reading there throws "evt.ex.fr.store" -10600.
#pragma once

#include <cstdint>

#include "soups/compression/CallbackCompressor.h"
#include "stores/StoreWrapper.h"

class THostStore;
class TUnicodeDecompressor;

// 2 codes the bytes with the Unicode text coder; every other kind passes them unchanged.
using CompressionType = long;
constexpr CompressionType kStreamCompression = 1;
constexpr CompressionType kUnicodeCompression = 2;

constexpr long kWritePipeInlineSize = 512;
constexpr long kReadPipeBufferSize = 256;

// The compact number: one byte below 255 (unsigned), else 255 and the low 32 bits big-endian; read
// back sign-extended from 32 bits.
constexpr uint8_t kCompactNumberEscape = 255;

class TStoreWritePipe {
 public:
  TStoreWritePipe() = default;
  ~TStoreWritePipe();
  TStoreWritePipe(const TStoreWritePipe&) = delete;
  TStoreWritePipe& operator=(const TStoreWritePipe&) = delete;

  // objectId -1 makes a new object; size is the exact or upper-bound size of what will be written
  // (before compression).
  void Init(TStoreWrapper* wrapper, long objectId, long size, CompressionType kind);
  void Write(const char* data, long length);
  // A byte into the buffer without a call while it has room.
  TStoreWritePipe& operator<<(unsigned char byte) {
    if (fCount < fCapacity) {
      fBuffer[fCount++] = static_cast<char>(byte);
    } else {
      Write(reinterpret_cast<const char*>(&byte), 1);
    }
    return *this;
  }
  TStoreWritePipe& operator<<(long number);
  // While the object is still assembled whole, the buffered count follows the position, so that a
  // caller can reserve bytes at the start and fill them later through `GetDataPtr`.
  void SetPosition(long position);
  char* GetDataPtr(long offset);
  void Flush();
  void Complete();
  // Replaces the whole object with the bytes, or makes it.
  void BufferToObject(const char* data, long length);
  void CompCallback(void* data, long length, unsigned char final);
  long ObjectId() const { return fObjectId; }

 private:
  void ReleaseBuffer();
  void HandOn(const char* data, long length, bool final);
  void WritePiece(const char* data, long length);
  // The bound store; a pipe never bound by `Init` throws the store's -10616 rather than write anywhere.
  TStore* Store() const;

  TStoreWrapper* fWrapper = nullptr;
  long fObjectId = -1;
  long fObjectSize = 0;
  TCallbackCompressor* fCompressor = nullptr;
  long fPosition = 0;
  long fCount = 0;
  char fInline[kWritePipeInlineSize];
  char* fBuffer = nullptr;
  long fCapacity = 0;
  char* fOutput = nullptr;
  long fOutputCapacity = 0;
  long fOutputCount = 0;
  bool fWholeObject = false;
};

long CompCallback(void* context, void* data, unsigned long length, unsigned char final);

class TStoreReadPipe {
 public:
  TStoreReadPipe(TStoreWrapper* wrapper, CompressionType kind);
  // A pipe over memory whose whole content is already in its buffer.
  TStoreReadPipe(char* data, long length);
  ~TStoreReadPipe();
  TStoreReadPipe(const TStoreReadPipe&) = delete;
  TStoreReadPipe& operator=(const TStoreReadPipe&) = delete;

  // A pipe kept between reads: Unbind lets its decoder go and leaves it as a pipe made over no store
  // would be (it reads nothing); Bind then gives it the store its next object is read from, before
  // `SetPSSID` or `SetPSSIDInPlace`. Nothing of one object survives into the next.
  void Bind(TStoreWrapper* wrapper) { fWrapper = wrapper; }
  void Unbind();
  // As `Unbind`, but a decoder the pipe took stays with it, holding no input, and is reset at the next
  // `SetPSSID`: a pipe kept to read one text after another takes its decoder once.
  void Park();
  void SetPSSID(unsigned long objectId);
  // As `SetPSSID`, reading the object's bytes where a host store keeps them instead of copying them a
  // buffer at a time (a Unicode pipe's decoder is handed them there); the caller reads nothing that
  // could write the object meanwhile. False, with nothing changed, for any other store.
  bool SetPSSIDInPlace(unsigned long objectId) { return SetPSSIDInPlace(InPlaceStore(fWrapper), objectId); }
  // The same for a caller that sets several pipes over one store: store is `InPlaceStore` of the
  // wrapper the pipe is bound to.
  bool SetPSSIDInPlace(THostStore* store, unsigned long objectId);
  // The host store whose bytes a pipe over the wrapper may read in place; null for any other store.
  static THostStore* InPlaceStore(TStoreWrapper* wrapper);
  void SetPosition(long position);
  void Read(char* data, long length);
  // The next length bytes where the pipe's buffer holds them, the pipe moved past them, as `Read` would
  // take them: from the buffer, or from a buffer filled afresh when it was used up and they fit it.
  // Null, with nothing moved, for bytes that straddle the buffer's end or outgrow it. The bytes stay
  // good until the pipe's next call.
  const char* TakeBuffered(long length) {
    // Inline while the buffer holds them: the header and an entry's binaries are taken this way.
    if (length >= 0 && fCount - fIndex >= length) {
      const char* bytes = fBuffer + fIndex;
      fIndex += length;
      return bytes;
    }
    return TakeFetched(length);
  }
  // The next length bytes where the buffer holds them all, the pipe moved past them; else null with
  // nothing moved (the caller reads them as `Read` would). Inline: the readers take each reference and
  // word this way. The bytes stay good until the pipe's next call.
  const char* TakeHeld(long length) {
    if (fCount - fIndex < length) return nullptr;
    const char* bytes = fBuffer + fIndex;
    fIndex += length;
    return bytes;
  }
  // A byte from the buffer without a call while it holds one: the readers take most tags this way.
  TStoreReadPipe& operator>>(unsigned char& byte) {
    if (fIndex < fCount) {
      byte = static_cast<unsigned char>(fBuffer[fIndex++]);
    } else {
      Read(reinterpret_cast<char*>(&byte), 1);
    }
    return *this;
  }
  // A compact number; its one-byte form without a call while the buffer holds it.
  TStoreReadPipe& operator>>(long& number) {
    unsigned char first = 0;
    *this >> first;
    if (first != kCompactNumberEscape) {
      number = first;
      return *this;
    }
    return ReadCompactWord(number);
  }
  void Skip(long count);
  void SkipUByte() { Skip(1); }
  void FillBuffer();
  // Reads straight into the caller's memory; answers how many bytes came.
  long ReadFromStore(char* data, long length);
  long DecompCallback(void* buffer, long* length, unsigned char* atEnd);

 private:
  // The decoder of a Unicode pipe, taken when its first coded byte is wanted: a pipe that reads
  // nothing makes none.
  TCallbackDecompressor* Decompressor();
  // Gives the decoder back (the shared one) or deletes it (a private one); the pipe then has none.
  void ReleaseDecompressor();
  void HandOverWholeText();
  // The object set, of the size given, is fetched from its start: nothing buffered, coded or decoded.
  void FetchFromStart(long size);
  // `TakeBuffered` for bytes the buffer does not hold, or a negative length.
  const char* TakeFetched(long length);
  void DropWholeText();
  // The four bytes after a compact number's escape, sign-extended from 32 bits.
  TStoreReadPipe& ReadCompactWord(long& number);

  TStoreWrapper* fWrapper = nullptr;
  long fObjectId = -1;
  CompressionType fKind = 0;
  TCallbackDecompressor* fDecompressor = nullptr;
  // The decoder again when it can take the coded bytes whole in memory (the shared one), else null.
  TUnicodeDecompressor* fWholeDecoder = nullptr;
  bool fWholeHandedOver = false;  // the decoder holds the rest of the coded bytes, from fCoded
  // A Unicode pipe set in place: the object's coded bytes where the host store keeps them (null when
  // not set in place or empty), and their size.
  const char* fInPlaceText = nullptr;
  long fInPlaceTextSize = 0;
  long fPosition = 0;   // of the next byte fetched from the store
  long fRemaining = 0;  // bytes of the object not yet fetched
  long fIndex = 0;
  long fCount = 0;
  char fInline[kReadPipeBufferSize];
  // fInline, a memory pipe's bytes, or the object's own bytes in a host store (then fPosition is the
  // object's size and nothing remains to fetch).
  char* fBuffer = fInline;
  // A Unicode pipe fetches the coded bytes a buffer at a time; the decoder takes them from here.
  long fCodedIndex = 0;
  long fCodedCount = 0;
  char fCoded[kReadPipeBufferSize];
};

long DecompCallback(void* context, void* buffer, long* length, unsigned char* atEnd);

// For kind 2 a new Unicode decompressor reading through the callback; null for any other kind.
TCallbackDecompressor* NewDecompressor(CompressionType kind, DecompressorInputProc callback, void* context);
