// The flash store's lowest layers over a flash in memory: object headers and their states, the
// geometry, verified writes with bounded repeats, erases, the programming voltage, and the log.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "stores/BigEndian.h"
#include "stores/StoreErrors.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace flash_store_log_test {
namespace {

// Pins down the bit layout of object headers, then drives a store attached to a RAM flash and
// compares the answers with the raw bytes left behind. Each store test builds its own Attached, so
// no flash contents pass from one test to the next. Faults are planted through the flash's
// counters just before the call meant to meet them. The erase pause hook and the count of voltage
// users lie outside Attached, so the tests put the hook back and compare the count with its
// starting value.
constexpr unsigned long kBlock = 131072;
constexpr unsigned long kBlocks = 32;  // 4 MB
constexpr unsigned long kLogStart = kBlock - kFlashLogAreaSize;

// The flash is declared before the store, so it is built first and destroyed last, and the store's
// driver outlives it. With kDirectFlashFlag the store gets no memory pointer; without it, the
// store also gets the address of the flash bytes, as for a mapped flash. The constructor uses
// EXPECT_EQ because ASSERT_EQ returns from its function and cannot be used in a constructor.
struct Attached {
  TMemoryFlash flash{kBlock, kBlocks};
  TFlashStore store;
  explicit Attached(unsigned long flags = TFlashStore::kDirectFlashFlag) {
    EXPECT_EQ(store.AttachDriver(&flash, -1, flags,
                                 flags & TFlashStore::kDirectFlashFlag ? nullptr : flash.bytes.data()),
              0);
  }
};

// Decodes the bytes as big-endian whatever the host's own order, so the expected words hold on any
// machine.
uint32_t WordAt(const TMemoryFlash& flash, unsigned long offset) {
  return GetBigEndian32(flash.bytes.data() + offset);
}

TEST(FlashObjectHeader, StatesFollowTheirPaths) {
  // Each path a header can take, state by state: every state reads back after its bits are set.
  const std::vector<std::vector<long>> paths = {
      {9, 10, 11, 12, 14}, {9, 10, 11, 14}, {8, 13, 11, 12, 14}, {8, 13, 11, 14}};
  for (const auto& path : paths) {
    // The header starts in the path's first state, and the loop sets that state once more, so
    // repeating a state must change nothing. Size and id are read after each step because the
    // state bits must not spill into them.
    SObject header = SObject::Make(0x123, path[0], 100, false, false);
    EXPECT_TRUE(header.IsValid());
    for (long state : path) {
      header.SetState(state);
      EXPECT_EQ(header.State(), state);
      EXPECT_EQ(header.Size(), 100u);
      EXPECT_EQ(header.Id(), 0x123u);
    }
  }
  for (long state = 8; state <= 14; ++state) {
    SObject made = SObject::Make(0x55, state, 7, false, false);
    EXPECT_EQ(made.State(), state);
    // The state byte occupies bits 8 to 15 of word1.
    EXPECT_EQ((made.word1 >> 8) & 0xFF, ObjectStateToTransBits(state));
  }
}

TEST(FlashObjectHeader, MembershipAndFlags) {
  SObject ordinary = SObject::Make(0x300, kStateNew, 4, false, false);
  SObject separate = SObject::Make(0x300, kStateNew, 4, true, true);
  EXPECT_FALSE(ordinary.IsSeparate());
  EXPECT_FALSE(ordinary.IsXIP());
  EXPECT_TRUE(separate.IsSeparate());
  EXPECT_TRUE(separate.IsXIP());
  // This flag is active when its bit is 0: clearing the bit marks the object as taken out, a
  // change flash can make without an erase.
  separate.word1 &= ~kObjectTakenOut;
  EXPECT_TRUE(separate.IsTakenOut());
  EXPECT_FALSE(ordinary.IsDeleted());
  // The next header follows the 8 header bytes and the data rounded up to a multiple of 4. From
  // offset 100, 4 data bytes lead to 112, while 5 bytes take up 8 and lead to 116.
  EXPECT_EQ(ordinary.NextOffset(100), 100 + 8 + 4u);
  EXPECT_EQ(SObject::Make(0x300, kStateNew, 5, false, false).NextOffset(100), 100 + 8 + 8u);
}

TEST(FlashObjectHeader, IdsThatNeverMakeAValidHeader) {
  for (uint32_t id : {0u, 1u, 2u, 0x400u, 0x8000000u, 0xFFFFFFFu}) {
    SObject header = SObject::Make(id, kStateCommitted, 0, false, false);
    EXPECT_FALSE(header.IsValid()) << id;
  }
  SObject erased;
  EXPECT_FALSE(erased.IsValid());
  EXPECT_TRUE(SObject::Make(3, kStateCommitted, 0, false, false).IsValid());
  EXPECT_TRUE(IsValidPSSID(39));
  EXPECT_FALSE(IsValidPSSID(0x20));
  EXPECT_FALSE(IsValidPSSID(0xFFFFFFF));
  EXPECT_FALSE(IsValidPSSID(0xFFFFFFFF));
  // The hash is the id xored with itself shifted right by 8, 16 and 24 bits, which gives
  // 0x01030004 here.
  EXPECT_EQ(HashPSSID(0x01020304), 0x01020304u ^ 0x010203u ^ 0x0102u ^ 0x01u);
}

TEST(FlashObjectHeader, TablesAgree) {
  // Setting a state's bits on an erased state byte reads back that state, for the states in use.
  for (long state = 8; state <= 14; ++state)
    EXPECT_EQ(gObjectTransBitsToState[gObjectStateToTransBits[state]], state);
}

TEST(FlashStoreGeometry, FromTheDriver) {
  Attached a;
  EXPECT_EQ(a.store.BlockSize(), kBlock);
  EXPECT_EQ(a.store.BlockCount(), kBlocks);
  EXPECT_EQ(a.store.BlockShift(), 17u);
  // An id carries its block number above bit 23 and the object number below it. Block 3 with
  // object 49 gives 25165824 + 49 = 25165873, and ObjectNumberFor takes the 49 back out.
  EXPECT_EQ(a.store.ObjectIdShift(), 23u);
  EXPECT_EQ(a.store.BucketCount(), 64u);
  // One of the 32 blocks is left out of the capacity.
  EXPECT_EQ(a.store.StoreCapacity(), 31 * kBlock);
  EXPECT_EQ(a.store.InternalStoreSlop(), 38912);
  EXPECT_EQ(a.store.PSSIDFor(3, 49), (3u << 23) | 49);
  EXPECT_EQ(a.store.ObjectNumberFor((3u << 23) | 49), 49u);
  EXPECT_EQ(a.store.ValidateIncomingPSSID(0), kStoreErrNoSuchObject);
  EXPECT_EQ(a.store.ValidateIncomingPSSID(39), 0);
  // Blocks are numbered 0 to 31, so an id naming block 32 is the first one out of range.
  EXPECT_EQ(a.store.ValidateIncomingPSSID(32u << 23), kStoreErrNoSuchObject);
  // Values between powers of two round up, so 5 gives 3 because 8 is the first power that holds
  // it. Zero is accepted and gives 0.
  const std::vector<std::pair<unsigned long, unsigned long>> logs = {{0, 0}, {1, 0}, {2, 1},    {3, 2},
                                                                     {4, 2}, {5, 3}, {1024, 10}};
  for (auto [n, k] : logs)
    EXPECT_EQ(CeilLog2(n), k) << n;
  EXPECT_EQ(a.store.StoreKind(), std::string("Internal"));
}

TEST(FlashStoreAccess, WritesAreVerifiedOnDirectFlash) {
  Attached a;
  const char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Only the first write is spoiled: the one at 64 must be reported as a failed verification, and
  // the next one, at 128, must pass.
  a.flash.failWrite = 0;
  EXPECT_EQ(a.store.BasicWrite(64, data, 8), kStoreErrVerifyFailed);
  EXPECT_EQ(a.store.BasicWrite(128, data, 8), 0);
  char back[8];
  EXPECT_EQ(a.store.BasicRead(128, back, 8), 0);
  EXPECT_EQ(std::memcmp(back, data, 8), 0);
}

TEST(FlashStoreAccess, WritesAreVerifiedOnMappedFlash) {
  Attached a(0);
  const char data[4] = {1, 2, 3, 4};
  a.flash.failWrite = 0;
  EXPECT_EQ(a.store.BasicWrite(64, data, 4), kStoreErrVerifyFailed);
  EXPECT_EQ(a.store.BasicWrite(128, data, 4), 0);
}

TEST(FlashStoreAccess, BusyAnswersAreRepeatedABoundedNumberOfTimes) {
  Attached a;
  const char data[4] = {1, 2, 3, 4};
  // The first attempt counts as one of the kWriteRepeats tries. With one busy answer fewer than
  // that, the last try still succeeds; with 1000 waiting, the store gives up after using exactly
  // kWriteRepeats of them.
  a.flash.busyAnswers = TFlashStore::kWriteRepeats - 1;
  EXPECT_EQ(a.store.BasicWrite(64, data, 4), 0);
  a.flash.busyAnswers = 1000;
  EXPECT_EQ(a.store.BasicWrite(128, data, 4), -10065);
  EXPECT_EQ(a.flash.busyAnswers, 1000 - TFlashStore::kWriteRepeats);
}

TEST(FlashStoreAccess, ZapAndCopyAndErasedTests) {
  Attached a;
  EXPECT_TRUE(a.store.IsErased(kBlock + 5));
  // Zeroes bytes 8 to 107 of the block, so the word at 104 is cleared and the one at 108 is still
  // erased.
  EXPECT_EQ(a.store.Zap(kBlock + 8, 100), 0);
  EXPECT_FALSE(a.store.IsErased(kBlock));
  EXPECT_TRUE(a.store.IsErased(kBlock + 4, 4, 0));
  // The last argument is how many bytes may differ from erased. Bytes 4 to 11 include four zeroed
  // ones, 8 to 11, so a tolerance of 3 fails and 4 passes.
  EXPECT_FALSE(a.store.IsErased(kBlock + 4, 8, 3));
  EXPECT_TRUE(a.store.IsErased(kBlock + 4, 8, 4));
  EXPECT_EQ(WordAt(a.flash, kBlock + 104), 0u);
  EXPECT_EQ(WordAt(a.flash, kBlock + 108), 0xFFFFFFFFu);
  uint32_t words[2] = {0x01020304, 0xA0B0C0D0};
  EXPECT_EQ(a.store.WriteWords(16, words, 2), 0);
  EXPECT_EQ(a.store.BasicCopy(16, 2 * kBlock, 8), 0);
  uint32_t back[2] = {};
  EXPECT_EQ(a.store.ReadWords(2 * kBlock, back, 2), 0);
  EXPECT_EQ(back[0], words[0]);
  EXPECT_EQ(back[1], words[1]);
}

TEST(FlashStoreAccess, EraseIsTriedFourTimes) {
  // The hook is a lambda without captures, so the list it fills has to be static. It is cleared
  // because a static keeps its contents if the test is run again in the same process.
  static std::vector<unsigned long> pauses;
  pauses.clear();
  TFlashStore::sErasePause = [](unsigned long units) { pauses.push_back(units); };
  Attached a;
  a.flash.bytes[3 * kBlock + 9] = 0;
  // Three failures leave the fourth and last attempt to succeed, with one pause after each
  // failure. Ten failures outlast the attempts, so the error comes back after exactly four erases.
  a.flash.eraseFailures = 3;
  EXPECT_EQ(a.store.SyncErase(3 * kBlock), 0);
  EXPECT_TRUE(a.store.IsErased(3 * kBlock));
  EXPECT_EQ(pauses, std::vector<unsigned long>(3, 368600));
  a.flash.eraseFailures = 10;
  a.flash.erases = 0;
  EXPECT_EQ(a.store.SyncErase(3 * kBlock), -10555);
  EXPECT_EQ(a.flash.erases, 4);
  // The hook is shared by all stores, so it is taken out again before other tests run.
  TFlashStore::sErasePause = nullptr;
}

TEST(FlashStorePower, ProgrammingVoltageOfTheInternalFlash) {
  // Other users may already hold the voltage, so the checks compare with this count instead of
  // assuming zero.
  unsigned long before = InternalVppUsers();
  EXPECT_EQ(VppOn(kInternalFlashSocket, 0), 1);
  EXPECT_EQ(InternalVppUsers(), before + 1);
  VppOff(kInternalFlashSocket);
  EXPECT_EQ(InternalVppUsers(), before);
  EXPECT_EQ(VppOn(4, 0), 0);  // no such socket
  Attached a;
  a.flash.attributes = 0;  // needs the voltage
  // Attached has already attached the driver with its default attributes, so it is attached again
  // now that they have changed.
  EXPECT_EQ(a.store.AttachDriver(&a.flash, -1, TFlashStore::kDirectFlashFlag, nullptr), 0);
  a.store.VppOn();
  EXPECT_EQ(InternalVppUsers(), before + 1);
  a.store.VppOff();
  EXPECT_EQ(InternalVppUsers(), before);
}

TEST(FlashStorePower, ReadOnlyLocks) {
  Attached a;
  unsigned char readOnly = 1;
  EXPECT_EQ(a.store.IsReadOnly(&readOnly), 0);
  EXPECT_EQ(readOnly, 0);
  // Locks nest: after two of them, one unlock leaves the store protected. An unlock beyond the
  // matching number does no harm.
  a.store.LockReadOnly();
  a.store.LockReadOnly();
  EXPECT_TRUE(a.store.IsWriteProtected());
  a.store.UnlockReadOnly(0);
  EXPECT_TRUE(a.store.IsWriteProtected());
  a.store.UnlockReadOnly(0);
  a.store.UnlockReadOnly(0);
  EXPECT_FALSE(a.store.IsWriteProtected());
  a.store.LockReadOnly();
  a.store.LockReadOnly();
  // A nonzero argument drops all the nested locks at once, where 0 releases a single one.
  a.store.UnlockReadOnly(1);
  EXPECT_FALSE(a.store.IsWriteProtected());
  a.store.SetROM(true);
  EXPECT_EQ(a.store.IsReadOnly(&readOnly), 0);
  EXPECT_EQ(readOnly, 1);
}

// ----- The log -----

std::vector<uint32_t> EraseEntry(unsigned long physical, uint32_t count) {
  std::vector<uint32_t> entry(kFlashEraseEntrySize / 4, 0);
  entry[kLogPhysical] = static_cast<uint32_t>(physical);
  entry[kLogEraseCount] = count;
  entry[kLogEraseFlag] = kFlashEraseEntryFlag;
  return entry;
}

TEST(FlashStoreLog, EntriesAreWrittenAndFoundInOrder) {
  Attached a;
  std::vector<uint32_t> entry = EraseEntry(5 * kBlock, 7);
  unsigned long first = 0;
  unsigned long second = 0;
  unsigned long third = 0;
  // The entry describes block 5 but is stored in the log area of block 2: the block an entry tells
  // about and the block that holds it are independent.
  ASSERT_EQ(a.store.AddLogEntryToPhysBlock(kFlashEraseEntry, kFlashEraseEntrySize, entry.data(), 2 * kBlock,
                                           &first),
            0);
  EXPECT_EQ(first, 3 * kBlock - kFlashLogAreaSize);
  entry = EraseEntry(6 * kBlock, 8);
  ASSERT_EQ(a.store.AddLogEntryToPhysBlock(kFlashEraseEntry, kFlashEraseEntrySize, entry.data(), 2 * kBlock,
                                           &second),
            0);
  EXPECT_EQ(second, first + kFlashEraseEntrySize);
  std::vector<uint32_t> block(kFlashBlockEntrySize / 4, 0);
  ASSERT_EQ(a.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, block.data(), 0, &third),
            0);
  EXPECT_EQ(third, kLogStart);
  EXPECT_EQ(a.store.LogSequence(), 3u);
  // On flash: the own offset twice, the signature, the kind, the length, the sequence, the erased
  // word, and byte 36 of the erase entry.
  EXPECT_EQ(WordAt(a.flash, first), static_cast<uint32_t>(first) ^ 0x6B656C62);
  EXPECT_EQ(WordAt(a.flash, first + 4), static_cast<uint32_t>(first) ^ 0x999090DE);
  EXPECT_EQ(std::string(a.flash.bytes.data() + first + 8, 4), "velt");
  EXPECT_EQ(std::string(a.flash.bytes.data() + first + 12, 4), "eblk");
  EXPECT_EQ(WordAt(a.flash, first + 16), kFlashEraseEntrySize);
  EXPECT_EQ(WordAt(a.flash, first + 20), 1u);
  EXPECT_EQ(WordAt(a.flash, first + 28), 0xFFFFFFFFu);
  EXPECT_EQ(a.flash.bytes[first + 36], 1);
  EXPECT_EQ(a.flash.bytes[first + 37], 0);

