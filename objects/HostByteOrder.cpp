// Deciding from a binary's class whether its bytes are held in host order, and swapping them. Nothing
// here allocates except `HostOrderOfClassName`, which interns a name when an inheritance frame exists.
#include "objects/HostByteOrder.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "objects/Cloning.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace {

constexpr const char* kStringClassName = "string";

constexpr const char* kRealClassNames[] = {"real"};
constexpr const char* kTextClassNames[] = {"text", "textData", "TextBox"};
constexpr const char* kShapeClassNames[] = {"boundsRect", "rectangle",    "oval",        "roundRectangle",
                                            "line",       "polygonShape", "polygonData", "regionData",
                                            "wedge",      "polygon"};

template <size_t N>
bool NameIsOneOf(const char* name, const char* const (&names)[N]) {
  for (const char* candidate : names) {
    if (symcmp(name, candidate) == 0) return true;
  }
  return false;
}

// True when prefix, upper-cased, begins name and is followed by its end or a ".".
bool DottedPrefix(const char* name, const char* prefix) {
  size_t length = std::strlen(prefix);
  for (size_t k = 0; k < length; ++k) {
    if (std::toupper(static_cast<unsigned char>(name[k])) !=
        std::toupper(static_cast<unsigned char>(prefix[k])))
      return false;
    if (name[k] == 0) return false;
  }
  return name[length] == 0 || name[length] == '.';
}

bool InheritanceFrameUsable() {
  return ISREALPTR(gInheritanceFrame) && IsFrame(gInheritanceFrame);
}

// The subclass test against `string`: a dotted name by its prefix, any other name by following the
// inheritance frame. Symbols are compared by name, so the ROM's, the heap's and a frames part's
// `string` are all the same class. A chain longer than the frame has slots is a cycle and ends the
// walk with no answer.
bool IsSubclassOfString(Ref objClass) {
  const char* name = SymbolName(objClass);
  if (symcmp(name, kStringClassName) == 0) return true;
  if (std::strchr(name, '.') != nullptr) return DottedPrefix(name, kStringClassName);
  if (!InheritanceFrameUsable()) return false;
  // The first step before the bound: most classes have no superclass there.
  Ref current = GetFrameSlotRef(gInheritanceFrame, objClass);
  if (!IsSymbol(current)) return false;
  if (symcmp(SymbolName(current), kStringClassName) == 0) return true;
  long steps = Length(gInheritanceFrame);
  while (steps-- > 0) {
    current = GetFrameSlotRef(gInheritanceFrame, current);
    if (!IsSymbol(current)) return false;
    if (symcmp(SymbolName(current), kStringClassName) == 0) return true;
  }
  return false;
}

inline uint64_t SwapBytePairs(uint64_t word) {
  return ((word & 0x00FF00FF00FF00FFull) << 8) | ((word >> 8) & 0x00FF00FF00FF00FFull);
}

void Swap16(unsigned char* data, long length) {
  long units = length / 2;
  long k = 0;
  // Four units at a time through a 64-bit word; the compiler turns the loop into vector shuffles.
  for (; k + 4 <= units; k += 4) {
    uint64_t word;
    std::memcpy(&word, data + 2 * k, sizeof word);
    word = SwapBytePairs(word);
    std::memcpy(data + 2 * k, &word, sizeof word);
  }
  for (; k < units; ++k) {
    unsigned char first = data[2 * k];
    data[2 * k] = data[2 * k + 1];
    data[2 * k + 1] = first;
  }
}

void Swap64(unsigned char* data, long length) {
  long units = length / 8;
  for (long k = 0; k < units; ++k) {
    uint64_t word;
    std::memcpy(&word, data + 8 * k, sizeof word);
    word = __builtin_bswap64(word);
    std::memcpy(data + 8 * k, &word, sizeof word);
  }
}

}  // namespace

EHostOrder HostOrderOf(Ref object) {
  if (!ISREALPTR(object)) return kHostOrderNone;
  // An entry not yet read from its store is a frame; it is not read in just to be told so.
  ObjHeader* header = FaultCheckObjectPtr(object);
  if (header == nullptr || header->IsSlotted()) return kHostOrderNone;
  // A binary's class is its class word (a symbol's is the immediate symbol class, kind 0).
  return HostOrderOfClass(header->objClass);
}

namespace {

// The last answers for a few classes, each with the state it was found in: the heap generation (a
// collection, which may move the frame or reuse a class's address, raises it), the inheritance
// frame's reference and the count of writes into it (in place, a resize or a replacement). The frame
// is script-writable (`classes`), so an answer holds only while all three are unchanged. Magic
// pointers are not kept: their tables may be replaced.
struct SClassOrderAnswer {
  Ref objClass = NILREF;
  Ref frame = NILREF;
  unsigned long generation = 0;
  unsigned long frameWrites = 0;
  EHostOrder kind = kHostOrderNone;
};

// Searched whole, so that up to four classes in use together never push each other out; a new answer
// takes the place after the last one taken.
constexpr size_t kClassOrderAnswers = 4;
SClassOrderAnswer gClassOrderAnswers[kClassOrderAnswers];
size_t gNextClassOrderAnswer = 0;

EHostOrder HostOrderOfClassFound(Ref objClass);

}  // namespace

