// The host's card handler for the internet-enabler's network card, standing in for the one the package
// brings as ARM code in its protocol part. The card's event world stays the package's: the handler
// makes it by name, finds its port through the name server and hands it the card with events of class
// 'lumv'. Nothing here runs at interrupt level except `CardInterrupt`, which only queues a message.
//
// An event as the handler sends it: the kernel's event header (class 'lumv' and the event id, each a
// host word, which the ARM glue narrows to two 4-byte words), then 4-byte big-endian fields. The event
// world thus reads 4-byte words throughout, 16, 36, 52, 12 and 12 bytes for the five events:
//   'die!'  1, 0
//   'newC'  6, handler, card id, world value, socket, card, install argument
//   'delC'  10, card id, nine 0 words
//   'susp'  0
//   'resm'  0
// A pointer field is the 32-bit address under which the ARM world sees the host object: the socket's
// and the card's mirrors (those the card glue reads), the handler's own mirror and a copy of the card id
// in the ARM heap.
#pragma once

#include <cstdint>

#include "cards-sound/cards/CardHandler.h"
#include "kernel/UserPorts.h"

constexpr unsigned long kLumvarEventClass = 0x6C756D76;  // 'lumv'
constexpr unsigned long kLumvarDie = 0x64696521;         // 'die!'
constexpr unsigned long kLumvarNewCard = 0x6E657743;     // 'newC'
constexpr unsigned long kLumvarDeleteCard = 0x64656C43;  // 'delC'
constexpr unsigned long kLumvarSuspend = 0x73757370;     // 'susp'
constexpr unsigned long kLumvarResume = 0x7265736D;      // 'resm'

// Errors the handler answers.
constexpr long kLumvarErrNotMyCard = -10501;
constexpr long kLumvarErrCardNotReady = -10502;
constexpr long kLumvarErrUnknownSelector = -10005;
constexpr long kLumvarErrNoEventWorld = -61001;

// The name server's type of a card's entry and of the event world's port.
constexpr char kLumvarEntryType[] = "Lumvar";
constexpr char kLumvarPortType[] = "TUPort";

// The ARM mirror kind of the handler itself, as 'newC' hands it over.
constexpr uint32_t kLumvarHandlerMirrorKind = 0x6C6D7668;  // 'lmvh'

// Clock units of the waits: 50 ms between look-ups of the world's port, 100 ms between ready checks.
constexpr unsigned long kLumvarLookupWait = 184300;
constexpr unsigned long kLumvarReadyWait = 368600;
constexpr int kLumvarPortLookups = 4;

// The event world the package supplies; the handler calls only its first operation.
class TEventWorldAPI : public TProtocol {
 public:
  // Starts the world for the card named by the id, with the device value of its name server entry.
  virtual long Start(const char* cardId, unsigned long deviceValue) = 0;
};

constexpr char kEventWorldInterface[] = "TEventWorldAPI";
constexpr char kLumvarEventWorldImplementation[] = "TLumvarEventWorld";

class TLumvarCardHandler : public TCardHandler {
 public:
  static const TClassInfo kClassInfo;

  TLumvarCardHandler* New();
  void Delete();

  long RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long argument) override;
  long RemoveServices() override;
  long SuspendServices() override;
  long ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long argument) override;
  long EmergencyShutdown() override;
  long FormatCIS(TCardSocket* socket, TCardPCMCIA* card) override;
  const char* CardIdString(TCardPCMCIA* card) override;
  unsigned long CardStatus() override;
  unsigned long GetNumberOfDevice() override;
  long GetDeviceInfo(unsigned long index, unsigned long* device, unsigned long* second, void** third,
                     unsigned long* fourth, unsigned long* fifth) override;
  void SetCardServerPort(unsigned long port) override { fCardServerPort = port; }
  void SetRemovableHandler(unsigned char removable) override { fRemovable = removable; }
  unsigned char GetRemovableHandler() override { return fRemovable; }
  long CardSpecific(unsigned long selector, void* argument, unsigned long argument2) override;

  // The number of 100 ms waits allowed for the card to become ready: from the first configuration
  // entry's READY wait, at least 4.5 s, plus half a second. A card that states no wait, or has no
  // configuration entry at all, gets 50.
  static unsigned long ReadyRetries(TCardPCMCIA* card);
  // Sets the socket's bus-mode bit and selects its I/O interface.
  void SelectIO();
  // Resets the card and waits for it to become ready; 0 or -10502.
  long ResetCard(TCardSocket* socket);
  // The socket's interrupt procedure: queues the interrupt message to the event world.
  static long CardInterrupt(void* handler, TCardSocket* socket);

  bool Installed() const { return fInstalled != 0; }
  unsigned long StoredReadyRetries() const { return fReadyRetries; }
  unsigned long WorldValue() const { return fWorldValue; }
  unsigned long DeviceValue() const { return fDeviceValue; }
  unsigned long CardServerPort() const { return fCardServerPort; }
  unsigned long WorldPortId() const { return fWorldPort != nullptr ? fWorldPort->GetId() : 0; }

 private:
  // The 'lumv' event with its fields laid out as the header above draws it; answers its size.
  static unsigned long LayOutEvent(unsigned char* buffer, unsigned long id, const uint32_t* fields,
                                   unsigned long count);
  long SendRPC(unsigned long id, const uint32_t* fields, unsigned long count);
  long SendAsync(TUAsyncMessage* message, unsigned long id, const uint32_t* fields, unsigned long count);
  // The ARM word of the card id (a copy in the ARM heap, made once).
  uint32_t CardIdWord();

  unsigned long fReadyRetries = 0;
  unsigned char fInstalled = 0;
  char* fCardId = nullptr;
  unsigned long fWorldValue = 0;
  unsigned long fDeviceValue = 0;
  unsigned char fRemovable = 0;
  unsigned long fCardServerPort = 0;
  TCardSocket* fSocket = nullptr;
  TCardPCMCIA* fCard = nullptr;
  TUAsyncMessage* fInterruptMessage = nullptr;
  TUPort* fWorldPort = nullptr;
  TUAsyncMessage* fSuspendMessage = nullptr;
  TUAsyncMessage* fRemoveMessage = nullptr;
  TUAsyncMessage* fResumeMessage = nullptr;
  uint32_t fCardIdWord = 0;
};

// Looks up (name, "TUPort") at the name server into the port (a new one with id 0 when null): the id
// found, or 0.
TUPort* LookupPort(TUPort* port, const char* name);

// Registers the host card handler as the stand-in for the package's class of the same names, and the
// proxy kind through which the package's ARM-coded event world is made.
void RegisterHalvoProtocolStandIns();
