// The kernel object table and the object manager's requests, called directly: ids and buckets, the
// table and its iterator against std::map past serial 256, scavenging, and the requests' checks.
#include "kernel/KernelObjects.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "kernel/Environment.h"
#include "kernel/ObjectManager.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Each test gets fresh tables and ids from serial 1.
class KernelObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter holds the last serial used and is raised before each id is made, so starting at
    // 0 gives the first object serial 1.
    gNextGlobalUniqueId = 0;
    gUniqueIdsWrapped = false;
    table_.Init();
    other_.Init();
    gObjectTable = &table_;
    gTheMemArchObjTbl = &other_;
  }
  void TearDown() override {
    // The tables are members of the fixture and die with it, so the globals must not go on
    // pointing at them.
    gObjectTable = nullptr;
    gTheMemArchObjTbl = nullptr;
  }
  TObjectTable table_;
  TObjectTable other_;
};

TEST_F(KernelObjectsTest, IdsCarryASerialAndTheirType) {
  TKernelObject port, task;
  // An id is the serial shifted left by four bits with the type in the low four: serial 1 with
  // kPortType gives 0x12, serial 2 with kTaskType gives 0x23.
  EXPECT_EQ(table_.Add(&port, kPortType, 7), 0x12u);
  EXPECT_EQ(table_.Add(&task, kTaskType, kOwnedBySelf), 0x23u);
  EXPECT_EQ(port.fOwner, 7u);
  EXPECT_EQ(port.fAssignedOwner, 7u);
  // kOwnedBySelf is a marker and is not stored: Add replaces it with the id it has just made.
  EXPECT_EQ(task.fOwner, 0x23u);
  EXPECT_EQ(TObjectTable::BucketOf(0x23), 2);
  // Serial 129 comes round to bucket 1, so the bucket depends on the low bits of the serial and
  // not on the type.
  EXPECT_EQ(TObjectTable::BucketOf(0x812), 1);  // serial 129
  EXPECT_EQ(table_.Get(0x12), &port);
  EXPECT_EQ(table_.Get(0), nullptr);
  EXPECT_EQ(table_.Remove(0x20), kOSErrBadObject);  // type 0
  EXPECT_EQ(table_.Remove(0x33), kOSErrBadObject);  // absent
  EXPECT_EQ(table_.Remove(0x12), 0);
  EXPECT_FALSE(table_.Exists(0x12));
  // The table links the objects themselves, so this one is taken out before it leaves scope while
  // the fixture's table lives on.
  table_.Remove(0x23);
}

