// History collectors: modes and entry layouts, the ring's wrap, the global trace table, descriptions,
// and the guarantee that no mode makes a collector write outside its buffer.
#include "base/EventCollector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/Memory.h"
#include "base/RomBugs.h"

namespace {

// Checks a ring-buffer event recorder by building collectors of a chosen kind and entry count,
// feeding them through the Add family and reading back the raw words of their trace record. SetUp
// requires an empty global trace table, because tests look at slots by index, and TearDown deletes
// the collectors before it expects the table to be empty again. The ROM behaviour switch is global
// too, so it is saved before a test and put back after it. Small helpers turn the buffer into
// 32-bit words and a byte offset.
class EventCollectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRomBugs = RomBugFixedState();
    ptrsUsed = gPtrsUsed;
    for (SEventTraceRecord* slot : gEventTraceBufArray)
      ASSERT_EQ(slot, nullptr);
  }
  void TearDown() override {
    for (TEventCollector* collector : collectors)
      collector->Delete();
    RomBugFixedState() = savedRomBugs;
    for (SEventTraceRecord* slot : gEventTraceBufArray)
      EXPECT_EQ(slot, nullptr);
  }

  // A collector made straight from the class record and initialised; deleted by TearDown.
  THistoryCollector* Make(unsigned long kind, int count, int lockMode = kTraceUnlocked) {
    // Built from the class record rather than by name, since lookup by name gives null when no
    // registry exists.
    TEventCollector* collector = NewProtocolFrom<TEventCollector>(THistoryCollector::kClassInfo);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a pointer.
    EXPECT_NE(collector, nullptr);
    // Stored before Init, so that TearDown also deletes a collector whose later checks fail.
    collectors.push_back(collector);
    collector->Init(kind, "\t%bd %bx", "test", count, lockMode);
    return static_cast<THistoryCollector*>(collector);
  }

  // Reads the 32-bit word at byte 4 * index of the buffer; memcpy avoids alignment and aliasing
  // rules. With the 8-byte entries of kind four, entry n has its time in word 2n and its value in
  // word 2n + 1, so word 255 is the value of entry 127.
  static uint32_t Word(const THistoryCollector* collector, size_t index) {
    uint32_t word;
    std::memcpy(&word, collector->TraceRecord().buffer + 4 * index, 4);
    return word;
  }

  // Bytes from the buffer start to where the next entry would go. It falls back after a wrap, so
  // it tells the ring position and not how many entries were added.
  static long Offset(const THistoryCollector* collector) {
    return collector->TraceRecord().writePosition - collector->TraceRecord().buffer;
  }

  std::vector<TEventCollector*> collectors;
  int32_t savedRomBugs = -1;
  Size ptrsUsed = 0;
};

TEST_F(EventCollectorTest, InitSetsUpTheRecordAndEntersIt) {
  THistoryCollector* collector = Make(kTraceKindWord, 128);
  const SEventTraceRecord& record = collector->TraceRecord();
  // An entry is a 4-byte time word plus the payload: 128 * (4 + 4) = 1024.
  EXPECT_EQ(record.bufferSize, 1024);
  EXPECT_EQ(record.payloadSize, 4);
  EXPECT_EQ(record.entryCount, 128);
  EXPECT_EQ(record.mode, 62);
  EXPECT_EQ(record.bufferEnd, record.buffer + 1024);
  EXPECT_EQ(record.writePosition, record.buffer);
  EXPECT_STREQ(record.format, "\t%bd %bx");
  EXPECT_STREQ(record.name, "test");
  // The first slot can be named here because SetUp found the table empty.
  EXPECT_EQ(gEventTraceBufArray[0], &record);
  // The trace record follows the protocol part in the instance.
  EXPECT_GT(reinterpret_cast<const char*>(&record),
            reinterpret_cast<const char*>(static_cast<TProtocol*>(collector)));
}

// The payload is the kind rounded up to a multiple of four (5 gives 8, 13 gives 16), except that
// kinds 0 and 1 have none. The starting mode depends on the kind as well: 62 for kind four, 46 for
// the larger kinds listed and 6 for the smaller ones.
TEST_F(EventCollectorTest, ModesByKind) {
  struct Case {
    unsigned long kind;
    long payload;
    long mode;
  } cases[] = {{0, 0, 6}, {1, 0, 6}, {2, 4, 6}, {3, 4, 6}, {4, 4, 62}, {5, 8, 46}, {8, 8, 46}, {13, 16, 46}};
  for (const Case& c : cases) {
    THistoryCollector* collector = Make(c.kind, 4);
    EXPECT_EQ(collector->TraceRecord().payloadSize, c.payload) << c.kind;
    EXPECT_EQ(collector->TraceRecord().mode, c.mode) << c.kind;
    // The 4 inside the brackets is the time word, the 4 outside is the entry count: kind 13 needs
    // (16 + 4) * 4 = 80 bytes, kind 1 just 16.
    EXPECT_EQ(collector->TraceRecord().bufferSize, (c.payload + 4) * 4) << c.kind;
  }
}

