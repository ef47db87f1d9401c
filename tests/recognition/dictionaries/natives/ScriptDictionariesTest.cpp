// Script dictionaries and cursors: made, edited, looked up, walked and iterated through the natives;
// the errors for frames without a dictionary or iterator, and for address integers that are not (or
// no longer) live; iterators made stale by edits and disposed with their dictionary.
#include <gtest/gtest.h>

#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "tests/recognition/dictionaries/natives/NativesTestSupport.h"

namespace script_dictionaries_test {
namespace {

using natives_test_support::DictionaryNativesTest;

// Builds its dictionaries and cursors through the natives themselves, so that each test starts
// from frames like those a script would hold.
class ScriptDictionariesTest : public DictionaryNativesTest {
 protected:
  static Ref Block(const char* source) {
    RefVar text(MakeString(source));
    return CompileFunctionString(text);
  }
  // A script dictionary frame holding a new modifiable trie with a 1-byte attribute and the words.
  Ref MakeDictionary(std::initializer_list<const char*> words) {
    // The frame is held in a RefVar because the calls below allocate, and the collector must see
    // it until it is returned.
    RefVar frame(AllocateFrame());
    EXPECT_EQ(RINT(FZerithNew(frame, RefVar(MAKEINT(kZerithTrie8 | kZerithModifiable)), RefVar(MAKEINT(1)))),
              0);
    // Attributes count up from 0 in the order of the list, so {"cat", "catch", "dog"} get 0, 1 and
    // 2 and a test can tell by the attribute which word was found.
    long attribute = 0;
    for (const char* word : words) {
      RefVar text(Str(std::string(word)));
      EXPECT_EQ(RINT(FZerithAddWord(frame, text, RefVar(MAKEINT(attribute++)))), 0);
    }
    return frame.Get();
  }
  // Collects the words from the first to the last. It begins with a reset, so it also works on a
  // cursor that an edit has stopped, and it answers an empty list when the reset finds no word.
  std::vector<std::string> Forward(const RefVar& cursor) {
    std::vector<std::string> words;
    RefVar nil(NILREF);
    if (ISNIL(FZerithIteratorReset(cursor, nil, nil, RefVar(Intern("first"))))) return words;
    // The reset already stands on the first word, so the word is read before the cursor moves;
    // moving first would lose it.
    do {
      words.push_back(Narrow(FZerithIteratorThisWord(cursor, nil)));
    } while (NOTNIL(FZerithIteratorNextWord(cursor)));
    return words;
  }
};

TEST_F(ScriptDictionariesTest, WordsAreAddedLookedUpAndDeleted) {
  RefVar dict(MakeDictionary({"cat", "catch", "dog"}));
  RefVar info(AllocateFrame());
  // The answer tells how the text ends in the trie: 2 for a word that longer words continue (cat,
  // catch), 3 for a word nothing continues, 1 for a mere prefix such as "ca", and -6 when no entry
  // begins that way.
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(u"cat")), info)), 2);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(0));
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(u"catch")), info)), 3);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(1));
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(u"ca")), RefVar(NILREF))), 1);
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(u"cow")), RefVar(NILREF))), -6);
  EXPECT_EQ(RINT(FZerithChangeAttribute(dict, RefVar(Str(u"cat")), RefVar(MAKEINT(9)))), 0);
  FZerithLookupWord(dict, RefVar(Str(u"cat")), info);
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(9));
  EXPECT_EQ(RINT(FZerithDeleteWord(dict, RefVar(Str(u"dog")))), 0);
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(u"dog")), RefVar(NILREF))), -6);
  // Takes out "cat" itself together with "catch". As "dog" has gone already, the walk below counts
  // 0 words.
  EXPECT_EQ(RINT(FZerithDeletePrefix(dict, RefVar(Str(u"cat")))), 0);
  EXPECT_EQ(RINT(FZerithWalkDictionary(dict, RefVar(NILREF), RefVar(NILREF))), 0);
  EXPECT_EQ(RINT(FZerithDictionaryType(dict)), kZerithTrie8 | kZerithModifiable);
  EXPECT_EQ(RINT(FZerithAttributeSize(dict)), 1);
}

TEST_F(ScriptDictionariesTest, NewRefusesKindsTheBuilderRefusesAndLargeAttributes) {
  struct SCase {
    long type;
    long size;
    long result;
  };
  // Kinds 15 and 7 are accepted and the others here refused. For kind 15, an attribute size of 4
  // still passes and 5 answers -3.
  const SCase cases[] = {{15, 1, 0}, {7, 0, 0},  {15, 4, 0},    {15, 5, -3},
                         {0, 1, -3}, {4, 1, -3}, {0x1F, 1, -3}, {-1, 1, -3}};
  for (const SCase& c : cases) {
    RefVar frame(AllocateFrame());
    EXPECT_EQ(RINT(FZerithNew(frame, RefVar(MAKEINT(c.type)), RefVar(MAKEINT(c.size)))), c.result)
        << c.type << " " << c.size;
    // A refused call must not leave an integer in the `dict` slot, since later natives would take
    // it for a dictionary's address.
    EXPECT_EQ(ISINT(Get(frame, "dict")), c.result == 0);
  }
}

