// The nub's communications task: an endpoint driven asynchronously from the task's event loop. What
// the endpoint receives goes into the input ring; what the output ring holds is sent, one send at a
// time of at most the send size, polled every 50 ms and again as each send completes. Errors are
// posted on the rings for the main world's translators to find; the kill event from the nub ends the
// task through abort, disconnect, unbind and close.
#include "base/Memory.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/tools/OptionArray.h"
#include "tool/nub/KivoNub.h"

void TKivoEndpointClient::DeleteEndpoint() {
  if (fEndpoint != nullptr) {
    TEndpoint* endpoint = fEndpoint;
    fEndpoint = nullptr;
    endpoint->Delete();
  }
}

TKivoEndpointClient::~TKivoEndpointClient() {
  DeleteEndpoint();
  if (fSendBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fSendBuffer));
  if (fReceiveBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fReceiveBuffer));
  fSendBuffer = nullptr;
  fReceiveBuffer = nullptr;
  delete fOpenOptions;
  delete fBindOptions;
  delete fConnectOptions;
}

void TKivoEndpointClient::PostInput(long error) {
  if (error != 0 && fInputRing != nullptr) fInputRing->SetGetSignal(error);
}

void TKivoEndpointClient::PostOutput(long error) {
  if (error != 0 && fOutputRing != nullptr) fOutputRing->SetPutSignal(error);
}

void TKivoEndpointClient::PostBoth(long error) {
  PostInput(error);
  PostOutput(error);
}

long TKivoEndpointClient::Init(TOptionArray* open, TOptionArray* bind, TOptionArray* connect,
                               TTaskSafeRingBuffer* inputRing, TTaskSafeRingBuffer* outputRing, long sendSize,
                               long receiveSize) {
  fOpenOptions = open;
  fBindOptions = bind;
  fConnectOptions = connect;
  fInputRing = inputRing;
  fOutputRing = outputRing;
  fSendSize = sendSize > 0 ? sendSize : kKivoRingSize;
  fReceiveSize = receiveSize > 0 ? receiveSize : kKivoRingSize;
  long result = 0;
  fSendBuffer = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(fSendSize)));
  fReceiveBuffer = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(fReceiveSize)));
  if (fSendBuffer == nullptr || fReceiveBuffer == nullptr) result = FailedMemoryError();
  TEndpoint* endpoint = nullptr;
  if (result == 0) result = CMGetEndpoint(fOpenOptions, &endpoint, false);
  if (result == 0) {
    result = TEndpointClient::Init(endpoint, kEndpointEventId, kEndpointEventClass);
    fEndpoint = endpoint;
  }
  if (result == 0) fIdlerReady = InitIdler(kKivoSendPollMs, kMilliseconds, 0, false) != -1;
  if (result == 0) result = fEndpoint->Open(reinterpret_cast<unsigned long>(this));
  if (result == 0) {
    fEndpoint->SetSync(false);
    result = fEndpoint->nBind(fBindOptions, 0, false);
  }
  PostBoth(result);
  return result;
}

void TKivoEndpointClient::StartIdle() {
  if (fIdlerReady) ResetIdle(kKivoSendPollMs, kMilliseconds);
}

void TKivoEndpointClient::BindComplete(TEndpointEvent* event) {
  if (event->fResult != 0) {
    PostBoth(event->fResult);
    return;
  }
  if (fKilled) return;
  PostBoth(fEndpoint->nConnect(fConnectOptions, nullptr, nullptr, 0, false));
}

void TKivoEndpointClient::PostReceive() {
  if (fKilled || fEndpoint == nullptr) return;
  fReceiveCount = fReceiveSize;
  fReceiveFlags = 0;
  PostInput(fEndpoint->nRcv(fReceiveBuffer, &fReceiveCount, 1, &fReceiveFlags, 0, false, nullptr));
}

void TKivoEndpointClient::ConnectComplete(TEndpointEvent* event) {
  if (event->fResult != 0) {
    PostBoth(event->fResult);
    return;
  }
  if (fKilled) return;
  if (!fIdlerReady) PostInput(-1);
  StartIdle();
  PostReceive();
}

void TKivoEndpointClient::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  if (fKilled) return;
  CheckSend();
  StartIdle();
}

