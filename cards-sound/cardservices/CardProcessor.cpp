// The card processor 'cdpr': recognition, activation and the new-card notice, CIS writing, resume and
// deactivation, run for the card server in a task of their own.
#include <cstring>
#include <new>

#include "cards-sound/cards/CISParser.h"
#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/CardPipe.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATALoader.h"
#include "cards-sound/cardservices/CardPackages.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/NameServer.h"
#include "kernel/host/HostMachine.h"
#include "kernel/host/TaskGlobals.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"

// Does the card server's longer jobs in a task of its own. A request reaches AEHandlerProc, which
// passes it to DoCommand of the world serving at the moment; DoCommand picks the job by message
// code and works on the socket's entry in gSocketStates. Recognition parses the card, installs its
// packages, finds a handler that takes it, activates that handler and sends the new-card notice.
// Deactivation takes these steps back. The TCardServer methods here share the socket state, so the
// order in which they set and clear its fields matters.
unsigned long gCardProcessorId = 0;

namespace card_processor {

constexpr unsigned long kAttributeWindowSize = 262144;
constexpr unsigned long kRecognizeRetryDelay = 368600;
constexpr unsigned long kATAFlag = 1ul << 24;
constexpr unsigned long kPagerFlag = 1ul << 25;
constexpr char kPackageSignature[] = "package";
constexpr unsigned long kSignatureLength = 7;
// Covers bits 24 to 27, 30 and 31, and with them kATAFlag and kPagerFlag. Bits 28 and 29 and the
// lower 24 survive a deactivation.
constexpr unsigned long kDeactivateClearedFlags = 0xCF000000;

TPCMCIA20Parser& Parser() {
  static TPCMCIA20Parser parser;
  return parser;
}

// Parses the socket's card information into the card record.
long ParseCard(unsigned long socket, TCardPCMCIA* card) {
  // The socket number must already be checked, since gCardSockets is indexed without a test. The
  // parser works on a copy of the control value, and what it leaves there is written to the socket
  // even when parsing fails.
  SCardWindows windows;
  windows.attribute = HostCardAttributeMemory(socket);
  windows.attributeSize = windows.attribute != nullptr ? kAttributeWindowSize : 0;
  windows.common = HostCardCommonMemory(socket);
  windows.commonSize = HostCardCommonSize(socket);
  unsigned long control = gCardSockets[socket]->GetControl();
  windows.control = &control;
  long result = Parser().ParsePCCardCIS(windows, card);
  gCardSockets[socket]->SetControl(control);
  return result;
}

// Removes the packages installed from the card's memory.
void RemovePackages(TCardSocketState* state) {
  // The ids are cleared through the reference. RemoveCardPackage ignores 0, so a second call for
  // the same state does nothing.
  for (unsigned long& package : state->packages) {
    RemoveCardPackage(package);
    package = 0;
  }
}

// Removes the packages of the card's ATA partitions, for a card that went through the ATA loader.
void RemoveATAPackages(TCardSocketState* state) {
  if ((state->flags & kATAFlag) != 0) state->ataLoader.RemoveATAPackages(&state->ataBoot, nullptr, 1);
}

// Installs one package stored in card memory: in place from common memory, through a pipe from
// attribute memory (where only every second byte carries data). An entry that does not begin with
// "package" is passed over; one that does not lie inside its window is refused.
long LoadStoredPackage(unsigned long socket, const TCardPackage* entry, unsigned long* packageId) {
  *packageId = 0;
  const bool attribute = entry->fMemorySpace != 0;
  uint8_t* base = attribute ? HostCardAttributeMemory(socket) : HostCardCommonMemory(socket);
  const unsigned long window = attribute ? kAttributeWindowSize : HostCardCommonSize(socket);
  const unsigned long spread = attribute ? 2 : 1;
  // The offset is tested before the subtraction, which would otherwise wrap around. In attribute
  // memory the seven signature characters need 14 addresses: an offset 12 below the window's end
  // leaves 12 / 2 = 6 and is refused.
  if (base == nullptr || entry->fOffset >= window || (window - entry->fOffset) / spread < kSignatureLength)
    return kCardErrBadPackage;
  uint8_t* at = base + entry->fOffset;
  // In attribute memory the characters are compared at the odd addresses 1, 3, 5 and so on. A
  // mismatch returns 0 with a package id of 0, so the caller goes on to the next entry.
  for (unsigned long i = 0; i < kSignatureLength; ++i)
    if (at[attribute ? 2 * i + 1 : i] != static_cast<uint8_t>(kPackageSignature[i])) return 0;
  if (!attribute)
    return LoadCardPackageFromMemory(at, window - entry->fOffset,
                                     CardPackageSource(socket, kCardSourceInMemory), packageId);
  // The size counts data bytes, each taking two addresses: 1000 bytes need 2000 addresses after
  // the offset.
  if (entry->fSize > (window - entry->fOffset) / 2) return kCardErrBadPackage;
  // The pipe is a local object, so the package has to be read out of it before the load call
  // returns.
  TCardPipe pipe(at, entry->fSize, 1);
  return LoadCardPackageFromPipe(&pipe, CardPackageSource(socket, kCardSourcePipe), packageId);
}

}  // namespace card_processor

