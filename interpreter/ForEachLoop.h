// The steps of a foreach iterator: the state array that `newiterator` makes and the iteration
// instructions advance. Its layout and step rules are shared by the interpreter and the control
// natives.
#pragma once

#include "objects/Ref.h"

class RefVar;

// An iterator state: an array of class `forEachState` with seven slots, changed in place by each step.
constexpr long kForEachTagSlot = 0;     // the current slot's symbol or element's index; NIL at the end
constexpr long kForEachValueSlot = 1;   // the current value; NIL at the end
constexpr long kForEachObjectSlot = 2;  // the object walked now (a frame of the `_proto` chain when deep)
constexpr long kForEachDeepSlot = 3;    // NIL for a plain walk; else a count fixed at creation
constexpr long kForEachIndexSlot = 4;   // integer: index in slot 2's object, -1 before the first step
constexpr long kForEachLengthSlot = 5;  // integer: the object's length as last seen
constexpr long kForEachMapSlot = 6;     // the object's map when it is a frame, else NIL
constexpr long kForEachStateSlots = 7;

// Advances to the next slot or element: true when one was found (slots 0 and 1 hold it).
bool ForEachLoopNext(const RefVar& state);
// True when no further slot or element remains.
bool ForEachLoopDone(const RefVar& state);
// Restarts the state on another object (the next frame of a deep walk) and advances once.
bool ForEachLoopReset(const RefVar& state, const RefVar& object);
// A frame's `_proto` slot; NIL for anything but a frame.
Ref ProtoOf(Ref object);
