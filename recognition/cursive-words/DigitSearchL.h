// The number recognizer's digit search L: the symbols whose body is one chunk of subclass 501 (two
// brackets, the arc turning counter-clockwise) - the dollar sign, 7, 2, 5, 9, 4 and 3 - proposed as
// candidate low objects of class 1300; with the search for a 5's separate top bar and the check that
// drops doubtful open fours after every search has run.
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kClassCandidate = 1300;
// A candidate's code: 1300 + 100 x tier + symbol code.
constexpr int32_t CandidateCode(int32_t tier, int32_t symbol) {
  return kClassCandidate + 100 * tier + symbol;
}
constexpr int32_t kSymbolDollar = 21;
constexpr int32_t kSymbolSlash = 16;

int SearchDigit_L(tag_CHUNK_STAFF* staff);
// Whether stroke `bar` is the top bar of the 5 whose body chunk ends at element `bodyLast` with a tail
// run of `tailLen` elements in stroke `body`.
int BarBeside(const tag_CHUNK_STAFF* staff, long bodyLast, long tailLen, const tag_STK* body,
              const tag_STK* bar);
void Check_4(tag_CHUNK_STAFF* staff);
