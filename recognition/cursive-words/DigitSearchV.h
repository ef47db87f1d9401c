// The number recognizer's chunk-by-chunk digit search: by each chunk's class and shape and by its
// neighbours in the stroke, the digits 1, 2, 3, 4, 5, 7, 8, 9, 0 and the signs #, <, > and the yen sign,
// proposed as candidates of class 1300 (one form of 9 in class 2200). It marks no chunk used and
// deletes no object: its answers compete with the other searches' later.
#pragma once

#include "recognition/cursive-words/NumberRecords.h"

constexpr int32_t kSymbolGreater = 23;
constexpr int32_t kSymbolLess = 24;
constexpr int32_t kSymbolHash = 71;
constexpr int32_t kSymbolYen = 72;
constexpr int32_t kSymbolOneSecond = 81;
constexpr int32_t kSymbolNineSecond = 99;

// The chunk's neighbours within its stroke (kNoChunk where the stroke ends) and the reference height.
struct tagLocalStuff {
  const tag_CHUNK* current;
  const tag_CHUNK* prev;
  const tag_CHUNK* prevPrev;
  const tag_CHUNK* next;
  const tag_CHUNK* nextNext;
  int32_t Href;
};

// -1 always, also without memory for the neighbourhood or without chunks. `box` is the number's box
// (only its bottom is read), `Href` the reference height of its strokes.
int New_SearchDigit_V(tag_CHUNK_STAFF* staff, const tag_BOX& box, int32_t Href);
// The down-going arc at drawn ordinal i read as 6 or 2; nothing unless i == i2.
void DgtFromDnArc(const tagLocalStuff& local, tag_CHUNK_STAFF* staff, int32_t boxBottom, long i, long i2);
// The down-going arc at drawn ordinal i read as 7, 9, 5, 2 or 8.
void DgtFromAloneDnArc(const tagLocalStuff& local, tag_CHUNK_STAFF* staff, const tag_BOX& box, long i,
                       long i2);
// The first point of a hook that leads into the chunk of drawn ordinal i, or -1.
long HookBeforeCurve(const tag_CHUNK_STAFF* staff, long i);
// The last point of a short bar that follows the chunk of drawn ordinal i, or -1.
long BarAfterChunk(const tag_CHUNK_STAFF* staff, long i);
// The point that ends the tail of a 2 beginning at chunk `chunk` (an index into the chunks), or -1.
long TwoTail(const tag_CHUNK_STAFF* staff, const tag_BOX& box, long chunk);
