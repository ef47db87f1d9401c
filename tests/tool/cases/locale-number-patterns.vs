// The number punctuation that reals take in text is what the locale's strings hold when the locale is
// made current: a decimal point that the script changes in place afterwards is not taken up until the
// locale is made current again.
DefGlobalFn('bundle, func(title, point) {
  title: title,
  longDateFormat: {longDofWeek: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
                   longMonth: ["January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"]},
  numberformat: {decimalpoint: point, groupSepStr: ",", minusPrefix: "-", minusSuffix: "",
                 currencyPrefix: "", currencySuffix: "", groupWidth: 3, decimalLeadingZ: 1}});
point := Clone(".");
own := bundle("Own", point);
international := {locales: [own], localeTable: {}, systemLocaleBundle: own};
userConfiguration := {};
Print(SetLocale(own).title);
StrReplace(point, ".", ";", nil);
Print(point);
Print(SPrintObject(1234.5));
Print(SPrintObject(-0.25));
Print(FormattedNumberStr(1234.5, "%.2f"));
Print(SetLocale(own).title);
Print(SPrintObject(1234.5));
Print(SPrintObject(-0.25));
