// The store manager: start-up of the internal flash store, the slot state machine and card stores.
#include "stores/StoreManager.h"

#include <cstring>
#include <memory>

#include "base/Memory.h"
#include "base/Protocols.h"
#include "cards-sound/cards/CardMessage.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "stores/MuxStore.h"
#include "stores/StoreErrors.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/FlashErrors.h"
#include "stores/flash/FlashStore.h"
#include "stores/flash/InternalFlash.h"

TPSSManager* gPSSManager = nullptr;
unsigned long gPSSPort = 0;
TStore* gInRAMStore = nullptr;
TStore* gMuxInRAMStore = nullptr;
TStore* gCardStore = nullptr;
unsigned char gFormatCardsWhenInserted = false;
SCardReinsertionTracker gCardReinsertionTracker = {};

namespace {

constexpr unsigned long kManagerName = AEventCode("pssm");
constexpr unsigned long kManagerStackSize = 6000;
constexpr unsigned long kInternalStoreSelectorSize = 0;
constexpr unsigned long kInternalStoreSelectorLimit = 3;
constexpr unsigned long kInternalStoreLimit = 17825792;
constexpr unsigned long kFlashStoreInitInternal = 16;
constexpr unsigned long kFlashStoreInitCard = 1;
// A kernel error: a reply is already waiting for the slot's stores to go.
constexpr long kErrReplyAlreadyDeferred = -10017;
constexpr long kErrCardCannotGo = -10039;

// Slot states.
enum : long {
  kSlotEmpty = 0,
  kSlotMade = 1,
  kSlotRegistering = 2,
  kSlotRegisteringGone = 3,
  kSlotRegistered = 4,
  kSlotDeregisterWanted = 5,
  kSlotDeregistering = 6,
  kSlotDeregisteringBack = 7,
  kSlotGone = 8,
};

// The table's columns: the state after a reply, after the card went, after the same card came back;
// -1 where the state does not move.
struct SSlotMoves {
  long onReply, onGone, onBack;
};
constexpr SSlotMoves kSlotMoves[] = {
    {-1, -1, -1},                                   // 0
    {-1, kSlotGone, -1},                            // 1
    {kSlotRegistered, kSlotRegisteringGone, -1},    // 2
    {kSlotDeregisterWanted, -1, kSlotRegistering},  // 3
    {-1, kSlotDeregisterWanted, -1},                // 4
    {-1, -1, kSlotRegistered},                      // 5
    {kSlotGone, -1, kSlotDeregisteringBack},        // 6
    {kSlotMade, kSlotDeregistering, -1},            // 7
    {-1, -1, kSlotMade},                            // 8
};

void Move(SPSSSlotInfo& slot, long SSlotMoves::*column) {
  if (slot.state < kSlotEmpty || slot.state > kSlotGone) return;
  long next = kSlotMoves[slot.state].*column;
  if (next >= 0) slot.state = next;
}

bool Outstanding(long state) {
  return state == kSlotRegistering || state == kSlotRegisteringGone || state == kSlotDeregistering ||
         state == kSlotDeregisteringBack;
}

void SetInitialisedFlag(SPSSStoreInfo& info) {
  info.flags |= uint64_t{1} << 8;
}

void ClearFormatFlag(SPSSStoreInfo& info) {
  info.flags &= ~uint64_t{0xFF};
}

TMuxStore* LockedStoreOf(const SPSSStoreInfo& info) {
  return reinterpret_cast<TMuxStore*>(static_cast<uintptr_t>(info.lockedStore));
}

TStore* StoreOf(const SPSSStoreInfo& info) {
  return reinterpret_cast<TStore*>(static_cast<uintptr_t>(info.store));
}

// The host address of a socket's common memory, where the card's stores lie.
unsigned long CommonMemoryBase(int socket) {
  if (socket < 0 || socket >= kMaxCardSockets || gCardSockets[socket] == nullptr) return 0;
  return gCardSockets[socket]->CommonMemBaseAddr();
}

template <class T>
uint64_t PointerWord(T* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

void RegisterManagerClasses() {
  TMuxStore::kClassInfo.Register();
  TMuxStoreMonitor::kClassInfo.Register();
  TFlashStore::kClassInfo.Register();
}

}  // namespace

// ----- Messages -----

void TStoreCardMessage::Clear() {
  std::memset(static_cast<void*>(&fCode), 0, sizeof *this - sizeof(TAEvent));
  fEventClass = kSystemEventClass;
  fEventID = kCardMessageEventId;
  fSecondFlag = 1;
}

void TStoreCardMessage::MessageStuff(unsigned long code, unsigned long socket, unsigned long argument) {
  fCode = code;
  fSocket = socket;
  fResult = static_cast<long>(argument);
}

void SPSSSlotInfo::Clear() {
  state = kSlotEmpty;
  message.Clear();
  for (SPSSStoreInfo& info : stores)
    info.Clear();
}

// ----- Handlers -----

void TPSSEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  auto* message = static_cast<TStoreCardMessage*>(event);
  if (gPSSManager == nullptr || size == nullptr || *size < sizeof(TStoreCardMessage)) {
    // A message too short to be a card message is answered as one that was refused.
    TPSSManager::ReplyServer(&fRefused, 0, 0, kFlashErrBadParameter);
    SetReply(sizeof fRefused, &fRefused);
    return;
  }
  if (gPSSManager->DoCommand(message, token))
    DeferReply();
  else
    SetReply(sizeof(TStoreCardMessage), message);
}

