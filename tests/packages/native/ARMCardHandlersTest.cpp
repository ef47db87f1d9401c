// ARM-coded card drivers: a card handler (arm-card-handler.s) on a host socket and an ATA driver
// (arm-ata-driver.s) against the built-in one on the same ATA card, both loaded as protocol parts and
// used through their proxies; the mirrors of host card objects; the card glue that ARM drivers call.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATASimple.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/NativeCalls.h"
#include "packages/ProtocolParts.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/native/GlueTestFixture.h"
#include "tests/support/CardImageFiles.h"

namespace arm_card_handlers_test {

using card_image_files::TemporaryCardFile;
using glue_test_fixture::GlueFixture;

// Runs ARM code and host card objects against each other in both directions. Outward, the ARM
// programs are loaded once per process, and proxies from Make carry ordinary C++ virtual calls
// into them. Inward, Call and CallRow run the card glue on mirrors, copies of host objects that
// ARM code can address, and the tests then look at ARM memory or at the host object. Sockets and
// power are global state, so SetUp and TearDown reset both. Tests that need a program are skipped
// when its binary cannot be read.
constexpr unsigned long kSectors = 64;
// The interrupt source on which the ARM card handler answers once its services are installed.
constexpr unsigned long kCardSource = 4;

// Gives an empty vector both when no program directory was configured and when the file cannot be
// opened; LoadOnce takes either as the program being absent.
std::vector<unsigned char> ReadProgram(const char* name) {
  std::vector<unsigned char> bytes;
#ifdef VELTOR_ARM_CARD_PROGRAMS_DIR
  std::string path = std::string(VELTOR_ARM_CARD_PROGRAMS_DIR) + "/" + name + ".bin";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    unsigned char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
#else
  (void)name;
#endif
  return bytes;
}

// A class loaded once for the process (loaded parts stay), or null without the cross tools.
const TClassInfo* LoadOnce(const char* name) {
  std::vector<unsigned char> bytes = ReadProgram(name);
  if (bytes.empty()) return nullptr;
  // Whatever the loader prints is swallowed, so that it does not mix with the test output or with
  // a later capture.
  testing::internal::CaptureStderr();
  const TClassInfo* loaded = LoadARMProtocolPart(bytes.data(), bytes.size(), nullptr, 0);
  testing::internal::GetCapturedStderr();
  return loaded;
}

// The static local makes the load happen at the first call; a null result is remembered too, so a
// missing program is not looked for again.
const TClassInfo* HandlerClass() {
  static const TClassInfo* record = LoadOnce("arm-card-handler");
  return record;
}

const TClassInfo* ATAClass() {
  static const TClassInfo* record = LoadOnce("arm-ata-driver");
  return record;
}

// Cut to a byte, so it wraps at 256. Sectors 7, 8 and 9 start with 50, 57 and 64, so a transfer
// that is off by one sector shows in its first byte.
uint8_t PatternByte(unsigned long sector, unsigned long index) {
  return static_cast<uint8_t>(sector * 7 + index * 3 + 1);
}

// Builds the whole image, 64 sectors of 512 bytes, or 32768 bytes, with the pattern laid out
// sector by sector.
std::vector<uint8_t> Disk() {
  std::vector<uint8_t> disk(kSectors * 512);
  for (unsigned long s = 0; s < kSectors; ++s)
    for (unsigned long i = 0; i < 512; ++i)
      disk[s * 512 + i] = PatternByte(s, i);
  return disk;
}

// A failed read is recorded as a test failure with its address in hex, and 0 is returned so that
// the test can go on.
unsigned int Word(unsigned int address) {
  unsigned int value = 0;
  EXPECT_TRUE(ARMRead32(address, &value)) << std::hex << address;
  return value;
}

unsigned char Byte(unsigned int address) {
  unsigned char value = 0;
  EXPECT_TRUE(ARMRead8(address, &value)) << std::hex << address;
  return value;
}

// Answers "?" when the text cannot be read, which keeps a bad address apart from an empty string.
std::string ARMString(unsigned int address) {
  char text[64] = {};
  if (!ARMReadCString(address, text, sizeof text)) return "?";
  return text;
}

// Small ARM routines in the heap, for callbacks: the first stores its second argument at its first
// and answers -3; the second stores 9 at its argument.
unsigned int Routine(std::initializer_list<unsigned int> instructions) {
  unsigned int address = ARMAlloc(static_cast<unsigned int>(4 * instructions.size()), true);
  unsigned int at = address;
  // The instructions go in through ARMWrite32, so they are stored in the byte order in which the
  // address space reads words back.
  for (unsigned int word : instructions) {
    ARMWrite32(at, word);
    at += 4;
  }
  return address;
}

class ARMCardHandlersTest : public GlueFixture<ObjectSystemTest> {
 protected:
  void SetUp() override {
    GlueFixture<ObjectSystemTest>::SetUp();
    InitObjects();
    InstallARMProtocols();
    InstallARMCardHandlers();
    MakeWorld();
    // Clears what an earlier test may have left in the sockets and the power counts, since both
    // outlive the fixture.
    HostCardResetSockets();
    ResetCardPower();
  }
  void TearDown() override {
    // The proxies go first, while the sockets, the card and the world are still there.
    for (TProtocol* proxy : fProxies)
      proxy->Delete();
    HostCardRemove(0);
    HostCardRemove(1);
    HostCardResetSockets();
    ResetCardPower();
    ::unsetenv("VELTOR_TRACE_ARMPROTOCOLS");
    // Installing again makes the handlers take notice of the cleared trace variable, so that a
    // test which turned tracing on and stopped early does not leave it on for the next.
    InstallARMCardHandlers();
    fCard.Clear();  // its lists' blocks are counted by the fixture
    DropWorld();
    GlueFixture<ObjectSystemTest>::TearDown();
  }
  template <typename T>
  T* Make(const TClassInfo* record) {
    if (record == nullptr) return nullptr;
    auto* made = static_cast<T*>(record->New());
    // The fixture now owns the proxy and deletes it in TearDown; a test must not delete it itself.
    if (made != nullptr) fProxies.push_back(made);
    return made;
  }
  // Inserts an ATA card of the pattern disk in socket 0, with one memory configuration (index 1)
  // whose registers start the common window and configuration registers at 0x200.
  void InsertATACard() {
    ASSERT_TRUE(fFile.Write(Disk(), {}, "disk", card_image_files::kTypeATA));
    ASSERT_EQ(HostCardInsert(0, fFile.CPath(), 0), 0);
    fCard.fConfigurationBase = 0x200;
    // The record passes to the card, which deletes it when it is cleared.
    auto* memory = new TCardConfiguration;
    memory->fIndex = 1;
    // Set explicitly because a cleared configuration starts with another interface type, 0x70.
    memory->fInterfaceType = 0;
    fCard.AddCardConfiguration(memory);
  }
  // A card in socket 0 whose common memory is `size` bytes.
  void InsertMemoryCard(unsigned long size) {
    // Fills the memory with one value, so any byte read back as 0x5A came from inside the card.
    ASSERT_TRUE(fFile.Write(std::vector<uint8_t>(size, 0x5A), {}, "memory", card_image_files::kTypeFlash));
    ASSERT_EQ(HostCardInsert(0, fFile.CPath(), 1), 0);
  }
  // Runs a glue member by its row, as a trap would (for rows reached only at private addresses).
  unsigned int CallRow(const char* name, std::initializer_list<unsigned int> args) {
    size_t count = 0;
    // The row table is searched by name, and the glue is then called directly, without going
    // through an ARM address.
    const ARMCardGlueRow* rows = ARMCardGlueRows(&count);
    for (size_t i = 0; i < count; ++i) {
      if (std::strcmp(rows[i].name.text, name) != 0) continue;
      unsigned int k = 0;
      // Arguments go into r0, r1 and so on in order, as an ARM caller would leave them.
      for (unsigned int word : args)
        fCPU->regs[k++] = word;
      // The link register holds the fixture's return address, where a called ARM function would go
      // back to.
      fCPU->regs[14] = glue_test_fixture::kReturn;
      ARMTrapContext trap{fCPU.get(), fWorld.get()};
      EXPECT_TRUE(rows[i].glue(nullptr, trap));
      return fCPU->regs[0];
    }
    // A misspelt name fails the test here; the 0 returned after it could otherwise pass for a good
    // answer.
    ADD_FAILURE() << "no card glue named " << name;
    return 0;
  }
  // The message of the exception that the named glue throws, or "" when it throws none.
  std::string Thrown(const char* name, std::initializer_list<unsigned int> args) {
    TExceptionHandler handler;
    // The handler's Run gives back the exception, or null when the call ended normally. An
    // exception without a message becomes "?", so an empty string means that nothing was thrown.
    Exception* e = handler.Run([&] { Call(name, args); });
    if (e == nullptr) return "";
    const char* message = ExceptionMessage(e);
    return message != nullptr ? message : "?";
  }

