// A test world for the dictionary natives: the object system started as the program does, a small
// dictionary list of in-memory dictionaries (given by id, type, domain and words), and string helpers.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/dictionaries/natives/SpellingNatives.h"
#include "recognition/framework/RecObjects.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace natives_test_support {

// Builds a small dictionary world for each test: the fixture starts the object system, BuildList
// turns a list of specs into the global dictionary list, and TearDown releases what the natives
// and the list hold. A spec's position in its vector is also its index in gDictList and in
// Dictionaries(), and BuildList relies on that to match the three. TrieData stands apart from the
// list and packs one trie into a binary object, while the remaining helpers read and write frame
// slots, convert strings and catch exception messages.
struct SListWord {
  std::string word;
  long attribute;
};

struct SListSpec {
  long id;
  long type;
  long domain;
  std::vector<SListWord> words;
};

class DictionaryNativesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
  // Takes things down in the reverse of their dependence: spelling documents and script
  // dictionaries go first, then the dictionary list, and the object system they all use goes last.
  void TearDown() override {
    DisposeSpellingDocuments();
    DisposeScriptDictionaries();
    DoneDictionaries();
    ObjectSystemTest::TearDown();
  }

  static void Set(const RefVar& frame, const char* name, Ref value) {
    RefVar tag(Intern(name));
    RefVar v(value);
    SetFrameSlot(frame, tag, v);
  }
  static Ref Get(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    return GetFrameSlotRef(frame.Get(), tag.Get());
  }
  // Through the proto chain.
  static Ref Inherited(const RefVar& frame, const char* name) {
    RefVar tag(Intern(name));
    // The lookup wants a place to report whether it found the name; the answer is dropped, so
    // callers judge by the value alone.
    long found = 0;
    return GetProtoVariable(frame, tag, &found);
  }

  // The dictionary list of the specs, each an empty modifiable trie holding its words.
  static void BuildList(const std::vector<SListSpec>& specs) {
    // Works in two passes: every frame must be in the array before InitDictionaryList reads it,
    // and only then are there entries in gDictList to give words to.
    RefVar list(MakeArray(0));
    for (const SListSpec& spec : specs) {
      RefVar frame(AllocateFrame());
      Set(frame, "dictID", MAKEINT(spec.id));
      Set(frame, "ROMDictID", NILREF);
      Set(frame, "dictType", MAKEINT(spec.type));
      Set(frame, "status", MAKEINT(1));
      Set(frame, "domainType", MAKEINT(spec.domain));
      Set(frame, "linkedDictID", NILREF);
      AddArraySlot(list, frame);
    }
    InitDictionaryList(list);
    for (size_t k = 0; k < specs.size(); ++k) {
      auto* entry = reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
      ZerithDictionary dictionary = entry->dictionary;
      // An entry that already has a dictionary keeps it, and the words are added to that one; a
      // new trie is made just for an entry without one.
      if (dictionary == nullptr) dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
      ZerithBlock(dictionary)->dictionaryId = specs[k].id;
      for (const SListWord& word : specs[k].words)
        AddWord(dictionary, 0, word.word.c_str(), static_cast<uint64_t>(word.attribute));
      // The entry is fetched again instead of being written through the pointer taken before the
      // words were added, so the store does not depend on the entry having stayed in place.
      reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k))->dictionary = dictionary;
      RefVar frame(GetArraySlotRef(Dictionaries(), static_cast<long>(k)));
      // The frame gets the same address as the list entry, so both lead to one dictionary.
      Set(frame, "dict", AddressToRef(dictionary));
    }
  }

  // Dictionary data (class 'dictdata') of a modifiable trie holding the words.
  static Ref TrieData(std::initializer_list<const char*> words) {
    ZerithDictionary dictionary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const char* word : words)
      AddWord(dictionary, 0, word, 0);
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    CheckDictPtrs(block);
    long length = static_cast<long>(block->dataEnd - block->data);
    RefVar binary(AllocateBinary(RefVar(Intern("dictdata")), length));
    // Allocating the binary comes between measuring and copying, so the block and its pointers are
    // taken afresh before the bytes are read.
    block = ZerithBlock(dictionary);
    CheckDictPtrs(block);
    std::memcpy(BinaryData(binary.Get()), block->data, static_cast<size_t>(length));
    // The binary has its own copy of the bytes by now, so the trie can go.
    DisposDictionary(&dictionary);
    return binary.Get();
  }

  static Ref Str(const char16_t* text) { return MakeString(reinterpret_cast<const UniChar*>(text)); }
  static Ref Str(const std::string& text) {
    // Widens byte by byte without decoding, so the text should be plain ASCII.
    std::u16string wide(text.begin(), text.end());
    return Str(wide.c_str());
  }
  static std::u16string Text(Ref string) {
    if (!IsString(string)) return u"<not a string>";
    RefVar s(string);
    return std::u16string(reinterpret_cast<const char16_t*>(GetCString(s)));
  }
  static std::string Narrow(Ref string) {
    std::u16string wide = Text(string);
    std::string narrow;
    // Keeps the low byte of each unit: 0x0141 would come out as 0x41, the letter A.
    for (char16_t c : wide)
      narrow += static_cast<char>(c);
    return narrow;
  }
  // The message of a message exception thrown by the body, or "" when nothing was thrown.
  template <typename Body>
  static std::string ThrownMessage(Body&& body) {
    std::string message;
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { body(); });
    // The data is read as a C string, so the body may throw only exceptions that carry one; an
    // exception with null data also gives "".
    if (caught != nullptr && caught->data != nullptr) message = static_cast<const char*>(caught->data);
    return message;
  }
};

}  // namespace natives_test_support