void TPSSEventHandler::AECompletionProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  if (gPSSManager == nullptr || event == nullptr || size == nullptr || *size < sizeof(TAEvent) + sizeof(long))
    return;
  gPSSManager->DoReply(static_cast<const TNewStoreEvent*>(event));
}

void TPSSSysEventHandler::NewCard(TAEvent* event) {
  if (gPSSManager != nullptr) gPSSManager->NewCard(*static_cast<TStoreCardMessage*>(event));
}

// ----- The world -----

long TPSSManager::MainConstructor() {
  if (long result = TAppWorld::MainConstructor()) return result;
  fPort.CopyObject(GetMyPort()->GetId());
  gPSSPort = fPort.GetId();
  fEventHandler = new TPSSEventHandler;
  if (long result = fEventHandler->Init(kCardMessageEventId, kSystemEventClass)) return result;
  fSysEventHandler = new TPSSSysEventHandler;
  // Without a name server's system events the manager still serves card messages.
  fSysEventHandler->Init(kSysEvent_NewCard, 0);
  if (long result = fRegistration.Init(1)) return result;
  if (long result = fRegistration.SetCollectorPort(fPort.GetId())) return result;
  if (long result = fRegistration.fMsg.SetUserRefCon(reinterpret_cast<unsigned long>(fEventHandler)))
    return result;
  fSlotCount =
      gNumberOfHWSockets < 0 ? 0 : (gNumberOfHWSockets > kMaxCardSlots ? kMaxCardSlots : gNumberOfHWSockets);
  for (int slot = 0; slot < kMaxCardSlots; ++slot) {
    fSlots[slot].Clear();
    fDeferred[slot] = false;
    if (long result = fSlotMessages[slot].Init(0)) return result;
    if (long result = fServerMessages[slot].Init(0)) return result;
    fSlotEvents[slot] = TCardSlotEvent();
    fSlotEvents[slot].fSlot = static_cast<unsigned long>(slot);
  }
  gPSSManager = this;
  gPSSStoreInfoProc = PSSStoreInfo;
  gPSSCardSlotStoresProc = PSSCardSlotStores;
  return 0;
}

void TPSSManager::MainDestructor() {
  if (gPSSManager == this) {
    gPSSManager = nullptr;
    gPSSStoreInfoProc = nullptr;
    gPSSCardSlotStoresProc = nullptr;
  }

  TAppWorld::MainDestructor();
}

