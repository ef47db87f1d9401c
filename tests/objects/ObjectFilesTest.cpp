// Loading the ROM's objects from built-objects files and raw ROM images, the ROM queries, and the
// refusal of files that are cut short, oversized or inconsistent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectFiles.h"
#include "objects/Symbols.h"
#include "tests/support/ObjectFileWriter.h"

namespace {

constexpr uint32_t kBase = 0x100000;
constexpr uint32_t kBlockAddress = 0x500000;
constexpr uint32_t kMovedFrom = 0x900001;

// Every pointer that the ROM state holds is an object of the ROM area.
void ExpectNoStrayPointers() {
  auto isObject = [](Ref r) {
    return !ISPTR(r) || gROMObjectArea.EntryForHostObject(PointerRefAddress(r)) != nullptr;
  };
  for (long k = 0; k < gROMObjectArea.count; ++k) {
    ObjHeader* object = gROMObjectArea.index[k].object;
    ASSERT_TRUE(isObject(object->objClass));
    if (object->IsSlotted()) {
      for (long s = 0; s < UnsafeArrayLength(object); ++s)
        ASSERT_TRUE(isObject(object->Slots()[s]));
    }
  }
  for (long k = 0; k < gMagicPointerTableCounts[0]; ++k)
    ASSERT_TRUE(isObject(gMagicPointerTables[0][k]));
}

class ObjectFilesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    DisposeROMObjects();
    for (const std::string& path : fPaths)
      unlink(path.c_str());
  }

  // A small ROM: a symbol, an array holding it, constants, one built block and one moved pair.
  BuiltObjectsContents SmallROM(uint32_t version = 4) {
    TObjectRunWriter writer(kBase);
    fSymbol = writer.AddSymbol("rom");
    fArray = writer.AddArray(kRunNil, {fSymbol, RunInt(-3), 0x7FFF01});
    BuiltObjectsContents contents;
    contents.version = version;
    contents.base = kBase;
    contents.run = writer.Run();
    contents.constants = {fArray, RunMagic(0, 1), RunInt(5), fSymbol};
    contents.blocks.push_back({kBlockAddress, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}});
    contents.moved.push_back({kMovedFrom, fArray});
    contents.stamp = "build 42";
    return contents;
  }
  // Keeps the bytes for the program's life, as the importers require.
  const Bytes& Keep(Bytes bytes) {
    fKept.push_back(std::make_unique<Bytes>(std::move(bytes)));
    return *fKept.back();
  }
  long Import(const Bytes& bytes) { return ImportBuiltObjects(bytes.data(), bytes.size()); }
  std::string TempPath(const std::string& name) {
    std::string path = ::testing::TempDir() + "objfiles-" + std::to_string(getpid()) + "-" + name;
    fPaths.push_back(path);
    return path;
  }

  uint32_t fSymbol = 0;
  uint32_t fArray = 0;
  std::vector<std::unique_ptr<Bytes>> fKept;
  std::vector<std::string> fPaths;
};

TEST_F(ObjectFilesTest, HeadersThatCannotBeReadAreRefused) {
  BuiltObjectsContents contents = SmallROM();
  Bytes good = WriteBuiltObjects(contents);
  auto withVersion = [&](uint32_t version) {
    Bytes bytes = good;
    bytes[11] = static_cast<uint8_t>(version);
    return bytes;
  };
  Bytes badMagic = good;
  badMagic[0] = 'X';
  Bytes manyConstants = good;
  manyConstants[24] = 0x10;  // 2^28 constants: far past the end
  struct Case {
    const char* what;
    Bytes bytes;
  } cases[] = {{"version 0", withVersion(0)},
               {"version 5", withVersion(5)},
               {"magic", badMagic},
               {"27 bytes", Bytes(good.begin(), good.begin() + 27)},
               {"constants past the end", manyConstants}};
  for (const Case& c : cases) {
    EXPECT_EQ(Import(Keep(c.bytes)), kImportErrMalformed) << c.what;
    EXPECT_FALSE(ROMObjectsImported()) << c.what;
  }
}

