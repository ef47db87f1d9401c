// The store object format: one graph of script objects as one store object (a header, word-hint
// chunks and a tagged stream of values) plus, when the graph holds strings, a second object with all
// their characters as compressed UTF-16. Maps and symbols are 3-byte references into the store's
// tables; shared parts and cycles are back references by position. Readers check every tag, length
// and position against the bytes, and nest no deeper than the writers can.
//
// Stored object (big-endian):
//
//   +0   4  unique id: the root frame's `_uniqueID`, 0xFFFFFFFF when none
//   +4   4  modification time: the root's `_modTime` (low 30 bits), 0xFFFFFFFF when none
//   +8   4  text object id, 0 when the graph has no string
//   +12  1  H, the number of hint chunks
//   +13  1  flags: bit 0 large binaries, bits 1 and 3 the hints handler id, bit 2 a string large binary
//   +14  2  the text's byte length modulo 65,536
//   +16  8H hint chunks
//   +16+8H  the root value
//
// Values: a tag byte and its body.
//    0 other immediate: compact reference word      7 symbol: 3-byte symbol reference
//    1 character below U+0100: 1 byte                8 string: compact length, class; text elsewhere
//    2 character: 2 bytes, high first                9 back reference: compact position
//    3 binary: compact length, class, data          10 NIL
//    4 array: compact count, class, elements        11 small rectangle: 4 bytes packed
//    5 plain array: compact count, elements         12 large binary: 4-byte id, 4-byte class reference
//    6 frame: 3-byte map reference, slot values
// Tags 3 to 8, 11 and 12 take the next position, before their contents.
#pragma once

#include <cstdint>
#include <vector>

#include "base/DynamicArray.h"
#include "interpreter/RefStack.h"
#include "objects/HostByteOrder.h"
#include "objects/RefHandles.h"
#include "stores/GraphReading.h"
#include "stores/Precedents.h"
#include "stores/StorePipes.h"
#include "stores/StoreWrapper.h"
#include "stores/WordHints.h"

constexpr long kStoreObjectHeaderSize = 16;

enum EStoreTag : uint8_t {
  kStoreTagImmediate = 0,
  kStoreTagCharacter = 1,
  kStoreTagUnicodeCharacter = 2,
  kStoreTagBinary = 3,
  kStoreTagArray = 4,
  kStoreTagPlainArray = 5,
  kStoreTagFrame = 6,
  kStoreTagSymbol = 7,
  kStoreTagString = 8,
  kStoreTagPrecedent = 9,
  kStoreTagNIL = 10,
  kStoreTagSmallRect = 11,
  kStoreTagLargeBinary = 12,
};

constexpr uint8_t kStoreFlagLargeBinaries = 0x01;
constexpr uint8_t kStoreFlagStringLargeBinary = 0x04;

struct StoreObjectHeader {
  uint32_t uniqueId;
  uint32_t modTime;
  uint32_t textId;
  uint8_t hintChunks;
  uint8_t flags;
  uint16_t textLength;

  long GetHintsHandlerId() const { return ((flags >> 2) & 2) | ((flags >> 1) & 1); }
  void SetHintsHandlerId(long id) {
    flags = static_cast<uint8_t>((flags & 0xF5) | ((id * 4) & 8) | ((id & 1) * 2));
  }
  // The words are big-endian on the store.
  void ReadFrom(const void* bytes);
  void WriteTo(void* bytes) const;
};

// Nesting deeper than this (containers within containers) throws "evt.ex.abt.stack", in writers and readers
// alike.
constexpr long kMaxObjectNesting = kRefStackSlots;

void WriteReference(char* at, long reference);
void WriteReference(TStoreWritePipe& pipe, long reference);
long ReadReference(TStoreReadPipe& pipe);
// 1 and the packed word when the frame has exactly the slots top, left, bottom and right, each an
// integer from 0 to 255 (packed may be null); else 0.
long PackSmallRect(Ref frame, long* packed);
Ref UnpackSmallRect(long packed);

class TStoreObjectWriter {
 public:
  // objectId is the stored object to replace, or -1 for a new one.
  TStoreObjectWriter(const RefVar& root, TStoreWrapper* wrapper, unsigned long objectId);
  ~TStoreObjectWriter();
  TStoreObjectWriter(const TStoreObjectWriter&) = delete;
  TStoreObjectWriter& operator=(const TStoreObjectWriter&) = delete;

  // The stream size (an upper bound) and the text size.
  void Prescan();
  // Writes the object and its text and answers the object's id.
  unsigned long Write();
  CDynamicArray* LargeObjects() const { return fLargeObjects; }
  bool CopiedLargeBinary() const { return fCopiedLargeBinary; }
  long StreamSize() const { return fStreamSize; }
  long TextSize() const { return fTextSize; }

 private:
  // A container being written: its tag, the next child and the count of children (the class of a
  // binary or tagged array is child 0), and for a frame where its stored slots' indexes begin in
  // fSlotIndexes (a frame's run ends where the next open frame's begins, so the runs form a stack).
  struct SFrame {
    uint8_t kind;
    long next;
    long count;
    size_t firstSlot;
  };
  // The writer's working vectors, kept between writes (StoreObjects.cpp says how they are lent).
  struct SWorkspace;
  static SWorkspace gSpareWorkspace;
  void SwapWorkspace();
  bool PrescanFlatFrame();
  void Walk(bool writing);
  void Emit(Ref value, bool topLevel);
  void FinishBinary(uint8_t tag);
  void Add(unsigned char tag);
  void AddCompact(long number);
  void AddBytes(const char* bytes, long length);
  void WriteLargeBinary(const RefVar& binary);
  void Push(Ref value);
  void Pop() { fStack.Pop(); }
  Ref Top() { return fStack.Top(); }

