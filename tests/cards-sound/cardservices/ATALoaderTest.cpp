// The ATA loader: its decisions without a drive (the card type, partition map strings, the boot
// checksum and the drive's error codes), and its walk over an emulated card's boot record and partition
// map, installing the packages stored there through stand-in package calls.
#include "cards-sound/cardservices/ATALoader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardPackages.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "tests/support/CardImageFiles.h"

namespace ata_loader_test {

TEST(ATALoader, AFixedDiskWithAnATAExtensionIsAnATACard) {
  struct Row {
    bool functionSeen;
    unsigned char function;
    std::vector<std::vector<unsigned char>> extensions;
    unsigned long expected;
  };
  // A card counts as ATA only with all three: the function-id tuple seen, function code 4, and a
  // kept extension whose first two bytes are 1 and 1.
  const std::vector<Row> rows = {
      {true, 4, {{1, 1}}, 1},  {true, 4, {{2, 0}, {1, 1}}, 1},  // the second kept extension
      {true, 4, {{1, 2}}, 0},  {true, 4, {}, 0},
      {true, 1, {{1, 1}}, 0},   // memory, not a fixed disk
      {false, 4, {{1, 1}}, 0},  // no function-id tuple
  };
  for (const Row& row : rows) {
    TCardPCMCIA card;
    if (row.functionSeen) card.SetFlags(card.Flags() | TCardPCMCIA::kFunctionIdSeen);
    card.fFunctionCode = row.function;
    // The extensions are stored straight into the array, so their count has to be set by hand.
    card.fNumFunctionExtensions = static_cast<uint8_t>(row.extensions.size());
    for (size_t i = 0; i < row.extensions.size(); ++i)
      for (size_t b = 0; b < row.extensions[i].size(); ++b)
        card.fFunctionExtension[i][b] = row.extensions[i][b];
    EXPECT_EQ(TCardATALoader::GetCardType(&card), row.expected) << int(row.function);
  }
  EXPECT_EQ(TCardATALoader::GetCardType(nullptr), 0u);
}

TEST(ATALoader, PartitionStringsCompareIgnoringTheCaseOfLetters) {
  struct Row {
    const char* a;
    const char* b;
    unsigned long max;
    unsigned long expected;
  };
  // The terminator must lie within the first `max` characters: "abc" fits in 4, "abcd" does not,
  // even though the strings are equal. "[" and "{" differ only in bit 0x20, so folding case by
  // masking that bit without checking for a letter would wrongly match them.
  for (const Row& row :
       {Row{"Corla_Veltor", "Corla_Veltor", 32, 1}, Row{"CORLA_veltor", "Corla_Veltor", 32, 1},
        Row{"Corla_Veltor", "Corla_Veltor_Driver", 32, 0}, Row{"ARM610", "arm610", 16, 1},
        Row{"ARM610", "ARM611", 16, 0}, Row{"abcd", "abcd", 4, 0},  // no end within 3
        Row{"abc", "abc", 4, 1}, Row{"", "", 1, 1}, Row{"a", "a", 1, 0}, Row{"a_b", "A_B", 8, 1},
        Row{"[", "{", 8, 0}}) {
    EXPECT_EQ(TCardATALoader::SameStrings(row.a, row.b, row.max), row.expected) << row.a << " " << row.b;
  }
  EXPECT_EQ(TCardATALoader::SameStrings(nullptr, "a", 8), 0u);
}

TEST(ATALoader, TheBootChecksumAddsAndRotates) {
  // With length 0 nothing is read, and the sum of 0 is reported as 0xFFFF.
  EXPECT_EQ(TCardATALoader::ChecksumOf(nullptr, 0), 0xFFFFu);
  const unsigned char one[] = {1};
  // Each step adds a byte and rotates the 16-bit sum left by one: 0 + 1 = 1, rotated to 2.
  EXPECT_EQ(TCardATALoader::ChecksumOf(one, 1), 2u);
  const unsigned char two[] = {1, 1};
  EXPECT_EQ(TCardATALoader::ChecksumOf(two, 2), 6u);  // (2 + 1) << 1
  const unsigned char high[] = {0x80, 0x00};
  // 0x80 -> 0x100; 0x100 -> 0x200
  EXPECT_EQ(TCardATALoader::ChecksumOf(high, 2), 0x200u);
  // Sixteen bytes of 0xFF make the top bit wrap round to bit 0. It first happens at the eighth
  // byte, where the sum 0xFE01 rotates to 0xFC03.
  std::vector<unsigned char> carry(16, 0xFF);
  unsigned long sum = 0;
  for (unsigned char byte : carry) {
    sum = (sum + byte) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  EXPECT_EQ(TCardATALoader::ChecksumOf(carry.data(), carry.size()), sum == 0 ? 0xFFFFu : sum);
  const unsigned char zeros[] = {0, 0, 0};
  EXPECT_EQ(TCardATALoader::ChecksumOf(zeros, 3), 0xFFFFu);  // a final 0
}

TEST(ATALoader, TheLowestErrorBitDecidesTheCode) {
  // Bits 0 to 7 take the codes -10570 to -10577; no bit set gives the next one.
  EXPECT_EQ(ATACheckError(0), -10578);
  for (int bit = 0; bit < 8; ++bit)
    EXPECT_EQ(ATACheckError(static_cast<unsigned char>(1u << bit)), -10570 - bit);
  // Bits 2 and 7 are set; bit 2 is the lower, so the code is -10570 - 2.
  EXPECT_EQ(ATACheckError(0x84), -10572);
  EXPECT_EQ(ATACheckError(0xFF), -10570);
}

// ----- The walk over an emulated card -----

constexpr unsigned long kSectors = 512;

// Partition map entries and package headers store words high byte first, while the boot record's
// block numbers are low byte first.
void PutBig(uint8_t* at, unsigned long value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

unsigned long GetBig(const uint8_t* at) {
  // The first byte is widened before its shift, because a value from 0x80 up would otherwise reach
  // the sign bit of an int.
  return static_cast<unsigned long>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// What the stand-in package calls saw. A stand-in package is "package" and its size at byte 8.
struct PackageCalls {
  std::vector<unsigned long> sources;
  std::vector<std::string> loaded;  // the bytes 12 to 19 of each package
  std::vector<unsigned long> removed;
  // Goes up by one per successful load, so the ids also show the order of installation.
  unsigned long nextId = 100;
  long loadResult = 0;
};
// Global because the package calls are plain functions without a context argument. `SetUp`
// replaces it, which also restarts the ids at 100.
PackageCalls gCalls;

long StandInSize(const void* bytes, unsigned long available) {
  // The size word ends at byte 12, so fewer bytes are refused before it is read. The claimed size
  // is not compared with `available`; the walk itself has to do that.
  if (available < 12 || std::memcmp(bytes, "package", 7) != 0) return -10401;
  return static_cast<long>(GetBig(static_cast<const uint8_t*>(bytes) + 8));
}

long StandInLoad(void* package, unsigned long source, unsigned long* id) {
  gCalls.sources.push_back(source);
  gCalls.loaded.emplace_back(static_cast<const char*>(package) + 12, 8);
  // A failure comes after the recording, so a refused package still appears in `loaded`, while
  // `id` and `nextId` stay untouched.
  if (gCalls.loadResult != 0) return gCalls.loadResult;
  *id = gCalls.nextId++;
  return 0;
}

long StandInRemove(unsigned long id) {
  gCalls.removed.push_back(id);
  return 0;
}

// A partition map entry for this system.
struct MapEntry {
  // The number of blocks in the map, which the tests set in its first entry only.
  unsigned long count = 0;
  // Counted from the start of the partition, not of the card: 10 in a partition at block 100 means
  // block 110.
  unsigned long first = 0;
  const char* type = "Corla_Veltor";
  unsigned long packageBlocks = 0;
  bool velt = true;
  uint8_t flags = 1;
  // Counted from the entry's `first` block: 4 and 2 put the boot code at block 6.
  unsigned long bootStart = 0;
  // In bytes, unlike the package length above it. With 0 there is no boot code to check.
  unsigned long bootSize = 0;
  unsigned long checksum = 0;
  const char* processor = "ARM610";
};

class ATALoaderCard : public ::testing::Test {
 public:
  // Also called by hand for each row of the layout table, so it must put back the sockets, the
  // power state, the recorded calls and a zeroed disk.
  void SetUp() override {
    HostCardResetSockets();
    ResetCardPower();
    gCalls = PackageCalls();
    gCardPackageCalls.loadFromMemory = StandInLoad;
    gCardPackageCalls.remove = StandInRemove;
    gCardPackageCalls.packageSize = StandInSize;
    fDisk.assign(kSectors * 512, 0);
    fCard.fConfigurationBase = 0x200;
    auto* io = new TCardConfiguration;
    io->fInterfaceType = 1;
    io->fIOAddressLines = 4;
    fCard.AddCardConfiguration(io);
    auto* memory = new TCardConfiguration;  // chosen over the I/O one before it
    memory->fIndex = 3;
    memory->fInterfaceType = 0;
    fCard.AddCardConfiguration(memory);
    // The walk leaves what it finds in `fInfo`, reached through the parameter block.
    fBlock.fPartitionInfo = &fInfo;
  }
  void TearDown() override {
    HostCardRemove(0);
    HostCardResetSockets();
    ResetCardPower();
    gCardPackageCalls = CardPackageCalls();
  }

  // `n` counts from the start of the card, so callers add the partition's start themselves.
  uint8_t* Block(unsigned long n) { return fDisk.data() + n * 512; }
  // Entries are 16 bytes from offset 446, and the signature is at 510, so at most four fit (446 +
  // 4 * 16 = 510).
  void BootRecord(std::vector<std::array<unsigned long, 3>> entries) {  // flag, type, first block
    uint8_t* at = Block(0);
    at[510] = 0x55;
    at[511] = 0xAA;
    for (size_t i = 0; i < entries.size(); ++i) {
      uint8_t* entry = at + 446 + 16 * i;
      entry[0] = static_cast<uint8_t>(entries[i][0]);
      entry[4] = static_cast<uint8_t>(entries[i][1]);
      for (int b = 0; b < 4; ++b)
        entry[8 + b] = static_cast<uint8_t>(entries[i][2] >> (8 * b));
    }
  }
  void Descriptor(unsigned long n) { std::memcpy(Block(n), "ER", 2); }
  void Map(unsigned long n, const MapEntry& entry) {
    uint8_t* at = Block(n);
    std::memcpy(at, "PM", 2);
    PutBig(at + 4, entry.count);
    PutBig(at + 8, entry.first);
    // `strncpy` fills the rest of the 32-byte field with zeros, so the name is terminated.
    std::strncpy(reinterpret_cast<char*>(at + 48), entry.type, 32);
    PutBig(at + 92, entry.bootStart);
    PutBig(at + 96, entry.bootSize);
    PutBig(at + 116, entry.checksum);
    std::strncpy(reinterpret_cast<char*>(at + 120), entry.processor, 16);
    if (entry.velt) std::memcpy(at + 136, "velt", 4);
    at[142] = entry.flags;
    PutBig(at + 148, entry.packageBlocks);
  }
  // `size` is only what the header claims, and can be made larger than the data. `tag` must supply
  // 8 bytes, hence the padded names in the tests.
  void Package(unsigned long n, unsigned long size, const char* tag) {
    std::memcpy(Block(n), "package0", 8);
    PutBig(Block(n) + 8, size);
    std::memcpy(Block(n) + 12, tag, 8);
  }
  // A failure to prepare the card returns 1 or 2, which cannot be mistaken for the loader's 0 or
  // its negative codes.
  long Load() {
    if (!fFile.Write(fDisk, {}, "disk", card_image_files::kTypeATA)) return 1;
    if (HostCardInsert(0, fFile.CPath(), 0) != 0) return 2;
    return fLoader.LoadATAPackages(&fSocket, &fCard, &fBlock, nullptr, 1);
  }

  std::vector<uint8_t> fDisk;
  card_image_files::TemporaryCardFile fFile{"ataloader"};
  TCardSocket fSocket{0};
  TCardPCMCIA fCard;
  TATAPartitionInfo fInfo;
  TATABootParamBlock fBlock;
  TCardATALoader fLoader;
};

TEST_F(ATALoaderCard, TheActiveSystemPartitionsPackagesAreInstalledAndRemoved) {
  // Entries: the system's type inactive, another type active, the system's type active.
  BootRecord({{0, 0x83, 10}, {0x80, 0x06, 50}, {0x80, 0x83, 100}});
  Descriptor(100);
  // The type matches despite its case. The count of 4 covers blocks 101 to 104, so the entry at
  // 105 must not be read.
  Map(101, {.count = 4, .first = 10, .type = "CORLA_veltor", .packageBlocks = 2});
  Map(102, {.first = 20, .type = "Corla_Veltor_Driver", .packageBlocks = 1});
  Map(103, {.first = 30, .packageBlocks = 1, .velt = false});  // not this system's
  Map(104, {.first = 30, .packageBlocks = 1, .flags = 0});     // not usable
  Map(105, {.first = 30, .packageBlocks = 1});                 // past the map's 4 blocks
  // 1000 bytes fit the two blocks (1024 bytes) that the entry gives the package.
  Package(110, 1000, "system  ");
  Package(120, 300, "driver  ");
  // A valid package, so accepting one of the three entries that point to it would show up as a
  // third load.
  Package(130, 10, "other   ");
  ASSERT_EQ(Load(), 0);
  // The index counts from 0 and names the third entry: the first has the right type but is
  // inactive, the second is active but of another type.
  EXPECT_EQ(fInfo.fPartitionIndex, 2u);
  EXPECT_EQ(fInfo.fPartitionStart, 100u);
  EXPECT_EQ(fInfo.fSystemEntryBlock, 101u);
  EXPECT_EQ(fInfo.fDriverEntryBlock, 102u);
  ASSERT_NE(fInfo.fSystemEntry, nullptr);
  EXPECT_EQ(std::memcmp(fInfo.fSystemEntry, Block(101), 512), 0);
  EXPECT_EQ(gCalls.loaded, (std::vector<std::string>{"system  ", "driver  "}));
  EXPECT_EQ(gCalls.sources, (std::vector<unsigned long>{0x103, 0x103}));
  EXPECT_EQ(fLoader.SystemPackageId(), 100u);
  EXPECT_EQ(fLoader.DriverPackageId(), 101u);
  // The driver made for the call is gone; the drive was left on standby and the card unpowered.
  EXPECT_EQ(fBlock.fDriver, nullptr);
  EXPECT_EQ(fBlock.fSocket, &fSocket);
  EXPECT_EQ(CardVccCount(0), 0u);
  EXPECT_EQ(fLoader.RemoveATAPackages(&fBlock, nullptr, 1), 0);
  // Removal runs in the reverse order of installation, the driver before the system package.
  EXPECT_EQ(gCalls.removed, (std::vector<unsigned long>{101, 100}));
  // The cleared start is 0xFFFFFFFF because 0 is a real start, used by a card without a boot
  // record.
  EXPECT_EQ(fInfo.fPartitionStart, 0xFFFFFFFFu);
  EXPECT_EQ(fInfo.fSystemEntry, nullptr);
  EXPECT_EQ(fBlock.fSocket, nullptr);
  EXPECT_EQ(fLoader.SystemPackageId(), 0u);
}

TEST_F(ATALoaderCard, ACardWithoutABootRecordIsOnePartition) {
  // Without the 0x55 0xAA signature in block 0, the partition starts at block 0 and its map at
  // block 1.
  Descriptor(0);
  Map(1, {.count = 1, .first = 5, .packageBlocks = 1});
  // The size call answers -10401 for these bytes; the walk goes on and still ends with 0.
  std::memcpy(Block(5), "no package here", 15);
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(fInfo.fPartitionIndex, 0xFFFFFFFFu);
  EXPECT_EQ(fInfo.fPartitionStart, 0u);
  EXPECT_EQ(fInfo.fSystemEntryBlock, 1u);
  EXPECT_TRUE(gCalls.loaded.empty());  // data that is no package is passed over
  EXPECT_EQ(fLoader.SystemPackageId(), 0u);
}

TEST_F(ATALoaderCard, LayoutsWithoutAUsableSystemPartitionAndBadLengths) {
  struct Row {
    const char* what;
    void (*build)(ATALoaderCard&);
    long expected;
  };
  const Row rows[] = {
      {"no system type in the boot record",
       [](ATALoaderCard& t) {
         t.BootRecord({{0x80, 0x06, 1}});
       },
       -10582},
      {"a partition past the card",
       [](ATALoaderCard& t) {
         // The start lies far beyond the 512 sectors. The descriptor at block 0 shows that the
         // loader does not fall back to treating the card as one partition.
         t.BootRecord({{0x80, 0x83, 100000}});
         t.Descriptor(0);
       },
       -10582},
      {"no driver descriptor", [](ATALoaderCard& t) { t.Map(1, {.count = 1}); }, -10582},
      {"no map entry", [](ATALoaderCard& t) { t.Descriptor(0); }, -10582},
      {"only a driver partition",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         t.Map(1, {.count = 1, .type = "Corla_Veltor_Driver"});
       },
       -10582},
      {"a package longer than the card",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         // The length must be checked in blocks, since 0x7FFFFFFF * 512 does not fit in 32 bits.
         t.Map(1, {.count = 1, .first = 4, .packageBlocks = 0x7FFFFFFF});
       },
       -10582},
      {"a package whose header claims more than was read",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         t.Map(1, {.count = 1, .first = 4, .packageBlocks = 2});
         // One byte more than the 2 * 512 = 1024 bytes read from the card.
         t.Package(4, 1025, "long    ");
       },
       -10582},
      {"boot code whose checksum differs",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         // The code is at block 4 + 2 = 6. A 7 followed by 599 zeros is rotated 600 times, which
         // equals 8 places, so the sum is 0x700 and not the stored 1.
         t.Map(1, {.count = 1, .first = 4, .bootStart = 2, .bootSize = 600, .checksum = 1});
         t.Block(6)[0] = 7;
       },
       -10531},
      {"boot code past the card",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         // Rounding this size up to whole blocks by adding 511 would wrap to 0xFF in 32 bits and
         // look like no blocks at all.
         t.Map(1, {.count = 1, .first = 4, .bootStart = 2, .bootSize = 0xFFFFFF00});
       },
       -10582},
      {"boot code for another processor is not checked",
       [](ATALoaderCard& t) {
         t.Descriptor(0);
         // The same wrong checksum as before, but the processor name does not match, so the load
         // succeeds.
         t.Map(1,
               {.count = 1, .first = 4, .bootStart = 2, .bootSize = 600, .checksum = 1, .processor = "X86"});
       },
       0},
  };
  for (const Row& row : rows) {
    // The rows share one fixture object; without this the blocks of one layout would remain for
    // the next.
    SetUp();
    row.build(*this);
    EXPECT_EQ(Load(), row.expected) << row.what;
    EXPECT_TRUE(gCalls.loaded.empty()) << row.what;
    TearDown();
  }
}

