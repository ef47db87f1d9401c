// The card glue: the ROM's card services as ARM card drivers call them. Socket power goes by socket
// number; the socket and card operations take the mirrors the proxies handed over; card memory is
// shown as card-bus regions, card strings as ARM copies valid until the next call of the same kind,
// card functions and configurations as mirrors filled at each call.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/Exceptions.h"
#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "stores/flash/CardPower.h"

namespace arm_card_glue {

// Sizes the interrupt and power-off tables below, so a socket number must be checked against it
// before it indexes either of them. ARMCardRegionCount also takes any number from here up as a
// request for the total over the sockets.
constexpr unsigned long kSockets = 2;
// The size in bytes (256 KB) given for attribute memory whatever the card, whereas the size of
// common memory is asked for by socket number.
constexpr unsigned int kAttributeMemorySize = 262144;
// One slot for each kind index that the string handlers pass to CardString, 0 to 5. A further
// string handler needs a larger count, or it would index past the end of the array.
constexpr int kStringKinds = 6;

bool gTrace = false;

// A card memory mapped into the ARM address space.
struct CardRegion {
  unsigned long socket;
  // Serves, with the size, as the key by which MapCardMemory recognises a window that is already
  // mapped.
  const void* host;
  unsigned int size;
  // Where the region starts for ARM code. ARMForgetCardRegions needs it to undo the mapping.
  unsigned int address;
};

// An interrupt source's ARM handler: the closure first, so that the record is the closure.
struct InterruptRecord {
  ARMCardClosure closure;
  TCardSocket* socket = nullptr;
};

struct CardGlueState {
  std::vector<CardRegion> regions;
  // Filled at the first registration for a socket and source, then reused by later ones.
  // Deregistering leaves the record in place, so the closure address given to the socket keeps
  // pointing at live memory.
  InterruptRecord* interrupts[kSockets][kCardSocketSourceCount] = {};
  // Held in place rather than allocated: the state stays at one address, so the card layer can be
  // given a pointer to an element.
  ARMCardClosure vccOff[kSockets];
  // ARM addresses of the copies handed out last, by kind; 0 where there is none.
  unsigned int strings[kStringKinds] = {};
};

// Built at the first use and not deleted at exit, because the card layer is given pointers into it
// (closures) that must not dangle while static objects are being destroyed.
CardGlueState& State() {
  static CardGlueState* state = new CardGlueState;
  return *state;
}

// Turns the first argument, the ARM address of a mirror, back into the host's socket. A null
// answer ends in ThrowMsg, so the handlers use the result without a check of their own.
TCardSocket* SocketArg(ARMTrapContext& trap) {
  auto* socket = static_cast<TCardSocket*>(ARMHostOf(trap.Arg(0), kARMSocketMirrorKind));
  if (socket == nullptr) ThrowMsg("armcpu: not a card socket the host handed over");
  return socket;
}

// The counterpart of SocketArg for the card operations, asking for the card kind of mirror
// instead.
TCardPCMCIA* CardArg(ARMTrapContext& trap) {
  auto* card = static_cast<TCardPCMCIA*>(ARMHostOf(trap.Arg(0), kARMCardMirrorKind));
  if (card == nullptr) ThrowMsg("armcpu: not a card the host handed over");
  return card;
}

// The cast brings back the sign of the ARM word: 0xFFFFFFFF becomes -1, not 4294967295. The range
// is not checked here, so a handler that indexes a table with the number has to test both ends
// itself.
int SocketNumberArg(ARMTrapContext& trap) {
  return static_cast<int32_t>(trap.Arg(0));
}

// Keeps the low 32 bits of the value, which matters where the host's long has 64. A negative error
// survives this: -1 widened to unsigned long and cut back is 0xFFFFFFFF, which ARM code reads as
// -1 again.
bool Answer(ARMTrapContext& trap, unsigned long value) {
  trap.Return(static_cast<unsigned int>(value));
  return true;
}

// ----- Socket power -----

bool Glue_VccOn(void*, ARMTrapContext& trap) {
  // Only the low byte of the second argument reaches VccOn: 0x132 would arrive as 0x32.
  return Answer(trap, VccOn(SocketNumberArg(trap), static_cast<unsigned char>(trap.Arg(1))) ? 1 : 0);
}

bool Glue_VccOff(void*, ARMTrapContext& trap) {
  VccOff(SocketNumberArg(trap));
  return Answer(trap, 0);
}

bool Glue_VccOffDelay(void*, ARMTrapContext& trap) {
  // The delay is signed, like the socket number, so an ARM -1 arrives as -1 and not as a huge
  // delay.
  VccOff(SocketNumberArg(trap), static_cast<int32_t>(trap.Arg(1)));
  return Answer(trap, 0);
}

bool Glue_VppOn(void*, ARMTrapContext& trap) {
  return Answer(trap, VppOn(SocketNumberArg(trap), static_cast<unsigned char>(trap.Arg(1))) ? 1 : 0);
}

bool Glue_VppOff(void*, ARMTrapContext& trap) {
  VppOff(SocketNumberArg(trap));
  return Answer(trap, 0);
}

bool Glue_VppOffDelay(void*, ARMTrapContext& trap) {
  VppOff(SocketNumberArg(trap), static_cast<int32_t>(trap.Arg(1)));
  return Answer(trap, 0);
}

bool Glue_GetVccTimeout(void*, ARMTrapContext& trap) {
  return Answer(trap, GetVccTimeout(SocketNumberArg(trap)));
}

bool Glue_SetVccTimeout(void*, ARMTrapContext& trap) {
  SetVccTimeout(SocketNumberArg(trap), trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_IsVccOffNotifyRegistered(void*, ARMTrapContext& trap) {
  return Answer(trap, IsVccOffNotifyRegistered(SocketNumberArg(trap)) ? 1 : 0);
}

bool Glue_RegisterVccOffNotify(void*, ARMTrapContext& trap) {
  int socket = SocketNumberArg(trap);
  // The number indexes the state's array, so both ends are tested. Outside the range nothing is
  // registered, and the caller still gets 0.
  if (socket >= 0 && socket < static_cast<int>(kSockets)) {
    ARMCardClosure& record = State().vccOff[socket];
    record.routine = trap.Arg(1);
    record.reference = trap.Arg(2);
    // The host gets a fixed routine plus the address of the record, which carries the ARM routine
    // and its reference. The record is therefore filled first. An ARM routine of 0 registers a
    // null host routine, since there would be nothing to call.
    RegisterVccOffNotify(socket, record.routine != 0 ? CallARMVccNotify : nullptr, &record);
  }
  return Answer(trap, 0);
}

bool Glue_UnregisterVccOffNotify(void*, ARMTrapContext& trap) {
  UnregisterVccOffNotify(SocketNumberArg(trap));
  return Answer(trap, 0);
}

// ----- The socket -----

bool Glue_Socket_GetControl(void*, ARMTrapContext& trap) {
  return Answer(trap, SocketArg(trap)->GetControl());
}

bool Glue_Socket_IsIRQ(void*, ARMTrapContext& trap) {
  return Answer(trap, SocketArg(trap)->IsIRQ() ? 1 : 0);
}

bool Glue_Socket_IsVccOn(void*, ARMTrapContext& trap) {
  return Answer(trap, SocketArg(trap)->IsVccOn() ? 1 : 0);
}

bool Glue_Socket_SelectIOInterface(void*, ARMTrapContext& trap) {
  SocketArg(trap)->SelectIOInterface();
  return Answer(trap, 0);
}

bool Glue_Socket_SelectMemoryInterface(void*, ARMTrapContext& trap) {
  SocketArg(trap)->SelectMemoryInterface();
  return Answer(trap, 0);
}

bool Glue_Socket_SetDefaultSpeeds(void*, ARMTrapContext& trap) {
  SocketArg(trap)->SetDefaultSpeeds();
  return Answer(trap, 0);
}

bool Glue_Socket_SetDefaultConfig(void*, ARMTrapContext& trap) {
  SocketArg(trap)->SetDefaultConfig();
  return Answer(trap, 0);
}

bool Glue_Socket_SetControl(void*, ARMTrapContext& trap) {
  SocketArg(trap)->SetControl(trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_Socket_SelectVoltageLevel(void*, ARMTrapContext& trap) {
  return Answer(trap, static_cast<unsigned long>(SocketArg(trap)->SelectVoltageLevel(trap.Arg(1))));
}

bool Glue_Socket_VccVoltageSpec(void*, ARMTrapContext& trap) {
  return Answer(trap, SocketArg(trap)->VccVoltageSpec());
}

bool Glue_SocketNumber(void*, ARMTrapContext& trap) {
  return Answer(trap, SocketArg(trap)->SocketNumber());
}

bool Glue_RegisterSocketInterrupt(void*, ARMTrapContext& trap) {
  TCardSocket* socket = SocketArg(trap);
  unsigned long source = trap.Arg(1);
  unsigned long number = socket->SocketNumber();
  // Tested before the table is touched, since both numbers index it. The error code goes back as a
  // 32-bit word.
  if (source >= kCardSocketSourceCount || number >= kSockets)
    return Answer(trap, static_cast<unsigned long>(kCardErrBadParameter));
  // A reference to the table's slot, so that the record allocated next is stored in the table and
  // found again by a later registration for the same pair.
  InterruptRecord*& record = State().interrupts[number][source];
  if (record == nullptr) record = new InterruptRecord;
  // The record is complete before the socket hears of it, because an interrupt may arrive as soon
  // as the registration is made. Registering the same pair again overwrites these fields in place.
  record->closure.routine = trap.Arg(2);
  record->closure.reference = trap.Arg(3);
  record->socket = socket;
  // An ARM routine of 0 passes a null handler, though still with the closure's address. The
  // socket's own result is what the ARM caller receives.
  long result = socket->RegisterSocketInterrupt(
      source, record->closure.routine != 0 ? CallARMSocketInt : nullptr, &record->closure);
  if (gTrace)
    std::fprintf(stderr, "[armcard] socket %lu interrupt %lu -> ARM %08x(%08x): %ld\n", number, source,
                 record->closure.routine, record->closure.reference, result);
  return Answer(trap, static_cast<unsigned long>(result));
}

bool Glue_DeregisterSocketInterrupt(void*, ARMTrapContext& trap) {
  SocketArg(trap)->DeregisterSocketInterrupt(trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_EnableSocketInterrupt(void*, ARMTrapContext& trap) {
  SocketArg(trap)->EnableSocketInterrupt(trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_DisableSocketInterrupt(void*, ARMTrapContext& trap) {
  SocketArg(trap)->DisableSocketInterrupt(trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_ClearSocketInterrupt(void*, ARMTrapContext& trap) {
  SocketArg(trap)->ClearSocketInterrupt(trap.Arg(1));
  return Answer(trap, 0);
}

bool Glue_SetSocketInterruptFlags(void*, ARMTrapContext& trap) {
  TCardSocket* socket = SocketArg(trap);
  return Answer(trap, static_cast<unsigned long>(socket->SetSocketInterruptFlags(trap.Arg(1), trap.Arg(2))));
}

bool Glue_InterruptState(void*, ARMTrapContext& trap) {
  TCardSocket* socket = SocketArg(trap);
  return Answer(trap, socket->InterruptState(trap.Arg(1)));
}

// The ARM address of a socket's card memory: one region for each memory while its card stays in.
unsigned int MapCardMemory(unsigned long socket, unsigned long host, unsigned long size) {
  // A region's size has 32 bits. Without the last test a size of 0x100001000 would be cut to
  // 0x1000 and map a far smaller window.
  if (host == 0 || size == 0 || size > 0xFFFFFFFFul) return 0;
  auto& regions = State().regions;
  const auto* bytes = reinterpret_cast<const void*>(host);
  for (const CardRegion& r : regions)
    if (r.host == bytes && r.size == size) return r.address;
  // A mapping is made only with its record: an unrecorded one could not be unmapped when the card
  // goes, and would reach freed memory. Records go with their cards, so two sockets never fill them.
  if (regions.size() >= kARMCardRegionRecords) return 0;
  unsigned int address =
      ARMMapRegion(reinterpret_cast<void*>(host), static_cast<unsigned int>(size), kARMRegionCardBus);
  // The socket number is stored so that ARMForgetCardRegions can find the region when that
  // socket's windows go.
  regions.push_back(CardRegion{socket, bytes, static_cast<unsigned int>(size), address});
  return address;
}

bool Glue_AttributeMemBaseAddr(void*, ARMTrapContext& trap) {
  TCardSocket* socket = SocketArg(trap);
  return Answer(trap,
                MapCardMemory(socket->SocketNumber(), socket->AttributeMemBaseAddr(), kAttributeMemorySize));
}

bool Glue_CommonMemBaseAddr(void*, ARMTrapContext& trap) {
  TCardSocket* socket = SocketArg(trap);
  unsigned long number = socket->SocketNumber();
  // Unlike attribute memory, the size comes from the host for this socket. A size of 0 makes
  // MapCardMemory answer 0.
  return Answer(trap, MapCardMemory(number, socket->CommonMemBaseAddr(), HostCardCommonSize(number)));
}

bool Glue_IOBaseAddr(void*, ARMTrapContext& trap) {
  // Called only for its check: a bad mirror still ends in ThrowMsg, though the answer does not
  // depend on the socket.
  SocketArg(trap);
  return Answer(trap, 0);
}

// ----- The card -----

// Hands out an ARM copy of one of the card's strings, freeing the copy of that kind handed out last.
bool CardString(ARMTrapContext& trap, int kind, const char* (TCardPCMCIA::*get)() const) {
  TCardPCMCIA* card = CardArg(trap);
  const char* text = (card->*get)();
  unsigned int& copy = State().strings[kind];
  ARMFree(copy);
  // Cleared before the new copy is made, so that a card without this string, or a failure while
  // copying, does not leave a freed address to be freed again next time.
  copy = 0;
  if (text != nullptr) copy = ARMCString(text);
  return Answer(trap, copy);
}

bool Glue_GetCardManufacturer(void*, ARMTrapContext& trap) {
  return CardString(trap, 0, &TCardPCMCIA::GetCardManufacturer);
}

bool Glue_GetCardProduct(void*, ARMTrapContext& trap) {
  return CardString(trap, 1, &TCardPCMCIA::GetCardProduct);
}

bool Glue_GetCardV1String3(void*, ARMTrapContext& trap) {
  return CardString(trap, 2, &TCardPCMCIA::GetCardV1String3);
}

bool Glue_GetCardV1String4(void*, ARMTrapContext& trap) {
  return CardString(trap, 3, &TCardPCMCIA::GetCardV1String4);
}

bool Glue_GetCardV2Vendor(void*, ARMTrapContext& trap) {
  return CardString(trap, 4, &TCardPCMCIA::GetCardV2Vendor);
}

bool Glue_GetCardV2Info(void*, ARMTrapContext& trap) {
  return CardString(trap, 5, &TCardPCMCIA::GetCardV2Info);
}

bool Glue_CardVersion(void*, ARMTrapContext& trap) {
  // The version is a static answer; this call only checks that the argument is a card.
  CardArg(trap);
  return Answer(trap, TCardPCMCIA::Version());
}

bool Glue_GetNumOfCardFunctions(void*, ARMTrapContext& trap) {
  return Answer(trap, CardArg(trap)->GetNumOfCardFunctions());
}

// Fills a mirror of a card record from its bytes.
void FillMirror(unsigned int mirror, const unsigned char* bytes, unsigned long size) {
  if (void* host = ARMHostAddress(mirror, static_cast<unsigned int>(size))) {
    for (unsigned long i = 0; i < size; ++i)
      static_cast<unsigned char*>(host)[i] = bytes[i];
    return;
  }
  for (unsigned long i = 0; i < size; ++i)
    ARMWrite8(mirror + static_cast<unsigned int>(i), bytes[i]);
}

bool Glue_GetCardFunction(void*, ARMTrapContext& trap) {
  TCardFunction* function = CardArg(trap)->GetCardFunction(trap.Arg(1));
  if (function == nullptr) return Answer(trap, 0);
  // The mirror is looked up by the host object's address, the same key that RecordGone later uses
  // to forget it. If none can be had, the fill is skipped and the driver gets 0, as for a missing
  // function.
  unsigned int mirror = ARMMirrorFor(function, kARMFunctionMirrorSize, kARMFunctionMirrorKind);
  if (mirror != 0) {
    // Zeroed first, so that any byte the next call leaves unset reads as 0 in the mirror instead
    // of as leftover stack contents.
    unsigned char bytes[kARMFunctionMirrorSize] = {};
    ARMFunctionMirrorBytes(*function, bytes);
    FillMirror(mirror, bytes, sizeof bytes);
  }
  return Answer(trap, mirror);
}

// Works as Glue_GetCardFunction does, with the configuration's own mirror size and kind. The
// refill at each call brings the mirror up to the host object's present state.
bool Glue_GetCardConfiguration(void*, ARMTrapContext& trap) {
  TCardConfiguration* configuration = CardArg(trap)->GetCardConfiguration(trap.Arg(1));
  if (configuration == nullptr) return Answer(trap, 0);
  unsigned int mirror = ARMMirrorFor(configuration, kARMConfigurationMirrorSize, kARMConfigurationMirrorKind);
  if (mirror != 0) {
    unsigned char bytes[kARMConfigurationMirrorSize] = {};
    ARMConfigurationMirrorBytes(*configuration, bytes);
    FillMirror(mirror, bytes, sizeof bytes);
  }
  return Answer(trap, mirror);
}

// ----- What the card layer reports -----

void WindowsGone(unsigned long socket) {
  ARMForgetCardRegions(socket);
}

// The host may reuse a freed record's address for a new one. Forgetting the mirror keeps the new
// record from being taken for the old.
void RecordGone(const void* record) {
  ARMForgetMirror(record);
}

// Ties each handler to the name it is registered under. A new handler takes effect only once it
// has a row here; the count follows from the table's size.
constexpr ARMCardGlueRow kRows[] = {
    {"VccOn", Glue_VccOn},
    {"VccOff", Glue_VccOff},
    {"VccOff with a delay", Glue_VccOffDelay},
    {"VppOn", Glue_VppOn},
    {"VppOff", Glue_VppOff},
    {"VppOff with a delay", Glue_VppOffDelay},
    {"GetVccTimeout", Glue_GetVccTimeout},
    {"SetVccTimeout", Glue_SetVccTimeout},
    {"IsVccOffNotifyRegistered", Glue_IsVccOffNotifyRegistered},
    {"RegisterVccOffNotify", Glue_RegisterVccOffNotify},
    {"UnregisterVccOffNotify", Glue_UnregisterVccOffNotify},
    {"TCardSocket GetControl", Glue_Socket_GetControl},
    {"TCardSocket IsIRQ", Glue_Socket_IsIRQ},
    {"TCardSocket IsVccOn", Glue_Socket_IsVccOn},
    {"TCardSocket SelectIOInterface", Glue_Socket_SelectIOInterface},
    {"TCardSocket SelectMemoryInterface", Glue_Socket_SelectMemoryInterface},
    {"TCardSocket SetDefaultSpeeds", Glue_Socket_SetDefaultSpeeds},
    {"TCardSocket SetDefaultConfig", Glue_Socket_SetDefaultConfig},
    {"TCardSocket SetControl", Glue_Socket_SetControl},
    {"TCardSocket SelectVoltageLevel", Glue_Socket_SelectVoltageLevel},
    {"TCardSocket VccVoltageSpec", Glue_Socket_VccVoltageSpec},
    {"TCardSocket SocketNumber", Glue_SocketNumber},
    {"TCardSocket RegisterSocketInterrupt", Glue_RegisterSocketInterrupt},
    {"TCardSocket DeregisterSocketInterrupt", Glue_DeregisterSocketInterrupt},
    {"TCardSocket EnableSocketInterrupt", Glue_EnableSocketInterrupt},
    {"TCardSocket DisableSocketInterrupt", Glue_DisableSocketInterrupt},
    {"TCardSocket ClearSocketInterrupt", Glue_ClearSocketInterrupt},
    {"TCardSocket SetSocketInterruptFlags", Glue_SetSocketInterruptFlags},
    {"TCardSocket InterruptState", Glue_InterruptState},
    {"TCardSocket AttributeMemBaseAddr", Glue_AttributeMemBaseAddr},
    {"TCardSocket CommonMemBaseAddr", Glue_CommonMemBaseAddr},
    {"TCardSocket IOBaseAddr", Glue_IOBaseAddr},
    {"TCardPCMCIA GetCardManufacturer", Glue_GetCardManufacturer},
    {"TCardPCMCIA GetCardProduct", Glue_GetCardProduct},
    {"TCardPCMCIA GetCardV1String3", Glue_GetCardV1String3},
    {"TCardPCMCIA GetCardV1String4", Glue_GetCardV1String4},
    {"TCardPCMCIA GetCardV2Vendor", Glue_GetCardV2Vendor},
    {"TCardPCMCIA GetCardV2Info", Glue_GetCardV2Info},
    {"TCardPCMCIA Version", Glue_CardVersion},
    {"TCardPCMCIA GetNumOfCardFunctions", Glue_GetNumOfCardFunctions},
    {"TCardPCMCIA GetCardFunction", Glue_GetCardFunction},
    {"TCardPCMCIA GetCardConfiguration", Glue_GetCardConfiguration},
};

}  // namespace arm_card_glue

// Lends the static table, which the caller must not free, and stores the number of rows rather
// than bytes in count.
const ARMCardGlueRow* ARMCardGlueRows(size_t* count) {
  *count = sizeof arm_card_glue::kRows / sizeof arm_card_glue::kRows[0];
  return arm_card_glue::kRows;
}

// With two regions on socket 0 and one on socket 1, it answers 2 for 0, 1 for 1, and 3 for 2 or
// any higher number.
size_t ARMCardRegionCount(unsigned long socket) {
  size_t count = 0;
  for (const auto& r : arm_card_glue::State().regions)
    if (socket >= arm_card_glue::kSockets || r.socket == socket) ++count;
  return count;
}

// Takes the number literally: one that no region carries removes nothing, whereas
// ARMCardRegionCount counts everything for a number out of range.
void ARMForgetCardRegions(unsigned long socket) {
  auto& regions = arm_card_glue::State().regions;
  for (auto it = regions.begin(); it != regions.end();) {
    if (it->socket != socket) {
      ++it;
      continue;
    }
    // Unmapped before the erase, because the record holds the address that is needed for it. An
    // address of 0 stands for no mapping and is passed over.
    if (it->address != 0) ARMUnmapRegion(it->address);
    // The erase moves the later records down and answers the next one, so the loop must not
    // advance as well, or it would skip a region.
    it = regions.erase(it);
  }
}

void InstallARMCardHandlers() {
  // Read before the test for an earlier installation, so each call takes up the environment's
  // present setting, while the registrations below are made once.
  arm_card_glue::gTrace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  static bool installed = false;
  if (installed) return;
  installed = true;
  RegisterARMProxyKind("TCardHandler", MakeCardHandlerARM, SizeCardHandlerARM);
  RegisterARMProxyKind("TATA", MakeATAARM, SizeATAARM);
  for (const ARMCardGlueRow& row : arm_card_glue::kRows)
    ARMRegisterGlue(row.name, row.glue);
  // These hooks keep the tables true to the cards: without them, regions and mirrors would outlast
  // the host memory and records they stand for.
  HostCardSetWindowsGoneProc(arm_card_glue::WindowsGone);
  SetCardRecordGoneProc(arm_card_glue::RecordGone);
}
