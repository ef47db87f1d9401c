// The beamer over endpoints held in memory: the service chosen and the options each endpoint gets, the
// frame's messages in their order on both sides, and the bytes on the connection read back against the
// beam's wire order (count, header frame, answer, item) for the protocol words 0, 2, 4, 8 and 6. A
// sender runs first against the answers its receiver would give; the receiver then reads what the
// sender wrote, and its answers must be those. Then the failures: refusals, a full store, a failed
// connect, missing items, the Wizard protocol without its translators, cancelling, and the clean-up
// when a frame script throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/PtrPipe.h"
#include "comms/scripting/Beamer.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/comms/scripting/WireEndpoint.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace beamer_test {

using script_world::Describe;
using wire_endpoint::Wire;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

std::string LabelText(unsigned long label) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8)
    text.push_back(static_cast<char>((label >> shift) & 0xFF));
  return text;
}

// What the test's infrared endpoints did, in order, across all the endpoints of one beam.
struct Trace {
  Lines calls;
  // Each endpoint's options as the beamer built them: label and data bytes.
  std::vector<std::vector<std::pair<std::string, Bytes>>> options;
  std::vector<std::string> services;
};

// An endpoint of the infrared service: its bytes go over the in-memory wires; it answers the
// protocol query with the test's word, and records its control calls.
class BeamEndpoint final : public wire_endpoint::WireEndpoint {
 public:
  BeamEndpoint(Wire* out, Wire* in, Trace* trace, unsigned long protocol, unsigned long options)
      : WireEndpoint(out, in), fTrace(trace), fProtocol(protocol), fOptions(options) {}
  long Record(const char* name) {
    fTrace->calls.push_back(name);
    auto found = answers.find(name);
    return found != answers.end() ? found->second : 0;
  }
  long Open(unsigned long) override { return Record("Open"); }
  long Close() override { return Record("Close"); }
  long nBind(TOptionArray*, unsigned long, unsigned char) override { return Record("nBind"); }
  long nListen(TOptionArray*, CBufferSegment*, long*, unsigned long, unsigned char) override {
    return Record("nListen");
  }
  long nAccept(TEndpoint* acceptor, TOptionArray*, CBufferSegment*, long, unsigned long,
               unsigned char) override {
    EXPECT_EQ(acceptor, this);
    return Record("nAccept");
  }
  long nConnect(TOptionArray*, CBufferSegment*, long*, unsigned long, unsigned char) override {
    return Record("nConnect");
  }
  long nDisconnect(CBufferSegment*, long, long, unsigned long, unsigned char) override {
    return Record("nDisconnect");
  }
  long nUnBind(unsigned long, unsigned char) override { return Record("nUnBind"); }
  long Connect(TOptionArray*, TOptionArray*, CBufferSegment*, long*, unsigned long) override {
    return Record("Connect");
  }
  long Disconnect(CBufferSegment*, long, long) override { return Record("Disconnect"); }
  long nAbort(unsigned char sync) override {
    EXPECT_EQ(sync, 1);
    return Record("nAbort");
  }
  long nOptMgmt(unsigned long opCode, TOptionArray* options, unsigned long, unsigned char) override {
    EXPECT_EQ(opCode, kOptionOpProcess);
    EXPECT_EQ(options->GetArrayCount(), 1);
    TOption* option = options->OptionAt(0);
    EXPECT_EQ(option->Label(), OptionLabel("irpt"));
    EXPECT_EQ(option->OpCode(), kOptionOpGetCurrent);
    fTrace->calls.push_back("nOptMgmt irpt");
    if (emptyAnswer) {
      options->RemoveAllOptions();
      return 0;
    }
    auto* protocol = reinterpret_cast<TCMOSlowIRProtocolType*>(option);
    protocol->fFirst = fProtocol;
    protocol->fSecond = fOptions;
    option->SetStatus(status);
    return 0;
  }

  long status = 0;
  bool emptyAnswer = false;

 private:
  Trace* fTrace;
  unsigned long fProtocol;
  unsigned long fOptions;
};

// A beamer whose endpoints are the test's: 'pkir' and the chosen service answer the same word.
class WireBeamer : public TBeamer {
 public:
  WireBeamer(const RefVar& frame, Wire* out, Wire* in, unsigned long protocol)
      : TBeamer(frame), fOut(out), fIn(in), fProtocol(protocol) {}
  ~WireBeamer() override { EXPECT_EQ(live, 0) << "an endpoint was left open"; }

  Trace trace;
  std::map<std::string, long> answers;      // control calls that fail, by name
  std::map<std::string, long> makeAnswers;  // services the comm manager refuses, by name
  long status = 0;
  bool emptyAnswer = false;
  int live = 0;
  BeamEndpoint* last = nullptr;

 protected:
  long MakeEndpoint(TOptionArray* options, TEndpoint** endpoint) override {
    std::vector<std::pair<std::string, Bytes>> recorded;
    for (long i = 0; i < options->GetArrayCount(); ++i) {
      TOption* option = options->OptionAt(i);
      recorded.emplace_back(LabelText(option->Label()),
                            Bytes(option->Data(), option->Data() + option->Length()));
    }
    std::string service = LabelText(Service());
    trace.services.push_back(service);
    trace.options.push_back(recorded);
    trace.calls.push_back("make " + service);
    auto refused = makeAnswers.find(service);
    if (refused != makeAnswers.end()) return refused->second;
    auto* made = new BeamEndpoint(fOut, fIn, &trace, fProtocol, 0x55);
    made->answers = answers;
    made->status = status;
    made->emptyAnswer = emptyAnswer;
    *endpoint = made;
    last = made;
    ++live;
    return 0;
  }
  void DeleteEndpoint(TEndpoint* endpoint) override {
    trace.calls.push_back("delete");
    --live;
    if (endpoint == last) last = nullptr;
    delete static_cast<BeamEndpoint*>(endpoint);
  }

