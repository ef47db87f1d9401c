// The identification and hang-up dialogues against a scripted modem: each command the dialogue sends is
// answered from the test's dialogue table, line by line, and the commands sent make the trace.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "comms/modem/ModemDialogues.h"
#include "comms/serial/AsyncSerialTool.h"
#include "tests/support/ScriptedModem.h"

namespace modem_dialogues_test {
namespace {

using scripted_modem::Rule;
using scripted_modem::ScriptedModem;

// Runs a dialogue as the tool would: commands go to the modem, its lines are read one per outcome, a
// silent modem gives -24000.
template <class Dialogue>
struct Driver {
  Driver(Dialogue& d, std::vector<Rule> rules) : dialogue(d), modem(std::move(rules)) {}

  ModemOutcome NextOutcome() {
    ModemOutcome outcome;
    if (pending.empty()) {
      outcome.error = kModemErrNoResponse;
      outcome.code = 0;
      outcome.line = "";
      return outcome;
    }
    current = pending.front();
    pending.pop_front();
    ModemParsedRsp parsed;
    ParseResultLine(current.c_str(), 0, parsed, speed);
    outcome.code = parsed.code;
    outcome.line = current.c_str();
    return outcome;
  }

  void Send(const std::string& command) {
    pending.clear();
    for (const std::string& line : modem.Answer(command))
      pending.push_back(line);
  }

  ModemAction Run(ModemAction action) {
    for (int turn = 0; turn < 100; ++turn) {
      switch (action.kind) {
        case ModemAction::kSendCode: {
          ModemCommandArgs args;
          args.sRegister = dialogue.sRegister;
          args.sValue = dialogue.sValue;
          ModemCommandLine line;
          EXPECT_EQ(ModemCommandLineFor(action.code, args, line), 0);
          Send(std::string(line.text, line.length));
          action = dialogue.Continue(NextOutcome());
          break;
        }
        case ModemAction::kSendString:
          Send(action.string);
          action = dialogue.Continue(NextOutcome());
          break;
        case ModemAction::kSendEscape:
          Send("+++");
          action = dialogue.Continue(NextOutcome());
          break;
        case ModemAction::kReadNext:
          action = dialogue.Continue(NextOutcome());
          break;
        case ModemAction::kPostTimer:
          timers.push_back(action.ms);
          action = TimerExpired(dialogue);
          break;
        default:
          return action;
      }
    }
    ADD_FAILURE() << "the dialogue did not end";
    return action;
  }

  static ModemAction TimerExpired(ModemIdentification& id) { return id.TimerExpired(); }
  static ModemAction TimerExpired(ModemHangUp&) { return {}; }

