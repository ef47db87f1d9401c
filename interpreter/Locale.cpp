// The locale bundle, the preferences and the locale cache. Slots of the script world are read through
// prototype inheritance; a value of the wrong kind where text is expected counts as no text, and only
// the integer slots that formatting needs as numbers throw.
#include "interpreter/Locale.h"

#include "base/Exceptions.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/LexicalDictionaries.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/NumberFormatting.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"

ParseStringProc gParseStringProc = nullptr;
ReplaceDictionaryHandleProc gReplaceDictionaryHandleProc = nullptr;
Handle gTimeLexDictionary = nullptr;
Handle gDateLexDictionary = nullptr;
Handle gPhoneLexDictionary = nullptr;
Handle gNumberLexDictionary = nullptr;

LocaleCache* gLocaleCache = nullptr;
constexpr int64_t kDefaultNumberGroupWidth = 3;
int64_t gNumberGroupWidth = kDefaultNumberGroupWidth;

constexpr long kLocaleErrNoLocale = -10007;  // set-up found no usable current locale

namespace {

// A plain slot of a frame, NIL when the holder is no frame or lacks it.
Ref PlainSlot(Ref frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar holder(frame);
  RefVar symbol(Intern(name));
  return GetFrameSlotRef(holder, symbol);
}

// Preferences are read on every idle (the caret asks for one), so the name is not interned each time.
Ref UserConfiguration() {
  if (ISNIL(gSymUserConfiguration)) return PlainSlot(gVarFrame, "userConfiguration");
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar holder(gVarFrame);
  RefVar symbol(gSymUserConfiguration);
  return GetFrameSlotRef(holder, symbol);
}

bool SameText(Ref a, Ref b) {
  long countA = 0;
  long countB = 0;
  const UniChar* textA = LocaleStringText(a, &countA);
  const UniChar* textB = LocaleStringText(b, &countB);
  if (textA == nullptr || textB == nullptr || countA != countB) return false;
  for (long k = 0; k < countA; ++k)
    if (textA[k] != textB[k]) return false;
  return true;
}

// The global function of that name, when there is one, with no arguments.
void CallGlobalFunctionIfDefined(const char* name) {
  RefVar symbol(Intern(name));
  if (!IsFrame(gFunctionFrame)) return;
  if (!FrameHasSlotRef(gFunctionFrame, symbol)) return;
  VSCallGlobalFnArguments(symbol, {});
}

// The bundle is the current locale's, found once by the caller for all four dictionaries.
void ReplaceDictionary(Handle* dictionary, const RefVar& bundle, const char* slot) {
  if (gReplaceDictionaryHandleProc == nullptr) return;
  RefVar symbol(Intern(slot));
  gReplaceDictionaryHandleProc(dictionary, bundle, symbol);
}

// Whether a cached locale value gives the same text at every later read: anything but an object, or an
// object outside the heap that is read-only (the ROM's).
bool IsFixedLocaleValue(Ref value) {
  if (!ISPTR(value)) return true;
  ObjHeader* object = QuietObjectPtr(value);
  return object != nullptr && object->Is(kObjReadOnly) && !gHeap->Contains(object);
}

// The number patterns from the strings the locale cache now holds. Made from strings that cannot
// change, they are left to their first use, which makes the same text; a string that may change in
// place is read now, as it is at this moment.
void PrepareNumberPatterns() {
  if (IsFixedLocaleValue(gLocaleCache->Get(kLocaleDecimalPoint)) &&
      IsFixedLocaleValue(gLocaleCache->Get(kLocaleMinusPrefix)) &&
      IsFixedLocaleValue(gLocaleCache->Get(kLocaleMinusSuffix))) {
    return;
  }
  NegativeNumberProtoStr();
  PositiveNumberProtoStr();
}

}  // namespace

Ref LocaleFrameSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar symbol(Intern(name));
  long found = 0;
  return GetProtoVariable(frame, symbol, &found);
}