  TemporaryCardFile fFile{"armcards"};
  // Stands for socket 0, the same socket into which the insert helpers put their cards.
  TCardSocket fSocket{0};
  TCardPCMCIA fCard;
  std::vector<TProtocol*> fProxies;
};

// Has to be a macro: GTEST_SKIP returns from the function it stands in, which must be the test
// body itself.
#define NEED(record) \
  if ((record) == nullptr) GTEST_SKIP() << "the ARM cross tools are missing"

// ----- The card handler -----

TEST_F(ARMCardHandlersTest, AHandlerOnASocketRecognisesInstallsTakesInterruptsAndRemoves) {
  NEED(HandlerClass());
  InsertMemoryCard(4096);
  // The card part handler finds the loaded class as the stand-in for the part's names (registered
  // again here, as the loader did, since other tests clear the stand-ins).
  RegisterProtocolStandIn(HandlerClass());
  const TClassInfo* record = ProtocolStandInFor("TARMTestCardHandler", "TCardHandler");
  EXPECT_EQ(record, HandlerClass());
  auto* handler = Make<TCardHandler>(record);
  ASSERT_NE(handler, nullptr);
  EXPECT_NE(dynamic_cast<TCardHandlerARM*>(handler), nullptr);
  EXPECT_GE(SizeCardHandlerARM(), kARMCardHandlerProxySize);

  TCardPCMCIA other;
  other.SetCardManufacturer("ELSEWHERE");
  // The ARM code goes by the manufacturer string: another maker's card is turned down with an
  // error, and the same call accepts fCard once it is named ARMTEST.
  EXPECT_EQ(handler->RecognizeCard(&fSocket, &other), -10501);
  fCard.SetCardManufacturer("ARMTEST");
  EXPECT_EQ(handler->RecognizeCard(&fSocket, &fCard), 0);
  EXPECT_EQ(handler->ParseUnrecognizedCard(&fSocket, &fCard), -10501);
  EXPECT_EQ(handler->FormatCIS(&fSocket, &fCard), -10511);
  EXPECT_STREQ(handler->CardIdString(&fCard), "ARM test card");

  // Installing powers the socket and registers for the card interrupt.
  EXPECT_EQ(handler->InstallServices(&fSocket, &fCard, 0), 0);
  // Shows that the ARM code reached the host's power functions: the socket now has one user.
  EXPECT_EQ(VccUsers(0), 1u);
  // The status is 1 after installing, and the two interrupts below raise it by 0x100 each, to
  // 0x201.
  EXPECT_EQ(handler->CardStatus(), 1u);
  fSocket.RaiseSocketInterrupt(kCardSource);
  // The 7 is the answer of the ARM interrupt function, handed back through the host's dispatcher.
  EXPECT_EQ(fSocket.InterruptDispatcher(0), 7);
  fSocket.RaiseSocketInterrupt(kCardSource);
  EXPECT_EQ(fSocket.InterruptDispatcher(0), 7);
  EXPECT_EQ(handler->CardStatus(), 0x201u);  // two interrupts, from socket 0

  EXPECT_EQ(handler->GetNumberOfDevice(), 2u);
  handler->SetRemovableHandler(1);
  EXPECT_EQ(handler->GetRemovableHandler(), 1);  // the bit above the byte is not seen
  handler->SetCardServerPort(77);

  // Removing gives the power back and leaves the interrupt unanswered.
  EXPECT_EQ(handler->RemoveServices(), 0);
  EXPECT_EQ(VccUsers(0), 0u);
  fSocket.RaiseSocketInterrupt(kCardSource);
  // No one is registered any more, so the dispatcher answers 0, and the unchanged status below
  // confirms that the ARM function did not run.
  EXPECT_EQ(fSocket.InterruptDispatcher(0), 0);
  EXPECT_EQ(handler->CardStatus(), 0x201u);
  HostCardRemove(0);
}

TEST_F(ARMCardHandlersTest, GetDeviceInfoGivesTheDriversProxyNeverAnARMAddress) {
  NEED(HandlerClass());
  auto* handler = Make<TCardHandler>(HandlerClass());
  ASSERT_NE(handler, nullptr);
  unsigned long kind = 0, physical = 0, offset = 0, length = 0;
  // Starts as a non-null value, so that the pointers checked below must have been written by the
  // call.
  void* driver = reinterpret_cast<void*>(1);
  EXPECT_EQ(handler->GetDeviceInfo(0, &kind, &physical, &driver, &offset, &length), 0);
  EXPECT_EQ(kind, 0x7372616Du);
  EXPECT_EQ(physical, 0x1000u);
  // The cast matters: the pointer handed back is that of the TProtocol base, and it is compared as
  // an untyped address.
  EXPECT_EQ(driver, static_cast<TProtocol*>(handler));  // the ARM code named its own instance
  EXPECT_EQ(offset, 0x10u);
  EXPECT_EQ(length, 0x2000u);
  // A word that is no ARM instance gives no pointer at all.
  testing::internal::CaptureStderr();
  EXPECT_EQ(handler->GetDeviceInfo(1, &kind, &physical, &driver, &offset, &length), 0);
  testing::internal::GetCapturedStderr();
  // The other outputs are still filled in, here 0x1000 plus the device index 1, and the call
  // succeeds; only the driver pointer is withheld.
  EXPECT_EQ(physical, 0x1001u);
  EXPECT_EQ(driver, nullptr);
  // Null outputs still lend the block (the ARM code writes through every address).
  EXPECT_EQ(handler->GetDeviceInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The handler reports two devices, so index 5 is out of range and gives an error.
  EXPECT_EQ(handler->GetDeviceInfo(5, nullptr, nullptr, nullptr, nullptr, nullptr), -10005);
}

TEST_F(ARMCardHandlersTest, CardSpecificHandsOverOnlyThePartitionsBlock) {
  NEED(HandlerClass());
  auto* handler = Make<TCardHandler>(HandlerClass());
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->CardSpecific(9, nullptr, 0), 9);
  TATAPartitionInfo partitions;
  partitions.fPartitionStart = 0x40;
  // The ARM code answers with the partition start it finds in the block's mirror, so 0x40 coming
  // back shows that the field was carried over.
  EXPECT_EQ(handler->CardSpecific(kCardSpecificATAPartitions, &partitions, 0), 0x40);
  partitions.fDriverEntry = new uint8_t[512]();
  partitions.fDriverEntry[0] = 5;
  // The first byte of the driver entry is added above the start: (5 << 16) + 0x40 = 0x50040.
  EXPECT_EQ(handler->CardSpecific(kCardSpecificATAPartitions, &partitions, 0), 0x50040);
  // Asking again for the same host object gives the mirror that the call used.
  unsigned int mirror = ARMMirrorFor(&partitions, kARMPartitionsMirrorSize, kARMPartitionsMirrorKind);
  // The entry's pointer leads to a copy 32 bytes into the mirror itself, an address that ARM code
  // can follow, unlike the host's.
  EXPECT_EQ(Word(mirror + 12), mirror + 32);
  EXPECT_EQ(Word(mirror + 20), 0u);  // no system entry
  // Another selector's host pointer is not handed over.
  unsigned long code = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(handler->CardSpecific(kCardSpecificLocation, &code, 0), 9);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[armcpu] CardSpecific 9 with a host pointer: NOT YET\n");
  // The block is a local variable. Its mirror must go before it does, or a later object at the
  // same host address could be taken for it.
  ARMForgetMirror(&partitions);
}

// ----- Mirrors -----

TEST_F(ARMCardHandlersTest, ACardsMirrorCarriesItsFieldsWithTheFlagBitsReversed) {
  struct Case {
    unsigned long flags;
    unsigned int word;
  };
  // Host flag bit n becomes bit 31 - n of the word: bit 0 gives 0x80000000, and bit 9 gives bit
  // 22, or 0x00400000. Ten flags are carried, so bits 10 to 15 vanish and 0xFC00 gives 0.
  const Case cases[] = {{0x1, 0x80000000u}, {0x200, 0x00400000u}, {0x3FF, 0xFFC00000u}, {0xFC00, 0}};
  for (const Case& c : cases) {
    fCard.fFlags = static_cast<uint16_t>(c.flags);
    // Each request fills the mirror again from the card, which is why the changed flags show.
    unsigned int mirror = ARMCardMirror(&fCard);
    EXPECT_EQ(Word(mirror), c.word) << c.flags;
  }
  fCard.fSocket = 0x100000001ul;
  fCard.fCommonSize = 0x8000;
  fCard.fRegisterMask = 0x1F;
  fCard.fManufacturerCode = 0xABCD;
  fCard.fManufacturerInfo = 0x1234;
  fCard.fFunctionCode = 4;
  fCard.fV2VendorSpecific[1] = 0x77;
  unsigned int mirror = ARMCardMirror(&fCard);
  // A host object keeps one mirror: a second request returns the same address.
  EXPECT_EQ(ARMCardMirror(&fCard), mirror);
  EXPECT_EQ(Word(mirror + 4), 1u);  // the low 32 bits
  EXPECT_EQ(Word(mirror + 8), 0x8000u);
  EXPECT_EQ(Word(mirror + 20), 0x1Fu);
  // Two 16-bit fields share this word, the manufacturer code in the upper half and the info in the
  // lower.
  EXPECT_EQ(Word(mirror + 24), 0xABCD1234u);
  EXPECT_EQ(Byte(mirror + 28), 4);
  // The vendor bytes start at offset 44, so element 1 lies at 45; the next, never set, reads 0.
  EXPECT_EQ(Byte(mirror + 45), 0x77);
  EXPECT_EQ(Byte(mirror + 46), 0);
  // A null host pointer is passed on as address 0 and gets no mirror.
  EXPECT_EQ(ARMCardMirror(nullptr), 0u);
  EXPECT_EQ(ARMSocketMirror(nullptr), 0u);
}

TEST_F(ARMCardHandlersTest, MirrorsAreForgottenWithTheRecordsTheyName) {
  // Held by pointer, so that the test itself decides when the card and the socket are destroyed.
  auto card = std::make_unique<TCardPCMCIA>();
  card->AddCardConfiguration(new TCardConfiguration);
  card->AddCardFunction(new TCardFunction);
  auto socket = std::make_unique<TCardSocket>(1);
  unsigned int cardMirror = ARMCardMirror(card.get());
  unsigned int socketMirror = ARMSocketMirror(socket.get());
  // The records get their mirrors through the glue, as ARM code would ask for them.
  unsigned int configuration = Call("TCardPCMCIA GetCardConfiguration", {cardMirror, 0});
  unsigned int function = Call("TCardPCMCIA GetCardFunction", {cardMirror, 0});
  ASSERT_NE(configuration, 0u);
  ASSERT_NE(function, 0u);
  EXPECT_NE(ARMHostOf(configuration, kARMConfigurationMirrorKind), nullptr);
  // Clearing the card deletes its records: their mirrors go, the card's stays.
  card->Clear();
  EXPECT_EQ(ARMHostOf(configuration, kARMConfigurationMirrorKind), nullptr);
  EXPECT_EQ(ARMHostOf(function, kARMFunctionMirrorKind), nullptr);
  EXPECT_EQ(ARMHostOf(cardMirror, kARMCardMirrorKind), card.get());
  // Destroying the host objects withdraws their mirrors. An ARM program may still hold the old
  // addresses, so the glue has to refuse them, as the last checks show.
  card.reset();
  socket.reset();
  EXPECT_EQ(ARMHostOf(cardMirror, kARMCardMirrorKind), nullptr);
  EXPECT_EQ(ARMHostOf(socketMirror, kARMSocketMirrorKind), nullptr);
  EXPECT_EQ(Thrown("TCardPCMCIA Version", {cardMirror}), "armcpu: not a card the host handed over");
  EXPECT_EQ(Thrown("TCardSocket SocketNumber", {socketMirror}),
            "armcpu: not a card socket the host handed over");
}

// ----- The card glue -----

TEST_F(ARMCardHandlersTest, TheGlueRefusesWhatTheHostDidNotHandOver) {
  unsigned int socket = ARMSocketMirror(&fSocket);
  unsigned int card = ARMCardMirror(&fCard);
  // A real mirror of the wrong kind is refused as well as address 0: the glue checks what a mirror
  // stands for, not just that it exists.
  EXPECT_EQ(Thrown("TCardSocket GetControl", {card}), "armcpu: not a card socket the host handed over");
  EXPECT_EQ(Thrown("TCardSocket GetControl", {0}), "armcpu: not a card socket the host handed over");
  EXPECT_EQ(Thrown("TCardPCMCIA GetCardProduct", {socket}), "armcpu: not a card the host handed over");
  // A proper mirror throws nothing, so the refusals above come from the arguments and not from the
  // glue itself.
  EXPECT_EQ(Thrown("TCardSocket SocketNumber", {socket}), "");
}

TEST_F(ARMCardHandlersTest, SocketOperationsReachTheHostSocket) {
  unsigned int socket = ARMSocketMirror(&fSocket);
  EXPECT_EQ(Call("TCardSocket SocketNumber", {socket}), 0u);
  EXPECT_EQ(Call("TCardSocket SetControl", {socket, 0x15}), 0u);
  // Written through the glue and read on the host object, then read through the glue again: both
  // sides work on one register.
  EXPECT_EQ(fSocket.GetControl(), 0x15u);
  EXPECT_EQ(Call("TCardSocket GetControl", {socket}), 0x15u);
  EXPECT_EQ(Call("TCardSocket IsVccOn", {socket}), 0u);
  fSocket.VccOn();
  EXPECT_EQ(Call("TCardSocket IsVccOn", {socket}), 1u);
  EXPECT_EQ(Call("TCardSocket IsIRQ", {socket}), 1u);  // an empty socket
  EXPECT_EQ(Call("TCardSocket VccVoltageSpec", {socket}), 5u);
  EXPECT_EQ(Call("TCardSocket SelectVoltageLevel", {socket, 3}), 0u);
  // A speed other than the default, so that the 250 read afterwards shows the defaults were really
  // put back.
  fSocket.SetCommonMemSpeed(100);
  EXPECT_EQ(Call("TCardSocket SetDefaultSpeeds", {socket}), 0u);
  EXPECT_EQ(fSocket.GetCommonMemSpeed(), 250u);
  // These calls have no visible effect to check here beyond their answer of 0.
  for (const char* name : {"TCardSocket SelectIOInterface", "TCardSocket SelectMemoryInterface",
                           "TCardSocket SetDefaultConfig", "TCardSocket IOBaseAddr"})
    EXPECT_EQ(Call(name, {socket}), 0u) << name;
}

TEST_F(ARMCardHandlersTest, SocketInterruptsCallTheARMHandlerWithItsWordAndTheSocket) {
  unsigned int socket = ARMSocketMirror(&fSocket);
  // The routine stores r1, the socket's mirror, at the address in r0, the registered word. It then
  // loads r0 with the complement of 2, which is -3, and returns.
  unsigned int handler = Routine({0xE5801000, 0xE3E00002, 0xE1A0F00E});  // str r1,[r0]; mvn r0,#2
  // The cell's address is the word registered with the handler, so what the routine stores can be
  // read back here.
  unsigned int cell = ARMAlloc(4, true);
  ::setenv("VELTOR_TRACE_ARMPROTOCOLS", "1", 1);
  // The trace variable takes effect when the handlers are installed, so setting it alone would
  // change nothing.
  InstallARMCardHandlers();
  testing::internal::CaptureStderr();
  // Source 12 is accepted further down and 13 is not. A refused registration prints no trace line,
  // as the empty capture shows.
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {socket, 13, handler, cell}), 0xFFFFD8EAu);  // -10006
  std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refused, "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {socket, 12, handler, cell}), 0u);
  char line[128];
  std::snprintf(line, sizeof line, "[armcard] socket 0 interrupt 12 -> ARM %08x(%08x): 0\n", handler, cell);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
  ::unsetenv("VELTOR_TRACE_ARMPROTOCOLS");
  InstallARMCardHandlers();

  // Registering does not enable the source; that is a step of its own, repeated after each later
  // registration.
  EXPECT_EQ(Call("TCardSocket EnableSocketInterrupt", {socket, 12}), 0u);
  fSocket.RaiseSocketInterrupt(12);
  // Raising only marks the source as pending. The handler runs in InterruptDispatcher, and the
  // state reads 0 again after that.
  EXPECT_NE(Call("TCardSocket InterruptState", {socket, 12}), 0u);
  EXPECT_EQ(fSocket.InterruptDispatcher(0), -3);
  // The routine received the same mirror address that the test used to register, so ARM code can
  // recognise its socket.
  EXPECT_EQ(Word(cell), socket);
  EXPECT_EQ(Call("TCardSocket InterruptState", {socket, 12}), 0u);
  EXPECT_EQ(Call("TCardSocket SetSocketInterruptFlags", {socket, 12, 1}), 0u);

  // A second registration of the source replaces the first; a function of 0 registers no callback.
  unsigned int second = Routine({0xE3A00009, 0xE1A0F00E});  // mov r0,#9
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {socket, 12, second, cell}), 0u);
  EXPECT_EQ(Call("TCardSocket EnableSocketInterrupt", {socket, 12}), 0u);
  fSocket.RaiseSocketInterrupt(12);
  EXPECT_EQ(fSocket.InterruptDispatcher(0), 9);
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {socket, 12, 0, cell}), 0u);
  EXPECT_EQ(Call("TCardSocket EnableSocketInterrupt", {socket, 12}), 0u);
  fSocket.RaiseSocketInterrupt(12);
  // With no function registered the dispatch answers 0 instead of jumping to address 0.
  EXPECT_EQ(fSocket.InterruptDispatcher(0), 0);
  EXPECT_EQ(Call("TCardSocket ClearSocketInterrupt", {socket, 12}), 0u);
  EXPECT_EQ(Call("TCardSocket DisableSocketInterrupt", {socket, 12}), 0u);
  // Leaves the socket without a callback into this test's ARM routines.
  EXPECT_EQ(Call("TCardSocket DeregisterSocketInterrupt", {socket, 12}), 0u);

  // A socket numbered 2 or more takes no interrupt.
  TCardSocket third(2);
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {ARMSocketMirror(&third), 1, handler, cell}),
            0xFFFFD8EAu);
}

