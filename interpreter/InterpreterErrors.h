// Error codes of the script interpreter. They travel as the data of "evt.ex.fr.intrp" (or in the
// `errorCode` slot of its frame form); logic names these constants, never the numbers.
#pragma once

constexpr long kInterpErrNotInBreakLoop = -48800;      // leaving a break loop when none runs
constexpr long kInterpErrTooManyArguments = -48802;    // more arguments than a host function can take
constexpr long kInterpErrWrongArgCount = -48803;       // a call whose argument count differs from numArgs
constexpr long kInterpErrZeroLoopIncrement = -48804;   // a counted loop whose increment is 0
constexpr long kInterpErrBadInstruction = -48805;      // an opcode or operand that the interpreter lacks
constexpr long kInterpErrNoCurrentException = -48806;  // a rethrow outside an exception handler
constexpr long kInterpErrUndefinedVariable = -48807;   // a variable found nowhere, globals included
constexpr long kInterpErrUndefinedFunction = -48808;   // a global function that is not defined
constexpr long kInterpErrUndefinedMethod = -48809;     // no implementor of a message
constexpr long kInterpErrNoProtoForResend = -48810;    // an inherited send from a frame without `_proto`
constexpr long kInterpErrNilContext = -48811;          // a variable looked up in NIL
constexpr long kInterpErrInheritanceLoop = -48812;     // a `_proto`, `_parent` or lexical chain that loops
constexpr long kInterpErrBadStringCharacter = -48815;  // a character that cannot be stored in a string
constexpr long kInterpErrNoHostFunction = -48899;      // a native function with no host code behind it

// Throws "evt.ex.fr.intrp" with an error code of this list.
[[noreturn]] void ThrowInterpreterError(long code);
