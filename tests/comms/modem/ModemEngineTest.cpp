// The modem's command texts, response table and parsing rules, dial chunks, dial preferences,
// capability lists and page fill arithmetic, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comms/modem/ModemEngine.h"
#include "comms/tools/CommErrors.h"

namespace modem_engine_test {
namespace {

// Builds the string from the stored length and not up to a terminator, so a wrong length or a
// stray zero byte shows up as a mismatch in the comparisons below.
std::string Text(const ModemCommandLine& line) {
  return std::string(line.text, line.length);
}

// Pairs a command code with the exact text it must produce, including the closing carriage return.
struct CommandCase {
  long code;
  const char* expected;
};

// Every command with the argument area "ABCDEFGH" (or the string "LABEL").
TEST(ModemCommands, EveryCodeBuildsItsText) {
  // The code decides how many argument bytes a command takes: 35 sends "A", 86 sends "A,B" under
  // the same AT+FCQ name, 83 and 103 take four fields, and 39, 43, 73 and 75 take eight. Some
  // codes share a text, such as 44 and 67 (AT+FDR) or 45 and 66 (AT+FDT), so a text can't be
  // mapped back to a single code.
  const CommandCase cases[] = {
      {1, "AT&FE0V1\r"},
      {4, "ATH0\r"},
      {5, "ATA\r"},
      {6, "ATO0\r"},
      {7, "ATI0\r"},
      {8, "ATI3\r"},
      {9, "ATI4\r"},
      {10, "ATI5\r"},
      {11, "AT%J&P1%D0\r"},
      {19, "AT\r"},
      {22, "AT+FCLASS=?\r"},
      {23, "AT+FTM=?\r"},
      {24, "AT+FTH=?\r"},
      {25, "AT+FRM=?\r"},
      {26, "AT+FRH=?\r"},
      {28, "ATX1H1\r"},
      {30, "ATX1\r"},
      {32, "AT+FAA=0\r"},
      {33, "AT+FBOR=A\r"},
      {35, "AT+FCQ=A\r"},
      {36, "AT+FCQ=?\r"},
      {37, "AT+FCR=A\r"},
      {38, "AT+FCR=?\r"},
      {40, "AT+FDCC=?\r"},
      {41, "AT+FDFFC=A\r"},
      {42, "AT+FDFFC=?\r"},
      {44, "AT+FDR\r"},
      {45, "AT+FDT\r"},
      {46, "AT+FECM=A\r"},
      {47, "AT+FECM=?\r"},
      {48, "AT+FET=A\r"},
      {49, "AT+FK\r"},
      {51, "AT+FLNFC=A\r"},
      {52, "AT+FLNFC=?\r"},
      {53, "AT+FLPL=A\r"},
      {54, "AT+FLPL=?\r"},
      {55, "AT+FMDL?\r"},
      {56, "AT+FMFR?\r"},
      {57, "AT+FMINSP=A\r"},
      {58, "AT+FPTS=A\r"},
      {59, "AT+FREL=A\r"},
      {60, "AT+FREV?\r"},
      {61, "AT+FSPL=A\r"},
      {62, "AT+FVRFC=A\r"},
      {63, "AT+FVRFC=?\r"},
      {64, "AT+FWDFC=A\r"},
      {65, "AT+FWDFC=?\r"},
      {66, "AT+FDT\r"},
      {67, "AT+FDR\r"},
      {68, "AT+FKS\r"},
      {69, "AT+FIP=A\r"},
      {70, "AT+FMI?\r"},
      {71, "AT+FMM?\r"},
      {72, "AT+FMR?\r"},
      {74, "AT+FCC=?\r"},
      {76, "AT+FCS?\r"},
      {79, "AT+FLP=A\r"},
      {80, "AT+FLP?\r"},
      {81, "AT+FSP=A\r"},
      {82, "AT+FSP?\r"},
      {84, "AT+FIE=A\r"},
      {85, "AT+FPS=A\r"},
      {86, "AT+FCQ=A,B\r"},
      {87, "AT+FCQ?\r"},
      {88, "AT+FLO=A\r"},
      {89, "AT+FPR=A\r"},
      {90, "AT+FPP=A\r"},
      {91, "AT+FBO=A\r"},
      {92, "AT+FEA=A\r"},
      {94, "AT+FCR=A\r"},
      {95, "AT+FCR?\r"},
      {96, "AT+FBU=A\r"},
      {98, "AT+FAA=A\r"},
      {99, "AT+FCT=A\r"},
      {100, "AT+FHS?\r"},
      {101, "AT+FRY=A\r"},
      {102, "AT+FMS=A\r"},
      {104, "AT+FBS?\r"},
      {39, "AT+FDCC=A,B,C,D,E,F,G,H\r"},
      {43, "AT+FDIS=A,B,C,D,E,F,G,H\r"},
      {73, "AT+FCC=A,B,C,D,E,F,G,H\r"},
      {75, "AT+FIS=A,B,C,D,E,F,G,H\r"},
      {83, "AT+FNR=A,B,C,D\r"},
      {103, "AT+FFC=A,B,C,D\r"},
      {97, "AT+FRQ=A,B\r"},
  };
  // Eight distinct letters let a swapped, repeated or skipped field show in the text. The
  // remaining 24 bytes are zero.
  uint8_t area[32] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  ModemCommandArgs args;
  args.argArea = area;
  args.argAreaSize = sizeof area;
  for (const CommandCase& c : cases) {
    // A fresh line for each code keeps text left by an earlier command from hiding a builder that
    // writes nothing.
    ModemCommandLine line;
    ASSERT_EQ(ModemCommandLineFor(c.code, args, line), 0) << c.code;
    EXPECT_EQ(Text(line), c.expected) << c.code;
  }
}

TEST(ModemCommands, QuotedStringsStopAtTwentyCharactersAndTheCopysEnd) {
  const CommandCase cases[] = {{34, "AT+FCIG=\"LABEL\"\r"},
                               {50, "AT+FLID=\"LABEL\"\r"},
                               {77, "AT+FLI=\"LABEL\"\r"},
                               {78, "AT+FPI=\"LABEL\"\r"}};
  // The zero bytes after LABEL act as the terminator, so the quoted string ends after five
  // characters although the area holds 32.
  uint8_t area[32] = {'L', 'A', 'B', 'E', 'L'};
  ModemCommandArgs args;
  args.argArea = area;
  args.argAreaSize = sizeof area;
  for (const CommandCase& c : cases) {
    ModemCommandLine line;
    ASSERT_EQ(ModemCommandLineFor(c.code, args, line), 0);
    EXPECT_EQ(Text(line), c.expected);
  }
  // Without a terminator the string ends after 20 characters, inside the copy.
  std::memset(area, 'x', sizeof area);
  ModemCommandLine line;
  ASSERT_EQ(ModemCommandLineFor(77, args, line), 0);
  EXPECT_EQ(Text(line), "AT+FLI=\"" + std::string(20, 'x') + "\"\r");
  // An area cut short ends the string there.
  args.argAreaSize = 3;
  // The area still holds nothing but 'x', so the smaller size alone has to end the string at three
  // characters. Both limits apply, and the lower one wins.
  ASSERT_EQ(ModemCommandLineFor(77, args, line), 0);
  EXPECT_EQ(Text(line), "AT+FLI=\"xxx\"\r");
}

// Every command code's line and every modulation's text and rate, as one text: the rows' texts read
// the same wherever the table keeps them.
TEST(ModemCommands, EveryCodeAndModulationReadsItsRow) {
  uint8_t area[32] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
  ModemCommandArgs args;
  args.argArea = area;
  args.argAreaSize = sizeof area;
  // Commands that take a modulation read this word and not the argument area. Bit 8 stands for
  // "72", so their rows get a real text here.
  args.argWord = 8;
  std::string all;
  // The range starts below the first code and runs past 104, the highest one listed above, so
  // refused codes are recorded too, with their error and an empty text. Giving a new code below
  // 130 a text therefore changes the size and hash checked at the end.
  for (long code = -1; code < 130; ++code) {
    ModemCommandLine line;
    long error = ModemCommandLineFor(code, args, line);
    all += std::to_string(code) + ":" + std::to_string(error) + ":" + (error == 0 ? Text(line) : "") + "\n";
  }
  // Visits 0 and then the powers of two up to 8192. Zero needs its own step to 1, because doubling
  // it would never move on. The known modulation bits end at 4096, so 0 and 8192 check the values
  // just outside them.
  for (unsigned long bit = 0; bit <= 8192; bit = bit == 0 ? 1 : bit * 2) {
    const char* text = ModulationString(bit);
    all += std::to_string(bit) + "=" + (text != nullptr ? text : "-") + "@" +
           std::to_string(GetModBaudRate(bit)) + "\n";
  }
  // This is 64-bit FNV-1a: xor in the byte, then multiply by the prime. The order of the two steps
  // matters, and the unsigned wraparound is part of the algorithm.
  uint64_t hash = 14695981039346656037ULL;
  // The bytes are taken as unsigned, since a negative char would be sign-extended and disturb the
  // upper bits of the hash.
  for (unsigned char c : all) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  // The size and the hash both cover the whole text, so changing one row breaks at least the hash.
  // A failure prints the full text, which can be compared with a previous run to find the row
  // before new numbers are entered.
  EXPECT_EQ(all.size(), 2103u) << all;
  EXPECT_EQ(hash, 16089030265338579570ULL) << all;
}

TEST(ModemCommands, CodesOutsideTheTableAreRefused) {
  ModemCommandArgs args;
  // Covers both sides of the table and gaps inside it: 105 comes directly after the last accepted
  // code, while 13, 18, 31 and 93 lie between accepted ones.
  for (long code : {-1L, 0L, 13L, 18L, 31L, 93L, 105L, 1000L}) {
    ModemCommandLine line;
    EXPECT_EQ(ModemCommandLineFor(code, args, line), kCommToolNotSupported) << code;
  }
}

TEST(ModemCommands, ClassModulationRegisterAndTelephonyArguments) {
  ModemCommandArgs args;
  ModemCommandLine line;
  // The service class is compared as a whole value and not tested bit by bit: 7 contains the bits
  // 2 and 4 but still gives class 0, as does 1.
  const std::pair<unsigned long, const char*> classes[] = {{2, "AT+FCLASS=1\r"},
                                                           {4, "AT+FCLASS=2\r"},
                                                           {8, "AT+FCLASS=2.0\r"},
                                                           {1, "AT+FCLASS=0\r"},
                                                           {7, "AT+FCLASS=0\r"}};
  for (const auto& [value, expected] : classes) {
    args.serviceClass = value;
    ASSERT_EQ(ModemCommandLineFor(kCmdSetClass, args, line), 0);
    EXPECT_EQ(Text(line), expected);
  }
  // A value that is not exactly one known bit, such as 3 or 0, gives an empty modulation text. The
  // command is still built without an error, so the caller has to check the modulation beforehand.
  const std::pair<unsigned long, const char*> mods[] = {
      {1, "3"},      {2, "24"},     {4, "48"},     {8, "72"},   {16, "73"},
      {32, "74"},    {64, "96"},    {128, "97"},   {256, "98"}, {512, "121"},
      {1024, "122"}, {2048, "145"}, {4096, "146"}, {3, ""},     {0, ""}};
  for (const auto& [bit, text] : mods) {
    args.argWord = bit;
    ASSERT_EQ(ModemCommandLineFor(kCmdFTH, args, line), 0);
    EXPECT_EQ(Text(line), std::string("AT+FTH=") + text + "\r");
    ASSERT_EQ(ModemCommandLineFor(kCmdFRM, args, line), 0);
    EXPECT_EQ(Text(line), std::string("AT+FRM=") + text + "\r");
  }
  // Several modulations share a rate, such as 8, 16 and 32 at 7200, so the rate doesn't identify
  // the modulation. A combination such as 5 gives 0, which callers must not divide by.
  const std::pair<unsigned long, unsigned long> rates[] = {
      {1, 300},    {2, 2400},   {4, 4800},    {8, 7200},     {16, 7200},    {32, 7200},    {64, 9600},
      {128, 9600}, {256, 9600}, {512, 12000}, {1024, 12000}, {2048, 14400}, {4096, 14400}, {5, 0}};
  for (const auto& [bit, rate] : rates)
    EXPECT_EQ(GetModBaudRate(bit), rate) << bit;
  // The command carries the value in tens and does not cut off the remainder: 75 becomes 8 and not
  // 7. The timeout test below adds the same 75 in full.
  args.value = 75;
  ASSERT_EQ(ModemCommandLineFor(kCmdFTS, args, line), 0);
  EXPECT_EQ(Text(line), "AT+FTS=8\r");
  // Register numbers and values are written here without leading zeros, unlike the three-digit
  // fields of the dial preferences command.
  args.sRegister = 7;
  args.sValue = 0;
  ASSERT_EQ(ModemCommandLineFor(kCmdSetRegister, args, line), 0);
  EXPECT_EQ(Text(line), "ATS7=0\r");
  args.sRegister = 40;
  ASSERT_EQ(ModemCommandLineFor(kCmdQueryRegister, args, line), 0);
  EXPECT_EQ(Text(line), "ATS40?\r");
  args.telephonySpeakerOn = true;
  ASSERT_EQ(ModemCommandLineFor(kCmdSpeaker, args, line), 0);
  EXPECT_EQ(Text(line), "ATM1\r");
  args.telephonySpeakerOn = false;
  ASSERT_EQ(ModemCommandLineFor(kCmdSpeaker, args, line), 0);
  EXPECT_EQ(Text(line), "ATM0\r");
  // The digit is appended as an X setting to the hang-up text. It is a character, '3', and not the
  // number 3.
  args.detectionDigit = '3';
  ASSERT_EQ(ModemCommandLineFor(kCmdOnHook, args, line), 0);
  EXPECT_EQ(Text(line), "ATH0X3\r");
  // A question mark in the first argument byte turns the two-field command 86 into its query form.
  // The '5' after it is dropped, so the text is "=?" and not "=?,5".
  uint8_t question[32] = {'?', '5'};
  args.argArea = question;
  args.argAreaSize = sizeof question;
  ASSERT_EQ(ModemCommandLineFor(86, args, line), 0);
  EXPECT_EQ(Text(line), "AT+FCQ=?\r");
}

// The rule depends on the code. A hang-up takes the second argument, or 20000 when the last one is
// true; answer and online give 0; FTS adds its value to the second argument, 500 + 75 = 575; FTM,
// FRM and FTH give a fixed 3200; FRH returns its value unchanged. Code 45 falls back to the third
// argument, 99.
TEST(ModemCommands, TimeoutsByCode) {
  EXPECT_EQ(ModemCommandTimeout(kCmdReset, 2000, 99, 0, false), 2000u);
  EXPECT_EQ(ModemCommandTimeout(kCmdHangUp, 500, 99, 0, false), 500u);
  EXPECT_EQ(ModemCommandTimeout(kCmdHangUp, 500, 99, 0, true), 20000u);
  EXPECT_EQ(ModemCommandTimeout(kCmdAnswer, 500, 99, 0, false), 0u);
  EXPECT_EQ(ModemCommandTimeout(kCmdOnline, 500, 99, 0, false), 0u);
  EXPECT_EQ(ModemCommandTimeout(kCmdFTS, 500, 99, 75, false), 575u);
  EXPECT_EQ(ModemCommandTimeout(kCmdFTM, 500, 99, 0, false), 3200u);
  EXPECT_EQ(ModemCommandTimeout(kCmdFRM, 500, 99, 0, false), 3200u);
  EXPECT_EQ(ModemCommandTimeout(kCmdFTH, 500, 99, 0, false), 3200u);
  EXPECT_EQ(ModemCommandTimeout(kCmdFRH, 500, 99, 4000, false), 4000u);
  EXPECT_EQ(ModemCommandTimeout(45, 500, 99, 0, false), 99u);
}

TEST(ModemCommands, Numbers) {
  char buffer[24];
  EXPECT_EQ(UiToA(0, buffer), 1u);
  EXPECT_STREQ(buffer, "0");
  EXPECT_EQ(UiToA(14400, buffer), 5u);
  EXPECT_STREQ(buffer, "14400");
  // The register form writes exactly three digits, padded with zeros, and no terminator. The array
  // has no room for a fourth byte, which is why the checks pass the length 3. UiToA above does
  // terminate its text and returns the digit count.
  char three[3];
  IToARegisterValue(7, three);
  EXPECT_EQ(std::string(three, 3), "007");
  IToARegisterValue(255, three);
  EXPECT_EQ(std::string(three, 3), "255");
}

// ----- Responses -----

TEST(ModemResponses, EveryRowOfTheTableMatchesItsText) {
  // The table ends at a row with a null text. Counting the rows up to it ties that end marker to
  // kModemRspEntries, so adding a row means updating both.
  size_t rows = 0;
  for (const ModemRspEntry* entry = kModemRspParseTable; entry->text != nullptr; ++entry, ++rows) {
    // The stored length has to agree with the text, or matching would compare too few or too many
    // characters.
    EXPECT_EQ(std::strlen(entry->text), entry->length) << entry->text;
    long expected = entry->code;
    // The second "+FET:" is shadowed by the first.
    if (entry->code == 55) expected = 25;
    EXPECT_EQ(MatchModemRsp(entry->text), expected) << entry->text;
  }
  EXPECT_EQ(rows, kModemRspEntries);
  // Matching goes by prefix, and a text that begins with another one must win over it: "CONNECT
  // 14400" gives 17 and not 1, "+FCON" gives 20 and not 41. Moving a short row ahead of its longer
  // relatives would break these pairs. "OKAY" still counts as OK, "ok" does not because case
  // matters, and an empty line gives 59.
  const std::pair<const char*, long> order[] = {{"CONNECT 14400", 17},
                                                {"CONNECT", 1},
                                                {"+FCON", 20},
                                                {"+FCO", 41},
                                                {"+FCSI: \"x\"", 21},
                                                {"+FCS:0,3,0,2,0,0,0,0", 45},
                                                {"+FVOICE", 40},
                                                {"+FVO", 42},
                                                {"+FPOLL", 34},
                                                {"+FPO", 48},
                                                {"+FHR:1", 27},
                                                {"+FHR", 58},
                                                {"+FHT:1", 28},
                                                {"+FHT", 57},
                                                {"A", 59},
                                                {"", 59},
                                                {"ok", 59},
                                                {"OKAY", 0}};
  for (const auto& [line, code] : order)
    EXPECT_EQ(MatchModemRsp(line), code) << line;
}

// Service class 0 stands for no particular class, so tests that leave it out see the parser
// without the renames and fields that depend on the class.
ModemParsedRsp Parse(const char* line, unsigned long serviceClass = 0) {
  ModemParsedRsp parsed;
  ParseModemRsp(line, serviceClass, parsed);
  return parsed;
}

// Reads up to the first zero byte, so it suits text results. Capability fields are eight bytes
// read by count, and the tests for them don't use it.
std::string DataText(const ModemParsedRsp& parsed) {
  return std::string(reinterpret_cast<const char*>(parsed.data));
}

TEST(ModemResponses, UnmatchedLinesKeepThirtyNineCharacters) {
  ModemParsedRsp parsed = Parse("Some modem 1.0");
  EXPECT_EQ(parsed.code, kRspText);
  EXPECT_EQ(DataText(parsed), "Some modem 1.0");
  // Of 100 characters, 39 are kept and a terminator follows them. The rest is dropped without an
  // error.
  std::string longLine(100, 'z');
  parsed = Parse(longLine.c_str());
  EXPECT_EQ(DataText(parsed), std::string(39, 'z'));
}

TEST(ModemResponses, StationIdentifiers) {
  // The identifier is the text between the quotes, without the spaces at either end but with those
  // inside. It is cut at 20 characters, as the 23-digit case shows. Without an opening quote it is
  // empty, and without a closing one it runs to the end of the line.
  const std::pair<const char*, const char*> cases[] = {
      {"+FCSI: \"  555 1234 \"", "555 1234"},
      {"+FTSI:\"ABC\"", "ABC"},
      {"+FTI: \"x y\"", "x y"},
      {"+FCI: \"12345678901234567890123\"", "12345678901234567890"},
      {"+FCSI: 555", ""},
      {"+FCSI: \"open to the end  ", "open to the end"},
      {"+FCSI: \"\"", ""},
  };
  for (const auto& [line, id] : cases) {
    ModemParsedRsp parsed = Parse(line);
    EXPECT_EQ(DataText(parsed), id) << line;
  }
  EXPECT_EQ(Parse("+FCSI: \"x\"").code, 21);
  EXPECT_EQ(Parse("+FTSI: \"x\"").code, 39);
  EXPECT_EQ(Parse("+FTI: \"x\"").code, 49);
  EXPECT_EQ(Parse("+FCI: \"x\"").code, 50);
}

TEST(ModemResponses, CapabilityFields) {
  // The five responses share one format: exactly eight comma-separated fields, with an optional
  // space after the colon. They are stored as characters, so "0,3,0,2,0,0,0,0" becomes "03020000".
  // With two or nine fields the code itself is replaced by the error, so a caller that checks the
  // code can't take a partial list for a valid one.
  for (const char* prefix : {"+FDCS:", "+FDIS:", "+FDTC:", "+FCS:", "+FIS:"}) {
    ModemParsedRsp parsed = Parse((std::string(prefix) + "0,3,0,2,0,0,0,0").c_str());
    EXPECT_EQ(parsed.code, MatchModemRsp(prefix));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parsed.data), 8), "03020000");
    parsed = Parse((std::string(prefix) + " 1,5,0,2,0,0,0,0").c_str());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parsed.data), 8), "15020000");
    EXPECT_EQ(Parse((std::string(prefix) + "0,3").c_str()).code, kModemErrErrorResponse);
    EXPECT_EQ(Parse((std::string(prefix) + "0,3,0,2,0,0,0,0,1").c_str()).code, kModemErrErrorResponse);
  }
  uint8_t fields[8];
  // Called directly, the field parser accepts a space before the response name but insists on the
  // colon.
  EXPECT_EQ(C2ParseDIS(" +FDIS:1,2,3,4,5,6,7,8", fields), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fields), 8), "12345678");
  EXPECT_EQ(C2ParseDIS("+FDIS 1,2,3,4,5,6,7,8", fields), kModemErrErrorResponse);
}

