// The phrase generator: the candidate phrases of one request (every run of adjacent words among the
// first 15, the longest runs first and, within one length, left to right), hits that block every
// overlapping candidate of the same or a shorter length, and the words no hit covers. One request at a
// time, held in one global state block on the script thread.
#pragma once

#include <cstdint>
#include <cstdio>

#include "objects/Ref.h"

class RefVar;

constexpr long kPhraseWordLimit = 15;
constexpr long kPhraseMatrixSize = 16;

// Cell values.
constexpr uint8_t kPhraseCellUnset = 0;
constexpr uint8_t kPhraseCellHit = 1;
constexpr uint8_t kPhraseCellBlocked = 3;
constexpr uint8_t kPhraseCellCandidate = 4;

// The state block: cell (L, s) is the phrase of L words starting at word s, both counted from 1.
struct SPhrasalGlobals {
  uint8_t cells[kPhraseMatrixSize][kPhraseMatrixSize];
  int64_t currentLength;
  int64_t currentStart;
  int64_t lastLength;
  int64_t lastStart;
  Ref words;  // a garbage-collection root
};
extern SPhrasalGlobals* gPhrasalGlobals;
extern Ref gUtterGenFrame;
// Where the diagnostics print; standard output unless a test sets another stream.
extern FILE* gPhraseGeneratorOutput;

Ref InitUMPhraseSupport(const RefVar& a, const RefVar& b);
void IPhraseGenerator(const RefVar& text);
Ref NextPhrase();
long PhraseHitExt();
long PhraseHit(long length, long start);
long PeekValidPhrase();
Ref UnmatchedWords();
Ref OrigPhrase();
Ref PartialGlueString(const RefVar& words, long start, long length);
long interval_intersection_p(long length1, long start1, long length2, long start2);
void setPhraseElem(long length, long start, uint8_t value);
uint8_t getPhraseElem(long length, long start);
Ref GeneratePhrases(const RefVar& text);
void PrintGeneratorState();

// Script functions: the receiver, then the arguments.
Ref FGeneratePhrases(const RefVar& receiver, const RefVar& text);
Ref FUnmatchedWords(const RefVar& receiver);
Ref FOrigPhrase(const RefVar& receiver);
