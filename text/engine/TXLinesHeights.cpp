// Line heights in run-length groups. Every operation finds a line's group by walking the groups from the
// first; a change splits or merges at most the groups around one line, and inserts new groups before it
// changes any count, so that a failed insertion leaves everything as it was.
#include "text/engine/TXLinesHeights.h"

#include <algorithm>

#include "text/engine/TXErrors.h"

namespace {

// Answers how tall a span of lines is and which line lies at a pixel depth, without storing a
// record per line. A line number is first turned into a group and an index inside it; edits adjust
// the counts from that pair, then remove or merge groups that became redundant. Edits keep the
// running total and the last line index in step with the counts, since lookups and queries rely on
// them. A last line index of -1 stands for no lines.
bool SameHeights(const TXLineHeightGroup& group, long height, long ascent) {
  return group.height == height && group.ascent == ascent;
}

// Lines of height h needed to cover p pixels (p > 0, h > 0).
long CeilLines(long p, long h) {
  return (p + h - 1) / h;
}

}  // namespace

long TXLinesHeights::FreeData() {
  fTotalHeight = 0;
  fLastLine = -1;
  SetCount(0);
  return 0;
}

long TXLinesHeights::InsertGroups(const TXLineHeightGroup* groups, long n, long at) {
  return Insert(groups, n, at) == nullptr ? kTXErrOutOfMemory : 0;
}

TXLineHeightGroup* TXLinesHeights::LineToHeightGroup(long* line, long* groupIndex) const {
  if (*line < 0 || *line > fLastLine) return nullptr;
  for (long g = 0; g < fCount; ++g) {
    TXLineHeightGroup* group = Group(g);
    if (*line < group->count) {
      if (groupIndex != nullptr) *groupIndex = g;
      return group;
    }
    *line -= group->count;
  }
  return nullptr;
}

bool TXLinesHeights::GetLineHeightInfo(long line, TXLineHeightInfo* info) const {
  TXLineHeightGroup* group = LineToHeightGroup(&line, nullptr);
  if (group == nullptr) {
    *info = {0, 0};
    return false;
  }
  *info = {group->height, group->ascent};
  return true;
}

// An index outside the groups compares unequal, so callers may ask about g - 1 or g + 1 at either
// end without checking first.
bool TXLinesHeights::EqualGroup(long first, long second) const {
  if (first < 0 || second < 0 || first >= fCount || second >= fCount) return false;
  return SameHeights(*Group(first), Group(second)->height, Group(second)->ascent);
}

bool TXLinesHeights::EqualGroup(long index, const TXLineHeightGroup& group) const {
  if (index < 0 || index >= fCount) return false;
  return SameHeights(*Group(index), group.height, group.ascent);
}

// Adds counts but removes nothing: when two existing groups merge, the caller must remove the
// second, or its lines count twice.
bool TXLinesHeights::Concat(long first, long second, const TXLineHeightGroup* group) {
  if (group != nullptr) {
    if (EqualGroup(first, *group)) {
      Group(first)->count += group->count;
      return true;
    }
    if (EqualGroup(second, *group)) {
      Group(second)->count += group->count;
      return true;
    }
    return false;
  }
  if (!EqualGroup(first, second)) return false;
  Group(first)->count += Group(second)->count;
  return true;
}

long TXLinesHeights::InsertLine(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line) {
  return InsertHeight(info, reflow, line, true);
}

long TXLinesHeights::InsertLineHeightInfo(const TXLineHeightInfo& info, long line) {
  return InsertHeight(info, nullptr, line, false);
}

// The new line first copies its neighbour's height (the group grows by one), then takes its own through
// `SetLineHeightInfo`, which splits or merges as needed.
long TXLinesHeights::InsertHeight(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line,
                                  bool setVirtually) {
  if (fLastLine < 0 || fCount == 0) {
    TXLineHeightGroup group{1, info.height, info.ascent};
    SetCount(0);
    if (long error = InsertGroups(&group, 1, 0); error != 0) return error;
    fLastLine = 0;
    fTotalHeight = info.height;
    return 0;
  }
  bool appending = line < 0 || line > fLastLine;
  long index = appending ? fLastLine + 1 : line;
  long neighbour = appending ? fLastLine : line;
  TXLineHeightGroup* group = LineToHeightGroup(&neighbour, nullptr);
  // Growing the neighbour's group keeps counts, total and last index consistent before the height
  // is set, so an override of the setter sees a complete table.
  group->count += 1;
  fTotalHeight += group->height;
  ++fLastLine;
  long error = setVirtually ? SetLineHeightInfo(info, index, reflow)
                            : TXLinesHeights::SetLineHeightInfo(info, index, reflow);
  if (error != 0) {
    // The copy of the neighbour is taken back: the line was not inserted.
    long at = index;
    TXLineHeightGroup* back = LineToHeightGroup(&at, nullptr);
    if (back != nullptr && back->count > 1) {
      back->count -= 1;
      fTotalHeight -= back->height;
      --fLastLine;
    }
  }
  return error;
}

