// The request parser on the view test host booted from the build's ROM objects, with the root view's
// `assistant` naming the ROM's assistant slip: refused and empty requests, ink, the action pass (a
// `meta_level` class first), the score pass (the first best, `score` the last computed), date words
// that are names the first time, exceptions while matching, and the filled template's slots.
#include <gtest/gtest.h>

#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Cloning.h"
#include "objects/RichStrings.h"
#include "system/assistant/AssistantNatives.h"
#include "system/assistant/CardFileResolution.h"
#include "system/assistant/RequestHeuristics.h"
#include "system/assistant/RequestParser.h"
#include "tests/support/views/ViewTestHost.h"
#include "tests/system/assistant/AssistantTestSupport.h"
#include "views/core/ViewFunctions.h"

namespace RequestParserTest {

using namespace assistant_test_support;

class RequestParser : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    InitROMDictionaryData();
    gDateLexDictionary = GetROMDictionary(kDateRow);
    gTimeLexDictionary = GetROMDictionary(kTimeRow);
    gPhoneLexDictionary = GetROMDictionary(kPhoneRow);
    gNumberLexDictionary = GetROMDictionary(kNumberRow);
    RegisterAllAssistantNatives();
    InstallHostNatives();
    RefVar none(NILREF);
    InitUmbrix(none, none);
    RefVar root(ContextOf(gRootView));
    RefVar slip(Clone(RefVar(AssistantROMObject(kROMIndex_assistantslip))));
    BootedViewTest::SetSlot(slip, "_parent", root);
    BootedViewTest::SetSlot(root, "assistant", slip);
  }
  void TearDown() override {
    DoneUMHeuristics();
    DoneUMDictionary();
    for (Handle* lexicon :
         {&gDateLexDictionary, &gTimeLexDictionary, &gPhoneLexDictionary, &gNumberLexDictionary})
      if (*lexicon != nullptr) DisposDictionary(lexicon);
    for (const uint8_t*& row : gROMDictionaryData)
      row = nullptr;
    gUMResolveStringHook = nullptr;
    gActionClass = gObjectClass = NILREF;
    BootedViewTest::TearDown();
  }
  static Ref Assistant() { return AssistantView(); }
  static Ref Said() { return Global("assistantSaid"); }
  static Ref Parse(const char* text) {
    RefVar input(Str(text));
    return parseUtter(RefVar(NILREF), input);
  }
  // The class of each element of the parse's `input`, by the first word of its lexicon.
  static std::vector<std::string> Words(Ref array) {
    std::vector<std::string> words;
    RefVar held(array);
    if (!IsArray(held)) return words;
    for (long i = 0; i < Length(held); ++i) {
      RefVar element(GetArraySlotRef(held, i));
      words.push_back(ISNIL(element.Get()) ? "<nil>" : Text(LexiconWord(element)));
    }
    return words;
  }
};

TEST_F(RequestParser, RefusedAndEmptyRequestsEndInDuh) {
  struct SCase {
    const char* text;
    const char* said;
    bool matchstringLeft;
  };
  const SCase cases[] = {
      {"", "Duh", false},
      {"x", "Duh", true},
      {"   \t ", "Duh", true},
      {"a b c d e f g h i j k l m n o p", "Duh", true},
      {"blah blah", "Duh", false},
  };
  for (const SCase& c : cases) {
    RefVar assistant(Assistant());
    RefVar none(NILREF);
    ViewTest::SetSlot(assistant, "matchstring", none);
    EXPECT_EQ(Parse(c.text), NILREF) << c.text;
    EXPECT_EQ(Said(), Sym(c.said)) << c.text;
    EXPECT_EQ(NOTNIL(ViewTest::Slot(assistant, "matchstring")), c.matchstringLeft) << c.text;
  }
}

TEST_F(RequestParser, FifteenWordsAreParsedAndTabsBecomeBlanksInTheCallersString) {
  RefVar input(Str("call\tBob a b c d e f g h i j k l m"));
  RefVar parse(parseUtter(RefVar(NILREF), input));
  ASSERT_TRUE(IsFrame(parse));
  EXPECT_EQ(Text(input), "call Bob a b c d e f g h i j k l m");
  EXPECT_EQ(Text(ViewTest::Slot(parse, "value")), "Call");
}

TEST_F(RequestParser, InkGoesToDeferredRecognition) {
  // One ink word in the text: its character and its style, a binary of class `inkWord`.
  const UniChar inkCharacter[] = {0xF701, 0};
  RefVar text(MakeString(inkCharacter, 1));
  RefVar ink(AllocateBinary(RefVar(Sym("inkWord")), 8));
  RefVar styles(Refs({RefVar(MAKEINT(1)), ink}));
  RefVar rich(MakeRichString(text, styles));
  EXPECT_EQ(parseUtter(RefVar(NILREF), rich), TRUEREF);
  EXPECT_EQ(Said(), Sym("DeferredRec"));
  EXPECT_EQ(ViewTest::Slot(RefVar(Assistant()), "matchstring"), NILREF);
}

