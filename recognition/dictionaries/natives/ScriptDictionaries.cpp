// Script dictionaries and their cursors (ScriptDictionaries.h), and the registration of the word and
// script-dictionary natives. Every address integer read from a frame is looked up in the live sets
// first: frames are script data, which scripts can overwrite or keep in clones after a dispose.
#include "recognition/dictionaries/natives/ScriptDictionaries.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/ZerithIterator.h"
#include "recognition/dictionaries/natives/DictionaryNativesErrors.h"
#include "recognition/dictionaries/natives/WordChecks.h"
#include "recognition/framework/RecObjects.h"
#include "recognition/framework/RecognitionManager.h"

namespace script_dictionaries_cpp {
namespace {

// These natives let scripts make, search, edit and walk dictionaries through frames that hold
// engine addresses as integers. A dictionary native resolves its frame's `dict` slot through
// TScriptDictionary, and a cursor native resolves `cursor` through LiveIterator; both throw when
// the address is not in the live sets. An edit marks the cursors over that dictionary stale, and
// they answer nil until they are reset. Disposing a dictionary deletes its cursors first, and a
// dictionary opened for a cursor over a binary lives until the last cursor sharing it is gone.
constexpr unsigned long kWordEncoding = 1;
constexpr long kMaxAttributeSize = 4;
constexpr long kWalkArrayLength = 4;

// An iterator that a cursor frame holds: its dictionary, whether an edit has made its path stale,
// and the dictionary it opened for itself over a binary's bytes (shared with its clones).
struct SLiveIterator {
  // The dictionary the iterator walks; for a cursor over a binary it is the same pointer as
  // `owned`.
  ZerithDictionary dictionary;
  // Set by ScriptDictionaryEdited and cleared only by a reset. A clone takes over the value of its
  // original.
  bool stale;
  // Null when the dictionary belongs to the script or to the dictionary list, in which case
  // deleting the cursor leaves the dictionary alone.
  ZerithDictionary owned;
};

// Dictionaries made by scripts and not handed to the dictionary list. DisposeScriptDictionaries
// frees exactly these, so a dictionary in the list must not stay here.
std::set<ZerithDictionary> gMadeDictionaries;
// Keyed by the address that the cursor frame stores, so an integer from a frame can be checked
// without being dereferenced.
std::map<TZerithIterator*, SLiveIterator> gLiveIterators;
// The number of live iterators over each dictionary opened from a binary. MakeCursorFrame raises
// it and ReleaseOwned lowers it.
std::map<ZerithDictionary, long> gOwnedDictionaryUsers;

Ref ScriptSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void PutScriptSlot(const RefVar& frame, const char* name, Ref value) {
  RefVar tag(Intern(name));
  RefVar v(value);
  SetFrameSlot(frame, tag, v);
}

Ref InheritedScriptSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

bool InDictionaryList(ZerithDictionary dictionary) {
  // Before the list exists no dictionary can be in it. Callers must rule out null first, because
  // DisposeScriptDictionary leaves entries whose dictionary is null and these would match.
  if (gDictList == nullptr) return false;
  for (unsigned long k = 0; k < gDictList->Count(); ++k)
    if (reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k))->dictionary == dictionary) return true;
  return false;
}

// A dictionary over a copy of a binary's bytes, in a handle of its own (the binary may move).
ZerithDictionary OpenBinaryCopy(const RefVar& binary) {
  long length = Length(binary);
  Handle data = NewHandle(length);
  if (data == nullptr) return nullptr;
  std::memcpy(*data, BinaryData(binary.Get()), static_cast<size_t>(length));
  ZerithDictionary dictionary = BuildDictionaryFromHandle(data);
  // The handle is freed here only on failure; after a successful build it stays with the
  // dictionary.
  if (dictionary == nullptr) DisposHandle(data);
  return dictionary;
}

