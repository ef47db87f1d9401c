// Class records and protocol parts: making and deleting instances by record and from hunks, the
// glue, capabilities, the layout of interfaces, and the behaviour without a class registry.
#include "base/Protocols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/HeapChecker.h"

namespace protocols_test {

namespace {

// Checks how class records build, find and delete protocol instances, using small widget classes
// whose New, Delete and memory procedures leave their traces in globals. TFastWidget has both glue
// methods, TPlainWidget has neither, and TArenaWidget inherits them but takes its memory from a
// static arena. The fixture clears the globals and the registry pointer before each test and
// compares the heap's use afterwards, so a test must release each heap instance it makes. Lookups
// by name run without a registry or against one that cannot be reached, while hunks supply records
// directly.
int gNewCalls = 0;
int gDeleteCalls = 0;
int gFreeCalls = 0;
// The arguments of the latest ArenaFree call. They tell GlueDelete, which passes no object, from
// Destroy, which passes the protocol part.
void* gFreedMemory = nullptr;
TProtocol* gFreedObject = nullptr;

// The interface the implementations share. The order of its virtual methods fixes their slots,
// Spin at 0 and Twist at 1, so reordering them or adding a virtual destructor breaks the slot
// test.
class TWidget : public TProtocol {
 public:
  // Goes through the registry, so it answers null while none is set.
  static TWidget* New(const char* implementation) {
    return NewProtocolByName<TWidget>("TWidget", implementation);
  }

  virtual long Spin(long turns) = 0;
  virtual long Twist() = 0;
};

class TFastWidget : public TWidget {
 public:
  static const TClassInfo kClassInfo;
  // Called by the glue after the instance is built, and the one place that sets the speed. With 10
  // here, Spin(3) gives 30.
  void New() {
    ++gNewCalls;
    fSpeed = 10;
  }
  void Delete() { ++gDeleteCalls; }
  long Spin(long turns) override { return turns * fSpeed; }
  long Twist() override { return -1; }

  // An instance built without the glue, as by MakeAt or from a hunk, gets no value for this from
  // New, so Spin must not be used on it.
  long fSpeed;
};

// The capabilities are pairs of key and value, each ended by a zero: "serv" has "fast" and "LOBJ"
// has an empty value. The literal's own final zero closes the list. constinit has the record built
// at compile time, so it does not depend on the order of static initialisation.
constinit const TClassInfo TFastWidget::kClassInfo =
    MakeClassInfo<TFastWidget>("TFastWidget", "TWidget", "serv\0fast\0LOBJ\0", kClassVersion1);

// An implementation without New or Delete: the glue must not reach TProtocol's Delete.
class TPlainWidget : public TWidget {
 public:
  static const TClassInfo kClassInfo;
  long Spin(long turns) override { return turns; }
  long Twist() override { return 2; }
};

// Names no capabilities, so a capability lookup on this record answers null.
constinit const TClassInfo TPlainWidget::kClassInfo = MakeClassInfo<TPlainWidget>("TPlainWidget", "TWidget");

// Instances of a record with its own memory procedures come from a static arena.
alignas(16) unsigned char gArena[256];
int gAllocations = 0;
bool gRefuseAllocation = false;

// Hands out the start of the arena each time, so a second instance would overwrite the first; a
// test must finish with one before making another. A refused call is not counted.
void* ArenaAllocate(const TClassInfo*) {
  if (gRefuseAllocation) return nullptr;
  ++gAllocations;
  return gArena;
}

// Records its arguments and releases nothing, since the arena is static.
void ArenaFree(void* memory, TProtocol* object) {
  ++gFreeCalls;
  gFreedMemory = memory;
  gFreedObject = object;
}

// Needs a record of its own for the memory procedures, while New, Delete, Spin and Twist come from
// TFastWidget.
class TArenaWidget : public TFastWidget {
 public:
  static const TClassInfo kClassInfo;
};

constinit const TClassInfo TArenaWidget::kClassInfo = MakeClassInfo<TArenaWidget>(
    "TArenaWidget", "TWidget", kNoCapabilities, 0, nullptr, ArenaAllocate, ArenaFree);

class ProtocolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNewCalls = gDeleteCalls = gFreeCalls = gAllocations = 0;
    gFreedMemory = nullptr;
    gFreedObject = nullptr;
    gRefuseAllocation = false;
    // Without a registry, instances can still be made straight from a record, but they are neither
    // found by name nor counted.
    gProtocolRegistry = nullptr;
    // The state is global and reached by reference, so a test that changes it would affect later
    // ones unless it is put back.
    savedRomBugs = RomBugFixedState();
    // The baseline is taken for each test, so blocks that existed earlier do not matter.
    ptrsUsed = gPtrsUsed;
  }
  void TearDown() override {
    gProtocolRegistry = nullptr;
    RomBugFixedState() = savedRomBugs;
    // Every instance a test made in the heap is gone again, and the heap is sound.
    EXPECT_EQ(gPtrsUsed, ptrsUsed);
    EXPECT_HEAP_SOUND(GetHeap());
  }
  int32_t savedRomBugs = -1;
  Size ptrsUsed = 0;
};

