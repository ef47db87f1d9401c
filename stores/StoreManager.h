// The store manager: it mounts the flash store on the internal flash at start-up and, in a booted
// system, follows the card sockets. When the card server reports a card with stores it makes a flash
// store for each, wraps it in a locked store and asks the main world ('velt') to register the stores;
// when the card goes it asks the world to deregister them and deletes them once they are released;
// when the same card comes back in time it cancels the removal. It runs as the application world
// 'pssm'. The command-line program starts none of it.
//
// A card slot moves through these states (the reply is the main world's answer to the registration
// message; only one registration message is outstanding at a time, deregistration going first):
//
//   state  meaning                                     on reply  card gone  same card back
//   0      empty
//   1      stores made, registration wanted                      8
//   2      registration sent                           4         3
//   3      registration sent, card gone meanwhile      5                    2
//   4      registered, in use                                    5 (a)
//   5      deregistration wanted                                            4
//   6      deregistration sent                         8                    7
//   7      deregistration sent, card back meanwhile    1         6
//   8      gone: stores to be released                                      1
//
// (a) only when every store of the slot was initialised and none is locked; otherwise the card server
// is told 53 and nothing changes.
#pragma once

#include <cstdint>

#include "kernel/AppWorld.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "stores/StoreManagerHooks.h"

class TStore;
class TMuxStore;
class TFlashStore;
class TTime;

// Card messages are events of class 'velt' and id 'cdsv', both ways.
constexpr unsigned long kCardMessageEventId = AEventCode("cdsv");
constexpr unsigned long kMainWorldIdleEventId = AEventCode("idle");
constexpr unsigned long kNewStoreCode = AEventCode("stor");     // register the slot's stores
constexpr unsigned long kRemoveStoreCode = AEventCode("rstr");  // deregister them
constexpr unsigned long kCardSlotEventCode = AEventCode("card");

// Card message codes between the manager and the card server, and the manager's answers.
constexpr unsigned long kCardStoresMade = 50;          // to the card server: the card's stores exist
constexpr unsigned long kCardGone = 51;                // from it: the card was pulled
constexpr unsigned long kCardStoresReleased = 52;      // to it: the card's stores are gone
constexpr unsigned long kCardIsSame = 54;              // from it: is this card the one that went?
constexpr unsigned long kCardGoneReplyReleased = 111;  // from it: the card was pulled; answer once released
constexpr unsigned long kCardAnswerDone = 2;
constexpr unsigned long kCardAnswerInUse = 53;     // the card cannot go now
constexpr unsigned long kCardAnswerSameCard = 55;  // the same card: its stores are kept
constexpr unsigned long kCardAnswerOtherCard = 56;

constexpr int kMaxCardSlots = 4;

// One store of a card as the card server describes it (64 bytes).
struct SCardStoreDescription {
  uint64_t type;  // a four-character code; 0 for no store
  uint64_t size;
  uint64_t card;         // the card's handler (its `CardStatus` tells write protection)
  uint64_t description;  // the store's flash driver (a `TFlash`)
  uint64_t offset;       // within the card's common memory
  uint64_t initSize;     // the size given to the store's `Init`
  uint64_t reserved6;
  uint64_t reserved7;
};

// The card server's message as the store manager reads it (368 bytes), an event of class 'velt' and id
// 'cdsv'. A new card is announced with this record itself as the system event 'card' (id 'sysm', the
// code word holding 'card'); its data area holds the card's four store descriptions.
class TStoreCardMessage : public TAEvent {
 public:
  TStoreCardMessage() { Clear(); }
  // Zeroes everything after the event's class and id, sets them to a card message's, and the second
  // flag byte to 1.
  void Clear();
  // Sets the code, the socket and the argument word.
  void MessageStuff(unsigned long code, unsigned long socket, unsigned long argument);

