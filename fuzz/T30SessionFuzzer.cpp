// Fuzzes the T.30 session with a far end that answers every request from the input: frames of any
// kind, length and control octet, the modem's error results, page data, timers that run out, kills, and
// the client's page requests at any moment. The session never has two requests out at once, never
// reads beyond a frame, and always ends once it is told to.
//
// Input: byte 0 chooses the role; then one byte per event picks it, and frames and data take their
// bytes from what follows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "printing/fax/T30Session.h"

namespace {

// Drives one T30Session against a simulated link and modem, and traps when a rule is broken.
// FuzzLink does no work of its own: it records the session's outstanding request, a pending kill
// and a running timer. The event loop reads those records and, from the input, chooses a client
// call, a timer expiry or a reply to the request. Replies pass through `answer` and `answerKill`,
// which clear the record before calling the session. After the loop the session is aborted and
// answered until it reports termination.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct FuzzInput {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool Empty() const { return at >= size; }
  // Past the end it yields 0, so a frame or data block begun near the end of the input is
  // completed with zeros.
  uint8_t Next() { return at < size ? data[at++] : 0; }
};

constexpr uint8_t kFuzzFcfs[] = {kFcfDIS,     kFcfDTC,     kFcfCSI, kFcfNSF,     kFcfCIG,
                                 kFcfDCS | 1, kFcfTSI | 1, kFcfCFR, kFcfFTT,     kFcfMPS | 1,
                                 kFcfEOP | 1, kFcfEOM | 1, kFcfMCF, kFcfRTP,     kFcfRTN,
                                 kFcfPIP,     kFcfPIN,     kFcfCRP, kFcfDCN | 1, kFcfPRIEOP};
// Eight entries, one for each value of `event % 8`; the last is a code with no name.
constexpr long kFuzzResults[] = {
    kFaxModemFrameCheck, kFaxModemNoCarrier, kFaxModemError, kFaxModemOtherCarrier,
    kFaxModemFrameError, kFaxModemOverrun,   kFaxErrKilled,  -12345};

struct FuzzLink : PT30SessionLink {
  // The one request awaiting a reply. It stays set until `answer` clears it, so a second request
  // before then traps.
  enum Kind { kNone, kSendFrame, kSendData, kReceiveFrame, kReceiveData, kHangUp } kind = kNone;
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
  bool killSent = false;
  // 0 means no timer is running. There is one slot, so a later PostTimer replaces the earlier
  // kind.
  int timer = 0;
  bool terminated = false;

