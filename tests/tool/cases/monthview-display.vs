// Month views on the screen: August 2026 with one day selected and weeks from Sunday; a range from a
// Friday to the next Tuesday (two rectangles) with weeks from Monday; a selection across two months
// shown in the month the view names; and an overview of a soup of meetings and repeating meetings,
// with notes as flags in its small cells. The month and year each view shows are written back.
store := GetStores()[0];
meetings := store:CreateSoup("Month Meetings", [{structure: 'slot, path: 'mtgStartDate, type: 'int}]);
repeats := store:CreateSoup("Month Repeats", [{structure: 'slot, path: 'mtgStopDate, type: 'int}]);
notes := store:CreateSoup("Month Notes", [{structure: 'slot, path: 'mtgStartDate, type: 'int}]);
repeatNotes := store:CreateSoup("Month Repeat Notes", [{structure: 'slot, path: 'mtgStopDate, type: 'int}]);
aug := 64473120;
// 3 August 9:00-10:00, 4 August 7:00-19:00, 20 August late in the evening; a to-do is no meeting.
meetings:Add({viewStationery: 'meeting, mtgStartDate: aug + 2 * 1440 + 540, mtgDuration: 60});
meetings:Add({viewStationery: 'meeting, mtgStartDate: aug + 3 * 1440 + 420, mtgDuration: 720});
meetings:Add({viewStationery: 'meeting, mtgStartDate: aug + 19 * 1440 + 1260, mtgDuration: 120});
meetings:Add({viewStationery: nil, mtgStartDate: aug + 5 * 1440 + 600, mtgDuration: 60});
// Every seven days from 1 August at noon, until the 29th.
repeats:Add({mtgStartDate: aug + 720, mtgDuration: 90, repeatType: 4, mtgInfo: 7,
             mtgStopDate: aug + 29 * 1440});
// Two notes on the 10th, one on the 12th.
notes:Add({viewStationery: 'cribNote, mtgStartDate: aug + 9 * 1440 + 60, mtgDuration: 0});
notes:Add({viewStationery: 'cribNote, mtgStartDate: aug + 9 * 1440 + 120, mtgDuration: 0});
notes:Add({viewStationery: 'cribNote, mtgStartDate: aug + 11 * 1440, mtgDuration: 0});
vars.m1 := {viewClass: 80, viewFlags: 1, viewBounds: RelBounds(2, 2, 140, 113), _parent: GetRoot(),
            selectedDates: [aug + 2 * 1440], firstDayOfWeek: 0, labelFont: 9216, datesFont: 9216};
vars.m2 := {viewClass: 80, viewFlags: 1, viewBounds: RelBounds(2, 118, 140, 113), _parent: GetRoot(),
            selectedDates: [aug + 6 * 1440, aug + 7 * 1440, aug + 8 * 1440, aug + 9 * 1440, aug + 10 * 1440],
            firstDayOfWeek: 1, labelFont: 9216, datesFont: 9216};
vars.m3 := {viewClass: 80, viewFlags: 1, viewBounds: RelBounds(150, 2, 88, 80), _parent: GetRoot(),
            selectedDates: [aug - 2 * 1440, aug + 1440], month: 8, firstDayOfWeek: 0, datesFont: 9216,
            NoSelection: nil};
vars.m4 := {viewClass: 80, viewFlags: 1, viewBounds: RelBounds(0, 234, 238, 164), _parent: GetRoot(),
            selectedDates: [aug + 14 * 1440], firstDayOfWeek: 0, labelFont: 9216, datesFont: 9216,
            meetingoverview: true, MeetingSoup: meetings, RepeatSoup: repeats, notes: notes,
            RepeatNotes: repeatNotes};
vars.m1:Open(); vars.v1 := vars.m1;
vars.m2:Open(); vars.v2 := vars.m2;
vars.m3:Open(); vars.v3 := vars.m3;
vars.m4:Open(); vars.v4 := vars.m4;
RefreshViews();
foreach v in [vars.v1, vars.v2, vars.v3, vars.v4] do Print([v.month, v.year, Length(v.selectedDates)]);
