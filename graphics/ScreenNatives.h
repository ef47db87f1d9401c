// The screen's script functions: the display's contrast and orientation, read and set, and the screen
// lock for scripts.
#pragma once

#include "objects/Ref.h"

class RefVar;

Ref FLockScreen(const RefVar& rcvr, const RefVar& lock);
Ref FGetLCDContrast(const RefVar& rcvr);
Ref FSetLCDContrast(const RefVar& rcvr, const RefVar& value);
Ref FGetOrientation(const RefVar& rcvr);
Ref FSetOrientation(const RefVar& rcvr, const RefVar& orientation);

// Binds the functions above by their host names.
void RegisterScreenNatives();
