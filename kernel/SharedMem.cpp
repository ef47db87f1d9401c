// The host's shared-memory objects: a table of published buffers keyed by id, and the copy rules the
// kernel applies to them. The table is locked, since host threads may stand in for tasks.
#include "kernel/SharedMem.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "kernel/KernelErrors.h"

namespace {

// Keeps published buffers in one locked table and lets holders refer to them by id. A holder that
// made its object through Init erases the record when it lets go; one that only refers to it
// forgets the id. The records point at the publisher's own memory, which is neither copied at
// publishing nor freed here, so it must stay valid while copies can reach it. Copies run under the
// table's lock, so a record cannot be erased or replaced in the middle of one.
struct SharedMemRecord {
  unsigned char* buffer = nullptr;
  unsigned long capacity = 0;
  unsigned long validSize = 0;
  unsigned long permissions = 0;
};

struct SharedMemTable {
  std::mutex lock;
  std::map<unsigned long, SharedMemRecord> records;
  // Ids count upwards and erased ones are not handed out again, so a stale id finds no record
  // instead of a newer object. 0 stays free to mean no object.
  unsigned long nextId = 0x1000;
};

SharedMemTable& Table() {
  static SharedMemTable table;
  return table;
}

}  // namespace

TUObject::~TUObject() {
  DestroyObject();
}

void TUObject::CopyObject(unsigned long id) {
  // Without this test, a holder given its own id would destroy the object it is asked to refer to.
  if (id == fId) return;
  DestroyObject();
  fId = id;
  fOwner = false;
}

void TUObject::DestroyObject() {
  if (fId == 0) return;
  if (fOwner) {
    SharedMemTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    table.records.erase(fId);
  }
  fId = 0;
  fOwner = false;
}

// Overwrites the old id without releasing it, so the holder must be cleared first, as Init does.
void TUObject::AdoptObject(unsigned long id) {
  fId = id;
  fOwner = true;
}

long TUSharedMem::Init() {
  if (fOwner) return kOSErrAlreadyOwnsObject;
  // Only a borrowed id can be held here, so this clears the holder and erases no record.
  DestroyObject();
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  unsigned long id = table.nextId++;
  // Until SetBuffer the capacity is 0: a copy of 10 bytes to offset 0 moves nothing and answers
  // kOSErrSizeTooLargeError.
  table.records.emplace(id, SharedMemRecord{});
  AdoptObject(id);
  return 0;
}

long TUSharedMem::SetBuffer(void* buffer, unsigned long size, unsigned long permissions) {
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.records.find(fId);
  if (found == table.records.end()) return kOSErrBadObjectId;
  found->second = SharedMemRecord{static_cast<unsigned char*>(buffer), size, size, permissions};
  return 0;
}

long TUSharedMem::GetSize(unsigned long* size, void** address) {
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.records.find(fId);
  if (found == table.records.end()) return kOSErrBadObjectId;
  if (size != nullptr) *size = found->second.validSize;
  if (address != nullptr) *address = found->second.buffer;
  return 0;
}

long TUSharedMem::CopyToShared(const void* buffer, unsigned long size, unsigned long offset,
                               TUMsgToken* token) {
  if (token != nullptr) return kOSErrNotImplemented;  // there are no messages to reply to here
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.records.find(fId);
  if (found == table.records.end()) return kOSErrBadObjectId;
  SharedMemRecord& record = found->second;
  if (record.permissions & kSMemReadOnly) return kOSErrNoPermission;
  // A copy that starts past the capacity copies nothing and is reported as cut.
  if (offset > record.capacity) return kOSErrSizeTooLargeError;
  long result = 0;
  unsigned long count = size;
  // The offset was checked above, so the subtraction cannot wrap, as offset + size could. With
  // capacity 100, offset 80 and size 50, 20 bytes are copied and the error reports the cut.
  if (count > record.capacity - offset) {
    count = record.capacity - offset;
    result = kOSErrSizeTooLargeError;
  }
  if (count > 0) std::memmove(record.buffer + offset, buffer, count);
  // The size can shrink too: writing 10 bytes at offset 0 over 100 valid ones leaves 10.
  if (!(record.permissions & kSMemNoSizeChange)) record.validSize = offset + count;
  return result;
}

long TUSharedMem::CopyFromShared(unsigned long* count, void* buffer, unsigned long size, unsigned long offset,
                                 TUMsgToken* token) {
  if (count != nullptr) *count = 0;
  if (token != nullptr) return kOSErrNotImplemented;
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.records.find(fId);
  if (found == table.records.end()) return kOSErrBadObjectId;
  const SharedMemRecord& record = found->second;
  // Reading at or past the end is no error, just 0 bytes; it also keeps the subtraction below from
  // wrapping.
  if (offset >= record.validSize) return 0;
  unsigned long copied = std::min(size, record.validSize - offset);
  if (copied > 0) std::memmove(buffer, record.buffer + offset, copied);
  if (count != nullptr) *count = copied;
  return 0;
}

size_t HostSharedMemCount() {
  SharedMemTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.records.size();
}
