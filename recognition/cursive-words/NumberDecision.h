// Helpers of the number recognizer's decision: the pound sign, the characters of its symbol codes, the
// test whether a
// digit answer is really a part of letters, whether a digit was written in a usual way, how a stroke
// stands beside another, and the copy of approximation points into a trace.
#pragma once

#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberRecords.h"

// Adds the pound sign (1570) where a dash crosses the stem of a body with a hook at its top and a base
// at its foot; 0.
int FindPound(tag_CHUNK_STAFF* staff);
// The byte of the system's 8-bit character set for a symbol code, 0 for codes without one.
uint8_t DigitChar(int32_t code);
// 1 when it deleted the answer (possibly after adding a replacement), else 0.
int PartOfLetters(LOBlock* lo, tag_LOWOBJ* answer, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                  const int32_t* realInd, const tag_STK* strokes, long nStrokes, int32_t code);
int UsualWay(const tag_CHUNK_STAFF* staff, const tag_LOWOBJ* answer);
// 0 apart, 1 in one column, 2 beside and touching.
int StrokeBeside(const tag_CHUNK_STAFF* staff, long a, long b);
// 1 when the final answers (class 1900) read as a number, else 0; deletes dash answers, and the answers
// of a stroke that a dash stands in one column with.
int SearchNumber(tag_CHUNK_STAFF* staff);
int ComposeTrace(const tag_wapx_type* apx, long first, long last, tag_WORD_TRACE* trace);