// The response table finds 25 for either meaning of "+FET:", so the parser has to choose by class:
// class 2.0 turns the code into 55, class 2 keeps 25. Both store the digit as a character, or 0
// when it is missing. Class 1 leaves the data at 0 even when a digit is there.
TEST(ModemResponses, EndOfPageByClass) {
  ModemParsedRsp parsed = Parse("+FET:1", kServiceClass2);
  EXPECT_EQ(parsed.code, 25);
  EXPECT_EQ(parsed.data[0], '1');
  parsed = Parse("+FET: 2", kServiceClass20);
  EXPECT_EQ(parsed.code, 55);
  EXPECT_EQ(parsed.data[0], '2');
  parsed = Parse("+FET:", kServiceClass2);
  EXPECT_EQ(parsed.code, 25);
  EXPECT_EQ(parsed.data[0], 0);
  parsed = Parse("+FET:1", kServiceClass1);
  EXPECT_EQ(parsed.code, 25);
  EXPECT_EQ(parsed.data[0], 0);
}

TEST(ModemResponses, HangUpStatusesAndClass20Renames) {
  // The status is stored as a number and not as characters, so 13 fits in one byte. A missing
  // number reads as 0, the same as a reported status of 0.
  EXPECT_EQ(Parse("+FHNG:13").data[0], 13);
  EXPECT_EQ(Parse("+FHNG:").data[0], 0);
  EXPECT_EQ(Parse("+FHS:25").data[0], 25);
  // The table matches "+FHR:" and "+FHT:" as 27 and 28. Under class 2.0 the parser changes them to
  // 58 and 57, the codes the table gives to the forms without a colon.
  EXPECT_EQ(Parse("+FHR:x", kServiceClass20).code, 58);
  EXPECT_EQ(Parse("+FHT:x", kServiceClass20).code, 57);
  EXPECT_EQ(Parse("+FHR:x", kServiceClass2).code, 27);
  EXPECT_EQ(Parse("+FHT:x", kServiceClass2).code, 28);
}

