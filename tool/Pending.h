// TEMPORARY: the neighbours that the tool calls and that are not built yet (the registration of every
// subsystem's natives, the built-in functions'
// number formatting), declared as their own headers will declare them. Pending.cpp holds stand-ins;
// each goes when the real one lands.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

// The system world: every subsystem's script functions, in one fixed order.
void RegisterAllNatives();
// The built-in functions' number formatting: the double with a formatting directive, localised, into
// a UTF-16 buffer of size characters.
void NumberString(double value, UniChar* buffer, long size, const char* format);
