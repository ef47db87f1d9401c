// The calendar's day column: quarter-hour snapping, positions and times, the hour grid and the date
// labels. Drawing goes to the current port in global coordinates, as a view's draw script does; the
// pen is given back as it was found.
#include "views/core/MeetingGrid.h"

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "base/UnicodeText.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Dates.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ROMConstants.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace meeting_grid {

constexpr int64_t kMinutesPerDay = 1440;
constexpr long kHourLabelWidth = 18;          // the labels' column; the lines start right of it
constexpr unsigned long kHourElement = 1;     // the hour alone, as a time string format
constexpr unsigned long kSuffixElement = 4;   // the morning or afternoon suffix alone
constexpr unsigned long kWeekdayElement = 2;  // a date element: the day of the week
constexpr unsigned long kWeekdayForm = 2;     // its abbreviated form
constexpr long kNoonHour = 12;
constexpr long kDateLabelDrop = 10;  // the labels' baseline below the rectangle
constexpr long kLabelMode = 1;       // text transfer mode: or

// A variable of the receiver, by lookup through `_proto` and `_parent`.
Ref Variable(const RefVar& frame, const char* name) {
  RefVar tag(SymbolRef(name));
  return GetVariable(frame, tag, nullptr, false);
}

// Text options with a flush fraction over a width in pixels; the labels are or-ed onto the grid.
TextOptions LabelOptions(Fixed flush, long width) {
  TextOptions options{};
  options.flush = flush;
  options.width = static_cast<Fixed>(width * kFixedOne);
  options.mode = kLabelMode;
  return options;
}

void DrawLabel(const UniChar* text, long count, StyleRecord* style, long h, long baseline,
               TextOptions options) {
  if (count <= 0) return;
  StyleRecord* styles[1] = {style};
  int16_t runs[1] = {static_cast<int16_t>(count)};
  FPoint origin{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>(baseline * kFixedOne)};
  DrawTextOnce(text, count, styles, runs, &origin, &options, nullptr);
}

// The locale's `timeCycle` must be an integer when the locale gives its time format.
void CheckTimeCycle() {
  RefVar locale(GetCurrentLocale());
  if (!IsFrame(locale.Get())) return;
  RefVar format(GetProtoVariable(locale, RefVar(SymbolRef("timeformat")), nullptr));
  if (!IsFrame(format.Get())) return;
  IntegerValueOf(GetProtoVariable(format, RefVar(SymbolRef("timeCycle")), nullptr));
}

// Restores the pen when a drawing function ends, also when it throws.
class TPenKeeper {
 public:
  TPenKeeper() { GetPenState(&fState); }
  ~TPenKeeper() { SetPenState(&fState); }
  TPenKeeper(const TPenKeeper&) = delete;
  TPenKeeper& operator=(const TPenKeeper&) = delete;

 private:
  PenState fState{};
};

}  // namespace meeting_grid

long HourLabel(int64_t halfHourIndex, bool suffix, UniChar* out) {
  using namespace meeting_grid;
  // Lines past midnight (a tall or scrolled view) wrap to the next day's hours.
  int64_t hour = ((halfHourIndex / 2) % 24 + 24) % 24;
  TDate date(static_cast<unsigned long>(hour * 60));
  date.TimeString(suffix ? kSuffixElement : kHourElement, out, kHourLabelLength);
  return Ustrlen(out);
}

void DateLabel(int64_t minutes, EDateLabel kind, unsigned long format, UniChar* out) {
  using namespace meeting_grid;
  TDate date(static_cast<unsigned long>(minutes));
  switch (kind) {
    case EDateLabel::kLongDate:
      date.LongDateString(format, out, kDateLabelLength);
      break;
    case EDateLabel::kWeekday:
      date.DateElementString(kWeekdayElement, kWeekdayForm, out, kDateLabelLength, 0);
      break;
    case EDateLabel::kShortDate:
      date.ShortDateString(format, out, kDateLabelLength);
      break;
  }
}

int64_t Snap15(int64_t minutes) {
  return ((minutes + 8) / 15) * 15;
}

int64_t TimeToPosition(int64_t time, int64_t scale, int64_t startTime, int64_t divisor) {
  if (divisor == 0) return 0;
  return ((Snap15(time) - startTime) * scale) / divisor;
}

int64_t PositionToTime(int64_t position, int64_t divisor, int64_t startTime, int64_t scale) {
  int64_t quotient = divisor == 0 ? 0 : (position * scale) / divisor;
  return Snap15(startTime + quotient);
}

Ref FPositionToTime(const RefVar& rcvr, const RefVar& view, const RefVar& position) {
  TView* v = FailGetView(rcvr, view);
  int64_t h = static_cast<int16_t>(v->viewBounds.bottom - v->viewBounds.top);
  int64_t p = IntegerArgument(position);
  int64_t quotient = h == 0 ? 0 : (p * meeting_grid::kMinutesPerDay) / h;
  return MAKEINT(static_cast<long>(Snap15(quotient)));
}

