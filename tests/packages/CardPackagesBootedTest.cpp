// Packages that cards carry, with the card server and the package manager running: an ATA card whose
// system partition holds a package with a card handler part is recognised through that handler, the
// package is installed through the manager, and both go when the card is pulled.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATALoader.h"
#include "cards-sound/cardservices/CardPackages.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/Boot.h"
#include "kernel/Events.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "packages/CardPartHandler.h"
#include "packages/PackageClient.h"
#include "packages/ProtocolParts.h"
#include "soups/large-objects/PackageHooks.h"
#include "stores/cards-standin/CardServices.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/packages/CardPackageHookScope.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/TaskBodies.h"

namespace card_packages_booted_test {

// A card handler that takes any ATA card and serves no devices.
class TTestATAHandler : public TCardHandler {
 public:
  // The sockets' handler lists hold pointers to class information, so HandlerListed recognises
  // this handler by the address of this one object.
  static const TClassInfo kClassInfo;
  TTestATAHandler* New() { return this; }
  void Delete() {}
  // Zero takes the card. A card for which the ATA loader finds no type is declined with -10501,
  // the same answer ParseUnrecognizedCard gives.
  long RecognizeCard(TCardSocket*, TCardPCMCIA* card) override {
    return TCardATALoader::GetCardType(card) != 0 ? 0 : -10501;
  }
  long ParseUnrecognizedCard(TCardSocket*, TCardPCMCIA*) override { return -10501; }
  long InstallServices(TCardSocket*, TCardPCMCIA*, unsigned long) override { return 0; }
  long RemoveServices() override { return 0; }
  long SuspendServices() override { return 0; }
  long ResumeServices(TCardSocket*, TCardPCMCIA*, unsigned long) override { return 0; }
  long EmergencyShutdown() override { return 0; }
  long FormatCIS(TCardSocket*, TCardPCMCIA*) override { return -10511; }
  // The first test expects this text back from the socket's cardName, which shows that this
  // handler took the card.
  const char* CardIdString(TCardPCMCIA*) override { return "test ATA card"; }
  unsigned long CardStatus() override { return 1; }
  // With no devices to describe, GetDeviceInfo below answers an error whatever index it is given
  // and leaves its out parameters untouched.
  unsigned long GetNumberOfDevice() override { return 0; }
  long GetDeviceInfo(unsigned long, unsigned long*, unsigned long*, void**, unsigned long*,
                     unsigned long*) override {
    return -10005;
  }
  void SetCardServerPort(unsigned long) override {}
  void SetRemovableHandler(unsigned char) override {}
  unsigned char GetRemovableHandler() override { return 0; }
  long CardSpecific(unsigned long, void*, unsigned long) override { return 0; }
};

constinit const TClassInfo TTestATAHandler::kClassInfo =
    MakeClassInfo<TTestATAHandler>("TTestATAHandler", "TCardHandler", kNoCapabilities, 0);

constexpr unsigned long kSectors = 256;

// Shifts by 24, 16, 8 and 0 put the highest byte first whatever the host's byte order: 256 is
// written as 00 00 01 00.
void PutBig(uint8_t* at, unsigned long value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The class information of a protocol part: the implementation and interface names after 60 bytes.
std::vector<uint8_t> ClassInfoPart(const char* implementation, const char* interface) {
  std::vector<uint8_t> bytes(60, 0);
  bytes.insert(bytes.end(), implementation, implementation + std::strlen(implementation) + 1);
  // Taken once the first name and its terminating zero are in, so it is the offset of the
  // interface name's first character: 60 + 16 = 76 for "TTestATAHandler".
  const unsigned long interfaceAt = bytes.size();
  bytes.insert(bytes.end(), interface, interface + std::strlen(interface) + 1);
  // Both offsets count from the field that holds them. The field at 4 gets 56, and 4 + 56 = 60;
  // the field at 8 gets 68 for "TTestATAHandler", and 8 + 68 = 76. They are written after the
  // inserts, when the vector's storage no longer moves.
  PutBig(bytes.data() + 4, 60 - 4);
  PutBig(bytes.data() + 8, interfaceAt - 8);
  return bytes;
}

// A package with a card handler part for the named handler.
std::vector<uint8_t> HandlerPackage(const char* implementation = "TTestATAHandler",
                                    unsigned long flags = 0x192,
                                    const std::u16string& name = u"cardpkg:TEST") {
  TestPackage package;
  package.name = name;
  TestPart part;
  part.type = TestCode("cdhl");
  // The second test passes 0x92 instead, which is this value without 0x100, the auto-copy bit.
  part.flags = flags;  // 0x192: raw, notify, auto-load, auto-copy
  part.data = ClassInfoPart(implementation, "TCardHandler");
  package.parts = {part};
  return BuildPackage(package).bytes;
}

// An ATA card of 256 sectors: no boot record, the descriptor block, one map entry for the system
// partition at block 8 whose package fills its first blocks.
std::vector<uint8_t> Disk(const std::vector<uint8_t>& package) {
  // The 131072 bytes start as zero, so what is not written below reads as zero.
  std::vector<uint8_t> disk(kSectors * 512, 0);
  std::memcpy(disk.data(), "ER", 2);
  uint8_t* map = disk.data() + 512;
  std::memcpy(map, "PM", 2);
  PutBig(map + 4, 1);
  // The start is counted in blocks of 512 bytes and has to agree with the copy below, which places
  // the package at byte 8 * 512 = 4096.
  PutBig(map + 8, 8);
  std::strcpy(reinterpret_cast<char*>(map + 48), "Corla_Veltor");
  std::memcpy(map + 136, "velt", 4);
  map[142] = 1;
  // Rounds up to whole blocks: 1000 bytes give (1000 + 511) / 512 = 2, so a partly filled last
  // block still belongs to the partition.
  PutBig(map + 148, (package.size() + 511) / 512);
  // The room from block 8 to the end is 248 blocks, or 126976 bytes, and the copy relies on the
  // package being no longer than that.
  std::memcpy(disk.data() + 8 * 512, package.data(), package.size());
  return disk;
}

// A fixed disk with an ATA interface and one memory configuration whose registers lie at 0x200.
const std::vector<uint8_t> kATACIS = {0x01, 0x03, 0xD1, 0x01, 0xFF,                    // a device
                                      0x1A, 0x05, 0x01, 0x01, 0x00, 0x02, 0x0F,        // configuration
                                      0x1B, 0x03, 0xC1, 0x00, 0x00,                    // entry 1, memory
                                      0x21, 0x02, 0x04, 0x01, 0x22, 0x02, 0x01, 0x01,  // fixed disk, ATA
                                      0xFF};

std::vector<std::string> Listed() {
  std::vector<std::string> out;
  TPMIterator iterator;
  // An iterator that fails to start gives the same empty list as a manager without packages, and
  // Done is then not called.
  if (iterator.Init() != 0) return out;
  // Building the string from the range narrows each character to one byte, which keeps ASCII names
  // such as "cardpkg:TEST" intact.
  for (; iterator.More(); iterator.NextPackage())
    out.push_back(std::string(iterator.fName, iterator.fName + Ustrlen(iterator.fName)));
  iterator.Done();
  return out;
}

// Tells whether the socket would offer a card to the test handler. The socket's state and its list
// are used unchecked, so the tests ask after StartCardServer has succeeded.
bool HandlerListed(unsigned long socket) {
  CList* list = gSocketStates[socket]->handlerList;
  for (long i = 0; i < list->Count(); ++i)
    if (list->At(i) == &TTestATAHandler::kClassInfo) return true;
  return false;
}

// The lambda traces what it sees inside the booted world, and the traced lines are compared in
// order once the world has ended. One comparison thus covers both the values and the sequence of
// insertion, use and removal.
TEST(CardPackagesBooted, AnATACardsPackageBringsItsHandlerAndGoesWithTheCard) {
  CardPackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    card_image_files::TemporaryCardFile file("atapkg");
    ASSERT_TRUE(file.Write(Disk(HandlerPackage()), kATACIS, "disk", card_image_files::kTypeATA));
    HostCardResetSockets();
    TTestATAHandler::kClassInfo.Register();
    // The package names its handler by class name, and this table supplies the host class for that
    // name. Without the entry the handler would not be added, as the second test shows with
    // "TArmOnlyHandler".
    RegisterProtocolStandIn(&TTestATAHandler::kClassInfo);
    ASSERT_EQ(StartCardServer(), 0);
    ASSERT_NE(gCardPartHandler, nullptr);
    // The script side's port starts card detection.
    TUPort script;
    ASSERT_EQ(script.Init(), 0);
    ASSERT_EQ(card_server_world::Ask(kCardMsgScriptPort, 0, script.GetId()).fCode, kCardMsgDone);
    ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
    // The handler turns up in the socket's state some time after the insertion, so the state is
    // polled, here up to 50 times, before the traces below read it.
    const bool used = WaitInWorldFor([] { return gSocketStates[0]->handler != nullptr; }, 5);
    // After a timeout the messages that reached the script port are traced with their results
    // until Receive fails. These extra lines show in the failed comparison and tell how far
    // detection came.
    if (!used) {
      TCardMessage message;
      unsigned long size = 0;
      while (script.Receive(&size, &message, sizeof message, nullptr, 0, 0, kMsgFilterAny, 1) == 0)
        KernelTrace("script %lu result %ld", message.fCode, static_cast<long>(message.fResult));
    }
    KernelTrace("in use %d handler %s", used,
                gSocketStates[0]->handler != nullptr ? gSocketStates[0]->cardName : "none");
    KernelTrace("packages %s", Listed().empty() ? "none" : Listed()[0].c_str());
    // The handler came from the package on the card in socket 0, so that socket lists it and
    // socket 1 does not. Bit 24 of the socket's flags is expected to be set for the ATA card.
    KernelTrace("listed for socket 0 %d, socket 1 %d, ata %d", HandlerListed(0), HandlerListed(1),
                static_cast<int>((gSocketStates[0]->flags >> 24) & 1));
    KernelTrace("system package %d", gSocketStates[0]->ataLoader.SystemPackageId() != 0);
    HostCardRemove(0);
    // Waits for both effects of the removal together, since either the package or the handler may
    // go first.
    const bool gone =
        WaitInWorldFor([] { return Listed().empty() && gSocketStates[0]->handler == nullptr; }, 10);
    KernelTrace("gone %d listed for socket 0 %d", gone, HandlerListed(0));
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> lines;
  // Drops two lines that the run itself adds, leaving what the lambda traced.
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"in use 1 handler test ATA card", "packages cardpkg:TEST",
                                             "listed for socket 0 1, socket 1 0, ata 1", "system package 1",
                                             "gone 1 listed for socket 0 0"}));
}