void TPSSManager::TheMain() {
  TUNameServer names;
  unsigned long value = 0, spec = 0;
  if (names.WaitForRegister("velt", "TUPort", &value, &spec) != 0) return;
  fMainWorldPort.CopyObject(value);
  if (names.WaitForRegister("cdsv", "TUPort", &value, &spec) != 0) return;
  fCardServerPort.CopyObject(value);
  AEventLoop();
}

int TPSSManager::GetCardSlotStores(int slot, TStore** stores) {
  if (slot < 0 || slot >= fSlotCount) return 0;
  int count = 0;
  for (const SPSSStoreInfo& info : fSlots[slot].stores)
    if (info.lockedStore != 0) stores[count++] = LockedStoreOf(info);
  return count;
}

SPSSStoreInfo* TPSSManager::GetStorePSSInfo(const TStore* store, unsigned char inUse) {
  if (store == nullptr) return nullptr;
  for (int slot = 0; slot < fSlotCount; ++slot) {
    long state = fSlots[slot].state;
    if (inUse != 0 && state != kSlotRegistering && state != kSlotRegistered &&
        state != kSlotDeregisteringBack)
      continue;
    for (SPSSStoreInfo& info : fSlots[slot].stores)
      if (info.lockedStore != 0 && LockedStoreOf(info) == store) return &info;
  }
  return nullptr;
}

bool TPSSManager::MessageInUse() const {
  for (int slot = 0; slot < fSlotCount; ++slot)
    if (Outstanding(fSlots[slot].state)) return true;
  return false;
}

// ----- Card available -----

void TPSSManager::NewCard(const TStoreCardMessage& message) {
  if (message.fSocket >= static_cast<unsigned long>(fSlotCount)) return;
  int number = static_cast<int>(message.fSocket);
  SPSSSlotInfo& slot = fSlots[number];
  // A slot still holding a card's stores keeps them: the card server announces a card only in an
  // empty socket.
  if (slot.state != kSlotEmpty) return;
  slot.message = message;
  int made = 0;
  for (int k = 0; k < kMaxStoresPerCardSlot; ++k) {
    const SCardStoreDescription& description = message.fStores[k];
    fSlotEvents[number].fTypes[k] = static_cast<unsigned long>(description.type);
    SPSSStoreInfo& info = slot.stores[k];
    info.Clear();
    if (description.type == 0) continue;
    char capability[5];
    ULongStrToCStr(static_cast<unsigned long>(description.type), capability);
    auto* store = static_cast<TStore*>(NewByName("TStore", nullptr, capability));
    TStore* locked = TStore::New("TMuxStore");
    if (store == nullptr || locked == nullptr) {
      if (store != nullptr) store->Delete();
      if (locked != nullptr) locked->Delete();
      continue;
    }
    gCardStore = store;
    if (locked->SetStore(store, 0) != 0) {
      // A locked store whose monitor did not start goes with its store.
      locked->Delete();
      continue;
    }
    info.storeSize = description.size;
    info.storeSizeAgain = description.size;
    info.lockedStore = PointerWord(locked);
    info.initSize = description.initSize;
    info.socket = message.fSocket;
    info.address = CommonMemoryBase(number) + description.offset;
    info.offset = description.offset;
    info.card = description.card;
    info.description = description.description;
    info.storeType = description.type;
    info.flags = message.fUnformatted != 0 ? 1 : 0;
    info.extra = 0;
    info.store = PointerWord(store);
    ++made;
  }
  if (made > 0) {
    slot.state = kSlotMade;
    UIEngine(false);
    SendServer(kCardStoresMade, message.fSocket, fPort.GetId(), 0, nullptr);
  } else {
    slot.Clear();
    fMainWorldPort.SendGoo(fSlotMessages[number].GetMsgId(), 0, &fSlotEvents[number], sizeof(TCardSlotEvent),
                           0, kSendAsync);
  }
}

// ----- Card messages -----

