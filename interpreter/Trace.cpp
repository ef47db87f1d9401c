// Trace lines and breakpoints. Everything is printed through the read-eval-print output (nothing when
// there is none); the indentation grows by four for each traced call and shrinks at its return.
#include "interpreter/Trace.h"

#include "base/Exceptions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/REPOutput.h"

namespace {

// Turns the script variable `trace` into a level, two switches and three filters on the global
// interpreter, which the call, return and slot functions consult before they print. The call
// functions all end in TraceMethod, which tests the filters and raises the indentation and the
// depth inside a named function; TraceReturn lowers both again. Slot reads and writes share one
// filter test of their own. Objects in these lines go through TaciturnPrintObject, which shortens
// them according to the level. Breakpoints stand apart: a global frame lists them, and
// HandleBreakPoints compares that list with the current instruction.
constexpr long kTraceLevelFunctions = 1;
constexpr long kTraceLevelNormal = 2;
constexpr long kTraceLevelFull = 3;
constexpr long kTraceIndentStep = 4;

// Tells an absent slot from one that holds NIL, which the returned value alone cannot;
// TraceSetOptions changes a setting just for slots that exist.
Ref SlotIfPresent(const RefVar& frame, const char* name, bool* present) {
  RefVar tag(Intern(name));
  *present = FrameHasSlotRef(frame, tag) != 0;
  return *present ? GetFrameSlotRef(frame, tag) : NILREF;
}

void PrintIndent(TInterpreter* in) {
  // The width is a minimum, so indentation 0 still prints one space, while two open calls give a
  // width of 8 and print eight.
  gREPout->Print("%*s", static_cast<int>(in->traceIndent), " ");
}

// True when frame is the context or one of its `_parent` ancestors; a chain that loops ends the search.
bool IsParent(Ref context, Ref frame) {
  RefVar parentTag(gSymParent);
  TChainLoopCheck<RefVar> check;
  for (RefVar level(context); NOTNIL(level.Get()) && IsFrame(level) && !check.Looped(level);
       level = GetFrameSlotRef(level, parentTag)) {
    if (level.Get() == frame) return true;
  }
  return false;
}

// Both the object and the filter frame must lie on the parent chain of the current context. NIL
// lies on no chain, so a call without a receiver fails this test whenever a context filter is set.
bool InTracedContext(TInterpreter* in, Ref object) {
  Ref filter = in->traceContextFilter->ref;
  if (ISNIL(filter)) return true;
  Ref context = in->state[kStateContext].Get();
  return IsParent(context, object) && IsParent(context, filter);
}

// The slot filters of `TraceGet` and `TraceSet`.
bool TraceSlotAccess(TInterpreter* in, const RefVar& slotOrPath) {
  if (!in->traceSlots || gREPout == nullptr) return false;
  Ref slotFilter = in->traceSlotFilter->ref;
  // The second comparison is by identity, which lets a path object match itself although it is no
  // symbol.
  if (NOTNIL(slotFilter) && !IsSameSymbol(slotOrPath.Get(), slotFilter) && slotOrPath.Get() != slotFilter)
    return false;
  // A depth above 0 means that the function named by the filter, or something it called, is
  // running.
  if (NOTNIL(in->traceNameFilter->ref) && in->traceNameDepth == 0) return false;
  // Passing the filter as the object too reduces the test to one question: is the filter frame on
  // the current context's chain?
  if (NOTNIL(in->traceContextFilter->ref) && !InTracedContext(in, in->traceContextFilter->ref)) return false;
  return true;
}

// Prints "(object/holder)." for an inherited slot and "(object)." when the slot was found in the
// object itself.
void PrintObjectAndHolder(const RefVar& object, const RefVar& holder) {
  gREPout->Print("(");
  TaciturnPrintObject(object, 0);
  if (holder.Get() != object.Get()) {
    gREPout->Print("/");
    TaciturnPrintObject(holder, 0);
  }
  gREPout->Print(").");
}

// Removes the element at index from an array, the later ones moving down.
void RemoveArrayElement(const RefVar& array, long index) {
  long count = Length(array);
  Ref* slots = Slots(array);
  // Going upwards reads each element before it is overwritten: removing index 0 of [a, b, c] gives
  // [b, c, c], and the new length then cuts off the last.
  for (long k = index; k + 1 < count; ++k)
    slots[k] = slots[k + 1];
  SetLength(array, (count - 1) * static_cast<long>(sizeof(Ref)));
}

}  // namespace

