// The card functions for scripts.
#include "cards-sound/cardservices/CardNatives.h"

#include <cstring>

#include "cards-sound/cards/CardErrors.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "cards-sound/cardservices/CardServer.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "stores/cards-standin/CardServices.h"

namespace card_natives {

// Gives scripts four functions over the card sockets. FGetCardInfo reads the card records and
// gSocketStates directly and builds its answer from cloned ROM templates, while the battery check,
// the type query and the unmount go through gCardEventHandler to the card server. The first three
// walk the sockets that SocketCount allows. RegisterCardNatives binds the functions and also sets
// the hook that starts the card server.
constexpr long kUnmountNoServer = -10005;

// A ROM object by magic pointer, NIL when the ROM has none.
Ref CardRomObject(long index) {
  if (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0])
    return gMagicPointerTables[0][index];
  return NILREF;
}

// A deep clone of a ROM template, NIL without one.
Ref CloneTemplate(long index) {
  // The clone is what gets filled in, so the template in the ROM table keeps its own values for
  // the next caller.
  RefVar canonical(CardRomObject(index));
  if (ISNIL(canonical.Get())) return NILREF;
  return DeepClone(canonical);
}

void PutSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The array in a frame's slot; a new one stored there when the slot holds none.
Ref ArraySlot(const RefVar& frame, const char* name) {
  // Callers append to the returned array and do not store it again, so it has to be the very array
  // the frame holds. That is why a new one is put into the slot before it is returned.
  RefVar tag(Intern(name));
  RefVar value(GetFrameSlotRef(frame.Get(), tag.Get()));
  if (IsArray(value)) return value.Get();
  RefVar made(MakeArray(0));
  SetFrameSlot(frame, tag, made);
  return made.Get();
}

// A null or empty text leaves the slot as the template has it.
void PutText(const RefVar& frame, const char* name, const char* text) {
  if (text != nullptr && text[0] != 0) PutSlot(frame, name, RefVar(MakeString(text)));
}

Ref Integer(long value) {
  return MAKEINT(value);
}

// The functions of every information structure of the card, the primary one first.
void AddFunctions(const RefVar& functions, TCardPCMCIA* card) {
  // The selection is noted here and put back after the loop, so describing a card leaves its
  // selected information structure as it was.
  const uint8_t selected = card->fSelectedCIS;
  const unsigned long structures = card->GetNumOfCISs();
  for (unsigned long c = 0; c < structures; ++c) {
    TCardPCMCIA* cis = card->GetCardCIS(c);
    if (cis == nullptr) continue;
    for (unsigned long f = 0; f < cis->GetNumOfCardFunctions(); ++f) {
      TCardFunction* function = cis->GetCardFunction(f);
      if (function == nullptr) continue;
      RefVar frame(CloneTemplate(kROMIndex_canonicalciscardfunctioninfo));
      if (!IsFrame(frame)) continue;
      PutSlot(frame, "cisFunctionId", RefVar(Integer(function->fCode)));
      RefVar extensions(ArraySlot(frame, "cisFunctionExts"));
      for (unsigned long e = 0; e < function->GetNumOfFuncExts(); ++e) {
        // The first byte of a block is the count of the bytes after it: a block 2, 16, 32 becomes
        // the array [16, 32].
        const unsigned char* block = function->GetFuncExt(e);
        if (block == nullptr) continue;
        RefVar bytes(MakeArray(block[0]));
        for (unsigned long b = 0; b < block[0]; ++b)
          SetArraySlotRef(bytes.Get(), static_cast<long>(b), Integer(block[1 + b]));
        AddArraySlot(extensions, bytes);
      }
      AddArraySlot(functions, frame);
    }
  }
  card->fSelectedCIS = selected;
}

