// The month view: its geometry (rows, cells, the point under the pen), the selection as one or two
// rectangles, drawing the labels, dates and the overview of meetings and notes, and the pen tracking
// that selects days. Day numbers are relative to the month shown: 0 and below are days of the month
// before, numbers past its length days of the month after.
#include "views/classes/MonthView.h"

#include <algorithm>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/RepeatingMeetings.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/ROMConstants.h"
#include "views/classes/MeetingView.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace month_view {

// Stores a value held safely in an array slot (the value is made before the array is read).
void PutSlot(const RefVar& array, long index, const RefVar& value) {
  SetArraySlotRef(array.Get(), index, value.Get());
}

constexpr long kDaysInWeek = 7;
constexpr long kMinutesPerDay = 1440;
// Stands for "no more meetings". As a number of minutes it lies far past the days shown, so loops
// that test a start against the end of a day stop on it without a separate check.
constexpr long kNoMeetingStart = 0x1FFFFFFF;
constexpr long kSelectionCorner = 4;
constexpr long kTextMode = 1;
constexpr long kCopyMode = 0;
constexpr unsigned long kWeekdayElement = 2;
constexpr unsigned long kOneLetterForm = 4;
constexpr long kEpochWeekday = 5;  // 1 January 1904 was a Friday
constexpr long kBusyHide = 55;
constexpr long kSmallCell = 48;
constexpr long kEarlyEnd = 420;    // 7:00
constexpr long kLateStart = 1140;  // 19:00
constexpr long kLinearLimit = 31;

int16_t Short(long value) {
  return static_cast<int16_t>(value);
}

// A zero divisor gives 0, which lets very small cells through: at h = 2 MonthOverviewOffset gets a
// middle rate of 0.
long Divide(long a, long b) {
  return b == 0 ? 0 : a / b;
}

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 7 gives -1, not 0.
// Days before the first row need this to land in row -1.
long FloorDivide(long a, long b) {
  long q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

long IntegerOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

Ref Sym(const char* name) {
  return SymbolRef(name);
}

// A text style that is disposed of with its scope; empty when made from NIL.
class TStyleKeeper {
 public:
  explicit TStyleKeeper(const RefVar& font) : fMade(NOTNIL(font.Get())) {
    if (fMade) CreateTextStyleRecord(font, &fStyle);
  }
  ~TStyleKeeper() {
    if (fMade) DisposeStyleRecord(&fStyle);
  }
  // Copies are barred because each copy would dispose of the same style record.
  TStyleKeeper(const TStyleKeeper&) = delete;
  TStyleKeeper& operator=(const TStyleKeeper&) = delete;
  bool Made() const { return fMade; }
  StyleRecord* Style() { return &fStyle; }

 private:
  bool fMade;
  StyleRecord fStyle{};
};

// h and baseline are whole pixels, turned into Fixed here. The whole text is a single run in one
// style.
void DrawChars(const UniChar* text, long count, StyleRecord* style, long h, long baseline, Fixed flush,
               long width) {
  TextOptions options{};
  options.flush = flush;
  options.width = static_cast<Fixed>(width * kFixedOne);
  options.mode = kTextMode;
  StyleRecord* styles[1] = {style};
  int16_t runs[1] = {static_cast<int16_t>(count)};
  FPoint origin{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>(baseline * kFixedOne)};
  DrawTextOnce(text, count, styles, runs, &origin, &options, nullptr);
}

// A day number as two characters: a blank or the tens digit, then the units digit.
void DayText(long day, UniChar* out) {
  // Writes exactly two characters and no terminator, so callers pass a count of 2. Day 7 gives a
  // blank and 7, day 31 gives 3 and 1.
  out[0] = day < 10 ? u' ' : static_cast<UniChar>(u'0' + (day / 10) % 10);
  out[1] = static_cast<UniChar>(u'0' + day % 10);
}

// The dates' font: the view's, else the ROM's small system font (none: nothing is drawn).
Ref DatesFontOr(const RefStruct& font) {
  if (NOTNIL(font.Get())) return font.Get();
  return ROMObjectAt(ROMMagicPointerIndex("fontsystem9"));
}

// Where the list's next overview meeting starts, from index on.
long NextOverviewMeeting(const RefVar& list, long index, long* start, long* end) {
  // A list that is not an array counts as empty. At the end both times become kNoMeetingStart and
  // the result is the list's length; callers test the start, not the index.
  long count = IsArray(list) ? Length(list) : 0;
  for (; index < count; ++index) {
    RefVar entry(GetArraySlotRef(list, index));
    if (!IsFrame(entry) || !IsOverviewMeeting(entry)) continue;
    *start = IntegerOf(GetMeetingSlot(entry, RefVar(Sym("mtgStartDate"))));
    // A missing duration counts as zero length, which the overview still draws as a bar one pixel
    // high.
    Ref duration = GetMeetingSlot(entry, RefVar(Sym("mtgDuration")));
    *end = *start + (ISNIL(duration) ? 0 : IntegerOf(duration));
    return index;
  }
  *start = kNoMeetingStart;
  *end = kNoMeetingStart;
  return count;
}

// An index past the end, an entry that is no frame and a start that is no integer all give
// kNoMeetingStart, which ends the caller's loop over the day's notes.
long NoteStart(const RefVar& list, long index) {
  if (!IsArray(list) || index >= Length(list)) return kNoMeetingStart;
  RefVar entry(GetArraySlotRef(list, index));
  if (!IsFrame(entry)) return kNoMeetingStart;
  Ref start = GetMeetingSlot(entry, RefVar(Sym("mtgStartDate")));
  return ISINT(start) ? static_cast<long>(RINT(start)) : kNoMeetingStart;
}

// The meetings of a soup pair in a range; NIL when the query fails.
Ref QueryMeetings(const RefVar& soup, const RefVar& repeatSoup, long start, long end, bool* failed) {
  // The flag is set on failure but not cleared on success, so the caller must start it at false.
  RefVar result;
  TExceptionHandler handler;
  if (handler.Run([&] { result = GetAllMeetings(soup, repeatSoup, start, end, 0); }) != nullptr) {
    *failed = true;
    return NILREF;
  }
  return result.Get();
}

}  // namespace month_view