unsigned long TPSSManager::CardGone(int number) {
  SPSSSlotInfo& slot = fSlots[number];
  if (slot.state == kSlotRegistered) {
    gCardReinsertionTracker = {};
    for (SPSSStoreInfo& info : slot.stores) {
      if (info.lockedStore == 0) continue;
      if (!StoreInfoInitialised(info) || LockedStoreOf(info)->IsLocked()) return kCardAnswerInUse;
    }
  }
  Move(slot, &SSlotMoves::onGone);
  return kCardAnswerDone;
}

unsigned long TPSSManager::CardIsSame(int number, const TStoreCardMessage& message) {
  SPSSSlotInfo& slot = fSlots[number];
  // An empty slot holds nothing of any card.
  if (slot.state == kSlotEmpty) return kCardAnswerOtherCard;
  for (SPSSStoreInfo& info : slot.stores) {
    if (info.lockedStore == 0 || !StoreInfoInitialised(info)) continue;
    auto* image = reinterpret_cast<void*>(
        static_cast<uintptr_t>(static_cast<unsigned long>(message.fResult) + info.offset));
    if (!LockedStoreOf(info)->IsSameStore(image, static_cast<unsigned long>(info.initSize)))
      return kCardAnswerOtherCard;
  }
  Move(slot, &SSlotMoves::onBack);
  gCardReinsertionTracker.flag = 1;
  return kCardAnswerSameCard;
}

bool TPSSManager::DoCommand(TStoreCardMessage* message, TUMsgToken* token) {
  unsigned long code = message->fCode;
  unsigned long socket = message->fSocket;
  unsigned long answer = kCardAnswerDone;
  long error = 0;
  bool deferred = false;
  if (socket >= static_cast<unsigned long>(fSlotCount)) {
    // A socket the manager has no slot for changes nothing.
    ReplyServer(message, code, socket, kFlashErrBadParameter);
    return false;
  }
  int number = static_cast<int>(socket);
  if (code == kCardGone || code == kCardGoneReplyReleased) {
    answer = CardGone(number);
    if (code == kCardGoneReplyReleased) {
      if (answer != kCardAnswerDone) {
        error = kErrCardCannotGo;
      } else if (fDeferred[number]) {
        error = kErrReplyAlreadyDeferred;
      } else if (token != nullptr && token->fReplyId != 0) {
        // The answer waits until the slot's stores are released.
        fDeferred[number] = true;
        fDeferredTokens[number] = *token;
        fDeferredMessages[number] = *message;
        deferred = true;
      }
      answer = kCardGoneReplyReleased;
    }
    if (answer != kCardAnswerInUse) UIEngine(false);
  } else if (code == kCardIsSame) {
    answer = CardIsSame(number, *message);
  }
  ReplyServer(message, answer, socket, error);
  return deferred;
}

void TPSSManager::ReplyServer(TStoreCardMessage* message, unsigned long code, unsigned long socket,
                              long error) {
  message->Clear();
  message->fCode = code;
  message->fSocket = socket;
  message->fResult = error;
}

long TPSSManager::SendServer(unsigned long code, unsigned long a, unsigned long b, unsigned long,
                             TTime* timeout) {
  fCardMessage.Clear();
  fCardMessage.MessageStuff(code, a, b);
  // Each slot sends through a message and buffer of its own, so that one slot's message still on its
  // way never holds up another's.
  int number = a < static_cast<unsigned long>(kMaxCardSlots) ? static_cast<int>(a) : 0;
  fSentMessages[number] = fCardMessage;
  // A timeout ends the send when the card server has not taken the message by then; none waits.
  unsigned long clockUnits = timeout != nullptr ? timeout->ConvertTo(kClockUnits) : 0;
  return fCardServerPort.SendGoo(fServerMessages[number].GetMsgId(), 0, &fSentMessages[number],
                                 sizeof(TStoreCardMessage), 0, kSendAsync, 0, clockUnits);
}

// ----- Registration -----