  unsigned long found = 0;
  // The walk goes by flash address, not by sequence: the entry in block 0 was written last yet is
  // found first. A start offset that is an entry yields the one after it, so passing found as both
  // start and result steps through the log.
  ASSERT_EQ(a.store.NextLogEntry(0, found, 0), 0);
  EXPECT_EQ(found, third);
  ASSERT_EQ(a.store.NextLogEntry(found, found, 0), 0);
  EXPECT_EQ(found, first);
  ASSERT_EQ(a.store.NextLogEntry(found, found, 0), 0);
  EXPECT_EQ(found, second);
  EXPECT_EQ(a.store.NextLogEntry(found, found, 0), kStoreErrEndOfScan);
  ASSERT_EQ(a.store.NextLogEntry(0, found, kFlashEraseEntry), 0);
  EXPECT_EQ(found, first);
  // The same walk over a memory image of the flash.
  ASSERT_EQ(a.store.NextLogEntry(first, found, kFlashEraseEntry, a.flash.bytes.data(), a.flash.bytes.size()),
            0);
  EXPECT_EQ(found, second);
}

TEST(FlashStoreLog, ZappedAndMovedEntriesAreNeverTaken) {
  Attached a;
  std::vector<uint32_t> entry = EraseEntry(4 * kBlock, 2);
  unsigned long at = 0;
  ASSERT_EQ(a.store.AddLogEntryToPhysBlock(kFlashEraseEntry, kFlashEraseEntrySize, entry.data(), 0, &at), 0);
  // A copy 4 bytes further on, in another block's log area and in the image at a shifted place.
  std::copy_n(a.flash.bytes.begin() + static_cast<long>(at), kFlashEraseEntrySize,
              a.flash.bytes.begin() + static_cast<long>(kBlock + kLogStart + 4));
  unsigned long found = 0;
  ASSERT_EQ(a.store.NextLogEntry(0, found, 0), 0);
  EXPECT_EQ(found, at);
  EXPECT_EQ(a.store.NextLogEntry(found, found, 0), kStoreErrEndOfScan);
  EXPECT_EQ(a.store.ZapLogEntry(at), 0);
  EXPECT_EQ(a.store.NextLogEntry(0, found, 0), kStoreErrEndOfScan);
}