EHostOrder HostOrderOfClass(Ref objClass) {
  if (!ISPTR(objClass)) return HostOrderOfClassFound(objClass);
  for (const SClassOrderAnswer& answer : gClassOrderAnswers) {
    if (answer.objClass == objClass && answer.generation == gHeapGeneration &&
        answer.frame == gInheritanceFrame && answer.frameWrites == gWatchedObjectWrites)
      return answer.kind;
  }
  EHostOrder kind = HostOrderOfClassFound(objClass);
  // Finding the answer allocates nothing, so the state it was found in is the present one. Writes into
  // an object no longer watched go uncounted, so watching another one forgets every answer.
  const ObjHeader* watched = InheritanceFrameUsable() ? ObjectPtr(gInheritanceFrame) : nullptr;
  if (watched != gWatchedObject) {
    gWatchedObject = watched;
    ++gWatchedObjectWrites;
  }
  gClassOrderAnswers[gNextClassOrderAnswer] = {objClass, gInheritanceFrame, gHeapGeneration,
                                               gWatchedObjectWrites, kind};
  gNextClassOrderAnswer = (gNextClassOrderAnswer + 1) % kClassOrderAnswers;
  return kind;
}

namespace {

EHostOrder HostOrderOfClassFound(Ref objClass) {
  const char* name = ClassSymbolName(objClass);
  if (name == nullptr) return kHostOrderNone;
  if (ISMAGICPTR(objClass))
    objClass = gMagicPointerTables[MagicPointerTable(objClass)][MagicPointerIndex(objClass)];
  if (IsSubclassOfString(objClass)) return kHostOrderText;
  return HostOrderOfOtherName(name);
}

}  // namespace

const char* ClassSymbolName(Ref objClass) {
  if (ISMAGICPTR(objClass)) {
    int64_t table = MagicPointerTable(objClass);
    int64_t entry = MagicPointerIndex(objClass);
    // Table 1 names frames, never symbols.
    if (table < 0 || table == 1 || table >= kMagicPointerTableCount) return nullptr;
    if (gMagicPointerTables[table] == nullptr || entry >= gMagicPointerTableCounts[table]) return nullptr;
    objClass = gMagicPointerTables[table][entry];
  }
  if (!ISPTR(objClass) || !IsSymbol(objClass)) return nullptr;
  return SymbolName(objClass);
}

EHostOrder HostOrderOfClassName(const char* name) {
  if (name == nullptr) return kHostOrderNone;
  if (ClassNameIsNamed(name, kStringClassName)) return kHostOrderText;
  if (InheritanceFrameUsable() && Length(gInheritanceFrame) > 0) {
    RefVar symbol(Intern(name));
    if (IsSubclassOfString(symbol)) return kHostOrderText;
  }
  return HostOrderOfOtherName(name);
}

EHostOrder HostOrderOfOtherName(const char* name) {
  if (NameIsOneOf(name, kRealClassNames)) return kHostOrderReal;
  if (NameIsOneOf(name, kTextClassNames)) return kHostOrderText;
  if (NameIsOneOf(name, kShapeClassNames)) return kHostOrderShape;
  return kHostOrderNone;
}

bool ClassNameIsNamed(const char* name, const char* base) {
  if (symcmp(name, base) == 0) return true;
  size_t baseLength = std::strlen(base);
  if (std::strchr(name, '.') == nullptr || std::strlen(name) <= baseLength) return false;
  if (name[baseLength] != '.') return false;
  for (size_t k = 0; k < baseLength; ++k) {
    if (std::tolower(static_cast<unsigned char>(name[k])) !=
        std::tolower(static_cast<unsigned char>(base[k])))
      return false;
  }
  return true;
}

EHostOrder SwapHostOrder(EHostOrder kind, void* data, long length) {
  unsigned char* bytes = static_cast<unsigned char*>(data);
  switch (kind) {
    case kHostOrderText:
    case kHostOrderShape:
      Swap16(bytes, length);
      break;
    case kHostOrderReal:
      Swap64(bytes, length);
      break;
    case kHostOrderNone:
      break;
  }
  return kind;
}

bool HostWriteOldByteOrder() {
  // -1 until the environment has been read; concurrent first readers store the same answer.
  static int32_t old = -1;
  if (old < 0) old = std::getenv("VELTOR_OLD_BYTE_ORDER") != nullptr ? 1 : 0;
  return old == 1;
}

TBinaryBytesAsROM::TBinaryBytesAsROM(const RefVar& binary) : fBinary(binary), fKind(HostOrderOf(binary)) {
  if (fKind != kHostOrderNone) SwapHostOrder(fKind, BinaryData(fBinary), Length(fBinary));
}

TBinaryBytesAsROM::~TBinaryBytesAsROM() {
  if (fKind != kHostOrderNone) SwapHostOrder(fKind, BinaryData(fBinary), Length(fBinary));
}