void ReleaseOwned(ZerithDictionary owned) {
  if (owned == nullptr) return;
  auto users = gOwnedDictionaryUsers.find(owned);
  if (users == gOwnedDictionaryUsers.end()) return;
  // With a cursor and one clone the count is 2: deleting the first leaves 1 and keeps the
  // dictionary, deleting the second reaches 0 and frees it.
  if (--users->second > 0) return;
  gOwnedDictionaryUsers.erase(users);
  DisposDictionary(&owned);
}

void DeleteIterator(std::map<TZerithIterator*, SLiveIterator>::iterator live) {
  // Both pointers are read out before the erase, which invalidates `live`. The iterator is deleted
  // before its dictionary is released, so it does not outlive what it walks.
  TZerithIterator* iterator = live->first;
  ZerithDictionary owned = live->second.owned;
  gLiveIterators.erase(live);
  delete iterator;
  ReleaseOwned(owned);
}

SLiveIterator& LiveIterator(const RefVar& frame) {
  Ref value = ScriptSlot(frame, "cursor");
  if (!ISINT(value)) ThrowMsg(kCursorRefMissing);
  // The address is only compared with the keys, so a stale integer in a cloned or altered frame
  // ends in the exception and is not followed.
  auto live = gLiveIterators.find(static_cast<TZerithIterator*>(RefToAddress(value)));
  if (live == gLiveIterators.end()) ThrowMsg(kCursorRefMissing);
  // The reference stays valid while other iterators are added or removed, since a std::map does
  // not move its elements.
  return live->second;
}

// Records a new iterator in a new cursor frame over the dictionary frame, and appends that frame to
// the dictionary frame's `cursors`.
Ref MakeCursorFrame(const RefVar& cursorFrame, const RefVar& dictionaryFrame, TZerithIterator* iterator,
                    const SLiveIterator& live) {
  // The iterator is registered before its address goes into the frame, so a stored address is
  // already one that LiveIterator accepts.
  gLiveIterators[iterator] = live;
  if (live.owned != nullptr) ++gOwnedDictionaryUsers[live.owned];
  PutScriptSlot(cursorFrame, "cursor", AddressToRef(iterator));
  RefVar cursors(ScriptSlot(dictionaryFrame, "cursors"));
  // The array is made when the first cursor is added, or when a script has put something other
  // than an array in the slot.
  if (!IsArray(cursors)) {
    cursors = MakeArray(0);
    PutScriptSlot(dictionaryFrame, "cursors", cursors.Get());
  }
  AddArraySlot(cursors, cursorFrame);
  return cursorFrame.Get();
}

Ref AttributeOrNil(ZerithDictionary dictionary, uint64_t attribute) {
  // Nil tells a dictionary that stores no attributes from a word whose attribute is 0.
  return AttributeLength(dictionary) > 0 ? MAKEINT(static_cast<long>(attribute)) : NILREF;
}

long IntegerOr(const RefVar& value, long fallback) {
  return ISINT(value.Get()) ? RINT(value.Get()) : fallback;
}

}  // namespace
}  // namespace script_dictionaries_cpp

using namespace script_dictionaries_cpp;

// ----- Live sets -----

bool IsLiveDictionary(ZerithDictionary dictionary) {
  // The null test must come first: list entries of disposed dictionaries hold null and would make
  // a null pointer look live.
  return dictionary != nullptr && (gMadeDictionaries.count(dictionary) != 0 || InDictionaryList(dictionary));
}

void ScriptDictionaryEdited(ZerithDictionary dictionary) {
  // The iterators are kept and only marked, because the script's cursor frames still hold their
  // addresses. ThisWord, NextWord and PreviousWord test the mark before they use the path.
  for (auto& [iterator, live] : gLiveIterators)
    if (live.dictionary == dictionary) live.stale = true;
}

