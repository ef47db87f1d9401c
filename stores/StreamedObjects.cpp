// The streamed object format's writer and reader, both walking with a work list (no host recursion),
// and the pipe over a binary's bytes.
#include "stores/StreamedObjects.h"

#include <cstring>
#include <string>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"
#include "stores/BigEndian.h"
#include "stores/LargeObjects.h"
#include "stores/Store.h"
#include "stores/StoreErrors.h"
#include "stores/StoreObjects.h"
#include "stores/StoredNatives.h"

namespace {

constexpr long kStreamErrBadVersion = -48006;  // "evt.ex.fr.store": the first byte is not 2
constexpr long kStreamErrNoStore = -48017;     // "evt.ex.fr.store": a large binary with nowhere to go
constexpr long kStreamErrBadStream = -48223;   // "evt.ex.fr": a tag, length or value the format forbids
constexpr long kStreamErrFunction = -48224;    // "evt.ex.fr": a function while functions are refused
// The stream size, the name length, the data length and a zero word, each four bytes long in the
// pipe.
constexpr long kLargeBinaryWords = 4;
constexpr long kReadChunk = 65536;

[[noreturn]] void ThrowBadStream() {
  ThrowFramesError(kStreamErrBadStream);
}

// Must agree with `LongToPipe`, or `Size` would promise a different length from what `Write`
// produces. The unsigned cast sends negative values to the long form: 254 takes 1 byte, while 255
// and -1 take 5.
long StreamedCompactSize(long value) {
  return static_cast<unsigned long>(value) <= 254 ? 1 : 5;
}

bool IsPlainClass(Ref object, Ref symbol) {
  RefVar cls(ClassOf(RefVar(object)));
  return IsSymbol(cls.Get()) && SymbolCompare(cls.Get(), symbol) == 0;
}

// A binary that is exactly of class `string`, not a subclass.
bool IsExactlyString(Ref object) {
  RefVar cls(ClassOf(RefVar(object)));
  return IsSymbol(cls.Get()) && symcmp(SymbolName(cls.Get()), "string") == 0;
}

// The pointer test comes first because an immediate has no object header to look at.
bool IsIndirect(Ref object) {
  return ISPTR(object) && ObjectPtr(object)->IsIndirectBinary();
}

}  // namespace

// The byte 255 announces a full four-byte value, so 254 is the largest value that fits in one
// byte. 7 goes out as the byte 7, and 300 as 255 followed by the word 300.
void LongToPipe(CPipe& pipe, long value) {
  if (static_cast<unsigned long>(value) > 254) {
    pipe << static_cast<unsigned char>(255);
    pipe << value;
  } else {
    pipe << static_cast<unsigned char>(value);
  }
}

// The long form can carry a negative number, so callers that expect a length, count or position
// have to check the sign themselves.
long LongFromPipe(CPipe& pipe) {
  unsigned char first = 0;
  pipe >> first;
  if (first != 255) return first;
  long value = 0;
  pipe >> value;
  return value;
}

// ---------------------------------------------------------------------------------------------------
// Writer: one walk, counting for `Size` and writing for `Write`. Each container being written has an
// entry in fFrames and its object in the reference stack.

TObjectWriter::TObjectWriter(const RefVar& root, CPipe& pipe, unsigned char keepProto)
    : fPrecedents(TakePrecedentsForWriting()), fRoot(root), fPipe(pipe), fKeepProto(keepProto != 0) {}

TObjectWriter::~TObjectWriter() {
  GiveBackPrecedentsForWriting(fPrecedents);
}

// Runs the same walk as `Write` with counting in place of output, starting from 1 for the version
// byte that `Write` puts out before its walk. The answer is kept, so later changes to the objects
// do not alter it. The flag is set last: a walk that throws is counted afresh next time.
long TObjectWriter::Size() {
  if (!fSizeKnown) {
    fSize = 1;
    Walk(false);
    fSizeKnown = true;
  }
  return fSize;
}

void TObjectWriter::Write() {
  fPipe << kStreamVersion;
  Walk(true);
}

void TObjectWriter::Add(const void* bytes, long length) {
  if (fWriting)
    fPipe.WriteChunk(bytes, length, 0);
  else
    fSize += length;
}

