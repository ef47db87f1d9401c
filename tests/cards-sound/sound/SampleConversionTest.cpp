// Sample conversions and the two rate converters: the encodings' values at their edges, mu-law
// against ffmpeg's pcm_mulaw over every input, the repeat-or-drop converter's error terms, and the
// filtered converter's frequency, lag and gain on a sine taken up and down an octave.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include "base/RomBugs.h"
#include "cards-sound/sound/SampleConversion.h"
#include "tests/cards-sound/sound/SoundPeers.h"

namespace {

// The converter reads its input as two bytes, high byte first, so the sample goes through
// BigSamples rather than being passed as a native int16_t.
uint8_t ToStd8(int16_t sample) {
  Bytes in = BigSamples({sample});
  uint8_t out = 0;
  SampleConvertLin16ToStd8(&out, in.data());
  return out;
}

// Std8 is the sample divided by 256, offset by 0x80. The rows around -256 tell a division from a
// right shift: -255 / 256 is 0 and gives 0x80, where a shift would round down to -1 and give 0x7F.
// Near the bottom, -32513 / 256 is -127 and gives 0x01.
TEST(SampleConversion, Lin16ToStd8TruncatesTowardZero) {
  struct Case {
    int16_t in;
    uint8_t out;
  } cases[] = {{0, 0x80},   {-1, 0x80},  {-255, 0x80},  {-256, 0x7F},   {-257, 0x7F},
               {255, 0x80}, {256, 0x81}, {32767, 0xFF}, {-32768, 0x00}, {-32513, 0x01}};
  for (const Case& c : cases)
    EXPECT_EQ(ToStd8(c.in), c.out) << c.in;
}

TEST(SampleConversion, Std8ToLin16PutsFiveDitherBitsBelowTheByte) {
  std::map<int, int> lows;
  for (int byte = 0; byte < 256; ++byte) {
    // Eight rounds over 256 bytes make 2048 draws from the 32 values that five bits can hold, so
    // asking for more than 16 distinct ones below leaves wide slack for chance.
    for (int repeat = 0; repeat < 8; ++repeat) {
      uint8_t in = static_cast<uint8_t>(byte);
      uint8_t out[2];
      SampleConvertStd8ToLin16(out, &in);
      // Flipping the top bit turns offset binary into two's complement: the silent byte 0x80
      // becomes the high byte 0x00.
      EXPECT_EQ(out[0], byte ^ 0x80);
      EXPECT_LT(out[1], 32);
      ++lows[out[1]];
    }
  }
  EXPECT_GT(lows.size(), 16u) << "the low bits are dither, not a constant";
}

TEST(SampleConversion, MuLawEdgesAndTheServersTwoDitherBits) {
  EXPECT_EQ(MuLawFromLin16(0), 0xFF);
  EXPECT_EQ(MuLawFromLin16(32767), 0x80);
  EXPECT_EQ(MuLawFromLin16(-32768), 0x00);
  // Mu-law has two codes for zero, which differ in the sign bit alone. The encoder gives 0xFF for
  // 0, but the decoder has to accept both.
  EXPECT_EQ(Lin16FromMuLaw(0xFF), 0);
  EXPECT_EQ(Lin16FromMuLaw(0x7F), 0);
  EXPECT_EQ(Lin16FromMuLaw(0x80), 32124);
  EXPECT_EQ(Lin16FromMuLaw(0x00), -32124);
  for (int code = 0; code < 256; ++code) {
    uint8_t in = static_cast<uint8_t>(code);
    uint8_t out[2];
    SampleConvertMuLawToLin16(out, &in);
    int16_t value = static_cast<int16_t>(out[0] << 8 | out[1]);
    // The decoded values are multiples of four, so the dither sits in two free bits and masking
    // removes it. This holds below zero too, because the dither counts upwards there: -32124 + 3
    // is -32121, and -32121 & ~3 is -32124 again.
    EXPECT_EQ(value & ~3, Lin16FromMuLaw(in)) << code;
  }
}

// The magnitude limit of 8158 holds in the corrected behaviour; the handheld ROM's encoder let larger
// magnitudes fall into a wrong segment (this test runs once more under VELTOR_ROM_BUGS=1).
TEST(SampleConversion, MuLawMagnitudeLimitFollowsTheRomBugSwitch) {
  // The limit applies to the sample without its two low bits. 32635 gives 8158 and still fits,
  // while 32636 gives 8159. Below zero the shift rounds down, so -32632 gives -8158 and -32633
  // already gives -8159. The row for 1000 is a control on which both behaviours agree.
  struct Case {
    int16_t in;
    uint8_t corrected;
    uint8_t rom;
  } cases[] = {{32767, 0x80, 0xFF},  {32636, 0x80, 0x8F},  {32635, 0x80, 0x80}, {-32768, 0x00, 0x7F},
               {-32633, 0x00, 0x0F}, {-32632, 0x00, 0x00}, {1000, 0xCE, 0xCE}};
  for (const Case& c : cases)
    EXPECT_EQ(MuLawFromLin16(c.in), RomBugFixed() ? c.corrected : c.rom) << c.in;
}

TEST(SampleConversion, BlockFormsConvertTheSmallerCount) {
  Bytes lin16 = BigSamples({0, 256, -256, 32767});
  uint8_t std8[8];
  std::memset(std8, 0xAA, sizeof std8);
  // Both counts are in samples and go both ways: capacity in, samples converted out. They must
  // therefore be set again before each further call.
  long destinationCount = 3;
  long sourceCount = 4;
  BlockConvertLin16ToStd8(std8, &destinationCount, lin16.data(), &sourceCount);
  EXPECT_EQ(destinationCount, 3);
  EXPECT_EQ(sourceCount, 3);
  EXPECT_EQ(std8[0], 0x80);
  EXPECT_EQ(std8[1], 0x81);
  EXPECT_EQ(std8[2], 0x7F);
  // The fourth source sample would have given 0xFF here, so the untouched 0xAA fill shows that the
  // destination count was the limit.
  EXPECT_EQ(std8[3], 0xAA);

  uint8_t mulaw[4];
  destinationCount = 4;
  sourceCount = 2;
  BlockConvertLin16ToMuLaw(mulaw, &destinationCount, lin16.data(), &sourceCount);
  EXPECT_EQ(destinationCount, 2);
  EXPECT_EQ(mulaw[0], 0xFF);

  uint8_t wide[8];
  std::memset(wide, 0xAA, sizeof wide);
  // One mu-law code becomes two bytes, so a destination count of 1 covers wide[0] and wide[1];
  // wide[2] must keep its fill although the source holds more.
  destinationCount = 1;
  sourceCount = 4;
  BlockConvertMuLawToLin16(wide, &destinationCount, mulaw, &sourceCount);
  EXPECT_EQ(sourceCount, 1);
  EXPECT_EQ(wide[2], 0xAA);
  destinationCount = 2;
  sourceCount = 2;
  BlockConvertStd8ToLin16(wide, &destinationCount, std8, &sourceCount);
  // Only the high bytes are compared, since the low byte of each sample carries dither. The Std8
  // bytes 0x80 and 0x81 from the first conversion come back as 0x00 and 0x01.
  EXPECT_EQ(wide[0], 0x00);
  EXPECT_EQ(wide[2], 0x01);
}

// Every Lin16 input through the encoder and every code through the decoder, against ffmpeg's pcm_mulaw.
// The decoders agree everywhere. The encoders differ only just above each segment's start: this
// encoder (the G.711 rule) gives the new segment's first code there, ffmpeg's table the last code of
// the segment below. Those inputs are listed with this encoder's byte.
TEST(SampleConversion, MuLawAgreesWithFFmpegOnEveryInput) {
  ASSERT_TRUE(HasProgram("ffmpeg")) << "scripts/install-deps installs the Debian package ffmpeg";
  if (!RomBugFixed()) GTEST_SKIP() << "the comparison is of the corrected encoder";
  PeerDirectory directory;
  std::vector<int16_t> all;
  // The counter is an int because an int16_t could not step past 32767 to end the loop.
  for (int s = -32768; s <= 32767; ++s)
    all.push_back(static_cast<int16_t>(s));
  directory.Write("all.raw", BigSamples(all));
  ASSERT_EQ(directory.FFmpeg("-f s16be -ar 8000 -ac 1 -i all.raw -f mulaw -c:a pcm_mulaw theirs.ulaw"), 0);
  Bytes theirs = directory.Read("theirs.ulaw");
  ASSERT_EQ(theirs.size(), all.size());
  // Both ends of a range are inclusive. The positive ones begin at a power of two less the bias of
  // 132, for example 16384 - 132 = 16252, and their width follows the step size: 128 inputs in the
  // top segment, 4 in the lowest listed one.
  struct Range {
    int from;
    int to;
    int ours;
  } listed[] = {{-16376, -16249, 0x0F}, {-8120, -8057, 0x1F}, {-3992, -3961, 0x2F}, {-1928, -1913, 0x3F},
                {-896, -889, 0x4F},     {-380, -377, 0x5F},   {-124, -121, 0x6F},   {124, 127, 0xEF},
                {380, 383, 0xDF},       {892, 899, 0xCF},     {1916, 1931, 0xBF},   {3964, 3995, 0xAF},
                {8060, 8123, 0x9F},     {16252, 16379, 0x8F}};
  for (size_t k = 0; k < all.size(); ++k) {
    int s = all[k];
    const Range* range = nullptr;
    for (const Range& r : listed)
      if (r.from <= s && s <= r.to) range = &r;
    if (range == nullptr) {
      EXPECT_EQ(MuLawFromLin16(all[k]), theirs[k]) << s;
    } else {
      EXPECT_EQ(MuLawFromLin16(all[k]), range->ours) << s;
      // Neighbouring codes differ by one even across a segment boundary. At 16252 this encoder
      // gives 0x8F, the first code of the top segment, and ffmpeg 0x90, the last code of the one
      // below.
      EXPECT_EQ(std::abs(int{theirs[k]} - range->ours), 1) << s << ": one step apart";
    }
  }

  Bytes codes;
  for (int code = 0; code < 256; ++code)
    codes.push_back(static_cast<unsigned char>(code));
  directory.Write("codes.ulaw", codes);
  ASSERT_EQ(directory.FFmpeg("-f mulaw -ar 8000 -ac 1 -i codes.ulaw -f s16be decoded.raw"), 0);
  std::vector<int16_t> decoded = FromBig(directory.Read("decoded.raw"));
  ASSERT_EQ(decoded.size(), 256u);
  for (int code = 0; code < 256; ++code)
    EXPECT_EQ(Lin16FromMuLaw(static_cast<uint8_t>(code)), decoded[code]) << code;
}

// Repeat-or-drop, 16-bit samples numbered 1, 2, 3, ...
struct ResampleCase {
  long destinationRate;
  long sourceRate;
  // Room and available are counted in samples, not bytes; Resample replaces them with the samples
  // made and the samples used.
  long room;
  long available;
  std::vector<int16_t> expected;
  long consumed;
};

TEST(Resample, RepeatsOrDropsBySampleRates) {
  std::vector<int16_t> source;
  for (int k = 1; k <= 12; ++k)
    source.push_back(static_cast<int16_t>(k));
  Bytes in = BigSamples(source);
  // Input counts as used once it has been repeated or dropped, even in part. Five outputs an
  // octave up end on the first copy of sample 3 and still report 3 used; four outputs an octave
  // down report 8, as the dropped sample after the 7 is included. The last row follows from an
  // error term that starts at 11025 and gains 8000 per input, emitting and losing 22050 whenever
  // it reaches that: 19025 emits nothing, 27025 emits sample 2, then samples 5, 7 and 10 follow.
  ResampleCase cases[] = {
      {22050, 22050, 5, 12, {1, 2, 3, 4, 5}, 5},
      {22050, 22050, 12, 3, {1, 2, 3}, 3},
      {11025, 22050, 4, 12, {1, 3, 5, 7}, 8},
      {11025, 22050, 10, 12, {1, 3, 5, 7, 9, 11}, 12},
      {22050, 11025, 6, 12, {1, 1, 2, 2, 3, 3}, 3},
      {22050, 11025, 5, 12, {1, 1, 2, 2, 3}, 3},
      {44100, 11025, 6, 12, {1, 1, 1, 1, 2, 2}, 2},
      {22050, 11025, 0, 12, {}, 0},
      {22050, 11025, 8, 0, {}, 0},
      {8000, 22050, 5, 12, {2, 5, 7, 10}, 12},
  };
  for (const ResampleCase& c : cases) {
    Bytes out(64, 0);
    SampleSpec spec{out.data(), c.destinationRate, 16, in.data(), c.sourceRate, 16, nullptr};
    long room = c.room;
    long available = c.available;
    Resample(&spec, &room, &available);
    // By now room holds the number of samples made, so the cut keeps the unused zero bytes of the
    // buffer out of the comparison.
    out.resize(static_cast<size_t>(room) * 2);
    EXPECT_EQ(FromBig(out), c.expected)
        << c.destinationRate << " from " << c.sourceRate << " room " << c.room;
    EXPECT_EQ(available, c.consumed) << c.destinationRate << " from " << c.sourceRate << " room " << c.room;
  }
}

TEST(Resample, CallsTheSampleConverterPerOutput) {
  Bytes in = BigSamples({256, -256});
  uint8_t out[4] = {};
  // The two sides differ in width here, 16 bits in and 8 bits out, so the function given last has
  // to do the conversion; the rate doubles, hence each converted byte appears twice.
  SampleSpec spec{out, 22050, 8, in.data(), 11025, 16, SampleConvertLin16ToStd8};
  long room = 4;
  long available = 2;
  Resample(&spec, &room, &available);
  EXPECT_EQ(room, 4);
  EXPECT_EQ(available, 2);
  EXPECT_EQ(out[0], 0x81);
  EXPECT_EQ(out[1], 0x81);
  EXPECT_EQ(out[2], 0x7F);
  EXPECT_EQ(out[3], 0x7F);
}

TEST(ResampleFilter, TheTableFollowsTheWindowedSinc) {
  for (long i = 0; i <= 260; ++i) {
    // The table has its peak at index 130 and 13 entries per zero crossing of the sinc, so x runs
    // from -10 to 10. Values are 16.16 fixed point with 65536 as 1.0, and the tolerance of 2
    // allows for rounding in the table.
    double x = (static_cast<double>(i) - 130) / 13;
    double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    double window = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / 260);
    EXPECT_LE(std::abs(kResampleFilter[i] - 65536 * sinc * window), 2.0) << i;
    // At whole x other than 0 the sinc is zero, and the table must hold exactly 0 there, not
    // merely something within the tolerance.
    if (i % 13 == 0 && i != 130) {
      EXPECT_EQ(kResampleFilter[i], 0) << i;
    }
  }
  EXPECT_EQ(kResampleFilter[130], 65536);
  EXPECT_EQ(kResampleFilter[131], 64891);
  EXPECT_EQ(kResampleFilter[1], -39);
  // The entries after the window are zero, so an index that runs a little over the end adds
  // nothing to a sum.
  for (long i = 261; i < kResampleFilterLength; ++i)
    EXPECT_EQ(kResampleFilter[i], 0);
}