void DisposeScriptDictionary(ZerithDictionary* dictionary) {
  if (dictionary == nullptr || *dictionary == nullptr) return;
  for (auto live = gLiveIterators.begin(); live != gLiveIterators.end();) {
    // The successor is taken before DeleteIterator erases the element, which would leave `live`
    // unusable for the step.
    auto next = std::next(live);
    if (live->second.dictionary == *dictionary) DeleteIterator(live);
    live = next;
  }
  if (gDictList != nullptr) {
    for (unsigned long k = 0; k < gDictList->Count(); ++k) {
      auto* entry = reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
      // The entry stays in the list with a null dictionary, so the other entries keep their
      // positions and IsLiveDictionary no longer finds the address.
      if (entry->dictionary == *dictionary) entry->dictionary = nullptr;
    }
  }
  // The erase needs the address while *dictionary still holds it, so it comes before the disposal.
  gMadeDictionaries.erase(*dictionary);
  DisposDictionary(dictionary);
}

void GiveDictionaryToList(ZerithDictionary dictionary) {
  // From here the address counts as live only through the list, and DisposeScriptDictionaries will
  // not free it.
  gMadeDictionaries.erase(dictionary);
}

void TakeDictionaryFromList(ZerithDictionary dictionary) {
  // The reverse of GiveDictionaryToList: the dictionary stays usable from scripts after it leaves
  // the list, and is freed with the other script dictionaries.
  if (dictionary != nullptr) gMadeDictionaries.insert(dictionary);
}

void DisposeScriptDictionaries() {
  // Iterators go first because they walk the dictionaries freed below; this also releases the
  // copies opened for cursors over binaries. Dictionaries held by the list are not disposed here.
  while (!gLiveIterators.empty())
    DeleteIterator(gLiveIterators.begin());
  for (ZerithDictionary dictionary : gMadeDictionaries)
    DisposDictionary(&dictionary);
  gMadeDictionaries.clear();
}

// ----- Frames -----

TScriptDictionary::TScriptDictionary(const RefVar& frame) {
  RefVar value(ScriptSlot(frame, "dict"));
  // `dict` may hold the dictionary's bytes instead of an address. They are then opened as a
  // private copy for the life of this object, so nothing done through it reaches the binary.
  if (IsBinary(value)) {
    fDictionary = OpenBinaryCopy(value);
    fTemporary = true;
  } else if (ISINT(value.Get())) {
    auto* dictionary = static_cast<ZerithDictionary>(RefToAddress(value.Get()));
    if (IsLiveDictionary(dictionary)) fDictionary = dictionary;
  }
  // The destructor does not run after a throw from the constructor, but here the pointer is null
  // and there is nothing to free.
  if (fDictionary == nullptr) ThrowMsg(kDictNotInitialized);
}

TScriptDictionary::~TScriptDictionary() {
  if (fTemporary) DisposDictionary(&fDictionary);
}

ZerithDictionary TScriptDictionary::Keep() {
  // Ownership passes to the caller: the destructor no longer disposes the copy.
  // FZerithIteratorMake uses this to let a cursor outlast the call.
  fTemporary = false;
  return fDictionary;
}

ZerithDictionary GetScriptDictRef(const RefVar& frame) {
  Ref value = ScriptSlot(frame, "dict");
  // Unlike TScriptDictionary, this accepts only an address; a binary in `dict` throws, as there
  // would be no owner for an opened copy.
  if (ISINT(value)) {
    auto* dictionary = static_cast<ZerithDictionary>(RefToAddress(value));
    if (IsLiveDictionary(dictionary)) return dictionary;
  }
  ThrowMsg(kDictNotInitialized);
}

TZerithIterator* GetScriptCursorRef(const RefVar& frame) {
  Ref value = ScriptSlot(frame, "cursor");
  // Called for its exception alone: once it returns, the integer read above is known to be the
  // address of a live iterator.
  LiveIterator(frame);
  return static_cast<TZerithIterator*>(RefToAddress(value));
}