  unsigned long fCode;
  long fResult;  // a request's argument, a reply's result; in message 54, the card's common memory base
  unsigned long fSocket;
  unsigned long fWords[6];
  unsigned char fUnformatted;  // a new card with no valid information structure: its stores are formatted
  unsigned char fSecondFlag;
  unsigned long fSpare[2];
  SCardStoreDescription fStores[kMaxStoresPerCardSlot];
};
static_assert(sizeof(TStoreCardMessage) == 368);

// The registration event sent to the main world (360 bytes): code 'stor' or 'rstr', the slot's first
// locked store with its record, then all four stores.
struct SNewStoreEntry {
  TStore* store;  // the locked store
  SPSSStoreInfo* info;
  SCardStoreDescription description;
};
class TNewStoreEvent : public TAEvent {
 public:
  TNewStoreEvent() { fEventID = kMainWorldIdleEventId; }
  unsigned long fCode = 0;
  TStore* fFirstStore = nullptr;
  SPSSStoreInfo* fFirstInfo = nullptr;
  SNewStoreEntry fStores[kMaxStoresPerCardSlot] = {};
};
static_assert(sizeof(TNewStoreEvent) == 360);

// The event sent to the main world for a card that brought no store (64 bytes).
class TCardSlotEvent : public TAEvent {
 public:
  TCardSlotEvent() { fEventID = kMainWorldIdleEventId; }
  unsigned long fCode = kCardSlotEventCode;
  unsigned long fSlot = 0;
  unsigned long fTypes[kMaxStoresPerCardSlot] = {};
};
static_assert(sizeof(TCardSlotEvent) == 64);

struct SPSSSlotInfo {
  long state;
  TStoreCardMessage message;  // the message that announced the card
  SPSSStoreInfo stores[kMaxStoresPerCardSlot];
  void Clear();
};

// The format flag (byte 0) and the initialised flag (byte 1) of a store record.
inline bool StoreInfoFormatFlag(const SPSSStoreInfo& info) {
  return (info.flags & 0xFF) != 0;
}
inline bool StoreInfoInitialised(const SPSSStoreInfo& info) {
  return ((info.flags >> 8) & 0xFF) != 0;
}

// The remembered card that came back; set when the same card was put back in.
struct SCardReinsertionTracker {
  unsigned char flag;
  TStore* store;
  unsigned long objectId;
  unsigned long offset;
};

class TPSSManager;

// Card messages from the card server, and the main world's replies to the registration event.
class TPSSEventHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TStoreCardMessage fRefused;
};

class TPSSSysEventHandler : public TSystemEventHandler {
 public:
  void NewCard(TAEvent* event) override;
};

class TPSSManager : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TPSSManager); }
  long MainConstructor() override;
  void MainDestructor() override;
  void TheMain() override;

  int GetCardSlotStores(int slot, TStore** stores);
  SPSSStoreInfo* GetStorePSSInfo(const TStore* store, unsigned char inUse);
  // Whether a registration message is outstanding.
  bool MessageInUse() const;
  int SlotCount() const { return fSlotCount; }
  void SetSlotCount(int count) { fSlotCount = count; }
  SPSSSlotInfo& Slot(int slot) { return fSlots[slot]; }

  // A card announced by the card server.
  void NewCard(const TStoreCardMessage& message);
  // A card message from the card server; fills in the answer in place. Answers true when the reply
  // was kept to be given later.
  bool DoCommand(TStoreCardMessage* message, TUMsgToken* token);
  void DoReply(const TNewStoreEvent* reply);
  void UIEngine(bool replyArrived);
  void GCStores();

  // Sends a card message to the card server; with a timeout (not 0) the send ends unsent when the
  // server has not taken the message in that time. The send of slot `a` (slot 0 for other values).
  long SendServer(unsigned long code, unsigned long a, unsigned long b, unsigned long c, TTime* timeout);
  TUAsyncMessage& ServerMessage(int slot) { return fServerMessages[slot]; }
  static void ReplyServer(TStoreCardMessage* message, unsigned long code, unsigned long socket, long error);
  long StuffSendAndTransition(int slot, unsigned long code, long state);
  // Asks for the card of a valid slot back: sets the card reinsertion reason, tells the card server
  // that the card is awaited (it shows the reinsert alert and resumes the same card when it is put
  // back), and clears the reason again; -10006 for another slot.
  long ReinsertCard(int slot, const unsigned short* reason, unsigned char flag);

 private:
  // The answer to a card that went; the slot's state moves as the table says.
  unsigned long CardGone(int slot);
  unsigned long CardIsSame(int slot, const TStoreCardMessage& message);
  void DeleteSlotStores(SPSSSlotInfo& slot);

  TUAsyncMessage fServerMessages[kMaxCardSlots];
  TStoreCardMessage fSentMessages[kMaxCardSlots];
  TStoreCardMessage fCardMessage;
  TUPort fPort;
  TUPort fMainWorldPort;
  TUPort fCardServerPort;
  TPSSEventHandler* fEventHandler = nullptr;
  TPSSSysEventHandler* fSysEventHandler = nullptr;
  TUAsyncMessage fRegistration;
  TNewStoreEvent fRegistrationEvent;
  TNewStoreEvent fRegistrationReply;
  TUAsyncMessage fSlotMessages[kMaxCardSlots];
  TCardSlotEvent fSlotEvents[kMaxCardSlots];
  int fSlotCount = 0;
  SPSSSlotInfo fSlots[kMaxCardSlots];
  bool fDeferred[kMaxCardSlots] = {};
  TUMsgToken fDeferredTokens[kMaxCardSlots];
  TStoreCardMessage fDeferredMessages[kMaxCardSlots];
};

