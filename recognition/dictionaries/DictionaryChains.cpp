// Chains of dictionaries for a configuration and the lookups over them (DictionaryChains.h).
#include "recognition/dictionaries/DictionaryChains.h"

#include <cstring>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/ZerithIterator.h"
#include "recognition/framework/RecConfig.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

namespace dictionary_chains_cpp {
namespace {

// Gathers dictionary handles from the dictionary list into three ordered chains and looks words up
// in them. A build starts from a configuration frame, made from the view with the key focus or
// cloned from a ROM frame; custom ids, then list entries whose domain meets the input mask, then
// the symbols dictionary pass through AddToChain, which sorts by type and drops repeats.
// LookupWord and LookupWordOrVariant build chains, narrow the word to 8 bits, ask dictionary after
// dictionary and dispose of the chains before returning. BuildChains overwrites the chain
// pointers, so chains still held must go through DoneChains first.
constexpr unsigned long kChainEncoding = 1;
// Tested before kVariantFirstSmall, so with both bits set the pattern count runs and 0x80 has no
// effect.
constexpr uint64_t kVariantAllPatterns = 0x40;
constexpr uint64_t kVariantFirstSmall = 0x80;
// The last step number BuildCaseVariant accepts. Four letters have 16 case patterns, so their
// count comes round to the original word at step 16; longer words are tried in part.
constexpr long kLastVariant = 16;

// Reads a slot with inheritance through the proto chain. The found flag is dropped, so callers
// judge the value alone with ISINT or ISNIL, and a non-frame reads as nil.
Ref ChainFrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  RefVar tag(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, tag, &found);
}

// The chain of a dictionary type, or -1 for types that are never chained.
long ChainOfType(Ref type) {
  // A nil type, as read from something that is not a frame, also ends here and so stops
  // AddToChain.
  if (!ISINT(type)) return -1;
  switch (RINT(type)) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 4:
      return 2;
    default:
      return -1;
  }
}

// The result points into the list's block, so it holds only until that block moves; AddToChain
// copies the entry for this reason.
SDictListEntry* ChainListEntry(unsigned long k) {
  return reinterpret_cast<SDictListEntry*>(gDictList->GetEntry(k));
}

ZerithDictionary* ChainEntry(TDictChain* chain, unsigned long k) {
  return reinterpret_cast<ZerithDictionary*>(chain->GetEntry(k));
}

Ref ChainsROMFrame() {
  long index = ROMMagicPointerIndex("rcbuildchains");
  // The table pointer is tested before the count is used, and an index outside the table gives nil
  // instead of a dangling magic pointer.
  if (index < 0 || gMagicPointerTables[0] == nullptr || index >= gMagicPointerTableCounts[0]) return NILREF;
  return MAKEMAGICPTR(0, index);
}

// A clone of `rcbuildchains`, or an empty frame without the ROM's objects.
Ref ChainsConfiguration() {
  RefVar rom(ChainsROMFrame());
  // The clone lets BuildChains set inputmask and dictionaries without touching the shared ROM
  // frame.
  return IsFrame(rom.Get()) ? Clone(rom) : AllocateFrame();
}

void SetChainSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// A character counts as capital when lowercasing changes it, so digits, signs and small letters
// answer false.
bool IsCapitalLetter(UniChar c) {
  return UToLower(c) != c;
}

UniChar CapitalOf(UniChar c) {
  UniChar text[2] = {c, 0};
  UppercaseText(text, 1);
  return text[0];
}

bool SameUniText(const UniChar* a, const UniChar* b) {
  // The loop runs while either string has characters left, so a shorter string differs at its
  // terminator: "ab" against "abc" compares 0 with 'c' and stops there.
  for (; *a != 0 || *b != 0; ++a, ++b)
    if (*a != *b) return false;
  return true;
}

