// Card-file resolution over a Names soup on a host store in memory: lookups refused before the soup,
// at most 15 cards, intersections of the words of a name, tagging by the slots of a card in order with
// one person and one place reference per card, and the addressee of a salutation line.
#include <gtest/gtest.h>

#include "base/RomBugs.h"
#include "objects/Cloning.h"
#include "soups/CursorNatives.h"
#include "soups/SoupIndexing.h"
#include "soups/UnionSoups.h"
#include "soups/StoreFrames.h"
#include "soups/StoreSoups.h"
#include "stores/HostStore.h"
#include "system/assistant/CardFileResolution.h"
#include "system/assistant/RequestHeuristics.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace CardFileResolutionTest {

using namespace assistant_test_support;

class CardFileResolution : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    SetRandomSignatureSeed(0xCA4D);
    InitQueries();
    AddGCRoot(fStoreFrame);
    AddGCRoot(fSoup);
    fStore = MakeHostStore();
    fStore->Format();
    fStoreFrame = RegisterTStore(fStore.get());
    RefVar frame(fStoreFrame);
    RefVar name(Str("Names"));
    RefVar indexes(MakeArray(0));
    fSoup = StoreCreateSoup(frame, name, indexes);
  }
  void TearDown() override {
    if (ToObject(fStore.get()) != NILREF) RemoveTStore(fStore.get());
    fStoreFrame = fSoup = NILREF;
    fStore.reset();
    for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                           &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
      *prototype = NILREF;
    SetInternalStore(nullptr);
    gFollowFaultBlockProc = nullptr;
    GC();
    AssistantTest::TearDown();
  }
  // A card with a name (either part may be null) and further string slots; the company's class is
  // `company`.
  Ref AddCard(const char* first, const char* last, const char* company = nullptr, const char* group = nullptr,
              const char* title = nullptr) {
    RefVar card(AllocateFrame());
    RefVar name(AllocateFrame());
    if (first != nullptr) SetSlot(name, "first", RefVar(Str(first)));
    if (last != nullptr) SetSlot(name, "last", RefVar(Str(last)));
    SetSlot(card, "name", name);
    if (company != nullptr) {
      RefVar value(Str(company));
      SetClass(value, RefVar(Sym("company")));
      SetSlot(card, "company", value);
    }
    if (group != nullptr) SetSlot(card, "group", RefVar(Str(group)));
    if (title != nullptr) SetSlot(card, "title", RefVar(Str(title)));
    RefVar sortOn(Str(last != nullptr ? last : ""));
    SetSlot(card, "sorton", sortOn);
    RefVar soup(fSoup);
    return PlainSoupAdd(soup, card);
  }
  static Ref Entries() {
    RefVar entries(Clone(RefVar(AssistFrame("entries"))));
    return entries.Get();
  }
  static std::string Last(Ref card) {
    RefVar held(card);
    RefVar name(Slot(held, "name"));
    return Text(Slot(name, "last"));
  }

  HostStorePtr fStore;
  Ref fStoreFrame = NILREF;  // collector roots
  Ref fSoup = NILREF;
};

TEST_F(CardFileResolution, LookupsAreRefusedBeforeTheSoupAndStopAtFifteenCards) {
  for (int i = 0; i < 20; ++i)
    AddCard(("Pat" + std::to_string(i)).c_str(), "Smith");
  AddCard("Ann", "Lee");
  RefVar smiths(StringToFrameMapper(RefVar(Str("Smith"))));
  ASSERT_TRUE(IsArray(smiths));
  EXPECT_EQ(Length(smiths), 15);
  EXPECT_EQ(Last(GetArraySlotRef(smiths, 0)), "Smith");
  struct SCase {
    const char* text;
    long cards;  // -1 for NIL
  };
  const SCase cases[] = {
      {"Ann", 1},          {"ann lee", 1},     {"A", -1},         {"Ann L", -1},
      {"Zed", -1},         {"", -1},           {"a b c d e", -1}, {"Ann Lee x y z", -1},
      {"Pat3 Smith", 1},
  };
  for (const SCase& c : cases) {
    RefVar found(StringToFrameMapper(RefVar(Str(c.text))));
    if (c.cards < 0)
      EXPECT_EQ(found, NILREF) << c.text;
    else
      EXPECT_EQ(IsArray(found) ? Length(found) : 0, c.cards) << c.text;
  }
  RefVar looked(Str("Ann"));
  EXPECT_TRUE(IsArray(IASmartCFLookup(looked)));
  EXPECT_EQ(gLastLookupString, looked.Get());
}

