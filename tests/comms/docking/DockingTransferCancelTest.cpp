// Soup transfers that are stopped. A desktop that cancels: the docker runs in a booted world over the
// async serial tool on a pseudo-terminal pair (a tool that reports the bytes waiting at the endpoint,
// which the cancel check asks for), and sends a soup large enough that the line is busy for several
// seconds of the world's clock; the desktop reads the entries as they come, sends a stray message and
// 'opca'. A handheld that stops: over the host TCP tool, a stop asked while the soup goes out ends the
// operation with the stop hand-shake. The tests compare what each side sent.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/serial/AsyncSerialTool.h"
#include "comms/serial/SerialChipRegistry.h"
#include "interpreter/Functions.h"
#include "soups/PlainSoups.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DesktopSession.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/soups/SoupLayerTestSupport.h"
#include "tests/support/PtySerialChip.h"

namespace docking_transfer_cancel_test {

using namespace desktop_driver;
using namespace desktop_session;

// The store frame `GetDefaultStore` answers.
RefStruct* gStore = nullptr;
Ref GetDefaultStoreStub(const RefVar&) {
  return gStore != nullptr ? gStore->Get() : NILREF;
}

Ref SerialOpenOptions(const RefVar&) {
  RefVar list(MakeArray(0));
  RefVar service(AllocateFrame());
  RefVar label(MakeString("aser"));
  Set(service, "label", label);
  RefVar type(Sym("service"));
  Set(service, "type", type);
  AddArraySlot(list, service);
  return list.Get();
}

// The world's time in ticks, read from the desktop's thread.
int64_t WorldTicks() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now) / static_cast<int64_t>(kTimeUnitsPerTick);
}

// A soup's name as the desktop sends it: UTF-16 with its terminator.
Bytes SoupName(const std::string& text) {
  Bytes name;
  for (char c : text)
    name.insert(name.end(), {0, static_cast<uint8_t>(c)});
  name.insert(name.end(), {0, 0});
  return name;
}

constexpr long kEntries = 300;

class DockingTransferCancelTest : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    gStore = new RefStruct(Frame());
    RefVar functions(gFunctionFrame);
    SetSlot(functions, "GetDefaultStore", MakeCFunction(GetDefaultStoreStub, 0, "stub"));
    // Entries of about 450 bytes each: the soup keeps the line busy for about 17 seconds.
    RefVar store(Frame());
    RefVar name(String("Notes"));
    RefVar indexes(MakeArray(0));
    RefVar soup(StoreCreateSoup(store, name, indexes));
    const std::string text(200, 'n');
    for (long k = 0; k < kEntries; ++k) {
      RefVar entry(AllocateFrame());
      SetSlot(entry, "n", MAKEINT(k));
      SetSlot(entry, "text", String(text.c_str()));
      SoupAdd(soup, entry);
    }
  }
  void TearDown() override {
    delete gStore;
    gStore = nullptr;
    SoupLayerTest::TearDown();
  }
};

// What the desktop saw of one cancelled transfer.
struct Seen {
  std::vector<std::string> lines;
  long entriesBeforeStray = 0;
  long entriesBeforeCancel = 0;
  long entries = 0;
  Parsed last;
  long served = 0;
};

// A session whose desktop asks for the soup, sends a stray message after the first entry and cancels:
// two seconds of the world's clock later (a check comes every 1.5 seconds, so the check has taken the
// stray by then), or in the same write as the stray. The results are checked in the booted world's
// process.
void CheckCancelled(const Seen& seen, bool together);

