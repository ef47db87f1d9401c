// The store object format's writer, reader and walks. The writer and reader nest on the host stack no
// deeper than the reference stack's 16,384 levels; the walks keep their own work list.
#include "stores/StoreObjects.h"

#include <cstring>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/CodeGeneration.h"
#include "objects/HostByteOrder.h"
#include "objects/ObjectHeap.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/BigEndian.h"
#include "stores/LargeObjects.h"
#include "stores/StoreErrors.h"
#include "stores/StoredNatives.h"

namespace {

constexpr uint32_t kAbsent = 0xFFFFFFFF;
constexpr long kModTimeMask = 0x3FFFFFFF;
constexpr long kCompactLimit = 255;
constexpr long kMaxSmallRectValue = 255;
// Binaries and frames up to these sizes are copied through buffers on the stack.
constexpr long kSmallBinaryBuffer = 256;
constexpr long kSmallFrameTags = 32;

[[noreturn]] void ThrowDamaged() {
  ThrowOSErr(kStoreErrDamaged);
}

long CompactSize(uint64_t value) {
  return value < static_cast<uint64_t>(kCompactLimit) ? 1 : 5;
}

// The names of the slots a stored frame leaves out, their objects resolved once for a frame's tags
// (nothing may allocate while they are used).
struct SUnstoredNames {
  ObjHeader* proto = QuietObjectPtr(RSSYM_proto);
  ObjHeader* uniqueId = QuietObjectPtr(RSSYM_uniqueid);
  ObjHeader* modTime = QuietObjectPtr(RSSYM_modtime);
  // Their stored hashes, when all three are symbol objects (else the full comparisons decide). Declared
  // before the flag, which fills them.
  uint32_t protoHash = 0;
  uint32_t uniqueIdHash = 0;
  uint32_t modTimeHash = 0;
  bool hashed = HashOf(proto, &protoHash) && HashOf(uniqueId, &uniqueIdHash) && HashOf(modTime, &modTimeHash);

  static bool HashOf(const ObjHeader* name, uint32_t* hash) {
    if (name == nullptr || name->Kind() != kBinaryObject || name->objClass != kSymbolClass) return false;
    std::memcpy(hash, const_cast<ObjHeader*>(name)->Data(), sizeof *hash);
    return true;
  }
};

// The slots a stored frame leaves out: `_proto` always, the id and time of the root.
bool IsUnstoredSlot(Ref tag, bool topLevel, const SUnstoredNames& names) {
  // A symbol of another stored hash than each name's is none of them: equal names hash alike. (A tag
  // that is no symbol and whose bytes happen to match a hash goes on to the full comparisons.)
  uint32_t hash = 0;
  if (names.hashed && PlainSymbolHash(tag, &hash) && hash != names.protoHash &&
      (!topLevel || (hash != names.uniqueIdHash && hash != names.modTimeHash)))
    return false;
  return EQRefResolved(tag, RSSYM_proto, names.proto) ||
         (topLevel && (EQRefResolved(tag, RSSYM_uniqueid, names.uniqueId) ||
                       EQRefResolved(tag, RSSYM_modtime, names.modTime)));
}

bool IsClass(Ref object, Ref symbol) {
  RefVar cls(ClassOf(RefVar(object)));
  return IsSymbol(cls.Get()) && SymbolCompare(cls.Get(), symbol) == 0;
}

uint32_t HeaderWord(Ref root, Ref tag, long mask) {
  if (!IsFrame(root)) return kAbsent;
  int found = 0;
  Ref value = UnsafeGetFrameSlot(root, tag, &found);
  if (!found || ISNIL(value)) return kAbsent;
  if (!ISINT(value)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(value));
  return static_cast<uint32_t>(RINT(value) & mask);
}

}  // namespace

void StoreObjectHeader::ReadFrom(const void* bytes) {
  const auto* at = static_cast<const char*>(bytes);
  uniqueId = GetBigEndian32(at);
  modTime = GetBigEndian32(at + 4);
  textId = GetBigEndian32(at + 8);
  std::memcpy(&hintChunks, at + 12, 1);
  std::memcpy(&flags, at + 13, 1);
  textLength = GetBigEndian16(at + 14);
}

void StoreObjectHeader::WriteTo(void* bytes) const {
  auto* at = static_cast<char*>(bytes);
  PutBigEndian32(at, uniqueId);
  PutBigEndian32(at + 4, modTime);
  PutBigEndian32(at + 8, textId);
  std::memcpy(at + 12, &hintChunks, 1);
  std::memcpy(at + 13, &flags, 1);
  PutBigEndian16(at + 14, textLength);
}

void WriteReference(char* at, long reference) {
  at[0] = static_cast<char>(reference >> 16);
  at[1] = static_cast<char>(reference >> 8);
  at[2] = static_cast<char>(reference);
}

void WriteReference(TStoreWritePipe& pipe, long reference) {
  char bytes[3];
  WriteReference(bytes, reference);
  pipe.Write(bytes, 3);
}

long ReadReference(TStoreReadPipe& pipe) {
  if (const char* held = pipe.TakeHeld(3)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(held);
    return long{bytes[0]} << 16 | long{bytes[1]} << 8 | bytes[2];
  }
  // Else byte by byte, as the buffer is used up and filled again.
  unsigned char high = 0;
  unsigned char middle = 0;
  unsigned char low = 0;
  pipe >> high >> middle >> low;
  return long{high} << 16 | long{middle} << 8 | low;
}