TEST_F(ObjectFilesTest, BuiltBlocksAreOptionalButNeverReadPastTheEnd) {
  BuiltObjectsContents contents = SmallROM(2);
  Bytes full = WriteBuiltObjects(contents);
  size_t afterConstants = 28 + contents.run.size() + 4 * contents.constants.size();
  EXPECT_EQ(Import(Keep(Bytes(full.begin(), full.begin() + afterConstants))), 0);
  EXPECT_EQ(gBuiltBlockCount, 0);
  EXPECT_EQ(ROMRegionCount(), 0);
  DisposeROMObjects();

  Bytes cut(full.begin(), full.end() - 4);  // the block's data runs past the end
  EXPECT_EQ(Import(Keep(cut)), kImportErrMalformed);
  EXPECT_FALSE(ROMObjectsImported());

  // A count larger than the blocks there: only whole headers that fit are read.
  contents.version = 2;
  contents.blockCount = 1000000;
  EXPECT_EQ(Import(Keep(WriteBuiltObjects(contents))), 0);
  EXPECT_EQ(gBuiltBlockCount, 1);
}

TEST_F(ObjectFilesTest, TheStampIsFoundInVersionFourOnly) {
  Bytes v4 = WriteBuiltObjects(SmallROM(4));
  unsigned long length = 99;
  const void* stamp = BuiltObjectsStamp(v4.data(), v4.size(), &length);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(stamp), length), "build 42");
  EXPECT_EQ(BuiltObjectsStamp(v4.data(), v4.size() - 1, &length), nullptr);
  EXPECT_EQ(length, 0u);
  Bytes v3 = WriteBuiltObjects(SmallROM(3));
  EXPECT_EQ(BuiltObjectsStamp(v3.data(), v3.size(), &length), nullptr);
  EXPECT_EQ(BuiltObjectsStamp(v4.data(), 10, &length), nullptr);
}

// The stamp as the mapped reader finds it in the first size bytes of file: the text, or "(none)".
std::string MappedStamp(const Bytes& file, size_t size) {
  unsigned long length = 0;
  const void* stamp = BuiltObjectsStamp(file.data(), size, &length);
  return stamp != nullptr ? std::string(static_cast<const char*>(stamp), length) : "(none)";
}

// The same read through a descriptor of the file cut to size bytes, with its first head bytes given.
std::string DescriptorStamp(const std::string& path, const Bytes& file, size_t size, size_t head,
                            unsigned long capacity = 64) {
  if (!WriteFileBytes(path, Bytes(file.begin(), file.begin() + static_cast<long>(size))))
    return "(unwritten)";
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "(unopened)";
  char stamp[64] = {};
  unsigned long length = 99;
  bool found =
      ReadBuiltObjectsStamp(descriptor, size, file.data(), std::min(head, size), stamp, capacity, &length);
  close(descriptor);
  if (!found) return length == 0 ? "(none)" : "(length left)";
  return std::string(stamp, length);
}

