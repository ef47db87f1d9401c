// The communications manager: the task world 'cmgr' that starts comm services on request. Given an
// option array naming a service, it finds the `TCMService` implementation registered for the service
// id, lets it build and start a tool task, opens the tool with the client's options and answers with
// the tool's port. It also keeps the last connected device and the last loaded package, relays
// requests to the device-package loader ('scpl'), and reacts to the interconnect request and to the
// power and application-alive system events.
//
// Every request is a `TCMEvent` (class 'velt', id 'comg'), all words 64-bit:
//   +16 request code   +24 result   +32... request data
#pragma once

#include "base/Protocols.h"
#include "comms/tools/OptionArray.h"
#include "kernel/AppWorld.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"

class TCommTool;
class TCMWorld;

constexpr unsigned long kCommManagerName = AEventCode("cmgr");
constexpr unsigned long kSCPLoaderName = AEventCode("scpl");
constexpr unsigned long kCommManagerEventClass = AEventCode("velt");
constexpr unsigned long kCommManagerEventId = AEventCode("comg");
constexpr unsigned long kCommManagerStackSize = 5120;
constexpr int kMaxROMServiceRegistrars = 8;

// Request codes.
constexpr unsigned long kCMStartServiceShared = 1;
constexpr unsigned long kCMStartService = 2;
constexpr unsigned long kCMGetLastDevice = 4;
constexpr unsigned long kCMSetLastDevice = 5;
constexpr unsigned long kCMSCPLoad = 6;
constexpr unsigned long kCMSetLastLoadedPackage = 7;
constexpr unsigned long kCMGetLastLoadedPackage = 8;
constexpr unsigned long kCMInterconnect = 9;

// Error codes.
constexpr long kCMErrAlreadyRunning = -26000;
constexpr long kCMErrUnknownRequest = -26001;
constexpr long kCMErrNoServiceVersion = -26002;
constexpr long kCMErrNoServiceOption = -26004;
constexpr long kCMErrNoServiceImplementation = -26005;
constexpr long kCMErrNoLastDevice = -26008;
constexpr long kCMErrLoaderBusy = -26012;
constexpr long kCMErrNoLastPackage = -26015;

// Reasons the comm manager gives the loader.
constexpr unsigned long kSCPReasonClient = 16;
constexpr unsigned long kSCPReasonInterconnect = 18;
constexpr unsigned long kSCPReasonPowerOn = 48;
constexpr unsigned long kSCPReasonAppAlive = 49;
// Half a second in clock units, the loader's time for the comm manager's own runs.
constexpr unsigned long kSCPCheckTime = 1843000;

// The any-version and highest-version values of `CMGetServiceVersion`.
constexpr unsigned long kCMAnyVersion = 0;
constexpr unsigned long kCMHighestVersion = 0xFFFFFFFF;

class TCMEvent : public TAEvent {
 public:
  TCMEvent() : TCMEvent(0) {}
  explicit TCMEvent(unsigned long code) : fCode(code), fResult(0) {
    fEventClass = kCommManagerEventClass;
    fEventID = kCommManagerEventId;
  }
  unsigned long fCode;
  long fResult;
};
static_assert(sizeof(TCMEvent) == 32);

// +32 options (code 2: a `TOptionArray*`; code 1: a shared memory id)  +40 option count
class TCMStartServiceEvent : public TCMEvent {
 public:
  explicit TCMStartServiceEvent(unsigned long code = kCMStartService) : TCMEvent(code) {}
  unsigned long fOptions = 0;
  long fCount = 0;
};
static_assert(sizeof(TCMStartServiceEvent) == 48);

// A service's port as the comm manager answers it.
class TServiceInfo {
 public:
  void SetPortId(unsigned long port) {
    fPortValid = 1;
    fPortId = port;
  }
  void SetServiceId(unsigned long id) { fServiceId = id; }
  unsigned long GetPortId() const { return fPortId; }
  unsigned long GetServiceId() const { return fServiceId; }
  bool PortValid() const { return fPortValid != 0; }

  unsigned long fPortValid = 0;
  unsigned long fPortId = 0;
  unsigned long fServiceId = 0;
};

// +32 port valid  +40 port id  +48 service id
class TCMStartServiceReply : public TCMEvent {
 public:
  TCMStartServiceReply() : TCMEvent(kCMStartService) {}
  TServiceInfo fInfo;
};
static_assert(sizeof(TCMStartServiceReply) == 56);