  void Request(Kind k) {
    Check(kind == kNone);
    kind = k;
  }
  void SendFrame(const uint8_t* frame, int32_t size, int32_t, bool) override {
    Check(size >= 3 && frame[0] == kT30Address);
    Request(kSendFrame);
  }
  void SendData(uint32_t, const uint8_t*, int32_t count, int32_t, bool) override {
    Check(count >= 0);
    Request(kSendData);
  }
  void ReceiveFrame(uint8_t* b, int32_t c, int32_t) override {
    Request(kReceiveFrame);
    buffer = b;
    capacity = c;
  }
  void ReceiveData(uint32_t, uint8_t* b, int32_t c, int32_t) override {
    Request(kReceiveData);
    buffer = b;
    capacity = c;
  }
  void HangUp() override { Request(kHangUp); }
  bool KillModemCommand() override {
    // A kill is legal only while a request is outstanding. That request stays recorded here until
    // `answerKill` replies to it.
    Check(kind != kNone);
    killSent = true;
    return true;
  }
  void PostTimer(int kind, int32_t) override { timer = kind; }
  void KillTimer() override { timer = 0; }
  void ConnectDone(long) override {}
  void StartPageDone(long) override {}
  void EndPageDone(long) override {}
  void PutDone() override {}
  void GetDone(bool, int32_t) override {}
  void Progress(int32_t) override {}
  void Terminated(long) override { terminated = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  FuzzInput in{data, size};
  const uint8_t role = in.Next();
  TT30Station station;
  station.transmit = (role & 1) != 0;
  station.receive = (role & 2) != 0;
  station.capabilities.SetBit(9, station.transmit);
  station.capabilities.SetBit(10, station.receive);
  station.minScanLineTime = (role & 4) ? 20 : 0;
  station.progressInterval = (role & 8) ? 3 : 0;
  FuzzLink link;
  TT30Session session(&link, station);
  session.PhaseADone((role & 16) != 0, 0);
  std::vector<uint8_t> row(304, 0);

  auto answer = [&](long result, int32_t count, bool ended) {
    // Cleared before the reply, because the session may make its next request from inside
    // ModemReply and Request would trap on the old one.
    link.kind = FuzzLink::kNone;
    session.ModemReply(result, count, ended);
  };
  auto answerKill = [&] {
    link.killSent = false;
    // The killed request gets its own reply first, then the kill gets its reply.
    if (link.kind != FuzzLink::kNone) answer(kFaxErrKilled, 0, false);
    session.KillReply(0);
  };

  // A step that answers a kill takes no input byte, so the event cap is what bounds the loop in
  // every case.
  for (int events = 0; events < 4000 && !link.terminated && !in.Empty(); ++events) {
    if (link.killSent) {
      answerKill();
      continue;
    }
    const uint8_t event = in.Next();
    switch (event % 16) {
      case 0:
        if (link.timer != 0) {
          const int kind = link.timer;
          // Cleared first, so that a timer posted during TimerExpired is not lost.
          link.timer = 0;
          session.TimerExpired(kind);
        }
        break;
      case 1:
        session.StartPage();
        break;
      case 2:
        session.EndPage((event & 0x10) != 0);
        break;
      case 3:
        // Event 0xF3 gives 1 + 243 / 64 = 4 and 0xF3 & 0x1F = 19. Each callback fills its row with
        // one input byte, and returns false only if bit 0x20 is set and the input has run out.
        session.Put(1 + event / 64, 216, event & 0x1F, [&](uint8_t* r, int32_t bytes) {
          std::memset(r, in.Next(), static_cast<size_t>(bytes));
          return (event & 0x20) == 0 || !in.Empty();
        });
        break;
      case 4:
        session.Get(1 + event / 32, [&](const uint8_t*, int32_t bytes) {
          Check(bytes == session.Session().bytesPerRow);
          return (event & 0x10) == 0;
        });
        break;
      case 5:
        session.ConfirmPage((event & 0x10) != 0);
        break;
      case 6:
        session.SetMinScanLineTime(event / 16);
        break;
      case 7:
        // Needs the top bit as well: 0x87 aborts, 0x07 does nothing.
        if (event & 0x80) session.Abort(-1);
        break;
      default:
        // Values 8 to 15, half of all events, answer whatever request is outstanding. Event 0x8B
        // fails it with entry 11 % 8 = 3.
        switch (link.kind) {
          case FuzzLink::kNone:
            break;
          case FuzzLink::kSendFrame:
          case FuzzLink::kSendData:
          case FuzzLink::kHangUp:
            answer(event & 0x80 ? kFuzzResults[event % 8] : 0, 0, false);
            break;
          case FuzzLink::kReceiveFrame: {
            if (event & 0x80) {
              answer(kFuzzResults[event % 8], 0, false);
              break;
            }
            const int32_t length = std::min<int32_t>(in.Next(), link.capacity);
            // Holds at least three octets so the header writes below stay in range, even for a
            // shorter length. With length 1 and room for three, three octets are copied but the
            // reply reports 1, so the session must go by the count.
            std::vector<uint8_t> frame(static_cast<size_t>(std::max(length, 3)), 0);
            frame[0] = 0xFF;
            frame[1] = (event & 0x40) ? kT30ControlFinal : kT30Control;
            frame[2] = (event & 0x20) ? in.Next() : kFuzzFcfs[in.Next() % sizeof kFuzzFcfs];
            for (size_t i = 3; i < frame.size(); ++i)
              frame[i] = in.Next();
            std::memcpy(link.buffer, frame.data(),
                        std::min<size_t>(frame.size(), static_cast<size_t>(link.capacity)));
            answer(0, length, false);
            break;
          }
          case FuzzLink::kReceiveData: {
            if (event & 0x80) {
              answer(kFuzzResults[event % 8], 0, false);
              break;
            }
            // At most 255 * 4 = 1020 bytes, cut to the buffer's capacity.
            const int32_t count = std::min<int32_t>(in.Next() * 4, link.capacity);
            for (int32_t i = 0; i < count; ++i)
              link.buffer[i] = (event & 0x20) ? 0 : in.Next();
            answer(0, count, (event & 0x40) != 0);
            break;
          }
        }
        break;
    }
  }
  // Told to end, the session finishes its termination whatever is outstanding.
  session.Abort(-2);
  // A pending kill is answered first. A frame being sent with a timer running gets the expiry
  // instead of a reply, and any other request succeeds with no data. With no kill or request
  // outstanding the loop stops, even if a timer is set, and the session must already have
  // terminated.
  for (int steps = 0; steps < 100 && !link.terminated; ++steps) {
    if (link.killSent) {
      answerKill();
    } else if (link.timer != 0 && link.kind == FuzzLink::kSendFrame) {
      const int kind = link.timer;
      link.timer = 0;
      session.TimerExpired(kind);
    } else if (link.kind != FuzzLink::kNone) {
      answer(0, 0, false);
    } else {
      break;
    }
  }
  Check(link.terminated);
  return 0;
}