TEST_F(ARMCardHandlersTest, AFailingARMInterruptHandlerIsReportedAndAnswersABusFault) {
  unsigned int socket = ARMSocketMirror(&fSocket);
  // Jumps to address 0, where there is no code to run.
  unsigned int broken = Routine({0xE3A0F000});  // mov pc, #0
  EXPECT_EQ(Call("TCardSocket RegisterSocketInterrupt", {socket, 3, broken, 0}), 0u);
  EXPECT_EQ(Call("TCardSocket EnableSocketInterrupt", {socket, 3}), 0u);
  fSocket.RaiseSocketInterrupt(3);
  testing::internal::CaptureStderr();
  // The failure ends at the dispatcher: its caller gets an error number and a line goes to stderr,
  // and no exception comes through.
  EXPECT_EQ(fSocket.InterruptDispatcher(0), -10059);
  std::string lines = testing::internal::GetCapturedStderr();
  EXPECT_NE(lines.find("[armcard] the socket interrupt handler at"), std::string::npos) << lines;
  Call("TCardSocket DeregisterSocketInterrupt", {socket, 3});
}

TEST_F(ARMCardHandlersTest, SocketPowerGoesBySocketNumber) {
  // The answer 1 tells that the socket has power, and the user count below rises with it.
  EXPECT_EQ(Call("VccOn", {0, 0}), 1u);
  EXPECT_EQ(VccUsers(0), 1u);
  EXPECT_EQ(Call("VccOn", {1, 0x101}), 0u);  // the low byte asks for a socket in use; 1 is not
  EXPECT_EQ(Call("VppOn", {0, 0}), 1u);
  EXPECT_EQ(VppUsers(0), 1u);
  EXPECT_EQ(Call("VppOff", {0}), 0u);
  EXPECT_EQ(VppUsers(0), 0u);
  // Reached by its row name, because this variant shares its function name with the plain call.
  EXPECT_EQ(CallRow("VppOff with a delay", {0, 0}), 0u);
  EXPECT_EQ(Call("VccOff", {0}), 0u);
  EXPECT_EQ(Call("SetVccTimeout", {0, 73720000}), 0u);
  // The timeout is kept per socket and read back unchanged.
  EXPECT_EQ(Call("GetVccTimeout", {0}), 73720000u);
  EXPECT_EQ(Call("VccOn", {0, 0}), 1u);
  EXPECT_EQ(CallRow("VccOff with a delay", {0, 0xFFFFFFFB}), 0u);  // -5: off now, whatever the count
  // The socket had one user from the VccOn just before, so the power really went off.
  EXPECT_FALSE(CardVccIsOn(0));
  // Socket numbers the host does not have do nothing.
  EXPECT_EQ(Call("VccOn", {7, 0}), 0u);
}

