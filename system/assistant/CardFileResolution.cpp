// Card-file resolution over the union soup named by `cardfilesoupname`, queried with a clone of the
// `umQuery` frame of `assistframes` whose `words` are the phrase's words. Query failures of the soup
// layer pass to the caller; during a parse the matcher catches them.
#include "system/assistant/CardFileResolution.h"

#include <string>

#include "base/RomBugs.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringParams.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/StringNatives.h"
#include "soups/Aliases.h"
#include "soups/CursorNatives.h"
#include "soups/PlainSoups.h"
#include "soups/UnionSoups.h"
#include "system/assistant/AssistantLexicon.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/RequestHeuristics.h"
#include "system/assistant/TaskTemplates.h"

namespace {

// Finds the cards that a phrase names and turns them into tags and references. StringToFrameMapper
// runs the soup query; UMResolveString hands its cards to UMTagString, which compares each card's
// slots with the words again and has AddEntry write a reference into the entries frame, where
// UMGetMatchedEntries later collects them. GuessAddressee picks the names out of a salutation with
// PrefixP and SuffixP and passes them to IASmarterCFLookup, which combines one lookup per word.
// IASmartCFLookup and UMResolveString also leave their text in gLastLookupString. NIL stands for
// no match throughout.
Ref CardSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

void SetCardSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// Length counts bytes, two per character with the closing nul included: "Al" takes 6 bytes, and 6
// / 2 - 1 gives 2. A binary too short to hold the nul would give -1, hence the clamp to 0.
long CardTextLength(const RefVar& string) {
  if (!IsString(string)) return 0;
  long n = Length(string) / 2 - 1;
  return n < 0 ? 0 : n;
}

long CardArrayLength(const RefVar& list) {
  return IsArray(list) ? Length(list) : 0;
}

bool IsRichText(const RefVar& value) {
  return IsString(value) && FIsRichString(RefVar(NILREF), value) == TRUEREF;
}

// A text slot value (a string, or a binary of a class such as `company` read as one) matches when
// every word of the text is among the value's words.
bool CardStringMatches(const RefVar& words, const RefVar& value) {
  RefVar text(value);
  if (!IsString(text)) {
    // SetClass changes the object it is given, so the class is changed on a clone. The card's own
    // value must keep its class, because UMTagString tests it with ClassIs after this call.
    text = Clone(value);
    SetClass(text, RefVar(Intern("string")));
  }
  RefVar valueWords(AssistantWords(text));
  // AssistantWords gives NIL for a text without words, so an empty slot or an empty phrase matches
  // nothing.
  if (!IsArray(words) || !IsArray(valueWords)) return false;
  return NOTNIL(UMPartialStrMatch(words, valueWords));
}

// Compares the class symbol itself, with no ISATest, so a subclass does not count.
bool ClassIs(const RefVar& value, const char* name) {
  RefVar cls(ClassOf(value));
  return IsSymbol(cls.Get()) && EQRef(cls.Get(), Intern(name));
}

// Tags a matching string slot: records the card under the class and makes the phrase a person.
void TagStringSlot(const char* cls, const RefVar& path, const RefVar& alias, const RefVar& entries,
                   const RefVar& tags) {
  RefVar symbol(Intern(cls));
  // AddEntry may record nothing, when there is no entries frame or the card already has its
  // reference. The person tag below is added all the same.
  AddEntry(symbol, path, alias, entries);
  RefVar person(Intern("person"));
  UniqueAppendItem(tags, person);
}

}  // namespace

Ref GetCardFileSoup() {
  RefVar name(AssistantROMObject(kROMIndex_cardfilesoupname));
  if (!IsString(name)) return NILREF;
  return GetUnionSoup(name);
}

