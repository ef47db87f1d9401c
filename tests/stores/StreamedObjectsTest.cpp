// The streamed object format: the worked examples byte for byte, the reader's codes on forbidden
// bytes, nesting at and past the limit, `Size` against the bytes written, the pipe over a binary, and
// a seeded round trip of generated graphs with collections forced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/PtrPipe.h"
#include "objects/ArraySlots.h"
#include "stores/LargeObjects.h"
#include "stores/StoreErrors.h"
#include "stores/StreamedObjects.h"
#include "tests/stores/ObjectGraphs.h"
#include "tests/stores/StoredNativesSupport.h"

namespace {

// Sends object graphs through TObjectWriter and TObjectReader and compares the bytes, the rebuilt
// graph, or the name and code of the exception. `Stream` measures a graph with one writer, then
// writes it with a second into a binary of just that size and returns the bytes. `Read` hands a
// byte string to a reader over a memory pipe, and `ReadError` wraps it for streams that should
// fail. Malformed streams are spelled out by hand with `B`.
class StreamedObjectsTest : public StoreObjectTest {
 protected:
  // The stream of a graph, checking that `Size` is exact.
  std::string Stream(const RefVar& root) {
    // Never initialised: this writer only measures, so the pipe merely satisfies its constructor.
    CRefPipe sizing;
    TObjectWriter writer(root, sizing, 0);
    long size = writer.Size();
    RefVar binary(AllocateBinary(RefVar(Sym("binary")), size));
    std::string bytes;
    {
      CRefPipe pipe;
      // Opened over the existing binary, so the bytes written land in `binary`, whose length is
      // already final.
      pipe.InitSource(binary, nullptr);
      TObjectWriter sized(root, pipe, 0);
      // Measured again on the writer that goes on to write, so both writers must agree before a
      // byte goes out.
      EXPECT_EQ(sized.Size(), size);
      sized.Write();
      EXPECT_EQ(pipe.WritePosition(), size);
    }
    // The pointer leads straight into the heap object, so the bytes are copied out before the
    // handle `binary` ends with this function.
    bytes.assign(BinaryData(binary), static_cast<size_t>(size));
    return bytes;
  }
  Ref Read(const std::string& bytes, bool allowFunctions = true, Ref store = NILREF) {
    std::string copy = bytes;
    CPtrPipe pipe;
    // An empty input is passed as length 1, which covers the terminating zero that std::string
    // keeps at data()[0].
    pipe.Init(copy.data(), static_cast<long>(copy.size()) > 0 ? static_cast<long>(copy.size()) : 1, false);
    RefVar storeFrame(store);
    TObjectReader reader(pipe, storeFrame);
    reader.SetAllowFunctions(allowFunctions ? 1 : 0);
    return reader.Read();
  }
  // The object read is dropped. When the read succeeds, `thrown` stays false, which
  // FunctionsAreRefusedWhenAsked relies on.
  CaughtError ReadError(const std::string& bytes, bool allowFunctions = true, Ref store = NILREF) {
    return CatchError([&] { Read(bytes, allowFunctions, store); });
  }
};

// Taking ints lets values such as 0xFF be listed without a narrowing error, and appending one by
// one keeps zero bytes inside the string.
std::string B(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes)
    out.push_back(static_cast<char>(b));
  return out;
}

