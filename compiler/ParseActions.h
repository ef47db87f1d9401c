// The helpers that the grammar's actions (Grammar.y) build parse trees and quoted literals with.
// Each takes its script values as `RefVar`s or `TNodePart`s, so an action may pass values straight
// from the parser's value stack while the helper allocates.
#pragma once

#include "compiler/Compiler.h"
#include "compiler/ParseTree.h"
#include "compiler/ParserTables.h"
#include "compiler/Tokens.h"
#include "objects/Objects.h"

// A value on the parser's value stack ($n), given to a node or list where it lies.
inline TNodePart OnStack(const Ref& stackValue) {
  return TNodePart(&stackValue);
}

// Arrays of class `array`: [], [a], [a, b]; `Append` adds one element at the end.
Ref NewList();
Ref NewList(TNodePart a);
Ref NewList(TNodePart a, TNodePart b);
void Append(const RefVar& list, const RefVar& item);
// Element i of an array.
Ref Element(const RefVar& array, long i);
// Gives an array the class named by a symbol.
void SetArrayClass(const RefVar& array, const RefVar& symbol);

// Nodes the grammar builds in several places: [258, NIL], [258, n], [292, NIL].
Ref NilConstant();
Ref IntegerConstant(long n);
Ref SelfNode();
// obj.sym: [46, obj, [258, sym]].
Ref SymbolPath(const RefVar& object, const RefVar& symbol);
// func (args) body: [265, names, body, native, types, NIL]; args is the pair [names, types].
Ref Lambda(const RefVar& args, const RefVar& body, const RefVar& native);
// A top-level named function: [286, DefGlobalFn, [[258, name], the function node]].
Ref GlobalFunction(const RefVar& name, const RefVar& args, const RefVar& body);
// try: [273, [263, statements], handlers].
Ref TryNode(const RefVar& statements, const RefVar& handlers);
// The verb of a foreach: `map` for do, `collect` for the symbol collect; any other symbol is the
// syntax error "FOREACH requires DO or COLLECT".
Ref MapVerb();
Ref CollectVerb(TCompiler* compiler, const RefVar& symbol);

// Formal arguments: the pair [names, types]; a name given twice warns "Duplicate argument name".
void AddArgument(TCompiler* compiler, const RefVar& args, const RefVar& name, const RefVar& type);
// Locals: the pair [[name1, initial1, ...], type]. The first name may come with a clause: NIL (no
// type), or [name, initial] after a type symbol. A name given twice warns "Duplicate variable name".
Ref FirstLocal(const RefVar& name, const RefVar& clause);
void AddLocal(TCompiler* compiler, const RefVar& locals, const RefVar& name, const RefVar& initial);

// Frames of a frame constructor or a quoted frame; a slot named twice warns "duplicate slot name"
// and keeps the later value.
Ref NewFrame(const RefVar& tag, const RefVar& value);
void AddFrameSlot(TCompiler* compiler, const RefVar& frame, const RefVar& tag, const RefVar& value);

// Quoted literals: -n of an integer literal, a new real for -x of a real literal; a path a.b.c
// grows from the symbol a into an array of class `pathExpr`.
Ref NegateLiteral(const RefVar& number);
Ref ExtendPath(const RefVar& path, const RefVar& symbol);