TEST(ModemResponses, PageTransferStatus) {
  for (const char* line : {"+FPTS:1,2200,0,0", "+FPS:1,2200,0,0"}) {
    ModemParsedRsp parsed = Parse(line);
    FaxClass2FPTS record;
    // The record is copied out because the data is a plain byte array, which need not be aligned
    // for the numbers in the structure.
    std::memcpy(&record, parsed.data, sizeof record);
    // The first field stays a character while the others are converted to numbers, so a comparison
    // with 1 instead of '1' would fail.
    EXPECT_EQ(record.field, '1') << line;
    EXPECT_EQ(record.numbers[0], 2200u);
    EXPECT_EQ(record.numbers[1], 0u);
    EXPECT_EQ(record.numbers[2], 0u);
  }
  // Spaces before the fields are skipped, and numbers that are absent read as 0. With nothing
  // after the colon, even the first field is 0 and not '0'.
  ModemParsedRsp parsed = Parse("+FPTS: 3, 7");
  FaxClass2FPTS record;
  std::memcpy(&record, parsed.data, sizeof record);
  EXPECT_EQ(record.field, '3');
  EXPECT_EQ(record.numbers[0], 7u);
  EXPECT_EQ(record.numbers[1], 0u);
  parsed = Parse("+FPTS:");
  std::memcpy(&record, parsed.data, sizeof record);
  EXPECT_EQ(record.field, 0);
}

