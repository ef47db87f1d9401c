// The host TCP tool, service 'inet' ("Host TCP"): one TCP connection over the host socket layer, made
// by connecting out or by listening for one peer, polled on the tool's tick of just under 10 ms. The
// host services register the comm services that start the host tools.
#pragma once

#include <cstdint>

#include "comms/manager/CommManager.h"
#include "comms/tools/CommTool.h"

constexpr unsigned long kHostInetService = OptionLabel("inet");
// The tool's tick: 36,860 clock units.
constexpr unsigned long kHostToolTick = 36860;

constexpr long kHostErrRefused = -16010;    // the connection was refused, or the host is unreachable
constexpr long kHostErrNoService = -16022;  // the host socket layer could not start

// A host socket result as a comm error (0 and 1 stay as they are).
long HostSocketCommError(int result);

class THostTCPTool : public TCommTool {
 public:
  explicit THostTCPTool(unsigned long serviceId = kHostInetService);
  ~THostTCPTool() override;

  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Host TCP"; }
  void TaskDestructor() override;
  void HandleInternalEvent() override;
  void HandleTimerTick() override;
  long OpenStart(TOptionArray* options) override;
  void ConnectStart() override;
  void ListenStart() override;
  void AcceptStart() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void KillPut() override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void GetBytesImmediate(CBufferList* buffer, unsigned long threshold) override;
  void KillGet() override;
  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override;

  static unsigned char CloseSocketProc(TCommTool* tool);

 private:
  void PollConnect();
  void PollAccept();
  void ContinuePut();
  void ContinueGet();
  void FreeSendBuffer();
  void CloseSockets();

  int32_t fDataSocket = -1;
  int32_t fListenSocket = -1;
  uint32_t fRemoteAddress = 0;
  uint16_t fRemotePort = 0;
  uint16_t fLocalPort = 0;
  uint32_t fServiceType = 1;
  unsigned char fConnecting = 0;
  unsigned char fAccepting = 0;
  CBufferList* fReceiveList = nullptr;
  long fReceived = 0;
  long fThreshold = -1;
  unsigned char* fSendBuffer = nullptr;
  long fSendLength = 0;
  long fSent = 0;
};

class THostInetService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

// Registers the host comm services' class records.
void RegisterHostCommServices();
