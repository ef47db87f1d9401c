// Word checks (WordChecks.h): punctuation, capitals and validity of words for scripts, the recognizers
// and the word lists. Text is stripped in place and never grows, so a caller's buffer always holds it.
#include "recognition/dictionaries/natives/WordChecks.h"

#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/HostWordEngines.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WRecDomain.h"
#include "views/paragraph/ParagraphView.h"

// Judges words: it strips punctuation in place, reads capitals, looks the word up in the
// dictionaries and asks the active recognizer whether it can write the characters. ValidateWord
// ties these steps together and answers a set of flags; the strip and encode functions serve it
// and the recognizers on their own. The natives copy a string object into a buffer, work there,
// and write the result back, so no pointer into the object is held while the checks run. The hook
// below is consulted last, after the recognizer in use and the controller's domain.
bool (*gCursiveVerifyWordSymbolsHook)(const UniChar* word) = nullptr;

namespace word_checks_cpp {
namespace {

// The language whose words keep their diacritical marks for recognition.
constexpr unsigned long kDiacriticsLanguage = 8;
constexpr long kCapitalFlags = kWordInitialCapital | kWordAllCapitals;

// A character counts as a capital when lowering changes it, so digits and caseless letters do not
// count.
bool IsCapital(UniChar c) {
  return UToLower(c) != c;
}

// Whether the first `limit` characters equal their upper-case copy.
bool AllUpper(const UniChar* word, long limit) {
  // Characters without case pass, so "A-1" and even an empty word count as all capitals.
  for (long k = 0; k < limit && word[k] != 0; ++k)
    if (UToUpper(word[k]) != word[k]) return false;
  return true;
}

// The characters of a string, 0-ended, with room for at least `minimum` of them.
std::vector<UniChar> StringCharacters(const RefVar& string, long minimum) {
  UniChar* chars = GetCString(string);
  long length = Ustrlen(chars);
  // Sized for the longer of text and minimum plus the end mark: a 3-character string with minimum
  // 63 gets 64 zeroed places.
  std::vector<UniChar> word(static_cast<size_t>(std::max(length, minimum) + 1), 0);
  for (long k = 0; k < length; ++k)
    word[static_cast<size_t>(k)] = chars[k];
  return word;
}

// Writes the (never longer) text back into the string, which shrinks to it.
void StoreCharacters(const RefVar& string, const UniChar* text) {
  long length = Ustrlen(text);
  UniChar* chars = GetCString(string);
  // The text goes in before the string is shrunk. The new byte size includes the end mark: "cat"
  // takes (3 + 1) * 2 = 8 bytes.
  for (long k = 0; k < length; ++k)
    chars[k] = text[k];
  chars[length] = 0;
  SetLength(string, static_cast<long>((length + 1) * sizeof(UniChar)));
}

}  // namespace
}  // namespace word_checks_cpp

using namespace word_checks_cpp;

bool HasSpaces(const UniChar* word) {
  for (; *word != 0; ++word)
    if (*word == ' ') return true;
  return false;
}

bool HasDigits(const UniChar* word) {
  for (; *word != 0; ++word)
    if (*word >= '0' && *word <= '9') return true;
  return false;
}

bool HasChars(const UniChar* word) {
  for (; *word != 0; ++word)
    if ((*word >= 'a' && *word <= 'z') || (*word >= 'A' && *word <= 'Z')) return true;
  return false;
}

void StripPunctSymbols(UniChar* word) {
  // 1. The leading run; an apostrophe or closing parenthesis after an s ends it.
  long start = 0;
  // The test gets the whole word and a position, because its answer can depend on the neighbouring
  // characters.
  while (word[start] != 0 && IsPunctSymbol(word, start))
    ++start;
  if (start > 0) {
    long k = 0;
    // Moves the rest down including its end mark. A word of punctuation alone becomes empty, and
    // the trailing loop then starts at -1 and does not run.
    do {
      word[k] = word[start + k];
    } while (word[k++] != 0);
  }
  // 2. The trailing run, never the first character.
  for (long k = Ustrlen(word) - 1; k >= 1; --k) {
    if (!IsPunctSymbol(word, k)) break;
    word[k] = 0;
  }
}

void StripRecognitionWordDiacritsOK(UniChar* word) {
  StripPunctSymbols(word);
}

void StripRecognitionWord(UniChar* word) {
  // Diacritics are taken off before the punctuation, unless the language is the one that keeps
  // them or the word recognizer in use has the kWRecUnitType id.
  if (gEnabledLanguage != kDiacriticsLanguage && gWordID != kWRecUnitType)
    NoDiacriticsText(word, Ustrlen(word));
  StripPunctSymbols(word);
}

long EncodeRecognitionWord(UniChar* word) {
  StripRecognitionWord(word);
  // Stripping comes first so that the capital test sees the first character kept: "(Paris)"
  // becomes "Paris" and gives 128.
  return IsCapital(word[0]) ? kWordInitialCapital : 0;
}

long EncodeRecognitionWordDiacritsOK(UniChar* word) {
  StripPunctSymbols(word);
  return IsCapital(word[0]) ? kWordInitialCapital : 0;
}