// Turns a minute of the day into a pixel offset within a bar area h pixels high. Tall areas use
// one scale; lower ones squeeze the time before 7:00 and after 19:00 to give the working day more
// room.
long MonthOverviewOffset(long t, long h) {
  using namespace month_view;
  if (h <= 0) return 0;
  // Minutes per pixel, rounded to nearest. h = 48 gives 1464 / 48 = 30 and the single scale; h =
  // 47 gives 31 and the three-part scale.
  const long p = (h / 2 + kMinutesPerDay) / h;
  if (p < kLinearLimit) return Divide(t, p);
  long earlyPixels;
  long earlyRate;
  long middlePixels;
  long middleRate;
  long lateRate;
  if (h < 26) {
    // Early and late time get one pixel each and the middle the rest. With h = 20 the middle rate
    // is 720 / 18 = 40, so noon falls at 1 + 300 / 40 = 8.
    earlyPixels = 1;
    earlyRate = kEarlyEnd;
    middlePixels = h - 2;
    middleRate = Divide(kLateStart - kEarlyEnd, h - 2);
    lateRate = kMinutesPerDay - kLateStart;
  } else {
    // The middle keeps 24 pixels at 30 minutes each, and the two ends share what is left. With h =
    // 40, e is 8 and 10:00 falls at 8 + 180 / 30 = 14.
    const long e = (h - 24) / 2;
    earlyPixels = e;
    earlyRate = Divide(kEarlyEnd, e);
    middlePixels = 24;
    middleRate = 30;
    lateRate = Divide(kMinutesPerDay - kLateStart, e);
  }
  if (t < kEarlyEnd) return Divide(t, earlyRate);
  if (t < kLateStart) return earlyPixels + Divide(t - kEarlyEnd, middleRate);
  return earlyPixels + middlePixels + Divide(t - kLateStart, lateRate);
}

