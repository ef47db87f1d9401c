// Store pipes over a store that counts its calls: objects written with one store call when the `Init`
// size covers them, more than that going on piecewise, compressed text outgrowing its output area,
// compact numbers, buffered and direct reads, and reads past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "soups/compression/UnicodeCompressor.h"
#include "stores/StoreErrors.h"
#include "stores/StoreObjects.h"
#include "stores/StorePipes.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/stores/CountingStore.h"

namespace {

class StorePipesTest : public ObjectHeapTest {
 protected:
  void SetUp() override {
    ObjectHeapTest::SetUp();
    fStore = MakeCountingStore();
    fWrapper = std::make_unique<TStoreWrapper>(fStore.get());
  }
  void TearDown() override {
    fWrapper.reset();
    fStore.reset();
    ObjectHeapTest::TearDown();
  }
  unsigned long NewObject(const std::string& bytes) {
    unsigned long id = 0;
    EXPECT_EQ(fStore->NewObject(const_cast<char*>(bytes.data()), long(bytes.size()), &id), 0);
    fStore->ResetCounts();
    return id;
  }

  CountingStorePtr fStore;
  std::unique_ptr<TStoreWrapper> fWrapper;
};

std::string Pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; i++)
    bytes[i] = char(i * 7 + i / 256);
  return bytes;
}

// Alternating Latin and non-run characters: each Latin character becomes a 3-byte run, so the coded
// text is longer than the text.
std::string GrowingText(size_t characters) {
  std::string bytes;
  for (size_t i = 0; i < characters; i++) {
    bytes.push_back(i % 2 ? char(0x01) : char(0x00));
    bytes.push_back(char('A' + i % 26));
  }
  return bytes;
}

std::string Coded(const std::string& text) {
  std::string out;
  TUnicodeCompressor* compressor = NewProtocolFrom<TUnicodeCompressor>(TUnicodeCompressor::kClassInfo);
  compressor->fRefCon = &out;
  compressor->fCallback = [](void* refCon, void* data, unsigned long size, unsigned char) -> long {
    static_cast<std::string*>(refCon)->append(static_cast<char*>(data), size);
    return 0;
  };
  compressor->WriteChunk(const_cast<char*>(text.data()), long(text.size()));
  compressor->Flush();
  compressor->Delete();
  return out;
}

TEST_F(StorePipesTest, ObjectsThatTheInitSizeCoversTakeOneStoreCall) {
  struct Case {
    const char* name;
    bool existing;
    CompressionType kind;
    long initSize;
    std::string bytes;
    const char* call;
    std::string stored;
  };
  const std::string text = GrowingText(20);
  const std::vector<Case> cases = {
      {"new, 100 of 120", false, kStreamCompression, 120, Pattern(100), "NewObject(data)", Pattern(100)},
      {"new, in a heap buffer", false, kStreamCompression, 3000, Pattern(2500), "NewObject(data)",
       Pattern(2500)},
      {"existing", true, kStreamCompression, 64, Pattern(64), "ReplaceObject", Pattern(64)},
      {"new, empty", false, kStreamCompression, 0, "", "NewObject(data)", ""},
      {"new compressed text", false, kUnicodeCompression, long(text.size()) * 2, text, "NewObject(data)",
       Coded(text)},
  };
  for (const Case& c : cases) {
    long id = c.existing ? long(NewObject("old bytes")) : -1;
    fStore->ResetCounts();
    TStoreWritePipe pipe;
    pipe.Init(fWrapper.get(), id, c.initSize, c.kind);
    for (size_t at = 0; at < c.bytes.size(); at += 7)
      pipe.Write(c.bytes.data() + at, long(std::min<size_t>(7, c.bytes.size() - at)));
    pipe.Complete();
    EXPECT_EQ(fStore->TotalCalls(), 1) << c.name;
    EXPECT_EQ(fStore->Calls(c.call), 1) << c.name;
    EXPECT_EQ(fStore->Contents(static_cast<unsigned long>(pipe.ObjectId())), c.stored) << c.name;
  }
}