TEST_F(StreamedObjectsTest, TheWorkedExamplesStreamByteForByte) {
  RefVar string(MakeString("hi"));
  RefVar custom(MakeString("hi"));
  RefVar customClass(Sym("string.custom"));
  // Only the class changes, not the text, so the stream moves from the string tag 8 to tag 3 with
  // the class symbol written out.
  SetClass(custom, customClass);
  struct Case {
    const char* name;
    Ref value;
    std::string bytes;
  };
  // Each stream opens with the version, 2. In "frame", 6 2 is a frame of two slots, both names
  // come before the values, 0 4 is the immediate MAKEINT(1), and 9 1 refers back to object 1, the
  // symbol `a` (the frame itself is object 0). The word of -1 is not below 255, so 255 and four
  // bytes carry it. In "proto" the `_proto` slot is left out and the count is 1.
  const std::vector<Case> cases = {
      {"frame", FrameOf({{"a", MAKEINT(1)}, {"b", Sym("a")}}),
       B({2, 6, 2, 7, 1, 'a', 7, 1, 'b', 0, 4, 9, 1})},
      {"-1", MAKEINT(-1), B({2, 0, 255, 0xFF, 0xFF, 0xFF, 0xFC})},
      {"string", string, B({2, 8, 6, 0, 'h', 0, 'i', 0, 0})},
      {"subclass", custom, B({2,   3,   6,   7,   13,  's', 't', 'r', 'i', 'n', 'g', '.',
                              'c', 'u', 's', 't', 'o', 'm', 0,   'h', 0,   'i', 0,   0})},
      {"proto", FrameOf({{"_proto", MAKEINT(1)}, {"x", NILREF}}), B({2, 6, 1, 7, 1, 'x', 10})},
      {"NIL", NILREF, B({2, 10})},
      {"characters", FrameOf({{"c", MAKECHAR(0xE9)}, {"d", MAKECHAR(0x20AC)}}),
       B({2, 6, 2, 7, 1, 'c', 7, 1, 'd', 1, 0xE9, 2, 0x20, 0xAC})},
      {"rect",
       FrameOf({{"top", MAKEINT(1)}, {"left", MAKEINT(2)}, {"bottom", MAKEINT(3)}, {"right", MAKEINT(4)}}),
       B({2, 11, 1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    RefVar value(c.value);
    std::string bytes = Stream(value);
    EXPECT_EQ(bytes, c.bytes) << c.name;
    RefVar back(Read(bytes));
    // An empty string from the matcher means that the graphs agree.
    EXPECT_EQ(GraphMatcher({}).Match(value, back), "") << c.name;
  }
}

TEST_F(StreamedObjectsTest, ForbiddenBytesFailWithTheirCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* exception;
    long error;
  };
  // A frame of one slot with an empty array (5 0) where the name's symbol should stand, then NIL
  // as the slot's value.
  std::string deepNames = B({2, 6, 1, 5, 0, 10});
  // Each stream breaks one rule. "back reference" names object 4 when only the array, object 0,
  // has been met; "truncated" promises three elements and ends after one, so the pipe fails rather
  // than the reader's own checks.
  const std::vector<Case> cases = {
      {"version 3", B({3, 10}), "evt.ex.fr.store", -48006},
      {"tag 13", B({2, 13}), "evt.ex.fr", -48223},
      {"forged pointer", B({2, 0, 5}), "evt.ex.fr", -48223},
      // Found by the fuzzer: a character immediate with bits above its code read back as another value.
      {"character with bits beyond its code", B({2, 0, 255, 0xFF, 0x2D, 0x61, 0x06}), "evt.ex.fr", -48223},
      {"negative symbol length", B({2, 7, 255, 0xFF, 0xFF, 0xFF, 0xF0}), "evt.ex.fr", -48223},
      {"symbol of 256 bytes", B({2, 7, 255, 0, 0, 1, 0}), "evt.ex.fr", -48223},
      {"a slot name that is no symbol", deepNames, "evt.ex.fr", -48223},
      {"a slot name referring back to a frame", B({2, 6, 1, 9, 0, 10}), "evt.ex.fr", -48223},
      {"back reference", B({2, 5, 1, 9, 4}), "evt.ex.fr", -48219},
      {"large binary without a store", B({2, 12, 10}), "evt.ex.fr.store", -48017},
      {"binary of the symbol class", B({2, 3, 1, 0, 255, 0, 5, 0x55, 0x52, 'x'}), "evt.ex.fr", -48223},
      {"truncated", B({2, 5, 3, 10}), "evt.ex.pipe", 0},
      {"negative count", B({2, 5, 255, 0xFF, 0xFF, 0xFF, 0xFF}), "evt.ex.fr", -48223},
  };
  for (const Case& c : cases) {
    CaughtError caught = ReadError(c.bytes);
    EXPECT_TRUE(caught.thrown) << c.name;
    EXPECT_EQ(caught.name, c.exception) << c.name;
    // An error of 0 marks a case where only the exception's name is checked.
    if (c.error != 0) {
      EXPECT_EQ(caught.error, c.error) << c.name;
    }
  }
}

// A stand-in for the soup layer that refuses to be reached: the lengths must fail first.
class TUnreachedLargeObjects : public TNullLargeObjects {
 public:
  // Counts the call and reads nothing, so `created` still at 0 proves that each bad length was
  // refused before this layer was asked for an object.
  Ref CreateFromStream(const RefVar&, CPipe&, const RefVar&, long, const std::string&, const std::string&,
                       bool) override {
    ++created;
    return NILREF;
  }
  int created = 0;
};

TEST_F(StreamedObjectsTest, LargeBinaryLengthsAreCheckedBeforeBuffersAreMade) {
  TUnreachedLargeObjects large;
  SetLargeObjects(&large);
  // A non-NIL frame is enough to get past the check that fails with -48017 when there is no store.
  RefVar store(FrameOf({{"store", MAKEINT(1)}}));
  std::string head = B({2, 12, 10, 0});
  struct Case {
    const char* name;
    std::string words;
    long error;
  };
  // Of the four big-endian words, the first is the stream size, the second the name length and the
  // third the data length. 0x7FFFFFFF in the last case is positive and passes the sign check, so
  // it fails with another code because the stream ends right after the words.
  const std::vector<Case> cases = {
      {"negative name length", B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}), -48223},
      {"name of 256 bytes", B({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -48223},
      {"negative data length", B({0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0}), -48223},
      {"negative stream size", B({0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), -48223},
      {"data far beyond the stream", B({0, 0, 0, 0, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), -14007},
  };
  for (const Case& c : cases) {
    CaughtError caught = ReadError(head + c.words, true, store);
    EXPECT_TRUE(caught.thrown) << c.name;
    EXPECT_EQ(caught.error, c.error) << c.name;
  }
  EXPECT_EQ(large.created, 0);
  // `large` is a local, so the global pointer must be cleared before it goes out of scope. The
  // EXPECT checks above don't return early, so a failed one still leads here.
  SetLargeObjects(nullptr);
}

TEST_F(StreamedObjectsTest, FunctionsAreRefusedWhenAsked) {
  // A compact code block: a slotted object whose first slot is the code block class.
  RefVar function(MakeArray(4));
  SetArraySlotRef(function, 0, kPlainCodeBlockClass);
  // The function sits inside a frame, so the refusal must reach nested objects and not just the
  // root.
  RefVar holder(FrameOf({{"f", function}}));
  std::string bytes = Stream(holder);
  // Reading with functions allowed shows the stream itself is well formed, so the failure that
  // follows comes from the switch alone.
  EXPECT_FALSE(ReadError(bytes, true).thrown);
  CaughtError caught = ReadError(bytes, false);
  EXPECT_EQ(caught.name, "evt.ex.fr");
  EXPECT_EQ(caught.error, -48224);
}

TEST_F(StreamedObjectsTest, IndirectBinariesTravelAsTheirImmediate) {
  RefVar holder(FrameOf({{"x", NILREF}}));
  std::string bytes = Stream(holder);
  EXPECT_EQ(bytes, B({2, 6, 1, 7, 1, 'x', 10}));
  // Tag 0 with 0x52, a word below 255 and therefore a single byte, must be let through, unlike the
  // word 5 among the forbidden bytes.
  RefVar back(Read(B({2, 0, 0x52})));
  EXPECT_EQ(back.Get(), kStreamedIndirectBinary);
}

// A plain native function streams its row's identifier and is bound again when read; one of no row is
// refused, and a host address in a stream never comes back.
TEST_F(StreamedObjectsTest, NativeFunctionsStreamTheirRows) {
  // Must be in place before the function is streamed or read, since both look up its rows; its
  // destructor restores the system's table.
  TStoredNativeTable table;
  RefVar echo(MakeCFunction(StoredNativeEcho, 1, nullptr));
  std::string bytes = Stream(echo);
  EXPECT_EQ(bytes,
            std::string(1, static_cast<char>(kStreamVersion)) + StoredNativeValue(kStoredNativeEchoId, 1));
  RefVar back(Read(bytes));
  // The identifier has been turned back into the host function's word, the same one that
  // MakeCFunction was given the function for.
  EXPECT_EQ(GetArraySlotRef(back, kCFunctionPtrSlot),
            HostFunctionWord(reinterpret_cast<void*>(StoredNativeEcho)));

  RefVar lonely(MakeCFunction(StoredNativeWithoutRow, 1, nullptr));
  CaughtError caught = CatchError([&] { Stream(lonely); });
  EXPECT_EQ(caught.name, "evt.ex.fr.store");
  EXPECT_EQ(caught.error, kStoreErrUnstorable);

  // The read succeeds all the same; only slot 1 comes back as NIL.
  back = Read(std::string(1, static_cast<char>(kStreamVersion)) + StoredNativeValue(0x12345678, 1));
  EXPECT_EQ(GetArraySlotRef(back, kCFunctionPtrSlot), NILREF);
}

TEST_F(StreamedObjectsTest, GraphsUpToTheLimitRoundTripAndDeeperStreamsFail) {
  // One level below the limit passes both ways; one level more already fails in `Size`, before
  // anything is written.
  RefVar deepest(Nested(kRefStackSlots - 1));
  std::string bytes = Stream(deepest);
  RefVar back(Read(bytes));
  EXPECT_EQ(GraphMatcher({}).Match(deepest, back), "");

  RefVar tooDeep(Nested(kRefStackSlots));
  CRefPipe pipe;
  TObjectWriter writer(tooDeep, pipe, 0);
  EXPECT_EQ(CatchError([&] { writer.Size(); }).name, "evt.ex.abt.stack");

  // A megabyte of nested arrays.
  std::string deep = B({2});
  // Each pass adds an array of one element, two bytes, so the string ends up with 524,288 levels.
  // The reader must stop with the stack exception instead of recursing through them all.
  while (deep.size() < 1024 * 1024)
    deep += B({5, 1});
  // The innermost element makes the stream complete, so depth is the only thing wrong with it.
  deep += B({10});
  EXPECT_EQ(ReadError(deep).name, "evt.ex.abt.stack");
}

TEST_F(StreamedObjectsTest, AnEmptyBinaryCanBeWrittenAndReadThroughABinary) {
  RefVar list(MakeArray(2));
  SetArraySlotRef(list, 0, MakeString("melon"));
  SetArraySlotRef(list, 1, MAKEINT(7));
  CRefPipe sizing;
  TObjectWriter counter(list, sizing, 0);
  long size = counter.Size();
  CRefPipe sink;
  // The sink is told its size up front, which is why a separate writer measures the list first.
  sink.InitSink(size, RefVar(NILREF), nullptr);
  TObjectWriter writer(list, sink, 0);
  writer.Write();
  RefVar binary(sink.Binary());
  EXPECT_EQ(Length(binary), size);
  // A fresh pipe over the finished binary reads from its start, independent of the position the
  // sink reached.
  CRefPipe source;
  source.InitSource(binary, nullptr);
  TObjectReader reader(source);
  RefVar back(reader.Read());
  EXPECT_EQ(GraphMatcher({}).Match(list, back), "");
}

TEST_F(StreamedObjectsTest, GeneratedGraphsRoundTripWithCollectionsForced) {
  // The fixed seed gives the same graphs on each run, so the round number in a failure message
  // identifies the graph.
  GraphGenerator generator(138);
  for (int round = 0; round < 60; ++round) {
    RefVar root(generator.Make(5));
    // Rounds 0, 4, 8 and so on, 15 of the 60, collect at each allocation, which exposes a
    // reference that the writer or reader fails to keep in a handle. The graph is built before
    // this is switched on.
    gHeap->SetCollectOnEveryAllocation(round % 4 == 0);
    std::string bytes = Stream(root);
    RefVar back(Read(bytes));
    gHeap->SetCollectOnEveryAllocation(false);
    EXPECT_EQ(GraphMatcher({}).Match(root, back), "") << "round " << round;
  }
}

}  // namespace
