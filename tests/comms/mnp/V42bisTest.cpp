// V.42bis: round trips through the project's own encoder and decoder, both directions against libspandsp's
// V.42bis, and the decoder's answer to codewords and step-ups that break the rules.
#include "comms/mnp/V42bis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

// spandsp's headers need telephony.h first.
extern "C" {
#include <spandsp/telephony.h>

#include <spandsp/async.h>

#include <spandsp/v42bis.h>
}

namespace V42bisTest {

using Bytes = std::vector<uint8_t>;

void Append(void* context, uint8_t byte) {
  static_cast<Bytes*>(context)->push_back(byte);
}

// One block for one direction at a time, so N2 may reach 2048.
struct Codec {
  Codec(int direction, int N2, int N7) {
    EXPECT_EQ(V42CreateCompressVars(&vars), 0);
    EXPECT_EQ(V42InitCompress(vars, direction, N2, N7, Append, Append, &out), 0);
  }
  ~Codec() { V42DisposeCompressVars(vars); }
  TCompressVars* vars = nullptr;
  Bytes out;
};

enum class EInput { kText, kRandom, kRepeated, kMixed, kZeros };

Bytes MakeInput(std::mt19937& random, EInput kind, size_t size) {
  static const char* kWords[] = {"the ",  "quick ", "brown ", "fox ",    "jumps ", "over ", "lazy ",
                                 "dog. ", "Names ", "and ",   "places ", "\n",     "1997 ", "link "};
  Bytes input;
  while (input.size() < size) {
    EInput piece = kind == EInput::kMixed ? static_cast<EInput>(random() % 5) : kind;
    switch (piece) {
      case EInput::kText: {
        const char* word = kWords[random() % 14];
        input.insert(input.end(), word, word + std::char_traits<char>::length(word));
        break;
      }
      case EInput::kRandom:
        for (int i = 0; i < 64; ++i)
          input.push_back(static_cast<uint8_t>(random()));
        break;
      case EInput::kRepeated:
        input.insert(input.end(), 300 + random() % 700, static_cast<uint8_t>(random()));
        break;
      case EInput::kZeros:
        input.insert(input.end(), 1 + random() % 20, 0);
        break;
      default:
        break;
    }
  }
  input.resize(size);
  return input;
}

// Encodes with the project's encoder, flushing at random points (and at the end); answers the pieces
// between flushes, each ending on an octet boundary.
Bytes ProjectEncode(std::mt19937& random, const Bytes& input, int N2, int N7, std::vector<size_t>* flushes) {
  Codec codec(kV42EncodeOnly, N2, N7);
  for (size_t i = 0; i < input.size(); ++i) {
    BTEncode(codec.vars, input[i]);
    if (random() % 500 == 0) {
      BTFlush(codec.vars);
      if (flushes) flushes->push_back(codec.out.size());
    }
  }
  BTFlush(codec.vars);
  return codec.out;
}

Bytes ProjectDecode(const Bytes& coded, int N2, int N7, long* error = nullptr) {
  Codec codec(kV42DecodeOnly, N2, N7);
  long result = 0;
  for (uint8_t byte : coded)
    if ((result = BTDecode(codec.vars, byte)) != 0) break;
  if (error) *error = result;
  return codec.out;
}

void AppendMessage(void* context, const uint8_t* message, int length) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), message, message + length);
}

struct SpanDSP {
  SpanDSP(int N2, int N7) {
    state = v42bis_init(nullptr, V42BIS_P0_BOTH_DIRECTIONS, N2, N7, AppendMessage, &encoded, 1024,
                        AppendMessage, &decoded, 1024);
  }
  ~SpanDSP() { v42bis_free(state); }
  v42bis_state_t* state;
  Bytes encoded, decoded;
};

struct Parameters {
  int N2, N7;
};
constexpr Parameters kParameters[] = {{512, 250},  {512, 32},  {1024, 32},
                                      {1024, 250}, {2048, 32}, {2048, 250}};
constexpr EInput kInputs[] = {EInput::kText, EInput::kRandom, EInput::kRepeated, EInput::kMixed};

TEST(V42bis, RoundTripsThroughTheProjectsOwnCoder) {
  std::mt19937 random(42);
  for (const Parameters& p : kParameters) {
    for (EInput kind : {EInput::kText, EInput::kRandom, EInput::kRepeated, EInput::kMixed, EInput::kZeros}) {
      Bytes input = MakeInput(random, kind, 60000);
      Bytes coded = ProjectEncode(random, input, p.N2, p.N7, nullptr);
      long error = 0;
      Bytes decoded = ProjectDecode(coded, p.N2, p.N7, &error);
      EXPECT_EQ(error, 0);
      ASSERT_TRUE(decoded == input) << p.N2 << "/" << p.N7 << " kind " << static_cast<int>(kind);
      if (kind == EInput::kText) {
        EXPECT_LT(coded.size(), input.size() / 2);
      } else if (kind == EInput::kRandom) {
        EXPECT_LT(coded.size(), input.size() + input.size() / 20);
      }
    }
  }
}

