// The cellular script functions: thin global functions over the host's cellular service that turn its
// records into frames, symbols, strings and date numbers. They share three static buffers, so they run
// on the script thread only.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Defines the eleven functions in the global functions frame.
void HostRegisterCellularFunctions();

// TRUE when the service has started, else NIL.
Ref FHostCellAvailable(const RefVar& receiver);
// NIL before the service starts; else a frame {state, operator, rssi, callState, number, seconds}.
Ref FHostCellStatus(const RefVar& receiver);
// TRUE when the request was queued, else NIL.
Ref FHostCellDial(const RefVar& receiver, const RefVar& number);
Ref FHostCellAnswer(const RefVar& receiver);
Ref FHostCellHangUp(const RefVar& receiver);
// The send id as an integer, or NIL when nothing was queued.
Ref FHostCellSendText(const RefVar& receiver, const RefVar& number, const RefVar& text);
// 'busy, 'sent or 'failed; NIL for an id that is no integer, was never issued or lost its slot.
Ref FHostCellSendState(const RefVar& receiver, const RefVar& id);
// The scripts' (NextText) or the transport's (TransportText) oldest text as a frame {number, text, time,
// age}, or NIL; time is a date number (minutes since 1904), age whole minutes.
Ref FHostCellNextText(const RefVar& receiver);
Ref FHostCellTransportText(const RefVar& receiver);
// The scripts' oldest call event as a frame {event, number}, or NIL.
Ref FHostCellNextEvent(const RefVar& receiver);
// NIL for an empty command or before the service starts; else a frame {ok, reply}.
Ref FHostCellCommand(const RefVar& receiver, const RefVar& command);