 private:
  Wire* fOut;
  Wire* fIn;
  unsigned long fProtocol;
};

// The values on one direction of a connection, each a streamed object, and the bytes each took.
struct WireValue {
  RefStruct value;
  long bytes;
};

std::vector<WireValue> ReadWire(const Wire& wire) {
  Bytes bytes(wire.bytes.begin(), wire.bytes.end());
  std::vector<WireValue> values;
  if (bytes.empty()) return values;
  CPtrPipe pipe;
  pipe.Init(bytes.data(), static_cast<long>(bytes.size()));
  while (pipe.ReadPosition() < static_cast<long>(bytes.size())) {
    long before = pipe.ReadPosition();
    TObjectReader reader(pipe);
    RefVar value(reader.Read());
    values.push_back({RefStruct(value.Get()), pipe.ReadPosition() - before});
  }
  return values;
}

Ref Slot(Ref frame, const char* name) {
  return GetFrameSlotRef(frame, Intern(name));
}

// One value of the wire described: integers as themselves, header frames by their five slots, items by
// their title and body.
std::string DescribeWire(const WireValue& each) {
  Ref value = each.value.Get();
  if (ISINT(value)) return Describe(value);
  if (!IsFrame(value)) return "?";
  if (FrameHasSlotRef(value, Intern("size")))
    return "header " + std::to_string(Length(value)) + " " + Describe(Slot(value, "appSymbol")) + " " +
           Describe(Slot(value, "title")) + " " + Describe(Slot(value, "name")) + " " +
           Describe(Slot(value, "size")) + " " + Describe(Slot(value, "type"));
  return "item " + Describe(Slot(value, "title")) + " body " + std::to_string(Length(Slot(value, "body")));
}

Lines DescribeWire(const Wire& wire) {
  Lines lines;
  for (const WireValue& each : ReadWire(wire))
    lines.push_back(DescribeWire(each));
  return lines;
}

// The answers a receiver gives, as its pipe writes them.
void PutAnswers(Wire* wire, std::initializer_list<long> answers, bool framed) {
  for (long answer : answers) {
    RefVar value(MAKEINT(answer));
    CPtrPipe sizer;
    TObjectWriter measure(value, sizer, 0);
    Bytes bytes(static_cast<size_t>(measure.Size()));
    CPtrPipe pipe;
    pipe.Init(bytes.data(), static_cast<long>(bytes.size()));
    TObjectWriter writer(value, pipe, 0);
    writer.Write();
    wire->bytes.insert(wire->bytes.end(), bytes.begin(), bytes.end());
    wire->sent += bytes.size();
    if (framed) wire->frameEnds.push_back(wire->sent);
  }
}

class BeamerTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    comms_test_support::RegisterClientNatives(false);
    RegisterBeamerNatives();
    InstallHostNatives();
    // The beamer frame logs every message; its items are the target's, a long body on the second
    // makes the pipe report progress.
    RefVar big(MakeString(std::string(700, 'b').c_str()));
    SetSlot(RefVar(gVarFrame), "big", big);
    Run("userConfiguration := {name: \"Ann\"};"
        "log := [];"
        "beamer := {taken: 0, missing: nil,"
        " items: [{title: \"One\", appSymbol: 'notes, type: 'paper, body: \"first\"},"
        "         {title: \"Two\", appSymbol: 'cards, currentFormat: 'card, body: big}],"
        " store: {total: 100000, used: 0, TotalSize: func() total, UsedSize: func() used},"
        " Show: func(p) if p then (if p.gauge then p.gauge else ['barber, p.barber]) else nil,"
        " ItemCount: func(t) begin AddArraySlot(log, ['ItemCount, t]); Length(items) end,"
        " BeamNextItem: func(t, o) begin AddArraySlot(log, ['BeamNextItem, t, o]); taken := taken + 1;"
        "   if missing then missing else items[taken - 1] end,"
        " BeamCommitSend: func(i, e) AddArraySlot(log, ['BeamCommitSend, i.title, e]),"
        " SetStatus: func(s, p) AddArraySlot(log, ['SetStatus, s, :Show(p)]),"
        " SetStatusDialog: func(s, v, p) AddArraySlot(log, ['SetStatusDialog, s, v, :Show(p)]),"
        " HandleError: func(e) AddArraySlot(log, ['HandleError, e]),"
        " GetDefaultOwnerStore: func() begin AddArraySlot(log, ['GetDefaultOwnerStore]); store end,"
        " BeamStartRecv: func(h) AddArraySlot(log, ['BeamStartRecv, h.title, h.name]),"
        " BeamCommitRecv: func(i, o, n) AddArraySlot(log, ['BeamCommitRecv, i.title, Length(i.body), o, n]),"
        " WizardCommit: func(o) AddArraySlot(log, ['WizardCommit, o])}");
  }

  static Ref Run(const std::string& source) { return comms_test_support::RunScript(source); }
  static Ref Global(const char* name) { return comms_test_support::GlobalValue(name); }
  static Lines TakeLog() {
    RefVar log(Global("log"));
    Lines lines;
    for (long i = 0; i < Length(log); ++i)
      lines.push_back(Describe(GetArraySlotRef(log.Get(), i)));
    Run("log := []");
    return lines;
  }
  static RefVar Beamer() { return RefVar(Global("beamer")); }
  static bool HasEp() { return FrameHasSlotRef(Global("beamer"), Intern("ep")) != 0; }
};

