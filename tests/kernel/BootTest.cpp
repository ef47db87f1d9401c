// The kernel boot in the booted test host: the chain of boot tasks, the environments and services it
// leaves, and its edge cases with variants of the environment table.
#include "kernel/Boot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/HeapSetup.h"
#include "kernel/AppWorld.h"
#include "kernel/Environment.h"
#include "kernel/KernelObjects.h"
#include "kernel/MemObjects.h"
#include "kernel/NameServer.h"
#include "kernel/Scheduler.h"
#include "kernel/Task.h"
#include "kernel/Timers.h"
#include "kernel/host/HostTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

constexpr unsigned long kKernelClients[] = {FourCharName("user"), FourCharName("krnl"), FourCharName("kstk"),
                                            0};
constexpr unsigned long kUserClients[] = {FourCharName("user"), FourCharName("kstk"), 0};

// The tasks of the object table, by name, in table order.
std::string TaskNames() {
  std::string names;
  TObjectTableIterator iterator(gObjectTable, 0);
  while (TKernelObject* each = iterator.GetNextTypedObject(kTaskType)) {
    unsigned long name = static_cast<TTask*>(each)->fName;
    for (int shift = 24; shift >= 0; shift -= 8)
      names += static_cast<char>(name >> shift);
    names += " ";
  }
  return names;
}

TEST(BootTest, TheBootRunsMainInTheUserEnvironmentWithTheServicesStarted) {
  KernelWorldResult result = RunBootedTest([] {
    EXPECT_TRUE(gOSIsRunning);
    unsigned long userEnvironment = 0;
    ASSERT_EQ(MemObjManager::FindEnvironmentId(FourCharName("user"), &userEnvironment), 0);
    EXPECT_EQ(gCurrentTask.load()->fEnvironment->fId, userEnvironment);
    EXPECT_EQ(gCurrentTask.load()->fPriority, 10u);
    unsigned long kernelDomain = 0;
    ASSERT_EQ(MemObjManager::FindDomainId(FourCharName("krnl"), &kernelDomain), 0);
    EXPECT_EQ(kernelDomain, gKernelDomainId);
    EXPECT_EQ(static_cast<TKDomain*>(gObjectTable->Get(gKernelDomainId))->fDomainNumber, 2);
    // The tasks that live on: the idle task, the monitors and worlds of the services, and main; the
    // user task ended long before.
    std::string names = TaskNames();
    for (const char* name : {"idle", "OBJM", "mprr", "name", "pckm", "main"})
      EXPECT_NE(names.find(name), std::string::npos) << name << " in " << names;
    EXPECT_EQ(names.find("user"), std::string::npos) << names;
    // The name server answers.
    TUNameServer nameServer;
    unsigned long value = 0, spec = 0;
    EXPECT_EQ(nameServer.RegisterName("boot", "test", 7, 8), 0);
    EXPECT_EQ(nameServer.Lookup("boot", "test", &value, &spec), 0);
    EXPECT_EQ(value, 7u);
    // The overflow check is queued a minute ahead.
    EXPECT_EQ(gTimerEngine->Head(), &gOverflowDetectMsg);
    KernelTrace("body done");
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (WorldTrace{"main: main", "body done", "the run ended"}));
  EXPECT_EQ(result.errors, "");
}

// A world whose port is named registers it with the name server under its name and type "TUPort";
// a second world of the same name cannot start.
class NamedWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(NamedWorld); }
};

TEST(BootTest, WorldsRegisterTheirPortsByName) {
  KernelWorldResult result = RunBootedTest([] {
    TUNameServer names;
    unsigned long port = 0, spec = 0;
    ASSERT_EQ(names.Lookup("pckm", "TUPort", &port, &spec), 0);
    EXPECT_EQ(ObjectType(port), kPortType);
    NamedWorld world;
    ASSERT_EQ(world.Init(FourCharName("nmdw"), 1, 6000), 0);
    ASSERT_EQ(names.Lookup("nmdw", "TUPort", &port, &spec), 0);
    EXPECT_EQ(ObjectType(port), kPortType);
    NamedWorld twin;
    EXPECT_EQ(twin.Init(FourCharName("nmdw"), 1, 6000), -10068);
  });
  EXPECT_TRUE(WorldPassed(result));
}

