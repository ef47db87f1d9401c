// Chains of dictionaries over a small dictionary list in a test world: which dictionaries a
// configuration chains and in which order (input masks, custom dictionaries, linked rings, the symbols
// dictionary), the marked position, case variants, and lookups with variants against a model.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/views/ViewTestHost.h"

namespace dictionary_chains_test {
namespace {

// Describes one dictionary for Build. The first five fields become slots of the dictionary's
// frame, while `custom` and `words` go straight into the finished list entry, because no slot is
// written for them.
struct SDictSpec {
  long id;
  long type;
  long status;
  long domain;
  long linked;  // -1: nil
  bool custom;
  std::vector<std::string> words;
};

// The entries differ so that a wrong choice shows in the ids: 50 and 60 have the same domain as 0,
// yet the mask 0x400000 must bring in neither, and 35 and 36 link to each other. Dictionaries of
// type 0, 1 and 4 turn up in the chains at index 0, 1 and 2.
const std::vector<SDictSpec> kList = {
    {0, 0, 1, 0x400000, -1, false, {"hello", "apple"}},
    {3, 0, 1, 0x2800, -1, false, {"three"}},
    {100, 4, 1, 0x100000, -1, false, {"noon"}},
    {35, 1, 1, 0x400000, 36, false, {"mine"}},
    {36, 1, 1, 0, 35, false, {"yours"}},
    {40, 4, 1, 0, -1, false, {"+", "hello"}},
    {6, 0, 0, 0, -1, false, {"six"}},
    {50, 2, 1, 0x400000, -1, false, {"never"}},
    {60, 0, 1, 0x400000, -1, true, {"custom"}},
};

// The list over the object system alone, or over the view test host for the chains of the key view.
template <typename Base>
class ChainsFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    if constexpr (!std::is_base_of_v<ViewTest, Base>) InitObjects();
    Build(kList);
  }
  // The chains refer to dictionaries of the list, so they go first, then the list, then the world
  // beneath both.
  void TearDown() override {
    DoneChains(fChains);
    DoneDictionaries();
    Base::TearDown();
  }

  static void Set(const RefVar& frame, const char* name, Ref value) {
    RefVar tag(Intern(name));
    RefVar v(value);
    SetFrameSlot(frame, tag, v);
  }

  // Works in two passes: the specs become frames that InitDictionaryList turns into the list, then
  // entry k is filled from specs[k]. A test that wants another list has to call DoneDictionaries
  // before calling this again, since SetUp has already built one.
  void Build(const std::vector<SDictSpec>& specs) {
    RefVar list(MakeArray(0));
    for (const SDictSpec& spec : specs) {
      RefVar frame(AllocateFrame());
      Set(frame, "dictID", MAKEINT(spec.id));
      Set(frame, "ROMDictID", NILREF);
      Set(frame, "dictType", MAKEINT(spec.type));
      Set(frame, "status", MAKEINT(spec.status));
      Set(frame, "domainType", MAKEINT(spec.domain));
      // Zero is a real id (the main words), so only a negative number stands for no link.
      Set(frame, "linkedDictID", spec.linked >= 0 ? MAKEINT(spec.linked) : NILREF);
      AddArraySlot(list, frame);
    }
    InitDictionaryList(list);
    for (size_t k = 0; k < specs.size(); ++k) {
      // Made before the entry is taken: allocation may move the list's block.
      ZerithDictionary dictionary = Entry(k)->dictionary;
      // An entry that already has a dictionary keeps it. A new one gets one attribute byte per
      // word, enough for the 128 stored with "apple".
      if (dictionary == nullptr) dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
      // Ids() and the lookups report this id from the block, not the `dictID` slot of the frame,
      // so both are set to the same number.
      ZerithBlock(dictionary)->dictionaryId = specs[k].id;
      for (const std::string& word : specs[k].words)
        AddWord(dictionary, 0, word.c_str(), word == "apple" ? 128 : 0);
      Entry(k)->dictionary = dictionary;
      Entry(k)->custom = specs[k].custom ? 1 : 0;
    }
  }

