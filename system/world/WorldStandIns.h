// TEMPORARY: the neighbours that the system world calls and that are not built yet (the cursive
// recognizer, the storage card events, the book natives),
// declared under the names their own headers will give them. WorldStandIns.cpp holds empty stand-ins;
// each goes when its subsystem lands.
#pragma once

#include "kernel/Events.h"
#include "objects/Ref.h"

class RefVar;

void RegisterBookNatives();
