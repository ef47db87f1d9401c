// The print network's input patterns: a patternizer per input grid (sizes, levels, where its inputs
// lie) made from the grid's pattern name, patterns that hold one stroke list's result, and the multi
// patternizer that fills all of the network's inputs with one call. Patterns read only the stroke
// lists they are given; a list without points gives a fixed pattern.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct BPNet;
struct RenderAA;
struct TesStrokeList;
struct NetPatternizer;
struct NetPattern;

// The nine metrics of strokes_to_pattern, in the strokes' 16.16 units.
struct NetPatternMetrics {
  Fixed base_y;
  Fixed ref_h;
  Fixed ref_w;
  Fixed alt_base_y;
  Fixed alt_ref_h;
  Fixed alt_ref_w;
  Fixed unused1;
  Fixed unused2;
  Fixed cap_ref_h;
};

struct NetPatternizerType {
  const char* display_name;
  long size;
  void (*init_from_net)(NetPatternizer* patternizer, BPNet* net, unsigned long grid, long mode);
  NetPattern* (*create_pattern)(NetPatternizer* patternizer);
  void (*strokes_to_pattern)(BPNet* net, TesStrokeList* strokes, NetPattern* pattern, const NetPatternMetrics* m);
  void (*set_input)(NetPattern* pattern);
  void (*destroy_pattern)(NetPattern* pattern);
  void (*update_graphics)(NetPatternizer* patternizer);
  void (*destroy_patternizer)(NetPatternizer* patternizer);
};

struct NetPatternizer {
  const NetPatternizerType* type;
  long refs;
};

struct NetPatternizerMulti : NetPatternizer {
  long count;
  NetPatternizer** grids;
};

struct NetPatternizerImage : NetPatternizer {
  RenderAA* raster;
  uint8_t* raster_own_buf;
  long mode;
  int32_t param31;
  long width;
  long height;
  uint8_t high;
  uint8_t low;
  uint8_t* input;
};

struct NetPatternizerScalar : NetPatternizer {
  long count;
  uint8_t* input;
  uint8_t high;
  uint8_t low;
};

struct NetPatternizerStroke : NetPatternizer {
  uint8_t high;
  uint8_t low;
  long width;
  long height;
  uint8_t* input;
};

struct NetPattern {
  NetPatternizer* patternizer;
  uint8_t state;
};

struct NetPatternMulti : NetPattern {
  long count;
  NetPattern** patterns;
};

struct NetPatternBuffer : NetPattern {
  uint8_t* buffer;
};

struct NetPatternScalar : NetPattern {
  Fixed value;
};

extern const NetPatternizerType NetPatternImageT;
extern const NetPatternizerType NetPatternMultiT;
extern const NetPatternizerType NetPatternAspectNormT;
extern const NetPatternizerType NetPatternHeightT;
extern const NetPatternizerType NetPatternCapHeightT;
extern const NetPatternizerType NetPatternBaseT;
extern const NetPatternizerType NetPatternCountT;
extern const NetPatternizerType NetPatternStrokePUDT;

struct NetPatternTypeRow {
  const char* name;
  long mode;
  const NetPatternizerType* type;
};
constexpr long kNetPatternTypeCount = 7;
extern const NetPatternTypeRow kNetPatternTypes[kNetPatternTypeCount];

// The thrown data of a pattern name that no kind has.
constexpr long kNetPatternUnknownName = 1;

// The row of a pattern name; throws "evt.ex.Tessaly" (data 1) for any other name.
long NetPatternLookup(const char* name);
NetPatternizer* NetPatternizerCreateForGrid(BPNet* net, unsigned long grid);
NetPatternizer* NetPatternizerCreateFromBP(BPNet* net);
NetPattern* NetPatternCreate(NetPatternizer* patternizer);
void NetPatternSetInput(NetPattern* pattern);
void NetPatternizerUpdateGraphics(NetPatternizer* patternizer);
// 0 when the last reference went and the patternizer was destroyed, else 1.
long NetPatternizerDestroy(NetPatternizer* patternizer);
void NetPatternDestroy(NetPattern* pattern);
void NetPatternizerInit_(NetPatternizer* patternizer, const NetPatternizerType* type);
void NetPatternInit_(NetPattern* pattern, NetPatternizer* patternizer);
NetPatternizer* NetPatternizerNewInstance(const NetPatternizerType* type);
// Fills n bytes with off and sets buf[index] = on when 0 <= index < n.
void NetPatternSetNth(unsigned char* buf, long n, long index, unsigned char on, unsigned char off);
// The direction of (a, b) in 1/65,536 turn, -32,768..32,768; the quarter-turn offset of a mostly
// across vector takes the sign of b.
int ApproxFixATan2Cycles(int a, int b);
// Fills one pattern from a stroke list through its kind (the multi kind: every grid's pattern).
void NetPatternStrokesToPattern(BPNet* net, TesStrokeList* strokes, NetPattern* pattern,
                                const NetPatternMetrics* metrics);