ResampleState StateFor(long outputRate, long inputRate, long outputEncoding = kSoundEncodingLin16,
                       long inputEncoding = kSoundEncodingLin16) {
  // The buffers stay null because each test points them at its own data before converting. Rates
  // and encodings must be filled in before InitResampleState, which derives the ratio, the width
  // and the converters from them.
  ResampleState state{};
  state.output = {nullptr, outputRate, outputEncoding == kSoundEncodingLin16 ? 16L : 8L, outputEncoding, 0};
  state.input = {nullptr, inputRate, inputEncoding == kSoundEncodingLin16 ? 16L : 8L, inputEncoding, 0};
  InitResampleState(&state);
  return state;
}

TEST(ResampleFilter, InitialisationSetsRatioWidthAndConverters) {
  // The ratio is output rate over input rate in 16.16: 8000 / 22050 gives 0x5CE1. The width is 20
  // when the rate does not fall and grows as 20 / ratio when it does, so 0x8000 gives 40 and
  // 0x5CE1 gives 55. A ratio of 1/16 would need 320 and is held at 159.
  struct Case {
    long out;
    long in;
    Fixed ratio;
    long width;
  } cases[] = {{22050, 11025, 0x20000, 20},
               {11025, 22050, 0x8000, 40},
               {22050, 22050, 0x10000, 20},
               {8000, 22050, 0x5CE1, 55},
               {22050, 22050 * 16, 0x1000, 159}};
  for (const Case& c : cases) {
    ResampleState state = StateFor(c.out, c.in);
    EXPECT_EQ(state.ratio, c.ratio) << c.out << "/" << c.in;
    EXPECT_EQ(state.width, c.width) << c.out << "/" << c.in;
    EXPECT_EQ(state.phase, 0);
    // The shift turns a sample index into a byte offset: 1 for 16-bit samples, 0 for the 8-bit
    // encodings checked below.
    EXPECT_EQ(state.output.shift, 1);
  }
  long before = gResampleInitCount;
  ResampleState state = StateFor(22050, 11025, kSoundEncodingMuLaw, kSoundEncodingStd8);
  EXPECT_EQ(gResampleInitCount, before + 1);
  EXPECT_EQ(state.inputConverter, SampleConvertStd8ToLin16);
  EXPECT_EQ(state.outputConverter, SampleConvertLin16ToMuLaw);
  EXPECT_EQ(state.output.shift, 0);
  state = StateFor(22050, 11025, kSoundEncodingStd8, kSoundEncodingMuLaw);
  EXPECT_EQ(state.inputConverter, SampleConvertMuLawToLin16);
  EXPECT_EQ(state.outputConverter, SampleConvertLin16ToStd8);
}

