// The symbols that the interpreter compares against on its hot paths, interned once and kept as
// collector roots, so that lookups and calls never intern (and so never allocate) to name a slot.
#pragma once

#include "objects/Ref.h"

extern Ref gSymProto;              // _proto
extern Ref gSymParent;             // _parent
extern Ref gSymNextArgFrame;       // _nextArgFrame
extern Ref gSymImplementor;        // _implementor
extern Ref gSymCodeBlock;          // CodeBlock: the class of frame-form code blocks
extern Ref gSymBinCFunction;       // binCFunction: the class of package native functions in frame form
extern Ref gSymCFunction;          // CFunction: the class of the native-function prototype
extern Ref gSymNumArgs;            // numArgs
extern Ref gSymCode;               // code
extern Ref gSymClosure;            // closure
extern Ref gSymOffset;             // offset
extern Ref gSymArray;              // array: the class of handler records and their pairs
extern Ref gSymTrace;              // trace: the global variable that switches tracing on
extern Ref gSymUserConfiguration;  // userConfiguration: the global that holds the user preferences

// Interns the symbols and registers them as roots (each once, however often it is called), so that
// it may run again whenever the object heap is made anew.
void InitInterpreterSymbols();

// True when r is the symbol s or a symbol of the same name (ignoring case). Never throws and never
// allocates; r may be any value.
bool IsSameSymbol(Ref r, Ref s);