// A link's two ends, each with one block for its encoder and its decoder.
struct End {
  static void Coded(void* context, uint8_t byte) { static_cast<End*>(context)->coded.push_back(byte); }
  static void Decoded(void* context, uint8_t byte) { static_cast<End*>(context)->decoded.push_back(byte); }
  TCompressVars* vars = nullptr;
  Bytes coded, decoded;
};

// Both ends code and decode at once, a piece at a time, with N2 1024 each way: the two dictionaries
// share each end's block without touching one another.
TEST(V42bis, BothDirectionsShareOneBlock) {
  std::mt19937 random(3);
  const Bytes input[2] = {MakeInput(random, EInput::kMixed, 60000), MakeInput(random, EInput::kText, 60000)};
  End ends[2];
  for (End& end : ends) {
    ASSERT_EQ(V42CreateCompressVars(&end.vars), 0);
    ASSERT_EQ(V42InitCompress(end.vars, kV42BothDirections, 1024, 250, End::Coded, End::Decoded, &end), 0);
  }
  size_t at[2] = {0, 0}, taken[2] = {0, 0};
  while (at[0] < input[0].size() || at[1] < input[1].size()) {
    for (int side = 0; side < 2; ++side) {
      const size_t piece = std::min<size_t>(1 + random() % 3000, input[side].size() - at[side]);
      for (size_t k = 0; k < piece; ++k)
        BTEncode(ends[side].vars, input[side][at[side]++]);
      if (piece != 0) BTFlush(ends[side].vars);
      // The other end decodes what this one has coded so far.
      End& other = ends[1 - side];
      for (; taken[side] < ends[side].coded.size(); ++taken[side])
        ASSERT_EQ(BTDecode(other.vars, ends[side].coded[taken[side]]), 0);
    }
  }
  EXPECT_TRUE(ends[1].decoded == input[0]);
  EXPECT_TRUE(ends[0].decoded == input[1]);
  EXPECT_LT(ends[0].coded.size(), input[0].size());
  EXPECT_LT(ends[1].coded.size(), input[1].size());
  // A dictionary of 2048 entries each way does not fit one block.
  EXPECT_EQ(V42InitCompress(ends[0].vars, kV42BothDirections, 2048, 250, End::Coded, End::Decoded, &ends[0]),
            kV42ProtocolError);
  for (End& end : ends)
    V42DisposeCompressVars(end.vars);
}

TEST(V42bis, RandomInputGoesTransparentAndComesBack) {
  std::mt19937 random(9);
  Bytes input = MakeInput(random, EInput::kRandom, 2000);
  Bytes text = MakeInput(random, EInput::kText, 4000);
  input.insert(input.end(), text.begin(), text.end());
  Codec codec(kV42EncodeOnly, 1024, 250);
  size_t i = 0;
  for (; i < 200; ++i)
    BTEncode(codec.vars, input[i]);
  EXPECT_TRUE(codec.vars->encTransparent);
  for (; i < input.size(); ++i)
    BTEncode(codec.vars, input[i]);
  EXPECT_FALSE(codec.vars->encTransparent);
  BTFlush(codec.vars);
  EXPECT_TRUE(ProjectDecode(codec.out, 1024, 250) == input);
}

TEST(V42bis, ProjectOutputDecodesWithSpanDSP) {
  std::mt19937 random(1024);
  for (const Parameters& p : kParameters) {
    for (EInput kind : kInputs) {
      Bytes input = MakeInput(random, kind, 40000);
      Bytes coded = ProjectEncode(random, input, p.N2, p.N7, nullptr);
      SpanDSP peer(p.N2, p.N7);
      // This program's coders start in compressed mode, spandsp's in transparent mode: escape and ECM
      // bring spandsp's decoder to where the project's encoder starts.
      const uint8_t ecm[2] = {0x00, kV42ECM};
      v42bis_decompress(peer.state, ecm, 2);
      v42bis_decompress(peer.state, coded.data(), static_cast<int>(coded.size()));
      v42bis_decompress_flush(peer.state);
      if (peer.decoded.size() != input.size()) {
        size_t same = 0;
        while (same < peer.decoded.size() && peer.decoded[same] == input[same])
          ++same;
        ADD_FAILURE() << "first difference at " << same << ": "
                      << std::string(input.begin() + static_cast<long>(same > 40 ? same - 40 : 0),
                                     input.begin() + static_cast<long>(same + 10));
      }
      ASSERT_EQ(peer.decoded.size(), input.size())
          << p.N2 << "/" << p.N7 << " kind " << static_cast<int>(kind);
      EXPECT_TRUE(peer.decoded == input) << p.N2 << "/" << p.N7 << " kind " << static_cast<int>(kind);
    }
  }
}