// The word in the system's 8-bit encoding, at most 63 characters.
void NarrowWord(const UniChar* word, uint8_t* out) {
  ConvertFromUnicode(word, out, kChainEncoding, kLookupWordSize);
  // The buffer needs 64 bytes; this terminator closes a word that fills all 63 positions.
  out[kLookupWordSize] = 0;
}

}  // namespace
}  // namespace dictionary_chains_cpp

using namespace dictionary_chains_cpp;

TDictChain* TDictChain::Make(unsigned long count, int64_t markedPosition) {
  auto* chain = new TDictChain;
  if (chain == nullptr) return nullptr;
  // A chain whose array cannot be set up is disposed of here, so the caller gets a usable chain or
  // null.
  if (chain->IDictChain(count, markedPosition) != 0) {
    chain->IDispose();
    return nullptr;
  }
  return chain;
}

long TDictChain::IDictChain(unsigned long count, int64_t markedPosition) {
  fMarkedPosition = markedPosition;
  return IDArray(sizeof(ZerithDictionary), count);
}

ZerithDictionary TDictChain::PositionToHandle(unsigned long position) {
  // The position is unsigned, so a negative number passed in becomes a huge one and also gives
  // null.
  if (position >= Count()) return nullptr;
  return *ChainEntry(this, position);
}

unsigned long TDictChain::HandleToPosition(ZerithDictionary dictionary) {
  // The block is locked while the scan reads through pointers into it. A linear search gives the
  // first match, and running off the end leaves k equal to the count, the answer for an absent
  // dictionary.
  Lock();
  unsigned long k = 0;
  while (k < Count() && *ChainEntry(this, k) != dictionary)
    ++k;
  Unlock();
  return k;
}

// Locks the dictionaries' blocks, which stay locked until UnlockChain. The chain's own block is
// locked just for the loop, since moving other blocks could move it under the entry pointers.
void TDictChain::LockChain() {
  Lock();
  for (unsigned long k = 0; k < Count(); ++k) {
    // Moving a block high before locking it keeps it from splitting the free heap while it is
    // fixed in place.
    MoveHHi(*ChainEntry(this, k));
    HLock(*ChainEntry(this, k));
  }
  Unlock();
}

void TDictChain::UnlockChain() {
  Lock();
  for (unsigned long k = 0; k < Count(); ++k)
    HUnlock(*ChainEntry(this, k));
  Unlock();
}

// Appends the handle without looking for a duplicate; AddToChain makes that test beforehand.
// Answers -1 when the array cannot grow.
long TDictChain::AddDictToChain(ZerithDictionary dictionary) {
  char* entry = AddEntry();
  if (entry == nullptr) return -1;
  std::memcpy(entry, &dictionary, sizeof dictionary);
  return 0;
}

void TDictChain::RemoveDictFromChain(ZerithDictionary dictionary) {
  unsigned long position = HandleToPosition(dictionary);
  // An absent dictionary gives the count as its position, so nothing is deleted and the mark
  // stays.
  if (position >= Count()) return;
  Delete(position);
  if (fMarkedPosition == static_cast<int64_t>(position)) fMarkedPosition = -1;
}

void AddToChain(TDictChains chains, const SDictListEntry* given) {
  // Entries are copied: making a chain may move the list's block.
  if (given == nullptr) return;
  SDictListEntry entry = *given;
  // Remembered to notice a ring: for A linked to B linked to A, both are added, then the next
  // entry has A's index and the walk ends. A ring that does not lead back to the start is ended by
  // the link limit.
  const uint32_t firstIndex = entry.index;
  for (long links = 0;;) {
    RefVar frame(EntryFrame(&entry));
    long chain = ChainOfType(ChainFrameSlot(frame, "dictType"));
    // A type without a chain ends the whole walk, so dictionaries linked behind such an entry are
    // not reached.
    if (chain < 0) return;
    // An entry whose dictionary is absent adds nothing, yet its link is still followed.
    if (entry.dictionary != nullptr) {
      if (chains[chain] == nullptr) {
        chains[chain] = TDictChain::Make(0, -1);
        if (chains[chain] == nullptr) return;
      }
      // A position equal to the count means the handle is not in the chain yet. This keeps a
      // dictionary that is both custom and selected by domain from being listed twice; its first
      // place decides the order.
      if (chains[chain]->HandleToPosition(entry.dictionary) == chains[chain]->Count())
        chains[chain]->AddDictToChain(entry.dictionary);
    }
    Ref linked = ChainFrameSlot(frame, "linkedDictID");
    if (!ISINT(linked)) return;
    const SDictListEntry* next = FindDictionaryEntry(static_cast<long>(RINT(linked)));
    if (next == nullptr || next->index == firstIndex || ++links > kMaxLinkedDictionaries) return;
    entry = *next;
  }
}