TEST_F(ARMCardHandlersTest, VccOffNoticesCallTheARMFunctionWithItsWord) {
  // The routine puts 9 in r1 and stores it at the address in r0, so the cell shows both that the
  // notice ran and which word it was given.
  unsigned int notice = Routine({0xE3A01009, 0xE5801000, 0xE1A0F00E});  // mov r1,#9; str r1,[r0]
  unsigned int cell = ARMAlloc(4, true);
  EXPECT_EQ(Call("IsVccOffNotifyRegistered", {0}), 0u);
  EXPECT_EQ(Call("RegisterVccOffNotify", {0, notice, cell}), 0u);
  EXPECT_EQ(Call("IsVccOffNotifyRegistered", {0}), 1u);
  // The power has to be on first, since the notice tells of its going off; VccIdleOff then brings
  // that about at once.
  ASSERT_TRUE(VccOn(0, 0));
  VccIdleOff(0);
  EXPECT_EQ(Word(cell), 9u);
  EXPECT_EQ(Call("UnregisterVccOffNotify", {0}), 0u);
  EXPECT_EQ(Call("IsVccOffNotifyRegistered", {0}), 0u);
  // A function of 0 registers no callback; a socket of 2 or more does nothing.
  EXPECT_EQ(Call("RegisterVccOffNotify", {1, 0, cell}), 0u);
  EXPECT_EQ(Call("IsVccOffNotifyRegistered", {1}), 0u);
  EXPECT_EQ(Call("RegisterVccOffNotify", {2, notice, cell}), 0u);
  EXPECT_EQ(Call("IsVccOffNotifyRegistered", {2}), 0u);
}

