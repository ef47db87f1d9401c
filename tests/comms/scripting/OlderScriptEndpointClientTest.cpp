// The older script endpoint client over an endpoint of the test: option frames to options and back
// (the five special kinds, the generic bytes, service frames), output by kind with the credit of 1024
// outstanding bytes, and input cut by byte count, end character and frame length with the discard
// limit, the null proxy and seven bit, the next input spec, and a randomised input test that checks every
// input against a model of the rules whatever the chunking.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "base/Buffer.h"
#include "comms/HostOptionLayouts.h"
#include "comms/scripting/ClientSlots.h"
#include "comms/scripting/OlderScriptEndpointClient.h"
#include "comms/tools/ModemOptions.h"
#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/endpoints/ScriptedEndpoint.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace older_script_endpoint_client_test {

using Bytes = std::vector<uint8_t>;

// An endpoint that keeps what is sent and the posted receive, and completes nothing by itself.
class OlderEndpoint final : public scripted_endpoint::ScriptedEndpoint {
 public:
  // Starting in the data transfer state lets a client be attached at once, with no opening or
  // connecting in the tests.
  OlderEndpoint() : ScriptedEndpoint(kEndpointDataXfer) { fSync = 0; }
  // Copies the bytes at the moment of the call, so later changes to the buffer don't alter what a
  // test compares. The answer 0 means accepted, not completed: the test completes the send itself
  // by giving the kept pointer back in a TSndCompleteEvent.
  long Snd(unsigned char* buffer, long& size, unsigned long flags, unsigned long) override {
    sent.emplace_back(buffer, buffer + size);
    sendFlags.push_back(flags);
    buffers.push_back(buffer);
    return 0;
  }
  // The form that frames take. Both forms add to `sent` and `sendFlags`, but only this one adds to
  // `segments` and only the other to `buffers`, so an index into one list doesn't fit the others
  // once the two forms are mixed.
  long Snd(CBufferSegment* segment, unsigned long flags, unsigned long) override {
    Bytes bytes(static_cast<size_t>(segment->GetSize()));
    segment->Getn(bytes.data(), segment->GetSize());
    sent.push_back(bytes);
    sendFlags.push_back(flags);
    segments.push_back(segment);
    return 0;
  }
  // Records the posted receive without filling it; the fixture's Receive puts bytes into the
  // client's segment and calls the completion.
  long Rcv(CBufferSegment* segment, long, unsigned long*, unsigned long) override {
    ++receives;
    receiveSegment = segment;
    return 0;
  }
  std::vector<Bytes> sent;
  std::vector<unsigned long> sendFlags;
  // Kept only to be handed back in completions; this class neither frees nor reads through them
  // later.
  std::vector<unsigned char*> buffers;
  std::vector<CBufferSegment*> segments;
  CBufferSegment* receiveSegment = nullptr;
  int receives = 0;
};

// A client attached to a frame and an endpoint of the test without a task world.
class TestClient : public TScriptEndpointClient {
 public:
  // Sets by hand the state that the tests need: frame, endpoint, receive segment, the entry among
  // the live clients and the frame's ciprivate slot. Script functions go from that slot to the
  // client, and a number there that belongs to no live client finds none, so registration and slot
  // belong together.
  void Attach(const RefVar& frame, TEndpoint* endpoint) {
    fFrame = frame;
    fEndpoint = endpoint;
    fReceiveSegment.Init(kOlderReceiveSegmentSize);
    RegisterLiveOlderClient(this);
    SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(ClientSlotValue(this)));
  }
};

class OlderScriptEndpointClientTest : public InterpreterTest {
 protected:
  // The natives must be registered before the first script runs, and `ep` must exist as a global
  // before the client is attached to it.
  void SetUp() override {
    InterpreterTest::SetUp();
    comms_test_support::RegisterClientNatives(false);
    RegisterScriptEndpointNatives();
    InstallHostNatives();
    fEndpoint = new OlderEndpoint;
    fClient = new TestClient;
    // Both handlers write to `log`, with a symbol in front that tells an exception from an event,
    // so a test can check what reached the frame and in which order.
    Run("log := []; ep := {ExceptionHandler: func(e) AddArraySlot(log, ['exception, e.data]),"
        " eventHandler: func(c, d) AddArraySlot(log, ['event, c, d])}");
    fClient->Attach(RefVar(Global("ep")), fEndpoint);
  }
  void TearDown() override {
    // The client gives up the endpoint while both still exist, because the fixture deletes the
    // endpoint itself afterwards.
    if (fClient != nullptr) {
      fClient->ReleaseEndpoint();
      delete fClient;
    }
    delete fEndpoint;
    ForgetHostOptionWarnings();
    InterpreterTest::TearDown();
  }

