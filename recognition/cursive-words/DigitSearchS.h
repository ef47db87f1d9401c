// The number recognizer's digit search S: over the chunks the earlier searches left, the closed and
// curly shapes and the small marks of a number - 0, 6, 8, 9, 3, 5, 7, %, @, (, ), +, -, ., ',', : and
// / - proposed as answers of class 1300 (code 1600 + symbol), with dashes and dots that may still pair
// up parked in class 1600 and the eights of three arcs in class 2200.
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kClassPending = 1600;
constexpr int32_t kClassEightArcs = 2200;
constexpr int32_t kSearchSBase = 1600;
constexpr int32_t kMarkUsed = 10;
constexpr int32_t kMarkPair = 13;

// 0 always. Clears and then sets the used marks of the chunks; the work class is restored.
int SearchDigit_S(tag_CHUNK_STAFF* staff);
