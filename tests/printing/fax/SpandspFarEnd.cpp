/*
 * Plays the remote fax station with spandsp's T.30 engine, without audio, modem or real time. The
 * session under test places one request at a time (send or receive a frame or data, hang up),
 * which is only recorded. Run then calls Step repeatedly; a step serves the request against what
 * the engine has queued or is listening for, moves a simulated clock by the time the line would
 * take, and answers through Reply. The engine's callbacks record its modem types and frames, and
 * each finished transmission must be reported back to it before it goes on.
 */
#include "SpandspFarEnd.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FaxTestPages.h"

namespace SpandspFarEnd {

namespace {

constexpr int64_t kStepMs = 10;
// The engine counts time in samples at 8000 a second, so one 10 ms step is 80 samples.
constexpr int kSamplesPerMs = 8;

}  // namespace

TFarEnd::TFarEnd(bool callingFarEnd, int supportedModems) {
  fT30 = t30_init(nullptr, callingFarEnd ? 1 : 0, &TFarEnd::SetRxType, this, &TFarEnd::SetTxType, this,
                  &TFarEnd::SendHDLC, this);
  t30_set_supported_modems(fT30, supportedModems);
  // Without error correction the page travels as plain data, which is what the non-ECM calls in
  // Step carry.
  t30_set_ecm_capability(fT30, 0);
  t30_set_supported_compressions(fT30, T30_SUPPORT_T4_1D_COMPRESSION);
  t30_set_supported_resolutions(fT30, T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION);
  t30_set_supported_image_sizes(fT30, T30_SUPPORT_215MM_WIDTH | T30_SUPPORT_255MM_WIDTH |
                                          T30_SUPPORT_303MM_WIDTH | T30_SUPPORT_UNLIMITED_LENGTH |
                                          T30_SUPPORT_A4_LENGTH | T30_SUPPORT_B4_LENGTH);
  t30_set_tx_ident(fT30, "FAR END");
  t30_set_phase_e_handler(fT30, &TFarEnd::PhaseE, this);
  if (getenv("FAX_TEST_TRACE") != nullptr) {
    logging_state_t* logging = t30_get_logging_state(fT30);
    span_log_set_level(logging, SPAN_LOG_SHOW_SEVERITY | SPAN_LOG_SHOW_PROTOCOL | SPAN_LOG_FLOW);
    span_log_set_tag(logging, "far");
  }
}

TFarEnd::~TFarEnd() {
  t30_free(fT30);
}

void TFarEnd::SetRxType(void* user, int type, int bitRate, int, int useHDLC) {
  auto* self = static_cast<TFarEnd*>(user);
  self->fRxType = type;
  self->fRxBitRate = bitRate;
  self->fRxHDLC = useHDLC != 0;
}

// Only a pause or the CED tone gets an end time here; for a pause, shortTrain carries its length
// in milliseconds. Frames and page data are finished by Step as they are taken from the engine.
void TFarEnd::SetTxType(void* user, int type, int bitRate, int shortTrain, int useHDLC) {
  auto* self = static_cast<TFarEnd*>(user);
  self->fTxType = type;
  self->fTxBitRate = bitRate;
  self->fTxHDLC = useHDLC != 0;
  self->fFarDataEnded = false;
  switch (type) {
    case T30_MODEM_PAUSE:
      self->fTxPending = true;
      self->fTxPendingUntil = self->NowMs() + std::max(shortTrain, 0);
      break;
    case T30_MODEM_CED:
      self->fTxPending = true;
      self->fTxPendingUntil = self->NowMs() + 200;
      break;
    default:
      break;
  }
}

// A null or empty message is queued too, as an empty frame: it marks the end of a transmission,
// and Step must meet it in order behind the real frames.
void TFarEnd::SendHDLC(void* user, const uint8_t* msg, int len) {
  auto* self = static_cast<TFarEnd*>(user);
  FarFrame frame;
  if (msg != nullptr && len > 0) frame.bytes.assign(msg, msg + len);
  self->fFarFrames.push_back(std::move(frame));
}

void TFarEnd::PhaseE(t30_state_t*, void* user, int completion) {
  static_cast<TFarEnd*>(user)->farEndPhaseE = completion;
}

// Time moves in slices of at most 10 ms, so the engine's timers run out close to their moment even
// in a long wait: 25 ms becomes 10, 10 and 5. Zero or less moves nothing.
void TFarEnd::Advance(int64_t ms) {
  for (int64_t left = ms; left > 0; left -= kStepMs) {
    const int64_t step = std::min(left, kStepMs);
    fNowSamples += step * kSamplesPerMs;
    t30_timer_update(fT30, static_cast<int>(step * kSamplesPerMs));
  }
}

// An unknown modulation gives 0, so callers that divide by the speed raise it to at least 2400
// first.
int32_t TFarEnd::DataSpeed(uint32_t modulation) const {
  switch (modulation) {
    case kFaxMod24:
      return 2400;
    case kFaxMod48:
      return 4800;
    case kFaxMod72:
    case kFaxMod73:
      return 7200;
    case kFaxMod96:
    case kFaxMod97:
      return 9600;
    case kFaxMod121:
    case kFaxMod122:
      return 12000;
    case kFaxMod145:
    case kFaxMod146:
      return 14400;
    default:
      return 0;
  }
}

// The rate alone does not settle a match, as V.29 and V.17 share some: kFaxMod96 and kFaxMod97
// both run at 9600, but the first needs V.29 and the second V.17.
bool TFarEnd::DataMatches(uint32_t modulation, int type, int bitRate) const {
  if (DataSpeed(modulation) != bitRate) return false;
  switch (modulation) {
    case kFaxMod24:
    case kFaxMod48:
      return type == T30_MODEM_V27TER;
    case kFaxMod72:
    case kFaxMod96:
      return type == T30_MODEM_V29;
    default:
      return type == T30_MODEM_V17;
  }
}

// The request is cleared before the session hears the result, so that a new request placed from
// within ModemReply survives.
void TFarEnd::Reply(long result, int32_t count, bool dataEnded) {
  fRequest = ERequest::kNone;
  fSession->ModemReply(result, count, dataEnded);
}

// Two fields change meaning for this request: fRequestDeadline holds a length of silence, not a
// point in time, and fCapacity holds the final flag. Step finds the frame itself as the last entry
// of framesSent.
void TFarEnd::SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool final) {
  framesSent.emplace_back(frame, frame + size);
  fRequest = ERequest::kSendFrame;
  fRequestDeadline = silenceMs;
  fBuffer = nullptr;
  fCapacity = final ? 1 : 0;
}

