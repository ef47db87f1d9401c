// The serial-chip registry in a booted world: slots and ids, names in the configuration server,
// lookups, matching a chip to the kind a client asks for, default locations and claims through the name server.
#include "comms/serial/SerialChipRegistry.h"

#include <gtest/gtest.h>

#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "tests/comms/serial/FakeSerialChip.h"
#include "tests/support/TaskBodies.h"

namespace serial_chip_registry_test {
namespace {

using fake_serial_chip::NewFakeChip;
using fake_serial_chip::TFakeSerialChip;

// Checks the registry from the client's side, with fake chips registered under four-character
// locations and found again by chip, location, id or option. Each test hands a body to
// RunWithRegistry, which boots a world, makes the registry and only then runs the body, so a body
// can fetch the registry straight away. An id is 0x80 plus the slot number, and because the first
// chip registered goes into slot 1, the expected ids in these tests start at 0x81. Lookups by
// chip, location or option answer 0 when nothing is found.
constexpr unsigned long Code(const char (&code)[5]) {
  return OptionLabel(code);
}

// The body passes through a static because the lambda given to RunBootedTest captures nothing; a
// static local can be used without a capture. Each call overwrites it, so two runs must not
// overlap. Bodies are plain function pointers, so they cannot capture either.
void RunWithRegistry(void (*body)()) {
  static void (*gBody)();
  gBody = body;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    KernelCheck(InitSerialChipRegistry() == 0, "registry made");
    gBody();
  })));
}

TEST(SerialChipRegistry, IsMadeOnceAndNamedInTheNameServer) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    KernelCheck(registry != nullptr, "registry exists");
    // Repeating the init must succeed without making a second registry, since clients may already
    // hold the first pointer.
    KernelCheck(InitSerialChipRegistry() == 0, "a second init answers 0");
    KernelCheck(GetSerialChipRegistry() == registry, "the same registry");
    TUNameServer names;
    unsigned long value = 0, spec = 0;
    KernelCheck(names.Lookup("PTheSerChipRegistry", "", &value, &spec) == 0, "registry name registered");
    // The name carries the registry's address as an integer, so a lookup leads to the same object
    // as GetSerialChipRegistry.
    KernelCheck(value == reinterpret_cast<unsigned long>(registry), "its value is the registry");
  });
}

// Nine chips compete for eight slots, which shows the order of filling, the refusal when full and
// the reuse of freed slots.
TEST(SerialChipRegistry, SlotsFillAfterTheLastOneTakenAndWrap) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    const unsigned long locations[9] = {Code("ch00"), Code("ch01"), Code("ch02"), Code("ch03"), Code("ch04"),
                                        Code("ch05"), Code("ch06"), Code("ch07"), Code("ch08")};
    TFakeSerialChip* chips[9];
    for (int i = 0; i < 9; ++i)
      chips[i] = NewFakeChip(locations[i]);
    // The search starts after the last slot taken, which starts at 0: slots 1..7, then 0.
    const unsigned long expected[8] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x80};
    // Each chip is looked up in all four directions right after it is registered, so a wrong slot
    // shows at the step that caused it.
    for (int i = 0; i < 8; ++i) {
      KernelCheck(registry->Register(chips[i], locations[i]) == 0, "register");
      KernelCheck(registry->FindByChip(chips[i]) == expected[i], "id by chip");
      KernelCheck(registry->FindByLocation(locations[i]) == expected[i], "id by location");
      KernelCheck(registry->GetChipPtr(expected[i]) == chips[i], "chip by id");
      KernelCheck(registry->GetChipLocation(expected[i]) == locations[i], "location by id");
    }
    KernelCheck(registry->Register(chips[8], locations[8]) == kSerChipErrRegistryFull, "ninth refused");
    // A refused registration must leave no trace behind, or the chip could be found under an id it
    // never received.
    KernelCheck(registry->FindByChip(chips[8]) == 0, "ninth not stored");

    // The configuration server holds each location with the chip's id.
    TUConfigServer config;
    unsigned long value = 0, spec = 0;
    KernelCheck(config.LookupULongName(Code("ch03"), "TSerialChip", &value, &spec) == 0, "name of ch03");
    // Chip 3 went into slot 4, because filling began at slot 1, hence 0x80 + 4.
    KernelCheck(value == 0x84, "its value is the id");

    // Freeing slot 3 and slot 5: the next search starts after slot 7 (the full search stopped
    // there), wraps and takes slot 3 first, then slot 5.
    KernelCheck(registry->UnRegister(chips[4]) == 0, "unregister slot 5");
    KernelCheck(registry->UnRegister(chips[2]) == 0, "unregister slot 3");
    // Unregistering has to take the name out as well, or a client could still look up an id whose
    // slot is free.
    KernelCheck(config.LookupULongName(Code("ch02"), "TSerialChip", &value, &spec) != 0, "name removed");
    KernelCheck(registry->UnRegister(chips[2]) == kSerChipErrNotRegistered, "unregistered twice");
    KernelCheck(registry->Register(chips[8], locations[8]) == 0, "register into a freed slot");
    KernelCheck(registry->FindByChip(chips[8]) == 0x83, "slot 3 taken");
    // After slot 3 the search goes on at slot 4, which is taken, and reaches slot 5. The chip that
    // had id 0x83 now gets 0x85, so an id must not be kept across an unregister.
    KernelCheck(registry->Register(chips[2], locations[2]) == 0, "register again");
    KernelCheck(registry->FindByChip(chips[2]) == 0x85, "slot 5 taken");
    // The qualified call is needed because the fake declares its own empty Delete, which a plain
    // chip->Delete() would run instead.
    for (TFakeSerialChip* chip : chips)
      chip->TProtocol::Delete();
  });
}

