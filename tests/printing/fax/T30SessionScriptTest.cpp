// Scripted exchanges with the session: the far end is played frame by frame, and every request that
// the session makes (frames byte for byte, silences, waits, timers) is checked. These are the cases a
// real far end cannot be made to produce on demand: collisions, refused DCS, CRP, bad frames, silence,
// DCN at odd moments, a slow client, and the termination's DCN and hang-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "printing/fax/T30Session.h"

namespace T30SessionScriptTest {

using Bytes = std::vector<uint8_t>;

enum class EKind { kSendFrame, kSendData, kReceiveFrame, kReceiveData, kHangUp };

struct Request {
  EKind kind;
  Bytes bytes;
  int32_t ms = 0;  // silence before a send, wait of a receive
  bool final = false;
  uint32_t modulation = 0;
  uint8_t* buffer = nullptr;
  int32_t capacity = 0;
};

struct ScriptLink : PT30SessionLink {
  std::vector<Request> requests;
  bool outstanding = false;
  int timerKind = 0;
  int32_t timerMs = 0;
  int kills = 0;
  bool killRefused = false;
  std::vector<long> connects, startPages, endPages;
  int putsDone = 0;
  int getsDone = 0;
  bool pageEnded = false;
  bool terminated = false;
  long reason = 0;

  void Add(Request request) {
    EXPECT_FALSE(outstanding) << "a second request while one is outstanding";
    outstanding = true;
    requests.push_back(std::move(request));
  }
  void SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool final) override {
    Add({EKind::kSendFrame, Bytes(frame, frame + size), silenceMs, final});
  }
  void SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                bool final) override {
    Add({EKind::kSendData, Bytes(bytes, bytes + count), silenceMs, final, modulation});
  }
  void ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) override {
    Add({EKind::kReceiveFrame, {}, waitMs, false, 0, buffer, capacity});
  }
  void ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) override {
    Add({EKind::kReceiveData, {}, waitMs, false, modulation, buffer, capacity});
  }
  void HangUp() override { Add({EKind::kHangUp, {}}); }
  bool KillModemCommand() override {
    ++kills;
    return !killRefused;
  }
  void PostTimer(int kind, int32_t ms) override {
    timerKind = kind;
    timerMs = ms;
  }
  void KillTimer() override { timerKind = 0; }
  void ConnectDone(long result) override { connects.push_back(result); }
  void StartPageDone(long result) override { startPages.push_back(result); }
  void EndPageDone(long result) override { endPages.push_back(result); }
  void PutDone() override { ++putsDone; }
  void GetDone(bool ended, int32_t) override {
    ++getsDone;
    pageEnded = ended;
  }
  void Progress(int32_t) override {}
  void Terminated(long why) override {
    terminated = true;
    reason = why;
  }
};

Bytes Frame(uint8_t fcf, bool final, Bytes info = {}) {
  Bytes frame{0xFF, static_cast<uint8_t>(final ? 0x13 : 0x03), fcf};
  frame.insert(frame.end(), info.begin(), info.end());
  return frame;
}

const Bytes kSpaces(20, ' ');
// A remote DIS: can receive, V.17 and below, fine, widths to 2432, length code 2, 0 ms, extended.
const Bytes kRemoteDIS{0x00, 0x6E, 0xFA, 0x80, 0x00};
// The DCS the caller builds from it with this station's defaults: 14400 on V.17, fine, octet 4.
const Bytes kDCS14400{0x00, 0x62, 0xF8, 0x00};

class T30Script : public ::testing::Test {
 protected:
  T30Script() : session(&link, station) {}

