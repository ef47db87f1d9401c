// The host link tool, service 'ictl' ("Host link"): accepts an interconnect's link-control options and
// carries no data.
#pragma once

#include "comms/manager/CommManager.h"
#include "comms/tools/CommTool.h"

constexpr unsigned long kHostLinkService = OptionLabel("ictl");
constexpr long kHostErrNoData = -16014;  // the tool carries no data

class THostLinkTool : public TCommTool {
 public:
  explicit THostLinkTool(unsigned long serviceId = kHostLinkService) : TCommTool(serviceId) {}

  // The size is that of this class alone, so a subclass that adds fields has to override this
  // again.
  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Host link"; }
  // No resource is needed, so the open succeeds whatever options it carries.
  long OpenStart(TOptionArray*) override { return 0; }
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  // Puts and gets fail inside the call with a count of 0, so no buffer is kept and no transfer is
  // left running.
  void PutBytes(CBufferList*) override { PutComplete(kHostErrNoData, 0); }
  void PutFramedBytes(CBufferList*, unsigned char) override { PutComplete(kHostErrNoData, 0); }
  // With nothing held from an earlier put, a kill has only its own completion to report.
  void KillPut() override { KillPutComplete(0); }
  void GetBytes(CBufferList*) override { GetComplete(kHostErrNoData, 0, 0); }
  void GetFramedBytes(CBufferList*) override { GetComplete(kHostErrNoData, 0, 0); }
  void KillGet() override { KillGetComplete(0); }
};

class THostLinkService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};