TEST_F(ScriptDictionariesTest, WordsAreCutTo62Characters) {
  RefVar dict(MakeDictionary({}));
  std::string word(70, 'k');
  EXPECT_EQ(RINT(FZerithAddWord(dict, RefVar(Str(word)), RefVar(MAKEINT(0)))), 0);
  // The answer 3 proves the cut: had all 70 letters been stored, the first 62 would be a mere
  // prefix and answer 1.
  EXPECT_EQ(RINT(FZerithLookupWord(dict, RefVar(Str(std::string(62, 'k'))), RefVar(NILREF))), 3);
}

TEST_F(ScriptDictionariesTest, TheWalkReusesOneArrayAndStopsWhenTheBlockAnswersNil) {
  RefVar dict(MakeDictionary({"a", "ab", "b"}));
  // Without a block the walk just counts the words under the prefix, here "a" and "ab".
  EXPECT_EQ(RINT(FZerithWalkDictionary(dict, RefVar(Str(u"a")), RefVar(NILREF))), 2);
  // A block that keeps the first and the last array it is given, answering true.
  RefVar vars(gVarFrame);
  // Both variables start as nil, because the block chooses by walkFirst: the first call fills it,
  // and the two later calls overwrite walkLast.
  Set(vars, "walkFirst", NILREF);
  Set(vars, "walkLast", NILREF);
  RefVar keep(
      Block("func(entry) begin if walkFirst then walkLast := entry else walkFirst := entry; true end"));
  EXPECT_EQ(RINT(FZerithWalkDictionary(dict, RefVar(NILREF), keep)), 3);
  // Equal Refs mean one and the same array object. A script that wants to keep an entry must
  // therefore copy it, as the next step of the walk overwrites it.
  EXPECT_EQ(Get(vars, "walkFirst"), Get(vars, "walkLast"));
  RefVar entry(Get(vars, "walkLast"));
  ASSERT_TRUE(IsArray(entry));
  EXPECT_EQ(Narrow(GetArraySlotRef(entry.Get(), 0)), "b");
  EXPECT_EQ(GetArraySlotRef(entry.Get(), 3), MAKEINT(3));
  RefVar stop(Block("func(entry) nil"));
  // The word at which the block answers nil is still counted, hence 1 and not 0.
  EXPECT_EQ(RINT(FZerithWalkDictionary(dict, RefVar(NILREF), stop)), 1);
}

TEST_F(ScriptDictionariesTest, CursorsIterateBothWaysAndCloneTheirPosition) {
  RefVar dict(MakeDictionary({"bee", "Ant", "cow"}));
  RefVar cursor(FZerithIteratorMake(dict));
  EXPECT_EQ(Get(cursor, "dict"), dict.Get());
  // The dictionary's frame lists its cursors in the `cursors` slot; the clone made below is added
  // there too.
  EXPECT_EQ(Length(Get(dict, "cursors")), 1);
  EXPECT_EQ(Forward(cursor), (std::vector<std::string>{"Ant", "bee", "cow"}));
  RefVar nil(NILREF);
  // The prefix chooses where the cursor lands but does not fence it in: from "bee" the clone steps
  // back to "Ant", which does not begin with b.
  ASSERT_TRUE(NOTNIL(FZerithIteratorReset(cursor, RefVar(Str(u"b")), nil, RefVar(Intern("first")))));
  RefVar clone(FZerithIteratorClone(cursor));
  EXPECT_EQ(Length(Get(dict, "cursors")), 2);
  EXPECT_EQ(Narrow(FZerithIteratorThisWord(clone, nil)), "bee");
  EXPECT_TRUE(NOTNIL(FZerithIteratorPreviousWord(clone)));
  RefVar info(AllocateFrame());
  EXPECT_EQ(Narrow(FZerithIteratorThisWord(clone, info)), "Ant");
  EXPECT_EQ(Narrow(Get(info, "word")), "Ant");
  // "Ant" was the second word added, so its attribute is 1 although it comes first in the
  // iteration.
  EXPECT_EQ(Get(info, "attribute"), MAKEINT(1));
  EXPECT_EQ(Narrow(FZerithIteratorThisWord(cursor, nil)), "bee");  // the original stays
  ASSERT_TRUE(NOTNIL(FZerithIteratorReset(cursor, nil, nil, RefVar(Intern("last")))));
  EXPECT_EQ(Narrow(FZerithIteratorThisWord(cursor, nil)), "cow");
}

