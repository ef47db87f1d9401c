// The locale bundle and the preferences: finding bundles by title and symbol, making one current with
// its cache (and keeping the previous one when the new one cannot be cached, also when caching throws),
// the day-name fallbacks, the slots of the system bundle and the time-zone hook.
#include "interpreter/Locale.h"

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/LexicalDictionaries.h"
#include "kernel/RealClock.h"
#include "objects/ObjectExceptions.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace {

// The helpers return bare Refs, so a result that has to outlive a later allocation goes into a
// RefVar first; the tests build their bundles that way and install them before asking for a
// locale.
class LocaleBundleTest : public LocaleTest {
 protected:
  Ref Sym(const char* name) { return Intern(name); }
  Ref NumberFormatOf(const RefVar& bundle) { return LocaleFrameSlot(bundle, "numberformat"); }
};

TEST_F(LocaleBundleTest, WithoutALocaleThereIsNoBundleAndTheDefaultsHold) {
  EXPECT_TRUE(ISNIL(GetCurrentLocale()));
  RefVar name(MakeString("C"));
  EXPECT_TRUE(ISNIL(FindLocaleBundleByName(name)));
  // No `international`, no `UpdateLocaleFromUserConfig`: nothing is set and nothing throws.
  EXPECT_TRUE(ISNIL(SetCurrentLocale(name)));
  // The failed call above must leave the defaults alone: groups of three digits and a zone offset
  // of zero.
  EXPECT_EQ(gNumberGroupWidth, 3);
  EXPECT_EQ(RealClockZoneOffset(), 0);
}

TEST_F(LocaleBundleTest, SetLocaleByExactTitleCachesTheBundle) {
  RefVar english(MakeCLocaleBundle("English"));
  RefVar other(MakeCLocaleBundle("Other"));
  InstallInternational({english, other});
  // Titles are matched with their case: "other" does not find "Other", and the miss leaves no
  // bundle current.
  RefVar wrongCase(MakeString("other"));
  EXPECT_TRUE(ISNIL(SetCurrentLocale(wrongCase)));
  EXPECT_TRUE(ISNIL(GetCurrentLocale()));

  RefVar name(MakeString("Other"));
  RefVar result(SetCurrentLocale(name));
  // Comparing Refs checks identity, so the result has to be the installed bundle itself and not a
  // copy of it.
  EXPECT_EQ(result.Get(), other.Get());
  EXPECT_EQ(GetCurrentLocale(), other.Get());
  ASSERT_NE(gLocaleCache, nullptr);
  EXPECT_EQ(TextOf(gLocaleCache->Get(kLocaleDecimalPoint)), ".");
  RefVar preference(Sym("locale"));
  EXPECT_EQ(TextOf(GetPreference(preference)), "Other");
  // The system bundle's title, whatever the current locale is.
  RefVar system(Sym("systemLocaleBundle"));
  RefVar title(Sym("title"));
  EXPECT_EQ(TextOf(GetLocaleSlot(system, title)), "English");
  EXPECT_EQ(TextOf(GetLocaleSlot(title)), "Other");
}

// What the dictionary hook was asked for: the title of the bundle it was given (objects may move, so
// not the bundle itself) and the slot's name, in turn.
std::vector<std::pair<std::string, std::string>> gDictionaryRequests;

// Stands in for the dictionary hook. It reduces its arguments to plain C++ strings at once, so the
// record holds no Ref that a collection could leave stale. The handle is ignored because only the
// bundle and the slot matter here.
void RecordDictionaryRequest(Handle*, const RefVar& bundle, const RefVar& slot) {
  std::string title = "(no frame)";
  if (IsFrame(bundle)) {
    long count = 0;
    const UniChar* text = LocaleStringText(LocaleFrameSlot(bundle, "title"), &count);
    // A bundle with no title text stays distinguishable from one with an empty title. The count
    // starts at zero, so the loop below adds nothing unless a length was reported.
    title.assign(text != nullptr ? "" : "(no title)");
    for (long k = 0; k < count; ++k)
      title.push_back(static_cast<char>(text[k]));
  }
  gDictionaryRequests.emplace_back(title, SymbolName(slot.Get()));
}