Ref StringToFrameMapper(const RefVar& text) {
  if (!IsString(text)) return NILREF;
  RefVar words(AssistantWords(text));
  long n = CardArrayLength(words);
  if (n == 0 || n >= kCardLookupWordLimit) return NILREF;
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(words, i));
    // One such word rejects the whole text: "J Smith" is not searched as "Smith".
    if (CardTextLength(word) == 1) return NILREF;
  }
  RefVar soup(GetCardFileSoup());
  if (ISNIL(soup.Get())) return NILREF;
  RefVar prototype(CardSlot(RefVar(AssistFrames()), "umQuery"));
  // The prototype in assistframes is shared by all lookups, so the words go into a clone.
  RefVar spec(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  SetCardSlot(spec, "words", words);
  RefVar cursor(Query(soup, spec));
  RefVar cards(MakeArray(0));
  RefVar entry(CursorEntry(cursor));
  while (NOTNIL(entry.Get()) && Length(cards) < kCardLookupEntryLimit) {
    AddArraySlot(cards, entry);
    // Leaving as soon as the limit is reached spares a CursorNext whose entry would be thrown
    // away.
    if (Length(cards) == kCardLookupEntryLimit) break;
    entry = CursorNext(cursor);
  }
  // An empty array is turned into NIL, so callers need only the one test.
  return Length(cards) > 0 ? cards.Get() : NILREF;
}

Ref IASmartCFLookup(const RefVar& text) {
  // Set before the lookup, so the text is remembered even when no card is found.
  gLastLookupString = text.Get();
  return StringToFrameMapper(text);
}

Ref IASmarterCFLookup(const RefVar& names) {
  if (ISNIL(names.Get())) return NILREF;
  RefVar words(PhraseFilter(names));
  long n = CardArrayLength(words);
  if (n == 0) return NILREF;
  RefVar result(NILREF);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(words, i));
    // The word is looked up without its salutation suffix if it has one, otherwise as it stands.
    RefVar stripped(SuffixP(word));
    RefVar lookup(StringToFrameMapper(NOTNIL(stripped.Get()) ? stripped : word));
    // The first lookup is taken even when it is NIL; later NIL lookups are passed over, so an
    // unknown word does not spoil the others. Lookups of NIL, X, NIL, Y leave X and then
    // CheezyIntersect(X, Y).
    if (i == 0) {
      result = lookup;
    } else if (NOTNIL(lookup.Get())) {
      result = ISNIL(result.Get()) ? lookup.Get() : CheezyIntersect(result, lookup);
    }
  }
  if (CardArrayLength(result) == 0) return NILREF;
  return result;
}

Ref UMResolveString(const RefVar& text, const RefVar& entries) {
  if (!IsString(text)) return NILREF;
  RefVar words(AssistantWords(text));
  if (NOTNIL(UMHasStopString(words))) return NILREF;
  // First attempt: one slot of a card must hold all the words of the text.
  RefVar found(StringToFrameMapper(text));
  RefVar tagged(UMTagString(found, text, entries));
  if (NOTNIL(tagged.Get())) return tagged;
  // Second attempt: the cards are looked up by the whole text but tagged by its first word alone.
  // For "John Acme", a card with the name John Smith and the company Acme has no slot with both
  // words, yet its name matches "John".
  gLastLookupString = text.Get();
  RefVar cards(StringToFrameMapper(text));
  if (ISNIL(cards.Get()) || CardArrayLength(words) == 0) return NILREF;
  RefVar first(GetArraySlotRef(words, 0));
  return UMTagString(cards, first, entries);
}

