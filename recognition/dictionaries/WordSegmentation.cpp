// The word segmenter's stages. The working data stays in its handle, unlocked, between calls; within a
// call it is locked and reached through the header's `data_ptr`. The stroke buffer is a temporary
// block freed at the end of every call; the gap array is a block of its own, made anew for every
// stroke and kept until the session ends. Every index into the histogram, the curve and the stroke
// boxes is kept inside their capacities.
#include "recognition/dictionaries/WordSegmentation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/WordGapClassifier.h"

namespace {

constexpr long kDefaultAir = 30;
constexpr long kMaxLevel = 10;
constexpr long kPeakMark = 24;          // added to a cell at the top of an arc
constexpr long kPeakMarkCap = 104;      // a marked cell keeps at most this before the mark
constexpr long kCellCap = 128;          // the stroke buffer's largest cell
constexpr long kDenseCell = 12;         // a cell of the stroke's dense part
constexpr long kDensityCap = 63;        // the line histogram's largest density
constexpr long kEmptyGapWidth = 32000;  // the border gaps' empty width when gaps are halved
constexpr long kComplexPoints = 99;
constexpr long kSlantPoints = 10;
constexpr long kSlantMinSum = 160;
constexpr long kSlantSettledSum = 500;

// The column is clamped, so a position left or right of the curve reads its first or last column.
// A result of 0 means that nothing has been written there since the line began, which the callers
// test as "no curve yet".
int16_t CurveAt(const ws_data_type* data, long x) {
  return data->curve[WSClamp(x / 16, 0, kWSCurveColumns - 1)];
}

// Unlike the curve, a cell outside the histogram reads as empty. The byte carries the density and
// the core mark together, so callers that want one of them must mask it.
uint8_t HistValue(const ws_data_type* data, long x) {
  long cell = x / 4;
  return cell >= 0 && cell < kWSHistogramCells ? data->hist[cell] : 0;
}

// The index is the number of strokes finished in the line, since `WordStrokes` raises the count
// after the stages have run. Strokes beyond the capacity share the last box.
ws_stroke_box_type& CurrentBox(ws_data_type* data) {
  return data->boxes[WSClamp(data->line_strokes, 0, kWSStrokeBoxes - 1)];
}

// A non-null result is a lock that `UnlockWSData` or `ReleaseWSData` must give back.
ws_memory_header_type* LockHeader(ws_control_type* ctl) {
  if (ctl == nullptr || ctl->session == nullptr) return nullptr;
  return static_cast<ws_memory_header_type*>(HWRMemoryLockHandle(ctl->session));
}

// The stroke ends after num_points points or before the first pen-up marker.
long StrokeLength(const ws_data_type* data) {
  long n = 0;
  while (n < data->num_points && data->points[n].y >= 0)
    ++n;
  return n;
}

// The pointer and the cell count are cleared together, because the painting stage and the end of
// the call both come through here, and `WS_AddStrokeToHist` tests the pointer before it reads.
void FreeStrokeBuffer(ws_data_type* data) {
  HWRMemoryFree(data->stroke_buf);
  data->stroke_buf = nullptr;
  data->stroke_buf_cells = 0;
}

// Step 2 of the new-line test: a stroke three times as wide as high, at least half a line height
// wide, whose first or last point lies in its left third.
bool IsSpaceGesture(const ws_data_type* data) {
  if ((data->ctl_flags & kWSSpaceGesture) == 0) return false;
  long h = data->line_height, w = data->width, sh = data->height;
  long n = StrokeLength(data);
  if (n < 1) return false;
  // With a line height of 40, a stroke 60 wide and 20 high just passes: 40 <= 120 and 60 <= 60.
  // One of its end points must then lie at most 20 units from its left edge.
  if (!(h <= 2 * w && 3 * sh <= w)) return false;
  return 3 * (data->points[0].x - data->left) <= w || 3 * (data->points[n - 1].x - data->left) <= w;
}

// Expects a zeroed block. `line_no` is still 0, so the closing `InitForNewLine` only sets the
// line's start values and averages nothing.
void StartSession(ws_control_type* ctl, ws_memory_header_type* header, ws_data_type* data) {
  data->break_threshold = ctl->break_threshold;
  data->level = WSClamp(ctl->level, 0, kMaxLevel);
  data->line_dist = std::max(ctl->line_dist, 0L);
  const ws_learned_type& learned = header->learned;
  // The learned record counts only for a control level of exactly 0, and its height stays 0 until
  // `WS_FlyLearn` has filled it.
  if (ctl->level == 0 && learned.line_height >= 1) {
    long height = learned.line_height;
    data->start_height = data->word_dist = data->line_height = height;
    data->big_sum = data->big_mean = height;
    data->letter_width = data->avg_letter_width = learned.letter_width;
    data->pitch = data->avg_pitch = learned.pitch;
    data->air = data->avg_air = learned.air;
    data->slant = learned.slant;
    // The sums are seeded so that their ratio gives back the learned slant: height 40 and slant 20
    // make 400 and 80, and 80 * 100 / 400 is 20. New strokes then shift it gradually instead of
    // replacing it.
    data->slant_y_sum = 10 * height;
    data->slant_x_sum = height * learned.slant * 10 / 100;
  } else {
    long height = ctl->start_height;
    data->start_height = data->word_dist = data->letter_width = data->pitch = height;
    data->line_height = data->big_sum = data->big_mean = height;
    data->air = kDefaultAir;
    data->slant = 0;
  }
  // The start height stands in the big-stroke mean as one stroke already seen, which also keeps
  // the divisor above zero.
  data->big_count = 1;
  InitForNewLine(data);
}

}  // namespace

