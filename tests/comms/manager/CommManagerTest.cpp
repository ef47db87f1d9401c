// The comm manager in booted worlds: a test-only service ('loop') starts the loopback tool through
// `StartCommTool` and opens it through `OpenCommTool`, so a start runs the whole road from the client
// through the 'cmgr' world to the tool task and back.
#include "comms/manager/CommManager.h"

#include <gtest/gtest.h>

#include "comms/tools/OptionCatalogue.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace comm_manager_test {
namespace {

using loopback_tool::kLoopService;
using loopback_tool::TLoopbackTool;

// Starts services through the comm manager and checks the ports, versions and error codes that
// come back. RunManager boots a world, lists the four services below and starts the manager before
// a test's body runs, so a body can call the CM functions at once. A start leads to a service's
// Start, and the tool's reply to the open request is read in DoneStarting. The registrar test
// boots a world without that setup, because it counts the very list the setup would add to.
class TLoopService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    auto* tool = new TLoopbackTool(serviceId);
    long result = StartCommTool(tool, serviceId, serviceInfo);
    // The tool object is freed before the result is looked at, so a failed start does not leak it.
    // Nothing after this line may use it; the open goes by the port id in serviceInfo.
    delete tool;
    if (result != 0) return result;
    return OpenCommTool(serviceInfo->GetPortId(), options, this);
  }
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) override {
    // The size is checked before the cast because a shorter event holds no whole TCommToolReply to
    // read.
    if (size < sizeof(TCommToolReply)) return -1;
    return static_cast<TCommToolReply*>(event)->fResult;
  }
};
// In the version entry an octal escape takes at most three digits, so \0001 is a zero byte
// followed by the character 1. Written as \01 it would be a single byte of value 1, and the entry
// would lose its separator.
constinit const TClassInfo TLoopService::kClassInfo =
    MakeClassInfo<TLoopService>("TLoopService", "TCMService", "serv\0loop\0vern\0001\0", 0x10000);

// A service that sends its tool the open request and then fails.
class TFailingService : public TLoopService {
 public:
  static const TClassInfo kClassInfo;
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    long sent = TLoopService::Start(options, serviceId, serviceInfo);
    // A 1 from the loop start means the open request is on its way, and only that becomes -16100.
    // Other results pass through, so a start that broke earlier shows its own code.
    return sent == 1 ? -16100 : sent;
  }
};
constinit const TClassInfo TFailingService::kClassInfo =
    MakeClassInfo<TFailingService>("TFailingService", "TCMService", "serv\0fail\0", 0x10000);

// Two versions of a service that is never started, for the version search.
class TVersionOne : public TLoopService {
 public:
  // Declared again to hide the inherited member. Without it TVersionOne::kClassInfo would name the
  // loop service's record, and version 1 of this service would not be registered.
  static const TClassInfo kClassInfo;
};
constinit const TClassInfo TVersionOne::kClassInfo =
    MakeClassInfo<TVersionOne>("TVersionOne", "TCMService", "serv\0vers\0vern\0001\0", 0x10000);
class TVersionThree : public TLoopService {
 public:
  static const TClassInfo kClassInfo;
};
// Versions 1 and 3 share one service name; the gap at 2 gives the search a version that is missing
// between two present ones.
constinit const TClassInfo TVersionThree::kClassInfo =
    MakeClassInfo<TVersionThree>("TVersionThree", "TCMService", "serv\0vers\0vern\0003\0", 0x10000);

void RegisterTestServices() {
  TLoopService::kClassInfo.Register();
  TFailingService::kClassInfo.Register();
  TVersionOne::kClassInfo.Register();
  TVersionThree::kClassInfo.Register();
}

void Boot() {
  CMAddROMServices(RegisterTestServices);
  KernelCheck(InitializeCommManager() == 0, "comm manager started");
}

void RunManager(void (*body)()) {
  // The lambda captures nothing, and a static can be used inside it without a capture, which is
  // how the body gets in. There is one slot, overwritten at each call, so runs must follow one
  // another and not nest.
  static void (*gBody)();
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    Boot();
    gBody();
  })));
}

TEST(CommManagerTest, ASecondStartIsRefused) {
  RunManager([] {
    EXPECT_EQ(InitializeCommManager(), kCMErrAlreadyRunning);
    TUPort port;
    // The refused second start must leave the first manager's port in place.
    EXPECT_EQ(GetCommManagerPort(&port), 0);
  });
}

