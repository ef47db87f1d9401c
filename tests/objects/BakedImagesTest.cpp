// Baking a built-objects file into an image at a fixed address and adopting it again once mapped, with
// test mappers over mmap; images from another layout, another address or damaged are refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "objects/BakedImages.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "objects/Symbols.h"
#include "tests/support/ObjectFileWriter.h"

namespace {

// One MiB, the room a bake gets unless a test passes a smaller size to Bake.
constexpr unsigned long kArenaSize = 1 << 20;
// Counts the calls of MapFileAt, so that a test can tell an image refused from its header alone
// from one that was mapped first. SetUp sets it back to zero.
int gMapCalls = 0;

// The no-replace flag makes mmap fail instead of pushing out a mapping already there. A kernel
// that does not know the flag takes the address as a mere hint, which is why the place is compared
// afterwards and a wrong one given back.
void* ReserveAt(unsigned long address, unsigned long size) {
  void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != reinterpret_cast<void*>(address)) {
    munmap(p, size);
    return nullptr;
  }
  return p;
}

// The mapping is private, so the pages can be written although the file is opened for reading, and
// a test's damage never reaches the file. The call is counted before anything can fail.
void* MapFileAt(const char* path, unsigned long address, unsigned long size) {
  ++gMapCalls;
  int fd = open(path, O_RDONLY);
  if (fd < 0) return nullptr;
  void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, 0);
  // The mapping outlives the descriptor, which is closed on success and failure alike.
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  if (p != reinterpret_cast<void*>(address)) {
    munmap(p, size);
    return nullptr;
  }
  return p;
}

// An address where nothing is mapped now.
unsigned long FreeAddress(unsigned long size) {
  // The kernel chooses the range and gets it back at once, so nothing reserves it. Should
  // something else move in before it is used, the mappers above fail instead of overwriting it.
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, size);
  return reinterpret_cast<unsigned long>(p);
}

// One 8-byte word to write into an image, at an offset from its start; the text names the case
// when a check fails.
struct SDamage {
  const char* what;
  long offset;
  uint64_t value;
};