void TObjectWriter::AddCompact(long value) {
  if (fWriting)
    LongToPipe(fPipe, value);
  else
    fSize += StreamedCompactSize(value);
}

// The two stacks grow and shrink together. The object lives in the reference stack, not in the
// entry, so that it stays valid when a collection moves it.
void TObjectWriter::Push(Ref object, SFrame frame) {
  fStack.Push(object);
  fFrames.push_back(std::move(frame));
}

// Visits the graph depth first. `Emit` writes a leaf whole, or writes a container's header and
// pushes it; the loop then feeds the innermost container's children to `Emit` one by one, and
// `Finish` adds what follows them. Clearing the precedents and both stacks makes the counting and
// writing passes number objects alike, and drops anything left by a walk that threw.
void TObjectWriter::Walk(bool writing) {
  fWriting = writing;
  fPrecedents->Reset();
  fFrames.clear();
  fStack.Clear();
  Emit(fRoot);
  while (!fFrames.empty()) {
    // This reference dies when `Emit` pushes another entry, since the vector may reallocate.
    // Everything needed from it is therefore read, and `next` advanced, before `Emit` is called.
    SFrame& frame = fFrames.back();
    Ref object = fStack.Top();
    if (frame.next >= frame.count) {
      Finish(frame);
      fFrames.pop_back();
      fStack.Pop();
      continue;
    }
    long i = frame.next++;
    Ref child;
    if (frame.tag == kStoreTagFrame) {
      // A frame's children are all its names, then all its values. With two slots, children 0 and
      // 1 are the names and children 2 and 3 are the values of those same slots, found through `i
      // - names`.
      long names = static_cast<long>(frame.slots.size());
      long index = frame.slots[static_cast<size_t>(i < names ? i : i - names)];
      if (i < names) {
        // Only slot indexes are kept between steps, because tags held in the entry would be raw
        // references that a collection could leave stale. The tag is looked up again here by its
        // slot index.
        std::vector<SortedMapTag> tags(static_cast<size_t>(Length(object)) + 1);
        long count = GetFrameMapTags(object, tags.data(), 0);
        child = NILREF;
        for (long k = 0; k < count; ++k)
          if (tags[static_cast<size_t>(k)].index == index) child = tags[static_cast<size_t>(k)].tag;
      } else {
        child = Slots(object)[index];
      }
    } else if (i == 0 && frame.tag != kStoreTagPlainArray) {
      // The class is child 0 of binaries, large binaries and arrays with a class of their own, so
      // the reader knows it before the contents arrive.
      child = ClassOf(RefVar(object));
    } else {
      // Where a class comes first, element 0 is child 1, hence the shift by one.
      long index = frame.tag == kStoreTagPlainArray ? i : i - 1;
      child = StoredArrayElement(object, index, GetArraySlotRef(object, index));
    }
    Emit(child);
  }
}