// A failure can leave the header locked and stored in `*header`, or a session handle without
// working data. The caller therefore has to follow a failure with `ReleaseWSData`, as
// `WordStrokes` does.
int InitWSData(ws_control_type* ctl, ws_memory_header_type** header) {
  if (header != nullptr) *header = nullptr;
  if (ctl == nullptr || header == nullptr) return 1;
  // A call without points is accepted only as the last call of a session.
  if (ctl->num_points < 1 && (ctl->flags & kWSLastCall) == 0) return 1;
  if ((ctl->flags & kWSRelease) != 0) return 1;
  if (ctl->session == nullptr) {
    Handle made = HWRMemoryAllocHandle(sizeof(ws_memory_header_type));
    if (made == nullptr) return 1;
    auto* fresh = static_cast<ws_memory_header_type*>(HWRMemoryLockHandle(made));
    if (fresh == nullptr) {
      HWRMemoryFreeHandle(made);
      return 1;
    }
    // The zeros carry meaning: a line height of 0 marks the learned record as not yet made and a
    // sample slot as free.
    std::memset(fresh, 0, sizeof(*fresh));
    HWRMemoryUnlockHandle(made);
    ctl->session = made;
  }
  ws_memory_header_type* h = LockHeader(ctl);
  if (h == nullptr) return 1;
  *header = h;
  ws_data_type* data = nullptr;
  if (h->data != nullptr) {
    data = static_cast<ws_data_type*>(HWRMemoryLockHandle(h->data));
    if (data == nullptr) return 1;
    // The address holds only while the handle is locked, so it is stored again on every call.
    h->data_ptr = data;
  } else {
    Handle made = HWRMemoryAllocHandle(sizeof(ws_data_type));
    if (made == nullptr) return 1;
    data = static_cast<ws_data_type*>(HWRMemoryLockHandle(made));
    if (data == nullptr) {
      HWRMemoryFreeHandle(made);
      return 1;
    }
    std::memset(data, 0, sizeof(*data));
    h->data = made;
    h->data_ptr = data;
    // The control block's threshold, level, line distance and start height are read only here.
    // Changing them during a session has no effect until new working data is made.
    StartSession(ctl, h, data);
  }
  data->ctl_flags = ctl->flags;
  // The assignment drops the space and no-dense bits left by the previous stroke. Only the two
  // listed bits are taken over from the control flags.
  data->status = ctl->flags & (kWSStatusLast | kWSStatusNoStroke);
  return 0;
}

void UnlockWSData(ws_control_type* ctl, ws_memory_header_type** header) {
  if (ctl == nullptr || header == nullptr || *header == nullptr) return;
  ws_memory_header_type* h = *header;
  // The stroke buffer's pointer lies inside the working data, so the buffer goes before that block
  // is unlocked. The data comes before the header, which holds its handle.
  if (h->data_ptr != nullptr) {
    FreeStrokeBuffer(h->data_ptr);
    HWRMemoryUnlockHandle(h->data);
    h->data_ptr = nullptr;
  }
  HWRMemoryUnlockHandle(ctl->session);
  *header = nullptr;
}

void ReleaseWSData(ws_control_type* ctl, ws_memory_header_type** header) {
  if (ctl == nullptr || header == nullptr) return;
  ws_memory_header_type* h = *header;
  // Works both in mid-call, with the header already locked, and from outside a call, when it takes
  // the lock itself. Without a session there is nothing to do.
  if (h == nullptr) h = LockHeader(ctl);
  if (h == nullptr) return;
  if (h->data != nullptr) {
    auto* data = static_cast<ws_data_type*>(HWRMemoryLockHandle(h->data));
    if (data != nullptr) {
      FreeStrokeBuffer(data);
      // The gap array is reachable only through the working data and has to be freed before it.
      HWRMemoryFree(data->gaps);
      data->gaps = nullptr;
    }
    HWRMemoryUnlockHandle(h->data);
    HWRMemoryFreeHandle(h->data);
    // With the handle cleared, the next `InitWSData` makes a new block and starts a new session,
    // while the header keeps its learned record.
    h->data = nullptr;
    h->data_ptr = nullptr;
  }
  HWRMemoryUnlockHandle(ctl->session);
  if ((ctl->flags & kWSRelease) != 0) {
    HWRMemoryFreeHandle(ctl->session);
    ctl->session = nullptr;
  }
  *header = nullptr;
}

