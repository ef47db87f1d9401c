/*
 * Carries one TCP connection for the comm tool by polling host sockets. Connect, listen, put and
 * get try their work at once; if the socket would block, they leave their progress in the object
 * and return, and HandleTimerTick resumes them until the matching completion call is made. Options
 * supply the remote address and local port, so they have to be set before a connect or listen
 * starts. A non-null send buffer or receive list is what marks a put or get as pending.
 */
#include "comms/hosttools/HostTCPTool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/BigEndian.h"
#include "base/BufferList.h"
#include "comms/hosttools/HostCellTool.h"
#include "comms/hosttools/HostDNSTool.h"
#include "comms/hosttools/HostLinkTool.h"
#include "comms/tools/CommErrors.h"
#include "host/net/HostSockets.h"

namespace host_tcp_tool {

constexpr long kTcpOptionDone = 0;
constexpr long kTcpOptionFailed = -1;
constexpr long kTcpOptionBadValue = -4;
constexpr long kTcpNoMemory = -10007;
constexpr unsigned long kTcpReceivePiece = 1024;

constexpr unsigned long kTcpServiceTypeLabel = OptionLabel("itsv");
constexpr unsigned long kTcpRemoteLabel = OptionLabel("itrs");
constexpr unsigned long kTcpLocalPortLabel = OptionLabel("ilpt");
constexpr unsigned long kTcpLinkIdLabel = OptionLabel("ilid");

}  // namespace host_tcp_tool

using namespace host_tcp_tool;

long HostSocketCommError(int result) {
  switch (result) {
    case kHostSocketDone:
    case kHostSocketWouldBlock:
      return result;
    case kHostSocketPeerClosed:
      return kCommToolTerminated;
    case kHostSocketRefused:
    case kHostSocketUnreachable:
      return kHostErrRefused;
    // Results not listed become an error, so an unfamiliar socket failure cannot pass for success.
    default:
      return kCommToolNotConnected;
  }
}

THostTCPTool::THostTCPTool(unsigned long serviceId) : TCommTool(serviceId) {}

THostTCPTool::~THostTCPTool() {
  CloseSockets();
  FreeSendBuffer();
}

// Both slots go back to -1, so the term proc, TaskDestructor and the destructor can each call this
// without closing a socket twice.
void THostTCPTool::CloseSockets() {
  if (fDataSocket >= 0) HostSocketClose(static_cast<uint32_t>(fDataSocket));
  if (fListenSocket >= 0) HostSocketClose(static_cast<uint32_t>(fListenSocket));
  fDataSocket = fListenSocket = -1;
}

// fSent is left alone on purpose: ContinuePut frees the buffer first and then reports fSent as its
// byte count.
void THostTCPTool::FreeSendBuffer() {
  delete[] fSendBuffer;
  fSendBuffer = nullptr;
  fSendLength = 0;
}

void THostTCPTool::TaskDestructor() {
  CloseSockets();
  FreeSendBuffer();
  TCommTool::TaskDestructor();
}

long THostTCPTool::OpenStart(TOptionArray*) {
  if (HostSocketsInit() != 0) return kHostErrNoService;
  SetTimer(kHostToolTick);
  return 0;
}

// Reloads an expired countdown, which makes the tick repeat: 0 goes back to 36860. With a period
// of 0 the timer stays stopped.
void THostTCPTool::HandleInternalEvent() {
  if (fTimerPeriod != 0 && fTimeRemaining == 0) fTimeRemaining = fTimerPeriod;
}

// ----- Connecting and listening -----

void THostTCPTool::ConnectStart() {
  uint32_t slot = 0;
  int result = HostTCPConnect(fRemoteAddress, fRemotePort, &slot);
  if (result != kHostSocketDone) {
    ConnectComplete(HostSocketCommError(result));
    return;
  }
  fDataSocket = static_cast<int32_t>(slot);
  fConnecting = 1;
  // Polling here completes a connection that is already up without waiting for a tick.
  PollConnect();
}

void THostTCPTool::PollConnect() {
  int result = HostSocketConnected(static_cast<uint32_t>(fDataSocket));
  if (result == kHostSocketWouldBlock) return;
  // Cleared before completing, so that a later tick cannot complete the same connect again.
  fConnecting = 0;
  if (result == kHostSocketDone) {
    fConnectInfo.fBytes[0] = 1;
    ConnectComplete(0);
    return;
  }
  HostSocketClose(static_cast<uint32_t>(fDataSocket));
  fDataSocket = -1;
  ConnectComplete(HostSocketCommError(result));
}

