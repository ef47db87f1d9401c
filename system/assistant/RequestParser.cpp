// The request parser. Messages to the assistant view and to the chosen template go through
// `DoMessage` (a NIL argument list for none); the ROM's progress functions are called by their magic
// pointers. The matcher runs under one handler that catches every "evt.ex" exception and answers an
// empty array, after which the parse cancels the progress display and answers NIL.
#include "system/assistant/RequestParser.h"

#include <string>

#include "base/Exceptions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/StringParams.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "system/assistant/AssistantLexicon.h"
#include "system/assistant/AssistantUtilities.h"
#include "system/assistant/CardFileResolution.h"
#include "system/assistant/PhraseGenerator.h"
#include "system/assistant/RequestHeuristics.h"
#include "system/assistant/TaskTemplates.h"
#include "views/core/RootView.h"
#include "views/core/ViewFunctions.h"
#include "views/core/Views.h"

namespace {

// Turns the text of a request into a filled task template. parseUtter leaves the text in the
// assistant's `matchstring` slot, where IAInputErrors checks it and RunMatcher picks it up and
// finally clears it. RunMatcher feeds candidate phrases to the lexicon and returns an array of
// hits, phrases, classes and entries, from which ChooseAndFillTemplate selects a template. That
// last step also reads the phrase generator's global state, so no other request may start in
// between. InitUmbrix has to run before any of this.
constexpr const char* kEventExceptions = "evt.ex";

Ref ParserSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame, tag);
}

// Unlike ParserSlot this does not test for a frame, so RunMatcher makes that test itself before it
// clears the slot.
void SetParserSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

long ParserTextLength(const RefVar& string) {
  if (!IsString(string)) return 0;
  long n = Length(string) / 2 - 1;
  return n < 0 ? 0 : n;
}

long ParserArrayLength(const RefVar& list) {
  return IsArray(list) ? Length(list) : 0;
}

// Sends a message with no arguments, or with the one argument given.
void SendToAssistant(const RefVar& assistant, const char* message, bool withNil = false) {
  RefVar selector(Intern(message));
  RefVar arguments(NILREF);
  // One argument that is NIL differs from no arguments: this passes an array of length 1 whose
  // element is NIL, while a NIL list passes none.
  if (withNil) arguments = AllocateArray(RefVar(Intern("Array")), 1);
  DoMessage(assistant, selector, arguments);
}

Ref CallROMFunction(long index, const RefVar& arguments) {
  RefVar function(AssistantROMObject(index));
  return VSCallWithArgArray(function, arguments);
}