// A seeded random sequence of adds and removes, with the serial run close to its 28-bit end so that
// ids wrap and would collide with those in use; the table, the bucket of every id and the iterator's
// single visit of every other object are checked against a map.
TEST_F(KernelObjectsTest, TableAndIteratorMatchAMapPastTheWrap) {
  // A fixed seed makes a failing sequence repeat exactly.
  std::mt19937 random(2929);
  std::map<unsigned long, TKernelObject*> model;
  // Keeps every object alive until the test ends, removed ones too, so the raw pointers in the
  // table and the model stay valid throughout the run.
  std::vector<std::unique_ptr<TKernelObject>> objects;
  const KernelTypes types[] = {kPortType, kTaskType, kSemGroupType, kMemObjType, kMemArchType};
  for (int step = 0; step < 3000; ++step) {
    // The jump leaves 300 serials before the 28-bit end. With about two adds in three steps they
    // are used up after some 450 steps, and the rest of the run goes again through the low serials
    // of the first 1000 steps, many of them still in use.
    if (step == 1000) gNextGlobalUniqueId = 0x0FFFFFFF - 300;  // the serial wraps to 0 soon
    // Adds outnumber removes two to one, so the table keeps growing. An empty model forces an add,
    // since there would be no victim to choose.
    if (model.empty() || random() % 3 != 0) {
      objects.push_back(std::make_unique<TKernelObject>());
      KernelTypes type = types[random() % 5];
      unsigned long id = table_.Add(objects.back().get(), type, kOwnedBySelf);
      // Checked before the model is changed, because the assignment below would silently overwrite
      // the entry of a repeated id.
      ASSERT_EQ(model.count(id), 0u) << "a duplicate id " << std::hex << id;
      ASSERT_EQ(ObjectType(id), type);
      ASSERT_LE(id, 0xFFFFFFFFul);
      model[id] = objects.back().get();
    } else {
      auto victim = std::next(model.begin(), static_cast<long>(random() % model.size()));
      ASSERT_EQ(table_.Remove(victim->first), 0);
      model.erase(victim);
    }
  }
  EXPECT_TRUE(gUniqueIdsWrapped);
  for (const auto& [id, object] : model) {
    ASSERT_EQ(table_.Get(id), object);
    ASSERT_EQ(object->fId, id);
  }
  // Follows the raw chains rather than calling Get, so an object filed under the wrong bucket is
  // found directly.
  for (int b = 0; b < kObjectTableBuckets; ++b)
    for (TKernelObject* each = table_.BucketHead(b); each != nullptr; each = each->fNext)
      ASSERT_EQ(TObjectTable::BucketOf(each->fId), b);
  // From no start, every object once; from each of some starts, every other object once.
  std::vector<unsigned long> starts = {0};
  for (int i = 0; i < 20; ++i)
    starts.push_back(std::next(model.begin(), static_cast<long>(random() % model.size()))->first);
  for (unsigned long start : starts) {
    // The iterator begins after the start id, goes round the table and stops before reaching that
    // id again. With a start of 0 nothing is left out, which is why the expected count is one
    // lower only for the other starts.
    TObjectTableIterator iterator(&table_, start);
    std::set<unsigned long> seen;
    for (unsigned long id = iterator.GetNextTableId(); id != 0; id = iterator.GetNextTableId())
      ASSERT_TRUE(seen.insert(id).second) << "visited twice: " << std::hex << id;
    // The end is stable: after the first 0 another call gives 0 again.
    EXPECT_EQ(iterator.GetNextTableId(), 0u);
    EXPECT_EQ(seen.size(), model.size() - (start != 0 ? 1 : 0)) << std::hex << start;
    EXPECT_EQ(seen.count(start), 0u);
  }
  TObjectTableIterator typed(&table_, 0);
  size_t tasks = 0;
  while (TKernelObject* each = typed.GetNextTypedObject(kTaskType)) {
    EXPECT_EQ(ObjectType(each->fId), kTaskType);
    ++tasks;
  }
  EXPECT_EQ(tasks, static_cast<size_t>(std::count_if(model.begin(), model.end(), [](const auto& each) {
              return ObjectType(each.first) == kTaskType;
            })));
  TObjectTableIterator missing(&table_, 0);
  // This is a well-formed task id, but its serial 0x7FFFFFF lies in neither range that the run
  // handed out, so it cannot be in the table.
  EXPECT_FALSE(missing.SetCurrentPosition(0x7FFFFFF3));
}

TEST_F(KernelObjectsTest, MemoryObjectIdsAreUniqueAcrossBothTables) {
  gNextGlobalUniqueId = 300;
  gUniqueIdsWrapped = true;
  TKernelObject inOther, inThis;
  unsigned long otherId = other_.Add(&inOther, kMemObjType, kOwnedBySelf);
  // Serial 301 was given to the object in the other table. Turning the counter back to 300 makes
  // 301 come up again, and Add must skip it although this table is empty, which gives 302.
  gNextGlobalUniqueId = 300;  // the next serial would repeat
  unsigned long id = table_.Add(&inThis, kMemObjType, kOwnedBySelf);
  EXPECT_NE(id, otherId);
  EXPECT_EQ(id, (302ul << 4) | kMemObjType);
}

// Scavenging destroys what a gone owner left behind, unless the procedure keeps it.
std::vector<unsigned long> gDestroyed;
// A null answer tells the table to keep the object, here for environments alone. For the others it
// returns a procedure that only notes the id and frees nothing, since the test's objects are on
// the stack. The procedure captures nothing, so its record is a global.
ObjectDestructor RecordingScavenger(TKernelObject* object, unsigned long) {
  if (ObjectType(object->fId) == kEnvironmentType) return nullptr;
  return [](TKernelObject* each) { gDestroyed.push_back(each->fId); };
}

