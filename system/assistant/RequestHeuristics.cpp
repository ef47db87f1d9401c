// The request heuristics. Word lists are arrays of strings; a hit is an array of candidate lexicon
// entries. The history lists are arrays of class `history` that are changed in place, so a script
// holding one sees it change.
#include "system/assistant/RequestHeuristics.h"

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/StringNatives.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/TaskTemplates.h"

// Reads the script objects of a parsed request and answers questions about them: which history
// list a thing belongs to, which words look like a name or place, and which label or position a
// phone number has. InitUMHeuristics must run first, since it registers the shared globals as
// roots and fills them. RecordHistory then picks a list through SelectHistList and pushes the
// entry in with ShuffleHistory. The word functions work on arrays of words and lean on
// PhraseFilter and the ROM's word lists. The phone functions share the label table of PhoneTexts,
// and those dealing in indices count within the list that RealPhones builds.
Ref gWhoHistory = NILREF;
Ref gWhatHistory = NILREF;
Ref gWhenHistory = NILREF;
Ref gWhereHistory = NILREF;

namespace {

// The classes that SelectHistList tests against, looked up once at initialisation. They are held
// between calls, so they have to be roots just like the lists.
Ref sWhoClass = NILREF;
Ref sWhatClass = NILREF;
Ref sWhenClass = NILREF;
Ref sWhereClass = NILREF;

// The two stop-word limits are in characters and inclusive; kLongestName counts words.
constexpr long kShortStopWord = 2;
constexpr long kLongStopWord = 4;
constexpr long kLongestName = 4;

// Answers NIL for anything but a frame, so lookups can be chained, as PhoneTexts does, without a
// test at each level.
Ref HeuristicSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// The characters of a string: its byte length halved, less the terminator.
long HeuristicTextLength(const RefVar& string) {
  if (!IsString(string)) return 0;
  // Two bytes a character, terminator included: "cat" takes 8 bytes, and 8 / 2 - 1 gives 3. A
  // string object with no bytes would give -1, hence the clamp to 0.
  long n = Length(string) / 2 - 1;
  return n < 0 ? 0 : n;
}

bool IsHeuristicText(const RefVar& x) {
  return NOTNIL(x.Get()) && IsString(x);
}

// NIL or any other non-array counts as empty, so the loops below need no separate test for a
// missing list.
long ArrayLength(const RefVar& list) {
  return IsArray(list) ? Length(list) : 0;
}

// Whether any candidate of the hit is a kind of the class named.
bool HitHasKind(const RefVar& hit, const RefVar& cls) {
  long n = ArrayLength(hit);
  for (long j = 0; j < n; ++j) {
    RefVar candidate(GetArraySlotRef(hit, j));
    if (NOTNIL(ISATest(candidate, cls))) return true;
  }
  return false;
}

bool IsStopWord(const RefVar& word) {
  RefVar stopWords(AssistantROMObject(kROMIndex_stopwordlist));
  // FindStringInList answers a position, so 0 is a match and only a negative result means absent.
  return FindStringInList(stopWords, word) >= 0;
}

}  // namespace

// History.

Ref InitUMHeuristics(const RefVar&, const RefVar&) {
  for (Ref* root : {&gWhoHistory, &gWhatHistory, &gWhenHistory, &gWhereHistory, &sWhoClass, &sWhatClass,
                    &sWhenClass, &sWhereClass}) {
    // Removing the root before adding it keeps a repeated initialisation from registering the same
    // variable twice. All of them are registered before the first allocation below, because a
    // later allocation may collect and must find the earlier lists already rooted.
    RemoveGCRoot(*root);
    AddGCRoot(*root);
  }
  RefVar historyClass(Intern("history"));
  gWhoHistory = AllocateArray(historyClass, kHistoryLength);
  gWhatHistory = AllocateArray(historyClass, kHistoryLength);
  gWhenHistory = AllocateArray(historyClass, kHistoryLength);
  gWhereHistory = AllocateArray(historyClass, kHistoryLength);
  RefVar frames(AssistFrames());
  sWhoClass = HeuristicSlot(frames, "who_obj");
  sWhatClass = HeuristicSlot(frames, "what_obj");
  sWhenClass = HeuristicSlot(frames, "when_obj");
  sWhereClass = HeuristicSlot(frames, "where_obj");
  return TRUEREF;
}

