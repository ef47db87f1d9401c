// The kernel glue of ARM drivers that needs no task world: message contents between the two layouts,
// events, ports and times as ARM objects, delay timers and the pseudo-random numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "base/Exceptions.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/host/FIQTimer.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMKernelGlue.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/packages/native/GlueTestFixture.h"
#include "tests/support/TaskBodies.h"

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
  EXPECT_GE(ARMSharedHeap().BlockSize(object), 20u);  // 20 bytes asked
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

TEST_F(ARMKernelGlueTest, ObjectsTheARMCodeDidNotMakeAreRefused) {
  unsigned int block = ARMAlloc(16, true);
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"TAEventHandler StartIdle", "armcpu: not an event handler the ARM code made"},
      {"TAEventHandler SetReply", "armcpu: not an event handler the ARM code made"},
      {"TUAsyncMessage Init", "armcpu: not an async message the ARM code made"},
      {"TULockingSemaphore Acquire", "armcpu: not a semaphore the ARM code made"},
      {"TULockingSemaphore Release", "armcpu: not a semaphore the ARM code made"},
      {"TUMsgToken ReplyRPC", "armcpu: not a message token the host handed over"},
  };
  for (const auto& c : cases) {
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { Call(c.name, {block, 0, 0, 0}); });
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_STREQ(ExceptionMessage(e), c.message) << c.name;
  }
  EXPECT_EQ(Call("TUAsyncMessage SetCollectorPort", {block, 5}), static_cast<unsigned int>(-10006));
  // A reference constant that names no handler the glue made would be called as one: refused.
  EXPECT_EQ(Call("TUSharedMemMsg SetUserRefCon", {block, 0x12345678}), static_cast<unsigned int>(-10006));
  // Destructors of objects nobody registered only free the block when asked.
  EXPECT_EQ(Call("TULockingSemaphore destructor", {block, 0}), 0u);
  EXPECT_EQ(Call("TUAsyncMessage destructor", {block, 1}), 0u);
  EXPECT_EQ(ARMSharedHeap().BlockSize(block), 0u);
  // Without the system world's hooks there is no task port and no root view.
  EXPECT_EQ(Call("GetVeltTaskPort", {}), 0u);
  EXPECT_EQ(Call("GetVeltRootView", {}), 0u);
}

TEST_F(ARMKernelGlueTest, AsyncMessagesOutsideATask) {
  unsigned int message = Call("TUAsyncMessage constructor", {0});
  ASSERT_NE(message, 0u);
  // The heap may hand out a larger free block than asked for.
  EXPECT_GE(ARMSharedHeap().BlockSize(message), 16u);
  // Without a task the kernel refuses; the ids written are the host message's (none).
  EXPECT_EQ(Call("TUAsyncMessage Init", {message, 1}), static_cast<unsigned int>(-10039));
  EXPECT_EQ(Word(message), 0u);
  // A send refused by the kernel answers its error, and so does an oversized one before any copy.
  unsigned int port = Call("TUPort constructor from a port id", {0, 9});
  EXPECT_EQ(Call("TUPort SendGoo", {port, 1, 0, 0xFFFFFFFF, 0, 1, 0, 0, 0, 0}),
            static_cast<unsigned int>(-10039));
  EXPECT_EQ(Call("TUPort SendRPCGoo", {port, 1, 2, 0, 0x20000000, 0x7FFFFFFF, 1, 0, 0, 0, 0, 0, 0}),
            static_cast<unsigned int>(-10006));
  EXPECT_EQ(Call("TUAsyncMessage destructor", {message, 1}), 0u);
  ARMFree(port);
}

// ----- An ARM event handler in a booted world -----

constexpr unsigned int kVelt = 0x76656C74, kTick = 0x7469636B, kPing = 0x70696E67, kPong = 0x706F6E67;

unsigned int GlueCall(const char* name, std::initializer_list<unsigned int> args) {
  std::vector<unsigned int> words(args);
  return ARMCall(SlotOf(name), words.data(), static_cast<int>(words.size()));
}
unsigned int ARMWord(unsigned int address) {
  unsigned int value = 0;
  ARMRead32(address, &value);
  return value;
}

// What the booted world saw, read by the main task when the events are through.
struct Booted {
  unsigned long serverPort = 0, armPort = 0;
  unsigned int handler = 0;
  unsigned int tick[3] = {};  // the tick event as the ARM handler got it
  unsigned int tickSize = 0;
  long sendResult = 1;           // the asynchronous RPC's result
  unsigned int replyAtSend = 0;  // the ARM reply buffer's first word right after it
  unsigned int reply = 0;        // the ARM reply buffer
  unsigned int completionBuffer = 0, completionSize = 0;
  unsigned int completion[3] = {};
  std::vector<unsigned int> serverGot;  // the data words the server received, in order
  int completions = 0;
  long syncResult = 1;  // the synchronous RPC: result, reply size and words
  unsigned int syncSize = 0;
  unsigned int syncReply[3] = {};
  long oneWayResult = 1;
  long tokenReplyResult = 1;
  int idles = 0;
  unsigned int idleEvent[2] = {};
};
Booted gBooted;

// The server: answers a 'ping' with a 'pong' carrying the ping's data word plus one.
class PingHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) override {
    const auto* bytes = reinterpret_cast<const unsigned char*>(event);
    unsigned int word =
        *size >= 20
            ? static_cast<unsigned int>(bytes[16] << 24 | bytes[17] << 16 | bytes[18] << 8 | bytes[19])
            : 0;
    gBooted.serverGot.push_back(word);
    fReply.header.fEventID = kPong;
    unsigned int answer = word + 1;
    for (int k = 0; k < 4; ++k)
      fReply.data[k] = static_cast<unsigned char>(answer >> (24 - 8 * k));
    SetReply(sizeof(TAEvent) + 4, &fReply.header);
  }
  struct {
    TAEvent header;
    unsigned char data[8];
  } fReply;
};
class ServerWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(ServerWorld); }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    gBooted.serverPort = GetMyPort()->GetId();
    fHandler.Init(kPing, kVelt);
    return result;
  }
  PingHandler fHandler;
};

// The ARM handler's table: slot 1 accepts, slot 2 handles a tick, slot 3 takes a completion.
bool BootedTestEvent(void*, ARMTrapContext& trap) {
  trap.Return(1);
  return true;
}
// A ping with the data word from the ARM side; the words after it are the reply buffer's.
unsigned int PingRequest(unsigned int word) {
  unsigned int request = ARMAlloc(12, true);
  ARMWrite32(request, kVelt);
  ARMWrite32(request + 4, kPing);
  ARMWrite32(request + 8, word);
  return request;
}
bool BootedHandle(void*, ARMTrapContext& trap) {
  unsigned int object = trap.Arg(0), token = trap.Arg(1), cell = trap.Arg(2), event = trap.Arg(3);
  if (ARMWord(event + 8) == 99) {
    // Answered through the message token, from an ARM buffer of its own.
    unsigned int answer = PingRequest(0x55);
    gBooted.tokenReplyResult = static_cast<int32_t>(GlueCall("TUMsgToken ReplyRPC", {token, answer, 12, 0}));
    ARMFree(answer);
    trap.Return(0);
    return true;
  }
  if (ARMWord(event + 8) == 98) {
    // A reply set from another ARM buffer, larger than the event.
    unsigned int answer = ARMAlloc(16, true);
    ARMWrite32(answer, kVelt);
    ARMWrite32(answer + 4, 0x6F746872);
    ARMWrite32(answer + 8, 0x11111111);
    ARMWrite32(answer + 12, 0x22222222);
    GlueCall("TAEventHandler SetReply", {object, 16, answer});
    ARMFree(answer);
    trap.Return(0);
    return true;
  }
  gBooted.tickSize = ARMWord(cell);
  for (unsigned int k = 0; k < 3; ++k)
    gBooted.tick[k] = ARMWord(event + 4 * k);
  unsigned int server =
      GlueCall("TUPort constructor from a port id", {0, static_cast<unsigned int>(gBooted.serverPort)});
  // A synchronous RPC whose reply is larger than the room given: only the room is written, the size
  // told is the whole reply's.
  unsigned int request = PingRequest(107);
  unsigned int replyBuffer = ARMAlloc(16, false), sizeOut = ARMAlloc(4, true);
  for (unsigned int k = 0; k < 16; k += 4)
    ARMWrite32(replyBuffer + k, 0xEEEEEEEE);
  gBooted.syncResult = static_cast<int32_t>(
      GlueCall("TUPort SendRPCGoo", {server, 1, 2, sizeOut, request, 12, 1, 0, 0, replyBuffer, 8, 0, 0}));
  gBooted.syncSize = ARMWord(sizeOut);
  for (unsigned int k = 0; k < 3; ++k)
    gBooted.syncReply[k] = ARMWord(replyBuffer + 4 * k);
  ARMFree(request);
  // A one-way send.
  request = PingRequest(207);
  gBooted.oneWayResult =
      static_cast<int32_t>(GlueCall("TUPort SendGoo", {server, 1, 0, request, 12, 1, 0, 0, 0, 0}));
  ARMFree(request);
  ARMFree(replyBuffer);
  ARMFree(sizeOut);
  // An asynchronous RPC to the server, completed on this world's port and routed to this handler.
  unsigned int message = GlueCall("TUAsyncMessage constructor", {0});
  GlueCall("TUAsyncMessage Init", {message, 1});
  unsigned int taskPort = GlueCall("GetVeltTaskPort", {});
  GlueCall("TUAsyncMessage SetCollectorPort", {message, ARMWord(taskPort)});
  GlueCall("TUSharedMemMsg SetUserRefCon", {message, object});
  request = PingRequest(gBooted.tick[2]);
  gBooted.reply = ARMAlloc(16, false);
  for (unsigned int k = 0; k < 16; k += 4)
    ARMWrite32(gBooted.reply + k, 0xEEEEEEEE);
  gBooted.sendResult =
      static_cast<int32_t>(GlueCall("TUPort SendRPCGoo", {server, ARMWord(message), ARMWord(message + 8), 0,
                                                          request, 12, 1, 1, 0, gBooted.reply, 16, 0, 0}));
  gBooted.replyAtSend = ARMWord(gBooted.reply);
  ARMFree(request);
  ARMFree(server);
  // The reply to the tick: the delivered event itself, changed to a 'tock' with data word 0x42.
  ARMWrite32(event + 4, 0x746F636B);
  ARMWrite32(event + 8, 0x42);
  GlueCall("TAEventHandler SetReply", {object, 12, event});
  trap.Return(0);
  return true;
}
bool BootedIdle(void*, ARMTrapContext& trap) {
  if (trap.Arg(3) != 0)
    for (unsigned int k = 0; k < 2; ++k)
      gBooted.idleEvent[k] = ARMWord(trap.Arg(3) + 4 * k);
  if (++gBooted.idles == 1) GlueCall("TAEventHandler StopIdle", {trap.Arg(0)});
  trap.Return(0);
  return true;
}
bool BootedComplete(void*, ARMTrapContext& trap) {
  gBooted.completionBuffer = trap.Arg(3);
  gBooted.completionSize = ARMWord(trap.Arg(2));
  for (unsigned int k = 0; k < 3; ++k)
    gBooted.completion[k] = ARMWord(trap.Arg(3) + 4 * k);
  ++gBooted.completions;
  trap.Return(0);
  return true;
}

class ARMWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(ARMWorld); }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    gBooted.armPort = GetMyPort()->GetId();
    unsigned int object = GlueCall("TAEventHandler constructor", {0});
    unsigned int table = ARMAlloc(20 + 32, true);
    RegisteredGlue traps[4] = {BootedTestEvent, BootedHandle, BootedComplete, BootedIdle};
    for (unsigned int k = 0; k < 4; ++k) {
      unsigned int slot = table + 4 * (k + 1), stub = table + 20 + 8 * k;
      ARMWrite32(slot, 0xEA000000 | (((stub - slot - 8) / 4) & 0xFFFFFF));
      ARMWrite32(stub, 0xE51FF004);  // ldr pc, [pc, #-4]
      ARMWrite32(stub + 4, ARMHostTrap(traps[k], nullptr, "booted handler slot"));
    }
    ARMWrite32(object, table);
    GlueCall("TAEventHandler Init", {object, kTick, kVelt});
    // An idler of 10 milliseconds, started at once; its first round stops it.
    GlueCall("TAEventHandler InitIdler", {object, 10, 3686, 0, 1});
    gBooted.handler = object;
    return result;
  }
};

TEST(ARMKernelGlueBootedTest, AnARMHandlerRepliesAndHearsOfItsAsyncRPC) {
  KernelWorldResult result = RunBootedTest([] {
    InstallARMProtocols();
    gVeltTaskPortHook = [] { return GetEventWorld() != nullptr ? GetEventWorld()->GetMyPort() : nullptr; };
    auto* server = new ServerWorld;
    ASSERT_EQ(server->Init(AEventCode("PING"), false, 8192), 0);
    auto* world = new ARMWorld;
    ASSERT_EQ(world->Init(AEventCode("ARMW"), false, 8192), 0);
    ASSERT_NE(gBooted.handler, 0u);
    EXPECT_NE(ARMEventHandlerOf(gBooted.handler), nullptr);

    // A tick to the ARM world, answered by the ARM handler's reply.
    struct {
      TAEvent header;
      unsigned char data[8];
    } tick, reply;
    tick.header.fEventID = kTick;
    std::memcpy(tick.data, "\x00\x00\x00\x07", 4);
    reply.header.fEventID = 0;
    std::memset(reply.data, 0, sizeof reply.data);
    TUPort port(gBooted.armPort);
    unsigned long replySize = 0;
    EXPECT_EQ(port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &tick, sizeof(TAEvent) + 4,
                              1, 0, 0, &reply, sizeof reply),
              0);
    EXPECT_EQ(gBooted.tickSize, 12u);
    EXPECT_EQ(gBooted.tick[0], kVelt);
    EXPECT_EQ(gBooted.tick[1], kTick);
    EXPECT_EQ(gBooted.tick[2], 7u);
    // The reply is the ARM event widened back into the host layout.
    EXPECT_EQ(replySize, sizeof(TAEvent) + 4);
    EXPECT_EQ(reply.header.fEventClass, kVelt);
    EXPECT_EQ(reply.header.fEventID, 0x746F636Bu);
    EXPECT_EQ(std::memcmp(reply.data, "\x00\x00\x00\x42", 4), 0);

    // The asynchronous RPC wrote nothing at once; the completion narrowed the server's reply into the
    // ARM reply buffer and handed that buffer to the handler.
    EXPECT_EQ(gBooted.sendResult, 0);
    EXPECT_EQ(gBooted.replyAtSend, 0xEEEEEEEEu);
    for (int round = 0; round < 1000 && gBooted.completions == 0; ++round)
      Sleep(3686);
    ASSERT_EQ(gBooted.completions, 1);
    EXPECT_EQ(gBooted.serverGot, (std::vector<unsigned int>{107, 207, 7}));
    EXPECT_EQ(gBooted.syncResult, 0);
    EXPECT_EQ(gBooted.syncSize, 12u);
    EXPECT_EQ(gBooted.syncReply[0], kVelt);
    EXPECT_EQ(gBooted.syncReply[1], kPong);
    EXPECT_EQ(gBooted.syncReply[2], 0xEEEEEEEEu);
    EXPECT_EQ(gBooted.oneWayResult, 0);
    EXPECT_EQ(gBooted.completionBuffer, gBooted.reply);
    EXPECT_EQ(gBooted.completionSize, 12u);
    EXPECT_EQ(gBooted.completion[0], kVelt);
    EXPECT_EQ(gBooted.completion[1], kPong);
    EXPECT_EQ(gBooted.completion[2], 8u);
    EXPECT_EQ(ARMWord(gBooted.reply + 12), 0xEEEEEEEEu);  // nothing past the reply

    // A reply through the message token, and one set from another buffer.
    port.CopyObject(gBooted.armPort);
    std::memcpy(tick.data, "\x00\x00\x00\x63", 4);
    EXPECT_EQ(port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &tick, sizeof(TAEvent) + 4,
                              1, 0, 0, &reply, sizeof reply),
              0);
    EXPECT_EQ(gBooted.tokenReplyResult, 0);
    EXPECT_EQ(replySize, sizeof(TAEvent) + 4);
    EXPECT_EQ(reply.header.fEventID, kPing);
    EXPECT_EQ(std::memcmp(reply.data, "\x00\x00\x00\x55", 4), 0);
    std::memcpy(tick.data, "\x00\x00\x00\x62", 4);
    EXPECT_EQ(port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &tick, sizeof(TAEvent) + 4,
                              1, 0, 0, &reply, sizeof reply),
              0);
    EXPECT_EQ(replySize, sizeof(TAEvent) + 8);
    EXPECT_EQ(reply.header.fEventID, 0x6F746872u);
    EXPECT_EQ(std::memcmp(reply.data, "\x11\x11\x11\x11\x22\x22\x22\x22", 8), 0);
    port.DetachId();

    // The idler ran once, with the idle event narrowed, and stopped itself.
    for (int round = 0; round < 1000 && gBooted.idles == 0; ++round)
      Sleep(3686);
    Sleep(3686 * 100);
    EXPECT_EQ(gBooted.idles, 1);
    EXPECT_EQ(gBooted.idleEvent[0], kVelt);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

TEST(ARMKernelGlueBootedTest, SemaphoresAndEnvironments) {
  KernelWorldResult result = RunBootedTest([] {
    InstallARMProtocols();
    unsigned int lock = ARMAlloc(4, true);
    EXPECT_EQ(GlueCall("TULockingSemaphore Init", {lock}), 0u);
    EXPECT_NE(ARMWord(lock), 0u);
    EXPECT_EQ(GlueCall("TULockingSemaphore Acquire", {lock, 0}), 0u);
    // Held: a try without waiting answers non-zero instead of waiting.
    EXPECT_NE(GlueCall("TULockingSemaphore Acquire", {lock, 1}), 0u);
    EXPECT_EQ(GlueCall("TULockingSemaphore Release", {lock}), 0u);
    EXPECT_EQ(GlueCall("TULockingSemaphore Acquire", {lock, 1}), 0u);
    EXPECT_EQ(GlueCall("TULockingSemaphore Release", {lock}), 0u);
    EXPECT_EQ(GlueCall("TULockingSemaphore destructor", {lock, 1}), 0u);
    unsigned int id = ARMAlloc(4, true);
    ARMWrite32(id, 0xFFFFFFFF);
    EXPECT_EQ(GlueCall("MemObjManager FindEnvironmentId", {AEventCode("user"), id}), 0u);
    EXPECT_NE(ARMWord(id), 0xFFFFFFFFu);
    EXPECT_NE(GlueCall("MemObjManager FindEnvironmentId", {AEventCode("none"), 0}), 0u);
    ARMFree(id);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

// The name-server and gestalt glue of the other groups, which need the booted world's name server.
TEST(ARMKernelGlueBootedTest, NamesAndGestaltThroughTheNameServer) {
  KernelWorldResult result = RunBootedTest([] {
    InstallARMProtocols();
    unsigned int text = ARMAlloc(32, true);
    const char strings[] = "armTest\0TUPort\0";
    for (unsigned int k = 0; k < sizeof strings; ++k)
      ARMWrite8(text + k, static_cast<unsigned char>(strings[k]));
    unsigned int name = text, type = text + 8;
    unsigned int server = GlueCall("TUNameServer constructor", {0});
    unsigned int out = ARMAlloc(8, true);
    EXPECT_NE(GlueCall("TUNameServer Lookup", {server, name, type, out, out + 4}), 0u);
    EXPECT_EQ(GlueCall("TUNameServer RegisterName", {server, name, type, 0x1234, 5}), 0u);
    EXPECT_EQ(GlueCall("TUNameServer Lookup", {server, name, type, out, out + 4}), 0u);
    EXPECT_EQ(ARMWord(out), 0x1234u);
    EXPECT_EQ(ARMWord(out + 4), 5u);
    EXPECT_EQ(GlueCall("TUNameServer UnRegisterName", {server, name, type}), 0u);
    EXPECT_NE(GlueCall("TUNameServer Lookup", {server, name, type, out, out + 4}), 0u);
    EXPECT_EQ(GlueCall("TUNameServer destructor", {server, 1}), 0u);
    // A gestalt record answers as the host's gestalt client answers the same selector.
    unsigned long words[14] = {};
    TUGestalt host;
    long expected = host.Gestalt(0x01000003, words, sizeof words);
    unsigned int gestalt = GlueCall("TUGestalt constructor", {0});
    unsigned int record = ARMAlloc(56, true);
    EXPECT_EQ(static_cast<long>(
                  static_cast<int32_t>(GlueCall("TUGestalt Gestalt", {gestalt, 0x01000003, record, 56}))),
              expected);
    if (expected == 0) {
      for (unsigned int k = 0; k < 14; ++k)
        EXPECT_EQ(ARMWord(record + 4 * k), static_cast<unsigned int>(words[k])) << k;
    }
    for (unsigned int block : {text, out, record})
      ARMFree(block);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
}

}  // namespace arm_kernel_glue_test
