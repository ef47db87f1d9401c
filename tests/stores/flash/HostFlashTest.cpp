// The host flash file: sizes and banks, flat and sparse files (damaged headers refused, bad map entries
// repaired, slots reused), programming and erasing like flash, the write-through, backings and their
// runs, and a failed file write that stops every later change.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "base/RomBugs.h"
#include "objects/HostByteOrder.h"
#include "stores/BigEndian.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/HostFlashDriver.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace host_flash_test {
namespace {

constexpr unsigned long k4MB = 4194304;

class HostFlashFile : public ::testing::Test {
 protected:
  // The open flash and the fault hook are global, so a test that stops at a failed ASSERT would
  // otherwise hand both on to the next one. This runs before fScratch is destroyed, so the file is
  // closed by then.
  void TearDown() override {
    HostFlashClose();
    gHostFlashFileFault = nullptr;
  }
  ScratchDirectory fScratch;
};

// The words of the sparse header and map are big-endian in the file. The offset is not checked:
// four bytes must follow it.
uint32_t WordAt(const std::string& bytes, size_t offset) {
  return GetBigEndian32(bytes.data() + offset);
}

TEST_F(HostFlashFile, ValidSizesBanksAndChips) {
  // Zero, 3 MB, one byte over 4 MB, and 256 MB, which is twice the largest size opened below.
  for (unsigned long size : {0UL, 3145728UL, k4MB + 1, 268435456UL})
    EXPECT_FALSE(HostFlashValidSize(size)) << size;
  struct Case {
    unsigned long size, bank;
  };
  // 4 MB is a single bank; each larger size is two equal banks, for example 8388608 = 2 x 4194304.
  // Each pass opens over the flash of the pass before, without closing it.
  for (Case each : {Case{k4MB, k4MB}, Case{8388608, k4MB}, Case{16777216, 8388608}, Case{33554432, 16777216},
                    Case{67108864, 33554432}, Case{134217728, 67108864}}) {
    ASSERT_EQ(HostFlashOpen(nullptr, each.size, kHostFlashFlat), 0) << each.size;
    EXPECT_EQ(HostFlashSize(), each.size);
    EXPECT_EQ(HostFlashBankSize(), each.bank);
    EXPECT_EQ(HostFlashChipSize(), each.bank / 2);
    // The flash bank holds the first bank; the I/O bank the rest, when there is any.
    char* base = FlashBase();
    ASSERT_NE(base, nullptr);
    // The section after the flash window is mapped to the I/O bank, so that its address can be
    // turned into a host pointer. Both banks lie in one stretch of host memory, hence base + bank;
    // with 4 MB there is nothing behind the mapping and the pointer is null.
    AddNewSecPNJT(kTestFlashWindow + kFlashSectionSize, kIOBankPhysical, 0, 0, false);
    char* io = static_cast<char*>(VirtualAddressToPointer(kTestFlashWindow + kFlashSectionSize));
    if (each.size > each.bank)
      EXPECT_EQ(io, base + each.bank);
    else
      EXPECT_EQ(io, nullptr);
    // Only the 128 MB case gets the higher window; 64 MB still has the lower one.
    EXPECT_EQ(InternalFlashWriteWindow(), each.size <= 67108864 ? 0x34000000UL : 0x38000000UL);
  }
  HostFlashClose();
  EXPECT_FALSE(HostFlashIsOpen());
  EXPECT_EQ(VirtualAddressToPointer(kTestFlashWindow), nullptr);
}

TEST_F(HostFlashFile, OpeningMakesMissingFilesAndRefusesBadOnes) {
  std::string path = fScratch.File("new.flash");
  ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashFlat), 0);
  EXPECT_FALSE(HostFlashExisted());
  EXPECT_EQ(ReadWholeFile(path), std::string(k4MB, '\xFF'));
  HostFlashClose();
  // The size and format passed in count only when the file is made.
  ASSERT_EQ(HostFlashOpen(path.c_str(), 8388608, kHostFlashSparse), 0);  // the file's own size and format
  EXPECT_TRUE(HostFlashExisted());
  EXPECT_EQ(HostFlashSize(), k4MB);
  EXPECT_EQ(HostFlashFileFormat(), kHostFlashFlat);
  HostFlashClose();

  std::string small = fScratch.File("small.flash");
  // 3 MB is no valid flash size, and the valid size passed to the open does not make up for it.
  WriteWholeFile(small, std::string(3145728, '\0'));
  EXPECT_EQ(HostFlashOpen(small.c_str(), k4MB, kHostFlashFlat), kFlashErrBadParameter);
  EXPECT_FALSE(HostFlashIsOpen());
  // The size is refused before anything is created, so no file is left behind.
  EXPECT_EQ(HostFlashOpen(fScratch.File("other").c_str(), 5000000, kHostFlashFlat), kFlashErrBadParameter);
  EXPECT_FALSE(FileExists(fScratch.File("other")));
  EXPECT_EQ(HostFlashOpen(fScratch.File("no/such/dir").c_str(), k4MB, kHostFlashFlat), kFlashErrBadParameter);
  EXPECT_FALSE(HostFlashIsOpen());
}

