// The system's locale and the user's preferences as host code reads them: the current locale bundle
// (a frame of the script global `international`), the preferences (the script global
// `userConfiguration`), a host-side cache of the locale attributes that formatting reads on every
// call, the real-time clock's zone hook, and the natives `GetLocale` and `SetLocale`. Every slot read
// goes through prototype inheritance, so a bundle may inherit from another.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Ref.h"

class RefVar;

// The cached locale attributes, in this order.
enum ELocaleCacheEntry : long {
  kLocaleLongDayNames,    // `longDofWeek`
  kLocaleAbbrDayNames,    // `abbrDofWeek`, else the long names
  kLocaleTerseDayNames,   // `terseDofWeek`, else the abbreviated names
  kLocaleShortDayNames,   // `shortDofWeek`, else the terse names
  kLocaleLongMonthNames,  // `longMonth`
  kLocaleDecimalPoint,    // `decimalpoint`
  kLocaleGroupSeparator,  // `groupSepStr`
  kLocaleMinusPrefix,     // `minusPrefix`
  kLocaleMinusSuffix,     // `minusSuffix`
  kLocaleCurrencyPrefix,  // `currencyPrefix`
  kLocaleCurrencySuffix,  // `currencySuffix`
  kLocaleCacheEntryCount
};

// One object, made once and kept for the rest of the process: its entries are garbage-collector roots.
class LocaleCache {
 public:
  LocaleCache();
  ~LocaleCache();
  LocaleCache(const LocaleCache&) = delete;
  LocaleCache& operator=(const LocaleCache&) = delete;

  Ref Get(long entry) const { return fEntries[entry]; }
  void Set(long entry, Ref value) { fEntries[entry] = value; }

 private:
  Ref fEntries[kLocaleCacheEntryCount];
};
extern LocaleCache* gLocaleCache;
// Makes the cache when there is none.
void MakeLocaleCache();
// Forgets the cache and gives its roots back, for a process that takes its object heap down (tests).
void DisposeLocaleCache();

// The digit group width: 3 until a locale is cached. A width below 1 counts as 0 (one group).
extern int64_t gNumberGroupWidth;
long NumberGroupWidth();

// The `international` frame (the plain slot of the script globals), or NIL.
Ref IntlResources();
// `currentlocalebundle` of `international` by inheritance; NIL when absent.
Ref GetCurrentLocale();
// A symbol through `localeTable`, a string through the titles of `locales`; anything else NIL.
Ref FindLocaleBundleByName(const RefVar& name);
// Makes the bundle (a frame, or one named by a string or symbol) current; answers it or NIL. When no
// bundle is found or it cannot be cached the previous one stays current. Calls the global function
// `UpdateLocaleFromUserConfig` afterwards when it is defined.
Ref SetCurrentLocale(const RefVar& locale);
// Rebuilds the cache from the current locale, then the number patterns; true on success.
bool CacheLocaleAttributes();
// The same for the current locale's bundle when the caller has already found it.
bool CacheLocaleAttributes(const RefVar& bundle);
// Rebuilds the cache only; false (cache unchanged) when the locale lacks day names or punctuation.
// A `groupWidth` or `decimalLeadingZ` that is not an integer throws -48406.
bool ROMCacheLocaleAttributes();
bool ROMCacheLocaleAttributes(const RefVar& bundle);

// The slot of a bundle by inheritance: the current bundle for NIL or 'currentlocalebundle, the system
// bundle for 'systemLocaleBundle, else the bundle given.
Ref GetLocaleSlot(const RefVar& locale, const RefVar& slot);
Ref GetLocaleSlot(const RefVar& slot);
// `userConfiguration`'s slot by inheritance, and setting one (nothing without the frame).
Ref GetPreference(const RefVar& slot);
void SetPreference(const RefVar& slot, const RefVar& value);
// The zone's offset from GMT and the summer offset, in seconds; a non-integer throws -48406.
long GMTOffset();
long DaylightSavingsOffset();
// 0 without a `location` preference, else `GMTOffset() + DaylightSavingsOffset()`.
long RealClockZoneOffset();
// The long name of a day (0 Sunday) from the current locale, or NIL.
Ref GetDayName(long day);

// Set-up of a booted system: the cache, the zone hook, the natives, the host natives, then the cache
// filled from the current locale; 0, or -10007 when there is no usable locale.
long InitInternationalUtils();
// The command-line program's registration: installs the zone hook and registers the two natives.
void RegisterLocaleNatives();

Ref FGetLocale(const RefVar& rcvr);
Ref FSetLocale(const RefVar& rcvr, const RefVar& locale);

// Helpers for the formatting code: a slot of a frame by inheritance (NIL when frame is no frame), the
// same read as an integer (anything else throws -48406), and the characters of a string value (null
// and 0 for anything that is no string).
Ref LocaleFrameSlot(const RefVar& frame, const char* name);
long LocaleFrameInteger(const RefVar& frame, const char* name);
const UniChar* LocaleStringText(Ref value, long* count);
