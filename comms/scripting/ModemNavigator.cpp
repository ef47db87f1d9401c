/*
 * Prepares a modem line for a client by letting a navigator script work over a temporary endpoint.
 * `RunModemNavigator` gathers the client's modem options in an array of its own, opens an endpoint
 * from them, sends it to the script and writes the resulting port into the client's service
 * identifier option. Who deletes the endpoint depends on whether the script kept it, which the
 * handed-endpoint register tells. `SetDialingOptionsFromPrefs` is separate and turns user
 * preferences into a dialing option.
 */
#include "comms/scripting/ModemNavigator.h"

#include <cstring>

#include "comms/endpoints/EndpointCreation.h"
#include "comms/endpoints/SerialEndpoint.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/tools/OptionCatalogue.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"

namespace modem_navigator {

constexpr unsigned long kConnectTypeLabel = OptionLabel("mcto");
constexpr unsigned long kModemProfileLabel = OptionLabel("mpro");
// The ROM's string that names the built-in modem set-up.
constexpr long kBuiltInModemNameIndex = 220;

// The modem can be named in two ways: by the option's own label, or by a service identifier that
// holds the modem's id. The length is checked before the cast, so an option too short for the id
// is not read.
bool NamesModem(TOption* option) {
  if (option->Label() == kModemServiceId) return true;
  return option->Label() == kServiceIdentifierLabel && option->Length() >= sizeof(unsigned long) &&
         static_cast<TCMOServiceIdentifier*>(option)->fServiceId == kModemServiceId;
}

bool IsServiceKind(TOption* option) {
  return option->Kind() == kServiceOption;
}

// NIL when the table is absent, has no entry 220 (it needs at least 221), or holds something other
// than a string there; `RunModemNavigator` then leaves the client's options alone.
Ref BuiltInModemName() {
  if (gMagicPointerTables[0] == nullptr || gMagicPointerTableCounts[0] <= kBuiltInModemNameIndex)
    return NILREF;
  Ref name = gMagicPointerTables[0][kBuiltInModemNameIndex];
  return IsString(name) ? name : NILREF;
}

Ref Preference(const char* name) {
  RefVar symbol(Intern(name));
  return GetPreference(symbol);
}

}  // namespace modem_navigator

unsigned char UseModemNavigator() {
  return 1;
}

unsigned char ContainsModemService(TOptionArray* options) {
  using namespace modem_navigator;
  bool modem = false;
  for (long i = 0; i < options->GetArrayCount(); ++i) {
    TOption* option = options->OptionAt(i);
    if (option == nullptr) continue;
    // A modem profile anywhere in the array decides the answer, even after a modem service has
    // been found, so the loop cannot stop at the first service.
    if (option->Label() == kModemProfileLabel) return 0;
    if (IsServiceKind(option) && NamesModem(option)) modem = true;
  }
  return modem ? 1 : 0;
}

