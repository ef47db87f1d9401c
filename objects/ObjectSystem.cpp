// The object system's global frames.
#include "objects/ObjectSystem.h"

Ref gVarFrame = NILREF;
Ref gFunctionFrame = NILREF;
Ref gROMBuiltinFunctions = NILREF;