TEST(V42bis, SpanDSPOutputDecodesWithTheProject) {
  std::mt19937 random(250);
  for (const Parameters& p : kParameters) {
    for (EInput kind : kInputs) {
      Bytes input = MakeInput(random, kind, 40000);
      SpanDSP peer(p.N2, p.N7);
      // Flushes at random points, as the link does when the client's data runs out.
      size_t at = 0;
      while (at < input.size()) {
        size_t piece = std::min<size_t>(input.size() - at, 1 + random() % 3000);
        v42bis_compress(peer.state, input.data() + at, static_cast<int>(piece));
        if (random() % 2) v42bis_compress_flush(peer.state);
        at += piece;
      }
      v42bis_compress_flush(peer.state);
      // spandsp's encoder starts in transparent mode: ETM (a 9-bit 0, padded) takes the project's decoder
      // there first.
      Bytes coded = {0x00, 0x00};
      coded.insert(coded.end(), peer.encoded.begin(), peer.encoded.end());
      long error = 0;
      Bytes decoded = ProjectDecode(coded, p.N2, p.N7, &error);
      EXPECT_EQ(error, 0);
      ASSERT_EQ(decoded.size(), input.size()) << p.N2 << "/" << p.N7 << " kind " << static_cast<int>(kind);
      EXPECT_TRUE(decoded == input) << p.N2 << "/" << p.N7 << " kind " << static_cast<int>(kind);
    }
  }
}

TEST(V42bis, UndefinedCodewordsAndStepUpsPastTheLargestWidthAreProtocolErrors) {
  // 9-bit codewords packed from bit 0: 259 (the first entry, not yet made), then anything.
  struct Case {
    const char* what;
    Bytes coded;
    int N2;
  } cases[] = {
      {"first free entry", {0x03, 0x03}, 512},
      // 'a' (100), then 260: 259 is 'a'+next only after the next codeword, 260 is never made yet.
      {"entry beyond the next", {0x64, 0x08, 0x02}, 512},
      // STEPUP (2) at 9 bits with N2 512: no wider codeword exists.
      {"step-up past 9 bits", {0x02, 0x00}, 512},
      // Two STEPUPs with N2 1024: the second passes 10 bits.
      {"step-up past 10 bits", {0x02, 0x04, 0x00, 0x00}, 1024},
  };
  for (const Case& c : cases) {
    long error = 0;
    Bytes decoded = ProjectDecode(c.coded, c.N2, 250, &error);
    EXPECT_EQ(error, kV42ProtocolError) << c.what;
  }
  // After an error every later byte answers it too, and nothing more is delivered.
  Codec codec(kV42DecodeOnly, 512, 250);
  EXPECT_EQ(BTDecode(codec.vars, 0x03), 0);
  EXPECT_EQ(BTDecode(codec.vars, 0x03), kV42ProtocolError);
  EXPECT_EQ(BTDecode(codec.vars, 0x64), kV42ProtocolError);
  EXPECT_TRUE(codec.out.empty());
}

TEST(V42bis, UnknownCommandInTransparentModeIsAProtocolError) {
  Codec codec(kV42DecodeOnly, 512, 250);
  // ETM at 9 bits, padded: then transparent octets; escape (0) followed by 7 is no command.
  EXPECT_EQ(BTDecode(codec.vars, 0x00), 0);
  EXPECT_EQ(BTDecode(codec.vars, 0x00), 0);
  EXPECT_TRUE(codec.vars->decTransparent);
  EXPECT_EQ(BTDecode(codec.vars, 'x'), 0);
  EXPECT_EQ(BTDecode(codec.vars, 0x00), 0);
  EXPECT_EQ(BTDecode(codec.vars, kV42EID), 0);
  EXPECT_EQ(BTDecode(codec.vars, 51), 0);  // the escape moved on to 51
  EXPECT_EQ(BTDecode(codec.vars, 7), kV42ProtocolError);
  EXPECT_EQ(codec.out, (Bytes{'x', 0}));
}

TEST(V42bis, RandomBytesNeverCrashTheDecoder) {
  std::mt19937 random(77);
  for (int round = 0; round < 200; ++round) {
    Bytes junk(1 + random() % 400);
    for (uint8_t& b : junk)
      b = static_cast<uint8_t>(random());
    ProjectDecode(junk, round % 2 ? 2048 : 512, 6 + round % 245);
  }
}

}  // namespace V42bisTest
