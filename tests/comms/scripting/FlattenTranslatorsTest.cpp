// The flatten and stream translators and the script function Translate: flattened blocks with their
// prefix, binaries read back equal, functions refused when asked, the pairings Translate refuses, the ten
// translators registered by name, and object graphs streamed over a pair of connected endpoints, framed
// and unframed, with a progress callback that counts bytes and one that stops the transfer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Memory.h"
#include "comms/endpoints/EndpointPipe.h"
#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "stores/StreamedObjects.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/scripting/WireEndpoint.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/stores/GraphMatcher.h"
#include "tests/support/TaskBodies.h"

namespace flatten_translators_test {

using comms_test_support::Thrown;

// Runs body; the exception it throws, if any (an empty name when none), with its translator code.
template <typename Body>
Thrown Catch(Body body) {
  return comms_test_support::Catch(body, TranslatorExceptionCode);
}

using wire_endpoint::Wire;
using wire_endpoint::WireEndpoint;

// Tells of every buffer; answers false once `stopAfter` bytes went either way (never when negative).
class ProgressCallback : public PipeCallBack {
 public:
  explicit ProgressCallback(long stopAfter = -1) : fStopAfter(stopAfter) {}
  bool Status(long received, long sent) override {
    calls.push_back({received, sent});
    totalAtFirstCall = calls.size() == 1 ? fTotal : totalAtFirstCall;
    return fStopAfter < 0 || (received < fStopAfter && sent < fStopAfter);
  }
  std::vector<std::pair<long, long>> calls;
  long totalAtFirstCall = -1;