long TPSSManager::StuffSendAndTransition(int number, unsigned long code, long state) {
  SPSSSlotInfo& slot = fSlots[number];
  fRegistrationEvent = TNewStoreEvent();
  fRegistrationEvent.fCode = code;
  for (int k = 0; k < kMaxStoresPerCardSlot; ++k) {
    SPSSStoreInfo& info = slot.stores[k];
    SNewStoreEntry& entry = fRegistrationEvent.fStores[k];
    entry.store = info.lockedStore != 0 ? LockedStoreOf(info) : nullptr;
    entry.info = info.lockedStore != 0 ? &info : nullptr;
    entry.description = slot.message.fStores[k];
    if (fRegistrationEvent.fFirstStore == nullptr && entry.store != nullptr) {
      fRegistrationEvent.fFirstStore = entry.store;
      fRegistrationEvent.fFirstInfo = entry.info;
    }
  }
  slot.state = state;
  fRegistrationReply = TNewStoreEvent();
  return fMainWorldPort.SendRPCGoo(fRegistration.GetMsgId(), fRegistration.GetReplyMemId(), nullptr,
                                   &fRegistrationEvent, sizeof fRegistrationEvent, 0, kSendAsync, 0,
                                   &fRegistrationReply, sizeof fRegistrationReply);
}

void TPSSManager::DoReply(const TNewStoreEvent* reply) {
  if (reply->fCode == kNewStoreCode || reply->fCode == kRemoveStoreCode) {
    UIEngine(true);
    return;
  }
  // The main world kept a removed card's stores (something on the card is still in use): they stay
  // registered, so that the card's next removal asks the world again.
  if (reply->fCode == kCardAnswerInUse) {
    for (int slot = 0; slot < fSlotCount; ++slot)
      if (fSlots[slot].state == kSlotDeregistering || fSlots[slot].state == kSlotDeregisteringBack)
        fSlots[slot].state = kSlotRegistered;
    UIEngine(false);
  }
}

void TPSSManager::UIEngine(bool replyArrived) {
  if (replyArrived) {
    for (int slot = 0; slot < fSlotCount; ++slot)
      if (Outstanding(fSlots[slot].state)) Move(fSlots[slot], &SSlotMoves::onReply);
  } else if (MessageInUse()) {
    GCStores();
    return;
  }
  for (int slot = 0; slot < fSlotCount; ++slot) {
    if (fSlots[slot].state != kSlotDeregisterWanted) continue;
    StuffSendAndTransition(slot, kRemoveStoreCode, kSlotDeregistering);
    GCStores();
    return;
  }
  for (int slot = 0; slot < fSlotCount; ++slot) {
    if (fSlots[slot].state != kSlotMade) continue;
    StuffSendAndTransition(slot, kNewStoreCode, kSlotRegistering);
    break;
  }
  // Slots whose deregistration was answered are released here too; otherwise a card whose stores
  // went would wait for some later event to be let go.
  GCStores();
}

void TPSSManager::DeleteSlotStores(SPSSSlotInfo& slot) {
  for (SPSSStoreInfo& info : slot.stores) {
    if (info.lockedStore == 0) continue;
    TMuxStore* locked = LockedStoreOf(info);
    if (gCardStore == StoreOf(info)) gCardStore = nullptr;
    static_cast<TStore*>(locked)->Delete();
  }
  slot.Clear();
}

void TPSSManager::GCStores() {
  for (int number = 0; number < fSlotCount; ++number) {
    SPSSSlotInfo& slot = fSlots[number];
    if (slot.state != kSlotGone) continue;
    if (fDeferred[number]) {
      TStoreCardMessage& reply = fDeferredMessages[number];
      ReplyServer(&reply, kCardGoneReplyReleased, static_cast<unsigned long>(number), 0);
      fDeferredTokens[number].ReplyRPC(&reply, sizeof reply, 0);
      fDeferred[number] = false;
      fDeferredTokens[number] = TUMsgToken();
    } else {
      SendServer(kCardStoresReleased, static_cast<unsigned long>(number), 0, 0, nullptr);
    }
    DeleteSlotStores(slot);
  }
}

// ----- Start-up -----

long MapInternalFlashWindows() {
  TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
  if (flash == nullptr) return kStoreErrNoMemory;
  long result = flash->InitForReservedBlock(THeapAllocator::GetGlobalAllocator(), true);
  flash->GlueDelete();
  return result;
}

