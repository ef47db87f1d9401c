// The modem navigator: before a client opens the modem service, a script-level navigator may prepare the
// line over an endpoint of its own on the modem tool, opened without modem dialogue; the tool is then
// left running and the client's endpoint attaches to it. Also the filling of the modem dialing option
// from the user's preferences.
#pragma once

#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionArray.h"

constexpr unsigned long kModemServiceId = 0x6D6F6473;  // 'mods'
// No navigator, or no navigator object for the connection type.
constexpr long kNavigatorErrNone = -16006;

// Whether clients run the navigator: true.
unsigned char UseModemNavigator();
// True when the array names the modem service ('mods' as a service label, or a 'sid ' of 'mods') and
// holds no modem profile.
unsigned char ContainsModemService(TOptionArray* options);
// Runs the navigator for the modem service named in the options; 0 when there was nothing to do or the
// navigation succeeded. On success the 'sid ' option of `options` names the running tool's port.
long RunModemNavigator(TOptionArray* options);
// Fills the dialing option from the preferences.
void SetDialingOptionsFromPrefs(TCMOModemDialing* option);
