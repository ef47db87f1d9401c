// Spelling natives and the counted word lists (SpellingNatives.h). A document's state is reached from
// its frame's `speller` slot only when the address is one of the live documents: the frame is script
// data, kept in clones and writable, so a stale or forged integer must never be followed.
#include "recognition/dictionaries/natives/SpellingNatives.h"

#include <cstring>
#include <set>
#include <vector>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/RomBugs.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/dictionaries/natives/SpellingGuesses.h"
#include "recognition/dictionaries/natives/WordChecks.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WordInfo.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace spelling_natives_cpp {
namespace {

// Narrow and Widen both pass this encoding, so text turned into bytes for the dictionaries comes
// back through the same table.
constexpr unsigned long kSpellEncoding = 1;
constexpr UniChar kRightQuote = 0x2019;
constexpr uint8_t kSpellRightQuote8 = 0xD5;
// These bits are tested against a dictionary's domainType. One matching mask bit is enough, and
// the exclude bit overrides a match: with the spelling values, 0x1000 is taken and 0x1001 is not.
constexpr uint64_t kSpellMask = 0x1000;
constexpr uint64_t kSpellExclude = 1;
constexpr uint64_t kNumberMask = 0x1C2000;
constexpr long kNumberChain = 2;
constexpr uint8_t kSkipDictionaryKind = 15;
constexpr long kSkipDictionaryId = 31;
// The same bits describe how the user typed a word, serve as the attribute stored with a skipped
// word, and form the numeric answers of FSpellCheck: 128 for a leading capital, 192 (128 + 64) for
// a word in capitals.
constexpr long kFlagCapital = 128;
constexpr long kFlagAllCapitals = 64;

// FSpellDocBegin inserts here and EndDocument erases. GetSpeller looks an address up in this set
// before using it as a pointer, so a state must be in the set for as long as it can be used, and
// no longer.
std::set<spell_state*> gLiveSpellers;

Ref SpellSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

void PutSpellSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  RefVar v(value);
  SetFrameSlot(frame, tag, v);
}

bool IsApostrophe(UniChar c) {
  return c == kRightQuote || c == '\'';
}

// The 8-bit form of UTF-16 text, at most `maximum` characters.
std::vector<uint8_t> Narrow(const std::u16string& text, long maximum) {
  // The extra zeroed byte holds the terminator, so the result can be read as a C string, and its
  // first byte exists even for empty text.
  std::vector<uint8_t> out(static_cast<size_t>(maximum + 1), 0);
  ConvertFromUnicode(reinterpret_cast<const UniChar*>(text.c_str()), out.data(), kSpellEncoding, maximum);
  out[static_cast<size_t>(maximum)] = 0;
  return out;
}

std::u16string Widen(const uint8_t* text) {
  long length = static_cast<long>(std::strlen(reinterpret_cast<const char*>(text)));
  std::vector<UniChar> wide(static_cast<size_t>(length + 1), 0);
  ConvertToUnicode(text, wide.data(), kSpellEncoding, length);
  return std::u16string(reinterpret_cast<const char16_t*>(wide.data()));
}

// Anything that is not a string gives empty text. The result is a copy, so callers may strip and
// re-case it without touching the script's object.
std::u16string StringText(const RefVar& string) {
  if (!IsString(string)) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(GetCString(string)));
}

// The pointer belongs to the string passed in and goes stale as soon as that string is changed or
// destroyed.
const UniChar* Chars(const std::u16string& text) {
  return reinterpret_cast<const UniChar*>(text.c_str());
}

// A word prepared for checking, correcting or skipping.
struct SPreparedWord {
  // The stripped core, in the case used for lookup. The four strings below keep what was cut off,
  // so that FSpellCorrect can put it back around a guess.
  std::u16string word;
  std::u16string leading;
  std::u16string trailing;
  std::u16string prefix;
  std::u16string suffix;
  bool capitalized = false;
  bool allCaps = false;
  long flags = 0;
};

