// The far end of a fax call for the session tests: libspandsp's T.30 engine, joined to the session's
// modem requests by a stand-in for the two class 1 modems and the line between them. Time is simulated
// (8000 samples a second for libspandsp's timers, the session's timer on the same clock), so a call of
// several pages runs in a fraction of a second.
#pragma once

#include <spandsp.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "printing/fax/T30Session.h"

namespace SpandspFarEnd {

using Bytes = std::vector<uint8_t>;

// What the client of the session saw.
struct ClientLog {
  std::vector<long> connects;
  std::vector<long> startPages;
  std::vector<long> endPages;
  int putsDone = 0;
  int getsDone = 0;
  bool lastGetPageEnded = false;
  std::vector<int32_t> progress;
  bool terminated = false;
  long reason = 0;
};

class TFarEnd : public PT30SessionLink {
 public:
  // callingFarEnd: the far end dialled (the session answers). Modems: T30_SUPPORT_V27TER and others.
  TFarEnd(bool callingFarEnd, int supportedModems);
  ~TFarEnd() override;

  t30_state_t* T30() { return fT30; }
  void SetSession(TT30Session* session) { fSession = session; }
  ClientLog& Client() { return fClient; }
  // Noise: the share (per mille) of data bytes from the session that arrive damaged, and the same for
  // data bytes from the far end.
  int noiseToFarEnd = 0;
  int noiseFromFarEnd = 0;
  bool noiseOnTrainingCheck = true;
  std::mt19937 random{1};
  // Frames the session sent, each as it went out.
  std::vector<Bytes> framesSent;
  int farEndPhaseE = -1;  // libspandsp's completion code once its call ended
  int64_t NowMs() const { return fNowSamples / 8; }

  // Runs until `done` answers true, the session has terminated or the time limit has passed.
  void Run(const std::function<bool()>& done, int64_t limitMs = 600000);

  // After the session has ended: lets the far end finish its own side (its last frames go out unheard,
  // its timers run) until it reports the end of its call.
  void FinishFarEnd();

  // PT30SessionLink.
  void SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool final) override;
  void SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                bool final) override;
  void ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) override;
  void ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) override;
  void HangUp() override;
  bool KillModemCommand() override;
  void PostTimer(int kind, int32_t ms) override;
  void KillTimer() override;
  void ConnectDone(long result) override { fClient.connects.push_back(result); }
  void StartPageDone(long result) override { fClient.startPages.push_back(result); }
  void EndPageDone(long result) override { fClient.endPages.push_back(result); }
  void PutDone() override { ++fClient.putsDone; }
  void GetDone(bool pageEnded, int32_t) override {
    ++fClient.getsDone;
    fClient.lastGetPageEnded = pageEnded;
  }
  void Progress(int32_t lines) override { fClient.progress.push_back(lines); }
  void Terminated(long reason) override {
    fClient.terminated = true;
    fClient.reason = reason;
  }

  // libspandsp's side.
  static void SetRxType(void* user, int type, int bitRate, int shortTrain, int useHDLC);
  static void SetTxType(void* user, int type, int bitRate, int shortTrain, int useHDLC);
  static void SendHDLC(void* user, const uint8_t* msg, int len);
  static void PhaseE(t30_state_t* s, void* user, int completion);

 private:
  enum class ERequest { kNone, kSendFrame, kSendData, kReceiveFrame, kReceiveData, kHangUp };
  struct FarFrame {
    Bytes bytes;  // empty: the end of the far end's transmission
  };
  void Advance(int64_t ms);
  void Step();
  void Reply(long result, int32_t count, bool dataEnded);
  bool DataMatches(uint32_t modulation, int type, int bitRate) const;
  int32_t DataSpeed(uint32_t modulation) const;

  t30_state_t* fT30 = nullptr;
  TT30Session* fSession = nullptr;
  ClientLog fClient;
  int64_t fNowSamples = 0;
  // libspandsp's modems.
  int fRxType = T30_MODEM_NONE;
  int fRxBitRate = 0;
  bool fRxHDLC = false;
  int fTxType = T30_MODEM_NONE;
  int fTxBitRate = 0;
  bool fTxHDLC = false;
  bool fTxPending = false;  // a tone or pause whose end is still to be reported
  int64_t fTxPendingUntil = 0;
  std::deque<FarFrame> fFarFrames;
  bool fFarDataEnded = false;
  // Carriers from the session to the far end.
  bool fHDLCCarrierUp = false;
  bool fDataCarrierUp = false;
  // The session's outstanding request.
  ERequest fRequest = ERequest::kNone;
  int64_t fRequestDeadline = 0;
  uint8_t* fBuffer = nullptr;
  int32_t fCapacity = 0;
  uint32_t fModulation = 0;
  bool fDataFinal = false;
  bool fKillPending = false;
  // The session's timer.
  int fTimerKind = 0;
  int64_t fTimerAt = 0;
};

// The rows of a one-page PBM made from rows, turned into a TIFF for libspandsp through netpbm's
// pbmtog3 and libtiff's fax2tiff; the rows of the TIFF as libtiff reads them come back in `tiffRows`.
bool MakeTiff(const std::vector<Bytes>& rows, int32_t width, bool fine, const std::string& path,
              std::vector<Bytes>* tiffRows);

}  // namespace SpandspFarEnd
