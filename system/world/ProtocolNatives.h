// Script functions over the protocol class registry: class records found by name or walked in order,
// instances made by name or from a class and destroyed, their names, version and capabilities, and
// operations of an instance called through its monitor. A class-info frame holds a class record's
// address in `_classinfo` and an instance frame an instance's address in `_instance`; an address is
// used only when it is a class record this process wrapped (and the registry still has) or an instance
// it made and has not destroyed: any other integer a script stores there counts as NIL. Without a
// running registry every function answers NIL, and a dispatch fails with -10005.
#pragma once

#include "base/Protocols.h"
#include "objects/Ref.h"

class RefVar;

Ref WrapClassInfo(const TClassInfo* classInfo);
Ref WrapProtocolInstance(TProtocol* instance);
// The live class record that the frame's `_classinfo` (found with inheritance) names, or null.
const TClassInfo* HeldClassInfo(const RefVar& frame);
// The live instance that the frame's `_instance` (found with inheritance) names, or null.
TProtocol* HeldProtocolInstance(const RefVar& frame);

Ref FClassInfoByName(const RefVar& receiver, const RefVar& interfaceName, const RefVar& implementationName,
                     const RefVar& capability);
Ref FClassInfoRegistrySeed(const RefVar& receiver);
Ref FNextClassInfo(const RefVar& receiver, const RefVar& previous, const RefVar& seed);
Ref FNewByName(const RefVar& receiver, const RefVar& interfaceName, const RefVar& implementationName,
               const RefVar& capability);
Ref FNewProtocol(const RefVar& receiver);
Ref FDestroyProtocol(const RefVar& receiver);
Ref FProtocolInterfaceName(const RefVar& receiver);
Ref FProtocolImplementationName(const RefVar& receiver);
Ref FProtocolSignature(const RefVar& receiver);
Ref FProtocolVersion(const RefVar& receiver);
Ref FGetCapability(const RefVar& receiver, const RefVar& name);
Ref FHasCapability(const RefVar& receiver, const RefVar& name);
Ref FDispatchProtocol(const RefVar& receiver, const RefVar& typeSpec, const RefVar& arguments,
                      const RefVar& selector, const RefVar& resultType);