TEST_F(ObjectFilesTest, TheStampReadThroughADescriptorIsTheOneTheMappedFileHolds) {
  // Blocks longer than a read's window and a count larger than the blocks there, so that the walk
  // reads at several places and the file may end inside any header.
  BuiltObjectsContents contents = SmallROM(4);
  contents.blocks.push_back({kBlockAddress + 0x1000, Bytes(5000, 7)});
  contents.blocks.push_back({kBlockAddress + 0x3000, Bytes(3, 9)});
  contents.blocks.push_back({kBlockAddress + 0x4000, Bytes(9000, 1)});
  Bytes full = WriteBuiltObjects(contents);
  ASSERT_EQ(MappedStamp(full, full.size()), "build 42");
  std::string path = TempPath("descriptor.bin");
  // Every length the file may be cut to near its parts' edges, each with no head, a head cut inside
  // the header, and the whole head the caller reads.
  std::vector<size_t> sizes;
  for (size_t size = 0; size <= 200 && size <= full.size(); ++size)
    sizes.push_back(size);
  for (size_t size = full.size() - 40; size <= full.size(); ++size)
    sizes.push_back(size);
  for (size_t size = 5000; size < 5400; size += 7)
    sizes.push_back(size);
  for (size_t size : sizes) {
    for (size_t head : {size_t{0}, size_t{20}, size_t{256}}) {
      EXPECT_EQ(DescriptorStamp(path, full, size, head), MappedStamp(full, size))
          << "size " << size << " head " << head;
    }
  }
  contents.blockCount = 1000;
  Bytes counted = WriteBuiltObjects(contents);
  EXPECT_EQ(DescriptorStamp(path, counted, counted.size(), 256), MappedStamp(counted, counted.size()));
  // A file shorter than its header claims (a block running past the end) has none to read.
  Bytes claimed = full;
  claimed.resize(full.size() - 30);
  EXPECT_EQ(DescriptorStamp(path, claimed, claimed.size(), 256), "(none)");
  // A stamp longer than the room for it is not copied.
  EXPECT_EQ(DescriptorStamp(path, full, full.size(), 256, 7), "(none)");
  EXPECT_EQ(DescriptorStamp(path, full, full.size(), 256, 8), "build 42");
  // A size larger than the file: the reads come up short and nothing is found.
  ASSERT_TRUE(WriteFileBytes(path, Bytes(full.begin(), full.begin() + 100)));
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(descriptor, 0);
  char stamp[16];
  unsigned long length = 5;
  EXPECT_FALSE(ReadBuiltObjectsStamp(descriptor, full.size(), full.data(), 28, stamp, sizeof stamp, &length));
  EXPECT_EQ(length, 0u);
  close(descriptor);
  EXPECT_FALSE(ReadBuiltObjectsStamp(-1, full.size(), nullptr, 0, stamp, sizeof stamp, &length));
}

TEST_F(ObjectFilesTest, ImportFillsTheROMStateAndAnswersItsQueries) {
  const Bytes& file = Keep(WriteBuiltObjects(SmallROM()));
  ASSERT_EQ(Import(file), 0);
  EXPECT_TRUE(ROMObjectsImported());
  EXPECT_EQ(ROMObjectCount(), 2);
  Ref array = TranslateROMRef(fArray);
  ASSERT_TRUE(ISPTR(array));
  EXPECT_TRUE(InROMObjectArea(array));
  ObjHeader* object = PointerRefAddress(array);
  EXPECT_EQ(object->Slots()[0], TranslateROMRef(fSymbol));
  EXPECT_EQ(RINT(object->Slots()[1]), -3);
  EXPECT_EQ(object->Slots()[2], kDeclawedRef);

  // Table 0 holds the translated constants.
  ASSERT_EQ(gMagicPointerTableCounts[0], 4);
  EXPECT_EQ(gMagicPointerTables[0][0], array);
  EXPECT_EQ(gMagicPointerTables[0][1], MAKEMAGICPTR(0, 1));
  EXPECT_EQ(gMagicPointerTables[0][2], MAKEINT(5));
  EXPECT_EQ(ResolveMagicPtr(MAKEMAGICPTR(0, 0)), object);

  // Moved pairs: the handheld ROM's ref reaches the object of this file, and back.
  EXPECT_EQ(ROMMovedAddress(kMovedFrom), fArray);
  EXPECT_EQ(ROMMovedAddress(0x1235), 0x1235u);
  EXPECT_EQ(TranslateROMRef(kMovedFrom), array);
  EXPECT_EQ(TranslateROMConstant(kMovedFrom), array);
  EXPECT_EQ(ROMSourceRef(array), kMovedFrom);
  EXPECT_EQ(ROMSourceRef(TranslateROMRef(fSymbol)), fSymbol);
  EXPECT_EQ(ROMSourceRef(MAKEINT(1)), 0u);
  EXPECT_EQ(TranslateROMRef(kBase + 5), NILREF);
  EXPECT_EQ(TranslateROMRef(RunInt(-2)), MAKEINT(-2));

  // Built blocks.
  EXPECT_EQ(ROMRegionCount(), 1);
  unsigned long address = 0;
  unsigned long length = 0;
  auto* block = static_cast<unsigned char*>(ROMRegion(0, &address, &length));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(address, kBlockAddress);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(ROMRegion(1, &address, &length), nullptr);
  EXPECT_EQ(ROMBytesAt(kBlockAddress + 4, 4), block + 4);
  EXPECT_EQ(ROMBytesAt(kBlockAddress + 14, 4), nullptr);
  EXPECT_EQ(ROMBytesAt(0, 4), nullptr);
  EXPECT_EQ(ROMBytesAt(~0ul, 2), nullptr);
  const void* regionBase = nullptr;
  EXPECT_TRUE(ROMAddressOf(block + 3, &address, &regionBase));
  EXPECT_EQ(address, kBlockAddress + 3);
  EXPECT_EQ(regionBase, block);
  EXPECT_FALSE(ROMAddressOf(block + 16, nullptr, nullptr));

  char* start;
  char* end;
  ROMObjectAreaBounds(&start, &end);
  EXPECT_EQ(start, reinterpret_cast<char*>(object) - 32);
  EXPECT_GT(end, start);
  unsigned long fileBytes, areaBytes, mappedBytes;
  ROMObjectsMemory(&fileBytes, &areaBytes, &mappedBytes);
  EXPECT_GT(areaBytes, 0u);
  EXPECT_EQ(mappedBytes, 0u);

  // A second import changes nothing.
  BuiltObjectsContents other = SmallROM();
  other.constants = {RunInt(1)};
  EXPECT_EQ(Import(Keep(WriteBuiltObjects(other))), 0);
  EXPECT_EQ(gMagicPointerTableCounts[0], 4);
  EXPECT_EQ(TranslateROMRef(fArray), array);
}

