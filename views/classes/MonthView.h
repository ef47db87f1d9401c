// The month view: one month as a grid of day cells under a row of weekday letters. The pen selects a
// day, a range of up to a week or a weekday column, written back to `selectedDates` as minutes; in
// overview mode each cell also shows the day's meetings as bars on a compressed time scale and the
// day's notes as icons or flags.
#pragma once

#include "interpreter/Dates.h"
#include "views/core/Views.h"

constexpr long kMonthViewClass = 80;

// The bar position of a time t (minutes after the day's start) in an overview bar area h pixels
// high, counted from the area's top: linear while a pixel holds less than 31 minutes, else the day
// compressed into early (before 7:00), middle and late (from 19:00) parts.
long MonthOverviewOffset(long t, long h);

class TMonthView : public TView {
 public:
  long ClassID() const override { return kMonthViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kMonthViewClass || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void RealDraw(Rect& area) override;

  bool HandleClick(PStrokePublic* stroke);
  long FirstColumn() const;
  long Rows() const;
  long DaysInShownMonth() const;
  void DateRect(Rect& r, long day) const;
  long PointToDate(Point p) const;
  void InvertSelection();
  void UpdateRangeRect(long day1, long day2);
  void UpdateFrame(long day1, long day2);
  void DrawLabels();
  void DrawDates();
  void DrawMonthOverView();
  // Lays out the label and grid rectangles and the cell size from the bounds and the month shown.
  void SetupGeometry();
  // Chooses the month to show from `selectedDates`; answers the selection's first and last day
  // numbers relative to that month.
  void ChooseMonth(long* day1, long* day2);

  int16_t cellHeight = 0;
  int16_t cellWidth = 0;
  bool meetingOverview = false;
  bool noSelection = false;
  Rect labelRect{};
  Rect gridRect{};
  Rect selection[2]{};
  TDate shownMonth;
  RefStruct labelFont;
  RefStruct datesFont;
  int64_t firstDayOfWeek = 0;
};

bool IsOverviewMeeting(const RefVar& entry);

void RegisterMonthViewClass();