  Request& Last() { return link.requests.back(); }
  void ExpectSend(const Bytes& frame, int32_t silence) {
    ASSERT_FALSE(link.requests.empty());
    EXPECT_EQ(Last().kind, EKind::kSendFrame);
    EXPECT_EQ(Last().bytes, frame);
    EXPECT_EQ(Last().ms, silence);
    EXPECT_EQ(Last().final, frame.size() >= 2 && frame[1] == 0x13);
  }
  void ExpectReceive(int32_t wait) {
    ASSERT_FALSE(link.requests.empty());
    EXPECT_EQ(Last().kind, EKind::kReceiveFrame);
    EXPECT_EQ(Last().ms, wait);
  }
  void Done(long result = 0) {
    link.outstanding = false;
    session.ModemReply(result, 0, false);
  }
  void Give(const Bytes& frame) {
    ASSERT_EQ(Last().kind, EKind::kReceiveFrame);
    std::memcpy(Last().buffer, frame.data(), frame.size());
    link.outstanding = false;
    session.ModemReply(0, static_cast<int32_t>(frame.size()), false);
  }
  void GiveData(const Bytes& data, bool ended) {
    ASSERT_EQ(Last().kind, EKind::kReceiveData);
    std::memcpy(Last().buffer, data.data(), data.size());
    link.outstanding = false;
    session.ModemReply(0, static_cast<int32_t>(data.size()), ended);
  }
  // The modem answers a kill: the killed request ends, then the kill's reply.
  void AnswerKill() {
    link.outstanding = false;
    session.ModemReply(kFaxErrKilled, 0, false);
    session.KillReply(0);
  }
  void Expire() {
    const int kind = link.timerKind;
    link.timerKind = 0;
    session.TimerExpired(kind);
  }

  // The caller up to its connection: CSI and DIS in, TSI, DCS and the training check out, CFR in.
  void ConnectCaller(const Bytes& dis = kRemoteDIS) {
    session.PhaseADone(true, 0);
    ExpectReceive(3250);
    EXPECT_EQ(link.timerKind, kFaxTimerT1);
    EXPECT_EQ(link.timerMs, 35000);
    Give(Frame(kFcfCSI, false, kSpaces));
    Give(Frame(kFcfDIS, true, dis));
    if (link.terminated || Last().kind != EKind::kSendFrame || Last().bytes[2] != (kFcfTSI | 1)) return;
    SendTraining();
    Give(Frame(kFcfCFR, true));
  }
  // TSI, DCS and the training check go out; the answer is awaited.
  void SendTraining() {
    ASSERT_EQ(Last().bytes[2], kFcfTSI | 1);
    Done();
    ASSERT_EQ(Last().bytes[2], kFcfDCS | 1);
    Done();
    ASSERT_EQ(Last().kind, EKind::kSendData);
    EXPECT_EQ(Last().ms, 72);
    Done();
    ExpectReceive(3250);
    EXPECT_EQ(link.timerKind, kFaxTimerResponse);
  }
  // A page of white rows through phase C up to its post-message command.
  void SendPage(bool last) {
    ASSERT_EQ(session.StartPage(), 0);
    session.Put(4, 216, 0, [](uint8_t* row, int32_t bytes) {
      std::memset(row, 0, static_cast<size_t>(bytes));
      return true;
    });
    session.EndPage(last);
    for (int guard = 0; guard < 20 && Last().kind == EKind::kSendData; ++guard)
      Done();
    ExpectSend(Frame(last ? kFcfEOP | 1 : kFcfMPS | 1, true), 55);
    Done();
    ExpectReceive(3250);
  }

  // The answerer's opening: CSI (not final, no silence) then DIS (10 ms), then the wait for an answer.
  void ExpectCSIAndDIS(int32_t silence) {
    ExpectSend(Frame(kFcfCSI, false, kSpaces), silence);
    Done();
    ASSERT_EQ(Last().kind, EKind::kSendFrame);
    EXPECT_EQ(Last().bytes[2], kFcfDIS);
    EXPECT_EQ(Last().bytes.size(), 8u);
    EXPECT_EQ(Last().ms, 10);
    Done();
    ExpectReceive(3250);
  }

  ScriptLink link;
  TT30Station station;
  TT30Session session;
};

class T30Answerer : public T30Script {
 protected:
  T30Answerer() {
    station.transmit = false;
    station.receive = true;
    station.capabilities.SetBit(9, false);
    station.capabilities.SetBit(10, true);
  }
};