// A fresh entries frame for one request: the `exception` marks hold one NIL for each word of
// `umexceptions`.
Ref MakeEntriesFrame() {
  RefVar prototype(ParserSlot(RefVar(AssistFrames()), "entries"));
  // Works on a clone so that one request's marks and finds do not collect in the shared prototype.
  RefVar entries(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  RefVar exceptions(AssistantROMObject(kROMIndex_umexceptions));
  RefVar marks(AllocateArray(RefVar(Intern("Array")), ParserArrayLength(exceptions)));
  SetParserSlot(entries, "exception", marks);
  return entries;
}

// The whole matcher, outside the handler.
Ref RunMatcher(const RefVar& progress) {
  RefVar assistant(AssistantView());
  RefVar text(ParserSlot(assistant, "matchstring"));
  RefVar arrayClass(Intern("Array"));
  RefVar matched(AllocateArray(arrayClass, 0));
  RefVar phrases(AllocateArray(arrayClass, 0));
  // Loads the text into the phrase generator; NextPhrase, PhraseHitExt and later UnmatchedWords
  // and OrigPhrase all work on the state set up here.
  IPhraseGenerator(text);
  RefVar entries(MakeEntriesFrame());
  // One argument array serves every progress call, since the argument stays the same throughout
  // the loop.
  RefVar tickleArguments(AllocateArray(arrayClass, 1));
  SetArraySlotRef(tickleArguments, 0, progress.Get());
  for (RefVar phrase(NextPhrase()); NOTNIL(phrase.Get()); phrase = NextPhrase()) {
    RefVar stripped(RemoveTrailingPunct(phrase));
    // Comes before the tests that skip a phrase, so the progress display also advances for phrases
    // that turn out to be empty or too long.
    CallROMFunction(kROMIndex_tickleiaprogress, tickleArguments);
    if (ISNIL(stripped.Get()) || ParserTextLength(stripped) == 0) continue;
    std::string eightBit = EightBitText(stripped, kPhraseCharacterLimit);
    RefVar match(MatchString(gTrie, eightBit.data(), entries));
    if (ISNIL(match.Get())) continue;
    // Marks the phrase just handed out as a hit, which blocks the overlapping candidates of the
    // same or a shorter length. It has to happen before the next NextPhrase, or words already
    // explained would be matched again.
    PhraseHitExt();
    // Both arrays grow together, so hit i belongs to phrase i. The phrase is stored as generated,
    // with its trailing punctuation.
    AddArraySlot(matched, match);
    AddArraySlot(phrases, phrase);
    long n = ParserArrayLength(match);
    for (long i = 0; i < n; ++i) {
      RefVar candidate(GetArraySlotRef(match, i));
      RecordHistory(candidate);
    }
  }
  RefVar result(NILREF);
  // With no match the result stays NIL. That must remain distinct from the empty array of
  // FIaAtWork, which parseUtter takes as a cancelled parse.
  if (Length(matched) > 0) {
    result = AllocateArray(arrayClass, kMatcherResultLength);
    SetArraySlotRef(result, kMatchedHits, matched.Get());
    SetArraySlotRef(result, kMatchedPhrases, phrases.Get());
    RefVar classes(GetClasses(matched));
    SetArraySlotRef(result, kMatchedClasses, classes.Get());
    RefVar prototype(ParserSlot(RefVar(AssistFrames()), "matched"));
    RefVar found(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
    // Only the people and places found go into the result; the `exception` marks stay behind in
    // the working frame.
    RefVar people(ParserSlot(entries, "person"));
    RefVar places(ParserSlot(entries, "places"));
    SetParserSlot(found, "person", people);
    SetParserSlot(found, "places", places);
    SetArraySlotRef(result, kMatchedEntries, found.Get());
  }
  RefVar none(NILREF);
  if (IsFrame(assistant)) SetParserSlot(assistant, "matchstring", none);
  return result;
}

}  // namespace

// Call once before parseUtter: among other things it creates the history lists that RunMatcher
// records into. Both arguments are ignored.
Ref InitUmbrix(const RefVar&, const RefVar&) {
  RefVar none(NILREF);
  InitUMPhraseSupport(none, none);
  InitUMDictionary(none, none);
  InitUMHeuristics(none, none);
  InitUMTaskTemplates(none, none);
  // The lexicon falls back on the card file for a phrase that no dictionary explains.
  gUMResolveStringHook = UMResolveString;
  return TRUEREF;
}

// Answers NIL while there is no root view or it has no frame, so callers have to test the result
// before using it as a frame.
Ref AssistantView() {
  if (gRootView == nullptr) return NILREF;
  RefVar root(ContextOf(gRootView));
  if (!IsFrame(root)) return NILREF;
  RefVar name(Intern("assistant"));
  return GetProtoVariable(root, name, nullptr);
}

Ref parseUtter(const RefVar&, const RefVar& input) {
  // 1, 2: the view command flag, the assistant opened with the request in its entry line.
  if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
  RefVar assistant(AssistantView());
  if (IsFrame(assistant) && gRootView != nullptr) {
    FOpenX(assistant);
    RefVar line(ParserSlot(assistant, "assistLine"));
    RefVar entryLine(ParserSlot(line, "entryLine"));
    if (IsFrame(entryLine)) {
      RefVar textSlot(Intern("text"));
      // A live view gets the text through its own SetValue; the slot is written directly only when
      // the entry line has no view yet.
      if (TView* view = GetView(entryLine))
        view->SetValue(textSlot, input);
      else
        SetFrameSlot(entryLine, textSlot, input);
    }
    gRootView->Update();
  }
  // 3: ink goes to deferred recognition.
  if (IsString(input) && FIsRichString(RefVar(NILREF), input) == TRUEREF) {
    SendToAssistant(assistant, "DeferredRec");
    // TRUE here only means that the request was handed on: no template has been chosen yet.
    return TRUEREF;
  }
  SendToAssistant(assistant, "Thinking");
  if (IsString(input) && ParserTextLength(input) == 0) {
    SendToAssistant(assistant, "Duh", true);
    return NILREF;
  }
  SetParserSlot(assistant, "matchstring", input);
  RefVar result(NILREF);
  // Despite its name, IAInputErrors answers non-NIL when the text can be used. If it answers NIL,
  // `result` stays NIL and the request ends in the "Duh" message below.
  if (NOTNIL(IAInputErrors(assistant))) result = CallROMFunction(kROMIndex_startiaprogress, RefVar(NILREF));
  // An empty array is what FIaAtWork answers after a caught exception. It cancels the progress
  // display and ends without the "Duh" message, unlike a NIL result.
  if (IsArray(result) && Length(result) == 0) {
    CallROMFunction(kROMIndex_iacancelalert, RefVar(NILREF));
    return NILREF;
  }
  RefVar chosen(IsArray(result) ? ChooseAndFillTemplate(result) : NILREF);
  if (NOTNIL(chosen.Get())) return chosen;
  SendToAssistant(assistant, "Duh", true);
  return NILREF;
}

Ref ChooseAndFillTemplate(const RefVar& matched) {
  if (ParserArrayLength(matched) < kMatcherResultLength) return NILREF;
  RefVar classes(GetArraySlotRef(matched, kMatchedClasses));
  long n = ParserArrayLength(classes);
  RefVar templates(CandidateTemplates());
  long templateCount = ParserArrayLength(templates);
  RefVar chosen(NILREF);
  RefVar parse(NILREF);
  // Stays 0 when the action pass finds the template, so a stored score of 0 does not by itself
  // mean a poor match.
  long score = 0;
  // The action pass: the first action class that a template carries out, a `meta_level` class at or
  // after it taking its place.
  for (long i = 0; i < n && ISNIL(chosen.Get()); ++i) {
    RefVar cls(GetArraySlotRef(classes, i));
    if (ISNIL(IsAction(cls))) continue;
    // Starts at i, so the action class itself may be the `meta_level` one. If no template carries
    // out the replacement, the outer loop goes on to the next action class.
    for (long j = i; j < n; ++j) {
      RefVar candidate(GetArraySlotRef(classes, j));
      RefVar frame(IsSymbol(candidate.Get()) ? MapSymToFrame(candidate) : candidate.Get());
      if (NOTNIL(ParserSlot(frame, "meta_level"))) {
        cls = candidate;
        break;
      }
    }
    for (long t = 0; t < templateCount; ++t) {
      RefVar taskTemplate(GetArraySlotRef(templates, t));
      if (ISNIL(IsPrimaryAct(cls, taskTemplate))) continue;
      chosen = taskTemplate;
      RefVar signature(ParserSlot(taskTemplate, "signature"));
      parse = CheezySubsumption(classes, signature);
      break;
    }
  }
  // The score pass: ((2 x groups) - classes) x 1000 / signature length; the first of equal scores
  // wins, and `score` keeps the last one computed.
  if (ISNIL(chosen.Get())) {
    long best = kLowestScore;
    for (long t = 0; t < templateCount; ++t) {
      RefVar taskTemplate(GetArraySlotRef(templates, t));
      RefVar signature(ParserSlot(taskTemplate, "signature"));
      long s = ParserArrayLength(signature);
      RefVar groups(CheezySubsumption(classes, signature));
      long m = ParserArrayLength(groups);
      // Passes over templates that share nothing with the request, and keeps an empty signature
      // from causing a division by zero.
      if (ISNIL(groups.Get()) || s == 0 || m == 0) continue;
      // For 3 classes, 2 groups and a signature of 4 this is (4 - 3) * 1000 / 4 = 250; dividing
      // before scaling would give 0. One group for the same 3 classes gives -250, so scores can be
      // negative.
      score = ((2 * m) - n) * 1000 / s;
      if (score > best) {
        best = score;
        chosen = taskTemplate;
        parse = groups;
      }
    }
  }
  if (ISNIL(chosen.Get())) return NILREF;
  // The slots below are written into a clone, so the shared template stays unfilled for the next
  // request.
  RefVar filled(Clone(chosen));
  RefVar hits(GetArraySlotRef(matched, kMatchedHits));
  RefVar phrases(GetArraySlotRef(matched, kMatchedPhrases));
  RefVar entries(GetArraySlotRef(matched, kMatchedEntries));
  RefVar scoreValue(MAKEINT(score));
  RefVar noise(UnmatchedWords());
  RefVar original(OrigPhrase());
  SetParserSlot(filled, "Parse", parse);
  SetParserSlot(filled, "input", classes);
  SetParserSlot(filled, "raw", hits);
  SetParserSlot(filled, "score", scoreValue);
  SetParserSlot(filled, "phrases", phrases);
  SetParserSlot(filled, "noisewords", noise);
  SetParserSlot(filled, "OrigPhrase", original);
  SetParserSlot(filled, "entries", entries);
  // Runs after all the slots are set, because this call and the next receive nothing but the
  // filled frame.
  FillPreconditions(filled);
  DriveTaskSlip(filled);
  return filled;
}

Ref FIaAtWork(const RefVar&, const RefVar& progress) {
  RefVar result(NILREF);
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { result = RunMatcher(progress); })) {
    // Only exceptions under "evt.ex" become an empty array; any other goes on to the next handler
    // out.
    if (!Subexception(e->name, kEventExceptions)) handler.PassOn();
    return MakeArray(0);
  }
  return result;
}

