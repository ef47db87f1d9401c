// The ROM's preferences functions: an application's preferences are the system soup's entry tagged
// with its symbol (the soup is made on the default store the first time), found again after a change;
// none without a default; a second application has its own. The user's preferences are set one by one
// and flushing them answers nil. A preferences item is listed once per application, in the order they
// came. AvailablePrinters starts empty.
Print(AvailablePrinters);
Print(GetAppPrefs('|Sketch:host|, nil));
prefs := GetAppPrefs('|Sketch:host|, {pens: [1]});
Print([prefs.tag, prefs.pens, IsSoupEntry(prefs)]);
AddArraySlot(prefs.pens, 2);
EntryChange(prefs);
Print(GetAppPrefs('|Sketch:host|, {pens: []}).pens);
Print(GetAppPrefs('|Other:host|, {colour: 'blue}).colour);
Print(GetUnionSoup("System"):Query({}):CountEntries());
Print(SetUserConfig('sketchScale, 3));
Print(GetUserConfig('sketchScale));
Print(FlushUserConfig());
RegPrefs('|Sketch:host|, {overview: "Sketch"});
RegPrefs('|Other:host|, {overview: "Other"});
RegPrefs('|Sketch:host|, {overview: "Sketch again"});
Print(foreach tag, item in prefsItems collect [tag, item.overview]);