TEST_F(ScriptDictionariesTest, FramesWithoutALiveDictionaryOrIteratorThrow) {
  RefVar empty(AllocateFrame());
  EXPECT_EQ(ThrownMessage([&] { FZerithAddWord(empty, RefVar(Str(u"x")), RefVar(NILREF)); }),
            kDictNotInitialized);
  RefVar forged(AllocateFrame());
  // An integer that belongs to no live dictionary must end in the same error as a missing slot,
  // not be used as an address.
  Set(forged, "dict", MAKEINT(0x12345));
  EXPECT_EQ(ThrownMessage([&] { FZerithLookupWord(forged, RefVar(Str(u"x")), RefVar(NILREF)); }),
            kDictNotInitialized);
  RefVar dict(MakeDictionary({"x"}));
  RefVar cursor(FZerithIteratorMake(dict));
  // The clone keeps a good `dict` slot, so the error can come from the `cursor` slot alone.
  RefVar forgedCursor(Clone(cursor));
  Set(forgedCursor, "cursor", MAKEINT(0x4444));
  EXPECT_EQ(ThrownMessage([&] { FZerithIteratorNextWord(forgedCursor); }), kCursorRefMissing);
  EXPECT_EQ(ThrownMessage([&] { FZerithIteratorDispose(cursor); }), "");
  // The first disposal ended the iterator, so a second one through the same frame is refused.
  EXPECT_EQ(ThrownMessage([&] { FZerithIteratorDispose(cursor); }), kCursorRefMissing);
}

TEST_F(ScriptDictionariesTest, DisposingADictionaryDisposesItsCursorsAndClonesCannotReachIt) {
  RefVar dict(MakeDictionary({"x", "y"}));
  RefVar cursor(FZerithIteratorMake(dict));
  // The clone copies the integer in the `dict` slot. Disposal clears that slot in the frame it is
  // given, but the clone keeps the old number, which must then be found dead.
  RefVar keptClone(Clone(dict));
  EXPECT_EQ(FZerithDispose(dict), TRUEREF);
  EXPECT_EQ(FrameHasSlotRef(dict.Get(), RefVar(Intern("dict")).Get()), 0);
  EXPECT_EQ(ThrownMessage([&] { FZerithIteratorThisWord(cursor, RefVar(NILREF)); }), kCursorRefMissing);
  EXPECT_EQ(ThrownMessage([&] { FZerithAddWord(keptClone, RefVar(Str(u"z")), RefVar(NILREF)); }),
            kDictNotInitialized);
}

TEST_F(ScriptDictionariesTest, AnEditStopsTheCursorsUntilTheyAreReset) {
  RefVar dict(MakeDictionary({"a", "b", "c"}));
  RefVar cursor(FZerithIteratorMake(dict));
  RefVar nil(NILREF);
  ASSERT_TRUE(NOTNIL(FZerithIteratorReset(cursor, nil, nil, RefVar(Intern("first")))));
  // The cursor stands on "a", which stays in the dictionary. The deletion of "b" stops it all the
  // same, so both its next word and its current word are nil until a reset.
  FZerithDeleteWord(dict, RefVar(Str(u"b")));
  EXPECT_TRUE(ISNIL(FZerithIteratorNextWord(cursor)));
  EXPECT_TRUE(ISNIL(FZerithIteratorThisWord(cursor, nil)));
  EXPECT_EQ(Forward(cursor), (std::vector<std::string>{"a", "c"}));
}

TEST_F(ScriptDictionariesTest, ABinaryOfDictionaryDataServesAsTheDictionary) {
  RefVar dict(MakeDictionary({"one", "two"}));
  // Reaches behind the script frame to the trie's own bytes; dataEnd - data is the length to copy.
  ZerithAParmBlock* block = ZerithBlock(GetScriptDictRef(dict));
  long length = static_cast<long>(block->dataEnd - block->data);
  RefVar binary(AllocateBinary(RefVar(Intern("dictdata")), length));
  std::memcpy(BinaryData(binary.Get()), block->data, static_cast<size_t>(length));
  RefVar frame(AllocateFrame());
  // Here the `dict` slot holds the data itself instead of an integer address, and lookups and
  // cursors must accept both forms.
  Set(frame, "dict", binary.Get());
  EXPECT_EQ(RINT(FZerithLookupWord(frame, RefVar(Str(u"two")), RefVar(NILREF))), 3);
  RefVar cursor(FZerithIteratorMake(frame));
  EXPECT_EQ(Forward(cursor), (std::vector<std::string>{"one", "two"}));
  RefVar clone(FZerithIteratorClone(cursor));
  // The clone has an iterator of its own, so it goes on working after the cursor it came from is
  // disposed.
  FZerithIteratorDispose(cursor);
  EXPECT_EQ(Forward(clone), (std::vector<std::string>{"one", "two"}));
}

TEST_F(ScriptDictionariesTest, FindDictionaryFrameFindsTheListsFrameById) {
  BuildList({{0, 0, 0x400000, {{"hello", 0}}}, {7, 0, 0x400000, {}}});
  EXPECT_EQ(Inherited(RefVar(FFindDictionaryFrame(RefVar(NILREF), RefVar(MAKEINT(7)))), "dictID"),
            MAKEINT(7));
  // No list has the id 8, and the answer is nil, not an error.
  EXPECT_TRUE(ISNIL(FFindDictionaryFrame(RefVar(NILREF), RefVar(MAKEINT(8)))));
  // A list dictionary reached through its frame's `dict` slot is live.
  RefVar frame(FindDictionaryFrame(0));
  EXPECT_EQ(RINT(FZerithLookupWord(frame, RefVar(Str(u"hello")), RefVar(NILREF))), 3);
}

}  // namespace
}  // namespace script_dictionaries_test