TEST_F(ARMCardHandlersTest, CardMemoryIsMappedOnceAndUnmappedWhenTheCardGoes) {
  unsigned int socket = ARMSocketMirror(&fSocket);
  EXPECT_EQ(Call("TCardSocket CommonMemBaseAddr", {socket}), 0u);  // no card
  InsertMemoryCard(8192);
  unsigned int attribute = Call("TCardSocket AttributeMemBaseAddr", {socket});
  unsigned int common = Call("TCardSocket CommonMemBaseAddr", {socket});
  ASSERT_NE(attribute, 0u);
  ASSERT_NE(common, 0u);
  // Asking again returns the same address and adds no region, which the count of two, one for each
  // kind of memory, confirms.
  EXPECT_EQ(Call("TCardSocket AttributeMemBaseAddr", {socket}), attribute);
  EXPECT_EQ(Call("TCardSocket CommonMemBaseAddr", {socket}), common);
  EXPECT_EQ(ARMCardRegionCount(0), 2u);
  // The window is exactly as long as the card's memory: byte 8191 is the last, and 8192 already
  // fails.
  EXPECT_EQ(Byte(common + 8191), 0x5A);
  unsigned char value = 0;
  EXPECT_FALSE(ARMRead8(common + 8192, &value));
  // The card goes: so do its regions, and their records.
  HostCardRemove(0);
  EXPECT_EQ(ARMCardRegionCount(0), 0u);
  EXPECT_FALSE(ARMRead8(common, &value));
  EXPECT_FALSE(ARMRead8(attribute, &value));

  // A bigger card moves the common window: what was mapped of it goes first.
  InsertMemoryCard(4096);
  unsigned int small = Call("TCardSocket CommonMemBaseAddr", {socket});
  ASSERT_NE(small, 0u);
  // ARM code that kept the old card's address cannot reach the new card with it, because regions
  // are not reused.
  EXPECT_NE(small, common);
  TemporaryCardFile bigger{"armcardsbig"};
  ASSERT_TRUE(bigger.Write(std::vector<uint8_t>(65536, 0x33), {}, "big", card_image_files::kTypeFlash));
  // Inserted over the card already in the socket, with no removal in between; the old window must
  // go all the same.
  ASSERT_EQ(HostCardInsert(0, bigger.CPath(), 1), 0);
  EXPECT_FALSE(ARMRead8(small, &value));
  unsigned int big = Call("TCardSocket CommonMemBaseAddr", {socket});
  ASSERT_NE(big, 0u);
  EXPECT_EQ(Byte(big + 65535), 0x33);
  // Only the common memory was asked for since the last removal, so only that one is mapped.
  EXPECT_EQ(ARMCardRegionCount(0), 1u);
}