// The hardware location of each device of the socket's active handler; NIL when a device answers
// with an error.
Ref LocationIds(TCardHandler* handler) {
  const unsigned long devices = handler->GetNumberOfDevice();
  RefVar ids(MakeArray(0));
  for (unsigned long i = 0; i < devices; ++i) {
    unsigned long code = 0;
    // One failing device discards the locations already gathered, and SocketFrame then leaves the
    // slot as it is in the template.
    if (handler->CardSpecific(kCardSpecificLocation, &code, i) != 0) return NILREF;
    // The code is cut into characters from the top byte down: 0x41424344 gives "ABCD".
    char text[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                    static_cast<char>(code >> 8), static_cast<char>(code), 0};
    AddArraySlot(ids, RefVar(MakeString(text)));
  }
  return ids.Get();
}

// Describes one card from its record and from the socket's state. Without a state the frame still
// carries what the record says, but no card types and no hardware locations. NIL when the ROM has
// no template, and FGetCardInfo then leaves the card out.
Ref SocketFrame(unsigned long socket, TCardPCMCIA* card) {
  RefVar frame(CloneTemplate(kROMIndex_canonicalsocketinfo));
  if (!IsFrame(frame)) return NILREF;
  TCardSocketState* state = socket < kCardServerMaxSockets ? gSocketStates[socket] : nullptr;
  PutSlot(frame, "socketNumber", RefVar(Integer(static_cast<long>(socket))));
  RefVar types(ArraySlot(frame, "cardTypes"));
  if (state != nullptr)
    for (unsigned long type : state->deviceTypes)
      if (type != 0) AddArraySlot(types, RefVar(FourCharToSymbol(type)));
  PutText(frame, "cisManufacturerName", card->GetCardManufacturer());
  PutText(frame, "cisProductName", card->GetCardProduct());
  PutText(frame, "cisProductInfo0", card->GetCardV1String3());
  PutText(frame, "cisProductInfo1", card->GetCardV1String4());
  // With a manufacturer code of zero neither slot is written, so the id and its info are set
  // together or not at all.
  if (card->fManufacturerCode != 0) {
    PutSlot(frame, "cisManufacturerId", RefVar(Integer(card->fManufacturerCode)));
    PutSlot(frame, "cisManufacturerIdInfo", RefVar(Integer(card->fManufacturerInfo)));
  }
  RefVar functions(ArraySlot(frame, "cisFunctions"));
  AddFunctions(functions, card);
  RefVar deviceTypes(ArraySlot(frame, "cisDeviceTypes"));
  for (unsigned long i = 0; i < card->GetNumberOfDevices(); ++i) {
    TCardDevice* device = card->GetCardDevice(i);
    // Devices in attribute memory are left out of the list.
    if (device != nullptr && (device->fFlags & TCardDevice::kAttributeMemory) == 0)
      AddArraySlot(deviceTypes, RefVar(Integer(device->fDeviceType)));
  }
  if (state != nullptr && state->handler != nullptr) {
    RefVar ids(LocationIds(state->handler));
    if (!ISNIL(ids.Get())) PutSlot(frame, "cardHWLocationIds", ids);
  }
  return frame.Get();
}

// Clamps the hardware count to 0 through kMaxCardSockets, so the loops over sockets stay within
// that range.
int SocketCount() {
  return gNumberOfHWSockets < 0
             ? 0
             : (gNumberOfHWSockets > kMaxCardSockets ? kMaxCardSockets : gNumberOfHWSockets);
}

}  // namespace card_natives

using namespace card_natives;

