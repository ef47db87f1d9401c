// The repair passes of a mounted store: entries written without word hints are written again so that
// word queries can use hints, and entries whose reals, shape data and large-binary text were written
// in the host's byte order are turned to the handheld's big-endian order. Both walk every entry of
// every soup of the store through a cursor and never touch a read-only store.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The deepest level of an entry's object graph that the byte-order repair looks at.
constexpr int kMaxRepairDepth = 32;

// Rewrites the entries stored with no hint chunks and no hints handler; says on standard error how
// many. Nothing at all while word hints are switched off.
void RepairWordHints(const RefVar& storeFrame);
// Repairs and writes back, keeping their modification times, the entries whose graphs hold binaries
// in the host's order; says on standard error how many and answers the count.
long RepairHostByteOrder(const RefVar& storeFrame);
// Repairs one object graph in memory down to kMaxRepairDepth; true when anything was swapped.
bool RepairOrderIn(Ref object, int depth);
