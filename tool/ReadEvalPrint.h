// The read-eval-print loop: its set-up on two host streams, one pass of reading, running and printing
// an input frame, the idle and time queries that a host's event loop uses, formatted printing through
// the output translator, and the report of an exception.
#pragma once

#include <cstdio>

#include "base/Exceptions.h"
#include "objects/Ref.h"

// The context frame in which entered code runs: the global variables frame (a collector root once
// the loop is set up).
extern Ref gREPContext;
// The nesting level of break loops, 0 at the top level; handed to the translator's `Prompt`.
extern int gREPLevel;
// The done flag of the innermost running break loop; null when none runs.
extern unsigned char* gBreakLoopDone;

// Makes the translators on two host streams (null: a null translator on that side), deleting those
// there were, then `REPInit`.
void HostInitREP(std::FILE* output, std::FILE* input);
// Sets the REP's global variables (`Trace`, `vars`, `functions`, `printDepth` 3, `prettyPrint`
// TRUE), makes the context, and prints the banner. Without both translators it throws
// "evt.ex.fr.comp" with -48600.
void REPInit();
// Reads, runs and prints one input frame; an exception is reported and never leaves it.
void REPAcceptLine();
// The translators' `Idle` (input first), then `REPAcceptLine`.
void REPIdle();
// The smaller of the translators' idle times that are not 0; 0 when both are 0 or a translator is
// missing.
long REPTime();
// Formats with `REPFormat` and hands the text to the output translator's `Print`.
void REPprintf(const char* format, ...);
void REPflush();
// The exception report of the standard-I/O translator.
void REPExceptionNotify(Exception* exception);