// The order matters. Outer punctuation goes first so that a possessive ending is really at the
// end, and case is judged after that ending is gone. "NASA's" thus becomes the word "nasa" with
// suffix "'s" and flags 192, although its last letter is small.
SPreparedWord Prepare(const RefVar& string) {
  SPreparedWord p;
  // 1. 2.
  p.word = StringText(string);
  CollectPunctSymbols(p.word, &p.leading, &p.trailing);
  CollectContractions(p.word, &p.prefix, &p.suffix);
  p.capitalized = Capitalized(Chars(p.word));
  // 3.
  size_t k = 0;
  // Just A to Z count here, so a digit, an accented capital or an apostrophe inside the word makes
  // it not all capitals. An empty word passes the test without being capitalized, which gives
  // flags 64.
  while (k < p.word.size() && p.word[k] >= 'A' && p.word[k] <= 'Z')
    ++k;
  p.allCaps = k == p.word.size();
  // 4.
  if (p.allCaps)
    LowercaseText(reinterpret_cast<UniChar*>(p.word.data()), static_cast<long>(p.word.size()));
  else if (p.capitalized)
    p.word[0] = UToLower(p.word[0]);
  // 5.
  p.flags = (p.capitalized ? kFlagCapital : 0) | (p.allCaps ? kFlagAllCapitals : 0);
  return p;
}

// The dictionary's id when it holds the whole word, else -1; *attribute its attribute or 0.
int64_t ValidateInDictionary(ZerithDictionary dictionary, const uint8_t* word, uint64_t* attribute) {
  *attribute = 0;
  if (dictionary == nullptr) return -1;
  const uint64_t* found = nullptr;
  // The engine also reports strings that are merely the beginning of longer words. The two results
  // accepted below are the ones where the string is itself a complete word.
  int64_t result = VerifyString(dictionary, word, nullptr, &found, nullptr);
  if (result != kZerithWordAndPrefix && result != kZerithWordOnly) return -1;
  if (found != nullptr) *attribute = *found;
  return ZerithBlock(dictionary)->dictionaryId;
}

// Relies on gSpeller, so GetSpeller must have succeeded first. The skip dictionary is asked before
// the chain, and the first dictionary holding the word decides both the id and the attribute, even
// if a later one stores the word with a different attribute.
int64_t ValidateWordInChain(const uint8_t* word, uint64_t* attribute, bool useSkip) {
  spell_state& s = *gSpeller;
  if (useSkip && s.skipDict != nullptr) {
    int64_t id = ValidateInDictionary(s.skipDict, word, attribute);
    if (id != -1) return id;
  }
  if (s.chain == nullptr) return -1;
  for (unsigned long k = 0; k < s.chain->Count(); ++k) {
    int64_t id = ValidateInDictionary(s.chain->PositionToHandle(k), word, attribute);
    if (id != -1) return id;
  }
  *attribute = 0;
  return -1;
}

// Text without digits is turned away before any dictionary is searched. With digits, one
// dictionary of the number chain must hold the word; a missing chain means the answer is no.
bool CheckNumbers(const std::u16string& word) {
  if (!HasDigits(Chars(word))) return false;
  TDictChain* chain = gSpeller->numberChains[kNumberChain];
  if (chain == nullptr) return false;
  std::vector<uint8_t> narrow = Narrow(word, kSpellWordMax);
  for (unsigned long k = 0; k < chain->Count(); ++k) {
    uint64_t attribute = 0;
    if (ValidateInDictionary(chain->PositionToHandle(k), narrow.data(), &attribute) != -1) return true;
  }
  return false;
}

// The slots are cleared before the early return, so without a dictionary list the chains are null
// rather than undefined. Users of a chain therefore test it for null.
void InitChainsForMask(TDictChains chains, uint64_t mask, uint64_t exclude) {
  for (long k = 0; k < kChainCount; ++k)
    chains[k] = nullptr;
  if (gDictList == nullptr) return;
  RefVar list(Dictionaries());
  for (unsigned long k = 0; k < gDictList->Count(); ++k) {
    SDictListEntry entry = *reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
    // Entries without a dictionary, with a zero status or marked custom do not take part, whatever
    // their domainType says.
    if (entry.dictionary == nullptr || entry.status == 0 || entry.custom != 0) continue;
    RefVar frame(EntryFrame(&entry));
    Ref domain = SpellSlot(frame, "domainType");
    if (!ISINT(domain)) continue;
    uint64_t type = static_cast<uint64_t>(RINT(domain));
    if ((type & mask) != 0 && (type & exclude) == 0) AddToChain(chains, &entry);
  }
}