// The bytes are not copied here, so they must stay valid until the reply. The cast only lets them
// share fBuffer with the receive requests; Step does not write to them.
void TFarEnd::SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                       bool final) {
  fRequest = ERequest::kSendData;
  fModulation = modulation;
  fBuffer = const_cast<uint8_t*>(bytes);
  fCapacity = count;
  fRequestDeadline = silenceMs;
  fDataFinal = final;
}

void TFarEnd::ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) {
  fRequest = ERequest::kReceiveFrame;
  fBuffer = buffer;
  fCapacity = capacity;
  fRequestDeadline = NowMs() + waitMs;
}

void TFarEnd::ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) {
  fRequest = ERequest::kReceiveData;
  fModulation = modulation;
  fBuffer = buffer;
  fCapacity = capacity;
  fRequestDeadline = NowMs() + waitMs;
}

void TFarEnd::HangUp() {
  fRequest = ERequest::kHangUp;
}

// Only sets a mark. The next Step ends the outstanding request, if there is one, and then confirms
// the kill.
bool TFarEnd::KillModemCommand() {
  fKillPending = true;
  return true;
}

// There is one timer: a second post replaces the first. Kind 0 means that none is running, so it
// cannot be used as a kind.
void TFarEnd::PostTimer(int kind, int32_t ms) {
  fTimerKind = kind;
  fTimerAt = NowMs() + ms;
}

void TFarEnd::KillTimer() {
  fTimerKind = 0;
}

// The limit is checked between steps, and one step can move the clock by seconds, so the end may
// be overshot.
void TFarEnd::Run(const std::function<bool()>& done, int64_t limitMs) {
  const int64_t end = NowMs() + limitMs;
  while (!fClient.terminated && !done() && NowMs() < end)
    Step();
}

// Lets the engine finish its call once the session no longer takes part: queued frames, tones and
// pauses complete at once, and otherwise 10 ms pass. The 5000 turns bound this to 50 simulated
// seconds if phase E never comes.
void TFarEnd::FinishFarEnd() {
  for (int i = 0; i < 5000 && farEndPhaseE < 0; ++i) {
    if (!fFarFrames.empty()) {
      fFarFrames.pop_front();
      t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
    } else if (fTxPending) {
      fTxPending = false;
      t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
    } else {
      Advance(kStepMs);
    }
  }
}

