// Sorting pieces of ink into reading order. The algorithm is incremental: pieces are taken in the order
// given and each is placed into the lines found so far, whose vertical extent is the running average
// of their members' extents and whose horizontal extent is their union.
#include "views/classes/SortTextInk.h"

#include <algorithm>
#include <cstdlib>

#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace sort_text_ink {

constexpr long kTinySize = 6;     // both sides at most this: a dot
constexpr long kSmallHeight = 9;  // a mark this high, mostly covered by a piece, belongs to it
// A cover of exactly 50 does not attach a mark, while exactly 31 does count as stacked: the first
// limit is tested with `>`, the second with `>=`.
constexpr long kCoveredPercent = 50;
constexpr long kStackedPercent = 31;  // this much inside the column over and under a piece: stacked

enum class Outcome { kAttach, kNewLine, kIntoLine };

long Width(const Rect& r) {
  return r.right - r.left;
}
long Height(const Rect& r) {
  return r.bottom - r.top;
}
// Halving by arithmetic shift (rounding down) and toward zero.
long Shift(long sum) {
  // For a sum of -3 this gives -2 where Half gives -1; the two differ only for odd negative sums.
  return sum >> 1;
}
long Half(long sum) {
  return sum / 2;
}

}  // namespace sort_text_ink

Ref MakeKidForSort(TView* child, long index) {
  RefVar proto(ROMObjectAt(kROMIndex_canonicalgroupee));
  if (!IsFrame(proto)) return NILREF;
  // The shared ROM frame is cloned because both slots set below differ from child to child.
  // GetKidBounds later finds the bounds through `_proto`, and SortTextInk answers with the number
  // put in `textFlags`.
  RefVar record(Clone(proto));
  SetFrameSlot(record, RefVar(SymbolRef("_proto")), RefVar(child->GetProto(RefVar(SymbolRef("realData")))));
  SetFrameSlot(record, RefVar(SymbolRef("textFlags")), RefVar(MAKEINT(index)));
  return record.Get();
}

Rect GetKidBounds(const RefVar& record) {
  // A record left with this empty rectangle has both sides 0, so SortBounds treats it as a dot.
  Rect bounds{0, 0, 0, 0};
  if (!IsFrame(record)) return bounds;
  RefVar data(GetFrameSlotRef(record.Get(), SymbolRef("_proto")));
  if (!IsFrame(data)) return bounds;
  RefVar viewBounds(GetVariable(data, RefVar(SymbolRef("viewBounds")), nullptr, false));
  if (IsFrame(viewBounds)) FromObject(viewBounds, bounds);
  return bounds;
}

// The old start of line i becomes the start of the new line, and every later start, with the
// closing one, moves up by one. With starts 0, 2, 5 and i = 1 the result is 0, 2, 3, 6, and the
// record goes to place 2 of the order. An i equal to the number of lines appends a line, because
// the closing element is the place where it begins.
void NewLine(long record, const Rect& b, long i, SortStuff* state) {
  const long s0 = state->starts[static_cast<size_t>(i)];
  for (size_t k = static_cast<size_t>(i); k < state->starts.size(); ++k)
    ++state->starts[k];
  state->starts.insert(state->starts.begin() + i, s0);
  state->lines.insert(state->lines.begin() + i, b);
  state->order.insert(state->order.begin() + s0, record);
}

// The complement marks index 0 as well (0 becomes -1, 3 becomes -4), which a minus sign could not
// do. Applying it twice gives the index back.
long MapIndex(long i) {
  return ~i;
}

long TestLineOverlap(const Rect* line, const Rect* r) {
  const long centre = sort_text_ink::Shift(r->top + r->bottom);
  if (centre < line->top) return 0;
  if (centre > line->bottom) return 2;
  return 1;
}