// Clears each variable before its root is given up, so no reference stays behind that the
// collector has stopped tracking. The loop names the same variables as InitUMHeuristics; a new
// global has to go into both.
void DoneUMHeuristics() {
  for (Ref* root : {&gWhoHistory, &gWhatHistory, &gWhenHistory, &gWhereHistory, &sWhoClass, &sWhatClass,
                    &sWhenClass, &sWhereClass}) {
    *root = NILREF;
    RemoveGCRoot(*root);
  }
}

// The tests run in the order who, what, when, where, so something that is a kind of two of them
// goes to the earlier list. The answer is the list itself, not a copy, or NIL when no class fits.
Ref SelectHistList(const RefVar& x) {
  if (NOTNIL(ISATest(x, RefVar(sWhoClass)))) return gWhoHistory;
  if (NOTNIL(ISATest(x, RefVar(sWhatClass)))) return gWhatHistory;
  if (NOTNIL(ISATest(x, RefVar(sWhenClass)))) return gWhenHistory;
  if (NOTNIL(ISATest(x, RefVar(sWhereClass)))) return gWhereHistory;
  return NILREF;
}

// An entry already in its list answers NIL and keeps its old position; it is not moved to the
// front. Something that belongs to no list answers TRUE with nothing stored.
Ref RecordHistory(const RefVar& x) {
  RefVar list(SelectHistList(x));
  if (NOTNIL(member_p(list, x))) return NILREF;
  if (ISNIL(list.Get())) return TRUEREF;
  return ShuffleHistory(list, x);
}

Ref ShuffleHistory(const RefVar& list, const RefVar& x) {
  if (!IsArray(list)) return NILREF;
  long n = Length(list);
  if (n == 0) return TRUEREF;
  // Moves the entries from the end backwards so that each is copied before it is overwritten: [A,
  // B, C] with X becomes [X, A, B] and C drops out. Going upwards would spread A over the whole
  // list. The length never changes.
  for (long i = n - 1; i >= 1; --i)
    SetArraySlotRef(list, i, GetArraySlotRef(list, i - 1));
  SetArraySlotRef(list, 0, x.Get());
  return TRUEREF;
}

// The subject line.

Ref UMConstructSubjectLine(const RefVar& hits) {
  RefVar scheduleClass(Intern("schedule_act"));
  RefVar mealClass(Intern("meal_act"));
  RefVar scheduleWord(NILREF);
  RefVar mealWord(NILREF);
  long n = ArrayLength(hits);
  for (long i = 0; i < n; ++i) {
    RefVar hit(GetArraySlotRef(hits, i));
    long m = ArrayLength(hit);
    for (long j = 0; j < m; ++j) {
      RefVar candidate(GetArraySlotRef(hit, j));
      // Later candidates overwrite earlier ones, so the last of each kind decides. A candidate
      // that is both kinds counts as a schedule act, because that test comes first.
      if (NOTNIL(ISATest(candidate, scheduleClass)))
        scheduleWord = LexiconWord(candidate);
      else if (NOTNIL(ISATest(candidate, mealClass)))
        mealWord = LexiconWord(candidate);
    }
  }
  // A meal word wins over a schedule word wherever the two stand in the request.
  return NOTNIL(mealWord.Get()) ? mealWord.Get() : scheduleWord.Get();
}

// A `Lexicon` may be a string, an array of strings or an array whose first element is an array of
// strings: the first word is the value itself, or element 0 while it is an array. Taking element 0 of
// element 0 unconditionally would answer a character of a plain string.
Ref LexiconWord(const RefVar& x) {
  // A candidate may be a class symbol or the class frame itself; a symbol has to be mapped to its
  // frame before the slot can be read.
  RefVar cls(IsSymbol(x.Get()) ? MapSymToFrame(x) : x.Get());
  RefVar word(HeuristicSlot(cls, "Lexicon"));
  // At most two steps down: [["lunch", "snack"]] becomes ["lunch", "snack"], then "lunch". An
  // empty array turns into NIL, which ends the loop and is refused below.
  for (int level = 0; level < 2 && IsArray(word); ++level)
    word = Length(word) > 0 ? GetArraySlotRef(word, 0) : NILREF;
  if (!IsHeuristicText(word) || HeuristicTextLength(word) == 0) return NILREF;
  return word;
}

// Words.

