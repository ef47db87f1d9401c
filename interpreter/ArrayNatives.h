// The mungers, which replace a range of an array, a binary or a string in place by a range of another
// object of the same kind, the array helpers built on them for host code, and the natives that expose
// them to scripts. A munger's ranges are clamped to the objects: it never raises a range error.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Replaces count units of the receiver from start by sourceCount units of the source from
// sourceStart. A count of -1 reaches to the end; source may be NIL (the range is replaced by nothing).
// Checked before anything changes: the receiver's kind (arrays -48401, binaries -48408, strings
// -48402), the source's (-48413, -48415, -48414), the two being one object (-48206) and a read-only
// receiver (-48214). `BinaryMunger` sees both binaries in the handheld's byte order; `StrMunger` counts
// characters and carries ink words along.
void ArrayMunger(const RefVar& array, long start, long count, const RefVar& source, long sourceStart,
                 long sourceCount);
void BinaryMunger(const RefVar& binary, long start, long count, const RefVar& source, long sourceStart,
                  long sourceCount);
void StrMunger(const RefVar& string, long start, long count, const RefVar& source, long sourceStart,
               long sourceCount);
// Replaces count bytes of a binary from start by byteCount bytes of host memory (a read-only binary is
// cloned first); answers the binary that was changed.
Ref Munger(const RefVar& binary, long start, long count, const void* bytes, long byteCount);

// Lengthens the array by count and moves the elements from index on up by count (an index outside
// 0..length counts as the length). The opened elements keep their former values.
void ArrayGrowAt(const RefVar& array, long index, long count);
// Removes count elements at index (clamped like a munger's range).
void ArrayRemoveCount(const RefVar& array, long index, long count);
// Removes the first element identical to the value (`EQRef`); true when one was removed.
bool ArrayRemove(const RefVar& array, const RefVar& value);
// Removes the value from the array in the frame's slot; an array left empty makes the slot NIL.
bool ArrayRemove(const RefVar& frame, const RefVar& slot, const RefVar& value);
// Removes and answers the last element (an empty array fails in the element read).
Ref ArrayPop(const RefVar& array);
bool ArrayIsEmpty(const RefVar& array);
// `ArrayGrowAt` by one, then the value stored at the index; an index outside 0..length throws the
// out-of-bounds exception (-48205 with the array and the index) before anything changes.
void ArrayInsertAt(const RefVar& array, long index, const RefVar& value);
// Inserts the value before the index (the length included); any other index throws the bad-value
// exception -48205 with the index.
void ArrayInsert(const RefVar& array, const RefVar& value, long index);
// The index of the first element at or after start (limited to the array) that is identical to the
// value, or, with a test function, for which test(value, element) answers non-NIL; -1 when none.
long ArrayPosition(const RefVar& array, const RefVar& value, long start, const RefVar& test);

// The natives. The mungers read their integer arguments in the order source count, source start,
// count, start (NIL counts meaning -1), each a bad-type exception -48406 when it is not an integer.
Ref FArrayMunger(const RefVar& rcvr, const RefVar& array, const RefVar& start, const RefVar& count,
                 const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount);
Ref FBinaryMunger(const RefVar& rcvr, const RefVar& binary, const RefVar& start, const RefVar& count,
                  const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount);
Ref FStrMunger(const RefVar& rcvr, const RefVar& string, const RefVar& start, const RefVar& count,
               const RefVar& source, const RefVar& sourceStart, const RefVar& sourceCount);
Ref FArray(const RefVar& rcvr, const RefVar& size, const RefVar& initialValue);
Ref FSetContains(const RefVar& rcvr, const RefVar& array, const RefVar& value);
Ref FSetAdd(const RefVar& rcvr, const RefVar& array, const RefVar& value, const RefVar& uniqueOnly);
Ref FSetRemove(const RefVar& rcvr, const RefVar& array, const RefVar& value);
Ref FArrayRemoveCount(const RefVar& rcvr, const RefVar& array, const RefVar& index, const RefVar& count);
Ref FArrayInsert(const RefVar& rcvr, const RefVar& array, const RefVar& value, const RefVar& index);
Ref FArrayPos(const RefVar& rcvr, const RefVar& array, const RefVar& value, const RefVar& start,
              const RefVar& test);

// Binds this file's natives by host name.
void RegisterMungerNatives();