bool IsOverviewMeeting(const RefVar& entry) {
  Ref stationery = GetFrameSlotRef(entry.Get(), SymbolRef("viewStationery"));
  return EQRef(stationery, SymbolRef("meeting")) || EQRef(stationery, SymbolRef("RepeatingMeeting")) ||
         EQRef(stationery, SymbolRef("exceptionMeeting"));
}

void TMonthView::Constructor(const RefVar& contextFrame, TView* parentView) {
  using namespace month_view;
  TView::Constructor(contextFrame, parentView);
  noSelection = NOTNIL(GetVar(RefVar(Sym("NoSelection"))));
  // The first day of the week is sought in the view's variables, then the preferences, then the
  // locale. If none gives an integer it is 0, Sunday.
  Ref first = GetVar(RefVar(Sym("firstDayOfWeek")));
  if (ISNIL(first)) first = GetPreference(RefVar(Sym("firstDayOfWeek")));
  if (ISNIL(first)) {
    RefVar locale(GetCurrentLocale());
    if (IsFrame(locale)) first = GetProtoVariable(locale, RefVar(Sym("firstDayOfWeek")), nullptr);
  }
  firstDayOfWeek = ISINT(first) ? RINT(first) : 0;
  meetingOverview = NOTNIL(GetProto(RefVar(Sym("meetingoverview"))));
  RefVar dates(GetVar(RefVar(Sym("selectedDates"))));
  long minutes = 0;
  if (NOTNIL(dates.Get())) {
    if (!IsArray(dates)) _RINTError(dates.Get());
    if (Length(dates) > 0) minutes = IntegerOf(GetArraySlotRef(dates, 0));
  }
  // Only a starting value, minute 0 when nothing is selected; ChooseMonth sets the month again at
  // each draw.
  shownMonth.InitWithMinutes(static_cast<unsigned long>(minutes));
}

// Column of the 1st, from 0 to 6. This holds only while shownMonth stands on the 1st, as
// ChooseMonth leaves it. Adding 14 keeps the sum positive: weekday 2 with first day 5 gives -3 +
// 14 = 11, column 4.
long TMonthView::FirstColumn() const {
  return ((shownMonth.dayOfWeek - firstDayOfWeek) % 7 + 14) % 7;
}

long TMonthView::DaysInShownMonth() const {
  return shownMonth.DaysInMonth();
}

// Five rows hold 35 cells. A 31-day month starting in column 4 just fits, and one starting in
// column 5 needs a sixth row. Shorter months still get five.
long TMonthView::Rows() const {
  return FirstColumn() + DaysInShownMonth() < 36 ? 5 : 6;
}

void TMonthView::DateRect(Rect& r, long day) const {
  using namespace month_view;
  // Cells count from 0 at the top left. With the 1st in column 3, day -3 has index -1, which is
  // row -1, column 6, so the rectangle may lie above the grid.
  const long index = FirstColumn() + day - 1;
  const long row = FloorDivide(index, kDaysInWeek);
  const long column = index - row * kDaysInWeek;
  const long left = gridRect.left + cellWidth * column;
  const long top = gridRect.top + cellHeight * row + 1;
  r.left = Short(left);
  r.top = Short(top);
  r.right = Short(left + cellWidth - (meetingOverview ? 0 : 1));
  r.bottom = Short(top + cellHeight);
}

// The inverse of DateRect for points in the grid; a point outside is pulled to the nearest edge
// cell. The result can be outside the month: with the 1st in column 3, the top left cell is day
// -2.
long TMonthView::PointToDate(Point p) const {
  using namespace month_view;
  long column = cellWidth == 0 ? 0 : (p.h - gridRect.left) / cellWidth;
  column = std::clamp<long>(column, 0, kDaysInWeek - 1);
  long row = cellHeight == 0 ? 0 : (p.v - gridRect.top) / cellHeight;
  row = std::clamp<long>(row, 0, Rows() - 1);
  return row * kDaysInWeek - FirstColumn() + column + 1;
}