// Holds the contents to bake, the base address and whatever has to be cleaned up. TearDown unmaps
// each range still in fMappings, so a test that unmaps one itself must also take its entry out;
// otherwise the range would be unmapped twice, perhaps after something else has moved there.
class BakedImagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMapCalls = 0;
    SetHostMappers(ReserveAt, MapFileAt);
    fBase = FreeAddress(kArenaSize);
    TObjectRunWriter writer(0x100000);
    fSymbol = writer.AddSymbol("baked");
    fArray = writer.AddArray(kRunNil, {fSymbol, RunInt(4)});
    fContents.base = 0x100000;
    fContents.run = writer.Run();
    // These become magic pointer table 0 with two entries, the array and the integer 1.
    fContents.constants = {fArray, RunInt(1)};
    // Four plain bytes at source address 0x500000, so the byte at 0x500001 is 8.
    fContents.blocks.push_back({0x500000, Bytes{9, 8, 7, 6}});
    // A second source reference for the same array: both this one and fArray translate to it.
    fContents.moved.push_back({0x900001, fArray});
    fContents.stamp = "stamp of the build";
  }
  void TearDown() override {
    // The ROM state goes before the memory is unmapped, since after a bake it lies in the arena.
    DisposeROMObjects();
    SetHostMappers(nullptr, nullptr);
    if (gArena != nullptr) munmap(gArena, gArenaEnd - gArena);
    gArena = gArenaNext = gArenaEnd = nullptr;
    for (auto [address, size] : fMappings)
      munmap(address, size);
    for (const std::string& path : fPaths)
      unlink(path.c_str());
  }
  std::string TempPath(const std::string& name) {
    std::string path = ::testing::TempDir() + "baked-" + std::to_string(getpid()) + "-" + name;
    fPaths.push_back(path);
    return path;
  }
  // Bakes the contents; the ROM state then lives in the arena.
  long Bake(const std::string& baked, unsigned long size = kArenaSize) {
    std::string built = TempPath("built.bin");
    // The contents are written out anew for each bake, so a test can change fContents or fBase
    // beforehand.
    EXPECT_TRUE(WriteFileBytes(built, WriteBuiltObjects(fContents)));
    return BakeBuiltObjectsFile(built.c_str(), baked.c_str(), fBase, size);
  }
  // Forgets the baking process's ROM state and arena, as a later process starts without them.
  void ForgetArena() {
    DisposeROMObjects();
    // Unmapping also frees the range at fBase. The image has to be mapped at that very address
    // later, and the mappers do not replace what is there.
    munmap(gArena, gArenaEnd - gArena);
    gArena = gArenaNext = gArenaEnd = nullptr;
  }
  Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // An int and not a byte, so that the end of the file stays distinct from a byte of 0xFF.
    int c;
    while ((c = std::fgetc(file)) != EOF)
      bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
  }
  void PatchFile(const std::string& path, long offset, const void* data, size_t length) {
    Bytes bytes = ReadFile(path);
    std::memcpy(bytes.data() + offset, data, length);
    ASSERT_TRUE(WriteFileBytes(path, bytes));
  }
  // The image mapped by hand at its base, to be damaged before it is adopted.
  unsigned char* MapByHand(const std::string& path, unsigned long size) {
    void* p = MapFileAt(path.c_str(), fBase, size);
    if (p != nullptr) fMappings.push_back({p, size});
    return static_cast<unsigned char*>(p);
  }

  // Each damage, an 8-byte word written into the image mapped by hand, has the image refused; the
  // image as baked is adopted.
  template <size_t N>
  void ExpectDamagesRefused(const std::string& baked, unsigned long size, const SDamage (&damages)[N]) {
    for (const SDamage& damage : damages) {
      // Each damage gets a fresh mapping of the file, so it is the only thing wrong with the
      // image.
      unsigned char* mapped = MapByHand(baked, size);
      ASSERT_NE(mapped, nullptr);
      std::memcpy(mapped + damage.offset, &damage.value, 8);
      EXPECT_EQ(ImportBakedObjects(mapped, size), kImportErrMalformed) << damage.what;
      EXPECT_FALSE(ROMObjectsImported()) << damage.what;
      munmap(mapped, size);
      fMappings.pop_back();
    }
    // Adopting the undamaged image last shows that the damages caused the refusals and that none
    // of the refused attempts left anything behind to block an import. This mapping stays listed
    // for TearDown.
    unsigned char* mapped = MapByHand(baked, size);
    EXPECT_EQ(ImportBakedObjects(mapped, size), 0);
  }

  unsigned long fBase = 0;
  uint32_t fSymbol = 0;
  uint32_t fArray = 0;
  BuiltObjectsContents fContents;
  std::vector<std::string> fPaths;
  std::vector<std::pair<void*, unsigned long>> fMappings;
};

TEST_F(BakedImagesTest, ABakedImageMappedAtItsBaseIsUsedInPlace) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  // After the bake the baking flag is down and imports allocate with malloc, not from the arena.
  EXPECT_EQ(gBaking, 0);
  EXPECT_EQ(gImportAlloc, static_cast<ImportAllocProc>(std::malloc));
  // The reference is kept across ForgetArena as a bare number. The image is used at the address it
  // was baked for, so adopting it must give exactly the same reference again.
  Ref bakedArray = TranslateROMRef(fArray);
  ASSERT_TRUE(ISPTR(bakedArray));
  unsigned long where = reinterpret_cast<unsigned long>(PointerRefAddress(bakedArray));
  EXPECT_TRUE(where > fBase && where < fBase + kArenaSize);
  Bytes image = ReadFile(baked);
  unsigned long length = 0;
  const void* stamp = BakedObjectsStamp(image.data(), image.size(), &length);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(stamp), length), fContents.stamp);
  ForgetArena();

  ASSERT_EQ(ImportROMObjectsFromFile(baked.c_str()), 0);
  // The import made this mapping, but the test has to unmap it, so it is listed here.
  fMappings.push_back({reinterpret_cast<void*>(fBase), image.size()});
  EXPECT_EQ(gMapCalls, 1);
  EXPECT_EQ(TranslateROMRef(fArray), bakedArray);
  EXPECT_EQ(TranslateROMRef(0x900001), bakedArray);
  // The array has two source references, and the moved one is the one answered.
  EXPECT_EQ(ROMSourceRef(bakedArray), 0x900001u);
  ObjHeader* array = PointerRefAddress(bakedArray);
  EXPECT_STREQ(SymbolName(array->Slots()[0]), "baked");
  EXPECT_EQ(array->Slots()[1], MAKEINT(4));
  EXPECT_EQ(gMagicPointerTables[0][0], bakedArray);
  EXPECT_EQ(gMagicPointerTableCounts[0], 2);
  EXPECT_EQ(*static_cast<unsigned char*>(ROMBytesAt(0x500001, 1)), 8);
  unsigned long mapped;
  ROMObjectsMemory(nullptr, nullptr, &mapped);
  EXPECT_EQ(mapped, image.size());
  // Already filled: nothing more happens.
  EXPECT_EQ(ImportBakedObjectsFromFile(baked.c_str()), 0);
  EXPECT_EQ(gMapCalls, 1);
}

