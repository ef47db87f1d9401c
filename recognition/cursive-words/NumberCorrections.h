// Two corrections the number recognizer's second looks apply to candidates about to be accepted: a 3
// whose upper bow ends in a sharp corner is a 5, and a two-chunk stroke read as 2 or 8 is a 6 or a 0
// when its shape says so. Only the objects' codes change.
#pragma once

#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberRecords.h"

// 0 when n is 0, else 1.
int ThreeToFive(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                tag_LOWOBJ** objs, long n);
int RecognizeZCCW(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                  tag_LOWOBJ** objs, long n);
