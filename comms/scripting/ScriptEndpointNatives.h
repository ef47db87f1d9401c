// The comm-scripting functions: the script endpoint client's functions, the comm trace collector's,
// and the network-name function.
#pragma once

#include "comms/scripting/ScriptEndpointClient.h"

// Throws "evt.ex.comm" with the code as data.
[[noreturn]] void ThrowCommCode(long code);
// Sets up a new client (null: no memory) for the frame over a new endpoint made from a copy of the
// options, or over the endpoint whose address `endpoint` holds (only an address handed out to scripts
// is taken). Answers the options copy; throws the error after deleting the client.
Ref InstantiateClient(TNewScriptEndpointClient* client, const RefVar& frame, const RefVar& options,
                      const RefVar* endpoint);
// The characters of a network address before its first colon (all of them without one), as a new string.
Ref ExtractNameFromNetAddress(const RefVar& address);

// Gives the package manager its way to script endpoints (the endpoint behind a script frame, a pipe
// over it), then registers the streaming client's functions and the script endpoint client's.
void RegisterCommsNatives();
// Registers the network-name function.
void RegisterCorlaTalkNatives();
// The comm trace functions, which `RegisterCommTraceNatives` registers.
void RegisterCommTraceCollectorNatives();
