// The assistant's lexicon over the dictionary engine. Words go to the engine as 8-bit text; a word is
// in a dictionary when `VerifyString` answers 2 or 3, and its attribute is then read through the
// pointer the engine fills. The engine is not reentrant: nothing here calls it from inside a walk.
#include "system/assistant/AssistantLexicon.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/ArrayNatives.h"
#include "interpreter/LexicalDictionaries.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/TaskTemplates.h"

// Keeps two word dictionaries whose attributes are indexes into arrays: gTrie into
// gDictionaryFrame for the ROM's words, and gDynaTrie into gDynaDictionaryFrame for words added
// while running. InitUMDictionary must run first and sets up each dictionary together with its
// array. MatchString tries both, then the date, time, phone and number dictionaries, and at last
// the resolving hook. Adding a word appends a record holding a use count and the items; deleting
// its last use removes the record and renumbers the words behind it, so that attributes and array
// positions stay in step.
ZerithDictionaryHandle gTrie = nullptr;
ZerithDictionaryHandle gDynaTrie = nullptr;
Ref gDictionaryFrame = NILREF;
Ref gDynaDictionaryFrame = NILREF;
Ref gDateFrame = NILREF;
Ref gTimeFrame = NILREF;
Ref gPhoneFrame = NILREF;
Ref gNumberFrame = NILREF;
Ref gLastLookupString = NILREF;
// This and the next variable carry the object being removed from RemovePhrasalLexEntry to
// DynaTrieDelete; they are NIL again when the removal ends.
Ref gDynaDeleteSym = NILREF;
Ref gDynaDeleteFrame = NILREF;
UMResolveStringProc gUMResolveStringHook = nullptr;

namespace {

constexpr uint8_t kDynaTrieKind = 15;
constexpr long kDynaTrieAttributeBytes = 4;
constexpr int64_t kVerifyWordAndPrefix = 2;
constexpr int64_t kVerifyWordOnly = 3;
constexpr int64_t kCompletionFound = 0;
constexpr long kRomPhraseDictionaryRow = 2;
constexpr long kActionWordLimit = 5;

// Withdraws the root before adding it, so running InitUMDictionary again does not register a
// variable twice.
void Root(Ref& variable) {
  RemoveGCRoot(variable);
  AddGCRoot(variable);
}

Ref LexiconSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// Tests for the slot itself, so one that holds NIL still counts, which LexiconSlot's answer could
// not show.
bool HasLexiconSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return false;
  RefVar tag(Intern(name));
  return FrameHasSlotRef(frame, tag) != 0;
}

void SetLexiconSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The attribute of the word in the dictionary, or false when it is not there.
bool WordAttribute(ZerithDictionaryHandle dictionary, const char* word, uint64_t* attribute) {
  // A dictionary that has not been set up simply holds no words, so lookups before
  // InitUMDictionary fail quietly. On false the caller's attribute is left as it was.
  if (dictionary == nullptr) return false;
  const uint64_t* found = nullptr;
  int64_t result = VerifyString(dictionary, word, nullptr, &found, nullptr);
  if (result != kVerifyWordAndPrefix && result != kVerifyWordOnly) return false;
  *attribute = found != nullptr ? *found : 0;
  return true;
}

std::string LowerEightBit(const RefVar& string) {
  std::string text = EightBitText(string, kLexiconWordLimit);
  DownCase(text.data());
  return text;
}

// Element a of `romphrasallexicon`, or NIL when the ROM's dictionary names an element it lacks.
Ref RomLexiconEntries(uint64_t attribute) {
  RefVar lexicon(gDictionaryFrame);
  // The comparison is unsigned, so a very large attribute fails here instead of turning negative
  // in the cast below.
  if (!IsArray(lexicon) || attribute >= static_cast<uint64_t>(Length(lexicon))) return NILREF;
  return GetArraySlotRef(lexicon, static_cast<long>(attribute));
}

// Finds the record of a dynamic word, an array of its use count and its items. NIL stands for an
// attribute past the end.
Ref DynaRecord(uint64_t attribute) {
  RefVar records(gDynaDictionaryFrame);
  if (!IsArray(records) || attribute >= static_cast<uint64_t>(Length(records))) return NILREF;
  return GetArraySlotRef(records, static_cast<long>(attribute));
}