extern TPSSManager* gPSSManager;
extern unsigned long gPSSPort;
extern TStore* gInRAMStore;
extern TStore* gMuxInRAMStore;
extern TStore* gCardStore;
extern unsigned char gFormatCardsWhenInserted;
extern SCardReinsertionTracker gCardReinsertionTracker;

// ----- Start-up -----

// Maps the internal flash's read and write windows (a flash made only for its configuration).
long MapInternalFlashWindows();
// Mounts the flash store on the internal flash, wrapped in a locked store registered as "InRAMStore"
// of type "TStore", and starts the manager. A flash that holds no store, or a format cut short, is
// formatted; a damaged store, or a flash the internal flash refused, is -10615 and stays untouched.
long InitPSSManager(unsigned long environment, unsigned long);
// Starts the manager's world once.
long StartPSSManager();
// 0: the internal store's size; 3: 17825792; others 0.
unsigned long InternalStoreInfo(int selector);

// Whether a flash store that needs formatting may be formatted without losing anything: its flash
// holds no block entry of logical block 0 (no store, or a format that zapped it and was cut short),
// or none of a logical block above 1 (a format cut short after it brought blocks 0 and 1 into use).
bool FlashHoldsNoStore(TFlashStore& store);
// Formats `store` through `locked` when it needs formatting and holds no store; -10615 when it needs
// formatting and holds one. Then reads the root object's size.
long PrepareInternalFlashStore(TFlashStore& store, TStore& locked);

// ----- Queries (slots 0 to the slot count - 1; otherwise 0 or null) -----
int PSSCardSlotStores(int slot, TStore** stores);
SPSSStoreInfo* PSSStoreInfo(const TStore* store);

// ----- Card stores -----

// Called by the main world when it mounts a card store: initialises the store once (formatting it when
// `gFormatCardsWhenInserted` is set); `ready` tells whether the store may be used as it is.
long InitializeCardStore(SPSSStoreInfo* info, unsigned char* ready);
// The manager's `ReinsertCard`; -10006 without a manager.
long ReinsertCard(int slot, const unsigned short* reason, unsigned char flag);
// Answers 0: no package lives in a store yet.
long GetCardReinsertionInfo(void* info);

// ----- Host driver entry points -----
void HostDriverSetSlotCount(int count);                                       // taken for 0 to 4
void HostDriverSetSlotState(int slot, unsigned long state);                   // slots 0 to 3
void HostDriverSetStoreInfo(int slot, int store, const SPSSStoreInfo* info);  // both 0 to 3; null clears
