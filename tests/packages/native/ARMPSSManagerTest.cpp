// The storage manager as ARM drivers see it: the view's slot count, states and store records written
// by ARM code and the manager calls they make; the global; store information records and store
// events between their ARM and host forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "stores/StoreManager.h"
#include "stores/StoreManagerHooks.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace arm_pss_manager_test {

// Checks how the storage manager appears at ARM addresses by reading and writing the view as ARM
// code would and comparing the outcome with the host's TPSSManager. The fixture installs the ARM
// side first; a test that needs a manager then makes one, which the view reaches through
// gPSSManager. Accepted writes land in the manager's slots, a store record only once its last byte
// arrives. The later tests convert records and events directly, checking byte order, word width
// and references that have no host counterpart.
constexpr unsigned int kRecord = 776 + 188;  // slot 0, record 0

// Slots start at 776 and lie 508 bytes apart; inside a slot the records start at 188 and take 80
// bytes each. RecordAt(1, 2) is the view plus 776 + 508 + 188 + 160 = 1632.
unsigned int RecordAt(int slot, int store) {
  return ARMPSSManagerView() + 776 + 508 * static_cast<unsigned int>(slot) + 188 +
         80 * static_cast<unsigned int>(store);
}

class ARMPSSManagerTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    InstallARMProtocols();
    InstallARMStores();
    InstallARMPSSManager();
  }
  void TearDown() override {
    // Cleared before the manager is destroyed, so that the global does not point at a dead object
    // during the base fixture's teardown.
    gPSSManager = nullptr;
    fManager.reset();
    ObjectSystemTest::TearDown();
  }
  void MakeManager() {
    fManager = std::make_unique<TPSSManager>();
    gPSSManager = fManager.get();
  }
  std::unique_ptr<TPSSManager> fManager;
};

TEST_F(ARMPSSManagerTest, WithoutAManagerTheViewPresentsNothing) {
  ASSERT_NE(ARMPSSManagerView(), 0u);
  unsigned int value = 1;
  EXPECT_TRUE(ARMRead32(kARMPSSGlobal, &value));
  EXPECT_EQ(value, 0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ARMRead32(ARMPSSManagerView() + 772, &value));
  EXPECT_FALSE(ARMWrite32(kARMPSSGlobal, 5));
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      "[armpss] the ARM code read  +0x304 (4 bytes) of the PSS manager: not presented (NOT YET)\n"
      "[armpss] the ARM code wrote gPSSManager +0 (4 bytes) of the PSS manager: not presented (NOT YET)\n");
}

TEST_F(ARMPSSManagerTest, SlotCountAndStatesAreWrittenAndRead) {
  MakeManager();
  unsigned int view = ARMPSSManagerView();
  unsigned int value = 0;
  EXPECT_TRUE(ARMRead32(kARMPSSGlobal, &value));
  EXPECT_EQ(value, view);
  struct Case {
    unsigned int offset, value;
    bool taken;
  };
  // The cases run in order on one manager: the count takes 3 and then refuses 5. States lie at 776
  // + 508 * slot, so 2300 is slot 3, which takes its state although the count is 3.
  const Case cases[] = {
      {772, 3, true}, {772, 5, false}, {776, 8, true}, {776 + 508 * 3, 2, true}, {776 + 508, 9, false},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases)
    EXPECT_EQ(ARMWrite32(view + c.offset, c.value), c.taken) << c.offset << " " << c.value;
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[armpss] the ARM code wrote  +0x304 (4 bytes)"), std::string::npos) << lines;
  EXPECT_EQ(fManager->SlotCount(), 3);
  EXPECT_EQ(fManager->Slot(0).state, 8);
  EXPECT_EQ(fManager->Slot(3).state, 2);
  EXPECT_EQ(fManager->Slot(1).state, 0);
  EXPECT_TRUE(ARMRead32(view + 772, &value));
  EXPECT_EQ(value, 3u);
  EXPECT_TRUE(ARMRead32(view + 776, &value));
  EXPECT_EQ(value, 8u);
  // A record's store can be read, nothing else of it.
  EXPECT_TRUE(ARMRead32(view + kRecord + 16, &value));
  EXPECT_EQ(value, 0u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ARMRead32(view + kRecord + 12, &value));
  testing::internal::GetCapturedStderr();
}

