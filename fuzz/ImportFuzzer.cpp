// Fuzzes the readers behind `ImportROMObjectsFromFile`: built-objects files, baked images and runs of
// objects imported as frames parts. Whatever the bytes, an import either succeeds or returns its error,
// reads nothing outside the data, and leaves no pointer that leads anywhere but to an imported object.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "objects/BakedImages.h"
#include "objects/HostByteOrder.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"

namespace {

constexpr uint32_t kPartBase = 0x10000;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool IsObjectOf(const TImportedObjectArea& area, Ref r) {
  return area.EntryForHostObject(PointerRefAddress(r)) != nullptr;
}

// Pointers inside an area reach its own objects or, when it may, the ROM area's.
void CheckArea(const TImportedObjectArea& area, bool mayReachROM) {
  auto sound = [&](Ref r) {
    return !ISPTR(r) || IsObjectOf(area, r) || (mayReachROM && IsObjectOf(gROMObjectArea, r));
  };
  for (long k = 0; k < area.count; ++k) {
    ObjHeader* object = area.index[k].object;
    Check(area.ObjectAt(area.index[k].address) == object);
    Check(sound(object->objClass));
    if (object->IsSlotted()) {
      for (long s = 0; s < UnsafeArrayLength(object); ++s)
        Check(sound(object->Slots()[s]));
    } else {
      HostOrderOf(AddressPointerRef(object));
    }
  }
}

void ExerciseROM(const uint8_t* data, size_t size) {
  if (!ROMObjectsImported()) return;
  CheckArea(gROMObjectArea, false);
  for (long k = 0; k < gMagicPointerTableCounts[0]; ++k) {
    Ref constant = gMagicPointerTables[0][k];
    Check(!ISPTR(constant) || IsObjectOf(gROMObjectArea, constant));
  }
  for (long k = 0; k < gROMObjectArea.count; ++k) {
    Ref object = AddressPointerRef(gROMObjectArea.index[k].object);
    ROMSourceRef(object);
  }
  // Handheld refs taken from the data itself: each is an object of the area, NIL or not a pointer.
  for (size_t k = 0; k + 4 <= size && k < 256; k += 4) {
    uint32_t ref;
    std::memcpy(&ref, data + k, 4);
    Ref host = TranslateROMRef(ref);
    Check(!ISPTR(host) || IsObjectOf(gROMObjectArea, host));
    ROMBytesAt(ref, data[k] + 1u);
  }
  for (long k = 0; k < ROMRegionCount(); ++k) {
    unsigned long address, length;
    void* region = ROMRegion(k, &address, &length);
    Check(region != nullptr);
    if (length > 0) Check(ROMBytesAt(address, length) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The importers keep pointers into their data, so each gets a copy that lives until the state goes.
  auto* copy = static_cast<uint8_t*>(std::malloc(size + 1));
  if (size > 0) std::memcpy(copy, data, size);
  unsigned long length;
  if (size >= 8 && std::memcmp(data, "VeltBake", 8) == 0) {
    // A baked image is only adopted at its own address: make the copy claim to be baked there.
    if (size >= 24) {
      uint64_t base = reinterpret_cast<uintptr_t>(copy);
      std::memcpy(copy + 16, &base, sizeof base);
      // The trailer that ends an image of version 2 says the base again.
      uint32_t version = 0;
      uint64_t imageSize = 0;
      std::memcpy(&version, copy + 8, sizeof version);
      if (size >= 32) std::memcpy(&imageSize, copy + 24, sizeof imageSize);
      if (version == kBakedImageVersion && imageSize >= 32 && imageSize <= size)
        std::memcpy(copy + imageSize - 24, &base, sizeof base);
    }
    BakedObjectsStamp(copy, size, &length);
    long result = ImportBakedObjects(copy, size);
    Check(result == 0 || result == kImportErrMalformed);
  } else {
    BuiltObjectsStamp(copy, size, &length);
    long result = ImportBuiltObjects(copy, size);
    Check(result == 0 || result == kImportErrMalformed || result == kImportErrNoMemory);
    if (result != 0) ImportROMObjects(copy, size);
  }
  ExerciseROM(data, size);

  // The same bytes as a frames part, at both alignments, with the ROM (if any) to reach out to.
  for (long align : {4, 8}) {
    TFramesPart* part = ImportFramesPart(copy, size, kPartBase, align);
    if (part == nullptr) continue;
    CheckArea(*part, true);
    Check(FindFramesPart(copy) == part);
    if (part->count > 0) {
      Ref first = AddressPointerRef(part->start);
      uint32_t address = 0;
      Check(FramesPartObjectSource(first, &address) == copy);
      Check(address == kPartBase);
      FramePartToplevelFrame(part->start);
    }
    RemoveFramesPart(part);
  }
  Check(gFramesParts == nullptr);

  DisposeROMObjects();
  std::free(copy);
  return 0;
}