TEST_F(EventCollectorTest, KindOneKeepsTheEventInTheTimeWord) {
  THistoryCollector* collector = Make(kTraceKindEventWord, 4);
  TEventCollector* events = collector;
  events->Add(static_cast<unsigned char>(0x41));
  // The event takes the low byte of the time word, hence the mask; the other bits belong to the
  // time.
  EXPECT_EQ(Word(collector, 0) & 0xFF, 0x41u);
  EXPECT_EQ(Offset(collector), 4);
  events->Add(static_cast<unsigned long>(7));  // mode 6: values are not recorded
  events->AddAddress();
  EXPECT_EQ(Offset(collector), 4);
  // The word after the entry still reads zero, so the two refused calls wrote nothing there and
  // the buffer started out cleared.
  EXPECT_EQ(Word(collector, 1), 0u);
}

TEST_F(EventCollectorTest, EntryLayoutsOfKindFour) {
  THistoryCollector* collector = Make(kTraceKindWord, 8);
  TEventCollector* events = collector;
  events->Add(static_cast<unsigned char>(0x99));
  // A value wider than the payload is cut to its low 32 bits, so 0x1122334455667788 is read back
  // as 0x55667788.
  events->Add(static_cast<unsigned long>(0x1122334455667788ull));
  const uint32_t data = 0xCAFEF00D;
  // The pointer overload records the bytes pointed at, not the address.
  events->Add(static_cast<const void*>(&data));
  // The time words of kind four have their lowest bit set. The rest of the word varies with the
  // clock, so no other bit is compared.
  EXPECT_EQ(Word(collector, 0) & 1, 1u);
  EXPECT_EQ(Word(collector, 1), 0x99u);
  EXPECT_EQ(Word(collector, 2) & 1, 1u);
  EXPECT_EQ(Word(collector, 3), 0x55667788u);
  EXPECT_EQ(Word(collector, 4) & 1, 1u);
  EXPECT_EQ(Word(collector, 5), 0xCAFEF00Du);
  EXPECT_EQ(Offset(collector), 24);
}

TEST_F(EventCollectorTest, DataEntriesCopyKindBytes) {
  THistoryCollector* collector = Make(6, 2);  // payload 8, entries of 12 bytes
  const unsigned char data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static_cast<TEventCollector*>(collector)->Add(static_cast<const void*>(data));
  const uint8_t* entry = collector->TraceRecord().buffer;
  // The data starts at byte 4, behind the time word. Byte 10 would be data[6], that is 7, if the
  // whole payload of 8 were copied instead of the 6 bytes of the kind.
  EXPECT_EQ(std::memcmp(entry + 4, data, 6), 0);
  EXPECT_EQ(entry[10], 0);  // only kind bytes are copied
  EXPECT_EQ(Offset(collector), 12);
}

// The recorded address is the return address of the AddAddress call, so the call needs a function
// that keeps its own code and a known start. Inlined, it would lie in the test body and the range
// check would mean nothing.
[[gnu::noinline]] void AddAddressFromHere(TEventCollector* collector) {
  collector->AddAddress();
  asm volatile("");  // keeps the call from becoming a tail jump
}

TEST_F(EventCollectorTest, AddAddressRecordsTheCallersReturnAddress) {
  THistoryCollector* collector = Make(8, 4);
  AddAddressFromHere(collector);
  // Addresses are compared by their low 32 bits. The later subtraction is unsigned, so an address
  // below the start wraps to a huge number and fails the same upper limit.
  auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&AddAddressFromHere));
  uint32_t recorded = Word(collector, 1);
  EXPECT_LT(recorded - start, 4096u);  // inside the calling function
  EXPECT_EQ(Offset(collector), 12);
}