// The index is checked against the size of table 0 before a magic pointer is made from it. Nil
// tells MakeSpellFrame to build the frame itself.
Ref ROMSpellFrame() {
  long index = ROMMagicPointerIndex("spellframe");
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

Ref MakeSpellFrame(spell_state* state) {
  RefVar rom(ROMSpellFrame());
  RefVar frame;
  if (IsFrame(rom)) {
    // A clone, because the speller slot is written below and must belong to this document's frame,
    // not to the shared ROM object.
    frame = Clone(rom);
  } else {
    // Without the ROM's objects, a frame of the same slots.
    frame = AllocateFrame();
    PutSpellSlot(frame, "countskippedasmisspelled", NILREF);
    PutSpellSlot(frame, "saveUserDict", NILREF);
  }
  // The state's address travels as an integer, which GetSpeller turns back with RefToAddress after
  // checking the slot's type.
  PutSpellSlot(frame, "speller", AddressToRef(state));
  return frame.Get();
}

// The live document of a frame, made current; null for anything else.
spell_state* GetSpeller(const RefVar& frame) {
  if (!IsFrame(frame)) return nullptr;
  RefVar tag(Intern("speller"));
  Ref value = GetFrameSlotRef(frame.Get(), tag.Get());
  if (!ISINT(value)) return nullptr;
  auto* state = static_cast<spell_state*>(RefToAddress(value));
  // The set compares the address as a plain value, so an integer that matches no live document is
  // refused without being dereferenced.
  if (gLiveSpellers.count(state) == 0) return nullptr;
  // Callers depend on this side effect: ValidateWordInChain, CheckNumbers and the guess functions
  // work on gSpeller and take no state argument.
  gSpeller = state;
  return state;
}

// Releases what the state owns before the state itself. The current document is reset just when it
// is the one ending, so another open document stays current.
void EndDocument(spell_state* state) {
  DoneChains(state->spellChains);
  DoneChains(state->numberChains);
  DisposeScriptDictionary(&state->skipDict);
  gLiveSpellers.erase(state);
  if (gSpeller == state) gSpeller = nullptr;
  delete state;
}

void LockChain(TDictChain* chain) {
  if (chain != nullptr) chain->LockChain();
}

void UnlockChain(TDictChain* chain) {
  if (chain != nullptr) chain->UnlockChain();
}

// The frame of a counted list and its entry's dictionary.
ZerithDictionary CountedList(long dictId, RefVar* frame) {
  SDictListEntry* entry = FindDictionaryEntry(dictId);
  // The id is compared again on the entry itself, so an entry that carries another id is treated
  // as not found. The caller's frame is set on success alone.
  if (entry == nullptr || EntryDictionaryId(entry) != dictId) return nullptr;
  *frame = EntryFrame(entry);
  return entry->dictionary;
}

// Adds one for a visited word; DeleteWordWithCount takes the result of the walk as the number of
// words in the list.
long CountWalkedWord(const uint8_t*, uint64_t, uint8_t, long, void*) {
  return 1;
}

bool AddAutoAddHook(const RefVar& word) {
  return AddAutoAdd(word) != 0;
}

// Word lists ask whether the key view's dictionaries know a word.
long KnownWordHook(const UniChar* word) {
  uint64_t attribute = 0;
  return static_cast<long>(LookupWord(word, &attribute));
}

}  // namespace
}  // namespace spelling_natives_cpp

using namespace spelling_natives_cpp;

// ----- Word functions -----

bool Capitalized(const UniChar* word) {
  // A character counts as a capital when lower-casing changes it, so digits, punctuation and the
  // empty word give false, while capitals outside ASCII are left to UToLower.
  return word[0] != 0 && UToLower(word[0]) != word[0];
}

bool SpellAllCapitals(const UniChar* word) {
  for (; *word != 0; ++word)
    if (*word < 'A' || *word > 'Z') return false;
  return true;
}

