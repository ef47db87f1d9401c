// TEMPORARY: the neighbour that the tool calls and that is not built yet (the registration of every
// subsystem's natives, which the system world will hold), declared as its own header will declare it.
// Pending.cpp holds the stand-in; it goes when the real one lands.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

// The system world: every subsystem's script functions, in one fixed order.
void RegisterAllNatives();
