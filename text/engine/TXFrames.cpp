// Frames: coordinate conversions (draw = absolute - (scrolled + draw origin) + frames origin, clipped to
// 16 bits), the frame and line under a point, the visible lines of a frame in height groups, and the
// single frame and the page grid.
#include "text/engine/TXFrames.h"

#include <algorithm>

namespace {

bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

int16_t DrawCoordinate(long v) {
  return static_cast<int16_t>(TXClipValue(v, -TXFrames::kDrawLimit, TXFrames::kDrawLimit));
}

}  // namespace

// Restarts the walk: a fCurrent of -1 means not started, -2 finished. An fExplicitCount of -1
// selects the uniform block, and perRow is raised to at least 1.
void TXSectFrames::SetUniform(long first, long perRow, long last, long stride) {
  fFirst = first;
  fPerRow = std::max(perRow, 1L);
  fLast = last;
  fStride = stride;
  fColumn = 0;
  fExplicitCount = -1;
  fCurrent = -1;
}

// In uniform mode the frames come row by row. With first 1, perRow 2, stride 4 and last 6 it
// answers 1, 2, 5, 6 and then -1. Once finished it keeps answering -1 until it is set up again.
long TXSectFrames::GetNextFrame() {
  if (fCurrent == -2) return -1;
  if (fExplicitCount >= 0) {
    if (fCurrent < 0) fCurrent = 0;
    if (fCurrent < fExplicitCount && fCurrent < 2) return fExplicit[fCurrent++];
    fCurrent = -2;
    return -1;
  }
  long next;
  if (fCurrent == -1) {
    next = fFirst;
  } else if (++fColumn >= fPerRow) {
    // Back to the first column of this row, then one stride down: from 2 with perRow 2 and stride
    // 4, 2 - 1 + 4 = 5.
    next = fCurrent - (fPerRow - 1) + fStride;
    fColumn = 0;
  } else {
    next = fCurrent + 1;
  }
  // The test for a negative number also ends the walk at once when first is -1, as when there are
  // no pages.
  if (next > fLast || next < 0) {
    fCurrent = -2;
    return -1;
  }
  fCurrent = next;
  return next;
}

// --- Conversions ---

long TXFrames::HAbsToDraw(long h) const {
  // With h 100, scrolled 40, a draw origin of 0 and a frames origin of 10 the result is 70.
  // HDrawToAbs undoes this unless the value was clipped.
  return TXClipValue(h - (fScrolled.h + fDrawOrigin.h) + fFramesOrigin.h, -kDrawLimit, kDrawLimit);
}

long TXFrames::VAbsToDraw(long v) const {
  return TXClipValue(v - (fScrolled.v + fDrawOrigin.v) + fFramesOrigin.v, -kDrawLimit, kDrawLimit);
}

// Each edge is clipped by itself, so a rectangle wholly past the limit collapses to no height or
// width instead of wrapping round.
void TXFrames::AbsToDraw(const TXLongRect& abs, Rect* draw) const {
  draw->top = DrawCoordinate(VAbsToDraw(abs.top));
  draw->left = DrawCoordinate(HAbsToDraw(abs.left));
  draw->bottom = DrawCoordinate(VAbsToDraw(abs.bottom));
  draw->right = DrawCoordinate(HAbsToDraw(abs.right));
}

Point TXFrames::AbsToDraw(const TXLongPoint& abs) const {
  return Point{DrawCoordinate(VAbsToDraw(abs.v)), DrawCoordinate(HAbsToDraw(abs.h))};
}

void TXFrames::DrawToAbs(const Rect& draw, TXLongRect* abs) const {
  *abs = {VDrawToAbs(draw.top), HDrawToAbs(draw.left), VDrawToAbs(draw.bottom), HDrawToAbs(draw.right)};
}

void TXFrames::DrawToAbs(Point draw, TXLongPoint* abs) const {
  *abs = {VDrawToAbs(draw.v), HDrawToAbs(draw.h)};
}

// --- Bounds ---

void TXFrames::GetAbsTextBounds(long frame, TXLongRect* rect) {
  TXLongPoint size;
  // The size comes from the subclass. Here every frame starts at the margins' corner; a subclass
  // with several frames has to move the result.
  GetTextBoundsSize(&size, frame);
  *rect = {fMargins.top, fMargins.left, fMargins.top + size.v, fMargins.left + size.h};
}

void TXFrames::GetAbsFrameBounds(long frame, TXLongRect* rect) {
  // This call is virtual, so the result includes any page offset and the margins are simply added
  // around it.
  GetAbsTextBounds(frame, rect);
  rect->top -= fMargins.top;
  rect->left -= fMargins.left;
  rect->bottom += fMargins.bottom;
  rect->right += fMargins.right;
}

void TXFrames::GetFrameBounds(long frame, Rect* rect) {
  TXLongRect abs;
  GetAbsFrameBounds(frame, &abs);
  AbsToDraw(abs, rect);
}

void TXFrames::GetTextBounds(long frame, Rect* rect) {
  TXLongRect abs;
  GetAbsTextBounds(frame, &abs);
  AbsToDraw(abs, rect);
}

