// The phrase generator's state block and its enumeration. The block is allocated once and never
// freed; its words array is a garbage-collection root. Cells outside the current request's range are
// never read as candidates, so an earlier request's leftovers there do no harm.
#include "system/assistant/PhraseGenerator.h"

#include <algorithm>
#include <string>

#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "system/assistant/AssistantUtilities.h"

// Walks through the runs of consecutive words of a text, longest first, and leaves out those that
// overlap a run already recognised. IPhraseGenerator splits the text and marks each run as a
// candidate; NextPhrase and PeekValidPhrase find the next candidate and remember it as the last
// one; PhraseHitExt marks that one as a hit and blocks its overlaps. UnmatchedWords then reports
// the words no hit covered. All of them work on the one block behind gPhrasalGlobals, so a new
// text replaces the request before it. A cell is addressed by length, then start, both counted
// from 1.
SPhrasalGlobals* gPhrasalGlobals = nullptr;
Ref gUtterGenFrame = NILREF;
FILE* gPhraseGeneratorOutput = nullptr;

namespace {

FILE* PhraseOutput() {
  return gPhraseGeneratorOutput != nullptr ? gPhraseGeneratorOutput : stdout;
}

// The first use sets the block up, so callers need no explicit initialisation.
SPhrasalGlobals& PhraseState() {
  if (gPhrasalGlobals == nullptr) InitUMPhraseSupport(RefVar(NILREF), RefVar(NILREF));
  return *gPhrasalGlobals;
}

// The number of words of the current request, and of those that take part.
long PhraseWordCount() {
  Ref words = PhraseState().words;
  return IsArray(words) ? Length(words) : 0;
}

// Words beyond the limit take part in no phrase, though PhraseWordCount still counts them.
long PhraseUsedCount() {
  return std::min(PhraseWordCount(), kPhraseWordLimit);
}

// Keeps indexes inside the matrix; row 0 and column 0 are not used.
bool CellInRange(long length, long start) {
  return length >= 1 && length < kPhraseMatrixSize && start >= 1 && start < kPhraseMatrixSize;
}

// Step 2 of `NextPhrase`: the first candidate from the current position on, or false.
bool FindNextCandidate(long* foundLength, long* foundStart) {
  SPhrasalGlobals& state = PhraseState();
  long m = PhraseUsedCount();
  long length = static_cast<long>(state.currentLength);
  long start = static_cast<long>(state.currentStart);
  while (length >= 1) {
    // A run of the given length can start no later than m + 1 - length: with 5 words, a run of 3
    // starts at 1, 2 or 3.
    for (long s = std::max(start, 1L); s <= m + 1 - length; ++s) {
      if (state.cells[length][s] == kPhraseCellCandidate) {
        *foundLength = length;
        *foundStart = s;
        return true;
      }
    }
    // Only the current length resumes at the saved start; each shorter one begins again at word 1.
    --length;
    start = 1;
  }
  return false;
}

// A currentLength of 0 marks the walk as finished, and a lastLength of 0 makes a later
// PhraseHitExt fall out of range and change nothing.
void ClearCounters() {
  SPhrasalGlobals& state = PhraseState();
  state.currentLength = state.currentStart = state.lastLength = state.lastStart = 0;
}

std::string PhraseText(long start, long length) {
  RefVar words(PhraseState().words);
  RefVar phrase(PartialGlueString(words, start, length));
  return EightBitText(phrase, 255);
}

}  // namespace

Ref InitUMPhraseSupport(const RefVar&, const RefVar&) {
  // Removing a root before adding it keeps repeated calls from registering it twice.
  RemoveGCRoot(gUtterGenFrame);
  AddGCRoot(gUtterGenFrame);
  if (gPhrasalGlobals == nullptr) gPhrasalGlobals = new SPhrasalGlobals{};
  RemoveGCRoot(gPhrasalGlobals->words);
  // A new start (a new object heap) begins with every cell and counter 0 and no words.
  *gPhrasalGlobals = SPhrasalGlobals{};
  gPhrasalGlobals->words = NILREF;
  AddGCRoot(gPhrasalGlobals->words);
  return TRUEREF;
}

void IPhraseGenerator(const RefVar& text) {
  SPhrasalGlobals& state = PhraseState();
  RefVar words(AssistantWords(text));
  // For a text without words this is NIL, the count is 0, and the first NextPhrase returns NIL.
  state.words = words.Get();
  long m = PhraseUsedCount();
  for (long length = 1; length <= m; ++length)
    for (long start = 1; start <= m + 1 - length; ++start)
      state.cells[length][start] = kPhraseCellCandidate;
  state.currentLength = m;
  state.currentStart = 1;
  state.lastLength = state.lastStart = 0;
}

Ref NextPhrase() {
  SPhrasalGlobals& state = PhraseState();
  if (state.currentLength == 0) return NILREF;
  long length = 0;
  long start = 0;
  if (!FindNextCandidate(&length, &start)) {
    ClearCounters();
    return NILREF;
  }
  state.currentLength = state.lastLength = length;
  state.currentStart = state.lastStart = start;
  RefVar words(state.words);
  RefVar phrase(PartialGlueString(words, start, length));
  // Steps past the phrase just returned, whose cell is still a candidate unless the caller reports
  // a hit. The words a b c give "a b c", "a b", "b c", "a", "b", "c".
  PhraseState().currentStart += 1;
  return phrase;
}

