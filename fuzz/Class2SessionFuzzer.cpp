// Fuzzes the class 2 and class 2.0 session with a modem made of the input: capability lists, report
// lines with any code and data, command results and time-outs, page-data blocks, kills and the
// client's requests at any moment. The session never has two requests out at once, never reads
// beyond a reply's 40 data bytes, and always ends once it is told to.
//
// Input: byte 0 chooses the class and the role; bytes 1 to 48 are the capability list the bind reads;
// then one byte per event picks it, and report data and page data take their bytes from what follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "comms/modem/ModemEngine.h"
#include "printing/fax/Class2Session.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

constexpr long kFuzzCodes[] = {kRspOK,   kRspConnect, kRspNoCarrier, kRspError, kRspNoDialTone,
                               kRspBusy, kRspFCON,    kRspFCSI,      kRspFDCS,  kRspFDIS,
                               kRspFET,  kRspFHNG,    kRspFPTS,      kRspFTSI,  kRspFHS,
                               kRspFCS,  kRspFET20,   kRspFPS,       41,        kRspText,
                               5,        33};
constexpr long kFuzzResults[] = {kFaxErrModemCommandFailed, kFaxModemNoCarrier, kFaxErrKilled, -12345};

struct FuzzClass2Link : PClass2SessionLink {
  enum Kind { kNone, kCommand, kSendData, kReceiveData, kFraming, kHangUp, kPhaseA } kind = kNone;
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  bool killSent = false;
  bool terminated = false;

  void Request(Kind k) {
    Check(kind == kNone);
    kind = k;
  }
  void SendCommand(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs) override {
    Check(code >= kC2CmdReadLine && code <= 354 && length >= 0 && length <= 20 && timeoutMs > 0);
    Check(length == 0 || argument != nullptr);
    Request(kCommand);
  }
  void SendFramingRequest(bool) override { Request(kFraming); }
  void BeginPhaseA(bool) override { Request(kPhaseA); }
  void ReportSession(const TFaxSession&, int, const char* remoteId) override {
    Check(std::strlen(remoteId) <= 20);
  }
  void SendFrame(const uint8_t*, int32_t, int32_t, bool) override { Check(false); }
  void SendData(uint32_t, const uint8_t*, int32_t count, int32_t, bool) override {
    Check(count >= 0);
    Request(kSendData);
  }
  void ReceiveFrame(uint8_t*, int32_t, int32_t) override { Check(false); }
  void ReceiveData(uint32_t, uint8_t* b, int32_t c, int32_t) override {
    Request(kReceiveData);
    buffer = b;
    capacity = c;
  }
  void HangUp() override { Request(kHangUp); }
  bool KillModemCommand() override {
    Check(kind != kNone && !killSent);
    killSent = true;
    return true;
  }
  void PostTimer(int, int32_t) override {}
  void KillTimer() override {}
  void ConnectDone(long) override {}
  void StartPageDone(long) override {}
  void EndPageDone(long) override {}
  void PutDone() override {}
  void GetDone(bool, int32_t) override {}
  void Progress(int32_t) override {}
  void Terminated(long) override { terminated = true; }
};

// Answers the outstanding request from the input.
void Answer(FuzzInput& in, FuzzClass2Link& link, TFaxClass2Session& session) {
  const FuzzClass2Link::Kind kind = link.kind;
  link.kind = FuzzClass2Link::kNone;
  const uint8_t pick = in.Next();
  if (kind == FuzzClass2Link::kPhaseA) return session.PhaseADone(pick < 32 ? kFaxModemNoCarrier : 0);
  if (kind == FuzzClass2Link::kReceiveData) {
    const int32_t count = std::min<int32_t>(in.Next(), link.capacity);
    for (int32_t k = 0; k < count; ++k)
      link.buffer[k] = in.Next();
    return session.ModemReply(pick < 16 ? kFuzzResults[pick % 4] : 0, 0, nullptr, count, (pick & 1) != 0);
  }
  uint8_t data[kModemReplyDataSize];
  for (uint8_t& byte : data)
    byte = in.Next();
  const long result = pick < 24 ? kFuzzResults[pick % 4] : 0;
  session.ModemReply(result, kFuzzCodes[pick % (sizeof kFuzzCodes / sizeof kFuzzCodes[0])], data, 0, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in{data, size};
  const uint8_t mode = in.Next();
  TT30Station station;
  station.receive = (mode & 2) != 0;
  station.transmit = !station.receive;
  FuzzClass2Link link;
  TFaxClass2Session session(&link, station);
  session.SetClass((mode & 1) != 0);
  char list[49] = {};
  for (int k = 0; k < 48; ++k)
    list[k] = static_cast<char>(in.Next());
  C2ParseDISResponse(list, sizeof list, session.ModemCapabilities());
  if (station.receive)
    session.Listen();
  else
    session.Connect();
  std::vector<uint8_t> rows(216 * 4);
  for (int steps = 0; steps < 4000 && !in.Empty(); ++steps) {
    const uint8_t event = in.Next();
    switch (event % 8) {
      case 0:
        session.StartPage();
        break;
      case 1:
        session.EndPage((event & 8) != 0);
        break;
      case 2:
        session.Put(4, 216, 0, [&rows](uint8_t* row, int32_t bytes) {
          std::memcpy(row, rows.data(), static_cast<size_t>(bytes));
          return true;
        });
        break;
      case 3:
        session.Get(4, [](const uint8_t*, int32_t) { return true; });
        break;
      case 4:
        session.ConfirmPage((event & 8) != 0);
        break;
      case 5:
        session.TimerExpired(event & 8 ? kFaxTimerPacing : kFaxTimerPageWatchdog);
        break;
      default:
        if (link.kind != FuzzClass2Link::kNone && !link.killSent) Answer(in, link, session);
        break;
    }
    if (link.killSent && (event & 16) != 0) {
      link.killSent = false;
      link.kind = FuzzClass2Link::kNone;
      session.KillReply(0);
    }
  }
  // Told to end, it ends: kills and the hang-up are answered until it reports the end.
  session.Abort(kFaxErrKilled);
  for (int steps = 0; steps < 16 && !link.terminated; ++steps) {
    if (link.killSent) {
      link.killSent = false;
      link.kind = FuzzClass2Link::kNone;
      session.KillReply(0);
    } else if (link.kind == FuzzClass2Link::kPhaseA) {
      link.kind = FuzzClass2Link::kNone;
      session.PhaseADone(kFaxErrKilled);
    } else if (link.kind != FuzzClass2Link::kNone) {
      link.kind = FuzzClass2Link::kNone;
      session.ModemReply(0, kRspOK, nullptr, 0, false);
    }
  }
  Check(link.terminated || session.State() == 1);
  return 0;
}
