// ROM extensions in a test ROM's built block: finding headers, configuration entries (empty ones,
// entries whose data lies outside the region, the last extension first), the unit tables that their
// 'fexp' and 'fimp' entries make, and the packages of a 'pkgl' list installed in order in a booted
// world until the first install that fails for another reason than a known one.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/AppWorld.h"
#include "kernel/Boot.h"
#include "objects/MagicPointers.h"
#include "packages/FramePartHandler.h"
#include "packages/PackageClient.h"
#include "packages/PackageErrors.h"
#include "packages/PackageNatives.h"
#include "packages/PartHandler.h"
#include "packages/ROMExtensions.h"
#include "packages/Units.h"
#include "soups/large-objects/PackageHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/FramesPartBuilder.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/ObjectFileWriter.h"
#include "tests/support/TaskBodies.h"

namespace rom_extensions_test {

constexpr uint32_t kBlockAddress = 0x01000000;

struct TestEntry {
  unsigned long tag;
  std::vector<uint8_t> data;
  long offset = -1;  // -1: where the data lands; otherwise written as given
  long length = -1;
};

void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<uint8_t>(value >> shift));
}

// A header for the extension number with its entries, the entries' data after it, then padding.
std::vector<uint8_t> RExBlock(unsigned long number, const std::vector<TestEntry>& entries,
                              size_t padding = 64) {
  std::vector<uint8_t> out;
  Append32(out, TestCode("RExB"));
  Append32(out, TestCode("lock"));
  out.resize(28, 0);
  Append32(out, static_cast<uint32_t>(number));
  Append32(out, 0);
  Append32(out, static_cast<uint32_t>(entries.size()));
  size_t data = out.size() + 12 * entries.size();
  for (const TestEntry& entry : entries) {
    Append32(out, static_cast<uint32_t>(entry.tag));
    Append32(out, static_cast<uint32_t>(entry.offset >= 0 ? entry.offset : static_cast<long>(data)));
    Append32(out,
             static_cast<uint32_t>(entry.length >= 0 ? entry.length : static_cast<long>(entry.data.size())));
    data += entry.data.size();
  }
  for (const TestEntry& entry : entries)
    out.insert(out.end(), entry.data.begin(), entry.data.end());
  out.resize((out.size() + 3) / 4 * 4 + padding, 0);
  return out;
}

// An 'fimp' entry: N, then records {major, minor, 0, objects, name padded}.
std::vector<uint8_t> ImportEntry(uint32_t entries, const std::vector<TestUnit>& units) {
  std::vector<uint8_t> out;
  Append32(out, entries);
  for (const TestUnit& unit : units) {
    Append32(out, static_cast<uint32_t>(unit.major));
    Append32(out, static_cast<uint32_t>(unit.minor));
    Append32(out, 0);
    Append32(out, static_cast<uint32_t>(unit.objects));
    size_t start = out.size();
    out.insert(out.end(), unit.name.begin(), unit.name.end());
    out.push_back(0);
    out.resize(start + 4 + unit.name.size() / 4 * 4, 0);
  }
  return out;
}

class ROMExtensionsTest : public ObjectSystemTest {
 protected:
  void TearDown() override {
    DisposeUnitRegistries();
    while (gFramesParts != nullptr)
      RemoveFramesPart(gFramesParts);
    FlushRExCache();
    ObjectSystemTest::TearDown();
  }
  // Loads a ROM of one tiny run and the block at kBlockAddress.
  const unsigned char* LoadROM(const std::vector<uint8_t>& block) {
    TObjectRunWriter writer(0x10000);
    writer.AddArray(kRunNil, {RunInt(1)});
    BuiltObjectsContents contents;
    contents.base = 0x10000;
    contents.run = writer.Run();
    contents.blocks = {{kBlockAddress, block}};
    fFile = WriteBuiltObjects(contents);
    EXPECT_EQ(ImportBuiltObjects(fFile.data(), fFile.size()), 0);
    unsigned long address = 0;
    auto* region = static_cast<const unsigned char*>(ROMRegion(0, &address, nullptr));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(region) % 4, 0u);
    return region;
  }
  std::vector<uint8_t> fFile;
};

}  // namespace rom_extensions_test

