// The request heuristics: the history lists, the subject word of a meeting (with the first word of a
// class's lexicon in each of its forms), stop-word and used-word filters, names, places and phones
// among a request's words, and the phone-type labels.
#include <gtest/gtest.h>

#include "objects/Cloning.h"
#include "system/assistant/RequestHeuristics.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace RequestHeuristicsTest {

using namespace assistant_test_support;

// Runs each test with the heuristics' own state set up on top of the assistant's, and takes both
// down in the reverse order. The tests build the parser's data by hand: a sentence is an array of
// words, and the hits are an array with one inner array of candidate classes per matched phrase.
// History lists and phones are checked by object identity, words and labels by their text. NIL is
// the usual answer for nothing found, so the empty cases are tested beside the ordinary ones.
class RequestHeuristics : public AssistantTest {
 protected:
  void SetUp() override {
    AssistantTest::SetUp();
    RefVar none(NILREF);
    InitUMHeuristics(none, none);
  }
  void TearDown() override {
    DoneUMHeuristics();
    AssistantTest::TearDown();
  }
  // A fresh person (a clone of the ROM's class, as the lexicon makes its entries).
  static Ref Person(const char* name) {
    // The clone gives each call an object of its own, so people of the same class stay distinct in
    // the history, and the `value` is written to the clone and not to the shared class frame.
    RefVar person(Clone(RefVar(AssistFrame("person"))));
    RefVar value(Str(name));
    SetSlot(person, "value", value);
    return person.Get();
  }
};

TEST_F(RequestHeuristics, HistoryKeepsTheLastThreeDistinctObjectsNewestFirst) {
  // Four objects go into a list of three: after a, b, c and d the list reads d, c, b, and a has
  // dropped off the end.
  RefVar people[4] = {RefVar(Person("a")), RefVar(Person("b")), RefVar(Person("c")), RefVar(Person("d"))};
  for (const RefVar& person : people)
    EXPECT_EQ(RecordHistory(person), TRUEREF);
  // The list is chosen by class, so the person that has already dropped out still finds it.
  RefVar list(SelectHistList(people[0]));
  ASSERT_TRUE(IsArray(list));
  EXPECT_EQ(ClassOf(list), Sym("history"));
  ASSERT_EQ(Length(list), 3);
  EXPECT_EQ(GetArraySlotRef(list, 0), people[3].Get());
  EXPECT_EQ(GetArraySlotRef(list, 1), people[2].Get());
  EXPECT_EQ(GetArraySlotRef(list, 2), people[1].Get());
  // The newest again: refused, nothing moves.
  EXPECT_EQ(RecordHistory(people[3]), NILREF);
  EXPECT_EQ(GetArraySlotRef(list, 0), people[3].Get());
  // Each kind has its own list; a class of none of the kinds has none and is recorded as TRUE.
  RefVar date(AssistFrame("Date"));
  EXPECT_EQ(SelectHistList(date), gWhenHistory);
  EXPECT_EQ(SelectHistList(RefVar(AssistFrame("place"))), gWhereHistory);
  EXPECT_EQ(SelectHistList(RefVar(AssistFrame("parsed_phone"))), gWhatHistory);
  RefVar call(AssistFrame("call_act"));
  EXPECT_EQ(SelectHistList(call), NILREF);
  EXPECT_EQ(RecordHistory(call), TRUEREF);
  // A list with free places takes the object at the front. With NIL for the list the answer is
  // NIL, so the TRUE that RecordHistory gives for a class without a list is not simply passed on
  // from here.
  RefVar fresh(MakeArray(2));
  EXPECT_EQ(ShuffleHistory(fresh, call), TRUEREF);
  EXPECT_EQ(GetArraySlotRef(fresh, 0), call.Get());
  EXPECT_EQ(ShuffleHistory(RefVar(NILREF), call), NILREF);
}

TEST_F(RequestHeuristics, LexiconWordTakesTheFirstWordOfEveryLexiconForm) {
  struct SCase {
    const char* what;
    const char* source;  // the class's Lexicon as made below
    const char* word;    // nullptr for NIL
  };
  // A plain string is the word itself, not its first character.
  RefVar cls(AllocateFrame());
  RefVar lexicon(Str("brunch"));
  SetSlot(cls, "Lexicon", lexicon);
  EXPECT_EQ(Text(LexiconWord(cls)), "brunch");
  lexicon = Strings({"tea", "coffee"});
  SetSlot(cls, "Lexicon", lexicon);
  EXPECT_EQ(Text(LexiconWord(cls)), "tea");
  // When the first element is itself an array, the search goes down one more level: the first of
  // {"supper", "dinner"} is taken and "late" is not reached.
  lexicon = Refs({RefVar(Strings({"supper", "dinner"})), RefVar(Str("late"))});
  SetSlot(cls, "Lexicon", lexicon);
  EXPECT_EQ(Text(LexiconWord(cls)), "supper");
  // An empty array, NIL, an empty string and an array whose first element is empty all count as
  // having no word, and the answer is NIL, not an empty string.
  for (RefVar empty : {RefVar(MakeArray(0)), RefVar(NILREF), RefVar(Str("")), RefVar(Refs({RefVar(MakeArray(0))}))}) {
    SetSlot(cls, "Lexicon", empty);
    EXPECT_EQ(LexiconWord(cls), NILREF);
  }
  RefVar bare(AllocateFrame());
  EXPECT_EQ(LexiconWord(bare), NILREF);
  // A symbol is accepted in place of a frame and is first resolved to the class it names.
  EXPECT_EQ(Text(LexiconWord(RefVar(Sym("lunch_act")))), "lunch");
}