TEST_F(ARMCardHandlersTest, CardStringsStayUntilTheNextOfTheirKind) {
  fCard.SetCardManufacturer("Maker");
  fCard.SetCardProduct("Product");
  fCard.SetCardV2Info("Info");
  unsigned int card = ARMCardMirror(&fCard);
  unsigned int maker = Call("TCardPCMCIA GetCardManufacturer", {card});
  unsigned int product = Call("TCardPCMCIA GetCardProduct", {card});
  // Both strings are read after both calls, so the product did not overwrite the manufacturer's
  // copy.
  EXPECT_EQ(ARMString(maker), "Maker");
  EXPECT_EQ(ARMString(product), "Product");
  EXPECT_EQ(ARMString(Call("TCardPCMCIA GetCardV2Info", {card})), "Info");
  EXPECT_EQ(ARMString(Call("TCardPCMCIA GetCardV1String3", {card})), "");
  EXPECT_EQ(ARMString(Call("TCardPCMCIA GetCardV1String4", {card})), "");
  EXPECT_EQ(ARMString(Call("TCardPCMCIA GetCardV2Vendor", {card})), "");
  // The next manufacturer frees the first copy; the product's stays.
  fCard.SetCardManufacturer("Other");
  unsigned int again = Call("TCardPCMCIA GetCardManufacturer", {card});
  EXPECT_EQ(ARMString(again), "Other");
  // The allocator may hand the freed block straight back. The old address can be checked as free
  // only when the new copy landed somewhere else.
  if (again != maker) {
    EXPECT_EQ(ARMSharedHeap().BlockSize(maker), 0u);
  }
  EXPECT_EQ(ARMString(product), "Product");
  EXPECT_EQ(Call("TCardPCMCIA Version", {card}), 0x20200u);
}

