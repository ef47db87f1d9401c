// The internet-enabler's network card handler on the host (see LumvarCardHandler.h): recognition by
// the name server's "Lumvar" entry, the event world made or reused, the card reset and hooked, and the
// power and removal events forwarded. It never writes card memory outside the attribute window.
#include "host/halvo/LumvarCardHandler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "host/halvo/EventWorldARM.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "packages/ProtocolParts.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "stores/flash/CardPower.h"

// MakeClassInfo's two strings are the implementation name and the interface name, the pair under
// which RegisterProtocolStandIn puts this class in place of the package's own.
constinit const TClassInfo TLumvarCardHandler::kClassInfo =
    MakeClassInfo<TLumvarCardHandler>("TLumvarCardHandler", "TCardHandler", kNoCapabilities, 0);

namespace lumvar_card_handler {

constexpr unsigned long kNanosecondsPerMillisecond = 1000000;
// Both the floor and the margin are in milliseconds: 4500 + 500 = 5000, which at 100 ms a wait
// gives the 50 waits of a card that states no READY time.
constexpr unsigned long kShortestReadyMilliseconds = 4500;
constexpr unsigned long kReadyMarginMilliseconds = 500;
constexpr unsigned long kMillisecondsPerWait = 100;
constexpr unsigned long kSlotCode = 0x736C7431;  // 'slt1'
constexpr unsigned long kCardSource = kCardSocketCardSource;
constexpr unsigned long kInterruptMessageType = 0x04000000;
constexpr uint8_t kConfigurationEnable = 0x41;
// The largest event: the header and eleven fields ('delC').
constexpr unsigned long kEventBufferSize = sizeof(TAEvent) + 11 * 4;
constexpr unsigned long kSelectorPowerOn = 1;
constexpr unsigned long kSelectorPowerOff = 2;
constexpr unsigned long kSelectorSlot = 9;
constexpr unsigned long kSelectorHookInterrupt = 10;
constexpr unsigned long kSelectorUnhookInterrupt = 11;
constexpr unsigned long kSelectorInterruptEnable = 12;
constexpr unsigned long kSelectorInstalled = 128;

// An event field is 4 bytes wide, too narrow for a 64-bit host pointer, so the field carries the
// 32-bit address of the object's ARM mirror instead.
uint32_t Word(const void* pointer, unsigned long size, uint32_t kind) {
  return ARMMirrorFor(pointer, size, kind);
}

// The event buffer a message owns as its user reference, made on its first send.
unsigned char* EventBufferOf(TUAsyncMessage* message) {
  // A non-zero user reference is the buffer from an earlier send and is used again. It lives on
  // the heap because an asynchronous send may still read it after SendAsync has returned.
  unsigned long refCon = 0;
  if (message->fMsg.GetUserRefCon(&refCon) == 0 && refCon != 0)
    return reinterpret_cast<unsigned char*>(refCon);
  auto* buffer = reinterpret_cast<unsigned char*>(NewPtrClear(kEventBufferSize));
  if (buffer == nullptr) return nullptr;
  message->fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(buffer));
  return buffer;
}

// The user reference is zeroed after the release, so a second call finds nothing to free and a
// later send would make a fresh buffer. The message must no longer be sending from it.
void FreeEventBuffer(TUAsyncMessage* message) {
  unsigned long refCon = 0;
  if (message->fMsg.GetUserRefCon(&refCon) == 0 && refCon != 0) {
    DisposPtr(reinterpret_cast<Ptr>(refCon));
    message->fMsg.SetUserRefCon(0);
  }
}

// The entry's spec word is the address of the device word, big-endian. The package's ARM code
// registers the entry with an address in the ARM world's memory, read through it; a host world's
// entry gives a host address.
unsigned long DeviceWordAt(unsigned long entrySpec) {
  if (entrySpec == 0) return 0;
  unsigned int word = 0;
  // An address that fits in 32 bits is tried in ARM memory first. Only when ARMRead32 refuses it,
  // or when it is wider, is it read as a host pointer.
  if (entrySpec <= 0xFFFFFFFFul && ARMRead32(static_cast<unsigned int>(entrySpec), &word)) return word;
  return ReadBig32(reinterpret_cast<const uint8_t*>(entrySpec));
}

