// Gestalt, serial number, boot results, heap statistics and reboot. The system's gestalt records are
// rows of host words from the kernel's gestalt service; each known selector becomes a clone of the
// ROM's canonical frame for it. Script-defined records are marshalled in and out by their type
// description; the scratch buffer they are read into only grows.
#include "system/world/SystemNatives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/DaveHeap.h"
#include "base/Exceptions.h"
#include "base/HeapWalk.h"
#include "base/Memory.h"
#include "interpreter/Marshalling.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "kernel/NameServer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/Reboot.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "system/world/PowerNatives.h"
#include "system/world/ProtocolNatives.h"
#include "system/world/VeltWorld.h"
#include "views/core/Splash.h"

namespace {

// These selectors all lie between kFirstSystemGestaltSelector and kLastSystemGestaltSelector, so
// ScriptGestalt refuses them; only the integer form of FGestalt reaches these records.
constexpr unsigned long kGestaltVersion = 0x1000002;
constexpr unsigned long kGestaltSystemInfo = 0x1000003;
constexpr unsigned long kGestaltRebootInfo = 0x1000004;
constexpr unsigned long kGestaltNewtonScriptVersion = 0x1000005;
constexpr unsigned long kGestaltPatchInfo = 0x1000006;
constexpr unsigned long kGestaltRexInfo = 0x1000009;
constexpr long kPatchCount = 5;
constexpr long kRexCount = 4;
// Four rows of ten words fill kSystemRecordWords exactly, and the patch record needs 1 + 5 * 4 =
// 21. Raising a count means enlarging that buffer too, because SystemGestalt indexes its rows
// without a bounds check.
constexpr long kRexWords = 10;
// The largest system record: 40 words.
constexpr long kSystemRecordWords = 40;

// The scratch buffer of script-defined records (never shrunk) and the selectors scripts registered.
std::vector<uint8_t> gGestaltScratch(1);
// Membership here decides the byte order in which ScriptGestalt reads a record back. Entries are
// added by UpdateGestalt once the kernel has accepted a record.
std::vector<unsigned long> gScriptGestaltSelectors;

// Callers write into the answer, so they get a clone and the shared ROM frame stays as it is. When
// the ROM object is not a frame, an empty one takes its place and the slots are still set.
Ref CanonicalClone(const char* name) {
  RefVar canonical(WorldROMObject(name));
  return IsFrame(canonical) ? Clone(canonical) : AllocateFrame();
}

void SetSystemSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, RefVar(value));
}

// The low 32 bits of a word as a script integer.
Ref Low32(unsigned long word) {
  // The mask also drops the sign: a word whose low half is 0xFFFFFFFF gives 4294967295, not -1.
  return MAKEINT(static_cast<long>(word & 0xFFFFFFFF));
}

// Rounds a signed 16.16 number to the nearest integer by adding one half before the shift:
// 0x00648000 (100.5) becomes 101 and 0xFFFF8000 (-0.5) becomes 0. The sum is taken in 64 bits
// because 0x7FFFFFFF plus 0x8000 would overflow 32.
Ref FixedToInteger(uint32_t value) {
  return MAKEINT(static_cast<long>((static_cast<int64_t>(static_cast<int32_t>(value)) + 0x8000) >> 16));
}