using namespace card_processor;

// ----- The world -----

long TCardProcessor::MainConstructor() {
  // The base constructor runs first because the world's port is read right after it. The name
  // "cdsv" must already be registered when this runs, or the lookup's error becomes the result.
  if (long result = TAppWorld::MainConstructor()) return result;
  gCardProcessorId = gCurrentTaskId;
  fOwnPort = GetMyPort()->GetId();
  fHandler = new (std::nothrow) TCardProcessorEventHandler;
  if (fHandler == nullptr) return kCardErrNoMemory;
  if (long result = fHandler->Init(this)) return result;
  TUNameServer names;
  unsigned long spec = 0;
  return names.Lookup("cdsv", "TUPort", &fServerPort, &spec);
}

// A fork takes over the port ids and the pointer to the same event handler. It does not make a
// handler of its own; the one object is deleted in MainDestructor.
long TCardProcessor::ForkInit(TForkWorld* main) {
  long result = TAppWorld::ForkInit(main);
  const auto* processor = static_cast<const TCardProcessor*>(main);
  fOwnPort = processor->fOwnPort;
  fServerPort = processor->fServerPort;
  fHandler = processor->fHandler;
  return result;
}

void TCardProcessor::MainDestructor() {
  delete fHandler;
  fHandler = nullptr;
  TAppWorld::MainDestructor();
}

long TCardProcessorEventHandler::Init(TCardProcessor* processor) {
  fProcessor = processor;
  return TAEventHandler::Init(kCardEventId, kSystemEventClass);
}

void TCardProcessorEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  auto* message = static_cast<TCardMessage*>(event);
  // The world serving now: a fork of the processor's world while an earlier request waits.
  TForkWorld* world = GetForkWorld();
  auto* processor = world != nullptr ? static_cast<TCardProcessor*>(world) : fProcessor;
  processor->DoCommand(token, size, message);
  // The request record itself is sent back as the reply, so whatever DoCommand writes into it
  // reaches the sender.
  SetReply(sizeof(TCardMessage), message);
}