long PackSmallRect(Ref frame, long* packed) {
  if (!IsFrame(frame) || Length(frame) != 4) return 0;
  long word = 0;
  const Ref tags[4] = {RSSYMtop, RSSYMleft, RSSYMbottom, RSSYMright};
  for (Ref tag : tags) {
    int found = 0;
    Ref value = UnsafeGetFrameSlot(frame, tag, &found);
    if (!found || !ISINT(value) || RINT(value) < 0 || RINT(value) > kMaxSmallRectValue) return 0;
    word = word << 8 | static_cast<long>(RINT(value));
  }
  if (packed != nullptr) *packed = word;
  return 1;
}

Ref UnpackSmallRect(long packed) {
  RefVar frame(NOTNIL(Rcanonicalrect) ? Clone(RefVar(Rcanonicalrect)) : AllocateFrame());
  const Ref tags[4] = {RSSYMright, RSSYMbottom, RSSYMleft, RSSYMtop};
  for (int k = 0; k < 4; ++k) {
    RefVar tag(tags[k]);
    SetFrameSlot(frame, tag, RefVar(MAKEINT((packed >> (8 * k)) & 0xFF)));
  }
  return frame;
}

// ---------------------------------------------------------------------------------------------------
// Writer
//
// The graph is walked with a work list instead of host recursion: each container being written has
// an entry in fFrames and its object in the reference stack at the same depth, so a graph nests as
// deep as the reference stack holds (16,384 containers) on any host stack. The prescan takes the same
// walk, counting instead of writing.

// The containers being walked, their slot indexes, the hint chunks and the header's bytes: a soup
// entry's write would allocate each anew. One set is kept between writes with the room earlier writes
// grew, and each writer swaps it with its own empty set when made and back when done. A writer made
// while another holds the set (a write within a write) takes the other's empty set, so no two writers
// ever share a vector. Each write empties the vectors before it uses them, so whatever a write ended
// by an exception left in them is never read.
struct TStoreObjectWriter::SWorkspace {
  std::vector<SFrame> frames;
  std::vector<long> slotIndexes;
  std::vector<int> hints;
  std::vector<char> headerBytes;
};

TStoreObjectWriter::SWorkspace TStoreObjectWriter::gSpareWorkspace;

void TStoreObjectWriter::SwapWorkspace() {
  SWorkspace& spare = gSpareWorkspace;
  fFrames.swap(spare.frames);
  fSlotIndexes.swap(spare.slotIndexes);
  fHints.swap(spare.hints);
  fHeaderBytes.swap(spare.headerBytes);
}

TStoreObjectWriter::TStoreObjectWriter(const RefVar& root, TStoreWrapper* wrapper, unsigned long objectId)
    : fRoot(root),
      fWrapper(wrapper),
      fObjectId(static_cast<long>(objectId)),
      fPrecedents(TakePrecedentsForWriting()) {
  if (objectId == static_cast<unsigned long>(-1)) fObjectId = -1;
  InitHintsHandlers();
  SwapWorkspace();
}

TStoreObjectWriter::~TStoreObjectWriter() {
  delete fLargeObjects;
  GiveBackPrecedentsForWriting(fPrecedents);
  SwapWorkspace();
}

void TStoreObjectWriter::Push(Ref value) {
  fStack.Push(value);
}

void TStoreObjectWriter::Prescan() {
  fStreamSize = 0;
  fTextSize = 0;
  if (PrescanFlatFrame()) return;
  fStreamSize = 0;
  fTextSize = 0;
  Walk(false);
}

// The sizes of a root frame whose stored slots hold only immediates, symbols and binaries of symbol
// classes (a soup entry's usual form), without the walk: the stream size as an upper bound (every
// symbol, class and repeated object counted at the largest a tag and a reference or precedent take),
// the text size exactly (each string once, as the walk writes a repeated one as a precedent). False,
// with nothing decided, for any other root.
bool TStoreObjectWriter::PrescanFlatFrame() {
  Ref root = fRoot.Get();
  if (!IsFrame(root) || IsFaultBlock(root)) return false;
  long packed = 0;
  if (PackSmallRect(root, &packed)) return false;
  SortedMapTag tags[kSmallFrameTags];
  if (Length(root) + 1 > kSmallFrameTags) return false;
  const long count = GetFrameMapTags(root, tags, 0);
  // A tag and a reference of three bytes, or a precedent and its compact position: at most this.
  constexpr long kMostForAWord = 1 + 5;
  Ref met[kSmallFrameTags];
  long metCount = 0;
  long stream = 1 + 9;  // the frame's tag and its map reference, as the walk counts them
  long text = 0;
  const SUnstoredNames unstored;
  for (long i = 0; i < count; ++i) {
    if (IsUnstoredSlot(tags[i].tag, true, unstored)) continue;
    const Ref value = Slots(root)[tags[i].index];
    if (ISNIL(value)) {
      stream += 1;
      continue;
    }
    if (ISCHAR(value)) {
      uint8_t tag = 0;
      uint8_t bytes[2];
      stream += 1 + CharacterBody(RCHAR(value), &tag, bytes);
      continue;
    }
    if (!ISPTR(value)) {
      stream += 1 + CompactSize(static_cast<uint64_t>(static_cast<uint32_t>(value)));
      continue;
    }
    if (value == root) return false;
    bool repeated = false;
    for (long k = 0; k < metCount; ++k)
      if (met[k] == value) repeated = true;
    if (repeated) {
      stream += kMostForAWord;
      continue;
    }
    met[metCount++] = value;
    if (IsSymbol(value)) {
      stream += kMostForAWord;
      continue;
    }
    RefVar object(value);
    if ((ObjectFlags(object) & kObjSlotted) != 0 || IsLargeBinary(object)) return false;
    const Ref cls = ClassOf(object);
    if (ISREALPTR(cls) && !IsSymbol(cls)) return false;
    const long length = Length(object);
    stream += 1 + CompactSize(static_cast<uint64_t>(length)) + kMostForAWord;
    if (IsString(object))
      text += length;
    else
      stream += length;
  }
  fStreamSize = stream;
  fTextSize = text;
  return true;
}