// Reads words 0 to 12 of the record. The caller passes a zero-filled array, so a word that the
// service did not write shows up as 0.
Ref SystemInfoFrame(const unsigned long* words) {
  RefVar frame(CanonicalClone("canonicalgestaltsysteminfo"));
  const char* const kLeading[] = {"manufacturer", "machineType", "ROMVersion",   "ROMStage",
                                  "RAMSize",      "screenwidth", "screenheight", "patchVersion"};
  // The order of kLeading is the layout of the record: name k takes word k, so the names cannot be
  // reordered freely.
  for (long k = 0; k < 8; ++k)
    SetSystemSlot(frame, kLeading[k], Low32(words[k]));
  // The screen's resolutions, 16 bits each: horizontal above vertical.
  SetSystemSlot(frame, "screenresolutionx", MAKEINT(static_cast<long>((words[8] >> 16) & 0xFFFF)));
  // A word of 0x00640050 gives 100 for x and 80 for y.
  SetSystemSlot(frame, "screenresolutiony", MAKEINT(static_cast<long>(words[8] & 0xFFFF)));
  SetSystemSlot(frame, "screendepth", Low32(words[9]));
  // The tablet's resolutions, 16.16 each: horizontal in the low half of the word, vertical above.
  SetSystemSlot(frame, "tabletresolutionx", FixedToInteger(static_cast<uint32_t>(words[10] & 0xFFFFFFFF)));
  // This shift needs an unsigned long of 64 bits, since both resolutions travel in one host word.
  SetSystemSlot(frame, "tabletresolutiony",
                FixedToInteger(static_cast<uint32_t>((words[10] >> 32) & 0xFFFFFFFF)));
  const char* const kCPUs[] = {"arm610a", "arm710a", "strongarm"};
  unsigned long cpu = words[11] & 0xFFFFFFFF;
  // The codes start at 1, so code 3 picks kCPUs[2], "strongarm". Any other code, 0 included,
  // leaves the slot as the canonical frame has it.
  if (cpu >= 1 && cpu <= 3) SetSystemSlot(frame, "cputype", Intern(kCPUs[cpu - 1]));
  // The speed is a signed 16.16 number and keeps its fraction as a real: 0x00148000 becomes 20.5.
  SetSystemSlot(frame, "cpuspeed",
                MakeReal(static_cast<double>(static_cast<int32_t>(words[12] & 0xFFFFFFFF)) / 65536.0));
  // The version text is built from words 2, 3 and 7, the same ones that went out above as
  // ROMVersion, ROMStage and patchVersion.
  TGestaltSystemInfo info;
  info.fROMVersion = words[2] & 0xFFFFFFFF;
  info.fROMStage = words[3] & 0xFFFFFFFF;
  info.fPatchVersion = words[7] & 0xFFFFFFFF;
  unsigned short text[kVersionTextLength] = {};
  VersionString(&info, text);
  // The count stops one short of the array's end, so copying length + 1 characters stays inside
  // text. A text of three characters makes a binary of four with its terminator, and an empty text
  // makes one of the terminator alone.
  long length = 0;
  while (length < kVersionTextLength - 1 && text[length] != 0)
    ++length;
  RefVar string(AllocateBinary(RefVar(Intern("string")), (length + 1) * static_cast<long>(sizeof(UniChar))));
  std::memcpy(BinaryData(string.Get()), text, static_cast<size_t>(length + 1) * sizeof(UniChar));
  SetSystemSlot(frame, "ROMversionstring", string.Get());
  return frame.Get();
}

