// The day column of a calendar: the grid of hour and half-hour lines with hour labels, a date label
// under each day column, and the mapping between vertical positions and times of day. Times are
// minutes and snap to quarter hours.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Objects.h"

// Minutes rounded to a quarter hour: ((m + 8) / 15) * 15, the quotient truncated toward zero.
int64_t Snap15(int64_t minutes);
// ((snapped time - startTime) * scale) / divisor; 0 for a divisor of 0.
int64_t TimeToPosition(int64_t time, int64_t scale, int64_t startTime, int64_t divisor);
// The snapped time of startTime + (position * scale) / divisor, the quotient 0 for a divisor of 0.
int64_t PositionToTime(int64_t position, int64_t divisor, int64_t startTime, int64_t scale);

// The characters of a label: an hour label or a date label.
constexpr long kHourLabelLength = 7;
constexpr long kDateLabelLength = 20;
// The hour text of a half-hour line (index / 2 is the hour of the day), or with suffix its morning or
// afternoon suffix; out holds kHourLabelLength + 1 characters. The answer is the text's length.
long HourLabel(int64_t halfHourIndex, bool suffix, UniChar* out);
// The label of a day column: the day of the week, a short date or a long date, the date written in the
// format `format`; out holds kDateLabelLength + 1 characters.
enum class EDateLabel { kWeekday, kShortDate, kLongDate };
void DateLabel(int64_t minutes, EDateLabel kind, unsigned long format, UniChar* out);

// The minutes of the day at a vertical position of a view, whose height stands for 1440 minutes.
Ref FPositionToTime(const RefVar& rcvr, const RefVar& view, const RefVar& position);
// The vertical position of a time of day in a view.
Ref FTimeToPosition(const RefVar& rcvr, const RefVar& view, const RefVar& minutes);
// Draws the receiver's view's hour grid with rows of slotHeight pixels; NIL.
Ref FDrawMeetingGrid(const RefVar& rcvr, const RefVar& slotHeight);
// Draws one date label under each column of the rectangle; NIL.
Ref FDrawDateLabels(const RefVar& rcvr, const RefVar& bounds, const RefVar& dates);