void TObjectWriter::Emit(Ref value) {
  // NIL and characters have tags of their own and must be caught before the general immediate
  // case.
  if (ISNIL(value)) {
    AddByte(kStoreTagNIL);
    return;
  }
  if (ISCHAR(value)) {
    uint8_t tag = 0;
    uint8_t bytes[2];
    long length = CharacterBody(RCHAR(value), &tag, bytes);
    AddByte(tag);
    Add(bytes, length);
    return;
  }
  if (!ISPTR(value)) {
    AddByte(kStoreTagImmediate);
    // The whole reference word goes out, type bits included, so the reader can use it as a value
    // without conversion.
    AddCompact(static_cast<long>(value));
    return;
  }
  RefVar object(value);
  // An object met before is written as its position in the precedents, which preserves sharing and
  // ends cycles. An array at position 0 that contains itself writes that element as precedent 0.
  long position = fPrecedents->Find(object);
  if (position >= 0) {
    AddByte(kStoreTagPrecedent);
    AddCompact(position);
    return;
  }
  // The object is entered before its children are walked; otherwise a child pointing back to it
  // would not find it and the walk would not end.
  fPrecedents->Append(object);
  long packed = 0;
  if (IsLargeBinary(object)) {
    AddByte(kStoreTagLargeBinary);
    Push(object, {kStoreTagLargeBinary, 0, 1, {}});
  } else if (IsIndirect(object)) {
    AddByte(kStoreTagImmediate);
    AddByte(static_cast<uint8_t>(kStreamedIndirectBinary));
  } else if (IsSymbol(object)) {
    const char* name = SymbolName(object);
    long length = static_cast<long>(std::strlen(name));
    AddByte(kStoreTagSymbol);
    AddCompact(length);
    Add(name, length);
  } else if (IsBinary(object)) {
    bool string = IsExactlyString(object);
    AddByte(string ? kStoreTagString : kStoreTagBinary);
    AddCompact(Length(object));
    // A string's tag implies its class, so it has no children. It is still pushed, because its
    // data is written by `Finish`, which the loop reaches at once for a count of 0.
    Push(object, {string ? kStoreTagString : kStoreTagBinary, 0, string ? 0 : 1, {}});
  } else if (IsArray(object)) {
    long count = Length(object);
    bool plain = IsPlainClass(object, RSSYMarray);
    AddByte(plain ? kStoreTagPlainArray : kStoreTagArray);
    AddCompact(count);
    // A plain array's tag stands for the class `array`; any other array has one child more, its
    // class.
    Push(object, {plain ? kStoreTagPlainArray : kStoreTagArray, 0, plain ? count : count + 1, {}});
  } else if (PackSmallRect(object, &packed)) {
    uint8_t bytes[4];
    PutBigEndian32(bytes, static_cast<uint32_t>(packed));
    AddByte(kStoreTagSmallRect);
    Add(bytes, 4);
  } else {
    SFrame frame{kStoreTagFrame, 0, 0, {}};
    std::vector<SortedMapTag> tags(static_cast<size_t>(Length(object)) + 1);
    long count = GetFrameMapTags(object, tags.data(), 0);
    // Without `fKeepProto` the `_proto` slot is left out of both names and values, and the count
    // written below is the number of slots kept, not the frame's length.
    for (long i = 0; i < count; ++i)
      if (fKeepProto || !EQRef(tags[static_cast<size_t>(i)].tag, RSSYM_proto))
        frame.slots.push_back(tags[static_cast<size_t>(i)].index);
    long kept = static_cast<long>(frame.slots.size());
    // One child for the name and one for the value: three kept slots make six children.
    frame.count = 2 * kept;
    AddByte(kStoreTagFrame);
    AddCompact(kept);
    Push(object, std::move(frame));
  }
}

// After a container's children: a binary's data, a large binary's stream.
void TObjectWriter::Finish(const SFrame& frame) {
  // Arrays and frames are complete once their children are written, so neither branch below
  // applies to them.
  RefVar object(fStack.Top());
  if (frame.tag == kStoreTagBinary || frame.tag == kStoreTagString) {
    long length = Length(object);
    if (!fWriting) {
      fSize += length;
      return;
    }
    // The bytes are put into stream order in a copy, so that the live object keeps its host order.
    std::vector<char> data(static_cast<size_t>(length));
    if (length > 0) std::memcpy(data.data(), BinaryData(object), static_cast<size_t>(length));
    SwapHostOrder(HostOrderOf(object), data.data(), length);
    fPipe.WriteChunk(data.data(), length, 0);
  } else if (frame.tag == kStoreTagLargeBinary) {
    PLargeObjects& large = RequireLargeObjects();
    long streamSize = 0;
    std::string name;
    std::string data;
    large.GetStreamInfo(object, fCompressLargeBinaries, &streamSize, &name, &data);
    if (!fWriting) {
      // Flag byte, four words, name, data and stream. A 10-byte name, no data and a 100-byte
      // stream give 1 + 16 + 10 + 0 + 100 = 127.
      fSize += 1 + 4 * kLargeBinaryWords + static_cast<long>(name.size() + data.size()) + streamSize;
      return;
    }
    fPipe << static_cast<unsigned char>(fCompressLargeBinaries ? 1 : 0);
    // `ReadLargeBinaryRest` takes these words in the same order and ignores the last one.
    fPipe << streamSize << static_cast<long>(name.size()) << static_cast<long>(data.size()) << 0L;
    fPipe.WriteChunk(name.data(), static_cast<long>(name.size()), 0);
    fPipe.WriteChunk(data.data(), static_cast<long>(data.size()), 0);
    large.WriteStream(object, fPipe, fCompressLargeBinaries);
  }
}