Ref UMTagString(const RefVar& cards, const RefVar& text, const RefVar& entries) {
  if (ISNIL(cards.Get()) || !IsArray(cards)) return NILREF;
  // One tag array serves all the cards. The results of the UniqueAppend calls are ignored, so this
  // code relies on their growing the array in place.
  RefVar tags(MakeArray(0));
  RefVar words(IsString(text) ? AssistantWords(text) : NILREF);
  RefVar none(NILREF);
  RefVar zero(MAKEINT(0));
  RefVar sortOn(Intern("sorton"));
  RefVar nameTag(Intern("name"));
  RefVar namesTag(Intern("names"));
  RefVar groupTag(Intern("group"));
  RefVar titleTag(Intern("title"));
  long n = Length(cards);
  for (long c = 0; c < n; ++c) {
    RefVar card(GetArraySlotRef(cards, c));
    if (!IsFrame(card)) continue;
    RefVar alias(MakeEntryAlias(card));
    // AddEntry sets these flags when it records a reference. Clearing them for each card lets a
    // card add at most one reference to the person list and one to the places list, however many
    // of its slots match.
    if (IsFrame(entries)) {
      SetCardSlot(entries, "personadded", none);
      SetCardSlot(entries, "placeadded", none);
    }
    for (TObjectIterator it(card); !it.Done(); it.Next()) {
      RefVar tag(it.Tag());
      RefVar value(it.Value());
      if (ISNIL(value.Get()) || EQRef(tag.Get(), sortOn.Get())) continue;
      // Only `name` and the elements of `names` are examined among the values that are not
      // binaries; the continue at the end of this block keeps the rest away from the text
      // comparison below.
      if (!IsBinary(value)) {
        if (EQRef(tag.Get(), nameTag.Get())) {
          RefVar found(TagStringHelper(value, words));
          if (NOTNIL(found.Get())) {
            UniqueAppendListGen(tags, found);
            RefVar person(Intern("person"));
            AddEntry(person, zero, alias, entries);
          }
        } else if (EQRef(tag.Get(), namesTag.Get()) && IsArray(value)) {
          long m = Length(value);
          for (long k = 0; k < m; ++k) {
            RefVar element(GetArraySlotRef(value, k));
            RefVar found(TagStringHelper(element, words));
            if (ISNIL(found.Get())) continue;
            UniqueAppendListGen(tags, found);
            RefVar affiliate(Intern("affiliate"));
            // The path is the element's index in `names`, so a match on the third affiliate
            // records 2. Further matches in the same card still go through the tags but add no
            // second reference, as the flag is then set.
            RefVar index(MAKEINT(k));
            AddEntry(affiliate, index, alias, entries);
          }
        }
        continue;
      }
      if (ISNIL(words.Get())) continue;
      bool matches = CardStringMatches(words, value);
      // The order of these tests matters: a slot named `group` is handled here whatever its class,
      // and a `title` slot is reached only if its class is neither company nor string.custom.
      if (EQRef(tag.Get(), groupTag.Get())) {
        if (matches) TagStringSlot("group", zero, alias, entries, tags);
        // The handheld's ROM read a group as a title too.
        if (matches && !RomBugFixed()) TagStringSlot("title", zero, alias, entries, tags);
      } else if (ClassIs(value, "company")) {
        if (matches) TagStringSlot("company", zero, alias, entries, tags);
      } else if (ClassIs(value, "string.custom")) {
        // The path is the slot's own tag, which tells one custom field from another; the other
        // text slots record 0.
        if (matches) TagStringSlot("custom", tag, alias, entries, tags);
      } else if (EQRef(tag.Get(), titleTag.Get())) {
        if (matches) TagStringSlot("title", zero, alias, entries, tags);
      }
    }
  }
  if (Length(tags) == 0) return NILREF;
  return TagPhraseFrame(tags, text);
}

Ref TagStringHelper(const RefVar& name, const RefVar& words) {
  if (!IsFrame(name)) return NILREF;
  RefVar first(CardSlot(name, "first"));
  RefVar last(CardSlot(name, "last"));
  RefVar full;
  // A missing or rich-text part of the name is left out and the other part used alone. If both are
  // missing, full is NIL and the string test below rejects it.
  if (ISNIL(first.Get()) || IsRichText(first)) {
    full = last;
  } else if (ISNIL(last.Get()) || IsRichText(last)) {
    full = first;
  } else if (IsString(first) && IsString(last)) {
    // NStringCat extends its first argument, so the name is built in a new string and the card's
    // own strings stay unchanged: "John" and "Smith" give "John Smith".
    full = MakeString("");
    NStringCat(full, first);
    RefVar blank(MakeString(" "));
    NStringCat(full, blank);
    NStringCat(full, last);
  }
  if (!IsString(full) || !IsArray(words)) return NILREF;
  RefVar fullWords(AssistantWords(full));
  // The phrase's words come first because they are the ones that must be found: "Smith" matches
  // "John Smith", but "John Smith" does not match a card that has only "Smith".
  if (!IsArray(fullWords) || ISNIL(UMPartialStrMatch(words, fullWords))) return NILREF;
  RefVar result(MakeArray(1));
  SetArraySlotRef(result, 0, Intern("person"));
  return result;
}

