// Registered dictionaries: ids from 200, custom ones, unregistering with the later entries' indices
// lowered, disposal by id, reading and replacing data (refused for ROM dictionaries and for data of
// another kind), converting capitals out of attributes, and completions with a capital restored.
#include <gtest/gtest.h>

#include "packages/native/GlueTables.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "tests/packages/native/GlueTestFixture.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace dictionary_natives_test {
namespace {

using natives_test_support::DictionaryNativesTest;

// Each test starts from a known state: one dictionary is already listed and the id counter is at
// its first value. Test dictionaries are built through the natives themselves, registered, and
// then checked from two sides, the native list of entries in `gDictList` and the array that
// `Dictionaries()` returns. The two must stay in step, so a registration or disposal is judged by
// both lengths and by the `index` in the entry. Word lookups show whether a dictionary is still
// open: in these tests 3 is the answer for a word it holds and -6 for one it lacks.
class RegisteredDictionariesTest : public DictionaryNativesTest {
 protected:
  void SetUp() override {
    DictionaryNativesTest::SetUp();
    // The counter is a global that outlives a test, so without this reset the ids 200, 201 and 202
    // expected below would depend on which tests ran before.
    gNextCustomDictionaryID = kFirstCustomDictionaryID;
    // The one entry made here takes index 0, so the first dictionary a test registers lands at
    // index 1 and the second at index 2.
    BuildList({{40, 4, 0, {{"hello", 0}}}});
  }
  // A frame holding a new dictionary of the kind with the words (attribute 0).
  Ref Frame(uint8_t kind, std::initializer_list<const char*> words) {
    RefVar frame(AllocateFrame());
    FZerithNew(frame, RefVar(MAKEINT(kind)), RefVar(MAKEINT(1)));
    for (const char* word : words)
      FZerithAddWord(frame, RefVar(Str(std::string(word))), RefVar(MAKEINT(0)));
    // The result is a bare `Ref`; the callers put it into a `RefVar` at once, before anything else
    // is allocated.
    return frame.Get();
  }
  // Answers null when no entry with an open dictionary carries the id, which is how the tests see
  // that an entry is gone. The tests search afresh after each change and keep no entry pointer
  // across one.
  static SDictListEntry* EntryOf(long id) {
    for (unsigned long k = 0; k < gDictList->Count(); ++k) {
      auto* entry = reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
      // The null test has to come first, because the id is read out of the dictionary's own block.
      if (entry->dictionary != nullptr && ZerithBlock(entry->dictionary)->dictionaryId == id) return entry;
    }
    return nullptr;
  }
  // Copies the contents out, so that a comparison does not depend on a pointer into the object
  // heap.
  static std::vector<uint8_t> Bytes(Ref binary) {
    const auto* data = reinterpret_cast<const uint8_t*>(BinaryData(binary));
    return std::vector<uint8_t>(data, data + Length(binary));
  }
  static Ref Binary(const std::vector<uint8_t>& bytes) {
    RefVar binary(AllocateBinary(RefVar(Intern("dictdata")), static_cast<long>(bytes.size())));
    // The data pointer is taken only after the allocation, while `binary` holds the new object.
    std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
    return binary.Get();
  }
};

// Both ways of registering draw on the same counter, so the second dictionary gets 201 although it
// goes through the other native.
TEST_F(RegisteredDictionariesTest, RegistrationsGetIdsFrom200AndJoinTheList) {
  RefVar first(Frame(kZerithTrie8 | kZerithModifiable, {"one"}));
  RefVar second(Frame(kZerithTrie8 | kZerithModifiable, {"two"}));
  EXPECT_EQ(FZerithRegisterDictionary(first), MAKEINT(200));
  EXPECT_EQ(FAddDictionary(RefVar(NILREF), second, RefVar(Intern("custom"))), MAKEINT(201));
  EXPECT_EQ(FindDictionaryFrame(201), second.Get());
  ASSERT_NE(EntryOf(200), nullptr);
  // Only the dictionary added through `FAddDictionary` is flagged as custom; plain registration
  // leaves the flag at 0.
  EXPECT_EQ(EntryOf(200)->custom, 0);
  EXPECT_EQ(EntryOf(201)->custom, 1);
  EXPECT_EQ(EntryOf(201)->index, 2u);
  EXPECT_EQ(Length(Dictionaries()), 3);
  // Registering again keeps the one entry.
  EXPECT_EQ(FZerithRegisterDictionary(first), MAKEINT(200));
  // One dictionary from the set-up and two registered make 3; a duplicate entry for `first` would
  // make 4.
  EXPECT_EQ(Length(Dictionaries()), 3);
  EXPECT_EQ(gDictList->Count(), 3u);
}

TEST_F(RegisteredDictionariesTest, AFrameWithoutADictionaryChangesNothing) {
  RefVar empty(AllocateFrame());
  // The refusal has to come before any change: neither the array nor the native list grows, and
  // the counter still stands at 200, so a failed call uses up no id.
  EXPECT_EQ(ThrownMessage([&] { FZerithRegisterDictionary(empty); }), kDictNotInitialized);
  EXPECT_EQ(Length(Dictionaries()), 1);
  EXPECT_EQ(gDictList->Count(), 1u);
  EXPECT_EQ(gNextCustomDictionaryID, 200);
}

// The three dictionaries get ids 200 to 202 at indices 1 to 3. Taking out the middle one moves the
// last from index 3 to 2, in its entry and in the array alike, while its id stays 202.
TEST_F(RegisteredDictionariesTest, UnregisteringLowersTheLaterIndicesAndKeepsTheDictionaryOpen) {
  RefVar a(Frame(kZerithTrie8 | kZerithModifiable, {"a"}));
  RefVar b(Frame(kZerithTrie8 | kZerithModifiable, {"b"}));
  RefVar c(Frame(kZerithTrie8 | kZerithModifiable, {"c"}));
  for (const RefVar* frame : {&a, &b, &c})
    FZerithRegisterDictionary(*frame);
  EXPECT_EQ(FZerithUnregisterDictionary(b), b.Get());
  EXPECT_EQ(EntryOf(201), nullptr);
  EXPECT_EQ(EntryOf(202)->index, 2u);
  EXPECT_EQ(GetArraySlotRef(Dictionaries(), 2), c.Get());
  // Unregistering clears the id in the frame but does not close the dictionary, so the lookup on
  // the next line still finds "b".
  EXPECT_EQ(Get(b, "dictID"), NILREF);
  EXPECT_EQ(RINT(FZerithLookupWord(b, RefVar(Str(u"b")), RefVar(NILREF))), 3);
  // Disposal goes further than unregistering: the entry goes and the dictionary is closed, so the
  // last lookup in this test throws. A second disposal, or an unknown id, answers NIL and does not
  // throw.
  EXPECT_EQ(FDisposeDictionary(RefVar(NILREF), RefVar(MAKEINT(202))), TRUEREF);
  EXPECT_EQ(FDisposeDictionary(RefVar(NILREF), RefVar(MAKEINT(202))), NILREF);
  EXPECT_EQ(FDisposeDictionary(RefVar(NILREF), RefVar(MAKEINT(999))), NILREF);
  // The dictionary from the set-up and `a` are left.
  EXPECT_EQ(Length(Dictionaries()), 2);
  EXPECT_EQ(ThrownMessage([&] { FZerithLookupWord(c, RefVar(Str(u"c")), RefVar(NILREF)); }),
            kDictNotInitialized);
}

// Packages' native code reaches the disposal through its jump-table row once the natives have started,
// with the receiver and the id as `RefVar`s.
class DisposalGlueTest : public glue_test_fixture::GlueFixture<RegisteredDictionariesTest> {
 protected:
  void SetUp() override {
    RegisteredDictionariesTest::SetUp();
    MakeWorld();
  }
  // Reverse order of the set-up: the world goes first, while the object system under it still
  // stands.
  void TearDown() override {
    DropWorld();
    RegisteredDictionariesTest::TearDown();
  }
};

TEST_F(DisposalGlueTest, NativeCodeDisposesARegisteredDictionaryThroughItsRow) {
  // The rows are filled by this call, so it has to come before the row is looked up or called.
  RegisterDictionaryNatives();
  EXPECT_TRUE(PackageNativeCPUAnswers("FDisposeDictionary"));
  RefVar frame(Frame(kZerithTrie8 | kZerithModifiable, {"a"}));
  EXPECT_EQ(FZerithRegisterDictionary(frame), MAKEINT(200));
  unsigned int self = fWorld->NewRefVar(NILREF);
  // The arguments cross over as `RefVar`s made in the world, and the answer has to be turned back
  // with `ToHost` before it can be compared with a host `Ref`.
  auto dispose = [&](Ref id) {
    return fWorld->ToHost(Call("FDisposeDictionary", {self, fWorld->NewRefVar(id)}));
  };
  EXPECT_EQ(dispose(MAKEINT(200)), TRUEREF);
  EXPECT_EQ(EntryOf(200), nullptr);
  EXPECT_EQ(Length(Dictionaries()), 1);
  // Gone, never registered, and not an id at all: NIL, nothing changed.
  RefVar text(Str(u"200"));
  for (Ref id : {MAKEINT(200), MAKEINT(999), text.Get()}) EXPECT_EQ(dispose(id), NILREF);
  EXPECT_EQ(Length(Dictionaries()), 1);
}

TEST_F(RegisteredDictionariesTest, DataOfAnInMemoryDictionaryIsReadAndReplaced) {
  RefVar frame(Frame(kZerithTrie8 | kZerithModifiable, {"a"}));
  RefVar id(FZerithRegisterDictionary(frame));
  RefVar data(FGetDictionaryData(RefVar(NILREF), id));
  EXPECT_EQ(Bytes(data.Get()), (std::vector<uint8_t>{0x61, 0x1F, 0x61, 0x30, 0x00}));
  RefVar other(Frame(kZerithTrie8 | kZerithModifiable, {"b", "c"}));
  RefVar otherId(FZerithRegisterDictionary(other));
  RefVar replacement(FGetDictionaryData(RefVar(NILREF), otherId));
  // NIL is also the answer for an unknown id, as the last line of this test shows, so the return
  // value does not tell whether data was replaced; the lookups that follow do.
  EXPECT_EQ(FSetDictionaryData(RefVar(NILREF), id, replacement), NILREF);
  EXPECT_EQ(RINT(FZerithLookupWord(frame, RefVar(Str(u"c")), RefVar(NILREF))), 3);
  // The replacement is total: the old word "a" is gone and nothing is merged.
  EXPECT_EQ(RINT(FZerithLookupWord(frame, RefVar(Str(u"a")), RefVar(NILREF))), -6);
  EXPECT_EQ(FGetDictionaryData(RefVar(NILREF), RefVar(MAKEINT(777))), NILREF);
  EXPECT_EQ(FSetDictionaryData(RefVar(NILREF), RefVar(MAKEINT(777)), replacement), NILREF);
}

TEST_F(RegisteredDictionariesTest, DataOfAnotherKindOrNoDictionaryIsRefusedAndTheOldKept) {
  RefVar frame(Frame(kZerithTrie8 | kZerithModifiable, {"a"}));
  RefVar id(FZerithRegisterDictionary(frame));
  const std::vector<std::vector<uint8_t>> bad = {
      {0x61, 0x2F, 0x61, 0x30, 0x00, 0x00},  // another attribute size
      {0x61, 0x07},                          // not modifiable
      {0x61, 0x1F, 0x61, 0x99},              // no dictionary
      {0x00, 0x00},
  };
  for (const std::vector<uint8_t>& bytes : bad) {
    RefVar binary(Binary(bytes));
    EXPECT_EQ(ThrownMessage([&] { FSetDictionaryData(RefVar(NILREF), id, binary); }),
              kNotDictionaryDataOfKind);
  }
  // A value that is not a binary at all is refused with the same message as bad bytes.
  EXPECT_EQ(ThrownMessage([&] { FSetDictionaryData(RefVar(NILREF), id, RefVar(MAKEINT(3))); }),
            kNotDictionaryDataOfKind);
  // The old word is still found after five refusals, so the new data is checked before the old is
  // given up.
  EXPECT_EQ(RINT(FZerithLookupWord(frame, RefVar(Str(u"a")), RefVar(NILREF))), 3);
}

TEST_F(RegisteredDictionariesTest, ROMDictionariesRefuseReadsAndReplacements) {
  // Leaving out `kZerithModifiable` is what makes this count as a ROM dictionary.
  RefVar frame(Frame(kZerithTrie8, {"a"}));
  RefVar id(FZerithRegisterDictionary(frame));
  RefVar binary(Binary({0x61, 0x07}));
  EXPECT_EQ(ThrownMessage([&] { FGetDictionaryData(RefVar(NILREF), id); }), kNotAllowedInROM);
  EXPECT_EQ(ThrownMessage([&] { FSetDictionaryData(RefVar(NILREF), id, binary); }), kNotAllowedInROM);
}

// "ny" with 0x40 becomes "NY" and "bob" with 0x80 becomes "Bob", both with attribute 0 afterwards;
// "cat" with 3 has neither bit and keeps its spelling and its attribute.
TEST_F(RegisteredDictionariesTest, ConversionMovesCapitalsFromAttributesIntoTheWords) {
  RefVar frame(Frame(kZerithTrie8 | kZerithModifiable, {}));
  FZerithAddWord(frame, RefVar(Str(u"ny")), RefVar(MAKEINT(0x40)));
  FZerithAddWord(frame, RefVar(Str(u"bob")), RefVar(MAKEINT(0x80)));
  FZerithAddWord(frame, RefVar(Str(u"cat")), RefVar(MAKEINT(3)));
  RefVar id(FZerithRegisterDictionary(frame));
  RefVar data(FGetDictionaryData(RefVar(NILREF), id));
  // The answer is NIL on success too; the conversion is done in the binary passed in, which is why
  // `data` itself is examined next.
  EXPECT_EQ(FConvertDictionaryData(RefVar(NILREF), data), NILREF);
  RefVar converted(AllocateFrame());
  // A frame with nothing but the `dict` slot is enough for a lookup, so the converted data can be
  // read without registering it.
  Set(converted, "dict", data.Get());
  RefVar info(AllocateFrame());
  EXPECT_EQ(RINT(FZerithLookupWord(converted, RefVar(Str(u"NY")), info)), 3);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(0));
  EXPECT_EQ(RINT(FZerithLookupWord(converted, RefVar(Str(u"Bob")), info)), 3);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(0));
  EXPECT_EQ(RINT(FZerithLookupWord(converted, RefVar(Str(u"cat")), info)), 3);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(3));
  // The capital is now part of the word itself, so the lower-case spelling no longer matches.
  EXPECT_EQ(RINT(FZerithLookupWord(converted, RefVar(Str(u"bob")), RefVar(NILREF))), -6);
  EXPECT_EQ(FConvertDictionaryData(RefVar(NILREF), RefVar(NILREF)), NILREF);
}

// `FZerithResult` is given no dictionary: it reports the latest engine call, whichever frame that
// was for, so it has to be read before the next one.
TEST_F(RegisteredDictionariesTest, TheEngineResultIsAnsweredAsAnInteger) {
  RefVar frame(Frame(kZerithTrie8 | kZerithModifiable, {"a"}));
  FZerithAddWord(frame, RefVar(Str(u"a")), RefVar(MAKEINT(0)));
  EXPECT_EQ(FZerithResult(RefVar(NILREF)), MAKEINT(4));  // already there
  // Deleting a word that is absent gives the same 4 as adding one that is present.
  FZerithDeleteWord(frame, RefVar(Str(u"zz")));
  EXPECT_EQ(FZerithResult(RefVar(NILREF)), MAKEINT(4));
  // The failure is not thrown; it shows only in the negative result.
  FZerithNew(frame, RefVar(MAKEINT(0)), RefVar(MAKEINT(0)));
  EXPECT_EQ(FZerithResult(RefVar(NILREF)), MAKEINT(-3));
}

}  // namespace
}  // namespace dictionary_natives_test
