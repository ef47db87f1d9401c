// The debugging functions that scripts call (break loops, stack traces, accurate-trace mode, writing,
// loading source files, heap statistics and dumps) and the break loop that runs on top of the
// read-eval-print loop.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Runs `REPIdle` until the innermost break loop is done; announces nothing.
void BreakLoop();
// Announces a break loop through the output translator, runs `REPIdle` until it is done, and announces
// its end (also when an exception leaves it). A break loop whose input has ended is done.
void REPBreakLoop();

// Script functions: the receiver, then the arguments.
Ref FBreakLoop(const RefVar& receiver);
Ref FExitBreakLoop(const RefVar& receiver);
Ref FStackTrace(const RefVar& receiver);
Ref FSetDebugMode(const RefVar& receiver, const RefVar& flag);
Ref FWrite(const RefVar& receiver, const RefVar& object);
Ref FLoad(const RefVar& receiver, const RefVar& path);
Ref FStats(const RefVar& receiver);
Ref FZodod(const RefVar& receiver);
Ref FZododBinaryObjects(const RefVar& receiver, const RefVar& flag);

// Binds the functions above by host name.
void RegisterDebugNatives();
