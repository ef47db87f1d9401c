// The host battery: readings from the pluggable source or a pinned reading, the sysfs and IOKit
// readers, and `PMainBatteryDriver`, which turns a reading into a power-plant status. The battery lock
// guards only the source and the pinned reading; a source is always called with the lock released.
#include "system/HostBattery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>

#include "kernel/host/KernelErrors.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/ps/IOPSKeys.h>
#include <IOKit/ps/IOPowerSources.h>
#endif

// Turns battery readings of the host into the power-plant status that the rest of the system asks
// for. A query goes from the global wrappers at the end to the installed driver, whose RawStatus
// calls HostBatteryRead and converts the result with PowerPlantStatusFromReading. HostBatteryRead
// prefers a pinned reading, which scripts set through FHostSetBattery, then an installed source,
// then the platform's own. HostRegisterBatteryDriver has to run before BatteryInitialize, which
// creates the driver by name. With no driver installed the wrappers answer 0 or false.
constinit const TClassInfo PMainBatteryDriver::kClassInfo =
    MakeClassInfo<PMainBatteryDriver>("PMainBatteryDriver", "PBatteryDriver");

// Written only by BatterySetDriver, and not covered by the battery lock.
PBatteryDriver* gBatteryDriver = nullptr;

namespace host_battery {
namespace {

std::mutex gBatteryLock;
HostBatterySource gBatterySource = nullptr;
// Together the two flags give three states: not pinned, pinned as having no battery, and pinned to
// gPinnedReading.
bool gPinned = false;
bool gPinnedPresent = false;
HostBatteryReading gPinnedReading;

constexpr Fixed kFixedOne = 1 << 16;
constexpr Fixed kEmptyVoltageBase = 4 * kFixedOne;  // 4.0 V at 0 %, 6.0 V at 100 %
constexpr Fixed kExternalVoltage = 7 * kFixedOne;
constexpr Fixed kDefaultTemperature = 20 * kFixedOne;

// value x 2^16 / divisor, cut to the 32-bit range.
Fixed ScaledFixed(int64_t value, int64_t divisor) {
  // The product is formed in 128 bits because a large 64-bit value times 65536 would overflow. The
  // division drops the fraction: 3850 / 1000 gives 252313, just under 3.85 in 16.16. The divisor
  // must not be 0.
  __int128 scaled = static_cast<__int128>(value) * kFixedOne / divisor;
  if (scaled > INT32_MAX) return INT32_MAX;
  if (scaled < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(scaled);
}

uint32_t Word(int64_t value) {
  // Keeps the low 32 bits, so a negative value turns into a large unsigned one.
  return static_cast<uint32_t>(value);
}

bool NoBattery(HostBatteryReading*) {
  return false;
}

// Never answers null, so HostBatteryRead can call the result without a test.
HostBatterySource PlatformSource() {
#if defined(__APPLE__)
  return HostBatteryReadIOKit;
#else
  // Other hosts install their own source (a Linux host wraps HostBatteryReadSysfs).
  return NoBattery;
#endif
}

// ----- sysfs -----
//
// A power-supply class directory holds one directory per supply; each holds one file per field whose
// first line is the value: "type" (Battery, Mains, USB, ...), "scope" (Device for a peripheral's own),
// "present", "online", "capacity" (percent), "charge_now" and "charge_full" (µAh), "energy_now" and
// "energy_full" (µWh), "status" (Charging, Discharging, Full, Not charging), "voltage_now" (µV),
// "current_now" (µA, sign not to be trusted) and "temp" (tenths of a degree Celsius).
constexpr size_t kSysfsNameLimit = 64;
constexpr size_t kSysfsEntryLimit = 32;
constexpr size_t kSysfsLineLimit = 64;

// Reads the fields of one supply, opening the file afresh on each query. The directory pointer is
// kept, not copied, so the string must outlive the object; the entry name is copied.
class SysfsSupply {
 public:
  SysfsSupply(const char* directory, const std::string& entry) : fDirectory(directory), fEntry(entry) {}

  // The field's first line cut at CR or LF; false when the file cannot be read.
  bool Line(const char* field, std::string* line) const {
    char path[4096];
    int length = std::snprintf(path, sizeof path, "%s/%s/%s", fDirectory, fEntry.c_str(), field);
    // snprintf returns the length it needed, so a path that did not fit is refused here instead of
    // being opened in its truncated form.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) return false;
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    char buffer[kSysfsLineLimit + 1];
    // At most 64 bytes are read, which leaves the last byte of the buffer for the terminator. An
    // empty file still succeeds, with an empty line.
    size_t count = std::fread(buffer, 1, kSysfsLineLimit, file);
    std::fclose(file);
    buffer[count] = '\0';
    line->assign(buffer, std::strcspn(buffer, "\r\n"));
    return true;
  }
  // Means readable rather than merely listed: a file that cannot be opened counts as absent.
  bool Exists(const char* field) const {
    std::string line;
    return Line(field, &line);
  }
  bool TextIs(const char* field, const char* text) const {
    std::string line;
    return Line(field, &line) && line == text;
  }
  // The field's decimal number, or kBatteryValueMissing.
  int64_t Number(const char* field) const {
    std::string line;
    if (!Line(field, &line)) return kBatteryValueMissing;
    // Requires a digit first or right after one sign, because strtoll would answer 0 for text
    // without a number. Characters after the digits are ignored, so "87 %" reads as 87.
    size_t digits = line.size() > 0 && (line[0] == '-' || line[0] == '+') ? 1 : 0;
    if (digits >= line.size() || !std::isdigit(static_cast<unsigned char>(line[digits])))
      return kBatteryValueMissing;
    errno = 0;
    long long value = std::strtoll(line.c_str(), nullptr, 10);
    if (errno == ERANGE) return kBatteryValueMissing;
    return value;
  }

 private:
  const char* fDirectory;
  std::string fEntry;
};

bool Missing(int64_t value) {
  return value == kBatteryValueMissing;
}

// now x 100 / full, when both are known and full is at least 1.
bool Ratio(const SysfsSupply& supply, const char* nowField, const char* fullField, int64_t* percent) {
  int64_t now = supply.Number(nowField);
  int64_t full = supply.Number(fullField);
  // A full value below 1 is refused to keep the division valid. With 2600000 of 4000000 the result
  // is 65; on failure *percent is not written.
  if (Missing(now) || Missing(full) || full < 1) return false;
  *percent = static_cast<int64_t>(static_cast<__int128>(now) * 100 / full);
  return true;
}

// Takes the battery into the reading; false when it has no charge level.
bool TakeBattery(const SysfsSupply& supply, HostBatteryReading* reading) {
  int64_t percent = supply.Number("capacity");
  // The sources are tried in order, capacity, charge, then energy, and the first that works fills
  // percent. Nothing has been written to the reading when all of them fail.
  if (Missing(percent) && !Ratio(supply, "charge_now", "charge_full", &percent) &&
      !Ratio(supply, "energy_now", "energy_full", &percent))
    return false;
  // A worn or freshly calibrated battery can give a ratio above 100, for example 103, which is cut
  // to 100.
  reading->percent = std::clamp<int64_t>(percent, 0, 100);
  std::string status;
  // Any other status, such as Discharging, leaves the charge field as it came in.
  if (supply.Line("status", &status)) {
    if (status == "Charging")
      reading->charge = kBatteryCharging;
    else if (status == "Full" || status == "Not charging")
      reading->charge = kBatteryFull;
  }
  int64_t microvolts = supply.Number("voltage_now");
  if (!Missing(microvolts)) reading->millivolts = microvolts / 1000;
  int64_t microamps = supply.Number("current_now");
  if (!Missing(microamps)) {
    // Dividing before negating keeps even the smallest 64-bit value from overflowing.
    int64_t magnitude = (microamps < 0 ? -(microamps / 1000) : microamps / 1000);
    // The sign comes from the charge state, so the status must be read first. A current of 1500000
    // µA becomes 1500 mA when charging and -1500 otherwise.
    reading->milliamps = reading->charge == kBatteryCharging ? magnitude : -magnitude;
  }
  int64_t tenths = supply.Number("temp");
  if (!Missing(tenths)) reading->tenthsCelsius = tenths;
  return true;
}

}  // namespace
}  // namespace host_battery

namespace hb = host_battery;

// Answers false for a null or unreadable directory and when no battery gives a level; *reading is
// then left untouched.
bool HostBatteryReadSysfs(const char* directory, HostBatteryReading* reading) {
  DIR* folder = directory != nullptr ? opendir(directory) : nullptr;
  if (folder == nullptr) return false;
  std::vector<std::string> entries;
  while (const dirent* entry = readdir(folder)) {
    size_t length = std::strlen(entry->d_name);
    if (entry->d_name[0] == '.' || length >= hb::kSysfsNameLimit) continue;
    // The name is copied because a later readdir call may overwrite the entry it returned.
    entries.emplace_back(entry->d_name);
  }
  closedir(folder);
  // Sorted before the cut, so that which 32 are kept does not depend on the directory's order.
  std::sort(entries.begin(), entries.end());
  if (entries.size() > hb::kSysfsEntryLimit) entries.resize(hb::kSysfsEntryLimit);

  HostBatteryReading result;
  bool taken = false;
  // Stays at missing until a supply with an `online` field is seen, which lets HostBatteryRead
  // tell "no mains supply listed" from "mains is off".
  int32_t onMains = kBatteryMainsMissing;
  for (const std::string& name : entries) {
    hb::SysfsSupply supply(directory, name);
    std::string type;
    if (!supply.Line("type", &type)) continue;
    if (type == "Battery") {
      // The first battery by name that yields a level is used. One without a level leaves taken
      // false, so the next gets its chance.
      if (taken || supply.TextIs("scope", "Device") || supply.Number("present") == 0) continue;
      taken = hb::TakeBattery(supply, &result);
    } else if (supply.Exists("online") && !supply.Exists("capacity")) {
      // Only supplies with `online` and no `capacity` get here, so a non-battery supply that
      // reports its own level does not count as mains.
      if (supply.TextIs("scope", "Device")) continue;
      int64_t online = supply.Number("online");
      // Once one supply is online the result stays 1, whatever later ones say: 1 then 0 gives 1.
      // An unreadable number counts as offline.
      onMains = onMains == 1 || (!hb::Missing(online) && online != 0) ? 1 : 0;
    }
  }
  if (!taken) return false;
  result.onMains = onMains;
  *reading = result;
  return true;
}

#if defined(__APPLE__)
bool HostBatteryReadIOKit(HostBatteryReading* reading) {
  // The two Copy calls return objects owned here, so every way out after them has to release what
  // was obtained.
  CFTypeRef information = IOPSCopyPowerSourcesInfo();
  if (information == nullptr) return false;
  CFArrayRef list = IOPSCopyPowerSourcesList(information);
  if (list == nullptr) {
    CFRelease(information);
    return false;
  }
  auto number = [](CFDictionaryRef description, const char* key, long long* value) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    // The value is borrowed from the dictionary and must not be released; only the key string made
    // here is. Its type is checked before the cast.
    const void* item = CFDictionaryGetValue(description, name);
    CFRelease(name);
    if (item == nullptr || CFGetTypeID(item) != CFNumberGetTypeID()) return false;
    return CFNumberGetValue(static_cast<CFNumberRef>(item), kCFNumberLongLongType, value) != 0;
  };
  auto text = [](CFDictionaryRef description, const char* key, const char* expected) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const void* item = CFDictionaryGetValue(description, name);
    CFRelease(name);
    if (item == nullptr || CFGetTypeID(item) != CFStringGetTypeID()) return false;
    CFStringRef want = CFStringCreateWithCString(nullptr, expected, kCFStringEncodingUTF8);
    bool equal = CFStringCompare(static_cast<CFStringRef>(item), want, 0) == kCFCompareEqualTo;
    CFRelease(want);
    return equal;
  };
  // The return value tells whether the key holds a Boolean and *value carries its state, so an
  // absent key can be told from a false one.
  auto flag = [](CFDictionaryRef description, const char* key, bool* value) {
    CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const void* item = CFDictionaryGetValue(description, name);
    CFRelease(name);
    if (item == nullptr || CFGetTypeID(item) != CFBooleanGetTypeID()) return false;
    *value = CFBooleanGetValue(static_cast<CFBooleanRef>(item)) != 0;
    return true;
  };
  bool found = false;
  CFIndex count = CFArrayGetCount(list);
  // Stops through the loop condition, not a return, so that the releases after the loop are always
  // reached.
  for (CFIndex i = 0; i < count && !found; ++i) {
    // The description is borrowed from information, which therefore must not be released before
    // the loop is done.
    CFDictionaryRef description = IOPSGetPowerSourceDescription(information, CFArrayGetValueAtIndex(list, i));
    if (description == nullptr || !text(description, "Type", "InternalBattery")) continue;
    bool present = true;
    // A source that does not state its presence is taken as present.
    if (flag(description, "Is Present", &present) && !present) continue;
    long long current = 0;
    if (!number(description, "Current Capacity", &current)) continue;
    long long maximum = 100;
    // The default is set again because CFNumberGetValue can store an approximate value even when
    // it reports failure.
    if (!number(description, "Max Capacity", &maximum)) maximum = 100;
    HostBatteryReading result;
    // Capacities are relative to the maximum: 4200 of 5000 gives 84. A maximum below 1 would break
    // the division, so current is then used as the percentage itself.
    result.percent = maximum < 1 ? current : current * 100 / maximum;
    result.onMains = text(description, "Power Source State", "AC Power") ? 1 : 0;
    bool charging = false;
    if (flag(description, "Is Charging", &charging) && charging)
      result.charge = kBatteryCharging;
    else if (result.onMains == 1)
      result.charge = kBatteryFull;
    long long value = 0;
    if (number(description, "Voltage", &value)) result.millivolts = value;
    if (number(description, "Current", &value)) result.milliamps = value;
    *reading = result;
    found = true;
  }
  CFRelease(list);
  CFRelease(information);
  return found;
}
#endif