bool FlashHoldsNoStore(TFlashStore& store) {
  bool blockZero = false;
  bool beyondOne = false;
  unsigned long at = 0;
  store.VccOn();
  while (store.NextLogEntry(at, at, kFlashBlockEntry) == 0) {
    uint32_t words[kFlashBlockEntrySize / 4];
    if (store.ReadWords(at, words, kFlashBlockEntrySize / 4) != 0) continue;
    // An entry cut short before its logical offset was written names no block.
    unsigned long logical = words[kLogBlockLogical];
    if ((logical & (store.BlockSize() - 1)) != 0) continue;
    logical /= store.BlockSize();
    if (logical + 1 >= store.BlockCount()) continue;
    if (logical == 0) blockZero = true;
    if (logical >= 2) beyondOne = true;
  }
  store.VccOff();
  return !blockZero || !beyondOne;
}

long PrepareInternalFlashStore(TFlashStore& store, TStore& locked) {
  unsigned char needsFormat = 0;
  long result = locked.NeedsFormat(&needsFormat);
  if (result != 0) return result;
  unsigned long root = 0;
  long rootSize = 0;
  locked.GetRootId(&root);
  // A format cut short before it made the root object leaves a store that does not need formatting
  // by its blocks but has no root.
  if (needsFormat == 0 && locked.GetObjectSize(root, &rootSize) != 0 && FlashHoldsNoStore(store))
    needsFormat = 1;
  if (needsFormat != 0) {
    if (!FlashHoldsNoStore(store)) return kStoreErrNotFormatted;
    result = locked.Format();
    if (result != 0) return result;
    locked.GetRootId(&root);
  }
  return locked.GetObjectSize(root, &rootSize);
}

long InitPSSManager(unsigned long environment, unsigned long) {
  RegisterManagerClasses();
  TNewInternalFlash::kClassInfo.Register();
  TStore* locked = TStore::New("TMuxStore");
  TStore* store = TStore::New("TFlashStore");
  if (locked == nullptr || store == nullptr) {
    if (locked != nullptr) locked->Delete();
    if (store != nullptr) store->Delete();
    return kStoreErrNoMemory;
  }
  // From here on the locked store owns the flash store: deleting it deletes both.
  if (long result = locked->SetStore(store, environment)) {
    locked->Delete();
    return result;
  }
  if (gInternalFlashStoreSize == 0) {
    locked->Delete();
    return kFlashErrNotSupported;
  }
  auto* flash = static_cast<TNewInternalFlash*>(TFlash::New("TNewInternalFlash"));
  if (flash == nullptr) {
    locked->Delete();
    return kStoreErrNoMemory;
  }
  long result = flash->Init(THeapAllocator::GetGlobalAllocator());
  // A flash that held nothing but its tags was wiped and is ready; one it refused stays as it is.
  if (result == kFlashErrMapInvalid && !flash->IsRefused() && !flash->IsStopped()) result = 0;
  if (result == 0)
    result = store->Init(nullptr, gInternalFlashStoreSize, environment, 0, kFlashStoreInitInternal, flash);
  if (result == 0) result = PrepareInternalFlashStore(*static_cast<TFlashStore*>(store), *locked);
  if (result != 0) {
    locked->Delete();
    flash->GlueDelete();
    return result;
  }
  gInRAMStore = store;
  gMuxInRAMStore = locked;
  TUNameServer names;
  names.RegisterName("InRAMStore", "TStore", reinterpret_cast<unsigned long>(locked), 0);
  return StartPSSManager();
}

long StartPSSManager() {
  if (gPSSManager != nullptr) return 0;
  RegisterManagerClasses();
  // The world runs as a copy of this template in its own task; the template goes once it started.
  auto manager = std::make_unique<TPSSManager>();
  long result = manager->Init(kManagerName, true, kManagerStackSize);
  gCardReinsertionTracker = {};
  return result;
}

