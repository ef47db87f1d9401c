// The assistant's lexicon: phrases of the ROM's phrase dictionary tagged with the text, phrases known
// only to the dynamic dictionary, times, dates and their exception words, the refusals before the
// card file, removal by symbol and by frame, and a seeded comparison of registrations and removals
// with a model of use counts and item lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recognition/dictionaries/DictionaryWords.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace AssistantLexiconTest {

using namespace assistant_test_support;

// The card file's resolution as the tests see it: the texts it was asked about.
std::vector<std::string> gResolved;

Ref RecordResolve(const RefVar& text, const RefVar&) {
  gResolved.push_back(Text(text));
  return NILREF;
}

class AssistantLexicon : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    gResolved.clear();
    gUMResolveStringHook = RecordResolve;
  }
  static Ref Match(const char* phrase, const RefVar& entries) {
    std::string buffer(phrase);
    return MatchString(gTrie, buffer.data(), entries);
  }
  static Ref Match(const char* phrase) { return Match(phrase, RefVar(NewEntries())); }
  // An entries frame with one exception mark for each of the ROM's exception words.
  static Ref NewEntries() {
    RefVar entries(AllocateFrame());
    RefVar exceptions(AssistantROMObject(kROMIndex_umexceptions));
    RefVar marks(MakeArray(Length(exceptions)));
    SetSlot(entries, "exception", marks);
    return entries.Get();
  }
  static Ref Class(const char* name, const std::vector<std::string>& words) {
    RefVar frame(AllocateFrame());
    RefVar isa(Sym("user_obj"));
    RefVar lexicon(Strings(words));
    SetSlot(frame, "isa", isa);
    SetSlot(frame, "Lexicon", lexicon);
    SetGlobal(name, frame);
    return frame.Get();
  }
  static Ref Template(const RefVar& signature) {
    RefVar t(AllocateFrame());
    RefVar none(NILREF);
    for (const char* slot :
         {"value", "isa", "primary_act", "preconditions", "taskSlip", "postParse", "score"})
      SetSlot(t, slot, none);
    SetSlot(t, "signature", signature);
    return t.Get();
  }
};

TEST_F(AssistantLexicon, ThePhraseDictionaryIsTheROMsRowTwoOverTheLexicon) {
  ASSERT_NE(gTrie, nullptr);
  ASSERT_TRUE(IsArray(gDictionaryFrame));
  const uint64_t* attribute = nullptr;
  EXPECT_EQ(VerifyString(gTrie, "look for", nullptr, &attribute, nullptr), 3);
  ASSERT_NE(attribute, nullptr);
  RefVar entries(GetArraySlotRef(gDictionaryFrame, static_cast<long>(*attribute)));
  EXPECT_EQ(GetArraySlotRef(entries, 0), Sym("find_act"));
  EXPECT_EQ(GetDictItem(RefVar(MAKEINT(0))), GetArraySlotRef(gDictionaryFrame, 0));
  RefVar text(Str("0"));
  EXPECT_EQ(CatchError([&] { GetDictItem(text); }).error, kFramesErrNotAnInteger);
  RefVar beyond(MAKEINT(Length(gDictionaryFrame)));
  EXPECT_EQ(CatchError([&] { GetDictItem(beyond); }).error, kFramesErrOutOfBounds);
}

TEST_F(AssistantLexicon, AROMPhraseGivesOneTaggedCloneForEachEntry) {
  RefVar found(Match("Call"));
  ASSERT_TRUE(IsArray(found));
  ASSERT_EQ(Length(found), 1);
  RefVar entry(GetArraySlotRef(found, 0));
  EXPECT_NE(entry.Get(), AssistFrame("call_act"));
  EXPECT_EQ(Text(Slot(entry, "value")), "call");
  EXPECT_EQ(ISATest(entry, RefVar(AssistFrame("call_act"))), TRUEREF);
  RefVar two(Match("SEND"));
  ASSERT_EQ(Length(two), 2);
  EXPECT_EQ(Slot(GetArraySlotRef(two, 0), "isa"), Sym("action"));
  EXPECT_EQ(Text(Slot(GetArraySlotRef(two, 1), "value")), "send");
  EXPECT_TRUE(gResolved.empty());
  // Untagged, for scripts.
  RefVar fast(FastStringLookup(RefVar(Str("Lunchtime"))));
  ASSERT_EQ(Length(fast), 2);
  EXPECT_EQ(GetArraySlotRef(fast, 1), Sym("when_obj"));
  EXPECT_EQ(FastStringLookup(RefVar(Str("zebra"))), NILREF);
}

