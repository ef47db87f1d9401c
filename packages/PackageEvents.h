// The package manager's events: what clients and part handlers send to the manager ('pckm') by remote
// procedure call, and what the manager sends to part handlers. Every event is class 'velt', id 'pckm',
// then an event code and a result word that the manager sets in its reply. The records live only in
// host memory (the same process), so their fields are host words.
#pragma once

#include <cstdint>

#include "kernel/Events.h"
#include "packages/PackageIterator.h"

constexpr unsigned long kPackageEventId = AEventCode("pckm");

constexpr unsigned long kPkRegisterCode = AEventCode("rgtr");
constexpr unsigned long kPkUnregisterCode = AEventCode("urgr");
constexpr unsigned long kPkBeginLoadCode = AEventCode("pkbl");
constexpr unsigned long kPkRemoveCode = AEventCode("pkrm");
constexpr unsigned long kPkPartRemoveCode = AEventCode("prtr");
constexpr unsigned long kPkSafeToDeactivateCode = AEventCode("pksc");
constexpr unsigned long kPkBackupCode = AEventCode("pkbu");
constexpr unsigned long kPkPartInstallCode = AEventCode("prti");

// The part type that the manager never sends to a handler.
constexpr unsigned long kPatchPartType = AEventCode("ptch");
constexpr unsigned long kNoPartType = AEventCode("none");

// The id that asks every package of a backup walk.
constexpr unsigned long kEveryPackageId = 0xFFFFFFFF;

struct PartId {
  unsigned long packageId = 0;
  unsigned long partIndex = 0;
};

// Where a package comes from. Bit 0 of the format word: in memory (the part source's first word is its
// address); clear: streamed through a part pipe (the part source holds the ring's shared-memory id and
// the filling task's port). Low byte 3: in memory, mapped from a store; low byte 1: a source whose
// packages are not validated and after which a validator package may be taken up.
struct SourceType {
  unsigned long format = 0;
  unsigned long data = 0;  // carried with the package, not interpreted
};

constexpr unsigned long kSourceInMemoryBit = 1;
constexpr unsigned long kSourceLowByteMask = 0xFF;
constexpr unsigned long kSourceUnvalidated = 1;
constexpr unsigned long kSourceFromStore = 3;
constexpr unsigned long kSourcePipe = 2;

inline bool IsMemorySource(const SourceType& type) {
  return (type.format & kSourceInMemoryBit) != 0;
}

struct PartSource {
  uintptr_t location = 0;  // memory: the package's address; pipe: the ring's shared-memory id
  unsigned long port = 0;  // pipe: the port of the task that fills the ring
};

class TPkEvent : public TAEvent {
 public:
  explicit TPkEvent(unsigned long code) : fEventCode(code) { fEventID = kPackageEventId; }

  unsigned long fEventCode;
  long fResult = 0;
};

class TPkRegisterEvent : public TPkEvent {
 public:
  TPkRegisterEvent(unsigned long type = 0, unsigned long port = 0)
      : TPkEvent(kPkRegisterCode), fPartType(type), fPortId(port) {}
  unsigned long fPartType;
  unsigned long fPortId;
};

class TPkUnregisterEvent : public TPkEvent {
 public:
  explicit TPkUnregisterEvent(unsigned long type = 0) : TPkEvent(kPkUnregisterCode), fPartType(type) {}
  unsigned long fPartType;
};

class TPkBeginLoadEvent : public TPkEvent {
 public:
  TPkBeginLoadEvent() : TPkEvent(kPkBeginLoadCode) {}
  unsigned long fRequesterPort = 0;
  unsigned long fRequesterSecondPort = 0;
  SourceType fSourceType;
  PartSource fSource;
  unsigned char fFlag = 1;  // senders set 1; not read
  // Filled in the reply.
  unsigned long fPackageId = 0;
  unsigned long fSize = 0;
  unsigned long fNumberOfParts = 0;
  unsigned long fVersion = 0;
  unsigned long fSizeOfSize2 = 0;
  UniChar fName[kPackageNameCharacters] = {};
  unsigned char fRestart = 0;
  unsigned char fDispatchOnly = 0;
};

class TPkRemoveEvent : public TPkEvent {
 public:
  TPkRemoveEvent(unsigned long id = 0, unsigned long port = 0, unsigned long secondPort = 0)
      : TPkEvent(kPkRemoveCode), fPackageId(id), fRequesterPort(port), fRequesterSecondPort(secondPort) {}
  unsigned long fPackageId;
  unsigned long fRequesterPort;
  unsigned long fRequesterSecondPort;
};

class TPkPartRemoveEvent : public TPkEvent {
 public:
  TPkPartRemoveEvent() : TPkEvent(kPkPartRemoveCode) {}
  PartId fPartId;
  long fKind = 0;
  unsigned long fType = 0;
  long fRemoveObject = 0;
};

class TPkSafeToDeactivate : public TPkEvent {
 public:
  explicit TPkSafeToDeactivate(unsigned long id = 0) : TPkEvent(kPkSafeToDeactivateCode), fPackageId(id) {}
  unsigned long fPackageId;
  unsigned char fSafe = 0;
};

class TPkBackupEvent : public TPkEvent {
 public:
  TPkBackupEvent() : TPkEvent(kPkBackupCode) {}
  long fIndex = 0;  // in and out
  unsigned long fAskedId = kEveryPackageId;
  PartSource fSource;
  unsigned long fRequesterPort = 0;
  unsigned long fRequesterSecondPort = 0;
  // The reply.
  unsigned long fSize = 0;
  unsigned long fPackageId = 0;
  unsigned long fVersion = 0;
  SourceType fSourceType;
  unsigned long fFlags = 0;
  unsigned long fModifyDate = 0;
  UniChar fName[kPackageNameCharacters] = {};
  unsigned char fFlag = 1;  // senders set 1
};

constexpr unsigned long kPartInfoBytesSent = 64;
constexpr unsigned long kCompressorNameBytes = 32;

class TPkPartInstallEvent : public TPkEvent {
 public:
  TPkPartInstallEvent() : TPkEvent(kPkPartInstallCode) {}
  PartId fPartId;
  ExtendedPartInfo fInfo;
  SourceType fSourceType;
  PartSource fSource;
  unsigned char fInfoBytes[kPartInfoBytesSent] = {};
  char fCompressor[kCompressorNameBytes] = {};
};

// A part handler's answer to an install: the value handed back with the remove event, and whether the
// handler took the part.
class TPkPartInstallEventReply : public TPkEvent {
 public:
  TPkPartInstallEventReply() : TPkEvent(0) {}
  long fRemoveObject = 0;
  unsigned char fAccepted = 0;
};
