// What the host script functions share: defining a function in the global functions frame and setting
// a frame's slot by name.
#pragma once

#include "objects/Ref.h"

class RefVar;

// A host function of `numArgs` arguments under `name` in the global functions frame.
void HostDefineFunction(const char* name, void* function, long numArgs);
void HostSetSlot(const RefVar& frame, const char* name, const RefVar& value);
