// The print recognizer's network: the compiled-in template, its life, the load check and the
// evaluation that walks the connection stream. Evaluation trusts the stream (sources below the node,
// the final header present), which is why a network is only ever loaded after BPNetCheckTable has
// walked the same stream with every bound checked.
#include "recognition/shapes-print/PrintNet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintStrokes.h"

// The trained table, compiled in from tools/print/print-net.bin (written by tools/print/train-net.py).
extern const uint32_t veltConnects[];
// Each weight is stored as a byte with 128 added: 0 stands for -128, 128 for 0 and 255 for 127.
extern const uint8_t bpWeight[];
// One count per computed node, indexed by the node number less the number of inputs.
extern const uint8_t numConnectRanges[];

namespace {

// The trained table's figures; the load check holds the table to them.
constexpr long kNetStreamRecords = 2392;
// The sum over the connection sets of window size times destination nodes; the first set gives 8 x
// 8 x 49 = 3,136. The weight table is 1,564 bytes longer because each range's weights keep their
// sources' alignment within a 4-byte word.
constexpr long kNetConnections = 90540;
constexpr long kNetWeightBytes = 92104;

// Rows come before columns here, while the connection sets give width before height. The sixth
// figure is the group's first node, the running total of the sizes before it: 14 x 14 = 196, then
// 196 + 9 x 20 = 376. The last group starts at 868 and ends at node 1,001.
constexpr BPNetGroup kNetGroups[16] = {
    {14, 14, 0, 0, kBPNetInputGroup, 0, 0, 0},      {9, 20, 0, 0, kBPNetInputGroup, 196, 0, 0},
    {1, 1, 0, 0, kBPNetInputGroup, 376, 0, 0},      {1, 7, 0, 0, kBPNetInputGroup, 377, 0, 0},
    {7, 7, 0, 0, kBPNetComputedGroup, 384, 0, 0},   {2, 7, 0, 0, kBPNetComputedGroup, 433, 0, 0},
    {7, 2, 0, 0, kBPNetComputedGroup, 447, 0, 0},   {2, 7, 0, 0, kBPNetComputedGroup, 461, 0, 0},
    {7, 2, 0, 0, kBPNetComputedGroup, 475, 0, 0},   {5, 5, 0, 0, kBPNetComputedGroup, 489, 0, 0},
    {9, 1, 0, 0, kBPNetComputedGroup, 514, 0, 0},   {1, 9, 0, 0, kBPNetComputedGroup, 523, 0, 0},
    {1, 80, 0, 0, kBPNetComputedGroup, 532, 0, 0},  {1, 136, 0, 0, kBPNetComputedGroup, 612, 0, 0},
    {1, 120, 0, 0, kBPNetComputedGroup, 748, 0, 0}, {1, 134, 0, 0, kBPNetComputedGroup, 868, 0, 0},
};

constexpr const char* kNetInputTypes[4] = {"ImageSplatLimited", "StrokePUD", "AspectNorm", "StrokeCount"};

// src, field w x h, origin, step, dst, dst w x h, dst origin, 1, 1, 0, 0.
constexpr BPNetConnSet kNetConnSets[24] = {
    {0, 8, 8, 0, 0, 1, 1, 4, 7, 7, 0, 0, 1, 1, 0, 0},
    {0, 8, 7, 0, 0, 1, 7, 5, 7, 2, 0, 0, 1, 1, 0, 0},
    {0, 7, 8, 0, 0, 7, 1, 6, 2, 7, 0, 0, 1, 1, 0, 0},
    {0, 8, 6, 0, 0, 1, 8, 7, 7, 2, 0, 0, 1, 1, 0, 0},
    {0, 6, 8, 0, 0, 8, 1, 8, 2, 7, 0, 0, 1, 1, 0, 0},
    {0, 10, 10, 0, 0, 1, 1, 9, 5, 5, 0, 0, 1, 1, 0, 0},
    {0, 14, 6, 0, 0, 0, 1, 10, 1, 9, 0, 0, 1, 1, 0, 0},
    {0, 6, 14, 0, 0, 1, 0, 11, 9, 1, 0, 0, 1, 1, 0, 0},
    {4, 7, 7, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {5, 7, 2, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {6, 2, 7, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {7, 7, 2, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {8, 2, 7, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {9, 5, 5, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {10, 1, 9, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {11, 9, 1, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {1, 20, 9, 0, 0, 0, 0, 12, 80, 1, 0, 0, 1, 1, 0, 0},
    {12, 80, 1, 0, 0, 0, 0, 14, 120, 1, 0, 0, 1, 1, 0, 0},
    {2, 1, 1, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {2, 1, 1, 0, 0, 0, 0, 14, 120, 1, 0, 0, 1, 1, 0, 0},
    {3, 7, 1, 0, 0, 0, 0, 13, 136, 1, 0, 0, 1, 1, 0, 0},
    {3, 7, 1, 0, 0, 0, 0, 14, 120, 1, 0, 0, 1, 1, 0, 0},
    {13, 136, 1, 0, 0, 0, 0, 15, 134, 1, 0, 0, 1, 1, 0, 0},
    {14, 120, 1, 0, 0, 0, 0, 15, 134, 1, 0, 0, 1, 1, 0, 0},
};

// The top bit tells the two record kinds apart: set for a range of sources, clear for a node's
// header or closing record.
constexpr bool NetIsRange(uint32_t record) {
  return static_cast<int32_t>(record) < 0;
}

// The shift keeps the sign, so a range record yields -1 down to -8192 and the count runs from 5 to
// 8,196. The low 18 bits do not affect it; 0xFFFC0000 gives 4 - (-1) = 5.
constexpr long NetRangeCount(uint32_t record) {
  return 4 - (static_cast<int32_t>(record) >> 18);
}

// The sorted sources of node (x, y) of group g: the union of its connection sets' windows; false when
// a window leaves its source group or two windows share a node.
bool NetExpectedSources(const BPNet* net, long g, long x, long y, std::vector<long>* out) {
  out->clear();
  for (long c = 0; c < net->num_conn_sets; ++c) {
    const BPNetConnSet& set = net->conn_set_table[c];
    if (set.dst_group != g) continue;
    const BPNetGroup& src = net->group_table[set.src_group];
    // The window moves by the step for each destination node. In the first set, node (6, 6) reads
    // columns and rows 6 to 13 of the 14 x 14 grid; a step of 0 gives the same window to every
    // node along that axis.
    long x0 = set.src_x0 + x * set.step_x;
    long y0 = set.src_y0 + y * set.step_y;
    if (x0 < 0 || y0 < 0 || x0 + set.field_w > src.cols || y0 + set.field_h > src.rows) return false;
    for (long row = y0; row < y0 + set.field_h; ++row)
      for (long col = x0; col < x0 + set.field_w; ++col)
        out->push_back(src.first + row * src.cols + col);
  }
  std::sort(out->begin(), out->end());
  // After sorting, a node covered by two windows appears as two equal neighbours.
  return std::adjacent_find(out->begin(), out->end()) == out->end();
}

// Checks the pointers and counts before reading through them, then that the groups number their
// nodes without gaps, inputs first. BPNetCheckTable relies on this when it indexes groups and
// sources.
BPNetTableError NetCheckShape(const BPNet* net) {
  if (net->num_groups < 1 || net->num_input_grids < 1 || net->num_input_grids >= net->num_groups ||
      net->group_table == nullptr || net->conn_stream == nullptr || net->weights == nullptr ||
      net->conn_set_table == nullptr || net->num_conn_sets < 0)
    return BPNetTableError::kShape;
  long next = 0;
  for (long g = 0; g < net->num_groups; ++g) {
    const BPNetGroup& group = net->group_table[g];
    int16_t kind = g < net->num_input_grids ? kBPNetInputGroup : kBPNetComputedGroup;
    if (group.rows < 1 || group.cols < 1 || group.first != next || group.kind != kind)
      return BPNetTableError::kShape;
    // On reaching the first computed group, the running total is the number of input nodes, 384
    // for the compiled-in table.
    if (g == net->num_input_grids && net->num_inputs != next) return BPNetTableError::kShape;
    next += static_cast<long>(group.rows) * group.cols;
  }
  const BPNetGroup& last = net->group_table[net->num_groups - 1];
  // The totals must agree with one another: 1,002 nodes less 384 inputs leaves 618 computed, and
  // less 134 outputs leaves 484 hidden.
  if (net->num_nodes != next || net->num_outputs != last.rows * last.cols ||
      net->num_computed != net->num_nodes - net->num_inputs ||
      net->num_hidden != net->num_computed - net->num_outputs || net->weight_bytes < 0)
    return BPNetTableError::kShape;
  for (long c = 0; c < net->num_conn_sets; ++c) {
    const BPNetConnSet& set = net->conn_set_table[c];
    // A source group must come before its destination. As groups are numbered consecutively, every
    // source then has a lower node number, which lets one ascending pass evaluate the network.
    if (set.src_group < 0 || set.dst_group >= net->num_groups || set.src_group >= set.dst_group ||
        set.dst_group < net->num_input_grids || set.field_w < 1 || set.field_h < 1)
      return BPNetTableError::kShape;
    const BPNetGroup& dst = net->group_table[set.dst_group];
    if (set.dst_w != dst.cols || set.dst_h != dst.rows) return BPNetTableError::kShape;
    // The last destination node's window must lie inside the source group too.
    const BPNetGroup& src = net->group_table[set.src_group];
    // With no negative step, the first and last windows bound all those between. The first set
    // just fits: 0 + 6 x 1 + 8 = 14 columns.
    if (set.src_x0 < 0 || set.src_y0 < 0 || set.step_x < 0 || set.step_y < 0 ||
        set.src_x0 + (dst.cols - 1) * set.step_x + set.field_w > src.cols ||
        set.src_y0 + (dst.rows - 1) * set.step_y + set.field_h > src.rows)
      return BPNetTableError::kShape;
  }
  return BPNetTableError::kNone;
}

}  // namespace

namespace {

// The parameters that are read; every other entry is 0.
constexpr std::array<int64_t, kBPNetParamCount> NetParams() {
  // The entries with fractions in their notes are 16.16 fixed point, cut off rather than rounded:
  // 0.8 x 65536 = 52428.8 is held as 52428.
  std::array<int64_t, kBPNetParamCount> p{};
  p[kBPParamLowLevel] = 0;
  p[kBPParamHighLevel] = 255;
  p[kBPParamYDown] = 1;
  p[kBPParamAltMetrics] = 0;
  p[18] = 52428;                      // 0.8, word analysis
  p[19] = 65536;                      // 1.0, word analysis
  p[kBPParamImageScaleCap] = 163840;  // 2.5
  p[kBPParamImageScaleRef] = 104857;  // 1.6
  p[kBPParamImageUnused] = 65536;
  p[52] = 65536;  // stroke preprocessing arguments 49, 51, 52, 53
  p[53] = 2;
  return p;
}
constexpr std::array<int64_t, kBPNetParamCount> kNetParams = NetParams();

}  // namespace

constinit const int64_t* const arBPParam = kNetParams.data();

// The values are matched to BPNet's fields by position, so their order must follow its
// declaration. This template is constant; work is done on copies from BPNetCreateFrom, which get
// their activations in BPNetAllocateNet.
constinit const BPNet bpNet = {
    16,
    4,
    kNetGroups,
    kNetInputTypes,
    24,
    kNetConnSets,
    numConnectRanges,
    veltConnects,
    nullptr,
    bpWeight,
    nullptr,
    nullptr,
    384,
    134,
    1002,
    618,
    484,
    kNetConnections,
    kNetWeightBytes,
    kBPNetParamCount,
    nullptr,
    kNetParams.data(),
    0,
    0,
    kNetStreamRecords,
};

// Looks the sum up in steps of 64, table indices 0 to 355, and gives 255 beyond that. Negative
// sums are mirrored: -1 to -64 use index 0 and -65 uses index 1, each result being subtracted from
// 255. Below -22784 the answer is 0.
uint8_t BPNetSigmoidByte(int64_t sum) {
  constexpr int64_t kLargest = 22783;
  if (sum >= 0) return sum <= kLargest ? QSigLu[sum / 64] : 255;
  int64_t m = -sum - 1;
  return static_cast<uint8_t>(255 - (m <= kLargest ? QSigLu[m / 64] : 255));
}

// Walks the stream with the same cursor steps as BPNetEvaluate but tests each before use, and
// compares every node's sources with those its connection sets call for. The two walks must be
// changed together.
BPNetTableError BPNetCheckTable(const BPNet* net) {
  BPNetTableError shape = NetCheckShape(net);
  if (shape != BPNetTableError::kNone) return shape;
  const uint32_t* stream = net->conn_stream;
  long records = net->stream_records;
  if (records < 1 || NetIsRange(stream[0])) return BPNetTableError::kFirstRecord;
  long at = 1;
  // The weight cursor is always a multiple of 4. Starting at -4 means the first range must carry a
  // gap bit to bring it to 0; without one, the overlap test below fails.
  long w = -4;
  long nextFree = 0;  // the first weight byte no range has read yet
  long conns = 0;
  std::vector<long> expected;
  std::vector<long> sources;
  for (long g = net->num_input_grids; g < net->num_groups; ++g) {
    const BPNetGroup& group = net->group_table[g];
    for (long y = 0; y < group.rows; ++y) {
      for (long x = 0; x < group.cols; ++x) {
        long k = group.first + y * group.cols + x;
        if (!NetExpectedSources(net, g, x, y, &expected)) return BPNetTableError::kShape;
        sources.clear();
        long ranges = 0;
        while (at < records && NetIsRange(stream[at])) {
          uint32_t r = stream[at++];
          long count = NetRangeCount(r);
          // The low 16 bits are the distance back from the node to the range's first source. The
          // whole range must end before node k, so only activations already computed are read.
          long s = k - static_cast<long>(r & 0xFFFF);
          if (s < 0 || s + count > k) return BPNetTableError::kSources;
          // A range's weights begin at the same offset within a 4-byte word as its first source
          // does.
          long a = s & 3;
          if ((r & kBPNetGapBits) != 0) w += 4;
          if (w + a < nextFree) return BPNetTableError::kWeightOverlap;
          nextFree = w + a + count;
          if (nextFree > net->weight_bytes) return BPNetTableError::kWeightSize;
          for (long j = 0; j < count; ++j)
            sources.push_back(s + j);
          conns += count;
          // Moves to the word holding the last weight read. With a = 1 and count = 8 the weights
          // are bytes w + 1 to w + 8, and the cursor advances by 8. The next range may continue in
          // that word if its offset is beyond the last weight; otherwise it needs a gap bit.
          w += (count + a - 1) & ~3L;
          ++ranges;
        }
        if (at >= records) return BPNetTableError::kStreamEnd;
        std::sort(sources.begin(), sources.end());
        // The expected list has no duplicates, so equality also rules out a source that is read
        // twice.
        if (sources != expected) return BPNetTableError::kSources;
        if (net->range_counts != nullptr && net->range_counts[k - net->num_inputs] != ranges)
          return BPNetTableError::kRangeCounts;
        bool lastNode = k == net->num_nodes - 1;
        // The closing record also serves as the next node's header, and only the last node's may
        // carry the end bit, because that bit is what stops BPNetEvaluate.
        if (((stream[at] & kBPNetEndBit) != 0) != lastNode) return BPNetTableError::kStreamEnd;
        ++at;
      }
    }
  }
  // One opening header and one closing record per computed node make 619 of the 2,392 records; the
  // other 1,773 are ranges.
  if (at != records) return BPNetTableError::kStreamEnd;
  // The table may exceed the last weight read only by padding to a multiple of 4: for 92,104
  // bytes, reading may end at 92,101 to 92,104.
  if (nextFree != net->weight_bytes && (nextFree + 3) / 4 * 4 != net->weight_bytes)
    return BPNetTableError::kWeightSize;
  if (conns != net->num_conns) return BPNetTableError::kConnCount;
  return BPNetTableError::kNone;
}

// Copies the record alone, so the copy shares the source's tables, and BPNetDestroy frees only the
// activations and the record.
BPNet* BPNetCreateFrom(const BPNet* net) {
  auto* copy = static_cast<BPNet*>(TesAllocate(sizeof(BPNet)));
  std::memcpy(copy, net, sizeof(BPNet));
  return copy;
}

// The argument is ignored: the copy has the compiled-in network's 134 outputs.
BPNet* BPNetCreateNumOut(long) {
  return BPNetCreateFrom(&bpNet);
}

// The check comes before the allocation, so a rejected table throws, with the error code as the
// exception's argument, before any activations exist. The second argument is not used.
long BPNetLoad(BPNet* net, void*) {
  BPNetTableError error = BPNetCheckTable(net);
  if (error != BPNetTableError::kNone)
    Throw("evt.ex.Tessaly", reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
  return BPNetAllocateNet(net);
}

long BPNetAllocateNet(BPNet* net) {
  net->act_block = static_cast<uint8_t*>(TesAllocate(net->num_nodes));
  net->act = net->act_block;
  // The outputs are the last nodes, so out points into the activation block, at node 868 for the
  // compiled-in network, and must not be freed separately.
  net->out = net->act + (net->num_nodes - net->num_outputs);
  return 0;
}

void BPNetLearnEnable(BPNet* net, long flag) {
  net->learn_enable = static_cast<uint8_t>(flag);
}

namespace {

// One connection's product, which fits 16 bits (-128 x 255 to 127 x 255): 16-bit operands let the
// compiler multiply them in vector registers.
inline int32_t NetProduct(uint8_t weight, uint8_t activation) {
  return static_cast<int32_t>(static_cast<int16_t>(weight - 128)) *
         static_cast<int32_t>(static_cast<int16_t>(activation));
}

// The weighted sum of one range: each weight byte less 128 times its source's activation. A range
// holds at most 8,196 connections, so the sum stays within 32 bits. With SSE2 the bytes are widened
// to 16 bits and multiplied and summed in pairs (pmaddwd), 16, 8 and then 4 connections a step; every
// product and sum is an exact integer, so the result is the same as the plain loop's.
#if defined(__SSE2__)
int32_t NetRangeSum(const uint8_t* wp, const uint8_t* ap, long count) {
  const __m128i zero = _mm_setzero_si128();
  // The bias is subtracted after widening to 16 bits, where -128 to 127 fits without wrapping.
  const __m128i bias = _mm_set1_epi16(128);
  __m128i sums = _mm_setzero_si128();
  long j = 0;
  for (; j + 16 <= count; j += 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wp + j));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ap + j));
    sums = _mm_add_epi32(
        sums, _mm_madd_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(w, zero), bias), _mm_unpacklo_epi8(a, zero)));
    sums = _mm_add_epi32(
        sums, _mm_madd_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(w, zero), bias), _mm_unpackhi_epi8(a, zero)));
  }
  // At most 15 connections remain after the loop, so one step of 8 and one of 4 leave no more than
  // 3 for the plain loop.
  if (j + 8 <= count) {
    const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(wp + j));
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ap + j));
    sums = _mm_add_epi32(
        sums, _mm_madd_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(w, zero), bias), _mm_unpacklo_epi8(a, zero)));
    j += 8;
  }
  if (j + 4 <= count) {
    int32_t w4 = 0;
    int32_t a4 = 0;
    std::memcpy(&w4, wp + j, 4);
    std::memcpy(&a4, ap + j, 4);
    // The unused upper bytes are zero in both registers. Their weights become -128, but their
    // activations are 0, so those lanes add nothing.
    const __m128i w = _mm_cvtsi32_si128(w4);
    const __m128i a = _mm_cvtsi32_si128(a4);
    sums = _mm_add_epi32(
        sums, _mm_madd_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(w, zero), bias), _mm_unpacklo_epi8(a, zero)));
    j += 4;
  }
  // The first shuffle swaps the register's halves and the second swaps neighbouring lanes, so
  // after both additions the lowest lane holds the sum of all four.
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
  sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
  int32_t part = _mm_cvtsi128_si32(sums);
  for (; j < count; ++j)
    part += NetProduct(wp[j], ap[j]);
  return part;
}
#else
// Blocks of 16 and then of 8 have fixed lengths, so that the compiler can do each in vector registers.
int32_t NetRangeSum(const uint8_t* wp, const uint8_t* ap, long count) {
  int32_t part = 0;
  long j = 0;
  for (; j + 16 <= count; j += 16) {
    int32_t block = 0;
    for (long i = 0; i < 16; ++i)
      block += NetProduct(wp[j + i], ap[j + i]);
    part += block;
  }
  if (j + 8 <= count) {
    int32_t block = 0;
    for (long i = 0; i < 8; ++i)
      block += NetProduct(wp[j + i], ap[j + i]);
    part += block;
    j += 8;
  }
  for (; j < count; ++j)
    part += NetProduct(wp[j], ap[j]);
  return part;
}
#endif

}  // namespace