std::vector<int16_t> Sine(double frequency, double rate, long count, double amplitude) {
  std::vector<int16_t> samples;
  for (long k = 0; k < count; ++k)
    samples.push_back(static_cast<int16_t>(
        std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(k) / rate))));
  return samples;
}

// Runs the filtered converter over the whole input in chunks of at most chunk input samples.
std::vector<int16_t> Filter(ResampleState& state, const std::vector<int16_t>& input, long chunk,
                            long outRoom) {
  Bytes in = BigSamples(input);
  std::vector<int16_t> output;
  long at = 0;
  while (at < static_cast<long>(input.size())) {
    Bytes out(static_cast<size_t>(outRoom) * 2);
    long room = outRoom;
    long available = std::min<long>(chunk, static_cast<long>(input.size()) - at);
    // The buffers are set anew for each call, at two bytes a sample, while the state keeps the
    // phase and the past input between calls. That is why callers must pass the same state for one
    // continuous signal.
    state.input.buffer = in.data() + at * 2;
    state.output.buffer = out.data();
    ResampleFiltered(&state, &room, &available);
    out.resize(static_cast<size_t>(room) * 2);
    for (int16_t s : FromBig(out))
      output.push_back(s);
    // A call that neither makes nor uses a sample would repeat for ever, so the loop gives up and
    // the caller sees a short output.
    if (room == 0 && available == 0) break;
    // Only the samples actually used are skipped; what the converter left, for instance because
    // the room ran out, is offered again.
    at += available;
  }
  return output;
}

