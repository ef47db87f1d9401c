// The compiler as the rest of the system sees it: compiling a string or a single function expression,
// compiling and running a source file one statement at a time, the script function `Compile`, and the
// compile-error exception without a source position.
#pragma once

#include "objects/Objects.h"

// The code block of a string of source text; running it evaluates the text (an empty text gives a
// block that yields NIL). Exceptions pass to the caller.
Ref ParseString(const RefVar& source);
// The code block of the one function expression that source must be.
Ref CompileFunctionString(const RefVar& source);
// Compiles and runs the file's statements in order with the global variables frame as receiver, and
// answers the last result (NIL when none ran). The first exception of compilation or execution is
// reported through the output translator and ends the file; *failed, when given, then becomes true.
// A file that cannot be opened throws "couldn't open file".
Ref ParseFile(const char* path, bool* failed = nullptr);

// Throws the compile-error exception with only errorCode and value.
[[noreturn]] void ThrowExCompilerWithBadValue(long code, const RefVar& value);

// The script function `Compile(source)`.
Ref FCompile(const RefVar& receiver, const RefVar& source);
// Binds `FCompile` to the native table.
void RegisterCompilerNatives();

// Prints an object in literal syntax through the read-eval-print output at the given indent.
void PrintCompilerObject(const RefVar& object, long indent);

// The frame the compiler makes for the global `constantfunctions` (a collector root while a compiler
// lives).
extern Ref gConstantFunctions;