TEST_F(AssistantLexicon, APhraseOnlyRegisteredGivesTheDynamicItemsThemselves) {
  RefVar gizmo(Class("tGizmo", {"Gizmo", "widget"}));
  RefVar t(Template(RefVar(Refs({Sym("tGizmo")}))));
  RefVar registered(RegTaskTemplate(t));
  RefVar found(Match("gizmo"));
  ASSERT_TRUE(IsArray(found));
  ASSERT_EQ(Length(found), 1);
  EXPECT_EQ(GetArraySlotRef(found, 0), gizmo.Get());
  EXPECT_EQ(Slot(gizmo, "value"), NILREF);
  // A word in both dictionaries: the dynamic items, then the ROM's entries, tagged; the lookup leaves
  // the dynamic record as it was.
  RefVar withCall(Class("tCaller", {"call"}));
  UMAddLexiconFrame(withCall);
  RefVar both(Match("call"));
  ASSERT_EQ(Length(both), 2);
  EXPECT_EQ(Slot(GetArraySlotRef(both, 0), "Lexicon"), Slot(withCall, "Lexicon"));
  EXPECT_EQ(Text(Slot(GetArraySlotRef(both, 1), "value")), "call");
  EXPECT_EQ(Length(DynaTrieLookup("call")), 1);
  EXPECT_EQ(Length(FastStringLookup(RefVar(Str("call")))), 2);
  EXPECT_EQ(Length(DynaTrieLookup("call")), 1);
  EXPECT_EQ(UMAddLexiconFrame(RefVar(AllocateFrame())), NILREF);
}

TEST_F(AssistantLexicon, ATimeOnlyTheTimeDictionaryKnowsIsALexicalItem) {
  RefVar found(Match("10:30"));
  ASSERT_TRUE(IsArray(found));
  EXPECT_EQ(ClassOf(found), Sym("lex"));
  ASSERT_EQ(Length(found), 1);
  RefVar item(GetArraySlotRef(found, 0));
  EXPECT_EQ(Slot(item, "isa"), AssistFrame("Time"));
  EXPECT_EQ(Slot(item, "Time"), MAKEINT(0));
  EXPECT_EQ(Text(Slot(item, "value")), "10:30");
  EXPECT_EQ(LexTimeLookup(RefVar(Str("10:30"))), TRUEREF);
  EXPECT_EQ(LexTimeLookup(RefVar(Str("lunch"))), NILREF);
  EXPECT_EQ(LexDateLookup(RefVar(Str("12/25/2026"))), TRUEREF);
  EXPECT_EQ(LexPhoneLookup(RefVar(Str("555-1234"))), TRUEREF);
  RefVar number(Match("-42"));
  EXPECT_EQ(Slot(GetArraySlotRef(number, 0), "isa"), AssistFrame("parsed_number"));
  EXPECT_TRUE(gResolved.empty());
}

TEST_F(AssistantLexicon, ADateExceptionWordIsANameFirstAndADateTheSecondTime) {
  RefVar entries(NewEntries());
  EXPECT_EQ(Match("May", entries), NILREF);
  EXPECT_EQ(gResolved, (std::vector<std::string>{"may"}));
  RefVar second(Match("may", entries));
  ASSERT_TRUE(IsArray(second));
  EXPECT_EQ(Slot(GetArraySlotRef(second, 0), "isa"), AssistFrame("Date"));
  EXPECT_EQ(Slot(GetArraySlotRef(second, 0), "Date"), MAKEINT(0));
  EXPECT_EQ(gResolved.size(), 1u);
  // A date word that is no exception is a date at once.
  RefVar march(Match("march", entries));
  EXPECT_EQ(Slot(GetArraySlotRef(march, 0), "isa"), AssistFrame("Date"));
}

TEST_F(AssistantLexicon, LongPhrasesAndPhrasesWithActionWordsNeverReachTheCardFile) {
  EXPECT_EQ(Match("one two three four five"), NILREF);
  EXPECT_EQ(Match("please call anna"), NILREF);
  EXPECT_TRUE(gResolved.empty());
  EXPECT_EQ(Match("anna smith"), NILREF);
  EXPECT_EQ(Match("zed one two three"), NILREF);
  EXPECT_EQ(gResolved, (std::vector<std::string>{"anna smith", "zed one two three"}));
}