TEST_F(HostFlashFile, DamagedSparseHeadersAreRefused) {
  struct Case {
    const char* what;
    int field;
    uint32_t value;
  };
  // Each case damages one header word, given by its byte offset. For 4 MB the block count must be
  // 4194304 / 1024 = 4096, so 4095 is refused. The map ends at 64 + 4 x 4096 = 16448: data offset
  // 16900 is beyond it but not a multiple of 1 KB, while 15360 is a multiple of 1 KB but lies
  // inside the map.
  const Case cases[] = {
      {"version", 8, 2},          {"header size", 12, 63},    {"flash size", 16, 3145728},
      {"bank size", 20, 2097152}, {"block size", 24, 512},    {"block count", 28, 4095},
      {"map offset", 32, 68},     {"data offset", 36, 16900}, {"data offset small", 36, 15360}};
  std::string path = fScratch.File("bad.flash");
  for (const Case& each : cases) {
    // Only the 64 header bytes are replaced; the map behind them stays good, so the refusal is due
    // to the one changed field.
    WriteWholeFile(path, SparseFile({}, 0).replace(0, 64, SparseHeader(k4MB, each.field, each.value)));
    EXPECT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashSparse), kFlashErrBadParameter) << each.what;
    EXPECT_FALSE(HostFlashIsOpen()) << each.what;
  }
  // A header cut short, and a map cut short.
  for (size_t length : {size_t{8}, size_t{40}, size_t{64 + 100}}) {
    // 8 and 40 bytes end within the header; 164 bytes hold the whole header but only 25 of the
    // 4096 map entries.
    WriteWholeFile(path, SparseFile({}, 0).substr(0, length));
    EXPECT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashSparse), kFlashErrBadParameter) << length;
    EXPECT_FALSE(HostFlashIsOpen());
  }
}

TEST_F(HostFlashFile, BadSparseMapEntriesReadAsErasedAndAreRewritten) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> map;
    uint32_t slots;
    std::vector<std::pair<uint32_t, int>> expect;  // block -> its byte (-1: erased, map entry rewritten 0)
  };
  // A map pair is block and slot; slots count from 1, and 0 in the map means erased. Slot n is
  // filled with the byte n, so the expected byte names the slot that was read. When two blocks
  // claim slot 2, the lower block, 3, keeps it and 7 loses it, while block 9 with its own slot is
  // untouched.
  const Case cases[] = {
      {"good", {{3, 1}, {7, 2}}, 2, {{3, 1}, {7, 2}}},
      {"slot past the file", {{3, 1}, {7, 5}}, 2, {{3, 1}, {7, -1}}},
      {"slot claimed twice", {{3, 2}, {7, 2}, {9, 1}}, 2, {{3, 2}, {7, -1}, {9, 1}}},
      {"slot of a partial block", {{4, 3}}, 2, {{4, -1}}},
  };
  std::string path = fScratch.File("map.flash");
  for (const Case& each : cases) {
    std::string file = SparseFile(each.map, each.slots);
    // With 100 bytes after two whole slots, slot 3 exists only in part and may not be used.
    if (std::string(each.what) == "slot of a partial block") file += std::string(100, '\3');
    WriteWholeFile(path, file);
    ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashFlat), 0) << each.what;
    EXPECT_EQ(HostFlashFileFormat(), kHostFlashSparse);
    // The first open does the repair; the checks follow a second open, so they also show that the
    // repaired map reads the same way.
    HostFlashClose();
    ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashFlat), 0);
    std::string after = ReadWholeFile(path);
    for (auto [block, byte] : each.expect) {
      char expected = byte < 0 ? '\xFF' : static_cast<char>(byte);
      EXPECT_EQ(FlashBytes(block * 1024, 1024), std::string(1024, expected))
          << each.what << " block " << block;
      if (byte < 0) {
        EXPECT_EQ(WordAt(after, 64 + 4 * block), 0u) << each.what << " block " << block;
      }
    }
    HostFlashClose();
  }
}