  static Ref Run(const std::string& source) { return comms_test_support::RunScript(source); }
  static Ref Global(const char* name) { return comms_test_support::GlobalValue(name); }
  static long LogLength() { return Length(RefVar(Global("log"))); }
  static Ref LogEntry(long i) { return GetArraySlotRef(Global("log"), i); }
  // Answers NIL for a value that is no frame, so a missing result fails the caller's comparison
  // instead of breaking the lookup. Where an absent slot must be told from a nil one, the tests
  // ask FrameHasSlotRef.
  static Ref Slot(Ref frame, const char* name) {
    RefVar held(frame);
    return IsFrame(held) ? GetFrameSlotRef(held.Get(), Intern(name)) : NILREF;
  }
  // Strings are held as 16-bit units: the length in bytes is halved and reading stops at the first
  // zero unit. Each unit is narrowed to a char, which is enough for the ASCII text used here. A
  // value of another kind gives a marker that no test expects as text.
  static std::string Text(Ref value) {
    RefVar held(value);
    std::string text;
    if (!IsString(held)) return "<not a string>";
    const auto* units = reinterpret_cast<const UniChar*>(BinaryData(held.Get()));
    for (long i = 0; i < Length(held) / 2 && units[i] != 0; ++i)
      text.push_back(static_cast<char>(units[i]));
    return text;
  }
  // Takes an array of integers or a binary alike. Anything else gives no bytes, so an empty result
  // can also mean a value of the wrong kind.
  static Bytes BytesOf(Ref value) {
    Bytes bytes;
    RefVar held(value);
    if (IsArray(held)) {
      for (long i = 0; i < Length(held); ++i)
        bytes.push_back(static_cast<uint8_t>(RINT(GetArraySlotRef(held.Get(), i))));
    } else if (IsBinary(held)) {
      bytes.assign(BinaryData(held.Get()), BinaryData(held.Get()) + Length(held));
    }
    return bytes;
  }

  // Sets an input spec written in source whose InputScript logs the data.
  void SetSpec(const std::string& fields) {
    // The comma is added only behind given fields, so that an empty `fields` still makes a valid
    // frame.
    Run("spec := {" + fields + (fields.empty() ? "" : ", ") +
        "InputScript: func(e, d) AddArraySlot(log, d)}");
    fClient->SetInputSpec(RefVar(Global("spec")));
  }
  // Completes the posted receive with the bytes.
  void Receive(const Bytes& bytes, unsigned long flags = kEndpointMore) {
    // A fatal assertion leaves only this helper, not the test that called it; the test goes on and
    // its own checks of the log then fail.
    ASSERT_TRUE(fClient->ReceivePending());
    CBufferSegment* segment = fClient->ReceiveSegment();
    // The segment is made to look as if just these bytes had arrived. Hiding the rest of its end
    // brings its size down to the number of bytes, 5 for five of them, and the seek puts the
    // position back to the start, since writing had moved it past them.
    segment->Reset();
    segment->Putn(bytes.data(), static_cast<long>(bytes.size()));
    segment->Hide(segment->GetSize() - static_cast<long>(bytes.size()), kHideEnd);
    segment->Seek(0, kSeekFromStart);
    // No result is set, so this counts as a successful receive; the tests of failure build their
    // own event with a negative fResult.
    TRcvCompleteEvent event;
    event.fSegment = segment;
    event.fCount = static_cast<long>(bytes.size());
    event.fFlags = flags;
    fClient->RcvComplete(&event);
  }
  // Options of option frames written in source.
  static void Convert(const std::string& source, TOptionArray* array) {
    ASSERT_EQ(array->Init(), 0);
    // The source may give an array of frames or one frame alone; the conversion takes both.
    RefVar frames(Run(source));
    ASSERT_EQ(TScriptEndpointClient::ConvertToOptionArray(frames, array), 0);
  }

  OlderEndpoint* fEndpoint = nullptr;
  TestClient* fClient = nullptr;
};

// ----- Options -----

