// The store object format: the worked examples byte for byte, the reader's errors on damaged bytes,
// text objects reused and deleted, nesting at and past the limit, hint tests of stored objects, the
// large-object walk, and a seeded round trip of generated graphs with collections forced.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "stores/BigEndian.h"
#include "stores/Precedents.h"
#include "stores/StoreErrors.h"
#include "stores/StoreObjects.h"
#include "stores/WordHints.h"
#include "tests/stores/ObjectGraphs.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/stores/StoredNativesSupport.h"

namespace {

class StoreObjectsTest : public StoreObjectTest {
 protected:
  unsigned long Write(const RefVar& root, unsigned long id = static_cast<unsigned long>(-1)) {
    TStoreObjectWriter writer(root, fWrapper.get(), id);
    return writer.Write();
  }
  Ref ReadBack(unsigned long id) {
    TStoreObjectReader reader(fWrapper.get(), id, nullptr);
    return reader.Read();
  }
  std::string Contents(unsigned long id) { return fStore->Contents(id); }
  // The stream after the header and hint chunks.
  std::string Stream(unsigned long id) {
    std::string bytes = Contents(id);
    size_t start = 16 + 8 * static_cast<unsigned char>(bytes[12]);
    return bytes.substr(start);
  }
  std::string Ref3(long reference) {
    return std::string{static_cast<char>(reference >> 16), static_cast<char>(reference >> 8),
                       static_cast<char>(reference)};
  }
  long SymbolRef(const char* name) { return fWrapper->SymbolToReference(RefVar(Sym(name))); }
  // A stored object with this stream after a header of no hint chunks.
  unsigned long Crafted(const std::string& stream, uint32_t textId = 0) {
    std::string bytes(16, '\0');
    PutBigEndian32(bytes.data(), 0xFFFFFFFF);
    PutBigEndian32(bytes.data() + 4, 0xFFFFFFFF);
    PutBigEndian32(bytes.data() + 8, textId);
    bytes += stream;
    unsigned long id = 0;
    EXPECT_EQ(fStore->NewObject(bytes.data(), long(bytes.size()), &id), 0);
    return id;
  }
  CaughtError ReadCrafted(const std::string& stream) {
    unsigned long id = Crafted(stream);
    return CatchError([&] { ReadBack(id); });
  }
};

TEST_F(StoreObjectsTest, TheWorkedEntryIsWrittenByteForByte) {
  RefVar entry(FrameOf(
      {{"a", MAKEINT(1)}, {"b", MakeString("xy")}, {"_uniqueID", MAKEINT(5)}, {"_modTime", MAKEINT(100)}}));
  unsigned long id = Write(entry);
  std::string bytes = Contents(id);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(GetBigEndian32(bytes.data()), 5u);
  EXPECT_EQ(GetBigEndian32(bytes.data() + 4), 100u);
  uint32_t textId = GetBigEndian32(bytes.data() + 8);
  EXPECT_NE(textId, 0u);
  EXPECT_EQ(bytes[12], 1);     // 3 characters of text: one chunk
  EXPECT_EQ(bytes[13], 0x02);  // handler 1
  EXPECT_EQ(GetBigEndian16(bytes.data() + 14), 6);
  EXPECT_EQ(bytes.substr(16, 8), std::string(8, '\0'));  // "xy" is too short to hint

  RefVar plain(FrameOf({{"a", MAKEINT(1)}, {"b", NILREF}}));
  long count = 0;
  long* indexes = nullptr;
  long map = fWrapper->FrameToMapReference(plain, 1, &count, &indexes);
  delete[] indexes;
  std::string expected =
      "\x06" + Ref3(map) + std::string("\x00\x04\x08\x06\x07", 5) + Ref3(SymbolRef("string"));
  EXPECT_EQ(Stream(id), expected);

  TStoreReadPipe text(fWrapper.get(), kUnicodeCompression);
  text.SetPSSID(textId);
  char characters[6];
  text.Read(characters, 6);
  EXPECT_EQ(std::string(characters, 6), std::string("\0x\0y\0\0", 6));

  RefVar back(ReadBack(id));
  GraphMatcher matcher({true, true});
  matcher.fRoot = entry;
  EXPECT_EQ(matcher.Match(entry, back), "");
}

// Entries read back through one stored map share a map that has their two header slots after the
// stored ones; a slot added to one of them leaves the other as it was. A frame without the header
// words gets no such slots.
TEST_F(StoreObjectsTest, EntriesReadThroughOneMapShareTheirHeaderSlots) {
  RefVar first(FrameOf(
      {{"a", MAKEINT(1)}, {"b", MakeString("x")}, {"_uniqueID", MAKEINT(5)}, {"_modTime", MAKEINT(100)}}));
  RefVar second(FrameOf(
      {{"a", MAKEINT(2)}, {"b", MakeString("y")}, {"_modTime", MAKEINT(101)}, {"_uniqueID", MAKEINT(6)}}));
  unsigned long firstId = Write(first);
  unsigned long secondId = Write(second);
  RefVar one(ReadBack(firstId));
  RefVar two(ReadBack(secondId));
  EXPECT_EQ(ObjectPtr(one.Get())->objClass, ObjectPtr(two.Get())->objClass);
  RefVar tags[] = {RefVar(Sym("a")), RefVar(Sym("b")), RefVar(Sym("_uniqueID")), RefVar(Sym("_modTime"))};
  for (long k = 0; k < 4; ++k)
    EXPECT_EQ(FindOffset(ObjectPtr(one.Get())->objClass, tags[k].Get()), k);
  EXPECT_EQ(Length(one), 4);
  EXPECT_EQ(GetFrameSlotRef(one.Get(), tags[2].Get()), MAKEINT(5));
  EXPECT_EQ(GetFrameSlotRef(one.Get(), tags[3].Get()), MAKEINT(100));
  EXPECT_EQ(GetFrameSlotRef(two.Get(), tags[2].Get()), MAKEINT(6));
  EXPECT_EQ(GetFrameSlotRef(two.Get(), tags[3].Get()), MAKEINT(101));

  RefVar added(Sym("c"));
  SetFrameSlot(one, added, RefVar(MAKEINT(3)));
  EXPECT_EQ(GetFrameSlotRef(one.Get(), added.Get()), MAKEINT(3));
  EXPECT_EQ(GetFrameSlotRef(one.Get(), tags[2].Get()), MAKEINT(5));
  EXPECT_FALSE(FrameHasSlotRef(two.Get(), added.Get()));
  EXPECT_EQ(Length(two), 4);
  RefVar again(ReadBack(secondId));
  EXPECT_EQ(ObjectPtr(again.Get())->objClass, ObjectPtr(two.Get())->objClass);

  RefVar plain(ReadBack(Write(RefVar(FrameOf({{"a", MAKEINT(1)}, {"b", NILREF}})))));
  EXPECT_EQ(Length(plain), 2);
  EXPECT_FALSE(FrameHasSlotRef(plain.Get(), tags[2].Get()));
}

TEST_F(StoreObjectsTest, SmallValuesHaveTheirTagsAndBodies) {
  struct Case {
    const char* name;
    Ref value;
    std::string stream;
  };
  RefVar rect(
      FrameOf({{"top", MAKEINT(0)}, {"left", MAKEINT(0)}, {"bottom", MAKEINT(255)}, {"right", MAKEINT(10)}}));
  RefVar big(FrameOf(
      {{"top", MAKEINT(256)}, {"left", MAKEINT(0)}, {"bottom", MAKEINT(255)}, {"right", MAKEINT(10)}}));
  RefVar fifth(FrameOf({{"top", MAKEINT(1)},
                        {"left", MAKEINT(0)},
                        {"bottom", MAKEINT(255)},
                        {"right", MAKEINT(10)},
                        {"z", NILREF}}));
  const std::vector<Case> cases = {
      {"é", MAKECHAR(0xE9), std::string("\x01\xE9", 2)},
      {"euro", MAKECHAR(0x20AC), std::string("\x02\x20\xAC", 3)},
      {"200", MAKEINT(200), std::string("\x00\xFF\x00\x00\x03\x20", 6)},
      {"10", MAKEINT(10), std::string("\x00\x28", 2)},
      {"-1", MAKEINT(-1), std::string("\x00\xFF\xFF\xFF\xFF\xFC", 6)},
      {"NIL", NILREF, std::string("\x0A", 1)},
      {"true", TRUEREF, std::string("\x00\x1A", 2)},
      {"rect", rect, std::string("\x0B\x00\x00\xFF\x0A", 5)},
  };
  for (const Case& c : cases) {
    RefVar value(c.value);
    unsigned long id = Write(value);
    EXPECT_EQ(Stream(id), c.stream) << c.name;
    RefVar back(ReadBack(id));
    EXPECT_EQ(GraphMatcher({}).Match(value, back), "") << c.name;
  }
  for (Ref notSmall : {big.Get(), fifth.Get()}) {
    RefVar value(notSmall);
    unsigned long id = Write(value);
    EXPECT_EQ(Stream(id)[0], '\x06');
  }
}

TEST_F(StoreObjectsTest, AFrameThatRefersToItselfIsWrittenOnce) {
  RefVar frame(FrameOf({{"me", NILREF}}));
  RefVar tag(Sym("me"));
  SetFrameSlot(frame, tag, frame);
  unsigned long id = Write(frame);
  std::string stream = Stream(id);
  ASSERT_EQ(stream.size(), 6u);
  EXPECT_EQ(stream.substr(4), std::string("\x09\x00", 2));
  RefVar back(ReadBack(id));
  EXPECT_EQ(GetFrameSlotRef(back, tag), back.Get());
}

TEST_F(StoreObjectsTest, BinariesAreBigEndianOnTheStore) {
  RefVar real(MakeReal(1.5));
  unsigned long id = Write(real);
  std::string stream = Stream(id);
  // tag 3, length 8, the class symbol, then 1.5 big-endian.
  EXPECT_EQ(stream.substr(0, 2), std::string("\x03\x08", 2));
  EXPECT_EQ(stream.substr(6), std::string("\x3F\xF8\0\0\0\0\0\0", 8));
  RefVar back(ReadBack(id));
  EXPECT_EQ(CDouble(back), 1.5);
}

TEST_F(StoreObjectsTest, BinariesOfAnEntryKeepTheirPositionsClassesBytesAndMarks) {
  // A binary's position comes before its class's, so a later slot naming either by position finds
  // the one it named; a binary read straight is marked as one read by the general loop.
  for (bool collecting : {false, true}) {
    RefVar cls(Sym("color"));
    RefVar first(AllocateBinary(cls, 3));
    std::memcpy(BinaryData(first), "abc", 3);
    RefVar second(AllocateBinary(cls, 2));
    std::memcpy(BinaryData(second), "de", 2);
    RefVar text(MakeString("xy"));
    RefVar root(AllocateFrame());
    const char* const names[] = {"a", "b", "c", "d", "e", "f"};
    Ref values[] = {first.Get(), second.Get(), first.Get(), cls.Get(), text.Get(), text.Get()};
    RefVar held[6];
    for (int k = 0; k < 6; ++k)
      held[k] = values[k];
    for (int k = 0; k < 6; ++k) {
      RefVar tag(Sym(names[k]));
      SetFrameSlot(root, tag, held[k]);
    }
    RefVar nested(MakeArray(1));
    SetArraySlotRef(nested, 0, first);
    unsigned long id = Write(root);
    unsigned long nestedId = Write(nested);
    gHeap->SetCollectOnEveryAllocation(collecting);
    RefVar back(ReadBack(id));
    RefVar general(ReadBack(nestedId));
    gHeap->SetCollectOnEveryAllocation(false);
    auto slot = [&](const char* name) { return RefVar(GetFrameSlotRef(back.Get(), Sym(name))); };
    RefVar a(slot("a")), b(slot("b")), c(slot("c")), d(slot("d")), e(slot("e")), f(slot("f"));
    EXPECT_EQ(c.Get(), a.Get()) << collecting;
    EXPECT_EQ(f.Get(), e.Get()) << collecting;
    EXPECT_EQ(d.Get(), Sym("color")) << collecting;
    EXPECT_EQ(ClassOf(a), Sym("color")) << collecting;
    EXPECT_EQ(ClassOf(b), Sym("color")) << collecting;
    ASSERT_EQ(Length(a), 3);
    ASSERT_EQ(Length(b), 2);
    EXPECT_EQ(std::string(BinaryData(a), 3), "abc");
    EXPECT_EQ(std::string(BinaryData(b), 2), "de");
    RefVar readByLoop(GetArraySlotRef(general.Get(), 0));
    EXPECT_EQ(ObjectPtr(a.Get())->Is(kObjDirty), ObjectPtr(readByLoop.Get())->Is(kObjDirty)) << collecting;
    EXPECT_EQ(ObjectPtr(b.Get())->Is(kObjDirty), ObjectPtr(readByLoop.Get())->Is(kObjDirty)) << collecting;
  }
}

TEST_F(StoreObjectsTest, OnlyTheLeftOutNamesAreLeftOutNotOthersOfTheirHash) {
  // Names of the same stored hash as `_proto`, `_uniqueID` and `_modTime` (their letters in another
  // order) are stored, at the root and below it; the names themselves are left out as before.
  static_assert(SymbolHashFunction("_proto") == SymbolHashFunction("_prtoo"));
  static_assert(SymbolHashFunction("_uniqueID") == SymbolHashFunction("_uniqueDI"));
  static_assert(SymbolHashFunction("_modTime") == SymbolHashFunction("_modTiem"));
  const char* const alike[] = {"_prtoo", "_uniqueDI", "_modTiem"};
  RefVar inner(AllocateFrame());
  RefVar root(AllocateFrame());
  for (int k = 0; k < 3; ++k) {
    RefVar tag(Sym(alike[k]));
    SetFrameSlot(root, tag, RefVar(MAKEINT(k + 1)));
    SetFrameSlot(inner, tag, RefVar(MAKEINT(k + 10)));
  }
  RefVar proto(Sym("_proto"));
  RefVar id(Sym("_uniqueID"));
  RefVar time(Sym("_modTime"));
  SetFrameSlot(root, id, RefVar(MAKEINT(7)));
  SetFrameSlot(root, time, RefVar(MAKEINT(8)));
  SetFrameSlot(inner, id, RefVar(MAKEINT(17)));
  SetFrameSlot(inner, time, RefVar(MAKEINT(18)));
  RefVar flat(Clone(root));
  SetFrameSlot(flat, proto, inner);
  RefVar nested(Clone(root));
  RefVar innerTag(Sym("inner"));
  SetFrameSlot(nested, innerTag, inner);
  for (const RefVar* written : {&flat, &nested}) {
    RefVar back(ReadBack(Write(*written)));
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(GetFrameSlotRef(back.Get(), Sym(alike[k])), MAKEINT(k + 1)) << alike[k];
    EXPECT_EQ(GetFrameSlotRef(back.Get(), id.Get()), MAKEINT(7));
    EXPECT_EQ(GetFrameSlotRef(back.Get(), time.Get()), MAKEINT(8));
    EXPECT_FALSE(FrameHasSlotRef(back.Get(), proto.Get()));
  }
  // Below the root the id and time are stored too; `_proto` never is.
  RefVar back(ReadBack(Write(nested)));
  RefVar innerBack(GetFrameSlotRef(back.Get(), innerTag.Get()));
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(GetFrameSlotRef(innerBack.Get(), Sym(alike[k])), MAKEINT(k + 10)) << alike[k];
  EXPECT_EQ(GetFrameSlotRef(innerBack.Get(), id.Get()), MAKEINT(17));
  EXPECT_EQ(GetFrameSlotRef(innerBack.Get(), time.Get()), MAKEINT(18));
}

TEST_F(StoreObjectsTest, ANewObjectTakesOneStoreCall) {
  RefVar entry(FrameOf({{"list", MakeArray(3)}, {"name", MakeString("a hint word")}, {"n", MAKEINT(1000)}}));
  Write(entry);  // enters the map and symbols into the store's tables
  TStoreObjectWriter writer(entry, fWrapper.get(), static_cast<unsigned long>(-1));
  writer.Prescan();
  long before = fStore->Calls("NewObject(data)");
  long total = fStore->TotalCalls() - fStore->Calls("Read");
  unsigned long id = writer.Write();
  // The stream object and the text object, one call each.
  EXPECT_LE(static_cast<long>(Contents(id).size()), writer.StreamSize() + 16 + 8);
  EXPECT_EQ(fStore->Calls("NewObject(data)") - before, 2);
  EXPECT_EQ(fStore->TotalCalls() - fStore->Calls("Read") - total, 2);
}

// Frames of immediates, symbols and binaries are sized without the walk: the text exactly (a string
// met twice is written once), the stream at least as long as what is written, and each reads back.
TEST_F(StoreObjectsTest, FlatFramesAreSizedAsTheyAreWritten) {
  RefVar shared(MakeString("shared text"));
  RefVar bytes(AllocateBinary(RefVar(Sym("bytes")), 5));
  const std::vector<std::function<Ref()>> frames = {
      [] { return FrameOf({}); },
      [] {
        return FrameOf({{"n", MAKEINT(3)}, {"big", MAKEINT(-70000000)}, {"nil", NILREF}});
      },
      [] {
        return FrameOf({{"c", MAKECHAR('a')}, {"u", MAKECHAR(0x263A)}, {"t", TRUEREF}});
      },
      [] {
        return FrameOf({{"s", MakeString("one")}, {"r", MakeReal(2.5)}, {"k", Sym("kind")}});
      },
      [&] {
        return FrameOf({{"a", shared.Get()}, {"b", shared.Get()}, {"c", MakeString("shared text")}});
      },
      [&] {
        return FrameOf({{"x", Sym("same")}, {"y", Sym("same")}, {"b", bytes.Get()}, {"d", bytes.Get()}});
      },
      [] {
        return FrameOf({{"s", MakeString("entry")}, {"_uniqueID", MAKEINT(9)}, {"_modTime", MAKEINT(77)}});
      },
      // Names of the header slots' and `_proto`'s stored hashes are stored, their text counted.
      [] {
        return FrameOf({{"_prtoo", MakeString("kept")},
                        {"_uniqueDI", MakeString("also")},
                        {"_modTiem", MakeString("too")},
                        {"_uniqueID", MAKEINT(9)},
                        {"_modTime", MAKEINT(77)}});
      },
  };
  for (size_t k = 0; k < frames.size(); ++k) {
    RefVar frame(frames[k]());
    // The text the walk writes: each string object once, the header slots left out.
    std::vector<Ref> strings;
    long expectedText = 0;
    for (long i = 0; i < Length(frame); ++i) {
      const Ref value = ObjectPtr(frame.Get())->Slots()[i];
      if (!ISREALPTR(value) || !IsString(RefVar(value))) continue;
      bool met = false;
      for (Ref seen : strings)
        met = met || seen == value;
      if (met) continue;
      strings.push_back(value);
      expectedText += Length(RefVar(value));
    }
    Write(frame);  // enters the map and symbols into the store's tables
    TStoreObjectWriter writer(frame, fWrapper.get(), static_cast<unsigned long>(-1));
    writer.Prescan();
    const long streamSize = writer.StreamSize(), textSize = writer.TextSize();
    unsigned long id = writer.Write();
    std::string contents = Contents(id);
    ASSERT_GE(contents.size(), 16u);
    EXPECT_EQ(textSize, expectedText) << "frame " << k;
    EXPECT_EQ(GetBigEndian16(contents.data() + 14), textSize) << "frame " << k;
    EXPECT_LE(static_cast<long>(Stream(id).size()), streamSize) << "frame " << k;
    RefVar back(ReadBack(id));
    EXPECT_EQ(Length(back), Length(frame)) << "frame " << k;
    RefVar again(ReadBack(Write(back)));
    EXPECT_EQ(Contents(Write(again)).size(), contents.size()) << "frame " << k;
  }
}

TEST_F(StoreObjectsTest, TheOldTextObjectIsReusedOrDeleted) {
  RefVar entry(FrameOf({{"name", MakeString("melon")}}));
  unsigned long id = Write(entry);
  uint32_t text = GetBigEndian32(Contents(id).data() + 8);
  RefVar changed(FrameOf({{"name", MakeString("apple pie")}}));
  EXPECT_EQ(Write(changed, id), id);
  EXPECT_EQ(GetBigEndian32(Contents(id).data() + 8), text);
  RefVar back(ReadBack(id));
  EXPECT_EQ(GraphMatcher({}).Match(changed, back), "");

  RefVar textless(FrameOf({{"n", MAKEINT(3)}}));
  Write(textless, id);
  EXPECT_EQ(GetBigEndian32(Contents(id).data() + 8), 0u);
  long size = 0;
  EXPECT_EQ(fStore->GetObjectSize(text, &size), kStoreErrObjectDeleted);
}

TEST_F(StoreObjectsTest, DamagedStreamsFailWithTheirCodes) {
  struct Case {
    const char* name;
    std::string stream;
    const char* exception;
    long error;
  };
  const std::vector<Case> cases = {
      {"tag 13", "\x0D", "evt.ex.fr.store", kStoreErrDamaged},
      {"back reference", std::string("\x05\x01\x09\x05", 4), "evt.ex.fr", -48219},
      {"forged pointer", std::string("\x00\x05", 2), "evt.ex.fr.store", kStoreErrDamaged},
      {"truncated", std::string("\x05\x03\x0A", 3), "evt.ex.fr.store", kStoreErrOutOfObject},
      {"negative count", std::string("\x05\xFF\xFF\xFF\xFF\xFF", 6), "evt.ex.fr.store", kStoreErrDamaged},
      {"string without text", std::string("\x08\x02\x0A", 3), "evt.ex.fr.store", kStoreErrDamaged},
      {"binary of the symbol class", std::string("\x03\x01\x00\xFF\x00\x05\x55\x52\x41", 9),
       "evt.ex.fr.store", kStoreErrDamaged},
  };
  for (const Case& c : cases) {
    CaughtError caught = ReadCrafted(c.stream);
    EXPECT_TRUE(caught.thrown) << c.name;
    EXPECT_EQ(caught.name, c.exception) << c.name;
    EXPECT_EQ(caught.error, c.error) << c.name;
  }
}

// Slot 1 of a plain native function is a host address: the stream holds its row's identifier, and the
// reader binds that to the host function again. A native function of no row is refused; whatever else
// a stored native function holds there never comes back as a host address.
TEST_F(StoreObjectsTest, NativeFunctionsAreStoredByTheirRows) {
  TStoredNativeTable table;
  RefVar echo(MakeCFunction(StoredNativeEcho, 1, nullptr));
  RefVar holder(FrameOf({{"f", echo}, {"g", echo}}));
  unsigned long id = Write(holder);
  EXPECT_NE(Stream(id).find(StoredNativeValue(kStoredNativeEchoId, 1)), std::string::npos);
  GC();
  RefVar back(ReadBack(id));
  RefVar tag(Sym("f"));
  RefVar f(GetFrameSlotRef(back, tag));
  ASSERT_TRUE(IsArray(f));
  EXPECT_EQ(GetArraySlotRef(f, kCFunctionPtrSlot),
            HostFunctionWord(reinterpret_cast<void*>(StoredNativeEcho)));
  EXPECT_EQ(GetArraySlotRef(f, kCFunctionNumArgsSlot), MAKEINT(1));
  tag = Sym("g");
  EXPECT_EQ(GetFrameSlotRef(back, tag), f.Get());

  // A host function that no row carries, or a row bound for another count, cannot be stored.
  RefVar withoutRow(MakeCFunction(StoredNativeWithoutRow, 1, nullptr));
  RefVar otherCount(MakeCFunction(StoredNativeEcho, 2, nullptr));
  for (const RefVar* refused : {&withoutRow, &otherCount}) {
    RefVar lonely(FrameOf({{"f", refused->Get()}}));
    CaughtError caught = CatchError([&] { Write(lonely); });
    EXPECT_EQ(caught.name, "evt.ex.fr.store");
    EXPECT_EQ(caught.error, kStoreErrUnstorable);
  }

  struct Case {
    const char* name;
    Ref stored;
    long count;
    Ref read;
  };
  const Case cases[] = {
      {"bound row", static_cast<Ref>(kStoredNativeEchoId), 1,
       HostFunctionWord(reinterpret_cast<void*>(StoredNativeEcho))},
      {"row bound for another count", static_cast<Ref>(kStoredNativeEchoId), 2, NILREF},
      {"row never bound", static_cast<Ref>(kStoredNativeUnboundId), 1,
       static_cast<Ref>(kStoredNativeUnboundId)},
      {"host address", 0x12345678, 1, NILREF},
      {"negative word", MAKEINT(-8), 1, NILREF},
  };
  for (const Case& c : cases) {
    RefVar read(ReadBack(Crafted(StoredNativeValue(c.stored, c.count))));
    ASSERT_TRUE(IsArray(read)) << c.name;
    EXPECT_EQ(GetArraySlotRef(read, kCFunctionPtrSlot), c.read) << c.name;
  }
}

TEST_F(StoreObjectsTest, GraphsUpToTheLimitRoundTripAndDeeperOnesFail) {
  RefVar deepest(Nested(kMaxObjectNesting - 1));
  unsigned long id = Write(deepest);
  RefVar back(ReadBack(id));
  EXPECT_EQ(GraphMatcher({}).Match(deepest, back), "");

  RefVar tooDeep(Nested(kMaxObjectNesting));
  CaughtError caught = CatchError([&] { Write(tooDeep); });
  EXPECT_EQ(caught.name, "evt.ex.abt.stack");

  // A crafted stream nested far deeper than any writer goes.
  std::string stream;
  for (long k = 0; k < 200000; ++k)
    stream += std::string("\x05\x01", 2);
  stream += "\x0A";
  caught = ReadCrafted(stream);
  EXPECT_EQ(caught.name, "evt.ex.abt.stack");
  unsigned long crafted = Crafted(stream);
  TStoreObjectReader reader(fWrapper.get(), crafted, nullptr);
  EXPECT_EQ(reader.EachLargeObjectDo(
                [](TStoreWrapper*, unsigned long, long, void*) -> unsigned char { return 1; }, nullptr),
            0);
}

// The writer's working vectors (open containers, slot indexes, hint chunks, header bytes) are kept
// from one write to the next: a write after one that failed with containers open, and one after a
// write of many hint chunks, store the same bytes (all but the text object's id) as a writer made
// while another holds the kept vectors, which starts from vectors of its own.
TEST_F(StoreObjectsTest, AWriteAfterAFailedOneOrWithinAnotherStoresOnlyItsOwnGraph) {
  RefVar innermost(FrameOf({{"c", MAKEINT(3)}, {"d", MakeString("inner words")}}));
  RefVar middle(FrameOf({{"b", innermost.Get()}, {"e", MAKEINT(5)}}));
  RefVar entry(FrameOf({{"a", middle.Get()}, {"f", MakeString("outer words here")}, {"g", MAKEINT(7)}}));
  std::string words;
  while (words.size() < 300)
    words += "several hinted words ";
  RefVar longText(FrameOf({{"t", MakeString(words.c_str())}, {"u", MAKEINT(9)}}));
  RefVar deep(Nested(kMaxObjectNesting));
  RefVar failing(FrameOf({{"a", MAKEINT(1)}, {"deep", deep.Get()}, {"z", MakeString("left over")}}));
  auto withoutTextId = [&](unsigned long id) { return Contents(id).erase(8, 4); };

  std::string entryBytes;
  std::string longBytes;
  {
    TStoreObjectWriter outer(longText, fWrapper.get(), static_cast<unsigned long>(-1));
    outer.Prescan();
    unsigned long inner = Write(entry);
    entryBytes = withoutTextId(inner);
    EXPECT_EQ(GraphMatcher({}).Match(entry, RefVar(ReadBack(inner))), "");
    unsigned long id = outer.Write();
    longBytes = withoutTextId(id);
    EXPECT_GT(static_cast<unsigned char>(longBytes[12]), 5);
    EXPECT_EQ(GraphMatcher({}).Match(longText, RefVar(ReadBack(id))), "");
  }

  CaughtError caught = CatchError([&] { Write(failing); });
  EXPECT_EQ(caught.name, "evt.ex.abt.stack");
  unsigned long id = Write(entry);
  EXPECT_EQ(withoutTextId(id), entryBytes);
  EXPECT_EQ(GraphMatcher({}).Match(entry, RefVar(ReadBack(id))), "");
  id = Write(longText);
  EXPECT_EQ(withoutTextId(id), longBytes);
  id = Write(entry);
  EXPECT_EQ(withoutTextId(id), entryBytes);
}

TEST_F(StoreObjectsTest, TheLargeObjectWalkVisitsEveryLargeBinaryUntilStopped) {
  long stringClass = SymbolRef("string");
  std::string large1 = std::string("\x0C\0\0\0\x29", 5) + std::string("\0", 1) + Ref3(stringClass);
  std::string large2 = std::string("\x0C\0\0\0\x2A", 5) + std::string("\0", 1) + Ref3(stringClass);
  std::string stream = std::string("\x05\x03", 2) + std::string("\x03\x02\x07", 3) + Ref3(stringClass) +
                       "ab" + large1 + large2;
  unsigned long id = Crafted(stream);
  std::vector<unsigned long> seen;
  auto collect = [](TStoreWrapper*, unsigned long large, long, void* data) -> unsigned char {
    static_cast<std::vector<unsigned long>*>(data)->push_back(large);
    return 0;
  };
  {
    TStoreObjectReader reader(fWrapper.get(), id, nullptr);
    EXPECT_EQ(reader.EachLargeObjectDo(collect, &seen), 0);
  }
  EXPECT_EQ(seen, (std::vector<unsigned long>{0x29, 0x2A}));
  {
    TStoreObjectReader reader(fWrapper.get(), id, nullptr);
    EXPECT_EQ(reader.EachLargeObjectDo(
                  [](TStoreWrapper*, unsigned long, long, void*) -> unsigned char { return 1; }, nullptr),
              1);
  }
  // Reading with a collection list gathers the ids and loads nothing.
  CDynamicArray* ids = nullptr;
  RefVar back;
  {
    TStoreObjectReader reader(fWrapper.get(), id, &ids);
    back = reader.Read();
  }
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->Count(), 2);
  EXPECT_EQ(GetArraySlotRef(back, 1), NILREF);
  delete ids;
  // Loading them needs the soup layer.
  CaughtError caught = CatchError([&] { ReadBack(id); });
  EXPECT_EQ(caught.error, kStoreErrNotImplemented);
}