TEST_F(HostFlashFile, WritesOnlyClearBitsOnTheMaskedLanes) {
  ASSERT_EQ(HostFlashOpen(nullptr, k4MB, kHostFlashFlat), 0);
  char* base = FlashBase();
  // The counters are global and run on from test to test, so only differences are compared.
  unsigned long writes = gHostFlashWrites;
  // The top lane of the mask is the byte at the lowest address, so only byte 8 is cleared. The
  // all-ones write after it must not set that byte again.
  HostFlashWrite(base + 8, 0x00000000, 0xFF000000);
  HostFlashWrite(base + 8, 0xFFFFFFFF, 0xFFFFFFFF);
  EXPECT_EQ(FlashBytes(8, 4), std::string("\x00\xFF\xFF\xFF", 4));
  // The mask lets through 0x34 and 0x78; the lanes of 0x12 and 0x56 keep what they had, 0x00 and
  // 0xFF.
  HostFlashWrite(base + 8, 0x12345678, 0x00FF00FF);
  EXPECT_EQ(FlashBytes(8, 4), std::string("\x00\x34\xFF\x78", 4));
  HostFlashWrite(base + k4MB - 2, 0, 0xFFFFFFFF);  // not wholly inside: ignored
  EXPECT_EQ(FlashBytes(k4MB - 4, 4), std::string(4, '\xFF'));
  // The write that changed nothing is counted, the one across the end is not.
  EXPECT_EQ(gHostFlashWrites, writes + 3);
  unsigned long erases = gHostFlashErases;
  HostFlashWrite(base + 16, 0, 0xFFFFFFFF);
  HostFlashWrite(base + 20, 0, 0xFFFFFFFF);
  // Erasing goes by lanes too: in both words the first and third bytes return to 0xFF, the others
  // stay 0.
  HostFlashErase(base + 16, 8, 0xFF00FF00);
  EXPECT_EQ(FlashBytes(16, 8), std::string("\xFF\x00\xFF\x00\xFF\x00\xFF\x00", 8));
  // The range is not clipped to the four bytes that are inside; the whole erase is dropped and not
  // counted.
  HostFlashErase(base + k4MB - 4, 8, 0xFFFFFFFF);  // past the end: ignored
  EXPECT_EQ(gHostFlashErases, erases + 1);
}

// The same seeded writes and erases, applied to a flat and a sparse file, reopen to the same bytes;
// every change is in the file at once (checked by reopening without closing).
TEST_F(HostFlashFile, FlatAndSparseHoldTheSameImage) {
  std::string images[2];
  for (HostFlashFormat format : {kHostFlashFlat, kHostFlashSparse}) {
    std::string path = fScratch.File(format == kHostFlashFlat ? "flat" : "sparse");
    ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, format), 0);
    char* base = FlashBase();
    // Seeded anew for each format, so both files get the same steps.
    std::mt19937 random(38);
    for (int step = 0; step < 3000; ++step) {
      unsigned long offset = random() % (k4MB / 4) * 4;
      // Erases fall on 64 KB blocks anywhere in the 4 MB, but writes stay in the first 256 KB,
      // which keeps the sparse file small.
      if (step % 97 == 0)
        HostFlashErase(base + offset / 65536 * 65536, 65536, 0xFFFFFFFF);
      else
        HostFlashWrite(base + (offset % 262144), static_cast<unsigned long>(random()), 0xFFFFFFFF);
    }
    std::string image = FlashBytes(0, k4MB);
    ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, format), 0);
    EXPECT_EQ(HostFlashFileFormat(), format);
    // The format is the index here, so the two enumerators must be 0 and 1.
    images[format] = FlashBytes(0, k4MB);
    EXPECT_EQ(images[format], image);
    HostFlashClose();
  }
  EXPECT_EQ(images[0], images[1]);
  EXPECT_EQ(ReadWholeFile(fScratch.File("flat")).size(), k4MB);
  // At most 256 blocks of 1 KB are ever written, so the file can reach 17408 + 262144 = 279552
  // bytes at most.
  EXPECT_LT(ReadWholeFile(fScratch.File("sparse")).size(), 600000u);
}