int WS_GetStrokeBoxAndSlope(ws_data_type* data) {
  // Refusing a stroke that opens with a pen-up marker guarantees at least one point, so the means
  // below never divide by zero.
  if (data->num_points < 1 || data->points == nullptr || data->points[0].y < 0) return 1;
  long n = StrokeLength(data);
  data->prev_width = data->width;
  data->prev_height = data->height;
  long xmin = data->points[0].x, xmax = xmin, ymin = data->points[0].y, ymax = ymin, sx = 0, sy = 0;
  for (long i = 0; i < n; ++i) {
    xmin = std::min<long>(xmin, data->points[i].x);
    xmax = std::max<long>(xmax, data->points[i].x);
    ymin = std::min<long>(ymin, data->points[i].y);
    ymax = std::max<long>(ymax, data->points[i].y);
    sx += data->points[i].x;
    sy += data->points[i].y;
  }
  data->left = xmin;
  // Right and bottom are exclusive: a single dot at x = 50 gets left 50, right 51 and width 1, so
  // width and height are at least 1.
  data->right = xmax + 1;
  data->top = ymin;
  data->bottom = ymax + 1;
  data->width = data->right - data->left;
  data->height = data->bottom - data->top;
  data->mean_x = sx / n;
  data->mean_y = sy / n;
  ws_stroke_box_type& box = CurrentBox(data);
  box.left = static_cast<int16_t>(data->left);
  box.right = static_cast<int16_t>(data->right);
  box.top = static_cast<int16_t>(data->top);

  // The slant from the pen's movements steep enough to tell: each counted movement weighs its
  // horizontal against its vertical run, downstrokes eight times as much as upstrokes.
  long h = data->line_height;
  // The anchor moves only once the pen is more than `reach` away from it, so small jitter is
  // gathered into one movement instead of being judged point by point.
  long reach = std::max(h / 16, 3L);
  long ax = data->points[0].x, ay = data->points[0].y, x_sum = 0, y_sum = 0;
  for (long i = 1; i < n; ++i) {
    long dx = data->points[i].x - ax, dy = data->points[i].y - ay;
    if (std::labs(dx) + std::labs(dy) <= reach) continue;
    ax = data->points[i].x;
    ay = data->points[i].y;
    // Movements flatter than about 45 degrees say nothing about slant. The anchor has already
    // moved, so they are not added to the next movement either.
    if (dy == 0 || std::labs(dx) * 100 / std::labs(dy) > 100) continue;
    // y grows downward. A downstroke of dx -5, dy 20 adds 40 and 160, an upstroke of dx 5, dy -20
    // adds 5 and 20; both give a slant of 25, positive for writing that leans right.
    if (dy > 0) {
      x_sum += -8 * dx;
      y_sum += 8 * dy;
    } else {
      x_sum += dx;
      y_sum += -dy;
    }
  }
  if (n >= kSlantPoints && y_sum > kSlantMinSum) {
    data->slant_x_sum += x_sum;
    data->slant_y_sum += y_sum;
    if (data->slant_y_sum != 0) {
      data->slant = data->slant_x_sum * 100 / data->slant_y_sum;
      // Until enough vertical run is gathered the slant is halved: sums of 100 and 400 give 25,
      // used as 12. It is computed afresh from the sums each time, so the halving does not build
      // up.
      if (data->slant_y_sum < kSlantSettledSum) data->slant /= 2;
    }
  }
  // Dots and flat marks below a quarter of the line height stay out of the mean, which would
  // otherwise sink with each of them.
  if (data->height - 1 >= h / 4) {
    data->big_sum += data->height;
    ++data->big_count;
    data->big_mean = data->big_sum / data->big_count;
  }
  return 0;
}

// The old height is one of the three averaged terms, so a single odd stroke moves it only part of
// the way.
void WS_CalcLineHeight(ws_data_type* data) {
  long h = data->line_height;
  long s;
  // With few peaks the pitch is not yet reliable and the start height takes its place: 40, 40 and
  // a mean of 70 give 150 / 3 = 50.
  if (data->line_peaks + data->prev_peaks < 4) {
    s = data->start_height + h + data->big_mean;
  } else {
    long a = WSMeanWithAverage(data->air, data->avg_air);
    // Denser evidence brings in the pitch and a share of the big-stroke mean that grows with the
    // air. Air 20 takes 50 percent, so pitch 30, height 40 and mean 70 give 105 / 3 = 35.
    s = data->pitch + h + (a / 2 + 40) * data->big_mean / 100;
  }
  data->line_height = s < 60 ? 20 : s / 3;
}

// Compares the stroke's height on the page with the curve, using an upward and a downward
// allowance. It needs the box as `WS_GetStrokeBoxAndSlope` left it, before `WS_HistTheStroke`
// replaces left and right by slant-corrected values.
bool WS_NewLine(ws_data_type* data) {
  long c = CurveAt(data, data->left);
  // No curve at this place means that the stroke starts beyond the stretch
  // `WS_WriteStrokeHorzValues` has filled so far.
  if (c < 1) return true;
  long h = data->line_height, w = data->width, sh = data->height, g = data->letter_width, A = data->pitch;
  long R = data->line_core_max;
  if (IsSpaceGesture(data)) {
    data->status |= kWSStatusSpace;
    return true;
  }
  // Narrow and low strokes may stray further, as dots and accents do. For h = 30 a narrow, low
  // stroke starts at 120 and gets 160; if it is also simple and small, 213.
  long up_allow = w < A ? 4 * h : 3 * h;
  if (sh < h) up_allow += up_allow / 3;
  long down_allow = 2 * h;
  if (sh < h) {
    down_allow += down_allow / 3;
    if (w < A) down_allow += down_allow / 3;
  }
  long n = StrokeLength(data);
  long path = 0;
  for (long i = 1; i < n; ++i) {
    path += std::labs(data->points[i].x - data->points[i - 1].x) +
            std::labs(data->points[i].y - data->points[i - 1].y);
  }
  // Complex means many points, or a path longer than one and a half times width plus height. Such
  // a stroke is likely to be writing rather than a mark, so it earns no extra allowance.
  bool complex = n > kComplexPoints || 2 * path > 3 * (w + sh);
  if (!complex && sh < 2 * h && w < 2 * h) up_allow += up_allow / 3;
  if (complex) {
    if (w > 3 * h) up_allow -= up_allow / 3;
    // Both cuts apply beyond five line heights: 90 becomes 60 and then 40.
    if (w > 5 * h) up_allow -= up_allow / 3;
  }
  // A pen that went back left makes a new line likelier, so both allowances shrink. With R = 500,
  // g = 20, h = 40, a left edge of 100 gives 180, clamped to 40; a left edge of 520 gives -30,
  // which widens them.
  long back = WSClamp((R - (data->left + 2 * g)) / 2, -h, h);
  long right = std::min(h, std::max(0L, (R - (g + data->right)) / 2));
  // A tall stroke whose top still reaches up into the line may hang lower. With c = 100, h = 40
  // and a top of 90 this is 90, limited to 40.
  long top = sh >= w ? std::min(h, std::max(0L, 3 * (h / 2 + c - data->top))) : 0;
  long up = std::max(h + h / 4, up_allow - back);
  long down = std::max(h + h / 4, down_allow + top - right - back);
  // A line distance set by the caller replaces everything computed above.
  if (data->line_dist > 0) up = down = data->line_dist;
  // Downward the mean height decides. Upward the bottom counts as well, so a tall stroke reaching
  // down into the line stays: with c = 200 and up = 100, mean 80 and bottom 140 give 110, not
  // below 100.
  return data->mean_y > c + down || (data->bottom + data->mean_y) / 2 < c - up;
}

