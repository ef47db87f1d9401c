// The generic option classes: one small class per option label, whose constructor writes the label,
// the data length, the kind and the default data. Tools answer a default-value request by building the
// class and copying its data, so these defaults are also what tools report. Each class is built in
// place and copied into arrays; its fields lie at the offsets of its data part that the comments give
// (the data begins 24 bytes into the option), and bytes between fields are zero.
//
// Field types: word = 64-bit machine word, int32 = 32 bits, half = 16 bits, byte = 8 bits.
#pragma once

#include <cstdint>

#include "comms/tools/Option.h"

// ----- Service and address options -----

constexpr unsigned long kServiceIdentifierLabel = OptionLabel("sid ");
constexpr unsigned long kRouteAddressLabel = OptionLabel("rout");

// 'sid ', a service option: the service to start, or the port of a running tool of it (0: a new tool).
class TCMOServiceIdentifier : public TOption {
 public:
  TCMOServiceIdentifier();
  unsigned long fServiceId;  // 0: word, a four-character code
  unsigned long fPortId;     // 8: word
};

// 'rout', an address option: the address type; the length stays 0 until a derived class sets it.
class TCMARouteAddress : public TOption {
 public:
  explicit TCMARouteAddress(unsigned long type);
  unsigned long fType;  // 0: word
};

constexpr unsigned long kPhoneNumberAddressType = 3;
// The characters a phone number option holds in itself; a longer number is cut to this.
constexpr unsigned long kMaxPhoneNumberLength = 80;
// 'rout' holding a phone number of n 8-bit characters without terminator, which the caller writes
// after construction; length 16 + n.
class TCMAPhoneNumber : public TCMARouteAddress {
 public:
  explicit TCMAPhoneNumber(unsigned long characters);
  unsigned long fCount;                      // 8: word n
  char fPhoneNumber[kMaxPhoneNumberLength];  // 16: the characters
};

// ----- Serial options -----

// 'sers': which serial chip is wanted (matching rules with the serial-chip registry).
class TCMOSerialChipSpec : public TOption {
 public:
  TCMOSerialChipSpec();
  unsigned long fWhichFields;   // 0: word chip location (0 = any)
  unsigned long fFeatures;      // 8: word feature bits
  uint8_t fCapabilityMasks[4];  // 16-19: capability byte masks
  uint8_t fIgnored;             // 20: byte that matching ignores
  uint8_t fMustBeFree;          // 21: byte, 1: the chip must be free
  uint8_t fReserved[2];         // 22, 23
  uint16_t fFirstHalf;          // 24: half (0 = any)
  uint16_t fSecondHalf;         // 26: half (0 = any)
};

// 'schp': the chip's location ('extr' by default) or, with location 0, a slot selector.
class TCMOSerialHWChipLoc : public TOption {
 public:
  TCMOSerialHWChipLoc();
  unsigned long fHWLoc;         // 0: word
  unsigned long fSlotSelector;  // 8: word
};

// 'smsc': the input notification delay in clock units (20 ms) and DMA and transceiver switches.
class TCMOSerialMiscConfig : public TOption {
 public:
  TCMOSerialMiscConfig();
  unsigned long fRxNotifyDelay;  // 0: word
  uint8_t fNoRxDMA;              // 8
  uint8_t fNoTxDMA;              // 9
  uint8_t fTxdOnFirstOutput;     // 10
  uint8_t fGateOnCarrierDetect;  // 11
  uint8_t fGateOnCTS;            // 12
};

// 'sbkf': break length and pause in delay-timer units, the clock and a repeat count.
class TCMOBreakFraming : public TOption {
 public:
  TCMOBreakFraming();
  unsigned long fBreakLength;  // 0: word
  unsigned long fPause;        // 8: word
  uint8_t fHighSpeedClock;     // 16: byte
  unsigned long fRepeatCount;  // 24: word
};

// 'sevt': the serial events to report and the carrier-loss delay (0: at once).
class TCMOSerialEventEnables : public TOption {
 public:
  TCMOSerialEventEnables();
  unsigned long fEnables;           // 0: word
  unsigned long fCarrierLossDelay;  // 8: word
};