  RefVar fRoot;
  TGraphStack fStack;
  std::vector<SFrame> fFrames;
  std::vector<long> fSlotIndexes;
  bool fWriting = false;
  TStoreWrapper* fWrapper;
  long fObjectId;
  TStoreWritePipe fPipe;
  TStoreWritePipe fTextPipe;
  TPrecedentsForWriting* fPrecedents;
  long fStreamSize = -1;
  long fTextSize = 0;
  THintChunkWriter fHintWriter;
  std::vector<int> fHints;
  std::vector<char> fHeaderBytes;
  long fHintChunks = 0;
  CDynamicArray* fLargeObjects = nullptr;
  bool fCopiedLargeBinary = false;
  bool fHasLargeBinary = false;
  bool fHasStringLargeBinary = false;
};

class TStoreObjectReader : public TGraphReader {
 public:
  // When largeObjects is given it receives null and then the list of large object ids met, which
  // are not loaded.
  TStoreObjectReader(TStoreWrapper* wrapper, unsigned long objectId, CDynamicArray** largeObjects);
  ~TStoreObjectReader() override;
  TStoreObjectReader(const TStoreObjectReader&) = delete;
  TStoreObjectReader& operator=(const TStoreObjectReader&) = delete;

  Ref Read();
  // What a reader made for the object would read. One reader is kept between such reads, so that an
  // entry read after another builds none: it is bound to the store and object afresh at each read
  // (their bytes, header and text taken as they are now) and holds nothing of either once the read
  // ends, whether it ends in an object or an exception. A read within another gets a reader of its own.
  static Ref ReadObject(TStoreWrapper* wrapper, unsigned long objectId, CDynamicArray** largeObjects);
  // Walks the stream without building objects, calling proc for each large binary until it answers
  // non-zero. 1 when stopped, 0 at the end.
  using LargeObjectProc = unsigned char (*)(TStoreWrapper*, unsigned long id, long classReference,
                                            void* data);
  long EachLargeObjectDo(LargeObjectProc proc, void* data);
  const StoreObjectHeader& Header() const { return fHeader; }

 private:
  // The kept reader, bound to no object.
  TStoreObjectReader();
  void Bind(TStoreWrapper* wrapper, unsigned long objectId, CDynamicArray** largeObjects);
  void Unbind();
  bool Begin(Ref* value) override;
  // `Begin` for a tag read already. Inline in both callers: the general loop's `Begin` stays as short.
  [[gnu::always_inline]] bool BeginTag(unsigned char tag, Ref* value);
  void Accept(Ref value) override;
  Ref Finish() override;
  // A soup entry's usual form read straight; false at a value it does not take. Where that value is
  // one of the frame's slots, `fFlatStop` says which, for the general loop to go on from it; else the
  // general loop reads the object again from its start.
  bool ReadFlatFrame(RefVar& root);
  // The rest of the root frame whose straight read stopped at `fFlatStop`, read by the general loop
  // from that value on. Out of line: it runs once for an object, and the straight read stays short.
  [[gnu::noinline, gnu::cold]] Ref ContinueFlatFrame(const RefVar& frame);
  // Reads the data of a binary (tag 3) or string (tag 8) of the length given whose class is set, in
  // the byte order of that class.
  void ReadBinaryData(const RefVar& object, uint8_t tag, long length, EHostOrder order);
  // The bodies after a tag that both loops read alike: an immediate (never a heap pointer), a symbol
  // (appended to the precedents), a precedent's object, a binary's or string's length.
  Ref ReadImmediate();
  Ref ReadSymbol();
  Ref ReadPrecedent();
  long ReadBinaryLength(uint8_t tag);

  // Where the straight read of the root frame stopped: the slot (-1 where it did not stop at one), the
  // frame's stored slots, and the tag it read there.
  struct SFlatStop {
    long slot = -1;
    long stored = 0;
    unsigned char tag = 0;
  } fFlatStop;
  StoreObjectHeader fHeader;
  TStoreReadPipe fPipe;
  TStoreReadPipe fTextPipe;
  TPrecedentsForReading* fPrecedents;
  TStoreWrapper* fWrapper;
  CDynamicArray** fLargeObjects;
  // The precedents' position of the first frame made (the entry a large binary belongs to), -1 before
  // one is: the table holds it for the collector, so the reader keeps no handle of its own.
  long fFirstFrameAt = -1;
  long fEntryMapSlots = -1;  // the root's stored slots when it was made with its entry map, else -1
};

// Walks one value of a stream without building objects, iteratively (any depth costs heap, not host
// stack). The visitor answers the slot count of a map reference (and may rewrite it), may rewrite a
// symbol reference, and answers true at a large binary to stop the walk. Unknown tags and negative
// counts throw "evt.ex.fr.store" -48005. Answers true when stopped.
class PStoreValueVisitor {
 public:
  virtual ~PStoreValueVisitor() = default;
  virtual long MapReference(long reference, long offset) = 0;
  virtual void SymbolReference(long reference, long offset) = 0;
  virtual bool LargeBinary(unsigned long id, long classReference) = 0;
};
bool WalkStoreValue(TStoreReadPipe& pipe, PStoreValueVisitor& visitor);
// The same over bytes in memory; offsets given to the visitor are indexes into them.
bool WalkStoreValue(const char* bytes, long length, long start, PStoreValueVisitor& visitor);
