// Dates and times read out of text, over a test parse hook that hands `ConvertBuffer` the token
// sequences a test gives for each dictionary and place in the text: the longer parse wins, two-digit
// years, the defaults of `StringToDate`, the frames with their `status`, and the token kinds' checks.
#include "interpreter/DateParsing.h"

#include <vector>

#include "interpreter/Dates.h"
#include "interpreter/LexicalDictionaries.h"
#include "kernel/RealClock.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace {

struct TestToken {
  uint8_t kind;
  const char* text;
};

// What a dictionary recognises at a place in the text: its tokens and the characters it claims.
struct TestParse {
  // The hook compares this handle by identity, and offset counts characters from gText. The
  // claimed length is independent of the token texts, so a test can choose which parse is longer.
  Handle dictionary;
  long offset;
  std::vector<TestToken> tokens;
  unsigned long claimed;
};

// Only the addresses of these two variables matter: they serve as distinct dictionary handles, and
// the hook never reads through them.
char gTimeDictionary;
char gDateDictionary;
std::vector<TestParse> gParses;
// Start of the current text, set by Blank. The hook subtracts it from the pointer it receives to
// find the offset, so texts passed to the parser must come from the latest Blank call.
const UniChar* gText = nullptr;

long TestParseString(Handle dictionary, void* target, const UniChar* text, unsigned long* consumed,
                     unsigned long length) {
  *consumed = 0;
  // The first entry with the right dictionary and offset decides the result; later duplicates are
  // not reached.
  for (const TestParse& parse : gParses) {
    if (parse.dictionary != dictionary || text - gText != parse.offset) continue;
    TParseBuffer buffer;
    for (const TestToken& token : parse.tokens) {
      InitParseBuffer(&buffer);
      // The count excludes the terminator. snprintf returns the untruncated length, so the token
      // texts have to fit the buffer.
      buffer.count = static_cast<uint8_t>(std::snprintf(buffer.text, sizeof buffer.text, "%s", token.text));
      buffer.kind = token.kind;
      // A return of 0 means the token was rejected. The whole parse then fails with consumed still
      // 0, even if earlier tokens were accepted.
      if (ConvertBuffer(&buffer, target) == 0) return -1;
    }
    *consumed = parse.claimed < length ? parse.claimed : length;
    // An entry that claims nothing, or a text with no characters left, counts as a failed parse.
    return *consumed == 0 ? -1 : 0;
  }
  return -1;
}

const Handle kTime = reinterpret_cast<Handle>(&gTimeDictionary);
const Handle kDate = reinterpret_cast<Handle>(&gDateDictionary);

class DateParsingTest : public LocaleTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first and torn down last, so the hook and dictionaries are
    // installed only while it is in place.
    LocaleTest::SetUp();
    gParseStringProc = TestParseString;
    gTimeLexDictionary = kTime;
    gDateLexDictionary = kDate;
    gParses.clear();
    SetClock(2026, 12, 16, 10, 30);  // a Wednesday
  }
  void TearDown() override {
    gParseStringProc = nullptr;
    gTimeLexDictionary = nullptr;
    gDateLexDictionary = nullptr;
    LocaleTest::TearDown();
  }
  // The clock is set in whole minutes, so it has no seconds to contribute to a parsed date.
  static void SetClock(int64_t year, int64_t month, int64_t date, int64_t hour, int64_t minute) {
    TDate now = DateFields(year, month, date, hour, minute);
    SetRealClock(static_cast<unsigned long>(now.TotalMinutes()));
  }
  // A text of the given length for the test hook (its characters do not matter to it).
  const UniChar* Blank(unsigned long length) {
    fText.assign(length + 1, 'x');
    gText = fText.data();
    return gText;
  }
  long Fields(TDate& d, unsigned long length, unsigned long* consumed) {
    return d.StringToDateFields(Blank(length), consumed, length);
  }
  long Date(TDate& d, unsigned long length, unsigned long* consumed) {
    return d.StringToDate(Blank(length), consumed, length);
  }

  std::vector<UniChar> fText;
};

TEST_F(DateParsingTest, MorningAndEveningMarkersMoveTheHour) {
  TDate d;
  unsigned long consumed = 0;
  // Fields no token supplies stay -1, and 2 pm becomes hour 14. The result is 0 when the whole
  // text is consumed, 2 when characters are left over, and -1 when nothing is recognised.
  gParses = {{kTime, 0, {{kTokenHour, "2"}, {kTokenMinute, "30"}, {kTokenEvening, "pm"}}, 7}};
  EXPECT_EQ(Fields(d, 7, &consumed), 0);
  EXPECT_EQ(consumed, 7u);
  EXPECT_EQ(ShowDate(d), "-1--1--1 14:30:-1 w-1");
  // 12 am is hour 0, not 12. Only 8 of the 10 characters are claimed, hence the result 2.
  gParses = {{kTime, 0, {{kTokenHour, "12"}, {kTokenMinute, "10"}, {kTokenMorning, "am"}}, 8}};
  EXPECT_EQ(Fields(d, 10, &consumed), 2);
  EXPECT_EQ(d.hour, 0);
}

