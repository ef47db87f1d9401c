// The serial chip interface: one serial channel's bytes, status and handshake lines, power, speed,
// interrupts and DMA. Implementations are protocol classes registered under the interface name
// "TSerialChip" and, once made, enter themselves in the serial-chip registry under a location.
#pragma once

#include <cstdint>

#include "base/Protocols.h"
#include "comms/tools/OptionCatalogue.h"

class TCircleBuf;
class TCardSocket;
class TCardHandler;
class TOption;

// Hardware locations, four-character codes.
constexpr unsigned long kHWLocExternalSerial = OptionLabel("extr");
constexpr unsigned long kHWLocBuiltInIR = OptionLabel("infr");
constexpr unsigned long kHWLocBuiltInModem = OptionLabel("mdem");
constexpr unsigned long kHWLocPCMCIASlot = OptionLabel("slot");
constexpr unsigned long kHWLocPCMCIASlot1 = OptionLabel("slt1");
constexpr unsigned long kHWLocPCMCIASlot2 = OptionLabel("slt2");

// Feature bits (`GetFeatures`).
constexpr unsigned long kSerFeatureOptionsAndEvents = 0x00000002;
constexpr unsigned long kSerFeatureTxDTransceiver = 0x00000004;
constexpr unsigned long kSerFeatureCTSStormCheck = 0x00000010;
constexpr unsigned long kSerFeaturePollAllSent = 0x00000020;
constexpr unsigned long kSerFeatureHalfDuplexOnly = 0x00000040;
constexpr unsigned long kSerFeatureRxFIFO = 0x00000100;
constexpr unsigned long kSerFeatureRxDMA = 0x00001000;
constexpr unsigned long kSerFeatureTxDMA = 0x00002000;
constexpr unsigned long kSerFeatureRxDMAMode2 = 0x00010000;
constexpr unsigned long kSerFeatureTxDMAMode2 = 0x00020000;
constexpr unsigned long kSerFeatureWaitForAllSent = 0x00100000;

// Status bits (`GetSerialStatus`); 256 means the chip is gone.
constexpr unsigned long kSerialRxCharAvailable = 0x01;
constexpr unsigned long kSerialSecondInput = 0x02;
constexpr unsigned long kSerialTxBufEmpty = 0x04;
constexpr unsigned long kSerialCarrierDetect = 0x08;
constexpr unsigned long kSerialCTS = 0x20;
constexpr unsigned long kSerialBreak = 0x80;
constexpr unsigned long kSerialChipGone = 256;

// Receive error bits; the tools add 0x100 for an overrun of their own ring.
constexpr unsigned long kSerialParityError = 0x10;
constexpr unsigned long kSerialChipOverrun = 0x20;
constexpr unsigned long kSerialFramingError = 0x40;
constexpr unsigned long kSerialRingOverrun = 0x100;

// Output lines.
constexpr unsigned long kSerialOutputDTR = 0x01;
constexpr unsigned long kSerialOutputHSKo = 0x02;

// Interrupt sources (`SetIntSourceEnable`).
constexpr unsigned long kSerialSourceCTS = 8;
constexpr unsigned long kSerialSourceCarrier = 16;
constexpr unsigned long kSerialSourceTxEmpty = 128;

using SCCIntHandler = void (*)(void* owner);
using SerialDMACallback = void (*)(void* owner, unsigned long errors);

// The four handlers a tool gives its chip, called with the tool as argument.
struct SCCChannelInts {
  SCCIntHandler fTxBEmptyInt = nullptr;
  SCCIntHandler fExtStatusInt = nullptr;
  SCCIntHandler fRxCAvailInt = nullptr;
  SCCIntHandler fRxCSpecialInt = nullptr;
};

class TSerialChip : public TProtocol {
 public:
  static TSerialChip* New(const char* implementation) {
    return NewProtocolByName<TSerialChip>("TSerialChip", implementation);
  }

  virtual long InstallChipHandler(void* owner, SCCChannelInts* handlers) = 0;
  virtual long RemoveChipHandler(void* owner) = 0;
  virtual void PutByte(uint8_t byte) = 0;
  virtual void ResetTxBEmpty() = 0;
  virtual uint8_t GetByte() = 0;
  virtual bool TxBufEmpty() = 0;
  virtual bool RxBufFull() = 0;
  virtual unsigned long GetRxErrorStatus() = 0;
  virtual unsigned long GetSerialStatus() = 0;
  virtual void ResetSerialStatus() = 0;
  virtual void SetSerialOutputs(unsigned long mask) = 0;
  virtual void ClearSerialOutputs(unsigned long mask) = 0;
  virtual unsigned long GetSerialOutputs() = 0;
  virtual void PowerOff() = 0;
  virtual void PowerOn() = 0;
  virtual bool PowerIsOn() = 0;
  virtual void SetInterruptEnable(bool on) = 0;
  virtual void Reset() = 0;
  virtual void SetBreak(bool on) = 0;
  virtual unsigned long SetSpeed(unsigned long bitsPerSecond) = 0;
  virtual void SetIOParms(TCMOSerialIOParms* parms) = 0;
  virtual void Reconfigure() = 0;
  virtual long Init(TCardSocket* socket, TCardHandler* handler, unsigned char* tuples) = 0;
  virtual void CardRemoved() = 0;
  virtual unsigned long GetFeatures() = 0;
  virtual long InitByOption(TOption* option) = 0;
  virtual long ProcessOption(TOption* option) = 0;
  virtual long SetSerialMode(unsigned long mode) = 0;
  virtual void SysEventNotify(unsigned long eventId) = 0;
  virtual void SetTxDTransceiverEnable(bool on) = 0;
  virtual unsigned long GetByteAndStatus(unsigned char* byte) = 0;
  virtual void SetIntSourceEnable(unsigned long source, bool on) = 0;
  virtual bool AllSent() = 0;
  virtual void ConfigureForOutput(bool on) = 0;
  virtual long InitTxDMA(TCircleBuf* ring, SCCIntHandler callback) = 0;
  virtual long InitRxDMA(TCircleBuf* ring, unsigned long threshold, SerialDMACallback callback) = 0;
  virtual long TxDMAControl(unsigned long command) = 0;
  virtual long RxDMAControl(unsigned long command) = 0;
  virtual void SetSDLCAddress(uint8_t address) = 0;
  virtual void ReEnableReceiver(bool on) = 0;
  virtual bool LinkIsFree(bool flag) = 0;
  virtual long SendControlPacket(uint8_t a, uint8_t b, uint8_t c) = 0;
  virtual long WaitForPacket(unsigned long timeout) = 0;
  virtual void WaitForAllSent() = 0;
};

// A chip whose class record lacks the capability 'v2.0' is taken to have feature 1 alone.
bool SerialChipIsVersion2(TSerialChip* chip);
