// The identification and hang-up dialogues against a scripted modem: each command the dialogue sends is
// answered from the test's dialogue table, line by line, and the commands sent make the trace.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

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
  // Keeps only a reference to the dialogue, so the dialogue must outlive the driver, and tests can
  // inspect its state after the run. The rule table is moved into the scripted modem.
  Driver(Dialogue& d, std::vector<Rule> rules) : dialogue(d), modem(std::move(rules)) {}

  // Turns the next queued line into an outcome. An empty queue stands for the time-out, so a
  // silent modem costs no real waiting; otherwise the line goes through the real ParseResultLine,
  // so these tests exercise that parser as well.
  ModemOutcome NextOutcome() {
    ModemOutcome outcome;
    if (pending.empty()) {
      outcome.error = kModemErrNoResponse;
      outcome.code = 0;
      outcome.line = "";
      return outcome;
    }
    // Copied into a member because outcome.line borrows its buffer: the pointer holds until the
    // next line is read. Connect also reads it after the run to record which line ended the call.
    current = pending.front();
    pending.pop_front();
    ModemParsedRsp parsed;
    ParseResultLine(current.c_str(), 0, parsed, speed);
    outcome.code = parsed.code;
    outcome.line = current.c_str();
    return outcome;
  }

  // Unread lines of the previous command are dropped first, so the next outcome belongs to this
  // command. Without that, an OK left over after an information line would be taken as the new
  // answer.
  void Send(const std::string& command) {
    pending.clear();
    for (const std::string& line : modem.Answer(command))
      pending.push_back(line);
  }

  ModemAction Run(ModemAction action) {
    // The cap turns a dialogue that keeps asking into a test failure instead of a hang.
    for (int turn = 0; turn < 100; ++turn) {
      switch (action.kind) {
        case ModemAction::kSendCode: {
          ModemCommandArgs args;
          // Both values come from the dialogue at the moment of sending, so it must have set them
          // before it returns a kSendCode action that uses them.
          args.sRegister = dialogue.sRegister;
          args.sValue = dialogue.sValue;
          args.serviceClass = serviceClass;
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
        // The delay is recorded rather than waited for, and the timer expires at once. Identify
        // checks the recorded values afterwards.
        case ModemAction::kPostTimer:
          timers.push_back(action.ms);
          action = TimerExpired(dialogue);
          break;
        // The wait of a listening modem. One unsolicited line is let in only when no reply is
        // queued, so replies keep their place ahead of rings. With neither left, the run ends and
        // the caller sees kReadNoTimeout as the final action.
        case ModemAction::kReadNoTimeout:
          if (pending.empty() && !unsolicited.empty()) {
            pending.push_back(unsolicited.front());
            unsolicited.pop_front();
          }
          if (pending.empty()) return action;
          action = dialogue.Continue(NextOutcome());
          break;
        default:
          return action;
      }
    }
    ADD_FAILURE() << "the dialogue did not end";
    return action;
  }

  // One overload per dialogue type, because the template compiles its timer case for each of them.
  // Only the identification has a timer to expire; the other two give back a default action.
  static ModemAction TimerExpired(ModemIdentification& id) { return id.TimerExpired(); }
  static ModemAction TimerExpired(ModemHangUp&) { return {}; }
  static ModemAction TimerExpired(ModemConnectDialogue&) { return {}; }

  Dialogue& dialogue;
  ScriptedModem modem;
  std::deque<std::string> pending;
  std::string current;
  // Passed to each ParseResultLine call and kept for the whole run, so it is not reset between
  // lines.
  unsigned long speed = 0;
  std::vector<unsigned long> timers;
  // Lines the modem sends by itself, such as RING. They are handed out one per idle wait, not as
  // the answer to a command.
  std::deque<std::string> unsolicited;
  // Goes into the arguments of each coded command. Connect copies it from the dialogue; the other
  // helpers leave it at 0.
  unsigned long serviceClass = 0;
};

// The answers an ordinary identification needs besides the model query. A rule without a count can
// answer repeatedly: the single AT rule serves both ATs in the traces.
std::vector<Rule> Opening() {
  return {{"AT", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}, {"ATI5", {"OK"}}};
}

struct IdResult {
  ModemAction end;
  ModemIdentification id;
  std::vector<std::string> trace;
};

// Runs one identification from data mode and makes the checks common to its callers. The test's
// rules are placed ahead of those of Opening, so a test can override a standard answer, as the
// voice test does for ATI5.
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
  // Checked on runs that end in an error too: the identifying bit must not stay set, whatever the
  // result. The next check allows exactly one timer, of 500 ms.
  EXPECT_EQ(flags & kModemIdentifying, 0u);
  EXPECT_EQ(driver.timers, std::vector<unsigned long>{500});
  return result;
}