// ---------------------------------------------------------------------------------------------------
// Reader: like the writer, containers being read live in fFrames and the reference stack, and each
// value read goes to the innermost one.

TObjectReader::TObjectReader(CPipe& pipe) : fPrecedents(TakePrecedentsForReading()), fPipe(pipe) {}

TObjectReader::TObjectReader(CPipe& pipe, const RefVar& storeOrSoup)
    : fPrecedents(TakePrecedentsForReading()), fPipe(pipe) {
  // The store is looked for in the slot `tstore`, then in `store`. If both are NIL, `fStore` is
  // NIL too, and a large binary in the stream is refused.
  if (IsFrame(storeOrSoup)) {
    RefVar store(GetFrameSlotRef(storeOrSoup, RefVar(Intern("tstore"))));
    if (ISNIL(store.Get())) store = GetFrameSlotRef(storeOrSoup, RSSYMstore);
    // A store's own frame is given as itself: its `store` slot holds its wrapper's word, not a frame.
    fStore = ISNIL(store.Get()) || IsFrame(store) ? store.Get() : storeOrSoup.Get();
  }
}

TObjectReader::~TObjectReader() {
  GiveBackPrecedentsForReading(fPrecedents);
}

Ref TObjectReader::Read() {
  unsigned char version = 0;
  fPipe >> version;
  if (version != kStreamVersion) ThrowOSErr(kStreamErrBadVersion);
  return ReadGraph();
}

// A pipe may deliver less than was asked: if 60 of 100 bytes come, the next turn asks for 40 at
// offset 60. A turn that brings nothing counts as the end of the stream and throws, which also
// keeps the loop from running forever.
void TObjectReader::ReadExactly(void* bytes, long length) {
  auto* at = static_cast<char*>(bytes);
  while (length > 0) {
    long count = length;
    unsigned char eof = 0;
    fPipe.ReadChunk(at, count, eof);
    if (count <= 0) ThrowPipeError(kPipeErrReadPastEnd);
    at += count;
    length -= count;
  }
}

void TObjectReader::Delivered(Ref value) {
  if (!fAllowFunctions && ISPTR(value) && IsFunction(RefVar(value))) ThrowFramesError(kStreamErrFunction);
}

Ref TObjectReader::ReadSymbol() {
  long length = LongFromPipe(fPipe);
  // Checked before reading, since the name goes into a fixed buffer whose one extra byte is for
  // the terminator.
  if (length < 0 || length > kMaxStreamedNameLength) ThrowBadStream();
  char name[kMaxStreamedNameLength + 1];
  ReadExactly(name, length);
  name[length] = 0;
  RefVar symbol(Intern(name));
  fPrecedents->Append(symbol);
  return symbol;
}

Ref TObjectReader::ReadString() {
  long length = LongFromPipe(fPipe);
  if (length < 0 || length >= kMaxBinaryLength) ThrowBadStream();
  RefVar string(AllocateBinary(RefVar(RSSYMstring), length));
  fPrecedents->Append(string);
  // The bytes are collected and swapped outside the object heap, and the string's address is taken
  // only afterwards, so no pointer into the heap is held while the pipe is read.
  std::vector<char> data(static_cast<size_t>(length));
  ReadExactly(data.data(), length);
  SwapHostOrder(kHostOrderText, data.data(), length);
  if (length > 0) std::memcpy(BinaryData(string), data.data(), static_cast<size_t>(length));
  return string;
}

