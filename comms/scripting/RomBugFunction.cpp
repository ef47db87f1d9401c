// Installing the script function `RomBugFixed` into the global functions.
#include "comms/scripting/RomBugFunction.h"

#include "interpreter/Functions.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RomBugs.h"
#include "objects/Symbols.h"

void InstallRomBugFixedFunction() {
  RefVar function(MakeCFunction(FRomBugFixed, 0, nullptr));
  RefVar functions(gFunctionFrame);
  RefVar name(Intern("RomBugFixed"));
  SetFrameSlot(functions, name, function);
}