void TStoreObjectWriter::Walk(bool writing) {
  fWriting = writing;
  fPrecedents->Reset();
  fFrames.clear();
  fSlotIndexes.clear();
  // Room for a soup entry's usual depth at once, rather than growing frame by frame.
  constexpr size_t kUsualFrames = 8;
  fFrames.reserve(kUsualFrames);
  fStack.Clear();
  Emit(fRoot, true);
  while (!fFrames.empty()) {
    SFrame& frame = fFrames.back();
    Ref object = Top();
    if (frame.next >= frame.count) {
      if (frame.kind == kStoreTagBinary || frame.kind == kStoreTagString) FinishBinary(frame.kind);
      if (frame.kind == kStoreTagFrame) fSlotIndexes.resize(frame.firstSlot);
      fFrames.pop_back();
      Pop();
      continue;
    }
    long i = frame.next++;
    Ref child;
    if (frame.kind == kStoreTagFrame)
      child = Slots(object)[fSlotIndexes[frame.firstSlot + static_cast<size_t>(i)]];
    else if (i == 0 && frame.kind != kStoreTagPlainArray)
      child = ClassOf(RefVar(object));
    else {
      long index = frame.kind == kStoreTagPlainArray ? i : i - 1;
      child = StoredArrayElement(object, index, GetArraySlotRef(object, index));
    }
    Emit(child, false);
  }
}

void TStoreObjectWriter::Add(unsigned char tag) {
  if (fWriting)
    fPipe << tag;
  else
    fStreamSize += 1;
}

void TStoreObjectWriter::AddCompact(long number) {
  if (fWriting)
    fPipe << number;
  else
    fStreamSize += CompactSize(static_cast<uint64_t>(number));
}

void TStoreObjectWriter::AddBytes(const char* bytes, long length) {
  if (fWriting)
    fPipe.Write(bytes, length);
  else
    fStreamSize += length;
}

// One value: a leaf is written whole; a container's head is written and its entry pushed.
void TStoreObjectWriter::Emit(Ref value, bool topLevel) {
  if (ISNIL(value)) {
    Add(kStoreTagNIL);
    return;
  }
  if (ISCHAR(value)) {
    uint8_t tag = 0;
    uint8_t bytes[2];
    long length = CharacterBody(RCHAR(value), &tag, bytes);
    Add(tag);
    AddBytes(reinterpret_cast<const char*>(bytes), length);
    return;
  }
  if (!ISPTR(value)) {
    Add(kStoreTagImmediate);
    AddCompact(static_cast<long>(static_cast<uint32_t>(value)));
    return;
  }
  RefVar object(value);
  long position = fPrecedents->Find(object);
  if (position >= 0) {
    Add(kStoreTagPrecedent);
    AddCompact(position);
    return;
  }
  if (fWriting) UndirtyObject(object);
  fPrecedents->Append(object);
  long packed = 0;
  if (IsFrame(object) && PackSmallRect(object, &packed)) {
    char bytes[4];
    PutBigEndian32(bytes, static_cast<uint32_t>(packed));
    Add(kStoreTagSmallRect);
    AddBytes(bytes, 4);
  } else if (IsFrame(object)) {
    SFrame frame{kStoreTagFrame, 0, 0, fSlotIndexes.size()};
    Add(kStoreTagFrame);
    if (fWriting) {
      long reference = fWrapper->FrameToMapReference(object, topLevel ? 1 : 0, &fSlotIndexes);
      WriteReference(fPipe, reference);
    } else {
      // Three bytes of reference: the rest is a safe margin.
      fStreamSize += 9;
      const long length = Length(object);
      SortedMapTag small[kSmallFrameTags];
      std::vector<SortedMapTag> large;
      SortedMapTag* tags = small;
      if (length + 1 > kSmallFrameTags) {
        large.resize(static_cast<size_t>(length) + 1);
        tags = large.data();
      }
      long count = GetFrameMapTags(object, tags, 0);
      const SUnstoredNames unstored;
      for (long i = 0; i < count; ++i)
        if (!IsUnstoredSlot(tags[i].tag, topLevel, unstored)) fSlotIndexes.push_back(tags[i].index);
    }
    frame.count = static_cast<long>(fSlotIndexes.size() - frame.firstSlot);
    Push(object);
    fFrames.push_back(frame);
  } else if (IsArray(object)) {
    long count = Length(object);
    bool plain = IsClass(object, RSSYMarray);
    Add(plain ? kStoreTagPlainArray : kStoreTagArray);
    AddCompact(count);
    Push(object);
    fFrames.push_back({plain ? kStoreTagPlainArray : kStoreTagArray, 0, plain ? count : count + 1, 0});
  } else if (IsLargeBinary(object)) {
    if (fWriting)
      WriteLargeBinary(object);
    else
      fStreamSize += 9;
  } else if (IsSymbol(object)) {
    Add(kStoreTagSymbol);
    if (fWriting)
      WriteReference(fPipe, fWrapper->SymbolToReference(object));
    else
      fStreamSize += 3;
  } else {
    // The class comes first; the data once it is written.
    bool string = IsString(object);
    Add(string ? kStoreTagString : kStoreTagBinary);
    AddCompact(Length(object));
    Push(object);
    fFrames.push_back({string ? kStoreTagString : kStoreTagBinary, 0, 1, 0});
  }
}

