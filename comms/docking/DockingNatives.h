// The docking functions for scripts: the methods of a connection frame, each finding the frame's docker,
// calling one docker operation and turning its result into slots of the frame or an "evt.ex.error"
// exception. A fatal error deletes the docker; -28023 (password refused) and -16005 (stopped) keep it.
//
// The frame's `conncobject` slot names its docker by address, but only dockers this file made and has
// not deleted, each for the very frame it was made for, are ever used: an integer a script wrote there,
// or a clone of the frame, finds no docker (-28009).
#pragma once

#include "objects/Ref.h"

class RefVar;
class TDocker;

// Registers the 27 functions by name with their argument counts.
void RegisterDockerNatives();

// The live docker of a connection frame, or null (tests).
TDocker* ConnectionDocker(const RefVar& frame);
// The number of live dockers (tests).
long LiveDockerCount();

Ref FConnInstantiate(const RefVar& rcvr);
Ref FConnConnect(const RefVar& rcvr, const RefVar& options, const RefVar& password);
Ref FConnDoConnection(const RefVar& rcvr, const RefVar& checkDuplicates, const RefVar& syncOptions);
Ref FConnRetryPassword(const RefVar& rcvr, const RefVar& password);
Ref FDESCreatePasswordKey(const RefVar& rcvr, const RefVar& password);
Ref FConnEntriesEqual(const RefVar& rcvr, const RefVar& entry);
Ref FConnWriteCommand(const RefVar& rcvr, const RefVar& command, const RefVar& data, const RefVar& sendData);
Ref FConnWriteCommandHeader(const RefVar& rcvr, const RefVar& command, const RefVar& length);
Ref FConnWriteBytes(const RefVar& rcvr, const RefVar& binary);
Ref FConnReadCommand(const RefVar& rcvr, const RefVar& skipHelo);
Ref FConnReadCommandHeader(const RefVar& rcvr, const RefVar& skipHelo);
Ref FConnReadCommandData(const RefVar& rcvr);
Ref FConnFlushCommandData(const RefVar& rcvr);
Ref FConnReadBytes(const RefVar& rcvr, const RefVar& count, const RefVar& binary);
Ref FProcessBuiltinCommand(const RefVar& rcvr);
Ref FConnDoKeyboardPassthrough(const RefVar& rcvr);
Ref FConnInstallProtocolExtension(const RefVar& rcvr, const RefVar& command, const RefVar& function);
Ref FConnRemoveProtocolExtension(const RefVar& rcvr, const RefVar& command);
Ref FConnStop(const RefVar& rcvr);
Ref FConnGetSyncChanges(const RefVar& rcvr);
Ref FConnectionState(const RefVar& rcvr);
Ref FConnSetState(const RefVar& rcvr, const RefVar& state);
Ref FConnDesktopType(const RefVar& rcvr);
Ref FConnBytesAvailable(const RefVar& rcvr);
Ref FConnGetCurrentStore(const RefVar& rcvr);
Ref FConnAbort(const RefVar& rcvr, const RefVar& error);
Ref FConnBuildStoreFrame(const RefVar& rcvr, const RefVar& store, const RefVar& withInfo);