// Must run after the old line's words are written, because it clears the histogram and the curve.
// It also takes in the space bit that `WS_NewLine` may just have set.
void InitForNewLine(ws_data_type* data) {
  if (data->line_no > 0) {
    data->prev_peaks += data->line_peaks;
    // Halving both sums keeps the slant but lets the new line's strokes weigh more.
    data->slant_x_sum /= 2;
    data->slant_y_sum /= 2;
    // An average of 0 means none yet and takes the line's value; afterwards old and new count
    // equally, so 20, then 30, then 35 give 20, 25, 30. The new line starts from these averages.
    data->avg_letter_width =
        data->avg_letter_width == 0 ? data->letter_width : (data->letter_width + data->avg_letter_width) / 2;
    data->avg_pitch = data->avg_pitch == 0 ? data->pitch : (data->pitch + data->avg_pitch) / 2;
    data->avg_air = data->avg_air == 0 ? data->air : (data->air + data->avg_air) / 2;
    data->letter_width = data->avg_letter_width;
    data->pitch = data->avg_pitch;
    data->air = data->avg_air;
    std::memset(data->hist, 0, sizeof(data->hist));
    std::memset(data->curve, 0, sizeof(data->curve));
    // The stroke that opened the line was measured into a box of the old one. It must move to the
    // first box before the count is reset, because `CurrentBox` depends on that count.
    data->boxes[0] = CurrentBox(data);
    data->line_strokes = 0;
  }
  // The minima start at the no-position value and the maxima at 0, so that the first stroke added
  // sets them.
  data->line_xmin = data->line_core_min = kWSNoPosition;
  data->line_xmax = data->line_core_max = 0;
  data->line_peaks = 0;
  data->ink_width = 0;
  data->mode = kWSModeInterval;
  data->last_interval_x = 0;
  ++data->line_no;
  // The current stroke is not yet counted, so this is its own number in the session.
  data->line_first_stroke = data->session_strokes;
  data->line_first_word = data->words_written;
  data->line_space_gesture = (data->status & kWSStatusSpace) != 0 ? 1 : 0;
}

namespace {

// The stroke buffer while a stroke is painted: cells of 4 units from `origin`.
struct StrokeCanvas {
  ws_data_type* data;
  long origin;
  long cells;
  long h;
  // Position of the last cell that reached the peak mark's weight, whether by paint or by a mark.
  long last_heavy_x = 0;
  long pending = -1;  // x of a peak mark that heavy ink nearby may take back; -1 for none

  uint8_t* At(long x) {
    long cell = (x - origin) / 4;
    // The test on x is needed besides the cell test: division rounds toward zero, so x up to 3
    // units left of the origin would otherwise land in cell 0.
    if (x < origin || cell >= cells) return nullptr;
    return data->stroke_buf + cell;
  }
  void MarkPeak(long x) {
    // Heavy ink just to the left already shows this arc, so no mark is added.
    if (x <= last_heavy_x + h / 4) return;
    if (uint8_t* cell = At(x)) *cell = static_cast<uint8_t>(std::min<long>(*cell, kPeakMarkCap) + kPeakMark);
    last_heavy_x = x;
    pending = x;
  }
  void Paint(long x, long weight) {
    uint8_t* cell = At(x);
    if (cell == nullptr) return;
    *cell = static_cast<uint8_t>(std::min<long>(*cell + weight, kCellCap));
    // Only a heavy cell can take back a mark. Ink within 4 units belongs to the peak itself and
    // leaves it; ink further off but nearer than h / 4 removes it, with 1 kept so that the cell
    // still shows ink.
    if (*cell < kPeakMark) return;
    last_heavy_x = x;
    if (pending >= 0) {
      long distance = std::labs(x - pending);
      if (distance > 4 && distance < h / 4) {
        if (uint8_t* mark = At(pending)) *mark = static_cast<uint8_t>(std::max<long>(*mark - kPeakMark, 1));
        pending = -1;
      }
    }
  }
};

}  // namespace