TEST_F(ObjectFilesTest, AFailedImportLeavesTheROMEmptyForTheNextTry) {
  BuiltObjectsContents contents = SmallROM(3);
  contents.run[3] = 0x42;  // the first object becomes an indirect binary
  EXPECT_EQ(Import(Keep(WriteBuiltObjects(contents))), kImportErrMalformed);
  EXPECT_FALSE(ROMObjectsImported());
  EXPECT_EQ(gBuiltBlocks, nullptr);
  EXPECT_EQ(gMoved, nullptr);
  EXPECT_EQ(ROMRegionCount(), 0);
  EXPECT_EQ(Import(Keep(WriteBuiltObjects(SmallROM(3)))), 0);
  EXPECT_EQ(gMovedCount, 1);
}

TEST_F(ObjectFilesTest, RawImagesAreReadAtTheirFixedOffsetsAfterAnyPrefix) {
  TObjectRunWriter writer(kRawRunBase);
  uint32_t symbol = writer.AddSymbol("raw");
  for (bool prefix : {false, true}) {
    const Bytes& image = Keep(WriteRawROMImage(writer.Run(), {symbol, RunInt(7)}, prefix));
    ASSERT_EQ(ImportROMObjects(image.data(), image.size()), 0) << prefix;
    // The handheld's symbol table is probed by the stored hash, the ROM builder's by the table hash.
    EXPECT_TRUE(gROMSymbolTableByStoredHash);
    EXPECT_EQ(ROMObjectCount(), 2);
    Ref host = TranslateROMRef(symbol);
    EXPECT_STREQ(SymbolName(host), "raw");
    EXPECT_EQ(gMagicPointerTables[0][0], host);
    EXPECT_EQ(gMagicPointerTables[0][1], MAKEINT(7));
    unsigned long size = 0;
    EXPECT_EQ(ROMImageBase(&size), image.data() + (prefix ? 128 : 0));
    EXPECT_EQ(size, kRawImageSize);
    EXPECT_EQ(ROMBytesAt(0, 4), image.data() + (prefix ? 128 : 0));
    EXPECT_EQ(ROMBytesAt(kRawImageSize - 4, 4), image.data() + image.size() - 4);
    EXPECT_EQ(ROMBytesAt(kRawImageSize - 3, 4), nullptr);
    EXPECT_EQ(ROMRegionCount(), 1);
    DisposeROMObjects();
  }
  Bytes image = WriteRawROMImage(writer.Run(), {}, false);
  EXPECT_EQ(ImportROMObjects(image.data(), image.size() - 1), kImportErrMalformed);
  image[0x3AF000] = 0x40;  // a constant table far larger than the image
  EXPECT_EQ(ImportROMObjects(image.data(), image.size()), kImportErrMalformed);
  Bytes prefixOnly = {0xE1, 0xA0, 0, 0, 0xE1, 0xA0, 0, 0, 1, 2};
  EXPECT_EQ(ImportROMObjects(prefixOnly.data(), prefixOnly.size()), kImportErrMalformed);
  EXPECT_FALSE(ROMObjectsImported());
}

