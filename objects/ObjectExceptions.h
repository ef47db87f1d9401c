// Exceptions whose data is a script object: a "type.ref" exception carries a `RefStruct` holding a
// small frame of `errorCode` and the offending value. Also the functions that read an error number
// back out of a caught exception, and the trace of every such throw that the environment variable
// VELTOR_TRACE_EXCEPTIONS switches on.
#pragma once

#include <cstdint>

#include "base/Exceptions.h"
#include "objects/Ref.h"

class RefVar;

// Throws name with a `RefStruct` holding data (its handle has owner 0, so nothing reclaims it while
// the exception travels; the catching handler releases it through `DeleteRefStructData`). A name that
// is not an "evt.ex" name with a "type.ref" part is refused with the bad-value exception -48222 and
// the name as a symbol.
[[noreturn]] void ThrowRefException(const char* name, const RefVar& data);
// The bad-value exception: "evt.ex.fr;type.ref.frame" with {errorCode, value}.
[[noreturn]] void ThrowExFramesWithBadValue(long code, const RefVar& value);
// The bad-type exception: "evt.ex.fr.type;type.ref.frame" with {errorCode, value}.
[[noreturn]] void ThrowBadTypeWithFrameData(long code, const RefVar& value);
// The interpreter exception with a symbol: "evt.ex.fr.intrp;type.ref.frame" with {errorCode, symbol}.
[[noreturn]] void ThrowExInterpreterWithSymbol(long code, const RefVar& symbol);
// "evt.ex.fr;type.ref.frame" with {errorCode -48205, value, index}.
[[noreturn]] void ThrowOutOfBounds(const RefVar& value, long index);
// "evt.ex.fr" with the bare code as data (no frame).
[[noreturn]] void ThrowFramesError(long code);

// The bad-type exception -48406 (an integer was needed) and -48407 (a character was needed).
[[noreturn]] void _RINTError(Ref r);
[[noreturn]] void _RCHARError(Ref r);

// The error number an exception stands for: the out-of-memory data (-10007 for 0), the `errorCode`
// of a "type.ref" frame, the data of an "evt.ex.msg" exception, else -8007.
long GetExceptionErr(Exception* exception);
// For a "type.ref" exception the `errorCode` of its frame (-1 when there is none); for any other
// exception its data word.
long FramesException(Exception* exception);

// The load address of the executable image that holds the system (as the host's dynamic linker
// reports it for one of its functions), or 0.
uintptr_t HostImageBase();

// What the trace of a throw prints besides its own lines: the object printer prints the thrown data
// (with the given indentation) and the interpreter its stack, through the read-eval-print output. They
// install these when they start; while one is null, its part of the trace is left out.
extern void (*gTracePrintObjectHook)(const RefVar& object, long indent);
extern void (*gTraceStackHook)();
// Makes the next throw read VELTOR_TRACE_EXCEPTIONS again (for tests; the switch is otherwise read
// once per process).
void ResetExceptionTraceSwitch();
