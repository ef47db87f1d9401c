// The host objects behind script frames. A frame names its host object in its `ciprivate` slot; every
// such object is registered, with its kind, for as long as it lives, and a slot is only ever turned
// back into an object through this registry, never trusted as an address.
//
// The slot's integer, as a Ref word (bits 0-1 the integer tag, 0):
//   bits 2-47   the object's address (host objects lie below 2^48)
//   bits 48-60  the generation of the object's registration (1 to 8191, counting on from the last
//               registration and wrapping; 0 for an object above 2^48, whose slot is its plain address)
// A slot names an object only when an object of the asked kind lives at that address under that
// generation: a made-up integer, a released object and a newer object that was given a released one's
// memory are all no object to a frame left naming the old one.
#pragma once

#include "objects/Objects.h"
#include "objects/RefHandles.h"

enum class EClientKind : unsigned char {
  kEndpointClient = 1,       // script endpoints (`TNewScriptEndpointClient`)
  kOlderEndpointClient = 2,  // older script endpoints (`TScriptEndpointClient`)
  kConfigServer = 3,         // configuration servers (`TVSConfigServer`)
};

// Registers a live object of the kind under a new generation (again: a new generation).
void RegisterClientObject(const void* object, EClientKind kind);
// Forgets the object; slots that name it name nothing from now on.
void ForgetClientObject(const void* object);
// Whether the object is registered with that kind.
bool IsLiveClientObject(const void* object, EClientKind kind);
// The integer a frame's `ciprivate` holds for the registered object; NIL for an object not registered.
Ref ClientSlotValue(const void* object);
// The object of the kind that the frame's `ciprivate` (found by inheritance) names while it lives, else
// null. The one accessor of the slot.
void* GetClient(const RefVar& frame, EClientKind kind);