Ref PhraseFilter(const RefVar& words) {
  if (!IsArray(words)) return NILREF;
  RefVar kept(MakeArray(0));
  long n = Length(words);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(words, i));
    long length = HeuristicTextLength(word);
    // Only words of 2 to 4 characters are looked up, so a shorter or longer word is kept even if
    // the stop list holds it. Elements that are not strings are kept too.
    if (IsHeuristicText(word) && length >= kShortStopWord && length <= kLongStopWord && IsStopWord(word))
      continue;
    AddArraySlot(kept, word);
  }
  // Answers NIL rather than an empty array when nothing is left; UMFindPossibleName reads both as
  // length 0.
  return Length(kept) > 0 ? kept.Get() : NILREF;
}

// Takes the capitalised words that stand next to each other in the sentence. With words [Bob,
// Smith, Ritz] and the sentence [call, Bob, Smith, at, Ritz], Bob is at 1 and Smith at 2; Ritz at
// 4 is not 3, so the answer joins Bob and Smith.
Ref UMFindPossibleName(const RefVar& words, const RefVar& sentence) {
  RefVar filtered(PhraseFilter(words));
  if (ArrayLength(filtered) == 0) return NILREF;
  RefVar collected(MakeArray(0));
  long previous = -1;
  long n = Length(filtered);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(filtered, i));
    if (!IsHeuristicText(word) || HeuristicTextLength(word) == 0) continue;
    UniChar first = GetCString(word)[0];
    // Only the plain letters A to Z count as capitals, so a word starting with an accented capital
    // is passed over.
    if (first < 'A' || first > 'Z') continue;
    long index = FindStringInList(sentence, word);
    if (index < 0) continue;
    // Position is measured in the sentence and not in the filtered list, so a word the filter took
    // out still ends the run. Nothing is collected after the first gap.
    if (previous >= 0 && index != previous + 1) break;
    AddArraySlot(collected, word);
    previous = index;
  }
  long count = Length(collected);
  // A run of more than four words is rejected as a whole, not cut down to four.
  if (count < 1 || count > kLongestName) return NILREF;
  return GlueStrings(collected);
}

Ref UMFindPossibleLocation(const RefVar& words, const RefVar& sentence) {
  RefVar hints(AssistantROMObject(kROMIndex_umplacehints));
  long hintCount = ArrayLength(hints);
  if (hintCount == 0) return NILREF;
  RefVar collected(MakeArray(0));
  long sentenceLength = ArrayLength(sentence);
  // Hints are tried in the order of the ROM list, not of the sentence. A hint that is present but
  // has no usable word after it leaves the collection empty, and the next hint gets its turn.
  for (long k = 0; k < hintCount && Length(collected) == 0; ++k) {
    RefVar hint(GetArraySlotRef(hints, k));
    long h = FindStringInList(sentence, hint);
    if (h < 0) continue;
    for (long i = h + 1; i < sentenceLength; ++i) {
      RefVar word(GetArraySlotRef(sentence, i));
      // The place ends at the first word that is not among `words` or is a stop word. With the
      // hint "at", the sentence [meet, Ann, at, Blue, Door, tomorrow] and words [Ann, Blue, Door],
      // the hint is at 2, Blue and Door are taken, and "tomorrow" stops the scan.
      if (FindStringInList(words, word) < 0 || IsStopWord(word)) break;
      AddArraySlot(collected, word);
    }
  }
  if (Length(collected) == 0) return NILREF;
  return GlueStrings(collected);
}

Ref UMFilterStringsAux(const RefVar& word, const RefVar& list) {
  RefVar result(MakeArray(0));
  long n = ArrayLength(list);
  bool dropped = false;
  for (long i = 0; i < n; ++i) {
    RefVar element(GetArraySlotRef(list, i));
    // Only the first equal element is dropped: taking "to" from [to, buy, to] leaves [buy, to].
    // The result is a new array and the caller's list stays as it was.
    if (!dropped && NOTNIL(UMStringEQ(element, word))) {
      dropped = true;
      continue;
    }
    AddArraySlot(result, element);
  }
  return result;
}

// Each word of the text uses up one occurrence in the list, so a word that appears twice in the
// text removes two. If the text has no words, the answer is the caller's own list and not a copy.
Ref UMFilterStrings(const RefVar& text, const RefVar& list) {
  RefVar result(list);
  RefVar words(IsHeuristicText(text) ? AssistantWords(text) : NILREF);
  long n = ArrayLength(words);
  for (long i = 0; i < n; ++i) {
    RefVar word(GetArraySlotRef(words, i));
    result = UMFilterStringsAux(word, result);
  }
  return result;
}