TEST(FlashStoreLog, AnEntryThatDoesNotVerifyIsZappedAndWrittenAgain) {
  Attached a;
  std::vector<uint32_t> entry = EraseEntry(4 * kBlock, 2);
  a.flash.failWrite = 0;  // the body
  unsigned long at = 0;
  ASSERT_EQ(a.store.AddLogEntryToPhysBlock(kFlashEraseEntry, kFlashEraseEntrySize, entry.data(), 0, &at), 0);
  EXPECT_GT(at, kLogStart);
  EXPECT_EQ(WordAt(a.flash, kLogStart), 0u);  // the zapped first attempt
  unsigned long found = 0;
  ASSERT_EQ(a.store.NextLogEntry(0, found, 0), 0);
  EXPECT_EQ(found, at);
  EXPECT_EQ(a.store.NextLogEntry(found, found, 0), kStoreErrEndOfScan);
  EXPECT_EQ(a.store.LogSequence(), 2u);  // the failed attempt took a number too
}

TEST(FlashStoreLog, AFullLogAreaHasNoRoom) {
  Attached a;
  long result = 0;
  int written = 0;
  // The limit of 100 ends the loop even if the area never reports itself full.
  while (result == 0 && written < 100) {
    std::vector<uint32_t> entry(kFlashBlockEntrySize / 4, 0);
    result =
        a.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry.data(), kBlock, nullptr);
    if (result == 0) ++written;
  }
  EXPECT_EQ(result, kStoreErrNoBlockRoom);
  EXPECT_GE(written, 10);
  // Every entry written lies within the log area and is found.
  unsigned long found = 0;
  int seen = 0;
  for (long r = a.store.NextLogEntry(0, found, kFlashBlockEntry); r == 0;
       r = a.store.NextLogEntry(found, found, kFlashBlockEntry)) {
    EXPECT_GE(found, 2 * kBlock - kFlashLogAreaSize);
    EXPECT_LT(found + kFlashBlockEntrySize, 2 * kBlock);
    ++seen;
  }
  EXPECT_EQ(seen, written);
  // A start past the area's last room is refused at once.
  std::vector<uint32_t> entry(kFlashBlockEntrySize / 4, 0);
  // The address given is where the search for room begins, not just a block number. Block 2 holds
  // no entries yet, so the refusal comes from the 40 bytes left and not from a full log.
  EXPECT_EQ(a.store.AddLogEntryToPhysBlock(kFlashBlockEntry, kFlashBlockEntrySize, entry.data(),
                                           3 * kBlock - 40, nullptr),
            kStoreErrNoBlockRoom);
}

}  // namespace

}  // namespace flash_store_log_test
