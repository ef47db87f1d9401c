// The internal flash over the host flash: start-up and geometry, the block map read from tags (its
// codes and repairs), erasing by rotation, bounds, refused maps, failures that ask for a reboot, and
// the ROM extensions' configuration.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "kernel/KernelHost.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/HostFlashDriver.h"
#include "stores/flash/InternalFlash.h"
#include "stores/flash/RExConfig.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace internal_flash_test {
namespace {

constexpr unsigned long k4MB = 4194304;
constexpr unsigned long kBlocks = 31;  // 4 MB of 128 KB blocks, less the reserved one

// The host driver with failures on demand: the next writes or erase starts fail with a code, and the
// next erase completes with a status.
class TFaultyFlashDriver : public THostFlashDriver {
 public:
  // The settings are static because a test passes on only the class info and never holds the
  // driver object. With the counts at 0, writes and erase starts go through to the host driver.
  static const TClassInfo kClassInfo;
  static inline int failWrites = 0;
  static inline long writeError = 0;
  static inline int failErases = 0;
  static inline long eraseStatus = 0;
  static inline int eraseStarts = 0;
  static inline int busyPolls = 0;  // answers "not yet" to this many completion polls

  // A failing write returns before the host driver is reached, so the memory keeps its old word.
  // Each failure uses up one count: with failWrites at 1 the first call fails and a retry goes
  // through.
  long Write(unsigned long value, unsigned long mask, unsigned long address, TFlashRange& range) override {
    if (failWrites > 0) {
      --failWrites;
      return writeError;
    }
    return THostFlashDriver::Write(value, mask, address, range);
  }
  long StartErase(TFlashRange& range, unsigned long address) override {
    // Counted ahead of the failure check, so refused starts are included.
    ++eraseStarts;
    if (failErases > 0) {
      --failErases;
      return kFlashErrEraseFailed;
    }
    return THostFlashDriver::StartErase(range, address);
  }
  // While busy, `status` is left alone. A completion hands out eraseStatus once and resets it to
  // 0, so a failure set by a test hits one erase and the next completes normally.
  bool IsEraseComplete(TFlashRange&, unsigned long, long& status) override {
    if (busyPolls > 0) {
      --busyPolls;
      return false;
    }
    status = eraseStatus;
    eraseStatus = 0;
    return true;
  }
};
constinit const TClassInfo TFaultyFlashDriver::kClassInfo =
    MakeClassInfo<TFaultyFlashDriver>("TFaultyFlashDriver", "TFlashDriver", kNoCapabilities, kClassVersion1);

class InternalFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(HostFlashOpen(nullptr, k4MB, kHostFlashFlat), 0);
    ASSERT_EQ(MapInternalFlashWindows(), 0);
  }
  void TearDown() override {
    // The flash goes first, while the host flash it runs on is still open. The driver override and
    // the hooks are globals and would otherwise carry over into the next test.
    DeleteFlash(fFlash);
    HostFlashClose();
    HostClearSections();
    gFlashDriverClassOverride = nullptr;
    gRExConfigHooks = SRExConfigHooks{};
    // The counts are enough: writeError has no effect while failWrites is 0, eraseStatus resets
    // itself when handed out, and eraseStarts is only compared as a difference.
    TFaultyFlashDriver::failWrites = TFaultyFlashDriver::failErases = TFaultyFlashDriver::busyPolls = 0;
  }
  // A new, erased host flash of 4 MB.
  void FreshHostFlash() {
    // The windows mapped in SetUp are kept; only the memory behind them is replaced.
    DeleteFlash(fFlash);
    HostFlashClose();
    ASSERT_EQ(HostFlashOpen(nullptr, k4MB, kHostFlashFlat), 0);
  }
  // Starts the flash; a fresh one is clobbered first (-10615), then started again.
  void StartClean() {
    // The first start finds no valid map in erased memory, clobbers it and still reports the
    // error; the second reads the new tags back and answers 0. The host flash must therefore be
    // erased beforehand: over one with a valid map the first assertion fails. A failed ASSERT
    // leaves only this helper, and the calling test goes on.
    long result = 0;
    fFlash = StartInternalFlash(result);
    ASSERT_EQ(result, kFlashErrMapInvalid);
    DeleteFlash(fFlash);
    fFlash = StartInternalFlash(result);
    ASSERT_EQ(result, 0);
  }
  // The host flash stays open, so the new flash object has to rebuild its map from the tags in
  // memory.
  long Restart() {
    DeleteFlash(fFlash);
    long result = 0;
    fFlash = StartInternalFlash(result);
    return result;
  }
  // Goes through the block map, so it follows a block that a rotation has moved, whereas
  // PhysicalTag looks at a fixed place. At offset 0 of a block it returns the tag as well.
  std::string Virtual(unsigned long address, unsigned long length) {
    std::string bytes(length, '\0');
    EXPECT_EQ(fFlash->Read(address, length, bytes.data()), 0);
    return bytes;
  }
  void Put(unsigned long address, const std::string& bytes) {
    std::string copy = bytes;
    ASSERT_EQ(fFlash->Write(address, copy.size(), copy.data()), 0);
  }
  TNewInternalFlash* fFlash = nullptr;
};

