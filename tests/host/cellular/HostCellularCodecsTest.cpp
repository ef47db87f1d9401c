// The cellular module's text conversions: UCS2 hexadecimal both ways, time stamps, the "+CMGR:" header,
// the UCS2 body test and GSM-7 folding, each over a table of edge cases; UCS2 and time stamps also over
// seeded random inputs against python3's utf-16-be codec and datetime.
#include "host/cellular/HostCellularCodecs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace host_cellular_codecs_test {
namespace {

struct UCS2ToUTF8Case {
  const char* hex;
  bool ok;
  const char* utf8;
};

TEST(HostCellularCodecsTest, UCS2HexToUTF8AcceptsPairsAndRefusesBadGroups) {
  const UCS2ToUTF8Case cases[] = {
      {"00480069", true, "Hi"},
      {"D83DDE00", true, "\xF0\x9F\x98\x80"},
      {"d83dde00", true, "\xF0\x9F\x98\x80"},
      {"00e9", true, "\xC3\xA9"},
      {"20AC0041", true,
       "\xE2\x82\xAC"
       "A"},
      {"DE00", false, ""},      // a low surrogate alone
      {"D83D", false, ""},      // a high surrogate at the end
      {"D83D0041", false, ""},  // a high surrogate before a unit that is no low one
      {"D83DD83D", false, ""},
      {"0048006", false, ""},  // seven characters
      {"00G8", false, ""},
      {"004", false, ""},
      {"", false, ""},
  };
  for (const UCS2ToUTF8Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(HostCellularUCS2ToUTF8(c.hex, out, sizeof out), c.ok) << c.hex;
    if (c.ok) {
      EXPECT_STREQ(out, c.utf8) << c.hex;
    }
  }
}

TEST(HostCellularCodecsTest, UCS2HexToUTF8CutsAtACharacterBoundaryWhenTheBufferIsShort) {
  char out[8];
  ASSERT_TRUE(HostCellularUCS2ToUTF8("00E900E9", out, 4));
  EXPECT_STREQ(out, "\xC3\xA9");
  ASSERT_TRUE(HostCellularUCS2ToUTF8("D83DDE00", out, 4));
  EXPECT_STREQ(out, "");
  ASSERT_TRUE(HostCellularUCS2ToUTF8("0041D83DDE00", out, 5));
  EXPECT_STREQ(out, "A");
  ASSERT_TRUE(HostCellularUCS2ToUTF8("00410042", out, 1));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(HostCellularUCS2ToUTF8("0041", out, 0));
}

struct UTF8ToUCS2Case {
  const char* utf8;
  bool ok;
  const char* hex;
};

TEST(HostCellularCodecsTest, UTF8ToUCS2HexWritesUpperCaseUnitsAndRefusesBadSequences) {
  const UTF8ToUCS2Case cases[] = {
      {"\xC3\xA9", true, "00E9"},
      {"Hi", true, "00480069"},
      {"\xF0\x9F\x98\x80", true, "D83DDE00"},
      {"\xEF\xBF\xBF", true, "FFFF"},
      {"\xC0\x80", true, "0000"},      // an overlong form is taken as it comes
      {"\xED\xA0\x80", true, "D800"},  // so is an encoded surrogate
      {"", false, ""},
      {"A\xC3(", false, "0041"},  // a bad continuation byte: the units before it stay
      {"A\x80", false, "0041"},   // a continuation byte as a lead byte
      {"\xF8\x80\x80\x80\x80", false, ""},
      {"\xE2\x80", false, ""},  // a sequence cut by the end of the text
  };
  for (const UTF8ToUCS2Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(HostCellularUTF8ToUCS2(c.utf8, out, sizeof out), c.ok) << c.hex;
    EXPECT_STREQ(out, c.hex);
  }
}

TEST(HostCellularCodecsTest, UTF8ToUCS2HexNeedsRoomForEveryUnitAndTheNul) {
  std::vector<char> out(704);
  std::string fits(175, 'a');
  EXPECT_TRUE(HostCellularUTF8ToUCS2(fits.c_str(), out.data(), out.size()));
  EXPECT_EQ(std::string(out.data()).size(), 700u);
  std::string tooLong(176, 'a');
  EXPECT_FALSE(HostCellularUTF8ToUCS2(tooLong.c_str(), out.data(), out.size()));
  EXPECT_EQ(std::string(out.data()).size(), 700u);
  // A surrogate pair whose low half does not fit leaves the high half written and fails.
  char small[8];
  EXPECT_FALSE(HostCellularUTF8ToUCS2("\xF0\x9F\x98\x80", small, sizeof small));
  EXPECT_STREQ(small, "D83D");
}

struct StampCase {
  const char* text;
  bool ok;
  int64_t seconds;
  int offset;
  bool hasZone;
};

TEST(HostCellularCodecsTest, ParseStampGivesUTCSecondsLessTheZone) {
  const StampCase cases[] = {
      {"24/05/15,10:20:30+08", true, 1715761230, 120, true},
      {"24/05/15,10:20:30", true, 1715768430, 0, false},
      {"24/05/15,10:20:30-20", true, 1715768430 + 300 * 60, -300, true},
      {"00/01/01,00:00:00", true, 946684800, 0, false},
      {"00/02/29,00:00:00", true, 951782400, 0, false},
      {"24/01/32,00:00:00", true, 1706745600, 0, false},  // 32 January is 1 February
      {"24/12/31,23:59:60", true, 1735689600, 0, false},  // the second carries into the new year
      {"24/05/15,25:00:00", true, 1715734800 + 86400, 0, false},
      {"24/13/15,10:20:30", false, 0, 0, false},
      {"24/00/15,10:20:30", false, 0, 0, false},
      {"24/05/15,10:20", false, 0, 0, false},
      {"24-05-15,10:20:30", false, 0, 0, false},
      {"", false, 0, 0, false},
  };
  for (const StampCase& c : cases) {
    int64_t seconds = -7;
    int offset = -7;
    bool hasZone = true;
    EXPECT_EQ(HostCellularParseStamp(c.text, &seconds, &offset, &hasZone), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.text;
      EXPECT_EQ(offset, c.offset) << c.text;
      EXPECT_EQ(hasZone, c.hasZone) << c.text;
    } else {
      EXPECT_EQ(seconds, -7) << c.text;
      EXPECT_EQ(offset, -7) << c.text;
      EXPECT_TRUE(hasZone) << c.text;
    }
  }
}

// Numbers beyond the range of int are held at its limits, so the sum stays defined.
TEST(HostCellularCodecsTest, ParseStampTakesHugeNumbersWithoutOverflow) {
  int64_t seconds = 0;
  int offset = 0;
  bool hasZone = false;
  EXPECT_TRUE(
      HostCellularParseStamp("99999999999/12/99999999999,99999999999:-99999999999:99999999999"
                             "+99999999999",
                             &seconds, &offset, &hasZone));
  EXPECT_TRUE(hasZone);
  EXPECT_EQ(offset, INT_MAX);
}

struct CMGRCase {
  const char* line;
  const char* number;
  const char* stamp;
  int dcs;
};

TEST(HostCellularCodecsTest, ParseCMGRFindsSenderStampAndCodingScheme) {
  const CMGRCase cases[] = {
      {"+CMGR: \"REC UNREAD\",\"+4917012345678\",,\"24/05/15,10:20:30+08\",145,4,0,8,\"+4917000\",145,4",
       "+4917012345678", "24/05/15,10:20:30+08", 8},
      {"+CMGR: \"REC READ\",\"+4917012345678\",\"Anna\",\"24/05/15,10:20:30+08\",145,4,0,0", "+4917012345678",
       "24/05/15,10:20:30+08", 0},
      {"+CMGR: \"REC READ\",\"12345\",\"\",\"24/05/15,10:20:30-04\",129,4,0,24", "12345",
       "24/05/15,10:20:30-04", 24},
      {"+CMGR: \"REC READ\",\"12345\",,\"24/05/15,10:20:30+08\"", "12345", "24/05/15,10:20:30+08", -1},
      {"+CMGR: \"REC READ\",\"12345\",,\"24/05/15,10:20:30+08\",145,4,0", "12345", "24/05/15,10:20:30+08",
       -1},
      {"+CMGR: \"REC READ\",\"12345\",,\"24/05/15,10:20:30+08\",145,4,0,\"8\"", "12345",
       "24/05/15,10:20:30+08", -1},
      {"+CMGR: \"REC READ\",\"12345\",,\"24/05/15,10:20:30+08\",145,\"4,0,8", "12345", "24/05/15,10:20:30+08",
       -1},
      {"+CMGR: \"REC READ\",\"12345\",,\"24/05/15,10:20:30+08\",145,4,0, 8", "12345", "24/05/15,10:20:30+08",
       -1},
      {"+CMGR: 0,,22", "", "", -1},
      {"+CMGR: \"REC READ\"", "", "", -1},
      {"+CMGR: \"REC READ\",\"12345", "12345", "", -1},
      {"+CMGR: \"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"24/05/15,10:20:30\",1,2,3,4", "b", "", -1},
      {"+CMGR: \"a\",\"b\",\"c\",\"d\",\"e\",\"24/05/15,10:20:30\",1,2,3,4", "b", "24/05/15,10:20:30", 4},
  };
  for (const CMGRCase& c : cases) {
    char number[32] = "unchanged";
    char stamp[40] = "unchanged";
    int dcs = 99;
    HostCellularParseCMGR(c.line, number, sizeof number, stamp, sizeof stamp, &dcs);
    EXPECT_STREQ(number, c.number) << c.line;
    EXPECT_STREQ(stamp, c.stamp) << c.line;
    EXPECT_EQ(dcs, c.dcs) << c.line;
  }
}

TEST(HostCellularCodecsTest, ParseCMGRKeepsEveryOutputInsideItsSize) {
  std::string longField(100, '7');
  std::string line =
      "+CMGR: \"REC READ\",\"" + longField + "\",,\"24/05/15,10:20:30+08" + longField + "\",145,4,0,8";
  char number[32];
  char stamp[12];
  int dcs = 0;
  HostCellularParseCMGR(line.c_str(), number, sizeof number, stamp, sizeof stamp, &dcs);
  EXPECT_EQ(std::string(number), longField.substr(0, 31));
  EXPECT_STREQ(stamp, "24/05/15,10");
  // The stamp field is read to 39 characters, which end inside it: the rest of the field stands
  // between them and the comma, and its closing quote comes before the fourth comma.
  EXPECT_EQ(dcs, -1);
  char none[1] = {'x'};
  HostCellularParseCMGR(line.c_str(), none, 1, none, 1, nullptr);
  EXPECT_EQ(none[0], 0);
}

TEST(HostCellularCodecsTest, BodyWithoutCodingSchemeIsUCS2OnlyWithAHexLetter) {
  const std::pair<const char*, bool> cases[] = {
      {"1234", false}, {"00E9", true},  {"0041", false},    {"00e9", true},   {"00E", false},
      {"", false},     {"00G9", false}, {"00E9004", false}, {"hello", false}, {"ABCDEFAB", true},
  };
  for (const auto& [body, ucs2] : cases)
    EXPECT_EQ(HostCellularBodyLooksUCS2(body), ucs2) << body;
}

TEST(HostCellularCodecsTest, CodingSchemeIsUCS2WhenBitsTwoAndThreeReadBinaryTen) {
  const std::pair<int, bool> cases[] = {{8, true},   {24, true},  {0, false},   {4, false},
                                        {12, false}, {-1, false}, {0x48, true}, {0xF4, false}};
  for (const auto& [dcs, ucs2] : cases)
    EXPECT_EQ(HostCellularCodingIsUCS2(dcs), ucs2) << dcs;
}

TEST(HostCellularCodecsTest, FoldingReplacesTypographicCharactersAndMarksTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"\xE2\x80\x9CHi\xE2\x80\x9D\xE2\x80\xA6 \xE2\x80\x93 ok", "\"Hi\"... - ok"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr??e"},
      {"\xE2\x80\x98it\xE2\x80\x99s\xE2\x80\x94", "'it's-"},
      {"\xF0\x9F\x98\x80!", "?!"},
      {"\x80x", "?x"},
      {"a\xE2\x80", "a?"},  // a sequence cut by the end of the text
      {"a\xF0", "a?"},
  };
  for (const auto& [text, folded] : cases) {
    char out[kHostCellGSM7Size];
    HostCellularFoldToGSM7(text, out);
    EXPECT_STREQ(out, folded) << folded;
  }
}