// The new margins are stored in either case, and the change flags are touched only when they
// differ. Note the sense of the result: true means nothing changed.
bool TXFrames::SetFramesMargins(const Rect& margins, TXDisplayChanges* changes) {
  bool equal = SameRect(margins, fMargins);
  fMargins = margins;
  if (!equal && changes != nullptr) changes->flags |= kTXChangeMargins;
  return equal;
}

void TXFrames::InvalFramePart(long frame, int flags, long, RgnHandle region) {
  // Only the whole-frame flag has an effect here; other flags and the part number are ignored.
  if ((flags & kTXFrameInvalWhole) == 0) return;
  Rect bounds;
  GetFrameBounds(frame, &bounds);
  TXInvalSectRect(&bounds, region);
}

// --- Points and lines ---

long TXFrames::PointToFrame(const TXLongPoint& point, unsigned char* outside) {
  long frame = PointToNearestFrame(point);
  if (frame < 0) {
    if (outside != nullptr) *outside = 1;
    return -1;
  }
  if (outside != nullptr) {
    TXLongRect text;
    GetAbsTextBounds(frame, &text);
    *outside = !text.IsPointInside(point);
  }
  return frame;
}

long TXFrames::PointToFrame(Point point, unsigned char* outside) {
  TXLongPoint abs;
  DrawToAbs(point, &abs);
  return PointToFrame(abs, outside);
}

// Unlike PointToFrame, this needs both outside and beyond to be non-null. Beyond starts equal to
// outside and is later only raised to 1.
long TXFrames::PointToLine(Point point, unsigned char* outside, unsigned char* beyond) {
  TXLongPoint abs;
  DrawToAbs(point, &abs);
  long frame = PointToNearestFrame(abs);
  if (frame < 0) {
    *outside = *beyond = 1;
    return -1;
  }
  TXLongRect text;
  GetAbsTextBounds(frame, &text);
  *outside = *beyond = !text.IsPointInside(abs);
  TXOffsetPair lines;
  if (!fFormatter->GetFrameLineRange(frame, &lines)) return -1;
  long y = abs.v - text.top;
  if (y < 0) {
    // A point above the text of any frame but the first answers the last line of the frame
    // numbered one lower. In the first frame it is moved down to the text's top.
    if (frame > 0) {
      *beyond = 1;
      TXOffsetPair previous;
      return fFormatter->GetFrameLineRange(frame - 1, &previous) ? previous.end : lines.start;
    }
    y = 0;
  }
  long line = fFormatter->PixelToLine(&y, lines.start, nullptr, nullptr);
  if (line > lines.end) {
    *beyond = 1;
    return lines.end;
  }
  return line;
}

bool TXFrames::GetLineBounds(long line, TXLongRect* rect) {
  long frame = fFormatter->LineToFrame(line, 0);
  TXOffsetPair lines;
  // The line must lie in the range of the frame found for it; otherwise rect is left untouched.
  if (frame < 0 || !fFormatter->GetFrameLineRange(frame, &lines) || line < lines.start || line > lines.end)
    return false;
  TXLongRect text;
  GetAbsTextBounds(frame, &text);
  TXLineHeightInfo info;
  fFormatter->GetLineHeightInfo(line, &info);
  // The top is the text's top plus the heights of the frame's earlier lines. For the frame's first
  // line the range ends before it starts.
  rect->top = text.top + fFormatter->GetLinesHeight(lines.start, line - 1);
  rect->bottom = rect->top + info.height;
  rect->left = text.left;
  rect->right = text.right;
  return true;
}

bool TXFrames::GetLineBounds(long line, Rect* rect) {
  TXLongRect abs;
  if (!GetLineBounds(line, &abs)) return false;
  AbsToDraw(abs, rect);
  return true;
}

bool TXFrames::SectLines(Rect* rect, long frame, long* firstLine, long* countLines, TXArray* groups) {
  TXLongRect asked;
  DrawToAbs(*rect, &asked);
  TXLongRect text;
  GetAbsTextBounds(frame, &text);
  TXLongRect visible;
  // On false, neither rect nor the outputs have been changed.
  if (!asked.Sect(text, &visible)) return false;
  AbsToDraw(visible, rect);
  groups->SetCount(0);
  *countLines = 0;
  // A group's lines run across the whole width of the text: a line is laid out from the text's left
  // edge, and the narrowed rectangle only clips it (a group as wide as the visible part alone would
  // draw a line that starts inside the text from the visible part's left edge, shifted).
  auto addGroup = [&](long first, long top, long bottom, long count, long ascent) {
    TXSectLine group{first, {}, count, ascent};
    AbsToDraw(TXLongRect{top, text.left, bottom, text.right}, &group.rect);
    return groups->Insert(&group, 1, -1) != nullptr;
  };
  TXOffsetPair lines;
  if (!fFormatter->GetFrameLineRange(frame, &lines)) {
    *firstLine = -1;
    // A frame without a line range still gives one group, with first line -1 and count 0, so that
    // its visible area is covered.
    addGroup(-1, visible.top, visible.bottom, 0, 0);
    return true;
  }
  long above = visible.top - text.top;
  long line = fFormatter->PixelToLine(&above, lines.start, nullptr, nullptr);
  *firstLine = line;
  // The value left in above by PixelToLine is taken as the first line's top, so the first group
  // may start above the visible part.
  long top = text.top + above;
  while (line <= lines.end && top < visible.bottom) {
    long index = line;
    TXLineHeightGroup* group = fFormatter->LineToHeightGroup(&index, nullptr);
    if (group == nullptr) break;
    long space = visible.bottom - top;
    long n = TXLinesHeights::HeightToCountLines(*group, index, &space);
    n = std::min(n, lines.end - line + 1);
    // Without this the loop would never end, as neither top nor line would advance.
    if (n < 1) break;
    const long height = group->height;
    // The rectangle covers the first line alone and count stands for the rest: 3 lines of height
    // 12 at top 100 give 100 to 112, and the next group starts at 136.
    if (!addGroup(line, top, top + height, n, group->ascent)) break;
    *countLines += n;
    top += n * height;
    line += n;
  }
  // The space left below the last line becomes a group with count 0.
  if (line > lines.end && top < visible.bottom) addGroup(lines.end + 1, top, visible.bottom, 0, 0);
  return true;
}

