// The host card handler of the internet-enabler's network card, with a card image in host socket 0 and
// a recording event world: a test class registered as "TLumvarEventWorld" whose world is a task that
// publishes its port under the card's id and records every message it receives. The operations that
// need no kernel are checked without one.
#include "host/halvo/LumvarCardHandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "base/Protocols.h"
#include "cards-sound/cards/CISParser.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardPackages.h"
#include "cards-sound/cardservices/CardServer.h"
#include "host/halvo/EventWorldARM.h"
#include "kernel/Boot.h"
#include "kernel/Events.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "packages/CardPartHandler.h"
#include "packages/PackageClient.h"
#include "packages/ProtocolParts.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMKernelGlue.h"
#include "packages/native/ARMProtocols.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/cards-standin/CardServices.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/CardPackageHookScope.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/TaskBodies.h"

namespace lumvar_card_handler_test {
namespace {

constexpr char kCardId[] = "Lumvar LAN card";
constexpr unsigned long kWorldValue = 0x1234;
constexpr unsigned long kInstallArgument = 77;
const uint8_t kDeviceWord[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// A card with a version-1 product string, its configuration registers at 0x200 and one configuration
// entry whose READY wait is 8 s (8.0 x 10^7 ns, times 10^2), or one without any configuration.
std::vector<uint8_t> LanCIS(bool withConfiguration) {
  std::vector<uint8_t> cis = {0x01, 0x03, 0x61, 0x3A, 0xFF, 0x15};
  std::vector<uint8_t> strings = {0x04, 0x01};
  for (const char* text : {"Halvo Networks", kCardId}) {
    strings.insert(strings.end(), text, text + std::strlen(text) + 1);
  }
  strings.push_back(0xFF);
  cis.push_back(static_cast<uint8_t>(strings.size()));
  cis.insert(cis.end(), strings.begin(), strings.end());
  if (withConfiguration) {
    const uint8_t configuration[] = {0x1A, 0x05, 0x01, 0x01, 0x00, 0x02, 0x0F,  // registers at 0x200
                                     0x1B, 0x04, 0x01, 0x04, 0xEB, 0x7F};       // entry 1, READY 8 s
    cis.insert(cis.end(), configuration, configuration + sizeof configuration);
  }
  cis.push_back(0xFF);
  return cis;
}

// One message as the recording world received it.
struct Received {
  unsigned long type = 0;
  std::vector<uint8_t> bytes;
  // The event's id and its 4-byte fields after the kernel's event header.
  unsigned long Id() const {
    TAEvent header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return header.fEventID;
  }
  unsigned long Class() const {
    TAEvent header;
    std::memcpy(&header, bytes.data(), sizeof header);
    return header.fEventClass;
  }
  uint32_t Field(unsigned long k) const { return ReadBig32(bytes.data() + sizeof(TAEvent) + 4 * k); }
  unsigned long FieldCount() const { return (bytes.size() - sizeof(TAEvent)) / 4; }
  // What an event world in ARM code reads of it.
  unsigned long ARMSize() const { return ARMSizeFor(bytes.data(), bytes.size()); }
};

// What the recording world does, set by each test before it starts.
struct WorldScript {
  bool publishPort = true;
  int lookupsBeforePort = 0;  // the port appears after this many 50 ms waits
  long startResult = 0;
  long dieAnswer = 0;
  long newCardAnswer = 0;
};

WorldScript gScript;
std::vector<Received> gReceived;
std::vector<std::string> gStarts;
unsigned long gWorldPort = 0;

void WorldTask(void*, unsigned long, unsigned long) {
  TUPort port;
  KernelCheck(port.Init() == 0, "the world's port");
  gWorldPort = port.GetId();
  if (gScript.publishPort) {
    if (gScript.lookupsBeforePort > 0) Sleep(kLumvarLookupWait * gScript.lookupsBeforePort - 1000);
    TUNameServer names;
    KernelCheck(names.RegisterName(kCardId, kLumvarPortType, port.GetId(), 0) == 0, "port published");
  }
  for (;;) {
    uint8_t buffer[256] = {};
    unsigned long size = 0, type = 0;
    TUMsgToken token;
    if (port.Receive(&size, buffer, sizeof buffer, &token, &type) != 0) continue;
    Received got;
    got.type = type;
    got.bytes.assign(buffer, buffer + size);
    gReceived.push_back(got);
    if (token.GetReplyId() == 0) continue;
    long answer = 0;
    if (size >= sizeof(TAEvent) && got.Id() == kLumvarDie) answer = gScript.dieAnswer;
    if (size >= sizeof(TAEvent) && got.Id() == kLumvarNewCard) answer = gScript.newCardAnswer;
    token.ReplyRPC(nullptr, 0, answer);
    // A world told to die that does not answer 0 goes, and its name with it.
    if (got.Id() == kLumvarDie && answer != 0) {
      TUNameServer names;
      names.UnRegisterName(kCardId, kLumvarPortType);
      return;
    }
  }
}

// The event world class the handler makes by name: its first operation starts the recording task.
class TRecordingEventWorld : public TEventWorldAPI {
 public:
  static const TClassInfo kClassInfo;
  TRecordingEventWorld* New() { return this; }
  void Delete() {}
  long Start(const char* cardId, unsigned long deviceValue) override {
    char line[96];
    std::snprintf(line, sizeof line, "%s %#lx", cardId, deviceValue);
    gStarts.push_back(line);
    if (gScript.startResult != 0) return gScript.startResult;
    TUTask task;
    if (long made = task.Init(WorldTask, 16384, 0, nullptr, 20, AEventCode("LUMV"))) return made;
    const long started = task.Start();
    task.DetachId();
    return started;
  }
};

constinit const TClassInfo TRecordingEventWorld::kClassInfo = MakeClassInfo<TRecordingEventWorld>(
    kLumvarEventWorldImplementation, kEventWorldInterface, kNoCapabilities, 0);

// A card in socket 0 with its socket object and parsed information, for one booted world.
struct LanCard {
  explicit LanCard(bool withConfiguration = true) : socket(0) {
    HostCardResetSockets();
    KernelCheck(file.Write(std::vector<uint8_t>(65536, 0xFF), LanCIS(withConfiguration), "lan"), "image");
    KernelCheck(HostCardInsert(0, file.CPath(), 0) == 0, "inserted");
    KernelCheck(socket.Init() == 0, "socket");
    const SCardWindows windows{HostCardAttributeMemory(0), kHostCardAttributeWindowSize,
                               HostCardCommonMemory(0), HostCardCommonSize(0), nullptr};
    TPCMCIA20Parser parser;
    KernelCheck(parser.ParsePCCardCIS(windows, &card) == 0, "parsed");
  }
  card_image_files::TemporaryCardFile file{"lumvar"};
  TCardSocket socket;
  TCardPCMCIA card;
};

TLumvarCardHandler* NewHandler() {
  return static_cast<TLumvarCardHandler*>(NewProtocolFrom<TCardHandler>(TLumvarCardHandler::kClassInfo));
}

// A new handler that has recognised the card (or tried to).
TLumvarCardHandler* RecognisedHandler(LanCard& lan) {
  TLumvarCardHandler* handler = NewHandler();
  handler->RecognizeCard(&lan.socket, &lan.card);
  return handler;
}

void RegisterCardEntry() {
  TUNameServer names;
  KernelCheck(names.RegisterName(kCardId, kLumvarEntryType, kWorldValue,
                                 reinterpret_cast<unsigned long>(kDeviceWord)) == 0,
              "card entry");
}

std::string Name(unsigned long code) {
  char text[5];
  for (int k = 0; k < 4; ++k)
    text[k] = static_cast<char>(code >> (24 - 8 * k));
  text[4] = 0;
  return text;
}

// Each event the world received: its id, the size an ARM world reads, and its fields.
void TraceEvents() {
  for (const Received& got : gReceived) {
    if (got.bytes.size() < sizeof(TAEvent)) {
      KernelTrace("message type %#lx, %zu bytes", got.type, got.bytes.size());
      continue;
    }
    std::string line = Name(got.Class()) + " " + Name(got.Id()) + " " + std::to_string(got.ARMSize()) + ":";
    // The pointer fields of 'newC' are ARM addresses, checked on their own.
    for (unsigned long k = 0; k < got.FieldCount(); ++k) {
      const bool pointer = (got.Id() == kLumvarNewCard && (k == 1 || k == 2 || k == 4 || k == 5)) ||
                           (got.Id() == kLumvarDeleteCard && k == 1);
      line += pointer ? std::string(" *") : " " + std::to_string(got.Field(k));
    }
    KernelTrace("%s", line.c_str());
  }
  gReceived.clear();
}

using card_server_world::Lines;
using card_server_world::Options;

// ----- Without a kernel -----

TEST(LumvarCardHandler, ReadyRetriesComeFromTheFirstEntrysReadyWait) {
  struct Case {
    bool entry;
    unsigned long readyNanoseconds;
    unsigned long retries;
  };
  const Case cases[] = {
      {false, 0, 50},              // no configuration entry at all: as a card stating no wait
      {true, 0, 50},               // no stated wait
      {true, 4000000000ul, 50},    // below the shortest wait of 4.5 s
      {true, 4500000000ul, 50},    // 4.5 s
      {true, 9000000000ul, 95},    // 9 s
      {true, 9099999999ul, 95},    // milliseconds and waits rounded down
      {true, 12000000000ul, 125},  // 12 s
  };
  for (const Case& c : cases) {
    TCardPCMCIA card;
    if (c.entry) {
      auto* entry = new TCardConfiguration;
      entry->fReadyTime = c.readyNanoseconds;
      ASSERT_NE(card.AddCardConfiguration(entry), nullptr);
    }
    EXPECT_EQ(TLumvarCardHandler::ReadyRetries(&card), c.retries) << c.readyNanoseconds;
  }
  EXPECT_EQ(TLumvarCardHandler::ReadyRetries(nullptr), 50u);
}

TEST(LumvarCardHandler, TheFixedAnswersAndTheCardSpecificSelectorsWithoutASocket) {
  TLumvarCardHandler* handler = NewHandler();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->ParseUnrecognizedCard(nullptr, nullptr), -10501);
  EXPECT_EQ(handler->FormatCIS(nullptr, nullptr), 0);
  EXPECT_EQ(handler->CardStatus(), 3u);
  EXPECT_EQ(handler->GetNumberOfDevice(), 1u);
  EXPECT_EQ(handler->CardIdString(nullptr), nullptr);
  handler->SetCardServerPort(42);
  EXPECT_EQ(handler->CardServerPort(), 42u);
  handler->SetRemovableHandler(7);
  EXPECT_EQ(handler->GetRemovableHandler(), 7);
  // Index 1 leaves all five outputs untouched; index 0 gives the device value and four zeros.
  unsigned long device = 11, second = 12, fourth = 14, fifth = 15;
  void* third = &device;
  EXPECT_EQ(handler->GetDeviceInfo(1, &device, &second, &third, &fourth, &fifth), 0);
  EXPECT_EQ(device, 11u);
  EXPECT_EQ(second, 12u);
  EXPECT_EQ(third, &device);
  EXPECT_EQ(fourth, 14u);
  EXPECT_EQ(fifth, 15u);
  EXPECT_EQ(handler->GetDeviceInfo(0, &device, &second, &third, &fourth, &fifth), 0);
  EXPECT_EQ(device, 0u);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(third, nullptr);
  EXPECT_EQ(fourth, 0u);
  EXPECT_EQ(fifth, 0u);
  unsigned char installed = 9;
  EXPECT_EQ(handler->CardSpecific(128, &installed, 0), 0);
  EXPECT_EQ(installed, 0);
  for (unsigned long selector : {0ul, 3ul, 8ul, 13ul, 127ul, 129ul})
    EXPECT_EQ(handler->CardSpecific(selector, &installed, 0), -10005) << selector;
  EXPECT_EQ(handler->EmergencyShutdown(), 0);
  handler->GlueDelete();
}

// ----- The package's event world in ARM code -----

// A protocol part of ARM code for the event world: a branch table of six slots (2 New, 3 Delete, 4 the
// first operation, which answers the first byte of the card id plus the device value), the size
// routine, then the names.
std::vector<unsigned char> EventWorldPart() {
  constexpr uint32_t kMovPcLr = 0xE1A0F00E;
  constexpr uint32_t kMovR0Zero = 0xE3A00000;
  constexpr uint32_t kMovR0_32 = 0xE3A00020;
  constexpr uint32_t kLdrbR0R1 = 0xE5D10000;
  constexpr uint32_t kAddR0R0R2 = 0xE0800002;
  std::vector<unsigned char> bytes(64, 0);
  auto put = [&](size_t at, uint32_t word) { WriteBig32(bytes.data() + at, word); };
  auto append = [&](uint32_t word) {
    bytes.resize(bytes.size() + 4);
    put(bytes.size() - 4, word);
  };
  auto branch = [](unsigned int at, unsigned int target) {
    return 0xEA000000 | (((target - at - 8) / 4) & 0xFFFFFF);
  };
  const unsigned int routines = 64 + 6 * 4;
  const unsigned int returnZero = routines, newRoutine = routines + 8, start = routines + 12,
                     size = routines + 24;
  put(16, 64 - 16);
  for (unsigned int slot = 0; slot < 6; ++slot)
    append(branch(64 + 4 * slot, slot == 2 ? newRoutine : slot == 4 ? start : returnZero));
  for (uint32_t word : {kMovR0Zero, kMovPcLr, kMovPcLr, kLdrbR0R1, kAddR0R0R2, kMovPcLr, kMovR0_32, kMovPcLr})
    append(word);
  put(24, branch(24, size));
  put(44, 0x10000);
  auto string = [&](size_t field, const char* text) {
    put(field, static_cast<uint32_t>(bytes.size() - field));
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
  };
  string(4, kLumvarEventWorldImplementation);
  string(8, kEventWorldInterface);
  string(12, "");
  bytes.push_back(0);
  while (bytes.size() % 4 != 0)
    bytes.push_back(0);
  return bytes;
}

class LumvarEventWorldARM : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

TEST_F(LumvarEventWorldARM, ThePackagesEventWorldIsMadeThroughItsProxyAndGetsTheCardIdAndDevice) {
  RegisterHalvoProtocolStandIns();
  RegisterHalvoProtocolStandIns();
  std::vector<unsigned char> part = EventWorldPart();
  testing::internal::CaptureStderr();
  const TClassInfo* record = LoadARMProtocolPart(part.data(), part.size(), nullptr, 0);
  const std::string lines = testing::internal::GetCapturedStderr();
  ASSERT_NE(record, nullptr) << lines;
  EXPECT_EQ(lines.find("no host proxy"), std::string::npos) << lines;
  auto* world = static_cast<TEventWorldAPI*>(record->New());
  ASSERT_NE(world, nullptr);
  EXPECT_EQ(world->Start(kCardId, 5), 'L' + 5);
  EXPECT_EQ(world->Start("another card", 0), 'a');
  EXPECT_EQ(world->Start(kCardId, 1), 'L' + 1) << "the card id's copy is kept for the next start";
  world->GlueDelete();
}

// ----- In a booted world -----

TEST(LumvarCardHandler, RecognitionPrintsTheCardIdAndNeedsTheNameServersEntry) {
  KernelWorldResult result = RunBootedTest(
      [] {
        LanCard lan;
        TLumvarCardHandler* handler = NewHandler();
        KernelTrace("unknown %ld", handler->RecognizeCard(&lan.socket, &lan.card));
        RegisterCardEntry();
        const long known = handler->RecognizeCard(&lan.socket, &lan.card);
        KernelTrace("known %ld, world %#lx, device %#lx", known, handler->WorldValue(),
                    handler->DeviceValue());
        KernelTrace("id %s", handler->CardIdString(&lan.card));
        handler->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result),
            (std::vector<std::string>{"unknown -10501", "known 0, world 0x1234, device 0xdeadbeef",
                                      "id Lumvar LAN card"}));
  // The card id line is written for every recognition, also the one that fails.
  const std::string line = std::string("RecognizeCardID: [") + kCardId + "]\n";
  const size_t first = result.errors.find(line);
  ASSERT_NE(first, std::string::npos) << result.errors;
  EXPECT_NE(result.errors.find(line, first + 1), std::string::npos) << result.errors;
}

// The package's ARM code registers the entry with the ARM address of the device word.
TEST(LumvarCardHandler, AnEntryMadeByARMCodeGivesTheDeviceWordFromARMMemory) {
  KernelWorldResult result = RunBootedTest(
      [] {
        LanCard lan;
        const unsigned int word = ARMAlloc(4, true);
        KernelCheck(word != 0 && ARMWrite32(word, 0x0A0B0C0D), "the device word in ARM memory");
        TUNameServer names;
        KernelCheck(names.RegisterName(kCardId, kLumvarEntryType, kWorldValue, word) == 0, "card entry");
        TLumvarCardHandler* handler = NewHandler();
        const long known = handler->RecognizeCard(&lan.socket, &lan.card);
        KernelTrace("known %ld, device %#lx", known, handler->DeviceValue());
        handler->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"known 0, device 0xa0b0c0d"}));
}

TEST(LumvarCardHandler, InstallMakesTheWorldHooksTheCardAndForwardsPowerAndRemoval) {
  KernelWorldResult result = RunBootedTest(
      [] {
        TRecordingEventWorld::kClassInfo.Register();
        LanCard lan;
        RegisterCardEntry();
        TLumvarCardHandler* handler = NewHandler();
        KernelCheck(handler->RecognizeCard(&lan.socket, &lan.card) == 0, "recognised");
        KernelTrace("install %ld", handler->InstallServices(&lan.socket, &lan.card, kInstallArgument));
        KernelTrace("started %s", gStarts.empty() ? "none" : gStarts[0].c_str());
        KernelTrace("installed %d, retries %lu, port %d, bus mode %lu", handler->Installed(),
                    handler->StoredReadyRetries(), handler->WorldPortId() == gWorldPort,
                    lan.socket.GetControl() & kCardSocketControlBusMode);
        const Received newCard = gReceived.back();
        KernelTrace(
            "handler %d, id %s, socket %d, card %d",
            ARMHostOf(newCard.Field(1), kLumvarHandlerMirrorKind) == handler,
            [&] {
              static char text[64];
              ARMReadCString(newCard.Field(2), text, sizeof text);
              return text;
            }(),
            ARMHostOf(newCard.Field(4), kARMSocketMirrorKind) == &lan.socket,
            ARMHostOf(newCard.Field(5), kARMCardMirrorKind) == &lan.card);
        TraceEvents();
        // The card's interrupt reaches the world as one message; a second one while it is queued is
        // refused as busy.
        lan.socket.EnableSocketInterrupt(kCardSocketAllSources);
        unsigned char on = 1;
        KernelTrace("interrupts on %ld", handler->CardSpecific(12, &on, 0));
        const uint8_t configuration = HostCardAttributeMemory(0)[0x200 ^ 3];
        KernelTrace("configuration register %#x", configuration);
        const long first = TLumvarCardHandler::CardInterrupt(handler, &lan.socket);
        KernelTrace("interrupt %ld, again %ld", first,
                    TLumvarCardHandler::CardInterrupt(handler, &lan.socket));
        Sleep(36860);
        HostCardSocketIREQ(0);
        Sleep(36860);
        TraceEvents();
        KernelTrace("suspend %ld", handler->SuspendServices());
        KernelTrace("resume %ld", handler->ResumeServices(nullptr, nullptr, 0));
        Sleep(36860);
        KernelTrace("remove %ld", handler->RemoveServices());
        unsigned char installed = 0;
        handler->CardSpecific(128, &installed, 0);
        KernelTrace("installed byte %d", installed);
        // Delete waits until the remove event is done before it frees its buffer.
        handler->GlueDelete();
        TraceEvents();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(
      Lines(result),
      (std::vector<std::string>{
          "install 0", "started Lumvar LAN card 0xdeadbeef",
          // 8 s of READY wait: 85 waits of 100 ms.
          "installed 1, retries 85, port 1, bus mode 16", "handler 1, id Lumvar LAN card, socket 1, card 1",
          // What an event world in ARM code reads: 4-byte words, 36 bytes for 'newC'.
          "lumv newC 36: 6 * * 4660 * * 77", "interrupts on 0",
          // Bits 0x41 of the configuration register at attribute offset 0x200, host byte XOR 3.
          "configuration register 0x41", "interrupt 0, again -10017",
          // The interrupt's type 0x04000000 lies above the kernel's 24 bits of user types: the
          // world receives it as type zero. The second message is the socket's own interrupt.
          "message type 0x8000000, 0 bytes", "message type 0x8000000, 0 bytes", "suspend 0", "resume 0",
          "remove 0", "installed byte 1", "lumv susp 12: 0", "lumv resm 12: 0",
          "lumv delC 52: 10 * 0 0 0 0 0 0 0 0 0"}))
      << result.errors;
}

TEST(LumvarCardHandler, ASecondInstallReusesAWorldThatAnswersDieWithZero) {
  KernelWorldResult result = RunBootedTest(
      [] {
        TRecordingEventWorld::kClassInfo.Register();
        LanCard lan;
        RegisterCardEntry();
        TLumvarCardHandler* first = RecognisedHandler(lan);
        KernelTrace("first %ld", first->InstallServices(&lan.socket, &lan.card, 1));
        first->RemoveServices();
        Sleep(36860);
        first->GlueDelete();
        gReceived.clear();
        TLumvarCardHandler* second = RecognisedHandler(lan);
        const long reused = second->InstallServices(&lan.socket, &lan.card, 2);
        KernelTrace("second %ld, worlds started %zu, same port %d", reused, gStarts.size(),
                    second->WorldPortId() == gWorldPort);
        TraceEvents();
        // A world that answers 'die!' with anything else is replaced by a new one.
        gScript.dieAnswer = -1;
        TLumvarCardHandler* third = RecognisedHandler(lan);
        const long installed = third->InstallServices(&lan.socket, &lan.card, 3);
        KernelTrace("third %ld, worlds started %zu", installed, gStarts.size());
        TraceEvents();
        second->GlueDelete();
        third->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"first 0", "second 0, worlds started 1, same port 1",
                                                     "lumv die! 16: 1 0", "lumv newC 36: 6 * * 4660 * * 2",
                                                     "third 0, worlds started 2", "lumv die! 16: 1 0",
                                                     "lumv newC 36: 6 * * 4660 * * 3"}))
      << result.errors;
}

// How an install ends when the event world is missing, fails, or refuses the card.
TEST(LumvarCardHandler, AMissingOrFailingEventWorldEndsTheInstallWithItsError) {
  KernelWorldResult result = RunBootedTest(
      [] {
        LanCard lan;
        RegisterCardEntry();
        TLumvarCardHandler* handler = RecognisedHandler(lan);
        // No class registered for the event world.
        KernelTrace("no world class %ld", handler->InstallServices(&lan.socket, &lan.card, 0));
        TRecordingEventWorld::kClassInfo.Register();
        gScript.startResult = -7;
        KernelTrace("world fails to start %ld", handler->InstallServices(&lan.socket, &lan.card, 0));
        gScript.startResult = 0;
        // A world whose port never appears: four look-ups 50 ms apart, then the missing world's error
        // (the card neither reset nor hooked).
        gScript.publishPort = false;
        const TTime before = GetGlobalTime();
        const long silent = handler->InstallServices(&lan.socket, &lan.card, 0);
        const TTime waited = GetGlobalTime() - before;
        KernelTrace("port never appears %ld after four waits %d", silent,
                    waited.ConvertTo(kClockUnits) >= 4 * kLumvarLookupWait);
        TraceEvents();
        handler->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"no world class -61001", "world fails to start -7",
                                                     "port never appears -61001 after four waits 1"}))
      << result.errors;
}

TEST(LumvarCardHandler, APortThatAppearsWithinFourLookUpsIsUsedAndARefusedCardIsUnhooked) {
  KernelWorldResult result = RunBootedTest(
      [] {
        TRecordingEventWorld::kClassInfo.Register();
        LanCard lan;
        RegisterCardEntry();
        gScript.lookupsBeforePort = 3;
        gScript.newCardAnswer = -8;
        TLumvarCardHandler* handler = RecognisedHandler(lan);
        KernelTrace("refused %ld", handler->InstallServices(&lan.socket, &lan.card, 0));
        TraceEvents();
        // The failed 'newC' took the interrupt back: the card's interrupt reaches no one.
        lan.socket.EnableSocketInterrupt(kCardSocketAllSources);
        lan.socket.EnableSocketInterrupt(kCardSocketCardSource);
        HostCardSocketIREQ(0);
        Sleep(36860);
        KernelTrace("messages after the interrupt %zu", gReceived.size());
        handler->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"refused -8", "lumv newC 36: 6 * * 4660 * * 0",
                                                     "messages after the interrupt 0"}))
      << result.errors;
}

