// Buffer lists: the stream over the window's buffers. Reading and writing cross into the following
// buffer whenever the current one is used up, so the list reads as the concatenation of its buffers.
#include "base/BufferList.h"

#include "base/BaseErrors.h"

CBufferList::~CBufferList() {
  delete fIterator;
  if (fOwnsList && fList != nullptr) {
    if (fDeletesBuffers) {
      for (long i = 0; i < fList->Count(); ++i)
        delete static_cast<CBuffer*>(fList->At(i));
    }
    delete fList;
  }
}

long CBufferList::Init(bool deleteBuffers) {
  CList* list = CList::Make();
  long result = Init(list, deleteBuffers);
  fOwnsList = true;
  return result;
}

long CBufferList::Init(CList* list, bool deleteBuffers) {
  delete fIterator;
  if (fOwnsList && fList != nullptr && fList != list) delete fList;
  fList = list;
  fOwnsList = false;
  fDeletesBuffers = deleteBuffers;
  fIterator = new CListIterator(list);
  ResetMark();
  return noErr;
}

CBuffer* CBufferList::At(long index) const {
  return fList != nullptr ? static_cast<CBuffer*>(fList->At(index)) : nullptr;
}

long CBufferList::GetIndex(const CBuffer* buffer) const {
  return fList != nullptr ? fList->GetIdentityIndex(buffer) : -1;
}

void CBufferList::MakeCurrent(long index) {
  fCurrentIndex = index;
  fCurrentBuffer = At(index);
  if (fCurrentBuffer != nullptr) fCurrentBuffer->Seek(0, kSeekFromStart);
}

void CBufferList::ResetMark() {
  long count = Count();
  if (count == 0) {
    fFirstIndex = fCurrentIndex = fLastIndex = -1;
    fCurrentBuffer = nullptr;
    return;
  }
  fFirstIndex = 0;
  fLastIndex = count - 1;
  MakeCurrent(0);
}

void CBufferList::SelectSegment(long index) {
  if (index < 0 || index >= Count()) return;
  MakeCurrent(index);
}

bool CBufferList::NextSegment() {
  if (fCurrentBuffer == nullptr || fCurrentIndex >= fLastIndex) return false;
  MakeCurrent(fCurrentIndex + 1);
  return true;
}

long CBufferList::Changed(long result) {
  if (result == noErr) ResetMark();
  return result;
}

namespace {

// Single bytes: a buffer that answers end of data hands over to the next one of the window. An empty
// buffer in the middle is passed over, so it never cuts the stream short.
template <typename Step>
int AcrossBuffers(CBufferList& list, Step step) {
  if (list.CurrentBuffer() == nullptr) return kEndOfData;
  for (;;) {
    int result = step(list.CurrentBuffer());
    if (result != kEndOfData || !list.NextSegment()) return result;
  }
}

}  // namespace

int CBufferList::Peek() {
  return AcrossBuffers(*this, [](CBuffer* buffer) { return buffer->Peek(); });
}

int CBufferList::Get() {
  return AcrossBuffers(*this, [](CBuffer* buffer) { return buffer->Get(); });
}

int CBufferList::Skip() {
  return AcrossBuffers(*this, [](CBuffer* buffer) { return buffer->Skip(); });
}

int CBufferList::Put(int byte) {
  return AcrossBuffers(*this, [byte](CBuffer* buffer) { return buffer->Put(byte); });
}

int CBufferList::Next() {
  if (Skip() == kEndOfData) return kEndOfData;
  return Peek();
}

long CBufferList::Getn(unsigned char* p, long n) {
  if (fCurrentBuffer == nullptr || n < 1) return 0;
  long total = 0;
  for (;;) {
    long moved = fCurrentBuffer->Getn(p + total, n - total);
    if (moved > 0) total += moved;
    // A buffer that stopped short of its end (a failed copy) ends the transfer there.
    if (total >= n || !fCurrentBuffer->AtEOF() || !NextSegment()) return total;
  }
}

long CBufferList::Putn(const unsigned char* p, long n) {
  if (fCurrentBuffer == nullptr || n < 1) return 0;
  long total = 0;
  for (;;) {
    long moved = fCurrentBuffer->Putn(p + total, n - total);
    if (moved > 0) total += moved;
    if (total >= n || !fCurrentBuffer->AtEOF() || !NextSegment()) return total;
  }
}

int CBufferList::CopyOut(unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Getn(p, n);
  return AtEOF() ? kEndOfData : 0;
}

int CBufferList::CopyIn(const unsigned char* p, long& n) {
  if (n < 1) return 0;
  n -= Putn(p, n);
  return AtEOF() ? kEndOfData : 0;
}

void CBufferList::Reset() {
  for (long i = 0; i < Count(); ++i)
    At(i)->Reset();
  ResetMark();
}

long CBufferList::WindowSize(long from, long to) const {
  long size = 0;
  for (long i = from; i <= to; ++i)
    size += At(i)->GetSize();
  return size;
}

long CBufferList::GetSize() const {
  long count = Count();
  if (count == 0) return 0;
  if (count == 1) return At(0)->GetSize();
  return WindowSize(fFirstIndex, fLastIndex);
}