TEST_F(ATALoaderCard, ValidBootCodeIsReportedAsNotRunOnTheHost) {
  Descriptor(0);
  Map(1, {.count = 1, .first = 4, .bootStart = 2, .bootSize = 600});
  // Fills both blocks the code touches, so the bytes after the 600th are not all zero and a sum
  // over whole blocks would take in other data.
  for (unsigned long i = 0; i < 1024; ++i)
    Block(6)[i] = static_cast<uint8_t>(i * 7);
  // Stored after the code is filled in, because the checksum depends on it. A match leads to
  // -10039 instead of the mismatch code -10531.
  PutBig(Block(1) + 116, TCardATALoader::ChecksumOf(Block(6), 600));
  EXPECT_EQ(Load(), -10039);
}

TEST_F(ATALoaderCard, AFailedInstallEndsTheWalkAndKeepsWhatWasInstalled) {
  Descriptor(0);
  // The driver comes first in the map here, so it is installed before the system package fails.
  Map(1, {.count = 2, .first = 4, .type = "Corla_Veltor_Driver", .packageBlocks = 1});
  Map(2, {.first = 8, .packageBlocks = 1});
  Package(4, 100, "driver  ");
  Package(8, 100, "system  ");
  gCalls.nextId = 7;
  ASSERT_TRUE(fFile.Write(fDisk, {}, "disk", card_image_files::kTypeATA));
  ASSERT_EQ(HostCardInsert(0, fFile.CPath(), 0), 0);
  struct FailSecond {
    static long Load(void* package, unsigned long source, unsigned long* id) {
      // On the second call the package is recorded and an id is written, yet an error is returned.
      // The loader must go by the result and not keep that id.
      return gCalls.loaded.size() == 1 ? (StandInLoad(package, source, id), -10402)
                                       : StandInLoad(package, source, id);
    }
  };
  gCardPackageCalls.loadFromMemory = FailSecond::Load;
  EXPECT_EQ(fLoader.LoadATAPackages(&fSocket, &fCard, &fBlock, nullptr, 1), -10402);
  EXPECT_EQ(fLoader.DriverPackageId(), 7u);
  EXPECT_EQ(fLoader.SystemPackageId(), 0u);
  // Only the driver's id 7 was kept, so that is the one removal expected.
  fLoader.RemoveATAPackages(&fBlock, nullptr, 1);
  EXPECT_EQ(gCalls.removed, (std::vector<unsigned long>{7}));
  EXPECT_EQ(fLoader.LoadATAPackages(&fSocket, &fCard, &fBlock, nullptr, 0), -10006);
}

}  // namespace ata_loader_test
