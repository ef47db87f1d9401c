// Range lists whose ranges each hold a shared, reference-counted attribute object: the one mechanism
// behind style runs and paragraph rulers. The list stays canonical while its text is edited and
// restyled: every element holds one reference to its object, an object equal to one in the list is
// replaced by that one, neighbours never hold the same object (except unique objects, object flag 4,
// which are never shared or merged and are changed in place), and the last end is the text's length.
// Also the iterator over the ranges and the registry of prototype objects.
#pragma once

#include "text/engine/TXArray.h"
#include "text/engine/TXAttrObject.h"
#include "text/engine/TXOffsetRange.h"

// Object flags (`GetObjFlags`).
constexpr unsigned long kTXObjOwnHilite = 1;    // draws its own hilite, a frame set in by 2 pixels
constexpr unsigned long kTXObjIndivisible = 2;  // the caret steps over the whole range at once
constexpr unsigned long kTXObjUnique = 4;       // never shared, never merged, changed in place

// One element: the range's end, then its object.
struct SXObjectRangeElement {
  long end;
  TXAttrObject* object;
};
static_assert(sizeof(SXObjectRangeElement) == 16);

class TXObjectRange : public TXRanges {
 public:
  explicit TXObjectRange(int growthStep);
  ~TXObjectRange() override;

  long Remove(long at, long n) override;  // drops the removed elements' references
  long FreeData(unsigned char compact) override;
  virtual TXAttrObject* OffsetToObject(long offset, unsigned char leftSide);
  virtual TXAttrObject* InsertObjectRange(long at, long end, TXAttrObject* obj, unsigned char addReference);
  virtual unsigned long UpdateRangeObjects(long start, long length, const TXAttrValues* values, long how);
  virtual TXAttrObject* SetObjectRange(long i, long end, TXAttrObject* obj, unsigned char addReference);

  void FreeObjects(long first, long last);
  TXAttrObject* RangeIndexToObject(long i) const;
  TXAttrObject* GetNextObjectRange(long offset, long* length) const;
  long CountRangeObjects(long offset, long length) const;
  TXAttrObject* SearchObject(const TXAttrObject* obj) const;
  // The shared form of obj: an equal object of the list (found 1), else obj itself or, with copy, a
  // new copy of it (found 0). With copy 0 the caller hands its reference over.
  TXAttrObject* MapObject(TXAttrObject* obj, unsigned char copy, unsigned char* found);
  // Prepares giving [start, end) the object: answers whether the span merged into a neighbour; the
  // elements first..last are then to be removed or reused.
  int UpdateRangesBounds(long start, long end, TXAttrObject* obj, long* first, long* last);
  void ReplaceRangeObj(long start, long length, TXAttrObject* obj, unsigned char addReference);
  // Follows a text replacement: 0 or -10007.
  long ReplaceRange(long start, long oldLength, long newLength, TXAttrObject* obj, unsigned char copy);
  void ClearRange(long start, long length);
  // Replaces [start, start + length) by the ranges of source, whose references pass to this list (the
  // source stops owning them).
  long ReplaceRange(long start, long length, TXObjectRange* source, unsigned char take);

  unsigned char OwnsObjects() const { return fOwnsObjects; }
  void SetOwnsObjects(unsigned char owns) { fOwnsObjects = owns; }

 protected:
  SXObjectRangeElement* Element(long i) const {
    return reinterpret_cast<SXObjectRangeElement*>(GetElementPtr(i));
  }
  static bool IsUnique(const TXAttrObject* obj) {
    return obj != nullptr && (obj->GetObjFlags() & kTXObjUnique) != 0;
  }
  // Removes empty ranges and merges neighbours that hold the same shareable object, from first to last.
  void Canonicalize(long first, long last);

  TXAttrObject* fLastMapped = nullptr;  // never holds a reference of its own
  unsigned char fOwnsObjects = 1;
};

// Walks the ranges from an offset.
class TXObjectIterator {
 public:
  TXObjectIterator(const TXObjectRange* list, long offset);
  void SetOffset(long offset);
  void Next();

  long Offset() const { return fOffset; }
  long Length() const { return fLength; }
  TXAttrObject* Object() const { return fObject; }
  long Index() const { return fIndex; }

 private:
  const TXObjectRange* fList;
  long fOffset = 0;
  long fLength = 0;
  TXAttrObject* fObject = nullptr;
  long fIndex = 0;
  long fCount = 0;
};

// The prototype objects from which new runs or rulers are made; slot 0 is the default class.
class TXRegisteredObjects {
 public:
  static constexpr int kSlots = 6;
  TXRegisteredObjects() = default;
  virtual ~TXRegisteredObjects();
  TXRegisteredObjects(const TXRegisteredObjects&) = delete;
  TXRegisteredObjects& operator=(const TXRegisteredObjects&) = delete;

  // Stores obj in the next slot; a full registry drops it instead.
  void Add(TXAttrObject* obj);
  TXAttrObject* GetIndObject(int i) const {
    return i >= 0 && i < kSlots && i < fCount ? fObjects[i] : nullptr;
  }
  long Count() const { return fCount; }

 private:
  long fCount = 0;
  TXAttrObject* fObjects[kSlots] = {};
};
