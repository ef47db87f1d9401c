// An ordered list of buffers that reads, writes, seeks and hides as one stream. The list's window is
// the buffers from the first to the last index; all reading and writing goes through the current one.
// Every structural change resets the window to all buffers, positioned at the start of the first.
#pragma once

#include "base/Buffer.h"
#include "base/List.h"

class CBufferList : public CBuffer {
 public:
  CBufferList() = default;
  ~CBufferList() override;
  CBufferList(const CBufferList&) = delete;
  CBufferList& operator=(const CBufferList&) = delete;

  // With a list of its own; deleteBuffers: its buffers are destroyed with it.
  long Init(bool deleteBuffers = true);
  // Over a list that the caller keeps.
  long Init(CList* list, bool deleteBuffers = false);

  int Peek() override;
  int Next() override;
  int Skip() override;
  int Get() override;
  long Getn(unsigned char* p, long n) override;
  int CopyOut(unsigned char* p, long& n) override;
  int Put(int byte) override;
  long Putn(const unsigned char* p, long n) override;
  int CopyIn(const unsigned char* p, long& n) override;
  void Reset() override;
  long GetSize() const override;
  bool AtEOF() const override;
  long Hide(long count, int direction) override;
  long Seek(long offset, int whence) override;
  long Position() const override;

  long Count() const { return fList != nullptr ? fList->Count() : 0; }
  CBuffer* At(long index) const;
  CBuffer* First() const { return At(0); }
  CBuffer* Last() const { return At(Count() - 1); }
  long GetIndex(const CBuffer* buffer) const;

  // Insertion; each answers the list's error (0 on success).
  long Insert(CBuffer* buffer);
  long InsertFirst(CBuffer* buffer);
  long InsertLast(CBuffer* buffer);
  long InsertBefore(long index, CBuffer* buffer);
  long InsertAt(long index, CBuffer* buffer);

  // Removal without destroying; -14008 for a buffer or index not in the list.
  long Remove(CBuffer* buffer);
  long RemoveAt(long index);
  long RemoveFirst();
  long RemoveLast();
  long RemoveAll();

  // Removal with destroying.
  long Delete(CBuffer* buffer);
  long DeleteAt(long index);
  long DeleteFirst();
  long DeleteLast();
  long DeleteAll();

  // The window over all buffers, at the start of the first.
  void ResetMark();
  // Makes buffer index current, at its start.
  void SelectSegment(long index);
  // Moves to the next buffer of the window, at its start; false at the last.
  bool NextSegment();

  long FirstIndex() const { return fFirstIndex; }
  long CurrentIndex() const { return fCurrentIndex; }
  long LastIndex() const { return fLastIndex; }
  CBuffer* CurrentBuffer() const { return fCurrentBuffer; }

 private:
  // Makes buffer index current and seeks it to its start.
  void MakeCurrent(long index);
  // Resets the window after a successful change; answers the change's result.
  long Changed(long result);
  long WindowSize(long from, long to) const;

  CBuffer* fCurrentBuffer = nullptr;
  CList* fList = nullptr;
  CListIterator* fIterator = nullptr;
  long fFirstIndex = -1;
  long fCurrentIndex = -1;
  long fLastIndex = -1;
  bool fDeletesBuffers = false;
  bool fOwnsList = false;
};
