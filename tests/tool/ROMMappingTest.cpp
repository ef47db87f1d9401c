// The ROM's objects mapped where they lie (the build's baked image) against the same objects converted
// from the built file: a walk from every ROM constant over every reachable object gives one checksum,
// which must not depend on which way the objects came. The companion file the program looks for is
// found only when it is as new as the built file and carries this build's stamp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "objects/BakedImages.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "tool/ObjectsFile.h"

namespace {

// What a walk of the ROM saw: the objects reached and a checksum of their contents in walk order.
// Pointers are folded in as the handheld addresses of their objects, so the checksum does not depend
// on where the host objects lie.
struct SROMWalk {
  uint64_t checksum = 14695981039346656037ull;
  long objects = 0;
  long pointers = 0;

  void Mix(uint64_t value) {
    for (int k = 0; k < 8; ++k) {
      checksum ^= (value >> (8 * k)) & 0xFF;
      checksum *= 1099511628211ull;
    }
  }
};

// Mixes a ref: an immediate as it is, a pointer by its object's handheld address (walking the object
// the first time). An address outside the area is mixed as such; the checksums then differ.
void WalkRef(Ref r, SROMWalk* walk, std::unordered_set<const ObjHeader*>* seen,
             std::vector<ObjHeader*>* stack) {
  if (!ISPTR(r)) {
    walk->Mix(static_cast<uint64_t>(r));
    return;
  }
  ++walk->pointers;
  auto* object = reinterpret_cast<ObjHeader*>(PointerRefAddress(r));
  const ImportedObjectIndexEntry* entry = gROMObjectArea.EntryForHostObject(object);
  walk->Mix(entry != nullptr ? 0x100000000ull + entry->address : 0xDEAD0000DEADull);
  if (entry != nullptr && seen->insert(object).second) stack->push_back(object);
}

SROMWalk WalkROM() {
  SROMWalk walk;
  std::unordered_set<const ObjHeader*> seen;
  std::vector<ObjHeader*> stack;
  long count = gMagicPointerTableCounts[0];
  walk.Mix(static_cast<uint64_t>(count));
  walk.Mix(static_cast<uint64_t>(gROMObjectArea.count));
  for (long k = 0; k < count; ++k) {
    WalkRef(gMagicPointerTables[0][k], &walk, &seen, &stack);
    while (!stack.empty()) {
      ObjHeader* object = stack.back();
      stack.pop_back();
      ++walk.objects;
      walk.Mix(object->sizeAndFlags);
      WalkRef(object->objClass, &walk, &seen, &stack);
      if (object->IsSlotted()) {
        for (long s = 0; s < UnsafeArrayLength(object); ++s)
          WalkRef(object->Slots()[s], &walk, &seen, &stack);
      } else {
        const char* data = object->Data();
        for (long b = 0; b < UnsafeBinaryLength(object); ++b)
          walk.Mix(static_cast<unsigned char>(data[b]));
      }
    }
  }
  // The built blocks (the ROM's raw bytes) belong to what a booted program sees too.
  walk.Mix(static_cast<uint64_t>(ROMRegionCount()));
  for (long r = 0; r < ROMRegionCount(); ++r) {
    unsigned long address = 0;
    unsigned long length = 0;
    const auto* bytes = static_cast<const unsigned char*>(ROMRegion(r, &address, &length));
    walk.Mix(address);
    walk.Mix(length);
    uint64_t sum = 0;
    for (unsigned long b = 0; b < length; ++b)
      sum = sum * 31 + bytes[b];
    walk.Mix(sum);
  }
  return walk;
}

// An address where nothing is mapped now, and where the allocators (which take new memory just
// below what they took last) will not soon map anything: a terabyte below a free place.
unsigned long FreeAddress(unsigned long size) {
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, size);
  return reinterpret_cast<unsigned long>(p) - (1ul << 40);
}

// Unmaps a baked image adopted from path (the ROM state forgets it; the mapping stays until unmapped).
void UnmapAdopted(const std::string& path) {
  unsigned char header[32];
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
  std::fclose(file);
  uint64_t base;
  uint64_t size;
  std::memcpy(&base, header + 16, sizeof base);
  std::memcpy(&size, header + 24, sizeof size);
  munmap(reinterpret_cast<void*>(base), size);
}

class ROMMappingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DisposeROMObjects();
    HostInstallObjectMappers();
  }
  void TearDown() override {
    DisposeROMObjects();
    SetHostMappers(nullptr, nullptr);
    if (gArena != nullptr) munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
    gArena = gArenaNext = gArenaEnd = nullptr;
    for (const std::string& path : fPaths)
      unlink(path.c_str());
  }
  std::string TempPath(const std::string& name) {
    std::string path = ::testing::TempDir() + "rom-mapping-" + std::to_string(getpid()) + "-" + name;
    fPaths.push_back(path);
    return path;
  }
  static SROMWalk CopiedWalk() {
    EXPECT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0);
    SROMWalk walk = WalkROM();
    DisposeROMObjects();
    return walk;
  }

  // Bakes the build's objects into a file of that name at an address free in this process, as the
  // build bakes them at the program's own; the ROM state and the arena then lie in the bake's memory.
  std::string BakeHere(const std::string& name) {
    std::string baked = TempPath(name);
    struct stat built;
    EXPECT_EQ(stat(VELTOR_ROMSRC_OBJECTS_FILE, &built), 0);
    unsigned long size = static_cast<unsigned long>(built.st_size) * 4 + (1ul << 24);
    EXPECT_EQ(BakeBuiltObjectsFile(VELTOR_ROMSRC_OBJECTS_FILE, baked.c_str(), FreeAddress(size), size), 0);
    DisposeROMObjects();
    return baked;
  }

  std::vector<std::string> fPaths;
};

TEST_F(ROMMappingTest, ABakedImageMappedWhereItLiesHoldsTheObjectsTheBuiltFileConvertsTo) {
  SROMWalk copied = CopiedWalk();
  ASSERT_GT(copied.objects, 1000);

  std::string baked = BakeHere("objects.baked");
  munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
  gArena = gArenaNext = gArenaEnd = nullptr;

  ASSERT_EQ(AdoptProgramBakedObjects(baked.c_str()), 0);
  SROMWalk mapped = WalkROM();
  EXPECT_EQ(mapped.objects, copied.objects);
  EXPECT_EQ(mapped.pointers, copied.pointers);
  EXPECT_EQ(mapped.checksum, copied.checksum);
  DisposeROMObjects();
  UnmapAdopted(baked);

  // Adopted the checked way too, the same objects.
  ASSERT_EQ(ImportBakedObjectsFromFile(baked.c_str()), 0);
  EXPECT_EQ(WalkROM().checksum, copied.checksum);
  DisposeROMObjects();
  UnmapAdopted(baked);
}

TEST_F(ROMMappingTest, TheBuildsOwnBakedImageHoldsTheSameObjects) {
  const char* companion = HostBakedCompanion(VELTOR_ROMSRC_OBJECTS_FILE);
  // The sanitizer builds make none: their programs boot from the built file.
  if (companion == nullptr) GTEST_SKIP() << "this build made no baked image";
  std::string path = companion;
  SROMWalk copied = CopiedWalk();
  if (AdoptProgramBakedObjects(path.c_str()) != 0)
    GTEST_SKIP() << "the baked address is taken in this process";
  SROMWalk mapped = WalkROM();
  EXPECT_EQ(mapped.objects, copied.objects);
  EXPECT_EQ(mapped.checksum, copied.checksum);
  DisposeROMObjects();
  UnmapAdopted(path);
}

TEST_F(ROMMappingTest, AnImageOpenedOnceIsAdoptedThroughItsDescriptorAlone) {
  SROMWalk copied = CopiedWalk();
  std::string baked = BakeHere("descriptor.baked");
  munmap(gArena, static_cast<size_t>(gArenaEnd - gArena));
  gArena = gArenaNext = gArenaEnd = nullptr;

  THostOpenFile file;
  ASSERT_TRUE(file.Open(baked.c_str()));
  size_t length = 0;
  const unsigned char* head = file.Head(&length);
  ASSERT_NE(file.Status(), nullptr);
  auto size = static_cast<unsigned long>(file.Status()->st_size);
  uint64_t base;
  std::memcpy(&base, head + 16, sizeof base);

  // Refused, saying nothing and adopting nothing: a head too short to check, a file shorter than its
  // header claims, no descriptor, no mapper for one.
  struct Case {
    const char* what;
    int descriptor;
    unsigned long headLength;
    unsigned long fileSize;
  } refused[] = {
      {"a head of 95 bytes", file.Descriptor(), 95, size},
      {"a file one byte shorter than its header claims", file.Descriptor(), length, size - 1},
      {"a file of its header alone", file.Descriptor(), length, kBakedHeaderSize},
      {"no descriptor", -1, length, size},
  };
  for (const Case& c : refused) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(AdoptProgramBakedObjectsFrom(c.descriptor, head, c.headLength, c.fileSize), kImportErrMalformed)
        << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
    EXPECT_FALSE(ROMObjectsImported()) << c.what;
  }
  SetHostMappers(gReserveAt, gMapFileAt, nullptr);
  EXPECT_EQ(AdoptProgramBakedObjectsFrom(file.Descriptor(), head, length, size), kImportErrMalformed);
  EXPECT_FALSE(ROMObjectsImported());
  HostInstallObjectMappers();

  // Its name gone, the open file is still the image: it is neither opened nor read again.
  ASSERT_EQ(unlink(baked.c_str()), 0);
  ASSERT_EQ(AdoptProgramBakedObjectsFrom(file.Descriptor(), head, length, size), 0);
  file.Close();
  SROMWalk mapped = WalkROM();
  EXPECT_EQ(mapped.objects, copied.objects);
  EXPECT_EQ(mapped.checksum, copied.checksum);
  DisposeROMObjects();
  munmap(reinterpret_cast<void*>(base), size);
}