  // The index is the position in the specs, not the dictionary's id: with kList, Entry(3) is
  // dictionary 35.
  static SDictListEntry* Entry(size_t k) { return reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k)); }

  // The ids of each chain; an empty list for a chain that was not made.
  std::vector<std::vector<int64_t>> Ids() {
    // A chain that was made but holds nothing gives the same empty list as one that was not made,
    // so the expectations do not tell the two apart.
    std::vector<std::vector<int64_t>> ids(kChainCount);
    for (long c = 0; c < kChainCount; ++c)
      if (fChains[c] != nullptr)
        for (unsigned long k = 0; k < fChains[c]->Count(); ++k)
          ids[c].push_back(ZerithBlock(fChains[c]->PositionToHandle(k))->dictionaryId);
    return ids;
  }

  // `dictionaries` may be nil, a single integer id or an array of ids; the tests pass all three.
  // The result is a bare Ref, so callers put it in a RefVar at once.
  Ref Configuration(long mask, Ref dictionaries, bool inhibit) {
    RefVar frame(AllocateFrame());
    Set(frame, "inputmask", MAKEINT(mask));
    Set(frame, "dictionaries", dictionaries);
    Set(frame, "inhibitSymbolsDictionary", inhibit ? TRUEREF : NILREF);
    return frame.Get();
  }

  // Starts with null chains, because TearDown calls DoneChains even after tests that built none
  // here.
  TDictChains fChains{};
};

using DictionaryChainsTest = ChainsFixture<ObjectSystemTest>;

TEST_F(DictionaryChainsTest, AConfigurationChainsWhatItsMaskAndDictionariesSelect) {
  RefVar customPair(MakeArray(0));
  AddArraySlot(customPair, RefVar(MAKEINT(100)));
  AddArraySlot(customPair, RefVar(MAKEINT(3)));
  struct SCase {
    const char* what;
    long mask;
    Ref dictionaries;
    bool inhibit;
    std::vector<std::vector<int64_t>> expected;
  };
  // Dictionary 3 has the domain 0x2800, which is 0x2000 and 0x800 together: 0x2000 selects it,
  // 0x800 alone does not. In the case with customs it is named by id and matched by the mask as
  // well, yet is chained once. The symbols dictionary 40 comes last in its chain, after 100,
  // unless it is inhibited.
  std::vector<SCase> cases = {
      {"words: the linked ring brings each once", 0x400000, NILREF, false, {{0}, {35, 36}, {40}}},
      {"inhibited symbols", 0x400000, NILREF, true, {{0}, {35, 36}, {}}},
      {"one custom dictionary and no domain", 0, MAKEINT(60), false, {{60}, {}, {40}}},
      {"customs first, then the mask", 0x2000, customPair.Get(), false, {{3}, {}, {100, 40}}},
      {"two domains", 0x102000, NILREF, false, {{3}, {}, {100, 40}}},
      {"a flag below the chained mask", 0x800, NILREF, false, {{}, {}, {40}}},
      {"an unknown custom id is dictionary 6", 0, MAKEINT(999), true, {{6}, {}, {}}},
  };
  for (const SCase& c : cases) {
    RefVar configuration(Configuration(c.mask, c.dictionaries, c.inhibit));
    BuildChains(fChains, configuration);
    EXPECT_EQ(Ids(), c.expected) << c.what;
    // The ids are read before this, since it disposes the chains; the next case then starts
    // without any left over.
    DoneChains(fChains);
  }
}

// Makes 120 dictionaries, 200 to 319, each linked to the next. The mask is 0, so 200 is chosen by
// its id and the others can come in only through links: 200 plus 99 links makes 100 dictionaries,
// and position 99 holds 200 + 99 = 299.
TEST_F(DictionaryChainsTest, LinksStopAfterNinetyNine) {
  std::vector<SDictSpec> specs;
  for (long id = 200; id < 320; ++id)
    specs.push_back({id, 0, 1, 0, id + 1, true, {}});
  DoneDictionaries();
  Build(specs);
  RefVar configuration(Configuration(0, MAKEINT(200), true));
  BuildChains(fChains, configuration);
  ASSERT_NE(fChains[0], nullptr);
  EXPECT_EQ(fChains[0]->Count(), 100u);
  EXPECT_EQ(ZerithBlock(fChains[0]->PositionToHandle(99))->dictionaryId, 299);
}