// --- One size for every frame ---

void TXMonoSizeFrames::SetTextBoundsSize(const TXLongPoint& size, TXDisplayChanges* changes, long frame) {
  if (size.v == fSize.v && size.h == fSize.h) return;
  fFormatter->SetFrameHeight(frame, size.v);
  // This compares with the old size, so fSize must be stored afterwards. When both dimensions
  // change, only the width flag is set.
  if (changes != nullptr) changes->flags |= size.h != fSize.h ? kTXChangeTextWidth : kTXChangeTextHeight;
  fSize = size;
}

void TXMonoFrame::SetTextBoundsSize(const TXLongPoint& size, TXDisplayChanges* changes, long frame) {
  TXLongPoint stored = size;
  // Zero is replaced before the base class compares sizes, so asking for 0 twice counts as no
  // change.
  if (stored.v == 0) stored.v = kUnboundedHeight;
  TXMonoSizeFrames::SetTextBoundsSize(stored, changes, frame);
}

long TXMonoFrame::GetTotalHeight() {
  long margins = fMargins.top + fMargins.bottom;
  long lines = fFormatter->GetTotalHeight() + margins;
  if (fSize.v >= kUnboundedHeight) return lines;
  return std::max(fSize.v + margins, lines);
}

// --- Pages ---

void TXPageFrames::PageNoToCell(long page, TXPageCell* cell) const {
  *cell = {page / Across(), page % Across()};
}

void TXPageFrames::GetAbsTextBounds(long page, TXLongRect* rect) {
  TXFrames::GetAbsTextBounds(page, rect);
  TXPageCell cell;
  PageNoToCell(page, &cell);
  // With 3 pages across, page 5 is in row 1, column 2. For pages 100 wide and 200 high it moves
  // 210 right and 205 down.
  rect->Offset(cell.column * (PageWidth() + kPageGutter), cell.row * (PageHeight() + kPageGutter));
}

long TXPageFrames::GetTotalHeight() {
  long pages = GetCountPages();
  // Rounds up to whole rows: 5 pages, 2 across, take 3 rows.
  long rows = (pages + Across() - 1) / Across();
  // Gutters lie only between rows, so one is taken off; with no pages that would give -5, hence
  // the floor of 0.
  return std::max((PageHeight() + kPageGutter) * rows - kPageGutter, 0L);
}

long TXPageFrames::GetTotalWidth() {
  long columns = std::min(GetCountPages(), Across());
  return std::max((PageWidth() + kPageGutter) * columns - kPageGutter, 0L);
}

long TXPageFrames::PointToNearestFrame(const TXLongPoint& point) {
  long pages = GetCountPages();
  if (pages < 1) return -1;
  long across = Across();
  long column =
      across < 2 ? 0 : std::clamp(point.h / std::max(PageWidth() + kPageGutter, 1L), 0L, across - 1);
  long row = std::max(point.v / std::max(PageHeight() + kPageGutter, 1L), 0L);
  // A point in an empty cell after the last page answers the last page: with 5 pages, 3 across,
  // cell 5 becomes page 4.
  return std::min(column + row * across, pages - 1);
}

void TXPageFrames::SectFrames(const Rect& rect, TXSectFrames* sect) {
  TXLongPoint topLeft;
  TXLongPoint topRight;
  TXLongPoint bottomRight;
  DrawToAbs(Point{rect.top, rect.left}, &topLeft);
  DrawToAbs(Point{rect.top, rect.right}, &topRight);
  DrawToAbs(Point{rect.bottom, rect.right}, &bottomRight);
  // The corners define the block. In 6 pages, 3 across, a rectangle over the two right columns
  // gives first 1, perRow 2 and last 5, which visits 1, 2, 4, 5.
  long first = PointToNearestFrame(topLeft);
  long perRow = PointToNearestFrame(topRight) - first + 1;
  long last = PointToNearestFrame(bottomRight);
  sect->SetUniform(first, perRow, last, Across());
}