// One event: a kill, the session's timer, the far end's tone or pause ending, the session's request,
// or time passing.
void TFarEnd::Step() {
  if (fKillPending) {
    fKillPending = false;
    // The killed command is answered before the kill itself, so the session sees its request
    // closed first.
    if (fRequest != ERequest::kNone) Reply(kFaxErrKilled, 0, false);
    fSession->KillReply(0);
    return;
  }
  if (fTimerKind != 0 && NowMs() >= fTimerAt) {
    const int kind = fTimerKind;
    // Cleared before the call, so that a timer posted by the handler is kept.
    fTimerKind = 0;
    fSession->TimerExpired(kind);
    return;
  }
  if (fTxPending && NowMs() >= fTxPendingUntil) {
    fTxPending = false;
    t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
    return;
  }
  if (!fFarFrames.empty() && fFarFrames.front().bytes.empty()) {
    // The far end's transmission of frames has ended.
    fFarFrames.pop_front();
    t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
    return;
  }
  const bool farSendsData =
      !fTxHDLC && (fTxType == T30_MODEM_V27TER || fTxType == T30_MODEM_V29 || fTxType == T30_MODEM_V17);
  const bool sessionTakesData =
      fRequest == ERequest::kReceiveData && DataMatches(fModulation, fTxType, fTxBitRate);
  if (farSendsData && !sessionTakesData && fRequest != ERequest::kReceiveData) {
    // Nobody listens: the far end's data goes into the line unheard.
    uint8_t chunk[512];
    int32_t total = 0;
    int n;
    // A full chunk means more may follow; the first short one is the last and is added after the
    // loop. 600 bytes come as 512 and 88, and at 9600 bit/s take 600 * 8 * 1000 / 9600 = 500 ms.
    while ((n = t30_non_ecm_get_chunk(fT30, chunk, sizeof chunk)) == static_cast<int>(sizeof chunk))
      total += n;
    total += std::max(n, 0);
    // Reset before the status report, because the engine may choose its next modem type during
    // that call and the reset would overwrite it.
    fTxType = T30_MODEM_NONE;
    Advance(total * 8 * 1000 / std::max(fTxBitRate, 2400));
    t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
    return;
  }
  switch (fRequest) {
    case ERequest::kNone:
      Advance(kStepMs);
      return;
    case ERequest::kHangUp:
      Reply(0, 0, false);
      return;
    case ERequest::kSendFrame: {
      Advance(fRequestDeadline);
      const Bytes& frame = framesSent.back();
      if (fDataCarrierUp) {
        t30_non_ecm_put_bit(fT30, SIG_STATUS_CARRIER_DOWN);
        fDataCarrierUp = false;
      }
      const bool first = !fHDLCCarrierUp;
      if (first) {
        t30_hdlc_accept(fT30, nullptr, SIG_STATUS_CARRIER_UP, 1);
        fHDLCCarrierUp = true;
      }
      // Frames run at 300 bit/s with four bytes added to their size, and the first on a new
      // carrier costs another second: 3 bytes take 7 * 8 * 1000 / 300 = 186 ms, or 1186 ms when
      // first. The clock moves before delivery, so the engine gets the frame when it would have
      // ended.
      Advance((first ? 1000 : 0) + static_cast<int64_t>(frame.size() + 4) * 8 * 1000 / 300);
      t30_hdlc_accept(fT30, frame.data(), static_cast<int>(frame.size()), 1);
      if (fCapacity != 0) {
        t30_hdlc_accept(fT30, nullptr, SIG_STATUS_CARRIER_DOWN, 1);
        fHDLCCarrierUp = false;
      }
      Reply(0, 0, false);
      return;
    }
    case ERequest::kSendData: {
      Advance(fRequestDeadline);
      // Data in a modulation the far end is not receiving never reaches it, yet still takes its
      // line time and is answered as sent, since a sender cannot tell.
      const bool heard = DataMatches(fModulation, fRxType, fRxBitRate) ||
                         ((fModulation == kFaxMod145 || fModulation == kFaxMod121) &&
                          fRxType == T30_MODEM_V17 && DataSpeed(fModulation) == fRxBitRate);
      if (heard) {
        if (!fDataCarrierUp) {
          t30_non_ecm_put_bit(fT30, SIG_STATUS_TRAINING_SUCCEEDED);
          fDataCarrierUp = true;
        }
        // Noise goes into a copy, leaving the session's own buffer as it was.
        Bytes bytes(fBuffer, fBuffer + fCapacity);
        // The training check is all zeros; noiseOnTrainingCheck says whether the noise reaches it too.
        const bool trainingCheck = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
        if (noiseOnTrainingCheck || !trainingCheck) {
          // The noise level is in bytes per thousand: 5 replaces about one byte in 200. Setting
          // the lowest bit keeps a replaced byte from being zero.
          for (uint8_t& byte : bytes)
            if (noiseToFarEnd > 0 && static_cast<int>(random() % 1000) < noiseToFarEnd)
              byte = static_cast<uint8_t>(random() | 1);
        }
        t30_non_ecm_put_chunk(fT30, bytes.data(), static_cast<int>(bytes.size()));
      }
      Advance(static_cast<int64_t>(fCapacity) * 8 * 1000 / std::max(DataSpeed(fModulation), 2400));
      // Without the final flag the carrier stays up, and the next block continues on it without
      // new training.
      if (fDataFinal && fDataCarrierUp) {
        t30_non_ecm_put_bit(fT30, SIG_STATUS_CARRIER_DOWN);
        fDataCarrierUp = false;
      }
      Reply(0, 0, false);
      return;
    }
    case ERequest::kReceiveFrame: {
      if (!fFarFrames.empty()) {
        Bytes frame = std::move(fFarFrames.front().bytes);
        fFarFrames.pop_front();
        Advance(static_cast<int64_t>(frame.size() + 4) * 8 * 1000 / 300);
        // A frame longer than the session's buffer is cut to fit, and the rest is dropped.
        const int32_t n = std::min(static_cast<int32_t>(frame.size()), fCapacity);
        std::memcpy(fBuffer, frame.data(), static_cast<size_t>(n));
        t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
        Reply(0, n, false);
        return;
      }
      if (farSendsData) {
        Reply(kFaxModemOtherCarrier, 0, false);
        return;
      }
      if (NowMs() >= fRequestDeadline) {
        Reply(kFaxModemNoCarrier, 0, false);
        return;
      }
      Advance(kStepMs);
      return;
    }
    case ERequest::kReceiveData: {
      if (sessionTakesData) {
        int n = t30_non_ecm_get_chunk(fT30, fBuffer, fCapacity);
        n = std::max(n, 0);
        for (int i = 0; i < n; ++i)
          if (noiseFromFarEnd > 0 && static_cast<int>(random() % 1000) < noiseFromFarEnd)
            fBuffer[i] = static_cast<uint8_t>(random());
        Advance(static_cast<int64_t>(n) * 8 * 1000 / fTxBitRate);
        // Only a short read shows the end. With room for 256 bytes, 600 arrive as 256, 256 and 88
        // with the end; exactly 512 need a third read that returns 0 bytes and the end.
        const bool ended = n < fCapacity;
        if (ended) {
          fTxType = T30_MODEM_NONE;
          t30_front_end_status(fT30, T30_FRONT_END_SEND_STEP_COMPLETE);
        }
        Reply(0, n, ended);
        return;
      }
      // A waiting frame is reported as another carrier but stays queued, so a following
      // ReceiveFrame can still take it.
      if (!fFarFrames.empty()) {
        Reply(kFaxModemOtherCarrier, 0, false);
        return;
      }
      if (NowMs() >= fRequestDeadline) {
        Reply(kFaxModemNoCarrier, 0, false);
        return;
      }
      Advance(kStepMs);
      return;
    }
  }
}

