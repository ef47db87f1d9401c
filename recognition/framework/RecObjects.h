// The recognition framework's root object and its growable arrays, with the thin memory and time
// shims that the recognizers call by the handheld toolbox's names. Arrays keep their fixed-size
// entries in one relocatable handle and are shared by reference count, never copied by `Clone`.
// Nothing here throws: allocation failures are answered by results (null, -1, a memory error).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/Memory.h"

class RefVar;
class TMsg;

// ----- Shims -----
Handle MakeHandle(long size);                        // null when out of memory
void NameHandle(Handle handle, unsigned long name);  // does nothing
void NamePtr(Ptr pointer, unsigned long name);       // does nothing
long ResizeHandle(Handle handle, long size);         // 0 or the memory error
void DeleteHandle(Handle handle);                    // a null handle is ignored
long SizeOfHandle(Handle handle);                    // 0 for a null handle
// Stores a new handle holding a copy of *handle's block in *handle (the old one is the caller's to
// free); -1 when out of memory, *handle unchanged; 0 otherwise.
long CopyHandle(Handle* handle);
long MemoryError();  // always -1
unsigned long GetTicks();
void MoveBlock(const void* source, void* destination, long count);

// ----- TRecObject -----
class TRecObject {
 public:
  // Recognition objects live in blocks of the memory manager; a failed allocation answers null and
  // the constructor is not run.
  static void* operator new(size_t size) noexcept;
  static void* operator new(size_t, void* place) noexcept { return place; }
  static void operator delete(void* memory) noexcept;

  TRecObject() = default;
  TRecObject(const TRecObject&) = delete;
  TRecObject& operator=(const TRecObject&) = delete;
  virtual ~TRecObject() = default;

  virtual void Dispose();
  virtual void Dump(TMsg* message);
  virtual unsigned long SizeInBytes();
  virtual long CopyInto(TRecObject* destination);

  void SetFlags(unsigned long mask) { fFlags |= mask; }
  void UnsetFlags(unsigned long mask) { fFlags &= ~mask; }
  bool TestFlags(unsigned long mask) const { return (fFlags & mask) != 0; }
  unsigned long Flags() const { return fFlags; }
  void DumpObject(const char* label);

 protected:
  unsigned long fFlags = 0;
};

// ----- TArray -----
struct TArrayIterator;
using TArrayIteratorProc = char* (*)(TArrayIterator* iterator);

// Entries per growth step of every array.
constexpr unsigned long kArrayGrowthStep = 6;

class TArray : public TRecObject {
 public:
  static TArray* Make(unsigned long entrySize, unsigned long count);
  long IArray(unsigned long entrySize, unsigned long count);

  void Dispose() override;
  void Dump(TMsg* message) override;
  unsigned long SizeInBytes() override;
  long CopyInto(TRecObject* destination) override;

  virtual void IDispose();
  virtual long Add();
  virtual char* AddEntry();
  virtual char* GetEntry(unsigned long index);
  virtual void SetEntry(unsigned long index, const char* source);
  virtual void Compact();
  virtual void CutToIndex(unsigned long index);
  virtual void Clear();
  virtual long Reuse(unsigned long count);
  virtual long Load(unsigned long, unsigned long, unsigned long, unsigned long);
  // Replaces the data by a saved body. The header is a binary of three big-endian 32-bit numbers:
  //   offset 0  entry size   (not 0)
  //   offset 4  count        (entry size x count must fit in the body)
  //   offset 8  growth step
  // and the body a binary of the entries. A missing or malformed pair leaves the array unchanged
  // and answers 0; 1 when loaded.
  virtual long LoadFromSoup(const RefVar& headers, const RefVar& bodies, unsigned long index);
  virtual long Save(unsigned long, unsigned long, unsigned long, unsigned long);

  bool Release();  // drops one reference; true when it went below 0 (nothing is freed)
  void Clone() { ++fReferenceCount; }
  char* GetIterator(TArrayIterator* iterator);
  void Lock();
  void Unlock();

  unsigned long EntrySize() const { return fEntrySize; }
  unsigned long Count() const { return fCount; }
  unsigned long FreeCount() const { return fFreeCount; }
  unsigned long GrowthStep() const { return fGrowthStep; }
  long ReferenceCount() const { return fReferenceCount; }
  Handle Data() const { return fData; }

 protected:
  // Resizes the data to hold `entries` entries; the memory error, or -1 without data.
  long ResizeEntries(unsigned long entries);

  unsigned long fEntrySize = 0;
  unsigned long fCount = 0;
  unsigned long fFreeCount = 0;
  unsigned long fGrowthStep = kArrayGrowthStep;
  long fReferenceCount = 0;
  Handle fData = nullptr;
};

// Walks an array by plain pointer steps, following the block when the handle moves. Callers loop
// while `index` is below `count`; `next` does not test the bound.
struct TArrayIterator {
  Handle handle;  // null when the array was empty or had no data
  char* block;    // the block address last seen
  char* current;  // the current entry
  unsigned long entrySize;
  unsigned long index;
  unsigned long count;
  TArrayIteratorProc next;
  TArrayIteratorProc currentProc;

  char* Next() { return next(this); }
  char* Current() { return currentProc(this); }
  // After the caller deleted the current entry from the array: the next `Next` yields the entry that
  // moved into its place.
  void RemoveCurrent();
};

// ----- TDArray -----
class TDArray : public TArray {
 public:
  static TDArray* Make(unsigned long entrySize, unsigned long count);
  long IDArray(unsigned long entrySize, unsigned long count) { return IArray(entrySize, count); }

  virtual long Delete(unsigned long index);
  virtual long DeleteEntries(unsigned long index, unsigned long n);
  virtual long Insert(unsigned long index);
  virtual long InsertEntry(unsigned long index, const char* source);
  virtual long InsertEntries(unsigned long index, const char* source, unsigned long n);
};
