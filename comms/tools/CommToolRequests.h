// The messages between a comm tool and its clients: request and reply records, the request kinds with
// the channel each uses, and the control request codes. Records are copied between tasks byte for byte,
// so their layouts are fixed (the static_asserts below hold them); every field is a 64-bit host-order
// word unless it is a flag byte, and each constructor writes the header and defaults and clears the rest.
//
// Every record begins with the event header:
//   +0   event class 'velt'
//   +8   event id 'comt'
// A reply's word at +24 is its own size, the bytes the tool copies back.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "comms/tools/Option.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"

class CBufferList;
class CBufferSegment;
class TOptionArray;
class TOptionIterator;

constexpr unsigned long kCommToolEventId = AEventCode("comt");

// Request kinds (`CommToolRequestType`): one bit each, sent as the message type. Each kind has its own
// channel (`CommToolChannelNumber`), the base-2 logarithm of the kind.
enum CommToolRequestType : unsigned long {
  kCommToolGetRequestType = 1,
  kCommToolPutRequestType = 2,
  kCommToolControlRequestType = 4,
  kCommToolGetEventRequestType = 8,
  kCommToolKillRequestType = 16,
  kCommToolStatusRequestType = 32,
  kCommToolResArbRequestType = 64,
};
enum CommToolChannelNumber : long {
  kCommToolGetChannel = 0,
  kCommToolPutChannel = 1,
  kCommToolControlChannel = 2,
  kCommToolGetEventChannel = 3,
  kCommToolKillChannel = 4,
  kCommToolStatusChannel = 5,
  kCommToolResArbChannel = 6,
  kCommToolChannelCount = 7,
};
// The channel of a request kind; -1 for a type that is no single known kind.
constexpr long CommToolChannel(unsigned long kind) {
  if (kind == 0 || kind > kCommToolResArbRequestType || !std::has_single_bit(kind)) return -1;
  return std::countr_zero(kind);
}
// The kind bits of a message type; kinds above 64 with the reply bit clear are generic requests.
constexpr unsigned long kCommToolRequestKindMask = 0x7FFFFF;
// A message type with this bit answers an asynchronous message the tool itself sent.
constexpr unsigned long kCommToolCompletionBit = 0x2000000;
// The user reference of another tool's answer to options this tool forwarded.
constexpr unsigned long kCommToolForwardedOptionsRefCon = 20000;
// A kill request's default mask: get, put, control and comm-event requests.
constexpr unsigned long kCommToolDefaultKillMask = kCommToolGetRequestType | kCommToolPutRequestType |
                                                   kCommToolControlRequestType | kCommToolGetEventRequestType;

// Control request codes.
enum CommToolControlCode : unsigned long {
  kCommToolGetEventCode = 0,  // the control record sent on the comm-event channel
  kCommToolOpen = 1,
  kCommToolClose = 2,
  kCommToolConnect = 3,
  kCommToolListen = 4,
  kCommToolAccept = 5,
  kCommToolDisconnect = 6,
  kCommToolRelease = 7,  // an orderly disconnect once the output has drained
  kCommToolBind = 8,
  kCommToolUnbind = 9,
  kCommToolOptionMgmt = 10,
  kCommToolGetProtAddr = 11,
};

// Status kinds and resource arbitration kinds.
constexpr unsigned long kCommToolStatusConnectionState = 1;
constexpr unsigned long kCommToolResArbRelease = 1;
constexpr unsigned long kCommToolResArbClaimNotify = 2;

// The event header of every record.
class TCommToolAEvent : public TAEvent {
 public:
  TCommToolAEvent() {
    fEventClass = kSystemEventClass;
    fEventID = kCommToolEventId;
  }

 protected:
  // Clears a record's bytes from `from` up to `size`: every field and padding byte that a constructor
  // sets no default for is zero, since the records travel byte for byte.
  void ClearFrom(size_t from, size_t size) {
    std::memset(reinterpret_cast<char*>(this) + from, 0, size - from);
  }
};
static_assert(sizeof(TCommToolAEvent) == 16);

// Options or data as a request carries them: an address in the client's own task, or, with the
// request's shared flag set, the id of the client's shared memory object.
union TCommToolOptions {
  TOptionArray* array;
  unsigned long sharedMemId;
};
union TCommToolData {
  CBufferList* list;
  CBufferSegment* segment;
  unsigned long sharedMemId;
};

// ----- Requests -----

//   +16  control code
class TCommToolControlRequest : public TCommToolAEvent {
 public:
  explicit TCommToolControlRequest(unsigned long code = kCommToolGetEventCode) : fRequestCode(code) {}
  unsigned long fRequestCode;
};
static_assert(sizeof(TCommToolControlRequest) == 24);