TEST_F(RequestParser, TheFirstActionChoosesItsTemplateWithScoreZero) {
  RefVar parse(Parse("fax 555 1234 please"));
  ASSERT_TRUE(IsFrame(parse));
  EXPECT_EQ(Text(ViewTest::Slot(parse, "value")), "Fax");
  EXPECT_EQ(ViewTest::Slot(parse, "score"), MAKEINT(0));
  // The longer phrase matched first.
  EXPECT_EQ(Texts(ViewTest::Slot(parse, "phrases")), (std::vector<std::string>{"555 1234", "fax"}));
  RefVar input(ViewTest::Slot(parse, "input"));
  ASSERT_EQ(Length(input), 2);
  EXPECT_EQ(ISATest(RefVar(GetArraySlotRef(input, 0)), RefVar(Sym("parsed_phone"))), TRUEREF);
  EXPECT_EQ(ISATest(RefVar(GetArraySlotRef(input, 1)), RefVar(Sym("fax_act"))), TRUEREF);
  EXPECT_EQ(Texts(ViewTest::Slot(parse, "noisewords")), (std::vector<std::string>{"please"}));
  EXPECT_EQ(Texts(ViewTest::Slot(parse, "OrigPhrase")),
            (std::vector<std::string>{"fax", "555", "1234", "please"}));
  // The preconditions: the phone is a `what`, no one is named.
  RefVar what(ViewTest::Slot(parse, "what"));
  ASSERT_TRUE(IsArray(what));
  EXPECT_EQ(Length(what), 1);
  EXPECT_EQ(ViewTest::Slot(parse, "who"), NILREF);
  // The groups of the signature that the classes fill.
  RefVar groups(ViewTest::Slot(parse, "Parse"));
  ASSERT_TRUE(IsArray(groups));
  EXPECT_EQ(Length(groups), 1);
  // postParse ran on the filled copy, not on the ROM's template.
  EXPECT_EQ(Global("assistantParse"), parse.Get());
  EXPECT_NE(parse.Get(), AssistantROMObject(kROMIndex_faxtask));
  EXPECT_EQ(Said(), Sym("Thinking"));
}

TEST_F(RequestParser, AMetaLevelActionLaterInTheRequestTakesPrecedence) {
  // "call" comes first, but "remind" is a meta_level action.
  RefVar parse(Parse("call remind"));
  ASSERT_TRUE(IsFrame(parse));
  EXPECT_EQ(Text(ViewTest::Slot(parse, "value")), "Remind");
}

TEST_F(RequestParser, WithoutAnActionTheBestScoreWinsAndScoreIsTheLastComputed) {
  // Four classes of roots of their own (n = 4), so that no ROM template scores; three run-time
  // templates, first in the list: 4 groups of 8 elements score 500, 4 of 5 score 800, 3 of 10 score 200.
  Evaluate(
      "vars.tA := {isa: nil, Lexicon: [\"a\"]}; vars.tB := {isa: nil, Lexicon: [\"b\"]};"
      "vars.tC := {isa: nil, Lexicon: [\"c\"]}; vars.tD := {isa: nil, Lexicon: [\"d\"]};"
      "vars.tE := {isa: nil, Lexicon: [\"e\"]};"
      "vars.tMake := func(name, signature) {value: name, isa: 'task_template, primary_act: nil, "
      "signature: signature, preconditions: [], taskSlip: nil, postParse: func() nil, score: 0};"
      "vars.dynatemplates := [call vars.tMake with (\"500\", ['tA, 'tB, 'tC, 'tD, 'tE, 'tE, 'tE, 'tE]),"
      "  call vars.tMake with (\"800\", ['tA, 'tB, 'tC, 'tD, 'tE]),"
      "  call vars.tMake with (\"200\", ['tA, 'tB, 'tC, 'tE, 'tE, 'tE, 'tE, 'tE, 'tE, 'tE])];");
  RefVar classes(Refs({RefVar(Global("tA")), RefVar(Global("tB")), RefVar(Global("tC")), RefVar(Global("tD"))}));
  RefVar hits(MakeArray(0));
  for (long i = 0; i < 4; ++i)
    AddArraySlot(hits, RefVar(Refs({RefVar(GetArraySlotRef(classes, i))})));
  RefVar matched(MakeArray(4));
  SetArraySlotRef(matched, kMatchedHits, hits.Get());
  SetArraySlotRef(matched, kMatchedPhrases, Strings({"a", "b", "c", "d"}));
  SetArraySlotRef(matched, kMatchedClasses, classes.Get());
  SetArraySlotRef(matched, kMatchedEntries, AllocateFrame());
  RefVar chosen(ChooseAndFillTemplate(matched));
  ASSERT_TRUE(IsFrame(chosen));
  EXPECT_EQ(Text(ViewTest::Slot(chosen, "value")), "800");
  EXPECT_EQ(ViewTest::Slot(chosen, "score"), MAKEINT(200));
  EXPECT_EQ(Length(ViewTest::Slot(chosen, "Parse")), 4);
  // Equal scores: the first keeps its place.
  Evaluate("vars.dynatemplates := [call vars.tMake with (\"first\", ['tA, 'tB]),"
           "  call vars.tMake with (\"second\", ['tA, 'tB])];");
  RefVar equal(ChooseAndFillTemplate(matched));
  ASSERT_TRUE(IsFrame(equal));
  EXPECT_EQ(Text(ViewTest::Slot(equal, "value")), "first");
  EXPECT_EQ(ViewTest::Slot(equal, "score"), MAKEINT(0));
}

