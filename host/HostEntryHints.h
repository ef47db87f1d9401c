// The word hints stored with a soup entry, as a text for the embedding host's own diagnostics. No
// registration here defines it: the host may register it under a name of its own.
#pragma once

#include "objects/Ref.h"

class RefVar;

// NIL unless `entry` is a live soup entry whose stored object's header can be read; else "h<id>:"
// (the hints handler id) and 16 hexadecimal digits per 8-byte hint chunk, a blank between chunks.
Ref FHostEntryHints(const RefVar& receiver, const RefVar& entry);