TEST_F(HostFlashFile, ErasedBlocksGiveTheirSlotsBackMostRecentFirst) {
  std::string path = fScratch.File("slots.flash");
  ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashSparse), 0);
  char* base = FlashBase();
  // The first write into an erased block claims a slot for the whole 1 KB, in order of writing:
  // blocks 5, 9 and 12 get slots 1, 2 and 3.
  for (unsigned long block : {5UL, 9UL, 12UL})
    HostFlashWrite(base + block * 1024 + 4, block, 0xFFFFFFFF);
  std::string file = ReadWholeFile(path);
  EXPECT_EQ(WordAt(file, 64 + 4 * 5), 1u);
  EXPECT_EQ(WordAt(file, 64 + 4 * 9), 2u);
  EXPECT_EQ(WordAt(file, 64 + 4 * 12), 3u);
  EXPECT_EQ(file.size(), 17408u + 3 * 1024);  // data offset 64 + 4 x 4096 raised to 1 KB
  // This frees slot 1 and then slot 3. The last one freed is taken first, so block 20 gets 3 and
  // block 30 gets 1, and the file does not grow.
  HostFlashErase(base + 5 * 1024, 1024, 0xFFFFFFFF);
  HostFlashErase(base + 12 * 1024, 1024, 0xFFFFFFFF);
  HostFlashWrite(base + 20 * 1024, 20, 0xFFFFFFFF);
  HostFlashWrite(base + 30 * 1024, 30, 0xFFFFFFFF);
  file = ReadWholeFile(path);
  EXPECT_EQ(WordAt(file, 64 + 4 * 5), 0u);
  EXPECT_EQ(WordAt(file, 64 + 4 * 12), 0u);
  EXPECT_EQ(WordAt(file, 64 + 4 * 20), 3u);
  EXPECT_EQ(WordAt(file, 64 + 4 * 30), 1u);
  EXPECT_EQ(file.size(), 17408u + 3 * 1024);  // data offset 64 + 4 x 4096 raised to 1 KB
  // Reopened, an unclaimed slot below the highest is free again.
  HostFlashErase(base + 9 * 1024, 1024, 0xFFFFFFFF);
  // The free slots are worked out again from the map: 1 and 3 are claimed by blocks 30 and 20, so
  // block 40 gets slot 2.
  ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashSparse), 0);
  HostFlashWrite(FlashBase() + 40 * 1024, 40, 0xFFFFFFFF);
  EXPECT_EQ(WordAt(ReadWholeFile(path), 64 + 4 * 40), 2u);
  EXPECT_EQ(FlashBytes(40 * 1024, 4), std::string("\0\0\0\x28", 4));
}

TEST_F(HostFlashFile, SparseFlagsTellTheByteOrderOfBinaries) {
  std::string path = fScratch.File("flags.flash");
  ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, kHostFlashSparse), 0);
  bool old = HostWriteOldByteOrder();
  // The word at offset 40 holds the flags; a new file gets 1 there unless the host writes the old
  // byte order.
  EXPECT_EQ(WordAt(ReadWholeFile(path), 40), old ? 0u : 1u);
  EXPECT_EQ(HostFlashBinariesBigEndian(), !old);
  // The flag goes into the file at once, without waiting for the close.
  HostFlashSetBinariesBigEndian();
  EXPECT_TRUE(HostFlashBinariesBigEndian());
  EXPECT_EQ(WordAt(ReadWholeFile(path), 40), 1u);
  HostFlashClose();
  // A flat file always answers big-endian, whatever the stores in it hold.
  ASSERT_EQ(HostFlashOpen(fScratch.File("flat").c_str(), k4MB, kHostFlashFlat), 0);
  EXPECT_TRUE(HostFlashBinariesBigEndian());
  HostFlashClose();
  // With no flash open the answer is big-endian as well.
  EXPECT_TRUE(HostFlashBinariesBigEndian());
}