 private:
  long fStopAfter;
};

class FlattenTranslatorsTest : public InterpreterTest {
 protected:
  static Ref Sym(const char* name) { return Intern(name); }
  // A frame of several kinds of values, sharing one array twice, and a binary of `binarySize` bytes.
  static Ref Sample(long binarySize = 40) {
    RefVar frame(AllocateFrame());
    RefVar name(MakeString("sample"));
    SetSlot(frame, "name", name);
    RefVar number(MAKEINT(-12345));
    SetSlot(frame, "number", number);
    RefVar list(MakeArray(3));
    for (long i = 0; i < 3; ++i)
      SetArraySlotRef(list.Get(), i, MAKEINT(i * 7));
    SetSlot(frame, "list", list);
    SetSlot(frame, "again", list);
    RefVar symbol(Sym("someSymbol"));
    SetSlot(frame, "kind", symbol);
    RefVar cls(Sym("binary"));
    RefVar binary(AllocateBinary(cls, binarySize));
    for (long i = 0; i < binarySize; ++i)
      BinaryData(binary.Get())[i] = static_cast<char>(i * 31);
    SetSlot(frame, "bytes", binary);
    return frame.Get();
  }
  static std::string Match(const RefVar& a, const RefVar& b) {
    return GraphMatcher(GraphRules{}).Match(a, b);
  }
  static long StreamedSize(const RefVar& object) {
    CPtrPipe pipe;
    TObjectWriter writer(object, pipe, 0);
    return writer.Size();
  }
  static Ref FunctionHolder() {
    RefVar function(MakeArray(4));
    SetArraySlotRef(function.Get(), 0, kPlainCodeBlockClass);
    RefVar holder(AllocateFrame());
    SetSlot(holder, "f", function);
    return holder.Get();
  }
};

TEST_F(FlattenTranslatorsTest, FlattenedBlocksKeepTheirPrefixFree) {
  RefVar sample(Sample());
  long size = StreamedSize(sample);
  for (long prefix : {0L, 4L, 24L}) {
    for (uint8_t useHandle : {uint8_t{0}, uint8_t{1}}) {
      FlattenPtrParms parms;
      parms.object = sample;
      parms.prefix = prefix;
      parms.useHandle = useHandle;
      PFlattenPtr flattener;
      intptr_t result = flattener.Translate(&parms, nullptr);
      ASSERT_NE(result, 0);
      std::vector<unsigned char> bytes;
      if (useHandle) {
        auto handle = reinterpret_cast<Handle>(result);
        Ptr p = HLock(handle);
        bytes.assign(p, p + GetHandleSize(handle));
        HUnlock(handle);
        DisposHandle(handle);
      } else {
        auto block = reinterpret_cast<Ptr>(result);
        bytes.assign(block, block + GetPtrSize(block));
        DisposPtr(block);
      }
      ASSERT_EQ(static_cast<long>(bytes.size()), prefix + size) << prefix;
      EXPECT_EQ(bytes[static_cast<size_t>(prefix)], kStreamVersion) << prefix;
      for (long k = 0; k < prefix; ++k)
        EXPECT_EQ(bytes[static_cast<size_t>(k)], 0) << prefix;
      // Read back from after the prefix.
      UnFlattenPtrParms back;
      back.bytes = bytes.data() + prefix;
      back.length = size;
      PUnFlattenPtr reader;
      RefVar object(static_cast<Ref>(reader.Translate(&back, nullptr)));
      EXPECT_EQ(Match(sample, object), "") << prefix;
    }
  }
  // Nil records do nothing.
  PFlattenPtr flattener;
  PUnFlattenPtr reader;
  EXPECT_EQ(flattener.Translate(nullptr, nullptr), 0);
  EXPECT_EQ(static_cast<Ref>(reader.Translate(nullptr, nullptr)), NILREF);
  // A negative prefix or length is refused, not read or written.
  FlattenPtrParms negative;
  negative.object = sample;
  negative.prefix = -1;
  Thrown thrown = Catch([&] { flattener.Translate(&negative, nullptr); });
  EXPECT_EQ(thrown.name, exTranslator);
  EXPECT_EQ(thrown.code, kSCErrBadForm);
  UnFlattenPtrParms badLength;
  badLength.length = 10;
  thrown = Catch([&] { reader.Translate(&badLength, nullptr); });
  EXPECT_EQ(thrown.code, kSCErrBadForm);
  // Bytes that are no streamed object give the reader's error.
  const unsigned char notStreamed[] = {1, 2, 3};
  UnFlattenPtrParms wrong;
  wrong.bytes = notStreamed;
  wrong.length = 3;
  thrown = Catch([&] { reader.Translate(&wrong, nullptr); });
  EXPECT_EQ(thrown.name.rfind("evt.ex.fr", 0), 0u) << thrown.name;
}

TEST_F(FlattenTranslatorsTest, BinariesRoundTripAndFunctionsAreRefusedWhenAsked) {
  RefVar sample(Sample(3000));
  FlattenRefParms out;
  out.object = sample;
  PFlattenRef flattener;
  RefVar binary(static_cast<Ref>(flattener.Translate(&out, nullptr)));
  ASSERT_TRUE(IsBinary(binary));
  RefVar cls(ClassOf(binary));
  RefVar binaryClass(Sym("binary"));
  EXPECT_TRUE(EQRef(cls.Get(), binaryClass.Get()));
  EXPECT_EQ(Length(binary), StreamedSize(sample));
  EXPECT_EQ(static_cast<unsigned char>(BinaryData(binary.Get())[0]), kStreamVersion);
  FlattenRefParms in;
  in.object = binary;
  PUnFlattenRef reader;
  RefVar back(static_cast<Ref>(reader.Translate(&in, nullptr)));
  EXPECT_EQ(Match(sample, back), "");

  RefVar holder(FunctionHolder());
  out.object = holder;
  RefVar withCode(static_cast<Ref>(flattener.Translate(&out, nullptr)));
  in.object = withCode;
  RefVar read(static_cast<Ref>(reader.Translate(&in, nullptr)));
  EXPECT_TRUE(IsFrame(read));
  in.noCode = 1;
  Thrown thrown = Catch([&] { reader.Translate(&in, nullptr); });
  EXPECT_EQ(thrown.name, "evt.ex.fr");
  EXPECT_EQ(thrown.code, -48224);
  // Only binaries are read.
  in.object = holder;
  thrown = Catch([&] { reader.Translate(&in, nullptr); });
  EXPECT_EQ(thrown.name, exTranslator);
  EXPECT_EQ(thrown.code, kSCErrBadForm);
}

TEST_F(FlattenTranslatorsTest, TranslateFlattensFramesAndReadsBinaries) {
  RefVar none;
  RefVar sample(Sample());
  RefVar flattener(Sym("flattener"));
  RefVar unflattener(Sym("unflattener"));
  RefVar noCode(Sym("unflattennocode"));
  RefVar binary(FTranslate(none, sample, flattener, none, none));
  ASSERT_TRUE(IsBinary(binary));
  RefVar back(FTranslate(none, binary, unflattener, none, none));
  EXPECT_EQ(Match(sample, back), "");
  RefVar again(FTranslate(none, binary, noCode, none, none));
  EXPECT_EQ(Match(sample, again), "");

  RefVar holder(FunctionHolder());
  RefVar withCode(FTranslate(none, holder, flattener, none, none));
  EXPECT_TRUE(IsFrame(RefVar(FTranslate(none, withCode, unflattener, none, none))));
  Thrown thrown = Catch([&] { FTranslate(none, withCode, noCode, none, none); });
  EXPECT_EQ(thrown.name, "evt.ex.fr");
  EXPECT_EQ(thrown.code, -48224);

  // Only frames are flattened and only binaries read: every other pairing is -54001.
  RefVar array(MakeArray(2));
  RefVar number(MAKEINT(5));
  RefVar other(Sym("other"));
  struct Case {
    const RefVar* data;
    const RefVar* translator;
  };
  const Case refused[] = {{&array, &flattener},  {&sample, &unflattener}, {&sample, &noCode},
                          {&binary, &flattener}, {&binary, &other},       {&number, &unflattener},
                          {&sample, &none}};
  for (const Case& c : refused) {
    thrown = Catch([&] { FTranslate(none, *c.data, *c.translator, none, none); });
    EXPECT_EQ(thrown.name, exCommException);
    EXPECT_EQ(thrown.code, kSCErrBadForm);
  }
  // A binary that holds no streamed object gives the reader's error unchanged.
  RefVar text(MakeString("not flattened"));
  thrown = Catch([&] { FTranslate(none, text, unflattener, none, none); });
  EXPECT_EQ(thrown.name.rfind("evt.ex.fr", 0), 0u) << thrown.name;
}

TEST(FlattenTranslatorsByName, TheTenAreRegisteredInOrder) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[] {
    InitTranslators();  // no registry yet: nothing happens
    EXPECT_EQ(PFrameSink::New("PFlattenPtr"), nullptr);
    StartupProtocolRegistry();
    InitTranslators();
    long count = 0;
    const TClassInfo* const* records = BuiltInTranslators(&count);
    ASSERT_EQ(count, 10);
    const char* const names[] = {"PFlattenPtr",   "PUnFlattenPtr", "PFlattenRef",   "PUnFlattenRef",
                                 "PStreamInRef",  "PStreamOutRef", "PScriptDataIn", "PScriptDataOut",
                                 "POptionDataIn", "POptionDataOut"};
    for (long i = 0; i < count; ++i) {
      const TClassInfo* record = records[i];
      EXPECT_STREQ(record->ImplementationName(), names[i]);
      EXPECT_STREQ(record->Signature(), "");
      bool sink = std::strcmp(record->InterfaceName(), "PFrameSink") == 0;
      TProtocol* made = sink ? static_cast<TProtocol*>(PFrameSink::New(names[i]))
                             : static_cast<TProtocol*>(PFrameSource::New(names[i]));
      ASSERT_NE(made, nullptr) << names[i];
      EXPECT_EQ(made->ClassInfo(), record);
      // A nil record does nothing: 0 from the sinks, NIL from the sources.
      if (sink) {
        auto* translator = static_cast<PFrameSink*>(made);
        EXPECT_EQ(translator->Translate(nullptr, nullptr), 0) << names[i];
        translator->Delete();
      } else {
        auto* translator = static_cast<PFrameSource*>(made);
        EXPECT_EQ(static_cast<Ref>(translator->Translate(nullptr, nullptr)), NILREF) << names[i];
        translator->Delete();
      }
      // Not under the other interface.
      if (sink) {
        EXPECT_EQ(PFrameSource::New(names[i]), nullptr);
      } else {
        EXPECT_EQ(PFrameSink::New(names[i]), nullptr);
      }
    }
    // The same makers find them through the registry.
    PFrameSink* sink = MakeFrameSink("PFlattenRef");
    ASSERT_NE(sink, nullptr);
    EXPECT_EQ(sink->ClassInfo(), &PFlattenRef::kClassInfo);
    sink->Delete();
  }})));
}