TEST(HostCellularCodecsTest, FoldingKeepsItsLimits) {
  struct LimitCase {
    size_t before;
    const char* character;
    const char* tail;
  };
  const LimitCase cases[] = {
      {637, "\xE2\x80\x9C", "\""},   // a one-character replacement up to 637 characters
      {638, "\xE2\x80\x9C", "?"},    // then a "?"
      {635, "\xE2\x80\xA6", "..."},  // the ellipsis up to 635
      {636, "\xE2\x80\xA6", "?"},
      {638, "\xC3\xBC", "?"},
      {639, "\xC3\xBC", ""},  // nothing after 639 characters
      {700, "", ""},
  };
  for (const LimitCase& c : cases) {
    std::string text = std::string(c.before, 'a') + c.character + "zz";
    char out[kHostCellGSM7Size];
    HostCellularFoldToGSM7(text.c_str(), out);
    std::string expected = std::string(std::min<size_t>(c.before, 639), 'a') + c.tail;
    expected += "zz";
    expected.resize(std::min<size_t>(expected.size(), 639));
    EXPECT_EQ(std::string(out), expected) << c.before;
  }
}

// Runs python3 over a file of input lines and answers its output lines.
std::vector<std::string> RunPython(const std::string& program, const std::vector<std::string>& lines) {
  std::string path = ::testing::TempDir() + "cell-codecs-" + std::to_string(getpid()) + ".txt";
  {
    std::ofstream file(path);
    for (const std::string& line : lines)
      file << line << '\n';
  }
  std::string command = std::string(VELTOR_DEBIAN_PYTHON_COMMAND) + " -c '" + program + "' " + path;
  std::vector<std::string> output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe != nullptr) {
    std::string all;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
      all.append(chunk, n);
    pclose(pipe);
    std::istringstream stream(all);
    std::string line;
    while (std::getline(stream, line))
      output.push_back(line);
  }
  std::remove(path.c_str());
  return output;
}

