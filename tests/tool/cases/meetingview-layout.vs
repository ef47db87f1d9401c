// Meetings laid out on a day grid: quarter hours (seven minutes past go to the next one), the minute
// of the day, bounds of TRUE (the right half), NIL (the whole width) and frames kept or cut to the
// grid, an instance that takes its duration but never its bounds from the repeated meeting, and the
// errors of starts and grid sizes that are not integers.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := if IsFrame(e.data) then [e.name, e.data.errorCode] else [e.name, e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
t("9:05 for 50", func() LayoutMeeting({mtgStartDate: 545, mtgDuration: 50}, 1440, 200, nil));
t("9:07 for 50", func() LayoutMeeting({mtgStartDate: 547, mtgDuration: 50}, 1440, 200, nil));
t("second day", func() LayoutMeeting({mtgStartDate: 2000, mtgDuration: 60}, 720, 200, nil));
t("right half", func() LayoutMeeting({mtgStartDate: 600, mtgDuration: 60, viewBounds: true}, 1440, 200, nil));
t("whole width", func() LayoutMeeting({mtgStartDate: 600, mtgDuration: 60, viewBounds: nil}, 1440, 200, nil));
t("frame", func() LayoutMeeting({mtgStartDate: 600, mtgDuration: 60,
                                 viewBounds: {left: 10, top: 0, right: 150, bottom: 5}}, 1440, 200, nil));
t("frame past the grid", func() LayoutMeeting({mtgStartDate: 600, mtgDuration: 60,
                                 viewBounds: {left: 10, top: 0, right: 250, bottom: 5}}, 1440, 200, nil));
t("instance", func() LayoutMeeting({mtgStartDate: 600, viewBounds: nil,
                                    repeatTemplate: {mtgDuration: 30, viewBounds: true}}, 1440, 200, nil));
t("text start", func() LayoutMeeting({mtgStartDate: "9", mtgDuration: 50}, 1440, 200, nil));
t("no duration", func() LayoutMeeting({mtgStartDate: 9}, 1440, 200, nil));
t("real height", func() LayoutMeeting({mtgStartDate: 9, mtgDuration: 5}, 14.5, 200, nil));
t("type without a root", func() GetMeetingTypeInfo({viewStationery: 'meeting}));