class StoredHintsTest : public StoreObjectsTest {
 protected:
  long Test(unsigned long id, std::initializer_list<const char*> words) {
    RefVar array(MakeArray(static_cast<long>(words.size())));
    long k = 0;
    for (const char* word : words)
      SetArraySlotRef(array, k++, MakeString(word));
    char* hints = GetWordsHints(array);
    if (hints == nullptr) return -1;
    long result = TestObjHints(hints, static_cast<long>(words.size()), fWrapper.get(), id);
    delete[] hints;
    return result;
  }
};

TEST_F(StoredHintsTest, StoredObjectsPassOnlyTheWordsTheirChunksHold) {
  std::string far(40, ' ');
  RefVar entry(FrameOf({{"a", MakeString("melon apple")}, {"b", MakeString((far + "kiwi grape").c_str())}}));
  unsigned long id = Write(entry);
  EXPECT_EQ(Contents(id)[12], 2);  // 63 characters
  EXPECT_EQ(Test(id, {"Melon"}), 1);
  EXPECT_EQ(Test(id, {"grape"}), 1);
  EXPECT_EQ(Test(id, {"melon", "grape"}), 1);  // two words in two chunks pass
  EXPECT_EQ(Test(id, {"melon grape"}), 0);     // one query string across two chunks fails
  EXPECT_EQ(Test(id, {"peach"}), 0);
  EXPECT_EQ(Test(id, {"an"}), -1);  // no hint at all

  RefVar nothing(FrameOf({{"n", MAKEINT(1)}}));
  unsigned long empty = Write(nothing);
  EXPECT_EQ(Contents(empty)[12], 1);
  EXPECT_EQ(Test(empty, {"melon"}), 0);

  // Bit 2 of the flags: text in large binaries, which hints do not cover.
  std::string bytes = Contents(empty);
  bytes[13] = static_cast<char>(bytes[13] | 4);
  fStore->SetContents(empty, bytes);
  EXPECT_EQ(Test(empty, {"melon"}), 1);
}

