// The host card sockets: card files inserted and removed, the image checks, the windows, flash writes
// through to the file, the change callback, the card bus accessors and the socket objects' pins and
// interrupt sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "tests/support/CardImageFiles.h"

namespace host_card_socket_test {

using card_image_files::TemporaryCardFile;

// Pairs of socket number and inserted flag, in the order the change callback was called, so a test
// can check both the events and their sequence.
std::vector<std::pair<unsigned long, int>> gChanges;

void RecordChange(unsigned long socket, unsigned char inserted) {
  gChanges.emplace_back(socket, inserted);
}

class HostCardSocket : public ::testing::Test {
 protected:
  // The cards are taken out before the list is cleared and the recorder installed, so a card left
  // in a socket cannot add a removal to a test's expected changes.
  void SetUp() override {
    HostCardRemove(0);
    HostCardRemove(1);
    gChanges.clear();
    HostCardSetChangeProc(RecordChange);
  }
  void TearDown() override {
    // The callback goes first: the removals below then report to nobody, neither to the recorder
    // nor to one that `Init` installed for a socket object that has since been destroyed.
    HostCardSetChangeProc(nullptr);
    HostCardRemove(0);
    HostCardRemove(1);
    ResetCardSocketInterrupts();
  }
};

TEST_F(HostCardSocket, ACreatedCardIsInsertedWithItsWindows) {
  TemporaryCardFile file;
  ASSERT_EQ(HostCardCreate(file.CPath(), 2, "Abc"), 0);
  ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
  EXPECT_TRUE(HostCardIsInserted(0));
  EXPECT_FALSE(HostCardIsWriteProtected(0));
  EXPECT_FALSE(HostCardIsATA(0));
  EXPECT_STREQ(HostCardName(0), "Abc");
  EXPECT_EQ(HostCardType(0), 5u);
  EXPECT_EQ(HostCardCISSize(0), 39u);
  // The 2 given to `HostCardCreate` counts megabytes, so the common window holds 2,097,152 bytes.
  EXPECT_EQ(HostCardCommonSize(0), 2u * 1048576);
  EXPECT_EQ(HostCardATASectors(0), 0u);
  const uint8_t* common = HostCardCommonMemory(0);
  ASSERT_NE(common, nullptr);
  // A new card reads as erased flash. The first and last bytes are checked to show that the fill
  // covers both ends.
  EXPECT_EQ(common[0], 0xFF);
  EXPECT_EQ(common[2 * 1048576 - 1], 0xFF);
  // CIS byte k at (2k) XOR 3: bytes 0 (0x01) and 1 (0x03) each twice.
  const uint8_t* attribute = HostCardAttributeMemory(0);
  ASSERT_NE(attribute, nullptr);
  // CIS byte 0 belongs at 0 XOR 3 = 3 and byte 1 at 2 XOR 3 = 1; the second copies are at offsets
  // 2 and 0.
  EXPECT_EQ(attribute[3], 0x01);
  EXPECT_EQ(attribute[2], 0x01);
  EXPECT_EQ(attribute[1], 0x03);
  EXPECT_EQ(attribute[0], 0x03);
  EXPECT_EQ(attribute[(2 * 3) ^ 3], 0x06);  // the size byte of a 2 MB card
  // The 39 CIS bytes, doubled, take up 78 bytes of the window; the space after them reads as 0.
  EXPECT_EQ(attribute[kHostCardAttributeWindowSize - 1], 0);
  EXPECT_EQ(gChanges, (std::vector<std::pair<unsigned long, int>>{{0, 1}}));
  HostCardRemove(0);
  EXPECT_FALSE(HostCardIsInserted(0));
  EXPECT_EQ(HostCardCommonMemory(0), nullptr);
  // An empty socket gives an empty string for the name, not a null pointer, unlike the memory
  // window above.
  EXPECT_STREQ(HostCardName(0), "");
  EXPECT_EQ(HostCardCommonSize(0), 0u);
  HostCardRemove(0);  // nothing for an empty socket
  EXPECT_EQ(gChanges, (std::vector<std::pair<unsigned long, int>>{{0, 1}, {0, 0}}));
}

// An image with one field of its trailer (a 32-bit word at `field`, or a magic byte) changed.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& image, unsigned long field, unsigned long value) {
  // Works on a copy, so calls can be nested to change two fields. The trailer is the end of the
  // file and its words are big-endian, hence the offset from the back and the high byte first.
  std::vector<uint8_t> bytes(image);
  uint8_t* at = bytes.data() + bytes.size() - kHostCardTrailerSize + field;
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return bytes;
}