bool HostBatteryRead(HostBatteryReading* reading) {
  HostBatterySource source = nullptr;
  {
    // The lock ends with this block. A std::mutex is not recursive, so a source that called
    // HostBatterySetSource or HostBatteryPin while it was held would deadlock.
    std::lock_guard<std::mutex> lock(hb::gBatteryLock);
    if (hb::gPinned) {
      *reading = hb::gPinnedPresent ? hb::gPinnedReading : HostBatteryReading{};
      return hb::gPinnedPresent;
    }
    source = hb::gBatterySource != nullptr ? hb::gBatterySource : hb::PlatformSource();
  }
  // The source fills a local copy, so whatever it wrote before failing never reaches the caller,
  // who gets a default reading.
  HostBatteryReading result;
  if (!source(&result)) {
    *reading = HostBatteryReading{};
    return false;
  }
  // A source that knows nothing about mains gets it inferred: a charging or full battery implies
  // external power. Pinned readings have returned earlier and are not adjusted.
  if (result.onMains == kBatteryMainsMissing) result.onMains = result.charge != kBatteryChargeNone ? 1 : 0;
  *reading = result;
  return true;
}

// A null source brings back the platform's own. A read that has already left the lock still
// finishes with the previous one.
void HostBatterySetSource(HostBatterySource source) {
  std::lock_guard<std::mutex> lock(hb::gBatteryLock);
  hb::gBatterySource = source;
}