// Answers true with a finished value in `*value`, or false after pushing a container whose
// children are still to come. In the second case `*value` is not set, and the object comes from
// `Finish`.
bool TObjectReader::Begin(Ref* value) {
  unsigned char tag = 0;
  fPipe >> tag;
  switch (tag) {
    case kStoreTagImmediate: {
      long number = LongFromPipe(fPipe);
      // A pointer would be forged; a character whose word holds more than its 16-bit code would not
      // stream back as itself (characters go out by their code).
      if (ISREALPTR(number) || (ISCHAR(number) && number != MAKECHAR(RCHAR(number)))) ThrowBadStream();
      *value = number;
      return true;
    }
    case kStoreTagCharacter:
    case kStoreTagUnicodeCharacter:
      *value = ReadCharacterBody(fPipe, tag);
      return true;
    case kStoreTagNIL:
      *value = NILREF;
      return true;
    case kStoreTagBinary: {
      long length = LongFromPipe(fPipe);
      if (length < 0 || length >= kMaxBinaryLength) ThrowBadStream();
      // The class `binary` is provisional: the real one arrives as child 0. The data is left for
      // `Finish`, because its byte order depends on that class.
      RefVar binary(AllocateBinary(RefVar(RSSYMbinary), length));
      fPrecedents->Append(binary);
      Push(binary, tag, 1);
      return false;
    }
    case kStoreTagString:
      *value = ReadString();
      return true;
    case kStoreTagArray:
    case kStoreTagPlainArray: {
      long count = LongFromPipe(fPipe);
      if (count < 0 || count >= kMaxSlotCount) ThrowBadStream();
      RefVar array(AllocateArray(RefVar(RSSYMarray), count));
      // Entered before the elements are read, so that an element can refer back to its own array.
      fPrecedents->Append(array);
      Push(array, tag, tag == kStoreTagArray ? count + 1 : count);
      return false;
    }
    case kStoreTagFrame: {
      long count = LongFromPipe(fPipe);
      if (count < 0 || count >= kMaxSlotCount) ThrowBadStream();
      // The frame cannot be made until all its names are known, but its position comes before
      // theirs, so a NIL holds the place. A name that refers back to it yields that NIL and is
      // refused by `Accept` as no symbol.
      long position = fPrecedents->Append(RefVar(NILREF));
      RefVar names(MakeArray(count));
      Push(names, tag, 2 * count, position);
      // With no names `Accept` is not called for this frame, so the empty frame is made here in
      // place of the names array.
      if (count == 0) {
        RefVar frame(AllocateFrame());
        fPrecedents->Replace(position, frame);
        TopObject() = frame;
      }
      return false;
    }
    case kStoreTagSymbol:
      *value = ReadSymbol();
      return true;
    case kStoreTagPrecedent: {
      long position = LongFromPipe(fPipe);
      if (position < 0) ThrowFramesError(kFramesErrSizeTooLarge);
      *value = fPrecedents->At(position);
      return true;
    }
    case kStoreTagSmallRect: {
      uint8_t bytes[4];
      ReadExactly(bytes, 4);
      RefVar frame(UnpackSmallRect(static_cast<long>(GetBigEndian32(bytes))));
      fPrecedents->Append(frame);
      *value = frame;
      return true;
    }
    case kStoreTagLargeBinary: {
      if (ISNIL(fStore.Get())) ThrowOSErr(kStreamErrNoStore);
      long position = fPrecedents->Append(RefVar(NILREF));
      // No object exists yet; the class will occupy this stack place until the binary is made.
      Push(NILREF, tag, 1, position);
      return false;
    }
    default:
      ThrowBadStream();
  }
}

void TObjectReader::Accept(Ref value) {
  SFrame& frame = fFrames.back();
  long i = frame.next++;
  Ref object = TopObject();
  if (frame.tag == kStoreTagFrame) {
    // For a count of 6, children 0 to 2 are names, child 2 turns the names array into the frame,
    // and child 3 goes to slot 0.
    long names = frame.count / 2;
    if (i >= names) {
      Slots(object)[i - names] = value;
      return;
    }
    // Slot names must be symbols: a map of anything else would break every lookup.
    if (!IsSymbol(value)) ThrowBadStream();
    SetArraySlotRef(object, i, value);
    // The last name completes the map. The new frame replaces the names array on the stack and the
    // NIL in the precedents before any value is read, so a value can refer to the frame that holds
    // it.
    if (i == names - 1) {
      RefVar tags(object);
      RefVar map(AllocateMapWithTags(RefVar(NILREF), tags));
      RefVar made(AllocateFrameWithMap(map));
      fPrecedents->Replace(frame.position, made);
      TopObject() = made;
    }
  } else if (frame.tag == kStoreTagLargeBinary) {
    TopObject() = value;  // the class, until the large binary is made
  } else if (i == 0 && frame.tag != kStoreTagPlainArray) {
    // Symbols come from `Intern`; a binary or array given the symbol class here would pass for one
    // without being interned.
    if (value == kSymbolClass) ThrowBadStream();
    RefVar cls(value);
    SetClass(RefVar(object), cls);
  } else {
    SetArraySlotRef(object, frame.tag == kStoreTagPlainArray ? i : i - 1, value);
  }
}

