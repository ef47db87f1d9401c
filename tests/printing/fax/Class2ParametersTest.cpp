// The class 2 session's parameter work: this station's eight parameters from its capabilities and the
// modem's, the modem's capability list, the check of a reported session and the report-to-event table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "comms/modem/ModemEngine.h"
#include "printing/fax/Class2Session.h"

namespace Class2ParametersTest {
namespace {

// The parameter array has no terminating null, so the length must be given.
std::string Digits(const char (&p)[kC2ParameterCount]) {
  return std::string(p, kC2ParameterCount);
}

TEST(Class2Parameters, TheCapabilityListGivesOneMaskPerParameter) {
  // Item n sets bit n of the mask: (0,1) gives 0x03 and (0-5) gives 0x3F. The size passed here
  // includes the terminating null, which must not disturb the last parameter.
  const char line[] = "(0,1),(0-5),(0-4),(0-2),(0-2),(0,1),(0),(0-7)";
  uint8_t caps[kC2ParameterCount] = {};
  ASSERT_EQ(C2ParseDISResponse(line, sizeof line, caps), 0);
  const uint8_t expected[kC2ParameterCount] = {0x03, 0x3F, 0x1F, 0x07, 0x07, 0x03, 0x01, 0xFF};
  EXPECT_EQ(0, std::memcmp(caps, expected, sizeof caps));
}

TEST(Class2Parameters, CapabilityListsTakeHexSpacesPrefixAndSingleItems) {
  // Rows to note: a bare 0 counts as (0); A-C is hex 10 to 12, beyond the eight bits, so the mask
  // is empty; (x), the backward 5-3 and the too large 0-33 give empty masks without failing the
  // line. The stray bracket in (1)) adds an empty parameter. Seven parameters are enough and leave
  // the eighth 0, but five are too few.
  struct Case {
    const char* line;
    long result;
    uint8_t caps[kC2ParameterCount];
  } cases[] = {
      {"+FDCC=(0,1),(0-5),0,(0-2),(0 - 2),(0,1),(0),(A-C)",
       0,
       {0x03, 0x3F, 0x01, 0x07, 0x07, 0x03, 0x01, 0x00}},
      {"(0,1),(0-5),(x),(0-2),(0-2),(0,1),(0),(0-7)", 0, {0x03, 0x3F, 0x00, 0x07, 0x07, 0x03, 0x01, 0xFF}},
      {"(1),(2),(3),(4),(5),(6),(7)", 0, {0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x00}},
      {"(1),(2),(3),(4),(5)", kFaxErrModemLacksCapability, {}},
      {"(0-33),(5-3),(1)),(1),(1),(1),(1)", 0, {0x00, 0x00, 0x02, 0x00, 0x02, 0x02, 0x02, 0x02}},
      {"", kFaxErrModemLacksCapability, {}},
  };
  for (const Case& c : cases) {
    uint8_t caps[kC2ParameterCount] = {};
    EXPECT_EQ(C2ParseDISResponse(c.line, std::strlen(c.line), caps), c.result) << c.line;
    // The masks are compared just for accepted lines; their content after an error is not laid
    // down.
    if (c.result == 0) {
      EXPECT_EQ(0, std::memcmp(caps, c.caps, sizeof caps)) << c.line;
    }
  }
}

TEST(Class2Parameters, ALineWithoutTerminatorIsReadOnlyToItsSize) {
  // Both groups are complete, but two parameters are too few, so the error is expected. Nothing
  // after the eighth byte belongs to the line.
  const char line[8] = {'(', '1', ')', ',', '(', '2', ')', ','};
  uint8_t caps[kC2ParameterCount] = {};
  EXPECT_EQ(C2ParseDISResponse(line, sizeof line, caps), kFaxErrModemLacksCapability);
}

TEST(Class2Parameters, BitRateFollowsTheModemsListAndTheEnabledModulations) {
  TT30Station station;
  const uint8_t modem[kC2ParameterCount] = {0x03, 0x1F, 0x07, 0x07, 0x07, 0x03, 0x01, 0xFF};
  struct Case {
    uint32_t transmit;
    uint8_t brMask;
    char br;
  } cases[] = {
      {0x800 | 0x200, 0x1F, '4'}, {0x800 | 0x200, 0x3F, '5'}, {0x40, 0x3F, '3'},  {0x10, 0x3F, '2'},
      {0x4, 0x3F, '1'},           {0x0, 0x3F, '0'},           {0x800, 0x1F, '0'},
  };
  // The digit must be both in the modem's mask and enabled in the station. With 0x800 and 0x200,
  // mask 0x1F lacks bit 5 and the answer drops to 4. With 0x800 alone 4 is not enabled either, so
  // it drops to 0.
  for (const Case& c : cases) {
    station.enabledTransmit = c.transmit;
    uint8_t caps[kC2ParameterCount];
    std::memcpy(caps, modem, sizeof caps);
    caps[kC2BR] = c.brMask;
    char out[kC2ParameterCount];
    C2DisFromCapabilities(station, caps, out);
    EXPECT_EQ(out[kC2BR], c.br) << std::hex << c.transmit << " " << int(c.brMask);
  }
}

TEST(Class2Parameters, TheStationsParametersComeFromItsCapabilities) {
  TT30Station station;  // fine resolution, width code 0, length code 2
  station.enabledTransmit = 0x1FFE;
  const uint8_t modem[kC2ParameterCount] = {0x03, 0x3F, 0x07, 0x07, 0x07, 0x03, 0x01, 0xFF};
  struct Case {
    int32_t scan;
    char st;
  } cases[] = {{0, '0'}, {4, '0'}, {5, '1'}, {9, '1'}, {10, '3'}, {20, '5'}, {39, '5'}, {40, '7'}};
  // The scan time is a step function: 4 still gives 0, 5 and 9 give 1, 10 gives 3, 20 and 39 give
  // 5, and 40 gives 7. The other seven digits must not move with it.
  for (const Case& c : cases) {
    station.minScanLineTime = c.scan;
    char out[kC2ParameterCount];
    C2DisFromCapabilities(station, modem, out);
    EXPECT_EQ(Digits(out), std::string("1502000") + c.st) << c.scan;
  }
  station.capabilities.SetBit(15, false);
  // Clears the width and length codes and sets width code 1, length code 0, keeping the high half
  // of the octet. With fine resolution off as well, the digits start 0510.
  station.capabilities.octets[2] = static_cast<uint8_t>((station.capabilities.octets[2] & ~0x0F) | 0x01);
  char out[kC2ParameterCount];
  C2DisFromCapabilities(station, modem, out);
  EXPECT_EQ(Digits(out).substr(0, 4), "0510");
}

TEST(Class2Parameters, AReportedSessionMustNotExceedTheStationsButScanTimeIsFree) {
  const char local[kC2ParameterCount + 1] = "15020000";
  // The digits are compared place by place. The last one, scan time, may be larger; a 6 over the
  // 5, or a 1 over a 0 in the third or sixth place, is refused.
  EXPECT_TRUE(C2ValidateDCS(local, "15020007"));
  EXPECT_TRUE(C2ValidateDCS(local, "03000000"));
  EXPECT_FALSE(C2ValidateDCS(local, "16020000"));
  EXPECT_FALSE(C2ValidateDCS(local, "15120000"));
  EXPECT_FALSE(C2ValidateDCS(local, "15020100"));
}

TEST(Class2Parameters, TheAnswerersSessionComesFromTheReport) {
  TFaxSession session;
  // Digit 1 in second place gives 4800, and 2 in third place gives 304 bytes a row. The ring holds
  // five such rows, 1520 bytes. The timeout is 853 ms for 512 bytes at that speed, plus 5000.
  C2SetSessionParameters("11230000", session);
  EXPECT_EQ(session.verticalRes, 196);
  EXPECT_EQ(session.horizontalRes, 204);
  EXPECT_EQ(session.bytesPerRow, 304);
  EXPECT_EQ(session.ringSize, 1520);
  EXPECT_EQ(session.speed, 4800);
  EXPECT_EQ(session.receiveTimeoutMs, 512 * 8000 / 4800 + 5000);
  TFaxSession untouched;
  // The first digit, 2, is out of range and rejects the whole report: even the speed keeps its
  // default, though its own digit is acceptable.
  C2SetSessionParameters("25000000", untouched);
  EXPECT_EQ(untouched.verticalRes, TFaxSession().verticalRes);
  EXPECT_EQ(untouched.speed, TFaxSession().speed);
}

TEST(Class2Parameters, ReportsMapToTheirEvents) {
  struct Case {
    long code;
    int event;
  } cases[] = {{kRspOK, 20},    {kRspConnect, 21}, {kRspNoCarrier, 23}, {kRspBusy, 26}, {kRspFCON, 42},
               {kRspFDCS, 44},  {kRspFHNG, 48},    {kRspFPTS, 56},      {kRspFHS, 63},  {kRspFCS, 64},
               {kRspFET20, 74}, {kRspFPS, 75},     {kRspText, 78},      {kRspFET, 47},  {kRspFTSI, 58}};
  for (const Case& c : cases)
    EXPECT_EQ(C2EventForResponse(c.code), c.event) << c.code;
  // A code without an entry gives 0, which is none of the events listed above.
  EXPECT_EQ(C2EventForResponse(5), 0);
}

}  // namespace
}  // namespace Class2ParametersTest
