// The request parser: a request typed into the assistant's entry line becomes a filled task template.
// The matcher looks up every run of adjacent words in the lexicon (longest first, a hit blocking what
// it overlaps), each hit is reduced to one class, and a template is chosen by the first action word or
// by the best signature score; a copy of it is filled with the parse and sent `postParse`. One parse
// runs at a time: the phrase generator's state is a single global, and a parse is not reentrant.
#pragma once

#include "objects/Ref.h"

class RefVar;

// The matcher's result, an array of four elements.
constexpr long kMatchedHits = 0;
constexpr long kMatchedPhrases = 1;
constexpr long kMatchedClasses = 2;
constexpr long kMatchedEntries = 3;
constexpr long kMatcherResultLength = 4;
// A phrase this long or longer is never looked up.
constexpr long kPhraseCharacterLimit = 50;
// A request of this many words or more is refused.
constexpr long kRequestWordLimit = 16;
// The score pass starts below every score.
constexpr long kLowestScore = -10000;

Ref InitUmbrix(const RefVar& a, const RefVar& b);
Ref parseUtter(const RefVar& receiver, const RefVar& input);
Ref FIaAtWork(const RefVar& receiver, const RefVar& progress);
Ref IAInputErrors(const RefVar& assistant);
Ref RemoveTrailingPunct(const RefVar& phrase);
// The assistant view frame: the root view's `assistant`, or NIL without a root view.
Ref AssistantView();
// Steps 10 to 12 of a parse on the matcher's result: the chosen template filled and driven, or NIL.
Ref ChooseAndFillTemplate(const RefVar& matched);
