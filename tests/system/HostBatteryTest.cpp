// The host battery: the sysfs reader over power-supply trees made by the test, readings from a source
// or pinned, the power-plant status that the main driver makes of them, and the script function that
// pins readings.
#include "system/HostBattery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kernel/host/KernelErrors.h"
#include "tests/support/views/ViewTestHost.h"

namespace host_battery_test {
namespace {

using Fields = std::map<std::string, std::string>;
using Tree = std::map<std::string, Fields>;

// 1.0 as a 16.16 fixed-point number, 65536; the status tests express volts, amperes and degrees as
// multiples of it.
constexpr Fixed kOne = 1 << 16;

// A power-supply class directory under the test's temporary directory, removed afterwards.
class SysfsTree {
 public:
  // Each outer key becomes a directory and each field a file in it, the layout the reader walks.
  explicit SysfsTree(const Tree& tree) {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/veltor-sysfs-XXXXXX";
    fRoot = mkdtemp(pattern);
    for (const auto& [entry, fields] : tree) {
      std::filesystem::create_directories(fRoot / entry);
      // The stream is a temporary that closes at the end of its statement, so every value is on
      // disk before the reader runs.
      for (const auto& [field, value] : fields)
        std::ofstream(fRoot / entry / field) << value;
    }
  }
  ~SysfsTree() { std::filesystem::remove_all(fRoot); }
  std::string Path() const { return fRoot.string(); }