TEST_F(ARMPSSManagerTest, AStoreRecordIsHandedOverAtItsLastByte) {
  MakeManager();
  SPSSStoreInfo& target = fManager->Slot(1).stores[2];
  target.storeType = 7;
  unsigned int record = RecordAt(1, 2);
  // 79 bytes of zeros: nothing yet.
  for (unsigned int k = 0; k < 76; k += 4)
    ASSERT_TRUE(ARMWrite32(record + k, 0));
  // The last word goes in byte by byte, to show that the handover waits for byte 79 and is not set
  // off by the first write into word 19.
  for (unsigned int k = 76; k < 79; ++k)
    ASSERT_TRUE(ARMWrite8(record + k, 0));
  EXPECT_EQ(target.storeType, 7u);
  ASSERT_TRUE(ARMWrite8(record + 79, 0));
  EXPECT_EQ(target.storeType, 0u);  // cleared

  // A record with a type, a socket and flag bytes.
  ASSERT_TRUE(ARMWrite32(record + 4 * 12, 0x1234));
  ASSERT_TRUE(ARMWrite32(record + 4 * 6, 1));
  ASSERT_TRUE(ARMWrite32(record + 4 * 14, 0x01020304));
  // Word 19 covers bytes 76 to 79, so this write has to come last: it hands over the type, socket
  // and flags written before it.
  ASSERT_TRUE(ARMWrite32(record + 4 * 19, 0x99));
  EXPECT_EQ(target.storeType, 0x1234u);
  EXPECT_EQ(target.socket, 1u);
  EXPECT_EQ(target.reserved19, 0x99u);
  // Looked at as bytes because the flags keep their ARM order: 0x01020304 arrives as 1, 2, 3, 4
  // whatever the host's byte order.
  const auto* flags = reinterpret_cast<const unsigned char*>(&target.flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[3], 4);
  // A record of the view is the manager's own.
  EXPECT_EQ(InfoOfARM(record), &target);
  EXPECT_EQ(InfoToARM(&target), record);
}

TEST_F(ARMPSSManagerTest, RecordsCrossWordByWord) {
  SPSSStoreInfo info;
  // Each 64-bit word holds its index in the low half and 1 in the high half, so a misplaced word
  // or a high half that is carried over shows up.
  for (int i = 0; i < 20; ++i)
    reinterpret_cast<uint64_t*>(&info)[i] = 0x100000000ULL + static_cast<uint64_t>(i);
  info.lockedStore = 0;
  info.card = 0;
  info.store = 0;
  info.description = 0xDEAD;  // the flash driver does not cross
  unsigned char arm[80];
  InfoToARMBytes(info, arm);
  // Word 6 starts at byte 24; in big-endian order its value 6 sits in byte 27.
  EXPECT_EQ(arm[4 * 6 + 3], 6);
  EXPECT_EQ(arm[4 * 6], 0);
  EXPECT_EQ(std::memcmp(arm + 44, "\0\0\0\0", 4), 0);
  SPSSStoreInfo back;
  InfoFromARMBytes(arm, &back);
  EXPECT_EQ(back.socket, 6u);
  EXPECT_EQ(back.reserved19, 19u);
  EXPECT_EQ(back.description, 0u);
  // Words that name nothing of the host become null with a line.
  std::memset(arm, 0, sizeof arm);
  arm[4 * 4 + 3] = 0x40;
  arm[4 * 11 + 3] = 1;
  testing::internal::CaptureStderr();
  InfoFromARMBytes(arm, &back);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armpss] the store 00000040 has no host proxy (NOT YET)\n"
            "[armpss] a store info's TFlash 00000001 (NOT YET)\n");
  EXPECT_EQ(back.lockedStore, 0u);
}