TEST_F(OlderScriptEndpointClientTest, SpecialOptionKinds) {
  TOptionArray array;
  Convert(
      "[{label: \"siop\", type: 'option, data: {bps: 19200}},"
      " {label: \"iflc\", type: 'option, opCode: 0x200, data: {xonChar: 1, useHardFlowControl: true}},"
      " {label: \"mods\", type: 'service},"
      " {label: \"mdo \", type: 'option, data: {manualDial: true, speakerOn: nil, commaDelay: 0x103}},"
      " {label: \"rout\", type: 'address, data: {addressType: 3, addressData: \"5551\"}},"
      " {label: \"rout\", type: 'address, data: {addressType: 2, addressData: \"x\"}},"
      " {label: \"wxyz\", type: 'nonsense, data: 1}, 42]",
      &array);
  // Eight entries give five options: the route of addressType 2, the entry of type 'nonsense and
  // the bare 42 are passed over, and the conversion still answers 0.
  ASSERT_EQ(array.GetArrayCount(), 5);
  auto* serial = static_cast<TCMOSerialIOParms*>(array.OptionAt(0));
  EXPECT_EQ(serial->Label(), OptionLabel("siop"));
  EXPECT_EQ(serial->fSpeed, 19200u);
  // Only bps was given; stop bits, parity and data bits keep the option's defaults.
  EXPECT_EQ(serial->fStopBits, 0);
  EXPECT_EQ(serial->fParity, 0);
  EXPECT_EQ(serial->fDataBits, 8);
  auto* flow = static_cast<TCMOFlowControlParms*>(array.OptionAt(1));
  EXPECT_EQ(flow->Label(), OptionLabel("iflc"));
  EXPECT_EQ(flow->OpCode(), 0x200u);
  EXPECT_EQ(flow->fXonChar, 1);
  // A field that the data frame leaves out keeps its default, while the xonChar given beside it
  // replaces its own.
  EXPECT_EQ(flow->fXoffChar, 0x13);
  EXPECT_EQ(flow->fUseSoftFlowControl, 0);
  EXPECT_EQ(flow->fUseHardFlowControl, 1);
  auto* service = static_cast<TCMOServiceIdentifier*>(array.OptionAt(2));
  EXPECT_EQ(service->Label(), kServiceIdentifierLabel);
  // A service frame becomes a service identifier option: the frame's label moves into fServiceId,
  // and the option carries the identifier's own label. With no opCode in the frame it gets 0x200.
  EXPECT_EQ(service->fServiceId, OptionLabel("mods"));
  EXPECT_EQ(service->fPortId, 0u);
  EXPECT_EQ(service->OpCode(), 0x200u);
  auto* dialing = static_cast<TCMOModemDialing*>(array.OptionAt(3));
  EXPECT_EQ(dialing->manualDial, 1);
  EXPECT_EQ(dialing->speakerOn, 0);
  // Only the low byte of the number is kept: 0x103 becomes 3.
  EXPECT_EQ(dialing->commaDelay, 3);
  TOption* route = array.OptionAt(4);
  EXPECT_EQ(route->Label(), OptionLabel("rout"));
  EXPECT_EQ(route->Kind(), kAddressOption);
}

TEST_F(OlderScriptEndpointClientTest, GenericOptionBytesAndAnswersBack) {
  TOptionArray array;
  Convert(
      "[{label: \"zzz1\", type: 'option, data: 5}, {label: \"zzz2\", type: 'config, data: \"abc\"},"
      " {label: \"zzz3\", type: 'option, opCode: 0x400, data: [1, 2, 'x, 300]}]",
      &array);
  ASSERT_EQ(array.GetArrayCount(), 3);
  TOption* number = array.OptionAt(0);
  ASSERT_EQ(number->Length(), 4u);
  // An integer becomes four bytes with the highest first, whatever the order of the host.
  EXPECT_EQ(Bytes(number->Data(), number->Data() + 4), (Bytes{0, 0, 0, 5}));
  TOption* text = array.OptionAt(1);
  EXPECT_EQ(text->Kind(), kConfigOption);
  ASSERT_EQ(text->Length(), 4u);
  // Text goes out with one byte a character and a closing zero, so three letters take four bytes.
  EXPECT_EQ(Bytes(text->Data(), text->Data() + 4), (Bytes{'a', 'b', 'c', 0}));
  TOption* list = array.OptionAt(2);
  EXPECT_EQ(list->OpCode(), 0x400u);
  // Each array element gives one byte: the symbol 'x, being no integer, gives 0, and 300 keeps its
  // low byte, 300 - 256 = 44.
  EXPECT_EQ(Bytes(list->Data(), list->Data() + 4), (Bytes{1, 2, 0, 44}));
  // The status is what an endpoint would answer; on the way back it appears in the frame's
  // `result` slot.
  list->SetStatus(-3);
  RefVar frames(TScriptEndpointClient::ConvertFromOptionArray(&array));
  ASSERT_EQ(Length(frames), 3);
  RefVar last(GetArraySlotRef(frames.Get(), 2));
  EXPECT_EQ(Text(Slot(last.Get(), "label")), "zzz3");
  EXPECT_TRUE(EQRef(Slot(last.Get(), "type"), Intern("option")));
  EXPECT_EQ(Slot(last.Get(), "opCode"), MAKEINT(0x400));
  EXPECT_EQ(Slot(last.Get(), "result"), MAKEINT(-3));
  EXPECT_EQ(BytesOf(Slot(last.Get(), "data")), (Bytes{1, 2, 0, 44}));
}