// Inverting twice restores the screen, so a change of selection must invert the old rectangles,
// call UpdateRangeRect and invert again. Changing them without the first step would leave the old
// highlight behind.
void TMonthView::InvertSelection() {
  using namespace month_view;
  if (noSelection) return;
  InvertRoundRect(&selection[0], kSelectionCorner, kSelectionCorner);
  if (!EmptyRect(&selection[1])) InvertRoundRect(&selection[1], kSelectionCorner, kSelectionCorner);
}

// Takes the two days in either order. Needs the geometry and shownMonth to be set, since DateRect
// reads both.
void TMonthView::UpdateRangeRect(long a, long b) {
  using namespace month_view;
  Rect c1;
  Rect c2;
  DateRect(c1, a);
  DateRect(c2, b);
  selection[1] = Rect{0, 0, 0, 0};
  if (a == b) {
    selection[0] = c1;
  } else if (b > a && c2.left >= c1.left) {
    // One rectangle will do when the later day is not left of the earlier one, as within a row or
    // down a column.
    selection[0] = Rect{c1.top, c1.left, c2.bottom, c2.right};
  } else if (b < a && c2.left <= c1.left) {
    selection[0] = Rect{c2.top, c2.left, c1.bottom, c1.right};
  } else {
    // The range wraps: the first rectangle runs from the early day to the right edge, the second
    // from the left edge to the late day. With the 1st in column 0, days 6 to 9 cover columns 5
    // and 6, then 0 and 1 a row lower.
    const Rect& early = a < b ? c1 : c2;
    const Rect& late = a < b ? c2 : c1;
    selection[0] = early;
    selection[0].right = Short(gridRect.left + kDaysInWeek * cellWidth - (meetingOverview ? 0 : 1));
    selection[1] = late;
    selection[1].left = gridRect.left;
  }
}

// Stores each day from the lower to the higher, both included, as the minutes of its midnight.
void TMonthView::UpdateFrame(long a, long b) {
  const long first = std::min(a, b);
  const long last = std::max(a, b);
  RefVar dates(MakeArray(last - first + 1));
  for (long day = first; day <= last; ++day) {
    TDate date;
    date.year = shownMonth.year;
    date.month = shownMonth.month;
    date.date = day;
    date.hour = 0;
    date.minute = 0;
    date.second = 0;
    // Days outside the month are brought into the neighbouring one here: day 0 becomes the last
    // day of the month before.
    date.CleanUpFields();
    month_view::PutSlot(dates, day - first, RefVar(MAKEINT(date.TotalMinutes())));
  }
  SetContextSlot(RefVar(SymbolRef("selectedDates")), dates);
}

// Must follow ChooseMonth, because the cell height depends on the number of rows in the month
// shown.
void TMonthView::SetupGeometry() {
  const Rect& b = viewBounds;
  labelRect = Rect{month_view::Short(b.top + 1), b.left, month_view::Short(b.top + 10),
                   month_view::Short(b.right - 1)};
  gridRect = Rect{month_view::Short(b.top + 13), month_view::Short(b.left + 1),
                  month_view::Short(b.bottom - 1), month_view::Short(b.right - 1)};
  cellWidth = month_view::Short((b.right - b.left) / 7);
  cellHeight = month_view::Short((gridRect.bottom - gridRect.top) / Rows());
}