TUAsyncMessage* NewMessage() {
  auto* message = new TUAsyncMessage;
  message->Init(0);
  return message;
}

}  // namespace lumvar_card_handler

using namespace lumvar_card_handler;

// A null port makes a new one, which the caller then owns; a given port is changed in place. A
// failed look-up copies id 0 into it, so an id from an earlier look-up never survives.
TUPort* LookupPort(TUPort* port, const char* name) {
  if (port == nullptr) port = new TUPort(0);
  unsigned long value = 0, entrySpec = 0;
  TUNameServer nameServer;
  const long found = nameServer.Lookup(name, kLumvarPortType, &value, &entrySpec);
  port->CopyObject(found == 0 ? value : 0);
  return port;
}

// The four messages are made here, before any hook, because CardInterrupt uses its message without
// a check and must not allocate. The world port stays null until InstallServices looks it up.
TLumvarCardHandler* TLumvarCardHandler::New() {
  fInstalled = 0;
  fCardId = nullptr;
  fWorldPort = nullptr;
  fInterruptMessage = NewMessage();
  fSuspendMessage = NewMessage();
  fRemoveMessage = NewMessage();
  fResumeMessage = NewMessage();
  return this;
}

// Frees what New and the later calls made, setting each pointer to null as it goes. The interrupt
// message is sent without data and so has no event buffer to free, unlike the other three.
void TLumvarCardHandler::Delete() {
  fInstalled = 0;
  delete fWorldPort;
  fWorldPort = nullptr;
  delete fInterruptMessage;
  fInterruptMessage = nullptr;
  for (TUAsyncMessage** message : {&fSuspendMessage, &fResumeMessage, &fRemoveMessage}) {
    if (*message == nullptr) continue;
    // The remove event may still be on its way: its buffer stays until the send is done.
    unsigned long refCon = 0;
    // A zero user reference means that RemoveServices never got as far as a send, so there is
    // nothing to wait for.
    if (*message == fRemoveMessage && (*message)->fMsg.GetUserRefCon(&refCon) == 0 && refCon != 0)
      (*message)->BlockTillDone();
    FreeEventBuffer(*message);
    delete *message;
    *message = nullptr;
  }
  DisposPtr(fCardId);
  fCardId = nullptr;
  if (fCardIdWord != 0) ARMFree(fCardIdWord);
  fCardIdWord = 0;
  // InstallServices gave the event world a mirror of this object; the entry must go before the
  // object's memory can be used for something else.
  ARMForgetMirror(this);
}

// The buffer must have room for the header and count fields. kEventBufferSize allows eleven, so a
// longer event needs that constant raised first.
unsigned long TLumvarCardHandler::LayOutEvent(unsigned char* buffer, unsigned long id, const uint32_t* fields,
                                              unsigned long count) {
  TAEvent header;
  header.fEventClass = kLumvarEventClass;
  header.fEventID = id;
  std::memcpy(buffer, &header, sizeof header);
  for (unsigned long k = 0; k < count; ++k)
    WriteBig32(buffer + sizeof header + 4 * k, fields[k]);
  return sizeof header + 4 * count;
}

// fWorldPort must not be null here; InstallServices makes it before its first call. The event can
// sit on the stack because the call waits for the answer. No reply data is taken, only the result
// code.
long TLumvarCardHandler::SendRPC(unsigned long id, const uint32_t* fields, unsigned long count) {
  unsigned char buffer[kEventBufferSize] = {};
  const unsigned long size = LayOutEvent(buffer, id, fields, count);
  unsigned long replySize = 0;
  return fWorldPort->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, buffer, size, 0, 0, 0,
                                nullptr, 0);
}

long TLumvarCardHandler::SendAsync(TUAsyncMessage* message, unsigned long id, const uint32_t* fields,
                                   unsigned long count) {
  unsigned char* buffer = EventBufferOf(message);
  if (buffer == nullptr) return kOSErrNoMemory;
  const unsigned long size = LayOutEvent(buffer, id, fields, count);
  // Without a world port the send goes to a port with id 0, so the caller gets the kernel's result
  // and no null pointer is followed.
  TUPort none(0);
  TUPort& port = fWorldPort != nullptr ? *fWorldPort : none;
  return port.SendGoo(message->GetMsgId(), 0, buffer, size, 0, kSendAsync);
}