TEST_F(ROMMappingTest, AMappingThatFailsLeavesNothingAdoptedAndSaysNothing) {
  std::string baked = BakeHere("taken.baked");
  // The arena stays where the image was made, so the image cannot be mapped there.
  testing::internal::CaptureStderr();
  EXPECT_NE(AdoptProgramBakedObjects(baked.c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(ROMObjectsImported());
}

TEST_F(ROMMappingTest, TheCompanionIsTheBakedFileBesideTheBuiltOneWhenNotOlderAndOfThisBuild) {
  std::string built = TempPath("objects.bin");
  std::string baked = built.substr(0, built.size() - 4) + ".baked";
  fPaths.push_back(baked);
  // A baked header with this build's stamp, and one with another.
  auto writeBaked = [&](const char* stamp) {
    unsigned char header[kBakedHeaderSize] = {};
    std::memcpy(header, "VeltBake", 8);
    uint32_t version = kBakedImageVersion;
    std::memcpy(header + 8, &version, 4);
    uint32_t length = static_cast<uint32_t>(std::strlen(stamp));
    std::memcpy(header + 32, &length, 4);
    std::memcpy(header + 36, stamp, length);
    std::FILE* file = std::fopen(baked.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(header, 1, sizeof header, file), sizeof header);
    std::fclose(file);
  };
  auto touch = [](const std::string& path, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  std::FILE* file = std::fopen(built.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("VeltObjs", file);
  std::fclose(file);

  // The companion found by name, and through the built file kept open, which leaves the baked image
  // open with its head read when it is the companion and nothing open otherwise.
  auto companion = [&](const std::string& path) -> std::string {
    const char* named = HostBakedCompanion(path.c_str());
    std::string found = named != nullptr ? named : "(none)";
    THostOpenFile builtFile;
    builtFile.Open(path.c_str());
    THostOpenFile bakedFile;
    const char* opened = HostOpenBakedCompanion(path.c_str(), builtFile, &bakedFile);
    EXPECT_EQ(opened != nullptr ? std::string(opened) : "(none)", found) << path;
    EXPECT_EQ(bakedFile.IsOpen(), opened != nullptr) << path;
    size_t length = 0;
    bakedFile.Head(&length);
    EXPECT_EQ(length, opened != nullptr ? kBakedHeaderSize : 0) << path;
    return found;
  };
  EXPECT_EQ(companion(built), "(none)") << "no baked file";
  writeBaked(kObjectsStamp);
  touch(built, 1000);
  touch(baked, 2000);
  EXPECT_EQ(companion(built), baked);
  touch(built, 3000);
  EXPECT_EQ(companion(built), "(none)") << "built again after the bake";
  touch(baked, 3000);
  EXPECT_EQ(companion(built), baked) << "as new as the built file";
  writeBaked("0123456789abcdeX");
  touch(baked, 4000);
  EXPECT_EQ(companion(built), "(none)") << "another build's stamp";
  EXPECT_EQ(companion("objects.image"), "(none)") << "not a .bin file";
  unlink(baked.c_str());
  ASSERT_EQ(mkdir(baked.c_str(), 0700), 0);
  EXPECT_EQ(companion(built), "(none)") << "a directory";
  rmdir(baked.c_str());
}

}  // namespace
