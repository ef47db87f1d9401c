// Word info and correction info. A word info frame records how a handwritten word was written: the unit
// type that made it (`unitID`, two characters), its ink (`strokes`, a stroke bundle), the recognizer's
// guesses (`words`, word interp frames, best first), its learning data (`unitData`), the view (`id`)
// and character range [`start`, `stop`) that hold it, and a flag word. A correction info frame holds
// an array `info` of word infos and, for the global one (the `correctInfo` slot of the global
// variables), the most it may hold (`max`). Edits shift, join and drop the entries; entries pushed out
// of the full global list are learned from first.
#pragma once

#include <cstdint>

#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TView;
class TUnitPublic;

// Word info flags.
constexpr long kWordInfoLearnPending = 1;  // recorded for a recognized unit, not learned from yet
constexpr long kWordInfoRecorded = 2;      // recorded for a unit, or a merge of two entries
constexpr long kWordInfoAutoAdded = 4;     // its first word was put in the auto-add word list
constexpr long kWordInfoStaysInk = 8;      // the word stays ink and has no guesses

// Word interp indexes of guesses that did not come from a word list.
constexpr long kWordInterpFromCharacters = -1;
constexpr long kWordInterpToggledCase = -2;

// The most entries the global correction info holds.
constexpr long kGlobalCorrectionMax = 40;

// What the correction info asks of the services above recognition; each is null until its service
// installs it. Without a word scanner a word is a run of characters without white space; without the
// ink lookups a view's text has no ink words; without the auto-add list nothing is added.
struct TCorrectionHooks {
  // Where the word that starts at offset ends (at most high).
  long (*scanWordEnd)(const UniChar* chars, long offset, long high);
  // The ink word at the offset of a paragraph view's text, NIL when none.
  Ref (*getInkAt)(TView* view, long offset);
  // The stroke bundle of an ink word.
  Ref (*expandInk)(const RefVar& ink);
  // Puts a word in the user's auto-add list; true when it was added.
  bool (*addAutoAdd)(const RefVar& word);
  // Takes a word out of the auto-add list.
  void (*removeAutoAdd)(const RefVar& word);
};
extern TCorrectionHooks gCorrectionHooks;

// Building frames.
Ref EncodeUnitID(TUnitPublic* unit);
// The unit type of a word info's `unitID`; 0 unless it is a string of exactly two characters.
unsigned long UnitID(const RefVar& wordInfo);
Ref MakeWordInterp(const RefVar& word);
Ref MakeWordInterp(const RefVar& word, long score, long index, long label);
Ref MakeWordList(TUnitPublic* unit);
Ref MakeWordListOfInterp(const RefVar& interp);
Ref MakeWordInfo(TUnitPublic* unit);
// A word info of a string (one guess) or of strokes (no guesses).
Ref MakeWordInfoOf(const RefVar& value);
Ref GetStrokesAt(TView* view, long offset);
Ref MakeWordInfo(TView* view, long start, long length);
void SetWordList(const RefVar& wordInfo, const RefVar& strings);
void SetOffsetInfo(const RefVar& wordInfo, TView* view, long start, long stop, long flags);

// Reading and flags. A `flags` that is not an integer throws the integer error.
Ref GetNthEntry(const RefVar& wordInfo, long n);
Ref GetNthWord(const RefVar& wordInfo, long n);
Ref GetWordArray(const RefVar& wordInfo);
Ref GetWordArray(TUnitPublic* unit);
bool TestWordInfoFlags(const RefVar& wordInfo, long mask);
void SetWordInfoFlags(const RefVar& wordInfo, long mask);
void ClearWordInfoFlags(const RefVar& wordInfo, long mask);
// True when the value is a string that holds exactly one word.
bool IsOneWord(const RefVar& word);

// Editing the guesses.
long FindMatchingWord(const RefVar& wordInfo, const RefVar& word);
void InsertWordInterp(const RefVar& wordInfo, const RefVar& interp, long index);
void RemoveWordInterp(const RefVar& wordInfo, long index);
void DeleteMatchingWord(const RefVar& wordInfo, const RefVar& word);
void InsertArrayElement(const RefVar& array, long index, const RefVar& value);
Ref RemoveArrayElement(const RefVar& array, long index);
void MoveArrayElement(const RefVar& array, long from, long to);
Ref GetToggledWord(const RefVar& word);
void MoveWordFirst(const RefVar& wordInfo, const RefVar& word);
void AddCapitalizedEntry(const RefVar& wordInfo);
void RemoveToggledEntries(const RefVar& wordInfo, long first);

// The correction info. A null view stands for every view.
Ref CorrectInfo();
Ref NewCorrectionInfo();
void InitCorrection();
void InitCorrection(const RefVar& correctionInfo);
long FindWordInfoIndex(const RefVar& correctionInfo, TView* view, long offset);
Ref FindWordInfo(const RefVar& correctionInfo, TView* view, long offset);
Ref FindWordInfo(TView* view, long offset);
Ref AddWordInfo(const RefVar& correctionInfo, const RefVar& wordInfo);
Ref AddWordInfo(const RefVar& correctionInfo, TView* view, long start, long stop, TUnitPublic* unit);
Ref AddWordInfo(TView* view, long start, long stop, TUnitPublic* unit);
Ref GetWordInfo(const RefVar& correctionInfo, TView* view, long start, long length);
Ref GetWordInfo(TView* view, long start, long length);
// The edit removed `removed` characters at offset and inserted `inserted` there.
void OffsetCorrectionInfo(const RefVar& correctionInfo, TView* view, long offset, long removed,
                          long inserted);
void OffsetCorrectionInfo(TView* view, long offset, long removed, long inserted);
void ClearCorrectionRange(const RefVar& correctionInfo, TView* view, long start, long length);
void DeletedCorrectionInfo(const RefVar& correctionInfo, TView* view);
void RemoveCorrectionInfo(const RefVar& correctionInfo, TView* view);
void RemoveCorrectionInfo(TView* view);
void ClearEmptyEntries(const RefVar& correctionInfo);
void MergeWordInfo(const RefVar& correctionInfo, long i, long j);
Ref MergeWords(const RefVar& a, const RefVar& b);
void MergeStrokes(const RefVar& a, const RefVar& b);
Ref ExtractRange(const RefVar& correctionInfo, TView* view, long start, long end);
void InsertRange(const RefVar& correctionInfo, const RefVar& source, TView* view);

// Learning.
void AutoAdd(const RefVar& wordInfo);
void AutoRemove(const RefVar& wordInfo);
void DoEntryLearning(const RefVar& wordInfo, long k);
void DoOverflowLearning(const RefVar& correctionInfo);

// The correction user interface, through the global functions `OpenKeypadFor` and `DoCorrection`.
void OpenKeypadFor(TView* view);
void Correct(TView* view, const UniChar* characters, long length, long start, const Rect& bounds);

void RegisterCorrectInfoNatives();
void RegisterWordInfoNatives();
// The root view's construction makes the global correction info, and the edit view records and moves
// correction data, through hooks installed here.
void InstallCorrectionHooks();