TEST_F(T30Script, TheCallerTrainsAt14400WithTheLongTrainingTwinAndConnectsOnCFR) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  ExpectSend(Frame(kFcfTSI | 1, false, kSpaces), 110);
  Done();
  ExpectSend(Frame(kFcfDCS | 1, true, kDCS14400), 0);
  Done();
  ASSERT_EQ(Last().kind, EKind::kSendData);
  EXPECT_EQ(Last().modulation, kFaxMod145);
  EXPECT_EQ(Last().bytes, Bytes(2700, 0));
  EXPECT_TRUE(Last().final);
  Done();
  Give(Frame(kFcfCFR, true));
  EXPECT_EQ(link.connects, std::vector<long>{0});
  EXPECT_EQ(session.Session().modulation, kFaxMod146);
  EXPECT_TRUE(session.DCNOwed());
}

// After MCF to MPS the next page goes straight to phase C; after RTP the session retrains first.
TEST_F(T30Script, NextPageAfterMCFGoesStraightOnAndAfterRTPRetrains) {
  ConnectCaller();
  ASSERT_EQ(link.connects, std::vector<long>{0});
  SendPage(false);
  Give(Frame(kFcfMCF, true));
  EXPECT_EQ(link.endPages, std::vector<long>{0});
  ASSERT_EQ(session.StartPage(), 0);
  EXPECT_EQ(link.startPages.size(), 2u);
  EXPECT_FALSE(link.outstanding) << "no TSI or DCS before the second page";
  session.Put(1, 216, 0, [](uint8_t* row, int32_t bytes) {
    std::memset(row, 0, static_cast<size_t>(bytes));
    return true;
  });
  EXPECT_EQ(Last().kind, EKind::kSendData);
  session.EndPage(false);
  for (int guard = 0; guard < 20 && Last().kind == EKind::kSendData; ++guard)
    Done();
  Done();
  Give(Frame(kFcfRTP, true));
  EXPECT_EQ(link.endPages, (std::vector<long>{0, 0}));
  ASSERT_EQ(session.StartPage(), 0);
  ExpectSend(Frame(kFcfTSI | 1, false, kSpaces), 1);
  SendTraining();
  Give(Frame(kFcfCFR, true));
  EXPECT_EQ(link.startPages.size(), 3u);
  EXPECT_EQ(session.Phase(), TT30Session::EPhase::kC);
}

// RTN to EOP: the page is reported -22005 and the speed lowered; the page sent again after retraining
// at 12000 bit/s is confirmed.
TEST_F(T30Script, RTNToEOPReports22005AndThePageIsSentAgainSlower) {
  ConnectCaller();
  SendPage(true);
  Give(Frame(kFcfRTN, true));
  EXPECT_EQ(link.endPages, std::vector<long>{kFaxErrPageNotConfirmed});
  EXPECT_EQ(session.Session().speed, 12000);
  ASSERT_EQ(session.StartPage(), 0);
  ASSERT_EQ(Last().bytes[2], kFcfTSI | 1);
  Done();
  ExpectSend(Frame(kFcfDCS | 1, true, {0x00, 0x6A, 0xF8, 0x00}), 0);
  Done();
  EXPECT_EQ(Last().modulation, kFaxMod121);
  Done();
  Give(Frame(kFcfCFR, true));
  ASSERT_EQ(link.startPages.size(), 2u);
  session.Put(2, 216, 0, [](uint8_t* row, int32_t bytes) {
    std::memset(row, 0xFF, static_cast<size_t>(bytes));
    return true;
  });
  EXPECT_EQ(Last().modulation, kFaxMod122);
  session.EndPage(true);
  for (int guard = 0; guard < 20 && Last().kind == EKind::kSendData; ++guard)
    Done();
  ExpectSend(Frame(kFcfEOP | 1, true), 55);
  Done();
  Give(Frame(kFcfMCF, true));
  EXPECT_EQ(link.endPages, (std::vector<long>{kFaxErrPageNotConfirmed, 0}));
}

// A frame with a bad check in answer to DCS: TSI, DCS and the training check again after 210 ms. CRP
// does the same.
TEST_F(T30Script, ABadFrameOrCRPAfterDCSRepeatsTSIDCSAndTrainingAfter210ms) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  SendTraining();
  Done(kFaxModemFrameCheck);
  EXPECT_EQ(link.timerKind, 0);
  ExpectSend(Frame(kFcfTSI | 1, false, kSpaces), 210);
  SendTraining();
  Give(Frame(kFcfCRP, true));
  ExpectSend(Frame(kFcfTSI | 1, false, kSpaces), 210);
}