void TStoreObjectWriter::FinishBinary(uint8_t tag) {
  RefVar object(Top());
  long length = Length(object);
  if (!fWriting) {
    if (tag == kStoreTagString)
      fTextSize += length;
    else
      fStreamSize += length;
    return;
  }
  // A copy to swap, the object staying as it is; a short binary's copy is on the stack.
  alignas(UniChar) char small[kSmallBinaryBuffer];
  std::vector<char> large;
  char* data = small;
  if (length > kSmallBinaryBuffer) {
    large.resize(static_cast<size_t>(length));
    data = large.data();
  }
  if (length > 0) std::memcpy(data, BinaryData(object), static_cast<size_t>(length));
  if (tag == kStoreTagString) {
    // Hints from the host-order characters, then the text in big-endian order.
    if (!IsClass(object, RSSYMstring_2Enohint)) {
      long units = length / static_cast<long>(sizeof(UniChar));
      const auto* text = reinterpret_cast<const UniChar*>(data);
      if (units > 0 && text[units - 1] == 0) --units;
      fHintWriter.AddText(text, units);
    }
    SwapHostOrder(kHostOrderText, data, length);
    fTextPipe.Write(data, length);
  } else {
    if (!HostWriteOldByteOrder()) SwapHostOrder(HostOrderOf(object), data, length);
    fPipe.Write(data, length);
  }
}

unsigned long TStoreObjectWriter::Write() {
  if (fStreamSize < 0) Prescan();
  // The hint chunks: none while hint writing is off.
  long perChunk = kHintCharactersPerChunk;
  fHintChunks = gHostWriteNoWordHints
                    ? 0
                    : gHintsHandlers[gDefaultHintsHandlerId]->GetNumHintChunks(fTextSize / 2, &perChunk);
  long headerSize = kStoreObjectHeaderSize + kHintChunkSize * fHintChunks;
  fHints.assign(static_cast<size_t>(2 * fHintChunks + 2), 0);
  fHintWriter.Start(fHints.data(), fHintChunks, perChunk);
  long streamSize = fStreamSize + headerSize;

  // The text object: the old one is reused or deleted, or a new one made.
  long textId = -1;
  if (fObjectId != -1) {
    char old[kStoreObjectHeaderSize];
    long result =
        fWrapper->Store()->Read(static_cast<unsigned long>(fObjectId), 0, old, kStoreObjectHeaderSize);
    if (result != kStoreErrNone) ThrowOSErr(result);
    StoreObjectHeader oldHeader;
    oldHeader.ReadFrom(old);
    if (oldHeader.textId != 0) {
      if (fTextSize > 0) {
        textId = static_cast<long>(oldHeader.textId);
      } else {
        result = fWrapper->Store()->DeleteObject(oldHeader.textId);
        if (result != kStoreErrNone) ThrowOSErr(result);
      }
    }
  }

  fPipe.Init(fWrapper, fObjectId, streamSize, 0);
  if (fTextSize > 0) fTextPipe.Init(fWrapper, textId, fTextSize + 4, kUnicodeCompression);
  fPipe.SetPosition(headerSize);
  Walk(true);

  unsigned long textObject = 0;
  if (fTextSize > 0) {
    fTextPipe.Complete();
    textObject = static_cast<unsigned long>(fTextPipe.ObjectId());
  }
  fHintWriter.Finish();

  StoreObjectHeader header;
  header.uniqueId = HeaderWord(fRoot, RSSYM_uniqueid, -1);
  header.modTime = HeaderWord(fRoot, RSSYM_modtime, kModTimeMask);
  header.textId = static_cast<uint32_t>(textObject);
  header.hintChunks = static_cast<uint8_t>(fHintChunks);
  header.flags = (fHasLargeBinary ? kStoreFlagLargeBinaries : 0) |
                 (fHasStringLargeBinary ? kStoreFlagStringLargeBinary : 0);
  header.SetHintsHandlerId(gHostWriteNoWordHints ? 0 : gDefaultHintsHandlerId);
  header.textLength = static_cast<uint16_t>(fTextSize & 0xFFFF);
  std::vector<char>& bytes = fHeaderBytes;
  bytes.assign(static_cast<size_t>(headerSize), 0);
  header.WriteTo(bytes.data());
  for (long k = 0; k < 2 * fHintChunks; ++k)
    PutBigEndian32(bytes.data() + kStoreObjectHeaderSize + 4 * k,
                   static_cast<uint32_t>(fHints[static_cast<size_t>(k)]));

  char* inPlace = fPipe.GetDataPtr(0);
  if (inPlace != nullptr) std::memcpy(inPlace, bytes.data(), bytes.size());
  fPipe.Complete();
  unsigned long id = static_cast<unsigned long>(fPipe.ObjectId());
  if (inPlace == nullptr) {
    long result = fWrapper->Store()->Write(id, 0, bytes.data(), headerSize);
    if (result != kStoreErrNone) ThrowOSErr(result);
  }
  return id;
}

void TStoreObjectWriter::WriteLargeBinary(const RefVar& binary) {
  PLargeObjects& large = RequireLargeObjects();
  fHasLargeBinary = true;
  if (IsString(binary)) fHasStringLargeBinary = true;
  fPipe << static_cast<unsigned char>(kStoreTagLargeBinary);
  RefVar kept(binary);
  if (large.GetStore(binary) != fWrapper || !large.IsFreeOrSameEntry(binary, fRoot)) {
    kept = large.DuplicateLargeBinary(binary, fWrapper);
    fCopiedLargeBinary = true;
  }
  uint32_t id = static_cast<uint32_t>(large.LargeObjectId(kept));
  if (fLargeObjects == nullptr) fLargeObjects = new CDynamicArray;
  fLargeObjects->InsertElementsBefore(fLargeObjects->Count(), &id, 1);
  large.SetEntry(kept, fRoot);
  char bytes[8];
  PutBigEndian32(bytes, id);
  PutBigEndian32(bytes + 4, static_cast<uint32_t>(fWrapper->SymbolToReference(RefVar(ClassOf(kept)))));
  fPipe.Write(bytes, 8);
  large.CommitLargeBinary(kept);
}