// Works in two passes over the selector: the first switch turns unknown selectors into NIL before
// the kernel is asked, the second shapes the words that came back. A selector added to one switch
// must be added to the other.
Ref SystemGestalt(unsigned long selector) {
  unsigned long words[kSystemRecordWords] = {};
  TUGestalt gestalt;
  // The size goes in as the buffer's capacity in bytes. The value that comes back is not
  // consulted: the zeroed array covers a shorter record.
  unsigned long size = sizeof words;
  switch (selector) {
    case kGestaltVersion:
    case kGestaltNewtonScriptVersion:
    case kGestaltSystemInfo:
    case kGestaltRebootInfo:
    case kGestaltPatchInfo:
    case kGestaltRexInfo:
      break;
    default:
      return NILREF;
  }
  if (gestalt.Gestalt(selector, words, &size) != 0) return NILREF;
  switch (selector) {
    case kGestaltVersion:
    case kGestaltNewtonScriptVersion: {
      RefVar frame(CanonicalClone("canonicalgestaltversion"));
      SetSystemSlot(frame, "version", Low32(words[0]));
      return frame.Get();
    }
    case kGestaltSystemInfo:
      return SystemInfoFrame(words);
    case kGestaltRebootInfo: {
      RefVar frame(CanonicalClone("canonicalgestaltrebootinfo"));
      SetSystemSlot(frame, "rebootreason", Low32(words[0]));
      SetSystemSlot(frame, "rebootCount", Low32(words[1]));
      return frame.Get();
    }
    case kGestaltPatchInfo: {
      RefVar frame(CanonicalClone("canonicalgestaltpatchinfo"));
      SetSystemSlot(frame, "fTotalPatchPageCount", Low32(words[0]));
      RefVar patches(AllocateArray(NILREF, kPatchCount));
      const char* const kNames[] = {"fPatchCheckSum", "fPatchVersion", "fPatchPageCount",
                                    "fPatchFirstPageIndex"};
      // Word 0 is the total, and the patches follow in groups of four words, so field k of patch i
      // is word 1 + 4 * i + k. For the version (k = 1) of patch 2 that is word 10.
      for (long i = 0; i < kPatchCount; ++i) {
        // Each row needs a clone of its own; with one shared frame all rows of the array would
        // show the last patch.
        RefVar element(CanonicalClone("canonicalgestaltpatchinfoarrayelement"));
        for (long k = 0; k < 4; ++k)
          SetSystemSlot(element, kNames[k], Low32(words[1 + 4 * i + k]));
        SetArraySlotRef(patches.Get(), i, element.Get());
      }
      SetSystemSlot(frame, "fPatch", patches.Get());
      return frame.Get();
    }
    // Only kGestaltRexInfo arrives here, because the first switch has returned for every selector
    // without a case. Its answer is a bare array, not a frame as for the others.
    default: {
      RefVar elements(AllocateArray(NILREF, kRexCount));
      const char* const kNames[] = {"signatureA", "signatureB", "checksum", "headerVersion", "manufacturer",
                                    "version",    "length",     "id",       "start",         "count"};
      for (long i = 0; i < kRexCount; ++i) {
        RefVar element(CanonicalClone("canonicalgestaltrexinfoarrayelement"));
        // The rows lie one after the other from word 0. The last field of the last row is word 10
        // * 3 + 9 = 39, the end of the buffer.
        for (long k = 0; k < kRexWords; ++k)
          SetSystemSlot(element, kNames[k], Low32(words[kRexWords * i + k]));
        SetArraySlotRef(elements.Get(), i, element.Get());
      }
      return elements.Get();
    }
  }
}

bool ScriptRegistered(unsigned long selector) {
  return std::find(gScriptGestaltSelectors.begin(), gScriptGestaltSelectors.end(), selector) !=
         gScriptGestaltSelectors.end();
}

// The request is an array of selector, type description and size. The size must be an integer, but
// its value is not used: the length comes from the kernel. A malformed request, a refused selector
// and a failed read all answer NIL.
Ref ScriptGestalt(const RefVar& request) {
  if (Length(request) < 3) return NILREF;
  Ref selectorRef = GetArraySlotRef(request.Get(), 0);
  RefVar typeSpec(GetArraySlotRef(request.Get(), 1));
  Ref sizeRef = GetArraySlotRef(request.Get(), 2);
  if (!ISINT(selectorRef) || !ISINT(sizeRef) || !IsArray(typeSpec)) return NILREF;
  auto selector = static_cast<unsigned long>(RINT(selectorRef));
  if (selector >= kFirstSystemGestaltSelector && selector <= kLastSystemGestaltSelector) return NILREF;
  TUGestalt gestalt;
  // In goes the capacity of the scratch buffer, out comes the size of the record. With the initial
  // one-byte buffer and a 12-byte record the first call reports 12, the buffer grows to 12 and the
  // second call fetches the whole record.
  unsigned long size = gGestaltScratch.size();
  if (gestalt.Gestalt(selector, gGestaltScratch.data(), &size) != 0) return NILREF;
  if (size > gGestaltScratch.size()) {
    gGestaltScratch.resize(size);
    if (gestalt.Gestalt(selector, gGestaltScratch.data(), &size) != 0) return NILREF;
  }
  // Records that scripts registered were marshalled in the handheld's byte order; others lie as the
  // native code that registered them wrote them.
  long error = 0;
  // The byte order is a setting that outlasts this call, so the previous one is kept and must be
  // put back on every path from here on.
  bool previousOrder = SetMarshalDeviceOrder(ScriptRegistered(selector));
  RefVar value(NILREF);
  const uint8_t* cursor = gGestaltScratch.data();
  // Should the second call report a size above the buffer's, the minimum still keeps the reader
  // inside the buffer.
  const uint8_t* end = gGestaltScratch.data() + std::min<size_t>(size, gGestaltScratch.size());
  TExceptionHandler handler;
  // An exception while unmarshalling is caught here so that the byte order is restored before
  // returning. It then becomes NIL, as does a nonzero error code.
  Exception* caught = handler.Run([&] { value = UnmarshalValue(&cursor, end, typeSpec, false, &error, 0); });
  SetMarshalDeviceOrder(previousOrder);
  if (caught != nullptr) return NILREF;
  return error == 0 ? value.Get() : NILREF;
}