long TCardProcessor::DoCommand(TUMsgToken*, unsigned long*, TCardMessage* message) {
  const unsigned long socket = message->fSocket;
  if (socket >= static_cast<unsigned long>(gNumberOfHWSockets) || gSocketStates[socket] == nullptr ||
      gCardServer == nullptr)
    return kCardErrBadParameter;
  TCardServer* server = gCardServer;
  TCardSocketState* state = gSocketStates[socket];
  TCardSocket* cardSocket = gCardSockets[socket];
  const int number = static_cast<int>(socket);
  long result = 0;
  switch (message->fCode) {
    case kCardMsgProcFormatCIS:
      VccOn(number, 0);
      // Exceptions are caught inside the case so that the VccOff matching the VccOn above is still
      // reached.
      try {
        if (state->handler == nullptr || state->card == nullptr) {
          result = kCardErrCannotFormat;
        } else {
          result = state->handler->FormatCIS(cardSocket, state->card);
          // Formatting changes the card's information, so it is parsed again to bring the card
          // record into line.
          if (result == 0) result = ParseCard(socket, state->card);
        }
      } catch (...) {
        result = kCardErrBusFault;
      }
      VccOff(number);
      break;
    case kCardMsgProcCheckStatus:
      // The status travels as an argument of the message to the script side. The result of this
      // command is only that of the send, or 0 when no script port is known.
      if (server->ScriptPort() != 0)
        result = server->SendMessage(server->ScriptPort(), kCardMsgStatus, socket,
                                     server->CheckCardStatus(socket));
      break;
    case kCardMsgProcRecognize:
      // A retry that finds the socket empty ends: the card went meanwhile (a pulled card put back
      // waits here for its client, and may be pulled out again before it resumes).
      if (!card_server::CardPresent(cardSocket->GetPCPins())) break;
      VccOn(number, 0);
      // Recognition goes ahead when no handler is active or the state is in use or awaited. In any
      // other state the request is posted again to the processor's own port with a delay, which
      // leaves the task free for other requests; the presence test above ends the chain once the
      // socket is empty.
      if (state->handler == nullptr || state->presenceState == kCardInUse ||
          state->presenceState == kCardAwaited)
        result = server->DoCardRecognition(socket, cardSocket, state);
      else
        server->SendMessage(fOwnPort, kCardMsgProcRecognize, socket, 0, 0, kRecognizeRetryDelay);
      VccOff(number);
      break;
    case kCardMsgProcResume:
      VccOn(number, 0);
      // Access to the socket and then its power are restored before the handler is asked to
      // resume, because the handler works with the card through both.
      EnterAtomic();
      server->ResumeSocketAccess(socket);
      ExitAtomic();
      if (state->handler != nullptr) {
        RestoreCardPower(number);
        try {
          state->handler->ResumeServices(cardSocket, state->card, state->configuration);
        } catch (...) {
        }
      }
      VccOff(number);
      break;
    case kCardMsgProcForget:
      // Deactivation comes before the delete: it lets the handler remove its services while the
      // card record still exists, and clears state->card, which may point to that record.
      result = server->DeactivateCardHandler(state->handler, cardSocket, state);
      server->SetBusDefaults(socket);
      delete state->ownedCard;
      state->ownedCard = nullptr;
      for (unsigned long& type : state->deviceTypes)
        type = 0;
      break;
    case kCardMsgProcDeactivate:
      // Unlike the forget command, this one keeps ownedCard, so the record of the card remains
      // after its handler is gone.
      result = server->DeactivateCardHandler(state->handler, cardSocket, state);
      break;
    default:
      break;
  }
  message->fResult = static_cast<unsigned long>(result);
  return result;
}

// ----- Recognition -----

TCardHandler* TCardServer::FirstCardHandler(TCardSocketState* state) {
  // The position of the walk is kept in the socket state, so a socket can have only one walk
  // through its handlers at a time.
  state->handlerIndex = 0;
  return NextCardHandler(state);
}

// Makes a new handler object from the next class in the list. It belongs to the caller, who must
// either keep it as the active handler or call its Delete.
TCardHandler* TCardServer::NextCardHandler(TCardSocketState* state) {
  if (state->handlerList == nullptr || state->handlerIndex >= state->handlerList->Count()) return nullptr;
  auto* record = static_cast<const TClassInfo*>(state->handlerList->At(state->handlerIndex));
  ++state->handlerIndex;
  TCardHandler* handler = TCardHandler::New(record->ImplementationName());
  if (handler != nullptr) handler->SetCardServerPort(OwnPort());
  return handler;
}

long TCardServer::SelectCardCISPower(TCardSocket* cardSocket) {
  unsigned long pins = cardSocket->GetVPCPins();
  unsigned long spec = cardSocket->VccVoltageSpec();
  unsigned long level;
  unsigned long speed;
  // With this pairing excluded, a set 0x10 bit below means that 0x20 is set too.
  if ((pins & 0x30) == 0x10) return kCardErrNoVoltage;
  // With the bit set only level 1 will do. With it clear, level 3 is preferred and level 1 is the
  // fallback; the slower speed value 600 goes with level 3.
  if ((pins & 0x10) != 0) {
    if ((spec & 1) == 0) return kCardErrNoVoltage;
    level = 1;
    speed = 300;
  } else if ((spec & 4) != 0) {
    level = 3;
    speed = 600;
  } else if ((spec & 1) != 0) {
    level = 1;
    speed = 300;
  } else {
    return kCardErrNoVoltage;
  }
  cardSocket->SelectVoltageLevel(level);
  // The second selection has bit 16 set. It follows the level just chosen, so level 3 gives 3 | 16
  // = 19, unless the Vpp specification offers 0x20, which selects 22.
  cardSocket->SelectVoltageLevel((cardSocket->VppVoltageSpec() & 0x20) != 0 ? 22 : (level | 16));
  cardSocket->SetAttributeMemSpeed(speed);
  return 0;
}

