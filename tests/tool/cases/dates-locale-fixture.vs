// A fixture for the date cases: an English locale with long and short date forms, a 12-hour clock and
// short ordinals, made current; the preferences frame starts empty. Prints nothing.
english := {
  title: "English",
  longDateFormat: {longDofWeek: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
                   abbrDofWeek: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],
                   longMonth: ["January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"],
                   abbrMonth: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
                   // Day of the week (long), month (long), day, year: "Monday, December 14, 2026".
                   longDateOrder: 1053386, longDateDelim: ["", ", ", " ", ", ", ""], dayLeadingZ: 1},
  shortDateFormat: {shortDateOrder: 16451, shortDateDelim: ["", "/", "/", ""], dayLeadingZ: 1,
                    monthLeadingZ: 1, yearLeading: 1},
  timeformat: {timeCycle: 1, noonForm: 1, midNightForm: 1, hourLeadingZ: 0, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: ":", timeSepStr2: ":", morningStr: " AM", eveningStr: " PM",
               suffixStr: ""},
  numberformat: {decimalpoint: ".", groupSepStr: ",", minusPrefix: "-", minusSuffix: "", currencyPrefix: "$",
                 currencySuffix: "", groupWidth: 3, decimalLeadingZ: 1},
  firstDayOfWeek: 0,
  shortOrdinals: ["0th", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th", "11th", "12th",
                  "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd", "23rd",
                  "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st"]};
international := {locales: [english], localeTable: {en: english}, systemLocaleBundle: english};
userConfiguration := {};
SetLocale(english);
// t(label, fn) prints the label, then what calling fn gives: its result, or for an exception its name
// and error code.
DefGlobalFn('t, func(label, f) begin
  local r;
  try r := call f with ()
  onexception |evt.ex| do begin
    local e := CurrentException();
    r := [e.name, if e.data then e.data.errorCode else e.error];
  end;
  Display(label & " => ");
  Print(r);
end);
// day(d): the fields of a date frame that a running clock does not change within a case.
DefGlobalFn('day, func(d) if IsFrame(d) then [d.year, d.month, d.Date, d.dayOfWeek, d.hour, d.minute] else d);