TEST(FlattenTranslatorsByName, WithoutARegistryTheBuiltInOnesAreMade) {
  PFrameSink* sink = MakeFrameSink("PFlattenRef");
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->ClassInfo(), &PFlattenRef::kClassInfo);
  sink->Delete();
  PFrameSource* source = MakeFrameSource("PUnFlattenRef");
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->ClassInfo(), &PUnFlattenRef::kClassInfo);
  source->Delete();
  EXPECT_EQ(MakeFrameSink("PUnFlattenRef"), nullptr);
  EXPECT_EQ(MakeFrameSource("PNoSuchTranslator"), nullptr);
  EXPECT_EQ(PFrameSink::New("PFlattenRef"), nullptr);
}

TEST_F(FlattenTranslatorsTest, ObjectsStreamBetweenConnectedEndpoints) {
  // A graph with a binary of several buffers, framed and unframed.
  RefVar sample(Sample(3000));
  long size = StreamedSize(sample);
  for (uint8_t framing : {uint8_t{0}, uint8_t{1}}) {
    Wire there, back;
    WireEndpoint sender(&there, &back);
    WireEndpoint receiver(&back, &there);
    ProgressCallback sent;
    StreamRefParms out;
    out.object = sample;
    out.endpoint = &sender;
    out.framing = framing;
    PStreamOutRef streamOut;
    EXPECT_EQ(streamOut.Translate(&out, &sent), 0);
    EXPECT_EQ(static_cast<long>(there.bytes.size()), size);
    // The callback's total is the streamed size before the first buffer goes, and it hears of each full
    // buffer of 512 bytes.
    EXPECT_EQ(sent.fTotal, size);
    EXPECT_EQ(sent.totalAtFirstCall, size);
    ASSERT_EQ(static_cast<long>(sent.calls.size()), size / kStreamTranslatorBufferSize);
    EXPECT_EQ(sent.calls.back().second, size / kStreamTranslatorBufferSize * kStreamTranslatorBufferSize);
    EXPECT_EQ(sender.sends, static_cast<int>(size / kStreamTranslatorBufferSize + 1));
    // Framed, the object is one frame.
    if (framing) {
      ASSERT_EQ(there.frameEnds.size(), 1u);
      EXPECT_EQ(static_cast<long>(there.frameEnds.front()), size);
    }
    StreamRefParms in;
    in.endpoint = &receiver;
    in.framing = framing;
    ProgressCallback received;
    PStreamInRef streamIn;
    RefVar object(static_cast<Ref>(streamIn.Translate(&in, &received)));
    EXPECT_EQ(Match(sample, object), "") << int{framing};
    EXPECT_TRUE(there.bytes.empty());
    EXPECT_FALSE(received.calls.empty());
  }
}