TEST(LumvarCardHandler, PowerSelectorsResetTheCardAndACardThatNeverGetsReadyFails) {
  KernelWorldResult result = RunBootedTest(
      [] {
        LanCard lan(false);
        TCardSocket other(1);
        TLumvarCardHandler* handler = NewHandler();
        handler->InstallServices(&lan.socket, &lan.card, 0);
        unsigned long slot = 0;
        handler->CardSpecific(9, &slot, 0);
        KernelTrace("slot %lx", slot);
        KernelTrace("power on %ld", handler->CardSpecific(1, nullptr, 0));
        KernelTrace("power off %ld", handler->CardSpecific(2, nullptr, 0));
        // Without a card the socket never gets ready: 50 waits of 100 ms for a card stating no READY
        // wait (this one has no configuration entry at all), then -10502.
        HostCardRemove(0);
        const TTime before = GetGlobalTime();
        const long reset = handler->CardSpecific(1, nullptr, 0);
        const unsigned long waited = (GetGlobalTime() - before).ConvertTo(kClockUnits);
        KernelTrace("not ready %ld, retries %lu, waited them %d", reset, handler->StoredReadyRetries(),
                    waited >= 50 * kLumvarReadyWait && waited < 51 * kLumvarReadyWait + 368600);
        handler->GlueDelete();
        TLumvarCardHandler* second = NewHandler();
        second->InstallServices(&other, &lan.card, 0);
        second->CardSpecific(9, &slot, 0);
        KernelTrace("slot %lx", slot);
        second->GlueDelete();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result),
            (std::vector<std::string>{"slot 736c7431", "power on 0", "power off 0",
                                      "not ready -10502, retries 50, waited them 1", "slot 736c7432"}))
      << result.errors;
}