unsigned long InternalStoreInfo(int selector) {
  if (selector == kInternalStoreSelectorSize) return gInternalFlashStoreSize;
  if (selector == kInternalStoreSelectorLimit) return kInternalStoreLimit;
  return 0;
}

// ----- Queries -----

int PSSCardSlotStores(int slot, TStore** stores) {
  return gPSSManager != nullptr ? gPSSManager->GetCardSlotStores(slot, stores) : 0;
}

SPSSStoreInfo* PSSStoreInfo(const TStore* store) {
  return gPSSManager != nullptr ? gPSSManager->GetStorePSSInfo(store, false) : nullptr;
}

// ----- Card stores -----

long InitializeCardStore(SPSSStoreInfo* info, unsigned char* ready) {
  if (StoreInfoInitialised(*info)) {
    *ready = true;
    return 0;
  }
  TStore* store = StoreOf(*info);
  TStore* locked = LockedStoreOf(*info);
  long result =
      store->Init(reinterpret_cast<void*>(static_cast<uintptr_t>(info->address)),
                  static_cast<unsigned long>(info->initSize), static_cast<unsigned long>(info->extra),
                  static_cast<int>(info->socket), kFlashStoreInitCard, info);
  SetInitialisedFlag(*info);
  if (result != 0) {
    // A store that did not open is not used; being initialised, its card may still go.
    *ready = false;
    ClearFormatFlag(*info);
    return result;
  }
  long answer = 0;
  if (gFormatCardsWhenInserted != 0) {
    gFormatCardsWhenInserted = false;
    answer = locked->Format();
  }
  *ready = !StoreInfoFormatFlag(*info);
  ClearFormatFlag(*info);
  if (*ready) {
    unsigned char needsFormat = 0;
    locked->NeedsFormat(&needsFormat);
    if (needsFormat != 0) {
      *ready = false;
    } else {
      locked->NewObject(0, nullptr);
    }
  }
  return answer;
}

long TPSSManager::ReinsertCard(int slot, const unsigned short* reason, unsigned char flag) {
  if (slot < 0 || slot >= fSlotCount) return kFlashErrBadParameter;
  SetCardReinsertReason(reason, flag);
  // The caller cannot go on without the card: the card server is told that the card is awaited, shows
  // the reinsert alert with the reason, and resumes the card when the same one is put back. The
  // message is sent and answered before the reason goes, so that the alert takes it; a server that
  // does not take it within a second is not waited for.
  if (fCardServerPort.GetId() != 0) {
    TStoreCardMessage message;
    message.MessageStuff(kCardMsgTaskBlocked, static_cast<unsigned long>(slot), 0);
    TStoreCardMessage reply;
    unsigned long size = 0;
    TUPort server(fCardServerPort.GetId());
    server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &message, sizeof message, 0, 0, 0,
                      &reply, sizeof reply, kSeconds);
    server.DetachId();
  }
  SetCardReinsertReason(nullptr, 0);
  return 0;
}

long ReinsertCard(int slot, const unsigned short* reason, unsigned char flag) {
  return gPSSManager != nullptr ? gPSSManager->ReinsertCard(slot, reason, flag) : kFlashErrBadParameter;
}

long GetCardReinsertionInfo(void*) {
  return 0;
}

// ----- Host driver entry points -----

void HostDriverSetSlotCount(int count) {
  if (gPSSManager == nullptr || count < 0 || count > kMaxCardSlots) return;
  gPSSManager->SetSlotCount(count);
}

void HostDriverSetSlotState(int slot, unsigned long state) {
  if (gPSSManager == nullptr || slot < 0 || slot >= kMaxCardSlots) return;
  gPSSManager->Slot(slot).state = static_cast<long>(state);
}

void HostDriverSetStoreInfo(int slot, int store, const SPSSStoreInfo* info) {
  if (gPSSManager == nullptr || slot < 0 || slot >= kMaxCardSlots || store < 0 ||
      store >= kMaxStoresPerCardSlot)
    return;
  SPSSStoreInfo& target = gPSSManager->Slot(slot).stores[store];
  if (info == nullptr)
    target.Clear();
  else
    target = *info;
}