TEST_F(InternalFlash, AFreshFlashIsClobberedIntoOrderedTagsAndASpare) {
  StartClean();
  EXPECT_EQ(fFlash->RangeCount(), 1u);
  TFlashRange* range = fFlash->RangeAt(0);
  EXPECT_EQ(range->LaneMask(), 0xFFFFFFFFu);
  EXPECT_EQ(range->FlashStart(), 0u);
  // 4194304 - 131072 = 4063232 bytes, or 31 blocks. GetTotalSize below is one block less, 30
  // blocks or 3932160 bytes, because the spare offers no room for data.
  EXPECT_EQ(range->Size(), k4MB - kHostBlock);
  EXPECT_EQ(range->ReadVirtualBase(), 0x30000000 + kHostBlock);
  EXPECT_EQ(range->WriteVirtualBase(), 0x34000000 + kHostBlock);
  EXPECT_EQ(fFlash->BlockSize(), kHostBlock);
  EXPECT_EQ(fFlash->BlockCount(), kBlocks);
  EXPECT_EQ(fFlash->GetTotalSize(), (kBlocks - 1) * kHostBlock);
  EXPECT_EQ(gInternalFlashStoreSize, (kBlocks - 1) * kHostBlock);
  EXPECT_EQ(gInternalFlash, fFlash);
  EXPECT_TRUE(gInternalFlashNeedsVpp);
  EXPECT_EQ(fFlash->GetAttributes(), 8u);
  EXPECT_EQ(fFlash->GetEraseRegionSize(), kHostBlock);
  EXPECT_EQ(fFlash->Status(0), 1);
  unsigned char isProtected = true;
  EXPECT_EQ(fFlash->GetWriteProtected(&isProtected), 0);
  EXPECT_FALSE(isProtected);
  // Blocks 0 to 29 carry their own number and the status 0x00FF. Block 30, which `p + 1` leaves
  // out, stays erased as the spare, so its tag reads as all ones.
  for (unsigned long p = 0; p + 1 < kBlocks; ++p) {
    EXPECT_EQ(PhysicalTag(p), (std::pair<unsigned long, unsigned long>(p, 0x00FF)));
    EXPECT_EQ(fFlash->PhysicalBlock(p), p);
  }
  EXPECT_EQ(PhysicalTag(kBlocks - 1), (std::pair<unsigned long, unsigned long>(0xFFFF, 0xFFFF)));
  EXPECT_EQ(fFlash->SpareBlock(), kBlocks - 1);
  EXPECT_EQ(std::string(FlashBase(), 8), std::string(8, '\xFF'));  // the reserved block is never touched
  EXPECT_EQ(InternalVppUsers(), 0u);
}

TEST_F(InternalFlash, GeometryFollowsTheFlashSize) {
  struct Case {
    unsigned long size, ranges, blocks, writeWindow;
  };
  // The block count includes the spare but not the reserved block: 8388608 / 131072 = 64 gives 63,
  // and 134217728 / 131072 = 1024 gives 1023.
  for (Case each : {Case{8388608, 2, 63, 0x34000000}, Case{134217728, 2, 1023, 0x38000000}}) {
    // Drops the windows mapped for the previous size before a host flash of another size is
    // opened.
    HostClearSections();
    ASSERT_EQ(HostFlashOpen(nullptr, each.size, kHostFlashFlat), 0);
    // Created and initialised by hand instead of through StartInternalFlash; fFlash stays null, so
    // the loop has to delete the object itself.
    TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
    ASSERT_EQ(flash->InitForReservedBlock(THeapAllocator::GetGlobalAllocator(), true), 0);
    ASSERT_EQ(flash->RangeCount(), each.ranges);
    EXPECT_EQ(flash->BlockCount(), each.blocks);
    EXPECT_EQ(flash->RangeAt(0)->WriteVirtualBase(), each.writeWindow + kHostBlock);
    // The I/O bank's range follows the flash bank's, one block lower for the reserved block.
    TFlashRange* io = flash->RangeAt(1);
    // FlashStart counts from behind the reserved block, host memory from in front of it. At 8 MB
    // the range starts at 4194304 - 131072 = 4063232, yet its windows lead to host byte 4194304.
    EXPECT_EQ(io->FlashStart(), each.size / 2 - kHostBlock);
    EXPECT_EQ(io->Size(), each.size / 2);
    EXPECT_EQ(io->WriteVirtualBase(), each.writeWindow + each.size / 2);
    EXPECT_EQ(VirtualAddressToPointer(io->WriteVirtualBase()), FlashBase() + each.size / 2);
    EXPECT_EQ(VirtualAddressToPointer(io->ReadVirtualBase() + 5), FlashBase() + each.size / 2 + 5);
    flash->GlueDelete();
  }
  EXPECT_EQ(gInternalFlash, nullptr);
}

