// The host cellular tool, service 'cell' ("Host cellular"): dials, answers and hangs up calls through
// the host's cellular service and reports its call events as comm events of code 7. It carries no
// data.
#pragma once

#include "comms/manager/CommManager.h"
#include "comms/tools/CommTool.h"

constexpr unsigned long kHostCellService = OptionLabel("cell");
// Just under 100 ms.
constexpr unsigned long kHostCellTick = 368600;
constexpr unsigned long kCellEventQueueSize = 8;
constexpr unsigned long kCellCommEventCode = 7;

class THostCellTool : public TCommTool {
 public:
  explicit THostCellTool(unsigned long serviceId = kHostCellService) : TCommTool(serviceId) {}

  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Host cellular"; }
  void HandleInternalEvent() override;
  void HandleTimerTick() override;
  void GetCommEvent() override;
  long OpenStart(TOptionArray* options) override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void KillPut() override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void KillGet() override;

  // The number of the array's 'rout' option: only digits, '#', '*' and '+', at most size - 1 of them,
  // read no further than the option holds. Whether it is not empty.
  bool PhoneNumberOption(char* buffer, long size);
  void Queue(unsigned long value);
  void PostQueued();

  unsigned long QueuedCount() const { return fQueued; }
  unsigned long QueuedAt(unsigned long index) const { return fQueue[index]; }

 protected:
  unsigned long fQueue[kCellEventQueueSize] = {};
  unsigned long fQueued = 0;
};

class THostCellService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};