// The result is always NIL; the effect is the change to entries. A class that ISATest places under
// person goes to the `person` list, any other class to `places`.
Ref AddEntry(const RefVar& cls, const RefVar& path, const RefVar& alias, const RefVar& entries) {
  if (!IsFrame(entries)) return NILREF;
  RefVar person(Intern("person"));
  bool isPerson = NOTNIL(ISATest(cls, person));
  const char* listSlot = isPerson ? "person" : "places";
  const char* flagSlot = isPerson ? "personadded" : "placeadded";
  // This card already has its reference in that list. UMTagString clears the flag before it starts
  // the next card.
  if (NOTNIL(CardSlot(entries, flagSlot))) return NILREF;
  RefVar list(CardSlot(entries, listSlot));
  if (!IsArray(list)) {
    list = MakeArray(0);
    SetCardSlot(entries, listSlot, list);
  }
  RefVar prototype(CardSlot(RefVar(AssistFrames()), "iaref"));
  RefVar reference(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  SetCardSlot(reference, "alias", alias);
  SetCardSlot(reference, "class", cls);
  // Integer 0 is not NIL, so a path of 0 is stored; only a NIL path leaves the slot as the
  // prototype has it.
  if (NOTNIL(path.Get())) SetCardSlot(reference, "path", path);
  AddArraySlot(list, reference);
  RefVar one(MAKEINT(1));
  SetCardSlot(entries, flagSlot, one);
  return NILREF;
}

// The kind `allEntries` joins both lists, people first, through FSetUnion with its unique argument
// true. A kind that is none of the three symbols, or a frame without the lists, gives NIL.
Ref UMGetMatchedEntries(const RefVar& kind, const RefVar& entries) {
  RefVar result(NILREF);
  RefVar unique(TRUEREF);
  bool all = EQRef(kind.Get(), Intern("allEntries"));
  if (all || EQRef(kind.Get(), Intern("person"))) {
    RefVar people(CardSlot(entries, "person"));
    if (NOTNIL(people.Get())) result = FSetUnion(RefVar(NILREF), result, people, unique);
  }
  if (all || EQRef(kind.Get(), Intern("places"))) {
    RefVar places(CardSlot(entries, "places"));
    if (NOTNIL(places.Get())) result = FSetUnion(RefVar(NILREF), result, places, unique);
  }
  return result;
}

Ref GuessAddressee(const RefVar& text) {
  if (!IsString(text)) return NILREF;
  RefVar trimmed(TrimBlanksAndPunct(text));
  if (ISNIL(trimmed.Get())) return NILREF;
  RefVar diced(StringDicer(trimmed, kAddresseeWordLimit));
  RefVar kept(MakeArray(0));
  long n = Length(diced);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(diced, i));
    if (!IsString(word)) continue;
    // Pieces that are nothing but blanks and punctuation are dropped, so that i + 1 and i + 2
    // below refer to real words.
    RefVar clean(TrimBlanksAndPunct(word));
    if (NOTNIL(clean.Get())) AddArraySlot(kept, clean);
  }
  long count = Length(kept);
  for (long i = 0; i < count; ++i) {
    RefVar word(GetArraySlotRef(kept, i));
    // The name is taken from the one or two words after the prefix. For P A B C with P a prefix, A
    // alone is used if it carries a suffix, otherwise A and B; C is ignored.
    if (NOTNIL(PrefixP(word))) {
      // A prefix with nothing after it names nobody, so the search falls back to all the kept
      // words.
      if (i == count - 1) break;
      RefVar next(GetArraySlotRef(kept, i + 1));
      RefVar stripped(SuffixP(next));
      RefVar names(MakeArray(0));
      if (NOTNIL(stripped.Get())) {
        AddArraySlot(names, stripped);
      } else if (i + 2 < count) {
        RefVar third(GetArraySlotRef(kept, i + 2));
        RefVar thirdStripped(SuffixP(third));
        AddArraySlot(names, next);
        AddArraySlot(names, NOTNIL(thirdStripped.Get()) ? thirdStripped : third);
      } else {
        AddArraySlot(names, next);
      }
      return IASmarterCFLookup(names);
    }
    // Without a prefix so far, the first word that ends in a suffix is looked up alone and the
    // words before it are dropped.
    RefVar stripped(SuffixP(word));
    if (NOTNIL(stripped.Get())) {
      RefVar names(MakeArray(1));
      SetArraySlotRef(names, 0, stripped.Get());
      return IASmarterCFLookup(names);
    }
  }
  return IASmarterCFLookup(kept);
}

