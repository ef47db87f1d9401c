// T.30 capabilities: the DIS the answerer sends, the caller's DCS, the answerer's checks and session
// parameters, the fallback after failed trainings, and the training check's sizes and judgement.
#include "printing/fax/T30Capabilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <tuple>
#include <vector>

namespace T30CapabilitiesTest {

// Bits 1 to 12 are set and bit 0 is clear. The cases below tie single bits to rates: 0x2 alone
// leaves 2400, 0x4 allows 4800, 0x40 brings 9600, and 0x1000 opens the set that starts at 14400.
constexpr uint32_t kEveryModulation = 0x1FFE;

// Copies the octets in order from index 0 with no bounds check, so the list must not outgrow the
// array. `length` is set apart from the list: the DCS cases pass five octets with a length of 3,
// which keeps the last two out of the counted part.
TT30Capabilities Caps(std::initializer_list<uint8_t> octets, int32_t length = 5) {
  TT30Capabilities caps;
  int i = 0;
  for (uint8_t o : octets)
    caps.octets[i++] = o;
  caps.length = length;
  return caps;
}

// A remote DIS: can receive, the given rate code, fine, scan time code, with or without octet 4.
TT30Capabilities RemoteDIS(int rateCode, bool fine = true, int scanCode = 0, bool extend = true) {
  // 0x02 in the second octet is bit 10, without which RemoteCanReceive refuses the remote. 0x08 in
  // the third is length code 2, the same as the local default, so the length check passes unless a
  // test changes it. RemoteDIS(11) ends with 0x6E and 0x88 in these two octets. The length stays 5
  // even when `extend` is false; only bit 24 tells the two apart.
  TT30Capabilities dis = Caps({0x00, 0x02, 0x08, 0x00, 0x00});
  dis.SetRateCode(rateCode);
  dis.SetBit(15, fine);
  dis.SetScanTimeCode(scanCode);
  dis.SetBit(24, extend);
  return dis;
}

// Bit n lies in octets[(n - 1) / 8] at position (n - 1) % 8, so 0x41 in octets[1] is bits 9 and
// 15. In octets[2], 0xF8 splits into width 0 (two low bits), length 2 (next two), scan time 7
// (next three) and bit 24 on top.
TEST(T30Capabilities, BitsLieInTheirOctetsFromTheLeastSignificantBit) {
  TT30Capabilities caps = DefaultLocalCapabilities();
  EXPECT_EQ(caps.octets[0], 0x00);
  EXPECT_EQ(caps.octets[1], 0x41);
  EXPECT_EQ(caps.octets[2], 0xF8);
  EXPECT_EQ(caps.octets[3], 0x80);
  EXPECT_TRUE(caps.Bit(9));
  EXPECT_TRUE(caps.Bit(15));
  EXPECT_TRUE(caps.Bit(24));
  EXPECT_TRUE(caps.Bit(32));
  EXPECT_EQ(caps.WidthCode(), 0);
  EXPECT_EQ(caps.LengthCode(), 2);
  EXPECT_EQ(caps.ScanTimeCode(), 7);
  caps.SetRateCode(11);
  // The rate code fills bits 11 to 14, two places up in its octet: 11 << 2 is 0x2C, and the octet
  // becomes 0x6D with bits 9 and 15 untouched.
  EXPECT_EQ(caps.octets[1], 0x41 | (11 << 2));
  caps.SetBit(27, true);
  EXPECT_EQ(caps.octets[3], 0x84);
}

// The result is a DIS code, which names a set of rates and not one speed. 0x40 with 0x4 gives 3,
// but 0x40 alone gives 1, and 0x800 alone is enough for 3. Bits that select no set, such as 0x8
// and 0x10, end at 0 just like an empty mask.
TEST(T30Capabilities, FastestDataRateNamesTheFastestSet) {
  struct Case {
    uint32_t mask;
    int code;
  } cases[] = {{kEveryModulation, 11}, {0x1000, 11}, {0x800, 3},      {0x40 | 0x4, 3}, {0x40, 1},
               {0x4 | 0x2, 2},         {0x2, 0},     {0x8 | 0x10, 0}, {0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FastestDataRate(c.mask), c.code) << std::hex << c.mask;
}

// The time is rounded down to the nearest of 0, 5, 10, 20 and 40 ms, and the cases sit on both
// sides of each limit: 19 ms still gives code 2 (10 ms), 20 ms gives code 0. The codes do not rise
// with the time, so they can't be compared as numbers.
TEST(T30Capabilities, TheAnswerersDISCarriesItsRateAndScanTime) {
  struct Case {
    int32_t ms;
    int code;
  } cases[] = {{0, 7}, {4, 7}, {5, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 0}, {39, 0}, {40, 4}, {100, 4}};
  for (const Case& c : cases) {
    TT30Capabilities caps = DefaultLocalCapabilities();
    PrepareDIS(caps, 0x40 | 0x4, c.ms);
    EXPECT_EQ(caps.ScanTimeCode(), c.code) << c.ms;
    EXPECT_EQ(caps.RateCode(), 3);
    EXPECT_EQ(caps.WidthCode(), 0);
  }
}

// The same four bits mean different things in the two frames: 11 in a DIS is a set of rates, while
// the DCS answers with 8, the one rate chosen. The training check runs on the long twin (146 to
// 145, 122 to 121); a modulation without a twin, such as kFaxMod96, maps to itself.
TEST(T30Capabilities, ADISWithCode11GivesV17At14400AndATrainingCheckOnTheLongTwin) {
  TFaxSession session;
  BuildDCS(DefaultLocalCapabilities(), RemoteDIS(11), kEveryModulation, session);
  EXPECT_EQ(session.speed, 14400);
  EXPECT_EQ(session.modulation, kFaxMod146);
  EXPECT_EQ(session.dcs.RateCode(), 8);
  EXPECT_EQ(TrainingModulation(session.modulation), kFaxMod145);
  EXPECT_EQ(TrainingModulation(kFaxMod122), kFaxMod121);
  EXPECT_EQ(TrainingModulation(kFaxMod96), kFaxMod96);
  EXPECT_TRUE(session.dcs.Bit(10));
  EXPECT_FALSE(session.dcs.Bit(9));
  EXPECT_EQ(session.verticalRes, 196);
  EXPECT_EQ(session.horizontalRes, 204);
}

// Both stations limit the rate. The results match a bitwise AND of the remote's code with
// FastestDataRate of the transmit mask: remote 11 with mask 0x4 (code 2) leaves 2, so 4800. Remote
// 3 with mask 0x2 (code 0) leaves 0, so 2400.
TEST(T30Capabilities, TheRateSetChoosesSpeedCodeAndModulation) {
  struct Case {
    int remote;
    uint32_t transmit;
    int32_t speed;
    int code;
    uint32_t modulation;
  } cases[] = {
      {0, kEveryModulation, 2400, 0, kFaxMod24},
      {1, kEveryModulation, 9600, 1, kFaxMod96},
      {3, kEveryModulation, 9600, 1, kFaxMod96},
      {2, kEveryModulation, 4800, 2, kFaxMod48},
      {11, kEveryModulation, 14400, 8, kFaxMod146},
      {11, 0x40 | 0x4, 9600, 1, kFaxMod96},
      {11, 0x4, 4800, 2, kFaxMod48},
      {3, 0x2, 2400, 0, kFaxMod24},
  };
  for (const Case& c : cases) {
    TFaxSession session;
    BuildDCS(DefaultLocalCapabilities(), RemoteDIS(c.remote), c.transmit, session);
    EXPECT_EQ(session.speed, c.speed) << c.remote;
    EXPECT_EQ(session.dcs.RateCode(), c.code) << c.remote;
    EXPECT_EQ(session.modulation, c.modulation) << c.remote;
    // The session keeps the remote's own code, not the narrowed one, because AdjustSpeedForFTT
    // starts from it again together with the mask.
    EXPECT_EQ(session.remoteRateCode, c.remote);
  }
}

// Codes 3, 5 and 6 halve the time at fine resolution: code 3 means 20 ms standard but 10 ms fine.
// The DCS never repeats such a code; it carries the plain one for the time chosen, so remote 3
// with fine goes out as 2.
TEST(T30Capabilities, TheScanTimeFollowsTheRemotesCodeAndTheResolution) {
  struct Case {
    int remote;
    bool fine;
    int32_t ms;
    int code;
  } cases[] = {{0, false, 20, 0}, {1, false, 5, 1},  {2, false, 10, 2}, {3, false, 20, 0},
               {3, true, 10, 2},  {4, false, 40, 4}, {5, false, 40, 4}, {5, true, 20, 0},
               {6, false, 10, 2}, {6, true, 5, 1},   {7, true, 0, 7}};
  for (const Case& c : cases) {
    TFaxSession session;
    BuildDCS(DefaultLocalCapabilities(), RemoteDIS(1, c.fine, c.remote), kEveryModulation, session);
    EXPECT_EQ(session.scanTimeMs, c.ms) << c.remote << " " << c.fine;
    EXPECT_EQ(session.dcs.ScanTimeCode(), c.code) << c.remote << " " << c.fine;
    EXPECT_EQ(session.dcs.Bit(15), c.fine);
  }
}

TEST(T30Capabilities, OctetFourIsSharedOnlyWhenTheRemoteExtends) {
  TT30Capabilities local = DefaultLocalCapabilities();
  // The local octet is 0x97 and the remote's 0xC5, which share 0x85. The DCS holds 0x05, since its
  // top bit (32) would announce a fifth octet and this frame ends after four.
  local.octets[3] = 0x80 | 0x17;
  TT30Capabilities remote = RemoteDIS(1);
  remote.octets[3] = 0x80 | 0x05 | 0x40;
  TFaxSession session;
  BuildDCS(local, remote, kEveryModulation, session);
  EXPECT_EQ(session.dcs.length, 4);
  EXPECT_EQ(session.dcs.octets[3], 0x05);
  EXPECT_TRUE(session.dcs.Bit(24));

  TFaxSession plain;
  BuildDCS(local, RemoteDIS(1, true, 0, false), kEveryModulation, plain);
  EXPECT_EQ(plain.dcs.length, 3);
  EXPECT_FALSE(plain.dcs.Bit(24));
  EXPECT_EQ(plain.dcs.octets[4], 0);
}

// Width and length are checked separately. A wider local page needs a remote that takes it (2
// against 1 fails). Length codes are no plain scale: local 1 against remote 2 is refused although
// the remote's number is higher.
TEST(T30Capabilities, TheCallerChecksTheRemotesWidthAndLength) {
  struct Case {
    int localWidth, localLength, remoteWidth, remoteLength;
    bool disregard, canReceive;
  } cases[] = {
      {0, 0, 0, 0, false, true},  {1, 0, 0, 0, false, false}, {1, 0, 1, 0, false, true},
      {2, 0, 1, 0, false, false}, {2, 0, 2, 0, false, true},  {2, 0, 2, 0, true, false},
      {0, 2, 0, 1, false, false}, {0, 2, 0, 2, false, true},  {0, 1, 0, 1, false, true},
      {0, 1, 0, 2, false, false},
  };
  for (const Case& c : cases) {
    TT30Capabilities local = DefaultLocalCapabilities();
    local.octets[2] = static_cast<uint8_t>((local.octets[2] & 0xF0) | c.localWidth | (c.localLength << 2));
    TT30Capabilities remote = RemoteDIS(1);
    remote.octets[2] =
        static_cast<uint8_t>((remote.octets[2] & 0xF0) | c.remoteWidth | (c.remoteLength << 2));
    // Bits 32 and 40 are the top bits of the fourth and fifth octets, and bit 33 is the lowest of
    // the fifth. The width pair 2 and 2 passes without these three bits and fails with them.
    if (c.disregard) {
      remote.SetBit(32, true);
      remote.SetBit(33, true);
      remote.SetBit(40, true);
    }
    EXPECT_EQ(RemoteCanReceive(local, remote), c.canReceive)
        << c.localWidth << c.localLength << c.remoteWidth << c.remoteLength << c.disregard;
  }
  // Apart from bit 10 this is the DIS that passes in the row {0, 2, 0, 2}, so the refusal can come
  // from that bit alone.
  TT30Capabilities deaf = RemoteDIS(1);
  deaf.SetBit(10, false);
  EXPECT_FALSE(RemoteCanReceive(DefaultLocalCapabilities(), deaf));
}

TEST(T30Capabilities, TheAnswererRefusesADCSItCannotTake) {
  TT30Capabilities wide = DefaultLocalCapabilities();
  wide.octets[2] = static_cast<uint8_t>((wide.octets[2] & ~0x03) | 2);
  TT30Capabilities narrow = DefaultLocalCapabilities();
  narrow.octets[2] = static_cast<uint8_t>((narrow.octets[2] & ~0x03) | 1);
  TT30Capabilities standard = DefaultLocalCapabilities();
  standard.SetBit(15, false);
  // Assigning octets[2] whole also clears the length code, the scan time code and bit 24, so each
  // DCS starts with length code 0 and only the field under test differs.
  auto dcs = [](int width, int rate, bool fine) {
    TT30Capabilities d = Caps({0x00, 0x02, 0x00, 0x00, 0x00}, 3);
    d.octets[2] = static_cast<uint8_t>(width);
    d.SetRateCode(rate);
    d.SetBit(15, fine);
    return d;
  };
  EXPECT_TRUE(ValidateDCS(wide, dcs(1, 1, false), kEveryModulation));
  EXPECT_FALSE(ValidateDCS(narrow, dcs(2, 1, false), kEveryModulation));
  EXPECT_TRUE(ValidateDCS(narrow, dcs(1, 1, false), kEveryModulation));
  EXPECT_FALSE(ValidateDCS(standard, dcs(0, 1, true), kEveryModulation));
  EXPECT_TRUE(ValidateDCS(standard, dcs(0, 1, false), kEveryModulation));
  EXPECT_FALSE(ValidateDCS(wide, dcs(0, 8, false), kEveryModulation & ~kFaxMod146));
  EXPECT_TRUE(ValidateDCS(wide, dcs(0, 8, false), kEveryModulation));
  // Rate code 5 stands for no modulation here, so there is nothing to look up in the mask and even
  // an empty mask lets it through. SetSessionParameters then leaves the speed at 0 for it.
  EXPECT_TRUE(ValidateDCS(wide, dcs(0, 5, false), 0));
  // Bit 27 asks for error correction and bit 16, below, for two-dimensional coding. The default
  // local capabilities offer neither, so either one is enough to refuse the DCS.
  TT30Capabilities ecm = dcs(0, 1, false);
  ecm.SetBit(24, true);
  ecm.SetBit(27, true);
  EXPECT_FALSE(ValidateDCS(wide, ecm, kEveryModulation));
  TT30Capabilities twoD = dcs(0, 1, false);
  twoD.SetBit(16, true);
  EXPECT_FALSE(ValidateDCS(wide, twoD, kEveryModulation));
  TT30Capabilities longPage = dcs(0, 1, false);
  longPage.octets[2] |= 2 << 2;
  EXPECT_TRUE(ValidateDCS(wide, longPage, kEveryModulation));  // this station's length code is 2
  // The old length code must be cleared first: OR-ing code 1 onto code 2 would give 3.
  longPage.octets[2] = static_cast<uint8_t>((longPage.octets[2] & ~0x0C) | (1 << 2));
  EXPECT_FALSE(ValidateDCS(wide, longPage, kEveryModulation));
}

// The timeouts equal 5000 ms plus the time 4096 bits take at the session's speed, rounded down: at
// 9600 that is 426 ms, so 5426. The ring holds five rows, here 5 * 256 = 1280.
TEST(T30Capabilities, SessionParametersComeFromTheDCS) {
  struct Case {
    int code;
    int32_t speed;
    uint32_t modulation;
    int32_t timeout;
  } cases[] = {{0, 2400, kFaxMod24, 6706},   {1, 9600, kFaxMod96, 5426},   {2, 4800, kFaxMod48, 5853},
               {3, 7200, kFaxMod72, 5568},   {4, 14400, kFaxMod145, 5284}, {6, 12000, kFaxMod121, 5341},
               {8, 14400, kFaxMod146, 5284}, {9, 9600, kFaxMod97, 5426},   {10, 12000, kFaxMod122, 5341},
               {11, 7200, kFaxMod73, 5568}};
  for (const Case& c : cases) {
    TFaxSession session;
    TT30Capabilities dcs = Caps({0x00, 0x02, 0x01, 0x00, 0x00}, 3);
    dcs.SetRateCode(c.code);
    SetSessionParameters(dcs, session);
    EXPECT_EQ(session.speed, c.speed) << c.code;
    EXPECT_EQ(session.modulation, c.modulation) << c.code;
    EXPECT_EQ(session.receiveTimeoutMs, c.timeout) << c.code;
    EXPECT_EQ(session.bytesPerRow, 256);
    EXPECT_EQ(session.ringSize, 1280);
  }
  TFaxSession unchanged;
  // Width code 3 falls back to 216 bytes, as for code 0. With no speed from rate code 5 the
  // timeout is the bare 5000 ms, with nothing divided by a speed of 0.
  TT30Capabilities odd = Caps({0x00, 0x02, 0x03, 0x00, 0x00}, 3);
  odd.SetRateCode(5);
  odd.SetBit(15, true);
  SetSessionParameters(odd, unchanged);
  EXPECT_EQ(unchanged.speed, 0);
  EXPECT_EQ(unchanged.receiveTimeoutMs, 5000);
  EXPECT_EQ(unchanged.bytesPerRow, 216);
  EXPECT_EQ(unchanged.verticalRes, 196);
  for (auto [width, bytes, ring] : {std::tuple{0, 216, 1080}, {2, 304, 1520}}) {
    TFaxSession session;
    SetSessionParameters(Caps({0x00, 0x06, static_cast<uint8_t>(width), 0x00, 0x00}, 3), session);
    EXPECT_EQ(session.bytesPerRow, bytes);
    EXPECT_EQ(session.ringSize, ring);
  }
}

// The session carries its state from call to call, so the order matters. Three calls step down to
// 2400, two more return 0 and stay there, and the sixth reports failure with the speed still at
// 2400.
TEST(T30Capabilities, FailedTrainingsStepDownFromV29To2400ThenGiveUp) {
  TFaxSession session;
  BuildDCS(DefaultLocalCapabilities(), RemoteDIS(3), kEveryModulation, session);
  EXPECT_EQ(session.speed, 9600);
  EXPECT_EQ(session.modulation, kFaxMod96);
  const int32_t steps[] = {7200, 4800, 2400};
  for (int32_t speed : steps) {
    EXPECT_EQ(AdjustSpeedForFTT(session, kEveryModulation), 0);
    EXPECT_EQ(session.speed, speed);
  }
  EXPECT_EQ(session.dcs.RateCode(), 0);
  EXPECT_EQ(AdjustSpeedForFTT(session, kEveryModulation), 0);
  EXPECT_EQ(AdjustSpeedForFTT(session, kEveryModulation), 0);
  EXPECT_EQ(AdjustSpeedForFTT(session, kEveryModulation), kFaxErrTrainingFailed);
  EXPECT_EQ(session.speed, 2400);
}

// Each row uses a fresh session, whose speed and modulation are 0, so a 0 there shows that nothing
// was written. Long and short twins fall to the same step (8 and 4 both go to 10), and below 12000
// the steps leave V.17 for kFaxMod96, not kFaxMod97. A code with no step in its set, such as 2 in
// set 1, stays as it is and still returns 0.
TEST(T30Capabilities, TheFallbackTableFromEachRateSet) {
  struct Case {
    int set;
    int code;
    long result;
    int32_t speed;  // 0: unchanged
    int newCode;
    uint32_t modulation;
  } cases[] = {
      {11, 8, 0, 12000, 10, kFaxMod122},
      {11, 4, 0, 12000, 10, kFaxMod122},
      {11, 10, 0, 9600, 1, kFaxMod96},
      {11, 6, 0, 9600, 1, kFaxMod96},
      {11, 1, 0, 7200, 3, kFaxMod72},
      {11, 9, 0, 7200, 3, kFaxMod72},
      {11, 3, 0, 4800, 2, kFaxMod48},
      {11, 11, 0, 4800, 2, kFaxMod48},
      {11, 2, 0, 2400, 0, kFaxMod24},
      {11, 0, 0, 0, 0, 0},
      {11, 5, 0, 0, 5, 0},
      {3, 0, 0, 0, 0, 0},
      {3, 2, 0, 2400, 0, kFaxMod24},
      {3, 3, 0, 4800, 2, kFaxMod48},
      {3, 1, 0, 7200, 3, kFaxMod72},
      {1, 1, 0, 7200, 3, kFaxMod72},
      {1, 2, 0, 0, 2, 0},
      {2, 2, 0, 2400, 0, kFaxMod24},
      {2, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TFaxSession session;
    session.remoteRateCode = c.set;
    session.dcs.SetRateCode(c.code);
    EXPECT_EQ(AdjustSpeedForFTT(session, kEveryModulation), c.result) << c.set << " " << c.code;
    EXPECT_EQ(session.speed, c.speed) << c.set << " " << c.code;
    EXPECT_EQ(session.dcs.RateCode(), c.newCode) << c.set << " " << c.code;
    EXPECT_EQ(session.modulation, c.modulation) << c.set << " " << c.code;
  }
  // A rate set outside the table (a remote code of 12 against V.17 here gives set 8) gives up.
  TFaxSession other;
  other.remoteRateCode = 12;
  // This fails on the first call, while the sets in the table return 0 on theirs.
  EXPECT_EQ(AdjustSpeedForFTT(other, kEveryModulation), kFaxErrTrainingFailed);
}

// A check sent lasts 1.5 seconds: 2400 * 1.5 / 8 = 450 bytes. The receive buffer is a quarter
// larger, rounded down (562), which leaves room for a check that runs long. A speed outside the
// table has size 0, and Allocate turns that into an error.
TEST(T30Capabilities, TrainingCheckSizesAndBuffers) {
  struct Case {
    int32_t speed, send, receive;
  } cases[] = {{2400, 450, 562},   {4800, 900, 1125},   {7200, 1350, 1687},
               {9600, 1800, 2250}, {12000, 2250, 2812}, {14400, 2700, 3375}};
  for (const Case& c : cases) {
    EXPECT_EQ(FigureTCSize(c.speed), c.send);
    TTrainingCheckBuffer buffer;
    ASSERT_EQ(buffer.Allocate(c.speed, false), 0);
    EXPECT_EQ(buffer.Size(), c.send);
    ASSERT_EQ(buffer.Allocate(c.speed, true), 0);
    EXPECT_EQ(buffer.Size(), c.receive);
  }
  EXPECT_EQ(FigureTCSize(300), 0);
  TTrainingCheckBuffer buffer;
  EXPECT_EQ(buffer.Allocate(300, false), kFaxErrNotSupported);
  // A kept buffer that held a received check goes out as zeros.
  ASSERT_EQ(buffer.Allocate(14400, true), 0);
  // Taken before the second Allocate so that the comparison below proves the memory was reused. In
  // a new block the zeros would say nothing about clearing old bytes.
  uint8_t* kept = buffer.Data();
  std::fill(kept, kept + buffer.Size(), uint8_t{0x5A});
  ASSERT_EQ(buffer.Allocate(2400, false), 0);
  EXPECT_EQ(buffer.Data(), kept);
  EXPECT_EQ(buffer.Size(), 450);
  for (int32_t i = 0; i < 450; ++i)
    ASSERT_EQ(buffer.Data()[i], 0);
}

// At 9600 the full check is 1800 bytes. The total must lie within a quarter of that, 1350 to 2250
// inclusive, and the longest zero run must reach two thirds, 1200. The rows with totals of 1349
// and 2251 have long enough runs, so size alone fails them.
TEST(T30Capabilities, TheTrainingCheckIsJudgedBySizeAndLongestZeroRun) {
  struct Case {
    int32_t total, zeroRun;
    bool passes;
  } cases[] = {{1800, 1199, false}, {1800, 1200, true}, {1349, 1300, false},
               {1350, 1300, true},  {2250, 1800, true}, {2251, 1800, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.total), 0xFF);
    // The run starts at byte 10 and has 0xFF on both sides, so its length is exact; 10 + zeroRun
    // must stay within the total. A run of 1200 crosses four block borders, and a count restarted
    // at each block would never pass 256.
    std::fill(bytes.begin() + 10, bytes.begin() + 10 + c.zeroRun, uint8_t{0});
    // Received in blocks of 256: the run is counted across them.
    TTrainingCheckJudge judge;
    for (size_t at = 0; at < bytes.size(); at += 256)
      judge.Add(bytes.data() + at, static_cast<int32_t>(std::min<size_t>(256, bytes.size() - at)));
    EXPECT_EQ(judge.Total(), c.total);
    EXPECT_EQ(judge.LongestZeroRun(), c.zeroRun);
    EXPECT_EQ(judge.Passes(9600), c.passes) << c.total << " " << c.zeroRun;
  }
}

}  // namespace T30CapabilitiesTest
