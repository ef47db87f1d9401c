// The print network: the byte sigmoid and its edges, the evaluation of a small hand-made network laid
// out as the compiled one (ranges, gap flags, the running weight offset, raw nodes, the end bit)
// against a direct computation, the load check's refusals, the compiled-in table's shape, and the
// character scores with compounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"

namespace print_net_test {
namespace {

// Bin i stands for the sums 64i to 64i+63 and takes the logistic curve at their middle, 64i+32,
// scaled by 4096. Bin 0 gives 256 / (1 + e^-0.0078), about 128.5, floored to 128. The cap keeps a
// quotient that rounds to 256 from wrapping to 0 in the byte.
uint8_t RuleSigmoid(long i) {
  double v = std::floor(256.0 / (1.0 + std::exp(-(64.0 * static_cast<double>(i) + 32.0) / 4096.0)));
  return static_cast<uint8_t>(v > 255.0 ? 255.0 : v);
}

TEST(PrintNet, SigmoidTableFollowsItsRule) {
  for (long i = 0; i < 360; ++i)
    EXPECT_EQ(QSigLu[i], RuleSigmoid(i)) << i;
  // Fixed numbers beside the formula, so an error shared by rule and table still shows. Indices
  // 354 and 355 straddle the step where the byte first reaches 255.
  struct Case {
    long index;
    int value;
  } cases[] = {{0, 128},   {1, 129},   {32, 159},  {64, 187}, {128, 225},
               {255, 251}, {354, 254}, {355, 255}, {359, 255}};
  for (const Case& c : cases)
    EXPECT_EQ(QSigLu[c.index], c.value) << c.index;
}

TEST(PrintNet, ByteCurveEdgesAndSymmetry) {
  // A negative sum gives 255 minus the byte of -sum - 1: -64 becomes 63, still bin 0, so 255 - 128
  // = 127, while -65 becomes 64, bin 1, so 255 - 129 = 126.
  struct Case {
    int64_t sum;
    int byte;
  } cases[] = {{0, 128},    {-1, 127},   {63, 128},      {64, 129},         {22783, 255}, {22784, 255},
               {-22784, 0}, {-22785, 0}, {1 << 30, 255}, {-(1LL << 40), 0}, {-64, 127},   {-65, 126}};
  for (const Case& c : cases)
    EXPECT_EQ(BPNetSigmoidByte(c.sum), c.byte) << c.sum;
  // The step 7 shares no factor with the bin width 64, so the samples meet every offset within a
  // bin; the range runs past saturation at both ends.
  for (int64_t s = -30000; s <= 30000; s += 7)
    EXPECT_EQ(BPNetSigmoidByte(s) + BPNetSigmoidByte(-s - 1), 255) << s;
}

// A small network of the compiled one's kind: 12 inputs, 6 hidden nodes each seeing 7 inputs from its
// own column on (so the ranges start at every alignment), 2 outputs seeing all hidden nodes.
struct SmallNet {
  BPNetGroup groups[3] = {{1, 12, 0, 0, kBPNetInputGroup, 0, 0, 0},
                          {1, 6, 0, 0, kBPNetComputedGroup, 12, 0, 0},
                          {1, 2, 0, 0, kBPNetComputedGroup, 18, 0, 0}};
  // Six windows of 7 sources, one apart, run from 0..6 to 5..11 and so just fit the 12 inputs.
  BPNetConnSet sets[2] = {{0, 7, 1, 0, 0, 1, 0, 1, 6, 1, 0, 0, 1, 1, 0, 0},
                          {1, 6, 1, 0, 0, 0, 0, 2, 2, 1, 0, 0, 1, 1, 0, 0}};
  const char* types[1] = {"StrokeCount"};
  std::vector<uint32_t> stream;
  std::vector<uint8_t> weights;
  std::vector<uint8_t> rangeCounts;
  std::vector<std::vector<int>> w;  // per computed node, per source
  std::vector<int> bias;
  std::vector<long> firstSource;
  std::vector<long> count;
  // Points into this object's own arrays and vectors, so a SmallNet must stay where it was built,
  // and a vector that grows later needs its pointer set again.
  BPNet net{};