// Does the work of both FRegisterGestalt and FReplaceGestalt; they differ only in the kernel call
// chosen by `replace`. The size must be an integer but is not used otherwise, as the length is
// computed from the value and its type description.
Ref UpdateGestalt(const RefVar& selector, const RefVar& typeSpec, const RefVar& value, const RefVar& size,
                  bool replace) {
  if (!ISINT(selector.Get()) || !ISINT(size.Get()) || !IsArray(typeSpec) || !IsArray(value)) return NILREF;
  long recordSize = 0;
  if (MarshalArgumentSize(value, typeSpec, &recordSize, 0) != 0 || recordSize < 0) return NILREF;
  // Growing the scratch buffer now lets a later ScriptGestalt read this record with its first
  // call.
  if (static_cast<size_t>(recordSize) > gGestaltScratch.size())
    gGestaltScratch.resize(static_cast<size_t>(recordSize));
  void* block = nullptr;
  // A failing call may or may not have left a block behind; freeing a null pointer does nothing,
  // so one path serves both.
  if (MarshalArguments(value, typeSpec, &block, 0) != 0 || block == nullptr) {
    std::free(block);
    return NILREF;
  }
  auto code = static_cast<unsigned long>(RINT(selector.Get()));
  TUGestalt gestalt;
  long result = replace ? gestalt.ReplaceGestalt(code, block, static_cast<unsigned long>(recordSize))
                        : gestalt.RegisterGestalt(code, block, static_cast<unsigned long>(recordSize));
  // The kernel reads the record where it lies from now on: only a refused one is freed.
  if (result != 0) {
    std::free(block);
    return NILREF;
  }
  // A selector is entered once, so registering and then replacing a record leaves one entry. At
  // kMaxScriptGestaltSelectors entries the list stops growing, and the answer is still TRUE.
  if (!ScriptRegistered(code) &&
      static_cast<long>(gScriptGestaltSelectors.size()) < kMaxScriptGestaltSelectors)
    gScriptGestaltSelectors.push_back(code);
  return TRUEREF;
}

// Sizes become script integers through their low 32 bits, and so do addresses, which scripts see as
// the address word with its two low bits cleared taken as an integer (the address divided by 4): every
// result is a valid integer whatever the host's addresses.
Ref Truncated(uintptr_t value) {
  return MAKEINT(static_cast<long>(value & 0xFFFFFFFF));
}
// An address of 0x12345678 is reported as 0x048D159E; the upper half of a 64-bit address is
// dropped.
Ref AddressInteger(uintptr_t address) {
  return MAKEINT(static_cast<long>((address & 0xFFFFFFFC) >> 2));
}