// At the end when the current buffer is used up and no later buffer of the window holds a byte (so
// trailing empty buffers do not hide the end).
bool CBufferList::AtEOF() const {
  if (fCurrentBuffer == nullptr) return true;
  if (!fCurrentBuffer->AtEOF()) return false;
  for (long i = fCurrentIndex + 1; i <= fLastIndex; ++i) {
    if (At(i)->GetSize() != 0) return false;
  }
  return true;
}

long CBufferList::Position() const {
  if (fCurrentBuffer == nullptr) return 0;
  if (Count() == 1 || fCurrentIndex == fFirstIndex) return fCurrentBuffer->Position();
  return WindowSize(fFirstIndex, fCurrentIndex - 1) + fCurrentBuffer->Position();
}

long CBufferList::Seek(long offset, int whence) {
  if (fCurrentBuffer == nullptr) return 0;
  if (Count() == 1) return fCurrentBuffer->Seek(offset, whence);
  if (offset == 0) {
    if (whence == kSeekFromStart) {
      MakeCurrent(fFirstIndex);
    } else if (whence == kSeekFromEnd) {
      MakeCurrent(fLastIndex);
      fCurrentBuffer->Seek(0, kSeekFromEnd);
    }
    return Position();
  }
  long target = BufferSeekTarget(0, Position(), GetSize(), offset, whence);
  // Walk the window, taking off each buffer's size; a target on a boundary between two buffers lands
  // at the end of the earlier one.
  long remainder = target;
  long index = fFirstIndex;
  for (; index < fLastIndex; ++index) {
    remainder -= At(index)->GetSize();
    if (remainder <= 0) break;
  }
  if (index == fLastIndex) {
    remainder -= At(index)->GetSize();
    if (remainder > 0) remainder = 0;
  }
  fCurrentIndex = index;
  fCurrentBuffer = At(index);
  fCurrentBuffer->Seek(-remainder, kSeekFromEnd);
  return target;
}

long CBufferList::Hide(long count, int direction) {
  if (count == 0 || fCurrentBuffer == nullptr) return 0;
  if (Count() == 1) return fCurrentBuffer->Hide(count, direction);
  if (direction != kHideStart && direction != kHideEnd) return 0;
  // Shrinking walks inwards from the boundary and stays within the window; widening walks outwards
  // into the buffers beyond it.
  long index = direction == kHideStart ? fFirstIndex : fLastIndex;
  long step = (count > 0) == (direction == kHideStart) ? 1 : -1;
  long remainder = count;
  long stop = index;
  for (;;) {
    stop = index;
    remainder -= At(index)->Hide(remainder, direction);
    if (remainder == 0) break;
    long next = index + step;
    if (next < 0 || next >= Count()) break;
    if (count > 0 && (next < fFirstIndex || next > fLastIndex)) break;
    index = next;
  }
  if (direction == kHideStart) {
    fFirstIndex = stop;
  } else {
    fLastIndex = stop;
  }
  MakeCurrent(stop);
  if (direction == kHideEnd) fCurrentBuffer->Seek(0, kSeekFromEnd);
  return count - remainder;
}

// Structural changes.

long CBufferList::Insert(CBuffer* buffer) {
  return InsertAt(Count(), buffer);
}

long CBufferList::InsertFirst(CBuffer* buffer) {
  return InsertAt(0, buffer);
}

long CBufferList::InsertLast(CBuffer* buffer) {
  return InsertAt(Count(), buffer);
}

long CBufferList::InsertBefore(long index, CBuffer* buffer) {
  return InsertAt(index, buffer);
}

long CBufferList::InsertAt(long index, CBuffer* buffer) {
  if (fList == nullptr) return kListErrItemNotFound;
  return Changed(fList->InsertAt(index, buffer));
}

long CBufferList::Remove(CBuffer* buffer) {
  if (fList == nullptr) return kListErrItemNotFound;
  return Changed(fList->Remove(buffer));
}

long CBufferList::RemoveAt(long index) {
  if (fList == nullptr) return kListErrItemNotFound;
  return Changed(fList->RemoveAt(index));
}

long CBufferList::RemoveFirst() {
  return RemoveAt(0);
}

long CBufferList::RemoveLast() {
  return RemoveAt(Count() - 1);
}

long CBufferList::RemoveAll() {
  if (fList == nullptr) return kListErrItemNotFound;
  return Changed(fList->RemoveAll());
}

long CBufferList::Delete(CBuffer* buffer) {
  long result = Remove(buffer);
  if (result == noErr) delete buffer;
  return result;
}

long CBufferList::DeleteAt(long index) {
  CBuffer* buffer = At(index);
  long result = RemoveAt(index);
  if (result == noErr) delete buffer;
  return result;
}

long CBufferList::DeleteFirst() {
  return DeleteAt(0);
}

long CBufferList::DeleteLast() {
  return DeleteAt(Count() - 1);
}

long CBufferList::DeleteAll() {
  if (fList == nullptr) return kListErrItemNotFound;
  for (long i = 0; i < fList->Count(); ++i)
    delete static_cast<CBuffer*>(fList->At(i));
  return Changed(fList->RemoveAll());
}
