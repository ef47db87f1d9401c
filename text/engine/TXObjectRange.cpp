// Object ranges: the bound preparation that every restyling shares, text replacements and deletions,
// pasting another list, applying attribute values, and the iterator and the prototype registry.
// Objects enter the list through `MapObject`, so within a list comparing pointers decides equality.
#include "text/engine/TXObjectRange.h"

#include <algorithm>

#include "text/engine/TXErrors.h"

// Maps stretches of text to shared attribute objects: each element stores a range's end and an
// object, and a range starts where the one before it ends. Replacements map the incoming object to
// an equal one already held, restyle the span through `UpdateRangesBounds` and shift the later
// ends. Whether a reference is handed over or taken anew travels with the calls as `copy`, `found`
// and `addReference`, which have to agree from step to step.
TXObjectRange::TXObjectRange(int growthStep) : TXRanges(sizeof(SXObjectRangeElement), growthStep) {}

TXObjectRange::~TXObjectRange() {
  // A list whose objects passed to another list has its ownership switched off, so they are not
  // released twice.
  if (fOwnsObjects) FreeObjects(0, -1);
  fLastMapped = nullptr;
}

// Releases references without removing the elements; a negative last means through the final
// range. The mapping cache is dropped because it may point at an object that is now gone.
void TXObjectRange::FreeObjects(long first, long last) {
  if (last < 0) last = fCount - 1;
  for (long i = std::max(first, 0L); i <= last && i < fCount; ++i)
    if (Element(i)->object != nullptr) Element(i)->object->Free();
  fLastMapped = nullptr;
}

long TXObjectRange::FreeData(unsigned char compact) {
  FreeObjects(0, -1);
  return TXRanges::FreeData(compact);
}

long TXObjectRange::Remove(long at, long n) {
  if (n <= 0) return fCount;
  FreeObjects(at, at + n - 1);
  return TXRanges::Remove(at, n);
}

TXAttrObject* TXObjectRange::RangeIndexToObject(long i) const {
  return Element(i)->object;
}

TXAttrObject* TXObjectRange::OffsetToObject(long offset, unsigned char leftSide) {
  long i = OffsetToRangeIndex(offset, leftSide);
  return i < 0 ? nullptr : Element(i)->object;
}

TXAttrObject* TXObjectRange::GetNextObjectRange(long offset, long* length) const {
  if (offset >= GetLastRangeEnd()) {
    *length = 0;
    return nullptr;
  }
  long i = OffsetToRangeIndex(offset, 0);
  *length = GetRangeEnd(i) - offset;
  return Element(i)->object;
}

long TXObjectRange::CountRangeObjects(long offset, long length) const {
  if (offset >= GetLastRangeEnd()) return 0;
  long count = 0;
  for (long i = OffsetToRangeIndex(offset, 0); i < fCount; ++i) {
    ++count;
    if (GetRangeEnd(i) >= offset + length) break;
  }
  return count;
}

TXAttrObject* TXObjectRange::SearchObject(const TXAttrObject* obj) const {
  for (long i = 0; i < fCount; ++i)
    if (obj->IsEqual(Element(i)->object)) return Element(i)->object;
  return nullptr;
}

// `*found` tells the caller about the reference: 1 means the result belongs to the list and a new
// holder needs a reference of its own, 0 means the result carries one the caller may store. With
// copy off, obj is consumed when a match replaces it. Null comes back when no copy can be created.
TXAttrObject* TXObjectRange::MapObject(TXAttrObject* obj, unsigned char copy, unsigned char* found) {
  TXAttrObject* match = nullptr;
  if (!IsUnique(obj)) {
    // A unique object is never the shared form of another, whatever its class's comparison says.
    if (fLastMapped != nullptr && !IsUnique(fLastMapped) && fLastMapped->IsEqual(obj)) {
      match = fLastMapped;
    } else {
      Lock(0);
      for (long i = 0; i < fCount && match == nullptr; ++i) {
        TXAttrObject* held = Element(i)->object;
        if (!IsUnique(held) && obj->IsEqual(held)) match = held;
      }
      Unlock();
    }
  }
  if (match != nullptr) {
    *found = 1;
    if (!copy) obj->Free();
    fLastMapped = match;
    return match;
  }
  *found = 0;
  if (!copy) {
    // The caller stores what it gets; a unique object is never looked up again, so it is not cached.
    if (!IsUnique(obj)) fLastMapped = obj;
    return obj;
  }
  TXAttrObject* fresh = obj->CreateNew();
  if (fresh == nullptr) return nullptr;
  fresh->Assign(obj);
  if (!IsUnique(fresh)) fLastMapped = fresh;
  return fresh;
}