TEST_F(InternalFlash, NoFlashInTheBanks) {
  HostFlashClose();
  long result = 0;
  fFlash = StartInternalFlash(result);
  EXPECT_EQ(result, kFlashErrBadConfiguration);  // the flash bank's low half answers nothing
}

TEST_F(InternalFlash, ErasingRotatesTheBlockWithTheSpare) {
  StartClean();
  Put(3 * kHostBlock + 4, "data of block three");
  Put(4 * kHostBlock + 100, "block four");
  EXPECT_EQ(Virtual(3 * kHostBlock + 4, 19), "data of block three");
  EXPECT_FALSE(fFlash->IsVirgin(3 * kHostBlock, kHostBlock));
  // An address anywhere in the block selects all of it, here offset 500. Number 3 moves to the old
  // spare, physical block 30, and physical block 3 is erased to serve as the next spare.
  EXPECT_EQ(fFlash->Erase(3 * kHostBlock + 500), 0);
  EXPECT_EQ(fFlash->PhysicalBlock(3), kBlocks - 1);
  EXPECT_EQ(fFlash->SpareBlock(), 3u);
  EXPECT_EQ(PhysicalTag(kBlocks - 1), (std::pair<unsigned long, unsigned long>(3, 0x00FF)));
  EXPECT_EQ(PhysicalTag(3), (std::pair<unsigned long, unsigned long>(0xFFFF, 0xFFFF)));  // erased at once
  // The tag fills the block's first four bytes, number then status, high byte first. The explicit
  // length keeps the string from ending at the leading zero byte.
  EXPECT_EQ(Virtual(3 * kHostBlock, 4), std::string("\x00\x03\x00\xFF", 4));
  EXPECT_EQ(Virtual(3 * kHostBlock + 4, kHostBlock - 4), std::string(kHostBlock - 4, '\xFF'));
  EXPECT_TRUE(fFlash->IsVirgin(3 * kHostBlock, kHostBlock));
  EXPECT_EQ(Virtual(4 * kHostBlock + 100, 10), "block four");
  EXPECT_FALSE(IsInternalFlashEraseActive());
  // Starts at -1 so that the 0 below proves the call filled it in, even with no erase running.
  long status = -1;
  EXPECT_TRUE(fFlash->CheckEraseCompletion(status, true));
  EXPECT_EQ(status, 0);
  // The next rotation takes the block just erased as its spare; the map survives a restart.
  EXPECT_EQ(fFlash->Erase(4 * kHostBlock), 0);
  // Number 4 now lives in physical block 3 and physical block 4 is the spare, while number 3 stays
  // at 30. The checks after the restart expect this same chain, read back from the tags.
  EXPECT_EQ(fFlash->PhysicalBlock(4), 3u);
  EXPECT_EQ(Restart(), 0);
  ExpectValidMap(fFlash);
  EXPECT_EQ(fFlash->PhysicalBlock(3), kBlocks - 1);
  EXPECT_EQ(fFlash->PhysicalBlock(4), 3u);
  EXPECT_EQ(fFlash->SpareBlock(), 4u);
  EXPECT_EQ(InternalVppUsers(), 0u);
}

