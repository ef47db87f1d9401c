// The locale: the bundles of names, formats and punctuation that dates, times, numbers and repeat texts
// are written with, the `international` frame that lists them, and the defaults of the script globals
// that start-up installs in `vars` when they are not set.
//
// Order slots (`longDateOrder`, `shortDateOrder`) are string specs: 6-bit groups, lowest first, each an
// element (low 3 bits: 1 day, 2 day of the week, 3 month, 4 year) and its form (next 3 bits: 1 long,
// 2 abbreviated, 3 terse, 4 short, 5 the month's number). A delimiter array holds the text before the
// first group, then the text after each group. A leading-zero slot of 0 writes "0" before one digit.

// English names, shared by the English bundles.
englishnames := {
  longDofWeek: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
  abbrDofWeek: ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"],
  terseDofWeek: ["Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"],
  shortDofWeek: ["S", "M", "T", "W", "T", "F", "S"],
  longMonth: ["January", "February", "March", "April", "May", "June", "July", "August", "September",
              "October", "November", "December"],
  abbrMonth: ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"],
  tersemonth: ["Ja", "Fe", "Mr", "Ap", "My", "Jn", "Jl", "Au", "Se", "Oc", "No", "De"],
  shortmonth: ["J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"]};

// The English ordinals of the days of a month, by day number (0 unused).
englishordinals := ["0th", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th", "10th", "11th",
                    "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd",
                    "23rd", "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st"];