TEST_F(OlderScriptEndpointClientTest, ServiceIdentifiersAndConnectInfoAnswers) {
  TOptionArray array;
  // Here the eight data bytes carry the identifier, unlike the frame labelled "mods" above: the
  // first four spell the service id and the last four are the port id, highest byte first, so 0,
  // 0, 0, 9 is port 9.
  Convert("{label: \"sid \", type: 'service, data: [0x6D, 0x6F, 0x64, 0x73, 0, 0, 0, 9]}", &array);
  ASSERT_EQ(array.GetArrayCount(), 1);
  auto* service = static_cast<TCMOServiceIdentifier*>(array.OptionAt(0));
  EXPECT_EQ(service->fServiceId, OptionLabel("mods"));
  EXPECT_EQ(service->fPortId, 9u);
  RefVar frames(TScriptEndpointClient::ConvertFromOptionArray(&array));
  EXPECT_EQ(BytesOf(Slot(GetArraySlotRef(frames.Get(), 0), "data")), (Bytes{'m', 'o', 'd', 's', 0, 0, 0, 9}));
  // A connect info whose third flag is clear has no address.
  alignas(8) unsigned char record[kOptionHeaderSize + 24] = {};
  // The option is built in place on a zeroed buffer that has room for the header and 24 data
  // bytes, so every flag not set below reads as clear. The length must be set by hand to match
  // that room.
  auto* info = new (record) TOption;
  info->SetAsOption(OptionLabel("ctci"));
  info->fLength = 24;
  info->Data()[0] = 1;
  unsigned long bps = 9600;
  // The speed lies at offset 16 in the host's own byte order; an eight-byte unsigned long fills
  // the record exactly to its 24 bytes.
  std::memcpy(info->Data() + 16, &bps, sizeof bps);
  RefVar frame(TScriptEndpointClient::ConvertFromOption(info));
  RefVar data(Slot(frame.Get(), "data"));
  EXPECT_EQ(Slot(data.Get(), "errorFree"), TRUEREF);
  EXPECT_TRUE(ISNIL(Slot(data.Get(), "viaCorlaTalk")));
  // Asks for the slot itself, because a nil value would look the same as no slot through the
  // helper.
  EXPECT_EQ(FrameHasSlotRef(data.Get(), Intern("address")), 0);
  EXPECT_EQ(Slot(data.Get(), "bps"), MAKEINT(9600));
}

// ----- Output -----

TEST_F(OlderScriptEndpointClientTest, OutputByKindAndTheCredit) {
  // The elements of the array are joined into one send: two characters, the byte 67 and the
  // character D make 4 bytes, and 1024 - 4 leaves a credit of 1020. Nil as flags stands for
  // kEndpointMore.
  ASSERT_EQ(fClient->DoOutput(RefVar(Run("[\"ab\", 67, $D]")), RefVar(NILREF)), 0);
  EXPECT_EQ(fEndpoint->sent.back(), (Bytes{'a', 'b', 67, 'D'}));
  EXPECT_EQ(fEndpoint->sendFlags.back(), kEndpointMore);
  EXPECT_EQ(fClient->OutputCredit(), 1020);
  // Nil and frames give nothing and send nothing.
  size_t before = fEndpoint->sent.size();
  EXPECT_EQ(fClient->DoOutput(RefVar(Run("{a: 1}")), RefVar(MAKEINT(0))), 0);
  EXPECT_EQ(fEndpoint->sent.size(), before);
  TSndCompleteEvent done;
  // The completion names the buffer it belongs to, and its count is what the credit gets back:
  // 1020 + 4 = 1024.
  done.fBuffer = fEndpoint->buffers.back();
  done.fCount = 4;
  fClient->SndComplete(&done);
  EXPECT_EQ(fClient->OutputCredit(), 1024);
  // 1500 bytes go at once and leave the credit at -476 until they complete.
  RefVar big(Run("SetLength(SetClass(\"\", 'binary), 1500)"));
  ASSERT_EQ(fClient->DoOutput(big, RefVar(MAKEINT(2))), 0);
  EXPECT_EQ(fEndpoint->sent.back().size(), 1500u);
  EXPECT_EQ(fEndpoint->sendFlags.back(), 2u);
  EXPECT_EQ(fClient->OutputCredit(), -476);
  // With the credit below zero not even one byte is welcome, and output isn't done while a send is
  // outstanding.
  EXPECT_TRUE(ISNIL(fClient->DoReadyForOutput(RefVar(MAKEINT(1)))));
  EXPECT_TRUE(ISNIL(fClient->DoOutputDone()));
  done.fBuffer = fEndpoint->buffers.back();
  // The credit returns as a whole: -476 + 1500 = 1024.
  done.fCount = 1500;
  fClient->SndComplete(&done);
  EXPECT_EQ(fClient->DoOutputDone(), TRUEREF);
  // A frame goes behind its length and is never charged.
  ASSERT_EQ(fClient->DoOutputFrame(RefVar(Run("{a: 1}")), RefVar(NILREF)), 0);
  Bytes frame = fEndpoint->sent.back();
  // Guards the reads below, which need the four length bytes and at least one byte of the object.
  ASSERT_GT(frame.size(), 5u);
  // The length counts the object alone, without its own four bytes.
  EXPECT_EQ(ReadBig32(frame.data()), frame.size() - 4);
  EXPECT_EQ(frame[4], 2);
  EXPECT_EQ(fClient->OutputCredit(), 1024);
  TSndCompleteEvent frameDone;
  // Frames go out by segment, so the completion names the segment and has no buffer; the credit
  // must not rise above 1024 for it.
  frameDone.fSegment = fEndpoint->segments.back();
  fClient->SndComplete(&frameDone);
  EXPECT_EQ(fClient->OutputCredit(), 1024);
  // A failed completion reaches the exception handler.
  TSndCompleteEvent failed;
  failed.fResult = -16009;
  fClient->SndComplete(&failed);
  ASSERT_EQ(LogLength(), 1);
  // The handler logged ['exception, e.data], so the error code is at index 1.
  EXPECT_EQ(GetArraySlotRef(LogEntry(0), 1), MAKEINT(-16009));
}

