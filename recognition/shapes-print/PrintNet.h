// The print recognizer's network, `BPNet`: 384 input bytes, 484 hidden and 134 output nodes, byte
// activations, byte weights and integer sums through a byte sigmoid. Evaluation walks the compiled-in
// connection stream strictly in order and allocates nothing; it trusts the stream, so every table is
// checked once by `BPNetCheckTable` when a network is loaded, and a malformed one never evaluates.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct TesCIBlock;

// One node group: nodes numbered row by row from `first`.
struct BPNetGroup {
  int16_t rows;
  int16_t cols;
  int16_t unused1;
  int16_t unused2;
  int16_t kind;  // kBPNetInputGroup or kBPNetComputedGroup
  int16_t first;
  int16_t unused3;
  int16_t unused4;
};
constexpr int16_t kBPNetInputGroup = 0;
constexpr int16_t kBPNetComputedGroup = 1;

// One connection set: destination node (x, y) of dst_group sees the field_w x field_h window of
// src_group whose top-left cell is (src_x0 + x step_x, src_y0 + y step_y).
struct BPNetConnSet {
  int16_t src_group;
  int16_t field_w;
  int16_t field_h;
  int16_t src_x0;
  int16_t src_y0;
  int16_t step_x;
  int16_t step_y;
  int16_t dst_group;
  int16_t dst_w;
  int16_t dst_h;
  int16_t dst_x0;
  int16_t dst_y0;
  int16_t one1;
  int16_t one2;
  int16_t zero1;
  int16_t zero2;
};

// The connection stream holds the low 32 bits of each 8-byte record (the high bits are always 0).
//
//   range:  bits 18-31 signed and negative: count = 4 - that value (at least 5 sources)
//           bits 16-17 gap flags: either set moves the weights on to the next 4-byte word
//           bits  0-15 back: the first source is the computed node's index minus back
//   header: bits 18-31 not negative
//           bits  0-15 signed bias of the node that follows (the sum starts at bias x 256)
//           closing a node: bit 17 set = that node was the last one; low 32 bits >= 0x40000 = that
//           node's byte is the low byte of its raw sum instead of the sigmoid
constexpr uint32_t kBPNetEndBit = 0x20000;
constexpr uint32_t kBPNetRawLimit = 0x40000;
constexpr uint32_t kBPNetGapBits = 0x30000;

struct BPNet {
  int16_t num_groups;
  int16_t num_input_grids;
  const BPNetGroup* group_table;
  const char* const* input_types;
  int16_t num_conn_sets;
  const BPNetConnSet* conn_set_table;
  const uint8_t* range_counts;  // per computed node; descriptive, checked at load
  const uint32_t* conn_stream;
  uint8_t* act_block;
  const uint8_t* weights;  // value = byte - 128, real weight = value / 16
  uint8_t* act;
  uint8_t* out;
  int16_t num_inputs;
  int16_t num_outputs;
  int16_t num_nodes;
  int16_t num_computed;
  long num_hidden;
  long num_conns;
  long weight_bytes;  // bytes of `weights` the stream may address
  long num_params;
  const float* param_floats;  // not read by recognition; null here
  const int64_t* params;      // 16.16 where fractional
  uint8_t eval_flag;
  uint8_t learn_enable;
  long stream_records;  // records of conn_stream, for the load check
};

// The byte sigmoid: entry i = min(255, floor(256 / (1 + e^(-(64 i + 32) / 4096)))); 356 entries used.
extern const uint8_t QSigLu[360];
// The compiled-in template and its parameters.
extern const BPNet bpNet;
constexpr long kBPNetParamCount = 57;
extern const int64_t* const arBPParam;

// The parameters read by the patterns and the engine.
constexpr long kBPParamLowLevel = 5;
constexpr long kBPParamHighLevel = 6;
constexpr long kBPParamYDown = 15;
constexpr long kBPParamAltMetrics = 16;
constexpr long kBPParamImageScaleCap = 21;
constexpr long kBPParamImageScaleRef = 22;
constexpr long kBPParamImageUnused = 31;

// The byte a node takes for a sum in units of 1/4096: symmetric, byte(s) + byte(-s - 1) = 255.
uint8_t BPNetSigmoidByte(int64_t sum);

// What BPNetCheckTable finds wrong with a table, 0 when nothing.
enum class BPNetTableError : long {
  kNone = 0,
  kShape,          // groups, sizes or connection sets inconsistent
  kFirstRecord,    // the stream does not open with a header
  kSources,        // a node's sources differ from its connection sets' windows
  kRangeCounts,    // a node's range count differs from range_counts
  kWeightOverlap,  // a weight byte addressed by two ranges, or below 0
  kWeightSize,     // the ranges do not end at weight_bytes
  kStreamEnd,      // bit 17 missing, early, or records left over
  kConnCount,      // num_conns differs from the connections in the stream
};
BPNetTableError BPNetCheckTable(const BPNet* net);

BPNet* BPNetCreateNumOut(long numOut);
// A copy of the given template (tests make their own small networks this way).
BPNet* BPNetCreateFrom(const BPNet* net);
// Checks the tables (throws "evt.ex.Tessaly" with the BPNetTableError as data when malformed), then
// allocates the activation block; 0.
long BPNetLoad(BPNet* net, void* unused);
long BPNetAllocateNet(BPNet* net);
void BPNetLearnEnable(BPNet* net, long flag);
// Computes every node from num_inputs on; the inputs must have been written.
void BPNetEvaluate(BPNet* net);
void BPNetFree(BPNet* net);
void BPNetDestroy(BPNet* net);

// The 256 character scores (16.16 in 0..0xFF00) from the outputs of the last evaluation.
void BPNetCharScores(const BPNet* net, const TesCIBlock* ci, Fixed* scores);