// Expected settings for one known modem. The kind is also the index into kKnownModemIds, and an
// empty cellular string means that cellular use is not supported.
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
  // Kinds 0 and 6 are left out because their dialogues send further commands: ATI3 for kind 0,
  // S-register queries and ATF10 for kind 6. They have tests of their own, while the kinds here
  // share one trace.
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
    // The table's own identification text is played back as the ATI4 answer, so a changed entry in
    // kKnownModemIds changes both the question and the expectation.
    IdResult r = Identify({{"ATI4", {kKnownModemIds[c.kind], "OK"}}});
    EXPECT_EQ(r.end.result, 0) << c.kind;
    EXPECT_EQ(r.id.kind, c.kind);
    EXPECT_EQ(r.id.settings.strings[kModemIdString], kKnownModemIds[c.kind]);
    EXPECT_EQ(r.id.settings.strings[kModemNoECString], c.noEC);
    EXPECT_EQ(r.id.settings.strings[kModemCellularString], c.cellular);
    EXPECT_EQ(r.id.settings.capabilityMask, c.mask);
    EXPECT_EQ(r.id.settings.serialSpeed, c.speed);
    EXPECT_EQ(r.id.settings.supportsEC, c.ec);
    // Derived from the string instead of a column of its own: kinds 1 and 2 have one and expect 1,
    // the others have "" and expect 0.
    EXPECT_EQ(r.id.settings.supportsCellular, c.cellular[0] != 0 ? 1 : 0);
    EXPECT_EQ(r.id.settings.speedFollowsLine, c.follows);
    EXPECT_EQ(r.id.settings.maxCommandLength, c.length);
    EXPECT_EQ(r.id.settings.responseTimeout, 500u);
    EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATS0=0", "ATI5"}));
  }
}

TEST(ModemIdentificationTrace, KindZeroAsksI3ForTheHCode) {
  // The answer 242 selects kind 0, and only then is ATI3 sent, between ATI4 and ATS0=0.
  IdResult r = Identify({{"ATI4", {"242", "OK"}}, {"ATI3", {"12345C2501-H0", "OK"}}});
  EXPECT_EQ(r.end.result, 0);
  EXPECT_EQ(r.id.kind, 0);
  EXPECT_TRUE(r.id.hCode);
  EXPECT_EQ(r.id.settings.maxCommandLength, 40u);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"AT", "AT&FE0V1", "AT", "ATI4", "ATI3", "ATS0=0", "ATI5"}));
  // One leading digit fewer than before, 1234 instead of 12345, with the same C2501-H0 behind it.
  // That is enough to lose hCode, so finding H0 somewhere in the reply does not suffice.
  r = Identify({{"ATI4", {"242", "OK"}}, {"ATI3", {"1234C2501-H0", "OK"}}});
  EXPECT_FALSE(r.id.hCode);
}

// An empty answer list means the command is met with silence. Silence on ATI4 leads to ATI0, and
// silence there still ends with result 0 and generic settings, since no known modem is required.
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
  // Here ATI4 is answered, but with a name that is not in the table. With requireKnown set this
  // becomes an error, where the silent modem above was accepted as unknown.
  EXPECT_EQ(r.end.result, kModemErrUnexpected);
}

// Kind 6 is probed further before its settings are final. S40 reads 001, so bit 0 is set; ATF10 is
// accepted, S37 is read, and ATF0 follows before the usual ATS0=0 and ATI5.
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
  // 254 is 0xFE and 46 is 0x2E, so this run loses bits 4, 6 and 7 (16 + 64 + 128 = 208). The S40
  // value and the F10 answer change together here, so the test shows their joint effect, not which
  // of them causes what.
  EXPECT_EQ(r.id.settings.capabilityMask, 46u);
  EXPECT_EQ(r.id.settings.strings[kModemCellularString], "");
  EXPECT_EQ(r.id.settings.supportsCellular, 0);
}