long LocaleFrameInteger(const RefVar& frame, const char* name) {
  Ref value = LocaleFrameSlot(frame, name);
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

const UniChar* LocaleStringText(Ref value, long* count) {
  *count = 0;
  if (!IsString(value)) return nullptr;
  const UniChar* text = reinterpret_cast<const UniChar*>(BinaryData(value));
  // The characters before the first 0, never past the binary's end.
  long limit = Length(value) / static_cast<long>(sizeof(UniChar));
  long n = 0;
  while (n < limit && text[n] != 0)
    ++n;
  *count = n;
  return text;
}

LocaleCache::LocaleCache() {
  Ref* roots[kLocaleCacheEntryCount];
  long count = 0;
  for (Ref& entry : fEntries) {
    entry = NILREF;
    roots[count++] = &entry;
  }
  AddGCRoots(roots, count);
}

LocaleCache::~LocaleCache() {
  for (Ref& entry : fEntries)
    RemoveGCRoot(entry);
}

void MakeLocaleCache() {
  if (gLocaleCache == nullptr) gLocaleCache = new LocaleCache;
}

void DisposeLocaleCache() {
  delete gLocaleCache;
  gLocaleCache = nullptr;
  gNumberGroupWidth = kDefaultNumberGroupWidth;
  DisposeNumberPatterns();
}

long NumberGroupWidth() {
  return gNumberGroupWidth < 1 ? 0 : static_cast<long>(gNumberGroupWidth);
}

Ref IntlResources() {
  return PlainSlot(gVarFrame, "international");
}

Ref GetCurrentLocale() {
  RefVar international(IntlResources());
  return LocaleFrameSlot(international, "currentlocalebundle");
}

Ref FindLocaleBundleByName(const RefVar& name) {
  RefVar international(IntlResources());
  if (IsSymbol(name)) {
    RefVar table(LocaleFrameSlot(international, "localeTable"));
    if (ISNIL(table) || !IsFrame(table)) return NILREF;
    long found = 0;
    return GetProtoVariable(table, name, &found);
  }
  if (!IsString(name)) return NILREF;
  RefVar locales(LocaleFrameSlot(international, "locales"));
  if (!IsArray(locales)) return NILREF;
  RefVar bundle;
  for (long k = 0; k < Length(locales); ++k) {
    bundle = GetArraySlotRef(locales, k);
    if (ISNIL(bundle)) continue;
    Ref title = LocaleFrameSlot(bundle, "title");
    if (SameText(title, name)) return bundle;
  }
  return NILREF;
}

Ref SetCurrentLocale(const RefVar& locale) {
  RefVar bundle;
  if (IsString(locale) || IsSymbol(locale))
    bundle = FindLocaleBundleByName(locale);
  else if (IsFrame(locale))
    bundle = locale;
  RefVar international(IntlResources());
  if (!IsFrame(bundle) || !IsFrame(international)) bundle = NILREF;
  if (NOTNIL(bundle)) {
    RefVar slot(Intern("currentlocalebundle"));
    bool hadOwnSlot = FrameHasSlotRef(international, slot) != 0;
    RefVar previous(GetFrameSlotRef(international, slot));
    // The previous bundle goes back when the new one cannot be cached, also when caching throws.
    auto restore = [&] {
      if (hadOwnSlot)
        SetFrameSlot(international, slot, previous);
      else
        RemoveSlot(international, slot);
    };
    SetFrameSlot(international, slot, bundle);
    bool cached = false;
    TExceptionHandler handler;
    if (handler.Run([&] { cached = ROMCacheLocaleAttributes(); })) {
      restore();
      handler.PassOn();
    }
    if (cached) {
      PrepareNumberPatterns();
      RefVar preference(Intern("locale"));
      RefVar title(LocaleFrameSlot(bundle, "title"));
      SetPreference(preference, title);
    } else {
      restore();
      bundle = NILREF;
    }
  }
  CallGlobalFunctionIfDefined("UpdateLocaleFromUserConfig");
  return bundle;
}

bool CacheLocaleAttributes() {
  RefVar bundle(GetCurrentLocale());
  return CacheLocaleAttributes(bundle);
}

bool CacheLocaleAttributes(const RefVar& bundle) {
  if (!ROMCacheLocaleAttributes(bundle)) return false;
  PrepareNumberPatterns();
  return true;
}

bool ROMCacheLocaleAttributes() {
  RefVar bundle(GetCurrentLocale());
  return ROMCacheLocaleAttributes(bundle);
}

bool ROMCacheLocaleAttributes(const RefVar& bundle) {
  MakeLocaleCache();
  RefVar longFormat(LocaleFrameSlot(bundle, "longDateFormat"));
  RefVar longDays(LocaleFrameSlot(longFormat, "longDofWeek"));
  if (ISNIL(longDays)) return false;
  RefVar abbrDays(LocaleFrameSlot(longFormat, "abbrDofWeek"));
  RefVar terseDays(LocaleFrameSlot(longFormat, "terseDofWeek"));
  RefVar shortDays(LocaleFrameSlot(longFormat, "shortDofWeek"));
  if (ISNIL(abbrDays)) abbrDays = longDays;
  if (ISNIL(terseDays)) terseDays = abbrDays;
  if (ISNIL(shortDays)) shortDays = terseDays;
  RefVar months(LocaleFrameSlot(longFormat, "longMonth"));
  RefVar numberFormat(LocaleFrameSlot(bundle, "numberformat"));
  RefVar decimalPoint(LocaleFrameSlot(numberFormat, "decimalpoint"));
  RefVar separator(LocaleFrameSlot(numberFormat, "groupSepStr"));
  RefVar minusPrefix(LocaleFrameSlot(numberFormat, "minusPrefix"));
  RefVar minusSuffix(LocaleFrameSlot(numberFormat, "minusSuffix"));
  RefVar currencyPrefix(LocaleFrameSlot(numberFormat, "currencyPrefix"));
  RefVar currencySuffix(LocaleFrameSlot(numberFormat, "currencySuffix"));
  long groupWidth = LocaleFrameInteger(numberFormat, "groupWidth");
  LocaleFrameInteger(numberFormat, "decimalLeadingZ");
  if (ISNIL(decimalPoint) || ISNIL(separator) || ISNIL(minusPrefix) || ISNIL(minusSuffix)) return false;

  ReplaceDictionary(&gTimeLexDictionary, bundle, "timeDictionary");
  ReplaceDictionary(&gDateLexDictionary, bundle, "dateDictionary");
  ReplaceDictionary(&gPhoneLexDictionary, bundle, "phoneDictionary");
  ReplaceDictionary(&gNumberLexDictionary, bundle, "numberDictionary");

  gLocaleCache->Set(kLocaleLongDayNames, longDays);
  gLocaleCache->Set(kLocaleAbbrDayNames, abbrDays);
  gLocaleCache->Set(kLocaleTerseDayNames, terseDays);
  gLocaleCache->Set(kLocaleShortDayNames, shortDays);
  gLocaleCache->Set(kLocaleLongMonthNames, months);
  gLocaleCache->Set(kLocaleDecimalPoint, decimalPoint);
  gLocaleCache->Set(kLocaleGroupSeparator, separator);
  gLocaleCache->Set(kLocaleMinusPrefix, minusPrefix);
  gLocaleCache->Set(kLocaleMinusSuffix, minusSuffix);
  gLocaleCache->Set(kLocaleCurrencyPrefix, currencyPrefix);
  gLocaleCache->Set(kLocaleCurrencySuffix, currencySuffix);
  gNumberGroupWidth = groupWidth;
  DisposeNumberProtoStrs();
  return true;
}

Ref GetLocaleSlot(const RefVar& locale, const RefVar& slot) {
  RefVar bundle(locale);
  if (ISNIL(locale)) {
    bundle = GetCurrentLocale();
  } else if (IsSymbol(locale)) {
    // The two names are interned only for a symbol: NIL, as every reader of the current locale
    // passes, needs neither.
    RefVar current(Intern("currentlocalebundle"));
    RefVar system(Intern("systemLocaleBundle"));
    if (SymbolCompare(locale, current) == 0) {
      bundle = GetCurrentLocale();
    } else if (SymbolCompare(locale, system) == 0) {
      RefVar international(IntlResources());
      bundle = LocaleFrameSlot(international, "systemLocaleBundle");
    }
  }
  if (!IsFrame(bundle)) return NILREF;
  long found = 0;
  return GetProtoVariable(bundle, slot, &found);
}

Ref GetLocaleSlot(const RefVar& slot) {
  return GetLocaleSlot(gNoRef, slot);
}

Ref GetPreference(const RefVar& slot) {
  RefVar configuration(UserConfiguration());
  if (!IsFrame(configuration)) return NILREF;
  long found = 0;
  return GetProtoVariable(configuration, slot, &found);
}

void SetPreference(const RefVar& slot, const RefVar& value) {
  RefVar configuration(UserConfiguration());
  if (IsFrame(configuration)) SetFrameSlot(configuration, slot, value);
}

long GMTOffset() {
  RefVar name(Intern("location"));
  RefVar location(GetPreference(name));
  return LocaleFrameInteger(location, "gmt");
}

long DaylightSavingsOffset() {
  RefVar name(Intern("daylightsavings"));
  Ref value = GetPreference(name);
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

long RealClockZoneOffset() {
  if (!IsFrame(gVarFrame) || !IsFrame(UserConfiguration())) return 0;
  RefVar name(Intern("location"));
  if (!IsFrame(GetPreference(name))) return 0;
  return GMTOffset() + DaylightSavingsOffset();
}

Ref GetDayName(long day) {
  RefVar bundle(GetCurrentLocale());
  RefVar longFormat(LocaleFrameSlot(bundle, "longDateFormat"));
  Ref names = LocaleFrameSlot(longFormat, "longDofWeek");
  if (!IsArray(names) || day < 0 || day >= Length(names)) return NILREF;
  return GetArraySlotRef(names, day);
}

long InitInternationalUtils() {
  MakeLocaleCache();
  RegisterLocaleNatives();
  InstallHostNatives();
  if (ISNIL(GetCurrentLocale()) || !ROMCacheLocaleAttributes()) return kLocaleErrNoLocale;
  PrepareNumberPatterns();
  return 0;
}

void RegisterLocaleNatives() {
  gRealClockZoneOffset = RealClockZoneOffset;
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetLocale__FRC6RefVar", FGetLocale, 0},
      {"FSetLocale__FRC6RefVarT1", FSetLocale, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

Ref FGetLocale(const RefVar&) {
  return GetCurrentLocale();
}

Ref FSetLocale(const RefVar&, const RefVar& locale) {
  return SetCurrentLocale(locale);
}