TEST(ModemResponses, ErrorsOfResults) {
  // Codes such as 0, 17 and 25 count as success. Code 59, an unmatched line, is an error here, so
  // a command that expects free text in reply has to handle it before asking for the error.
  const std::pair<long, long> cases[] = {{0, 0},       {1, 0},       {2, 0},      {3, -24002},
                                         {4, -24005},  {6, -24001},  {7, -24003}, {8, -24004},
                                         {16, -24006}, {59, -24007}, {17, 0},     {25, 0}};
  for (const auto& [code, error] : cases)
    EXPECT_EQ(CheckForErrorResult(code), error) << code;
}

TEST(ModemResponses, ConnectLinesGiveTheSpeed) {
  // One speed variable goes through all the calls on purpose: the last one shows that a line other
  // than a connect leaves the earlier value alone.
  unsigned long speed = 0;
  ModemParsedRsp parsed;
  // The table matches this line as 17, but the result is reported as the plain connect code, with
  // the rate moved into the speed. A bare CONNECT means 300, and in "9600/ARQ" the number ends at
  // the slash.
  ParseResultLine("CONNECT 14400", 0, parsed, speed);
  EXPECT_EQ(parsed.code, kRspConnect);
  EXPECT_EQ(speed, 14400u);
  ParseResultLine("CONNECT", 0, parsed, speed);
  EXPECT_EQ(parsed.code, kRspConnect);
  EXPECT_EQ(speed, 300u);
  ParseResultLine("CONNECT 9600/ARQ", 0, parsed, speed);
  EXPECT_EQ(speed, 9600u);
  ParseResultLine("OK", 0, parsed, speed);
  EXPECT_EQ(speed, 9600u);
}