TEST_F(StoredHintsTest, QueriesOfAnyCountAndUnreadableChunks) {
  RefVar entry(FrameOf({{"a", MakeString("melon apple")}}));
  unsigned long id = Write(entry);
  std::vector<std::string> many(100, "melon");
  many[99] = "apple";
  RefVar array(MakeArray(100));
  for (long k = 0; k < 100; ++k)
    SetArraySlotRef(array, k, MakeString(many[static_cast<size_t>(k)].c_str()));
  char* hints = GetWordsHints(array);
  EXPECT_EQ(TestObjHints(hints, 100, fWrapper.get(), id), 1);
  delete[] hints;
  // A header that promises more chunks than the object has: the text test decides.
  std::string bytes = Contents(id);
  bytes[12] = 100;
  fStore->SetContents(id, bytes);
  EXPECT_EQ(Test(id, {"peach"}), 1);
}

TEST_F(StoredHintsTest, TextPastTheLastChunkMakesItAllOnes) {
  std::string text;
  for (int k = 0; k < 1700; ++k)
    text += "word ";
  RefVar entry(FrameOf({{"a", MakeString(text.c_str())}}));
  unsigned long id = Write(entry);
  std::string bytes = Contents(id);
  EXPECT_EQ(bytes[12], 1);  // 8,501 characters: one chunk
  EXPECT_EQ(bytes.substr(16, 8), std::string(8, '\xFF'));
  EXPECT_EQ(Test(id, {"peach"}), 1);
}