// The header's size equals the bytes its item takes on the wire.
void CheckHeaderSizes(const Wire& wire) {
  std::vector<WireValue> values = ReadWire(wire);
  for (size_t i = 0; i + 1 < values.size(); ++i) {
    Ref value = values[i].value.Get();
    if (IsFrame(value) && FrameHasSlotRef(value, Intern("size"))) {
      EXPECT_EQ(RINT(Slot(value, "size")), values[i + 1].bytes) << "item " << i;
    }
  }
}

// One side of a beam over the test's endpoints.
struct Side {
  long result = 0;
  Lines calls;
  Lines log;
  std::vector<std::string> services;
  std::vector<std::vector<std::pair<std::string, Bytes>>> options;
};

class BeamerSides : public BeamerTest {
 protected:
  // Sends the beamer frame's items with the receiver's answers already on the wire back.
  Side RunSender(unsigned long word, Wire* out, Wire* in,
                 const std::function<void(WireBeamer&)>& prepare = {}) {
    WireBeamer beamer(Beamer(), out, in, word);
    if (prepare) prepare(beamer);
    Side side;
    side.result = BeamSend(beamer, RefVar(Intern("target")));
    side.calls = beamer.trace.calls;
    side.services = beamer.trace.services;
    side.options = beamer.trace.options;
    side.log = TakeLog();
    EXPECT_FALSE(HasEp());
    return side;
  }
  Side RunReceiver(unsigned long word, Wire* out, Wire* in,
                   const std::function<void(WireBeamer&)>& prepare = {}) {
    WireBeamer beamer(Beamer(), out, in, word);
    if (prepare) prepare(beamer);
    Side side;
    side.result = BeamReceive(beamer);
    side.calls = beamer.trace.calls;
    side.services = beamer.trace.services;
    side.options = beamer.trace.options;
    side.log = TakeLog();
    EXPECT_FALSE(HasEp());
    return side;
  }
};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each protocol word end to end: the sender against its receiver's answers, then the receiver on what
// the sender wrote. The sender's items are a short note and a card of 1,473 bytes whose three buffers
// report progress; without a count the receiver takes one item.
TEST_F(BeamerSides, BothSidesFollowTheWireOrderForEachProtocolWord) {
  const Lines sendOne = {"[BeamNextItem target nil]", "[SetStatus Confirming nil]",
                         "[SetStatusDialog Sending vGauge 0]", "[SetStatusDialog Sending vStatus nil]",
                         "[BeamCommitSend \"One\" nil]"};
  const Lines sendTwo = {
      "[BeamNextItem target nil]",   "[SetStatus Confirming nil]", "[SetStatusDialog Sending vGauge 0]",
      "[SetStatus Sending 34]",      "[SetStatus Sending 69]",     "[SetStatusDialog Sending vStatus nil]",
      "[BeamCommitSend \"Two\" nil]"};
  const Lines sendStart = {"[SetStatus SendWaiting nil]", "[ItemCount target]"};
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  const Lines receiveOne = {"[GetDefaultOwnerStore]",
                            "[SetStatus Confirming nil]",
                            "[BeamStartRecv \"One\" \"Ann\"]",
                            "[SetStatusDialog Receiving vGauge 0]",
                            "[SetStatus Receiving 100]",
                            "[SetStatusDialog Receiving vStatus nil]",
                            "[BeamCommitRecv \"One\" 12 nil nil]"};
  const Lines receiveTwo = {"[GetDefaultOwnerStore]",
                            "[SetStatus Confirming nil]",
                            "[BeamStartRecv \"Two\" \"Ann\"]",
                            "[SetStatusDialog Receiving vGauge 0]",
                            "[SetStatus Receiving 34]",
                            "[SetStatus Receiving 69]",
                            "[SetStatus Receiving 100]",
                            "[SetStatusDialog Receiving vStatus nil]",
                            "[BeamCommitRecv \"Two\" 1402 nil nil]"};
  const Lines wireOne = {"header 5 notes \"One\" \"Ann\" 71 paper", "item \"One\" body 12"};
  const Lines wireTwo = {"header 5 cards \"Two\" \"Ann\" 1473 card", "item \"Two\" body 1402"};
  // Lines as the frames see them when the protocol has one item per connection.
  auto withOneO = [](Lines lines) {
    for (std::string& line : lines) {
      if (line == "[BeamNextItem target nil]") line = "[BeamNextItem target oneO]";
      size_t at = line.find(" nil nil]");
      if (line.rfind("[BeamCommitRecv", 0) == 0 && at != std::string::npos) line.replace(at, 9, " oneO nil]");
    }
    return lines;
  };
  // Over 'irda' the pipe is unframed: the receiver's first read takes the note with the header, so only
  // the card's bytes are counted as they come.
  Lines receiveTwoUnframed = receiveTwo;
  receiveTwoUnframed[6] = "[SetStatus Receiving 80]";
  Lines receiveOneUnframed = receiveOne;
  receiveOneUnframed.erase(receiveOneUnframed.begin() + 4);
  Lines sendTwoReconnecting = withOneO(sendTwo);
  sendTwoReconnecting.insert(sendTwoReconnecting.begin() + 1, "[SetStatus SendWaiting nil]");

  const struct {
    unsigned long word;
    const char* service;
    long items;
    Lines wire;
    Lines sender;
    Lines receiver;
    Lines reconnects;  // the sender's calls between the items
  } cases[] = {
      {0,
       "slir",
       1,
       wireOne,
       Join({sendStart, sendOne, idle}),
       Join({{"[SetStatus RecvWaiting nil]"}, receiveOne, idle}),
       {}},
      {2,
       "slir",
       1,
       wireOne,
       Join({sendStart, withOneO(sendOne), idle}),
       Join({{"[SetStatus RecvWaiting nil]"}, withOneO(receiveOne), idle}),
       {}},
      {4,
       "slir",
       2,
       Join({{"2"}, wireOne, wireTwo}),
       Join({sendStart, sendOne, sendTwo, idle}),
       Join({{"[SetStatus RecvWaiting nil]"}, receiveOne, receiveTwo, idle}),
       {}},
      {8,
       "irda",
       2,
       Join({{"2"}, wireOne, wireTwo}),
       Join({sendStart, sendOne, sendTwo, idle}),
       Join({{"[SetStatus RecvWaiting nil]"}, receiveOneUnframed, receiveTwoUnframed, idle}),
       {}},
      {6,
       "slir",
       2,
       Join({{"2"}, wireOne, wireTwo}),
       Join({sendStart, withOneO(sendOne), sendTwoReconnecting, idle}),
       Join({{"[SetStatus RecvWaiting nil]"}, withOneO(receiveOne), withOneO(receiveTwo), idle}),
       {"Disconnect", "Connect"}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE("protocol word " + std::to_string(each.word));
    Run("beamer.taken := 0; beamer.items := [{title: \"One\", appSymbol: 'notes, type: 'paper, body: "
        "\"first\"},"
        " {title: \"Two\", appSymbol: 'cards, currentFormat: 'card, body: big}]");
    if (each.items == 1) Run("RemoveSlot(beamer.items, 1)");
    const bool framed = std::string(each.service) == "slir";
    Wire toReceiver, toSender;
    if (each.items == 2)
      PutAnswers(&toSender, {1, 1}, framed);
    else
      PutAnswers(&toSender, {1}, framed);
    Side sender = RunSender(each.word, &toReceiver, &toSender);
    EXPECT_EQ(sender.result, 0);
    EXPECT_EQ(sender.services, std::vector<std::string>({"pkir", each.service}));
    EXPECT_EQ(sender.log, each.sender);
    EXPECT_EQ(DescribeWire(toReceiver), each.wire);
    CheckHeaderSizes(toReceiver);
    EXPECT_EQ(toReceiver.frameEnds.size(), framed ? each.wire.size() : 0u);
    EXPECT_TRUE(toSender.bytes.empty()) << "every answer was read";
    Lines between;
    for (const std::string& call : sender.calls)
      if (call == "Connect" || call == "Disconnect") between.push_back(call);
    EXPECT_EQ(between, each.reconnects);

    Wire answers;
    Side receiver = RunReceiver(each.word, &answers, &toReceiver);
    EXPECT_EQ(receiver.result, 0);
    EXPECT_EQ(receiver.log, each.receiver);
    EXPECT_EQ(DescribeWire(answers), Lines(static_cast<size_t>(each.items), "1"));
    EXPECT_TRUE(toReceiver.bytes.empty()) << "the whole beam was read";
    // Both sides took their endpoints down the same way.
    EXPECT_EQ(receiver.calls, Lines({"make pkir",
                                     "Open",
                                     "nBind",
                                     "nListen",
                                     "nAccept",
                                     "nOptMgmt irpt",
                                     "nDisconnect",
                                     "nUnBind",
                                     "Close",
                                     "delete",
                                     "make " + std::string(each.service),
                                     "Open",
                                     "nBind",
                                     "nListen",
                                     "nAccept",
                                     "nOptMgmt irpt",
                                     "nDisconnect",
                                     "nUnBind",
                                     "Close",
                                     "delete"}));
  }
}

// Over an unframed pipe the read that ends a large item runs on into the next item's bytes: the first
// card's reads fill 512 bytes each from the one that began it, and the read that ends it holds 1,536 of
// its 1,473 bytes by that count; its gauge stops at 100 instead of 104.
TEST_F(BeamerSides, AReadThatRunsIntoTheNextItemStopsTheGaugeAt100) {
  Run("beamer.taken := 0; beamer.items := [{title: \"Two\", appSymbol: 'cards, currentFormat: 'card, body: big},"
      " {title: \"Three\", appSymbol: 'cards, currentFormat: 'card, body: big}]");
  Wire toReceiver, toSender;
  PutAnswers(&toSender, {1, 1}, false);
  Side sender = RunSender(8, &toReceiver, &toSender);
  ASSERT_EQ(sender.result, 0);
  Wire answers;
  Side receiver = RunReceiver(8, &answers, &toReceiver);
  EXPECT_EQ(receiver.result, 0);
  std::vector<long> card;
  bool inCard = false;
  for (const std::string& line : receiver.log) {
    if (line == "[BeamStartRecv \"Two\" \"Ann\"]") inCard = true;
    if (line == "[SetStatusDialog Receiving vStatus nil]") inCard = false;
    if (inCard && line.rfind("[SetStatus Receiving ", 0) == 0)
      card.push_back(std::stol(line.substr(std::strlen("[SetStatus Receiving "))));
  }
  EXPECT_EQ(card, (std::vector<long>{34, 69, 100}));
  EXPECT_EQ(std::count(receiver.log.begin(), receiver.log.end(), "[BeamCommitRecv \"Three\" 1402 nil nil]"), 1);
}

// A target of no items: the count 0 travels when the protocol exchanges one, nothing follows, and both
// sides end without an error; without a count the sender sends nothing at all.
TEST_F(BeamerSides, NoItemsSendOnlyTheCount) {
  Run("beamer.ItemCount := func(t) begin AddArraySlot(log, ['ItemCount, t]); 0 end");
  const Lines idle = {"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"};
  for (unsigned long word : {4ul, 0ul}) {
    SCOPED_TRACE("protocol word " + std::to_string(word));
    Wire toReceiver, toSender;
    Side sender = RunSender(word, &toReceiver, &toSender);
    EXPECT_EQ(sender.result, 0);
    EXPECT_EQ(sender.log, Join({{"[SetStatus SendWaiting nil]", "[ItemCount target]"}, idle}));
    EXPECT_EQ(DescribeWire(toReceiver), word != 0 ? Lines({"0"}) : Lines());
    EXPECT_EQ(RINT(Run("beamer.beamTotal")), 0);
    if (word == 0) continue;
    Wire answers;
    Side receiver = RunReceiver(word, &answers, &toReceiver);
    EXPECT_EQ(receiver.result, 0);
    EXPECT_EQ(receiver.log, Join({{"[SetStatus RecvWaiting nil]"}, idle}));
    EXPECT_TRUE(answers.bytes.empty());
  }
}

// ----- Failures -----

// A failed open: the sender's first item learns of it, the receiver's frame is only set idle; both get
// the error.
TEST_F(BeamerSides, AFailedOpenReachesTheFrame) {
  Wire out, in;
  auto refuse = [](WireBeamer& beamer) { beamer.makeAnswers["pkir"] = -26005; };
  Side sender = RunSender(4, &out, &in, refuse);
  EXPECT_EQ(sender.result, -26005);
  EXPECT_EQ(sender.calls, Lines({"make pkir"}));
  EXPECT_EQ(sender.log, Lines({"[SetStatus SendWaiting nil]", "[BeamNextItem target nil]",
                               "[BeamCommitSend \"One\" -26005]", "[SetStatusDialog idle vStatus nil]",
                               "[SetStatus idle nil]", "[HandleError -26005]"}));
  Side receiver = RunReceiver(4, &out, &in, refuse);
  EXPECT_EQ(receiver.result, -26005);
  EXPECT_EQ(receiver.log, Lines({"[SetStatus RecvWaiting nil]", "[SetStatusDialog idle vStatus nil]",
                                 "[SetStatus idle nil]", "[HandleError -26005]"}));
  EXPECT_TRUE(out.bytes.empty());
}

// A refused step takes down what succeeded, in reverse order; no endpoint and no ep slot remain.
TEST_F(BeamerSides, AFailedStepTakesTheEndpointDown) {
  const struct {
    const char* step;
    unsigned char receiving;
    Lines calls;
  } cases[] = {
      {"Open", 0, {"make pkir", "Open", "delete"}},
      {"nBind", 0, {"make pkir", "Open", "nBind", "Close", "delete"}},
      {"nConnect", 0, {"make pkir", "Open", "nBind", "nConnect", "nUnBind", "Close", "delete"}},
      {"nListen", 1, {"make pkir", "Open", "nBind", "nListen", "nUnBind", "Close", "delete"}},
      {"nAccept", 1, {"make pkir", "Open", "nBind", "nListen", "nAccept", "nUnBind", "Close", "delete"}},
  };
  for (const auto& each : cases) {
    Wire out, in;
    auto fail = [&](WireBeamer& beamer) { beamer.answers[each.step] = -16010; };
    Side side = each.receiving != 0 ? RunReceiver(4, &out, &in, fail) : RunSender(4, &out, &in, fail);
    EXPECT_EQ(side.result, -16010) << each.step;
    EXPECT_EQ(side.calls, each.calls) << each.step;
    Run("beamer.taken := 0");
  }
}

// The protocol query's status, read as a signed byte, or -1 for an empty answer; the endpoint stays
// open until the beam's clean-up.
TEST_F(BeamerSides, AnUnreadableProtocolEndsTheBeam) {
  Wire out, in;
  Side status = RunSender(4, &out, &in, [](WireBeamer& beamer) { beamer.status = -3; });
  EXPECT_EQ(status.result, -3);
  EXPECT_EQ(status.calls, Lines({"make pkir", "Open", "nBind", "nConnect", "nOptMgmt irpt", "nDisconnect",
                                 "nUnBind", "Close", "delete"}));
  Run("beamer.taken := 0");
  Side empty = RunReceiver(4, &out, &in, [](WireBeamer& beamer) { beamer.emptyAnswer = true; });
  EXPECT_EQ(empty.result, -1);
  EXPECT_EQ(empty.log.back(), "[HandleError -1]");
}

// A preference names the service: only that endpoint is opened, and its protocol option carries 0.
TEST_F(BeamerSides, ThePreferenceNamesTheService) {
  Run("userConfiguration.zapCommToolId := \"slir\"");
  Wire out, in;
  PutAnswers(&in, {1, 1}, true);
  Side sender = RunSender(4, &out, &in);
  EXPECT_EQ(sender.result, 0);
  ASSERT_EQ(sender.services, std::vector<std::string>({"slir"}));
  ASSERT_EQ(sender.options[0].size(), 3u);
  EXPECT_EQ(sender.options[0][2].first, "irpt");
  EXPECT_EQ(sender.options[0][2].second, Bytes(16, 0));
  // A shorter name is padded with zero bytes.
  Run("userConfiguration.zapCommToolId := \"ir\"; beamer.taken := 0");
  Wire out2, in2;
  Side shorter = RunSender(4, &out2, &in2,
                           [](WireBeamer& beamer) { beamer.makeAnswers[std::string("ir\0\0", 4)] = -26005; });
  EXPECT_EQ(shorter.services, std::vector<std::string>({std::string("ir\0\0", 4)}));
  EXPECT_EQ(shorter.result, -26005);
}

// The options of the two infrared services, on top of the catalogue's defaults.
TEST_F(BeamerSides, EachInfraredServiceGetsItsOptions) {
  auto word = [](const Bytes& data, size_t at) {
    unsigned long value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  auto half = [](const Bytes& data, size_t at) {
    uint16_t value = 0;
    std::memcpy(&value, data.data() + at, sizeof value);
    return value;
  };
  Wire out, in;
  Side irda = RunSender(8, &out, &in, [](WireBeamer& beamer) { beamer.answers["nConnect"] = 0; });
  ASSERT_EQ(irda.services, std::vector<std::string>({"pkir", "irda"}));
  ASSERT_EQ(irda.options[0].size(), 1u);
  EXPECT_EQ(irda.options[0][0].first, "pkir");
  const auto& options = irda.options[1];
  ASSERT_EQ(options.size(), 5u);
  EXPECT_EQ(options[0].first, "irda");
  EXPECT_EQ(options[1].first, "irdi");
  EXPECT_EQ(word(options[1].second, 0), 1ul);
  EXPECT_EQ(word(options[1].second, 8), 2ul);
  EXPECT_EQ(word(options[1].second, 32), 0ul);
  EXPECT_EQ(options[2].first, "irci");
  EXPECT_EQ(word(options[2].second, 0), 0ul);
  EXPECT_EQ(word(options[2].second, 8), 0ul);
  EXPECT_EQ(word(options[2].second, 16), 3ul);
  EXPECT_EQ(word(options[2].second, 24), 3ul);
  EXPECT_EQ(half(options[2].second, 32), 0x4D42);
  EXPECT_EQ(half(options[2].second, 34), 0x0057);
  EXPECT_EQ(half(options[2].second, 36), 0x4D42);
  EXPECT_EQ(half(options[2].second, 38), 0x0057);
  EXPECT_EQ(options[3].first, "irrb");
  EXPECT_EQ(word(options[3].second, 0), 1024ul);
  EXPECT_EQ(word(options[3].second, 8), 1ul);
  EXPECT_EQ(options[4].first, "irld");
  EXPECT_EQ(word(options[4].second, 0), 20ul);
  // 'slir' after the probe: the slow infrared options carry the word learnt from the probe.
  Run("beamer.taken := 0");
  Wire out2, in2;
  Side slir = RunSender(2, &out2, &in2);
  ASSERT_EQ(slir.services, std::vector<std::string>({"pkir", "slir"}));
  const auto& slow = slir.options[1];
  ASSERT_EQ(slow.size(), 3u);
  EXPECT_EQ(slow[1].first, "irco");
  EXPECT_EQ(word(slow[1].second, 0), 8ul);
  EXPECT_EQ(slow[2].first, "irpt");
  EXPECT_EQ(word(slow[2].second, 0), 2ul);
  EXPECT_EQ(word(slow[2].second, 8), 0x55ul);
}

// A refused item reaches the sender's frame through its commit; the send ends without asking for more.
TEST_F(BeamerSides, ARefusedItemIsCommittedWithTheRefusal) {
  Wire out, in;
  PutAnswers(&in, {0}, true);
  Side sender = RunSender(4, &out, &in);
  EXPECT_EQ(sender.result, 0);
  EXPECT_EQ(sender.log,
            Lines({"[SetStatus SendWaiting nil]", "[ItemCount target]", "[BeamNextItem target nil]",
                   "[SetStatus Confirming nil]", "[BeamCommitSend \"One\" -38002]",
                   "[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"}));
  EXPECT_EQ(DescribeWire(out).size(), 2u);  // the count and one header
}

// The receiving store's room: exactly the item's size accepts; a byte less refuses with -10617.
TEST_F(BeamerSides, TheReceiverChecksTheStoresRoom) {
  Run("beamer.items := [beamer.items[0]]");
  Wire toReceiver, answers;
  PutAnswers(&answers, {1}, true);
  RunSender(4, &toReceiver, &answers);
  std::vector<WireValue> values = ReadWire(toReceiver);
  ASSERT_EQ(values.size(), 3u);
  const long size = RINT(Slot(values[1].value.Get(), "size"));
  for (long spare : {0L, -1L}) {
    Wire in = toReceiver, out;
    Run("beamer.store.used := beamer.store.total - " + std::to_string(size + spare));
    Side receiver = RunReceiver(4, &out, &in);
    Lines wire = DescribeWire(out);
    if (spare == 0) {
      EXPECT_EQ(receiver.result, 0);
      EXPECT_EQ(wire, Lines({"1"}));
    } else {
      EXPECT_EQ(receiver.result, -10617);
      EXPECT_EQ(wire, Lines({"0"}));
      EXPECT_EQ(receiver.log, Lines({"[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]",
                                     "[SetStatus Confirming nil]", "[SetStatusDialog idle vStatus nil]",
                                     "[SetStatus idle nil]", "[HandleError -10617]"}));
    }
  }
}

// A header without a size is accepted without a room check and shows a barber pole.
TEST_F(BeamerSides, AHeaderWithoutASizeShowsABarberPole) {
  Wire in, out;
  auto put = [&](const RefVar& value) {
    CPtrPipe sizer;
    TObjectWriter measure(value, sizer, 0);
    Bytes bytes(static_cast<size_t>(measure.Size()));
    CPtrPipe pipe;
    pipe.Init(bytes.data(), static_cast<long>(bytes.size()));
    TObjectWriter writer(value, pipe, 0);
    writer.Write();
    in.bytes.insert(in.bytes.end(), bytes.begin(), bytes.end());
    in.sent += bytes.size();
    in.frameEnds.push_back(in.sent);
  };
  put(RefVar(Run("{title: \"Bare\", appSymbol: 'notes}")));
  put(RefVar(Run("{title: \"Bare\", body: \"x\"}")));
  Run("beamer.store.used := beamer.store.total");
  Side receiver = RunReceiver(0, &out, &in);
  EXPECT_EQ(receiver.result, 0);
  EXPECT_EQ(receiver.log,
            Lines({"[SetStatus RecvWaiting nil]", "[GetDefaultOwnerStore]", "[SetStatus Confirming nil]",
                   "[BeamStartRecv \"Bare\" nil]", "[SetStatusDialog Receiving vBarber [barber 6]]",
                   "[SetStatus Receiving [barber 6]]", "[SetStatusDialog Receiving vStatus nil]",
                   "[BeamCommitRecv \"Bare\" 4 nil nil]", "[SetStatusDialog idle vStatus nil]",
                   "[SetStatus idle nil]"}));
}

// What `BeamNextItem` answers, or its exception, ends the send with its code.
TEST_F(BeamerSides, AMissingItemEndsTheSend) {
  const struct {
    const char* setup;
    long result;
  } cases[] = {
      {"beamer.missing := 'ItemMissing", -8305},
      {"beamer.missing := nil; beamer.items := [nil]", -8303},
      {"beamer.BeamNextItem := func(t, o) Throw('|evt.ex.msg|, \"no\")", -8303},
  };
  for (const auto& each : cases) {
    Run("beamer.taken := 0");
    Run(each.setup);
    Wire out, in;
    Side sender = RunSender(0, &out, &in);
    EXPECT_EQ(sender.result, each.result) << each.setup;
    EXPECT_EQ(sender.log.back(), "[HandleError " + std::to_string(each.result) + "]");
    EXPECT_TRUE(out.bytes.empty()) << each.setup;
  }
}

// The other organiser's protocol without its translators installed.
TEST_F(BeamerSides, TheWizardProtocolNeedsItsTranslators) {
  Wire out, in;
  Side sender = RunSender(1, &out, &in);
  EXPECT_EQ(sender.result, -50006);
  EXPECT_EQ(sender.log, Lines({"[SetStatus SendWaiting nil]", "[BeamNextItem target nil]",
                               "[BeamCommitSend \"One\" -50006]", "[SetStatusDialog idle vStatus nil]",
                               "[SetStatus idle nil]", "[HandleError -50006]"}));
  Side receiver = RunReceiver(1, &out, &in);
  EXPECT_EQ(receiver.result, -50006);
}

// When `ItemCount` or `BeamCommitSend` throws, the beam is still taken down and the frame set idle; then
// the exception reaches the caller.
TEST_F(BeamerSides, AFrameExceptionStillClosesTheBeam) {
  const struct {
    const char* message;
    const char* script;
    const char* restore;
  } cases[] = {{"ItemCount", "func(t) Throw('|evt.ex.msg.test|, \"thrown\")",
                "func(t) begin AddArraySlot(log, ['ItemCount, t]); Length(items) end"},
               {"BeamCommitSend", "func(i, e) Throw('|evt.ex.msg.test|, \"thrown\")",
                "func(i, e) AddArraySlot(log, ['BeamCommitSend, i.title, e])"}};
  for (const auto& each : cases) {
    const char* message = each.message;
    Run(std::string("beamer.taken := 0; beamer.") + message + " := " + each.script);
    Wire out, in;
    PutAnswers(&in, {1, 1}, true);
    WireBeamer beamer(Beamer(), &out, &in, 4);
    comms_test_support::Thrown thrown = comms_test_support::Catch(
        [&] { BeamSend(beamer, RefVar(Intern("target"))); }, [](const Exception*) { return 0L; });
    EXPECT_EQ(thrown.name, "evt.ex.msg.test") << message;
    EXPECT_EQ(beamer.live, 0) << message;
    EXPECT_EQ(beamer.trace.calls.back(), "delete") << message;
    EXPECT_FALSE(HasEp());
    Lines log = TakeLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(Lines(log.end() - 2, log.end()),
              Lines({"[SetStatusDialog idle vStatus nil]", "[SetStatus idle nil]"}))
        << message;
    Run(std::string("beamer.") + message + " := " + each.restore);
  }
}

// `ZapCancel` aborts the endpoint of a beam in progress only: an address kept after the beam, or 0, does
// nothing, and a value that is no integer raises the not-an-integer exception.
TEST_F(BeamerSides, ZapCancelReachesOnlyABeamInProgress) {
  Run("beamer.kept := nil;"
      "beamer.BeamNextItem := func(t, o) begin kept := ep; ZapCancel(ep); taken := taken + 1; items[taken - "
      "1] end");
  Wire out, in;
  PutAnswers(&in, {1, 1}, true);
  Side sender = RunSender(4, &out, &in);
  EXPECT_EQ(std::count(sender.calls.begin(), sender.calls.end(), "nAbort"), 2);
  // The beam has ended and its endpoint is gone: the kept address names nothing (a use of the deleted
  // endpoint would show under the address sanitizer).
  EXPECT_TRUE(ISNIL(Run("ZapCancel(beamer.kept)")));
  Run("beamer.BeamNextItem := func(t, o) begin ZapCancel(0); taken := taken + 1; items[taken - 1] end;"
      "beamer.taken := 0");
  Wire out2, in2;
  PutAnswers(&in2, {1, 1}, true);
  Side again = RunSender(4, &out2, &in2);
  EXPECT_EQ(std::count(again.calls.begin(), again.calls.end(), "nAbort"), 0);
  EXPECT_EQ(Run("try ZapCancel('x) onexception |evt.ex.fr| do 'thrown"), Intern("thrown"));
}

// The "[beam] " lines, when `VELTOR_TRACE_BEAM` is set (a test of its own runs this with it set).
TEST_F(BeamerSides, TraceLinesFollowTheBeam) {
  if (!BeamTracing()) GTEST_SKIP() << "VELTOR_TRACE_BEAM is not set";
  Run("beamer.items := [beamer.items[0]]");
  Wire out, in;
  PutAnswers(&in, {1}, true);
  testing::internal::CaptureStderr();
  RunSender(4, &out, &in);
  std::string text = testing::internal::GetCapturedStderr();
  EXPECT_EQ(text,
            "[beam] OpenEndpoint pkir (sending): fork 0\n"
            "[beam] OpenEndpoint: connect 0\n"
            "[beam] OpenEndpoint slir (sending): fork 0\n"
            "[beam] OpenEndpoint: connect 0\n"
            "[beam] open: service slir, protocol 4 options 85, pipe 0\n"
            "[beam] BeamSend: open 0\n"
            "[beam] Send: 1 items, setup 0\n"
            "[beam] BeamSend: 0\n");
}

// The wire's bytes up to `cut`, as a connection that closed there leaves them.
Wire CutWire(const Wire& wire, size_t cut) {
  Wire part;
  part.bytes.assign(wire.bytes.begin(), wire.bytes.begin() + static_cast<long>(cut));
  for (size_t end : wire.frameEnds)
    if (end <= cut) part.frameEnds.push_back(end);
  part.sent = cut;
  return part;
}

// A beam whose bytes stop anywhere (the other side's connection closed early), or whose bytes are no
// streamed objects (another program answered), ends with an error that reaches the frame: no
// exception of the reader passes out of the beam.
TEST_F(BeamerSides, AWireCutAnywhereOrForeignEndsTheBeamWithAnError) {
  Wire toReceiver, answers;
  PutAnswers(&answers, {1, 1}, true);
  ASSERT_EQ(RunSender(4, &toReceiver, &answers).result, 0);
  Run("beamer.taken := 0");
  const size_t size = toReceiver.bytes.size();
  const std::string foreign = "HTTP/1.1 400 Bad Request";
  for (size_t cut = 0; cut < size; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    Wire in = CutWire(toReceiver, cut);
    Wire out;
    Side receiver = RunReceiver(4, &out, &in);
    EXPECT_NE(receiver.result, 0);
    EXPECT_EQ(receiver.log.back(), "[HandleError " + std::to_string(receiver.result) + "]");
  }
  {
    // The count, then another program's bytes where the header belongs: the reader's store error.
    Wire count;
    PutAnswers(&count, {2}, true);
    Wire in = CutWire(toReceiver, count.bytes.size());
    in.bytes.insert(in.bytes.end(), foreign.begin(), foreign.end());
    in.sent += foreign.size();
    in.frameEnds.push_back(in.sent);
    Wire out;
    Side receiver = RunReceiver(4, &out, &in);
    EXPECT_EQ(receiver.result, -38008);
    EXPECT_EQ(receiver.log.back(), "[HandleError -38008]");
  }
  // The sender answered by bytes that are no streamed object, and by an answer cut short.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "foreign answer" : "cut answer");
    Wire in, out;
    if (variant == 0) {
      in.bytes.assign(foreign.begin(), foreign.end());
    } else {
      PutAnswers(&in, {2}, false);
      in.bytes.pop_back();
    }
    in.sent = in.bytes.size();
    in.frameEnds.push_back(in.sent);
    Side sender = RunSender(4, &out, &in);
    EXPECT_EQ(sender.result, 0);
    ASSERT_GE(sender.log.size(), 3u);
    EXPECT_EQ(sender.log[sender.log.size() - 3].rfind("[BeamCommitSend \"One\" -", 0), 0u)
        << sender.log[sender.log.size() - 3];
    Run("beamer.taken := 0");
  }
}

}  // namespace beamer_test