TEST_F(ProtocolsTest, NewMakesAnInstanceStraightFromItsRecord) {
  TWidget* widget = NewProtocolFrom<TWidget>(TFastWidget::kClassInfo);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(gPtrsUsed, ptrsUsed + sizeof(TFastWidget));  // NewPtr of the record's size
  EXPECT_EQ(GetPtrSize(reinterpret_cast<Ptr>(widget)), sizeof(TFastWidget));
  EXPECT_EQ(gNewCalls, 1);
  EXPECT_EQ(widget->Spin(3), 30);
  EXPECT_EQ(widget->ClassInfo(), &TFastWidget::kClassInfo);
  EXPECT_EQ(widget->GetMonitorId(), 0u);
  // Runs the glue and releases the block; without this call the heap comparison in TearDown would
  // fail.
  widget->Delete();
  EXPECT_EQ(gDeleteCalls, 1);
}

TEST_F(ProtocolsTest, MakeAtFillsTheProtocolPartAfterTheVirtualTablePointer) {
  alignas(16) unsigned char memory[sizeof(TFastWidget)];
  // The caller supplies the memory, so there is nothing to delete, and the result points at the
  // protocol part, not at the start of the block.
  TProtocol* part = PrivateClassInfoMakeAt(&TFastWidget::kClassInfo, memory);
  ASSERT_NE(part, nullptr);
  // The interface's virtual-table pointer comes first, the protocol part follows it.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(part), memory + sizeof(void*));
  // The cast goes back from the protocol part to the interface at the start of the block, one
  // pointer lower.
  EXPECT_EQ(ProtocolCast<TWidget>(part), reinterpret_cast<TWidget*>(memory));
  EXPECT_EQ(part->ClassInfo(), &TFastWidget::kClassInfo);
  EXPECT_EQ(gNewCalls, 0);  // MakeAt builds; only New runs the glue
  // The fields in order: block, self, class record, monitor id.
  void* words[4];
  // Copying the words shows the layout without naming the fields.
  std::memcpy(words, part, sizeof(words));
  EXPECT_EQ(words[0], memory);
  EXPECT_EQ(words[1], part);
  EXPECT_EQ(words[2], &TFastWidget::kClassInfo);
  EXPECT_EQ(words[3], nullptr);
}

TEST_F(ProtocolsTest, RecordReaders) {
  const TClassInfo& record = TFastWidget::kClassInfo;
  EXPECT_STREQ(record.ImplementationName(), "TFastWidget");
  EXPECT_STREQ(record.InterfaceName(), "TWidget");
  EXPECT_STREQ(PrivateClassInfoImplementationName(&record), "TFastWidget");
  EXPECT_STREQ(PrivateClassInfoInterfaceName(&record), "TWidget");
  EXPECT_EQ(record.Size(), sizeof(TFastWidget));
  EXPECT_EQ(PrivateClassInfoSize(&record), sizeof(TFastWidget));
  EXPECT_EQ(record.Version(), 0x10000u);
  EXPECT_EQ(record.Flags(), 0u);
  EXPECT_EQ(record.EntryProc(), nullptr);
  EXPECT_EQ(TArenaWidget::kClassInfo.AllocProc(), &ArenaAllocate);
  EXPECT_EQ(TArenaWidget::kClassInfo.FreeProc(), &ArenaFree);
}

TEST_F(ProtocolsTest, SelectorAnswersTheFreeProcedureWordInTheRomsBehaviour) {
  // With the state at 1 the selector is 0; with 0 it is the address of the free procedure.
  // TearDown puts the saved state back.
  RomBugFixedState() = 1;
  EXPECT_EQ(TArenaWidget::kClassInfo.Selector(), 0u);
  RomBugFixedState() = 0;
  EXPECT_EQ(TArenaWidget::kClassInfo.Selector(), reinterpret_cast<uintptr_t>(&ArenaFree));
}

