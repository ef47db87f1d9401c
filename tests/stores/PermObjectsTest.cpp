// Perm objects: storing into read-only stores, deleting with text and large binaries, copying by
// bytes between stores, and the text of stored objects, small, large and past 65,535 bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "stores/BigEndian.h"
#include "stores/LargeObjects.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "stores/StoreObjects.h"
#include "tests/stores/ObjectGraphs.h"

namespace {

// Records the large objects deleted; everything else is out of these tests' reach.
class TRecordingLargeObjects : public TNullLargeObjects {
 public:
  // Returns a real string, so that a test can see the text of a large binary arrive at the text
  // procedure.
  Ref LoadLargeBinary(TStoreWrapper*, unsigned long, long) override { return MakeString("large text"); }
  // Only notes the id, in the order of the calls; nothing is removed from the store.
  void DeleteLargeBinary(TStoreWrapper*, unsigned long id) override { deleted.push_back(id); }
  std::vector<unsigned long> deleted;
};

class PermObjectsTest : public StoreObjectTest {
 protected:
  void TearDown() override {
    // The recorder is a local of the test body and is gone by now, so the global pointer to it is
    // cleared before anything else is taken down.
    SetLargeObjects(nullptr);
    if (fCache != nullptr) ReleasePermObjectTextCache(fCache);
    StoreObjectTest::TearDown();
  }
  unsigned long Store(const RefVar& object, TStoreWrapper* wrapper = nullptr) {
    // Starts as -1, and `StorePermObject` writes the new object's id back through the reference.
    unsigned long id = static_cast<unsigned long>(-1);
    StorePermObject(object, wrapper != nullptr ? wrapper : fWrapper.get(), id, nullptr, nullptr);
    return id;
  }
  bool Exists(TStore* store, unsigned long id) {
    long size = 0;
    return store->GetObjectSize(id, &size) == kStoreErrNone;
  }
  // The text the procedure sees, as 8-bit characters with each zero kept.
  std::string Text(unsigned long id, long* result = nullptr, bool stop = false) {
    // The lambda must convert to a plain function pointer and so can capture nothing; its state
    // travels through the `data` pointer in this struct. `calls` tells a procedure that was never
    // called from one that was given no characters.
    struct Seen {
      std::string text;
      bool stop;
      int calls = 0;
    } seen{"", stop};
    long answer = WithPermObjectTextDo(
        fWrapper.get(), id,
        [](UniChar* characters, long count, void* data) -> unsigned char {
          auto* s = static_cast<Seen*>(data);
          ++s->calls;
          for (long i = 0; i < count; ++i)
            s->text.push_back(characters[i] == 0 ? '|' : static_cast<char>(characters[i]));
          return s->stop ? 1 : 0;
        },
        &seen, &fCache);
    if (result != nullptr) *result = answer;
    return seen.calls == 0 ? "(not called)" : seen.text;
  }