bool CheckSymbols(const UniChar* word) {
  for (; *word != 0; ++word)
    if (!IsAlphabet(*word) && !IsApostrophe(*word)) return false;
  return true;
}

// Leading, word and trailing joined again give the original text. Text made up entirely of
// punctuation goes to leading and leaves the word empty, so callers must be ready for an empty
// word.
void CollectPunctSymbols(std::u16string& word, std::u16string* leading, std::u16string* trailing) {
  leading->clear();
  trailing->clear();
  const UniChar* chars = Chars(word);
  size_t start = 0;
  while (start < word.size() && IsPunctSymbol(chars, static_cast<long>(start)))
    ++start;
  if (start == word.size()) {
    *leading = word;
    word.clear();
    return;
  }
  size_t end = word.size();
  while (end > start && IsPunctSymbol(chars, static_cast<long>(end - 1)))
    --end;
  *leading = word.substr(0, start);
  *trailing = word.substr(end);
  // The word is cut last because start and end are positions in the uncut text, from which the two
  // outer pieces are copied.
  word = word.substr(start, end - start);
}

// Handles the possessive ending alone: "dog's" becomes "dog" with suffix "'s", while "don't" stays
// whole. The prefix is cleared and nothing is put into it. The text "'s" by itself leaves an empty
// word.
void CollectContractions(std::u16string& word, std::u16string* prefix, std::u16string* suffix) {
  prefix->clear();
  suffix->clear();
  size_t n = word.size();
  if (n >= 2 && IsApostrophe(word[n - 2]) && (word[n - 1] == 's' || word[n - 1] == 'S')) {
    *suffix = word.substr(n - 2);
    word.resize(n - 2);
  }
}

std::u16string RestorePunctSymbols(const std::u16string& text, const std::u16string& prefix,
                                   const std::u16string& suffix, bool capitalized, bool allCaps) {
  // Empty text stays empty, so a missing guess does not turn into bare punctuation.
  if (text.empty()) return text;
  std::u16string out = prefix + text + suffix;
  if (allCaps) {
    // Case is applied to the text and not to the pieces around it, hence the offset by the prefix:
    // "nasa" with suffix "'s" gives "NASA's". All capitals is tested first because such a word
    // normally counts as capitalized too.
    UppercaseText(reinterpret_cast<UniChar*>(out.data()) + prefix.size(), static_cast<long>(text.size()));
  } else if (capitalized && !text.empty()) {
    out[prefix.size()] = UToUpper(out[prefix.size()]);
  }
  return out;
}

// Works in place, one byte for one byte, so the length is unchanged. The return value lets
// FSpellCorrect record in quoteFlag that the user typed the curly form.
bool FixQuotes(uint8_t* text) {
  bool replaced = false;
  for (; *text != 0; ++text) {
    if (*text == kSpellRightQuote8) {
      *text = '\'';
      replaced = true;
    }
  }
  return replaced;
}

// ----- Natives -----

Ref FSpellDocBegin(const RefVar&) {
  // The braces zero the whole state, so the guess list, the counters and the pointers start out
  // empty.
  auto* state = new spell_state{};
  InitChainsForMask(state->spellChains, kSpellMask, kSpellExclude);
  InitChainsForMask(state->numberChains, kNumberMask, 0);
  state->chain = state->spellChains[0];
  state->skipDict = NewDictionary(kSkipDictionaryKind, 1);
  if (state->skipDict != nullptr) ZerithBlock(state->skipDict)->dictionaryId = kSkipDictionaryId;
  gLiveSpellers.insert(state);
  gSpeller = state;
  return MakeSpellFrame(state);
}

// The state is destroyed first, while the save request is read from the frame, which outlives it.
// Clearing the speller slot at the end makes later calls with this frame return nil.
Ref FSpellDocEnd(const RefVar&, const RefVar& frame) {
  spell_state* state = GetSpeller(frame);
  if (state == nullptr) return NILREF;
  EndDocument(state);
  if (NOTNIL(SpellSlot(frame, "saveUserDict"))) {
    RefVar name(Intern("SaveUserDictionary"));
    RefVar functions(gFunctionFrame);
    // The save function is optional: without a global function of that name the request is
    // dropped, and its slot is cleared all the same.
    if (IsFrame(functions) && NOTNIL(GlobalFunctionLookup(name.Get())))
      DoBlock(RefVar(VSGetGlobalFn(name)), RefVar(NILREF));
    PutSpellSlot(frame, "saveUserDict", NILREF);
  }
  PutSpellSlot(frame, "speller", NILREF);
  return NILREF;
}