TEST_F(BakedImagesTest, AnImageAwayFromItsBaseIsRefused) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  ForgetArena();
  Bytes image = ReadFile(baked);
  // The bytes are copied unchanged to a place 4096 bytes past the base, so the address is the only
  // thing wrong. The addresses inside the image would still point to the old place.
  void* away = ReserveAt(fBase + 4096, image.size());
  ASSERT_NE(away, nullptr);
  fMappings.push_back({away, image.size()});
  std::memcpy(away, image.data(), image.size());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ImportBakedObjects(away, image.size()), kImportErrMalformed);
  std::string said = ::testing::internal::GetCapturedStderr();
  char expected[256];
  std::snprintf(
      expected, sizeof expected,
      "[frames] the baked image is at %p but was baked for %#llx: bake it again with --bake-base %p\n", away,
      static_cast<unsigned long long>(fBase), away);
  EXPECT_EQ(said, expected);
  EXPECT_FALSE(ROMObjectsImported());
}

TEST_F(BakedImagesTest, AnotherLayoutIsRefusedBeforeItIsMapped) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  ForgetArena();
  uint32_t other = 0x12345678;
  // The layout word is the 4 bytes at offset 12. The file is refused from its header, so the
  // mapper is never called.
  PatchFile(baked, 12, &other, 4);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ImportROMObjectsFromFile(baked.c_str()), kImportErrMalformed);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[frames] " + baked +
          " was baked by a host of another layout (0x12345678, this one 0x8c081008): bake it again with this "
          "build\n");
  EXPECT_EQ(gMapCalls, 0);

  // The same foreign layout, given in memory: there is no file to name, so the message is worded
  // differently.
  Bytes header = WriteBakedImageHeader(0, 192, "", other);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ImportBakedObjects(header.data(), header.size()), kImportErrMalformed);
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "[frames] the baked image is another host's layout (0x12345678, this one 0x8c081008): bake it again "
      "with this build\n");
}

TEST_F(BakedImagesTest, StampsOfAtMostSixtyBytesAreKept) {
  // A stamp of 60 characters is kept. One of 61 is dropped whole and not cut short: the stamp is
  // still found, but its length is 0.
  for (size_t length : {60, 61}) {
    fContents.stamp = std::string(length, 's');
    std::string baked = TempPath("stamp.baked");
    ASSERT_EQ(Bake(baked), 0);
    Bytes image = ReadFile(baked);
    unsigned long stored = 99;
    const void* stamp = BakedObjectsStamp(image.data(), image.size(), &stored);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stored, length == 60 ? 60u : 0u);
    // The bake's ROM state must go before the next round, because a bake is refused while objects
    // are imported.
    ForgetArena();
    fBase = FreeAddress(kArenaSize);
  }
  Bytes header = WriteBakedImageHeader(0, 192, "abc");
  unsigned long stored = 0;
  // The first 96 bytes are enough to read the stamp, and one byte less is not.
  EXPECT_NE(BakedObjectsStamp(header.data(), 96, &stored), nullptr);
  EXPECT_EQ(stored, 3u);
  EXPECT_EQ(BakedObjectsStamp(header.data(), 95, &stored), nullptr);
  // Once the first byte is wrong the data is not taken for an image, and the length is set back
  // from 3 to 0.
  header[0] = 'X';
  EXPECT_EQ(BakedObjectsStamp(header.data(), header.size(), &stored), nullptr);
  EXPECT_EQ(stored, 0u);
}