TEST_F(HostCardSocket, DamagedImagesAreRefusedAndLeaveTheSocketEmpty) {
  const std::vector<uint8_t> good =
      card_image_files::ImageBytes(std::vector<uint8_t>(1024, 0xFF), {0x01, 0x00, 0xFF}, "x", 5);
  std::vector<uint8_t> badMagic(good);
  // The magic lies at the very end of the image; flipping one bit of its second to last byte is
  // enough for a refusal.
  badMagic[badMagic.size() - 2] ^= 1;
  const unsigned long length = static_cast<unsigned long>(good.size());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Each case breaks one rule. The wrapping CIS has size 8 at offset 0xFFFFFFFC, whose 32-bit sum
  // is 4 and would pass a plain end check. The short file keeps the last 51 bytes, so its magic is
  // still right. The ATA size of 1000 is not a multiple of 512.
  const Case cases[] = {
      {"a magic differing in one byte", badMagic},
      {"a file shorter than the trailer", std::vector<uint8_t>(good.end() - 51, good.end())},
      {"a name past the end", Damaged(good, 4, length - 1)},
      {"a CIS past the end", Damaged(good, 16, length)},
      {"a CIS offset wrapping", Damaged(Damaged(good, 16, 8), 20, 0xFFFFFFFC)},
      {"a CIS above 131,072 bytes", Damaged(Damaged(good, 16, 131073), 20, 0)},
      {"common memory of size 0", Damaged(good, 24, 0)},
      {"common memory past the end", Damaged(good, 28, 100)},
      {"an ATA card of odd size", Damaged(Damaged(good, 24, 1000), 32, 13)},
  };
  TemporaryCardFile earlier;
  ASSERT_TRUE(earlier.Write(std::vector<uint8_t>(512, 0)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts with a good card in the socket, because a refused insertion must also take
    // out the card that was there.
    ASSERT_EQ(HostCardInsert(1, earlier.CPath(), 0), 0);
    TemporaryCardFile file;
    // The bytes are written raw, since `Write` on the file object would build a valid image around
    // them.
    ASSERT_TRUE(card_image_files::WriteFileBytes(file.Path(), c.bytes));
    // Drops the insertion of the earlier card, leaving just what the refused insertion reports:
    // one removal and no insertion.
    gChanges.clear();
    EXPECT_EQ(HostCardInsert(1, file.CPath(), 0), -10006);
    EXPECT_FALSE(HostCardIsInserted(1));  // the earlier card was removed
    EXPECT_EQ(gChanges, (std::vector<std::pair<unsigned long, int>>{{1, 0}}));
  }
  // A missing file, a socket number past 1 and a null path give the same code as a damaged image.
  EXPECT_EQ(HostCardInsert(1, "/nonexistent/card", 0), -10006);
  EXPECT_EQ(HostCardInsert(2, earlier.CPath(), 0), -10006);
  EXPECT_EQ(HostCardInsert(1, nullptr, 0), -10006);
}

TEST_F(HostCardSocket, FlashWritesAndErasesReachTheWindowAndTheFile) {
  TemporaryCardFile file;
  std::vector<uint8_t> common(4096, 0xFF);
  common[100] = 0xF0;
  ASSERT_TRUE(file.Write(common, {0xFF}, "flash"));
  ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
  // Programming flash can only clear bits, so the result is old AND new: 0xF0 AND 0x0F = 0x00, not
  // 0x0F.
  const uint8_t over = 0x0F;
  ASSERT_EQ(HostCardFlashWrite(0, 100, &over, 1), 0);
  EXPECT_EQ(HostCardCommonMemory(0)[100], 0x00);
  // The file is compared only after a flush, which is the point where the window's changes must
  // have reached it.
  HostCardFlush(0);
  // Common memory starts at byte 0 of this file, so window offset 100 is also file offset 100.
  EXPECT_EQ(file.Bytes()[100], 0x00);
  // The erase covers offsets 96 to 103 and sets them to 0xFF, the one way to get cleared bits back
  // to 1.
  ASSERT_EQ(HostCardFlashErase(0, 96, 8), 0);
  HostCardFlush(0);
  EXPECT_EQ(HostCardCommonMemory(0)[100], 0xFF);
  EXPECT_EQ(file.Bytes()[100], 0xFF);
  // Refusals change nothing.
  struct Case {
    const char* what;
    unsigned long socket, offset, count;
  };
  const uint8_t zeros[8] = {};
  // The window is 4096 bytes: 4092 + 8 ends at 4100, and offset 4097 is refused even with a count
  // of 0. With a count of ~0UL the sum 8 + count wraps to 7, so comparing the sum alone would let
  // it through.
  for (const Case& c : {Case{"another socket", 2, 0, 8}, Case{"an empty socket", 1, 0, 8},
                        Case{"past the window", 0, 4092, 8}, Case{"an offset past the window", 0, 4097, 0},
                        Case{"a count that wraps", 0, 8, ~0UL}}) {
    SCOPED_TRACE(c.what);
    // The wrapping count is far larger than `zeros`, so the refusal must come before the source is
    // read.
    EXPECT_EQ(HostCardFlashWrite(c.socket, c.offset, zeros, c.count), -10006);
    EXPECT_EQ(HostCardFlashErase(c.socket, c.offset, c.count), -10006);
  }
  // Only byte 100 differs from the data first written. Comparing the whole image also shows that
  // the CIS, name and trailer were left alone.
  common[100] = 0xFF;
  EXPECT_EQ(file.Bytes(), card_image_files::ImageBytes(common, {0xFF}, "flash", 5));
}

TEST_F(HostCardSocket, AReadOnlyCardKeepsItsBytes) {
  TemporaryCardFile file;
  ASSERT_TRUE(file.Write(std::vector<uint8_t>(2048, 0xF0)));
  // The last argument 1 inserts the card write-protected, although the file itself can be written.
  ASSERT_EQ(HostCardInsert(0, file.CPath(), 1), 0);
  EXPECT_TRUE(HostCardIsWriteProtected(0));
  const uint8_t zero = 0;
  EXPECT_EQ(HostCardFlashWrite(0, 0, &zero, 1), -10006);
  EXPECT_EQ(HostCardFlashErase(0, 0, 1), -10006);
  // 0xF0 would turn into 0x00 by the write and 0xFF by the erase, so either one getting through
  // would show.
  EXPECT_EQ(HostCardCommonMemory(0)[0], 0xF0);
  EXPECT_EQ(file.Bytes()[0], 0xF0);
}

TEST_F(HostCardSocket, TheCommonWindowGrowsButIsNeverShrunk) {
  TemporaryCardFile small;
  TemporaryCardFile large;
  ASSERT_TRUE(small.Write(std::vector<uint8_t>(4096, 0x11)));
  ASSERT_TRUE(large.Write(std::vector<uint8_t>(65536, 0x22)));
  ASSERT_EQ(HostCardInsert(0, large.CPath(), 0), 0);
  // This pointer is kept across card changes on purpose: code holding a window address must still
  // reach the current card through it.
  const uint8_t* window = HostCardCommonMemory(0);
  // Inserting into an occupied socket replaces the card. The reported size drops to 4096 while the
  // larger block of memory stays in place.
  ASSERT_EQ(HostCardInsert(0, small.CPath(), 0), 0);
  EXPECT_EQ(HostCardCommonMemory(0), window);
  EXPECT_EQ(HostCardCommonSize(0), 4096u);
  EXPECT_EQ(window[4095], 0x11);
  HostCardRemove(0);
  ASSERT_EQ(HostCardInsert(0, large.CPath(), 0), 0);
  // The accessor gave null while the socket was empty, yet the memory was kept, so the large card
  // returns at the same address.
  EXPECT_EQ(HostCardCommonMemory(0), window);
  EXPECT_EQ(window[65535], 0x22);
}

TEST_F(HostCardSocket, WordsArePlainMemoryBigEndianRotatedWhenUnaligned) {
  uint8_t bytes[8] = {0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(CardBusReadWord(bytes + 4), 0x11223344u);
  // The aligned word around the address is read and rotated right by 8 bits per byte of
  // misalignment. Two bytes off turns 0x11223344 into 0x33441122, one byte off into 0x44112233.
  EXPECT_EQ(CardBusReadWord(bytes + 6), 0x33441122u);
  EXPECT_EQ(CardBusReadWord(bytes + 5), 0x44112233u);
  // A write ignores the low address bits and does not rotate: the word lands in bytes 0 to 3 as A1
  // B2 C3 D4.
  CardBusWriteWord(bytes + 1, 0xA1B2C3D4);
  EXPECT_EQ(bytes[0], 0xA1);
  EXPECT_EQ(bytes[3], 0xD4);
  EXPECT_EQ(CardBusReadByte(bytes + 2), 0xC3);
  CardBusWriteByte(bytes + 2, 0x5A);
  EXPECT_EQ(bytes[2], 0x5A);
}

// The vector behind `refcon` grows by one per call, so its size is the number of calls.
long CountCall(void* refcon, TCardSocket*) {
  auto* calls = static_cast<std::vector<int>*>(refcon);
  calls->push_back(static_cast<int>(calls->size()));
  return 7;
}

std::vector<unsigned long> gOrder;

// The return value matches the source number, so the dispatcher's result tells which handler ran.
long RecordSource2(void*, TCardSocket*) {
  gOrder.push_back(2);
  return 2;
}

long RecordSource4(void*, TCardSocket* socket) {
  gOrder.push_back(4);
  socket->RaiseSocketInterrupt(2);  // masks are read again after each call
  return 4;
}

TEST_F(HostCardSocket, SocketPinsFollowTheCard) {
  TCardSocket socket(0);
  EXPECT_EQ(socket.GetPCPins(), 0u);
  EXPECT_EQ(socket.GetVPCPins(), 0x0Cu);
  EXPECT_TRUE(socket.IsIRQ());
  EXPECT_FALSE(socket.IsReady());
  EXPECT_EQ(socket.CommonMemBaseAddr(), 0u);
  TemporaryCardFile file;
  ASSERT_TRUE(file.Write(std::vector<uint8_t>(1024, 0xFF)));
  ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
  // Write protection is the only difference from the second insertion below: it adds 0x20 to these
  // pins (0x63F) and 0x200 to the VPC pins (0x633).
  EXPECT_EQ(socket.GetPCPins(), 0x61Fu);
  EXPECT_EQ(socket.GetVPCPins(), 0x433u);
  EXPECT_TRUE(socket.IsCardDetected());
  EXPECT_TRUE(socket.IsReady());
  EXPECT_FALSE(socket.IsIRQ());
  EXPECT_EQ(socket.SocketBaseAddr(), reinterpret_cast<uintptr_t>(HostCardAttributeMemory(0)));
  ASSERT_EQ(HostCardInsert(0, file.CPath(), 1), 0);
  EXPECT_EQ(socket.GetPCPins(), 0x63Fu);
  EXPECT_EQ(socket.GetVPCPins(), 0x633u);
  EXPECT_TRUE(socket.IsWriteProtected());
  // The constant answers.
  EXPECT_EQ(socket.VccMaxCurrent(), 500000000u);
  EXPECT_EQ(socket.VppMaxCurrent(), 120000000u);
  EXPECT_EQ(socket.Vpp2MaxCurrent(), 60000000u);
  EXPECT_EQ(socket.VccMinVoltage(), 3300000u);
  EXPECT_EQ(socket.VppMaxVoltage(), 12000000u);
  EXPECT_EQ(socket.VccVoltageSpec(), 5u);
  EXPECT_EQ(socket.VppVoltageSpec(), 3u);
  EXPECT_EQ(socket.VppRisingTime(), 50000000u);
  EXPECT_EQ(socket.GetChipInfo(), 1u);
  EXPECT_EQ(socket.Version(), 2u);
  EXPECT_EQ(socket.GetCommonMemSpeed(), 250u);
  // The speed is moved away from 250 first, so that `SetDefaultSpeeds` has something to restore.
  socket.SetCommonMemSpeed(100);
  socket.SetDefaultSpeeds();
  EXPECT_EQ(socket.GetCommonMemSpeed(), 250u);
  socket.Vpp2On();
  EXPECT_TRUE(socket.IsVppOn());
  socket.VppOff();
  EXPECT_FALSE(socket.IsVppOn());
  uint8_t word[2] = {0x12, 0x34};
  // The byte at the lower address becomes the low half, the reverse of the big-endian word
  // accessors.
  EXPECT_EQ(socket.Do16BitRead(reinterpret_cast<uintptr_t>(word)), 0x3412u);
}

TEST_F(HostCardSocket, InterruptSourcesAreRaisedEnabledAndDispatchedInOrder) {
  TCardSocket socket(1);
  EXPECT_EQ(TCardSocket(2).Init(), -10006);
  TemporaryCardFile file;
  ASSERT_TRUE(file.Write(std::vector<uint8_t>(1024, 0xFF)));
  // The card goes in before `Init`, which must notice it by itself, as no change will be reported
  // later.
  ASSERT_EQ(HostCardInsert(1, file.CPath(), 0), 0);
  ASSERT_EQ(socket.Init(), 0);
  EXPECT_EQ(RegisteredCardSocket(1), &socket);
  EXPECT_EQ(socket.RaisedSources(), 0x0Cu);  // a card already in raises 2 and 3
  EXPECT_EQ(socket.RegisterSocketInterrupt(13, RecordSource2, nullptr), -10006);
  ASSERT_EQ(socket.RegisterSocketInterrupt(2, RecordSource2, nullptr), 0);
  ASSERT_EQ(socket.RegisterSocketInterrupt(4, RecordSource4, nullptr), 0);
  EXPECT_EQ(socket.RaisedSources(), 0x08u);  // registering clears the source's bits
  socket.EnableSocketInterrupt(2);
  socket.EnableSocketInterrupt(4);
  // The card's request line raises source 4, bit 0x10, beside the 0x08 still raised.
  HostCardSocketIREQ(1);
  EXPECT_EQ(socket.InterruptState(4), 0x10u);
  // 255 asks for all sources at once: raised 0x18 AND enabled 0x14 leaves 0x10.
  EXPECT_EQ(socket.InterruptState(255), 0x10u);
  EXPECT_EQ(socket.InterruptState(3), 0u);  // raised, not enabled
  // Delivery stays off until the "all" value switches it on.
  Int64 deadline = MakeInt64(99);
  EXPECT_FALSE(SocketDeadline(&deadline));
  socket.EnableSocketInterrupt(kCardSocketAllSources);
  EXPECT_TRUE(CardSocketInterruptsOn());
  EXPECT_TRUE(SocketDeadline(&deadline));
  EXPECT_EQ(Int64Value(deadline), 0);
  gOrder.clear();
  // One pass goes up through the sources, so a lower source raised during it waits for the next
  // pass.
  SocketDeliver();
  EXPECT_EQ(gOrder, (std::vector<unsigned long>{4}));  // source 2 was raised by 4's handler after its turn
  EXPECT_EQ(socket.InterruptDispatcher(0), 2);
  EXPECT_EQ(gOrder, (std::vector<unsigned long>{4, 2}));
  EXPECT_EQ(socket.InterruptDispatcher(0), 0);  // none ran
  // Source 3 is still raised but not enabled, and so asks for no delivery.
  EXPECT_FALSE(SocketDeadline(&deadline));
  // Removal raises 2 and 3 through the change callback `Init` installed.
  socket.RaiseSocketInterrupt(5);
  socket.EnableSocketInterrupt(5);
  // The reset leaves only source 2 enabled. The raised bit of source 5 is gone as well, since the
  // removal below ends with just 0x0C.
  socket.ResetInterrupts();
  EXPECT_EQ(socket.EnabledSources(), 0x04u);
  HostCardRemove(1);
  EXPECT_EQ(socket.RaisedSources(), 0x0Cu);
  std::vector<int> calls;
  ASSERT_EQ(socket.RegisterSocketInterrupt(3, CountCall, &calls), 0);
  // This runs source 3's handler directly, although registering it has just cleared its raised
  // bit.
  socket.CardLockIntHandler();
  EXPECT_EQ(calls.size(), 1u);
  socket.DeregisterSocketInterrupt(3);
  socket.CardLockIntHandler();
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(socket.RaisedSources(), 0x04u);  // registering source 3 cleared its raised bit
  socket.ClearSocketInterrupt(2);
  EXPECT_EQ(socket.RaisedSources(), 0u);
}

// The inner scope ends the object's life, after which the registry must not hand out its address.
// A number with no socket, such as 7, also gives null.
TEST_F(HostCardSocket, ASocketObjectUnregistersWhenItGoes) {
  {
    TCardSocket socket(0);
    ASSERT_EQ(socket.Init(), 0);
    EXPECT_EQ(RegisteredCardSocket(0), &socket);
  }
  EXPECT_EQ(RegisteredCardSocket(0), nullptr);
  EXPECT_EQ(RegisteredCardSocket(7), nullptr);
}

}  // namespace host_card_socket_test