// ----- Through the card server -----

void PutBig(std::vector<uint8_t>& bytes, size_t at, unsigned long value) {
  WriteBig32(bytes.data() + at, static_cast<uint32_t>(value));
}

// The class information of a protocol part naming the card handler: the names after 60 bytes.
std::vector<uint8_t> HandlerClassInfo() {
  static constexpr char kImplementation[] = "TLumvarCardHandler";
  static constexpr char kInterface[] = "TCardHandler";
  std::vector<uint8_t> bytes(60, 0);
  bytes.insert(bytes.end(), kImplementation, kImplementation + sizeof kImplementation);
  const size_t interfaceAt = bytes.size();
  bytes.insert(bytes.end(), kInterface, kInterface + sizeof kInterface);
  PutBig(bytes, 4, 60 - 4);
  PutBig(bytes, 8, interfaceAt - 8);
  return bytes;
}

// The package's part of the card: its protocol part with the handler class and the card handler part
// that names it (raw, notify, auto-load, auto-copy).
std::vector<uint8_t> LanPackage() {
  TestPackage package;
  package.name = u"lanpkg:TEST";
  TestPart protocol;
  protocol.type = TestCode("prot");
  protocol.flags = 0x10;
  protocol.data = HandlerClassInfo();
  TestPart handler;
  handler.type = TestCode("cdhl");
  handler.flags = 0x192;
  handler.data = HandlerClassInfo();
  package.parts = {protocol, handler};
  return BuildPackage(package).bytes;
}

