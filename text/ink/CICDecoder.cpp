// The CIC stream's decoder. Stream bit k is bit (k & 7) of byte k >> 3, so each byte is read from its
// least significant bit. A stream is strokes:
//
//   first stroke, formats 1, 3, 0:  stroke code 2, header bits h0..h3 (S = h0 + 2 h1 gives the start
//                                   width W = 0, 8, 12, 16; h2 selects book mode 3 over 1; h3 ignored),
//                                   x0 and y0 in W bits, then the stroke's code (0 or 1)
//   first stroke, format 2:         code 0 or 1, x9 and y9 in 9 bits; a short stroke with x9 or y9 = 511
//                                   is followed by more code 7, the real code and a start step (tables 0, 1)
//   later strokes:                  code (2 ends the ink), start step dx, dy (tables 0 and 1)
//   short stroke body:              (more code 8, dx, dy from tables 2 and 3)*, more code 7
//   long stroke body:               segments: end step (tables 2, 3), second coefficients (4, 5), third
//                                   coefficients (6, 7), more code (8 another segment, 7 the last)
//
// Positions are kept in 1/1024 ink unit in 64 bits, and a point outside the 16-bit ink range fails the
// run, so no damaged stream can overflow or wrap.
#include <cstdlib>
#include <limits>

#include "text/ink/CICStream.h"