Ref UMScanForWackyName(const RefVar& hits, const RefVar& words) {
  RefVar dateClass(Intern("Date"));
  RefVar exceptions(AssistantROMObject(kROMIndex_umexceptions));
  long n = ArrayLength(hits);
  long wordCount = ArrayLength(words);
  // Hit i is taken to belong to word i, so the scan stops at the end of the shorter array.
  for (long i = 0; i < n && i < wordCount; ++i) {
    RefVar hit(GetArraySlotRef(hits, i));
    RefVar word(GetArraySlotRef(words, i));
    if (HitHasKind(hit, dateClass) && FindStringInList(exceptions, word) >= 0) return word;
  }
  return NILREF;
}

Ref UMFindPossiblePhone(const RefVar& hits) {
  RefVar phoneClass(Intern("parsed_phone"));
  long n = ArrayLength(hits);
  for (long i = 0; i < n; ++i) {
    RefVar hit(GetArraySlotRef(hits, i));
    // Answers the position of the hit, not the number. Position 0 is a valid answer, so callers
    // must test for NIL.
    if (HitHasKind(hit, phoneClass)) return MAKEINT(i);
  }
  return NILREF;
}

// Phone types.

Ref PhoneTexts() {
  // The table maps a phone class symbol to its label text. It is read afresh from the global
  // variables at each call, and is NIL if any level is missing.
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar vars(gVarFrame);
  RefVar types(HeuristicSlot(vars, "PhoneTypes"));
  return HeuristicSlot(types, "phoneText");
}

Ref PhoneSymToString(const RefVar& symbol) {
  if (!IsSymbol(symbol.Get())) return NILREF;
  RefVar texts(PhoneTexts());
  if (!IsFrame(texts)) return NILREF;
  return GetFrameSlotRef(texts, symbol);
}

Ref PhoneStringToSym(const RefVar& label) {
  RefVar texts(PhoneTexts());
  if (!IsFrame(texts) || !IsHeuristicText(label)) return NILREF;
  // The reverse of PhoneSymToString: searches the table by value and answers the tag of the first
  // slot with an equal text.
  for (TObjectIterator it(texts); !it.Done(); it.Next()) {
    RefVar value(it.Value());
    if (IsHeuristicText(value) && StrEqual(value, label)) return it.Tag();
  }
  return NILREF;
}

namespace {

// A phone number's text: a string, or a binary of another class (a phone class) read as one. NIL for
// anything else.
Ref PhoneText(const RefVar& phone) {
  if (IsString(phone)) return phone;
  if (!IsBinary(phone)) return NILREF;
  // SetClass changes the object it is given, so it works on a clone. Without the copy the caller's
  // number would lose the phone class that PhoneOfType compares.
  RefVar text(Clone(phone));
  SetClass(text, RefVar(Intern("string")));
  return text;
}

bool PhoneOfType(const RefVar& phone, const RefVar& type) {
  // A label unknown to PhoneStringToSym arrives here as a NIL type and must match no phone. The
  // comparison below is for the very same class, not for a kind of it.
  if (ISNIL(phone.Get()) || ISNIL(type.Get())) return false;
  RefVar cls(ClassOf(phone));
  return EQRef(cls.Get(), type.Get());
}

}  // namespace

Ref RealPhones(const RefVar& phones) {
  RefVar real(MakeArray(0));
  long n = ArrayLength(phones);
  for (long i = 0; i < n; ++i) {
    RefVar phone(GetArraySlotRef(phones, i));
    if (ISNIL(phone.Get())) continue;
    RefVar text(PhoneText(phone));
    // Leaves out numbers whose text is empty but keeps entries that have no text form at all, such
    // as frames. What goes into the result is the original phone, not the copy made for reading.
    if (NOTNIL(text.Get()) && HeuristicTextLength(text) == 0) continue;
    AddArraySlot(real, phone);
  }
  return real;
}


// `label` is the displayed text, not a symbol. The index counts within RealPhones: in [NIL, home,
// empty, work] the work number has index 1, and PhoneIndexToValue counts the same way.
Ref PhoneSymToIndex(const RefVar& label, const RefVar& phones) {
  if (ISNIL(label.Get()) || ISNIL(phones.Get())) return NILREF;
  RefVar type(PhoneStringToSym(label));
  RefVar real(RealPhones(phones));
  long n = Length(real);
  for (long i = 0; i < n; ++i) {
    RefVar phone(GetArraySlotRef(real, i));
    if (PhoneOfType(phone, type)) return MAKEINT(i);
  }
  return NILREF;
}