TEST(ModemIdentificationTrace, VoiceSupportAndFailures) {
  // The count 1 uses up the ATI5 rule after one answer. It stands before the plain OK from
  // Opening, so the dialogue sees LCS first. The second run differs only in that text and must not
  // report voice support.
  IdResult r = Identify({{"ATI4", {"RC96V24AC !!!!", "OK"}}, {"ATI5", {"LCS", "OK"}, 1}});
  EXPECT_TRUE(r.id.voiceSupported);
  r = Identify({{"ATI4", {"RC96V24AC !!!!", "OK"}}, {"ATI5", {"XYZ", "OK"}, 1}});
  EXPECT_FALSE(r.id.voiceSupported);
  // No answer to AT at all: the bind fails with the time-out.
  uint64_t flags = 0;
  // Driven directly instead of through Identify, so neither the Opening answers nor its shared
  // checks apply. The one flags variable serves the four dialogues below and is not reset between
  // them.
  ModemIdentification id;
  id.flags = &flags;
  Driver<ModemIdentification> silent(id, {{"AT", {}}, {"AT&FE0V1", {}}});
  EXPECT_EQ(silent.Run(id.Start()).result, kModemErrNoResponse);
  // An AT answered with something else than OK.
  ModemIdentification odd;
  odd.flags = &flags;
  // NO CARRIER is a real answer, so the error differs from the time-out above: the modem responds,
  // but not with the OK that the dialogue needs.
  Driver<ModemIdentification> oddDriver(odd, {{"AT", {"NO CARRIER"}}, {"AT&FE0V1", {"OK"}}});
  EXPECT_EQ(oddDriver.Run(odd.Start()).result, kModemErrUnexpected);
  // Bypassing the modem, and not identifying it.
  ModemIdentification bypass;
  bypass.flags = &flags;
  bypass.bypassModem = true;
  // Completes straight from Start, so there is no command to answer and no driver is needed.
  EXPECT_EQ(bypass.Start().kind, ModemAction::kComplete);
  ModemIdentification plain;
  plain.flags = &flags;
  plain.identifyModem = false;
  Driver<ModemIdentification> plainDriver(plain, Opening());
  EXPECT_EQ(plainDriver.Run(plain.Start()).result, 0);
  // With identifyModem off, the dialogue stops after the second AT: ATI4, ATS0=0 and ATI5 are not
  // sent, though Opening could answer the last two.
  EXPECT_EQ(plainDriver.modem.Commands(), (std::vector<std::string>{"AT", "AT&FE0V1", "AT"}));
}

struct HangUpResult {
  ModemAction end;
  std::vector<std::string> trace;
  uint64_t flags;
};

// Runs a hang-up with both Start conditions met. The default kind 3 stands for the modems that go
// on to ATS0=0 after the reset; kind 0 does not.
HangUpResult HangUp(std::vector<Rule> rules, long kind = 3) {
  HangUpResult result;
  result.flags = 0;
  ModemHangUp hangUp;
  // The dialogue works directly on the flags of the result, so the caller can check which progress
  // bits are left when it ends.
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
  // The first ATH0 rule is silent and limited to one use, so the second ATH0 reaches the later
  // rule that answers OK.
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "+++", "ATH0", "AT&FE0V1", "ATS0=0"}));
  // ATH0 refused: a plain AT first.
  r = HangUp({{"ATH0", {"ERROR"}}, {"AT", {"OK"}}, {"AT&FE0V1", {"OK"}}, {"ATS0=0", {"OK"}}});
  // After a refusal, unlike after silence, ATH0 is not repeated and no escape is sent: once AT is
  // answered, the dialogue goes on to the reset.
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT", "AT&FE0V1", "ATS0=0"}));
  // The kind-0 modem ends after the reset.
  r = HangUp({{"ATH0", {"OK"}}, {"AT&FE0V1", {"OK"}}}, 0);
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT&FE0V1"}));
  // A reset that is refused ends the dialogue.
  r = HangUp({{"ATH0", {"OK"}}, {"AT&FE0V1", {"ERROR"}}});
  EXPECT_EQ(r.trace, (std::vector<std::string>{"ATH0", "AT&FE0V1"}));
  // The bits that record the dialogue's progress must be clear even when it breaks off early. One
  // left set would carry over into the next hang-up on the same flags.
  EXPECT_EQ(r.flags & (kModemHangUpReset | kModemHangUpS0 | kModemHangUpEscape | kModemHangUpSecondH0), 0u);
}

TEST(ModemHangUpTrace, NothingToDoWithoutCommandsOrConnection) {
  uint64_t flags = 0;
  ModemHangUp hangUp;
  hangUp.flags = &flags;
  // Either argument being false is enough: Start returns result 1, gives no command to send, and
  // leaves the flags untouched.
  EXPECT_EQ(hangUp.Start(false, true).result, 1);
  EXPECT_EQ(hangUp.Start(true, false).result, 1);
  EXPECT_EQ(flags, 0u);
  // A serial error ends at once.
  ModemAction action = hangUp.Start(true, true);
  // From here the test plays the driver itself and feeds outcomes by hand, because the scripted
  // modem cannot produce serial errors.
  EXPECT_EQ(action.code, kCmdHangUp);
  ModemOutcome outcome;
  outcome.error = -18013;
  EXPECT_EQ(hangUp.Continue(outcome).kind, ModemAction::kComplete);
  // A receive error counts as an answer.
  hangUp.Start(true, true);
  // Start is called again since the previous outcome completed the dialogue. This one error is
  // tolerated: the code is still looked at, and OK leads on to the reset.
  outcome.error = kSerErrReceiveError;
  outcome.code = kRspOK;
  EXPECT_EQ(hangUp.Continue(outcome).code, kCmdReset);
}

