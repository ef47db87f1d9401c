/*
 * Matches the abilities of two fax stations and judges the training between them. To send,
 * RemoteCanReceive screens the remote's DIS, then BuildDCS writes the shared rate, resolution and
 * scan time into the session. AdjustSpeedForFTT lowers that speed after a failed training and
 * relies on the rate code and retry count BuildDCS left there. To receive, PrepareDIS states this
 * station's limits, ValidateDCS tests the answer and SetSessionParameters loads it. FigureTCSize
 * sizes the training check for both directions.
 */
#include "printing/fax/T30Capabilities.h"

#include <algorithm>
#include <new>

namespace {

// The code is the rate code of a DCS, not the capability code of a DIS: 14400 is 8 here but 11
// from FastestDataRate.
struct TFaxSpeedStep {
  int32_t speed;
  int code;
  uint32_t modulation;
};

constexpr TFaxSpeedStep kFaxStep14400{14400, 8, kFaxMod146};
constexpr TFaxSpeedStep kFaxStep12000{12000, 10, kFaxMod122};
constexpr TFaxSpeedStep kFaxStep9600{9600, 1, kFaxMod96};
constexpr TFaxSpeedStep kFaxStep7200{7200, 3, kFaxMod72};
constexpr TFaxSpeedStep kFaxStep4800{4800, 2, kFaxMod48};
constexpr TFaxSpeedStep kFaxStep2400{2400, 0, kFaxMod24};

// Speed, modulation and DCS rate code must change together, or the DCS would announce another rate
// than the one used.
void TakeFaxStep(TFaxSession& session, const TFaxSpeedStep& step) {
  session.speed = step.speed;
  session.modulation = step.modulation;
  session.dcs.SetRateCode(step.code);
}

// The scan time in ms that a remote's scan time code asks for at a resolution.
int32_t FaxScanTimeFor(int code, bool fine) {
  switch (code) {
    case 0: return 20;
    case 1: return 5;
    case 2: return 10;
    case 3: return fine ? 10 : 20;
    case 4: return 40;
    case 5: return fine ? 20 : 40;
    case 6: return fine ? 5 : 10;
    default: return 0;
  }
}

// The single-valued code of a scan time in ms.
int FaxScanCodeOf(int32_t ms) {
  switch (ms) {
    case 20: return 0;
    case 5: return 1;
    case 10: return 2;
    case 40: return 4;
    default: return 7;
  }
}

}  // namespace

TT30Capabilities DefaultLocalCapabilities() { return TT30Capabilities{{0x00, 0x41, 0xF8, 0x80, 0x00}, 5}; }

// Gives a capability code made to be ANDed with the remote's: 9600 and 4800 together give 3, the
// union of 1 and 2. With no faster modulation the result is 0, which stands for 2400.
int FastestDataRate(uint32_t mask) {
  if (mask & kFaxMod146) return 11;
  if ((mask & kFaxMod145) || ((mask & kFaxMod96) && (mask & kFaxMod48))) return 3;
  if (mask & kFaxMod96) return 1;
  if (mask & kFaxMod48) return 2;
  return 0;
}

void PrepareDIS(TT30Capabilities& local, uint32_t receiveModulations, int32_t minScanTimeMs) {
  local.SetRateCode(FastestDataRate(receiveModulations));
  // Limits of exactly 5, 10, 20 and 40 ms get codes 1, 2, 0 and 4, as in FaxScanCodeOf; below 5
  // counts as no minimum, code 7.
  int code;
  if (minScanTimeMs < 5)
    code = 7;
  else if (minScanTimeMs < 10)
    code = 1;
  else if (minScanTimeMs < 20)
    code = 2;
  else if (minScanTimeMs < 40)
    code = 0;
  else
    code = 4;
  local.SetScanTimeCode(code);
}

bool RemoteCanReceive(const TT30Capabilities& local, const TT30Capabilities& remoteDIS) {
  if (!remoteDIS.Bit(10)) return false;
  int remoteWidth = remoteDIS.WidthCode();
  // With these four bits set the remote's width code is overridden by 0, so a local width of 1 or
  // 2 is refused.
  if (remoteDIS.Bit(24) && remoteDIS.Bit(32) && remoteDIS.Bit(33) && remoteDIS.Bit(40)) remoteWidth = 0;
  const int width = local.WidthCode();
  if (width == 2 && remoteWidth < 2) return false;
  if (width == 1 && remoteWidth == 0) return false;
  const int length = local.LengthCode();
  const int remoteLength = remoteDIS.LengthCode();
  if (length == 2 && remoteLength != 2) return false;
  if (length == 1 && remoteLength != 1) return false;
  return true;
}