Ref TObjectReader::Finish() {
  // A copy, because `PopFrame` removes the entry while its tag is still needed. The large binary
  // is completed before the pop, since that step works on the top object.
  SFrame frame = fFrames.back();
  if (frame.tag == kStoreTagLargeBinary) ReadLargeBinaryRest(frame);
  RefVar object(PopFrame());
  if (frame.tag == kStoreTagBinary) {
    long length = Length(object);
    std::vector<char> data(static_cast<size_t>(length));
    ReadExactly(data.data(), length);
    // `HostOrderOf` has to see the class set by `Accept`, which is why the data follows the class
    // in the stream.
    SwapHostOrder(HostOrderOf(object), data.data(), length);
    if (length > 0) std::memcpy(BinaryData(object), data.data(), static_cast<size_t>(length));
  } else if (frame.tag == kStoreTagArray || frame.tag == kStoreTagPlainArray) {
    // Done once all elements are in, because binding looks at the class slot, the function slot
    // and the argument count together.
    BindStoredNative(object);
  }
  return object;
}

// The large binary's body after its class: flag, sizes, compander name and data, then the stream,
// which the store's large objects take straight from the pipe. Every length is checked before a
// buffer is made; the data is read in pieces, so a length beyond the stream fails before memory does.
void TObjectReader::ReadLargeBinaryRest(SFrame& frame) {
  unsigned char compressed = 0;
  long streamSize = 0;
  long nameLength = 0;
  long dataLength = 0;
  long reserved = 0;
  fPipe >> compressed >> streamSize >> nameLength >> dataLength >> reserved;
  if (streamSize < 0 || nameLength < 0 || nameLength > kMaxStreamedNameLength || dataLength < 0)
    ThrowBadStream();
  std::string name(static_cast<size_t>(nameLength), '\0');
  ReadExactly(name.data(), nameLength);
  std::string data;
  for (long done = 0; done < dataLength;) {
    // 70000 bytes are read as 65536 and then 4464, the buffer growing only as bytes really arrive.
    long piece = dataLength - done < kReadChunk ? dataLength - done : kReadChunk;
    data.resize(static_cast<size_t>(done + piece));
    ReadExactly(data.data() + done, piece);
    done += piece;
  }
  RefVar cls(TopObject());
  RefVar binary(
      RequireLargeObjects().CreateFromStream(fStore, fPipe, cls, streamSize, name, data, compressed != 0));
  // References to this position read from now on find the binary. It also takes the place of its
  // class on the stack, where `Finish` pops it as the result.
  fPrecedents->Replace(frame.position, binary);
  TopObject() = binary;
}

// ---------------------------------------------------------------------------------------------------

CRefPipe::~CRefPipe() noexcept(false) {
  // The lock taken in `Attach` is held for as long as the pipe can use the binary's bytes.
  if (fLocked) UnlockRef(fRef.Get());
}

// The old binary is unlocked before `fRef` lets go of it. The new one is locked before its address
// is taken, because the pipe keeps that raw address and a collection could otherwise move the
// bytes.
void CRefPipe::Attach(const RefVar& binary, PipeCallBack* callback) {
  if (fLocked) UnlockRef(fRef.Get());
  fRef = binary;
  LockRef(fRef.Get());
  fLocked = true;
  Init(BinaryData(fRef.Get()), Length(fRef), false, callback);
}

// Makes a new binary of exactly `size` bytes for the pipe to fill: in the object heap when `store`
// is NIL, otherwise as a large binary on that store.
void CRefPipe::InitSink(long size, const RefVar& store, PipeCallBack* callback) {
  RefVar cls(RSSYMbinary);
  RefVar binary(ISNIL(store.Get()) ? AllocateBinary(cls, size)
                                   : RequireLargeObjects().AllocateLargeBinary(store, cls, size));
  Attach(binary, callback);
}

void CRefPipe::InitSource(const RefVar& binary, PipeCallBack* callback) {
  Attach(binary, callback);
}