TEST(ModemClass2HangUp, ResultCodes) {
  long code = 0;
  // The returned error follows the hang-up status, while the number written to code also depends
  // on the service class: status 13 gives 26 here under Class 2, but 44 under Class 2.0 in
  // ModemCallCompletionRules.
  EXPECT_EQ(Class2HangUpResult(13, kServiceClass2, code), kModemErrBusy);
  EXPECT_EQ(code, 26);
  EXPECT_EQ(Class2HangUpResult(15, kServiceClass20, code), kModemErrNoDialTone);
  EXPECT_EQ(code, 44);
}

// ----- Connect -----

ModemSettings GenericModem(uint8_t supportsEC = 1) {
  // Each configuration string is a distinct made-up command, so the first entry of a trace tells
  // which one the dialogue chose. The trailing CR does not appear in rules or traces.
  ModemSettings s;
  s.strings[kModemNoECString] = "ATNOEC\r";
  s.strings[kModemECOnlyString] = "ATECONLY\r";
  s.strings[kModemECFallbackString] = "ATECFALLBACK\r";
  s.strings[kModemCellularString] = "ATCELL\r";
  s.strings[kModemDirectString] = "ATDIRECT\r";
  s.supportsEC = supportsEC;
  s.speedFollowsLine = 0;
  // Decides where long numbers are split; see LongNumbersAreDialledInChunks.
  s.maxCommandLength = 40;
  return s;
}

struct ConnectRun {
  ModemAction end;
  std::vector<std::string> trace;
  // Calls start in data mode, so the fax test can check that the bit gets cleared.
  uint64_t flags = kModemDataMode;
};

// Runs a call on the caller's dialogue, which is taken by reference so that ring counts, timer
// wishes and similar state can be checked afterwards. The unsolicited lines are used only while
// the dialogue waits without a time-out.
ConnectRun Connect(ModemConnectDialogue& dialogue, std::vector<Rule> rules,
                   std::deque<std::string> unsolicited = {}) {
  ConnectRun run;
  dialogue.flags = &run.flags;
  Driver<ModemConnectDialogue> driver(dialogue, std::move(rules));
  driver.unsolicited = std::move(unsolicited);
  // Needed for commands whose text depends on the class, such as AT+FCLASS=1.
  driver.serviceClass = dialogue.serviceClass;
  run.end = driver.Run(dialogue.Start());
  run.trace = driver.modem.Commands();
  // The call completes with the line that ended it.
  if (run.end.kind == ModemAction::kCallComplete) run.trace.push_back("=> " + driver.current);
  return run;
}

// The preferences command that a dialogue with untouched defaults sends after its configuration
// string. It serves both as rule and as expected trace, so a changed default has to be changed
// here, and in the fax test, which spells it out.
const char* kPrefs = "ATM1L2X4S7=055S8=001S6=004S0=000";

TEST(ModemConnectTrace, DataCallWithTheModemsErrorCorrection) {
  ModemConnectDialogue dialogue;
  dialogue.settings = GenericModem();
  dialogue.number = "5551234";
  dialogue.numberCount = 7;
  ConnectRun run =
      Connect(dialogue, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {"ATDT5551234", {"CONNECT 14400"}}});
  EXPECT_EQ(run.end.kind, ModemAction::kCallComplete);
  EXPECT_EQ(run.trace, (std::vector<std::string>{"ATECFALLBACK", kPrefs, "ATDT5551234", "=> CONNECT 14400"}));
  // The speed is locked because GenericModem sets speedFollowsLine to 0. The connecting bit is
  // still set at this point: the dialogue only reports the final line, and ModemCallComplete
  // judges it separately.
  EXPECT_NE(run.flags & kModemLockedSpeed, 0u);
  EXPECT_NE(run.flags & kModemConnecting, 0u);
  EXPECT_TRUE(dialogue.modemDialogueActive);
  EXPECT_EQ(dialogue.dialTimeout, 115000u);
  unsigned long status = 0;
  ModemOutcome connected;
  connected.code = kRspConnect;
  EXPECT_EQ(ModemCallComplete(connected, kServiceClassData, status, false, false, true, 7, true).kind,
            ModemCallCompletion::kData);
}

