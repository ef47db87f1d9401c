// The card server 'cdsv' and its processor 'cdpr'. The server owns the card sockets: it watches the
// card-detect pins, powers a newly inserted card, waits until it is ready, has the processor recognise
// it and activate a card handler, tells the script side and the card's client when the card goes, and
// follows a card pulled while in use until it is given up or put back. It runs the socket power idler
// and suspends and resumes the cards when the system powers off and on. Slow work goes to the
// processor, which replies to the server's asynchronous calls.
#pragma once

#include <new>

#include "base/List.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardMessage.h"
#include "cards-sound/cardservices/ATALoader.h"
#include "kernel/AppWorld.h"
#include "kernel/Events.h"

class TCardSocket;
class TCardPCMCIA;
class TCardReinsertAlertDialog;
class TCardPositionAlertDialog;
class TCardAlertEvent;
class TCardHandler;
class TClassInfo;
class TPCMCIA20Parser;

constexpr int kCardServerMaxSockets = 4;
constexpr int kCardPackageSlots = 8;
constexpr int kCardMessagePool = 32;
constexpr unsigned long kCardServerStackSize = 6000;

// Detect states: no card, card in and powered, card pulled while in use.
enum : unsigned long { kCardDetectNone = 0, kCardDetectPowered = 2, kCardDetectSuspended = 3 };
// Presence states: empty, in use, pulled while in use, a task blocked on the missing card.
enum : unsigned long { kCardAbsent = 0, kCardInUse = 1, kCardPulled = 2, kCardAwaited = 3 };

constexpr long kCardErrNoHandler = -10501;
constexpr long kCardErrNoVoltage = -10503;
constexpr long kCardErrCannotFormat = -10511;
constexpr long kCardErrBusy = -10017;
constexpr long kCardErrAlreadyRegistered = -10068;
constexpr long kCardErrBattery = -8001;
constexpr long kCardErrNoPackagePartition = -10582;

// One socket's card as card services know it.
struct TCardSocketState {
  TCardSocketState() { ataBoot.fPartitionInfo = &ataPartitions; }
  TCardSocketState(const TCardSocketState&) = delete;
  TCardSocketState& operator=(const TCardSocketState&) = delete;

  unsigned long flags = 0;
  TCardPCMCIA* card = nullptr;
  unsigned long configuration = 0xFFFFFFFF;
  TCardHandler* handler = nullptr;
  char cardName[32] = {};
  unsigned long clientPort = 0;
  unsigned long packages[kCardPackageSlots] = {};
  long readyCountdown = 0;
  unsigned long deviceTypes[4] = {};
  unsigned long clientDomain = 0;
  CList* handlerList = nullptr;  // TClassInfo records, newest first
  long handlerIndex = 0;
  TUMsgToken deferredToken;
  TCardMessage deferred;
  unsigned long deferredStatus = 0;  // bit 31: the slot is in use
  unsigned long detectState = kCardDetectNone;
  unsigned long presenceState = kCardAbsent;
  // The ATA loader's records, for a card whose packages came through it (flag bit 24).
  TATAPartitionInfo ataPartitions;
  TATABootParamBlock ataBoot;
  TCardATALoader ataLoader;
  TCardPCMCIA* ownedCard = nullptr;
  unsigned long clientWindowBase = 0;
  unsigned long clientWindowSize = 0;
};

class TCardServer;

class TCardEventHandler : public TAEventHandler {
 public:
  long Init(TCardServer* server);
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TCardServer* fServer = nullptr;
};