void ScriptWord8(const RefVar& string, uint8_t* buffer, long maximum) {
  buffer[0] = 0;
  if (!IsString(string)) return;
  ConvertFromUnicode(GetCString(string), buffer, kWordEncoding, maximum);
  // The buffer needs maximum + 1 bytes; this ends the text even when the conversion fills all
  // maximum of them. A value that is not a string leaves an empty word.
  buffer[maximum] = 0;
}

Ref StringOfWord8(const uint8_t* word) {
  long length = static_cast<long>(std::strlen(reinterpret_cast<const char*>(word)));
  std::vector<UniChar> text(static_cast<size_t>(length + 1), 0);
  ConvertToUnicode(word, text.data(), kWordEncoding, length);
  return MakeString(text.data());
}

// ----- Dictionary natives -----

Ref FZerithNew(const RefVar& self, const RefVar& type, const RefVar& attributeSize) {
  // An argument that is not an integer becomes -1 and is turned down by the range test below.
  long kind = IntegerOr(type, -1);
  long size = IntegerOr(attributeSize, -1);
  // Only kinds whose empty data the checker accepts, and attributes of at most four bytes.
  uint8_t header[kZerithHeaderSize] = {kZerithMagic,
                                       static_cast<uint8_t>(kind | (size << kZerithAttributeShift))};
  // The ranges are tested first, so the checker sees the header byte only when type and size
  // fitted it without being cut off.
  if (kind < 0 || kind > (kZerithTypeMask | kZerithModifiable) || size < 0 || size > kMaxAttributeSize ||
      !CheckDictionaryData(header, sizeof header)) {
    // A bad argument is reported as a result code and not as an exception, and `self` keeps its
    // `dict` slot unchanged.
    zerithResult = kZerithNotDictionary;
    return MAKEINT(zerithResult);
  }
  ZerithDictionary dictionary = NewDictionary(static_cast<uint8_t>(kind), size);
  if (dictionary == nullptr) return MAKEINT(zerithResult);
  // Without this entry the address stored in `dict` would be refused by the next native that reads
  // it.
  gMadeDictionaries.insert(dictionary);
  PutScriptSlot(self, "dict", AddressToRef(dictionary));
  return MAKEINT(zerithResult);
}

Ref FZerithLookupWord(const RefVar& self, const RefVar& word, const RefVar& info) {
  TScriptDictionary dictionary(self);
  uint8_t word8[kScriptWordMax + 1];
  ScriptWord8(word, word8, kScriptWordMax);
  VerifyStart(dictionary.Get());
  const uint64_t* attribute = nullptr;
  const uint8_t* data = nullptr;
  int64_t result = VerifyString(dictionary.Get(), word8, nullptr, &attribute, &data);
  zerithResult = result;
  // A mere prefix or a miss leaves `info` untouched, so the script must look at the result before
  // it reads the slots.
  if ((result == kZerithWordAndPrefix || result == kZerithWordOnly) && IsFrame(info)) {
    uint64_t found = attribute != nullptr ? *attribute : 0;
    Ref terminalClass = data != nullptr ? MAKEINT(*data) : NILREF;
    PutScriptSlot(info, "attribute", AttributeOrNil(dictionary.Get(), found));
    PutScriptSlot(info, "terminalClass", terminalClass);
  }
  // Stored again so that zerithResult holds the outcome of the lookup whatever the calls since
  // then did to it.
  zerithResult = result;
  return MAKEINT(static_cast<long>(result));
}

Ref FZerithAddWord(const RefVar& self, const RefVar& word, const RefVar& attribute) {
  TScriptDictionary dictionary(self);
  uint8_t word8[kScriptWordMax + 1];
  ScriptWord8(word, word8, kScriptWordMax);
  AddWord(dictionary.Get(), 0, word8, static_cast<uint64_t>(IntegerOr(attribute, 0)));
  // Done whatever AddWord's result was. For a binary the dictionary is this call's own copy, which
  // no cursor walks, so nothing is marked.
  ScriptDictionaryEdited(dictionary.Get());
  return MAKEINT(static_cast<long>(zerithResult));
}