// The chain is local to the test and not in fChains, so the test disposes it itself. Removing a
// dictionary behind the mark leaves the mark at 1; removing the marked one resets it to -1, the
// value of a new chain.
TEST_F(DictionaryChainsTest, RemovingTheMarkedDictionaryClearsTheMark) {
  TDictChain* chain = TDictChain::Make(0, -1);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->fMarkedPosition, -1);
  for (size_t k = 0; k < 3; ++k)
    chain->AddDictToChain(Entry(k)->dictionary);
  chain->fMarkedPosition = 1;
  chain->RemoveDictFromChain(Entry(2)->dictionary);
  EXPECT_EQ(chain->fMarkedPosition, 1);
  // A dictionary that is no longer chained gives 2 here, the number still in the chain, and not a
  // negative position.
  EXPECT_EQ(chain->HandleToPosition(Entry(2)->dictionary), 2u);
  chain->RemoveDictFromChain(Entry(1)->dictionary);
  EXPECT_EQ(chain->fMarkedPosition, -1);
  EXPECT_EQ(chain->PositionToHandle(1), nullptr);
  EXPECT_EQ(chain->PositionToHandle(0), Entry(0)->dictionary);
  chain->LockChain();
  chain->UnlockChain();
  chain->Dispose();
}

// Asks for variants 0 to n in turn with the same buffer and returns the last, or "-" as soon as
// one is refused. A "-" for n can therefore mean that an earlier variant was already refused.
std::u16string Variant(const std::u16string& word, uint64_t flags, long n) {
  UniChar buffer[kLookupWordSize + 1] = {};
  std::u16string last;
  for (long k = 0; k <= n; ++k) {
    if (!BuildCaseVariant(reinterpret_cast<const UniChar*>(word.c_str()), flags, k, buffer)) return u"-";
  }
  return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

// With 0x40 the variant number acts as a bit pattern over the letters: for "ab", 1 changes the
// first, 2 the second and 3 both, and 4 is past the last pattern. With 0x80 there is one variant,
// the word with a small first letter, and none if that letter is small already.
TEST(DictionaryCaseVariants, VariantsCountCasePatternsOrMakeTheFirstLetterSmall) {
  EXPECT_EQ(Variant(u"ab", 0x40, 0), u"ab");
  EXPECT_EQ(Variant(u"ab", 0x40, 1), u"Ab");
  EXPECT_EQ(Variant(u"ab", 0x40, 2), u"aB");
  EXPECT_EQ(Variant(u"ab", 0x40, 3), u"AB");
  EXPECT_EQ(Variant(u"ab", 0x40, 4), u"-");  // back to the word itself
  UniChar buffer[kLookupWordSize + 1] = {};
  // Called directly, so no lower variants are asked first: 17 has to be refused on its own, being
  // past the patterns of two letters.
  EXPECT_FALSE(BuildCaseVariant(reinterpret_cast<const UniChar*>(u"a1b"), 0x40, 17, buffer));
  EXPECT_EQ(Variant(u"a1b", 0x40, 2), u"a1B");  // digits are skipped
  EXPECT_EQ(Variant(u"Hello", 0x80, 1), u"hello");
  EXPECT_EQ(Variant(u"Hello", 0x80, 2), u"-");
  EXPECT_EQ(Variant(u"hello", 0x80, 1), u"-");
  EXPECT_EQ(Variant(u"NASA", 0x80, 1), u"nASA");
  EXPECT_EQ(Variant(u"word", 0, 1), u"-");
}

TEST_F(DictionaryChainsTest, LookupsSearchTheMainChainThenTheLexicalOne) {
  // Without a key view the chains come from the default configuration: the symbols dictionary, here
  // linked to the main words.
  RefVar symbols(FindDictionaryFrame(40));
  // The link is changed in the frame after the list was built, and building the chains still
  // follows it. Dictionary 0 thereby joins the main chain while 40 stays in the lexical one. Both
  // hold "hello", so the answer 0 shows which chain is searched first.
  Set(symbols, "linkedDictID", MAKEINT(0));
  uint64_t attribute = 99;
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"hello"), &attribute), 0);
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"+"), &attribute), 40);
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"three"), &attribute), -1);
  EXPECT_EQ(attribute, 0u);
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u""), &attribute), -1);
  // LookupWord compares case exactly; "apple" is stored, and finding it from "Apple" takes
  // LookupWordOrVariant.
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"Apple"), &attribute), -1);

  UniChar variant[kLookupWordSize + 1] = {};
  // The argument carries the variant flags into the call, so it is set anew before each one. With
  // 0, as in the last call, the word is tried just as written and "HELLO" is not found.
  attribute = 0x80;
  EXPECT_EQ(LookupWordOrVariant(reinterpret_cast<const UniChar*>(u"Apple"), &attribute, variant), 0);
  EXPECT_EQ(attribute, 128u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(variant)), u"apple");
  attribute = 0x40;
  EXPECT_EQ(LookupWordOrVariant(reinterpret_cast<const UniChar*>(u"HELLO"), &attribute, variant), 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(variant)), u"hello");
  attribute = 0;
  EXPECT_EQ(LookupWordOrVariant(reinterpret_cast<const UniChar*>(u"HELLO"), &attribute, variant), -1);

  // A main dictionary without an id ends the main chain's search; the lexical chain is still asked.
  ZerithBlock(Entry(0)->dictionary)->dictionaryId = -1;
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"apple"), &attribute), -1);
  // "apple" is in dictionary 0 alone and is lost with it, but "hello" is also among the symbols
  // and is now found there.
  EXPECT_EQ(LookupWord(reinterpret_cast<const UniChar*>(u"hello"), &attribute), 40);
}