//   +24  options  +32  option count  +40  options shared (byte)
class TCommToolOpenRequest : public TCommToolControlRequest {
 public:
  TCommToolOpenRequest() : TCommToolControlRequest(kCommToolOpen) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  TCommToolOptions fOptions;
  long fOptionCount;
  unsigned char fOptionsShared;
};
static_assert(sizeof(TCommToolOpenRequest) == 48);

//   +24, +32  reserved  +40  options  +48  option count  +56  connect data  +64  connect value
//   +72  shared (byte), for both options and data. Code 3 connects, 4 listens, 5 accepts.
class TCommToolConnectRequest : public TCommToolControlRequest {
 public:
  explicit TCommToolConnectRequest(unsigned long code = kCommToolConnect) : TCommToolControlRequest(code) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  unsigned long fReserved1;
  unsigned long fReserved2;
  TCommToolOptions fOptions;
  long fOptionCount;
  TCommToolData fData;
  long fConnectValue;
  unsigned char fShared;
};
static_assert(sizeof(TCommToolConnectRequest) == 80);

//   +24 .. +48  cleared, not read by the generic tool
class TCommToolDisconnectRequest : public TCommToolControlRequest {
 public:
  TCommToolDisconnectRequest() : TCommToolControlRequest(kCommToolDisconnect) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  unsigned long fReserved[4];
};
static_assert(sizeof(TCommToolDisconnectRequest) == 56);

//   +24, +32  reserved  +40  options shared (byte)  +41  reserved (byte); sent as 64 bytes: +48  options
//   +56  option count
class TCommToolBindRequest : public TCommToolControlRequest {
 public:
  TCommToolBindRequest() : TCommToolControlRequest(kCommToolBind) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  unsigned long fReserved1;
  unsigned long fReserved2;
  unsigned char fOptionsShared;
  unsigned char fReserved3;
  TCommToolOptions fOptions;
  long fOptionCount;
};
constexpr unsigned long kCommToolBindRequestSize = 48;
constexpr unsigned long kCommToolBindRequestWithOptionsSize = 64;
static_assert(sizeof(TCommToolBindRequest) == kCommToolBindRequestWithOptionsSize);

//   +24  options  +32  option count  +40  management opcode (0x300, 0x400, 0x500)
//   +48  options shared (byte)  +49  reserved (byte)
class TCommToolOptionMgmtRequest : public TCommToolControlRequest {
 public:
  TCommToolOptionMgmtRequest() : TCommToolControlRequest(kCommToolOptionMgmt) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  TCommToolOptions fOptions;
  long fOptionCount;
  unsigned long fOpCode;
  unsigned char fOptionsShared;
  unsigned char fReserved;
};
static_assert(sizeof(TCommToolOptionMgmtRequest) == 56);

//   +24, +32 and the byte at +40  cleared
class TCommToolGetProtAddrRequest : public TCommToolControlRequest {
 public:
  TCommToolGetProtAddrRequest() : TCommToolControlRequest(kCommToolGetProtAddr) {
    ClearFrom(sizeof(TCommToolControlRequest), sizeof *this);
  }
  unsigned long fReserved1;
  unsigned long fReserved2;
  unsigned char fReserved3;
};
static_assert(sizeof(TCommToolGetProtAddrRequest) == 48);

//   +16  buffer  +24  threshold  +32  immediate (byte)  +33  framed (byte)  +34  shared (byte)
//   sent as 56 bytes: +40  options  +48  option count (shared when the data is)
class TCommToolGetRequest : public TCommToolAEvent {
 public:
  TCommToolGetRequest() { ClearFrom(sizeof(TCommToolAEvent), sizeof *this); }
  TCommToolData fData;
  unsigned long fThreshold;
  unsigned char fImmediate;
  unsigned char fFrameData;
  unsigned char fShared;
  TCommToolOptions fOptions;
  long fOptionCount;
};
constexpr unsigned long kCommToolGetRequestSize = 40;
constexpr unsigned long kCommToolGetRequestWithOptionsSize = 56;
static_assert(sizeof(TCommToolGetRequest) == kCommToolGetRequestWithOptionsSize);

//   +16  buffer  +24  byte count of a shared buffer  +32  shared (byte)  +33  framed (byte)
//   +34  end of frame (byte); sent as 56 bytes: +40  options  +48  option count
class TCommToolPutRequest : public TCommToolAEvent {
 public:
  TCommToolPutRequest() { ClearFrom(sizeof(TCommToolAEvent), sizeof *this); }
  TCommToolData fData;
  unsigned long fSize;
  unsigned char fShared;
  unsigned char fFrameData;
  unsigned char fEndOfFrame;
  TCommToolOptions fOptions;
  long fOptionCount;
};
constexpr unsigned long kCommToolPutRequestSize = 40;
constexpr unsigned long kCommToolPutRequestWithOptionsSize = 56;
static_assert(sizeof(TCommToolPutRequest) == kCommToolPutRequestWithOptionsSize);