// Binaries of classes held in host byte order go out in the handheld's order, and the heap keeps its
// own: a real as its big-endian double, shape data as big-endian 16-bit units; other binaries as they
// are.
TEST_F(OlderScriptEndpointClientTest, HostOrderBinariesGoOutInTheHandheldsOrder) {
  // 1.5 as a double has the exponent field 0x3FF and the top fraction bit set, which gives 3F F8
  // and six zero bytes. The polygon's words 0x0102 and 0x0304 must leave as 1, 2, 3, 4, and the
  // plain binary shows that other classes aren't swapped.
  const struct {
    const char* source;
    Bytes bytes;
  } cases[] = {
      {"1.5", {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
      {"begin local b := SetClass(\"\", 'polygon); SetLength(b, 4); StuffWord(b, 0, 0x0102);"
       " StuffWord(b, 2, 0x0304); b end",
       {0x01, 0x02, 0x03, 0x04}},
      {"begin local b := SetLength(SetClass(\"\", 'binary), 2); StuffByte(b, 0, 7); StuffByte(b, 1, 8);"
       " b end",
       {7, 8}},
  };
  for (const auto& c : cases) {
    RefVar value(Run(c.source));
    // Taken before the output, so that a conversion done in the heap object instead of in a copy
    // would show up afterwards.
    const Bytes before = BytesOf(value.Get());
    ASSERT_EQ(fClient->DoOutput(value, RefVar(NILREF)), 0) << c.source;
    EXPECT_EQ(fEndpoint->sent.back(), c.bytes) << c.source;
    EXPECT_EQ(BytesOf(value.Get()), before) << c.source << ": the heap keeps its order";
    // Completing each send returns its credit, so that every case starts from the full 1024.
    TSndCompleteEvent done;
    done.fBuffer = fEndpoint->buffers.back();
    done.fCount = static_cast<long>(c.bytes.size());
    fClient->SndComplete(&done);
  }
}

// ----- Input -----

TEST_F(OlderScriptEndpointClientTest, AnEndCharacterEndsTheInputAndTheRestWaits) {
  // The following spec is put in place beforehand, because the client looks for it as soon as the
  // first input is delivered, still within the same arrival.
  Run("ep.nextinputspec := {inputForm: 'string, byteCount: 2, InputScript: func(e, d) AddArraySlot(log, d)}");
  SetSpec("inputForm: 'string, endcharacter: $\\u000D");
  // One arrival makes two inputs: the end character 13 closes the first and is part of it, and the
  // two bytes behind it meet the next spec's count.
  Receive({'a', 'b', 13, 'c', 'd'});
  ASSERT_EQ(LogLength(), 2);
  EXPECT_EQ(Text(LogEntry(0)), "ab\r");
  // The next spec was installed and took the rest.
  EXPECT_EQ(Text(LogEntry(1)), "cd");
}

TEST_F(OlderScriptEndpointClientTest, TheFirstConditionMetWins) {
  // The end character comes second, before four bytes are there, so the input is 1 and 'x'; the 3
  // stays in the buffer.
  SetSpec("byteCount: 4, endcharacter: $x");
  Receive({1, 'x', 3});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(BytesOf(LogEntry(0)), (Bytes{1, 'x'}));
  // The byte left from before comes first.
  Run("log := []");
  SetSpec("byteCount: 4, endcharacter: $x");
  // With the 3 kept from before, the count of four is reached at the 2, one byte ahead of the end
  // character.
  Receive({4, 1, 2, 'x'});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(BytesOf(LogEntry(0)), (Bytes{3, 4, 1, 2}));
}

TEST_F(OlderScriptEndpointClientTest, DiscardAfterBoundsTheBufferAndTheInput) {
  fClient->DoFlushInput();
  SetSpec("discardafter: 8, endcharacter: $!");
  // The buffer holds the limit and 64 bytes more: 8 + 64 = 72.
  EXPECT_EQ(fClient->InputCapacity(), 72);
  Bytes bytes;
  for (int i = 0; i < 19; ++i)
    bytes.push_back(static_cast<uint8_t>('a' + i));
  bytes.push_back('!');
  // Twenty bytes fit into the 72, so nothing is dropped while they gather; the cut comes at
  // delivery, which keeps the last 8, 'm' to 's' and the end character.
  Receive(bytes);
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(BytesOf(LogEntry(0)), (Bytes{'m', 'n', 'o', 'p', 'q', 'r', 's', '!'}));
  // No terminator: the buffer never holds more than 72 bytes.
  SetSpec("discardafter: 8, endcharacter: $!");
  // 150 bytes without an end. By the rule in Expected below, 64 go each time a byte meets a full
  // buffer, at the 73rd and the 137th, which leaves 22.
  for (int k = 0; k < 3; ++k)
    Receive(Bytes(50, 'z'));
  EXPECT_LE(fClient->Buffered(), 72);
  // A negative limit counts as 0.
  fClient->DoFlushInput();
  SetSpec("discardafter: -5, endcharacter: $!");
  // A limit of 0 leaves just the extra 64 bytes.
  EXPECT_EQ(fClient->InputCapacity(), 64);
}

TEST_F(OlderScriptEndpointClientTest, NullProxyAndSevenBit) {
  SetSpec("byteCount: 3, nullproxy: 32, sevenbit: true");
  // The zero is replaced by 32, 0xC1 loses its top bit and becomes 0x41, and 'b' passes unchanged.
  Receive({0, 0xC1, 'b'});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(BytesOf(LogEntry(0)), (Bytes{32, 0x41, 'b'}));
}

TEST_F(OlderScriptEndpointClientTest, TheFrameFormReadsItsLengthAndSkipsLengthsBelowOne) {
  RefVar flattened(Run("Translate({x: 7}, 'flattener, nil, nil)"));
  Bytes body(BinaryData(flattened.Get()), BinaryData(flattened.Get()) + Length(flattened));
  // Two lengths that can't be used come first: 0, and 0xFFFFFFF0, which is -16 as a signed number.
  // Each is skipped as four bytes, and the next four are read as a length again.
  Bytes wire = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0};
  uint8_t length[4];
  WriteBig32(length, static_cast<uint32_t>(body.size()));
  wire.insert(wire.end(), length, length + 4);
  wire.insert(wire.end(), body.begin(), body.end());
  SetSpec("inputForm: 'frame");
  // One byte an arrival splits both the length and the object, so the client must keep its place
  // between receives.
  for (uint8_t byte : wire)
    Receive({byte});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(Slot(LogEntry(0), "x"), MAKEINT(7));
  // Bytes that hold no object give no input, and nothing breaks.
  Run("log := []");
  SetSpec("inputForm: 'frame");
  // The length is good and the three bytes are all there, but they don't read as an object, so the
  // script isn't called.
  Receive({0, 0, 0, 3, 0xEE, 0xEE, 0xEE});
  EXPECT_EQ(LogLength(), 0);
}

TEST_F(OlderScriptEndpointClientTest, InputWithoutAScriptWaitsForCIInput) {
  // Set without the helper, which would add an InputScript; lacking one, the finished input is
  // kept until it is asked for.
  Run("spec := {inputForm: 'raw, byteCount: 2}");
  fClient->SetInputSpec(RefVar(Global("spec")));
  Receive({5, 6, 7});
  EXPECT_EQ(fClient->DoInputAvailable(), TRUEREF);
  RefVar data(fClient->DoInput());
  // Taking the input empties its place, but the 7 behind the count is still buffered: no input is
  // available while bytes are.
  EXPECT_EQ(BytesOf(data.Get()), (Bytes{5, 6}));
  EXPECT_TRUE(ISNIL(fClient->DoInputAvailable()));
  EXPECT_EQ(fClient->DoBytesAvailable(), TRUEREF);
  fClient->DoFlushInput();
  EXPECT_TRUE(ISNIL(fClient->DoBytesAvailable()));
}

// Bytes short of an input reach the partial script once per arrival; the partial data can be read again
// and flushed, after which the next bytes make the input alone.
TEST_F(OlderScriptEndpointClientTest, PartialDataReachesThePartialScriptAndIsFlushed) {
  fClient->DoFlushInput();
  Run("spec := {inputForm: 'string, endcharacter: $;, InputScript: func(e, d) AddArraySlot(log, d),"
      " partialscript: func(e, d) AddArraySlot(log, ['partial, d])}");
  fClient->SetInputSpec(RefVar(Global("spec")));
  Receive({'a', 'b'});
  // Called by hand, since no task world runs here to call it.
  fClient->IdleProc(nullptr, nullptr, nullptr);
  // Nothing new since: no second call.
  fClient->IdleProc(nullptr, nullptr, nullptr);
  ASSERT_EQ(LogLength(), 1);
  RefVar partial(LogEntry(0));
  EXPECT_EQ(GetArraySlotRef(partial.Get(), 0), Intern("partial"));
  EXPECT_EQ(Text(GetArraySlotRef(partial.Get(), 1)), "ab");
  // Reading the partial data leaves it in the buffer; only the flush below removes it, and so the
  // next input is "cd;" without "ab".
  EXPECT_EQ(Text(fClient->DoPartial()), "ab");
  fClient->DoFlushPartial();
  EXPECT_TRUE(ISNIL(fClient->DoBytesAvailable()));
  Receive({'c', 'd', ';'});
  ASSERT_EQ(LogLength(), 2);
  EXPECT_EQ(Text(LogEntry(1)), "cd;");
}

// A failed receive reaches the frame's exception handler and the client receives again; an endpoint
// event without a completion of its own reaches the frame's event handler as [code, data].
TEST_F(OlderScriptEndpointClientTest, ReceiveErrorsAndOtherEventsReachTheFrame) {
  SetSpec("byteCount: 2");
  ASSERT_TRUE(fClient->ReceivePending());
  // Kept to show that the failure posts exactly one new receive.
  const int before = fEndpoint->receives;
  TRcvCompleteEvent failed;
  // The failed completion carries the client's own segment, as a good one would, and only the
  // negative result marks it.
  failed.fSegment = fClient->ReceiveSegment();
  failed.fResult = -16009;
  fClient->RcvComplete(&failed);
  EXPECT_TRUE(fClient->ReceivePending());
  EXPECT_EQ(fEndpoint->receives, before + 1);
  TEndpointEvent disconnect;
  disconnect.fCode = 2;
  disconnect.fData = 7;
  // Stands for an event that has no handler method of its own; its code and data reach the script
  // as two separate arguments.
  fClient->Default(&disconnect);
  ASSERT_EQ(LogLength(), 2);
  RefVar exception(LogEntry(0));
  EXPECT_EQ(GetArraySlotRef(exception.Get(), 0), Intern("exception"));
  EXPECT_EQ(GetArraySlotRef(exception.Get(), 1), MAKEINT(-16009));
  RefVar event(LogEntry(1));
  EXPECT_EQ(GetArraySlotRef(event.Get(), 0), Intern("event"));
  EXPECT_EQ(GetArraySlotRef(event.Get(), 1), MAKEINT(2));
  EXPECT_EQ(GetArraySlotRef(event.Get(), 2), MAKEINT(7));
  // The bytes of the next receive still make the input.
  Receive({'o', 'k'});
  ASSERT_EQ(LogLength(), 3);
  EXPECT_EQ(BytesOf(LogEntry(2)), (Bytes{'o', 'k'}));
}

TEST_F(OlderScriptEndpointClientTest, FunctionsWithoutAClient) {
  // This frame has no ciprivate slot, so each function must cope without a client: those that
  // report a result answer -1, the others nil.
  Run("bare := {State: func() CIState(), Connect: func() CIConnect(nil, nil), Caller: func() CICaller(),"
      " Spec: func(s) CISetInputSpec(s), Output: func() CIOutput(\"x\", nil), Done: func() CIOutputDone(),"
      " Dispose: func() CIDispose(), Leave: func() CIDisposeLeavingTEndpoint()}");
  EXPECT_TRUE(ISNIL(Run("bare:State()")));
  EXPECT_EQ(Run("bare:Connect()"), MAKEINT(-1));
  EXPECT_EQ(Run("bare:Output()"), MAKEINT(-1));
  EXPECT_TRUE(ISNIL(Run("bare:Caller()")));
  EXPECT_TRUE(ISNIL(Run("bare:Done()")));
  Run("bare:Spec({byteCount: 3})");
  // With no client to take it, the spec is left in the frame's nextinputspec slot.
  EXPECT_EQ(Slot(Run("bare.nextinputspec"), "byteCount"), MAKEINT(3));
  // A forged address finds no client.
  Run("bare.ciprivate := 4096");
  // The number is looked up among the live clients and never followed as a pointer, so a made-up
  // one behaves like an empty slot.
  EXPECT_EQ(Run("bare:Connect()"), MAKEINT(-1));
  EXPECT_TRUE(ISNIL(Run("bare:Leave()")));
  // Leaving clears the slot even when its value led to no client.
  EXPECT_TRUE(ISNIL(Run("bare.ciprivate")));
  // An endpoint address is checked in the same way: 8192 names no known endpoint and gives an
  // error code.
  EXPECT_EQ(Run("CIInstantiateFromEndpoint({}, nil, 8192)"), MAKEINT(-54014));
  EXPECT_EQ(Run("CIInstantiate({}, nil)"), MAKEINT(-26004));
}

// ----- The randomised input test -----

struct Model {
  // 0 means no count, as -1 below means no end character; with neither, a stream gives no input at
  // all.
  long byteCount = 0;
  long discard = 1024;
  int end = -1;
  long nullProxy = 0;
  bool sevenBit = false;
};

// The inputs a stream gives under a spec installed again after each input: first condition wins, the
// buffer keeps discard after + 64 bytes (its oldest 64 dropped when full), an input delivers its last
// `discard` bytes.
std::vector<Bytes> Expected(const Model& spec, const Bytes& stream) {
  std::vector<Bytes> inputs;
  Bytes buffer;
  const size_t capacity = static_cast<size_t>(spec.discard + 64);
  for (uint8_t raw : stream) {
    // The null proxy comes before the seven bit mask. A raw 0x80 becomes 0 only through the mask
    // and so stays 0, even with a proxy of 7.
    uint8_t byte = raw == 0 ? static_cast<uint8_t>(spec.nullProxy) : raw;
    if (spec.sevenBit) byte &= 0x7F;
    // Dropping happens just before a byte is added to a full buffer. With a limit of 8 it goes
    // from 72 bytes to 8 and then to 9.
    if (buffer.size() == capacity) buffer.erase(buffer.begin(), buffer.begin() + 64);
    buffer.push_back(byte);
    // Equality is enough for the count: the buffer grows by one byte at a time, and the counts
    // drawn below, at most 40, are less than the smallest capacity of 64. The end character is
    // compared with the byte after proxy and mask.
    bool complete = (spec.byteCount >= 1 && static_cast<long>(buffer.size()) == spec.byteCount) ||
                    (spec.end >= 0 && byte == spec.end);
    if (!complete) continue;
    // A limit of 0 still gives an input, but an empty one, which must be counted too.
    size_t n = std::min(buffer.size(), static_cast<size_t>(spec.discard));
    inputs.emplace_back(buffer.end() - static_cast<long>(n), buffer.end());
    buffer.clear();
  }
  return inputs;
}

TEST_F(OlderScriptEndpointClientTest, RandomSpecsAgainstAModelWhateverTheChunking) {
  // The fixed seed gives the same rounds in every run, so a failure can be repeated.
  std::mt19937 random(1124);
  for (int round = 0; round < 60; ++round) {
    Model spec;
    if (random() % 3 != 0) spec.byteCount = 1 + static_cast<long>(random() % 40);
    // End characters are drawn from 0 to 7, which lets a null byte or the proxy 7 end an input as
    // well.
    if (random() % 2 == 0) spec.end = static_cast<int>(random() % 8);
    spec.discard = random() % 2 == 0 ? 1024 : static_cast<long>(random() % 30);
    spec.nullProxy = random() % 2 == 0 ? 0 : 7;
    spec.sevenBit = random() % 3 == 0;
    Bytes stream(static_cast<size_t>(random() % 400));
    // A third of the bytes are drawn from 0 to 7, so that nulls and end characters turn up often
    // enough in a stream of at most 399 bytes.
    for (auto& byte : stream)
      byte = static_cast<uint8_t>(random() % 3 == 0 ? random() % 8 : random());
    std::string fields =
        "byteCount: " + std::to_string(spec.byteCount) + ", discardafter: " + std::to_string(spec.discard) +
        ", nullproxy: " + std::to_string(spec.nullProxy) + (spec.sevenBit ? ", sevenbit: true" : "") +
        (spec.end >= 0 ? ", endcharacter: $\\u000" + std::to_string(spec.end) : "");
    // The same frame is both the first spec and the next one, so the client installs it again
    // after each input, as the model assumes.
    Run("log := []; ep.nextinputspec := spec := {" + fields +
        ", InputScript: func(e, d) AddArraySlot(log, d)}");
    // Bytes left from the round before must go before the new spec is set, or they would count
    // towards its first input.
    fClient->DoFlushInput();
    fClient->SetInputSpec(RefVar(Global("spec")));
    size_t at = 0;
    while (at < stream.size()) {
      // Pieces of 1 to 60 bytes, cut off at the end of the stream, put the borders of arrivals
      // anywhere within an input; the model never sees them.
      size_t piece = std::min<size_t>(1 + random() % 60, stream.size() - at);
      Receive(Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + piece)));
      at += piece;
    }
    std::vector<Bytes> expected = Expected(spec, stream);
    // Fatal, because the loop below reads the log by the model's indices.
    ASSERT_EQ(LogLength(), static_cast<long>(expected.size())) << fields;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(BytesOf(LogEntry(static_cast<long>(i))), expected[i]) << fields << " input " << i;
  }
}

}  // namespace older_script_endpoint_client_test