// The dynamic items followed by the ROM's entries not among them, in a new array: a lookup never
// changes a dynamic record.
Ref UnionWithDynamic(const RefVar& dynamicItems, const RefVar& romEntries) {
  // With no dynamic items the ROM's own array is returned, not a copy, so callers must not change
  // the result. Otherwise dynamic [A, B] and ROM [B, C] give a new [A, B, C].
  if (ISNIL(dynamicItems.Get())) return romEntries;
  RefVar copy(Clone(dynamicItems));
  return UniqueAppendListGen(copy, romEntries);
}

// Adds one word of a class's `Lexicon`, cut at the copy buffer's 255 bytes.
void AddLexiconWord(const RefVar& word, const RefVar& frame) {
  if (!IsString(word)) return;
  std::string buffer = EightBitText(word, kLexiconWordLimit);
  TrieAdd(buffer.data(), gDynaTrie, frame);
}

// The words of a `Lexicon` value: a string, or an array of strings and arrays of strings.
template <typename Visit>
void EachLexiconWord(const RefVar& lexicon, Visit visit) {
  // Goes one level deep: ["call", ["phone", "ring"], 5] visits call, phone and ring. Other values
  // and deeper arrays are passed over.
  if (IsString(lexicon)) {
    visit(lexicon);
    return;
  }
  if (!IsArray(lexicon)) return;
  long n = Length(lexicon);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(lexicon, i));
    if (IsArray(element)) {
      long m = Length(element);
      for (long j = 0; j < m; ++j) {
        RefVar word(GetArraySlotRef(element, j));
        if (IsString(word)) visit(word);
      }
    } else if (IsString(element)) {
      visit(element);
    }
  }
}

bool LexiconIsEmpty(const RefVar& lexicon) {
  // A string's length counts bytes including the terminating character, so 2 or less means no
  // text.
  return ISNIL(lexicon.Get()) || (IsArray(lexicon) && Length(lexicon) == 0) ||
         (IsString(lexicon) && Length(lexicon) <= 2);
}

// The text is looked up with its letters as they are, whereas FastStringLookup lowers them first.
Ref LookupString(ZerithDictionaryHandle dictionary, const RefVar& string) {
  if (!IsString(string)) return NILREF;
  std::string text = EightBitText(string, kLexiconWordLimit);
  return LexLookup(dictionary, text.c_str());
}

}  // namespace

Ref InitUMDictionary(const RefVar&, const RefVar&) {
  // The variables become roots before objects are stored in them, so a collection during the
  // set-up below cannot lose one.
  for (Ref* root : {&gDictionaryFrame, &gDynaDictionaryFrame, &gDateFrame, &gTimeFrame, &gPhoneFrame,
                    &gNumberFrame, &gLastLookupString, &gDynaDeleteSym, &gDynaDeleteFrame})
    Root(*root);
  // Dictionaries of an earlier run are released first, which lets this be called again.
  if (gDynaTrie != nullptr) DisposDictionary(&gDynaTrie);
  gDynaTrie = TrieInit();
  if (gTrie != nullptr) DisposDictionary(&gTrie);
  gTrie = GetROMDictionary(kRomPhraseDictionaryRow);
  RefVar frames(AssistFrames());
  gDateFrame = LexiconSlot(frames, "Date");
  gTimeFrame = LexiconSlot(frames, "Time");
  gPhoneFrame = LexiconSlot(frames, "parsed_phone");
  gNumberFrame = LexiconSlot(frames, "parsed_number");
  gDictionaryFrame = AssistantROMObject(kROMIndex_romphrasallexicon);
  // The empty array goes with the empty gDynaTrie made above. Replacing one without the other
  // would leave attributes that point at the wrong records.
  gDynaDictionaryFrame = MakeArray(0);
  gLastLookupString = NILREF;
  gDynaDeleteSym = gDynaDeleteFrame = NILREF;
  return TRUEREF;
}