TEST_F(LocaleBundleTest, TheFourLexiconsAreAskedOfTheBundleBeingCached) {
  RefVar english(MakeCLocaleBundle("English"));
  RefVar other(MakeCLocaleBundle("Other"));
  InstallInternational({english, other});
  ReplaceDictionaryHandleProc saved = gReplaceDictionaryHandleProc;
  // The hook is global, so it is put back straight after the two switches and before any
  // expectation is evaluated.
  gReplaceDictionaryHandleProc = RecordDictionaryRequest;
  gDictionaryRequests.clear();
  RefVar name(MakeString("Other"));
  RefVar result(SetCurrentLocale(name));
  // The second switch starts while "Other" is current. Asking the outgoing bundle instead of the
  // incoming one would record "Other" eight times.
  name = MakeString("English");
  RefVar second(SetCurrentLocale(name));
  gReplaceDictionaryHandleProc = saved;
  EXPECT_EQ(result.Get(), other.Get());
  EXPECT_EQ(second.Get(), english.Get());
  // The order counts as well as the content: time, date, phone and number for the first switch,
  // then the same four for the second.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Other", "timeDictionary"},   {"Other", "dateDictionary"},   {"Other", "phoneDictionary"},
      {"Other", "numberDictionary"}, {"English", "timeDictionary"}, {"English", "dateDictionary"},
      {"English", "phoneDictionary"}, {"English", "numberDictionary"}};
  EXPECT_EQ(gDictionaryRequests, expected);
  gDictionaryRequests.clear();
}

TEST_F(LocaleBundleTest, SymbolsAreFoundThroughTheLocaleTable) {
  RefVar bundle(MakeCLocaleBundle());
  InstallInternational({bundle});
  RefVar international(IntlResources());
  RefVar table(LocaleFrameSlot(international, "localeTable"));
  // The table entry is what ties the symbol to the bundle; the key need not resemble the bundle's
  // title.
  Set(table, "usEnglish", bundle);
  RefVar symbol(Sym("usEnglish"));
  EXPECT_EQ(FindLocaleBundleByName(symbol), bundle.Get());
  RefVar missing(Sym("klingon"));
  EXPECT_TRUE(ISNIL(FindLocaleBundleByName(missing)));
  // An integer is neither a title nor a symbol, and the lookup answers nil for it instead of
  // throwing.
  RefVar number(MAKEINT(3));
  EXPECT_TRUE(ISNIL(FindLocaleBundleByName(number)));
}

TEST_F(LocaleBundleTest, ABundleWithoutDayNamesKeepsThePreviousOne) {
  RefVar good(MakeCLocaleBundle("Good"));
  RefVar bad(MakeCLocaleBundle("Bad"));
  RefVar badLong(LocaleFrameSlot(bad, "longDateFormat"));
  RefVar nothing;
  Set(badLong, "longDofWeek", nothing);
  InstallInternational({good, bad});
  // The good bundle has to be current first, or there would be nothing to keep. The bundle frame
  // itself is passed here, which works as well as its title.
  ASSERT_EQ(SetCurrentLocale(good), good.Get());
  EXPECT_TRUE(ISNIL(SetCurrentLocale(bad)));
  EXPECT_EQ(GetCurrentLocale(), good.Get());
}