void TraceSetOptions() {
  TInterpreter* in = gInterpreter;
  RefVar trace(NOTNIL(gVarFrame) ? GetFrameSlotRef(gVarFrame, gSymTrace) : NILREF);
  if (ISNIL(trace.Get())) {
    in->traceLevel = 0;
    in->SetFastLoopFlag();
    return;
  }
  // Start from everything on and unfiltered, so that no filter of an earlier run survives. A value
  // that is neither symbol nor frame, such as TRUE, keeps exactly these settings.
  in->traceLevel = kTraceLevelNormal;
  in->traceSlots = 1;
  in->traceCalls = 1;
  in->traceSlotFilter->ref = NILREF;
  in->traceNameFilter->ref = NILREF;
  in->traceContextFilter->ref = NILREF;
  if (IsSymbol(trace.Get())) {
    RefVar functions(Intern("functions"));
    RefVar full(Intern("full"));
    if (IsSameSymbol(trace.Get(), functions.Get())) {
      in->traceLevel = kTraceLevelFunctions;
      in->traceSlots = 0;
    } else if (IsSameSymbol(trace.Get(), full.Get())) {
      in->traceLevel = kTraceLevelFull;
    } else {
      // Any other symbol is the name of a function: tracing then covers its calls and whatever
      // runs inside them.
      in->traceNameFilter->ref = trace.Get();
    }
  } else if (IsFrame(trace)) {
    bool present = false;
    SlotIfPresent(trace, "viewCObject", &present);
    if (present) {
      // A frame with this slot is not read as a set of options but serves as the context filter
      // itself.
      in->traceContextFilter->ref = trace.Get();
    } else {
      Ref value = SlotIfPresent(trace, "functions", &present);
      if (present) in->traceSlots = NOTNIL(value);
      value = SlotIfPresent(trace, "name", &present);
      if (present) in->traceNameFilter->ref = value;
      value = SlotIfPresent(trace, "contextFrame", &present);
      if (present) in->traceContextFilter->ref = value;
      value = SlotIfPresent(trace, "slot", &present);
      // A slot name limits the output to accesses of that slot and turns call lines off. It comes
      // after `functions` and so overrides its choice for slots; TRUE leaves everything as it was.
      if (present && value != TRUEREF) {
        in->traceSlots = NOTNIL(value);
        in->traceSlotFilter->ref = value;
        in->traceCalls = 0;
      }
    }
  }
  // Comes after the settings, because whether the fast loop may run depends on them.
  in->SetFastLoopFlag();
}

void TraceMethod(const RefVar& receiver, const RefVar& fnOrMsg, const char* name, long argCount, long skip) {
  TInterpreter* in = gInterpreter;
  Ref nameFilter = in->traceNameFilter->ref;
  if (NOTNIL(nameFilter)) {
    // Depth 0 waits for the named function; from there on every call counts, whatever its name.
    // With filter foo, foo calling bar goes 1, 2, and the two returns go back to 1, 0.
    if (in->traceNameDepth == 0) {
      if (!IsSameSymbol(fnOrMsg.Get(), nameFilter)) return;
      in->traceNameDepth = 1;
    } else {
      in->traceNameDepth += 1;
    }
  }
  if (NOTNIL(in->traceContextFilter->ref) && !InTracedContext(in, receiver.Get())) return;
  if (in->traceCalls && gREPout != nullptr) {
    PrintIndent(in);
    if (NOTNIL(receiver.Get())) {
      gREPout->Print("(");
      TaciturnPrintObject(receiver, 0);
      gREPout->Print("):");
    }
    gREPout->Print("%s(", name);
    TraceArgs(argCount, skip);
    gREPout->Print(")\r");
  }
  // Grows even when call lines are off, so that slot lines still show how deep the script is.
  in->traceIndent += kTraceIndentStep;
}