void DoneUMDictionary() {
  if (gDynaTrie != nullptr) DisposDictionary(&gDynaTrie);
  if (gTrie != nullptr) DisposDictionary(&gTrie);
  gDynaTrie = gTrie = nullptr;
  // Each variable is set to NIL before its root is withdrawn, so none keeps a reference the
  // collector no longer updates.
  for (Ref* root : {&gDictionaryFrame, &gDynaDictionaryFrame, &gDateFrame, &gTimeFrame, &gPhoneFrame,
                    &gNumberFrame, &gLastLookupString, &gDynaDeleteSym, &gDynaDeleteFrame}) {
    *root = NILREF;
    RemoveGCRoot(*root);
  }
}

ZerithDictionaryHandle TrieInit() {
  return NewDictionary(kDynaTrieKind, kDynaTrieAttributeBytes);
}

// Lowers the phrase in the caller's buffer, then takes the first source that answers: ROM and
// dynamic entries, dynamic items alone, one of the four lexical kinds, the hook. The ROM part uses
// the given trie, but the dynamic part uses gDynaTrie.
Ref MatchString(ZerithDictionaryHandle trie, char* phrase, const RefVar& entries) {
  DownCase(phrase);
  RefVar dynamicItems(DynaTrieLookup(phrase));
  RefVar text(StringFromEightBit(phrase, static_cast<long>(std::char_traits<char>::length(phrase))));
  uint64_t attribute = 0;
  if (WordAttribute(trie, phrase, &attribute)) {
    RefVar romEntries(RomLexiconEntries(attribute));
    // A word the ROM knows but for which neither source has entries falls through to the lexical
    // tests.
    if (NOTNIL(romEntries.Get()) || NOTNIL(dynamicItems.Get())) {
      // These entries are returned as clones carrying the phrase in "value", so the dictionary's
      // own frames stay unmarked.
      RefVar list(UnionWithDynamic(dynamicItems, romEntries));
      return TagPhraseFrame(list, text);
    }
  }
  // This is the record's own item array, neither cloned nor tagged; changing it would change the
  // dictionary.
  if (NOTNIL(dynamicItems.Get())) return dynamicItems;

  RefVar item;
  bool isDate = false;
  RefVar zero(MAKEINT(0));
  // The first dictionary that holds the phrase decides, so a phrase that is both a date and a
  // number becomes a date.
  if (NOTNIL(cLexDateLookup(phrase))) {
    item = MakeLexical(RefVar(gDateFrame));
    SetLexiconSlot(item, "Date", zero);
    isDate = true;
  } else if (NOTNIL(cLexTimeLookup(phrase))) {
    item = MakeLexical(RefVar(gTimeFrame));
    SetLexiconSlot(item, "Time", zero);
  } else if (NOTNIL(cLexPhoneLookup(phrase))) {
    item = MakeLexical(RefVar(gPhoneFrame));
  } else if (NOTNIL(cLexNumberLookup(phrase))) {
    item = MakeLexical(RefVar(gNumberFrame));
  }
  bool exception = false;
  if (NOTNIL(item.Get())) {
    SetLexiconSlot(item, "value", text);
    if (isDate) {
      // A date word that is also a name: a name the first time in a request, a date after that.
      RefVar exceptions(AssistantROMObject(kROMIndex_umexceptions));
      long k = FindStringInList(exceptions, text);
      // The marks run parallel to the exception list. For a word at position 2, a NIL in marks[2]
      // is set to 0 and the word goes on to the hook; the next time the 0 is found and the word
      // becomes a date item.
      RefVar marks(LexiconSlot(entries, "exception"));
      if (k >= 0 && IsArray(marks) && k < Length(marks) && ISNIL(GetArraySlotRef(marks, k))) {
        SetArraySlotRef(marks, k, MAKEINT(0));
        exception = true;
      }
    }
    if (!exception) {
      // A lexical match is returned in the same form as dictionary entries, an array, here with
      // one element and the class 'lex'.
      RefVar single(AllocateArray(RefVar(Intern("lex")), 1));
      SetArraySlotRef(single, 0, item.Get());
      return single;
    }
  } else {
    // Five words or more, or any action word among them: not a name.
    RefVar words(AssistantWords(text));
    long n = IsArray(words) ? Length(words) : 0;
    // Four words are still tested one by one; five return NIL without reaching the hook.
    if (n >= kActionWordLimit) return NILREF;
    RefVar action(gActionClass);
    for (long i = 0; i < n; ++i) {
      RefVar word(GetArraySlotRef(words, i));
      RefVar found(FastStringLookup(word));
      if (!IsArray(found)) continue;
      long m = Length(found);
      for (long j = 0; j < m; ++j) {
        RefVar entry(GetArraySlotRef(found, j));
        if (NOTNIL(ISATest(entry, action))) return NILREF;
      }
    }
  }
  // The hook is the last resort for phrases that no dictionary settled and for the exceptions
  // above. Without one the phrase has no match.
  if (gUMResolveStringHook == nullptr) return NILREF;
  return gUMResolveStringHook(text, entries);
}