// A null reading removes the pin. With present false the battery is pinned as absent, and the
// stored reading is not handed out.
void HostBatteryPin(const HostBatteryReading* reading, bool present) {
  std::lock_guard<std::mutex> lock(hb::gBatteryLock);
  hb::gPinned = reading != nullptr;
  hb::gPinnedPresent = present;
  if (reading != nullptr) hb::gPinnedReading = *reading;
}

// ----- The status -----

void PowerPlantStatusFromReading(const HostBatteryReading& reading, bool present, uint32_t type,
                                 PowerPlantStatus* status) {
  *status = PowerPlantStatus{};
  status->batteryType = type;
  // Estimates the voltage from the level, for use until a measured one replaces it below: 50 %
  // gives 1.0 + 4.0 = 5.0 V, or 327680 in 16.16.
  status->voltage = hb::ScaledFixed(reading.percent * 2, 100) + hb::kEmptyVoltageBase;
  status->percent = hb::Word(reading.percent);
  status->spare4 = hb::kDefaultTemperature;
  status->temperature = hb::kDefaultTemperature;
  // Without a battery the status ends here, with the estimated voltage, the default temperature
  // and the value-initialized rest.
  if (!present) return;
  if (!hb::Missing(reading.millivolts)) status->voltage = hb::ScaledFixed(reading.millivolts, 1000);
  status->readingKind = kPowerPlantReadingKind;
  status->onExternalPower = reading.onMains == 1 ? 1 : 0;
  if (reading.charge == kBatteryCharging)
    status->chargeState = kPowerPlantCharging;
  else if (reading.charge == kBatteryFull)
    status->chargeState = kPowerPlantFull;
  // Unknown current puts -1 in both fields. Otherwise the sign picks one field and the amount is
  // stored as positive: -1500 mA gives a discharge current of 98304, which is 1.5 A. Zero goes to
  // the charge current.
  if (hb::Missing(reading.milliamps)) {
    status->dischargeCurrent = -1;
    status->chargeCurrent = -1;
  } else if (reading.milliamps < 0) {
    status->dischargeCurrent = hb::ScaledFixed(-reading.milliamps, 1000);
  } else {
    status->chargeCurrent = hb::ScaledFixed(reading.milliamps, 1000);
  }
  status->spare2 = -1;
  status->spare3 = -1;
  // Replaces the default temperature set above, which stands only when no battery is present.
  status->spare4 = -1;
  // Tenths of a degree become 16.16 degrees, so 251 turns into 1644953, about 25.1.
  status->temperature = hb::Missing(reading.tenthsCelsius) ? -1 : hb::ScaledFixed(reading.tenthsCelsius, 10);
  if (reading.onMains == 1) status->externalVoltage = hb::kExternalVoltage;
}