TEST_F(DateParsingTest, TheLongerParseWinsAndTheOtherReadsTheRest) {
  TDate d;
  unsigned long consumed = 0;
  // The date parse claims 4 characters against 2, so the time dictionary reads on at offset 4 and
  // 4 + 5 = 9 are consumed. The date entry at offset 2 would apply only if the time parse had won;
  // the year staying -1 shows it was not used. Hour 3 from the losing parse gives way to 9.
  gParses = {{kTime, 0, {{kTokenHour, "3"}}, 2},
             {kDate, 0, {{kTokenMonth, "3"}, {kTokenDate, "7"}}, 4},
             {kTime, 4, {{kTokenHour, "9"}, {kTokenMinute, "15"}}, 5},
             {kDate, 2, {{kTokenYear, "2001"}}, 1}};
  EXPECT_EQ(Fields(d, 9, &consumed), 0);
  EXPECT_EQ(consumed, 9u);
  EXPECT_EQ(ShowDate(d), "-1-3-7 9:15:-1 w-1");
  // On a tie the time parse wins, and the date dictionary reads on after it.
  gParses = {{kTime, 0, {{kTokenHour, "3"}}, 2},
             {kDate, 0, {{kTokenMonth, "3"}}, 2},
             {kDate, 2, {{kTokenYear, "2001"}}, 4}};
  EXPECT_EQ(Fields(d, 8, &consumed), 2);
  EXPECT_EQ(consumed, 6u);
  // The month of the losing date parse leaves no trace, and neither do the fields d held from the
  // first call.
  EXPECT_EQ(ShowDate(d), "2001--1--1 3:-1:-1 w-1");
}

TEST_F(DateParsingTest, TwoDigitYearsFallInTheCurrentCentury) {
  struct Case {
    int64_t clockYear;
    const char* year;
    int64_t expected;
  } cases[] = {
      {2026, "05", 2005}, {2026, "19", 2019}, {1995, "05", 2005}, {1995, "25", 1925}, {2026, "99", 2099}};
  for (const Case& c : cases) {
    // The clock must be set before parsing, because the century is chosen while the year is being
    // read.
    SetClock(c.clockYear, 6, 1, 0, 0);
    gParses = {{kDate, 0, {{kTokenYear, c.year}}, 2}};
    TDate d;
    unsigned long consumed = 0;
    EXPECT_EQ(Fields(d, 2, &consumed), 0);
    EXPECT_EQ(d.year, c.expected) << c.year << " in " << c.clockYear;
  }
}

TEST_F(DateParsingTest, RejectedTokensMakeTheParseRecogniseNothing) {
  for (TestToken token :
       {TestToken{kTokenYear, "150"}, TestToken{kTokenYear, "2100"}, TestToken{kTokenMonth, "13"},
        TestToken{kTokenDate, "32"}, TestToken{kTokenHour, "25"}, TestToken{kTokenMinute, "60"},
        TestToken{kTokenSecond, "60"}}) {
    gParses = {{kDate, 0, {token}, 4}};
    TDate d;
    // A nonzero start value shows that a failed parse resets the count. The kind is cast to int
    // below because a uint8_t would print as a character.
    unsigned long consumed = 9;
    EXPECT_EQ(Fields(d, 4, &consumed), -1) << static_cast<int>(token.kind) << " " << token.text;
    EXPECT_EQ(consumed, 0u);
  }
  TParseBuffer empty;
  InitParseBuffer(&empty);
  // An empty buffer and an unknown kind both return 1, which is not a rejection, and neither needs
  // a target.
  EXPECT_EQ(ConvertBuffer(&empty, nullptr), 1);
  TParseBuffer unknown{"7", 1, 60};
  EXPECT_EQ(ConvertBuffer(&unknown, nullptr), 1);
  // A count beyond the buffer is cut to its 63 characters.
  TParseBuffer overlong;
  std::memset(overlong.text, '1', sizeof overlong.text);
  overlong.count = 200;
  overlong.kind = kTokenInteger;
  // The target is an untyped pointer whose real type depends on the token kind: a number parser
  // for an integer token, a TDate for date and time tokens.
  TNumberParser parser;
  EXPECT_EQ(ConvertBuffer(&overlong, &parser), 1);
  EXPECT_DOUBLE_EQ(parser.fInteger, std::strtod(std::string(63, '1').c_str(), nullptr));
}