TEST_F(ProtocolsTest, Capabilities) {
  constexpr TClassInfo fax = MakeClassInfo<TPlainWidget>("TFax", "TWidget", "serv\0faxs\0");
  EXPECT_STREQ(fax.GetCapability("serv"), "faxs");
  EXPECT_STREQ(fax.GetCapability(CapabilityCode("serv")), "faxs");
  // The cast is needed because a bare null could also mean the overload that takes a numeric code.
  // A null name gets the value of "serv", the one pair in this record.
  EXPECT_STREQ(fax.GetCapability(static_cast<const char*>(nullptr)), "faxs");
  // A value is not taken for a key, and in the next check the first letters of a key are not
  // enough.
  EXPECT_EQ(fax.GetCapability("faxs"), nullptr);
  EXPECT_EQ(fax.GetCapability("ser"), nullptr);
  EXPECT_EQ(fax.GetCapability(CapabilityCode("LOBJ")), nullptr);

  EXPECT_STREQ(TFastWidget::kClassInfo.GetCapability("LOBJ"), "");  // present with an empty value
  EXPECT_EQ(TPlainWidget::kClassInfo.GetCapability(static_cast<const char*>(nullptr)), nullptr);
  constexpr TClassInfo unlisted = MakeClassInfo<TPlainWidget>("TNone", "TWidget", nullptr);
  EXPECT_EQ(unlisted.GetCapability("serv"), nullptr);
}

TEST_F(ProtocolsTest, InterfacesHaveTheirOperationsInSlotOrderAndNoDestructorSlot) {
  // A virtual destructor would take slots in the table and shift the operations after it.
  static_assert(!std::has_virtual_destructor_v<TWidget>);
  // A pointer to a virtual member holds 1 + the slot's byte offset in the virtual table.
  auto slot = [](auto member) {
    // A pointer to a member function takes two words here. With pointers of 8 bytes the first word
    // is 1 for Spin and 9 for Twist, so (9 - 1) / 8 gives slot 1.
    uintptr_t words[2];
    static_assert(sizeof(member) == sizeof(words));
    std::memcpy(words, &member, sizeof(words));
    return (words[0] - 1) / sizeof(void*);
  };
  EXPECT_EQ(slot(&TWidget::Spin), 0u);
  EXPECT_EQ(slot(&TWidget::Twist), 1u);
}

TEST_F(ProtocolsTest, GlueDeleteUsesTheRecordsFreeProcedure) {
  TProtocol* part = TArenaWidget::kClassInfo.New();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(gAllocations, 1);
  EXPECT_EQ(gNewCalls, 1);  // the New it inherits from TFastWidget
  part->GlueDelete();
  EXPECT_EQ(gDeleteCalls, 1);
  EXPECT_EQ(gFreeCalls, 1);
  EXPECT_EQ(gFreedMemory, gArena);
  // GlueDelete hands the free procedure the block and a null object.
  EXPECT_EQ(gFreedObject, nullptr);
}

TEST_F(ProtocolsTest, AFailedAllocationAnswersNull) {
  gRefuseAllocation = true;
  EXPECT_EQ(TArenaWidget::kClassInfo.New(), nullptr);
  // New must stop at the refused allocation, because the glue would have no instance to work on.
  EXPECT_EQ(gNewCalls, 0);
}

TEST_F(ProtocolsTest, DestroyAndFreeInstanceReleaseTheBlockWithTheObject) {
  TProtocol* part = TArenaWidget::kClassInfo.New();
  ASSERT_NE(part, nullptr);
  // Unlike GlueDelete, this passes the object along with the block and leaves the Delete method
  // out.
  TArenaWidget::kClassInfo.Destroy(part);
  EXPECT_EQ(gFreeCalls, 1);
  EXPECT_EQ(gFreedObject, part);

  part = TArenaWidget::kClassInfo.New();
  FreeInstance(part);
  EXPECT_EQ(gFreeCalls, 2);
  // A null instance is ignored, so the count of frees stays at 2.
  FreeInstance(nullptr);
  EXPECT_EQ(gFreeCalls, 2);
  EXPECT_EQ(gDeleteCalls, 0);  // neither runs the Delete glue
}