TEST_F(StoredHintsTest, WithHintsSwitchedOffObjectsHaveNoChunks) {
  InitHintsHandlers();  // reads the switch once; set it after
  gHostWriteNoWordHints = true;
  RefVar entry(FrameOf({{"a", MakeString("melon")}}));
  unsigned long id = Write(entry);
  gHostWriteNoWordHints = false;
  std::string bytes = Contents(id);
  EXPECT_EQ(bytes[12], 0);
  EXPECT_EQ(bytes[13], 0);
  EXPECT_EQ(Test(id, {"melon"}), 0);
  RefVar back(ReadBack(id));
  EXPECT_EQ(GraphMatcher({}).Match(entry, back), "");
}

TEST_F(StoreObjectsTest, GeneratedGraphsRoundTripWithCollectionsForced) {
  GraphGenerator generator(35);
  for (int round = 0; round < 60; ++round) {
    RefVar root(generator.Make(5));
    if (round % 3 == 0 && IsFrame(root)) {
      RefVar tag(Sym("_uniqueID"));
      SetFrameSlot(root, tag, RefVar(MAKEINT(round)));
    }
    gHeap->SetCollectOnEveryAllocation(round % 4 == 0);
    unsigned long id = Write(root);
    RefVar back(ReadBack(id));
    gHeap->SetCollectOnEveryAllocation(false);
    GraphMatcher matcher({true, true});
    matcher.fRoot = root;
    EXPECT_EQ(matcher.Match(root, back), "") << "round " << round;
  }
}