TEST_F(BakedImagesTest, AnArenaTooSmallFailsTheBake) {
  std::string baked = TempPath("small.baked");
  // The contents do not fit into 256 bytes. The failed bake leaves no objects imported and puts
  // the allocator and the flag back, just as a successful one does.
  EXPECT_EQ(Bake(baked, 256), kImportErrNoMemory);
  EXPECT_FALSE(ROMObjectsImported());
  EXPECT_EQ(gImportAlloc, static_cast<ImportAllocProc>(std::malloc));
  EXPECT_EQ(gBaking, 0);
  // The failed bake's arena is still mapped and is used again from its start. A request for 257 of
  // its 256 bytes is refused without using up the room, and after a single byte the next piece
  // still begins at a multiple of 8.
  gArenaNext = gArena;
  EXPECT_EQ(ArenaAlloc(257), nullptr);
  EXPECT_NE(ArenaAlloc(1), nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ArenaAlloc(1)) % 8, 0u);
}

TEST_F(BakedImagesTest, WithoutMappersNothingIsBakedOrMapped) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  ForgetArena();
  // The image itself is good, so the two refusals that follow are due to the missing mappers, for
  // baking and for importing alike.
  SetHostMappers(nullptr, nullptr);
  EXPECT_EQ(Bake(TempPath("other.baked")), kImportErrMalformed);
  EXPECT_EQ(ImportROMObjectsFromFile(baked.c_str()), kImportErrMalformed);

  // A mapper that is there but cannot deliver gives another code than a missing one, and the
  // message names the address the image was baked for.
  SetHostMappers(ReserveAt, [](const char*, unsigned long, unsigned long) -> void* { return nullptr; });
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ImportBakedObjectsFromFile(baked.c_str()), kImportErrNoMemory);
  char expected[256];
  std::snprintf(expected, sizeof expected, "[frames] %s could not be mapped at %#llx, where it was baked\n",
                baked.c_str(), static_cast<unsigned long long>(fBase));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}

TEST_F(BakedImagesTest, ASizeBeyondTheFileIsRefusedBeforeMapping) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  ForgetArena();
  // The image size is the 8-byte word at offset 24, set here to 2 to the 40th. It is compared with
  // the file before mapping, because touching mapped pages beyond a file's end raises a signal
  // instead of returning an error.
  uint64_t huge = 1ull << 40;
  PatchFile(baked, 24, &huge, 8);
  EXPECT_EQ(ImportBakedObjectsFromFile(baked.c_str()), kImportErrMalformed);
  EXPECT_EQ(gMapCalls, 0);
}

TEST_F(BakedImagesTest, BakingAfterAnImportIsRefused) {
  Bytes built = WriteBuiltObjects(fContents);
  // An ordinary import fills the ROM state, and a bake will not start on top of it.
  ASSERT_EQ(ImportBuiltObjects(built.data(), built.size()), 0);
  EXPECT_EQ(Bake(TempPath("late.baked")), kImportErrMalformed);
  DisposeROMObjects();
}

// A damaged image whose addresses lead outside it is refused rather than followed.
TEST_F(BakedImagesTest, DamagedImagesAreRefused) {
  std::string baked = TempPath("objects.baked");
  ASSERT_EQ(Bake(baked), 0);
  Ref array = TranslateROMRef(fArray);
  // The image starts at fBase, so a slot's distance from there is also its offset in the file. It
  // must be worked out while the arena is still mapped.
  long slotOffset =
      reinterpret_cast<char*>(&PointerRefAddress(array)->Slots()[0]) - reinterpret_cast<char*>(fBase);
  ForgetArena();
  Bytes image = ReadFile(baked);
  // The second slot value is the hardest to notice: 8 bytes past the array's own reference it is
  // still aligned and inside the image, but no object starts there. The last case puts an area's
  // end 64 bytes beyond the image.
  SDamage damages[] = {
      {"a slot pointing outside", slotOffset, 0x1001},
      {"a slot pointing into an object", slotOffset, static_cast<uint64_t>(array) + 8},
      {"table 0 outside", 144, 0x1000},
      {"built blocks outside", 160, 8},
      {"an object count too large", 128, 1000000},
      {"an area end past the image", 112, fBase + image.size() + 64},
  };
  ExpectDamagesRefused(baked, image.size(), damages);
}