Ref FTimeToPosition(const RefVar& rcvr, const RefVar& view, const RefVar& minutes) {
  TView* v = FailGetView(rcvr, view);
  int64_t h = static_cast<int16_t>(v->viewBounds.bottom - v->viewBounds.top);
  int64_t m = IntegerArgument(minutes);
  return MAKEINT(static_cast<long>((Snap15(m) * h) / meeting_grid::kMinutesPerDay));
}

Ref FDrawMeetingGrid(const RefVar& rcvr, const RefVar& slotHeight) {
  using namespace meeting_grid;
  TView* view = FailGetView(rcvr);
  long s = IntegerArgument(slotHeight);
  Rect bounds = view->viewBounds;
  TPenKeeper pen;
  PenNormal();
  Point origin;
  view->GetChildOrigin(&origin);
  int64_t first = s == 0 ? 0 : origin.v / s;

  RefVar hourFont(Variable(rcvr, "HourFont"));
  bool labelled = NOTNIL(hourFont.Get());
  StyleRecord style{};
  if (labelled) CreateTextStyleRecord(hourFont, &style);
  struct StyleDisposer {
    StyleRecord* style;
    ~StyleDisposer() {
      if (style != nullptr) DisposeStyleRecord(style);
    }
  } disposer{labelled ? &style : nullptr};
  TextOptions options = LabelOptions(kFixedOne, kHourLabelWidth);
  CheckTimeCycle();
  long fontSize = labelled ? GetFontSize(hourFont) : 0;

  long rows = s == 0 ? 0 : (bounds.bottom - bounds.top) / s;
  if (rows >= 0) {
    for (long k = 0; k <= rows; ++k) {
      long y = bounds.top + (k + 1) * s - 1;
      int64_t n = first + k;
      bool hour = n % 2 == 0;
      if (hour && labelled) {
        UniChar text[kHourLabelLength + 1];
        long count = HourLabel(n, false, text);
        DrawLabel(text, count, &style, bounds.left - 1, y - 2, options);
        if (k == 0 || n / 2 == kNoonHour) {
          count = HourLabel(n, true, text);
          const UniChar* shown = text;
          if (count > 0 && IsSpace(text[0])) {
            ++shown;
            --count;
          }
          DrawLabel(shown, count, &style, bounds.left - 1, y + fontSize - 2, options);
        }
      }
      SetFgPattern(GetStdPattern(hour ? kLightGrayPattern : kGrayPattern));
      MoveTo(bounds.left + kHourLabelWidth, y);
      Line(bounds.right - bounds.left - kHourLabelWidth, 0);
    }
  }

  // The day columns: a line at the left edge of every child but the first.
  PenNormal();
  long count = view->children->Count();
  for (long k = 1; k < count; ++k) {
    auto* child = static_cast<TView*>(view->children->At(k));
    if (child == nullptr) continue;
    MoveTo(child->viewBounds.left, child->viewBounds.top);
    LineTo(child->viewBounds.left, child->viewBounds.bottom);
  }
  return NILREF;
}

Ref FDrawDateLabels(const RefVar& rcvr, const RefVar& bounds, const RefVar& dates) {
  using namespace meeting_grid;
  long n = Length(dates);
  if (n < 2) return NILREF;
  int64_t first = IntegerValueOf(GetArraySlotRef(dates.Get(), 0));
  int64_t second = IntegerValueOf(GetArraySlotRef(dates.Get(), 1));
  Rect r;
  if (!IsFrame(bounds.Get()) || !FromObject(bounds, r)) ThrowMsg(kBadBoundsFrameMessage);
  unsigned long format = static_cast<unsigned long>(IntegerValueOf(Variable(rcvr, "dayStrSpec")));
  FailGetView(rcvr);
  bool printing = TView::Printing();
  unsigned long printSpec = 0;
  if (printing && IsFrame(Rdatetimestrspecs)) {
    RefVar specs(Rdatetimestrspecs);
    Ref value = GetProtoVariable(specs, RefVar(SymbolRef("dayStrSpec")), nullptr);
    if (NOTNIL(value)) printSpec = static_cast<unsigned long>(IntegerValueOf(value));
  }

  TStyleFromSpec style(RefVar(Variable(rcvr, "labelFont")));
  long w = (r.right - r.left) / n;
  TextOptions options = LabelOptions(kFixedOne / 2, w);
  TPenKeeper pen;
  SetFgPattern(GetStdPattern(kBlackPattern));
  for (long i = 0; i < n; ++i) {
    int64_t minutes = IntegerValueOf(GetArraySlotRef(dates.Get(), i));
    UniChar label[kDateLabelLength + 1];
    if (printing)
      DateLabel(minutes, EDateLabel::kLongDate, printSpec, label);
    else if (second - first == kMinutesPerDay)
      DateLabel(minutes, EDateLabel::kWeekday, format, label);
    else
      DateLabel(minutes, EDateLabel::kShortDate, format, label);
    DrawLabel(label, Ustrlen(label), style.Get(), r.left + i * w, r.bottom + kDateLabelDrop, options);
  }
  return NILREF;
}