TEST_F(StoreObjectsTest, EntriesOfLeavesAndTextAndThoseWithNestedValuesRoundTripWithCollectionsForced) {
  // Frames of leaves, strings, binaries and shared objects (read straight), some with a nested frame,
  // array or small rect anywhere among them (what came before it read straight, text included, and the
  // rest from it on by the general loop), with and without the header words of an entry.
  GraphGenerator generator(20261220);
  const char* const names[] = {"n", "s", "r", "a", "b", "c", "d", "e", "f"};
  for (int round = 0; round < 120; ++round) {
    RefVar root(AllocateFrame());
    const long count = generator.Pick(0, 8);
    const long nestedAt = generator.Pick(0, 2) == 0 ? generator.Pick(0, count) : -1;
    for (long k = 0; k < count; ++k) {
      RefVar value(generator.Make(k == nestedAt ? 3 : 0));
      RefVar tag(Sym(names[k]));
      SetFrameSlot(root, tag, value);
    }
    if (round % 2 == 0) {
      RefVar id(Sym("_uniqueID"));
      RefVar time(Sym("_modTime"));
      SetFrameSlot(root, id, RefVar(MAKEINT(round)));
      SetFrameSlot(root, time, RefVar(MAKEINT(1000 + round)));
    }
    gHeap->SetCollectOnEveryAllocation(round % 3 == 0);
    unsigned long id = Write(root);
    RefVar back(ReadBack(id));
    RefVar again(ReadBack(id));
    gHeap->SetCollectOnEveryAllocation(false);
    GraphMatcher matcher({true, true});
    matcher.fRoot = root;
    EXPECT_EQ(matcher.Match(root, back), "") << "round " << round;
    GraphMatcher second({true, true});
    second.fRoot = root;
    EXPECT_EQ(second.Match(root, again), "") << "round " << round;
  }
}

