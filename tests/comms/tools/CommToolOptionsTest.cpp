// The option walk of the generic comm tool over a shared-memory array: each case sends an array with
// an option-management or connect request to a loopback tool (which may hand what it leaves to a
// second one) and compares every option's status and processed bit as the client sees them after the
// copy back.
#include <gtest/gtest.h>

#include <cstring>

#include "comms/tools/CommTool.h"
#include "comms/tools/OptionArray.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace comm_tool_options_test {
namespace {

using loopback_tool::StartLoopTool;
using loopback_tool::TLoopbackTool;
using loopback_tool::ToolClient;

// One option of a case: its label, opcode and kind, and for 'ctso' or a service-specific option the
// service id it names.
struct OptionRow {
  // Exactly four characters plus the terminator: Build reads the text as a char[5] to make the
  // option's label, so a shorter string would be read past its end.
  const char* label;
  // May carry kOptionProcessed beside the operation. Build then marks the option as processed
  // before the tool sees it.
  unsigned long opCode = kOptionOpSet;
  unsigned long kind = kPlainOption;
  // Four characters like the label. When null, Build leaves the service id as the option's
  // constructor set it.
  const char* names = nullptr;
};

// The same expected text serves for option management and for connect, so a case fits only if both
// requests walk its options alike.
struct OptionCase {
  const char* what;
  std::vector<OptionRow> options;
  const char* expected;  // per option: status, "P" when processed, separated by spaces
  bool forward = false;  // the first tool hands its leftovers to a second one
};

// Appends one option per row to an array it initialises itself, so the caller passes a fresh one.
// It returns void because the ASSERT macros need that. A failed ASSERT leaves only Build, and the
// calling test goes on with the array as far as it was filled.
void Build(TOptionArray& array, const std::vector<OptionRow>& rows) {
  ASSERT_EQ(array.Init(), 0);
  for (const OptionRow& row : rows) {
    // Zeroed storage, aligned for the option that is constructed in place below. It lasts for one
    // pass of the loop, so a pointer to it is good only during the insert.
    alignas(8) unsigned char block[64] = {};
    auto* option = reinterpret_cast<TOptionExtended*>(block);
    new (option) TOptionExtended(row.kind);
    option->fLabel = OptionLabel(*reinterpret_cast<const char(*)[5]>(row.label));
    option->fLength = 24;
    option->SetOpCode(row.opCode);
    // The processed bit gets a call of its own after the opcode is set. The row for already
    // processed options depends on it: its "0P" is the state it was sent with.
    if ((row.opCode & kOptionProcessed) != 0) option->SetProcessed();
    if (row.names != nullptr)
      option->fServiceId = OptionLabel(*reinterpret_cast<const char(*)[5]>(row.names));
    // Inserting at the current count appends, so option k of the array is row k, the order in
    // which Statuses prints and the expected texts are written.
    ASSERT_EQ(array.InsertOptionAt(array.GetArrayCount(), option), 0);
  }
}

// Makes the text that the cases compare: status, then "P" if the processed bit is set, one space
// between options. An option refused with -9 and processed, followed by an unprocessed one with
// -4, gives "-9P -4". An empty array gives an empty text.
std::string Statuses(TOptionArray& array) {
  std::string text;
  for (long k = 0; k < array.GetArrayCount(); ++k) {
    TOption* option = array.OptionAt(k);
    if (!text.empty()) text += " ";
    text += std::to_string(option->Status()) + (option->IsProcessed() ? "P" : "");
  }
  return text;
}

// The table is static, so its elements stay in place for the whole run and gCase can point at one
// of them. A negative status need not come with the processed bit: "zzzz" ends as "-4" with no P,
// while "lpng" ends as "-9P".
const std::vector<OptionCase>& Cases() {
  static const std::vector<OptionCase> cases = {
      {"service options are skipped", {{"sid ", kOptionOpSet, kServiceOption}}, "0"},
      {"the transport information is read only", {{"tinf"}}, "-3P"},
      {"the transport information has no default", {{"tinf", kOptionOpGetDefault}}, "-1P"},
      {"an opcode outside the range", {{"lpok", 0x600}, {"lpok", 0}}, "-5P -5P"},
      {"own, refused and unknown options", {{"lpok"}, {"lpng"}, {"zzzz"}}, "0P -9P -4"},
      {"an option finished on a later tick", {{"lplt"}, {"lpok"}}, "0P 0P"},
      {"a tool-specific mark for another tool stops the walk",
       {{"lpok"}, {"ctso", kOptionOpSet, kPlainOption, "lop2"}, {"lpok"}},
       "0P 0 0"},
      {"a tool-specific mark for this tool",
       {{"ctso", kOptionOpSet, kPlainOption, "loop"}, {"lpok"}},
       "0P 0P"},
      {"service-specific options of another tool and of this one",
       {{"lpok", kOptionOpSet, kServiceSpecificOption, "lop2"},
        {"lpok", kOptionOpSet, kServiceSpecificOption, "loop"}},
       "-4 0P"},
      {"already processed options are skipped", {{"lpok", kOptionOpSet | kOptionProcessed}}, "0P"},
      {"the service identifier as a plain option", {{"sid "}, {"sid ", kOptionOpGetDefault}}, "0P 0P"},
      {"passive claim and state",
       {{"cpcm"}, {"cpst", kOptionOpGetCurrent}, {"cpcm", kOptionOpGetDefault}},
       "0P 0P 0P"},
      {"leftovers go to the next tool", {{"lpok"}, {"lp2x"}, {"zzzz"}}, "0P 0P -4", true},
      {"a tool-specific mark sends the rest on",
       {{"lpok"}, {"ctso", kOptionOpSet, kPlainOption, "lop2"}, {"lp2x"}, {"lpok"}},
       "0P 0P 0P -4",
       true},
  };
  return cases;
}

// Starts the loopback tool, and a second one behind it when asked; answers the first one's port.
unsigned long StartTools(bool forward) {
  // Stays 0 when there is no second tool, and goes into the first tool's fNextPort as it is.
  unsigned long next = 0;
  // The second tool has to start first, because its port must be in the first tool's fNextPort
  // before that one starts. Labels and ports are set on the objects ahead of StartLoopTool, since
  // each object is deleted right after the call.
  if (forward) {
    auto* second = new TLoopbackTool(loopback_tool::kSecondService, loopback_tool::kSecondLabel);
    second->fLateLabel = loopback_tool::kSecondLateLabel;
    next = StartLoopTool(second, "lop2");
    delete second;
  }
  auto* first = new TLoopbackTool;
  first->fNextPort = next;
  unsigned long port = StartLoopTool(first, "loop");
  delete first;
  return port;
}

// The test body is a lambda without captures, so the case reaches it through this global. It must
// be set before RunBootedTest is called.
const OptionCase* gCase = nullptr;

// Runs each case in a boot of its own, so no tool or connection is left over from the case before.
// Within a case both requests go to the same open tool, management first, which fixes their places
// in fRecord: 0 is the open, 1 the management request, 2 the connect.
TEST(CommToolOptionsTest, TheWalkOverASharedArray) {
  for (const OptionCase& each : Cases()) {
    gCase = &each;
    EXPECT_TRUE(WorldPassed(RunBootedTest([] {
      ToolClient client(StartTools(gCase->forward));
      TCommToolOpenRequest open;
      client.Send("open", open, kCommToolControlRequestType);
      client.Drain();
      // Through option management and through a connect: the same statuses.
      for (int via = 0; via < 2; ++via) {
        // A new array for each request: the first one leaves statuses and processed bits behind,
        // and processed options would be skipped by the second walk.
        TOptionArray array;
        Build(array, gCase->options);
        // Must come before SharedMemId, whose value goes into the request in place of a pointer.
        // The flag fOptionsShared, or fShared in a connect, tells the tool which of the two
        // fOptions holds.
        ASSERT_EQ(array.MakeShared(0), 0);
        if (via == 0) {
          TCommToolOptionMgmtRequest request;
          request.fOpCode = kOptionOpProcess;
          request.fOptions.sharedMemId = array.SharedMemId();
          request.fOptionCount = array.GetArrayCount();
          request.fOptionsShared = 1;
          client.Send("manage", request, kCommToolControlRequestType);
        } else {
          TCommToolConnectRequest request(kCommToolConnect);
          request.fOptions.sharedMemId = array.SharedMemId();
          request.fOptionCount = array.GetArrayCount();
          request.fShared = 1;
          client.Send("connect", request, kCommToolControlRequestType);
        }
        // The statuses may be read only after the answer. Until then the tool may still be working
        // on the options, as with "lplt", which finishes on a later tick.
        client.Drain();
        EXPECT_EQ(Statuses(array), gCase->expected)
            << gCase->what << (via == 0 ? " (management)" : " (connect)");
      }
      // The request itself answers 0 even when options were refused, for their failures show only
      // in their own statuses. Dropping the first character removes the leading number of the
      // record, so these checks do not depend on it.
      EXPECT_EQ(client.fRecord[1].substr(1), " manage: 0/32") << gCase->what;
      EXPECT_EQ(client.fRecord[2].substr(1), " connect: 0/40/0") << gCase->what;
    }))) << each.what;
  }
}

TEST(CommToolOptionsTest, ManagementReportsAndUnknownOpcodes) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTools(false));
    TCommToolOpenRequest open;
    client.Send("open", open, kCommToolControlRequestType);
    // The generic tool reports an empty array of current values into the client's object.
    TOptionArray answer;
    ASSERT_EQ(answer.Init(), 0);
    TOptionArray filler;
    Build(filler, {{"lpok"}});
    ASSERT_EQ(answer.Merge(&filler), 0);
    ASSERT_EQ(answer.MakeShared(0), 0);
    TCommToolOptionMgmtRequest request;
    request.fOpCode = kOptionOpGetCurrent;
    request.fOptions.sharedMemId = answer.SharedMemId();
    request.fOptionsShared = 1;
    client.Send("current", request, kCommToolControlRequestType);
    // Only the opcode changes, the shared array stays. The same request now answers
    // kCommToolNotSupported, -16002.
    request.fOpCode = 0x600;
    client.Send("opcode 0x600", request, kCommToolControlRequestType);
    // The opcode is still 0x600, yet the expected result is 0: without options the request
    // succeeds and the opcode is not refused.
    request.fOptions.sharedMemId = 0;
    client.Send("no options", request, kCommToolControlRequestType);
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (std::vector<std::string>{"0 open: 0/40/port", "0 current: 0/32", "0 opcode 0x600: -16002/32",
                                        "0 no options: 0/32", "0 close: 0/32"}));
  })));
}