void BuildDCS(const TT30Capabilities& local, const TT30Capabilities& remoteDIS, uint32_t transmitModulations,
              TFaxSession& session) {
  TT30Capabilities& dcs = session.dcs;
  dcs.length = 3;
  dcs.octets[0] = 0;
  dcs.SetBit(10, true);
  dcs.SetBit(9, false);
  // Kept so that AdjustSpeedForFTT can form the same rate set later without the DIS.
  session.remoteRateCode = remoteDIS.RateCode();
  session.trainingRetries = 1;

  // The AND leaves what both ends share: remote 11 with local 3 gives 3, so 9600; remote 1 with
  // local 2 gives 0, so 2400.
  switch (remoteDIS.RateCode() & FastestDataRate(transmitModulations)) {
    case 0: TakeFaxStep(session, kFaxStep2400); break;
    case 1:
    case 3:
    case 7: TakeFaxStep(session, kFaxStep9600); break;
    case 2: TakeFaxStep(session, kFaxStep4800); break;
    case 11: TakeFaxStep(session, kFaxStep14400); break;
    default: break;
  }

  const bool fine = local.Bit(15) && remoteDIS.Bit(15);
  dcs.SetBit(15, fine);
  session.verticalRes = fine ? 196 : 98;
  session.horizontalRes = 204;
  dcs.SetBit(16, local.Bit(16) && remoteDIS.Bit(16));

  // Width and length are this station's own; the scan time follows the remote's code.
  dcs.octets[2] = static_cast<uint8_t>((dcs.octets[2] & ~0x0F) | (local.octets[2] & 0x0F));
  // Needs the resolution settled first, since codes 3, 5 and 6 depend on it. Remote code 3 in fine
  // mode means 10 ms and goes out as single-valued code 2.
  session.scanTimeMs = FaxScanTimeFor(remoteDIS.ScanTimeCode(), fine);
  dcs.SetScanTimeCode(FaxScanCodeOf(session.scanTimeMs));

  // The fourth octet is sent only if the remote's DIS has bit 24, and holds only features common
  // to both within the mask. Otherwise it is cleared, so nothing stays from an earlier DCS.
  if (remoteDIS.Bit(24)) {
    dcs.octets[3] = static_cast<uint8_t>(local.octets[3] & remoteDIS.octets[3] & 0x17);
    dcs.SetBit(24, true);
    dcs.length = 4;
  } else {
    dcs.octets[3] = 0;
    dcs.SetBit(24, false);
  }
  dcs.octets[4] = 0;
}

bool ValidateDCS(const TT30Capabilities& local, const TT30Capabilities& dcs, uint32_t modemReceiveModulations) {
  if ((dcs.Bit(16) && !local.Bit(16)) || (dcs.Bit(15) && !local.Bit(15))) return false;
  // Bit 27 counts only when bit 24 says its octet is present.
  if (dcs.Bit(24) && dcs.Bit(27) && !local.Bit(27)) return false;
  const int width = dcs.WidthCode();
  if (width == 2 && local.WidthCode() != 2) return false;
  if (width == 1 && local.WidthCode() != 1 && local.WidthCode() != 2) return false;
  const int length = dcs.LengthCode();
  if (length == 1 && local.LengthCode() != 1) return false;
  if (length == 2 && local.LengthCode() != 1 && local.LengthCode() != 2) return false;
  uint32_t needed = 0;
  switch (dcs.RateCode()) {
    case 0:
    case 2: needed = kFaxMod48; break;
    case 1: needed = kFaxMod96; break;
    case 3: needed = kFaxMod72; break;
    case 4: needed = kFaxMod145; break;
    case 6: needed = kFaxMod121; break;
    case 8: needed = kFaxMod146; break;
    case 9: needed = kFaxMod97; break;
    case 10: needed = kFaxMod122; break;
    case 11: needed = kFaxMod73; break;
    default: break;
  }
  return needed == 0 || (modemReceiveModulations & needed) != 0;
}

void SetSessionParameters(const TT30Capabilities& dcs, TFaxSession& session) {
  session.dcs = dcs;
  session.verticalRes = dcs.Bit(15) ? 196 : 98;
  session.horizontalRes = 204;
  switch (dcs.WidthCode()) {
    // The ring holds five rows, 5 * 216 = 1080, so both values must change together.
    case 0: session.bytesPerRow = 216; session.ringSize = 1080; break;
    case 1: session.bytesPerRow = 256; session.ringSize = 1280; break;
    case 2: session.bytesPerRow = 304; session.ringSize = 1520; break;
    default: break;
  }
  // Indexed by rate code: the zero-speed entries keep later codes in place, and the check below
  // skips them.
  static constexpr TFaxSpeedStep kByCode[] = {
      {2400, 0, kFaxMod24},  {9600, 1, kFaxMod96},   {4800, 2, kFaxMod48},   {7200, 3, kFaxMod72},
      {14400, 4, kFaxMod145}, {0, 5, 0},            {12000, 6, kFaxMod121}, {0, 7, 0},
      {14400, 8, kFaxMod146}, {9600, 9, kFaxMod97}, {12000, 10, kFaxMod122}, {7200, 11, kFaxMod73}};
  const int code = dcs.RateCode();
  if (code < 12 && kByCode[code].speed != 0) {
    session.speed = kByCode[code].speed;
    session.modulation = kByCode[code].modulation;
  }
  // Time for 512 bytes at the line speed plus 5 s: at 9600, 426 + 5000 = 5426 ms.
  session.receiveTimeoutMs = session.speed > 0 ? 512 * 8000 / session.speed + 5000 : 5000;
}