TEST_F(InternalFlash, CopyAndIsVirginLookPastTags) {
  StartClean();
  std::string text(700, 'x');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char>('a' + i % 26);
  Put(2 * kHostBlock + 8, text);
  // The 700 bytes go in pieces of 256, 256 and 188. As 256 is not a multiple of 26, a piece taken
  // from or put in the wrong place would break the run of letters.
  EXPECT_EQ(fFlash->Copy(2 * kHostBlock + 8, 7 * kHostBlock + 8, 700), 0);  // through 256 bytes at a time
  EXPECT_EQ(Virtual(7 * kHostBlock + 8, 700), text);
  // A piece that starts a block skips the tag; one shorter than the tag checks nothing.
  for (unsigned long length = 1; length <= 3; ++length)
    EXPECT_TRUE(fFlash->IsVirgin(9 * kHostBlock, length));
  // Four bytes are exactly the tag, so nothing is left to check.
  EXPECT_TRUE(fFlash->IsVirgin(9 * kHostBlock, 4));
  EXPECT_FALSE(fFlash->IsVirgin(9 * kHostBlock + 1, 4));  // not at the start: the tag counts
  // With the tag skipped, nine bytes cover offsets 4 to 8, and offset 8 holds the first copied
  // letter. A length of 8 would stop just short of it.
  EXPECT_FALSE(fFlash->IsVirgin(7 * kHostBlock, 9));
}

TEST_F(InternalFlash, AddressesPastTheMapAreOutsideTheFlash) {
  StartClean();
  // Virtual addresses end after 30 blocks, at 3932160, although there are 31 physical ones. The
  // spare has no virtual address, and its tag is checked at the end to show that the refused calls
  // left it alone.
  const unsigned long end = (kBlocks - 1) * kHostBlock;
  char buffer[16] = {};
  EXPECT_EQ(fFlash->Read(end, 4, buffer), kFlashErrOutOfRange);
  // Half of this read lies inside the flash and half outside; it is refused as a whole.
  EXPECT_EQ(fFlash->Read(end - 8, 16, buffer), kFlashErrOutOfRange);
  EXPECT_EQ(fFlash->Write(end, 4, buffer), kFlashErrOutOfRange);
  EXPECT_EQ(fFlash->Write(0xFFFFFFF0, 4, buffer), kFlashErrOutOfRange);
  EXPECT_EQ(fFlash->Erase(end), kFlashErrOutOfRange);
  EXPECT_EQ(fFlash->Erase(~0UL), kFlashErrOutOfRange);
  EXPECT_FALSE(fFlash->IsVirgin(end, 4));
  EXPECT_FALSE(fFlash->IsVirgin(end - kHostBlock, kHostBlock + 8));
  EXPECT_EQ(PhysicalTag(kBlocks - 1), (std::pair<unsigned long, unsigned long>(0xFFFF, 0xFFFF)));
}

// Tags left as a cut could leave them, read back into a valid map.
TEST_F(InternalFlash, MapCodesAndTheirRepairs) {
  struct Case {
    const char* what;
    std::vector<std::array<unsigned long, 3>> tags;  // physical block, number, status
    unsigned long virtualBlock, physical, spare;     // what the map then says
  };
  const unsigned long last = kBlocks - 1;
  // Each case alters tags on a clean map, where physical block p holds number p and block 30 is
  // erased. The status only loses bits, from 0x00FF to 0x000F to 0x0000, as flash can clear bits
  // without an erase. In code 11 number 5 is in transit and nothing has claimed it yet, so the
  // start finishes the rotation: block 30 takes number 5 and physical block 5 becomes the erased
  // spare.
  const Case cases[] = {
      {"code 1: clean", {}, 5, 5, last},
      {"code 2: spare claimed, old block in transit", {{5, 5, 0x000F}, {last, 5, 0x00FF}}, 5, last, 5},
      {"code 4: old block retired", {{5, 0, 0x0000}, {last, 5, 0x00FF}}, 5, last, 5},
      {"code 4: a stray number", {{last, 700, 0x00FF}}, 5, 5, last},
      {"code 11: cut after the block went in transit", {{5, 5, 0x000F}}, 5, last, 5},
  };
  for (const Case& each : cases) {
    if (!RomBugFixed() && std::string(each.what).starts_with("code 11")) continue;  // not repaired then
    StartClean();
    Put(5 * kHostBlock + 4, "five");
    // The flash goes before its tags are altered; the restart then builds the map from them.
    DeleteFlash(fFlash);
    for (auto [p, number, status] : each.tags)
      SetPhysicalTag(p, number, status);
    ASSERT_EQ(Restart(), 0) << each.what;
    ExpectValidMap(fFlash);
    EXPECT_EQ(fFlash->PhysicalBlock(each.virtualBlock), each.physical) << each.what;
    EXPECT_EQ(fFlash->SpareBlock(), each.spare) << each.what;
    EXPECT_EQ(PhysicalTag(each.spare), (std::pair<unsigned long, unsigned long>(0xFFFF, 0xFFFF)))
        << each.what;
    // Where number 5 is still at physical block 5, the text is there. Where it has moved to block
    // 30, the block reads as erased, since a rotation does not carry data along.
    std::string five = Virtual(5 * kHostBlock + 4, 4);
    EXPECT_TRUE(five == "five" || five == std::string(4, '\xFF')) << each.what;
    // StartClean in the next round needs erased memory again.
    FreshHostFlash();
  }
}