TEST_F(RequestHeuristics, SubjectLinePrefersTheLastMealOverTheLastSchedule) {
  RefVar meet(AssistFrame("meet_act"));
  RefVar lunch(AssistFrame("lunch_act"));
  RefVar dinner(AssistFrame("dinner_act"));
  RefVar person(Person("Ann"));
  // The person's hit is neither a meal nor a meeting and is passed over, so the word comes from
  // hit 0.
  EXPECT_EQ(Text(UMConstructSubjectLine(RefVar(Refs({RefVar(Refs({meet})), RefVar(Refs({person}))})))), "meet");
  // Hits 0 and 2 are meals and hit 1 a plain meeting; the later meal replaces the earlier one,
  // which gives "dinner".
  EXPECT_EQ(Text(UMConstructSubjectLine(
                RefVar(Refs({RefVar(Refs({lunch})), RefVar(Refs({meet})), RefVar(Refs({dinner}))})))),
            "dinner");
  EXPECT_EQ(UMConstructSubjectLine(RefVar(Refs({RefVar(Refs({person}))}))), NILREF);
  EXPECT_EQ(UMConstructSubjectLine(RefVar(NILREF)), NILREF);
}

TEST_F(RequestHeuristics, PhraseFilterDropsOnlyShortStopWords) {
  // "with" and "the" are stop words of the ROM's list; "a" is short, "within" long.
  RefVar words(Strings({"lunch", "with", "a", "the", "Ann", "within"}));
  EXPECT_EQ(Texts(PhraseFilter(words)), (std::vector<std::string>{"lunch", "a", "Ann", "within"}));
  // When every word is dropped the answer is NIL and not an empty array, so a caller has to test
  // for NIL before it takes the length.
  EXPECT_EQ(PhraseFilter(RefVar(Strings({"the", "of"}))), NILREF);
  EXPECT_EQ(PhraseFilter(RefVar(NILREF)), NILREF);
}

TEST_F(RequestHeuristics, PossibleNamesAreAdjacentCapitalisedWords) {
  struct SCase {
    std::vector<std::string> sentence;
    const char* name;  // nullptr for NIL
  };
  // A run ends at the first word without a capital, so "Home" does not join "Bob Smith". Four
  // adjacent words still make a name, while a run of five gives none at all instead of being cut
  // to four. A capital alone is not enough either: "The" is refused where "Zed" is taken.
  const SCase cases[] = {
      {{"call", "Bob", "Smith", "at", "Home"}, "Bob Smith"},
      {{"lunch", "Ann", "Lee", "and", "Zoe"}, "Ann Lee"},
      {{"see", "A", "B", "C", "D", "E"}, nullptr},
      {{"see", "A", "B", "C", "D"}, "A B C D"},
      {{"see", "bob"}, nullptr},
      {{"see", "The"}, nullptr},
      {{"see", "Zed"}, "Zed"},
  };
  for (const SCase& c : cases) {
    RefVar sentence(Strings(c.sentence));
    RefVar name(UMFindPossibleName(sentence, sentence));
    if (c.name == nullptr)
      EXPECT_EQ(name, NILREF) << c.sentence[1];
    else
      EXPECT_EQ(Text(name), c.name);
  }
}

TEST_F(RequestHeuristics, PossibleLocationFollowsAPlaceHintUpToAStopWord) {
  RefVar sentence(Strings({"lunch", "at", "Blue", "Moon", "on", "friday"}));
  // "on" and "friday" are among the words too, so it is the stop word that ends the place after
  // "Blue Moon", not a word missing from this list.
  RefVar words(Strings({"Blue", "Moon", "friday", "on"}));
  EXPECT_EQ(Text(UMFindPossibleLocation(words, sentence)), "Blue Moon");
  // The word after "at" is "Blue", which is not in this list, so nothing is collected; "friday" is
  // not picked up from further along.
  RefVar unknown(Strings({"friday"}));
  EXPECT_EQ(UMFindPossibleLocation(unknown, sentence), NILREF);
  RefVar noHint(Strings({"lunch", "Blue"}));
  EXPECT_EQ(UMFindPossibleLocation(words, noHint), NILREF);
  // The first hint that collects wins: "in" after "at" found nothing.
  RefVar later(Strings({"meet", "at", "noon", "in", "Paris"}));
  // "noon" is left out of the words, so that "at" collects nothing and the search moves on to
  // "in".
  RefVar laterWords(Strings({"Paris"}));
  EXPECT_EQ(Text(UMFindPossibleLocation(laterWords, later)), "Paris");
}