TEST(ModemConnectTrace, DataCallWithTheToolsMNP) {
  ModemConnectDialogue dialogue;
  // A modem without error correction of its own, with 2 requested: the configuration falls to the
  // plain string, and the correction is left to the tool.
  dialogue.settings = GenericModem(0);
  dialogue.requestedEC = 2;
  dialogue.number = "5551234";
  dialogue.numberCount = 7;
  ConnectRun run =
      Connect(dialogue, {{"ATNOEC", {"OK"}}, {kPrefs, {"OK"}}, {"ATDT5551234", {"CONNECT 9600"}}});
  EXPECT_EQ(run.trace, (std::vector<std::string>{"ATNOEC", kPrefs, "ATDT5551234", "=> CONNECT 9600"}));
  unsigned long status = 0;
  ModemOutcome connected;
  connected.code = kRspConnect;
  // Two ways lead to the tool's MNP: the modem has no correction (2, false), or bit 0x10 of the
  // request is set although the modem has it (0x11, true). The third call gets CONNECT as well but
  // is refused, because its data argument is false.
  EXPECT_EQ(ModemCallComplete(connected, kServiceClassData, status, false, false, true, 2, false).kind,
            ModemCallCompletion::kDataMNP);
  EXPECT_EQ(ModemCallComplete(connected, kServiceClassData, status, false, false, true, 0x11, true).kind,
            ModemCallCompletion::kDataMNP);
  EXPECT_EQ(ModemCallComplete(connected, kServiceClassData, status, false, false, false, 0, true).error,
            kModemErrDataRefused);
}

TEST(ModemConnectTrace, LongNumbersAreDialledInChunks) {
  ModemConnectDialogue dialogue;
  dialogue.settings = GenericModem();
  // The dialogues keep only a pointer into this string, so it must live until both runs are over.
  std::string sixty(60, '7');
  dialogue.number = sixty.c_str();
  dialogue.numberCount = 60;
  // Sixty digits split into 37 and 23. "DT", 37 digits and ";" come to exactly 40 characters after
  // the AT, the maxCommandLength of GenericModem. The semicolon keeps the modem in command mode,
  // so it answers OK and takes the next chunk; the last chunk has none and starts the call.
  std::string first = "ATDT" + std::string(37, '7') + ";";
  std::string second = "ATDT" + std::string(23, '7');
  ConnectRun run =
      Connect(dialogue, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {first, {"OK"}}, {second, {"BUSY"}}});
  EXPECT_EQ(run.trace, (std::vector<std::string>{"ATECFALLBACK", kPrefs, first, second, "=> BUSY"}));
  unsigned long status = 0;
  ModemOutcome busy;
  busy.code = kRspBusy;
  EXPECT_EQ(ModemCallComplete(busy, kServiceClassData, status, false, false, true, 7, true).error,
            kModemErrBusy);
  // A chunk that is refused ends the dial.
  ModemConnectDialogue refused;
  refused.settings = GenericModem();
  refused.number = sixty.c_str();
  refused.numberCount = 60;
  run = Connect(refused, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {first, {"NO DIALTONE"}}});
  // A refused chunk is judged by the dialogue itself, which aborts with the matching error. The
  // BUSY after the last chunk above was passed on as a completed call and became an error only in
  // ModemCallComplete.
  EXPECT_EQ(run.end.kind, ModemAction::kAbort);
  EXPECT_EQ(run.end.result, kModemErrNoDialTone);
}

TEST(ModemConnectTrace, ListenAnswersOnTheSecondRing) {
  ModemConnectDialogue dialogue;
  dialogue.settings = GenericModem();
  dialogue.listen = true;
  // S1 is asked once before any ring. The first rule keeps silent, so neither the later S1 rules
  // nor the RING lines come into play.
  ConnectRun run = Connect(dialogue,
                           {{"ATECFALLBACK", {"OK"}},
                            {kPrefs, {"OK"}},
                            {"ATS1?", {}, 1},
                            {"ATS1?", {"001", "OK"}, 1},
                            {"ATS1?", {"002", "OK"}},
                            {"ATA", {"CONNECT 2400"}}},
                           {"RING", "RING"});
  // The first S1 query (before any ring) finds nothing: the listen aborts on its time-out.
  EXPECT_EQ(run.end.kind, ModemAction::kAbort);
  ModemConnectDialogue again;
  again.settings = GenericModem();
  again.listen = true;
  // The rules are used in order: S1 gives 000, so the dialogue waits; the first RING brings a
  // query that gives 001, the second one that gives 002, and only then is ATA sent. That makes
  // three ATS1? entries for two rings.
  run = Connect(again,
                {{"ATECFALLBACK", {"OK"}},
                 {kPrefs, {"OK"}},
                 {"ATS1?", {"000", "OK"}, 1},
                 {"ATS1?", {"001", "OK"}, 1},
                 {"ATS1?", {"002", "OK"}},
                 {"ATA", {"CONNECT 2400"}}},
                {"RING", "RING"});
  EXPECT_EQ(run.end.kind, ModemAction::kCallComplete);
  EXPECT_EQ(run.trace, (std::vector<std::string>{"ATECFALLBACK", kPrefs, "ATS1?", "ATS1?", "ATS1?", "ATA",
                                                 "=> CONNECT 2400"}));
  EXPECT_EQ(again.ringCount, 2u);
}