long CheckCapAttributes(const UniChar* word) {
  // Nothing is stripped here, so a leading quote hides the initial capital. "I" alone gives both
  // flags, 128 + 64 = 192.
  long flags = IsCapital(word[0]) ? kWordInitialCapital : 0;
  if (AllUpper(word, kValidateWordMax)) flags |= kWordAllCapitals;
  return flags;
}

bool WRecVerifyWordSymbols(UniChar* word) {
  // The recognizer in use answers first, then the controller's domain for the id, then the cursive
  // hook. A domain of another class falls through to the next choice; when nobody answers, the
  // word passes.
  if (gRecognition.fRecognizers != nullptr) {
    if (auto* domain = dynamic_cast<TWRecDomain*>(HostWordEngineDomainInUse()))
      return domain->VerifyWordSymbols(word) != 0;
    if (gWordID == kWRecUnitType && gRecognition.fController != nullptr) {
      if (auto* domain = dynamic_cast<TWRecDomain*>(gRecognition.fController->GetTypedDomain(kWRecUnitType)))
        return domain->VerifyWordSymbols(word) != 0;
    }
  }
  if (gRecognition.fController != nullptr && gCursiveVerifyWordSymbolsHook != nullptr)
    return gCursiveVerifyWordSymbolsHook(word);
  return true;
}

long ValidateWord(UniChar* word) {
  long flags = 0;
  // 1.
  if (Ustrlen(word) > kValidateWordMax) {
    word[kValidateWordMax] = 0;
    flags |= kValidateCut;
  }
  // 2.
  long before = Ustrlen(word);
  StripRecognitionWord(word);
  long length = Ustrlen(word);
  if (length != before) flags |= kValidateStripped;
  // 3.
  long wordCapitals = 0;
  if (IsCapital(word[0])) {
    flags |= kValidateCapital;
    wordCapitals |= kWordInitialCapital;
  }
  if (AllUpper(word, kValidateWordMax)) {
    flags |= kValidateAllCapitals;
    wordCapitals |= kWordAllCapitals;
  }
  // 4.
  // The word's capital flags choose the case variants tried: every pattern for a word in capitals,
  // the first letter made small for a capitalized one.
  uint64_t attribute = static_cast<uint64_t>(wordCapitals);
  UniChar variant[kLookupWordSize + 2] = {};
  if (LookupWordOrVariant(word, &attribute, variant) != -1) {
    // The capitals of the entry are gathered from the attribute as the lookup leaves it and from
    // the spelling in the variant. Only the two capital bits are compared, so other attribute bits
    // do not disturb the result.
    long dictionaryCapitals = static_cast<long>(attribute);
    if (IsCapital(variant[0])) dictionaryCapitals |= kWordInitialCapital;
    if (AllUpper(variant, kValidateWordMax)) dictionaryCapitals |= kWordAllCapitals;
    flags |= kValidateUnfit;
    flags |=
        (dictionaryCapitals & kCapitalFlags) == wordCapitals ? kValidateSameCapitals : kValidateOtherCapitals;
  } else {
    flags |= kValidateUnknown;
  }
  // 5.
  if (length < 2) flags |= kValidateShort;
  if (HasSpaces(word)) flags |= kValidateBlank;
  if (!HasChars(word)) flags |= kValidateNoLetter;
  // 6.
  if (!WRecVerifyWordSymbols(word)) flags |= kValidateUnwritable;
  // 7.
  if ((flags & (kValidateCut | kValidateShort | kValidateBlank | kValidateNoLetter | kValidateUnwritable)) !=
      0)
    flags |= kValidateUnfit;
  return flags;
}

Ref FValidateWord(const RefVar&, const RefVar& word, const RefVar&) {
  // The minimum guarantees the 64 places ValidateWord needs to cut at index 63. The caller's
  // string itself ends up cut and stripped.
  std::vector<UniChar> text = StringCharacters(word, kValidateWordMax);
  long flags = ValidateWord(text.data());
  StoreCharacters(word, text.data());
  return MAKEINT(flags);
}

Ref FLookupWord(const RefVar& rcvr, const RefVar& word) {
  // Validation changes its string in place, so it runs on a clone and the caller's word stays as
  // it was.
  RefVar clone(Clone(word));
  RefVar flags(FValidateWord(rcvr, clone, RefVar(NILREF)));
  return (RINT(flags.Get()) & kValidateUnfit) == 0 ? clone.Get() : NILREF;
}

Ref FWRecIsBeingUsed(const RefVar&) {
  return gWordID == kWRecUnitType ? TRUEREF : NILREF;
}

Ref FStripRecognitionWord(const RefVar&, const RefVar& word) {
  std::vector<UniChar> text = StringCharacters(word, 0);
  long flags = EncodeRecognitionWord(text.data());
  StoreCharacters(word, text.data());
  return MAKEINT(flags);
}

Ref FStripRecognitionWordDiacritsOK(const RefVar&, const RefVar& word) {
  std::vector<UniChar> text = StringCharacters(word, 0);
  long flags = EncodeRecognitionWordDiacritsOK(text.data());
  StoreCharacters(word, text.data());
  return MAKEINT(flags);
}