// Each piece ends in exactly one of two places, the order or the attached set, so the answer is as
// long as the input. The scan over the lines picks an outcome and a line number `li`; the
// last-line rule may then replace both, and only the switch changes the state.
std::vector<long> SortBounds(const std::vector<Rect>& bounds) {
  using namespace sort_text_ink;
  std::vector<long> answer;
  if (bounds.empty()) return answer;
  SortStuff state;
  std::vector<bool> attached(bounds.size(), false);
  // The first piece opens a line whatever its size, so the loop below can rely on there being a
  // last line.
  NewLine(0, bounds[0], 0, &state);
  for (size_t r = 1; r < bounds.size(); ++r) {
    const Rect& b = bounds[r];
    const long m = Shift(b.top + b.bottom);
    const long lineCount = static_cast<long>(state.lines.size());
    Outcome outcome = Outcome::kNewLine;
    long li = lineCount;
    if (Width(b) <= kTinySize && Height(b) <= kTinySize) {
      outcome = Outcome::kAttach;
    } else {
      for (li = 0; li < lineCount;) {
        const Rect& line = state.lines[static_cast<size_t>(li)];
        const long overlap = TestLineOverlap(&line, &b);
        // The lines run from top to bottom, so the first one lying below the piece's centre is
        // where a new line has to go in. When the scan passes all lines, `li` equals lineCount and
        // the new line is appended.
        if (overlap == 0) {
          outcome = Outcome::kNewLine;
          break;
        }
        if (overlap == 2) {
          ++li;
          continue;
        }
        bool decided = false;
        bool nextLine = false;
        for (long k = state.starts[static_cast<size_t>(li)]; k < state.starts[static_cast<size_t>(li) + 1];
             ++k) {
          const Rect& ob = bounds[static_cast<size_t>(state.order[static_cast<size_t>(k)])];
          if (b.left > ob.right) continue;
          // The piece ends before this one begins, and the earlier ones were all passed on the
          // left, so it fits in a gap of the line.
          if (b.right < ob.left) {
            outcome = Outcome::kIntoLine;
            decided = true;
            break;
          }
          if (Height(b) <= kSmallHeight && CoveredBy(&b, &ob) > kCoveredPercent) {
            outcome = Outcome::kAttach;
            decided = true;
            break;
          }
          const long halfHeight = Half(Height(ob));
          // This catches a small mark at the upper right of a piece. Beside a piece 40 wide and 30
          // high at (0, 0), a mark from 32 to 38 across and 2 to 12 down is under 15 both ways,
          // starts right of 20 and has its centre at 7, above 15: it is attached.
          if (Width(b) < halfHeight && Height(b) < halfHeight && b.left > Half(ob.left + ob.right) &&
              b.bottom > ob.top && Half(b.top + b.bottom) < Half(ob.top + ob.bottom)) {
            outcome = Outcome::kAttach;
            decided = true;
            break;
          }
          Rect column = ob;
          // The negative inset stretches the column up and down by both widths together: for
          // widths 40 and 20 it reaches 60 beyond the piece each way. A piece that overlaps its
          // neighbour sideways can so be told to be written over or under it, even though its
          // centre lies within the line.
          InsetRect(&column, 0, -(Width(ob) + Width(b)));
          if (CoveredBy(&b, &column) >= kStackedPercent) {
            if (Half(b.top + b.bottom) > Half(ob.top + ob.bottom))
              nextLine = true;
            else
              outcome = Outcome::kNewLine;
            decided = true;
            break;
          }
        }
        if (nextLine) {
          ++li;
          outcome = Outcome::kNewLine;
          continue;
        }
        if (!decided) outcome = Outcome::kIntoLine;
        break;
      }
    }
    // Writing that continues the last line to the right joins it.
    Rect last = state.lines.back();
    // The last line's extent is widened by half the piece's height each way. This rule also
    // overrules an attachment: with a last line from 10 to 30 ending at 100, a dot at 104 to 108
    // across and 26 to 30 down is placed in the line and not attached.
    InsetRect(&last, 0, -Shift(Height(b)));
    if (Shift(b.left + b.right) >= state.lines.back().right && m >= last.top && m <= last.bottom) {
      if (outcome != Outcome::kIntoLine) li = lineCount - 1;
      outcome = Outcome::kIntoLine;
    }
    switch (outcome) {
      case Outcome::kAttach:
        attached[r] = true;
        break;
      case Outcome::kNewLine:
        NewLine(static_cast<long>(r), b, std::min(li, lineCount), &state);
        break;
      case Outcome::kIntoLine: {
        const size_t line = static_cast<size_t>(li);
        const long centre = Shift(b.left + b.right);
        long j = state.starts[line + 1];
        for (long k = state.starts[line]; k < state.starts[line + 1]; ++k) {
          const Rect& o = bounds[static_cast<size_t>(state.order[static_cast<size_t>(k)])];
          // The strict comparison puts a piece with an equal centre after the ones already there.
          if (Shift(o.left + o.right) > centre) {
            j = k;
            break;
          }
        }
        Rect& bandBounds = state.lines[line];
        // The newest piece weighs as much as all the earlier ones together: a line from 10 to 30
        // that takes a piece from 14 to 40 becomes 12 to 35.
        bandBounds.top = static_cast<int16_t>(Shift(b.top + bandBounds.top));
        bandBounds.bottom = static_cast<int16_t>(Shift(b.bottom + bandBounds.bottom));
        bandBounds.left = std::min(bandBounds.left, b.left);
        bandBounds.right = std::max(bandBounds.right, b.right);
        for (size_t k = line + 1; k < state.starts.size(); ++k)
          ++state.starts[k];
        state.order.insert(state.order.begin() + j, static_cast<long>(r));
        break;
      }
    }
  }
  answer = state.order;
  for (size_t r = 0; r < bounds.size(); ++r)
    if (attached[r]) answer.push_back(MapIndex(static_cast<long>(r)));
  return answer;
}

Ref SortTextInk(const RefVar& records) {
  std::vector<Rect> bounds;
  std::vector<long> flags;
  RefVar textFlagsTag(SymbolRef("textFlags"));
  const long count = IsArray(records) ? Length(records) : 0;
  // Records that are not frames are skipped, so an index from SortBounds is not an index into
  // `records`: with a frame, NIL and a frame, bounds 1 belongs to record 2.
  std::vector<long> position;  // the index in records of each kept record
  for (long i = 0; i < count; ++i) {
    RefVar record(GetArraySlotRef(records.Get(), i));
    if (!IsFrame(record)) continue;
    bounds.push_back(GetKidBounds(record));
    flags.push_back(IntegerOr(GetFrameSlotRef(record.Get(), textFlagsTag.Get()), 0));
    position.push_back(i);
  }
  std::vector<long> order = SortBounds(bounds);
  RefVar answer(MakeArray(static_cast<long>(order.size())));
  for (size_t k = 0; k < order.size(); ++k) {
    long index = order[k];
    long value = flags[static_cast<size_t>(index < 0 ? MapIndex(index) : index)];
    if (index < 0) {
      // The sign tells attached records from placed ones in the answer, which works as long as the
      // `textFlags` values given are not negative.
      value = MapIndex(value);
      RefVar record(GetArraySlotRef(records.Get(), position[static_cast<size_t>(MapIndex(index))]));
      SetFrameSlot(record, textFlagsTag, RefVar(MAKEINT(value)));
    }
    SetArraySlotRef(answer, static_cast<long>(k), RefVar(MAKEINT(value)));
  }
  return answer.Get();
}