// ----- PMainBatteryDriver -----

void PMainBatteryDriver::New() {
  // RawStatus copies the type into each status, so it must be set before Init takes the first
  // reading.
  fType = 1;
  fLastStatus = PowerPlantStatus{};
}

long PMainBatteryDriver::Init() {
  // Passes the driver's own field as the target, which is why RawStatus checks for that address
  // before copying.
  return RawStatus(0, &fLastStatus);
}

long PMainBatteryDriver::Status(unsigned long index, PowerPlantStatus* status) {
  // There is a single battery, so index 0 is the only valid one.
  if (index != 0 || status == nullptr) return kOSErrBadParameter;
  return RawStatus(0, status);
}

long PMainBatteryDriver::RawStatus(unsigned long index, PowerPlantStatus* status) {
  if (index != 0 || status == nullptr) return kOSErrBadParameter;
  HostBatteryReading reading;
  // An absent battery is not an error: the status is still filled in and the answer is 0.
  bool present = HostBatteryRead(&reading);
  PowerPlantStatusFromReading(reading, present, fType, status);
  if (status != &fLastStatus) fLastStatus = *status;
  return 0;
}

long PMainBatteryDriver::StartSleepCharge() {
  return kOSErrNotImplemented;
}

long PMainBatteryDriver::SetType(unsigned long index, unsigned long type) {
  if (index != 0) return kOSErrBadParameter;
  // Only later readings carry the new type; fLastStatus keeps the old one until then.
  fType = static_cast<uint32_t>(type);
  return 0;
}