TXAttrObject* TXObjectRange::SetObjectRange(long i, long end, TXAttrObject* obj, unsigned char addReference) {
  // An object that is never shared answers a copy of itself for the new holder.
  if (addReference && (obj = obj->Reference()) == nullptr) return nullptr;
  SXObjectRangeElement* element = Element(i);
  TXAttrObject* previous = element->object;
  element->end = end;
  element->object = obj;
  if (previous != nullptr) previous->Free();
  fLastMapped = nullptr;
  return obj;
}

TXAttrObject* TXObjectRange::InsertObjectRange(long at, long end, TXAttrObject* obj,
                                               unsigned char addReference) {
  if (addReference && (obj = obj->Reference()) == nullptr) return nullptr;
  SXObjectRangeElement element{end, obj};
  if (Insert(&element, 1, at) == nullptr) {
    if (addReference) obj->Free();
    return nullptr;
  }
  return obj;
}

// Prepares start..end for obj: *first..*last become the ranges to overwrite or remove, with last
// below first when there are none. 1 means a neighbour already holding obj absorbs the span, 0
// that the caller still has to store obj.
int TXObjectRange::UpdateRangesBounds(long start, long end, TXAttrObject* obj, long* first, long* last) {
  if (fCount == 0) {
    *first = 0;
    *last = -1;
    return 0;
  }
  TXSectRanges sect;
  SectRanges(start, end - start, &sect);
  *first = sect.firstIndex;
  *last = sect.lastIndex;
  bool unique = IsUnique(obj);
  long firstStart = GetRangeStart(*first);
  bool startInside = start > firstStart;
  long previous = startInside ? *first : *first - 1;  // -1: none
  long next = -1;
  if (end < GetLastRangeEnd()) next = end < GetRangeEnd(*last) ? *last : *last + 1;
  if (startInside) {
    TXAttrObject* held = Element(*first)->object;
    if (held != obj || unique) {
      if (next == *first) {
        // The range goes on beyond the span: split in three (before, span, after).
        InsertObjectRange(*first, start, held, 1);
        // The front piece went in before the old range, which moves up one. Setting B on 3..6 of a
        // single A ending at 10 gives A 3 and A 10 here; the caller then inserts B 6 between them.
        ++*last;
        ++next;
      } else {
        SetRangeEnd(*first, start);
      }
    }
    ++*first;
  }
  // A range that goes on beyond the span must survive, so it is taken out of the ones to replace.
  if (next >= 0 && next == *last) --*last;
  if (unique) return 0;
  if (previous >= 0 && Element(previous)->object == obj) {
    if (next >= 0 && Element(next)->object == obj) {
      // Both neighbours hold obj: with A 4, B 9, A 15 and A set on 4..9, the first end becomes 15
      // and both later ranges are marked for removal.
      SetRangeEnd(previous, GetRangeEnd(next));
      *last = next;
    } else {
      SetRangeEnd(previous, end);
    }
    return 1;
  }
  // Joining the next range needs no new end: once the ranges covered by the span go, its start
  // moves back to the span's start.
  return next >= 0 && Element(next)->object == obj ? 1 : 0;
}