  explicit SmallNet(uint32_t seed, uint32_t lastCloser = kBPNetEndBit) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> wd(-127, 127);
    std::uniform_int_distribution<int> bd(-400, 400);
    for (long k = 12; k < 20; ++k) {
      firstSource.push_back(k < 18 ? k - 12 : 12);
      count.push_back(k < 18 ? 7 : 6);
    }
    // The running offset starts one word before the weights: for node 12, -4 + 0 lies below
    // nextFree 0, so the gap flag moves it to 0 and the weights fill bytes 0..6.
    long wOffset = -4;
    long nextFree = 0;
    // 128 encodes weight 0, so bytes skipped by a gap are neutral. The 256 bytes are working room;
    // the layout reaches 66.
    weights.assign(256, 128);
    for (size_t i = 0; i < 8; ++i) {
      long k = 12 + static_cast<long>(i);
      bias.push_back(bd(rng));
      // A node opens with a header whose low 16 bits are its bias in two's complement; the header
      // also closes the node before it.
      stream.push_back(static_cast<uint32_t>(bias.back()) & 0xFFFF);
      // Weights keep the alignment of their sources: a range whose first source is node 5 starts
      // at byte 1 of a 4-byte word.
      long a = firstSource[i] & 3;
      bool gap = wOffset + a < nextFree;
      if (gap) wOffset += 4;
      // The top 14 bits hold 4 - count, bit 16 the gap flag, and the low 16 bits the distance back
      // to the first source. Node 12 with 7 sources stores -3 (0x3FFD) and distance 12.
      stream.push_back((static_cast<uint32_t>(4 - count[i]) & 0x3FFF) << 18 | (gap ? 0x10000u : 0u) |
                       static_cast<uint32_t>(k - firstSource[i]));
      std::vector<int> nodeWeights;
      for (long j = 0; j < count[i]; ++j) {
        nodeWeights.push_back(wd(rng));
        weights[static_cast<size_t>(wOffset + a + j)] = static_cast<uint8_t>(nodeWeights.back() + 128);
      }
      w.push_back(nodeWeights);
      nextFree = wOffset + a + count[i];
      // Advances to the word holding the range's last weight, not past it, so the next range may
      // share that word. Node 14 fills 18..24 and leaves the offset at 24; node 15, at alignment
      // 3, starts at 27 and needs no gap.
      wOffset += (count[i] + a - 1) & ~3L;
      rangeCounts.push_back(1);
    }
    stream.push_back(lastCloser);
    // Rounds up to whole words: the last weight is byte 65, so 66 becomes 68.
    weights.resize(static_cast<size_t>((nextFree + 3) / 4 * 4));
    net.num_groups = 3;
    net.num_input_grids = 1;
    net.group_table = groups;
    net.input_types = types;
    net.num_conn_sets = 2;
    net.conn_set_table = sets;
    net.range_counts = rangeCounts.data();
    net.conn_stream = stream.data();
    net.weights = weights.data();
    net.num_inputs = 12;
    net.num_outputs = 2;
    net.num_nodes = 20;
    net.num_computed = 8;
    net.num_hidden = 6;
    net.num_conns = 6 * 7 + 2 * 6;
    net.weight_bytes = static_cast<long>(weights.size());
    net.stream_records = static_cast<long>(stream.size());
  }

  // The nodes computed directly from the weight lists, the sigmoid taken from its rule.
  std::vector<int> Direct(const std::vector<uint8_t>& inputs, bool lastRaw) const {
    std::vector<int> act(inputs.begin(), inputs.end());
    act.resize(20);
    // Ascending order matters: the outputs read the hidden bytes stored by earlier passes.
    for (size_t i = 0; i < 8; ++i) {
      int64_t sum = static_cast<int64_t>(bias[i]) * 256;
      for (long j = 0; j < count[i]; ++j)
        sum +=
            static_cast<int64_t>(w[i][static_cast<size_t>(j)]) * act[static_cast<size_t>(firstSource[i] + j)];
      int byte;
      // Index 7 is node 19, the last one, which the stream's final record closes; a raw limit
      // there replaces the sigmoid with the sum's low byte.
      if (lastRaw && i == 7)
        byte = static_cast<int>(sum & 0xFF);
      else if (sum >= 0)
        byte = sum <= 22783 ? RuleSigmoid(static_cast<long>(sum / 64)) : 255;
      else
        byte = 255 - (-sum - 1 <= 22783 ? RuleSigmoid(static_cast<long>((-sum - 1) / 64)) : 255);
      act[12 + i] = byte;
    }
    return act;
  }
};

TEST(PrintNet, SmallNetworkEvaluatesAsTheDirectSums) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SmallNet small(seed);
    ASSERT_EQ(BPNetCheckTable(&small.net), BPNetTableError::kNone);
    BPNet* net = BPNetCreateFrom(&small.net);
    ASSERT_EQ(BPNetLoad(net, nullptr), 0);
    EXPECT_EQ(net->out, net->act + 18);
    std::mt19937 rng(seed * 77);
    std::vector<uint8_t> inputs(12);
    for (uint8_t& v : inputs)
      v = static_cast<uint8_t>(rng() & 0xFF);
    // Inputs go in after the load and before the evaluation, straight into the first 12
    // activations.
    std::copy(inputs.begin(), inputs.end(), net->act);
    BPNetEvaluate(net);
    std::vector<int> expected = small.Direct(inputs, false);
    for (size_t k = 12; k < 20; ++k)
      EXPECT_EQ(net->act[k], expected[k]) << "seed " << seed << " node " << k;
    BPNetDestroy(net);
  }
}