TEST_F(AssistantLexicon, TwoTemplatesNamingOneClassBySymbolShareItsWords) {
  RefVar gizmo(Class("tGizmo", {"gizmo", "widget"}));
  RefVar signature(Refs({Sym("tGizmo")}));
  RefVar first(RegTaskTemplate(RefVar(Template(signature))));
  RefVar second(RegTaskTemplate(RefVar(Template(signature))));
  RefVar records(DumpDict());
  ASSERT_EQ(Length(records), 2);
  for (long k = 0; k < 2; ++k) {
    RefVar record(GetArraySlotRef(records, k));
    EXPECT_EQ(GetArraySlotRef(record, kDynaRecordUseCount), MAKEINT(2));
    RefVar items(GetArraySlotRef(record, kDynaRecordItems));
    ASSERT_EQ(Length(items), 1);
    EXPECT_EQ(GetArraySlotRef(items, 0), gizmo.Get());
  }
  UnRegTaskTemplate(first);
  EXPECT_EQ(Length(DynaTrieLookup("widget")), 1);
  UnRegTaskTemplate(second);
  EXPECT_EQ(DynaTrieLookup("widget"), NILREF);
  EXPECT_EQ(DynaTrieLookup("gizmo"), NILREF);
  EXPECT_EQ(Length(DumpDict()), 0);
  // Removing by frame takes the frame out while the count stays above 0.
  MakePhrasalLexEntry(gizmo);
  MakePhrasalLexEntry(gizmo);
  EXPECT_EQ(RemovePhrasalLexEntry(gizmo), TRUEREF);
  RefVar left(DynaTrieLookup("gizmo"));
  ASSERT_TRUE(IsArray(left));
  EXPECT_EQ(Length(left), 0);
  EXPECT_EQ(RemovePhrasalLexEntry(RefVar(Sym("tNoSuchClass"))), NILREF);
  EXPECT_EQ(MakePhrasalLexEntry(RefVar(Sym("tNoSuchClass"))), NILREF);
  EXPECT_EQ(gDynaDeleteSym, NILREF);
  EXPECT_EQ(gDynaDeleteFrame, NILREF);
}

TEST_F(AssistantLexicon, LexiconWordsAreCutAt255BytesAndNestedListsAreRead) {
  std::string longWord(300, 'q');
  RefVar frame(AllocateFrame());
  RefVar isa(Sym("user_obj"));
  SetSlot(frame, "isa", isa);
  RefVar lexicon(Refs({Strings({"nested", longWord})}));
  SetSlot(frame, "Lexicon", lexicon);
  EXPECT_EQ(MakePhrasalLexEntry(frame), TRUEREF);
  EXPECT_TRUE(IsArray(DynaTrieLookup("nested")));
  // The cut word is longer than the dictionary takes: its record is kept, the word is not.
  EXPECT_EQ(Length(DumpDict()), 2);
  EXPECT_EQ(RemovePhrasalLexEntry(frame), TRUEREF);
  EXPECT_EQ(DynaTrieLookup("nested"), NILREF);
}

