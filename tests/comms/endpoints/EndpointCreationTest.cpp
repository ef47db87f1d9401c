// Getting an endpoint: the class named by the options, the service started through the comm manager,
// and what is left when either fails.
#include "comms/endpoints/EndpointCreation.h"

#include <gtest/gtest.h>

#include <cstring>

#include "comms/endpoints/EndpointEventHandler.h"
#include "comms/manager/CommManager.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/endpoints/ScriptedEndpoint.h"
#include "tests/comms/tools/LoopbackTool.h"

namespace endpoint_creation_test {
namespace {

using client_world::RunClient;
using loopback_tool::kLoopService;
using loopback_tool::TLoopbackTool;

// A service that starts the loopback tool in two steps: Start launches the tool and sends it an
// open request, and DoneStarting later takes the result from the reply event. A failed launch is
// returned at once, with no open attempted.
class TCreationLoopService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override {
    auto* tool = new TLoopbackTool(serviceId);
    long result = StartCommTool(tool, serviceId, serviceInfo);
    // The tool object is deleted whether or not the launch worked, and before the open, which
    // needs only the port id that StartCommTool left in serviceInfo.
    delete tool;
    if (result != 0) return result;
    return OpenCommTool(serviceInfo->GetPortId(), options, this);
  }
  long DoneStarting(TAEvent* event, unsigned long, TServiceInfo*) override {
    return static_cast<TCommToolReply*>(event)->fResult;
  }
};
// With constinit the compiler rejects an initialiser that would run at start-up, so the class info
// is complete before any code can register it.
constinit const TClassInfo TCreationLoopService::kClassInfo =
    MakeClassInfo<TCreationLoopService>("TCreationLoopService", "TCMService", "serv\0loop\0", 0x10000);

class TTestEndpoint : public scripted_endpoint::ScriptedEndpoint {
 public:
  static const TClassInfo kClassInfo;
  TTestEndpoint() : ScriptedEndpoint(kEndpointClosed) {}
  // The test endpoint has nothing of its own to tear down, so Delete goes straight to the base
  // class's destruction.
  void Delete() { DestroyBaseEndpoint(); }
};
// A name of 64 characters: an option holding it has no terminating zero.
constexpr char kLongName[] = "TTestEndpointWhoseNameFillsTheWholeSixtyFourByteOptionDataXXXXXX";
// sizeof counts the ending zero, so 64 characters give 65. With a shorter name the copied data
// would contain a zero, and the unterminated case would no longer be tested.
static_assert(sizeof kLongName == kEndpointNameLength + 1);
constinit const TClassInfo TTestEndpoint::kClassInfo =
    MakeClassInfo<TTestEndpoint>("TTestEndpoint", "TEndpoint", kNoCapabilities, 0x10000);
// It differs from TTestEndpoint only in its class info, which registers it under the 64-character
// name.
class TLongNamedEndpoint : public TTestEndpoint {
 public:
  static const TClassInfo kClassInfo;
};
constinit const TClassInfo TLongNamedEndpoint::kClassInfo =
    MakeClassInfo<TLongNamedEndpoint>(kLongName, "TEndpoint", kNoCapabilities, 0x10000);

// Passed to CMAddROMServices as a function. A class left out here could not be found by name, and
// the tests that expect it would fail.
void RegisterCreationClasses() {
  TCreationLoopService::kClassInfo.Register();
  TTestEndpoint::kClassInfo.Register();
  TLongNamedEndpoint::kClassInfo.Register();
}

void BootManager() {
  CMAddROMServices(RegisterCreationClasses);
  // A failure is recorded but does not stop the calling test: even an ASSERT would only leave this
  // helper.
  EXPECT_EQ(InitializeCommManager(), 0);
}

// Builds the array with the service at index 0 and the optional class name at index 1, and returns
// the first non-zero result. Tests read option 0 back by that position, so the order matters.
long InsertOptions(TOptionArray& options, const char* endpointName, unsigned long service) {
  if (long result = options.Init()) return result;
  TCMOServiceIdentifier sid;
  sid.fServiceId = service;
  // The array has to keep its own copy: sid is gone when this function returns, yet tests still
  // read the option afterwards.
  if (long result = options.InsertOptionAt(0, &sid)) return result;
  if (endpointName == nullptr) return 0;
  TCMOEndpointName name(endpointName);
  return options.InsertOptionAt(1, &name);
}

TEST(EndpointCreationTest, TheNamedClassJoinsTheStartedTool) {
  RunClient([](TAppWorld*) {
    BootManager();
    TOptionArray options;
    ASSERT_EQ(InsertOptions(options, "TTestEndpoint", kLoopService), 0);
    // The pointer starts as a non-null dummy, so a CMGetEndpoint that reported success without
    // storing an endpoint would be caught by the checks that follow.
    TEndpoint* endpoint = reinterpret_cast<TEndpoint*>(1);
    ASSERT_EQ(CMGetEndpoint(&options, &endpoint, 1), 0);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->GetState(), kEndpointClosed);
    EXPECT_TRUE(endpoint->IsSync());
    EXPECT_TRUE(endpoint->OwnsTool());
    EXPECT_EQ(endpoint->GetClientHandler(), 0u);
    ASSERT_NE(endpoint->GetEventHandler(), nullptr);
    auto* sid = static_cast<TCMOServiceIdentifier*>(options.OptionAt(0));
    // Starting the service writes the tool's port id back into the caller's 'sid ' option, so that
    // option and the endpoint's handler must name the same port.
    EXPECT_EQ(endpoint->GetEventHandler()->GetServicePortId(), sid->fPortId);
    EXPECT_EQ(endpoint->GetEventHandler()->GetEventID(), kLoopService);
    TCMOTransportInfo info;
    EXPECT_EQ(endpoint->GetInfo(&info), 0);
    EXPECT_EQ(info.Label(), OptionLabel("tinf"));
    // The caller owns the endpoint it was given and has to end it with Delete.
    endpoint->Delete();
  });
}