// ---------------------------------------------------------------------------------------------------
// Reader
//
// Iterative like the writer: each container being read has an entry in fFrames and its object in
// the reference stack, and a value read is handed to the innermost container.

TStoreObjectReader::TStoreObjectReader(TStoreWrapper* wrapper, unsigned long objectId,
                                       CDynamicArray** largeObjects)
    : TStoreObjectReader() {
  Bind(wrapper, objectId, largeObjects);
}

TStoreObjectReader::TStoreObjectReader()
    : fPipe(static_cast<TStoreWrapper*>(nullptr), 0),
      fTextPipe(static_cast<TStoreWrapper*>(nullptr), kUnicodeCompression),
      fPrecedents(nullptr),
      fWrapper(nullptr),
      fLargeObjects(nullptr) {}

TStoreObjectReader::~TStoreObjectReader() {
  if (fPrecedents != nullptr) GiveBackPrecedentsForReading(fPrecedents);
}

void TStoreObjectReader::Bind(TStoreWrapper* wrapper, unsigned long objectId, CDynamicArray** largeObjects) {
  fWrapper = wrapper;
  fLargeObjects = largeObjects;
  fFirstFrameAt = -1;
  fEntryMapSlots = -1;
  fPipe.Bind(wrapper);
  fTextPipe.Bind(wrapper);
  if (fLargeObjects != nullptr) *fLargeObjects = nullptr;
  // Nothing a read does writes the object it reads, so its bytes may be read where the store keeps them.
  THostStore* inPlace = TStoreReadPipe::InPlaceStore(wrapper);
  if (!fPipe.SetPSSIDInPlace(inPlace, objectId)) fPipe.SetPSSID(objectId);
  if (const char* header = fPipe.TakeBuffered(kStoreObjectHeaderSize)) {
    fHeader.ReadFrom(header);
  } else {
    char bytes[kStoreObjectHeaderSize];
    fPipe.Read(bytes, kStoreObjectHeaderSize);
    fHeader.ReadFrom(bytes);
  }
  fPipe.SetPosition(kStoreObjectHeaderSize + kHintChunkSize * fHeader.hintChunks);
  if (fHeader.textId != 0 && !fTextPipe.SetPSSIDInPlace(inPlace, fHeader.textId))
    fTextPipe.SetPSSID(fHeader.textId);
  fPrecedents = TakePrecedentsForReading();
}

void TStoreObjectReader::Unbind() {
  if (fPrecedents != nullptr) GiveBackPrecedentsForReading(fPrecedents);
  fPrecedents = nullptr;
  fPipe.Unbind();
  fTextPipe.Park();
  fWrapper = nullptr;
  fLargeObjects = nullptr;
  fFrames.clear();
  fStack.Release();
}

namespace {

// The kept reader and whether a read holds it now.
TStoreObjectReader* gKeptReader = nullptr;
bool gKeptReaderLent = false;

}  // namespace

Ref TStoreObjectReader::ReadObject(TStoreWrapper* wrapper, unsigned long objectId,
                                   CDynamicArray** largeObjects) {
  if (gKeptReaderLent) {
    TStoreObjectReader reader(wrapper, objectId, largeObjects);
    return reader.Read();
  }
  if (gKeptReader == nullptr) gKeptReader = new TStoreObjectReader();
  // Unbound and free again however the read ends; nothing here allocates between the read's end
  // and the object's return.
  struct SLoan {
    SLoan() { gKeptReaderLent = true; }
    ~SLoan() {
      gKeptReader->Unbind();
      gKeptReaderLent = false;
    }
  } loan;
  gKeptReader->Bind(wrapper, objectId, largeObjects);
  return gKeptReader->Read();
}

Ref TStoreObjectReader::Read() {
  fEntryMapSlots = -1;
  RefVar root;
  fFlatStop.slot = -1;
  if (!ReadFlatFrame(root)) {
    if (fFlatStop.slot >= 0) {
      root = ContinueFlatFrame(root);
    } else {
      // What the straight read made is left to the collector; the general loop starts again.
      root = NILREF;
      fPrecedents->Reset();
      fFirstFrameAt = -1;
      fEntryMapSlots = -1;
      fPipe.SetPosition(kStoreObjectHeaderSize + kHintChunkSize * fHeader.hintChunks);
      if (fHeader.textId != 0 && !fTextPipe.SetPSSIDInPlace(fHeader.textId))
        fTextPipe.SetPSSID(fHeader.textId);
      root = ReadGraph();
    }
  }
  if (fEntryMapSlots >= 0) {
    // The root was made with its entry map: the two header slots follow the stored ones.
    Ref* slots = ObjectPtr(root.Get())->Slots();
    slots[fEntryMapSlots] = MAKEINT(static_cast<int32_t>(fHeader.uniqueId));
    slots[fEntryMapSlots + 1] = MAKEINT(static_cast<int32_t>(fHeader.modTime));
  } else if (IsFrame(root)) {
    if (fHeader.uniqueId != kAbsent) {
      RefVar tag(RSSYM_uniqueid);
      SetFrameSlot(root, tag, RefVar(MAKEINT(static_cast<int32_t>(fHeader.uniqueId))));
    }
    if (fHeader.modTime != kAbsent) {
      RefVar tag(RSSYM_modtime);
      SetFrameSlot(root, tag, RefVar(MAKEINT(static_cast<int32_t>(fHeader.modTime))));
    }
  }
  if (ISPTR(root.Get())) UndirtyObject(root);
  return root;
}

