// The sound driver protocol: the slots the server calls, the dispatchers that a host's audio thread
// calls, capabilities, the host's registration hook and the names by which the driver is made.
#include <gtest/gtest.h>

#include <cstddef>

#include "cards-sound/sound/SoundDriver.h"
#include "cards-sound/sound/SoundErrors.h"
#include "tests/cards-sound/sound/TestSoundDriver.h"
#include "tests/support/TaskBodies.h"

namespace {

// The object's layout: the table of operations, the protocol part, then the callbacks.
static_assert(sizeof(PSoundDriver) == sizeof(void*) + sizeof(TProtocol) + 4 * sizeof(void*));

// Builds recording test drivers from class records, calls them through the dispatchers and the
// interface, and compares the answers and the log of calls. The capability and callback tests make
// their drivers straight from a class record, while the last test looks them up by name in a
// booted kernel. The callback counter and the host's hook are globals, so the callback test zeroes
// its counter first and the hook test leaves the hook null for later tests.
long gCallbackCount = 0;
void* gCallbackArgument = nullptr;
long CountCallback(void* argument) {
  ++gCallbackCount;
  gCallbackArgument = argument;
  return 0;
}

TEST(SoundDriver, DispatchersCallTheHandlerSlotThenTheCallback) {
  TTestSoundDriver* driver =
      static_cast<TTestSoundDriver*>(NewProtocolFrom<PSoundDriver>(TTestSoundDriver::kClassInfo));
  ASSERT_NE(driver, nullptr);
  gCallbackCount = 0;
  EXPECT_EQ(driver->OutputIntHandlerDispatcher(), 26) << "no callback set yet";
  EXPECT_EQ(gCallbackCount, 0);
  // The two callbacks get different arguments, so the recorded pointer tells which one ran: the
  // address of marker for output, the driver itself for input.
  int marker = 0;
  driver->SetOutputCallbackProc(CountCallback, &marker);
  driver->SetInputCallbackProc(CountCallback, driver);
  // CountCallback returns 0, so 26 here shows that the dispatcher passes on the handler's result,
  // not the callback's.
  EXPECT_EQ(driver->OutputIntHandlerDispatcher(), 26);
  EXPECT_EQ(gCallbackArgument, &marker);
  EXPECT_EQ(driver->InputIntHandlerDispatcher(), 27);
  EXPECT_EQ(gCallbackArgument, driver);
  // Three dispatches but two callbacks, since the first ran before one was set.
  EXPECT_EQ(gCallbackCount, 2);
  EXPECT_EQ(driver->calls,
            (std::vector<std::string>{"OutputIntHandler", "OutputIntHandler", "InputIntHandler"}));
  // Called through the interface, the slots reach the driver.
  PSoundDriver* asInterface = driver;
  TSoundDriverInfo info{};
  info.version = 1;
  asInterface->GetDriverInfo(&info);
  // The rate sits in the upper 16 bits: 22050 << 16 is 1445068800.
  EXPECT_EQ(info.sampleRate, 22050UL << 16);
  EXPECT_EQ(asInterface->OutputActive(3), 0);
  EXPECT_EQ(driver->calls.back(), "OutputActive(3)");
  driver->Delete();
}

TEST(SoundDriver, CapabilitiesComeFromTheClassRecord) {
  PSoundDriver* outputOnly = NewProtocolFrom<PSoundDriver>(TTestSoundDriver::kClassInfo);
  PSoundDriver* both = NewProtocolFrom<PSoundDriver>(TTestSoundDriver::kMainClassInfo);
  PSoundDriver* inputOnly = NewProtocolFrom<PSoundDriver>(TTestSoundDriver::kCirrusClassInfo);
  // The null row requires a missing driver to answer "not supported" for both directions.
  struct Case {
    PSoundDriver* driver;
    long output;
    long input;
  } cases[] = {{outputOnly, 0, kSoundErrNotSupported},
               {both, 0, 0},
               {inputOnly, kSoundErrNotSupported, 0},
               {nullptr, kSoundErrNotSupported, kSoundErrNotSupported}};
  for (const Case& c : cases) {
    EXPECT_EQ(RequireSoundCapability(c.driver, kSoundOutputCapability), c.output);
    EXPECT_EQ(RequireSoundCapability(c.driver, kSoundInputCapability), c.input);
  }
  outputOnly->Delete();
  both->Delete();
  inputOnly->Delete();
}

long gHookCalls = 0;

TEST(SoundDriver, TheHostsHookRegistersTheDriver) {
  gHostRegisterSoundDriver = nullptr;
  // Having no hook counts as success, not as an error.
  EXPECT_EQ(RegisterSoundHardwareDriver(), 0);
  gHostRegisterSoundDriver = [] {
    ++gHookCalls;
    return 5L;
  };
  EXPECT_EQ(RegisterSoundHardwareDriver(), 5);
  EXPECT_EQ(gHookCalls, 1);
  gHostRegisterSoundDriver = nullptr;
}

// The driver is made by name through the registry, which runs in the booted kernel.
TEST(SoundDriver, TheMainDriverIsTakenFirstThenTheCirrusDriver) {
  KernelWorldResult result = RunBootedTest([] {
    // Starts as a non-null dummy, never dereferenced, so the null check below proves that a failed
    // creation clears the pointer.
    PSoundDriver* driver = reinterpret_cast<PSoundDriver*>(1);
    EXPECT_EQ(CreateSoundHardwareDriver(&driver), kSoundErrNoDriver);
    EXPECT_EQ(driver, nullptr);

    TTestSoundDriver::kCirrusClassInfo.Register();
    ASSERT_EQ(CreateSoundHardwareDriver(&driver), 0);
    EXPECT_STREQ(driver->ClassInfo()->ImplementationName(), "PCirrusSoundDriver");
    EXPECT_TRUE(driver->Can(kSoundInputCapability));
    driver->Delete();

    // The Cirrus record stays registered, so both are now available and the main driver must win.
    TTestSoundDriver::kMainClassInfo.Register();
    ASSERT_EQ(CreateSoundHardwareDriver(&driver), 0);
    EXPECT_STREQ(driver->ClassInfo()->ImplementationName(), "PMainSoundDriver");
    driver->Delete();
  });
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace
