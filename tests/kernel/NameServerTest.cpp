// The name server in kernel task worlds: registrations and their errors, clients waiting for a name to
// come or go, receivers of system events, and the system gestalt selectors. Each test starts the
// server from its first task; traces are compared whole.
#include "kernel/NameServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "base/Exceptions.h"
#include "kernel/Boot.h"
#include "kernel/Events.h"
#include "kernel/GenericCalls.h"
#include "kernel/GraphicsHooks.h"
#include "kernel/KernelObjects.h"
#include "kernel/PenInputHooks.h"
#include "kernel/UserTime.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/TaskBodies.h"

namespace {

void StartServer() {
  // Traces only a failure, so a server that does not start shows up as an extra line in traces
  // that are compared whole. It must run before a client in the same world makes a request.
  long result = InitNameServer();
  if (result != 0) TraceAt("the name server did not start: %ld", result);
}

TEST(NameServerTest, ANamesBucketIsTheSumOfItsBytesModuloSixteen) {
  EXPECT_EQ(TNameServer::Hash(""), 0u);
  EXPECT_EQ(TNameServer::Hash("ab"), (97u + 98u) % 16);
  // Bytes above 127 have to count as unsigned: 510 modulo 16 is 14, while signed characters would
  // add -1 twice. For "ab" the sum is 195, bucket 3.
  EXPECT_EQ(TNameServer::Hash("\xff\xff"), (255u + 255u) % 16);
}

TEST(NameServerTest, GestaltNamesAreLowerCaseHexadecimalWithoutLeadingZeros) {
  // Room for the 16 hexadecimal digits of a 64-bit selector and the closing zero.
  char name[17];
  GestaltSelectorName(0x1000ABC, name);
  EXPECT_STREQ(name, "1000abc");
  GestaltSelectorName(0xF, name);
  EXPECT_STREQ(name, "f");
}

TEST(NameServerTest, RegistrationsAreKeptPerNameAndType) {
  // The tasks are named TSK1, TSK2 and so on by their place in the list.
  ExpectWorld(RunInTasks({[] {
                StartServer();
                TUNameServer names;
                unsigned long value = 0;
                unsigned long spec = 0;
                // The first call has a statement of its own because C++ does not fix the order in
                // which arguments are evaluated; with both calls in one TraceAt the duplicate
                // could be made first. The same pattern is used below.
                long first = names.RegisterName("n", "t", 11, 12);
                TraceAt("register (n, t) %ld, again %ld", first, names.RegisterName("n", "t", 13, 14));
                // The same name under another type is a separate registration: taking (n, u) away
                // leaves (n, t) with its values 11 and 12.
                first = names.RegisterName("n", "u", 21, 22);
                long second = names.UnRegisterName("n", "u");
                TraceAt("register (n, u) %ld, unregister it %ld, again %ld", first, second,
                        names.UnRegisterName("n", "u"));
                long found = names.Lookup("n", "t", &value, &spec);
                TraceAt("look up (n, t) %ld: %lu %lu", found, value, spec);
                // Set to 99 so that the trace shows a failed lookup leaving both outputs
                // untouched.
                value = spec = 99;
                found = names.Lookup("n", "u", &value, &spec);
                TraceAt("look up (n, u) %ld: %lu %lu", found, value, spec);
                // Waiting for a name that is not registered to go is answered at once with the
                // not-found error, and waiting for one that is already there succeeds at once.
                // Neither call blocks, or the only task of this world would never go on.
                TraceAt("wait for (x, t) to go %ld", names.WaitForUnregister("x", "t"));
                found = names.WaitForRegister("n", "t", &value, &spec);
                TraceAt("wait for (n, t) to come %ld: %lu %lu", found, value, spec);
                first = names.RegisterName("", "", 1, 2);
                TraceAt("the empty name %ld, found %ld", first, names.Lookup("", "", &value, &spec));
              }}),
              {"0 TSK1: register (n, t) 0, again -10068",
               "0 TSK1: register (n, u) 0, unregister it 0, again -10067", "0 TSK1: look up (n, t) 0: 11 12",
               "0 TSK1: look up (n, u) -10067: 99 99", "0 TSK1: wait for (x, t) to go -10067",
               "0 TSK1: wait for (n, t) to come 0: 11 12", "0 TSK1: the empty name 0, found 0"});
}

void WaitForName() {
  // Gives TSK1 time to start the server, yet asks long before the registration at 1000, so the
  // request has to wait.
  Sleep(100);
  TUNameServer names;
  unsigned long value = 0;
  unsigned long spec = 0;
  long result = names.WaitForRegister("svc", "TUPort", &value, &spec);
  TraceAt("registered %ld: %lu %lu", result, value, spec);
  // Asked while the name is registered, so it blocks until TSK1 unregisters the name at 2000.
  result = names.WaitForUnregister("svc", "TUPort");
  TraceAt("unregistered %ld", result);
}

TEST(NameServerTest, WaitersAreAnsweredWhenTheNameComesAndGoes) {
  ExpectWorld(RunInTasks({[] {
                            StartServer();
                            Sleep(1000);
                            TUNameServer names;
                            TraceAt("registers %ld", names.RegisterName("svc", "TUPort", 7, 8));
                            Sleep(1000);
                            // Both waiters are answered by this one request, TSK3 before TSK2, the
                            // reverse of the order at registration. The expected trace fixes both
                            // orders.
                            TraceAt("unregisters %ld", names.UnRegisterName("svc", "TUPort"));
                          },
                          WaitForName, WaitForName}),
              {"1000 TSK1: registers 0", "1000 TSK2: registered 0: 7 8", "1000 TSK3: registered 0: 7 8",
               "2000 TSK1: unregisters 0", "2000 TSK3: unregistered 0", "2000 TSK2: unregistered 0"});
}

TEST(NameServerTest, EachPortRegistersOnceForAnEventCode) {
  ExpectWorld(
      RunInTasks({[] {
        StartServer();
        TSystemEvent event(FourCharName("pwon"));
        long results[4];
        // The port ids 5 and 3 are bare numbers here: nothing is broadcast, so no port needs to
        // exist. The second registration of 5 is refused as a duplicate, while another port may
        // still join the same event code.
        results[0] = event.RegisterForSystemEvent(5, 1, 0);
        results[1] = event.RegisterForSystemEvent(5, 1, 0);
        results[2] = event.RegisterForSystemEvent(3, 1, 0);
        TraceAt("register 5 %ld, again %ld, 3 %ld", results[0], results[1], results[2]);
        // Port 5 is already registered for pwon but is accepted for pwof, so duplicates are judged
        // within one event code.
        results[0] = gRegisterForSystemEvent(FourCharName("pwof"), 5, 1, 0);
        results[1] = gRegisterForSystemEvent(FourCharName("pwof"), 5, 1, 0);
        TraceAt("through the hook %ld, again %ld", results[0], results[1]);
        // Each port is taken off twice, so the first removal succeeds and the second finds
        // nothing. Removing 5 leaves 3 registered.
        const unsigned long ports[4] = {5, 5, 3, 3};
        for (int at = 0; at < 4; ++at)
          results[at] = event.UnRegisterForSystemEvent(ports[at]);
        TraceAt("unregister 5 %ld, again %ld, 3 %ld, 3 again %ld", results[0], results[1], results[2],
                results[3]);
        // The same object now works on another event code, for which no port was ever registered.
        event.SetEvent(FourCharName("none"));
        TraceAt("an unknown code %ld", event.UnRegisterForSystemEvent(5));
      }}),
      {"0 TSK1: register 5 0, again -10068, 3 0", "0 TSK1: through the hook 0, again -10068",
       "0 TSK1: unregister 5 0, again -10067, 3 0, 3 again -10067", "0 TSK1: an unknown code -10067"});
}

TEST(NameServerTest, TheSystemSelectorsAreAnsweredByTheServer) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                TUGestalt gestalt;
                struct Case {
                  unsigned long selector;
                  unsigned long size;
                };
                // The first four selectors are answered by the server itself. The last two fail
                // with different errors: -10005 for 0x1000009 and -10006 for 0x3000000, under
                // which nothing is registered.
                for (Case c : {Case{0x1000002, 8}, Case{0x1000005, 8}, Case{0x1000008, 64},
                               Case{0x1000003, 112}, Case{0x1000009, 8}, Case{0x3000000, 8}}) {
                  // Fourteen words are 112 bytes, the largest size asked for. They are cleared on
                  // every pass, so a refused request shows 0 and not the answer before it.
                  unsigned long words[14] = {};
                  long result = gestalt.Gestalt(c.selector, words, c.size);
                  TraceAt("%lx: %ld, first word %#lx", c.selector, result, words[0]);
                }
              }}),
              {"0 TSK1: 1000002: 0, first word 0x1", "0 TSK1: 1000005: 0, first word 0x1",
               "0 TSK1: 1000008: 0, first word 0xf", "0 TSK1: 1000003: 0, first word 0x1000000",
               "0 TSK1: 1000009: -10005, first word 0", "0 TSK1: 3000000: -10006, first word 0"});
}

unsigned long gGestaltData[2] = {0x1234, 0x5678};
unsigned long gOtherData[1] = {0x9abc};

TEST(NameServerTest, RegisteredGestaltDataIsCopiedAndItsSizeReported) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                TUGestalt gestalt;
                // Selectors the server keeps for itself are refused with the same error as a
                // duplicate, though no client registered them.
                TraceAt("reserved %ld", gestalt.RegisterGestalt(0x1000003, gGestaltData, 16));
                TraceAt("reserved %ld", gestalt.RegisterGestalt(0x2000000, gGestaltData, 16));
                long first = gestalt.RegisterGestalt(0x3000001, gGestaltData, 16);
                TraceAt("register %ld, again %ld", first,
                        gestalt.RegisterGestalt(0x3000001, gGestaltData, 16));
                unsigned long words[2] = {};
                // The size goes in as the room in the buffer and comes out as the size of the
                // registered data. With room for 8 of 16 bytes only the first word is copied, the
                // second stays 0, and the caller learns from the 16 that there was more.
                unsigned long size = 8;
                long result = gestalt.Gestalt(0x3000001, words, &size);
                TraceAt("read %ld: %#lx %#lx, size %lu", result, words[0], words[1], size);
                // Replacing is for data that was registered before; a system selector is refused
                // with -10006.
                first = gestalt.ReplaceGestalt(0x3000001, gOtherData, 8);
                TraceAt("replace %ld; a system selector %ld", first,
                        gestalt.ReplaceGestalt(0x1000002, gOtherData, 8));
                // Set back to the buffer's full size, since the call overwrites it. It comes back
                // as 8, the size of the replacement.
                size = 16;
                result = gestalt.Gestalt(0x3000001, words, &size);
                TraceAt("read %ld: %#lx, size %lu", result, words[0], size);
                unsigned long value = 0;
                // Registered gestalt data is an ordinary name of type GSLT, the selector in
                // hexadecimal without leading zeros. A client that takes such a name would
                // therefore collide with a selector.
                TraceAt("its registration %ld", TUNameServer().Lookup("3000001", "GSLT", &value, nullptr));
              }}),
              {"0 TSK1: reserved -10068", "0 TSK1: reserved -10068", "0 TSK1: register 0, again -10068",
               "0 TSK1: read 0: 0x1234 0, size 16", "0 TSK1: replace 0; a system selector -10006",
               "0 TSK1: read 0: 0x9abc, size 8", "0 TSK1: its registration 0"});
}

void FakeDisplay(unsigned long which, void* info) {
  // The type behind info depends on which: a display record for one value, a single word for the
  // other. With other values nothing is written.
  if (which == kGestaltGrafDisplay) {
    auto* display = static_cast<SGestaltDisplayInfo*>(info);
    display->fWidth = 320;
    display->fHeight = 480;
    display->fDepth = 4;
  } else if (which == kGestaltGrafWord) {
    *static_cast<unsigned long*>(info) = 0xABCD;
  }
}

// Both values come back in one word of the selector, y in the upper 32 bits and x in the lower:
// 0x20000 and 0x10000 give 0x2000000010000.
void FakeTablet(long* x, long* y) {
  *x = 0x10000;
  *y = 0x20000;
}

// Words 5 to 13 of the machine selector: what the graphics, the tablet and the processor report.
void TraceMachineWords(const char* when) {
  unsigned long words[14];
  // Filled with 0xEE so that the zeros expected without hooks must have been written by the server
  // and are not left over from the buffer.
  std::memset(words, 0xEE, sizeof words);
  long result = TUGestalt().Gestalt(0x1000003, words, sizeof words);
  TraceAt("%s %ld: %lu %lu, %#lx %lu, %#lx, cpu %lu %#lx, %lu", when, result, words[5], words[6], words[8],
          words[9], words[10], words[11], words[12], words[13]);
}

TEST(NameServerTest, TheMachineSelectorReportsGraphicsTabletAndProcessor) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                gMainCPUType = 7;
                gMainCPUClockSpeed = 0x123456789;
                // Traced before the hooks are set; the processor words are reported either way,
                // since they come from the two globals above.
                TraceMachineWords("without hooks");
                // From here on FakeDisplay supplies the width, height and depth as well as the
                // word 0xabcd, and FakeTablet the resolution.
                gGestaltGrafInfo = FakeDisplay;
                gGestaltTabletResolution = FakeTablet;
                TraceMachineWords("with hooks");
              }}),
              {// Words whose hook is not set stay 0; the clock speed keeps its low 32 bits.
               "0 TSK1: without hooks 0: 0 0, 0 0, 0, cpu 7 0x23456789, 0",
               "0 TSK1: with hooks 0: 320 480, 0xabcd 4, 0x2000000010000, cpu 7 0x23456789, 0"});
}

// A copy of registered gestalt data that faults as the handheld's memory would, with an exception
// whose data has a destructor that counts its calls.
int gFaultDataReleased = 0;
// The test changes this name between its two parts, because the server treats a bus error
// differently from other exceptions.
const char* gFaultName = exBusError;

void FaultingCopy(void*, const void*, unsigned long) {
  // The data pointer carries the error number itself, widened through intptr_t so that it stays
  // negative. The destructor frees nothing and only counts, which shows whether the exception's
  // data is released exactly once.
  Throw(gFaultName, reinterpret_cast<void*>(static_cast<intptr_t>(-10099)),
        [](void*) { ++gFaultDataReleased; });
}

// Walks each bucket's chain of the object table. Counts taken before and after a request show
// whether objects made for it outlive it, also when the copy throws.
long KernelObjectCount() {
  long count = 0;
  for (int bucket = 0; bucket < kObjectTableBuckets; ++bucket)
    for (TKernelObject* object = gObjectTable->BucketHead(bucket); object != nullptr; object = object->fNext)
      ++count;
  return count;
}

TEST(NameServerTest, AFaultWhileCopyingRegisteredDataBecomesTheResult) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                TUGestalt gestalt;
                gestalt.RegisterGestalt(0x3000002, gGestaltData, 16);
                // Kept so that the real copy routine can be put back at the end of the task.
                auto* copy = gGestaltCopyData;
                gGestaltCopyData = FaultingCopy;
                // Counted after the registration, so objects that belong to it are not taken for
                // ones left behind by the requests.
                long objects = KernelObjectCount();
                unsigned long size = 8;
                // The bus error does not reach the caller: its data, -10099, becomes the result.
                // The size is still set to the full 16, although the copy into gOtherData failed.
                long result = gestalt.Gestalt(0x3000002, gOtherData, &size);
                TraceAt("a bus error %ld, size %lu, data released %d, objects kept %ld", result, size,
                        gFaultDataReleased, KernelObjectCount() - objects);
                // Any other exception goes on to the caller's handler.
                gFaultName = exMsgException;
                {
                  // The handler lives in a block of its own and is gone before the final counts
                  // are traced. By then the second exception's data must have been released too,
                  // which makes the count 2.
                  TExceptionHandler handler;
                  if (Exception* caught = handler.Run([&] { gestalt.Gestalt(0x3000002, gOtherData, &size); }))
                    TraceAt("passed on: %s", caught->name);
                }
                TraceAt("data released %d, objects kept %ld", gFaultDataReleased,
                        KernelObjectCount() - objects);
                gGestaltCopyData = copy;
              }}),
              {"0 TSK1: a bus error -10099, size 16, data released 1, objects kept 0",
               "0 TSK1: passed on: evt.ex.msg", "0 TSK1: data released 2, objects kept 0"});
}

}  // namespace

namespace {

// ----- Broadcasts -----

// Receivers make their ports in task order and register in reverse, so port order is not the order of
// registration.
unsigned long gReceiverPorts[3];

void Receiver(int index) {
  // The port is made before the first sleep, so the receivers' ports come into being in the order
  // 0, 1, 2.
  TUPort port;
  port.Init();
  gReceiverPorts[index] = port.GetId();
  // Receiver 0 sleeps 300, receiver 1 sleeps 200 and receiver 2 sleeps 100, so they register in
  // the order 2, 1, 0. All are done well before the broadcasts at 1000.
  Sleep(100 * (3 - index));
  TSystemEvent event(FourCharName("pwon"));
  // The 5 given here comes back as the type of each received message; the trace masks off the bits
  // above the low 24 to show it.
  event.RegisterForSystemEvent(port.GetId(), 5, 0);
  // Two broadcasts are sent, so each receiver takes two messages. With fewer receives the second
  // broadcast would not be heard by all.
  for (int notice = 0; notice < 2; ++notice) {
    char data[8] = {};
    unsigned long size = 0;
    unsigned long type = 0;
    long result = port.Receive(&size, data, sizeof data, nullptr, &type);
    TraceAt("port %d hears %ld: \"%s\" type %lu", index, result, data, type & 0xFFFFFF);
  }
}

void Broadcaster(const char* text) {
  Sleep(1000);
  TSendSystemEvent event(FourCharName("pwon"));
  event.Init();
  // The text and its closing zero must fit in 8 bytes here and in the receiver's buffer.
  char data[8];
  std::strcpy(data, text);
  // The length includes the closing zero, so the receiver can trace the data as a string. The call
  // comes back only when the broadcast is over, after all three receivers have traced it.
  long result = event.SendSystemEvent(data, std::strlen(data) + 1);
  TraceAt("broadcast \"%s\" over: %ld", text, result);
}

TEST(NameServerTest, AnAsynchronousBroadcastEndsWithItsMessage) {
  ExpectWorld(RunInTasks({[] {
                            StartServer();
                            Sleep(1000);
                            TSendSystemEvent event(FourCharName("pwon"));
                            event.Init();
                            TUAsyncMessage message;
                            message.Init(1);
                            char data[] = "async";
                            // Three bytes of the data are copied here and the fourth stays 0, so
                            // the copy reads "asy" as a proper string.
                            char copy[4] = {};
                            // The special all-ones pointer is refused as data before anything goes
                            // out, so the receiver hears one message only and the same message
                            // object can be used for the next send.
                            TraceAt("data of all ones %ld",
                                    event.SendSystemEvent(&message, kKeepBuffer, 1, kKeepBuffer, 0));
                            // Answers before the receiver has heard anything. The data and the
                            // copy stay in scope until BlockTillDone reports the end of the
                            // broadcast.
                            TraceAt("sent %ld", event.SendSystemEvent(&message, data, 6, copy, 3));
                            TraceAt("done %ld; the copy \"%s\"", message.BlockTillDone(), copy);
                          },
                          [] {
                            // Registers at 100, after the server has started and before the
                            // broadcast at 1000, then blocks in its receive.
                            Sleep(100);
                            TUPort port;
                            port.Init();
                            TSystemEvent(FourCharName("pwon")).RegisterForSystemEvent(port.GetId(), 5, 0);
                            char data[8] = {};
                            unsigned long size = 0;
                            long result = port.Receive(&size, data, sizeof data);
                            TraceAt("hears %ld: \"%s\"", result, data);
                          }}),
              {"1000 TSK1: data of all ones -10006", "1000 TSK1: sent 0", "1000 TSK2: hears 0: \"async\"",
               "1000 TSK1: done 0; the copy \"asy\""});
}

TEST(NameServerTest, ABroadcastReachesItsReceiversInPortOrderOneBroadcastAtATime) {
  // Both broadcasters send at 1000. TSK6's "two" goes to ports 0, 1 and 2 and ends before "one"
  // reaches the first of them, although TSK5 stands earlier in the list. The order within a
  // broadcast follows the ports, not the registrations.
  ExpectWorld(RunInTasks({[] {
                            StartServer();
                            TSendSystemEvent none(FourCharName("none"));
                            // A code without receivers is answered with the not-found error
                            // instead of success, so a sender can tell that nobody was told.
                            none.Init();
                            char data[] = "x";
                            TraceAt("to no receivers: %ld", none.SendSystemEvent(data, 2));
                          },
                          [] { Receiver(0); }, [] { Receiver(1); }, [] { Receiver(2); },
                          [] { Broadcaster("one"); }, [] { Broadcaster("two"); }}),
              {"0 TSK1: to no receivers: -10067", "1000 TSK2: port 0 hears 0: \"two\" type 5",
               "1000 TSK3: port 1 hears 0: \"two\" type 5", "1000 TSK4: port 2 hears 0: \"two\" type 5",
               "1000 TSK6: broadcast \"two\" over: 0", "1000 TSK2: port 0 hears 0: \"one\" type 5",
               "1000 TSK3: port 1 hears 0: \"one\" type 5", "1000 TSK4: port 2 hears 0: \"one\" type 5",
               "1000 TSK5: broadcast \"one\" over: 0"});
}

}  // namespace

namespace {

// A client that sends its own request: the name's memory holds three bytes and no terminating zero.
TEST(NameServerTest, NamesCopiedFromAClientAreAlwaysZeroTerminated) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                char name[] = "abcdef";
                char type[] = "T";
                TUSharedMem nameMem;
                TUSharedMem typeMem;
                nameMem.Init();
                typeMem.Init();
                // Shares only the first three of the six letters. The server must end the name
                // itself, or it would read on past the three bytes it was given; the type's single
                // byte is shared without its zero in the same way.
                nameMem.SetBuffer(name, 3, 1);
                typeMem.SetBuffer(type, 1, 1);
                // Cleared first, so the fields not set below go out as 0.
                TNameRequest request = {};
                request.fCommand = kRegisterName;
                request.fValue = 5;
                // The request names its strings by the ids of shared memory objects, not by
                // pointers. Both objects and their buffers must live until the reply has come.
                request.fNameMemId = nameMem.GetId();
                request.fTypeMemId = typeMem.GetId();
                TNameServerReply reply = {};
                unsigned long replySize = 0;
                // Goes straight to the server's port, without the client class that would prepare
                // the strings.
                TUPort server(gNameServer->GetId());
                long result = server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request,
                                                sizeof request, 0, 0, 0, &reply, sizeof reply);
                unsigned long value = 0;
                // Looked up through the ordinary client, which shows that the name was filed as
                // "abc" and matches a string that ends there. The traced sizes also hold the
                // request at 56 bytes and the reply at 24.
                long found = TUNameServer().Lookup("abc", "T", &value, nullptr);
                TraceAt("sizes %zu %zu; registered %ld, reply %lu bytes; \"abc\" found %ld: %lu",
                        sizeof request, sizeof reply, result, replySize, found, value);
              }}),
              {"0 TSK1: sizes 56 24; registered 0, reply 24 bytes; \"abc\" found 0: 5"});
}

}  // namespace

namespace {

TEST(NameServerTest, ConfigurationValuesAreRegisteredUnderTheirFourCharacters) {
  ExpectWorld(RunInTasks({[] {
                StartServer();
                TUConfigServer config;
                unsigned long value = 0;
                unsigned long spec = 0;
                // Setting a value unregisters the old one and then registers the new one. On a
                // first set there is nothing to unregister, and that error must not become the
                // result.
                long result = config.SetDefaultHWLoc(FourCharName("sers"), 3, 4);
                TraceAt("set %ld (the unregister before it found nothing)", result);
                // The configuration has no store of its own: the four characters are the name and
                // DefHWLoc the type, so a plain lookup sees the same two values.
                result = TUNameServer().Lookup("sers", "DefHWLoc", &value, &spec);
                TraceAt("as a name %ld: %lu %lu", result, value, spec);
                // Setting both values to 0 removes the entry: the call answers 0, yet the value is
                // not found afterwards.
                result = config.SetDefaultHWLoc(FourCharName("sers"), 0, 0);
                TraceAt("set to 0 %ld; found %ld", result,
                        config.GetDefaultHWLoc(FourCharName("sers"), &value, nullptr));
                result = config.SetDefaultConfig(FourCharName("mdem"), "Speed", 9600, 1);
                long found = config.GetDefaultConfig(FourCharName("mdem"), "Speed", &value, nullptr);
                TraceAt("config %ld, found %ld: %lu", result, found, value);
              }}),
              {"0 TSK1: set 0 (the unregister before it found nothing)", "0 TSK1: as a name 0: 3 4",
               "0 TSK1: set to 0 0; found -10067", "0 TSK1: config 0, found 0: 9600"});
}

// Random registrations, unregistrations and lookups over a few names and types, each answer checked
// against a standard map of what should be registered.
TEST(NameServerTest, RegistrationsAgreeWithAModelUnderRandomRequests) {
  KernelWorldResult result = RunInTasks({[] {
    StartServer();
    TUNameServer names;
    std::map<std::pair<std::string, std::string>, std::pair<unsigned long, unsigned long>> model;
    // The fixed seed makes every run go through the same requests, so the step number in a failure
    // message leads to the same request again.
    std::mt19937 random(20261214);
    // Five names and three types give only 15 keys for 3000 steps, so duplicates and missing names
    // come up often. The empty name is among them.
    const char* const kNames[] = {"a", "b", "svc", "longer name", ""};
    const char* const kTypes[] = {"TUPort", "GSLT", "x"};
    for (int step = 0; step < 3000; ++step) {
      std::string name = kNames[random() % 5];
      std::string type = kTypes[random() % 3];
      auto key = std::make_pair(name, type);
      // Taken before the request, because the expected answer depends on the state the request
      // meets.
      bool present = model.count(key) != 0;
      // Both numbers are drawn on every step, also when the request does not use them, so the
      // choice of request does not shift the sequence.
      unsigned long value = random(), spec = random();
      switch (random() % 3) {
        case 0: {
          long answer = names.RegisterName(name.c_str(), type.c_str(), value, spec);
          ASSERT_EQ(answer, present ? -10068 : 0) << step;
          // A refused duplicate leaves the model alone: the values registered first must still be
          // the ones found later.
          if (!present) model[key] = {value, spec};
          break;
        }
        case 1:
          ASSERT_EQ(names.UnRegisterName(name.c_str(), type.c_str()), present ? 0 : -10067) << step;
          model.erase(key);
          break;
        default: {
          unsigned long foundValue = 0, foundSpec = 0;
          long answer = names.Lookup(name.c_str(), type.c_str(), &foundValue, &foundSpec);
          ASSERT_EQ(answer, present ? 0 : -10067) << step;
          // The values are compared only for a name that is present; otherwise the error alone is
          // checked.
          if (present) {
            ASSERT_EQ(std::make_pair(foundValue, foundSpec), model[key]) << step;
          }
        }
      }
    }
  }});
  // The assertions run inside the world, so a failure there has to be read from its result. The
  // step that failed returns from the task's lambda and ends the sequence.
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace

namespace {

// ----- Resource arbitration -----

// A holder's port answers the questions it is asked: each answer's result in turn, after a pause.
struct Holder {
  // The holders are globals, constructed before a kernel world exists, so the port is made later
  // by Init from a running task.
  TUPort port;
  void Init() { port.Init(); }
  void Answer(long result, unsigned long pause = 0) {
    TResNotifyEvent event;
    unsigned long size = 0;
    unsigned long type = 0;
    TUMsgToken token;
    // Blocks until the server asks. The token identifies the waiting question, and the reply has
    // to go through it.
    long received = port.Receive(&size, &event, sizeof event, &token, &type);
    TraceAt("asked (%ld, %lu bytes, type %#lx): kind %lu about %s/%s", received, size, type & 0xFF,
            event.fKind, event.fName, event.fType);
    // Sleeping before the reply keeps the question open, so a test can make another claim in the
    // meantime.
    if (pause != 0) Sleep(pause);
    TResAnswerEvent answer;
    // The result goes back to the claimant: 0 gives the resource up, while a value such as -5
    // refuses and becomes the answer to the claim.
    answer.fResult = result;
    token.ReplyRPC(&answer, sizeof answer, 0);
  }
};

Holder gHolders[3];

TEST(NameServerTest, AClaimOnAHeldResourceAsksTheHolderAndFollowsItsAnswer) {
  ExpectWorld(
      RunInTasks({[] {
                    StartServer();
                    TUNameServer names;
                    names.RegisterName("modem", "serial", 1, 2);
                    gHolders[0].Init();
                    TraceAt("sizes %zu %zu %zu; unregistered %ld", sizeof(TResArbitrationRequest),
                            sizeof(TResNotifyEvent), sizeof(TResAnswerEvent),
                            names.ResourceClaim("none", "serial", gHolders[0].port.GetId(), 0));
                    // Nobody holds the modem yet, so the claim succeeds without a question to
                    // anyone.
                    TraceAt("claims %ld",
                            names.ResourceClaim("modem", "serial", gHolders[0].port.GetId(), 0));
                    // Two claims by TSK2 are answered here, the first with a refusal and the
                    // second with consent. TSK1 stays the holder after the first.
                    gHolders[0].Answer(-5);
                    gHolders[0].Answer(0);
                  },
                  [] {
                    Sleep(1000);
                    gHolders[1].Init();
                    char text[] = "data";
                    TUSharedMem data;
                    data.Init();
                    // The shared buffer, five bytes with the closing zero, goes along with the
                    // claim by its id. Claims that bring no data pass 0.
                    data.SetBuffer(text, sizeof text, 1);
                    TUNameServer names;
                    unsigned long port = gHolders[1].port.GetId();
                    TraceAt("claims %ld", names.ResourceClaim("modem", "serial", port, data.GetId()));
                    Sleep(1000);
                    TraceAt("claims again %ld", names.ResourceClaim("modem", "serial", port, 0));
                    // TSK2 holds the modem since 2000, so it is the one asked about TSK3's claim
                    // at 3000. The pause of 500 keeps that question out until 3500.
                    gHolders[1].Answer(0, 500);
                  },
                  [] {
                    Sleep(3000);
                    gHolders[2].Init();
                    TraceAt("claims %ld",
                            TUNameServer().ResourceClaim("modem", "serial", gHolders[2].port.GetId(), 0));
                    // Holds on without answering.
                    Sleep(2 * kResourceNotifyTimeout);
                  },
                  [] {
                    // Falls between 3000 and 3500, while TSK2 has not yet answered. A claim made
                    // then is refused with -10078 at once and is not queued.
                    Sleep(3100);
                    TraceAt("claims while a question is out %ld",
                            TUNameServer().ResourceClaim("modem", "serial", 99, 0));
                    // It is now 4100 and TSK3 has been the holder since 3500. The claim below
                    // therefore comes back at 4100 + 110,592,000 = 110,596,100, the time in the
                    // last expected line.
                    Sleep(1000);
                    // The owner does not answer: 30 seconds (110,592,000 units) later the earlier answer, 0,
                    // holds.
                    TraceAt("claims %ld", TUNameServer().ResourceClaim("modem", "serial", 99, 0));
                  }}),
      {"0 TSK1: sizes 80 40 32; unregistered -10067", "0 TSK1: claims 0",
       "1000 TSK1: asked (0, 40 bytes, type 0x40): kind 1 about modem/serial", "1000 TSK2: claims -5",
       "2000 TSK1: asked (0, 40 bytes, type 0x40): kind 1 about modem/serial", "2000 TSK2: claims again 0",
       "3000 TSK2: asked (0, 40 bytes, type 0x40): kind 1 about modem/serial",
       "3100 TSK4: claims while a question is out -10078", "3500 TSK3: claims 0",
       "110596100 TSK4: claims 0"});
}

TEST(NameServerTest, APassiveClaimantIsToldWhenTheResourceIsFree) {
  ExpectWorld(
      RunInTasks({[] {
                    StartServer();
                    TUNameServer names;
                    names.RegisterName("card", "slot", 0, 0);
                    gHolders[0].Init();
                    // On a free resource the passive claim succeeds and the claimant is notified
                    // straight away with kind 2, which the first Answer takes from the port.
                    TraceAt("passive claim %ld",
                            names.ResourcePassiveClaim("card", "slot", gHolders[0].port.GetId(), 0));
                    // One call for each notice: kind 2 at the start, kind 1 when TSK2 claims the
                    // card at 1000, and kind 2 again when TSK2 gives it up at 2000. Each needs a
                    // reply, also the ones that only tell.
                    gHolders[0].Answer(0);
                    gHolders[0].Answer(0);
                    gHolders[0].Answer(0);
                    TraceAt("passive unclaim %ld", names.ResourcePassiveUnclaim("card", "slot"));
                    // Succeeds without a question, since TSK2 has released the card and the
                    // passive claim is gone. The 5 is a bare number and no port is asked.
                    TraceAt("then a claim %ld", names.ResourceClaim("card", "slot", 5, 0));
                    TUSharedMem nameMem;
                    TUSharedMem typeMem;
                    nameMem.Init();
                    typeMem.Init();
                    // Calls the static request directly, because the client's methods cannot send
                    // an operation such as 9. The missing memory objects in the second call are
                    // reported with an error of their own, -10007.
                    long unknown = TUNameServer::ResourceArbitrationRequest(*gNameServer, &nameMem, &typeMem,
                                                                            "card", "slot", 9, 0, 0);
                    TraceAt("an unknown operation %ld; without memory objects %ld", unknown,
                            TUNameServer::ResourceArbitrationRequest(*gNameServer, nullptr, nullptr, "card",
                                                                     "slot", 1, 0, 0));
                  },
                  [] {
                    Sleep(1000);
                    TUNameServer names;
                    // There is room for one passive claimant: a second is refused with -10078 and
                    // TSK1 is not asked.
                    TraceAt("passive claim %ld", names.ResourcePassiveClaim("card", "slot", 7, 0));
                    gHolders[1].Init();
                    // An active claim goes ahead of the passive one, but the passive claimant is
                    // asked first with kind 1, and its 0 lets the claim through.
                    TraceAt("claim %ld", names.ResourceClaim("card", "slot", gHolders[1].port.GetId(), 0));
                    Sleep(1000);
                    TraceAt("unclaim %ld", names.ResourceUnclaim("card", "slot"));
                    // The call names only the resource, not a port, and giving it up a second time
                    // also answers 0.
                    TraceAt("unclaim again %ld", names.ResourceUnclaim("card", "slot"));
                  }}),
      {"0 TSK1: passive claim 0", "0 TSK1: asked (0, 40 bytes, type 0x40): kind 2 about card/slot",
       "1000 TSK2: passive claim -10078", "1000 TSK1: asked (0, 40 bytes, type 0x40): kind 1 about card/slot",
       "1000 TSK2: claim 0", "2000 TSK1: asked (0, 40 bytes, type 0x40): kind 2 about card/slot",
       "2000 TSK1: passive unclaim 0", "2000 TSK1: then a claim 0",
       "2000 TSK1: an unknown operation -10006; without memory objects -10007", "2000 TSK2: unclaim 0",
       "2000 TSK2: unclaim again 0"});
}

TEST(NameServerTest, UnregisteringANameWhileAClaimWaitsAnswersTheClaimantNotRegistered) {
  ExpectWorld(RunInTasks({[] {
                            StartServer();
                            TUNameServer names;
                            names.RegisterName("link", "net", 0, 0);
                            gHolders[0].Init();
                            names.ResourceClaim("link", "net", gHolders[0].port.GetId(), 0);
                            // TSK2 claims at 1000, during this sleep, so its question lies
                            // unanswered in the port when the name is taken away.
                            Sleep(2000);
                            TraceAt("unregisters %ld", names.UnRegisterName("link", "net"));
                            // The question is still in the port and is answered late, after its
                            // claim has already ended. That reply must not touch the registration
                            // made next.
                            gHolders[0].Answer(0);
                            names.RegisterName("link", "net", 0, 0);
                            // The new registration starts without a holder: the claim succeeds at
                            // once, though TSK1's earlier claim was never given up.
                            TraceAt("registered anew, a claim %ld", names.ResourceClaim("link", "net", 3, 0));
                          },
                          [] {
                            Sleep(1000);
                            // Blocks from 1000 to 2000 and then gets the not-found error, since
                            // the name went away while the holder was still being asked.
                            TraceAt("claims %ld", TUNameServer().ResourceClaim("link", "net", 4, 0));
                          }}),
              {"2000 TSK1: unregisters 0", "2000 TSK1: asked (0, 40 bytes, type 0x40): kind 1 about link/net",
               "2000 TSK1: registered anew, a claim 0", "2000 TSK2: claims -10067"});
}

}  // namespace
