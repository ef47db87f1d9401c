// The natives through which scripts inspect and change objects: length, class and kind, copies and
// raw values, slots, paths and elements, type predicates, variables and globals, symbols and
// characters. Each is a thin layer over the object interface and the variable lookup that fixes the
// order of its checks, its result and its errors.
#pragma once

#include "objects/Ref.h"

class RefVar;

// True when a value can be handed to scripts: an integer, an immediate, a magic pointer that names an
// entry of its table, or a pointer to the start of a live object (in the object heap, the block of
// built-in symbols, the ROM's object area or a package's frames part). Never allocates or throws.
bool IsLiveValue(Ref r);

// Length, class and kind.
Ref FLength(const RefVar& rcvr, const RefVar& object);
Ref FSetLength(const RefVar& rcvr, const RefVar& object, const RefVar& length);
Ref FClassOf(const RefVar& rcvr, const RefVar& object);
Ref FSetClass(const RefVar& rcvr, const RefVar& object, const RefVar& cls);
Ref FPrimClassOf(const RefVar& rcvr, const RefVar& object);
Ref FIsInstance(const RefVar& rcvr, const RefVar& object, const RefVar& cls);
Ref FIsSubclass(const RefVar& rcvr, const RefVar& sub, const RefVar& super);

// Copies, identity and raw values.
Ref FClone(const RefVar& rcvr, const RefVar& object);
Ref FDeepClone(const RefVar& rcvr, const RefVar& object);
Ref FTotalClone(const RefVar& rcvr, const RefVar& object);
Ref FEnsureInternal(const RefVar& rcvr, const RefVar& object);
Ref FReplaceObject(const RefVar& rcvr, const RefVar& target, const RefVar& replacement);
// The value whose raw bits are the integer's value. A non-integer is the bad-type exception -48406; a
// value that `IsLiveValue` refuses is the bad-value exception -48201 (a magic pointer) or -48200
// (anything else), with the integer.
Ref FRef(const RefVar& rcvr, const RefVar& bits);
Ref FRefOf(const RefVar& rcvr, const RefVar& value);
Ref FGC(const RefVar& rcvr);
Ref FLock(const RefVar& rcvr, const RefVar& object);
Ref FUnlock(const RefVar& rcvr, const RefVar& object);

// Slots, paths and elements.
Ref FGetSlot(const RefVar& rcvr, const RefVar& frame, const RefVar& tag);
Ref FSetSlot(const RefVar& rcvr, const RefVar& frame, const RefVar& tag, const RefVar& value);
Ref FHasSlot(const RefVar& rcvr, const RefVar& frame, const RefVar& tag);
Ref FRemoveSlot(const RefVar& rcvr, const RefVar& object, const RefVar& tag);
Ref FGetPath(const RefVar& rcvr, const RefVar& object, const RefVar& path);
Ref FSetPath(const RefVar& rcvr, const RefVar& object, const RefVar& path, const RefVar& value);
Ref FHasPath(const RefVar& rcvr, const RefVar& object, const RefVar& path);
Ref FAref(const RefVar& rcvr, const RefVar& object, const RefVar& index);
Ref FSetAref(const RefVar& rcvr, const RefVar& object, const RefVar& index, const RefVar& value);
Ref FAddArraySlot(const RefVar& rcvr, const RefVar& array, const RefVar& value);
Ref FNewWeakArray(const RefVar& rcvr, const RefVar& count);
Ref FMakeBinary(const RefVar& rcvr, const RefVar& length, const RefVar& cls);

// Type predicates.
Ref FIsImmediate(const RefVar& rcvr, const RefVar& value);
Ref FIsBinary(const RefVar& rcvr, const RefVar& value);
Ref FIsArray(const RefVar& rcvr, const RefVar& value);
Ref FIsFrame(const RefVar& rcvr, const RefVar& value);
Ref FIsString(const RefVar& rcvr, const RefVar& value);
Ref FIsSymbol(const RefVar& rcvr, const RefVar& value);
Ref FIsMagicPtr(const RefVar& rcvr, const RefVar& value);
Ref FIsFunction(const RefVar& rcvr, const RefVar& value);
Ref FIsNativeFunction(const RefVar& rcvr, const RefVar& value);
Ref FIsNumber(const RefVar& rcvr, const RefVar& value);
Ref FIsInteger(const RefVar& rcvr, const RefVar& value);
Ref FIsReal(const RefVar& rcvr, const RefVar& value);
Ref FIsCharacter(const RefVar& rcvr, const RefVar& value);
Ref FIsPathExpr(const RefVar& rcvr, const RefVar& value);
Ref FIsReadOnly(const RefVar& rcvr, const RefVar& object);
Ref FIsDirty(const RefVar& rcvr, const RefVar& object);

// Variables and globals. `FGetVar`, `FSetVar`, `FHasVar` and `FLocalVar` work on the receiver, the
// frame in which the calling code looks its variables up.
Ref FGetVariable(const RefVar& rcvr, const RefVar& frame, const RefVar& name);
Ref FSetVariable(const RefVar& rcvr, const RefVar& frame, const RefVar& name, const RefVar& value);
Ref FHasVariable(const RefVar& rcvr, const RefVar& frame, const RefVar& name);
Ref FGetVar(const RefVar& rcvr, const RefVar& name);
Ref FSetVar(const RefVar& rcvr, const RefVar& name, const RefVar& value);
Ref FHasVar(const RefVar& rcvr, const RefVar& name);
Ref FLocalVar(const RefVar& rcvr, const RefVar& name);
Ref FGetGlobals(const RefVar& rcvr);
Ref FSetGlobal(const RefVar& rcvr, const RefVar& name, const RefVar& value);
Ref FDefGlobalFn(const RefVar& rcvr, const RefVar& name, const RefVar& function);
Ref FGetSiblingSlot(const RefVar& rcvr, const RefVar& frame, const RefVar& name);
Ref FHasSiblingSlot(const RefVar& rcvr, const RefVar& frame, const RefVar& name);
Ref FGetFunctionArgCount(const RefVar& rcvr, const RefVar& function);

// Symbols and characters.
Ref FIntern(const RefVar& rcvr, const RefVar& string);
Ref FSymbolName(const RefVar& rcvr, const RefVar& symbol);
Ref FCHR(const RefVar& rcvr, const RefVar& code);
Ref FORD(const RefVar& rcvr, const RefVar& character);

// Binds this file's natives by host name.
void RegisterObjectNatives();
