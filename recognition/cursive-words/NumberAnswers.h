// A number's reading joined to the word's answers: the xr elements cut down to the letter parts before
// the word recognizer runs, the number's symbols and the recognized letters merged by position
// afterwards, and the answer checked against the lexical database of number formats, with the
// characters easily confused in numbers tried, dates offered where a "1" may be a slash and a
// multiplication "x" spaced out. Nothing happens without a context that holds a number.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/NumberRecords.h"

// The days of each month (entry m for month m; February has 29).
extern const int16_t kChunkMonthDays[14];

void ChunkPatchXrdata(void* ctx);
// 1 always.
int ChunkSortAnswers(void* ctx);
void ChunkCorrectByLexDB(void* ctx);
// The date readings of the correction: where a "1" of a pure run of digits may be a slash, the answers
// are shifted down (each ten lower) and the date goes first or second. A list of four or more answers
// loses its last one, so that no answer is overwritten.
void ChunkDateReadings(ChunkCtx* ctx);
// The characters to try at position pos of the first answer's word, the character itself first; an
// empty string at the word's end. `out` has room for 8 bytes.
void ChunkAlternatives(ChunkCtx* answers, long pos, char* out);