// 'sios': error counters and line states.
class TCMOSerialIOStats : public TOption {
 public:
  TCMOSerialIOStats();
  unsigned long fParityErrors;   // 0
  unsigned long fFramingErrors;  // 8
  unsigned long fSoftOverruns;   // 16: receive-ring overruns
  unsigned long fHardOverruns;   // 24: chip overruns
  uint8_t fCarrierDetect;        // 32
  uint8_t fCTS;                  // 33
  uint8_t fReserved;             // 34
};

// Flow control (label 0 itself; 'iflc' and 'oflc' below give the direction).
class TCMOFlowControlParms : public TOption {
 public:
  TCMOFlowControlParms();
  uint8_t fXonChar;             // 0: 0x11
  uint8_t fXoffChar;            // 1: 0x13
  uint8_t fUseSoftFlowControl;  // 2
  uint8_t fUseHardFlowControl;  // 3
  uint8_t fHardFlowBlocked;     // 4: kept by the tool
  uint8_t fSoftFlowBlocked;     // 5: kept by the tool
};
class TCMOInputFlowControlParms : public TCMOFlowControlParms {
 public:
  TCMOInputFlowControlParms();
};
class TCMOOutputFlowControlParms : public TCMOFlowControlParms {
 public:
  TCMOOutputFlowControlParms();
};

// 'scc ': chip kind (2: the infrared port), the address of the chip's name, a slot selector
// (2: infrared, 3: a card slot).
class TCMOSerialHardware : public TOption {
 public:
  TCMOSerialHardware();
  int32_t fHardwareType;      // 0: int32
  const char* fHardwareName;  // 8: word, the address of the text "1"
  long fSlotSelector;         // 16: signed word
};

// 'sbuf': send and receive buffer sizes and the end-of-frame marks the receive buffer keeps.
class TCMOSerialBuffers : public TOption {
 public:
  TCMOSerialBuffers();
  unsigned long fSendSize;      // 0
  unsigned long fReceiveSize;   // 8
  unsigned long fReceiveMarks;  // 16
};

// 'siop': stop bits and parity (passed to the chip unchanged), data bits and speed.
class TCMOSerialIOParms : public TOption {
 public:
  TCMOSerialIOParms();
  long fStopBits;        // 0: signed word
  long fParity;          // 8: signed word
  long fDataBits;        // 16: signed word
  unsigned long fSpeed;  // 24: word, bits per second
};

// Single-field serial options.
class TCMOSerialBitRate : public TOption {  // 'sbps'
 public:
  TCMOSerialBitRate();
  unsigned long fBitsPerSecond;  // 0: word
};
class TCMOSerialHalfDuplex : public TOption {  // '1way'
 public:
  TCMOSerialHalfDuplex();
  uint8_t fHalfDuplex;  // 0: byte
};
class TCMOSerialDTRControl : public TOption {  // 'sdtr'
 public:
  TCMOSerialDTRControl();
  uint8_t fDTRAsserted;  // 0: byte
};
class THMOHiSpeedClockOption : public TOption {  // 'hclk'
 public:
  THMOHiSpeedClockOption();
  uint8_t fHighSpeedClock;  // 0: byte
};
class THMOSerIRLinkConfig : public TOption {  // 'irlk'
 public:
  THMOSerIRLinkConfig();
  uint8_t fFirst;   // 0: byte
  uint8_t fSecond;  // 1: byte
};
class TCMOSerialBytesAvailable : public TOption {  // 'sbav'
 public:
  TCMOSerialBytesAvailable();
  unsigned long fBytesAvailable;  // 0: word, filled on a current-value request
};
class TCMOPCMCIAModemSound : public TOption {  // 'msnd'
 public:
  TCMOPCMCIAModemSound();
  uint8_t fSpeakerOn;  // 0: byte
};

// ----- Infrared options -----