TEST(LumvarCardHandler, TheCardServerRecognisesInstallsAndRemovesTheCardThroughThePackagesHandler) {
  CardPackageHookScope hooks;
  KernelWorldResult result = RunBootedTest(
      [] {
        HostCardResetSockets();
        RegisterHalvoProtocolStandIns();
        TRecordingEventWorld::kClassInfo.Register();
        ASSERT_EQ(StartCardServer(), 0);
        TUPort script;
        ASSERT_EQ(script.Init(), 0);
        ASSERT_EQ(card_server_world::Ask(kCardMsgScriptPort, 0, script.GetId()).fCode, kCardMsgDone);
        std::vector<uint8_t> image = LanPackage();
        unsigned long id = 0;
        ASSERT_EQ(LoadPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id), 0);
        RegisterCardEntry();
        card_image_files::TemporaryCardFile file("lumvar");
        ASSERT_TRUE(file.Write(std::vector<uint8_t>(65536, 0xFF), LanCIS(true), "lan"));
        ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
        const bool used = WaitInWorldFor([] { return gSocketStates[0]->handler != nullptr; }, 5);
        KernelTrace("in use %d, started %s", used, gStarts.empty() ? "none" : gStarts[0].c_str());
        TraceEvents();
        HostCardRemove(0);
        const bool gone = WaitInWorldFor([] { return gSocketStates[0]->handler == nullptr; }, 10);
        WaitInWorldFor([] { return !gReceived.empty(); }, 5);
        KernelTrace("gone %d", gone);
        TraceEvents();
      },
      Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), (std::vector<std::string>{"in use 1, started Lumvar LAN card 0xdeadbeef",
                                                     "lumv newC 36: 6 * * 4660 * * 0", "gone 1",
                                                     "lumv delC 52: 10 * 0 0 0 0 0 0 0 0 0"}))
      << result.errors;
}

}  // namespace
}  // namespace lumvar_card_handler_test
