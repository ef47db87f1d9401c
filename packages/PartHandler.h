// Part handlers: objects in any task world that register a part type with the package manager and
// then receive that type's install and remove events in their own world's task.
#pragma once

#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "packages/PackageEvents.h"

class CPipe;
class TPartHandler;

class TPartEventHandler : public TAEventHandler {
 public:
  explicit TPartEventHandler(TPartHandler* handler) : fHandler(handler) {}
  bool AETestEvent(TAEvent* event) override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

 private:
  TPartHandler* fHandler;
};

class TPartHandler {
 public:
  TPartHandler() = default;
  // Unregisters, then deletes the event handler, the message and the register event.
  virtual ~TPartHandler();
  TPartHandler(const TPartHandler&) = delete;
  TPartHandler& operator=(const TPartHandler&) = delete;

  virtual long Install(const PartId& part, SourceType type, PartInfo* info) = 0;
  virtual long Remove(const PartId& part, unsigned long type, long removeObject) = 0;
  virtual long GetBackupInfo(const PartId& part, unsigned long, long, PartInfo* info, unsigned long,
                             unsigned char* backup);
  virtual long Backup(const PartId& part, long, CPipe* pipe);
  // Reads the part from a part pipe into the buffer; the default reads exactly the part's size.
  virtual long Expand(void* buffer, CPipe* pipe, PartInfo* info);

  // Records the type, installs the event handler in the calling task's world and registers.
  long Init(unsigned long type);
  long Register();
  long Unregister();

  // The install event's handling: the virtual install, then the answer unless already given.
  void Install(TPkPartInstallEvent* event);
  void Remove(TPkPartRemoveEvent* event);
  // Answers the current install now, so the manager goes on while the handler keeps working.
  void ReplyImmed(long result);
  void SetRemoveObjPtr(long removeObject) { fRemoveObject = removeObject; }
  void RejectPart() { fAccepted = 0; }
  // The part's address for a memory source, else 0.
  uintptr_t GetSourcePtr() const;
  // Copies the part's data into the buffer, from memory or through a part pipe.
  long Copy(void* buffer);

  unsigned long GetType() const { return fType; }
  bool IsRegistered() const { return fNotRegistered == 0; }

 private:
  void Answer(long result);

  unsigned long fType = kNoPartType;
  SourceType fSourceType;
  PartSource fSource;
  ExtendedPartInfo* fPartInfo = nullptr;
  long fRemoveObject = 0;
  unsigned char fAccepted = 0;
  unsigned char fNotRegistered = 1;
  TPartEventHandler* fEventHandler = nullptr;
  TUAsyncMessage* fMessage = nullptr;
  TPkRegisterEvent* fRegisterEvent = nullptr;
  TPkRegisterEvent fRegisterReply;
  unsigned char fReplied = 0;
  TPkPartInstallEventReply fReply;
};