TEST_F(KernelObjectsTest, ScavengingDestroysObjectsOfGoneOwnersAndReassignsToHeirs) {
  // The record outlives a test, so it is emptied first.
  gDestroyed.clear();
  table_.SetScavengeProc(RecordingScavenger);
  TKernelObject heir, orphan, kept, environment, inherited;
  unsigned long heirId = table_.Add(&heir, kTaskType, kOwnedBySelf);
  // No object has the id 0x999, so this port counts as left behind by a gone owner.
  unsigned long orphanId = table_.Add(&orphan, kPortType, 0x999);
  unsigned long keptId = table_.Add(&kept, kPortType, heirId);
  unsigned long environmentId = table_.Add(&environment, kEnvironmentType, 0x999);
  unsigned long inheritedId = table_.Add(&inherited, kPortType, 0x555);
  table_.ReassignOwnership(0x555, 0x777);  // no such heir: nothing changes
  EXPECT_EQ(inherited.fOwner, 0x555u);
  // This has to come before the scavenging: with 0x555 still as its owner, the port would be
  // destroyed along with the orphan.
  table_.ReassignOwnership(0x555, heirId);
  EXPECT_EQ(inherited.fOwner, heirId);
  table_.ScavengeAll();
  EXPECT_EQ(gDestroyed, std::vector<unsigned long>{orphanId});
  EXPECT_FALSE(table_.Exists(orphanId));
  EXPECT_TRUE(table_.Exists(keptId));
  EXPECT_TRUE(table_.Exists(inheritedId));
  EXPECT_EQ(environment.fOwner, environmentId);  // kept, now its own owner
  // A 0 from Remove therefore does not prove that the object is gone.
  EXPECT_EQ(table_.Remove(environmentId), 0);    // the procedure keeps it
  EXPECT_TRUE(table_.Exists(environmentId));
}

// ----- The object manager, called directly with the caller as the current task -----

class ObjectManagerTest : public KernelObjectsTest {
 protected:
  // The order matters. The environment needs its id before NewTask writes it into a message, and
  // NewTask calls the manager that InitObjectManager sets up. The caller becomes the current task
  // only once it exists.
  void SetUp() override {
    KernelObjectsTest::SetUp();
    gKernelScheduler = &scheduler_;
    environment_.fHeap = nullptr;
    table_.Add(&environment_, kEnvironmentType, kOwnedBySelf);
    InitObjectManager(&environment_);
    caller_ = static_cast<TTask*>(table_.Get(NewTask(5, 0x41414141)));
    gCurrentTask = caller_;
    gTaskPriority = caller_->fPriority;
  }
  // The manager is deleted while the scheduler and the tables can still be reached through their
  // globals. The gTaskDestroyed flag is cleared so that a task killed in one test has no effect on
  // the next.
  void TearDown() override {
    gCurrentTask = nullptr;
    gTaskDestroyed = false;
    delete gTheObjectManager;
    gTheObjectManager = nullptr;
    gKernelScheduler = nullptr;
    KernelObjectsTest::TearDown();
  }
  // Only its address matters here: it is what a new task must have in register 15.
  static void Entry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}
  // The message carries both request and answer: word 0 goes in as the length 40 and comes back as
  // the new id. A failure returns 0, which is no object's id, and the error code is available only
  // through result.
  unsigned long NewTask(unsigned long priority, unsigned long name, long* result = nullptr) {
    ObjectMessage message = Message(40, kObjectKindTask);
    message.words[4] = reinterpret_cast<uintptr_t>(Entry);
    message.words[5] = 512;
    message.words[7] = priority;
    message.words[8] = name;
    message.words[9] = environment_.fId;
    long answer = gTheObjectManager->MonitorProc(kObjectCreate, &message);
    if (result != nullptr) *result = answer;
    return answer == 0 ? message.words[0] : 0;
  }
  // The length counts four bytes a word, however wide uintptr_t is: 12 reaches word 2, 16 word 3,
  // 20 word 4, and the 40 of a task word 9.
  static ObjectMessage Message(uintptr_t length, uintptr_t word2, uintptr_t word3 = 0, uintptr_t word4 = 0) {
    ObjectMessage message{};
    message.words[0] = length;
    message.words[2] = word2;
    message.words[3] = word3;
    message.words[4] = word4;
    return message;
  }
  // Takes the message by value because the manager writes its answer into it, so the table of
  // cases stays as written.
  long Request(long selector, ObjectMessage message, ObjectMessage* answer = nullptr) {
    long result = gTheObjectManager->MonitorProc(selector, &message);
    if (answer != nullptr) *answer = message;
    return result;
  }
  TScheduler scheduler_;
  TEnvironment environment_;
  TTask* caller_ = nullptr;
};