Ref FZerithDeleteWord(const RefVar& self, const RefVar& word) {
  TScriptDictionary dictionary(self);
  uint8_t word8[kScriptWordMax + 1];
  ScriptWord8(word, word8, kScriptWordMax);
  DeleteWord(dictionary.Get(), word8);
  ScriptDictionaryEdited(dictionary.Get());
  return MAKEINT(static_cast<long>(zerithResult));
}

Ref FZerithDeletePrefix(const RefVar& self, const RefVar& prefix) {
  TScriptDictionary dictionary(self);
  uint8_t word8[kScriptWordMax + 1];
  ScriptWord8(prefix, word8, kScriptWordMax);
  DeletePrefix(dictionary.Get(), word8);
  ScriptDictionaryEdited(dictionary.Get());
  return MAKEINT(static_cast<long>(zerithResult));
}

Ref FZerithChangeAttribute(const RefVar& self, const RefVar& word, const RefVar& attribute) {
  TScriptDictionary dictionary(self);
  uint8_t word8[kScriptWordMax + 1];
  ScriptWord8(word, word8, kScriptWordMax);
  ChangeAttribute(dictionary.Get(), word8, static_cast<uint64_t>(IntegerOr(attribute, 0)));
  ScriptDictionaryEdited(dictionary.Get());
  return MAKEINT(static_cast<long>(zerithResult));
}

namespace script_dictionaries_cpp {
namespace {

struct SWalkedWord {
  std::string word;
  uint64_t attribute;
  uint8_t dataByte;
};

long CollectWalkedWord(const uint8_t* word, uint64_t attribute, uint8_t dataByte, long, void* reference) {
  // The word is copied into a std::string, so nothing gathered refers to the engine's buffer once
  // the walk goes on.
  static_cast<std::vector<SWalkedWord>*>(reference)->push_back(
      {reinterpret_cast<const char*>(word), attribute, dataByte});
  // The walk is left to run to its end; stopping early is decided later, when the block is called.
  return 1;
}

}  // namespace
}  // namespace script_dictionaries_cpp

Ref FZerithWalkDictionary(const RefVar& self, const RefVar& prefix, const RefVar& block) {
  TScriptDictionary dictionary(self);
  uint8_t prefix8[kScriptWordMax + 1];
  ScriptWord8(prefix, prefix8, kScriptWordMax);
  // Without a block the answer is WalkDictionary's own result, and no word is gathered.
  if (ISNIL(block.Get())) return MAKEINT(WalkDictionary(dictionary.Get(), prefix8, nullptr, nullptr));
  // The words are gathered first and the block called afterwards: the engine is not reentrant, and
  // the block may well use this dictionary or another.
  std::vector<SWalkedWord> words;
  WalkDictionary(dictionary.Get(), prefix8, CollectWalkedWord, &words);
  RefVar entry(MakeArray(kWalkArrayLength));
  RefVar arguments(MakeArray(1));
  // One array of word, attribute, data byte and running number is reused for every call, so a
  // block that keeps it will see the next word's values in it.
  SetArraySlotRef(arguments.Get(), 0, entry.Get());
  long count = 0;
  for (const SWalkedWord& walked : words) {
    ++count;
    RefVar text(StringOfWord8(reinterpret_cast<const uint8_t*>(walked.word.c_str())));
    SetArraySlotRef(entry.Get(), 0, text.Get());
    SetArraySlotRef(entry.Get(), 1, MAKEINT(static_cast<long>(walked.attribute)));
    SetArraySlotRef(entry.Get(), 2, MAKEINT(walked.dataByte));
    SetArraySlotRef(entry.Get(), 3, MAKEINT(count));
    // A nil from the block ends the loop, and the word it was given is included in the count: nil
    // at the third word answers 3.
    if (ISNIL(DoBlock(block, arguments))) break;
  }
  return MAKEINT(count);
}