TEST_F(StorePipesTest, MoreThanTheInitSizeGoesOnPiecewise) {
  for (CompressionType kind : {kStreamCompression, kUnicodeCompression}) {
    for (bool existing : {false, true}) {
      std::string bytes = kind == kUnicodeCompression ? GrowingText(1500) : Pattern(3000);
      long id = existing ? long(NewObject(Pattern(5000))) : -1;
      TStoreWritePipe pipe;
      pipe.Init(fWrapper.get(), id, 100, kind);
      for (size_t at = 0; at < bytes.size(); at += 300)
        pipe.Write(bytes.data() + at, long(std::min<size_t>(300, bytes.size() - at)));
      pipe.Complete();
      std::string expected = kind == kUnicodeCompression ? Coded(bytes) : bytes;
      EXPECT_EQ(fStore->Contents(static_cast<unsigned long>(pipe.ObjectId())), expected) << kind << existing;
    }
  }
}

TEST_F(StorePipesTest, CompressedTextOutgrowingItsAreaIsWrittenPiecewiseAndCut) {
  std::string text = GrowingText(1000);  // 2,000 bytes coding to 2,500
  TStoreWritePipe pipe;
  pipe.Init(fWrapper.get(), -1, long(text.size()), kUnicodeCompression);
  pipe.Write(text.data(), long(text.size()));
  pipe.Complete();
  unsigned long id = static_cast<unsigned long>(pipe.ObjectId());
  EXPECT_EQ(fStore->Contents(id), Coded(text));
  EXPECT_GT(fStore->Calls("Write"), 1);

  TStoreReadPipe reader(fWrapper.get(), kUnicodeCompression);
  reader.SetPSSID(id);
  std::string back(text.size(), '\0');
  reader.Read(back.data(), 10);
  reader.Read(back.data() + 10, long(text.size()) - 10);
  EXPECT_EQ(back, text);
  char more[2];
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(more, 2); }), kStoreErrOutOfObject);
}

TEST_F(StorePipesTest, CompressedTextGoesOnPiecewiseFromAnyShortInitSize) {
  // Every size below the text's, odd ones too, and pieces of one character or three: the coded object
  // is the same, the input area never reaching into the output area however little room they have.
  const std::string text = GrowingText(40);
  for (long initSize : {0L, 1L, 2L, 3L, 5L, 7L, 16L, 33L, 79L}) {
    for (size_t piece : {size_t{2}, size_t{6}}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE("size " + std::to_string(initSize) + ", pieces of " + std::to_string(piece) +
                     (existing ? ", over an object" : ", new"));
        long id = existing ? long(NewObject(Pattern(300))) : -1;
        TStoreWritePipe pipe;
        pipe.Init(fWrapper.get(), id, initSize, kUnicodeCompression);
        for (size_t at = 0; at < text.size(); at += piece)
          pipe.Write(text.data() + at, long(std::min(piece, text.size() - at)));
        pipe.Complete();
        EXPECT_EQ(fStore->Contents(static_cast<unsigned long>(pipe.ObjectId())), Coded(text));
      }
    }
  }
}