void TKivoEndpointClient::CheckSend() {
  TExceptionHandler handler;
  handler.Run([this] {
    if (fSending || fKilled || fEndpoint == nullptr || fOutputRing->DataCount() <= 0) return;
    long count = fOutputRing->Getn(fSendBuffer, fSendSize);
    if (count <= 0) return;
    fSendCount = count;
    fSending = true;
    long result = fEndpoint->nSnd(fSendBuffer, &fSendCount, kEndpointMore, 0, false, nullptr);
    if (result != 0) {
      fSending = false;
      PostOutput(result);
    }
  });
}

void TKivoEndpointClient::SndComplete(TEndpointEvent* event) {
  PostOutput(event->fResult);
  fSending = false;
  if (!fKilled) CheckSend();
}

void TKivoEndpointClient::RcvComplete(TEndpointEvent* event) {
  if (fKilled) return;
  if (event->fResult == 0) {
    long count = static_cast<TRcvCompleteEvent*>(event)->fCount;
    if (count < 0 || count > fReceiveSize) count = 0;
    TExceptionHandler handler;
    // The nub going away posts an error on the put side, which ends a wait here.
    handler.Run([&] { fInputRing->PutnCompletely(fReceiveBuffer, count, fPause, 0); });
  } else {
    PostInput(event->fResult);
    // A receive that failed is not posted again: the next one would fail the same way.
    return;
  }
  PostReceive();
}

void TKivoEndpointClient::Disconnect(TEndpointEvent*) {
  PostBoth(kKivoErrDisconnected);
  fKilled = true;
}

void TKivoEndpointClient::Kill() {
  fKilled = true;
  StopIdle();
  if (fEndpoint == nullptr || fEndpoint->nAbort(false) != 0) {
    // Nothing to abort: end at once.
    if (fEndpoint != nullptr) fEndpoint->Close();
    if (auto* world = static_cast<TAppWorld*>(GetForkWorld())) world->AETerminateLoop();
  }
}

void TKivoEndpointClient::AbortComplete(TEndpointEvent*) {
  if (fEndpoint->nDisconnect(nullptr, 0, 0, 0, false) != 0) {
    if (fEndpoint->nUnBind(0, false) != 0) UnBindComplete(nullptr);
  }
}

void TKivoEndpointClient::DisconnectComplete(TEndpointEvent*) {
  if (fEndpoint->nUnBind(0, false) != 0) UnBindComplete(nullptr);
}

void TKivoEndpointClient::UnBindComplete(TEndpointEvent*) {
  fEndpoint->Close();
  if (auto* world = static_cast<TAppWorld*>(GetForkWorld())) world->AETerminateLoop();
}

void TKillEventHandler::AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) {
  if (fClient != nullptr) fClient->Kill();
}

long TKivoTask::MainConstructor() {
  EnableForking(false);
  return TAppWorld::MainConstructor();
}

void TKivoTask::MainDestructor() {
  // The endpoint goes first, with its own event handler; the world then deletes the handlers it still
  // holds: the client and the kill handler.
  if (fClient != nullptr) fClient->DeleteEndpoint();
  fClient = nullptr;
  TAppWorld::MainDestructor();
}

long TKivoTask::PreMain() {
  auto* client = new TKivoEndpointClient;
  auto* kill = new TKillEventHandler(client);
  long result = kill->Init(kKivoKillEventId, kKivoKillEventClass);
  TOptionArray* open = fOpenOptions;
  TOptionArray* bind = fBindOptions;
  TOptionArray* connect = fConnectOptions;
  fOpenOptions = fBindOptions = fConnectOptions = nullptr;
  if (result == 0) {
    result = client->Init(open, bind, connect, fInputRing, fOutputRing, fSendSize, fReceiveSize);
  } else {
    delete open;
    delete bind;
    delete connect;
    if (fInputRing != nullptr) fInputRing->SetGetSignal(result);
    if (fOutputRing != nullptr) fOutputRing->SetPutSignal(result);
  }
  if (result != 0) {
    delete kill;
    client->DeleteEndpoint();
    delete client;
    return result;
  }
  fClient = client;
  return 0;
}