TEST(SerialChipRegistry, InvalidIdsFindNothing) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    TFakeSerialChip* chip = NewFakeChip(kHWLocExternalSerial);
    KernelCheck(registry->Register(chip, kHWLocExternalSerial) == 0, "register");
    // 0 and 127 lie below the first id, 0x80, and 136 is 0x88, one past the last, 0x87. The low
    // byte of 0x180 is 0x80, so an id cut to eight bits would wrongly pass as slot 0.
    for (unsigned long id : {0UL, 127UL, 136UL, 0x180UL}) {
      KernelCheck(registry->GetChipPtr(id) == nullptr, "no chip for an invalid id");
      KernelCheck(registry->GetChipLocation(id) == 0, "no location for an invalid id");
      KernelCheck(registry->ClaimSerialChip(id, 0, 1) == kSerChipErrNotRegistered, "claim refused");
    }
    // 0x80 is a valid id, but the only chip went into slot 1, so slot 0 is still free.
    KernelCheck(registry->GetChipPtr(0x80) == nullptr, "a free slot has no chip");
    KernelCheck(registry->FindByLocation(kHWLocBuiltInIR) == 0, "no chip at 'infr'");
    // Null must count as not found even though seven slots are free.
    KernelCheck(registry->FindByChip(nullptr) == 0, "null chip");
    KernelCheck(registry->UnRegister(nullptr) == kSerChipErrNotRegistered, "null chip unregistered");
    chip->TProtocol::Delete();
  });
}

TEST(SerialChipRegistry, FindByOptionAppliesEveryCondition) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    TFakeSerialChip* refusing = NewFakeChip(Code("refu"));
    // ProcessOption now answers -1, so this chip can never be chosen, not even by its own
    // location. It sits in the first slot searched, which shows that a refusal does not end the
    // search.
    refusing->fRefuseOptions = true;
    TFakeSerialChip* busy = NewFakeChip(kHWLocExternalSerial);
    SCCChannelInts handlers;
    // An installed owner is what makes the fake report itself as not free; the chip's own address
    // serves as a non-null owner.
    busy->InstallChipHandler(busy, &handlers);
    TFakeSerialChip* free = NewFakeChip(kHWLocBuiltInIR);
    // This is the fake's usual 0x23 plus 0x1000, so a request for 0x1000 fits this chip alone,
    // while 0x40 is in neither chip's features.
    free->fFeatures = 0x1023;
    free->fFirstHalf = 7;
    KernelCheck(registry->Register(refusing, refusing->fLocation) == 0, "register refusing");  // 0x81
    KernelCheck(registry->Register(busy, busy->fLocation) == 0, "register busy");              // 0x82
    KernelCheck(registry->Register(free, free->fLocation) == 0, "register free");              // 0x83

    // A zero field sets no condition, and an expected 0 means that no chip fits. When several fit,
    // the lowest slot here wins: both answering chips report full capability masks, so asking for
    // 0xFF finds 0x82 and not 0x83.
    struct Case {
      const char* what;
      unsigned long location, features;
      uint8_t mask0, mustBeFree;
      uint16_t first, second;
      unsigned long expected;
    };
    const Case cases[] = {
        {"default: the first chip without handlers", 0, 0, 0, 1, 0, 0, 0x83},
        {"available not asked: the busy chip", 0, 0, 0, 0, 0, 0, 0x82},
        {"by location", kHWLocExternalSerial, 0, 0, 0, 0, 0, 0x82},
        {"location of the refusing chip", Code("refu"), 0, 0, 0, 0, 0, 0},
        {"feature bits", 0, 0x1000, 0, 0, 0, 0, 0x83},
        {"feature bits no chip has", 0, 0x40, 0, 0, 0, 0, 0},
        {"capability masks", 0, 0, 0xFF, 0, 0, 0, 0x82},
        {"first half matches", 0, 0, 0, 0, 7, 0, 0x83},
        {"first half differs", 0, 0, 0, 0, 8, 0, 0},
        {"second half differs", 0, 0, 0, 0, 0, 3, 0},
        {"busy chip asked to be free", kHWLocExternalSerial, 0, 0, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
      // A new spec for each case keeps values from one query out of the next.
      TCMOSerialChipSpec spec;
      spec.fWhichFields = c.location;
      spec.fFeatures = c.features;
      spec.fCapabilityMasks[0] = c.mask0;
      spec.fMustBeFree = c.mustBeFree;
      spec.fFirstHalf = c.first;
      spec.fSecondHalf = c.second;
      unsigned long found = registry->FindByOption(&spec);
      // The failing check reports only the case's name, so the id that was found is traced first.
      if (found != c.expected) KernelTrace("case %s: found %#lx", c.what, found);
      KernelCheck(found == c.expected, c.what);
    }
    refusing->TProtocol::Delete();
    busy->TProtocol::Delete();
    free->TProtocol::Delete();
  });
}