inline Ref TStoreObjectReader::ReadImmediate() {
  long number = 0;
  fPipe >> number;
  // Only integers, immediates and magic pointers: a heap pointer from the bytes would be forged.
  if (ISPTR(number)) ThrowDamaged();
  return number;
}

inline Ref TStoreObjectReader::ReadSymbol() {
  const Ref symbol = fWrapper->ReferenceToSymbol(ReadReference(fPipe));
  fPrecedents->AppendRef(symbol);
  return symbol;
}

inline Ref TStoreObjectReader::ReadPrecedent() {
  long position = 0;
  fPipe >> position;
  if (position < 0) ThrowFramesError(kFramesErrSizeTooLarge);
  return fPrecedents->At(position);
}

inline long TStoreObjectReader::ReadBinaryLength(uint8_t tag) {
  long length = 0;
  fPipe >> length;
  if (length < 0 || length >= kMaxBinaryLength) ThrowDamaged();
  if (tag == kStoreTagString && fHeader.textId == 0) ThrowDamaged();
  return length;
}

// `DirtyObject` for an object the reader has just made, without the call: the flat read marks each
// binary it makes this way.
inline void MarkMadeObjectWritten(Ref object) {
  ObjHeader* block = ObjectPtr(object);
  if (!block->Is(kObjReadOnly)) block->sizeAndFlags |= kObjDirty;
  NoteObjectWritten(block);
}

// A root frame whose stored slots are immediates, characters, nil, symbols, precedents, and binaries
// and strings whose class is a symbol or a precedent (a soup entry's usual form), read without the
// work list: the same objects made in the same order with the same precedent positions, the same
// checks, the same errors. At any other value it answers false. Where that value is a slot's (a frame
// holding an array or a frame, such as a soup's stored frame), the general loop goes on from it with
// the frame as far as it is read, as it would have reached it from the start. Else (a root that is no
// frame, a binary whose class is neither a symbol nor a precedent) its precedents, pipes and root
// (which holds the frame made so far) are set back by the caller.
bool TStoreObjectReader::ReadFlatFrame(RefVar& root) {
  unsigned char tag = 0;
  fPipe >> tag;
  if (tag != kStoreTagFrame) return false;
  const long position = fPrecedents->AppendRef(NILREF);
  const long reference = ReadReference(fPipe);
  RefVar map;
  if (fHeader.uniqueId != kAbsent && fHeader.modTime != kAbsent)
    map = fWrapper->ReferenceToEntryMap(reference);
  const bool entryMap = NOTNIL(map.Get());
  if (!entryMap) map = fWrapper->ReferenceToMap(reference);
  // The root holds the frame as it is read: no handle of its own.
  RefVar& frame = root;
  frame = AllocateFrameWithMap(map);
  fPrecedents->Replace(position, frame);
  fFirstFrameAt = position;
  // The frame was made with its map just now: its slots are its length.
  const long stored = UnsafeArrayLength(ObjectPtr(frame.Get())) - (entryMap ? 2 : 0);
  if (entryMap) fEntryMapSlots = stored;
  for (long i = 0; i < stored; ++i) {
    fPipe >> tag;
    Ref value = NILREF;
    switch (tag) {
      case kStoreTagImmediate:
        value = ReadImmediate();
        break;
      case kStoreTagCharacter:
      case kStoreTagUnicodeCharacter:
        value = ReadCharacterBody(fPipe, tag);
        break;
      case kStoreTagNIL:
        break;
      case kStoreTagSymbol:
        value = ReadSymbol();
        break;
      case kStoreTagPrecedent:
        value = ReadPrecedent();
        break;
      case kStoreTagBinary:
      case kStoreTagString: {
        const long length = ReadBinaryLength(tag);
        // The binary's position comes before its class's, as the general loop gives them; the binary
        // is made once its class is known, with that class and no write after.
        const long at = fPrecedents->AppendRef(NILREF);
        unsigned char classTag = 0;
        fPipe >> classTag;
        RefVar cls;
        if (classTag == kStoreTagSymbol) {
          cls = ReadSymbol();
        } else if (classTag == kStoreTagPrecedent) {
          cls = ReadPrecedent();
        } else {
          return false;
        }
        // Only tag 7 makes symbols: an object of the symbol class would be an unhashed symbol.
        if (cls.Get() == kSymbolClass) ThrowDamaged();
        const EHostOrder order = tag == kStoreTagBinary ? HostOrderOfClass(cls.Get()) : kHostOrderText;
        RefVar binary(gHeap->AllocateBinaryToFill(cls, length));
        fPrecedents->Replace(at, binary);
        // Marked written, as a class set on a made object leaves it.
        MarkMadeObjectWritten(binary.Get());
        ReadBinaryData(binary, tag, length, order);
        value = binary.Get();
        break;
      }
      default:
        fFlatStop = {i, stored, tag};
        return false;
    }
    // Looked up again after each value: reading one may move the frame.
    ObjectPtr(frame.Get())->Slots()[i] = value;
  }
  // Left unmarked by `Read`, after its header slots.
  return true;
}