// One setting serves all devices of a kind, so the slowest of them decides. Common devices of 150
// and 250 give 250.
long TCardServer::SetPCMCIAWaitStates(TCardSocket* cardSocket, TCardPCMCIA* card) {
  unsigned long ioWait = 0, attributeSpeed = 0, commonSpeed = 0;
  bool anyCommon = false;
  for (unsigned long i = 0; i < card->GetNumberOfDevices(); ++i) {
    TCardDevice* device = card->GetCardDevice(i);
    if (device == nullptr) continue;
    if (device->fDeviceType == 13) {
      if (device->fAccessTime > ioWait) ioWait = device->fAccessTime;
    } else if ((device->fFlags & TCardDevice::kAttributeMemory) != 0) {
      if (device->fAccessTime > attributeSpeed) attributeSpeed = device->fAccessTime;
    } else {
      anyCommon = true;
      if (device->fAccessTime > commonSpeed) commonSpeed = device->fAccessTime;
    }
  }
  // The I/O and attribute values have lower limits: an attribute time of 100 is raised to 300. The
  // common value has none and becomes 300 only when the card lists no common device.
  if (ioWait < 165) ioWait = 165;
  if (attributeSpeed < 300) attributeSpeed = 300;
  if (!anyCommon) commonSpeed = 300;
  cardSocket->SetIOSpeed(cardSocket->ConvertWaitCount(ioWait));
  cardSocket->SetAttributeMemSpeed(attributeSpeed);
  cardSocket->SetCommonMemSpeed(commonSpeed);
  return 0;
}

unsigned long TCardServer::CheckCardStatus(unsigned long socket) {
  TCardSocketState* state = socket < kCardServerMaxSockets ? gSocketStates[socket] : nullptr;
  // Without a card in use the answer has bits 0 and 1 set. Bit 0 is the one ActivateCardHandler
  // requires, so an idle socket does not look like a failed battery, while the 0 given after an
  // exception does.
  if (state == nullptr || state->handler == nullptr || state->presenceState != kCardInUse) return 3;
  try {
    return state->handler->CardStatus();
  } catch (...) {
    return 0;
  }
}