void TXObjectRange::ReplaceRangeObj(long start, long length, TXAttrObject* obj, unsigned char addReference) {
  if (obj == nullptr) return;
  long first = 0;
  long last = 0;
  if (UpdateRangesBounds(start, start + length, obj, &first, &last)) {
    // The span joined a neighbour holding obj already: a reference handed over is not needed.
    if (last >= first) Remove(first, last - first + 1);
    if (!addReference) obj->Free();
  } else if (first <= last) {
    SetObjectRange(first, start + length, obj, addReference);
    if (last > first) Remove(first + 1, last - first);
  } else {
    InsertObjectRange(first, start + length, obj, addReference);
  }
}

long TXObjectRange::ReplaceRange(long start, long oldLength, long newLength, TXAttrObject* obj,
                                 unsigned char copy) {
  long deleted = std::max(std::min(oldLength, GetLastRangeEnd() - start), 0L);
  if (newLength <= 0) {
    ClearRange(start, deleted);
    if (obj != nullptr && !copy) obj->Free();
    return 0;
  }
  TXAttrObject* object;
  // Starts at 1 because an object borrowed from the list at start needs a reference of its own.
  unsigned char found = 1;
  if (obj != nullptr)
    object = MapObject(obj, copy, &found);
  else
    object = OffsetToObject(start, 0);
  if (object == nullptr) return kTXErrOutOfMemory;
  if (fCount == 0) return InsertObjectRange(-1, newLength, object, found) == nullptr ? kTXErrOutOfMemory : 0;
  if (deleted > 0) {
    // Restyled at its old length first, then resized: 3 characters replaced by 5 move this end and
    // the later ones by 2.
    ReplaceRangeObj(start, deleted, object, found);
    AddToElements(OffsetToRangeIndex(start, 0), newLength - deleted, -1);
  } else {
    AddToElements(OffsetToRangeIndex(start, 0), newLength, -1);
    ReplaceRangeObj(start, newLength, object, found);
  }
  return 0;
}

// The deleted characters leave every range they were in: ends inside the span come to its start, later
// ends move back by its length; ranges left empty go, and neighbours left holding the same object merge.
void TXObjectRange::ClearRange(long start, long length) {
  long lastEnd = GetLastRangeEnd();
  if (length <= 0 || start < 0 || start >= lastEnd) return;
  length = std::min(length, lastEnd - start);
  if (start == 0 && length == lastEnd) {
    FreeData(1);
    return;
  }
  long end = start + length;
  long first = OffsetToRangeIndex(start, 0);
  long touched = OffsetToRangeIndex(end, 1);
  // With ends 4, 9 and 15, clearing 3 to 10 gives 3, 3 and 8; the second range is now empty and is
  // dropped below.
  for (long i = first; i < fCount; ++i) {
    long rangeEnd = GetRangeEnd(i);
    SetRangeEnd(i, rangeEnd >= end ? rangeEnd - length : start);
  }
  Canonicalize(first - 1, touched + 1);
}

void TXObjectRange::Canonicalize(long first, long last) {
  long i = std::max(first, 0L);
  while (i <= last && i < fCount) {
    if (GetRangeLen(i) == 0) {
      Remove(i, 1);
      --last;
    } else if (i > 0 && Element(i)->object == Element(i - 1)->object && !IsUnique(Element(i)->object)) {
      // The earlier range takes over the end, and removing the later one releases its extra
      // reference; i stays put to check what slid into its place.
      SetRangeEnd(i - 1, GetRangeEnd(i));
      Remove(i, 1);
      --last;
    } else {
      ++i;
    }
  }
}