TEST_F(EventCollectorTest, TheRingWrapsAndOverwritesTheOldestEntry) {
  THistoryCollector* collector = Make(kTraceKindWord, 128);
  // Values 1000 to 1127 fill the 128 entries; the last, 1128, wraps to the start. Word 3 still
  // holds 1001 from the second entry, and the position ends one entry in, at 8.
  for (unsigned long i = 0; i < 129; ++i)
    static_cast<TEventCollector*>(collector)->Add(i + 1000);
  EXPECT_EQ(Word(collector, 1), 1128u);  // the 129th entry overwrote the first
  EXPECT_EQ(Word(collector, 3), 1001u);
  EXPECT_EQ(Word(collector, 255), 1127u);
  EXPECT_EQ(Offset(collector), 8);
}

TEST_F(EventCollectorTest, CollectionControlStopsAndRestarts) {
  THistoryCollector* collector = Make(kTraceKindWord, 8);
  TEventCollector* events = collector;
  events->Add(static_cast<unsigned long>(1));
  events->Add(static_cast<unsigned long>(2));
  // Code 0 stops recording but keeps the position, so the third Add leaves it at 16, after two
  // entries of 8 bytes.
  events->CollectionControl(0);
  events->Add(static_cast<unsigned long>(3));
  EXPECT_EQ(Offset(collector), 16);
  // Restart brings back the kind's own mode and moves to the buffer start, so the next value
  // overwrites the first entry.
  events->CollectionControl(kCollectionRestart);
  EXPECT_EQ(collector->TraceRecord().mode, 62);
  events->Add(static_cast<unsigned long>(4));
  EXPECT_EQ(Word(collector, 1), 4u);
  EXPECT_EQ(Offset(collector), 8);
  events->CollectionControl(kTraceCollecting | kTraceValues);  // any other code is the mode itself
  EXPECT_EQ(collector->TraceRecord().mode, kTraceCollecting | kTraceValues);
  // The mode just set has the bit for values but not the one for events, so this byte is dropped.
  events->Add(static_cast<unsigned char>(9));
  EXPECT_EQ(Offset(collector), 8);
}

TEST_F(EventCollectorTest, TheRestartBitRestartsOnTheNextEvent) {
  THistoryCollector* collector = Make(kTraceKindWord, 8);
  TEventCollector* events = collector;
  events->Add(static_cast<unsigned long>(1));
  events->CollectionControl(kTraceRestartOnEvent);
  // This Add itself carries out the restart: it goes back to the start, restores mode 62 and then
  // records, so the value 2 lands in word 1 and not in word 3.
  events->Add(static_cast<unsigned long>(2));
  EXPECT_EQ(collector->TraceRecord().mode, 62);
  EXPECT_EQ(Word(collector, 1), 2u);
  EXPECT_EQ(Offset(collector), 8);
}

TEST_F(EventCollectorTest, AddResetStartsAgainAtTheBufferStart) {
  THistoryCollector* collector = Make(kTraceKindWord, 8);
  for (unsigned long i = 0; i < 5; ++i)
    static_cast<TEventCollector*>(collector)->Add(i);
  // Five entries had moved the position to 40. The reset comes before the recording, so 77 is
  // found in word 1, and the next reset overwrites it in turn.
  collector->AddReset(static_cast<unsigned long>(77));
  EXPECT_EQ(Word(collector, 1), 77u);
  EXPECT_EQ(Offset(collector), 8);
  collector->AddReset(static_cast<unsigned char>(5));
  EXPECT_EQ(Word(collector, 1), 5u);
  collector->CollectionControl(0);
  collector->AddAddressReset();  // the reset gives the kind's mode back
  EXPECT_EQ(collector->TraceRecord().mode, 62);
  EXPECT_EQ(Offset(collector), 8);

  THistoryCollector* bytesOnly = Make(2, 4);
  // A reset does not get round the mode: the position goes to the start, but the value is still
  // refused.
  bytesOnly->AddReset(static_cast<unsigned long>(1));  // mode 6: values are not recorded
  EXPECT_EQ(Offset(bytesOnly), 0);
}

TEST_F(EventCollectorTest, AThirtyThirdCollectorIsNotEnteredButStillRecords) {
  for (int i = 0; i < kEventTraceSlots; ++i)
    Make(kTraceKindWord, 2);
  for (int i = 0; i < kEventTraceSlots; ++i)
    EXPECT_NE(gEventTraceBufArray[i], nullptr);
  // With the table full, Init leaves this collector out but still gives it a working buffer.
  THistoryCollector* extra = Make(kTraceKindWord, 2);
  for (SEventTraceRecord* slot : gEventTraceBufArray)
    EXPECT_NE(slot, &extra->TraceRecord());
  static_cast<TEventCollector*>(extra)->Add(static_cast<unsigned long>(5));
  EXPECT_EQ(Word(extra, 1), 5u);
  // Deleting one frees its slot for the next.
  collectors.front()->Delete();
  // Taken off the list as well, or TearDown would delete the same collector twice.
  collectors.erase(collectors.begin());
  EXPECT_EQ(gEventTraceBufArray[0], nullptr);
  // A collector that was left out can be entered later; it takes the slot that was freed.
  extra->Register();
  EXPECT_EQ(gEventTraceBufArray[0], &extra->TraceRecord());
  extra->Register();  // already entered: no second slot
  int slots = 0;
  for (SEventTraceRecord* slot : gEventTraceBufArray)
    slots += slot == &extra->TraceRecord();
  EXPECT_EQ(slots, 1);
}