// Looks one word up in the dynamic and ROM dictionaries, without the tagging and the lexical tests
// of MatchString. The lowering works on a separate 8-bit text, so the caller's string keeps its
// letters.
Ref FastStringLookup(const RefVar& string) {
  RefVar copy(Clone(string));
  std::string word = LowerEightBit(copy);
  RefVar dynamicItems(DynaTrieLookup(word.c_str()));
  uint64_t attribute = 0;
  if (WordAttribute(gTrie, word.c_str(), &attribute)) {
    RefVar romEntries(RomLexiconEntries(attribute));
    return UnionWithDynamic(dynamicItems, romEntries);
  }
  return dynamicItems;
}

// Goes from the word to its attribute, from there to the record and to its items. The word must
// already be in lower case, since TrieAdd stores it that way.
Ref DynaTrieLookup(const char* word) {
  uint64_t attribute = 0;
  if (!WordAttribute(gDynaTrie, word, &attribute)) return NILREF;
  RefVar record(DynaRecord(attribute));
  if (!IsArray(record)) return NILREF;
  return GetArraySlotRef(record, kDynaRecordItems);
}

// Lowers the word in place, then starts a record or extends the one there. The records are always
// those of gDynaDictionaryFrame, so the dictionary passed has to be gDynaTrie.
void TrieAdd(char* word, ZerithDictionaryHandle dictionary, const RefVar& item) {
  DownCase(word);
  uint64_t attribute = 0;
  if (!WordAttribute(dictionary, word, &attribute)) {
    RefVar items(MakeArray(0));
    AddArraySlot(items, item);
    RefVar record(MakeArray(2));
    SetArraySlotRef(record, kDynaRecordUseCount, MAKEINT(1));
    SetArraySlotRef(record, kDynaRecordItems, items.Get());
    RefVar records(gDynaDictionaryFrame);
    // The record's position becomes the word's attribute: the first word gets 0, the next 1.
    long index = DictAppendItem(records, record);
    if (word[0] != 0 && dictionary != nullptr) AddWord(dictionary, 0, word, static_cast<uint64_t>(index));
    return;
  }
  RefVar record(DynaRecord(attribute));
  if (!IsArray(record)) return;
  // The count goes up with each add, even when the item is already listed. Adding "call" for A and
  // then B gives count 2 and [A, B]; adding it twice for A gives count 2 and [A].
  SetArraySlotRef(record, kDynaRecordUseCount,
                  MAKEINT(RINT(GetArraySlotRef(record, kDynaRecordUseCount)) + 1));
  RefVar items(GetArraySlotRef(record, kDynaRecordItems));
  UniqueAppendItem(items, item);
}

// Takes back one use of the word. It expects RemovePhrasalLexEntry to have named the object in
// gDynaDeleteSym or gDynaDeleteFrame.
Ref DynaTrieDelete(const RefVar& string) {
  RefVar copy(Clone(string));
  std::string word = LowerEightBit(copy);
  uint64_t attribute = 0;
  if (!WordAttribute(gDynaTrie, word.c_str(), &attribute)) return NILREF;
  RefVar record(DynaRecord(attribute));
  if (!IsArray(record)) return NILREF;
  long count = static_cast<long>(RINT(GetArraySlotRef(record, kDynaRecordUseCount))) - 1;
  SetArraySlotRef(record, kDynaRecordUseCount, MAKEINT(count));
  if (count <= 0) {
    // The word must be gone before DynaCompress walks the dictionary, or it would be renumbered
    // and left pointing at another word's record.
    DeleteWord(gDynaTrie, word.c_str());
    DynaCompress(static_cast<long>(attribute));
  } else {
    RefVar items(GetArraySlotRef(record, kDynaRecordItems));
    RefVar removed(NOTNIL(gDynaDeleteSym) ? gDynaDeleteSym : gDynaDeleteFrame);
    if (IsArray(items)) ArrayRemove(items, removed);
  }
  return TRUEREF;
}