// Passes the bytes one at a time, as a serial port would deliver them, and copies each line as
// soon as the reader reports it. Bytes that no line end follows produce no entry.
std::vector<std::string> Feed(const std::string& bytes) {
  ModemLineReader reader;
  std::vector<std::string> lines;
  for (char c : bytes)
    if (reader.Take(static_cast<uint8_t>(c)) == ModemLineReader::kLine) lines.emplace_back(reader.Line());
  return lines;
}

TEST(ModemReader, LinesEchoesAndIgnoredBytes) {
  EXPECT_EQ(Feed("\r\nOK\r\n"), std::vector<std::string>{"OK"});
  // The echoed command "ATI4" is not reported as a line. The "A" below is, so one letter is not
  // enough to be taken for an echo.
  EXPECT_EQ(Feed("ATI4\r\r\nRC32ACL\r\n\r\nOK\r\n"), (std::vector<std::string>{"RC32ACL", "OK"}));
  EXPECT_EQ(Feed("A\n"), std::vector<std::string>{"A"});
  EXPECT_EQ(Parse("A").code, kRspText);
  // The bytes 0x11 and 0x13 are the XON and XOFF flow control characters. They are removed even in
  // the middle of a word, and the line still reads "OK".
  EXPECT_EQ(Feed("O\x11K\x13\n"), std::vector<std::string>{"OK"});
  EXPECT_EQ(Feed("\n\n\r\n"), std::vector<std::string>{});
  std::string longLine(300, 'q');
  std::vector<std::string> lines = Feed(longLine + "\n");
  ASSERT_EQ(lines.size(), 1u);
  // A line is cut at 255 characters and the surplus is discarded up to the line end. It doesn't
  // spill into a second line, so the OK that follows is read intact.
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(Feed(longLine + "\nOK\n").back(), "OK");
}

