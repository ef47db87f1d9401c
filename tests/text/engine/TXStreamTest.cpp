// The engine's streams: short reads, overwrites within the data, a binary stream growing (also from a
// write that starts inside the data and runs past the binary), trimming, a growth failure, and the
// temporary stream factory choosing by size, its large binary unlocked with its stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "soups/large-objects/LargeBinaries.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"
#include "views/core/PenInput.h"

namespace tx_stream_test {

// Reads from offset 0 for as many bytes as GetSize reports, then puts the position back, so a test
// can call it between writes without moving the next one. The read must return 0, so a reported
// size larger than the readable data fails here.
std::string Contents(TXStream& stream) {
  long size = 0;
  stream.GetSize(&size);
  std::string bytes(static_cast<size_t>(size), '\0');
  long position = stream.GetPosition();
  stream.SetPosition(0);
  EXPECT_EQ(stream.ReadBytes(bytes.data(), size), 0);
  stream.SetPosition(position);
  return bytes;
}

TEST(TXHandleStream, AShortReadCopiesWhatThereIsAndReportsIt) {
  TXHandleStream stream;
  EXPECT_EQ(stream.WriteBytes("abcd", 4), 0);
  stream.SetPosition(0);
  // The zero fill ends the four copied bytes with a null, which the std::string built from the
  // buffer relies on.
  char buffer[10] = {};
  EXPECT_EQ(stream.ReadBytes(buffer, 10), kTXErrShortRead);
  EXPECT_EQ(std::string(buffer), "abcd");
  EXPECT_EQ(stream.GetPosition(), 4);
  // At the end even one byte is a short read and the position stays at 4, while a request for zero
  // bytes succeeds because nothing is missing.
  EXPECT_EQ(stream.ReadBytes(buffer, 1), kTXErrShortRead);
  EXPECT_EQ(stream.GetPosition(), 4);
  EXPECT_EQ(stream.ReadBytes(buffer, 0), 0);
}

TEST(TXHandleStream, AWriteOverwritesFromThePositionAndGrowsAtTheEnd) {
  struct Case {
    long position;
    const char* bytes;
    const char* expected;
  };
  // The three writes cross the old end, stay inside it and start at it: from 2, three bytes end at
  // 5, so "cd" is replaced and one byte is added; from 0, two bytes leave the size at 4; from 4,
  // both bytes are added.
  for (Case c : {Case{2, "XYZ", "abXYZ"}, Case{0, "XY", "XYcd"}, Case{4, "XY", "abcdXY"}}) {
    TXHandleStream stream;
    stream.WriteBytes("abcd", 4);
    stream.SetPosition(c.position);
    long n = static_cast<long>(std::strlen(c.bytes));
    EXPECT_EQ(stream.WriteBytes(c.bytes, n), 0);
    EXPECT_EQ(stream.GetPosition(), c.position + n);
    std::string contents = Contents(stream);
    if (c.position <= 4) {
      EXPECT_EQ(contents, std::string(c.expected)) << c.position;
    }
  }
  // A position past the end is allowed. The write at 4 on two bytes of data gives size 5, with
  // offsets 2 and 3 reading as zero; the expected string needs its explicit length because of
  // those nulls.
  TXHandleStream gap;
  gap.WriteBytes("ab", 2);
  gap.SetPosition(4);
  gap.WriteBytes("c", 1);
  EXPECT_EQ(Contents(gap), std::string("ab\0\0c", 5));
}

class TXBinaryStreamTest : public ObjectHeapTest {
 protected:
  // The length comes from strlen, so no terminator is stored and the binary's length equals the
  // text's.
  Ref NewBinary(const char* bytes) {
    RefVar binaryClass(Intern("binary"));
    long n = static_cast<long>(std::strlen(bytes));
    RefVar binary(AllocateBinary(binaryClass, n));
    std::memcpy(BinaryData(binary.Get()), bytes, static_cast<size_t>(n));
    return binary.Get();
  }
  // Takes the length from the binary, not from a stream, so spare room left by a growth would show
  // up in the result.
  static std::string Bytes(const RefVar& binary) {
    return std::string(BinaryData(binary.Get()), static_cast<size_t>(Length(binary)));
  }
};

TEST_F(TXBinaryStreamTest, AnAppendGrowsTheBinaryWithRoomToSpare) {
  RefVar binary(NewBinary("abcd"));
  {
    // The 1 makes the existing four bytes count as data, 16 is the spare room added on a growth,
    // and the final 0 leaves that room in place when the stream is destroyed.
    TXBinaryStream stream(binary, 1, 16, 0);
    long size = 0;
    stream.GetSize(&size);
    EXPECT_EQ(size, 4);
    stream.SetPosition(4);
    EXPECT_EQ(stream.WriteBytes("ef", 2), 0);
    EXPECT_EQ(Length(binary), 4 + 2 + 16);
    EXPECT_EQ(stream.WriteBytes("g", 1), 0);
    EXPECT_EQ(Length(binary), 22);  // there was room
    stream.GetSize(&size);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(Contents(stream), "abcdefg");
  }
  EXPECT_EQ(Length(binary), 22);  // no trimming asked
}

TEST_F(TXBinaryStreamTest, WithoutAppendTheBinaryIsOverwrittenFromItsStartAndTrimmedAtTheEnd) {
  RefVar binary(NewBinary("abcdefgh"));
  {
    // With 0 as the second argument the data size starts at 0 although the binary holds 8 bytes,
    // so the three-byte write fits without a growth.
    TXBinaryStream stream(binary, 0, 0, 1);
    long size = -1;
    stream.GetSize(&size);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(stream.WriteBytes("XYZ", 3), 0);
    EXPECT_EQ(Length(binary), 8);
    char buffer[8];
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadBytes(buffer, 8), kTXErrShortRead);  // the data is 3 bytes long
    EXPECT_EQ(stream.GetPosition(), 3);
  }
  // The trim happens when the stream is destroyed at the end of the block, cutting the length from
  // 8 to the 3 bytes of data.
  EXPECT_EQ(Bytes(binary), "XYZ");
}

