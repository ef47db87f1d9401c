// The Wi-Fi functions over providers of the test: one that answers out-of-range values (a state outside
// the table, more networks and names than the room it was given), and one that records what it was
// handed (names and passwords in the system's 8-bit encoding, cut to 32 and 64 characters).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/HostWifi.h"
#include "tests/tool/ToolTestSupport.h"

namespace host_wifi_functions_test {
namespace {

// The provider is a table of plain function pointers, so the tests steer it and read back what it
// was given through these globals.
int32_t gState = 0;
long gClaimed = 0;
std::string gName;
std::string gPassword;

// Fills every entry it has room for but returns `gClaimed` whatever it wrote, so the claim can be
// above, below or unlike the real count. Entry 1 is "net1" with rssi -1, secure 1.
long ClaimingScan(HostWifiNetwork* networks, long capacity) {
  for (long i = 0; i < capacity; ++i) {
    std::snprintf(networks[i].ssid, sizeof networks[i].ssid, "net%ld", i);
    networks[i].rssi = -i;
    networks[i].secure = i % 2;
    networks[i].known = 0;
  }
  return gClaimed;
}

long ClaimingKnown(char (*names)[kHostWifiNameSize], long capacity) {
  for (long i = 0; i < capacity; ++i)
    std::snprintf(names[i], kHostWifiNameSize, "known%ld", i);
  return gClaimed;
}

bool Remember(const char* name, const char* password) {
  gName = name;
  gPassword = password;
  return true;
}

// Answers false, the opposite of `Remember`, so both results are seen by scripts.
bool Forget(const char* name) {
  gName = name;
  return false;
}

void Status(HostWifiStatusInfo* info) {
  info->state = gState;
  std::memcpy(info->ssid, "A name of exactly thirty-two byt", 32);  // no NUL of its own
  // Highest byte first: C0.A8.00.01 is printed as 192.168.0.1.
  info->address = 0xC0A80001;
  info->rssi = -50;
}

const HostWifiProvider kProvider = {ClaimingScan, ClaimingKnown, Remember, Forget, Status};

class HostWifiFunctionsTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    ScriptToolTest::SetUp();
    HostRegisterWifiFunctions();
    HostWifiSetProvider(&kProvider);
  }
  // The provider is taken out before the base class tears down, so no later test reaches these
  // functions.
  void TearDown() override {
    HostWifiSetProvider(nullptr);
    ScriptToolTest::TearDown();
  }
  std::string RunPrinted(const char* source) {
    RefVar result(Run(source));
    return Printed(result);
  }
};

TEST_F(HostWifiFunctionsTest, AStateOutsideTheTableIsNoState) {
  const struct {
    int32_t state;
    const char* printed;
  } rows[] = {{0, "off"}, {1, "searching"}, {2, "connecting"}, {3, "connected"},
              {4, "NIL"}, {-1, "NIL"},      {1000000, "NIL"}};
  for (const auto& row : rows) {
    gState = row.state;
    EXPECT_EQ(RunPrinted("HostWifiStatus().state"), row.printed) << row.state;
  }
  // `gState` is still 1000000 from the last row: an unknown state empties only its own slot.
  EXPECT_EQ(RunPrinted("HostWifiStatus()"),
            "{state: NIL, ssid: \"A name of exactly thirty-two byt\", address: \"192.168.0.1\", rssi: -50}");
}

TEST_F(HostWifiFunctionsTest, AProviderClaimingMoreThanItsRoomIsReadOnlyToTheRoom) {
  // The last elements, 23 and 15, are checked too: they hold what the provider wrote at the end of
  // its room.
  gClaimed = 1000;
  EXPECT_EQ(RunPrinted("Length(HostWifiScan())"), "24");
  EXPECT_EQ(RunPrinted("HostWifiScan()[23].ssid"), "\"net23\"");
  EXPECT_EQ(RunPrinted("Length(HostWifiKnown())"), "16");
  EXPECT_EQ(RunPrinted("HostWifiKnown()[15]"), "\"known15\"");
  // A claim below the room counts as it stands, though the provider filled all the entries.
  gClaimed = 2;
  EXPECT_EQ(RunPrinted("Length(HostWifiScan())"), "2");
  EXPECT_EQ(RunPrinted("HostWifiScan()[1]"), "{ssid: \"net1\", rssi: -1, secure: TRUE, known: NIL}");
  // A negative count differs between the two: the scan gives NIL, the known names an empty array.
  gClaimed = -1;
  EXPECT_EQ(RunPrinted("HostWifiScan()"), "NIL");
  EXPECT_EQ(RunPrinted("HostWifiKnown()"), "[]");
}

TEST_F(HostWifiFunctionsTest, NamesAndPasswordsGoInTheSystemEncodingCutToTheirLengths) {
  // A marker that shows whether the provider was called at all.
  gName = gPassword = "untouched";
  EXPECT_EQ(RunPrinted("HostWifiRemember(\"\", \"secret\")"), "NIL");
  EXPECT_EQ(gName, "untouched") << "an empty name never reaches the provider";
  EXPECT_EQ(RunPrinted("HostWifiRemember(\"Caf\\u00E9\", nil)"), "TRUE");
  EXPECT_EQ(gName.size(), 4u) << "one byte a character (the system's encoding, not UTF-8)";
  EXPECT_EQ(gPassword, "");
  // 40 characters are cut to 32, ending in 1, and 70 to 64, ending in 3.
  EXPECT_EQ(RunPrinted("HostWifiRemember(\"0123456789012345678901234567890123456789\", "
                       "\"0123456789012345678901234567890123456789012345678901234567890123456789\")"),
            "TRUE");
  EXPECT_EQ(gName, "01234567890123456789012345678901");
  EXPECT_EQ(gPassword, "0123456789012345678901234567890123456789012345678901234567890123");
  // NIL is also what a call that never reached the provider could give; the emptied `gName` shows
  // that `Forget` ran.
  EXPECT_EQ(RunPrinted("HostWifiForget(nil)"), "NIL");
  EXPECT_EQ(gName, "") << "forgetting passes even an empty name";
}

}  // namespace
}  // namespace host_wifi_functions_test
