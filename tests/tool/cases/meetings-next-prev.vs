// The next and previous occurrences of repeating entry frames, and the repair of damaged ones.
m := func(y, mo, d, h) TotalMinutes({year: y, month: mo, Date: d, hour: h, minute: 0});
show := func(t) if t = 0 then 0 else begin local d := Date(t); [d.year, d.month, d.Date, d.hour, d.minute] end;
// Monday and Wednesday at 10:00 from Monday 7 December 2026.
weekly := {mtgStartDate: call m with (2026, 12, 7, 10), mtgDuration: 60, repeatType: 0, mtgInfo: 1024 + 256 + 31,
           mtgStopDate: 536870911};
Print(call show with (NextMeeting(call m with (2026, 12, 15, 9), weekly)));
Print(call show with (PrevMeeting(call m with (2026, 12, 15, 9), weekly)));
Print(call show with (GetNextMeetingTime(weekly, call m with (2026, 12, 16, 11))));
// The last Friday of each month, asked from the last days of January.
lastFriday := {mtgStartDate: call m with (2027, 1, 1, 8), mtgDuration: 30, repeatType: 1, mtgInfo: 64 + 1,
               mtgStopDate: 536870911};
Print(call show with (NextMeeting(call m with (2027, 1, 1, 0), lastFriday)));
Print(call show with (NextMeeting(call m with (2027, 1, 30, 0), lastFriday)));
// Day 31 of each month in April and February.
monthly := {mtgStartDate: call m with (2024, 1, 31, 9), mtgDuration: 60, repeatType: 2, mtgInfo: 31,
            mtgStopDate: 536870911};
Print(call show with (NextMeeting(call m with (2024, 2, 1, 0), monthly)));
Print(call show with (NextMeeting(call m with (2026, 4, 1, 0), monthly)));
// The 14th moved to the 15th at 16:00 and the 21st deleted; stopped after 28 December.
weekly.exceptions := [[call m with (2026, 12, 14, 10), {mtgStartDate: call m with (2026, 12, 15, 16)}],
                      [call m with (2026, 12, 21, 10), nil]];
weekly.mtgInfo := 1024 + 31;
weekly.mtgStopDate := call m with (2026, 12, 28, 10);
Print(call show with (NextMeeting(call m with (2026, 12, 8, 0), weekly)));
Print(call show with (NextMeeting(call m with (2026, 12, 16, 0), weekly)));
Print(call show with (NextMeeting(call m with (2026, 12, 29, 0), weekly)));
Print(call show with (PrevMeeting(call m with (2026, 12, 7, 10), weekly)));
Print(call show with (PrevMeeting(call m with (2027, 3, 1, 0), weekly)));
// A damaged entry: nil mtgInfo and a real stop date are repaired, the answer is 0.
damaged := {mtgStartDate: call m with (2026, 12, 7, 10), repeatType: 0, mtgInfo: nil, mtgStopDate: 1.5};
Print(NextMeeting(call m with (2026, 12, 8, 0), damaged));
Print([damaged.mtgInfo, damaged.mtgStopDate, damaged.mtgDuration]);
Print(PrevMeeting('soon, weekly));
Print(GetAllMeetings(nil, nil, call m with (2026, 12, 8, 0), nil));
try GetAllMeetings(nil, nil, 1.5, nil) onexception |evt.ex| do Print(CurrentException().data.errorCode);
// An exception deleting the last possible start, asked after the stop date: the search ends with 0.
capped := {mtgStartDate: call m with (2026, 12, 7, 10), mtgDuration: 60, repeatType: 0, mtgInfo: 1024 + 31,
           mtgStopDate: call m with (2026, 12, 8, 0), exceptions: [[536870910, nil]]};
Print(NextMeeting(call m with (2026, 12, 9, 0), capped));
// Every day from the 7th to the 9th for a kind without a rule.
daily := {mtgStartDate: call m with (2026, 12, 7, 10), mtgDuration: 60, repeatType: 5, mtgInfo: 0,
          mtgStopDate: call m with (2026, 12, 9, 10)};
Print(call show with (PrevMeeting(call m with (2026, 12, 30, 0), daily)));
Print(call show with (NextMeeting(call m with (2026, 12, 8, 0), daily)));