// The words are read first and renumbered after the walk, so the engine is never changed under its
// own enumeration.
Ref DynaCompress(long index) {
  // Removes the record and closes the gap in the attributes. With records 0 to 3 and index 1
  // removed, the words with 2 and 3 become 1 and 2, and the word with 0 stays.
  RefVar records(gDynaDictionaryFrame);
  if (IsArray(records) && index >= 0 && index < Length(records)) ArrayRemoveCount(records, index, 1);
  if (gDynaTrie == nullptr) return TRUEREF;
  std::vector<std::pair<std::string, uint64_t>> words;
  char buffer[kZerithWordBufferSize] = {};
  char previous[kZerithWordBufferSize] = {};
  const uint64_t* attribute = nullptr;
  int64_t result = FirstCompletion(gDynaTrie, "", buffer, &attribute, nullptr);
  while (result == kCompletionFound) {
    words.emplace_back(buffer, attribute != nullptr ? *attribute : 0);
    // NextCompletion needs the word before it and writes the new one into buffer, so the old one
    // is saved first.
    std::char_traits<char>::copy(previous, buffer, sizeof buffer);
    result = NextCompletion(gDynaTrie, "", buffer, previous, &attribute, nullptr);
  }
  // The test for more than 0 keeps the unsigned value - 1 from wrapping round.
  for (const auto& [word, value] : words)
    if (value >= static_cast<uint64_t>(index) && value > 0)
      ChangeAttribute(gDynaTrie, reinterpret_cast<const uint8_t*>(word.c_str()), value - 1);
  return TRUEREF;
}

// Takes a frame or a symbol that names one. NIL means there was no frame; a frame without "isa" or
// without words is passed over and still answers TRUE.
Ref MakePhrasalLexEntry(const RefVar& object) {
  RefVar frame(IsFrame(object) ? object.Get() : MapSymToFrame(object));
  if (!IsFrame(frame)) return NILREF;
  RefVar lexicon(LexiconSlot(frame, "Lexicon"));
  if (ISNIL(LexiconSlot(frame, "isa")) || LexiconIsEmpty(lexicon)) return TRUEREF;
  EachLexiconWord(lexicon, [&frame](const RefVar& word) { AddLexiconWord(word, frame); });
  return TRUEREF;
}

// Takes back one use of each word in the frame's Lexicon. Unlike MakePhrasalLexEntry, it answers
// NIL for a frame without "isa".
Ref RemovePhrasalLexEntry(const RefVar& object) {
  RefVar frame;
  if (IsFrame(object)) {
    gDynaDeleteSym = NILREF;
    frame = object;
  } else {
    gDynaDeleteSym = object.Get();
    frame = MapSymToFrame(object);
  }
  gDynaDeleteFrame = frame.Get();
  // The answer is kept until the end rather than returned early, so every path reaches the line
  // that clears the two globals.
  Ref answer = TRUEREF;
  if (!IsFrame(frame) || ISNIL(LexiconSlot(frame, "isa"))) {
    answer = NILREF;
  } else {
    RefVar lexicon(LexiconSlot(frame, "Lexicon"));
    if (!LexiconIsEmpty(lexicon)) EachLexiconWord(lexicon, [](const RefVar& word) { DynaTrieDelete(word); });
  }
  gDynaDeleteSym = gDynaDeleteFrame = NILREF;
  return answer;
}

// Wraps the frame in an array of one to go through LoadLexiconFrames. TRUE says only that the slot
// exists, not that words were added.
Ref UMAddLexiconFrame(const RefVar& frame) {
  if (!HasLexiconSlot(frame, "Lexicon")) return NILREF;
  RefVar frames(MakeArray(0));
  AddArraySlot(frames, frame);
  LoadLexiconFrames(frames);
  return TRUEREF;
}