// Nine distinct functions, one more than the list holds. Their bodies are empty because only their
// addresses matter here.
void Registrar0() {}
void Registrar1() {}
void Registrar2() {}
void Registrar3() {}
void Registrar4() {}
void Registrar5() {}
void Registrar6() {}
void Registrar7() {}
void Registrar8() {}

TEST(CommManagerTest, RegistrarsAreListedOnceAndAtMostEight) {
  // RunManager is not used, since its own registrar would already take one entry and shift the
  // counts.
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    CMAddROMServices(Registrar0);
    CMAddROMServices(Registrar0);
    EXPECT_EQ(gROMServiceRegistrarCount, 1);
    // Registrar0 holds slot 0, so Registrar1 to Registrar7 fill slots 1 to 7 and Registrar8 finds
    // the list full. Slot 7 still holding Registrar7 shows that the extra one was dropped and did
    // not replace the last entry.
    for (CommServiceRegistrar registrar :
         {Registrar1, Registrar2, Registrar3, Registrar4, Registrar5, Registrar6, Registrar7, Registrar8})
      CMAddROMServices(registrar);
    EXPECT_EQ(gROMServiceRegistrarCount, kMaxROMServiceRegistrars);
    EXPECT_EQ(gROMServiceRegistrars[7], Registrar7);
  })));
}

TEST(CommManagerTest, StartingTwiceWithOneArrayAnswersTheSecondFromTheServiceOption) {
  RunManager([] {
    TOptionArray options;
    ASSERT_EQ(options.Init(), 0);
    TCMOServiceIdentifier sid;
    sid.fServiceId = kLoopService;
    ASSERT_EQ(options.InsertOptionAt(0, &sid), 0);
    TServiceInfo info;
    ASSERT_EQ(CMStartService(&options, &info), 0);
    EXPECT_TRUE(info.PortValid());
    EXPECT_NE(info.GetPortId(), 0u);
    EXPECT_EQ(info.GetServiceId(), kLoopService);
    // The result is read from the array's own entry, because that entry is what the second start
    // will be given.
    auto* kept = static_cast<TCMOServiceIdentifier*>(options.OptionAt(0));
    EXPECT_EQ(kept->fPortId, info.GetPortId());
    EXPECT_TRUE(kept->IsProcessed());
    // The first start left the option marked as processed. Resetting it puts it forward again, and
    // its port id has to survive the reset for the second answer to match the first.
    kept->Reset();
    TServiceInfo again;
    ASSERT_EQ(CMStartService(&options, &again), 0);
    EXPECT_EQ(again.GetPortId(), info.GetPortId());
    EXPECT_EQ(again.GetServiceId(), kLoopService);
  });
}

TEST(CommManagerTest, StartErrors) {
  RunManager([] {
    TOptionArray none;
    ASSERT_EQ(none.Init(), 0);
    TServiceInfo info;
    EXPECT_EQ(CMStartService(&none, &info), kCMErrNoServiceOption);
    // The array now has a service option, so the failure moves on from a missing option to a
    // service that nobody implements.
    TCMOServiceIdentifier unknown;
    unknown.fServiceId = OptionLabel("none");
    ASSERT_EQ(none.InsertOptionAt(0, &unknown), 0);
    EXPECT_EQ(CMStartService(&none, &info), kCMErrNoServiceImplementation);
    EXPECT_FALSE(info.PortValid());

    // A service whose start fails after its open went out answers its error; the open's late answer
    // finds nothing and the manager serves on.
    TOptionArray failing;
    ASSERT_EQ(failing.Init(), 0);
    TCMOServiceIdentifier fail;
    fail.fServiceId = OptionLabel("fail");
    ASSERT_EQ(failing.InsertOptionAt(0, &fail), 0);
    // The failing service gives this code only when its open request was sent, so seeing it also
    // proves that the open went out.
    EXPECT_EQ(CMStartService(&failing, &info), -16100);
    TOptionArray loop;
    ASSERT_EQ(loop.Init(), 0);
    TCMOServiceIdentifier sid;
    sid.fServiceId = kLoopService;
    ASSERT_EQ(loop.InsertOptionAt(0, &sid), 0);
    EXPECT_EQ(CMStartService(&loop, &info), 0);
    EXPECT_TRUE(info.PortValid());
  });
}

