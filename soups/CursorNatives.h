// Cursor frames and their natives: the cursor prototype and its method table, the cursor object held
// in a frame's `tcursor` slot, the host functions other subsystems call, and the script functions
// registered by name. A frame's `tcursor` slot is trusted only when it holds a cursor object this
// file made; anything else a script put there is the object layer's type error.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TCursor;

// The cursor prototype: `_parent` the methods frame, `tcursor` NIL (a collector root).
extern Ref Rcursorprototype;
// The cursors' native methods, one row each, in their methods frame's order.
struct PrototypeMethod;
extern const PrototypeMethod gCursorMethods[];

// The binary object for a new cursor of that class, and the frame (a shallow clone of the prototype)
// holding it.
enum class ECursorKind { kPlain, kCollect };
Ref NewCursorFrame(ECursorKind kind);
// The cursor in the frame's `tcursor` slot; "evt.ex.fr.type" -48408 with the slot's value unless it
// is a cursor object made here, -48400 when the frame is not a frame.
TCursor* CursorObj(const RefVar& cursorFrame);
// The same without throwing: null unless the frame holds a cursor object; holder keeps its binary.
TCursor* CursorObjOrNull(const RefVar& cursorFrame, RefVar& holder);

// The methods (receiver: the cursor frame).
Ref FCursorMove(const RefVar& cursor, const RefVar& n);
Ref FCursorGoto(const RefVar& cursor, const RefVar& entry);
Ref FCursorGotoKey(const RefVar& cursor, const RefVar& key);
Ref FCursorNext(const RefVar& cursor);
Ref FCursorPrev(const RefVar& cursor);
Ref FCursorReset(const RefVar& cursor);
Ref CursorResetToEnd(const RefVar& cursor);
Ref FCursorEntry(const RefVar& cursor);
Ref FCursorClone(const RefVar& cursor);
Ref CursorCountEntries(const RefVar& cursor);
Ref CursorWhichEnd(const RefVar& cursor);
Ref CursorSoup(const RefVar& cursor);
Ref CursorIndexPath(const RefVar& cursor);
Ref CursorEntryKey(const RefVar& cursor);
Ref CursorStatus(const RefVar& cursor);

// Host functions for other subsystems.
Ref CursorMove(const RefVar& cursor, long n);
Ref CursorNext(const RefVar& cursor);
Ref CursorPrev(const RefVar& cursor);
Ref CursorReset(const RefVar& cursor);
Ref CursorEntry(const RefVar& cursor);
Ref CursorClone(const RefVar& cursor);
Ref CursorGoto(const RefVar& cursor, const RefVar& entry);
Ref CursorGotoKey(const RefVar& cursor, const RefVar& key);

void RegisterCursorNatives();
// Makes the prototype once; nothing when it exists.
void InitCursorPrototype();