namespace {

using namespace rom_extensions_test;

TEST_F(ROMExtensionsTest, HeadersAndConfigurationEntries) {
  std::vector<uint8_t> block =
      RExBlock(0, {{TestCode("abcd"), {1, 2, 3, 4}, static_cast<long>(kRExEmptyEntry)},
                   {TestCode("abcd"), {5, 6, 7, 8}},
                   {TestCode("wide"), {9}, 0x7FFFFF00, 4},
                   {TestCode("both"), {0, 0, 0, 1}}});
  size_t second = block.size();
  std::vector<uint8_t> three = RExBlock(3, {{TestCode("both"), {0, 0, 0, 3}}}, 104);
  block.insert(block.end(), three.begin(), three.end());
  const unsigned char* region = LoadROM(block);

  EXPECT_EQ(RExAddress(0), kBlockAddress);
  EXPECT_EQ(RExAddress(3), kBlockAddress + second);
  EXPECT_EQ(RExAddress(1), 0u);
  EXPECT_EQ(RExAddress(4), 0u);
  unsigned long length = 9;
  auto* entry = static_cast<const unsigned char*>(GetRExConfigEntry(0, TestCode("abcd"), &length));
  ASSERT_NE(entry, nullptr);  // the empty entry is passed over
  EXPECT_EQ(entry[0], 5);
  EXPECT_EQ(length, 4u);
  unsigned long iterator = 0;
  EXPECT_NE(PrimNextRExConfigEntry(0, TestCode("abcd"), &length, &iterator), nullptr);
  EXPECT_EQ(iterator, 2u);
  EXPECT_EQ(PrimNextRExConfigEntry(0, TestCode("abcd"), &length, &iterator), nullptr);
  EXPECT_EQ(length, 0u);
  // Data that would lie outside the region is no entry.
  EXPECT_EQ(GetRExConfigEntry(0, TestCode("wide"), &length), nullptr);
  EXPECT_EQ(GetRExConfigEntry(5, TestCode("abcd"), &length), nullptr);
  entry = static_cast<const unsigned char*>(GetLastRExConfigEntry(TestCode("both"), &length));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry[3], 3);
  EXPECT_EQ(entry, region + second + 52);
  EXPECT_EQ(GetLastRExConfigEntry(TestCode("none"), &length), nullptr);
}

TEST_F(ROMExtensionsTest, AHeaderTooCloseToTheRegionsEndIsNotFound) {
  for (size_t padding : {size_t{64}, size_t{63}}) {
    SCOPED_TRACE(padding);
    std::vector<uint8_t> block = RExBlock(2, {}, padding);  // 40 bytes of header
    ASSERT_EQ(block.size(), 40 + padding);
    LoadROM(block);
    EXPECT_EQ(RExAddress(2), padding == 64 ? kBlockAddress : 0u);
    DisposeROMObjects();
  }
}

TEST_F(ROMExtensionsTest, ExportAndImportEntriesMakeTheUnitTables) {
  // Extension 1: three exported words; imports of unit "Dep" (2 objects) and "Big" (5 objects, past
  // the table's 4 entries, so not registered), then a record cut short by the entry's end.
  std::vector<uint8_t> imports = ImportEntry(4, {{"Dep", 1, 0, 2}, {"Big", 1, 0, 5}});
  imports.insert(imports.end(), {0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> block =
      RExBlock(1, {{kRExExportTag, std::vector<uint8_t>(12, 0)}, {kRExImportTag, imports}});
  InitObjects();
  LoadROM(block);
  InitRExMagicPointerTables();
  EXPECT_EQ(gMagicPointerTableCounts[4], 3);
  EXPECT_EQ(gMagicPointerTableCounts[5], 4);
  EXPECT_EQ(gMagicPointerTableCounts[2], 0);
  long pending = 0;
  for (TPendingImport* p = gMPPendingImports; p != nullptr; p = p->next)
    ++pending;
  EXPECT_EQ(pending, 1);

  std::vector<uint8_t> run = UnitPart({{"dep", 1, 3, 3}}, {}, {});
  TFramesPart* part = ImportFramesPart(run.data(), run.size(), 0, 4);
  ASSERT_NE(part, nullptr);
  RefVar top(FramePartToplevelFrame(part->start));
  InstallAreaUnits(part, top, false);
  EXPECT_EQ(gMPPendingImports, nullptr);
  EXPECT_EQ(gMagicPointerTables[5][0], MAKEINT(300));
  EXPECT_EQ(gMagicPointerTables[5][1], MAKEINT(301));
  EXPECT_EQ(gMagicPointerTables[5][2], NILREF);
  RemoveAreaUnits(part);
  RemoveFramesPart(part);
}

TEST_F(ROMExtensionsTest, AnImportTableOfNoEntriesRegistersNoImport) {
  // A record of no objects (and one of two) over a table of no entries: nowhere for either to land.
  std::vector<uint8_t> imports = ImportEntry(0, {{"Dep", 1, 0, 0}, {"Two", 1, 0, 2}});
  std::vector<uint8_t> block = RExBlock(1, {{kRExImportTag, imports}});
  InitObjects();
  LoadROM(block);
  InitRExMagicPointerTables();
  EXPECT_EQ(gMagicPointerTableCounts[5], 0);
  EXPECT_EQ(gMagicPointerTables[5], nullptr);
  EXPECT_EQ(gMPPendingImports, nullptr);
}

TEST_F(ROMExtensionsTest, AFramesPartInTheROMFillsItsExtensionsExportTable) {
  // Extension 0's header with an 'fexp' entry of two words, then a frames part at ROM address part.
  const uint32_t part = kBlockAddress + 124;
  std::vector<uint8_t> words;
  Append32(words, part + 1);     // the part's first object
  Append32(words, part + 4096);  // no object of the part
  std::vector<uint8_t> block = RExBlock(0, {{kRExExportTag, words}});
  ASSERT_EQ(block.size(), 124u);
  std::vector<uint8_t> run = UnitPart({}, {}, {}, part);
  block.insert(block.end(), run.begin(), run.end());
  InitObjects();
  const unsigned char* region = LoadROM(block);
  InitRExMagicPointerTables();
  EXPECT_EQ(gMagicPointerTableCounts[2], 2);
  PartInfo info;
  info.type = TestCode("form");
  info.size = run.size();
  unsigned char inROM = 0;
  TFramesPart* area =
      ImportPackagePart(reinterpret_cast<char*>(const_cast<unsigned char*>(region + 124)), &info, &inROM);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(inROM, 1);
  EXPECT_EQ(area->base, part);
  EXPECT_EQ(gMagicPointerTables[2][0], AddressPointerRef(area->ObjectAt(part)));
  EXPECT_EQ(gMagicPointerTables[2][1], NILREF);
  EXPECT_EQ(FindOrImportPackagePart(reinterpret_cast<char*>(const_cast<unsigned char*>(region + 124)), &info,
                                    &inROM),
            area);
  RemoveFramesPart(area);
}

// A notify part handler that counts what it installs.
class TCountingHandler : public TPartHandler {
 public:
  long Install(const PartId&, SourceType, PartInfo*) override { return 0; }
  long Remove(const PartId&, unsigned long, long) override { return 0; }
};

class TCountingWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TCountingWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    fHandler = new TCountingHandler;
    return fHandler->Init(TestCode("tsta"));
  }
  TCountingHandler* fHandler = nullptr;
};