TEST_F(ObjectManagerTest, ANewTaskHasItsGlobalsRegistersAndOwners) {
  unsigned long id = NewTask(7, 0x54534B31);
  TTask* task = static_cast<TTask*>(table_.Get(id));
  ASSERT_NE(task, nullptr);
  EXPECT_EQ(ObjectType(id), kTaskType);
  EXPECT_EQ(task->fOwner, id);
  // The creator is recorded only as the assigned owner. The task owns itself, which is why its
  // creator may not destroy it.
  EXPECT_EQ(task->fAssignedOwner, caller_->fId);
  EXPECT_EQ(task->fPriority, 7u);
  EXPECT_EQ(task->fRegisters[2], id);
  EXPECT_EQ(task->fRegisters[0], reinterpret_cast<uintptr_t>(task->fGlobals));
  // Register 14 holds the return address, so an entry procedure that returns ends up in BadExit.
  EXPECT_EQ(task->fRegisters[14], reinterpret_cast<uintptr_t>(BadExit));
  EXPECT_EQ(task->fRegisters[15], reinterpret_cast<uintptr_t>(Entry));
  EXPECT_EQ(task->fPSR, 0x10u);
  EXPECT_EQ(static_cast<char*>(task->fGlobals) - reinterpret_cast<char*>(task->fTaskGlobals), 168);
  EXPECT_EQ(task->fTaskGlobals[16], id);
  EXPECT_EQ(task->fTaskGlobals[19], 0x54534B31u);
  EXPECT_EQ(task->fTaskGlobals[20], 0u);
  EXPECT_EQ(ObjectType(task->fSharedMem), kSharedMemType);
  EXPECT_EQ(table_.Get(task->fSharedMemMsg)->fOwner, id);
  EXPECT_EQ(environment_.fRefCount, 3);  // the caller, the new task and the monitor task of 'OBJM'
}

TEST_F(ObjectManagerTest, RequestsCheckLengthsIdsRegistersAndPriorities) {
  unsigned long id = NewTask(3, 1);
  long result = 0;
  EXPECT_EQ(NewTask(32, 1, &result), 0u);  // no bucket for priority 32
  EXPECT_EQ(result, kOSErrBadParameter);
  // The ids are picked to reach one check at a time. 0x7773 ends in 3, the task type, and is
  // merely absent, while the caller's shared memory id exists but has another type. Register 16 is
  // the first past the end.
  struct Case {
    long selector;
    ObjectMessage message;
    long result;
  } cases[] = {
      {kObjectStartTask, Message(16, id), kOSErrBadParameter},
      {kObjectStartTask, Message(12, 0x7773), kOSErrBadObjectId},  // missing task: nothing touched
      {kObjectStartTask, Message(12, caller_->fSharedMem), kOSErrBadObjectId},
      {kObjectSetRegister, Message(20, 0x7773, 1, 5), kOSErrBadObjectId},
      {kObjectGetRegister, Message(16, 0x7773, 1), kOSErrBadObjectId},
      {kObjectSetRegister, Message(20, id, 16, 5), kOSErrBadRegisterNumber},
      {kObjectGetRegister, Message(16, id, 16), kOSErrBadRegisterNumber},
      {kObjectSetRegister, Message(16, id, 1, 5), kOSErrBadParameter},
      {kObjectSuspendTask, Message(12, 0x7773), 0},
      {kObjectSuspendTask, Message(12, id), kOSErrTaskNotSuspendable},
      {kObjectTaskInformation, Message(16, 0x7773, 1), kOSErrNoSuchTask},
      {kObjectTaskInformation, Message(16, id, 2), kOSErrBadParameter},
      {kObjectDestroy, Message(12, 0x7773), kOSErrBadObjectId},
      {kObjectAddDomain, Message(20, 0), kOSErrBadParameter},
      {kObjectRemoveDomain, Message(20, 0), kOSErrBadParameter},
      {kObjectSetFaultMonitor, Message(20, 0, 0x7775), kOSErrBadParameter},
      {kObjectCreate, Message(16, kObjectKindDomain), kOSErrBadParameter},
      {kObjectCreate, Message(12, kObjectKindEnvironment), kOSErrBadParameter},
      {11, Message(12, 0), kOSErrNotImplemented},
      {13, Message(12, 0), kOSErrBadParameter},
      {kObjectCreate, Message(8, kObjectKindTask), kOSErrBadParameter},
      {kObjectCreate, Message(12, 9), kOSErrNotImplemented},
      {kObjectCreate, Message(12, 10), kOSErrBadParameter},
  };
  // A missing task is not answered alike everywhere: starting it or using its registers gives
  // kOSErrBadObjectId, asking for information gives kOSErrNoSuchTask, and suspending it gives 0.
  for (const Case& each : cases)
    EXPECT_EQ(Request(each.selector, each.message), each.result)
        << each.selector << " " << each.message.words[2];
  ObjectMessage answer{};
  EXPECT_EQ(Request(kObjectSetRegister, Message(20, id, 7, 0x1234)), 0);
  EXPECT_EQ(Request(kObjectGetRegister, Message(16, id, 7), &answer), 0);
  EXPECT_EQ(answer.words[1], 0x1234u);
  EXPECT_EQ(Request(kObjectTaskInformation, Message(16, id, 1), &answer), 0);
  EXPECT_EQ(answer.words[2], 3u);
  EXPECT_EQ(answer.words[3], 1u);
  EXPECT_EQ(answer.words[6], 168u);
  // Refused requests must let go of the scheduler as well. A path that returned early while still
  // holding it would leave this level above 0.
  EXPECT_EQ(gHoldScheduleLevel, 0);
}