// Picks the month to show from the first and last selected dates, and returns both as day numbers
// relative to it. Also writes the month and year back to the context.
void TMonthView::ChooseMonth(long* day1, long* day2) {
  using namespace month_view;
  RefVar dates(GetVar(RefVar(Sym("selectedDates"))));
  if (!IsArray(dates)) _RINTError(dates.Get());
  const long count = Length(dates);
  TDate d1(static_cast<unsigned long>(IntegerOf(GetArraySlotRef(dates, 0))));
  TDate d2(static_cast<unsigned long>(IntegerOf(GetArraySlotRef(dates, count - 1))));
  int64_t year;
  int64_t month;
  if (d1.month == d2.month) {
    year = d1.year;
    month = d1.month;
  } else {
    // The selection touches different months, so the context's month decides which of them is
    // shown; without one it is the first date's.
    Ref contextMonth = GetVar(RefVar(Sym("month")));
    const int64_t m = ISNIL(contextMonth) ? d1.month : IntegerOf(contextMonth);
    if (d2.month == m) {
      // The first date lies in the month before: 30 January seen from February becomes 30 - 31 =
      // -1.
      d1.date -= d1.DaysInMonth();
      year = d2.year;
    } else if (d1.month == m) {
      // The last date lies in the month after: 2 February seen from January becomes 2 + 31 = 33.
      d2.date += d1.DaysInMonth();
      year = d1.year;
    } else {
      // Neither end is in the month shown, so both are shifted. From 30 January to 2 March, seen
      // from a 28-day February, the days are -1 and 30.
      Ref contextYear = GetVar(RefVar(Sym("year")));
      year = ISNIL(contextYear) ? d1.year : IntegerOf(contextYear);
      d1.date -= d1.DaysInMonth();
      TDate monthM;
      monthM.year = year;
      monthM.month = m;
      monthM.date = 1;
      monthM.hour = monthM.minute = monthM.second = 0;
      monthM.CleanUpFields();
      d2.month = m;
      d2.date += monthM.DaysInMonth();
    }
    month = m;
  }
  TDate shown;
  shown.year = year;
  shown.month = month;
  shown.date = 1;
  shown.hour = shown.minute = shown.second = 0;
  shown.CleanUpFields();
  shownMonth.InitWithMinutes(static_cast<unsigned long>(shown.TotalMinutes()));
  // The next draw reads these again, so a selection across two months stays on the month already
  // shown.
  SetContextSlot(RefVar(Sym("year")), RefVar(MAKEINT(shownMonth.year)));
  SetContextSlot(RefVar(Sym("month")), RefVar(MAKEINT(shownMonth.month)));
  *day1 = static_cast<long>(d1.date);
  *day2 = static_cast<long>(d2.date);
}

// The order matters: the month fixes the row count, the rows fix the cells, and the cells fix the
// selection. Inverting comes last, as it works on the pixels just drawn.
void TMonthView::RealDraw(Rect&) {
  long day1 = 0;
  long day2 = 0;
  ChooseMonth(&day1, &day2);
  SetupGeometry();
  UpdateRangeRect(day1, day2);
  datesFont = GetVar(RefVar(month_view::Sym("datesFont")));
  labelFont = GetVar(RefVar(month_view::Sym("labelFont")));
  DrawLabels();
  if (meetingOverview)
    DrawMonthOverView();
  else
    DrawDates();
  InvertSelection();
}

void TMonthView::DrawLabels() {
  using namespace month_view;
  if (ISNIL(labelFont.Get())) return;
  RefVar font(labelFont.Get());
  TStyleKeeper style(font);
  // Finds a day near the epoch that falls on the first weekday, so that its name can be asked for.
  // First day 0 gives (0 - 5 + 7) % 7 = 2, and 3 January 1904 was a Sunday.
  long epochDay = ((firstDayOfWeek % 7 + 7) % 7 - kEpochWeekday + 7) % 7;
  for (long column = 0; column < kDaysInWeek; ++column, ++epochDay) {
    TDate date(static_cast<unsigned long>(epochDay * kMinutesPerDay));
    // Zeroed and one longer than the limit passed below, so Ustrlen finds an end.
    UniChar text[8] = {};
    date.DateElementString(kWeekdayElement, kOneLetterForm, text, 7, 0);
    long count = Ustrlen(text);
    LowercaseText(text, count);
    if (count > 0)
      DrawChars(text, count, style.Style(), labelRect.left + column * cellWidth, labelRect.bottom,
                kFixedOne / 2, cellWidth);
  }
}