 private:
  std::filesystem::path fRoot;
};

// One tree and what the reader should make of it. `expected` is compared only when `found` is
// true, so the rows without a battery carry a default reading there.
struct SysfsCase {
  const char* name;
  Tree tree;
  bool found;
  HostBatteryReading expected;
};

// Fills a reading in field order, so a table row fits on one line. Nothing is clamped or checked
// here, which lets tests pass values such as 150 percent.
HostBatteryReading Reading(int64_t percent, int64_t millivolts, int64_t milliamps, int64_t tenths,
                           int32_t onMains, uint32_t charge) {
  HostBatteryReading reading;
  reading.percent = percent;
  reading.millivolts = millivolts;
  reading.milliamps = milliamps;
  reading.tenthsCelsius = tenths;
  reading.onMains = onMains;
  reading.charge = charge;
  return reading;
}

constexpr int64_t kMissing = kBatteryValueMissing;

// Compares field by field, so a failure names both the field and the table row.
void ExpectReading(const HostBatteryReading& actual, const HostBatteryReading& expected, const char* name) {
  EXPECT_EQ(actual.percent, expected.percent) << name;
  EXPECT_EQ(actual.millivolts, expected.millivolts) << name;
  EXPECT_EQ(actual.milliamps, expected.milliamps) << name;
  EXPECT_EQ(actual.tenthsCelsius, expected.tenthsCelsius) << name;
  EXPECT_EQ(actual.onMains, expected.onMains) << name;
  EXPECT_EQ(actual.charge, expected.charge) << name;
}

// Voltage and current files are in millionths: 12345678 becomes 12345 millivolts, with the rest
// cut off. The sign of the current comes from the status and not from the file: -1500000 while
// charging gives 1500, and 2000000 while discharging gives -2000. The temperature is in tenths
// already and passes unchanged.
TEST(HostBatterySysfs, ReadsTheFirstSystemBatteryAndTheMains) {
  // These values end in a newline while most of the rows below leave it out, so the reader has to
  // accept both.
  const Fields mainsOnline{{"type", "Mains\n"}, {"online", "1\n"}};
  const Fields mainsOffline{{"type", "Mains\n"}, {"online", "0\n"}};
  // Without a capacity the level is a ratio: 30000000 of 40000000 is 75, and 6000 of 4000 would be
  // 150 but is held at 100. An offline supply gives onMains 0, whereas no usable supply at all
  // gives kBatteryMainsMissing. One online supply is enough for 1, even with another offline.
  const std::vector<SysfsCase> cases = {
      {"capacity with every measurement, charging on mains",
       {{"AC", mainsOnline},
        {"BAT0",
         {{"type", "Battery\n"},
          {"capacity", "57\n"},
          {"status", "Charging\n"},
          {"voltage_now", "12345678\n"},
          {"current_now", "-1500000\n"},
          {"temp", "315\n"}}}},
       true,
       Reading(57, 12345, 1500, 315, 1, kBatteryCharging)},
      {"energy only, mains online",
       {{"ADP1", mainsOnline},
        {"BAT0", {{"type", "Battery"}, {"energy_now", "30000000"}, {"energy_full", "40000000"}}}},
       true,
       Reading(75, kMissing, kMissing, kMissing, 1, kBatteryChargeNone)},
      {"charge ratio clamped, discharging off mains",
       {{"AC", mainsOffline},
        {"BAT0",
         {{"type", "Battery"},
          {"charge_now", "6000"},
          {"charge_full", "4000"},
          {"status", "Discharging"},
          {"current_now", "2000000"}}}},
       true,
       Reading(100, kMissing, -2000, kMissing, 0, kBatteryChargeNone)},
      {"negative capacity becomes 0; not charging is full",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "-5"}, {"status", "Not charging"}}}},
       true,
       Reading(0, kMissing, kMissing, kMissing, kBatteryMainsMissing, kBatteryFull)},
      {"a device's battery is never taken",
       {{"hid-mouse", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}}}},
       false,
       HostBatteryReading{}},
      {"a device's battery before the system's",
       {{"BAT1", {{"type", "Battery"}, {"capacity", "80"}, {"status", "Full"}}},
        {"AAA-hid", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}}}},
       true,
       Reading(80, kMissing, kMissing, kMissing, kBatteryMainsMissing, kBatteryFull)},
      {"absent battery skipped, entries taken in sorted order",
       {{"BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "10"}}},
        {"BAT2", {{"type", "Battery"}, {"capacity", "30"}}},
        {"BAT1", {{"type", "Battery"}, {"capacity", "20"}}}},
       true,
       Reading(20, kMissing, kMissing, kMissing, kBatteryMainsMissing, kBatteryChargeNone)},
      {"a battery without a level is skipped",
       {{"BAT0", {{"type", "Battery"}, {"capacity", "x"}, {"energy_full", "0"}, {"energy_now", "3"}}},
        {"BAT1", {{"type", "Battery"}, {"capacity", "66\r\n"}}}},
       true,
       Reading(66, kMissing, kMissing, kMissing, kBatteryMainsMissing, kBatteryChargeNone)},
      {"one supply online of two",
       {{"AC", mainsOnline},
        {"USB", {{"type", "USB"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}},
       true,
       Reading(50, kMissing, kMissing, kMissing, 1, kBatteryChargeNone)},
      {"mains offline; a supply with a capacity and a device's supply are no mains",
       {{"AC", mainsOffline},
        {"UPS", {{"type", "UPS"}, {"online", "1"}, {"capacity", "90"}}},
        {"dock", {{"type", "USB"}, {"online", "1"}, {"scope", "Device"}}},
        {"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}},
       true,
       Reading(50, kMissing, kMissing, kMissing, 0, kBatteryChargeNone)},
      {"mains alone", {{"AC", mainsOnline}}, false, HostBatteryReading{}},
      {"hidden entries are skipped",
       {{".BAT0", {{"type", "Battery"}, {"capacity", "10"}}}},
       false,
       HostBatteryReading{}},
  };
  for (const SysfsCase& test : cases) {
    SysfsTree tree(test.tree);
    // Start from junk values, so a field the reader forgets to set shows up as 2 or 3 instead of
    // passing as missing.
    HostBatteryReading reading = Reading(1, 2, 3, 4, 5, 6);
    bool found = HostBatteryReadSysfs(tree.Path().c_str(), &reading);
    EXPECT_EQ(found, test.found) << test.name;
    if (found) ExpectReading(reading, test.expected, test.name);
  }
}

// A path that does not exist and a null path both give a plain false.
TEST(HostBatterySysfs, AnUnreadableDirectoryFindsNothing) {
  HostBatteryReading reading;
  EXPECT_FALSE(HostBatteryReadSysfs("/nonexistent/veltor/power_supply", &reading));
  EXPECT_FALSE(HostBatteryReadSysfs(nullptr, &reading));
}

// The reader's limit is checked from both sides, with the same battery placed just past it and
// then well within it.
TEST(HostBatterySysfs, KeepsTheFirstThirtyTwoEntriesInSortedOrder) {
  Tree tree;
  for (int i = 0; i < 40; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", i);
    // Offline mains entries only take up places; none of them can count as a battery.
    tree[name] = Fields{{"type", "Mains"}, {"online", "0"}};
  }
  // Sorted, the battery is the 33rd entry: it is never looked at.
  tree["S31z"] = Fields{{"type", "Battery"}, {"capacity", "50"}};
  // S00 to S31 sort before "S31z" and fill all 32 places. The directory is written here, so the
  // entry added to the map afterwards does not reach it.
  SysfsTree late(tree);
  HostBatteryReading reading;
  EXPECT_FALSE(HostBatteryReadSysfs(late.Path().c_str(), &reading));
  // "S00a" sorts second, right after "S00", so this battery is within the limit although the tree
  // now has 42 entries.
  tree["S00a"] = Fields{{"type", "Battery"}, {"capacity", "50"}};
  SysfsTree early(tree);
  EXPECT_TRUE(HostBatteryReadSysfs(early.Path().c_str(), &reading));
  // A name of 64 characters or more is skipped.
  SysfsTree longName({{std::string(64, 'B'), {{"type", "Battery"}, {"capacity", "50"}}}});
  EXPECT_FALSE(HostBatteryReadSysfs(longName.Path().c_str(), &reading));
}

// Readings through a source, or pinned; each test leaves the battery state as it found it.
class HostBatteryState : public ::testing::Test {
 protected:
  // A null reading removes the pin, unlike a reading passed with false, which pins an absent
  // battery. Both the pin and the source outlive a test, so both are cleared.
  void TearDown() override {
    HostBatteryPin(nullptr, false);
    HostBatterySetSource(nullptr);
  }
  // Static because Source is handed over as a plain function with no object behind it. TearDown
  // does not reset these two values, so a test that relies on them sets them first.
  static HostBatteryReading gSourceReading;
  static bool gSourceFinds;
  // Fills in the reading even when it reports no battery, which lets a test check that such data
  // is dropped.
  static bool Source(HostBatteryReading* reading) {
    *reading = gSourceReading;
    return gSourceFinds;
  }
};
HostBatteryReading HostBatteryState::gSourceReading;
bool HostBatteryState::gSourceFinds = false;

// A source that leaves onMains at -1 gets it derived from the charge: 0 when there is none, 1 when
// charging or full. The last row shows that a known 0 is kept even for a full battery.
TEST_F(HostBatteryState, OnMainsMissingFollowsTheCharge) {
  HostBatterySetSource(Source);
  gSourceFinds = true;
  const struct {
    uint32_t charge;
    int32_t onMains;
    int32_t expected;
  } rows[] = {
      {kBatteryChargeNone, -1, 0}, {kBatteryCharging, -1, 1}, {kBatteryFull, -1, 1}, {kBatteryFull, 0, 0}};
  for (const auto& row : rows) {
    gSourceReading = Reading(40, kMissing, kMissing, kMissing, row.onMains, row.charge);
    HostBatteryReading reading;
    EXPECT_TRUE(HostBatteryRead(&reading));
    EXPECT_EQ(reading.onMains, row.expected) << row.charge;
  }
  // The source still writes 40 percent but now returns false. Neither that nor the caller's old
  // values may remain: the result has to be a default reading.
  gSourceFinds = false;
  HostBatteryReading reading = Reading(1, 2, 3, 4, 5, 6);
  EXPECT_FALSE(HostBatteryRead(&reading));
  ExpectReading(reading, HostBatteryReading{}, "no battery");
}

TEST_F(HostBatteryState, APinnedReadingWinsOverTheSource) {
  HostBatterySetSource(Source);
  gSourceFinds = true;
  gSourceReading = Reading(40, kMissing, kMissing, kMissing, 1, kBatteryChargeNone);
  HostBatteryReading pinned = Reading(150, 7000, -300, 250, 0, kBatteryChargeNone);
  HostBatteryPin(&pinned, true);
  HostBatteryReading reading;
  EXPECT_TRUE(HostBatteryRead(&reading));
  ExpectReading(reading, pinned, "pinned readings are not clamped");
  // Passing false pins the absence of a battery, so the read fails although the source would still
  // deliver 40 percent.
  HostBatteryPin(&pinned, false);
  EXPECT_FALSE(HostBatteryRead(&reading));
  ExpectReading(reading, HostBatteryReading{}, "pinned absent");
  // Removing the pin brings the source back into play.
  HostBatteryPin(nullptr, false);
  EXPECT_TRUE(HostBatteryRead(&reading));
  EXPECT_EQ(reading.percent, 40);
}

// Takes one driver through an absent battery, a fully measured one and one with measurements
// missing. The status struct is reused, so each step also has to overwrite what the previous one
// left.
TEST_F(HostBatteryState, TheStatusOfEachReading) {
  PMainBatteryDriver* driver = NewProtocolFrom<PMainBatteryDriver>(PMainBatteryDriver::kClassInfo);
  ASSERT_NE(driver, nullptr);
  PowerPlantStatus status{};
  // A pinned absent battery: the defaults of a status without a reading.
  HostBatteryPin(&gSourceReading, false);
  ASSERT_EQ(driver->Status(0, &status), 0);
  EXPECT_EQ(status.batteryType, 1u);
  // Without a battery the status still looks like a full one: 6 volts (393216) and 100 percent.
  EXPECT_EQ(status.voltage, 6 * kOne);
  EXPECT_EQ(status.percent, 100u);
  EXPECT_EQ(status.readingKind, 0u);
  EXPECT_EQ(status.dischargeCurrent, 0);
  EXPECT_EQ(status.onExternalPower, 0u);
  EXPECT_EQ(status.externalVoltage, 0);
  EXPECT_EQ(status.chargeState, 0u);
  EXPECT_EQ(status.spare2, 0);
  EXPECT_EQ(status.spare3, 0);
  EXPECT_EQ(status.chargeCurrent, 0);
  EXPECT_EQ(status.spare4, 20 * kOne);
  EXPECT_EQ(status.temperature, 20 * kOne);

  // Present with every measurement, discharging.
  HostBatteryReading full = Reading(50, 3700, -250, 215, 0, kBatteryChargeNone);
  HostBatteryPin(&full, true);
  // The type set here appears in the next status as 4, where the status before it reported 1.
  ASSERT_EQ(driver->SetType(0, 4), 0);
  ASSERT_EQ(driver->RawStatus(0, &status), 0);
  EXPECT_EQ(status.batteryType, 4u);
  // Millivolts to fixed-point volts: 3700 * 65536 / 1000 = 242483, with the fraction cut off.
  EXPECT_EQ(status.voltage, static_cast<Fixed>(3700LL * kOne / 1000));
  EXPECT_EQ(status.percent, 50u);
  EXPECT_EQ(status.readingKind, 10u);
  // The sign of the current selects the field: -250 milliamps is a discharge of 0.25, stored as
  // 16384, and the charge current stays 0.
  EXPECT_EQ(status.dischargeCurrent, static_cast<Fixed>(250LL * kOne / 1000));
  EXPECT_EQ(status.chargeCurrent, 0);
  EXPECT_EQ(status.onExternalPower, 0u);
  EXPECT_EQ(status.externalVoltage, 0);
  // For a battery that is present the spare fields are -1, not the 0 and 20 of the default status.
  EXPECT_EQ(status.spare2, -1);
  EXPECT_EQ(status.spare3, -1);
  EXPECT_EQ(status.spare4, -1);
  // Tenths of a degree to fixed point: 215 * 65536 / 10 = 1409024, which is 21.5.
  EXPECT_EQ(status.temperature, static_cast<Fixed>(215LL * kOne / 10));
  // The driver keeps its latest status, and a raw request updates it as well.
  EXPECT_EQ(driver->LastStatus().temperature, status.temperature);

  // Present, charging on mains, measurements missing: voltage from the percent.
  HostBatteryReading charging = Reading(25, kMissing, kMissing, kMissing, 1, kBatteryCharging);
  HostBatteryPin(&charging, true);
  ASSERT_EQ(driver->Status(0, &status), 0);
  // 25 percent gives 4.5 volts, 294912 in fixed point.
  EXPECT_EQ(status.voltage, 4 * kOne + kOne / 2);
  EXPECT_EQ(status.chargeState, 2u);
  // With no current measured both directions are -1, unknown; a measured current would leave the
  // opposite direction at 0.
  EXPECT_EQ(status.dischargeCurrent, -1);
  EXPECT_EQ(status.chargeCurrent, -1);
  EXPECT_EQ(status.onExternalPower, 1u);
  // The external voltage is 7 volts on mains; off mains, above, it was 0.
  EXPECT_EQ(status.externalVoltage, 7 * kOne);
  EXPECT_EQ(status.temperature, -1);
  charging.charge = kBatteryFull;
  charging.milliamps = 1200;
  HostBatteryPin(&charging, true);
  ASSERT_EQ(driver->Status(0, &status), 0);
  EXPECT_EQ(status.chargeState, 3u);
  // A positive current goes to the charge side: 1200 * 65536 / 1000 = 78643.
  EXPECT_EQ(status.chargeCurrent, static_cast<Fixed>(1200LL * kOne / 1000));
  EXPECT_EQ(status.dischargeCurrent, 0);

  // Only battery 0 exists.
  EXPECT_EQ(driver->Status(1, &status), kOSErrBadParameter);
  // The battery number is valid here; the null status pointer alone causes the refusal.
  EXPECT_EQ(driver->RawStatus(0, nullptr), kOSErrBadParameter);
  EXPECT_EQ(driver->SetType(1, 2), kOSErrBadParameter);
  EXPECT_EQ(driver->Count(), 1);
  EXPECT_EQ(driver->StartSleepCharge(), kOSErrNotImplemented);
  // The value comes back unchanged: no conversion takes place.
  EXPECT_EQ(driver->ConvertVoltage(3, 1234), 1234);
  EXPECT_EQ(driver->ReadADCVoltage(0), 0);
  driver->Delete();
}

TEST_F(HostBatteryState, TheGlobalFunctionsForwardToTheInstalledDriver) {
  PowerPlantStatus status{};
  // The checks that follow describe the state without a driver, so one left installed by another
  // test would make them meaningless.
  ASSERT_EQ(GetBatteryDriver(), nullptr);
  EXPECT_EQ(GetPowerPlantCount(), 0);
  // With no driver installed the call reports success, not an error; only the count of 0 tells
  // that there is no battery.
  EXPECT_EQ(GetPowerPlantStatus(0, &status), 0);
  EXPECT_FALSE(SleepChargeSupported());
  PMainBatteryDriver* driver = NewProtocolFrom<PMainBatteryDriver>(PMainBatteryDriver::kClassInfo);
  HostBatteryReading pinned = Reading(30, kMissing, kMissing, kMissing, 0, kBatteryChargeNone);
  HostBatteryPin(&pinned, true);
  // Installing the driver already takes a status, as the next check sees 30 percent without asking
  // for one. The reading therefore has to be pinned before this call.
  BatterySetDriver(driver);
  EXPECT_EQ(driver->LastStatus().percent, 30u);
  EXPECT_EQ(GetPowerPlantCount(), 1);
  // The count is 1, so index 1 is out of range and the driver's own error comes back through the
  // global function.
  EXPECT_EQ(GetPowerPlantStatus(1, &status), kOSErrBadParameter);
  EXPECT_EQ(GetRawPowerPlantStatus(0, &status), 0);
  EXPECT_EQ(status.percent, 30u);
  EXPECT_EQ(SetBatteryType(0, 3), 0);
  EXPECT_EQ(ConvertRawReading(0, 77), 77);
  EXPECT_EQ(BatteryWakeUp(), 0);
  EXPECT_EQ(BatteryShutDown(), 0);
  EXPECT_FALSE(SleepChargeSupported());
  // Uninstall before deleting, so the global functions are not left pointing at a deleted driver.
  BatterySetDriver(nullptr);
  driver->Delete();
}

// The script function pins readings; the object world comes from the view test host.
class HostSetBatteryTest : public ViewTest {
 protected:
  // Only the pin is removed here; a test of this class that sets a source has to clear it itself.
  void TearDown() override {
    HostBatteryPin(nullptr, false);
    ViewTest::TearDown();
  }
  // Runs the script function on a value given as source, then reads the battery back. The result
  // is whether a battery is now found, not whether the call succeeded; the function answers nil
  // either way.
  static bool Set(const char* source, HostBatteryReading* reading) {
    RefVar value(Evaluate(source));
    RefVar receiver(NILREF);
    EXPECT_EQ(FHostSetBattery(receiver, value), NILREF) << source;
    return HostBatteryRead(reading);
  }
};

TEST_F(HostSetBatteryTest, PinsFramesSymbolsAndNil) {
  HostBatteryReading reading;
  // An integer percent is taken as it is, even 150, and slots left out become missing values.
  // Without mains or charge the battery counts as off mains.
  ASSERT_TRUE(Set("{percent: 150}", &reading));
  ExpectReading(reading, Reading(150, kMissing, kMissing, kMissing, 0, kBatteryChargeNone), "150");
  ASSERT_TRUE(
      Set("{millivolts: 3900, milliamps: -20, tenthsCelsius: 301, mains: true, percent: 5.5}", &reading));
  // 5.5 is not an integer, so the percent falls back to 100 while the other slots are still used.
  ExpectReading(reading, Reading(100, 3900, -20, 301, 1, kBatteryChargeNone), "slots");
  // Symbols compare without regard to case, so 'CHARGING works, and charging implies mains when no
  // mains slot says otherwise.
  ASSERT_TRUE(Set("{charge: 'CHARGING, percent: 10}", &reading));
  ExpectReading(reading, Reading(10, kMissing, kMissing, kMissing, 1, kBatteryCharging), "charging");
  // A string in a number slot is ignored and leaves that value missing; the absent percent becomes
  // 100.
  ASSERT_TRUE(Set("{charge: 'full, millivolts: \"x\"}", &reading));
  ExpectReading(reading, Reading(100, kMissing, kMissing, kMissing, 1, kBatteryFull), "full");
  // An unknown charge symbol counts as no charging, so mains is not implied either.
  ASSERT_TRUE(Set("{charge: 'empty}", &reading));
  EXPECT_EQ(reading.charge, kBatteryChargeNone);
  EXPECT_EQ(reading.onMains, 0);
  // This symbol pins an absent battery, which is different from nil: nil removes the pin.
  EXPECT_FALSE(Set("'gone", &reading));
  ExpectReading(reading, HostBatteryReading{}, "absent");
  HostBatteryPin(nullptr, false);
  // A source returning 12 sits behind the pins that follow: 99 hides it, and nil lets it show
  // again.
  HostBatterySetSource([](HostBatteryReading* found) {
    found->percent = 12;
    return true;
  });
  Set("{percent: 99}", &reading);
  EXPECT_EQ(reading.percent, 99);
  Set("nil", &reading);
  EXPECT_EQ(reading.percent, 12);
  HostBatterySetSource(nullptr);
}

}  // namespace
}  // namespace host_battery_test
