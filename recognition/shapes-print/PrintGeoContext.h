// The geometric context penalty: how well the ink boxes of two neighbouring segments fit the two
// characters read in them (a "g" hangs below an "a", an "l" is taller than an "o"). The boxes are
// normalised for position and size, compared with a template made from the characters' measures, and
// the residuals weighed with a fixed quadratic form. The answer is a cost on the search's scale
// (32766 impossible). Answers are cached for one pair of segments at a time.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct TesSegment;

constexpr long kGeoCacheSize = 100;
constexpr long kGeoFeatures = 9;
// The character code of a boxed character cell standing in for a neighbour.
constexpr unsigned char kGeoCellChar = 31;
constexpr uint16_t kGeoImpossible = 32766;

// The weights of the residuals r1 .. r9 (16.16).
extern const Fixed kGeoWeights[kGeoFeatures][kGeoFeatures];

// A normalised box: width, extent, lower edge, upper edge, left, right (16.16, upwards positive).
struct GeoBox {
  Fixed width;
  Fixed extent;
  Fixed lower;
  Fixed upper;
  Fixed left;
  Fixed right;
};

// The cache and its statistics.
extern unsigned char* gGeoCacheChar1;
extern unsigned char* gGeoCacheChar2;
extern uint16_t* gGeoCacheScore;
extern long gGeoCacheCount;
extern TesSegment* gGeoCacheSeg1;
extern TesSegment* gGeoCacheSeg2;
// Whether the cached pair was asked for across a word break.
extern bool gGeoCacheAfterWord;
extern long gGeoCacheHits;
extern long gGeoCacheMisses;
extern long gGeoCacheHighWater;
extern GeoBox* gGeoBox1;
extern GeoBox* gGeoBox2;

// The cost of c2 read in seg2 after c1 read in seg1; c1 = 0 and a null seg1 for no previous
// character; afterWord when a word break lies between them.
uint16_t GeoContextPenalty(unsigned char c1, TesSegment* seg1, unsigned char c2, TesSegment* seg2,
                           long afterWord);
void GeoContextClearCache();
void GeoCacheAllocate();
void GeoCacheDeallocate();
// Releases the cache while the engine is quiesced.
void GeoCQuiesence();
// Normalises the two boxes into gGeoBox1 and gGeoBox2.
void GeoContextAux1(const FRect* box1, const FRect* box2, int extent1, int extent2);
// The cost from the normalised boxes; stored at the cache's current position when there is room.
uint16_t GeoContextAux2(unsigned char c1, unsigned char c2, long strokes1, long strokes2, long noPrevious,
                        long mode);
