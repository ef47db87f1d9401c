// Events that reach the script world from outside its task: a script message run on a root-view
// variable ('scpt', with `SendRunScriptEvent` waiting for its integer answer), a package arriving in or
// leaving the internal store ('scp!'), an interconnect coming or going ('ic  '), and events for
// external handlers found by their type ('xvlt').
#pragma once

#include "base/List.h"
#include "base/Protocols.h"
#include "system/world/VeltEventHandler.h"
#include "system/world/WorldErrors.h"

constexpr long kRunScriptNameBytes = 64;

// The run-script event, 184 bytes as sent:
//   +0   class 'velt', id 'idle', code 'scpt' (three words)
//   +24  receiver name: 64 bytes, zero-terminated, at most 63 characters (longer names are cut)
//   +88  message name: 64 bytes, likewise
//   +152 data: a pointer to bytes handed to the script, or null
//   +160 data length in bytes
//   +168 error (answer): 0 or an error code
//   +176 result (answer): an integer
class TRunScriptEvent : public TVeltWorldEvent {
 public:
  TRunScriptEvent();
  TRunScriptEvent(const char* receiverName, const char* messageName, const void* data, unsigned long length);
  char fReceiverName[kRunScriptNameBytes] = {};
  char fMessageName[kRunScriptNameBytes] = {};
  const void* fData = nullptr;
  unsigned long fDataLength = 0;
  long fError = 0;
  long fResult = 0;
};
static_assert(sizeof(TRunScriptEvent) == 184);

// A package event: command 1 a new package, anything else one removed.
class TSCPEvent : public TVeltWorldEvent {
 public:
  TSCPEvent() : TVeltWorldEvent(kVeltEventPackage) {}
  unsigned long fCommand = 0;
  unsigned long fPackageId = 0;
};

// An interconnect event: state 1 connected, anything else disconnected.
class TInterConnectEvent : public TVeltWorldEvent {
 public:
  TInterConnectEvent() : TVeltWorldEvent(kVeltEventInterConnect) {}
  unsigned long fState = 0;
};

// An event for an external handler, found by its four-character type.
class TExternalVeltEvent : public TVeltWorldEvent {
 public:
  TExternalVeltEvent() : TVeltWorldEvent(kVeltEventExternal) {}
  unsigned long fType = 0;
  long fError = 0;
};

inline constexpr char kExternalVeltEventHandlerInterface[] = "TExternalVeltEventHandler";

// The protocol interface of external handlers; an implementation's capability is the four-character
// name of the type it handles.
class TExternalVeltEventHandler : public TProtocol {
 public:
  static TExternalVeltEventHandler* New(const char* implementationName);
  virtual long HandleEvent(TExternalVeltEvent* event) = 0;
};

// One entry of the external handler list.
struct SExternalVeltEventListEntry {
  unsigned long type = 0;
  TExternalVeltEventHandler* handler = nullptr;
};

// Matches an entry whose type is the tester's.
class TExternalVeltEventListTypeTester : public CItemTester {
 public:
  void SetType(unsigned long type) { fType = type; }
  int TestItem(const void* item) const override;

 private:
  unsigned long fType = 0;
};

// Matches an entry whose handler is the tester's.
class TExternalVeltEventListHandlerTester : public CItemTester {
 public:
  void SetHandler(const TExternalVeltEventHandler* handler) { fHandler = handler; }
  int TestItem(const void* item) const override;

 private:
  const TExternalVeltEventHandler* fHandler = nullptr;
};

// The external handler list, made on first use (null before); its items are the entries, which the
// list owns.
extern CList* gExternalVeltEventHandlerList;

long SendRunScriptEvent(const char* receiverName, const char* messageName, const void* data,
                        unsigned long length, long* result);
void HandleRunScriptEvent(TRunScriptEvent* event);
void HandleSCPEvent(TSCPEvent* event);
void HandleInterConnect(TInterConnectEvent* event);
void HandleExternalVeltEvent(TExternalVeltEvent* event);
// Removes a handler entry (by handler when given, else by type); with `destroy` deletes the handler.
long DeleteExternalVeltEventHandler(unsigned long type, TExternalVeltEventHandler* handler, bool destroy);