// The model: for each word, its use count and its items in order; every registered copy with the
// classes its signature reaches.
TEST_F(AssistantLexicon, RandomRegistrationsAndRemovalsMatchAModelOfCountsAndItems) {
  const std::vector<std::string> pool = {"alpha", "beta", "gamma", "delta", "eps", "zeta", "eta"};
  const int kClasses = 5;
  std::mt19937 random(17601);
  std::vector<std::vector<std::string>> classWords(kClasses);
  for (int c = 0; c < kClasses; ++c) {
    std::set<std::string> chosen;
    int count = std::uniform_int_distribution<int>(1, 3)(random);
    while (static_cast<int>(chosen.size()) < count)
      chosen.insert(pool[std::uniform_int_distribution<size_t>(0, pool.size() - 1)(random)]);
    classWords[c].assign(chosen.begin(), chosen.end());
    Class(("tModel" + std::to_string(c)).c_str(), classWords[c]);
  }
  // The registered copies, each with (class number, by symbol) per signature element.
  RefVar copies(MakeArray(0));
  std::vector<std::vector<std::pair<int, bool>>> shapes;
  std::map<std::string, long> counts;
  // Items are kept as (copy index, element index) so that collections may move the objects.
  std::map<std::string, std::vector<std::pair<long, long>>> items;
  auto itemRef = [&](long copy, long element) -> Ref {
    RefVar t(GetArraySlotRef(copies, copy));
    RefVar e(GetArraySlotRef(Slot(t, "signature"), element));
    return IsSymbol(e.Get()) ? MapSymToFrame(e) : e.Get();
  };
  // The frame of a symbol is one object for every copy: items compare as the tests see them.
  auto sameItem = [&](std::pair<long, long> a, Ref b) {
    return SameAssistantObject(itemRef(a.first, a.second), b);
  };

  for (int step = 0; step < 400; ++step) {
    bool add = shapes.empty() || std::uniform_int_distribution<int>(0, 99)(random) < 55;
    if (add) {
      std::vector<std::pair<int, bool>> shape;
      int n = std::uniform_int_distribution<int>(1, 3)(random);
      RefVar signature(MakeArray(0));
      for (int k = 0; k < n; ++k) {
        int c = std::uniform_int_distribution<int>(0, kClasses - 1)(random);
        bool bySymbol = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        std::string name = "tModel" + std::to_string(c);
        RefVar element(bySymbol ? Sym(name.c_str()) : Slot(RefVar(gVarFrame), name.c_str()));
        AddArraySlot(signature, element);
        shape.emplace_back(c, bySymbol);
      }
      RefVar registered(RegTaskTemplate(RefVar(Template(signature))));
      ASSERT_TRUE(IsFrame(registered));
      AddArraySlot(copies, registered);
      long copy = Length(copies) - 1;
      for (long k = 0; k < n; ++k)
        for (const std::string& word : classWords[shape[k].first]) {
          std::vector<std::pair<long, long>>& list = items[word];
          if (counts[word] == 0) list.clear();
          ++counts[word];
          Ref item = itemRef(copy, k);
          bool present = std::any_of(list.begin(), list.end(), [&](auto p) { return sameItem(p, item); });
          if (!present) list.emplace_back(copy, k);
        }
      shapes.push_back(shape);
    } else {
      std::vector<long> live;
      for (size_t k = 0; k < shapes.size(); ++k)
        if (!shapes[k].empty()) live.push_back(static_cast<long>(k));
      long copy = live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(random)];
      RefVar victim(GetArraySlotRef(copies, copy));
      const std::vector<std::pair<int, bool>>& shape = shapes[static_cast<size_t>(copy)];
      for (long k = 0; k < static_cast<long>(shape.size()); ++k) {
        Ref removed = shape[k].second ? NILREF : itemRef(copy, k);  // a symbol is never an item
        for (const std::string& word : classWords[shape[k].first]) {
          if (counts[word] == 0) continue;
          if (--counts[word] == 0) {
            items[word].clear();
            continue;
          }
          std::vector<std::pair<long, long>>& list = items[word];
          auto it = std::find_if(list.begin(), list.end(),
                                 [&](auto p) { return NOTNIL(removed) && sameItem(p, removed); });
          if (it != list.end()) list.erase(it);
        }
      }
      UnRegTaskTemplate(victim);
      // Keep the copy in `copies` (items refer to it); forget its shape by making it empty.
      shapes[static_cast<size_t>(copy)].clear();
      if (std::all_of(shapes.begin(), shapes.end(), [](const auto& s) { return s.empty(); })) {
        // Everything is gone: start the bookkeeping again.
        shapes.clear();
        copies = MakeArray(0);
        for (const std::string& word : pool)
          ASSERT_EQ(counts[word], 0) << word;
      }
    }
    // Every word as the model has it, and every record reached by exactly one word.
    RefVar records(DumpDict());
    std::vector<int> reached(static_cast<size_t>(Length(records)), 0);
    for (const std::string& word : pool) {
      RefVar found(DynaTrieLookup(word.c_str()));
      if (counts[word] == 0) {
        ASSERT_EQ(found.Get(), NILREF) << word << " at step " << step;
        continue;
      }
      const uint64_t* attribute = nullptr;
      ASSERT_EQ(VerifyString(gDynaTrie, word.c_str(), nullptr, &attribute, nullptr), 3) << word;
      ASSERT_LT(*attribute, reached.size()) << word;
      ++reached[*attribute];
      RefVar record(GetArraySlotRef(records, static_cast<long>(*attribute)));
      ASSERT_EQ(GetArraySlotRef(record, kDynaRecordUseCount), MAKEINT(counts[word]))
          << word << " at step " << step;
      ASSERT_EQ(GetArraySlotRef(record, kDynaRecordItems), found.Get());
      const std::vector<std::pair<long, long>>& list = items[word];
      ASSERT_EQ(Length(found), static_cast<long>(list.size())) << word << " at step " << step;
      for (size_t k = 0; k < list.size(); ++k)
        ASSERT_TRUE(sameItem(list[k], GetArraySlotRef(found, static_cast<long>(k))))
            << word << " at step " << step;
    }
    for (size_t a = 0; a < reached.size(); ++a)
      ASSERT_EQ(reached[a], 1) << "record " << a << " at step " << step;
  }
}

}  // namespace AssistantLexiconTest
