// The interconnect and last-device script functions over the comm manager.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Defines HostInterconnect and HostLastSerialDevice in the global functions frame.
void HostRegisterInterconnectFunctions();

// Sends the comm manager the interconnect request (code 9) with the value (0 for a non-integer): NIL
// when it answers 0, else its answer as an integer.
Ref FHostInterconnect(const RefVar& receiver, const RefVar& value);
// NIL when there is no last device; else a frame {type, manufacturer, version} of four-character texts.
Ref FHostLastSerialDevice(const RefVar& receiver);
