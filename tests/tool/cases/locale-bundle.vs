// A locale made by the script itself: the globals `international` and `userConfiguration`, bundles
// found by title and by symbol, the number punctuation that reals take in text, and the call of
// `UpdateLocaleFromUserConfig` after every SetLocale once it is defined.
DefGlobalFn('bundle, func(title, point, separator) {
  title: title,
  longDateFormat: {longDofWeek: ["Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"],
                   longMonth: ["January", "February", "March", "April", "May", "June", "July", "August",
                               "September", "October", "November", "December"]},
  numberformat: {decimalpoint: point, groupSepStr: separator, minusPrefix: "-", minusSuffix: "",
                 currencyPrefix: "", currencySuffix: "", groupWidth: 3, decimalLeadingZ: 1}});
english := bundle("English", ".", ",");
german := bundle("Deutsch", ",", ".");
broken := {title: "Broken", longDateFormat: {}};
international := {locales: [english, german, broken], localeTable: {de: german}, systemLocaleBundle: english};
userConfiguration := {};
Print(GetLocale());
Print(SPrintObject(-1234567.25));
Print(SetLocale("Deutsch").title);
Print(GetLocale() = german);
Print(userConfiguration.locale);
Print(SPrintObject(-1234567.25));
Print(SPrintObject(1.5e300));
Print(SetLocale("deutsch"));
Print(SetLocale("Broken"));
Print(GetLocale().title);
Print(SetLocale(english).title);
Print(SPrintObject(1234.5));
updates := 0;
DefGlobalFn('UpdateLocaleFromUserConfig, func() updates := updates + 1);
Print(SetLocale('de).title);
Print(SetLocale("nowhere"));
Print(updates);
Print(SPrintObject(0.25));