// The slot may hold one integer id or an array of ids; a value of another kind counts as none.
long CountCustomDictionaries(const RefVar& frame) {
  Ref dictionaries = ChainFrameSlot(frame, "dictionaries");
  if (ISNIL(dictionaries)) return 0;
  if (ISINT(dictionaries)) return 1;
  return IsArray(dictionaries) ? Length(dictionaries) : 0;
}

long GetCustomDictionary(const RefVar& frame, long index) {
  Ref dictionaries = ChainFrameSlot(frame, "dictionaries");
  // A single id answers for whatever index is asked; with the count of 1 above, BuildChains asks
  // for index 0.
  if (ISINT(dictionaries)) return static_cast<long>(RINT(dictionaries));
  if (!IsArray(dictionaries) || index < 0 || index >= Length(dictionaries)) return -1;
  Ref id = GetArraySlotRef(dictionaries, index);
  return ISINT(id) ? static_cast<long>(RINT(id)) : -1;
}

void BuildChains(TDictChains chains, const RefVar& configuration) {
  // The old pointers are overwritten, not disposed of, so the array may come in uninitialized.
  for (long k = 0; k < kChainCount; ++k)
    chains[k] = nullptr;
  // Without an integer mask the flags stay 0, and no list entry is selected by its domain; custom
  // dictionaries and the symbols dictionary can still be added.
  uint64_t flags = 0;
  if (IsFrame(configuration.Get())) {
    RefVar tag(Intern("inputmask"));
    long found = 0;
    Ref mask = GetVariable(configuration, tag, &found, false);
    if (ISINT(mask)) flags = static_cast<uint64_t>(RINT(mask));
  }
  // Custom dictionaries first, in the order the configuration names them.
  long custom = CountCustomDictionaries(configuration);
  for (long k = 0; k < custom; ++k)
    AddToChain(chains, FindDictionaryEntry(GetCustomDictionary(configuration, k)));
  if (gDictList != nullptr) {
    for (unsigned long k = 0; k < gDictList->Count(); ++k) {
      const SDictListEntry* entry = ChainListEntry(k);
      // Custom entries are left out here because they join by id above, whatever their domain.
      if (entry->dictionary == nullptr || entry->status == 0 || entry->custom != 0) continue;
      RefVar frame(EntryFrame(entry));
      Ref domain = ChainFrameSlot(frame, "domainType");
      // One shared bit inside the chain mask is enough. An inputmask of 0x3200 is cut to 0x3000,
      // so a domain of 0x2000 is chosen, while a domain of 0x200 is not.
      if (ISINT(domain) && ((flags & kChainInputMask) & static_cast<uint64_t>(RINT(domain))) != 0)
        AddToChain(chains, entry);
    }
  }
  // The symbols dictionary comes last in its chain unless the configuration sets the slot to
  // something other than nil.
  if (ISNIL(ChainFrameSlot(configuration, "inhibitSymbolsDictionary")))
    AddToChain(chains, FindDictionaryEntry(kSymbolsDictionaryId));
  CompactChains(chains);
}

