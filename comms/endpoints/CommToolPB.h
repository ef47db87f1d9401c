// Parameter blocks: the records in which an endpoint keeps one outstanding request to its comm tool,
// namely the kernel message that carries it, the request and reply records, and the completion event
// that goes to the client handler when the reply arrives (when `fNotify` is set).
#pragma once

#include "base/BufferList.h"
#include "base/BufferSegment.h"
#include "comms/endpoints/Endpoint.h"
#include "comms/tools/CommToolRequests.h"
#include "kernel/UserPorts.h"

// The request sizes sent to the tool and the reply sizes taken back.
constexpr unsigned long kControlPBRequestSize = sizeof(TCommToolControlRequest);
constexpr unsigned long kBindPBRequestSize = kCommToolBindRequestWithOptionsSize;
constexpr unsigned long kConnectPBRequestSize = sizeof(TCommToolConnectRequest);
constexpr unsigned long kDisconnectPBRequestSize = sizeof(TCommToolDisconnectRequest);
constexpr unsigned long kOptMgmtPBRequestSize = sizeof(TCommToolOptionMgmtRequest);
constexpr unsigned long kKillPBRequestSize = sizeof(TCommToolKillRequest);
constexpr unsigned long kPutPBRequestSize = kCommToolPutRequestWithOptionsSize;
constexpr unsigned long kGetPBRequestSize = kCommToolGetRequestWithOptionsSize;
constexpr unsigned long kPlainReplySize = sizeof(TCommToolReply);
constexpr unsigned long kListenReplySize = sizeof(TCommToolConnectReply);
constexpr unsigned long kEventReplySize = sizeof(TCommToolGetEventReply);
constexpr unsigned long kPutReplySize = sizeof(TCommToolPutReply);
constexpr unsigned long kGetReplySize = sizeof(TCommToolGetReply);

class TCommToolPB {
 public:
  TCommToolPB(unsigned long channel, unsigned long client, unsigned char notify);
  virtual ~TCommToolPB() = default;
  TCommToolPB(const TCommToolPB&) = delete;
  TCommToolPB& operator=(const TCommToolPB&) = delete;

  // The kernel's answer to making the message: 0, or the error that makes the block unusable.
  long InitResult() const { return fInitResult; }
  TCommToolReply* PlainReply() { return fReplyRecord; }
  // The completion event (none for kills and comm events) and, for control requests, the request.
  TEndpointEvent* EventRecord() { return fEventRecord; }
  TCommToolControlRequest* ControlRecord() { return fControlRecord; }

  TUAsyncMessage fMessage;
  unsigned long fChannel;
  unsigned long fClient;
  unsigned char fNotify;

 protected:
  long fInitResult = 0;
  // The block's reply record, whatever its kind: every reply begins with the result.
  TCommToolReply* fReplyRecord = nullptr;
  TEndpointEvent* fEventRecord = nullptr;
  TCommToolControlRequest* fControlRecord = nullptr;
};

// Close (2) and release (7).
class TCommToolControlPB : public TCommToolPB {
 public:
  TCommToolControlPB(unsigned long requestCode, long eventCode, unsigned long client, unsigned char notify);
  TCommToolControlRequest fRequest;
  TCommToolReply fReply;
  TEndpointEvent fEvent;
};

// Bind (8) and unbind (9).
class TCommToolBindPB : public TCommToolPB {
 public:
  TCommToolBindPB(unsigned long requestCode, unsigned long client, unsigned char notify, long eventCode);
  TCommToolBindRequest fRequest;
  TCommToolReply fReply;
  TBindCompleteEvent fEvent;
};

// Connect (3), listen (4) and accept (5).
class TCommToolConnectPB : public TCommToolPB {
 public:
  TCommToolConnectPB(unsigned long requestCode, long eventCode, unsigned long client, unsigned char notify);
  long Prepare(TOptionArray* options, CBufferSegment* data, long* connectValue, unsigned char sync);
  TCommToolConnectRequest fRequest;
  TCommToolConnectReply fReply;
  TConnectCompleteEvent fEvent;
};

class TCommToolDisconnectPB : public TCommToolPB {
 public:
  TCommToolDisconnectPB(unsigned long client, unsigned char notify);
  TCommToolDisconnectRequest fRequest;
  TCommToolReply fReply;
  TDisconnectEvent fEvent;
};

class TCommToolOptMgmtPB : public TCommToolPB {
 public:
  TCommToolOptMgmtPB(unsigned long client, unsigned char notify);
  TCommToolOptionMgmtRequest fRequest;
  TCommToolReply fReply;
  TOptMgmtCompleteEvent fEvent;
};

// A kill of the request kinds in `channels`.
class TCommToolAbortPB : public TCommToolPB {
 public:
  TCommToolAbortPB(unsigned long channels, unsigned long client, unsigned char notify);
  TCommToolKillRequest fRequest;
  TCommToolReply fReply;
};

// The standing request for the tool's comm events.
class TCommToolEventPB : public TCommToolPB {
 public:
  explicit TCommToolEventPB(unsigned long client);
  TCommToolControlRequest fRequest;
  TCommToolGetEventReply fReply;
};

// A send. The segment (made when a send of a byte buffer first needs one) and the buffer list belong
// to the block; the list never owns the buffers in it, which are the block's segment or the caller's.
class TCommToolPutPB : public TCommToolPB {
 public:
  TCommToolPutPB(unsigned long client, unsigned char notify);
  ~TCommToolPutPB() override;
  TCommToolPutRequest fRequest;
  TCommToolPutReply fReply;
  TSndCompleteEvent fEvent;
  CBufferSegment* fSegment = nullptr;
  CBufferList* fList = nullptr;
};

// A receive; as a send, and it remembers whether the receive is framed.
class TCommToolGetPB : public TCommToolPB {
 public:
  TCommToolGetPB(unsigned long client, unsigned char notify);
  ~TCommToolGetPB() override;
  TCommToolGetRequest fRequest;
  TCommToolGetReply fReply;
  TRcvCompleteEvent fEvent;
  CBufferSegment* fSegment = nullptr;
  CBufferList* fList = nullptr;
  unsigned char fFramed = 0;
};