// ----- Dialling -----

std::vector<std::string> DialAll(const char* number, unsigned long maxLength, bool telephony,
                                 bool keepDashes) {
  DialChunkInput in;
  in.number = number;
  in.count = static_cast<unsigned long>(std::strlen(number));
  in.maxCommandLength = maxLength;
  in.telephony = telephony;
  in.keepDashes = keepDashes;
  std::vector<std::string> commands;
  // The loop body runs at least once, so an empty number still gives a command. The builder
  // returns how many characters of the number it used up, and the sum tells it where the next
  // chunk starts. Dashes that are left out have to be counted as well, or the loop would ask for
  // another chunk.
  do {
    ModemCommandLine line;
    in.dialled += BuildDialCommand(in, line);
    commands.push_back(Text(line));
    // Stops a builder that makes no progress from looping forever.
    if (commands.size() > 200) break;
  } while (in.dialled < in.count);
  return commands;
}

TEST(ModemDialling, ChunksOfTheCommandLength) {
  std::string sixty(60, '5');
  std::vector<std::string> commands = DialAll(sixty.c_str(), 40, false, true);
  ASSERT_EQ(commands.size(), 2u);
  // A chunk holds three digits fewer than the limit: 40 gives 37, which leaves 23 of the 60 for
  // the second command. The semicolon keeps the modem in command mode so that more digits can
  // follow, and the last chunk goes without it. In telephony mode the last one keeps it too.
  EXPECT_EQ(commands[0], "ATDT" + std::string(37, '5') + ";\r");
  EXPECT_EQ(commands[1], "ATDT" + std::string(23, '5') + "\r");
  commands = DialAll("5551234", 40, true, true);
  EXPECT_EQ(commands, std::vector<std::string>{"ATDT5551234;\r"});
  // The limit never exceeds 128.
  std::string long200(200, '1');
  // The limit 255 is lowered to 128, and 128 - 3 leaves 125 digits between "ATDT" and ";\r".
  commands = DialAll(long200.c_str(), 255, false, true);
  EXPECT_EQ(commands[0].size(), 4u + 125 + 2);
}

