// TEMPORARY: the neighbours that the tool calls and that are not built yet (the registrations of the
// cursive recognizer's dictionaries and spelling, the system and configuration-server natives, and the host services' script functions), declared as
// their own headers will declare them. Pending.cpp holds empty stand-ins; each goes when its subsystem
// lands. It also holds `RegisterAllNatives`, the one place where every subsystem's natives are
// registered in their fixed order.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

// Every subsystem's script functions, in one fixed order, the host natives installed last.
void RegisterAllNatives();

// Stand-ins.
void RegisterQuillmarkNatives();