TEST_F(ARMCardHandlersTest, FunctionsAndConfigurationsAreMirroredAtEachCall) {
  auto* function = new TCardFunction;
  function->fCode = 4;
  function->fSystemInit = 1;
  function->fFirstConfiguration = 2;
  function->fLastConfiguration = 3;
  function->fConfigurationBase = 0x200;
  // The card takes the record over, as it does the configuration below.
  fCard.AddCardFunction(function);
  auto* configuration = new TCardConfiguration;
  configuration->fVcc[0] = 5000000;
  configuration->fVpp2Special[6] = 0x7D;
  configuration->fMemoryCardAddress[0] = 0x400;
  configuration->fReadyTime = 99;
  configuration->fIndex = 0x21;
  configuration->fMiscellaneous = 0x42;
  fCard.AddCardConfiguration(configuration);
  unsigned int card = ARMCardMirror(&fCard);
  EXPECT_EQ(Call("TCardPCMCIA GetNumOfCardFunctions", {card}), 1u);
  unsigned int f = Call("TCardPCMCIA GetCardFunction", {card, 0});
  ASSERT_NE(f, 0u);
  // The four single-byte fields in order: function code 4, system init 1, first configuration 2,
  // last configuration 3.
  EXPECT_EQ(Word(f), 0x04010203u);
  EXPECT_EQ(Word(f + 4), 0x200u);
  // The card has one function, so index 1 is past the end and gives 0, not an error.
  EXPECT_EQ(Call("TCardPCMCIA GetCardFunction", {card, 1}), 0u);
  unsigned int c = Call("TCardPCMCIA GetCardConfiguration", {card, 0});
  ASSERT_NE(c, 0u);
  EXPECT_EQ(Word(c), 5000000u);
  // The last of the entries set in the voltage part, word 41 of the mirror, or byte 164.
  EXPECT_EQ(Word(c + 4 * 41), 0x7Du);
  EXPECT_EQ(Word(c + 232), 0x400u);
  EXPECT_EQ(Word(c + 332), 99u);
  EXPECT_EQ(Byte(c + 336), configuration->fFeatures);
  EXPECT_EQ(Byte(c + 341), 0x21);
  EXPECT_EQ(Byte(c + 342), 0x70);  // the interface type a cleared configuration has
  EXPECT_EQ(Byte(c + 347), 0x42);
  // The same record, the same mirror, filled again.
  configuration->fIndex = 0x22;
  // ARM code may keep the address, but sees changes on the host side only after it asks again.
  EXPECT_EQ(Call("TCardPCMCIA GetCardConfiguration", {card, 0}), c);
  EXPECT_EQ(Byte(c + 341), 0x22);
  EXPECT_EQ(Call("TCardPCMCIA GetCardConfiguration", {card, 1}), 0u);
}

// ----- The ATA driver -----