long PhraseHit(long hitLength, long hitStart) {
  SPhrasalGlobals& state = PhraseState();
  if (!CellInRange(hitLength, hitStart)) return PhraseWordCount();
  long m = PhraseUsedCount();
  // Longer runs keep their marks, since the walk is already past them when the hit is the phrase
  // just returned. With 4 words, a hit of length 2 at 2 blocks the pairs at 1 and 3 and the words
  // 2 and 3, leaving words 1 and 4.
  for (long length = hitLength; length >= 1; --length)
    for (long c = 1; c <= m + 1 - length; ++c)
      if (state.cells[length][c] == kPhraseCellCandidate &&
          interval_intersection_p(length, c, hitLength, hitStart) != 0)
        state.cells[length][c] = kPhraseCellBlocked;
  // Must follow the loop, which blocks the hit's own cell too.
  state.cells[hitLength][hitStart] = kPhraseCellHit;
  return PhraseWordCount();
}

long PhraseHitExt() {
  SPhrasalGlobals& state = PhraseState();
  return PhraseHit(static_cast<long>(state.lastLength), static_cast<long>(state.lastStart));
}

// Unlike NextPhrase this does not step past the candidate, so the next NextPhrase returns the same
// phrase. It does become the last phrase, so PhraseHitExt applies to it.
long PeekValidPhrase() {
  SPhrasalGlobals& state = PhraseState();
  long length = 0;
  long start = 0;
  if (state.currentLength == 0 || !FindNextCandidate(&length, &start)) {
    ClearCounters();
    return 0;
  }
  state.currentLength = state.lastLength = length;
  state.currentStart = state.lastStart = start;
  return kPhraseCellCandidate;
}

Ref UnmatchedWords() {
  SPhrasalGlobals& state = PhraseState();
  RefVar result(MakeArray(0));
  long n = PhraseWordCount();
  for (long s = 1; s <= n; ++s) {
    // A hit marks or blocks the single-word cells it spans, so row 1 is enough to tell. Words past
    // the limit have no cell of their own and count as unmatched.
    bool covered = s <= kPhraseWordLimit &&
                   (state.cells[1][s] == kPhraseCellHit || state.cells[1][s] == kPhraseCellBlocked);
    if (!covered) {
      RefVar words(PhraseState().words);
      RefVar word(PartialGlueString(words, s, 1));
      AddArraySlot(result, word);
    }
  }
  return result;
}

Ref OrigPhrase() {
  return PhraseState().words;
}

// Positions outside the array are skipped: from call, Bob, now, start 2 and length 5 give "Bob
// now".
Ref PartialGlueString(const RefVar& words, long start, long length) {
  RefVar result(MakeString(""));
  RefVar blank(MakeString(" "));
  long n = IsArray(words) ? Length(words) : 0;
  for (long k = start; k < start + length && k <= n; ++k) {
    if (k < 1) continue;
    if (k > start) NStringCat(result, blank);
    RefVar word(GetArraySlotRef(words, k - 1));
    NStringCat(result, word);
  }
  return result;
}

// The ends are exclusive: length 2 at 1 ends at 3 and does not meet a run starting at 3. The
// equality test matters only for two empty intervals at the same place.
long interval_intersection_p(long length1, long start1, long length2, long start2) {
  long end1 = start1 + length1;
  long end2 = start2 + length2;
  if ((end1 > start2 && end2 > start1) || (start1 == start2 && end1 == end2)) return 1;
  return 0;
}

void setPhraseElem(long length, long start, uint8_t value) {
  if (CellInRange(length, start)) PhraseState().cells[length][start] = value;
}

uint8_t getPhraseElem(long length, long start) {
  return CellInRange(length, start) ? PhraseState().cells[length][start] : kPhraseCellUnset;
}

void PrintGeneratorState() {
  FILE* out = PhraseOutput();
  long m = PhraseUsedCount();
  for (long length = m; length >= 1; --length)
    for (long start = 1; start <= m + 1 - length; ++start)
      std::fprintf(out, "\r[%lu,%lu] : %s = %ld", static_cast<unsigned long>(start),
                   static_cast<unsigned long>(length), PhraseText(start, length).c_str(),
                   static_cast<long>(getPhraseElem(length, start)));
  std::fputc('\r', out);
  std::fflush(out);
}

Ref GeneratePhrases(const RefVar& text) {
  IPhraseGenerator(text);
  PrintGeneratorState();
  // A fixed test hit, only on the cells of this request.
  long m = PhraseUsedCount();
  // Drops marks that do not fit the text: with 4 words, a run of 3 cannot start at 3.
  auto block = [m](long length, long start, uint8_t value) {
    if (length <= m && start <= m + 1 - length) setPhraseElem(length, start, value);
  };
  for (long start = 2; start <= 5; ++start) {
    block(3, start, kPhraseCellBlocked);
    block(2, start, kPhraseCellBlocked);
  }
  for (long start = 3; start <= 5; ++start)
    block(1, start, kPhraseCellBlocked);
  // Set after the loop, which has just blocked this cell.
  block(3, 3, kPhraseCellHit);
  PrintGeneratorState();
  FILE* out = PhraseOutput();
  // With 5 words, seven phrases remain: the whole text, both runs of 4, the runs of 3 and 2 at
  // word 1, and words 1 and 2.
  for (RefVar phrase(NextPhrase()); NOTNIL(phrase.Get()); phrase = NextPhrase())
    std::fprintf(out, "\r%s", EightBitText(phrase, 255).c_str());
  std::fputc('\r', out);
  std::fflush(out);
  return TRUEREF;
}

Ref FGeneratePhrases(const RefVar&, const RefVar& text) {
  return GeneratePhrases(text);
}
Ref FUnmatchedWords(const RefVar&) {
  return UnmatchedWords();
}
Ref FOrigPhrase(const RefVar&) {
  return OrigPhrase();
}