std::vector<uint8_t> ListedPackage(const std::u16string& name, unsigned long type) {
  TestPackage package;
  package.name = name;
  TestPart part;
  part.type = type;
  part.flags = 0x80 | 2;
  part.data = {1, 2, 3, 4};
  package.parts = {part};
  return BuildPackage(package).bytes;
}

std::vector<std::string> ListedNames() {
  std::vector<std::string> out;
  TPMIterator iterator;
  iterator.Init();
  for (; iterator.More(); iterator.NextPackage())
    out.emplace_back(iterator.fName, iterator.fName + Ustrlen(iterator.fName));
  iterator.Done();
  return out;
}

TEST_F(ROMExtensionsTest, PackageListsInstallInOrderUntilAnotherError) {
  std::vector<uint8_t> list;
  for (const auto& [name, type] : std::vector<std::pair<std::u16string, unsigned long>>{
           {u"first:TEST", TestCode("tsta")},
           {u"first:TEST", TestCode("tsta")},   // already installed: the list goes on
           {u"orphan:TEST", TestCode("zzzz")},  // no handler: goes on
           {u"second:TEST", TestCode("tsta")},
           {u"broken:TEST", TestCode("tsta")},
           {u"never:TEST", TestCode("tsta")}}) {
    std::vector<uint8_t> package = ListedPackage(name, type);
    if (name == u"broken:TEST") std::memcpy(package.data(), "pockage1", 8);
    list.insert(list.end(), package.begin(), package.end());
  }
  // A package list whose last package claims a size of 0 must end, not loop.
  std::vector<uint8_t> zero = ListedPackage(u"zero:TEST", TestCode("tsta"));
  PutWord(zero, 28, 0);
  std::vector<uint8_t> block = RExBlock(0, {{kRExPackageListTag, list}});
  std::vector<uint8_t> two = RExBlock(2, {{kRExPackageListTag, zero}});
  block.insert(block.end(), two.begin(), two.end());
  LoadROM(block);
  long (*start)(unsigned long) = gPackageManagerStart;
  InstallPackageProc install = gInstallPackageProc;
  DeinstallPackageProc deinstall = gDeinstallPackageProc;
  PackageSizeProc size = gPackageSizeProc;
  InstallPackageHooks();
  KernelWorldResult result = RunBootedTest([] {
    TCountingWorld world;
    ASSERT_EQ(world.Init(TestCode("hcnt"), 1, 6000), 0);
    LoadHighROMFramesPackages();
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"first:TEST", "second:TEST"}));
  });
  EXPECT_TRUE(WorldPassed(result));
  gPackageManagerStart = start;
  gInstallPackageProc = install;
  gDeinstallPackageProc = deinstall;
  gPackageSizeProc = size;
}

}  // namespace