int WS_HistTheStroke(ws_data_type* data) {
  long h = std::max(data->line_height, 1L);
  long n = StrokeLength(data);
  if (n < 1) return 1;
  data->step = WSClamp(data->line_peaks > 3 ? h / 8 : h / 16, 2, 100);
  long c = CurveAt(data, data->left);
  // The height at which the slant correction is zero lies halfway between the stroke's mean and
  // the curve. With slant 25, a point 40 units below it moves 10 units right.
  long yc = c > 0 ? (data->mean_y + c) / 2 : data->mean_y;
  long slant = data->slant;
  auto shifted = [&](long x, long y) { return WSClamp(x + (y - yc) * slant / 100, 0, kWSMaxPosition); };
  // Either the top or the bottom may move further left, depending on the sign of the slant, so the
  // buffer's range takes in both.
  long shift_top = (data->top - yc) * slant / 100, shift_bottom = (data->bottom - yc) * slant / 100;
  long lo = WSClamp(data->left + std::min(shift_top, shift_bottom), 0, kWSMaxPosition);
  long hi = WSClamp(data->right + std::max(shift_top, shift_bottom), 0, kWSMaxPosition);
  long span = static_cast<int16_t>(hi - lo);
  long cells = std::max(span / 4 + 8, 8L);
  FreeStrokeBuffer(data);
  data->stroke_buf = static_cast<uint8_t*>(HWRMemoryAlloc(cells));
  if (data->stroke_buf == nullptr) return 1;
  std::memset(data->stroke_buf, 0, cells);
  data->stroke_buf_cells = cells;
  // Rounding down to a multiple of 4 lines the buffer's cells up with the histogram's, which are
  // addressed by x / 4.
  data->stroke_buf_x = lo & ~3L;
  StrokeCanvas canvas{data, data->stroke_buf_x, cells, h};

  bool wide = hi - lo > 2 * h;
  long min_x = kWSMaxPosition, max_x = 0;
  // The walk over the tops: descending keeps the lowest point until the pen rises more than h/8,
  // ascending keeps the highest until it falls more than h/8, which ends a top.
  bool descending = true;
  long extreme = data->points[0].y, extreme_x = shifted(data->points[0].x, data->points[0].y);
  long seg_start = 0, seg_sum = 0, prev_weight = 1, segments = 0;
  long prev_x = extreme_x;
  for (long i = 0; i < n; ++i) {
    long x = shifted(data->points[i].x, data->points[i].y), y = data->points[i].y;
    min_x = std::min(min_x, x);
    max_x = std::max(max_x, x);
    if (i == 0) continue;
    if (descending) {
      if (y > extreme) {
        extreme = y;
        extreme_x = x;
      } else if (y < extreme - h / 8) {
        descending = false;
      }
    } else {
      if (y < extreme) {
        extreme = y;
        extreme_x = x;
      } else if (y > extreme + h / 8) {
        canvas.MarkPeak(extreme_x);
        descending = true;
      }
    }

    seg_sum += std::labs(x - prev_x) + std::labs(y - data->points[i - 1].y);
    prev_x = x;
    // The run-in and run-out of a wide stroke are cut into longer pieces and painted at a quarter
    // of the weight, so that they fill gaps less.
    bool tail = wide && (segments == 0 || i >= n - 4);
    long limit = tail ? 2 * data->step : data->step;
    bool last = i == n - 1;
    if (seg_sum <= limit && !last) continue;
    long sx = shifted(data->points[seg_start].x, data->points[seg_start].y);
    long dy = y - data->points[seg_start].y, dx = x - sx;
    // Vertical movement near the writing's middle makes the ink heavy; ink further off gets weight
    // 1. For h = 36, a rise of 6 weighs 12.
    long weight = std::labs(y - yc) <= h / 2 ? std::labs(dy) * 72 / h : 1;
    if (tail) weight /= 4;
    weight = std::max(weight, 1L);
    if (dx == 0) {
      if (last) weight = prev_weight;
      // A vertical piece puts its whole weight in one place: weight 12 adds 48.
      canvas.Paint(sx, 4 * weight);
    } else {
      // Flat pieces are held down by their steepness: 6 high and 3 wide allows at most 3 for each
      // unit of x.
      weight = std::min(weight, std::labs(dy) / std::labs(dx) + 1);
      // The last piece may be only a fragment, so it is not allowed to weigh more than the one
      // before.
      if (last) weight = std::min(weight, prev_weight);
      long direction = dx > 0 ? 1 : -1;
      // The end point is left to the next piece, which starts there, so it is not painted twice.
      for (long u = 0; u < std::labs(dx); ++u)
        canvas.Paint(sx + u * direction, weight);
    }
    prev_weight = weight;
    seg_start = i;
    seg_sum = 0;
    ++segments;
  }

  // The dense part: the cells of at least 12 from the leftmost to the rightmost ink.
  long dense_start = -1, dense_end = -1;
  // The steps start at `min_x`, which need not be a multiple of 4; the extra 4 units make sure
  // that the cell of `max_x` is visited.
  for (long x = min_x; x <= max_x + 4; x += 4) {
    uint8_t* cell = canvas.At(x);
    if (cell != nullptr && *cell >= kDenseCell) {
      if (dense_start < 0) dense_start = x;
      dense_end = x;
    }
  }
  if (dense_start < 0) {
    long middle = (min_x + max_x) / 2;
    if (uint8_t* cell = canvas.At(middle))
      *cell = static_cast<uint8_t>(std::min<long>(*cell + kDenseCell, kCellCap));
    data->status |= kWSStatusNoDense;
    dense_start = dense_end = middle;
  }
  // From here left, right and width are slant-corrected multiples of 4: ink from 13 to 22 gives 12
  // and 24. `WS_CalcGaps` relies on this to land exactly on the line's right end.
  data->left = min_x & ~3L;
  data->right = (max_x + 4) & ~3L;
  data->width = data->right - data->left;
  data->core_start = std::max(dense_start, min_x) & ~3L;
  data->core_end = (std::min(dense_end, max_x + 1) & ~3L) + 4;
  ws_stroke_box_type& box = CurrentBox(data);
  box.left = static_cast<int16_t>(data->left);
  box.right = static_cast<int16_t>(data->right);
  box.core_end = static_cast<int16_t>(data->core_end);
  return 0;
}