// FTT lowers the speed each time: 14400, 12000, 9600, 7200, 4800, 2400, then 2400 twice more and -22006;
// DCN goes out before the hang-up.
TEST_F(T30Script, FTTAt2400ThreeTimesGivesUpWith22006) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  std::vector<int32_t> speeds;
  for (int guard = 0; guard < 12 && Last().bytes[2] == (kFcfTSI | 1); ++guard) {
    speeds.push_back(session.Session().speed);
    SendTraining();
    Give(Frame(kFcfFTT, true));
  }
  EXPECT_EQ(speeds, (std::vector<int32_t>{14400, 12000, 9600, 7200, 4800, 2400, 2400, 2400}));
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  EXPECT_EQ(link.timerKind, kFaxTimerDCN);
  EXPECT_EQ(link.timerMs, 3000);
  Done();
  EXPECT_EQ(link.timerKind, 0);
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_TRUE(link.terminated);
  EXPECT_EQ(link.reason, kFaxErrTrainingFailed);
  EXPECT_EQ(link.connects, std::vector<long>{kFaxErrTrainingFailed});
}

// The far end stays silent after DCS: each missing answer repeats TSI, DCS and the training check, and
// after three repeats the session gives up with -22001 instead of repeating for ever.
TEST_F(T30Script, ASilentFarEndAfterDCSEndsTheCallAfterThreeRepeats) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  int trainings = 0;
  for (int guard = 0; guard < 10 && Last().bytes[2] == (kFcfTSI | 1); ++guard) {
    SendTraining();
    ++trainings;
    Done(kFaxModemNoCarrier);
  }
  EXPECT_EQ(trainings, 4);
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  Done();
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
}

// The response timer: when no answer comes in 6500 ms the receive is killed and the command repeated
// after 10 ms.
TEST_F(T30Script, TheResponseTimerKillsTheReceiveAndRepeatsAfter10ms) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  SendTraining();
  EXPECT_EQ(link.timerMs, 6500);
  Expire();
  EXPECT_EQ(link.kills, 1);
  AnswerKill();
  ExpectSend(Frame(kFcfTSI | 1, false, kSpaces), 10);
}

// A remote DIS that cannot take this station's page (it cannot receive, nor offers a document): no DCS is
// built, so none is sent; the session ends with DCN and -22001.
TEST_F(T30Script, ARemoteDISThatDoesNotSuitThePageEndsWithDCNNotADCS) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, {0x00, 0x4C, 0xF8, 0x00, 0x00}));
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  Done();
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
  for (const Request& request : link.requests)
    if (request.kind == EKind::kSendFrame) {
      EXPECT_NE(request.bytes[2] & 0xFE, kFcfTSI);
    }
}

// T1: a caller that hears no final frame within 35 s gives up with -22001; no DCN is owed yet.
TEST_F(T30Script, T1ExpiryWithoutAnswerEndsWith22001) {
  session.PhaseADone(true, 0);
  Done(kFaxModemNoCarrier);
  ExpectReceive(3250);
  EXPECT_EQ(link.timerKind, kFaxTimerT1);
  Expire();
  EXPECT_EQ(link.kills, 1);
  AnswerKill();
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
  EXPECT_EQ(link.connects, std::vector<long>{kFaxErrExchangeFailed});
}

// Termination after a completed session: DCN, then the hang-up. When DCN cannot go out within 3 s its
// send is killed and the hang-up still follows.
TEST_F(T30Script, TerminationSendsDCNThenHangsUpAndKillsADCNThatHangs) {
  ConnectCaller();
  SendPage(true);
  Give(Frame(kFcfMCF, true));
  EXPECT_EQ(link.endPages, std::vector<long>{0});
  session.Abort(0);
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  EXPECT_EQ(link.timerKind, kFaxTimerDCN);
  Expire();
  EXPECT_EQ(link.kills, 1);
  AnswerKill();
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_TRUE(link.terminated);
  EXPECT_EQ(link.reason, 0);
}

