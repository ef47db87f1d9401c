// The network PostScript drivers: `THostIPPPSDriver` for the printer frames this system adds for IPP
// printers, and the network part of `TPSPAPDriver`, which finds the printer a name-binding name names
// among the DNS-SD printers. Both send through a `THostIPPConnection` (an endpoint to the IPP comm tool)
// and ask the printer for its state with a query of their own, so that paper-out and the like reach the
// PostScript printer's problem loop. They run in the print task; every wait gives up its control.
#pragma once

#include "objects/RefHandles.h"
#include "printing/PSPrinter.h"

class TEndpoint;
class TPrinterBase;

class THostIPPConnection {
 public:
  THostIPPConnection() = default;
  ~THostIPPConnection();
  THostIPPConnection(const THostIPPConnection&) = delete;
  THostIPPConnection& operator=(const THostIPPConnection&) = delete;

  // 0 when the endpoint is open, else a printing error (the ticket's result when the tool stored one).
  long Open(const char* uri, const RefVar& printerName, TPrinterBase* printer);
  long Send(const char* data, unsigned long length, unsigned long& sent);
  // The job's result.
  long Close();
  long Status(TPrinterBase* printer) const;

  TEndpoint* endpoint = nullptr;
  unsigned long ticket = 0;
  char uri[320] = {};
};

// 0 when the printer reports no problem, the problem code of its condition (-44104 ... -44108), or
// -44005 when asking failed. Waits through the printer's release of control.
long HostIPPPrinterStatus(const char* uri, TPrinterBase* printer);

class THostIPPPSDriver : public TPSPrinterDriver {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();
  long Open() override;
  long Close(unsigned char abort) override;
  long OpenPage() override;
  long ClosePage() override;
  void CancelJob(unsigned char flag) override;
  bool IsProblemResolved() override;
  long GetStatus() override;
  long SendPSText(char* text, unsigned long& sent, unsigned char flag) override;
  long RepeatPSPage() override { return 0; }
  long SendPSBinary(char* data, unsigned long length, unsigned long& sent) override;
  long RecvPSText(char* buffer, unsigned long& length) override;

  THostIPPConnection* connection = nullptr;
  long status = 0;
  unsigned char cancelPending = 0;
  unsigned long sendCount = 0;
};

// Registers `THostIPPPSDriver` and installs `TPSPAPDriver`'s network part.
void RegisterNetworkPSDrivers();

// The name part of a name-binding name name:type@zone: up to the first ":" or "@", at most 63
// characters.
std::string PAPServiceName(const char* printerName);
