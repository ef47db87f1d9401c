// The letter-shape database and the shape samples it keeps. All arithmetic of the samples is 32-bit
// as the stored samples were made with it; products are formed in 64 bits and truncated so that no
// overflow is undefined. Every entry point that reads a database checks it first (OrthoDatabaseCheck).
#include "recognition/cursive-words/OrthoDatabase.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/dictionaries/CursiveResources.h"

namespace {

// At most this many trace entries are looked at: a letter's buffer holds 256 and its final break.
constexpr int kOrthoTraceEntries = 512;
// The search radius goes 48, 96, 144 and so on up to 1056. Two coefficient bytes differ by at most
// 255, so from radius 288 on the range test passes whatever has the right stroke count.
constexpr int kFirstRadius = 48;
constexpr int kLastRadius = 1056;
// One more than 48 squared. A sample the first search left out differs by at least 49 in some
// byte, which alone gives 2401, so it cannot beat a smallest d² of 2304 or less.
constexpr uint32_t kSecondSearchFrom = 2305;  // a smallest d² from which the second search runs
constexpr int kSearchedBytes = 8;             // the first coefficient bytes the searches compare

// Keeps the low 32 bits as a two's complement number: 2147483648 becomes -2147483648. Going
// through unsigned types avoids signed overflow.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Tests y alone, so x plays no part in recognizing a break.
bool IsBreak(const PS_point_type& p) {
  return p.y < 0;
}

// v x m in fixed point, m a 16.16 factor: (v x a) >> 8 plus (v x b) >> 16.
int32_t FixedMul(int32_t v, uint32_t factor) {
  // The products are wrapped and shifted separately, and the shifts round down, so the result can
  // differ slightly from one exact product. With factor 46340 (a = 181, b = 4), v = 100 gives 70 +
  // 0 = 70, but v = -100 gives -71 - 1 = -72. Merging the two terms would change the coefficients
  // and with them the match to stored samples.
  const int64_t a = factor >> 8;
  const int64_t b = factor & 0xFF;
  return Wrap32((static_cast<int64_t>(Wrap32(v * a)) >> 8) + (static_cast<int64_t>(Wrap32(v * b)) >> 16));
}

// 1 / (2 cos θ) for θ = (2n + 1) π / 2N as 16.16 values, per transform size.
constexpr uint32_t kFactors2[] = {46340};
constexpr uint32_t kFactors4[] = {35467, 85626};
constexpr uint32_t kFactors8[] = {33409, 39409, 58980, 167963};
constexpr uint32_t kFactors16[] = {32926, 34242, 37155, 42390, 51652, 69512, 112882, 334308};

// Expects 2, 4, 8 or 16; the default branch hands the 16-point table to anything else. Size 1 does
// not get here because both recursions return first.
const uint32_t* FactorsOf(int n) {
  switch (n) {
    case 2:
      return kFactors2;
    case 4:
      return kFactors4;
    case 8:
      return kFactors8;
    default:
      return kFactors16;
  }
}

// The forward recursion: sums give the even coefficients, scaled differences (added pairwise after
// their own transform) the odd ones.
void ForwardDct(int32_t* v, int n) {
  // Ends the recursion: one value is its own transform. n must be a power of two no larger than
  // 16, since the half-size arrays below hold 8 entries.
  if (n == 1) return;
  const int half = n / 2;
  const uint32_t* factors = FactorsOf(n);
  int32_t sums[8];
  int32_t diffs[8];
  for (int i = 0; i < half; ++i) {
    sums[i] = Wrap32(static_cast<int64_t>(v[i]) + v[n - 1 - i]);
    diffs[i] = FixedMul(Wrap32(static_cast<int64_t>(v[i]) - v[n - 1 - i]), factors[i]);
  }
  ForwardDct(sums, half);
  ForwardDct(diffs, half);
  for (int k = 0; k < half; ++k) {
    v[2 * k] = sums[k];
    // An odd coefficient is the sum of two neighbours of the differences' transform; the last has
    // no upper neighbour and is taken alone. For n = 2, {10, 4} gives the sum 14 and the scaled
    // difference 6 x 0.707, truncated to 4, so v becomes {14, 4}.
    v[2 * k + 1] = k + 1 < half ? Wrap32(static_cast<int64_t>(diffs[k]) + diffs[k + 1]) : diffs[k];
  }
}

// The inverse recursion: the even coefficients give the sums' half, the odd ones added to their lower
// neighbour give the differences' half, scaled back by the same factors.
void InverseDct(int32_t* v, int n) {
  if (n == 1) return;
  const int half = n / 2;
  const uint32_t* factors = FactorsOf(n);
  int32_t even[8];
  int32_t odd[8];
  for (int k = 0; k < half; ++k) {
    even[k] = v[2 * k];
    // Undoes the pairing of the forward step only up to scale, as neither direction normalizes:
    // {14, 4}, made from {10, 4}, comes back as {16, 12}. Code that needs the original values has
    // to rescale the mean and the other coefficients differently.
    odd[k] = k == 0 ? v[1] : Wrap32(static_cast<int64_t>(v[2 * k + 1]) + v[2 * k - 1]);
  }
  InverseDct(even, half);
  InverseDct(odd, half);
  for (int i = 0; i < half; ++i) {
    const int32_t h = FixedMul(odd[i], factors[i]);
    v[i] = Wrap32(static_cast<int64_t>(even[i]) + h);
    v[n - 1 - i] = Wrap32(static_cast<int64_t>(even[i]) - h);
  }
}

unsigned long Read32(const uint8_t* db, unsigned long at) {
  return ReadBig32(db + at);
}
unsigned Read16(const uint8_t* db, unsigned long at) {
  // The mask keeps the result in 0 to 65535 even if the 16-bit read yields a negative value.
  return static_cast<unsigned>(ReadBig16(db + at)) & 0xFFFF;
}

unsigned long GroupRecord(int group) {
  return kOrthoHeaderSize + kOrthoGroupSize * static_cast<unsigned long>(group);
}

// Returns the byte with its 0x80 offset still in it. Both sides of a comparison carry the same
// offset, so differences come out right: -1 is stored as 0x7F and 0 as 0x80, one apart.
int Coefficient(const uint8_t* sample, int i) {
  return sample[6 + i];
}

// Looks at the first 8 coefficient bytes, that is the four lowest frequencies of x and y, as a
// cheap filter before the full distance. An inner of 0 turns the second test off, which is how
// FirstSearch calls it.
bool CandidateInRange(const uint8_t* stored, const SOrthoSample* sample, int outer, int inner) {
  for (int i = 0; i < kSearchedBytes; ++i) {
    const int d = Coefficient(stored, i) - Coefficient(sample->bytes, i);
    if (d < -outer || d > outer) return false;
    if (inner > 0 && d > -inner && d < inner) return false;
  }
  return true;
}

// The walk both searches share over the groups of the sample's stroke count (and letters).
unsigned SearchGroups(SOrthoCandidate* candidates, uint8_t* database, const SOrthoSample* sample,
                      const unsigned char* letters, int outer, int inner) {
  // Must come before any offset is read: a block that fails is reset to empty, and in a sound one
  // the offsets used below stay inside the block.
  OrthoDatabaseCheck(database);
  const int groups = OrthoDatabaseGroups(database);
  // An empty database cannot hold a requested letter, so with a letter set this reports
  // kOrthoNoGroup, which lets SearchInDataBase stop instead of widening the radius.
  if (groups == 0) return letters != nullptr ? kOrthoNoGroup : 0;
  const unsigned strokes = Read16(sample->bytes, 2);
  unsigned found = 0;
  bool letterMatched = false;
  for (int g = 0; g < groups; ++g) {
    const unsigned long record = GroupRecord(g);
    const unsigned letter = Read16(database, record);
    if (!isSymInCharSet(static_cast<int>(letter), letters)) continue;
    // Set before the stroke test on purpose: a letter known only with another stroke count yields
    // 0 found, not kOrthoNoGroup.
    letterMatched = true;
    if (Read16(database, record + 2) != strokes) continue;
    const unsigned count = Read16(database, record + 6);
    const unsigned long first = Read32(database, record + 8);
    for (unsigned s = 0; s < count; ++s) {
      const unsigned long at = first + kOrthoSampleSize * s;
      if (!CandidateInRange(database + at, sample, outer, inner)) continue;
      // Candidates hold offsets into the block, not pointers, so they are valid only until samples
      // are moved by an insertion.
      candidates[found].sample = static_cast<uint32_t>(at);
      candidates[found].group = static_cast<uint32_t>(g);
      // The caller's array has kOrthoSearchCandidates entries; the walk stops when it is full, so
      // groups later in record order are then not looked at.
      if (++found == kOrthoSearchCandidates) return found;
    }
  }
  if (letters != nullptr && !letterMatched) return kOrthoNoGroup;
  return found;
}

// Uses all 14 bytes, not just the 8 of the range test. The largest possible sum is 14 x 255² =
// 910,350, far below the 32-bit limit.
uint32_t SquaredDistance(const uint8_t* stored, const SOrthoSample* sample) {
  uint32_t sum = 0;
  for (int i = 0; i < kOrthoCoefficients; ++i) {
    const int d = Coefficient(stored, i) - Coefficient(sample->bytes, i);
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// Adds the candidates to the list, one answer per letter; false when a new letter found it full.
bool AddCandidates(ALIST* list, const uint8_t* database, const SOrthoCandidate* candidates, unsigned n,
                   const SOrthoSample* sample, uint32_t* smallest) {
  SOrthoAnswer* answers = AlistAnswers(list);
  for (unsigned c = 0; c < n; ++c) {
    const uint32_t d2 = SquaredDistance(database + candidates[c].sample, sample);
    // Updated before the capacity test below, so the smallest distance also counts a candidate
    // whose letter no longer fits.
    if (d2 < *smallest) *smallest = d2;
    const uint32_t record = static_cast<uint32_t>(GroupRecord(static_cast<int>(candidates[c].group)));
    const uint16_t letter = static_cast<uint16_t>(Read16(database, record));
    int found = -1;
    for (int a = 0; a < list->count; ++a) {
      if (answers[a].letter == letter) {
        found = a;
        break;
      }
    }
    if (found >= 0) {
      ++answers[found].votes;
      // Strictly smaller, so on a tie the sample met first stays; within a group that is the newer
      // one.
      if (d2 < answers[found].distance) {
        answers[found].distance = d2;
        answers[found].sample = candidates[c].sample;
      }
      continue;
    }
    // A letter already listed can still gain votes when the list is full; the first new letter
    // ends the whole run, leaving the remaining candidates unprocessed.
    if (list->count >= list->capacity) return false;
    answers[list->count] = SOrthoAnswer{letter, 1, d2, record, candidates[c].sample};
    ++list->count;
  }
  return true;
}

}  // namespace

// Integer square root rounded down, found bit by bit from the highest power of four not above v.
// For v = 10 it takes 4, then 1, and returns 3; for 0 the bit runs down to 0 and the result is 0.
uint32_t SQRT32_ORTO(uint32_t v) {
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > v)
    bit >>= 2;
  while (bit != 0) {
    if (v >= root + bit) {
      v -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return root;
}

void FDCT4(int32_t* v) {
  ForwardDct(v, 4);
}
void FDCT8(int32_t* v) {
  ForwardDct(v, 8);
}
void FDCT16(int32_t* v) {
  ForwardDct(v, 16);
}
void IDCT4(int32_t* v) {
  InverseDct(v, 4);
}
void IDCT8(int32_t* v) {
  InverseDct(v, 8);
}
void IDCT16(int32_t* v) {
  InverseDct(v, 16);
}

// Turns a trace into one continuous outline and returns its point count, or 0 when it cannot be
// used. Breaks are counted as stroke boundaries but leave no mark in the outline: the jump from
// one stroke's end to the next one's start becomes an ordinary segment and adds to the length.
int TraceToOdata(ODATA* outline, const PS_point_type* points, int* strokes) {
  *strokes = 0;
  // Entry 0 is taken to be the opening break, so a break at entry 1 means there are no points.
  if (IsBreak(points[1])) return 0;
  int minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
  int count = 0;
  bool inStroke = false;
  int end = 1;
  for (; end < kOrthoTraceEntries; ++end) {
    const PS_point_type& p = points[end];
    if (IsBreak(p)) {
      if (!inStroke) break;  // two breaks in a row end the trace
      inStroke = false;
      continue;
    }
    if (!inStroke) ++*strokes;
    inStroke = true;
    if (p.x < minX) minX = p.x;
    if (p.x > maxX) maxX = p.x;
    if (p.y < minY) minY = p.y;
    if (p.y > maxY) maxY = p.y;
    // Repeated points are dropped, also across a break, so that they use up no room in the
    // outline. They have already been counted in the box and the stroke count.
    if (count > 0 && outline[count - 1].x == p.x && outline[count - 1].y == p.y) continue;
    // A trace with more than kOrthoMaxOutline distinct successive points is refused rather than
    // cut short; the stroke count then covers just the part read so far.
    if (count == kOrthoMaxOutline) return 0;
    outline[count] = ODATA{p.x, p.y, 0, 0, 0, 0};
    ++count;
  }
  const int width = maxX - minX;
  const int height = maxY - minY;
  if (width == 0 && height == 0) return 0;
  const int s = width > height ? width : height;
  // Rejects marks smaller than 4 units in both directions, such as dots. It also guarantees at
  // least two outline points, which Repar relies on.
  if (s < 4) return 0;
  const int cx = (minX + maxX) / 2;
  const int cy = (minY + maxY) / 2;
  for (int i = 0; i < count; ++i) {
    // Moves the box centre to 0 and scales the longer side to 32768, keeping the proportions. With
    // x from 0 to 100 the centre is 50 and the ends become -16384 and 16384.
    outline[i].x = (outline[i].x - cx) * 32768 / s;
    outline[i].y = (outline[i].y - cy) * 32768 / s;
    if (i == 0) continue;
    outline[i].dx = outline[i].x - outline[i - 1].x;
    outline[i].dy = outline[i].y - outline[i - 1].y;
    // A step can reach 32768 in each direction, so a square can be 2^30 and their sum 2^31, which
    // fits only as unsigned.
    const uint32_t dx2 = static_cast<uint32_t>(outline[i].dx * outline[i].dx);
    const uint32_t dy2 = static_cast<uint32_t>(outline[i].dy * outline[i].dy);
    outline[i].seg = static_cast<int32_t>(SQRT32_ORTO(dx2 + dy2));
    outline[i].cum = outline[i - 1].cum + outline[i].seg;
  }
  return count;
}

// Sets evenly spaced target lengths. The step is rounded down, so the last target may fall short:
// length 1000 with 16 points gives step 66 and ends at 990. Repar stretches the targets to make up
// for it.
void ResetParam(int m, ARDATA* resampled, int32_t length) {
  const int32_t step = m > 1 ? length / (m - 1) : 0;
  for (int k = 0; k < m; ++k)
    resampled[k].cum = Wrap32(static_cast<int64_t>(k) * step);
}

// Replaces the target lengths in cum with the lengths measured between the resampled points, so it
// must run after Repar, which still needs the targets.
void Tracing(int m, ARDATA* resampled) {
  resampled[0].seg = 0;
  resampled[0].cum = 0;
  for (int k = 1; k < m; ++k) {
    const int64_t dx = static_cast<int64_t>(resampled[k].x) - resampled[k - 1].x;
    const int64_t dy = static_cast<int64_t>(resampled[k].y) - resampled[k - 1].y;
    resampled[k].seg = static_cast<int32_t>(SQRT32_ORTO(static_cast<uint32_t>(dx * dx + dy * dy)));
    resampled[k].cum = Wrap32(static_cast<int64_t>(resampled[k - 1].cum) + resampled[k].seg);
  }
}

// Places m points along the outline at the target lengths ResetParam left in cum. The two ends are
// copied exactly and the inner points interpolated. Needs n of at least 2, because the inner loop
// reads outline[1].
void Repar(int n, const ODATA* outline, int m, ARDATA* resampled) {
  resampled[0].x = outline[0].x;
  resampled[0].y = outline[0].y;
  resampled[m - 1].x = outline[n - 1].x;
  resampled[m - 1].y = outline[n - 1].y;
  const uint32_t lo = static_cast<uint32_t>(outline[n - 1].cum);
  const uint32_t lt = static_cast<uint32_t>(resampled[m - 1].cum);
  // An outline shorter than m - 1 units has step 0. The inner points then all take the start
  // position; without this exit the subtraction loop below would never end for a nonzero length.
  if (lt == 0) {
    for (int k = 1; k + 1 < m; ++k) {
      resampled[k].x = outline[0].x;
      resampled[k].y = outline[0].y;
    }
    return;
  }
  // Q = lo / lt as an integer part and 24 fraction bits, by restoring division with strict tests.
  uint32_t remainder = lo;
  // Because the tests are strict, an exact ratio of 1 comes out as whole 0 with all 24 fraction
  // bits set, a hair under 1. This affects which segment a target falls in.
  int32_t whole = 0;
  while (remainder > lt) {
    remainder -= lt;
    ++whole;
  }
  uint32_t fraction = 0;
  for (int bit = 0; bit < 24; ++bit) {
    remainder <<= 1;
    fraction <<= 1;
    if (remainder > lt) {
      fraction |= 1;
      remainder -= lt;
    }
  }
  const int64_t f1 = (fraction >> 16) & 0xFF;
  const int64_t f2 = (fraction >> 8) & 0xFF;
  const int64_t f3 = fraction & 0xFF;
  int j = 1;
  for (int k = 1; k + 1 < m; ++k) {
    const int64_t c = resampled[k].cum;
    const int32_t t =
        Wrap32(Wrap32(c * whole) + (static_cast<int64_t>(Wrap32(c * f1)) >> 8) +
               (static_cast<int64_t>(Wrap32(c * f2)) >> 16) + (static_cast<int64_t>(Wrap32(c * f3)) >> 24));
    // Finds the first segment ending beyond t. The targets rise with k, so j never has to go back;
    // the bound keeps it on the last segment when t reaches the full length.
    while (j < n - 1 && outline[j].cum <= t)
      ++j;
    const int32_t r = t - outline[j - 1].cum;
    const int32_t s = outline[j].seg;
    const int32_t adx = outline[j].dx < 0 ? -outline[j].dx : outline[j].dx;
    const int32_t ady = outline[j].dy < 0 ? -outline[j].dy : outline[j].dy;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
    // With no distance to go, or a segment of length 0, the offsets stay 0 and the point lands on
    // the segment's start.
    if (s > 0 && r > 0) {
      // r / s by restoring division with non-strict tests, applied to |dx| and |dy| bit by bit.
      int64_t rest = r;
      if (rest >= s) {
        offsetX += adx;
        offsetY += ady;
        rest -= s;
      }
      // Adds |dx| / 2, / 4 and so on for the set bits of r / s, each rounded down. For r = 3, s =
      // 4, |dx| = 100 it adds 50 and 25, giving 75. It ends once both shifted steps are 0, as
      // further bits could add nothing.
      for (int shift = 1; shift < 32 && ((adx >> shift) != 0 || (ady >> shift) != 0); ++shift) {
        rest <<= 1;
        if (rest >= s) {
          rest -= s;
          offsetX += adx >> shift;
          offsetY += ady >> shift;
        }
      }
    }
    // The offsets are magnitudes, so the sign of the step is put back here; for a step of 0 the
    // offset is 0 and the sign does not matter.
    resampled[k].x = outline[j - 1].x + (outline[j].dx < 1 ? -offsetX : offsetX);
    resampled[k].y = outline[j - 1].y + (outline[j].dy < 1 ? -offsetY : offsetY);
  }
}

// Scales the coefficients to a vector of length 1024, so that the sample depends on shape and not
// on strength, and returns the former length. With 3, 4 and zeros the length is 5 and the result
// 614 and 819. A zero vector stays zero instead of dividing by 0.
uint32_t NormCdata(int32_t* coefficients) {
  uint32_t sum = 0;
  for (int i = 0; i < kOrthoCoefficients; ++i) {
    sum += static_cast<uint32_t>(Wrap32(static_cast<int64_t>(coefficients[i]) * coefficients[i]));
  }
  const uint32_t n = SQRT32_ORTO(sum);
  for (int i = 0; i < kOrthoCoefficients; ++i) {
    coefficients[i] = n == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(coefficients[i]) * 1024 / n);
  }
  return n;
}

uint32_t RjctAppr(int n, const ODATA* outline, ARDATA* resampled, int32_t* coefficients, int passes) {
  (void)passes;  // one pass is all the system makes; further passes would smooth between them
  // The order matters: the targets must be in cum before Repar reads them, and the outline's last
  // cum must already hold its total length.
  ResetParam(kOrthoResampled, resampled, outline[n - 1].cum);
  Repar(n, outline, kOrthoResampled, resampled);
  int32_t xs[kOrthoResampled];
  int32_t ys[kOrthoResampled];
  for (int k = 0; k < kOrthoResampled; ++k) {
    xs[k] = resampled[k].x;
    ys[k] = resampled[k].y;
  }
  Tracing(kOrthoResampled, resampled);
  FDCT16(xs);
  FDCT16(ys);
  // Coefficient 0 is skipped because it only tells where the shape lies on average. The next seven
  // of x and y are interleaved, lowest frequency first, which is why the range test can make do
  // with the leading bytes. The shift divides by the 16 points summed.
  for (int i = 0; i < kOrthoCoefficients / 2; ++i) {
    coefficients[2 * i] = xs[i + 1] >> 4;
    coefficients[2 * i + 1] = ys[i + 1] >> 4;
  }
  return NormCdata(coefficients);
}

bool FillVltSample(const PS_point_type* points, SOrthoSample* sample) {
  if (points == nullptr || sample == nullptr) return false;
  ODATA outline[kOrthoMaxOutline];
  int strokes = 0;
  const int n = TraceToOdata(outline, points, &strokes);
  if (n == 0) return false;
  ARDATA resampled[kOrthoResampled]{};
  int32_t coefficients[kOrthoCoefficients];
  RjctAppr(n, outline, resampled, coefficients, 1);
  // Letter and reserved bytes stay 0 here; AddToDataBase fills in the letter when it stores the
  // sample.
  std::memset(sample->bytes, 0, sizeof(sample->bytes));
  WriteBig16(sample->bytes + 2, strokes);
  for (int i = 0; i < kOrthoCoefficients; ++i) {
    // Brings the coefficient down to a byte, rounding down, and offsets it so that unsigned order
    // follows signed order: 614 becomes 76 and is stored as 0xCC, -819 becomes -103 and is stored
    // as 0x19.
    sample->bytes[6 + i] = static_cast<uint8_t>(static_cast<uint8_t>(coefficients[i] >> 3) ^ 0x80);
  }
  return true;
}

// Clearing the block also sets the group count to 0, so an empty database needs just its magic,
// total size and an end equal to the header size. A null or too small block is left untouched.
void InitDataBase(uint8_t* database, unsigned long size) {
  if (database == nullptr || size < kOrthoHeaderSize) return;
  std::memset(database, 0, size);
  WriteBig32(database, kOrthoDatabaseMagic);
  WriteBig32(database + 8, static_cast<uint32_t>(size));
  WriteBig32(database + 12, static_cast<uint32_t>(kOrthoHeaderSize));
}

bool OrthoDatabaseIsSound(const uint8_t* database) {
  if (database == nullptr) return false;
  if (Read32(database, 0) != kOrthoDatabaseMagic || Read16(database, 4) != 0) return false;
  const unsigned long total = Read32(database, 8);
  const unsigned long end = Read32(database, 12);
  const unsigned long groups = Read16(database, 6);
  if (total > kOrthoDatabaseSize || end > total) return false;
  unsigned long expected = kOrthoHeaderSize + kOrthoGroupSize * groups;
  // Tested before the loop so that the group records themselves are known to lie inside the used
  // part when they are read.
  if (expected > end) return false;
  for (unsigned long g = 0; g < groups; ++g) {
    const unsigned long record = GroupRecord(static_cast<int>(g));
    const unsigned long count = Read16(database, record + 6);
    if (count == 0 || count > kOrthoGroupCapacity) return false;
    // Samples must follow the records and each other without gap or overlap. With two groups of 3
    // and 1 samples the offsets must be 40 and 100, and the end 120.
    if (Read32(database, record + 8) != expected) return false;
    expected += kOrthoSampleSize * count;
    if (expected > end) return false;
  }
  return expected == end;
}

// False with a non-null block means it has just been emptied, not that it is unusable. The reset
// clears kOrthoDatabaseSize bytes whatever size the header states, so the memory must be that
// large.
bool OrthoDatabaseCheck(uint8_t* database) {
  if (database == nullptr) return false;
  if (OrthoDatabaseIsSound(database)) return true;
  InitDataBase(database, kOrthoDatabaseSize);
  return false;
}

int OrthoDatabaseGroups(const uint8_t* database) {
  return static_cast<int>(Read16(database, 6));
}

int OrthoDatabaseGroupSamples(const uint8_t* database, int group) {
  if (group < 0 || group >= OrthoDatabaseGroups(database)) return 0;
  return static_cast<int>(Read16(database, GroupRecord(group) + 6));
}

SOrthoAnswer* AlistAnswers(ALIST* list) {
  return reinterpret_cast<SOrthoAnswer*>(reinterpret_cast<uint8_t*>(list) + sizeof(ALIST));
}

// The capacity must fit the 16-bit field. The answers are not initialised; just the first count
// entries have meaning.
ALIST* CreateAlist(int capacity) {
  if (capacity <= 0 || capacity > 0xFFFF) return nullptr;
  void* block = HWRMemoryAlloc(sizeof(ALIST) + sizeof(SOrthoAnswer) * static_cast<unsigned long>(capacity));
  if (block == nullptr) return nullptr;
  auto* list = static_cast<ALIST*>(block);
  list->capacity = static_cast<uint16_t>(capacity);
  list->count = 0;
  return list;
}

void ClearAlist(ALIST* list) {
  if (list != nullptr) list->count = 0;
}

void DestroyAlist(ALIST* list) {
  HWRMemoryFree(list);
}

void SwapMem(void* a, void* b, unsigned long n) {
  auto* x = static_cast<uint8_t*>(a);
  auto* y = static_cast<uint8_t*>(b);
  for (unsigned long i = 0; i < n; ++i) {
    const uint8_t t = x[i];
    x[i] = y[i];
    y[i] = t;
  }
}

// Bubble sort by ascending distance; equal distances keep the order in which they were found.
void SortAnswerList(ALIST* list) {
  SOrthoAnswer* answers = AlistAnswers(list);
  for (int pass = 0; pass + 1 < list->count; ++pass) {
    for (int i = 0; i + 1 < list->count - pass; ++i) {
      if (answers[i].distance > answers[i + 1].distance) {
        SwapMem(&answers[i], &answers[i + 1], sizeof(SOrthoAnswer));
      }
    }
  }
}

// A null set admits any letter, an empty one none. The set is made of single bytes, so codes above
// 255 match only the null set.
bool isSymInCharSet(int letter, const unsigned char* letters) {
  if (letters == nullptr) return true;
  for (const unsigned char* c = letters; *c != 0; ++c) {
    if (*c == letter) return true;
  }
  return false;
}

unsigned FirstSearch(SOrthoCandidate* candidates, uint8_t* database, const SOrthoSample* sample,
                     const unsigned char* letters, int r) {
  return SearchGroups(candidates, database, sample, letters, r, 0);
}

unsigned SecondSearch(SOrthoCandidate* candidates, uint8_t* database, const SOrthoSample* sample,
                      const unsigned char* letters, int outer, int inner) {
  const unsigned found = SearchGroups(candidates, database, sample, letters, outer, inner);
  // Without this the marker 0xFFFF would be taken as a candidate count and AddCandidates would run
  // far past the array.
  return found == kOrthoNoGroup ? 0 : found;
}

bool SearchInDataBase(ALIST* list, const SOrthoSample* sample, uint8_t* database,
                      const unsigned char* letters) {
  if (list == nullptr || sample == nullptr || database == nullptr) return false;
  ClearAlist(list);
  SOrthoCandidate candidates[kOrthoSearchCandidates];
  int radius = kFirstRadius;
  unsigned found = 0;
  // Widens the range until something is found, so a close match is not drowned by distant ones. It
  // gives up when no requested letter exists or the last radius also finds nothing.
  for (;; radius += kFirstRadius) {
    found = FirstSearch(candidates, database, sample, letters, radius);
    if (found == kOrthoNoGroup) return false;
    if (found > 0) break;
    if (radius >= kLastRadius) return false;
  }
  uint32_t smallest = 0xFFFFFFFF;
  if (AddCandidates(list, database, candidates, found, sample, &smallest) && smallest >= kSecondSearchFrom) {
    // A sample nearer than the best so far cannot differ by more than its distance in any single
    // byte: with a smallest d² of 10000 the outer limit is 100.
    const int outer = static_cast<int>(SQRT32_ORTO(smallest));
    const unsigned more = SecondSearch(candidates, database, sample, letters, outer, radius);
    AddCandidates(list, database, candidates, more, sample, &smallest);
  }
  SOrthoAnswer* answers = AlistAnswers(list);
  // Distances are squares while the list is built; callers, Occam among them, get the roots.
  for (int a = 0; a < list->count; ++a)
    answers[a].distance = SQRT32_ORTO(answers[a].distance);
  SortAnswerList(list);
  return list->count > 0;
}

bool AddToDataBase(uint8_t* database, const SOrthoSample* sample, int letter) {
  if (database == nullptr || sample == nullptr || letter == 0) return false;
  OrthoDatabaseCheck(database);
  const unsigned long total = Read32(database, 8);
  const unsigned long end = Read32(database, 12);
  const int groups = OrthoDatabaseGroups(database);
  const unsigned strokes = Read16(sample->bytes, 2);
  for (int g = 0; g < groups; ++g) {
    const unsigned long record = GroupRecord(g);
    if (Read16(database, record) != static_cast<unsigned>(letter) ||
        Read16(database, record + 2) != strokes) {
      continue;
    }
    const unsigned count = Read16(database, record + 6);
    const unsigned long first = Read32(database, record + 8);
    if (count < kOrthoGroupCapacity && end + kOrthoSampleSize <= total) {
      // Opens a 20-byte slot at the front of the group by moving up all that follows, later groups
      // included. The group's own offset stays the same, while the later groups' offsets are
      // raised below.
      std::memmove(database + first + kOrthoSampleSize, database + first, end - first);
      WriteBig16(database + record + 6, count + 1);
      WriteBig32(database + 12, static_cast<uint32_t>(end + kOrthoSampleSize));
      for (int later = g + 1; later < groups; ++later) {
        const unsigned long at = GroupRecord(later) + 8;
        WriteBig32(database + at, static_cast<uint32_t>(Read32(database, at) + kOrthoSampleSize));
      }
    } else {
      // A full group or a full database: the oldest sample of the group makes room.
      std::memmove(database + first + kOrthoSampleSize, database + first, kOrthoSampleSize * (count - 1));
    }
    std::memcpy(database + first, sample->bytes, kOrthoSampleSize);
    // These writes must follow the copy: they set the letter and overwrite the stroke count in
    // bytes 2-3 with the group's index.
    WriteBig16(database + first, letter);
    WriteBig16(database + first + 2, g);
    WriteBig16(database + first + 4, 0);
    return true;
  }
  const unsigned long records = GroupRecord(groups);
  // A new group needs 32 free bytes, for its record and first sample. When they are lacking
  // nothing has been changed yet, and letters that already have a group can still be trained.
  if (groups >= 0xFFFF || end + kOrthoGroupSize + kOrthoSampleSize > total) return false;
  // The new record goes where the samples began, so all samples move up by 12 bytes and every
  // existing offset grows by as much. In an empty database the record lands at 16, the sample at
  // 28 and the used part ends at 48.
  std::memmove(database + records + kOrthoGroupSize, database + records, end - records);
  for (int g = 0; g < groups; ++g) {
    const unsigned long at = GroupRecord(g) + 8;
    WriteBig32(database + at, static_cast<uint32_t>(Read32(database, at) + kOrthoGroupSize));
  }
  const unsigned long at = end + kOrthoGroupSize;
  WriteBig16(database + records, letter);
  WriteBig16(database + records + 2, strokes);
  WriteBig16(database + records + 4, 0);
  WriteBig16(database + records + 6, 1);
  WriteBig32(database + records + 8, static_cast<uint32_t>(at));
  std::memcpy(database + at, sample->bytes, kOrthoSampleSize);
  WriteBig16(database + at, letter);
  WriteBig16(database + at + 2, groups);
  WriteBig16(database + at + 4, 0);
  WriteBig16(database + 6, groups + 1);
  WriteBig32(database + 12, static_cast<uint32_t>(at + kOrthoSampleSize));
  return true;
}

// Expects the list sorted by distance. A sample is worth adding when the letter is unknown or
// another letter is nearest, since the database would then misread it.
bool Occam(int letter, ALIST* list) {
  if (list == nullptr || list->count == 0) return true;
  const SOrthoAnswer* answers = AlistAnswers(list);
  if (answers[0].letter != letter) return true;
  if (list->count >= 2) {
    // Refuses when the best distance is under half the second: 20 against 50 gives 51 and is not
    // added, 30 against 50 gives 76 and is. A second of 0 is caught first, which also avoids
    // dividing by it.
    const uint32_t second = answers[1].distance;
    return !(second == 0 || static_cast<uint64_t>(answers[0].distance) * 128 / second < 64);
  }
  return answers[0].distance >= 8;
}

bool TrainTrajectory(const PS_point_type* points, uint8_t* database, int letter) {
  SOrthoSample sample;
  // The sample is made before the database is touched, so a trace that cannot be used leaves the
  // block as it was.
  if (database == nullptr || !FillVltSample(points, &sample)) return false;
  OrthoDatabaseCheck(database);
  ALIST* list = CreateAlist(kOrthoAnswerCapacity);
  if (list == nullptr) return false;
  // The result can be ignored: a failed search leaves the list empty, which Occam takes as a
  // reason to add. The null set compares with all letters, so a confusion with another letter is
  // noticed.
  SearchInDataBase(list, &sample, database, nullptr);
  const bool add = Occam(letter, list);
  DestroyAlist(list);
  return add && AddToDataBase(database, &sample, letter);
}

unsigned long ORGetDBSize() {
  return kOrthoDatabaseSize;
}

void ORInitDB(uint8_t* database, unsigned long size) {
  InitDataBase(database, size);
}

Handle AllocOrtographLearnInfo() {
  if (gQuilRamData.orthoDb != nullptr) return gQuilRamData.orthoDb;
  Handle handle = HWRMemoryAllocHandle(ORGetDBSize());
  if (handle == nullptr) return nullptr;
  auto* database = static_cast<uint8_t*>(HWRMemoryLockHandle(handle));
  if (database == nullptr) {
    HWRMemoryFreeHandle(handle);
    return nullptr;
  }
  ORInitDB(database, ORGetDBSize());
  HWRMemoryUnlockHandle(handle);
  // Published only after initialisation succeeded, so a failure leaves the global null and a later
  // call tries again. Later calls return this same handle, so a caller must not free it as its
  // own.
  gQuilRamData.orthoDb = handle;
  return handle;
}