// Nothing is opened unless the navigator exists, the client has a modem service identifier and the
// current set-up is the built-in modem. The early returns leave the client's options as they were;
// once an endpoint has been asked for, the port is written on success and cleared on failure.
long RunModemNavigator(TOptionArray* options) {
  using namespace modem_navigator;
  RefVar navigator(IsFrame(RefVar(gVarFrame)) ? GetFrameSlotRef(gVarFrame, Intern("navigator")) : NILREF);
  if (!IsFrame(navigator)) return kNavigatorErrNone;
  TOptionArray own;
  if (long result = own.Init()) return result;
  TCMOModemConnectType connectType;
  // An index into `options`, not into `own`: services other than the modem are left out of `own`,
  // so the positions can differ. With another service at 0 and the identifier at 1, this is 1
  // while `own` has it at 0.
  long clientService = -1;
  for (long i = 0; i < options->GetArrayCount(); ++i) {
    TOption* option = options->OptionAt(i);
    if (option == nullptr) continue;
    if (IsServiceKind(option)) {
      if (!NamesModem(option)) continue;
      if (option->Label() == kServiceIdentifierLabel) clientService = i;
    } else if (option->Label() == kConnectTypeLabel) {
      // The connection type is noted for choosing the script below, and the option still goes into
      // `own` with the rest.
      connectType.CopyDataFrom(option);
    }
    if (long result = own.InsertOptionAt(own.GetArrayCount(), option)) return result;
  }
  // A modem named only by its label has no identifier option to receive a port, so there is
  // nothing to do.
  if (clientService < 0) return 0;
  // Fax wins over voice, and voice over plain modem. The slot here and the message below must
  // follow the same order, or a navigator would be sent another one's message.
  const char* slot = connectType.faxConnection != 0     ? "faxNavigator"
                     : connectType.voiceConnection != 0 ? "voiceNavigator"
                                                        : "modemNavigator";
  const char* message = connectType.faxConnection != 0     ? "faxNavigate"
                        : connectType.voiceConnection != 0 ? "voiceNavigate"
                                                           : "modemNavigate";
  RefVar chosen(GetFrameSlotRef(navigator.Get(), Intern(slot)));
  if (ISNIL(chosen.Get())) return kNavigatorErrNone;
  RefVar setup(VSCallGlobalFn(RefVar(Intern("GetCurrentModemSetup"))));
  RefVar setupName(IsFrame(setup) ? GetFrameSlotRef(setup.Get(), Intern("modemName")) : NILREF);
  RefVar builtIn(BuiltInModemName());
  // Another modem set-up, or a name that cannot be read, counts as nothing to do rather than as an
  // error.
  if (!IsString(setupName) || !IsString(builtIn) || !StrEqual(setupName, builtIn)) return 0;
  TCMOModemPrefs prefs;
  // Put in after the client's options, so that this endpoint opens without modem dialogue.
  prefs.bypassModem = 1;
  if (long result = own.InsertOptionAt(own.GetArrayCount(), &prefs)) return result;

  TEndpoint* endpoint = nullptr;
  bool kept = false;
  long error = CMGetEndpoint(&own, &endpoint, false);
  if (error == 0) error = endpoint->EasyOpen(0);
  if (error == 0) {
    // Must come before the script runs: the script receives the endpoint as an integer address,
    // and the register is what later shows whether a client took it over.
    RegisterHandedEndpoint(endpoint);
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] {
          RefVar answer(VSSend(chosen, RefVar(Intern(message)), RefVar(AddressToRef(endpoint))));
          // An integer answer is the script's result code, with 0 for success; an answer of
          // another kind leaves `error` at 0.
          if (ISINT(answer.Get())) error = static_cast<long>(RINT(answer.Get()));
        })) {
      if (!Subexception(caught->name, "evt.ex")) {
        // The exception leaves this function, so the clean-up below will not run. The endpoint is
        // deleted here, but only if it is still in the register and so was not taken over.
        if (TakeHandedEndpoint(endpoint)) endpoint->Delete();
        handler.PassOn();
      }
      error = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
    }
    // A navigator script that made a client over the endpoint and kept it has made the endpoint its
    // client's: it is neither closed nor deleted here.
    if (!TakeHandedEndpoint(endpoint)) kept = true;
    // The port is read from `own`, the array the endpoint was made from, and if there are several
    // service identifiers the last one counts.
    unsigned long port = 0;
    for (long i = 0; i < own.GetArrayCount(); ++i) {
      TOption* option = own.OptionAt(i);
      if (option != nullptr && option->Label() == kServiceIdentifierLabel)
        port = static_cast<TCMOServiceIdentifier*>(option)->fPortId;
    }
    static_cast<TCMOServiceIdentifier*>(options->OptionAt(clientService))->fPortId = error == 0 ? port : 0;
    if (!kept) {
      // Made synchronous before the disconnect and unbind, because the endpoint is deleted just
      // below.
      endpoint->SetSync(1);
      endpoint->Disconnect(nullptr, 0, 0);
      endpoint->UnBind(0);
    }
  }
  // Also reached when the open failed, with an endpoint that was made but never handed to the
  // script; `endpoint` is null if none was made.
  if (endpoint != nullptr && !kept) {
    auto* serial = dynamic_cast<TSerialEndpoint*>(endpoint);
    if (error == 0 && serial != nullptr) {
      // After success the tool has to outlive this endpoint, since the client attaches to it by
      // port. A nonzero result means that did not work, and the endpoint is deleted in the
      // ordinary way.
      if (serial->DeleteLeavingTool() != 0) endpoint->Delete();
    } else {
      endpoint->Delete();
    }
  }
  // Needed for failures in making or opening the endpoint, which skip the block that writes the
  // port; an old port must not stay in the client's option.
  if (error != 0) static_cast<TCMOServiceIdentifier*>(options->OptionAt(clientService))->fPortId = 0;
  return error;
}