TEST_F(CardFileResolution, SmarterLookupIntersectsTheWordsThatMatchAnything) {
  AddCard("Ann", "Lee");
  AddCard("Ann", "Smith");
  AddCard("Bob", "Smith");
  auto lookup = [](std::vector<std::string> words) {
    RefVar names(Strings(words));
    RefVar found(IASmarterCFLookup(names));
    std::vector<std::string> lasts;
    if (IsArray(found))
      for (long i = 0; i < Length(found); ++i)
        lasts.push_back(Last(GetArraySlotRef(found, i)));
    return lasts;
  };
  EXPECT_EQ(lookup({"Ann", "Smith"}), (std::vector<std::string>{"Smith"}));
  EXPECT_EQ(lookup({"Ann,"}), (std::vector<std::string>{"Lee", "Smith"}));
  EXPECT_EQ(lookup({"Zed", "Bob"}), (std::vector<std::string>{"Smith"}));
  EXPECT_EQ(lookup({"Ann", "Zed"}), (std::vector<std::string>{"Lee", "Smith"}));
  EXPECT_EQ(lookup({"the", "of"}), std::vector<std::string>{});
  EXPECT_EQ(IASmarterCFLookup(RefVar(NILREF)), NILREF);
}

TEST_F(CardFileResolution, TaggingAddsOnePersonReferencePerCard) {
  // Name and company on one card: the company is a kind of person, so the name's reference is the only
  // one.
  RefVar card(AddCard("Bob", "Smith", "Smith Tools"));
  RefVar entries(Entries());
  RefVar cards(Refs({card}));
  RefVar tagged(UMTagString(cards, RefVar(Str("Smith")), entries));
  ASSERT_TRUE(IsArray(tagged));
  ASSERT_EQ(Length(tagged), 1);
  RefVar person(GetArraySlotRef(tagged, 0));
  EXPECT_EQ(Text(Slot(person, "value")), "Smith");
  EXPECT_EQ(ISATest(person, RefVar(Sym("person"))), TRUEREF);
  RefVar people(Slot(entries, "person"));
  ASSERT_TRUE(IsArray(people));
  ASSERT_EQ(Length(people), 1);
  RefVar reference(GetArraySlotRef(people, 0));
  EXPECT_EQ(Slot(reference, "class"), Sym("person"));
  EXPECT_EQ(Slot(reference, "path"), MAKEINT(0));
  EXPECT_TRUE(NOTNIL(Slot(reference, "alias")));
  EXPECT_EQ(Slot(entries, "personadded"), MAKEINT(1));
  EXPECT_EQ(Slot(entries, "places"), NILREF);
  // The company alone matches on a card whose name does not.
  RefVar other(AddCard("Ann", "Lee", "Acme Tools"));
  RefVar fresh(Entries());
  RefVar otherCards(Refs({other}));
  RefVar byCompany(UMTagString(otherCards, RefVar(Str("acme")), fresh));
  ASSERT_TRUE(IsArray(byCompany));
  RefVar companyReference(GetArraySlotRef(RefVar(Slot(fresh, "person")), 0));
  EXPECT_EQ(Slot(companyReference, "class"), Sym("company"));
  // Nothing on the card names the text.
  EXPECT_EQ(UMTagString(otherCards, RefVar(Str("Zed")), RefVar(Entries())), NILREF);
  EXPECT_EQ(UMTagString(RefVar(NILREF), RefVar(Str("Ann")), RefVar(Entries())), NILREF);
  // Both kinds of entries together, each once.
  EXPECT_EQ(Length(UMGetMatchedEntries(RefVar(Sym("allEntries")), entries)), 1);
  EXPECT_EQ(UMGetMatchedEntries(RefVar(Sym("places")), entries), NILREF);
}

