// The kernel object table: every kernel object is known to tasks by an id that the table hands out and
// resolves, and the table records each object's owner so that what a dead task leaves behind passes to
// its heir or is destroyed (scavenging). Lookups allocate nothing: interrupt-level code resolves ids.
#pragma once

// An id: bits 3..0 the kernel type, the bits above a serial number. Ids are 32-bit; 0 is no object.
enum KernelTypes : unsigned long {
  kNoType = 0,
  kPortType = 2,
  kTaskType = 3,
  kEnvironmentType = 4,
  kDomainType = 5,
  kSemListType = 6,
  kSemGroupType = 7,
  kSharedMemType = 8,
  kSharedMemMsgType = 9,
  kMonitorType = 10,
  kMemObjType = 11,
  kMemArchType = 12,
};

constexpr unsigned long kObjectTypeMask = 0xF;
constexpr unsigned kObjectSerialShift = 4;
constexpr unsigned long kObjectIdMask = 0xFFFFFFFF;
constexpr int kObjectTableBuckets = 128;
// The serial from which new ids are checked against those in use.
constexpr unsigned long kFirstTestedSerial = 256;
// `Add`'s owner argument that makes an object its own owner.
constexpr unsigned long kOwnedBySelf = 1;

inline KernelTypes ObjectType(unsigned long id) {
  return static_cast<KernelTypes>(id & kObjectTypeMask);
}

// The head of every kernel object.
class TKernelObject {
 public:
  virtual ~TKernelObject() = default;

  unsigned long fId = 0;
  TKernelObject* fNext = nullptr;  // the next object in the same bucket
  unsigned long fOwner = 0;
  unsigned long fAssignedOwner = 0;  // for a task: the task that created it
};

// Destroys an object the table has unlinked; a scavenge procedure answers one, or null to keep the
// object for now. Host procedure addresses may have any low bits, so procedures are called as stored.
using ObjectDestructor = void (*)(TKernelObject* object);
using ScavengeProcPtr = ObjectDestructor (*)(TKernelObject* object, unsigned long unused);

ObjectDestructor DefaultScavengeProc(TKernelObject* object, unsigned long unused);
void NoOpDestructor(TKernelObject* object);

class TObjectTable {
 public:
  void Init();
  void SetScavengeProc(ScavengeProcPtr procedure) { fScavengeProc = procedure; }

  static unsigned long NextGlobalUniqueId();
  unsigned long NewId(KernelTypes type);
  unsigned long Add(TKernelObject* object, KernelTypes type, unsigned long owner);
  TKernelObject* Get(unsigned long id) const;
  bool Exists(unsigned long id) const { return Get(id) != nullptr; }
  long Remove(unsigned long id);
  void Scavenge();
  void ScavengeAll();
  void ReassignOwnership(unsigned long oldOwner, unsigned long newOwner);

  TKernelObject* BucketHead(int bucket) const { return fBuckets[bucket]; }
  static int BucketOf(unsigned long id) {
    return static_cast<int>((id >> kObjectSerialShift) & (kObjectTableBuckets - 1));
  }

 private:
  void Unlink(TKernelObject* object);
  void ScavengeBucket(int bucket);

  ScavengeProcPtr fScavengeProc = DefaultScavengeProc;
  TKernelObject* fScavengeCurrent = nullptr;
  TKernelObject* fScavengePrevious = nullptr;
  int fScavengeBucket = 0;
  TKernelObject* fBuckets[kObjectTableBuckets] = {};
};

// Walks a table bucket by bucket from the start id's bucket, wrapping from the last bucket to the first;
// the walk ends when it comes back round to the start object (or, for a start id of 0, to bucket 0).
class TObjectTableIterator {
 public:
  TObjectTableIterator(TObjectTable* table, unsigned long startId);
  bool SetCurrentPosition(unsigned long id);
  unsigned long GetNextTableId();
  unsigned long GetNextTypedId(KernelTypes type);
  TKernelObject* GetNextTypedObject(KernelTypes type);
  TKernelObject* GetThisLineNextEntry();

 private:
  TKernelObject* Next();

  TObjectTable* fTable;
  unsigned long fStartId = 0;
  int fStartBucket = 0;
  int fBucket = 0;
  TKernelObject* fCurrent = nullptr;  // the object last answered, or null before the bucket's head
  bool fWrapped = false;
  bool fDone = false;
};

extern TObjectTable* gObjectTable;
extern TObjectTable* gTheMemArchObjTbl;
extern unsigned long gNextGlobalUniqueId;
extern bool gUniqueIdsWrapped;