// The United States: "Monday, December 14, 2026", "12/14/26", "10:30 AM", 1,234.50 and $ before.
// longDateOrder: day of the week (long), month (long), day, year = 10 + 11 * 64 + 1 * 4096 + 4 * 262144.
// shortDateOrder: month (number), day, year = 43 + 1 * 64 + 4 * 4096.
// Where lines break and which word a double tap selects, in every locale (tools/unicode/): lines break
// after blanks and hyphens; a word is a run of letters and digits, a run of blanks, or one other
// character.
linebreaktable := @product("unicode/linebreak.bin", 'breakTable);
wordbreaktable := @product("unicode/wordbreak.bin", 'breakTable);

localeusenglish := {
  title: "U.S.",
  longDateFormat: {_proto: @englishnames, longDateOrder: 1053386, longDateDelim: ["", ", ", " ", ", ", ""],
                   longDaySuffix: nil, longMonthSuffix: nil, longYearSuffix: nil, dayLeadingZ: 1},
  shortDateFormat: {_proto: @englishnames, shortDateOrder: 16491, shortDateDelim: ["", "/", "/", ""],
                    shortDaySuffix: nil, shortMonthSuffix: nil, shortYearSuffix: nil, dayLeadingZ: 1,
                    monthLeadingZ: 1, yearLeading: 1},
  timeformat: {timeCycle: 1, noonForm: 1, midNightForm: 1, hourLeadingZ: 1, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: ":", timeSepStr2: ":", morningStr: " AM", eveningStr: " PM",
               suffixStr: ""},
  numberformat: {decimalpoint: ".", groupSepStr: ",", minusPrefix: "-", minusSuffix: "", currencyPrefix: "$",
                 currencySuffix: "", groupWidth: 3, decimalLeadingZ: 1},
  weekNumberType: 0,
  firstDayOfWeek: 0,
  // The sort table that orders text in this locale (unicode.vs).
  sortID: 1,
  lineBreakTable: @linebreaktable,
  wordBreakTable: @wordbreaktable,
  shortOrdinals: @englishordinals,
  // The lexical dictionaries by which times, dates, telephone numbers and numbers are read back out of
  // text, written by tools/dictionaries/.
  timeDictionary: @product("dictionaries/gLex8time.bin", 'dictionary),
  dateDictionary: @product("dictionaries/gLex8date.bin", 'dictionary),
  phoneDictionary: @product("dictionaries/gLex8phone.bin", 'dictionary),
  numberDictionary: @product("dictionaries/gLex8numbers.bin", 'dictionary),
  // The ROM row of the symbols written alone (dictionary 40): the standard one.
  symbolsDictionary: 1};

// Canada, in English: as the United States, with the short date year first, "2026-12-14", and "a.m."
// and "p.m." after the time. shortDateOrder: year, month (number), day = 4 + 43 * 64 + 1 * 4096.
localecanadaenglish := {
  _proto: @localeusenglish,
  title: "Canada",
  shortDateFormat: {_proto: @englishnames, shortDateOrder: 6852, shortDateDelim: ["", "-", "-", ""],
                    shortDaySuffix: nil, shortMonthSuffix: nil, shortYearSuffix: nil, dayLeadingZ: 0,
                    monthLeadingZ: 0, yearLeading: 0},
  timeformat: {timeCycle: 1, noonForm: 1, midNightForm: 1, hourLeadingZ: 1, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: ":", timeSepStr2: ":", morningStr: " a.m.",
               eveningStr: " p.m.", suffixStr: ""}};

// Canada, in French: "lundi 14 juin 2026", "2026-06-14", "10 h 30" ("14 h 05 min 00 s" with
// the seconds), 1 234,50 $, Monday first.
// longDateOrder: day of the week (long), day, month (long), year = 10 + 1 * 64 + 11 * 4096 + 4 * 262144.
localecanadafrench := {
  title: "Canada (French locale)",
  longDateFormat: {
    longDofWeek: ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"],
    abbrDofWeek: ["dim", "lun", "mar", "mer", "jeu", "ven", "sam"],
    terseDofWeek: ["di", "lu", "ma", "me", "je", "ve", "sa"],
    shortDofWeek: ["D", "L", "M", "M", "J", "V", "S"],
    longMonth: ["janvier", "f\u00E9\uvrier", "mars", "avril", "mai", "juin", "juillet", "ao\u00FB\ut", "septembre",
                "octobre", "novembre", "d\u00E9\ucembre"],
    abbrMonth: ["janv", "f\u00E9\uvr", "mars", "avr", "mai", "juin", "juil", "ao\u00FB\ut", "sept", "oct", "nov",
                "d\u00E9\uc"],
    tersemonth: ["ja", "f\u00E9\u", "mr", "av", "ma", "jn", "jl", "ao", "se", "oc", "no", "d\u00E9\u"],
    shortmonth: ["J", "F", "M", "A", "M", "J", "J", "A", "S", "O", "N", "D"],
    longDateOrder: 1093706, longDateDelim: ["", " ", " ", " ", ""],
    longDaySuffix: nil, longMonthSuffix: nil, longYearSuffix: nil, dayLeadingZ: 1},
  shortDateFormat: {shortDateOrder: 6852, shortDateDelim: ["", "-", "-", ""], shortDaySuffix: nil,
                    shortMonthSuffix: nil, shortYearSuffix: nil, dayLeadingZ: 0, monthLeadingZ: 0,
                    yearLeading: 0},
  timeformat: {timeCycle: 0, noonForm: 1, midNightForm: 0, hourLeadingZ: 1, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: " h ", timeSepStr2: " min ", morningStr: "", eveningStr: "",
               suffixStr: " s"},
  numberformat: {decimalpoint: ",", groupSepStr: " ", minusPrefix: "-", minusSuffix: "", currencyPrefix: "",
                 currencySuffix: " $", groupWidth: 3, decimalLeadingZ: 1},
  weekNumberType: 0,
  firstDayOfWeek: 1,
  // The sort table that orders text in this locale (unicode.vs).
  sortID: 1,
  lineBreakTable: @linebreaktable,
  wordBreakTable: @wordbreaktable,
  shortOrdinals: ["0", "1er", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
                  "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30",
                  "31"],
  // The lexical dictionaries by which times, dates, telephone numbers and numbers are read back out of
  // text, written by tools/dictionaries/: times on the 24-hour clock, dates year first, numbers with
  // blanks between groups and a decimal comma; telephone numbers as in the United States.
  timeDictionary: @product("dictionaries/localeCanadaFrenchTime.bin", 'dictionary),
  dateDictionary: @product("dictionaries/localeCanadaFrenchDate.bin", 'dictionary),
  phoneDictionary: @product("dictionaries/gLex8phone.bin", 'dictionary),
  numberDictionary: @product("dictionaries/gLex8numbersCFr.bin", 'dictionary),
  symbolsDictionary: 1};

// The United Kingdom: "Monday 14 December 2026", "14/12/2026", "10:30" on a 24-hour clock, the pound
// before amounts, Monday first and weeks numbered from the first with four days of the year.
// shortDateOrder: day, month (number), year = 1 + 43 * 64 + 4 * 4096.
localeukenglish := {
  _proto: @localeusenglish,
  title: "United Kingdom",
  longDateFormat: {_proto: @englishnames, longDateOrder: 1093706, longDateDelim: ["", " ", " ", " ", ""],
                   longDaySuffix: nil, longMonthSuffix: nil, longYearSuffix: nil, dayLeadingZ: 1},
  shortDateFormat: {_proto: @englishnames, shortDateOrder: 19137, shortDateDelim: ["", "/", "/", ""],
                    shortDaySuffix: nil, shortMonthSuffix: nil, shortYearSuffix: nil, dayLeadingZ: 0,
                    monthLeadingZ: 0, yearLeading: 0},
  timeformat: {timeCycle: 0, noonForm: 1, midNightForm: 0, hourLeadingZ: 0, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: ":", timeSepStr2: ":", morningStr: "", eveningStr: "",
               suffixStr: ""},
  numberformat: {decimalpoint: ".", groupSepStr: ",", minusPrefix: "-", minusSuffix: "",
                 currencyPrefix: "\u00A3\u", currencySuffix: "", groupWidth: 3, decimalLeadingZ: 1},
  weekNumberType: 1,
  firstDayOfWeek: 1,
  // Dates are read day first, as they are written here (tools/dictionaries/).
  dateDictionary: @product("dictionaries/localeDayFirstDate.bin", 'dictionary)};

// Australia: "Monday, 14 December 2026", "14/12/2026", "10:30 am", $ before amounts, Monday first.
// longDateOrder: day of the week (long), day, month (long), year.
localeaustraliaenglish := {
  _proto: @localeusenglish,
  title: "Australia",
  longDateFormat: {_proto: @englishnames, longDateOrder: 1093706, longDateDelim: ["", ", ", " ", " ", ""],
                   longDaySuffix: nil, longMonthSuffix: nil, longYearSuffix: nil, dayLeadingZ: 1},
  shortDateFormat: {_proto: @englishnames, shortDateOrder: 19137, shortDateDelim: ["", "/", "/", ""],
                    shortDaySuffix: nil, shortMonthSuffix: nil, shortYearSuffix: nil, dayLeadingZ: 0,
                    monthLeadingZ: 0, yearLeading: 0},
  timeformat: {timeCycle: 1, noonForm: 1, midNightForm: 1, hourLeadingZ: 1, minuteLeadingZ: 0,
               secondLeadingZ: 0, timeSepStr1: ":", timeSepStr2: ":", morningStr: " am", eveningStr: " pm",
               suffixStr: ""},
  firstDayOfWeek: 1,
  // Dates are read day first, as they are written here (tools/dictionaries/).
  dateDictionary: @product("dictionaries/localeDayFirstDate.bin", 'dictionary)};

// The locales: the current and the system bundle, every bundle, the bundles by symbol, and the keyboard.
international := {
  currentlocalebundle: @localeusenglish,
  systemLocaleBundle: @localeusenglish,
  locales: [@localeusenglish, @localecanadaenglish, @localecanadafrench, @localeukenglish,
            @localeaustraliaenglish],
  localeTable: {usEnglish: @localeusenglish, canadaEnglish: @localecanadaenglish,
                canadaFrench: @localecanadafrench, ukEnglish: @localeukenglish,
                australiaEnglish: @localeaustraliaenglish},
  // The keyboard of the locales: the US layout's mapping of key codes to characters.
  Keyboard: {mapping: @product("keyboards/us-mapping.bin", 'keyMapping)}};

// The ROM's default user configuration: each preference that start-up gives the user's configuration
// when the user has not set it (the locale by its title; the zone's offset from GMT and the summer
// offset in seconds; the first day of the week, 0 Sunday; the scale in percent that new ink words are
// shown at: without it they would be made at scale 0, a dot; the print recognizer's cutting of joined
// letters, `default`: on where the processor is fast enough, as the recognizer reads best with it,
// where a missing preference would turn it off). Removing a printer falls back on its `currentPrinter`.
defaultuserconfiguration := {locale: "U.S.", location: {name: "Greenwich", gmt: 0}, daylightsavings: 0,
                             firstDayOfWeek: 0, inkWordScaling: 100, doFragmentation: 'default};

// The script globals that start-up gives `vars` when they are not set: a clone of `international`,
// the default user configuration's preferences, and the printers the Print slip offers, a clone of
// this empty array that printer installation and the network printers panel add to.
globalheapvarwannabes := {
  international: @international,
  AvailablePrinters: [],
  userConfiguration: @defaultuserconfiguration};