void TraceCall(const RefVar& fnName, long argCount) {
  TraceMethod(gNoRef, fnName, IsSymbol(fnName.Get()) ? SymbolName(fnName) : "---", argCount, 0);
}

void TraceApply(const RefVar& function, long argCount) {
  TraceMethod(gNoRef, function, "[call with]", argCount, 0);
}

void TraceSend(const RefVar& receiver, const RefVar& msg, long argCount, long skip) {
  const char* name = IsSymbol(msg.Get()) ? SymbolName(msg) : "---";
  TraceMethod(receiver, msg, name, argCount, skip);
}

void TraceFreqCall(long index) {
  // Made into a symbol so that the name filter can match a frequent function like one called by
  // name.
  RefVar name(Intern(gFreqFuncInfo[index].name));
  TraceMethod(gNoRef, name, gFreqFuncInfo[index].name, gFreqFuncInfo[index].numArgs, 0);
}

void TraceReturn(bool printValue) {
  TInterpreter* in = gInterpreter;
  if (NOTNIL(in->traceNameFilter->ref)) {
    if (in->traceNameDepth == 0) return;
    in->traceNameDepth -= 1;
  }
  // Without indentation there is no traced call to close, as when tracing began inside a function
  // that now returns.
  if (in->traceIndent == 0) return;
  // Lowered before printing, so the "=> " line stands at the same indentation as the line of its
  // call.
  in->traceIndent -= kTraceIndentStep;
  if (!in->traceCalls || gREPout == nullptr) return;
  PrintIndent(in);
  gREPout->Print("=> ");
  // A negative position means the value stack is empty and there is no result to show.
  if (printValue && in->ValuePosition() >= 0) {
    in->values.Fill();
    TaciturnPrintObject(in->values.View(in->ValuePosition()), 0);
  }
  gREPout->Print("\r");
}

void TraceArgs(long argCount, long skip) {
  TInterpreter* in = gInterpreter;
  if (gREPout == nullptr) return;
  // With 10 values, skip 1 and 3 arguments, first is 6 and the values 6, 7 and 8 are printed;
  // value 9 is the skipped one. A negative start means the stack holds too few values, and nothing
  // is printed.
  long first = in->values.Count() - skip - argCount;
  if (first < 0) return;
  in->values.Fill();
  for (long k = 0; k < argCount; ++k) {
    if (k > 0) gREPout->Print(", ");
    TaciturnPrintObject(in->values.View(first + k), 0);
  }
}

void TraceGet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath) {
  TInterpreter* in = gInterpreter;
  // The null test must come first, since the filter test reads the interpreter's fields.
  if (in == nullptr || !TraceSlotAccess(in, slotOrPath)) return;
  // The caller says where the slot was found but not what it held, so the value is read again
  // here. It stays NIL when a symbol is looked up in a holder that is no frame.
  RefVar value;
  if (IsSymbol(slotOrPath.Get())) {
    if (IsFrame(holder)) value = GetFrameSlotRef(holder, slotOrPath);
  } else {
    value = GetFramePath(holder, slotOrPath);
  }
  PrintIndent(in);
  TaciturnPrintObject(value, 0);
  gREPout->Print(" <= ");
  PrintObjectAndHolder(object, holder);
  TaciturnPrintObject(slotOrPath, 0);
  gREPout->Print("\r");
}

void TraceSet(const RefVar& object, const RefVar& holder, const RefVar& slotOrPath, const RefVar& value) {
  TInterpreter* in = gInterpreter;
  if (in == nullptr || !TraceSlotAccess(in, slotOrPath)) return;
  PrintIndent(in);
  PrintObjectAndHolder(object, holder);
  TaciturnPrintObject(slotOrPath, 0);
  gREPout->Print(" := ");
  TaciturnPrintObject(value, 0);
  gREPout->Print("\r");
}