TEST_F(CardFileResolution, TagStringHelperReadsEitherPartOfTheName) {
  auto name = [](const char* first, const char* last) {
    RefVar frame(AllocateFrame());
    if (first != nullptr) SetSlot(frame, "first", RefVar(Str(first)));
    if (last != nullptr) SetSlot(frame, "last", RefVar(Str(last)));
    return frame.Get();
  };
  struct SCase {
    const char* first;
    const char* last;
    std::vector<std::string> words;
    bool person;
  };
  const SCase cases[] = {
      {"Bob", "Smith", {"bob", "smith"}, true}, {"Bob", "Smith", {"smith"}, true},
      {"Bob", nullptr, {"bob"}, true},          {nullptr, "Smith", {"smith"}, true},
      {"Bob", "Smith", {"ann"}, false},         {nullptr, nullptr, {"bob"}, false},
  };
  for (const SCase& c : cases) {
    RefVar frame(name(c.first, c.last));
    RefVar words(Strings(c.words));
    RefVar result(TagStringHelper(frame, words));
    EXPECT_EQ(NOTNIL(result.Get()), c.person) << (c.first ? c.first : "-") << " " << c.words[0];
    if (c.person) {
      EXPECT_EQ(GetArraySlotRef(result, 0), Sym("person"));
    }
  }
}

TEST_F(CardFileResolution, ResolveStringRefusesStopWordsAndRetriesWithTheFirstWord) {
  AddCard("Ann", "Lee");
  RefVar entries(Entries());
  RefVar found(UMResolveString(RefVar(Str("Ann")), entries));
  ASSERT_TRUE(IsArray(found));
  EXPECT_EQ(Text(Slot(RefVar(GetArraySlotRef(found, 0)), "value")), "Ann");
  EXPECT_EQ(UMResolveString(RefVar(Str("Ann of")), RefVar(Entries())), NILREF);
  EXPECT_EQ(UMResolveString(RefVar(Str("Zed")), RefVar(Entries())), NILREF);
}

TEST_F(CardFileResolution, AGroupThatMatchesIsRecordedAsAGroup) {
  RefVar card(AddCard("Ann", "Lee", nullptr, "Chess Club"));
  RefVar entries(Entries());
  RefVar cards(Refs({card}));
  ASSERT_TRUE(IsArray(UMTagString(cards, RefVar(Str("chess")), entries)));
  RefVar people(Slot(entries, "person"));
  ASSERT_TRUE(IsArray(people));
  EXPECT_EQ(Length(people), 1);
  EXPECT_EQ(Slot(RefVar(GetArraySlotRef(people, 0)), "class"), Sym("group"));
}

TEST_F(CardFileResolution, SuffixAndPrefixWords) {
  EXPECT_EQ(Text(SuffixP(RefVar(Str("Anna,")))), "Anna");
  EXPECT_EQ(Text(SuffixP(RefVar(Str("Anna:")))), "Anna");
  EXPECT_EQ(SuffixP(RefVar(Str(","))), NILREF);
  EXPECT_EQ(SuffixP(RefVar(Str("Anna"))), NILREF);
  EXPECT_EQ(SuffixP(RefVar(NILREF)), NILREF);
  std::string longWord(50, 'a');
  EXPECT_EQ(SuffixP(RefVar(Str((longWord + ",").c_str()))), NILREF);
  std::string fifty(49, 'a');
  EXPECT_EQ(Text(SuffixP(RefVar(Str((fifty + ",").c_str())))), fifty);
  EXPECT_EQ(PrefixP(RefVar(Str("Dear"))), TRUEREF);
  EXPECT_EQ(PrefixP(RefVar(Str("Ann"))), NILREF);
}

TEST_F(CardFileResolution, AddresseeComesFromTheSalutation) {
  AddCard("Ann", "Lee");
  AddCard("Ann", "Smith");
  AddCard("Bob", "Smith");
  auto guess = [](const char* line) {
    RefVar found(GuessAddressee(RefVar(Str(line))));
    std::vector<std::string> names;
    if (IsArray(found))
      for (long i = 0; i < Length(found); ++i) {
        RefVar card(GetArraySlotRef(found, i));
        RefVar name(Slot(card, "name"));
        names.push_back(Text(Slot(name, "first")) + " " + Text(Slot(name, "last")));
      }
    return names;
  };
  EXPECT_EQ(guess("Dear Bob,"), (std::vector<std::string>{"Bob Smith"}));
  EXPECT_EQ(guess("Dear Ann Smith,"), (std::vector<std::string>{"Ann Smith"}));
  EXPECT_EQ(guess("Hello Ann,"), (std::vector<std::string>{"Ann Lee", "Ann Smith"}));
  EXPECT_EQ(guess("Ann Lee"), (std::vector<std::string>{"Ann Lee"}));
  EXPECT_EQ(guess("Dear"), std::vector<std::string>{});
  EXPECT_EQ(guess(" ,. "), std::vector<std::string>{});
  EXPECT_EQ(GuessAddressee(RefVar(NILREF)), NILREF);
}

}  // namespace CardFileResolutionTest