TEST(CommToolOptionsTest, AKillWhileTheOptionsAreOutAtTheNextTool) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTools(true));
    TCommToolOpenRequest open;
    client.Send("open", open, kCommToolControlRequestType);
    client.Drain();
    TOptionArray array;
    // The first tool finishes "lpok" itself. "lp2l" is left for the second tool and keeps the
    // connect unanswered long enough for the kill to find it.
    Build(array, {{"lpok"}, {"lp2l"}});
    TCommToolConnectRequest connect(kCommToolConnect);
    // Passed by pointer, with the shared flag left at 0, so the array must live until the connect
    // has been answered.
    connect.fOptions.array = &array;
    connect.fOptionCount = 2;
    client.Send("connect", connect, kCommToolControlRequestType);
    TCommToolKillRequest kill;
    // Narrows the default mask of 15 to control requests, which is the kind a connect is sent as.
    kill.fRequestTypeMask = kCommToolControlRequestType;
    // Sent without a Drain after the connect; draining first would let the connect finish and
    // leave nothing to kill. The connect then answers kCommToolTerminated, -16013, and its record
    // comes before that of the kill, which answers 0.
    client.Send("kill", kill, kCommToolKillRequestType);
    client.Drain();
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord, (std::vector<std::string>{"0 open: 0/40/port", "1 connect: -16013/40/0",
                                                        "1 kill: 0/32", "1 close: 0/32"}));
  })));
}

