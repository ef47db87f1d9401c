// Exception handlers of scripts: the handler records that the new-handlers instruction pushes on the
// interpreter's chain, and the announcement of thrown exceptions to a developer who asked for it
// (the global variable `breakOnThrows`). `Run` and `HandleException` (TInterpreter) use them.
#pragma once

class TInterpreter;

// A handler record: an array of class `array`, newest first on the interpreter's chain.
constexpr long kHandlerNextSlot = 0;             // the previous head of the chain, NIL at the end
constexpr long kHandlerValuePositionSlot = 1;    // integer: value position after the pairs were taken
constexpr long kHandlerControlPositionSlot = 2;  // integer: control position of the activation
constexpr long kHandlerFunctionSlot = 3;         // that activation's function
constexpr long kHandlerReceiverSlot = 4;         // its receiver
constexpr long kHandlerImplementorSlot = 5;      // its implementor
constexpr long kHandlerPairsSlot = 6;            // array: symbol 1, pc 1, symbol 2, pc 2, ...
constexpr long kHandlerExceptionSlot = 7;        // NIL, or the exception frame while a handler runs
constexpr long kHandlerContextSlot = 8;          // the activation's context
constexpr long kHandlerRecordSlots = 9;

// The new-handlers instruction: takes the top 2 * count values (symbol and handler pc, in push
// order) off the value stack and makes a record of them the chain's head.
void NewHandlers(TInterpreter* interpreter, long count);

// Exception names already announced: host-held copies, so that an exception is announced once
// however many runs it passes.
struct DeveloperNotified {
  DeveloperNotified* next;
  char* name;
};
extern DeveloperNotified* gDeveloperNotified;

// Removes the entry whose name pointer is name and frees the copy; nothing when there is none.
void ForgetDeveloperNotified(char* name);