TEST_F(StorePipesTest, TextPipesInTurnAndOneWithinAnotherEachCodeOnlyTheirOwnText) {
  const std::string first = GrowingText(30), second = GrowingText(45).substr(6);
  std::string runs;  // characters of one high byte: the coder holds them as an open run
  for (int i = 0; i < 20; i++) {
    runs.push_back(char(0x04));
    runs.push_back(char(0x30 + i));
  }
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A pipe that ends without completing leaves an open run in its coder; the next pipe codes none
    // of it.
    {
      TStoreWritePipe abandoned;
      abandoned.Init(fWrapper.get(), -1, 4, kUnicodeCompression);
      abandoned.Write(runs.data(), long(runs.size()));
    }
    TStoreWritePipe outer;
    outer.Init(fWrapper.get(), -1, long(first.size()), kUnicodeCompression);
    outer.Write(first.data(), 10);
    {
      // Written while the outer pipe is still open, in pieces between the outer one's.
      TStoreWritePipe inner;
      inner.Init(fWrapper.get(), -1, 8, kUnicodeCompression);
      inner.Write(second.data(), 12);
      outer.Write(first.data() + 10, 20);
      inner.Write(second.data() + 12, long(second.size()) - 12);
      inner.Complete();
      EXPECT_EQ(fStore->Contents(static_cast<unsigned long>(inner.ObjectId())), Coded(second));
    }
    outer.Write(first.data() + 30, long(first.size()) - 30);
    outer.Complete();
    EXPECT_EQ(fStore->Contents(static_cast<unsigned long>(outer.ObjectId())), Coded(first));
  }
}

TEST_F(StorePipesTest, APipeNeverBoundToAnObjectRefusesWritesWithAStoreError) {
  // A writer whose size pass counted no text never binds its text pipe: bytes handed to it anyway are
  // refused with the store's error, not written through a missing store.
  const std::string bytes = Pattern(40);
  for (bool complete : {false, true}) {
    TStoreWritePipe pipe;
    EXPECT_EQ(StoreErrorThrownBy([&] {
                if (!complete) pipe.Write(bytes.data(), long(bytes.size()));
                pipe.Complete();
              }),
              kStoreErrNoSuchObject);
    EXPECT_EQ(pipe.GetDataPtr(0), nullptr);
  }
  EXPECT_EQ(fStore->TotalCalls(), 0);
}

TEST_F(StorePipesTest, CompactNumbersRoundTrip) {
  TStoreWritePipe pipe;
  pipe.Init(fWrapper.get(), -1, 64, kStreamCompression);
  for (long number : {254L, 255L, -1L, 0L, 100000L})
    pipe << number;
  pipe << static_cast<unsigned char>(7);
  pipe.Complete();
  unsigned long id = static_cast<unsigned long>(pipe.ObjectId());
  EXPECT_EQ(fStore->Contents(id),
            std::string("\xFE\xFF\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\0\xFF\0\x01\x86\xA0\x07", 18));
  TStoreReadPipe reader(fWrapper.get(), kStreamCompression);
  reader.SetPSSID(id);
  for (long expected : {254L, 255L, -1L, 0L, 100000L}) {
    long number = 0;
    reader >> number;
    EXPECT_EQ(number, expected);
  }
  unsigned char byte = 0;
  reader >> byte;
  EXPECT_EQ(byte, 7);
}

TEST_F(StorePipesTest, ReferencesAndWordsAcrossTheBuffersEndReadAsWholeOnes) {
  // A 3-byte reference and a compact word's four bytes at every offset around the end of the first
  // buffer's worth, and at the object's end: those the buffer holds whole are taken from it, the rest
  // byte by byte across the refill, and one cut short by the object's end fails.
  for (long offset = kReadPipeBufferSize - 8; offset <= kReadPipeBufferSize + 1; ++offset) {
    std::string bytes(static_cast<size_t>(offset), '\x11');
    bytes += std::string("\xA1\xB2\xC3\xFF\x80\x01\x02\x03\x44\x55", 10);
    unsigned long id = NewObject(bytes);
    TStoreReadPipe reader(fWrapper.get(), kStreamCompression);
    reader.SetPSSID(id);
    reader.Skip(offset);
    EXPECT_EQ(ReadReference(reader), 0xA1B2C3) << offset;
    long word = 0;
    reader >> word;
    EXPECT_EQ(word, static_cast<long>(static_cast<int32_t>(0x80010203))) << offset;
    // Two bytes left: a reference needs three.
    EXPECT_EQ(StoreErrorThrownBy([&] { ReadReference(reader); }), kStoreErrOutOfObject) << offset;
  }
}