// A connect that fails leaves the client's shared array as it was, though the tool processed some of
// its options; an option the tool finishes after the failure finds no walk to go on with.
TEST(CommToolOptionsTest, AFailedConnectCopiesNothingBack) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTools(false));
    TCommToolOpenRequest open;
    client.Send("open", open, kCommToolControlRequestType);
    client.Drain();
    // The second round puts "lplt" between the other two, so the walk is still waiting for that
    // option when the abort arrives.
    for (bool late : {false, true}) {
      TOptionArray array;
      if (late) {
        Build(array, {{"lpok"}, {"lplt"}, {"lpng"}});
      } else {
        Build(array, {{"lpok"}, {"lpng"}});
      }
      ASSERT_EQ(array.MakeShared(0), 0);
      TCommToolConnectRequest connect(kCommToolConnect);
      connect.fOptions.sharedMemId = array.SharedMemId();
      connect.fOptionCount = array.GetArrayCount();
      connect.fShared = 1;
      client.Send(late ? "late connect" : "connect", connect, kCommToolControlRequestType);
      TCommToolControlRequest nothing;
      client.Send("abort", nothing, loopback_tool::kAbortRequestType);
      // An option that finishes after the failure sends no answer that could be waited for, so
      // some time has to pass before the array is read.
      client.Wait(2);
      // Plain zeros without P are what Build left. Had the first round been copied back, it would
      // read "0P -9P", as the same two labels do in the table of cases.
      EXPECT_EQ(Statuses(array), late ? "0 0 0" : "0 0");
    }
    client.Control("close", kCommToolClose);
    client.Drain();
    EXPECT_EQ(client.fRecord,
              (std::vector<std::string>{"0 open: 0/40/port", "0 abort: 0/0", "1 connect: -16100/40/0",
                                        "2 abort: 0/0", "3 late connect: -16100/40/0", "5 close: 0/32"}));
  })));
}

TEST(CommToolOptionsTest, AConnectAnswersItsConnectionInformationOption) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    ToolClient client(StartTools(false));
    TCommToolOpenRequest open;
    client.Send("open", open, kCommToolControlRequestType);
    client.Drain();
    // Reading the current value succeeds with "0P", while setting it is refused with "-1P". Either
    // way the option counts as processed.
    for (unsigned long opCode : {kOptionOpGetCurrent, kOptionOpSet}) {
      TOptionArray array;
      Build(array, {{"ctci", opCode}});
      TCommToolConnectRequest connect(kCommToolConnect);
      connect.fOptions.array = &array;
      connect.fOptionCount = 1;
      client.Send("connect", connect, kCommToolControlRequestType);
      client.Drain();
      EXPECT_EQ(Statuses(array), opCode == kOptionOpGetCurrent ? "0P" : "-1P");
      // Ends the connection so that the connect of the next round starts from an unconnected tool
      // again.
      client.Control("disconnect", kCommToolDisconnect);
      client.Drain();
    }
  })));
}

}  // namespace
}  // namespace comm_tool_options_test