void WS_AddStrokeToHist(ws_data_type* data) {
  bool left_out = false;
  if ((data->status & kWSStatusNoDense) != 0) {
    // The middle mark given to a stroke without a dense part goes again where ink already lies.
    if (HistValue(data, data->core_start) != 0 && data->stroke_buf != nullptr) {
      long middle = data->core_start - data->stroke_buf_x;
      if (middle >= 0 && middle / 4 < data->stroke_buf_cells) {
        uint8_t& cell = data->stroke_buf[middle / 4];
        cell = static_cast<uint8_t>(std::max<long>(cell - kDenseCell, 1));
      }
    }
    long c = CurveAt(data, data->core_start);
    // A narrow mark lying wholly below the curve, such as a comma, adds no density or core mark,
    // though it still widens the line's limits below.
    if (data->width < data->letter_width / 2 && c >= 1 && data->top > c) left_out = true;
  }
  if (!left_out && data->stroke_buf != nullptr) {
    for (long x = data->left; x < data->right; x += 4) {
      long cell = (x - data->stroke_buf_x) / 4;
      if (x / 4 >= kWSHistogramCells || cell < 0 || cell >= data->stroke_buf_cells) continue;
      uint8_t& line = data->hist[x / 4];
      // A quarter of the stroke's cell is added, so cells below 4 leave no density. The core mark
      // is masked off first and put back, so that it is not counted as ink.
      long density = std::min<long>((line & kWSDensityMask) + data->stroke_buf[cell] / 4, kDensityCap);
      line = static_cast<uint8_t>((line & kWSCoreMark) | density);
    }
    for (long x = data->core_start; x < data->core_end; x += 4) {
      if (x / 4 < kWSHistogramCells) data->hist[x / 4] |= kWSCoreMark;
    }
  }
  data->line_xmin = std::min(data->line_xmin, data->left);
  data->line_xmax = std::max(data->line_xmax, data->right);
  data->line_core_min = std::min(data->line_core_min, data->core_start);
  data->line_core_max = std::max(data->line_core_max, data->core_end);
}

// Uses `line_xmax` with this stroke already included, so it has to follow `WS_AddStrokeToHist`.
int WS_WriteStrokeHorzValues(ws_data_type* data) {
  long c = CurveAt(data, data->left);
  long m = data->mean_y, h = data->line_height;
  long v = m;
  if (c >= 1) {
    // The smaller the stroke, the more the old curve holds. With m = 120 and c = 100 a low stroke
    // gives 105 and then 101, while a high and wide one gives 110.
    v = data->height < h / 2 ? (m + 3 * c) / 4 : m;
    // A stroke set back inside the line, like a late dot or cross, must not bend the curve.
    if (data->right < data->line_xmax - data->letter_width) return 1;
    if (data->height < h || data->width < data->pitch) {
      v = (v + 3 * c) / 4;
    } else {
      v = (v + c) / 2;
    }
  }
  auto value = static_cast<int16_t>(v);
  long left_column = data->left / 16;
  for (long column = WSClamp((data->right - 1) / 16, 0, kWSCurveColumns - 1); column >= 0; --column) {
    // The stroke's own columns are overwritten; further left only empty columns are filled, up to
    // the first written one.
    if (column < left_column && data->curve[column] != 0) break;
    data->curve[column] = value;
  }
  // The value runs on for six line heights to the right, so that the next stroke finds a curve to
  // be compared with.
  long end = std::min(data->right + 6 * h, kWSNoPosition);
  for (long x = data->right; x <= end; x += 16) {
    if (x / 16 < kWSCurveColumns) data->curve[x / 16] = value;
  }
  return 0;
}

// Turns the histogram into runs of cells without a core mark. The first entry is the left border
// and the last the right border, even when they are zero wide, and the later stages count on both.
int WS_CalcGaps(ws_data_type* data) {
  HWRMemoryFree(data->gaps);
  data->gaps = nullptr;
  data->num_gaps = 0;
  long capacity = std::max(data->session_strokes - data->line_first_stroke, 0L) + kWSExtraGaps;
  data->gaps = static_cast<ws_gap_type*>(HWRMemoryAlloc(capacity * sizeof(ws_gap_type)));
  if (data->gaps == nullptr) {
    data->gap_capacity = 0;
    return 1;
  }
  data->gap_capacity = capacity;
  long a = WSMeanWithAverage(data->air, data->avg_air);
  // Share in percent at which lightly inked cells count as gap: air 20 gives 70. Five empty and
  // three light cells then make 4 * (5 + 2) = 28 units.
  long f = 100 - std::min(a + 10, 90L);
  long run_start = data->line_xmin, empty_start = data->line_xmin, n = 0, e = 0;
  bool prev_core = false;
  for (long x = data->line_xmin; x < data->line_xmax + 4; x += 4) {
    uint8_t cell = HistValue(data, x);
    bool at_end = x == data->line_xmax;
    // The right end acts as a core cell, which closes the last run.
    bool core = (cell & kWSCoreMark) != 0 || at_end;
    if (!core) {
      prev_core = false;
      long density = cell & kWSDensityMask;
      if (density == 0 && e == 0) empty_start = x;
      // Empty cells are counted over the whole run, whether or not they lie side by side.
      if (density == 0) ++e;
      if (n == 0) run_start = x;
      ++n;
    } else if (!prev_core || at_end) {
      if (data->num_gaps < data->gap_capacity) {
        ws_gap_type& gap = data->gaps[data->num_gaps++];
        long center = (run_start + x) / 2;
        long size = 4 * (e + (n - e) * f / 100);
        gap.center = static_cast<int16_t>(center);
        gap.start = static_cast<int16_t>(n == 0 ? x : run_start);
        gap.empty_start = static_cast<int16_t>(e == 0 ? center : empty_start);
        gap.size = gap.adjusted_size = static_cast<int16_t>(size);
        gap.empty_width = static_cast<int16_t>(4 * e);
        gap.full_width = static_cast<int16_t>(4 * n);
        gap.flags = 0;
        gap.confidence = 0;
      }
      n = e = 0;
      prev_core = true;
    } else {
      run_start = empty_start = x;
    }
  }
  return 0;
}