Ref PhoneStringToValue(const RefVar& label, const RefVar& phones) {
  RefVar type(PhoneStringToSym(label));
  // Searches the list as given, without the RealPhones filter.
  long n = ArrayLength(phones);
  for (long i = 0; i < n; ++i) {
    RefVar phone(GetArraySlotRef(phones, i));
    if (PhoneOfType(phone, type)) return HeuristicSlot(phone, "value");
  }
  return NILREF;
}

Ref PhoneIndexToValue(const RefVar& index, const RefVar& phones) {
  RefVar real(RealPhones(phones));
  long n = Length(real);
  // With no real phones the answer is NIL whatever the index is. Otherwise a non-integer, or an
  // index outside 0 to n - 1, throws.
  if (n == 0) return NILREF;
  if (!ISINT(index.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, index);
  long i = static_cast<long>(RINT(index.Get()));
  if (i < 0 || i >= n) ThrowOutOfBounds(real, i);
  return GetArraySlotRef(real, i);
}

Ref GenPhoneTypeList(const RefVar& phones) {
  RefVar texts(PhoneTexts());
  RefVar labelled(MakeArray(0));
  long n = ArrayLength(phones);
  for (long i = 0; i < n; ++i) {
    RefVar phone(GetArraySlotRef(phones, i));
    RefVar text(PhoneText(phone));
    if (ISNIL(text.Get())) continue;
    RefVar cls(ClassOf(phone));
    // A label needs a phone whose class is a symbol with a text in the table; plain strings and
    // unknown classes usually have none and are skipped below.
    RefVar label(IsFrame(texts) && IsSymbol(cls.Get()) ? GetFrameSlotRef(texts, cls) : NILREF);
    if (!IsHeuristicText(label) || HeuristicTextLength(text) == 0) continue;
    RefVar annotated(StringAnnotate(label, text));
    AddArraySlot(labelled, annotated);
  }
  return Length(labelled) > 0 ? labelled.Get() : NILREF;
}

// Script functions.

Ref FHistory(const RefVar&, const RefVar& x) {
  // Scripts receive the live list here, so a later FAddHistory shows up in a list they already
  // hold.
  return SelectHistList(x);
}
Ref FAddHistory(const RefVar&, const RefVar& x) {
  return RecordHistory(x);
}
Ref FUMConstructSubjectLine(const RefVar&, const RefVar& hits) {
  return UMConstructSubjectLine(hits);
}
Ref FUMFindPossibleName(const RefVar&, const RefVar& words, const RefVar& sentence) {
  return UMFindPossibleName(words, sentence);
}
Ref FUMFindPossibleLocation(const RefVar&, const RefVar& words, const RefVar& sentence) {
  return UMFindPossibleLocation(words, sentence);
}
Ref FUMFilterStringsAux(const RefVar&, const RefVar& word, const RefVar& list) {
  return UMFilterStringsAux(word, list);
}
Ref FUMFilterStrings(const RefVar&, const RefVar& text, const RefVar& list) {
  return UMFilterStrings(text, list);
}
Ref FUMScanForWackyName(const RefVar&, const RefVar& hits, const RefVar& words) {
  return UMScanForWackyName(hits, words);
}
Ref FUMFindPossiblePhone(const RefVar&, const RefVar& hits) {
  return UMFindPossiblePhone(hits);
}
Ref FPhraseFilter(const RefVar&, const RefVar& words) {
  return PhraseFilter(words);
}
Ref FGenPhoneTypeList(const RefVar&, const RefVar& phones) {
  return GenPhoneTypeList(phones);
}
Ref FPhoneSymToString(const RefVar&, const RefVar& symbol) {
  return PhoneSymToString(symbol);
}
Ref FPhoneSymToIndex(const RefVar&, const RefVar& label, const RefVar& phones) {
  return PhoneSymToIndex(label, phones);
}
Ref FPhoneStringToValue(const RefVar&, const RefVar& label, const RefVar& phones) {
  return PhoneStringToValue(label, phones);
}
Ref FPhoneIndexToValue(const RefVar&, const RefVar& index, const RefVar& phones) {
  return PhoneIndexToValue(index, phones);
}
