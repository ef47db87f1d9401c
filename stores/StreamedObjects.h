// The streamed object format: one graph of script objects as a self-contained byte stream, with
// symbol and slot names inline and large binaries carried whole. Flattened, beamed and docked
// objects and the frame parts of packages are made of it. Writers and readers work through any
// `CPipe`; `CRefPipe` is a pipe over the bytes of a binary object. Readers check every tag, length and
// position and nest no deeper than the writers can.
//
// Stream: the version byte 2, then the root value. Values, a tag byte and its body (big-endian):
//    0 immediate: compact reference word          7 symbol: compact name length, the name's bytes
//    1 character below U+0100: 1 byte              8 string of class `string`: compact length, UTF-16
//    2 character: 2 bytes, high first              9 back reference: compact position
//    3 other binary: compact length, class, data  10 NIL
//    4 array: compact count, class, elements      11 small rectangle: 4 bytes packed
//    5 plain array: compact count, elements       12 large binary: class, compressed flag, 4 words
//    6 frame: compact count N, N names, N values       (stream size, name length, data length, 0),
//                                                      compander name, compander data, the stream
// Compact number: one byte for 0 to 254, else 255 and 4 bytes, read back sign-extended. Tags 3 to 8,
// 11 and 12 take the next position before their contents; symbols too. `_proto` is left out; an
// indirect binary that is no large binary is written as the immediate 0x52.
#pragma once

#include <cstdint>
#include <vector>

#include "base/PtrPipe.h"
#include "interpreter/RefStack.h"
#include "objects/RefHandles.h"
#include "stores/GraphReading.h"
#include "stores/Precedents.h"

constexpr uint8_t kStreamVersion = 2;
constexpr Ref kStreamedIndirectBinary = 0x52;
constexpr long kMaxStreamedNameLength = 255;

void LongToPipe(CPipe& pipe, long value);
long LongFromPipe(CPipe& pipe);

class TObjectWriter {
 public:
  TObjectWriter(const RefVar& root, CPipe& pipe, unsigned char keepProto);
  ~TObjectWriter();
  TObjectWriter(const TObjectWriter&) = delete;
  TObjectWriter& operator=(const TObjectWriter&) = delete;

  void SetCompressLargeBinaries() { fCompressLargeBinaries = true; }
  // The exact number of bytes `Write` produces, version byte included.
  long Size();
  void Write();

 private:
  struct SFrame {
    uint8_t tag;
    long next;
    long count;
    std::vector<long> slots;  // a frame's slots written, in its own order
  };
  void Push(Ref object, SFrame frame);
  void Walk(bool writing);
  void Emit(Ref value);
  void Finish(const SFrame& frame);
  void Add(const void* bytes, long length);
  void AddByte(uint8_t byte) { Add(&byte, 1); }
  void AddCompact(long value);

  TPrecedentsForWriting* fPrecedents;
  TGraphStack fStack;
  std::vector<SFrame> fFrames;
  RefVar fRoot;
  CPipe& fPipe;
  long fSize = 0;
  bool fSizeKnown = false;
  bool fWriting = false;
  bool fKeepProto;
  bool fCompressLargeBinaries = false;
};

class TObjectReader : public TGraphReader {
 public:
  explicit TObjectReader(CPipe& pipe);
  // Large binaries go to the store given, or to the store of a frame's `tstore` slot, else of its `store`
  // slot.
  TObjectReader(CPipe& pipe, const RefVar& storeOrSoup);
  ~TObjectReader() override;
  TObjectReader(const TObjectReader&) = delete;
  TObjectReader& operator=(const TObjectReader&) = delete;

  void SetAllowFunctions(unsigned char allow) { fAllowFunctions = allow != 0; }
  Ref Read();

 private:
  bool Begin(Ref* value) override;
  void Accept(Ref value) override;
  Ref Finish() override;
  void Delivered(Ref value) override;
  Ref ReadSymbol();
  Ref ReadString();
  void ReadLargeBinaryRest(SFrame& frame);
  void ReadExactly(void* bytes, long length);

  TPrecedentsForReading* fPrecedents;
  CPipe& fPipe;
  RefVar fStore;
  bool fAllowFunctions = true;
};

// A pipe over the bytes of a binary object, which it keeps locked while it lives.
class CRefPipe : public CPtrPipe {
 public:
  CRefPipe() = default;
  ~CRefPipe() noexcept(false) override;

  // A new binary of class `binary` and that size to write into: a large binary on the store when it
  // is not NIL.
  void InitSink(long size, const RefVar& store, PipeCallBack* callback);
  void InitSource(const RefVar& binary, PipeCallBack* callback);
  Ref Binary() const { return fRef; }

 private:
  void Attach(const RefVar& binary, PipeCallBack* callback);

  RefStruct fRef;
  bool fLocked = false;
};