TEST_F(ProtocolsTest, AnImplementationWithoutItsOwnNewOrDeleteIsStillMadeAndDeleted) {
  TWidget* widget = NewProtocolFrom<TWidget>(TPlainWidget::kClassInfo);
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->Twist(), 2);
  // With no New to run, the glue still answers the instance itself, so a caller need not tell the
  // two cases apart.
  EXPECT_EQ(widget->GlueNew(), static_cast<TProtocol*>(widget));
  widget->Delete();  // reaches the glue once, not itself again
  EXPECT_EQ(gDeleteCalls, 0);
}

TEST_F(ProtocolsTest, BecomeMakesAnotherInstanceAnswer) {
  TWidget* first = NewProtocolFrom<TWidget>(TPlainWidget::kClassInfo);
  TWidget* second = NewProtocolFrom<TWidget>(TFastWidget::kClassInfo);
  EXPECT_EQ(gNewCalls, 1);
  // From here on calls on first are answered by second, which is why the record reported is that
  // of TFastWidget.
  first->Become(second);
  EXPECT_EQ(first->ClassInfo(), &TFastWidget::kClassInfo);
  first->GlueNew();  // runs the New glue of the instance that answers
  EXPECT_EQ(gNewCalls, 2);
  // Changes the record of first itself, which shows once the null below ends the redirection.
  first->SetType(&TFastWidget::kClassInfo);
  first->Become(nullptr);
  EXPECT_EQ(first->ClassInfo(), &TFastWidget::kClassInfo);
  // The ul suffix picks the overload that sets a monitor id instead of the one that takes an
  // instance.
  first->Become(42ul);
  EXPECT_EQ(first->GetMonitorId(), 42u);
  first->Become(0ul);
  // The id is back at 0 and the plain record is restored before the delete, so first goes without
  // a Delete method and the count of 1 comes from second.
  first->SetType(&TPlainWidget::kClassInfo);
  first->Delete();
  second->Delete();
  EXPECT_EQ(gDeleteCalls, 1);
}

// A hunk offering three records: TPlainWidget, none, TFastWidget.
intptr_t ThreeRecordHunk(long selector, long index) {
  // The null in the middle checks that a search passes over an empty entry: TFastWidget at index 2
  // must still be found.
  static const TClassInfo* const records[] = {&TPlainWidget::kClassInfo, nullptr, &TFastWidget::kClassInfo};
  if (selector == kHunkSelectorCount) return 3;
  if (selector == kHunkSelectorRecord && index >= 0 && index < 3)
    return reinterpret_cast<intptr_t>(records[index]);
  return 0;
}

// Reports no records but would hand one out if asked, so a null result shows that the search
// respects the count.
intptr_t EmptyHunk(long selector, long) {
  return selector == kHunkSelectorCount ? 0 : reinterpret_cast<intptr_t>(&TFastWidget::kClassInfo);
}