  Dialogue& dialogue;
  ScriptedModem modem;
  std::deque<std::string> pending;
  std::string current;
  unsigned long speed = 0;
  std::vector<unsigned long> timers;
};

std::vector<Rule> Opening() {
  return {{"AT", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}, {"ATI5", {"OK"}}};
}

struct IdResult {
  ModemAction end;
  ModemIdentification id;
  std::vector<std::string> trace;
};

IdResult Identify(std::vector<Rule> rules, bool requireKnown = false) {
  uint64_t flags = kModemDataMode;
  IdResult result;
  result.id.flags = &flags;
  result.id.requireKnownModem = requireKnown;
  std::vector<Rule> all = std::move(rules);
  for (Rule& rule : Opening())
    all.push_back(rule);
  Driver<ModemIdentification> driver(result.id, all);
  result.end = driver.Run(result.id.Start());
  result.trace = driver.modem.Commands();
  EXPECT_EQ(flags & kModemIdentifying, 0u);
  EXPECT_EQ(driver.timers, std::vector<unsigned long>{500});
  return result;
}

struct KnownCase {
  long kind;
  const char* noEC;
  const char* cellular;
  unsigned long mask;
  unsigned long speed;
  uint8_t ec;
  uint8_t follows;
  unsigned long length;
};

TEST(ModemIdentificationTrace, EveryKnownModem) {
  const KnownCase cases[] = {
      {1, "ATE0&C1S12=12W2&K3&Q6\r", "ATE0&C1S12=12W2%E1)M1\r", 7, 19200, 1, 0, 252},
      {2, "ATE0&C1S12=12W2&K3&Q6\r", "ATE0&C1S12=12W2%E1)M1\r", 7, 19200, 1, 0, 252},
      {3, "ATE0&C1S12=12W2&K3&Q6\r", "", 7, 19200, 1, 0, 252},
      {4, "ATE0&C1S12=12W2&K3&Q6\r", "", 7, 19200, 1, 0, 252},
      {5, "ATE0&C1S12=12W2&K4&Q6\r", "", 7, 19200, 0, 1, 252},
      {7, "ATE0&C1S12=12\\Q3\\N0\r", "", 7, 19200, 1, 0, 255},
      {8, "ATE0\\V0S12=12\\N0\r", "", 254, 38400, 1, 0, 40},
  };
  for (const KnownCase& c : cases) {
    IdResult r = Identify({{"ATI4", {kKnownModemIds[c.kind], "OK"}}});
    EXPECT_EQ(r.end.result, 0) << c.kind;
    EXPECT_EQ(r.id.kind, c.kind);
    EXPECT_EQ(r.id.settings.strings[kModemIdString], kKnownModemIds[c.kind]);
    EXPECT_EQ(r.id.settings.strings[kModemNoECString], c.noEC);
    EXPECT_EQ(r.id.settings.strings[kModemCellularString], c.cellular);
    EXPECT_EQ(r.id.settings.capabilityMask, c.mask);
    EXPECT_EQ(r.id.settings.serialSpeed, c.speed);
    EXPECT_EQ(r.id.settings.supportsEC, c.ec);
    EXPECT_EQ(r.id.settings.supportsCellular, c.cellular[0] != 0 ? 1 : 0);
    EXPECT_EQ(r.id.settings.speedFollowsLine, c.follows);
    EXPECT_EQ(r.id.settings.maxCommandLength, c.length);
    EXPECT_EQ(r.id.settings.responseTimeout, 500u);
    EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATS0=0", "ATI5"}));
  }
}

TEST(ModemIdentificationTrace, KindZeroAsksI3ForTheHCode) {
  IdResult r = Identify({{"ATI4", {"242", "OK"}}, {"ATI3", {"12345C2501-H0", "OK"}}});
  EXPECT_EQ(r.end.result, 0);
  EXPECT_EQ(r.id.kind, 0);
  EXPECT_TRUE(r.id.hCode);
  EXPECT_EQ(r.id.settings.maxCommandLength, 40u);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATI3", "ATS0=0", "ATI5"}));
  r = Identify({{"ATI4", {"242", "OK"}}, {"ATI3", {"1234C2501-H0", "OK"}}});
  EXPECT_FALSE(r.id.hCode);
}

TEST(ModemIdentificationTrace, UnknownModemAfterSilentI4AndI0) {
  IdResult r = Identify({{"ATI4", {}}, {"ATI0", {}}});
  EXPECT_EQ(r.end.result, 0);
  EXPECT_EQ(r.id.kind, kModemKindUnknown);
  EXPECT_EQ(r.id.settings.strings[kModemIdString], "Unknown");
  EXPECT_EQ(r.id.settings.strings[kModemNoECString], "ATE0&C1S12=12W2&K4&Q6\r");
  EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATI0", "ATS0=0", "ATI5"}));
  // ATI4 silent, ATI0 names a known modem.
  r = Identify({{"ATI4", {}}, {"ATI0", {"MicroLink 2460", "OK"}}});
  EXPECT_EQ(r.id.kind, 7);
  // A modem that is not known, when a known one is required.
  r = Identify({{"ATI4", {"Some Modem", "OK"}}}, true);
  EXPECT_EQ(r.end.result, kModemErrUnexpected);
}

TEST(ModemIdentificationTrace, ACLDialogue) {
  IdResult r = Identify({{"ATI4", {"RC32ACL", "OK"}},
                         {"ATS40?", {"001", "OK"}},
                         {"ATF10", {"OK"}},
                         {"ATS37?", {"011", "OK"}},
                         {"ATF0", {"OK"}}});
  EXPECT_EQ(r.end.result, 0);
  EXPECT_EQ(r.id.kind, 6);
  EXPECT_EQ(r.id.settings.capabilityMask, 254u);
  EXPECT_EQ(r.id.settings.serialSpeed, 38400u);
  EXPECT_EQ(r.id.settings.strings[kModemCellularString], "ATE0&C1S12=12W2%E1)M1\r");
  EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATS40?", "ATF10", "ATS37?",
                                               "ATF0", "ATS0=0", "ATI5"}));
  // S40 without bit 0, and a modem that refuses F10.
  r = Identify({{"ATI4", {"RC32ACL", "OK"}}, {"ATS40?", {"000", "OK"}}, {"ATF10", {"ERROR"}}});
  EXPECT_EQ(r.end.result, 0);
  EXPECT_EQ(r.id.settings.capabilityMask, 46u);
  EXPECT_EQ(r.id.settings.strings[kModemCellularString], "");
  EXPECT_EQ(r.id.settings.supportsCellular, 0);
}

