// The script functions on packed colours (0x10RRGGBB integers).
#pragma once

#include "objects/Ref.h"

class RefVar;

Ref FPackRGB(const RefVar& rcvr, const RefVar& red, const RefVar& green, const RefVar& blue);
Ref FGetRed(const RefVar& rcvr, const RefVar& colour);
Ref FGetGreen(const RefVar& rcvr, const RefVar& colour);
Ref FGetBlue(const RefVar& rcvr, const RefVar& colour);
Ref FGetTone(const RefVar& rcvr, const RefVar& colour);
Ref FIsEqualTone(const RefVar& rcvr, const RefVar& first, const RefVar& second);

// Binds the functions above by their host names.
void RegisterPortNatives();