// The last argument of SetDefaultChip chooses the behaviour: 1 keeps a default that exists, 0
// replaces it.
TEST(SerialChipRegistry, DefaultLocationsKeepOrReplace) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    const unsigned long service = Code("aser");
    unsigned long location = 0;
    KernelCheck(registry->GetDefaultChip(service, &location) != 0, "no default yet");
    location = kHWLocBuiltInIR;
    KernelCheck(registry->SetDefaultChip(service, &location, 1) == 0, "set a first default");
    unsigned long found = 0;
    KernelCheck(registry->GetDefaultChip(service, &found) == 0 && found == kHWLocBuiltInIR, "default read");
    location = kHWLocBuiltInModem;
    KernelCheck(registry->SetDefaultChip(service, &location, 1) == kSerChipErrDefaultExists, "kept");
    KernelCheck(location == kHWLocBuiltInIR, "the caller learns the existing default");
    KernelCheck(registry->GetDefaultChip(service, &found) == 0 && found == kHWLocBuiltInIR, "unchanged");
    // The refused call wrote the existing default into location, so the modem has to be put back;
    // otherwise the replacement would store the old value again.
    location = kHWLocBuiltInModem;
    KernelCheck(registry->SetDefaultChip(service, &location, 0) == 0, "replaced");
    KernelCheck(registry->GetDefaultChip(service, &found) == 0 && found == kHWLocBuiltInModem, "new default");
    location = 0;
    registry->SetDefaultChip(service, &location, 0);
    // Removal is judged by this lookup failing, as it did before a default was first set.
    KernelCheck(registry->GetDefaultChip(service, &found) != 0, "a zero location removes the default");
  });
}

// A claim passes the claimant's port id, and a port id of 0 gives the chip back.
TEST(SerialChipRegistry, ClaimsGoThroughTheNameServer) {
  RunWithRegistry([] {
    PSerialChipRegistry* registry = GetSerialChipRegistry();
    TFakeSerialChip* chip = NewFakeChip(kHWLocExternalSerial);
    KernelCheck(registry->Register(chip, kHWLocExternalSerial) == 0, "register");
    unsigned long id = registry->FindByLocation(kHWLocExternalSerial);
    TUPort port;
    KernelCheck(port.Init() == 0, "a claimant's port");
    KernelCheck(registry->ClaimSerialChip(id, 0, port.GetId()) == 0, "claimed");
    KernelCheck(registry->ClaimSerialChip(id, 0, 0) == 0, "given back");
    // A second claim shows that giving the chip back really left it claimable.
    KernelCheck(registry->ClaimSerialChip(id, 0, port.GetId()) == 0, "claimed again once free");
    KernelCheck(registry->ClaimSerialChip(id, 0, 0) == 0, "given back again");
    chip->TProtocol::Delete();
  });
}

}  // namespace
}  // namespace serial_chip_registry_test