// A frame of leaves, strings, binaries and shared values, now and then with a nested value among them,
// with or without an entry's header words: the forms one kept reader reads straight or by the loop.
Ref MixedEntry(GraphGenerator& generator, long round) {
  const char* const names[] = {"n", "s", "r", "a", "b", "c"};
  RefVar root(AllocateFrame());
  const long count = generator.Pick(0, 6);
  const long nestedAt = generator.Pick(0, 3) == 0 ? generator.Pick(0, count) : -1;
  for (long k = 0; k < count; ++k) {
    RefVar value(generator.Make(k == nestedAt ? 2 : 0));
    RefVar tag(Intern(names[k]));
    SetFrameSlot(root, tag, value);
  }
  if (round % 2 == 0) {
    RefVar id(Intern("_uniqueID"));
    RefVar time(Intern("_modTime"));
    SetFrameSlot(root, id, RefVar(MAKEINT(round)));
    SetFrameSlot(root, time, RefVar(MAKEINT(1000 + round)));
  }
  return root.Get();
}

// Objects rewritten where they are (other slots, other text or none, other hints), read in any order,
// by the kept reader and by readers of their own, and reads that fail midway on damaged bytes: each
// read answers the object as it is stored at that moment, and once any read ends the shared
// precedents are free again and the reader holds no handle.
void ReadEachAsStoredNow(TStore* store, TStoreWrapper* wrapper, const std::function<long()>& takenHandles) {
  GraphGenerator generator(20261221);
  std::mt19937 random(136);
  constexpr int kObjects = 4;
  RefVar models[kObjects];
  unsigned long ids[kObjects];
  auto write = [&](const RefVar& root, unsigned long id) {
    TStoreObjectWriter writer(root, wrapper, id);
    return writer.Write();
  };
  auto crafted = [&](const std::string& stream) {
    std::string bytes(16, '\0');
    PutBigEndian32(bytes.data(), 0xFFFFFFFF);
    PutBigEndian32(bytes.data() + 4, 0xFFFFFFFF);
    bytes += stream;
    unsigned long id = 0;
    EXPECT_EQ(store->NewObject(bytes.data(), long(bytes.size()), &id), 0);
    return id;
  };
  for (int k = 0; k < kObjects; ++k) {
    models[k] = MixedEntry(generator, k);
    ids[k] = write(models[k], static_cast<unsigned long>(-1));
  }
  // A plain array whose back reference names a position not yet read, and one cut short.
  const unsigned long early = crafted(std::string("\x05\x02\x0A\x09\x05", 5));
  const unsigned long cut = crafted(std::string("\x05\x03\x0A", 3));
  const long handles = takenHandles();
  long failed = 0;
  for (long round = 0; round < 400; ++round) {
    const int what = static_cast<int>(random() % 8);
    const int k = static_cast<int>(random() % kObjects);
    gHeap->SetCollectOnEveryAllocation(round % 5 == 0);
    if (what == 0) {
      models[k] = MixedEntry(generator, round);
      ids[k] = write(models[k], ids[k]);
    } else if (what == 1) {
      const bool backReference = random() % 2 == 0;
      CaughtError caught =
          CatchError([&] { TStoreObjectReader::ReadObject(wrapper, backReference ? early : cut, nullptr); });
      EXPECT_TRUE(caught.thrown) << round;
      EXPECT_EQ(caught.error, backReference ? -48219 : kStoreErrOutOfObject) << round;
      ++failed;
    } else {
      // Now and then through a reader of its own, whose text pipe decodes while the kept one's waits.
      RefVar back;
      if (what == 2) {
        TStoreObjectReader reader(wrapper, ids[k], nullptr);
        back = reader.Read();
      } else {
        back = TStoreObjectReader::ReadObject(wrapper, ids[k], nullptr);
      }
      gHeap->SetCollectOnEveryAllocation(false);
      GraphMatcher matcher({true, true});
      matcher.fRoot = models[k];
      EXPECT_EQ(matcher.Match(models[k], back), "") << "round " << round;
    }
    gHeap->SetCollectOnEveryAllocation(false);
    EXPECT_FALSE(gPrecedentsForReadingUsed) << round;
    EXPECT_EQ(takenHandles(), handles) << round;
  }
  EXPECT_GT(failed, 20);
}

