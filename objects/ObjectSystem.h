// The object system's global frames, which start-up makes and the magic pointers of table 1 name.
// Each is registered as a collector root when it is made.
#pragma once

#include "objects/Ref.h"

extern Ref gVarFrame;             // the frame of global variables
extern Ref gFunctionFrame;        // the frame of global functions
extern Ref gROMBuiltinFunctions;  // the ROM's frame of built-in functions; NIL without ROM objects
