// Plain native functions in stored objects. Slot 1 of such a function holds a host function's
// address, which means nothing outside this process: both object formats store it as the identifier
// of the function's row of the native table and bind it again when they read it, so a host address
// never comes back from a store as something callable.
#pragma once

#include "objects/Ref.h"

// Element `index` of an array as the object formats write it: slot 1 of a plain native function as
// its row's identifier, anything else as it is. A native function bound to no row cannot be stored:
// "evt.ex.fr.store" with `kStoreErrUnstorable`.
Ref StoredArrayElement(Ref array, long index, Ref element);

// Binds slot 1 of an array read from a stored object again when the array is a plain native
// function: an identifier of a row bound for its count becomes the host function; anything else that
// is not an identifier becomes NIL, which no call resolves.
void BindStoredNative(Ref array);
