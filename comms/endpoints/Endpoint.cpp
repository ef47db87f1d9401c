/*
 * Gives endpoints their common set-up and tear-down, whole open and close sequences in one call,
 * and the dispatch of events to a client handler. The Easy calls chain the operations an
 * implementation supplies, in synchronous form, and stop at the first error, except for a
 * bad-state answer that EasyClose lets pass. Events find their handler by address: Init stores it
 * in the endpoint, AETestEvent compares it with the event's fClient, and AEHandlerProc then
 * chooses the operation by fCode.
 */
#include "comms/endpoints/Endpoint.h"

#include "comms/endpoints/EndpointEventHandler.h"

// ----- Events -----

TEndpointEvent::TEndpointEvent() : fTime(GetGlobalTime()) {
  fEventClass = kEndpointEventClass;
  fEventID = kEndpointEventId;
}

TEndpointEvent::TEndpointEvent(long result, unsigned long client, long code) : TEndpointEvent() {
  fResult = result;
  fClient = client;
  fCode = code;
}

// ----- The endpoint's common part -----

long TEndpoint::InitBaseEndpoint(TEndpointEventHandler* handler) {
  fState = kEndpointClosed;
  fEventHandler = handler;
  fClientHandler = 0;
  fSync = 1;
  fOwnsTool = 1;
  fTransportInfo = new TCMOTransportInfo;
  return 0;
}

void TEndpoint::DestroyBaseEndpoint() {
  // Clearing each pointer after its delete makes a second call harmless and lets GetInfo answer
  // its error instead of reading freed memory.
  delete fEventHandler;
  fEventHandler = nullptr;
  delete fTransportInfo;
  fTransportInfo = nullptr;
}

unsigned long TEndpoint::DeleteLeavingToolBase() {
  // The port has to be read before Delete, after which no member may be touched.
  unsigned long port = fEventHandler != nullptr ? fEventHandler->GetServicePortId() : 0;
  fOwnsTool = 0;
  Delete();
  return port;
}

long TEndpoint::GetInfo(TCMOTransportInfo* info) {
  if (fTransportInfo == nullptr) return kEndpointErrNoInfo;
  *info = *fTransportInfo;
  return 0;
}

long TEndpoint::EasyOpen(unsigned long client) {
  // A failing step is answered at once and the earlier ones are not undone: if nBind fails, the
  // endpoint stays open for the caller to close.
  if (long result = Open(client)) return result;
  if (long result = nBind(nullptr, 0, 1)) return result;
  return nConnect(nullptr, nullptr, nullptr, 0, 1);
}

long TEndpoint::EasyConnect(unsigned long client, TOptionArray* options, unsigned long timeout) {
  if (long result = Open(client)) return result;
  if (long result = nBind(nullptr, timeout, 1)) return result;
  return nConnect(options, nullptr, nullptr, timeout, 1);
}

long TEndpoint::EasyClose() {
  long result = 0;
  if (fState == kEndpointInRelease) {
    result = nRelease(0, 1);
  } else if (fState == kEndpointDataXfer) {
    result = nDisconnect(nullptr, 0, 0, 0, 1);
  }
  // A bad-state answer means there is no connection to end in that way, so unbinding still goes
  // ahead; any other error stops here with the endpoint bound and open.
  if (result != 0 && result != kEndpointErrBadState) return result;
  if (long unbound = nUnBind(0, 1)) return unbound;
  return Close();
}

// ----- The client handler -----

long TEndpointClient::Init(TEndpoint* endpoint, unsigned long eventId, unsigned long eventClass) {
  // A failed registration does not prevent the attachment below; its error is answered afterwards.
  long result = TAEventHandler::Init(eventId, eventClass);
  fEndpoint = endpoint;
  if (endpoint != nullptr) endpoint->SetClientHandler(reinterpret_cast<unsigned long>(this));
  return result;
}

bool TEndpointClient::AETestEvent(TAEvent* event) {
  return static_cast<TEndpointEvent*>(event)->fClient == reinterpret_cast<unsigned long>(this);
}

void TEndpointClient::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) {
  auto* endpointEvent = static_cast<TEndpointEvent*>(event);
  // Adding 12 moves the lowest code, -12, to case 0. Receive completion, -1, becomes 11 and the
  // disconnect event, 2, becomes 14; codes 0 and 1 give 12 and 13, which have no case and go to
  // Default.
  switch (endpointEvent->fCode + 12) {
    case 0:
      AbortComplete(endpointEvent);
      break;
    case 1:
      UnBindComplete(endpointEvent);
      break;
    case 2:
      BindComplete(endpointEvent);
      break;
    case 3:
      DisconnectComplete(endpointEvent);
      break;
    case 4:
      ReleaseComplete(endpointEvent);
      break;
    case 5:
      ConnectComplete(endpointEvent);
      break;
    case 6:
      AcceptComplete(endpointEvent);
      break;
    case 7:
      ListenComplete(endpointEvent);
      break;
    case 8:
      OptMgmtComplete(endpointEvent);
      break;
    case 9:
      GetProtAddr(endpointEvent);
      break;
    case 10:
      SndComplete(endpointEvent);
      break;
    case 11:
      RcvComplete(endpointEvent);
      break;
    case 14:
      Disconnect(endpointEvent);
      break;
    case 15:
      Release(endpointEvent);
      break;
    default:
      Default(endpointEvent);
      break;
  }
}