void RunCancelledTransfer(bool together) {
  client_world::RunClient([&](TAppWorld*) {
    Seen seen;
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    CMAddROMServices(RegisterSerialCommServices);
    PrepareWorld("Jo");
    Opening opening;
    WorldPacing pacing(-1, chip->PeerFd());
    std::thread desktopThread([&] {
      Desktop desktop(chip->PeerFd());
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      desktop.Send(Code("pass"), Encrypted(u"line", handheld));
      desktop.Read();  // 'dres' 0 from the serving loop
      desktop.Send(Code("sdef"));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("ssou"), SoupName("Notes"));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("snds"));
      Parsed stray;
      stray.command = Code("what");
      stray.data = Bytes{1, 2, 3, 4, 5};
      Parsed cancel;
      cancel.command = Code("opca");
      int64_t strayAt = -1;
      bool cancelled = false;
      for (;;) {
        Parsed message = desktop.Read();
        if (message.command != Code("entr")) {
          seen.last = message;
          break;
        }
        ++seen.entries;
        if (strayAt < 0) {
          seen.entriesBeforeStray = seen.entries;
          strayAt = WorldTicks();
          if (together) {
            desktop.SendTogether({stray, cancel});
            seen.entriesBeforeCancel = seen.entries;
            cancelled = true;
          } else {
            desktop.SendTogether({stray});
          }
        } else if (!cancelled && WorldTicks() - strayAt >= 120) {
          seen.entriesBeforeCancel = seen.entries;
          desktop.SendTogether({cancel});
          cancelled = true;
        }
      }
      if (seen.last.command == Code("ocaa")) seen.last = desktop.Read();
      seen.lines = desktop.transcript.lines;
    });
    {
      TDocker docker;
      RefVar connection(AllocateFrame());
      RefVar version(MAKEINT(10));
      Set(connection, "protocolversion", version);
      RefVar options(AllocateFrame());
      RefVar open(MakeCFunction(SerialOpenOptions, 0, "serial options"));
      Set(options, "openoptions", open);
      RefVar password(MakeString("line"));
      EXPECT_EQ(docker.Connect(connection, options, password), 0);
      RefVar none;
      bool done = false;
      seen.served = docker.DoConnection(none, none, none, &done);
      EXPECT_TRUE(docker.Finished());
      desktopThread.join();
    }
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
    CheckCancelled(seen, together);
  });
}

// What each side sent, each run of entries as one line; entries already on their way when 'opca' went
// are left out.
std::vector<std::string> Summary(const std::vector<std::string>& lines) {
  std::vector<std::string> summary;
  for (const std::string& line : lines) {
    if (line == "<- entr") {
      if (summary.empty() || summary.back() != "<- entr ...") summary.push_back("<- entr ...");
      continue;
    }
    if (line == "<- ocaa" && !summary.empty() && summary.back() == "<- entr ...") summary.pop_back();
    summary.push_back(line);
  }
  return summary;
}

// The transcript and results of a cancelled transfer, checked in the world that ran it.
void CheckCancelled(const Seen& seen, bool together) {
  std::vector<std::string> expected = {"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf",     "-> wicn",
                                       "<- dres", "-> dres", "<- pass", "-> pass", "<- dres",     "-> sdef",
                                       "<- dres", "-> ssou", "<- dres", "-> snds", "<- entr ...", "-> what"};
  if (!together) expected.push_back("<- entr ...");
  for (const char* line : {"-> opca", "<- ocaa", "<- dres"})
    expected.push_back(line);
  EXPECT_EQ(Summary(seen.lines), expected) << together;
  EXPECT_EQ(seen.served, kDockErrStoppedConnecting) << together;
  EXPECT_EQ(seen.entriesBeforeStray, 1) << together;
  if (!together) {
    EXPECT_GT(seen.entriesBeforeCancel, seen.entriesBeforeStray);
  }
  EXPECT_LT(seen.entries, kEntries) << together;
  EXPECT_EQ(seen.last.command, Code("dres")) << together;
  EXPECT_EQ(seen.last.data, desktop_driver::Words({static_cast<uint32_t>(kDockErrStoppedConnecting)}))
      << together;
}

// During 'snds' the cancel check reads what arrived: a stray message is discarded with its data and the
// transfer goes on; 'opca' is answered 'ocaa' and ends the transfer with -28013, which ends the session
// with a 'dres' carrying that error. An 'opca' that reached the handheld's pipe together with the stray
// one is found as well, though the endpoint no longer holds it.
TEST_F(DockingTransferCancelTest, OpcaDuringASoupTransferIsAnsweredAndEndsIt) {
  for (bool together : {false, true})
    RunCancelledTransfer(together);
}

// ----- A stop on the handheld's side -----

