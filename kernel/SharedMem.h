// Shared memory as a task sees it: a holder of a kernel object id, and the shared-memory object
// through which a task publishes one of its buffers for others to copy into and out of. Without the
// task kernel the objects live in a process-wide table and every copy is a plain, checked memory copy.
#pragma once

#include <cstddef>

class TUMsgToken;  // a message being replied to; copies made as part of a reply carry it

// Holder of a kernel object: its id (0 when none) and whether this holder created it. A holder that
// created its object destroys it when it lets go of it.
class TUObject {
 public:
  TUObject() = default;
  ~TUObject();
  TUObject(const TUObject&) = delete;
  TUObject& operator=(const TUObject&) = delete;

  // Refers to an existing object without owning it; an object this holder created is destroyed
  // first. The same id again changes nothing.
  void CopyObject(unsigned long id);
  // Destroys an object this holder created, and clears the holder.
  void DestroyObject();

  unsigned long GetId() const { return fId; }
  operator unsigned long() const { return fId; }
  bool IsOwner() const { return fOwner; }

 protected:
  // Takes a freshly made object as this holder's own.
  void AdoptObject(unsigned long id);

  unsigned long fId = 0;
  bool fOwner = false;
};

// Permission bits of a published buffer.
constexpr unsigned long kSMemReadOnly = 1;      // copies into the memory are refused
constexpr unsigned long kSMemNoSizeChange = 2;  // copies into the memory keep its recorded size

// A shared-memory object: one published buffer with a capacity, a recorded (valid) size and
// permissions. Every call answers 0 or a negative kernel error.
class TUSharedMem : public TUObject {
 public:
  // Creates a new shared-memory object owned by this holder.
  long Init();
  // Publishes a buffer; the recorded size becomes `size`.
  long SetBuffer(void* buffer, unsigned long size, unsigned long permissions);
  // The recorded size and, when asked, the buffer's address.
  long GetSize(unsigned long* size, void** address = nullptr);
  // Copies into the memory at offset; only what fits is copied when the copy runs past the capacity
  // (then -10033). Without bit 2 of the permissions the recorded size becomes the copy's end.
  long CopyToShared(const void* buffer, unsigned long size, unsigned long offset,
                    TUMsgToken* token = nullptr);
  // Copies up to size bytes from offset, within the recorded size; count receives the number copied.
  long CopyFromShared(unsigned long* count, void* buffer, unsigned long size, unsigned long offset,
                      TUMsgToken* token = nullptr);
};

// Number of shared-memory objects that exist in this process; tests use it to find leaks.
size_t HostSharedMemCount();
