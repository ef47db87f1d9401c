// The host DNS tool, service 'dnst' ("Host DNS"): answers the name and address queries of 'dnsq'
// options with the host resolver, writing the answers into the 'rrcd' options that follow the query.
// It carries no data. Lookups are traced as "[dns] " lines when VELTOR_TRACE_DNS is set.
#pragma once

#include "comms/manager/CommManager.h"
#include "comms/tools/CommTool.h"

constexpr unsigned long kHostDNSService = OptionLabel("dnst");
constexpr long kDNSNotFound = -60791;  // in the query's result word: nothing was found

class THostDNSTool : public TCommTool {
 public:
  explicit THostDNSTool(unsigned long serviceId = kHostDNSService) : TCommTool(serviceId) {}

  unsigned long GetSizeOf() override { return sizeof *this; }
  const char* GetToolName() override { return "Host DNS"; }
  long OpenStart(TOptionArray* options) override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void KillPut() override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void KillGet() override;

  // Answers the query; 0, or -1 when the option is too short. Pending when it finished the walk's step
  // itself (the array changed under the walk).
  long Query(TOption* option);
  // At most 4 addresses of the name, retried with the default domain; 0 when any was found.
  int Resolve(const char* name, unsigned int* addresses, int* count);

 private:
  char fDefaultDomain[256] = {};
};

class THostDNSService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};