Ref FGetCardInfo(const RefVar&) {
  RefVar info(CloneTemplate(kROMIndex_canonicalcardinfo));
  if (!IsFrame(info)) return NILREF;
  PutSlot(info, "cardInfoVersion", RefVar(Integer(static_cast<long>(TCardPCMCIA::Version()))));
  RefVar sockets(ArraySlot(info, "socketInfos"));
  long cards = 0;
  for (int socket = 0; socket < SocketCount(); ++socket) {
    TCardSocket* cardSocket = nullptr;
    TCardPCMCIA* card = nullptr;
    // A socket without a card record adds no entry, so a position in socketInfos is not a socket
    // number; the frame's socketNumber slot gives that.
    if (GetSocketInfo(static_cast<unsigned long>(socket), &cardSocket, &card) != 0 || card == nullptr)
      continue;
    RefVar frame(SocketFrame(static_cast<unsigned long>(socket), card));
    if (ISNIL(frame.Get())) continue;
    AddArraySlot(sockets, frame);
    ++cards;
  }
  // Sockets are counted whether or not they hold a card, cards only when their frame was added:
  // two sockets with one card give 2 and 1.
  PutSlot(info, "totalSockets", RefVar(Integer(SocketCount())));
  PutSlot(info, "totalCards", RefVar(Integer(cards)));
  return info.Get();
}

// Sends one synchronous request for each socket. The replies and send errors are dropped, and the
// script gets NIL in every case.
Ref FCheckCardBattery(const RefVar&) {
  if (gCardEventHandler == nullptr) return NILREF;
  for (int socket = 0; socket < SocketCount(); ++socket) {
    TCardMessage reply;
    gCardEventHandler->SendServer(kCardMsgCheckStatus, static_cast<unsigned long>(socket), 0, &reply);
  }
  return NILREF;
}

Ref FGetCardTypes(const RefVar&) {
  const int sockets = SocketCount();
  // The index is the socket number. An element stays NIL when there is no handler, the request
  // fails, the reply has another code or no type is found.
  RefVar types(MakeArray(sockets));
  for (int socket = 0; socket < sockets; ++socket) {
    if (gCardEventHandler == nullptr) continue;
    TCardMessage reply;
    if (gCardEventHandler->SendServer(kCardMsgGetDeviceTypes, static_cast<unsigned long>(socket), 0,
                                      &reply) != 0 ||
        reply.fCode != kCardMsgGetDeviceTypes)
      continue;
    RefVar found(MakeArray(0));
    for (int i = 0; i < 4; ++i) {
      unsigned long code = 0;
      static_assert(sizeof code <= 64);
      // The reply holds one 64-byte block per device with the type code in its first word, so the
      // codes are read at offsets 0, 64, 128 and 192. SendNewCardMessage lays out its notice data
      // the same way.
      std::memcpy(&code, reply.fData + 64 * i, sizeof code);
      if (code != 0) AddArraySlot(found, RefVar(FourCharToSymbol(code)));
    }
    // A single type is stored as the bare symbol and several as an array, so a script must be
    // ready for both forms.
    if (Length(found) == 1)
      SetArraySlotRef(types.Get(), socket, GetArraySlotRef(found.Get(), 0));
    else if (Length(found) > 1)
      SetArraySlotRef(types.Get(), socket, found.Get());
  }
  return types.Get();
}

// NIL means only that the request went out; the outcome of the unmount reaches the script later
// through the callback. An integer result is an error found before that.
Ref FUnmountCard(const RefVar&, const RefVar& callback, const RefVar& socket) {
  if (!IsFunction(callback) || !ISINT(socket.Get())) return MAKEINT(kCardErrBadParameter);
  if (gCardEventHandler == nullptr || gCardEventHandler->ServerPort() == 0) return MAKEINT(kUnmountNoServer);
  long result = gCardEventHandler->SendUnmount(static_cast<unsigned long>(RINT(socket.Get())), callback);
  return result != 0 ? MAKEINT(result) : NILREF;
}

void RegisterCardNatives() {
  // The number in each entry is the count of script arguments, without the receiver. The table is
  // static because it is passed as a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetCardInfo", FGetCardInfo, 0},
      {"FCheckCardBattery", FCheckCardBattery, 0},
      {"FGetCardTypes", FGetCardTypes, 0},
      {"FUnmountCard", FUnmountCard, 2},
  };
  RegisterNativeFunctions<kNatives>();
  gStartCardServicesHook = StartCardServer;
}