TEST(ModemDialling, ShortCommandLengthsStillDialOneDigitAtATime) {
  // With limits up to 3, taking three away would leave nothing or wrap around as an unsigned
  // value. Each command must still carry at least one digit, so five digits need at most five
  // commands.
  for (unsigned long limit : {0ul, 1ul, 2ul, 3ul, 4ul}) {
    std::vector<std::string> commands = DialAll("12345", limit, false, true);
    ASSERT_LE(commands.size(), 5u) << limit;
    std::string digits;
    for (const std::string& command : commands)
      for (char c : command.substr(4))
        if (c >= '0' && c <= '9') digits += c;
    EXPECT_EQ(digits, "12345") << limit;
  }
}

TEST(ModemDialling, DashesAndPulse) {
  EXPECT_EQ(DialAll("555-12-34", 40, false, false), std::vector<std::string>{"ATDT5551234\r"});
  EXPECT_EQ(DialAll("555-12-34", 40, false, true), std::vector<std::string>{"ATDT555-12-34\r"});
  // The default input has no number: the builder uses up 0 characters but still produces a
  // complete pulse dialling command.
  DialChunkInput in;
  in.toneDialing = false;
  ModemCommandLine line;
  EXPECT_EQ(BuildDialCommand(in, line), 0u);
  EXPECT_EQ(Text(line), "ATDP\r");
}

TEST(ModemDialling, Timeouts) {
  TCMOModemDialing dialing;
  EXPECT_EQ(DialTimeout(dialing, false, 10), 115000u);
  // With the flag set, the time is the wait before blind dialling plus the comma delay for each
  // comma, in seconds, and then 6000. The defaults give (4 + 10 * 1) * 1000 + 6000 = 20000. The
  // changed settings below give (7 + 3 * 2) * 1000 + 6000 = 19000.
  EXPECT_EQ(DialTimeout(dialing, true, 10), (4 + 10) * 1000u + 6000);
  dialing.waitBeforeBlindDial = 7;
  dialing.commaDelay = 2;
  EXPECT_EQ(DialTimeout(dialing, true, 3), (7 + 6) * 1000u + 6000);
}

TEST(ModemDialling, PreferencesCommand) {
  TCMOModemDialing dialing;
  // The command is edited in place, so the copy has to include the terminator. Each setting keeps
  // a fixed width and position, which is why the register values are padded to three digits.
  char command[sizeof kDialPrefsTemplate];
  std::memcpy(command, kDialPrefsTemplate, sizeof command);
  UpdateDialOptionsStr(command, dialing, false, false, false);
  EXPECT_STREQ(command, "ATM1L2X4S7=055S8=001S6=004S0=000\r");
  // The first flag takes 9 from the carrier wait, 55 - 9 = 46. The third flag cancels that, and
  // the full 55 returns although the same buffer is reused.
  UpdateDialOptionsStr(command, dialing, true, false, false);
  EXPECT_STREQ(command, "ATM1L2X4S7=046S8=001S6=004S0=000\r");
  UpdateDialOptionsStr(command, dialing, true, false, true);
  EXPECT_STREQ(command, "ATM1L2X4S7=055S8=001S6=004S0=000\r");
  dialing.speakerOn = 0;
  // The volume is a character copied into the L setting, while the speaker switch is a number.
  dialing.speakerVolume = '3';
  dialing.detectBusy = 0;
  UpdateDialOptionsStr(command, dialing, false, false, false);
  EXPECT_STREQ(command, "ATM0L3X2S7=055S8=001S6=004S0=000\r");
  dialing.detectBusy = 1;
  dialing.detectDialTone = 0;
  UpdateDialOptionsStr(command, dialing, false, false, false);
  // Index 7 is the X digit and indexes 11 to 13 hold the S7 value. The digit combines both
  // detections: 4 for dial tone and busy, 3 for busy alone, 2 for dial tone alone, 1 for neither.
  EXPECT_EQ(command[7], '3');
  dialing.detectBusy = 0;
  UpdateDialOptionsStr(command, dialing, true, false, false);
  EXPECT_EQ(command[7], '1');
  // With both detections off, the 9 is not subtracted even though the first flag is set.
  EXPECT_EQ(std::string(command + 11, 3), "055");
  dialing.detectBusy = 1;
  // A wait shorter than 9 stops at 0, because 5 - 9 must not wrap around or write a minus sign
  // into the three digits.
  dialing.waitForCarrier = 5;
  UpdateDialOptionsStr(command, dialing, true, false, false);
  EXPECT_EQ(std::string(command + 11, 3), "000");
}

// ----- Outside options -----

