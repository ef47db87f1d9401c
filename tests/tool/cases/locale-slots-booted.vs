// Every slot that the locale, date, number and repeat-text functions read, in every bundle of the
// ROM's `international` (by inheritance, as they are read) and in the ROM's other locale objects, with
// the kind of value each expects. Prints each check that fails, then the count of checks.
kinds := {
  string: func(v) IsString(v),
  stringOrNil: func(v) v = nil or IsString(v),
  int: func(v) IsInteger(v),
  frame: func(v) IsFrame(v),
  array: func(v) IsArray(v),
  none: func(v) v = nil,
  lexicon: func(v) v = nil or IsBinary(v),
  days: func(v) IsArray(v) and Length(v) = 7 and Length(foreach s in v collect if IsString(s) then s) = 7,
  months: func(v) IsArray(v) and Length(v) = 12 and Length(foreach s in v collect if IsString(s) then s) = 12,
  strings: func(v) IsArray(v) and Length(v) > 0 and Length(foreach s in v collect if IsString(s) then s) = Length(v),
  ordinals: func(v) IsArray(v) and Length(v) = 32 and Length(foreach s in v collect if IsString(s) then s) = 32,
  repeatTexts: func(v) IsArray(v) and Length(v) = 20 and Length(foreach s in v collect if IsString(s) then s) = 20};
// [path, kind] for every slot of a bundle that is read.
bundleSlots := [
  ['[title], 'string], ['[weekNumberType], 'int], ['[firstDayOfWeek], 'int], ['[shortOrdinals], 'ordinals],
  ['[timeDictionary], 'lexicon], ['[dateDictionary], 'lexicon], ['[phoneDictionary], 'lexicon],
  ['[numberDictionary], 'lexicon],
  ['[longDateFormat], 'frame], ['[shortDateFormat], 'frame], ['[timeformat], 'frame], ['[numberformat], 'frame],
  ['[longDateFormat, longDofWeek], 'days], ['[longDateFormat, abbrDofWeek], 'days],
  ['[longDateFormat, terseDofWeek], 'days], ['[longDateFormat, shortDofWeek], 'days],
  ['[longDateFormat, longMonth], 'months], ['[longDateFormat, abbrMonth], 'months],
  ['[longDateFormat, tersemonth], 'months], ['[longDateFormat, shortmonth], 'months],
  ['[longDateFormat, longDateOrder], 'int], ['[longDateFormat, longDateDelim], 'strings],
  ['[longDateFormat, longDaySuffix], 'stringOrNil], ['[longDateFormat, longMonthSuffix], 'stringOrNil],
  ['[longDateFormat, longYearSuffix], 'stringOrNil], ['[longDateFormat, dayLeadingZ], 'int],
  ['[shortDateFormat, shortDateOrder], 'int], ['[shortDateFormat, shortDateDelim], 'strings],
  ['[shortDateFormat, shortDaySuffix], 'stringOrNil], ['[shortDateFormat, shortMonthSuffix], 'stringOrNil],
  ['[shortDateFormat, shortYearSuffix], 'stringOrNil], ['[shortDateFormat, dayLeadingZ], 'int],
  ['[shortDateFormat, monthLeadingZ], 'int], ['[shortDateFormat, yearLeading], 'int],
  ['[timeformat, timeCycle], 'int], ['[timeformat, noonForm], 'int], ['[timeformat, midNightForm], 'int],
  ['[timeformat, hourLeadingZ], 'int], ['[timeformat, minuteLeadingZ], 'int],
  ['[timeformat, secondLeadingZ], 'int], ['[timeformat, timeSepStr1], 'string],
  ['[timeformat, timeSepStr2], 'string], ['[timeformat, morningStr], 'string],
  ['[timeformat, eveningStr], 'string], ['[timeformat, suffixStr], 'string],
  ['[numberformat, decimalpoint], 'string], ['[numberformat, groupSepStr], 'string],
  ['[numberformat, minusPrefix], 'string], ['[numberformat, minusSuffix], 'string],
  ['[numberformat, currencyPrefix], 'string], ['[numberformat, currencySuffix], 'string],
  ['[numberformat, groupWidth], 'int], ['[numberformat, decimalLeadingZ], 'int]];
checks := 0;
DefGlobalFn('check, func(where, object, path, kind) begin
  local v := object;
  foreach slot in path do v := if IsFrame(v) then v.(slot) else nil;
  checks := checks + 1;
  if not call kinds.(kind) with (v) then begin
    Display(where & "." & path[0] & (if Length(path) > 1 then "." & path[1] else "") & " is not " & kind);
    Print(v);
  end;
end);
intl := international;
foreach slot in [['[currentlocalebundle], 'frame], ['[systemLocaleBundle], 'frame], ['[locales], 'array],
                 ['[localeTable], 'frame]] do
  check("international", intl, slot[0], slot[1]);
foreach bundle in intl.locales do
  foreach slot in bundleSlots do check(bundle.title, bundle, slot[0], slot[1]);
// Every bundle of the table is one of the list, under its title.
foreach tag, bundle in intl.localeTable do begin
  checks := checks + 1;
  if not SetContains(intl.locales, bundle) then Print(["not in locales", tag]);
end;
// The string specs (magic pointer 66) and the repeat texts (24).
foreach name in ['shortTimeStrSpec, 'abbrDayOfWeekStrSpec, 'monthDayStrSpec, 'longDayOfWeekStrSpec] do
  check("@66", @66, [name], 'int);
check("@24", {texts: @24}, '[texts], 'repeatTexts);
// The user's preferences.
foreach slot in [['[locale], 'string], ['[location], 'frame], ['[location, gmt], 'int],
                 ['[daylightsavings], 'int], ['[firstDayOfWeek], 'int]] do
  check("userConfiguration", userConfiguration, slot[0], slot[1]);
Print(checks);