TEST_F(InternalFlash, CodeElevenIsLeftAsItIsWithTheRomBehaviour) {
  if (RomBugFixed()) GTEST_SKIP() << "only with VELTOR_ROM_BUGS";
  StartClean();
  DeleteFlash(fFlash);
  SetPhysicalTag(5, 5, 0x000F);
  ASSERT_EQ(Restart(), 0);
  // Physical block 5 is taken as the spare despite its in-transit tag, and number 5 maps to
  // nothing. Reading its address therefore gives the same error as an address past the end.
  EXPECT_EQ(fFlash->PhysicalBlock(5), kNoBlock);
  EXPECT_EQ(fFlash->SpareBlock(), 5u);
  char buffer[4];
  EXPECT_EQ(fFlash->Read(5 * kHostBlock, 4, buffer), kFlashErrOutOfRange);
}

// A map that is not valid over a flash holding data is refused and left alone; over a flash holding
// only tags it is clobbered.
TEST_F(InternalFlash, AnInvalidMapIsClobberedOnlyWithoutData) {
  struct Case {
    const char* what;
    std::vector<std::array<unsigned long, 3>> tags;
  };
  // These too are laid over a clean map with block 30 erased. In each, number 6 loses its tag with
  // status 0x00FF. Code 11's single block in transit could be repaired, but here there are either
  // two in transit or none. In the first case blocks 5 and 6 both claim number 5.
  const Case cases[] = {
      {"two blocks claim one number", {{6, 5, 0x00FF}}},
      {"two odd blocks", {{6, 0, 0x0000}, {7, 0, 0x0000}}},
      {"two blocks in transit", {{6, 6, 0x000F}, {7, 7, 0x000F}}},
      {"two free blocks", {{6, 0xFFFF, 0xFFFF}}},
      {"a missing block, an odd one and a free one", {{6, 0x1234, 0x5678}}},
  };
  for (bool withData : {true, false}) {
    for (const Case& each : cases) {
      FreshHostFlash();
      StartClean();
      // Offset 40 is well past the four tag bytes, so this counts as data and turns the clobber
      // into a refusal.
      if (withData) Put(9 * kHostBlock + 40, "keep me");
      DeleteFlash(fFlash);
      for (auto [p, number, status] : each.tags)
        SetPhysicalTag(p, number, status);
      // Taken after the tags are altered, so the invalid map itself is compared too. Comparing
      // inside EXPECT_TRUE keeps a mismatch from printing 4 MB of bytes.
      std::string before(FlashBase(), k4MB);
      EXPECT_EQ(Restart(), kFlashErrMapInvalid) << each.what;
      if (withData) {
        EXPECT_TRUE(fFlash->IsRefused()) << each.what;
        EXPECT_TRUE(std::string(FlashBase(), k4MB) == before) << each.what;
        char buffer[8] = {};
        EXPECT_EQ(fFlash->Read(9 * kHostBlock, 4, buffer), kFlashErrMapInvalid);
        EXPECT_EQ(fFlash->Write(9 * kHostBlock, 4, buffer), kFlashErrMapInvalid);
        EXPECT_EQ(fFlash->Erase(9 * kHostBlock), kFlashErrMapInvalid);
        // Nothing was written to block 10, yet a refused flash does not report it as virgin.
        EXPECT_FALSE(fFlash->IsVirgin(10 * kHostBlock, 16));
        EXPECT_EQ(Restart(), kFlashErrMapInvalid);  // and again at the next start
        EXPECT_TRUE(std::string(FlashBase(), k4MB) == before) << each.what;
        // The explicit wipe still clears it.
        EXPECT_EQ(ClobberInternalFlash(), 0);
      } else {
        EXPECT_FALSE(fFlash->IsRefused()) << each.what;
      }
      // Both branches arrive here with a clobbered flash, wiped either by the start itself or by
      // the explicit call, so this start finds a valid map.
      EXPECT_EQ(Restart(), 0) << each.what;
      ExpectValidMap(fFlash);
      // One call spans all 30 blocks, so it passes only if the tag at the start of each block is
      // skipped.
      EXPECT_TRUE(fFlash->IsVirgin(0, (kBlocks - 1) * kHostBlock)) << each.what;
      DeleteFlash(fFlash);
    }
  }
}