// A record the program makes while baking: 24 bytes of its own in the arena.
const void* MakeTestRecord(unsigned long* length) {
  // The record has to come from the arena to become part of the image. When there is no room left,
  // null is returned and the length is not set.
  auto* record = static_cast<unsigned char*>(ArenaAlloc(24));
  if (record == nullptr) return nullptr;
  // The bytes run from 0xA0 to 0xB7, a pattern IsTestRecord can recognise after the image has been
  // mapped again.
  for (int k = 0; k < 24; ++k)
    record[k] = static_cast<unsigned char>(0xA0 + k);
  *length = 24;
  return record;
}

// The record maker is a setting of the whole process. Tying it to a scope around the bake takes it
// away again even when an assertion leaves the test early, so later bakes make no record.
struct SRecordMaker {
  explicit SRecordMaker(BakedRecordMakerProc maker) { SetBakedRecordMaker(maker); }
  ~SRecordMaker() { SetBakedRecordMaker(nullptr); }
};

bool IsTestRecord(const void* record, unsigned long length) {
  // Null and the length are checked first, so that no byte is read from a record that is absent or
  // too short.
  if (record == nullptr || length != 24) return false;
  for (int k = 0; k < 24; ++k)
    if (static_cast<const unsigned char*>(record)[k] != 0xA0 + k) return false;
  return true;
}

TEST_F(BakedImagesTest, TheRecordMadeWhileBakingIsHandedOnlyToTheProgramsOwnAdoption) {
  std::string baked = TempPath("record.baked");
  {
    SRecordMaker maker(MakeTestRecord);
    ASSERT_EQ(Bake(baked), 0);
  }
  // The length starts at 99, so the 0 expected below must have been written by the call that found
  // no record.
  unsigned long length = 99;
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr) << "the baking process adopted nothing";
  EXPECT_EQ(length, 0u);
  ForgetArena();
  Bytes image = ReadFile(baked);

  ASSERT_EQ(AdoptProgramBakedObjects(baked.c_str()), 0);
  fMappings.push_back({reinterpret_cast<void*>(fBase), image.size()});
  const void* record = ProgramBakedRecord(&length);
  EXPECT_TRUE(IsTestRecord(record, length));
  uintptr_t at = reinterpret_cast<uintptr_t>(record);
  // The whole record lies between the header and the 32-byte trailer that ends the image.
  EXPECT_TRUE(at > fBase + kBakedHeaderSize && at + 24 <= fBase + image.size() - 32);
  EXPECT_EQ(TranslateROMRef(fArray), gMagicPointerTables[0][0]);
  // The area disposed of, the record goes with it.
  DisposeROMObjects();
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr);
  // The range has to be free before the next import, since the mapper does not replace an existing
  // mapping.
  munmap(reinterpret_cast<void*>(fBase), image.size());
  fMappings.pop_back();

  // Imported the checked way (a file named from outside), the same image hands no record on.
  ASSERT_EQ(ImportBakedObjectsFromFile(baked.c_str()), 0);
  fMappings.push_back({reinterpret_cast<void*>(fBase), image.size()});
  EXPECT_TRUE(ROMObjectsImported());
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr);
  EXPECT_EQ(length, 0u);
  DisposeROMObjects();
  munmap(reinterpret_cast<void*>(fBase), image.size());
  fMappings.pop_back();

  // Adopted as the program's own again, the record is handed on again.
  ASSERT_EQ(AdoptProgramBakedObjects(baked.c_str()), 0);
  fMappings.push_back({reinterpret_cast<void*>(fBase), image.size()});
  const void* again = ProgramBakedRecord(&length);
  EXPECT_TRUE(IsTestRecord(again, length));
}

