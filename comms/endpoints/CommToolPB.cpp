/*
 * Builds parameter blocks ready to carry their kind of request. The base constructor records the
 * channel and makes the kernel message; the derived one then points the shared record pointers at
 * its own members and, where it has a completion event, presets that event's code. Code holding a
 * TCommToolPB can so reach the records without knowing the kind, a null pointer meaning that the
 * kind has no such record. InitResult has to be checked before a block is used, because a
 * constructor cannot answer the message's error itself.
 */
#include "comms/endpoints/CommToolPB.h"

TCommToolPB::TCommToolPB(unsigned long channel, unsigned long client, unsigned char notify)
    : fChannel(channel), fClient(client), fNotify(notify) {
  fInitResult = fMessage.Init(1);
}

TCommToolControlPB::TCommToolControlPB(unsigned long requestCode, long eventCode, unsigned long client,
                                       unsigned char notify)
    : TCommToolPB(kCommToolControlRequestType, client, notify), fRequest(requestCode) {
  // These pointers lead into the block itself, so they last exactly as long as it does; a copy
  // would point into its source, which the deleted copy operations rule out.
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fControlRecord = &fRequest;
  fEvent.fCode = eventCode;
}

// Bind and unbind share this block, and nothing checks that the two codes agree: request 8 belongs
// with event -10, request 9 with -11.
TCommToolBindPB::TCommToolBindPB(unsigned long requestCode, unsigned long client, unsigned char notify,
                                 long eventCode)
    : TCommToolPB(kCommToolControlRequestType, client, notify) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fControlRecord = &fRequest;
  fRequest.fRequestCode = requestCode;
  fEvent.fCode = eventCode;
}

TCommToolConnectPB::TCommToolConnectPB(unsigned long requestCode, long eventCode, unsigned long client,
                                       unsigned char notify)
    : TCommToolPB(kCommToolControlRequestType, client, notify), fRequest(requestCode) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fControlRecord = &fRequest;
  fEvent.fCode = eventCode;
}

long TCommToolConnectPB::Prepare(TOptionArray* options, CBufferSegment* data, long* connectValue,
                                 unsigned char sync) {
  // Cleared first, so that a block prepared again keeps nothing from the previous call that this
  // caller leaves out.
  fRequest.fOptions.array = nullptr;
  fRequest.fOptionCount = 0;
  fRequest.fData.segment = nullptr;
  fRequest.fConnectValue = 0;
  fRequest.fShared = 0;
  if (connectValue != nullptr) fRequest.fConnectValue = *connectValue;
  // An empty array is sent as no options at all. Otherwise the request holds the caller's own
  // pointer, not a copy, so the array must outlive the request.
  if (options != nullptr && options->GetArrayCount() > 0) {
    fRequest.fOptions.array = options;
    fRequest.fOptionCount = options->GetArrayCount();
  }
  if (data != nullptr) fRequest.fData.segment = data;
  // Only an asynchronous call needs the event. It keeps the caller's options pointer even where
  // the request dropped an empty array.
  if (sync == 0) {
    fEvent.fResult = 0;
    fEvent.fAddress = nullptr;
    fEvent.fOptions = options;
    fEvent.fData = data;
    fEvent.fConnectValue = 0;
    fNotify = 1;
  } else {
    fNotify = 0;
  }
  return 0;
}

TCommToolDisconnectPB::TCommToolDisconnectPB(unsigned long client, unsigned char notify)
    : TCommToolPB(kCommToolControlRequestType, client, notify) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fControlRecord = &fRequest;
  fEvent.fCode = kEndpointDisconnectComplete;
}

TCommToolOptMgmtPB::TCommToolOptMgmtPB(unsigned long client, unsigned char notify)
    : TCommToolPB(kCommToolControlRequestType, client, notify) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fControlRecord = &fRequest;
  fEvent.fCode = kEndpointOptMgmtComplete;
}

TCommToolAbortPB::TCommToolAbortPB(unsigned long channels, unsigned long client, unsigned char notify)
    : TCommToolPB(kCommToolKillRequestType, client, notify) {
  fReplyRecord = &fReply;
  // The kinds to kill go into the request, while the block itself travels on the kill channel.
  fRequest.fRequestTypeMask = channels;
}

TCommToolEventPB::TCommToolEventPB(unsigned long client)
    : TCommToolPB(kCommToolGetEventRequestType, client, 1), fRequest(kCommToolGetEventCode) {
  fReplyRecord = &fReply;
}

TCommToolPutPB::TCommToolPutPB(unsigned long client, unsigned char notify)
    : TCommToolPB(kCommToolPutRequestType, client, notify) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fEvent.fCode = kEndpointSndComplete;
}

TCommToolPutPB::~TCommToolPutPB() {
  // The list goes first, while the segment it may refer to still exists. Both may be null, which
  // delete accepts.
  delete fList;
  delete fSegment;
}

TCommToolGetPB::TCommToolGetPB(unsigned long client, unsigned char notify)
    : TCommToolPB(kCommToolGetRequestType, client, notify) {
  fReplyRecord = &fReply;
  fEventRecord = &fEvent;
  fEvent.fCode = kEndpointRcvComplete;
}

TCommToolGetPB::~TCommToolGetPB() {
  delete fList;
  delete fSegment;
}
