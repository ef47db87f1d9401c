// A fixture for the locale, date and number tests: the object system started as the program starts it,
// a bundle holding the C locale's names and punctuation that tests install in the script globals
// `international` and `userConfiguration`, and a way to ask a peer program (python3, date) for the
// answers to compare with.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>

#include "base/UnicodeText.h"
#include "interpreter/Dates.h"
#include "interpreter/Locale.h"
#include "interpreter/NumberFormatting.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/StartupTestSupport.h"

// Builds locale bundles in memory and puts them where the interpreter looks for its settings, so
// that tests do not depend on the machine's own locale. A test usually makes a bundle, optionally
// changes slots in it with the Set helpers, and passes it to UseOnlyLocale, which installs fresh
// globals before selecting the bundle. Results come back through ShowDate, Narrow and TextOf as
// plain std::string values, which can be compared with literals or with what RunPeer captured. The
// object system must be up first, so the helpers work only between SetUp and TearDown.
class LocaleTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
  void TearDown() override {
    // The locale cache and the zone offset outlive a single test, so both are cleared here, the
    // cache while the object system is still up. Otherwise a later test could start with this
    // one's settings.
    DisposeLocaleCache();
    gRealClockZoneOffset = nullptr;
    ObjectSystemTest::TearDown();
  }

  static void Set(const RefVar& frame, const char* name, const RefVar& value) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, value);
  }
  static void SetInt(const RefVar& frame, const char* name, long value) {
    RefVar integer(MAKEINT(value));
    Set(frame, name, integer);
  }
  static void SetString(const RefVar& frame, const char* name, const char* text) {
    RefVar string(MakeString(text));
    Set(frame, name, string);
  }
  static Ref Strings(std::initializer_list<const char*> texts) {
    // The array is sized from the list, so every slot gets filled, and list order becomes slot
    // order: "Sunday" lands in slot 0 of the day names.
    RefVar array(MakeArray(static_cast<long>(texts.size())));
    long k = 0;
    for (const char* text : texts) {
      RefVar string(MakeString(text));
      SetArraySlotRef(array, k++, string);
    }
    return array;
  }

  // The C locale: English names, "Monday, December 14, 2026", "12/14/26", "02:05 PM", "1,234.5".
  static Ref MakeCLocaleBundle(const char* title = "C") {
    // Every call allocates new frames, so a test may alter one bundle without changing another.
    RefVar longFormat(AllocateFrame());
    RefVar days(Strings({"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}));
    Set(longFormat, "longDofWeek", days);
    RefVar abbrDays(Strings({"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}));
    Set(longFormat, "abbrDofWeek", abbrDays);
    RefVar months(Strings({"January", "February", "March", "April", "May", "June", "July", "August",
                           "September", "October", "November", "December"}));
    Set(longFormat, "longMonth", months);
    RefVar abbrMonths(
        Strings({"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}));
    Set(longFormat, "abbrMonth", abbrMonths);
    // Day of the week (long), month (long), day, year.
    SetInt(longFormat, "longDateOrder", (2 | 1 << 3) | (3 | 1 << 3) << 6 | 1 << 12 | 4 << 18);
    // Five delimiters surround four fields: one before the first, three between and one after the
    // last. Here they give "Monday" ", " "December" " " "14" ", " "2026".
    RefVar longDelimiters(Strings({"", ", ", " ", ", ", ""}));
    Set(longFormat, "longDateDelim", longDelimiters);
    SetInt(longFormat, "dayLeadingZ", 1);

    RefVar shortFormat(AllocateFrame());
    // Each field takes six bits, the first one lowest: 3 | 1 << 6 | 4 << 12 is 16451. The long
    // order above is packed the same way, with 1 << 3 added to the fields wanted in long form.
    SetInt(shortFormat, "shortDateOrder", 3 | 1 << 6 | 4 << 12);  // month, day, year
    RefVar shortDelimiters(Strings({"", "/", "/", ""}));
    Set(shortFormat, "shortDateDelim", shortDelimiters);
    SetInt(shortFormat, "dayLeadingZ", 1);
    SetInt(shortFormat, "monthLeadingZ", 1);
    SetInt(shortFormat, "yearLeading", 1);

    RefVar timeFormat(AllocateFrame());
    SetInt(timeFormat, "timeCycle", 1);
    SetInt(timeFormat, "noonForm", 1);
    SetInt(timeFormat, "midNightForm", 1);
    SetInt(timeFormat, "hourLeadingZ", 0);
    SetInt(timeFormat, "minuteLeadingZ", 0);
    SetInt(timeFormat, "secondLeadingZ", 0);
    SetString(timeFormat, "timeSepStr1", ":");
    SetString(timeFormat, "timeSepStr2", ":");
    // The space belongs to the string: "02:05" followed by " PM" gives "02:05 PM".
    SetString(timeFormat, "morningStr", " AM");
    SetString(timeFormat, "eveningStr", " PM");
    SetString(timeFormat, "suffixStr", "");

    RefVar numberFormat(AllocateFrame());
    SetString(numberFormat, "decimalpoint", ".");
    SetString(numberFormat, "groupSepStr", ",");
    SetString(numberFormat, "minusPrefix", "-");
    SetString(numberFormat, "minusSuffix", "");
    SetString(numberFormat, "currencyPrefix", "$");
    SetString(numberFormat, "currencySuffix", "");
    SetInt(numberFormat, "groupWidth", 3);
    SetInt(numberFormat, "decimalLeadingZ", 1);

    RefVar bundle(AllocateFrame());
    SetString(bundle, "title", title);
    Set(bundle, "longDateFormat", longFormat);
    Set(bundle, "shortDateFormat", shortFormat);
    Set(bundle, "timeformat", timeFormat);
    Set(bundle, "numberformat", numberFormat);
    SetInt(bundle, "firstDayOfWeek", 0);
    return bundle;
  }

  // `international` with the bundles (the first also the system's) and an empty `userConfiguration`.
  static void InstallInternational(std::initializer_list<Ref> bundles) {
    RefVar locales(MakeArray(static_cast<long>(bundles.size())));
    RefVar table(AllocateFrame());
    long k = 0;
    for (Ref b : bundles) {
      RefVar bundle(b);
      SetArraySlotRef(locales, k++, bundle);
    }
    RefVar international(AllocateFrame());
    Set(international, "locales", locales);
    Set(international, "localeTable", table);
    // Slot 0 is read unconditionally, so the list must hold at least one bundle.
    RefVar first(GetArraySlotRef(locales, 0));
    Set(international, "systemLocaleBundle", first);
    RefVar globals(gVarFrame);
    Set(globals, "international", international);
    RefVar configuration(AllocateFrame());
    Set(globals, "userConfiguration", configuration);
  }

  // `international` with the one bundle, made current; false when it cannot be.
  static bool UseOnlyLocale(const RefVar& bundle) {
    InstallInternational({bundle.Get()});
    // A NIL answer becomes false, but the new globals stay installed even then.
    return NOTNIL(SetCurrentLocale(bundle));
  }

  // The time defaults to midnight rather than to unset fields. Values are stored without a range
  // check, and dayOfWeek keeps what TDate starts with.
  static TDate DateFields(int64_t year, int64_t month, int64_t date, int64_t hour = 0, int64_t minute = 0,
                          int64_t second = 0) {
    TDate d;
    d.year = year;
    d.month = month;
    d.date = date;
    d.hour = hour;
    d.minute = minute;
    d.second = second;
    return d;
  }
  // "year-month-date hour:minute:second wdayOfWeek", unset fields as -1.
  static std::string ShowDate(const TDate& d) {
    // Seven numbers of at most 20 characters, seven separators and the final zero need 148 bytes,
    // so 160 always suffice. Nothing is padded: March 5 shows as "3-5".
    char text[160];
    std::snprintf(text, sizeof text, "%lld-%lld-%lld %lld:%lld:%lld w%lld", static_cast<long long>(d.year),
                  static_cast<long long>(d.month), static_cast<long long>(d.date),
                  static_cast<long long>(d.hour), static_cast<long long>(d.minute),
                  static_cast<long long>(d.second), static_cast<long long>(d.dayOfWeek));
    return text;
  }

  // The text must end with a zero character. Each unit from 128 up becomes one '?', so texts that
  // differ only there compare equal.
  static std::string Narrow(const UniChar* text) {
    std::string result;
    for (; *text != 0; ++text)
      result.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return result;
  }

  static std::string TextOf(Ref string) {
    // The marker makes a wrong result type show up in the failed comparison.
    if (!IsString(string)) return "<not a string>";
    return Narrow(reinterpret_cast<const UniChar*>(BinaryData(string)));
  }
};

// The standard output of a shell command (empty when it cannot run).
inline std::string RunPeer(const std::string& command) {
  std::string output;
  // The shell interprets the command, so callers must quote arguments themselves. Only standard
  // output is captured.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char chunk[4096];
  size_t n;
  // Appending exactly n bytes keeps short reads and embedded zeros intact: 5000 bytes may arrive
  // as 4096 and 904. The trailing newline stays in the result.
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  // Waits for the command to end. Its exit status is dropped, so a failing command is seen only
  // through its output.
  pclose(pipe);
  return output;
}