TEST_F(RequestParser, ADateWordThatIsAlsoANameIsANameFirst) {
  RefVar parse(Parse("remind may may"));
  ASSERT_TRUE(IsFrame(parse));
  RefVar raw(ViewTest::Slot(parse, "raw"));
  ASSERT_TRUE(IsArray(raw));
  // "may" the first time is a name (no card names it, so it stays unmatched), the second time a date.
  EXPECT_EQ(Texts(ViewTest::Slot(parse, "phrases")), (std::vector<std::string>{"remind", "may"}));
  EXPECT_EQ(Texts(ViewTest::Slot(parse, "noisewords")), (std::vector<std::string>{"may"}));
  RefVar last(GetArraySlotRef(raw, 1));
  EXPECT_EQ(ISATest(RefVar(GetArraySlotRef(last, 0)), RefVar(Sym("Date"))), TRUEREF);
  RefVar words(Strings({"remind", "may"}));
  EXPECT_EQ(Text(UMScanForWackyName(raw, words)), "may");
  // The date went to the `when` history, the action to none.
  EXPECT_EQ(GetArraySlotRef(RefVar(gWhenHistory), 0), GetArraySlotRef(last, 0));
}

TEST_F(RequestParser, AnExceptionWhileMatchingCancelsTheProgressAndAnswersNil) {
  // A template's class raises while the card file is asked: the matcher's handler catches it.
  gUMResolveStringHook = [](const RefVar&, const RefVar&) -> Ref {
    ThrowBadTypeWithFrameData(kFramesErrNotAFrame, RefVar(NILREF));
  };
  EXPECT_EQ(Parse("call Zed"), NILREF);
  EXPECT_EQ(Said(), Sym("cancelled"));
  // The matcher itself answers the empty array.
  RefVar assistant(Assistant());
  RefVar text(Str("Zed"));
  ViewTest::SetSlot(assistant, "matchstring", text);
  RefVar empty(FIaAtWork(RefVar(NILREF), RefVar(NILREF)));
  ASSERT_TRUE(IsArray(empty));
  EXPECT_EQ(Length(empty), 0);
}

TEST_F(RequestParser, AnExceptionInPostParsePassesToTheCaller) {
  Evaluate(
      "vars.tBad := {value: \"Bad\", isa: 'task_template, primary_act: 'print_act, signature: ['what_obj], "
      "preconditions: ['what], taskSlip: nil, postParse: func() Throw('|evt.ex.msg|, \"broken\"), score: 0};"
      "vars.dynatemplates := [vars.tBad];");
  ThrownView thrown = CatchView([] { Parse("print"); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.msg");
}

TEST_F(RequestParser, RemoveTrailingPunctStripsSuffixCharacters) {
  struct SCase {
    const char* phrase;
    const char* result;  // nullptr for NIL
  };
  const SCase cases[] = {
      {"Bob,", "Bob"}, {"Bob.:", "Bob"}, {"Bob", "Bob"}, {",,", nullptr}, {"", nullptr}, {"a?", "a?"},
  };
  for (const SCase& c : cases) {
    RefVar result(RemoveTrailingPunct(RefVar(Str(c.phrase))));
    if (c.result == nullptr)
      EXPECT_EQ(result, NILREF) << c.phrase;
    else
      EXPECT_EQ(Text(result), c.result) << c.phrase;
  }
  RefVar same(Str("Bob"));
  EXPECT_EQ(RemoveTrailingPunct(same), same.Get());
  std::string fifty(50, 'a');
  EXPECT_EQ(RemoveTrailingPunct(RefVar(Str(fifty.c_str()))), NILREF);
  EXPECT_EQ(RemoveTrailingPunct(RefVar(NILREF)), NILREF);
}

TEST_F(RequestParser, ScriptsParseThroughParseUtter) {
  RefVar result(Evaluate("ParseUtter(\"call Bob tomorrow\")"));
  ASSERT_TRUE(IsFrame(result));
  EXPECT_EQ(Text(ViewTest::Slot(result, "value")), "Call");
}

}  // namespace RequestParserTest