void TMonthView::DrawDates() {
  using namespace month_view;
  RefVar font(DatesFontOr(datesFont));
  if (ISNIL(font.Get())) return;
  TStyleKeeper style(font);
  FontInfo info{};
  GetStyleFontInfo(style.Style(), &info);
  const long first = FirstColumn();
  const long days = DaysInShownMonth();
  // Centres the digits' ascent in the cell, but never puts the baseline below it. Ascent 9 in a
  // cell 20 high gives 9 + 11 / 2 = 14.
  const long drop = std::min<long>(info.ascent + (cellHeight - info.ascent) / 2, cellHeight);
  for (long day = 1; day <= days; ++day) {
    const long index = first + day - 1;
    UniChar text[2];
    DayText(day, text);
    DrawChars(text, 2, style.Style(), gridRect.left + (index % 7) * cellWidth,
              gridRect.top + (index / 7) * cellHeight + drop, kFixedOne / 2, cellWidth);
  }
}

void TMonthView::DrawMonthOverView() {
  using namespace month_view;
  RefVar font(DatesFontOr(datesFont));
  // Without a font the keeper stays empty, and the grid, bars and icons are still drawn, just not
  // the day numbers.
  TStyleKeeper style(font);
  // 2. The month's meetings and notes, or a query a day when the month's fails.
  const long days = DaysInShownMonth();
  const long m0 = shownMonth.TotalMinutes();
  RefVar meetingSoup(GetVar(RefVar(Sym("MeetingSoup"))));
  RefVar repeatSoup(GetVar(RefVar(Sym("RepeatSoup"))));
  RefVar noteSoup(GetVar(RefVar(Sym("notes"))));
  RefVar repeatNotes(GetVar(RefVar(Sym("RepeatNotes"))));
  bool perDay = false;
  RefVar meetings(QueryMeetings(meetingSoup, repeatSoup, m0, m0 + days * kMinutesPerDay, &perDay));
  RefVar notes;
  if (!perDay) notes = QueryMeetings(noteSoup, repeatNotes, m0, m0 + days * kMinutesPerDay, &perDay);
  // If either query failed, both lists are dropped, so meetings and notes are then both queried
  // day by day.
  if (perDay) {
    meetings = NILREF;
    notes = NILREF;
  }
  // 3.
  EraseRect(&gridRect);
  const long labelHeight = cellHeight < kSmallCell ? 9 : 16;
  long start = kNoMeetingStart;
  long end = kNoMeetingStart;
  // start and end hold the next meeting not yet drawn and are carried from day to day, as
  // noteIndex is for the notes.
  long meetingIndex = perDay ? 0 : NextOverviewMeeting(meetings, 0, &start, &end);
  long noteIndex = 0;
  const long first = FirstColumn();
  // 4.
  for (long day = 1; day <= days; ++day) {
    const long s = m0 + (day - 1) * kMinutesPerDay;
    const long dayEnd = s + kMinutesPerDay;
    const long index = first + day - 1;
    Rect r;
    r.left = Short(gridRect.left + cellWidth * (index % 7));
    r.top = Short(gridRect.top + cellHeight * (index / 7));
    // One pixel wider and higher than the cell, so neighbouring frames share a line.
    r.right = Short(r.left + cellWidth + 1);
    r.bottom = Short(r.top + cellHeight + 1);
    PatternHandle pen = GetFgPattern();
    SetFgPattern(GetStdPattern(kGrayPattern));
    FrameRect(&r);
    SetFgPattern(pen);

    // The bar area leaves two pixels free at each end. A cell 20 high has a 21-pixel frame, so h
    // is 21 - 9 - 4 = 8.
    const long h = r.bottom - (r.top + labelHeight) - 4;
    const long y0 = r.top + labelHeight + 2;
    // Times are cut to this day: a meeting from 23:00 the day before to 1:00 is drawn as 0 to 60
    // minutes.
    auto drawBar = [&](long from, long to) {
      from = std::clamp<long>(from - s, 0, kMinutesPerDay);
      to = std::clamp<long>(to - s, 0, kMinutesPerDay);
      Rect bar{Short(y0 + MonthOverviewOffset(from, h)), Short(r.left + 2),
               Short(y0 + MonthOverviewOffset(to, h)), Short(r.right - 2)};
      // Short meetings can round to no height, so a bar gets at least one pixel.
      if (bar.bottom <= bar.top) bar.bottom = Short(bar.top + 1);
      FillRect(&bar, GetStdPattern(kBlackPattern));
    };
    RefVar dayNotes(notes);
    long noteFirst = noteIndex;
    if (perDay) {
      bool failed = false;
      RefVar dayMeetings(QueryMeetings(meetingSoup, repeatSoup, s, dayEnd, &failed));
      long from = 0;
      long to = 0;
      for (long k = NextOverviewMeeting(dayMeetings, 0, &from, &to); from != kNoMeetingStart;
           k = NextOverviewMeeting(dayMeetings, k + 1, &from, &to))
        drawBar(from, to);
      dayNotes = QueryMeetings(noteSoup, repeatNotes, s, dayEnd, &failed);
      noteFirst = 0;
    } else {
      // Relies on the list being in order of start. Each pass takes the meetings that start before
      // the day ends and leaves the rest for later days.
      while (start < dayEnd) {
        drawBar(start, end);
        month_view::PutSlot(meetings, meetingIndex, RefVar());
        meetingIndex = NextOverviewMeeting(meetings, meetingIndex + 1, &start, &end);
      }
    }
    // The day's notes: icons in tall cells, flags in small ones.
    long noteCount = 0;
    long k = noteFirst;
    while (NoteStart(dayNotes, k) < dayEnd) {
      RefVar note(GetArraySlotRef(dayNotes, k));
      // Notes without room are still counted, so the index moves past them. In a cell 60 wide the
      // icons end at 24 and 48 and fit the 61-pixel frame; a third would end at 72.
      if (cellHeight >= kSmallCell) {
        Rect icon{Short(r.top + 1), Short(r.left + 24 * noteCount + 1), Short(r.top + 17),
                  Short(r.left + 24 * noteCount + 24)};
        if (icon.right <= r.right) {
          RefVar picture(FGetMeetingIcon(RefVar(), note));
          if (NOTNIL(picture.Get())) DrawBitmap(picture, &icon, kCopyMode);
        }
      }
      ++noteCount;
      ++k;
    }
    if (!perDay) noteIndex = k;
    if (cellHeight < kSmallCell && noteCount > 0) {
      RefVar flag(ROMObjectAt(ROMMagicPointerIndex("smallflagbitmap")));
      for (long n = 0; n < noteCount && NOTNIL(flag.Get()); ++n) {
        Rect spot{Short(r.top + 2), Short(r.left + 4 + 9 * n), Short(r.top + 8), Short(r.left + 11 + 9 * n)};
        // Keeps 14 pixels free at the right. In a cell 40 wide the limit is 41 - 14 = 27: flags
        // ending at 11 and 20 are drawn, the one ending at 29 is not.
        if (spot.right > r.right - 14) break;
        DrawBitmap(flag, &spot, kCopyMode);
      }
    }
    if (style.Made()) {
      UniChar text[2];
      DayText(day, text);
      DrawChars(text, 2, style.Style(), r.left, r.top + 9, kFixedOne, cellWidth);
    }
  }
}