TEST(ModemOutsideOptions, ProfileStringsEndAtTheArea) {
  // The six strings with their terminators take 11 bytes, so they fit in the area of 12.
  TCMOModemProfile profile(12);
  profile.SetModemStrings("ab", "", "cd", "", "", "e");
  const char* strings[6];
  size_t lengths[6];
  ExtractProfileStrings(profile, strings, lengths);
  // The results are pointers with lengths, so the strings must be read by length. In the case
  // below the area has no terminator at all.
  EXPECT_EQ(std::string(strings[0], lengths[0]), "ab");
  EXPECT_EQ(std::string(strings[2], lengths[2]), "cd");
  EXPECT_EQ(std::string(strings[5], lengths[5]), "e");
  // No terminators at all: the first string is the whole area, the rest empty.
  std::memset(profile.strings, 'z', sizeof profile.strings);
  ExtractProfileStrings(profile, strings, lengths);
  EXPECT_EQ(lengths[0], 12u);
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(lengths[i], 0u);
}

TEST(ModemOutsideOptions, PhoneNumberBoundedByTheOption) {
  // The second argument is the size of the whole option, of which 16 bytes are not part of the
  // number. A claimed length of 1000 in an option of 26 gives 10, and a size of 8 gives 0 instead
  // of wrapping below zero.
  EXPECT_EQ(PhoneNumberLength(7, 16 + 80), 7u);
  EXPECT_EQ(PhoneNumberLength(1000, 16 + 10), 10u);
  EXPECT_EQ(PhoneNumberLength(1000, 8), 0u);
  EXPECT_EQ(PhoneNumberLength(1000, 1000), kMaxPhoneNumberLength);
}

// ----- Fax -----

TEST(ModemFax, CapabilityLists) {
  // The flag selects service classes (true) or modulations (false), and each recognised entry sets
  // one bit. The classes 0, 1, 2 and 2.0 give 1 + 2 + 4 + 8 = 15, the same bits the class command
  // takes. Parentheses are skipped and unknown entries add nothing.
  EXPECT_EQ(C1GetCapExtractResult("(0,1,2,2.0)", true), 15u);
  EXPECT_EQ(C1GetCapExtractResult("0,1", true), 3u);
  EXPECT_EQ(C1GetCapExtractResult("5,", true), 0u);
  // All thirteen modulations set the bits 1 to 4096, which add up to 8191.
  EXPECT_EQ(C1GetCapExtractResult("3,24,48,72,73,74,96,97,98,121,122,145,146", false), 8191u);
  EXPECT_EQ(C1GetCapExtractResult("24,96,999", false), 2u | 64u);
  EXPECT_EQ(C1GetCapExtractResult("", false), 0u);
  // A number too large for any integer type must not overflow into a value that matches a known
  // modulation.
  EXPECT_EQ(C1GetCapExtractResult("99999999999999999999", false), 0u);
}

TEST(ModemFax, FillArithmetic) {
  // The figures are the rate in bytes plus four percent, so the fill stays ahead of the line:
  // 14400 / 8 = 1800, and 1800 * 1.04 = 1872.
  const std::pair<unsigned long, unsigned long> rates[] = {
      {14400, 1872}, {9600, 1248}, {7200, 936}, {4800, 624}, {2400, 312}};
  for (const auto& [rate, bytes] : rates)
    EXPECT_EQ(ZeroStuffBytesPerSecond(rate), bytes) << rate;
  // The buffer holds 120 ms of fill, rounded down: 1872 * 0.12 = 224.64 becomes 224.
  EXPECT_EQ(ZeroStuffFillSize(1872), 224u);
  EXPECT_EQ(ZeroStuffFillSize(1248), 149u);
  EXPECT_EQ(ZeroStuffFillSize(312), 37u);
  // At 300 bit/s the buffer holds at least the smallest fill put.
  unsigned long slow = ZeroStuffBytesPerSecond(300);
  EXPECT_EQ(ZeroStuffFillSize(slow), kMinFillPut);
  EXPECT_LE(ZeroStuffDue(1000, slow, 0, ZeroStuffFillSize(slow)), ZeroStuffFillSize(slow));
  // The fill due is what the elapsed milliseconds call for, less what was already sent. After 100
  // ms that is 187, and after 1000 ms the 1872 is capped at the buffer size, 224. With 180 sent
  // just 7 are missing, which is raised to the smallest put, 25. With 187 sent nothing is due, and
  // the minimum doesn't apply.
  EXPECT_EQ(ZeroStuffDue(100, 1872, 0, 224), 187u);
  EXPECT_EQ(ZeroStuffDue(1000, 1872, 0, 224), 224u);
  EXPECT_EQ(ZeroStuffDue(100, 1872, 180, 224), 25u);
  EXPECT_EQ(ZeroStuffDue(100, 1872, 187, 224), 0u);
}

TEST(ModemFax, Class2HangUpStatuses) {
  // The position in the array is the hang-up status. Status 0 is a normal end, and several
  // statuses share an error, so the original status can't be recovered from it. The loop bound has
  // to match the 18 entries.
  const long expected[] = {0,      -24002, -24007, -24002, -24002, -24007, -24007, -24007, -24007,
                           -24007, -24005, -24002, -24007, -24003, -24002, -24001, -24007, -24007};
  for (unsigned long status = 0; status < 18; ++status)
    EXPECT_EQ(Class2HangUpError(status), expected[status]) << status;
}

}  // namespace
}  // namespace modem_engine_test