void LoadLexiconFrames(const RefVar& frames) {
  if (!IsArray(frames)) return;
  long n = Length(frames);
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(frames, i));
    // The answer is ignored, so an element that is no frame does not keep the later ones from
    // loading.
    MakePhrasalLexEntry(element);
  }
}

// Answers a new array of clones, each with the string in "value". Symbols are resolved to their
// frames and whatever is still no frame is left out, so the result can be shorter than the list.
Ref TagPhraseFrame(const RefVar& list, const RefVar& string) {
  RefVar result(MakeArray(0));
  if (!IsArray(list)) return result;
  long n = Length(list);
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(list, i));
    if (IsSymbol(entry.Get())) entry = MapSymToFrame(entry);
    if (!IsFrame(entry)) continue;
    RefVar tagged(Clone(entry));
    SetLexiconSlot(tagged, "value", string);
    AddArraySlot(result, tagged);
  }
  return result;
}

// Clones the "lexical" prototype so that setting slots on the item leaves the prototype alone;
// without one it starts from an empty frame.
Ref MakeLexical(const RefVar& cls) {
  RefVar prototype(LexiconSlot(RefVar(AssistFrames()), "lexical"));
  RefVar item(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  SetLexiconSlot(item, "isa", cls);
  return item;
}

Ref LexDateLookup(const RefVar& string) {
  return LookupString(gDateLexDictionary, string);
}
Ref LexTimeLookup(const RefVar& string) {
  return LookupString(gTimeLexDictionary, string);
}
Ref LexPhoneLookup(const RefVar& string) {
  return LookupString(gPhoneLexDictionary, string);
}
// These forms take 8-bit text directly and do not lower it; MatchString has done so before calling
// them.
Ref cLexDateLookup(const char* word) {
  return LexLookup(gDateLexDictionary, word);
}
Ref cLexTimeLookup(const char* word) {
  return LexLookup(gTimeLexDictionary, word);
}
Ref cLexPhoneLookup(const char* word) {
  return LexLookup(gPhoneLexDictionary, word);
}
Ref cLexNumberLookup(const char* word) {
  return LexLookup(gNumberLexDictionary, word);
}

// Only the word's presence matters here; the attribute is read and dropped.
Ref LexLookup(ZerithDictionaryHandle dictionary, const char* word) {
  uint64_t attribute = 0;
  return MAKEBOOLEAN(WordAttribute(dictionary, word, &attribute));
}

// Reports a bad index by throwing, where RomLexiconEntries answers NIL for one.
Ref GetDictItem(const RefVar& index) {
  if (!ISINT(index.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, index);
  RefVar lexicon(gDictionaryFrame);
  long i = static_cast<long>(RINT(index.Get()));
  if (!IsArray(lexicon) || i < 0 || i >= Length(lexicon)) ThrowOutOfBounds(lexicon, i);
  return GetArraySlotRef(lexicon, i);
}

// Hands out the live record array, not a copy, so a change to it reaches the dictionary.
Ref DumpDict() {
  return gDynaDictionaryFrame;
}

// Answers the position of the new item, which TrieAdd stores as the word's attribute.
long DictAppendItem(const RefVar& array, const RefVar& item) {
  AddArraySlot(array, item);
  return Length(array) - 1;
}

// This and the functions below ignore their first argument and pass the rest on.
Ref FMakePhrasalLexEntry(const RefVar&, const RefVar& object) {
  return MakePhrasalLexEntry(object);
}
Ref FLexDateLookup(const RefVar&, const RefVar& string) {
  return LexDateLookup(string);
}
Ref FLexTimeLookup(const RefVar&, const RefVar& string) {
  return LexTimeLookup(string);
}
Ref FLexPhoneLookup(const RefVar&, const RefVar& string) {
  return LexPhoneLookup(string);
}
Ref FGetDictItem(const RefVar&, const RefVar& index) {
  return GetDictItem(index);
}
Ref FDumpDict(const RefVar&) {
  return DumpDict();
}
Ref FUMAddLexiconFrame(const RefVar&, const RefVar& frame) {
  return UMAddLexiconFrame(frame);
}
Ref FFastStringLookup(const RefVar&, const RefVar& string) {
  return FastStringLookup(string);
}