// Returns the word without its last character if that character is in the ROM's suffix list,
// otherwise NIL. NIL therefore means no suffix, and callers go on with the original word.
Ref SuffixP(const RefVar& word) {
  if (!IsString(word)) return NILREF;
  long n = CardTextLength(word);
  if (n == 0 || n >= kSuffixWordLimit) return NILREF;
  std::string text = EightBitText(word, kSuffixWordLimit);
  if (text.empty()) return NILREF;
  RefVar last(StringFromEightBit(text.data() + text.size() - 1, 1));
  RefVar suffixes(AssistantROMObject(kROMIndex_salutationsuffix));
  long m = CardArrayLength(suffixes);
  for (long i = 0; i < m; ++i) {
    RefVar suffix(GetArraySlotRef(suffixes, i));
    if (ISNIL(UMStringEQ(last, suffix))) continue;
    // A suffix standing alone would leave an empty name.
    if (text.size() == 1) return NILREF;
    return StringFromEightBit(text.data(), static_cast<long>(text.size()) - 1);
  }
  return NILREF;
}

// A word can have several lexicon entries; one that falls under salutationPrefix is enough.
Ref PrefixP(const RefVar& word) {
  if (!IsString(word)) return NILREF;
  RefVar found(FastStringLookup(word));
  RefVar prefix(Intern("salutationPrefix"));
  long n = CardArrayLength(found);
  for (long i = 0; i < n; ++i) {
    RefVar entry(GetArraySlotRef(found, i));
    if (NOTNIL(ISATest(entry, prefix))) return TRUEREF;
  }
  return NILREF;
}

// The script functions ignore the receiver and pass their arguments on unchanged.
Ref FStringToFrameMapper(const RefVar&, const RefVar& text) {
  return StringToFrameMapper(text);
}
Ref FIASmartCFLookup(const RefVar&, const RefVar& text) {
  return IASmartCFLookup(text);
}
Ref FUMResolveString(const RefVar&, const RefVar& text, const RefVar& entries) {
  return UMResolveString(text, entries);
}
Ref FUMTagString(const RefVar&, const RefVar& cards, const RefVar& text, const RefVar& entries) {
  return UMTagString(cards, text, entries);
}
Ref FUMGetMatchedEntries(const RefVar&, const RefVar& kind, const RefVar& entries) {
  return UMGetMatchedEntries(kind, entries);
}
Ref FGuessAddressee(const RefVar&, const RefVar& text) {
  return GuessAddressee(text);
}
Ref FSuffixP(const RefVar&, const RefVar& word) {
  return SuffixP(word);
}
Ref FPrefixP(const RefVar&, const RefVar& word) {
  return PrefixP(word);
}
