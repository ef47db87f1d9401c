// The locked store over a host store whose writes pause halfway (letting other tasks run) and can be
// made to throw: on the kernel test host, tasks writing and reading through one `TMuxStore` are served
// one after the other, and an exception from the wrapped store reaches its caller with the semaphore
// free. Without a kernel the semaphore cannot be made and every locked call answers -10617; the
// monitor's entry serves selectors 0 to 29 and refuses the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Exceptions.h"
#include "kernel/UserTasks.h"
#include "stores/MuxStore.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace {

// A host store whose `Write` writes its first half, sleeps (the other tasks run), then writes the
// rest; data beginning with '!' makes it throw instead.
class TPausingStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;
  long Write(unsigned long id, long offset, char* buffer, long length) override {
    if (length > 0 && buffer[0] == '!') ThrowOSErr(kStoreErrVerifyFailed);
    KernelTrace("%s: write %c begins", CurrentTaskName().c_str(), buffer[0]);
    long half = length / 2;
    long result = THostStore::Write(id, offset, buffer, half);
    ::Sleep(1000);
    if (result == 0) result = THostStore::Write(id, offset + half, buffer + half, length - half);
    KernelTrace("%s: write %c ends", CurrentTaskName().c_str(), buffer[0]);
    return result;
  }
};

constinit const TClassInfo TPausingStore::kClassInfo =
    MakeClassInfo<TPausingStore>("TPausingStore", "TStore", kNoCapabilities, kClassVersion1);

TStore* gMux = nullptr;
unsigned long gObject = 0;
bool gSecondDone = false;

// The first task starts the registry and makes the locked store over a pausing store.
void MakeLockedStore() {
  StartupProtocolRegistry();
  RegisterStoreImplementations();
  TStore* inner = NewProtocolFrom<TStore>(TPausingStore::kClassInfo);
  ASSERT_EQ(inner->Init(nullptr, 65536, 0, 0, kStoreInitStoreDriver, nullptr), 0);
  ASSERT_EQ(inner->Format(), 0);
  TStore* mux = TStore::New("TMuxStore");
  ASSERT_NE(mux, nullptr);
  ASSERT_EQ(mux->SetStore(inner, 0), 0);
  char dots[] = "........";
  ASSERT_EQ(mux->NewObject(dots, 8, &gObject), 0);
  gMux = mux;
}

void WaitForStore() {
  while (gMux == nullptr)
    WorldYield();
}

// The task that made the monitor owns it: it deletes the store once the second task is done.
void DeleteLockedStore() {
  while (!gSecondDone)
    ::Sleep(100);
  gMux->Delete();
  KernelTrace("TSK1: deleted");
}

std::string ReadAll() {
  KernelTrace("%s: reading", CurrentTaskName().c_str());
  std::string data(8, '\0');
  EXPECT_EQ(gMux->Read(gObject, 0, data.data(), 8), 0);
  return data;
}

TEST(MuxStore, TasksAreServedOneAfterTheOther) {
  KernelWorldResult result = RunInTasks({
      [] {
        MakeLockedStore();
        char data[] = "AAAAAAAA";
        EXPECT_EQ(gMux->Write(gObject, 0, data, 8), 0);
        KernelTrace("TSK1: wrote");
        DeleteLockedStore();
      },
      [] {
        WaitForStore();
        KernelTrace("TSK2: reads %s", ReadAll().c_str());
        char data[] = "BBBBBBBB";
        EXPECT_EQ(gMux->Write(gObject, 0, data, 8), 0);
        std::string back = ReadAll();
        KernelTrace("TSK2: wrote, reads %s", back.c_str());
        gSecondDone = true;
      },
  });
  EXPECT_TRUE(WorldPassed(result));
  // The second task's read waits for the whole of the first write; its own write begins only then.
  EXPECT_EQ(result.trace, (std::vector<std::string>{
                              "Tmux: write A begins",
                              "TSK2: reading",
                              "Tmux: write A ends",
                              "TSK2: reads AAAAAAAA",
                              "Tmux: write B begins",
                              "TSK1: wrote",
                              "Tmux: write B ends",
                              "TSK2: reading",
                              "TSK2: wrote, reads BBBBBBBB",
                              "TSK1: deleted",
                          }));
}