// Stays 0 while no card id has been stored, and the copy is tried again on the next call. Delete
// frees it.
uint32_t TLumvarCardHandler::CardIdWord() {
  if (fCardIdWord == 0 && fCardId != nullptr) fCardIdWord = ARMCString(fCardId);
  return fCardIdWord;
}

// The stated time is in nanoseconds. For example 6,000,000,000 gives 6000 ms, above the floor, and
// (6000 + 500) / 100 = 65 waits; a stated 2000 ms is raised to 4500 and gives 50.
unsigned long TLumvarCardHandler::ReadyRetries(TCardPCMCIA* card) {
  TCardConfiguration* entry = card != nullptr ? card->GetCardConfiguration(0) : nullptr;
  const unsigned long ready = entry != nullptr ? entry->fReadyTime / kNanosecondsPerMillisecond : 0;
  return (std::max(ready, kShortestReadyMilliseconds) + kReadyMarginMilliseconds) / kMillisecondsPerWait;
}

// Does nothing before InstallServices has stored a socket. The bit is ORed into the current
// control value so that the other control bits keep their state.
void TLumvarCardHandler::SelectIO() {
  if (fSocket == nullptr) return;
  fSocket->SetControl(fSocket->GetControl() | kCardSocketControlBusMode);
  fSocket->SelectIOInterface();
}

// Resets and polls fSocket, while the final verdict is read from the argument; the callers here
// pass the same socket for both. fSocket and fReadyRetries must be set beforehand.
long TLumvarCardHandler::ResetCard(TCardSocket* socket) {
  if (fSocket != nullptr) fSocket->PCMCIAReset();
  // Readiness is tested before each sleep, so a card that is ready at once costs no wait. With 50
  // retries the loop gives up after about 5 seconds, and the check below still accepts a card that
  // became ready during the last wait.
  for (unsigned long waits = 0; fSocket != nullptr && !fSocket->IsReady() && waits < fReadyRetries; ++waits)
    Sleep(kLumvarReadyWait);
  if (socket == nullptr || !socket->IsReady()) return kLumvarErrCardNotReady;
  SelectIO();
  return 0;
}

// Static because the socket takes a plain function pointer; the handler comes back as the context
// given at hooking. The message has no body, so the event world recognises it by its message type
// alone.
long TLumvarCardHandler::CardInterrupt(void* handler, TCardSocket*) {
  auto* self = static_cast<TLumvarCardHandler*>(handler);
  const unsigned long port = self->fWorldPort != nullptr ? self->fWorldPort->GetId() : 0;
  return SendForInterrupt(port, self->fInterruptMessage->GetMsgId(), 0, nullptr, 0, kInterruptMessageType, 0,
                          nullptr, true);
}

// Must succeed before InstallServices, which passes on the two values stored here: the device
// value to the new world and the world value in 'newC'. A card that is not recognised leaves both
// as they were.
long TLumvarCardHandler::RecognizeCard(TCardSocket*, TCardPCMCIA* card) {
  const char* id = CardIdString(card);
  std::fprintf(stderr, "RecognizeCardID: [%s]\n", id != nullptr ? id : "");
  if (id == nullptr) return kLumvarErrNotMyCard;
  unsigned long value = 0, entrySpec = 0;
  TUNameServer nameServer;
  if (nameServer.Lookup(id, kLumvarEntryType, &value, &entrySpec) != 0) return kLumvarErrNotMyCard;
  fWorldValue = value;
  fDeviceValue = DeviceWordAt(entrySpec);
  return 0;
}

long TLumvarCardHandler::ParseUnrecognizedCard(TCardSocket*, TCardPCMCIA*) {
  return kLumvarErrNotMyCard;
}