Ref FZerithDictionaryType(const RefVar& self) {
  TScriptDictionary dictionary(self);
  ZerithAParmBlock* block = ZerithBlock(dictionary.Get());
  CheckDictPtrs(block);
  // Only the low four bits of the kind are answered; flags above them are dropped.
  return MAKEINT(ZerithKind(block) & 0x0F);
}

Ref FZerithAttributeSize(const RefVar& self) {
  TScriptDictionary dictionary(self);
  return MAKEINT(AttributeLength(dictionary.Get()));
}

Ref FZerithDispose(const RefVar& self) {
  {
    TScriptDictionary dictionary(self);
    // For a binary only the temporary copy is freed, by the destructor at the end of this inner
    // block, and the binary itself just loses its slot. An address is disposed together with its
    // cursors.
    if (!dictionary.FromBinary()) {
      ZerithDictionary disposed = dictionary.Get();
      DisposeScriptDictionary(&disposed);
    }
  }
  RefVar tag(Intern("dict"));
  RemoveSlot(self, tag);
  return TRUEREF;
}

// ----- Cursor natives -----

Ref FZerithIteratorMake(const RefVar& self) {
  TScriptDictionary dictionary(self);
  RefVar proto(InheritedScriptSlot(self, "protoDictionaryCursor"));
  RefVar cursor(AllocateFrame());
  PutScriptSlot(cursor, "_proto", proto.Get());
  PutScriptSlot(cursor, "dict", self.Get());
  PutScriptSlot(cursor, "cursor", NILREF);
  SLiveIterator live{dictionary.Get(), false, nullptr};
  // A cursor over a binary needs the copy after this call ends, so it is kept and recorded as
  // owned; otherwise the destructor would free it under the iterator.
  if (dictionary.FromBinary()) live.owned = dictionary.Keep();
  auto* iterator = new TZerithIterator(live.dictionary);
  return MakeCursorFrame(cursor, self, iterator, live);
}

Ref FZerithIteratorClone(const RefVar& self) {
  // Copied by value with the stale mark and the owned dictionary, whose user count MakeCursorFrame
  // then raises for the clone.
  SLiveIterator live = LiveIterator(self);
  TZerithIterator* original = GetScriptCursorRef(self);
  RefVar clone(Clone(self));
  // The cloned frame still carries the original's address. It is cleared until the new iterator is
  // registered, so that two frames do not share one iterator and dispose it for each other.
  PutScriptSlot(clone, "cursor", NILREF);
  auto* iterator = new TZerithIterator(*original);
  RefVar dictionaryFrame(ScriptSlot(self, "dict"));
  return MakeCursorFrame(clone, dictionaryFrame, iterator, live);
}

Ref FZerithIteratorReset(const RefVar& self, const RefVar& prefix, const RefVar& anchor,
                         const RefVar& where) {
  SLiveIterator& live = LiveIterator(self);
  TZerithIterator* iterator = GetScriptCursorRef(self);
  uint8_t prefix8[kIteratorWordSize];
  ScriptWord8(prefix, prefix8, kIteratorWordSize - 1);
  RefVar last(Intern("last"));
  // Only the symbol `last` selects the backward direction; nil or a value of another kind means
  // forward.
  bool backward = IsSymbol(where.Get()) && SymbolCompareLexRef(where.Get(), last.Get()) == 0;
  // Reset works out the position anew from the prefix, so this is how a cursor becomes usable
  // again after an edit.
  live.stale = false;
  return iterator->Reset(prefix8, NOTNIL(anchor.Get()), backward) != 0 ? TRUEREF : NILREF;
}