TEST_F(StorePipesTest, ReadsAreBufferedLargeOnesGoStraightAndNoneRunsPastTheEnd) {
  unsigned long small = NewObject("0123456789");
  TStoreReadPipe reader(fWrapper.get(), kStreamCompression);
  reader.SetPSSID(small);
  fStore->ResetCounts();
  char bytes[10];
  reader.Read(bytes, 4);
  reader.Read(bytes + 4, 6);
  EXPECT_EQ(std::string(bytes, 10), "0123456789");
  EXPECT_EQ(fStore->Calls("Read"), 1);
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(bytes, 1); }), kStoreErrOutOfObject);

  std::string large = Pattern(1000);
  reader.SetPSSID(NewObject(large));
  std::string back(1000, '\0');
  reader.Read(back.data(), 100);
  reader.Skip(50);
  reader.Read(back.data() + 150, 850);
  EXPECT_EQ(back.substr(150), large.substr(150));
  EXPECT_EQ(back.substr(0, 100), large.substr(0, 100));
  EXPECT_EQ(fStore->Calls("Read"), 2);  // a buffer of 256, then the rest straight
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Skip(1); }), kStoreErrOutOfObject);

  // A large read past the end is refused as well.
  reader.SetPSSID(small);
  std::string tooMuch(400, '\0');
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(tooMuch.data(), 400); }), kStoreErrOutOfObject);

  char memory[3] = {1, 2, 3};
  TStoreReadPipe overMemory(memory, 3);
  unsigned char byte = 0;
  overMemory >> byte;
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(StoreErrorThrownBy([&] { overMemory.Read(bytes, 3); }), kStoreErrOutOfObject);
}

TEST_F(StorePipesTest, TextPipesReadTogetherEachDecodeTheirOwnTextAndFetchItABufferAtATime) {
  // The first pipe to read text takes the decoder kept for reuse; one reading meanwhile makes its own.
  std::string first = GrowingText(700);  // 1,400 bytes coding to 1,750
  std::string second = GrowingText(300);
  std::reverse(second.begin(), second.end());
  const long firstCoded = long(Coded(first).size());
  const long secondCoded = long(Coded(second).size());
  unsigned long firstId = NewObject(Coded(first));
  unsigned long secondId = NewObject(Coded(second));
  for (int round = 0; round < 2; ++round) {
    TStoreReadPipe outer(fWrapper.get(), kUnicodeCompression);
    outer.SetPSSID(firstId);
    std::string outerBack(first.size(), '\0');
    std::string innerBack(second.size(), '\0');
    fStore->ResetCounts();
    outer.Read(outerBack.data(), 100);
    {
      TStoreReadPipe inner(fWrapper.get(), kUnicodeCompression);
      inner.SetPSSID(secondId);
      for (size_t at = 0; at < second.size(); at += 40)
        inner.Read(innerBack.data() + at, long(std::min<size_t>(40, second.size() - at)));
      char more[2];
      EXPECT_EQ(StoreErrorThrownBy([&] { inner.Read(more, 2); }), kStoreErrOutOfObject) << round;
    }
    for (size_t at = 100; at < first.size(); at += 30)
      outer.Read(outerBack.data() + at, long(std::min<size_t>(30, first.size() - at)));
    EXPECT_EQ(outerBack, first) << round;
    EXPECT_EQ(innerBack, second) << round;
    // The coded bytes come in reads of 256, not one or more for each unit.
    EXPECT_EQ(fStore->Calls("Read"), (firstCoded + 255) / 256 + (secondCoded + 255) / 256) << round;
    char more[2];
    EXPECT_EQ(StoreErrorThrownBy([&] { outer.Read(more, 2); }), kStoreErrOutOfObject) << round;
  }
}