// Finds or starts the event world, then resets the card, hooks its interrupt and announces it with
// 'newC'. The socket and the retry count are stored first because SelectIO, ResetCard and
// CardSpecific work from those fields.
long TLumvarCardHandler::InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long argument) {
  const char* id = CardIdString(card);
  fInstalled = 1;
  fSocket = socket;
  fCard = card;
  fReadyRetries = ReadyRetries(card);
  SelectIO();
  if (id == nullptr) return kLumvarErrNotMyCard;
  // A port from an earlier install is dropped before the new look-up, whose result this handler
  // owns.
  delete fWorldPort;
  fWorldPort = LookupPort(nullptr, id);
  bool reused = false;
  if (fWorldPort->GetId() != 0) {
    // A port under this id means that a world is already running. It is kept only if it answers
    // 'die!' with 0; with any other answer a new world is started.
    const uint32_t fields[] = {1, 0};
    const long answer = SendRPC(kLumvarDie, fields, std::size(fields));
    reused = fWorldPort->GetId() != 0 && answer == 0;
  }
  if (!reused) {
    auto* world =
        static_cast<TEventWorldAPI*>(NewByName(kEventWorldInterface, kLumvarEventWorldImplementation));
    if (world == nullptr) return kLumvarErrNoEventWorld;
    const long started = world->Start(id, fDeviceValue);
    // The protocol object serves only to start the world and is released whether or not Start
    // succeeded. From here on the world is reached through its port.
    world->GlueDelete();
    if (started != 0) return started;
    LookupPort(fWorldPort, id);
    // The look-up above counts as the first. With kLumvarPortLookups at 4 there are four look-ups
    // and four waits of 50 ms, so the handler gives up after about 200 ms.
    for (int lookups = 1; fWorldPort->GetId() == 0; ++lookups) {
      Sleep(kLumvarLookupWait);
      // A world whose port never appears is missing: the card is neither reset nor hooked.
      if (lookups == kLumvarPortLookups) return kLumvarErrNoEventWorld;
      LookupPort(fWorldPort, id);
    }
  }
  // A failed reset returns before the interrupt is hooked, so there is nothing to undo. Once
  // hooked, a refused 'newC' must take the hook away again, as happens below.
  if (long reset = ResetCard(socket)) return reset;
  if (long hooked = CardSpecific(kSelectorHookInterrupt, reinterpret_cast<void*>(&CardInterrupt),
                                 reinterpret_cast<uintptr_t>(this)))
    return hooked;
  // The leading word counts the words after it: six here, and likewise 10 in 'delC' and 1 in
  // 'die!'. Adding a field means changing this number too.
  const uint32_t fields[] = {6,
                             Word(this, 8, kLumvarHandlerMirrorKind),
                             CardIdWord(),
                             static_cast<uint32_t>(fWorldValue),
                             ARMSocketMirror(socket),
                             card != nullptr ? ARMCardMirror(card) : 0,
                             static_cast<uint32_t>(argument)};
  if (long sent = SendRPC(kLumvarNewCard, fields, std::size(fields))) {
    CardSpecific(kSelectorUnhookInterrupt, nullptr, 0);
    return sent;
  }
  return 0;
}

long TLumvarCardHandler::RemoveServices() {
  // Unhooked first, so that no new interrupt message is queued behind the delete event.
  CardSpecific(kSelectorUnhookInterrupt, nullptr, 0);
  // The nine elements without an initialiser are zero, which fills the event up to its eleven
  // words. The send does not wait for the world; Delete does that before it frees the buffer.
  uint32_t fields[11] = {10, CardIdWord()};
  return SendAsync(fRemoveMessage, kLumvarDeleteCard, fields, std::size(fields));
}

// Suspend and resume each have their own message and buffer, so one can be sent while the other is
// still on its way.
long TLumvarCardHandler::SuspendServices() {
  const uint32_t fields[] = {0};
  return SendAsync(fSuspendMessage, kLumvarSuspend, fields, std::size(fields));
}

long TLumvarCardHandler::ResumeServices(TCardSocket*, TCardPCMCIA*, unsigned long) {
  // The I/O interface is selected again before the world hears of the resume, so that it does not
  // turn to the card too early.
  SelectIO();
  const uint32_t fields[] = {0};
  return SendAsync(fResumeMessage, kLumvarResume, fields, std::size(fields));
}

// Only clears the flag: the interrupt hook stays and the event world is not told.
long TLumvarCardHandler::EmergencyShutdown() {
  fInstalled = 0;
  return 0;
}

long TLumvarCardHandler::FormatCIS(TCardSocket*, TCardPCMCIA*) {
  return 0;
}