TEST_F(FlattenTranslatorsTest, AProgressCallbackStopsTheTransferHalfWay) {
  RefVar sample(Sample(3000));
  long size = StreamedSize(sample);
  Wire there, back;
  WireEndpoint sender(&there, &back);
  WireEndpoint receiver(&back, &there);
  // Stopped after the first buffer on the way out: the rest never goes.
  ProgressCallback stop(kStreamTranslatorBufferSize);
  StreamRefParms out;
  out.object = sample;
  out.endpoint = &sender;
  PStreamOutRef streamOut;
  Thrown thrown = Catch([&] { streamOut.Translate(&out, &stop); });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(thrown.code, -10039);
  EXPECT_EQ(static_cast<long>(there.bytes.size()), kStreamTranslatorBufferSize);
  // Sent whole, then stopped half-way on the way in.
  there.bytes.clear();
  there.sent = there.taken = 0;
  ASSERT_EQ(streamOut.Translate(&out, nullptr), 0);
  ASSERT_EQ(static_cast<long>(there.bytes.size()), size);
  ProgressCallback half(size / 2);
  StreamRefParms in;
  in.endpoint = &receiver;
  PStreamInRef streamIn;
  thrown = Catch([&] { streamIn.Translate(&in, &half); });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(thrown.code, -10039);
  EXPECT_FALSE(there.bytes.empty());
  // A receive that finds nothing more is the endpoint's error, passed on.
  Wire empty, unused;
  WireEndpoint idle(&unused, &empty);
  in.endpoint = &idle;
  thrown = Catch([&] { streamIn.Translate(&in, nullptr); });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(thrown.code, -10021);
  // Without an endpoint nothing is read or written.
  in.endpoint = nullptr;
  out.endpoint = nullptr;
  EXPECT_EQ(Catch([&] { streamIn.Translate(&in, nullptr); }).name, "evt.ex.pipe");
  EXPECT_EQ(Catch([&] { streamOut.Translate(&out, nullptr); }).name, "evt.ex.pipe");
}

}  // namespace flatten_translators_test
