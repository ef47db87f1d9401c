// The records the number recognizer's stages share: the word trace with its point flags, the
// approximation polyline, chunks, strokes, brackets, boxes, the symbols of a number's reading, the
// staff record every digit search reads and the context that carries the reading to the word driver.
// Coordinates are 32-bit, y downward; directions are the 24 codes of `GetDirection` (0 up, 6 left, 12
// down, 18 right). None of these records is stored or sent: they live for one word in memory.
#pragma once

#include <cstdint>

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-words/WordGraphRecords.h"

struct rc_type;
struct LOBlock;

// Word trace point flags.
constexpr int16_t kTraceLowerExtremum = 1;
constexpr int16_t kTraceUpperExtremum = 2;
constexpr int16_t kTraceStrokeStart = 4;
constexpr int16_t kTraceStrokeEnd = 8;

// One point of a word's trace; y = -1 marks a pen lift.
struct tag_WORD_TRACE {
  int16_t x;
  int16_t y;
  int16_t flags;
};

// Approximation element flags.
constexpr uint8_t kApxStrokeStart = 1;
constexpr uint8_t kApxStrokeEnd = 2;
constexpr uint8_t kApxUpperExtremum = 4;
constexpr uint8_t kApxLowerExtremum = 8;
constexpr uint8_t kApxIntervalBegin = 16;
constexpr uint8_t kApxIntervalEnd = 32;
constexpr uint8_t kApxSharpCorner = 64;

// One vertex of the approximation polyline.
struct tag_wapx_type {
  int32_t ind;     // the vertex's index in the word trace
  uint8_t flags;   // kApx...
  uint8_t split;   // 1 on the first split point of its interval until a chunk takes it as its arc top
  int32_t dir;     // the direction at the vertex (at a sharp corner: outgoing << 8 | incoming)
  int32_t dirOut;  // the direction of the segment to the next vertex
  int32_t x;
  int32_t y;
  int32_t chunk;  // 1-based chunk number, negated at the end of a chunk that goes on; 0 before chunks
};

constexpr long kMaxApxElements = 200;  // the arrays hold one more

// Chunk types.
constexpr int32_t kChunkUp = 1;     // ends higher than it starts
constexpr int32_t kChunkDown = 2;   // any other drawn chunk
constexpr int32_t kChunkPenUp = 3;  // the move between two strokes

// One chunk of the polyline: the run between stroke ends and vertical extrema, or a pen-up move.
struct tag_CHUNK {
  int32_t first;
  int32_t last;
  int32_t type;
  int32_t dir;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t iTop;
  int32_t iRight;
  int32_t iLeft;
  int32_t iBottom;
  int32_t width;
  int32_t height;
  int32_t xBeg;
  int32_t yBeg;
  int32_t zoneBeg;
  int32_t xEnd;
  int32_t yEnd;
  int32_t zoneEnd;
  int32_t xArc;  // the arc top, -1 and -1 when there is none
  int32_t yArc;
  int32_t chord2;
  int32_t arc2;
  int32_t prev;  // the chunk this one continues, -1 at a stroke start
  int32_t next;  // the chunk that continues this one, -1 at a stroke end
  int32_t used;
  int32_t lo;  // its low object, -1 for a pen-up move
  int32_t cls;
  int32_t subCls;
  int32_t link;  // the loop object that starts with this chunk, -1 when built
  int32_t ord;   // ordinal among the drawn chunks, -1 for a pen-up move
  int32_t firstBr;
  int32_t lastBr;
  int32_t stroke;
  uint8_t turnHead;
  uint8_t turnTail;
};

constexpr long kMaxChunks = 100;

// A stroke: a run of chunks linked by prev and next.
struct tag_STK {
  int32_t firstChunk;
  int32_t lastChunk;
  int32_t iTop;
  int32_t iRight;
  int32_t iLeft;
  int32_t iBottom;
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  int32_t width;
  int32_t height;
};

// Bracket types.
constexpr int32_t kBracketPoint = 0;
constexpr int32_t kBracketStraight = 1;
constexpr int32_t kBracketArc = 2;

// A run of elements inside one chunk with one turn sign.
struct brack_type {
  int32_t chunk;  // -1 while the bracket is being discarded
  int32_t first;
  int32_t last;
  int32_t type;
  int32_t sign;  // the turn sign, 0 when straight
  int32_t len2;  // squared chord from first to last
  int32_t h2;    // largest squared distance of an inner element from that chord
};

struct tag_BOX {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// One symbol of a number's reading; a record whose ch is 0 ends the reading.
struct tagNumBox {
  uint8_t ch;
  uint8_t alt;  // an alternative symbol: "&" for an "8", or the uncorrected letter
  tag_BOX box;
  int32_t fromLetters;
  uint8_t h[2];        // big-endian: the box height, for "/" and some "1"
  uint8_t firstPt[2];  // big-endian: the symbol's first and last trace point
  uint8_t lastPt[2];
};

constexpr long kMaxNumBoxes = 24;

// Everything the digit searches share, for one run of the pipeline.
struct tag_CHUNK_STAFF {
  LOBlock* lo;
  tag_WORD_TRACE* trace;
  long nTrace;
  tag_wapx_type* apx;
  long nApx;
  tag_CHUNK* chunks;
  long nChunks;
  tag_STK* strokes;
  long nStrokes;
  brack_type* brackets;
  long nBrackets;
  int32_t* realInd;  // entry k is the chunk whose ordinal is k
  int32_t nReal;
  int32_t capChunks;
  int32_t capBrackets;
  int32_t capReal;
  int32_t numHeight;
  int32_t numTop;
  int32_t numBottom;
  int32_t usualOnly;
  int32_t ampersand;
  int32_t maxBoxes;
  uint8_t variants[10];  // per digit: bits 0-3 allow its prototype variant groups 0-3
};

// A chunk that does not exist, for the searches that need one.
extern const tag_CHUNK kNoChunk;

// The context of one word's number reading.
struct ChunkCtx {
  int32_t* pieces;  // pairs of first and last trace point of the word's letter parts
  long nPieces;
  tagNumBox* boxes;  // room for 24
  void* extra;
  long scale;
  long isNumber;
  long pureNumber;
  long rcModified;
  long letterFix;
  long ampersand;
  long itemLabel;
  uint16_t savedCharClasses;
  uint16_t savedSearchFlags;
  uint16_t savedMatchFlags;
  uint16_t savedRecMode;
  uint16_t savedLowFlags;
  uint16_t savedSegMode;
  rc_type* rc;
  xrdata_type* xrdata;
  rec_w_type* answers;
};

// The context behind the word driver's untyped pointer.
inline ChunkCtx* AsChunkCtx(void* ctx) {
  return static_cast<ChunkCtx*>(ctx);
}