// Steps down within the shared rate set: set 11 goes 14400, 12000, 9600, 7200, 4800, 2400. A
// return of 0 means train again with the updated session.
long AdjustSpeedForFTT(TFaxSession& session, uint32_t transmitModulations) {
  const int set = session.remoteRateCode & FastestDataRate(transmitModulations);
  const int code = session.dcs.RateCode();
  // Used where no lower step remains. Starting from the 1 set by BuildDCS, two calls allow another
  // try and the third fails.
  auto retry = [&]() -> long { return ++session.trainingRetries > 3 ? kFaxErrTrainingFailed : 0; };
  switch (set) {
    case 11:
      switch (code) {
        case 8:
        case 4: TakeFaxStep(session, kFaxStep12000); return 0;
        case 10:
        case 6: TakeFaxStep(session, kFaxStep9600); return 0;
        case 1:
        case 9: TakeFaxStep(session, kFaxStep7200); return 0;
        case 3:
        case 11: TakeFaxStep(session, kFaxStep4800); return 0;
        case 2: TakeFaxStep(session, kFaxStep2400); return 0;
        case 0: return retry();
        default: return 0;
      }
    case 3:
    case 7:
      switch (code) {
        case 0: return retry();
        case 2: TakeFaxStep(session, kFaxStep2400); return 0;
        case 3: TakeFaxStep(session, kFaxStep4800); return 0;
        default: TakeFaxStep(session, kFaxStep7200); return 0;
      }
    case 1:
      if (code == 1) {
        TakeFaxStep(session, kFaxStep7200);
        return 0;
      }
      return retry();
    case 2:
      if (code == 2) {
        TakeFaxStep(session, kFaxStep2400);
        return 0;
      }
      return retry();
    case 0: return retry();
    default: return kFaxErrTrainingFailed;
  }
}

// Bytes in 1.5 s of data: 9600 gives 1800. Zero marks an unsupported speed, which Allocate turns
// into an error.
int32_t FigureTCSize(int32_t speed) {
  switch (speed) {
    case 2400:
    case 4800:
    case 7200:
    case 9600:
    case 12000:
    case 14400: return speed * 3 / 2 / 8;
    default: return 0;
  }
}

uint32_t TrainingModulation(uint32_t modulation) {
  if (modulation == kFaxMod146) return kFaxMod145;
  if (modulation == kFaxMod122) return kFaxMod121;
  return modulation;
}

long TTrainingCheckBuffer::Allocate(int32_t speed, bool receiving) {
  int32_t size = FigureTCSize(speed);
  if (size == 0) return kFaxErrNotSupported;
  // The extra quarter matches the longest check Passes accepts: 2250 bytes at 9600.
  if (receiving) size += size / 4;
  if (static_cast<int32_t>(fBytes.size()) < size) {
    try {
      // Allocated aside and swapped in, so a failed allocation leaves the old buffer and size
      // intact.
      std::vector<uint8_t> fresh(static_cast<size_t>(size), 0);
      fBytes.swap(fresh);
    } catch (const std::bad_alloc&) {
      return kFaxErrOutOfMemory;
    }
  }
  // A kept buffer may hold a received check; the one sent is all zeros.
  if (!receiving) std::fill(fBytes.begin(), fBytes.begin() + size, uint8_t{0});
  fSize = size;
  return 0;
}

// The zero run carries over between calls, so blocks must be added in the order received.
void TTrainingCheckJudge::Add(const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (bytes[i] == 0) {
      if (++fRun > fLongest) fLongest = fRun;
    } else {
      fRun = 0;
    }
  }
  fTotal += count;
}

// Wants a length within 25% of nominal and one unbroken zero run of two thirds: at 9600, 1350 to
// 2250 bytes with 1200 zeros in a row.
bool TTrainingCheckJudge::Passes(int32_t speed) const {
  const int32_t s = FigureTCSize(speed);
  return s - s * 25 / 100 <= fTotal && fTotal <= s + s * 25 / 100 && fLongest >= s * 2 / 3;
}