// Nil means nothing to report, which includes a frame without a live document and words under two
// characters. True means misspelled, 128 that the word needs a leading capital, and 192 that it
// needs capitals throughout.
Ref FSpellCheck(const RefVar&, const RefVar& frame, const RefVar& string) {
  // 1.
  if (GetSpeller(frame) == nullptr) return NILREF;
  SPreparedWord p = Prepare(string);
  // 2.
  if (p.word.size() < 2) return NILREF;
  // 3.
  if (CheckNumbers(p.word)) return NILREF;
  // 4.
  if (!CheckSymbols(Chars(p.word))) return TRUEREF;
  // 5. A word longer than the spelling buffers is checked whole, up to the engine's word buffer;
  // longer still is misspelled.
  if (static_cast<long>(p.word.size()) >= kZerithWordBufferSize) return TRUEREF;
  // 6.
  bool useSkip = ISNIL(SpellSlot(frame, "countskippedasmisspelled"));
  std::vector<uint8_t> word = Narrow(p.word, kZerithWordBufferSize - 1);
  FixQuotes(word.data());
  // 7.
  uint64_t attribute = 0;
  int64_t id = ValidateWordInChain(word.data(), &attribute, useSkip);
  // 8.
  if (id == -1) {
    // The lower-case form was not found, so the dictionary may hold a capitalized one. If it holds
    // "Paris", then "paris" (flags 0) yields 128, while "Paris" and "PARIS" are accepted.
    word[0] = UpShift(word[0]);
    if (ValidateWordInChain(word.data(), &attribute, useSkip) != -1)
      return p.flags != 0 ? NILREF : MAKEINT(128);
    // The loop also runs over the zero bytes after the word, which UpShift leaves alone. If the
    // dictionary holds just "NATO", typing "NATO" (flags 192) passes, and both "Nato" and "nato"
    // yield 192.
    for (uint8_t& c : word)
      c = UpShift(c);
    if (ValidateWordInChain(word.data(), &attribute, useSkip) != -1)
      return p.flags == 192 ? NILREF : MAKEINT(192);
    return TRUEREF;
  }
  // 9.
  long attr = static_cast<long>(attribute);
  // From here the word was found in its lower-case form, and the attribute tells which capitals it
  // needs. Extra capitals are tolerated: attribute 0 with flags 128 falls through to nil.
  // Attribute 192 with flags 128 reaches the last line and asks for 192.
  if (attr == p.flags) return NILREF;
  if ((attr & kFlagAllCapitals) == 0 || p.allCaps)
    return (attr & kFlagCapital) != 0 && !p.capitalized ? MAKEINT(128) : NILREF;
  return MAKEINT(192);
}

Ref FSpellCorrect(const RefVar&, const RefVar& frame, const RefVar& string) {
  // 1.
  spell_state* state = GetSpeller(frame);
  if (state == nullptr) return NILREF;
  state->verifyCount = 0;
  // 2.
  ClearGuesses();
  // 3.
  SPreparedWord p = Prepare(string);
  // Cut to 49 characters, because the generators work in the fixed spelling buffers.
  std::vector<uint8_t> word = Narrow(p.word, kSpellWordMax);
  state->quoteFlag = FixQuotes(word.data()) ? 1 : 0;
  // 4.
  TDictChain* chain = state->chain;
  if (chain != nullptr) {
    // The chain stays locked for the whole run of the generators, and the unlock must follow on
    // the same chain.
    LockChain(chain);
    CorrectWordInChain(word.data());
    UnlockChain(chain);
  }
  // 5.
  std::vector<std::u16string> guesses;
  for (const SGuess& guess : state->guesses) {
    // An empty text marks an unused place in the list, so the resulting array can hold fewer than
    // seven strings, or none.
    if (guess.text[0] == 0) continue;
    std::u16string text = Widen(guess.text);
    // Two layers are restored from the inside out: first the possessive ending and the user's
    // capitals, then the outer punctuation, with no further change of case.
    text = RestorePunctSymbols(text, p.prefix, p.suffix, p.capitalized, p.allCaps);
    text = RestorePunctSymbols(text, p.leading, p.trailing, false, false);
    guesses.push_back(text);
  }
  RefVar array(MakeArray(static_cast<long>(guesses.size())));
  for (size_t k = 0; k < guesses.size(); ++k) {
    RefVar text(MakeString(Chars(guesses[k])));
    SetArraySlotRef(array.Get(), static_cast<long>(k), text.Get());
  }
  // 6.
  ClearGuesses();
  return array.Get();
}