long TXLinesHeights::SetLineHeightInfo(const TXLineHeightInfo& info, long line, TXFormatReflowLines*) {
  long i = line;
  long g = 0;
  TXLineHeightGroup* group = LineToHeightGroup(&i, &g);
  if (group == nullptr || SameHeights(*group, info.height, info.ascent)) return 0;
  // The old values are kept because the group may be changed or removed before the total is
  // adjusted.
  const long oldHeight = group->height;
  const long oldAscent = group->ascent;
  const long count = group->count;
  const TXLineHeightGroup single{1, info.height, info.ascent};

  if (count > 1) {
    // A line inside the group splits it in three: setting index 2 of 5 lines leaves 2 old, 1 new
    // and 5 - 2 - 1 = 2 old.
    if (i > 0 && i < count - 1) {
      const TXLineHeightGroup split[2] = {single, {count - i - 1, oldHeight, oldAscent}};
      if (long error = InsertGroups(split, 2, g + 1); error != 0) return error;
      Group(g)->count = i;
    } else if (i == 0) {
      if (EqualGroup(g - 1, single)) {
        Group(g - 1)->count += 1;
      } else {
        if (long error = InsertGroups(&single, 1, g); error != 0) return error;
        ++g;
      }
      Group(g)->count -= 1;
    } else {
      if (EqualGroup(g + 1, single)) {
        Group(g + 1)->count += 1;
      } else if (long error = InsertGroups(&single, 1, g + 1); error != 0) {
        return error;
      }
      Group(g)->count -= 1;
    }
  } else if (EqualGroup(g - 1, single)) {
    Group(g - 1)->count += 1;
    Remove(g, 1);
    // With the single line gone, the groups on both sides of it touch: in A B A, turning B into A
    // has to end as one group.
    if (Concat(g - 1, g, nullptr)) Remove(g, 1);
  } else if (EqualGroup(g + 1, single)) {
    Group(g + 1)->count += 1;
    Remove(g, 1);
  } else {
    group->height = info.height;
    group->ascent = info.ascent;
  }
  fTotalHeight += info.height - oldHeight;
  return 0;
}

long TXLinesHeights::RemoveLines(long count, long first, TXFormatReflowLines*) {
  if (count < 1 || first < 0 || first > fLastLine) return 0;
  count = std::min(count, fLastLine + 1 - first);
  long i = first;
  long g = 0;
  LineToHeightGroup(&i, &g);
  // Lowered after the lookup, which rejects lines above the last index.
  fLastLine -= count;
  if (fLastLine < 0) {
    TXLinesHeights::FreeData();  // the heights alone: a frame formatter keeps its page breaks
    return 0;
  }
  long remaining = count;
  // Removal starting inside a group trims it and moves on; the group keeps its first i lines, so
  // it cannot become empty.
  if (i > 0) {
    TXLineHeightGroup* group = Group(g);
    long n = std::min(group->count - i, remaining);
    group->count -= n;
    fTotalHeight -= n * group->height;
    remaining -= n;
    ++g;
  }
  bool removedWhole = false;
  while (remaining > 0 && g < fCount) {
    TXLineHeightGroup* group = Group(g);
    if (group->count <= remaining) {
      remaining -= group->count;
      fTotalHeight -= group->count * group->height;
      Remove(g, 1);
      removedWhole = true;
    } else {
      group->count -= remaining;
      fTotalHeight -= remaining * group->height;
      remaining = 0;
    }
  }
  if (removedWhole && Concat(g - 1, g, nullptr)) Remove(g, 1);
  return 0;
}

long TXLinesHeights::GetLinesHeight(long first, long last) const {
  if (fLastLine < 0) return 0;
  first = std::max(first, 0L);
  last = std::min(last, fLastLine);
  if (first > last) return 0;
  if (first == 0 && last == fLastLine) return fTotalHeight;
  long i = first;
  long g = 0;
  const TXLineHeightGroup* group = LineToHeightGroup(&i, &g);
  long lines = last - first + 1;
  long height = 0;
  while (lines > 0 && g < fCount) {
    group = Group(g);
    long n = std::min(group->count - i, lines);
    height += n * group->height;
    lines -= n;
    i = 0;
    ++g;
  }
  return height;
}

long TXLinesHeights::PixelToLine(long* pixels, long from, TXLineHeightGroup** groupOut,
                                 long* indexOut) const {
  long i = from;
  long g = 0;
  TXLineHeightGroup* group = LineToHeightGroup(&i, &g);
  // Looks the resulting line up afresh, since the walk may have stepped past it; one past the end
  // gives a null group and index 0.
  auto answer = [&](long line) {
    long at = line;
    long index = 0;
    TXLineHeightGroup* found = LineToHeightGroup(&at, &index);
    if (groupOut != nullptr) *groupOut = found;
    if (indexOut != nullptr) *indexOut = found == nullptr ? 0 : at;
    return line;
  };
  if (group == nullptr) {
    *pixels = 0;
    return answer(std::max(from, fLastLine + 1));
  }
  const long asked = *pixels;
  if (asked <= 0) return answer(from);
  long rest = asked;
  long line = from;
  for (;;) {
    group = Group(g);
    long n = group->count - i;
    // A group that reaches the depth gives just the lines needed; one of height 0 is passed over
    // whole, which also avoids dividing by zero.
    if (group->height > 0 && rest < n * group->height) n = CeilLines(rest, group->height);
    rest -= n * group->height;
    line += n;
    if (rest <= 0 || line > fLastLine || ++g >= fCount) break;
    i = 0;
  }
  if (rest < 0) {
    *pixels = GetLinesHeight(from, line - 2);
    return answer(line - 1);
  }
  if (rest > 0) *pixels = GetLinesHeight(from, fLastLine);
  return answer(line);
}

// *pixels drops below zero when the last line taken is partly covered: 30 pixels against four
// 12-pixel lines take 3 and leave -6.
long TXLinesHeights::HeightToCountLines(const TXLineHeightGroup& group, long index, long* pixels) {
  long n = group.count - index;
  if (group.height > 0 && *pixels < n * group.height) n = *pixels <= 0 ? 0 : CeilLines(*pixels, group.height);
  *pixels -= n * group.height;
  return n;
}
