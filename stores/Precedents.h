// Precedent tables: the objects that a writer or reader of an object graph has met, by position, so
// that an object met again is written once and referred to by its position. The writing table is a
// PATRICIA tree over the objects' reference words; the reading table a plain array. Both keep their
// elements in buckets that never move, and take part in garbage collection: the collector marks and
// updates their references, and the writing table relinks itself after every collection, since moved
// objects have new reference words.
#pragma once

#include <cstddef>
#include <cstdint>

#include "objects/RefHandles.h"

// Elements in buckets of 64; element i is element i % 64 of bucket i / 64. There are always
// count / 64 + 1 buckets.
class TBucketArray {
 public:
  explicit TBucketArray(long elementSize);
  ~TBucketArray();
  TBucketArray(const TBucketArray&) = delete;
  TBucketArray& operator=(const TBucketArray&) = delete;

  // Grows or shrinks the bucket set; new elements are not cleared. "evt.ex.outofmem" -10007 when
  // memory runs out.
  void SetNumberOfElements(long count);
  // The address of element i; "evt.ex.fr" -48219 outside 0 to count - 1. Inline: the tree search
  // calls it at every link.
  void* ElementAt(long index) const {
    if (static_cast<unsigned long>(index) >= static_cast<unsigned long>(fCount)) OutsideTheElements();
    const auto at = static_cast<unsigned long>(index);
    return fBuckets[at / kElementsPerBucket] + static_cast<long>(at % kElementsPerBucket) * fElementSize;
  }
  long Count() const { return fCount; }
  long BucketCount() const { return fBucketCount; }

 protected:
  static constexpr long kElementsPerBucket = 64;
  [[noreturn]] static void OutsideTheElements();

  long fElementSize;
  long fCount = 0;
  long fBucketCount = 0;
  char** fBuckets = nullptr;
};

// Element 0 is the head (key NIL, bit number 63); the object of element i has position i - 1. A
// small table is searched in order and links its tree only when it grows.
class TPrecedentsForWriting : public TBucketArray {
 public:
  struct Element {
    Ref key;
    int64_t left;
    uint32_t bitAndRight;  // bits 24 to 31 the bit number tested, bits 0 to 23 the right link
  };
  static constexpr long kMaxElements = 1L << 24;

  TPrecedentsForWriting();
  ~TPrecedentsForWriting();

  void Reset();
  // Adds the object and answers its position; "evt.ex.fr" -48219 once the right link's 24 bits
  // cannot name the new element.
  long Append(const RefVar& object);
  // The object's position, or -1.
  long Find(const RefVar& object) const;
  // The element at which the tree search for the key ends (0 for an empty tree).
  long Search(Ref key) const;
  void GenerateLinks(long index);
  void RebuildTable();

  // The collector's procedures, with the table as client.
  static void GCOccured(void* table);
  static void GCMark(void* table);
  static void GCUpdate(void* table);
  // Registers the procedures (again): the shared table outlives heaps whose hooks are cleared.
  void Register();
  void Unregister();

 private:
  Element* At(long index) const { return static_cast<Element*>(ElementAt(index)); }
  long Child(long index, Ref key) const;
  void RestoreHead();

  // Up to this many objects the table is searched from the start and the tree is not linked: most
  // graphs written are a frame and a few values. The tree is built once the table grows past it.
  static constexpr long kLinearElements = 16;
  bool fLinear = true;
  // Where the collector's lists last held this table's records (`Register` looks there first).
  size_t fGCProcAt = 0;
  size_t fDIYGCAt = 0;
  uint64_t fHooksSeen = 0;  // `gGCHookChanges` when the records were last found or made (0: never)
};

// Element i is the object at position i.
class TPrecedentsForReading : public TBucketArray {
 public:
  TPrecedentsForReading();
  ~TPrecedentsForReading();

  // Inline: every read ends with one. A table within its first bucket keeps that bucket.
  void Reset() {
    if (fBucketCount == 1)
      fCount = 0;
    else
      SetNumberOfElements(0);
  }
  // Inline: a reader appends every object it makes.
  long Append(const RefVar& object) { return AppendRef(object.Get()); }
  // The same for an object held elsewhere for the collector (nothing may allocate before it is).
  // Within the last bucket only the count moves: one more element needs a bucket more only when it
  // fills the last one (or the table has none yet), and the new element lies in a bucket there is.
  long AppendRef(Ref object) {
    const long position = Count();
    if (((position + 1) & (kElementsPerBucket - 1)) != 0 && fBucketCount != 0)
      fCount = position + 1;
    else
      SetNumberOfElements(position + 1);
    const auto at = static_cast<unsigned long>(position);
    reinterpret_cast<Ref*>(fBuckets[at / kElementsPerBucket])[at % kElementsPerBucket] = object;
    return position;
  }
  void Replace(long position, const RefVar& object) {
    *static_cast<Ref*>(ElementAt(position)) = object.Get();
  }
  // The object at a position; "evt.ex.fr" -48219 for a position the table does not have.
  Ref At(long position) const { return *static_cast<Ref*>(ElementAt(position)); }

  static void GCMark(void* table);
  static void GCUpdate(void* table);
  void Register();
  void Unregister();

 private:
  size_t fDIYGCAt = 0;      // where the collector's list last held this table's record
  uint64_t fHooksSeen = 0;  // `gGCHookChanges` when the record was last found or made (0: never)
};

// The shared tables, reused by one writer and one reader at a time; a nested writer or reader gets a
// private table. Take answers the shared table when it is free (making it on first use), else a new
// private one; GiveBack resets and frees the shared table, or deletes a private one.
extern TPrecedentsForWriting* gPrecedentsForWriting;
extern bool gPrecedentsForWritingUsed;
extern TPrecedentsForReading* gPrecedentsForReading;
extern bool gPrecedentsForReadingUsed;

TPrecedentsForWriting* TakePrecedentsForWriting();
void GiveBackPrecedentsForWriting(TPrecedentsForWriting* table);
TPrecedentsForReading* TakePrecedentsForReading();
void GiveBackPrecedentsForReading(TPrecedentsForReading* table);
