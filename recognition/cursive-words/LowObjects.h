// The number recognizer's low-object list: one fixed block per word holding up to 300 objects (the
// shape class of every chunk, the candidate symbols of the digit searches, the symbols read), filed in
// classes that are doubly linked lists in insertion order, one class at a time the work class through
// which objects are picked. Objects are never given back during a word; a discarded candidate keeps
// its place with code 65535.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/NumberRecords.h"

constexpr int kLowObjects = 300;
constexpr int kLowObjectClasses = 20;
constexpr long kLowObjectScratch = 800;
constexpr int32_t kLowObjectDiscarded = 65535;

// One low object.
struct tag_LOWOBJ {
  int32_t cls;
  uint8_t nChunks;  // the distinct chunks among its elements
  int32_t first;    // first and last approximation element
  int32_t last;
  int32_t firstPt;  // their trace points
  int32_t lastPt;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t code;  // a chunk's subclass, 1300 + symbol for a candidate, 65535 when discarded
  int32_t prev;  // neighbours in the class list (or in the free list), -1 at the ends
  int32_t next;
  int32_t param;
};

// A class's list: its number of objects, first and last, the object last picked and its ordinal.
struct SLowObjectClass {
  int32_t num;
  int32_t first;
  int32_t last;
  int32_t cur;
  int32_t curOrd;
};

struct LOBlock {
  int32_t count;
  int32_t workClass;
  SLowObjectClass work;
  uint8_t* scratch;
  int32_t freeNum;
  int32_t freeHead;
  int32_t freeTail;
  int32_t freeHeadCopy;
  SLowObjectClass classes[kLowObjectClasses];
  tag_LOWOBJ objects[kLowObjects];
};

LOBlock* LO_Create();
int LO_Destroy(LOBlock* lo);
int LO_Clear(LOBlock* lo);
int32_t LO_GetWorkClassID(const LOBlock* lo);
int LO_SetWorkClass(LOBlock* lo, int32_t id);
// The new object's index, or -1 when the block is full or the class unknown.
long LO_Add(LOBlock* lo, const tag_wapx_type* apx, int32_t cls, long first, long last, int32_t code,
            int32_t param);
int LO_PickFirst(LOBlock* lo, tag_LOWOBJ** obj);
int LO_PickNext(LOBlock* lo, tag_LOWOBJ** obj);
int LO_PickDirectInd(LOBlock* lo, long i, tag_LOWOBJ** obj);
long LO_HowManyChunks(const LOBlock* lo, const tag_LOWOBJ* obj);
// The chunk indices of the object's first and last drawn chunks (entries of `realInd`, the chunks by
// ordinal) and its number of chunks; false when it has none.
bool LO_GetEndChunks(const LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                     const int32_t* realInd, const tag_LOWOBJ* obj, long* first, long* last, long* count);
// The ordinal of the k-th chunk (from 1) of the object, or -1.
long LO_GetRealChunkInd(const LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                        const tag_LOWOBJ* obj, long k);
SLowObjectClass* ClassRecord(LOBlock* lo, int32_t id);