void BuildChains(TDictChains chains) {
  TView* key = gRootView != nullptr ? gRootView->keyView : nullptr;
  TView* view = key != nullptr ? GetRecognitionView(key) : nullptr;
  RefVar configuration;
  // With no view to ask, the ROM frame's own slots decide, or an empty frame's when the ROM
  // objects are absent.
  if (view == nullptr) {
    configuration = ChainsConfiguration();
    BuildChains(chains, configuration);
    return;
  }
  uint64_t flags = view->viewFlags & kRecognitionViewFlags;
  RefVar recConfig(view->GetProto(RefVar(Intern("recConfig"))));
  // A view's own recConfig is used unless ink text is enabled for it; otherwise the view flags
  // build the configuration below.
  if (NOTNIL(recConfig.Get()) && !InkTextEnabled(view, flags, recConfig)) {
    configuration = PrepRecConfig(view, recConfig);
    RefVar inhibit(TRUEREF);
    // This keeps the build from adding the symbols dictionary by itself; a recConfig can still
    // name it among its dictionaries.
    if (IsFrame(configuration.Get())) SetChainSlot(configuration, "inhibitSymbolsDictionary", inhibit);
    BuildChains(chains, configuration);
    return;
  }
  configuration = ChainsConfiguration();
  // With no recognition flags the cloned frame keeps the input mask and dictionaries it came with.
  if (flags != 0) {
    RefVar mask(MAKEINT(static_cast<int64_t>(flags)));
    SetChainSlot(configuration, "inputmask", mask);
    RefVar dictionaries(view->GetVar(RefVar(Intern("dictionaries"))));
    SetChainSlot(configuration, "dictionaries", dictionaries);
  }
  BuildChains(chains, configuration);
}

void CompactChains(TDictChains chains) {
  for (long k = 0; k < kChainCount; ++k)
    if (chains[k] != nullptr) chains[k]->Compact();
}

void DoneChains(TDictChains chains) {
  for (long k = 0; k < kChainCount; ++k) {
    if (chains[k] != nullptr) chains[k]->Dispose();
    // Clearing the pointer makes a second DoneChains on the same array harmless.
    chains[k] = nullptr;
  }
}

// The attribute is written just on a hit that supplies one, so the caller should preset it.
int64_t LookupWordInChain(const uint8_t* word, TDictChain* chain, uint64_t* attribute) {
  if (chain == nullptr) return -1;
  for (unsigned long k = 0; k < chain->Count(); ++k) {
    ZerithDictionary dictionary = chain->PositionToHandle(k);
    const uint64_t* found = nullptr;
    int64_t code = VerifyString(dictionary, word, nullptr, &found, nullptr);
    if (code == kZerithWordAndPrefix || code == kZerithWordOnly) {
      if (attribute != nullptr && found != nullptr) *attribute = *found;
      return ZerithBlock(dictionary)->dictionaryId;
    }
  }
  return -1;
}

int64_t LookupWordInChains(const uint8_t* word, TDictChains chains, uint64_t* attribute) {
  if (word == nullptr || word[0] == 0) return -1;
  // Chain 1 is not consulted here; a word held just by a user vocabulary gives -1.
  for (long chainIndex : {0L, 2L}) {
    TDictChain* chain = chains[chainIndex];
    if (chain == nullptr) continue;
    for (unsigned long k = 0; k < chain->Count(); ++k) {
      ZerithDictionary dictionary = chain->PositionToHandle(k);
      const uint64_t* found = nullptr;
      int64_t code = VerifyString(dictionary, word, nullptr, &found, nullptr);
      if (code != kZerithWordAndPrefix && code != kZerithWordOnly) continue;
      int64_t id = ZerithBlock(dictionary)->dictionaryId;
      // Written even for a dictionary whose id is -1, where the search may still end in -1.
      // LookupWord and LookupWordOrVariant therefore collect it in a local and copy it once an id
      // is known.
      if (attribute != nullptr && found != nullptr) *attribute = *found;
      // A dictionary without an id ends the search of the main chain; the lexical one is still asked.
      if (chainIndex == 0 && id == -1) break;
      if (id == -1) continue;
      return id;
    }
  }
  return -1;
}

