// The host IPP comm tool, service 'ippc' ("Host IPP"): one connection of a printer driver's endpoint
// becomes one IPP Print-Job. Connect opens the printer's TCP or TLS connection and checks its
// certificate; every put is sent as a chunk of a chunked HTTP/1.1 POST whose first chunk is the IPP
// operation part; disconnect ends the body, waits for the printer's answer and stores the job's result
// in the job's ticket. The tool never delivers received data to its client.
#pragma once

#include <cstdint>

#include "comms/manager/CommManager.h"
#include "comms/tools/CommTool.h"
#include "comms/tools/Option.h"
#include "printing/network/IPPSocket.h"

constexpr unsigned long kHostIPPService = OptionLabel("ippc");
constexpr unsigned long kHostIPPURILabel = OptionLabel("iuri");

// The 'iuri' option's data:
//
//   offset 0    8 bytes   the job's ticket (host order)
//   offset 8   96 bytes   the trusted certificate fingerprint, NUL-terminated (empty: none)
//   offset 104 up to 256  the printer URI, NUL-terminated (empty: the default printer)
//
// Its length is 105 plus the length of the URI.
constexpr unsigned long kIPPURIOptionPinOffset = 8;
constexpr unsigned long kIPPURIOptionURIOffset = 104;

class THostIPPURIOption : public TOption {
 public:
  THostIPPURIOption(const char* uri, unsigned long ticket, const char* pin);
  unsigned char data[kIPPURIOptionURIOffset + 256] = {};
};

// The tool gives up waiting for the printer after this many ticks (about 30 s).
constexpr long kIPPWaitTicks = 3001;
// The answer kept of a printer that keeps sending: the parser reads 65,536 body bytes of it.
constexpr unsigned long kIPPAnswerLimit = 1024 * 1024;

class THostIPPTool : public TCommTool {
 public:
  explicit THostIPPTool(unsigned long serviceId = kHostIPPService);
  ~THostIPPTool() override;

  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Host IPP"; }
  void TaskDestructor() override;
  void HandleInternalEvent() override;
  void HandleTimerTick() override;
  long OpenStart(TOptionArray* options) override;
  void ConnectStart() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void KillPut() override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void GetBytesImmediate(CBufferList* buffer, unsigned long threshold) override;
  void KillGet() override;
  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override;

  static unsigned char FinishProc(TCommTool* tool);

 private:
  void PollConnect();
  void PollSend();
  void PollAnswer();
  void EndAnswer(int parseResult, const HostIPPResponse* answer);
  void FailConnect(long ticketResult);
  bool Queue(const void* bytes, unsigned long n);
  bool QueueChunk(const void* bytes, unsigned long n);
  bool CountWaitTick();
  void FreeBuffers();

  unsigned char connecting = 0;
  unsigned char requestStarted = 0;
  unsigned char finishing = 0;
  unsigned char putPending = 0;
  unsigned long putCount = 0;
  unsigned char* queue = nullptr;  // the C library's allocator: a put may be larger than the task's heap
  long queueLength = 0;
  long queueSent = 0;
  long queueCapacity = 0;
  unsigned char* answer = nullptr;
  unsigned long answerLength = 0;
  unsigned long answerCapacity = 0;
  long waitTicks = 0;
  HostIPPURI printer{};
  uint64_t ticket = 0;
  char pin[kHostTLSFingerprintSize] = {};
  THostIPPSocket socket;
  char uri[512] = {};
};

class THostIPPService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

// Registers the IPP service's class record, so that the comm manager starts the tool for 'ippc'.
void RegisterHostIPPService();