// ----- The installed driver -----

void HostRegisterBatteryDriver() {
  if (gProtocolRegistry != nullptr) PMainBatteryDriver::kClassInfo.Register();
}

void BatteryInitialize() {
  // The driver is looked up by name, so it can only be created once its class has been registered.
  PBatteryDriver* driver = PBatteryDriver::New("PMainBatteryDriver");
  if (driver == nullptr) {
    // The second driver is only named: no implementation of it is part of the system.
    TProtocol* part = AllocInstanceByName("PBatteryDriver", "PCirrusBatteryDriver");
    if (part != nullptr) {
      // AllocInstanceByName only allocates, so the instance has to be constructed by GlueNew
      // before it is used.
      part->GlueNew();
      driver = ProtocolCast<PBatteryDriver>(part);
    }
  }
  BatterySetDriver(driver);
}

// Init runs at once, and its result is dropped, so a driver stays installed even when it fails.
// Null removes the driver; the previous one is not deleted here.
void BatterySetDriver(PBatteryDriver* driver) {
  gBatteryDriver = driver;
  if (driver != nullptr) driver->Init();
}

long BatteryWakeUp() {
  return gBatteryDriver != nullptr ? gBatteryDriver->WakeUp() : 0;
}

long BatteryShutDown() {
  return gBatteryDriver != nullptr ? gBatteryDriver->ShutDown() : 0;
}

