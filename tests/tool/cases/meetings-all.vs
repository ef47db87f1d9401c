// Meetings kept in soups, listed by GetAllMeetings: single meetings in a time range, a nil end
// meaning the day from the start, and repeating meetings from a second soup.
store := GetStores()[0];
meetings := store:CreateSoup("Meetings", [{structure: 'slot, path: 'mtgStartDate, type: 'int}]);
meetings:Add({mtgStartDate: 60001440, mtgDuration: 30, mtgText: "second"});
meetings:Add({mtgStartDate: 60000000, mtgDuration: 60, mtgText: "first"});
meetings:Add({mtgStartDate: 60010000, mtgDuration: 15, mtgText: "later"});
repeats := store:CreateSoup("Repeats", [{structure: 'slot, path: 'mtgStopDate, type: 'int}]);
repeats:Add({mtgStartDate: 59990000, mtgDuration: 10, mtgText: "daily", repeatType: 4, mtgInfo: 1,
             mtgStopDate: 60003000});
foreach m in GetAllMeetings(meetings, nil, 59999000, 60003000) do Print(m.mtgText);
foreach m in GetAllMeetings(meetings, nil, 60000000, nil) do Print(m.mtgText);
foreach m in GetAllMeetings(meetings, repeats, 60000000, 60002000) do Print([m.mtgText, m.mtgStartDate, m.repeatTemplate.mtgText]);
try GetAllMeetings(meetings, nil, 1.5, nil) onexception |evt.ex.fr| do Print(CurrentException().data.errorCode);