// A new object outside any transaction, straight and through the locked store, gets the next id.
TEST(MuxStore, NewObjectsOutsideATransactionGetTheNextIds) {
  KernelWorldResult result = RunInTasks({[] {
    StartupProtocolRegistry();
    RegisterStoreImplementations();
    TStore* inner = TStore::New("THostStore");
    ASSERT_NE(inner, nullptr);
    ASSERT_EQ(inner->Init(nullptr, 65536, 0, 0, kStoreInitStoreDriver, nullptr), 0);
    ASSERT_EQ(inner->Format(), 0);
    unsigned long id = 0;
    EXPECT_EQ(inner->NewObject(16, &id), 0);
    EXPECT_EQ(id, 40u);
    TStore* mux = TStore::New("TMuxStore");
    ASSERT_NE(mux, nullptr);
    ASSERT_EQ(mux->SetStore(inner, 0), 0);
    EXPECT_FALSE(mux->InTransaction());
    id = 0;
    EXPECT_EQ(mux->NewObject(8, &id), 0);
    EXPECT_EQ(id, 41u);
    mux->Delete();
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(MuxStore, AnExceptionInAWrappedWriteLeavesTheSemaphoreFree) {
  KernelWorldResult result = RunInTasks({
      [] {
        MakeLockedStore();
        TExceptionHandler handler;
        char bad[] = "!!!!!!!!";
        if (Exception* caught = handler.Run([&] { gMux->Write(gObject, 0, bad, 8); }))
          KernelTrace("TSK1: caught %s %ld", caught->name, reinterpret_cast<long>(caught->data));
        char good[] = "CCCCCCCC";
        KernelTrace("TSK1: writes again: %ld", gMux->Write(gObject, 0, good, 8));
        DeleteLockedStore();
      },
      [] {
        WaitForStore();
        KernelTrace("TSK2: reads %s", ReadAll().c_str());
        gSecondDone = true;
      },
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (std::vector<std::string>{
                              "TSK1: caught evt.ex.fr.store -10609",
                              "Tmux: write C begins",
                              "TSK2: reading",
                              "Tmux: write C ends",
                              "TSK2: reads CCCCCCCC",
                              "TSK1: writes again: 0",
                              "TSK1: deleted",
                          }));
}

TEST(MuxStore, TheMonitorServesSelectorsUpTo29) {
  TStoreMonitor* monitor = NewProtocolFrom<TStoreMonitor>(TMuxStoreMonitor::kClassInfo);
  TStore* store = NewProtocolFrom<TStore>(THostStore::kClassInfo);
  ASSERT_EQ(store->Init(nullptr, 65536, 0, 0, kStoreInitStoreDriver, nullptr), 0);
  ASSERT_EQ(store->Format(), 0);
  unsigned long root = 0;
  ProtocolMonitorArgs args{7, reinterpret_cast<intptr_t>(store), 0, 0, 0};
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, kStoreMonitorInit, &args), 0);
  EXPECT_EQ(args.result, 0);
  args = {7, reinterpret_cast<intptr_t>(&root), 0, 0, 0};
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, kStoreMonitorGetRootId, &args), 0);
  EXPECT_EQ(args.result, 0);
  EXPECT_EQ(root, kStoreRootObjectId);
  unsigned long id = 0;
  args = {7, reinterpret_cast<intptr_t>("abc"), 3, reinterpret_cast<intptr_t>(&id), 0};
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, kStoreMonitorNewObjectWithData, &args), 0);
  EXPECT_EQ(args.result, 0);
  long size = 0;
  args = {7, static_cast<intptr_t>(id), reinterpret_cast<intptr_t>(&size), 0, 0};
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, kStoreMonitorGetObjectSize, &args), 0);
  EXPECT_EQ(size, 3);
  args = {7, 0, 0, 0, 0};
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, 30, &args), -1);
  EXPECT_EQ(args.result, 7);
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, -1, &args), -1);
  EXPECT_EQ(TMuxStoreMonitor::MonitorEntry(monitor, kStoreMonitorNew, &args), 0);
  EXPECT_EQ(static_cast<TMuxStoreMonitor*>(monitor)->ServedStore(), nullptr);
  FreeInstance(monitor);
  store->Delete();
}

TEST(MuxStore, WithoutItsSemaphoreEveryLockedCallIsRefused) {
  // No kernel runs: the semaphore cannot be made.
  TStore* mux = NewProtocolFrom<TStore>(TMuxStore::kClassInfo);
  EXPECT_EQ(mux->Init(nullptr, 0, 0, 0, 0, nullptr), 0);
  char buffer[4] = {};
  unsigned long id = 0;
  EXPECT_EQ(mux->NewObject(buffer, 4, &id), kStoreErrFull);
  EXPECT_EQ(mux->Write(40, 0, buffer, 4), kStoreErrFull);
  EXPECT_EQ(mux->Read(40, 0, buffer, 4), kStoreErrFull);
  EXPECT_FALSE(mux->OwnsObject(40));
  EXPECT_FALSE(mux->InSeparateTransaction(40));
  EXPECT_EQ(static_cast<TMuxStore*>(mux)->Acquire(), kStoreErrFull);
  mux->Delete();
}

}  // namespace