std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::string UTF8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// Random texts from every plane (ASCII, the rest of the basic plane and astral characters, surrogates
// and NUL left out) through UTF-8 to UCS2 hexadecimal, compared with python3's utf-16-be; then python3's
// digits, in lower case, back to UTF-8.
TEST(HostCellularCodecsTest, UCS2HexAgreesWithPythonUTF16BigEndian) {
  std::mt19937 random(1105);
  std::vector<std::string> texts;
  std::vector<std::string> lines;
  for (int i = 0; i < 400; ++i) {
    std::string text;
    int length = 1 + static_cast<int>(random() % 40);
    for (int j = 0; j < length; ++j) {
      char32_t c;
      switch (random() % 3) {
        case 0:
          c = 1 + random() % 0x7F;
          break;
        case 1:
          c = 0x80 + random() % (0xFFFF - 0x80 + 1);
          break;
        default:
          c = 0x10000 + random() % (0x10FFFF - 0x10000 + 1);
          break;
      }
      if (c >= 0xD800 && c <= 0xDFFF) c -= 0x800;
      text += UTF8Of(c);
    }
    texts.push_back(text);
    lines.push_back(HexOf(text));
  }
  std::vector<std::string> theirs = RunPython(
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    print(bytes.fromhex(line.strip()).decode(\"utf-8\").encode(\"utf-16-be\").hex().upper())\n",
      lines);
  ASSERT_EQ(theirs.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    char hex[400];
    ASSERT_TRUE(HostCellularUTF8ToUCS2(texts[i].c_str(), hex, sizeof hex)) << lines[i];
    EXPECT_EQ(std::string(hex), theirs[i]) << lines[i];
    std::string lower = theirs[i];
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    char utf8[200];
    ASSERT_TRUE(HostCellularUCS2ToUTF8(lower.c_str(), utf8, sizeof utf8)) << lower;
    EXPECT_EQ(std::string(utf8), texts[i]) << lower;
  }
}

// Random stamps from 2000 to 2099 with random zones, a part of them with days, hours, minutes and
// seconds past their ranges, against python3's datetime: the first of the month in the stamp's zone
// plus the rest as a time delta, so that values past their range carry over as ours do.
TEST(HostCellularCodecsTest, ParseStampAgreesWithPythonDatetime) {
  std::mt19937 random(24105);
  std::vector<std::string> stamps;
  std::vector<std::string> lines;
  for (int i = 0; i < 3000; ++i) {
    bool carry = i % 4 == 0;
    int year = static_cast<int>(random() % 100);
    int month = 1 + static_cast<int>(random() % 12);
    int day = 1 + static_cast<int>(random() % (carry ? 99 : 28));
    int hour = static_cast<int>(random() % (carry ? 99 : 24));
    int minute = static_cast<int>(random() % (carry ? 99 : 60));
    int second = static_cast<int>(random() % (carry ? 99 : 60));
    bool zone = random() % 4 != 0;
    int quarters = zone ? static_cast<int>(random() % 105) - 48 : 0;
    char stamp[48];
    int n = std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d,%02d:%02d:%02d", year, month, day, hour,
                          minute, second);
    if (zone) std::snprintf(stamp + n, sizeof stamp - n, "%+03d", quarters);
    stamps.push_back(stamp);
    lines.push_back(std::to_string(year) + " " + std::to_string(month) + " " + std::to_string(day) + " " +
                    std::to_string(hour) + " " + std::to_string(minute) + " " + std::to_string(second) + " " +
                    std::to_string(quarters));
  }
  std::vector<std::string> theirs = RunPython(
      "import sys\n"
      "from datetime import datetime, timedelta, timezone\n"
      "for line in open(sys.argv[1]):\n"
      "    y, mo, d, h, mi, s, q = map(int, line.split())\n"
      "    start = datetime(2000 + y, mo, 1, tzinfo=timezone(timedelta(minutes=15 * q)))\n"
      "    t = start + timedelta(days=d - 1, hours=h, minutes=mi, seconds=s)\n"
      "    print(int(t.timestamp()), 15 * q)\n",
      lines);
  ASSERT_EQ(theirs.size(), stamps.size());
  for (size_t i = 0; i < stamps.size(); ++i) {
    int64_t seconds = 0;
    int offset = 0;
    bool hasZone = false;
    ASSERT_TRUE(HostCellularParseStamp(stamps[i].c_str(), &seconds, &offset, &hasZone)) << stamps[i];
    EXPECT_EQ(std::to_string(seconds) + " " + std::to_string(offset), theirs[i]) << stamps[i];
    EXPECT_EQ(hasZone, stamps[i].size() > 17) << stamps[i];
  }
}

}  // namespace
}  // namespace host_cellular_codecs_test