// A new minimum scan-line time while the session terminates (found by the fuzzer): the pacing wait
// it would cut short sends no page block (more rows wait than one block holds) while the termination's
// DCN is out.
TEST_F(T30Script, ANewScanLineTimeDuringTheTerminationSendsNoPageData) {
  ConnectCaller();
  session.SetMinScanLineTime(20);
  ASSERT_EQ(session.StartPage(), 0);
  session.Put(2000, 216, 0, [](uint8_t* row, int32_t bytes) {
    std::memset(row, 0, static_cast<size_t>(bytes));
    return true;
  });
  ASSERT_EQ(Last().kind, EKind::kSendData);
  ASSERT_EQ(link.timerKind, kFaxTimerPacing);
  Done();
  session.Abort(kFaxErrKilled);
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  const size_t requests = link.requests.size();
  session.SetMinScanLineTime(0);
  EXPECT_EQ(link.requests.size(), requests);
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
}

// A DCN send that the modem ends as killed though no kill of ours was out still leads to the hang-up.
TEST_F(T30Script, ADCNEndedByAnotherKillStillHangsUp) {
  ConnectCaller();
  session.Abort(kFaxErrKilled);
  ExpectSend(Frame(kFcfDCN | 1, true), 10);
  Done(kFaxErrKilled);
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_TRUE(link.terminated);
  EXPECT_EQ(link.reason, kFaxErrKilled);
}

// DCN from the far end in answer to DCS ends the call with -22001 and no DCN of our own.
TEST_F(T30Script, DCNInPhaseBEndsTheCallWithoutOneOfOurOwn) {
  session.PhaseADone(true, 0);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  SendTraining();
  Give(Frame(kFcfDCN, true));
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
}

TEST_F(T30Answerer, OpensWithCSIAndDISAndRepeatsThemWhenTheDISCollides) {
  session.PhaseADone(false, 0);
  ExpectCSIAndDIS(0);
  EXPECT_EQ(link.timerKind, kFaxTimerResponse);
  Give(Frame(kFcfDIS, true, kRemoteDIS));
  ExpectCSIAndDIS(0);
}

TEST_F(T30Answerer, RefusesADCSItCannotTakeAndSendsCSIAndDISAfter2500ms) {
  station.capabilities.SetBit(15, false);  // standard resolution only
  session.PhaseADone(false, 0);
  ExpectCSIAndDIS(0);
  Give(Frame(kFcfTSI, false, kSpaces));
  Give(Frame(kFcfDCS, true, {0x00, 0x46, 0x08}));  // fine resolution
  ExpectCSIAndDIS(2500);
}

// The training check is judged: 1800 bytes at 9600 with a longest zero run of 1199 fails (FTT, then
// the wait for a command), with 1200 it passes (CFR and the listen completes).
TEST_F(T30Answerer, JudgesTheTrainingCheckByItsLongestZeroRun) {
  for (int32_t run : {1199, 1200}) {
    ScriptLink fresh;
    TT30Station answering = station;
    TT30Session receiver(&fresh, answering);
    receiver.PhaseADone(false, 0);
    auto done = [&](long result = 0) {
      fresh.outstanding = false;
      receiver.ModemReply(result, 0, false);
    };
    auto give = [&](const Bytes& frame) {
      std::memcpy(fresh.requests.back().buffer, frame.data(), frame.size());
      fresh.outstanding = false;
      receiver.ModemReply(0, static_cast<int32_t>(frame.size()), false);
    };
    done();
    done();
    give(Frame(kFcfDCS, true, {0x00, 0x06, 0x08}));  // V.29 9600, standard
    ASSERT_EQ(fresh.requests.back().kind, EKind::kReceiveData);
    EXPECT_EQ(fresh.requests.back().modulation, kFaxMod96);
    EXPECT_EQ(fresh.requests.back().ms, 7000);
    EXPECT_EQ(fresh.requests.back().capacity, 2250);
    Bytes check(1800, 0);
    check[static_cast<size_t>(run)] = 0x55;
    check[static_cast<size_t>(std::min<int32_t>(run * 2 + 1, 1799))] = 0x55;
    std::memcpy(fresh.requests.back().buffer, check.data(), 900);
    fresh.outstanding = false;
    receiver.ModemReply(0, 900, false);
    std::memcpy(fresh.requests.back().buffer, check.data() + 900, 900);
    fresh.outstanding = false;
    receiver.ModemReply(0, 900, true);
    if (run == 1199) {
      EXPECT_EQ(fresh.requests.back().bytes, Frame(kFcfFTT, true));
      done();
      EXPECT_EQ(fresh.requests.back().kind, EKind::kReceiveFrame);
      EXPECT_EQ(fresh.requests.back().ms, 6700);
      EXPECT_TRUE(fresh.connects.empty());
    } else {
      EXPECT_EQ(fresh.requests.back().bytes, Frame(kFcfCFR, true));
      EXPECT_EQ(fresh.connects, std::vector<long>{0});
    }
  }
}