TEST_F(BakedImagesTest, AnImageBakedWithoutARecordOrOfTheFirstVersionHandsNoneOn) {
  std::string baked = TempPath("plain.baked");
  ASSERT_EQ(Bake(baked), 0);
  ForgetArena();
  Bytes image = ReadFile(baked);
  unsigned long length = 99;
  ASSERT_EQ(AdoptProgramBakedObjects(baked.c_str()), 0);
  fMappings.push_back({reinterpret_cast<void*>(fBase), image.size()});
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr);
  EXPECT_EQ(length, 0u);
  DisposeROMObjects();
  munmap(reinterpret_cast<void*>(fBase), image.size());
  fMappings.pop_back();

  // An image of version 1 has no trailer: whatever its last bytes hold, they are objects' bytes.
  std::string old = TempPath("old.baked");
  fBase = FreeAddress(kArenaSize);
  {
    // This image really contains a record and a trailer, so finding no record below is due to the
    // version and not to a missing record.
    SRecordMaker maker(MakeTestRecord);
    ASSERT_EQ(Bake(old), 0);
  }
  ForgetArena();
  uint32_t first = 1;
  // The version is the 4-byte word at offset 8. With it set to 1 the objects are still adopted,
  // but the last bytes are not read as a trailer.
  PatchFile(old, 8, &first, 4);
  Bytes oldImage = ReadFile(old);
  ASSERT_EQ(AdoptProgramBakedObjects(old.c_str()), 0);
  fMappings.push_back({reinterpret_cast<void*>(fBase), oldImage.size()});
  EXPECT_EQ(TranslateROMRef(fArray), gMagicPointerTables[0][0]);
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr);
  DisposeROMObjects();
  munmap(reinterpret_cast<void*>(fBase), oldImage.size());
  fMappings.pop_back();
  ASSERT_EQ(ImportBakedObjectsFromFile(old.c_str()), 0) << "walked too";
  EXPECT_EQ(ProgramBakedRecord(&length), nullptr);
  DisposeROMObjects();
  munmap(reinterpret_cast<void*>(fBase), oldImage.size());

  // A version after this build's is refused.
  uint32_t later = kBakedImageVersion + 1;
  PatchFile(old, 8, &later, 4);
  EXPECT_EQ(AdoptProgramBakedObjects(old.c_str()), kImportErrMalformed);
  EXPECT_FALSE(ROMObjectsImported());
}

// A trailer that does not end the image as the bake wrote it, or a record it places outside the
// image, refuses the image.
TEST_F(BakedImagesTest, ADamagedTrailerIsRefused) {
  std::string baked = TempPath("trailer.baked");
  {
    SRecordMaker maker(MakeTestRecord);
    ASSERT_EQ(Bake(baked), 0);
  }
  ForgetArena();
  Bytes image = ReadFile(baked);
  // The trailer is the last 32 bytes, four words: the magic, the base address, the record's
  // address at offset 16 and its length at offset 24.
  long trailer = static_cast<long>(image.size()) - 32;
  uint64_t recordAt = 0;
  // The true address is needed for the alignment case: 4 bytes further on the record is still
  // inside the image but no longer at a multiple of 8.
  std::memcpy(&recordAt, image.data() + trailer + 16, 8);
  // The addresses are tried on both sides: fBase + 8 falls into the header, and the end of the
  // image lies behind the trailer. A length of 32 instead of 24 makes the record reach into the
  // trailer, and address 0 with the length left at 24 contradicts itself.
  SDamage damages[] = {
      {"another magic", trailer, 0x6472636552746C65},
      {"another base", trailer + 8, fBase + 4096},
      {"a record before the arena", trailer + 16, fBase + 8},
      {"a record past the trailer", trailer + 16, fBase + image.size()},
      {"a record not aligned", trailer + 16, recordAt + 4},
      {"a record running into the trailer", trailer + 24, 32},
      {"a length with no record", trailer + 16, 0},
  };
  // The offsets hold for every mapping made in there, since each one is a fresh copy of the same
  // baked file.
  ExpectDamagesRefused(baked, image.size(), damages);
}

}  // namespace
