// The T.30 information fields (DIS, DTC, DCS) as the fax tool keeps them, the choice of speed and page
// parameters from them, the lowering of the speed after a failed training or a rejected page, and the
// training check: its size and the judgement of a received one.
#pragma once

#include <cstdint>
#include <vector>

#include "printing/fax/FaxToolCodes.h"

// Data modulations, as masks of the modem's fax capability words.
constexpr uint32_t kFaxMod24 = 0x2;      // V.27 ter 2400
constexpr uint32_t kFaxMod48 = 0x4;      // V.27 ter 4800
constexpr uint32_t kFaxMod72 = 0x8;      // V.29 7200
constexpr uint32_t kFaxMod73 = 0x10;     // V.17 7200
constexpr uint32_t kFaxMod96 = 0x40;     // V.29 9600
constexpr uint32_t kFaxMod97 = 0x80;     // V.17 9600
constexpr uint32_t kFaxMod121 = 0x200;   // V.17 12000, long training
constexpr uint32_t kFaxMod122 = 0x400;   // V.17 12000
constexpr uint32_t kFaxMod145 = 0x800;   // V.17 14400, long training
constexpr uint32_t kFaxMod146 = 0x1000;  // V.17 14400

// An information field: octets in transmission order, T.30 bit N in octet (N - 1) / 8 at bit (N - 1) % 8.
struct TT30Capabilities {
  uint8_t octets[5] = {0, 0, 0, 0, 0};
  int32_t length = 5;

  bool Bit(int n) const { return (octets[(n - 1) / 8] >> ((n - 1) % 8)) & 1; }
  void SetBit(int n, bool on) {
    const uint8_t mask = static_cast<uint8_t>(1u << ((n - 1) % 8));
    if (on)
      octets[(n - 1) / 8] |= mask;
    else
      octets[(n - 1) / 8] &= static_cast<uint8_t>(~mask);
  }
  int RateCode() const { return (octets[1] >> 2) & 0xF; }
  void SetRateCode(int code) { octets[1] = static_cast<uint8_t>((octets[1] & ~0x3C) | ((code & 0xF) << 2)); }
  int WidthCode() const { return octets[2] & 0x3; }
  int LengthCode() const { return (octets[2] >> 2) & 0x3; }
  int ScanTimeCode() const { return (octets[2] >> 4) & 0x7; }
  void SetScanTimeCode(int code) {
    octets[2] = static_cast<uint8_t>((octets[2] & ~0x70) | ((code & 7) << 4));
  }
};

// This station's capabilities before the options change them: a document to transmit, fine resolution,
// width 1728, length code 2, scan time code 7 (0 ms) and both extend bits.
TT30Capabilities DefaultLocalCapabilities();

// What a session keeps of the negotiated parameters.
struct TFaxSession {
  TT30Capabilities dcs{{0, 0, 0, 0, 0}, 3};
  int32_t speed = 0;        // bit/s
  uint32_t modulation = 0;  // data modulation mask
  int remoteRateCode = 0;   // the remote DIS's rate code, kept for the fallback
  int32_t scanTimeMs = 0;   // minimum scan line time of the lines this station sends
  int32_t horizontalRes = 204;
  int32_t verticalRes = 98;
  int32_t bytesPerRow = 216;
  int32_t ringSize = 1080;
  int32_t receiveTimeoutMs = 5000;
  int trainingRetries = 1;
};

// The DIS rate code of the fastest set within a modulation mask.
int FastestDataRate(uint32_t mask);
// The answerer's DIS: the rate code of (enabled AND modem) receive modulations and the scan time code
// for a minimum scan line time in ms.
void PrepareDIS(TT30Capabilities& local, uint32_t receiveModulations, int32_t minScanTimeMs);
// The caller's check of a remote DIS against its own page: true when the remote can take it.
bool RemoteCanReceive(const TT30Capabilities& local, const TT30Capabilities& remoteDIS);
// The caller's DCS from the remote DIS; transmitModulations is enabled AND modem transmit modulations.
void BuildDCS(const TT30Capabilities& local, const TT30Capabilities& remoteDIS, uint32_t transmitModulations,
              TFaxSession& session);
// The answerer's checks of a DCS; false refuses it.
bool ValidateDCS(const TT30Capabilities& local, const TT30Capabilities& dcs,
                 uint32_t modemReceiveModulations);
// The answerer takes the session parameters from an accepted DCS.
void SetSessionParameters(const TT30Capabilities& dcs, TFaxSession& session);
// The caller lowers its speed (or retries) after FTT, RTN or PIN: 0 or kFaxErrTrainingFailed.
long AdjustSpeedForFTT(TFaxSession& session, uint32_t transmitModulations);

// The training check's size at a speed (1.5 s of data), 0 for an unknown speed.
int32_t FigureTCSize(int32_t speed);
// The modulation that carries the training check: the short-training V.17 ones use their long twins.
uint32_t TrainingModulation(uint32_t modulation);

// The training check's buffer: zero-filled, of the check's size to send and a quarter more to receive.
class TTrainingCheckBuffer {
 public:
  // 0, kFaxErrNotSupported for an unknown speed, or -10007 when memory runs out. A buffer already
  // large enough is kept.
  long Allocate(int32_t speed, bool receiving);
  uint8_t* Data() { return fBytes.data(); }
  int32_t Size() const { return fSize; }

 private:
  std::vector<uint8_t> fBytes;
  int32_t fSize = 0;
};

// Judges a received training check block by block: the total must lie within a quarter of the check's
// size and the longest run of zero bytes (across blocks) be at least two thirds of it.
class TTrainingCheckJudge {
 public:
  void Add(const uint8_t* bytes, int32_t count);
  bool Passes(int32_t speed) const;
  int32_t Total() const { return fTotal; }
  int32_t LongestZeroRun() const { return fLongest; }

 private:
  int32_t fTotal = 0;
  int32_t fRun = 0;
  int32_t fLongest = 0;
};
