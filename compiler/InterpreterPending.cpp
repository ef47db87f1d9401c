// TEMPORARY: a weak definition of what compiler/InterpreterPending.h declares, overridden by the
// interpreter library's own wherever that is linked.
#include "compiler/InterpreterPending.h"

[[gnu::weak]] Ref gConstantsFrame = NILREF;