// When two wide gaps stand around less than half a pitch of ink, one of them is halved, so that a
// lone small mark is less likely to be split off on both sides.
void WS_PostprocessGaps(ws_data_type* data) {
  long count = data->num_gaps;
  if (count < 2) return;
  long A = data->pitch;
  auto empty = [&](long i) -> long {
    return i == 0 || i == count - 1 ? kEmptyGapWidth : data->gaps[i].empty_width;
  };
  long left = 0;
  for (long i = 1; i < count; ++i) {
    bool big = i == count - 1 || data->gaps[i].size > A / 2;
    if (!big) continue;
    ws_gap_type& L = data->gaps[left];
    ws_gap_type& R = data->gaps[i];
    if (R.start - (L.start + L.full_width) < A / 2) {
      long le = empty(left), re = empty(i);
      // For a pitch of 40, empty widths 30 and 60 halve the left gap to 15, while 100 and 40 halve
      // the right one to 20. A border counts as very wide in this choice.
      ws_gap_type& halved = ((2 * A > le || re < 2 * A) && re >= le / 2) ? L : R;
      // Taken from the empty width, so a gap halved against both neighbours gets the same value
      // twice. `size` stays as measured for `WS_SetLineVars`.
      halved.adjusted_size = static_cast<int16_t>(halved.empty_width / 2);
      halved.flags |= kWSGapHalved;
    }
    left = i;
  }
}

// A turn counts only after a change of 3, so small ripples are ignored: densities 2, 8, 6, 5 make
// one peak, found at the 5.
long WS_CountPiks(ws_data_type* data) {
  long a = WSMeanWithAverage(data->air, data->avg_air);
  long h = data->line_height;
  // After each turn this stretch is jumped over, so one letter part is not counted twice. With h =
  // 64 and air 25 it is 6 units, walked as two cells.
  long skip = h / 16 + (h / 16) * a / 50;
  long peaks = 0;
  bool rising = true;
  long extreme = 0;
  long x = data->line_core_min;
  long end = data->line_core_max;
  while (x < end && (HistValue(data, x) & kWSDensityMask) == 0)
    x += 4;
  while (x < end) {
    long d = HistValue(data, x) & kWSDensityMask;
    bool turned = false;
    if (rising) {
      if (d > extreme) {
        extreme = d;
      } else if (d <= extreme - 3) {
        ++peaks;
        rising = false;
        extreme = d;
        turned = true;
      }
    } else {
      if (d < extreme) {
        extreme = d;
      } else if (d >= extreme + 3) {
        rising = true;
        extreme = d;
        turned = true;
      }
    }
    x += 4;
    if (turned) {
      for (long used = 0; used < skip && x < end; used += 4)
        x += 4;
    }
  }
  // A climb that is still open at the end is a peak too, so the result is at least 1.
  if (rising) ++peaks;
  data->line_peaks = peaks;
  return peaks;
}

void WS_SetLineVars(ws_data_type* data) {
  long np = data->line_peaks;
  long W = data->line_xmax - data->line_xmin;
  long h = data->line_height;
  if (np < 4) {
    // Fewer than four peaks say too little about spacing, so the pitch falls back on earlier lines
    // or on half the line height.
    data->letter_width = data->pitch = data->avg_pitch != 0 ? data->avg_pitch : h / 2;
  } else {
    data->pitch = W / np;
  }
  long a = data->avg_pitch > 0 ? (data->pitch + data->avg_pitch) / 2 : data->pitch;
  long base = np < 4 ? h : a;
  long E = 0, F = 0, B = 0, X = 0;
  for (long i = 1; i + 1 < data->num_gaps; ++i) {
    const ws_gap_type& gap = data->gaps[i];
    // Gaps up to 1.3 times the base count as lying inside words, wider ones as between words. The
    // two border gaps are left out by the loop's limits.
    if (gap.size <= base + base * 30 / 100) {
      if (gap.empty_width <= a) E += std::min<long>(gap.empty_width, a / 2);
      F += gap.full_width;
    } else {
      // A word gap counts up to three pitches; what exceeds that goes to X, so one huge gap cannot
      // stretch the pitch.
      B += std::min<long>(gap.size, 3 * a);
      X += std::max<long>(gap.size - 3 * a, 0);
    }
  }
  // Kept at 1 or more because it is a divisor below.
  data->ink_width = std::max(W - B, 1L);
  if (np >= 4) {
    data->letter_width = data->ink_width / np;
    // With W = 600, ten peaks, no earlier pitch and one gap of 200, a is 60: B is 180 and X is 20,
    // so the letter width is 42 and the pitch 58.
    data->pitch = (W - X) / np;
    data->air = WSClamp((E + F / 4) * 200 / data->ink_width, 2, 100);
  }
}