TEST_F(LocaleBundleTest, ANonIntegerGroupWidthThrowsAfterPuttingThePreviousBundleBack) {
  RefVar good(MakeCLocaleBundle("Good"));
  RefVar bad(MakeCLocaleBundle("Bad"));
  RefVar numberFormat(NumberFormatOf(bad));
  // A string where an integer belongs makes caching throw, unlike the missing day names, which
  // only give a nil result.
  SetString(numberFormat, "groupWidth", "three");
  InstallInternational({good, bad});
  ASSERT_EQ(SetCurrentLocale(good), good.Get());
  TExceptionHandler handler;
  // The handler stops the exception here, so the check of the current locale below sees the state
  // that SetCurrentLocale left behind when it threw.
  Exception* caught = handler.Run([&] { SetCurrentLocale(bad); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(FramesException(caught), kFramesErrNotAnInteger);
  EXPECT_EQ(GetCurrentLocale(), good.Get());
}

TEST_F(LocaleBundleTest, MissingDayNameFormsFallBackToTheAbbreviatedNames) {
  RefVar bundle(MakeCLocaleBundle());
  InstallInternational({bundle});
  ASSERT_TRUE(NOTNIL(SetCurrentLocale(bundle)));
  // The fallback shares the object: the terse and short entries must be the very Ref of the
  // abbreviated names.
  Ref abbreviated = gLocaleCache->Get(kLocaleAbbrDayNames);
  EXPECT_EQ(gLocaleCache->Get(kLocaleTerseDayNames), abbreviated);
  EXPECT_EQ(gLocaleCache->Get(kLocaleShortDayNames), abbreviated);
  // Days count from zero, with Monday at 1, so 6 is the last valid index and 7 gives nil.
  EXPECT_EQ(TextOf(GetDayName(1)), "Monday");
  EXPECT_TRUE(ISNIL(GetDayName(7)));
}

TEST_F(LocaleBundleTest, GroupWidthsBelowOneCountAsOneGroup) {
  RefVar bundle(MakeCLocaleBundle());
  RefVar numberFormat(NumberFormatOf(bundle));
  SetInt(numberFormat, "groupWidth", -2);
  InstallInternational({bundle});
  ASSERT_TRUE(NOTNIL(SetCurrentLocale(bundle)));
  // The global keeps the raw -2 from the bundle, while the accessor turns it into 0, meaning no
  // grouping. With a width of 3 the digits below would split into 1, 234 and 567.
  EXPECT_EQ(gNumberGroupWidth, -2);
  EXPECT_EQ(NumberGroupWidth(), 0);
  UniChar out[64];
  ASSERT_EQ(IntegerStringSpec(-1234567, out, 63, kNumberGrouped), 0);
  EXPECT_EQ(Narrow(out), "-1234567");
}

TEST_F(LocaleBundleTest, TheZoneOffsetIsGMTPlusDaylightSavingsOnceALocationIsSet) {
  RefVar bundle(MakeCLocaleBundle());
  InstallInternational({bundle});
  // A current bundle alone does not move the clock; the offset stays zero until the location
  // preference is set.
  EXPECT_EQ(RealClockZoneOffset(), 0);
  RefVar location(AllocateFrame());
  SetInt(location, "gmt", 3600);
  RefVar locationName(Sym("location"));
  SetPreference(locationName, location);
  RefVar summer(MAKEINT(1800));
  RefVar summerName(Sym("daylightsavings"));
  SetPreference(summerName, summer);
  EXPECT_EQ(GMTOffset(), 3600);
  EXPECT_EQ(DaylightSavingsOffset(), 1800);
  // 3600 from the location's `gmt` slot plus 1800 of daylight savings gives 5400.
  EXPECT_EQ(RealClockZoneOffset(), 5400);

  // Clearing the hook first proves that the registration installs it, whatever was there before.
  gRealClockZoneOffset = nullptr;
  RegisterLocaleNatives();
  EXPECT_EQ(gRealClockZoneOffset, &RealClockZoneOffset);

  // The preference refers to this same frame, so changing the slot here is enough to make the next
  // offset computation throw.
  SetString(location, "gmt", "east");
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { RealClockZoneOffset(); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(FramesException(caught), kFramesErrNotAnInteger);
}

TEST_F(LocaleBundleTest, GetLocaleSlotReadsThroughPrototypes) {
  RefVar base(MakeCLocaleBundle("Base"));
  RefVar derived(AllocateFrame());
  // The derived frame owns only its title. Caching it therefore has to find the day names and
  // number format through `_proto`, while its own title hides "Base".
  Set(derived, "_proto", base);
  SetString(derived, "title", "Derived");
  InstallInternational({base, derived});
  RefVar name(MakeString("Derived"));
  ASSERT_EQ(SetCurrentLocale(name), derived.Get());
  RefVar slot(Sym("numberformat"));
  EXPECT_EQ(GetLocaleSlot(slot), NumberFormatOf(base));
  RefVar current(Sym("currentlocalebundle"));
  RefVar title(Sym("title"));
  EXPECT_EQ(TextOf(GetLocaleSlot(current, title)), "Derived");
  // A frame given as the first argument is read directly, even though another bundle is current.
  EXPECT_EQ(TextOf(GetLocaleSlot(base, title)), "Base");
}

TEST_F(LocaleBundleTest, GetLocaleSlotTakesTheTwoBundleNamesInAnyCaseAndNoOtherSymbol) {
  RefVar english(MakeCLocaleBundle("English"));
  RefVar other(MakeCLocaleBundle("Other"));
  InstallInternational({english, other});
  RefVar name(MakeString("Other"));
  ASSERT_EQ(SetCurrentLocale(name), other.Get());
  RefVar title(Sym("title"));
  RefVar current(Sym("CURRENTLocaleBundle"));
  RefVar system(Sym("SystemLOCALEbundle"));
  EXPECT_EQ(TextOf(GetLocaleSlot(current, title)), "Other");
  EXPECT_EQ(TextOf(GetLocaleSlot(system, title)), "English");
  // With gNoRef for the bundle, the slot is read from the current one.
  EXPECT_EQ(TextOf(GetLocaleSlot(gNoRef, title)), "Other");
  // Any other symbol names no bundle.
  for (const char* unknown : {"currentlocalebundl", "systemLocaleBundles", "title", "usEnglish"}) {
    // The first two names are one letter too short and one too long, so a comparison of prefixes
    // would wrongly accept one of them.
    RefVar symbol(Sym(unknown));
    EXPECT_TRUE(ISNIL(GetLocaleSlot(symbol, title))) << unknown;
  }
}

}  // namespace