TEST(PrintNet, GapFlagsMoveWeightsToTheNextWord) {
  // Node 12's range starts at alignment 0 and fills bytes 0..6; node 13's starts at alignment 1, which
  // would reuse byte 5 of the same word, so its range carries a gap flag.
  SmallNet small(3);
  EXPECT_NE(small.stream[1] & kBPNetGapBits, 0u);  // the first range always (W starts at -4)
  EXPECT_NE(small.stream[3] & kBPNetGapBits, 0u);
  // Without the flag node 13 would start at 4 + 1 = byte 5, while node 12 already holds bytes
  // 0..6.
  small.stream[3] &= ~kBPNetGapBits;
  EXPECT_EQ(BPNetCheckTable(&small.net), BPNetTableError::kWeightOverlap);
}

TEST(PrintNet, RawClosingHeaderKeepsTheLowByteOfTheSum) {
  SmallNet small(5, kBPNetEndBit | kBPNetRawLimit);
  ASSERT_EQ(BPNetCheckTable(&small.net), BPNetTableError::kNone);
  BPNet* net = BPNetCreateFrom(&small.net);
  BPNetLoad(net, nullptr);
  std::vector<uint8_t> inputs = {255, 0, 17, 200, 3, 99, 128, 1, 250, 64, 32, 16};
  std::copy(inputs.begin(), inputs.end(), net->act);
  BPNetEvaluate(net);
  std::vector<int> expected = small.Direct(inputs, true);
  for (size_t k = 12; k < 20; ++k)
    EXPECT_EQ(net->act[k], expected[k]) << k;
  BPNetDestroy(net);
}

TEST(PrintNet, AllZeroInputsLeaveFirstLayerNodesToTheirBias) {
  SmallNet small(9);
  BPNet* net = BPNetCreateFrom(&small.net);
  BPNetLoad(net, nullptr);
  std::fill(net->act, net->act + 12, 0);
  BPNetEvaluate(net);
  // Outputs are left out because they also see the hidden bytes. A bias of 10 gives the sum 2560,
  // bin 40, byte 167; from 89 up, 89 * 256 = 22784 saturates at 255.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(net->act[12 + i], BPNetSigmoidByte(static_cast<int64_t>(small.bias[i]) * 256)) << i;
  BPNetDestroy(net);
}