// The start address, size and free bytes of a heap's blocks; the walk starts
// again when the heap changes under it.
void HeapFigures(Heap heap, uintptr_t* start, uintptr_t* size, uintptr_t* free) {
  *start = *size = *free = 0;
  // The results were zeroed first, so a missing heap reports 0 for all three. The same holds when
  // all eight attempts below are cut short by changes.
  if (heap == nullptr) return;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Each step of the walk passes this seed, and an answer of 0 means that the heap no longer
    // matches it. The figures gather in locals, so an abandoned walk leaves nothing in the
    // results.
    uintptr_t seed = HeapSeed(heap);
    void* block = nullptr;
    uintptr_t first = 0;
    uintptr_t end = 0;
    uintptr_t freeBytes = 0;
    bool changed = false;
    for (;;) {
      void* data = nullptr;
      unsigned long kind = 0;
      size_t physical = 0;
      unsigned long answer =
          NextHeapBlock(heap, seed, block, &data, nullptr, &kind, nullptr, &physical, nullptr);
      if (answer == 0) {
        changed = true;
        break;
      }
      // A missing next block, or the same block again, ends the walk; without the second test it
      // could go round for ever.
      if (data == nullptr || data == block) break;
      auto address = reinterpret_cast<uintptr_t>(data);
      if (first == 0) first = address;
      // The size is the span from the first block to the furthest end, not a sum. A block of 0x40
      // bytes at 0x1000 and a free one of 0x100 at 0x1040 give size 0x140 and free 0x100.
      end = std::max(end, address + physical);
      if (kind == kHeapBlockFree) freeBytes += physical;
      if (kind == kHeapBlockSentinel) break;
      block = data;
    }
    if (changed) continue;
    *start = first;
    *size = end > first ? end - first : 0;
    *free = freeBytes;
    return;
  }
}

}  // namespace

Ref FGetSerialNumber(const RefVar&) {
  unsigned long words[2] = {};
  if (GetSystemSerialNumber(words) != 0) return NILREF;
  RefVar serial(AllocateBinary(RefVar(Intern("serialNumber")), 8));
  auto* bytes = reinterpret_cast<uint8_t*>(BinaryData(serial.Get()));
  // The bytes are taken out by shifts, highest first, so the result does not depend on the host's
  // byte order: a first word of 0x01020304 fills bytes 0 to 3 with 1, 2, 3, 4.
  for (long w = 0; w < 2; ++w)
    for (long b = 0; b < 4; ++b)
      bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
  return serial.Get();
}

// The type of the argument picks the source: an array asks for a record by type description,
// anything else must pass IntegerArgument and names a system record.
Ref FGestalt(const RefVar&, const RefVar& selector) {
  if (IsArray(selector)) return ScriptGestalt(selector);
  return SystemGestalt(static_cast<unsigned long>(IntegerArgument(selector)));
}

Ref FRegisterGestalt(const RefVar&, const RefVar& selector, const RefVar& typeSpec, const RefVar& value,
                     const RefVar& size) {
  return UpdateGestalt(selector, typeSpec, value, size, false);
}

Ref FReplaceGestalt(const RefVar&, const RefVar& selector, const RefVar& typeSpec, const RefVar& value,
                    const RefVar& size) {
  return UpdateGestalt(selector, typeSpec, value, size, true);
}

Ref FBootSucceeded(const RefVar&, const RefVar& ok) {
  // The file is opened for writing and closed at once, which leaves it empty: its presence is the
  // message. A failure to create it is ignored.
  if (std::FILE* file = std::fopen(NOTNIL(ok.Get()) ? "bootResults" : "bootFailure", "wb")) std::fclose(file);
  return NILREF;
}