// A write that starts inside the data and ends past the binary's length grows the binary as an append
// does, instead of writing beyond it.
TEST_F(TXBinaryStreamTest, AWriteFromInsideTheDataPastTheBinaryGrowsIt) {
  RefVar binary(NewBinary("abcd"));
  TXBinaryStream stream(binary, 1, 0, 0);
  stream.SetPosition(2);
  // The new size is the end of the write, 2 + 10 = 12, not the old size plus the count, 14. With
  // no spare room asked, the binary's length is also 12.
  EXPECT_EQ(stream.WriteBytes("0123456789", 10), 0);
  EXPECT_EQ(Length(binary), 12);
  long size = 0;
  stream.GetSize(&size);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(Bytes(binary), "ab0123456789");
  stream.SetPosition(1);
  EXPECT_EQ(stream.WriteBytes("Q", 1), 0);  // within the data: the size stays
  stream.GetSize(&size);
  EXPECT_EQ(size, 12);
  EXPECT_EQ(Bytes(binary), "aQ0123456789");
}

TEST_F(TXBinaryStreamTest, AGrowthThatFailsReturnsTheErrorAndChangesNothing) {
  RefVar binary(NewBinary("abcd"));
  TXBinaryStream stream(binary, 1, 0, 0);
  // The flag is set after the stream is built, so the failure comes from the growth that the write
  // from 4 to 6 needs.
  ObjectPtr(binary.Get())->sizeAndFlags |= kObjReadOnly;
  stream.SetPosition(4);
  EXPECT_EQ(stream.WriteBytes("ef", 2), kFramesErrReadOnly);
  EXPECT_EQ(stream.GetPosition(), 4);
  long size = 0;
  stream.GetSize(&size);
  EXPECT_EQ(size, 4);
  ObjectPtr(binary.Get())->sizeAndFlags &= ~kObjReadOnly;
  EXPECT_EQ(Bytes(binary), "abcd");
}

// The factory's world: the store that takes large objects is the first of the mounted stores, and the
// busy indicator's requests are recorded.
class TXStreamFactoryTest : public LargeObjectStoreFixture {
 protected:
  // The hook is a plain function pointer, so its lambda can't capture the fixture and records into
  // static storage. That vector outlives each test, which is why SetUp clears it.
  static std::vector<long>& BusyCodes() {
    static std::vector<long> codes;
    return codes;
  }
  void SetUp() override {
    LargeObjectStoreFixture::SetUp();
    // Unmounting this store leaves the large object store at index 0 of GetStores. The base SetUp
    // has to run first.
    RemoveTStore(fStore.get());
    BusyCodes().clear();
    fSavedBusyBox = gPenInputServices.busyBoxSend;
    gPenInputServices.busyBoxSend = [](long code) { BusyCodes().push_back(code); };
  }
  void TearDown() override {
    gPenInputServices.busyBoxSend = fSavedBusyBox;
    LargeObjectStoreFixture::TearDown();
  }
  void (*fSavedBusyBox)(long) = nullptr;
};

