// The engine's byte streams: one in a relocatable block for small data, one in a script binary for data
// that must outlive the engine or be large, and the factory that chooses between them for temporary
// data. Streams return error codes; a failed write or read leaves the stream's data as it was.
#pragma once

#include "objects/RefHandles.h"
#include "text/engine/TXArray.h"

class TXStream : public TXVirtualObject {
 public:
  virtual long GetPosition() const { return fPosition; }
  virtual void SetPosition(long position) { fPosition = position; }
  virtual long GetSize(long* size) = 0;
  virtual long Write(const void* source, long n) = 0;
  virtual long Read(void* destination, long n) = 0;

  // `Write`, then the position advances by n when it succeeded.
  long WriteBytes(const void* source, long n);
  // Reads what there is of n bytes and advances past them: -8702 when fewer than n were left.
  long ReadBytes(void* destination, long n);

 protected:
  long fPosition = 0;
};

class TXHandleStream : public TXStream {
 public:
  TXHandleStream() : fBytes(1, 30) {}
  long GetSize(long* size) override;
  // Overwrites from the position on and grows at the end: 0 or -10007.
  long Write(const void* source, long n) override;
  long Read(void* destination, long n) override;

 private:
  TXArray fBytes;
};

class TXBinaryStream : public TXStream {
 public:
  // With `appendToExisting` the data is the binary's bytes, else it starts empty and overwrites the
  // binary from its start. `growth` bytes are added beyond what a write needs when the binary grows;
  // with `trim` the binary is cut to the data's size when the stream is deleted.
  TXBinaryStream(const RefVar& binary, unsigned char appendToExisting, int growth, unsigned char trim);
  ~TXBinaryStream() override;

  long GetSize(long* size) override;
  long Write(const void* source, long n) override;
  long Read(void* destination, long n) override;

  // The binary was locked for this stream: it is unlocked when the stream is deleted.
  void UnlockWhenDeleted() { fUnlockWhenDeleted = true; }
  Ref Binary() const { return fBinary.Get(); }

 private:
  RefStruct fBinary;
  long fSize;
  int fGrowth;
  unsigned char fTrim;
  bool fUnlockWhenDeleted = false;
};

class TXTempStreamFactory {
 public:
  virtual ~TXTempStreamFactory() = default;
  // A new stream for about sizeHint bytes of temporary data: 0, or an error with *stream null.
  virtual long Create(TXStream** stream, long sizeHint) = 0;
};

// Temporary data of 4,096 bytes or more goes to a compressed large binary on the first store, smaller
// data to a block.
class TXVeltStreamFactory : public TXTempStreamFactory {
 public:
  static constexpr long kLargeHint = 4096;
  long Create(TXStream** stream, long sizeHint) override;
  // The large binary's length for a hint: four bytes per byte of hint, in kilobytes, plus 8 KB.
  static long LargeBinaryLength(long sizeHint) { return 4096 * ((sizeHint + 1023) / 1024) + 8192; }
};

extern TXTempStreamFactory* gTXTempStreamFactory;
void TXSetTempStreamFactory(TXTempStreamFactory* factory);
TXTempStreamFactory* TXGetTempStreamFactory();