class TCMOSlowIRProtocolType : public TOption {  // 'irpt'
 public:
  TCMOSlowIRProtocolType();
  unsigned long fFirst;   // 0: word
  unsigned long fSecond;  // 8: word
};
class TCMOSlowIRStats : public TOption {  // 'irst'
 public:
  TCMOSlowIRStats();
  unsigned long fCounters[7];
};
class TCMOSlowIRSniff : public TOption {  // 'irsn'
 public:
  TCMOSlowIRSniff();
  uint8_t fSniff;  // 0: byte
};
class TCMOSlowIRBitBang : public TOption {  // 'irtv'
 public:
  TCMOSlowIRBitBang();
  unsigned long fFirst;  // 0: word
  long fSecond;          // 8: signed word
  uint8_t fThird;        // 16: byte
};
class TCMOSlowIRConnect : public TOption {  // 'irco'
 public:
  TCMOSlowIRConnect();
  unsigned long fConnect;  // 0: word
};
class TCMOIrDADiscovery : public TOption {  // 'irdi'
 public:
  TCMOIrDADiscovery();
  unsigned long fWords[5];
};
class TCMOIrDAReceiveBuffers : public TOption {  // 'irrb'
 public:
  TCMOIrDAReceiveBuffers();
  unsigned long fBufferSize;   // 0: word
  unsigned long fBufferCount;  // 8: word
};
class TCMOIrDALinkDisconnect : public TOption {  // 'irld'
 public:
  TCMOIrDALinkDisconnect();
  unsigned long fThreshold;  // 0: word
};
class TCMOIrDAConnectionInfo : public TOption {  // 'irci'
 public:
  TCMOIrDAConnectionInfo();
  unsigned long fWords[4];  // 0, 8, 16, 24
  uint16_t fFirstHalf;      // 32
  uint16_t fPad;            // 34
  uint16_t fSecondHalf;     // 36
  uint8_t fRest[58];        // 38 .. 95
};
class TCMOIrDAConnectUserData : public TOption {  // 'ircd'
 public:
  TCMOIrDAConnectUserData();
  unsigned long fDataLength;  // 0: word
  uint8_t fData[64];          // 8
};
class TCMOIrDAConnectAttrName : public TOption {  // 'irca'
 public:
  TCMOIrDAConnectAttrName();
  unsigned long fNameLength;  // 0: word, 18 (the terminating zero not counted)
  char fName[64];             // 8: "IrDA:IrLMP:LsapSel" and a zero byte
};

// ----- Timer options -----

class TCMOIdleTimer : public TOption {  // 'citr'
 public:
  TCMOIdleTimer();
  unsigned long fIdleTime;  // 0: word
};
class TCMOListenTimer : public TOption {  // 'cltr'
 public:
  TCMOListenTimer();
  unsigned long fListenTime;  // 0: word
};

// ----- Options the generic tool code serves for every tool -----

// 'ctci': the tool's connection information, returned to a connect, listen or accept that asks.
class TCMOCTConnectInfo : public TOption {
 public:
  TCMOCTConnectInfo();
  uint8_t fBytes[3];      // 0, 1, 2
  unsigned long fFirst;   // 8: word
  unsigned long fSecond;  // 16: word
};
// 'ctso': the service id of the tool to which the options that follow belong.
class TCMOToolSpecificOptions : public TOption {
 public:
  TCMOToolSpecificOptions();
  unsigned long fServiceId;  // 0: word
};
class TCMOPassiveClaim : public TOption {  // 'cpcm'
 public:
  TCMOPassiveClaim();
  uint8_t fPassiveClaim;  // 0: byte
};
class TCMOPassiveState : public TOption {  // 'cpst'
 public:
  TCMOPassiveState();
  uint8_t fPassiveState;  // 0: byte
};
// 'tinf': a read-only description of the transport that a tool reports.
class TCMOTransportInfo : public TOption {
 public:
  TCMOTransportInfo();
  unsigned long fFirst;   // 0: word
  unsigned long fSecond;  // 8: word
  long fLimits[6];        // 16 .. 63: -2 each
};