TEST_F(ObjectManagerTest, StartAndSuspendMoveATaskInAndOutOfTheScheduler) {
  unsigned long id = NewTask(9, 1);
  TTask* task = static_cast<TTask*>(table_.Get(id));
  EXPECT_EQ(Request(kObjectStartTask, Message(12, id)), 0);
  EXPECT_EQ(task->fState & kTaskStateReady, kTaskStateReady);
  EXPECT_EQ(scheduler_.HighestPriority(), 9u);
  // The bit is set by hand because a task without it is refused with kOSErrTaskNotSuspendable.
  task->fState |= kTaskStateSuspendable;
  EXPECT_EQ(Request(kObjectSuspendTask, Message(12, id)), 0);
  EXPECT_EQ(task->fState & kTaskStateReady, 0u);
  // The caller was never started, so the new task's priority is the only one that could show in
  // the mask.
  EXPECT_EQ(scheduler_.PriorityMask(), 0u);
}

TEST_F(ObjectManagerTest, OnlyTheOwnerDestroysAndAKilledTaskLastsUntilTheNextRequest) {
  unsigned long other = NewTask(4, 2);
  // The new task owns itself, not the caller.
  EXPECT_EQ(Request(kObjectDestroy, Message(12, other)), kOSErrNotOwner);
  TTask* victim = static_cast<TTask*>(table_.Get(other));
  // Names the caller as heir, which decides where the victim's port goes.
  victim->SetBequeathId(caller_->fId);
  auto* port = new TKernelObject;
  table_.Add(port, kPortType, other);
  // This group has nothing to do with the victim. Its removal shows that a task's death leads to a
  // search of the whole table and not only of the dead task's objects.
  unsigned long lostId = table_.Add(new TKernelObject, kSemGroupType, 0x5553);  // owner long gone
  // The kill request carries no id and acts on the current task, so the victim has to be current
  // when it is made.
  gCurrentTask = victim;
  EXPECT_EQ(gTheObjectManager->MonitorProc(kObjectKillCaller, nullptr), 0);
  EXPECT_EQ(victim->fState & kTaskStateKillRequested, kTaskStateKillRequested);
  EXPECT_TRUE(table_.Exists(other));  // still valid until the next request
  gCurrentTask = caller_;
  // Reading a register is only the trigger: the cleaning up left over from the kill is done as
  // part of the next request, whatever that asks for.
  EXPECT_EQ(Request(kObjectGetRegister, Message(16, caller_->fId, 0)), 0);
  EXPECT_FALSE(table_.Exists(other));
  EXPECT_EQ(port->fOwner, caller_->fId);  // passed to the heir
  EXPECT_FALSE(table_.Exists(lostId));    // scavenged after the task's death
  table_.Remove(port->fId);
}

}  // namespace