TEST_F(InternalFlash, TagWritesAreRetriedOnce) {
  // Set before the start, because the flash gets its driver while it is being set up.
  gFlashDriverClassOverride = &TFaultyFlashDriver::kClassInfo;
  StartClean();
  TFaultyFlashDriver::writeError = kFlashErrWriteRetry;
  // One failure hits the first tag write and its retry succeeds. The restart below shows that the
  // tag reached the memory and not just the map held by the object.
  TFaultyFlashDriver::failWrites = 1;
  EXPECT_EQ(fFlash->Erase(2 * kHostBlock), 0);
  EXPECT_EQ(fFlash->PhysicalBlock(2), kBlocks - 1);
  EXPECT_EQ(Restart(), 0);
  EXPECT_EQ(fFlash->PhysicalBlock(2), kBlocks - 1);
}

// A failure inside a rotation or a clobber asks for a reboot; when the reboot does not come the call
// ends with -10069 and nothing more is written, while reads go on.
TEST_F(InternalFlash, AFailureThatAsksForARebootStopsTheFlash) {
  struct Case {
    const char* what;
    int failWrites;
    long writeError;
    int failErases;
    bool clobber;
    long rebootReason;
    const char* reads;  // what the erased block reads as afterwards
  };
  // Two retryable failures use up a tag write and its one retry; any other write error is not
  // retried, so a single failure is enough. A failed tag write leaves number 2 at its old block
  // with "two" still readable. The erase starts only after the tags have moved, so when it fails
  // the block already reads as erased. A null `reads` skips the content checks after a clobber.
  const Case cases[] = {
      {"tag write fails twice", 2, kFlashErrWriteRetry, 0, false, kFlashErrRebootStopped, "two"},
      {"tag write fails otherwise", 1, kFlashErrWriteFailed, 0, false, kFlashErrRebootStopped, "two"},
      {"erase does not start", 0, 0, 1, false, kFlashErrRebootStopped, "\xFF\xFF\xFF"},
      {"clobber tag fails twice", 2, kFlashErrWriteRetry, 0, true, kFlashErrRebootStopped, nullptr},
      {"clobber tag fails otherwise", 1, kFlashErrWriteFailed, 0, true, 0, nullptr},
      {"clobber erase fails", 0, 0, 1, true, 0, nullptr},
  };
  gFlashDriverClassOverride = &TFaultyFlashDriver::kClassInfo;
  for (const Case& each : cases) {
    StartClean();
    Put(2 * kHostBlock + 4, "two");
    std::string before(FlashBase(), k4MB);
    TFaultyFlashDriver::writeError = each.writeError;
    TFaultyFlashDriver::failWrites = each.failWrites;
    TFaultyFlashDriver::failErases = each.failErases;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(each.clobber ? fFlash->Clobber() : fFlash->Erase(2 * kHostBlock), kFlashErrRebootStopped)
        << each.what;
    // On the host the reset request leaves a log line and returns, which is how the call gets to
    // answer with an error at all.
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[host] machine reset requested"), std::string::npos) << each.what;
    EXPECT_EQ(LastRebootError(), each.rebootReason) << each.what;
    EXPECT_TRUE(fFlash->IsStopped());
    // Taken after the failure, so the comparison below covers just the refused write, erase and
    // clobber.
    std::string stopped(FlashBase(), k4MB);
    char buffer[4] = {};
    EXPECT_EQ(fFlash->Write(20 * kHostBlock, 4, buffer), kFlashErrRebootStopped);
    EXPECT_EQ(fFlash->Erase(20 * kHostBlock), kFlashErrRebootStopped);
    EXPECT_EQ(fFlash->Clobber(), kFlashErrRebootStopped);
    EXPECT_TRUE(std::string(FlashBase(), k4MB) == stopped) << each.what;
    if (each.reads != nullptr) {
      EXPECT_EQ(Virtual(2 * kHostBlock + 4, 3), each.reads) << each.what;
      // The half-rotated flash reads the same at the next start.
      EXPECT_EQ(Restart(), 0) << each.what;
      ExpectValidMap(fFlash);
      EXPECT_EQ(Virtual(2 * kHostBlock + 4, 3), each.reads) << each.what;
    }
    // Clears leftover failures, as the next round's StartClean needs a working driver.
    TFaultyFlashDriver::failWrites = TFaultyFlashDriver::failErases = 0;
    FreshHostFlash();
  }
}