namespace {

// A code's bits are stored in reading order from the lowest bit, so length 4 with code 8 is read
// as 0, 0, 0, 1. Entries must be in order of rising length, because DecodeWord_NEW never goes back
// to an earlier one.
struct FixedCode {
  int value;
  int length;
  uint32_t code;
};
constexpr FixedCode kInkStrokeCodes[] = {{0, 1, 1}, {1, 2, 2}, {2, 4, 8}};
constexpr FixedCode kInkFormatCodes[] = {{7, 1, 0}, {8, 1, 1}};

constexpr int64_t kDecoderFarPoint = -1000;

// Negative positions must round down like positive ones: -1500 shifted by 10 gives -2, where a
// division by 1024 would give -1.
int64_t FloorShift(int64_t value, int shift) {
  return value >> shift;
}  // arithmetic: floors

bool InInkRange(int64_t value) {
  return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

// The range is tested before the values are narrowed to 16 bits. False means only that the point
// is out of range; the procedure's own answer is ignored, so a full store does not stop the
// decoding.
bool SendPoint(CICDecoder* d, int64_t x, int64_t y) {
  if (!InInkRange(x) || !InInkRange(y)) return false;
  if (d->proc != nullptr) {
    InkPoint p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    d->proc(kInkProcPoint, &p, d->context);
  }
  return true;
}

// A point of a long stroke through the cell filter (point mode 3).
bool SendFiltered(CICDecoder* d, int64_t x, int64_t y) {
  if (!InInkRange(x) || !InInkRange(y)) return false;
  if (GetSkipPoint(&d->skip, static_cast<int16_t>(x), static_cast<int16_t>(y)))
    return SendPoint(d, d->skip.out.x, d->skip.out.y);
  return true;
}

void SendEndStroke(CICDecoder* d) {
  if (d->proc != nullptr) d->proc(kInkProcEndStroke, nullptr, d->context);
}

// Modes 2 and 3 share book 2. The table pointers lead into the locked book, so they hold only
// until DecoderClose unlocks it, and the lock flag tells DecoderClose that there is something to
// unlock.
bool SelectBook(CICDecoder* d, int mode) {
  int book = mode == 1 ? 1 : 2;
  const uint8_t* data = LockCodeBook(book);
  if (data == nullptr) return false;
  d->mode = mode;
  d->bookLocked = true;
  for (int t = 0; t < kCodeTablesPerBook; ++t)
    d->tables[t] = CodeBookTable(data, t);
  d->steps = CICStepsForMode(mode);
  return true;
}

// The step is added to the present position, which for later strokes is where the previous stroke
// ended. Both words are read before either coordinate moves.
bool ReadStartStep(CICDecoder* d) {
  int16_t dx, dy;
  if (!DecodeWord_OLD(d, 0, &dx) || !DecodeWord_OLD(d, 1, &dy)) return false;
  d->x += int64_t{dx} * d->steps.start;
  d->y += int64_t{dy} * d->steps.start;
  return true;
}

}  // namespace

// Steps are in 1/1024 ink unit, so 2048 stands for 2 units and 8192 for 8.
CICSteps CICStepsForMode(int mode) {
  if (mode == 1) return {2048, 2048, 2252, 2560};
  return {8192, 8192, 7504, 4266};
}

// The plane is divided into cells of 8 by 8 units, and up to three cells wait here, each with one
// point. A point leaves only when a fourth cell is reached, because the shape of the three waiting
// cells decides whether the middle one is dropped. The caller must drain the rest with
// ClearSkipPoint.
bool GetSkipPoint(CICSkipPoints* f, int16_t x, int16_t y) {
  f->ready = false;
  if (!f->enabled) {
    f->out = {x, y};
    f->ready = true;
    return true;
  }
  int16_t cx = static_cast<int16_t>(x >> 3), cy = static_cast<int16_t>(y >> 3);
  // The squared distance to the cell's centre picks its point. (13, 20) lies in cell (1, 2) at
  // offsets 5 and 4, so d is 1. The shift and the mask also agree for negative values: -3 is cell
  // -1, offset 5.
  long ox = 4 - (x & 7), oy = 4 - (y & 7);
  long d = ox * ox + oy * oy;
  if (f->count == 0) {
    f->points[0] = {x, y};
    f->cellX[0] = cx;
    f->cellY[0] = cy;
    f->count = 1;
    f->best = d;
    return false;
  }
  int newest = f->count - 1;
  // Within the newest cell the point nearest the centre wins, and a tie keeps the earlier one.
  if (f->cellX[newest] == cx && f->cellY[newest] == cy) {
    if (d < f->best) {
      f->points[newest] = {x, y};
      f->best = d;
    }
    return false;
  }
  if (f->count < 3) {
    f->points[f->count] = {x, y};
    f->cellX[f->count] = cx;
    f->cellY[f->count] = cy;
    ++f->count;
    f->best = d;
    return false;
  }
  f->out = f->points[0];
  f->ready = true;
  // These sums are the cell steps taken across the three waiting cells. Cells (0,0), (1,0), (1,1)
  // give 1 and 1, a corner, so the middle cell is dropped and two remain with the new one. A
  // straight run (0,0), (1,0), (2,0) gives 2 and 0 and keeps the middle.
  int ax = std::abs(f->cellX[1] - f->cellX[0]) + std::abs(f->cellX[2] - f->cellX[1]);
  int ay = std::abs(f->cellY[1] - f->cellY[0]) + std::abs(f->cellY[2] - f->cellY[1]);
  int keepFrom = ax == 1 && ay == 1 ? 2 : 1;  // the corner of a stair step goes too
  int kept = 0;
  for (int i = keepFrom; i < 3; ++i, ++kept) {
    f->points[kept] = f->points[i];
    f->cellX[kept] = f->cellX[i];
    f->cellY[kept] = f->cellY[i];
  }
  f->points[kept] = {x, y};
  f->cellX[kept] = cx;
  f->cellY[kept] = cy;
  f->count = kept + 1;
  f->best = d;
  return true;
}

// Each call hands out the oldest waiting point, without the corner test, and false means none is
// left. Draining to the end also empties the filter for the next stroke.
bool ClearSkipPoint(CICSkipPoints* f) {
  f->ready = false;
  if (f->count == 0) return false;
  f->out = f->points[0];
  for (int i = 1; i < f->count; ++i) {
    f->points[i - 1] = f->points[i];
    f->cellX[i - 1] = f->cellX[i];
    f->cellY[i - 1] = f->cellY[i];
  }
  --f->count;
  f->ready = true;
  return true;
}

short StorePointProcDefault(short code, InkPoint* point, void* context) {
  auto* s = static_cast<CICStoreState*>(context);
  // The capacity is in bytes. Holding back five entries leaves space for the closing separators:
  // an array of 20 points takes entries until 15 are stored, and closing it makes 17. With space
  // for fewer than five points the start is refused.
  long room = s->capacity / static_cast<long>(sizeof(InkPoint)) - 5;
  auto put = [s](InkPoint p) { s->points[s->count++] = p; };
  constexpr InkPoint kSeparator{0, -1};
  switch (code) {
    case kInkProcStart:
      s->count = 0;
      s->closed = false;
      s->open = room >= 0;
      if (!s->open) return 0;
      put(kSeparator);
      return 1;
    case kInkProcPoint:
    case kInkProcEndStroke:
      if (!s->open || s->closed) return 0;
      // A point that finds the array full is not stored; the array is closed instead and 0 is
      // returned, as for each later point or stroke end.
      if (s->count < room) {
        put(code == kInkProcPoint && point != nullptr ? *point : kSeparator);
        return 1;
      }
      break;
    case kInkProcEndInk:
      // An array already closed for lack of room gets no second pair of separators, yet the end of
      // the ink still reports success.
      if (!s->open || s->closed) return s->open ? 1 : 0;
      break;
    default:
      return 0;
  }
  // Full, or the end of the ink: two separators close the array.
  put(kSeparator);
  put(kSeparator);
  s->closed = true;
  return code == kInkProcEndInk ? 1 : 0;
}

bool DecoderOpen(CICDecoder* d, const void* data, long length, InkPointProc proc, void* context, long mode) {
  *d = CICDecoder{};
  d->proc = proc;
  d->context = context;
  d->data = static_cast<const uint8_t*>(data);
  // Missing or empty data gives zero bits, so opening succeeds and the first read fails.
  d->lengthBits = data != nullptr && length > 0 ? static_cast<uint64_t>(length) * 8 : 0;
  d->pointMode = mode == 1 ? 1 : 3;
  d->firstStroke = true;
  return true;
}

bool DecoderOpen(CICDecoder* d, const void* data, long length, InkPoint* points, long capacity, long mode) {
  if (data == nullptr || length <= 0 || points == nullptr || capacity <= 0) return false;
  DecoderOpen(d, data, length, StorePointProcDefault, nullptr, mode);
  // The store is set up after the other DecoderOpen, which clears the whole decoder. The context
  // then points into the decoder itself, so the decoder must not be copied or moved while it is in
  // use.
  d->store.points = points;
  d->store.capacity = capacity;
  d->context = &d->store;
  return true;
}

bool GetNBit(CICDecoder* d, int n, uint32_t* value) {
  // The position never passes the length, so the unsigned subtraction cannot wrap. A read that
  // asks for too much takes no bits and marks the data as ended, after which even a shorter read
  // fails.
  if (d->endOfData || d->lengthBits - d->bitPos < static_cast<uint64_t>(n)) {
    d->endOfData = true;
    return false;
  }
  uint32_t v = 0;
  // The first bit read becomes the lowest: three bits from a byte of 6 arrive as 0, 1, 1 and give
  // 6.
  for (int i = 0; i < n; ++i, ++d->bitPos)
    v |= static_cast<uint32_t>(d->data[d->bitPos >> 3] >> (d->bitPos & 7) & 1) << i;
  *value = v;
  return true;
}

bool DecodeWord_NEW(CICDecoder* d, int fixedTable, int* value) {
  const FixedCode* codes = fixedTable == kInkStrokeCodeTable ? kInkStrokeCodes : kInkFormatCodes;
  int count = fixedTable == kInkStrokeCodeTable ? 3 : 2;
  uint32_t code = 0;
  int index = 0;
  for (int bits = 1; index < count; ++bits) {
    uint32_t bit;
    if (!GetNBit(d, 1, &bit)) return false;
    code |= bit << (bits - 1);
    // Codes of the present length are compared and then left behind. For the bits 0, 0, 0, 1 the
    // one-bit and two-bit codes are passed over, nothing has length 3, and code 8 matches at the
    // fourth bit with value 2. Four zeros run out of entries and fail.
    for (; index < count && codes[index].length == bits; ++index) {
      if (codes[index].code == code) {
        *value = codes[index].value;
        return true;
      }
    }
  }
  return false;
}

// Codes are matched bit by bit against a table that must be ordered by rising length, since the
// index only moves forward. An escape word is not a result but an offset: with an upward base of
// 50, that escape followed by 7 would give 57.
bool DecodeWord_OLD(CICDecoder* d, int t, int16_t* value) {
  const uint8_t* table = d->tables[t];
  long count = CodeTableCount(table);
  int32_t sum = 0;
  // An escape adds its base and reads on; every word takes at least one bit, so this ends with the data.
  for (;;) {
    uint32_t code = 0;
    long index = 0;
    long raw = 0;
    bool found = false;
    for (unsigned bits = 1; bits <= kMaxCodeLength && !found; ++bits) {
      uint32_t bit;
      if (!GetNBit(d, 1, &bit)) return false;
      code |= bit << (bits - 1);
      while (index < count && CodeTableLength(table, index) < static_cast<long>(bits))
        ++index;
      for (; index < count && CodeTableLength(table, index) == static_cast<long>(bits); ++index) {
        if (CodeTableCode(table, index) == code) {
          raw = CodeTableValue(table, index);
          found = true;
          break;
        }
      }
      // Beyond the last entry no longer code can match, so the word fails without using up more
      // bits.
      if (!found && index >= count) return false;
    }
    if (!found) return false;
    if (raw == CodeTableEscapeDown(table)) {
      // Narrowing after each escape keeps the sum within 16 bits however many escapes follow.
      sum = static_cast<int16_t>(sum + CodeTableBaseDown(table));
    } else if (raw == CodeTableEscapeUp(table)) {
      sum = static_cast<int16_t>(sum + CodeTableBaseUp(table));
    } else {
      *value = static_cast<int16_t>(sum + raw);
      return true;
    }
  }
}

bool ReadNewStroke(CICDecoder* d, int* code) {
  if (!DecodeWord_NEW(d, kInkStrokeCodeTable, code)) return false;
  // Code 2 has two meanings: on a later stroke it ends the ink, but on the first it announces the
  // header read below.
  if (!d->firstStroke) {
    if (*code == kCICEndOfInk) return true;
    return ReadStartStep(d);
  }
  d->firstStroke = false;
  uint32_t a, b;
  if (*code == kCICEndOfInk) {
    uint32_t header;
    if (!GetNBit(d, 4, &header)) return false;
    static constexpr int kWidths[] = {0, 8, 12, 16};
    // Header 6, for example, has its low two bits equal to 2 and bit 2 set, which gives 12-bit
    // coordinates and mode 3. Width 0 reads no coordinates and starts at (0, 0).
    int width = kWidths[header & 3];
    if (!SelectBook(d, header & 4 ? 3 : 1)) return false;
    a = b = 0;
    if (width != 0 && (!GetNBit(d, width, &a) || !GetNBit(d, width, &b))) return false;
    if (!DecodeWord_NEW(d, kInkStrokeCodeTable, code) || *code == kCICEndOfInk) return false;
    // Start coordinates count start steps, so the book must be selected first. With a start step
    // of 2048, a value of 100 becomes 204800, which is ink position 200.
    d->x = int64_t{a} * d->steps.start;
    d->y = int64_t{b} * d->steps.start;
    return true;
  }
  if (!SelectBook(d, 2)) return false;
  if (!GetNBit(d, 9, &a) || !GetNBit(d, 9, &b)) return false;
  d->x = int64_t{a} * d->steps.start;
  d->y = int64_t{b} * d->steps.start;
  // 511 is the largest 9-bit value and here marks a start that needs a further step, added on top
  // of the 511. The code read next replaces the short one, so the stroke may turn out long. Both
  // steps are read even if only one coordinate is 511.
  if (*code == kCICShortStroke && (a == 511 || b == 511)) {
    int more;
    if (!DecodeWord_NEW(d, kInkFormatCodeTable, &more) || more != kCICStop) return false;
    if (!DecodeWord_NEW(d, kInkStrokeCodeTable, code) || *code == kCICEndOfInk) return false;
    return ReadStartStep(d);
  }
  return true;
}

bool ReadShortStroke(CICDecoder* d) {
  d->shortCount = 0;
  auto keep = [d] {
    // Points beyond the array's limit are dropped but still decoded, so the stream stays in step
    // for the next stroke.
    if (d->shortCount >= kCICShortStrokePoints) return true;
    int64_t px = FloorShift(d->x, 10), py = FloorShift(d->y, 10);
    if (!InInkRange(px) || !InInkRange(py)) return false;
    d->shortX[d->shortCount] = static_cast<int16_t>(px);
    d->shortY[d->shortCount] = static_cast<int16_t>(py);
    ++d->shortCount;
    return true;
  };
  if (!keep()) return false;
  for (;;) {
    int more;
    if (!DecodeWord_NEW(d, kInkFormatCodeTable, &more)) return false;
    if (more == kCICStop) return true;
    int16_t dx, dy;
    if (!DecodeWord_OLD(d, 2, &dx) || !DecodeWord_OLD(d, 3, &dy)) return false;
    // The position is summed at full precision and floored only for the kept copy, so rounding
    // does not build up along the stroke.
    d->x += int64_t{dx} * d->steps.point;
    d->y += int64_t{dy} * d->steps.point;
    if (!keep()) return false;
  }
}

// The stroke is read whole before anything is sent, so a damaged one sends no points.
// DecodeLongStroke instead sends as it goes and may fail after some points are out.
bool DecodeShortStroke(CICDecoder* d) {
  if (!ReadShortStroke(d)) return false;
  for (int i = 0; i < d->shortCount; ++i)
    SendPoint(d, d->shortX[i], d->shortY[i]);
  SendEndStroke(d);
  return true;
}

bool ReadSegmentNear(CICDecoder* d, int* more) {
  d->segStartX = d->x;
  d->segStartY = d->y;
  int16_t v[6];
  for (int t = 0; t < 6; ++t)
    if (!DecodeWord_OLD(d, t + 2, &v[t])) return false;
  d->segEndX = d->x + int64_t{v[0]} * d->steps.point;
  d->segEndY = d->y + int64_t{v[1]} * d->steps.point;
  // The next segment starts at this exact end, which keeps the curve joined.
  d->x = d->segEndX;
  d->y = d->segEndY;
  d->coefX[2] = int64_t{v[2]} * d->steps.second;
  d->coefY[2] = int64_t{v[3]} * d->steps.second;
  d->coefX[3] = int64_t{v[4]} * d->steps.third;
  d->coefY[3] = int64_t{v[5]} * d->steps.third;
  // The first two coefficients are not in the stream; they are derived so that the curve meets
  // both ends, with t = 1 at the start and t = -1 at the end. For start 2048, end 10240 and no
  // higher terms they are 6144 and -4096: their sum is 2048, their difference 10240.
  d->coefX[0] = FloorShift(d->segEndX + d->segStartX, 1) - d->coefX[2];
  d->coefY[0] = FloorShift(d->segEndY + d->segStartY, 1) - d->coefY[2];
  d->coefX[1] = FloorShift(d->segStartX - d->segEndX, 1) - d->coefX[3];
  d->coefY[1] = FloorShift(d->segStartY - d->segEndY, 1) - d->coefY[3];
  return DecodeWord_NEW(d, kInkFormatCodeTable, more);
}

void RestoreSegment(int64_t values[kCICSegmentValues], const int64_t coefficients[4]) {
  int64_t a0 = FloorShift(coefficients[0], 10), a1 = FloorShift(coefficients[1], 10);
  int64_t a2 = FloorShift(coefficients[2], 10), a3 = FloorShift(coefficients[3], 10);
  // With t = j / 8, 128 v = 128 a0 + 16 a1 j + a2 (4 j^2 - 128) + a3 (j^3 - 48 j): a cubic in j stepped
  // from j = 8 down to -8 by forward differences.
  auto f = [&](int64_t j) {
    return 128 * a0 + 16 * a1 * j + a2 * (4 * j * j - 128) + a3 * (j * j * j - 48 * j);
  };
  // Four samples fix a cubic, and its third difference is constant, so the loop needs only
  // additions. With a0 = 6, a1 = -4 and the rest 0, f(8) is 256 and f(7) is 320, so the step is
  // 64.
  int64_t f0 = f(8), f1 = f(7), f2 = f(6), f3 = f(5);
  int64_t d1 = f1 - f0, d2 = f2 - 2 * f1 + f0, d3 = f3 - 3 * f2 + 3 * f1 - f0;
  int64_t value = f0;
  for (int k = 0; k < kCICSegmentValues; ++k) {
    // The samples are 128 times the position, and another 8 brings them to 1/1024 unit: 256
    // becomes 2048, or 2 ink units.
    values[k] = value * 8;
    value += d1;
    d1 += d2;
    d2 += d3;
  }
}

bool DecodeLongStroke(CICDecoder* d) {
  for (;;) {
    int more;
    if (!ReadSegmentNear(d, &more)) return false;
    RestoreSegment(d->valuesX, d->coefX);
    RestoreSegment(d->valuesY, d->coefY);
    int64_t lastX = kDecoderFarPoint, lastY = kDecoderFarPoint;
    // The last value is left out because the segment's end is the next segment's start, or the
    // stroke's end sent after the loop.
    for (int k = 0; k < kCICSegmentValues - 1; ++k) {
      // The coefficients lost their fractions, so the computed start can differ from the exact
      // one; the first point is the mean of the two. Shifting by 11 halves the sum and converts it
      // to ink units at once.
      int64_t px = k == 0 ? FloorShift(d->segStartX + d->valuesX[0], 11) : FloorShift(d->valuesX[k], 10);
      int64_t py = k == 0 ? FloorShift(d->segStartY + d->valuesY[0], 11) : FloorShift(d->valuesY[k], 10);
      if (d->pointMode == 1) {
        // A point goes out only if it is more than 1 unit from the last one sent on either axis:
        // after (10, 10), (11, 11) is skipped and (12, 10) is sent.
        if (px - lastX > 1 || lastX - px > 1 || py - lastY > 1 || lastY - py > 1) {
          if (!SendPoint(d, px, py)) return false;
          lastX = px;
          lastY = py;
        }
      } else if (!SendFiltered(d, px, py)) {
        return false;
      }
    }
    if (more != kCICMore) break;
  }
  // The end comes from the exact position, not from the curve. Point mode 1 sends it whatever its
  // distance, while the filter may still prefer another point of the same cell.
  int64_t ex = FloorShift(d->segEndX, 10), ey = FloorShift(d->segEndY, 10);
  if (d->pointMode == 1) {
    if (!SendPoint(d, ex, ey)) return false;
  } else {
    if (!SendFiltered(d, ex, ey)) return false;
    // Points still waiting must go out before the stroke ends, or they would appear in the next
    // stroke.
    while (ClearSkipPoint(&d->skip))
      SendPoint(d, d->skip.out.x, d->skip.out.y);
  }
  SendEndStroke(d);
  return true;
}

// True is returned only when the end code is read; data that stops earlier gives false, although
// points already passed to the procedure stay delivered. A zero answer to the start call ends the
// run before any bit is read.
bool DecoderRun(CICDecoder* d) {
  if (d->proc != nullptr && d->proc(kInkProcStart, nullptr, d->context) == 0) return false;
  d->skip = CICSkipPoints{};
  d->skip.enabled = true;
  for (;;) {
    int code;
    if (!ReadNewStroke(d, &code)) return false;
    if (code == kCICEndOfInk) return true;
    if (!InInkRange(FloorShift(d->x, 10)) || !InInkRange(FloorShift(d->y, 10))) return false;
    bool ok = code == kCICShortStroke ? DecodeShortStroke(d) : DecodeLongStroke(d);
    if (!ok) return false;
  }
}

// This is needed after a failed run too: it lets the procedure close its output and unlocks the
// book by the same mode rule as SelectBook. Clearing the flag keeps a second close from unlocking
// again. Without a procedure the result is false.
bool DecoderClose(CICDecoder* d, long) {
  bool result = false;
  if (d->proc != nullptr) result = d->proc(kInkProcEndInk, nullptr, d->context) != 0;
  if (d->bookLocked) UnlockCodeBook(d->mode == 1 ? 1 : 2);
  d->bookLocked = false;
  return result;
}