// The last connected device (48 bytes): the time it was stored, a word, its type (0: no device),
// manufacturer and version, each a four-character code.
struct TConnectedDevice {
  TTime fTime;
  unsigned long fWord = 0;
  unsigned long fType = 0;
  unsigned long fManufacturer = 0;
  unsigned long fVersion = 0;
};
static_assert(sizeof(TConnectedDevice) == 48);

class TCMDeviceEvent : public TCMEvent {
 public:
  explicit TCMDeviceEvent(unsigned long code) : TCMEvent(code) {}
  TConnectedDevice fDevice;
};
static_assert(sizeof(TCMDeviceEvent) == 80);

// +32 a word  +40 a time in clock units  +48 a four-character code  +56 the reason
class TCMSCPEvent : public TCMEvent {
 public:
  TCMSCPEvent() : TCMEvent(kCMSCPLoad) {}
  unsigned long fWord = 0;
  unsigned long fTime = 0;
  unsigned long fCodeWord = 0;
  unsigned long fReason = 0;
};
static_assert(sizeof(TCMSCPEvent) == 64);

// Codes 7 and 8 (+32, +40: the two words), code 9 (+32: the state).
class TCMWordsEvent : public TCMEvent {
 public:
  explicit TCMWordsEvent(unsigned long code) : TCMEvent(code) {}
  unsigned long fFirst = 0;
  unsigned long fSecond = 0;
};
static_assert(sizeof(TCMWordsEvent) == 48);

// A comm service: made by name through the protocol class registry. Implementations carry the
// capability 'serv' with their service id's four characters and, optionally, 'vern' with a decimal
// version number.
class TCMService : public TProtocol {
 public:
  static TCMService* New(const char* implementationName) {
    return NewProtocolByName<TCMService>("TCMService", implementationName);
  }
  // Builds and starts the service's tool and sends it the open request: 1 when the answer comes later
  // (through `DoneStarting`), 0 when the service is ready, or an error.
  virtual long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) = 0;
  // The start's result, given the tool's open reply.
  virtual long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) = 0;
};

// The service registrars and the loader hooks. The loader hook starts a world that serves the
// 64-byte code-6 request on the port 'scpl'; nothing in the system installs one.
using CommServiceRegistrar = void (*)();
using SCPLoaderProc = long (*)(unsigned long time, unsigned long word, unsigned long code, TUMsgToken* token,
                               unsigned long reason);
extern CommServiceRegistrar gROMServiceRegistrars[kMaxROMServiceRegistrars];
extern int gROMServiceRegistrarCount;
extern SCPLoaderProc gStartSCPLoader;
extern unsigned char gSCPDevicePackageBusy;

// Boot and clients. All answer 0 or a negative error.
long InitializeCommManager();
void CMAddROMServices(CommServiceRegistrar registrar);
long GetCommManagerPort(TUPort* port);
long GetSCPLoaderPort(TUPort* port);
long GetOSPortFromName(unsigned long name, TUPort* port);
long CMSendMessage(TCMEvent* request, unsigned long size, TCMEvent* reply, unsigned long replySize);
long CMStartService(TOptionArray* options, TServiceInfo* serviceInfo);
long CMStartServiceInternal(TOptionArray* options, TServiceInfo* serviceInfo);
long CMGetLastDevice(TConnectedDevice* device);
long CMSetLastDevice(const TConnectedDevice* device);
long CMSCPLoad(unsigned long time, unsigned long word, unsigned long code);
long CMSCPSetLastLoadedPackage(unsigned long first, unsigned long second);
long CMSCPGetLastLoadedPackage(unsigned long* first, unsigned long* second);
long CMGetServiceVersion(unsigned long serviceId, unsigned long* version);

// For services, on the comm manager's task.
long StartCommTool(TCommTool* tool, unsigned long serviceId, TServiceInfo* serviceInfo);
long ServiceToPort(unsigned long serviceId, unsigned long* port, unsigned long taskId = 0);
long OpenCommTool(unsigned long port, TOptionArray* options, TCMService* service);
// A service's `Start` for its comm tool: starts the tool's task from the temporary, which it then deletes
// (only the task's copy is the tool), and sends the open request.
long StartAndOpenCommTool(TCommTool* tool, unsigned long serviceId, TServiceInfo* serviceInfo,
                          TOptionArray* options, TCMService* service);
// A service's `DoneStarting` for its comm tool: the result of the tool's open reply.
long CommToolOpenResult(TAEvent* event, unsigned long size);