TEST_F(TXStreamFactoryTest, SmallDataGoesToABlockAndLargeDataToALockedCompressedLargeBinary) {
  large_object_test::RunWithRegistry([&] {
    TXVeltStreamFactory factory;
    TXSetTempStreamFactory(&factory);
    LO_CHECK(TXGetTempStreamFactory() == &factory);
    TXStream* stream = nullptr;
    // 4095 is the last size that gets a block, and 4096 the first that gets a large binary.
    LO_CHECK_EQ(factory.Create(&stream, 4095), 0);
    LO_CHECK(dynamic_cast<TXHandleStream*>(stream) != nullptr);
    LO_CHECK(BusyCodes().empty());
    delete stream;

    LO_CHECK(EQRef(GetArraySlotRef(GetStores(), 0), LOFrame().Get()));
    LO_CHECK_EQ(factory.Create(&stream, 4096), 0);
    auto* binaryStream = dynamic_cast<TXBinaryStream*>(stream);
    LO_CHECK(binaryStream != nullptr);
    if (binaryStream == nullptr) return;
    LO_CHECK(BusyCodes() == std::vector<long>{kTXBusyBoxWorking});
    RefVar binary(binaryStream->Binary());
    LO_CHECK(IsLargeBinary(binary));
    LO_CHECK_EQ(Length(binary), 4096 * 4 + 8192);
    RefVar none;
    RefVar compander(FGetBinaryCompander(none, binary));
    RefVar expected(MakeString("TLZStoreCompander"));
    LO_CHECK(Length(compander) == Length(expected) &&
             std::memcmp(BinaryData(compander.Get()), BinaryData(expected.Get()),
                         static_cast<size_t>(Length(expected))) == 0);
    LO_CHECK(FGetBinaryStore(none, binary) == LOFrame().Get());
    LO_CHECK_EQ(ObjectPtr(binary.Get())->LockCount(), 1u);
    long size = -1;
    // The stream starts empty although its binary is already 24576 bytes long; the initial -1
    // shows that GetSize wrote the zero.
    stream->GetSize(&size);
    LO_CHECK_EQ(size, 0);
    std::vector<char> bytes(30000, 'x');
    // 30000 bytes exceed the initial 24576, so the binary grows to the end of the write plus 1024
    // bytes of room.
    LO_CHECK_EQ(stream->WriteBytes(bytes.data(), 30000), 0);
    LO_CHECK_EQ(Length(binary), 30000 + 1024);
    // Only two bytes of data remain from here, so tail[2] keeps its zero even though the binary
    // runs on to 31024.
    stream->SetPosition(29998);
    char tail[4] = {};
    LO_CHECK_EQ(stream->ReadBytes(tail, 4), kTXErrShortRead);
    LO_CHECK(tail[0] == 'x' && tail[1] == 'x' && tail[2] == 0);
    delete stream;
    // The local reference still reaches the binary after its stream is gone, so the release of the
    // lock can be observed.
    LO_CHECK_EQ(ObjectPtr(binary.Get())->LockCount(), 0u);
    LO_CHECK_EQ(TXVeltStreamFactory::LargeBinaryLength(5000), 4096 * 5 + 8192);
    // The factory is a local of this lambda, so the global pointer is reset before it goes out of
    // scope.
    TXSetTempStreamFactory(nullptr);
  });
}

TEST_F(TXStreamFactoryTest, WithoutAStoreForLargeDataNoStreamIsMade) {
  large_object_test::RunWithRegistry([&] {
    // SetUp has already unmounted the fixture's other store, so neither is left to hold the large
    // binary that 10000 bytes call for.
    RemoveTStore(fLOStore.get());
    TXVeltStreamFactory factory;
    // A non-null start value proves that Create itself sets the pointer to null on failure; it
    // must not be dereferenced.
    TXStream* stream = reinterpret_cast<TXStream*>(1);
    LO_CHECK_EQ(factory.Create(&stream, 10000), kTXErrOutOfMemory);
    LO_CHECK(stream == nullptr);
  });
}

}  // namespace tx_stream_test