TEST(PrintNet, LoadCheckRefusesMalformedTables) {
  // Each case spoils a fresh network in one place. Even stream indices are headers and odd ones
  // ranges, so stream[3] is node 13's range; taking 1 << 18 from a range record lengthens it by
  // one source.
  struct Case {
    const char* what;
    void (*spoil)(SmallNet*);
    BPNetTableError error;
  } cases[] = {
      {"opens with a range", [](SmallNet* s) { s->stream[0] = s->stream[1]; }, BPNetTableError::kFirstRecord},
      {"source moved", [](SmallNet* s) { s->stream[3] += 1; }, BPNetTableError::kSources},
      {"source above the node", [](SmallNet* s) { s->stream[1] &= ~0xFFFFu; }, BPNetTableError::kSources},
      {"source below node 0", [](SmallNet* s) { s->stream[1] |= 0xFFFF; }, BPNetTableError::kSources},
      {"range too long", [](SmallNet* s) { s->stream[1] -= 1u << 18; }, BPNetTableError::kSources},
      {"end bit missing", [](SmallNet* s) { s->stream.back() = 0; }, BPNetTableError::kStreamEnd},
      {"end bit early", [](SmallNet* s) { s->stream[2] |= kBPNetEndBit; }, BPNetTableError::kStreamEnd},
      {"stream cut short", [](SmallNet* s) { s->net.stream_records -= 2; }, BPNetTableError::kStreamEnd},
      {"records left over", [](SmallNet* s) { s->stream.push_back(0); }, BPNetTableError::kStreamEnd},
      {"range count", [](SmallNet* s) { s->rangeCounts[4] = 2; }, BPNetTableError::kRangeCounts},
      {"weights short", [](SmallNet* s) { s->net.weight_bytes -= 8; }, BPNetTableError::kWeightSize},
      {"weights long", [](SmallNet* s) { s->net.weight_bytes += 8; }, BPNetTableError::kWeightSize},
      {"connections", [](SmallNet* s) { s->net.num_conns += 1; }, BPNetTableError::kConnCount},
      {"group gap", [](SmallNet* s) { s->groups[2].first = 19; }, BPNetTableError::kShape},
      {"window outside", [](SmallNet* s) { s->sets[0].field_w = 8; }, BPNetTableError::kShape},
      {"outputs", [](SmallNet* s) { s->net.num_outputs = 3; }, BPNetTableError::kShape},
  };
  for (const Case& c : cases) {
    SmallNet small(11);
    c.spoil(&small);
    // push_back may have moved the vector, so the pointer is taken again.
    small.net.conn_stream = small.stream.data();
    // 17 is the untouched length, 8 headers, 8 ranges and the closing record. The case that cuts
    // the count to 15 keeps its value; the others follow the vector's size.
    if (small.net.stream_records == 17) small.net.stream_records = static_cast<long>(small.stream.size());
    EXPECT_EQ(BPNetCheckTable(&small.net), c.error) << c.what;
  }
  SmallNet small(11);
  small.stream[3] += 1;
  BPNet* net = BPNetCreateFrom(&small.net);
  TExceptionHandler handler;
  // A refused load throws, with the table error carried as the exception's data pointer value, and
  // leaves no activation block; destroying the network must still work then.
  Exception* e = handler.Run([&] { BPNetLoad(net, nullptr); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.Tessaly");
  EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), static_cast<intptr_t>(BPNetTableError::kSources));
  EXPECT_EQ(net->act_block, nullptr);
  BPNetDestroy(net);
  BPNetDestroy(nullptr);
}

TEST(PrintNet, CompiledTableLoadsWithTheNetworkShape) {
  EXPECT_EQ(BPNetCheckTable(&bpNet), BPNetTableError::kNone);
  EXPECT_EQ(bpNet.stream_records, 2392);
  EXPECT_EQ(bpNet.num_conns, 90540);
  long ranges = 0;
  for (long i = 0; i < bpNet.num_computed; ++i)
    ranges += bpNet.range_counts[i];
  // One header per node, one record per range and one closing record: 1773 + 618 + 1 = 2392.
  EXPECT_EQ(ranges + bpNet.num_computed + 1, bpNet.stream_records);
  struct Group {
    long first;
    long n;
    int ranges;
  } groups[] = {{384, 49, 8}, {433, 14, 7}, {447, 14, 8}, {461, 14, 6},  {475, 14, 8},  {489, 25, 10},
                {514, 9, 1},  {523, 9, 14}, {532, 80, 1}, {612, 136, 1}, {748, 120, 2}, {868, 134, 1}};
  for (const Group& g : groups)
    for (long k = g.first; k < g.first + g.n; ++k)
      EXPECT_EQ(bpNet.range_counts[k - 384], g.ranges) << k;
  // The requested output count does not change the network: each of the three values yields 134
  // outputs from node 868 on.
  for (long numOut : {0L, 134L, 500L}) {
    BPNet* net = BPNetCreateNumOut(numOut);
    EXPECT_EQ(BPNetLoad(net, nullptr), 0);
    EXPECT_EQ(net->num_outputs, 134);
    EXPECT_EQ(net->out - net->act, 868);
    BPNetLearnEnable(net, 0x101);
    EXPECT_EQ(net->learn_enable, 1);
    std::fill(net->act, net->act + 384, 0);
    BPNetEvaluate(net);
    // With zero inputs node 384 is left with its bias. The int16_t cast restores the sign that the
    // 16-bit field drops.
    EXPECT_EQ(net->act[384], BPNetSigmoidByte(static_cast<int16_t>(bpNet.conn_stream[0] & 0xFFFF) * 256LL));
    BPNetDestroy(net);
  }
}