TEST_F(ARMPSSManagerTest, TheARMCodesOwnRecordsAreKeptUpToSixteen) {
  std::vector<unsigned int> blocks;
  int made = 0;
  std::string lines;
  // At most sixteen records are kept, so the seventeenth attempt at the latest prints the refusal.
  // Stopping at the first line also allows for entries already taken in this process, which is why
  // the count is checked only as an upper bound.
  for (int k = 0; k < 17 && lines.empty(); ++k) {
    blocks.push_back(ARMAlloc(80, true));
    testing::internal::CaptureStderr();
    SPSSStoreInfo* info = InfoOfARM(blocks.back());
    lines = testing::internal::GetCapturedStderr();
    if (info != nullptr) ++made;
  }
  EXPECT_LE(made, 16);
  EXPECT_EQ(lines, "[armpss] too many store infos of the ARM code's own (NOT YET)\n");
  // A known record is refreshed, and written back when handed to ARM code.
  ASSERT_TRUE(ARMWrite32(blocks[0] + 4 * 12, 0x55));
  SPSSStoreInfo* first = InfoOfARM(blocks[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->storeType, 0x55u);
  first->storeType = 0x66;
  // Asking for the address also stores the host's fields back into the ARM block, so word 12 reads
  // 0x66 below.
  EXPECT_EQ(ARMStoreInfoAddress(first), blocks[0]);
  unsigned int word = 0;
  EXPECT_TRUE(ARMRead32(blocks[0] + 4 * 12, &word));
  EXPECT_EQ(word, 0x66u);
  SPSSStoreInfo stranger;
  testing::internal::CaptureStderr();
  EXPECT_EQ(InfoToARM(&stranger), 0u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not one of the PSS manager's (NOT YET)"),
            std::string::npos);
  for (unsigned int block : blocks)
    ARMFree(block);
}

TEST_F(ARMPSSManagerTest, StoreEventsWidenAndNarrowWithTheirTails) {
  EXPECT_TRUE(StoreEventMatches(0x76656C74, 0x69646C65, 0x73746F72));
  EXPECT_TRUE(StoreEventMatches(0x76656C74, 0, 0x72737472));
  EXPECT_FALSE(StoreEventMatches(0x76656C74, 0, 0x626B6C74));
  EXPECT_FALSE(StoreEventMatches(0x636D6772, 0, 0x73746F72));
  // An ARM event is 5 header words and 4 blocks of 10 words, 180 bytes; each word doubles on the
  // host, giving 360. Bytes past 180 are a tail that keeps its length: 200 gives 360 + 20 = 380,
  // while 100 still gives the full 360.
  EXPECT_EQ(StoreEventHostSize(200), 380u);
  EXPECT_EQ(StoreEventHostSize(100), 360u);
  EXPECT_EQ(StoreEventARMSize(380), 200u);
  EXPECT_EQ(StoreEventARMSize(360), 180u);

  std::vector<unsigned char> arm(200, 0);
  const unsigned char header[12] = {'v', 'e', 'l', 't', 'i', 'd', 'l', 'e', 's', 't', 'o', 'r'};
  std::memcpy(arm.data(), header, 12);
  // Block 1 starts at 60 and its third word at 68, so 71 is that word's low byte. Its host copy is
  // at 40 + 80 + 16 = 136.
  arm[20 + 40 + 11] = 9;      // block 1's first plain word
  arm[20 + 40 * 3 + 39] = 3;  // block 3's last plain word
  for (int k = 0; k < 20; ++k)
    arm[180 + static_cast<size_t>(k)] = static_cast<unsigned char>(k + 1);
  std::vector<unsigned char> host(380, 0xEE);
  StoreEventWiden(arm.data(), arm.size(), host.data());
  uint64_t field = 0;
  std::memcpy(&field, host.data() + 16, 8);
  EXPECT_EQ(field, 0x73746F72u);
  std::memcpy(&field, host.data() + 40 + 80 + 16, 8);
  EXPECT_EQ(field, 9u);
  std::memcpy(&field, host.data() + 40 + 80 * 3 + 72, 8);
  EXPECT_EQ(field, 3u);
  EXPECT_EQ(host[360], 1);
  EXPECT_EQ(host[379], 20);
  // The 0xEE filling would expose a byte that narrowing leaves unwritten, since the result must
  // equal all 200 original bytes.
  std::vector<unsigned char> back(200, 0xEE);
  StoreEventNarrow(host.data(), host.size(), back.data());
  EXPECT_EQ(back, arm);
}

}  // namespace arm_pss_manager_test
