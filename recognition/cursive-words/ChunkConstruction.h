// The number recognizer's chunks: the approximation polyline cut at stroke ends and vertical extrema
// (plus the pen-up moves between strokes), grouped into strokes, split into brackets of one turn sign
// that are merged while small or straight, each chunk given a shape class and entered into the
// low-object list. What is built stays in the staff record until `ChunkDestroyData`.
#pragma once

#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberRecords.h"

// Shape classes and subclasses of chunks.
constexpr int32_t kClassStraight = 300;  // subclass 301
constexpr int32_t kClassArc = 400;       // 401 turning clockwise on the screen, 402 counter-clockwise
constexpr int32_t kClassBent = 500;      // 501, 502
constexpr int32_t kClassCorner = 600;    // two straight pieces: 601, 602
constexpr int32_t kClassTwoArcs = 700;   // two arcs of one sign: 701, 702
constexpr int32_t kClassComplex = 1400;  // three pieces or more, or a point

// The number of chunks, or -1 on any failure.
long ChunkConstruct(tag_CHUNK_STAFF* staff);
int ChunkDestroyData(tag_CHUNK_STAFF* staff);
long ChunkFillMainData(tag_CHUNK* chunks, tag_wapx_type* apx, long nApx);
long ChunkMakeStrokes(tag_CHUNK* chunks, const tag_wapx_type* apx, long nChunks, tag_STK** out, long* n);
// The number of brackets made into *out (with 40 spare entries; the caller frees it), 0 on failure.
long ApxToBrackets(const tag_wapx_type* apx, tag_CHUNK* chunks, long nChunks, brack_type** out);
bool PreservNextSgn(const tag_wapx_type* apx, const brack_type* brackets, long k);
int ApxToCLine(const tag_wapx_type* apx, const brack_type* brackets, long nBrackets, tag_CHUNK* chunks,
               long nChunks);
long ChunkPutClassesToLO(LOBlock* lo, const tag_wapx_type* apx, tag_CHUNK* chunks, long nChunks);
int DefRectForChunks(const tag_CHUNK* chunks, const tag_wapx_type* apx, long c1, long c2, tag_BOX* box);