int64_t LookupWord(const UniChar* word, uint64_t* attribute) {
  if (attribute != nullptr) *attribute = 0;
  TDictChains chains{};
  BuildChains(chains);
  uint8_t narrow[kLookupWordSize + 1];
  NarrowWord(word, narrow);
  uint64_t found = 0;
  int64_t id = LookupWordInChains(narrow, chains, &found);
  if (id != -1 && attribute != nullptr) *attribute = found;
  DoneChains(chains);
  return id;
}

// Each step alters the buffer left by the step before, so n must rise from 0 by one and the buffer
// must stay untouched between calls.
bool BuildCaseVariant(const UniChar* word, uint64_t flags, long n, UniChar* variant) {
  if (n < 0 || n > kLastVariant || word == nullptr || variant == nullptr) return false;
  if (n == 0) {
    Ustrncpy(variant, word, kLookupWordSize);
    return true;
  }
  // For "ab" the steps give "Ab", "aB", "AB"; the next turns both letters small again, equals the
  // word and answers false, which ends the caller's loop. Characters without a capital are passed
  // over.
  if ((flags & kVariantAllPatterns) != 0) {
    // Add one, the first letter the lowest digit and a capital a 1.
    for (UniChar* c = variant; *c != 0; ++c) {
      if (IsCapitalLetter(*c)) {
        *c = UToLower(*c);
        continue;
      }
      UniChar capital = CapitalOf(*c);
      if (capital != *c) {
        *c = capital;
        break;
      }
    }
    return !SameUniText(variant, word);
  }
  // The first capital is changed wherever it stands, so "aBC" becomes "abC". A word without
  // capitals yields no variant.
  if ((flags & kVariantFirstSmall) != 0 && n == 1) {
    for (UniChar* c = variant; *c != 0; ++c) {
      UniChar small = UToLower(*c);
      if (small != *c) {
        *c = small;
        return true;
      }
    }
  }
  return false;
}

int64_t LookupWordOrVariant(const UniChar* word, uint64_t* attribute, UniChar* variant) {
  // The flags must be read before the next line clears the same variable for the result.
  uint64_t flags = attribute != nullptr ? *attribute : 0;
  if (attribute != nullptr) *attribute = 0;
  TDictChains chains{};
  BuildChains(chains);
  int64_t id = -1;
  uint8_t narrow[kLookupWordSize + 1];
  // The chains are built once and serve all variants. The loop ends at the first hit, leaving that
  // spelling in the buffer, or when no further variant can be made.
  for (long n = 0; id == -1 && BuildCaseVariant(word, flags, n, variant); ++n) {
    NarrowWord(variant, narrow);
    uint64_t found = 0;
    id = LookupWordInChains(narrow, chains, &found);
    if (id != -1 && attribute != nullptr) *attribute = found;
  }
  DoneChains(chains);
  return id;
}

void GetWordCompletions(ZerithDictionary dictionary, const uint8_t* prefix, const RefVar& array, long* count,
                        long maximum) {
  if (dictionary == nullptr || !IsArray(array.Get())) return;
  TZerithIterator iterator(dictionary);
  long more = iterator.Reset(prefix, true, false);
  while (*count < maximum && more != 0) {
    RefVar word(MakeString(reinterpret_cast<const char*>(iterator.CurrentWord())));
    // Existing slots are overwritten first and further words are appended. With an array of length
    // 2, *count at 1 and three words, slot 1 is replaced, two slots are added and *count ends at
    // 4.
    if (*count < Length(array)) {
      SetArraySlotRef(array.Get(), *count, word.Get());
    } else {
      AddArraySlot(array, word);
    }
    ++*count;
    more = iterator.NextWord();
  }
}