TEST_F(InternalFlash, AFailedEraseIsRedoneOnTheSpareBeforeItTakesData) {
  gFlashDriverClassOverride = &TFaultyFlashDriver::kClassInfo;
  StartClean();
  TFaultyFlashDriver::eraseStatus = kFlashErrEraseFailed;
  // Answers 0 although the erase goes wrong: the failure is known only at completion. Physical
  // block 1, the new spare, is then not known to be erased.
  EXPECT_EQ(fFlash->Erase(1 * kHostBlock), 0);
  long status = 0;
  EXPECT_TRUE(fFlash->CheckEraseCompletion(status, true));
  EXPECT_EQ(status, kFlashErrEraseFailed);
  // The counter is not reset between tests and StartClean adds to it, so only the difference means
  // anything.
  int starts = TFaultyFlashDriver::eraseStarts;
  EXPECT_EQ(fFlash->Erase(2 * kHostBlock), 0);
  EXPECT_EQ(TFaultyFlashDriver::eraseStarts, starts + 2);  // the spare again, then the rotated block
  EXPECT_TRUE(fFlash->CheckEraseCompletion(status, false));
  EXPECT_EQ(status, 0);
}

// A driver for chips that answer on chosen lanes of the flash bank only, with no programming voltage.
class TLaneChipDriver : public THostFlashDriver {
 public:
  static const TClassInfo kClassInfo;
  struct Answer {
    unsigned long laneMask, width;
  };
  static inline std::vector<Answer> answers;

  // Answers only for an exactly matching lane mask and only at 0x34000000, so the I/O bank never
  // adds a range.
  bool Identify(unsigned long address, unsigned long laneMask, SFlashChipInformation& info) override {
    if (address != 0x34000000) return false;
    for (Answer answer : answers) {
      if (answer.laneMask == laneMask) {
        info = {0xB0, 0x88, 0, answer.width, 1048576, 65536};
        return true;
      }
    }
    return false;
  }
};
constinit const TClassInfo TLaneChipDriver::kClassInfo =
    MakeClassInfo<TLaneChipDriver>("TLaneChipDriver", "TFlashDriver", kNoCapabilities, kClassVersion1);

// The flash bank is read as one 32-bit range, or as its halves: 16-bit ranges (one chip on a half,
// or the same chip on both its byte lanes) or 8-bit ranges on a half's upper byte lane.
TEST_F(InternalFlash, BanksAreCutIntoRangesByTheLanesThatAnswer) {
  struct Case {
    const char* what;
    std::vector<TLaneChipDriver::Answer> answers;
    long result;
    std::vector<unsigned long> ranges;  // the lane masks found, in order
  };
  const Case cases[] = {
      {"four byte lanes",
       {{0xFF000000, 1}, {0x00FF0000, 1}, {0x0000FF00, 1}, {0x000000FF, 1}},
       0,
       {0xFFFFFFFF}},
      {"low half", {{0x0000FFFF, 2}}, 0, {0x0000FFFF}},
      {"both halves apart", {{0x0000FFFF, 2}, {0xFF000000, 1}, {0x00FF0000, 1}}, 0, {0x0000FFFF, 0xFFFF0000}},
      {"the low half's byte lanes", {{0x0000FF00, 1}, {0x000000FF, 1}}, 0, {0x0000FFFF}},
      {"the low half's upper lane", {{0x0000FF00, 1}}, 0, {0x0000FF00}},
      {"the high half's upper lane too", {{0x0000FF00, 1}, {0xFF000000, 1}}, 0, {0x0000FF00, 0xFF000000}},
      {"nothing on the low half", {{0xFFFF0000, 2}}, kFlashErrBadConfiguration, {}},
  };
  gFlashDriverClassOverride = &TLaneChipDriver::kClassInfo;
  for (const Case& each : cases) {
    TLaneChipDriver::answers = each.answers;
    TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
    ASSERT_EQ(flash->InitForReservedBlock(THeapAllocator::GetGlobalAllocator(), true), each.result)
        << each.what;
    if (each.result == 0) {
      ASSERT_EQ(flash->RangeCount(), each.ranges.size()) << each.what;
      // Adds up the sizes to check that each range starts where the one before it ends. A chip
      // holds 1048576 bytes, so two in parallel give 2097152, and the first range is one block
      // shorter for the reserved block.
      unsigned long flashStart = 0;
      for (unsigned long i = 0; i < flash->RangeCount(); ++i) {
        TFlashRange* range = flash->RangeAt(i);
        EXPECT_EQ(range->LaneMask(), each.ranges[i]) << each.what;
        EXPECT_EQ(range->Size(), 1048576 * range->ChipsInParallel() - (i == 0 ? flash->BlockSize() : 0));
        EXPECT_EQ(range->FlashStart(), flashStart) << each.what;
        flashStart += range->Size();
      }
      EXPECT_EQ(flash->GetAttributes(), 24u) << each.what;  // no programming voltage
      EXPECT_FALSE(gInternalFlashNeedsVpp);
    }
    // Needed after a refused configuration as well, since the object exists whether or not its
    // initialisation succeeded.
    flash->GlueDelete();
  }
}