TEST(EndpointCreationTest, FailuresLeaveNoEndpoint) {
  RunClient([](TAppWorld*) {
    BootManager();
    struct Case {
      const char* name;
      unsigned long service;
      long result;
    };
    // Each case breaks one thing: an unknown class with a service that exists, then an unknown
    // service with a known class and with no class name at all.
    const Case cases[] = {
        {"TNoSuchEndpoint", kLoopService, kCMErrNoEndpointClass},
        {"TTestEndpoint", OptionLabel("none"), kCMErrNoServiceImplementation},
        {nullptr, OptionLabel("none"), kCMErrNoServiceImplementation},
    };
    for (const Case& c : cases) {
      TOptionArray options;
      ASSERT_EQ(InsertOptions(options, c.name, c.service), 0);
      // Starting from a dummy value shows that a failure actively sets the caller's pointer to
      // null instead of leaving it alone.
      TEndpoint* endpoint = reinterpret_cast<TEndpoint*>(1);
      EXPECT_EQ(CMGetEndpoint(&options, &endpoint, 1), c.result) << (c.name ? c.name : "none");
      EXPECT_EQ(endpoint, nullptr);
      // An unknown class starts no service: the 'sid ' option is left unprocessed.
      if (c.result == kCMErrNoEndpointClass) {
        EXPECT_FALSE(options.OptionAt(0)->IsProcessed());
      }
    }
  });
}

TEST(EndpointCreationTest, WithoutANameTheSerialEndpointIsMade) {
  RunClient([](TAppWorld*) {
    BootManager();
    TOptionArray options;
    // A null name adds no name option at all, which is different from an option holding an empty
    // name.
    ASSERT_EQ(InsertOptions(options, nullptr, kLoopService), 0);
    TEndpoint* endpoint = nullptr;
    ASSERT_EQ(CMGetEndpoint(&options, &endpoint, 0), 0);
    ASSERT_NE(endpoint, nullptr);
    // RegisterCreationClasses does not register this class, so the default cannot be one of the
    // test's own endpoints.
    EXPECT_STREQ(endpoint->ClassInfo()->ImplementationName(), "TSerialEndpoint");
    EXPECT_EQ(endpoint->GetState(), kEndpointClosed);
    endpoint->Delete();
  });
}

TEST(EndpointCreationTest, AnEndpointNameWithoutAZeroIsReadWithinTheOption) {
  RunClient([](TAppWorld*) {
    BootManager();
    TOptionArray options;
    ASSERT_EQ(InsertOptions(options, nullptr, kLoopService), 0);
    TCMOEndpointName name;
    // Exactly 64 characters are copied, without the zero, which fills fClassName completely.
    std::memcpy(name.fClassName, kLongName, kEndpointNameLength);
    ASSERT_EQ(options.InsertOptionAt(1, &name), 0);
    // The next option's label follows the data at once: read on to a zero, the name would take its
    // letters and name no class.
    TCMOTransportInfo trailer;
    ASSERT_EQ(options.InsertOptionAt(2, &trailer), 0);
    TEndpoint* endpoint = nullptr;
    ASSERT_EQ(CMGetEndpoint(&options, &endpoint, 0), 0);
    ASSERT_NE(endpoint, nullptr);
    // The whole name is compared: a lookup that dropped the last character or read one too many
    // would not have found this class.
    EXPECT_STREQ(endpoint->ClassInfo()->ImplementationName(), kLongName);
    endpoint->Delete();
  });
}

}  // namespace
}  // namespace endpoint_creation_test
