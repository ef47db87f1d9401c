// The serial tool base: a comm tool that owns one serial chip. It chooses the chip from its options,
// claims it through the serial-chip registry, installs its interrupt handlers, powers it and carries
// the options every serial tool shares; the byte paths are its subclasses'.
#pragma once

#include "comms/serial/SerialChipRegistry.h"
#include "comms/tools/CommTool.h"
#include "kernel/Events.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"

constexpr long kSerErrNoChip = -16022;              // no chip found, or it left the registry
constexpr long kSerErrChipGone = -16013;            // the chip was removed while in use
constexpr long kSerErrChipOff = -18013;             // put or get while the chip is off
constexpr unsigned long kSerialControlPower = 256;  // control code: data byte 0 nonzero turns the chip on

constexpr unsigned long kSerialEventId = OptionLabel("aser");
// The message type of the interrupt-request message.
constexpr unsigned long kSerialInterruptRequestType = 0x4000000;

class TSerTool : public TCommTool {
 public:
  explicit TSerTool(unsigned long serviceId);

  long TaskConstructor() override;
  void TaskDestructor() override;
  void HandleRequest(TUMsgToken& token, unsigned long type) override;
  void DoControl(unsigned long code, unsigned long type) override;
  void DoKillControl(unsigned long type) override;
  void GetCommEvent() override;
  void ConnectStart() override;
  void ListenStart() override;
  void BindStart() override;
  void UnbindStart() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  long AddDefaultOptions(TOptionArray* options) override;
  long AddCurrentOptions(TOptionArray* options) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void PutComplete(long result, unsigned long count) override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void GetBytesImmediate(CBufferList* buffer, unsigned long threshold) override;
  void GetComplete(long result, unsigned char endOfFrame, unsigned long count) override;
  void ResArbReleaseStart(unsigned char* name, unsigned char* type) override;
  void ResArbClaimNotification(unsigned char* name, unsigned char* type) override;
  void TerminateComplete() override;

  virtual void PowerOnEvent(unsigned long eventId);
  virtual void PowerOffEvent(unsigned long eventId);
  virtual long ClaimSerialChip();
  virtual long AllocateBuffers() = 0;
  virtual long BindToSerChip();
  virtual long TurnOnSerChip() = 0;
  virtual void TurnOffSerChip() = 0;
  virtual void UnbindToSerChip();
  virtual void DeallocateBuffers() = 0;
  virtual void UnclaimSerialChip();
  virtual long TurnOn();
  virtual void TurnOff();
  virtual long SetIOParms(TCMOSerialIOParms* option);
  virtual long SetSerialChipSelect(TCMOSerialHardware* option);
  virtual long SetSerialChipLocation(TCMOSerialHWChipLoc* option);
  virtual long SetSerialChipSpec(TCMOSerialChipSpec* option);
  virtual long BytesAvailable(unsigned long& count) = 0;
  virtual void StartOutput(CBufferList* buffer);
  virtual void DoOutput() = 0;
  virtual void StartInput(CBufferList* buffer);
  virtual void DoInput() = 0;
  virtual void GetChannelIntHandlers(SCCChannelInts* handlers) = 0;
  virtual void IHRequest(unsigned long delay);
  virtual void IHReqHandler() = 0;
  virtual void WakeUpHandler();

  // Takes the chip at a location: its id, pointer and, for 'slot', its own location; -16022 when none.
  long LookUpSerialChip(unsigned long location);
  void CleanUp();
  void KillWakeUp();
  long SendWakeUp(unsigned long delay);
  void SetBreak(bool on);
  unsigned long ChangeSpeed(unsigned long speed);
  void SetTxDTransceiverEnable(bool on);
  void SetHSKo(bool on);
  void SetSerialOutputs(unsigned long raise, unsigned long lower);
  unsigned long GetSerialOutputs();
  long PostSerialEvent();

  unsigned char ChipOn() const { return fChipOn; }
  unsigned long DataMask() const { return fDataMask; }
  unsigned long ChipFeatures() const { return fFeatures; }
  unsigned long ChipLocation() const { return fLocation; }
  TSerialChip* Chip() const { return fChip; }

 protected:
  TCommToolReply fControlReply;
  // The put: the client's buffer, the bytes still to take, and whether the subclass starts it with
  // break framing.
  CBufferList* fPutClientBuffer = nullptr;
  unsigned long fPutBytesLeft = 0;
  unsigned char fPutEOF = 0;
  unsigned char fPutFramedFlag = 0;
  unsigned char fStartOfPut = 0;
  // The get.
  CBufferList* fGetClientBuffer = nullptr;
  unsigned long fGetRoomLeft = 0;
  unsigned long fGetImmediateThreshold = 0;
  unsigned char fGetFramedFlag = 0;
  unsigned char fGetImmediateFlag = 0;
  unsigned long fDataMask = 0xFF;
  // Chip flags.
  unsigned char fClaimed = 0;
  unsigned char fBuffersAllocated = 0;
  unsigned char fBound = 0;
  unsigned char fChipOn = 0;
  unsigned char fSpecGiven = 0;
  unsigned char fOffByPowerEvent = 0;
  unsigned char fHalfDuplex = 0;
  unsigned char fTurnRound = 0;
  unsigned char fWaitingForPassiveClaim = 0;
  // Serial events.
  TTime fEventTime;
  unsigned long fPendingSerialEvents = 0;
  TUAsyncMessage fWakeUpMessage;
  TAEvent fWakeUpEvent;
  // Chip select ('scc ').
  long fChipKind = 1;
  const char* fChipName = "1";
  long fSlotSelector = 0;
  unsigned long fChipId = 0;
  TSerialChip* fChip = nullptr;
  unsigned long fFeatures = 0;
  TCMOSerialChipSpec fChipSpec;
  unsigned long fLocation = 0;
  PSerialChipRegistry* fRegistry = nullptr;
  TCMOSerialIOParms fIOParms;
  unsigned long fSpeed = 9600;
  TUAsyncMessage fIHMessage;
  TAEvent fIHEvent;
  unsigned long fStatus = 0;
  unsigned long fPowerEvents = 3;

 private:
  void ConfigureSpeed();
};