TEST_F(StoreObjectsTest, AKeptReaderReadsEachObjectAsItIsStoredNowWhateverItReadBefore) {
  ReadEachAsStoredNow(fStore.get(), fWrapper.get(), [] { return gHeap->HandleCount() - FreeHandles(); });
}

TEST_F(StoreObjectsTest, AKeptReaderReadsAHostStoresObjectsAndTextsWhereTheyAreAsTheyAreStoredNow) {
  // A host store's objects and texts are read where the store keeps them.
  HostStorePtr host = MakeHostStore();
  host->Format();
  std::unique_ptr<TStoreWrapper> wrapper = MakeWrapper(host.get());
  ReadEachAsStoredNow(host.get(), wrapper.get(), [] { return gHeap->HandleCount() - FreeHandles(); });
  wrapper.reset();
}

// The write hook that a read's binaries pass through reads another object in the middle of the read.
struct SNestedRead {
  TStoreWrapper* wrapper = nullptr;
  unsigned long id = 0;
  long reads = 0;
  RefVar* result = nullptr;
};
SNestedRead gNestedRead;
void ReadAnotherObject(const ObjHeader*) {
  if (gNestedRead.reads > 0 || gNestedRead.wrapper == nullptr) return;
  ++gNestedRead.reads;
  *gNestedRead.result = TStoreObjectReader::ReadObject(gNestedRead.wrapper, gNestedRead.id, nullptr);
}

