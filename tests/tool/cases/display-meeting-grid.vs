// The calendar's day column on the screen: an hour grid of 10-pixel rows scrolled to 11 o'clock (hour
// labels with their suffix on the first line and at noon, half hours in a darker gray), a grid of
// 20-pixel rows over two day columns, weekday labels for consecutive days, short dates for days
// further apart, nothing for one date; and the mapping between positions and times of a view.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do r := [CurrentException().name, CurrentException().error];
  Display(label & " => ");
  Print(r);
end);
vars.day := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(20, 4, 80, 110), viewOriginY: 220, _parent: GetRoot(),
             HourFont: 9216, viewDrawScript: func() DrawMeetingGrid(10)};
vars.labels := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(0, 120, 200, 40), _parent: GetRoot(),
                labelFont: 9216, dayStrSpec: 0,
                viewDrawScript: func() begin
                  DrawDateLabels({left: 38, top: 120, right: 200, bottom: 122}, [0, 1440, 2880]);
                  DrawDateLabels({left: 0, top: 120, right: 200, bottom: 138}, [0, 2880, 5760]);
                  DrawDateLabels({left: 0, top: 120, right: 200, bottom: 148}, [0]);
                end};
vars.labels:Open();
vars.day:Open();
vars.d := vars.day;
vars.week := {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(110, 4, 80, 100), _parent: GetRoot(),
              viewChildren: [{viewClass: 74, viewFlags: 1, viewBounds: RelBounds(18, 0, 31, 100)},
                             {viewClass: 74, viewFlags: 1, viewBounds: RelBounds(49, 0, 31, 100)}],
              viewDrawScript: func() DrawMeetingGrid(20)};
vars.week:Open();
vars.w := vars.week;
t("TimeToPosition 600", func() TimeToPosition(vars.d, 600));
t("TimeToPosition 607", func() TimeToPosition(vars.d, 607));
t("PositionToTime 60", func() PositionToTime(vars.d, 60));
t("PositionToTime 61", func() PositionToTime(vars.d, 61));
t("PositionToTime bad", func() PositionToTime(vars.d, 'noon));
t("TimeToPosition no view", func() TimeToPosition({}, 600));
t("DrawMeetingGrid no view", func() DrawMeetingGrid(10));
RefreshViews();