//   +16  the request kinds to kill
class TCommToolKillRequest : public TCommToolAEvent {
 public:
  TCommToolKillRequest() : fRequestTypeMask(kCommToolDefaultKillMask) {}
  unsigned long fRequestTypeMask;
};
static_assert(sizeof(TCommToolKillRequest) == 24);

//   +16  status kind  +24  id of a shared memory object that receives the 4-byte state
class TCommToolStatusRequest : public TCommToolAEvent {
 public:
  TCommToolStatusRequest() : fStatusKind(kCommToolStatusConnectionState), fStatusMemId(0) {}
  unsigned long fStatusKind;
  unsigned long fStatusMemId;
};
static_assert(sizeof(TCommToolStatusRequest) == 32);

//   +16  kind (1 release request, 2 claim notification)  +24, +32  the resource's name and type
class TCommToolResArbRequest : public TCommToolAEvent {
 public:
  TCommToolResArbRequest() : fKind(0), fResName(nullptr), fResType(nullptr) {}
  unsigned long fKind;
  unsigned char* fResName;
  unsigned char* fResType;
};
static_assert(sizeof(TCommToolResArbRequest) == 40);

// ----- Replies -----

//   +16  result  +24  size of the reply
class TCommToolReply : public TCommToolAEvent {
 public:
  TCommToolReply() : fResult(0), fSize(32) {}
  long fResult;
  unsigned long fSize;

 protected:
  explicit TCommToolReply(unsigned long size) : fResult(0), fSize(size) {}
};
static_assert(sizeof(TCommToolReply) == 32);

//   +32  bytes sent
class TCommToolPutReply : public TCommToolReply {
 public:
  TCommToolPutReply() : TCommToolReply(40), fPutBytesCount(0) {}
  unsigned long fPutBytesCount;
};
static_assert(sizeof(TCommToolPutReply) == 40);

//   +32  end of frame (byte)  +40  bytes received
class TCommToolGetReply : public TCommToolReply {
 public:
  TCommToolGetReply() : TCommToolReply(48) { ClearFrom(sizeof(TCommToolReply), sizeof *this); }
  unsigned char fEndOfFrame;
  unsigned long fGetBytesCount;
};
static_assert(sizeof(TCommToolGetReply) == 48);

//   +32  the tool's port, to which every later request for the connection goes
class TCommToolOpenReply : public TCommToolReply {
 public:
  TCommToolOpenReply() : TCommToolReply(40), fPortId(0) {}
  unsigned long fPortId;
};
static_assert(sizeof(TCommToolOpenReply) == 40);

//   +32  connect value (connect, listen and accept)
class TCommToolConnectReply : public TCommToolReply {
 public:
  TCommToolConnectReply() : TCommToolReply(40), fConnectValue(0) {}
  long fConnectValue;
};
static_assert(sizeof(TCommToolConnectReply) == 40);

//   +32  cleared
class TCommToolBindReply : public TCommToolReply {
 public:
  TCommToolBindReply() : TCommToolReply(40), fReserved(0) {}
  unsigned long fReserved;
};
static_assert(sizeof(TCommToolBindReply) == 40);

//   +32  event code  +40  event time (16 bytes)  +56  event value  +64  service id of the tool
class TCommToolGetEventReply : public TCommToolReply {
 public:
  TCommToolGetEventReply() : TCommToolReply(72), fEventCode(0), fEventValue(0), fServiceId(0) {}
  unsigned long fEventCode;
  TTime fEventTime;
  unsigned long fEventValue;
  unsigned long fServiceId;
};
static_assert(sizeof(TCommToolGetEventReply) == 72);

// ----- Records kept inside tools -----

// How a tool walks the options of one request.
class TCommToolOptionInfo {
 public:
  unsigned long fFlags = 0;
  unsigned long fChannel = 2;  // the channel kind the options came on
  long fOptionCount = 0;
  TOptionArray* fOptions = nullptr;
  TOption* fCurrentOption = nullptr;
  TOptionIterator* fOptionsIterator = nullptr;
};

// Where a tool parks a message token.
class TCommToolMsgContainer {
 public:
  unsigned long fRequestType = 0;
  TUMsgToken fToken;
  unsigned long fReserved = 0;
};