// Builds the TIFF through a PBM and a G3 file with the tools pbmtog3 and fax2tiff, and returns
// false if either fails or is not installed. Rows are packed bits, each filling whole bytes: a
// width of 1728 needs 216 bytes.
bool MakeTiff(const std::vector<Bytes>& rows, int32_t width, bool fine, const std::string& path,
              std::vector<Bytes>* tiffRows) {
  const std::string pbm = path + ".pbm";
  const std::string g3 = path + ".g3";
  FILE* file = fopen(pbm.c_str(), "wb");
  if (file == nullptr) return false;
  fprintf(file, "P4\n%d %zu\n", width, rows.size());
  for (const Bytes& row : rows)
    fwrite(row.data(), 1, row.size(), file);
  fclose(file);
  const std::string command = "pbmtog3 -nofixedwidth '" + pbm + "' > '" + g3 +
                              "' 2>/dev/null && fax2tiff -M -X " + std::to_string(width) + " -R " +
                              (fine ? "196" : "98") + " -o '" + path + "' '" + g3 + "' >/dev/null 2>&1";
  const bool made = system(command.c_str()) == 0;
  // The intermediate files go before the result is checked, so a failed conversion does not leave
  // them behind.
  std::remove(pbm.c_str());
  std::remove(g3.c_str());
  if (!made) return false;
  // The rows handed back are read from the finished TIFF, so a comparison uses what the file
  // really holds; null skips this.
  if (tiffRows != nullptr) *tiffRows = FaxTestPages::ReadTiffPage(path);
  return true;
}

}  // namespace SpandspFarEnd