PBatteryDriver* GetBatteryDriver() {
  return gBatteryDriver;
}

// Finds out by really calling StartSleepCharge, so with a driver that supports it this query also
// starts the charge.
bool SleepChargeSupported() {
  return gBatteryDriver != nullptr && gBatteryDriver->StartSleepCharge() == 0;
}

// Without a driver the answer is 0 but *status is not written, so callers should initialize it
// beforehand.
long GetPowerPlantStatus(unsigned long index, PowerPlantStatus* status) {
  return gBatteryDriver != nullptr ? gBatteryDriver->Status(index, status) : 0;
}

long GetRawPowerPlantStatus(unsigned long index, PowerPlantStatus* status) {
  return gBatteryDriver != nullptr ? gBatteryDriver->RawStatus(index, status) : 0;
}

long GetPowerPlantCount() {
  return gBatteryDriver != nullptr ? gBatteryDriver->Count() : 0;
}

long SetBatteryType(unsigned long index, unsigned long type) {
  return gBatteryDriver != nullptr ? gBatteryDriver->SetType(index, type) : 0;
}

long ConvertRawReading(unsigned long channel, long raw) {
  return gBatteryDriver != nullptr ? gBatteryDriver->ConvertVoltage(channel, raw) : 0;
}

// ----- The script function -----

namespace host_battery {
namespace {

int64_t IntegerSlot(const RefVar& frame, const char* name, int64_t missing) {
  RefVar tag(Intern(name));
  Ref value = GetFrameSlotRef(frame.Get(), tag.Get());
  // A slot that is absent and one that holds something else than an integer both give the missing
  // value.
  return ISINT(value) ? RINT(value) : missing;
}

}  // namespace
}  // namespace host_battery

Ref FHostSetBattery(const RefVar&, const RefVar& reading) {
  // NIL removes the pin, any symbol pins the battery as absent, and a frame pins a reading. Other
  // values change nothing.
  if (ISNIL(reading.Get())) {
    HostBatteryPin(nullptr, false);
    return NILREF;
  }
  if (IsSymbol(reading)) {
    HostBatteryReading empty;
    HostBatteryPin(&empty, false);
    return NILREF;
  }
  if (!IsFrame(reading)) return NILREF;
  HostBatteryReading pinned;
  // The percentage defaults to 100 and is stored without a range check.
  pinned.percent = hb::IntegerSlot(reading, "percent", 100);
  pinned.millivolts = hb::IntegerSlot(reading, "millivolts", kBatteryValueMissing);
  pinned.milliamps = hb::IntegerSlot(reading, "milliamps", kBatteryValueMissing);
  pinned.tenthsCelsius = hb::IntegerSlot(reading, "tenthsCelsius", kBatteryValueMissing);
  RefVar mainsTag(Intern("mains"));
  // Any value but NIL switches mains on, the integer 0 included.
  pinned.onMains = ISNIL(GetFrameSlotRef(reading.Get(), mainsTag.Get())) ? 0 : 1;
  RefVar chargeTag(Intern("charge"));
  Ref charge = GetFrameSlotRef(reading.Get(), chargeTag.Get());
  pinned.charge = kBatteryChargeNone;
  if (IsSymbol(charge)) {
    if (symcmp(SymbolName(charge), "charging") == 0) {
      // Charging and full force mains on whatever the `mains` slot says, because HostBatteryRead
      // does not infer it for pinned readings. Other symbols leave the charge at none.
      pinned.onMains = 1;
      pinned.charge = kBatteryCharging;
    } else if (symcmp(SymbolName(charge), "full") == 0) {
      pinned.onMains = 1;
      pinned.charge = kBatteryFull;
    }
  }
  HostBatteryPin(&pinned, true);
  return NILREF;
}