TEST_F(StoreObjectsTest, AReadWithinAKeptReadTakesAReaderOfItsOwn) {
  RefVar inner(FrameOf({{"i", MAKEINT(4)}, {"t", MakeString("inner text")}, {"x", MakeReal(2.5)}}));
  RefVar outer(FrameOf({{"n", MAKEINT(9)},
                        {"s", MakeString("the outer text")},
                        {"r", MakeReal(1.5)},
                        {"_uniqueID", MAKEINT(3)},
                        {"_modTime", MAKEINT(44)}}));
  const unsigned long innerId = Write(inner);
  const unsigned long outerId = Write(outer);
  RefVar nested;
  gNestedRead = {fWrapper.get(), innerId, 0, &nested};
  const ObjectWriteHook saved = gObjectWriteHook;
  gObjectWriteHook = ReadAnotherObject;
  RefVar back(TStoreObjectReader::ReadObject(fWrapper.get(), outerId, nullptr));
  gObjectWriteHook = saved;
  EXPECT_EQ(gNestedRead.reads, 1);
  gNestedRead = {};
  GraphMatcher outerMatcher({true, true});
  outerMatcher.fRoot = outer;
  EXPECT_EQ(outerMatcher.Match(outer, back), "");
  GraphMatcher innerMatcher({true, true});
  innerMatcher.fRoot = inner;
  EXPECT_EQ(innerMatcher.Match(inner, nested), "");
  EXPECT_FALSE(gPrecedentsForReadingUsed);
}

}  // namespace