TEST_F(DateParsingTest, StringToDateFillsInFromTheClock) {
  TDate d;
  unsigned long consumed = 0;
  // A weekday alone means its next occurrence, counting today: from Wednesday the 16th, Monday is
  // the 21st, while Wednesday is the 16th itself. The time comes from the clock.
  gParses = {{kDate, 0, {{kTokenFirstWeekday + 1, "Monday"}}, 6}};
  EXPECT_EQ(Date(d, 6, &consumed), 0);
  EXPECT_EQ(ShowDate(d), "2026-12-21 10:30:0 w1");
  gParses = {{kDate, 0, {{kTokenFirstWeekday + 3, "Wednesday"}}, 9}};
  EXPECT_EQ(Date(d, 9, &consumed), 0);
  EXPECT_EQ(ShowDate(d), "2026-12-16 10:30:0 w3");
  // The 45 seconds do not reach the result, which has second 0.
  gParses = {{kTime, 0, {{kTokenHour, "14"}, {kTokenMinute, "20"}, {kTokenSecond, "45"}}, 8}};
  EXPECT_EQ(Date(d, 8, &consumed), 0);
  EXPECT_EQ(ShowDate(d), "2026-12-16 14:20:0 w3");
  // Once an hour is given, the missing minute becomes 0 instead of the clock's 30.
  gParses = {{kTime, 0, {{kTokenHour, "14"}}, 2}};
  EXPECT_EQ(Date(d, 2, &consumed), 0);
  EXPECT_EQ(ShowDate(d), "2026-12-16 14:0:0 w3");
  // Month names count from 0 at January, so + 2 is month 3. The weekday is worked out for the
  // completed date, not taken from the clock.
  gParses = {{kDate, 0, {{kTokenFirstMonthName + 2, "March"}, {kTokenDate, "7"}}, 7}};
  EXPECT_EQ(Date(d, 12, &consumed), 2);
  EXPECT_EQ(ShowDate(d), "2026-3-7 10:30:0 w6");
  gParses = {{kDate, 0, {{kTokenTomorrow, "tomorrow"}}, 8}};
  EXPECT_EQ(Date(d, 8, &consumed), 0);
  EXPECT_EQ(ShowDate(d), "2026-12-17 10:30:0 w4");
  gParses = {};
  EXPECT_EQ(Date(d, 8, &consumed), -1);
  // A failure leaves every field at -1, with nothing filled in from the clock.
  EXPECT_EQ(ShowDate(d), "-1--1--1 -1:-1:-1 w-1");
}

TEST_F(DateParsingTest, StringToTimeReadsOnlyATime) {
  const UniChar* text = Blank(8);
  TDate d;
  unsigned long consumed = 0;
  // The date entry claims all 8 characters and would win in StringToDate. Here it is ignored, so
  // only 1 character is consumed and the result is 2.
  gParses = {{kTime, 0, {{kTokenHour, "9"}}, 1}, {kDate, 0, {{kTokenYear, "2001"}}, 8}};
  EXPECT_EQ(d.StringToTime(text, &consumed, 8), 2);
  EXPECT_EQ(ShowDate(d), "2026-12-16 9:0:0 w3");
  gParses = {};
  EXPECT_EQ(d.StringToTime(text, &consumed, 8), -1);
  // Unlike StringToDate, a failure here leaves the fields at 0, not -1.
  EXPECT_EQ(ShowDate(d), "0-0-0 0:0:0 w0");
}

TEST_F(DateParsingTest, DateFramesCarryTheParsedFieldsAndTheStatus) {
  const UniChar* text = Blank(8);
  TDate d;
  unsigned long consumed = 0;
  gParses = {{kDate, 0, {{kTokenMonth, "3"}, {kTokenDate, "7"}}, 4}};
  RefVar frame(d.StringToDateFrame(text, &consumed, 8));
  EXPECT_EQ(LocaleFrameSlot(frame, "status"), MAKEINT(2));
  // No token gave a year, yet the slot holds a number, and not the clock's 2026. The hour, also
  // not given, is nil.
  EXPECT_EQ(LocaleFrameSlot(frame, "year"), MAKEINT(2920));
  EXPECT_EQ(LocaleFrameSlot(frame, "month"), MAKEINT(3));
  EXPECT_EQ(LocaleFrameSlot(frame, "Date"), MAKEINT(7));
  EXPECT_TRUE(ISNIL(LocaleFrameSlot(frame, "hour")));
  gParses = {};
  frame = d.StringToDateFrame(text, &consumed, 8);
  // A failed parse still returns a frame, so callers have to look at status; the year slot is then
  // nil.
  EXPECT_EQ(LocaleFrameSlot(frame, "status"), MAKEINT(-1));
  EXPECT_TRUE(ISNIL(LocaleFrameSlot(frame, "year")));
}

TEST_F(DateParsingTest, WithoutTheHookNothingIsRecognised) {
  gParseStringProc = nullptr;
  // This entry would match, so the failure comes from the absent hook alone.
  gParses = {{kDate, 0, {{kTokenMonth, "3"}}, 4}};
  TDate d;
  unsigned long consumed = 5;
  EXPECT_EQ(Fields(d, 4, &consumed), -1);
  EXPECT_EQ(consumed, 0u);
  consumed = 5;
  // The direct call must also clear the count itself, as there is no hook to do it. gText still
  // points to the text that Fields made above.
  EXPECT_EQ(CallParseString(kDate, &d, gText, &consumed, 4), -1);
  EXPECT_EQ(consumed, 0u);
}

}  // namespace
