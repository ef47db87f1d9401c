// The current read-eval-print output translator.
#include "objects/REPOutput.h"

POutTranslator* gREPout = nullptr;