class TCardSystemEventHandler : public TSystemEventHandler {
 public:
  long Init(TCardServer* server);
  void PowerOn(TAEvent* event) override;
  void PowerOff(TAEvent* event) override;
  void NewCard(TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TCardServer* fServer = nullptr;
};

namespace card_server {
// Whether a socket's pins show a card all the way in.
bool CardPresent(unsigned long pins);
}  // namespace card_server

class TCardServer : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TCardServer); }
  long MainConstructor() override;
  void MainDestructor() override;

  // Handles one request or completion; answers the error of the case.
  long DoCommand(TUMsgToken* token, TCardMessage* message, bool isCompletion);

  long SendMessage(unsigned long port, unsigned long code, unsigned long socket, unsigned long argument,
                   unsigned long timeout = 0, unsigned long delay = 0);
  long SendSelfMessage(unsigned long code, unsigned long socket, unsigned long argument,
                       unsigned long delay = 0);
  static void ReplyMessage(TCardMessage* message, unsigned long code, unsigned long socket, long result);

  long AddCardHandler(unsigned long socket, const TClassInfo* classInfo);
  void RemoveCardHandler(unsigned long socket, const TClassInfo* classInfo);

  void InitializeCardDetection(unsigned long socket);
  long PollPins(unsigned long socket);
  void WaitUntilReady(unsigned long socket);
  void SetBusDefaults(unsigned long socket);
  long SuspendSocketAccess(unsigned long socket, unsigned long faultState);
  void ResumeSocketAccess(unsigned long socket);

  // The processor's recognition steps, run in the processor's task.
  long DoCardRecognition(unsigned long socket, TCardSocket* cardSocket, TCardSocketState* state);
  // Installs the packages stored in the card's memory (they must lie whole inside the window they are
  // read from) and, for an ATA card, those of its partitions.
  long LoadCardPackage(TCardPCMCIA* card, TCardSocket* cardSocket, TCardSocketState* state);
  long ActivateCardHandler(TCardHandler* handler, TCardSocket* cardSocket, TCardSocketState* state);
  long DeactivateCardHandler(TCardHandler* handler, TCardSocket* cardSocket, TCardSocketState* state);
  long SendNewCardMessage(unsigned long socket, TCardHandler* handler, unsigned long* firstInfo);
  static long SelectCardCISPower(TCardSocket* cardSocket);
  static long SetPCMCIAWaitStates(TCardSocket* cardSocket, TCardPCMCIA* card);
  unsigned long CheckCardStatus(unsigned long socket);
  TCardHandler* FirstCardHandler(TCardSocketState* state);
  TCardHandler* NextCardHandler(TCardSocketState* state);

  unsigned long OwnPort() const { return fOwnPort; }
  unsigned long ScriptPort() const { return fScriptPort; }
  unsigned long ProcessorPort() const { return fProcessorPort; }
  unsigned long AlertStatus() const { return fAlertStatus; }
  void ClearAlertStatus(unsigned long bits) { fAlertStatus &= ~bits; }
  TCardReinsertAlertDialog* ReinsertDialog() const { return fReinsertDialog; }
  TCardPositionAlertDialog* PositionDialog() const { return fPositionDialog; }
  long OverflowCount() const { return fOverflow != nullptr ? fOverflow->Count() : 0; }

 private:
  void Acknowledge(TCardMessage* message, unsigned long socket);
  // Replies with an error and tells the script side of it.
  long Fail(TCardMessage* message, unsigned long socket, long error);
  void Defer(TUMsgToken* token, TCardMessage* message, TCardSocketState* state);
  void FreeDeferred(TCardSocketState* state);
  long Release(TUMsgToken* token, TCardMessage* message, bool isCompletion, unsigned long socket);
  // Shows the reinsert alert for a task blocked on the socket's missing card, unless it is showing or
  // there is no alert manager (its port is looked up the first time).
  void ShowReinsertAlert(unsigned long socket);
  void DeleteFreeOverflow();
  TCardAsyncMsg* TakeRecord();

  unsigned long fOwnPort = 0;
  unsigned long fScriptPort = 0;
  unsigned long fProcessorPort = 0;
  TCardEventHandler* fEventHandler = nullptr;
  TCardAsyncMsg* fPool = nullptr;  // kCardMessagePool records
  CList* fOverflow = nullptr;
  TCardSystemEventHandler* fSystemEventHandler = nullptr;
  TNewCardAsyncMsg* fNotices = nullptr;  // four for each socket
  unsigned long fAlertPort = 0;
  unsigned long fAlertStatus = 0;
  TCardReinsertAlertDialog* fReinsertDialog = nullptr;
  TCardAlertEvent* fReinsertEvent = nullptr;
  TUAsyncMessage* fReinsertMessage = nullptr;
  // Prepared beside the reinsert alert; nothing in card services sends it.
  TCardPositionAlertDialog* fPositionDialog = nullptr;
  TCardAlertEvent* fPositionEvent = nullptr;
  TUAsyncMessage* fPositionMessage = nullptr;

  friend class TCardSystemEventHandler;
};

class TCardProcessor;

class TCardProcessorEventHandler : public TAEventHandler {
 public:
  long Init(TCardProcessor* processor);
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TCardProcessor* fProcessor = nullptr;
};

class TCardProcessor : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TCardProcessor); }
  // A fork serves the processor's requests while its task waits on the package manager.
  TForkWorld* MakeFork() override { return new (std::nothrow) TCardProcessor; }
  long ForkInit(TForkWorld* main) override;
  long MainConstructor() override;
  void MainDestructor() override;
  long DoCommand(TUMsgToken* token, unsigned long* size, TCardMessage* message);

 private:
  unsigned long fOwnPort = 0;
  unsigned long fServerPort = 0;
  TCardProcessorEventHandler* fHandler = nullptr;
};

extern TCardServer* gCardServer;
extern unsigned long gCardServerId;
extern unsigned long gCardProcessorId;
extern TCardSocketState* gSocketStates[kCardServerMaxSockets];

// Starts the card server's world (which starts the processor); -10039 outside the kernel's tasks.
long StartCardServer();
// The socket and its card; both null and -10006 for a bad number or a null output.
long GetSocketInfo(unsigned long socket, TCardSocket** socketOut, TCardPCMCIA** cardOut);