TEST(ModemIdentificationTrace, VoiceSupportAndFailures) {
  IdResult r = Identify({{"ATI4", {"RC96V24AC !!!!", "OK"}}, {"ATI5", {"LCS", "OK"}, 1}});
  EXPECT_TRUE(r.id.voiceSupported);
  r = Identify({{"ATI4", {"RC96V24AC !!!!", "OK"}}, {"ATI5", {"XYZ", "OK"}, 1}});
  EXPECT_FALSE(r.id.voiceSupported);
  // No answer to AT at all: the bind fails with the time-out.
  uint64_t flags = 0;
  ModemIdentification id;
  id.flags = &flags;
  Driver<ModemIdentification> silent(id, {{"AT", {}}, {"AT&FE0V1", {}}});
  EXPECT_EQ(silent.Run(id.Start()).result, kModemErrNoResponse);
  // An AT answered with something else than OK.
  ModemIdentification odd;
  odd.flags = &flags;
  Driver<ModemIdentification> oddDriver(odd, {{"AT", {"NO CARRIER"}}, {"AT&FE0V1", {"OK"}}});
  EXPECT_EQ(oddDriver.Run(odd.Start()).result, kModemErrUnexpected);
  // Bypassing the modem, and not identifying it.
  ModemIdentification bypass;
  bypass.flags = &flags;
  bypass.bypassModem = true;
  EXPECT_EQ(bypass.Start().kind, ModemAction::kComplete);
  ModemIdentification plain;
  plain.flags = &flags;
  plain.identifyModem = false;
  Driver<ModemIdentification> plainDriver(plain, Opening());
  EXPECT_EQ(plainDriver.Run(plain.Start()).result, 0);
  EXPECT_EQ(plainDriver.modem.Commands(), (std::vector<std::string>{"AT", "AT&FE0V1", "AT"}));
}

struct HangUpResult {
  ModemAction end;
  std::vector<std::string> trace;
  uint64_t flags;
};

HangUpResult HangUp(std::vector<Rule> rules, long kind = 3) {
  HangUpResult result;
  result.flags = 0;
  ModemHangUp hangUp;
  hangUp.flags = &result.flags;
  hangUp.kind = kind;
  Driver<ModemHangUp> driver(hangUp, std::move(rules));
  result.end = driver.Run(hangUp.Start(true, true));
  result.trace = driver.modem.Commands();
  return result;
}

TEST(ModemHangUpTrace, Dialogues) {
  HangUpResult r = HangUp({{"ATH0", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}});
  EXPECT_EQ(r.end.kind, ModemAction::kComplete);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT&FE0V1", "ATS0=0"}));
  // No answer to ATH0: the escape and a second ATH0.
  r = HangUp({{"ATH0", {}, 1}, {"+++", {"OK"}}, {"ATH0", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}});
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "+++", "ATH0", "AT&FE0V1", "ATS0=0"}));
  // ATH0 refused: a plain AT first.
  r = HangUp({{"ATH0", {"ERROR"}}, {"AT", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}});
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT", "AT&FE0V1", "ATS0=0"}));
  // The kind-0 modem ends after the reset.
  r = HangUp({{"ATH0", {"OK"}}, {"AT&FE0V1", {"OK"}}}, 0);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT&FE0V1"}));
  // A reset that is refused ends the dialogue.
  r = HangUp({{"ATH0", {"OK"}}, {"AT&FE0V1", {"ERROR"}}});
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT&FE0V1"}));
  EXPECT_EQ(r.flags & (kModemHangUpReset | kModemHangUpS0 | kModemHangUpEscape | kModemHangUpSecondH0), 0u);
}

TEST(ModemHangUpTrace, NothingToDoWithoutCommandsOrConnection) {
  uint64_t flags = 0;
  ModemHangUp hangUp;
  hangUp.flags = &flags;
  EXPECT_EQ(hangUp.Start(false, true).result, 1);
  EXPECT_EQ(hangUp.Start(true, false).result, 1);
  EXPECT_EQ(flags, 0u);
  // A serial error ends at once.
  ModemAction action = hangUp.Start(true, true);
  EXPECT_EQ(action.code, kCmdHangUp);
  ModemOutcome outcome;
  outcome.error = -18013;
  EXPECT_EQ(hangUp.Continue(outcome).kind, ModemAction::kComplete);
  // A receive error counts as an answer.
  hangUp.Start(true, true);
  outcome.error = kSerErrReceiveError;
  outcome.code = kRspOK;
  EXPECT_EQ(hangUp.Continue(outcome).code, kCmdReset);
}

TEST(ModemClass2HangUp, ResultCodes) {
  long code = 0;
  EXPECT_EQ(Class2HangUpResult(13, kServiceClass2, code), kModemErrBusy);
  EXPECT_EQ(code, 26);
  EXPECT_EQ(Class2HangUpResult(15, kServiceClass20, code), kModemErrNoDialTone);
  EXPECT_EQ(code, 44);
}

}  // namespace
}  // namespace modem_dialogues_test