TEST_F(StorePipesTest, ATextPipeSetBackToTheStartReadsItsTextAgainWhateverItHadFetched) {
  // Characters whose high bytes start no run: two coded bytes each, so that any even coded offset
  // starts a character.
  std::string text = GrowingText(400);
  std::reverse(text.begin(), text.end());
  unsigned long id = NewObject(Coded(text));
  TStoreReadPipe reader(fWrapper.get(), kUnicodeCompression);
  reader.SetPSSID(id);
  std::string first(300, '\0');
  reader.Read(first.data(), 300);  // 300 coded bytes taken, 512 fetched
  EXPECT_EQ(first, text.substr(0, 300));
  reader.SetPosition(0);
  std::string again(text.size(), '\0');
  reader.Read(again.data(), long(text.size()));
  EXPECT_EQ(again, text);
  char more[2];
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(more, 2); }), kStoreErrOutOfObject);
}

TEST_F(StorePipesTest, APlainPipeSetToAPositionItHasFetchedReadsOnWithoutFetchingAgain) {
  std::string bytes = Pattern(600);
  TStoreReadPipe reader(fWrapper.get(), kStreamCompression);
  reader.SetPSSID(NewObject(bytes));
  char header[16];
  reader.Read(header, 16);  // fetches the first 256
  struct Case {
    long position;
    long length;
    int reads;  // store reads for the case
  };
  const Case cases[] = {{20, 30, 0}, {16, 4, 0}, {0, 10, 0}, {256, 10, 1}, {300, 10, 0}, {100, 10, 1}};
  for (const Case& c : cases) {
    fStore->ResetCounts();
    reader.SetPosition(c.position);
    std::string back(size_t(c.length), '\0');
    reader.Read(back.data(), c.length);
    EXPECT_EQ(back, bytes.substr(size_t(c.position), size_t(c.length))) << c.position;
    EXPECT_EQ(fStore->Calls("Read"), c.reads) << c.position;
  }
  reader.SetPosition(590);
  std::string last(10, '\0');
  reader.Read(last.data(), 10);
  EXPECT_EQ(last, bytes.substr(590));
  char more = 0;
  EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(&more, 1); }), kStoreErrOutOfObject);
}

TEST_F(StorePipesTest, AShortTextIsFetchedInOneReadDecodedWholeAndReadAgainAfterSettingBack) {
  // An entry's usual text: runs and single characters, coded in fewer bytes than the coded buffer.
  std::string text = GrowingText(60);
  const std::string coded = Coded(text);
  ASSERT_LT(coded.size(), 256u);
  unsigned long id = NewObject(coded);
  for (long first : {2L, 40L, long(text.size())}) {
    TStoreReadPipe reader(fWrapper.get(), kUnicodeCompression);
    reader.SetPSSID(id);
    fStore->ResetCounts();
    std::string back(text.size(), '\0');
    reader.Read(back.data(), first);
    if (first < long(text.size())) reader.Read(back.data() + first, long(text.size()) - first);
    EXPECT_EQ(back, text) << first;
    EXPECT_EQ(fStore->Calls("Read"), 1) << first;
    char more[2];
    EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(more, 2); }), kStoreErrOutOfObject) << first;
    // Bound to the object again, the pipe fetches and decodes its text again.
    reader.SetPSSID(id);
    std::string again(text.size(), '\0');
    reader.Read(again.data(), long(text.size()));
    EXPECT_EQ(again, text) << first;
  }
}

// A host store of its own exact kind, which pipes may read in place (the counting store is another kind).
class InPlacePipesTest : public StorePipesTest {
 protected:
  void SetUp() override {
    StorePipesTest::SetUp();
    fHost = MakeHostStore();
    fHost->Format();
    fHostWrapper = std::make_unique<TStoreWrapper>(fHost.get());
  }
  void TearDown() override {
    fHostWrapper.reset();
    fHost.reset();
    StorePipesTest::TearDown();
  }
  unsigned long NewHostObject(const std::string& bytes) {
    unsigned long id = 0;
    EXPECT_EQ(fHost->NewObject(const_cast<char*>(bytes.data()), long(bytes.size()), &id), 0);
    return id;
  }
  std::string HostBytes(unsigned long id, long size) {
    std::string bytes(size_t(size), '\0');
    EXPECT_EQ(fHost->Read(id, 0, bytes.data(), size), 0);
    return bytes;
  }

