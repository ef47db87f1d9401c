// The host re-expressions of the internet-enabler package's object printer: any script value as
// display text, aggregates nested to a depth and a width, an aggregate met again as a back-reference.
// All text comes from one global function of the printer (its literal L61) given arrays of pieces.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The text of the object, or L24 after running out of memory, L25 after another script exception.
Ref HalvoObjectToString(const RefVar& receiver, const RefVar& object, const RefVar& env);
// The text of one value, ended by the printer's L60.
Ref HalvoObjectPrinter(const RefVar& receiver, const RefVar& object, const RefVar& depth, const RefVar& env);
// The string itself, shortened by its last two characters when it ends with L0.
Ref HalvoTrimSeparator(const RefVar& receiver, const RefVar& string, const RefVar& env);