TEST_F(ProtocolsTest, ClassInfoFromHunkByName) {
  // A null name matches any record and the first match wins, so two nulls give TPlainWidget. When
  // both names are given both must match: "TGadget" fails although the implementation exists.
  struct Case {
    const char* interfaceName;
    const char* implementationName;
    const TClassInfo* expected;
  } cases[] = {
      {nullptr, nullptr, &TPlainWidget::kClassInfo},
      {"TWidget", nullptr, &TPlainWidget::kClassInfo},
      {nullptr, "TFastWidget", &TFastWidget::kClassInfo},
      {"TWidget", "TFastWidget", &TFastWidget::kClassInfo},
      {"TGadget", "TFastWidget", nullptr},
      {"TWidget", "TSlowWidget", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassInfoFromHunkByName(ThreeRecordHunk, c.interfaceName, c.implementationName), c.expected);
  EXPECT_EQ(ClassInfoFromHunkByName(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(ClassInfoFromHunkByName(EmptyHunk, nullptr, nullptr), nullptr);
}

TEST_F(ProtocolsTest, NewFromHunkByNameSkipsTheGlue) {
  TProtocol* part = NewFromHunkByName(ThreeRecordHunk, "TWidget", "TFastWidget");
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->ClassInfo(), &TFastWidget::kClassInfo);
  EXPECT_EQ(gNewCalls, 0);
  EXPECT_EQ(NewFromHunkByName(ThreeRecordHunk, "TWidget", "TSlowWidget"), nullptr);
  // The skipped New does not prevent a normal delete, which runs the Delete method and gives the
  // block back.
  part->GlueDelete();
  EXPECT_EQ(gDeleteCalls, 1);
}

TEST_F(ProtocolsTest, WithoutARegistryNothingIsFoundByNameOrCounted) {
  EXPECT_EQ(TWidget::New("TFastWidget"), nullptr);
  EXPECT_EQ(NewByName("TWidget", "TFastWidget"), nullptr);
  EXPECT_EQ(NewByName("TWidget", nullptr, uint32_t{0x10000}), nullptr);
  EXPECT_EQ(NewByName("TWidget", nullptr, "serv"), nullptr);
  EXPECT_EQ(AllocInstanceByName("TWidget", "TFastWidget"), nullptr);
  EXPECT_EQ(ClassInfoByName("TWidget", "TFastWidget", 0), nullptr);
  // Starts at 99 so that the 0 below shows the call stored a count even though it answered false.
  unsigned long count = 99;
  EXPECT_FALSE(TFastWidget::kClassInfo.HasInstances(&count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(TFastWidget::kClassInfo.Register(), kRegistryErrRefused);
  EXPECT_EQ(TFastWidget::kClassInfo.DeRegister(), kRegistryErrRefused);
  EXPECT_EQ(gNewCalls, 0);
}

TEST_F(ProtocolsTest, AFailedRegistryRequestThrowsMonitorCall) {
  // A registry whose monitor cannot be reached: every counting step throws.
  alignas(16) unsigned char memory[sizeof(TPlainWidget)];
  TProtocol* registry = TPlainWidget::kClassInfo.MakeAt(memory);
  // Gives the registry a monitor id of 7 with no monitor behind it, so requests sent to it fail.
  registry->Become(7ul);
  // Points at memory on this test's stack, so it must be cleared before anything else uses the
  // registry; TearDown does that.
  gProtocolRegistry = registry;
  auto expectMonitorCall = [](auto body) {
    TExceptionHandler handler;
    Exception* caught = handler.Run(body);
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->name, "evt.ex.moncall");
    EXPECT_EQ(caught->data, nullptr);
  };
  // Uses the arena record, so a New cut short by the exception leaves no block in the heap for
  // TearDown to find.
  expectMonitorCall([] { TArenaWidget::kClassInfo.New(); });
  expectMonitorCall([] { TFastWidget::kClassInfo.Register(); });
  expectMonitorCall([] { NewByName("TWidget", "TFastWidget"); });
  expectMonitorCall([] {
    unsigned long count;
    TFastWidget::kClassInfo.HasInstances(&count);
  });
}

TEST_F(ProtocolsTest, MonitorsCannotStartWithoutATaskSystem) {
  alignas(16) unsigned char memory[sizeof(TPlainWidget)];
  // The lambda captures nothing and so converts to a plain function pointer. It gives the record
  // an entry procedure, which gets the start past the parameter check and on to the missing task.
  constexpr TClassInfo served = MakeClassInfo<TPlainWidget>("TServed", "TWidget", kNoCapabilities, 0,
                                                            [](void*, long, void*) -> long { return 0; });
  TProtocol* part = served.MakeAt(memory);
  EXPECT_EQ(part->StartMonitor(1024, 0, CapabilityCode("test"), false), kOSErrNotATask);
  EXPECT_EQ(part->GetMonitorId(), 0u);
  // This record has no entry procedure, so the parameters are refused first. The new instance is
  // built over the same memory, so part now refers to an instance of the plain record.
  EXPECT_EQ(TPlainWidget::kClassInfo.MakeAt(memory)->StartMonitor(1024, 0, 0, false), kOSErrBadParameter);

  ProtocolMonitorArgs args{};
  TExceptionHandler handler;
  // The instance has no monitor, its id being 0, so the call throws instead of returning an error
  // code.
  Exception* caught = handler.Run([&] { part->MonitorCall(3, &args); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(caught->name, exMonitorCall);
}

TEST_F(ProtocolsTest, DestroyMonitorReleasesTheBlock) {
  TProtocol* part = TFastWidget::kClassInfo.New();
  ASSERT_NE(part, nullptr);
  // Releases the instance without running its Delete method; that the block is gone is confirmed
  // by the heap comparison in TearDown.
  EXPECT_EQ(part->DestroyMonitor(), 0);
  EXPECT_EQ(gDeleteCalls, 0);
}

}  // namespace

}  // namespace protocols_test