TEST_F(EventCollectorTest, FiveDescriptionsAreStored) {
  THistoryCollector* collector = Make(kTraceKindWord, 2);
  EventTraceCauseDesc table[] = {{1, "one"}};
  for (int i = 0; i < kMaxTraceDescriptions; ++i)
    EXPECT_TRUE(collector->AddDescriptions(table, 1)) << i;
  // The table of descriptions is full after five, so the sixth call is refused and the count stays
  // at 5.
  EXPECT_FALSE(collector->AddDescriptions(table, 1));
  EXPECT_EQ(collector->TraceRecord().descriptionCount, 5);
  // The record keeps the caller's pointer and no copy, so a table has to stay alive as long as the
  // record is used to look things up.
  EXPECT_EQ(collector->TraceRecord().descriptions[4].table, table);
}

TEST_F(EventCollectorTest, DescriptionsAnswerFalseInTheRomsBehaviour) {
  RomBugFixedState() = 0;
  THistoryCollector* collector = Make(kTraceKindWord, 2);
  EventTraceCauseDesc table[] = {{1, "one"}};
  // With the switch at 0 the answer is false although the description was stored, as the count of
  // 1 shows. Callers cannot take false as a failure here.
  EXPECT_FALSE(collector->AddDescriptions(table, 1));
  EXPECT_EQ(collector->TraceRecord().descriptionCount, 1);
}

TEST_F(EventCollectorTest, WithoutABufferNothingIsRecordedWhateverTheMode) {
  THistoryCollector* collector = Make(kTraceKindWord, 0);
  EXPECT_EQ(collector->TraceRecord().buffer, nullptr);
  EXPECT_EQ(collector->TraceRecord().mode, 0);
  for (SEventTraceRecord* slot : gEventTraceBufArray)
    EXPECT_NE(slot, &collector->TraceRecord());
  // Forces a recording mode on a collector without memory. The Add functions must therefore test
  // for the buffer and not rely on mode 0.
  collector->CollectionControl(62);
  static_cast<TEventCollector*>(collector)->Add(static_cast<unsigned long>(1));
  collector->AddTime();
  EXPECT_EQ(collector->TraceRecord().writePosition, nullptr);
}

TEST_F(EventCollectorTest, EntriesLargerThanTheirSlotsStayInsideTheBuffer) {
  // Kind 0 records events as two words in entries of one word.
  THistoryCollector* tiny = Make(0, 1);
  static_cast<TEventCollector*>(tiny)->Add(static_cast<unsigned char>(1));
  EXPECT_EQ(Offset(tiny), 0);  // an entry larger than the buffer is not recorded
  // Three one-word entries make 12 bytes, while an event takes 8. The first event moves the
  // position to 8; the next would end at 16, so it wraps and overwrites. After five events word 1
  // holds the last one, 4, and the position is 8 again.
  THistoryCollector* kindZero = Make(0, 3);
  for (int i = 0; i < 5; ++i)
    static_cast<TEventCollector*>(kindZero)->Add(static_cast<unsigned char>(i));
  EXPECT_EQ(Word(kindZero, 1), 4u);
  EXPECT_EQ(Offset(kindZero), 8);
  // Kind 1 with every kind of Add switched on.
  THistoryCollector* kindOne = Make(kTraceKindEventWord, 3);
  // Mode 62 lets through values, data and addresses that kind 1 normally refuses, so entries of
  // two words meet a buffer laid out for one-word entries.
  kindOne->CollectionControl(62);
  for (int i = 0; i < 7; ++i) {
    TEventCollector* events = kindOne;
    events->Add(static_cast<unsigned long>(i));
    events->Add(static_cast<const void*>("x"));
    events->AddAddress();
    kindOne->AddTime();
    EXPECT_LE(Offset(kindOne), 12);  // AddTime may leave the position at the end; the next entry wraps
  }
}

