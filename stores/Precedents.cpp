// Precedent tables. The writing table is a PATRICIA tree whose nodes are the elements themselves: a
// node tests one bit of the key (bits numbered 0, least significant, to 63) and follows its right link
// when the bit is 1, its left link when it is 0; a link that leads to a node testing a bit no lower
// than the one before is a back link and ends the search. Every link followed is checked against the
// count, so a damaged tree ends in "evt.ex.fr" -48219 instead of a stray read.
#include "stores/Precedents.h"

#include <cstdlib>
#include <cstring>

#include "base/Exceptions.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"

namespace {

// Whether one of the collector's registration lists holds a record keyed by the client (each record's
// first word is its key): a shared table that is still registered is not registered again. *hint is
// where one was last found: a record there that still names the client answers at once, whatever
// else the list went through meanwhile.
bool PrecedentsListHolds(Handle list, Size recordSize, const void* client, Size* hint) {
  if (list == nullptr) return false;
  Size size = GetHandleSize(list);
  const void* key;
  if (*hint + recordSize <= size) {
    std::memcpy(&key, *list + *hint, sizeof key);
    if (key == client) return true;
  }
  for (Size offset = 0; offset + recordSize <= size; offset += recordSize) {
    std::memcpy(&key, *list + offset, sizeof key);
    if (key == client) {
      *hint = offset;
      return true;
    }
  }
  return false;
}

// The sizes of the records of the two lists: {client, mark, update} and {client, proc}.
constexpr Size kDIYGCRecordSize = 3 * sizeof(void*);
constexpr Size kGCProcRecordSize = 2 * sizeof(void*);

}  // namespace

TBucketArray::TBucketArray(long elementSize) : fElementSize(elementSize) {}

TBucketArray::~TBucketArray() {
  for (long i = 0; i < fBucketCount; i++)
    std::free(fBuckets[i]);
  std::free(fBuckets);
}

void TBucketArray::SetNumberOfElements(long count) {
  long buckets = count / kElementsPerBucket + 1;
  if (buckets > fBucketCount) {
    char** grown = static_cast<char**>(std::realloc(fBuckets, size_t(buckets) * sizeof(char*)));
    if (grown == nullptr) OutOfMemory();
    fBuckets = grown;
    while (fBucketCount < buckets) {
      char* bucket = static_cast<char*>(std::malloc(size_t(kElementsPerBucket * fElementSize)));
      if (bucket == nullptr) OutOfMemory();
      fBuckets[fBucketCount++] = bucket;
    }
  } else {
    while (fBucketCount > buckets)
      std::free(fBuckets[--fBucketCount]);
  }
  fCount = count;
}

void TBucketArray::OutsideTheElements() {
  ThrowFramesError(kFramesErrSizeTooLarge);
}

namespace {

constexpr int kHeadBit = 63;
constexpr uint32_t kRightMask = 0xFFFFFF;

int BitNumber(const TPrecedentsForWriting::Element* element) {
  return int(element->bitAndRight >> 24);
}
long RightLink(const TPrecedentsForWriting::Element* element) {
  return long(element->bitAndRight & kRightMask);
}
void SetBitAndRight(TPrecedentsForWriting::Element* element, int bit, long right) {
  element->bitAndRight = uint32_t(bit) << 24 | (uint32_t(right) & kRightMask);
}
bool KeyBit(Ref key, int bit) {
  return (uint64_t(key) >> bit) & 1;
}

}  // namespace

TPrecedentsForWriting::TPrecedentsForWriting() : TBucketArray(sizeof(Element)) {
  Reset();
  Register();
}

TPrecedentsForWriting::~TPrecedentsForWriting() {
  Unregister();
}

void TPrecedentsForWriting::Register() {
  // No list changed since the records were found or made: they are there still.
  if (fHooksSeen == gGCHookChanges) return;
  if (!PrecedentsListHolds(gGCProcEntries, kGCProcRecordSize, this, &fGCProcAt) ||
      !PrecedentsListHolds(gDIYGCEntries, kDIYGCRecordSize, this, &fDIYGCAt)) {
    Unregister();
    GCRegister(this, GCOccured);
    DIYGCRegister(this, GCMark, GCUpdate);
  }
  fHooksSeen = gGCHookChanges;
}

void TPrecedentsForWriting::Unregister() {
  GCUnregister(this);
  DIYGCUnregister(this);
}

void TPrecedentsForWriting::RestoreHead() {
  Element* head = At(0);
  head->key = NILREF;
  head->left = 0;
  SetBitAndRight(head, kHeadBit, 0);
}

void TPrecedentsForWriting::Reset() {
  SetNumberOfElements(1);
  RestoreHead();
  fLinear = true;
}

long TPrecedentsForWriting::Child(long index, Ref key) const {
  const Element* node = At(index);
  long child = KeyBit(key, BitNumber(node)) ? RightLink(node) : long(node->left);
  // The link is followed only once it names an element of the table.
  At(child);
  return child;
}

long TPrecedentsForWriting::Search(Ref key) const {
  long x = Child(0, key);
  int b = kHeadBit;
  while (BitNumber(At(x)) < b) {
    b = BitNumber(At(x));
    x = Child(x, key);
  }
  return x;
}

