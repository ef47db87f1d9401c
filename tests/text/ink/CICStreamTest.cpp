/*
 * Tests the ink codec from both ends. Streams written bit by bit go through the decoder, whose
 * callback collects codes and strokes, and seeded strokes go through the encoder and back, where
 * decoded points must lie near the pen trace and need not equal it. Other tests call single steps
 * directly: restoring a segment, thinning points, rounding, square roots and the Chebyshev fit.
 * The code books are shared by the process, so the fixture installs test books before a test and
 * afterwards expects their use counts at zero, which is why decoders and encoders are closed even
 * after a failed run.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/text/ink/TestCodeBooks.h"
#include "text/ink/CICStream.h"

namespace CICStreamTest {

// Writes streams by hand: bit k goes to bit (k & 7) of byte k >> 3.
class BitWriter {
 public:
  // The lowest bit of the value goes first, and a zero byte is appended when the position reaches
  // a new one. Bits(2, 2) therefore writes 0 and then 1. At most 32 bits can be written in one
  // call.
  void Bits(uint32_t value, int n) {
    for (int i = 0; i < n; ++i, ++bit_) {
      if (bit_ / 8 >= bytes_.size()) bytes_.push_back(0);
      if (value >> i & 1) bytes_[bit_ / 8] |= static_cast<uint8_t>(1u << (bit_ & 7));
    }
  }
  // Stroke codes 0, 1, 2 and more codes 7, 8.
  void Stroke(int code) {
    // In writing order the codes are 1, then 01, then 0001, so none is the beginning of another
    // and a reader can tell them apart bit by bit. Another code writes nothing.
    if (code == 0) Bits(1, 1);
    if (code == 1) Bits(2, 2);
    if (code == 2) Bits(8, 4);
  }
  void More(bool more) { Bits(more ? 1 : 0, 1); }
  void Word(int value) {
    uint32_t code;
    int length;
    TestCodeBooks::CodeOf(value, &code, &length);
    // A length of 0 means that the test book has no code for the value. The assertion leaves this
    // method only, so the caller goes on with a stream that lacks the word.
    ASSERT_GT(length, 0) << value;
    Bits(code, length);
  }
  // The header of formats 1 and 3: S for width 0, 8, 12, 16, the mode bit.
  void Header(int width, bool mode3) {
    // Four bits of stroke code, two of width, the mode bit and a 0 fill exactly one byte. Width 8
    // without mode 3 gives 8 + (1 << 4) = 0x18, the first byte of the short streams used below.
    Stroke(2);
    Bits(width == 0 ? 0 : width == 8 ? 1 : width == 12 ? 2 : 3, 2);
    Bits(mode3 ? 1 : 0, 1);
    Bits(0, 1);
  }
  std::vector<uint8_t> bytes_;
  size_t bit_ = 0;
};

using Stroke = std::vector<InkPoint>;

// Holds what the callback was told: the codes as they came, the finished strokes, and the stroke
// still being collected.
struct Recorder {
  std::vector<short> codes;
  std::vector<Stroke> strokes;
  Stroke current;
};

// A stroke moves to the list when its end is reported, so one cut off in the middle stays in
// current and is not compared. The point is read for point codes alone, and the answer 1 lets the
// decoder go on.
short Record(short code, InkPoint* point, void* context) {
  auto* r = static_cast<Recorder*>(context);
  r->codes.push_back(code);
  if (code == kInkProcPoint) r->current.push_back(*point);
  if (code == kInkProcEndStroke) {
    r->strokes.push_back(r->current);
    r->current.clear();
  }
  return 1;
}

// The run's own answer; the codec's Decode answers the sink's answer to the end of the ink instead.
bool DecodeInto(const std::vector<uint8_t>& stream, long mode, Recorder* recorder) {
  // The decoder is closed whatever the run answered, because the fixture checks the book counts
  // after the test.
  CICDecoder decoder;
  DecoderOpen(&decoder, stream.data(), static_cast<long>(stream.size()), Record, recorder, mode);
  bool ok = DecoderRun(&decoder);
  DecoderClose(&decoder, 0);
  return ok;
}

bool CodecDecodeInto(const std::vector<uint8_t>& stream, long mode, Recorder* recorder) {
  TCICInkCodec codec;
  return codec.Decode(stream.data(), static_cast<long>(stream.size()), mode, Record, recorder);
}

class CICStream : public ::testing::Test {
 protected:
  void SetUp() override { TestCodeBooks::InstallTestBooks(); }
  void TearDown() override {
    EXPECT_EQ(CodeBookUseCount(1), 0);
    EXPECT_EQ(CodeBookUseCount(2), 0);
  }
};

TEST_F(CICStream, FourByteStreamIsOneStrokeOfOnePoint) {
  Recorder r;
  // 0x18 is the header with 8-bit coordinates, and the two zero bytes are x and y. The bits of
  // 0x42, lowest first, are 01 for a short stroke, 0 for no more points, 0001 for the end of the
  // ink and a spare 0. The callback hears start, point, end of stroke and end of ink.
  EXPECT_TRUE(CodecDecodeInto({0x18, 0x00, 0x00, 0x42}, 1, &r));
  EXPECT_EQ(r.codes, (std::vector<short>{1, 3, 2, 4}));
  ASSERT_EQ(r.strokes.size(), 1u);
  EXPECT_EQ(r.strokes[0][0].x, 0);
  EXPECT_EQ(r.strokes[0][0].y, 0);
}

struct StreamCase {
  const char* name;
  void (*write)(BitWriter&);
  bool ok;
  std::vector<Stroke> strokes;
};

// Writes a stream of one stroke with one point. The start field counts steps of two ink units, so
// 300 decodes to 600. At width 16 a y of 16,383 gives 32,766, which still fits a 16-bit
// coordinate, while 65,535 would give 131,070 and the run must fail.
void ShortAt(BitWriter& w, int width, uint32_t x, uint32_t y) {
  w.Header(width, false);
  w.Bits(x, width);
  w.Bits(y, width);
  w.Stroke(1);
  w.More(false);
  w.Stroke(2);
}

// Where ok is false the strokes stay empty and are not compared. Format 2 has no header and counts
// steps of 8 units: 510 is the largest direct start, and 511 in either field announces two
// correcting words.
const StreamCase kStreamCases[] = {
    {"format 2 escape at 511",
     [](BitWriter& w) {
       // The escaped start is followed by a stop bit and a repeated short-stroke code, and then
       // come the corrections for x and y: 511 + 2 and 3 - 1 steps.
       w.Stroke(1), w.Bits(511, 9), w.Bits(3, 9), w.More(false), w.Stroke(1), w.Word(2), w.Word(-1);
       w.More(false), w.Stroke(2);
     },
     true,
     {{{(511 + 2) * 8, (3 - 1) * 8}}}},
    {"format 2 without escape at 510",
     [](BitWriter& w) { w.Stroke(1), w.Bits(510, 9), w.Bits(3, 9), w.More(false), w.Stroke(2); },
     true,
     {{{510 * 8, 3 * 8}}}},
    {"format 2 escape needs more code 7",
     [](BitWriter& w) { w.Stroke(1), w.Bits(511, 9), w.Bits(0, 9), w.More(true), w.Stroke(2); },
     false,
     {}},
    {"format 2 escape refuses end of ink",
     [](BitWriter& w) { w.Stroke(1), w.Bits(5, 9), w.Bits(511, 9), w.More(false), w.Stroke(2); },
     false,
     {}},
    {"width 12", [](BitWriter& w) { ShortAt(w, 12, 300, 7); }, true, {{{600, 14}}}},
    {"width 16", [](BitWriter& w) { ShortAt(w, 16, 5000, 65535); }, false, {}},
    {"width 16 in range", [](BitWriter& w) { ShortAt(w, 16, 5000, 16383); }, true, {{{10000, 32766}}}},
    {"width 0", [](BitWriter& w) { ShortAt(w, 0, 0, 0); }, true, {{{0, 0}}}},
    {"header then end of ink",
     [](BitWriter& w) { w.Header(8, false), w.Bits(0, 16), w.Stroke(2); },
     false,
     {}},
    {"mode 3 header takes the coarse steps",
     [](BitWriter& w) {
       // With the mode bit set a step is 8 units, so the start (2, 1) is (16, 8) and a step of 1
       // leads to x = 24.
       w.Header(8, true), w.Bits(2, 8), w.Bits(1, 8), w.Stroke(1), w.More(true), w.Word(1), w.Word(0),
           w.More(false), w.Stroke(2);
     },
     true,
     {{{16, 8}, {24, 8}}}},
    {"later stroke start steps",
     [](BitWriter& w) {
       // A later stroke starts relative to the point before it, in steps of 2 units: from (20,
       // 20), the words -3 and 62 lead to 20 - 6 = 14 and 20 + 124 = 144.
       w.Header(8, false), w.Bits(10, 8), w.Bits(10, 8), w.Stroke(1), w.More(false);
       w.Stroke(1), w.Word(-3), w.Word(62), w.More(false), w.Stroke(2);
     },
     true,
     {{{20, 20}}, {{14, 144}}}},
    {"escaped steps",
     [](BitWriter& w) {
       // A word of 32,767 adds 63 and makes the reader take another word for the same value. Two
       // of them and a 1 make 127 steps, which is 254 units; the last word is y.
       w.Header(8, false), w.Bits(0, 8), w.Bits(0, 8), w.Stroke(1), w.More(false);
       w.Stroke(1), w.Word(32767), w.Word(32767), w.Word(1), w.Word(0), w.More(false), w.Stroke(2);
     },
     true,
     {{{0, 0}}, {{2 * (63 * 2 + 1), 0}}}},
};

TEST_F(CICStream, HandWrittenStreamsDecodeAsTheirBitsSay) {
  for (const StreamCase& c : kStreamCases) {
    BitWriter w;
    c.write(w);
    Recorder r;
    bool ok = DecodeInto(w.bytes_, 1, &r);
    EXPECT_EQ(ok, c.ok) << c.name;
    if (!c.ok) continue;
    // The sizes are asserted before the loops, since the strokes and points are then indexed by
    // the expected counts.
    ASSERT_EQ(r.strokes.size(), c.strokes.size()) << c.name;
    for (size_t s = 0; s < c.strokes.size(); ++s) {
      ASSERT_EQ(r.strokes[s].size(), c.strokes[s].size()) << c.name;
      for (size_t i = 0; i < c.strokes[s].size(); ++i) {
        EXPECT_EQ(r.strokes[s][i].x, c.strokes[s][i].x) << c.name << " point " << i;
        EXPECT_EQ(r.strokes[s][i].y, c.strokes[s][i].y) << c.name << " point " << i;
      }
    }
  }
}

TEST_F(CICStream, ShortStrokeKeepsThirtyThreePointsButFollowsEveryStep) {
  BitWriter w;
  w.Header(8, false);
  w.Bits(10, 8);
  w.Bits(10, 8);
  w.Stroke(1);
  // The start and 40 steps make 41 points, of which 33 are kept, so the last one sits at 20 + 32 *
  // 2 = 84. The position must still follow the dropped steps: the next stroke starts at 20 + 40 *
  // 2 = 100.
  for (int i = 0; i < 40; ++i)
    w.More(true), w.Word(1), w.Word(0);
  w.More(false);
  w.Stroke(1), w.Word(0), w.Word(0), w.More(false);
  w.Stroke(2);
  Recorder r;
  ASSERT_TRUE(DecodeInto(w.bytes_, 1, &r));
  ASSERT_EQ(r.strokes.size(), 2u);
  ASSERT_EQ(r.strokes[0].size(), 33u);
  EXPECT_EQ(r.strokes[0].back().x, 20 + 32 * 2);
  EXPECT_EQ(r.strokes[1][0].x, 20 + 40 * 2);
}

TEST_F(CICStream, TruncatedStreamFailsAfterItsCompleteStrokes) {
  BitWriter w;
  w.Header(8, false);
  w.Bits(10, 8);
  w.Bits(10, 8);
  w.Stroke(1);
  w.More(false);
  for (int i = 0; i < 10; ++i)
    w.Stroke(1), w.Word(5), w.Word(5), w.More(true), w.Word(30), w.Word(30), w.More(false);
  w.Stroke(2);
  std::vector<uint8_t> stream = w.bytes_;
  Recorder whole;
  ASSERT_TRUE(DecodeInto(stream, 1, &whole));
  ASSERT_EQ(whole.strokes.size(), 11u);
  // Losing the last byte cuts into the end of the stream. The run must fail, yet the strokes
  // already finished stay whole, and the end of the ink is still reported, so that a sink can rely
  // on it.
  stream.pop_back();
  Recorder cut;
  EXPECT_FALSE(DecodeInto(stream, 1, &cut));
  EXPECT_LT(cut.strokes.size(), 11u);
  EXPECT_GE(cut.strokes.size(), 9u);
  for (size_t s = 0; s < cut.strokes.size(); ++s)
    EXPECT_EQ(cut.strokes[s].size(), whole.strokes[s].size());
  EXPECT_EQ(cut.codes.back(), kInkProcEndInk);
}

TEST_F(CICStream, ALongStrokeThatLeavesTheInkRangeFailsTheRun) {
  BitWriter w;
  w.Header(16, false);
  w.Bits(16000, 16);
  w.Bits(0, 16);
  w.Stroke(0);
  // The start is 16,000 * 2 = 32,000, close to the 16-bit limit of 32,767, and the long row of
  // escape words pushes the segment far beyond it.
  for (int i = 0; i < 300; ++i)
    w.Word(32767);
  w.Word(0), w.Word(0), w.Word(0), w.Word(0), w.Word(0), w.Word(0), w.Word(0);
  w.More(false);
  w.Stroke(2);
  Recorder r;
  EXPECT_FALSE(DecodeInto(w.bytes_, 1, &r));
  // A coordinate that wrapped round would come out negative, so points sent before the failure are
  // checked as well.
  for (const Stroke& s : r.strokes)
    for (InkPoint p : s)
      EXPECT_GE(p.x, 0);
}

TEST(CICSegment, CurveRunsFromStartToEndAndTheCoefficientsOnlyBend) {
  // S = (0, 0), E = (80, 0) ink units, no bending: 17 values evenly from 0 to 80.
  int64_t s = 0, e = 80 * 1024;
  int64_t c[4] = {((e + s) >> 1), ((s - e) >> 1), 0, 0};
  int64_t values[17];
  // Values are in 1/1024 ink unit. The curve parameter runs from 1 to -1, so the first two
  // coefficients, half the sum and half the difference of the ends, give s at index 0 and e at
  // index 16.
  RestoreSegment(values, c);
  for (int k = 0; k <= 16; ++k)
    EXPECT_EQ(values[k], k * 5 * 1024) << k;
  // Bending by C2: the ends stay (up to the floors), the middle moves by -C2.
  int64_t bent[4] = {((e + s) >> 1) - 8 * 1024, ((s - e) >> 1), 8 * 1024, 0};
  RestoreSegment(values, bent);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[16], 80 * 1024);
  // The second-degree polynomial is 1 at both ends and -1 in the middle. The ends get the 8 units
  // back that the first coefficient lost, while the middle becomes 40 - 8 - 8 = 24 units.
  EXPECT_EQ(values[8], 40 * 1024 - 16 * 1024);
}

TEST(CICSkip, KeepsThePointNearestEachCellsCentreAndDropsStairCorners) {
  CICSkipPoints f;
  f.enabled = true;
  std::vector<InkPoint> out;
  auto feed = [&](int16_t x, int16_t y) {
    // GetSkipPoint answers true when a point has become final, which is later than the call that
    // fed it, since a following point may be nearer the centre or turn it into a corner.
    if (GetSkipPoint(&f, x, y)) out.push_back(f.out);
  };
  feed(1, 1);
  feed(4, 4);  // same cell, nearer the centre
  feed(12, 4);
  feed(12, 12);  // cells (0,0) (1,0) (1,1): a corner at (1,0)
  feed(20, 12);
  // The points still held back come out one by one until the answer is false; without this loop
  // the end of the stroke would be lost.
  while (ClearSkipPoint(&f))
    out.push_back(f.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].x, 4);
  EXPECT_EQ(out[0].y, 4);
  // Cells are 8 units wide. (12, 4) lies in cell (1, 0), between the diagonal neighbours (0, 0)
  // and (1, 1), so it is dropped and (12, 12) follows (4, 4) directly.
  EXPECT_EQ(out[1].x, 12);
  EXPECT_EQ(out[1].y, 12);
  EXPECT_EQ(out[2].x, 20);
}

TEST(CICArithmetic, RoundsAndTakesSquareRoots) {
  struct Q {
    // Halves round away from zero: 1024 / 2048 gives 1 and -1024 / 2048 gives -1, while 1023 /
    // 2048 gives 0.
    int64_t value, step, expected;
  } qs[] = {{0, 2048, 0},    {1024, 2048, 1},   {-1024, 2048, -1}, {1023, 2048, 0},
            {3072, 2048, 2}, {-3072, 2048, -2}, {5000, 8192, 1}};
  for (const Q& q : qs)
    EXPECT_EQ(QvantUN(q.value, q.step), q.expected) << q.value << "/" << q.step;
  // The last two values stand on either side of 130.5 squared, 17,030.25, so the roots must be 130
  // and 131. The root of 0xFFFFFFFF rounds to 65,536, which no longer fits in 16 bits.
  for (uint32_t n :
       {0u, 1u, 2u, 3u, 4u, 15u, 16u, 17u, 1000000u, 0xFFFFFFFFu, 130u * 130u + 130u, 130u * 130u + 131u}) {
    double exact = std::sqrt(static_cast<double>(n));
    EXPECT_LE(std::fabs(SQRT32(n) - exact), 0.5 + 1e-9) << n;
  }
}

// Seeded strokes like handwriting: sums of slow sines sampled at pen rate, in ink units.
std::vector<Stroke> RandomInk(std::mt19937& random, int strokes) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Stroke> ink;
  for (int s = 0; s < strokes; ++s) {
    Stroke stroke;
    // Starts from 200 to 1,800 and swings below 160 keep the coordinates positive and well inside
    // 16 bits, which matters because the encoder refuses a start left of the origin.
    double x0 = 200 + unit(random) * 1600, y0 = 200 + unit(random) * 1600;
    // A stroke has 1 to 90 points, so single-point strokes are covered too.
    int points = 1 + static_cast<int>(unit(random) * 90);
    double ax = 40 + unit(random) * 120, ay = 40 + unit(random) * 120, fx = 0.05 + unit(random) * 0.2,
           fy = 0.05 + unit(random) * 0.2, drift = unit(random) * 6;
    for (int i = 0; i < points; ++i) {
      double x = x0 + drift * i + ax * std::sin(fx * i), y = y0 + ay * std::sin(fy * i + 1.0);
      stroke.push_back({static_cast<int16_t>(std::lround(x)), static_cast<int16_t>(std::lround(y))});
    }
    ink.push_back(stroke);
  }
  return ink;
}

struct Source {
  const std::vector<Stroke>* ink;
  size_t stroke = 0, point = 0;
};

// Plays the pen for the encoder. It accepts the start with 1, then hands out one point per call
// and marks the ends of strokes. The cursor lives in Source, so a Source serves one encoding.
short FeedInk(short code, InkPoint* point, void* context) {
  auto* s = static_cast<Source*>(context);
  if (code == kInkProcStart) return 1;
  if (s->stroke >= s->ink->size()) return kInkProcEndInk;
  const Stroke& stroke = (*s->ink)[s->stroke];
  if (s->point < stroke.size()) {
    *point = stroke[s->point++];
    return kInkProcPoint;
  }
  ++s->stroke;
  s->point = 0;
  // After the last stroke the end of the ink takes the place of the end of the stroke.
  return s->stroke >= s->ink->size() ? kInkProcEndInk : kInkProcEndStroke;
}

// Projects the point on the segments of the line and returns the smallest distance. The last point
// forms a segment with itself, so a stroke of one point works too; an empty stroke would return
// the starting value.
double DistanceToPolyline(InkPoint p, const Stroke& line) {
  double best = 1e18;
  for (size_t i = 0; i < line.size(); ++i) {
    double ax = line[i].x, ay = line[i].y;
    double bx = i + 1 < line.size() ? line[i + 1].x : ax, by = i + 1 < line.size() ? line[i + 1].y : ay;
    double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
    // Equal neighbours make a segment of length 0; t is then 0 and the distance is taken to the
    // point itself.
    double t = len > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / len : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = ax + t * dx - p.x, ey = ay + t * dy - p.y;
    best = std::min(best, std::sqrt(ex * ex + ey * ey));
  }
  return best;
}

// Checks one direction: decoded points must lie near the pen trace, but a part of the trace that
// no decoded point covers goes unnoticed. A failed assertion leaves this function, not the calling
// test.
void ExpectCloseTo(const std::vector<Stroke>& ink, const Recorder& r, double tolerance,
                   const std::string& what) {
  ASSERT_EQ(r.strokes.size(), ink.size()) << what;
  for (size_t s = 0; s < ink.size(); ++s) {
    ASSERT_FALSE(r.strokes[s].empty()) << what;
    for (InkPoint p : r.strokes[s])
      ASSERT_LE(DistanceToPolyline(p, ink[s]), tolerance)
          << what << " stroke " << s << " at " << p.x << "," << p.y;
  }
}

// How far a decoded point may lie from the pen trace, in ink units (two pixels): the fit's error limit
// (about 3.9 units at one node), half a quantisation step of each coefficient (1, 1.1 and 1.25 units),
// the decoder's floor of each of the four coefficients (1 unit each), and the curve's swing between the
// nine nodes it is fitted at, largest where a segment turns a hairpin (12 units seen).
constexpr double kFitTolerance = 16.0;

// Returns an array that the caller frees with delete[], or null on failure. The error pointer may
// be null, as several tests pass it.
uint8_t* EncodeInk(const std::vector<Stroke>& ink, long* length, InkEncodeError* error) {
  Source source{&ink};
  TCICInkCodec codec;
  return codec.Encode(FeedInk, &source, length, error);
}

TEST_F(CICStream, RandomInkSurvivesEncodeAndDecode) {
  for (unsigned seed = 1; seed <= 100; ++seed) {
    std::mt19937 random(seed);
    std::vector<Stroke> ink = RandomInk(random, 1 + seed % 6);
    long length = 0;
    // The error starts at a failure value, so that kNone below shows that the encoder wrote it.
    InkEncodeError error = InkEncodeError::kUncodable;
    uint8_t* stream = EncodeInk(ink, &length, &error);
    ASSERT_NE(stream, nullptr) << "seed " << seed << " error " << int(error);
    EXPECT_EQ(error, InkEncodeError::kNone);
    EXPECT_EQ(GetInkFormat(stream), 1);
    std::vector<uint8_t> bytes(stream, stream + length);
    delete[] stream;
    Recorder r;
    ASSERT_TRUE(DecodeInto(bytes, 1, &r)) << "seed " << seed;
    ExpectCloseTo(ink, r, kFitTolerance, "seed " + std::to_string(seed));

    // Through the converter: 1 -> 3, 3 -> 3 unchanged, 3 -> 1.
    uint8_t* data = bytes.data();
    long size = length;
    // A real conversion replaces the pointer with a new array, which the caller deletes. Data
    // already in the wanted format keeps its pointer, and here that memory belongs to a vector.
    // The check that the pointer changed must therefore come before delete[].
    ASSERT_TRUE(ConvertData(&data, &size, 3)) << "seed " << seed;
    ASSERT_NE(data, bytes.data());
    std::vector<uint8_t> coarse(data, data + size);
    delete[] data;
    EXPECT_EQ(GetInkFormat(coarse.data()), 3);
    data = coarse.data();
    size = static_cast<long>(coarse.size());
    EXPECT_TRUE(ConvertData(&data, &size, 3));
    EXPECT_EQ(data, coarse.data());
    Recorder r3;
    ASSERT_TRUE(DecodeInto(coarse, 1, &r3)) << "seed " << seed;
    ExpectCloseTo(ink, r3, 24.0, "format 3 seed " + std::to_string(seed));
    ASSERT_TRUE(ConvertData(&data, &size, 1));
    std::vector<uint8_t> back(data, data + size);
    delete[] data;
    Recorder r1;
    ASSERT_TRUE(DecodeInto(back, 1, &r1)) << "seed " << seed;
    // Format 3 has coarser steps, and going back to format 1 cannot restore what they lost, so the
    // wider tolerance stays.
    ExpectCloseTo(ink, r1, 24.0, "back to format 1 seed " + std::to_string(seed));
  }
}

TEST_F(CICStream, PointsWithinOneUnitMakeAShortStrokeWithNoSteps) {
  // Three of the points lie one unit from the first, too little for a step, so the stroke shrinks
  // to its start.
  std::vector<Stroke> ink = {{{100, 100}, {101, 100}, {100, 101}, {99, 100}}};
  long length = 0;
  uint8_t* stream = EncodeInk(ink, &length, nullptr);
  ASSERT_NE(stream, nullptr);
  std::vector<uint8_t> bytes(stream, stream + length);
  delete[] stream;
  CICDecoder d;
  // No sink is needed, because the test calls the reading steps itself, in stream order: the
  // stroke code, the stroke's body, then the next code.
  DecoderOpen(&d, bytes.data(), length, nullptr, nullptr, 1);
  int code;
  ASSERT_TRUE(ReadNewStroke(&d, &code));
  EXPECT_EQ(code, kCICShortStroke);
  ASSERT_TRUE(ReadShortStroke(&d));
  EXPECT_EQ(d.shortCount, 1);
  ASSERT_TRUE(ReadNewStroke(&d, &code));
  EXPECT_EQ(code, kCICEndOfInk);
  DecoderClose(&d, 0);
}

TEST_F(CICStream, TwoPointsFarApartAreOneSegment) {
  std::vector<Stroke> ink = {{{100, 100}, {900, 100}}};
  long length = 0;
  uint8_t* stream = EncodeInk(ink, &length, nullptr);
  ASSERT_NE(stream, nullptr);
  std::vector<uint8_t> bytes(stream, stream + length);
  delete[] stream;
  CICDecoder d;
  DecoderOpen(&d, bytes.data(), length, nullptr, nullptr, 1);
  int code, more;
  ASSERT_TRUE(ReadNewStroke(&d, &code));
  EXPECT_EQ(code, kCICLongStroke);
  ASSERT_TRUE(ReadSegmentNear(&d, &more));
  EXPECT_EQ(more, kCICStop);
  // The decoder keeps positions in 1/1024 unit, so the shift by 10 gives ink units. The straight
  // line must end exactly on its last point.
  EXPECT_EQ(d.segEndX >> 10, 900);
  ASSERT_TRUE(ReadNewStroke(&d, &code));
  EXPECT_EQ(code, kCICEndOfInk);
  DecoderClose(&d, 0);
}

// The first stroke's start field, by book mode: its width, and mode 2's escape.
TEST_F(CICStream, FirstStrokeStartFieldFitsTheStart) {
  struct Case {
    int mode;
    int64_t steps;
    uint8_t headerNibble;  // bits 4-5 of the header byte, or 0xFF for format 2
    bool escape;
  } cases[] = {{1, 100, 1, false}, {1, 300, 2, false},    {1, 5000, 3, false},
               {3, 300, 2, false}, {2, 510, 0xFF, false}, {2, 600, 0xFF, true}};
  // The start takes the narrowest width that holds it: 100 fits in 8 bits, 300 needs 12, and 5,000
  // exceeds the 4,095 of 12 bits and takes 16. In mode 2, 510 still fits directly and 600 needs
  // the escape.
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64);
    CICEncoder e;
    ASSERT_TRUE(EncoderOpen(&e, nullptr, nullptr, out.data(), 64, c.mode));
    // The size of a start step depends on the mode and is in 1/1024 unit, so multiplying gives a
    // position that falls exactly on a step.
    int64_t u = e.steps.start;
    ASSERT_TRUE(WriteNewStroke(&e, kCICShortStroke, c.steps * u, 0));
    ASSERT_TRUE(WriteShortStroke(&e));
    ASSERT_TRUE(WriteNewStroke(&e, kCICEndOfInk, 0, 0));
    uint64_t bits;
    EncoderClose(&e, &bits);
    if (c.headerNibble != 0xFF) {
      // The low four bits are stroke code 2, which opens the header of formats 1 and 3.
      EXPECT_EQ(out[0] & 0x0F, 8);
      EXPECT_EQ(out[0] >> 4 & 3, c.headerNibble) << c.steps;
      EXPECT_EQ(out[0] >> 6 & 1, c.mode == 3 ? 1 : 0);
    } else {
      EXPECT_EQ(out[0] & 3, 2);  // short-stroke code first
      // The 9-bit x starts after the two bits of stroke code: six bits come from the first byte,
      // and the second supplies the rest.
      uint32_t x9 = (out[0] >> 2 | out[1] << 6) & 511;
      EXPECT_EQ(x9, c.escape ? 511u : 510u);
    }
    Recorder r;
    // The encoder reports its length in bits, so the last, partly filled byte has to be counted.
    out.resize((bits + 7) / 8);
    ASSERT_TRUE(DecodeInto(out, 1, &r));
    ASSERT_EQ(r.strokes.size(), 1u);
    EXPECT_EQ(r.strokes[0][0].x, c.steps * u / 1024) << c.steps;
  }
}

TEST_F(CICStream, AStartLeftOfTheOriginFailsInsteadOfWrapping) {
  std::vector<Stroke> ink = {{{-40, 100}, {300, 100}}};
  long length = 0;
  // Here too the preset value is the opposite of the expected one, so an unwritten error would
  // show.
  InkEncodeError error = InkEncodeError::kNone;
  EXPECT_EQ(EncodeInk(ink, &length, &error), nullptr);
  EXPECT_EQ(error, InkEncodeError::kStartOutside);
  EXPECT_EQ(length, 0);
}

TEST_F(CICStream, InkLongerThanTheFirstBufferStillEncodes) {
  std::mt19937 random(7);
  std::vector<Stroke> ink = RandomInk(random, 60);
  long length = 0;
  uint8_t* stream = EncodeInk(ink, &length, nullptr);
  ASSERT_NE(stream, nullptr);
  // Without this check a shorter stream could pass without ever making the output grow.
  EXPECT_GT(length, 612);
  std::vector<uint8_t> bytes(stream, stream + length);
  delete[] stream;
  Recorder r;
  ASSERT_TRUE(DecodeInto(bytes, 1, &r));
  ExpectCloseTo(ink, r, kFitTolerance, "long ink");
}

TEST_F(CICStream, EncodingReportsAMissingBookAndARefusingSource) {
  // A null book takes book 1 away, so the encoder must fail before it writes anything and set the
  // length, preset to 5, to 0.
  InstallCodeBook(1, nullptr, 0);
  std::vector<Stroke> ink = {{{10, 10}}};
  long length = 5;
  InkEncodeError error = InkEncodeError::kNone;
  // Output printed during the failed call is caught and dropped, which keeps it out of the test's
  // own report.
  testing::internal::CaptureStdout();
  EXPECT_EQ(EncodeInk(ink, &length, &error), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, InkEncodeError::kNoBook);
  EXPECT_EQ(length, 0);
  // The books must be back before the next attempts, or the missing book could hide the refusal
  // that they test.
  TestCodeBooks::InstallTestBooks();
  TCICInkCodec codec;
  auto refuse = [](short, InkPoint*, void*) -> short { return 0; };
  EXPECT_EQ(codec.Encode(refuse, nullptr, &length, &error), nullptr);
  EXPECT_EQ(error, InkEncodeError::kRefused);
  EXPECT_EQ(codec.Encode(nullptr, nullptr, &length, &error), nullptr);
}

TEST_F(CICStream, ConverterRefusesFormatZeroAndShortData) {
  // 0x98 is the usual 0x18 with the last header bit set, which Header writes as 0 for formats 1
  // and 3. The converter refuses it and leaves the pointer alone.
  std::vector<uint8_t> zero = {0x98, 0, 0, 0x42};
  uint8_t* data = zero.data();
  long length = 4;
  EXPECT_FALSE(ConvertData(&data, &length, 1));
  EXPECT_EQ(data, zero.data());
  length = 2;
  EXPECT_FALSE(ConvertData(&data, &length, 3));
  std::vector<uint8_t> one = {0x18, 0, 0, 0x42};
  data = one.data();
  length = 4;
  EXPECT_TRUE(ConvertData(&data, &length, 1));
  EXPECT_EQ(data, one.data());
  EXPECT_EQ(length, 4);
}

// With arrays in place of callbacks, a point with y = -1 separates strokes. One stands before the
// first stroke and one after each stroke, and a second in a row ends the ink.
TEST_F(CICStream, BuiltInSinkAndSourceShareTheSeparatorFormat) {
  const InkPoint sep{0, -1};
  std::vector<InkPoint> input = {sep, {100, 100}, {100, 100}, {300, 120}, {500, 300},
                                 sep, {50, 60},   sep,        sep};
  std::vector<uint8_t> out(256);
  CICEncoder e;
  ASSERT_TRUE(EncoderOpen(&e, input.data(), static_cast<long>(input.size()), out.data(), 256, 1));
  ASSERT_TRUE(EncoderRun(&e));
  uint64_t bits;
  EncoderClose(&e, &bits);
  std::vector<InkPoint> points(64);
  CICDecoder d;
  // The array's size is given in bytes, four to a point, so 64 points make 256. The 16 bytes given
  // to the small decoder below hold four.
  ASSERT_TRUE(DecoderOpen(&d, out.data(), static_cast<long>((bits + 7) / 8), points.data(), 64 * 4, 1));
  ASSERT_TRUE(DecoderRun(&d));
  EXPECT_TRUE(DecoderClose(&d, 0));
  long count = d.store.count;
  ASSERT_GE(count, 6);
  EXPECT_EQ(points[0].y, -1);
  EXPECT_NEAR(points[1].x, 100, 1);
  // The second stroke's one point, its separator, and the two that end the ink.
  EXPECT_EQ(points[count - 1].y, -1);
  EXPECT_EQ(points[count - 2].y, -1);
  EXPECT_EQ(points[count - 3].y, -1);
  EXPECT_EQ(points[count - 4].x, 50);
  EXPECT_EQ(points[count - 4].y, 60);
  EXPECT_EQ(points[count - 5].y, -1);
  // A too small array refuses at the start.
  CICDecoder small;
  ASSERT_TRUE(DecoderOpen(&small, out.data(), 4, points.data(), 16, 1));
  EXPECT_FALSE(DecoderRun(&small));
  EXPECT_FALSE(DecoderClose(&small, 0));
}

TEST_F(CICStream, DamagedStreamsNeverFault) {
  std::vector<std::vector<uint8_t>> streams;
  for (unsigned seed = 100; seed < 104; ++seed) {
    std::mt19937 random(seed);
    std::vector<Stroke> ink = RandomInk(random, 3);
    long length = 0;
    uint8_t* stream = EncodeInk(ink, &length, nullptr);
    ASSERT_NE(stream, nullptr);
    // The streams are cut to 120 bytes, because the loops below decode once per bit and twice per
    // prefix.
    streams.emplace_back(stream, stream + std::min(length, 120L));
    delete[] stream;
  }
  streams.push_back({0x18, 0x00, 0x00, 0x42});
  for (const std::vector<uint8_t>& stream : streams) {
    for (size_t cut = 1; cut <= stream.size(); ++cut) {
      std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
      for (long mode : {1L, 3L}) {
        Recorder r;
        DecodeInto(prefix, mode, &r);
        // However early a prefix breaks off, the sink must still be told of the end of the ink.
        // The answer of the run is not checked, since a prefix may or may not be complete.
        EXPECT_EQ(r.codes.back(), kInkProcEndInk);
      }
    }
    for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
      std::vector<uint8_t> flipped = stream;
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit & 7));
      Recorder r;
      // A flipped bit may leave a readable stream, so neither answer is wrong; the test is that
      // decoding and converting return at all.
      DecodeInto(flipped, 3, &r);
      uint8_t* data = flipped.data();
      long length = static_cast<long>(flipped.size());
      // The pointer comparison keeps delete[] away from the vector's own memory.
      if (ConvertData(&data, &length, GetInkFormat(data) == 1 ? 3 : 1) && data != flipped.data())
        delete[] data;
    }
  }
}

}  // namespace CICStreamTest

namespace CICStreamTest {

// The fit's projection on T2 and T3 at the nodes cos(k x 22.5 degrees), against the same projection in
// double precision: the shifted constants and their floors cost at most a few 1/1024 units.
// Fits one segment to a seeded sine-like trace of 10 to 49 points with TestStrokeSeg; the encoder keeps
// the nine samples at the nodes and the coefficients.
void FitSeededTrace(unsigned seed, CICEncoder* e, std::vector<uint8_t>* out) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  out->assign(64, 0);
  // No source is given, because the trace is filled in by hand below. The encoder is left open so
  // that the caller can read its samples, and out must outlive it.
  ASSERT_TRUE(EncoderOpen(e, nullptr, nullptr, out->data(), 64, 1));
  double ax = 50 + 200 * unit(random), ay = 50 + 200 * unit(random), f = 0.05 + 0.1 * unit(random);
  int count = 10 + static_cast<int>(unit(random) * 40);
  for (int i = 0; i < count; ++i) {
    CICTracePoint& p = e->trace[i];
    p.x = std::llround((1000 + 8 * i + ax * std::sin(f * i)) * 1024);
    p.y = std::llround((1000 + ay * std::cos(f * i)) * 1024);
    p.dx = i == 0 ? 0 : p.x - e->trace[i - 1].x;
    p.dy = i == 0 ? 0 : p.y - e->trace[i - 1].y;
    p.length = std::llround(std::hypot(static_cast<double>(p.dx), static_cast<double>(p.dy)));
    // Besides the position, a trace point carries its step from the point before, that step's
    // length and the length run so far, so the points must be filled in order.
    p.cumulative = i == 0 ? 0 : e->trace[i - 1].cumulative + p.length;
  }
  e->traceCount = count;
  e->x = e->trace[0].x;
  e->y = e->trace[0].y;
  int64_t total = e->trace[count - 1].cumulative;
  // The nine nodes start out spread along the trace by its length, a ninth of the total apart,
  // before the fit runs.
  for (int k = 0; k < 9; ++k)
    e->param[k] = {0, 0, total / 9, k * total / 9};
  TestStrokeSeg(e, 0, 1);
}

TEST_F(CICStream, SegmentFitProjectsOnChebyshevPolynomialsAtTheNodes) {
  const double pi = std::acos(-1.0);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    CICEncoder e;
    std::vector<uint8_t> out;
    FitSeededTrace(seed, &e, &out);
    for (int axis = 0; axis < 2; ++axis) {
      const int64_t* s = axis == 0 ? e.samplesX : e.samplesY;
      const int64_t* c = axis == 0 ? e.coefX : e.coefY;
      // At the end nodes the second-degree polynomial is 1 and 1, the third-degree one 1 and -1,
      // hence the sum and the difference. End samples count half, and the division by 4, half the
      // number of intervals, completes the projection.
      double c2 = (s[0] + s[8]) / 2.0, c3 = (s[0] - s[8]) / 2.0;
      for (int k = 1; k < 8; ++k) {
        c2 += s[k] * std::cos(2 * k * pi / 8);
        c3 += s[k] * std::cos(3 * k * pi / 8);
      }
      EXPECT_NEAR(static_cast<double>(c[2]), c2 / 4, 3.0) << "seed " << seed << " axis " << axis;
      EXPECT_NEAR(static_cast<double>(c[3]), c3 / 4, 3.0) << "seed " << seed << " axis " << axis;
    }
    uint64_t bits;
    EncoderClose(&e, &bits);
  }
}

// The same coefficients against numpy: the degree-8 Chebyshev series through the nine samples at the
// nodes cos(k x 22.5 degrees), by numpy.polynomial.chebyshev.chebfit, gives T2's and T3's coefficients.
TEST_F(CICStream, SegmentFitAgreesWithNumpysChebyshevSeries) {
  // The process number in the name keeps test processes that run at the same time from sharing a
  // file.
  std::string input = ::testing::TempDir() + "ink-chebyshev-samples-" + std::to_string(getpid()) + ".txt";
  std::vector<int64_t> coefficients;
  {
    // The inner block closes the stream, so the samples are completely on disk before the command
    // below reads them.
    std::ofstream samples(input);
    for (unsigned seed = 1; seed <= 20; ++seed) {
      CICEncoder e;
      std::vector<uint8_t> out;
      FitSeededTrace(seed, &e, &out);
      for (int axis = 0; axis < 2; ++axis) {
        const int64_t* s = axis == 0 ? e.samplesX : e.samplesY;
        for (int k = 0; k < 9; ++k)
          samples << s[k] << (k < 8 ? ' ' : '\n');
        const int64_t* c = axis == 0 ? e.coefX : e.coefY;
        coefficients.push_back(c[2]);
        coefficients.push_back(c[3]);
      }
      uint64_t bits;
      EncoderClose(&e, &bits);
    }
  }
  std::string command = std::string(VELTOR_CHEBYSHEV_PEER) + " < " + input;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<double> peer;
  double value = 0;
  while (std::fscanf(pipe, "%lf", &value) == 1)
    peer.push_back(value);
  ASSERT_EQ(pclose(pipe), 0) << "python3 with python3-numpy must run " << command;
  // Twenty seeds, two axes and two coefficients make 80 values on each side; the comparison by
  // index needs equal counts.
  ASSERT_EQ(peer.size(), coefficients.size());
  // Four values belong to a seed, x before y and the second degree before the third, so fit 5 with
  // coefficient 2 in a message means seed 6, the second-degree coefficient of y.
  for (size_t i = 0; i < peer.size(); ++i)
    EXPECT_NEAR(static_cast<double>(coefficients[i]), peer[i], 3.0)
        << "fit " << i / 4 << " coefficient " << i % 4;
}

}  // namespace CICStreamTest

namespace CICStreamTest {

// A segment two units long: mode 1 sends its first point and the end, mode 3 the one point of the cell
// nearest the cell's centre.
TEST_F(CICStream, LongStrokePointsAreThinnedByPointMode) {
  BitWriter w;
  w.Header(8, false);
  w.Bits(10, 8);
  w.Bits(10, 8);
  w.Stroke(0);
  // A segment takes six words. The first, 1, moves the end by one step of two units, from x = 20
  // to 22, and the rest stay 0.
  w.Word(1), w.Word(0), w.Word(0), w.Word(0), w.Word(0), w.Word(0);
  w.More(false);
  w.Stroke(2);
  struct Case {
    long mode;
    // Both ends lie in the cell from 16 to 24, whose centre is 20, so mode 3 keeps the start and
    // drops the end.
    Stroke expected;
  } cases[] = {{1, {{20, 20}, {22, 20}}}, {3, {{20, 20}}}};
  for (const Case& c : cases) {
    Recorder r;
    ASSERT_TRUE(DecodeInto(w.bytes_, c.mode, &r));
    ASSERT_EQ(r.strokes.size(), 1u);
    ASSERT_EQ(r.strokes[0].size(), c.expected.size()) << "mode " << c.mode;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(r.strokes[0][i].x, c.expected[i].x) << "mode " << c.mode;
      EXPECT_EQ(r.strokes[0][i].y, c.expected[i].y) << "mode " << c.mode;
    }
  }
}

}  // namespace CICStreamTest
