// Names of functions and frames, the nub's stack-frame description and the read-eval-print loop's
// stack trace. Everything is printed through the output translator; the trace reads the interpreter
// through `TVSDebugAPI` and never changes it.
#include "tool/StackTrace.h"

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSDebugAPI.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "objects/ROMConstants.h"
#include "tool/ObjectPrinter.h"
#include "tool/ObjectText.h"

namespace {

// The words of a frame code block that name its argument frame template and its argument count.
constexpr long kFrameCodeBlockArgFrameSlot = 3;
constexpr long kFrameCodeBlockNumArgsSlot = 4;

// Anything that is not a frame answers NIL, so callers can pass a function or a global without
// testing its kind first.
Ref SlotIfPresent(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

bool HasSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return false;
  RefVar tag(Intern(name));
  return FrameHasSlotRef(frame.Get(), tag.Get()) != 0;
}

Ref TraceGlobalVariable(const char* name) {
  RefVar vars(gVarFrame);
  return SlotIfPresent(vars, name);
}

// Does nothing when the global variables are not a frame, so the trace still runs without them.
void SetGlobalVariable(const char* name, const RefVar& value) {
  if (!IsFrame(gVarFrame)) return;
  RefVar vars(gVarFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(vars, tag, value);
}

// A string's characters and a terminator, read within its byte length.
std::vector<UniChar> StringText(const RefVar& string) {
  // The copy stops at the first zero character or at the byte length, whichever comes first; the
  // zero pushed afterwards ends the text even when the string is empty or holds no terminator.
  std::vector<UniChar> text;
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  const UniChar* data = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  for (long k = 0; k < units && data[k] != 0; ++k)
    text.push_back(data[k]);
  text.push_back(0);
  return text;
}

bool IsFrameCodeBlock(const RefVar& function) {
  return FunctionForm(function.Get()) == EFunctionForm::kFrameCodeBlock;
}

// The names of one stack frame's values, printed one line each.
void PrintFrameValues(TVSDebugAPI& api, long n, const RefVar& function) {
  // Without a frame code block there are no names to show, so the values are numbered from 0, and
  // those below the argument count are marked as arguments.
  if (!IsFrameCodeBlock(function)) {
    RefVar values(api.Locals(n));
    long argumentCount = GetFunctionArgCount(function);
    for (long j = 0; j < Length(values); ++j) {
      // The column adds up what each Print returns, so that PrintWellKnownObject receives the
      // position at which the value starts.
      long column = gREPout->Print("       %ld", j);
      if (j < argumentCount) column += gREPout->Print(" [arg %ld]", j);
      column += gREPout->Print(": ");
      RefVar value(GetArraySlotRef(values.Get(), j));
      PrintWellKnownObject(value, column);
      gREPout->Print("\r");
    }
    return;
  }
  // The argument frame serves only as a template: its map gives the names and their order, while
  // the values are looked up by name in activation n.
  RefVar argFrame(GetArraySlotRef(function.Get(), kFrameCodeBlockArgFrameSlot));
  Ref numArgs = GetArraySlotRef(function.Get(), kFrameCodeBlockNumArgsSlot);
  long argumentCount = ISINT(numArgs) ? static_cast<long>(RINT(numArgs)) : 0;
  if (!IsFrame(argFrame)) return;
  RefVar map(ObjectPtr(argFrame.Get())->objClass);
  // Slots before the first argument slot are skipped and k counts from 0 after them. With two
  // arguments and one local, k 0 and 1 get the "[arg]" mark and k 2 does not.
  for (long slot = kArgFrameFirstArgumentSlot; slot < Length(argFrame); ++slot) {
    long k = slot - kArgFrameFirstArgumentSlot;
    RefVar name(GetTag(map, slot));
    long column = gREPout->Print("       %ld %s", k, IsSymbol(name.Get()) ? SymbolName(name.Get()) : "?");
    if (k < argumentCount) column += gREPout->Print(" [arg %ld]", k);
    column += gREPout->Print(": ");
    RefVar value(api.FindVar(n, name));
    PrintWellKnownObject(value, column);
    gREPout->Print("\r");
  }
}

// Prints one activation: its number, its function, the program counter or "[native]", the receiver
// if there is one, then the values. An exception raised here is caught by the loop in
// REPStackTrace.
void PrintStackFrame(TVSDebugAPI& api, long n) {
  long column = gREPout->Print("%4d : ", static_cast<int>(n));
  RefVar function(api.Function(n));
  if (ISNIL(function.Get())) {
    gREPout->Print("[incomplete stack frame]\r");
    return;
  }
  RefVar implementor(api.Implementor(n));
  // A function found in a slot of its implementor is shown as the implementor's address and that
  // slot; without an implementor or such a slot it is printed by its global name or as an object.
  RefVar slot(NOTNIL(implementor.Get()) ? FindSlotName(implementor, function) : NILREF);
  if (NOTNIL(slot.Get())) {
    gREPout->Print("#%lX.", static_cast<unsigned long>(implementor.Get()));
    PrintObject(slot, 0);
  } else {
    PrintWellKnownObject(function, column);
  }
  if (IsNativeFunction(function)) {
    gREPout->Print(" [native]\r");
  } else {
    gREPout->Print(" : %ld\r", api.PC(n));
  }
  RefVar receiver(api.Receiver(n));
  if (NOTNIL(receiver.Get())) {
    long at = gREPout->Print("       Receiver: ");
    PrintWellKnownObject(receiver, at);
    gREPout->Print("\r");
  }
  PrintFrameValues(api, n, function);
}

}  // namespace

Ref GetNameFromDebugHash(const RefVar& hash) {
  if (ISNIL(hash.Get())) return NILREF;
  // The converter is looked up on each call and gets the hash whatever its type; its result is
  // returned unchanged. Only without a converter must the hash be an integer, so that 1234 becomes
  // the string "1234".
  RefVar converter(IsFrame(gFunctionFrame) ? SlotIfPresent(RefVar(gFunctionFrame), "DebugHashToName") : NILREF);
  if (NOTNIL(converter.Get())) {
    RefVar arguments(MakeArray(1));
    SetArraySlotRef(arguments.Get(), 0, hash.Get());
    return DoBlock(converter, arguments);
  }
  if (!ISINT(hash.Get())) return NILREF;
  std::string digits = std::to_string(static_cast<long>(RINT(hash.Get())));
  return MakeString(digits.c_str());
}

Ref FunctionDebugName(const RefVar& function) {
  RefVar info(SlotIfPresent(function, "DebuggerInfo"));
  // This integer is returned as it is, while FrameDebugName passes an integer from the same slot
  // through GetNameFromDebugHash.
  if (ISINT(info.Get())) return info;
  RefVar hash(SlotIfPresent(function, "debug"));
  if (ISINT(hash.Get())) return GetNameFromDebugHash(hash);
  return NILREF;
}

Ref FrameDebugName(const RefVar& frame) {
  RefVar name;
  // The choice goes by the slot's presence, not its value: a DebuggerInfo slot holding NIL gives
  // NIL, and neither `debug` nor the global search is tried.
  if (HasSlot(frame, "DebuggerInfo")) {
    name = SlotIfPresent(frame, "DebuggerInfo");
  } else if (HasSlot(frame, "debug")) {
    name = SlotIfPresent(frame, "debug");
  } else {
    name = SearchForObjectName(frame);
  }
  if (ISINT(name.Get())) return GetNameFromDebugHash(name);
  return name;
}

Ref CheckForObjectName(const RefVar& frame, const char* prefix, const RefVar& object) {
  if (!IsFrame(frame)) return NILREF;
  // Identity is tested before the slots, so the variables frame itself is named "vars", while an
  // object in its slot x is named "vars.x".
  if (frame.Get() == object.Get()) return MakeString(prefix);
  RefVar slot(FindSlotName(frame, object));
  if (ISNIL(slot.Get())) return NILREF;
  RefVar parts(MakeArray(3));
  RefVar first(MakeString(prefix));
  SetArraySlotRef(parts.Get(), 0, first.Get());
  SetArraySlotRef(parts.Get(), 1, MAKECHAR('.'));
  SetArraySlotRef(parts.Get(), 2, slot.Get());
  return Stringer(parts);
}

// The first match wins: an object held both as a global variable and as a global function gets its
// "vars" name. Built-in functions share the "functions" prefix, so the name does not tell the two
// apart.
Ref SearchForObjectName(const RefVar& object) {
  RefVar name(CheckForObjectName(RefVar(gVarFrame), "vars", object));
  if (NOTNIL(name.Get())) return name;
  name = CheckForObjectName(RefVar(gFunctionFrame), "functions", object);
  if (NOTNIL(name.Get()) || ISNIL(Rbuiltinfunctions)) return name;
  return CheckForObjectName(RefVar(Rbuiltinfunctions), "functions", object);
}

Ref KivoStackFrameInfo(TVSDebugAPI* api, long n) {
  RefVar function(api->Function(n));
  RefVar receiver(api->Receiver(n));
  RefVar implementor(api->Implementor(n));
  // The prototype is cloned because the slots below are set on the result; setting them on the
  // prototype itself would carry one frame's values into the next description.
  RefVar info(ISNIL(Rstackframeinfoframeprototype) ? AllocateFrame() : Clone(RefVar(Rstackframeinfoframeprototype)));
  auto set = [&](const char* slot, const RefVar& value) {
    RefVar tag(Intern(slot));
    SetFrameSlot(info, tag, value);
  };
  if (NOTNIL(function.Get())) {
    RefVar name(FunctionDebugName(function));
    // The name is sought in the debug information, then in the implementor's slots, then globally;
    // when all give NIL, CodeBlock is not set.
    if (ISNIL(name.Get()) && NOTNIL(implementor.Get())) name = FindSlotName(implementor, function);
    if (ISNIL(name.Get())) name = SearchForObjectName(function);
    if (NOTNIL(name.Get())) set("CodeBlock", name);
  }
  set("programCounter", RefVar(MAKEINT(api->PC(n))));
  if (NOTNIL(receiver.Get())) {
    RefVar name(FrameDebugName(receiver));
    if (NOTNIL(name.Get())) set("receiver", name);
  }
  if (NOTNIL(implementor.Get())) {
    RefVar name(FrameDebugName(implementor));
    if (NOTNIL(name.Get())) set("implementor", name);
  }
  return info;
}

void PrintWellKnownObject(const RefVar& object, long indent) {
  // Only aggregates are searched for by name; other values go straight to the translator.
  if (!IsAggregate(object.Get())) {
    gREPout->ConsumeFrame(object, 0, indent);
    return;
  }
  RefVar name(SearchForObjectName(object));
  if (IsString(name)) {
    gREPout->Print("(");
    SafelyPrintString(StringText(name).data());
    gREPout->Print(")");
    return;
  }
  long column = gREPout->Print("(#%lX) ", static_cast<unsigned long>(object.Get()));
  // The indent grows by the width of the address just printed, so the object is told where it
  // really starts.
  PrintObject(object, indent + column);
}

void REPStackTrace(void* interpreter) {
  if (gREPout == nullptr || interpreter == nullptr) return;
  TVSDebugAPI api(static_cast<TInterpreter*>(interpreter));
  if (api.NumStackFrames() == 0) return;

  RefVar savedDepth(TraceGlobalVariable("printDepth"));
  RefVar traceDepth(TraceGlobalVariable("stackTracePrintDepth"));
  // The trace uses its own print depth, 0 unless stackTracePrintDepth is an integer; the user's
  // value is put back after the loop.
  SetGlobalVariable("printDepth", RefVar(ISINT(traceDepth.Get()) ? traceDepth.Get() : MAKEINT(0)));
  if (!api.AccurateStack())
    gREPout->Print("\r(The stack trace may be inaccurate; use SetDebugMode(true) for an accurate one.)\r");
  gREPout->Print("\rStack trace:\r");
  for (long n = api.NumStackFrames() - 1; n >= 0; --n) {
    // Each frame has its own handler, so an exception ends the printing of that frame alone. What
    // it had already printed stays, and the message follows it.
    TExceptionHandler handler;
    if (handler.Run([&] { PrintStackFrame(api, n); }) != nullptr) gREPout->Print("  *** Skipping bad stack frame\r");
  }
  SetGlobalVariable("printDepth", savedDepth);
}