Ref TStoreObjectReader::ContinueFlatFrame(const RefVar& frame) {
  // The values before the slot were made, and took their precedent positions, as the general loop
  // makes them; it reads the rest into the frame from the value whose tag was read.
  fFrames.clear();
  fStack.Clear();
  Push(frame.Get(), kStoreTagFrame, fFlatStop.stored);
  fFrames.back().next = fFlatStop.slot;
  Ref first = NILREF;
  bool complete = BeginTag(fFlatStop.tag, &first);
  return ContinueGraph(complete, first);
}

// Reads one tag: a leaf's value, or false after pushing a container.
bool TStoreObjectReader::Begin(Ref* value) {
  unsigned char tag = 0;
  fPipe >> tag;
  return BeginTag(tag, value);
}

inline bool TStoreObjectReader::BeginTag(unsigned char tag, Ref* value) {
  switch (tag) {
    case kStoreTagImmediate:
      *value = ReadImmediate();
      return true;
    case kStoreTagCharacter:
    case kStoreTagUnicodeCharacter:
      *value = ReadCharacterBody(fPipe, tag);
      return true;
    case kStoreTagNIL:
      *value = NILREF;
      return true;
    case kStoreTagBinary:
    case kStoreTagString: {
      const long length = ReadBinaryLength(tag);
      RefVar binary(AllocateBinary(RefVar(RSSYMbinary), length));
      fPrecedents->Append(binary);
      Push(binary, tag, 1);
      return false;
    }
    case kStoreTagArray:
    case kStoreTagPlainArray: {
      long count = 0;
      fPipe >> count;
      if (count < 0 || count >= kMaxSlotCount) ThrowDamaged();
      RefVar array(AllocateArray(RefVar(RSSYMarray), count));
      fPrecedents->Append(array);
      Push(array, tag, tag == kStoreTagArray ? count + 1 : count);
      return false;
    }
    case kStoreTagFrame: {
      long position = fPrecedents->Append(RefVar(NILREF));
      long reference = ReadReference(fPipe);
      // A root frame with both header words (a soup entry) gets its two header slots with its map,
      // a map shared by the entries read through the same reference, rather than by adding them.
      RefVar map;
      if (fFrames.empty() && fHeader.uniqueId != kAbsent && fHeader.modTime != kAbsent)
        map = fWrapper->ReferenceToEntryMap(reference);
      bool entryMap = NOTNIL(map.Get());
      if (!entryMap) map = fWrapper->ReferenceToMap(reference);
      RefVar frame(AllocateFrameWithMap(map));
      fPrecedents->Replace(position, frame);
      if (fFirstFrameAt < 0) fFirstFrameAt = position;
      long stored = Length(frame) - (entryMap ? 2 : 0);
      if (entryMap) fEntryMapSlots = stored;
      Push(frame, tag, stored);
      return false;
    }
    case kStoreTagSymbol:
      *value = ReadSymbol();
      return true;
    case kStoreTagPrecedent:
      *value = ReadPrecedent();
      return true;
    case kStoreTagSmallRect: {
      char bytes[4];
      fPipe.Read(bytes, 4);
      RefVar frame(UnpackSmallRect(static_cast<long>(GetBigEndian32(bytes))));
      fPrecedents->Append(frame);
      UndirtyObject(frame);
      *value = frame;
      return true;
    }
    case kStoreTagLargeBinary: {
      char bytes[8];
      fPipe.Read(bytes, 8);
      uint32_t id = GetBigEndian32(bytes);
      long classReference = static_cast<long>(GetBigEndian32(bytes + 4));
      RefVar binary;
      if (fLargeObjects != nullptr) {
        if (*fLargeObjects == nullptr) *fLargeObjects = new CDynamicArray;
        (*fLargeObjects)->InsertElementsBefore((*fLargeObjects)->Count(), &id, 1);
      } else {
        PLargeObjects& large = RequireLargeObjects();
        binary = large.LoadLargeBinary(fWrapper, id, classReference);
        if (fFirstFrameAt >= 0) large.SetEntry(binary, RefVar(fPrecedents->At(fFirstFrameAt)));
      }
      fPrecedents->Append(binary);
      *value = binary;
      return true;
    }
    default:
      ThrowDamaged();
  }
}

// Hands a value to the innermost container: a class first for tags 3, 4 and 8, then the elements.
void TStoreObjectReader::Accept(Ref value) {
  SFrame& frame = fFrames.back();
  long i = frame.next++;
  Ref object = TopObject();
  if (frame.tag == kStoreTagFrame) {
    Slots(object)[i] = value;
  } else if (i == 0 && frame.tag != kStoreTagPlainArray) {
    // Only tag 7 makes symbols: an object of the symbol class would be an unhashed symbol.
    if (value == kSymbolClass) ThrowDamaged();
    RefVar cls(value);
    SetClass(RefVar(object), cls);
  } else {
    SetArraySlotRef(object, frame.tag == kStoreTagPlainArray ? i : i - 1, value);
  }
}

void TStoreObjectReader::ReadBinaryData(const RefVar& object, uint8_t tag, long length, EHostOrder order) {
  TStoreReadPipe& pipe = tag == kStoreTagBinary ? fPipe : fTextPipe;
  // Bytes the pipe holds in its buffer (an object read where a host store keeps it, a text decoded
  // whole) go straight into the binary and are swapped there: nothing runs between taking them and
  // copying them, and the binary is looked up after any fetch that may have moved it.
  if (const char* bytes = pipe.TakeBuffered(length)) {
    char* target = BinaryData(object);
    if (length > 0) std::memcpy(target, bytes, static_cast<size_t>(length));
    SwapHostOrder(order, target, length);
    return;
  }
  // Else into a buffer first, since a store's read may run code that moves objects; a short binary's
  // buffer is on the stack.
  char small[kSmallBinaryBuffer];
  std::vector<char> large;
  char* data = small;
  if (length > kSmallBinaryBuffer) {
    large.resize(static_cast<size_t>(length));
    data = large.data();
  }
  pipe.Read(data, length);
  SwapHostOrder(order, data, length);
  if (length > 0) std::memcpy(BinaryData(object), data, static_cast<size_t>(length));
}