TDocker* gStopping = nullptr;
// The extension 'stop' arms a stop for the next moment the serving loop takes the world back from a
// wait, as a stop asked from the user interface's fork while the loop waits for the line.
Ref ArmStop(const RefVar&, const RefVar&) {
  client_world::gOnRetake = [] {
    if (gStopping != nullptr) gStopping->Stop();
  };
  return NILREF;
}

Ref InetOpenOptions(const RefVar&) {
  RefVar list(MakeArray(0));
  RefVar service(AllocateFrame());
  RefVar label(MakeString("inet"));
  Set(service, "label", label);
  RefVar type(Sym("service"));
  Set(service, "type", type);
  AddArraySlot(list, service);
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(gPort >> 8), static_cast<uint8_t>(gPort)};
  RefVar binaryClass(Sym("binary"));
  RefVar bytes(ToObject(binaryClass, address, 6));
  RefVar remote(AllocateFrame());
  RefVar remoteLabel(MakeString("itrs"));
  Set(remote, "label", remoteLabel);
  RefVar optionType(Sym("option"));
  Set(remote, "type", optionType);
  RefVar form(Sym("binary"));
  Set(remote, "form", form);
  Set(remote, "data", bytes);
  AddArraySlot(list, remote);
  return list.Get();
}

// A stop asked while the soup goes out takes effect when the transfer has ended: the handheld sends
// 'opca' after 'bsdn' and drops what the desktop sends until its 'ocaa'; the serving call ends without
// an error and without the session ending, and the next one opens with 'dres' 0.
TEST_F(DockingTransferCancelTest, AStopDuringASoupTransferEndsItWithTheHandShake) {
  client_world::RunClient([](TAppWorld*) {
    Opening opening;
    long entries = 0;
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      desktop.Send(Code("pass"), Encrypted(u"wire", handheld));
      desktop.Read();  // 'dres' 0 from the serving loop
      desktop.Send(Code("sdef"));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("ssou"), SoupName("Notes"));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("stop"));
      desktop.Send(Code("snds"));
      Parsed message = desktop.Read();
      while (message.command == Code("entr")) {
        ++entries;
        message = desktop.Read();
      }
      desktop.Read();  // 'opca'
      desktop.Send(Code("what"), Bytes{9, 9, 9});
      desktop.Send(Code("ocaa"));
      desktop.Read();  // 'dres' 0 from the next serving call
      desktop.Send(Code("disc"));
      desktop.Closed();
    });
    PrepareWorld("Lu");
    {
      TDocker docker;
      gStopping = &docker;
      RefVar connection(AllocateFrame());
      RefVar version(MAKEINT(10));
      Set(connection, "protocolversion", version);
      RefVar options(AllocateFrame());
      RefVar open(MakeCFunction(InetOpenOptions, 0, "inet options"));
      Set(options, "openoptions", open);
      RefVar password(MakeString("wire"));
      EXPECT_EQ(docker.Connect(connection, options, password), 0);
      RefVar word(MakeString("stop"));
      RefVar arm(MakeCFunction(ArmStop, 1, "arm a stop"));
      EXPECT_EQ(docker.InstallProtocolExtension(word, arm, 0), 0);
      RefVar none;
      bool done = true;
      EXPECT_EQ(docker.DoConnection(none, none, none, &done), 0);
      EXPECT_FALSE(done);
      EXPECT_FALSE(docker.Finished());
      EXPECT_EQ(docker.DoConnection(none, none, none, &done), 0);
      EXPECT_TRUE(done);
      gStopping = nullptr;
      client_world::gOnRetake = nullptr;
    }
    Transcript transcript = thread.Finish();
    std::vector<std::string> summary = Summary(transcript.lines);
    EXPECT_EQ(summary,
              (std::vector<std::string>{"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn",
                                        "<- dres", "-> dres", "<- pass", "-> pass", "<- dres", "-> sdef",
                                        "<- dres", "-> ssou", "<- dres", "-> stop", "-> snds", "<- entr ...",
                                        "<- bsdn", "<- opca", "-> what", "-> ocaa", "<- dres", "-> disc"}));
    EXPECT_EQ(entries, kEntries);
  });
}

}  // namespace docking_transfer_cancel_test
