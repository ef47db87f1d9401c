// The name server: a task world on well-known port 2 that keeps (name, type) registrations with two
// values each, answers clients waiting for a name to come or go, keeps per system event code the
// ports that want to hear of it, and answers the system gestalt selectors. Clients reach it through
// `TUNameServer`, `TSystemEvent` and `TUGestalt`; names and types travel in shared-memory objects.
#pragma once

#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"

// Commands of the requests.
constexpr unsigned long kRegisterName = 1;
constexpr unsigned long kUnregisterName = 2;
constexpr unsigned long kWaitForRegister = 3;
constexpr unsigned long kWaitForUnregister = 4;
constexpr unsigned long kLookupName = 5;
constexpr unsigned long kRegisterForSystemEvent = 7;
constexpr unsigned long kUnregisterForSystemEvent = 8;
constexpr unsigned long kSendSystemEvent = 9;
constexpr unsigned long kGestaltRequest = 10;
constexpr unsigned long kResourceArbitration = 11;

constexpr long kOSErrNameNotRegistered = -10067;
constexpr long kOSErrNameAlreadyRegistered = -10068;
constexpr long kOSErrResourceRefused = -10078;

// Selectors in this range are answered by the name server and cannot be registered.
constexpr unsigned long kGestaltSystemFirst = 0x1000002;
constexpr unsigned long kGestaltSystemLast = 0x2000000;

struct TNameServerRequest {
  unsigned long fCommand;
};

// 56 bytes.
struct TNameRequest : TNameServerRequest {
  unsigned long fValue;
  unsigned long fSpec;
  unsigned long fReserved1;
  unsigned long fReserved2;
  unsigned long fNameMemId;
  unsigned long fTypeMemId;
};

// 40 bytes.
struct TSysEventRequest : TNameServerRequest {
  unsigned long fEventCode;
  unsigned long fPortOrMsgId;
  unsigned long fSendTimeout;
  unsigned long fMessageType;
};

// 16 bytes.
struct TGestaltRequest : TNameServerRequest {
  unsigned long fSelector;
};

// Operations of a resource arbitration request.
constexpr unsigned long kResourceClaim = 1;
constexpr unsigned long kResourceUnclaim = 2;
constexpr unsigned long kResourcePassiveClaim = 3;
constexpr unsigned long kResourcePassiveUnclaim = 4;

// 80 bytes.
struct TResArbitrationRequest : TNameServerRequest {
  unsigned long fReserved[4];
  unsigned long fNameMemId;
  unsigned long fTypeMemId;
  unsigned long fOperation = kResourceClaim;
  unsigned long fPortId;
  unsigned long fDataMemId;  // 0 when the claimant gives no data
};

// What the holder of a resource is told (event id 'comt', 40 bytes): kind 1 asks it to give the
// resource up, kind 2 says the resource is free. The name and type point into the name server.
constexpr unsigned long kResourceEventId = 0x636F6D74;  // 'comt'
constexpr unsigned long kResourceGiveUp = 1;
constexpr unsigned long kResourceFree = 2;
// How long a holder has to answer: 30 seconds.
constexpr unsigned long kResourceNotifyTimeout = 110592000;

struct TResNotifyEvent : TAEvent {
  unsigned long fKind = 0;
  const char* fName = nullptr;
  const char* fType = nullptr;
};

// The holder's answer to a kind 1 question (32 bytes): 0 gives the resource up.
struct TResAnswerEvent : TAEvent {
  long fResult = 0;
  unsigned long fSize = 32;
};

// 24 bytes.
struct TNameServerReply {
  unsigned long fValue;
  unsigned long fSpec;
  long fResult;
};

// The sizes clients and the server agree on.
static_assert(sizeof(TNameRequest) == 56 && sizeof(TSysEventRequest) == 40 && sizeof(TGestaltRequest) == 16 &&
              sizeof(TResArbitrationRequest) == 80 && sizeof(TNameServerReply) == 24);
static_assert(sizeof(TResNotifyEvent) == 40 && sizeof(TResAnswerEvent) == 32);