// An erase runs on after `Erase` returns; it is polled every 18430 time units until it completes.
TEST_F(InternalFlash, AnEraseIsLeftInProgressAndPolled) {
  gFlashDriverClassOverride = &TFaultyFlashDriver::kClassInfo;
  StartClean();
  TFaultyFlashDriver::busyPolls = 3;
  EXPECT_EQ(fFlash->Erase(6 * kHostBlock), 0);
  EXPECT_TRUE(IsInternalFlashEraseActive());
  long status = -1;
  EXPECT_FALSE(fFlash->CheckEraseCompletion(status, false));
  Int64 before, after;
  GetClock(&before);
  // Two of the three busy answers are used up before this call. The wait meets the third, lets one
  // interval of 18430 pass and then finds the erase complete.
  EXPECT_TRUE(fFlash->CheckEraseCompletion(status, true));
  GetClock(&after);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Int64Value(after) - Int64Value(before), 18430);  // one poll was left
  EXPECT_FALSE(IsInternalFlashEraseActive());
  // A range's own erase polls the same way.
  TFaultyFlashDriver::busyPolls = 2;
  GetClock(&before);
  // Erasing block 6 above made physical block 6 the spare, so no mapped block is lost here. Two
  // busy answers cost two intervals, 36860 time units.
  EXPECT_EQ(fFlash->SyncErasePhysicalBlock(6 * kHostBlock), 0);
  GetClock(&after);
  EXPECT_EQ(Int64Value(after) - Int64Value(before), 2 * 18430);
}

// The ROM extensions' 'flsa' entry chooses the banks; other entries are refused.
TEST_F(InternalFlash, RomExtensionsChooseTheBanks) {
  // Static, so that the lambdas below can reach them without capturing anything.
  static std::string entry;
  static unsigned long extensionAddress;
  gRExConfigHooks.lastEntry = [](unsigned long tag, unsigned long* length) -> const void* {
    if (tag != kRExConfigFlashBanks || entry.empty()) return nullptr;
    *length = entry.size();
    return entry.data();
  };
  // Only index 2 reports an extension, and an address of 0 stands for none.
  gRExConfigHooks.address = [](unsigned long index) { return index == 2 ? extensionAddress : 0UL; };
  HostClearSections();
  // At 8 MB both banks hold flash, so a result of one range shows that a bank was left out by
  // choice.
  ASSERT_EQ(HostFlashOpen(nullptr, 8388608, kHostFlashFlat), 0);
  struct Case {
    const char* what;
    std::string entry;
    unsigned long extension;
    long result;
    unsigned long ranges;
  };
  // An entry is a version, a bank count and that many bank addresses. Version 2 is ignored rather
  // than refused, and the flash falls back to both banks. "cut short" promises two banks but lists
  // one. An extension located at 0x10000000 takes the I/O bank away, which leaves one range.
  const Case cases[] = {
      {"no entry", "", 0, 0, 2},
      {"both banks", Words({1, 2, 0x2000000, 0x10000000}), 0, 0, 2},
      {"flash bank only", Words({1, 1, 0x2000000}), 0, 0, 1},
      {"an extension at the I/O bank", "", 0x10000000, 0, 1},
      {"another version", Words({2, 1, 0x10000000}), 0, 0, 2},
      {"I/O bank alone", Words({1, 1, 0x10000000}), 0, kFlashErrBadConfiguration, 0},
      {"three banks", Words({1, 3, 0x2000000, 0x10000000, 0x2000000}), 0, kFlashErrBadConfiguration, 0},
      {"an unknown bank", Words({1, 1, 0x3000000}), 0, kFlashErrBadConfiguration, 0},
      {"cut short", Words({1, 2, 0x2000000}), 0, kFlashErrBadConfiguration, 0},
      {"no bank at all", Words({1, 0}), 0, kFlashErrNoFlash, 0},
  };
  for (const Case& each : cases) {
    entry = each.entry;
    extensionAddress = each.extension;
    TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
    EXPECT_EQ(flash->InitForReservedBlock(THeapAllocator::GetGlobalAllocator(), true), each.result)
        << each.what;
    if (each.result == 0) {
      EXPECT_EQ(flash->RangeCount(), each.ranges) << each.what;
    }
    flash->GlueDelete();
  }
}

}  // namespace

}  // namespace internal_flash_test