// Takes a card from its pins to an active handler, or gives a returning card back to its client.
// Each handler made on the way ends up either in the socket state or deleted. A result of 0 does
// not prove that a handler was activated, since the branch for a returning card can also end with
// 0.
long TCardServer::DoCardRecognition(unsigned long socket, TCardSocket* cardSocket, TCardSocketState* state) {
  // Forgets a card that is not taken, and whatever it brought.
  auto dropCard = [&] {
    delete state->ownedCard;
    state->ownedCard = nullptr;
    state->card = nullptr;
    RemovePackages(state);
    RemoveATAPackages(state);
    state->flags &= ~kATAFlag;
    SetBusDefaults(socket);
  };
  EnterAtomic();
  // Access is enabled only with both low pins set and 0x80 clear: 0x03 passes, 0x83 does not.
  // Reading the pins and acting on them stay together in the atomic section.
  unsigned long pins = cardSocket->GetPCPins();
  if ((pins & 3) == 3 && (pins & 0x80) == 0) cardSocket->EnableSocketAccess();
  ExitAtomic();
  auto* card = new (std::nothrow) TCardPCMCIA;
  if (card == nullptr) return kCardErrNoMemory;
  // The active handler of a card pulled in use goes on with the new record.
  if (state->card == state->ownedCard) state->card = card;
  // The old record goes only after state->card has been moved off it, or that pointer would be
  // left dangling. With no earlier card both pointers are null and compare equal, so state->card
  // takes the new record then as well.
  delete state->ownedCard;
  state->ownedCard = card;
  card->fSocket = socket;
  const unsigned long savedControl = cardSocket->GetControl();
  // The bus mode bit is added for the parsing. The value saved above is put back before a handler
  // is activated.
  cardSocket->SetControl(savedControl | kCardSocketControlBusMode);
  long parsed = card_processor::ParseCard(socket, card);
  TCardHandler* chosen = nullptr;
  if (parsed != 0) {
    // When the standard parse fails, each handler may try to read the card itself, and the first
    // to answer 0 is kept. If none does, the last handler's answer is returned, or the parser's
    // error when there was no handler to ask.
    long refusal = parsed;
    for (TCardHandler* handler = FirstCardHandler(state); handler != nullptr;
         handler = NextCardHandler(state)) {
      long answer;
      try {
        answer = handler->ParseUnrecognizedCard(cardSocket, card);
      } catch (...) {
        answer = kCardErrBusFault;
      }
      if (answer == 0) {
        chosen = handler;
        break;
      }
      refusal = answer;
      handler->Delete();
    }
    if (chosen == nullptr) {
      SetBusDefaults(socket);
      return refusal;
    }
  }
  // The speeds come from the device list in the card record, so they can be set only after
  // parsing.
  SetPCMCIAWaitStates(cardSocket, card);
  if ((cardSocket->VppVoltageSpec() & 2) != 0) cardSocket->SelectVoltageLevel(18);
  if (state->presenceState == kCardPulled || state->presenceState == kCardAwaited) {
    // A card came back after being pulled in use: the same card goes back to its client.
    if (chosen != nullptr) chosen->Delete();
    // The card counts as the same when the active handler recognises it and its id string matches
    // the stored name. The comparison stops one short of the array's size because
    // ActivateCardHandler cut the name to that length. If a test fails, nothing is sent and the
    // result is 0.
    TCardHandler* active = state->handler;
    if (active == nullptr || active->RecognizeCard(cardSocket, card) != 0 ||
        std::strncmp(active->CardIdString(card), state->cardName, sizeof state->cardName - 1) != 0 ||
        state->clientPort == 0)
      return 0;
    long sent =
        SendMessage(state->clientPort, kCardMsgCardReinserted, socket, cardSocket->CommonMemBaseAddr());
    if (sent != 0) SetBusDefaults(socket);
    return sent;
  }
  state->presenceState = kCardInUse;
  const long loaded = LoadCardPackage(card, cardSocket, state);
  // A card without a package partition can still be used, so that one error does not end the
  // recognition.
  if (loaded != 0 && loaded != kCardErrNoPackagePartition) {
    // The card is not taken: nothing it brought stays installed.
    if (chosen != nullptr) chosen->Delete();
    dropCard();
    return loaded;
  }
  // A handler that already parsed the card itself is not asked again. Otherwise the walk starts
  // over from the first class, with new objects.
  if (chosen == nullptr) {
    for (TCardHandler* handler = FirstCardHandler(state); handler != nullptr;
         handler = NextCardHandler(state)) {
      long answer;
      try {
        answer = handler->RecognizeCard(cardSocket, card);
      } catch (...) {
        answer = kCardErrBusFault;
      }
      if (answer == 0) {
        chosen = handler;
        break;
      }
      handler->Delete();
    }
  }
  // If no handler takes the card, a missing package partition is reported in preference to
  // kCardErrNoHandler.
  long result = loaded != 0 ? loaded : kCardErrNoHandler;
  if (chosen != nullptr) {
    // ActivateCardHandler refuses a state without a card and hands this record to the handler, so
    // it is set first.
    state->card = card;
    cardSocket->SetControl(savedControl);
    result = ActivateCardHandler(chosen, cardSocket, state);
    if (result == 0) return 0;
    chosen->Delete();
    // Activation stores the handler before it sends the notice, so a failed send leaves a pointer
    // to the object just deleted, which is cleared here.
    state->handler = nullptr;
  }
  dropCard();
  return result;
}

long TCardServer::LoadCardPackage(TCardPCMCIA* card, TCardSocket* cardSocket, TCardSocketState* state) {
  if (card == nullptr || cardSocket == nullptr || state == nullptr) return kCardErrBadParameter;
  try {
    const unsigned long socket = cardSocket->SocketNumber();
    for (unsigned long i = 0; i < card->GetNumOfCardPackages() && i < kCardPackageSlots; ++i) {
      const TCardPackage* entry = card->GetCardPackage(i);
      if (entry == nullptr) continue;
      unsigned long packageId = 0;
      if (long result = LoadStoredPackage(socket, entry, &packageId)) return result;
      // Each id is stored as soon as its package is in. When a later entry fails, the ids before
      // it are in the state and dropCard can remove those packages.
      state->packages[i] = packageId;
    }
    if (TCardATALoader::GetCardType(card) == 0) return 0;
    // The flag is set before the load because RemoveATAPackages acts only when it is set; a load
    // that fails part way can then still be undone.
    state->flags |= kATAFlag;
    return state->ataLoader.LoadATAPackages(cardSocket, card, &state->ataBoot, nullptr, 1);
  } catch (...) {
    return kCardErrBusFault;
  }
}