struct TObjectNameEntry;
struct TObjectNameWaiter;
struct EventMasterListItem;
struct TResArbitrationInfo;

// One of the sixteen buckets: its register waiters, unregister waiters and registrations.
struct TObjectNameList {
  TObjectNameWaiter* fRegisterWaiters;
  TObjectNameWaiter* fUnregisterWaiters;
  TObjectNameEntry* fEntries;
};

constexpr int kNameBuckets = 16;

class TNameServer : public TUTaskWorld {
 public:
  TNameServer() = default;
  unsigned long GetSizeOf() override { return sizeof(*this); }
  long TaskConstructor() override;
  void TaskDestructor() override;
  void TaskMain() override;

  // The bucket of a name: the sum of its bytes, unsigned, modulo 16.
  static unsigned long Hash(const char* name);

 private:
  void ServeNames(unsigned long command, TNameRequest* request, TUMsgToken* token);
  long Register(char* name, char* type, unsigned long value, unsigned long spec);
  long Unregister(const char* name, const char* type);
  TObjectNameEntry* Find(const char* name, const char* type);
  long RegisterForEvent(const TSysEventRequest& request);
  long UnregisterForEvent(const TSysEventRequest& request);
  void ServeGestalt(const TGestaltRequest& request, TUMsgToken* token);
  void StartBroadcast(const TSysEventRequest& request, TUMsgToken* token);
  // Sends the broadcast to the receivers after the last one tried until a send succeeds; false when
  // none is left.
  bool SendToNextReceiver();
  void ContinueBroadcast();
  // Resource arbitration: the request's operation on the registration's record. Answers the result
  // word, or 1 when the claimant is answered later.
  long Arbitrate(TObjectNameEntry* entry, const TResArbitrationRequest& request, TUMsgToken* token);
  long Claim(TObjectNameEntry* entry, const TResArbitrationRequest& request, TUMsgToken* token);
  long PassiveClaim(TObjectNameEntry* entry, const TResArbitrationRequest& request, TUMsgToken* token);
  // A holder's answer to the question asked for the record behind the completion's reference.
  void FinishQuestion(unsigned long refCon);
  // Deletes a record unless a question is out for it (its answer then decides).
  void DropRecord(TObjectNameEntry* entry);

  TUPort fRequestPort;
  EventMasterListItem* fEvents = nullptr;
  // The broadcast that runs: its code, the client's message object, the last receiver tried, whether
  // any send succeeded, and the request's token answered at its end.
  unsigned char fBroadcasting = 0;
  unsigned char fBroadcastReached = 0;
  unsigned char fBroadcastStarted = 0;
  unsigned long fBroadcastCode = 0;
  unsigned long fBroadcastMsgId = 0;
  unsigned long fLastReceiver = 0;
  TUMsgToken fBroadcastToken;
  TUSharedMem fBroadcastReplyMem;
  char* fName = nullptr;
  char* fType = nullptr;
  TObjectNameList fBuckets[kNameBuckets] = {};
  // The records whose question is out, so that a completion's reference is checked before use.
  TResArbitrationInfo* fAsking = nullptr;
};

// The address of the name server's port handle once it runs.
extern TUPort* gNameServer;

// Builds a name server and starts it as task 'name' with a port; answers the start.
long InitNameServer();

class TUNameServer {
 public:
  TUNameServer();
  virtual ~TUNameServer();
  TUNameServer(const TUNameServer&) = delete;
  TUNameServer& operator=(const TUNameServer&) = delete;

  long RegisterName(const char* name, const char* type, unsigned long value, unsigned long spec);
  long UnRegisterName(const char* name, const char* type);
  long WaitForRegister(const char* name, const char* type, unsigned long* value, unsigned long* spec);
  long WaitForUnregister(const char* name, const char* type);
  long Lookup(const char* name, const char* type, unsigned long* value, unsigned long* spec);

