// The card file as the assistant reads it: a phrase that no dictionary explains is looked up among the
// cards (names, affiliates' names, groups, companies, custom fields, titles), tagged as a person when a
// card names it, and the matching cards are recorded in the request's entries frame as references. The
// same lookups guess the addressee of a letter from its salutation line. A lookup never reaches the
// soup with a text of five or more words or with a one-character word, and reads at most 15 cards.
#pragma once

#include "objects/Ref.h"

class RefVar;

constexpr long kCardLookupWordLimit = 5;
constexpr long kCardLookupEntryLimit = 15;
constexpr long kAddresseeWordLimit = 7;
constexpr long kSuffixWordLimit = 51;

Ref GetCardFileSoup();
Ref StringToFrameMapper(const RefVar& text);
Ref IASmartCFLookup(const RefVar& text);
Ref IASmarterCFLookup(const RefVar& names);
Ref UMResolveString(const RefVar& text, const RefVar& entries);
Ref UMTagString(const RefVar& cards, const RefVar& text, const RefVar& entries);
Ref TagStringHelper(const RefVar& name, const RefVar& words);
Ref AddEntry(const RefVar& cls, const RefVar& path, const RefVar& alias, const RefVar& entries);
Ref UMGetMatchedEntries(const RefVar& kind, const RefVar& entries);
Ref GuessAddressee(const RefVar& text);
Ref SuffixP(const RefVar& word);
Ref PrefixP(const RefVar& word);

// Script functions: the receiver, then the arguments.
Ref FStringToFrameMapper(const RefVar& receiver, const RefVar& text);
Ref FIASmartCFLookup(const RefVar& receiver, const RefVar& text);
Ref FUMResolveString(const RefVar& receiver, const RefVar& text, const RefVar& entries);
Ref FUMTagString(const RefVar& receiver, const RefVar& cards, const RefVar& text, const RefVar& entries);
Ref FUMGetMatchedEntries(const RefVar& receiver, const RefVar& kind, const RefVar& entries);
Ref FGuessAddressee(const RefVar& receiver, const RefVar& text);
Ref FSuffixP(const RefVar& receiver, const RefVar& word);
Ref FPrefixP(const RefVar& receiver, const RefVar& word);