// Needs the activations allocated and the input nodes filled in. Nodes are computed in ascending
// order into the same array they are read from, so each group's results are ready for the groups
// after it.
void BPNetEvaluate(BPNet* net) {
  net->eval_flag = 0;
  const uint32_t* record = net->conn_stream;
  const uint8_t* weights = net->weights;
  uint8_t* act = net->act;
  long w = -4;
  uint32_t header = *record++;
  for (long k = net->num_inputs;; ++k) {
    // The header's low 16 bits are the node's signed bias, scaled by 256: 0xFFFF means -1 and
    // contributes -256.
    int64_t sum = static_cast<int64_t>(static_cast<int16_t>(header & 0xFFFF)) * 256;
    uint32_t r = *record++;
    // The loop ends with r holding the node's closing record, which is used below and then becomes
    // the next node's header.
    for (; NetIsRange(r); r = *record++) {
      long count = NetRangeCount(r);
      long s = k - static_cast<long>(r & 0xFFFF);
      long a = s & 3;
      if ((r & kBPNetGapBits) != 0) w += 4;
      sum += NetRangeSum(weights + w + a, act + s, count);
      w += (count + a - 1) & ~3L;
    }
    // The closing record selects the output form: from kBPNetRawLimit up, the low byte of the sum
    // is stored as it is; below it, the sum goes through the sigmoid.
    act[k] = r >= kBPNetRawLimit ? static_cast<uint8_t>(sum & 0xFF) : BPNetSigmoidByte(sum);
    // Tested before the record is taken as a header, so nothing is read past the end of the
    // stream.
    if ((r & kBPNetEndBit) != 0) break;
    header = r;
  }
}