TEST(CommManagerTest, ServiceVersions) {
  RunManager([] {
    struct Case {
      unsigned long service;
      unsigned long asked;
      long result;
      unsigned long version;
    };
    // The version is both input and output. A successful search replaces it with the version
    // found, as the highest of 1 and 3 gives 3; a failed one leaves the number asked for, as with
    // 2.
    const Case cases[] = {
        {OptionLabel("loop"), kCMAnyVersion, 0, 1},
        {OptionLabel("vers"), kCMHighestVersion, 0, 3},
        {OptionLabel("vers"), 3, 0, 3},
        {OptionLabel("vers"), 2, kCMErrNoServiceVersion, 2},
        {OptionLabel("loop"), kCMHighestVersion, 0, 1},
        {OptionLabel("none"), 0, kCMErrNoServiceVersion, 0},
    };
    for (const Case& c : cases) {
      unsigned long version = c.asked;
      EXPECT_EQ(CMGetServiceVersion(c.service, &version), c.result) << c.asked;
      EXPECT_EQ(version, c.version) << c.asked;
    }
  });
}

TEST(CommManagerTest, LastDeviceAndPackage) {
  RunManager([] {
    TConnectedDevice device;
    EXPECT_EQ(CMGetLastDevice(&device), kCMErrNoLastDevice);
    device.fWord = 7;
    device.fType = OptionLabel("prnt");
    device.fManufacturer = OptionLabel("acme");
    device.fVersion = OptionLabel("v1.0");
    TTime before = GetGlobalTime();
    EXPECT_EQ(CMSetLastDevice(&device), 0);
    TConnectedDevice back;
    EXPECT_EQ(CMGetLastDevice(&back), 0);
    EXPECT_EQ(back.fWord, 7u);
    EXPECT_EQ(back.fType, OptionLabel("prnt"));
    EXPECT_EQ(back.fManufacturer, OptionLabel("acme"));
    EXPECT_EQ(back.fVersion, OptionLabel("v1.0"));
    // The test never sets fTime, so the stamp must come from the set call and lie between the two
    // clock readings. Equal times pass, since each check only rules out the wrong order.
    EXPECT_FALSE(back.fTime < before);
    EXPECT_FALSE(GetGlobalTime() < back.fTime);

    // Both start at 1 so that the later 5 and 6 can only come from the successful get.
    unsigned long first = 1, second = 1;
    EXPECT_EQ(CMSCPGetLastLoadedPackage(&first, &second), kCMErrNoLastPackage);
    EXPECT_EQ(CMSCPSetLastLoadedPackage(5, 6), 0);
    EXPECT_EQ(CMSCPGetLastLoadedPackage(&first, &second), 0);
    EXPECT_EQ(first, 5u);
    EXPECT_EQ(second, 6u);
  });
}

TEST(CommManagerTest, InterconnectLoaderAndUnknownRequests) {
  RunManager([] {
    TCMWordsEvent request(kCMInterconnect);
    TCMEvent reply;
    request.fFirst = 0;
    EXPECT_EQ(CMSendMessage(&request, sizeof request, &reply, sizeof reply), kCMErrUnknownRequest);
    request.fFirst = 1;
    EXPECT_EQ(CMSendMessage(&request, sizeof request, &reply, sizeof reply), kCMErrUnknownRequest);
    // The same request, with fFirst still 1, was refused a moment ago. With the busy flag raised
    // by hand it is accepted, and handling it lowers the flag again.
    gSCPDevicePackageBusy = 1;
    EXPECT_EQ(CMSendMessage(&request, sizeof request, &reply, sizeof reply), 0);
    EXPECT_EQ(gSCPDevicePackageBusy, 0);
    // Without a loader hook no loader run starts.
    EXPECT_EQ(CMSCPLoad(kSCPCheckTime, 2, OptionLabel("****")), kCMErrLoaderBusy);
    for (unsigned long code : {0ul, 3ul, 10ul, 99ul}) {
      TCMWordsEvent other(code);
      EXPECT_EQ(CMSendMessage(&other, sizeof other, &reply, sizeof reply), kCMErrUnknownRequest) << code;
    }
  });
}

}  // namespace
}  // namespace comm_manager_test