long TCardServer::ActivateCardHandler(TCardHandler* handler, TCardSocket* cardSocket,
                                      TCardSocketState* state) {
  if (handler == nullptr || cardSocket == nullptr || state->card == nullptr) return kCardErrBadParameter;
  try {
    if ((state->flags & kATAFlag) != 0)
      handler->CardSpecific(kCardSpecificATAPartitions, &state->ataPartitions, 0);
    if (long result = handler->InstallServices(cardSocket, state->card, 0)) return result;
    // The status is asked for once the services are installed, so a refusal here has to remove
    // them again.
    if ((handler->CardStatus() & 1) == 0) {
      handler->RemoveServices();
      return kCardErrBattery;
    }
    state->configuration = 0;
    state->handler = handler;
    // strncpy writes no terminator when the id fills the space, hence the zero in the last byte.
    // This is the name a returning card is compared with.
    std::strncpy(state->cardName, handler->CardIdString(state->card), sizeof state->cardName - 1);
    state->cardName[sizeof state->cardName - 1] = 0;
    const TClassInfo* record = handler->ClassInfo();
    if (record != nullptr && std::strcmp(record->ImplementationName(), "TCardHandlerPager") == 0 &&
        record->Version() == 0)
      state->flags |= kPagerFlag;
    else
      state->flags &= ~kPagerFlag;
    // The result of the send is the result of the activation: if the notice cannot go out, the
    // caller gives up the card.
    return SendNewCardMessage(cardSocket->SocketNumber(), handler, nullptr);
  } catch (...) {
    return kCardErrBusFault;
  }
}

long TCardServer::SendNewCardMessage(unsigned long socket, TCardHandler* handler, unsigned long* firstInfo) {
  TCardSocketState* state = gSocketStates[socket];
  // Sockets are four notices apart, so socket 1 uses element 4. The record belongs to the server
  // and outlives this call.
  TNewCardAsyncMsg& notice = fNotices[4 * socket];
  try {
    notice.MessageStuff(kSysEvent_NewCard, socket, 0);
    notice.fEventID = kSystemEventId;
    CardMessageWord(notice, 2) = reinterpret_cast<uintptr_t>(handler);
    notice.fUnformatted = state->card != nullptr && (state->card->Flags() & TCardPCMCIA::kCISFailed) != 0;
    // All four are cleared first, so a card with fewer devices keeps no types from the one before
    // it.
    for (unsigned long& type : state->deviceTypes)
      type = 0;
    unsigned long count = handler->GetNumberOfDevice();
    // At most four devices are described, however many the handler reports. Each gets a 64-byte
    // block, so the second begins at offset 64, with its type in the first word.
    for (unsigned long i = 0; i < count && i < 4; ++i) {
      unsigned long words[6] = {};
      void* driver = nullptr;
      handler->GetDeviceInfo(i, &words[0], &words[1], &driver, &words[4], &words[5]);
      words[2] = reinterpret_cast<uintptr_t>(handler);
      words[3] = reinterpret_cast<uintptr_t>(driver);
      std::memcpy(notice.fData + 64 * i, words, sizeof words);
      state->deviceTypes[i] = words[0];
      if (i == 0 && firstInfo != nullptr) *firstInfo = words[1];
    }
    std::memcpy(notice.fArguments, notice.fData, sizeof notice.fArguments);
    return notice.SendSystemEvent();
  } catch (...) {
    return kCardErrBusFault;
  }
}

long TCardServer::DeactivateCardHandler(TCardHandler* handler, TCardSocket* cardSocket,
                                        TCardSocketState* state) {
  // The cleanup runs to its end even when the handler is null or its RemoveServices fails; that
  // failure is only kept as the result.
  long result = 0;
  if (handler != nullptr) {
    try {
      result = handler->RemoveServices();
    } catch (...) {
      result = kCardErrBusFault;
    }
    handler->Delete();
  }
  // This has to come before the flags are cleared, because it looks at kATAFlag to decide whether
  // there is anything to remove.
  RemoveATAPackages(state);
  RemovePackages(state);
  state->flags &= ~kDeactivateClearedFlags;
  state->card = nullptr;
  state->configuration = 0xFFFFFFFF;
  state->handler = nullptr;
  std::memset(state->cardName, 0, sizeof state->cardName);
  state->clientPort = 0;
  state->clientWindowBase = state->clientWindowSize = 0;
  for (unsigned long& type : state->deviceTypes)
    type = 0;
  cardSocket->ResetInterrupts();
  const int number = static_cast<int>(cardSocket->SocketNumber());
  // Both supplies are switched off with kPowerOffAll, unlike the plain VccOff calls that close a
  // VccOn in DoCommand.
  VppOff(number, kPowerOffAll);
  VccOff(number, kPowerOffAll);
  return result;
}
