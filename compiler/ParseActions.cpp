// The helpers of the grammar's actions: lists, the nodes built in several places, and the checks that
// print the parser's warnings.
#include "compiler/ParseActions.h"

#include <cstdio>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"

namespace {

Ref Symbol(const char* name) {
  return Intern(name);
}

// Prints "Duplicate <what> name: <name>" when name is already among the list's elements at
// index start, start + step, ...
void WarnIfListed(TCompiler* compiler, const RefVar& list, long start, long step, const RefVar& name,
                  const char* what) {
  // Stepping by 2 suits a list of name and initial value pairs: only indices 0, 2, 4 and so on are
  // compared, so an initial value that is itself a symbol is not taken for a name. The first match
  // ends the scan, giving one warning per added name.
  for (long i = start; i < Length(list); i += step) {
    if (EQRef(Slots(list)[i], name)) {
      char text[400];
      std::snprintf(text, sizeof text, "Duplicate %s name: %s\r", what, SymbolName(name));
      compiler->Warning(text);
      return;
    }
  }
}

}  // namespace

Ref NewList() {
  return MakeArray(0);
}

// The lists are fresh arrays: their references are their addresses.
Ref NewList(TNodePart a) {
  Ref list = MakeArray(1);
  PointerRefAddress(list)->Slots()[0] = a.Get();
  return list;
}

Ref NewList(TNodePart a, TNodePart b) {
  Ref list = MakeArray(2);
  // A raw address into the array, so nothing may allocate between here and the last store; a
  // collection could move the array.
  Ref* slots = PointerRefAddress(list)->Slots();
  slots[0] = a.Get();
  slots[1] = b.Get();
  return list;
}

void Append(const RefVar& list, const RefVar& item) {
  AddArraySlot(list, item);
}

Ref Element(const RefVar& array, long i) {
  return GetArraySlotRef(array, i);
}

void SetArrayClass(const RefVar& array, const RefVar& symbol) {
  SetClass(array, symbol);
}

Ref NilConstant() {
  return AllocatePT1(tokenCONST, gNoRef);
}

Ref IntegerConstant(long n) {
  return AllocatePT1(tokenCONST, RefVar(MAKEINT(n)));
}

Ref SelfNode() {
  return AllocatePT1(tokenSELF, gNoRef);
}

Ref SymbolPath(const RefVar& object, const RefVar& symbol) {
  // Held by a handle because making the outer node allocates and may move this one.
  RefVar path(AllocatePT1(tokenCONST, symbol));
  return AllocatePT2('.', object, path);
}

Ref Lambda(const RefVar& args, const RefVar& body, const RefVar& native) {
  RefVar names(Element(args, 0));
  RefVar types(Element(args, 1));
  return AllocatePT5(tokenFUNC, names, body, native, types, gNoRef);
}

Ref GlobalFunction(const RefVar& name, const RefVar& args, const RefVar& body) {
  RefVar function(Lambda(args, body, gNoRef));
  RefVar quotedName(AllocatePT1(tokenCONST, name));
  RefVar arguments(NewList(quotedName, function));
  // The callee goes in as a bare symbol, while the function's name is wrapped in a constant node
  // because it is passed as an argument value.
  RefVar defGlobalFn(Symbol("DefGlobalFn"));
  return AllocatePT2(tokenCALL, defGlobalFn, arguments);
}

Ref TryNode(const RefVar& statements, const RefVar& handlers) {
  RefVar body(AllocatePT1(tokenBEGIN, statements));
  return AllocatePT2(tokenTRY, body, handlers);
}

Ref MapVerb() {
  return Symbol("map");
}

Ref CollectVerb(TCompiler* compiler, const RefVar& symbol) {
  RefVar collect(Symbol("collect"));
  if (!EQRef(symbol, collect)) compiler->SyntaxError("FOREACH requires DO or COLLECT");
  return collect;
}

void AddArgument(TCompiler* compiler, const RefVar& args, const RefVar& name, const RefVar& type) {
  RefVar names(Element(args, 0));
  RefVar types(Element(args, 1));
  // The check must come before the append, or the name would match itself. A duplicate is still
  // appended, with its type, so names and types stay parallel by index.
  WarnIfListed(compiler, names, 0, 1, name, "argument");
  Append(names, name);
  Append(types, type);
}

// For a lone name x the clause is NIL and the result is [[x, NIL], NIL]. For a type symbol int
// followed by x with initial value v, name is int, clause is [x, v] and the result is [[x, v],
// int].
Ref FirstLocal(const RefVar& name, const RefVar& clause) {
  if (ISNIL(clause)) {
    RefVar declared(NewList(name, gNoRef));
    return NewList(declared, gNoRef);
  }
  // The first symbol was the type; the clause holds the name and its initial value.
  RefVar declared(NewList(RefVar(Element(clause, 0)), RefVar(Element(clause, 1))));
  return NewList(declared, name);
}

void AddLocal(TCompiler* compiler, const RefVar& locals, const RefVar& name, const RefVar& initial) {
  RefVar declared(Element(locals, 0));
  WarnIfListed(compiler, declared, 0, 2, name, "variable");
  Append(declared, name);
  Append(declared, initial);
}

Ref NewFrame(const RefVar& tag, const RefVar& value) {
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, tag, value);
  return frame;
}

void AddFrameSlot(TCompiler* compiler, const RefVar& frame, const RefVar& tag, const RefVar& value) {
  // Tested before the store, which creates the slot and would make every tag look like a
  // duplicate.
  if (FrameHasSlotRef(frame, tag)) {
    char text[400];
    std::snprintf(text, sizeof text, "duplicate slot name: %s", SymbolName(tag));
    compiler->Warning(text);
  }
  SetFrameSlot(frame, tag, value);
}

Ref NegateLiteral(const RefVar& number) {
  if (ISINT(number)) return MAKEINT(-RINT(number));
  return MakeReal(-CDouble(number));
}

Ref ExtendPath(const RefVar& path, const RefVar& symbol) {
  // Only the first step makes an array: a then b gives [a, b], and adding c grows that same array
  // to [a, b, c].
  if (IsSymbol(path)) {
    // Not held by a handle, so no allocation may come between here and the return.
    Ref extended = AllocateArray(RefVar(RSSYMpathexpr), 2);
    Slots(extended)[0] = path;
    Slots(extended)[1] = symbol;
    return extended;
  }
  Append(path, symbol);
  return path;
}