const EnvTableRow kNoServices[] = {
    {FourCharName("krnl"), FourCharName("krnl"), FourCharName("kstk"), FourCharName("kstk"), kKernelClients,
     nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

const EnvTableRow kServicesOnly[] = {
    {FourCharName("krnl"), FourCharName("krnl"), FourCharName("kstk"), FourCharName("kstk"), kKernelClients,
     nullptr},
    {FourCharName("ksrv"), FourCharName("kstk"), FourCharName("kstk"), FourCharName("kstk"), kKernelClients,
     nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

const EnvTableRow kServicesAndUser[] = {
    {FourCharName("krnl"), FourCharName("krnl"), FourCharName("kstk"), FourCharName("kstk"), kKernelClients,
     nullptr},
    {FourCharName("ksrv"), FourCharName("kstk"), FourCharName("kstk"), FourCharName("kstk"), kKernelClients,
     nullptr},
    {FourCharName("user"), FourCharName("user"), FourCharName("user"), FourCharName("user"), kUserClients,
     nullptr},
    {0, 0, 0, 0, nullptr, nullptr},
};

void TraceServices() {
  KernelTrace("kernel services: %s", TaskNames().c_str());
}

TEST(BootTest, EdgeCasesOfTheEnvironmentTable) {
  struct Case {
    const char* what;
    BootedWorldOptions options;
    WorldTrace trace;
  };
  // In none of these boots does a 'main' task start, so the body never runs.
  BootedWorldOptions noServices;
  noServices.environments = kNoServices;
  noServices.bodyEnd = BootedBodyEnd::kNeverRuns;
  BootedWorldOptions servicesOnly;
  servicesOnly.environments = kServicesOnly;
  servicesOnly.kernelServices = TraceServices;
  servicesOnly.bodyEnd = BootedBodyEnd::kNeverRuns;
  BootedWorldOptions noUserMain;
  noUserMain.environments = kServicesAndUser;
  noUserMain.withUserMain = false;
  noUserMain.bodyEnd = BootedBodyEnd::kNeverRuns;
  const Case cases[] = {
      // Without 'ksrv' the user task ends after its set-up and only the idle task remains.
      {"no ksrv", noServices, {"the run ended"}},
      // With 'ksrv' but no 'user': no loader and no main, but the host's services procedure runs.
      {"ksrv only", servicesOnly, {"kernel services: OBJM idle ksrv mprr name ", "the run ended"}},
      // Without a host main the main task ends at once.
      {"no main", noUserMain, {"the run ended"}},
  };
  for (const Case& each : cases) {
    KernelWorldResult result = RunBootedWorld([] { KernelTrace("main ran"); }, each.options);
    EXPECT_EQ(result.exitStatus, 0) << each.what;
    EXPECT_TRUE(result.failures.empty()) << each.what;
    EXPECT_EQ(result.trace, each.trace) << each.what;
    EXPECT_EQ(result.errors, kIdleStopMessage) << each.what;
  }
}

}  // namespace

namespace {

// An exception that no handler takes, thrown by the booted body, reboots the machine: the run ends and
// the world reports at once (it used to hang with the machine locked until the world's time limit).
TEST(BootTest, AnUnhandledExceptionEndsTheRunAtOnce) {
  BootedWorldOptions throwing;
  throwing.bodyEnd = BootedBodyEnd::kThrows;
  KernelWorldResult result = RunBootedTest(
      [] {
        KernelTrace("throwing");
        ThrowMsg("nobody catches this");
      },
      throwing);
  EXPECT_EQ(result.exitStatus, 0) << result.errors;
  EXPECT_TRUE(result.failures.empty()) << result.failures.front();
  EXPECT_EQ(result.trace, (WorldTrace{"main: main", "throwing", "the run ended"}));
  EXPECT_NE(result.errors.find("Unhandled exception: nobody catches this--warm reboot!"), std::string::npos)
      << result.errors;
}

// A throw that nobody takes reboots the machine warm and ends the run without an error: the world
// still fails unless the test said its body ends that way, and a body that ends otherwise than said
// fails too.
TEST(BootTest, ABodyThatEndsOtherwiseThanSaidFailsTheWorld) {
  struct Case {
    const char* what;
    bool throws;
    BootedBodyEnd bodyEnd;
    std::vector<std::string> failures;
  };
  const Case cases[] = {
      {"returns as said", false, BootedBodyEnd::kRunsToItsEnd, {}},
      {"throws unsaid", true, BootedBodyEnd::kRunsToItsEnd, {"the test's body ran to its end"}},
      {"throws as said", true, BootedBodyEnd::kThrows, {}},
      {"returns where it should throw",
       false,
       BootedBodyEnd::kThrows,
       {"the test's body started and never returned"}},
      {"runs where it should not", false, BootedBodyEnd::kNeverRuns, {"the test's body never ran"}},
  };
  for (const Case& each : cases) {
    BootedWorldOptions options;
    options.bodyEnd = each.bodyEnd;
    const bool throws = each.throws;
    KernelWorldResult result = RunBootedTest(
        [throws] {
          if (throws) ThrowMsg("cut short");
        },
        options);
    EXPECT_EQ(result.exitStatus, 0) << each.what;
    EXPECT_EQ(result.failures, each.failures) << each.what;
  }
}

}  // namespace