  // Resource arbitration: a claim asks the holder (if any) to give the resource up and answers 0
  // when it is granted; a passive claim waits for the resource to come free and is told so.
  long ResourceClaim(const char* name, const char* type, unsigned long portId, unsigned long dataMemId);
  long ResourcePassiveClaim(const char* name, const char* type, unsigned long portId,
                            unsigned long dataMemId);
  long ResourceUnclaim(const char* name, const char* type);
  long ResourcePassiveUnclaim(const char* name, const char* type);
  // Answers the send's error when there is one, else the reply's result word.
  static long ResourceArbitrationRequest(TUPort& port, TUSharedMem* nameMem, TUSharedMem* typeMem,
                                         const char* name, const char* type, unsigned long operation,
                                         unsigned long portId, unsigned long dataMemId);

 private:
  long Request(unsigned long command, const char* name, const char* type, unsigned long value,
               unsigned long spec, TNameServerReply* reply);

  TUPort fPort;
  TUSharedMem* fNameMem = nullptr;
  TUSharedMem* fTypeMem = nullptr;
};

// Configuration values registered under four-character codes, the code's characters most significant
// byte first making the name.
class TUConfigServer : public TUNameServer {
 public:
  long GetDefaultHWLoc(unsigned long code, unsigned long* value, unsigned long* spec);
  // Unregisters the code's location and, for a value not 0, registers it anew; answers the last step.
  long SetDefaultHWLoc(unsigned long code, unsigned long value, unsigned long spec);
  long GetDefaultConfig(unsigned long code, const char* type, unsigned long* value, unsigned long* spec);
  long SetDefaultConfig(unsigned long code, const char* type, unsigned long value, unsigned long spec);
  long RegisterULongName(unsigned long code, const char* type, unsigned long value, unsigned long spec);
  long UnRegisterULongName(unsigned long code, const char* type);
  long LookupULongName(unsigned long code, const char* type, unsigned long* value, unsigned long* spec);
};

// The four characters of a code, most significant byte first, and a terminating zero.
void ULongStrToCStr(unsigned long code, char name[5]);

// A client for one system event code.
class TSystemEvent {
 public:
  explicit TSystemEvent(unsigned long eventCode);
  void SetEvent(unsigned long eventCode) { fEventCode = eventCode; }
  unsigned long EventCode() const { return fEventCode; }
  long RegisterForSystemEvent(unsigned long portId, unsigned long messageType, unsigned long timeout);
  long UnRegisterForSystemEvent(unsigned long portId);

 protected:
  long Request(const TSysEventRequest& request, unsigned long type = 0);

  TUPort fPort;
  unsigned long fEventCode;
};

// Broadcasts one system event code to its receivers through the name server.
class TSendSystemEvent : public TSystemEvent {
 public:
  explicit TSendSystemEvent(unsigned long eventCode) : TSystemEvent(eventCode) {}
  // Makes the message object that carries the data.
  long Init();
  // Sends the data to every receiver in port order and returns when the broadcast is over.
  long SendSystemEvent(void* data, unsigned long size);
  // Starts the broadcast from `message` without waiting for it; a reply buffer that is not all ones
  // gets a copy of the data's first bytes. -10006 for data of all ones.
  long SendSystemEvent(TUAsyncMessage* message, void* data, unsigned long size, void* replyBuffer,
                       unsigned long replySize);

 private:
  TUSharedMemMsg fMessage;
  // The request of an asynchronous broadcast, read by the server after the send returned.
  TSysEventRequest fRequest = {};
};

class TUGestalt {
 public:
  TUGestalt();
  long Gestalt(unsigned long selector, void* buffer, unsigned long* size);
  long Gestalt(unsigned long selector, void* buffer, unsigned long size);
  long RegisterGestalt(unsigned long selector, void* data, unsigned long size);
  long ReplaceGestalt(unsigned long selector, void* data, unsigned long size);

 private:
  TUPort fPort;
};

// Copies a registered gestalt value out of the memory of the task that registered it (`std::memcpy`).
// A bad address there arrives as an "evt.ex.abt" exception, which `Gestalt` turns into its result; the
// host raises no such fault by itself, so a test puts a copy here that throws one.
extern void (*gGestaltCopyData)(void* to, const void* from, unsigned long size);

// The registration name of a gestalt selector: lower-case hexadecimal without leading zeros.
void GestaltSelectorName(unsigned long selector, char name[17]);
