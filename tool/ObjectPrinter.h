// The object printer: any script object in the language's literal syntax through the read-eval-print
// output translator, with nesting and length limits, an optional one-element-per-line layout and the
// marking of objects that contain themselves; and the listing of code blocks. It never changes the
// objects it prints.
#pragma once

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The objects being printed, by nesting depth (slots 0 to 15), NIL where none is; a collector root.
constexpr long kPrintPrecedentsCount = 16;
extern Ref gPrintPrecedents;
// The deepest depth that `printDepth` can ask for.
constexpr long kPrintDepthCeiling = 15;
// The longest piece of text that `SafelyPrintString` hands to one conversion.
constexpr long kSafePrintPiece = 250;

// Makes `gPrintPrecedents` (a root) and, when there is no output translator yet, a null one; installs
// the printer as the printer of traced exceptions.
void InitPrinter();

// The output translator's `ConsumeFrame(object, 0, indent)`.
void PrintObject(const RefVar& object, long indent);
// Prints one object starting at output column indent, at nesting depth depth (0 at the top).
void PrintObjectAux(const RefVar& object, long indent, long depth);

// A heap object with slots (an array or a frame).
bool IsAggregate(Ref object);
// Whether one of the first limit elements or slot values (all of them when limit is negative) is an
// aggregate.
bool HasAggregateElements(Ref object, long limit);
// Prints a 0-terminated text with "%U" in pieces of at most 250 characters.
void SafelyPrintString(const UniChar* text);
// A binary of instructions on one line: "<Instrs: push 0, call 1, ...>".
void PrintInstructions(const RefVar& instructions);
// Prints a code block's instructions one per line, with their byte offsets, literals and variable
// names; anything but a code block (class `CodeBlock` or `_function`) throws "not a codeblock".
void Disassemble(const RefVar& codeBlock);
// The name of the first slot of frame (its prototype chain included) whose value is the very object
// value; NIL when there is none.
Ref FindSlotName(const RefVar& frame, const RefVar& value);
// The message text of an error code. There is no table of texts: always null.
const char* GetFramesErrorString(long code);
// Prints a message template: "%name." prints the frame's slot of that name; every other character is
// put out as it is.
void PrintFramesErrorMsg(const char* messageTemplate, const RefVar& frame);

// Script functions.
Ref FPrint(const RefVar& receiver, const RefVar& object);
Ref FDisplay(const RefVar& receiver, const RefVar& object);
// Registers the printing and object-text functions with the native table.
void RegisterPrinterNatives();
