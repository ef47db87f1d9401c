// The kernel glue of ARM drivers that needs no task world: message contents between the two layouts,
// events, ports and times as ARM objects, delay timers and the pseudo-random numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "kernel/host/FIQTimer.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMKernelGlue.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/packages/native/GlueTestFixture.h"

namespace arm_kernel_glue_test {

using namespace glue_test_fixture;

class ARMKernelGlueTest : public GlueFixture<::testing::Test> {
 protected:
  void SetUp() override {
    InstallARMProtocols();
    MakeWorld();
  }
  unsigned int Word(unsigned int address) {
    unsigned int value = 0;
    EXPECT_TRUE(ARMRead32(address, &value));
    return value;
  }
};

TEST_F(ARMKernelGlueTest, MessagesBetweenTheLayouts) {
  // A 20-byte ARM event: class, id and 12 bytes of data.
  unsigned int event = ARMAlloc(64, true);
  const unsigned char arm[20] = {'v', 'e', 'l', 't', 'a', 'b', 'c', 'd', 1,  2,
                                 3,   4,   5,   6,   7,   8,   9,   10,  11, 12};
  for (unsigned int k = 0; k < 20; ++k)
    ARMWrite8(event + k, arm[k]);
  EXPECT_EQ(HostSizeFor(nullptr, event, 20), 28u);
  EXPECT_EQ(HostSizeFor(nullptr, event, 6), 6u);
  EXPECT_EQ(HostSizeFor(nullptr, 0, 20), 28u);
  unsigned char host[28];
  Widen(nullptr, event, 20, host);
  uint64_t fields[2];
  std::memcpy(fields, host, sizeof fields);
  EXPECT_EQ(fields[0], 0x76656C74u);
  EXPECT_EQ(fields[1], 0x61626364u);
  EXPECT_EQ(std::memcmp(host + 16, arm + 8, 12), 0);
  // And back: 28 host bytes are 20 ARM bytes.
  unsigned int back = ARMAlloc(64, true);
  EXPECT_EQ(Narrow(nullptr, host, 28, back, 64), 20u);
  for (unsigned int k = 0; k < 20; ++k) {
    unsigned char c = 0;
    ARMRead8(back + k, &c);
    EXPECT_EQ(c, arm[k]) << k;
  }
  // A 12-byte host buffer is copied as it is; a 40-byte one gives 32 ARM bytes.
  unsigned char small[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(Narrow(nullptr, small, 12, back, 64), 12u);
  EXPECT_EQ(Word(back + 8), 0x090A0B0Cu);
  unsigned char large[40] = {};
  EXPECT_EQ(Narrow(nullptr, large, 40, back, 64), 32u);
  // A reply larger than the caller's room is cut to it: nothing past the room is written.
  ARMWrite32(back + 8, 0xDEADBEEF);
  std::memset(large, 0x55, sizeof large);
  EXPECT_EQ(Narrow(nullptr, large, 40, back, 8), 32u);
  EXPECT_EQ(Word(back + 8), 0xDEADBEEFu);
  ARMFree(event);
  ARMFree(back);
}

TEST_F(ARMKernelGlueTest, EventsPortsAndTimes) {
  unsigned int event = Call("TAEvent constructor", {0});
  EXPECT_EQ(Word(event), 0x76656C74u);
  unsigned int port = Call("TUPort constructor from a port id", {0, 77});
  EXPECT_EQ(Word(port), 77u);
  EXPECT_EQ(Word(port + 4), 0u);
  unsigned int time = ARMAlloc(8, true);
  ARMWrite32(time, 0);
  ARMWrite32(time + 4, 3686 * 5);
  EXPECT_EQ(Call("TTime ConvertTo", {time, 3686}), 5u);
  unsigned int refCon = ARMAlloc(4, false);
  ARMWrite32(refCon, 9);
  EXPECT_EQ(Call("TUSemaphoreGroup GetRefCon", {0, refCon}), 0u);
  EXPECT_EQ(Word(refCon), 0u);
  unsigned int bytes = ARMAlloc(8, false);
  ARMWrite32(bytes, 0xFFFFFFFF);
  ARMWrite32(bytes + 4, 0xFFFFFFFF);
  Call("ZeroBytes", {bytes, 5});
  EXPECT_EQ(Word(bytes), 0u);
  EXPECT_EQ(Word(bytes + 4), 0x00FFFFFFu);
  for (unsigned int block : {event, port, time, refCon, bytes})
    ARMFree(block);
}

TEST_F(ARMKernelGlueTest, DelayTimers) {
  unsigned int timer = Call("TDelayTimer constructor", {0});
  Call("TDelayTimer ResetTimeOut", {timer, 0});
  EXPECT_EQ(Word(timer), static_cast<unsigned int>(FIQTimerCounter()));
  EXPECT_EQ(Call("TDelayTimer TimedOut", {timer}), 1u);  // a delay of 0 is always over
  EXPECT_EQ(Call("TDelayTimer TimedOut of a delay", {timer, 0xFFFFFFFF}), 0u);
  EXPECT_EQ(Call("TDelayTimer ConvertToHardwareTime", {timer, 9}), 10u);
  ARMFree(timer);
}

TEST_F(ARMKernelGlueTest, RandomNumbers) {
  Call("srand", {1});
  unsigned int first = Call("rand", {});
  unsigned int second = Call("rand", {});
  Call("srand", {1});
  EXPECT_EQ(Call("rand", {}), first);
  EXPECT_EQ(Call("rand", {}), second);
  EXPECT_EQ(first, (((1u * 1103515245u + 12345u) >> 16) & 0x7FFF));
}

// The ARM object's virtual table, stood in for by host traps: AETestEvent accepts class 'velt', and
// AEHandlerProc records what it was given, changes the event's first data byte and grows its size by 4.
struct Delivery {
  unsigned int object = 0, token = 0, size = 0, buffer = 0;
  unsigned int words[4] = {};
  unsigned int tokenWords[4] = {};
};
Delivery gDelivery;
bool TestEvent(void*, ARMTrapContext& trap) {
  unsigned int eventClass = 0;
  trap.Read32(trap.Arg(1), &eventClass);
  trap.Return(eventClass == 0x76656C74 ? 1 : 0);
  return true;
}
bool HandleEvent(void*, ARMTrapContext& trap) {
  gDelivery.object = trap.Arg(0);
  gDelivery.token = trap.Arg(1);
  gDelivery.buffer = trap.Arg(3);
  trap.Read32(trap.Arg(2), &gDelivery.size);
  for (unsigned int k = 0; k < 4; ++k) {
    trap.Read32(gDelivery.buffer + 4 * k, &gDelivery.words[k]);
    trap.Read32(gDelivery.token + 4 * k, &gDelivery.tokenWords[k]);
  }
  trap.Write8(gDelivery.buffer + 8, 0x99);
  trap.Write32(trap.Arg(2), gDelivery.size - 4);
  trap.Return(0);
  return true;
}

TEST_F(ARMKernelGlueTest, EventsReachTheARMHandlersVirtualTable) {
  unsigned int object = Call("TAEventHandler constructor", {0});
  ASSERT_NE(object, 0u);
  EXPECT_EQ(Word(object), 0x0001D42Cu);
  EXPECT_EQ(ARMSharedHeap().BlockSize(object), 24u);  // 20 bytes asked
  TARMEventHandler* handler = ARMEventHandlerOf(object);
  ASSERT_NE(handler, nullptr);
  // Without a task world the host refuses the installation; the words are written all the same.
  EXPECT_EQ(Call("TAEventHandler Init", {object, 0x61626364, 0x76656C74}), static_cast<unsigned int>(-10039));
  EXPECT_EQ(Word(object + 8), 0x76656C74u);
  EXPECT_EQ(Word(object + 12), 0x61626364u);
  // The table is code: slot n branches to a stub that jumps to the host trap.
  unsigned int table = ARMAlloc(20 + 16, true);
  unsigned int traps[2] = {ARMHostTrap(TestEvent, nullptr, "test AETestEvent"),
                           ARMHostTrap(HandleEvent, nullptr, "test AEHandlerProc")};
  for (unsigned int k = 0; k < 2; ++k) {
    unsigned int slot = table + 4 * (k + 1), stub = table + 20 + 8 * k;
    ARMWrite32(slot, 0xEA000000 | (((stub - slot - 8) / 4) & 0xFFFFFF));
    ARMWrite32(stub, 0xE51FF004);  // ldr pc, [pc, #-4]
    ARMWrite32(stub + 4, traps[k]);
  }
  ARMWrite32(object, table);
  struct HostEvent {
    TAEvent header;
    unsigned char data[8];
  } event;
  event.header.fEventClass = 0x76656C74;
  event.header.fEventID = 0x61626364;
  std::memcpy(event.data, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  EXPECT_TRUE(handler->AETestEvent(&event.header));
  TAEvent other;
  other.fEventClass = 0x6F746872;
  EXPECT_FALSE(handler->AETestEvent(&other));
  TUMsgToken token;
  token.fMsgId = 11;
  token.fReplyId = 12;
  unsigned long size = sizeof event;
  size_t mirrors = ARMMirrorCount();
  handler->AEHandlerProc(&token, &size, &event.header);
  EXPECT_EQ(gDelivery.object, object);
  EXPECT_EQ(gDelivery.size, 16u);  // 24 host bytes are 16 ARM bytes
  EXPECT_EQ(gDelivery.words[0], 0x76656C74u);
  EXPECT_EQ(gDelivery.words[1], 0x61626364u);
  EXPECT_EQ(gDelivery.words[2], 0x01020304u);
  EXPECT_EQ(gDelivery.tokenWords[0], 11u);
  EXPECT_EQ(gDelivery.tokenWords[1], 12u);
  // The ARM code's change came back, at the size it gave; the token's mirror is gone.
  EXPECT_EQ(event.data[0], 0x99);
  EXPECT_EQ(size, 20u);
  EXPECT_EQ(ARMMirrorCount(), mirrors);
  EXPECT_EQ(Call("TAEventHandler destructor", {object, 1}), 0u);
  EXPECT_EQ(ARMEventHandlerOf(object), nullptr);
  ARMFree(table);
}

}  // namespace arm_kernel_glue_test