Ref FZerithIteratorThisWord(const RefVar& self, const RefVar& info) {
  SLiveIterator& live = LiveIterator(self);
  TZerithIterator* iterator = GetScriptCursorRef(self);
  // Nil without touching the iterator, whose path may no longer match the edited dictionary.
  if (live.stale) return NILREF;
  uint8_t word[kIteratorWordSize];
  uint64_t attribute = 0;
  uint8_t dataByte = 0;
  if (iterator->ThisWord(word, &attribute, &dataByte) == 0) return NILREF;
  RefVar text(StringOfWord8(word));
  if (IsFrame(info)) {
    PutScriptSlot(info, "word", text.Get());
    PutScriptSlot(info, "attribute", AttributeOrNil(live.dictionary, attribute));
    // A data byte of 0 is given as nil, so scripts do not see 0 as a class.
    PutScriptSlot(info, "terminalClass", dataByte != 0 ? MAKEINT(dataByte) : NILREF);
  }
  return text.Get();
}

Ref FZerithIteratorNextWord(const RefVar& self) {
  SLiveIterator& live = LiveIterator(self);
  TZerithIterator* iterator = GetScriptCursorRef(self);
  // A stale cursor answers the same nil as one that has no next word, and it does not move.
  if (live.stale) return NILREF;
  return iterator->NextWord() != 0 ? TRUEREF : NILREF;
}

Ref FZerithIteratorPreviousWord(const RefVar& self) {
  SLiveIterator& live = LiveIterator(self);
  TZerithIterator* iterator = GetScriptCursorRef(self);
  if (live.stale) return NILREF;
  return iterator->PreviousWord() != 0 ? TRUEREF : NILREF;
}

Ref FZerithIteratorDispose(const RefVar& self) {
  TZerithIterator* iterator = GetScriptCursorRef(self);
  PutScriptSlot(self, "cursor", NILREF);
  // The lookup cannot fail, since GetScriptCursorRef has just found this address. A second dispose
  // of the same frame throws there, because the slot is now nil.
  DeleteIterator(gLiveIterators.find(iterator));
  return NILREF;
}

Ref FFindDictionaryFrame(const RefVar&, const RefVar& id) {
  if (!ISINT(id.Get())) return NILREF;
  return FindDictionaryFrame(RINT(id.Get()));
}

void RegisterWordNatives() {
  // The number beside a native counts its arguments after the receiver: FZerithIteratorReset has 3
  // for prefix, anchor and where. The table is static because a template argument needs an object
  // with static storage.
  static constexpr SNativeRegistration kNatives[] = {
      {"FValidateWord", FValidateWord, 2},
      {"FLookupWord__FRC6RefVarT1", FLookupWord, 1},
      {"FFindDictionaryFrame", FFindDictionaryFrame, 1},
      {"FZerithNew", FZerithNew, 2},
      {"FZerithLookupWord", FZerithLookupWord, 2},
      {"FZerithAddWord", FZerithAddWord, 2},
      {"FZerithDeleteWord", FZerithDeleteWord, 1},
      {"FZerithDeletePrefix", FZerithDeletePrefix, 1},
      {"FZerithWalkDictionary", FZerithWalkDictionary, 2},
      {"FZerithChangeAttribute", FZerithChangeAttribute, 2},
      {"FZerithDictionaryType", FZerithDictionaryType, 0},
      {"FZerithAttributeSize", FZerithAttributeSize, 0},
      {"FZerithDispose", FZerithDispose, 0},
      {"FZerithIteratorMake", FZerithIteratorMake, 0},
      {"FZerithIteratorClone", FZerithIteratorClone, 0},
      {"FZerithIteratorReset", FZerithIteratorReset, 3},
      {"FZerithIteratorThisWord", FZerithIteratorThisWord, 1},
      {"FZerithIteratorNextWord", FZerithIteratorNextWord, 0},
      {"FZerithIteratorPreviousWord", FZerithIteratorPreviousWord, 0},
      {"FZerithIteratorDispose", FZerithIteratorDispose, 0},
      {"FWRecIsBeingUsed", FWRecIsBeingUsed, 0},
      {"FStripRecognitionWord", FStripRecognitionWord, 1},
      {"FStripRecognitionWordDiacritsOK", FStripRecognitionWordDiacritsOK, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