  HostStorePtr fHost;
  std::unique_ptr<TStoreWrapper> fHostWrapper;
};

TEST_F(InPlacePipesTest, APlainPipeReadsAHostStoresBytesWhereTheyAreAndNeverFetchesIntoThem) {
  const std::string first = Pattern(300);
  std::string second = Pattern(40);
  std::reverse(second.begin(), second.end());
  unsigned long a = NewHostObject(first);
  unsigned long b = NewHostObject(second);
  TStoreReadPipe pipe(fHostWrapper.get(), 0);
  char more[1];
  std::string part(5, '\0');
  // Bound to another object the usual way after reading in place, the pipe fetches into its own
  // buffer, not into the bytes it read in place.
  ASSERT_TRUE(pipe.SetPSSIDInPlace(a));
  pipe.SetPosition(10);
  pipe.Read(part.data(), 5);
  EXPECT_EQ(part, first.substr(10, 5));
  pipe.SetPSSID(b);
  std::string other(second.size(), '\0');
  pipe.Read(other.data(), long(other.size()));
  EXPECT_EQ(other, second);
  EXPECT_EQ(HostBytes(a, long(first.size())), first);
  // Read to its end in place, the pipe reads no further; set back after that, it fetches the rest
  // into its own buffer.
  ASSERT_TRUE(pipe.SetPSSIDInPlace(a));
  std::string back(first.size(), '\0');
  pipe.Read(back.data(), long(back.size()));
  EXPECT_EQ(back, first);
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.Read(more, 1); }), kStoreErrOutOfObject);
  pipe.SetPosition(10);
  pipe.Read(part.data(), 5);
  EXPECT_EQ(part, first.substr(10, 5));
  pipe.SetPSSID(b);
  pipe.Read(other.data(), long(other.size()));
  EXPECT_EQ(other, second);
  EXPECT_EQ(HostBytes(a, long(first.size())), first);
  // Set past the end, it reads nothing and writes nothing.
  ASSERT_TRUE(pipe.SetPSSIDInPlace(a));
  pipe.SetPosition(400);
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.Read(more, 1); }), kStoreErrOutOfObject);
  EXPECT_EQ(HostBytes(a, long(first.size())), first);
  // An empty object reads as empty; a missing one, a text pipe and a store of another kind are not
  // read in place.
  unsigned long empty = NewHostObject("");
  ASSERT_TRUE(pipe.SetPSSIDInPlace(empty));
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.Read(more, 1); }), kStoreErrOutOfObject);
  EXPECT_FALSE(pipe.SetPSSIDInPlace(b + 100));
  TStoreReadPipe text(fHostWrapper.get(), kUnicodeCompression);
  EXPECT_FALSE(text.SetPSSIDInPlace(a));
  unsigned long counted = NewObject(first);
  TStoreReadPipe elsewhere(fWrapper.get(), 0);
  EXPECT_FALSE(elsewhere.SetPSSIDInPlace(counted));
}

