// The trained print network: the evaluation gives the training script's own output bytes for its
// fixture of inputs, and characters of held-out writers drawn now from the Hershey fonts (two writers
// per font, every legal code) are read with a top-1 rate above the stated floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintNet.h"
#include "tools/print/PrintCorpus.h"

namespace print_net_trained_test {
namespace {

constexpr size_t kFixtureRecord = 384 + 134;

TEST(PrintNetTrained, EvaluationGivesTheScriptsOutputBytes) {
  std::ifstream in(VELTOR_PRINT_NET_FIXTURE, std::ios::binary);
  ASSERT_TRUE(in) << VELTOR_PRINT_NET_FIXTURE;
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(data.size() % kFixtureRecord, 0u);
  ASSERT_GE(data.size() / kFixtureRecord, 16u);
  BPNet* net = BPNetCreateNumOut(134);
  BPNetLoad(net, nullptr);
  for (size_t r = 0; r < data.size() / kFixtureRecord; ++r) {
    const uint8_t* record = data.data() + r * kFixtureRecord;
    std::copy(record, record + 384, net->act);
    BPNetEvaluate(net);
    for (size_t o = 0; o < 134; ++o)
      ASSERT_EQ(net->out[o], record[384 + o]) << "record " << r << " output " << o;
  }
  BPNetDestroy(net);
}

// The floor: about 3 points below the benchmark's held-out top-1 (print_net_bench: 96.45 %).
constexpr double kHeldOutTopOneFloor = 0.940;

TEST(PrintNetTrained, HeldOutWritersAreReadAboveTheFloor) {
  const char* fonts[] = {"futural", "rowmans", "scripts"};
  std::vector<unsigned> codes = print_corpus::LegalCodes();
  ASSERT_EQ(codes.size(), 166u);
  // The corpus lights every output through some legal code (the marks through the compounds).
  std::vector<bool> lit(134, false);
  for (unsigned code : codes) {
    uint8_t o1 = 255, o2 = 255;
    print_corpus::CodeOutputs(code, &o1, &o2);
    ASSERT_NE(o1, 255) << code;
    lit[o1] = true;
    if (o2 != 255) lit[o2] = true;
  }
  EXPECT_EQ(std::count(lit.begin(), lit.end(), true), 134);
  BPNet* net = BPNetCreateNumOut(134);
  BPNetLoad(net, nullptr);
  long right = 0;
  long total = 0;
  for (int f = 0; f < 3; ++f) {
    print_corpus::Font font;
    std::string path = std::string(VELTOR_HERSHEY_FONTS) + "/" + fonts[f] + ".jhf";
    if (!print_corpus::ReadHersheyFont(path, &font)) GTEST_SKIP() << "no " << path << " (hershey-fonts-data)";
    for (int w = 0; w < 2; ++w) {
      print_corpus::Writer writer = print_corpus::MakeWriter(9000 + static_cast<uint32_t>(f * 100 + w));
      for (unsigned code : codes) {
        print_corpus::Glyph glyph = print_corpus::CharacterGlyph(font, code);
        ASSERT_FALSE(glyph.empty()) << code;
        Fixed scores[256];
        const unsigned best =
            print_corpus::ReadSample(net, print_corpus::DrawSample(glyph, writer, code, 0), scores);
        // Codes that share their outputs score alike: either reading is right.
        right += print_corpus::SameOutputs(code, best) ? 1 : 0;
        ++total;
      }
    }
  }
  double rate = static_cast<double>(right) / static_cast<double>(total);
  std::printf("held-out top-1: %.4f of %ld\n", rate, total);
  EXPECT_GE(rate, kHeldOutTopOneFloor);
  BPNetDestroy(net);
}

}  // namespace
}  // namespace print_net_trained_test