  // Passed by address to each `WithPermObjectTextDo`, so one cache can serve several calls in a
  // test. `TearDown` releases it while the store still exists.
  TObjTextDecompressor* fCache = nullptr;
};

TEST_F(PermObjectsTest, StoringNeedsAWrapperAndAWritableStore) {
  RefVar entry(FrameOf({{"a", MAKEINT(1)}}));
  unsigned long id = static_cast<unsigned long>(-1);
  EXPECT_EQ(CatchError([&] { StorePermObject(entry, nullptr, id, nullptr, nullptr); }).error, -48007);
  fStore->LockReadOnly();
  // Counted after the store is locked; the equal count below shows that the refusal came before
  // any counted store call, and the id is still -1.
  long calls = fStore->TotalCalls();
  CaughtError caught = CatchError([&] { StorePermObject(entry, fWrapper.get(), id, nullptr, nullptr); });
  fStore->UnlockReadOnly(1);
  EXPECT_EQ(caught.name, "evt.ex.fr.store");
  EXPECT_EQ(caught.error, kStoreErrReadOnly);
  EXPECT_EQ(fStore->TotalCalls(), calls);
  EXPECT_EQ(id, static_cast<unsigned long>(-1));

  // Starts as 1, so the 0 checked below must have been written by the call.
  unsigned char copied = 1;
  StorePermObject(entry, fWrapper.get(), id, nullptr, &copied);
  EXPECT_EQ(copied, 0);
  RefVar back(LoadPermObject(fWrapper.get(), id, nullptr));
  EXPECT_EQ(GraphMatcher({}).Match(entry, back), "");
}

TEST_F(PermObjectsTest, DeletingTakesTheTextAndEveryLargeBinary) {
  RefVar entry(FrameOf({{"a", MakeString("melon")}}));
  unsigned long id = Store(entry);
  // Bytes 8 to 11 of a stored object hold the id of its text object, high byte first. It has to be
  // read before the delete, since the object's bytes are gone afterwards.
  uint32_t text = GetBigEndian32(fStore->Contents(id).data() + 8);
  DeletePermObject(fWrapper.get(), id);
  EXPECT_FALSE(Exists(fStore.get(), id));
  EXPECT_FALSE(Exists(fStore.get(), text));

  // Two large binaries in a plain array, with the text of another string.
  unsigned long other = Store(entry);
  // Keeps the 24-byte header, with its text id, and replaces what follows. The flag is set by hand
  // because the entry was stored without large binaries.
  std::string bytes = fStore->Contents(other).substr(0, 24);
  bytes[13] = static_cast<char>(bytes[13] | kStoreFlagLargeBinaries);
  const char large[] = {0x05, 0x02, 0x0C, 0, 0, 0, 0x51, 0, 0, 0, 0, 0x0C, 0, 0, 0, 0x52, 0, 0, 0, 0};
  fStore->SetContents(other, bytes + std::string(large, sizeof large));
  TRecordingLargeObjects recorder;
  SetLargeObjects(&recorder);
  text = GetBigEndian32(bytes.data() + 8);
  DeletePermObject(fWrapper.get(), other);
  // The ids come in the order they stand in the stream. The text object, still named by the kept
  // header, must go as well.
  EXPECT_EQ(recorder.deleted, (std::vector<unsigned long>{0x51, 0x52}));
  EXPECT_FALSE(Exists(fStore.get(), other));
  EXPECT_FALSE(Exists(fStore.get(), text));
}

TEST_F(PermObjectsTest, CopiesGoByBytesWithReferencesRewritten) {
  CountingStorePtr targetStore = MakeCountingStore();
  std::unique_ptr<TStoreWrapper> target = MakeWrapper(targetStore.get());
  // The target's tables already hold other maps and symbols, so its references differ.
  RefVar filler(FrameOf({{"zz", Sym("other")}, {"yy", MAKEINT(2)}}));
  Store(filler, target.get());

  RefVar first(FrameOf({{"name", MakeString("melon")}, {"kind", Sym("fruit")}, {"list", MakeArray(2)}}));
  RefVar second(FrameOf({{"name", MakeString("apple")}, {"kind", Sym("tree")}, {"list", NILREF}}));
  unsigned long a = Store(first);
  unsigned long b = Store(second);
  // Taken after the filler is stored, so its calls do not count. Two objects and two texts make at
  // least 4; new table entries may add more, hence the lower bound.
  long before = targetStore->Calls("NewObject(data)");
  // Both copies are made between one start and one end call, and the second must reuse the map
  // reference made for the first.
  target->StartCopyMaps_Symbols();
  unsigned long copyA = CopyPermObject(a, fWrapper.get(), target.get());
  unsigned long copyB = CopyPermObject(b, fWrapper.get(), target.get());
  target->EndCopyMaps_Symbols();
  // An object and a text object each, besides the target's tables.
  std::string bytesA = targetStore->Contents(copyA);
  uint32_t textA = GetBigEndian32(bytesA.data() + 8);
  EXPECT_NE(textA, 0u);
  EXPECT_EQ(targetStore->Contents(textA), fStore->Contents(GetBigEndian32(fStore->Contents(a).data() + 8)));
  EXPECT_GE(targetStore->Calls("NewObject(data)") - before, 4);
  // The same map, one reference.
  std::string bytesB = targetStore->Contents(copyB);
  // The four bytes after the 24-byte header hold the map reference. `first` and `second` have the
  // same slot names in the same order, so these bytes must agree although the values differ.
  EXPECT_EQ(bytesA.substr(24, 4), bytesB.substr(24, 4));
  for (auto [copy, original] : {std::pair{copyA, first.Get()}, std::pair{copyB, second.Get()}}) {
    RefVar expected(original);
    RefVar back(LoadPermObject(target.get(), copy, nullptr));
    EXPECT_EQ(GraphMatcher({}).Match(expected, back), "");
  }
}

// A damaged map can repeat a name. Writing sorts a frame's map; the repeated name keeps its order, so
// the frame read back (and a copy of it, which the matcher pairs occurrence by occurrence) finds the
// same value under it first.
TEST_F(PermObjectsTest, ARepeatedNameKeepsItsOrderWhenWritten) {
  constexpr long kSlots = 40;
  RefVar tags(MakeArray(kSlots));
  for (long i = 0; i < kSlots; ++i) {
    // Slots 0, 3, 6 and so on to 39 are named "twice", 14 of the 40; the other names occur once.
    std::string name = i % 3 == 0 ? "twice" : "t" + std::to_string(i);
    SetArraySlotRef(tags, i, RefVar(Intern(name.c_str())));
  }
  // The map is built straight from the tags, because setting slots by name would not give one name
  // several slots.
  RefVar frame(AllocateFrameWithMap(RefVar(AllocateMapWithTags(RefVar(NILREF), tags))));
  for (long i = 0; i < kSlots; ++i)
    SetArraySlotRef(frame, i, MAKEINT(i));
  RefVar back(LoadPermObject(fWrapper.get(), Store(frame), nullptr));
  RefVar twice(Intern("twice"));
  // Each value is its slot's index, so the value found tells which occurrence came first. A sort
  // that did not keep equal names in order could give 3 or another multiple of 3 here.
  EXPECT_EQ(GetFrameSlotRef(back, twice), MAKEINT(0));
  EXPECT_EQ(GraphMatcher({}).Match(frame, back), "");
}

TEST_F(PermObjectsTest, ACopyOfBytesRefusesALargeBinary) {
  std::vector<char> stream = {0x05, 0x01, 0x0C, 0, 0, 0, 1, 0, 0, 0, 0};
  CaughtError caught = CatchError([&] {
    CopyObjectReferences(stream.data(), static_cast<long>(stream.size()), 0, fWrapper.get(), fWrapper.get());
  });
  EXPECT_EQ(caught.error, kStoreErrDamaged);
  // Five bytes end the stream inside the id that follows 0x0C, so the copy must notice the end of
  // the data before it can refuse the large binary.
  stream.resize(5);
  caught = CatchError([&] {
    CopyObjectReferences(stream.data(), static_cast<long>(stream.size()), 0, fWrapper.get(), fWrapper.get());
  });
  EXPECT_EQ(caught.error, kStoreErrOutOfObject);
}

TEST_F(PermObjectsTest, TheTextProcedureSeesEveryStringWithItsZero) {
  RefVar entry(FrameOf({{"a", MakeString("melon")}, {"b", MAKEINT(3)}, {"c", MakeString("pie")}}));
  unsigned long id = Store(entry);
  long result = -1;
  EXPECT_EQ(Text(id, &result), "melon|pie|");
  EXPECT_EQ(result, 0);
  // Both strings arrive even when the procedure asks to stop, as they come in a single call; the
  // request shows only in the answer, 1 instead of 0.
  EXPECT_EQ(Text(id, &result, true), "melon|pie|");
  EXPECT_EQ(result, 1);
  // An object without strings has no text to deliver, so the procedure is not called and the
  // answer stays 0.
  RefVar textless(FrameOf({{"b", MAKEINT(3)}}));
  EXPECT_EQ(Text(Store(textless), &result), "(not called)");
  EXPECT_EQ(result, 0);
}

TEST_F(PermObjectsTest, LargeTextsAreDeliveredWhole) {
  // Lengths include the closing zero. At 2 bytes a character, 1499 gives 2998 bytes, just under
  // the pipe's threshold, 3000 gives 6000, and 35000 gives 70,000.
  for (long length : {1499L, 3000L, 35000L}) {
    std::string text;
    // Steps of 7 visit all 26 letters before repeating, and `k / 26` shifts each following run by
    // one, so a piece of text lost or delivered twice would normally show in the comparison.
    for (long k = 0; text.size() + 1 < static_cast<size_t>(length); ++k)
      text += static_cast<char>('a' + (k * 7 + k / 26) % 26);
    text.resize(static_cast<size_t>(length - 1));
    RefVar entry(FrameOf({{"a", MakeString(text.c_str())}}));
    unsigned long id = Store(entry);
    std::string seen = Text(id);
    // 2 bytes a character: 3,000 bytes and more go through a read pipe, 70,000 past the 16-bit length.
    EXPECT_EQ(seen.size(), text.size() + 1) << length;
    EXPECT_EQ(seen, text + "|") << length;
    if (length == 35000) {
      // The header keeps only the low 16 bits of the byte length: 70,000 is stored as 4464. The
      // full text must arrive all the same.
      EXPECT_EQ(GetBigEndian16(fStore->Contents(id).data() + 14), (2 * length) & 0xFFFF);
    }
  }
}

TEST_F(PermObjectsTest, StringLargeBinariesReachTheTextProcedure) {
  RefVar entry(FrameOf({{"a", MAKEINT(1)}}));
  unsigned long id = Store(entry);
  // The large binary's class is written as this wrapper's reference to the symbol `string`, so it
  // has to be looked up here and cannot be a fixed number.
  long stringClass = fWrapper->SymbolToReference(RefVar(Sym("string")));
  std::string bytes = fStore->Contents(id).substr(0, 24);
  bytes[13] = static_cast<char>(bytes[13] | kStoreFlagLargeBinaries | kStoreFlagStringLargeBinary);
  // The length 5 is given because the literal contains zeros and would otherwise end at the first
  // one. The class reference follows in four bytes, high byte first, with the top one 0.
  std::string large = std::string("\x0C\0\0\0\x33", 5) + std::string{0, static_cast<char>(stringClass >> 16),
                                                                     static_cast<char>(stringClass >> 8),
                                                                     static_cast<char>(stringClass)};
  fStore->SetContents(id, bytes + large);
  TRecordingLargeObjects recorder;
  SetLargeObjects(&recorder);
  // The entry itself holds no string, so this text can only come from the recorder's
  // `LoadLargeBinary`; the bar shows that its closing zero is delivered too.
  EXPECT_EQ(Text(id), "large text|");
}

}  // namespace