// No card is inserted here. The packages are loaded from memory, and the handler is then expected
// on both sockets, unlike the handler from a card's own package in the test above.
TEST(CardPackagesBooted, HandlerPartsFromOtherSourcesServeEverySocket) {
  CardPackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    HostCardResetSockets();
    TTestATAHandler::kClassInfo.Register();
    RegisterProtocolStandIn(&TTestATAHandler::kClassInfo);
    ASSERT_EQ(StartCardServer(), 0);
    std::vector<uint8_t> image = HandlerPackage();
    unsigned long id = 0;
    ASSERT_EQ(LoadPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id), 0);
    KernelTrace("from memory: socket 0 %d, socket 1 %d", HandlerListed(0), HandlerListed(1));
    ASSERT_EQ(RemovePackage(id), 0);
    // Removing the package has to take the handler off both lists; otherwise the check of the part
    // that is not copied would find the old entry.
    KernelTrace("removed: socket 0 %d, socket 1 %d", HandlerListed(0), HandlerListed(1));
    // Without the auto-copy flag the part is accepted and nothing is added.
    std::vector<uint8_t> notCopied = HandlerPackage("TTestATAHandler", 0x92, u"nocopy:TEST");
    ASSERT_EQ(LoadPackage(reinterpret_cast<char*>(notCopied.data()), SourceType{1, 0}, &id), 0);
    KernelTrace("not copied: socket 0 %d", HandlerListed(0));
    // ARM code without a host stand-in is reported and not added.
    std::vector<uint8_t> arm = HandlerPackage("TArmOnlyHandler", 0x192, u"arm:TEST");
    // The report goes to stderr, so capture surrounds just this load, and the text is traced to be
    // compared with the other lines.
    testing::internal::CaptureStderr();
    ASSERT_EQ(LoadPackage(reinterpret_cast<char*>(arm.data()), SourceType{1, 0}, &id), 0);
    const std::string report = testing::internal::GetCapturedStderr();
    KernelTrace("%s", report.c_str());
    // The test handler is gone by now and the last two packages added none, so the one handler
    // counted here did not come from these packages.
    KernelTrace("handlers on socket 0: %ld", gSocketStates[0]->handlerList->Count());
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "from memory: socket 0 1, socket 1 1", "removed: socket 0 0, socket 1 0",
                       "not copied: socket 0 0",
                       "[pcmcia] card handler TArmOnlyHandler: ARM code with no host stand-in; not added",
                       "handlers on socket 0: 1"}));
}

}  // namespace card_packages_booted_test