Ref FSpellSkip(const RefVar&, const RefVar& frame, const RefVar& string) {
  spell_state* state = GetSpeller(frame);
  if (state == nullptr || state->skipDict == nullptr) return NILREF;
  SPreparedWord p = Prepare(string);
  std::vector<uint8_t> word = Narrow(p.word, kSpellWordMax);
  FixQuotes(word.data());
  // The lower-case core is stored with the typed capitals as its attribute, the pair FSpellCheck
  // compares later. After skipping "NATO", the form "Nato" is therefore still answered with 192.
  AddWord(state->skipDict, 0, word.data(), static_cast<uint64_t>(p.flags));
  ScriptDictionaryEdited(state->skipDict);
  return NILREF;
}

// EndDocument erases the state from the set, which is what ends this loop; begin must be fetched
// anew for each round. Frames still holding an old address are refused by GetSpeller afterwards.
void DisposeSpellingDocuments() {
  while (!gLiveSpellers.empty())
    EndDocument(*gLiveSpellers.begin());
}

// ----- Counted word lists -----

int64_t AddWordWithCount(long dictId, const uint8_t* word, uint64_t attribute) {
  // 1.
  RefVar frame;
  ZerithDictionary dictionary = CountedList(dictId, &frame);
  if (dictionary == nullptr) {
    // A return value of 0 can also be a valid count, so callers must look at zerithResult to learn
    // whether the word went in.
    zerithResult = kZerithNotThere;
    return 0;
  }
  // Read before the add, and this earlier number is what the function returns: a list of 4 words
  // returns 4 and has 5 in its slot afterwards. A list without an integer count has no limit check
  // and returns 0.
  Ref count = SpellSlot(frame, "count");
  // 2.
  if (ISINT(count)) {
    Ref limit = SpellSlot(frame, "limit");
    // The limit is the largest count allowed: with limit 100 and count 100 the word is refused and
    // 100 is returned.
    if (ISINT(limit) && RINT(limit) <= RINT(count)) {
      zerithResult = kZerithListFull;
      return static_cast<int64_t>(RINT(count));
    }
  }
  // 3.
  AddWord(dictionary, 0, word, attribute);
  ScriptDictionaryEdited(dictionary);
  // 4.
  if (ISINT(count) && zerithResult == kZerithOK) PutSpellSlot(frame, "count", MAKEINT(RINT(count) + 1));
  // 5.
  return ISINT(count) ? static_cast<int64_t>(RINT(count)) : 0;
}

int64_t DeleteWordWithCount(long dictId, const uint8_t* word) {
  RefVar frame;
  ZerithDictionary dictionary = CountedList(dictId, &frame);
  if (dictionary == nullptr) return zerithResult = kZerithNotThere;
  Ref count = SpellSlot(frame, "count");
  int64_t result = DeleteWord(dictionary, word);
  ScriptDictionaryEdited(dictionary);
  if (ISINT(count) && result == kZerithOK) {
    int64_t n = RINT(count);
    // A word was just deleted, so a count below 1 cannot be right and the list is counted afresh.
    // The walk sees the list after the deletion, hence the 1 added here and taken off below: 3
    // remaining words give 4, and 3 is stored.
    if (n < 1) {
      const uint8_t empty[1] = {0};
      n = WalkDictionary(dictionary, empty, CountWalkedWord, nullptr) + 1;
    }
    PutSpellSlot(frame, "count", MAKEINT(n - 1));
  }
  // Set again at the end, so that the result of the deletion is what callers find there, whatever
  // the steps in between did to it.
  zerithResult = result;
  return result;
}