long TXObjectRange::ReplaceRange(long start, long length, TXObjectRange* source, unsigned char take) {
  length = std::max(std::min(length, GetLastRangeEnd() - start), 0L);
  if (source->Count() == 0) {
    ClearRange(start, length);
    return 0;
  }
  long end = start + length;
  if (take && length > 0 && IsRangeStart(start, -1) && (end == GetLastRangeEnd() || IsRangeStart(end, -1))) {
    // Whole ranges replaced by the source's elements as they are; their references pass over.
    long first = OffsetToRangeIndex(start, 0);
    long last = OffsetToRangeIndex(end, 1);
    long sourceLength = source->GetLastRangeEnd();
    // The insertion comes before the removal, so a failure leaves the old ranges in place.
    if (Insert(source->GetElementPtr(0), source->Count(), first) == nullptr) return kTXErrOutOfMemory;
    Remove(first + source->Count(), last - first + 1);
    // The source's ends count from 0: with start 10, ends 3 and 7 become 13 and 17. The ranges
    // behind shift by the difference in length.
    AddToElements(first, start, source->Count());
    AddToElements(first + source->Count(), sourceLength - length, -1);
    source->SetOwnsObjects(0);
    Canonicalize(first - 1, first + source->Count());
    return 0;
  }
  // One range at a time, each object mapped into this list; the source's references are consumed.
  source->SetOwnsObjects(0);
  long position = start;
  long result = 0;
  for (long i = 0; i < source->Count(); ++i) {
    long rangeLength = source->GetRangeLen(i);
    TXAttrObject* obj = source->RangeIndexToObject(i);
    // After a failure the remaining objects are still released, because the source no longer owns
    // them.
    if (result != 0) {
      obj->Free();
      continue;
    }
    // The first piece replaces the old characters; the others are inserted behind it with nothing
    // left to delete.
    result = ReplaceRange(position, i == 0 ? length : 0, rangeLength, obj, 0);
    position += rangeLength;
  }
  return result;
}

unsigned long TXObjectRange::UpdateRangeObjects(long start, long length, const TXAttrValues* values,
                                                long how) {
  unsigned long effects = 0;
  long remaining = std::min(length, GetLastRangeEnd() - start);
  for (long position = start; remaining > 0;) {
    // Looked up by offset on each pass, since a replacement can split or merge ranges and change
    // their indices.
    long i = OffsetToRangeIndex(position, 0);
    TXAttrObject* obj = Element(i)->object;
    long runLength = GetRangeEnd(i) - position;
    if (IsUnique(obj)) {
      effects |= obj->Update(values, how);
    } else {
      // A shared object may serve other ranges too, so a copy is changed and mapped back into the
      // list.
      TXAttrObject* fresh = obj->CreateNew();
      if (fresh == nullptr) break;
      fresh->Assign(obj);
      effects |= fresh->Update(values, how);
      unsigned char found = 0;
      TXAttrObject* mapped = MapObject(fresh, 0, &found);
      ReplaceRangeObj(position, std::min(remaining, runLength), mapped, found);
    }
    position += runLength;
    remaining -= runLength;
  }
  return effects;
}

TXObjectIterator::TXObjectIterator(const TXObjectRange* list, long offset) : fList(list) {
  SetOffset(offset);
}

void TXObjectIterator::SetOffset(long offset) {
  fOffset = offset;
  // The count is read here and not refreshed by `Next`, so a changed list calls for `SetOffset`
  // again.
  fCount = fList->Count();
  fIndex = fList->OffsetToRangeIndex(offset, 0);
  if (fIndex < 0) {
    fIndex = fCount;
    fLength = 0;
    fObject = nullptr;
    return;
  }
  fLength = fList->GetRangeEnd(fIndex) - offset;
  fObject = fList->RangeIndexToObject(fIndex);
}

void TXObjectIterator::Next() {
  ++fIndex;
  if (fIndex >= fCount) {
    fLength = 0;
    fObject = nullptr;
    return;
  }
  // From an offset inside a range the length is what remains of it: at 6 in a range 4..9 it is 3,
  // and the step lands on 9.
  fOffset += fLength;
  fLength = fList->GetRangeEnd(fIndex) - fOffset;
  fObject = fList->RangeIndexToObject(fIndex);
}

TXRegisteredObjects::~TXRegisteredObjects() {
  for (long i = 0; i < fCount; ++i)
    fObjects[i]->Free();
}

// Takes over the reference even when the slots are full: the object is then released and not
// registered.
void TXRegisteredObjects::Add(TXAttrObject* obj) {
  if (fCount >= kSlots) {
    obj->Free();
    return;
  }
  fObjects[fCount++] = obj;
}