Ref IAInputErrors(const RefVar& assistant) {
  RefVar text(ParserSlot(assistant, "matchstring"));
  if (ISNIL(text.Get()) || !IsString(text)) return NILREF;
  // Tested before cleaning, so this refuses only text that was one character long as entered;
  // longer text that cleaning shortens to one character still passes.
  if (ParserTextLength(text) == 1) return NILREF;
  CleanString(text);
  SetParserSlot(assistant, "matchstring", text);
  // The length is taken again because CleanString works on the text in place and may have
  // shortened it, possibly to nothing.
  long n = ParserTextLength(text);
  if (n == 0) return NILREF;
  const UniChar* characters = GetCString(text);
  bool blank = true;
  for (long i = 0; i < n && blank; ++i)
    blank = characters[i] == ' ';
  if (blank) return NILREF;
  RefVar words(SplitString(RefVar(NILREF), text));
  // The limit is exclusive: a request with exactly kRequestWordLimit words is already refused.
  if (ParserArrayLength(words) >= kRequestWordLimit) return NILREF;
  return TRUEREF;
}

Ref RemoveTrailingPunct(const RefVar& phrase) {
  if (ISNIL(phrase.Get()) || !IsString(phrase)) return NILREF;
  long n = ParserTextLength(phrase);
  // A phrase at or over the limit is refused, not cut short, so the matcher never sees part of a
  // phrase.
  if (n >= kPhraseCharacterLimit || n == 0) return NILREF;
  std::string text = EightBitText(phrase, kPhraseCharacterLimit);
  RefVar suffixes(AssistantROMObject(kROMIndex_salutationsuffix));
  long end = static_cast<long>(text.size());
  // Strips one character at a time from the end. If the ROM list holds "?" and "!", "lunch?!" goes
  // from 7 characters to 5 and leaves "lunch"; punctuation inside the phrase is untouched.
  while (end > 0) {
    RefVar character(StringFromEightBit(text.data() + end - 1, 1));
    if (FindStringInList(suffixes, character) < 0) break;
    --end;
  }
  // A phrase made only of such characters answers NIL, and RunMatcher skips it.
  if (end == 0) return NILREF;
  // With nothing stripped the caller gets its own string back, without a new object or a round
  // trip through eight-bit text.
  if (end == static_cast<long>(text.size())) return phrase;
  return StringFromEightBit(text.data(), end);
}