TEST(PrintNet, OutputTablesCoverTheLegalCodes) {
  std::set<int> outputs;
  for (long i = 0; i < kTesNetOutputs; ++i) {
    outputs.insert(tesCharOfNetNode[i]);
    // The round trip also proves that no two outputs name the same code.
    EXPECT_EQ(tesCharToNetNode[tesCharOfNetNode[i]], i);
    EXPECT_TRUE(TesCharSetHas(&tesCharLegalNet, tesCharOfNetNode[i]));
  }
  EXPECT_EQ(outputs.size(), 134u);
  EXPECT_EQ(tesCharOfNetNode[77], 0xA1);
  EXPECT_EQ(tesCharOfNetNode[93], 0xA3);
  EXPECT_EQ(tesCharOfNetNode[133], 0xFB);
  long legal = 0;
  long compounds = 0;
  for (unsigned c = 0; c < 256; ++c) {
    // Counted before the legality filter, so the total of 54 takes in every code with a first
    // part.
    if (tesCharCompoundPart1[c] != 0) ++compounds;
    if (!TesCharSetHas(&tesCharLegalUse, c)) continue;
    ++legal;
    bool own = TesCharSetHas(&tesCharLegalNet, c);
    // A code may have both: 0x8C has its own output and is also scored as a compound with 0xFB.
    EXPECT_TRUE(own || tesCharCompoundPart1[c] != 0) << c;
    if (tesCharCompoundPart1[c] != 0) {
      EXPECT_TRUE(TesCharSetHas(&tesCharLegalNet, tesCharCompoundPart1[c])) << c;
      EXPECT_TRUE(TesCharSetHas(&tesCharLegalNet, tesCharCompoundPart2[c])) << c;
    }
  }
  EXPECT_EQ(legal, 166);
  EXPECT_EQ(compounds, 54);
  for (unsigned mark : {0xABu, 0xFAu, 0xF6u, 0xACu, 0xF7u, 0xFBu})
    EXPECT_FALSE(TesCharSetHas(&tesCharLegalUse, mark)) << mark;
}

TEST(PrintNet, CharacterScoresWithCompounds) {
  uint8_t act[1002] = {};
  // A plain copy of the compiled table borrowing a stack array of 868 + 134 = 1002 activations, so
  // it is neither loaded nor destroyed.
  BPNet net = bpNet;
  net.act = act;
  net.out = act + 868;
  // Distinct nonzero bytes, 100 to 233, make a wrongly chosen output visible and set a real score
  // apart from an unreported 0.
  for (long i = 0; i < 134; ++i)
    net.out[i] = static_cast<uint8_t>(i + 100);
  Fixed scores[256];
  BPNetCharScores(&net, &tesCI, scores);
  // Byte times 256 is a 16.16 fraction below one: output 77 holds 177 and scores 45312, about
  // 0.69. Compounds multiply two such fractions, so no score can pass 0xFF00.
  auto out = [&](unsigned code) { return static_cast<Fixed>(net.out[tesCharToNetNode[code]]) * 256; };
  EXPECT_EQ(scores[0x41], out('A'));
  EXPECT_EQ(scores[0x6F], net.out[77] * 256);  // 'o' and 0xA1, drawn alike, share output 77
  EXPECT_EQ(scores[0xA1], net.out[77] * 256);
  EXPECT_EQ(scores[0x22], out(0xE3));
  EXPECT_EQ(scores[0x87], FixedMultiply(out(0x8C), out(0xAB)));
  EXPECT_EQ(scores[0x8C], FixedMultiply(out(0x8C), out(0xFB)));
  EXPECT_EQ(scores[0xAB], 0);  // a mark has an output but is never reported
  EXPECT_EQ(scores[0x20], 0);
  EXPECT_EQ(scores[0x7F], 0);
  for (unsigned c = 0; c < 256; ++c)
    EXPECT_LE(scores[c], 0xFF00) << c;
}

}  // namespace
}  // namespace print_net_test