double Rms(const std::vector<int16_t>& samples, size_t from, size_t to) {
  double sum = 0;
  for (size_t k = from; k < to; ++k)
    sum += static_cast<double>(samples[k]) * samples[k];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Where a sine crosses zero upwards, in samples, first after from.
double UpwardCrossing(const std::vector<int16_t>& s, size_t from) {
  for (size_t k = from; k + 1 < s.size(); ++k)
    if (s[k] < 0 && s[k + 1] >= 0) return static_cast<double>(k) - s[k] / double(s[k + 1] - s[k]);
  return -1;
}

TEST(ResampleFilter, AnOctaveUpAndBackKeepsFrequencyGainAndLagsTenInputSamples) {
  const double frequency = 1000;
  const double amplitude = 12000;
  std::vector<int16_t> input = Sine(frequency, 11025, 11025, amplitude);
  ResampleState up = StateFor(22050, 11025);
  std::vector<int16_t> doubled = Filter(up, input, 1872, 4000);
  ASSERT_NEAR(static_cast<double>(doubled.size()), 22050, 2);
  EXPECT_NEAR(StrongestFrequency(doubled, 22050, 500, 5000, 5), frequency, 10);
  // The two ranges cover the same stretch of time, as the output has twice the rate, and they
  // leave out the ends, where the filter has no full history.
  double gain = 20 * std::log10(Rms(doubled, 2000, 20000) / Rms(input, 1000, 10000));
  EXPECT_LE(gain, 0.05);
  EXPECT_GE(gain, -1.0);
  // The lag: the output's zero crossing after its start against the input's, in input periods.
  double inputCrossing = UpwardCrossing(input, 200);
  double outputCrossing = UpwardCrossing(doubled, 2 * 200) / 2;
  double lag = outputCrossing - inputCrossing;
  double period = 11025 / frequency;
  // A sine shows its lag only modulo one period, here 11.025 input samples. Ten periods are added
  // first because fmod keeps the sign of its argument and a negative difference would give a
  // negative lag.
  lag = std::fmod(lag + 10 * period, period);
  double expected = std::fmod(10.0, period);
  EXPECT_NEAR(lag, expected, 1.0);

  ResampleState down = StateFor(11025, 22050);
  std::vector<int16_t> back = Filter(down, doubled, 1872, 4000);
  ASSERT_NEAR(static_cast<double>(back.size()), 11025, 2);
  EXPECT_NEAR(StrongestFrequency(back, 11025, 500, 5000, 5), frequency, 10);
  gain = 20 * std::log10(Rms(back, 1000, 10000) / Rms(input, 1000, 10000));
  EXPECT_LE(gain, 0.05);
  EXPECT_GE(gain, -1.0);
}

TEST(ResampleFilter, ChunksGiveTheSameOutputAsOneCallThePhaseAndHistoryCarried) {
  std::vector<int16_t> input = Sine(700, 8000, 6000, 20000);
  // None of these ratios is a whole number, so chunks of 37 inputs end with the phase between two
  // samples. A phase that was reset or rounded between calls would show at the first seam.
  for (auto [out, in] : {std::pair{22050L, 8000L}, std::pair{8000L, 22050L}, std::pair{11025L, 8000L}}) {
    ResampleState whole = StateFor(out, in);
    ResampleState pieces = StateFor(out, in);
    std::vector<int16_t> a = Filter(whole, input, 6000, 20000);
    std::vector<int16_t> b = Filter(pieces, input, 37, 20000);
    EXPECT_EQ(a, b) << out << "/" << in;
    // Here the output side is the limit: 13 samples of room stop a call in the middle of the
    // input, which tests the other way of being interrupted.
    ResampleState smallRoom = StateFor(out, in);
    std::vector<int16_t> c = Filter(smallRoom, input, 6000, 13);
    EXPECT_EQ(a, c) << out << "/" << in;
  }
}

TEST(ResampleFilter, EdgeCases) {
  std::vector<int16_t> input = Sine(440, 11025, 25000, 8000);
  Bytes in = BigSamples(input);
  Bytes out(50000 * 2);
  // The octave rows show when input is counted as used. Going up, one output moves the position by
  // half an input sample, so nothing is used until the second output completes the step. Going
  // down, a single output moves it by two.
  struct Case {
    const char* what;
    long outRate;
    long inRate;
    long room;
    long available;
    long produced;
    long consumed;
  } cases[] = {
      {"at most 20000 input samples a call", 11025, 11025, 50000, 25000, 20000, 20000},
      {"no room", 22050, 11025, 0, 100, 0, 0},
      {"no input", 22050, 11025, 100, 0, 0, 0},
      {"room for one output", 22050, 11025, 1, 100, 1, 0},
      {"two outputs take one input up an octave", 22050, 11025, 2, 100, 2, 1},
      {"one output takes two inputs down an octave", 11025, 22050, 1, 100, 1, 2},
  };
  for (const Case& c : cases) {
    // Each row starts from a fresh state, since a phase left by the row before would change the
    // number of samples used.
    ResampleState state = StateFor(c.outRate, c.inRate);
    state.input.buffer = in.data();
    state.output.buffer = out.data();
    long room = c.room;
    long available = c.available;
    ResampleFiltered(&state, &room, &available);
    EXPECT_EQ(room, c.produced) << c.what;
    EXPECT_EQ(available, c.consumed) << c.what;
  }
}

TEST(ResampleFilter, EightBitSidesGoThroughTheirConverters) {
  ResampleState state = StateFor(11025, 11025, kSoundEncodingStd8, kSoundEncodingMuLaw);
  std::vector<uint8_t> in(100, 0xFF);  // mu-law silence
  std::vector<uint8_t> out(100, 0);
  state.input.buffer = in.data();
  state.output.buffer = out.data();
  long room = 100;
  long available = 100;
  ResampleFiltered(&state, &room, &available);
  EXPECT_EQ(room, 100);
  for (uint8_t byte : out)
    EXPECT_EQ(byte, 0x80);  // Std8 silence: the dither stays below one step
  // GetSample returns Lin16 whatever the input encoding, here with the two dither bits of the
  // mu-law converter, which the mask removes. PutSample goes the other way and stores 256 as the
  // Std8 byte 0x81.
  EXPECT_EQ(GetSample(&state, 0) & ~3, 0);
  PutSample(&state, 256, 0);
  EXPECT_EQ(out[0], 0x81);
}

}  // namespace
