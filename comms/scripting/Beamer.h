// Infrared beaming: a `TBeamer` does one beam in one direction on behalf of a script's beamer frame. It
// picks the infrared service, opens and binds an endpoint, connects (sending) or listens and accepts
// (receiving), learns which beam protocol the peer speaks, opens the transport for it, runs the
// exchange and closes everything again. The frame is told the beam's progress and asked for the items.
//
// The handheld's own protocol, over an endpoint pipe (every value one streamed object, flushed):
//   sender -> receiver   the item count (integer)            only with protocol bit 4 or 8
//   sender -> receiver   a header frame                      each item
//   receiver -> sender   the answer: 1 accepts, 0 refuses    each item
//   sender -> receiver   the item, large binaries compressed each accepted item
// The other organiser's protocol (bit 1) goes through the translators "PWizard9Out" and "PWizard9In",
// which installed packages supply, as do the infrared services 'pkir', 'irda', 'slir' and 'snif'.
#pragma once

#include <cstdint>

#include "base/Pipe.h"
#include "comms/endpoints/Endpoint.h"
#include "comms/tools/Option.h"
#include "objects/RefHandles.h"

class TBeamer;
class TEndpointPipe;
class PFrameSink;
class PFrameSource;

// The bits of the protocol word a peer reports.
constexpr unsigned long kBeamProtocolWizard = 1;   // items go through the Wizard translators
constexpr unsigned long kBeamProtocolOneItem = 2;  // one item per connection
constexpr unsigned long kBeamProtocolCount = 4;    // the count travels before the items
constexpr unsigned long kBeamProtocolIrDA = 8;     // as 4; and 'irda' instead of 'slir'

constexpr unsigned long kBeamProbeService = OptionLabel("pkir");
constexpr unsigned long kBeamIrDAService = OptionLabel("irda");
constexpr unsigned long kBeamSlowIRService = OptionLabel("slir");
constexpr unsigned long kBeamSniffService = OptionLabel("snif");

// The pipe's buffers and the Wizard receive pipe's.
constexpr long kBeamBufferSize = 512;
// The barber pole's value in a progress frame whose size is unknown.
constexpr long kBeamBarber = 6;

// Results of a beam.
constexpr long kBeamErrNoItem = -8303;            // `BeamNextItem` answered nil or threw; a commit threw
constexpr long kBeamErrItemMissing = -8305;       // `BeamNextItem` answered `ItemMissing`
constexpr long kBeamErrRefused = -38002;          // the receiver refused the item
constexpr long kBeamErrException = -38008;        // a failure other than the pipe's during the exchange
constexpr long kBeamErrStoreFull = -10617;        // the receiving store lacks room for the item
constexpr long kBeamErrWizardException = -50001;  // a failure other than the pipe's or a translator's
constexpr long kBeamErrNoTranslator = -50006;     // the Wizard translator is not installed
constexpr long kBeamErrNoProtocol = -1;           // the peer answered the protocol query with nothing

// The records the Wizard translators take: the endpoint and the item (sending); a handle holding nil and
// a framed pipe on the endpoint (receiving), whose result is the object received.
struct WizardOutParms {
  TEndpoint* endpoint;
  RefStruct* item;
};
struct WizardInParms {
  RefStruct* object;
  TEndpointPipe* pipe;
};

// Reports the pipe's progress to the beamer. The first count is the bytes expected when receiving, the
// second the bytes to send; -1 when not known.
class TBeamerCallback : public PipeCallBack {
 public:
  // Always answers go on.
  bool Status(long received, long sent) override;

  TBeamer* fBeamer = nullptr;
  unsigned char fReceiving = 1;
  // The pipe's read count when the current item began: counts restart at each item.
  long fReadBase = 0;
};

class TBeamer {
 public:
  explicit TBeamer(const RefVar& frame);
  // Releases the handles only: the transport and the endpoint are closed first.
  virtual ~TBeamer();
  TBeamer(const TBeamer&) = delete;
  TBeamer& operator=(const TBeamer&) = delete;

  // Connection.
  long Open(unsigned char receiving);
  long OpenEndpoint(unsigned long service, unsigned char receiving);
  long IdentifyProtocol();
  long OpenPipe(unsigned char receiving);
  long ClosePipe();
  long CloseEndpoint();
  long Close();

  // The exchange.
  long Send(const RefVar& target);
  long SendSetup();
  long SendVeltor(const RefVar& item);
  long SendWizard(const RefVar& item);
  long Receive();
  long ReceiveSetup();
  long ReceiveVeltor();
  long ReceiveWizard();
  void UpdateProgress(long percent, unsigned char receiving);

  Ref Frame() const { return fFrame.Get(); }
  TEndpoint* Endpoint() const { return fEndpoint; }
  TEndpointPipe* Pipe() const { return fPipe; }
  unsigned long Service() const { return fService; }
  unsigned long Protocol() const { return fProtocol; }
  unsigned long ProtocolOptions() const { return fProtocolOptions; }
  long Count() const { return fCount; }

 protected:
  // An endpoint for the options from the comm manager (aborts handled), and its deletion.
  virtual long MakeEndpoint(TOptionArray* options, TEndpoint** endpoint);
  virtual void DeleteEndpoint(TEndpoint* endpoint);

 private:
  // Sends the frame a message; exceptions pass on.
  Ref Tell(const char* message, const RefVar& a);
  Ref Tell(const char* message, const RefVar& a, const RefVar& b);
  Ref Tell(const char* message, const RefVar& a, const RefVar& b, const RefVar& c);
  void SetFrameValue(const char* slot, const RefVar& value);
  Ref OneOFlag() const;
  long BuildOptions(TOptionArray* options, unsigned long service);
  void ForgetEndpoint();

  RefStruct fFrame;
  TEndpoint* fEndpoint = nullptr;
  TEndpointPipe* fPipe = nullptr;
  PFrameSink* fWizardSink = nullptr;
  PFrameSource* fWizardSource = nullptr;
  unsigned long fService = 0;
  unsigned long fProtocol = 0;
  unsigned long fProtocolOptions = 0;
  long fIndex = 0;
  long fCount = 0;
  TBeamerCallback fCallback;
  RefStruct fProgress;
};

// Whether the endpoint is one of a beam in progress (only those can be cancelled from scripts).
bool IsBeamEndpoint(const void* endpoint);

// Writes a "[beam] " line to standard error when `VELTOR_TRACE_BEAM` is set (read once).
bool BeamTracing();
void BeamTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The beaming functions' bodies, given the beamer that does the beam: the beam's error, 0 for success.
// The frame ends every beam idle, also when one of its scripts throws (after which the exception
// passes on).
long BeamSend(TBeamer& beamer, const RefVar& target);
long BeamReceive(TBeamer& beamer);

// `ZapSend`, `ZapReceive`, `ZapCancel`, `StartIRSniffing` and `StopIRSniffing`.
void RegisterBeamerNatives();
// The monitoring endpoint's work: 0 or an error.
long SendSniffCommand(unsigned char start);
// The monitoring endpoint, null when monitoring is off (for tests).
TEndpoint* SnifferEndpoint();