TEST_F(InPlacePipesTest, AHostStoresTextIsDecodedWhereItIsShortOrLongAndAfterItChanged) {
  for (size_t characters : {size_t{10}, size_t{60}, size_t{400}}) {
    const std::string text = GrowingText(characters);
    const std::string coded = Coded(text);
    unsigned long id = NewHostObject(coded);
    TStoreReadPipe reader(fHostWrapper.get(), kUnicodeCompression);
    reader.SetPSSID(id);
    std::string back(text.size(), '\0');
    reader.Read(back.data(), long(back.size()));
    EXPECT_EQ(back, text) << characters;
    char more[2];
    EXPECT_EQ(StoreErrorThrownBy([&] { reader.Read(more, 2); }), kStoreErrOutOfObject) << characters;
    EXPECT_EQ(HostBytes(id, long(coded.size())), coded) << characters;
    // Replaced by other text, the object is decoded from its new bytes.
    const std::string changed = GrowingText(characters + 3);
    std::string recoded = Coded(changed);
    ASSERT_EQ(fHost->ReplaceObject(id, recoded.data(), long(recoded.size())), 0);
    reader.SetPSSID(id);
    std::string again(changed.size(), '\0');
    reader.Read(again.data(), long(again.size()));
    EXPECT_EQ(again, changed) << characters;
  }
}

TEST_F(InPlacePipesTest, BytesAreTakenFromTheBufferOnlyWhenItHoldsThemAllAsAReadWouldTakeThem) {
  const std::string bytes = Pattern(300);
  unsigned long id = NewObject(bytes);
  TStoreReadPipe pipe(fWrapper.get(), 0);
  pipe.SetPSSID(id);
  auto taken = [&](long length) {
    const char* at = pipe.TakeBuffered(length);
    return at == nullptr ? std::string("none") : std::string(at, size_t(length));
  };
  // The first take fills the buffer; the next ones are taken from it.
  EXPECT_EQ(taken(10), bytes.substr(0, 10));
  EXPECT_EQ(taken(240), bytes.substr(10, 240));
  // Six bytes are left in the buffer: ten straddle its end, so nothing is taken or moved.
  EXPECT_EQ(taken(10), "none");
  std::string read(10, '\0');
  pipe.Read(read.data(), 10);
  EXPECT_EQ(read, bytes.substr(250, 10));
  EXPECT_EQ(taken(40), bytes.substr(260, 40));
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.TakeBuffered(1); }), kStoreErrOutOfObject);
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.TakeBuffered(-1); }), kStoreErrOutOfObject);
  // More than a buffer holds is never taken; a read fetches it.
  pipe.SetPSSID(id);
  EXPECT_EQ(taken(kReadPipeBufferSize), "none");
  std::string whole(bytes.size(), '\0');
  pipe.Read(whole.data(), long(whole.size()));
  EXPECT_EQ(whole, bytes);
  // Past the object's end a fresh buffer is short: the take fails as a read would.
  pipe.SetPSSID(id);
  pipe.SetPosition(290);
  EXPECT_EQ(StoreErrorThrownBy([&] { pipe.TakeBuffered(20); }), kStoreErrOutOfObject);
  // Read where a host store keeps it, the whole object is the buffer.
  unsigned long host = NewHostObject(bytes);
  TStoreReadPipe inPlace(fHostWrapper.get(), 0);
  ASSERT_TRUE(inPlace.SetPSSIDInPlace(host));
  const char* all = inPlace.TakeBuffered(300);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(std::string(all, 300), bytes);
  // A text pipe takes decoded text.
  const std::string text = GrowingText(60);
  unsigned long coded = NewHostObject(Coded(text));
  TStoreReadPipe reader(fHostWrapper.get(), kUnicodeCompression);
  reader.SetPSSID(coded);
  const char* decoded = reader.TakeBuffered(long(text.size()));
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(std::string(decoded, text.size()), text);
}

TEST_F(StorePipesTest, OnlyTheUnicodeKindHasADecompressor) {
  EXPECT_EQ(NewDecompressor(kStreamCompression, DecompCallback, nullptr), nullptr);
  TCallbackDecompressor* decompressor = NewDecompressor(kUnicodeCompression, DecompCallback, nullptr);
  ASSERT_NE(decompressor, nullptr);
  EXPECT_EQ(decompressor->fCallback, &DecompCallback);
  decompressor->Delete();
}

}  // namespace