TEST(ModemConnectTrace, ListenTimeAndPowerOn) {
  ModemConnectDialogue dialogue;
  dialogue.settings = GenericModem();
  dialogue.listen = true;
  dialogue.listenTime = 120;
  dialogue.listenElapsed = 10;
  // The S1 answer 005 is already past the second ring, so ATA follows the first query without
  // waiting for a RING.
  ConnectRun run = Connect(
      dialogue, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {"ATS1?", {"005", "OK"}}, {"ATA", {"CONNECT"}}});
  // Five rings already: the modem is answered at once.
  EXPECT_EQ(run.end.kind, ModemAction::kCallComplete);
  EXPECT_EQ(run.trace.back(), "=> CONNECT");
  ModemConnectDialogue waiting;
  waiting.settings = GenericModem();
  waiting.listen = true;
  waiting.listenTime = 120;
  waiting.listenElapsed = 10;
  run = Connect(waiting, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {"ATS1?", {"000", "OK"}}});
  // With no ring counted and no unsolicited line scripted, the run stops in the open wait. As a
  // listen time is set, the dialogue asks for a timer.
  EXPECT_EQ(run.end.kind, ModemAction::kReadNoTimeout);
  EXPECT_TRUE(waiting.listenTimerWanted);
  // Elapsed time equal to the limit already counts as expired. The line itself is neither a ring
  // nor an error; it only gives the dialogue the occasion to check the time.
  waiting.listenElapsed = 120;
  ModemOutcome other;
  other.code = kRspText;
  other.line = "something";
  EXPECT_EQ(waiting.Continue(other).result, kModemErrListenTimeOut);
  // After a power-on the next ring check does not answer at once.
  ModemConnectDialogue powered;
  powered.settings = GenericModem();
  powered.listen = true;
  // The same 005 that was answered at once above is now left alone. The flag is spent by that one
  // check, so it holds back a single answer and not later ones.
  powered.powerOnPending = true;
  run = Connect(powered, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {"ATS1?", {"005", "OK"}}});
  EXPECT_EQ(run.end.kind, ModemAction::kReadNoTimeout);
  EXPECT_FALSE(powered.powerOnPending);
}