// The maximum counts what the array already holds: with one nil slot and a maximum of 3, two of
// "cab", "cat" and "catch" are added behind it. With an empty array and a maximum of 10, all three
// fit, and "cow" and "dog" stay out.
TEST_F(DictionaryChainsTest, CompletionsFillTheArrayUpToTheMaximum) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 0);
  for (const char* word : {"cab", "cat", "catch", "cow", "dog"})
    AddWord(dictionary, 0, word, 0);
  RefVar array(MakeArray(1));
  long count = 1;
  GetWordCompletions(dictionary, reinterpret_cast<const uint8_t*>("ca"), array, &count, 3);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(Length(array), 3);
  EXPECT_TRUE(ISNIL(GetArraySlotRef(array.Get(), 0)));
  RefVar second(GetArraySlotRef(array.Get(), 1));
  EXPECT_TRUE(IsString(second.Get()));
  count = 0;
  RefVar all(MakeArray(0));
  GetWordCompletions(dictionary, reinterpret_cast<const uint8_t*>("ca"), all, &count, 10);
  EXPECT_EQ(count, 3);
  DisposDictionary(&dictionary);
}

// The chains of the view that has the key focus: its input flags and `dictionaries`, or its `recConfig`
// with the symbols dictionary inhibited; without a key view the ROM's `rcbuildchains` (here, where no
// ROM objects are loaded, an empty configuration).
using DictionaryKeyViewChainsTest = ChainsFixture<ViewTest>;

TEST_F(DictionaryKeyViewChainsTest, TheKeyViewsFlagsDictionariesOrConfigurationChoose) {
  struct SCase {
    const char* what;
    const char* view;  // nil: no key view
    std::vector<std::vector<int64_t>> expected;
  };
  // The `recConfig` replaces the view's flags: its mask 0x2000 brings in 3, and 0 is missing
  // although viewFlags has 0x400000. With `doInkWordRecognition` true the same mask is ignored,
  // the flags count again and the symbols return.
  const SCase cases[] = {
      {"no key view", nullptr, {{}, {}, {40}}},
      {"the names flag",
       "{viewClass: 74, viewFlags: 0x400001, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}}",
       {{0}, {35, 36}, {40}}},
      {"flags and custom dictionaries",
       "{viewClass: 74, viewFlags: 0x102001, dictionaries: [60], viewBounds: {left: 0, top: 0, right: 50, "
       "bottom: 50}}",
       {{60, 3}, {}, {100, 40}}},
      {"no recognition flags: the dictionaries slot is not read",
       "{viewClass: 74, viewFlags: 1, dictionaries: 60, viewBounds: {left: 0, top: 0, right: 50, bottom: "
       "50}}",
       {{}, {}, {40}}},
      {"a recognition configuration inhibits the symbols",
       "{viewClass: 74, viewFlags: 0x400001, recConfig: {inputmask: 0x2000, dictionaries: 60}, viewBounds: "
       "{left: 0, top: 0, right: 50, bottom: 50}}",
       {{60, 3}, {}, {}}},
      {"ink words enabled: the flags as without a configuration",
       "{viewClass: 74, viewFlags: 0x400001, recConfig: {inputmask: 0x2000, doInkWordRecognition: true}, "
       "viewBounds: {left: 0, top: 0, right: 50, bottom: 50}}",
       {{0}, {35, 36}, {40}}},
  };
  for (const SCase& c : cases) {
    TView* view = c.view != nullptr ? Open(c.view) : nullptr;
    gRootView->keyView = view;
    BuildChains(fChains);
    EXPECT_EQ(Ids(), c.expected) << c.what;
    DoneChains(fChains);
    // Cleared before the view is removed, so that the root view does not keep a pointer to a view
    // that is gone.
    gRootView->keyView = nullptr;
    if (view != nullptr) view->RemoveView();
  }
}

}  // namespace
}  // namespace dictionary_chains_test