int WS_FlyLearn(ws_control_type* ctl, ws_memory_header_type* header, ws_data_type* data) {
  if (ctl == nullptr || header == nullptr || data == nullptr) return 1;
  ws_learned_type sample{static_cast<int16_t>(data->line_height),
                         static_cast<int16_t>(data->avg_letter_width), static_cast<int16_t>(data->avg_pitch),
                         static_cast<int16_t>(data->slant),
                         static_cast<uint8_t>(WSClamp(data->avg_air, 0, 255))};
  long used = 0;
  // `WS_CalcLineHeight` gives at least 20, so a stored sample is not mistaken for a free slot.
  while (used < kWSLearnSamples && header->samples[used].line_height != 0)
    ++used;
  if (used < kWSLearnSamples) {
    header->samples[used++] = sample;
  } else {
    // When the slots are full the oldest sample is dropped, and the record follows the writer's
    // latest sessions.
    for (long i = 0; i + 1 < kWSLearnSamples; ++i)
      header->samples[i] = header->samples[i + 1];
    header->samples[kWSLearnSamples - 1] = sample;
  }
  if (used < kWSLearnSamples) return 1;
  long height = 0, letter = 0, pitch = 0, slant = 0, air = 0;
  for (const ws_learned_type& s : header->samples) {
    height += s.line_height;
    letter += s.letter_width;
    pitch += s.pitch;
    slant += s.slant;
    air += s.air;
  }
  // The shifts divide by four, so these are means only as long as `kWSLearnSamples` is 4; both
  // must change together.
  header->learned = {static_cast<int16_t>(height >> 2), static_cast<int16_t>(letter >> 2),
                     static_cast<int16_t>(pitch >> 2), static_cast<int16_t>(slant >> 2),
                     static_cast<uint8_t>(air >> 2)};
  return 0;
}

// Needs the stroke's box and the line height to be set beforehand.
int CheckForSpaceGesture(ws_data_type* data) {
  if (data == nullptr || !IsSpaceGesture(data)) return 1;
  data->status |= kWSStatusSpace;
  return 0;
}

int WordStrokes(PS_point_type* points, ws_control_type* ctl, ws_results_type* results) {
  if (ctl == nullptr) return 1;
  ws_memory_header_type* header = nullptr;
  if ((ctl->flags & kWSRelease) != 0) {
    ReleaseWSData(ctl, &header);
    return 0;
  }
  if (InitWSData(ctl, &header) != 0) {
    // Runs after a failed start as well, to give back whatever was locked or made by then.
    ReleaseWSData(ctl, &header);
    return 1;
  }
  ws_data_type* data = header->data_ptr;
  // Any failure ends the session: the working data is gone and `data` must not be used afterwards.
  // The learned record stays, since the release flag was handled above.
  auto fail = [&] {
    ReleaseWSData(ctl, &header);
    return 1;
  };
  // The points still belong to the caller and are set anew on each call.
  data->points = points;
  data->num_points = ctl->num_points;
  bool stroke = true;
  if (data->session_strokes > 0 && data->num_points == 0) {
    if ((ctl->flags & kWSLastCall) == 0) return fail();
    data->status |= kWSStatusNoStroke;
    stroke = false;
  }
  if (stroke) {
    if (data->session_strokes >= kWSMaxStrokes || data->num_points <= 0 || points == nullptr ||
        results == nullptr || results->words == nullptr) {
      return fail();
    }
    if (WS_GetStrokeBoxAndSlope(data) != 0) return fail();
    WS_CalcLineHeight(data);
    // The first stroke of a line has no curve to be compared with and is not tested.
    if (data->line_strokes > 0 && WS_NewLine(data)) {
      // The finished line is written with nothing held back, and before `InitForNewLine` clears
      // what the output needs.
      data->hold_back_dist = 0;
      data->mode = kWSModeNewLine;
      if (WordLineStrokes(data, results) != 0) return fail();
      InitForNewLine(data);
    }
    if (WS_HistTheStroke(data) != 0) return fail();
    // The histogram has to be complete before the gaps and peaks are read from it, and the spacing
    // comes last because it uses both. A result of 1 from the curve stage is no failure.
    WS_AddStrokeToHist(data);
    WS_WriteStrokeHorzValues(data);
    if (WS_CalcGaps(data) != 0) return fail();
    WS_PostprocessGaps(data);
    WS_CountPiks(data);
    WS_SetLineVars(data);
  } else if (results == nullptr || results->words == nullptr) {
    return fail();
  }
  if ((ctl->flags & kWSLastCall) == 0) {
    // Output during a line waits until the ink has grown by more than four pitches since the last
    // one.
    if (ctl->hold_back > 0 && data->line_strokes > 0 &&
        data->last_interval_x < data->line_xmax - 4 * data->pitch) {
      // A hold-back of 3 with a letter width of 20 keeps 120 units.
      data->hold_back_dist = 2 * ctl->hold_back * data->letter_width;
      data->mode = kWSModeInterval;
      if (WordLineStrokes(data, results) != 0) return fail();
      data->last_interval_x = data->line_xmax;
    }
    if ((data->status & kWSStatusNoStroke) == 0) {
      // Counted at the very end, so that during the stages both numbers are the index of the
      // current stroke.
      ++data->session_strokes;
      ++data->line_strokes;
    }
    UnlockWSData(ctl, &header);
    return 0;
  }
  data->mode = kWSModeLast;
  data->hold_back_dist = 0;
  if (WordLineStrokes(data, results) != 0) return fail();
  // Reads the working data and so must come before its release. Its result only tells whether the
  // record was recomputed, and is not a failure of the call.
  WS_FlyLearn(ctl, header, data);
  ReleaseWSData(ctl, &header);
  return 0;
}
