// Entry keys: an entry's value at an index path, turned into the `SKey` an index stores, and a stored
// key turned back into a script value. The encodings are a persistent format (all numbers big-endian):
//
//   int     4 bytes: the 32-bit signed value            (fixed form, no header)
//   real    8 bytes: the IEEE double                    (fixed form)
//   char    2 bytes: the 16-bit character code          (fixed form)
//   string  flags 0, length 2n, then n UTF-16 characters, n = min(characters before a 0, 39); in a
//           rich string each ink character 0xF700 is keyed as 0xF702
//   symbol  flags 0, length n, then the name's first n <= 78 bytes
//   multi   flags = missing-slot bits 0-5, length, then each present slot's own key padded to even
//           length; a slot that does not fit is cut (strings and symbols) or ends the key
#pragma once

#include "objects/Ref.h"
#include "stores/index/IndexKeys.h"

class RefVar;

// The index key kinds of the `type` symbols: string 0, int 1, char 2, real 3, symbol 4; -1 for
// anything else.
long KeyKindOfType(Ref type);

// The entry's value at a path (NIL when it lacks it); for a multi-slot path (an array of class
// `Array`), an array of the values, NIL when all are NIL.
Ref GetEntryKey(const RefVar& entry, const RefVar& path);
// False when the entry has no key for the description's path; else the key goes into the caller's
// zeroed skey.
bool GetEntrySKey(const RefVar& entry, const RefVar& description, SKey* skey, bool* truncatable);
// Encodes a key for an index type (a symbol, or an array of symbols for a multi-slot index). size
// (when given) receives the bytes used, truncatable whether the key may be cut. A key that is not an
// instance of the type throws -48019, a large binary as a string -48033, an unknown type -48011.
void KeyToSKey(const RefVar& key, const RefVar& type, SKey* skey, short* size, bool* truncatable);
void MultiKeyToSKey(const RefVar& key, const RefVar& types, SKey* skey);
void RichStringToSKey(const RefVar& richString, SKey* skey);
// The script value of a key of that type; length (when given) receives the key bytes used. A key
// whose lengths run past its 78 data bytes, or a multi-slot sub-key past the key's own length, throws
// -48012; an unknown type -48011.
Ref SKeyToKey(const SKey& skey, const RefVar& type, short* length);