TEST_F(ARMCardHandlersTest, TheARMATADriverMovesTheSameSectorsAsTheBuiltInOne) {
  NEED(ATAClass());
  InsertATACard();
  auto* driver = Make<TATA>(ATAClass());
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(dynamic_cast<TATAARM*>(driver), nullptr);
  EXPECT_GE(SizeATAARM(), kARMATAProxySize);
  ASSERT_EQ(driver->Initialize(&fSocket, &fCard, 0), 0);
  // Initializing wrote the configuration's index, 1, to the start of the configuration registers.
  // Bytes sit reversed within each 32-bit word of the window, so card address 0x200 is at 0x200 ^
  // 3 = 0x203.
  EXPECT_EQ(CardBusReadByte(HostCardAttributeMemory(0) + (0x200 ^ 3)), 1);  // the option register
  EXPECT_EQ(driver->Initialize(&fSocket, &fCard, 1), -10006);               // no such configuration
  // Initialized again with the valid configuration after the refused one, before any transfer is
  // made.
  ASSERT_EQ(driver->Initialize(&fSocket, &fCard, 0), 0);

  TATASimple simple;
  simple.New();
  // The built-in driver works on the same socket and card, so each driver can check what the other
  // did.
  ASSERT_EQ(simple.Initialize(&fSocket, &fCard, 0), 0);

  std::vector<uint8_t> armRead(3 * 512), simpleRead(3 * 512);
  // Both drivers read sectors 7 to 9. The second sector in the buffer is therefore 8, whose first
  // byte is 8 * 7 + 1 = 57.
  EXPECT_EQ(driver->Read(armRead.data(), 7, 3, 0x20, 0), 0);
  EXPECT_EQ(simple.Read(simpleRead.data(), 7, 3, 0x20, 0), 0);
  EXPECT_EQ(armRead, simpleRead);
  EXPECT_EQ(armRead[512], PatternByte(8, 0));
  // No sectors, no buffer lent.
  EXPECT_EQ(driver->Read(armRead.data(), 7, 0, 0x20, 0), 0);

  std::vector<uint8_t> written(2 * 512);
  // A sequence unlike the disk's own pattern, so a write that did nothing would not compare equal.
  for (size_t i = 0; i < written.size(); ++i)
    written[i] = static_cast<uint8_t>(i * 13 + 5);
  EXPECT_EQ(driver->Write(written.data(), 40, 2, 0x30, 0), 0);
  std::vector<uint8_t> back(2 * 512);
  // Written by the ARM driver and read by the built-in one; reading it back with the same driver
  // could hide an error made in both directions.
  EXPECT_EQ(simple.Read(back.data(), 40, 2, 0x20, 0), 0);
  EXPECT_EQ(back, written);
  uint8_t sector[512];
  // Goes past both drivers to the card image. Sector 41 is the second one written, so it must
  // match the second half of the buffer.
  ASSERT_EQ(HostCardATARead(0, 41, sector), 0);
  EXPECT_EQ(std::memcmp(sector, written.data() + 512, 512), 0);

  // A transfer block: its buffer both ways, its counts back.
  std::vector<uint8_t> lbaRead(4 * 512);
  TATALBACommandBlock block;
  block.fBuffer = lbaRead.data();
  // Four sectors from 39 take in one old sector, the two just written and another old one.
  block.fStartBlock = 39;
  block.fSectorCount = 4;
  block.fCommand = 0x20;
  EXPECT_EQ(driver->DoATALBACommand(&block), 0);
  // The block is updated in place: no sectors left, 4 done, and the current block is 39 + 4 = 43,
  // one past the last.
  EXPECT_EQ(block.fSectorCount, 0u);
  EXPECT_EQ(block.fSectorsDone, 4u);
  EXPECT_EQ(block.fCurrentBlock, 43u);
  std::vector<uint8_t> simpleBlock(4 * 512);
  EXPECT_EQ(simple.Read(simpleBlock.data(), 39, 4, 0x20, 0), 0);
  EXPECT_EQ(lbaRead, simpleBlock);
}

TEST_F(ARMCardHandlersTest, TheARMATADriversRegisterCommandsAndIdentifyMatchTheBuiltInOnes) {
  NEED(ATAClass());
  InsertATACard();
  auto* driver = Make<TATA>(ATAClass());
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->Initialize(&fSocket, &fCard, 0), 0);
  TATASimple simple;
  simple.New();
  ASSERT_EQ(simple.Initialize(&fSocket, &fCard, 0), 0);

  TATADriveInfo armInfo, simpleInfo;
  EXPECT_EQ(driver->IdentifyDrive(&armInfo, 0), 0);
  EXPECT_EQ(simple.IdentifyDrive(&simpleInfo, 0), 0);
  TATADriveInfo converted;
  // The ARM driver's identify data needs this conversion before it has the layout that the
  // built-in driver returns.
  ConvertATADriveInfo(armInfo.fBytes, converted);
  EXPECT_EQ(std::memcmp(converted.fBytes, simpleInfo.fBytes, sizeof converted.fBytes), 0);

  // Different starting values, so the two can be equal afterwards only if at least one driver
  // wrote its answer.
  unsigned char armMode = 0x11, simpleMode = 0x22;
  EXPECT_EQ(driver->CheckPowerMode(&armMode, 0), simple.CheckPowerMode(&simpleMode, 0));
  EXPECT_EQ(armMode, simpleMode);

  TATARegCommandBlock armBlock, simpleBlock;
  // Both blocks get the same command and drive, so any difference in the results comes from the
  // drivers.
  for (TATARegCommandBlock* b : {&armBlock, &simpleBlock}) {
    b->fCommand = 0x98;
    b->fDriveHead = 0xA0;
  }
  EXPECT_EQ(driver->DoATARegCommand(&armBlock), simple.DoATARegCommand(&simpleBlock));
  EXPECT_EQ(armBlock.fSectorCount, simpleBlock.fSectorCount);
  EXPECT_EQ(armBlock.fCommand, simpleBlock.fCommand);  // the status
  EXPECT_EQ(armBlock.fFeatures, simpleBlock.fFeatures);

  driver->SetAttributes(0x1234);
  EXPECT_EQ(driver->GetAttributes(), 0x1234u);
  unsigned char bytes[3] = {1, 2, 3};
  // The buffer travels both ways: the ARM code answers with the selector and inverts the bytes, so
  // 1 comes back as 0xFE and 3 as 0xFC.
  EXPECT_EQ(driver->ATASpecific(6, bytes, sizeof bytes), 6);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(bytes[2], 0xFC);
}

}  // namespace arm_card_handlers_test