// Not a pure test: a different word is recorded as the new last one. AddAutoAdd calls this before
// its other checks, so a word it refuses later is remembered as well.
bool LastWordSame(const RefVar& word) {
  RefVar frame(FindDictionaryFrame(kAutoAddDictionaryId));
  if (!IsFrame(frame)) return false;
  RefVar last(SpellSlot(frame, "last"));
  if (IsString(last) && IsString(word) && StringText(last) == StringText(word)) return true;
  PutSpellSlot(frame, "last", word.Get());
  return false;
}

long AddAutoAdd(const RefVar& word) {
  // 1.
  if (ISNIL(GetPreference(RefVar(Intern("doAutoAdd")))) || gWordID != kWRecUnitType) return 0;
  // 2.
  if (LastWordSame(word)) return 0;
  // 3.
  RefVar stripped(FLookupWord(RefVar(NILREF), word));
  if (!IsString(stripped)) return 0;
  std::u16string text = StringText(stripped);
  // 4.
  if (static_cast<long>(text.size()) > kAutoAddWordMax) return 0;
  std::vector<uint8_t> word8 = Narrow(text, kAutoAddWordMax);
  // 5.
  int64_t count = AddWordWithCount(kAutoAddDictionaryId, word8.data(), 0);
  // When the plain list refuses the word, the recognition list is not touched.
  if (zerithResult != kZerithOK) return 0;
  // 6.
  std::u16string encoded = text;
  long attribute = EncodeRecognitionWord(reinterpret_cast<UniChar*>(encoded.data()));
  // The encoding works in place and may shorten the text, so the string is cut at its first null.
  encoded.resize(std::u16string(encoded.c_str()).size());
  std::vector<uint8_t> encoded8 = Narrow(encoded, kAutoAddWordMax);
  AddWordWithCount(kRecognitionAutoAddDictionaryId, encoded8.data(), static_cast<uint64_t>(attribute));
  // Kept aside because the notification below runs script code, which may change zerithResult.
  int64_t added = zerithResult;
  // 7.
  if (count % kAutoAddNotifyEvery == 0 && gRootView != nullptr) {
    // The count is the one from before the add, so 0 qualifies and the first word of a list
    // triggers a notification.
    RefVar autoAdd(gRootView->GetVar(RefVar(Intern("AutoAdd"))));
    if (IsFrame(autoAdd)) VSSendIfDefined(autoAdd, RefVar(Intern("AddNotification")));
  }
  // 8.
  if (added != kZerithOK && RomBugFixed()) {
    // The word is in the plain list but not in the recognition list, so it is taken out again to
    // keep the two in step.
    DeleteWordWithCount(kAutoAddDictionaryId, word8.data());
    return 0;
  }
  return 1;
}

// Goes through the lists in the order AddAutoAdd fills them. If the plain list did not give the
// word up, the encoded list is left alone.
void RemoveAutoAdd(const RefVar& word) {
  std::u16string text = StringText(word);
  // The extra null gives the in-place routine a terminator inside the string's own length; the
  // resize afterwards drops it and whatever was cut off.
  text.push_back(0);
  StripRecognitionWordDiacritsOK(reinterpret_cast<UniChar*>(text.data()));
  text.resize(std::u16string(text.c_str()).size());
  std::vector<uint8_t> word8 = Narrow(text, kAutoAddWordMax);
  if (DeleteWordWithCount(kAutoAddDictionaryId, word8.data()) != kZerithOK) return;
  text.push_back(0);
  EncodeRecognitionWord(reinterpret_cast<UniChar*>(text.data()));
  text.resize(std::u16string(text.c_str()).size());
  std::vector<uint8_t> encoded8 = Narrow(text, kAutoAddWordMax);
  DeleteWordWithCount(kRecognitionAutoAddDictionaryId, encoded8.data());
}

namespace spelling_natives_cpp {
namespace {

// The expansion string of a word (already without punctuation and with a small first letter).
Ref ExpansionOf(const std::u16string& word) {
  if (word.empty()) return NILREF;
  RefVar frame;
  ZerithDictionary dictionary = CountedList(kExpansionDictionaryId, &frame);
  if (dictionary == nullptr) return NILREF;
  std::vector<uint8_t> word8 = Narrow(word, kAutoAddWordMax);
  const uint64_t* attribute = nullptr;
  int64_t result = VerifyString(dictionary, word8.data(), nullptr, &attribute, nullptr);
  if ((result != kZerithWordAndPrefix && result != kZerithWordOnly) || attribute == nullptr ||
      AttributeLength(dictionary) == 0)
    return NILREF;
  RefVar list(SpellSlot(frame, "list"));
  long index = static_cast<long>(*attribute);
  // The attribute is an index into the frame's list array, and both are script-visible data, so
  // the index is checked against the array's present length.
  if (!IsArray(list) || index < 0 || index >= Length(list)) return NILREF;
  Ref expansion = GetArraySlotRef(list.Get(), index);
  // Length is in bytes and includes the terminator, so a string no longer than one UniChar is
  // empty and counts as no expansion.
  if (!IsString(expansion) || Length(expansion) <= static_cast<long>(sizeof(UniChar))) return NILREF;
  return expansion;
}

}  // namespace
}  // namespace spelling_natives_cpp

// Looks the word up exactly as given: stripping punctuation and lowering the first letter is up to
// the caller. The index is written just when true is returned, and is not checked against the
// list's length.
bool GetExpandIndex(const UniChar* word, long* index) {
  std::u16string text(reinterpret_cast<const char16_t*>(word));
  RefVar frame;
  ZerithDictionary dictionary = CountedList(kExpansionDictionaryId, &frame);
  if (dictionary == nullptr || text.empty()) return false;
  std::vector<uint8_t> word8 = Narrow(text, kAutoAddWordMax);
  const uint64_t* attribute = nullptr;
  int64_t result = VerifyString(dictionary, word8.data(), nullptr, &attribute, nullptr);
  if ((result != kZerithWordAndPrefix && result != kZerithWordOnly) || attribute == nullptr) return false;
  *index = static_cast<long>(*attribute);
  return true;
}

Handle ExpandWord(const UniChar* word) {
  // 1.
  std::u16string text(reinterpret_cast<const char16_t*>(word));
  std::u16string leading;
  std::u16string trailing;
  CollectPunctSymbols(text, &leading, &trailing);
  bool capital = !text.empty() && Capitalized(Chars(text));
  // Lowered for the lookup; the capital is remembered above and given back to the expansion if
  // that begins with a small letter.
  if (!text.empty()) text[0] = UToLower(text[0]);
  // 2. 3.
  RefVar expansion(ExpansionOf(text));
  if (ISNIL(expansion.Get())) return nullptr;
  // 4.
  std::u16string expanded = StringText(expansion);
  if (capital && !expanded.empty() && UToLower(expanded[0]) == expanded[0])
    expanded[0] = UToUpper(expanded[0]);
  std::u16string whole = leading + expanded + trailing;
  // Sized in bytes with room for the terminator: 2 characters need 3 UniChars. The handle passes
  // to the caller, and null means no expansion or no memory.
  Handle out = NewHandle(static_cast<long>((whole.size() + 1) * sizeof(UniChar)));
  if (out == nullptr) return nullptr;
  std::memcpy(*out, whole.c_str(), (whole.size() + 1) * sizeof(UniChar));
  return out;
}

void RegisterSpellingNatives() {
  // The number is the count of script arguments; the first RefVar parameter of the native
  // functions is not included in it.
  static constexpr SNativeRegistration kNatives[] = {
      {"FSpellDocBegin", FSpellDocBegin, 0},
      {"FSpellDocEnd", FSpellDocEnd, 1},
      {"FSpellCheck", FSpellCheck, 2},
      {"FSpellCorrect", FSpellCorrect, 2},
      {"FSpellSkip", FSpellSkip, 2},
  };
  RegisterNativeFunctions<kNatives>();
  gCorrectionHooks.addAutoAdd = AddAutoAddHook;
  gCorrectionHooks.removeAutoAdd = RemoveAutoAdd;
  gWordDictionaryHooks.expandWord = ExpandWord;
  gWordDictionaryHooks.lookupWord = KnownWordHook;
}