void THostTCPTool::ListenStart() {
  uint32_t slot = 0;
  uint16_t port = fLocalPort;
  int result = HostTCPListen(0, &port, &slot);
  if (result != kHostSocketDone) {
    ListenComplete(HostSocketCommError(result));
    return;
  }
  fListenSocket = static_cast<int32_t>(slot);
  // The port is stored back after the listen, so a later 'ilpt' query reports the value
  // HostTCPListen left there.
  fLocalPort = port;
  fAccepting = 1;
  PollAccept();
}

void THostTCPTool::PollAccept() {
  uint32_t slot = 0, address = 0;
  uint16_t port = 0;
  int result = HostTCPAccept(static_cast<uint32_t>(fListenSocket), &slot, &address, &port);
  if (result == kHostSocketWouldBlock) return;
  fAccepting = 0;
  // One peer is served per listen, so the listening socket goes whether the accept worked or
  // failed.
  HostSocketClose(static_cast<uint32_t>(fListenSocket));
  fListenSocket = -1;
  if (result == kHostSocketDone) {
    fDataSocket = static_cast<int32_t>(slot);
    // The peer replaces any configured remote address, and 'itrs' queries report it from now on.
    fRemoteAddress = address;
    fRemotePort = port;
    ListenComplete(0);
    return;
  }
  ListenComplete(HostSocketCommError(result));
}

// PollAccept has already taken the connection, so accepting only checks that the socket exists.
void THostTCPTool::AcceptStart() {
  if (fDataSocket < 0) {
    AcceptComplete(kCommToolNotConnected);
    return;
  }
  fConnectInfo.fBytes[0] = 1;
  AcceptComplete(0);
}

void THostTCPTool::HandleTimerTick() {
  if (fConnecting) PollConnect();
  if (fAccepting) PollAccept();
  if (fDataSocket >= 0 && (fConnectState & kToolConnected) != 0 && (fConnectState & kToolTerminating) == 0) {
    if (fSendBuffer != nullptr) ContinuePut();
    if (fReceiveList != nullptr) ContinueGet();
  }
}

// ----- Options -----

long THostTCPTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  switch (label) {
    case kTcpServiceTypeLabel:
      if (set) {
        if (option->Length() < 4) return kTcpOptionFailed;
        fServiceType = ReadBig32(option->Data());
      }
      // Only type 1 is supported. Setting 2 stores it and answers -4, and later queries answer -4
      // too until 1 is set.
      return fServiceType == 1 ? kTcpOptionDone : kTcpOptionBadValue;
    case kTcpRemoteLabel:
      if (set) {
        // The data is a 4-byte address and then a 2-byte port, both big-endian: 00 50 in the last
        // two bytes means port 80.
        if (option->Length() < 6) return kTcpOptionFailed;
        fRemoteAddress = ReadBig32(option->Data());
        fRemotePort = static_cast<uint16_t>(ReadBig16(option->Data() + 4));
      } else if (option->Length() >= 6) {
        WriteBig32(option->Data(), fRemoteAddress);
        WriteBig16(option->Data() + 4, fRemotePort);
      }
      return kTcpOptionDone;
    case kTcpLocalPortLabel:
      if (set) {
        if (option->Length() < 2) return kTcpOptionFailed;
        fLocalPort = static_cast<uint16_t>(ReadBig16(option->Data()));
      } else if (option->Length() >= 2) {
        WriteBig16(option->Data(), fLocalPort);
      }
      return kTcpOptionDone;
    case kTcpLinkIdLabel:
      return kTcpOptionDone;
    default:
      return TCommTool::ProcessOptionStart(option, label, opCode);
  }
}

// ----- Puts -----

void THostTCPTool::PutBytes(CBufferList* buffer) {
  FreeSendBuffer();
  const long remaining = std::max(0L, buffer->GetSize() - buffer->Position());
  // The data is copied because sending may go on over later ticks. At least one byte is allocated,
  // and an empty put then completes at once with a count of 0.
  fSendBuffer = new (std::nothrow) unsigned char[static_cast<size_t>(std::max(1L, remaining))];
  if (fSendBuffer == nullptr) {
    PutComplete(kTcpNoMemory, 0);
    return;
  }
  fSendLength = remaining > 0 ? buffer->Getn(fSendBuffer, remaining) : 0;
  if (fSendLength < 0) fSendLength = 0;
  fSent = 0;
  ContinuePut();
}

void THostTCPTool::PutFramedBytes(CBufferList* buffer, unsigned char) {
  PutBytes(buffer);
}