long TPrecedentsForWriting::Find(const RefVar& object) const {
  Ref key = object;
  if (fLinear) {
    for (long i = 1; i < Count(); i++)
      if (At(i)->key == key) return i - 1;
    return -1;
  }
  long x = Search(key);
  return x != 0 && At(x)->key == key ? x - 1 : -1;
}

void TPrecedentsForWriting::GenerateLinks(long index) {
  Element* element = At(index);
  Ref key = element->key;
  uint64_t difference = uint64_t(key) ^ uint64_t(At(Search(key))->key);
  int d = difference == 0 ? kHeadBit : 63 - __builtin_clzll(difference);

  long p = 0;
  int b = kHeadBit;
  long x = Child(0, key);
  while (BitNumber(At(x)) > d && BitNumber(At(x)) < b) {
    p = x;
    b = BitNumber(At(x));
    x = Child(x, key);
  }
  if (KeyBit(key, d)) {
    element->left = x;
    SetBitAndRight(element, d, index);
  } else {
    element->left = index;
    SetBitAndRight(element, d, x);
  }
  Element* parent = At(p);
  if (KeyBit(key, BitNumber(parent)))
    SetBitAndRight(parent, BitNumber(parent), index);
  else
    parent->left = index;
}

long TPrecedentsForWriting::Append(const RefVar& object) {
  long index = Count();
  if (index >= kMaxElements) ThrowFramesError(kFramesErrSizeTooLarge);
  SetNumberOfElements(index + 1);
  At(index)->key = object;
  if (!fLinear) {
    GenerateLinks(index);
  } else if (index > kLinearElements) {
    fLinear = false;
    RebuildTable();
  }
  return index - 1;
}

void TPrecedentsForWriting::RebuildTable() {
  if (fLinear || Count() < 2) return;
  Element* head = At(0);
  head->left = 0;
  SetBitAndRight(head, kHeadBit, 0);
  for (long i = 1; i < Count(); i++)
    GenerateLinks(i);
}

void TPrecedentsForWriting::GCOccured(void* table) {
  static_cast<TPrecedentsForWriting*>(table)->RebuildTable();
}

void TPrecedentsForWriting::GCMark(void* table) {
  auto* self = static_cast<TPrecedentsForWriting*>(table);
  for (long i = 1; i < self->Count(); i++)
    DIYGCMark(self->At(i)->key);
}

void TPrecedentsForWriting::GCUpdate(void* table) {
  auto* self = static_cast<TPrecedentsForWriting*>(table);
  for (long i = 1; i < self->Count(); i++)
    self->At(i)->key = DIYGCUpdate(self->At(i)->key);
}

TPrecedentsForReading::TPrecedentsForReading() : TBucketArray(sizeof(Ref)) {
  Register();
}

TPrecedentsForReading::~TPrecedentsForReading() {
  Unregister();
}

void TPrecedentsForReading::Register() {
  // No list changed since the record was found or made: it is there still.
  if (fHooksSeen == gGCHookChanges) return;
  if (!PrecedentsListHolds(gDIYGCEntries, kDIYGCRecordSize, this, &fDIYGCAt)) {
    Unregister();
    DIYGCRegister(this, GCMark, GCUpdate);
  }
  fHooksSeen = gGCHookChanges;
}

void TPrecedentsForReading::Unregister() {
  DIYGCUnregister(this);
}

void TPrecedentsForReading::GCMark(void* table) {
  auto* self = static_cast<TPrecedentsForReading*>(table);
  for (long i = 0; i < self->Count(); i++)
    DIYGCMark(self->At(i));
}

void TPrecedentsForReading::GCUpdate(void* table) {
  auto* self = static_cast<TPrecedentsForReading*>(table);
  for (long i = 0; i < self->Count(); i++)
    self->Replace(i, DIYGCUpdate(self->At(i)));
}

TPrecedentsForWriting* gPrecedentsForWriting = nullptr;
bool gPrecedentsForWritingUsed = false;
TPrecedentsForReading* gPrecedentsForReading = nullptr;
bool gPrecedentsForReadingUsed = false;

namespace {

// The shared table when it is free (made on first use, its collector procedures registered again in
// case a heap cleared them), else a private one.
template <class Table>
Table* TakeShared(Table*& shared, bool& used) {
  if (used) return new Table();
  if (shared == nullptr)
    shared = new Table();
  else
    shared->Register();
  used = true;
  return shared;
}

template <class Table>
void GiveBackShared(Table* table, Table* shared, bool& used) {
  if (table == shared) {
    table->Reset();
    used = false;
  } else {
    delete table;
  }
}

}  // namespace

TPrecedentsForWriting* TakePrecedentsForWriting() {
  return TakeShared(gPrecedentsForWriting, gPrecedentsForWritingUsed);
}

void GiveBackPrecedentsForWriting(TPrecedentsForWriting* table) {
  GiveBackShared(table, gPrecedentsForWriting, gPrecedentsForWritingUsed);
}

TPrecedentsForReading* TakePrecedentsForReading() {
  return TakeShared(gPrecedentsForReading, gPrecedentsForReadingUsed);
}

void GiveBackPrecedentsForReading(TPrecedentsForReading* table) {
  GiveBackShared(table, gPrecedentsForReading, gPrecedentsForReadingUsed);
}