TEST(ModemConnectTrace, RefusalsAndFax) {
  ModemConnectDialogue noData;
  noData.settings = GenericModem();
  noData.connectType.dataConnection = 0;
  // The empty rule table is enough, since the call is refused from Start before a command is sent.
  ConnectRun run = Connect(noData, {});
  EXPECT_EQ(run.end.kind, ModemAction::kComplete);
  EXPECT_EQ(run.end.result, kModemErrDataNotAllowed);
  ModemConnectDialogue refused;
  refused.settings = GenericModem();
  run = Connect(refused, {{"ATECFALLBACK", {"ERROR"}}});
  EXPECT_EQ(run.end.result, kModemErrErrorResponse);
  ModemConnectDialogue fax;
  fax.settings = GenericModem();
  fax.settings.serialSpeed = 38400;
  // A fax call takes the string without error correction although the modem supports it, then
  // selects the class and sends a plain AT before dialling.
  fax.connectType.faxConnection = 1;
  fax.serviceClass = kServiceClass1;
  fax.number = "123";
  fax.numberCount = 3;
  run = Connect(fax, {{"ATNOEC", {"OK"}},
                      {"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}},
                      {"AT+FCLASS=1", {"OK"}},
                      {"AT", {"OK"}},
                      {"ATDT123", {"CONNECT"}}});
  EXPECT_EQ(run.trace,
            (std::vector<std::string>{"ATNOEC", kPrefs, "AT+FCLASS=1", "AT", "ATDT123", "=> CONNECT"}));
  EXPECT_EQ(run.flags & kModemDataMode, 0u);
  // No number to dial.
  ModemConnectDialogue nothing;
  nothing.settings = GenericModem();
  nothing.numberError = kModemErrNoNumber;
  run = Connect(nothing, {{"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}});
  // The number error is reported only when it is time to dial: the configuration and preferences
  // commands have been answered by then.
  EXPECT_EQ(run.end.result, kModemErrNoNumber);
  // The kind-0 modem in country 81 sends its secondary defaults first.
  ModemConnectDialogue japan;
  japan.settings = GenericModem();
  japan.kind = 0;
  japan.dialing.countryCode = 81;
  // A call already in progress is taken over with ATO0 instead of a dial command, so no number is
  // needed.
  japan.connectType.callInProgress = 1;
  run = Connect(
      japan,
      {{"AT%J&P1%D0", {"OK"}}, {"ATECFALLBACK", {"OK"}}, {kPrefs, {"OK"}}, {"ATO0", {"CONNECT 2400"}}});
  EXPECT_EQ(run.trace,
            (std::vector<std::string>{"AT%J&P1%D0", "ATECFALLBACK", kPrefs, "ATO0", "=> CONNECT 2400"}));
}

TEST(ModemConnectTrace, ConfigurationStrings) {
  struct Case {
    bool telephony, fax, data, direct, follows, cellular, ec;
    unsigned long requested;
    // Holds either the index of a configuration string or a negative error, the same way
    // ChooseConfigString returns them.
    long expected;
    bool lock;
  };
  // The rows show the precedence: telephony, then fax, then the data permission, direct or
  // line-following speed, cellular, and last the requested correction. In the last rows 7 allows a
  // fallback, 6 lacks bit 0 and demands correction, 1 has only bit 0 and gets none, and bit 0x10
  // turns the modem's correction off. Direct and line-following choices leave the speed unlocked.
  const Case cases[] = {
      {true, false, true, false, false, false, true, 7, kModemNoECString, false},
      {true, false, true, false, true, false, true, 7, kModemDirectString, false},
      {false, true, true, false, false, false, true, 7, kModemNoECString, true},
      {false, true, true, false, true, false, true, 7, kModemNoECString, false},
      {false, false, false, false, false, false, true, 7, kModemErrDataNotAllowed, false},
      {false, false, true, true, false, false, true, 7, kModemDirectString, false},
      {false, false, true, false, true, false, true, 7, kModemDirectString, false},
      {false, false, true, false, false, true, true, 7, kModemCellularString, true},
      {false, false, true, false, false, false, true, 0x10 | 7, kModemNoECString, true},
      {false, false, true, false, false, false, true, 1, kModemNoECString, true},
      {false, false, true, false, false, false, false, 7, kModemNoECString, true},
      {false, false, true, false, false, false, true, 7, kModemECFallbackString, true},
      {false, false, true, false, false, false, true, 6, kModemECOnlyString, true},
  };
  for (const Case& c : cases) {
    ModemConfigChoice choice;
    choice.telephony = c.telephony;
    choice.fax = c.fax;
    choice.dataAllowed = c.data;
    choice.directConnect = c.direct;
    choice.speedFollowsLine = c.follows;
    choice.cellular = c.cellular;
    choice.supportsEC = c.ec;
    choice.requestedEC = c.requested;
    // Set anew for each row, so a lock from one case cannot pass for the result of the next.
    bool lock = false;
    EXPECT_EQ(ChooseConfigString(choice, lock), c.expected);
    EXPECT_EQ(lock, c.lock);
  }
}

TEST(ModemCallCompletionRules, Class2StatusesTextAndFallback) {
  unsigned long status = 0;
  ModemOutcome fhs;
  fhs.code = kRspFHS;
  fhs.line = "+FHS:13";
  // The status line does not end the call: its number is stored in status and reading goes on. The
  // following OK then finds 13 there and aborts as busy.
  EXPECT_EQ(ModemCallComplete(fhs, kServiceClass20, status, false, true, true, 7, true).kind,
            ModemCallCompletion::kReadNoTimeout);
  EXPECT_EQ(status, 13u);
  ModemOutcome ok;
  ModemCallCompletion done = ModemCallComplete(ok, kServiceClass20, status, false, true, true, 7, true);
  EXPECT_EQ(done.kind, ModemCallCompletion::kAbort);
  EXPECT_EQ(done.error, kModemErrBusy);
  EXPECT_EQ(done.code, 44);
  // The status is carried from call to call, so it must be cleared here; with 0 the same OK means
  // that the fax call succeeded.
  status = 0;
  EXPECT_EQ(ModemCallComplete(ok, kServiceClass2, status, false, true, true, 7, true).kind,
            ModemCallCompletion::kFax);
  EXPECT_EQ(ModemCallComplete(ok, kServiceClassData, status, true, false, true, 7, true).kind,
            ModemCallCompletion::kTelephony);
  ModemOutcome text;
  text.code = kRspText;
  text.line = "CARRIER 2400";
  // Progress text that is no final result only makes the caller read another line.
  EXPECT_EQ(ModemCallComplete(text, kServiceClassData, status, false, false, true, 7, true).kind,
            ModemCallCompletion::kReadNext);
  // The four refusals each change one argument of the accepted call: a request without bit 0, a
  // request of 0x11, the second argument true, and another error number.
  EXPECT_TRUE(ModemMNPFallsBack(3, false, -20005));
  EXPECT_FALSE(ModemMNPFallsBack(2, false, -20005));
  EXPECT_FALSE(ModemMNPFallsBack(0x11, false, -20005));
  EXPECT_FALSE(ModemMNPFallsBack(3, true, -20005));
  EXPECT_FALSE(ModemMNPFallsBack(3, false, -16009));
}

}  // namespace
}  // namespace modem_dialogues_test

namespace modem_dialogues_test {
namespace {

TEST(ModemTelephonyRules, OutgoingDialInChunksThenBlindDialing) {
  uint64_t flags = kModemTelephonyPending;
  ModemOutcome ok;
  const unsigned long outg = OptionLabel("outg");
  // The flags carry the progress between calls. With digits left, the pending bit stays set; the
  // first OK without digits left asks for blind dialling, and the same call repeated completes the
  // option, because the blind-dial bit is now set. Both bits are clear at the end.
  EXPECT_EQ(ModemTelephonyComplete(flags, ok, outg, true).kind, ModemTelephonyStep::kNextChunk);
  EXPECT_NE(flags & kModemTelephonyPending, 0u);
  EXPECT_EQ(ModemTelephonyComplete(flags, ok, outg, false).kind, ModemTelephonyStep::kBlindDialOn);
  ModemTelephonyStep last = ModemTelephonyComplete(flags, ok, outg, false);
  EXPECT_EQ(last.kind, ModemTelephonyStep::kCompleteOption);
  EXPECT_EQ(last.result, 0);
  EXPECT_EQ(flags & (kModemTelephonyPending | kModemBlindDialOn), 0u);
  // 'sdgt' completes once its digits are sent; an error result refuses the option.
  flags = kModemTelephonyPending;
  // Unlike 'outg', this option completes with the first OK and has no blind-dialling step.
  EXPECT_EQ(ModemTelephonyComplete(flags, ok, OptionLabel("sdgt"), false).kind,
            ModemTelephonyStep::kCompleteOption);
  flags = kModemTelephonyPending;
  ModemOutcome error;
  error.code = kRspError;
  // The flags are set to pending again before each case, since a completed option clears the bit
  // and the next result would count as unsolicited.
  EXPECT_EQ(ModemTelephonyComplete(flags, error, OptionLabel("answ"), false).result, -1);
  // A transport error counts as done.
  flags = kModemTelephonyPending;
  ModemOutcome timeout;
  timeout.error = kModemErrNoResponse;
  EXPECT_EQ(ModemTelephonyComplete(flags, timeout, OptionLabel("disc"), false).result, 0);
}

TEST(ModemTelephonyRules, UnsolicitedRingAndBusy) {
  uint64_t flags = 0;
  ModemOutcome ring;
  ring.code = kRspRing;
  // Without the pending bit the line belongs to no option, so it becomes an event: 1 for RING, 11
  // for BUSY. Other text gives no step at all.
  ModemTelephonyStep step = ModemTelephonyComplete(flags, ring, 0, false);
  EXPECT_EQ(step.kind, ModemTelephonyStep::kPostEvent);
  EXPECT_EQ(step.event, 1u);
  ModemOutcome busy;
  busy.code = kRspBusy;
  EXPECT_EQ(ModemTelephonyComplete(flags, busy, 0, false).event, 11u);
  ModemOutcome other;
  other.code = kRspText;
  EXPECT_EQ(ModemTelephonyComplete(flags, other, 0, false).kind, ModemTelephonyStep::kNone);
}

// The scripted modem counts as busy from the moment the tool's bytes are written to its line: a world
// that paces its clock by it must not run free while they are on their way. Each round is a fresh
// modem on a fresh line; a byte without its CR keeps the modem busy once taken.
TEST(ScriptedModemBusy, FromTheToolsWriteOn) {
  // The modem takes the byte at a moment the test does not control, so the check may fall before
  // or after it. Many rounds make it likely that both cases are met.
  for (int round = 0; round < 300; ++round) {
    int tool = -1;
    int line = -1;
    ASSERT_EQ(openpty(&tool, &line, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(line, &raw);
    // Raw mode on the terminal pair: otherwise the line discipline would echo the byte and hold it
    // back until a line end, which is never written here.
    cfmakeraw(&raw);
    tcsetattr(line, TCSANOW, &raw);
    tcsetattr(tool, TCSANOW, &raw);
    ScriptedModem modem({});
    modem.Start(line);
    EXPECT_FALSE(modem.Busy()) << "round " << round;
    ASSERT_EQ(write(tool, "A", 1), 1);
    // Read right after the write but asserted only after the cleanup: a failing ASSERT_TRUE
    // returns from the test and would skip Stop and both closes. The modem is stopped before its
    // line is closed.
    const bool busy = modem.Busy();
    modem.Stop();
    close(tool);
    close(line);
    ASSERT_TRUE(busy) << "round " << round;
  }
}

}  // namespace
}  // namespace modem_dialogues_test