bool TracingSlots() {
  // Tells the level alone. The switches and filters can still reject an access, for instance when
  // a name filter waits for its function.
  return gInterpreter != nullptr && gInterpreter->traceLevel >= kTraceLevelNormal;
}

void TaciturnPrintObject(const RefVar& object, long depth) {
  if (gREPout == nullptr) return;
  Ref value = object.Get();
  // Integers and other immediate values are printed in full at any level, as a reference would say
  // less than the value. Without an interpreter heap objects stay brief.
  bool brief = ISREALPTR(value) && !IsSymbol(value) && !IsReal(value) &&
               (gInterpreter == nullptr || gInterpreter->traceLevel != kTraceLevelFull);
  if (brief) {
    gREPout->Print("#%lX", static_cast<unsigned long>(value));
  } else {
    gREPout->ConsumeFrame(object, 0, depth);
  }
}

Ref SetBreakPoints(const RefVar& frame) {
  Ref previous = gFramesBreakPoints;
  // Removing first keeps one registration however often it is called.
  RemoveGCRoot(gFramesBreakPoints);
  AddGCRoot(gFramesBreakPoints);
  gFramesBreakPoints = frame.Get();
  return previous;
}

bool EnableBreakPoints(bool on) {
  bool previous = gFramesBreakPointsEnabled;
  gFramesBreakPointsEnabled = on;
  // Must follow the assignment, so that the choice of loop is made from the new state.
  WatchersChanged();
  return previous;
}

void HandleBreakPoints() {
  TInterpreter* in = gInterpreter;
  if (ISNIL(gFramesBreakPoints) || !IsFrame(gFramesBreakPoints)) return;
  RefVar breakPoints(gFramesBreakPoints);
  RefVar pcTag(Intern("programCounter"));
  RefVar list(GetFrameSlotRef(breakPoints, pcTag));
  if (ISNIL(list.Get()) || !IsArray(list)) return;
  RefVar instructionsTag(Intern("instructions"));
  RefVar disabledTag(Intern("disabled"));
  RefVar temporaryTag(Intern("temporary"));
  bool hit = false;
  // The index advances at the end of the body and not after a removal, since the next breakpoint
  // has then moved down to index k.
  for (long k = 0; k < Length(list);) {
    RefVar breakPoint(Slots(list)[k]);
    // The program counter alone is not enough, as each function counts its own; the instructions
    // must be the same object too.
    bool hits = IsFrame(breakPoint) && GetFrameSlotRef(breakPoint, pcTag) == MAKEINT(in->pc) &&
                EQRef(GetFrameSlotRef(breakPoint, instructionsTag), in->instructions->ref) &&
                ISNIL(GetFrameSlotRef(breakPoint, disabledTag));
    if (hits) {
      hit = true;
      if (NOTNIL(GetFrameSlotRef(breakPoint, temporaryTag))) {
        RemoveArrayElement(list, k);
        continue;
      }
    }
    ++k;
  }
  // An empty list is dropped from the frame, and a frame left with no slots becomes NIL, which
  // ends later checks at the first test.
  if (Length(list) == 0) {
    RemoveSlot(breakPoints, pcTag);
    if (Length(breakPoints) == 0) gFramesBreakPoints = NILREF;
  }
  // The break loop is entered once however many breakpoints hit, and after the scan, because
  // script code run there may change the list.
  if (hit) {
    RefVar name(Intern("BreakLoop"));
    RefVar breakLoop(NOTNIL(gFunctionFrame) ? GetFrameSlotRef(gFunctionFrame, name) : NILREF);
    VSCall(breakLoop);
  }
}

void StackTrace() {
  if (gREPout != nullptr && gInterpreter != nullptr) gREPout->StackTrace(gInterpreter);
}

void TInterpreter::StackTrace() {
  if (gREPout != nullptr) gREPout->StackTrace(this);
}
