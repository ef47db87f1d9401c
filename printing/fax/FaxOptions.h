// The fax tool's own options, and the handling of each option label by opcode: the station's
// capability octets, identification, direction, pacing and band geometry as the client sets them, and
// what the tool answers when asked. Option data is read and written only within the client option's
// own length, so a short option never reaches memory beyond it.
#pragma once

#include <cstdint>

#include "comms/tools/ModemOptions.h"
#include "comms/tools/Option.h"
#include "printing/fax/T30Session.h"

constexpr unsigned long kFaxService = OptionLabel("faxs");

// Field offsets are within the data part; every "u" and "l" field is a host word of 8 bytes.
class TCMOFaxPageSetUp : public TOption {  // 'fpsu', 24
 public:
  TCMOFaxPageSetUp();
  unsigned long pageLengthCode;      // 0 = 0
  unsigned long pageWidthCode;       // 8 = 0: 1728, 1: 2048, 2: 2432 pixels
  unsigned long verticalResolution;  // 16 = 3: 1 standard, 3 fine
};

class TCMOFaxPassThru : public TOption {  // 'fpt ', 8
 public:
  TCMOFaxPassThru();
  uint8_t passThru;  // 0 = 0
};

class TCMOFaxEnableProgressEvent : public TOption {  // 'fepe', 8
 public:
  TCMOFaxEnableProgressEvent();
  unsigned long interval;  // 0 = 0: received lines between progress events, 0 none
};

class TCMOFaxDirection : public TOption {  // 'fdir', 8
 public:
  TCMOFaxDirection();
  uint8_t transmit;  // 0 = 1
  uint8_t receive;   // 1 = 0
};

class TCMOFaxSessionInfo : public TOption {  // 'fsif', 40, filled by the tool
 public:
  TCMOFaxSessionInfo();
  unsigned long horizontalResolution;  // 0 = 0
  unsigned long verticalResolution;    // 8 = 0
  unsigned long pageLengthCode;        // 16 = 2
  unsigned long lineWidth;             // 24 = 0, pixels
  unsigned long bitRate;               // 32 = 0
};

class TCMOFaxRemoteId : public TOption {  // 'frid', 24
 public:
  TCMOFaxRemoteId();
  char id[24];  // 0: NUL-terminated
};

class TCMOFaxLocalId : public TOption {  // 'flid', 24
 public:
  TCMOFaxLocalId();
  char id[24];  // 0: NUL-terminated
};

class TCMOFaxMinScanLineTime : public TOption {  // 'fmsl', 8
 public:
  TCMOFaxMinScanLineTime();
  unsigned long minScanLineTime;  // 0 = 1000 ms
};

class TCMOFaxStartPage : public TOptionExtended {  // 'fsgp', 16: service word, result
 public:
  TCMOFaxStartPage();
};

class TCMOFaxConfigSendBand : public TOption {  // 'fcsb', 24
 public:
  TCMOFaxConfigSendBand();
  unsigned long rowsInBand;   // 0 = 0
  unsigned long bytesPerRow;  // 8 = 0
  unsigned long leftOffset;   // 16 = 0, pixels
};

class TCMOFaxEndMessage : public TOptionExtended {  // 'feom', 24: service word, result, then
 public:
  TCMOFaxEndMessage();
  uint8_t lastPage;  // 16 = 0
  uint8_t pageKept;  // 17 = 1
};

// What the options steer in a session's pages; the fax tool answers through its session.
class PFaxPageControl {
 public:
  virtual ~PFaxPageControl() = default;
  // 0 when the operation has begun (it completes later), else its error.
  virtual long StartPage() = 0;
  virtual long EndPage(bool last) = 0;
  virtual long ConfirmPage(bool kept) = 0;
  // True while a received page waits for the client's confirmation ('feom' confirms it).
  virtual bool Receiving() const = 0;
  virtual void MinScanLineTimeChanged(int32_t ms) = 0;
};

// The results of ProcessFaxOption beside 0 (done) and -1 (failed).
constexpr long kFaxOptionAsync = 1;   // completes later through the comm tool's option completion
constexpr long kFaxOptionPassOn = 2;  // not a fax option: the generic comm tool handles it

// The options' state in a fax tool.
struct TFaxOptionState {
  TT30Station station;
  char localId[kT30IdentificationSize + 1] = {};
  uint8_t direction[2] = {1, 0};
  char remoteId[kT30IdentificationSize + 1] = {};
  unsigned long bandRows = 0;
  unsigned long bandBytesPerRow = 0;
  unsigned long bandLeftOffset = 0;
  int32_t sessionBytesPerRow = 216;
  TCMOModemFaxCapabilities enabledCaps;
};

// Handles one option of the client's request by opcode (0x100 and 0x200 set, 0x300 the default, 0x400
// the current value). Answers 0, -1, kFaxOptionAsync or kFaxOptionPassOn.
long ProcessFaxOption(TFaxOptionState& state, TOption* option, unsigned long opCode, PFaxPageControl* pages);