TEST_F(RequestHeuristics, FilterStringsDropsTheFirstEqualWordIgnoringCase) {
  RefVar list(Strings({"Bob", "smith", "bob", "jones"}));
  // One call removes one element: "Bob" goes, and the equal "bob" at index 2 stays.
  EXPECT_EQ(Texts(UMFilterStringsAux(RefVar(Str("BOB")), list)),
            (std::vector<std::string>{"smith", "bob", "jones"}));
  // The phrase is split into its words and each removes one match: "bob" takes index 0 and "Smith"
  // index 1, leaving the second "bob" and "jones".
  EXPECT_EQ(Texts(UMFilterStrings(RefVar(Str("bob Smith")), list)), (std::vector<std::string>{"bob", "jones"}));
  // The filters answer a new array; the caller's list keeps its four words.
  EXPECT_EQ(Length(list), 4);
}

TEST_F(RequestHeuristics, WackyNamesAndPhonesAreFoundByTheirHits) {
  RefVar date(Clone(RefVar(AssistFrame("lexical"))));
  RefVar dateClass(AssistFrame("Date"));
  SetSlot(date, "isa", dateClass);
  RefVar phone(Clone(RefVar(AssistFrame("lexical"))));
  RefVar phoneClass(AssistFrame("parsed_phone"));
  SetSlot(phone, "isa", phoneClass);
  RefVar call(AssistFrame("call_act"));
  // Hits and words run in parallel: hit 1 is the date and word 1 the text that matched it, which
  // is how a date hit leads back to "may".
  RefVar hits(Refs({RefVar(Refs({call})), RefVar(Refs({date})), RefVar(Refs({phone}))}));
  RefVar words(Strings({"call", "may", "5551234"}));
  EXPECT_EQ(Text(UMScanForWackyName(hits, words)), "may");
  // The hits are the same, date included, but "friday" is not one of the date words that may also
  // be names.
  RefVar notException(Strings({"call", "friday", "5551234"}));
  EXPECT_EQ(UMScanForWackyName(hits, notException), NILREF);
  // The answer is the index of the phone's hit, here 2, and not the phone itself.
  EXPECT_EQ(UMFindPossiblePhone(hits), MAKEINT(2));
  EXPECT_EQ(UMFindPossiblePhone(RefVar(Refs({RefVar(Refs({call}))}))), NILREF);
}

TEST_F(RequestHeuristics, PhoneTypesLabelTheRealPhones) {
  RefVar types(AssistantROMObject(kROMIndex_phonetypes));
  SetGlobal("PhoneTypes", types);
  auto typed = [](const char* number, const char* type) {
    RefVar phone(Str(number));
    // The type of a phone is the class of its string, so the number and its type travel as one
    // object.
    SetClass(phone, RefVar(Sym(type)));
    return phone.Get();
  };
  RefVar home(typed("555 1234", "homePhone"));
  RefVar empty(typed("", "workPhone"));
  RefVar fax(typed("555 9999", "faxPhone"));
  RefVar odd(typed("1", "pagerPhone"));
  RefVar phones(Refs({home, RefVar(NILREF), empty, fax, odd}));
  // NIL and the empty number are skipped, and the pager gets no label because its type is not in
  // the table. The list of labels can therefore be shorter than the list of real phones.
  EXPECT_EQ(Texts(GenPhoneTypeList(phones)), (std::vector<std::string>{"Home (555 1234)", "Fax (555 9999)"}));
  EXPECT_EQ(Text(PhoneSymToString(RefVar(Sym("faxPhone")))), "Fax");
  EXPECT_EQ(PhoneSymToString(RefVar(NILREF)), NILREF);
  EXPECT_EQ(PhoneStringToSym(RefVar(Str("Fax"))), Sym("faxPhone"));
  EXPECT_EQ(PhoneStringToSym(RefVar(Str("Pager"))), NILREF);
  // Home, fax and pager count as real: only the NIL and the empty string are dropped, whether or
  // not the type has a label.
  EXPECT_EQ(Length(RealPhones(phones)), 3);
  // The argument is a label string, and the index counts the phones left after NIL and empty ones
  // are dropped: the fax is at 3 in the array but at 1 here. PhoneIndexToValue counts the same
  // way, so the two can be used as a pair.
  EXPECT_EQ(PhoneSymToIndex(RefVar(Str("Fax")), phones), MAKEINT(1));
  // The array does hold a work phone, but its number is empty, so it has no index.
  EXPECT_EQ(PhoneSymToIndex(RefVar(Str("Work")), phones), NILREF);
  EXPECT_EQ(PhoneSymToIndex(RefVar(NILREF), phones), NILREF);
  EXPECT_EQ(PhoneIndexToValue(RefVar(MAKEINT(1)), phones), fax.Get());
  EXPECT_EQ(PhoneIndexToValue(RefVar(MAKEINT(0)), RefVar(Refs({RefVar(NILREF)}))), NILREF);
  EXPECT_EQ(GenPhoneTypeList(RefVar(Refs({empty}))), NILREF);
}

}  // namespace RequestHeuristicsTest