// Numeric settings with no preference keep what the option already holds, so the caller's defaults
// show through. The yes-or-no settings are written each time, with a missing preference read as
// NIL.
void SetDialingOptionsFromPrefs(TCMOModemDialing* option) {
  using namespace modem_navigator;
  option->SetOpCode(kOptionOpSetRequired);
  RefVar volume(Preference("modemSoundVolume"));
  if (ISINT(volume.Get())) {
    long level = static_cast<long>(RINT(volume.Get()));
    option->speakerOn = level > 0 ? 1 : 0;
    // The volume is stored as a digit character: level 2 turns the speaker on and stores '2'.
    // Level 0 turns it off and level 5 turns it on, and both leave the stored volume unchanged.
    if (level >= 1 && level <= 3) option->speakerVolume = static_cast<uint8_t>('0' + level);
  }
  // Any value but NIL counts as yes, even the integer 0.
  bool manual = NOTNIL(Preference("manualDialing"));
  bool blind = NOTNIL(Preference("blinddialing"));
  option->manualDial = manual ? 1 : 0;
  // Manual dialing turns off the detection of both dial tone and busy signal; blind dialing turns
  // off only the dial tone.
  option->detectDialTone = !blind && !manual ? 1 : 0;
  option->detectBusy = manual ? 0 : 1;
  RefVar dialing(Preference("dialing"));
  option->dtmfToneDialing = IsSymbol(dialing) && EQRef(dialing.Get(), Intern("touchtone")) ? 1 : 0;
  RefVar carrier(Preference("carrierdelay"));
  // This and the two delays below are kept in one byte each: 50 stays 50, while only the low eight
  // bits of a value above 255 remain.
  if (NOTNIL(carrier.Get())) option->waitForCarrier = static_cast<uint8_t>(CoerceToInt(carrier));
  RefVar blindDelay(Preference("blinddialdelay"));
  if (NOTNIL(blindDelay.Get())) option->waitBeforeBlindDial = static_cast<uint8_t>(CoerceToInt(blindDelay));
  RefVar comma(Preference("commaDelay"));
  if (NOTNIL(comma.Get())) option->commaDelay = static_cast<uint8_t>(CoerceToInt(comma));
  RefVar country(Preference("currentCountry"));
  if (NOTNIL(country.Get())) {
    // Canada gets its code here, without a call to the script function `GetCountryEntry`.
    if (IsSymbol(country) && EQRef(country.Get(), Intern("Canada"))) {
      option->countryCode = 10;
    } else {
      RefVar args(MakeArray(1));
      SetArraySlotRef(args.Get(), 0, country.Get());
      RefVar entry(VSCallGlobalFnWithArgArray(RefVar(Intern("GetCountryEntry")), args));
      // The code comes from the first entry of the answer. An empty array, an entry that is no
      // frame or a NIL `countryCode` leaves the option's country code unchanged.
      RefVar first(IsArray(entry) && Length(entry) > 0 ? GetArraySlotRef(entry.Get(), 0) : NILREF);
      if (IsFrame(first)) {
        RefVar code(GetFrameSlotRef(first.Get(), Intern("countryCode")));
        if (NOTNIL(code.Get())) option->countryCode = static_cast<unsigned long>(CoerceToInt(code));
      }
    }
  }
  option->cellularConnection = NOTNIL(Preference("cellularConnection")) ? 1 : 0;
}