// Tracks the pen until it lifts, then stores the dates and tells the script. Returns false when
// the tap is in neither the grid nor a usable label, leaving the command to the base class.
bool TMonthView::HandleClick(PStrokePublic* stroke) {
  using namespace month_view;
  // 1.
  if (cellHeight == 0) return false;
  RefVar singleDay(GetVar(RefVar(Sym("singleDay"))));
  stroke->InkOff(false);
  BusyBoxSend(kBusyHide);
  TViewOperation operation(this);
  GrafPort* port = GetCurrentPort();
  RgnHandle savedVis = SetupVisRgn();
  // Puts the port's visible region back on every way out, the early return included, and disposes
  // of the saved copy.
  struct VisKeeper {
    GrafPort* port;
    RgnHandle saved;
    ~VisKeeper() {
      if (saved == nullptr || port == nullptr) return;
      CopyRgn(saved, port->visRgn);
      DisposeRgn(saved);
    }
  } visKeeper{port, savedVis};
  // 2.
  const Point down = stroke->FirstPoint();
  const long anchor = PointToDate(down);
  long start = anchor;
  long cur = anchor;
  bool handled = false;
  if (!PtInRect(down, &gridRect)) {
    // 3. A weekday letter selects its column.
    if (!PtInRect(down, &labelRect) || NOTNIL(singleDay.Get()) || ISNIL(labelFont.Get()) || cellWidth == 0)
      return false;
    InvertSelection();
    // Days from the 1st to the first date in the tapped column. With the 1st in column 3, a tap on
    // column 1 gives (-2 + 14) % 7 = 5, so the column starts at day 6.
    const long c = (((down.h - labelRect.left) / cellWidth - FirstColumn()) % 7 + 14) % 7;
    start = c + 1;
    // Ends at the column's fifth date when the month has one, else the fourth. In a 31-day month c
    // = 1 ends at 30, while c = 5 ends at 27 because 34 is too far.
    cur = c + 29 > DaysInShownMonth() ? c + 22 : c + 29;
    UpdateRangeRect(start, cur);
    InvertSelection();
    handled = true;
  } else {
    // 4.
    InvertSelection();
    UpdateRangeRect(anchor, anchor);
    InvertSelection();
    long shownFirst = anchor;
    long shownLast = anchor;
    const long first = FirstColumn();
    // The view may close while the pen is down, so the loop also ends when the operation reports
    // it gone.
    while (!stroke->Done() && !operation.Gone()) {
      long day = PointToDate(stroke->FinalPoint());
      long from = anchor;
      if (NOTNIL(singleDay.Get())) {
        from = day;
      } else if (FloorDivide(first + day - 1, 7) != FloorDivide(first + anchor - 1, 7)) {
        // Once the pen leaves the anchor's row, the day moves by whole weeks until it is at most
        // six days away. From anchor 10, a pen on 23 selects 10 to 16, and a pen on 2 selects 9 to
        // 10.
        while (day - anchor > 6)
          day -= 7;
        while (anchor - day > 6)
          day += 7;
      }
      cur = day;
      start = from;
      // Redraws only when the range changes, so a resting pen causes no flicker.
      if (from != shownFirst || day != shownLast) {
        StartDrawing(nullptr, nullptr);
        InvertSelection();
        UpdateRangeRect(from, day);
        InvertSelection();
        StopDrawing(nullptr, nullptr);
        shownFirst = from;
        shownLast = day;
      }
      Wait(1);
    }
    handled = true;
  }
  // 5.
  if (handled && !operation.Gone()) {
    // Skipped when the view is gone, since both calls use it. The dates are stored first so that
    // the script finds the new selection.
    UpdateFrame(start, cur);
    RunScript(RefVar(Sym("monthChangedScript")), RefVar(MakeArray(0)), true);
  }
  return handled;
}

long TMonthView::RealDoCommand(const RefVar& command) {
  if (CommandID(command) == kCmdClick) {
    // The parameter is a bare pointer, so it is looked up among the live units before use; a null
    // result passes the command to the base class.
    PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
    if (unit != nullptr && unit->Stroke() != nullptr) {
      CommandSetResult(command, 1);
      if (HandleClick(unit->Stroke())) return 1;
    }
  }
  return TView::RealDoCommand(command);
}

void RegisterMonthViewClass() {
  RegisterViewClass(kMonthViewClass, [] { return static_cast<TView*>(new TMonthView); });
}