// The order matters: the pointer and handle heaps are measured before the optional collection, the
// frames heap and the system's free memory after it, so these last two show what the collection
// gained.
Ref FGetHeapStats(const RefVar&, const RefVar& options) {
  bool collect = false;
  if (IsFrame(options)) {
    RefVar tag(Intern("garbageCollectFrames"));
    collect = NOTNIL(GetFrameSlotRef(options.Get(), tag.Get()));
  }
  RefVar stats(AllocateFrame());
  auto* running = static_cast<DaveHeap*>(GetHeap());
  struct Part {
    const char* start;
    const char* size;
    const char* free;
    Heap heap;
  };
  // With no current heap both parts carry a null heap, and HeapFigures turns that into zeros, so
  // these six slots are always present.
  const Part parts[] = {
      {"ptrHeapStart", "ptrHeapSize", "ptrFreeSize", running != nullptr ? GetFixedHeap(running) : nullptr},
      {"handleHeapStart", "handleHeapSize", "handleFreeSize",
       running != nullptr ? GetRelocHeap(running) : nullptr},
  };
  for (const Part& part : parts) {
    uintptr_t start = 0;
    uintptr_t size = 0;
    uintptr_t free = 0;
    HeapFigures(part.heap, &start, &size, &free);
    SetSystemSlot(stats, part.start, AddressInteger(start));
    SetSystemSlot(stats, part.size, Truncated(size));
    SetSystemSlot(stats, part.free, Truncated(free));
  }
  if (collect) GC();
  // Without an object heap the three frames slots are left out altogether, not set to 0.
  if (gHeap != nullptr) {
    char* low = nullptr;
    char* high = nullptr;
    gHeap->HeapBounds(&low, &high);
    unsigned long totalFree = 0;
    unsigned long largestFree = 0;
    gHeap->Statistics(&totalFree, &largestFree);
    SetSystemSlot(stats, "framesHeapStart", AddressInteger(reinterpret_cast<uintptr_t>(low)));
    SetSystemSlot(stats, "framesHeapSize", Truncated(static_cast<uintptr_t>(high - low)));
    SetSystemSlot(stats, "framesFreeSize", Truncated(totalFree));
  }
  SetSystemSlot(stats, "systemFreeSize", Truncated(TotalSystemFree()));
  return stats.Get();
}

Ref FReboot(const RefVar&) {
  Reboot(0, 0, false);
  return NILREF;
}

void RegisterSystemNatives() {
  // The last number of each row counts the script's arguments without the receiver: FGestalt takes
  // two parameters and is listed with 1. The table must be static because it is passed on as a
  // template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetSerialNumber", FGetSerialNumber, 0},
      {"FGestalt", FGestalt, 1},
      {"FDispatchProtocol", FDispatchProtocol, 4},
      {"FRegisterGestalt", FRegisterGestalt, 4},
      {"FReplaceGestalt", FReplaceGestalt, 4},
      {"FBootSucceeded", FBootSucceeded, 1},
      {"FBatteryStatus", FBatteryStatus, 1},
      {"FBatteryRawStatus", FBatteryRawStatus, 1},
      {"FBatteryLevel__FRC6RefVarT1", FBatteryLevel, 1},
      {"FMinimumBatteryCheck", FMinimumBatteryCheck, 0},
      {"FBatteryCount", FBatteryCount, 0},
      {"FSetBatteryType", FSetBatteryType, 2},
      {"FBackLightStatus", FBackLightStatus, 0},
      {"FBackLight", FBackLight, 1},
      {"FGetHeapStats", FGetHeapStats, 1},
      {"FEnablePowerStats", FEnablePowerStats, 1},
      {"FGetPowerStats", FGetPowerStats, 0},
      {"FResetPowerStats", FResetPowerStats, 0},
      {"FReboot", FReboot, 0},
      {"FClassInfoByName", FClassInfoByName, 3},
      {"FClassInfoRegistrySeed", FClassInfoRegistrySeed, 0},
      {"FNextClassInfo", FNextClassInfo, 2},
      {"FNewByName", FNewByName, 3},
      {"FDestroyProtocol", FDestroyProtocol, 0},
      {"FProtocolInterfaceName", FProtocolInterfaceName, 0},
      {"FProtocolImplementationName", FProtocolImplementationName, 0},
      {"FProtocolSignature", FProtocolSignature, 0},
      {"FProtocolVersion", FProtocolVersion, 0},
      {"FGetCapability", FGetCapability, 1},
      {"FHasCapability", FHasCapability, 1},
      {"FNewProtocol", FNewProtocol, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
