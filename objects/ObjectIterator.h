// The one way host code walks the slots of a frame or an array: `TObjectIterator`, which keeps its
// place across allocations, collections and slot removals, and may go on into a frame's prototypes.
//
//   for (TObjectIterator it(frame); !it.Done(); it.Next()) { ... it.Tag() ... it.Value() ... }
#pragma once

#include "base/Exceptions.h"
#include "base/SingleObject.h"
#include "objects/Ref.h"

class RefVar;
struct RefHandle;

class TObjectIterator : public SingleObject {
 public:
  // Starts before the first slot and moves to it. An object that is not a frame or an array throws the
  // bad-type exception -48412 with it; a fault block is read in and its frame walked. With deep, the
  // walk goes on through the frame's `_proto` chain, each prototype's slots after the frame's own.
  TObjectIterator(const RefVar& object, bool deep = false);
  virtual ~TObjectIterator();
  TObjectIterator(const TObjectIterator&) = delete;
  TObjectIterator& operator=(const TObjectIterator&) = delete;

  // True when the walk is over.
  bool Done() const;
  // Moves to the next slot; true while a slot is current. When the object has lost slots since the last
  // step, the slot that moved into the current position is not skipped.
  bool Next();
  // The current slot's tag (a symbol for a frame, the integer index for an array) and value; NIL after
  // the end.
  Ref Tag() const;
  Ref Value() const;
  // Back to the first slot of the current object, or starts over on another frame or array.
  void Reset();
  void Reset(const RefVar& object);

  // Releases the iterator's handles and takes its clean-up record off the exception chain; the
  // destructor does nothing more afterwards. Called by `DisposeTObjectIterator`.
  void Dispose();

 private:
  void Start(Ref object);
  void Unlink();

  // The four handles have owner 0, so releasing the handles of an unwinding interpreter leaves them
  // alone; they are returned by `Dispose`.
  RefHandle* fTag = nullptr;
  RefHandle* fValue = nullptr;
  RefHandle* fObject = nullptr;
  bool fDeep = false;
  long fIndex = -1;
  long fCount = 0;
  // Linked only while the iterator lives on the stack: a throw that passes it runs
  // `DisposeTObjectIterator` on it.
  CatchHeader fCleanup;
  bool fHasCleanup = false;
  RefHandle* fMap = nullptr;
};

// An iterator on the free store (not deep) and its deletion (nothing for null). Such an iterator has
// no clean-up record: its owner deletes it.
TObjectIterator* NewIterator(const RefVar& object);
void DeleteTObjectIterator(TObjectIterator* iterator);
// The clean-up procedure of an iterator on the stack.
void DisposeTObjectIterator(void* iterator);

// Calls fn(tag, value, refCon) for each slot of a frame or array in order until fn answers something
// other than NIL. Nothing for a binary; -48412 for a value that is no object.
using MapSlotsFunction = Ref (*)(const RefVar& tag, const RefVar& value, unsigned long refCon);
void MapSlots(const RefVar& object, MapSlotsFunction fn, unsigned long refCon);
