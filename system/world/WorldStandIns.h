// TEMPORARY: the neighbours that the system world calls and that are not built yet (printing, the
// librarian and the assistant, ink, the cursive recognizer, the storage card events, the modal dialog,
// debugging and book natives, the minimum battery check, the power-off native), declared under the
// names their own headers will give them. WorldStandIns.cpp holds empty stand-ins; each goes when its
// subsystem lands.
#pragma once

#include "kernel/Events.h"
#include "objects/Ref.h"

class RefVar;

void InitPrintDrivers();
void InitLibrarian();
void InitUmbrix(const RefVar& lexicon, const RefVar& templates);
void InitializeInkCodecs();
void InitializeQuillmarkCompression();
void InitializeInkFont();
void RegisterModalDialogNatives();
void RegisterAppDebugNatives();
void RegisterBookNatives();
void StorageCardInserted(TAEvent* event);
void StorageCardRemoved(TAEvent* event);
Ref FMinimumBatteryCheck(const RefVar& receiver);
Ref FPowerOff(const RefVar& receiver);