// A post-message command that arrives while the client still takes the page is not answered until the
// client confirms; the session listens again every 2250 ms meanwhile.
TEST_F(T30Answerer, WaitsForTheClientsConfirmationBeforeAnsweringThePostMessageCommand) {
  session.PhaseADone(false, 0);
  ExpectCSIAndDIS(0);
  Give(Frame(kFcfDCS, true, {0x00, 0x06, 0x08}));
  GiveData(Bytes(1800, 0), true);
  EXPECT_EQ(link.connects, std::vector<long>{0});
  ExpectSend(Frame(kFcfCFR, true), 10);
  Done();
  // Page data: an EOL, two white lines and RTC; then the carrier drops.
  ASSERT_EQ(Last().kind, EKind::kReceiveData);
  Bytes data;
  uint8_t line[300];
  for (int i = 0; i < 2; ++i) {
    Bytes row(216, 0);
    const int32_t n = EncodeFaxRow(row.data(), 216, line, sizeof line, 216, 0, 0);
    data.insert(data.end(), line, line + n);
  }
  uint8_t rtc[10];
  data.insert(data.end(), rtc, rtc + T4AddRTC(rtc));
  GiveData(data, true);
  ExpectReceive(6700);
  Give(Frame(kFcfEOP, true));
  EXPECT_EQ(link.timerKind, kFaxTimerCommandAgain);
  EXPECT_EQ(link.timerMs, 2250);
  EXPECT_FALSE(link.outstanding);
  Expire();
  ExpectReceive(6700);
  Give(Frame(kFcfEOP, true));
  EXPECT_EQ(link.timerKind, kFaxTimerCommandAgain);
  // The client takes the page and confirms it: MCF goes out at once.
  std::vector<Bytes> rows;
  session.Get(10, [&](const uint8_t* row, int32_t bytes) {
    rows.emplace_back(row, row + bytes);
    return true;
  });
  EXPECT_EQ(link.getsDone, 1);
  EXPECT_TRUE(link.pageEnded);
  EXPECT_EQ(rows.size(), 2u);
  ASSERT_EQ(session.ConfirmPage(true), 0);
  ExpectSend(Frame(kFcfMCF, true), 72);
  EXPECT_TRUE(session.LastPageReceived());
  Done();
  ExpectReceive(6700);
  Give(Frame(kFcfDCN, true));
  EXPECT_EQ(link.endPages, std::vector<long>{0});
  ASSERT_EQ(Last().kind, EKind::kHangUp);
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
}

// An answerer whose DIS stays unanswered after five repeats owes DCN and sends it before hanging up.
TEST_F(T30Answerer, UnansweredDISOwesDCN) {
  session.PhaseADone(false, 0);
  int opens = 0;
  for (int guard = 0; guard < 10 && Last().bytes[2] == kFcfCSI; ++guard) {
    ExpectCSIAndDIS(0);
    ++opens;
    Done(kFaxModemNoCarrier);
  }
  EXPECT_EQ(opens, 6);
  ExpectSend(Frame(kFcfDCN, true), 10);
  Done();
  Done();
  EXPECT_EQ(link.reason, kFaxErrExchangeFailed);
}

}  // namespace T30SessionScriptTest