// Leaves act_block set, and BPNetDestroy calls this itself, so a network that will be destroyed
// must not be passed here first.
void BPNetFree(BPNet* net) {
  if (net->act_block != nullptr) TesFree(net->act_block);
}

void BPNetDestroy(BPNet* net) {
  if (net == nullptr) return;
  BPNetFree(net);
  TesFree(net);
}

void BPNetCharScores(const BPNet* net, const TesCIBlock* ci, Fixed* scores) {
  // Every character code gets a score, with 0 for those outside the legal set. A first part of 0
  // marks a character that has its own output node.
  for (unsigned c = 0; c < 256; ++c) {
    if (!TesCharSetHas(ci->legal_use, c)) {
      scores[c] = 0;
    } else if (ci->compound_part1[c] == 0) {
      // An output byte times 256 is a 16.16 fraction, so the largest score is 255 x 256 = 65280,
      // just below 1.0.
      scores[c] = net->out[ci->char_to_net_node[c]] * 256;
    } else {
      unsigned o1 = ci->char_to_net_node[ci->compound_part1[c]];
      unsigned o2 = ci->char_to_net_node[ci->compound_part2[c]];
      // A compound character scores the product of its parts: two outputs of 128 give 0.5 x 0.5 =
      // 0.25, or 16384. When both parts share one node its output counts once, giving 32768
      // instead.
      scores[c] = o1 == o2 ? net->out[o1] * 256 : FixedMultiply(net->out[o1] * 256, net->out[o2] * 256);
    }
  }
}