void THostTCPTool::ContinuePut() {
  // A partial send resumes where it stopped: if 1400 of 3000 bytes are taken before the socket
  // would block, the next tick offers the 1600 bytes from offset 1400.
  while (fSent < fSendLength) {
    unsigned long taken = 0;
    int result = HostSocketSend(static_cast<uint32_t>(fDataSocket), fSendBuffer + fSent,
                                static_cast<unsigned long>(fSendLength - fSent), &taken);
    if (result == kHostSocketWouldBlock) return;
    if (result != kHostSocketDone) {
      FreeSendBuffer();
      PutComplete(HostSocketCommError(result), static_cast<unsigned long>(fSent));
      return;
    }
    fSent += static_cast<long>(taken);
  }
  FreeSendBuffer();
  PutComplete(0, static_cast<unsigned long>(fSent));
}

// Bytes the socket has already taken cannot be recalled; only the unsent copy is dropped.
void THostTCPTool::KillPut() {
  FreeSendBuffer();
  KillPutComplete(0);
}

// ----- Gets -----

void THostTCPTool::GetBytes(CBufferList* buffer) {
  fReceiveList = buffer;
  fReceived = 0;
  // With -1 no threshold applies, and the get runs until the buffer list is full.
  fThreshold = -1;
  ContinueGet();
}

void THostTCPTool::GetFramedBytes(CBufferList* buffer) {
  GetBytes(buffer);
}

void THostTCPTool::GetBytesImmediate(CBufferList* buffer, unsigned long threshold) {
  fReceiveList = buffer;
  fReceived = 0;
  // Raised to at least 1, since ContinueGet takes values below 1 to mean no threshold.
  fThreshold = static_cast<long>(std::max(1ul, threshold));
  ContinueGet();
}

void THostTCPTool::ContinueGet() {
  unsigned char piece[kTcpReceivePiece];
  for (;;) {
    const long room = fReceiveList->GetSize() - fReceiveList->Position();
    // The threshold is tested between pieces and can be overshot: with a threshold of 100, a first
    // piece of 300 bytes completes the get with 300.
    if (room <= 0 || (fThreshold >= 1 && fReceived >= fThreshold)) break;
    unsigned long got = 0;
    int result =
        HostSocketReceive(static_cast<uint32_t>(fDataSocket), piece,
                          std::min<unsigned long>(static_cast<unsigned long>(room), kTcpReceivePiece), &got);
    if (result == kHostSocketWouldBlock) return;
    if (result != kHostSocketDone) {
      fReceiveList = nullptr;
      // Bytes received before the failure are delivered as a success; the abort that follows then
      // reports the lost connection.
      GetComplete(fReceived > 0 ? 0 : HostSocketCommError(result), 0, static_cast<unsigned long>(fReceived));
      StartAbort(kCommToolTerminated);
      return;
    }
    fReceiveList->Putn(piece, static_cast<long>(got));
    fReceived += static_cast<long>(got);
  }
  fReceiveList = nullptr;
  GetComplete(0, 0, static_cast<unsigned long>(fReceived));
}

void THostTCPTool::KillGet() {
  fReceiveList = nullptr;
  KillGetComplete(0);
}

// ----- Termination -----

unsigned char THostTCPTool::CloseSocketProc(TCommTool* tool) {
  auto* self = static_cast<THostTCPTool*>(tool);
  self->CloseSockets();
  self->fConnecting = 0;
  self->fAccepting = 0;
  self->fReceiveList = nullptr;
  self->FreeSendBuffer();
  return 1;
}

// Index 0 is this tool's own step, which closes the sockets; other indexes go to the base class
// unchanged.
void THostTCPTool::GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) {
  if (index == 0) {
    mask = kToolSettingUp | kToolConnected | kToolTermStepsRunning;
    proc = CloseSocketProc;
    return;
  }
  TCommTool::GetNextTermProc(index, mask, proc);
}

// ----- The service -----

constinit const TClassInfo THostInetService::kClassInfo =
    MakeClassInfo<THostInetService>("THostInetService", "TCMService", "serv\0inet\0", 0x10000);

long THostInetService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new THostTCPTool(serviceId);
  // The temporary holds no socket; only the task's copy opens any.
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long THostInetService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}

// StartService finds a service only through these class records, so they must be registered before
// a client asks for one.
void RegisterHostCommServices() {
  THostInetService::kClassInfo.Register();
  THostDNSService::kClassInfo.Register();
  THostLinkService::kClassInfo.Register();
  THostCellService::kClassInfo.Register();
}