TEST_F(HostFlashFile, BackingsGetRunsOfChangedWords) {
  PowerCutBacking backing(k4MB);
  ASSERT_EQ(backing.Open(true), 0);
  EXPECT_TRUE(HostFlashExisted());
  EXPECT_TRUE(HostFlashIsOpen());
  char* base = FlashBase();
  // The flash works directly in the backing's memory, not in a copy.
  EXPECT_EQ(base, backing.Memory().data());
  // Outside a run every changed word goes at once; an unchanged one not at all.
  HostFlashWrite(base, 0x12345678, 0xFFFFFFFF);
  // All ones clear no bit, so the word is unchanged and the backing hears nothing of it.
  HostFlashWrite(base, 0xFFFFFFFF, 0xFFFFFFFF);
  ASSERT_EQ(backing.writes.size(), 1u);
  EXPECT_EQ(backing.writes[0], (std::pair<unsigned long, unsigned long>(0, 4)));
  EXPECT_EQ(WordAt(std::string(base, 4), 0), 0x12345678u);
  // 300 words in one run: 256 of them (1024 bytes), then the rest when the run ends.
  backing.writes.clear();
  // The 300 words are 1200 bytes: 1024 go out when the run is full, and the remaining 44 words,
  // 176 bytes, at the end.
  HostFlashBeginRun();
  for (unsigned long word = 0; word < 300; ++word)
    HostFlashWrite(base + 4096 + 4 * word, word, 0xFFFFFFFF);
  HostFlashEndRun();
  ASSERT_EQ(backing.writes.size(), 2u);
  EXPECT_EQ(backing.writes[0], (std::pair<unsigned long, unsigned long>(4096, 1024)));
  EXPECT_EQ(backing.writes[1], (std::pair<unsigned long, unsigned long>(4096 + 1024, 176)));
  // A run of unchanged words goes nowhere; a gap starts a new run; an erase hands the run over first.
  backing.writes.clear();
  HostFlashBeginRun();
  HostFlashWrite(base + 8192, 0xFFFFFFFF, 0xFFFFFFFF);
  HostFlashWrite(base + 8196, 0xFFFFFFFF, 0xFFFFFFFF);
  // The two words before it changed nothing, so the run that is held back begins here, at 9000,
  // with 4 bytes.
  HostFlashWrite(base + 9000, 1, 0xFFFFFFFF);
  EXPECT_TRUE(backing.writes.empty());
  // The pending run has to go out before the erase; handed over later, an older write could land
  // on a block that was erased after it.
  HostFlashErase(base + 65536, 65536, 0xFFFFFFFF);
  ASSERT_EQ(backing.writes.size(), 1u);
  EXPECT_EQ(backing.writes[0], (std::pair<unsigned long, unsigned long>(9000, 4)));
  EXPECT_EQ(backing.erases, std::vector<unsigned long>{65536});
  HostFlashEndRun();
  EXPECT_EQ(backing.writes.size(), 1u);
  // The backing is a local and is gone before TearDown runs, so the flash that uses its memory
  // must be closed here.
  HostFlashClose();

  // The backing's own size counts, not the valid 4 MB passed to the open, and 5000000 is refused.
  HostFlashBacking bad{backing.Memory().data(), 5000000, 0, nullptr, nullptr};
  HostFlashSetBacking(&bad);
  EXPECT_EQ(HostFlashOpen(nullptr, k4MB, kHostFlashFlat), kFlashErrBadParameter);
  // The pointer to the local must be withdrawn before the test returns, or a later open would use
  // it.
  HostFlashSetBacking(nullptr);
  EXPECT_FALSE(HostFlashIsOpen());
}

// A failed write of the file is reported once; from then on nothing changes, in memory or in the file,
// and the host driver answers every write and erase as failed.
TEST_F(HostFlashFile, AFailedFileWriteStopsEveryLaterChange) {
  for (HostFlashFormat format : {kHostFlashFlat, kHostFlashSparse}) {
    std::string path = fScratch.File(format == kHostFlashFlat ? "flat" : "sparse");
    ASSERT_EQ(HostFlashOpen(path.c_str(), k4MB, format), 0);
    char* base = FlashBase();
    HostFlashWrite(base + 1024, 0x11111111, 0xFFFFFFFF);
    std::string before = ReadWholeFile(path);
    // Being static, the counter can be used by the lambda without a capture. It is initialized
    // only once, so it is set back to 0 for each format. The hook stays installed into the second
    // pass, but until that reset the counter is already past 1, so the open and the first write go
    // through.
    static int calls;
    calls = 0;
    // Only the first file operation fails and later ones would succeed, so what stops the changes
    // below is the remembered failure, not a new fault.
    gHostFlashFileFault = [] { return ++calls == 1 ? EIO : 0; };
    ::testing::internal::CaptureStderr();
    HostFlashWrite(base + 2048, 0x22222222, 0xFFFFFFFF);
    HostFlashWrite(base + 3072, 0x33333333, 0xFFFFFFFF);
    HostFlashErase(base + 1024, 1024, 0xFFFFFFFF);
    std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(HostFlashWriteFailed());
    // Three refused changes give exactly one message.
    EXPECT_EQ(errors, "[host] flash file " + path + ": write failed: " + std::strerror(EIO) + "\n");
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_EQ(FlashBytes(1024, 4), "\x11\x11\x11\x11");
    EXPECT_EQ(FlashBytes(3072, 4), std::string(4, '\xFF'));
    HostFlashClose();
    // Closing clears the failure, so the next format starts afresh.
    EXPECT_FALSE(HostFlashWriteFailed());
  }
}

}  // namespace

}  // namespace host_flash_test