// Completes the innermost container and answers it.
Ref TStoreObjectReader::Finish() {
  uint8_t tag = fFrames.back().tag;
  RefVar object(PopFrame());
  if (tag == kStoreTagBinary || tag == kStoreTagString) {
    ReadBinaryData(object, tag, Length(object),
                   tag == kStoreTagBinary ? HostOrderOf(object.Get()) : kHostOrderText);
  } else {
    if (tag != kStoreTagFrame) BindStoredNative(object);
    UndirtyObject(object);
  }
  return object;
}

namespace {

// Walks the values of a stream with a work list: each entry is a number of values still to walk, or
// (negative) a number of bytes to skip once the values above it are done.
template <class Source>
bool WalkValues(Source& source, PStoreValueVisitor& visitor) {
  std::vector<long> work{1};
  while (!work.empty()) {
    long& top = work.back();
    if (top <= 0) {
      long skip = -top;
      work.pop_back();
      source.Skip(skip);
      continue;
    }
    if (--top == 0) work.pop_back();
    unsigned char tag = source.Byte();
    switch (tag) {
      case kStoreTagImmediate:
      case kStoreTagPrecedent:
        source.Compact();
        break;
      case kStoreTagCharacter:
        source.Skip(1);
        break;
      case kStoreTagUnicodeCharacter:
        source.Skip(2);
        break;
      case kStoreTagNIL:
        break;
      case kStoreTagSmallRect:
        source.Skip(4);
        break;
      case kStoreTagBinary:
      case kStoreTagString: {
        long length = source.Compact();
        if (length < 0) ThrowDamaged();
        if (tag == kStoreTagBinary && length > 0) work.push_back(-length);
        work.push_back(1);
        break;
      }
      case kStoreTagArray:
      case kStoreTagPlainArray: {
        long count = source.Compact();
        if (count < 0) ThrowDamaged();
        if (count > 0) work.push_back(count);
        if (tag == kStoreTagArray) work.push_back(1);
        break;
      }
      case kStoreTagFrame: {
        long offset = source.Offset();
        long count = visitor.MapReference(source.Reference(), offset);
        if (count > 0) work.push_back(count);
        break;
      }
      case kStoreTagSymbol: {
        long offset = source.Offset();
        visitor.SymbolReference(source.Reference(), offset);
        break;
      }
      case kStoreTagLargeBinary: {
        uint32_t id = source.Word();
        long classReference = static_cast<long>(source.Word());
        if (visitor.LargeBinary(id, classReference)) return true;
        break;
      }
      default:
        ThrowDamaged();
    }
  }
  return false;
}

struct PipeSource {
  TStoreReadPipe& pipe;
  unsigned char Byte() {
    unsigned char byte = 0;
    pipe >> byte;
    return byte;
  }
  long Compact() {
    long number = 0;
    pipe >> number;
    return number;
  }
  void Skip(long count) { pipe.Skip(count); }
  long Offset() const { return 0; }
  long Reference() { return ReadReference(pipe); }
  uint32_t Word() {
    char bytes[4];
    pipe.Read(bytes, 4);
    return GetBigEndian32(bytes);
  }
};

// Bytes in memory; reading past them is the read pipe's error.
struct MemorySource {
  const char* bytes;
  long length;
  long at;
  void Need(long count) {
    if (count < 0 || count > length - at) ThrowOSErr(kStoreErrOutOfObject);
  }
  unsigned char Byte() {
    Need(1);
    return static_cast<unsigned char>(bytes[at++]);
  }
  long Compact() {
    unsigned char first = Byte();
    if (first != kCompactNumberEscape) return first;
    return static_cast<int32_t>(Word());
  }
  void Skip(long count) {
    Need(count);
    at += count;
  }
  long Offset() const { return at; }
  long Reference() {
    Need(3);
    const auto* b = reinterpret_cast<const unsigned char*>(bytes + at);
    at += 3;
    return long{b[0]} << 16 | long{b[1]} << 8 | b[2];
  }
  uint32_t Word() {
    Need(4);
    uint32_t word = GetBigEndian32(bytes + at);
    at += 4;
    return word;
  }
};

}  // namespace

bool WalkStoreValue(TStoreReadPipe& pipe, PStoreValueVisitor& visitor) {
  PipeSource source{pipe};
  return WalkValues(source, visitor);
}

bool WalkStoreValue(const char* bytes, long length, long start, PStoreValueVisitor& visitor) {
  MemorySource source{bytes, length, start};
  source.Need(0);
  if (start < 0 || start > length) ThrowOSErr(kStoreErrOutOfObject);
  return WalkValues(source, visitor);
}

long TStoreObjectReader::EachLargeObjectDo(LargeObjectProc proc, void* data) {
  struct Visitor : PStoreValueVisitor {
    TStoreWrapper* wrapper;
    LargeObjectProc proc;
    void* data;
    long MapReference(long reference, long) override {
      RefVar map(wrapper->ReferenceToMap(reference));
      return ComputeMapSize(map);
    }
    void SymbolReference(long, long) override {}
    bool LargeBinary(unsigned long id, long classReference) override {
      return proc(wrapper, id, classReference, data) != 0;
    }
  } visitor;
  visitor.wrapper = fWrapper;
  visitor.proc = proc;
  visitor.data = data;
  return WalkStoreValue(fPipe, visitor) ? 1 : 0;
}