TEST_F(EventCollectorTest, InitAgainReleasesTheFirstBuffer) {
  THistoryCollector* collector = Make(kTraceKindWord, 4, kTraceLocked);
  collector->Init(8, nullptr, "again", 2, kTraceLockedWired);
  // Kind 8 with two entries: (8 + 4) * 2 = 24. The sizes come from the second Init alone.
  EXPECT_EQ(collector->TraceRecord().bufferSize, 24);
  EXPECT_EQ(collector->TraceRecord().format, nullptr);
  EXPECT_STREQ(collector->TraceRecord().name, "again");
  int slots = 0;
  for (SEventTraceRecord* slot : gEventTraceBufArray)
    slots += slot == &collector->TraceRecord();
  // The record keeps its address within the instance, so a second Init must not enter it in the
  // table again.
  EXPECT_EQ(slots, 1);
}

TEST_F(EventCollectorTest, RandomOperationsKeepThePositionInsideTheBuffer) {
  // A fixed seed repeats the same sequence, so a failing step can be reproduced.
  std::mt19937 random(7081);
  for (int round = 0; round < 60; ++round) {
    THistoryCollector* collector = Make(random() % 20, 1 + random() % 6);
    TEventCollector* events = collector;
    const SEventTraceRecord& record = collector->TraceRecord();
    // Kinds run up to 19 and data entries copy kind bytes, so 32 bytes are enough for any kind
    // drawn here.
    unsigned char data[32] = {};
    for (int step = 0; step < 200; ++step) {
      switch (random() % 9) {
        case 0:
          events->Add(static_cast<unsigned char>(random()));
          break;
        case 1:
          events->Add(static_cast<unsigned long>(random()));
          break;
        case 2:
          events->Add(static_cast<const void*>(data));
          break;
        case 3:
          events->AddAddress();
          break;
        case 4:
          events->CollectionControl(static_cast<int>(random() % 64));
          break;
        case 5:
          collector->AddTime();
          break;
        case 6:
          collector->AddReset(static_cast<unsigned long>(step));
          break;
        case 7:
          collector->AddReset(static_cast<const void*>(data));
          break;
        case 8:
          collector->AddAddressReset();
          break;
      }
      ASSERT_GE(record.writePosition, record.buffer);
      // Equality is allowed: after a full buffer the position may rest at the end, and the wrap
      // happens with the next entry.
      ASSERT_LE(record.writePosition, record.bufferEnd);
    }
  }
}

TEST_F(EventCollectorTest, WithoutARegistryCollectorsAreNotMadeByName) {
  EXPECT_EQ(TEventCollector::New("THistoryCollector"), nullptr);
  InitEvents();  // nothing to register with
  EXPECT_STREQ(THistoryCollector::kClassInfo.ImplementationName(), "THistoryCollector");
  EXPECT_STREQ(THistoryCollector::kClassInfo.InterfaceName(), "TEventCollector");
  EXPECT_EQ(THistoryCollector::kClassInfo.GetCapability(static_cast<const char*>(nullptr)), nullptr);
}

TEST_F(EventCollectorTest, TheCollectorInterfaceHasItsSlotsInOrder) {
  // Reads the slot number out of a member pointer. In the Itanium C++ ABI as used on x86-64, the
  // first word of a pointer to a virtual function is its byte offset in the virtual table plus
  // one: 17 gives 16 / 8 = slot 2. Platforms that encode member pointers differently need another
  // calculation.
  auto slot = [](auto member) {
    uintptr_t words[2];
    std::memcpy(words, &member, sizeof(words));
    return (words[0] - 1) / sizeof(void*);
  };
  EXPECT_EQ(slot(&TEventCollector::Init), 0u);
  EXPECT_EQ(slot(&TEventCollector::AddDescriptions), 1u);
  // The casts choose one Add overload each. Inserting or reordering virtual functions shifts these
  // numbers and breaks callers that depend on the table layout.
  EXPECT_EQ(slot(static_cast<void (TEventCollector::*)(unsigned char)>(&TEventCollector::Add)), 2u);
  EXPECT_EQ(slot(static_cast<void (TEventCollector::*)(unsigned long)>(&TEventCollector::Add)), 3u);
  EXPECT_EQ(slot(static_cast<void (TEventCollector::*)(const void*)>(&TEventCollector::Add)), 4u);
  EXPECT_EQ(slot(&TEventCollector::AddAddress), 5u);
  EXPECT_EQ(slot(&TEventCollector::CollectionControl), 6u);
}

}  // namespace
