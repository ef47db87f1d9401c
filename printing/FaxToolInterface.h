// The client side of the fax tool: an event handler in its client's world that starts the fax service
// and drives the tool only through comm-tool requests sent to the tool's port. Every operation has a
// synchronous and an asynchronous form and ends in its own completion routine; nothing here throws.
#pragma once

#include "base/BufferList.h"
#include "base/BufferSegment.h"
#include "comms/tools/CommToolRequests.h"
#include "comms/tools/OptionArray.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "printing/fax/FaxOptions.h"

constexpr unsigned long kFaxToolEventId = AEventCode("faxs");
// An option request while another is outstanding.
constexpr long kFaxInterfaceErrOptionPending = -16001;
// Options missing, or the session information the tool should have filled in.
constexpr long kFaxInterfaceErrNoOptions = -16006;

class TFaxToolInterface : public TAEventHandler {
 public:
  TFaxToolInterface() = default;
  // Closes the tool (control code 2), then the handler leaves the world.
  ~TFaxToolInterface() override;

  // Installs the handler for (eventClass, id), then DoInit; the first error.
  long Init(TOptionArray* options, unsigned long id, unsigned long eventClass);
  // The service options of a sending fax session over the modem with `modemFlags`.
  static long SetDefaultConfig(TOptionArray* config, unsigned long modemFlags);
  static long SetDefaultOptions(TOptionArray* options);
  static long SetFaxOptions(TOptionArray* options);
  long SetMinScanLineTime(unsigned long ms);

  bool AETestEvent(TAEvent* event) override;
  void AECompletionProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken*, unsigned long*, TAEvent*) override {}

  virtual void OpenSession(TOptionArray* options, unsigned char* phone, unsigned long length,
                           unsigned char async);
  virtual void OpenSessionComplete(long result, unsigned long, unsigned long, unsigned long hRes,
                                   unsigned long vRes) = 0;
  virtual void AcceptSession(TOptionArray* options, unsigned char async);
  virtual void AcceptSessionComplete(long result, unsigned long hRes, unsigned long vRes,
                                     unsigned long rate) = 0;
  virtual void CloseSession(unsigned char async);
  virtual void CloseSessionComplete(long result) = 0;
  virtual void BeginPage(unsigned char async);
  virtual void BeginPageComplete(long result) = 0;
  virtual void EndPage(unsigned char async, unsigned char lastPage);
  virtual void EndPageComplete(long result) = 0;
  virtual void PrintBand(unsigned char* bits, unsigned long lines, unsigned long rowBytes,
                         unsigned long leftWhite, unsigned char async);
  virtual void PrintBandContinue(long result, unsigned char async);
  virtual void PrintBandComplete(long result) = 0;
  virtual void GetBand(unsigned char* buffer, unsigned long size, unsigned char async);
  virtual void GetBandComplete(long result, unsigned long, unsigned char) = 0;
  virtual void ConfirmReceivedPage(unsigned char pageKept, unsigned char async);
  virtual void ConfirmReceivedPageComplete(long result, unsigned char) = 0;
  virtual void ContinueClose();
  virtual void PostBind(unsigned char async);
  virtual void PostConnect(unsigned char async);
  virtual long DoInit(TOptionArray* options);
  virtual long InitConnect(unsigned char* phone, unsigned long length);
  virtual void CleanUpAfterConnect() {}

  unsigned long ToolPort() const { return toolPort.GetId(); }

 protected:
  enum : long { kNoOptionKind = 0, kBeginPageKind = 1, kEndPageKind = 2, kConfirmPageKind = 3 };

  // Sends a request to the tool: synchronously into `reply`, or through `message` collected at the
  // world's port with this handler as its user reference.
  bool SendControl(void* request, unsigned long size, unsigned char async, unsigned char* pending);
  long Send(void* request, unsigned long size, unsigned long kind, void* reply, unsigned long replySize,
            TUAsyncMessage* message, unsigned char async);
  void FailSession(long error);
  // The session information the tool filled in, when it is there and done; copied into sessionInfo.
  bool TakeSessionInfo();
  // Sends `option` alone in an option request; `kind` says which completion follows.
  void SendOption(const TOption* option, long kind, unsigned char async);
  void CompleteOption(long kind, long result, unsigned char lastPage);
  void SendBand(unsigned char async);

  TUPort toolPort;
  TOptionArray* sessionOptions = nullptr;
  TOptionArray requestOptions;
  TOptionArray bandOptions;
  long pendingOptionKind = kNoOptionKind;
  TCMOFaxSessionInfo sessionInfo;
  TCMOFaxConfigSendBand sendBandOption;
  CBufferList bandBuffers;
  CBufferSegment bandSegment;
  unsigned char connectPending = 0;
  unsigned char answering = 0;
  unsigned char getPending = 0;
  unsigned char bindPending = 0;
  TCommToolConnectRequest connectRequest;
  TCommToolBindRequest bindRequest;
  TCommToolConnectReply controlReply;
  TUAsyncMessage controlMessage;
  TCommToolPutRequest putRequest;
  TCommToolPutReply putReply;
  TCommToolGetRequest getRequest;
  TCommToolGetReply getReply;
  TUAsyncMessage dataMessage;
  unsigned char optionPending = 0;
  TCommToolOptionMgmtRequest optionRequest;
  TCommToolReply optionReply;
  TUAsyncMessage optionMessage;
  TCommToolKillRequest killRequest;
  TCommToolReply killReply;
  TUAsyncMessage killMessage;
  bool initialised = false;
};