// The name is copied from the first card asked about and kept until Delete, so later calls do not
// read the card again. A card without a product name gets an empty id, which differs from the null
// given for no card or no memory.
const char* TLumvarCardHandler::CardIdString(TCardPCMCIA* card) {
  if (card == nullptr) return nullptr;
  if (fCardId == nullptr) {
    const char* product = card->GetCardProduct();
    if (product == nullptr) product = "";
    const size_t size = std::strlen(product) + 1;
    fCardId = NewPtr(static_cast<Size>(size));
    if (fCardId != nullptr) std::memcpy(fCardId, product, size);
  }
  return fCardId;
}

unsigned long TLumvarCardHandler::CardStatus() {
  return 3;
}

unsigned long TLumvarCardHandler::GetNumberOfDevice() {
  return 1;
}

long TLumvarCardHandler::GetDeviceInfo(unsigned long index, unsigned long* device, unsigned long* second,
                                       void** third, unsigned long* fourth, unsigned long* fifth) {
  // An index other than 0 also answers 0 but leaves the outputs untouched, so the caller must keep
  // to GetNumberOfDevice.
  if (index != 0) return 0;
  if (device != nullptr) *device = fDeviceValue;
  if (second != nullptr) *second = 0;
  if (third != nullptr) *third = nullptr;
  if (fourth != nullptr) *fourth = 0;
  if (fifth != nullptr) *fifth = 0;
  return 0;
}

long TLumvarCardHandler::CardSpecific(unsigned long selector, void* argument, unsigned long argument2) {
  // Without a socket the power and slot selectors work on number 0.
  const int number = fSocket != nullptr ? static_cast<int>(fSocket->SocketNumber()) : 0;
  switch (selector) {
    case kSelectorPowerOn: {
      VccOn(number, 0);
      const long reset = ResetCard(fSocket);
      // A card that does not become ready is powered down again, so a failed power-on does not
      // leave its VccOn standing.
      if (reset != 0) VccOff(number, 0);
      return reset;
    }
    case kSelectorPowerOff:
      VccOff(number, 0);
      return 0;
    case kSelectorSlot:
      if (argument != nullptr)
        *static_cast<unsigned long*>(argument) = kSlotCode + static_cast<unsigned long>(number);
      return 0;
    case kSelectorHookInterrupt:
      if (fSocket == nullptr) return kOSErrBadParameter;
      // Here argument is the interrupt procedure itself and argument2 the context it is called
      // with, which CardInterrupt casts back to the handler.
      return fSocket->RegisterSocketInterrupt(kCardSource, reinterpret_cast<TCardSocketIntHandler>(argument),
                                              reinterpret_cast<void*>(argument2));
    case kSelectorUnhookInterrupt:
      if (fSocket != nullptr) fSocket->DeregisterSocketInterrupt(kCardSource);
      return 0;
    case kSelectorInterruptEnable:
      if (fSocket == nullptr) return 0;
      // The argument serves as a flag and is not read through: any non-null pointer enables, null
      // disables.
      if (argument != nullptr) {
        fSocket->EnableSocketInterrupt(kCardSource);
        SelectIO();
        const unsigned long base = fCard != nullptr ? fCard->fConfigurationBase : 0;
        const unsigned long window = fSocket->AttributeMemBaseAddr();
        // The register base comes from the card's own information: only one inside the attribute
        // window is written.
        if (window != 0 && base < kHostCardAttributeWindowSize) {
          // The XOR with 3 mirrors the byte's place within its 4-byte word: an address ending in 0
          // becomes 3, one ending in 1 becomes 2.
          auto* configuration = reinterpret_cast<volatile uint8_t*>((window + base) ^ 3);
          // Read, then written back with the bits added, so the register's other bits are kept.
          CardBusWriteByte(configuration, CardBusReadByte(configuration) | kConfigurationEnable);
        }
      } else {
        // Disabled before it is cleared, so that no new request comes in between and waits for the
        // next enable.
        fSocket->DisableSocketInterrupt(kCardSource);
        fSocket->ClearSocketInterrupt(kCardSource);
      }
      return 0;
    case kSelectorInstalled:
      if (argument != nullptr) *static_cast<unsigned char*>(argument) = fInstalled;
      return 0;
    default:
      return kLumvarErrUnknownSelector;
  }
}

void RegisterHalvoProtocolStandIns() {
  RegisterProtocolStandIn(&TLumvarCardHandler::kClassInfo);
  // The card's event world stays the package's ARM code: it is made through this proxy kind.
  RegisterEventWorldARMProxy();
}