TEST_F(ObjectFilesTest, FilesAreImportedByWhatTheyBeginWith) {
  EXPECT_EQ(ImportROMObjectsFromFile(TempPath("missing").c_str()), kImportErrMalformed);
  Bytes built = WriteBuiltObjects(SmallROM());
  std::string builtPath = TempPath("objects.bin");
  ASSERT_TRUE(WriteFileBytes(builtPath, built));
  EXPECT_EQ(ImportROMObjectsFromFile(builtPath.c_str()), 0);
  unsigned long fileBytes;
  ROMObjectsMemory(&fileBytes, nullptr, nullptr);
  EXPECT_EQ(fileBytes, built.size());
  EXPECT_EQ(gImportedFileBytes, built.size());
  DisposeROMObjects();

  // A raw image with its companion file: the extension block lands at the offset it names.
  TObjectRunWriter writer(kRawRunBase);
  writer.AddSymbol("raw");
  std::string imagePath = TempPath("rom.image");
  ASSERT_TRUE(WriteFileBytes(imagePath, WriteRawROMImage(writer.Run(), {}, true)));
  Bytes extension(std::begin("RExBlock"), std::end("RExBlock") - 1);
  extension.resize(40, 0x5A);
  extension[32] = 0;
  extension[33] = 0x60;
  extension[34] = 0;
  extension[35] = 0;
  ASSERT_TRUE(WriteFileBytes(TempPath("rom.high"), extension));
  EXPECT_EQ(ImportBuiltObjectsFromFile(imagePath.c_str()), kImportErrMalformed);
  EXPECT_EQ(ImportROMObjectsFromFile(imagePath.c_str()), 0);
  auto* merged = static_cast<const unsigned char*>(ROMBytesAt(0x600000, 40));
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(std::memcmp(merged, extension.data(), extension.size()), 0);
  DisposeROMObjects();

  // An extension block that would not fit is left out.
  extension[33] = 0x67;
  extension[34] = 0xFA;
  extension[35] = 0x30;  // 0x67FA30 + 40 passes the image's end
  ASSERT_TRUE(WriteFileBytes(TempPath("rom.high"), extension));
  EXPECT_EQ(ImportROMObjectsFromFile(imagePath.c_str()), 0);
  EXPECT_EQ(*static_cast<const unsigned char*>(ROMBytesAt(0x67FA30, 1)), 0);
}

// Every prefix of a file and a few thousand damaged copies: each is imported or refused, no read
// leaves the data (each copy has exactly its size, for the address checker), and no pointer the
// import makes leads anywhere but to an object of the ROM area.
TEST_F(ObjectFilesTest, CutAndDamagedFilesAreImportedSafelyOrRefused) {
  Bytes file = WriteBuiltObjects(SmallROM());
  auto attempt = [&](const Bytes& bytes) {
    auto* copy = static_cast<unsigned char*>(std::malloc(std::max<size_t>(bytes.size(), 1)));
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    long result = ImportBuiltObjects(copy, bytes.size());
    EXPECT_TRUE(result == 0 || result == kImportErrMalformed) << result;
    unsigned long length;
    BuiltObjectsStamp(copy, bytes.size(), &length);
    if (result == 0) {
      ExpectNoStrayPointers();
      for (uint32_t address = kBase; address < kBase + 64; ++address)
        TranslateROMRef(address + 1);
      ROMBytesAt(kBlockAddress, 16);
    }
    DisposeROMObjects();
    std::free(copy);
    return result;
  };
  long imported = 0;
  for (size_t length = 0; length <= file.size(); ++length)
    imported += attempt(Bytes(file.begin(), file.begin() + length)) == 0;
  EXPECT_GT(imported, 0);

  std::mt19937 random(2107);
  for (int round = 0; round < 3000; ++round) {
    Bytes damaged = file;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; ++k)
      damaged[random() % damaged.size()] ^= static_cast<uint8_t>(1 + random() % 255);
    attempt(damaged);
  }
}

}  // namespace
